// The device connection end to end: wrenly-zudor as a process with real curl
// talking HTTPS to the stand-in service on a loopback port, the token kept
// in the stand-in's credential store; and the request configurations the app
// builds, fed to real curl, as the service receives them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "vorlin/root/json_reader.hpp"
#include "wrenly/core/service.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::service_process_tests {

using vorlin::test::ChildProcess;
using vorlin::test::fileExists;
using vorlin::test::pathFromEnv;
using vorlin::test::readFile;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;
namespace json = vorlin::json;
namespace svc = core::service;

constexpr std::string_view kRegistered = R"({"account":"idle","has_token":true,"note":""})";

ZudorRun runUntil(const TempDir& home, const std::vector<std::string>& env, std::string_view line,
                  double seconds = 20) {
  return runZudorUntil(home, env, line, seconds);
}

// The requests the service answered, parsed.
struct Request {
  std::string method, path, contentType, authorization, answer;
  std::string body;  // the parsed JSON body's members as "name=value;" in order
};

std::vector<Request> requestsOf(const StandInService& service) {
  std::vector<Request> out;
  std::vector<uint8_t> arena(1 << 20);
  for (const std::string& line : service.requests()) {
    const auto v = json::parse(line, arena);
    if (!v) {
      ADD_FAILURE() << "not JSON: " << line;
      continue;
    }
    Request r;
    const auto str = [](const std::optional<json::Value>& x) {
      return x ? std::string(x->asString()) : std::string();
    };
    r.method = str(v->member("method"));
    r.path = str(v->member("path"));
    r.answer = str(v->member("answer"));
    if (const auto h = v->member("headers")) {
      for (size_t i = 0; i < h->size(); ++i) {
        const auto m = h->memberAt(i);
        std::string name(m->name);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-type") r.contentType = m->value.asString();
        if (name == "authorization") r.authorization = m->value.asString();
      }
    }
    if (const auto b = v->member("json"); b && b->kind() == json::Kind::object) {
      for (size_t i = 0; i < b->size(); ++i) {
        const auto m = b->memberAt(i);
        r.body += std::string(m->name) + "=" + std::string(m->value.asString()) + ";";
      }
    }
    out.push_back(r);
  }
  return out;
}

// The token the service issued in a registration answer.
std::string issuedToken(const Request& r) {
  std::vector<uint8_t> arena(1 << 16);
  const auto v = json::parse(r.answer, arena);
  if (!v) return {};
  const auto t = v->member("token");
  return t ? std::string(t->asString()) : std::string();
}

std::string keychainOf(const TempDir& home) { return readFile(home.path() + "/Library/Keychains/standin-keychain"); }
std::string settingsOf(const TempDir& home) {
  return readFile(home.path() + "/Library/Preferences/wrenly-voice/settings.json");
}

TEST(ServiceProcess, FirstStartRegistersAndTheNextChecksTheAccount) {
  StandInService service;
  ASSERT_TRUE(service.ready());
  TempDir home;
  // The user's own curl configuration must not reach the app's requests.
  writeFile(home.file(".curlrc"), "output = \"" + home.file("hijacked") + "\"\ninclude\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_SESSION_RECORD=" + home.file("session.journal"));
  const ZudorRun first = runUntil(home, env, kRegistered);
  ASSERT_TRUE(first.seen) << first.out << first.err;
  EXPECT_FALSE(fileExists(home.file("hijacked")));

  auto requests = requestsOf(service);
  ASSERT_EQ(requests.size(), 1u);
  const Request& reg = requests[0];
  EXPECT_EQ(reg.method, "POST");
  EXPECT_EQ(reg.path, "/v1/devices");
  EXPECT_EQ(reg.contentType, "application/json");
  EXPECT_EQ(reg.authorization, "");
  const std::string settings = settingsOf(home);
  const size_t at = settings.find("\"install_id\": \"");
  ASSERT_NE(at, std::string::npos) << settings;
  const std::string installId = settings.substr(at + 15, 24);
  EXPECT_EQ(reg.body, "install_id=" + installId + ";product=voice;platform=macos;app_version=0.1.0;name=;");

  // The token is in the credential store and nowhere else.
  const std::string token = issuedToken(reg);
  ASSERT_FALSE(token.empty()) << reg.answer;
  EXPECT_NE(keychainOf(home).find(hexOf(token)), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((home.path() + "/Library/Keychains/standin-keychain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(settings.find(token), std::string::npos);
  const std::string journal = readFile(home.file("session.journal"));
  EXPECT_FALSE(journal.empty());
  EXPECT_EQ(journal.find(token), std::string::npos);
  EXPECT_EQ(first.out.find(token), std::string::npos);
  EXPECT_EQ(first.err.find(token), std::string::npos);

  // The next start checks the account with the stored token.
  std::vector<std::string> secondEnv = service.clientEnv();
  secondEnv.push_back("VORLIN_SESSION_RECORD=" + home.file("second.journal"));
  const ZudorRun second = runUntil(home, secondEnv, kRegistered);
  ASSERT_TRUE(second.seen) << second.out << second.err;
  EXPECT_NE(second.out.find(R"({"account":"busy","has_token":true,"note":""})"), std::string::npos) << second.out;
  requests = requestsOf(service);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/v1/me");
  EXPECT_EQ(requests[1].authorization, "Bearer " + token);
  EXPECT_EQ(readFile(home.file("second.journal")).find(token), std::string::npos);

  // Both runs replay to the same screens from their journals alone: the
  // store's answers are journaled, the token is not, and nothing is sent.
  for (const char* name : {"session.journal", "second.journal"}) {
    std::vector<std::string> replayEnv = service.clientEnv();
    replayEnv.push_back("VORLIN_SESSION_REPLAY=" + home.file(name));
    ChildProcess replay({pathFromEnv("WRENLY_ZUDOR")}, zudorEnv(home, replayEnv));
    EXPECT_EQ(replay.wait(60), 0) << name << "\n" << replay.err();
    EXPECT_NE(replay.err().find("session replay verified: deterministic\n"), std::string::npos) << replay.err();
  }
  EXPECT_EQ(requestsOf(service).size(), 2u);
}

TEST(ServiceProcess, ARevokedDeviceDropsItsTokenAndRegistersAgain) {
  TempDir home;
  {
    StandInService normal;
    ASSERT_TRUE(runUntil(home, normal.clientEnv(), kRegistered).seen);
  }
  StandInService revoked("revoked");
  ASSERT_TRUE(revoked.ready());
  const ZudorRun r = runUntil(home, revoked.clientEnv(), "Revoked");
  ASSERT_TRUE(r.seen) << r.out << r.err;
  EXPECT_NE(r.out.find(R"({"account":"failed","has_token":false,"note":"Revoked)"), std::string::npos) << r.out;
  const auto requests = requestsOf(revoked);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/me");
  EXPECT_EQ(requests[1].path, "/v1/devices");
}

TEST(ServiceProcess, FailuresOfAFirstStart) {
  struct Case {
    std::string mode;
    std::vector<std::string> env;
    std::string note;
    bool stopped = false;
  };
  const std::string unreachable = "Wrenly is unreachable. Dictation needs a connection.";
  const Case cases[] = {
      {"normal", {}, unreachable, true},
      {"normal", {"PATH=/nonexistent"}, "Could not run curl — install curl and try again"},
      {"hostile-token", {}, "Wrenly did not return a device token"},
      {"malformed", {}, unreachable},
      {"empty", {}, unreachable},
      {"array", {}, unreachable},
      {"error500", {}, "The service had a problem"},
      {"slow", {"WRENLY_SERVICE_MAX_TIME=2"}, unreachable},
  };
  for (const Case& c : cases) {
    StandInService service(c.mode);
    ASSERT_TRUE(service.ready()) << c.mode;
    std::vector<std::string> env = service.clientEnv();
    env.insert(env.end(), c.env.begin(), c.env.end());
    if (c.stopped) service.stop();
    TempDir home;
    const std::string line = R"({"account":"failed","has_token":false,"note":")" + c.note + "\"}";
    const ZudorRun r = runUntil(home, env, line);
    EXPECT_TRUE(r.seen) << c.mode << "\n" << r.out << r.err;
    EXPECT_FALSE(fileExists(home.path() + "/Library/Keychains/standin-keychain")) << c.mode;
  }
  // An answer longer than 4 KB is read whole.
  StandInService big("big");
  TempDir home;
  EXPECT_TRUE(runUntil(home, big.clientEnv(), kRegistered).seen);
}

// Started while its service cannot be reached, the app registers again
// when the user holds the key once the service is there: the third hold is
// transcribed. The script waits for the service's port file and for the
// credential store, the test for the app's lines: nothing rests on a guess
// of how long a step takes.
TEST(ServiceProcess, AStartWithoutTheServiceConnectsOnALaterHold) {
  StandInService service(StandInService::Later{});
  TempDir home;
  writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
  const std::string keychain = home.path() + "/Library/Keychains/standin-keychain";
  std::vector<std::string> env = service.clientEnv();
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  env.push_back("WRENLY_STANDIN_WAIT_MS=60000");
  const std::string hold = "key down RightAlt\nsleep 600\nkey up RightAlt\n";
  writeFile(home.file("script.txt"), "accessibility trusted\nmicrophone granted\nmic " + home.file("voice.wav") +
                                         "\nclipboard old\nwait bound\n" + hold + "wait closed\nwait file " +
                                         service.portFile() + "\n" + hold + "wait file " + keychain +
                                         "\nwait closed\nkey down RightAlt\nwait audio 1500\nkey up RightAlt\n"
                                         "wait paste\nwait closed\nquit\n");
  ChildProcess p({pathFromEnv("WRENLY_ZUDOR")}, zudorEnv(home, env));
  const std::string connecting = R"({"session":"failed","status":"Connecting to Wrenly…")";
  ASSERT_TRUE(p.waitForOutput(connecting, 60)) << p.out() << p.err();
  // Every attempt so far has answered, and the pause after a failure is
  // over, before the service starts.
  const auto count = [&p](std::string_view prefix) {
    size_t n = 0;
    for (const std::string& line : vorlin::test::splitLines(p.out())) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count(R"({"account":"failed")") < count(R"({"account":"busy")") &&
         std::chrono::steady_clock::now() < deadline) {
    p.readAvailable();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(count(R"({"account":"failed")"), count(R"({"account":"busy")")) << p.out();
  std::this_thread::sleep_for(std::chrono::milliseconds(main::kRegistrationPauseMs));
  service.start();
  ASSERT_TRUE(service.ready());

  const int status = p.wait(120);
  ASSERT_EQ(status, 0) << p.out() << p.err();
  EXPECT_EQ(p.err().find("wrenly-standin:"), std::string::npos) << p.err();
  std::vector<std::string> sessions;
  for (const std::string& line : vorlin::test::splitLines(p.out())) {
    if (line.starts_with(R"({"session":"failed")") || line.starts_with(R"({"session":"inserted")")) {
      sessions.push_back(line);
    }
  }
  const std::string failed = connecting + R"(,"error":"Connecting to Wrenly…"})";
  EXPECT_EQ(sessions, (std::vector<std::string>{failed, failed,
                                                R"({"session":"inserted","status":"Inserted","error":""})"}))
      << p.out();
  const auto requests = requestsOf(service);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/devices");
  EXPECT_EQ(requests[1].path, "/v1/voice/dictate");
  EXPECT_EQ(requests[1].authorization, "Bearer " + issuedToken(requests[0]));
  EXPECT_NE(readFile(home.file("record.jsonl")).find(R"({"event":"paste","pasteboard":"Hello from Wrenly"})"),
            std::string::npos);
}

// A configuration the app builds, run through real curl as the app runs it.
struct CurlRun {
  int status;
  std::string out, err;
};
CurlRun curlWith(const StandInService& service, const TempDir& dir, std::string_view config) {
  writeFile(dir.file("request.conf"), std::string(config));
  ChildProcess p({"/usr/bin/curl", "-q", "--config", dir.file("request.conf")},
                 {"CURL_CA_BUNDLE=" + service.certificate(), "HOME=" + dir.path()});
  const int status = p.wait(30);
  return {status, p.out(), p.err()};
}

TEST(ServiceProcess, RealCurlSendsTheListAndDictationRequestsAsBuilt) {
  StandInService service;
  ASSERT_TRUE(service.ready());
  TempDir dir;
  const std::string url = service.url();
  const svc::Endpoint endpoint{url, 0};

  // A list body with every kind of character a term can hold.
  const svc::EntryPair terms[] = {{"caf\xc3\xa9 \"quoted\" back\\slash", "tab\there"}, {"Zudor", ""}};
  svc::SyncBuffer body, config;
  ASSERT_TRUE(svc::buildSyncBody(body, svc::SyncList::dictionary, terms));
  ASSERT_TRUE(svc::buildSync(config, endpoint, svc::SyncList::dictionary, "wz1.tok", body.view()));
  CurlRun r = curlWith(service, dir, config.view());
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = service.requests();
  ASSERT_EQ(lines.size(), 1u);
  std::vector<uint8_t> arena(1 << 20);
  {
    const auto v = json::parse(lines[0], arena);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->member("method")->asString(), "PUT");
    EXPECT_EQ(v->member("path")->asString(), "/v1/voice/dictionary");
    const auto terms0 = v->member("json")->member("terms");
    ASSERT_TRUE(terms0);
    ASSERT_EQ(terms0->size(), 2u);
    EXPECT_EQ(terms0->at(0)->member("term")->asString(), "caf\xc3\xa9 \"quoted\" back\\slash");
    EXPECT_EQ(terms0->at(0)->member("sounds_like")->asString(), "tab\there");
    EXPECT_FALSE(terms0->at(1)->member("sounds_like"));
  }

  // The dictation request: the recording named in curl's quoted form, the
  // metadata sent as a literal string even when it looks like curl's own
  // syntax.
  const std::string secret = "not for the service";
  writeFile(dir.file("secret.txt"), secret);
  const std::string wav = dir.path() + "/a \"b\";c.wav";
  writeFile(wav, "RIFF-test-audio");
  const std::string appName = "x\";headers=@" + dir.file("secret.txt");
  const std::string selected = "<" + dir.file("secret.txt");
  svc::DictationContext context;
  context.appName = appName;
  context.selectedText = selected;
  svc::Metadata meta;
  ASSERT_TRUE(svc::buildMetadata(meta, context));
  svc::DictationConfig dictation;
  ASSERT_TRUE(svc::buildDictation(dictation, endpoint, "wz1.tok", wav, meta.view()));
  r = curlWith(service, dir, dictation.view());
  EXPECT_EQ(r.status, 0) << r.err;
  lines = service.requests();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].find(hexOf(secret)), std::string::npos);
  const auto v = json::parse(lines[1], arena);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->member("path")->asString(), "/v1/voice/dictate");
  const auto parts = v->member("parts");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(parts->at(0)->member("name")->asString(), "audio");
  // The whole name reached curl (which writes a quote in a part's file name
  // as %22), and the file's bytes were sent.
  EXPECT_EQ(parts->at(0)->member("filename")->asString(), "a %22b%22;c.wav");
  EXPECT_EQ(parts->at(0)->member("type")->asString(), "audio/wav");
  EXPECT_EQ(parts->at(0)->member("base64")->asString(), "UklGRi10ZXN0LWF1ZGlv");
  EXPECT_EQ(parts->at(1)->member("name")->asString(), "meta");
  EXPECT_EQ(parts->at(1)->member("base64")->asString(), base64Of(meta.view()));
}

}  // namespace wrenly::test::service_process_tests
