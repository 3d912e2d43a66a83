/*
 * Turns a canvas view's widget semantics into flat accessibility records and computes a hash over
 * a list of them. The builder copies each semantics entry, merges in the focus, hover and press
 * ids held by the view, and asks the text history about undo and redo for focused records. The
 * hash packs a record's fixed fields into a byte buffer and then reads its texts. A field added to
 * the record must therefore be filled by the builder and packed for the hash, or a change in it
 * goes unnoticed.
 */
#include "vorlin/view/canvas_widget_accessibility.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "vorlin/root/wyhash.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::canvas_widget_accessibility {

namespace {

// When absent, `value` is dropped for the type's default, so two absent fields pack to the same
// bytes in the hash whatever was passed in.
template <class T>
platform::types::AccessibilityOptional<T> optionalOf(bool present, T value) noexcept {
  if (!present) return {};
  return {value, 1};
}

uint8_t flag(bool on) noexcept { return on ? 1 : 0; }

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators will point
// out a role added later. Several roles share a code, so a role cannot be recovered from its code.
uint32_t accessibilityRoleCode(WidgetRole role) noexcept {
  switch (role) {
    case WidgetRole::none:
      return 0;
    case WidgetRole::group:
      return 1;
    case WidgetRole::text:
      return 2;
    case WidgetRole::image:
      return 3;
    case WidgetRole::link:
      return 4;
    case WidgetRole::button:
      return 4;
    case WidgetRole::textbox:
      return 5;
    case WidgetRole::tooltip:
      return 6;
    case WidgetRole::dialog:
      return 7;
    case WidgetRole::menu:
      return 8;
    case WidgetRole::menuitem:
      return 9;
    case WidgetRole::list:
      return 10;
    case WidgetRole::listitem:
      return 11;
    case WidgetRole::row:
      return 12;
    case WidgetRole::grid:
      return 13;
    case WidgetRole::gridcell:
      return 14;
    case WidgetRole::tab:
      return 15;
    case WidgetRole::checkbox:
      return 16;
    case WidgetRole::switch_:
      return 17;
    case WidgetRole::slider:
      return 18;
    case WidgetRole::progressbar:
      return 19;
    case WidgetRole::radio:
      return 20;
    case WidgetRole::chart:
      return 3;
    case WidgetRole::tree:
      return 10;
    case WidgetRole::treeitem:
      return 11;
    case WidgetRole::separator:
      return 1;
  }
  // A role field holds 5 bits: the values past the named roles mean nothing.
  return 0;
}

// Takes the role and not its platform code, because the code is too coarse: a tree item shares 11
// with a list item but is not selected by its value.
bool roleSelectedByValue(WidgetRole role) noexcept {
  switch (role) {
    case WidgetRole::listitem:
    case WidgetRole::gridcell:
    case WidgetRole::tab:
    case WidgetRole::checkbox:
    case WidgetRole::radio:
    case WidgetRole::switch_:
      return true;
    default:
      return false;
  }
}

CanvasWidgetUndoRedo canvasWidgetUndoRedo(const view::RuntimeView& view, uint64_t widgetId) noexcept {
  if (widgetId == 0) return {};
  const auto index = view_widget_tree::findWidgetNode(view, widgetId);
  if (!index) return {};
  const Widget& w = view.widgets.layoutNodes[*index].widget;
  if (!widget_kinds::isTextInputKind(w.kind) || w.disabled != 0 || w.composition) return {};
  const uint64_t length = w.text.size();
  // Length and hash stand in for comparing whole texts; the seed has to be the one the history
  // entries were hashed with, or nothing matches.
  const uint64_t hash = wyhash(w.text, 0);
  const view_widget_tree::CanvasWidgetTextHistoryEntry* newestApplied = nullptr;
  const view_widget_tree::CanvasWidgetTextHistoryEntry* oldestUndone = nullptr;
  // Relies on the entries lying from oldest to newest: the last applied one and the first undone
  // one win. With A and B applied and C and D undone, B decides undo and C decides redo.
  for (const auto& e : view.widgets.textHistory.entries) {
    if (e.widgetId != widgetId || e.widgetKind != w.kind || e.compositionOpen) continue;
    if (e.applied) {
      newestApplied = &e;
    } else if (oldestUndone == nullptr) {
      oldestUndone = &e;
    }
  }
  CanvasWidgetUndoRedo r;
  // If the text was changed in some way the history did not record, the lengths or hashes differ
  // and undo is not offered.
  r.canUndo = newestApplied != nullptr && newestApplied->newLen == length && newestApplied->newHash == hash;
  r.canRedo = oldestUndone != nullptr && oldestUndone->oldLen == length && oldestUndone->oldHash == hash;
  return r;
}

size_t buildCanvasWidgetAccessibilityNodes(const view::RuntimeView& view,
                                           std::span<WidgetAccessibilityNode> out) noexcept {
  const auto& w = view.widgets;
  const auto semantics = w.semantics.span();
  const size_t count = std::min({semantics.size(), out.size(), kMaxWidgetAccessibilityNodes});
  // The view's focused widget counts as focused only while its window and
  // the view itself hold the focus.
  const uint64_t focusedId = view.windowActive && view.focused ? w.focusedWidgetId : 0;
  for (size_t i = 0; i < count; ++i) {
    const widget_semantics::WidgetSemanticsNode& s = semantics[i];
    WidgetAccessibilityNode& n = out[i];
    // Clears whatever an earlier list left in the slot, since the selection, composition and undo
    // fields below are written only under a condition.
    n = WidgetAccessibilityNode{};
    n.columnIndex = optionalOf(s.columnIndex.has_value(), s.columnIndex.value_or(0));
    // A parent index outside the semantics list is reported as no parent rather than read.
    const bool hasParent = s.parent && *s.parent < semantics.size();
    n.parentId = optionalOf(hasParent, hasParent ? semantics[*s.parent].id : 0);
    n.widgetId = s.id;
    n.label = s.label;
    n.valueText = s.text;
    n.placeholder = s.placeholder;
    if (s.selection) {
      n.selectionStart = s.selection->start;
      n.selectionEnd = s.selection->end;
      n.hasSelection = 1;
    }
    if (s.composition) {
      n.compositionStart = s.composition->start;
      n.compositionEnd = s.composition->end;
      n.hasComposition = 1;
    }
    // The column count has no presence of its own in the semantics, so it is reported exactly when
    // a row count is.
    n.columnCount = optionalOf(s.rowCount.has_value(), s.rowCount ? s.columnCount : 0);
    n.rowCount = optionalOf(s.rowCount.has_value(), s.rowCount.value_or(0));
    n.rowIndex = optionalOf(s.rowIndex.has_value(), s.rowIndex.value_or(0));
    n.scrollOffset = optionalOf(s.scroll.valid, s.scroll.valid ? s.scroll.offset : 0.0f);
    n.scrollViewport = optionalOf(s.scroll.valid, s.scroll.valid ? s.scroll.viewport : 0.0f);
    n.scrollContent = optionalOf(s.scroll.valid, s.scroll.valid ? s.scroll.content : 0.0f);
    n.bounds = {s.bounds.x, s.bounds.y, s.bounds.width, s.bounds.height};
    n.value = optionalOf(s.value.has_value(), s.value.value_or(0.0f));
    n.positionInSet = optionalOf(s.list.has_value(), s.list ? s.list->index : 0u);
    n.setSize = optionalOf(s.list.has_value(), s.list ? s.list->count : 0u);
    n.role = accessibilityRoleCode(s.role);
    n.enabled = flag(!s.disabled);
    // `focusedId` is 0 while the view lacks focus, so without the test for 0 every widget without
    // an id would then count as focused.
    n.focused = flag(s.focused || (s.id != 0 && s.id == focusedId));
    n.hovered = flag(s.hovered || (s.id != 0 && s.id == w.hoveredWidgetId));
    n.pressed = flag(s.pressed || (s.id != 0 && s.id == w.pressedWidgetId));
    // A checkbox with value 1 is selected this way, while a slider at 0.8 is not.
    n.selected = flag(s.selected || (s.value && *s.value >= 0.5f && roleSelectedByValue(s.role)));
    n.expanded = flag(s.expanded.value_or(false));
    // Three states come out of the two flags: a widget that cannot expand has neither set, so
    // `collapsed` is not simply the opposite of `expanded`.
    n.collapsed = flag(s.expanded.has_value() && !*s.expanded);
    n.required = flag(s.required);
    n.readOnly = flag(s.readOnly);
    n.invalid = flag(s.invalid);
    // Each query walks the text history, so it is made for focused records only.
    if (n.focused != 0) {
      const CanvasWidgetUndoRedo history = canvasWidgetUndoRedo(view, s.id);
      n.canUndo = flag(history.canUndo);
      n.canRedo = flag(history.canRedo);
    }
    n.focusable = flag(s.focusable);
    const events::WidgetSemanticActions& a = s.actions;
    // The position in this array is the action's slot in the record, so reordering it changes what
    // each slot means.
    const bool actions[11] = {a.focus,        a.press,  a.toggle, a.increment, a.decrement, a.setText,
                              a.setSelection, a.select, a.drag,   a.dropFiles, a.dismiss};
    for (size_t k = 0; k < 11; ++k) n.actions[k] = flag(actions[k]);
  }
  return count;
}

namespace {

// The fixed fields of one record, packed without padding: what the hash
// reads besides the texts' bytes.
struct PackedFields {
  // Only the first `size` bytes are ever written. `put` does not check for room, so the fields
  // packed for one record must together stay within 256 bytes.
  uint8_t bytes[256];
  size_t size = 0;

  template <class T>
  void put(const T& value) noexcept {
    static_assert(sizeof(T) <= 8);
    // Copies the raw bytes, so floats count by bit pattern: 0.0 and -0.0 give different hashes.
    std::memcpy(bytes + size, &value, sizeof(T));
    size += sizeof(T);
  }
  // Packs the value and its presence separately to leave out any padding the optional has.
  template <class T>
  void put(const platform::types::AccessibilityOptional<T>& o) noexcept {
    put(o.value);
    put(o.present);
  }
};

void packFields(const WidgetAccessibilityNode& n, PackedFields& p) noexcept {
  p.size = 0;
  p.put(n.columnIndex);
  p.put(n.parentId);
  p.put(n.widgetId);
  // The lengths mark where each text ends: "ab" with "c" and "a" with "bc" give the same text
  // bytes, but lengths 2, 1 and 1, 2.
  p.put(static_cast<uint64_t>(n.label.size()));
  p.put(static_cast<uint64_t>(n.valueText.size()));
  p.put(static_cast<uint64_t>(n.placeholder.size()));
  p.put(n.selectionStart);
  p.put(n.selectionEnd);
  p.put(n.hasSelection);
  p.put(n.compositionStart);
  p.put(n.compositionEnd);
  p.put(n.hasComposition);
  p.put(n.columnCount);
  p.put(n.rowCount);
  p.put(n.rowIndex);
  p.put(n.scrollOffset);
  p.put(n.bounds.x);
  p.put(n.bounds.y);
  p.put(n.bounds.width);
  p.put(n.bounds.height);
  p.put(n.value);
  p.put(n.positionInSet);
  p.put(n.setSize);
  p.put(n.role);
  p.put(n.scrollViewport);
  p.put(n.scrollContent);
  // The flags from `enabled` to the last action lie together, one byte each.
  constexpr size_t kFlagBytes = sizeof(WidgetAccessibilityNode::actions) + offsetof(WidgetAccessibilityNode, actions) -
                                offsetof(WidgetAccessibilityNode, enabled);
  // Reads across several members from the address of the first. A wider member placed among them
  // could bring padding into the hash, and a flag outside the range needs its own `put`.
  std::memcpy(p.bytes + p.size, &n.enabled, kFlagBytes);
  p.size += kFlagBytes;
}

}  // namespace

uint64_t hashCanvasWidgetAccessibilityNodes(std::span<const WidgetAccessibilityNode> nodes) noexcept {
  Wyhash h(0);
  const uint64_t count = nodes.size();
  h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&count), sizeof count));
  PackedFields p;
  for (const WidgetAccessibilityNode& n : nodes) {
    // Resets the size itself, so one buffer serves all records.
    packFields(n, p);
    h.update(std::span<const uint8_t>(p.bytes, p.size));
    h.update(n.label);
    h.update(n.valueText);
    h.update(n.placeholder);
  }
  return h.final();
}

}  // namespace vorlin::runtime::canvas_widget_accessibility
