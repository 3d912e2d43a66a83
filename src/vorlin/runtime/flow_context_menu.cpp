#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_handlers.hpp"

namespace vorlin::runtime::flow {

Status handleContextMenuAction(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }

}  // namespace vorlin::runtime::flow
