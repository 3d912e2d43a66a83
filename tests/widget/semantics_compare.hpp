/*
 * Gives tests a gtest assertion result for two lists of semantics nodes. The list lengths are
 * checked first, then the nodes are walked by index, and the first differing field ends the
 * comparison with a message that names it. The sameBits overloads build on one another, so
 * optional floats, rectangles and scroll state all come down to the plain float version.
 */
#pragma once
// Two semantics lists compared entry by entry on every field, floats by
// their bits (a NaN equals the same NaN), texts by their bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>

#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::test {

// Stricter than == for zeros: 0.0f and -0.0f differ here, although == calls them equal.
inline bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
inline bool sameBits(std::optional<float> a, std::optional<float> b) {
  // Presence has to match first; !a then means both are empty, so neither optional is dereferenced
  // without a value.
  return a.has_value() == b.has_value() && (!a || sameBits(*a, *b));
}
inline bool sameBits(commands::Rect a, commands::Rect b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.width, b.width) && sameBits(a.height, b.height);
}

inline ::testing::AssertionResult sameSemantics(std::span<const widget_semantics::WidgetSemanticsNode> got,
                                                std::span<const widget_semantics::WidgetSemanticsNode> want) {
  // Equal lengths must be settled before the loop, which indexes want by positions taken from got.
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " entries, " << want.size() << " collected";
  }
  for (size_t i = 0; i < got.size(); ++i) {
    const auto& a = got[i];
    const auto& b = want[i];
    const char* field = nullptr;
    if (a.id != b.id)
      field = "id";
    else if (a.label != b.label)
      field = "label";
    else if (a.text != b.text)
      field = "text";
    else if (a.placeholder != b.placeholder)
      field = "placeholder";
    else if (a.rowIndex != b.rowIndex || a.columnIndex != b.columnIndex)
      field = "row or column index";
    else if (a.rowCount != b.rowCount || a.columnCount != b.columnCount)
      field = "row or column count";
    else if (a.selection != b.selection || a.composition != b.composition)
      field = "selection or composition";
    else if (a.parent != b.parent)
      field = "parent";
    else if (!sameBits(a.value, b.value))
      field = "value";
    else if (a.list != b.list)
      field = "list";
    else if (!sameBits(a.scroll.offset, b.scroll.offset) || !sameBits(a.scroll.viewport, b.scroll.viewport) ||
             !sameBits(a.scroll.content, b.scroll.content) || a.scroll.valid != b.scroll.valid) {
      field = "scroll";
    } else if (!sameBits(a.bounds, b.bounds))
      field = "bounds";
    else if (a.role != b.role)
      field = "role";
    else if (a.hovered != b.hovered || a.pressed != b.pressed || a.focused != b.focused || a.disabled != b.disabled ||
             a.selected != b.selected || a.expanded != b.expanded || a.required != b.required ||
             a.readOnly != b.readOnly || a.invalid != b.invalid || a.focusable != b.focusable) {
      field = "state";
    } else if (!(a.actions == b.actions))
      field = "actions";
    // The id printed comes from want, so it is still the expected one when the field that differs
    // is the id itself.
    if (field != nullptr) {
      return ::testing::AssertionFailure() << "entry " << i << " (id " << b.id << ") differs in " << field;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vorlin::test
