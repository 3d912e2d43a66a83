#pragma once
// What a key, a text insertion or an input-method composition does to one
// canvas view beyond text editing: the control a key acts on (toggle,
// select, value, scroll), the tooltip Enter or Space takes away, the
// input-method bookkeeping of the view (which text input receives the
// composition, what happens to text after a cancel), the one-input memory
// of an activating Space or Enter whose text echo is consumed, and the
// runtime's own composition kept for surfaces without a text input. The
// runtime's keyboard branch (runtime/gpu_surface_keyboard.cpp) calls these
// in its fixed order; repainting and events are its.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/widget/events.hpp"

namespace vorlin::runtime::view_widget_key_intents {

// The kind of an input, from the low four bits of its kind byte.
enum class KeyInputKind : uint8_t {
  other = 0,  // pointer, wheel, pinch
  key_down,
  key_up,
  text_insert,
  composition_update,
  composition_commit,
  composition_cancel,
};
[[nodiscard]] KeyInputKind keyInputKindOf(uint8_t kindBits) noexcept;
[[nodiscard]] constexpr bool isCompositionKind(KeyInputKind k) noexcept {
  return k == KeyInputKind::composition_update || k == KeyInputKind::composition_commit ||
         k == KeyInputKind::composition_cancel;
}

// The widget model's record of a key (Command stands for primary too).
[[nodiscard]] events::WidgetKeyboardEvent widgetKeyboardEventOf(std::string_view key, std::string_view text,
                                                                uint8_t phase, bool focusMoved,
                                                                const platform::types::Modifiers& m) noexcept;

// --- Control intents of a key

// What a key's control intent changed on the view.
struct CanvasKeyControlChange {
  std::optional<Rect> dirty{};
  // The switch slide taken before the change (Enter and Space on a switch).
  std::optional<view_widget_control::CanvasToggleAnimation> animation{};
  // The widget is a scroll container, which moved its content.
  bool scrolled = false;
};

// Applies the control intent of key event `event` (phase 0) to node
// `index`: a tree row opens or closes, a boolean control flips, an item is
// selected, a slider or a split's divider takes a new value, a scroll
// container scrolls by an amount or to an end. The switch slide is taken
// first for an unmodified Enter or Space. Nothing for other phases,
// shortcut modifiers, a disabled node or a key without an intent. Errors
// are those of the control and scroll operations (semantics).
[[nodiscard]] Result<CanvasKeyControlChange> applyCanvasWidgetKeyControlIntent(
    view::RuntimeView& view, size_t index, const events::WidgetKeyboardEvent& event) noexcept;

// An unmodified Enter or Space on node `index` (not a text input) cuts the
// tooltip the widget owns, node `tooltip`: a pending one is forgotten (and
// the warm period with it unless it also shows), a shown one hidden. True
// when a shown tooltip was hidden: the caller commits the tooltips'
// visibility.
[[nodiscard]] bool cutCanvasWidgetTooltipForActivation(view::RuntimeView& view, size_t index,
                                                       std::optional<size_t> tooltip,
                                                       const events::WidgetKeyboardEvent& event) noexcept;

// Whether `id` names an enabled, visible text input of the view.
[[nodiscard]] bool canvasWidgetIsTextInput(const view::RuntimeView& view, uint64_t id) noexcept;

// --- The runtime composition

// Capacity of the runtime's composition text; a longer composition is
// dropped whole rather than kept cut.
inline constexpr size_t kRuntimeCompositionBytes = 65'536;

// The composition an input method keeps on a surface whose focus is no
// text input, so that its committed text reaches the application: its
// text (0 bytes: none), the surface it belongs to, and whether one was
// just cancelled there.
struct RuntimeComposition {
  LazyList<char, kRuntimeCompositionBytes> text;
  uint64_t windowId = 0;
  FixedBytes<view::kViewLabelBytes> label;
  bool cancelled = false;

  [[nodiscard]] bool belongsTo(uint64_t window, std::string_view surface) const noexcept {
    return !text.empty() && windowId == window && label.view() == surface;
  }
  [[nodiscard]] std::string_view view() const noexcept { return {text.begin(), text.size()}; }
  void clear() noexcept {
    text.clear();
    cancelled = false;
  }
};

// Advances the composition with one key input on surface (window,
// surface) and returns the text the application receives, if any: a key
// down or a text insert with text and no shortcut modifier ends a
// composition of that surface and hands on its own text; an update stores
// its text for the surface (too long a text clears the composition); a
// commit ends it and hands on its own text, or without one the stored
// text; a cancel ends it and remembers the cancel. The returned text
// points into `input` or into the composition, which keeps its bytes
// until the next update.
[[nodiscard]] std::optional<std::string_view> advanceRuntimeComposition(
    RuntimeComposition& composition, KeyInputKind kind, const platform::types::GpuSurfaceInput& input) noexcept;

// --- Input-method rules of the view

struct CanvasImeRuling {
  bool suppressed = false;  // no text event and no text for the application
  // The text of an insert right after a cancelled runtime composition on
  // its surface: it goes to the application, not to a widget.
  bool toApplication = false;
};

// The input-method rules for one input on the view, run before its text is
// routed: the grace after a cancel (1: the text that follows goes in only
// while the composition's text input still exists; 2: the text that
// follows is dropped), a composition whose text input vanished (not
// applied; its cancel drops the next text), and the end of a cancelled
// runtime composition's memory (`composition` may be null for none).
[[nodiscard]] CanvasImeRuling applyCanvasImeRules(view::RuntimeView& view, KeyInputKind kind,
                                                  const platform::types::GpuSurfaceInput& input,
                                                  RuntimeComposition* composition) noexcept;

// After a text event reached widget `targetId`: an insert or a commit
// forgets the composition's text input, an update names it, a cancel of
// a named one starts the grace.
void noteCanvasImeTextEvent(view::RuntimeView& view, KeyInputKind kind, uint64_t targetId) noexcept;

// --- The activation echo

// Reads and resets the view's memory of an activating Space or Enter, and
// answers whether this input is consumed: the text " " (or one line break)
// the host sends after the Space (or Enter) key that activated a control,
// or any input whose key is a control key of the focused widget (a key up
// of Space included; an input without a key name counts as Space when its
// text is " "). A key down without text that is such a key is remembered
// for the next input. `guarded`: the key belongs to an input method's
// composition and is no control key.
[[nodiscard]] bool takeCanvasActivationEcho(view::RuntimeView& view, KeyInputKind kind,
                                            const platform::types::GpuSurfaceInput& input, bool guarded) noexcept;

}  // namespace vorlin::runtime::view_widget_key_intents
