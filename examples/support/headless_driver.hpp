#pragma once
// The headless road of the example applications: the headless platform's
// script, with a step of the application's own before its shutdown, and the
// wakes the effects asked for turned into wake events the way a run loop
// would deliver them.
#include <time.h>

#include <atomic>

#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::examples {

struct HeadlessDriver {
  platform::null_platform::NullPlatform* headless = nullptr;
  platform::types::PlatformEventHandler handler = nullptr;
  void* handlerContext = nullptr;
  // Runs before the script's shutdown reaches the application.
  Status (*beforeShutdown)(HeadlessDriver& driver, void* user) noexcept = nullptr;
  void* user = nullptr;

  // The headless platform with this driver's run loop in place of the script's.
  [[nodiscard]] platform::types::Platform platform() noexcept {
    platform::types::Platform p = headless->platform();
    p.context = this;
    p.run = &HeadlessDriver::run;
    p.supportsFeature = &HeadlessDriver::supportsFeature;
    return p;
  }

  // Delivers a wake event for each wake the effects ask for while `pending`
  // holds, for at most `limitNs`.
  template <class Pending>
  Status deliverWakesWhile(Pending pending, uint64_t limitNs = 10'000'000'000ull) noexcept {
    const uint64_t deadline = runtime::clock::monotonicNanoseconds() + limitNs;
    uint64_t seen = 0;
    while (pending() && runtime::clock::monotonicNanoseconds() < deadline) {
      const uint64_t wakes = headless->counters.wakes.load(std::memory_order_acquire);
      if (wakes == seen) {
        const timespec oneMs{0, 1'000'000};
        nanosleep(&oneMs, nullptr);
        continue;
      }
      seen = wakes;
      platform::types::PlatformEvent wake{};
      wake.kind = platform::types::PlatformEventKind::wake;
      VORLIN_TRY(handler(handlerContext, &wake));
    }
    return {};
  }

  static Status run(void* context, platform::types::PlatformEventHandler handler, void* handlerContext) noexcept {
    auto* d = static_cast<HeadlessDriver*>(context);
    d->handler = handler;
    d->handlerContext = handlerContext;
    return platform::null_platform::NullPlatform::run(d->headless, &HeadlessDriver::onEvent, d);
  }

  static Status onEvent(void* context, const platform::types::PlatformEvent* event) noexcept {
    auto* d = static_cast<HeadlessDriver*>(context);
    if (event->kind == platform::types::PlatformEventKind::app_shutdown && d->beforeShutdown != nullptr) {
      VORLIN_TRY(d->beforeShutdown(*d, d->user));
    }
    return d->handler(d->handlerContext, event);
  }

  static bool supportsFeature(void* context, platform::types::PlatformFeature feature) noexcept {
    return platform::null_platform::NullPlatform::supportsFeature(static_cast<HeadlessDriver*>(context)->headless,
                                                                 feature);
  }
};

}  // namespace vorlin::examples
