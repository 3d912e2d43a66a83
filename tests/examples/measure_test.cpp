// vorlin-measure as a real process: the headless platform and the stand-in
// host measure alike, a width is the f32 sum of its advances (python3 adds
// them up as the outside reader), the estimate is the measurer-free width,
// font ids find their faces (bundled files, system fonts), and bad
// arguments exit 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/freetype_face.hpp"
#include "support/test_support.hpp"
#include "vorlin/text/metrics.hpp"

using vorlin::test::ChildProcess;
using vorlin::test::ToolRun;

namespace {

ToolRun run(const std::vector<std::string>& args) {
  return vorlin::test::runTool(vorlin::test::pathFromEnv("VORLIN_MEASURE_TOOL"), args);
}

struct Case {
  std::string font, size, text;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"1", "13", "Hello, world"},
      {"2", "12", "for (i = 0; i < n; ++i)"},
      {"4", "10", "A"},
      {"3", "0.5", "tiny"},
      {"70", "17.25", "Grüße → 世界 ☃ 😀"},
      {"1", "13", "tab\there\r\nline"},
      {"0", "40", "\xF0\x9F\x98\x80\xE2\x94\x80"},
      {"2", "9", ""},
  };
  return all;
}

// Checks one output with python3: the advances' f32 sum in byte order is the
// width, and the advances are one per byte.
constexpr const char* kCheck = R"(import struct, sys
def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]
lines = open(sys.argv[1]).read().split("\n")
width = float(lines[0].split(" ")[1])
advances = [float(a) for a in lines[2].split(" ")[1:]]
total = 0.0
for a in advances:
    total = f32(total + f32(a))
print(len(advances), "same" if f32(width) == total else "differs %r %r" % (width, total))
)";

}  // namespace

TEST(MeasureTool, HeadlessAndStandInHostPrintTheSameAndWidthsAreTheirAdvancesSum) {
  vorlin::test::TempDir dir;
  for (const Case& c : cases()) {
    const ToolRun headless = run({"--platform", "headless", "--font", c.font, "--size", c.size, "--", c.text});
    const ToolRun host = run({"--platform", "host", "--font", c.font, "--size", c.size, "--", c.text});
    ASSERT_EQ(headless.status, 0) << headless.err;
    ASSERT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(headless.out, host.out) << c.text;
    EXPECT_EQ(headless.err, "");

    const std::string path = dir.file("out");
    vorlin::test::writeFile(path, headless.out);
    const auto py = vorlin::test::runPython(dir, kCheck, path);
    ASSERT_EQ(py.status, 0) << headless.out;
    EXPECT_EQ(py.out, std::to_string(c.text.size()) + " same\n") << c.text << "\n" << headless.out;
  }
}

TEST(MeasureTool, WithoutAMeasurerTheWidthIsTheEstimateAndThereAreNoAdvances) {
  for (const Case& c : cases()) {
    const ToolRun r = run({"--platform", "none", "--font", c.font, "--size", c.size, "--", c.text});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t w = r.out.find('\n');
    ASSERT_NE(w, std::string::npos);
    const std::string widthLine = r.out.substr(0, w);
    EXPECT_EQ(r.out, widthLine + "\nestimate " + widthLine.substr(6) + "\nadvances none\n") << c.text;
  }
  // The estimate of the letter A in bold at size 10.
  EXPECT_EQ(run({"--platform", "none", "--font", "4", "--size", "10", "A"}).out,
            "width 6.968\nestimate 6.968\nadvances none\n");
}

TEST(MeasureTool, InvalidUtf8FallsBackToTheEstimateOnThePlatforms) {
  const ToolRun r = run({"--platform", "headless", "--size", "10", "ab\xE9"});
  ASSERT_EQ(r.status, 0) << r.err;
  const ToolRun none = run({"--platform", "none", "--size", "10", "ab\xE9"});
  EXPECT_EQ(r.out, none.out);
}

TEST(MeasureTool, BadArgumentsExit2) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--font"},
      {"--font", "x", "a"},
      {"--font", "-1", "a"},
      {"--size", "nan", "a"},
      {"--size", "inf", "a"},
      {"--size", "12px", "a"},
      {"--platform", "cocoa", "a"},
      {"--unknown", "a"},
      {"one", "two"},
      {"--", "a", "b"},
  };
  for (const auto& args : bad) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vorlin-measure"), std::string::npos);
  }
}

// --help is the usage with each flag, on standard output.
TEST(MeasureTool, HelpNamesEveryFlag) {
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* flag : {"usage: vorlin-measure", "--font", "--size", "--platform"}) {
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag << "\n" << help.out;
  }
}

namespace {

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// FreeType's width of a text in a font file: each code point's advance
// (glyph 0 when it has none) at the size as f32, summed in f32.
float freeTypeWidth(const std::string& file, std::string_view text, double size) {
  const std::string bytes = vorlin::test::readFile(file);
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  vorlin::test::FreeTypeFace ft(data);
  if (!ft.ready()) return -1;
  float width = 0;
  for (const char c : text) {
    FT_Fixed units = 0;
    if (FT_Get_Advance(ft.face(), FT_Get_Char_Index(ft.face(), static_cast<FT_ULong>(c)), FT_LOAD_NO_SCALE, &units) !=
        0) {
      return -1;
    }
    width += static_cast<float>(static_cast<double>(units) * size / ft.face()->units_per_EM);
  }
  return width;
}

}  // namespace

// The stand-in host's fonts by id in a real process, against fontconfig's
// fc-match and FreeType. With VORLIN_STANDIN_EMBEDDED_FONTS=0 the built-in
// Geist faces are not known by name, as for an application without its font
// files: then the font files of the working folder's "fonts" are what the
// names find (any depth, the extension in any case), not a hidden file or
// one in a hidden folder, and a FIFO among them holds nothing up.
TEST(MeasureTool, FontIdsFindBundledFilesByNameElseTheSystemsFonts) {
  vorlin::test::TempDir bundled, empty;
  const std::string fonts = bundled.file("fonts");
  for (const std::string& folder : {fonts, fonts + "/sub", fonts + "/.hidden"}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  }
  const std::string geist = std::string(VORLIN_FONT_DIR) + "/Geist-Regular.ttf";
  const std::string mono = std::string(VORLIN_FONT_DIR) + "/GeistMono-Regular.ttf";
  vorlin::test::writeFile(fonts + "/sub/X.TTF", vorlin::test::readFile(mono));
  vorlin::test::writeFile(fonts + "/.G.ttf", vorlin::test::readFile(geist));
  vorlin::test::writeFile(fonts + "/.hidden/G.ttf", vorlin::test::readFile(geist));
  ASSERT_EQ(mkfifo((fonts + "/pipe.ttf").c_str(), 0644), 0);
  const auto fcMatch = [](const std::string& pattern) {
    return commandOutput("fc-match -f '%{file}' '" + pattern + "'");
  };

  struct Case {
    const vorlin::test::TempDir* folder;
    bool withheld;
    std::string font, face;
  };
  const Case cases[] = {
      {&bundled, true, "2", mono},                   // found by name in fonts/sub/X.TTF
      {&bundled, true, "1", fcMatch("sans-serif")},  // the hidden Geist files are not
      {&empty, true, "2", fcMatch("monospace")},     // no "Geist Mono": the monospaced system font
      {&empty, true, "7", fcMatch("sans-serif")},
      {&empty, false, "7", geist},  // the base sans
      {&empty, false, "100", geist},
      {&empty, false, "4", fcMatch("sans-serif:bold")},  // no bold Geist: the bold system font
  };
  const std::string text = "iW mx";
  for (const Case& c : cases) {
    const std::string command = "cd '" + c.folder->path() + "' && exec '" +
                                vorlin::test::pathFromEnv("VORLIN_MEASURE_TOOL") +
                                "' --platform host --size 20 --font " + c.font + " '" + text + "'";
    ChildProcess p({"/bin/sh", "-c", command},
                   {c.withheld ? "VORLIN_STANDIN_EMBEDDED_FONTS=0" : "-VORLIN_STANDIN_EMBEDDED_FONTS"});
    ASSERT_EQ(p.wait(20), 0) << p.err();
    const std::string out = p.out();
    ASSERT_EQ(out.rfind("width ", 0), 0u) << out;
    const float width = std::stof(out.substr(6, out.find('\n') - 6));
    EXPECT_EQ(width, freeTypeWidth(c.face, text, 20)) << "font " << c.font << " " << c.face;
  }
}
