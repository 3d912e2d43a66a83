#pragma once
// `vorlin-canvas present`: successive display lists presented as frames of
// one canvas view of a headless runtime, through the runtime's presenter,
// with what reached the platform written out frame by frame.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"

namespace vorlin::canvas_present_tool {

// What the headless platform takes: binary packets and patches (full),
// binary packets without patches (nopatch), a binary slot that refuses, so
// frames go out as JSON packets (nobinary), or no packet slot at all
// (pixels).
enum class Host : uint8_t { full, nopatch, nobinary, pixels };

[[nodiscard]] std::optional<Host> hostFromName(std::string_view name) noexcept;

struct PresentOptions {
  float width = 0, height = 0;  // the view, in points
  float scale = 1;
  Host host = Host::full;
  // The view's backend is the software one: pixels whatever the host takes.
  bool software = false;
  commands::Color clear{1, 1, 1, 1};
  // An existing folder the frames' files go to.
  std::string_view outdir;
  size_t frames = 0;

  // --surface: the frames go through the macOS platform to a GPU surface of
  // the stand-in host instead of the headless platform.
  bool surface = false;
  // Whether --host was given: on the surface road it then sets the host's
  // packet switch, else the environment's stands.
  bool hostGiven = false;
  // The window is not opaque (a straight source is premultiplied on upload).
  bool transparent = false;
  // The platform offers no binary packet slot: frames go as JSON packets.
  bool json = false;
  // The screen's maximum frames a second, when given.
  std::optional<int64_t> fps;
  // Every layer withholds its drawables, so each present vends none.
  bool noDrawables = false;
};

// The display list of frame `index` in `list` (valid until the next call),
// or the exit code after saying on standard error why not.
using FrameSource = std::function<int(size_t index, std::span<const commands::CanvasCommand>& list)>;

// Presents `o.frames` lists from `source` as successive frames of one view,
// the first forced full; per frame one line on standard output and the
// packet or pixels the platform took in o.outdir. The process's exit code.
[[nodiscard]] int runPresent(const PresentOptions& o, const FrameSource& source);

// The same frames presented to one GPU surface of the stand-in host on its
// virtual clock, each in answer to the surface's frame event (the first
// forced full); after each present completed, OUTDIR/NNN-texture.png holds
// the canvas texture's bytes as stored and OUTDIR/NNN-screen.png the shown
// drawable in R, G, B, A order. One line per frame event and resize report
// of the surface and per frame presented on standard output.
[[nodiscard]] int runPresentOnSurface(const PresentOptions& o, const FrameSource& source);

}  // namespace vorlin::canvas_present_tool
