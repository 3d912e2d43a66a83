// A whole dictation by wrenly-zudor as a process: the stand-in session holds
// the key over a WAV microphone with a focused application and a clipboard,
// real curl uploads the take to the stand-in service over HTTPS, and the
// session record shows the paste and the clipboard's return.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/core/json.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::dictation_process_tests {

using vorlin::test::readFile;
using vorlin::test::splitLines;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;
namespace json = core::json;

constexpr std::string_view kRegistered = R"({"account":"idle","has_token":true,"note":""})";

std::string takePath(const TempDir& home) { return home.path() + "/Library/Caches/wrenly-voice/take.wav"; }

size_t count(const std::vector<std::string>& lines, std::string_view prefix) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

TEST(DictationProcess, HoldSpeakReleaseAndTheTextIsPasted) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  ASSERT_TRUE(runZudorUntil(home, service.clientEnv(), kRegistered).seen);
  writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
  const std::string selection = ";type=x;headers=@/etc/hostname";
  std::vector<std::string> env = service.clientEnv();
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  const auto started = std::chrono::steady_clock::now();
  const ZudorRun r =
      runZudorScript(home, env,
                     {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"), "clipboard old",
                      "focus-app Quill Notes", "focus-title Draft", "focus-selection " + selection, "wait bound",
                      "key down RightAlt", "wait audio 2000", "key up RightAlt", "wait paste", "wait closed", "quit"});
  const auto ranMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(R"({"session":"inserted","status":"Inserted","error":""})"), std::string::npos) << r.out;

  // The take, read by python3's wave module.
  const auto wave = vorlin::test::runPython(home,
                                            "import sys, wave\n"
                                            "w = wave.open(sys.argv[1], 'rb')\n"
                                            "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), "
                                            "w.getnframes() * 2)\n",
                                            takePath(home));
  ASSERT_EQ(wave.status, 0) << wave.out;
  const auto fields = splitLines(wave.out);
  ASSERT_EQ(fields.size(), 1u) << wave.out;
  ASSERT_EQ(fields[0].rfind("16000 1 2 ", 0), 0u) << wave.out;
  // The take runs from the key's press to its release: the two seconds the
  // app had recorded when the key was let go, and what it recorded until it
  // saw the release (the length of a hold to the sample is the capture
  // tests' business, on the audio clock), never longer than the run. The
  // record names the same data bytes.
  const int takeBytes = std::stoi(fields[0].substr(10));
  EXPECT_GE(takeBytes, 64000) << wave.out;
  EXPECT_LE(takeBytes, ranMs * 32) << wave.out;
  EXPECT_NE(readFile(home.file("record.jsonl")).find(R"(","bytes":)" + std::to_string(takeBytes) + "}"),
            std::string::npos)
      << readFile(home.file("record.jsonl"));

  // The upload: bearer token, the take whole, the metadata's nine members
  // in order with the selection as it was.
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);  // registration, account check, dictation
  std::vector<uint8_t> arena(1 << 22);
  std::string token;
  {
    const auto reg = json::parse(requests[0], arena);
    ASSERT_TRUE(reg);
    std::vector<uint8_t> inner(1 << 16);
    const auto answer = json::parse(reg->member("answer")->asString(), inner);
    ASSERT_TRUE(answer);
    token = answer->member("token")->asString();
  }
  const auto v = json::parse(requests[2], arena);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->member("method")->asString(), "POST");
  EXPECT_EQ(v->member("path")->asString(), "/v1/voice/dictate");
  EXPECT_EQ(v->member("headers")->member("Authorization")->asString(), "Bearer " + token);
  const auto parts = v->member("parts");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(parts->at(0)->member("name")->asString(), "audio");
  EXPECT_EQ(parts->at(0)->member("filename")->asString(), "take.wav");
  EXPECT_EQ(parts->at(0)->member("type")->asString(), "audio/wav");
  EXPECT_EQ(parts->at(0)->member("base64")->asString(), base64Of(readFile(takePath(home))));
  EXPECT_EQ(parts->at(1)->member("name")->asString(), "meta");
  const std::string meta = R"({"app_name":"Quill Notes","window_title":"Draft","style":"auto","language":"",)"
                           R"("translate_to":"","client_version":"0.1.0","format":true,"keep_audio":false,)"
                           R"("selected_text":")" +
                           selection + "\"}";
  EXPECT_EQ(parts->at(1)->member("base64")->asString(), base64Of(meta));

  // One marked paste while the pasteboard held the transcript, then the
  // user's clipboard again.
  const auto record = splitLines(readFile(home.file("record.jsonl")));
  size_t paste = record.size();
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].rfind(R"({"event":"paste")", 0) == 0) {
      EXPECT_EQ(paste, record.size()) << "a second paste: " << record[i];
      paste = i;
    }
  }
  ASSERT_LT(paste, record.size()) << readFile(home.file("record.jsonl"));
  EXPECT_EQ(record[paste], R"({"event":"paste","pasteboard":"Hello from Wrenly"})");
  bool restored = false;
  for (size_t i = paste + 1; i < record.size(); ++i) restored |= record[i] == R"({"event":"pasteboard","text":"old"})";
  EXPECT_TRUE(restored) << readFile(home.file("record.jsonl"));
  EXPECT_EQ(record.back(), R"({"event":"exit","pasteboard":"old"})");
}

// The app stopped (SIGTERM) right after its paste, before the write-back
// was due: the user's clipboard still comes back before it ends.
TEST(DictationProcess, AStopRightAfterThePasteGivesTheClipboardBack) {
  StandInService service;
  ASSERT_TRUE(service.ready());
  TempDir home;
  ASSERT_TRUE(runZudorUntil(home, service.clientEnv(), kRegistered).seen);
  writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
  std::vector<std::string> env = service.clientEnv();
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  const ZudorRun r = runZudorScript(home, env,
                                    {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"),
                                     "clipboard what you had copied", "wait bound", "key down RightAlt", "wait audio 1000",
                                     "key up RightAlt", "wait paste", "quit"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string recordText = readFile(home.file("record.jsonl"));
  const auto record = splitLines(recordText);
  size_t paste = record.size();
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].rfind(R"({"event":"paste")", 0) == 0) paste = i;
  }
  ASSERT_LT(paste, record.size()) << recordText;
  EXPECT_EQ(record[paste], R"({"event":"paste","pasteboard":"Hello from Wrenly"})");
  std::vector<std::string> after;
  for (size_t i = paste + 1; i < record.size(); ++i) {
    if (record[i].rfind(R"({"event":"pasteboard")", 0) == 0) after.push_back(record[i]);
  }
  EXPECT_EQ(after, std::vector<std::string>{R"({"event":"pasteboard","text":"what you had copied"})"}) << recordText;
  EXPECT_EQ(record.back(), R"({"event":"exit","pasteboard":"what you had copied"})") << recordText;
}

// A take the disk cannot hold whole (a full disk, a file-size limit) ends
// as a failed capture: the user is told why, and the cut take is neither
// sent nor pasted.
TEST(DictationProcess, ATakeCutShortByTheDiskIsNeitherSentNorPasted) {
  StandInService service;
  ASSERT_TRUE(service.ready());
  struct Case {
    std::string name;
    std::string status;
    size_t bytes;  // what the take may hold at most, header included
    bool fullDisk;
  };
  const Case cases[] = {
      {"file-size limit", "The recording stopped: it reached the file size limit. Nothing was sent.", 16000, false},
      {"full disk", "The recording stopped: the disk is full. Nothing was sent.", 16384, true},
  };
  for (const Case& c : cases) {
    TempDir home;
    ASSERT_TRUE(runZudorUntil(home, service.clientEnv(), kRegistered).seen) << c.name;
    std::vector<std::string> wrapper;
    vorlin::test::ChildLimits limits;
    if (c.fullDisk) {
      wrapper = withSmallDiskAt(home.path() + "/Library/Caches", c.bytes);
      if (wrapper.empty()) {
        std::printf("skipped: %s (no mount namespace of its own here)\n", c.name.c_str());
        continue;
      }
    } else {
      limits.fileSizeBytes = c.bytes;
    }
    writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
    std::vector<std::string> env = service.clientEnv();
    env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
    const size_t requestsBefore = service.requests().size();
    // 2 s of holding: about 64,000 bytes of take, where the file holds half
    // a second even when the recording starts late on a loaded machine.
    const ZudorRun r = runZudorScript(home, env,
                                      {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"),
                                       "clipboard old", "wait bound", "key down RightAlt", "sleep 2000",
                                       "key up RightAlt", "wait closed", "quit"},
                                      40, limits, wrapper);
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("wrenly-standin:"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find(R"({"session":"failed","status":")" + c.status + R"(","error":")" + c.status + "\"}"),
              std::string::npos)
        << c.name << "\n"
        << r.out;
    EXPECT_EQ(r.out.find(R"("session":"transcribing")"), std::string::npos) << c.name << "\n" << r.out;
    // Nothing was sent: the only request is the account check at start.
    const auto requests = service.requests();
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].find("/v1/voice/dictate"), std::string::npos) << c.name;
    }
    const std::string recordText = readFile(home.file("record.jsonl"));
    const auto record = splitLines(recordText);
    EXPECT_EQ(count(record, R"({"event":"paste")"), 0u) << c.name << "\n" << recordText;
    EXPECT_EQ(record.back(), R"({"event":"exit","pasteboard":"old"})") << c.name;
    ASSERT_EQ(count(record, R"({"event":"capture")"), 1u) << c.name << "\n" << recordText;
  }
}

TEST(DictationProcess, AFailedAnswerLosesNothing) {
  struct Case {
    std::string mode;
    std::vector<std::string> env;
    std::string status;  // the start of the failure's status text
  };
  const Case cases[] = {
      {"error500", {}, "The service had a problem"},
      {"malformed", {}, "Wrenly answered with something unreadable"},
      {"slow", {"WRENLY_SERVICE_MAX_TIME=2"}, "curl: (28) "},
  };
  for (const Case& c : cases) {
    TempDir home;
    {
      StandInService normal;
      ASSERT_TRUE(runZudorUntil(home, normal.clientEnv(), kRegistered).seen) << c.mode;
    }
    StandInService service(c.mode);
    ASSERT_TRUE(service.ready()) << c.mode;
    writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
    std::vector<std::string> env = service.clientEnv();
    env.insert(env.end(), c.env.begin(), c.env.end());
    env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
    // A take, its failure, the dismissal (the pill closes once the session
    // is idle again), and a second take that records.
    const ZudorRun r =
        runZudorScript(home, env,
                       {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"), "clipboard old",
                        "wait bound", "key down RightAlt", "wait audio 600", "key up RightAlt", "wait closed",
                        "key down RightAlt", "wait audio 600", "key up RightAlt", "sleep 300", "quit"});
    EXPECT_EQ(r.err.find("wrenly-standin:"), std::string::npos) << c.mode << "\n" << r.err;
    ASSERT_EQ(r.status, 0) << c.mode << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(R"({"session":"failed","status":")" + c.status), std::string::npos) << c.mode << "\n" << r.out;
    const auto record = splitLines(readFile(home.file("record.jsonl")));
    EXPECT_EQ(count(record, R"({"event":"paste")"), 0u) << c.mode;
    EXPECT_EQ(count(record, R"({"event":"pasteboard")"), 1u) << c.mode;  // the script's own "old"
    EXPECT_EQ(record.back(), R"({"event":"exit","pasteboard":"old"})") << c.mode;
    ASSERT_EQ(count(record, R"({"event":"capture")"), 2u) << c.mode << "\n" << readFile(home.file("record.jsonl"));
    // The take on disk is the last one recorded, whole.
    std::string last;
    for (const auto& l : record) {
      if (l.rfind(R"({"event":"capture")", 0) == 0) last = l;
    }
    const std::string bytes = last.substr(last.rfind(':') + 1, last.size() - last.rfind(':') - 2);
    EXPECT_EQ(readFile(takePath(home)).size(), 44u + std::stoul(bytes)) << last;
  }
}

}  // namespace wrenly::test::dictation_process_tests
