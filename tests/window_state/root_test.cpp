/*
 * Checks how window frames are kept in a text file: spelling records, reading single fields,
 * scanning a text into records, merging one window into the file, and reading the main frame at
 * startup. The writer's exact spelling is compared with hand-written text; other tests then use
 * wsText, which calls the same writer, to state what a file should hold. Several tests hand copies
 * of their files to WsGrammar, whose destructor has python3 check them against an independent
 * grammar. Decoded texts go into caller-owned buffers, so each test keeps its buffer and its text
 * alive until the last comparison.
 */
#include "vorlin/window_state/root.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

using namespace vorlin;
using namespace vorlin::window_state::root;

namespace {

// Every file the program writes is read by python3 against the exact
// syntax: header, record lines, footer, the escapes, numbers that are the
// shortest text of a 32-bit float and ids within 64 bits. It prints the
// number of records.
constexpr const char* kWsGrammarScript = R"PY(
import os, re, struct, sys
string = rb'"(?:[^"\\\x00-\x1f]|\\[\\"ntr]|\\x(?:0[0-8bcef]|1[0-9a-f]))*"'
flag = rb'(?:true|false)'
def line(group):
    num = rb'-?(?:0|[1-9][0-9]*)(?:\.[0-9]*[1-9])?'
    num = (b'(' if group else b'(?:') + num + b')'
    nat = (b'(' if group else b'(?:') + rb'0|[1-9][0-9]*' + b')'
    return (rb'    \.\{ \.id = ' + nat + rb', \.label = ' + string + rb', \.title = ' + string +
            rb', \.open = ' + flag + rb', \.focused = ' + flag +
            rb', \.x = ' + num + rb', \.y = ' + num + rb', \.width = ' + num + rb', \.height = ' + num +
            rb', \.scale = ' + num + rb', \.maximized = ' + flag + rb', \.fullscreen = ' + flag + rb' \},\n')
def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]
def records(data):
    m = re.fullmatch(rb'\.\{\n  \.windows = \.\{\n((?:' + line(False) + rb')*)  \},\n\}\n', data)
    if not m:
        sys.exit('bad file: %r' % data[:400])
    count = 0
    for rec in re.finditer(line(True), m.group(1)):
        count += 1
        if int(rec.group(1)) >= 2**64:
            sys.exit('id too large')
        for text in rec.groups()[1:]:
            text = text.decode()
            v = f32(float(text))
            # The shortest digits: no text with fewer significant digits
            # reads back as the same float.
            shortest = next(p for p in range(1, 10) if f32(float('%.*g' % (p, v))) == v)
            significant = len(text.lstrip('-').replace('.', '').strip('0'))
            if significant > max(shortest, 1):
                sys.exit('not shortest: ' + text)
    return count
folder = sys.argv[1]
print(' '.join(str(records(open(os.path.join(folder, n), 'rb').read())) for n in sorted(os.listdir(folder))))
)PY";

// Files a test wrote, checked together by one python3 run at its end
// (python3 starts slowly), each against the number of records it must hold.
class WsGrammar {
 public:
  // folder_ is built from dir_, so dir_ must stay declared before it; members are initialized in
  // declaration order.
  WsGrammar() { std::filesystem::create_directory(folder_); }
  // Copies the file at once, so the caller may overwrite or delete it afterwards. The script sorts
  // the names and prints its counts in that order; starting at 1000 keeps the names at one length,
  // so they sort in the order of adding, as f9 and f10 would not, and the counts line up with
  // want_.
  void add(const std::string& path, size_t records) {
    test::writeFile(folder_ + "/" + test::numbered("f", 1000 + count_++) + ".txt", test::readFile(path));
    want_ += (want_.empty() ? "" : " ") + std::to_string(records);
  }
  // Runs at the end of the test body, also when an ASSERT leaves it early, and while dir_ still
  // exists. EXPECT is used because gtest's ASSERT cannot stand in a destructor. A bad file makes
  // the script exit with a non-zero status.
  ~WsGrammar() {
    const auto r = test::runPython(dir_, kWsGrammarScript, folder_);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, want_ + "\n");
  }

 private:
  test::TempDir dir_;
  std::string folder_ = dir_.file("files");
  size_t count_ = 0;
  std::string want_;
};

// The number of record lines in a written text.
size_t wsLines(const std::string& text) {
  // The pattern starts with the line feed that ends the line before. A line feed inside a label or
  // title is written as an escape, so a title that looks like a record is not counted.
  size_t n = 0;
  for (size_t at = text.find("\n    .{ "); at != std::string::npos; at = text.find("\n    .{ ", at + 1)) ++n;
  return n;
}

// The caller-owned work areas of a save.
struct WsWork {
  // A span of fixed extent must be given exactly that many elements, so these sizes and the ones
  // in save have to change together. Tests reuse one WsWork over several saves, so a save must not
  // depend on what an earlier one left in the buffers.
  std::vector<char> read = std::vector<char>(kReadBufferBytes);
  std::vector<char> text = std::vector<char>(kTextBufferBytes);
  Status save(const std::string& folder, const std::string& file, const WindowStateRecord& w) {
    return saveWindow(folder, file, w, std::span<char, kReadBufferBytes>(read.data(), kReadBufferBytes),
                      std::span<char, kTextBufferBytes>(text.data(), kTextBufferBytes));
  }
};

// Expected file text, made by the writer under test; its spelling is pinned by
// WritesTheExactSyntax. The view points into buf, so it is copied into a string before buf goes
// away.
std::string wsText(std::span<const WindowStateRecord> records) {
  std::vector<char> buf(kTextBufferBytes);
  ByteWriter w(buf.data(), buf.size());
  EXPECT_TRUE(writeStateText(w, records));
  return std::string(w.view());
}

std::string wsText(std::initializer_list<WindowStateRecord> records) {
  return wsText(std::span<const WindowStateRecord>(records.begin(), records.size()));
}

// One record line as the writer must spell it.
std::string wsLine(const std::string& fields) { return "    .{ " + fields + " },\n"; }
const std::string kWsHeader = ".{\n  .windows = .{\n";
const std::string kWsFooter = "  },\n}\n";

// Directory order is unspecified, hence the sort. The save tests compare the result with the one
// state file, which would show a temporary file left behind.
std::vector<std::string> wsFolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A hang in an open is a fault these tests look for: it ends the binary by
// SIGALRM instead of blocking the suite.
struct WsHangGuard {
  // One limit of 20 seconds for the whole test, not for each case; alarm(0) in the destructor
  // cancels it, or the signal would end a later test.
  WsHangGuard() { alarm(20); }
  ~WsHangGuard() { alarm(0); }
};

}  // namespace

// Quote, backslash, line feed, carriage return and tab have short escapes; the other bytes below
// 0x20 become \x with two lower-case hex digits. 0x7f and UTF-8 bytes stay as they are. The value
// with a zero byte is given with its length, 5, since a plain literal would end at that byte.
TEST(WindowStateString, EscapesAndReadsBackEveryByteClass) {
  struct Case {
    std::string value;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"main", R"("main")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a\tb", R"("a\tb")"},
      {"a\nb", R"("a\nb")"},
      {"a\rb", R"("a\rb")"},
      {"\x01", R"("\x01")"},
      {"\x1f", R"("\x1f")"},
      {std::string("\x00\x08\x0b\x0c\x0e", 5), R"("\x00\x08\x0b\x0c\x0e")"},
      {"\x7f", "\"\x7f\""},
      {"Caf\xc3\xa9 \xe2\x80\x94 \xc3\xbc", "\"Caf\xc3\xa9 \xe2\x80\x94 \xc3\xbc\""},
      {"q\"\\\t end", R"("q\"\\\t end")"},
      {".open = false, .x = 900", R"(".open = false, .x = 900")"},
  };
  for (const auto& c : cases) {
    char buf[128];
    ByteWriter w(buf, sizeof buf);
    ASSERT_TRUE(writeStateString(w, c.value));
    EXPECT_EQ(w.view(), c.quoted);
    // The parser looks for a named field inside a record, so the quoted text is wrapped in a small
    // one that holds nothing else.
    const std::string record = "{ .label = " + c.quoted + " }";
    char strings[64];
    ByteWriter sw(strings, sizeof strings);
    const auto back = parseStringField(record, ".label", sw);
    ASSERT_TRUE(back.has_value()) << c.quoted;
    EXPECT_EQ(*back, c.value);
    // Only a value with escapes takes room in the buffer.
    EXPECT_EQ(sw.size() != 0, c.quoted.find('\\') != std::string::npos) << c.quoted;
  }
  // A full writer's error comes back.
  char small[4];
  // The value needs eight bytes with its quotes and gets four.
  ByteWriter w(small, sizeof small);
  EXPECT_EQ(errorOf(writeStateString(w, "abcdef")), ErrorName::WriteFailed);
}

// The expected text is spelled out by hand. Numbers are the shortest digits that read back as the
// same float, without an exponent: 0.1f gives 0.1, 1e20f gives a 1 with twenty zeros. Negative
// zero keeps its sign, the largest 64-bit id is written in full, and hidden has no field in the
// text.
TEST(WindowStateText, WritesTheExactSyntax) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<WindowStateRecord> records;
    std::string text;
  } cases[] = {
      {{}, kWsHeader + kWsFooter},
      {{{.id = 1, .label = "main", .title = "Notes"}},
       kWsHeader +
           wsLine(".id = 1, .label = \"main\", .title = \"Notes\", .open = true, .focused = false, .x = 0, .y = 0, "
                  ".width = 720, .height = 480, .scale = 1, .maximized = false, .fullscreen = false") +
           kWsFooter},
      {{{.id = 18446744073709551615u,
         .label = "a",
         .x = 1.5f,
         .y = -3.25f,
         .width = 0.1f,
         .height = 1e20f,
         .scale = 2,
         .open = false,
         .focused = true,
         .maximized = true,
         .fullscreen = true,
         .hidden = true},
        {.label = "b\tc", .title = "t\x01", .x = -0.0f}},
       kWsHeader +
           wsLine(".id = 18446744073709551615, .label = \"a\", .title = \"\", .open = false, .focused = true, "
                  ".x = 1.5, .y = -3.25, .width = 0.1, .height = 100000000000000000000, .scale = 2, "
                  ".maximized = true, .fullscreen = true") +
           wsLine(".id = 0, .label = \"b\\tc\", .title = \"t\\x01\", .open = true, .focused = false, .x = -0, "
                  ".y = 0, .width = 720, .height = 480, .scale = 1, .maximized = false, .fullscreen = false") +
           kWsFooter},
      // A frame no platform reports: each field falls back to its default,
      // never to "nan" or "inf".
      {{{.label = "odd", .x = nan, .y = -inf, .width = inf, .height = nan, .scale = nan}},
       kWsHeader +
           wsLine(".id = 0, .label = \"odd\", .title = \"\", .open = true, .focused = false, .x = 0, .y = 0, "
                  ".width = 720, .height = 480, .scale = 1, .maximized = false, .fullscreen = false") +
           kWsFooter},
  };
  test::TempDir dir;
  WsGrammar grammar;
  for (const auto& c : cases) {
    const std::string text = wsText(c.records);
    EXPECT_EQ(text, c.text);
    test::writeFile(dir.file("state.txt"), text);
    grammar.add(dir.file("state.txt"), c.records.size());
  }
  // A text beyond the writer's room fails with its error.
  char small[40];
  // The header takes 19 of the 40 bytes, so the writer runs out within the first record and the
  // error must come through from there.
  ByteWriter w(small, sizeof small);
  const WindowStateRecord one{.label = "main"};
  EXPECT_EQ(errorOf(writeStateText(w, std::span<const WindowStateRecord>(&one, 1))), ErrorName::WriteFailed);
}

// A field that is missing or cannot be read takes its own default and does not spoil the others.
// Flags are lower-case and matched by their start: truex is true, while tru and TRUE leave the
// default. A number is cut at the first byte that is not a digit, minus or point, so 1e3 reads as
// 1, and what was gathered must be one whole decimal: 1.2.3 and a lone minus fail. The very long
// height is beyond a float and gives the default 480.
TEST(WindowStateFields, ReadsEachFieldWithItsDefault) {
  struct Case {
    const char* record;
    WindowStateRecord want;  // label "L" given by the caller
  } cases[] = {
      {"{ }", {.label = "L"}},
      {"{ .id = 42, .title = \"T\", .open = false, .focused = true, .x = -5.5, .y = 7, .width = 800, "
       ".height = 600, .scale = 2, .maximized = true, .fullscreen = true }",
       {.id = 42,
        .label = "L",
        .title = "T",
        .x = -5.5f,
        .y = 7,
        .width = 800,
        .height = 600,
        .scale = 2,
        .open = false,
        .focused = true,
        .maximized = true,
        .fullscreen = true}},
      // Each coordinate has its own default.
      {"{ .x = 3, .height = 333 }", {.label = "L", .x = 3, .height = 333}},
      {"{ .scale = nan, .width = inf }", {.label = "L"}},
      {"{ .open = false }", {.label = "L", .open = false}},
      {"{ .focused = TRUE, .open = True }", {.label = "L"}},
      {"{ .focused = truex, .maximized = falsey }", {.label = "L", .focused = true}},
      {"{ .focused = tru }", {.label = "L"}},
      {"{ .open =    false }", {.label = "L", .open = false}},
      {"{ .open false }", {.label = "L"}},
      // Field order does not matter, and fields the reader does not know
      // are passed over.
      {"{ .scale = 3, .other = 9, .id = 5 }", {.id = 5, .label = "L", .scale = 3}},
      // Numbers: only digits, "-" and "." in one whole decimal.
      {"{ .x = +5, .y = 1.2.3, .width = -, .height = 1e3 }", {.label = "L", .height = 1}},
      {"{ .x = .5, .y = 2., .height = 1000000000000000000000000000000000000000 }", {.label = "L", .x = 0.5f, .y = 2}},
      // Ids: digits only; past 2^64 - 1 or no digit at all gives 0.
      {"{ .id = 18446744073709551615 }", {.id = 18446744073709551615u, .label = "L"}},
      {"{ .id = 18446744073709551616 }", {.label = "L"}},
      {"{ .id = 99999999999999999999999 }", {.label = "L"}},
      {"{ .id = x7 }", {.label = "L"}},
      {"{ .id = 12abc }", {.id = 12, .label = "L"}},
      // Bad escapes, a raw control byte or no closing quote leave the title
      // absent.
      {"{ .title = \"a\\qb\" }", {.label = "L"}},
      {"{ .title = \"a\\x4\" }", {.label = "L"}},
      {"{ .title = \"a\\xg0\" }", {.label = "L"}},
      {"{ .title = \"a\tb\" }", {.label = "L"}},
      {"{ .title = \"abc", {.label = "L"}},
      {"{ .title = \"\\x41\\X\" }", {.label = "L"}},
      {"{ .title = \"\\x4a\\x4A\" }", {.label = "L", .title = "JJ"}},
      // A name inside a quoted string is not the field.
      {"{ .title = \".open = false, .x = 900, .id = 3\", .open = true, .x = 10 }",
       {.label = "L", .title = ".open = false, .x = 900, .id = 3", .x = 10}},
      {"{ .title = \"q\\\" .x = 900\", .x = 11 }", {.label = "L", .title = "q\" .x = 900", .x = 11}},
      {"{ .title = \".x = 900\" }", {.label = "L", .title = ".x = 900"}},
  };
  for (const auto& c : cases) {
    char strings[64];
    ByteWriter sw(strings, sizeof strings);
    const WindowStateRecord r = parseRecord(c.record, "L", sw);
    SCOPED_TRACE(c.record);
    EXPECT_EQ(r.id, c.want.id);
    EXPECT_EQ(r.label, c.want.label);
    EXPECT_EQ(r.title, c.want.title);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
    EXPECT_EQ(r.scale, c.want.scale);
    EXPECT_EQ(r.open, c.want.open);
    EXPECT_EQ(r.focused, c.want.focused);
    EXPECT_EQ(r.maximized, c.want.maximized);
    EXPECT_EQ(r.fullscreen, c.want.fullscreen);
    // hidden is not part of the file, so a record read back has it false.
    EXPECT_FALSE(r.hidden);
  }
}

// In the raw literal, \t is a backslash and a t, so there is an escape to decode. The value takes
// five bytes, a, b, tab, c and d: room for 5 or 6 is enough, 0 to 4 is not.
TEST(WindowStateFields, AStringBufferTooSmallLeavesTheFieldAbsentAndKeepsNothing) {
  const std::string_view record = R"({ .title = "ab\tcd" })";
  for (size_t cap = 0; cap <= 6; ++cap) {
    char buf[8];
    ByteWriter sw(buf, cap);
    const auto got = parseStringField(record, ".title", sw);
    if (cap >= 5) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, "ab\tcd");
    } else {
      EXPECT_FALSE(got.has_value());
      // Bytes decoded before the room ran out are taken back, so a failed field uses up nothing of
      // the buffer it shares with other fields.
      EXPECT_EQ(sw.size(), 0u);
    }
  }
}

// Braces and labels count only outside quoted strings, so "t}{" and a title that holds a whole
// record with a label of its own are plain text. A record needs both braces: one without its "}"
// or its "{" gives nothing.
TEST(WindowStateScan, SplitsTheTextIntoLabelledRecords) {
  struct Case {
    std::string text;
    std::vector<std::string> labels;
    std::vector<std::string> titles;
  } cases[] = {
      {"", {}, {}},
      {"unrelated text without records", {}, {}},
      {".label = \"x\" }", {}, {}},
      {"{ .label = \"open\"", {}, {}},
      // Around and between records anything goes; a record without a label,
      // with an empty or a malformed one, is passed over.
      {"// note\n{ .label = \"a\", .title = \"t}{\" } junk { .title = \"no label\" } { .label = \"\" } "
       "{ .label = \"b\\q\" } { .label = \"c\\td\", .title = \"\\\"}\" }",
       {"a", "c\td"},
       {"t}{", "\"}"}},
      // A "}" before the label closes nothing that holds it; the scan goes on.
      {"{ } .label = \"lost\" { .label = \"found\" }", {"found"}, {""}},
      {"{ .title = \"x\", } .label = \"z\"", {}, {}},
      // A ".label" after a record's "}" finds that record's "{" again: it is
      // read once all the same, and the records after it are still found.
      {"{ .label = \"main\" } .label .label .label { .label = \"b\" } .label", {"main", "b"}, {"", ""}},
      {wsText({{.label = "main", .title = "{ .label = \"fake\" }"}, {.label = "w2"}}),
       {"main", "w2"},
       {"{ .label = \"fake\" }", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char strings[256];
    ByteWriter sw(strings, sizeof strings);
    RecordList records;
    readRecords(c.text, sw, records);
    ASSERT_EQ(records.size(), c.labels.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].label, c.labels[i]);
      EXPECT_EQ(records[i].title, c.titles[i]);
    }
  }
}

TEST(WindowStateScan, KeepsTheFirstSixteenRecords) {
  std::vector<WindowStateRecord> many;
  std::vector<std::string> labels;
  // All labels are made before a record takes one: a later push_back could move the strings that
  // the records may refer to.
  for (int i = 0; i < 20; ++i) labels.push_back(test::numbered("w", i));
  for (int i = 0; i < 20; ++i) many.push_back({.id = static_cast<uint64_t>(i + 1), .label = labels[i]});
  const std::string text = wsText(many);
  // The labels w0 to w15 have 38 bytes, more than this buffer. They hold no escapes and so take no
  // room in it.
  char strings[16];
  ByteWriter sw(strings, sizeof strings);
  RecordList records;
  readRecords(text, sw, records);
  ASSERT_EQ(records.size(), kMaxRecords);
  EXPECT_EQ(records[15].label, "w15");
  EXPECT_EQ(records[15].id, 16u);
}

// Each case gives the file before a save, the window and the exact file after it. A save replaces
// the first record that has the window's label or its non-zero id, or else adds the window at the
// end, and writes all records anew. So old text around the records disappears, and kept records
// come out with their defaults filled in.
TEST(WindowStateSave, MergesTheWindowIntoTheFile) {
  // 16 records as the writer wrote them, for the full-list case.
  std::vector<std::string> labels;
  for (int i = 0; i < 16; ++i) labels.push_back(test::numbered("w", i));
  std::vector<WindowStateRecord> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({.id = static_cast<uint64_t>(100 + i), .label = labels[i]});
  const std::string sixteenText = wsText(sixteen);
  std::vector<WindowStateRecord> replaced = sixteen;
  // The last of the sixteen, so the search must reach the end of a full list; the replaced record
  // keeps its place.
  replaced[15] = {.id = 115, .label = "w15", .x = 7};
  const std::string sixteenReplaced = wsText(replaced);

  const WindowStateRecord mainWin{
      .id = 1, .label = "main", .title = "Notes", .x = 10, .y = 20, .width = 800, .height = 600, .scale = 2};
  const std::string mainLine = wsLine(
      ".id = 1, .label = \"main\", .title = \"Notes\", .open = true, .focused = false, .x = 10, .y = 20, "
      ".width = 800, .height = 600, .scale = 2, .maximized = false, .fullscreen = false");
  const std::string onlyMain = kWsHeader + mainLine + kWsFooter;
  std::string sixteenStrayLabels;
  // If each stray .label read the record before it again, the copies of main would fill the
  // sixteen places and "other" would be lost from the rewritten file.
  for (int i = 0; i < 16; ++i) sixteenStrayLabels += " .label";
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nothing: no file
    WindowStateRecord window;
    std::string after;
  } cases[] = {
      {"missing file", std::nullopt, mainWin, onlyMain},
      {"empty file", "", mainWin, onlyMain},
      {"unrelated text", "hello {\n} world .label\n", mainWin, onlyMain},
      {"same window again", onlyMain, mainWin, onlyMain},
      {"hidden is never written",
       std::nullopt,
       {.id = 1,
        .label = "main",
        .title = "Notes",
        .x = 10,
        .y = 20,
        .width = 800,
        .height = 600,
        .scale = 2,
        .hidden = true},
       onlyMain},
      {"missing width reads 720, height kept",
       "{ .id = 9, .label = \"old\", .x = 1, .y = 2, .height = 300, .scale = nan, .focused = TRUE }", mainWin,
       kWsHeader +
           wsLine(".id = 9, .label = \"old\", .title = \"\", .open = true, .focused = false, .x = 1, .y = 2, "
                  ".width = 720, .height = 300, .scale = 1, .maximized = false, .fullscreen = false") +
           mainLine + kWsFooter},
      {"two main records: the first is replaced, the second kept",
       kWsHeader + wsLine(".id = 5, .label = \"main\", .x = 1") +
           wsLine(".id = 6, .label = \"main\", .title = \"second\", .open = false, .x = 3") + kWsFooter,
       mainWin,
       kWsHeader + mainLine +
           wsLine(".id = 6, .label = \"main\", .title = \"second\", .open = false, .focused = false, .x = 3, .y = 0, "
                  ".width = 720, .height = 480, .scale = 1, .maximized = false, .fullscreen = false") +
           kWsFooter},
      {"a relabelled window is found by its id and takes the new label",
       wsText({{.id = 3, .label = "other"}, {.id = 1, .label = "old name", .title = "x"}}), mainWin,
       wsText({{.id = 3, .label = "other"}, mainWin})},
      {"id 0 never matches by id",
       wsText({{.id = 0, .label = "a"}}),
       {.id = 0, .label = "b"},
       wsText({{.id = 0, .label = "a"}, {.id = 0, .label = "b"}})},
      // Records are tried in file order, each by its label, then by its id.
      {"the first record holding the label or the id",
       wsText({{.id = 1, .label = "x"}, {.id = 2, .label = "main"}}),
       {.id = 1, .label = "main", .x = 5},
       wsText({{.id = 1, .label = "main", .x = 5}, {.id = 2, .label = "main"}})},
      {"16 records and a 17th window: the same 16", sixteenText, mainWin, sixteenText},
      {"stray label words after a record read it once",
       kWsHeader + "    .{ .id = 1, .label = \"main\", .x = 5 }" + sixteenStrayLabels + "\n" +
           wsLine(".id = 2, .label = \"other\"") + kWsFooter,
       {.id = 3, .label = "new"},
       wsText({{.id = 1, .label = "main", .x = 5}, {.id = 2, .label = "other"}, {.id = 3, .label = "new"}})},
      {"16 records and one of them: replaced", sixteenText, {.id = 115, .label = "w15", .x = 7}, sixteenReplaced},
      {"a title holding fields does not change the window",
       wsText({{.id = 4, .label = "t", .title = ".open = false, .x = 900", .x = 12}}), mainWin,
       wsText({{.id = 4, .label = "t", .title = ".open = false, .x = 900", .x = 12}, mainWin})},
  };
  WsGrammar grammar;
  // Modes of new files and folders depend on the umask; with 022 the checks for 0644 and 0755
  // below have one answer wherever the test runs.
  const mode_t oldMask = umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // Two levels, so that with no file before it the save has to make the parent folder as well.
    const std::string folder = dir.file("state/app");
    const std::string file = folder + "/window-state.txt";
    if (c.before) {
      ASSERT_TRUE(std::filesystem::create_directories(folder));
      test::writeFile(file, *c.before);
    }
    WsWork work;
    // A seventeenth window is not an error: the save succeeds and the file keeps its sixteen
    // records.
    ASSERT_TRUE(work.save(folder, file, c.window));
    EXPECT_EQ(test::readFile(file), c.after);
    EXPECT_EQ(wsFolderEntries(folder), std::vector<std::string>{"window-state.txt"});
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    if (!c.before) {
      ASSERT_EQ(stat(dir.file("state").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
    grammar.add(file, wsLines(c.after));
  }
  // The umask belongs to the process, so tests that run later would otherwise inherit 022.
  umask(oldMask);
}

TEST(WindowStateSave, ReadsBackWhatItWroteWhateverTheTexts) {
  // Windows saved one after another, with texts full of escapes and of
  // field names, each read back as it went in.
  std::vector<WindowStateRecord> windows = {
      {.id = 1, .label = "main", .title = ".open = false, .x = 900, .width = 1", .x = -20.5f, .width = 1024.25f},
      {.id = 2, .label = "q\"\\\t\n\r\x01\x1f\x7f", .title = "Caf\xc3\xa9 } { .label = \"main\"", .y = 0.1f},
      {.id = 18446744073709551615u, .label = "{", .title = "}", .open = false, .focused = true, .maximized = true},
      {.id = 7, .label = ".label = \"x\"", .title = "\\x41", .scale = 1.5f, .fullscreen = true},
  };
  test::TempDir dir;
  const std::string folder = dir.file("s");
  const std::string file = folder + "/window-state.txt";
  WsWork work;
  // No two windows share a label or an id, so each save adds one. Later saves parse and rewrite
  // the earlier records: the first window is written four times and read three times by the saves
  // alone before the comparison.
  for (const auto& w : windows) ASSERT_TRUE(work.save(folder, file, w));
  WsGrammar grammar;
  grammar.add(file, 4);
  const std::string text = test::readFile(file);
  EXPECT_EQ(text, wsText(windows));
  std::vector<char> strings(4096);
  ByteWriter sw(strings.data(), strings.size());
  RecordList records;
  readRecords(text, sw, records);
  ASSERT_EQ(records.size(), windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    const auto& a = records[i];
    const auto& b = windows[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.label, b.label);
    // The last title is four characters that look like an escape. Its backslash is written
    // doubled, so it comes back as \x41 and not as A.
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.open, b.open);
    EXPECT_EQ(a.focused, b.focused);
    EXPECT_EQ(a.maximized, b.maximized);
    EXPECT_EQ(a.fullscreen, b.fullscreen);
  }
}

TEST(WindowStateSave, RefusesWhatIsNotARegularFileAndLeavesIt) {
  // Opening a FIFO to read blocks until a writer opens it, and none does here; the guard covers
  // the save and readMainFrame below.
  WsHangGuard guard;
  struct Case {
    const char* what;
    int (*make)(const char*);
  } cases[] = {
      {"a folder", [](const char* p) { return mkdir(p, 0755); }},
      {"a FIFO", [](const char* p) { return mkfifo(p, 0644); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string folder = dir.file("state");
    const std::string file = folder + "/window-state.txt";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    ASSERT_EQ(c.make(file.c_str()), 0);
    // A rename can put a new file over a FIFO without any error, so refusing is checked by the
    // inode and the file type in st_mode, not only by the returned error.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    WsWork work;
    const Status s = work.save(folder, file, {.id = 1, .label = "main"});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), ErrorName::InputOutput);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(wsFolderEntries(folder), std::vector<std::string>{"window-state.txt"});
    EXPECT_FALSE(readMainFrame(file).has_value());
  }
}

TEST(WindowStateSave, FailsWithoutTouchingTheFile) {
  test::TempDir dir;
  WsWork work;
  // The state folder cannot be made: a file stands in its way.
  test::writeFile(dir.file("blocker"), "x");
  // mkdir below a regular file fails with ENOTDIR, which comes back as NotDir.
  const Status blocked = work.save(dir.file("blocker/state"), dir.file("blocker/state/w.txt"), {.label = "main"});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), ErrorName::NotDir);
  // A text beyond the text buffer: the file keeps what it held.
  const std::string folder = dir.file("state");
  const std::string file = folder + "/w.txt";
  ASSERT_TRUE(work.save(folder, file, {.label = "main"}));
  const std::string before = test::readFile(file);
  // The title alone is as long as the buffer, so with the rest of the record it cannot fit.
  const std::string huge(kTextBufferBytes, 'a');
  const Status tooLarge = work.save(folder, file, {.label = "big", .title = huge});
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error(), ErrorName::WriteFailed);
  // The error is known before the old file is replaced, so it and the folder stay as they were.
  EXPECT_EQ(test::readFile(file), before);
  EXPECT_EQ(wsFolderEntries(folder), std::vector<std::string>{"w.txt"});
  // A window without a label has nothing to be found by and is not saved.
  ASSERT_TRUE(work.save(folder, file, {.id = 3, .label = ""}));
  EXPECT_EQ(test::readFile(file), before);
}

TEST(WindowStateStartup, ReadsTheMainFrameFromTheFileStart) {
  WsHangGuard guard;
  const std::string mainRec = "{ .label = \"main\", .x = 11, .y = 22, .height = 333 }";
  // Startup reads only the first 8192 bytes, and a record counts when its closing brace is among
  // them. The cut case leaves 20 bytes for the record, enough for the whole label main but not for
  // the brace, and gives nothing. In the last case the record ends exactly on byte 8192 and is
  // read.
  const std::string filler(kStartupReadBytes, ' ');
  struct Case {
    const char* what;
    std::optional<std::string> content;
    std::optional<WindowFrame> want;
  } cases[] = {
      {"missing file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"written file", wsText({{.label = "w"}, {.label = "main", .x = -4, .y = 5.5f, .width = 640, .height = 400}}),
       WindowFrame{-4, 5.5f, 640, 400}},
      {"first main wins", mainRec + "{ .label = \"main\", .x = 99 }", WindowFrame{11, 22, 720, 333}},
      {"label exactly main", "{ .label = \"Main\", .x = 1 } { .label = \"main2\" } " + mainRec,
       WindowFrame{11, 22, 720, 333}},
      {"escaped label", "{ .label = \"m\\x61in\", .x = 5 }", WindowFrame{5, 0, 720, 480}},
      {"main past the first 8192 bytes", filler + mainRec, std::nullopt},
      {"main cut at 8192 bytes", filler.substr(0, kStartupReadBytes - 20) + mainRec, std::nullopt},
      {"main within 8192 bytes", filler.substr(0, kStartupReadBytes - mainRec.size()) + mainRec,
       WindowFrame{11, 22, 720, 333}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string file = dir.file("window-state.txt");
    if (c.content) test::writeFile(file, *c.content);
    const auto got = readMainFrame(file);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->x, c.want->x);
    EXPECT_EQ(got->y, c.want->y);
    EXPECT_EQ(got->width, c.want->width);
    EXPECT_EQ(got->height, c.want->height);
  }
}

TEST(WindowStateStartup, AMainRecordPastTheStartIsStillMergedBySaves) {
  test::TempDir dir;
  const std::string folder = dir.file("state");
  const std::string file = folder + "/window-state.txt";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  const std::string filler(kStartupReadBytes, ' ');
  // The record lies right behind the 8192 bytes read at startup, but a save reads more of the file
  // and finds it.
  test::writeFile(file, filler + "{ .id = 1, .label = \"main\", .x = 11 }");
  EXPECT_FALSE(readMainFrame(file).has_value());
  WsWork work;
  ASSERT_TRUE(work.save(folder, file, {.id = 2, .label = "other"}));
  EXPECT_EQ(test::readFile(file), wsText({{.id = 1, .label = "main", .x = 11}, {.id = 2, .label = "other"}}));
  WsGrammar grammar;
  grammar.add(file, 2);
  // The rewrite dropped the filler, which moved main to the front, where startup now finds it.
  const auto frame = readMainFrame(file);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->x, 11);
}

TEST(WindowStateSave, ReplacesTheFileWholeInsteadOfRewritingIt) {
  test::TempDir dir;
  const std::string folder = dir.file("state");
  const std::string file = folder + "/window-state.txt";
  WsWork work;
  ASSERT_TRUE(work.save(folder, file, {.id = 1, .label = "main"}));
  const std::string first = test::readFile(file);
  // A second name for the old file keeps the old bytes: the save wrote a new
  // file and renamed it over the path, never cut the old one open.
  ASSERT_EQ(link(file.c_str(), dir.file("old").c_str()), 0);
  ASSERT_TRUE(work.save(folder, file, {.id = 2, .label = "second"}));
  EXPECT_EQ(test::readFile(dir.file("old")), first);
  EXPECT_EQ(test::readFile(file), wsText({{.id = 1, .label = "main"}, {.id = 2, .label = "second"}}));
  EXPECT_EQ(wsFolderEntries(folder), std::vector<std::string>{"window-state.txt"});
}
