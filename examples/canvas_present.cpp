// vorlin-canvas present W H OUTDIR TREE...
//
// makes a runtime on the headless platform with window 1 and one canvas
// (GPU surface) view of W × H points, stores each tree's display list in
// the view in turn (not a list equal to the stored one: the runtime's own
// refresh skips it too, so an unchanged tree sends nothing) and presents it
// as the next frame through the runtime's presenter (frame 0 forced full). The platform's packet and pixel slots
// are tapped: what a slot accepted in a frame is what the frame sent (a
// patch the host refused before taking the full packet is not). Per frame
// it writes OUTDIR/NNN.bin (a binary packet), NNN.json (a JSON packet) or
// NNN.png (the whole pixel buffer), nothing when nothing was sent, and
// prints
//
//   frame N route=patch|full|json|pixels|none gen=G bytes=B fallback=REASON|none fallbacks=C
//
// gen being the view's retained generation after a packet frame (0
// otherwise), bytes the packet's or the pixels' length, fallback and
// fallbacks the view's last fallback reason and its count of fallbacks.
#include "canvas_present.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "canvas_headless.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin::canvas_present_tool {

std::optional<Host> hostFromName(std::string_view name) noexcept {
  if (name == "full") return Host::full;
  if (name == "nopatch") return Host::nopatch;
  if (name == "nobinary") return Host::nobinary;
  if (name == "pixels") return Host::pixels;
  return std::nullopt;
}

namespace {

using platform::null_platform::NullPlatform;
using platform::types::GpuSurfacePacketPresent;
using platform::types::GpuSurfacePixels;
using runtime::Runtime;

using canvas_headless::kViewLabel;
using canvas_headless::kWindowId;
// Byte 5 of a binary packet is its load action; 3 is a patch.
constexpr size_t kLoadActionOffset = 5;
constexpr uint8_t kPatchLoadAction = 3;
// The view's backend when it draws in software.
constexpr uint8_t kSoftwareBackend = 3;

enum class Route : uint8_t { none, patch, full, json, pixels };

std::string_view routeName(Route r) {
  switch (r) {
    case Route::patch:
      return "patch";
    case Route::full:
      return "full";
    case Route::json:
      return "json";
    case Route::pixels:
      return "pixels";
    case Route::none:
      break;
  }
  return "none";
}

// What the platform accepted in the current frame: the last accepted call
// wins, as the host shows what it took last.
struct Tap {
  platform::types::PlatformServices original{};
  Route route = Route::none;
  std::vector<uint8_t> bytes;
  uint64_t width = 0, height = 0;

  void reset() {
    route = Route::none;
    bytes.clear();
    width = height = 0;
  }
};
// The slots are plain function pointers called with the platform's own
// context: the tap they report to lives here.
Tap* gTap = nullptr;

Status tapBinary(void* context, const GpuSurfacePacketPresent& p) noexcept {
  VORLIN_TRY(gTap->original.presentGpuSurfacePacketBinary(context, p));
  const bool patch = p.packet.size() > kLoadActionOffset && p.packet[kLoadActionOffset] == kPatchLoadAction;
  gTap->route = patch ? Route::patch : Route::full;
  gTap->bytes.assign(p.packet.begin(), p.packet.end());
  return {};
}

Status tapJson(void* context, const GpuSurfacePacketPresent& p) noexcept {
  VORLIN_TRY(gTap->original.presentGpuSurfacePacket(context, p));
  gTap->route = Route::json;
  gTap->bytes.assign(p.packet.begin(), p.packet.end());
  return {};
}

Status tapPixels(void* context, const GpuSurfacePixels& px) noexcept {
  VORLIN_TRY(gTap->original.presentGpuSurfacePixels(context, px));
  gTap->route = Route::pixels;
  gTap->bytes.assign(px.rgba.begin(), px.rgba.end());
  gTap->width = px.width;
  gTap->height = px.height;
  return {};
}

int failed(std::string_view what, ErrorName error) {
  Line<256> line;
  line.text("vorlin-canvas: ").text(what).text(" failed: ").text(errorNameText(error)).toStderr();
  return 1;
}

int cannotWrite(std::string_view path, ErrorName error) {
  Line<4200> line;
  line.text("vorlin-canvas: cannot write ").text(path).text(": ").text(errorNameText(error)).toStderr();
  return 1;
}

// The headless runtime with its one window and canvas view.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { gTap = nullptr; }

  Status open(const PresentOptions& o) noexcept {
    NullPlatform::Config config;
    config.binaryGpuPackets = o.host != Host::nobinary;
    config.jsonGpuPackets = true;
    config.binaryPatchPackets = o.host != Host::nopatch;
    VORLIN_TRY(canvas_.open(config, o.width, o.height));
    if (o.software) view().gpuSurface.backend = kSoftwareBackend;

    platform::types::PlatformServices& services = canvas_.runtime().options.platform.services;
    if (o.host == Host::pixels) {
      services.presentGpuSurfacePacket = nullptr;
      services.presentGpuSurfacePacketBinary = nullptr;
    }
    tap_.original = services;
    gTap = &tap_;
    if (services.presentGpuSurfacePacketBinary != nullptr) services.presentGpuSurfacePacketBinary = &tapBinary;
    if (services.presentGpuSurfacePacket != nullptr) services.presentGpuSurfacePacket = &tapJson;
    if (services.presentGpuSurfacePixels != nullptr) services.presentGpuSurfacePixels = &tapPixels;
    return {};
  }

  runtime::view::RuntimeView& view() noexcept { return canvas_.view(); }
  Runtime& runtime() noexcept { return canvas_.runtime(); }
  Tap& tap() noexcept { return tap_; }

 private:
  canvas_headless::HeadlessCanvas canvas_;
  Tap tap_;
};

// Writes what frame `index` sent to the output folder; 0 or the exit code.
int writeFrame(const PresentOptions& o, size_t index, const Tap& tap) {
  if (tap.route == Route::none) return 0;
  char name[32];
  const char* extension = tap.route == Route::pixels ? "png" : tap.route == Route::json ? "json" : "bin";
  std::snprintf(name, sizeof name, "/%03zu.%s", index, extension);
  const std::string path = std::string(o.outdir) + name;
  if (tap.route != Route::pixels) {
    const Status saved =
        root::writeFile(path, std::string_view(reinterpret_cast<const char*>(tap.bytes.data()), tap.bytes.size()), {});
    return saved ? 0 : cannotWrite(path, saved.error());
  }
  auto sink = std::make_unique<png::FileSink>();
  Status written = sink->open(path);
  if (written) written = png::writeRgba8(sink->sink(), tap.width, tap.height, tap.bytes);
  if (written) written = sink->finish();
  return written ? 0 : cannotWrite(path, written.error());
}

void printFrame(size_t index, const Tap& tap, const frame::CanvasViewPresentState& state) {
  const bool packet = tap.route == Route::patch || tap.route == Route::full || tap.route == Route::json;
  Line<256> line;
  line.text("frame ").dec(index).text(" route=").text(routeName(tap.route));
  line.text(" gen=").dec(packet ? state.retained.generation : 0).text(" bytes=").dec(tap.bytes.size());
  line.text(" fallback=").text(frame::canvasPacketFallbackReasonName(state.fallbackReason));
  line.text(" fallbacks=").dec(state.fallbackFrames).toStdout();
}

}  // namespace

int runPresent(const PresentOptions& o, const FrameSource& source) {
  Session session;
  if (const Status opened = session.open(o); !opened) return failed("runtime", opened.error());
  const auto buffers = std::make_unique<runtime::canvas_present::CanvasPresentBuffers>();
  std::vector<commands::DisplayListChange> changes(commands::kMaxDisplayListChanges);
  for (size_t i = 0; i < o.frames; ++i) {
    std::span<const commands::CanvasCommand> list;
    if (const int exit = source(i, list); exit != 0) return exit;
    // As the runtime refreshes a view's widgets: a list equal to the stored
    // one is not stored again, so an unchanged tree leaves nothing to send.
    const runtime::view::RuntimeView& view = session.view();
    const auto diff = commands::DisplayList::diff(view.displayList.commands, view.displayList.commandCount,
                                                  commands::DisplayList{list.data(), list.size()}, changes);
    if (!diff) return failed("diff", diff.error());
    if (diff->count != 0) {
      if (const Status stored = runtime::view_canvas::copyCanvasDisplayList(session.view(), list.data(), list.size());
          !stored) {
        return failed("store", stored.error());
      }
    }
    platform::types::GpuSurfaceFrame f;
    f.windowId = kWindowId;
    f.label = kViewLabel;
    f.frameIndex = i;
    f.width = o.width;
    f.height = o.height;
    f.scale = o.scale;
    session.tap().reset();
    const Status presented =
        runtime::canvas_present::presentFrame(session.runtime(), *buffers, f, kViewLabel, i == 0, o.clear);
    if (!presented) return failed("present", presented.error());
    if (const int exit = writeFrame(o, i, session.tap()); exit != 0) return exit;
    printFrame(i, session.tap(), session.view().present);
  }
  return 0;
}

}  // namespace vorlin::canvas_present_tool
