// The OS, credential and clipboard namespaces of the page bridge on the
// headless platform: tables of request payloads with the exact response
// bytes and what the platform recorded; the payload readers, the error
// mapping and the window JSON. Every response is also read back by
// python3's json module, once per table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/runtime/bridge_payload.hpp"
#include "vorlin/runtime/bridge_responses.hpp"
#include "vorlin/runtime/bridge_types.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::bridge_builtin_test {

using namespace vorlin::test::windows_harness;
using bridge::root::BridgeRequest;
using runtime::BridgeWorkArea;
namespace bb = vorlin::runtime::builtin_bridge;
namespace payload = vorlin::runtime::bridge_payload;
namespace responses = vorlin::runtime::bridge_responses;

// ---------------------------------------------------------------------------
// Reading JSON back

// For each text: the value dumped again without spaces (keys in the order
// read, so a duplicate or reordered key shows), then the 32-bit pattern of
// every number in document order; "ERROR" when it is not JSON.
constexpr const char* kReadBack = R"(import collections, json, struct, sys
def walk(v, bits):
    if isinstance(v, dict):
        for x in v.values(): walk(x, bits)
    elif isinstance(v, list):
        for x in v: walk(x, bits)
    elif isinstance(v, (int, float)) and not isinstance(v, bool):
        bits.append(str(struct.unpack('<I', struct.pack('<f', v))[0]))
out = open(sys.argv[3], 'w', encoding='utf-8')
for i in range(int(sys.argv[1])):
    try:
        d = json.load(open(sys.argv[2] + '/p' + str(i), encoding='utf-8'),
                      object_pairs_hook=collections.OrderedDict)
    except ValueError:
        out.write('ERROR\n\n')
        continue
    bits = []
    walk(d, bits)
    out.write(json.dumps(d, separators=(',', ':'), ensure_ascii=False) + '\n')
    out.write(' '.join(bits) + '\n')
)";

// Both strings are one line of the checker's output. For {"n":1} the dump is {"n":1} and bits is
// "1065353216", the decimal form of the pattern of 1.0f. Text that is not JSON gives "ERROR" and
// empty bits, while a document without numbers gives a normal dump and empty bits.
struct ReadBack {
  std::string dump;
  std::string bits;
};

// Runs python3 once over the whole batch rather than once per text. The texts travel as files
// because they may hold quotes, control bytes or nearly a megabyte, none of which suits a command
// line. The result has one entry per input, in the same order, even when the checker stops early.
std::vector<ReadBack> readBack(const std::vector<std::string>& texts) {
  TempDir dir;
  // The script opens "p0", "p1" and so on by index, so these names have to stay in step with the
  // '/p' + str(i) in kReadBack.
  for (size_t i = 0; i < texts.size(); ++i) writeFile(dir.file(numbered("p", i)), texts[i]);
  writeFile(dir.file("check.py"), kReadBack);
  // The arguments are the count, the directory with the p files and the output path, read by the
  // script as argv[1] to argv[3]. Only the paths are wrapped in quotes; the count is plain digits.
  const auto r = runCommand("python3 '" + dir.file("check.py") + "' " + std::to_string(texts.size()) + " '" +
                            dir.path() + "' '" + dir.file("out") + "'");
  // This cannot be an ASSERT, because gtest's fatal checks only compile in functions that return
  // void. After a failed run the entries stay empty, so the callers' comparisons fail as well.
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = splitLines(readFile(dir.file("out")));
  std::vector<ReadBack> out(texts.size());
  for (size_t i = 0; i < texts.size() && 2 * i + 1 < lines.size(); ++i) out[i] = {lines[2 * i], lines[2 * i + 1]};
  return out;
}

// Responses the page script can parse, each dumped back to its own bytes.
void expectJsonRoundTrip(const std::vector<std::string>& responses) {
  const auto back = readBack(responses);
  for (size_t i = 0; i < responses.size(); ++i) EXPECT_EQ(back[i].dump, responses[i]) << "response " << i;
}

// ---------------------------------------------------------------------------
// Expected responses, for the id "7"

std::string ok(std::string_view result) { return R"({"id":"7","ok":true,"result":)" + std::string(result) + "}"; }
// The message is inserted as it stands, so a caller whose message holds a quote must escape it
// first, as the error mapping test does.
std::string err(std::string_view code, std::string_view message) {
  return R"({"id":"7","ok":false,"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
         "\"}}";
}
std::string invalid(std::string_view message) { return err("invalid_request", message); }
const std::string kTrue = ok("true");
// These three texts are also rows of the error mapping table further down: this one belongs to
// UnsupportedService, kFailed is the wording for errors without words of their own, and kTooSmall
// belongs to NoSpaceLeft. A wording change has to be made in both places.
const std::string kUnsupported = invalid("Native service is not available on this platform");
const std::string kFailed = err("internal_error", "Native command failed");
const std::string kTooSmall = err("internal_error", "Native response buffer is too small");

// {"name":"value"} with the value inserted as it stands (escapes included).
std::string member(std::string_view name, std::string_view raw) {
  return "{\"" + std::string(name) + "\":\"" + std::string(raw) + "\"}";
}

// ---------------------------------------------------------------------------
// The platform's records, and a table player

// What the headless platform recorded, one named part each.
std::vector<std::pair<std::string, std::string>> records(const NullPlatform& p) {
  // Every part is copied into a string, so a snapshot taken before a call stays as it was while
  // the call overwrites the platform's buffers.
  const auto clip = [&] {
    const std::string_view d = p.clipboardData.view();
    // Up to 64 bytes are shown in full, and beyond that only the length, so 65,536 bytes read as
    // "text/plain:65536 bytes". Two long values of the same type and length therefore look alike,
    // and a row that writes one after the other would show no change.
    return std::string(p.clipboardType.view()) + ":" +
           (d.size() <= 64 ? std::string(d) : std::to_string(d.size()) + " bytes");
  };
  // `changes` pairs these parts by position, so the list must keep the same length and order for
  // every snapshot. Notifications and clears carry a counter, which makes a repeated one visible.
  // The URL, the revealed path and the credential have none: opening the same URL twice in a row
  // leaves the record equal.
  return {
      {"url", std::string(p.openedUrl.view())},
      {"note", std::to_string(p.counters.notifications) + ":" + std::string(p.notificationTitle.view()) + "|" +
                   std::string(p.notificationSubtitle.view()) + "|" + std::string(p.notificationBody.view())},
      {"reveal", std::string(p.revealedPath.view())},
      {"recent", std::string(p.recentDocument.view()) + "/" + std::to_string(p.counters.recentDocumentClears)},
      {"cred", std::string(p.credentialService.view()) + "/" + std::string(p.credentialAccount.view()) + "/" +
                   std::string(p.credentialSecret.view())},
      {"clip", clip()},
  };
}

// The parts that changed, "name=value;" each.
std::string changes(const std::vector<std::pair<std::string, std::string>>& before,
                    const std::vector<std::pair<std::string, std::string>>& after) {
  // An empty result means the call left no trace in the records. That is also the default of
  // Row::effect, so a row that expects a refusal checks without extra words that nothing reached
  // the platform.
  std::string out;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) out += after[i].first + "=" + after[i].second + ";";
  }
  return out;
}

// Long texts are shown cut.
void expectSame(const std::string& got, const std::string& want, const std::string& where) {
  // EXPECT_EQ would print both texts whole, and some run to thousands of bytes. The comparison
  // still covers the full strings, so when the two printed parts look the same, the difference
  // lies after the first 300 characters.
  EXPECT_TRUE(got == want) << where << "\n got: " << got.substr(0, 300) << "\nwant: " << want.substr(0, 300);
}

// One request and what it must lead to. Rows are not independent: what a row stores, such as a
// credential, clipboard content or a counter, is still there for the rows after it. Only the
// changes made through `setup` are undone.
struct Row {
  std::string command;
  std::string payload;
  std::string response;
  // What the platform's records show changed (see `records`).
  std::string effect = "";
  // Changes the runtime for this row only (its services and security).
  void (*setup)(runtime::Runtime&) = nullptr;
};

constexpr std::string_view kPatterns[] = {"https://host/path/*"};

// One headless runtime and one work area for a whole table. The runtime's default options are
// adjusted here, so a row without a setup sees every headless service, the single URL pattern and
// opening of links allowed.
struct Table {
  Headless h;
  // Held on the heap because the buffers are large for a stack frame. The same area serves each
  // call, which is also what lets a test look at what a command left behind in it.
  std::unique_ptr<BridgeWorkArea> area = std::make_unique<BridgeWorkArea>();

  Table() {
    h.rt->options.security.externalUrls = kPatterns;
    // Opening a link takes both this value and a matching pattern. `linkActionAsk` puts it back to
    // 0 and `noPatterns` empties the list, and each alone is enough to turn an allowed URL into a
    // denial.
    h.rt->options.security.externalLinkAction = 1;
  }

  // Sends one request to the dispatcher of its namespace and copies the answer out. The copy
  // matters: the next call reuses the work area, and `play` keeps all answers until the end of the
  // table. The id is fixed to "7" because `ok` and `err` build their texts around it.
  std::string call(std::string_view command, std::string_view body) {
    const BridgeRequest request{"7", command, body};
    const std::span<char> result(area->result), response(area->response);
    if (command.starts_with("vorlin.os."))
      return std::string(bb::dispatchOsBridgeCommand(*h.rt, request, result, response));
    if (command.starts_with("vorlin.credentials.")) {
      return std::string(bb::dispatchCredentialBridgeCommand(*h.rt, request, result, response));
    }
    // Whatever has neither of the two prefixes above lands here, so a mistyped namespace in a row
    // shows up as a clipboard answer.
    return std::string(bb::dispatchClipboardBridgeCommand(*h.rt, request, result, response));
  }

  // Plays the rows in order against the same runtime. For each one it saves the options, applies
  // the setup, takes a snapshot, calls, compares the response and then the platform's records, and
  // puts the options back. The checks are non-fatal, so a failed row neither skips the restore nor
  // hides the rows after it.
  void play(std::span<const Row> rows) {
    std::vector<std::string> got;
    for (const Row& row : rows) {
      // `auto` makes copies here, not references. They have to be taken before the setup runs, or
      // the restore below would bring back the changed values.
      const auto services = h.rt->options.platform.services;
      const auto security = h.rt->options.security;
      if (row.setup != nullptr) row.setup(*h.rt);
      // Taken after the setup and right before the call, so the difference shows the command's
      // work alone.
      const auto before = records(*h.np);
      got.push_back(call(row.command, row.payload));
      // The payload is part of the failure text because many rows share a command. It is cut at
      // 160 characters, since payloads at the size limits are thousands of bytes long.
      const std::string where = row.command + " " + row.payload.substr(0, 160);
      expectSame(got.back(), row.response, where);
      expectSame(changes(before, records(*h.np)), row.effect, where + " (platform)");
      // Without this a single `noServices` row would make each later row of the table answer as
      // unsupported.
      h.rt->options.platform.services = services;
      h.rt->options.security = security;
    }
    // Done once at the end so that a table starts one python3 process instead of one per row. It
    // covers error responses as well as results.
    expectJsonRoundTrip(got);
  }
};

// ---------------------------------------------------------------------------
// Slots that stand in for other platforms

void noServices(runtime::Runtime& rt) {
  // An empty slot is how a platform says it lacks a service, and a well-formed request then
  // answers kUnsupported. Malformed requests still get their own error: with these slots empty, a
  // mailto URL is reported as invalid and an empty credential service as bad options, so the
  // payload is checked before the slot.
  auto& s = rt.options.platform.services;
  s.openExternalUrl = nullptr;
  s.showNotification = nullptr;
  s.revealPath = nullptr;
  s.addRecentDocument = nullptr;
  s.clearRecentDocuments = nullptr;
  s.setCredential = nullptr;
  s.getCredential = nullptr;
  s.deleteCredential = nullptr;
  s.readClipboard = nullptr;
  s.readClipboardData = nullptr;
  s.writeClipboard = nullptr;
  s.writeClipboardData = nullptr;
}
void linkActionAsk(runtime::Runtime& rt) { rt.options.security.externalLinkAction = 0; }
void noPatterns(runtime::Runtime& rt) { rt.options.security.externalUrls = {}; }
// Leaves `readClipboard` in place, so plain text can still be read through it. The rows show that
// the type "text" is accepted on this path and echoed in the answer, whereas "image/png" is
// unsupported.
void noTypedClipboardRead(runtime::Runtime& rt) { rt.options.platform.services.readClipboardData = nullptr; }

// A credential store that refuses access, or answers an empty secret.
void lockedStore(runtime::Runtime& rt) {
  // The slots exist but fail, which has to stay apart from two other cases: a missing slot answers
  // kUnsupported, and a missing credential answers null or false. AccessDenied has no words of its
  // own in the error mapping, so the page gets kFailed. The lambdas capture nothing, which is what
  // lets them convert to the plain function pointers of the slots.
  auto& s = rt.options.platform.services;
  s.setCredential = [](void*, const platform::types::Credential&) noexcept -> Status {
    return fail(ErrorName::AccessDenied);
  };
  s.getCredential = [](void*, const platform::types::CredentialKey&,
                       std::span<uint8_t>) noexcept -> Result<std::span<const uint8_t>> {
    return fail(ErrorName::AccessDenied);
  };
  s.deleteCredential = [](void*, const platform::types::CredentialKey&) noexcept -> Status {
    return fail(ErrorName::AccessDenied);
  };
}
void emptySecretStore(runtime::Runtime& rt) {
  // Only the read is replaced. It succeeds with zero bytes, and the page must then see null, not
  // an empty string, just as if nothing were stored.
  rt.options.platform.services.getCredential = [](void*, const platform::types::CredentialKey&,
                                                  std::span<uint8_t> b) noexcept -> Result<std::span<const uint8_t>> {
    return b.first(0);
  };
}

// A clipboard holding `n` bytes of `byte`, as much of it as the buffer takes.
template <size_t N, char Byte>
Result<std::span<const uint8_t>> filledClipboard(void*, std::string_view, std::span<uint8_t> buffer) noexcept {
  // The length and the byte are template parameters because a slot is a plain function pointer and
  // cannot carry captured values. The requested type is ignored, so any read is answered. The
  // minimum keeps the fill inside the caller's buffer, and the returned span views that buffer
  // instead of owning a copy.
  const size_t n = std::min(N, buffer.size());
  std::fill_n(buffer.begin(), n, static_cast<uint8_t>(Byte));
  return std::span<const uint8_t>(buffer.first(n));
}
// Nearly 1 MiB of plain bytes: its JSON fits no response.
void nearlyMiBClipboard(runtime::Runtime& rt) {
  // Once quoted, the text takes kResponseBytes - 18 bytes, and the 30 bytes of the success
  // envelope bring it to kResponseBytes + 12. For `read`, the object with mimeType and data adds
  // 35 bytes, giving kResponseBytes + 15 before any envelope. That is why the two commands fail at
  // different stages.
  rt.options.platform.services.readClipboardData = filledClipboard<bridge::root::kResponseBytes - 20, 'a'>;
}
// 200,000 control bytes, six bytes each once escaped.
void controlBytesClipboard(runtime::Runtime& rt) {
  rt.options.platform.services.readClipboardData = filledClipboard<200'000, '\x01'>;
}
// ---------------------------------------------------------------------------
// vorlin.os.

TEST(BridgeBuiltinOs, CommandsAnswerTheirTable) {
  const std::string longUrl = "https://host/path/" + std::string(4096 - 18, 'u');
  // Each of these sits exactly on its limit: 128 bytes for a title or subtitle, 1024 for a body,
  // and 4096 for a path, counted with its leading slash. Rows use them as they are for the
  // accepted case and add one character for the refused one.
  const std::string title128(128, 't'), body1024(1024, 'b'), path4096 = "/" + std::string(4095, 'p');
  const std::string badUrl = invalid("External URL is invalid");
  const std::string denied = invalid("URL is not allowed by navigation policy");
  const std::string badNote = invalid("Notification options are invalid");
  const std::string bigNote = invalid("Notification field is too large");
  const std::string badReveal = invalid("Reveal path is invalid");
  const std::string badRecent = invalid("Recent document path is invalid");
  const Row rows[] = {
      // External links: a visible http(s) URL that a pattern allows.
      {"vorlin.os.openUrl", R"({"url":"https://host/path/page"})", kTrue, "url=https://host/path/page;"},
      {"vorlin.os.openUrl", R"({"url":"https:\/\/host\/path\/a?b=1"})", kTrue, "url=https://host/path/a?b=1;"},
      {"vorlin.os.openUrl", member("url", longUrl), kTrue, "url=" + longUrl + ";"},
      {"vorlin.os.openUrl", member("url", longUrl + "u"), invalid("External URL is too large")},
      {"vorlin.os.openUrl", R"({"url":"mailto:ann@host"})", badUrl},
      {"vorlin.os.openUrl", R"({"url":"ftp://host/path/f"})", badUrl},
      {"vorlin.os.openUrl", R"({"url":"http:// x"})", badUrl},
      {"vorlin.os.openUrl", R"j({"url":"javascript:alert(1)"})j", badUrl},
      {"vorlin.os.openUrl", R"({"url":"http:/"})", badUrl},
      {"vorlin.os.openUrl", R"({"url":"https://host/path/\u007f"})", badUrl},
      {"vorlin.os.openUrl", R"({"url":"https://host/path/\ta"})", badUrl},
      {"vorlin.os.openUrl", R"({"url":""})", badUrl},
      {"vorlin.os.openUrl", R"({"url":7})", badUrl},
      {"vorlin.os.openUrl", "null", badUrl},
      // Well formed, but not for the pattern, or the policy does not open links.
      {"vorlin.os.openUrl", R"({"url":"https://other/path/page"})", denied},
      {"vorlin.os.openUrl", R"({"url":"http://host/path/page"})", denied},
      {"vorlin.os.openUrl", R"({"url":"https://host/path/page"})", denied, "", linkActionAsk},
      {"vorlin.os.openUrl", R"({"url":"https://host/path/page"})", denied, "", noPatterns},
      {"vorlin.os.openUrl", R"({"url":"https://host/path/page"})", kUnsupported, "", noServices},
      {"vorlin.os.openUrl", R"({"url":"mailto:ann@host"})", badUrl, "", noServices},

      // Notifications: "body" before "message", the title checked first.
      {"vorlin.os.showNotification", R"({"title":"Done","subtitle":"Build","body":"All green"})", kTrue,
       "note=1:Done|Build|All green;"},
      {"vorlin.os.showNotification", R"({"title":"Done","message":"by message"})", kTrue, "note=2:Done||by message;"},
      {"vorlin.os.showNotification", R"({"title":"T","body":"b","message":"m"})", kTrue, "note=3:T||b;"},
      {"vorlin.os.showNotification", R"({"title":"T","body":7,"message":"m"})", kTrue, "note=4:T||m;"},
      {"vorlin.os.showNotification", R"({"title":"Tab\there","subtitle":"\u00e9"})", kTrue, "note=5:Tab\there||;"},
      {"vorlin.os.showNotification", member("title", title128), kTrue, "note=6:" + title128 + "||;"},
      {"vorlin.os.showNotification", R"({"title":"T","body":")" + body1024 + "\"}", kTrue,
       "note=7:T||" + body1024 + ";"},
      {"vorlin.os.showNotification", member("title", title128 + "t"), bigNote},
      {"vorlin.os.showNotification", R"({"title":"T","subtitle":")" + title128 + "s\"}", bigNote},
      {"vorlin.os.showNotification", R"({"title":"T","message":")" + body1024 + "b\"}", bigNote},
      {"vorlin.os.showNotification", R"({"title":""})", badNote},
      {"vorlin.os.showNotification", R"({"body":"no title"})", badNote},
      {"vorlin.os.showNotification", R"({"title":"a\u0000b"})", badNote},
      {"vorlin.os.showNotification", R"({"title":"T","subtitle":"\u0000"})", badNote},
      {"vorlin.os.showNotification", R"({"title":"T","body":"\u0000"})", badNote},
      {"vorlin.os.showNotification", R"({"title":")" + title128 + R"(t","subtitle":"\u0000"})", bigNote},
      {"vorlin.os.showNotification", R"({"title":"\u0000","subtitle":")" + title128 + "s\"}", badNote},
      {"vorlin.os.showNotification", R"({"title":"T"})", kUnsupported, "", noServices},

      // Reveal and recent documents: 1 to 4096 bytes, no NUL.
      {"vorlin.os.revealPath", R"({"path":"/tmp/a b.txt"})", kTrue, "reveal=/tmp/a b.txt;"},
      {"vorlin.os.revealPath", member("path", path4096), kTrue, "reveal=" + path4096 + ";"},
      {"vorlin.os.revealPath", member("path", path4096 + "p"), invalid("Reveal path is too large")},
      {"vorlin.os.revealPath", R"({"path":""})", badReveal},
      {"vorlin.os.revealPath", R"({"path":"/tmp/\u0000x"})", badReveal},
      {"vorlin.os.revealPath", "[]", badReveal},
      {"vorlin.os.addRecentDocument", R"({"path":"/docs/r.txt"})", kTrue, "recent=/docs/r.txt/0;"},
      {"vorlin.os.addRecentDocument", member("path", path4096 + "p"), invalid("Recent document path is too large")},
      {"vorlin.os.addRecentDocument", R"({"path":""})", badRecent},
      {"vorlin.os.addRecentDocument", R"({"path":"\u0000"})", badRecent},
      {"vorlin.os.addRecentDocument", R"({"path":"/x"})", kUnsupported, "", noServices},
      // Clearing reads no payload at all.
      {"vorlin.os.clearRecentDocuments", "{not json", kTrue, "recent=/1;"},
      {"vorlin.os.clearRecentDocuments", "null", kTrue, "recent=/2;"},
      {"vorlin.os.clearRecentDocuments", "null", kUnsupported, "", noServices},

      // Other names, matched whole, read no payload either.
      {"vorlin.os.openURL", "{", err("unknown_command", "Unknown OS command")},
      {"vorlin.os.openUrl2", "{", err("unknown_command", "Unknown OS command")},
      {"vorlin.os.", "{", err("unknown_command", "Unknown OS command")},
  };
  // Starts from a new runtime, on which "note=1" and the first clear count rely. Sharing a Table
  // between tests would make the expected counts depend on test order.
  Table t;
  t.play(rows);
}

// ---------------------------------------------------------------------------
// vorlin.credentials.

TEST(BridgeBuiltinCredentials, CommandsAnswerTheirTable) {
  // The longest accepted secret, service and account. The three lengths differ, so a limit applied
  // to the wrong field shows: a 256-byte account passes, while a service fails at 129 bytes.
  const std::string secret4096(4096, 'x'), service128(128, 's'), account256(256, 'a');
  const std::string badCred = invalid("Credential options are invalid");
  const std::string bigCred = invalid("Credential field is too large");
  const Row rows[] = {
      // Nothing stored yet: get answers null, delete false.
      {"vorlin.credentials.get", R"({"service":"mail","account":"ann"})", ok("null")},
      {"vorlin.credentials.delete", R"({"service":"mail","account":"ann"})", ok("false")},
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","value":"s3cret"})", kTrue,
       "cred=mail/ann/s3cret;"},
      {"vorlin.credentials.get", R"({"account":"ann","service":"mail"})", ok(R"("s3cret")")},
      {"vorlin.credentials.get", R"({"service":"mail","account":"bob"})", ok("null")},
      // The secret is opaque bytes: escapes decoded on the way in, written
      // back escaped.
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","secret":"\u00e9","value":"v"})", kTrue,
       "cred=mail/ann/v;"},
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","secret":"a\"b\\c\td\u0001é","value":"v"})",
       kTrue, "cred=mail/ann/a\"b\\c\td\x01\xC3\xA9;"},
      {"vorlin.credentials.get", R"({"service":"mail","account":"ann"})", ok(R"("a\"b\\c\td\u0001é")")},
      {"vorlin.credentials.set", R"({"service":"m\/x","account":"ann","secret":7,"value":"v2"})", kTrue,
       "cred=m/x/ann/v2;"},
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","secret":")" + secret4096 + "\"}", kTrue,
       "cred=mail/ann/" + secret4096 + ";"},
      {"vorlin.credentials.get", R"({"service":"mail","account":"ann"})", ok("\"" + secret4096 + "\"")},
      {"vorlin.credentials.delete", R"({"service":"mail","account":"ann"})", kTrue, "cred=mail/ann/;"},
      {"vorlin.credentials.get", R"({"service":"mail","account":"ann"})", ok("null")},
      {"vorlin.credentials.delete", R"({"service":"mail","account":"ann"})", ok("false")},

      // Service and account: present, then the service's limits, then the account's.
      {"vorlin.credentials.get", R"({"service":"m\u0000il","account":"ann"})", badCred},
      {"vorlin.credentials.delete", R"({"service":"mail","account":"a\u0000"})", badCred},
      {"vorlin.credentials.set", R"({"service":"\u0000","account":"ann","secret":"s"})", badCred},
      {"vorlin.credentials.get", R"({"service":"mail"})", badCred},
      {"vorlin.credentials.get", R"({"account":"ann"})", badCred},
      {"vorlin.credentials.get", R"({"service":"","account":"ann"})", badCred},
      {"vorlin.credentials.get", R"({"service":"mail","account":""})", badCred},
      {"vorlin.credentials.get", R"({"service":"mail","account":7})", badCred},
      {"vorlin.credentials.get", R"({"service":")" + service128 + R"(","account":")" + account256 + "\"}", ok("null")},
      {"vorlin.credentials.get", R"({"service":")" + service128 + R"(s","account":"ann"})", bigCred},
      {"vorlin.credentials.delete", R"({"service":"mail","account":")" + account256 + "a\"}", bigCred},
      {"vorlin.credentials.get", R"({"service":"","account":")" + account256 + "a\"}", badCred},
      {"vorlin.credentials.get", R"({"service":")" + service128 + R"(s","account":""})", bigCred},
      // The secret: present with the others, then its own limits.
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann"})", badCred},
      {"vorlin.credentials.set", R"({"service":")" + service128 + R"(s","account":"ann"})", badCred},
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","secret":")" + secret4096 + "x\"}", bigCred},
      {"vorlin.credentials.set", R"({"service":")" + service128 + R"(s","account":"ann","secret":""})", bigCred},
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","secret":""})", badCred},
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","value":"a\u0000"})", badCred},

      // Other stores: a failure is the page's error, an empty secret is none.
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","secret":"s"})", kFailed, "", lockedStore},
      {"vorlin.credentials.get", R"({"service":"mail","account":"ann"})", kFailed, "", lockedStore},
      {"vorlin.credentials.delete", R"({"service":"mail","account":"ann"})", kFailed, "", lockedStore},
      {"vorlin.credentials.get", R"({"service":"mail","account":"ann"})", ok("null"), "", emptySecretStore},
      {"vorlin.credentials.set", R"({"service":"mail","account":"ann","secret":"s"})", kUnsupported, "", noServices},
      {"vorlin.credentials.get", R"({"service":"mail","account":"ann"})", kUnsupported, "", noServices},
      {"vorlin.credentials.delete", R"({"service":"mail","account":"ann"})", kUnsupported, "", noServices},
      {"vorlin.credentials.get", R"({"service":"","account":"ann"})", badCred, "", noServices},

      {"vorlin.credentials.list", "{", err("unknown_command", "Unknown credentials command")},
  };
  Table t;
  t.play(rows);
}

// A set leaves no decoded copy of the secret in the result area, which only
// a get's caller clears.
TEST(BridgeBuiltinCredentials, SetWipesTheDecodedSecret) {
  Table t;
  // The \/ is essential. Text without escapes is read in place from the payload and would never be
  // copied into the result area, so the search below would find nothing whether or not the area is
  // wiped.
  EXPECT_EQ(t.call("vorlin.credentials.set", R"({"service":"mail","account":"ann","secret":"top\/secret"})"), kTrue);
  // Shows that the secret really was decoded and reached the store, so its absence from the area
  // means it was removed and not that it never arrived.
  EXPECT_EQ(t.h.np->credentialSecret.view(), "top/secret");
  // Built with an explicit length so that the search covers the whole array. A view made from the
  // pointer alone would stop at the first zero byte.
  const std::string_view area(t.area->result, sizeof t.area->result);
  EXPECT_EQ(area.find("top/secret"), std::string_view::npos);
}

// ---------------------------------------------------------------------------
// vorlin.clipboard.

TEST(BridgeBuiltinClipboard, CommandsAnswerTheirTable) {
  // Exactly the largest text the clipboard commands accept; the rows that append one more "d"
  // expect the size error.
  const std::string data65536(65'536, 'd');
  const std::string badClip = invalid("Clipboard options are invalid");
  const std::string bigClip = invalid("Clipboard field is too large");
  // Each read answers what the last successful write left, so rows cannot be moved freely. The
  // first read is unsupported only because nothing has been written yet. A type of 129 spaces
  // reports its size, not its characters, so length is checked first. In the octet-stream row the
  // length 33 keeps the embedded NUL, and "b;" is added separately because \x1Fb would be parsed
  // as one longer hex escape.
  const Row rows[] = {
      // The headless clipboard answers only the type it holds.
      {"vorlin.clipboard.readText", "null", kUnsupported},
      {"vorlin.clipboard.writeText", R"({"text":"h\u00e9llo"})", badClip},
      {"vorlin.clipboard.writeText", R"({"text":"héllo\n"})", kTrue, "clip=text/plain:héllo\n;"},
      {"vorlin.clipboard.readText", "{", ok(R"("héllo\n")")},
      {"vorlin.clipboard.read", "{}", ok(R"({"mimeType":"text/plain","data":"héllo\n"})")},
      {"vorlin.clipboard.read", R"({"mimeType":"text"})", ok(R"({"mimeType":"text","data":"héllo\n"})"), "",
       noTypedClipboardRead},
      {"vorlin.clipboard.readText", "null", ok(R"("héllo\n")"), "", noTypedClipboardRead},
      // "text", else "data", else "value"; a member that is no string is absent.
      {"vorlin.clipboard.writeText", R"({"data":"d","value":"v"})", kTrue, "clip=text/plain:d;"},
      {"vorlin.clipboard.writeText", R"({"value":"v"})", kTrue, "clip=text/plain:v;"},
      {"vorlin.clipboard.writeText", R"({"text":7,"data":"d2"})", kTrue, "clip=text/plain:d2;"},
      {"vorlin.clipboard.writeText", R"({"text":"t","data":"d","mimeType":"text/html"})", kTrue, "clip=text/plain:t;"},
      {"vorlin.clipboard.writeText", member("text", data65536), kTrue, "clip=text/plain:65536 bytes;"},
      {"vorlin.clipboard.writeText", member("text", data65536 + "d"), bigClip},
      {"vorlin.clipboard.writeText", "{}", badClip},
      // Typed data: "data", else "text", else "value", under "mimeType",
      // else "type", else plain text. The decoded type is still whole when
      // the answer is written.
      {"vorlin.clipboard.write", R"({"mimeType":"text\/html","data":"<b>x</b>","text":"t"})", kTrue,
       "clip=text/html:<b>x</b>;"},
      {"vorlin.clipboard.read", R"({"mimeType":"text\/html"})", ok(R"({"mimeType":"text/html","data":"<b>x</b>"})")},
      {"vorlin.clipboard.read", R"({"mimeType":7,"type":"text/html"})",
       ok(R"({"mimeType":"text/html","data":"<b>x</b>"})")},
      {"vorlin.clipboard.read", R"({"mimeType":"image/png"})", kUnsupported},
      {"vorlin.clipboard.read", R"({"mimeType":"image/png"})", kUnsupported, "", noTypedClipboardRead},
      {"vorlin.clipboard.read", R"({"mimeType":"text/plain"})", kUnsupported, "", noTypedClipboardRead},
      {"vorlin.clipboard.write", R"({"type":"application/x-a","text":"t"})", kTrue, "clip=application/x-a:t;"},
      {"vorlin.clipboard.write", R"({"mimeType":"application/octet-stream","value":"a\u0000\u001fb"})", kTrue,
       std::string("clip=application/octet-stream:a\0\x1F", 33) + "b;"},
      {"vorlin.clipboard.read", R"({"type":"application/octet-stream"})",
       ok(R"({"mimeType":"application/octet-stream","data":"a\u0000\u001fb"})")},
      {"vorlin.clipboard.write", R"({"data":"plain"})", kTrue, "clip=text/plain:plain;"},
      {"vorlin.clipboard.write", member("data", data65536 + "d"), bigClip},
      // The type's rules, on reads and through the clipboard service on writes.
      {"vorlin.clipboard.read", R"({"mimeType":"text /plain"})", badClip},
      {"vorlin.clipboard.read", R"({"mimeType":""})", badClip},
      {"vorlin.clipboard.read", R"({"mimeType":"a\\b"})", badClip},
      {"vorlin.clipboard.read", R"({"mimeType":"a\u007f"})", badClip},
      {"vorlin.clipboard.read", member("mimeType", std::string(129, 'm')), bigClip},
      {"vorlin.clipboard.read", member("mimeType", std::string(129, ' ')), bigClip},
      {"vorlin.clipboard.write", R"({"mimeType":"text /plain"})", badClip},
      {"vorlin.clipboard.write", R"({"mimeType":"text /plain","data":"x"})", badClip},
      {"vorlin.clipboard.write", R"({"mimeType":"","data":"x"})", badClip},
      {"vorlin.clipboard.write", R"({"data":"x","mimeType":")" + std::string(129, 'm') + "\"}", bigClip},
      // Other platforms.
      {"vorlin.clipboard.readText", "null", kUnsupported, "", noServices},
      {"vorlin.clipboard.read", "null", kUnsupported, "", noServices},
      {"vorlin.clipboard.writeText", R"({"text":"t"})", kUnsupported, "", noServices},
      {"vorlin.clipboard.write", R"({"data":"t"})", kUnsupported, "", noServices},
      // A result that fits its area but whose response does not is the
      // response writer's error; one that does not fit the result area is
      // the result writer's.
      {"vorlin.clipboard.readText", "null", kTooSmall, "", nearlyMiBClipboard},
      {"vorlin.clipboard.read", "null", err("internal_error", "Native command failed"), "", nearlyMiBClipboard},
      {"vorlin.clipboard.read", "null", err("internal_error", "Native command failed"), "", controlBytesClipboard},

      {"vorlin.clipboard.clear", "{", err("unknown_command", "Unknown clipboard command")},
  };
  Table t;
  t.play(rows);
}

// ---------------------------------------------------------------------------
// Payload readers

TEST(BridgePayload, StringMembers) {
  struct Case {
    std::string payload, name;
    std::optional<std::string> value;
    // Zero has two meanings: the text was used where it stands in the payload, or the read failed.
    // A failed read keeps nothing, so the seventeen newlines fill all sixteen bytes and still
    // leave the fill at 0, ready for the next string.
    size_t fill;  // of a 16-byte scratch after the read
  } cases[] = {
      {R"({"a":"x y"})", "a", "x y", 0},
      {R"({"a":""})", "a", "", 0},
      {R"({"a":"é"})", "a", "\xC3\xA9", 0},
      {R"({"a":"\u00e9"})", "a", std::nullopt, 0},
      {R"({"a":"\u0000"})", "a", std::string(1, '\0'), 1},
      {R"({"a":"\"\\\/\b\f\n\r\t"})", "a", "\"\\/\b\f\n\r\t", 8},
      {R"({"a":"\u004A\u004b\u007F"})", "a", "JK\x7F", 3},
      {R"({"a":"\x"})", "a", std::nullopt, 0},
      {R"({"a":"\u12"})", "a", std::nullopt, 0},
      {R"({"a":"\u12G4"})", "a", std::nullopt, 0},
      {R"({"a":"\ud83d\ude00"})", "a", std::nullopt, 0},
      // Sixteen decoded bytes fit the scratch, seventeen do not.
      {R"({"a":"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"})", "a", std::string(16, '\n'), 16},
      {R"({"a":"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"})", "a", std::nullopt, 0},
      {R"({"a":7})", "a", std::nullopt, 0},
      {R"({"a":null})", "a", std::nullopt, 0},
      {R"({"a":["x"]})", "a", std::nullopt, 0},
      {R"({"b":"x"})", "a", std::nullopt, 0},
      {"[\"a\",\"x\"]", "a", std::nullopt, 0},
      {"null", "a", std::nullopt, 0},
      {"", "a", std::nullopt, 0},
      // Top-level members only, the first of two, keys compared undecoded.
      {R"({"b":{"a":"in"},"a":"out"})", "a", "out", 0},
      {R"({"a":"first","a":"second"})", "a", "first", 0},
      {R"({"\u0061":"x","a":"y"})", "a", "y", 0},
      {R"({"a":1,})", "b", std::nullopt, 0},
      {R"({"a":"x",)", "a", "x", 0},
      {"{\"a\":\"x\ty\"}", "a", std::nullopt, 0},
      {R"({"a":"unterminated)", "a", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // A new area and scratch for each case, so the fill measures a single read and the limit of
    // sixteen bytes applies to that read alone.
    char area[16];
    payload::StringScratch scratch{area};
    const auto v = payload::jsonStringField(c.payload, c.name, scratch);
    // Copied into an optional string so that contents are compared and printed. An absent member
    // and an empty string remain different results, which matters to commands that try one name
    // after another.
    EXPECT_EQ(v ? std::optional<std::string>(*v) : std::nullopt, c.value) << c.payload;
    EXPECT_EQ(scratch.fill, c.fill) << c.payload;
    // Unescaped text is read in place.
    if (v && c.fill == 0 && !v->empty()) {
      // Empty values are left out, as nothing is required of where their view points. The check
      // also tells callers that such a view lives only as long as the payload does.
      EXPECT_TRUE(v->data() >= c.payload.data() && v->data() < c.payload.data() + c.payload.size()) << c.payload;
    }
  }
}

// Decoded strings follow each other in the scratch and stay valid.
TEST(BridgePayload, DecodedStringsShareTheScratch) {
  // Two members need decoding and the one between them does not. "1\/2" takes bytes 0 to 2,
  // "plain" takes none, and the tab goes to byte 3, which leaves the fill at 4 of 8.
  const std::string p = R"({"a":"1\/2","b":"plain","c":"\t"})";
  char area[8];
  payload::StringScratch scratch{area};
  const auto a = payload::jsonStringField(p, "a", scratch);
  const auto b = payload::jsonStringField(p, "b", scratch);
  const auto c = payload::jsonStringField(p, "c", scratch);
  // Fatal, since the lines below dereference all three.
  ASSERT_TRUE(a && b && c);
  // Compared only after the last read. A reader that started again at the beginning of the scratch
  // would have overwritten the "1" with the tab by now.
  EXPECT_EQ(*a, "1/2");
  EXPECT_EQ(*b, "plain");
  EXPECT_EQ(*c, "\t");
  EXPECT_EQ(a->data(), area);
  EXPECT_EQ(c->data(), area + 3);
  EXPECT_EQ(scratch.fill, 4u);
}

TEST(BridgePayload, IntegerAndBoolMembers) {
  // Only bare digits count. Leading zeros are accepted although JSON forbids them, so 007 is 7,
  // while a sign, a fraction or an exponent is refused even when the value would be whole, as in
  // 1.0 or -0. The largest 64-bit value is read exactly; one more is 2^64, which would wrap to 0
  // and must come back as no value.
  struct IntCase {
    std::string raw;
    std::optional<uint64_t> value;
  } ints[] = {
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"7\"", std::nullopt},
      {"true", std::nullopt},
      {"[7]", std::nullopt},
  };
  for (const auto& c : ints) {
    // The raw text is spliced in unquoted, so a case can hold any token, including ones that are
    // not valid JSON.
    EXPECT_EQ(payload::jsonIntegerField("{\"n\":" + c.raw + "}", "n"), c.value) << c.raw;
  }
  // An absent member and one of the wrong kind give the same answer, so a caller cannot tell them
  // apart from the result alone.
  EXPECT_EQ(payload::jsonIntegerField(R"({"m":7})", "n"), std::nullopt);

  // The whole token has to match: "tru" is too short and "truex" too long. There is no truthiness
  // either, so 1 and the string "true" are no booleans. A false value stays distinct from no
  // value, which a plain bool could not express.
  struct BoolCase {
    std::string raw;
    std::optional<bool> value;
  } bools[] = {
      {"true", true},         {"false", false},      {"\"true\"", std::nullopt}, {"1", std::nullopt},
      {"null", std::nullopt}, {"tru", std::nullopt}, {"truex", std::nullopt},
  };
  for (const auto& c : bools) EXPECT_EQ(payload::jsonBoolField("{\"f\":" + c.raw + "}", "f"), c.value) << c.raw;
  EXPECT_EQ(payload::jsonBoolField(R"({"g":true})", "f"), std::nullopt);
}

// ---------------------------------------------------------------------------
// Error mapping

TEST(BridgeResponses, EveryMappedErrorHasItsCodeAndMessage) {
  constexpr std::string_view kInvalid = "invalid_request", kInternal = "internal_error";
  // Errors are listed by their text and looked up at run time, which also checks that each name is
  // known to `errorNameFromText`. A new mapped error needs a row here with its code and exact
  // wording.
  struct Case {
    std::string_view name, code, message;
  } cases[] = {
      {"NoSpaceLeft", kInternal, "Native response buffer is too small"},
      {"CreateFailed", kInternal, "Native view creation failed"},
      {"UnsupportedWindowTransparency", kInvalid, "This backend cannot make window content transparent"},
      {"UnsupportedService", kInvalid, "Native service is not available on this platform"},
      {"ViewNotFound", kInvalid, "View was not found"},
      {"WindowNotFound", kInvalid, "Window was not found"},
      {"InvalidViewOptions", kInvalid, "View options are invalid"},
      {"ViewLabelTooLarge", kInvalid, "View label is too large"},
      {"DuplicateWidgetId", kInternal, "Canvas widget id already exists"},
      {"WidgetSemanticsListFull", kInternal, "Canvas widget semantics limit reached"},
      {"WindowLimitReached", kInvalid, "Window limit reached"},
      {"InvalidWindowOptions", kInvalid, "Window options are invalid"},
      {"WindowSourceTooLarge", kInvalid, "Window source is too large"},
      {"InvalidCommand", kInvalid, "Command name is invalid"},
      {"WidgetTextTooLarge", kInternal, "Canvas widget text is too large"},
      {"UnsupportedViewFocus", kInvalid, "This backend does not support focusing this native view yet"},
      {"InvalidClipboardOptions", kInvalid, "Clipboard options are invalid"},
      {"ClipboardFieldTooLarge", kInvalid, "Clipboard field is too large"},
      {"WebViewLayerNotBuilt", kInvalid,
       "this app was built without the web layer because nothing in app.zon declared web use; add \"webview\" to "
       ".capabilities (or a .frontend block / a .shell webview view) and rebuild"},
      {"WebViewLabelTooLarge", kInvalid, "WebView label is too large"},
      {"InvalidExternalUrl", kInvalid, "External URL is invalid"},
      {"InvalidNotificationOptions", kInvalid, "Notification options are invalid"},
      {"InvalidRevealPath", kInvalid, "Reveal path is invalid"},
      {"InvalidRecentDocumentPath", kInvalid, "Recent document path is invalid"},
      {"InvalidCredentialOptions", kInvalid, "Credential options are invalid"},
      {"CredentialFieldTooLarge", kInvalid, "Credential field is too large"},
      {"CredentialNotFound", kInternal, "Credential was not found"},
      {"RecentDocumentPathTooLarge", kInvalid, "Recent document path is too large"},
      {"RevealPathTooLarge", kInvalid, "Reveal path is too large"},
      {"NotificationFieldTooLarge", kInvalid, "Notification field is too large"},
      {"DuplicateWindowLabel", kInvalid, "Window id or label already exists"},
      {"MissingWindowSource", kInvalid, "Window source is missing"},
      {"MissingWebViewUrl", kInvalid, "WebView URL is missing"},
      {"InvalidWebViewWindowId", kInvalid, "windowId must be a non-negative integer"},
      {"CrossWindowWebViewDenied", kInvalid, "WebView windowId must match the calling window"},
      {"InvalidWebViewOptions", kInvalid, "WebView options are invalid"},
      {"WebViewNotFound", kInvalid, "WebView was not found"},
      {"WebViewLimitReached", kInvalid, "WebView limit reached"},
      {"DuplicateWebViewLabel", kInvalid, "WebView label already exists"},
      {"ReservedWebViewLabel", kInvalid, "WebView label \"main\" is reserved for the startup WebView"},
      {"WebViewUrlTooLarge", kInvalid, "WebView URL is too large"},
      {"UnsupportedChildWebViews", kInvalid, "This backend does not support child WebViews yet"},
      {"UnsupportedWebViewBridge", kInvalid, "This backend does not support bridge-enabled child WebViews yet"},
      {"UnsupportedMainWebViewFrame", kInvalid, "This backend does not support resizing the main WebView yet"},
      {"UnsupportedMainWebViewZoom", kInvalid, "This backend does not support zooming the main WebView yet"},
      {"UnsupportedMainWebViewLayer", kInvalid, "This backend does not support changing the main WebView layer"},
      {"NavigationDenied", kInvalid, "URL is not allowed by navigation policy"},
      {"ExternalUrlTooLarge", kInvalid, "External URL is too large"},
      {"InvalidDialogOptions", kInvalid, "Dialog options are invalid"},
      {"DialogFieldTooLarge", kInvalid, "Dialog field is too large"},
      {"InvalidTrayOptions", kInvalid, "Tray options are invalid"},
      {"TrayFieldTooLarge", kInvalid, "Tray field is too large"},
      {"InvalidPlatformFeature", kInvalid, "Platform feature is invalid"},
      {"DuplicateWindowId", kInvalid, "Window id already exists"},
      {"InvalidViewWindowId", kInvalid, "view windowId must be a non-negative integer"},
      {"CrossWindowViewDenied", kInvalid, "view windowId must match the calling window"},
      {"ViewLimitReached", kInvalid, "View limit reached"},
      {"DuplicateViewLabel", kInvalid, "View label already exists"},
      {"ViewRoleTooLarge", kInvalid, "View role is too large"},
      {"ViewAccessibilityLabelTooLarge", kInvalid, "View accessibility label is too large"},
      {"ViewTextTooLarge", kInvalid, "View text is too large"},
      {"WidgetNodeLimitReached", kInternal, "Canvas widget node limit reached"},
      {"UnsupportedViewKind", kInvalid, "This backend does not support this native view kind yet"},
      // Errors without words of their own.
      {"Unexpected", kInternal, "Native command failed"},
      {"WriteFailed", kInternal, "Native command failed"},
      {"PayloadTooLarge", kInternal, "Native command failed"},
      {"AccessDenied", kInternal, "Native command failed"},
  };
  std::vector<std::string> got;
  // Reused for each case. The response is a view into it, so `got` has to take a copy before the
  // next case overwrites the area.
  char area[1024];
  for (const auto& c : cases) {
    // Tested fatally because an unknown name yields nothing to dereference below.
    const auto e = errorNameFromText(c.name);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(bridge::root::bridgeErrorCodeText(responses::builtinBridgeErrorCode(*e)), c.code) << c.name;
    EXPECT_EQ(responses::builtinBridgeErrorMessage(*e), c.message) << c.name;
    got.emplace_back(responses::writeBuiltinError(area, "7", *e));
    std::string message;
    // The response escapes quotes, while the table holds the plain message. Two rows need this,
    // the ones that mention "webview" and "main". Only quotes are handled, so a message with a
    // backslash or a control character would need more here.
    for (const char ch : c.message) message += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    EXPECT_EQ(got.back(), err(c.code, message)) << c.name;
  }
  // Values without a row above, even one that is no failure, get the general wording and code, so
  // the mapping has an answer for whatever it is given.
  EXPECT_EQ(responses::builtinBridgeErrorMessage(ErrorName::Success), "Native command failed");
  EXPECT_EQ(responses::builtinBridgeErrorCode(static_cast<ErrorName>(60000)),
            bridge::root::BridgeErrorCode::internal_error);
  expectJsonRoundTrip(got);
}

// ---------------------------------------------------------------------------
// Window JSON

TEST(BridgeResponses, WindowJson) {
  using platform::types::WindowInfo;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  // The second window holds the hard numbers. 16777217 is 2^24 + 1, which a float cannot hold, so
  // it is stored and written as 16777216. 0.1f is written with the fewest digits that read back to
  // the same float, and 1e-45f is written out without an exponent. In the third, NaN and the
  // infinities become 0 because JSON has no spelling for them, and negative zero keeps its sign as
  // -0.
  struct Case {
    WindowInfo window;
    std::string json;
  } cases[] = {
      {{.windowId = 1, .label = "main", .title = "Main", .frame = {0, 0, 720, 480}, .scale = 2, .focused = true},
       R"({"id":1,"label":"main","title":"Main","open":true,"focused":true,"hidden":false,)"
       R"("x":0,"y":0,"width":720,"height":480,"scale":2})"},
      {{.windowId = 18446744073709551615u,
        .label = "a\"b",
        .title = "T\xC3\xA9\n\x01",
        .frame = {-0.5f, 0.1f, 16777217.0f, 1e-45f},
        .scale = 0.5f,
        .open = false,
        .hidden = true},
       R"({"id":18446744073709551615,"label":"a\"b","title":"Té\n\u0001","open":false,"focused":false,)"
       R"("hidden":true,"x":-0.5,"y":0.1,"width":16777216,"height":0.000000000000000000000000000000000000000000001,)"
       R"("scale":0.5})"},
      // Never in the registry; still valid JSON.
      {{.windowId = 2, .frame = {kNaN, -kInf, kInf, -0.0f}, .scale = kNaN},
       R"({"id":2,"label":"","title":"","open":true,"focused":false,"hidden":false,)"
       R"("x":0,"y":0,"width":0,"height":-0,"scale":0})"},
  };
  std::vector<std::string> got;
  for (const auto& c : cases) {
    char area[512];
    ByteWriter w(std::span<char>{area});
    ASSERT_TRUE(responses::writeWindowJsonToWriter(w, c.window));
    // Copied before the loop below, whose smaller writers write over the same array.
    got.emplace_back(w.view());
    EXPECT_EQ(got.back(), c.json);
    // A writer too small for it fails at every size and stays in bounds.
    for (size_t n = 0; n < got.back().size(); n += 7) {
      // Steps through sizes 0, 7, 14 and so on below the full length, so the space runs out at
      // varied places: inside keys, strings and numbers. Each attempt must report failure rather
      // than return success with cut JSON.
      ByteWriter small(area, n);
      EXPECT_FALSE(responses::writeWindowJsonToWriter(small, c.window));
    }
  }
  // Every number reads back as the float that was written (a JSON reader
  // takes -0 for 0).
  const auto back = readBack(got);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The bit patterns are compared instead of the dumped text, because Python would print the
    // tiny height as 1e-45 and the bytes would differ although the value is the same.
    const auto& f = cases[i].window.frame;
    std::string bits;
    for (const float v : {f.x, f.y, f.width, f.height, cases[i].window.scale}) {
      // Mirrors what the reader can get back: non-finite values were written as 0, and Python
      // reads -0 as the integer 0, whose pattern has no sign bit. Without this the third window
      // would expect patterns that cannot return.
      const float written = std::isfinite(v) && v != 0 ? v : 0.0f;
      // The values follow the order of the JSON members, with the scale last; a scale of 2 adds "
      // 1073741824". Reordering either side breaks the match.
      bits += " " + std::to_string(std::bit_cast<uint32_t>(written));
    }
    // One is subtracted for the leading space in the expected text. A dump that is missing or
    // reads "ERROR" has no bits and stops here with its index.
    ASSERT_GE(back[i].bits.size(), bits.size() - 1) << i;
    // The id is the first number in the document and is not among the expected ones, so only the
    // end is compared. The leading space then falls on the gap after the id's pattern, which
    // ensures that x is matched as a whole number and not as the last digits of a longer one.
    EXPECT_TRUE(back[i].bits.ends_with(bits)) << i << ": " << back[i].bits << " vs" << bits;
  }
}

}  // namespace vorlin::test::bridge_builtin_test
