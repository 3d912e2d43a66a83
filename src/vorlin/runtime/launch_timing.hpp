#pragma once
// Launch timing: with VORLIN_WINDOW_TIMING set (any value, empty included),
// one line per start-up stage on standard error, each at most once per process.
#include <cstdint>
#include <string_view>

namespace vorlin::runtime::launch_timing {

enum class LaunchStage : uint8_t {
  runner_main,
  host_ready,
  runtime_ready,
  app_start,
  app_started,
  scene_loaded,
  first_present_recorded,
  first_view_built,
  init_fx_done,
  first_reconcile_begin,
  first_display_list_emitted,
  first_plan_begin,
  first_plan_done,
};
inline constexpr int kLaunchStageCount = 13;

[[nodiscard]] std::string_view launchStageName(LaunchStage s) noexcept;

// The gate, read from the process environment by the first caller.
[[nodiscard]] bool launchTimingEnabled() noexcept;

// Prints "vorlin: launch <stage> wall_ns=<n>" once per process when the gate is on.
void lapOnce(LaunchStage stage) noexcept;

// Forgets the gate and the printed stages (tests only).
void resetLaunchTimingForTesting() noexcept;

}  // namespace vorlin::runtime::launch_timing
