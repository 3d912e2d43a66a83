/*
 * Walks a span of modules and calls their optional hooks, where a null hook counts as success.
 * Whatever error a hook returns, the caller sees only ModuleFailed.
 */
#include "vorlin/extensions/root.hpp"

namespace vorlin::runtime::extensions {

Status ModuleRegistry::dispatchCommand(std::span<Module> modules, const ModuleHost& host,
                                       const CommandRequest& request) noexcept {
  if (request.targeted) {
    // The first module with the id settles the request, so a target without a handler succeeds and
    // is not reported as missing.
    for (const Module& m : modules) {
      if (m.id != request.targetModuleId) continue;
      if (m.command == nullptr) return {};
      if (!m.command(m.context, host, request)) return fail(ErrorName::ModuleFailed);
      return {};
    }
    return fail(ErrorName::MissingDependency);
  }
  for (const Module& m : modules) {
    if (m.command == nullptr) continue;
    if (!m.command(m.context, host, request)) return fail(ErrorName::ModuleFailed);
  }
  return {};
}

Status ModuleRegistry::startAll(const ModuleHost& host) const noexcept {
  // Every id and dependency is checked before the first hook runs, so a rejected registry has
  // started nothing. A dependency may sit anywhere in the span; order is not checked.
  for (size_t i = 0; i < modules.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (modules[j].id == modules[i].id) return fail(ErrorName::DuplicateModule);
    }
    for (uint64_t dep : modules[i].dependencies) {
      bool found = false;
      for (const Module& m : modules) found = found || m.id == dep;
      if (!found) return fail(ErrorName::MissingDependency);
    }
  }
  for (const Module& m : modules) {
    if (m.start != nullptr && !m.start(m.context, host)) return fail(ErrorName::ModuleFailed);
  }
  return {};
}

Status ModuleRegistry::stopAll(const ModuleHost& host) const noexcept {
  // The test decrements after comparing, so three modules give 2, 1, 0 and an empty span gives no
  // pass, without the unsigned index wrapping inside the body.
  for (size_t i = modules.size(); i-- > 0;) {
    const Module& m = modules[i];
    if (m.stop != nullptr && !m.stop(m.context, host)) return fail(ErrorName::ModuleFailed);
  }
  return {};
}

}  // namespace vorlin::runtime::extensions
