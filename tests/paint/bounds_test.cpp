// Paint bounds and the dirty area of a render-state change, on node arrays
// built by hand: hover moving between buttons of a scroll container, a
// button scrolled out, focus gained with its ring and stroke, a focused id
// that changes without focus showing, an anchored popover's own clip, a
// dialog's shadow, a scale-2 transform, a node's full area under a render
// state with its focus ring, a backdrop blur's reach, a rectangle through a
// transform, hidden subtrees, the checkbox's indicator box by density and
// size, the stroke width table, input groups showing focus within,
// terminals, the chart's hover detail, and NaN and huge frames.
#include "vorlin/paint/bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_bounds_tests {

using commands::Rect;
using K = WidgetKind;
namespace inv = widget_invalidation;

// A node of `kind` with an id and a frame, under `parent` (none for -1).
WidgetLayoutNode boundsNode(K kind, uint64_t id, Rect frame, int parent, uint64_t depth) {
  WidgetLayoutNode n;
  n.widget.kind = kind;
  n.widget.id = id;
  n.widget.frame = frame;
  n.frame = frame;
  n.depth = depth;
  n.hasParent = parent >= 0 ? 1 : 0;
  n.parent = parent >= 0 ? static_cast<uint64_t>(parent) : 0;
  return n;
}

std::optional<Rect> dirtyOf(const std::vector<WidgetLayoutNode>& nodes, const WidgetRenderState& a,
                            const WidgetRenderState& b, const DesignTokens& t) {
  const widget_runtime::WidgetLayoutTree tree{nodes};
  const auto ab = widget_runtime::renderStateDirtyBoundsWithTokens(tree, a, b, t);
  const auto ba = widget_runtime::renderStateDirtyBoundsWithTokens(tree, b, a, t);
  EXPECT_EQ(ab.has_value(), ba.has_value()) << "not symmetric";
  if (ab && ba) {
    // Exactly the same floats, infinities included.
    EXPECT_TRUE(ab->x == ba->x && ab->y == ba->y && ab->width == ba->width && ab->height == ba->height)
        << describe(*ab) << " against " << describe(*ba);
  }
  return ab;
}

WidgetRenderState hovering(std::optional<uint64_t> id) {
  WidgetRenderState s;
  s.hovered = id;
  s.viewFocused = 1;
  return s;
}

WidgetRenderState focusing(std::optional<uint64_t> id, bool visible) {
  WidgetRenderState s;
  s.focused = id;
  if (visible) s.focusVisible = id;
  s.viewFocused = 1;
  return s;
}

// Root column 1; scroll 2 at (10, 10, 200, 60) holding buttons 3, 4 and 5
// at y 10, 50 and 90 (the last scrolled out); button 7 outside it.
std::vector<WidgetLayoutNode> scrolledButtons() {
  return {
      boundsNode(K::column, 1, {0, 0, 300, 300}, -1, 0),    boundsNode(K::scroll, 2, {10, 10, 200, 60}, 0, 1),
      boundsNode(K::button, 3, {10, 10, 200, 32}, 1, 2),    boundsNode(K::button, 4, {10, 50, 200, 32}, 1, 2),
      boundsNode(K::button, 5, {10, 90, 200, 32}, 1, 2),    boundsNode(K::button, 7, {10, 100, 100, 32}, 0, 1),
      boundsNode(K::terminal, 8, {10, 140, 100, 50}, 0, 1),
  };
}

struct DirtyCase {
  const char* name;
  WidgetRenderState a, b;
  std::optional<Rect> want;
};

TEST(RenderStateDirtyBounds, StateChangesOfButtonsAndTerminals) {
  const DesignTokens t = tokens::standardTheme();
  const auto nodes = scrolledButtons();
  // The terminal's full bounds: its frame (it strokes nothing).
  const Rect terminal{10, 140, 100, 50};
  WidgetRenderState viewOnly;
  viewOnly.viewFocused = 1;
  const DirtyCase cases[] = {
      {"hover X to Y in one scroll container", hovering(3), hovering(4), Rect{10, 10, 200, 60}},
      {"hover into a button cut by the container", hovering(std::nullopt), hovering(4), Rect{10, 50, 200, 20}},
      {"hover of a button scrolled out", hovering(5), hovering(std::nullopt), std::nullopt},
      {"hover from a visible button to one scrolled out", hovering(3), hovering(5), Rect{10, 10, 200, 32}},
      {"hover of an id no node carries", hovering(99), hovering(std::nullopt), std::nullopt},
      {"press of a button", WidgetRenderState{},
       [] {
         WidgetRenderState s;
         s.pressed = 7;
         return s;
       }(),
       Rect{10, 100, 100, 32}},
      // Ring: offset 2 + width 2 / 2; the stroke grows to the ring's width.
      {"keyboard focus gained", focusing(std::nullopt, false), focusing(7, true), Rect{7, 97, 106, 38}},
      {"focused id changes, focus not visible", focusing(3, false), focusing(7, false), std::nullopt},
      {"focus moves onto the terminal", focusing(7, false), focusing(8, false), terminal},
      {"the view's focus reaches a baked-focus terminal", WidgetRenderState{}, viewOnly, std::nullopt},
      {"nothing changes", hovering(3), hovering(3), std::nullopt},
  };
  for (const DirtyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = dirtyOf(nodes, c.a, c.b, t);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? describe(*got) : "none");
    if (got) {
      EXPECT_TRUE(rectNear(*got, *c.want));
    }
  }

  // A terminal with its baked focus flag takes its look from the view's focus.
  auto baked = nodes;
  baked[6].widget.focused = 1;
  const auto viewFocus = dirtyOf(baked, WidgetRenderState{}, viewOnly, t);
  ASSERT_TRUE(viewFocus);
  EXPECT_TRUE(rectNear(*viewFocus, terminal));
}

// Step by step: the focused button's ring and stroke bounds.
TEST(RenderStateDirtyBounds, FocusRingAndStrokeOfAFocusedButton) {
  const DesignTokens t = tokens::standardTheme();
  const auto nodes = scrolledButtons();
  const Widget& button = nodes[5].widget;
  const NodePaintState plain = widget_render::nodePaintState(nodes[5], t, focusing(std::nullopt, false));
  const NodePaintState shown = widget_render::nodePaintState(nodes[5], t, focusing(7, true));
  EXPECT_FALSE(plain.focused);
  EXPECT_TRUE(shown.focused);
  EXPECT_FALSE(widget_render::nodePaintState(nodes[5], t, focusing(7, false)).focused);
  EXPECT_FALSE(inv::widgetFocusPaintBounds(button, plain, t));
  EXPECT_TRUE(rectNear(*inv::widgetFocusPaintBounds(button, shown, t), Rect{7, 97, 106, 38}));
  EXPECT_FLOAT_EQ(inv::widgetFrameStrokeWidth(button, plain, t), t.controlBorderWidth);
  EXPECT_FLOAT_EQ(inv::widgetFrameStrokeWidth(button, shown, t), t.focusRingWidth);
  EXPECT_TRUE(rectNear(*inv::widgetFrameStrokeBounds(button, shown, t), Rect{9, 99, 102, 34}));
  DesignTokens noRing = t;
  noRing.focusRingWidth = 0;
  EXPECT_FALSE(inv::widgetFocusPaintBounds(button, shown, noRing));
  DesignTokens nanOffset = t;
  nanOffset.focusRingOffset = NAN;
  EXPECT_TRUE(rectNear(*inv::widgetFocusPaintBounds(button, shown, nanOffset), Rect{9, 99, 102, 34}));
  Widget label = button;
  label.kind = K::text;
  EXPECT_FALSE(inv::widgetFocusPaintBounds(label, shown, t));
}

// Scroll 1 at (0, 0, 100, 100) holds a button whose anchored popover 3 at
// (50, 80, 120, 100) holds menu item 4 at (60, 150, 100, 40).
TEST(RenderStateDirtyBounds, AnchoredPopoverClipsButNotItsHost) {
  const DesignTokens t = tokens::standardTheme();
  std::vector<WidgetLayoutNode> nodes = {
      boundsNode(K::scroll, 1, {0, 0, 100, 100}, -1, 0),
      boundsNode(K::button, 2, {10, 10, 60, 30}, 0, 1),
      boundsNode(K::popover, 3, {50, 80, 120, 100}, 1, 2),
      boundsNode(K::menu_item, 4, {60, 150, 100, 40}, 2, 3),
  };
  nodes[2].widget.anchored = 1;
  nodes[2].widget.clipsContent = 1;
  auto got = dirtyOf(nodes, hovering(std::nullopt), hovering(4), t);
  ASSERT_TRUE(got);
  EXPECT_TRUE(rectNear(*got, Rect{60, 150, 100, 30}));
  nodes[2].widget.clipsContent = 0;
  got = dirtyOf(nodes, hovering(std::nullopt), hovering(4), t);
  ASSERT_TRUE(got);
  EXPECT_TRUE(rectNear(*got, Rect{60, 150, 100, 40}));
  // The anchored node itself is never cut, the button is.
  EXPECT_TRUE(rectNear(*inv::widgetClippedDirtyBounds(nodes, 2, Rect{50, 80, 120, 100}), Rect{50, 80, 120, 100}));
  EXPECT_TRUE(rectNear(*inv::widgetClippedDirtyBounds(nodes, 1, Rect{-10, -10, 50, 50}), Rect{0, 0, 40, 40}));
  // Absent, out of range and hidden give none; a negative size is turned around first.
  EXPECT_FALSE(inv::widgetClippedDirtyBounds(nodes, 1, std::nullopt));
  EXPECT_FALSE(inv::widgetClippedDirtyBounds(nodes, 9, Rect{0, 0, 1, 1}));
  EXPECT_TRUE(rectNear(*inv::widgetClippedDirtyBounds(nodes, 1, Rect{50, 50, -20, -20}), Rect{30, 30, 20, 20}));
  nodes[0].widget.hidden = 1;
  EXPECT_FALSE(inv::widgetClippedDirtyBounds(nodes, 3, Rect{60, 150, 10, 10}));
}

TEST(FullPaintBounds, ShadowsBlurAndTransforms) {
  DesignTokens t = tokens::standardTheme();
  t.menuShadow = tokens::Shadow{8, 24, -12};
  t.popoverTokens.borderWidth = 1;
  t.dialogOverrides = ControlVisualTokens{};
  const commands::Affine id = commands::kIdentity;
  // A dialog reaches below its frame by offset + blur + |spread|.
  const WidgetLayoutNode dialog = boundsNode(K::dialog, 1, {10, 10, 200, 100}, -1, 0);
  const Rect d = inv::widgetFullPaintBoundsWithTransform(dialog, id, t);
  EXPECT_TRUE(rectNear(d, Rect{-26, -18, 272, 172}));
  EXPECT_FLOAT_EQ(d.y + d.height, 110 + 8 + 24 + 12);
  // No shadow tokens: the frame and its stroke only.
  t.menuShadow = tokens::Shadow{0, 0, 0};
  EXPECT_TRUE(rectNear(inv::widgetFullPaintBoundsWithTransform(dialog, id, t), Rect{9.5f, 9.5f, 201, 101}));
  // A panel uses the panel shadow.
  t.panelShadow = tokens::Shadow{2, 8, -4};
  t.panelTokens.borderWidth = 0;
  const WidgetLayoutNode panel = boundsNode(K::panel, 2, {0, 0, 100, 50}, -1, 0);
  EXPECT_TRUE(rectNear(inv::widgetFullPaintBoundsWithTransform(panel, id, t), Rect{-12, -10, 124, 74}));

  // Scaling by 2 about the origin doubles the frame.
  const WidgetLayoutNode spacer = boundsNode(K::spacer, 3, {10, 20, 30, 40}, -1, 0);
  EXPECT_TRUE(rectNear(inv::widgetFullPaintBoundsWithTransform(spacer, {2, 0, 0, 2, 0, 0}, t), Rect{20, 40, 60, 80}));
  // A backdrop blur grows the frame by its radius, the token's when 0.
  WidgetLayoutNode blurred = spacer;
  blurred.widget.backdropBlur = 5;
  EXPECT_TRUE(rectNear(inv::widgetFullPaintBoundsWithTransform(blurred, id, t), Rect{5, 15, 40, 50}));
  blurred.widget.backdropBlur = -5;
  blurred.widget.backdropBlurToken = 2;
  const float r = t.blurRadii[2];
  ASSERT_GT(r, 0);
  EXPECT_TRUE(
      rectNear(inv::widgetFullPaintBoundsWithTransform(blurred, id, t), Rect{10 - r, 20 - r, 30 + 2 * r, 40 + 2 * r}));
  // Every side empty gives (0, 0, 0, 0).
  const WidgetLayoutNode empty = boundsNode(K::spacer, 4, {5, 5, 0, 0}, -1, 0);
  EXPECT_TRUE(rectNear(inv::widgetFullPaintBoundsWithTransform(empty, id, t), Rect{0, 0, 0, 0}));
}

// Under a render state: the state's frame and focus, with the ring the
// focus shows outside the frame; the backdrop blur's reach on its own; a
// rectangle through a transform.
TEST(FullPaintBounds, InStateBlurReachAndTransformedRect) {
  const DesignTokens t = tokens::standardTheme();
  const commands::Affine id = commands::kIdentity;
  const WidgetLayoutNode button = boundsNode(K::button, 1, {10, 10, 80, 30}, -1, 0);
  WidgetRenderState focused;
  focused.focused = 1;
  focused.focusVisible = 1;
  focused.viewFocused = 1;
  const NodePaintState plain = widget_render::nodePaintState(button, t, WidgetRenderState{});
  const NodePaintState ringed = widget_render::nodePaintState(button, t, focused);
  ASSERT_EQ(ringed.focused, 1);
  // Unfocused: what the baked flags give.
  EXPECT_TRUE(rectNear(inv::widgetFullPaintBoundsInState(button, id, t, plain),
                       inv::widgetFullPaintBoundsWithTransform(button, id, t)));
  const float by = t.focusRingOffset + t.focusRingWidth / 2;
  ASSERT_GT(by, 0.5f);
  EXPECT_TRUE(rectNear(inv::widgetFullPaintBoundsInState(button, id, t, ringed),
                       Rect{10 - by, 10 - by, 80 + 2 * by, 30 + 2 * by}));
  EXPECT_TRUE(rectNear(inv::widgetFullPaintBoundsInState(button, {1, 0, 0, 1, 5, 0}, t, ringed),
                       Rect{15 - by, 10 - by, 80 + 2 * by, 30 + 2 * by}));

  Widget blurred = button.widget;
  EXPECT_FALSE(inv::widgetBackdropBlurBounds(blurred, {0, 0, 10, 10}, t).has_value());
  blurred.backdropBlur = 4;
  EXPECT_TRUE(rectNear(*inv::widgetBackdropBlurBounds(blurred, {10, 10, -10, 10}, t), Rect{-4, 6, 18, 18}));
  blurred.backdropBlur = 0;
  blurred.backdropBlurToken = 1;
  const float r = t.blurRadii[1];
  ASSERT_GT(r, 0);
  EXPECT_TRUE(
      rectNear(*inv::widgetBackdropBlurBounds(blurred, {0, 0, 10, 10}, t), Rect{-r, -r, 10 + 2 * r, 10 + 2 * r}));

  EXPECT_TRUE(rectNear(inv::widgetTransformedBounds({1, 2, 3, 4}, {0, 1, -1, 0, 0, 0}), Rect{-6, 1, 4, 3}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(rectNear(inv::widgetTransformedBounds({1, 2, 3, 4}, {nan, 0, 0, nan, 0, 0}), Rect{0, 0, 0, 0}));
}

TEST(FullPaintBounds, VisibleSubtreeComposesTransformsAndSkipsHidden) {
  const DesignTokens t = tokens::standardTheme();
  std::vector<WidgetLayoutNode> nodes = {
      boundsNode(K::column, 1, {0, 0, 50, 50}, -1, 0),
      boundsNode(K::spacer, 2, {10, 10, 10, 10}, 0, 1),
      boundsNode(K::spacer, 3, {100, 100, 10, 10}, 0, 1),
      boundsNode(K::spacer, 4, {200, 200, 10, 10}, 2, 2),
  };
  nodes[0].widget.transform = commands::Affine{2, 0, 0, 2, 0, 0};
  nodes[1].widget.transform = commands::Affine{1, 0, 0, 1, 5, 0};
  nodes[2].widget.hidden = 1;
  auto got = inv::widgetVisibleSubtreeFullPaintBounds(nodes, 0, t);
  ASSERT_TRUE(got);
  EXPECT_TRUE(rectNear(*got, Rect{0, 0, 100, 100}));
  // The child's own shift applies first, the root's scale last.
  got = inv::widgetVisibleSubtreeFullPaintBounds(nodes, 1, t);
  ASSERT_TRUE(got);
  EXPECT_TRUE(rectNear(*got, Rect{30, 20, 20, 20}));
  EXPECT_FALSE(inv::widgetVisibleSubtreeFullPaintBounds(nodes, 2, t));
  EXPECT_FALSE(inv::widgetVisibleSubtreeFullPaintBounds(nodes, 3, t));
  EXPECT_FALSE(inv::widgetVisibleSubtreeFullPaintBounds(nodes, 4, t));
}

// A member of an attached button group strokes with the group's record, as
// its painter does: its full paint bounds grow by that stroke.
TEST(FullPaintBounds, AttachedGroupMembersUseTheGroupsStroke) {
  DesignTokens t = tokens::standardTheme();
  t.attachedGroups = 1;
  t.groupButtonTokens.borderWidth = 6.0f;
  t.buttonTokens[0].borderWidth = 1.0f;
  std::vector<WidgetLayoutNode> nodes = {
      boundsNode(K::button_group, 1, {0, 0, 200, 40}, -1, 0),
      boundsNode(K::button, 2, {0, 0, 100, 40}, 0, 1),
      boundsNode(K::button, 3, {100, 0, 100, 40}, 0, 1),
  };
  // The group positions, as the layout pass keeps them.
  widget_layout::fillWidgetPaintOrder(nodes, t);
  const auto got = inv::widgetVisibleSubtreeFullPaintBounds(nodes, 1, t);
  ASSERT_TRUE(got);
  EXPECT_TRUE(rectNear(*got, Rect{-3, -3, 106, 46})) << got->x << " " << got->width;
}

TEST(InteractiveBounds, CheckboxIndicatorBoxByDensityAndSize) {
  struct BoxCase {
    tokens::Density density;
    uint8_t size;
    float frameHeight;
    float side;
  };
  const BoxCase cases[] = {
      {tokens::Density::regular, 0, 18, 16},       {tokens::Density::compact, 0, 18, 14},
      {tokens::Density::comfortable, 0, 18, 18},   {tokens::Density::regular, 1, 18, 14},
      {tokens::Density::regular, 2, 18, 18},       {tokens::Density::regular, 0, 34, 18.7f},
      {tokens::Density::regular, 0, 60, 20},       {tokens::Density::comfortable, 2, 60, 25.3125f},
      {tokens::Density::compact, 1, 60, 15.3125f}, {tokens::Density::regular, 0, NAN, 16},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.density) << " size " << int(c.size) << " h " << c.frameHeight);
    DesignTokens t = tokens::standardTheme();
    t.density = c.density;
    t.backingScaleValid = 0;
    Widget w;
    w.kind = K::checkbox;
    w.size = c.size;
    w.frame = Rect{10, 20, 200, c.frameHeight};
    const Rect box = inv::widgetIndicatorBox(w, vorlin::test::paintStateOf(w), t);
    EXPECT_FLOAT_EQ(box.width, c.side);
    EXPECT_FLOAT_EQ(box.x, 10);
    if (!std::isnan(c.frameHeight)) {
      EXPECT_FLOAT_EQ(box.y, 20 + (c.frameHeight - c.side) / 2);
    }
    // Hover repaints the box, not the label beside it.
    if (!std::isnan(c.frameHeight)) {
      EXPECT_TRUE(rectNear(inv::widgetInteractiveStatePaintBounds(w, vorlin::test::paintStateOf(w), t), box));
    }
  }
  // Snapped at scale 2: edges on half points.
  DesignTokens t = tokens::standardTheme();
  t.backingScale = 2;
  Widget w;
  w.kind = K::radio;
  w.frame = Rect{10.3f, 20.1f, 100, 19};
  EXPECT_TRUE(rectNear(inv::widgetIndicatorBox(w, vorlin::test::paintStateOf(w), t), Rect{10.5f, 21.5f, 16, 16}));

  // Hover computes the box from the frame as the painter snaps it: (140,
  // 20.25) becomes (140, 20.5), which centres a large box at 141.25 → 141.5.
  std::vector<WidgetLayoutNode> nodes = {boundsNode(K::checkbox, 23, {403, 140, 110.5f, 20.25f}, -1, 0)};
  nodes[0].widget.size = 2;
  const auto hovered = dirtyOf(nodes, hovering(std::nullopt), hovering(23), t);
  ASSERT_TRUE(hovered);
  EXPECT_TRUE(rectNear(*hovered, Rect{403, 141.5f, 18, 18}));
}

TEST(FrameStroke, WidthByKindAndState) {
  DesignTokens t = tokens::standardTheme();
  t.hairlineWidth = 0.5f;
  t.controlBorderWidth = 1.5f;
  t.focusRingWidth = 3;
  t.panelTokens.borderWidth = std::nullopt;
  t.cardOverrides.borderWidth = 4;
  t.badgeTokens.borderWidth = std::nullopt;
  t.avatarTokens.borderWidth = 2.5f;
  t.buttonTokens[0].borderWidth = std::nullopt;
  t.buttonTokens[2].borderWidth = 5;
  t.buttonTokens[4].borderWidth = std::nullopt;
  t.toggleButtonOverrides.borderWidth = 6;
  t.groupButtonTokens.borderWidth = std::nullopt;
  t.selectOverrides.borderWidth = std::nullopt;
  t.buttonTokens[3].borderWidth = 7;
  t.textFieldTokens.borderWidth = 8;
  t.textInputOverrides.borderWidth = std::nullopt;
  t.searchFieldTokens.borderWidth = std::nullopt;
  t.textAreaTokens.borderWidth = -2;
  t.listItemTokens.borderWidth = std::nullopt;
  t.dataCellOverrides.borderWidth = std::nullopt;
  t.checkboxTokens.borderWidth = 9;
  t.sliderTokens.borderWidth = std::nullopt;
  t.segmentedTokens.borderWidth = std::nullopt;
  struct StrokeCase {
    K kind;
    uint8_t variant;
    uint8_t focused;
    std::optional<float> explicitWidth;
    uint8_t groupPosition;
    float want;
  };
  const StrokeCase cases[] = {
      {K::panel, 0, 0, std::nullopt, 0, 0.5f},
      {K::card, 0, 0, std::nullopt, 0, 4},
      {K::card, 0, 1, 2, 0, 2},
      {K::avatar, 0, 0, std::nullopt, 0, 2.5f},
      {K::badge, 0, 0, std::nullopt, 0, 0.5f},
      {K::button, 0, 0, std::nullopt, 0, 1.5f},
      {K::button, 2, 0, std::nullopt, 0, 5},
      {K::button, 4, 0, std::nullopt, 0, 0},
      {K::button, 0, 0, -3, 0, 0},
      {K::button, 0, 1, 1, 0, 3},
      {K::toggle_button, 0, 0, std::nullopt, 0, 6},
      {K::button, 0, 0, std::nullopt, 2, 0},
      {K::select, 0, 0, std::nullopt, 0, 7},
      {K::select, 0, 1, std::nullopt, 0, 3},
      {K::text_input, 0, 0, std::nullopt, 0, 8},
      {K::search_field, 0, 0, std::nullopt, 0, 1.5f},
      {K::text_area, 0, 0, std::nullopt, 0, 0},
      {K::input_group, 0, 1, std::nullopt, 0, 3},
      {K::menu_item, 0, 0, 4, 0, 0},
      {K::list_item, 0, 1, std::nullopt, 0, 3},
      {K::data_cell, 0, 0, std::nullopt, 0, 0.5f},
      {K::segmented_control, 0, 0, std::nullopt, 0, 1.5f},
      {K::checkbox, 0, 0, std::nullopt, 0, 9},
      {K::slider, 0, 0, std::nullopt, 0, 1.5f},
      {K::switch_, 0, 1, std::nullopt, 0, 3},
      {K::text, 0, 1, 4, 0, 0},
      {K::chart, 0, 0, std::nullopt, 0, 0},
  };
  t.attachedGroups = 1;
  for (const StrokeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << widgetKindName(c.kind) << " variant " << int(c.variant) << " focused "
                                    << int(c.focused) << " group " << int(c.groupPosition));
    Widget w;
    w.kind = c.kind;
    w.variant = c.variant;
    w.focused = c.focused;
    w.strokeWidth = c.explicitWidth;
    w.groupPosition = c.groupPosition;
    w.frame = Rect{0, 0, 40, 20};
    EXPECT_FLOAT_EQ(inv::widgetFrameStrokeWidth(w, vorlin::test::paintStateOf(w), t), c.want);
    const auto bounds = inv::widgetFrameStrokeBounds(w, vorlin::test::paintStateOf(w), t);
    EXPECT_EQ(bounds.has_value(), c.want > 0);
    const bool frameBased = c.kind != K::checkbox && c.kind != K::slider && c.kind != K::switch_;
    if (bounds && frameBased) {
      EXPECT_TRUE(rectNear(*bounds, Rect{-c.want / 2, -c.want / 2, 40 + c.want, 20 + c.want}));
    }
  }
  // The button row keeps a negative focus ring width as stored.
  t.focusRingWidth = -1;
  Widget focused;
  focused.kind = K::button;
  focused.focused = 1;
  EXPECT_FLOAT_EQ(inv::widgetFrameStrokeWidth(focused, vorlin::test::paintStateOf(focused), t), -1);
  focused.kind = K::select;
  EXPECT_FLOAT_EQ(inv::widgetFrameStrokeWidth(focused, vorlin::test::paintStateOf(focused), t), 0);
}

TEST(RenderStateDirtyBounds, InputGroupShowsFocusWithin) {
  const DesignTokens t = tokens::standardTheme();
  std::vector<WidgetLayoutNode> nodes = {
      boundsNode(K::column, 1, {0, 0, 300, 300}, -1, 0),
      boundsNode(K::input_group, 30, {10, 10, 200, 32}, 0, 1),
      boundsNode(K::text_input, 31, {12, 12, 150, 28}, 1, 2),
      boundsNode(K::button, 32, {170, 12, 38, 28}, 1, 2),
  };
  const auto within = inv::inputGroupFocusWithinBounds(nodes, 31, true, t);
  ASSERT_TRUE(within);
  EXPECT_TRUE(rectNear(*within, Rect{7, 7, 206, 38}));
  EXPECT_FALSE(inv::inputGroupFocusWithinBounds(nodes, 31, false, t));
  EXPECT_FALSE(inv::inputGroupFocusWithinBounds(nodes, 0, true, t));
  EXPECT_FALSE(inv::inputGroupFocusWithinBounds(nodes, 77, true, t));
  EXPECT_FALSE(inv::inputGroupFocusWithinBounds(nodes, 30, true, t));
  const auto got = dirtyOf(nodes, focusing(std::nullopt, false), focusing(31, true), t);
  ASSERT_TRUE(got);
  EXPECT_TRUE(rectNear(*got, Rect{7, 7, 206, 38}));
}

// Only the hover point moves over a chart with a detail: the old and the
// new detail rectangles, exactly as the chart's own dirty bounds give them.
TEST(RenderStateDirtyBounds, ChartHoverPointMoves) {
  const DesignTokens t = tokens::standardTheme();
  static const float kValues[] = {1, 4, 2, 8, 3};
  static const ChartSeries kSeries[] = {ChartSeries{kValues, {}, "a", 0, 14, 0}};
  std::vector<WidgetLayoutNode> nodes = {boundsNode(K::chart, 7, {0, 0, 300, 120}, -1, 0)};
  nodes[0].widget.chartSeries = kSeries;
  nodes[0].widget.chartHoverDetail = 1;
  WidgetRenderState a = hovering(7), b = hovering(7);
  a.hoverPoint = Point{20, 60};
  b.hoverPoint = Point{280, 60};
  const auto da = widget_render::chartHoverDetailDirtyBounds(nodes, a, t);
  const auto db = widget_render::chartHoverDetailDirtyBounds(nodes, b, t);
  ASSERT_TRUE(da && db);
  const auto want = commands::unionOptionalBounds({*da, true}, {*db, true});
  const auto got = dirtyOf(nodes, a, b, t);
  ASSERT_TRUE(got);
  EXPECT_TRUE(rectNear(*got, want.rect));
  EXPECT_FALSE(dirtyOf(nodes, a, a, t));
  WidgetRenderState gone = a;
  gone.hoverPoint = std::nullopt;
  EXPECT_TRUE(rectNear(*dirtyOf(nodes, a, gone, t), *da));
}

// NaN and huge frames answer without a NaN edge and without crashing.
TEST(RenderStateDirtyBounds, NanAndHugeFramesGiveDefinedAnswers) {
  const DesignTokens t = tokens::standardTheme();
  const float big = std::numeric_limits<float>::max();
  const Rect frames[] = {{NAN, NAN, NAN, NAN}, {0, 0, NAN, 10},      {-big, -big, big, big},
                         {0, 0, big, big},     {0, 0, INFINITY, 10}, {0, 0, -big, -big}};
  for (const Rect f : frames) {
    SCOPED_TRACE(describe(f));
    for (const K kind : {K::button, K::checkbox, K::dialog, K::terminal, K::switch_}) {
      std::vector<WidgetLayoutNode> nodes = {boundsNode(K::column, 1, {0, 0, 100, 100}, -1, 0),
                                             boundsNode(kind, 2, f, 0, 1)};
      for (const auto& [a, b] : {std::pair{hovering(std::nullopt), hovering(2)},
                                 std::pair{focusing(std::nullopt, false), focusing(2, true)}}) {
        const auto got = dirtyOf(nodes, a, b, t);
        if (got) {
          EXPECT_FALSE(std::isnan(got->x) || std::isnan(got->y) || std::isnan(got->width) || std::isnan(got->height))
              << describe(*got);
        }
      }
      const Rect full = inv::widgetFullPaintBoundsWithTransform(nodes[1], commands::kIdentity, t);
      EXPECT_FALSE(std::isnan(full.x) || std::isnan(full.y)) << describe(full);
      (void)inv::widgetVisibleSubtreeFullPaintBounds(nodes, 0, t);
    }
  }
}

// At most eight affected ids: four pairs, the view-focus pair reusing the
// focused ids; every one of them is looked at.
TEST(RenderStateDirtyBounds, EveryAffectedIdCounts) {
  const DesignTokens t = tokens::standardTheme();
  std::vector<WidgetLayoutNode> nodes = {boundsNode(K::column, 1, {0, 0, 1000, 100}, -1, 0)};
  for (uint64_t id = 10; id < 18; ++id) {
    nodes.push_back(boundsNode(K::button, id, {float(id - 10) * 100, 0, 50, 20}, 0, 1));
  }
  WidgetRenderState a, b;
  a.focused = a.focusVisible = 10;
  b.focused = b.focusVisible = 11;
  a.viewFocused = 1;
  a.hovered = 12, b.hovered = 13;
  a.pressed = 14, b.pressed = 15;
  const auto got = dirtyOf(nodes, a, b, t);
  ASSERT_TRUE(got);
  // From the first ring (x 0 - 3) to the last pressed button's right edge.
  EXPECT_TRUE(rectNear(*got, Rect{-3, -3, 553, 26}));
}

}  // namespace vorlin::test::widget_render_bounds_tests
