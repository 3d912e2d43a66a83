#pragma once
// The geometry of text inputs (text inputs, text fields, search fields,
// combo boxes, text areas, and any of them with line numbers: a code
// editor): the insets, the clip, the scrolled text origin, the draw_text
// the painters draw, line counts and extents, the scroll limits, the
// scroll offset that keeps the caret in view, caret and range boxes, and
// the caret under a pointer. Painters, the canvas runtime and the
// accessibility viewport all ask here, and every query rebuilds the same
// layout context, so they agree.
//
// Single-line inputs of the kinds 35 to 38 show their CR and LF bytes as
// spaces: the presented copy lives in a per-thread scratch of 512 KiB,
// valid until the next call of this module on the same thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_text_input {

using commands::Color;
using commands::DrawText;
using commands::OptionalRect;
using commands::Point;
using commands::Rect;
using commands::TextLayoutOptions;

inline constexpr uint64_t kPresentationScratchBytes = 524288;
// Per-byte advances of a long text are taken in chunks of this many bytes.
inline constexpr uint64_t kWidestLineChunkBytes = 65536;
// A wrapping text of this many bytes or more keeps, in a per-thread
// scratch, a copy of its bytes and the line count of each paragraph (the
// text between line feeds) under its face, size and width: a later query
// lays out again only the paragraphs that changed, and a caret needs only
// its own paragraph laid out. Longer texts, or texts of more paragraphs,
// are laid out whole on every query.
inline constexpr uint64_t kParagraphLinesMinBytes = 2048;
inline constexpr uint64_t kParagraphLinesTextBytes = 262144;
inline constexpr uint64_t kParagraphLinesCapacity = 16384;

// The context every query builds: body text size z, left inset n, the
// trailing reserve, whether the input wraps into lines, the layout options
// and the face.
struct TextInputLayoutContext {
  float textSize = 0;
  float inset = 0;
  float trailingReserve = 0;
  bool multiLine = false;
  TextLayoutOptions options{};
  uint64_t fontId = 0;
};

struct TextRangeBounds {
  uint64_t count = 0;  // line pieces covered
  Rect rect{};
  bool present = false;
};

struct TextInputGeometry {
  uint64_t selectionPieceCount = 0;
  uint64_t compositionPieceCount = 0;
  OptionalRect caret{};
  OptionalRect selectionBounds{};
  OptionalRect compositionBounds{};
};

struct TextCaretHit {
  std::optional<uint64_t> offset;
  bool affinity = false;
};

// Whether the widget is a text input (kinds 35 to 39, or line numbers set).
[[nodiscard]] bool isTextInput(const Widget& widget) noexcept;
[[nodiscard]] bool isCodeEditor(const Widget& widget) noexcept;
// The geometry below takes the frame apart from the widget: a painter's is
// its snapped frame, every other caller passes the widget's own.
[[nodiscard]] TextInputLayoutContext textInputLayoutContext(const Widget& widget, Rect frame,
                                                            const DesignTokens& tokens) noexcept;

// The text as the input shows it (CR and LF as spaces for single-line
// kinds up to the scratch's size), else the widget's own text.
[[nodiscard]] std::string_view presentedText(const Widget& widget) noexcept;

[[nodiscard]] float widgetTextInputInset(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] Rect widgetTextInputClipRect(const Widget& widget, Rect frame, const DesignTokens& tokens,
                                           const TextLayoutOptions& options, float textSize, float inset) noexcept;
// The left end of the first line's baseline, after scrolling.
[[nodiscard]] Point widgetTextInputOrigin(const Widget& widget, Rect frame, const DesignTokens& tokens,
                                          const TextLayoutOptions& options, float textSize, float inset) noexcept;
[[nodiscard]] DrawText widgetTextInputDrawText(const Widget& widget, const DesignTokens& tokens, Point origin,
                                               Color color, const TextLayoutOptions& options, float textSize) noexcept;
[[nodiscard]] uint64_t widgetTextInputLineCount(const Widget& widget, uint64_t fontId, const TextLayoutOptions& options,
                                                float textSize) noexcept;
[[nodiscard]] float widgetTextInputMaxHorizontalScrollOffset(const Widget& widget, Rect frame,
                                                             const DesignTokens& tokens,
                                                             const TextLayoutOptions& options, float textSize,
                                                             float inset) noexcept;
[[nodiscard]] bool widgetTextInputClipsText(const Widget& widget, Rect frame, const DesignTokens& tokens,
                                            const TextLayoutOptions& options, float textSize, float inset) noexcept;
// What a field's painter asks, each part worked out once: the context, the
// presented text, and the clip, origin and clip decision that
// widgetTextInputClipRect, widgetTextInputOrigin and
// widgetTextInputClipsText give for that context.
struct TextInputPaintGeometry {
  TextInputLayoutContext context{};
  std::string_view text;
  Rect clip{};
  Point origin{};
  bool clipsText = false;
};
[[nodiscard]] TextInputPaintGeometry widgetTextInputPaintGeometry(const Widget& widget, Rect frame,
                                                                  const DesignTokens& tokens) noexcept;
// widgetTextInputDrawText for that geometry's text, face, origin and layout.
[[nodiscard]] DrawText widgetTextInputDrawTextOf(const TextInputPaintGeometry& geometry, const DesignTokens& tokens,
                                                 Color color) noexcept;
[[nodiscard]] float widestLogicalLineWidth(const text_metrics::TextMeasurer* measurer, uint64_t fontId,
                                           std::string_view text, float textSize) noexcept;
[[nodiscard]] TextRangeBounds textRangeBounds(const DrawText& text, const TextLayoutOptions& options, uint64_t start,
                                              uint64_t end) noexcept;

[[nodiscard]] TextInputGeometry textGeometryForWidget(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] std::optional<Rect> textInputViewportForWidget(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] float textInputMaxScrollOffsetForWidget(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] float textInputMaxHorizontalScrollOffsetForWidget(const Widget& widget,
                                                                const DesignTokens& tokens) noexcept;
[[nodiscard]] float textInputCaretVisibleScrollOffsetForWidget(const Widget& widget, const DesignTokens& tokens,
                                                               float currentOffset) noexcept;
// What keeping the caret in view asks, from one layout context, for an
// enabled input whose selection is a caret: the viewport
// (textInputViewportForWidget), the caret (textGeometryForWidget's) and the
// vertical scroll limit (textInputMaxScrollOffsetForWidget). Without such a
// caret there is nothing to keep in view: every field stays empty.
struct TextInputCaretScrollGeometry {
  std::optional<Rect> viewport;
  OptionalRect caret{};
  float maxScrollOffset = 0;
};
[[nodiscard]] TextInputCaretScrollGeometry textInputCaretScrollGeometryForWidget(const Widget& widget,
                                                                                 const DesignTokens& tokens) noexcept;
[[nodiscard]] float textInputContentExtentForWidget(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] float textInputContentWidthForWidget(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] TextCaretHit textCaretPositionForWidgetPoint(const Widget& widget, Point point,
                                                           const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_text_input
