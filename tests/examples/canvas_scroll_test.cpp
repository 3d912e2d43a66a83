// `vorlin-canvas scroll` as a process: python3's own f32 model of the wheel
// and momentum steps over thousands of random inputs, a few named lines, and
// what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_scroll_tests {

using canvas::linesOf;

std::vector<std::string> scrollLines(const std::string& input) {
  TempDir dir;
  const std::string in = dir.file("steps.txt");
  writeFile(in, input);
  const auto r = runCommand("'" + canvas::canvasTool() + "' scroll < '" + in + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  return linesOf(r.out);
}

TEST(CanvasScroll, AgreesWithPythonsModel) {
  const std::string script = testDir() + "/examples/canvas_scroll_model.py";
  for (const char* seed : {"1", "2"}) {
    const auto r = runCommand("python3 '" + script + "' '" + canvas::canvasTool() + "' 4000 " + seed);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
  }
}

TEST(CanvasScroll, NamedSteps) {
  // Tokens: multiplier 1, gain 60, friction 0.5, min velocity 5, overscroll
  // 0.35 of the viewport, no cap, resistance 0.5, spring 10, decay 0.25,
  // settle 0.5; the last word is the elastic flag.
  const std::string tokens = " 1 60 0.5 5 0.35 0 0.5 10 0.25 0.5 ";
  const std::string input = "wheel 0 0 100 500 -40" + tokens + "1\n" +             // resisted at the start
                            "wheel 10 0 100 500 -40" + tokens + "1\n" +            // free until the start
                            "wheel 390 0 100 500 40" + tokens + "0\n" +            // hard stop at the end
                            "step 100 100 100 500 1000" + tokens + "0\n" + "\n" +  // blank: skipped
                            "step 100 nan 100 500 16" + tokens + "0\n" + "wheel 100 0 100 500 inf" + tokens + "1\n" +
                            "teapot\n" + "wheel 1 2 3\n" + "step 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 x\n" +
                            "wheel 0 0 100 500 1e999" + tokens + "0\n";
  const std::vector<std::string> want = {"-20 -2400",
                                         "-30 -2400",
                                         "400 0",
                                         "200 50",
                                         "100 0",
                                         "435 3.4028235e+38",
                                         "error: unknown step, want wheel or step: teapot",
                                         "error: want 17 words",
                                         "error: elastic is 0 or 1: x",
                                         "error: malformed number: 1e999"};
  EXPECT_EQ(scrollLines(input), want);
}

TEST(CanvasScroll, TakesNoArguments) {
  const ToolRun r = canvas::run({"scroll", "--fast"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
}

}  // namespace vorlin::test::canvas_scroll_tests
