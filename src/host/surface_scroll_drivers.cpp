// The surface's native scroll drivers (to be filled in).
#include "host/surface_scroll_drivers.hpp"

#include "host/surface_view.hpp"

namespace vorlin::host {

void VorlinMetalSurfaceView::setScrollDrivers(std::span<const VorlinAppKitScrollDriver> drivers,
                                              std::span<const double> occluders) noexcept {
  (void)drivers;
  (void)occluders;
}

bool VorlinMetalSurfaceView::hasScrollDrivers() const noexcept {
  return scrollDriverState != nullptr && scrollDriverState->count > 0;
}

void VorlinMetalSurfaceView::routeScrollWheelThroughDrivers(const standin::InputEvent& e) noexcept { (void)e; }

standin::Responder* VorlinMetalSurfaceView::scrollDriverHitTest(const standin::InputEvent& e,
                                                                standin::Point point) noexcept {
  (void)e;
  (void)point;
  return nullptr;
}

void VorlinMetalSurfaceView::emitQueuedScrollDriverEvent() noexcept {}

}  // namespace vorlin::host
