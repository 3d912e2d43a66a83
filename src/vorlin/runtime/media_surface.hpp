#pragma once
// Media surfaces: frames pushed by video producers on other threads.
namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::media_surface {

// Takes the newest pushed frame of every bound media surface.
void adoptMediaSurfaceFrames(Runtime& runtime) noexcept;
// Stops producers from waking the host; called before the runtime goes away.
void disarmMediaSurfaceWakes(Runtime& runtime) noexcept;

}  // namespace vorlin::runtime::media_surface
