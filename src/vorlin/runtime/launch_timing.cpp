/*
 * Writes a timestamped line to standard error the first time a start-up stage is reported, if an
 * environment variable asks for it. The gate and the per-stage flags are process-wide atomics, so
 * concurrent reports need no lock. A report looks at its stage's flag, then at the gate, and only
 * then claims the flag.
 */
#include "vorlin/runtime/launch_timing.hpp"

#include <atomic>
#include <cstdlib>

#include "vorlin/root/clock.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/line.hpp"

namespace vorlin::runtime::launch_timing {
namespace {

// 0 not yet read, 1 off, 2 on.
std::atomic<uint8_t> gGate{0};
std::atomic<bool> gPrinted[kLaunchStageCount];

}  // namespace

std::string_view launchStageName(LaunchStage s) noexcept {
  // Without a default label a compiler can warn about an enumerator that has no name here.
  switch (s) {
    case LaunchStage::runner_main: return "runner_main";
    case LaunchStage::host_ready: return "host_ready";
    case LaunchStage::runtime_ready: return "runtime_ready";
    case LaunchStage::app_start: return "app_start";
    case LaunchStage::app_started: return "app_started";
    case LaunchStage::scene_loaded: return "scene_loaded";
    case LaunchStage::first_present_recorded: return "first_present_recorded";
    case LaunchStage::first_view_built: return "first_view_built";
    case LaunchStage::init_fx_done: return "init_fx_done";
    case LaunchStage::first_reconcile_begin: return "first_reconcile_begin";
    case LaunchStage::first_display_list_emitted: return "first_display_list_emitted";
    case LaunchStage::first_plan_begin: return "first_plan_begin";
    case LaunchStage::first_plan_done: return "first_plan_done";
  }
  return "unknown";
}

bool launchTimingEnabled() noexcept {
  uint8_t g = gGate.load(std::memory_order_relaxed);
  if (g == 0) {
    // Several threads may get here at once; each reads the same variable and stores its answer, so
    // nothing has to be ordered.
    g = std::getenv("VORLIN_WINDOW_TIMING") != nullptr ? 2 : 1;
    gGate.store(g, std::memory_order_relaxed);
  }
  return g == 2;
}

void lapOnce(LaunchStage stage) noexcept {
  const auto i = static_cast<size_t>(stage);
  if (i >= kLaunchStageCount || gPrinted[i].load(std::memory_order_relaxed)) return;
  if (!launchTimingEnabled()) return;
  // The exchange picks one winner when two threads pass the load above together. It follows the
  // gate test, so a stage reached with the gate off is not marked as printed.
  if (gPrinted[i].exchange(true)) return;
  Line<128> line;
  line.text("vorlin: launch ").text(launchStageName(stage)).text(" wall_ns=").dec(clock::nowNanoseconds()).toStderr();
}

void resetLaunchTimingForTesting() noexcept {
  gGate.store(0);
  for (auto& p : gPrinted) p.store(false);
}

}  // namespace vorlin::runtime::launch_timing
