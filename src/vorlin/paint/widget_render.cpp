// The paint traversal. Nodes are painted recursively from the roots; each
// node brackets its content and children in its opacity and transform and
// dispatches on its kind. Nothing is allocated: sibling order is found by
// repeated minimum searches over the node array, and all output goes into
// the caller's writer.
#include "vorlin/paint/widget_render.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/snap.hpp"
#include "vorlin/paint/scroll.hpp"
#include "vorlin/paint/surfaces/surfaces.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin {

Result<std::span<commands::PathElement>> WidgetCommandWriter::takePathElements(uint64_t n, ErrorName full) noexcept {
  if (n > kPathElementCapacity - pathElementsUsed) return fail(full);
  const std::span<commands::PathElement> taken(pathElements + pathElementsUsed, n);
  pathElementsUsed += n;
  return taken;
}

namespace {

Result<std::string_view> copyInto(char* store, uint64_t capacity, uint64_t& used, std::string_view bytes,
                                  ErrorName full) noexcept {
  if (bytes.size() > capacity - used) return fail(full);
  char* at = store + used;
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  used += bytes.size();
  return std::string_view(at, bytes.size());
}

}  // namespace

Result<std::string_view> WidgetCommandWriter::storeLabel(std::string_view bytes, ErrorName full) noexcept {
  return copyInto(labelBytes, kLabelByteCapacity, labelBytesUsed, bytes, full);
}

Result<std::string_view> WidgetCommandWriter::storeText(std::string_view bytes, ErrorName full) noexcept {
  return copyInto(textStore, kTextStoreCapacity, textBytesUsed, bytes, full);
}

}  // namespace vorlin

namespace vorlin::widget_render {

using commands::CanvasCommand;
using commands::CornerRadii;
using commands::Rect;
using widget_semantics::WidgetScrollMetrics;
using Nodes = std::span<const WidgetLayoutNode>;

namespace {

// Layout trees are at most 32 levels deep; a node array that nests deeper
// (a corrupt parent chain) is refused rather than recursed into.
constexpr uint64_t kMaxPaintNesting = widget_runtime::kMaxLayoutDepth + 1;
// Siblings up to this many are put in paint order on the stack; more take
// repeated minimum searches.
constexpr size_t kSortedChildLimit = 64;

thread_local std::optional<Rect> tlsScrimViewport;

bool scaleUsable(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

bool isIdentity(const commands::Affine& m) noexcept {
  // The identity's exact bits first, in three 8-byte words: nearly every
  // node has it. Otherwise by value (a signed zero is a zero).
  static_assert(sizeof(commands::Affine) == 24 && std::endian::native == std::endian::little);
  // Three separate words, each loaded from the record: an array would be
  // copied to the stack first.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&m);
  uint64_t first = 0, second = 0, third = 0;
  std::memcpy(&first, bytes, 8);
  std::memcpy(&second, bytes + 8, 8);
  std::memcpy(&third, bytes + 16, 8);
  constexpr uint64_t kOneZero = std::bit_cast<uint32_t>(1.0f);
  constexpr uint64_t kZeroOne = uint64_t{std::bit_cast<uint32_t>(1.0f)} << 32;
  if (first == kOneZero && second == kZeroOne && third == 0) return true;
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0;
}

// The node's parent when the link is usable: it must point backwards, so
// that every walk up the tree ends.
std::optional<uint64_t> parentOf(Nodes nodes, uint64_t index) noexcept {
  const WidgetLayoutNode& n = nodes[index];
  if (!n.hasParent || n.parent >= index) return std::nullopt;
  return n.parent;
}

// The union of the normalised root frames, node by node; frames without
// area take no part. Absent when the tree has no root.
struct RootFramesUnion {
  bool root = false;
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  void add(const WidgetLayoutNode& n) noexcept {
    if (n.hasParent) return;
    root = true;
    const Rect f = commands::normalized(n.frame);
    if (!(f.width > 0) || !(f.height > 0)) return;
    if (!any) {
      x0 = f.x, y0 = f.y, x1 = f.x + f.width, y1 = f.y + f.height;
      any = true;
    } else {
      x0 = fmin(x0, f.x), y0 = fmin(y0, f.y);
      x1 = fmax(x1, f.x + f.width), y1 = fmax(y1, f.y + f.height);
    }
  }
  [[nodiscard]] std::optional<Rect> result() const noexcept {
    if (!root) return std::nullopt;
    if (!any) return Rect{0, 0, 0, 0};
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }
};

std::optional<Rect> rootFramesUnion(Nodes nodes) noexcept {
  RootFramesUnion roots;
  for (const WidgetLayoutNode& n : nodes) roots.add(n);
  return roots.result();
}

bool hiddenWithAncestors(Nodes nodes, uint64_t index) noexcept {
  for (std::optional<uint64_t> at = index; at; at = parentOf(nodes, *at)) {
    if (nodes[*at].widget.hidden) return true;
  }
  return false;
}

// The backing scale the frames are snapped at, worked out once per walk.
struct FrameSnap {
  bool usable = false;
  float scale = 1;
  float inverse = 0;  // exactReciprocal(scale)
};

FrameSnap frameSnapOf(const DesignTokens& tokens) noexcept {
  if (!scaleUsable(tokens)) return {};
  return FrameSnap{true, tokens.backingScale, exactReciprocal(tokens.backingScale)};
}

// What every node's paint state is worked out from, once per walk: the
// frame snap, and for each interaction flag whether the render state
// decides it (else the node's own flag stands) and the id it names there
// (0 when it names none; no node with id 0 ever matches).
struct PaintStateBasis {
  FrameSnap snap;
  bool focusFromState = false, hoverFromState = false, pressFromState = false;
  bool anyFromState = false;
  uint64_t focusId = 0, hoverId = 0, pressId = 0;
};

PaintStateBasis paintStateBasisOf(const DesignTokens& tokens, const WidgetRenderState& state) noexcept {
  PaintStateBasis b;
  b.snap = frameSnapOf(tokens);
  // Focus comes from the render state as soon as it names either focus;
  // only focus made visible marks the node.
  b.focusFromState = state.focused.has_value() || state.focusVisible.has_value();
  b.focusId = state.focusVisible.value_or(0);
  b.hoverFromState = state.hovered.has_value();
  b.hoverId = state.hovered.value_or(0);
  b.pressFromState = state.pressed.has_value();
  b.pressId = state.pressed.value_or(0);
  b.anyFromState = b.focusFromState || b.hoverFromState || b.pressFromState;
  return b;
}

// The node's paint state: its frame snapped into one store (see
// snapRectEdgeLanes), its interaction flags from the render state where it
// carries them, else the node's own, and its group position.
// `flagsAsOwn` tells whether the flags and group position are the node's
// own, worked out here from the values in hand: compared from the stored
// state, the bytes written one by one would be read back together, which
// stalls.
[[gnu::always_inline]] inline NodePaintState resolveNodePaintState(const WidgetLayoutNode& node,
                                                                   const PaintStateBasis& basis, uint8_t groupPosition,
                                                                   bool& flagsAsOwn) noexcept {
  const Widget& own = node.widget;
  const FrameSnap& snap = basis.snap;
  const auto named = [&](uint64_t id) -> uint8_t { return own.id != 0 && own.id == id ? 1 : 0; };
  NodePaintState out;
  static_assert(sizeof(Rect) == sizeof(widget_render_snap::RectLanes));
  widget_render_snap::RectLanes lanes;
  if (snap.usable) {
    lanes = widget_render_snap::snapRectEdgeLanes(node.frame, snap.scale, snap.inverse);
  } else {
    std::memcpy(&lanes, &node.frame, sizeof lanes);
  }
  std::memcpy(static_cast<void*>(&out.frame), &lanes, sizeof lanes);
  // The four bytes in one store, so that a later read of several of them
  // together (the chart memo's key) takes them from it.
  static_assert(offsetof(NodePaintState, pressed) == offsetof(NodePaintState, hovered) + 1 &&
                offsetof(NodePaintState, focused) == offsetof(NodePaintState, hovered) + 2 &&
                offsetof(NodePaintState, groupPosition) == offsetof(NodePaintState, hovered) + 3);
  static_assert(std::endian::native == std::endian::little);
  uint32_t packed = 0;
  if (!basis.anyFromState) {
    // Every flag the node's own, the common case: the widget keeps them in
    // the same order, two read together.
    static_assert(offsetof(Widget, pressed) == offsetof(Widget, hovered) + 1 &&
                  offsetof(Widget, focused) == offsetof(Widget, hovered) + 2);
    uint16_t hoveredPressed = 0;
    std::memcpy(&hoveredPressed, &own.hovered, sizeof hoveredPressed);
    packed = uint32_t{hoveredPressed} | uint32_t{own.focused} << 16 | uint32_t{groupPosition} << 24;
    flagsAsOwn = groupPosition == own.groupPosition;
  } else {
    const uint8_t focused = basis.focusFromState ? named(basis.focusId) : own.focused;
    const uint8_t hovered = basis.hoverFromState ? named(basis.hoverId) : own.hovered;
    const uint8_t pressed = basis.pressFromState ? named(basis.pressId) : own.pressed;
    flagsAsOwn = focused == own.focused && hovered == own.hovered && pressed == own.pressed &&
                 groupPosition == own.groupPosition;
    packed = uint32_t{hovered} | uint32_t{pressed} << 8 | uint32_t{focused} << 16 | uint32_t{groupPosition} << 24;
  }
  std::memcpy(reinterpret_cast<unsigned char*>(&out) + offsetof(NodePaintState, hovered), &packed, sizeof packed);
  return out;
}

// The painter's copy written straight into `out` by the C library's copy:
// the record is large, and the string instructions or the 16-byte moves the
// compiler emits for a copy of known size cost more than the painting of
// most nodes. The size goes through an empty asm so that the call stays a
// call.
[[gnu::always_inline]] inline void copyWidget(Widget& out, const Widget& from) noexcept {
  static_assert(std::is_trivially_copyable_v<Widget>);
  size_t bytes = sizeof(Widget);
  asm("" : "+r"(bytes));
  std::memcpy(static_cast<void*>(&out), &from, bytes);
}

bool terminalHasFocus(const Widget& node, const WidgetRenderState& state) noexcept {
  if (!state.viewFocused) return false;
  if (state.focused) return node.id != 0 && *state.focused == node.id;
  if (!state.focusVisible) return node.focused != 0;
  return false;
}

float backdropBlurRadius(const Widget& w, const DesignTokens& tokens) noexcept {
  if (w.backdropBlur > 0) return w.backdropBlur;
  float radius = 0;
  if (w.backdropBlurToken) {
    const uint8_t size = *w.backdropBlurToken & 3u;
    const float token = size == 0 ? tokens.blurRadii[0] : size == 2 ? tokens.blurRadii[2] : tokens.blurRadii[1];
    radius = fmax(token, 0.0f);
  }
  return radius;
}

Status pushClip(WidgetCommandWriter& writer, uint64_t objectId, Rect rect, float radius) noexcept {
  return writer.append(commands::PushClip{objectId, rect, commands::uniformRadii(radius)});
}

Status popClip(WidgetCommandWriter& writer) noexcept { return writer.appendPopClip(); }

// Where each node's subtree ends (the next node no deeper), for a node
// array whose parent links are exactly the ones its depths describe (each
// node's parent is the nearest node before it that is less deep, and a node
// has none when no such node exists), as every layout pass writes them. In
// such an array the children of a node are its first following node and
// then, each time, the node after the previous child's subtree: the child
// walk steps from child to child instead of testing every node below.
// False, with the table unusable, for any other array.
//
// Alongside, each node's paint z under `tokens` and its anchored flag go
// into `z` and `anchored`: the walk then reads two small arrays rather than
// two lines of every child's record. `anyAnchored` is set when some node is
// anchored, so that a tree without any skips the anchored pass.
//
// The roots' frames go into `roots` on the same pass, which reads the same
// part of each record.
bool fillSubtreeEnds(Nodes nodes, const DesignTokens& tokens, uint32_t* ends, int32_t* z, uint8_t* anchored,
                     uint8_t* childrenOutOfOrder, RootFramesUnion& roots, bool& anyAnchored) noexcept {
  // The open nodes and their depths, so that closing them reads this stack
  // rather than their records; at each level, the z of the last child seen
  // of the node open above it (the lowest z before the first).
  uint32_t open[widget_runtime::kMaxLayoutNodes];
  decltype(WidgetLayoutNode::depth) openDepth[widget_runtime::kMaxLayoutNodes];
  int32_t lastZ[widget_runtime::kMaxLayoutNodes + 1];
  size_t depth = 0;
  lastZ[0] = INT32_MIN;
  const auto count = static_cast<uint32_t>(nodes.size());
  std::memset(childrenOutOfOrder, 0, count);
  for (uint32_t i = 0; i < count; ++i) {
    const WidgetLayoutNode& n = nodes[i];
    while (depth > 0 && openDepth[depth - 1] >= n.depth) ends[open[--depth]] = i;
    if (depth == 0 ? n.hasParent != 0 : (n.hasParent == 0 || n.parent != open[depth - 1])) return false;
    roots.add(n);
    const int32_t paintZ = widget_tree::widgetPaintZ(n.widget, tokens);
    // A child below its previous sibling's z puts its parent's children out
    // of node order (roots are put in order by the walk itself).
    if (paintZ < lastZ[depth] && depth > 0) childrenOutOfOrder[open[depth - 1]] = 1;
    lastZ[depth] = paintZ;
    openDepth[depth] = n.depth;
    open[depth++] = i;
    lastZ[depth] = INT32_MIN;
    z[i] = paintZ;
    anchored[i] = n.widget.anchored;
    anyAnchored = anyAnchored || n.widget.anchored != 0;
  }
  while (depth > 0) ends[open[--depth]] = count;
  return true;
}

// Children put in paint order by a stable insertion sort on z, which keeps
// equal z in node order.
void sortChildrenByZ(uint64_t* found, int32_t* foundZ, size_t count) noexcept {
  for (size_t j = 1; j < count; ++j) {
    const uint64_t at = found[j];
    const int32_t z = foundZ[j];
    size_t k = j;
    for (; k > 0 && foundZ[k - 1] > z; --k) {
      found[k] = found[k - 1];
      foundZ[k] = foundZ[k - 1];
    }
    found[k] = at;
    foundZ[k] = z;
  }
}

struct Painter {
  WidgetCommandWriter& writer;
  Nodes nodes;
  const WidgetRenderState& state;
  // Each node's subtree end (fillSubtreeEnds), or null: children are then
  // found by testing every node of the parent's subtree.
  const uint32_t* ends = nullptr;
  // With `ends`: each node's paint z under `zTokens` and its anchored flag.
  const int32_t* paintZ = nullptr;
  const uint8_t* anchored = nullptr;
  // With `ends`: whether a node's children stand out of paint order (a
  // child's z below its previous sibling's).
  const uint8_t* childrenOutOfOrder = nullptr;
  const DesignTokens* zTokens = nullptr;
  // Room for one working copy of the tokens, or null. A bubble paints its
  // content with two text colours changed: with the room, the first such
  // bubble of a paint copies the record into it once, and each bubble then
  // swaps its two colours in around its children and back out after them.
  // Outside every bubble the room so holds `roomMirrors`' values.
  DesignTokens* room = nullptr;
  const DesignTokens* roomMirrors = nullptr;
  // The paint-state basis of the tokens the walk started with: every record
  // it paints under (a bubble's recoloured copies) has their backing scale.
  bool basisKnown = false;
  PaintStateBasis basis;

  Status node(uint64_t index, const DesignTokens& tokens, uint8_t groupPosition, uint64_t nesting) noexcept;
  // Whether the node has no child (the next node no deeper); from the
  // subtree ends when there are, without reading the next node's record.
  [[nodiscard]] bool isLeaf(uint64_t index) const noexcept {
    if (ends != nullptr) return ends[index] == index + 1;
    return index + 1 >= nodes.size() || nodes[index + 1].depth <= nodes[index].depth;
  }
  // The roots (`hasParent` clear) or the children of `parent`. A flag and an
  // index rather than an optional: an optional built in memory byte by byte
  // and read back whole stalls on every call.
  Status children(bool hasParent, uint64_t parent, const DesignTokens& tokens, uint64_t nesting) noexcept;
  Status children(uint64_t parent, const DesignTokens& tokens, uint64_t nesting) noexcept {
    return children(true, parent, tokens, nesting);
  }
  // `own` is the node's widget or its painter's copy, `frame` its snapped
  // frame.
  Status clippedChildren(uint64_t index, const DesignTokens& tokens, const Widget& own, const Rect& frame,
                         uint64_t nesting) noexcept;
  Status scrollableChildren(uint64_t index, const DesignTokens& tokens, const Widget& own, const Rect& frame,
                            uint64_t nesting) noexcept;
  // The node's own drawing and its children; `slot` takes the painter's copy
  // when the node's painter needs one.
  Status content(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint, bool flagsAsOwn, Widget& slot,
                 uint64_t nesting) noexcept;
  // A bubble's children under its content tokens, `text` their text colour.
  // Out of line: the copy of the token record would otherwise enlarge the
  // frame of every node's paint.
  [[gnu::noinline]] Status recolouredChildren(uint64_t index, const DesignTokens& tokens, const Widget& bubble,
                                              const Rect& frame, uint64_t nesting, commands::Color text) noexcept {
    namespace surfaces = widget_render_surfaces;
    if (room == nullptr) {
      const DesignTokens contentTokens = surfaces::bubbleContentTokens(bubble, tokens);
      return clippedChildren(index, contentTokens, bubble, frame, nesting);
    }
    // Inside another bubble the tokens are the room itself.
    if (&tokens != room && roomMirrors != &tokens) {
      std::memcpy(static_cast<void*>(room), &tokens, sizeof(DesignTokens));
      roomMirrors = &tokens;
    }
    const surfaces::BubbleTextColors before =
        surfaces::exchangeBubbleTextColors(*room, surfaces::bubbleTextColorsFor(text));
    const Status painted = clippedChildren(index, *room, bubble, frame, nesting);
    surfaces::exchangeBubbleTextColors(*room, before);
    return painted;
  }
};

Status Painter::children(bool hasParent, uint64_t parent, const DesignTokens& tokens, uint64_t nesting) noexcept {
  // Children lie inside their parent's subtree, which follows it; roots may
  // be anywhere. A leaf (the next node no deeper) has none: the common case,
  // answered before the subtree's end is looked for.
  if (hasParent && isLeaf(parent)) return {};
  const bool linked = ends != nullptr;
  const uint64_t first = hasParent ? parent + 1 : 0;
  const uint64_t end = !hasParent ? nodes.size() : linked ? ends[parent] : widget_tree::subtreeEnd(nodes, parent);
  const auto isCandidate = [&](uint64_t i) {
    const WidgetLayoutNode& n = nodes[i];
    return hasParent ? (n.hasParent && n.parent == parent) : !n.hasParent;
  };
  // Only the members of a button group have a place in one.
  const bool inGroup = hasParent && nodes[parent].widget.kind == WidgetKind::button_group;

  // The table's z holds for the tokens it was made with, and for the room's
  // copy of them: a bubble changes only colours there, which no z reads.
  const int32_t* zOf = linked && (&tokens == zTokens || (&tokens == room && roomMirrors == zTokens)) ? paintZ : nullptr;
  const auto paint = [&](uint64_t i) -> Status {
    if (linked ? anchored[i] != 0 : nodes[i].widget.anchored != 0) return {};  // the anchored pass paints it
    return node(i, tokens, inGroup ? widgetGroupPosition(nodes, i, tokens) : 0, nesting + 1);
  };

  // Children already in paint order, the common case: found by the subtree
  // ends and painted as they come, their anchored flags read from the table.
  if (zOf != nullptr && !inGroup && hasParent && childrenOutOfOrder[parent] == 0) {
    for (uint64_t i = first; i < end; i = ends[i]) {
      if (anchored[i] == 0) VORLIN_TRY(node(i, tokens, 0, nesting + 1));
    }
    return {};
  }

  // Up to kSortedChildLimit children: gathered with their z in one pass and,
  // when out of order (a popover among ordinary siblings), put in order on
  // the stack by a stable insertion sort on z, which keeps equal z in node
  // order.
  {
    uint64_t found[kSortedChildLimit];
    int32_t foundZ[kSortedChildLimit];
    size_t count = 0;
    bool sorted = true, fits = true;
    // With the subtree ends every node visited is a child.
    for (uint64_t i = first; i < end; i = linked ? ends[i] : i + 1) {
      if (!linked && !isCandidate(i)) continue;
      if (count == kSortedChildLimit) {
        fits = false;
        break;
      }
      const int32_t z = zOf != nullptr ? zOf[i] : widget_tree::widgetPaintZ(nodes[i].widget, tokens);
      if (count > 0 && z < foundZ[count - 1]) sorted = false;
      found[count] = i;
      foundZ[count] = z;
      ++count;
    }
    if (fits) {
      if (!sorted) sortChildrenByZ(found, foundZ, count);
      for (size_t j = 0; j < count; ++j) VORLIN_TRY(paint(found[j]));
      return {};
    }
  }

  // More children than that: walked again for each one painted. With the
  // subtree ends the walks visit the children alone.
  const auto next = [&](uint64_t i) -> uint64_t { return linked ? ends[i] : i + 1; };
  const auto zAt = [&](uint64_t i) {
    return zOf != nullptr ? zOf[i] : widget_tree::widgetPaintZ(nodes[i].widget, tokens);
  };
  // Already in paint order (z never decreasing in node order), the common
  // case: painted in a single pass.
  bool inOrder = true;
  {
    bool seen = false;
    int32_t last = 0;
    for (uint64_t i = first; i < end && inOrder; i = next(i)) {
      if (!linked && !isCandidate(i)) continue;
      const int32_t z = zAt(i);
      inOrder = !seen || z >= last;
      seen = true;
      last = z;
    }
  }
  if (inOrder) {
    for (uint64_t i = first; i < end; i = next(i)) {
      if (linked || isCandidate(i)) VORLIN_TRY(paint(i));
    }
    return {};
  }

  // Ascending (z, index): each round takes the smallest pair after the last.
  bool havePrevious = false;
  int32_t previousZ = 0;
  uint64_t previousIndex = 0;
  for (;;) {
    bool found = false;
    int32_t bestZ = 0;
    uint64_t best = 0;
    for (uint64_t i = first; i < end; i = next(i)) {
      if (!linked && !isCandidate(i)) continue;
      const int32_t z = zAt(i);
      if (havePrevious && !(z > previousZ || (z == previousZ && i > previousIndex))) continue;
      if (!found || z < bestZ) {  // equal z keeps the earlier index
        found = true;
        bestZ = z;
        best = i;
      }
    }
    if (!found) return {};
    havePrevious = true;
    previousZ = bestZ;
    previousIndex = best;
    VORLIN_TRY(paint(best));
  }
}

Status Painter::clippedChildren(uint64_t index, const DesignTokens& tokens, const Widget& own, const Rect& frame,
                                uint64_t nesting) noexcept {
  // A leaf has nothing to clip; its clip pair would also take the content
  // clip's slot a second time where the leaf's painter uses it (the text
  // widget's ellipsis clip), and the diff refuses a repeated id.
  if (isLeaf(index)) return {};
  if (!own.clipsContent) return children(index, tokens, nesting);
  VORLIN_TRY(writer.append(widgetContentClipIn(own, frame, tokens)));
  VORLIN_TRY(children(index, tokens, nesting));
  return popClip(writer);
}

Status Painter::scrollableChildren(uint64_t index, const DesignTokens& tokens, const Widget& own, const Rect& frame,
                                   uint64_t nesting) noexcept {
  const commands::PushClip clip =
      own.clipsContent ? widgetContentClipIn(own, frame, tokens)
                       : commands::PushClip{widgetObjectId(own.id, kSlotContainer), frame, commands::uniformRadii(0)};
  VORLIN_TRY(writer.append(clip));
  VORLIN_TRY(children(index, tokens, nesting));
  VORLIN_TRY(popClip(writer));
  if (own.scrollbarsHidden) return {};
  const WidgetScrollMetrics vertical = widgetScrollAxisMetrics(nodes, index, ScrollAxis::vertical);
  return widget_render_scroll::emitScrollViewScrollbars(writer, frame, vertical, WidgetScrollMetrics{}, tokens, own.id);
}

Status Painter::content(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint, bool flagsAsOwn,
                        Widget& slot, uint64_t nesting) noexcept {
  namespace surfaces = widget_render_surfaces;
  namespace controls = widget_render_controls;
  const Widget& own = nodes[index].widget;
  const Rect& frame = paint.frame;
  // The painter's copy, made when first asked for: the kinds whose painting
  // reads no more than the node's widget and its paint state never make it.
  bool made = false;
  const auto copy = [&]() -> Widget& {
    if (!made) {
      makePainterCopy(slot, own, paint);
      made = true;
    }
    return slot;
  };
  // For the painters that take the frame apart and read the interaction
  // flags from their widget: the node's own widget when its flags are the
  // copy's, so that only the frame differs.
  const auto flagged = [&]() -> const Widget& { return flagsAsOwn ? own : copy(); };
  switch (own.kind) {
    case WidgetKind::spacer:
    case WidgetKind::row:
    case WidgetKind::column:
      VORLIN_TRY(emitLayoutContainerBackgroundIn(writer, own, frame));
      break;
    case WidgetKind::grid:
    case WidgetKind::virtual_list:
      if (own.virtualized) return scrollableChildren(index, tokens, own, frame, nesting);
      break;
    case WidgetKind::table:
    case WidgetKind::data_grid:
      if (own.virtualized) {
        VORLIN_TRY(scrollableChildren(index, tokens, own, frame, nesting));
        return emitTableRowSeparatorsLayout(writer, nodes, index, tokens, copy(), true);
      }
      VORLIN_TRY(clippedChildren(index, tokens, own, frame, nesting));
      return emitTableRowSeparatorsLayout(writer, nodes, index, tokens, copy(), false);
    case WidgetKind::scroll: {
      VORLIN_TRY(pushClip(writer, widgetObjectId(own.id, kSlotContainer), frame, 0));
      VORLIN_TRY(children(index, tokens, nesting));
      VORLIN_TRY(popClip(writer));
      if (own.scrollbarsHidden) return {};
      const WidgetScrollMetrics vertical = widgetScrollAxisMetrics(nodes, index, ScrollAxis::vertical);
      const WidgetScrollMetrics horizontal = widgetScrollAxisMetrics(nodes, index, ScrollAxis::horizontal);
      return widget_render_scroll::emitScrollViewScrollbars(writer, frame, vertical, horizontal, tokens, own.id);
    }
    case WidgetKind::tabs:
      VORLIN_TRY(surfaces::emitTabsListWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::accordion:
      VORLIN_TRY(surfaces::emitAccordionWidgetChromeIn(writer, flagged(), frame, tokens));
      switch (accordionLayoutDisclosure(nodes, index, own, state)) {
        case AccordionDisclosure::conceal:
          return {};
        case AccordionDisclosure::clipped:
          VORLIN_TRY(pushClip(writer, widgetObjectId(own.id, kSlotContentClip), frame, 0));
          VORLIN_TRY(children(index, tokens, nesting));
          return popClip(writer);
        case AccordionDisclosure::plain:
          break;
      }
      break;
    case WidgetKind::bubble: {
      const Widget& bubble = flagged();
      VORLIN_TRY(surfaces::emitBubbleWidgetChromeIn(writer, bubble, frame, tokens));
      const std::optional<commands::Color> text = surfaces::bubbleContentTextColor(bubble, tokens);
      const Status inside = text ? recolouredChildren(index, tokens, bubble, frame, nesting, *text)
                                 : clippedChildren(index, tokens, own, frame, nesting);
      return surfaces::emitBubbleWidgetReactionsIn(writer, bubble, frame, tokens, inside);
    }
    case WidgetKind::resizable_panel:
    case WidgetKind::panel:
      VORLIN_TRY(surfaces::emitPanelWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::alert:
      VORLIN_TRY(surfaces::emitAlertWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::card:
      VORLIN_TRY(surfaces::emitCardWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::dialog:
      VORLIN_TRY(emitModalSurfaceScrimIn(writer, own, frame, tokens));
      VORLIN_TRY(surfaces::emitDialogSurfaceWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::drawer:
      VORLIN_TRY(emitModalSurfaceScrimIn(writer, own, frame, tokens));
      VORLIN_TRY(surfaces::emitDrawerSurfaceWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::sheet:
      VORLIN_TRY(emitModalSurfaceScrimIn(writer, own, frame, tokens));
      VORLIN_TRY(surfaces::emitSheetSurfaceWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::popover:
      VORLIN_TRY(surfaces::emitPopoverWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::menu:
    case WidgetKind::context_menu:
      VORLIN_TRY(surfaces::emitMenuSurfaceWidgetChromeIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::text:
      if (isSyntaxCodeParagraph(own)) {
        const std::optional<Rect> visible = widgetLayoutNodeVisibleBounds(nodes, index, frame);
        if (visible) VORLIN_TRY(emitVisibleCodeTextSpansWidget(writer, copy(), tokens, *visible, CodeTextOverride{}));
      } else if (own.spans.empty() && !own.selection) {
        VORLIN_TRY(emitTextWidgetIn(writer, own, frame, tokens));
      } else {
        VORLIN_TRY(emitTextWidget(writer, copy(), tokens));
      }
      break;
    case WidgetKind::icon:
      VORLIN_TRY(emitIconWidgetIn(writer, own, frame, tokens));
      break;
    case WidgetKind::image:
      VORLIN_TRY(emitImageWidgetIn(writer, own, frame));
      break;
    case WidgetKind::avatar:
      VORLIN_TRY(emitAvatarWidgetIn(writer, own, frame, tokens));
      break;
    case WidgetKind::badge:
      VORLIN_TRY(emitBadgeWidgetIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::button:
    case WidgetKind::toggle_button:
    case WidgetKind::toggle_icon_button:
      VORLIN_TRY(controls::emitButtonWidget(writer, copy(), tokens));
      break;
    case WidgetKind::icon_button:
      VORLIN_TRY(controls::emitIconButtonWidgetIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::select:
      VORLIN_TRY(controls::emitSelectWidgetIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::text_input:
    case WidgetKind::text_field:
      VORLIN_TRY(controls::emitTextFieldWidget(writer, copy(), tokens));
      break;
    case WidgetKind::search_field:
    case WidgetKind::combo_box:
      VORLIN_TRY(controls::emitSearchFieldWidget(writer, copy(), tokens));
      break;
    case WidgetKind::text_area:
      if (copy().lineNumbers) {
        VORLIN_TRY(emitCodeEditorWidget(writer, copy(), tokens));
      } else {
        VORLIN_TRY(controls::emitTextFieldWidget(writer, copy(), tokens));
      }
      break;
    case WidgetKind::tooltip:
      VORLIN_TRY(controls::emitTooltipWidget(writer, copy(), tokens));
      break;
    case WidgetKind::menu_item:
      VORLIN_TRY(controls::emitMenuItemWidgetIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::list_item:
      VORLIN_TRY(controls::emitListItemWidgetIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::data_row:
      VORLIN_TRY(emitDataRowWidgetWash(writer, copy(), tokens));
      break;
    case WidgetKind::data_cell:
      VORLIN_TRY(emitDataCellContent(writer, copy(), tokens));
      break;
    case WidgetKind::status_bar:
      VORLIN_TRY(emitStatusBarWidgetIn(writer, own, frame, tokens));
      break;
    case WidgetKind::segmented_control:
      VORLIN_TRY(controls::emitSegmentedControlWidget(writer, copy(), tokens));
      break;
    case WidgetKind::checkbox:
      VORLIN_TRY(controls::emitCheckboxWidget(writer, copy(), tokens));
      break;
    case WidgetKind::radio:
      VORLIN_TRY(controls::emitRadioWidget(writer, copy(), tokens));
      break;
    case WidgetKind::switch_:
      VORLIN_TRY(controls::emitToggleWidget(writer, copy(), tokens));
      break;
    case WidgetKind::slider:
      VORLIN_TRY(controls::emitSliderWidget(writer, copy(), tokens));
      break;
    case WidgetKind::progress:
      VORLIN_TRY(controls::emitProgressWidget(writer, copy(), tokens));
      break;
    case WidgetKind::separator:
      VORLIN_TRY(emitSeparatorWidgetIn(writer, own, frame, tokens));
      break;
    case WidgetKind::skeleton:
      VORLIN_TRY(emitSkeletonWidgetIn(writer, own, frame, tokens));
      break;
    case WidgetKind::spinner:
      VORLIN_TRY(emitSpinnerWidgetIn(writer, own, frame, tokens));
      break;
    case WidgetKind::chart:
      VORLIN_TRY(emitChartWidgetForNode(writer, own, paint, tokens));
      break;
    case WidgetKind::split_divider:
      VORLIN_TRY(emitSplitDividerWidgetIn(writer, flagged(), frame, tokens));
      break;
    case WidgetKind::input_group: {
      // The group shows focus when anything inside it has focus.
      Widget group = copy();
      if (!group.focused) {
        const bool within = (state.focused || state.focusVisible)
                                ? layoutSubtreeHasFocusVisible(nodes, index, state.focusVisible)
                                : layoutSubtreeHasBakedFocus(nodes, index);
        group.focused = within ? 1 : 0;
      }
      VORLIN_TRY(controls::emitInputGroupWidget(writer, group, tokens));
      break;
    }
    case WidgetKind::media_surface:
      VORLIN_TRY(emitMediaSurfaceWidgetIn(writer, own, frame));
      break;
    case WidgetKind::terminal:
      VORLIN_TRY(emitTerminalWidget(writer, copy(), tokens, terminalHasFocus(nodes[index].widget, state)));
      break;
    case WidgetKind::plain_row_8:
    case WidgetKind::button_group:
    case WidgetKind::plain_row_10:
    case WidgetKind::plain_row_11:
    case WidgetKind::plain_row_13:
    case WidgetKind::split:
    case WidgetKind::tree:
      break;
  }
  // Most nodes are leaves: answered here rather than in a call.
  if (isLeaf(index)) return {};
  return clippedChildren(index, tokens, own, frame, nesting);
}

// The inverse of an affine map whose determinant is known not to be 0.
[[gnu::noinline]] commands::Affine inverseOf(const commands::Affine& m) noexcept {
  const float k = 1.0f / (m.a * m.d - m.b * m.c);
  commands::Affine inverse;
  inverse.a = m.d * k;
  inverse.b = -m.b * k;
  inverse.c = -m.c * k;
  inverse.d = m.a * k;
  inverse.tx = -(inverse.a * m.tx + inverse.c * m.ty);
  inverse.ty = -(inverse.b * m.tx + inverse.d * m.ty);
  return inverse;
}

Status Painter::node(uint64_t index, const DesignTokens& tokens, uint8_t groupPosition, uint64_t nesting) noexcept {
  if (nesting > kMaxPaintNesting) return fail(ErrorName::WidgetDepthExceeded);
  const WidgetLayoutNode& laid = nodes[index];
  if (laid.widget.hidden) return {};

  if (!basisKnown) {
    basis = paintStateBasisOf(tokens, state);
    basisKnown = true;
  }
  bool flagsAsOwn = false;
  const NodePaintState paint = resolveNodePaintState(laid, basis, groupPosition, flagsAsOwn);
  // Room for the painter's copy, taken only by the painters that need one.
  WidgetSlot slot;

  const Widget& own = laid.widget;
  // A group opacity of 1 or more, or NaN, is none.
  const float opacity = own.opacity >= 1 || std::isnan(own.opacity) ? 1.0f : fmax(own.opacity, 0.0f);
  if (opacity <= 0) return {};

  const commands::Affine& m = own.transform;
  const bool transformed = !isIdentity(m);
  // A map that cannot be undone paints nothing; its inverse is worked out
  // after the content, where it is written.
  if (transformed && std::fabs(m.a * m.d - m.b * m.c) <= 1e-6f) return fail(ErrorName::InvalidTransform);

  if (opacity < 1) VORLIN_TRY(writer.append(commands::PushOpacity{opacity}));
  if (transformed) VORLIN_TRY(writer.append(commands::Transform{m}));

  const float blur = backdropBlurRadius(own, tokens);
  if (blur > 0 && paint.frame.width != 0 && paint.frame.height != 0) {
    VORLIN_TRY(writer.append(commands::Blur{widgetObjectId(own.id, kSlotBackdropBlur), paint.frame, blur}));
  }

  VORLIN_TRY(content(index, tokens, paint, flagsAsOwn, slot.widget, nesting));

  if (transformed) VORLIN_TRY(writer.append(commands::Transform{inverseOf(m)}));
  if (opacity < 1) VORLIN_TRY(writer.appendPopOpacity());
  return {};
}

// The hovered chart's detail, painted above everything else.
Status paintChartHoverDetail(WidgetCommandWriter& writer, Nodes nodes, const DesignTokens& tokens,
                             const WidgetRenderState& state, std::optional<Rect> rootsUnion) noexcept {
  if (!state.hovered || !state.hoverPoint || *state.hovered == 0 || nodes.empty()) return {};
  uint64_t index = 0;
  while (index < nodes.size() && nodes[index].widget.id != *state.hovered) ++index;
  if (index == nodes.size()) return {};
  const WidgetLayoutNode& chart = nodes[index];
  if (chart.widget.kind != WidgetKind::chart || !chart.widget.chartHoverDetail) return {};
  if (hiddenWithAncestors(nodes, index)) return {};

  Widget copy = chart.widget;
  copy.frame = snapRectToPixels(chart.frame, tokens);
  const Rect viewport = rootsUnion ? *rootsUnion : commands::normalized(chart.frame);
  const ChartHoverDetail detail = chartWidgetHoverDetail(copy, tokens, viewport, *state.hoverPoint);
  if (!detail.present) return {};
  return emitChartHoverDetail(writer, copy, tokens, detail);
}

// An affine map applied to a rectangle: the bounding box of its corners.
Rect mapRectBounds(const commands::Affine& m, Rect r) noexcept {
  const float xs[2] = {r.x, r.x + r.width};
  const float ys[2] = {r.y, r.y + r.height};
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool first = true;
  for (float x : xs) {
    for (float y : ys) {
      const float px = m.a * x + m.c * y + m.tx;
      const float py = m.b * x + m.d * y + m.ty;
      if (first) {
        x0 = x1 = px, y0 = y1 = py;
        first = false;
      } else {
        x0 = fmin(x0, px), x1 = fmax(x1, px);
        y0 = fmin(y0, py), y1 = fmax(y1, py);
      }
    }
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// outer × inner: `inner` applies first.
commands::Affine compose(const commands::Affine& outer, const commands::Affine& inner) noexcept {
  return commands::Affine{outer.a * inner.a + outer.c * inner.b,
                          outer.b * inner.a + outer.d * inner.b,
                          outer.a * inner.c + outer.c * inner.d,
                          outer.b * inner.c + outer.d * inner.d,
                          outer.a * inner.tx + outer.c * inner.ty + outer.tx,
                          outer.b * inner.tx + outer.d * inner.ty + outer.ty};
}

// The transform a node paints under: its own, then its ancestors' up to the
// first anchored one (anchored surfaces paint outside their hosts). None
// when the chain is broken or deeper than the paint ever nests.
std::optional<commands::Affine> accumulatedTransform(Nodes nodes, uint64_t index) noexcept {
  commands::Affine total = commands::kIdentity;
  std::optional<uint64_t> at = index;
  for (uint64_t steps = 0; at; ++steps) {
    if (steps >= kMaxPaintNesting) return std::nullopt;
    const WidgetLayoutNode& n = nodes[*at];
    total = compose(n.widget.transform, total);
    if (n.widget.anchored) break;
    if (n.hasParent && n.parent >= *at) return std::nullopt;
    at = parentOf(nodes, *at);
  }
  return total;
}

std::optional<Rect> intersect(Rect a, Rect b) noexcept {
  const float x0 = fmax(a.x, b.x), y0 = fmax(a.y, b.y);
  const float x1 = fmin(a.x + a.width, b.x + b.width), y1 = fmin(a.y + a.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Whether a node clips what its children paint.
bool clipsChildren(const Widget& w) noexcept {
  if (w.kind == WidgetKind::scroll || w.clipsContent) return true;
  switch (w.kind) {
    case WidgetKind::grid:
    case WidgetKind::virtual_list:
    case WidgetKind::table:
    case WidgetKind::data_grid:
      return w.virtualized != 0;
    default:
      return false;
  }
}

}  // namespace

// Not SLP-vectorised: the rectangle arrives in two registers, and the
// vectoriser would store them to load them back as one vector, a
// store-forwarding stall that costs more than the roundings.
[[gnu::optimize("no-tree-slp-vectorize")]] Rect snapRectToPixels(Rect rect, const DesignTokens& tokens) noexcept {
  if (!scaleUsable(tokens)) return rect;
  const float s = tokens.backingScale;
  return widget_render_snap::snapRectEdges(rect, s);
}

float snapCoordinateToPixels(float v, const DesignTokens& tokens) noexcept {
  if (!scaleUsable(tokens)) return v;
  return snapToScale(v, tokens.backingScale);
}

Widget widgetPainterCopy(Nodes nodes, uint64_t index, const DesignTokens& tokens, const WidgetRenderState& state,
                         uint8_t groupPosition) noexcept {
  if (index >= nodes.size()) return Widget{};
  Widget copy;
  bool unused = false;
  makePainterCopy(copy, nodes[index].widget,
                  resolveNodePaintState(nodes[index], paintStateBasisOf(tokens, state), groupPosition, unused));
  return copy;
}

const Widget& widgetWithFrame(const Widget& w, const Rect& frame, WidgetSlot& slot) noexcept {
  if (std::memcmp(&w.frame, &frame, sizeof frame) == 0) return w;
  copyWidget(slot.widget, w);
  slot.widget.frame = frame;
  return slot.widget;
}

NodePaintState nodePaintStateOf(const Widget& copy) noexcept {
  return NodePaintState{copy.frame, copy.hovered, copy.pressed, copy.focused, copy.groupPosition};
}

void makePainterCopy(Widget& out, const Widget& own, const NodePaintState& paint) noexcept {
  copyWidget(out, own);
  out.hovered = paint.hovered;
  out.pressed = paint.pressed;
  out.focused = paint.focused;
  out.groupPosition = paint.groupPosition;
  // In one store, as the state holds it: painters read the frame back whole.
  std::memcpy(static_cast<void*>(&out.frame), &paint.frame, sizeof(Rect));
}

uint8_t widgetGroupPosition(Nodes nodes, uint64_t index, const DesignTokens& tokens) noexcept {
  const std::optional<uint64_t> parent = index < nodes.size() ? parentOf(nodes, index) : std::nullopt;
  if (!parent || nodes[index].widget.hidden) return 0;
  const Widget& group = nodes[*parent].widget;
  if (group.kind != WidgetKind::button_group || (tokens.attachedGroups == 0 && group.gap > 0)) return 0;
  uint64_t before = 0, members = 0;
  const uint64_t end = widget_tree::subtreeEnd(nodes, *parent);
  for (uint64_t i = *parent + 1; i < end; ++i) {
    const WidgetLayoutNode& n = nodes[i];
    if (!n.hasParent || n.parent != *parent || n.widget.hidden) continue;
    if (i < index) ++before;
    ++members;
  }
  if (members < 2) return 0;
  if (before == 0) return 1;
  return before + 1 == members ? 3 : 2;
}

std::optional<Rect> scrimViewport() noexcept { return tlsScrimViewport; }

Status emitWidgetLayoutWithState(WidgetCommandWriter& writer, Nodes nodes, const DesignTokens& tokens,
                                 const WidgetRenderState& state) noexcept {
  if (nodes.size() > widget_runtime::kMaxLayoutNodes) return fail(ErrorName::WidgetLayoutListFull);

  Painter painter{writer, nodes, state};
  // Filled only when a bubble recolours its content.
  union TokenRoom {
    TokenRoom() noexcept {}
    DesignTokens tokens;
  } room;
  static_assert(std::is_trivially_copyable_v<DesignTokens> && std::is_trivially_destructible_v<DesignTokens>);
  painter.room = &room.tokens;
  uint32_t ends[widget_runtime::kMaxLayoutNodes];
  int32_t z[widget_runtime::kMaxLayoutNodes];
  uint8_t anchored[widget_runtime::kMaxLayoutNodes];
  uint8_t childrenOutOfOrder[widget_runtime::kMaxLayoutNodes];
  RootFramesUnion roots;
  std::optional<Rect> rootsUnion;
  bool anyAnchored = false;
  if (fillSubtreeEnds(nodes, tokens, ends, z, anchored, childrenOutOfOrder, roots, anyAnchored)) {
    painter.ends = ends;
    painter.paintZ = z;
    painter.anchored = anchored;
    painter.childrenOutOfOrder = childrenOutOfOrder;
    painter.zTokens = &tokens;
    rootsUnion = roots.result();
  } else {
    // Without the tables every node is looked at for the anchored pass.
    anyAnchored = true;
    rootsUnion = rootFramesUnion(nodes);
  }
  tlsScrimViewport = rootsUnion;
  VORLIN_TRY(painter.children(false, 0, tokens, 0));

  // Anchored surfaces float above the whole tree, in document order, unless
  // their host is hidden or tucked inside a closed accordion.
  for (uint64_t i = 0; anyAnchored && i < nodes.size(); ++i) {
    const bool isAnchored = painter.anchored != nullptr ? painter.anchored[i] != 0 : nodes[i].widget.anchored != 0;
    if (!isAnchored || hiddenWithAncestors(nodes, i)) continue;
    if (widget_tree::isWidgetConcealedByDisclosure(nodes, i)) continue;
    VORLIN_TRY(painter.node(i, tokens, 0, 1));
  }

  return paintChartHoverDetail(writer, nodes, tokens, state, rootsUnion);
}

Status emitWidgetLayoutNode(WidgetCommandWriter& writer, Nodes nodes, uint64_t index, const DesignTokens& tokens,
                            const WidgetRenderState& state, uint8_t groupPosition) noexcept {
  if (index >= nodes.size()) return {};
  return Painter{writer, nodes, state}.node(index, tokens, groupPosition, 1);
}

Status emitWidgetLayoutChildren(WidgetCommandWriter& writer, Nodes nodes, uint64_t parent, bool childrenMode,
                                const DesignTokens& tokens, const WidgetRenderState& state) noexcept {
  if (childrenMode && parent >= nodes.size()) return {};
  return Painter{writer, nodes, state}.children(childrenMode, childrenMode ? parent : 0, tokens, 0);
}

Status emitWidgetLayoutClippedChildren(WidgetCommandWriter& writer, Nodes nodes, uint64_t index,
                                       const DesignTokens& tokens, const WidgetRenderState& state,
                                       const Widget& copy) noexcept {
  if (index >= nodes.size()) return {};
  return Painter{writer, nodes, state}.clippedChildren(index, tokens, copy, copy.frame, 0);
}

Status emitWidgetLayoutScrollableChildren(WidgetCommandWriter& writer, Nodes nodes, uint64_t index,
                                          const DesignTokens& tokens, const WidgetRenderState& state,
                                          const Widget& copy) noexcept {
  if (index >= nodes.size()) return {};
  return Painter{writer, nodes, state}.scrollableChildren(index, tokens, copy, copy.frame, 0);
}

Status emitTableRowSeparatorsLayout(WidgetCommandWriter& writer, Nodes nodes, uint64_t tableIndex,
                                    const DesignTokens& tokens, const Widget& copy, bool clipped) noexcept {
  if (tableIndex >= nodes.size()) return {};
  const auto isRow = [&](uint64_t i) {
    const WidgetLayoutNode& n = nodes[i];
    return n.hasParent && n.parent == tableIndex && n.widget.kind == WidgetKind::data_row && !n.widget.hidden;
  };
  std::optional<uint64_t> lastRow;
  for (uint64_t i = tableIndex + 1; i < nodes.size(); ++i) {
    if (isRow(i)) lastRow = i;
  }

  if (clipped) VORLIN_TRY(pushClip(writer, widgetObjectId(copy.id, kSlotContentClip), copy.frame, 0));
  const commands::Stroke stroke{commands::Paint::ofColor(tokens.colors.slots[13]), tokens.hairlineWidth};
  for (uint64_t i = tableIndex + 1; i < nodes.size(); ++i) {
    if (!isRow(i) || i == lastRow) continue;
    const Rect f = nodes[i].frame;
    if (!(std::fabs(f.width) > 0) || !(std::fabs(f.height) > 0)) continue;
    const Rect n = commands::normalized(f);
    const float left = snapCoordinateToPixels(n.x, tokens);
    const float right = snapCoordinateToPixels(n.x + n.width, tokens);
    const float bottom = snapCoordinateToPixels(n.y + n.height, tokens);
    VORLIN_TRY(writer.append(commands::DrawLine{
        widgetObjectId(nodes[i].widget.id, kSlotRowSeparator), stroke, {left, bottom}, {right, bottom}}));
  }
  if (clipped) VORLIN_TRY(popClip(writer));
  return {};
}

Status emitLayoutContainerBackground(WidgetCommandWriter& writer, const Widget& copy) noexcept {
  return emitLayoutContainerBackgroundIn(writer, copy, copy.frame);
}

Status emitLayoutContainerBackgroundIn(WidgetCommandWriter& writer, const Widget& own, const Rect& frame) noexcept {
  if (!own.background) return {};
  const float radius = own.cornerRadius ? fmax(*own.cornerRadius, 0.0f) : 0.0f;
  return writer.append(commands::FillRoundedRect{widgetObjectId(own.id, kSlotContainer),
                                                 commands::Paint::ofColor(*own.background), frame,
                                                 commands::uniformRadii(radius)});
}

commands::PushClip widgetContentClip(const Widget& copy, const DesignTokens& tokens) noexcept {
  return widgetContentClipIn(copy, copy.frame, tokens);
}

commands::PushClip widgetContentClipIn(const Widget& own, const Rect& frame, const DesignTokens& tokens) noexcept {
  float radius = 0;
  if (own.clipsContent) {
    switch (own.kind) {
      case WidgetKind::bubble:
        radius = own.cornerRadius ? fmax(*own.cornerRadius, 0.0f) : fmax(tokens.surfaceRadius, 0.0f) + 12;
        break;
      case WidgetKind::resizable_panel:
      case WidgetKind::alert:
      case WidgetKind::card:
      case WidgetKind::drawer:
      case WidgetKind::sheet:
      case WidgetKind::panel:
      case WidgetKind::menu:
      case WidgetKind::context_menu:
        radius = tokens.surfaceRadius;
        break;
      case WidgetKind::dialog:
      case WidgetKind::popover:
        radius = tokens.overlayRadius;
        break;
      case WidgetKind::tooltip:
        radius = tokens.tooltipRadius;
        break;
      default:
        break;
    }
  }
  return commands::PushClip{widgetObjectId(own.id, kSlotContentClip), frame, commands::uniformRadii(radius)};
}

bool layoutSubtreeHasBakedFocus(Nodes nodes, uint64_t index) noexcept {
  if (index >= nodes.size()) return false;
  for (uint64_t i = index + 1; i < nodes.size(); ++i) {
    if (!nodes[i].widget.focused) continue;
    for (std::optional<uint64_t> at = parentOf(nodes, i); at; at = parentOf(nodes, *at)) {
      if (*at == index) return true;
    }
  }
  return false;
}

bool layoutSubtreeHasFocusVisible(Nodes nodes, uint64_t index, std::optional<uint64_t> focusVisible) noexcept {
  if (nodes.empty() || !focusVisible || *focusVisible == 0 || index >= nodes.size()) return false;
  uint64_t found = 0;
  while (found < nodes.size() && nodes[found].widget.id != *focusVisible) ++found;
  if (found == nodes.size()) return false;
  for (std::optional<uint64_t> at = found; at; at = parentOf(nodes, *at)) {
    if (*at == index) return true;
  }
  return false;
}

AccordionDisclosure accordionLayoutDisclosure(Nodes nodes, uint64_t index, const Widget& copy,
                                              const WidgetRenderState& state) noexcept {
  if (!widget_tree::isAccordionOpen(copy)) {
    if (copy.id != 0) {
      for (uint64_t id : state.disclosing) {
        if (id == copy.id) return AccordionDisclosure::clipped;
      }
    }
    return AccordionDisclosure::conceal;
  }
  // Open, but content still sliding in reaches below the frame: clip it.
  return widget_tree::accordionConcealsContent(nodes, index) ? AccordionDisclosure::clipped
                                                             : AccordionDisclosure::plain;
}

Status emitModalSurfaceScrim(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitModalSurfaceScrimIn(writer, copy, copy.frame, tokens);
}

Status emitModalSurfaceScrimIn(WidgetCommandWriter& writer, const Widget& own, const Rect& snapped,
                               const DesignTokens& tokens) noexcept {
  // Only a modal dialog, drawer or sheet shuts off what lies behind it.
  const bool modalKind =
      own.kind == WidgetKind::dialog || own.kind == WidgetKind::drawer || own.kind == WidgetKind::sheet;
  if (!modalKind || own.modal == 0) return {};
  const Rect area = tlsScrimViewport ? *tlsScrimViewport : commands::normalized(snapped);
  if (!(area.width > 0) || !(area.height > 0)) return {};
  // An area that is not finite cannot be washed.
  if (!std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) || !std::isfinite(area.height)) {
    return {};
  }
  const float blur = tokens.scrimBlurRadius;
  if (blur > 0) {
    VORLIN_TRY(writer.append(commands::Blur{widgetObjectId(own.id, kSlotScrimBlur), area, blur}));
  }
  const commands::Color scrim = tokens.colors.slots[26];
  if (scrim.a > 0) {
    VORLIN_TRY(writer.append(
        commands::FillRect{widgetObjectId(own.id, kSlotScrimFill), commands::Paint::ofColor(scrim), area}));
  }
  return {};
}

bool isSyntaxCodeParagraph(const Widget& copy) noexcept {
  if (copy.kind != WidgetKind::text || copy.spans.empty()) return false;
  for (const TextSpan& span : copy.spans) {
    if (!span.mono || !span.color || *span.color < 6 || *span.color > 12) return false;
    if (span.background || span.underline || span.strikethrough || !span.link.empty()) return false;
  }
  return true;
}

std::optional<Rect> widgetLayoutNodeVisibleBounds(Nodes nodes, uint64_t index, Rect snappedFrame) noexcept {
  if (index >= nodes.size()) return std::nullopt;
  const std::optional<Rect> surface = rootFramesUnion(nodes);
  if (!surface || !(surface->width > 0) || !(surface->height > 0)) return std::nullopt;
  Rect visible = *surface;

  // Every clipping ancestor, mapped into surface space, narrows the view; an
  // anchored surface escapes the clips of its hosts.
  std::optional<uint64_t> at = index;
  for (uint64_t steps = 0; !nodes[*at].widget.anchored; ++steps) {
    const WidgetLayoutNode& n = nodes[*at];
    if (!n.hasParent) break;
    if (n.parent >= *at || steps >= kMaxPaintNesting) return std::nullopt;
    at = n.parent;
    const WidgetLayoutNode& ancestor = nodes[*at];
    if (!clipsChildren(ancestor.widget)) continue;
    const std::optional<commands::Affine> m = accumulatedTransform(nodes, *at);
    if (!m) return std::nullopt;
    const std::optional<Rect> narrowed = intersect(visible, mapRectBounds(*m, commands::normalized(ancestor.frame)));
    if (!narrowed) return std::nullopt;
    visible = *narrowed;
  }

  // Back into the node's own space.
  const std::optional<commands::Affine> m = accumulatedTransform(nodes, index);
  if (!m) return std::nullopt;
  const float det = m->a * m->d - m->b * m->c;
  if (!(std::fabs(det) > 1e-6f)) return std::nullopt;
  const float k = 1.0f / det;
  commands::Affine inverse{m->d * k, -m->b * k, -m->c * k, m->a * k, 0, 0};
  inverse.tx = -(inverse.a * m->tx + inverse.c * m->ty);
  inverse.ty = -(inverse.b * m->tx + inverse.d * m->ty);
  return intersect(mapRectBounds(inverse, visible), commands::normalized(snappedFrame));
}

WidgetScrollMetrics widgetScrollAxisMetrics(Nodes nodes, uint64_t index, ScrollAxis axis) noexcept {
  if (index >= nodes.size()) return {};
  const WidgetLayoutNode& n = nodes[index];
  const Widget& w = n.widget;
  const float top = w.padding[0], right = w.padding[1], bottom = w.padding[2], left = w.padding[3];
  const float width = fmax(n.frame.width - left - right, 0.0f);
  const float height = fmax(n.frame.height - top - bottom, 0.0f);
  const float originX = n.frame.x + fmin(left, n.frame.width);
  const float originY = n.frame.y + fmin(top, n.frame.height);

  // Each axis needs a viewport of its own; the other may be empty.
  if (axis == ScrollAxis::vertical) {
    if (!(height > 0)) return {};
    return widget_semantics::widgetScrollAxisMetrics(nodes, index, originY, height);
  }

  if (!(width > 0) || w.kind != WidgetKind::scroll || w.virtualized || w.scrollAxes == 0) return {};
  const float content =
      widget_semantics::widgetScrollContentExtentX(nodes, nodes.size(), index, Rect{originX, originY, width, height});
  const float range = fmax(content - width, 0.0f);
  return WidgetScrollMetrics{fmin(fmax(w.scrollX, 0.0f), range), width, content, true};
}

}  // namespace vorlin::widget_render
