#pragma once
// The accessibility actions a widget answers: what its kind offers by
// default, laid together with the flags the widget declares itself.
#include "vorlin/widget/widget.hpp"

namespace vorlin::events {

// The eleven actions, in the order of the widget's explicit flags.
struct WidgetSemanticActions {
  bool focus = false;
  bool press = false;
  bool toggle = false;
  bool increment = false;
  bool decrement = false;
  bool setText = false;
  bool setSelection = false;
  bool select = false;
  bool drag = false;
  bool dropFiles = false;
  bool dismiss = false;

  friend bool operator==(const WidgetSemanticActions&, const WidgetSemanticActions&) = default;
};

// What the widget's kind (or the explicit tree-item role) offers, and focus
// for focusable widgets; nothing at all for a disabled widget. Files are
// never dropped by default.
[[nodiscard]] WidgetSemanticActions defaultSemanticActions(const Widget& widget) noexcept;
// The explicit flags or the defaults, flag by flag; nothing for a disabled
// widget and no text setting for a read-only one.
[[nodiscard]] WidgetSemanticActions semanticActions(const Widget& widget) noexcept;

}  // namespace vorlin::events
