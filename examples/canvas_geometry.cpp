// The lines of `vorlin-canvas geometry` (see canvas_geometry.hpp); the
// command line, the theme and the layout are the canvas tool's, as for its
// other tree commands.
#include "canvas_geometry.hpp"

#include <charconv>
#include <string_view>

#include "vorlin/root/line.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::canvas_geometry {

namespace {

namespace ti = widget_text_input;

LineBuilder& number(LineBuilder& line, float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return line.text(r.ec == std::errc() ? std::string_view(buf, static_cast<size_t>(r.ptr - buf)) : "?");
}

// Leaves no blank after the height, so the caller adds its own separator when more follows.
LineBuilder& rect(LineBuilder& line, const Rect& r) {
  number(line, r.x).ch(' ');
  number(line, r.y).ch(' ');
  number(line, r.width).ch(' ');
  return number(line, r.height);
}

// The text size, options and inset come from one layout context, and the clip, origin, line count
// and clips calls get those same values, so the printed numbers belong to one layout.
void printInput(const Widget& laidOut, const DesignTokens& theme, const std::optional<Point>& point) {
  const ti::TextInputLayoutContext c = ti::textInputLayoutContext(laidOut, laidOut.frame, theme);
  const Rect clip = ti::widgetTextInputClipRect(laidOut, laidOut.frame, theme, c.options, c.textSize, c.inset);
  const Point origin = ti::widgetTextInputOrigin(laidOut, laidOut.frame, theme, c.options, c.textSize, c.inset);
  const uint64_t lines = ti::widgetTextInputLineCount(laidOut, c.fontId, c.options, c.textSize);
  const float hlimit = ti::textInputMaxHorizontalScrollOffsetForWidget(laidOut, theme);
  const float vlimit = ti::textInputMaxScrollOffsetForWidget(laidOut, theme);
  const ti::TextInputGeometry g = ti::textGeometryForWidget(laidOut, theme);
  const bool clips = ti::widgetTextInputClipsText(laidOut, laidOut.frame, theme, c.options, c.textSize, c.inset);
  const float visible = ti::textInputCaretVisibleScrollOffsetForWidget(laidOut, theme, laidOut.value);
  const float extent = ti::textInputContentExtentForWidget(laidOut, theme);
  const float width = ti::textInputContentWidthForWidget(laidOut, theme);

  // The fields gather in this one buffer and go out in a single call at the end.
  Line<1024> line;
  line.dec(laidOut.id).ch(' ').text(widgetKindName(laidOut.kind));
  number(line.text(" inset "), c.inset);
  rect(line.text(" clip "), clip);
  number(line.text(" origin "), origin.x).ch(' ');
  number(line, origin.y);
  line.text(" multi ").ch(c.multiLine ? '1' : '0');
  line.text(" lines ").dec(lines);
  number(line.text(" hlimit "), hlimit);
  number(line.text(" vlimit "), vlimit);
  line.text(" caret ");
  // A missing caret is a lone dash in place of four numbers, so a reader must test for the dash
  // before counting fields.
  if (g.caret.present) {
    rect(line, g.caret.rect);
  } else {
    line.ch('-');
  }
  line.text(" selection ");
  // The piece count follows the bounds only when they are present: five numbers, or one dash.
  if (g.selectionBounds.present) {
    rect(line, g.selectionBounds.rect).ch(' ').dec(g.selectionPieceCount);
  } else {
    line.ch('-');
  }
  line.text(" composition ");
  if (g.compositionBounds.present) {
    rect(line, g.compositionBounds.rect).ch(' ').dec(g.compositionPieceCount);
  } else {
    line.ch('-');
  }
  line.text(" clips ").ch(clips ? '1' : '0');
  number(line.text(" visible "), visible);
  number(line.text(" extent "), extent);
  number(line.text(" width "), width);
  // Without a point the word hit is left out, while a point that gives no offset prints a dash
  // with no affinity, so the two cases stay apart.
  if (point) {
    const ti::TextCaretHit hit = ti::textCaretPositionForWidgetPoint(laidOut, *point, theme);
    line.text(" hit ");
    if (hit.offset) {
      line.dec(*hit.offset).ch(' ').ch(hit.affinity ? '1' : '0');
    } else {
      line.ch('-');
    }
  }
  line.toStdout();
}

}  // namespace

// The same point is tried against each text input, not just the one whose frame contains it.
void printTextInputs(std::span<const WidgetLayoutNode> nodes, const DesignTokens& theme, std::optional<Point> point) {
  for (const WidgetLayoutNode& node : nodes) {
    // The geometry reads a laid-out copy: the widget with its layout frame.
    Widget laidOut = node.widget;
    // Must come before printInput, which hands laidOut.frame to the geometry calls.
    laidOut.frame = node.frame;
    if (ti::isTextInput(laidOut)) printInput(laidOut, theme, point);
  }
}

}  // namespace vorlin::canvas_geometry
