// The host's GPU surfaces as the runtime drives them: the entries that find
// a surface view and forward to it (frame requests, input notes, presented
// pixels), the geometry a surface takes and reports, the window's clear
// colour, and the surfaces' accessibility nodes and scroll areas.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/appkit_host.hpp"
#include "standin/session_script.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::host {
namespace {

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

VorlinMetalSurfaceView* VorlinAppKitHost::surfaceView(uint64_t windowId, std::string_view label) const noexcept {
  return VorlinMetalSurfaceView::of(gpuSurface(windowId, label));
}

VorlinMetalSurfaceView* VorlinAppKitHost::surfaceViewWithSerial(uint64_t serial) const noexcept {
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    VorlinMetalSurfaceView* v = VorlinMetalSurfaceView::of(app_->viewAt(i));
    if (v != nullptr && v->serial() == serial) return v;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Frames and presents

bool VorlinAppKitHost::requestGpuSurfaceFrame(uint64_t windowId, std::string_view label) noexcept {
  VorlinMetalSurfaceView* v = surfaceView(windowId, label);
  if (v == nullptr) return false;
  v->requestRetainedCanvasFrame();
  return true;
}

bool VorlinAppKitHost::noteGpuSurfaceInput(uint64_t windowId, std::string_view label) noexcept {
  VorlinMetalSurfaceView* v = surfaceView(windowId, label);
  if (v == nullptr) return false;
  v->noteGpuSurfaceInputActivity();
  return true;
}

bool VorlinAppKitHost::presentGpuSurfacePixels(uint64_t windowId, std::string_view label, uint64_t width,
                                               uint64_t height, double scale, const standin::Rect* dirty,
                                               std::span<const uint8_t> rgba) noexcept {
  standin::View* record = gpuSurface(windowId, label);
  VorlinMetalSurfaceView* v = VorlinMetalSurfaceView::of(record);
  if (v == nullptr) return false;
  VorlinMetalSurfaceView::Retain keep(*v);
  // Software pixels replace whatever command state the surface held.
  v->hasCanvasRetainedState = false;
  PixelPresent p{.width = width, .height = height, .scale = scale};
  if (dirty != nullptr) {
    p.hasDirtyRect = true;
    p.dirty = *dirty;
  }
  if (!v->presentPixels(p, rgba)) return false;
  // What the stand-in keeps of the frame for the tools and the session
  // record (the present dump); it never makes a present fail.
  if (!v->released()) (void)record->present(width, height, scale, dirty, rgba);
  // A window that waits for its first painted frame shows with it.
  showDeferredWindowIfPending(windowId, "first-present");
  // Nobody acts on a surface before it shows anything.
  if (inputWaitsForPresent_) startInputRoad();
  return true;
}

void VorlinAppKitHost::cancelGpuSurfaceFrames() noexcept {
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    if (VorlinMetalSurfaceView* v = VorlinMetalSurfaceView::of(app_->viewAt(i))) v->cancelPacing();
  }
}

void VorlinAppKitHost::applyWindowClearColor(uint64_t windowId, uint8_t r, uint8_t g, uint8_t b, uint8_t a) noexcept {
  const uint32_t packed = uint32_t{r} << 24 | uint32_t{g} << 16 | uint32_t{b} << 8 | a;
  standin::Window* w = windowForViews(windowId);
  if (w == nullptr) return;
  AppliedClearColor* slot = nullptr;
  for (AppliedClearColor& c : appliedClearColors_) {
    if (c.windowId == windowId) slot = &c;
  }
  if (slot != nullptr && slot->rgba == packed) return;
  // A window's first colour takes a free slot, else one whose window is gone.
  for (AppliedClearColor& c : appliedClearColors_) {
    if (slot == nullptr && (c.windowId == 0 || windowForViews(c.windowId) == nullptr)) slot = &c;
  }
  if (slot == nullptr) slot = &appliedClearColors_[0];
  *slot = AppliedClearColor{windowId, packed};
  w->backgroundColor = standin::Color{r / 255.0, g / 255.0, b / 255.0, a / 255.0};
  w->hasBackgroundColor = true;
}

// ---------------------------------------------------------------------------
// Geometry and resize reports

void VorlinAppKitHost::noteSurfaceGeometry(standin::View& v) noexcept {
  if (VorlinMetalSurfaceView::of(&v) == nullptr) return;
  v.surfaceGeometryPending = true;
  // Several changes in one turn are taken once.
  if (surfaceGeometryFlushPosted_) return;
  surfaceGeometryFlushPosted_ = app_->post(standin::Block{
      [](void* host) { static_cast<VorlinAppKitHost*>(host)->flushGpuSurfaceGeometry(); }, this, nullptr});
}

void VorlinAppKitHost::flushGpuSurfaceGeometry() noexcept {
  surfaceGeometryFlushPosted_ = false;
  // One surface at a time, looked up afresh: a report may change or close
  // views meanwhile.
  for (;;) {
    standin::View* record = nullptr;
    for (size_t i = 0; i < app_->viewCount() && record == nullptr; ++i) {
      standin::View* candidate = app_->viewAt(i);
      if (candidate != nullptr && candidate->surfaceGeometryPending) record = candidate;
    }
    if (record == nullptr) return;
    record->surfaceGeometryPending = false;
    if (VorlinMetalSurfaceView* v = VorlinMetalSurfaceView::of(record); v != nullptr && !didShutdown_.load()) {
      VorlinMetalSurfaceView::Retain keep(*v);
      v->setFrame();
    }
  }
}

void VorlinAppKitHost::emitGpuSurfaceResizes(uint64_t windowId) noexcept {
  // The serials first: a report may close views, and each is found again.
  uint64_t serials[kNativeViewCapacity];
  size_t count = 0;
  const auto walk = [&](auto&& self, const standin::View* parent) -> void {
    // Subviews in stacking order, each before its own subviews.
    uint64_t after = 0;
    for (;;) {
      standin::View* next = nullptr;
      for (size_t i = 0; i < app_->viewCount(); ++i) {
        standin::View* c = app_->viewAt(i);
        if (c == nullptr || c->windowId != windowId || c->superview != parent || c->stackOrder <= after) continue;
        if (next == nullptr || c->stackOrder < next->stackOrder) next = c;
      }
      if (next == nullptr) return;
      after = next->stackOrder;
      if (const VorlinMetalSurfaceView* v = VorlinMetalSurfaceView::of(next);
          v != nullptr && count < kNativeViewCapacity) {
        serials[count++] = v->serial();
      }
      self(self, next);
    }
  };
  walk(walk, nullptr);
  for (size_t i = 0; i < count; ++i) {
    if (VorlinMetalSurfaceView* v = surfaceViewWithSerial(serials[i])) {
      VorlinMetalSurfaceView::Retain keep(*v);
      v->emitResizeEvent();
    }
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
  if (VorlinMetalSurfaceView* v = surfaceView(windowId, label)) {
    VorlinMetalSurfaceView::Retain keep(*v);
    v->setScrollDrivers(drivers, occluders);
  }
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
  if (VorlinMetalSurfaceView* view = VorlinMetalSurfaceView::of(v)) {
    VorlinMetalSurfaceView::Retain keep(*view);
    view->updateWidgetAccessibilityWithNodes(nodes);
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
