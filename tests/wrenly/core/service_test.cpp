/*
 * Checks the writers that turn a dictation client's requests into JSON bodies and curl
 * configuration text, and the readers that take the service's answers apart. Text passes through
 * two escaping layers: the append functions write JSON into a fixed-size buffer, and the builders
 * quote that JSON again inside a configuration line. The append functions continue from what a
 * buffer holds, so these tests clear it first, while the builders start afresh on a reused one. A
 * false result means that something did not fit or was refused; the tests also pin down which
 * bytes remain then.
 */
#include "wrenly/core/service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenly::test::service_tests {

using namespace core::service;

// The second value is the time limit in seconds. Zero leaves a request its own limit, which the
// tests below show as 20 for registration and list uploads and 180 for a dictation.
const Endpoint kLocal{"https://127.0.0.1:8443", 0};

// Copies the written bytes out of a buffer of whatever capacity, so the expectations compare
// exactly the bytes written so far.
template <size_t N>
std::string str(const RequestBuffer<N>& b) {
  return std::string(b.view());
}

TEST(ServiceWriters, EscapingByBothRules) {
  // A quote, a backslash, a tab and byte 0x01 in a JSON value, then that
  // JSON quoted once more for the configuration's body line.
  RequestBuffer<1024> json;
  json.clear();
  // The last argument asks for a comma after the member; it is false here, and true in the loop
  // below, where each expected text ends in one.
  ASSERT_TRUE(appendJsonField(json, "v", "a\"b\\c\td\x01", false));
  EXPECT_EQ(str(json), R"("v":"a\"b\\c\td\u0001")");
  RequestBuffer<2048> config;
  config.clear();
  // The second pass escapes what the first one wrote: a quote in the value is \" in the JSON and
  // \\\" in the configuration. The buffer is twice the size of the JSON one because quoting can
  // double each byte.
  ASSERT_TRUE(appendCurlQuoted(config, json.view()));
  EXPECT_EQ(str(config), R"(\"v\":\"a\\\"b\\\\c\\td\\u0001\")");

  struct Case {
    std::string value, json;
  };
  for (const Case& c : {Case{"\b\f\n\r", R"(\u0008\u000c\n\r)"}, Case{"\x1f\x7f", "\\u001f\x7f"},
                        Case{"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, Case{"", ""}}) {
    json.clear();
    ASSERT_TRUE(appendJsonField(json, "k", c.value, true));
    EXPECT_EQ(str(json), "\"k\":\"" + c.json + "\",") << c.value;
  }
  // The configuration rule writes tab, LF and CR as escapes, so no value
  // ends its line, and refuses every other control byte.
  config.clear();
  ASSERT_TRUE(appendCurlQuoted(config, "/home/a\nb\r\tc"));
  EXPECT_EQ(str(config), R"(/home/a\nb\r\tc)");
  // The NUL case is built by count, since a string made from a plain "\0" literal would be empty
  // and test nothing.
  for (const std::string& bad : {std::string("a\x01"), std::string(1, '\0'), std::string("x\x1b[0m")}) {
    config.clear();
    EXPECT_FALSE(appendCurlQuoted(config, bad));
    // A refusal is all or nothing: the harmless characters before the bad byte, such as the "a" of
    // the first case, are not left behind either.
    EXPECT_EQ(config.length, 0u);
  }
}

TEST(ServiceWriters, FittingStopsAtCharacterBoundaries) {
  struct Case {
    std::string value;
    std::string kept;
  };
  // A buffer of 8 bytes after `"k":"` (5 bytes) has 3 bytes left.
  for (const Case& c : {Case{"ab\xc3\xa9", "ab"},  // the two-byte character would end past the buffer
                        Case{"abc", "abc"},        // the value fits, the closing quote does not
                        Case{"a\x01", "a\\u"},     // an escape is cut like any other piece
                        Case{"\xe2\x82\xac", "\xe2\x82\xac"}}) {
    RequestBuffer<8> b;
    b.clear();
    EXPECT_FALSE(appendJsonField(b, "k", c.value, false)) << c.value;
    EXPECT_EQ(str(b), "\"k\":\"" + c.kept) << c.value;
  }
  RequestBuffer<4> b;
  b.clear();
  // The four-byte character fills the buffer exactly, so only the "x" is lost; once full, a
  // further append returns false and leaves the length alone.
  EXPECT_FALSE(appendRaw(b, "\xf0\x9f\x98\x80x"));
  EXPECT_EQ(str(b), "\xf0\x9f\x98\x80");
  EXPECT_FALSE(appendRaw(b, "y"));
  EXPECT_EQ(b.length, 4u);
}

TEST(ServiceRequests, RegistrationAndAccountStatus) {
  RegistrationBody body;
  ShortConfig config;
  ASSERT_TRUE(buildRegistration(body, config, kLocal, "abc123", "macos"));
  EXPECT_EQ(str(body),
            R"({"install_id":"abc123","product":"voice","platform":"macos","app_version":"0.1.0","name":""})");
  EXPECT_EQ(str(config),
            "url = \"https://127.0.0.1:8443/v1/devices\"\n"
            "request = \"POST\"\n"
            "header = \"Content-Type: application/json\"\n"
            R"(data = "{\"install_id\":\"abc123\",\"product\":\"voice\",\"platform\":\"macos\",)"
            R"(\"app_version\":\"0.1.0\",\"name\":\"\"}")"
            "\n"
            "silent\nshow-error\nfail-with-body\n"
            "max-time = 20\n");
  // A body that would pass 1024 bytes is not built.
  const std::string longId(1024 - std::string_view(R"({"install_id":"","product":"voice","platform":"macos",)"
                                                   R"("app_version":"0.1.0","name":""})")
                                      .size(),
                           'i');
  // The body with an empty id is 86 bytes, so the id is 938 characters long and the body ends on
  // byte 1024 exactly. One more character must fail, which fixes the limit as inclusive.
  EXPECT_TRUE(buildRegistration(body, config, kLocal, longId, "macos"));
  EXPECT_EQ(body.length, 1024u);
  EXPECT_FALSE(buildRegistration(body, config, kLocal, longId + "i", "macos"));

  // A nonzero limit in the endpoint replaces the request's own, so the last line reads 7 here.
  ASSERT_TRUE(buildAccountStatus(config, Endpoint{"https://api.example.com", 7}, "tok/EN+=="));
  EXPECT_EQ(str(config),
            "url = \"https://api.example.com/v1/me\"\n"
            "header = \"Authorization: Bearer tok/EN+==\"\n"
            "silent\nshow-error\nfail-with-body\n"
            "max-time = 7\n");
  // Even a token that got past every check could not end its line.
  ASSERT_TRUE(buildAccountStatus(config, kLocal, "a\"\noutput = \"/tmp/x"));
  // The quote and the line feed of the token appear as two-character escapes, so the would-be
  // output option stays inside the header's quoted value.
  EXPECT_NE(str(config).find(R"(Bearer a\"\noutput = \"/tmp/x")"), std::string::npos);
  // A token longer than the room left does not go out.
  EXPECT_FALSE(buildAccountStatus(config, kLocal, std::string(2000, 't')));
}

TEST(ServiceRequests, ListBodies) {
  SyncBuffer body;
  // An empty list still produces the wrapping object with an empty array, not an empty body.
  ASSERT_TRUE(buildSyncBody(body, SyncList::dictionary, {}));
  EXPECT_EQ(str(body), R"({"terms":[]})");
  EXPECT_EQ(body.length, 12u);
  // The second half of a pair is optional for terms: when it is empty, sounds_like is left out
  // rather than sent as an empty string.
  const EntryPair terms[] = {{"eReader", "e reader"}, {"Zudor", ""}};
  ASSERT_TRUE(buildSyncBody(body, SyncList::dictionary, terms));
  EXPECT_EQ(str(body), R"({"terms":[{"term":"eReader","sounds_like":"e reader"},{"term":"Zudor"}]})");
  const EntryPair snippets[] = {{"my address", "1 Main St\nSpringfield"}};
  ASSERT_TRUE(buildSyncBody(body, SyncList::snippets, snippets));
  EXPECT_EQ(str(body), R"({"snippets":[{"trigger":"my address","expansion":"1 Main St\nSpringfield"}]})");
  const EntryPair profiles[] = {{"quill-notes", "prose"}, {"ledger", "auto"}};
  ASSERT_TRUE(buildSyncBody(body, SyncList::profiles, profiles));
  EXPECT_EQ(str(body),
            R"({"profiles":[{"app_key":"quill-notes","style":"prose"},{"app_key":"ledger","style":"auto"}]})");

  SyncBuffer config;
  // Body and configuration use the same buffer type, so the quoted body and the lines around it
  // have to fit in the capacity that held the plain body.
  ASSERT_TRUE(buildSync(config, kLocal, SyncList::profiles, "T0k", body.view()));
  EXPECT_EQ(str(config),
            "url = \"https://127.0.0.1:8443/v1/voice/app-profiles\"\n"
            "request = \"PUT\"\n"
            "header = \"Content-Type: application/json\"\n"
            "header = \"Authorization: Bearer T0k\"\n"
            R"(data = "{\"profiles\":[{\"app_key\":\"quill-notes\",\"style\":\"prose\"},)"
            R"({\"app_key\":\"ledger\",\"style\":\"auto\"}]}")"
            "\n"
            "silent\nshow-error\nfail-with-body\n"
            "max-time = 20\n");
  EXPECT_EQ(syncPath(SyncList::dictionary), "/v1/voice/dictionary");
  EXPECT_EQ(syncPath(SyncList::snippets), "/v1/voice/snippets");

  // A body whose quoting doubles it past the configuration is not sent.
  const std::string quotes(12000, '"');
  const EntryPair heavy[] = {{quotes, ""}};
  // The body fits: 12,000 quotes become 24,000 bytes of JSON. Quoted for the configuration, each
  // \" grows to four bytes, 48,000 in all, and that no longer fits.
  ASSERT_TRUE(buildSyncBody(body, SyncList::dictionary, heavy));
  EXPECT_FALSE(buildSync(config, kLocal, SyncList::dictionary, "T0k", body.view()));
}

// A false result from buildMetadata differs from the other builders' false: the buffer still holds
// a complete JSON object, only with members missing. The selected text comes last, so it is the
// first to go when room runs out.
TEST(ServiceRequests, MetadataIsAlwaysOneObject) {
  Metadata meta;
  DictationContext c;
  c.appName = "Quill Notes";
  c.windowTitle = "Draft \"1\"";
  c.language = "en";
  c.format = true;
  c.selectedText = "hello";
  ASSERT_TRUE(buildMetadata(meta, c));
  const std::string head =
      R"({"app_name":"Quill Notes","window_title":"Draft \"1\"","style":"auto","language":"en","translate_to":"",)"
      R"("client_version":"0.1.0","format":true,"keep_audio":false)";
  EXPECT_EQ(str(meta), head + R"(,"selected_text":"hello"})");

  // A selected text that does not fit (with or without commas) leaves the
  // member out: cut before the comma that precedes it, then closed.
  for (const std::string& selection : {std::string(16384, 'a'), std::string(17000, ','), std::string(9000, '"')}) {
    c.selectedText = selection;
    // The commas show that the cut goes back to the comma before the member and not to the last
    // comma written, which would lie inside the value. The 9,000 quotes are too long only after
    // escaping, at 18,000 bytes.
    EXPECT_FALSE(buildMetadata(meta, c));
    EXPECT_EQ(str(meta), head + "}");
  }
  // A selection that fits but leaves no room for the closing brace is cut too.
  std::string tight(kMetadataBytes - head.size() - std::string_view(R"(,"selected_text":"")").size(), 's');
  c.selectedText = tight;
  // The selection's closing quote lands on the buffer's last byte, leaving none for the brace.
  EXPECT_FALSE(buildMetadata(meta, c));
  EXPECT_EQ(str(meta), head + "}");
  tight.pop_back();
  // Assigned again because shortening the string does not change the length the context already
  // holds. The freed byte takes the brace, and the buffer is exactly full.
  c.selectedText = tight;
  EXPECT_TRUE(buildMetadata(meta, c));
  EXPECT_EQ(meta.length, kMetadataBytes);

  // No complete member: the empty object.
  const std::string longName(20000, 'n');
  c.appName = longName;
  // The oversized name is the first member, so there is no earlier comma to cut back to.
  EXPECT_FALSE(buildMetadata(meta, c));
  EXPECT_EQ(str(meta), "{}");
}

TEST(ServiceRequests, DictationConfiguration) {
  DictationConfig config;
  const std::string meta = R"({"app_name":"x;headers=@/etc/passwd","selected_text":"a\\b"})";
  // The path is quoted twice, once for the form value and once for the configuration line, so its
  // quote turns from \" into \\\". Inside those inner quotes the semicolon stays part of the file
  // name. The metadata goes through form-string, where curl takes ";" and "@" literally, so an
  // application name cannot add form options.
  ASSERT_TRUE(buildDictation(config, kLocal, "tok", "/home/u \"q\"/take;1.wav", meta));
  EXPECT_EQ(str(config),
            "url = \"https://127.0.0.1:8443/v1/voice/dictate\"\n"
            "request = \"POST\"\n"
            "header = \"Authorization: Bearer tok\"\n"
            R"(form = "audio=@\"/home/u \\\"q\\\"/take;1.wav\";type=audio/wav")"
            "\n"
            R"(form-string = "meta={\"app_name\":\"x;headers=@/etc/passwd\",\"selected_text\":\"a\\\\b\"}")"
            "\n"
            "silent\nshow-error\nfail-with-body\n"
            "max-time = 180\n");
  ASSERT_TRUE(buildDictation(config, Endpoint{"https://h", 3}, "tok", "/t.wav", "{}"));
  EXPECT_TRUE(str(config).ends_with("max-time = 3\n"));
  // The control byte rule of appendCurlQuoted reaches the whole request: one such byte in the path
  // and nothing is built.
  EXPECT_FALSE(buildDictation(config, kLocal, "tok", "/t\x01.wav", "{}"));
}

TEST(ServiceAnswers, SessionAnswers) {
  std::vector<uint8_t> scratch(786432);
  struct Case {
    std::string answer;
    AnswerFault fault;
    std::string token, code, message;
  };
  // Blank input and input that is not a whole JSON object are faults; a member of the wrong type
  // is not, and reads as empty. An error object counts only when it carries a message: with a code
  // alone the token is still taken, and with a message the token is dropped.
  for (const Case& c : {
           Case{" \t\r\n", AnswerFault::Empty, "", "", ""},
           Case{"", AnswerFault::Empty, "", "", ""},
           Case{"[]", AnswerFault::NotJson, "", "", ""},
           Case{"{\"token\": \"abc\"", AnswerFault::NotJson, "", "", ""},
           Case{"\"token\"", AnswerFault::NotJson, "", "", ""},
           Case{" {\"token\":\"abc\",\"other\":[1,2]}\n", AnswerFault::none, "abc", "", ""},
           Case{R"({"token":42})", AnswerFault::none, "", "", ""},
           Case{R"({"token":"t","error":{"code":"unauthorized"}})", AnswerFault::none, "t", "", ""},
           Case{R"({"token":"t","error":{"message":"Nope"}})", AnswerFault::none, "", "", "Nope"},
           Case{R"({"error":{"code":"device_revoked","message":"Revoked"}})", AnswerFault::none, "", "device_revoked",
                "Revoked"},
           Case{R"({"error":"flat","token":"t"})", AnswerFault::none, "t", "", ""},
           Case{R"({"error":{"code":7,"message":"m"}})", AnswerFault::none, "", "", "m"},
       }) {
    AccountAnswer a;
    parseSession(a, c.answer, scratch);
    EXPECT_EQ(a.fault, c.fault) << c.answer;
    EXPECT_EQ(a.token, c.token) << c.answer;
    EXPECT_EQ(a.errorCode, c.code) << c.answer;
    EXPECT_EQ(a.errorMessage, c.message) << c.answer;
  }
}

TEST(ServiceAnswers, DictationAnswer) {
  std::vector<uint8_t> scratch(786432);
  DictationAnswer a;
  parseDictation(a, R"({"text":"Hi.","raw_text":"hi","empty":false,"is_command":true,"cleanup":{"fell_back":true}})",
                 scratch);
  EXPECT_EQ(a.fault, AnswerFault::none);
  EXPECT_EQ(a.text, "Hi.");
  EXPECT_EQ(a.rawText, "hi");
  EXPECT_FALSE(a.empty);
  EXPECT_TRUE(a.isCommand);
  EXPECT_TRUE(a.fellBack);
  // Parsed into the same answer object, so the text and the fallback flag of the first parse must
  // be reset. Wrong types read as empty or false: "yes" is not taken as true, and an array in
  // place of the cleanup object has no flag.
  parseDictation(a, R"({"text":1,"empty":"yes","cleanup":[true],"error":{"code":"x","message":"y"}})", scratch);
  EXPECT_EQ(a.text, "");
  EXPECT_FALSE(a.empty);
  EXPECT_FALSE(a.fellBack);
  EXPECT_EQ(a.error.message, "y");
}

TEST(ServiceAnswers, TokensAddressesAndMasking) {
  struct TokenCase {
    std::string token;
    bool ok;
  };
  // The longest accepted token is 1023 bytes. Spaces, quotes, semicolons and bytes outside ASCII
  // are refused.
  for (const TokenCase& c :
       {TokenCase{"wz1.AbC-_~+/=09", true}, TokenCase{std::string(1023, 'a'), true},
        TokenCase{std::string(1024, 'a'), false}, TokenCase{"", false}, TokenCase{"a\"b", false},
        TokenCase{"a\nb", false}, TokenCase{"a b", false}, TokenCase{"t\xc3\xa9", false}, TokenCase{"a;b", false}}) {
    EXPECT_EQ(isAcceptableToken(c.token), c.ok) << c.token;
  }
  struct AddressCase {
    std::string address;
    bool ok;
  };
  // The builders append a path such as /v1/me directly to the address, so it must end at the host
  // or port, without even a trailing slash. The scheme must be lower case, and a port runs from 1
  // to 65535 without leading zeros.
  for (const AddressCase& c :
       {AddressCase{"https://127.0.0.1", true}, AddressCase{"https://127.0.0.1:65535", true},
        AddressCase{"https://api.wrenly.app", true}, AddressCase{"http://127.0.0.1", false},
        AddressCase{"https://", false}, AddressCase{"https://h/", false}, AddressCase{"https://h:0", false},
        AddressCase{"https://h:65536", false}, AddressCase{"https://h:", false}, AddressCase{"https://u@h", false},
        AddressCase{"https://h?x", false}, AddressCase{"https://h\"\nurl", false}, AddressCase{"https://-h", false},
        AddressCase{"https://h:080", false}, AddressCase{"HTTPS://h", false}}) {
    EXPECT_EQ(isValidBaseAddress(c.address), c.ok) << c.address;
  }
  // Accepted values run from 1 to 180. Anything else gives 0, the value that leaves a request its
  // own limit in an endpoint.
  EXPECT_EQ(parseMaxSeconds("1"), 1u);
  EXPECT_EQ(parseMaxSeconds("180"), 180u);
  for (const char* bad : {"0", "181", "", "2s", "-1", "1000"}) EXPECT_EQ(parseMaxSeconds(bad), 0u) << bad;

  struct MaskCase {
    std::string answer, masked;
  };
  // Masking works in place and keeps the length, one x for each raw byte: s\"x is four bytes with
  // its backslash and becomes xxxx. Member names are compared after decoding their escapes, in
  // exact case, and a repeated member is masked each time.
  for (const MaskCase& c :
       {MaskCase{R"({"token":"secret","device_id":"d"})", R"({"token":"xxxxxx","device_id":"d"})"},
        MaskCase{R"( {"a":{"token":"inner"},"token":"s\"x"} )", R"( {"a":{"token":"inner"},"token":"xxxx"} )"},
        MaskCase{R"({"token":7})", R"({"token":7})"}, MaskCase{"[]", "[]"}, MaskCase{"", ""},
        // However the reader would take the member, it is masked.
        MaskCase{R"({"tok\u0065n":"wz1S"})", R"({"tok\u0065n":"xxxx"})"},
        MaskCase{R"({"a":1e-400,"b":[{"c":"}"}],"token":"wz1S"})", R"({"a":1e-400,"b":[{"c":"}"}],"token":"xxxx"})"},
        MaskCase{R"({"token":"a","token":"bc"})", R"({"token":"x","token":"xx"})"},
        MaskCase{R"({"toke\u006E":"s"})", R"({"toke\u006E":"x"})"},
        MaskCase{R"({"tokens":"s","Token":"t"})", R"({"tokens":"s","Token":"t"})"},
        MaskCase{R"({"token":"abc)", R"({"token":"abc)"}}) {
    std::string s = c.answer;
    maskToken(s);
    EXPECT_EQ(s, c.masked) << c.answer;
  }
  // Every cut of an answer is scanned without reading past it.
  const std::string whole = R"({"x":[1,{"y":"\"]"}],"tok\u0065n":"wz1.abc","z":null})";
  for (size_t n = 0; n <= whole.size(); ++n) {
    // Each prefix gets a vector of its own size, which unlike a string has no terminating NUL
    // after its bytes that could hide a read past the end.
    std::vector<char> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    maskToken(cut);
    EXPECT_EQ(cut.size(), n);
  }
}

}  // namespace wrenly::test::service_tests
