// The content painters drawn by vorlin-canvas render as a real process, in
// the light and dark themes and the built-in palette, and read back by
// python3 with nothing but zlib and struct. The media surfaces' placeholder
// colour is derived here again, by a wyhash written in python from its
// published definition: a 160 × 90 surface showing square frames with fit
// contain is black outside the centred 90 × 90 square and that colour
// inside. Badges show their variants' grounds and borders (the outline
// badge hovered, and selected without a fill), a selected data row its
// wash, an idle one nothing; every pixel that differs from the clear colour
// lies inside the painted commands' bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_content_bounds.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_content_tests {

using namespace vorlin::test::canvas;

// argv[1]: "<tool>|<work folder>|<fixture folder>". Prints "failures N".
constexpr std::string_view kContentRenderCheck = R"PY(
import json, sys

tool, work, fixtures = sys.argv[1].split('|')
tree = fixtures + "/content_all.json"
W, H = "700", "480"
failures = []

def fail(msg):
    failures.append(msg)
    print("FAIL", msg)

# wyhash, final version 4, default secret, for an input of exactly 8 bytes.
M64 = (1 << 64) - 1
SECRET = (0xa0761d6478bd642f, 0xe7037ed1a0b428db, 0x8ebc6af09c88c6e3, 0x589965cc75374cc3)
def wymix(a, b):
    r = a * b
    return (r & M64) ^ (r >> 64)
def wyhash8(data, seed=0):
    seed ^= wymix(seed ^ SECRET[0], SECRET[1])
    r4 = lambda o: int.from_bytes(data[o:o + 4], "little")
    a = ((r4(0) << 32) | r4(4)) ^ SECRET[1]
    b = ((r4(4) << 32) | r4(0)) ^ seed
    r = a * b
    return wymix((r & M64) ^ SECRET[0] ^ 8, (r >> 64) ^ SECRET[1])
def placeholder(handle):
    k = wyhash8(handle.to_bytes(8, "little")) & 0xFFFFFFFF
    return tuple(((k >> (8 * i)) & 63) | 64 for i in range(3))
if placeholder(0x1234) != (0x56, 0x7C, 0x7D):
    fail("python's wyhash gives %r for 0x1234" % (placeholder(0x1234),))

def hexrgba(s):
    v = [int(s[i:i + 2], 16) for i in range(0, len(s), 2)]
    return tuple(v + [255] * (4 - len(v)))
def over(c, under, alpha=None):
    a = (c[3] if alpha is None else alpha * 255) / 255.0
    return tuple(round(c[i] * a + under[i] * (1 - a)) for i in range(3))

THEMES = {
    "light": ([0, 0, 1, 0, 0], dict(bg="FFFFFF", subtle="F5F5F5", strong="E5E5E5", border="E5E5E5",
                                    accent="171717", destructive="E7000B")),
    "dark": ([1, 0, 1, 0, 0], dict(bg="0A0A0A", subtle="262626", strong="FFFFFF26", border="FFFFFF1A",
                                   accent="E5E5E5", destructive="FF6467")),
    "builtin": ([0, 0, 1, 0, 1], dict(bg="FFFFFF", subtle="F2F2F2", strong="EBEBEB", border="00000014",
                                      accent="000000", destructive="EA001D")),
}

frames = layout_frames(tool, [tree, W, H])

def at(image, x, y):
    return tuple(image[2][int(y)][4 * int(x):4 * int(x) + 3])

def expect(image, x, y, want, what, tol=3):
    got = at(image, x, y)
    if any(abs(a - b) > tol for a, b in zip(got, want)):
        fail("%s at %g,%g: %r, want %r" % (what, x, y, got, want))

for name, (theme, pal) in THEMES.items():
    c = {k: hexrgba(v) for k, v in pal.items()}
    bg = c["bg"][:3]
    tokens = work + "/%s.json" % name
    open(tokens, "w").write(json.dumps({"theme": theme}))
    clear = ",".join("%.6f" % (v / 255.0) for v in bg) + ",1"
    for scale in (1, 2) if name == "light" else (1,):
        png = work + "/%s_%d.png" % (name, scale)
        args = ["--scale", str(scale), "--tokens", tokens, "--hover", "13", tree, W, H]
        p = subprocess.run([tool, "render", "--clear", clear] + args[:-3] + [tree, W, H, png],
                           capture_output=True, text=True)
        if p.returncode != 0:
            fail("%s render: %s" % (name, p.stderr))
            continue
        image = read_png(png)
        outside, differing = check_paint_bounds(tool, args, image, scale, bg + (255,))
        if outside or differing < 100:
            fail("%s at scale %d: %d pixels differ, outside the bounds: %r" % (name, scale, differing, outside))
        if scale != 1:
            continue

        # Media surfaces: black bars, the placeholder in the centred square.
        for wid, handle in ((2, 0x1234), (3, 0xDEADBEEF)):
            x, y, w, h = (int(v) for v in frames[wid])
            ph = placeholder(handle)
            wrong = 0
            for py in range(y, y + h):
                for px in range(x, x + w):
                    want = ph if x + 35 <= px < x + 125 else (0, 0, 0)
                    got = at(image, px, py)
                    if any(abs(a - b) > 1 for a, b in zip(got, want)):
                        wrong += 1
                        if wrong <= 3:
                            fail("%s media %d at %d,%d: %r, want %r" % (name, wid, px, py, got, want))
            expect(image, x + w + 1, y + 45, bg, name + " right of the media surface", 0)

        # Badges: the ground beside the text, 3 in from the left end.
        def badge(wid):
            x, y, w, h = frames[wid]
            return x, y
        x, y = badge(10)
        expect(image, x + 3, y + 10, c["accent"][:3], name + " badge 0")
        x, y = badge(12)
        expect(image, x + 3, y + 10, over(c["subtle"], bg), name + " badge 2")
        x, y = badge(13)
        expect(image, x + 3, y + 10, over(c["subtle"], bg), name + " hovered outline badge")
        expect(image, x + 30, y, over(c["border"], over(c["subtle"], bg)), name + " outline badge's border")
        x, y = badge(18)
        expect(image, x + 3, y + 10, bg, name + " selected outline badge")
        expect(image, x + 30, y, over(c["border"], bg), name + " selected outline badge's border")
        x, y = badge(14)
        expect(image, x + 3, y + 10, bg, name + " badge 4 at rest")
        expect(image, x + 30, y, bg, name + " badge 4 has no visible border")
        x, y = badge(15)
        expect(image, x + 3, y + 10, over(c["destructive"], bg, 0.12), name + " badge 5")

        # Rows: the selected one washed, the idle one not.
        x, y, w, h = frames[27]
        expect(image, x + 5, y + h / 2, over(c["strong"], bg), name + " selected row")
        x, y, w, h = frames[32]
        expect(image, x + w / 2, y + h / 2, bg, name + " idle row")

        # The avatar's ground and the ellipsised text kept inside its frame.
        x, y, w, h = frames[20]
        expect(image, x + 20, y + 3, over(c["subtle"], bg), name + " avatar ground")
        x, y, w, h = frames[26]
        for py in range(int(y), int(y + h)):
            for px in range(int(x + w), int(x + w) + 20):
                if at(image, px, py) != bg:
                    fail("%s: ellipsised text past its frame at %d,%d" % (name, px, py))
                    break

print("failures", len(failures))
sys.exit(1 if failures else 0)
)PY";

TEST(CanvasContent, MediaBadgesRowsAndTextRenderAsTheirThemesSay) {
  TempDir dir;
  const auto r =
      runPython(dir, pythonReadPng() + std::string(kPythonContentPaintBounds) + std::string(kContentRenderCheck),
                canvasTool() + "|" + dir.file("") + "|" + testDir() + "/fixtures/widgets");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

// The paint list of the fixture: the media surfaces' commands and ids, the
// badges' borders always present, the idle row absent.
TEST(CanvasContent, ThePaintListNamesEveryPaintersCommands) {
  const ToolRun r = run({"paint", fixture("content_all.json"), "700", "480"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = linesOf(r.out);
  const auto has = [&](const std::string& text) {
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(" fill_rounded_rect 33 10 10 160 90")) << r.out;  // the black frame, slot 1
  EXPECT_TRUE(has(" fill_rounded_rect 36 45 10 90 90")) << r.out;   // the placeholder, slot 4
  EXPECT_TRUE(has(" draw_image 34 45 10 90 90")) << r.out;          // the frame image, slot 2
  for (int badge = 10; badge <= 18; ++badge) {
    EXPECT_TRUE(has(" stroke_rect " + std::to_string(badge * 16 + 2) + " ")) << badge;
  }
  EXPECT_TRUE(has(" fill_rect " + std::to_string(27 * 16 + 1) + " ")) << r.out;
  EXPECT_FALSE(has(" " + std::to_string(32 * 16 + 1) + " ")) << r.out;
  EXPECT_TRUE(has(" push_clip " + std::to_string(26 * 16 + 9) + " 10 320 60 20")) << r.out;
}

// Frames, radii, opacities, aspects and offsets that are NaN, infinite or
// negative, under backing scales that are NaN, infinite, negative or 0:
// the tool paints and renders the tree, and whatever is drawn has finite
// bounds (a clip may reach as far as the laid-out frame does).
TEST(CanvasContent, DegenerateValuesPaintNothingOrStayFinite) {
  TempDir dir;
  for (const char* scale : {"\"nan\"", "\"inf\"", "-2", "0", "2"}) {
    SCOPED_TRACE(scale);
    const std::string tokens = dir.file("tokens.json");
    writeFile(tokens, std::string("{\"backingScale\": ") + scale + ", \"snapTextOrigin\": 1}");
    const ToolRun painted = run({"paint", "--tokens", tokens, fixture("content_degenerate.json"), "300", "900"});
    ASSERT_EQ(painted.status, 0) << painted.err;
    for (const std::string& line : linesOf(painted.out)) {
      if (line.find(" push_clip ") != std::string::npos) continue;
      std::istringstream in(line);
      std::string index, kind, id, x, y, w, h;
      in >> index >> kind >> id >> x >> y >> w >> h;
      if (x == "-") continue;
      for (const std::string& v : {x, y, w, h}) {
        EXPECT_TRUE(std::isfinite(std::stod(v))) << line;
      }
    }
    const ToolRun rendered = run(
        {"render", "--tokens", tokens, fixture("content_degenerate.json"), "300", "900", dir.file("degenerate.png")});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
  }
}

}  // namespace vorlin::test::canvas_content_tests
