#include "vorlin/widget/widget_access.hpp"

#include <algorithm>

#include "vorlin/root/utf8.hpp"

namespace vorlin::widget_access {

TextSelectionRange widgetTextSelectionRange(const Widget& widget) noexcept {
  const bool textKind = widget.kind == WidgetKind::text || widget_kinds::isTextInputKind(widget.kind);
  if (!textKind || !widget.selection) return {};
  const std::string_view text = widget.text;
  const uint64_t n = text.size();
  uint64_t a = std::min(widget.selection->anchor, n);
  uint64_t b = std::min(widget.selection->focus, n);
  if (b < a) std::swap(a, b);
  // Moving back never passes 0 and never leaves the text, but the two ends
  // may cross inside one character: clamp and order once more.
  a = std::min<uint64_t>(utf8::boundaryAtOrBefore(text, a), n);
  b = std::min<uint64_t>(utf8::boundaryAtOrBefore(text, b), n);
  if (b < a) std::swap(a, b);
  return {a, b, 1};
}

}  // namespace vorlin::widget_access
