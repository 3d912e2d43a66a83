#pragma once
// Extension modules: units with start and stop hooks and an optional
// command handler, run by the runtime in registration order.
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime::extensions {

// What a hook or handler learns about its host: the platform's name.
struct ModuleHost {
  std::string_view platformName{};
};

struct CommandRequest {
  std::string_view command{};
  uint64_t targetModuleId = 0;
  bool targeted = false;
};

struct Module {
  uint64_t id = 0;
  std::span<const uint64_t> dependencies{};
  void* context = nullptr;
  Status (*start)(void* context, const ModuleHost& host) = nullptr;
  Status (*stop)(void* context, const ModuleHost& host) = nullptr;
  Status (*command)(void* context, const ModuleHost& host, const CommandRequest& request) = nullptr;
};

struct ModuleRegistry {
  std::span<Module> modules{};

  // Targeted: MissingDependency when no module has the id; its handler's
  // failure is ModuleFailed. Broadcast: every handler in order, the first
  // failure ends the walk with ModuleFailed.
  [[nodiscard]] static Status dispatchCommand(std::span<Module> modules, const ModuleHost& host,
                                              const CommandRequest& request) noexcept;
  // DuplicateModule, MissingDependency, then every start hook in order (ModuleFailed).
  [[nodiscard]] Status startAll(const ModuleHost& host) const noexcept;
  // Stop hooks from the last registered to the first; the first failure is ModuleFailed.
  [[nodiscard]] Status stopAll(const ModuleHost& host) const noexcept;
};

}  // namespace vorlin::runtime::extensions
