#include "vorlin/font/font_ttf.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vorlin::font_ttf {

namespace {

inline uint16_t loadU16BE(const uint8_t* p) noexcept { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t loadU32BE(const uint8_t* p) noexcept {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Big-endian reads at absolute offsets, each checked against the end of the
// bytes. Offsets are 64-bit and built from 32-bit fields plus small constants,
// so they never wrap.
class BigEndian {
 public:
  explicit BigEndian(std::span<const uint8_t> bytes) noexcept : bytes_(bytes) {}

  // True when the k bytes from offset lie inside the bytes.
  [[nodiscard]] bool has(uint64_t offset, uint64_t k) const noexcept {
    return offset <= bytes_.size() && k <= bytes_.size() - offset;
  }
  [[nodiscard]] Result<uint16_t> u16(uint64_t offset) const noexcept {
    if (!has(offset, 2)) return fail(ErrorName::FontParseFailed);
    return loadU16BE(bytes_.data() + offset);
  }
  [[nodiscard]] Result<uint32_t> u32(uint64_t offset) const noexcept {
    if (!has(offset, 4)) return fail(ErrorName::FontParseFailed);
    return loadU32BE(bytes_.data() + offset);
  }

 private:
  std::span<const uint8_t> bytes_;
};

[[nodiscard]] Status need(const BigEndian& be, uint64_t offset, uint64_t k) noexcept {
  if (!be.has(offset, k)) return fail(ErrorName::FontParseFailed);
  return {};
}

constexpr uint32_t tag(const char (&t)[5]) noexcept {
  return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(t[3]));
}

constexpr uint32_t kMaxpVersion1 = 0x00010000;

struct TableSpan {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool present = false;
};

}  // namespace

Result<Face> Face::parse(std::span<const uint8_t> bytes) noexcept {
  const BigEndian be(bytes);
  const uint64_t n = bytes.size();
  if (n < 6) return fail(ErrorName::FontParseFailed);
  const uint16_t numTables = VORLIN_TRY(be.u16(4));
  if (numTables == 0) return fail(ErrorName::FontParseFailed);

  // The table directory; a later record with the same tag replaces an
  // earlier one.
  TableSpan head, maxp, cmap, hhea, loca, glyf, hmtx;
  for (uint64_t i = 0; i < numTables; ++i) {
    const uint64_t record = 12 + 16 * i;
    VORLIN_TRY(need(be, record, 16));
    const uint32_t t = VORLIN_TRY(be.u32(record));
    const uint64_t offset = VORLIN_TRY(be.u32(record + 8));
    const uint64_t length = VORLIN_TRY(be.u32(record + 12));
    if (offset > n || length > n - offset) return fail(ErrorName::FontParseFailed);
    TableSpan* slot = nullptr;
    switch (t) {
      case tag("head"):
        slot = &head;
        break;
      case tag("maxp"):
        slot = &maxp;
        break;
      case tag("cmap"):
        slot = &cmap;
        break;
      case tag("hhea"):
        slot = &hhea;
        break;
      case tag("loca"):
        slot = &loca;
        break;
      case tag("glyf"):
        slot = &glyf;
        break;
      case tag("hmtx"):
        slot = &hmtx;
        break;
      default:
        break;
    }
    if (slot != nullptr) *slot = {offset, length, true};
  }
  for (const TableSpan* t : {&head, &maxp, &cmap, &hhea, &loca, &glyf, &hmtx}) {
    if (!t->present) return fail(ErrorName::FontParseFailed);
  }

  Face face{};
  face.data = bytes;

  // 'head': the declared lengths of head, maxp, hhea and cmap are not
  // consulted; what is read must lie inside the file.
  VORLIN_TRY(need(be, head.offset, 20));
  const uint16_t unitsPerEm = VORLIN_TRY(be.u16(head.offset + 18));
  if (unitsPerEm == 0) return fail(ErrorName::FontParseFailed);
  VORLIN_TRY(need(be, head.offset, 52));
  face.units_per_em = static_cast<float>(unitsPerEm);
  face.long_loca = bytes[head.offset + 50] != 0 || bytes[head.offset + 51] != 0;

  // 'maxp': only version 1.0 describes TrueType outlines (0.5 is CFF).
  if (VORLIN_TRY(be.u32(maxp.offset)) != kMaxpVersion1) return fail(ErrorName::FontParseFailed);
  struct Budget {
    uint64_t at;
    uint16_t limit;
  };
  static constexpr Budget kBudgets[] = {
      {6, kMaxPoints},
      {8, kMaxContours},
      {10, kMaxCompositePoints},
      {12, kMaxCompositeContours},
      {28, kMaxComponentElements},
      {30, kMaxComponentDepth},
  };
  for (const Budget& b : kBudgets) {
    if (VORLIN_TRY(be.u16(maxp.offset + b.at)) > b.limit) return fail(ErrorName::FontGlyphTooComplex);
  }
  face.glyph_count = VORLIN_TRY(be.u16(maxp.offset + 4));

  // 'hhea'
  VORLIN_TRY(need(be, hhea.offset, 36));
  face.hmetric_count = VORLIN_TRY(be.u16(hhea.offset + 34));
  if (face.hmetric_count == 0) return fail(ErrorName::FontParseFailed);
  face.ascent = static_cast<int16_t>(VORLIN_TRY(be.u16(hhea.offset + 4)));
  face.descent = static_cast<int16_t>(VORLIN_TRY(be.u16(hhea.offset + 6)));

  // 'cmap': every encoding record and its subtable's format must be readable;
  // the first Unicode record whose subtable is format 4 is chosen.
  VORLIN_TRY(need(be, cmap.offset, 4));
  const uint16_t cmapTables = VORLIN_TRY(be.u16(cmap.offset + 2));
  if (cmapTables == 0) return fail(ErrorName::FontParseFailed);
  bool chosen = false;
  for (uint64_t i = 0; i < cmapTables; ++i) {
    const uint64_t record = cmap.offset + 4 + 8 * i;
    VORLIN_TRY(need(be, record, 8));
    const uint16_t platform = VORLIN_TRY(be.u16(record));
    const uint16_t encoding = VORLIN_TRY(be.u16(record + 2));
    const uint64_t subtable = cmap.offset + VORLIN_TRY(be.u32(record + 4));
    const uint16_t format = VORLIN_TRY(be.u16(subtable));
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!chosen && unicode && format == 4) {
      face.cmap_subtable = subtable;
      chosen = true;
    }
  }
  if (!chosen) return fail(ErrorName::FontParseFailed);

  face.loca_offset = loca.offset;
  face.loca_length = loca.length;
  face.glyf_offset = glyf.offset;
  face.glyf_length = glyf.length;
  face.hmtx_offset = hmtx.offset;
  face.hmtx_length = hmtx.length;
  return face;
}

namespace {

// The index of the first of `count` big-endian u16 values at p that is >= c,
// or count when there is none. Fonts have a hundred or more segments and most
// code points lie past the early ones, so the scan compares eight values at a
// time (in the compiler's portable vectors: SSE2 on x86-64, NEON on arm64).
[[gnu::always_inline]] inline uint64_t firstAtLeast(const uint8_t* p, uint64_t count, uint32_t c) noexcept {
  uint64_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    using U16x8 = uint16_t __attribute__((vector_size(16)));
    const U16x8 target = U16x8{} + static_cast<uint16_t>(c);
    for (; i + 8 <= count; i += 8) {
      U16x8 v;
      std::memcpy(&v, p + 2 * i, sizeof v);
      v = (v << 8) | (v >> 8);
      const auto reached = v >= target;  // all ones in each lane that reaches c
      uint64_t lanes[2];
      std::memcpy(lanes, &reached, sizeof lanes);
      if ((lanes[0] | lanes[1]) != 0) {
        return i + (lanes[0] != 0 ? std::countr_zero(lanes[0]) / 16 : 4 + std::countr_zero(lanes[1]) / 16);
      }
    }
  }
  for (; i < count; ++i) {
    if (loadU16BE(p + 2 * i) >= c) return i;
  }
  return count;
}

}  // namespace

std::optional<uint16_t> Face::advanceUnits(uint32_t glyph) const noexcept {
  if (hmetric_count == 0) return std::nullopt;
  const uint32_t index = glyph < hmetric_count ? glyph : hmetric_count - 1u;
  const uint64_t within = uint64_t{index} * 4;
  if (within + 2 > hmtx_length) return std::nullopt;
  const uint64_t at = hmtx_offset + within;
  if (at < hmtx_offset || at > data.size() || data.size() - at < 2) return std::nullopt;
  return static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
}

uint16_t Face::glyphIndex(uint32_t codePoint) const noexcept {
  if (codePoint >= 0x10000) return 0;
  const BigEndian be(data);
  const uint64_t s = cmap_subtable;
  const auto segCountX2Read = be.u16(s + 6);
  if (!segCountX2Read) return 0;
  const uint64_t segCountX2 = *segCountX2Read;
  const uint64_t segCount = segCountX2 / 2;

  // The first segment whose endCode reaches c decides. Scanning stops at the
  // first endCode outside the file: such a read gives 0, as does no segment.
  const uint64_t endCodes = s + 14;
  uint64_t readable = 0;
  if (endCodes < data.size()) readable = std::min(segCount, (data.size() - endCodes) / 2);
  const uint64_t i = firstAtLeast(data.data() + endCodes, readable, codePoint);
  if (i == readable) return 0;

  const auto startCode = be.u16(s + 16 + segCountX2 + 2 * i);
  if (!startCode || codePoint < *startCode) return 0;
  const auto idDelta = be.u16(s + 16 + 2 * segCountX2 + 2 * i);
  if (!idDelta) return 0;
  const uint64_t rangeAt = s + 16 + 3 * segCountX2 + 2 * i;
  const auto idRangeOffset = be.u16(rangeAt);
  if (!idRangeOffset) return 0;
  if (*idRangeOffset == 0) return static_cast<uint16_t>(codePoint + *idDelta);
  const auto g = be.u16(rangeAt + *idRangeOffset + 2 * (codePoint - *startCode));
  if (!g || *g == 0) return 0;
  return static_cast<uint16_t>(*g + *idDelta);
}

DeclaredGlyphMaxima declaredGlyphMaxima(std::span<const uint8_t> bytes) noexcept {
  const BigEndian be(bytes);
  if (bytes.size() < 6) return {};
  const uint16_t numTables = loadU16BE(bytes.data() + 4);
  for (uint64_t i = 0; i < numTables; ++i) {
    const uint64_t record = 12 + 16 * i;
    const auto t = be.u32(record);
    if (!t) return {};
    if (*t != tag("maxp")) continue;
    const auto offsetRead = be.u32(record + 8);
    if (!offsetRead) return {};
    const uint64_t m = *offsetRead;
    const auto version = be.u32(m);
    if (!version || *version != kMaxpVersion1 || !be.has(m, 32)) return {};
    const uint8_t* p = bytes.data() + m;
    return {
        .max_points = loadU16BE(p + 6),
        .max_contours = loadU16BE(p + 8),
        .max_composite_points = loadU16BE(p + 10),
        .max_composite_contours = loadU16BE(p + 12),
        .max_component_elements = loadU16BE(p + 28),
        .max_component_depth = loadU16BE(p + 30),
        .present = true,
    };
  }
  return {};
}

}  // namespace vorlin::font_ttf
