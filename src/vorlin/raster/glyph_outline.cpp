/*
 * Turns a TrueType glyph's bytes into path elements, and separately hashes those bytes so that a
 * cache can notice when they change. Both walks take the same route: find the glyph's slice
 * through 'loca', read the contour count, and when it is negative go through the component
 * records, recursing one level deeper for each. The outline walk passes a composed transform down
 * the recursion, so a point is mapped once, when a simple glyph emits it. Reads are checked
 * against the face's length and failures return early as a status; nothing is kept between calls.
 */
#include "vorlin/raster/glyph_outline.hpp"

#include <array>
#include <utility>

#include "vorlin/root/wyhash.hpp"

namespace vorlin::font_ttf {
namespace {

using vector::Affine;
using vector::Point;

// Big-endian reads that refuse to step past the end of the bytes.
struct Reader {
  std::span<const uint8_t> data;

  // Written as a subtraction after the first test so that a huge `at` cannot wrap `at + n` round
  // to a small number and pass.
  [[nodiscard]] bool has(uint64_t at, uint64_t n) const noexcept { return at <= data.size() && n <= data.size() - at; }
  [[nodiscard]] std::optional<uint8_t> u8(uint64_t at) const noexcept {
    if (!has(at, 1)) return std::nullopt;
    return data[at];
  }
  [[nodiscard]] std::optional<uint16_t> u16(uint64_t at) const noexcept {
    if (!has(at, 2)) return std::nullopt;
    return static_cast<uint16_t>((uint32_t{data[at]} << 8) | data[at + 1]);
  }
  [[nodiscard]] std::optional<uint32_t> u32(uint64_t at) const noexcept {
    if (!has(at, 4)) return std::nullopt;
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
  }
};

[[nodiscard]] Point apply(const Affine& t, Point p) noexcept {
  return Point{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

[[nodiscard]] Point midpoint(Point a, Point b) noexcept { return Point{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// One contour of n points, on-curve where bit 0 of its flag is set. Midpoints
// are taken in font units so that the mapped curve is the font's curve.
[[nodiscard]] Status emitContour(const Point* p, const uint8_t* flags, uint32_t n, const Affine& t,
                                 OutlineBuilder& out) noexcept {
  // The first on-curve point, or -1 when the contour has none.
  int64_t j = -1;
  for (uint32_t i = 0; i < n; ++i) {
    if ((flags[i] & 1) != 0) {
      j = i;
      break;
    }
  }
  // A contour of control points alone has no point to start from, so it starts at the on-curve
  // point implied halfway between its last and first ones.
  const Point start = j >= 0 ? p[j] : midpoint(p[n - 1], p[0]);
  VORLIN_TRY(out.moveTo(apply(t, start)));
  Point prev = start;
  bool prevOn = true;
  for (uint32_t k = 0; k < n; ++k) {
    // Starts just after the start point and wraps round, ending on p[j] itself when there is one:
    // with n = 3 and j = 1 the order is 2, 0, 1. With j = -1 it is plainly 0 to n - 1.
    const uint64_t idx = static_cast<uint64_t>(j + 1 + static_cast<int64_t>(k)) % n;
    const Point pt = p[idx];
    const bool on = (flags[idx] & 1) != 0;
    if (on && prevOn) {
      VORLIN_TRY(out.lineTo(apply(t, pt)));
    } else if (on) {
      VORLIN_TRY(out.quadTo(apply(t, prev), apply(t, pt)));
    } else if (!prevOn) {
      // Two control points in a row imply an on-curve point midway, which ends this curve and
      // begins the next. A control point after an on-curve one emits nothing yet; it waits in
      // `prev` for its end point.
      VORLIN_TRY(out.quadTo(apply(t, prev), apply(t, midpoint(prev, pt))));
    }
    prev = pt;
    prevOn = on;
  }
  // Reached only when the contour has no on-curve point, since otherwise the walk ends on p[j];
  // the last control point still needs its curve back to the start.
  if (!prevOn) VORLIN_TRY(out.quadTo(apply(t, prev), apply(t, start)));
  return out.close();
}

[[nodiscard]] Status simpleGlyph(const Reader& g, uint64_t glyph, int16_t contours, const Affine& t,
                                 OutlineBuilder& out) noexcept {
  if (contours > static_cast<int16_t>(kMaxContours)) return fail(ErrorName::FontGlyphTooComplex);
  if (contours == 0) return {};
  std::array<uint16_t, kMaxContours> endPts{};
  // The contour count and the four bounding-box values, two bytes each, come before the end
  // points.
  uint64_t at = glyph + 10;
  int32_t last = -1;
  for (int16_t c = 0; c < contours; ++c) {
    const auto e = g.u16(at);
    if (!e) return fail(ErrorName::FontParseFailed);
    // End points must strictly rise, which gives each contour at least one point; emitContour
    // divides by that count and reads p[n - 1].
    if (static_cast<int32_t>(*e) <= last) return fail(ErrorName::FontParseFailed);
    last = *e;
    endPts[static_cast<size_t>(c)] = *e;
    at += 2;
  }
  // Must come before the flags and points are read, as `points` bounds the writes into both fixed
  // arrays.
  if (last >= static_cast<int32_t>(kMaxPoints)) return fail(ErrorName::FontGlyphTooComplex);
  const uint32_t points = static_cast<uint32_t>(last) + 1;

  const auto instructionLength = g.u16(at);
  if (!instructionLength) return fail(ErrorName::FontParseFailed);
  // Instructions are skipped unread. A length that runs past the data is caught by the next flag
  // read.
  at += 2 + uint64_t{*instructionLength};

  std::array<uint8_t, kMaxPoints> flags{};
  for (uint32_t i = 0; i < points;) {
    const auto f = g.u8(at++);
    if (!f) return fail(ErrorName::FontParseFailed);
    flags[i++] = *f;
    if ((*f & 8) != 0) {
      const auto repeat = g.u8(at++);
      if (!repeat) return fail(ErrorName::FontParseFailed);
      // `i` already counts the flag just stored, so this is the room left: with 10 points and i =
      // 4, a repeat of 6 fits and 7 fails.
      if (*repeat > points - i) return fail(ErrorName::FontParseFailed);
      for (uint32_t k = 0; k < *repeat; ++k) flags[i++] = *f;
    }
  }

  std::array<Point, kMaxPoints> pts{};
  // x then y: the short bit, then the same-or-positive bit.
  for (int axis = 0; axis < 2; ++axis) {
    const uint8_t shortBit = axis == 0 ? 2 : 4;
    const uint8_t sameBit = axis == 0 ? 16 : 32;
    // Coordinates are stored as differences from the previous point, so the sum runs across
    // contours and restarts at 0 for y.
    int32_t value = 0;
    for (uint32_t i = 0; i < points; ++i) {
      // A short difference is one unsigned byte with its sign in the other bit. Otherwise that bit
      // set means no change and no bytes to read, and clear means a signed 16-bit difference.
      if ((flags[i] & shortBit) != 0) {
        const auto d = g.u8(at++);
        if (!d) return fail(ErrorName::FontParseFailed);
        value += (flags[i] & sameBit) != 0 ? int32_t{*d} : -int32_t{*d};
      } else if ((flags[i] & sameBit) == 0) {
        const auto d = g.u16(at);
        if (!d) return fail(ErrorName::FontParseFailed);
        at += 2;
        value += static_cast<int16_t>(*d);
      }
      (axis == 0 ? pts[i].x : pts[i].y) = static_cast<float>(value);
    }
  }

  // End points are inclusive: ends of 3 and 7 give points 0 to 3 and 4 to 7, four each.
  uint32_t first = 0;
  for (int16_t c = 0; c < contours; ++c) {
    const uint32_t e = endPts[static_cast<size_t>(c)];
    VORLIN_TRY(emitContour(&pts[first], &flags[first], e - first + 1, t, out));
    first = e + 1;
  }
  return {};
}

// Signed fixed point with 14 fraction bits: 0x4000 is 1.0, 0xC000 is -1.0, and the range runs from
// -2 to just under 2.
[[nodiscard]] float f2dot14(uint16_t v) noexcept { return static_cast<float>(static_cast<int16_t>(v)) / 16384.0f; }

// Where glyph g's bytes lie in the face: [start, end) inside 'glyf', or
// FontParseFailed when the index or the 'loca' entries make no sense.
[[nodiscard]] Result<std::pair<uint64_t, uint64_t>> glyphSlice(const Face& face, const Reader& r,
                                                               uint16_t glyph) noexcept {
  // A glyph ends where the next 'loca' entry starts, so the last glyph reads one entry past its
  // own index.
  if (glyph >= face.glyph_count) return fail(ErrorName::FontParseFailed);
  uint64_t start = 0;
  uint64_t end = 0;
  if (face.long_loca) {
    const auto s = r.u32(face.loca_offset + 4 * uint64_t{glyph});
    const auto e = r.u32(face.loca_offset + 4 * uint64_t{glyph} + 4);
    if (!s || !e) return fail(ErrorName::FontParseFailed);
    start = *s;
    end = *e;
  } else {
    const auto s = r.u16(face.loca_offset + 2 * uint64_t{glyph});
    const auto e = r.u16(face.loca_offset + 2 * uint64_t{glyph} + 2);
    if (!s || !e) return fail(ErrorName::FontParseFailed);
    // Short entries hold half the byte offset: 150 stands for byte 300.
    start = 2 * uint64_t{*s};
    end = 2 * uint64_t{*e};
  }
  // Equal offsets pass: they are a blank glyph, which the callers handle. The offsets are relative
  // to 'glyf', so callers add face.glyf_offset.
  if (end < start || end > face.glyf_length) return fail(ErrorName::FontParseFailed);
  return std::pair{start, end};
}

// One component record of a composite glyph, read from `at`: its flags,
// glyph, offset in font units and 2x2 matrix, and where the next record
// starts.
struct Component {
  uint16_t flags;
  uint16_t glyph;
  float dx, dy;
  float m00, m01, m10, m11;  // x' = m00·x + m10·y, y' = m01·x + m11·y
  uint64_t next;
};

// The record's length depends on its flags, so `at` moves along with each part read and ends as
// `next`. Flags 0x000B, for example, take 4 bytes of head, 4 of word offsets and 2 of a single
// scale: 10 in all.
[[nodiscard]] Result<Component> readComponent(const Reader& r, uint64_t at) noexcept {
  const auto flags = r.u16(at);
  const auto index = r.u16(at + 2);
  if (!flags || !index) return fail(ErrorName::FontParseFailed);
  at += 4;
  // Point matching would need the parent's points placed first; not read.
  if ((*flags & 0x0002) == 0) return fail(ErrorName::FontGlyphTooComplex);
  // Starts with the identity matrix, which stays when no scale flag is set.
  Component c{*flags, *index, 0, 0, 1, 0, 0, 1, 0};
  if ((*flags & 0x0001) != 0) {
    const auto x = r.u16(at);
    const auto y = r.u16(at + 2);
    if (!x || !y) return fail(ErrorName::FontParseFailed);
    c.dx = static_cast<int16_t>(*x);
    c.dy = static_cast<int16_t>(*y);
    at += 4;
  } else {
    const auto x = r.u8(at);
    const auto y = r.u8(at + 1);
    if (!x || !y) return fail(ErrorName::FontParseFailed);
    c.dx = static_cast<int8_t>(*x);
    c.dy = static_cast<int8_t>(*y);
    at += 2;
  }
  // At most one matrix form is read; if several flags are set, the first in this order wins.
  if ((*flags & 0x0008) != 0) {
    const auto s = r.u16(at);
    if (!s) return fail(ErrorName::FontParseFailed);
    c.m00 = c.m11 = f2dot14(*s);
    at += 2;
  } else if ((*flags & 0x0040) != 0) {
    const auto sx = r.u16(at);
    const auto sy = r.u16(at + 2);
    if (!sx || !sy) return fail(ErrorName::FontParseFailed);
    c.m00 = f2dot14(*sx);
    c.m11 = f2dot14(*sy);
    at += 4;
  } else if ((*flags & 0x0080) != 0) {
    const auto xx = r.u16(at);
    const auto xy = r.u16(at + 2);
    const auto yx = r.u16(at + 4);
    const auto yy = r.u16(at + 6);
    if (!xx || !xy || !yx || !yy) return fail(ErrorName::FontParseFailed);
    c.m00 = f2dot14(*xx);
    c.m01 = f2dot14(*xy);
    c.m10 = f2dot14(*yx);
    c.m11 = f2dot14(*yy);
    at += 8;
  }
  c.next = at;
  return c;
}

// More component records follow this one.
constexpr uint16_t kMoreComponents = 0x0020;

// Hashes the glyph's slice, then folds in each component's own fingerprint. The depth limit also
// ends the recursion when a component refers back to a glyph that contains it.
[[nodiscard]] Result<uint64_t> fingerprintInner(const Face& face, const Reader& r, uint16_t glyph,
                                                uint32_t depth) noexcept {
  if (depth > kMaxComponentDepth) return fail(ErrorName::FontGlyphTooComplex);
  const auto [start, end] = VORLIN_TRY(glyphSlice(face, r, glyph));
  const uint64_t glyphAt = face.glyf_offset + start;
  // subspan does not check its range, so the slice has to be proved inside the data first.
  if (!r.has(glyphAt, end - start)) return fail(ErrorName::FontParseFailed);
  uint64_t h = wyhash(r.data.subspan(glyphAt, end - start), 0x676c7966u + depth);
  if (start == end) return h;
  const auto header = r.u16(glyphAt);
  // Only a negative contour count brings component records, so the glyph's own bytes finish the
  // hash here.
  if (!header || static_cast<int16_t>(*header) >= 0) return h;
  uint64_t at = glyphAt + 10;
  for (uint32_t component = 0;; ++component) {
    if (component >= kMaxComponentElements) return fail(ErrorName::FontGlyphTooComplex);
    const Component c = VORLIN_TRY(readComponent(r, at));
    const uint64_t inner = VORLIN_TRY(fingerprintInner(face, r, c.glyph, depth + 1));
    // The running hash and the component's index both enter the mix, so the order of components
    // counts.
    h = wyhash_detail::mix(h ^ inner, wyhash_detail::kSecret[2] + component);
    if ((c.flags & kMoreComponents) == 0) return h;
    at = c.next;
  }
}

}  // namespace

Status glyphOutlineInner(const Face& face, uint16_t glyph, const vector::Affine& transform, OutlineBuilder& out,
                         uint32_t depth) noexcept {
  if (depth > kMaxComponentDepth) return fail(ErrorName::FontGlyphTooComplex);
  const Reader r{face.data};
  const auto [start, end] = VORLIN_TRY(glyphSlice(face, r, glyph));
  if (start == end) return {};
  const uint64_t glyphAt = face.glyf_offset + start;

  const auto header = r.u16(glyphAt);
  if (!header) return fail(ErrorName::FontParseFailed);
  const auto contours = static_cast<int16_t>(*header);
  // A count of zero or more is a simple glyph; a negative one marks a composite, whose records
  // follow the same 10-byte header.
  if (contours >= 0) return simpleGlyph(r, glyphAt, contours, transform, out);

  uint64_t at = glyphAt + 10;
  for (uint32_t component = 0;; ++component) {
    if (component >= kMaxComponentElements) return fail(ErrorName::FontGlyphTooComplex);
    const Component c = VORLIN_TRY(readComponent(r, at));
    // Offsets are placed through the parent's transform only, never scaled by
    // the component's own matrix.
    const Point offset = apply(transform, Point{c.dx, c.dy});
    // The component's matrix applies first, then the parent's. Under a parent scale of 2, a
    // component at half size with dx = 100 gets a = 2 · 0.5 = 1 and tx = 200 plus the parent's tx.
    const vector::Affine child{transform.a * c.m00 + transform.c * c.m01,
                               transform.b * c.m00 + transform.d * c.m01,
                               transform.a * c.m10 + transform.c * c.m11,
                               transform.b * c.m10 + transform.d * c.m11,
                               offset.x,
                               offset.y};
    VORLIN_TRY(glyphOutlineInner(face, c.glyph, child, out, depth + 1));
    if ((c.flags & kMoreComponents) == 0) return {};
    at = c.next;
  }
}

Result<uint64_t> glyphFingerprint(const Face& face, uint16_t glyph) noexcept {
  return fingerprintInner(face, Reader{face.data}, glyph, 0);
}

}  // namespace vorlin::font_ttf
