#pragma once
// Zeroing a canvas command fast, for the places that make one per drawn
// thing (CanvasCommand::of, the icon painter's in-place commands and the
// painters' writer), and writing one payload straight into a command.
#include <cstdint>
#include <cstring>
#include <type_traits>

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
// would carry the caller's padding bytes into the list. The members are the
// records' own, taken apart by structured bindings, so that no second list
// of them needs keeping in step with commands.hpp; padding stays zero. A
// paint copies the member its kind uses.
namespace payload_copy {

// Converts to any member type: counts an aggregate's members in braces.
struct AnyMember {
  template <class T>
  constexpr operator T() const noexcept;
};

template <class T, class... Members>
consteval size_t memberCount() noexcept {
  if constexpr (requires { T{Members{}..., AnyMember{}}; }) {
    return memberCount<T, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

template <class T>
[[gnu::always_inline]] inline void copy(T& d, const T& s) noexcept;

[[gnu::always_inline]] inline void copy(Paint& d, const Paint& s) noexcept {
  if (s.isGradient()) {
    copy(d.linearGradient, s.linearGradient);
  } else {
    copy(d.solid, s.solid);
  }
  d.kind = s.kind;
}

template <class T>
[[gnu::always_inline]] inline void copy(T& d, const T& s) noexcept {
  if constexpr (std::is_scalar_v<T>) {
    d = s;
  } else {
    static_assert(std::is_aggregate_v<T>);
    constexpr size_t n = memberCount<T>();
    static_assert(n >= 1 && n <= 11, "a payload record of more members needs another case here");
  if constexpr (n == 1) {
    auto& [d0] = d;
    const auto& [s0] = s;
    copy(d0, s0);
  } else if constexpr (n == 2) {
    auto& [d0, d1] = d;
    const auto& [s0, s1] = s;
    copy(d0, s0); copy(d1, s1);
  } else if constexpr (n == 3) {
    auto& [d0, d1, d2] = d;
    const auto& [s0, s1, s2] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2);
  } else if constexpr (n == 4) {
    auto& [d0, d1, d2, d3] = d;
    const auto& [s0, s1, s2, s3] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2); copy(d3, s3);
  } else if constexpr (n == 5) {
    auto& [d0, d1, d2, d3, d4] = d;
    const auto& [s0, s1, s2, s3, s4] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2); copy(d3, s3); copy(d4, s4);
  } else if constexpr (n == 6) {
    auto& [d0, d1, d2, d3, d4, d5] = d;
    const auto& [s0, s1, s2, s3, s4, s5] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2); copy(d3, s3); copy(d4, s4); copy(d5, s5);
  } else if constexpr (n == 7) {
    auto& [d0, d1, d2, d3, d4, d5, d6] = d;
    const auto& [s0, s1, s2, s3, s4, s5, s6] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2); copy(d3, s3); copy(d4, s4); copy(d5, s5); copy(d6, s6);
  } else if constexpr (n == 8) {
    auto& [d0, d1, d2, d3, d4, d5, d6, d7] = d;
    const auto& [s0, s1, s2, s3, s4, s5, s6, s7] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2); copy(d3, s3); copy(d4, s4); copy(d5, s5); copy(d6, s6); copy(d7, s7);
  } else if constexpr (n == 9) {
    auto& [d0, d1, d2, d3, d4, d5, d6, d7, d8] = d;
    const auto& [s0, s1, s2, s3, s4, s5, s6, s7, s8] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2); copy(d3, s3); copy(d4, s4); copy(d5, s5); copy(d6, s6); copy(d7, s7); copy(d8, s8);
  } else if constexpr (n == 10) {
    auto& [d0, d1, d2, d3, d4, d5, d6, d7, d8, d9] = d;
    const auto& [s0, s1, s2, s3, s4, s5, s6, s7, s8, s9] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2); copy(d3, s3); copy(d4, s4); copy(d5, s5); copy(d6, s6); copy(d7, s7); copy(d8, s8); copy(d9, s9);
  } else if constexpr (n == 11) {
    auto& [d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10] = d;
    const auto& [s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10] = s;
    copy(d0, s0); copy(d1, s1); copy(d2, s2); copy(d3, s3); copy(d4, s4); copy(d5, s5); copy(d6, s6); copy(d7, s7); copy(d8, s8); copy(d9, s9); copy(d10, s10);
    }
  }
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
