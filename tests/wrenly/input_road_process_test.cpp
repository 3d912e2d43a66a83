// wrenly-zudor as a process played by an input road (VORLIN_STANDIN_INPUT)
// against the stand-in service: pointer and key lines reach its main
// canvas, an unreadable line is reported with its number and skipped, the
// snapshot step writes the automation snapshot's text, the screenshot step
// the main canvas's last presented pixels (read back by python3), and the
// quit step ends the app as its Quit command does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/python_png.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::input_road_process {
namespace {

using vorlin::test::pythonReadPng;
using vorlin::test::readFile;
using vorlin::test::runPython;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

}  // namespace

TEST(InputRoadProcess, SnapshotScreenshotAndQuit) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  writeFile(home.file("input.txt"),
            "sleep 200\n"
            "move 300 200\n"
            "key down a text 61 +command\n"
            "key up a +command\n"
            "fly 1 2\n"
            "exit 300 200\n"
            "sleep 200\n"
            "snapshot " +
                home.file("snapshot.txt") +
                "\n"
                "screenshot " +
                home.file("shot.png") +
                "\n"
                "quit\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  // The session script sets the scene only: the road's quit ends the run.
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("bad input line 5\n"), std::string::npos) << r.err;
  // Every other step was played.
  EXPECT_EQ(r.err.find("was not written"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no canvas surface"), std::string::npos) << r.err;

  // The snapshot as the automation interface writes it: the main window,
  // its canvas and the canvas's widgets.
  const std::string snapshot = readFile(home.file("snapshot.txt"));
  EXPECT_TRUE(snapshot.starts_with("ready=true ")) << snapshot.substr(0, 200);
  EXPECT_NE(snapshot.find("\nwindow @w1 \"Wrenly Zudor\" bounds="), std::string::npos);
  EXPECT_NE(snapshot.find("  view @w1/console-canvas kind=gpu_surface"), std::string::npos);
  EXPECT_NE(snapshot.find("widget @w1/console-canvas#"), std::string::npos);

  // The screenshot: the whole 620 x 520 canvas, opaque, with more than a
  // background in it.
  const auto read = runPython(home,
                              pythonReadPng() +
                                  "w, h, rows = read_png(sys.argv[1])\n"
                                  "alphas = {rows[y][x * 4 + 3] for y in range(h) for x in range(w)}\n"
                                  "colours = {bytes(rows[y][x * 4:x * 4 + 4]) for y in range(0, h, 4)"
                                  " for x in range(0, w, 4)}\n"
                                  "print(w, h, sorted(alphas), len(colours) > 8)\n",
                              home.file("shot.png"));
  EXPECT_EQ(read.out, "620 520 [255] True\n") << read.out;
}

}  // namespace wrenly::test::input_road_process
