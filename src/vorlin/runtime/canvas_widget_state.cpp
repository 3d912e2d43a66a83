#include "vorlin/runtime/canvas_accessibility_actions.hpp"

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_state {

namespace {

using A = CanvasWidgetAccessibilityAction;

// Indexed by the low four bits of the platform's code.
constexpr A kActionOfCode[16] = {
    A::focus,
    A::press,
    A::toggle,
    A::increment,
    A::decrement,
    A::set_text,
    A::set_selection,
    A::select,
    A::drag,
    A::file_drop,
    A::dismiss,
    A::composition_update,
    A::composition_commit,
    A::composition_cancel,
    A::focus,
    A::focus,
};

constexpr size_t kMaxLabelBytes = 64;

}  // namespace

CanvasWidgetAccessibilityAction accessibilityActionOfPlatformCode(uint32_t code) noexcept {
  return kActionOfCode[code & 0xF];
}

// The least form: the label is checked and the view looked up, but the
// widget's semantics and the actions on them arrive with the canvas widget
// runtime's input handling, so a request for a known view does nothing yet.
Status dispatchCanvasWidgetAccessibilityAction(Runtime& rt, const App&, uint64_t windowId, std::string_view label,
                                               const CanvasWidgetAccessibilityRequest&) noexcept {
  if (label.empty()) return fail(ErrorName::InvalidViewOptions);
  if (label.size() > kMaxLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  // An unknown view is no failure: the request is dropped.
  (void)canvas_frame::runtimeFindViewIndex(rt, windowId, label);
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_state
