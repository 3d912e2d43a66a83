#pragma once
// The native scroll drivers of a surface: one invisible scroll view per
// scroll area of the canvas, over that area, that scrolls natively under
// the wheel and reports its offset (host event kind 18). Wheel events over
// the surface go either to the driver that owns them or to the canvas as
// wheel input; drivers take presses only on their scrollers. Main thread
// only.
//
// Points here are the surface view's own (from its bottom left) unless
// they say otherwise.
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/vorlin_appkit.h"
#include "standin/events.hpp"
#include "standin/scroll_view.hpp"
#include "standin/window.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::host {

class VorlinMetalSurfaceView;

// One driver: the platform scroll view over a canvas scroll area, and what
// the runtime said of the area.
class VorlinScrollDriverView {
 public:
  standin::ScrollView scrollView;
  uint64_t driverId = 0;
  uint64_t parentDriverId = 0;
  uint32_t occluderMask = 0;
  bool grantsX = false;
  bool grantsY = false;

  // The responder a mouse event at `point` (the surface's points) takes in
  // this driver: its scroller's for a primary press on it, else null so that
  // the canvas below takes it (the wheel goes to the surface's routing,
  // moves and exits to the surface tracking them).
  [[nodiscard]] standin::Responder* hitTest(const standin::InputEvent& event, standin::Point point) noexcept;
  [[nodiscard]] bool contains(standin::Point point) const noexcept;
};

struct SurfaceScrollDriverState {
  static constexpr size_t kDriverCapacity = 16;
  static constexpr size_t kOccluderCapacity = 8;
  // Canvas-routed areas of one gesture or burst: ids of drivers past and
  // present (a driver set may change under a gesture); more are not kept.
  static constexpr size_t kWireBoundCapacity = 64;
  // Phase-less wheel events at most this far apart are one burst.
  static constexpr uint64_t kLegacyBurstGapNs = 250'000'000;

  // The drivers live in fixed slots, so that the window and the routing
  // may hold a driver's address while it lives; `drivers` is their order
  // (the last records' order, later ones above earlier ones).
  std::array<VorlinScrollDriverView, kDriverCapacity> slots{};
  std::array<bool, kDriverCapacity> slotUsed{};
  FixedVector<VorlinScrollDriverView*, kDriverCapacity> drivers{};
  // The occluders, converted to the surface's bottom-up points.
  FixedVector<standin::Rect, kOccluderCapacity> occluderRects{};

  FixedVector<uint64_t, kWireBoundCapacity> wireBoundDriverIds{};
  // Cleared when that driver goes.
  VorlinScrollDriverView* lastNativeWheelDriver = nullptr;
  bool wheelGestureActive = false;
  standin::Point wheelGesturePoint{};
  uint64_t lastLegacyWheelTimestampNs = 0;  // monotonic; 0: none
  bool applyingScrollDriverOffset = false;

  // The coalesced kind-18 event.
  bool scrollDriverEventPending = false;
  uint64_t pendingScrollDriverId = 0;
  double pendingScrollDriverOffsetX = 0, pendingScrollDriverOffsetY = 0;
  uint64_t scrollDriverEventLastEmitNs = 0;  // monotonic; 0: never

  // The live driver of an id (the first in order), or null.
  [[nodiscard]] VorlinScrollDriverView* driverWithId(uint64_t id) const noexcept;
  [[nodiscard]] bool isWireBound(uint64_t id) const noexcept;
};

// The drivers a wheel at `point` may go to, from the outermost eligible
// ancestor to the topmost driver hit there; drivers whose occluder bit
// covers the point are skipped (their ancestors still count). The walk up
// the parents ends at an id no driver has, at a driver already visited and
// after as many steps as there are drivers, so a cycle of parent ids ends.
using WheelChain = FixedVector<VorlinScrollDriverView*, SurfaceScrollDriverState::kDriverCapacity>;
[[nodiscard]] WheelChain wheelCandidateChainAtPoint(const SurfaceScrollDriverState& state,
                                                    standin::Point point) noexcept;

// The drivers taking a wheel's canvas deltas on each axis: the innermost
// one of the chain that can still move that way, else the outermost that
// scrolls on that axis at all; null when none does or the delta is 0.
struct WheelOwners {
  VorlinScrollDriverView* x = nullptr;
  VorlinScrollDriverView* y = nullptr;
};
[[nodiscard]] WheelOwners resolveWheelOwnersInChain(const WheelChain& chain, double canvasDx, double canvasDy) noexcept;

// Imposes an offset (top-down points) on a driver on the axes flagged,
// without reporting it back; a waiting report of that driver takes it.
void applyScrollDriverOffset(VorlinMetalSurfaceView& view, VorlinScrollDriverView& driver, double offsetX, bool setX,
                             double offsetY, bool setY) noexcept;
// A driver's content view moved: its new origin is reported, unless it was
// imposed.
void scrollDriverBoundsDidChange(VorlinMetalSurfaceView& view, const standin::ScrollView& scrollView) noexcept;
// Queues a kind-18 report, coalesced to the screen's frame interval (a
// report of another driver sends the waiting one first).
void queueScrollDriverEventWithId(VorlinMetalSurfaceView& view, uint64_t driverId, double offsetX,
                                  double offsetY) noexcept;

}  // namespace vorlin::host
