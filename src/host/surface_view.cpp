// The GPU surface view: its state and geometry, the software-pixel present,
// the presenter with its placeholder, and the frame clock.
#include "host/surface_view.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "host/appkit_host.hpp"
#include "host/surface_accessibility.hpp"
#include "host/surface_scroll_drivers.hpp"
#include "standin/process_activity.hpp"

namespace vorlin::host {

namespace gpu = standin::gpu;

// ---------------------------------------------------------------------------
// Switches and small rules

bool surfaceSwitchOn(const char* value) noexcept {
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

namespace {

// One flag switch, read at its first use.
class FlagSwitch {
 public:
  explicit constexpr FlagSwitch(const char* name) noexcept : name_(name) {}
  [[nodiscard]] bool on() noexcept {
    std::call_once(once_, [this] { on_ = surfaceSwitchOn(std::getenv(name_)); });
    return on_;
  }

 private:
  const char* name_;
  std::once_flag once_;
  bool on_ = false;
};

FlagSwitch gComposite{"VORLIN_GPU_COMPOSITE"};
FlagSwitch gDrawTrace{"VORLIN_GPU_DRAW_TRACE"};
FlagSwitch gVerifyIncremental{"VORLIN_GPU_VERIFY_INCREMENTAL"};
FlagSwitch gCompare{"VORLIN_GPU_COMPARE"};
FlagSwitch gFrameTrace{"VORLIN_GPU_FRAME_TRACE"};

struct ShotDir {
  std::once_flag once;
  char path[1024]{};
  bool configured = false;
};
ShotDir gShotDir;

}  // namespace

bool VorlinGpuCompositeEnabled() noexcept { return gComposite.on(); }
bool VorlinGpuDrawTraceEnabled() noexcept { return gDrawTrace.on(); }
bool VorlinGpuVerifyIncrementalEnabled() noexcept { return gVerifyIncremental.on(); }
bool VorlinGpuCompareEnabled() noexcept { return gCompare.on(); }
bool VorlinGpuFrameTraceEnabled() noexcept { return gFrameTrace.on(); }

std::optional<std::string_view> VorlinGpuShotDir() noexcept {
  std::call_once(gShotDir.once, [] {
    const char* v = std::getenv("VORLIN_GPU_SHOT_DIR");
    if (v == nullptr || v[0] == '\0') return;
    // A longer value is cut to what the buffer holds.
    const size_t n = strnlen(v, sizeof gShotDir.path - 1);
    std::memcpy(gShotDir.path, v, n);
    gShotDir.path[n] = '\0';
    gShotDir.configured = true;
  });
  if (!gShotDir.configured) return std::nullopt;
  return std::string_view(gShotDir.path);
}

uint64_t screenFrameIntervalNs(int64_t fps) noexcept {
  uint32_t rate = 60;
  if (fps > 120) {
    rate = 120;
  } else if (fps > 30) {
    rate = static_cast<uint32_t>(fps);
  } else if (fps > 0) {
    rate = 30;
  }
  return uint32_t{1'000'000'000} / rate;
}

uint64_t advancedPacingClock(uint64_t last, uint64_t now, uint64_t interval) noexcept {
  if (last == 0 || interval == 0 || now < last + interval) return now;
  return now - ((now - last - interval) % interval);
}

namespace {

// (c × a + 127) / 255 exactly, without a division: for c × a + 127 below
// 65,536, (x + 1 + (x >> 8)) >> 8 equals x / 255.
inline uint8_t premultipliedByte(uint32_t c, uint32_t a) noexcept {
  const uint32_t x = c * a + 127;
  return static_cast<uint8_t>((x + 1 + (x >> 8)) >> 8);
}

using U16Lanes = uint16_t __attribute__((vector_size(16)));
using U32Lanes = uint32_t __attribute__((vector_size(16)));

// The same rule on eight 16-bit lanes at once: every product and sum stays
// below 65,536.
inline U16Lanes premultipliedLanes(U16Lanes c, U16Lanes a) noexcept {
  const U16Lanes x = c * a + 127;
  return (x + 1 + (x >> 8)) >> 8;
}

}  // namespace

void premultiplyRgba(std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  const size_t n = std::min(in.size(), out.size()) / 4 * 4;
  const uint8_t* s = in.data();
  uint8_t* d = out.data();
  size_t i = 0;
  // Four pixels at a time (a frame is millions of them): read as 16-bit
  // lanes of a little-endian machine, each pixel's R and B are the low
  // bytes of its two lanes and G and A the high ones, so its alpha spreads
  // over both lanes with shifts of its 32-bit lane alone.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 16 <= n; i += 16) {
      U16Lanes v;
      std::memcpy(&v, s + i, 16);
      const U16Lanes rb = v & 0xFF;
      const U16Lanes ga = v >> 8;
      const U32Lanes alpha = reinterpret_cast<U32Lanes>(ga) >> 16;
      const U16Lanes a = reinterpret_cast<U16Lanes>(alpha | alpha << 16);
      // Alpha itself is kept as it came.
      const U32Lanes g = reinterpret_cast<U32Lanes>(premultipliedLanes(ga, a)) & 0xFFFF;
      const U16Lanes gaOut = reinterpret_cast<U16Lanes>(g | (reinterpret_cast<U32Lanes>(ga) & 0xFFFF0000u));
      const U16Lanes result = premultipliedLanes(rb, a) | gaOut << 8;
      std::memcpy(d + i, &result, 16);
    }
  }
  for (; i < n; i += 4) {
    const uint32_t a = s[i + 3];
    d[i] = premultipliedByte(s[i], a);
    d[i + 1] = premultipliedByte(s[i + 1], a);
    d[i + 2] = premultipliedByte(s[i + 2], a);
    d[i + 3] = static_cast<uint8_t>(a);
  }
}

PixelRegion snappedDirtyRegion(const standin::Rect& r, double scale, uint64_t width, uint64_t height) noexcept {
  const auto clampTo = [](double v, uint64_t lo, uint64_t hi) -> uint64_t {
    if (!(v > static_cast<double>(lo))) return lo;  // NaN too
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<uint64_t>(v);
  };
  const uint64_t x0 = clampTo(std::floor(scale * r.x), 0, width);
  const uint64_t y0 = clampTo(std::floor(scale * r.y), 0, height);
  const uint64_t x1 = clampTo(std::ceil((r.x + r.width) * scale), x0, width);
  const uint64_t y1 = clampTo(std::ceil((r.y + r.height) * scale), y0, height);
  return PixelRegion{x0, y0, x1 - x0, y1 - y0};
}

// ---------------------------------------------------------------------------
// Deferred work that holds the view weakly

namespace {

// The display timer: 1/60 s.
constexpr uint64_t kDisplayTimerNs = 16'666'667;
constexpr uint64_t kOccludedIntervalNs = 1'000'000'000;
constexpr uint32_t kTrackingAreaOptions = 0x223;

// A call to come on the main queue for the view behind `serial`.
struct ViewCall {
  VorlinAppKitHost* host = nullptr;
  uint64_t serial = 0;
  uint64_t data = 0;
  void (*fn)(VorlinMetalSurfaceView& v, uint64_t data) noexcept = nullptr;
};

void postViewCall(VorlinAppKitHost& host, uint64_t serial, uint64_t data,
                  void (*fn)(VorlinMetalSurfaceView&, uint64_t) noexcept) noexcept {
  auto* call = new (std::nothrow) ViewCall{&host, serial, data, fn};
  if (call == nullptr) return;
  const standin::Block block{[](void* context) {
                               auto* c = static_cast<ViewCall*>(context);
                               const ViewCall copy = *c;
                               delete c;
                               if (VorlinMetalSurfaceView* v = copy.host->surfaceViewWithSerial(copy.serial)) {
                                 VorlinMetalSurfaceView::Retain keep(*v);
                                 copy.fn(*v, copy.data);
                               }
                             },
                             call, [](void* context) { delete static_cast<ViewCall*>(context); }};
  if (!host.application().post(block)) delete call;
}

// An armed emission: the serial in the high half, the low half of the
// generation it was armed with in the low half.
uint64_t armedData(uint64_t serial, uint64_t generation) noexcept { return serial << 32 | (generation & 0xFFFF'FFFF); }

}  // namespace

VorlinMetalSurfaceView::Bytes::~Bytes() { std::free(data); }

bool VorlinMetalSurfaceView::Bytes::reset(size_t n) noexcept {
  std::free(data);
  data = nullptr;
  size = 0;
  // calloc: large frames get zero pages from the system without touching them.
  data = static_cast<uint8_t*>(std::calloc(n, 1));
  if (data == nullptr) return false;
  size = n;
  return true;
}

VorlinMetalSurfaceView::Retain::~Retain() {
  if (--v_->busy_ == 0 && v_->released_) delete v_;
}

VorlinMetalSurfaceView::VorlinMetalSurfaceView(VorlinAppKitHost& host) noexcept : host_(host) {}

VorlinMetalSurfaceView::~VorlinMetalSurfaceView() = default;

VorlinMetalSurfaceView* VorlinMetalSurfaceView::create(VorlinAppKitHost& host) noexcept {
  auto* v = new (std::nothrow) VorlinMetalSurfaceView(host);
  if (v == nullptr) return nullptr;
  v->serial_ = host.nextSurfaceSerial_++;
  v->device = gpu::createSystemDefaultDevice();
  if (!v->device) return v;  // not available: the host refuses it
  v->commandQueue = v->device->makeCommandQueue();
  v->metalLayer = gpu::Layer::create(v->device);
  if (v->metalLayer) {
    (void)v->metalLayer->setPixelFormat(gpu::PixelFormat::bgra8Unorm);
    v->metalLayer->framebufferOnly = false;
    v->metalLayer->opaque = true;
  }
  Retain keep(*v);
  v->updateDrawableSize();
  // The placeholder animates until the first frame arrives; it alone does
  // not keep a virtual-clock run going.
  v->displayTimer = host.application().scheduleTimer(
      kDisplayTimerNs, true,
      [](void* context, const standin::TimerFiring& f) {
        auto* h = static_cast<VorlinAppKitHost*>(context);
        VorlinMetalSurfaceView* view = h->surfaceViewWithSerial(f.userData);
        if (view == nullptr) {
          h->application().invalidateTimer(f.token);
          return;
        }
        Retain keepView(*view);
        view->renderFrame();
      },
      &host, v->serial_, true);
  v->renderFrame();
  return v;
}

void VorlinMetalSurfaceView::attach(standin::View& view) noexcept {
  view_ = &view;
  view.owner = this;
  view.releaseOwner = &VorlinMetalSurfaceView::releaseFromView;
  // The surface takes its own events and the keyboard focus.
  view.responder = this;
  view.acceptsFirstResponder = true;
}

VorlinMetalSurfaceView* VorlinMetalSurfaceView::of(standin::View* view) noexcept {
  if (view == nullptr || view->releaseOwner != &VorlinMetalSurfaceView::releaseFromView) return nullptr;
  return static_cast<VorlinMetalSurfaceView*>(view->owner);
}

void VorlinMetalSurfaceView::releaseFromView(void* self) noexcept {
  static_cast<VorlinMetalSurfaceView*>(self)->detach();
}

void VorlinMetalSurfaceView::detach() noexcept {
  // Its drivers' scrollers and itself stop taking a press's drags.
  if (scrollDriverState != nullptr) setScrollDrivers({}, {});
  forgetResponder(this);
  released_ = true;
  view_ = nullptr;
  stopDisplayTimer();
  ++frameEventEmissionGeneration;
  frameEventEmissionScheduled = false;
  endFrameChannelActivity();
  if (observedWindow_ != nullptr) observedWindow_->removeOcclusionObserver(this);
  observedWindow_ = nullptr;
  if (busy_ == 0) delete this;
}

void VorlinMetalSurfaceView::configure(uint64_t windowId, std::string_view label) noexcept {
  windowId_ = windowId;
  // A label that cannot be kept counts as none: the surface then emits nothing.
  if (!label_.assign(label)) label_.clear();
  if (metalLayer) metalLayer->setScreenName(windowId, label_.view());
  postViewCall(host_, serial_, 0, [](VorlinMetalSurfaceView& v, uint64_t) noexcept {
    v.updateDrawableSize();
    if (v.released_) return;
    v.emitResizeEvent();
    if (v.released_) return;
    v.renderFrame();
  });
}

// ---------------------------------------------------------------------------
// The view in its window

standin::Window* VorlinMetalSurfaceView::window() const noexcept {
  return view_ != nullptr ? host_.windowForViews(view_->windowId) : nullptr;
}

bool VorlinMetalSurfaceView::isHidden() const noexcept { return view_ != nullptr && view_->hidden; }
double VorlinMetalSurfaceView::boundsWidth() const noexcept { return view_ != nullptr ? view_->frame.width : 0; }
double VorlinMetalSurfaceView::boundsHeight() const noexcept { return view_ != nullptr ? view_->frame.height : 0; }

bool VorlinMetalSurfaceView::isOpaque() const noexcept {
  const standin::Window* w = window();
  return w == nullptr || w->opaque;
}

bool VorlinMetalSurfaceView::isDrawable() const noexcept {
  return !released_ && isAvailable() && !isHidden() && boundsWidth() > 0 && boundsHeight() > 0;
}

void VorlinMetalSurfaceView::emitSurfaceEvent(VorlinAppKitEvent& e) noexcept {
  e.windowId = windowId_;
  const std::string_view label = label_.view();
  e.viewLabel = VorlinAppKitText{label.data(), label.size()};
  host_.emitEvent(e);
}

uint64_t VorlinMetalSurfaceView::wallClockNowNs() const noexcept { return host_.application().wallClockNs(); }

namespace {

// The coalesced emission a job names.
void runDelayedJob(VorlinMetalSurfaceView& v, uint64_t job) noexcept {
  switch (static_cast<SurfaceDelayedJob>(job)) {
    case SurfaceDelayedJob::pointerMotion:
      v.emitQueuedPointerMotionInputEvent();
      break;
    case SurfaceDelayedJob::wheel:
      v.emitQueuedScrollInputEvent();
      break;
    case SurfaceDelayedJob::scrollDriver:
      v.emitQueuedScrollDriverEvent();
      break;
  }
}

}  // namespace

void VorlinMetalSurfaceView::runAfterDelay(uint64_t delayNs, SurfaceDelayedJob job) noexcept {
  const auto which = static_cast<uint64_t>(job);
  if (delayNs == 0) {
    postViewCall(host_, serial_, which, &runDelayedJob);
    return;
  }
  // The timer carries the serial and the job: nothing to free when it never
  // fires.
  const uint64_t token = host_.application().scheduleTimer(
      delayNs, false,
      [](void* context, const standin::TimerFiring& f) {
        auto* h = static_cast<VorlinAppKitHost*>(context);
        if (VorlinMetalSurfaceView* v = h->surfaceViewWithSerial(f.userData >> 8)) {
          Retain keep(*v);
          runDelayedJob(*v, f.userData & 0xFF);
        }
      },
      &host_, serial_ << 8 | which, false);
  // A full timer table: on the next turn instead of never.
  if (token == 0) postViewCall(host_, serial_, which, &runDelayedJob);
}

void VorlinMetalSurfaceView::forgetResponder(const standin::Responder* r) noexcept {
  if (standin::Window* w = window(); w != nullptr && w->mouseDownResponder == r) w->mouseDownResponder = nullptr;
}

// The loop's clock, one past it: a virtual clock starts at 0, which the
// pacing clock keeps for "never emitted".
uint64_t VorlinMetalSurfaceView::nowNs() const noexcept { return host_.application().loopTimeNs() + 1; }

void VorlinMetalSurfaceView::viewDidMoveToWindow() noexcept {
  Retain keep(*this);
  standin::Window* w = window();
  if (metalLayer) metalLayer->opaque = w == nullptr || w->opaque;
  updateDrawableSize();
  if (released_) return;
  surfaceTrackingOptions = w != nullptr ? kTrackingAreaOptions : 0;
  if (observedWindow_ != nullptr) observedWindow_->removeOcclusionObserver(this);
  observedWindow_ = nullptr;
  const standin::OcclusionObserver observer{
      this, [](void* self, standin::Window& changed) {
        static_cast<VorlinMetalSurfaceView*>(self)->windowOcclusionStateChanged(changed);
      }};
  if (w != nullptr && w->addOcclusionObserver(observer)) observedWindow_ = w;
}

void VorlinMetalSurfaceView::windowOcclusionStateChanged(standin::Window& w) noexcept {
  Retain keep(*this);
  if (&w != observedWindow_ || (w.occlusionState() & standin::kOcclusionStateVisible) == 0) return;
  rescheduleParkedFrameEventEmission();
  if (!released_ && glassFlushPending) renderFrame();
}

void VorlinMetalSurfaceView::updateDrawableSize() noexcept {
  if (!metalLayer || released_) return;
  Retain keep(*this);
  const standin::Screen& screen = host_.application().mainScreen();
  double scale = 0;
  if (const standin::Window* w = window()) {
    scale = w->backingScale > 0 ? w->backingScale : screen.connected ? screen.backingScale : 0;
  }
  if (!(scale > 0) && screen.connected) scale = screen.backingScale;
  if (!(scale > 0)) scale = 1.0;
  const double width = std::max(1.0, std::ceil(boundsWidth() * scale));
  const double height = std::max(1.0, std::ceil(boundsHeight() * scale));
  const bool changed = std::fabs(width - lastDrawableWidth) > 0.5 || std::fabs(height - lastDrawableHeight) > 0.5 ||
                       std::fabs(scale - lastScale) > 0.001;
  metalLayer->contentsScale = scale;
  metalLayer->setDrawableSize(width, height);
  lastDrawableWidth = width;
  lastDrawableHeight = height;
  lastScale = scale;
  if (!changed) return;
  // The report goes out on the next turn of the main queue, so that the
  // runtime never hears of it inside its own call (a present, a frame
  // request); several changes in one turn report once. Before the view is
  // configured there is nobody to report to (its own report follows).
  if (!resizeReportPosted_ && !label_.empty()) {
    resizeReportPosted_ = true;
    postViewCall(host_, serial_, 0, [](VorlinMetalSurfaceView& v, uint64_t) noexcept {
      v.resizeReportPosted_ = false;
      v.emitResizeEvent();
    });
  }
  requestRetainedCanvasFrame();
}

// ---------------------------------------------------------------------------
// The software-pixel present

bool VorlinMetalSurfaceView::presentPixels(const PixelPresent& p, std::span<const uint8_t> rgba) noexcept {
  Retain keep(*this);
  const uint64_t W = p.width, H = p.height;
  uint64_t rowBytes = 0, length = 0;
  // Sides beyond what a texture of the canvas takes, and products that
  // overflow, are refused before anything is read.
  if (released_ || !isAvailable() || W == 0 || H == 0 || W > kMaxPresentSide || H > kMaxPresentSide ||
      rgba.data() == nullptr || __builtin_mul_overflow(W, uint64_t{4}, &rowBytes) ||
      __builtin_mul_overflow(rowBytes, H, &length) || length != rgba.size() || !ensureCanvasPresenter()) {
    return false;
  }
  // A composite still queued would land over the pixels uploaded here.
  if (canvasCompositeLastCommandBuffer) {
    canvasCompositeLastCommandBuffer->waitUntilCompleted();
    canvasCompositeLastCommandBuffer.reset();
  }
  const bool sourceIsMirror = rgba.data() == canvasPacketPixels.data;
  const standin::Window* w = window();
  // A transparent window's texture holds premultiplied pixels. They are
  // premultiplied straight into the mirror (which keeps what was uploaded
  // anyway), region by region, and uploaded from there: no scratch copy,
  // and a dirty present premultiplies only what it uploads.
  const bool premultiply = w != nullptr && !w->opaque && !p.sourceIsPremultiplied;

  const bool reused = canvasTexture && canvasTexture->width() == W && canvasTexture->height() == H;
  gpu::Ref<gpu::Texture> texture = canvasTexture;
  bool renderable = canvasTextureRenderable;
  if (!reused) {
    renderable = VorlinGpuCompositeEnabled() && device->hasUnifiedMemory();
    gpu::TextureDescriptor d;
    d.format = gpu::PixelFormat::rgba8Unorm;
    d.width = W;
    d.height = H;
    d.usage = gpu::kUsageShaderRead | (renderable ? gpu::kUsageRenderTarget : 0u);
    texture = device->makeTexture(d);
    if (!texture) return false;
  }
  // The mirror is made before anything changes, so that a lack of memory
  // leaves the last frame as it was.
  const bool mirrorFits = canvasPacketPixels.data != nullptr && canvasPacketPixelWidth == W &&
                          canvasPacketPixelHeight == H && canvasPacketPixels.size == length;
  if (!mirrorFits) {
    // The mirror as the source keeps its bytes (it has the right length):
    // only its shape is new.
    if (sourceIsMirror && canvasPacketPixels.size != length) return false;
    if (!sourceIsMirror && !canvasPacketPixels.reset(length)) {
      canvasPacketPixelWidth = canvasPacketPixelHeight = 0;
      canvasPacketPixelsValid = false;
      return false;
    }
    canvasPacketPixelWidth = W;
    canvasPacketPixelHeight = H;
    canvasPacketPixelsValid = sourceIsMirror;
  }
  canvasTexture = texture;
  canvasTextureWidth = W;
  canvasTextureHeight = H;
  canvasTextureRenderable = renderable;
  canvasCompositeContentValid = false;

  const bool partial = p.hasDirtyRect && reused && p.scale > 0 && p.dirty.width > 0 && p.dirty.height > 0;
  // Where the uploaded bytes come from: the mirror once it holds them.
  const bool viaMirror = premultiply || sourceIsMirror;
  const std::span<const uint8_t> source = viaMirror ? std::span<const uint8_t>(canvasPacketPixels.span()) : rgba;
  const auto upload = [&](const PixelRegion& r) {
    const size_t offset = static_cast<size_t>((r.y * W + r.x) * 4);
    // The mirror takes the region's rows (premultiplied when asked), unless
    // it is itself the source.
    if (!sourceIsMirror) {
      const size_t rowLength = static_cast<size_t>(r.width * 4);
      const bool whole = r.x == 0 && r.width == W;
      for (uint64_t row = 0; row < r.height; row += whole ? r.height : 1) {
        const size_t at = offset + static_cast<size_t>(row * rowBytes);
        const size_t n = whole ? static_cast<size_t>(r.height * rowBytes) : rowLength;
        if (premultiply) {
          premultiplyRgba(rgba.subspan(at, n), canvasPacketPixels.span().subspan(at, n));
        } else {
          std::memcpy(canvasPacketPixels.data + at, rgba.data() + at, n);
        }
      }
      if (!partial) canvasPacketPixelsValid = true;
    }
    (void)canvasTexture->replaceRegion(gpu::Region{r.x, r.y, r.width, r.height}, 0, source.subspan(offset), rowBytes);
  };
  if (!partial) {
    upload(PixelRegion{0, 0, W, H});
  } else if (p.dirtyRects != nullptr) {
    for (const standin::Rect& rect : *p.dirtyRects) {
      const PixelRegion r = snappedDirtyRegion(rect, p.scale, W, H);
      if (r.width != 0 && r.height != 0) upload(r);
    }
  } else {
    const PixelRegion r = snappedDirtyRegion(p.dirty, p.scale, W, H);
    // Nothing changed on screen: the surface keeps showing what it shows.
    if (r.width == 0 || r.height == 0) return true;
    upload(r);
  }
  hasCanvasTexture = true;
  stopDisplayTimer();
  renderFrame();
  return true;
}

// ---------------------------------------------------------------------------
// The presenter

bool VorlinMetalSurfaceView::ensureCanvasPresenter() noexcept {
  if (canvasRenderPipeline && canvasSampler) return true;
  if (!device || !metalLayer) return false;
  gpu::Ref<gpu::Library> library = device->makeLibrary(kPresenterSource);
  if (!library) return false;
  const gpu::Ref<gpu::Function> vertex = library->makeFunction("vorlin_canvas_vertex");
  const gpu::Ref<gpu::Function> fragment = library->makeFunction("vorlin_canvas_fragment");
  if (!vertex || !fragment) return false;
  gpu::Ref<gpu::RenderPipeline> pipeline =
      device->makeRenderPipeline("vorlin canvas presenter", vertex.get(), fragment.get(), metalLayer->pixelFormat());
  if (!pipeline) return false;
  gpu::Ref<gpu::Sampler> sampler = device->makeSampler();
  if (!sampler) return false;
  canvasRenderPipeline = pipeline;
  canvasSampler = sampler;
  return true;
}

// What a present's GPU completion hands to the main queue.
struct VorlinMetalSurfaceView::Completion {
  VorlinAppKitHost* host = nullptr;
  standin::Application* app = nullptr;
  uint64_t serial = 0;
  gpu::Ref<gpu::Buffer> sample;
  bool nonblank = false;
  uint32_t color = 0;
};

void VorlinMetalSurfaceView::onCompleted(void* context, gpu::CommandBuffer& buffer) noexcept {
  // The GPU's thread: only the captured buffer and the status are read.
  auto* c = static_cast<Completion*>(context);
  uint8_t b[4]{};
  if (c->sample && buffer.status() == gpu::CommandBufferStatus::completed && c->sample->read(0, b)) {
    c->color = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    // Alpha alone does not make a pixel visible.
    c->nonblank = b[0] != 0 || b[1] != 0 || b[2] != 0;
  }
  if (!c->nonblank) c->color = 0;
  c->sample.reset();
  const standin::Block block{[](void* p) {
                               auto* done = static_cast<Completion*>(p);
                               const Completion result{done->host, done->app,      done->serial,
                                                       {},         done->nonblank, done->color};
                               delete done;
                               if (VorlinMetalSurfaceView* v = result.host->surfaceViewWithSerial(result.serial)) {
                                 Retain keep(*v);
                                 v->presentCompleted(result.nonblank, result.color);
                               }
                             },
                             c, [](void* p) { delete static_cast<Completion*>(p); }};
  if (!c->app->post(block)) delete c;
}

void VorlinMetalSurfaceView::presentCompleted(bool nonblank, uint32_t color) noexcept {
  if (nonblank) {
    verifiedNonblankFrame = true;
    lastSampleColor = color;
  }
  renderedFrame = true;
  scheduleFrameEventEmissionForPresentCompletion(true);
}

void VorlinMetalSurfaceView::renderFrame() noexcept {
  Retain keep(*this);
  if (released_ || !isAvailable() || isHidden() || !(boundsWidth() > 0) || !(boundsHeight() > 0)) return;
  updateDrawableSize();
  if (released_) return;
  const bool trace = VorlinGpuFrameTraceEnabled();
  const standin::Window* w = window();
  if (w != nullptr && (w->occlusionState() & standin::kOcclusionStateVisible) == 0 && hasEverPresented) {
    if (trace) std::fprintf(stderr, "vorlin: gpu frame-trace path=occluded frame=%lu\n", frameIndex);
    glassFlushPending = true;
    scheduleFrameEventEmission();
    return;
  }
  standin::Application& app = host_.application();
  const uint64_t vendStart = trace ? app.wallClockNs() : 0;
  gpu::Ref<gpu::Drawable> drawable = metalLayer->nextDrawable();
  if (trace) {
    const uint64_t took = app.wallClockNs() - vendStart;
    std::fprintf(stderr, "vorlin: gpu frame-trace path=%s frame=%lu vend_us=%llu\n",
                 drawable ? "present" : "nil-drawable", frameIndex, static_cast<unsigned long long>(took / 1000));
  }
  if (!drawable) {
    glassFlushPending = true;
    scheduleFrameEventEmission();
    return;
  }
  gpu::ClearColor clear{0.965, 0.973, 0.988, 1};
  if (!hasCanvasTexture) {
    constexpr double kTwoPi = 6.283185307179586;
    const double phase = static_cast<double>(frameIndex % 360) / 360.0;
    clear.red = 0.10 + 0.08 * std::sin(kTwoPi * phase);
    clear.green = 0.18 + 0.10 * std::sin(kTwoPi * (phase + 0.33));
    clear.blue = 0.34 + 0.16 * std::sin(kTwoPi * (phase + 0.66));
  }
  if (w != nullptr && !w->opaque) clear = gpu::ClearColor{0, 0, 0, 0};
  gpu::Ref<gpu::CommandBuffer> buffer = commandQueue->makeCommandBuffer();
  if (!buffer) return;
  gpu::Texture& target = drawable->texture();
  gpu::RenderEncoder encoder = buffer->renderEncoder(gpu::RenderPass{&target, gpu::LoadAction::clear, clear});
  // A resize whose new frame has not arrived yet shows the clear colour.
  if (hasCanvasTexture && canvasTexture && canvasRenderPipeline && canvasSampler &&
      canvasTexture->width() == target.width() && canvasTexture->height() == target.height()) {
    encoder.setRenderPipeline(canvasRenderPipeline.get());
    encoder.setFragmentTexture(canvasTexture.get(), 0);
    encoder.setFragmentSampler(canvasSampler.get(), 0);
    encoder.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
  }
  encoder.endEncoding();
  gpu::Ref<gpu::Buffer> sample;
  if (!verifiedNonblankFrame) {
    if (!sampleBuffer) sampleBuffer = device->makeBuffer(256);
    if (sampleBuffer) {
      gpu::BlitEncoder blit = buffer->blitEncoder();
      blit.copyFromTexture(&target, 0, 0, gpu::Region{target.width() / 2, target.height() / 2, 1, 1},
                           sampleBuffer.get(), 0, 256, 256);
      blit.endEncoding();
      sample = sampleBuffer;
    }
  }
  if (auto* c = new (std::nothrow) Completion{&host_, &app, serial_, sample, false, 0}) {
    buffer->addCompletedHandler(&VorlinMetalSurfaceView::onCompleted, c);
  }
  glassFlushPending = false;
  buffer->presentDrawable(drawable.get());
  buffer->commit();
  hasEverPresented = true;
  ++frameIndex;
}

// ---------------------------------------------------------------------------
// The frame clock

uint64_t VorlinMetalSurfaceView::screenFrameInterval() const noexcept {
  const standin::Screen& screen = host_.application().mainScreen();
  if (!screen.connected) return kNoScreenFrameIntervalNs;
  return screenFrameIntervalNs(screen.maximumFramesPerSecond);
}

bool VorlinMetalSurfaceView::occludedFramePacingActive() const noexcept {
  const standin::Window* w = window();
  return w != nullptr && (w->occlusionState() & standin::kOcclusionStateVisible) == 0 && hasEverPresented;
}

void VorlinMetalSurfaceView::stopDisplayTimer() noexcept {
  if (displayTimer == 0) return;
  host_.application().invalidateTimer(displayTimer);
  displayTimer = 0;
}

void VorlinMetalSurfaceView::endFrameChannelActivity() noexcept {
  if (frameChannelActivity == 0) return;
  standin::process_activity::end(frameChannelActivity);
  frameChannelActivity = 0;
}

void VorlinMetalSurfaceView::cancelPacing() noexcept {
  stopDisplayTimer();
  ++frameEventEmissionGeneration;
  frameEventEmissionScheduled = false;
  endFrameChannelActivity();
}

void VorlinMetalSurfaceView::requestRetainedCanvasFrame() noexcept {
  Retain keep(*this);
  if (released_) return;
  if (hasCanvasTexture) {
    scheduleFrameEventEmission();
    return;
  }
  if (retainedFrameRequestPending || firstCanvasFrameRequestEmitted) return;
  firstCanvasFrameRequestEmitted = true;
  retainedFrameRequestPending = true;
  postViewCall(host_, serial_, 0,
               [](VorlinMetalSurfaceView& v, uint64_t) noexcept { v.emitFirstCanvasFrameRequest(); });
}

void VorlinMetalSurfaceView::flushQueuedFirstCanvasFrameRequestNow() noexcept {
  Retain keep(*this);
  if (retainedFrameRequestPending && !hasCanvasTexture) emitFirstCanvasFrameRequest();
}

void VorlinMetalSurfaceView::emitFirstCanvasFrameRequest() noexcept {
  if (!retainedFrameRequestPending) return;
  retainedFrameRequestPending = false;
  if (hasCanvasTexture) {
    scheduleFrameEventEmission();
    return;
  }
  // A surface that cannot draw now has spent its request; the placeholder's
  // presents bring the frames from here.
  if (!isDrawable()) return;
  updateDrawableSize();
  if (released_) return;
  retainedFrameLastEmitNs = nowNs();
  const uint64_t index = frameIndex++;
  armedForAnimation_ = false;
  emitFrameEvent(index, 0, false, false);
}

void VorlinMetalSurfaceView::noteGpuSurfaceInputActivity() noexcept {
  Retain keep(*this);
  inputDrivenFramePending = true;
  rescheduleParkedFrameEventEmission();
}

void VorlinMetalSurfaceView::scheduleFrameEventEmissionForPresentCompletion(bool presentCompletion) noexcept {
  if (!isDrawable()) return;
  if (frameEventEmissionScheduled) {
    // A present's completion replaces a waiting emission; anything else
    // rides on it.
    if (!presentCompletion) return;
    ++frameEventEmissionGeneration;
    frameEventEmissionScheduled = false;
  }
  frameEventEmissionScheduled = true;
  if (frameChannelActivity == 0) {
    frameChannelActivity = standin::process_activity::begin(
        standin::process_activity::kUserInitiatedAllowingIdleSystemSleep | standin::process_activity::kLatencyCritical,
        kProcessActivityReason);
  }
  uint64_t interval = screenFrameInterval();
  if (!presentCompletion && !inputDrivenFramePending && occludedFramePacingActive()) interval = kOccludedIntervalNs;
  // Delays come from the monotonic clock, so that a step of the wall clock
  // neither stalls nor hurries the frames.
  const uint64_t now = nowNs();
  uint64_t delay = 0;
  if (retainedFrameLastEmitNs != 0 && retainedFrameLastEmitNs + interval > now) {
    delay = retainedFrameLastEmitNs + interval - now;
  }
  // Before any content the frames only animate the placeholder.
  armedForAnimation_ = !hasCanvasTexture;
  const uint64_t data = armedData(serial_, frameEventEmissionGeneration);
  if (delay == 0) {
    postViewCall(host_, serial_, data, &VorlinMetalSurfaceView::fireArmedEmission);
    return;
  }
  const uint64_t token = host_.application().scheduleTimer(
      delay, false,
      [](void* context, const standin::TimerFiring& f) {
        auto* h = static_cast<VorlinAppKitHost*>(context);
        if (VorlinMetalSurfaceView* v = h->surfaceViewWithSerial(f.userData >> 32)) {
          Retain keep(*v);
          fireArmedEmission(*v, f.userData);
        }
      },
      &host_, data, armedForAnimation_);
  // A full timer table: the emission goes out on the next turn instead of
  // never.
  if (token == 0) postViewCall(host_, serial_, data, &VorlinMetalSurfaceView::fireArmedEmission);
}

void VorlinMetalSurfaceView::fireArmedEmission(VorlinMetalSurfaceView& v, uint64_t armed) noexcept {
  // Superseded by a later arming: nothing at all.
  if ((v.frameEventEmissionGeneration & 0xFFFF'FFFF) != (armed & 0xFFFF'FFFF)) return;
  v.frameEventEmissionScheduled = false;
  v.emitScheduledFrameEvent();
  // The runtime's answer armed nothing: the channel goes idle.
  if (!v.released_ && !v.frameEventEmissionScheduled) v.endFrameChannelActivity();
}

void VorlinMetalSurfaceView::rescheduleParkedFrameEventEmission() noexcept {
  if (!frameEventEmissionScheduled) return;
  ++frameEventEmissionGeneration;
  frameEventEmissionScheduled = false;
  scheduleFrameEventEmission();
  if (!frameEventEmissionScheduled) endFrameChannelActivity();
}

void VorlinMetalSurfaceView::advanceRetainedFramePacingClock() noexcept {
  retainedFrameLastEmitNs = advancedPacingClock(retainedFrameLastEmitNs, nowNs(), screenFrameInterval());
}

void VorlinMetalSurfaceView::emitScheduledFrameEvent() noexcept {
  if (!isDrawable()) return;
  inputDrivenFramePending = false;
  updateDrawableSize();
  if (released_) return;
  advanceRetainedFramePacingClock();
  const uint64_t index = frameIndex++;
  const bool nonblank = verifiedNonblankFrame || hasCanvasTexture;
  const uint32_t color = verifiedNonblankFrame ? lastSampleColor : 0;
  emitFrameEvent(index, color, nonblank, occludedFramePacingActive());
}

namespace {

// A copy of the label that outlives the view: the event callback may close
// it while the event is still being read.
struct EventLabel {
  standin::OwnedBytes bytes;
  [[nodiscard]] VorlinAppKitText text() const noexcept {
    const std::string_view v = bytes.view();
    return VorlinAppKitText{v.data(), v.size()};
  }
};

}  // namespace

void VorlinMetalSurfaceView::emitFrameEvent(uint64_t index, uint32_t sampleColor, bool nonblank,
                                            bool occluded) noexcept {
  EventLabel label;
  if (released_ || label_.empty() || !label.bytes.assign(label_.view())) return;
  VorlinAppKitEvent e{.kind = VorlinAppKitEventKindSurfaceFrame, .windowId = windowId_};
  e.width = boundsWidth();
  e.height = boundsHeight();
  e.scale = lastScale > 0 ? lastScale : 1.0;
  e.viewLabel = label.text();
  e.frameIndex = index;
  e.timestampNs = host_.application().wallClockNs();
  e.frameIntervalNs = screenFrameInterval();
  e.nonblank = nonblank ? 1u : 0u;
  e.sampleColor = sampleColor;
  // Each packet's times travel in one frame event.
  e.packetDecodeNs = lastPacketDecodeNs;
  e.packetDrawNs = lastPacketDrawNs;
  lastPacketDecodeNs = 0;
  lastPacketDrawNs = 0;
  e.occluded = occluded ? 1u : 0u;
  const bool animation = armedForAnimation_;
  VorlinAppKitHost& host = host_;
  host.emitEvent(e);
  host.scheduleFrame(animation);
}

void VorlinMetalSurfaceView::emitResizeEvent() noexcept {
  EventLabel label;
  if (released_ || view_ == nullptr || label_.empty() || !label.bytes.assign(label_.view())) return;
  VorlinAppKitEvent e{.kind = VorlinAppKitEventKindSurfaceResized, .windowId = windowId_};
  e.width = boundsWidth();
  e.height = boundsHeight();
  e.scale = lastScale > 0 ? lastScale : 1.0;
  const standin::Rect& f = view_->frame;
  e.x = f.x;
  // From the top of the superview (the window's content view when the view
  // sits in it directly).
  e.y = f.y;
  if (view_->superview != nullptr) {
    e.y = view_->superview->frame.height - (f.y + f.height);
  } else if (const standin::Window* w = window()) {
    e.y = w->contentRect().height - (f.y + f.height);
  }
  e.viewLabel = label.text();
  host_.emitEvent(e);
}

}  // namespace vorlin::host
