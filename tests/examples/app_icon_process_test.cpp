// The example application as a real process on the stand-in host: its
// icon thread makes the built-in image the Dock icon, which the stand-in
// writes out as a PNG for python3 to read beside the committed image.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace app_icon_process_test {

// Both images decoded with all five row filters; the worst difference of
// one byte, or a line saying what differs in shape.
constexpr std::string_view kCompare = R"PY(
import sys
w1, h1, dock = read_png(sys.argv[1])
w2, h2, built_in = read_png(sys.argv[2])
if (w1, h1) != (1024, 1024) or (w2, h2) != (1024, 1024):
    print("sizes", w1, h1, w2, h2)
    sys.exit(0)
worst = 0
for a, b in zip(dock, built_in):
    if a != b:
        worst = max(worst, max(abs(x - y) for x, y in zip(a, b)))
print("worst", worst)
)PY";

// The filter types the committed image's rows use, in order of first use.
constexpr std::string_view kFilterTypes = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + n]
    pos += 12 + n
raw = zlib.decompress(idat)
print(sorted(set(raw[y * 4097] for y in range(1024))))
)PY";

TEST(AppIconProcess, TheDockIconIsTheBuiltInImage) {
  vorlin::test::TempDir home;
  const std::string dock = home.file("dock-icon.png");
  const std::string builtIn = vorlin::test::testDir() + "/../tools/app_icon/app_icon.png";
  vorlin::test::ChildProcess p({vorlin::test::helloAppPath()}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING",
                                                                "VORLIN_STANDIN_DOCK_ICON_PNG=" + dock});
  ASSERT_TRUE(p.waitForOutput("hello-app: lifecycle start\n", 20)) << p.out() << p.err();
  // Start-up does not wait for the icon: it comes when its thread is done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!vorlin::test::fileExists(dock) && std::chrono::steady_clock::now() < deadline) {
    (void)p.waitForOutput("\x01", 0.05);
  }
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(20), 0) << p.err();
  ASSERT_TRUE(vorlin::test::fileExists(dock)) << p.out() << p.err();

  const auto filters = vorlin::test::runPython(home, std::string(kFilterTypes), builtIn);
  EXPECT_EQ(filters.out, "[0, 1, 2, 3, 4]\n");
  const std::string script = vorlin::test::pythonReadPng() + std::string(kCompare);
  const std::string path = home.file("compare.py");
  vorlin::test::writeFile(path, script);
  const auto r = vorlin::test::runCommand("python3 '" + path + "' '" + dock + "' '" + builtIn + "'");
  ASSERT_EQ(r.status, 0);
  // The image is shaped, so it only went to linear light and back.
  EXPECT_TRUE(r.out == "worst 0\n" || r.out == "worst 1\n") << r.out;
}

}  // namespace app_icon_process_test
