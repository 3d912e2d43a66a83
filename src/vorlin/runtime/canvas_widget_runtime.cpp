#include "vorlin/runtime/canvas_tree_queries.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/root/utf8.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

bool canvasWidgetLayoutNodeFrameVisible(std::span<const WidgetLayoutNode> nodes, size_t count, size_t index) noexcept {
  // The widget model owns the rule: its focus targets use the same test.
  return widget_routing::layoutNodeFrameVisible(nodes, count, index);
}

size_t utf8SequenceStartAtOrBefore(std::string_view text, uint64_t at) noexcept {
  return utf8::boundaryAtOrBefore(text, at);
}

namespace {

bool singleLineInput(WidgetKind k) noexcept { return k >= WidgetKind::text_input && k <= WidgetKind::combo_box; }

// The bytes of the widget's current text that the paste replaces.
uint64_t replacedLength(const Widget& w) noexcept {
  const uint64_t n = w.text.size();
  if (w.composition) {
    const uint64_t a = std::min(w.composition->start, n), b = std::min(w.composition->end, n);
    return a > b ? a - b : b - a;
  }
  if ((widget_kinds::isTextInputKind(w.kind) || w.kind == WidgetKind::text) && w.selection) {
    const size_t a = utf8SequenceStartAtOrBefore(w.text, w.selection->anchor);
    const size_t b = utf8SequenceStartAtOrBefore(w.text, w.selection->focus);
    return a > b ? a - b : b - a;
  }
  return 0;
}

}  // namespace

PasteText clampCanvasWidgetPasteText(const WidgetLayoutNode& node, uint64_t arenaUsed, std::string_view text,
                                     std::span<char> scratch) noexcept {
  PasteText out;
  std::string_view t = text;
  if (singleLineInput(node.widget.kind) && t.find_first_of("\r\n") != std::string_view::npos) {
    size_t n = 0;
    for (const char c : t) {
      if (c == '\r' || c == '\n') continue;
      if (n == scratch.size()) {
        // A continuation byte that does not fit belongs to a character that
        // began before the cut: drop that character's first bytes too.
        if (n > 0 && (static_cast<uint8_t>(c) & 0xC0) == 0x80) {
          n = utf8SequenceStartAtOrBefore(std::string_view(scratch.data(), n), n - 1);
        }
        out.clamped = true;
        break;
      }
      scratch[n++] = c;
    }
    t = std::string_view(scratch.data(), n);
  }
  if (t.empty()) return {};
  const uint64_t replaced = replacedLength(node.widget);
  const uint64_t used = arenaUsed > replaced ? arenaUsed - replaced : 0;
  const uint64_t room = used >= kCanvasTextArenaBytes ? 0 : kCanvasTextArenaBytes - used;
  if (t.size() > room) {
    t = t.substr(0, utf8SequenceStartAtOrBefore(t, room));
    out.clamped = true;
  }
  out.text = t;
  return out;
}

}  // namespace vorlin::runtime::canvas_widget_runtime
