// Scroll views' overlay bars through vorlin-canvas as a real process. A
// python3 model of the bar rules, written from their definition, predicts
// every track and thumb from the laid-out frames at each control size and
// scale, and the paint list must say exactly that: a vertical bar, both bars
// sharing the corner, an offset past the end with the thumb at the track's
// end, and content equal to the viewport with no bar. Rendered in the light
// and dark themes and the built-in palette, the track and thumb show their
// colours over the clear colour, and every pixel that differs from it lies
// inside the painted commands' bounds.
#include <gtest/gtest.h>

#include <string>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_content_bounds.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_scroll_bars_tests {

using namespace vorlin::test::canvas;

// argv[1]: "<tool>|<work folder>|<fixture folder>". Prints "failures N".
constexpr std::string_view kScrollBarsCheck = R"PY(
import json, sys

tool, work, fixtures = sys.argv[1].split('|')
tree = fixtures + "/content_scroll_bars.json"
W, H = "300", "470"
failures = []

def fail(msg):
    failures.append(msg)
    print("FAIL", msg)

# Inset (also the least thickness), greatest thickness, shortest thumb.
SIZES = {0: (2.625, 5.25, 15.75), 1: (3, 6, 18), 2: (3.375, 6.75, 20.25), 3: (3.375, 6.75, 0)}

def snap(v, scale):
    r = v * scale
    return (int(r + 0.5) if r >= 0 else -int(-r + 0.5)) / scale

def bar(frame, axis, m, reserved, control, scale):
    offset, viewport, content = m
    inset, most, shortest = SIZES[control]
    x, y, w, h = frame
    t = min(max(0.0125 * (w if axis == "v" else h), inset), most)
    if axis == "v":
        track = [x + w - inset - t, y + inset, t, h - 2 * inset - reserved]
        length = track[3]
    else:
        track = [x + inset, y + h - inset - t, w - 2 * inset - reserved, t]
        length = track[2]
    thumb_len = min(max(length * min(viewport / content, 1), shortest), length)
    at = min(max(offset / (content - viewport), 0), 1) * (length - thumb_len)
    thumb = [track[0], track[1] + at, t, thumb_len] if axis == "v" else [track[0] + at, track[1], thumb_len, t]
    return [snap(v, scale) for v in track], [snap(v, scale) for v in thumb], t

def thickness(frame, axis, control):
    inset, most, _ = SIZES[control]
    return min(max(0.0125 * (frame[2] if axis == "v" else frame[3]), inset), most)

def expected(frames, control, scale):
    # id: (vertical metrics, horizontal metrics); metrics (offset, viewport, content) or None.
    views = {2: ((30, 100, 600), None), 3: ((30, 100, 600), (50, 200, 400)), 4: ((500, 100, 600), None),
             5: (None, None)}
    out = {}
    for wid, (v, hz) in views.items():
        # The painter sees the frame with its edges on device pixels.
        x, y, w, h = frames[wid]
        x0, y0, x1, y1 = snap(x, scale), snap(y, scale), snap(x + w, scale), snap(y + h, scale)
        f = (x0, y0, x1 - x0, y1 - y0)
        inset = SIZES[control][0]
        both = v is not None and hz is not None
        if v is not None:
            r = thickness(f, "h", control) + inset if both else 0
            track, thumb, _ = bar(f, "v", v, r, control, scale)
            out[wid * 16 + 2], out[wid * 16 + 3] = track, thumb
        if hz is not None:
            r = thickness(f, "v", control) + inset if both else 0
            track, thumb, _ = bar(f, "h", hz, r, control, scale)
            out[wid * 16 + 4], out[wid * 16 + 5] = track, thumb
    return out

for control in (0, 1, 2, 3):
    for scale in (1, 2, 1.25) if control == 1 else (1,):
        tokens = work + "/size%d.json" % control
        open(tokens, "w").write(json.dumps({"theme": [0, 0, control, 0, 0]}))
        args = ["--scale", str(scale), "--tokens", tokens, tree, W, H]
        frames = layout_frames(tool, args)
        want = expected(frames, control, scale)
        got = {}
        for kind, oid, box in paint_commands(tool, args):
            if kind == "fill_rounded_rect":
                got[oid] = list(box)
        if sorted(got) != sorted(want):
            fail("size %d scale %g: bars %r, want %r" % (control, scale, sorted(got), sorted(want)))
            continue
        for oid, rect in want.items():
            if any(abs(a - b) > 1e-3 for a, b in zip(got[oid], rect)):
                fail("size %d scale %g: %d at %r, want %r" % (control, scale, oid, got[oid], rect))

# The example's numbers at control size 1 and scale 1.
frames = layout_frames(tool, [tree, W, H])
if frames[2] != (10, 20, 200, 100):
    fail("scroll view 2 laid out at %r" % (frames[2],))
ids = {oid: box for kind, oid, box in paint_commands(tool, [tree, W, H])}
for oid, box in ((34, (204, 23, 3, 94)), (50, (204, 133, 3, 88)), (52, (13, 224, 188, 3)), (67, (204, 319, 3, 18))):
    if ids.get(oid) != box:
        fail("bar %d at %r, want %r" % (oid, ids.get(oid), box))
if any(oid // 16 == 5 and oid % 16 >= 2 for oid in ids):
    fail("content equal to the viewport drew a bar")

def hexrgba(s):
    v = [int(s[i:i + 2], 16) for i in range(0, len(s), 2)]
    return tuple(v + [255] * (4 - len(v)))
def over(c, under, alpha):
    return tuple(round(c[i] * alpha + under[i] * (1 - alpha)) for i in range(3))

THEMES = {"light": ([0, 0, 1, 0, 0], "FFFFFF", "E5E5E5", "737373"),
          "dark": ([1, 0, 1, 0, 0], "0A0A0A", "FFFFFF1A", "A1A1A1"),
          "builtin": ([0, 0, 1, 0, 1], "FFFFFF", "00000014", "4D4D4D")}
for name, (theme, bg, border, muted) in THEMES.items():
    bg, border, muted = hexrgba(bg)[:3], hexrgba(border), hexrgba(muted)
    tokens = work + "/%s.json" % name
    open(tokens, "w").write(json.dumps({"theme": theme}))
    clear = ",".join("%.6f" % (v / 255.0) for v in bg) + ",1"
    png = work + "/%s.png" % name
    p = subprocess.run([tool, "render", "--clear", clear, "--tokens", tokens, tree, W, H, png],
                       capture_output=True, text=True)
    if p.returncode != 0:
        fail("%s render: %s" % (name, p.stderr))
        continue
    image = read_png(png)
    outside, differing = check_paint_bounds(tool, ["--tokens", tokens, tree, W, H], image, 1, bg + (255,))
    if outside or differing < 50:
        fail("%s: %d pixels differ, outside the bounds: %r" % (name, differing, outside))
    track = over(border, bg, min(border[3] / 255.0, 0.22))
    thumb = over(muted, track, 0.55)
    def pixel(x, y):
        return tuple(image[2][y][4 * x:4 * x + 3])
    for (x, y), want, what in (((205, 60), track, "track"), ((205, 36), thumb, "thumb"),
                               ((205, 22), bg, "above the track"), ((208, 60), bg, "right of the track")):
        got = pixel(x, y)
        if any(abs(a - b) > 2 for a, b in zip(got, want)):
            fail("%s %s at %d,%d: %r, want %r" % (name, what, x, y, got, want))

print("failures", len(failures))
sys.exit(1 if failures else 0)
)PY";

TEST(CanvasScrollBars, BarsFollowTheirRulesAtEveryControlSizeAndShowTheirColours) {
  // The script writes its token files (size0.json to size3.json and one for each theme) and the
  // rendered PNGs into this folder, and the tool reads the token files back from it as a separate
  // process. The folder therefore has to stay alive until runPython has returned.
  TempDir dir;
  // The strings are joined into one program, and the order matters. The check runs at the top
  // level as soon as python reaches it, and it calls read_png, layout_frames, paint_commands and
  // check_paint_bounds without defining them, so the helpers have to come first. The single
  // argument is split at '|' into exactly three names, so a path that held a '|' itself would stop
  // the script at that line. The fixture folder is given without the file name, which the script
  // adds.
  const auto r =
      runPython(dir, pythonReadPng() + std::string(kPythonContentPaintBounds) + std::string(kScrollBarsCheck),
                canvasTool() + "|" + dir.file("") + "|" + testDir() + "/fixtures/widgets");
  // The script exits with 1 when it has gathered at least one failure, and an uncaught python
  // exception also gives a status other than 0. Most mismatches are noted and the loops go on, so
  // the output printed here can list several wrong bars or pixels from one run.
  EXPECT_EQ(r.status, 0) << r.out;
  // The count is the last thing the script prints, so finding it shows that the checks were run to
  // their end and not merely that python left with 0. The text cannot match a larger count by
  // accident: ten failures print "failures 10", which does not contain "failures 0".
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

}  // namespace vorlin::test::canvas_scroll_bars_tests
