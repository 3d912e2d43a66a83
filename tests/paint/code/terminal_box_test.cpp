// Box drawing and block elements as geometry: the side table against the
// characters' Unicode names as python3's unicodedata gives them, the
// segment painter's rectangles and ids, the pieces of the characters with
// a shape of their own, and the command estimates against what each piece
// really appends.
#include "vorlin/paint/code/terminal_box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/paint_canvas.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::terminal_box_test {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using terminal_box::BoxPiece;
using terminal_box::BoxSegment;
using terminal_box::BoxWeight;

// Alpha is 0.8 rather than 1 so that the shade characters' scaling of it shows up as 0.2, 0.4 and
// 0.6 in the block tests.
constexpr Color kInk{0.9f, 0.2f, 0.1f, 0.8f};

// One cell 8 wide and 16 high at (100, 40), thickness 2.
BoxPiece cellPiece(float width = 8, uint64_t firstId = 500) {
  // 40 and 56 are the top and bottom edges, not a top and a height. The pixel scale, the last
  // field, keeps its default here; only the snapping test passes one.
  return BoxPiece{100, width, 40, 56, 2, kInk, firstId, true};
}

// Strokes and lines are dropped, so index i here matches canvas.at(i) only for pieces that paint
// nothing but filled rectangles, as in the tests that use both.
std::vector<Rect> rectsOf(const PaintCanvas& canvas) {
  std::vector<Rect> out;
  for (const CanvasCommand& c : canvas.commands()) {
    if (c.is(CanvasCommandKind::fill_rect)) out.push_back(c.fillRect.rect);
  }
  return out;
}

// The tolerance is absolute: coordinates here are around 100, where float arithmetic on them stays
// well inside 1e-4.
bool sameRect(const Rect& a, const Rect& b) {
  return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.width - b.width) < 1e-4f &&
         std::fabs(a.height - b.height) < 1e-4f;
}

::testing::AssertionResult rectIs(const Rect& r, float x, float y, float w, float h) {
  if (sameRect(r, Rect{x, y, w, h})) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ") != ("
                                       << x << ", " << y << ", " << w << ", " << h << ")";
}

// A failed paint is only recorded here, since gtest's ASSERT macros need a function returning
// void. The canvas comes back with whatever it holds, so callers assert the number of rectangles
// before indexing them.
PaintCanvas painted(uint32_t cp, const BoxPiece& piece = cellPiece()) {
  PaintCanvas canvas;
  EXPECT_TRUE(terminal_box::paintPiece(*canvas.writer, cp, piece)) << std::hex << cp;
  return canvas;
}

// The table for every code point of the two blocks, written for python3 to
// hold against unicodedata's names: each name's weights (LIGHT and SINGLE,
// HEAVY, DOUBLE) and directions (VERTICAL both up and down, HORIZONTAL both
// left and right), read prefix-first ("LIGHT DOWN AND RIGHT") or
// suffix-first ("DOWN LIGHT AND RIGHT HEAVY"), the dash counts skipped.
TEST(TerminalBoxSides, TableMatchesTheUnicodeNames) {
  TempDir dir;
  const std::string path = dir.file("sides.txt");
  {
    // The inner block ends the stream's life, which flushes and closes the file before Python
    // opens it.
    std::ofstream out(path);
    for (uint32_t cp = 0x2500; cp <= 0x259F; ++cp) {
      const auto s = terminal_box::lineSides(cp);
      out << std::hex << cp << std::dec;
      if (s) {
        // The casts print each weight as its number, so the enum's values are part of this check:
        // 0 for no arm, 1 light, 2 heavy, 3 double, as in the script's W. The order up, down,
        // left, right must stay that of the script's "udlr".
        out << ' ' << int(s->up) << ' ' << int(s->down) << ' ' << int(s->left) << ' ' << int(s->right);
      } else {
        // Arcs, diagonals and the block elements must land here: the script returns None for their
        // names, and a row of four zeros would count as a mismatch.
        out << " none";
      }
      out << '\n';
    }
  }
  // A name whose first word is a weight is read prefix-first: U+257D, LIGHT UP AND HEAVY DOWN,
  // gives (1, 2, 0, 0). Otherwise directions wait in `pending` until a weight follows: DOWN LIGHT
  // AND RIGHT HEAVY gives down 1, then right 2, so (0, 1, 0, 2). DOUBLE is dropped only right
  // before DASH, where it counts dashes; in DOUBLE HORIZONTAL it stays a weight.
  const auto r = runPython(dir, R"PY(
import sys, unicodedata
W = {"LIGHT": 1, "SINGLE": 1, "HEAVY": 2, "DOUBLE": 3}
D = {"UP": "u", "DOWN": "d", "LEFT": "l", "RIGHT": "r", "VERTICAL": "ud", "HORIZONTAL": "lr"}
def sides(cp):
    name = unicodedata.name(chr(cp))
    if not name.startswith("BOX DRAWINGS") or "ARC" in name or "DIAGONAL" in name:
        return None
    words = name.split()[2:]
    words = [w for i, w in enumerate(words)
             if w not in ("AND", "DASH", "TRIPLE", "QUADRUPLE")
             and not (w == "DOUBLE" and i + 1 < len(words) and words[i + 1] == "DASH")]
    got, pending, weight = {}, "", None
    prefix = words[0] in W
    for w in words:
        if w in W:
            if prefix:
                weight = W[w]
            else:
                for d in pending:
                    got[d] = W[w]
                pending = ""
        elif prefix:
            for d in D[w]:
                got[d] = weight
        else:
            pending += D[w]
    return tuple(got.get(d, 0) for d in "udlr")
failures = 0
for line in open(sys.argv[1]):
    cp, *rest = line.split()
    cp = int(cp, 16)
    want = sides(cp)
    have = None if rest == ["none"] else tuple(int(x) for x in rest)
    if want != have:
        failures += 1
        print("U+%04X %s: table %r, name %r" % (cp, unicodedata.name(chr(cp)), have, want))
print("failures", failures)
)PY",
                           path);
  // Both checks are needed: the script exits with 0 even when it finds mismatches, and only the
  // printed count tells of those, while the status catches a script that broke off.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

TEST(TerminalBoxSides, OnlyTheLowBitsOfTheArgumentCount) {
  const auto plain = terminal_box::lineSides(0x253C);
  // 0xFFE0253C is 0x253C with the top eleven bits set. The low 21 bits, enough for any code point,
  // are the same, so both calls must find the same cross.
  const auto high = terminal_box::lineSides(0xFFE0253C);
  ASSERT_TRUE(plain && high);
  EXPECT_EQ(plain->left, high->left);
  EXPECT_EQ(plain->up, BoxWeight::light);
  // Three ways to have no sides: a block element, the code point just before the first block, and
  // an arc, which is a box drawing character but has no straight arms.
  EXPECT_FALSE(terminal_box::lineSides(0x2580));
  EXPECT_FALSE(terminal_box::lineSides(0x24FF));
  EXPECT_FALSE(terminal_box::lineSides(0x256D));
}

TEST(TerminalBoxSegment, RectanglesAndIdsByWeight) {
  struct Case {
    BoxWeight weight;
    bool horizontal;
    std::vector<Rect> want;
    uint64_t next;
  };
  // The segment starts at (10, 20) on its centre line and is 30 long, with t = 2. Light is t
  // thick, so it starts at 20 - 1 = 19; heavy is 2t thick, from 20 - 2 = 18. Double is two lines
  // of t centred t to either side, at 18 and 22, so they start at 17 and 21 with a gap of 2
  // between them. `next` is 7 plus the number of rectangles.
  const Case cases[] = {
      {BoxWeight::light, true, {{10, 19, 30, 2}}, 8},
      {BoxWeight::light, false, {{9, 20, 2, 30}}, 8},
      {BoxWeight::heavy, true, {{10, 18, 30, 4}}, 8},
      {BoxWeight::heavy, false, {{8, 20, 4, 30}}, 8},
      {BoxWeight::double_, true, {{10, 17, 30, 2}, {10, 21, 30, 2}}, 9},
      {BoxWeight::double_, false, {{7, 20, 2, 30}, {11, 20, 2, 30}}, 9},
  };
  for (const Case& c : cases) {
    for (const bool useIds : {true, false}) {
      PaintCanvas canvas;
      const auto next = terminal_box::paintSegment(*canvas.writer, 7, useIds, c.weight,
                                                   BoxSegment{10, 20, 30, c.horizontal}, 2, kInk);
      ASSERT_TRUE(next);
      // The returned id advances by the rectangles painted even when ids are off, so a caller can
      // chain segments the same way in both modes.
      EXPECT_EQ(*next, c.next);
      const std::vector<Rect> rects = rectsOf(canvas);
      ASSERT_EQ(rects.size(), c.want.size());
      for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(rectIs(rects[i], c.want[i].x, c.want[i].y, c.want[i].width, c.want[i].height));
        // With ids off every command carries object id 0; with them on the ids run upwards from 7
        // in paint order.
        EXPECT_EQ(canvas.at(i).objectId(), useIds ? 7 + i : 0);
        const Color ink = canvas.at(i).fillRect.paint.solid;
        EXPECT_EQ(ink.r, kInk.r);
        EXPECT_EQ(ink.a, kInk.a);
      }
    }
  }
}

TEST(TerminalBoxSegment, AFullListStopsIt) {
  // Room for one command, while a double line needs two: the first rectangle stays in the list and
  // the second one's failure is returned. Nothing is rolled back.
  PaintCanvas one(1);
  const auto next =
      terminal_box::paintSegment(*one.writer, 1, true, BoxWeight::double_, BoxSegment{0, 0, 5, true}, 1, kInk);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), ErrorName::DisplayListFull);
  EXPECT_EQ(one.commands().size(), 1u);
}

// Dash counts change nothing in the geometry: triple, quadruple and double dashes all give the
// unbroken line of the same weight and direction.
TEST(TerminalBoxPieces, DashedLinesPaintAsTheirSolidLine) {
  for (const auto& [dashed, solid] : std::vector<std::pair<uint32_t, uint32_t>>{{0x2504, 0x2500},
                                                                                {0x2508, 0x2500},
                                                                                {0x254C, 0x2500},
                                                                                {0x2505, 0x2501},
                                                                                {0x250B, 0x2503},
                                                                                {0x254F, 0x2503}}) {
    const std::vector<Rect> a = rectsOf(painted(dashed)), b = rectsOf(painted(solid));
    ASSERT_EQ(a.size(), b.size()) << std::hex << dashed;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(sameRect(a[i], b[i])) << std::hex << dashed;
  }
}

TEST(TerminalBoxPieces, AMergedDoubleLineIsTwoRectanglesOverTheWholeRun) {
  // One piece 32 wide stands for four cells. Painting per cell would give eight rectangles and use
  // eight ids instead of two.
  const PaintCanvas canvas = painted(0x2550, cellPiece(4 * 8));
  const std::vector<Rect> rects = rectsOf(canvas);
  ASSERT_EQ(rects.size(), 2u);
  // cy = 48, t = 2: lines centred 2 above and 2 below it.
  EXPECT_TRUE(rectIs(rects[0], 100, 45, 32, 2));
  EXPECT_TRUE(rectIs(rects[1], 100, 49, 32, 2));
  EXPECT_EQ(canvas.at(0).objectId(), 500u);
  EXPECT_EQ(canvas.at(1).objectId(), 501u);
}

TEST(TerminalBoxPieces, TheLightCrossMeetsAtTheCentre) {
  // cx = 104, cy = 48, t = 2, e = 1.
  const std::vector<Rect> r = rectsOf(painted(0x253C));
  // Arms come in the order left, right, up, down. Each runs past the centre by e, so all four
  // cover the 2 by 2 square at (103, 47) and no notch is left where they meet.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_TRUE(rectIs(r[0], 100, 47, 5, 2));  // left, ends at cx + t/2
  EXPECT_TRUE(rectIs(r[1], 103, 47, 5, 2));  // right, starts at cx - t/2
  EXPECT_TRUE(rectIs(r[2], 103, 40, 2, 9));  // up, ends at cy + t/2
  EXPECT_TRUE(rectIs(r[3], 103, 47, 2, 9));  // down, starts at cy - t/2
}

TEST(TerminalBoxPieces, MixedWeightsGiveEachArmItsOwn) {
  // U+257D: light up, heavy down starting t above the centre.
  const std::vector<Rect> r = rectsOf(painted(0x257D));
  ASSERT_EQ(r.size(), 2u);
  // Each arm overruns the centre by half its own thickness: the light one ends at 48 + 1 = 49, the
  // heavy one starts at 48 - 2 = 46, so they overlap from 46 to 49.
  EXPECT_TRUE(rectIs(r[0], 103, 40, 2, 9));
  EXPECT_TRUE(rectIs(r[1], 102, 46, 4, 10));
}

TEST(TerminalBoxPieces, DoubleCornersAreFourLines) {
  // U+2554: arms right and down. cx = 104, cy = 48, t = 2.
  const std::vector<Rect> r = rectsOf(painted(0x2554));
  ASSERT_EQ(r.size(), 4u);
  // The outer lines lie t beyond the centre on the side away from the arms, centred on x = 102 and
  // y = 46, and the inner ones t towards the arms, on 106 and 50. Outer lines start at 104 - 3 =
  // 101 and inner ones at 104 + 1 = 105, so each pair closes its own corner and the gap between
  // them stays open.
  EXPECT_TRUE(rectIs(r[0], 101, 45, 7, 2));   // outer horizontal
  EXPECT_TRUE(rectIs(r[1], 105, 49, 3, 2));   // inner horizontal
  EXPECT_TRUE(rectIs(r[2], 101, 45, 2, 11));  // outer vertical
  EXPECT_TRUE(rectIs(r[3], 105, 49, 2, 7));   // inner vertical
  // U+255D: arms left and up.
  const std::vector<Rect> q = rectsOf(painted(0x255D));
  ASSERT_EQ(q.size(), 4u);
  // The mirror image: outer lines now reach 104 + 3 = 107 and 48 + 3 = 51, inner ones stop at 103
  // and 47.
  EXPECT_TRUE(rectIs(q[0], 100, 49, 7, 2));
  EXPECT_TRUE(rectIs(q[1], 100, 45, 3, 2));
  EXPECT_TRUE(rectIs(q[2], 105, 40, 2, 11));
  EXPECT_TRUE(rectIs(q[3], 101, 40, 2, 7));
}

TEST(TerminalBoxPieces, ArcsAreThreePathElementsAndAStub) {
  struct Case {
    uint32_t cp;
    float startY, lineY, endX;
    Rect stub;
  };
  // r = min(8, 16) / 4 = 2.
  const Case cases[] = {
      {0x256D, 56, 50, 106, {106, 47, 2, 2}},
      {0x256E, 56, 50, 102, {100, 47, 2, 2}},
      {0x256F, 40, 46, 102, {100, 47, 2, 2}},
      {0x2570, 40, 46, 106, {106, 47, 2, 2}},
  };
  for (const Case& c : cases) {
    PaintCanvas canvas = painted(c.cp);
    ASSERT_EQ(canvas.commands().size(), 2u);
    ASSERT_TRUE(canvas.at(0).is(CanvasCommandKind::stroke_path));
    const auto path = canvas.at(0).strokePath.path();
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].verb, commands::CanvasPathVerb::move_to);
    EXPECT_EQ(path[0].p0.y, c.startY);
    EXPECT_EQ(path[1].verb, commands::CanvasPathVerb::line_to);
    EXPECT_EQ(path[1].p0.y, c.lineY);
    EXPECT_EQ(path[2].verb, commands::CanvasPathVerb::quad_to);
    // The curve's control point is the cell's centre, so it leaves the vertical line and meets the
    // horizontal stub without a kink.
    EXPECT_EQ(path[2].p0.x, 104);
    EXPECT_EQ(path[2].p0.y, 48);
    EXPECT_EQ(path[2].p1.x, c.endX);
    EXPECT_EQ(canvas.at(0).strokePath.stroke.width, 2);
    EXPECT_TRUE(rectIs(canvas.at(1).fillRect.rect, c.stub.x, c.stub.y, c.stub.width, c.stub.height));
    EXPECT_EQ(canvas.writer->pathElementsUsed, 3u);
  }
  // Fewer than three free path elements: nothing at all.
  PaintCanvas full;
  // Two elements are left free and an arc needs three. The stub must not appear either, so the
  // room has to be checked before the first command is appended.
  full.writer->pathElementsUsed = WidgetCommandWriter::kPathElementCapacity - 2;
  const Status s = terminal_box::paintPiece(*full.writer, 0x256D, cellPiece());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ErrorName::CanvasPathElementLimitReached);
  EXPECT_TRUE(full.commands().empty());
}

TEST(TerminalBoxPieces, BlocksShadesAndQuadrants) {
  struct Case {
    uint32_t cp;
    std::vector<Rect> want;
    float alpha;
  };
  // Eighths are cut from the cell's 8 by 16: U+2581 is 16 / 8 = 2 high and starts at 56 - 2 = 54,
  // U+2589 is 7 wide. Shades fill the whole cell and scale the ink's alpha by a quarter, a half
  // and three quarters: 0.8 / 4 = 0.2. Quadrants are listed upper left, upper right, lower left,
  // lower right.
  const Case cases[] = {
      {0x2580, {{100, 40, 8, 8}}, 0.8f},
      {0x2581, {{100, 54, 8, 2}}, 0.8f},
      {0x2584, {{100, 48, 8, 8}}, 0.8f},
      {0x2588, {{100, 40, 8, 16}}, 0.8f},
      {0x2589, {{100, 40, 7, 16}}, 0.8f},
      {0x258F, {{100, 40, 1, 16}}, 0.8f},
      {0x2590, {{104, 40, 4, 16}}, 0.8f},
      {0x2591, {{100, 40, 8, 16}}, 0.2f},
      {0x2592, {{100, 40, 8, 16}}, 0.4f},
      {0x2593, {{100, 40, 8, 16}}, 0.6f},
      {0x2594, {{100, 40, 8, 2}}, 0.8f},
      {0x2595, {{107, 40, 1, 16}}, 0.8f},
      {0x2596, {{100, 48, 4, 8}}, 0.8f},
      {0x259A, {{100, 40, 4, 8}, {104, 48, 4, 8}}, 0.8f},
      {0x259B, {{100, 40, 4, 8}, {104, 40, 4, 8}, {100, 48, 4, 8}}, 0.8f},
  };
  for (const Case& c : cases) {
    const PaintCanvas canvas = painted(c.cp);
    const std::vector<Rect> rects = rectsOf(canvas);
    ASSERT_EQ(rects.size(), c.want.size()) << std::hex << c.cp;
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_TRUE(rectIs(rects[i], c.want[i].x, c.want[i].y, c.want[i].width, c.want[i].height)) << std::hex << c.cp;
      EXPECT_NEAR(canvas.at(i).fillRect.paint.solid.a, c.alpha, 1e-6) << std::hex << c.cp;
    }
  }
}

// With a pixel scale every block rectangle lies on whole device pixels, and
// a cell's right edge is its neighbour's left edge: translucent shades side
// by side never paint one pixel twice.
TEST(TerminalBoxPieces, BlocksSnapToDevicePixelsAndShareTheirEdges) {
  const uint32_t blocks[] = {0x2580, 0x2583, 0x2588, 0x258B, 0x2590, 0x2591, 0x2592,
                             0x2593, 0x2594, 0x2595, 0x2596, 0x259B, 0x259F};
  for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f}) {
    for (const uint32_t cp : blocks) {
      float rightEdge = 0;
      for (int cell = 0; cell < 2; ++cell) {
        // The numbers are chosen off the pixel grid: the edge shared by the two cells is 108.1,
        // which is 162.15 device pixels at scale 1.5, so unsnapped rectangles would fail the check
        // below.
        const BoxPiece piece{100.3f + 7.8f * cell, 7.8f, 40.25f, 58.25f, 2, kInk, 500, true, scale};
        const std::vector<Rect> rects = rectsOf(painted(cp, piece));
        ASSERT_FALSE(rects.empty()) << std::hex << cp;
        // Quadrant characters have several rectangles, so the extent is gathered over all of them,
        // from limits that the first one replaces.
        float left = 1e9f, right = -1e9f;
        for (const Rect& r : rects) {
          for (const float v : {r.x, r.y, r.x + r.width, r.y + r.height}) {
            EXPECT_NEAR(v * scale, std::round(v * scale), 1e-3) << std::hex << cp << " at scale " << scale;
          }
          left = std::min(left, r.x);
          right = std::max(right, r.x + r.width);
        }
        // Full-width blocks end where the next cell's begin.
        if (cp == 0x2588 || (cp >= 0x2591 && cp <= 0x2593)) {
          // The first cell only records its right edge; the second is held against it. A gap would
          // leave a seam and an overlap a darker column.
          if (cell == 1) {
            EXPECT_FLOAT_EQ(left, rightEdge) << std::hex << cp << " at scale " << scale;
          }
          rightEdge = right;
        }
      }
    }
  }
}

TEST(TerminalBoxPieces, DiagonalsAreLinesCornerToCorner) {
  const PaintCanvas canvas = painted(0x2573);
  ASSERT_EQ(canvas.commands().size(), 2u);
  // The first line rises from the lower left corner to the upper right, the second falls from the
  // top edge to the bottom.
  const auto& a = canvas.at(0).drawLine;
  const auto& b = canvas.at(1).drawLine;
  EXPECT_EQ(a.from.x, 100);
  EXPECT_EQ(a.from.y, 56);
  EXPECT_EQ(a.to.x, 108);
  EXPECT_EQ(a.to.y, 40);
  EXPECT_EQ(b.from.y, 40);
  EXPECT_EQ(b.to.y, 56);
  EXPECT_EQ(a.stroke.width, 2);
  EXPECT_EQ(canvas.at(0).objectId(), 500u);
  EXPECT_EQ(canvas.at(1).objectId(), 501u);
}

// The estimate of every code point in the two blocks covers its piece plus
// an underline, and equals the published counts.
TEST(TerminalBoxEstimates, CoverEveryPieceAndMatchTheTable) {
  for (uint32_t cp = 0x2500; cp <= 0x259F; ++cp) {
    // Mergeable characters are painted three cells wide, since their estimate is for a whole run
    // and must not depend on its length.
    const PaintCanvas canvas = painted(cp, cellPiece(terminal_box::isMergeable(cp) ? 24 : 8));
    EXPECT_GE(terminal_box::estimatedCommands(cp), canvas.commands().size() + 1) << std::hex << cp;
  }
  struct Case {
    uint32_t cp;
    uint32_t want;
  };
  // Elsewhere the count is the rectangles plus one for the underline: U+256C has four double arms,
  // 4 * 2 + 1 = 9, and U+2552 one single and one double, 1 + 2 + 1 = 4. Mergeable runs get 3
  // throughout, which the double line needs and the others stay under, and quadrants get 4, the
  // three-quadrant case, even for a single one. Outside the two blocks it is 0.
  const Case cases[] = {
      {0x2500, 3}, {0x2550, 3}, {0x2588, 3}, {0x2591, 3}, {0x2594, 3},  // mergeable runs
      {0x2554, 5}, {0x255D, 5},                                         // double corners
      {0x2502, 2}, {0x2504, 2}, {0x2551, 3}, {0x2503, 2},               // one segment
      {0x253C, 5}, {0x256C, 9}, {0x257D, 3}, {0x2552, 4}, {0x2574, 2},  // arms
      {0x256D, 3}, {0x2573, 3},                                         // arcs, the cross
      {0x2596, 4}, {0x259F, 4},                                         // quadrants
      {0x2571, 2}, {0x2589, 2}, {0x2590, 2}, {0x2595, 2},               // the rest
      {0x2499, 0}, {0x25A0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_box::estimatedCommands(c.cp), c.want) << std::hex << c.cp;
}

TEST(TerminalBoxEstimates, MergeableSet) {
  for (uint32_t cp = 0x2500; cp <= 0x259F; ++cp) {
    // Each of these spans the full cell width with the same shape at every x, so a run of them can
    // be one wider piece. U+2589 to U+2590 and U+2595 cover only part of the width and would leave
    // gaps between cells. Dashed horizontals are not in the set although they paint as solid
    // lines.
    const bool want = cp == 0x2500 || cp == 0x2501 || cp == 0x2550 || (cp >= 0x2580 && cp <= 0x2588) ||
                      (cp >= 0x2591 && cp <= 0x2594);
    EXPECT_EQ(terminal_box::isMergeable(cp), want) << std::hex << cp;
  }
}

}  // namespace vorlin::test::terminal_box_test
