#pragma once
// What every painter writes through: the command writer with its side
// stores, the object ids and slots of widget commands, the snapping of
// rectangles and coordinates to device pixels, and hairline borders.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/draw/command_zero.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/parts/snap.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin {

// The display list being painted: the caller's command array and the side
// stores its commands point into. Painters append in place; a command that
// does not fit is not written and the painter answers DisplayListFull. The
// commands point into the writer's own stores, so the writer must outlive
// every use of the list (callers copy list and side arrays into a view's
// storage). The writer is large (about 90 KiB): keep one, don't copy it.
struct WidgetCommandWriter {
  static constexpr uint64_t kDefaultCommandCapacity = 2048;
  static constexpr size_t kPathElementCapacity = 2048;
  static constexpr size_t kLabelByteCapacity = 2048;
  static constexpr size_t kTextStoreCapacity = 32768;

  commands::CanvasCommand* buffer = nullptr;
  uint64_t capacity = 0;
  uint64_t count = 0;
  uint64_t pathElementsUsed = 0;
  uint64_t labelBytesUsed = 0;
  uint64_t textBytesUsed = 0;
  // Chart series and spinner paths.
  commands::PathElement pathElements[kPathElementCapacity];
  // Chart axis labels and chart detail texts.
  char labelBytes[kLabelByteCapacity];
  // Texts composed while painting (fields, code, terminals).
  char textStore[kTextStoreCapacity];

  // Over the caller's command array; nothing written yet. The stores are
  // left uninitialised: only their used prefixes are ever read.
  explicit WidgetCommandWriter(std::span<commands::CanvasCommand> commandBuffer) noexcept
      : buffer(commandBuffer.data()), capacity(commandBuffer.size()) {}
  WidgetCommandWriter(const WidgetCommandWriter&) = delete;
  WidgetCommandWriter& operator=(const WidgetCommandWriter&) = delete;

  // Appends one command; DisplayListFull with nothing written when full.
  [[nodiscard]] Status append(const commands::CanvasCommand& command) noexcept {
    if (buffer == nullptr || count >= capacity) return fail(ErrorName::DisplayListFull);
    buffer[count++] = command;
    return {};
  }
  // Appends the command CanvasCommand::of(payload) would make, written in
  // place; DisplayListFull with nothing written when full.
  template <commands::CommandPayloadRecord Payload>
  [[nodiscard]] Status append(const Payload& payload) noexcept {
    if (buffer == nullptr || count >= capacity) return fail(ErrorName::DisplayListFull);
    commands::writeCommand(buffer[count++], payload);
    return {};
  }
  // Appends a pop_clip or a pop_opacity, written in place.
  [[nodiscard]] Status appendPopClip() noexcept { return appendPop(commands::CanvasCommandKind::pop_clip); }
  [[nodiscard]] Status appendPopOpacity() noexcept { return appendPop(commands::CanvasCommandKind::pop_opacity); }
  [[nodiscard]] Status appendPop(commands::CanvasCommandKind kind) noexcept {
    if (buffer == nullptr || count >= capacity) return fail(ErrorName::DisplayListFull);
    commands::writePopCommand(buffer[count++], kind);
    return {};
  }
  // Empties the list and the stores; the command array stays.
  void clear() noexcept { count = pathElementsUsed = labelBytesUsed = textBytesUsed = 0; }

  [[nodiscard]] std::span<const commands::CanvasCommand> written() const noexcept {
    return buffer == nullptr ? std::span<const commands::CanvasCommand>{} : std::span(buffer, count);
  }
  [[nodiscard]] commands::DisplayList list() const noexcept { return {buffer, count}; }

  // Room for `n` more path elements (marked used), or `full` with nothing taken.
  [[nodiscard]] Result<std::span<commands::PathElement>> takePathElements(uint64_t n, ErrorName full) noexcept;
  // A copy of `bytes` in the label store, or `full` with nothing stored.
  [[nodiscard]] Result<std::string_view> storeLabel(std::string_view bytes, ErrorName full) noexcept;
  // A copy of `bytes` in the text store, or `full` with nothing stored.
  [[nodiscard]] Result<std::string_view> storeText(std::string_view bytes, ErrorName full) noexcept;
};

}  // namespace vorlin

namespace vorlin::widget_render {

// Object id of a widget's command: id × 16 + slot, 0 for a widget without id.
[[nodiscard]] constexpr uint64_t widgetObjectId(uint64_t widgetId, uint64_t slot) noexcept {
  return widgetId == 0 ? 0 : widgetId * 16 + slot;
}

// The slots the traversal writes.
inline constexpr uint64_t kSlotContainer = 1;  // scroll clip, container background
inline constexpr uint64_t kSlotRowSeparator = 2;
inline constexpr uint64_t kSlotContentClip = 9;
inline constexpr uint64_t kSlotBackdropBlur = 12;
inline constexpr uint64_t kSlotScrimBlur = 13;
inline constexpr uint64_t kSlotScrimFill = 14;

// Whether the tokens' backing scale is one to snap to: marked valid, finite
// and positive.
[[nodiscard]] bool scaleUsable(const DesignTokens& tokens) noexcept;

// The pixel snapping every painter applies to its rectangles: with a valid,
// finite and positive backing scale the normalised rectangle's two corners
// are rounded to device pixels separately (half away from zero) and a
// negative or NaN extent becomes 0; otherwise the rectangle as given.
[[nodiscard]] commands::Rect snapRectToPixels(commands::Rect rect, const DesignTokens& tokens) noexcept;
// One coordinate rounded to device pixels under the same rule.
[[nodiscard]] float snapCoordinateToPixels(float v, const DesignTokens& tokens) noexcept;
// A stroked rounded rectangle of one colour, moved onto whole device pixels
// when it is a hairline (widget_render_snap::snapHairlineStroke under the
// tokens' scale), written straight into the list; DisplayListFull with
// nothing written when full. The borders and rings of most painters.
// Inline: out of line, the rectangle, radii and colour travel through
// registers in pairs that the callee takes apart again.
[[nodiscard, gnu::always_inline]] inline Status appendHairlineStroke(WidgetCommandWriter& writer,
                                                                     const DesignTokens& tokens, uint64_t objectId,
                                                                     commands::Color colour, float width,
                                                                     commands::Rect rect,
                                                                     commands::CornerRadii radii) noexcept {
  widget_render_snap::snapHairlineStroke(width, rect, radii, tokens.backingScaleValid != 0, tokens.backingScale);
  if (writer.buffer == nullptr || writer.count >= writer.capacity) return fail(ErrorName::DisplayListFull);
  commands::CanvasCommand& c = writer.buffer[writer.count++];
  commands::zeroCommand(c);
  commands::StrokeRect& out = c.strokeRect;
  out.objectId = objectId;
  out.stroke.paint.solid = colour;
  out.stroke.paint.kind = commands::PaintKind::solid;
  out.stroke.width = width;
  out.rect = rect;
  out.radii = radii;
  c.kindByte = static_cast<uint8_t>(commands::CanvasCommandKind::stroke_rect);
  return {};
}

}  // namespace vorlin::widget_render
