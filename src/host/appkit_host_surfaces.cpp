// The host's GPU surfaces as the runtime drives them: frames paced to the
// loop's frame slots, presented pixels, reports of changed surface frames,
// their accessibility nodes and scroll areas.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/appkit_host.hpp"
#include "standin/session_script.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::host {
namespace {

// The display's frame interval as the surface reports it: the stand-in's
// screen runs at 60 Hz.
constexpr uint64_t kSurfaceFrameIntervalNs = kFrameTickNs;

// The wait from `now` to the next frame slot strictly after it, so that a
// request made exactly on a slot waits for the following one.
uint64_t untilNextSlot(uint64_t now) noexcept { return kSurfaceFrameIntervalNs - now % kSurfaceFrameIntervalNs; }

bool sameRect(const standin::Rect& a, const standin::Rect& b) noexcept {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A copy of a view label that outlives the view: the event callback may
// close the view while the event is still being read.
struct LabelCopy {
  standin::OwnedBytes bytes;
  [[nodiscard]] VorlinAppKitText text() const noexcept {
    const std::string_view v = bytes.view();
    return VorlinAppKitText{v.data(), v.size()};
  }
};

// The hash a record line carries: wyhash (seed 0) over every member of
// every node in order as received, numbers as their little-endian bytes
// (f64 by their bit patterns), texts as their u64 length and then their
// bytes. Equal lists give equal hashes, whatever the texts' addresses.
class NodeHash {
 public:
  void node(const VorlinAppKitWidgetAccessibilityNode& n) noexcept {
    word(n.widgetId);
    word(n.role);
    text(n.label);
    text(n.value);
    text(n.placeholder);
    word(n.hasSelection);
    word(n.selectionStart);
    word(n.selectionEnd);
    word(n.hasComposition);
    word(n.compositionStart);
    word(n.compositionEnd);
    word(n.hasNumericValue);
    real(n.numericValue);
    word(n.hasRowIndex);
    word(n.rowIndex);
    word(n.hasColumnIndex);
    word(n.columnIndex);
    word(n.hasRowCount);
    word(n.rowCount);
    word(n.hasColumnCount);
    word(n.columnCount);
    word(n.hasPosition);
    word(n.position);
    word(n.hasSetSize);
    word(n.setSize);
    word(n.hasRangeValue);
    real(n.rangeValue);
    word(n.hasRangeMinimum);
    real(n.rangeMinimum);
    word(n.hasRangeMaximum);
    real(n.rangeMaximum);
    real(n.x);
    real(n.y);
    real(n.width);
    real(n.height);
    word(n.states);
    word(n.actions);
  }
  [[nodiscard]] uint64_t final() const noexcept { return hash_.final(); }

 private:
  void word(uint64_t v) noexcept {
    uint8_t b[8];
    for (size_t i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    hash_.update(std::span<const uint8_t>(b, 8));
  }
  void real(double v) noexcept {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    word(bits);
  }
  void text(const VorlinAppKitText& t) noexcept {
    const uint64_t len = t.ptr != nullptr ? t.len : 0;
    word(len);
    if (len > 0) hash_.update(std::string_view(t.ptr, static_cast<size_t>(len)));
  }
  Wyhash hash_{0};
};

}  // namespace

standin::View* VorlinAppKitHost::gpuSurface(uint64_t windowId, std::string_view label) const noexcept {
  standin::View* v = app_->view(windowId, label);
  return v != nullptr && v->kind == VorlinAppKitViewKindGpuSurface ? v : nullptr;
}

// ---------------------------------------------------------------------------
// Paced frames

bool VorlinAppKitHost::requestGpuSurfaceFrame(uint64_t windowId, std::string_view label) noexcept {
  standin::View* v = gpuSurface(windowId, label);
  if (v == nullptr) return false;
  // One frame is owed at most: further requests before it comes ride on it.
  if (v->surfaceFrameTimer != 0) return true;
  if (v->surfaceSerial == 0) v->surfaceSerial = nextSurfaceSerial_++;
  const uint64_t token = app_->scheduleTimer(
      untilNextSlot(app_->loopTimeNs()), false,
      [](void* host, const standin::TimerFiring& f) {
        static_cast<VorlinAppKitHost*>(host)->emitGpuSurfaceFrame(f.userData, f.token);
      },
      this, v->surfaceSerial);
  // A full timer table leaves the frame unarmed; the caller hears of it.
  v->surfaceFrameTimer = token;
  return token != 0;
}

void VorlinAppKitHost::emitGpuSurfaceFrame(uint64_t serial, uint64_t timerToken) noexcept {
  standin::View* v = nullptr;
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    standin::View* candidate = app_->viewAt(i);
    if (candidate != nullptr && candidate->surfaceSerial == serial) v = candidate;
  }
  // The surface was closed after its request: the frame has nobody to go to.
  if (v == nullptr || v->surfaceFrameTimer != timerToken) return;
  v->surfaceFrameTimer = 0;
  if (didShutdown_.load()) return;
  const standin::Window* w = app_->window(v->windowId);
  LabelCopy label;
  if (!label.bytes.assign(v->label.view())) return;
  VorlinAppKitEvent e{.kind = VorlinAppKitEventKindSurfaceFrame, .windowId = v->windowId};
  e.width = v->frame.width;
  e.height = v->frame.height;
  e.scale = app_->mainScreen().backingScale;
  e.viewLabel = label.text();
  e.frameIndex = ++v->surfaceFramesSent;
  e.timestampNs = app_->wallClockNs();
  e.frameIntervalNs = kSurfaceFrameIntervalNs;
  // The surface draws nothing yet: nothing was verified non-blank, there is
  // no centre pixel to sample and no packet took time.
  e.nonblank = 0;
  e.sampleColor = 0;
  e.packetDecodeNs = 0;
  e.packetDrawNs = 0;
  // A surface whose window is off screen (hidden, closed to the Dock or
  // minimized) still gets its frame, marked as not seen.
  e.occluded = w == nullptr || !w->shown || w->miniaturized ? 1u : 0u;
  emitEvent(e);
}

bool VorlinAppKitHost::presentGpuSurfacePixels(uint64_t windowId, std::string_view label, uint64_t width,
                                               uint64_t height, double scale, const standin::Rect* dirty,
                                               std::span<const uint8_t> rgba) noexcept {
  standin::View* v = gpuSurface(windowId, label);
  if (v == nullptr || !v->present(width, height, scale, dirty, rgba)) return false;
  // A window that waits for its first painted frame shows with it.
  showDeferredWindowIfPending(windowId, "first-present");
  // Nobody acts on a surface before it shows anything.
  if (inputWaitsForPresent_) startInputRoad();
  return true;
}

void VorlinAppKitHost::cancelGpuSurfaceFrames() noexcept {
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    standin::View* v = app_->viewAt(i);
    if (v == nullptr || v->surfaceFrameTimer == 0) continue;
    app_->invalidateTimer(v->surfaceFrameTimer);
    v->surfaceFrameTimer = 0;
  }
}

// ---------------------------------------------------------------------------
// Resize reports

void VorlinAppKitHost::noteSurfaceFrame(standin::View& v, const standin::Rect& given, bool initial) noexcept {
  const bool changed = !sameRect(v.surfaceFrame, given);
  v.surfaceFrame = given;
  if (initial) v.surfaceReportedFrame = given;
  if (initial || !changed || v.kind != VorlinAppKitViewKindGpuSurface) return;
  v.surfaceResizePending = true;
  // The surface lays out after the call that moved it, as a view does on
  // the next pass of the run loop: the report never enters the caller's
  // own event handling, and several changes in one turn report once.
  if (surfaceResizeFlushPosted_) return;
  surfaceResizeFlushPosted_ = app_->post(standin::Block{
      [](void* host) { static_cast<VorlinAppKitHost*>(host)->flushGpuSurfaceResizes(); }, this, nullptr});
}

void VorlinAppKitHost::flushGpuSurfaceResizes() noexcept {
  surfaceResizeFlushPosted_ = false;
  // One surface at a time, looked up afresh: the callback may change or
  // close views meanwhile.
  for (;;) {
    standin::View* v = nullptr;
    for (size_t i = 0; i < app_->viewCount() && v == nullptr; ++i) {
      standin::View* candidate = app_->viewAt(i);
      if (candidate != nullptr && candidate->surfaceResizePending) v = candidate;
    }
    if (v == nullptr) return;
    v->surfaceResizePending = false;
    // Changed and changed back within one turn: nothing to report.
    if (didShutdown_.load() || sameRect(v->surfaceFrame, v->surfaceReportedFrame)) continue;
    v->surfaceReportedFrame = v->surfaceFrame;
    LabelCopy label;
    if (!label.bytes.assign(v->label.view())) continue;
    VorlinAppKitEvent e{.kind = VorlinAppKitEventKindSurfaceResized, .windowId = v->windowId};
    e.x = v->surfaceFrame.x;
    e.y = v->surfaceFrame.y;
    e.width = v->surfaceFrame.width;
    e.height = v->surfaceFrame.height;
    e.scale = app_->mainScreen().backingScale;
    e.viewLabel = label.text();
    emitEvent(e);
  }
}

// ---------------------------------------------------------------------------
// Scroll areas and accessibility nodes

bool VorlinAppKitHost::setGpuSurfaceScrollDrivers(uint64_t windowId, std::string_view label,
                                                  std::span<const VorlinAppKitScrollDriver> drivers,
                                                  std::span<const double> occluders) noexcept {
  if (gpuSurface(windowId, label) == nullptr || drivers.size() > kScrollDriverCapacity ||
      occluders.size() > kOccluderCapacity * 4 || occluders.size() % 4 != 0) {
    return false;
  }
  std::copy(drivers.begin(), drivers.end(), scrollDrivers_);
  scrollDriverCount_ = drivers.size();
  std::copy(occluders.begin(), occluders.end(), occluders_);
  occluderCount_ = occluders.size() / 4;
  return true;
}

bool VorlinAppKitHost::updateWidgetAccessibility(uint64_t windowId, std::string_view label,
                                                 std::span<const VorlinAppKitWidgetAccessibilityNode> nodes) noexcept {
  if (nodes.size() > SurfaceAccessibilityRecord::kEntryCapacity) return false;
  standin::View* v = gpuSurface(windowId, label);
  if (label.size() > SurfaceAccessibilityRecord::kLabelCapacity || v == nullptr) return false;
  if (accessibility_ == nullptr) {
    accessibility_.reset(new (std::nothrow) SurfaceAccessibilityRecord[kNativeViewCapacity]);
    if (accessibility_ == nullptr) return false;
  }
  if (v->surfaceSerial == 0) v->surfaceSerial = nextSurfaceSerial_++;
  // The surface's own record, else one whose surface is gone.
  SurfaceAccessibilityRecord* r = nullptr;
  for (size_t i = 0; i < kNativeViewCapacity && r == nullptr; ++i) {
    SurfaceAccessibilityRecord& c = accessibility_[i];
    if (c.surfaceSerial == v->surfaceSerial) r = &c;
  }
  for (size_t i = 0; i < kNativeViewCapacity && r == nullptr; ++i) {
    SurfaceAccessibilityRecord& c = accessibility_[i];
    const standin::View* owner = c.surfaceSerial != 0 ? gpuSurface(c.windowId, c.labelView()) : nullptr;
    if (owner == nullptr || owner->surfaceSerial != c.surfaceSerial) r = &c;
  }
  // One record per surface that can exist: there is always one.
  if (r == nullptr) return false;
  r->surfaceSerial = v->surfaceSerial;
  r->windowId = windowId;
  std::memcpy(r->label, label.data(), label.size());
  r->labelLen = static_cast<uint8_t>(label.size());
  r->count = nodes.size();
  uint64_t ids[SurfaceAccessibilityRecord::kEntryCapacity];
  for (size_t i = 0; i < nodes.size(); ++i) {
    const VorlinAppKitWidgetAccessibilityNode& n = nodes[i];
    AccessibilityEntryRecord& e = r->entries[i];
    e.widgetId = n.widgetId;
    e.x = n.x;
    e.y = n.y;
    e.width = n.width;
    e.height = n.height;
    const size_t len = n.label.ptr != nullptr ? static_cast<size_t>(n.label.len) : 0;
    e.labelWhole = len <= AccessibilityEntryRecord::kLabelCapacity;
    e.labelLen = static_cast<uint16_t>(e.labelWhole ? len : AccessibilityEntryRecord::kLabelCapacity);
    if (e.labelLen > 0) std::memcpy(e.label, n.label.ptr, e.labelLen);
    ids[i] = n.widgetId;
  }
  if (standin::session_script::recordOpen()) {
    NodeHash hash;
    for (const VorlinAppKitWidgetAccessibilityNode& n : nodes) hash.node(n);
    standin::session_script::noteAccessibility(label, hash.final(), std::span<const uint64_t>(ids, nodes.size()));
  }
  return true;
}

const SurfaceAccessibilityRecord* VorlinAppKitHost::surfaceAccessibility(uint64_t windowId,
                                                                         std::string_view label) const noexcept {
  const standin::View* v = gpuSurface(windowId, label);
  if (accessibility_ == nullptr || v == nullptr || v->surfaceSerial == 0) return nullptr;
  for (size_t i = 0; i < kNativeViewCapacity; ++i) {
    const SurfaceAccessibilityRecord& c = accessibility_[i];
    if (c.surfaceSerial == v->surfaceSerial) return &c;
  }
  return nullptr;
}

}  // namespace vorlin::host
