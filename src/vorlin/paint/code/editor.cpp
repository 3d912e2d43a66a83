// The code editor: a text area with its code flag set. It shares the
// geometry of every text input (so caret, selection and composition sit
// where the runtime puts them) and paints, inside one clip of its frame:
// the current-line band, the highlighted code text, the selection
// backgrounds with the selected text painted again in its own colour
// clipped to each of them, the composition underline, the caret and,
// when it does not wrap, a gutter of its own over the text that scrolled
// beneath it.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vorlin/paint/code/code.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::widget_render {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::OptionalRect;
using commands::Paint;
using commands::Rect;
using namespace widget_render_code;

namespace {

constexpr uint64_t kEditorSlotSelection = 3;
constexpr uint64_t kEditorSlotSelectionMore = 13;
constexpr uint64_t kEditorSlotComposition = 5;
constexpr uint64_t kEditorSlotCompositionMore = 10;
constexpr uint64_t kEditorSlotCaret = 6;
// A slot no mark takes: past 15 the id would be the next widget's.
constexpr uint64_t kEditorSlotClip = 0;
constexpr uint64_t kEditorMarks = 4;

struct EditorRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool present = false;
  [[nodiscard]] bool empty() const noexcept { return start == end; }
};

EditorRange editorRange(std::string_view text, uint64_t a, uint64_t b) noexcept {
  return EditorRange{utf8::boundaryAtOrBefore(text, a < b ? a : b), utf8::boundaryAtOrBefore(text, a < b ? b : a),
                     true};
}

// The gutter of a non-wrapping editor: its background from the frame's
// left edge to the text, the current line's piece of it, and per visible
// line its diff band and marker and its number. `textLeft` is where the
// unscrolled text starts and `textTop` where its first line starts after
// scrolling, both as the text-input geometry has them. The text's walk
// found the first line's byte already when it starts on the same line.
Status emitEditorGutter(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                        const DesignTokens& tokens, float size, float lineHeight, float textLeft, float textTop,
                        const OptionalRect& currentLine, const CodeEditorResume& resume) noexcept {
  const Rect frame = commands::normalized(paint.frame);
  if (!std::isfinite(lineHeight) || !(lineHeight > 0)) return {};

  const Rect gutter = codeRectIntersection(Rect{frame.x, frame.y, textLeft - frame.x, frame.height}, frame);
  if (codeRectHasArea(gutter)) {
    const Color ground = w.gutterBackground.value_or(
        tokens::colorTokenValue(tokens.colors, widget_render_surface_parts::kColorBackground));
    VORLIN_TRY(
        writer.append(commands::FillRect{codeObjectId(w.id, CodeIdRole::gutter, 0), Paint::ofColor(ground), gutter}));
  }
  if (currentLine.present) {
    const Rect piece = codeRectIntersection(currentLine.rect, gutter);
    if (codeRectHasArea(piece)) {
      VORLIN_TRY(writer.append(commands::FillRect{
          codeObjectId(w.id, CodeIdRole::gutter, 1),
          Paint::ofColor(tokens::colorTokenValue(tokens.colors, widget_render_surface_parts::kColorSurfaceSubtle)),
          piece}));
    }
  }

  const float frameBottom = frame.y + frame.height;
  const uint64_t first = frame.y > textTop ? codeLineIndexAt(frame.y - textTop, lineHeight) : 0;
  const uint64_t last = frameBottom > textTop ? codeLineIndexAt(frameBottom - textTop, lineHeight) : first;
  const uint64_t start = first > 0 ? first - 1 : 0;

  const float columnLeft = frame.x + fmin(w.padding[3], frame.width);
  const float columnWidth = fmax(0.0f, textLeft - kCodeGutterMargin - columnLeft);
  const Rect column = codeRectIntersection(Rect{columnLeft, frame.y, columnWidth, frame.height}, frame);
  if (!codeRectHasArea(column)) return {};

  const std::string_view text = w.text;
  size_t pos = 0;
  if (resume.present && resume.line == start) {
    pos = resume.pos;
  } else {
    for (uint64_t i = 0; i < start; ++i) {
      const void* feed = pos < text.size() ? std::memchr(text.data() + pos, '\n', text.size() - pos) : nullptr;
      if (feed == nullptr) return {};  // the text ends above the frame
      pos = static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1;
    }
  }
  const uint32_t digits = w.lineNumberDigits & 0x7Fu;
  const Color muted = tokens::colorTokenValue(tokens.colors, widget_render_surface_parts::kColorTextMuted);
  for (uint64_t i = start; i <= last + 1; ++i) {
    const float top = textTop + static_cast<float>(i) * lineHeight;
    const Rect band = codeRectIntersection(Rect{frame.x, top, frame.width, lineHeight}, frame);
    if (band.height > 0) {
      const uint8_t mark = i < 128 ? codeLineMark(w, i + 1) : 0;
      if (mark != 0) {
        const Rect wash = codeRectIntersection(Rect{gutter.x, top, gutter.width, lineHeight}, frame);
        if (codeRectHasArea(wash)) {
          VORLIN_TRY(writer.append(commands::FillRect{codeObjectId(w.id, CodeIdRole::gutterBand, i + 1),
                                                      Paint::ofColor(codeDiffBandColour(tokens, mark == 1)), wash}));
        }
        const Color ink = tokens::colorTokenValue(tokens.colors, mark == 1 ? code::kCodeLiteral : code::kCodeProperty);
        VORLIN_TRY(writer.append(codeGutterText(codeObjectId(w.id, CodeIdRole::diffMarker, i + 1),
                                                mark == 1 ? "+" : "-", columnLeft, top, columnWidth, lineHeight, size,
                                                commands::TextAlign::start, ink, tokens)));
      }
      if (digits != 0) {
        std::array<char, 20> buffer{};
        const std::string_view numeral = codeLineNumberText(i + 1, buffer);
        if (const Result<std::string_view> stored = writer.storeText(numeral, ErrorName::DisplayListFull)) {
          VORLIN_TRY(
              writer.append(codeGutterText(codeObjectId(w.id, CodeIdRole::lineNumber, i + 1), *stored, columnLeft, top,
                                           columnWidth, lineHeight, size, commands::TextAlign::end, muted, tokens)));
        }
      }
    }
    const void* feed = pos < text.size() ? std::memchr(text.data() + pos, '\n', text.size() - pos) : nullptr;
    if (feed == nullptr) break;
    pos = static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1;
  }
  return {};
}

}  // namespace

Status emitCodeEditorWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                            const DesignTokens& tokens) noexcept {
  const Rect frame = commands::normalized(paint.frame);
  const widget_text_input::TextInputLayoutContext context =
      widget_text_input::textInputLayoutContext(w, paint.frame, tokens);
  const float z = context.textSize;
  const commands::TextLayoutOptions& options = context.options;
  const commands::Point origin =
      widget_text_input::widgetTextInputOrigin(w, paint.frame, tokens, options, z, context.inset);
  // The text, its gutter and the caret all scroll by the offsets the
  // geometry settled on (clamped to what the text can scroll), so that an
  // offset out of range cannot part the text from its caret.
  Widget scrolled = w;
  if (std::isfinite(origin.x) && std::isfinite(origin.y)) {
    scrolled.scrollX = frame.x + context.inset - origin.x;
    scrolled.value = frame.y + z - origin.y;
  }
  Color ink = tokens::colorTokenValue(tokens.colors, widget_render_surface_parts::kColorTextDefault);
  if (w.disabled != 0) {
    ink = tokens::colorTokenValue(tokens.colors, widget_render_surface_parts::kColorTextMuted);
  } else if (w.textColor) {
    ink = *w.textColor;
  }
  const commands::DrawText text = widget_text_input::widgetTextInputDrawText(w, tokens, origin, ink, options, z);

  const EditorRange selection =
      w.selection ? editorRange(w.text, w.selection->anchor, w.selection->focus) : EditorRange{};
  const EditorRange composition =
      w.composition ? editorRange(w.text, w.composition->start, w.composition->end) : EditorRange{};
  const bool caretShown = selection.present && paint.focused != 0 && selection.empty();

  OptionalRect currentLine{Rect{0, 0, 0, 0}, false};
  if (caretShown) {
    const OptionalRect caret = text_layout::layoutTextCaretRectWithAffinity(text, options, selection.start, false);
    if (caret.present) {
      const Rect band = codeRectIntersection(Rect{frame.x, caret.rect.y, frame.width, caret.rect.height},
                                             commands::normalized(frame));
      currentLine = OptionalRect{band, codeRectHasArea(band)};
    }
  }

  VORLIN_TRY(writer.append(commands::PushClip{widgetObjectId(w.id, kEditorSlotClip), frame, CornerRadii{0, 0, 0, 0}}));
  if (currentLine.present) {
    VORLIN_TRY(writer.append(commands::FillRect{
        codeObjectId(w.id, CodeIdRole::currentLine, 0),
        Paint::ofColor(tokens::colorTokenValue(tokens.colors, widget_render_surface_parts::kColorSurfaceSubtle)),
        snapRectToPixels(currentLine.rect, tokens)}));
  }
  // The text's walk finds where the lines above the frame end once; the
  // selected text's paints and the gutter start from there.
  CodeEditorResume resume;
  VORLIN_TRY(emitCodeTextSpansResuming(writer, scrolled, paint, tokens, frame, CodeTextOverride{}, resume));

  if (selection.present && !selection.empty()) {
    VORLIN_TRY(widget_render_controls::emitWidgetTextSelectionRects(writer, w, text, options, selection.start,
                                                                    selection.end, kEditorSlotSelection,
                                                                    kEditorSlotSelectionMore, kEditorMarks, tokens));
    std::array<text_layout::TextSelectionRect, kEditorMarks> rects{};
    uint64_t count = text_layout::layoutTextSelectionRects(text, options, selection.start, selection.end, rects);
    if (count > kEditorMarks) count = kEditorMarks;
    const Color selected = w.selectedTextColor.value_or(
        tokens::colorTokenValue(tokens.colors, widget_render_surface_parts::kColorAccentText));
    for (uint64_t i = 0; i < count; ++i) {
      const Rect r = codeRectIntersection(rects[i].rect, frame);
      if (!codeRectHasArea(r)) continue;
      const Rect snapped = snapRectToPixels(r, tokens);
      VORLIN_TRY(writer.append(
          commands::PushClip{codeObjectId(w.id, CodeIdRole::selectionClip, i), snapped, CornerRadii{0, 0, 0, 0}}));
      CodeTextOverride again;
      again.salt = i;
      again.hasSalt = true;
      again.colour = selected;
      again.hasColour = true;
      // The text's clip is the rectangle itself: its snapped edges may
      // round into the next line, whose runs must not be painted again.
      VORLIN_TRY(emitCodeTextSpansResuming(writer, scrolled, paint, tokens, r, again, resume));
      VORLIN_TRY(writer.appendPopClip());
    }
  }
  if (composition.present && !composition.empty()) {
    VORLIN_TRY(widget_render_controls::emitWidgetTextCompositionLines(
        writer, w, text, options, composition.start, composition.end, kEditorSlotComposition,
        kEditorSlotCompositionMore, kEditorMarks, tokens));
  }
  if (caretShown) {
    VORLIN_TRY(widget_render_controls::emitWidgetTextCaret(writer, w, text, options, selection.start, kEditorSlotCaret,
                                                           tokens));
  }
  if (w.noWrap != 0 && w.lineNumberDigits != 0) {
    // The same pitch and text top as the code text painter's.
    TextSpanLayoutOptions pitch;
    pitch.size = z;
    const float top = frame.y - (std::isfinite(scrolled.value) && scrolled.value > 0 ? scrolled.value : 0.0f);
    VORLIN_TRY(emitEditorGutter(writer, scrolled, paint, tokens, z, codeLineHeight(w.spans, pitch),
                                frame.x + context.inset, top, currentLine, resume));
  }
  return writer.appendPopClip();
}

}  // namespace vorlin::widget_render
