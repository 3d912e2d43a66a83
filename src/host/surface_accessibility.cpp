// The surface's widget accessibility elements: built from the runtime's
// nodes, and the requests of assistive technology sent back as widget
// accessibility actions (kind 14).
#include "host/surface_accessibility.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "host/surface_view.hpp"
#include "standin/accessibility.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::host {

namespace {

// A node's text: empty for a null pointer, a zero length or bytes that are
// not UTF-8 throughout.
std::string_view nodeText(const VorlinAppKitText& t) noexcept {
  if (t.ptr == nullptr || t.len == 0 || t.len > std::numeric_limits<size_t>::max()) return {};
  const std::string_view text(t.ptr, static_cast<size_t>(t.len));
  return utf8::isValid(text) ? text : std::string_view{};
}

// "%.3f" of a finite number; big values take up to ~310 bytes.
bool assignFixed3(standin::OwnedBytes& out, double v) noexcept {
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, "%.3f", v);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
  return out.assign(std::string_view(buffer, static_cast<size_t>(n)));
}

// A writer into a fixed buffer that stops at its end.
struct Writer {
  std::span<char> out;
  size_t size = 0;
  void put(std::string_view s) noexcept {
    const size_t n = std::min(s.size(), out.size() - size);
    std::copy_n(s.data(), n, out.data() + size);
    size += n;
  }
  void number(double v) noexcept {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    if (r.ec == std::errc()) put(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
  }
  void unsignedNumber(uint64_t v) noexcept {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    put(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
  }
};

void describe(const AccessibilityValue& v, Writer& w, int depth) noexcept {
  switch (v.kind) {
    case AccessibilityValue::Kind::none:
      return;
    case AccessibilityValue::Kind::text:
      w.put(v.text);
      return;
    case AccessibilityValue::Kind::number:
      w.number(v.number);
      return;
    case AccessibilityValue::Kind::range:
      w.put("{");
      w.unsignedNumber(v.range.location);
      w.put(", ");
      w.unsignedNumber(v.range.length);
      w.put("}");
      return;
    case AccessibilityValue::Kind::list:
      w.put("(");
      if (depth < 4) {
        for (size_t i = 0; i < v.items.size() && w.size < w.out.size(); ++i) {
          if (i > 0) w.put(", ");
          describe(v.items[i], w, depth + 1);
        }
      } else if (!v.items.empty()) {
        w.put("...");
      }
      w.put(")");
      return;
  }
}

}  // namespace

std::string_view accessibilityRoleName(uint32_t role) noexcept {
  switch (role) {
    case 2:
      return kStaticTextRole;
    case 3:
      return kImageRole;
    case 4:
    case 15:
      return kButtonRole;
    case 5:
      return kTextFieldRole;
    case 8:
      return kMenuRole;
    case 9:
      return kMenuItemRole;
    case 10:
      return kListRole;
    case 12:
      return kRowRole;
    case 13:
      return kTableRole;
    case 14:
      return kCellRole;
    case 16:
    case 17:
      return kCheckBoxRole;
    case 18:
      return kSliderRole;
    case 19:
      return kProgressIndicatorRole;
    case 20:
      return kRadioButtonRole;
    default:
      // none, group, tooltip, dialog, list and tree items, separator and
      // every number past the table.
      return kGroupRole;
  }
}

size_t describeAccessibilityValue(const AccessibilityValue& value, std::span<char> out) noexcept {
  Writer w{out};
  describe(value, w, 0);
  return w.size;
}

// ---------------------------------------------------------------------------
// Building an element

std::unique_ptr<VorlinWidgetAccessibilityElement> makeWidgetAccessibilityElement(
    VorlinMetalSurfaceView* surface, const VorlinAppKitWidgetAccessibilityNode& n, double boundsHeight) noexcept {
  std::unique_ptr<VorlinWidgetAccessibilityElement> e(new (std::nothrow) VorlinWidgetAccessibilityElement());
  if (e == nullptr) return nullptr;
  const std::string_view label = nodeText(n.label);
  const std::string_view value = nodeText(n.value);
  const std::string_view placeholder = nodeText(n.placeholder);
  e->surfaceView = surface;
  e->widgetId = n.widgetId;
  e->actionFlags = n.actions;
  bool ok = e->role.assign(accessibilityRoleName(n.role));
  char id[40];
  const int idLength = std::snprintf(id, sizeof id, "vorlin-widget-%llu", static_cast<unsigned long long>(n.widgetId));
  ok = ok && idLength > 0 && e->identifier.assign(std::string_view(id, static_cast<size_t>(idLength)));
  ok = ok && e->label.assign(label.empty() ? value : label);
  // A value that is not a finite number is left out: assistive technology
  // would read it out as nonsense.
  if (n.hasNumericValue != 0 && std::isfinite(n.numericValue)) {
    ok = ok && assignFixed3(e->valueText, n.numericValue);
    e->valueKind = VorlinWidgetAccessibilityElement::ValueKind::text;
  } else if (n.hasNumericValue == 0 && !value.empty()) {
    ok = ok && e->valueText.assign(value);
    e->valueKind = VorlinWidgetAccessibilityElement::ValueKind::text;
  }
  ok = ok && e->placeholder.assign(placeholder);

  if (n.hasRowCount != 0) {
    e->hasRowCount = true;
    e->rowCount = n.rowCount;
  }
  if (n.hasColumnCount != 0) {
    e->hasColumnCount = true;
    e->columnCount = n.columnCount;
  }
  if (n.hasRowIndex != 0) {
    e->hasRowIndexRange = true;
    e->rowIndexRange = AccessibilityRange{n.rowIndex, 1};
    if (n.role == 12) {
      e->hasIndex = true;
      e->index = n.rowIndex;
    }
  }
  if (n.hasColumnIndex != 0) {
    e->hasColumnIndexRange = true;
    e->columnIndexRange = AccessibilityRange{n.columnIndex, 1};
  }
  if (n.hasPosition != 0) {
    e->hasIndex = true;
    e->index = n.position;
    if (n.hasNumericValue == 0 && n.hasSetSize != 0) {
      // Counted in 64 bits: the last position of a full 32-bit set reads
      // as its own number, not as 0.
      char text[48];
      const int length =
          std::snprintf(text, sizeof text, "%llu of %u", static_cast<unsigned long long>(n.position) + 1ULL, n.setSize);
      ok = ok && length > 0 && e->valueDescription.assign(std::string_view(text, static_cast<size_t>(length)));
    }
  }
  // A scroll position: the offset as a number over 0 (or the runtime's
  // minimum) to the runtime's maximum; it replaces any text value.
  if (n.hasRangeValue != 0 && std::isfinite(n.rangeValue)) {
    e->hasMinValue = true;
    e->minValue = n.hasRangeMinimum != 0 && std::isfinite(n.rangeMinimum) ? n.rangeMinimum : 0;
    if (n.hasRangeMaximum != 0 && std::isfinite(n.rangeMaximum)) {
      e->hasMaxValue = true;
      e->maxValue = n.rangeMaximum;
    }
    e->valueKind = VorlinWidgetAccessibilityElement::ValueKind::number;
    e->valueNumber = n.rangeValue;
    e->valueText.clear();
  }

  if (!value.empty()) {
    const uint64_t length = utf8::utf16Length(value);
    e->numberOfCharacters = length;
    e->hasVisibleCharacterRange = true;
    e->visibleCharacterRange = AccessibilityRange{0, length};
    if (n.hasSelection != 0) {
      // The runtime counts the ends in bytes of the value; the platform in
      // UTF-16 units (an end inside a character counts from its start).
      const uint64_t a = std::min(utf8::utf16OffsetOfByte(value, n.selectionStart), length);
      const uint64_t b = std::min(utf8::utf16OffsetOfByte(value, n.selectionEnd), length);
      const uint64_t lo = std::min(a, b), hi = std::max(a, b);
      e->hasSelectedTextRange = true;
      e->selectedTextRange = AccessibilityRange{lo, hi - lo};
      const size_t from = static_cast<size_t>(utf8::byteOffsetOfUtf16(value, lo));
      const size_t to = static_cast<size_t>(utf8::byteOffsetOfUtf16(value, hi));
      ok = ok && e->selectedText.assign(value.substr(from, to - from));
      e->hasInsertionPointLineNumber = true;
      e->insertionPointLineNumber = 0;
    }
  }

  const uint32_t s = n.states;
  e->enabled = (s & VorlinAppKitAccessibilityStateEnabled) != 0;
  e->focused = (s & VorlinAppKitAccessibilityStateFocused) != 0;
  e->selected = (s & VorlinAppKitAccessibilityStateSelected) != 0;
  if ((s & VorlinAppKitAccessibilityStateExpanded) != 0) {
    e->hasExpanded = true;
    e->expanded = true;
  } else if ((s & VorlinAppKitAccessibilityStateCollapsed) != 0) {
    e->hasExpanded = true;
    e->expanded = false;
  }
  e->required = (s & VorlinAppKitAccessibilityStateRequired) != 0;
  e->canUndo = (s & VorlinAppKitAccessibilityStateCanUndo) != 0;
  e->canRedo = (s & VorlinAppKitAccessibilityStateCanRedo) != 0;
  if (e->valueDescription.empty()) {
    const bool readOnly = (s & VorlinAppKitAccessibilityStateReadOnly) != 0;
    const bool invalid = (s & VorlinAppKitAccessibilityStateInvalid) != 0;
    const std::string_view both = "Read only, Invalid";
    const std::string_view text = readOnly && invalid ? both
                                  : readOnly          ? both.substr(0, 9)
                                  : invalid           ? both.substr(11)
                                                      : std::string_view{};
    ok = ok && e->valueDescription.assign(text);
  }
  e->frame = standin::Rect{n.x, boundsHeight - n.y - n.height, n.width, n.height};
  if (!ok) return nullptr;
  return e;
}

// ---------------------------------------------------------------------------
// The requests

VorlinWidgetAccessibilityElement::ActionNames VorlinWidgetAccessibilityElement::actionNames() const noexcept {
  ActionNames a;
  if (!enabled) return a;
  if ((actionFlags & (kActionToggleBit | kActionPressBit | kActionSelectBit)) != 0) a.names[a.count++] = kPressAction;
  if ((actionFlags & kActionIncrementBit) != 0) a.names[a.count++] = kIncrementAction;
  if ((actionFlags & kActionDecrementBit) != 0) a.names[a.count++] = kDecrementAction;
  if ((actionFlags & kActionDismissBit) != 0) a.names[a.count++] = kCancelAction;
  return a;
}

bool VorlinWidgetAccessibilityElement::isSelectorAllowed(std::string_view selector) const noexcept {
  constexpr std::pair<std::string_view, std::string_view> kPerformers[] = {
      {kPerformPressSelector, kPressAction},
      {kPerformIncrementSelector, kIncrementAction},
      {kPerformDecrementSelector, kDecrementAction},
      {kPerformCancelSelector, kCancelAction},
  };
  for (const auto& [performer, action] : kPerformers) {
    if (performer != selector) continue;
    const ActionNames names = actionNames();
    return std::ranges::find(names.view(), action) != names.view().end();
  }
  return true;
}

bool VorlinWidgetAccessibilityElement::perform(uint32_t bit, uint32_t action) noexcept {
  if (!enabled || (actionFlags & bit) == 0 || surfaceView == nullptr) return false;
  // The emission may replace the elements, this one among them: nothing of
  // it is read after the call.
  return surfaceView->emitWidgetAccessibilityActionWithId(widgetId, action);
}

bool VorlinWidgetAccessibilityElement::accessibilityPerformPress() noexcept {
  if ((actionFlags & kActionToggleBit) != 0) return perform(kActionToggleBit, VorlinAppKitAccessibilityActionToggle);
  if ((actionFlags & kActionPressBit) != 0) return perform(kActionPressBit, VorlinAppKitAccessibilityActionPress);
  return perform(kActionSelectBit, VorlinAppKitAccessibilityActionSelect);
}

bool VorlinWidgetAccessibilityElement::accessibilityPerformIncrement() noexcept {
  return perform(kActionIncrementBit, VorlinAppKitAccessibilityActionIncrement);
}

bool VorlinWidgetAccessibilityElement::accessibilityPerformDecrement() noexcept {
  return perform(kActionDecrementBit, VorlinAppKitAccessibilityActionDecrement);
}

bool VorlinWidgetAccessibilityElement::accessibilityPerformCancel() noexcept {
  return perform(kActionDismissBit, VorlinAppKitAccessibilityActionDismiss);
}

bool VorlinWidgetAccessibilityElement::setAccessibilityFocused(bool value) noexcept {
  // A disabled widget cannot take the focus: its state stays as the
  // runtime gave it, so the text input never follows a disabled field.
  if (!enabled) return false;
  focused = value;
  if (!value) return false;
  return perform(kActionFocusBit, VorlinAppKitAccessibilityActionFocus);
}

bool VorlinWidgetAccessibilityElement::isAttributeSettable(std::string_view attribute) const noexcept {
  if (!enabled) return false;
  if (attribute == kValueAttribute) return (actionFlags & kActionSetTextBit) != 0;
  if (attribute == kSelectedTextRangeAttribute || attribute == kSelectedTextRangesAttribute) {
    return (actionFlags & kActionSetSelectionBit) != 0;
  }
  return false;
}

bool VorlinWidgetAccessibilityElement::setValueForAttribute(const AccessibilityValue& value,
                                                            std::string_view attribute) noexcept {
  if (attribute == kValueAttribute) return emitSetTextAccessibilityValue(value);
  if (attribute == kSelectedTextRangeAttribute || attribute == kSelectedTextRangesAttribute) {
    return emitSetSelectionAccessibilityValue(value);
  }
  if (attribute == kFocusedAttribute && value.kind == AccessibilityValue::Kind::number) {
    return setAccessibilityFocused(value.number != 0);
  }
  return false;
}

bool VorlinWidgetAccessibilityElement::emitSetTextAccessibilityValue(const AccessibilityValue& value) noexcept {
  if (value.kind == AccessibilityValue::Kind::text) return emitSetTextAccessibilityValue(value.text);
  char description[1024];
  const size_t n = describeAccessibilityValue(value, description);
  return emitSetTextAccessibilityValue(std::string_view(description, n));
}

bool VorlinWidgetAccessibilityElement::emitSetTextAccessibilityValue(std::string_view text) noexcept {
  if (!enabled || (actionFlags & kActionSetTextBit) == 0 || surfaceView == nullptr) return false;
  return surfaceView->emitWidgetAccessibilityActionWithId(widgetId, VorlinAppKitAccessibilityActionSetText, text,
                                                          standin::TextRange{}, false);
}

bool VorlinWidgetAccessibilityElement::emitSetSelectionAccessibilityValue(const AccessibilityValue& value) noexcept {
  if (!enabled || (actionFlags & kActionSetSelectionBit) == 0 || surfaceView == nullptr) return false;
  const AccessibilityValue* range = &value;
  if (value.kind == AccessibilityValue::Kind::list) range = value.items.empty() ? nullptr : &value.items[0];
  if (range == nullptr || range->kind != AccessibilityValue::Kind::range) return false;
  if (range->range.location == standin::kNotFound) return false;
  return surfaceView->emitWidgetAccessibilityActionWithId(widgetId, VorlinAppKitAccessibilityActionSetSelection, {},
                                                          range->range, true);
}

VorlinWidgetAccessibilityElement* widgetAccessibilityElementWithId(VorlinMetalSurfaceView& view,
                                                                   uint64_t widgetId) noexcept {
  for (VorlinWidgetAccessibilityElement* e : view.widgetAccessibilityElements()) {
    if (e->widgetId == widgetId) return e;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The surface's side

void VorlinMetalSurfaceView::updateWidgetAccessibilityWithNodes(
    std::span<const VorlinAppKitWidgetAccessibilityNode> nodes) noexcept {
  if (accessibilityState == nullptr) {
    accessibilityState.reset(new (std::nothrow) SurfaceAccessibilityState());
  }
  SurfaceAccessibilityState* state = accessibilityState.get();
  if (state != nullptr) {
    // The new list is built whole before the old one goes; when memory
    // runs out the surface is left without elements rather than with a
    // part of the list.
    std::unique_ptr<std::unique_ptr<VorlinWidgetAccessibilityElement>[]> elements;
    std::unique_ptr<VorlinWidgetAccessibilityElement*[]> order;
    size_t count = 0;
    if (!nodes.empty()) {
      elements.reset(new (std::nothrow) std::unique_ptr<VorlinWidgetAccessibilityElement>[nodes.size()]);
      order.reset(new (std::nothrow) VorlinWidgetAccessibilityElement*[nodes.size()]);
      const double height = boundsHeight();
      bool ok = elements != nullptr && order != nullptr;
      for (size_t i = 0; ok && i < nodes.size(); ++i) {
        elements[i] = makeWidgetAccessibilityElement(this, nodes[i], height);
        ok = elements[i] != nullptr;
        if (ok) order[i] = elements[i].get();
      }
      count = ok ? nodes.size() : 0;
      if (!ok) {
        elements.reset();
        order.reset();
      }
    }
    state->elements = std::move(elements);
    state->order = std::move(order);
    state->count = count;
  }
  standin::accessibility::postLayoutChanged(this);
}

bool VorlinMetalSurfaceView::emitWidgetAccessibilityActionWithId(uint64_t widgetId, int64_t action) noexcept {
  return emitWidgetAccessibilityActionWithId(widgetId, action, {}, standin::TextRange{}, false);
}

bool VorlinMetalSurfaceView::emitWidgetAccessibilityActionWithId(uint64_t widgetId, int64_t action,
                                                                 std::string_view text,
                                                                 standin::TextRange selectedRange,
                                                                 bool hasSelectedRange) noexcept {
  if (!canEmitEvents() || widgetId == 0) return false;
  if (action < 0 || action > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return false;
  Retain keep(*this);
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindWidgetAccessibilityAction;
  e.timestampNs = wallClockNowNs();
  e.targetId = widgetId;
  e.accessibilityAction = static_cast<uint32_t>(action);
  e.accessibilityText = VorlinAppKitText{text.data(), text.size()};
  if (hasSelectedRange) {
    e.hasSelectedRange = 1;
    e.selectionStart = selectedRange.location;
    // The end saturates: a length running past the largest u64 ends there.
    uint64_t end = 0;
    e.selectionEnd = __builtin_add_overflow(selectedRange.location, selectedRange.length, &end)
                         ? std::numeric_limits<uint64_t>::max()
                         : end;
  }
  emitSurfaceEvent(e);
  if (!released()) requestRetainedCanvasFrame();
  return true;
}

std::span<VorlinWidgetAccessibilityElement* const> VorlinMetalSurfaceView::widgetAccessibilityElements()
    const noexcept {
  if (accessibilityState == nullptr) return {};
  return {accessibilityState->order.get(), accessibilityState->count};
}

const VorlinWidgetAccessibilityElement* VorlinMetalSurfaceView::focusedTextAccessibilityElement() const noexcept {
  for (const VorlinWidgetAccessibilityElement* e : widgetAccessibilityElements()) {
    if (e->focused && e->role.view() == kTextFieldRole) return e;
  }
  return nullptr;
}

}  // namespace vorlin::host
