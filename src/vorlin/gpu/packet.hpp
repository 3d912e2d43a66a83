#pragma once
// The binary GPU packet ("VRGP", version 5): its records as they stand in
// the bytes, one field list per record run by the writer (FieldWriter into
// a fixed buffer, or FieldCounter to measure) and by the strict reader, and
// the writer entry points that turn commands (gpu/command.hpp) into those
// records.
//
// Packet layout, little endian, no gaps:
//   header 16: "VRGP", version 5, load action, flags (bit 0 scissor, bit 1
//     dirty rects), reserved, u64 generation
//   [scissor rect] [u32 n, n dirty rects] u32 n images (24 each)
//   u32 n image actions (21 each)
//   full body: u32 n keyed commands; patch body: u32 e evicted keys, u32 u
//     keyed commands, u32 o keys in draw order
//   keyed command: u64 key, opcode, flags (bit 0 id, 1 clip, 2 transform,
//     3 shape, 4 paint, 5 image, 6 text, 7 effect), bounds, opacity, stroke
//     width, cap (35 bytes), then the flagged parts in bit order.
//
// The reader checks what the host's surface checks and nothing more, and
// keeps every byte it accepts: values a surface reads leniently (a fit byte
// of 7 is stretch, a presence byte of 9 is present, a flag bit above 1 is
// ignored) stay as their bytes, so an accepted packet written again gives
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorlin/gpu/command.hpp"
#include "vorlin/root/fields.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::gpu {

inline constexpr uint8_t kPacketMagic[4] = {'V', 'R', 'G', 'P'};
inline constexpr uint8_t kPacketVersion = 5;
inline constexpr uint8_t kHeaderScissorBit = 1;
inline constexpr uint8_t kHeaderDirtyBit = 2;

inline constexpr uint8_t kFlagId = 1u << 0;
inline constexpr uint8_t kFlagClip = 1u << 1;
inline constexpr uint8_t kFlagTransform = 1u << 2;
inline constexpr uint8_t kFlagShape = 1u << 3;
inline constexpr uint8_t kFlagPaint = 1u << 4;
inline constexpr uint8_t kFlagImage = 1u << 5;
inline constexpr uint8_t kFlagText = 1u << 6;
inline constexpr uint8_t kFlagEffect = 1u << 7;

// Glyphs a text block may announce, and the fewest bytes one takes; runs
// likewise.
inline constexpr uint32_t kMaxPacketGlyphs = 65536;
inline constexpr size_t kMinGlyphBytes = 15;
inline constexpr uint32_t kMaxPacketRuns = 64;
inline constexpr size_t kMinRunBytes = 12;

// "…", the ellipsis a shortened line's text ends with.
inline constexpr uint8_t kEllipsisBytes[3] = {0xE2, 0x80, 0xA6};

// --- The records as they stand in the bytes.

struct GpuPacketHeader {
  uint8_t magic[4] = {'V', 'R', 'G', 'P'};
  uint8_t version = kPacketVersion;
  CanvasPacketLoadAction loadAction = CanvasPacketLoadAction::clear;
  uint8_t flags = 0;     // bits 2 to 7 are kept but mean nothing
  uint8_t reserved = 0;  // kept, never checked
  uint64_t generation = 0;
};

struct GpuWireGlyph {
  uint16_t id = 0;
  uint8_t hasFont = 0;  // 0 or 1
  uint64_t font = 0;    // only with hasFont
  float x = 0;
  float baseline = 0;
  float advance = 0;
};

// A run or line: the text at (x, baseline). The writer appends "…" when
// `ellipsis` is set; read back, the ellipsis is part of `text`.
struct GpuWireRun {
  float x = 0;
  float baseline = 0;
  std::string_view text;
  bool ellipsis = false;
};

// The presence bytes (hasGlyphs, hasLayout, hasLines) count as present when
// not 0; wrap and align keep their bytes.
struct GpuWireText {
  uint64_t font = 0;
  float size = 0;
  GpuPoint origin{};
  GpuColor color{};
  std::string_view text;
  uint8_t hasGlyphs = 0;
  GpuList<GpuWireGlyph> glyphs;
  GpuList<GpuWireRun> runs;
  uint8_t hasLayout = 0;
  float maxWidth = 0;
  float lineHeight = 0;
  uint8_t wrap = 0;
  uint8_t align = 0;
  uint8_t hasLines = 0;
  GpuList<GpuWireRun> lines;
};

// A keyed command record. `kind` is never unsupported when read (the
// surface refuses opcode 255); `flags` says which parts follow.
struct GpuWireCommand {
  uint64_t key = 0;
  GpuCommandKind kind = GpuCommandKind::fill_rect_solid;
  uint8_t flags = 0;
  GpuRect bounds{};
  float opacity = 0;
  float strokeWidth = 0;
  uint8_t cap = kCapButt;
  uint64_t id = 0;
  GpuRect clip{};
  GpuTransform transform = kGpuIdentity;
  GpuShape shape;
  GpuPaint paint;
  GpuImage image;
  GpuWireText text;
  GpuEffect effect;
};

// A whole packet. The body is `commands` for load actions 0 to 2 and
// evicts, upserts and order for 3 (patch).
struct GpuPacket {
  GpuPacketHeader header;
  GpuRect scissor{};            // with header flag bit 0
  GpuList<GpuRect> dirtyRects;  // with header flag bit 1: 1 to 8
  GpuList<GpuPacketImage> images;
  GpuList<GpuPacketImageAction> imageActions;
  GpuList<GpuWireCommand> commands;
  GpuList<uint64_t> evicts;
  GpuList<GpuWireCommand> upserts;
  GpuList<uint64_t> order;
};

// --- Field lists.

// Reads a packet's bytes and knows them, so that a list read can keep the
// bytes of its elements.
class PacketReader : public FieldReader {
 public:
  explicit PacketReader(std::span<const uint8_t> bytes) noexcept
      : FieldReader(bytes, ErrorName::InvalidGpuSurfacePacket), all_(bytes) {}
  [[nodiscard]] std::span<const uint8_t> since(size_t start) const noexcept {
    return all_.subspan(start, position() - start);
  }

 private:
  std::span<const uint8_t> all_;
};

// Each element type's field list, declared first so that the lists can
// name one another.
template <class IO, class P>
constexpr Status itemFields(IO& io, P& v) noexcept requires std::is_same_v<std::remove_const_t<P>, uint64_t>;
template <class IO, class P>
constexpr Status itemFields(IO& io, P& r) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuRect>;
template <class IO, class P>
constexpr Status itemFields(IO& io, P& i) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuPacketImage>;
template <class IO, class P>
constexpr Status itemFields(IO& io,
                            P& a) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuPacketImageAction>;
template <class IO, class P>
constexpr Status itemFields(IO& io, P& e) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuPathElement>;
template <class IO, class P>
constexpr Status itemFields(IO& io, P& s) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuGradientStop>;
template <class IO, class P>
constexpr Status itemFields(IO& io, P& g) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuWireGlyph>;
template <class IO, class P>
constexpr Status itemFields(IO& io, P& r) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuWireRun>;
template <class IO, class P>
constexpr Status itemFields(IO& io, P& c) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuWireCommand>;

// The elements of a list read from a packet, each read from its bytes and
// written again. Never inlined: a flattened writer of new packets would
// otherwise carry a reader of every list inside it.
template <class T, class IO, class L>
[[gnu::noinline]] Status writeReadItems(IO& io, const L& list) noexcept {
  PacketReader from(list.bytes);
  T e{};
  for (uint32_t i = 0; i < list.count; ++i) {
    if (!itemFields(from, e)) return fail(ErrorName::WriteFailed);
    VORLIN_TRY(itemFields(io, std::as_const(e)));
  }
  return {};
}

// A u32 count, then the elements. Read: the count is at most `max` and at
// most the bytes left divided by `minBytes` (checked before any element),
// every element is read and checked, and the list keeps their bytes.
// Written: from the list's items, its maker, or the bytes it was read from
// (each element read and written again).
template <class T, class IO, class L>
constexpr Status listFields(IO& io, L& list, uint32_t max = UINT32_MAX, size_t minBytes = 1) noexcept {
  if constexpr (IO::kReads) {
    uint32_t n = 0;
    VORLIN_TRY(io.u32(n));
    if (n > max || n > io.remaining() / minBytes) return io.refuse();
    const size_t start = io.position();
    T e{};  // what a list reads is kept as its bytes, not in `e`
    for (uint32_t i = 0; i < n; ++i) VORLIN_TRY(itemFields(io, e));
    list = GpuList<T>{};
    list.count = n;
    list.bytes = io.since(start);
    return {};
  } else {
    VORLIN_TRY(io.u32(list.count));
    if (list.next != nullptr) {
      for (uint32_t i = 0; i < list.count; ++i) VORLIN_TRY(itemFields(io, *list.next(list.source)));
    } else if (list.items.size() >= list.count) {
      for (uint32_t i = 0; i < list.count; ++i) VORLIN_TRY(itemFields(io, list.items[i]));
    } else {
      return writeReadItems<T>(io, list);
    }
    return {};
  }
}

template <class IO, class P>
constexpr Status pointFields(IO& io, P& p) noexcept {
  VORLIN_TRY(io.f32(p.x));
  return io.f32(p.y);
}
template <class IO, class P>
constexpr Status rectFields(IO& io, P& r) noexcept {
  VORLIN_TRY(io.f32(r.x));
  VORLIN_TRY(io.f32(r.y));
  VORLIN_TRY(io.f32(r.width));
  return io.f32(r.height);
}
template <class IO, class P>
constexpr Status colorFields(IO& io, P& c) noexcept {
  VORLIN_TRY(io.f32(c.r));
  VORLIN_TRY(io.f32(c.g));
  VORLIN_TRY(io.f32(c.b));
  return io.f32(c.a);
}
template <class IO, class P>
constexpr Status radiiFields(IO& io, P& r) noexcept {
  VORLIN_TRY(io.f32(r.topLeft));
  VORLIN_TRY(io.f32(r.topRight));
  VORLIN_TRY(io.f32(r.bottomRight));
  return io.f32(r.bottomLeft);
}
template <class IO, class P>
constexpr Status transformFields(IO& io, P& t) noexcept {
  VORLIN_TRY(io.f32(t.a));
  VORLIN_TRY(io.f32(t.b));
  VORLIN_TRY(io.f32(t.c));
  VORLIN_TRY(io.f32(t.d));
  VORLIN_TRY(io.f32(t.tx));
  return io.f32(t.ty);
}

// A str that must be UTF-8 when read.
template <class IO, class S>
constexpr Status utf8Field(IO& io, S& s) noexcept {
  VORLIN_TRY(io.text(s));
  if constexpr (IO::kReads) {
    if (!utf8::isValid(s)) return io.refuse();
  }
  return {};
}

template <class IO, class P>
constexpr Status headerFields(IO& io, P& h) noexcept {
  VORLIN_TRY(io.bytes(h.magic));
  VORLIN_TRY(io.u8(h.version));
  if constexpr (IO::kReads) {
    if (std::memcmp(h.magic, kPacketMagic, 4) != 0 || h.version != kPacketVersion) return io.refuse();
    // The surface presents load, clear and patch packets; skip is refused.
    VORLIN_TRY(io.enumeration(h.loadAction, 1, 3));
  } else {
    VORLIN_TRY(io.enumeration(h.loadAction, 0, 3));
  }
  VORLIN_TRY(io.u8(h.flags));
  if constexpr (IO::kReads) {
    if ((h.flags & kHeaderDirtyBit) != 0 && (h.flags & kHeaderScissorBit) == 0) return io.refuse();
  }
  VORLIN_TRY(io.u8(h.reserved));
  return io.u64(h.generation);
}

template <class IO, class P>
constexpr Status itemFields(IO& io, P& v) noexcept requires std::is_same_v<std::remove_const_t<P>, uint64_t> {
  return io.u64(v);
}

template <class IO, class P>
constexpr Status itemFields(IO& io, P& r) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuRect> {
  return rectFields(io, r);
}

template <class IO, class P>
constexpr Status itemFields(IO& io, P& i) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuPacketImage> {
  VORLIN_TRY(io.u64(i.id));
  VORLIN_TRY(io.u64(i.fingerprint));
  VORLIN_TRY(io.u32(i.width));
  return io.u32(i.height);
}

template <class IO, class P>
constexpr Status itemFields(IO& io,
                            P& a) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuPacketImageAction> {
  VORLIN_TRY(io.enumeration(a.kind, 2));
  VORLIN_TRY(io.u64(a.id));
  VORLIN_TRY(io.u64(a.fingerprint));
  return io.i32(a.imageIndex);
}

template <class IO, class P>
constexpr Status itemFields(IO& io, P& e) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuPathElement> {
  VORLIN_TRY(io.enumeration(e.verb, 4));
  const int n = pathVerbPoints(e.verb);
  for (int k = 0; k < n; ++k) VORLIN_TRY(pointFields(io, e.p[k]));
  return {};
}

template <class IO, class P>
constexpr Status itemFields(IO& io, P& s) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuGradientStop> {
  VORLIN_TRY(io.f32(s.offset));
  return colorFields(io, s.color);
}

template <class IO, class P>
constexpr Status itemFields(IO& io, P& g) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuWireGlyph> {
  VORLIN_TRY(io.u16(g.id));
  if constexpr (IO::kReads) {
    VORLIN_TRY(io.enumeration(g.hasFont, 1));
  } else {
    VORLIN_TRY(io.u8(g.hasFont));
  }
  if (g.hasFont == 1) VORLIN_TRY(io.u64(g.font));
  VORLIN_TRY(io.f32(g.x));
  VORLIN_TRY(io.f32(g.baseline));
  return io.f32(g.advance);
}

template <class IO, class P>
constexpr Status itemFields(IO& io, P& r) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuWireRun> {
  VORLIN_TRY(io.f32(r.x));
  VORLIN_TRY(io.f32(r.baseline));
  if constexpr (!IO::kReads) {
    if (r.ellipsis) {
      const size_t n = r.text.size() + sizeof kEllipsisBytes;
      if (n > UINT32_MAX) return fail(ErrorName::WriteFailed);
      VORLIN_TRY(io.u32(static_cast<uint32_t>(n)));
      VORLIN_TRY(io.chars(r.text, r.text.size()));
      return io.bytes(kEllipsisBytes);
    }
  }
  return utf8Field(io, r.text);
}

template <class IO, class P>
constexpr Status shapeFields(IO& io, P& s) noexcept {
  VORLIN_TRY(io.enumeration(s.kind, 1, 5));
  switch (s.kind) {
    case GpuCommandShapeKind::none:
      return {};
    case GpuCommandShapeKind::rect:
      return rectFields(io, s.rect);
    case GpuCommandShapeKind::rounded_rect:
      VORLIN_TRY(rectFields(io, s.rect));
      return radiiFields(io, s.radius);
    case GpuCommandShapeKind::stroke_rect:
      VORLIN_TRY(rectFields(io, s.rect));
      VORLIN_TRY(radiiFields(io, s.radius));
      return io.f32(s.width);
    case GpuCommandShapeKind::line:
      VORLIN_TRY(pointFields(io, s.from));
      VORLIN_TRY(pointFields(io, s.to));
      return io.f32(s.width);
    case GpuCommandShapeKind::path:
      return listFields<GpuPathElement>(io, s.path);
  }
  return {};
}

template <class IO, class P>
constexpr Status paintFields(IO& io, P& p) noexcept {
  VORLIN_TRY(io.enumeration(p.kind, 1, 2));
  if (p.kind == GpuCommandPaintKind::color) return colorFields(io, p.color);
  if (p.kind == GpuCommandPaintKind::linear_gradient) {
    VORLIN_TRY(pointFields(io, p.start));
    VORLIN_TRY(pointFields(io, p.end));
    return listFields<GpuGradientStop>(io, p.stops);
  }
  return {};
}

template <class IO, class P>
constexpr Status imageFields(IO& io, P& i) noexcept {
  VORLIN_TRY(io.u64(i.image));
  VORLIN_TRY(io.u8(i.hasSource));
  if (i.hasSource != 0) VORLIN_TRY(rectFields(io, i.src));
  VORLIN_TRY(rectFields(io, i.dst));
  VORLIN_TRY(io.f32(i.opacity));
  VORLIN_TRY(io.u8(i.fit));
  VORLIN_TRY(io.u8(i.sampling));
  return radiiFields(io, i.radius);
}

template <class IO, class P>
constexpr Status textFields(IO& io, P& t) noexcept {
  VORLIN_TRY(io.u64(t.font));
  VORLIN_TRY(io.f32(t.size));
  VORLIN_TRY(pointFields(io, t.origin));
  VORLIN_TRY(colorFields(io, t.color));
  VORLIN_TRY(utf8Field(io, t.text));
  VORLIN_TRY(io.u8(t.hasGlyphs));
  if (t.hasGlyphs != 0) {
    VORLIN_TRY(listFields<GpuWireGlyph>(io, t.glyphs, kMaxPacketGlyphs, kMinGlyphBytes));
    VORLIN_TRY(listFields<GpuWireRun>(io, t.runs, kMaxPacketRuns, kMinRunBytes));
  }
  VORLIN_TRY(io.u8(t.hasLayout));
  if (t.hasLayout == 0) return {};
  VORLIN_TRY(io.f32(t.maxWidth));
  VORLIN_TRY(io.f32(t.lineHeight));
  VORLIN_TRY(io.u8(t.wrap));
  VORLIN_TRY(io.u8(t.align));
  VORLIN_TRY(io.u8(t.hasLines));
  if (t.hasLines == 0) return {};
  return listFields<GpuWireRun>(io, t.lines);
}

template <class IO, class P>
constexpr Status effectFields(IO& io, P& e) noexcept {
  VORLIN_TRY(io.enumeration(e.kind, 1, 2));
  if (e.kind == GpuCommandEffectKind::shadow) {
    VORLIN_TRY(rectFields(io, e.rect));
    VORLIN_TRY(radiiFields(io, e.radius));
    VORLIN_TRY(pointFields(io, e.offset));
    VORLIN_TRY(io.f32(e.blur));
    VORLIN_TRY(io.f32(e.spread));
    return colorFields(io, e.color);
  }
  if (e.kind == GpuCommandEffectKind::blur) {
    VORLIN_TRY(rectFields(io, e.rect));
    return io.f32(e.blurRadius);
  }
  return {};
}

// The 35-byte head of a keyed command record.
template <class IO, class P>
constexpr Status commandHeadFields(IO& io, P& c) noexcept {
  VORLIN_TRY(io.u64(c.key));
  if constexpr (IO::kReads) {
    VORLIN_TRY(io.enumeration(c.kind, kLastDrawingKind));
  } else {
    VORLIN_TRY(io.u8(opcodeOf(c.kind)));
  }
  VORLIN_TRY(io.u8(c.flags));
  VORLIN_TRY(rectFields(io, c.bounds));
  VORLIN_TRY(io.f32(c.opacity));
  VORLIN_TRY(io.f32(c.strokeWidth));
  if constexpr (IO::kReads) {
    return io.enumeration(c.cap, 1);
  } else {
    return io.u8(c.cap);
  }
}

template <class IO, class P>
constexpr Status itemFields(IO& io, P& c) noexcept requires std::is_same_v<std::remove_const_t<P>, GpuWireCommand> {
  VORLIN_TRY(commandHeadFields(io, c));
  if ((c.flags & kFlagId) != 0) VORLIN_TRY(io.u64(c.id));
  if ((c.flags & kFlagClip) != 0) VORLIN_TRY(rectFields(io, c.clip));
  if ((c.flags & kFlagTransform) != 0) VORLIN_TRY(transformFields(io, c.transform));
  if ((c.flags & kFlagShape) != 0) VORLIN_TRY(shapeFields(io, c.shape));
  if ((c.flags & kFlagPaint) != 0) VORLIN_TRY(paintFields(io, c.paint));
  if ((c.flags & kFlagImage) != 0) VORLIN_TRY(imageFields(io, c.image));
  if ((c.flags & kFlagText) != 0) VORLIN_TRY(textFields(io, c.text));
  if ((c.flags & kFlagEffect) != 0) VORLIN_TRY(effectFields(io, c.effect));
  return {};
}

// The header through the image actions.
template <class IO, class P>
constexpr Status packetHeadFields(IO& io, P& p) noexcept {
  VORLIN_TRY(headerFields(io, p.header));
  if ((p.header.flags & kHeaderScissorBit) != 0) VORLIN_TRY(rectFields(io, p.scissor));
  if ((p.header.flags & kHeaderDirtyBit) != 0) {
    VORLIN_TRY(listFields<GpuRect>(io, p.dirtyRects, kMaxDirtyRects));
    if constexpr (IO::kReads) {
      if (p.dirtyRects.count == 0) return io.refuse();
    }
  }
  VORLIN_TRY(listFields<GpuPacketImage>(io, p.images));
  return listFields<GpuPacketImageAction>(io, p.imageActions);
}

template <class IO, class P>
constexpr Status packetBodyFields(IO& io, P& p) noexcept {
  if (p.header.loadAction != CanvasPacketLoadAction::patch) return listFields<GpuWireCommand>(io, p.commands);
  VORLIN_TRY(listFields<uint64_t>(io, p.evicts));
  VORLIN_TRY(listFields<GpuWireCommand>(io, p.upserts));
  return listFields<uint64_t>(io, p.order);
}

template <class IO, class P>
constexpr Status packetFields(IO& io, P& p) noexcept {
  VORLIN_TRY(packetHeadFields(io, p));
  return packetBodyFields(io, p);
}

inline constexpr size_t kPacketHeaderBytes =
    countFields(GpuPacketHeader{}, [](auto& io, const auto& h) { return headerFields(io, h); });
inline constexpr size_t kPacketImageBytes =
    countFields(GpuPacketImage{}, [](auto& io, const auto& i) { return itemFields(io, i); });
inline constexpr size_t kPacketImageActionBytes =
    countFields(GpuPacketImageAction{}, [](auto& io, const auto& a) { return itemFields(io, a); });
inline constexpr size_t kCommandHeadBytes =
    countFields(GpuWireCommand{}, [](auto& io, const auto& c) { return commandHeadFields(io, c); });
static_assert(kPacketHeaderBytes == 16);
static_assert(kPacketImageBytes == 24);
static_assert(kPacketImageActionBytes == 21);
static_assert(kCommandHeadBytes == 35);

// Elements of a list read from a packet, from byte `offset` of its bytes
// on, into `out` (as many as fit and are left); answers how many and moves
// `offset` past them. One per element type, compiled once in the library.
[[nodiscard]] uint32_t readItems(const GpuList<uint64_t>& list, size_t& offset, std::span<uint64_t> out) noexcept;
[[nodiscard]] uint32_t readItems(const GpuList<GpuRect>& list, size_t& offset, std::span<GpuRect> out) noexcept;
[[nodiscard]] uint32_t readItems(const GpuList<GpuPacketImage>& list, size_t& offset,
                                 std::span<GpuPacketImage> out) noexcept;
[[nodiscard]] uint32_t readItems(const GpuList<GpuPacketImageAction>& list, size_t& offset,
                                 std::span<GpuPacketImageAction> out) noexcept;
[[nodiscard]] uint32_t readItems(const GpuList<GpuPathElement>& list, size_t& offset,
                                 std::span<GpuPathElement> out) noexcept;
[[nodiscard]] uint32_t readItems(const GpuList<GpuGradientStop>& list, size_t& offset,
                                 std::span<GpuGradientStop> out) noexcept;
[[nodiscard]] uint32_t readItems(const GpuList<GpuWireGlyph>& list, size_t& offset,
                                 std::span<GpuWireGlyph> out) noexcept;
[[nodiscard]] uint32_t readItems(const GpuList<GpuWireRun>& list, size_t& offset, std::span<GpuWireRun> out) noexcept;
[[nodiscard]] uint32_t readItems(const GpuList<GpuWireCommand>& list, size_t& offset,
                                 std::span<GpuWireCommand> out) noexcept;

// Every element of a list read from a packet (or given as items), in
// order; `f` takes `const T&`.
template <class T, class F>
void forEachItem(const GpuList<T>& list, F&& f) noexcept {
  if (list.next == nullptr && list.items.size() >= list.count) {
    for (uint32_t i = 0; i < list.count; ++i) f(list.items[i]);
    return;
  }
  T batch[8];
  size_t offset = 0;
  for (uint32_t done = 0; done < list.count;) {
    const uint32_t want = list.count - done < 8 ? list.count - done : 8;
    const uint32_t n = readItems(list, offset, std::span<T>(batch, want));
    if (n == 0) return;
    for (uint32_t k = 0; k < n; ++k) f(std::as_const(batch[k]));
    done += n;
  }
}

// --- Writers. Each runs through a FieldWriter (a fixed buffer: WriteFailed
// at its limit, the bytes written so far kept) or a FieldCounter (the size
// the packet would take), and stops at the first failed write.

// The header through the image actions. The scissor bit is set with a
// scissor, the dirty bit only with a scissor and 1 to 8 dirty rects.
[[nodiscard]] Status writeCanvasGpuPacketBinaryHeader(const GpuPacketHeaderInput& in, FieldWriter& io) noexcept;
[[nodiscard]] Status writeCanvasGpuPacketBinaryHeader(const GpuPacketHeaderInput& in, FieldCounter& io) noexcept;

// One keyed command record; `plan` is the text's line plan when its layout
// succeeded (ignored above kMaxPlanLines lines, as a failed layout).
[[nodiscard]] Status writeCanvasGpuCommandBinaryKeyed(uint64_t key, const CanvasGpuCommand& command,
                                                      const GpuTextPlan* plan, FieldWriter& io) noexcept;
[[nodiscard]] Status writeCanvasGpuCommandBinaryKeyed(uint64_t key, const CanvasGpuCommand& command,
                                                      const GpuTextPlan* plan, FieldCounter& io) noexcept;

// A full packet of a planned pass, load action clear: the scissor is the
// whole surface (normalised) when both its sides are non-zero, else the
// pass's own scissor (normalised), else none; no dirty rects; then the
// gathered commands in render order.
struct GpuFullPacketInput {
  float surfaceWidth = 0;
  float surfaceHeight = 0;
  std::optional<GpuRect> passScissor;
  uint64_t generation = 0;
  std::span<const GpuPacketImage> images;
  std::span<const GpuPacketImageAction> imageActions;
  GpuCommandSource commands;
};
[[nodiscard]] std::optional<GpuRect> fullPacketScissor(float surfaceWidth, float surfaceHeight,
                                                       std::optional<GpuRect> passScissor) noexcept;
[[nodiscard]] Status writeCanvasPacketFullBinary(const GpuFullPacketInput& in, FieldWriter& io) noexcept;
[[nodiscard]] Status writeCanvasPacketFullBinary(const GpuFullPacketInput& in, FieldCounter& io) noexcept;

// A full packet from an in-memory packet: its load action, generation and
// scissor, no dirty rects, its images and actions, its keyed commands.
[[nodiscard]] Status writeCanvasGpuPacketBinary(const CanvasGpuPacket& packet, FieldWriter& io) noexcept;
[[nodiscard]] Status writeCanvasGpuPacketBinary(const CanvasGpuPacket& packet, FieldCounter& io) noexcept;

// A patch packet, load action patch: the header as given, the evicted keys,
// the upserted commands and every current key in draw order.
struct GpuPatchPacketInput {
  GpuPacketHeaderInput header;  // its load action is taken as patch
  std::span<const uint64_t> evicts;
  GpuCommandSource upserts;
  std::span<const uint64_t> order;
};
[[nodiscard]] Status writeCanvasPacketPatchBinary(const GpuPatchPacketInput& in, FieldWriter& io) noexcept;
[[nodiscard]] Status writeCanvasPacketPatchBinary(const GpuPatchPacketInput& in, FieldCounter& io) noexcept;

// --- Reader.

// The packet in `bytes`, checked through and through, its lists keeping
// views of `bytes`; InvalidGpuSurfacePacket for anything the surface would
// refuse, trailing bytes included.
[[nodiscard]] Result<GpuPacket> readCanvasGpuPacketBinary(std::span<const uint8_t> bytes) noexcept;

// A packet as it was read, written again through the same field lists.
[[nodiscard]] Status writeGpuPacket(const GpuPacket& packet, FieldWriter& io) noexcept;

}  // namespace vorlin::gpu
