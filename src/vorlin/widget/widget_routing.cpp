/*
 * Answers which widget lies under a point, which widget can take keyboard focus, and in what order
 * an event visits a widget and its ancestors. All of it reads one flat array of layout nodes,
 * where a node is known by its index and ancestors are reached through parent links. A hit test
 * tries anchored surfaces first and then walks the tree recursively, carrying the point into each
 * node's own space. Focus queries by id, by order or by direction all pass candidates through the
 * same eligibility check. The queries keep no state between calls, and misses come back as
 * default-constructed results.
 */
#include "vorlin/widget/widget_routing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::widget_routing {

namespace {

using K = WidgetKind;
using widget_tree::parentIndex;

// Both ends are included, so the mask depends on the declaration order of the enum: a kind
// inserted between two range ends joins that range. With first 3 and last 5 the result has bits 3,
// 4 and 5 set, which is 56.
constexpr uint64_t kindRange(K first, K last) {
  uint64_t mask = 0;
  for (auto k = static_cast<uint8_t>(first); k <= static_cast<uint8_t>(last); ++k) mask |= uint64_t{1} << k;
  return mask;
}

// Kinds that take a hit by themselves, as long as the widget has an id and is enabled.
constexpr uint64_t kPressHit = kindBit(K::scroll) | kindRange(K::accordion, K::text) |
                               kindRange(K::button, K::text_area) | kindBit(K::menu_item) | kindBit(K::list_item) |
                               kindRange(K::data_cell, K::progress) | kindBit(K::split_divider) | kindBit(K::terminal);
// Kinds that take no hit on account of their kind. An action, avoidWindowControls or, in hover
// mode, the hoverable flag can still make such a widget a candidate.
constexpr uint64_t kNeverHit = kindRange(K::spacer, K::data_grid) | kindRange(K::virtual_list, K::plain_row_13) |
                               kindRange(K::icon, K::badge) | kindBit(K::tooltip) | kindBit(K::data_row) |
                               kindRange(K::separator, K::spinner) | kindBit(K::split) |
                               kindRange(K::tree, K::media_surface);
// Together the two checks force a decision for each new kind between spacer and terminal: leaving
// it out of both sets, or putting it in both, stops the build.
static_assert((kPressHit & kNeverHit) == 0);
static_assert((kPressHit | kNeverHit | kindBit(K::chart)) == kindRange(K::spacer, K::terminal),
              "every kind but the chart is in one of the two sets");

constexpr uint64_t kFocusable = kindBit(K::scroll) | kindBit(K::accordion) | kindRange(K::button, K::text_area) |
                                kindBit(K::menu_item) | kindBit(K::list_item) | kindBit(K::data_cell) |
                                kindRange(K::segmented_control, K::slider) | kindBit(K::split_divider) |
                                kindBit(K::terminal);
// Adds surfaces that take hover without taking focus, so that a pointer over their inert contents
// resolves to the surface itself.
constexpr uint64_t kHoverTarget =
    kFocusable | kindBit(K::resizable_panel) | kindRange(K::dialog, K::sheet) | kindRange(K::popover, K::context_menu);

// The bound comes first because shifting a 64-bit value by 64 or more is undefined; a kind outside
// the mask's width counts as not in the set.
bool kindIn(WidgetKind kind, uint64_t mask) noexcept {
  const auto value = static_cast<uint8_t>(kind);
  return value < 64 && (mask & (uint64_t{1} << value)) != 0;
}

// The comparison is exact, so a transform that is off by a rounding error takes the general
// inverse path and gives nearly the same point.
bool isIdentity(const Affine& t) noexcept {
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

// Inside the frame, made positive: the minimum edges belong to it and the
// maximum edges do not, so that abutting widgets never share a point.
bool contains(Rect frame, Point p) noexcept {
  const Rect r = commands::normalized(frame);
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool hasNaN(Rect r) noexcept {
  return std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height);
}

// Whether two rectangles share an area: their intersection, after negative
// sizes are made positive, has positive width and height. Touching edges do
// not overlap, and a NaN coordinate never does.
bool overlaps(Rect a, Rect b) noexcept {
  // This has to come before min and max, which can drop a NaN depending on argument order:
  // std::max(a.x, NaN) yields a.x, and the rectangles could then seem to overlap.
  if (hasNaN(a) || hasNaN(b)) return false;
  a = commands::normalized(a);
  b = commands::normalized(b);
  const float left = std::max(a.x, b.x);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float top = std::max(a.y, b.y);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  // Spans 0 to 10 and 10 to 20 give left 10 and right 10, a width of 0, so they do not overlap.
  return right - left > 0 && bottom - top > 0;
}

// Hit testing and focus visibility share this rule, so content that is clipped away from the
// pointer is judged by the same clips for focus.
bool clipsChildren(const Widget& widget) noexcept {
  return widget.kind == WidgetKind::scroll || widget.clipsContent != 0;
}

// Does no checks of its own; focusTargetFromLayoutNode has already turned away ids of 0 and
// disabled widgets.
WidgetFocusTarget targetForNode(const WidgetLayoutNode& node, size_t index) noexcept {
  const Widget& w = node.widget;
  WidgetFocusTarget t;
  t.id = w.id;
  t.index = index;
  t.frame = node.frame;
  t.kind = w.kind;
  copyWidgetStateFlags(w, t);
  t.disabled = false;  // a disabled widget is never a target
  t.present = true;
  return t;
}

}  // namespace

// constinit guarantees that the masks are set before any dynamic initialiser runs, so start-up
// code elsewhere can read them.
constinit const uint64_t kPressHitKinds = kPressHit;
constinit const uint64_t kNeverHitKinds = kNeverHit;
constinit const uint64_t kFocusableKinds = kFocusable;
constinit const uint64_t kHoverTargetKinds = kHoverTarget;

// --- Hit testing.

WidgetHit hitForNode(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  if (index >= nodes.size()) return {};
  const WidgetLayoutNode& node = nodes[index];
  const Widget& w = node.widget;
  WidgetHit hit;
  hit.id = w.id;
  hit.depth = node.depth;
  hit.index = index;
  hit.frame = node.frame;
  hit.kind = w.kind;
  copyWidgetStateFlags(w, hit);
  hit.role = static_cast<WidgetRole>(w.role);
  hit.found = true;
  return hit;
}

// A widget that fails here does not block the point: the search goes on to its ancestors and to
// siblings lying beneath. Explicit actions are asked before the kind, so they override the
// never-hit set.
bool isHitCandidate(const Widget& w, HitMode mode) noexcept {
  if (w.id == 0 || w.disabled != 0) return false;
  if (w.actions.press != 0 || w.actions.toggle != 0 || w.avoidWindowControls != 0) return true;
  if (kindIn(w.kind, kPressHit)) return true;
  // Press kinds have already returned, so among the listed kinds only the chart reaches the second
  // test, and it is hit only when it shows hover detail.
  if (!kindIn(w.kind, kNeverHit) && w.chartHoverDetail != 0) return true;
  return mode == HitMode::hover && w.hoverable != 0;
}

// Works depth first: the point is mapped into the node's space, the children are tried with the
// mapped point, and the node itself comes last, so a child wins over its parent. A hidden node
// ends the search for its whole subtree, while a disabled one still passes the point on to its
// children.
WidgetHit hitTestWidgetLayoutNode(std::span<const WidgetLayoutNode> nodes, size_t index, Point point,
                                  const DesignTokens& tokens, HitMode mode) noexcept {
  if (index >= nodes.size()) return {};
  const WidgetLayoutNode& node = nodes[index];
  const Widget& w = node.widget;
  if (w.hidden != 0) return {};

  if (!isIdentity(w.transform)) {
    const Affine& t = w.transform;
    const float det = t.a * t.d - t.b * t.c;
    // A collapsed transform leaves nothing to point at.
    if (std::fabs(det) <= 1e-6f) return {};
    // Undoes the translation, then applies the inverse of the 2x2 part. With a = d = 2, b = c = 0,
    // tx = 10 and ty = 0, the determinant is 4 and the point (30, 8) maps to (2 * 20 / 4, 2 * 8 /
    // 4) = (10, 4). Nested transforms add up because the recursion hands this mapped point down.
    const float x = point.x - t.tx;
    const float y = point.y - t.ty;
    point = Point{(t.d * x - t.c * y) / det, (t.a * y - t.b * x) / det};
  }

  // Children may overflow their parent unless it clips them; a closed
  // accordion holds nothing that can be hit.
  const bool passes = !clipsChildren(w) || contains(node.frame, point);
  const bool concealed = w.kind == WidgetKind::accordion && widget_tree::accordionConcealsContent(nodes, index);
  if (passes && !concealed) {
    const WidgetHit child = hitTestWidgetLayoutChildren(nodes, index, point, tokens, mode);
    if (child.found) return child;
  }
  // Uses the mapped point too, since the frame is compared in the node's untransformed space.
  if (isHitCandidate(w, mode) && contains(node.frame, point)) return hitForNode(nodes, index);
  return {};
}

// Without a parent this searches the top-level nodes. The range relies on descendants standing
// directly after their parent in the array; isChild then leaves out the deeper ones.
WidgetHit hitTestWidgetLayoutChildren(std::span<const WidgetLayoutNode> nodes, std::optional<size_t> parent,
                                      Point point, const DesignTokens& tokens, HitMode mode) noexcept {
  // Topmost first, in descending (z, index) as previousWidgetLayoutPaintChild
  // walks them, but one z level at a time over the parent's subtree alone:
  // a pass finds the next level down, a second tries its children from the
  // last. Few levels exist, so a pointer costs passes over the subtrees it
  // reaches, not one pass over the array per child.
  const size_t first = parent ? *parent + 1 : 0;
  const size_t end = parent ? widget_tree::subtreeEnd(nodes, *parent) : nodes.size();
  const auto isChild = [parent](const WidgetLayoutNode& n) noexcept {
    return parent ? n.hasParent != 0 && n.parent == *parent : n.hasParent == 0;
  };
  // The z level just finished, empty before the first pass. Each new level is strictly below it,
  // which is what ends the outer loop.
  std::optional<int32_t> above;
  for (;;) {
    std::optional<int32_t> level;
    for (size_t i = first; i < end; ++i) {
      if (!isChild(nodes[i])) continue;
      const int32_t z = widget_tree::widgetPaintZ(nodes[i].widget, tokens);
      // For children with z 0, 5 and 5 the first pass picks 5 and tries the later of the two
      // first, the second pass picks 0, and the third finds no level and returns a miss.
      if ((!above || z < *above) && (!level || z > *level)) level = z;
    }
    if (!level) return {};
    // Testing before decrementing lets the unsigned index stop at first without wrapping below
    // zero.
    for (size_t i = end; i-- > first;) {
      const WidgetLayoutNode& n = nodes[i];
      if (!isChild(n) || n.widget.anchored != 0) continue;  // the overlay pass has anchored ones
      if (widget_tree::widgetPaintZ(n.widget, tokens) != *level) continue;
      const WidgetHit hit = hitTestWidgetLayoutNode(nodes, i, point, tokens, mode);
      if (hit.found) return hit;
    }
    above = level;
  }
}

WidgetHit hitTestWidgetLayoutWithMode(std::span<const WidgetLayoutNode> nodes, Point point, const DesignTokens& tokens,
                                      HitMode mode) noexcept {
  // Anchored surfaces float above the whole tree, the last one on top.
  for (size_t i = nodes.size(); i-- > 0;) {
    if (nodes[i].widget.anchored == 0) continue;
    // This loop jumps straight to a node, so hidden or closed ancestors must be looked up here;
    // the recursive walk stops at them by itself.
    if (widget_tree::isHiddenOrInHiddenSubtree(nodes, i) || widget_tree::isWidgetConcealedByDisclosure(nodes, i)) {
      continue;
    }
    const WidgetHit hit = hitTestWidgetLayoutNode(nodes, i, point, tokens, mode);
    if (hit.found) return hit;
  }
  // Reached when no anchored surface took the point. The walk skips anchored children, so they are
  // not tried a second time.
  return hitTestWidgetLayoutChildren(nodes, std::nullopt, point, tokens, mode);
}

// In press mode a widget that is merely hoverable is passed over, and the point goes to what lies
// behind it.
WidgetHit hitTestWidgetLayout(std::span<const WidgetLayoutNode> nodes, Point point,
                              const DesignTokens& tokens) noexcept {
  return hitTestWidgetLayoutWithMode(nodes, point, tokens, HitMode::press);
}

// --- Visibility and focus.

bool layoutNodeFrameVisible(std::span<const WidgetLayoutNode> nodes, size_t count, size_t index) noexcept {
  // Caps the caller's count at the span, so a count that is too large cannot lead to a read past
  // the end.
  const size_t live = std::min(count, nodes.size());
  if (index >= live) return false;
  const WidgetLayoutNode& node = nodes[index];
  if (node.frame.width == 0 || node.frame.height == 0) return false;
  // An anchored surface floats above its holder and escapes its clips.
  if (node.widget.anchored != 0) return true;

  // Every clipping ancestor is compared with the node's own frame: a node
  // that shows through each clip on its own counts as visible, even where
  // the clips together would leave nothing.
  for (std::optional<size_t> a = parentIndex(nodes, index); a; a = parentIndex(nodes, *a)) {
    const WidgetLayoutNode& ancestor = nodes[*a];
    // The ancestor's own clip is tested before its anchored flag: an anchored surface still clips
    // its contents, but clips further up no longer apply to them.
    if (clipsChildren(ancestor.widget) && !overlaps(ancestor.frame, node.frame)) return false;
    if (ancestor.widget.anchored != 0) return true;
  }
  return true;
}

// The one gate for focus: lookup by id, next and previous, and the directional search all rely on
// it. A node must be shown, not clipped away, enabled and carry an id before its focusability is
// considered.
WidgetFocusTarget focusTargetFromLayoutNode(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  if (index >= nodes.size()) return {};
  if (widget_tree::isHiddenOrInHiddenSubtree(nodes, index)) return {};
  if (widget_tree::isWidgetConcealedByDisclosure(nodes, index)) return {};
  if (!layoutNodeFrameVisible(nodes, nodes.size(), index)) return {};
  const Widget& w = nodes[index].widget;
  if (w.id == 0 || w.disabled != 0) return {};
  // Any one reason is enough. The scroll query comes last and so runs only for nodes that nothing
  // else has made focusable.
  const bool focusable = w.focusable != 0 || w.actions.focus != 0 ||
                         w.role == static_cast<uint8_t>(WidgetRole::treeitem) || kindIn(w.kind, kFocusable) ||
                         widget_runtime::widgetScrollSemantics(nodes, index).scrollable;
  if (!focusable) return {};
  return targetForNode(nodes[index], index);
}

// --- Event routes.

Result<std::span<const WidgetEventRouteEntry>> routeWidgetEventPath(std::span<const WidgetLayoutNode> nodes,
                                                                    size_t target,
                                                                    std::span<WidgetEventRouteEntry> route) noexcept {
  // Builds the path from the outermost ancestor down to the target and back up again, so every
  // ancestor appears twice and the target once.
  if (target >= nodes.size()) return fail(ErrorName::InvalidOperand);
  constexpr size_t kMaxAncestors = 31;
  // Nearest ancestor first.
  size_t ancestors[kMaxAncestors];
  size_t count = 0;
  for (std::optional<size_t> a = parentIndex(nodes, target); a; a = parentIndex(nodes, *a)) {
    // Checked before the write, so 31 ancestors fit and a 32nd fails. The limit also ends the
    // climb if parent links ever form a loop.
    if (count == kMaxAncestors) return fail(ErrorName::WidgetDepthExceeded);
    ancestors[count++] = *a;
  }
  const size_t total = 2 * count + 1;
  // Tested before anything is stored, so a failed call leaves the caller's buffer untouched. Two
  // ancestors need 2 * 2 + 1 = 5 entries: root and parent in capture, the target, then parent and
  // root in bubble.
  if (total > std::min(route.size(), kMaxEventRouteEntries)) return fail(ErrorName::WidgetEventRouteListFull);

  auto entry = [&nodes](size_t index, WidgetEventPhase phase) {
    const WidgetLayoutNode& node = nodes[index];
    return WidgetEventRouteEntry{index, node.widget.id, node.frame, phase, node.widget.kind};
  };
  size_t n = 0;
  for (size_t i = count; i-- > 0;) route[n++] = entry(ancestors[i], WidgetEventPhase::capture);
  route[n++] = entry(target, WidgetEventPhase::target);
  for (size_t i = 0; i < count; ++i) route[n++] = entry(ancestors[i], WidgetEventPhase::bubble);
  // The result is a view into the caller's buffer and stays valid only as long as that buffer
  // does.
  return std::span<const WidgetEventRouteEntry>(route.first(n));
}

}  // namespace vorlin::widget_routing

namespace vorlin::widget_runtime {

using widget_routing::focusTargetFromLayoutNode;

WidgetHit WidgetLayoutTree::hitTestHoverWithTokens(Point point, const DesignTokens& tokens) const noexcept {
  return widget_routing::hitTestWidgetLayoutWithMode(nodes, point, tokens, widget_routing::HitMode::hover);
}

// Climbs from the hit node to the nearest enabled widget that reacts to hover. An enabled link is
// kept as it is, and when no ancestor qualifies the hit's own node stays chosen.
WidgetHit WidgetLayoutTree::hoverTargetForHit(const WidgetHit& hit) const noexcept {
  if (!hit.found) return {};
  if (hit.role == WidgetRole::link && !hit.disabled) return hit;
  if (hit.index >= nodes.size()) return hit;

  size_t chosen = static_cast<size_t>(hit.index);
  for (std::optional<size_t> i = chosen; i; i = widget_tree::parentIndex(nodes, *i)) {
    const Widget& w = nodes[*i].widget;
    // Skips the node but keeps climbing, so an enabled ancestor can still take the hover.
    if (w.id == 0 || w.disabled != 0) continue;
    if (w.actions.press != 0 || w.actions.toggle != 0 || widget_routing::kindIn(w.kind, widget_routing::kHoverTarget)) {
      chosen = *i;
      break;
    }
  }
  // Hovering a cell highlights its whole row, when the row can be a target.
  if (nodes[chosen].widget.kind == WidgetKind::data_cell) {
    for (std::optional<size_t> i = widget_tree::parentIndex(nodes, chosen); i;
         i = widget_tree::parentIndex(nodes, *i)) {
      const Widget& w = nodes[*i].widget;
      if (w.kind != WidgetKind::data_row) continue;
      // The search ends at the nearest row either way; if that row is disabled or has no id, the
      // cell stays the target.
      if (w.id != 0 && w.disabled == 0) chosen = *i;
      break;
    }
  }
  return chosen == hit.index ? hit : widget_routing::hitForNode(nodes, chosen);
}

// An id of 0 means no widget. The first node with the id decides: if it cannot take focus the
// answer is empty, even when a later node has the same id.
WidgetFocusTarget WidgetLayoutTree::focusTargetById(std::optional<uint64_t> id) const noexcept {
  if (!id || *id == 0) return {};
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].widget.id == *id) return focusTargetFromLayoutNode(nodes, i);
  }
  return {};
}

namespace {

struct Box {
  float x0, y0, x1, y1;
};

Box boxOf(Rect frame) noexcept {
  const Rect r = commands::normalized(frame);
  return Box{r.x, r.y, r.x + r.width, r.y + r.height};
}

// 0 when the spans overlap, else the distance between their facing ends.
double spanGap(float a0, float a1, float b0, float b1) noexcept {
  if (std::min(a1, b1) > std::max(a0, b0)) return 0;
  // One of the two differences is negative or zero, and the larger is the gap: for 0 to 10 and 15
  // to 20 it is max(5, -20) = 5. Spans that only touch also give 0.
  return std::max(static_cast<double>(b0) - a1, static_cast<double>(a0) - b1);
}

// Expects a valid index. Scans all other nodes and keeps the lowest score; unlike next and
// previous it does not wrap, so at the outer edge the result is empty.
WidgetFocusTarget directionalTarget(std::span<const WidgetLayoutNode> nodes, size_t current,
                                    WidgetFocusDirection direction) noexcept {
  const Box from = boxOf(nodes[current].frame);
  const double cx = (static_cast<double>(from.x0) + from.x1) / 2;
  const double cy = (static_cast<double>(from.y0) + from.y1) / 2;
  const bool horizontal = direction == WidgetFocusDirection::left || direction == WidgetFocusDirection::right;

  WidgetFocusTarget best;
  double bestScore = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i == current) continue;
    const Box to = boxOf(nodes[i].frame);
    // Candidates are measured against the centre of the current widget, not its edge, so
    // neighbours that partly overlap it still count. From a widget spanning 0 to 100, moving right
    // accepts those starting at 50 or later.
    bool beyond = false;
    switch (direction) {
      case WidgetFocusDirection::left:
        beyond = to.x1 <= cx;
        break;
      case WidgetFocusDirection::right:
        beyond = to.x0 >= cx;
        break;
      case WidgetFocusDirection::up:
        beyond = to.y1 <= cy;
        break;
      case WidgetFocusDirection::down:
        beyond = to.y0 >= cy;
        break;
      default:
        break;
    }
    if (!beyond) continue;
    const WidgetFocusTarget candidate = focusTargetFromLayoutNode(nodes, i);
    if (!candidate.present) continue;
    const double gapX = spanGap(from.x0, from.x1, to.x0, to.x1);
    const double gapY = spanGap(from.y0, from.y1, to.y0, to.y1);
    const double dx = std::fabs((static_cast<double>(to.x0) + to.x1) / 2 - cx);
    const double dy = std::fabs((static_cast<double>(to.y0) + to.y1) / 2 - cy);
    // Staying in line with the current widget matters far more than the
    // distance across.
    const double score = horizontal ? 4096 * (gapY + dx) + dy : 4096 * (gapX + dy) + dx;
    // Strictly smaller: the earlier node keeps a tie, and NaN never wins.
    if (score < bestScore) {
      bestScore = score;
      best = candidate;
    }
  }
  return best;
}

}  // namespace

WidgetFocusTarget WidgetLayoutTree::focusTarget(std::optional<uint64_t> focusedId,
                                                WidgetFocusDirection direction) const noexcept {
  // Stays empty for an unknown id as well, which next and previous treat as having no focus yet.
  std::optional<size_t> current;
  if (focusedId && *focusedId != 0) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].widget.id == *focusedId) {
        current = i;
        break;
      }
    }
  }
  const size_t n = nodes.size();
  switch (direction) {
    case WidgetFocusDirection::next: {
      const size_t start = current ? *current + 1 : 0;
      // Every node once, starting after the current one and wrapping; the
      // current node itself is never the answer.
      const size_t steps = current ? n - 1 : n;
      for (size_t k = 0; k < steps; ++k) {
        const WidgetFocusTarget t = focusTargetFromLayoutNode(nodes, (start + k) % n);
        if (t.present) return t;
      }
      return {};
    }
    case WidgetFocusDirection::previous: {
      // Adding n keeps start - k from going below zero. With 4 nodes and current 1, start is 4 and
      // the steps visit 0, 3 and 2.
      const size_t start = current ? *current + n - 1 : n - 1;
      const size_t steps = current ? n - 1 : n;
      for (size_t k = 0; k < steps; ++k) {
        const WidgetFocusTarget t = focusTargetFromLayoutNode(nodes, (start - k) % n);
        if (t.present) return t;
      }
      return {};
    }
    default:
      // A direction needs a place to start from, so a current widget that has become hidden,
      // clipped away or disabled gives no target.
      if (!current || !focusTargetFromLayoutNode(nodes, *current).present) return {};
      return directionalTarget(nodes, *current, direction);
  }
}

}  // namespace vorlin::widget_runtime
