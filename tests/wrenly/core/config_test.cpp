/*
 * Checks how settings are written as JSON text and read back from it. Each case goes through
 * written() for serialize, parse() for reading, or both, and sameSettings() compares the results.
 * The reader cases start from default settings and apply only the changes the content should
 * cause, so a refused value must leave its default in place. A damaged file is held to a stricter
 * rule: it yields plain defaults, even when good keys stood before the fault.
 */
#include "wrenly/core/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace wrenly::test::config_tests {

using core::config::parse;
using core::config::ReadOutcome;
using core::config::serialize;
using core::config::Settings;
using core::hotkey::kCommand;
using core::hotkey::kControl;
using core::hotkey::kOption;
using core::hotkey::kShift;

// 768 KiB, deliberately compared with contents of up to about 1 MiB below: parse must cope with
// files larger than its working memory.
constexpr size_t kScratchBytes = 786432;

// The vector owns the memory, so a span is good only while its Scratch lives. The tests reuse one
// Scratch for many parses, so bytes left by one must not affect the next.
struct Scratch {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kScratchBytes);
  std::span<uint8_t> span() { return bytes; }
};

std::string written(const Settings& s) {
  char buf[4096];
  vorlin::ByteWriter w(buf, sizeof buf);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. If
  // serialize fails, the failure is recorded and the text written so far is still returned.
  EXPECT_TRUE(serialize(s, w).has_value());
  return std::string(w.view());
}

bool sameSettings(const Settings& a, const Settings& b) {
  // Covers the ten settings that serialize writes. A new setting has to be added here too, or the
  // reading tests would pass without looking at it.
  return a.installId.view() == b.installId.view() && a.language.view() == b.language.view() && a.hotkey == b.hotkey &&
         a.maxRecordingSeconds == b.maxRecordingSeconds && a.onboarded == b.onboarded &&
         a.cleanupEnabled == b.cleanupEnabled && a.restoreClipboard == b.restoreClipboard &&
         a.launchAtLogin == b.launchAtLogin && a.keepAudio == b.keepAudio && a.keepHistory == b.keepHistory;
}

TEST(SettingsFile, TheDefaultsAreTwelveExactLinesThatPythonReads) {
  const std::string text = written(Settings{});
  EXPECT_EQ(text,
            "{\n"
            "  \"onboarded\": false,\n"
            "  \"install_id\": \"\",\n"
            "  \"language\": \"\",\n"
            "  \"cleanup_enabled\": true,\n"
            "  \"hotkey\": \"RightAlt\",\n"
            "  \"max_recording_seconds\": 90,\n"
            "  \"restore_clipboard\": true,\n"
            "  \"launch_at_login\": false,\n"
            "  \"keep_audio\": false,\n"
            "  \"keep_history\": false\n"
            "}\n");
  // Ten member lines and two brace lines make 12. The exact size also fixes the two-space indent
  // and the final newline.
  EXPECT_EQ(text.size(), 250u);
  EXPECT_EQ(vorlin::test::splitLines(text).size(), 12u);

  vorlin::test::TempDir dir;
  vorlin::test::writeFile(dir.file("settings.json"), text);
  // Python dicts keep insertion order, so the key list proves the order in the file, and repr
  // tells False from 0 and '' from None.
  const auto r = vorlin::test::runPython(dir,
                                         "import json, sys\n"
                                         "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                         "print(list(d.keys()))\n"
                                         "print(repr([d[k] for k in d]))\n",
                                         dir.file("settings.json"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "['onboarded', 'install_id', 'language', 'cleanup_enabled', 'hotkey', 'max_recording_seconds', "
            "'restore_clipboard', 'launch_at_login', 'keep_audio', 'keep_history']\n"
            "[False, '', '', True, 'RightAlt', 90, True, False, False, False]\n");
}

TEST(SettingsFile, MemberLinesEscapeLikeJson) {
  struct Row {
    std::string value;
    std::string line;
  };
  // Quotes, backslashes and control bytes are escaped, with the short forms where JSON has them
  // and four hex digits otherwise. The slash, 0x7f and bytes from 0x80 up pass through unchanged,
  // even when they are not valid UTF-8. The row holding a NUL gives its length, since a plain
  // literal would end there.
  const std::vector<Row> rows = {
      {"plain", "  \"k\": \"plain\",\n"},
      {"", "  \"k\": \"\",\n"},
      {"a\"b\\c", "  \"k\": \"a\\\"b\\\\c\",\n"},
      {"\b\t\n\f\r", "  \"k\": \"\\b\\t\\n\\f\\r\",\n"},
      {std::string("\0\x01\x1f\x0b", 4), "  \"k\": \"\\u0000\\u0001\\u001f\\u000b\",\n"},
      {"/ \x7f \xc3\xa9 \xe2\x82\xac", "  \"k\": \"/ \x7f \xc3\xa9 \xe2\x82\xac\",\n"},
      {"\xff\xfe", "  \"k\": \"\xff\xfe\",\n"},
  };
  for (const Row& row : rows) {
    char buf[128];
    vorlin::ByteWriter w(buf, sizeof buf);
    ASSERT_TRUE(core::config::writeString(w, "k", row.value).has_value());
    EXPECT_EQ(std::string(w.view()), row.line) << testing::PrintToString(row.value);
  }
  struct BoolRow {
    bool value;
    bool more;
    const char* line;
  };
  // The last flag decides the comma: the closing member of an object must have none, or the text
  // is no longer valid JSON.
  for (const BoolRow& row : {BoolRow{true, true, "  \"b\": true,\n"}, BoolRow{false, true, "  \"b\": false,\n"},
                             BoolRow{true, false, "  \"b\": true\n"}, BoolRow{false, false, "  \"b\": false\n"}}) {
    char buf[64];
    vorlin::ByteWriter w(buf, sizeof buf);
    ASSERT_TRUE(core::config::writeBool(w, "b", row.value, row.more).has_value());
    EXPECT_EQ(std::string(w.view()), row.line);
  }
}

TEST(SettingsFile, WritesTheHotkeyTextAndFailsWhenTheBufferIsShort) {
  Settings s;
  s.hotkey = {200, kControl | kOption};
  const std::string text = written(s);
  EXPECT_NE(text.find("\n  \"hotkey\": \"Ctrl+Alt+Space\",\n"), std::string::npos) << text;

  const std::string full = written(Settings{});
  // Room for nothing, for the brace alone, for part of the members, and for 249 of the 250 bytes:
  // losing just the last newline must still count as a failure.
  for (size_t n : {size_t{0}, size_t{1}, size_t{100}, full.size() - 1}) {
    // One element more than the writer is told of, so data() points at real storage even when n is
    // 0.
    std::vector<char> buf(n + 1);
    vorlin::ByteWriter w(buf.data(), n);
    auto st = serialize(Settings{}, w);
    ASSERT_FALSE(st.has_value()) << n;
    EXPECT_EQ(st.error(), vorlin::ErrorName::WriteFailed);
  }
}

TEST(SettingsFile, ReadsEachKeyOfTheRightTypeAndLeavesTheRestAtTheirDefaults) {
  Scratch scratch;
  struct Row {
    std::string content;
    void (*expect)(Settings&);  // the defaults changed as the content should change them
  };
  const std::vector<Row> rows = {
      {"{}", [](Settings&) {}},
      {R"({"hotkey": " ctrl + shift + space "})",
       [](Settings& s) {
         s.hotkey = {200, kControl | kShift};
       }},
      {R"({"hotkey": "Cmd+RightAlt"})", [](Settings&) {}},
      {"\xEF\xBB\xBF{\"onboarded\": true}", [](Settings& s) { s.onboarded = true; }},
      {R"({"hotkey": "none"})", [](Settings&) {}},
      {R"({"hotkey": 200})", [](Settings&) {}},
      {R"({"hotkey": "F13"})",
       [](Settings& s) {
         s.hotkey = {13, 0};
       }},
      {R"({"max_recording_seconds": 0})", [](Settings&) {}},
      {R"({"max_recording_seconds": -5})", [](Settings&) {}},
      {R"({"max_recording_seconds": 600})", [](Settings& s) { s.maxRecordingSeconds = 600; }},
      {R"({"max_recording_seconds": 600.0})", [](Settings&) {}},
      {R"({"max_recording_seconds": 6e2})", [](Settings&) {}},
      {R"({"max_recording_seconds": "600"})", [](Settings&) {}},
      {R"({"max_recording_seconds": 4294967294})", [](Settings& s) { s.maxRecordingSeconds = 4294967294u; }},
      {R"({"max_recording_seconds": 4294967295})", [](Settings&) {}},
      {R"({"max_recording_seconds": 18446744073709551615})", [](Settings&) {}},
      {R"({"language": "abcdefghij"})", [](Settings& s) { s.language.set("abcdefgh"); }},
      {R"({"language": " de "})", [](Settings& s) { s.language.set(" de "); }},
      {R"({"language": "fr", "language": "de"})", [](Settings& s) { s.language.set("fr"); }},
      {R"({"language": ""})", [](Settings&) {}},
      {R"({"language": "abcdefg\u00e9"})", [](Settings& s) { s.language.set("abcdefg"); }},
      {R"({"install_id": ""})", [](Settings&) {}},
      {R"({"install_id": "0123456789abcdef0123456789"})",
       [](Settings& s) { s.installId.set("0123456789abcdef01234567"); }},
      {R"({"install_id": null, "language": 5, "onboarded": 1, "keep_audio": "true", "cleanup_enabled": null})",
       [](Settings&) {}},
      {R"({"onboarded": true, "cleanup_enabled": false, "restore_clipboard": false, "launch_at_login": true,
           "keep_audio": true, "keep_history": true, "unknown": [1, {"x": 2}]})",
       [](Settings& s) {
         s.onboarded = true;
         s.cleanupEnabled = false;
         s.restoreClipboard = false;
         s.launchAtLogin = true;
         s.keepAudio = true;
         s.keepHistory = true;
       }},
  };
  for (const Row& row : rows) {
    Settings want;
    row.expect(want);
    const auto got = parse(row.content, scratch.span());
    // A refused value does not spoil the outcome; only the file as a whole decides between read
    // and unreadable.
    EXPECT_EQ(got.outcome, ReadOutcome::read) << row.content;
    EXPECT_TRUE(sameSettings(got.settings, want)) << row.content;
  }
  // The defaults' hotkey stays Right Option when the text is refused.
  EXPECT_EQ(parse(R"({"hotkey": "Cmd+RightAlt"})", scratch.span()).settings.hotkey, (core::hotkey::Hotkey{212, 0}));
}

// Brackets nested `levels` deep around `inner`, arrays and objects in turn.
std::string nested(size_t levels, std::string_view inner) {
  std::string s;
  // Even levels are arrays and odd ones objects. The closing loop runs from the innermost level
  // outwards with the same parity, so nested(3, "0") gives [{"k": [0]}].
  for (size_t i = 0; i < levels; ++i) s += i % 2 == 0 ? "[" : "{\"k\": ";
  s += inner;
  for (size_t i = levels; i > 0; --i) s += (i - 1) % 2 == 0 ? "]" : "}";
  return s;
}

// The user's own keys, written before or after what else the file holds.
std::string withTheUsersKeys(const std::string& other, bool keysFirst) {
  // The install id is exactly 24 bytes, the most that is kept, so it must come back uncut.
  const std::string keys = R"("onboarded": true, "install_id": "keepthisinstallid0123456", "hotkey": "F13")";
  return keysFirst ? "{" + keys + ", \"other\": " + other + "}" : "{\"other\": " + other + ", " + keys + "}";
}

TEST(SettingsFile, TheKeysReadBesideOtherMembersOfAnyLengthOrDepth) {
  Scratch scratch;
  Settings users;
  users.onboarded = true;
  users.installId.set("keepthisinstallid0123456");
  users.hotkey = {13, 0};
  std::string manyValues = "[0";
  for (int i = 0; i < 200000; ++i) manyValues += ",0";
  manyValues += "]";
  // Just under the file effect's 1 MiB read limit.
  const std::string others[] = {
      "\"" + std::string(400000, 'x') + "\"",
      "\"" + std::string(1048000, 'x') + "\"",
      "\"\\u00e9" + std::string(600000, ' ') + "\"",
      nested(65, "\"deep\""),
      nested(1000, "true"),
      nested(60000, "0"),
      manyValues,
  };
  for (const std::string& other : others) {
    // With the keys first, their values must survive whatever follows; with the keys last, the
    // reader must have skipped the other member to its exact end to find them.
    for (const bool keysFirst : {true, false}) {
      const std::string content = withTheUsersKeys(other, keysFirst);
      SCOPED_TRACE(content.substr(0, 80) + "... (" + std::to_string(content.size()) + " bytes)");
      const auto got = parse(content, scratch.span());
      EXPECT_EQ(got.outcome, ReadOutcome::read);
      EXPECT_TRUE(sameSettings(got.settings, users)) << written(got.settings);
    }
  }
  // The keys' own values, long or repeated: the first member of a key
  // decides, whatever its type; long texts are cut as short ones are.
  struct Row {
    std::string content;
    void (*expect)(Settings&);
  };
  // A first member of the wrong type still uses up its key, so the later F13 is ignored. The
  // hotkey text needs its end seen, and its 600006 bytes fit the scratch area. The 900000-byte
  // language does not fit, yet is still taken, because only its first 8 bytes matter.
  const std::vector<Row> rows = {
      {R"({"hotkey": 5, "hotkey": "F13"})", [](Settings&) {}},
      {R"({"hotkey": [["F13"]], "hotkey": "F13"})", [](Settings&) {}},
      {"{\"hotkey\": \"" + std::string(300000, ' ') + "F13\\t\\r\\n" + std::string(300000, ' ') + "\"}",
       [](Settings& s) {
         s.hotkey = {13, 0};
       }},
      {"{\"install_id\": \"" + std::string(500000, 'i') + "\"}",
       [](Settings& s) { s.installId.set("iiiiiiiiiiiiiiiiiiiiiiii"); }},
      {"{\"language\": \"" + std::string(900000, 'l') + "\"}", [](Settings& s) { s.language.set("llllllll"); }},
  };
  for (const Row& row : rows) {
    Settings want;
    row.expect(want);
    const auto got = parse(row.content, scratch.span());
    EXPECT_EQ(got.outcome, ReadOutcome::read) << row.content.substr(0, 80);
    EXPECT_TRUE(sameSettings(got.settings, want)) << row.content.substr(0, 80) << "\n" << written(got.settings);
  }
  // A hotkey text longer than the string room of a small scratch area is
  // not taken (its end was never seen), while the other keys are.
  std::vector<uint8_t> small(4096);
  // The x after 5000 spaces makes the text no hotkey. A reader that judged only the part that fits
  // in 4096 bytes would trim the spaces and wrongly accept F13.
  const auto cut = parse("{\"onboarded\": true, \"hotkey\": \"F13" + std::string(5000, ' ') + "x\"}", small);
  EXPECT_EQ(cut.outcome, ReadOutcome::read);
  EXPECT_TRUE(cut.settings.onboarded);
  EXPECT_EQ(cut.settings.hotkey, (core::hotkey::Hotkey{212, 0}));
}

TEST(SettingsFile, WhatIsNoJsonObjectReadsAsUnreadableDefaults) {
  Scratch scratch;
  // The faults include text after the object, a trailing NUL (byte 20, hence the explicit length),
  // invalid UTF-8, a lone low surrogate, a comma before a closing brace, and brackets that do not
  // match.
  const std::vector<std::string> contents = {
      "[]", "", "null", "\"text\"", "5", "{\"onboarded\": true", "{\"onboarded\": true} x", "{\"onboarded\": true}\n{}",
      std::string("{\"onboarded\": true}\0", 20),
      // Faults far from the keys, in members the reader does not keep.
      withTheUsersKeys("\"" + std::string(400000, 'x') + "\xff\"", true),
      withTheUsersKeys("\"" + std::string(400000, 'x') + "\\udc00\"", true),
      withTheUsersKeys(nested(60000, "0,"), true), withTheUsersKeys(nested(1000, "0") + "]", true),
      withTheUsersKeys(std::string(100000, '['), true),
      withTheUsersKeys("[" + std::string(400000, ' ') + "]", true) + " x"};
  for (const std::string& content : contents) {
    const auto got = parse(content, scratch.span());
    EXPECT_EQ(got.outcome, ReadOutcome::unreadable) << testing::PrintToString(content.substr(0, 80));
    // In the long rows the user's keys come before the fault, so this shows that values already
    // read are dropped, not returned half filled.
    EXPECT_TRUE(sameSettings(got.settings, Settings{})) << testing::PrintToString(content.substr(0, 80));
  }
  // Too small a scratch area for the reader's stack and its least string
  // room.
  std::vector<uint8_t> small(64);
  // The content itself is valid, so the outcome here comes from the 64-byte area alone.
  EXPECT_EQ(parse(R"({"onboarded": true, "keep_audio": true})", small).outcome, ReadOutcome::unreadable);
}

TEST(SettingsFile, WhatIsWrittenReadsBackTheSame) {
  Scratch scratch;
  Settings s;
  // A quote, a backslash, a newline, a control byte and a two-byte character, 12 bytes in all, so
  // escaping is tested without any cutting.
  s.installId.set("a\"b\\c\n\x01\xc3\xa9-id");
  s.language.set("pt-BR");
  s.hotkey = {121, kShift | kControl | kOption | kCommand};
  s.maxRecordingSeconds = 600;
  // Each flag is set to the opposite of its default, so one lost on the way would come back
  // different.
  s.onboarded = true;
  s.cleanupEnabled = false;
  s.restoreClipboard = false;
  s.launchAtLogin = true;
  s.keepAudio = true;
  s.keepHistory = true;
  for (const Settings& one : {s, Settings{}}) {
    const auto got = parse(written(one), scratch.span());
    EXPECT_EQ(got.outcome, ReadOutcome::read);
    EXPECT_TRUE(sameSettings(got.settings, one)) << written(one);
    // Comparing the texts as well catches a difference in anything serialize writes, even if
    // sameSettings does not look at it.
    EXPECT_EQ(written(got.settings), written(one));
  }
}

}  // namespace wrenly::test::config_tests
