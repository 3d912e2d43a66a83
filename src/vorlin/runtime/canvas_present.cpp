#include "vorlin/runtime/canvas_present.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_present {

Status presentCanvasFrame(Runtime&, const platform::types::GpuSurfaceFrame&, std::string_view, bool,
                          commands::Color) noexcept {
  return {};
}

}  // namespace vorlin::runtime::canvas_present
