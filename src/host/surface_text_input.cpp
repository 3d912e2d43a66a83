// The surface as the platform's text-input client of the focused canvas
// text field: insertions and the input method's composition relayed as
// text events (kind 13, input kinds 7 to 10), editing commands and the Edit
// menu's actions as synthetic key downs, and the input method's geometry
// questions answered from the focused element's frame.
#include <algorithm>
#include <cmath>

#include "host/appkit_host.hpp"
#include "host/surface_accessibility.hpp"
#include "host/surface_view.hpp"
#include "standin/application.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::host {
namespace {

using standin::kNotFound;
using standin::TextRange;

constexpr uint32_t kShift = VorlinAppKitModifierShift;
constexpr uint32_t kCommandKeys = VorlinAppKitModifierPrimary | VorlinAppKitModifierCommand;

// Each row is data for doCommandBySelector: a selector that matches in full sends `key` and
// `modifiers` exactly as written here.
struct EditCommand {
  std::string_view selector;
  std::string_view key;
  uint32_t modifiers;
};

// The editing commands the runtime hears of, as the key downs that mean them.
constexpr EditCommand kEditCommands[] = {
    {"deleteBackward:", "backspace", 0},
    {"deleteForward:", "delete", 0},
    {"moveLeft:", "arrowleft", 0},
    {"moveRight:", "arrowright", 0},
    {"moveUp:", "arrowup", 0},
    {"moveDown:", "arrowdown", 0},
    {"moveLeftAndModifySelection:", "arrowleft", kShift},
    {"moveRightAndModifySelection:", "arrowright", kShift},
    {"moveUpAndModifySelection:", "arrowup", kShift},
    {"moveDownAndModifySelection:", "arrowdown", kShift},
    {"moveToBeginningOfLine:", "home", 0},
    {"moveToEndOfLine:", "end", 0},
    {"moveToBeginningOfLineAndModifySelection:", "home", kShift},
    {"moveToEndOfLineAndModifySelection:", "end", kShift},
    {"selectAll:", "a", kCommandKeys},
    {"insertNewline:", "enter", 0},
    {"insertTab:", "tab", 0},
    {"insertBacktab:", "tab", kShift},
    {"cancelOperation:", "escape", 0},
};

// `needsTextElement` makes performAction drop the action when no text element has the focus.
// validateMenuAction does not read it and names its selectors itself, so a new row that needs a
// field has to be named there too, or its menu item stays enabled.
struct EditAction {
  std::string_view selector;
  bool needsTextElement;
  std::string_view key;
  uint32_t modifiers;
};

// The Edit menu's actions. Copy goes out without a text field, so that a
// selection elsewhere can be copied.
constexpr EditAction kEditActions[] = {
    {"selectAll:", true, "a", kCommandKeys},     {"undo:", true, "z", kCommandKeys},
    {"redo:", true, "z", kCommandKeys | kShift}, {"copy:", false, "c", kCommandKeys},
    {"cut:", true, "x", kCommandKeys},           {"paste:", true, "v", kCommandKeys},
};

// The pointer leads into the constant table, so it stays valid; null means that the selector has
// no row.
const EditAction* editAction(std::string_view selector) noexcept {
  for (const EditAction& a : kEditActions) {
    if (a.selector == selector) return &a;
  }
  return nullptr;
}

// The focused element's geometry: its frame, inset and usable width.
struct FieldGeometry {
  standin::Rect frame;
  double inset = 0;
  double width = 0;
};

// The inset is 8% of the width, held between 4 and 12: a field 100 wide gets 8 and a usable 84,
// one 300 wide gets 12 and 276. One 6 wide would be left with -2, so the usable width is raised to
// 1 and can be divided by.
FieldGeometry geometryOf(const VorlinWidgetAccessibilityElement& e) noexcept {
  FieldGeometry g;
  g.frame = e.frame;
  g.inset = std::clamp(0.08 * g.frame.width, 4.0, 12.0);
  g.width = std::max(g.frame.width - 2 * g.inset, 1.0);
  return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Marked text

bool VorlinMetalSurfaceView::hasMarkedText() const noexcept { return !input.markedText.empty(); }
TextRange VorlinMetalSurfaceView::markedRange() const noexcept { return input.markedTextRange; }
TextRange VorlinMetalSurfaceView::selectedRange() const noexcept { return input.selectedTextRange; }

// `selected` counts UTF-16 units from the start of the marked text, and the replacement range is
// ignored. Empty text, or text that cannot be stored, ends the composition.
void VorlinMetalSurfaceView::setMarkedText(std::string_view text, TextRange selected, TextRange) noexcept {
  // The event callback may detach the view; this puts off its deletion until the method returns.
  Retain keep(*this);
  // Read before the assignment below overwrites the old composition.
  const bool had = hasMarkedText();
  if (text.empty() || !input.markedText.assign(text)) {
    input.markedText.clear();
    input.markedTextRange = TextRange{kNotFound, 0};
    input.selectedTextRange = TextRange{0, 0};
    // With nothing composed before, there is nothing to cancel and no event goes out.
    if (had) emitTextInputEventWithKind(VorlinAppKitInputKindCompositionCancel, {}, -1);
    return;
  }
  const uint64_t length = utf8::utf16Length(text);
  uint64_t cursor = length;
  if (selected.location == kNotFound) {
    input.selectedTextRange = TextRange{length, 0};
  } else {
    // For 5 units of text and a selection at 3 of length 4, the stored range is {3, 2}, while the
    // cursor, from 3 + 4 = 7, is cut to 5.
    const uint64_t start = std::min(selected.location, length);
    input.selectedTextRange = TextRange{start, std::min(selected.length, length - start)};
    // The sum saturates: a selection past the end puts the cursor at the end.
    const uint64_t end =
        selected.length > UINT64_MAX - selected.location ? UINT64_MAX : selected.location + selected.length;
    cursor = std::min(length, end);
  }
  input.markedTextRange = TextRange{0, length};
  emitTextInputEventWithKind(VorlinAppKitInputKindCompositionUpdate, input.markedText.view(),
                             static_cast<int64_t>(cursor));
}

// The state is cleared before the event goes out, so a callback that asks already finds no marked
// text.
void VorlinMetalSurfaceView::unmarkText() noexcept {
  Retain keep(*this);
  const bool had = hasMarkedText();
  input.markedText.clear();
  input.markedTextRange = TextRange{kNotFound, 0};
  input.selectedTextRange = TextRange{0, 0};
  // The runtime commits the composition it holds.
  if (had) emitTextInputEventWithKind(VorlinAppKitInputKindCompositionCommit, {}, -1);
}

// Text equal to the composition commits it; other text first cancels the composition and is then
// inserted; without a composition it is just inserted. The replacement range is ignored.
void VorlinMetalSurfaceView::insertText(std::string_view text, TextRange) noexcept {
  // An empty insertion leaves a running composition untouched.
  if (text.empty()) return;
  Retain keep(*this);
  const bool had = hasMarkedText();
  // This must come before the clear below, which drops the bytes it compares with.
  const bool same = had && input.markedText.view() == text;
  input.markedText.clear();
  input.markedTextRange = TextRange{kNotFound, 0};
  input.selectedTextRange = TextRange{utf8::utf16Length(text), 0};
  if (same) {
    emitTextInputEventWithKind(VorlinAppKitInputKindCompositionCommit, {}, -1);
    return;
  }
  if (had) {
    emitTextInputEventWithKind(VorlinAppKitInputKindCompositionCancel, {}, -1);
    // The callback of the cancel may have detached the view, and then the insertion is dropped.
    if (released_) return;
  }
  emitTextInputEventWithKind(VorlinAppKitInputKindTextInsert, text, -1);
}

bool VorlinMetalSurfaceView::attributedSubstringForProposedRange(TextRange, TextRange* actual) const noexcept {
  // The text lives in the runtime: none here.
  if (actual != nullptr) *actual = TextRange{kNotFound, 0};
  return false;
}

void VorlinMetalSurfaceView::emitTextInputEventWithKind(int64_t kind, std::string_view text,
                                                        int64_t compositionCursor) noexcept {
  // Nothing is marked as emitted when the event cannot go out.
  if (!canEmitEvents()) return;
  Retain keep(*this);
  input.interpretedKeyEventEmittedInput = true;
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindSurfaceInput;
  // Cancels and commits pass a default view with a null pointer; the event carries an empty string
  // instead.
  e.inputText = VorlinAppKitText{text.data() != nullptr ? text.data() : "", text.size()};
  e.timestampNs = wallClockNowNs();
  e.inputKind = static_cast<uint32_t>(kind);
  // A negative cursor means none. The separate flag is needed because 0 is a real position, before
  // the first character.
  e.hasCompositionCursor = compositionCursor >= 0 ? 1 : 0;
  e.compositionCursor = compositionCursor >= 0 ? static_cast<uint64_t>(compositionCursor) : 0;
  emitSurfaceEvent(e);
  // Retain keeps `released_` readable here even if the callback has closed the view.
  if (!released_) requestRetainedCanvasFrame();
}

// ---------------------------------------------------------------------------
// Geometry

uint64_t VorlinMetalSurfaceView::characterIndexForPoint(standin::Point screenPoint) const noexcept {
  const VorlinWidgetAccessibilityElement* e = focusedTextAccessibilityElement();
  const standin::Window* w = window();
  if (e == nullptr || w == nullptr || view_ == nullptr) return 0;
  const FieldGeometry g = geometryOf(*e);
  const auto n = static_cast<double>(e->numberOfCharacters);
  // An empty field or frame has no positions to tell apart, so the answer is 0.
  if (g.frame.width <= 0 || g.frame.height <= 0 || e->numberOfCharacters == 0) return 0;
  const standin::Point p =
      standin::Application::convertFromWindow(*view_, standin::Application::convertFromScreen(*w, screenPoint));
  // Characters count as equally wide across the field's usable width.
  const double left = g.frame.x + g.inset;
  // A point beside the usable width counts as its nearer edge, giving the first or last position.
  const double x = std::clamp(p.x, left, left + g.width);
  // Rounding picks the nearest gap between characters, from 0 to n. With a frame at x 20, 100
  // wide, and 10 characters, `left` is 28 and the width 84, so x 70 gives 42 / 84 * 10 = 5.
  const double index = std::round((x - left) / g.width * n);
  return static_cast<uint64_t>(std::clamp(index, 0.0, n));
}

standin::Rect VorlinMetalSurfaceView::firstRectForCharacterRange(TextRange range, TextRange* actual) const noexcept {
  standin::Rect rect{};
  if (const VorlinWidgetAccessibilityElement* e = focusedTextAccessibilityElement()) {
    const FieldGeometry g = geometryOf(*e);
    const uint64_t cap = e->numberOfCharacters;
    const bool none = range.location == kNotFound;
    const uint64_t start = none ? 0 : std::min(range.location, cap);
    // `start` is at most `cap`, so the subtraction cannot wrap.
    const uint64_t length = none ? 0 : std::min(range.length, cap - start);
    if (actual != nullptr) *actual = TextRange{start, length};
    // A caret is one character wide.
    const uint64_t end = start + length + (length == 0 ? 1 : 0);
    // At least 1, so that an empty field does not divide by zero.
    const auto d = static_cast<double>(std::max<uint64_t>(cap, 1));
    const double fs = std::clamp(static_cast<double>(start) / d, 0.0, 1.0);
    const double fe = std::clamp(static_cast<double>(end) / d, 0.0, 1.0);
    // In a field 100 wide with 10 characters, a caret at 4 spans 0.4 to 0.5 of 84, so 8.4 points.
    // At 10 both fractions are 1, and the minimum width of 1 keeps the rectangle from being empty.
    rect = standin::Rect{g.frame.x + g.inset + g.width * fs, g.frame.y, std::max((fe - fs) * g.width, 1.0),
                         std::max(g.frame.height, 1.0)};
  } else {
    // Without a focused text element the range is echoed unchanged, and the rectangle is a strip
    // at the view's origin.
    if (actual != nullptr) *actual = range;
    rect = standin::Rect{0, 0, 1, std::max(boundsHeight(), 1.0)};
  }
  if (view_ == nullptr) return rect;
  // Only the origin is converted; width and height stay in the view's points. Without a window the
  // result stays in window coordinates.
  const standin::Point origin = standin::Application::convertToWindow(*view_, standin::Point{rect.x, rect.y});
  rect.x = origin.x;
  rect.y = origin.y;
  if (const standin::Window* w = window()) {
    const standin::Point screen = standin::Application::convertToScreen(*w, origin);
    rect.x = screen.x;
    rect.y = screen.y;
  }
  return rect;
}

// ---------------------------------------------------------------------------
// Editing commands and the Edit menu

void VorlinMetalSurfaceView::doCommandBySelector(std::string_view selector) noexcept {
  // Without a focused text element every command is dropped, known or not.
  if (focusedTextAccessibilityElement() == nullptr) return;
  for (const EditCommand& c : kEditCommands) {
    if (c.selector != selector) continue;
    if (selector == "selectAll:") {
      emitSelectAllTextInputCommand();
    } else {
      emitSyntheticKeyDownWithKey(c.key, c.modifiers);
    }
    return;
  }
}

void VorlinMetalSurfaceView::emitSelectAllTextInputCommand() noexcept {
  emitSyntheticKeyDownWithKey("a", kCommandKeys);
}

// The focus plays no part here; validateMenuAction decides whether the item is enabled.
bool VorlinMetalSurfaceView::respondsToAction(std::string_view selector) const noexcept {
  return editAction(selector) != nullptr;
}

// The focus is checked again here, whatever validateMenuAction answered; only copy passes without
// a text element.
void VorlinMetalSurfaceView::performAction(std::string_view selector) noexcept {
  const EditAction* a = editAction(selector);
  if (a == nullptr || (a->needsTextElement && focusedTextAccessibilityElement() == nullptr)) return;
  if (selector == "selectAll:") {
    emitSelectAllTextInputCommand();
    return;
  }
  emitSyntheticKeyDownWithKey(a->key, a->modifiers);
}

// Undo and redo also need the element to report that it has something to undo or redo. Copy, and
// selectors without a row, fall through to true.
bool VorlinMetalSurfaceView::validateMenuAction(std::string_view selector) const noexcept {
  const VorlinWidgetAccessibilityElement* e = focusedTextAccessibilityElement();
  if (selector == "undo:") return e != nullptr && e->canUndo;
  if (selector == "redo:") return e != nullptr && e->canRedo;
  if (selector == "cut:" || selector == "paste:" || selector == "selectAll:") return e != nullptr;
  return true;
}

}  // namespace vorlin::host
