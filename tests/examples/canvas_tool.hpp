#pragma once
// Running vorlin-canvas in the tests of its subcommands: the tool, its
// widget fixtures, one run, and the lines it printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas {

inline std::string canvasTool() { return pathFromEnv("VORLIN_CANVAS"); }

inline std::string fixture(const std::string& name) { return testDir() + "/fixtures/widgets/" + name; }

inline ToolRun run(const std::vector<std::string>& args) { return runTool(canvasTool(), args); }

// Many runs through one `vorlin-canvas batch` process, each answered as a
// process of its own would be (tests/support/canvas_batch.py does the same
// for python3): a sanitized process spends most of a short command starting
// and checking for leaks at exit. The batch itself must exit 0 with nothing
// on its own standard error (a leak found at its exit, for one). Arguments
// hold no tab or line break.
inline std::vector<ToolRun> runBatch(const std::vector<std::vector<std::string>>& commands) {
  TempDir dir;
  std::string lines;
  for (const auto& args : commands) {
    for (size_t i = 0; i < args.size(); ++i) lines += (i == 0 ? "" : "\t") + args[i];
    lines += '\n';
  }
  writeFile(dir.file("commands"), lines);
  ChildLimits limits;
  limits.stdinFile = dir.file("commands");
  ChildProcess p({canvasTool(), "batch"}, {}, limits);
  const int status = p.wait(120);
  EXPECT_EQ(status, 0) << p.err();
  EXPECT_EQ(p.err(), "");
  std::vector<ToolRun> runs;
  std::string_view out = p.out();
  while (!out.empty()) {
    const size_t end = out.find('\n');
    int code = 0;
    size_t outBytes = 0, errBytes = 0;
    if (end == std::string_view::npos ||
        std::sscanf(std::string(out.substr(0, end)).c_str(), "batch %d %zu %zu", &code, &outBytes, &errBytes) != 3 ||
        out.size() - end - 1 < outBytes + errBytes) {
      ADD_FAILURE() << "vorlin-canvas batch: unframed output after " << runs.size() << " runs";
      break;
    }
    out.remove_prefix(end + 1);
    runs.push_back({code, std::string(out.substr(0, outBytes)), std::string(out.substr(outBytes, errBytes))});
    out.remove_prefix(outBytes + errBytes);
  }
  EXPECT_EQ(runs.size(), commands.size());
  runs.resize(commands.size(), ToolRun{-1, "", ""});
  return runs;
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
