#pragma once
// The accessibility elements of a surface's canvas widgets: one element per
// node the runtime publishes, rebuilt whole from each list, whose requests
// from assistive technology go back to the runtime as widget accessibility
// actions (host event kind 14). Main thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "host/vorlin_appkit.h"
#include "standin/owned_bytes.hpp"
#include "standin/window.hpp"

namespace vorlin::host {

class VorlinMetalSurfaceView;

// The platform role names the elements carry.
inline constexpr std::string_view kTextFieldRole = "AXTextField";

class VorlinWidgetAccessibilityElement {
 public:
  // The owning surface (not owned; the surface drops its elements before
  // it goes).
  VorlinMetalSurfaceView* surfaceView = nullptr;
  uint64_t widgetId = 0;
  uint32_t actionFlags = 0;
  bool canUndo = false, canRedo = false;
  // The platform's attributes.
  standin::OwnedBytes role;
  standin::OwnedBytes identifier;
  bool enabled = false;
  bool focused = false;
  // The frame in the surface's view coordinates (from its bottom left).
  standin::Rect frame{};
  // UTF-16 units of the value text (0 without one).
  uint64_t numberOfCharacters = 0;
};

struct SurfaceAccessibilityState {
  // Owned, in node order.
  std::unique_ptr<std::unique_ptr<VorlinWidgetAccessibilityElement>[]> elements;
  std::unique_ptr<VorlinWidgetAccessibilityElement*[]> order;
  size_t count = 0;
};

}  // namespace vorlin::host
