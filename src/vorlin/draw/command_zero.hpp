#pragma once
// Zeroing a canvas command fast, for the places that make one per drawn
// thing (CanvasCommand::of, the icon painter's in-place commands and the
// painters' writer), and writing one payload straight into a command.
#include <cstdint>
#include <cstring>

#include "vorlin/draw/commands.hpp"

namespace vorlin::commands {

// All of a command's bytes zero, as `CanvasCommand c{}` makes them, in seven
// 16-byte stores: the compiler's own zeroing of a record this size is a
// string instruction that takes longer to start than to finish.
[[gnu::always_inline]] inline void zeroCommand(CanvasCommand& c) noexcept {
  using Block = uint64_t __attribute__((vector_size(16)));
  static_assert(sizeof c == 7 * sizeof(Block));
  const Block zero = {0, 0};
  auto* bytes = reinterpret_cast<unsigned char*>(&c);
  // Spelled out: as a loop it is recognised as a memset again.
  std::memcpy(bytes, &zero, 16);
  std::memcpy(bytes + 16, &zero, 16);
  std::memcpy(bytes + 32, &zero, 16);
  std::memcpy(bytes + 48, &zero, 16);
  std::memcpy(bytes + 64, &zero, 16);
  std::memcpy(bytes + 80, &zero, 16);
  std::memcpy(bytes + 96, &zero, 16);
}

// The command member and kind of each payload record.
template <class Payload>
struct CommandPayload;
#define VORLIN_COMMAND_PAYLOAD(Type, member, kindName)                      \
  template <>                                                               \
  struct CommandPayload<Type> {                                             \
    static constexpr Type CanvasCommand::*kMember = &CanvasCommand::member; \
    static constexpr CanvasCommandKind kKind = CanvasCommandKind::kindName; \
  };
VORLIN_COMMAND_PAYLOAD(PushClip, pushClip, push_clip)
VORLIN_COMMAND_PAYLOAD(PushOpacity, pushOpacity, push_opacity)
VORLIN_COMMAND_PAYLOAD(Transform, transform, transform)
VORLIN_COMMAND_PAYLOAD(FillRect, fillRect, fill_rect)
VORLIN_COMMAND_PAYLOAD(StrokeRect, strokeRect, stroke_rect)
VORLIN_COMMAND_PAYLOAD(FillRoundedRect, fillRoundedRect, fill_rounded_rect)
VORLIN_COMMAND_PAYLOAD(DrawLine, drawLine, draw_line)
VORLIN_COMMAND_PAYLOAD(FillPath, fillPath, fill_path)
VORLIN_COMMAND_PAYLOAD(StrokePath, strokePath, stroke_path)
VORLIN_COMMAND_PAYLOAD(DrawImage, drawImage, draw_image)
VORLIN_COMMAND_PAYLOAD(DrawText, drawText, draw_text)
VORLIN_COMMAND_PAYLOAD(Shadow, shadow, shadow)
VORLIN_COMMAND_PAYLOAD(Blur, blur, blur)
#undef VORLIN_COMMAND_PAYLOAD

template <class Payload>
concept CommandPayloadRecord = requires {
  CommandPayload<Payload>::kKind;
};

// `c` made what CanvasCommand::of(payload) returns, in place: zeroed, the
// payload, its kind. Inlined into its caller, the payload's fields go
// straight into the command instead of through a record on the stack that
// is then read back whole (a stall on every command).
//
// The payload is copied member by member rather than as one block: a block
// copy reads the caller's record back in 16-byte pieces right after it was
// written in 4- and 8-byte stores, which the processor cannot forward, and
// member copies also let the compiler keep the record in registers. Every
// member the record has is copied; padding stays zero. A paint copies the
// member its kind uses.
namespace payload_copy {

[[gnu::always_inline]] inline void copy(Point& d, const Point& s) noexcept {
  d.x = s.x;
  d.y = s.y;
}
[[gnu::always_inline]] inline void copy(Rect& d, const Rect& s) noexcept {
  d.x = s.x;
  d.y = s.y;
  d.width = s.width;
  d.height = s.height;
}
[[gnu::always_inline]] inline void copy(OptionalRect& d, const OptionalRect& s) noexcept {
  copy(d.rect, s.rect);
  d.present = s.present;
}
[[gnu::always_inline]] inline void copy(Color& d, const Color& s) noexcept {
  d.r = s.r;
  d.g = s.g;
  d.b = s.b;
  d.a = s.a;
}
[[gnu::always_inline]] inline void copy(CornerRadii& d, const CornerRadii& s) noexcept {
  d.topLeft = s.topLeft;
  d.topRight = s.topRight;
  d.bottomRight = s.bottomRight;
  d.bottomLeft = s.bottomLeft;
}
[[gnu::always_inline]] inline void copy(Affine& d, const Affine& s) noexcept {
  d.a = s.a;
  d.b = s.b;
  d.c = s.c;
  d.d = s.d;
  d.tx = s.tx;
  d.ty = s.ty;
}
[[gnu::always_inline]] inline void copy(Paint& d, const Paint& s) noexcept {
  if (s.isGradient()) {
    d.linearGradient.stops = s.linearGradient.stops;
    d.linearGradient.stopCount = s.linearGradient.stopCount;
    copy(d.linearGradient.start, s.linearGradient.start);
    copy(d.linearGradient.end, s.linearGradient.end);
  } else {
    copy(d.solid, s.solid);
  }
  d.kind = s.kind;
}
[[gnu::always_inline]] inline void copy(Stroke& d, const Stroke& s) noexcept {
  copy(d.paint, s.paint);
  d.width = s.width;
}
[[gnu::always_inline]] inline void copy(PushClip& d, const PushClip& s) noexcept {
  d.objectId = s.objectId;
  copy(d.rect, s.rect);
  copy(d.radii, s.radii);
}
[[gnu::always_inline]] inline void copy(PushOpacity& d, const PushOpacity& s) noexcept { d.opacity = s.opacity; }
[[gnu::always_inline]] inline void copy(Transform& d, const Transform& s) noexcept { copy(d.matrix, s.matrix); }
[[gnu::always_inline]] inline void copy(FillRect& d, const FillRect& s) noexcept {
  d.objectId = s.objectId;
  copy(d.paint, s.paint);
  copy(d.rect, s.rect);
}
[[gnu::always_inline]] inline void copy(StrokeRect& d, const StrokeRect& s) noexcept {
  d.objectId = s.objectId;
  copy(d.stroke, s.stroke);
  copy(d.rect, s.rect);
  copy(d.radii, s.radii);
}
[[gnu::always_inline]] inline void copy(FillRoundedRect& d, const FillRoundedRect& s) noexcept {
  d.objectId = s.objectId;
  copy(d.paint, s.paint);
  copy(d.rect, s.rect);
  copy(d.radii, s.radii);
}
[[gnu::always_inline]] inline void copy(DrawLine& d, const DrawLine& s) noexcept {
  d.objectId = s.objectId;
  copy(d.stroke, s.stroke);
  copy(d.from, s.from);
  copy(d.to, s.to);
}
[[gnu::always_inline]] inline void copy(FillPath& d, const FillPath& s) noexcept {
  d.objectId = s.objectId;
  d.elements = s.elements;
  d.elementCount = s.elementCount;
  copy(d.paint, s.paint);
}
[[gnu::always_inline]] inline void copy(StrokePath& d, const StrokePath& s) noexcept {
  d.objectId = s.objectId;
  d.elements = s.elements;
  d.elementCount = s.elementCount;
  copy(d.stroke, s.stroke);
  d.roundCap = s.roundCap;
}
[[gnu::always_inline]] inline void copy(DrawImage& d, const DrawImage& s) noexcept {
  d.objectId = s.objectId;
  d.imageId = s.imageId;
  copy(d.source, s.source);
  copy(d.dest, s.dest);
  d.opacity = s.opacity;
  copy(d.radii, s.radii);
  d.fit = s.fit;
  d.sampling = s.sampling;
}
[[gnu::always_inline]] inline void copy(DrawText& d, const DrawText& s) noexcept {
  d.objectId = s.objectId;
  d.fontId = s.fontId;
  d.text = s.text;
  d.textLen = s.textLen;
  d.glyphs = s.glyphs;
  d.glyphCount = s.glyphCount;
  d.layout.measurer = s.layout.measurer;
  d.layout.maxWidth = s.layout.maxWidth;
  d.layout.lineHeight = s.layout.lineHeight;
  d.layout.wrap = s.layout.wrap;
  d.layout.align = s.layout.align;
  d.layout.overflow = s.layout.overflow;
  d.hasLayout = s.hasLayout;
  d.size = s.size;
  copy(d.origin, s.origin);
  copy(d.color, s.color);
}
[[gnu::always_inline]] inline void copy(Shadow& d, const Shadow& s) noexcept {
  d.objectId = s.objectId;
  copy(d.rect, s.rect);
  copy(d.radii, s.radii);
  copy(d.offset, s.offset);
  d.blur = s.blur;
  d.spread = s.spread;
  copy(d.color, s.color);
}
[[gnu::always_inline]] inline void copy(Blur& d, const Blur& s) noexcept {
  d.objectId = s.objectId;
  copy(d.rect, s.rect);
  d.radius = s.radius;
}

}  // namespace payload_copy

template <CommandPayloadRecord Payload>
[[gnu::always_inline]] inline void writeCommand(CanvasCommand& c, const Payload& payload) noexcept {
  zeroCommand(c);
  payload_copy::copy(c.*CommandPayload<Payload>::kMember, payload);
  c.kindByte = static_cast<uint8_t>(CommandPayload<Payload>::kKind);
}

// `c` made a pop_clip or pop_opacity: an all-zero payload and the kind.
[[gnu::always_inline]] inline void writePopCommand(CanvasCommand& c, CanvasCommandKind kind) noexcept {
  zeroCommand(c);
  c.kindByte = static_cast<uint8_t>(kind);
}

}  // namespace vorlin::commands
