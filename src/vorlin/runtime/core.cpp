#include "vorlin/runtime/core.hpp"

#include <new>

#include "vorlin/root/clock.hpp"
#include "vorlin/runtime/canvas_fonts.hpp"
#include "vorlin/runtime/media_surface.hpp"

namespace vorlin::runtime {

void Runtime::initAt(Runtime* record, const RuntimeOptions& options) noexcept {
  // Default-initialised, not value-initialised: every member has its own
  // initialiser, and value-initialising would zero the whole record first,
  // touching the view display-list arrays that must stay untouched (and so
  // cost no memory) until a view stores a list.
  new (record) Runtime;
  record->nextWindowId = 2;  // id 1 is the main window
  record->creationCounter = 1;
  record->canvasFontMeasurer = canvas_fonts::unboundCanvasFontMeasurer();
  record->options = options;
  for (AsyncBridgeSlot& slot : record->asyncBridgeSlots) (void)slot.label.assign("main");
  const __int128 now = clock::nowNanoseconds();
  record->automationStartNs = now <= 0                                   ? 0
                              : now > static_cast<__int128>(UINT64_MAX) ? UINT64_MAX
                                                                         : static_cast<uint64_t>(now);
  const platform::types::PlatformServices& services = options.platform.services;
  if (services.measureText != nullptr) {
    record->platformTextMeasurer = {services.context, services.measureText, services.measureTextAdvances};
    record->platformTextMeasurerInstalled = true;
  } else {
    record->platformTextMeasurer = {};
    record->platformTextMeasurerInstalled = false;
  }
  // What any thread measured before this runtime may have come from other
  // fonts or another platform.
  text_measure_cache::text_measure_generation.fetch_add(1);
}

void Runtime::deinit(Runtime* record) noexcept {
  media_surface::disarmMediaSurfaceWakes(*record);
  record->views.clear();
  record->windows.clear();
  record->~Runtime();
}
}  // namespace vorlin::runtime
