#pragma once
// The accessibility elements of a surface's canvas widgets: one element per
// node the runtime publishes, rebuilt whole from each list, whose requests
// from assistive technology go back to the runtime as widget accessibility
// actions (host event kind 14). Main thread only.
//
// An element stands for its node until the next list, which resets it or
// drops it: a request that makes the runtime publish again while it is
// being sent changes the element it came from, so the requests touch
// nothing of their element after the emission.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "host/vorlin_appkit.h"
#include "standin/owned_bytes.hpp"
#include "standin/text_input.hpp"
#include "standin/window.hpp"

namespace vorlin::host {

class VorlinMetalSurfaceView;

// The platform role names the elements carry.
inline constexpr std::string_view kGroupRole = "AXGroup";
inline constexpr std::string_view kStaticTextRole = "AXStaticText";
inline constexpr std::string_view kImageRole = "AXImage";
inline constexpr std::string_view kButtonRole = "AXButton";
inline constexpr std::string_view kTextFieldRole = "AXTextField";
inline constexpr std::string_view kMenuRole = "AXMenu";
inline constexpr std::string_view kMenuItemRole = "AXMenuItem";
inline constexpr std::string_view kListRole = "AXList";
inline constexpr std::string_view kRowRole = "AXRow";
inline constexpr std::string_view kTableRole = "AXTable";
inline constexpr std::string_view kCellRole = "AXCell";
inline constexpr std::string_view kCheckBoxRole = "AXCheckBox";
inline constexpr std::string_view kSliderRole = "AXSlider";
inline constexpr std::string_view kProgressIndicatorRole = "AXProgressIndicator";
inline constexpr std::string_view kRadioButtonRole = "AXRadioButton";

// The platform role of a node's role number: the group for every number
// the table does not name (0, 1, 21 and above among them).
[[nodiscard]] std::string_view accessibilityRoleName(uint32_t role) noexcept;

// The attribute names the elements take values for.
inline constexpr std::string_view kValueAttribute = "AXValue";
inline constexpr std::string_view kSelectedTextRangeAttribute = "AXSelectedTextRange";
inline constexpr std::string_view kSelectedTextRangesAttribute = "AXSelectedTextRanges";
inline constexpr std::string_view kFocusedAttribute = "AXFocused";

// The action names and the performers' selectors.
inline constexpr std::string_view kPressAction = "AXPress";
inline constexpr std::string_view kIncrementAction = "AXIncrement";
inline constexpr std::string_view kDecrementAction = "AXDecrement";
inline constexpr std::string_view kCancelAction = "AXCancel";
inline constexpr std::string_view kPerformPressSelector = "accessibilityPerformPress";
inline constexpr std::string_view kPerformIncrementSelector = "accessibilityPerformIncrement";
inline constexpr std::string_view kPerformDecrementSelector = "accessibilityPerformDecrement";
inline constexpr std::string_view kPerformCancelSelector = "accessibilityPerformCancel";

// A value assistive technology hands an element: nothing, a string, a
// number, a text range, or a list of values (viewed, not owned).
struct AccessibilityValue {
  enum class Kind : uint8_t { none, text, number, range, list };
  Kind kind = Kind::none;
  std::string_view text;
  double number = 0;
  standin::TextRange range{};
  std::span<const AccessibilityValue> items;
};

// A value's description as the platform gives one (a number in its
// shortest form, a range as "{LOCATION, LENGTH}", a list as its items in
// parentheses), cut at `out`'s size and four levels of lists; answers the
// length written.
size_t describeAccessibilityValue(const AccessibilityValue& value, std::span<char> out) noexcept;

// The action bits of a node (1 << VorlinAppKitAccessibilityAction).
inline constexpr uint32_t kActionFocusBit = 1u << VorlinAppKitAccessibilityActionFocus;
inline constexpr uint32_t kActionPressBit = 1u << VorlinAppKitAccessibilityActionPress;
inline constexpr uint32_t kActionToggleBit = 1u << VorlinAppKitAccessibilityActionToggle;
inline constexpr uint32_t kActionIncrementBit = 1u << VorlinAppKitAccessibilityActionIncrement;
inline constexpr uint32_t kActionDecrementBit = 1u << VorlinAppKitAccessibilityActionDecrement;
inline constexpr uint32_t kActionSetTextBit = 1u << VorlinAppKitAccessibilityActionSetText;
inline constexpr uint32_t kActionSetSelectionBit = 1u << VorlinAppKitAccessibilityActionSetSelection;
inline constexpr uint32_t kActionSelectBit = 1u << VorlinAppKitAccessibilityActionSelect;
inline constexpr uint32_t kActionDismissBit = 1u << VorlinAppKitAccessibilityActionDismiss;

// A range of UTF-16 units, as the platform's attributes hold them.
struct AccessibilityRange {
  uint64_t location = 0, length = 0;
};

// The elements are reset in place from each list by
// resetWidgetAccessibilityElement, which writes every member: a member
// added here needs its line there.
class VorlinWidgetAccessibilityElement {
 public:
  // The owning surface (not owned; the surface drops its elements before
  // it goes). It is also the element's accessibility parent.
  VorlinMetalSurfaceView* surfaceView = nullptr;
  uint64_t widgetId = 0;
  uint32_t actionFlags = 0;
  bool canUndo = false, canRedo = false;

  // --- the platform's attributes (a has-flag marks one that is set)
  standin::OwnedBytes role;
  standin::OwnedBytes identifier;  // "vorlin-widget-ID"
  standin::OwnedBytes label;
  // The value: none, a text (a field's content, a numeric value with three
  // decimals) or a number (a scroll position).
  enum class ValueKind : uint8_t { none, text, number };
  ValueKind valueKind = ValueKind::none;
  standin::OwnedBytes valueText;
  double valueNumber = 0;
  standin::OwnedBytes placeholder;
  standin::OwnedBytes valueDescription;
  bool hasIndex = false;
  uint64_t index = 0;
  bool hasRowCount = false, hasColumnCount = false;
  uint64_t rowCount = 0, columnCount = 0;
  bool hasRowIndexRange = false, hasColumnIndexRange = false;
  AccessibilityRange rowIndexRange{}, columnIndexRange{};
  bool hasMinValue = false, hasMaxValue = false;
  double minValue = 0, maxValue = 0;
  // The value text's length in UTF-16 units (0 without one) and the range
  // shown of it.
  uint64_t numberOfCharacters = 0;
  bool hasVisibleCharacterRange = false;
  AccessibilityRange visibleCharacterRange{};
  // The text selection in UTF-16 units: the range, the list of ranges
  // (that one), the selected part of the value and the insertion point's
  // line (always 0: the fields are one line).
  bool hasSelectedTextRange = false;
  AccessibilityRange selectedTextRange{};
  standin::OwnedBytes selectedText;
  bool hasInsertionPointLineNumber = false;
  uint64_t insertionPointLineNumber = 0;
  [[nodiscard]] std::span<const AccessibilityRange> selectedTextRanges() const noexcept {
    return hasSelectedTextRange ? std::span<const AccessibilityRange>(&selectedTextRange, 1)
                                : std::span<const AccessibilityRange>{};
  }
  bool enabled = false;
  // The platform's accessibility-focused state: the node's focused bit,
  // then whatever setAccessibilityFocused sets.
  bool focused = false;
  bool selected = false;
  bool hasExpanded = false, expanded = false;
  bool required = false;
  // The frame in the surface's view coordinates (from its bottom left).
  standin::Rect frame{};

  // --- what assistive technology asks (each request that sends anything
  // answers whether the action went out; a disabled element sends nothing)

  // The action names offered, in the platform's order; empty when not
  // enabled. At most four.
  struct ActionNames {
    std::string_view names[4];
    size_t count = 0;
    [[nodiscard]] std::span<const std::string_view> view() const noexcept { return {names, count}; }
  };
  [[nodiscard]] ActionNames actionNames() const noexcept;
  // The performers as the action names offer them; any other selector yes.
  [[nodiscard]] bool isSelectorAllowed(std::string_view selector) const noexcept;
  // Toggle, else press, else select.
  [[nodiscard]] bool accessibilityPerformPress() noexcept;
  [[nodiscard]] bool accessibilityPerformIncrement() noexcept;
  [[nodiscard]] bool accessibilityPerformDecrement() noexcept;
  [[nodiscard]] bool accessibilityPerformCancel() noexcept;
  // Sets the focused state of an enabled element; focusing one that offers
  // focus sends the focus action.
  [[nodiscard]] bool setAccessibilityFocused(bool value) noexcept;
  // The value with the set-text bit, the selected range or ranges with the
  // set-selection bit; no other attribute.
  [[nodiscard]] bool isAttributeSettable(std::string_view attribute) const noexcept;
  // The value and the selected range or ranges through the two emitters
  // below, the focused state through setAccessibilityFocused (a number, not
  // 0); anything else is not taken (NO).
  [[nodiscard]] bool setValueForAttribute(const AccessibilityValue& value, std::string_view attribute) noexcept;
  // The set-text action with the text: a string as it is, another value by
  // its description, none as empty.
  [[nodiscard]] bool emitSetTextAccessibilityValue(const AccessibilityValue& value) noexcept;
  [[nodiscard]] bool emitSetTextAccessibilityValue(std::string_view text) noexcept;
  // The set-selection action with a range value, or the first item of a
  // list when that is a range; anything else, or a range at the not-found
  // location, sends nothing.
  [[nodiscard]] bool emitSetSelectionAccessibilityValue(const AccessibilityValue& value) noexcept;

 private:
  // The action to its surface, when enabled and `bit` is among the flags.
  [[nodiscard]] bool perform(uint32_t bit, uint32_t action) noexcept;
};

// Makes `e` the element of one node for a surface `boundsHeight` points
// high: every member starts afresh, and only the storage of texts whose
// length is unchanged is written over instead of made anew. False when
// memory runs out (`e` then holds a part of the node).
[[nodiscard]] bool resetWidgetAccessibilityElement(VorlinWidgetAccessibilityElement& e, VorlinMetalSurfaceView* surface,
                                                   const VorlinAppKitWidgetAccessibilityNode& node,
                                                   double boundsHeight) noexcept;

// The surface's first element of widget `widgetId`, or null.
[[nodiscard]] VorlinWidgetAccessibilityElement* widgetAccessibilityElementWithId(VorlinMetalSurfaceView& view,
                                                                                 uint64_t widgetId) noexcept;

// The elements live across lists: a new list rewrites the first `count`
// in place (each reset whole), and the storage is made anew only for a list
// longer than any before.
struct SurfaceAccessibilityState {
  // `capacity` elements, the first `count` of them in node order.
  std::unique_ptr<VorlinWidgetAccessibilityElement[]> elements;
  // The elements' addresses, made with the storage.
  std::unique_ptr<VorlinWidgetAccessibilityElement*[]> order;
  size_t capacity = 0;
  size_t count = 0;
};

}  // namespace vorlin::host
