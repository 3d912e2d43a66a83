// What the runtime publishes for a test driver: the snapshot text, the
// accessibility listing, the window list and screenshots.
#include "vorlin/runtime/flow.hpp"

namespace vorlin::runtime::flow {

Status publishAutomation(Runtime& rt) noexcept {
  (void)rt;
  return {};
}

Status publishAutomationScreenshot(Runtime& rt, std::string_view arguments) noexcept {
  (void)rt;
  (void)arguments;
  return fail(ErrorName::Unimplemented);
}

}  // namespace vorlin::runtime::flow
