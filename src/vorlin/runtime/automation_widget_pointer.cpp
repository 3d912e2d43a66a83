// The widget commands that act through synthetic pointer, wheel, key and
// pinch input, and the aim point they press at.
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::automation_widget_dispatch {

bool automationWidgetPointerInteractive(const view::RuntimeView&, size_t) noexcept { return false; }

Result<AutomationPoint> automationWidgetAimPoint(const Runtime&, size_t, uint64_t) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status dispatchAutomationWidgetClick(Runtime&, const App&,
                                     const automation_commands::AutomationWidgetTarget&) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status dispatchAutomationWidgetHold(Runtime&, const App&, const automation_commands::AutomationWidgetTarget&) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status dispatchAutomationWidgetContextPress(Runtime&, const App&,
                                            const automation_commands::AutomationWidgetTarget&) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status dispatchAutomationWidgetPointerDrag(Runtime&, const App&,
                                           const automation_commands::AutomationWidgetPointerDrag&) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status dispatchAutomationWidgetWheel(Runtime&, const App&, const automation_commands::AutomationWidgetWheel&) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status dispatchAutomationWidgetKeyInput(Runtime&, const App&,
                                        const automation_commands::AutomationWidgetKey&) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status dispatchAutomationWidgetPinch(Runtime&, const App&, const automation_commands::AutomationWidgetPinch&) noexcept {
  return fail(ErrorName::Unimplemented);
}

}  // namespace vorlin::runtime::automation_widget_dispatch
