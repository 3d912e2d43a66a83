// vorlin-measure as a real process: the headless platform and the stand-in
// host measure alike, a width is the f32 sum of its advances (python3 adds
// them up as the outside reader), the estimate is the measurer-free width,
// and bad arguments exit 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.hpp"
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
