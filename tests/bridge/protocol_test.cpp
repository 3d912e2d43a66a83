/*
 * Tests the JSON bridge at both ends, then the permission, origin and URL checks beside it. A
 * request goes through parseRequest in respond(), and its outcome through success() or failure(),
 * which write a response, record it and return a copy for comparison. Those responses share one
 * static buffer, so the copy must be taken before the next write. The recorded bytes gather in one
 * ResponseReader, which must be registered before the run and checks them in a single Python
 * process afterwards. The remaining tests run tables straight through the scanners, the field
 * lookup, the policy and the security functions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/bridge/root.hpp"
#include "vorlin/root/json.hpp"
#include "vorlin/security/root.hpp"

namespace protocol_test {

using namespace vorlin;
using namespace vorlin::bridge::root;
using Strings = std::vector<std::string_view>;

// Every response the tests write, read again at the end of the run by one
// python3 process (it starts slowly): each must be JSON that a strict
// reader takes, with its members in the wire order ("id", "ok", then
// "result" or "error" of "code" and "message"), and must carry the id and
// message it was written with.
constexpr const char* kResponseReader = R"PY(
import json, struct, sys
CODES = {'invalid_request', 'unknown_command', 'permission_denied', 'handler_failed',
         'payload_too_large', 'internal_error'}
data = open(sys.argv[1], 'rb').read()
at, n, faults = 0, 0, []
def field():
    global at
    size, = struct.unpack_from('<I', data, at)
    at += 4 + size
    return data[at - size:at].decode('utf-8', 'surrogateescape')
while at < len(data):
    response, want_id, want_message = field(), field(), field()
    n += 1
    try:
        doc = json.loads(response, object_pairs_hook=lambda pairs: ([k for k, _ in pairs], dict(pairs)))
    except ValueError as e:
        faults.append('%d: not JSON (%s): %r' % (n, e, response[:200]))
        continue
    keys, members = doc
    ok = members.get('ok')
    if ok is True:
        want_keys = ['id', 'ok', 'result']
    elif ok is False:
        want_keys = ['id', 'ok', 'error']
    else:
        want_keys = None
    if keys != want_keys or members['id'] != want_id:
        faults.append('%d: members %r id %r in %r' % (n, keys, members.get('id'), response[:200]))
        continue
    if ok is False:
        error_keys, error = members['error']
        if error_keys != ['code', 'message'] or error['code'] not in CODES or error['message'] != want_message:
            faults.append('%d: error %r in %r' % (n, error, response[:200]))
if faults:
    sys.exit('\n'.join(faults[:20]))
print('read')
)PY";

// Gathers responses while the tests run and checks them together at teardown. As a GoogleTest
// global environment its TearDown runs after the tests have finished, so a fault shows up as a
// failure of the run, not of the test that wrote the response.
class ResponseReader : public ::testing::Environment {
 public:
  // Appends three fields, each a four-byte little-endian length and then the bytes, in the order
  // in which the script's field() calls read them. The id "7" is stored as 01 00 00 00 37. Because
  // of the lengths a field may be empty or hold quotes and line breaks; changing the order or
  // width here means changing the script too.
  void add(std::string_view response, std::string_view id, std::string_view message) {
    for (const std::string_view part : {response, id, message}) {
      batch_ += test::littleEndian(static_cast<uint32_t>(part.size()), 4);
      batch_ += part;
    }
  }
  void TearDown() override {
    // With nothing recorded, as when a test filter picks only tests that write no response, Python
    // is not started at all.
    if (batch_.empty()) return;
    test::TempDir dir;
    test::writeFile(dir.file("responses"), batch_);
    const auto r = test::runPython(dir, kResponseReader, dir.file("responses"));
    // The script collects its faults and passes the first 20 to sys.exit, which ends Python with
    // status 1 when given a text.
    EXPECT_EQ(r.status, 0) << r.out;
    // The word is printed after the loop over the data, so it shows that the script came to its
    // end and did not merely exit with status 0.
    EXPECT_EQ(r.out, "read\n");
  }

 private:
  std::string batch_;
};

// Returns the one reader of the process. The static local runs its initializer once, so later
// calls from success() and failure() append to the environment registered by the first call and
// never register a second.
ResponseReader& reader() {
  static ResponseReader* const r = [] {
    // GoogleTest takes ownership of a registered environment and deletes it itself, so it must
    // come from new and must not be deleted or made a static object here.
    auto* env = new ResponseReader;
    ::testing::AddGlobalTestEnvironment(env);
    return env;
  }();
  return *r;
}
// Registered before the tests run, so that its TearDown sees every response.
[[maybe_unused]] const ResponseReader& kReaderRegistered = reader();

// Default output buffer for the response writers, allocated once and reused. A view into it holds
// good only until the next response is written there.
std::vector<char>& responseArea() {
  static std::vector<char> area(kResponseBytes);
  return area;
}

// The first two messages are passed in by respond() when it refuses a request. The last two are
// chosen by writeSuccessResponse itself, so they must match its wording byte for byte.
constexpr std::string_view kMalformed = "Bridge request is malformed";
constexpr std::string_view kTooLarge = "Bridge request is too large";
constexpr std::string_view kInvalidResult = "Bridge command returned invalid JSON";
constexpr std::string_view kResponseTooSmall = "Native response buffer is too small";

// Writes a success response, records it with the message the reader should expect, and returns a
// copy that outlives the shared buffer.
std::string success(std::string_view id, std::string_view result, std::span<char> out = responseArea()) {
  const std::string_view response = writeSuccessResponse(out, id, result);
  // A result that is not one value, or a response that does not fit, turns
  // into an error for the same id.
  std::string_view message;
  // The writer returns only text, so the quoted error code in it tells which message to expect. A
  // valid result that happened to contain such a code would do no harm, since the script compares
  // the message only when "ok" is false.
  if (response.find("\"handler_failed\"") != std::string_view::npos) message = kInvalidResult;
  if (response.find("\"internal_error\"") != std::string_view::npos) message = kResponseTooSmall;
  reader().add(response, id, message);
  return std::string(response);
}

// Writes and records an error response. The message is recorded unescaped, because the script
// compares it with the decoded JSON string: a tab is recorded as a tab although the response
// spells it \t.
std::string failure(std::string_view id, BridgeErrorCode code, std::string_view message,
                    std::span<char> out = responseArea()) {
  const std::string_view response = writeErrorResponse(out, id, code, message);
  reader().add(response, id, message);
  return std::string(response);
}

// What the dispatch answers a request with before any command runs: its
// payload echoed for a parsed request, the parser's refusal (for no id)
// otherwise. `command` receives the parsed command.
std::string respond(std::string_view request, std::string* command = nullptr) {
  // Three outcomes are told apart: a parsed request, one over the size limit, and any other
  // refusal, which has to be InvalidRequest.
  const auto parsed = parseRequest(request);
  if (parsed) {
    if (command != nullptr) *command = std::string(parsed->command);
    return success(parsed->id, parsed->payload);
  }
  if (parsed.error() == ErrorName::PayloadTooLarge) {
    return failure("", BridgeErrorCode::payload_too_large, kTooLarge);
  }
  // This check does not stop the test, so an unexpected error is reported here and the malformed
  // answer is still returned for the caller to compare.
  EXPECT_EQ(parsed.error(), ErrorName::InvalidRequest);
  return failure("", BridgeErrorCode::invalid_request, kMalformed);
}

// Refusals carry an empty id even when the request had a readable one, so a single expected text
// serves all the malformed cases.
const std::string kMalformedResponse =
    R"({"id":"","ok":false,"error":{"code":"invalid_request","message":"Bridge request is malformed"}})";
const std::string kTooLargeResponse =
    R"({"id":"","ok":false,"error":{"code":"payload_too_large","message":"Bridge request is too large"}})";

// Puts both values between quotes without escaping them. The tables depend on that: a backslash
// sequence, a raw tab or a control byte reaches the parser just as the case spells it.
std::string request(std::string_view id, std::string_view command) {
  return R"({"id":")" + std::string(id) + R"(","command":")" + std::string(command) + "\"}";
}

TEST(ParseRequest, RequestsAndTheirAnswers) {
  // These lengths are the longest accepted, 64 bytes for an id and 128 for a command. The table
  // also adds one byte to each, and 65 and 129 are refused.
  const std::string id64(64, 'i');
  const std::string command128(128, 'c');
  struct Case {
    std::string request;
    std::string command;   // the parsed command; unused when refused
    std::string response;  // the payload echoed, or the refusal
  } cases[] = {
      {R"({"id":"1","command":"vorlin.window.create"})", "vorlin.window.create",
       R"({"id":"1","ok":true,"result":null})"},
      // Any order; a nested payload carried with its inner text unchanged.
      {R"({"payload":{"a":[1,{"b":"x\"y"}], "c" : null},"command":"app.save","id":"42"})", "app.save",
       R"({"id":"42","ok":true,"result":{"a":[1,{"b":"x\"y"}], "c" : null}})"},
      {" \t\r\n{ \"id\" : \"7\" ,\n\"command\":\"c\" , \"payload\" : [ 1 , 2 ] } \r\n", "c",
       R"({"id":"7","ok":true,"result":[ 1 , 2 ]})"},
      // A member given again keeps its last value.
      {R"({"id":"1","command":"c","id":"2"})", "c", R"({"id":"2","ok":true,"result":null})"},
      {R"({"id":"1","command":"a","payload":1,"command":"b","payload":"two"})", "b",
       R"({"id":"1","ok":true,"result":"two"})"},
      // Other members are skipped whatever they hold, escapes unchecked.
      {R"({"x":{"y":[true,false,null,-1.5e3,1e999]},"id":"1","command":"c","z":"\q"})", "c",
       R"({"id":"1","ok":true,"result":null})"},
      {request(id64, command128), command128, R"({"id":")" + id64 + R"(","ok":true,"result":null})"},
      // Only the command refuses space and "/"; bytes from 0x7F up pass.
      {request("a b/\xc3\xa9\x7f", "app.\xc3\xa9~!"), "app.\xc3\xa9~!",
       "{\"id\":\"a b/\xc3\xa9\x7f\",\"ok\":true,\"result\":null}"},
      // The parser takes the payload's escapes as they stand; the result
      // check does not, so the echo turns into handler_failed.
      {R"({"id":"1","command":"c","payload":"\q"})", "c",
       R"({"id":"1","ok":false,"error":{"code":"handler_failed","message":"Bridge command returned invalid JSON"}})"},
      {"", "", kMalformedResponse},
      {" \n", "", kMalformedResponse},
      {"[]", "", kMalformedResponse},
      {"null", "", kMalformedResponse},
      {"{}", "", kMalformedResponse},
      {"{ }", "", kMalformedResponse},
      {R"({"id":"1"})", "", kMalformedResponse},
      {R"({"command":"c"})", "", kMalformedResponse},
      {request("", "c"), "", kMalformedResponse},
      {request("1", ""), "", kMalformedResponse},
      {request(id64 + "i", "c"), "", kMalformedResponse},
      {request("1", command128 + "c"), "", kMalformedResponse},
      {request(R"(\u0031)", "c"), "", kMalformedResponse},
      {request(R"(a\"b)", "c"), "", kMalformedResponse},
      {request("1", R"(a\/b)"), "", kMalformedResponse},
      {request("1", "vorlin window"), "", kMalformedResponse},
      {request("1", "vorlin/window"), "", kMalformedResponse},
      {request("1", "a\tb"), "", kMalformedResponse},
      {request("1\x1f", "c"), "", kMalformedResponse},
      {R"({"id":1,"command":"c"})", "", kMalformedResponse},
      {R"({"id":null,"command":"c"})", "", kMalformedResponse},
      {R"({"id":"1","command":["c"]})", "", kMalformedResponse},
      {R"({"id":"1","id":"","command":"c"})", "", kMalformedResponse},
      {R"({"id":"1","command":"c",})", "", kMalformedResponse},
      {R"({"id":"1","command":"c"} x)", "", kMalformedResponse},
      {R"({"id":"1","command":"c"}{})", "", kMalformedResponse},
      {R"({"id":"1" "command":"c"})", "", kMalformedResponse},
      {R"({"id":"1","command":"c")", "", kMalformedResponse},
      {R"({id:"1","command":"c"})", "", kMalformedResponse},
      {R"({"i\d":"1","id":"1","command":"c"})", "", kMalformedResponse},
      {"{\"a\x01\":1,\"id\":\"1\",\"command\":\"c\"}", "", kMalformedResponse},
      // Vertical tab and form feed are no white space of a request.
      {"{\x0b\"id\":\"1\",\"command\":\"c\"}", "", kMalformedResponse},
      {"{\"id\":\"1\",\"command\":\"c\"}\x0c", "", kMalformedResponse},
      {R"({"id":"1","command":"c","payload":})", "", kMalformedResponse},
      {R"({"id":"1","command":"c","payload"})", "", kMalformedResponse},
      {R"({"id":"1","command":"c","payload":[1,]})", "", kMalformedResponse},
      {R"({"id":"1","command":"c","payload":{"a":1,}})", "", kMalformedResponse},
      {R"({"id":"1","command":"c","payload":{1:2}})", "", kMalformedResponse},
      {R"({"id":"1","command":"c","payload":nan})", "", kMalformedResponse},
      {R"({"id":"1","command":"c","payload":1 2})", "", kMalformedResponse},
      {R"({"id":"1","command":"c","payload":"open})", "", kMalformedResponse},
      {"{\"id\":\"1\",\"command\":\"c\",\"payload\":\"a\x01\"}", "", kMalformedResponse},
  };
  for (const Case& c : cases) {
    std::string command;
    EXPECT_EQ(respond(c.request, &command), c.response) << c.request;
    // The parsed command is compared whenever the request was accepted. That includes the "\q"
    // payload, where the parser succeeds and only the echo becomes handler_failed.
    if (c.response != kMalformedResponse) {
      EXPECT_EQ(command, c.command) << c.request;
    }
  }
}

TEST(ParseRequest, TheSizeLimitComesFirst) {
  const std::string head = R"({"id":"1","command":"c","payload":")";
  // Fills the request to exactly kMaxRequestBytes: the 2 taken off leave room for the closing
  // quote and brace. The head is 35 bytes long, so the payload string holds kMaxRequestBytes - 37
  // letters.
  std::string exact = head + std::string(kMaxRequestBytes - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), kMaxRequestBytes);
  // The head ends with the payload's opening quote, so starting one byte before its end brings
  // that quote in. The length then stops just before the final brace, leaving the quoted string
  // alone.
  const std::string payload = exact.substr(head.size() - 1, exact.size() - head.size());
  EXPECT_EQ(respond(exact), R"({"id":"1","ok":true,"result":)" + payload + "}");
  // One byte more, even a blank the parser would accept, or any text.
  EXPECT_EQ(respond(exact + " "), kTooLargeResponse);
  // This text could not be parsed either, yet the answer is the size refusal, which shows that the
  // length is checked before the content.
  EXPECT_EQ(respond(std::string(kMaxRequestBytes + 1, '{')), kTooLargeResponse);
}

TEST(ParseRequest, NestingIsBoundedNotFollowedToTheEndOfTheStack) {
  // Builds balanced arrays, so depth 3 gives "[[[]]]". Only the depth can make such a text fail.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto withPayload = [](const std::string& p) { return R"({"id":"1","command":"c","payload":)" + p + "}"; };
  // The payload may nest kMaxRequestDepth levels, no more.
  EXPECT_TRUE(parseRequest(withPayload(nested(kMaxRequestDepth))));
  // One level past the limit is still well-formed JSON, and the refusal reads the same as for
  // broken syntax.
  const std::string tooDeep = nested(kMaxRequestDepth + 1);
  EXPECT_EQ(respond(withPayload(tooDeep)), kMalformedResponse);
  const std::string brackets(kMaxRequestBytes, '[');
  EXPECT_EQ(respond(brackets), kMalformedResponse);
  // The wrapper adds 35 bytes, so cutting 64 brackets leaves the request 29 bytes under the size
  // limit. The refusal must then come from the nesting and not from the length.
  EXPECT_EQ(respond(withPayload(brackets.substr(0, kMaxRequestBytes - 64))), kMalformedResponse);
  for (const std::string& text : {nested(kMaxRequestDepth), nested(kMaxRequestDepth + 1), brackets}) {
    // Only the first text has this size, two brackets for each allowed level. The three scanners
    // are held to the same bound, so changing the limit in one of them alone fails here.
    const bool within = text.size() == 2 * static_cast<size_t>(kMaxRequestDepth);
    size_t i = 0;
    EXPECT_EQ(static_cast<bool>(skipJsonValue(text, i)), within) << text.size();
    // The scanners move the index as they read, so it goes back to 0 before each call.
    i = 0;
    EXPECT_EQ(static_cast<bool>(skipJsonContainer(text, i, '[', ']')), within) << text.size();
    i = 0;
    EXPECT_EQ(vorlin::root::skipValueSpan(text, i), within) << text.size();
  }
}

// The parser's scanner beside the root scanner: the request's white space
// is JSON's four bytes, and it skips any escape where the root scanner
// takes only JSON's.
TEST(SkipJsonValue, AgainstTheRootScanner) {
  // No index into a text can reach this value, so it cannot be mistaken for a real end position.
  constexpr size_t kFails = SIZE_MAX;
  // The end counts leading blanks but not what follows the value. In the second case the closing
  // bracket is at index 20, so the scan stops at 21, before the blank and the "x".
  struct Case {
    std::string_view text;
    size_t end;  // index after the parser's scanner, kFails when it refuses
    bool rootOk;
  } cases[] = {
      {"null", 4, true},
      {" \t\n\r[1, {\"a\" : [ ]} ] x", 21, true},
      {"1.5e3,", 5, true},
      {"-0]", 2, true},
      {"01", 2, true},  // the float reader takes it
      {"1e999", 5, true},
      {"-1e-400}", 7, true},
      {R"("a\"b")", 6, true},
      {R"("\q")", 4, false},
      {"\"a\\\x01\"", 5, false},
      {"\x0b"
       "1",
       kFails, true},
      {"[1,\x0c"
       "2]",
       kFails, true},
      {"1\x0b", kFails, false},
      {"\"\x01\"", kFails, false},
      {"\"tail\\", kFails, false},
      {"\"open", kFails, false},
      {"", kFails, false},
      {"  ", kFails, false},
      {"nan", kFails, false},
      {"-inf", kFails, false},
      {"Infinity", kFails, false},
      {"+1", kFails, false},
      {"0x10", kFails, false},
      {"1_000", kFails, false},
      {"-", kFails, false},
      {"tru", kFails, false},
      {"true1", kFails, false},
      {"[1,]", kFails, false},
      {R"({"a":1,})", kFails, false},
      {"{a:1}", kFails, false},
      {R"({"a" 1})", kFails, false},
      {"[1 2]", kFails, false},
      {"[1}", kFails, false},
      {R"({"a":})", kFails, false},
  };
  for (const Case& c : cases) {
    size_t i = 0;
    const Status s = skipJsonValue(c.text, i);
    EXPECT_EQ(static_cast<bool>(s), c.end != kFails) << c.text;
    if (!s) {
      EXPECT_EQ(s.error(), ErrorName::InvalidRequest) << c.text;
    } else {
      EXPECT_EQ(i, c.end) << c.text;
    }
    // Checked after failures too: a refused text may leave the index part of the way, but never
    // past the end, so a caller can still use it as a position.
    EXPECT_LE(i, c.text.size()) << c.text;
    size_t j = 0;
    EXPECT_EQ(vorlin::root::skipValueSpan(c.text, j), c.rootOk) << c.text;
    // The two scanners may differ on whether a text is acceptable, but where both accept it they
    // must stop at the same byte.
    if (s && c.rootOk) {
      EXPECT_EQ(j, i) << c.text;
    }
  }
  size_t i = 0;
  EXPECT_TRUE(skipJsonContainer("{\"a\":[]}", i, '{', '}'));
  EXPECT_EQ(i, 8u);
  i = 0;
  // The opening bracket has to be the one asked for; a well-formed object is refused when an array
  // is wanted.
  EXPECT_FALSE(skipJsonContainer("{}", i, '[', ']'));
}

TEST(Responses, WrittenByteForByte) {
  // Sized to separate two outcomes. The big result needs 232 bytes and does not fit in 120, while
  // the internal_error response for id "7" takes 103 and does. In the 16-byte buffer neither fits.
  std::vector<char> small(120);
  std::vector<char> tiny(16);
  const std::string bigResult = "\"" + std::string(200, 'x') + "\"";
  const auto ok = [](std::string_view id, std::string_view result, std::span<char> out = responseArea()) {
    return success(id, result, out);
  };
  const auto error = [](std::string_view id, BridgeErrorCode code, std::string_view message) {
    return failure(id, code, message);
  };
  // The response is held as an owned string because the entries are built one after another over
  // the same buffer. Note the difference between an empty result, written as null, and one of
  // blanks only, which is handler_failed.
  struct Case {
    std::string got;
    std::string_view want;
  } cases[] = {
      {ok("7", "[1,2]"), R"({"id":"7","ok":true,"result":[1,2]})"},
      {ok("7", ""), R"({"id":"7","ok":true,"result":null})"},
      // Blanks around the one value are kept.
      {ok("7", " \n[1] \t"), "{\"id\":\"7\",\"ok\":true,\"result\": \n[1] \t}"},
      {ok("a\"\n", "{}"), R"({"id":"a\"\n","ok":true,"result":{}})"},
      {ok("7", "1 2"),
       R"({"id":"7","ok":false,"error":{"code":"handler_failed","message":"Bridge command returned invalid JSON"}})"},
      {ok("7", R"({"a"})"),
       R"({"id":"7","ok":false,"error":{"code":"handler_failed","message":"Bridge command returned invalid JSON"}})"},
      {ok("7", R"({"a":})"),
       R"({"id":"7","ok":false,"error":{"code":"handler_failed","message":"Bridge command returned invalid JSON"}})"},
      {ok("7", " \t"),
       R"({"id":"7","ok":false,"error":{"code":"handler_failed","message":"Bridge command returned invalid JSON"}})"},
      {error("7", BridgeErrorCode::unknown_command, "Unknown OS command"),
       R"({"id":"7","ok":false,"error":{"code":"unknown_command","message":"Unknown OS command"}})"},
      {error("7", BridgeErrorCode::permission_denied, "say \"hi\" \\ then\ttab\x01"),
       R"({"id":"7","ok":false,"error":{"code":"permission_denied","message":"say \"hi\" \\ then\ttab\u0001"}})"},
      {error("", static_cast<BridgeErrorCode>(9), ""),
       R"({"id":"","ok":false,"error":{"code":"invalid_request","message":""}})"},
      // What does not fit answers its id with an error that does.
      {ok("7", bigResult, small),
       R"({"id":"7","ok":false,"error":{"code":"internal_error","message":"Native response buffer is too small"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // When not even an error fits, the writers return an empty view. They are called directly here
  // because success() and failure() would record that empty text, which the Python reader would
  // report as not JSON.
  EXPECT_EQ(writeSuccessResponse(tiny, "7", "1"), "");
  EXPECT_EQ(writeErrorResponse(tiny, "7", BridgeErrorCode::internal_error, "x"), "");
}

// The payload readers' lookup over a parsed payload: top-level members
// only, the first match, blanks of the root scanner's kind between tokens.
TEST(FieldValue, OverAParsedPayload) {
  // The name "b" appears at three depths or positions that matter: inside "a", twice at the top
  // level, and inside the array. The lookup gives 2, the first top-level one, whereas parseRequest
  // keeps the last of its own repeated members.
  const auto parsed = parseRequest(R"({"id":"1","command":"c","payload":{"a":{"b":1},"b":2,"b":3,"c":[{"b":4}]}})");
  ASSERT_TRUE(parsed);
  // The lookup reads only as far as it must. In {"a":1,} it finds "a" before reaching the trailing
  // comma, but looking for "b" runs into it and gives no value; a bad value such as nan also hides
  // the members after it.
  struct Case {
    std::string_view text;
    std::string_view name;
    std::optional<std::string_view> value;
  } cases[] = {
      {parsed->payload, "b", "2"},
      {parsed->payload, "c", R"([{"b":4}])"},
      {parsed->payload, "d", std::nullopt},
      {R"({"a":1,})", "b", std::nullopt},
      {R"({"a":1,})", "a", "1"},
      {"\x0b{\x0c\"a\"\x0b:\x0c[1,\x0b"
       "2] }",
       "a",
       "[1,\x0b"
       "2]"},
      {R"({"a":1e999,"b":true})", "b", "true"},
      {R"({"a":nan,"b":true})", "b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vorlin::root::fieldValue(c.text, c.name), c.value) << c.text;
}

TEST(Policy, AllowsByExactNameOriginAndPermissions) {
  const Strings files = {"files"};
  const Strings star = {"*"};
  const Strings app = {"omber://app"};
  const Strings fakeStars = {"**", " *", "*x"};
  // Each entry is a name, the permissions it needs and the origins it accepts. An empty list sets
  // no condition, so the first entry is open to any origin, even an empty one, without a grant.
  const PolicyCommand commands[] = {
      {"vorlin.os.openUrl", {}, {}}, {"app.save", files, {}},     {"app.star", {}, star},
      {"app.exact", files, app},     {"app.fake", {}, fakeStars},
  };
  const Strings granted = {"command", "files"};
  const Strings grantedFew = {"command"};
  const Strings grantedCase = {"Files"};
  // The cases pick a policy by its index here, so a new one belongs at the end. Policy 5 grants
  // nothing and still allows "app.star", which needs no permission.
  const Policy policies[] = {
      {granted, commands, true},      // 0
      {granted, commands, false},     // 1: disabled
      {granted, {}, true},            // 2: no entries
      {grantedFew, commands, true},   // 3: "files" missing
      {grantedCase, commands, true},  // 4: permissions compared exactly
      {{}, commands, true},           // 5: nothing granted
  };
  // The enabled flag, a listed command, its permissions and its origin must all agree. "app.exact"
  // from the right origin is still refused under policy 3, where "files" is not granted.
  struct Case {
    int policy;
    std::string_view command;
    std::string_view origin;
    bool allowed;
  } cases[] = {
      {0, "vorlin.os.openUrl", "omber://inline", true},
      {0, "vorlin.os.openUrl", "", true},
      {1, "vorlin.os.openUrl", "omber://inline", false},
      {2, "vorlin.os.openUrl", "omber://inline", false},
      {0, "vorlin.os.openurl", "omber://inline", false},
      {0, "vorlin.os.", "omber://inline", false},
      {0, "vorlin.os.openUrl2", "omber://inline", false},
      {0, "app.save", "x", true},
      {3, "app.save", "x", false},
      {4, "app.save", "x", false},
      {5, "app.save", "x", false},
      {5, "app.star", "", true},
      {0, "app.star", "file://local", true},
      {0, "app.exact", "omber://app", true},
      {3, "app.exact", "omber://app", false},
      {0, "app.exact", "omber://App", false},
      {0, "app.exact", "omber://app:80", false},
      {0, "app.exact", "omber://ap", false},
      {0, "app.exact", "", false},
      {0, "app.fake", "omber://app", false},
      {0, "app.fake", "", false},
      {0, "app.fake", "**", true},  // an entry still equals itself
      {0, "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policies[c.policy].allows(c.command, c.origin), c.allowed)
        << c.policy << " " << c.command << " from \"" << c.origin << "\"";
  }
}

TEST(Security, PermissionsOriginsAndExternalUrls) {
  // One list is put to both functions, which part ways only over "*": it accepts any origin but is
  // no wildcard for permissions. An empty list allows no origin here, unlike a policy command's
  // empty origin list.
  struct ListCase {
    Strings list;
    std::string_view value;
    bool permission;  // hasPermission
    bool origin;      // allowsOrigin
  } lists[] = {
      {{"command", "view"}, "view", true, true},
      {{"command", "view"}, "vie", false, false},
      {{"command", "view"}, "views", false, false},
      {{"command", "view"}, "View", false, false},
      {{}, "", false, false},
      {{}, "omber://app", false, false},
      {{""}, "", true, true},
      {{"*"}, "", false, true},
      {{"*"}, "omber://inline", false, true},
      {{"**", " *", "* "}, "omber://app", false, false},
      {{"omber://app"}, "omber://app", true, true},
      {{"omber://app"}, "omber://app/", false, false},
      {{"omber://app"}, "OMBER://app", false, false},
  };
  for (const ListCase& c : lists) {
    EXPECT_EQ(security::root::hasPermission(c.list, c.value), c.permission) << c.value;
    EXPECT_EQ(security::root::allowsOrigin(c.list, c.value), c.origin) << c.value;
  }
  const Strings docs = {"https://example.com/docs/*"};
  const Strings hostStar = {"https://example.com*"};
  const Strings httpStar = {"http://*"};
  const Strings any = {"*"};
  const Strings shortPath = {"https://a/*"};
  const Strings emptyHost = {"https:///x*"};
  const Strings otherScheme = {"ftp://host/path/*"};
  const Strings several = {"https://a.com/x/*", "https://b.com/"};
  // Only action 1 can allow an address. With 0, 2 or -1 the answer is no even where the pattern
  // matches, including the lone "*", which under action 1 accepts any text and the empty one.
  struct UrlCase {
    Strings patterns;
    int32_t action;
    std::string_view url;
    bool allowed;
  } urls[] = {
      {docs, 1, "https://example.com/docs/a/b", true},
      {docs, 1, "https://example.com/docs/", true},
      {docs, 1, "https://example.com/docs/*", true},
      {docs, 1, "https://example.com/docs", false},
      {docs, 1, "https://example.com/doc", false},
      {docs, 1, "http://example.com/docs/x", false},
      {docs, 1, "https://example.com.evil/docs/x", false},
      {docs, 0, "https://example.com/docs/a", false},
      {docs, 2, "https://example.com/docs/a", false},
      {hostStar, 1, "https://example.com/x", false},
      {hostStar, 1, "https://example.com", false},
      {hostStar, 1, "https://example.comx", false},
      {hostStar, 1, "https://example.com*", true},
      {httpStar, 1, "http://x", false},
      {httpStar, 1, "http://", false},
      {httpStar, 1, "http://example.com/a", false},
      {any, 1, "anything:at all", true},
      {any, 1, "", true},
      {any, 0, "https://a/b", false},
      {any, -1, "https://a/b", false},
      {{}, 1, "https://a/b", false},
      {{}, 1, "", false},
      {shortPath, 1, "https://a/b", true},
      {shortPath, 1, "https://ab", false},
      {emptyHost, 1, "https:///xy", false},
      {otherScheme, 1, "ftp://host/path/x", false},
      {several, 1, "https://b.com/", true},
      {several, 1, "https://b.com/y", false},
      {several, 1, "https://a.com/x/y", true},
  };
  for (const UrlCase& c : urls) {
    EXPECT_EQ(security::root::allowsExternalUrl(c.patterns, c.action, c.url), c.allowed)
        << c.url << " action " << c.action;
  }
}

}  // namespace protocol_test
