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
template <CommandPayloadRecord Payload>
[[gnu::always_inline]] inline void writeCommand(CanvasCommand& c, const Payload& payload) noexcept {
  zeroCommand(c);
  c.*CommandPayload<Payload>::kMember = payload;
  c.kindByte = static_cast<uint8_t>(CommandPayload<Payload>::kKind);
}

// `c` made a pop_clip or pop_opacity: an all-zero payload and the kind.
[[gnu::always_inline]] inline void writePopCommand(CanvasCommand& c, CanvasCommandKind kind) noexcept {
  zeroCommand(c);
  c.kindByte = static_cast<uint8_t>(kind);
}

}  // namespace vorlin::commands
