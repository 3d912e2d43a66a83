// `vorlin-canvas edit` as a process: fixed lines for the keyboard's edits and
// the single-line clean-up, and python3's own model of the editing rules
// against thousands of random event sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas {

namespace {

// Feeds the input to the tool on stdin and gives back its output split into lines. The arguments
// go into the command unquoted, so each must be a plain shell word. The status check does not end
// the call: a failing run still returns its lines for the caller to compare.
std::vector<std::string> editLines(const std::vector<std::string>& args, const std::string& input) {
  TempDir dir;
  const std::string in = dir.file("in.txt");
  writeFile(in, input);
  std::string command = "'" + canvasTool() + "' edit";
  for (const std::string& a : args) command += " " + a;
  const auto r = runCommand(command + " < '" + in + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  return linesOf(r.out);
}

TEST(CanvasEdit, KeysAndPastesThroughTheTool) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> want;
  };
  // A state line holds the text in hex, the selection's anchor, focus and affinity, the
  // composition's byte range or a dash, and "overflow" where text was cut; "none" answers an event
  // that changed nothing. In the last row seven bytes sit in a buffer of 8: of 62c3a9 only 62
  // still fits, the two-byte c3a9 is not split, and the caret stops at 1.
  const Row rows[] = {
      {"option backspace deletes a word",
       {},
       "text 6f6e652074776f\nkey End\nkey backspace option\nkey backspace shift option\n",
       {"6f6e652074776f 0 0 0 -", "6f6e652074776f 7 7 0 -", "6f6e6520 4 4 0 -", "none"}},
      {"typing with command inserts nothing",
       {},
       "text -\ntype 61 command\ntype 61\nkey a command\n",
       {"- 0 0 0 -", "none", "61 1 1 0 -", "61 0 1 0 -"}},
      {"a paste into a field loses its line breaks",
       {"--kind", "text_field"},
       "text -\ninsert 610d0a62\ninsert 0d0a0a\nset_composition 610a62 3\n",
       {"- 0 0 0 -", "6162 2 2 0 -", "none", "61626162 4 4 0 2-4"}},
      {"a text area keeps them",
       {"--kind", "text_area"},
       "text -\ninsert 610d0a62\n",
       {"- 0 0 0 -", "610d0a62 4 4 0 -"}},
      {"bad lines",
       {},
       "frobnicate\ninsert zz\nmove up\nsel 1\n\n",
       {"error: unknown command", "error: malformed hex", "error: unknown direction", "error: sel wants A F [AFF]",
        "error: empty line"}},
      {"a small buffer overflows",
       {"--buffer", "8"},
       "text 61616161616161\ninsert 62c3a9\nclear\n",
       {"61616161616161 0 0 0 -", "6261616161616161 1 1 0 - overflow", "- 0 0 0 -"}},
  };
  for (const Row& r : rows) EXPECT_EQ(editLines(r.args, r.input), r.want) << r.name;
}

TEST(CanvasEdit, RefusesUnknownFlags) {
  // Calls run instead of editLines, which expects status 0 and does not hand back the tool's
  // stderr.
  const ToolRun r = run({"edit", "--buffer", "9"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("8, 48 or 400"), std::string::npos) << r.err;
  EXPECT_EQ(run({"edit", "--kind", "teapot"}).status, 2);
}

TEST(CanvasEdit, AgreesWithPythonsModel) {
  const std::string script = testDir() + "/examples/canvas_edit_model.py";
  const auto r = runCommand("python3 '" + script + "' '" + canvasTool() + "' 1500 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // A zero status is not enough: the script must also print its verdict, so a run that ends
  // quietly without one fails.
  EXPECT_NE(r.out.find("ok"), std::string::npos) << r.out;
}

}  // namespace

}  // namespace vorlin::test::canvas
