// The paint traversal. Nodes are painted recursively from the roots; each
// node brackets its content and children in its opacity and transform and
// dispatches on its kind. Nothing is allocated: siblings are painted in the
// order the layout pass left in the records (checked against the nodes once
// per paint), and all output goes into the caller's writer.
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
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"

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

thread_local std::optional<Rect> tlsScrimViewport;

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
[[gnu::always_inline]] inline NodePaintState resolveNodePaintState(const WidgetLayoutNode& node,
                                                                   const PaintStateBasis& basis,
                                                                   uint8_t groupPosition) noexcept {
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
  // The four bytes in one store, so that a painter reading several of them
  // together takes them from it.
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
  } else {
    const uint8_t focused = basis.focusFromState ? named(basis.focusId) : own.focused;
    const uint8_t hovered = basis.hoverFromState ? named(basis.hoverId) : own.hovered;
    const uint8_t pressed = basis.pressFromState ? named(basis.pressId) : own.pressed;
    packed = uint32_t{hovered} | uint32_t{pressed} << 8 | uint32_t{focused} << 16 | uint32_t{groupPosition} << 24;
  }
  std::memcpy(reinterpret_cast<unsigned char*>(&out) + offsetof(NodePaintState, hovered), &packed, sizeof packed);
  return out;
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

// The paint order the walk follows, in arrays of the nodes' size: read
// from the records, where the layout pass put it, when it is the order the
// nodes have under the paint's tokens; else worked out here (an array built
// by hand, or laid out under tokens of other z values). Beside it each
// node's anchored flag, so that the walk reads small arrays rather than
// the children's records.
struct PaintOrder {
  uint16_t firstRoot = kNoPaintNode;
  bool anyAnchored = false;
  uint16_t firstChild[widget_runtime::kMaxLayoutNodes];
  uint16_t nextSibling[widget_runtime::kMaxLayoutNodes];
  uint8_t groupPosition[widget_runtime::kMaxLayoutNodes];
  uint8_t anchored[widget_runtime::kMaxLayoutNodes];
};

// Reads every record once: its order links and group position into
// `order`, its anchored flag, and the roots' frames into `roots`. Answers
// whether the links are exactly the order computeWidgetPaintOrder gives:
// every link in range and to a sibling (a child for a first child, a root
// for the first root), each chain strictly ascending in (z, index), every
// node but an orphan reached exactly once, and each attached group's
// members placed as the group's visible members in node order. A chain
// that ascends strictly cannot loop, and a parent whose children are each
// reached once from its own chain holds all of them in it.
bool loadPaintOrder(Nodes nodes, const DesignTokens& tokens, PaintOrder& order, RootFramesUnion& roots) noexcept {
  using widget_layout::kPaintOrphan;
  using widget_layout::kPaintRootOwner;
  const size_t count = nodes.size();
  int32_t z[widget_runtime::kMaxLayoutNodes];
  uint16_t owner[widget_runtime::kMaxLayoutNodes];
  uint16_t reached[widget_runtime::kMaxLayoutNodes];
  // Per node: whether it is an attached button group, and whether it is hidden.
  uint8_t attachedGroup[widget_runtime::kMaxLayoutNodes];
  uint8_t hidden[widget_runtime::kMaxLayoutNodes];
  for (size_t i = 0; i < count; ++i) {
    const WidgetLayoutNode& n = nodes[i];
    const Widget& w = n.widget;
    roots.add(n);
    z[i] = widget_tree::widgetPaintZ(w, tokens);
    owner[i] = widget_layout::paintOwnerOf(n, i);
    order.firstChild[i] = n.paintFirstChild;
    order.nextSibling[i] = n.paintNextSibling;
    order.groupPosition[i] = n.paintGroupPosition;
    order.anchored[i] = w.anchored;
    order.anyAnchored = order.anyAnchored || w.anchored != 0;
    attachedGroup[i] = widget_layout::isAttachedButtonGroup(w, tokens);
    hidden[i] = w.hidden;
    reached[i] = 0;
  }
  order.firstRoot = count > 0 ? nodes[0].paintFirstRoot : kNoPaintNode;
  if (order.firstRoot != kNoPaintNode) {
    if (order.firstRoot >= count || owner[order.firstRoot] != kPaintRootOwner) return false;
    ++reached[order.firstRoot];
  }
  for (size_t i = 0; i < count; ++i) {
    const uint16_t first = order.firstChild[i], next = order.nextSibling[i];
    if (first != kNoPaintNode) {
      if (first >= count || owner[first] != i) return false;
      ++reached[first];
    }
    if (next != kNoPaintNode) {
      if (next >= count || owner[i] == kPaintOrphan || owner[next] != owner[i]) return false;
      if (!(z[next] > z[i] || (z[next] == z[i] && next > i))) return false;
      ++reached[next];
    }
  }
  uint16_t members[widget_runtime::kMaxLayoutNodes] = {};
  const auto member = [&](size_t i) { return owner[i] < count && attachedGroup[owner[i]] != 0 && hidden[i] == 0; };
  for (size_t i = 0; i < count; ++i) {
    if (reached[i] != (owner[i] == kPaintOrphan ? 0 : 1)) return false;
    if (member(i)) ++members[owner[i]];
  }
  uint16_t placed[widget_runtime::kMaxLayoutNodes] = {};
  for (size_t i = 0; i < count; ++i) {
    const uint8_t position =
        member(i) ? widget_layout::attachedGroupPlace(placed[owner[i]]++, members[owner[i]], order.anchored[i] != 0)
                  : 0;
    if (order.groupPosition[i] != position) return false;
  }
  return true;
}

struct Painter {
  WidgetCommandWriter& writer;
  Nodes nodes;
  const WidgetRenderState& state;
  // The order the children are painted in (loadPaintOrder).
  const PaintOrder& order;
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

  // `groupPosition`: the node's place in an attached group as painted (0
  // alone, and for an anchored node, which is painted outside its host).
  Status node(uint64_t index, const DesignTokens& tokens, uint8_t groupPosition, uint64_t nesting) noexcept;
  // Whether the node has no child.
  [[nodiscard]] bool isLeaf(uint64_t index) const noexcept { return order.firstChild[index] == kNoPaintNode; }
  // The siblings from `first` on in paint order; anchored ones are left to
  // the anchored pass.
  Status siblings(uint16_t first, const DesignTokens& tokens, uint64_t nesting) noexcept {
    for (uint16_t i = first; i != kNoPaintNode; i = order.nextSibling[i]) {
      if (order.anchored[i] == 0) VORLIN_TRY(node(i, tokens, order.groupPosition[i], nesting + 1));
    }
    return {};
  }
  Status children(uint64_t parent, const DesignTokens& tokens, uint64_t nesting) noexcept {
    return siblings(order.firstChild[parent], tokens, nesting);
  }
  // `paint` is the node's paint state.
  Status clippedChildren(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint,
                         uint64_t nesting) noexcept;
  Status scrollableChildren(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint,
                            uint64_t nesting) noexcept;
  // The node's own drawing and its children.
  Status content(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint, uint64_t nesting) noexcept;
  // A bubble's children under its content tokens, `text` their text colour.
  // Out of line: the copy of the token record would otherwise enlarge the
  // frame of every node's paint.
  [[gnu::noinline]] Status recolouredChildren(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint,
                                              uint64_t nesting, commands::Color text) noexcept {
    namespace surfaces = widget_render_surfaces;
    if (room == nullptr) {
      const DesignTokens contentTokens = surfaces::bubbleContentTokens(nodes[index].widget, tokens);
      return clippedChildren(index, contentTokens, paint, nesting);
    }
    // Inside another bubble the tokens are the room itself.
    if (&tokens != room && roomMirrors != &tokens) {
      std::memcpy(static_cast<void*>(room), &tokens, sizeof(DesignTokens));
      roomMirrors = &tokens;
    }
    const surfaces::BubbleTextColors before =
        surfaces::exchangeBubbleTextColors(*room, surfaces::bubbleTextColorsFor(text));
    const Status painted = clippedChildren(index, *room, paint, nesting);
    surfaces::exchangeBubbleTextColors(*room, before);
    return painted;
  }
};

Status Painter::clippedChildren(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint,
                                uint64_t nesting) noexcept {
  const Widget& own = nodes[index].widget;
  // A leaf has nothing to clip; its clip pair would also take the content
  // clip's slot a second time where the leaf's painter uses it (the text
  // widget's ellipsis clip), and the diff refuses a repeated id.
  if (isLeaf(index)) return {};
  if (!own.clipsContent) return children(index, tokens, nesting);
  VORLIN_TRY(writer.append(widgetContentClip(own, paint, tokens)));
  VORLIN_TRY(children(index, tokens, nesting));
  return popClip(writer);
}

Status Painter::scrollableChildren(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint,
                                   uint64_t nesting) noexcept {
  const Widget& own = nodes[index].widget;
  const Rect& frame = paint.frame;
  const commands::PushClip clip =
      own.clipsContent ? widgetContentClip(own, paint, tokens)
                       : commands::PushClip{widgetObjectId(own.id, kSlotContainer), frame, commands::uniformRadii(0)};
  VORLIN_TRY(writer.append(clip));
  VORLIN_TRY(children(index, tokens, nesting));
  VORLIN_TRY(popClip(writer));
  if (own.scrollbarsHidden) return {};
  const WidgetScrollMetrics vertical = widgetScrollAxisMetrics(nodes, index, ScrollAxis::vertical);
  return widget_render_scroll::emitScrollViewScrollbars(writer, frame, vertical, WidgetScrollMetrics{}, tokens, own.id);
}

Status Painter::content(uint64_t index, const DesignTokens& tokens, const NodePaintState& paint,
                        uint64_t nesting) noexcept {
  namespace surfaces = widget_render_surfaces;
  namespace controls = widget_render_controls;
  const Widget& own = nodes[index].widget;
  const Rect& frame = paint.frame;
  switch (own.kind) {
    case WidgetKind::spacer:
    case WidgetKind::row:
    case WidgetKind::column:
      VORLIN_TRY(emitLayoutContainerBackground(writer, own, paint, tokens));
      break;
    case WidgetKind::grid:
    case WidgetKind::virtual_list:
      if (own.virtualized) return scrollableChildren(index, tokens, paint, nesting);
      break;
    case WidgetKind::table:
    case WidgetKind::data_grid:
      if (own.virtualized) {
        VORLIN_TRY(scrollableChildren(index, tokens, paint, nesting));
        return emitTableRowSeparatorsLayout(writer, nodes, index, own, paint, tokens, true);
      }
      VORLIN_TRY(clippedChildren(index, tokens, paint, nesting));
      return emitTableRowSeparatorsLayout(writer, nodes, index, own, paint, tokens, false);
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
      VORLIN_TRY(surfaces::emitTabsListWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::accordion:
      VORLIN_TRY(surfaces::emitAccordionWidgetChrome(writer, own, paint, tokens));
      switch (accordionLayoutDisclosure(nodes, index, state)) {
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
      VORLIN_TRY(surfaces::emitBubbleWidgetChrome(writer, own, paint, tokens));
      const std::optional<commands::Color> text = surfaces::bubbleContentTextColor(own, tokens);
      const Status inside = text ? recolouredChildren(index, tokens, paint, nesting, *text)
                                 : clippedChildren(index, tokens, paint, nesting);
      return surfaces::emitBubbleWidgetReactions(writer, own, paint, tokens, inside);
    }
    case WidgetKind::resizable_panel:
    case WidgetKind::panel:
      VORLIN_TRY(surfaces::emitPanelWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::alert:
      VORLIN_TRY(surfaces::emitAlertWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::card:
      VORLIN_TRY(surfaces::emitCardWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::dialog:
      VORLIN_TRY(emitModalSurfaceScrim(writer, own, paint, tokens));
      VORLIN_TRY(surfaces::emitDialogSurfaceWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::drawer:
      VORLIN_TRY(emitModalSurfaceScrim(writer, own, paint, tokens));
      VORLIN_TRY(surfaces::emitDrawerSurfaceWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::sheet:
      VORLIN_TRY(emitModalSurfaceScrim(writer, own, paint, tokens));
      VORLIN_TRY(surfaces::emitSheetSurfaceWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::popover:
      VORLIN_TRY(surfaces::emitPopoverWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::menu:
    case WidgetKind::context_menu:
      VORLIN_TRY(surfaces::emitMenuSurfaceWidgetChrome(writer, own, paint, tokens));
      break;
    case WidgetKind::text:
      if (isSyntaxCodeParagraph(own)) {
        const std::optional<Rect> visible = widgetLayoutNodeVisibleBounds(nodes, index, frame);
        if (visible) {
          VORLIN_TRY(emitVisibleCodeTextSpansWidget(writer, own, paint, tokens, *visible, CodeTextOverride{}));
        }
      } else {
        VORLIN_TRY(emitTextWidget(writer, own, paint, tokens));
      }
      break;
    case WidgetKind::icon:
      VORLIN_TRY(emitIconWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::image:
      VORLIN_TRY(emitImageWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::avatar:
      VORLIN_TRY(emitAvatarWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::badge:
      VORLIN_TRY(emitBadgeWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::button:
    case WidgetKind::toggle_button:
    case WidgetKind::toggle_icon_button:
      VORLIN_TRY(controls::emitButtonWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::icon_button:
      VORLIN_TRY(controls::emitIconButtonWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::select:
      VORLIN_TRY(controls::emitSelectWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::text_input:
    case WidgetKind::text_field:
      VORLIN_TRY(controls::emitTextFieldWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::search_field:
    case WidgetKind::combo_box:
      VORLIN_TRY(controls::emitSearchFieldWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::text_area:
      if (own.lineNumbers) {
        VORLIN_TRY(emitCodeEditorWidget(writer, own, paint, tokens));
      } else {
        VORLIN_TRY(controls::emitTextFieldWidget(writer, own, paint, tokens));
      }
      break;
    case WidgetKind::tooltip:
      VORLIN_TRY(controls::emitTooltipWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::menu_item:
      VORLIN_TRY(controls::emitMenuItemWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::list_item:
      VORLIN_TRY(controls::emitListItemWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::data_row:
      VORLIN_TRY(emitDataRowWidgetWash(writer, own, paint, tokens));
      break;
    case WidgetKind::data_cell:
      VORLIN_TRY(emitDataCellContent(writer, own, paint, tokens));
      break;
    case WidgetKind::status_bar:
      VORLIN_TRY(emitStatusBarWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::segmented_control:
      VORLIN_TRY(controls::emitSegmentedControlWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::checkbox:
      VORLIN_TRY(controls::emitCheckboxWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::radio:
      VORLIN_TRY(controls::emitRadioWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::switch_:
      VORLIN_TRY(controls::emitToggleWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::slider:
      VORLIN_TRY(controls::emitSliderWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::progress:
      VORLIN_TRY(controls::emitProgressWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::separator:
      VORLIN_TRY(emitSeparatorWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::skeleton:
      VORLIN_TRY(emitSkeletonWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::spinner:
      VORLIN_TRY(emitSpinnerWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::chart:
      VORLIN_TRY(emitChartWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::split_divider:
      VORLIN_TRY(emitSplitDividerWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::input_group: {
      // The group shows focus when anything inside it has focus.
      NodePaintState group = paint;
      if (!group.focused) {
        const bool within = (state.focused || state.focusVisible)
                                ? layoutSubtreeHasFocusVisible(nodes, index, state.focusVisible)
                                : layoutSubtreeHasBakedFocus(nodes, index);
        group.focused = within ? 1 : 0;
      }
      VORLIN_TRY(controls::emitInputGroupWidget(writer, own, group, tokens));
      break;
    }
    case WidgetKind::media_surface:
      VORLIN_TRY(emitMediaSurfaceWidget(writer, own, paint, tokens));
      break;
    case WidgetKind::terminal:
      VORLIN_TRY(emitTerminalWidget(writer, own, paint, tokens, terminalHasFocus(own, state)));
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
  return clippedChildren(index, tokens, paint, nesting);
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
  const NodePaintState paint = resolveNodePaintState(laid, basis, groupPosition);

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

  VORLIN_TRY(content(index, tokens, paint, nesting));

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

  // The detail reads no more than the chart's snapped frame.
  NodePaintState paint;
  paint.frame = snapRectToPixels(chart.frame, tokens);
  const Rect viewport = rootsUnion ? *rootsUnion : commands::normalized(chart.frame);
  const ChartHoverDetail detail = chartWidgetHoverDetail(chart.widget, paint, tokens, viewport, *state.hoverPoint);
  if (!detail.present) return {};
  return emitChartHoverDetail(writer, chart.widget, paint, tokens, detail);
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

NodePaintState nodePaintState(const WidgetLayoutNode& node, const DesignTokens& tokens,
                              const WidgetRenderState& state) noexcept {
  return resolveNodePaintState(node, paintStateBasisOf(tokens, state), node.paintGroupPosition);
}

std::optional<Rect> scrimViewport() noexcept { return tlsScrimViewport; }

// The paint order of `nodes` under `tokens` into `order`, and the roots'
// frames into `roots`: the records' own when they match, else worked out.
void paintOrderOf(Nodes nodes, const DesignTokens& tokens, PaintOrder& order, RootFramesUnion& roots) noexcept {
  if (loadPaintOrder(nodes, tokens, order, roots)) return;
  widget_layout::WidgetPaintOrderOut out{kNoPaintNode, order.firstChild, order.nextSibling, order.groupPosition};
  widget_layout::computeWidgetPaintOrder(nodes, tokens, out);
  order.firstRoot = out.firstRoot;
}

Status emitWidgetLayoutWithState(WidgetCommandWriter& writer, Nodes nodes, const DesignTokens& tokens,
                                 const WidgetRenderState& state) noexcept {
  if (nodes.size() > widget_runtime::kMaxLayoutNodes) return fail(ErrorName::WidgetLayoutListFull);
  PaintOrder order;
  RootFramesUnion roots;
  paintOrderOf(nodes, tokens, order, roots);
  Painter painter{writer, nodes, state, order};
  // Filled only when a bubble recolours its content.
  union TokenRoom {
    TokenRoom() noexcept {}
    DesignTokens tokens;
  } room;
  static_assert(std::is_trivially_copyable_v<DesignTokens> && std::is_trivially_destructible_v<DesignTokens>);
  painter.room = &room.tokens;
  const std::optional<Rect> rootsUnion = roots.result();
  tlsScrimViewport = rootsUnion;
  VORLIN_TRY(painter.siblings(order.firstRoot, tokens, 0));

  // Anchored surfaces float above the whole tree, in document order, unless
  // their host is hidden or tucked inside a closed accordion.
  for (uint64_t i = 0; order.anyAnchored && i < nodes.size(); ++i) {
    if (order.anchored[i] == 0 || hiddenWithAncestors(nodes, i)) continue;
    if (widget_tree::isWidgetConcealedByDisclosure(nodes, i)) continue;
    VORLIN_TRY(painter.node(i, tokens, 0, 1));
  }

  return paintChartHoverDetail(writer, nodes, tokens, state, rootsUnion);
}

Status emitWidgetLayoutNode(WidgetCommandWriter& writer, Nodes nodes, uint64_t index, const DesignTokens& tokens,
                            const WidgetRenderState& state) noexcept {
  if (index >= nodes.size() || nodes.size() > widget_runtime::kMaxLayoutNodes) return {};
  PaintOrder order;
  RootFramesUnion roots;
  paintOrderOf(nodes, tokens, order, roots);
  const uint8_t groupPosition = order.anchored[index] != 0 ? 0 : order.groupPosition[index];
  return Painter{writer, nodes, state, order}.node(index, tokens, groupPosition, 1);
}

Status emitTableRowSeparatorsLayout(WidgetCommandWriter& writer, Nodes nodes, uint64_t tableIndex, const Widget& table,
                                    const NodePaintState& paint, const DesignTokens& tokens, bool clipped) noexcept {
  if (tableIndex >= nodes.size()) return {};
  const auto isRow = [&](uint64_t i) {
    const WidgetLayoutNode& n = nodes[i];
    return n.hasParent && n.parent == tableIndex && n.widget.kind == WidgetKind::data_row && !n.widget.hidden;
  };
  std::optional<uint64_t> lastRow;
  for (uint64_t i = tableIndex + 1; i < nodes.size(); ++i) {
    if (isRow(i)) lastRow = i;
  }

  if (clipped) VORLIN_TRY(pushClip(writer, widgetObjectId(table.id, kSlotContentClip), paint.frame, 0));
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

Status emitLayoutContainerBackground(WidgetCommandWriter& writer, const Widget& own, const NodePaintState& paint,
                                     const DesignTokens&) noexcept {
  const Rect& frame = paint.frame;
  if (!own.background) return {};
  const float radius = own.cornerRadius ? fmax(*own.cornerRadius, 0.0f) : 0.0f;
  return writer.append(commands::FillRoundedRect{widgetObjectId(own.id, kSlotContainer),
                                                 commands::Paint::ofColor(*own.background), frame,
                                                 commands::uniformRadii(radius)});
}

commands::PushClip widgetContentClip(const Widget& own, const NodePaintState& paint,
                                     const DesignTokens& tokens) noexcept {
  const Rect& frame = paint.frame;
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

AccordionDisclosure accordionLayoutDisclosure(Nodes nodes, uint64_t index, const WidgetRenderState& state) noexcept {
  const Widget& accordion = nodes[index].widget;
  if (!widget_tree::isAccordionOpen(accordion)) {
    if (accordion.id != 0) {
      for (uint64_t id : state.disclosing) {
        if (id == accordion.id) return AccordionDisclosure::clipped;
      }
    }
    return AccordionDisclosure::conceal;
  }
  // Open, but content still sliding in reaches below the frame: clip it.
  return widget_tree::accordionConcealsContent(nodes, index) ? AccordionDisclosure::clipped
                                                             : AccordionDisclosure::plain;
}

Status emitModalSurfaceScrim(WidgetCommandWriter& writer, const Widget& own, const NodePaintState& paint,
                             const DesignTokens& tokens) noexcept {
  const Rect& snapped = paint.frame;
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

bool isSyntaxCodeParagraph(const Widget& w) noexcept {
  if (w.kind != WidgetKind::text || w.spans.empty()) return false;
  for (const TextSpan& span : w.spans) {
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
    const std::optional<Rect> narrowed = intersect(visible, commands::transformedBox(ancestor.frame, *m));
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
  return intersect(commands::transformedBox(visible, inverse), commands::normalized(snappedFrame));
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
