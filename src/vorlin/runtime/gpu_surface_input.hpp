#pragma once
// Small readings of a surface input shared by the steps of its dispatch
// (gpu_surface_events.cpp, gpu_surface_pointer.cpp, gpu_surface_keyboard.cpp).
#include <cstddef>
#include <cstdint>

#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"

namespace vorlin::runtime::gpu_surface_input {

using platform::types::GpuSurfaceInput;
using platform::types::GpuSurfaceInputKind;
using platform::types::ViewKind;

inline bool canvasView(const Runtime& rt, size_t viewIndex) noexcept {
  return viewIndex < rt.views.size() && rt.views[viewIndex].kind == ViewKind::gpu_surface;
}

inline uint8_t kindBits(const GpuSurfaceInput& input) noexcept { return static_cast<uint8_t>(input.kind) & 0x0f; }

// The kind's four bits read as a signed number: only key down and key up
// reach 6, the pinch kinds (12 to 14) read as negative.
inline bool keyKind(const GpuSurfaceInput& input) noexcept {
  const int bits = kindBits(input);
  return (bits >= 8 ? bits - 16 : bits) >= 6;
}

inline bool pointerKind(const GpuSurfaceInput& input) noexcept { return kindBits(input) <= 4; }

// The pointer phase of a routed kind: 0 move, 1 down, 2 drag, 3 up, 4 exit,
// 5 wheel (numbered unlike the input kinds).
inline uint8_t pointerPhase(uint8_t kind) noexcept {
  constexpr uint8_t kPhases[6] = {1, 3, 4, 0, 2, 5};
  return kind < 6 ? kPhases[kind] : 0;
}

inline bool windowOpen(const Runtime& rt, uint64_t windowId) noexcept {
  const auto w = window_storage::findWindowIndexById(rt, windowId);
  return w && rt.windows[*w].open;
}

inline RuntimeEvent canvasEvent(RuntimeEventKind kind, const view::RuntimeView& v, uint64_t widgetId) noexcept {
  RuntimeEvent e;
  e.kind = kind;
  e.canvas.windowId = v.windowId;
  e.canvas.label = v.label.view();
  e.canvas.widgetId = widgetId;
  return e;
}

}  // namespace vorlin::runtime::gpu_surface_input
