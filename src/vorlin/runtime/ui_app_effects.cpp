/*
 * Hands the effects core the address of the runtime's services table, and the runtime's
 * environment only where none is bound.
 */
#include "vorlin/runtime/ui_app_effects.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::ui_app {

void bindEffectsChannel(effects::EffectsCore& fx, Runtime& runtime) noexcept {
  fx.bindServices(&runtime.options.platform.services);
  if (!fx.hasEnvironment() && runtime.options.childEnvironmentPresent)
    fx.bindEnvironment(runtime.options.childEnvironment);
}

}  // namespace vorlin::runtime::ui_app
