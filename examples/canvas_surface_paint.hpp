#pragma once
// `vorlin-canvas surface-paint CMDS.json W H OUT.png [--scale S]
// [--clip X,Y,W,H] [--image ID=FILE.png]...`: a JSON array of GPU packet
// command objects painted in order by the surface's command painters into a
// transparent premultiplied bitmap of W × H points at scale S; one line
// `cmd N yes|no` per command (its answer), and the bitmap written as an
// un-premultiplied RGBA PNG. --clip is the scissor, --image an image the
// commands draw by id (a PNG file).
#include <span>

namespace vorlin::canvas_surface_paint_tool {

// Exit 0 when every command was painted (whatever it answered), 1 when a
// file could not be read or written, 2 on a usage error.
[[nodiscard]] int runSurfacePaint(std::span<char*> args) noexcept;

}  // namespace vorlin::canvas_surface_paint_tool
