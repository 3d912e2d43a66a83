// Box drawing and block elements as geometry: the side table read from the
// characters' Unicode names, the segment painter and the per-character
// pieces.
#include "vorlin/paint/code/terminal_box.hpp"

#include <bit>
#include <cmath>

#include "vorlin/paint/parts/snap.hpp"

namespace vorlin::terminal_box {

using commands::Color;
using commands::Paint;
using commands::Rect;

namespace {

// U+2500..U+257F: up in bits 0-1, down 2-3, left 4-5, right 6-7, each a
// BoxWeight; 0 for the arcs and diagonals (every other entry names at
// least one arm).
constexpr uint8_t kLineSides[128] = {
    0x50, 0xA0, 0x05, 0x0A, 0x50, 0xA0, 0x05, 0x0A, 0x50, 0xA0, 0x05, 0x0A, 0x44, 0x84, 0x48, 0x88,  // 2500
    0x14, 0x24, 0x18, 0x28, 0x41, 0x81, 0x42, 0x82, 0x11, 0x21, 0x12, 0x22, 0x45, 0x85, 0x46, 0x49,  // 2510
    0x4A, 0x86, 0x89, 0x8A, 0x15, 0x25, 0x16, 0x19, 0x1A, 0x26, 0x29, 0x2A, 0x54, 0x64, 0x94, 0xA4,  // 2520
    0x58, 0x68, 0x98, 0xA8, 0x51, 0x61, 0x91, 0xA1, 0x52, 0x62, 0x92, 0xA2, 0x55, 0x65, 0x95, 0xA5,  // 2530
    0x56, 0x59, 0x5A, 0x66, 0x96, 0x69, 0x99, 0xA6, 0xA9, 0x6A, 0x9A, 0xAA, 0x50, 0xA0, 0x05, 0x0A,  // 2540
    0xF0, 0x0F, 0xC4, 0x4C, 0xCC, 0x34, 0x1C, 0x3C, 0xC1, 0x43, 0xC3, 0x31, 0x13, 0x33, 0xC5, 0x4F,  // 2550
    0xCF, 0x35, 0x1F, 0x3F, 0xF4, 0x5C, 0xFC, 0xF1, 0x53, 0xF3, 0xF5, 0x5F, 0xFF, 0x00, 0x00, 0x00,  // 2560
    0x00, 0x00, 0x00, 0x00, 0x10, 0x01, 0x40, 0x04, 0x20, 0x02, 0x80, 0x08, 0x90, 0x09, 0x60, 0x06,  // 2570
};

// U+2596..U+259F: the quadrants each names, bit 0 upper left, 1 upper
// right, 2 lower left, 3 lower right.
constexpr uint8_t kQuadrants[10] = {0x4, 0x8, 0x1, 0xD, 0x9, 0x7, 0xB, 0x2, 0x6, 0xE};

constexpr uint32_t low21(uint32_t cp) noexcept { return cp & 0x1FFFFFu; }

// The corners whose two arms are both double. `lineSides` answers for them too, but its arms,
// joined at the centre, would draw the inner lines across the gap.
bool isDoubleCorner(uint32_t cp) noexcept { return cp == 0x2554 || cp == 0x2557 || cp == 0x255A || cp == 0x255D; }

// How far an arm of this weight reaches past the centre.
float armExtension(BoxWeight w, float t) noexcept {
  // The reach is half of what `paintSegment` spans across the line: light is t wide, heavy 2t,
  // double 3t with its gap. With t = 2 the arms end 1, 2 and 3 past the centre, so two
  // perpendicular light or heavy arms fill their corner square.
  switch (w) {
    case BoxWeight::light:
      return t / 2;
    case BoxWeight::heavy:
      return t;
    case BoxWeight::double_:
      return 1.5f * t;
    case BoxWeight::none:
      break;
  }
  return 0;
}

// Must match the number of rectangles `paintSegment` appends for the weight, or
// `estimatedCommands` is no longer an upper bound.
uint32_t armCommands(BoxWeight w) noexcept { return w == BoxWeight::none ? 0 : w == BoxWeight::double_ ? 2 : 1; }

// The piece's ids run on from its first id in drawing order.
class PieceWriter {
 public:
  PieceWriter(WidgetCommandWriter& writer, const BoxPiece& piece) noexcept
      : writer_(writer), piece_(piece), next_(piece.firstId) {}

  // The counter advances even when ids are off and 0 is handed out. The number is used up before
  // the append, so a failed append does not give it back.
  [[nodiscard]] uint64_t takeId() noexcept {
    const uint64_t id = piece_.useIds ? next_ : 0;
    ++next_;
    return id;
  }
  [[nodiscard]] Status fill(Rect r, Color c) noexcept {
    return writer_.append(commands::FillRect{takeId(), Paint::ofColor(c), r});
  }
  [[nodiscard]] Status fill(Rect r) noexcept { return fill(r, piece_.colour); }
  // `paintSegment` returns the id after its last rectangle, so a double line moves the counter by
  // two.
  [[nodiscard]] Status segment(BoxWeight w, const BoxSegment& s) noexcept {
    const Result<uint64_t> next = paintSegment(writer_, next_, piece_.useIds, w, s, piece_.thickness, piece_.colour);
    if (!next) return fail(next.error());
    next_ = *next;
    return {};
  }
  [[nodiscard]] Status line(commands::Point from, commands::Point to) noexcept {
    return writer_.append(
        commands::DrawLine{takeId(), commands::Stroke{Paint::ofColor(piece_.colour), piece_.thickness}, from, to});
  }
  [[nodiscard]] WidgetCommandWriter& writer() noexcept { return writer_; }

 private:
  WidgetCommandWriter& writer_;
  const BoxPiece& piece_;
  uint64_t next_;
};

// Draws two nested L shapes, each from a horizontal and a vertical rectangle of thickness t. The
// outer L turns past the centre and the inner one before it, so a gap of t stays open around the
// bend.
Status paintDoubleCorner(PieceWriter& out, uint32_t cp, const BoxPiece& p, float cx, float cy) noexcept {
  const float t = p.thickness;
  const float x1 = p.x0 + p.width;
  const bool right = cp == 0x2554 || cp == 0x255A;
  const bool down = cp == 0x2554 || cp == 0x2557;
  // A horizontal line of height t from `a` to `b` with its top at `y`; a
  // vertical one of width t from `a` to `b` with its left at `x`.
  const auto horizontal = [&](float y, float a, float b) { return out.fill(Rect{a, y, b - a, t}); };
  const auto vertical = [&](float x, float a, float b) { return out.fill(Rect{x, a, t, b - a}); };
  // The outer line lies on the side away from the arms. For 0x2554 with t = 2 and the centre at
  // (10, 20), the outer horizontal covers y 17 to 19 from x 7, the inner one y 21 to 23 from x 11,
  // and the verticals start at the same two points.
  const float outerY = down ? cy - 1.5f * t : cy + 0.5f * t;
  const float innerY = down ? cy + 0.5f * t : cy - 1.5f * t;
  VORLIN_TRY(right ? horizontal(outerY, cx - 1.5f * t, x1) : horizontal(outerY, p.x0, cx + 1.5f * t));
  VORLIN_TRY(right ? horizontal(innerY, cx + 0.5f * t, x1) : horizontal(innerY, p.x0, cx - 0.5f * t));
  const float outerX = right ? cx - 1.5f * t : cx + 0.5f * t;
  const float innerX = right ? cx + 0.5f * t : cx - 1.5f * t;
  VORLIN_TRY(down ? vertical(outerX, cy - 1.5f * t, p.bottom) : vertical(outerX, p.top, cy + 1.5f * t));
  return down ? vertical(innerX, cy + 0.5f * t, p.bottom) : vertical(innerX, p.top, cy - 0.5f * t);
}

// Two equal opposite arms with nothing across become one segment over the whole piece; anything
// else is built arm by arm in the order left, right, up, down, which is also the id order.
Status paintSides(PieceWriter& out, const BoxSides& s, const BoxPiece& p, float cx, float cy) noexcept {
  const float lh = p.bottom - p.top;
  if (s.up == BoxWeight::none && s.down == BoxWeight::none && s.left != BoxWeight::none && s.left == s.right) {
    return out.segment(s.left, BoxSegment{p.x0, cy, p.width, true});
  }
  if (s.left == BoxWeight::none && s.right == BoxWeight::none && s.up != BoxWeight::none && s.up == s.down) {
    return out.segment(s.up, BoxSegment{cx, p.top, lh, false});
  }
  const float t = p.thickness;
  if (s.left != BoxWeight::none) {
    // Each arm runs from its cell edge to past the centre. With x0 = 0, width 10 and t = 2, a
    // light left arm covers x 0 to 6 and a light right arm 4 to 10.
    const float e = armExtension(s.left, t);
    VORLIN_TRY(out.segment(s.left, BoxSegment{p.x0, cy, cx - p.x0 + e, true}));
  }
  if (s.right != BoxWeight::none) {
    const float e = armExtension(s.right, t);
    VORLIN_TRY(out.segment(s.right, BoxSegment{cx - e, cy, e + p.x0 + p.width - cx, true}));
  }
  if (s.up != BoxWeight::none) {
    const float e = armExtension(s.up, t);
    VORLIN_TRY(out.segment(s.up, BoxSegment{cx, p.top, cy - p.top + e, false}));
  }
  if (s.down != BoxWeight::none) {
    const float e = armExtension(s.down, t);
    VORLIN_TRY(out.segment(s.down, BoxSegment{cx, cy - e, e + p.bottom - cy, false}));
  }
  return {};
}

Status paintArc(PieceWriter& out, uint32_t cp, const BoxPiece& p, float cx, float cy) noexcept {
  WidgetCommandWriter& writer = out.writer();
  const float lh = p.bottom - p.top;
  const float r = (p.width < lh ? p.width : lh) / 4;
  const bool fromBottom = cp == 0x256D || cp == 0x256E;
  const bool toRight = cp == 0x256D || cp == 0x2570;
  // Taken before the first append, so that running out of elements leaves no half-drawn arc
  // behind.
  const Result<std::span<commands::PathElement>> taken =
      writer.takePathElements(kArcPathElements, ErrorName::CanvasPathElementLimitReached);
  if (!taken) return fail(taken.error());
  commands::PathElement* e = taken->data();
  e[0] = commands::PathElement{{cx, fromBottom ? p.bottom : p.top}, {0, 0}, {0, 0}, commands::CanvasPathVerb::move_to};
  e[1] = commands::PathElement{{cx, fromBottom ? cy + r : cy - r}, {0, 0}, {0, 0}, commands::CanvasPathVerb::line_to};
  // The centre is the control point, so the curve leaves the vertical leg straight and arrives
  // level at cx + r or cx - r, where the rectangle takes over.
  e[2] = commands::PathElement{{cx, cy}, {toRight ? cx + r : cx - r, cy}, {0, 0}, commands::CanvasPathVerb::quad_to};
  VORLIN_TRY(writer.append(commands::StrokePath{out.takeId(), e, kArcPathElements,
                                                commands::Stroke{Paint::ofColor(p.colour), p.thickness}, false}));
  const float t = p.thickness;
  const float x1 = p.x0 + p.width;
  return toRight ? out.fill(Rect{cx + r, cy - t / 2, x1 - (cx + r), t})
                 : out.fill(Rect{p.x0, cy - t / 2, (cx - r) - p.x0, t});
}

// A block's rectangle (x, y, width, height) on whole device pixels. A fill
// covers every pixel it touches, so two blocks meeting inside a pixel would
// both paint it: a translucent shade would show the overlap as a seam.
// Snapped, neighbouring blocks share their edge exactly and tile their
// cells. Taken by its members: a rectangle passed whole arrives in two
// registers that the snap would store and read back as one vector.
[[gnu::always_inline]] inline Rect blockRect(const BoxPiece& p, float x, float y, float width, float height) noexcept {
  const float s = p.pixelScale;
  // A negative, infinite or NaN scale is treated like 0, and the test comes before a reciprocal is
  // taken.
  if (!std::isfinite(s) || !(s > 0)) return Rect{x, y, width, height};
  return std::bit_cast<Rect>(widget_render_snap::snapRectEdgeLanes(x, y, width, height, s, exactReciprocal(s)));
}

// The branches handle 0x2580 to 0x2595 and leave the quadrants for the end, so `cp` must lie in
// 0x2580 to 0x259F; a larger one would read past `kQuadrants`.
Status paintBlock(PieceWriter& out, uint32_t cp, const BoxPiece& p, float cx, float cy) noexcept {
  const float x0 = p.x0, w = p.width, top = p.top, lh = p.bottom - p.top;
  const auto fill = [&](float x, float y, float width, float height) {
    return out.fill(blockRect(p, x, y, width, height));
  };
  if (cp == 0x2580) return fill(x0, top, w, lh / 2);
  if (cp >= 0x2581 && cp <= 0x2588) {
    // Eighths measured from the bottom: 0x2583 in a row 16 high gives n = 3/8, so the block starts
    // 10 below the row's top and is 6 high. 0x2588 gives the full cell.
    const float n = static_cast<float>(cp - 0x2580) / 8;
    return fill(x0, top + lh * (1 - n), w, lh * n);
  }
  if (cp >= 0x2589 && cp <= 0x258F) {
    const float n = static_cast<float>(0x2590 - cp) / 8;
    return fill(x0, top, w * n, lh);
  }
  if (cp == 0x2590) return fill(cx, top, w / 2, lh);
  if (cp >= 0x2591 && cp <= 0x2593) {
    Color c = p.colour;
    // One, two or three quarters of the colour's own alpha: a colour at 0.8 becomes 0.4 for
    // 0x2592.
    c.a *= static_cast<float>(cp - 0x2590) * 0.25f;
    return out.fill(blockRect(p, x0, top, w, lh), c);
  }
  if (cp == 0x2594) return fill(x0, top, w, lh / 8);
  if (cp == 0x2595) return fill(x0 + 0.875f * w, top, 0.125f * w, lh);
  // The quadrants, in the order upper left, upper right, lower left, lower right.
  const uint8_t q = kQuadrants[cp - 0x2596];
  const float left[4] = {x0, cx, x0, cx}, upper[4] = {top, top, cy, cy};
  for (int i = 0; i < 4; ++i) {
    // For 0x2599 the entry is 0xD, with bits 0, 2 and 3 set: upper left, lower left and lower
    // right are filled, each by its own command.
    if ((q >> i) & 1u) VORLIN_TRY(fill(left[i], upper[i], w / 2, lh / 2));
  }
  return {};
}

}  // namespace

std::optional<BoxSides> lineSides(uint32_t codePoint) noexcept {
  const uint32_t cp = low21(codePoint);
  if (cp < 0x2500 || cp > 0x257F) return std::nullopt;
  const uint8_t v = kLineSides[cp - 0x2500];
  // The zero entries are 0x256D to 0x2573; the empty answer sends `paintPiece` on to its arc and
  // diagonal branches.
  if (v == 0) return std::nullopt;
  // 0x251D holds 0x85, binary 10 00 01 01: right heavy, left none, down light, up light.
  return BoxSides{static_cast<BoxWeight>(v & 3u), static_cast<BoxWeight>((v >> 2) & 3u),
                  static_cast<BoxWeight>((v >> 4) & 3u), static_cast<BoxWeight>((v >> 6) & 3u)};
}

Result<uint64_t> paintSegment(WidgetCommandWriter& writer, uint64_t id, bool useIds, BoxWeight weight,
                              const BoxSegment& s, float t, Color colour) noexcept {
  const auto rect = [&](float offset, float thickness) {
    return s.horizontal ? Rect{s.x, s.y + offset, s.length, thickness} : Rect{s.x + offset, s.y, thickness, s.length};
  };
  const auto put = [&](uint64_t at, Rect r) {
    return writer.append(commands::FillRect{useIds ? at : 0, Paint::ofColor(colour), r});
  };
  // Every weight is centred on the line. With t = 2, light fills -1 to 1, heavy -2 to 2, and
  // double -3 to -1 and 1 to 3.
  switch (weight) {
    case BoxWeight::none:
      return id;
    case BoxWeight::light:
      VORLIN_TRY(put(id, rect(-t / 2, t)));
      return id + 1;
    case BoxWeight::heavy:
      VORLIN_TRY(put(id, rect(-t, 2 * t)));
      return id + 1;
    case BoxWeight::double_:
      VORLIN_TRY(put(id, rect(-1.5f * t, t)));
      VORLIN_TRY(put(id + 1, rect(0.5f * t, t)));
      return id + 2;
  }
  return id;
}

// Characters whose shape divides the cell's width, such as the left blocks and the quadrants, must
// stay out: painted n cells wide they would become one stretched shape.
bool isMergeable(uint32_t codePoint) noexcept {
  const uint32_t cp = low21(codePoint);
  return cp == 0x2500 || cp == 0x2501 || cp == 0x2550 || (cp >= 0x2580 && cp <= 0x2588) ||
         (cp >= 0x2591 && cp <= 0x2594);
}

// Has to cover what `paintPiece` appends plus the underline, so a change in a painter needs the
// matching change here.
uint32_t estimatedCommands(uint32_t codePoint) noexcept {
  const uint32_t cp = low21(codePoint);
  if (!isBoxRange(cp)) return 0;
  if (isMergeable(cp)) return 3;
  if (isDoubleCorner(cp)) return 5;
  if (const std::optional<BoxSides> s = lineSides(cp)) {
    const bool horizontalOnly = s->up == BoxWeight::none && s->down == BoxWeight::none && s->left == s->right;
    const bool verticalOnly = s->left == BoxWeight::none && s->right == BoxWeight::none && s->up == s->down;
    if (horizontalOnly) return s->left == BoxWeight::double_ ? 3 : 2;
    if (verticalOnly) return s->up == BoxWeight::double_ ? 3 : 2;
    // A light cross comes to 5, the double cross 0x256C to 9.
    return 1 + armCommands(s->left) + armCommands(s->right) + armCommands(s->up) + armCommands(s->down);
  }
  if (isArc(cp) || cp == 0x2573) return 3;
  if (cp >= 0x2596) return 4;
  return 2;
}

Status paintPiece(WidgetCommandWriter& writer, uint32_t codePoint, const BoxPiece& piece) noexcept {
  const uint32_t cp = low21(codePoint);
  if (!isBoxRange(cp)) return {};
  const float cx = piece.x0 + piece.width / 2;
  const float cy = piece.top + (piece.bottom - piece.top) / 2;
  PieceWriter out(writer, piece);
  // Must come before the side table, which has entries for the double corners as well.
  if (isDoubleCorner(cp)) return paintDoubleCorner(out, cp, piece, cx, cy);
  if (const std::optional<BoxSides> s = lineSides(cp)) return paintSides(out, *s, piece, cx, cy);
  if (isArc(cp)) return paintArc(out, cp, piece, cx, cy);
  if (cp >= 0x2571 && cp <= 0x2573) {
    const float x1 = piece.x0 + piece.width;
    if (cp != 0x2572) VORLIN_TRY(out.line({piece.x0, piece.bottom}, {x1, piece.top}));
    if (cp != 0x2571) VORLIN_TRY(out.line({piece.x0, piece.top}, {x1, piece.bottom}));
    return {};
  }
  // Every code point below 0x2580 has returned by now, as a side entry, an arc or a diagonal.
  return paintBlock(out, cp, piece, cx, cy);
}

}  // namespace vorlin::terminal_box
