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
//
// vorlin-canvas present --surface [--transparent] [--fps N] [--no-drawables] ...
//
// makes the stand-in host on its virtual clock with window 1 (not opaque
// with --transparent; the screen offering N frames a second with --fps; its
// backing scale the --scale) and the runtime over the macOS platform's
// slots, whose canvas view is a GPU surface of the host. The surface draws
// the packets it takes (binary ones; with --json the platform offers no
// binary slot, so the runtime sends JSON packets). --host sets the host's
// packet switch (else VORLIN_STANDIN_PACKETS stands); pixels refuses every
// packet, so the runtime presents pixels. --no-drawables has every layer
// vend no drawable. The surface's events print, in order,
//
//   event 12 x=X y=Y width=W height=H scale=S
//   event 11 frame=N width=W height=H scale=S nonblank=0|1 sample=0xAARRGGBB occluded=0|1 interval=NS
//
// (sample: the centre pixel of the shown drawable as the event carries it).
// Each frame event presents the next tree (the first forced full) with the
// frame line above; the next frame event, once that present is on screen,
// writes OUTDIR/NNN-texture.png (the canvas texture's bytes as stored:
// premultiplied in a transparent window or from a packet) and
// OUTDIR/NNN-screen.png (the drawable shown, in R, G, B, A; none when no
// drawable was vended). A frame that sends nothing brings no frame event:
// the next one goes on a frame interval later. After the last frame's
// files the run stops.
#include "canvas_present.hpp"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "canvas_headless.hpp"
#include "host/appkit_host.hpp"
#include "host/surface_view.hpp"
#include "host/vorlin_appkit.h"
#include "standin/application.hpp"
#include "standin/gpu.hpp"
#include "standin/window.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/platform/macos/root.hpp"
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

// Puts `tap` between the runtime and the platform's present slots.
void tapServices(platform::types::PlatformServices& services, Tap& tap) {
  tap.original = services;
  gTap = &tap;
  if (services.presentGpuSurfacePacketBinary != nullptr) services.presentGpuSurfacePacketBinary = &tapBinary;
  if (services.presentGpuSurfacePacket != nullptr) services.presentGpuSurfacePacket = &tapJson;
  if (services.presentGpuSurfacePixels != nullptr) services.presentGpuSurfacePixels = &tapPixels;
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
    tapServices(services, tap_);
    return {};
  }

  runtime::view::RuntimeView& view() noexcept { return canvas_.view(); }
  Runtime& runtime() noexcept { return canvas_.runtime(); }
  Tap& tap() noexcept { return tap_; }

 private:
  canvas_headless::HeadlessCanvas canvas_;
  Tap tap_;
};

// RGBA pixels as a PNG file; 0 or the exit code.
int writePng(const std::string& path, uint64_t width, uint64_t height, std::span<const uint8_t> rgba) {
  auto sink = std::make_unique<png::FileSink>();
  Status written = sink->open(path);
  if (written) written = png::writeRgba8(sink->sink(), width, height, rgba);
  if (written) written = sink->finish();
  return written ? 0 : cannotWrite(path, written.error());
}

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
  return writePng(path, tap.width, tap.height, tap.bytes);
}

void printFrame(size_t index, const Tap& tap, const frame::CanvasViewPresentState& state) {
  const bool packet = tap.route == Route::patch || tap.route == Route::full || tap.route == Route::json;
  Line<256> line;
  line.text("frame ").dec(index).text(" route=").text(routeName(tap.route));
  line.text(" gen=").dec(packet ? state.retained.generation : 0).text(" bytes=").dec(tap.bytes.size());
  line.text(" fallback=").text(frame::canvasPacketFallbackReasonName(state.fallbackReason));
  line.text(" fallbacks=").dec(state.fallbackFrames).toStdout();
}

// Frame `index`'s list from `source` stored in `view` as the runtime
// refreshes a view's widgets: a list equal to the stored one is not stored
// again, so an unchanged tree leaves nothing to send. 0 or the exit code.
int storeFrame(const FrameSource& source, size_t index, runtime::view::RuntimeView& view,
               std::vector<commands::DisplayListChange>& changes) {
  std::span<const commands::CanvasCommand> list;
  if (const int exit = source(index, list); exit != 0) return exit;
  const auto diff = commands::DisplayList::diff(view.displayList.commands, view.displayList.commandCount,
                                                commands::DisplayList{list.data(), list.size()}, changes);
  if (!diff) return failed("diff", diff.error());
  if (diff->count == 0) return 0;
  const Status stored = runtime::view_canvas::copyCanvasDisplayList(view, list.data(), list.size());
  return stored ? 0 : failed("store", stored.error());
}

}  // namespace

int runPresent(const PresentOptions& o, const FrameSource& source) {
  Session session;
  if (const Status opened = session.open(o); !opened) return failed("runtime", opened.error());
  const auto buffers = std::make_unique<runtime::canvas_present::CanvasPresentBuffers>();
  std::vector<commands::DisplayListChange> changes(commands::kMaxDisplayListChanges);
  for (size_t i = 0; i < o.frames; ++i) {
    if (const int exit = storeFrame(source, i, session.view(), changes); exit != 0) return exit;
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

// ---------------------------------------------------------------------------
// The surface road: the stand-in host on its virtual clock, the runtime over
// the macOS platform's slots.

namespace {

namespace macos = platform::macos::root;
using host::VorlinMetalSurfaceView;
using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;

constexpr std::string_view kAppName = "vorlin-canvas";
// The guard against a surface that stops sending frame events: virtual
// seconds after the last present (an occluded surface still sends one a
// second).
constexpr uint64_t kGuardTimerId = 1;
constexpr uint64_t kGuardNs = 5'000'000'000;
// Stands in for the frame event a present that draws nothing anew (a packet,
// or nothing sent) does not bring: one frame interval later.
constexpr uint64_t kTickTimerId = 2;

VorlinAppKitPacketMode packetModeOf(Host h) {
  switch (h) {
    case Host::nopatch:
      return VorlinAppKitPacketModeNoPatch;
    case Host::nobinary:
      return VorlinAppKitPacketModeNoBinary;
    case Host::pixels:
      return VorlinAppKitPacketModePixels;
    case Host::full:
      break;
  }
  return VorlinAppKitPacketModeFull;
}

// A number as the shortest text that reads back as it.
LineBuilder& number(LineBuilder& line, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return line.text(r.ec == std::errc() ? std::string_view(buf, static_cast<size_t>(r.ptr - buf)) : "?");
}

class SurfaceRun {
 public:
  SurfaceRun(const PresentOptions& o, const FrameSource& source) : o_(o), source_(source) {}
  SurfaceRun(const SurfaceRun&) = delete;
  SurfaceRun& operator=(const SurfaceRun&) = delete;
  ~SurfaceRun() {
    if (rt_ != nullptr) {
      Runtime::deinit(rt_);
      pageFree(rt_);
    }
    if (record_ != nullptr) {
      macos::MacPlatform::destroy(record_);
    } else if (host_ != nullptr) {
      vorlin_appkit_destroy(host_);
    }
    gTap = nullptr;
    if (o_.noDrawables) standin::gpu::test::setDrawablesWithheld(false);
  }

  // The host with its window, the platform record, the runtime and its
  // canvas view; 0 or the exit code.
  int open() {
    // Frames come at the pace of the virtual clock, as fast as they can be
    // made, whatever the machine's load.
    standin::setClockModeForNewApplications(standin::ClockMode::virtual_time);
    const double width = o_.width, height = o_.height;
    host_ = vorlin_appkit_create(kAppName.data(), kAppName.size(), kAppName.data(), kAppName.size(), nullptr, 0,
                                 nullptr, 0, 0, kAppName.data(), kAppName.size(), nullptr, 0, nullptr, 0,
                                 canvas_headless::kWindowLabel.data(), canvas_headless::kWindowLabel.size(), 0, 0,
                                 width, height, 0, 1, 0, 0, 0);
    if (host_ == nullptr) return failed("host", ErrorName::OutOfMemory);
    host::VorlinAppKitHost& h = *static_cast<host::VorlinAppKitHost*>(host_);
    standin::Window* window = h.windowWithId(kWindowId);
    if (window == nullptr) return failed("host window", ErrorName::WindowNotFound);
    // Both before the surface is made, which takes them from the window.
    window->opaque = !o_.transparent;
    window->backingScale = o_.scale;
    if (o_.fps) h.application().mainScreenForChange().maximumFramesPerSecond = *o_.fps;
    if (o_.hostGiven) (void)vorlin_appkit_test_set_packet_mode(host_, packetModeOf(o_.host));
    if (o_.noDrawables) standin::gpu::test::setDrawablesWithheld(true);

    auto record = macos::create(host_, kAppName, {});
    if (!record) return failed("platform", record.error());
    record_ = *record;
    rt_ = pageAlloc<Runtime>();
    if (rt_ == nullptr) return failed("runtime", ErrorName::OutOfMemory);
    runtime::RuntimeOptions options;
    options.platform = macos::platform(record_);
    Runtime::initAt(rt_, options);
    platform::types::PlatformServices& services = rt_->options.platform.services;
    if (o_.json) services.presentGpuSurfacePacketBinary = nullptr;
    tapServices(services, tap_);

    const auto reserved =
        runtime::window_storage::reserveWindow(*rt_, kWindowId, canvas_headless::kWindowLabel, "Main", nullptr, true,
                                               runtime::window_storage::WindowSourceMode::none);
    if (!reserved) return failed("window", reserved.error());
    rt_->windows[*reserved].frame = {0, 0, o_.width, o_.height};
    runtime::view::ViewSpec s;
    s.windowId = kWindowId;
    s.label = kViewLabel;
    s.kind = platform::types::ViewKind::gpu_surface;
    s.frame = {0, 0, o_.width, o_.height};
    s.gpuSurface = {.backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
    if (const auto made = runtime::window_view_runtime::createView(*rt_, s); !made) return failed("view", made.error());
    const auto index = runtime::window_view_runtime::findViewIndex(*rt_, kWindowId, kViewLabel);
    if (!index) return failed("view", ErrorName::ViewNotFound);
    view_ = *index;
    surface_ = VorlinMetalSurfaceView::of(h.nativeView(kWindowId, kViewLabel));
    if (surface_ == nullptr || !surface_->isAvailable()) return failed("surface", ErrorName::ViewNotFound);
    buffers_ = std::make_unique<runtime::canvas_present::CanvasPresentBuffers>();
    changes_.resize(commands::kMaxDisplayListChanges);
    return 0;
  }

  int run() {
    armGuard();
    const Status ran = macos::MacPlatform::run(record_, &SurfaceRun::onEvent, this);
    if (exit_ == 0 && !ran) return failed("run", ran.error());
    if (exit_ == 0 && written_ < o_.frames) {
      Line<256> line;
      line.text("vorlin-canvas: the surface stopped sending frame events after ").dec(written_).text(" frames");
      line.toStderr();
      return 1;
    }
    return exit_;
  }

 private:
  static Status onEvent(void* context, const PlatformEvent* event) noexcept {
    auto* self = static_cast<SurfaceRun*>(context);
    switch (event->kind) {
      case PlatformEventKind::gpu_surface_frame:
        if (event->gpuFrame.label == kViewLabel) self->onFrame(event->gpuFrame);
        break;
      case PlatformEventKind::gpu_surface_resized:
        if (event->gpuResized.label == kViewLabel) printResize(event->gpuResized);
        break;
      case PlatformEventKind::timer:
        if (event->timer.timerId == kGuardTimerId) self->stop(0);
        if (event->timer.timerId == kTickTimerId) self->advance();
        break;
      default:
        break;
    }
    return {};
  }

  static void printResize(const platform::types::GpuSurfaceResizedPayload& r) {
    Line<256> line;
    line.text("event 12 x=");
    number(line, r.x).text(" y=");
    number(line, r.y).text(" width=");
    number(line, r.width).text(" height=");
    number(line, r.height).text(" scale=");
    number(line, r.scale).toStdout();
  }

  static void printFrameEvent(const platform::types::GpuSurfaceFrame& f) {
    char sample[16];
    std::snprintf(sample, sizeof sample, "0x%08x", static_cast<unsigned>(f.sampleColor));
    Line<256> line;
    line.text("event 11 frame=").dec(f.frameIndex).text(" width=");
    number(line, f.width).text(" height=");
    number(line, f.height).text(" scale=");
    number(line, f.scale).text(" nonblank=").dec(f.nonblank ? 1 : 0).text(" sample=").text(sample);
    line.text(" occluded=").dec(f.occluded ? 1 : 0).text(" interval=").dec(f.frameIntervalNs).toStdout();
  }

  void armGuard() {
    vorlin_appkit_cancel_timer(host_, kGuardTimerId);
    vorlin_appkit_start_timer(host_, kGuardTimerId, kGuardNs, 0);
  }

  void stop(int exit) {
    if (exit_ == 0) exit_ = exit;
    vorlin_appkit_cancel_timer(host_, kGuardTimerId);
    vorlin_appkit_stop(host_);
  }

  void onFrame(const platform::types::GpuSurfaceFrame& f) {
    printFrameEvent(f);
    lastEvent_ = f;
    advance();
  }

  // The last frame's files once its present is on screen, then the next
  // frame at the size of the last frame event.
  void advance() {
    // Whichever comes first, a frame event or the tick, moves on once.
    vorlin_appkit_cancel_timer(host_, kTickTimerId);
    if (exit_ != 0) return;
    platform::types::PlatformServices& services = rt_->options.platform.services;
    if (written_ < presented_) {
      // A frame event armed before the present's completion came back: wait
      // for the next one.
      if (awaitShown_ && surface_->metalLayer->shownCount() == shownBefore_) {
        (void)services.requestGpuSurfaceFrame(services.context, kWindowId, kViewLabel);
        return;
      }
      if (const int exit = writeSurfaceFiles(written_); exit != 0) return stop(exit);
      ++written_;
    }
    if (presented_ == o_.frames) return stop(0);
    if (const int exit = storeFrame(source_, presented_, rt_->views[view_], changes_); exit != 0) return stop(exit);
    platform::types::GpuSurfaceFrame frame;
    frame.windowId = kWindowId;
    frame.label = kViewLabel;
    frame.frameIndex = lastEvent_.frameIndex;
    frame.width = lastEvent_.width;
    frame.height = lastEvent_.height;
    frame.scale = lastEvent_.scale;
    tap_.reset();
    shownBefore_ = surface_->metalLayer->shownCount();
    const Status presented =
        runtime::canvas_present::presentFrame(*rt_, *buffers_, frame, kViewLabel, presented_ == 0, o_.clear);
    if (!presented) return stop(failed("present", presented.error()));
    printFrame(presented_, tap_, rt_->views[view_].present);
    ++presented_;
    armGuard();
    // Pixels and packets are drawn and shown (a withheld drawable shows
    // nothing, but the surface still sends its frame event); a frame that
    // sent nothing leaves the screen as it was and brings no frame event.
    awaitShown_ = tap_.route != Route::none && !o_.noDrawables;
    if (tap_.route == Route::none) {
      const uint64_t interval = lastEvent_.frameIntervalNs != 0 ? lastEvent_.frameIntervalNs : 16'666'667;
      vorlin_appkit_start_timer(host_, kTickTimerId, interval, 0);
    }
  }

  // NNN-texture.png and NNN-screen.png of frame `index`: each only when the
  // surface has one (none before its first frame; a withheld drawable shows
  // nothing).
  int writeSurfaceFiles(size_t index) {
    char name[40];
    if (const auto& texture = surface_->canvasTexture; texture) {
      const uint64_t w = texture->width(), h = texture->height();
      std::vector<uint8_t> bytes(static_cast<size_t>(w * h * 4));
      if (!texture->getBytes(bytes, w * 4, standin::gpu::Region{0, 0, w, h}, 0)) {
        return failed("texture read-back", ErrorName::OutOfMemory);
      }
      std::snprintf(name, sizeof name, "/%03zu-texture.png", index);
      if (const int exit = writePng(std::string(o_.outdir) + name, w, h, bytes); exit != 0) return exit;
    }
    standin::OwnedBytes shown;
    uint64_t w = 0, h = 0;
    if (surface_->metalLayer->copyShownPixels(shown, w, h)) {
      std::snprintf(name, sizeof name, "/%03zu-screen.png", index);
      if (const int exit = writePng(std::string(o_.outdir) + name, w, h, shown.bytes()); exit != 0) return exit;
    }
    return 0;
  }

  const PresentOptions& o_;
  const FrameSource& source_;
  void* host_ = nullptr;
  macos::MacPlatform* record_ = nullptr;
  Runtime* rt_ = nullptr;
  size_t view_ = 0;
  VorlinMetalSurfaceView* surface_ = nullptr;
  std::unique_ptr<runtime::canvas_present::CanvasPresentBuffers> buffers_;
  std::vector<commands::DisplayListChange> changes_;
  Tap tap_;
  size_t presented_ = 0;  // frames presented
  size_t written_ = 0;    // frames whose files are written
  uint64_t shownBefore_ = 0;
  bool awaitShown_ = false;
  platform::types::GpuSurfaceFrame lastEvent_{};
  int exit_ = 0;
};

}  // namespace

int runPresentOnSurface(const PresentOptions& o, const FrameSource& source) {
  SurfaceRun run(o, source);
  if (const int exit = run.open(); exit != 0) return exit;
  return run.run();
}

}  // namespace vorlin::canvas_present_tool
