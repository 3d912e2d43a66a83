#pragma once
// Running vorlin-canvas in the tests of its subcommands: the tool, its
// widget fixtures, one run, and the lines it printed.
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "support/tool_batch.hpp"

namespace vorlin::test::canvas {

inline std::string canvasTool() { return pathFromEnv("VORLIN_CANVAS"); }

inline std::string fixture(const std::string& name) { return testDir() + "/fixtures/widgets/" + name; }

inline ToolRun run(const std::vector<std::string>& args) { return runTool(canvasTool(), args); }

// Many runs through one `vorlin-canvas batch` process (see runToolBatch).
inline std::vector<ToolRun> runBatch(const std::vector<std::vector<std::string>>& commands) {
  return runToolBatch(canvasTool(), commands);
}

inline std::vector<std::string> linesOf(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A script preamble that imports CanvasBatch (tests/support/canvas_batch.py):
// many commands through one `vorlin-canvas batch` process.
inline std::string pythonCanvasBatch() {
  return "import sys\nsys.path.insert(0, '" + testDir() + "/support')\nfrom canvas_batch import CanvasBatch\n";
}

// Runs a python3 check given "<tool>|<fixtures folder>" as its argument, with
// CanvasBatch imported; it prints "failures N" and exits non-zero on any.
inline void expectPythonCheckPasses(const char* script) {
  TempDir dir;
  const auto r = runPython(dir, pythonCanvasBatch() + script, canvasTool() + "|" + testDir() + "/fixtures/widgets");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

}  // namespace vorlin::test::canvas
