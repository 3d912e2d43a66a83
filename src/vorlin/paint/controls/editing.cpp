// The marks editing and keyboard focus add over a widget: the caret, the
// selection highlight, the selected text redrawn in its own colour, the
// underline under composed text, and the focus ring every focusable control
// draws around itself. Geometry comes from the text layout's caret and
// selection queries, so the marks sit exactly where the text is painted.
#include <cmath>
#include <cstdint>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_controls {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::Rect;
using commands::TextLayoutOptions;
using text_layout::TextSelectionRect;
using widget_render::snapRectToPixels;
using widget_render::widgetObjectId;

namespace {

// The most rectangles one range is drawn with; callers ask for one (single
// line fields) or four (multi-line text), so this bound is never reached.
constexpr uint64_t kMarkRectCapacity = 16;

// The seeds of the selected text's clip and text ids; fixed, so that
// successive frames diff command by command.
constexpr uint64_t kSelectedClipSeed = 0x5e1ec7edc11b0001ull;
constexpr uint64_t kSelectedTextSeed = 0x5e1ec7ed7e570002ull;

struct MarkRects {
  TextSelectionRect rects[kMarkRectCapacity];
  uint64_t count = 0;
};

MarkRects markRects(const commands::DrawText& text, const TextLayoutOptions& options, uint64_t start, uint64_t end,
                    uint64_t maxRects) noexcept {
  MarkRects out;
  const uint64_t n = maxRects < kMarkRectCapacity ? maxRects : kMarkRectCapacity;
  if (n == 0) return out;
  out.count = text_layout::layoutTextSelectionRects(text, options, start, end, std::span(out.rects, n));
  if (out.count > n) out.count = n;
  return out;
}

uint64_t markSlot(uint64_t firstSlot, uint64_t continuationSlot, uint64_t i) noexcept {
  if (continuationSlot == 0) return firstSlot + i;
  return i == 0 ? firstSlot : continuationSlot - 1 + i;
}

// The widget id and the rectangle's index, 8 bytes each, little-endian.
uint64_t selectedTextId(uint64_t seed, uint64_t widgetId, uint64_t index) noexcept {
  uint8_t bytes[16];
  for (int k = 0; k < 8; ++k) {
    bytes[k] = static_cast<uint8_t>(widgetId >> (8 * k));
    bytes[8 + k] = static_cast<uint8_t>(index >> (8 * k));
  }
  const uint64_t h = wyhash(std::span<const uint8_t>(bytes), seed);
  return h == 0 ? 1 : h;
}

}  // namespace

Status emitWidgetTextCaret(WidgetCommandWriter& writer, const Widget& w, const commands::DrawText& text,
                           const TextLayoutOptions& options, uint64_t offset, uint64_t slot,
                           const DesignTokens& tokens) noexcept {
  const commands::OptionalRect caret = text_layout::layoutTextCaretRectWithAffinity(text, options, offset, false);
  if (!caret.present) return {};
  return writer.append(commands::FillRect{widgetObjectId(w.id, slot),
                                          Paint::ofColor(widget_render_style::textEditingInkColor(w, tokens)),
                                          snapRectToPixels(caret.rect, tokens)});
}

Status emitWidgetTextSelectionRects(WidgetCommandWriter& writer, const Widget& w, const commands::DrawText& text,
                                    const TextLayoutOptions& options, uint64_t start, uint64_t end, uint64_t firstSlot,
                                    uint64_t continuationSlot, uint64_t maxRects, const DesignTokens& tokens) noexcept {
  const MarkRects marks = markRects(text, options, start, end, maxRects);
  const Color colour = w.accentColor ? *w.accentColor : tokens.colors.slots[14];
  for (uint64_t i = 0; i < marks.count; ++i) {
    VORLIN_TRY(
        writer.append(commands::FillRect{widgetObjectId(w.id, markSlot(firstSlot, continuationSlot, i)),
                                         Paint::ofColor(colour), snapRectToPixels(marks.rects[i].rect, tokens)}));
  }
  return {};
}

Status emitWidgetTextSelectedGlyphs(WidgetCommandWriter& writer, const Widget& w, const commands::DrawText& text,
                                    const TextLayoutOptions& options, uint64_t start, uint64_t end, uint64_t maxRects,
                                    const DesignTokens& tokens) noexcept {
  const MarkRects marks = markRects(text, options, start, end, maxRects);
  const Color colour = w.accentTextColor ? *w.accentTextColor : tokens.colors.slots[15];
  for (uint64_t i = 0; i < marks.count; ++i) {
    // The whole text again inside the clip: the clip alone limits the new
    // colour to the selected part of the line.
    VORLIN_TRY(
        writer.append(commands::PushClip{selectedTextId(kSelectedClipSeed, w.id, i),
                                         snapRectToPixels(marks.rects[i].rect, tokens), CornerRadii{0, 0, 0, 0}}));
    commands::DrawText selected = text;
    selected.color = colour;
    selected.objectId = selectedTextId(kSelectedTextSeed, w.id, i);
    VORLIN_TRY(writer.append(selected));
    VORLIN_TRY(writer.appendPopClip());
  }
  return {};
}

Status emitWidgetTextCompositionLines(WidgetCommandWriter& writer, const Widget& w, const commands::DrawText& text,
                                      const TextLayoutOptions& options, uint64_t start, uint64_t end,
                                      uint64_t firstSlot, uint64_t continuationSlot, uint64_t maxRects,
                                      const DesignTokens& tokens) noexcept {
  const float thickness = tokens.controlBorderWidth;
  const MarkRects marks = markRects(text, options, start, end, maxRects);
  const Color colour = widget_render_style::textEditingInkColor(w, tokens);
  for (uint64_t i = 0; i < marks.count; ++i) {
    const Rect r = snapRectToPixels(marks.rects[i].rect, tokens);
    const Rect strip = snapRectToPixels(Rect{r.x, r.y + r.height - thickness, r.width, thickness}, tokens);
    VORLIN_TRY(writer.append(commands::FillRect{widgetObjectId(w.id, markSlot(firstSlot, continuationSlot, i)),
                                                Paint::ofColor(colour), strip}));
  }
  return {};
}

Status emitWidgetFocusRingForRect(WidgetCommandWriter& writer, const Widget& w, const DesignTokens& tokens,
                                  uint64_t slot, Rect rect, CornerRadii radii) noexcept {
  const float offset = fmax(tokens.focusRingOffset, 0.0f);
  const Rect n = commands::normalized(rect);
  const uint64_t objectId = widgetObjectId(w.id, slot);
  const Color colour = w.focusRingColor ? *w.focusRingColor : tokens.colors.slots[24];
  // The corners grown with the rectangle, so the ring stays concentric with
  // the control's corners.
  return widget_render::appendHairlineStroke(
      writer, tokens, objectId, colour, tokens.focusRingWidth,
      Rect{n.x - offset, n.y - offset, n.width + 2 * offset, n.height + 2 * offset},
      CornerRadii{radii.topLeft + offset, radii.topRight + offset, radii.bottomRight + offset,
                  radii.bottomLeft + offset});
}

}  // namespace vorlin::widget_render_controls
