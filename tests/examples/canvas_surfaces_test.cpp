// Surfaces drawn by vorlin-canvas paint and render as a real process, in
// the light and dark themes and the built-in palette, read back by python3
// with nothing but zlib and struct: a modal dialog's scrim washes every
// pixel outside the dialog and nothing inside it; the accordion half-way
// open shows the chevron of one just short of half-way turned by 180
// degrees about its centre; a bare bubble leaves the ground showing; the
// tab list's box look without a border shows no edge; a popover without a
// large shadow has none; the alert at control size 3 keeps its padding
// while the dialog's caption loses its own; the pill of a one-character
// reaction is no narrower than tall. Every pixel that differs from the
// clear colour lies inside the union of the commands' bounds.
#include <gtest/gtest.h>

#include <string>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/surfaces_paint_bounds.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_surfaces_tests {

using namespace vorlin::test::canvas;

// The script's common part: the tool, the themes, runs, and reading.
// argv[1]: "<tool>|<work folder>|<fixture folder>". Prints "failures N".
constexpr std::string_view kSurfacesCommon = R"PY(
import json, sys

tool, work, fixtures = sys.argv[1].split('|')
BATCH = CanvasBatch(tool)
failures = []
WHITE = (255, 255, 255, 255)
THEMES = {"light": [0, 0, 1, 0, 0], "dark": [1, 0, 1, 0, 0], "palette": [0, 0, 1, 0, 1]}

def fail(msg):
    failures.append(msg)
    print("FAIL", msg)

def run(args):
    p = BATCH.run(args, text=True)
    if p.returncode != 0 or p.stderr:
        raise RuntimeError("%s: %d %s" % (" ".join(args), p.returncode, p.stderr))
    return p.stdout

def write(name, value):
    path = work + "/" + name
    open(path, "w").write(json.dumps(value))
    return path

def tokens_file(name, theme, extra=None):
    value = {"theme": THEMES[theme] if isinstance(theme, str) else theme}
    value.update(extra or {})
    return write(name, value)

def paint_and_render(tree, tokens, width, height, scale, name):
    args = ["--scale", str(scale), "--tokens", tokens]
    lines = paint_lines(run(["paint"] + args + [tree, str(width), str(height)]))
    png = work + "/" + name + ".png"
    run(["render"] + args + ["--clear", "1,1,1,1", tree, str(width), str(height), png])
    return lines, read_png(png)

def line_of(lines, oid):
    for line in lines:
        if line[2] == oid:
            return line
    return None

def pixel(image, px, py):
    return tuple(image[2][py][4 * px:4 * px + 4])

def check_inside_paint(what, image, lines, scale):
    outside = pixels_outside_paint(image, lines, scale, WHITE)
    if outside:
        fail("%s: %d pixels outside the paint bounds, first %r" % (what, len(outside), outside[:4]))
)PY";

constexpr std::string_view kSurfacesEnd = R"PY(
BATCH.close()
print("failures", len(failures))
sys.exit(1 if failures else 0)
)PY";

void expectSurfacesScriptPasses(std::string_view body) {
  TempDir dir;
  const std::string script = pythonCanvasBatch() + pythonReadPng() + std::string(kPythonSurfacesPaintBounds) +
                             std::string(kSurfacesCommon) + std::string(body) + std::string(kSurfacesEnd);
  const auto r = runPython(dir, script, canvasTool() + "|" + dir.path() + "|" + testDir() + "/fixtures/widgets");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

// A modal dialog washes the whole viewport outside itself: against the same
// tree without the modal flag, every pixel outside the dialog is exactly the
// half-black wash of the unwashed one, and every pixel inside is unchanged.
// With the theme's own scrim (a blur and a wash) the pixels outside all
// change too.
TEST(CanvasSurfaces, AModalDialogsScrimCoversTheViewportOutsideIt) {
  expectSurfacesScriptPasses(R"PY(
W, H = 400, 300
modal_path = fixtures + "/surfaces_modal.json"
tree = json.load(open(modal_path))
tree["children"][2]["modal"] = False
plain_path = write("surfaces_plain.json", tree)
for theme in THEMES:
    half = tokens_file(theme + "_half.json", theme,
                       {"colors": {"26": [0, 0, 0, 0.5]}, "scrimBlurRadius": 0, "menuShadow": [0, 0, 0]})
    lines, washed = paint_and_render(modal_path, half, W, H, 1, theme + "_modal")
    _, plain = paint_and_render(plain_path, half, W, H, 1, theme + "_plain")
    check_inside_paint(theme + " modal", washed, lines, 1)
    scrim = line_of(lines, 4 * 16 + 14)
    if scrim is None or scrim[1] != "fill_rect" or scrim[3] != (0, 0, W, H):
        fail("%s: scrim line %r" % (theme, scrim))
    if line_of(lines, 4 * 16 + 13) is not None:
        fail("%s: a blur without blur radius" % theme)
    body = line_of(lines, 4 * 16 + 2)
    dx, dy, dw, dh = body[3]
    wrong_outside = wrong_inside = 0
    for py in range(H):
        for px in range(W):
            a, b = pixel(washed, px, py), pixel(plain, px, py)
            # Inside the body, away from its border and rounded corners.
            inside = (dx + 16 <= px < dx + dw - 16 and dy + 1 <= py < dy + dh - 1) or (
                dx + 1 <= px < dx + dw - 1 and dy + 16 <= py < dy + dh - 16)
            near_edge = dx - 1 <= px < dx + dw + 1 and dy - 1 <= py < dy + dh + 1
            if inside:
                wrong_inside += a != b
            elif not near_edge:
                wrong_outside += any(abs(a[i] - b[i] * 0.5) > 1.5 for i in range(3))
    if wrong_outside or wrong_inside:
        fail("%s: %d pixels outside not washed, %d inside changed" % (theme, wrong_outside, wrong_inside))

    own = tokens_file(theme + "_own.json", theme)
    lines, washed = paint_and_render(modal_path, own, W, H, 1, theme + "_own")
    _, plain = paint_and_render(plain_path, own, W, H, 1, theme + "_own_plain")
    check_inside_paint(theme + " own scrim", washed, lines, 1)
    # The blur's bounds reach its radius (4) past the viewport.
    blur = line_of(lines, 4 * 16 + 13)
    if blur is None or blur[1] != "blur" or blur[3] != (-4, -4, W + 8, H + 8):
        fail("%s: blur line %r" % (theme, blur))
    # Outside the dialog and its shadow the bare ground changes everywhere.
    shadow = line_of(lines, 4 * 16 + 1)[3]
    same = 0
    for py in range(H):
        for px in range(W):
            if shadow[0] <= px < shadow[0] + shadow[2] and shadow[1] <= py < shadow[1] + shadow[3]:
                continue
            if pixel(plain, px, py) == WHITE:
                same += pixel(washed, px, py) == WHITE
    if same:
        fail("%s: %d pixels of ground outside the dialog unwashed by the theme's scrim" % (theme, same))
)PY");
}

// Two accordions side by side, at expand progress 0.49 and 0.5: the second
// chevron is the first turned by 180 degrees about the centre of its square
// (device pixel (x, y) of one against (2c - x - 1, 2c - y - 1) of the
// other), within 2 levels per channel, and the two do differ unturned.
TEST(CanvasSurfaces, TheHalfOpenAccordionsChevronIsTurnedAboutItsCentre) {
  expectSurfacesScriptPasses(R"PY(
SCALE = 2
path = fixtures + "/surfaces_accordion.json"
def snap(v):
    d = v * SCALE
    return int(math.floor(abs(d) + 0.5)) * (1 if d >= 0 else -1)
for theme in THEMES:
    lines, image = paint_and_render(path, tokens_file(theme + ".json", theme), 380, 90, SCALE, theme + "_accordion")
    check_inside_paint(theme + " accordions", image, lines, SCALE)
    squares = []
    for oid in (2, 3):
        x, y, w, h = line_of(lines, oid * 16 + 1)[3]
        # The chevron: 16 points at the right edge, centred in the header
        # of max(2 x 16 + 1.25 x 14, 32) = 49.5 points.
        top = y + (49.5 - 16) / 2
        squares.append((snap(x + w - 16), snap(top), snap(x + w), snap(top + 16)))
    (ax0, ay0, ax1, ay1), (bx0, by0, bx1, by1) = squares
    if (ax1 - ax0, ay1 - ay0) != (32, 32) or (bx1 - bx0, by1 - by0) != (32, 32):
        fail("%s: chevron squares %r" % (theme, squares))
        continue
    turned_off = unturned_off = 0
    for dy in range(32):
        for dx in range(32):
            a = pixel(image, ax0 + dx, ay0 + dy)
            b = pixel(image, bx0 + 31 - dx, by0 + 31 - dy)
            c = pixel(image, bx0 + dx, by0 + dy)
            turned_off += any(abs(a[i] - b[i]) > 2 for i in range(4))
            unturned_off += any(abs(a[i] - c[i]) > 16 for i in range(3))
    if turned_off:
        fail("%s: %d chevron pixels differ from the turned ones" % (theme, turned_off))
    if unturned_off < 20:
        fail("%s: the chevrons look alike unturned (%d pixels differ)" % (theme, unturned_off))
    # The turn is the chevron's own: the ground around it is untouched.
    if pixel(image, ax0 - 4, ay0) != pixel(image, bx0 - 4, by0):
        fail("%s: ground beside the chevrons differs" % theme)
)PY");
}

// The fixture of every surface kind in three themes: the property rows of
// the bubble, tab list, popover, alert and dialog, and the paint bounds.
TEST(CanvasSurfaces, SurfaceRowsInEveryTheme) {
  expectSurfacesScriptPasses(R"PY(
path = fixtures + "/surfaces_all.json"
W, H = 900, 400
def centre(image, rect):
    x, y, w, h = rect
    return pixel(image, int(x + w / 2), int(y + h / 2))

for theme in THEMES:
    no_tab_border = {"tabListTokens": {"border": None}}
    lines, image = paint_and_render(path, tokens_file(theme + ".json", theme, no_tab_border), W, H, 1, theme)
    check_inside_paint(theme + " surfaces", image, lines, 1)
    # Bubble variant 4: neither fill nor border, the ground shows (it
    # stands 24 points after the outlined bubble).
    if any(l[2] // 16 == 23 for l in lines):
        fail("%s: the bare bubble paints" % theme)
    x, y, w, h = line_of(lines, 22 * 16 + 2)[3]
    bare = (x + w + 24, y, 90, 50)
    if centre(image, bare) != WHITE:
        fail("%s: bare bubble centre %r" % (theme, centre(image, bare)))
    # Bubble variant 1: filled, with its reactions pill, halo and text.
    accent = line_of(lines, 21 * 16 + 2)
    if not accent or not line_of(lines, 21 * 16 + 5) or not line_of(lines, 21 * 16 + 6):
        fail("%s: accent bubble lines" % theme)
    elif centre(image, accent[3]) == WHITE:
        fail("%s: accent bubble unfilled" % theme)
    # A one-character reaction: the pill no narrower than tall (one device
    # pixel of snapping either way), hanging a quarter below the bubble.
    bx, by, bw, bh = line_of(lines, 20 * 16 + 2)[3]
    _, _, _, pill, _ = line_of(lines, 20 * 16 + 5)
    if not (pill[2] >= pill[3] - 1 and pill[2] <= pill[3] + 1.5):
        fail("%s: one-character pill %r" % (theme, pill))
    if not (abs(pill[1] - (by + bh - (1.25 * 13 + 4) / 4)) <= 1):
        fail("%s: pill top %r" % (theme, pill))
    # The tab list's box look without a border: the fill alone, and its
    # edge is the same colour as its middle.
    tab = [l for l in lines if l[2] // 16 == 12]
    if [(l[1], l[2] % 16) for l in tab] != [("fill_rounded_rect", 1)]:
        fail("%s: tab list lines %r" % (theme, tab))
    else:
        x, y, w, h = tab[0][3]
        if pixel(image, int(x + w / 2), int(y)) != pixel(image, int(x + w / 2), int(y + h / 2)):
            fail("%s: tab list edge differs from its fill" % theme)

    # A popover and a dialog without a large shadow: no slot 1.
    flat = tokens_file(theme + "_flat.json", theme, {"menuShadow": [0, 0, 0]})
    lines = paint_lines(run(["paint", "--tokens", flat, path, str(W), str(H)]))
    for oid in (10, 33):
        own = [(l[1], l[2] % 16) for l in lines if l[2] // 16 == oid and l[1] != "draw_text"]
        if own != [("fill_rounded_rect", 2), ("stroke_rect", 3)]:
            fail("%s: flat %d lines %r" % (theme, oid, own))

    # Control size 3: the alert keeps 0.875 of its padding (14) with a
    # 14-point icon and no gap; the dialog's caption loses its padding.
    theme3 = list(THEMES[theme])
    theme3[2] = 3
    offsets = {}
    for size, tokens in ((1, tokens_file(theme + "_cs1.json", theme)), (3, tokens_file(theme + "_cs3.json", theme3))):
        lines = paint_lines(run(["paint", "--tokens", tokens, path, str(W), str(H)]))
        alert = line_of(lines, 14 * 16 + 1)[3]
        caption = line_of(lines, 14 * 16 + 10)
        dialog = line_of(lines, 33 * 16 + 2)[3]
        title = line_of(lines, 33 * 16 + 4)
        if caption is None or title is None or caption[4] != "Failed" or title[4] != "Dialog":
            fail("%s: control size %d captions %r %r" % (theme, size, caption, title))
            continue
        # The icon's strokes (hashed ids) lie between the alert's fill and its caption.
        between = lines[line_of(lines, 14 * 16 + 1)[0] + 1:caption[0]]
        if not any(l[1] == "stroke_path" for l in between):
            fail("%s: control size %d alert icon missing" % (theme, size))
        offsets[size] = (caption[3][0] - alert[0], caption[3][1] - alert[1], title[3][0] - dialog[0],
                         title[3][1] - dialog[1])
    if len(offsets) == 2:
        ax = offsets[1][0] - offsets[3][0]
        dx = offsets[1][2] - offsets[3][2]
        dy = offsets[1][3] - offsets[3][3]
        # Alert: 16 + 16 + 12 against 14 + 14 + 0. Dialog: 24 against 0.
        if abs(ax - 16) > 0.01 or abs(dx - 24) > 0.01 or abs(dy - 24) > 0.01:
            fail("%s: control size 3 offsets %r" % (theme, offsets))
)PY");
}

}  // namespace vorlin::test::canvas_surfaces_tests
