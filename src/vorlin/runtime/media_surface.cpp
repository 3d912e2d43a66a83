#include "vorlin/runtime/media_surface.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::media_surface {

// No media surface can be bound yet: video loads arrive with the media work.
void adoptMediaSurfaceFrames(Runtime&) noexcept {}
void disarmMediaSurfaceWakes(Runtime&) noexcept {}

}  // namespace vorlin::runtime::media_surface
