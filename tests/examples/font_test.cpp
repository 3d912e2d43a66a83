// vorlin-font as a real process: the built-in faces' records, glyph lookups
// and advances as FreeType reads them, and hostile files refused with a
// reason and exit 1, never a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/freetype_face.hpp"
#include "support/test_support.hpp"
#include "support/ttf_builder.hpp"
#include "vorlin/font/font_ttf.hpp"

using vorlin::test::ChildProcess;
using vorlin::test::ToolRun;

namespace font_ttf = vorlin::font_ttf;

namespace {

// The path of the tool comes from the environment, so these tests need VORLIN_FONT_TOOL set by
// whatever starts them.
std::string fontTool() { return vorlin::test::pathFromEnv("VORLIN_FONT_TOOL"); }

ToolRun run(const std::vector<std::string>& args) { return vorlin::test::runTool(fontTool(), args); }

// The length is passed explicitly because font data holds zero bytes, at which a plain C string
// would end. The result is a copy of the bytes.
std::string bytesOf(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Everything after the first line ("face ..."), which names the source.
std::string afterFirstLine(const std::string& s) { return s.substr(s.find('\n') + 1); }

}  // namespace

// The table figures are pinned as literals, so replacing the embedded font means updating them
// here.
TEST(FontTool, InfoPrintsTheRegularFacesRecord) {
  const ToolRun r = run({"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The maxima come from the library itself, so this part checks how the tool prints them and not
  // whether their values are right.
  const auto m = font_ttf::declaredGlyphMaxima(font_ttf::geistRegularBytes());
  std::ostringstream maxima;
  maxima << "declared_maxima points " << m.max_points << " contours " << m.max_contours << " composite_points "
         << m.max_composite_points << " composite_contours " << m.max_composite_contours << " component_elements "
         << m.max_component_elements << " component_depth " << m.max_component_depth << "\n";
  // The figures agree with each other: 825 metrics of 4 bytes make the 3300 bytes of hmtx, and
  // short loca offsets, 2 bytes for each of 825 + 1 entries, make 1652.
  EXPECT_EQ(r.out,
            "face regular (built-in Geist-Regular.ttf)\n"
            "bytes 71112\nunits_per_em 1000\nglyph_count 825\nhmetric_count 825\nascent 920\ndescent -220\n"
            "long_loca false\ncmap_subtable 45316\nloca 40156 1652\nglyf 236 39888\nhmtx 41864 3300\n" +
                maxima.str());
}

// The built-in records (pre-parsed at build time) print exactly as the same
// bytes parsed at run time from a file.
TEST(FontTool, BuiltInRecordsEqualTheirFilesParsedAtRunTime) {
  vorlin::test::TempDir dir;
  struct {
    const char* name;
    std::span<const uint8_t> bytes;
  } faces[] = {{"regular", font_ttf::geistRegularBytes()}, {"mono", font_ttf::geistMonoBytes()}};
  for (const auto& f : faces) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.file(std::string(f.name) + ".ttf");
    vorlin::test::writeFile(path, bytesOf(f.bytes));
    // --face takes either a built-in name or a path, so the two runs differ only in where the face
    // comes from.
    const ToolRun builtIn = run({"--face", f.name, "info"});
    const ToolRun fromFile = run({"--face", path, "info"});
    ASSERT_EQ(builtIn.status, 0) << builtIn.err;
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out.substr(0, fromFile.out.find('\n')), "face " + path);
    EXPECT_EQ(afterFirstLine(builtIn.out), afterFirstLine(fromFile.out));
    // Two outputs that both lacked the maxima would still compare equal above, so their presence
    // is checked separately.
    EXPECT_NE(builtIn.out.find("\ndeclared_maxima points "), std::string::npos);
  }
}

TEST(FontTool, GlyphAndAdvancesAgreeWithFreeType) {
  struct {
    const char* name;
    std::span<const uint8_t> bytes;
  } faces[] = {{"regular", font_ttf::geistRegularBytes()}, {"mono", font_ttf::geistMonoBytes()}};
  for (const auto& f : faces) {
    SCOPED_TRACE(f.name);
    vorlin::test::FreeTypeFace ft(f.bytes);
    ASSERT_TRUE(ft.ready());
    // FT_LOAD_NO_SCALE yields the advance in font units, with no pixel size set on the face. A
    // failed lookup is reported but does not stop the test; the text is then that of the initial
    // 0.
    auto advance = [&](FT_UInt g) {
      FT_Fixed a = 0;
      EXPECT_EQ(FT_Get_Advance(ft.face(), g, FT_LOAD_NO_SCALE, &a), 0);
      return std::to_string(a);
    };
    // The same code points in each spelling, one above the BMP.
    const ToolRun r = run({"--face", f.name, "glyph", "A", "\xC3\xA9", "U+2192", "0x4E00", "65", "u+1f600"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    // Whatever the spelling, the tool labels a code point as U+ and upper-case hex, in argument
    // order. U+0041 comes twice because decimal 65 is also "A".
    for (const auto& [label, c] : std::vector<std::pair<std::string, FT_ULong>>{
             {"U+0041", 0x41}, {"U+00E9", 0xE9}, {"U+2192", 0x2192}, {"U+4E00", 0x4E00}, {"U+0041", 0x41}}) {
      // FreeType returns 0 for a character the face lacks, so the expected line then names glyph 0
      // with its advance.
      const FT_UInt g = FT_Get_Char_Index(ft.face(), c);
      expected += label + " glyph " + std::to_string(g) + " advance " + advance(g) + "\n";
    }
    // Glyph 0 is fixed here instead of being asked of FreeType, so the test also fails if the tool
    // ever finds a glyph for this code point.
    expected += "U+1F600 glyph 0 advance " + advance(0) + "\n";
    EXPECT_EQ(r.out, expected);

    const ToolRun all = run({"--face", f.name, "advances"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::string every;
    for (FT_Long g = 0; g < ft.face()->num_glyphs; ++g) {
      every += "glyph " + std::to_string(g) + " advance " + advance(static_cast<FT_UInt>(g)) + "\n";
    }
    EXPECT_EQ(all.out, every);
  }
}

TEST(FontTool, HostileFilesAreRefusedWithTheReason) {
  vorlin::test::TempDir dir;
  const std::string regular = bytesOf(font_ttf::geistRegularBytes());
  // Only the table count is changed, a two-byte field at offset 4, so the rest of the file is
  // still the regular face.
  std::string flipped = regular;
  flipped[4] = 0;  // numTables 0
  flipped[5] = 0;
  vorlin::test::TtfPlan complexSpec;
  // Entry 0 is the declared point count: 2000 is over the budget of 1024, while the other maxima
  // in the expected message stay within theirs.
  complexSpec.maxima[0] = 2000;
  const auto complex = vorlin::test::buildTtf(complexSpec);
  std::string noise;
  // A fixed seed gives the same noise on each run. It must not be zero, since shifts and xors
  // would then produce only zeros.
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 4096; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    noise.push_back(static_cast<char>(x));
  }

  struct Case {
    std::string file;
    std::string contents;  // written unless the case makes the path itself
    std::string reason;
  } cases[] = {
      {"empty.ttf", "", "FontParseFailed"},
      {"cut.ttf", regular.substr(0, 5000), "FontParseFailed"},
      {"no-tables.ttf", flipped, "FontParseFailed"},
      {"noise.ttf", noise, "FontParseFailed"},
      {"complex.ttf", bytesOf(complex),
       "FontGlyphTooComplex: declares points 2000 contours 10 composite_points 200 composite_contours 20 "
       "component_elements 3 component_depth 2; budgets points 1024 contours 128 composite_points 1024 "
       "composite_contours 128 component_elements 8 component_depth 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    vorlin::test::writeFile(path, c.contents);
    // Both commands must refuse before printing anything, hence the empty standard output.
    for (const char* command : {"info", "advances"}) {
      const ToolRun r = run({"--face", path, command});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "vorlin-font: " + path + ": " + c.reason + "\n");
    }
  }

  // What is not a regular file is refused without waiting on it.
  const std::string fifo = dir.file("fifo.ttf");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a tool
  // that simply opened the path would hang. Mode 0600 lets the owner read it, so permissions are
  // not what refuses it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct {
    std::string path;
    std::string reason;
  } unreadable[] = {{fifo, "InputOutput"}, {dir.path(), "InputOutput"}, {dir.file("missing.ttf"), "FileNotFound"}};
  for (const auto& u : unreadable) {
    const ToolRun r = run({"--face", u.path, "info"});
    EXPECT_EQ(r.status, 1) << u.path;
    // These fail before any parsing, which the "cannot read: " part of the message tells apart
    // from the refusals above.
    EXPECT_EQ(r.err, "vorlin-font: " + u.path + ": cannot read: " + u.reason + "\n");
  }
}

TEST(FontTool, BadArgumentsExitTwo) {
  // Status 2 marks a wrong command line, while a bad font file gives 1. U+110000 is one past the
  // last code point, "0x" has no digits, "AB" is two characters, and the last case names a face
  // but no command.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"draw"},
      {"glyph"},
      {"info", "A"},
      {"advances", "A"},
      {"glyph", "U+110000"},
      {"glyph", "0x"},
      {"glyph", "AB"},
      {"glyph", "\xC3"},          // a cut character
      {"glyph", "\xED\xA0\x80"},  // a surrogate
      {"glyph", "\xC0\x81"},      // an overlong form
      {"--face"},
      {"--face", "mono"},
  };
  for (const auto& args : cases) {
    const ToolRun r = run(args);
    // The joined arguments identify the failing case in the messages; for the empty case they are
    // empty too.
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.status, 2) << joined;
    EXPECT_EQ(r.out, "") << joined;
    // Only the presence of a message is required, so its wording can change freely.
    EXPECT_NE(r.err, "") << joined;
  }
}

// --help is the usage with the face flag and each command, on standard output.
TEST(FontTool, HelpNamesEveryCommand) {
  const ToolRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The words are searched for one by one, so the layout and order of the usage text are left
  // open.
  for (const char* word : {"usage: vorlin-font", "--face", "info", "glyph", "advances"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
  }
}
