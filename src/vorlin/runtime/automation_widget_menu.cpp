// The widget commands that choose a context-menu item and ask for a
// widget's provenance.
#include "vorlin/automation/server.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::automation_widget_dispatch {

Status dispatchAutomationWidgetContextMenuItem(Runtime&, const App&,
                                               const automation_commands::AutomationWidgetContextMenuItem&) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status dispatchAutomationProvenance(Runtime&, const App&,
                                    const automation_commands::AutomationProvenanceTarget&) noexcept {
  return fail(ErrorName::Unimplemented);
}
Status publishAutomationProvenanceError(const automation::server::Server&, std::string_view, uint64_t,
                                        std::string_view) noexcept {
  return fail(ErrorName::Unimplemented);
}

}  // namespace vorlin::runtime::automation_widget_dispatch
