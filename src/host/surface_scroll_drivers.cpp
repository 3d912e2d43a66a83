// The surface's native scroll drivers: the driver set kept in step with the
// runtime's scroll areas, the wheel routed to the area that can move or to
// the canvas, native scrolling reported as kind-18 events coalesced to the
// screen's interval, and the drivers' scrollers taking their own presses.
#include "host/surface_scroll_drivers.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "host/surface_view.hpp"

namespace vorlin::host {
namespace {

namespace phase = standin::event_phase;

// A coordinate or size of a record that is no number counts as 0.
double finiteOr0(double v) noexcept { return std::isfinite(v) ? v : 0; }

bool rectContains(const standin::Rect& r, standin::Point p) noexcept {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool sameRect(const standin::Rect& a, const standin::Rect& b) noexcept {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool hasRecordWithId(std::span<const VorlinAppKitScrollDriver> records, uint64_t id) noexcept {
  return std::ranges::any_of(records, [id](const VorlinAppKitScrollDriver& r) { return r.driverId == id; });
}

void boundsChanged(void* context, standin::ScrollView& scrollView) noexcept {
  scrollDriverBoundsDidChange(*static_cast<VorlinMetalSurfaceView*>(context), scrollView);
}

// The occluder bits whose rects hold the point.
uint32_t occluderMaskAt(const SurfaceScrollDriverState& st, standin::Point p) noexcept {
  uint32_t mask = 0;
  for (size_t i = 0; i < st.occluderRects.size(); ++i) {
    if (rectContains(st.occluderRects[i], p)) mask |= uint32_t{1} << i;
  }
  return mask;
}

// Whether a driver at content position `p` with limit `m` can move by a
// delta of that sign.
bool canMove(double delta, double p, double m) noexcept { return delta > 0 ? p < m : p > 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Drivers and their state

bool VorlinScrollDriverView::contains(standin::Point point) const noexcept {
  return rectContains(scrollView.frame(), point);
}

standin::Responder* VorlinScrollDriverView::hitTest(const standin::InputEvent& event, standin::Point point) noexcept {
  if (!contains(point)) return nullptr;
  // The wheel goes to the surface's routing; presses only to a scroller.
  const standin::Rect& f = scrollView.frame();
  return scrollView.hitTest(event, point.x - f.x, point.y - f.y);
}

VorlinScrollDriverView* SurfaceScrollDriverState::driverWithId(uint64_t id) const noexcept {
  for (VorlinScrollDriverView* d : drivers) {
    if (d->driverId == id) return d;
  }
  return nullptr;
}

bool SurfaceScrollDriverState::isWireBound(uint64_t id) const noexcept {
  return std::ranges::find(wireBoundDriverIds, id) != wireBoundDriverIds.end();
}

// ---------------------------------------------------------------------------
// The driver set

void VorlinMetalSurfaceView::setScrollDrivers(std::span<const VorlinAppKitScrollDriver> records,
                                              std::span<const double> occluders) noexcept {
  if (scrollDriverState == nullptr) {
    if (records.empty()) return;
    scrollDriverState.reset(new (std::nothrow) SurfaceScrollDriverState);
    if (scrollDriverState == nullptr) return;
  }
  Retain keep(*this);
  SurfaceScrollDriverState& st = *scrollDriverState;
  const double h = boundsHeight();

  st.occluderRects.clear();
  for (size_t i = 0; i + 4 <= occluders.size() && !st.occluderRects.full(); i += 4) {
    const double x = finiteOr0(occluders[i]), y = finiteOr0(occluders[i + 1]);
    const double w = finiteOr0(occluders[i + 2]), oh = finiteOr0(occluders[i + 3]);
    (void)st.occluderRects.push(standin::Rect{x, h - y - oh, w, oh});
  }

  // Drivers whose area went: no more reports, no more presses.
  for (size_t i = st.drivers.size(); i > 0; --i) {
    VorlinScrollDriverView* d = st.drivers[i - 1];
    if (hasRecordWithId(records, d->driverId)) continue;
    d->scrollView.setBoundsObserver(nullptr, nullptr);
    d->scrollView.postsBoundsChangedNotifications = false;
    forgetResponder(&d->scrollView);
    if (st.lastNativeWheelDriver == d) st.lastNativeWheelDriver = nullptr;
    st.slotUsed[static_cast<size_t>(d - st.slots.data())] = false;
    st.drivers.removeAt(i - 1);
  }

  FixedVector<VorlinScrollDriverView*, SurfaceScrollDriverState::kDriverCapacity> next{};
  for (const VorlinAppKitScrollDriver& r : records) {
    VorlinScrollDriverView* d = st.driverWithId(r.driverId);
    const bool created = d == nullptr;
    const double x = finiteOr0(r.x), y = finiteOr0(r.y), w = finiteOr0(r.width), rh = finiteOr0(r.height);
    const double cw = std::max(finiteOr0(r.contentWidth), 1.0), ch = std::max(finiteOr0(r.contentHeight), 1.0);
    if (created) {
      const auto free = std::ranges::find(st.slotUsed, false);
      if (free == st.slotUsed.end() || st.drivers.full()) continue;
      *free = true;
      d = &st.slots[static_cast<size_t>(free - st.slotUsed.begin())];
      d->scrollView.reset();
      d->driverId = r.driverId;
      standin::ScrollView& s = d->scrollView;
      s.superview = viewRecord();
      s.setFrame(standin::Rect{x, h - y - std::max(rh, 1.0), std::max(w, 1.0), std::max(rh, 1.0)});
      s.drawsBackground = false;
      s.setHasHorizontalScroller(true);
      s.setHasVerticalScroller(true);
      s.scrollerStyle = standin::ScrollerStyle::overlay;
      s.autohidesScrollers = true;
      s.automaticallyAdjustsContentInsets = false;
      s.setDocumentSize(cw, ch);
      s.postsBoundsChangedNotifications = true;
      s.setBoundsObserver(&boundsChanged, this);
      (void)st.drivers.push(d);
    }
    standin::ScrollView& s = d->scrollView;
    using standin::ScrollElasticity;
    const ScrollElasticity ev = r.elastic != 0 && r.grantsY != 0 ? ScrollElasticity::allowed : ScrollElasticity::none;
    const ScrollElasticity eh = r.elastic != 0 && r.grantsX != 0 ? ScrollElasticity::allowed : ScrollElasticity::none;
    if (s.verticalElasticity != ev) s.verticalElasticity = ev;
    if (s.horizontalElasticity != eh) s.horizontalElasticity = eh;
    if (s.hasVerticalScroller() != (r.grantsY != 0)) s.setHasVerticalScroller(r.grantsY != 0);
    if (s.hasHorizontalScroller() != (r.grantsX != 0)) s.setHasHorizontalScroller(r.grantsX != 0);
    d->grantsX = r.grantsX != 0;
    d->grantsY = r.grantsY != 0;
    d->parentDriverId = r.parentDriverId;
    d->occluderMask = r.occluderMask;
    const standin::Rect frame{x, h - y - rh, w, rh};
    if (!sameRect(s.frame(), frame)) s.setFrame(frame);
    if (s.documentWidth() != cw || s.documentHeight() != ch) s.setDocumentSize(cw, ch);
    const bool setX = r.syncOffsetX != 0 || created, setY = r.syncOffsetY != 0 || created;
    if (setX || setY) applyScrollDriverOffset(*this, *d, r.offsetX, setX, r.offsetY, setY);
    // A second record of the same id updates the driver again; it keeps
    // its first place.
    if (std::ranges::find(next, d) == next.end()) (void)next.push(d);
  }
  st.drivers = next;
}

bool VorlinMetalSurfaceView::hasScrollDrivers() const noexcept {
  return scrollDriverState != nullptr && !scrollDriverState->drivers.empty();
}

// ---------------------------------------------------------------------------
// Offsets in and out

void applyScrollDriverOffset(VorlinMetalSurfaceView& view, VorlinScrollDriverView& driver, double offsetX, bool setX,
                             double offsetY, bool setY) noexcept {
  SurfaceScrollDriverState* st = view.scrollDriverState.get();
  if (st == nullptr) return;
  standin::ScrollView& s = driver.scrollView;
  const standin::Rect b = s.contentBounds();
  const standin::Point origin{setX && std::isfinite(offsetX) ? offsetX : b.x,
                              setY && std::isfinite(offsetY) ? offsetY : b.y};
  // The change is the runtime's own: it is not reported back.
  const bool was = st->applyingScrollDriverOffset;
  st->applyingScrollDriverOffset = true;
  s.setBoundsOrigin(origin);
  s.reflectScrolledClipView();
  st->applyingScrollDriverOffset = was;
  // A waiting report never carries an offset older than the imposed one.
  if (st->scrollDriverEventPending && st->pendingScrollDriverId == driver.driverId) {
    const standin::Rect now = s.contentBounds();
    st->pendingScrollDriverOffsetX = now.x;
    st->pendingScrollDriverOffsetY = now.y;
  }
}

void scrollDriverBoundsDidChange(VorlinMetalSurfaceView& view, const standin::ScrollView& scrollView) noexcept {
  SurfaceScrollDriverState* st = view.scrollDriverState.get();
  if (st == nullptr || st->applyingScrollDriverOffset) return;
  VorlinMetalSurfaceView::Retain keep(view);
  for (VorlinScrollDriverView* d : st->drivers) {
    if (&d->scrollView != &scrollView) continue;
    const standin::Rect b = scrollView.contentBounds();
    queueScrollDriverEventWithId(view, d->driverId, b.x, b.y);
    return;
  }
}

void queueScrollDriverEventWithId(VorlinMetalSurfaceView& view, uint64_t driverId, double offsetX,
                                  double offsetY) noexcept {
  SurfaceScrollDriverState* st = view.scrollDriverState.get();
  if (st == nullptr || !view.canEmitEvents()) return;
  VorlinMetalSurfaceView::Retain keep(view);
  // Every driver's last position reaches the runtime: another's waiting
  // report goes out first.
  if (st->scrollDriverEventPending && st->pendingScrollDriverId != driverId) {
    view.emitQueuedScrollDriverEvent();
    if (view.released() || view.scrollDriverState == nullptr) return;
  }
  const bool wasPending = st->scrollDriverEventPending;
  st->pendingScrollDriverId = driverId;
  st->pendingScrollDriverOffsetX = offsetX;
  st->pendingScrollDriverOffsetY = offsetY;
  if (wasPending) return;
  st->scrollDriverEventPending = true;
  const uint64_t now = view.monotonicNowNs();
  const uint64_t due = st->scrollDriverEventLastEmitNs + view.screenFrameInterval();
  view.runAfterDelay(st->scrollDriverEventLastEmitNs != 0 && due > now ? due - now : 0,
                     SurfaceDelayedJob::scrollDriver);
}

void VorlinMetalSurfaceView::emitQueuedScrollDriverEvent() noexcept {
  SurfaceScrollDriverState* st = scrollDriverState.get();
  if (st == nullptr || !st->scrollDriverEventPending) return;
  const uint64_t id = st->pendingScrollDriverId;
  const double x = st->pendingScrollDriverOffsetX, y = st->pendingScrollDriverOffsetY;
  st->scrollDriverEventPending = false;
  st->pendingScrollDriverId = 0;
  st->pendingScrollDriverOffsetX = 0;
  st->pendingScrollDriverOffsetY = 0;
  if (!canEmitEvents()) return;
  Retain keep(*this);
  st->scrollDriverEventLastEmitNs = monotonicNowNs();
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindScrollDriverOffset;
  e.targetId = id;
  e.scrollOffsetX = x;
  e.scrollOffsetY = y;
  e.timestampNs = wallClockNowNs();
  // The runtime's scroll answer comes with its own frame; none is asked here.
  emitSurfaceEvent(e);
}

// ---------------------------------------------------------------------------
// The wheel

WheelChain wheelCandidateChainAtPoint(const SurfaceScrollDriverState& st, standin::Point point) noexcept {
  WheelChain chain{};
  const uint32_t mask = occluderMaskAt(st, point);
  VorlinScrollDriverView* hit = nullptr;
  for (size_t i = st.drivers.size(); i > 0 && hit == nullptr; --i) {
    VorlinScrollDriverView* d = st.drivers[i - 1];
    if ((d->occluderMask & mask) == 0 && d->contains(point)) hit = d;
  }
  // Innermost first while walking; turned round below. The runtime builds
  // the parent links from its widget tree, but a record list may carry a
  // cycle: no driver is visited twice, and the walk takes at most as many
  // steps as there are drivers.
  WheelChain visited{};
  VorlinScrollDriverView* d = hit;
  for (size_t step = 0; d != nullptr && step < st.drivers.size(); ++step) {
    if (std::ranges::find(visited, d) != visited.end()) break;
    (void)visited.push(d);
    if ((d->occluderMask & mask) == 0) (void)chain.push(d);
    if (d->parentDriverId == 0) break;
    d = st.driverWithId(d->parentDriverId);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

WheelOwners resolveWheelOwnersInChain(const WheelChain& chain, double dx, double dy) noexcept {
  VorlinScrollDriverView *candidateX = nullptr, *fallbackX = nullptr;
  VorlinScrollDriverView *candidateY = nullptr, *fallbackY = nullptr;
  for (VorlinScrollDriverView* d : chain) {
    const standin::ScrollView& s = d->scrollView;
    const standin::Rect b = s.contentBounds();
    if (dx != 0 && d->grantsX) {
      if (fallbackX == nullptr) fallbackX = d;
      if (canMove(dx, b.x, s.documentWidth() - b.width)) candidateX = d;
    }
    if (dy != 0 && d->grantsY) {
      if (fallbackY == nullptr) fallbackY = d;
      if (canMove(dy, b.y, s.documentHeight() - b.height)) candidateY = d;
    }
  }
  return WheelOwners{candidateX != nullptr ? candidateX : fallbackX, candidateY != nullptr ? candidateY : fallbackY};
}

void VorlinMetalSurfaceView::routeScrollWheelThroughDrivers(const standin::InputEvent& e) noexcept {
  SurfaceScrollDriverState* st = scrollDriverState.get();
  if (st == nullptr) return;
  Retain keep(*this);
  standin::Point point = viewPointOfEvent(&e);
  const bool gesture = e.phase != 0 || e.momentumPhase != 0;
  if (gesture) {
    // A gesture's routing starts afresh where it began and holds there.
    if ((e.phase & (phase::began | phase::may_begin)) != 0) {
      st->wheelGesturePoint = point;
      st->wheelGestureActive = true;
      st->wireBoundDriverIds.clear();
      st->lastLegacyWheelTimestampNs = 0;
      st->lastNativeWheelDriver = nullptr;
    }
    if (st->wheelGestureActive) point = st->wheelGesturePoint;
    if ((e.momentumPhase & (phase::ended | phase::cancelled)) != 0) st->wheelGestureActive = false;
  } else {
    // A plain wheel's clicks close together are one burst; the delays are
    // the loop's clock, not the wall clock.
    const uint64_t now = monotonicNowNs();
    const uint64_t last = st->lastLegacyWheelTimestampNs;
    if (last == 0 || now < last || now - last > SurfaceScrollDriverState::kLegacyBurstGapNs) {
      st->wireBoundDriverIds.clear();
      st->lastNativeWheelDriver = nullptr;
    }
    st->lastLegacyWheelTimestampNs = now;
  }
  const double sdx = e.scrollingDeltaX, sdy = e.scrollingDeltaY;
  if (!std::isfinite(sdx) || !std::isfinite(sdy)) return;
  if (sdx == 0 && sdy == 0) {
    // A phase change without motion belongs to the driver scrolling now.
    if (gesture && st->lastNativeWheelDriver != nullptr) st->lastNativeWheelDriver->scrollView.scrollWheel(e);
    return;
  }
  const double dx = -sdx, dy = -sdy;
  const WheelChain chain = wheelCandidateChainAtPoint(*st, point);
  const WheelOwners owners = resolveWheelOwnersInChain(chain, dx, dy);
  VorlinScrollDriverView* primary = std::abs(sdy) >= std::abs(sdx) ? (owners.y != nullptr ? owners.y : owners.x)
                                                                   : (owners.x != nullptr ? owners.x : owners.y);
  const bool split = owners.x != nullptr && owners.y != nullptr && owners.x != owners.y;
  if (primary != nullptr && !split && !st->isWireBound(primary->driverId)) {
    st->lastNativeWheelDriver = primary;
    // Its scrolling comes back as a bounds change.
    primary->scrollView.scrollWheel(e);
    return;
  }
  // The canvas scrolls these areas for the rest of the gesture or burst.
  for (VorlinScrollDriverView* owner : {owners.x, owners.y}) {
    if (owner != nullptr && !st->isWireBound(owner->driverId)) (void)st->wireBoundDriverIds.push(owner->driverId);
  }
  emitQueuedScrollDriverEvent();
  if (released()) return;
  queueScrollInputEvent(&e, point, dx, dy);
}

standin::Responder* VorlinMetalSurfaceView::scrollDriverHitTest(const standin::InputEvent& e,
                                                                standin::Point point) noexcept {
  SurfaceScrollDriverState* st = scrollDriverState.get();
  if (st == nullptr || e.type == standin::InputEventType::scroll_wheel) return nullptr;
  // From the topmost driver down: a scroller under the point takes it.
  for (size_t i = st->drivers.size(); i > 0; --i) {
    if (standin::Responder* r = st->drivers[i - 1]->hitTest(e, point)) return r;
  }
  return nullptr;
}

}  // namespace vorlin::host
