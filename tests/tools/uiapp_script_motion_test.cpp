// The uiapp script tool's render animations as a real child process, with
// python3 as the outside judge of the rotation's arithmetic: the square a
// turn of a 10 × 10 rectangle about its centre sweeps is 2·√50 wide.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace vorlin::test::uiapp_script_motion_test {

// The lines the tool prints for `script`.
std::vector<std::string> runTool(const TempDir& dir, const std::string& script) {
  const std::string input = dir.file("motion.txt");
  writeFile(input, script);
  return splitLines(runCommand("'" + pathFromEnv("VORLIN_UIAPP_SCRIPT") + "' < '" + input + "' 2>&1").out);
}

std::vector<std::string> damageLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.rfind("damage ", 0) == 0) out.push_back(l.substr(7));
  }
  return out;
}

TEST(UiAppScriptMotion, ARotationsSquareIsTwoRootFiftyWideByPython) {
  TempDir dir;
  // Chrome rectangle 1 lies at (100, 100), 10 × 10; its turn about its
  // centre, then about the point (103, 101), inside it.
  const auto lines = runTool(dir,
                             "chrome 1 0 1\nframe\n"
                             "anim 100001 rot=105,105\nrebuild\n"
                             "anim 100001 rot=103,101\nrebuild\n");
  // The first frame damages the whole canvas, the chrome its rectangle,
  // and each rebuild the square its turn sweeps.
  const auto damage = damageLines(lines);
  ASSERT_EQ(damage.size(), 4u) << testing::PrintToString(lines);
  const auto py = runPython(dir,
                            "import math, sys\n"
                            "rect = (100.0, 100.0, 10.0, 10.0)\n"
                            "def square(cx, cy):\n"
                            "    x, y, w, h = rect\n"
                            "    half = max(math.hypot(px - cx, py - cy) for px in (x, x + w) for py in (y, y + h))\n"
                            "    return (cx - half, cy - half, 2 * half, 2 * half)\n"
                            "got = [tuple(map(float, l.split())) for l in sys.argv[1].split(';')]\n"
                            "assert abs(got[0][2] - 2 * math.sqrt(50)) < 1e-5, got[0]\n"
                            "for have, centre in zip(got, [(105, 105), (103, 101)]):\n"
                            "    want = square(*centre)\n"
                            "    assert all(abs(a - b) < 1e-4 for a, b in zip(have, want)), (have, want)\n"
                            "print('ok')\n",
                            damage[2] + ";" + damage[3]);
  EXPECT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(py.out, "ok\n");
}

}  // namespace vorlin::test::uiapp_script_motion_test
