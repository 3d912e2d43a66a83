// The surface's widget accessibility elements: built from the runtime's
// nodes, and the requests of assistive technology sent back as widget
// accessibility actions (kind 14).
#include "host/surface_accessibility.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "host/surface_view.hpp"
#include "standin/accessibility.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::host {

namespace {

// How many bytes the text starts with that are ASCII, eight at a time: each
// is a whole character of one UTF-16 unit.
size_t asciiPrefix(std::string_view text) noexcept {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < text.size() && static_cast<uint8_t>(text[i]) < 0x80) ++i;
  return i;
}

// The UTF-16 length of a text, its ASCII start counted by bytes.
uint64_t utf16Units(std::string_view text) noexcept {
  const size_t ascii = asciiPrefix(text);
  return ascii + utf8::utf16Length(text.substr(ascii));
}

// A node's text: empty for a null pointer, a zero length or bytes that are
// not UTF-8 throughout.
std::string_view nodeText(const VorlinAppKitText& t) noexcept {
  if (t.ptr == nullptr || t.len == 0 || t.len > std::numeric_limits<size_t>::max()) return {};
  const std::string_view text(t.ptr, static_cast<size_t>(t.len));
  return utf8::isValid(text.substr(asciiPrefix(text))) ? text : std::string_view{};
}

// The text `out` holds becomes `text`; a text of the same length is
// written over in place, so a list published again with numbers or
// selections of the same width makes nothing anew.
bool setText(standin::OwnedBytes& out, std::string_view text) noexcept {
  if (out.size() != text.size()) return out.assign(text);
  if (!text.empty()) std::memcpy(out.data(), text.data(), text.size());
  return true;
}

// Appends the decimal digits of `v` at `at` (at least 20 bytes free).
char* putUnsigned(char* at, char* end, uint64_t v) noexcept { return std::to_chars(at, end, v).ptr; }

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

bool resetWidgetAccessibilityElement(VorlinWidgetAccessibilityElement& e, VorlinMetalSurfaceView* surface,
                                     const VorlinAppKitWidgetAccessibilityNode& n, double boundsHeight) noexcept {
  // Every member is written below, each exactly once, so nothing of what
  // the element stood for before remains; the texts keep their storage.
  using ValueKind = VorlinWidgetAccessibilityElement::ValueKind;
  const std::string_view label = nodeText(n.label);
  const std::string_view value = nodeText(n.value);
  e.surfaceView = surface;
  e.widgetId = n.widgetId;
  e.actionFlags = n.actions;

  char id[40] = "vorlin-widget-";
  constexpr size_t kIdPrefix = 14;
  const std::string_view identifier(id,
                                    static_cast<size_t>(putUnsigned(id + kIdPrefix, id + sizeof id, n.widgetId) - id));

  // The value: a numeric value as text with three decimals (big values
  // take up to ~310 bytes), else the value's text; a scroll position, as a
  // number over 0 (or the runtime's minimum) to the runtime's maximum,
  // replaces either. A value that is not a finite number is left out:
  // assistive technology would read it out as nonsense.
  char fixed[400];
  std::string_view valueText;
  bool ok = true;
  e.valueKind = ValueKind::none;
  if (n.hasNumericValue != 0 && std::isfinite(n.numericValue)) {
    const auto r = std::to_chars(fixed, fixed + sizeof fixed, n.numericValue, std::chars_format::fixed, 3);
    ok = r.ec == std::errc();
    if (ok) valueText = std::string_view(fixed, static_cast<size_t>(r.ptr - fixed));
    e.valueKind = ValueKind::text;
  } else if (n.hasNumericValue == 0 && !value.empty()) {
    valueText = value;
    e.valueKind = ValueKind::text;
  }
  const bool scroll = n.hasRangeValue != 0 && std::isfinite(n.rangeValue);
  e.hasMinValue = scroll;
  e.minValue = scroll && n.hasRangeMinimum != 0 && std::isfinite(n.rangeMinimum) ? n.rangeMinimum : 0;
  e.hasMaxValue = scroll && n.hasRangeMaximum != 0 && std::isfinite(n.rangeMaximum);
  e.maxValue = e.hasMaxValue ? n.rangeMaximum : 0;
  e.valueNumber = scroll ? n.rangeValue : 0;
  if (scroll) {
    e.valueKind = ValueKind::number;
    valueText = {};
  }

  e.hasRowCount = n.hasRowCount != 0;
  e.rowCount = e.hasRowCount ? n.rowCount : 0;
  e.hasColumnCount = n.hasColumnCount != 0;
  e.columnCount = e.hasColumnCount ? n.columnCount : 0;
  e.hasRowIndexRange = n.hasRowIndex != 0;
  e.rowIndexRange = e.hasRowIndexRange ? AccessibilityRange{n.rowIndex, 1} : AccessibilityRange{};
  e.hasColumnIndexRange = n.hasColumnIndex != 0;
  e.columnIndexRange = e.hasColumnIndexRange ? AccessibilityRange{n.columnIndex, 1} : AccessibilityRange{};
  // A row's index is its row; a place in a set wins over it.
  e.hasIndex = n.hasPosition != 0 || (n.hasRowIndex != 0 && n.role == 12);
  e.index = n.hasPosition != 0 ? n.position : e.hasIndex ? n.rowIndex : 0;
  char place[48];
  std::string_view description;
  if (n.hasPosition != 0 && n.hasNumericValue == 0 && n.hasSetSize != 0) {
    // Counted in 64 bits: the last position of a full 32-bit set reads as
    // its own number, not as 0.
    char* at = putUnsigned(place, place + sizeof place, static_cast<uint64_t>(n.position) + 1);
    std::memcpy(at, " of ", 4);
    at = putUnsigned(at + 4, place + sizeof place, n.setSize);
    description = std::string_view(place, static_cast<size_t>(at - place));
  }

  // The value text's length and selection in UTF-16 units. The runtime
  // counts the selection's ends in bytes of the value: an end inside a
  // character counts from its start, one past the value at its end. The
  // value is measured once, in the three parts the selection cuts it into.
  std::string_view selected;
  const bool hasSelection = !value.empty() && n.hasSelection != 0;
  uint64_t lo = 0, hi = 0, length = 0;
  if (hasSelection) {
    const size_t a = utf8::boundaryAtOrBefore(value, n.selectionStart);
    const size_t b = utf8::boundaryAtOrBefore(value, n.selectionEnd);
    const size_t from = std::min(a, b), to = std::max(a, b);
    selected = value.substr(from, to - from);
    lo = utf16Units(value.substr(0, from));
    hi = lo + utf16Units(selected);
    length = hi + utf16Units(value.substr(to));
  } else if (!value.empty()) {
    length = utf16Units(value);
  }
  e.numberOfCharacters = length;
  e.hasVisibleCharacterRange = !value.empty();
  e.visibleCharacterRange = AccessibilityRange{0, length};
  e.hasSelectedTextRange = hasSelection;
  e.selectedTextRange = AccessibilityRange{lo, hi - lo};
  // The fields are one line.
  e.hasInsertionPointLineNumber = hasSelection;
  e.insertionPointLineNumber = 0;

  const uint32_t s = n.states;
  e.enabled = (s & VorlinAppKitAccessibilityStateEnabled) != 0;
  e.focused = (s & VorlinAppKitAccessibilityStateFocused) != 0;
  e.selected = (s & VorlinAppKitAccessibilityStateSelected) != 0;
  e.expanded = (s & VorlinAppKitAccessibilityStateExpanded) != 0;
  e.hasExpanded = e.expanded || (s & VorlinAppKitAccessibilityStateCollapsed) != 0;
  e.required = (s & VorlinAppKitAccessibilityStateRequired) != 0;
  e.canUndo = (s & VorlinAppKitAccessibilityStateCanUndo) != 0;
  e.canRedo = (s & VorlinAppKitAccessibilityStateCanRedo) != 0;
  if (description.empty()) {
    const bool readOnly = (s & VorlinAppKitAccessibilityStateReadOnly) != 0;
    const bool invalid = (s & VorlinAppKitAccessibilityStateInvalid) != 0;
    const std::string_view both = "Read only, Invalid";
    description = readOnly && invalid ? both
                  : readOnly          ? both.substr(0, 9)
                  : invalid           ? both.substr(11)
                                      : std::string_view{};
  }
  e.frame = standin::Rect{n.x, boundsHeight - n.y - n.height, n.width, n.height};

  ok = ok && setText(e.role, accessibilityRoleName(n.role));
  ok = ok && setText(e.identifier, identifier);
  ok = ok && setText(e.label, label.empty() ? value : label);
  ok = ok && setText(e.valueText, valueText);
  ok = ok && setText(e.placeholder, nodeText(n.placeholder));
  ok = ok && setText(e.valueDescription, description);
  ok = ok && setText(e.selectedText, selected);
  return ok;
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
    const size_t previous = state->count;
    state->count = 0;
    if (nodes.size() > state->capacity) {
      // A list longer than any before: storage for it, the old elements
      // going with theirs.
      state->elements.reset();
      state->order.reset();
      state->capacity = 0;
      state->elements.reset(new (std::nothrow) VorlinWidgetAccessibilityElement[nodes.size()]);
      state->order.reset(new (std::nothrow) VorlinWidgetAccessibilityElement*[nodes.size()]);
      if (state->elements != nullptr && state->order != nullptr) {
        state->capacity = nodes.size();
        for (size_t i = 0; i < nodes.size(); ++i) state->order[i] = &state->elements[i];
      } else {
        state->elements.reset();
        state->order.reset();
      }
    } else {
      // Elements the new list does not reach let go of their texts.
      for (size_t i = nodes.size(); i < previous; ++i) state->elements[i] = VorlinWidgetAccessibilityElement{};
    }
    // The list is published only when every element was made; when memory
    // runs out the surface is left without elements rather than with a
    // part of the list.
    if (state->capacity >= nodes.size()) {
      const double height = boundsHeight();
      size_t made = 0;
      while (made < nodes.size() && resetWidgetAccessibilityElement(state->elements[made], this, nodes[made], height)) {
        ++made;
      }
      if (made == nodes.size()) {
        state->count = made;
      } else {
        for (size_t i = 0; i <= made; ++i) state->elements[i] = VorlinWidgetAccessibilityElement{};
      }
    }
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
