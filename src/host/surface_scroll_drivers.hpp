#pragma once
// The native scroll drivers of a surface: one invisible scroll view per
// scroll area of the canvas, over that area, that scrolls natively under
// the wheel and reports its offset (host event kind 18). Main thread only.
#include <cstdint>

#include "host/vorlin_appkit.h"

namespace vorlin::host {

struct SurfaceScrollDriverState {
  size_t count = 0;
};

}  // namespace vorlin::host
