#pragma once
// Many runs of a tool through its `batch` command (vorlin-canvas,
// wrenly-view), each answered as a process of its own would be
// (canvas_batch.py does the same for python3): a sanitized process spends
// most of a short command starting and checking for leaks at exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test {

// The runs of `commands` through one `PROGRAM batch`, in order. The batch
// itself must exit 0 with nothing on its own standard error (a leak found
// at its exit, for one). Arguments hold no tab or line break.
inline std::vector<ToolRun> runToolBatch(const std::string& program,
                                         const std::vector<std::vector<std::string>>& commands) {
  TempDir dir;
  std::string lines;
  for (const auto& args : commands) {
    for (size_t i = 0; i < args.size(); ++i) lines += (i == 0 ? "" : "\t") + args[i];
    lines += '\n';
  }
  writeFile(dir.file("commands"), lines);
  ChildLimits limits;
  limits.stdinFile = dir.file("commands");
  ChildProcess p({program, "batch"}, {}, limits);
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
      ADD_FAILURE() << program << " batch: unframed output after " << runs.size() << " runs";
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

}  // namespace vorlin::test
