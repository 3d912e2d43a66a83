/*
 * Describes the scroll containers of a gpu_surface view to the platform, so that it can scroll
 * them natively. A sync gathers the floating surfaces once, then walks the nodes and builds a
 * record for each container that qualifies, with its geometry, offsets and a mask of the surfaces
 * above it. Mask bits index the rectangle array passed in the same call, so the two must keep one
 * order. The list the platform accepts is stored on the view, and the next sync measures changed
 * offsets against it.
 */
#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"

#include <cmath>
#include <optional>
#include <span>

#include "vorlin/root/fixed.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::runtime::canvas_widget_scroll_drivers {

namespace {

using platform::types::GpuSurfaceScrollDriver;
using platform::types::PlatformFeature;
using platform::types::ViewKind;
using view_widget_tree::ScrollDriverOffset;
using DriverRect = platform::types::Rect;

constexpr std::string_view kLogScope = "omber_scroll_drivers";

// An offset that moved by no more than this since the accepted list does
// not count as changed: the platform's own rounding stays quiet.
constexpr float kChangedDistance = 0.5f;

// `node` is the surface's layout index; occluderMask compares it with a container's position to
// tell which lies above.
struct Occluder {
  DriverRect rect{};
  size_t node = 0;
};

struct Occluders {
  FixedVector<Occluder, kMaxOccluders> list{};
  // More surfaces than the list holds: one rectangle covers the whole view.
  bool collapsed = false;
};

bool isModalSurface(const Widget& w) noexcept {
  const bool kind = w.kind == WidgetKind::dialog || w.kind == WidgetKind::drawer || w.kind == WidgetKind::sheet;
  return kind && w.modal != 0;
}

// An anchored tooltip does not count, so containers beneath it stay unmasked.
bool isFloatingSurface(const Widget& w) noexcept {
  return (w.anchoredSurface != 0 && w.kind != WidgetKind::tooltip) || isModalSurface(w);
}

// A scroll container with an id to report, and something to scroll: a
// virtual list without items has nothing.
bool isEligible(const WidgetLayoutNode& n) noexcept {
  const Widget& w = n.widget;
  return w.kind == WidgetKind::scroll && w.id != 0 && (w.virtualized == 0 || w.itemCount != 0);
}

// The parent of node `i`, if any. Nodes are in pre-order, so a parent
// comes first; an index that does not is malformed and ends the walk.
std::optional<size_t> parentOf(std::span<const WidgetLayoutNode> nodes, size_t i) noexcept {
  const WidgetLayoutNode& n = nodes[i];
  if (n.hasParent == 0 || n.parent >= i) return std::nullopt;
  return static_cast<size_t>(n.parent);
}

// Parent indices strictly fall, so the walk ends even on malformed nodes. A node is not its own
// ancestor.
bool isAncestor(std::span<const WidgetLayoutNode> nodes, size_t ancestor, size_t node) noexcept {
  for (auto p = parentOf(nodes, node); p; p = parentOf(nodes, *p)) {
    if (*p == ancestor) return true;
  }
  return false;
}

DriverRect wholeView(const view::RuntimeView& v) noexcept {
  return {0, 0, std::fabs(v.frame.width), std::fabs(v.frame.height)};
}

DriverRect normalised(Rect r) noexcept {
  // The origin must move before the sign is dropped: x 10 with width -4 becomes x 6 with width 4.
  if (r.width < 0) r.x += r.width;
  if (r.height < 0) r.y += r.height;
  return {r.x, r.y, std::fabs(r.width), std::fabs(r.height)};
}

bool isIdentity(const commands::Affine& t) noexcept {
  // A component that is not a number differs from its identity value.
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

// The bounding box of `r` moved by `t`.
DriverRect transformedBounds(const DriverRect& r, const commands::Affine& t) noexcept {
  // All four corners are needed, since a rotation can make any of them the extreme. A quarter turn
  // (a 0, b 1, c -1, d 0) takes {0, 0, 10, 20} to {-20, 0, 20, 10}.
  const float xs[2] = {r.x, r.x + r.width}, ys[2] = {r.y, r.y + r.height};
  float minX = NAN, minY = NAN, maxX = NAN, maxY = NAN;
  bool first = true;
  for (const float x : xs) {
    for (const float y : ys) {
      const float px = t.a * x + t.c * y + t.tx, py = t.b * x + t.d * y + t.ty;
      minX = first ? px : vorlin::fmin(minX, px);
      maxX = first ? px : vorlin::fmax(maxX, px);
      minY = first ? py : vorlin::fmin(minY, py);
      maxY = first ? py : vorlin::fmax(maxY, py);
      first = false;
    }
  }
  return normalised({minX, minY, maxX - minX, maxY - minY});
}

Occluders gatherOccluders(const view::RuntimeView& v) noexcept {
  Occluders out;
  const auto nodes = v.widgets.layoutNodes.span();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const WidgetLayoutNode& n = nodes[i];
    if (!isFloatingSurface(n.widget)) continue;
    // A surface that is not shown covers nothing and must not use up a slot.
    if (widget_tree::isHiddenOrInHiddenSubtree(nodes, i) || widget_tree::isWidgetConcealedByDisclosure(nodes, i)) {
      continue;
    }
    // A modal surface blocks the whole view, so its own frame and transform are ignored.
    DriverRect r = wholeView(v);
    if (!isModalSurface(n.widget)) {
      r = normalised(n.frame);
      if (!isIdentity(n.widget.transform)) r = transformedBounds(r, n.widget.transform);
    }
    // Written as a negated comparison so that a NaN size is dropped too.
    if (!(r.width > 0) || !(r.height > 0)) continue;
    if (out.list.full()) {
      // Dropping only the surplus surfaces would report containers under them as uncovered. The
      // node index 0 is a filler: occluderMask returns before reading it.
      out.list.clear();
      (void)out.list.push({wholeView(v), 0});
      out.collapsed = true;
      break;
    }
    (void)out.list.push({r, i});
  }
  return out;
}

// Bit i for each occluder i above container `index`. A surface never
// covers what it holds, and a container on a floating surface is covered
// only by the surfaces that come after its own.
uint32_t occluderMask(std::span<const WidgetLayoutNode> nodes, size_t index, const Occluders& occluders) noexcept {
  // Bit 0 is the single whole-view rectangle, so every container counts as covered, even one
  // inside a surface.
  if (occluders.collapsed) return 1;
  std::optional<size_t> surface;
  // Starts at the container itself, which may be the anchored surface.
  for (std::optional<size_t> at = index; at; at = parentOf(nodes, *at)) {
    if (nodes[*at].widget.anchoredSurface != 0) {
      surface = at;
      break;
    }
  }
  uint32_t mask = 0;
  for (size_t i = 0; i < occluders.list.size(); ++i) {
    const size_t node = occluders.list[i].node;
    if (node == index || isAncestor(nodes, node, index)) continue;
    // Pre-order position stands for stacking order. With occluders at nodes 4, 9 and 15 and
    // container 11 inside anchored surface 9, node 4 is below, 9 is an ancestor, and only 15
    // counts: bit 2, mask 4.
    if (surface && node <= *surface) continue;
    // The mask has 32 bits, so kMaxOccluders must not exceed 32.
    mask |= uint32_t{1} << i;
  }
  return mask;
}

// Finds the nearest eligible ancestor, passing over ineligible containers. 0 is free to mean none
// because an eligible container has a nonzero id.
uint64_t parentDriverId(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  for (auto p = parentOf(nodes, index); p; p = parentOf(nodes, *p)) {
    if (isEligible(nodes[*p])) return nodes[*p].widget.id;
  }
  return 0;
}

uint8_t elasticFlag(const view::RuntimeView& v, uint8_t physics) noexcept {
  // Only the low two bits choose: 0 follows the view's tokens, or the standard theme when it has
  // none, 2 turns elasticity on, and 1 and 3 turn it off.
  switch (physics & 3) {
    case 0: {
      // Building the theme is costly and only its scroll physics are read.
      static const tokens::ScrollPhysicsTokens standard = tokens::standardTheme().scroll;
      const auto& tokens = v.widgets.emitTokens;
      return (tokens ? tokens->scroll.elastic : standard.elastic) != 0 ? 1 : 0;
    }
    case 2:
      return 1;
    default:
      return 0;
  }
}

// The pointer goes into the view's accepted list and is stale once a sync replaces that list.
const ScrollDriverOffset* findAccepted(const view::RuntimeView& v, uint64_t id) noexcept {
  for (const ScrollDriverOffset& a : v.widgets.acceptedScrollDrivers) {
    if (a.driverId == id) return &a;
  }
  return nullptr;
}

GpuSurfaceScrollDriver driverRecord(const view::RuntimeView& v, size_t index, Rect viewport,
                                    const Occluders& occluders) noexcept {
  const auto nodes = v.widgets.layoutNodes.span();
  const WidgetLayoutNode& n = nodes[index];
  const Widget& w = n.widget;
  const bool virtualList = w.virtualized != 0;
  // scrollAxes 0 grants only vertical scrolling, 1 only horizontal, other values both. A virtual
  // list is vertical whatever it declares.
  const bool grantsY = w.scrollAxes != 1 || virtualList;
  const bool grantsX = w.scrollAxes != 0 && !virtualList;
  // Offsets and extents as the runtime's own scrolling sees them.
  const auto s = view_widget_scroll::canvasWidgetScrollState(v, index, n, viewport);

  GpuSurfaceScrollDriver d;
  d.driverId = w.id;
  d.parentDriverId = parentDriverId(nodes, index);
  d.frame = {n.frame.x, n.frame.y, n.frame.width, n.frame.height};
  // The document is the frame plus the distance left to scroll, not the raw content size. With a
  // frame of 300, a viewport of 280 and content of 500 it is 300 + 220 = 520, so document minus
  // frame equals the runtime's own range. Content that fits adds 0.
  d.documentWidth = grantsX ? n.frame.width + vorlin::fmax(s.contentWidth - s.viewportWidth, 0.0f) : n.frame.width;
  d.documentHeight = grantsY ? n.frame.height + vorlin::fmax(s.contentHeight - s.viewportHeight, 0.0f) : n.frame.height;
  // The horizontal offset lives in `scrollX`, the vertical one in `value`. An axis not granted
  // reports 0.
  d.offsetX = grantsX ? w.scrollX : 0.0f;
  d.offsetY = grantsY ? w.value : 0.0f;
  d.occluderMask = occluderMask(nodes, index, occluders);
  const ScrollDriverOffset* accepted = findAccepted(v, w.id);
  // A container absent from the accepted list has both axes flagged. Against an accepted 100, an
  // offset of 100.5 is unchanged and 100.75 is changed.
  d.xChanged = accepted == nullptr || std::fabs(d.offsetX - accepted->x) > kChangedDistance ? 1 : 0;
  d.yChanged = accepted == nullptr || std::fabs(d.offsetY - accepted->y) > kChangedDistance ? 1 : 0;
  d.elastic = elasticFlag(v, w.scrollPhysics);
  d.grantsX = grantsX ? 1 : 0;
  d.grantsY = grantsY ? 1 : 0;
  return d;
}

}  // namespace

bool canvasWidgetNativeScrollDriversOffered(const Platform& p) noexcept {
  // The service pointer is required, but the feature query is optional: without one, the service
  // alone counts as an offer.
  if (p.services.setGpuSurfaceScrollDrivers == nullptr) return false;
  return p.supportsFeature == nullptr || p.supportsFeature(p.context, PlatformFeature::gpu_surface_scroll_drivers);
}

void syncCanvasWidgetScrollDriversForView(Runtime& rt, size_t viewIndex) noexcept {
  const Platform& platform = rt.options.platform;
  if (viewIndex >= rt.views.size()) return;
  view::RuntimeView& v = rt.views[viewIndex];
  if (v.kind != ViewKind::gpu_surface || !canvasWidgetNativeScrollDriversOffered(platform)) return;

  const Occluders occluders = gatherOccluders(v);
  DriverRect occluderRects[kMaxOccluders];
  // Copied in list order, so that bit i of a mask names rectangle i.
  for (size_t i = 0; i < occluders.list.size(); ++i) occluderRects[i] = occluders.list[i].rect;

  GpuSurfaceScrollDriver drivers[kMaxDrivers];
  FixedVector<ScrollDriverOffset, kMaxDrivers> sent{};
  auto nodes = v.widgets.layoutNodes.span();
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!isEligible(nodes[i])) continue;
    // Every eligible container is marked, also those that get no record.
    nodes[i].widget.nativeScroll = 1;
    // Continues rather than breaks, because later containers still have to be marked.
    if (sent.full()) continue;
    const Rect viewport = view_widget_scroll::canvasWidgetScrollViewport(nodes[i]);
    if (!(viewport.width > 0) || !(viewport.height > 0)) continue;
    const GpuSurfaceScrollDriver d = driverRecord(v, i, viewport, occluders);
    // Written at sent.size() before the push below, which keeps both lists in step and lets
    // sent.size() serve as the driver count.
    drivers[sent.size()] = d;
    (void)sent.push({d.driverId, d.offsetX, d.offsetY});
  }

  // Called even with no drivers, so the platform learns that the list is empty. The arrays are
  // locals and end with this function.
  const auto r = platform.services.setGpuSurfaceScrollDrivers(
      platform.services.context, v.windowId, v.label.view(), drivers, sent.size(),
      std::span<const DriverRect>(occluderRects, occluders.list.size()));
  if (r) {
    // Stored only on success: after a failure the next sync still compares with the last accepted
    // offsets, so a move the platform missed stays flagged.
    v.widgets.acceptedScrollDrivers = sent;
    return;
  }
  // An unsupported service is an expected answer, and a warning would repeat at each sync.
  if (r.error() == ErrorName::UnsupportedService) return;
  Line<256> message;
  message.text("scroll driver sync failed for view '").text(v.label.view()).text("': ").text(errorNameText(r.error()));
  writeWarningLine(kLogScope, message.view());
}

}  // namespace vorlin::runtime::canvas_widget_scroll_drivers
