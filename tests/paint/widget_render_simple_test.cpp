// The simple painters and the surface chrome, called directly with a
// painter's copy: which commands each writes, in which order, with which
// geometry, colours and object ids, and how each fails when the writer or
// its path store is full. Degenerate frames and values paint nothing or
// stay finite.
#include "vorlin/paint/content/simple.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/paint/surfaces/surfaces.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin {
namespace {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::CanvasPathVerb;
using commands::Color;
using commands::Rect;
using SK = CanvasCommandKind;

// Feeds the degenerate rows. NaN compares false with everything, itself included, so a guard
// written as "value <= 0" lets it through while "!(value > 0)" stops it.
constexpr float kSimpleNaN = std::numeric_limits<float>::quiet_NaN();

using SimpleCanvas = vorlin::test::PaintCanvas;

// Starts from the support library's widget of that kind and replaces only the id and frame. The id
// matters because the tests derive the expected object ids from it as id * 16 plus a small number
// per command, so widget 5's shadow is 81.
Widget simpleWidget(WidgetKind kind, uint64_t id, Rect frame) {
  Widget w = test::ofKind(kind);
  w.id = id;
  w.frame = frame;
  return w;
}

// Exact equality on purpose: the colours compared here are expected to come through the painter
// unchanged. A NaN channel would never match, not even against itself. Computed opacities are
// compared with a tolerance instead.
bool simpleSameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

::testing::AssertionResult simplePointNear(commands::Point p, float x, float y, float tol = 1e-3f) {
  // Written as "within tolerance" rather than "not beyond it", so a NaN coordinate makes the
  // comparison false and the check fails.
  if (std::fabs(p.x - x) <= tol && std::fabs(p.y - y) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ") != (" << x << ", " << y << ")";
}

// --- Surface chrome.

struct ChromeRadiusCase {
  // Unset and zero are different inputs: an explicit 0 gives square corners, while unset moves on
  // to the token radius and then to the theme's surface radius.
  std::optional<float> cornerRadius;
  std::optional<float> tokenRadius;
  uint8_t size;
  float want;
};

// The widget's own radius is used without a size step, so 0 stays 0 at size 2. Otherwise size 1
// takes 2 off and size 2 adds 2: a token of 1 gives 0 and 3, while sizes 0 and 3 leave it alone.
// The step comes before the clamp at zero, since -4 at size 2 gives 0 and not 2.
TEST(SurfaceChrome, MenuRadiusFollowsTheSizeStepUnlessTheWidgetGivesOne) {
  const ChromeRadiusCase cases[] = {
      {0.0f, std::nullopt, 2, 0},  {0.0f, std::nullopt, 1, 0},  {std::nullopt, 1.0f, 1, 0},
      {std::nullopt, 1.0f, 2, 3},  {std::nullopt, 1.0f, 0, 1},  {std::nullopt, std::nullopt, 0, 10},
      {-5.0f, std::nullopt, 0, 0}, {std::nullopt, -4.0f, 2, 0}, {std::nullopt, 6.0f, 3, 6},
  };
  for (const ChromeRadiusCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    t.menuTokens.radius = c.tokenRadius;
    // The last fallback, reached by the row with neither radius set. Its value differs from every
    // token radius in the table, so a result of 10 can only come from here.
    t.surfaceRadius = 10;
    // Unsnapped, so the border keeps the radius (a snapped hairline moves half a pixel in).
    t.backingScaleValid = 0;
    Widget w = simpleWidget(WidgetKind::menu, 3, Rect{0, 0, 120, 80});
    w.cornerRadius = c.cornerRadius;
    w.size = c.size;
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render_surfaces::emitMenuSurfaceWidgetChrome(*canvas.writer, w, t).has_value());
    // ASSERT rather than EXPECT, because the checks below read each command as the kind expected
    // at that index.
    ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::shadow, SK::fill_rounded_rect, SK::stroke_rect}));
    // Each command is sampled at a different corner, so the three checks together cover three
    // corners as well as the agreement between shadow, fill and border.
    EXPECT_EQ(canvas.at(0).shadow.radii.topLeft, c.want) << int(c.size);
    EXPECT_EQ(canvas.at(1).fillRoundedRect.radii.bottomRight, c.want) << int(c.size);
    EXPECT_EQ(canvas.at(2).strokeRect.radii.topRight, c.want) << int(c.size);
  }
}

// The first four flags are widget state. The next two say whether the theme supplies a fill for
// that state, which is what decides how far the painter has to fall back.
struct ChromeFillCase {
  bool hovered, pressed, selected, suppressed;
  bool withHoveredFill, withSelectedFill;
  int want;  // 0 rest, 1 hovered, 2 selected
};

// Hover takes the hovered fill if there is one and hover is not suppressed, else the rest fill.
// Pressed prefers the selected fill and drops to the hovered one, as row 4 shows. Selected takes
// the selected fill, and with neither state fill present it ends at rest.
TEST(SurfaceChrome, MenuFillFallsBackThroughTheStateFills) {
  const Color rest{0.1f, 0.2f, 0.3f, 1}, hover{0.4f, 0.5f, 0.6f, 1}, selected{0.7f, 0.8f, 0.9f, 1};
  const ChromeFillCase cases[] = {
      {false, false, false, false, true, true, 0},  {true, false, false, false, true, true, 1},
      {true, false, false, false, false, true, 0},  {true, false, false, true, true, true, 0},
      {false, true, false, false, true, false, 1},  {false, true, false, false, true, true, 2},
      {false, false, true, false, false, false, 0}, {false, false, true, false, true, true, 2},
  };
  for (const ChromeFillCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    // Both records are emptied because the widget is a context menu: a fill left in either one
    // could decide the colour instead of the fills set below.
    t.menuTokens = {};
    t.contextMenuOverrides = {};
    t.menuTokens.fill = rest;
    // Left unset when the flag is false. An unset fill is what triggers the fallback; a
    // transparent colour would count as a real fill.
    if (c.withHoveredFill) t.menuTokens.fillHovered = hover;
    if (c.withSelectedFill) t.menuTokens.fillSelected = selected;
    Widget w = simpleWidget(WidgetKind::context_menu, 4, Rect{0, 0, 50, 50});
    w.hovered = c.hovered;
    w.pressed = c.pressed;
    w.selected = c.selected;
    w.hoverSuppressed = c.suppressed;
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render_surfaces::emitMenuSurfaceWidgetChrome(*canvas.writer, w, t).has_value());
    const Color want = c.want == 0 ? rest : c.want == 1 ? hover : selected;
    // Index 1 is the fill because the theme's menu shadow is written first. The loop binds c by
    // reference, so &c - cases is the row number printed on failure; with a copy the subtraction
    // would be meaningless.
    EXPECT_TRUE(simpleSameColour(canvas.at(1).fillRoundedRect.paint.solid, want)) << &c - cases;
  }
  // The widget's background wins over every state.
  DesignTokens t = tokens::standardTheme();
  Widget w = simpleWidget(WidgetKind::menu, 4, Rect{0, 0, 50, 50});
  // Pressed would otherwise pick a state fill, so red in the result shows that the background is
  // considered before the state.
  w.pressed = 1;
  w.background = Color{1, 0, 0, 1};
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render_surfaces::emitMenuSurfaceWidgetChrome(*canvas.writer, w, t).has_value());
  EXPECT_TRUE(simpleSameColour(canvas.at(1).fillRoundedRect.paint.solid, Color{1, 0, 0, 1}));
}

// The colours are optional because the panel rule looks at the fill that is finally painted, and
// either the token or the widget's background can supply it.
struct ChromeShadowCase {
  tokens::Shadow shadow;
  std::optional<Color> tokenFill;
  std::optional<Color> background;
  bool menu;
  bool wantShadow;
};

TEST(SurfaceChrome, ShadowRowsForMenusAndPanels) {
  const Color opaque{0.9f, 0.9f, 0.9f, 1}, half{0.9f, 0.9f, 0.9f, 0.5f}, nanAlpha{0.9f, 0.9f, 0.9f, kSimpleNaN};
  const ChromeShadowCase cases[] = {
      {{0, 0, 0}, opaque, std::nullopt, true, false},
      {{2, 0, 0}, opaque, std::nullopt, true, true},
      {{0, 0, -1}, half, std::nullopt, true, true},
      {{0, kSimpleNaN, 0}, opaque, std::nullopt, true, true},
      {{2, 8, -4}, half, std::nullopt, false, false},
      {{2, 8, -4}, half, opaque, false, true},
      {{2, 8, -4}, nanAlpha, std::nullopt, false, false},
      {{0, 0, 0}, opaque, std::nullopt, false, false},
      {{kSimpleNaN, 0, 0}, opaque, std::nullopt, false, true},
  };
  for (const ChromeShadowCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    (c.menu ? t.menuShadow : t.panelShadow) = c.shadow;
    (c.menu ? t.menuTokens : t.panelTokens).fill = c.tokenFill;
    Widget w = simpleWidget(c.menu ? WidgetKind::menu : WidgetKind::panel, 5, Rect{10, 20, 100, 60});
    w.background = c.background;
    SimpleCanvas canvas;
    const Status s = c.menu ? widget_render_surfaces::emitMenuSurfaceWidgetChrome(*canvas.writer, w, t)
                            : widget_render_surfaces::emitPanelWidgetChrome(*canvas.writer, w, t);
    ASSERT_TRUE(s.has_value());
    const std::vector<SK> body{SK::fill_rounded_rect, SK::stroke_rect};
    std::vector<SK> want = body;
    // The shadow has to be the first command, since later commands paint over earlier ones and it
    // belongs under the fill.
    if (c.wantShadow) want.insert(want.begin(), SK::shadow);
    EXPECT_EQ(canvas.kinds(), want) << &c - cases;
    if (c.wantShadow) {
      const commands::Shadow& sh = canvas.at(0).shadow;
      // 5 * 16 + 1 = 81. The shadow has its own number within the widget's block of ids.
      EXPECT_EQ(sh.objectId, 5u * 16 + 1);
      // The command carries the plain frame; the shadow's own numbers are not folded into the
      // rectangle.
      EXPECT_TRUE(test::rectNear(sh.rect, Rect{10, 20, 100, 60}));
      EXPECT_EQ(sh.offset.x, 0.0f);
      EXPECT_TRUE(simpleSameColour(sh.color, t.colors.slots[25]));
    }
  }
}

// A border of width 0 is still written, so the number and order of the panel's commands do not
// depend on the stroke width.
TEST(SurfaceChrome, BorderIsWrittenAtWidthZeroAndSnapsHairlines) {
  DesignTokens t = tokens::standardTheme();
  Widget w = simpleWidget(WidgetKind::panel, 6, Rect{0, 0, 40, 30});
  w.strokeWidth = 0.0f;
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render_surfaces::emitPanelWidgetChrome(*canvas.writer, w, t).has_value());
  const CanvasCommand& border = canvas.commands().back();
  ASSERT_TRUE(border.is(SK::stroke_rect));
  // 6 * 16 + 3 = 99, the border's fixed number within the widget's ids.
  EXPECT_EQ(border.strokeRect.objectId, 6u * 16 + 3);
  EXPECT_EQ(border.strokeRect.stroke.width, 0.0f);
  // Accepts either source, so the check holds whether or not the standard theme sets a panel
  // border colour.
  EXPECT_TRUE(
      simpleSameColour(border.strokeRect.stroke.paint.solid, t.panelTokens.border.value_or(t.colors.slots[13])));

  // A negative width counts 0; a 1-point border at scale 2 sits half a device pixel in.
  w.strokeWidth = -3.0f;
  SimpleCanvas negative;
  ASSERT_TRUE(widget_render_surfaces::emitPanelWidgetChrome(*negative.writer, w, t).has_value());
  EXPECT_EQ(negative.commands().back().strokeRect.stroke.width, 0.0f);
  // Snapping is active in this test because backingScaleValid is left as the theme has it, unlike
  // in the tests that clear it to get plain geometry.
  t.backingScale = 2;
  w.strokeWidth = 1.0f;
  w.borderColor = Color{0, 1, 0, 1};
  SimpleCanvas snapped;
  ASSERT_TRUE(widget_render_surfaces::emitPanelWidgetChrome(*snapped.writer, w, t).has_value());
  const commands::StrokeRect& s = snapped.commands().back().strokeRect;
  // The 40 by 30 frame moves in by 0.5 on every side, which takes 1 off both width and height and
  // leaves a stroke of width 1 centred on that line inside the frame.
  EXPECT_TRUE(test::rectNear(s.rect, Rect{0.5f, 0.5f, 39, 29}));
  EXPECT_EQ(s.stroke.width, 1.0f);
  EXPECT_TRUE(simpleSameColour(s.stroke.paint.solid, Color{0, 1, 0, 1}));
}

// The grip is two vertical lines at x1 and x2 that share a top y0 and a length. The four numbers
// are ignored when no grip is wanted.
struct ChromeGripCase {
  Rect frame;
  tokens::Density density;
  uint8_t size;
  bool wantGrip;
  float x1, x2, y0, length;
};

// At regular density the lines stand 10 and 6 in from the right edge: 90 and 94 for a width of
// 100. Compact scales the insets by 0.875 (8.75 and 5.25), size 2 by 1.125 (11.25 and 6.75), and
// zero density puts both on the edge. The length is 0.48 of the height and centred, so 40 gives
// 19.2 starting at 10.4. A 12-point-high, zero-width or NaN-width panel gets no grip.
TEST(SurfaceChrome, ResizablePanelGripRows) {
  const ChromeGripCase cases[] = {
      {{0, 0, 100, 12}, tokens::Density::regular, 0, false, 0, 0, 0, 0},
      {{0, 0, 100, 40}, tokens::Density::regular, 0, true, 90, 94, 10.4f, 19.2f},
      {{10, 5, 100, 100}, tokens::Density::regular, 0, true, 100, 104, 31, 48},
      {{0, 0, 100, 40}, tokens::Density::compact, 0, true, 91.25f, 94.75f, 10.4f, 19.2f},
      {{0, 0, 100, 40}, tokens::Density::regular, 2, true, 88.75f, 93.25f, 10.4f, 19.2f},
      {{0, 0, 8, 40}, tokens::Density::regular, 0, true, 6, 6, 10.4f, 19.2f},
      {{0, 0, 0, 40}, tokens::Density::regular, 0, false, 0, 0, 0, 0},
      {{0, 0, kSimpleNaN, 40}, tokens::Density::regular, 0, false, 0, 0, 0, 0},
      {{0, 0, 100, 40}, tokens::Density::zero, 0, true, 100, 100, 10.4f, 19.2f},
  };
  for (const ChromeGripCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    // Without this the expected fractions, such as 10.4 and 91.25, would be moved to device
    // pixels.
    t.backingScaleValid = 0;
    // No shadow, so the fill and border are commands 0 and 1 and the grip lines are always at 2
    // and 3.
    t.panelShadow = {0, 0, 0};
    // With both records empty the grip colour falls through to palette slot 5, which is checked
    // below.
    t.panelTokens = {};
    t.resizablePanelOverrides = {};
    t.density = c.density;
    Widget w = simpleWidget(WidgetKind::resizable_panel, 7, c.frame);
    w.size = c.size;
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render_surfaces::emitPanelWidgetChrome(*canvas.writer, w, t).has_value());
    const size_t n = &c - cases;
    if (!c.wantGrip) {
      EXPECT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rounded_rect, SK::stroke_rect})) << n;
      // There are no line commands to read for this row.
      continue;
    }
    ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rounded_rect, SK::stroke_rect, SK::draw_line, SK::draw_line}))
        << n;
    const commands::DrawLine& a = canvas.at(2).drawLine;
    const commands::DrawLine& b = canvas.at(3).drawLine;
    // 7 * 16 + 4 = 116, then 117 for the second line. These ids belong to the role and not to the
    // position: with no shadow the lines are commands 2 and 3, yet they keep 4 and 5.
    EXPECT_EQ(a.objectId, 7u * 16 + 4);
    EXPECT_EQ(b.objectId, 7u * 16 + 5);
    EXPECT_TRUE(simplePointNear(a.from, c.x1, c.y0)) << n;
    EXPECT_TRUE(simplePointNear(a.to, c.x1, c.y0 + c.length)) << n;
    EXPECT_TRUE(simplePointNear(b.from, c.x2, c.y0)) << n;
    EXPECT_TRUE(simplePointNear(b.to, c.x2, c.y0 + c.length)) << n;
    EXPECT_TRUE(simpleSameColour(a.stroke.paint.solid, t.colors.slots[5])) << n;
    EXPECT_EQ(a.stroke.width, t.controlBorderWidth);
  }
}

// The colour is tried in this order: disabled uses slot 5 whatever else is set, then the widget's
// text colour, then the resizable panel's border override. Each step below removes or adds one
// source to expose the next.
TEST(SurfaceChrome, GripColourAndSnapping) {
  DesignTokens t = tokens::standardTheme();
  t.panelTokens = {};
  t.resizablePanelOverrides = {};
  t.resizablePanelOverrides.border = Color{0, 0, 1, 1};
  Widget w = simpleWidget(WidgetKind::resizable_panel, 7, Rect{0, 0, 100, 40});
  w.textColor = Color{1, 0, 0, 1};
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render_surfaces::emitPanelWidgetChrome(*canvas.writer, w, t).has_value());
  // The last command is the second grip line, so these checks cover the line that the row test
  // above does not check for colour.
  EXPECT_TRUE(simpleSameColour(canvas.commands().back().drawLine.stroke.paint.solid, Color{1, 0, 0, 1}));
  w.disabled = 1;
  SimpleCanvas disabled;
  ASSERT_TRUE(widget_render_surfaces::emitPanelWidgetChrome(*disabled.writer, w, t).has_value());
  EXPECT_TRUE(simpleSameColour(disabled.commands().back().drawLine.stroke.paint.solid, t.colors.slots[5]));
  w.disabled = 0;
  // Has to be cleared: with red still set, the blue override would not be reached.
  w.textColor.reset();
  t.backingScale = 2;
  SimpleCanvas snapped;
  ASSERT_TRUE(widget_render_surfaces::emitPanelWidgetChrome(*snapped.writer, w, t).has_value());
  const commands::DrawLine& line = snapped.commands().back().drawLine;
  EXPECT_TRUE(simpleSameColour(line.stroke.paint.solid, Color{0, 0, 1, 1}));
  // 10.4 and 29.6 snap to half points.
  EXPECT_TRUE(simplePointNear(line.from, 94, 10.5f));
  // At scale 2 the grid is half points: the top goes from 10.4 to 10.5 and the bottom from 29.6 to
  // 29.5. Each end is snapped by itself, so the length becomes 19 instead of 19.2.
  EXPECT_TRUE(simplePointNear(line.to, 94, 29.5f));
}

// This panel needs exactly five commands: shadow, fill, border and two grip lines. Every smaller
// capacity must fail, and what was already written stays, so a failed call leaves a partial list
// of exactly that capacity.
TEST(SurfaceChrome, FullWriterFailsAtTheCommandThatDoesNotFit) {
  DesignTokens t = tokens::standardTheme();
  // The non-zero shadow and the opaque fill are both required. Without either one the panel would
  // write four commands, and the pass with capacity 4 would succeed.
  t.panelShadow = {2, 8, -4};
  t.panelTokens.fill = Color{1, 1, 1, 1};
  const Widget w = simpleWidget(WidgetKind::resizable_panel, 7, Rect{0, 0, 100, 40});
  for (size_t capacity = 0; capacity < 5; ++capacity) {
    SimpleCanvas canvas(capacity);
    const Status s = widget_render_surfaces::emitPanelWidgetChrome(*canvas.writer, w, t);
    ASSERT_FALSE(s.has_value()) << capacity;
    EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
    EXPECT_EQ(canvas.commands().size(), capacity);
  }
  SimpleCanvas enough(5);
  EXPECT_TRUE(widget_render_surfaces::emitPanelWidgetChrome(*enough.writer, w, t).has_value());
}

// --- Spinner.

TEST(SimplePainters, ArcSpinnerStartsAtTheTopAndTurnsWithItsValue) {
  DesignTokens t = tokens::standardTheme();
  // Cleared so that the width and colour come from the defaults: a twelfth of the shorter side and
  // palette slot 4.
  t.spinnerTokens = {};
  Widget w = simpleWidget(WidgetKind::spinner, 9, Rect{0, 0, 20, 20});
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render::emitSpinnerWidget(*canvas.writer, w, t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::stroke_path}));
  const commands::StrokePath& arc = canvas.at(0).strokePath;
  EXPECT_EQ(arc.objectId, 9u * 16 + 2);
  EXPECT_TRUE(arc.roundCap);
  // The shorter side divided by 12, about 1.67 for this 20-point frame.
  EXPECT_FLOAT_EQ(arc.stroke.width, 20.0f / 12.0f);
  EXPECT_TRUE(simpleSameColour(arc.stroke.paint.solid, t.colors.slots[4]));
  const auto path = arc.path();
  // One move and four cubics. The arc covers 288 degrees, so each cubic spans 72 degrees.
  ASSERT_EQ(path.size(), 5u);
  EXPECT_EQ(path[0].verb, CanvasPathVerb::move_to);
  // The radius is 0.375 of the side, 7.5 here, so the top of the circle is at 10 - 7.5 = 2.5.
  EXPECT_TRUE(simplePointNear(path[0].p0, 10, 2.5f));
  // The start is at -90 degrees, so the end is at 198. The y axis points down, which makes growing
  // angles run clockwise on screen.
  const float end = (288.0f - 90.0f) * std::numbers::pi_v<float> / 180.0f;
  EXPECT_TRUE(simplePointNear(path[4].p2, 10 + 7.5f * std::cos(end), 10 + 7.5f * std::sin(end)));
  // The first handle leaves the top to the right (clockwise), 0.4332263 × radius long.
  EXPECT_TRUE(simplePointNear(path[1].p0, 10 + 0.4332263f * 7.5f, 2.5f));
  for (size_t k = 1; k < 5; ++k) EXPECT_EQ(path[k].verb, CanvasPathVerb::cubic_to);

  // A value of 1 is a full turn, so 0.25 moves the start from the top to the rightmost point, (10
  // + 7.5, 10).
  w.value = 0.25f;
  SimpleCanvas turned;
  ASSERT_TRUE(widget_render::emitSpinnerWidget(*turned.writer, w, t).has_value());
  EXPECT_TRUE(simplePointNear(turned.at(0).strokePath.path()[0].p0, 17.5f, 10));
}

// Each source added here overrides the one before it: token width 3 replaces the default of 24 /
// 12 = 2, and the widget's own width replaces the token. For colour the order is token, widget,
// then disabled above both.
TEST(SimplePainters, ArcSpinnerWidthAndColourSources) {
  DesignTokens t = tokens::standardTheme();
  t.spinnerTokens = {};
  t.spinnerTokens.borderWidth = 3.0f;
  t.spinnerTokens.text = Color{0, 0, 1, 1};
  Widget w = simpleWidget(WidgetKind::spinner, 9, Rect{0, 0, 24, 40});
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render::emitSpinnerWidget(*canvas.writer, w, t).has_value());
  EXPECT_EQ(canvas.at(0).strokePath.stroke.width, 3.0f);
  EXPECT_TRUE(simpleSameColour(canvas.at(0).strokePath.stroke.paint.solid, Color{0, 0, 1, 1}));
  // Centred in a non-square frame, radius from the shorter side.
  EXPECT_TRUE(simplePointNear(canvas.at(0).strokePath.path()[0].p0, 12, 20 - 9));
  // A negative own width is clamped to 0; it does not fall back to the token's 3.
  w.strokeWidth = -2.0f;
  w.textColor = Color{1, 0, 0, 1};
  SimpleCanvas own;
  ASSERT_TRUE(widget_render::emitSpinnerWidget(*own.writer, w, t).has_value());
  EXPECT_EQ(own.at(0).strokePath.stroke.width, 0.0f);
  EXPECT_TRUE(simpleSameColour(own.at(0).strokePath.stroke.paint.solid, Color{1, 0, 0, 1}));
  w.disabled = 1;
  SimpleCanvas disabled;
  ASSERT_TRUE(widget_render::emitSpinnerWidget(*disabled.writer, w, t).has_value());
  EXPECT_TRUE(simpleSameColour(disabled.at(0).strokePath.stroke.paint.solid, t.colors.slots[5]));
}

// Segment 0 has full opacity. Each later one gets min + (1 - min) * i / count, so with 0.15 and 12
// segments the first is at about 0.22 and the last at about 0.93, rising around the ring back to
// the opaque one.
TEST(SimplePainters, SegmentedSpinnerOpacities) {
  DesignTokens t = tokens::standardTheme();
  t.spinnerSegmented = 1;
  t.spinnerTokens = {};
  t.spinnerSegments = 12;
  t.spinnerMinAlpha = 0.15f;
  Widget w = simpleWidget(WidgetKind::spinner, 9, Rect{0, 0, 40, 40});
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render::emitSpinnerWidget(*canvas.writer, w, t).has_value());
  ASSERT_EQ(canvas.commands().size(), 12u);
  // The fade multiplies the palette colour's own alpha, so the expectations scale by it instead of
  // assuming 1.
  const float base = t.colors.slots[4].a;
  const auto alphaOf = [&](size_t i) { return canvas.at(i).fillPath.paint.solid.a; };
  EXPECT_FLOAT_EQ(alphaOf(0), base);
  EXPECT_NEAR(alphaOf(1), base * (0.15f + 0.85f / 12), 1e-5f);
  EXPECT_NEAR(alphaOf(11), base * (0.15f + 0.85f * 11 / 12), 1e-5f);
  for (size_t i = 0; i < 12; ++i) {
    // Ids run from 145 to 156. The segment count is capped at 15, so i + 1 stays below 16 and
    // cannot run into the next widget's block.
    EXPECT_EQ(canvas.at(i).fillPath.objectId, 9u * 16 + i + 1);
    const auto path = canvas.at(i).fillPath.path();
    // A capsule: two straight sides, two cubics for each rounded end, a move and a close. This
    // fixed count of 8 is what the path store limits are worked out from.
    ASSERT_EQ(path.size(), 8u);
    const CanvasPathVerb want[] = {CanvasPathVerb::move_to,  CanvasPathVerb::line_to, CanvasPathVerb::cubic_to,
                                   CanvasPathVerb::cubic_to, CanvasPathVerb::line_to, CanvasPathVerb::cubic_to,
                                   CanvasPathVerb::cubic_to, CanvasPathVerb::close};
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(path[k].verb, want[k]);
  }
  // Segment 0 points straight up: its outer tip is at the orbit plus half the length.
  const auto top = canvas.at(0).fillPath.path();
  // For a 40-point frame the orbit is 14.6 and half the length is 5, so the tips lie 19.6 and 9.6
  // from the centre, at y = 0.4 and 10.4. The length factor 0.25 is not set in this test; it
  // relies on the standard theme.
  const float orbit = 40 * 0.365f, half = 40 * 0.25f / 2;
  EXPECT_TRUE(simplePointNear(top[2].p2, 20, 20 - orbit - half));
  EXPECT_TRUE(simplePointNear(top[5].p2, 20, 20 - orbit + half));
  // 12 segments of 8 elements. The writer counts path elements across all of its commands, and
  // this total is what runs into the store's capacity.
  EXPECT_EQ(canvas.writer->pathElementsUsed, 96u);

  // The phase moves the opaque segment; no-fade makes all of them opaque.
  w.value = 0.25f;
  SimpleCanvas phased;
  ASSERT_TRUE(widget_render::emitSpinnerWidget(*phased.writer, w, t).has_value());
  EXPECT_FLOAT_EQ(phased.at(3).fillPath.paint.solid.a, base);
  EXPECT_NEAR(phased.at(4).fillPath.paint.solid.a, base * (0.15f + 0.85f / 12), 1e-5f);
  t.spinnerNoFade = 1;
  SimpleCanvas solid;
  ASSERT_TRUE(widget_render::emitSpinnerWidget(*solid.writer, w, t).has_value());
  for (const CanvasCommand& c : solid.commands()) EXPECT_FLOAT_EQ(c.fillPath.paint.solid.a, base);
}

// The count is clamped to 3 through 15, negatives and INT32_MAX included. A zero, negative or NaN
// length or thickness draws nothing and still reports success, since there is no shape to paint
// and nothing has failed.
TEST(SimplePainters, SegmentedSpinnerCountsAndDegenerateTokens) {
  struct CountCase {
    int32_t tokens;
    float length, thickness;
    size_t want;
  };
  const CountCase cases[] = {
      {2, 0.25f, 0.1f, 3},          {40, 0.25f, 0.1f, 15},      {-7, 0.25f, 0.1f, 3},
      {INT32_MAX, 0.25f, 0.1f, 15}, {12, 0, 0.1f, 0},           {12, 0.25f, -1, 0},
      {12, kSimpleNaN, 0.1f, 0},    {12, 0.25f, kSimpleNaN, 0}, {7, 0.25f, 0.1f, 7},
  };
  for (const CountCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    t.spinnerSegmented = 1;
    t.spinnerSegments = c.tokens;
    t.spinnerSegmentLength = c.length;
    t.spinnerSegmentThickness = c.thickness;
    // Minimum opacity and phase are NaN in every row, so the rows with a valid shape also show
    // that neither value upsets the segment count or reaches the coordinates.
    t.spinnerMinAlpha = kSimpleNaN;
    Widget w = simpleWidget(WidgetKind::spinner, 9, Rect{0, 0, 30, 30});
    w.value = kSimpleNaN;
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render::emitSpinnerWidget(*canvas.writer, w, t).has_value());
    EXPECT_EQ(canvas.commands().size(), c.want) << c.tokens;
    for (const CanvasCommand& cmd : canvas.commands()) {
      for (const commands::PathElement& e : cmd.fillPath.path()) {
        EXPECT_TRUE(std::isfinite(e.p0.x) && std::isfinite(e.p0.y));
      }
    }
  }
}

// The store holds 2048 elements. An arc takes 5, so it fits from 2043 and fails from 2044. A
// segment takes 8, so from 2040 the first one fits and the second fails, leaving one command
// behind. The full ring of 12 needs 96 and fits exactly.
TEST(SimplePainters, SpinnerPathStoreLimits) {
  struct StoreCase {
    bool segmented;
    uint64_t used;
    bool ok;
    size_t written;
  };
  const StoreCase cases[] = {
      {false, 2043, true, 1}, {false, 2044, false, 0},     {true, 2040, false, 1},
      {true, 2041, false, 0}, {true, 2048 - 96, true, 12},
  };
  for (const StoreCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    t.spinnerSegmented = c.segmented ? 1 : 0;
    const Widget w = simpleWidget(WidgetKind::spinner, 9, Rect{0, 0, 30, 30});
    SimpleCanvas canvas;
    // Moves the writer's counter directly, which puts the store near its end without drawing
    // thousands of elements first.
    canvas.writer->pathElementsUsed = c.used;
    const Status s = widget_render::emitSpinnerWidget(*canvas.writer, w, t);
    EXPECT_EQ(s.has_value(), c.ok) << c.used;
    if (!c.ok) {
      // A full path store has its own error, separate from the DisplayListFull that a full command
      // list reports.
      EXPECT_EQ(s.error(), ErrorName::ChartPathElementListFull);
    }
    EXPECT_EQ(canvas.commands().size(), c.written) << c.used;
    // Holds after a failure too: elements that do not fit must not be counted, or the counter
    // would point past the store.
    EXPECT_LE(canvas.writer->pathElementsUsed, WidgetCommandWriter::kPathElementCapacity);
  }
}

// A zero or NaN side counts as nothing to paint, which is a success with no commands and not an
// error. A caller can therefore lay out a collapsed widget without handling it specially.
TEST(SimplePainters, DegenerateFramesPaintNothing) {
  const Rect frames[] = {{0, 0, 0, 20}, {0, 0, 20, 0}, {0, 0, kSimpleNaN, 20}, {0, 0, 20, kSimpleNaN}};
  const WidgetKind kinds[] = {WidgetKind::spinner, WidgetKind::separator, WidgetKind::split_divider,
                              WidgetKind::status_bar};
  DesignTokens t = tokens::standardTheme();
  for (const WidgetKind kind : kinds) {
    for (const Rect& f : frames) {
      Widget w = simpleWidget(kind, 2, f);
      // Only matters for the status bar: with real text to draw, an empty result must come from
      // the frame check and not from empty text.
      w.text = "Ready";
      SimpleCanvas canvas;
      Status s{};
      switch (kind) {
        case WidgetKind::spinner:
          s = widget_render::emitSpinnerWidget(*canvas.writer, w, t);
          break;
        case WidgetKind::separator:
          s = widget_render::emitSeparatorWidget(*canvas.writer, w, t);
          break;
        case WidgetKind::split_divider:
          s = widget_render::emitSplitDividerWidget(*canvas.writer, w, t);
          break;
        // Stands for the status bar, the only kind in the list without a case of its own.
        default:
          s = widget_render::emitStatusBarWidget(*canvas.writer, w, t);
          break;
      }
      EXPECT_TRUE(s.has_value());
      EXPECT_TRUE(canvas.commands().empty()) << widgetKindName(kind);
    }
  }
}

// --- Skeleton, separator, divider, status bar.

TEST(SimplePainters, SkeletonRadiusAndColour) {
  // The radius follows the same rule as a menu's, with the tooltip radius of 8 as the last
  // fallback: 6 at size 1 and 10 at size 2. An own radius of 3 ignores the size, a token of 1 at
  // size 1 is clamped to 0, and so is an own radius of -2.
  struct SkeletonCase {
    std::optional<float> corner;
    std::optional<float> token;
    uint8_t size;
    float want;
  };
  const SkeletonCase cases[] = {
      {std::nullopt, std::nullopt, 0, 8}, {std::nullopt, std::nullopt, 1, 6}, {std::nullopt, std::nullopt, 2, 10},
      {3.0f, std::nullopt, 1, 3},         {std::nullopt, 1.0f, 1, 0},         {-2.0f, std::nullopt, 0, 0},
  };
  for (const SkeletonCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    t.tooltipRadius = 8;
    // Cleared so that the colour comes from slot 2 and the radius only from the row's token.
    t.skeletonTokens = {};
    t.skeletonTokens.radius = c.token;
    Widget w = simpleWidget(WidgetKind::skeleton, 12, Rect{0, 0, 80, 16});
    w.cornerRadius = c.corner;
    w.size = c.size;
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render::emitSkeletonWidget(*canvas.writer, w, t).has_value());
    ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rounded_rect}));
    EXPECT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, c.want);
    EXPECT_EQ(canvas.at(0).fillRoundedRect.objectId, 12u * 16 + 1);
    EXPECT_TRUE(simpleSameColour(canvas.at(0).fillRoundedRect.paint.solid, t.colors.slots[2]));
  }
}

// The line runs along the longer side and is centred across the shorter one: 9 high with stroke 1
// starts at (9 - 1) / 2 = 4. A square counts as horizontal. A negative stroke becomes a
// zero-height fill that is still written. A width of -100 from x = 10 is turned into 100 from -90,
// unlike a zero width, which paints nothing.
TEST(SimplePainters, SeparatorRows) {
  struct SeparatorCase {
    Rect frame;
    std::optional<float> stroke;
    Rect want;
  };
  const SeparatorCase cases[] = {
      {{0, 0, 100, 9}, 1.0f, {0, 4, 100, 1}},
      {{5, 5, 9, 100}, 1.0f, {9, 5, 1, 100}},
      {{0, 0, 50, 50}, std::nullopt, {0, 24.5f, 50, 1}},
      {{0, 0, 100, 9}, -4.0f, {0, 4.5f, 100, 0}},
      {{10, 10, -100, 9}, 1.0f, {-90, 14, 100, 1}},
  };
  for (const SeparatorCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    // Keeps the half-point results, 24.5 and 4.5, from being snapped.
    t.backingScaleValid = 0;
    t.separatorTokens = {};
    Widget w = simpleWidget(WidgetKind::separator, 13, c.frame);
    w.strokeWidth = c.stroke;
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render::emitSeparatorWidget(*canvas.writer, w, t).has_value());
    ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rect}));
    EXPECT_TRUE(test::rectNear(canvas.at(0).fillRect.rect, c.want)) << &c - cases;
    EXPECT_TRUE(simpleSameColour(canvas.at(0).fillRect.paint.solid, t.colors.slots[13]));
  }
  // Colour precedence: the record's fill, else its border; the background wins.
  DesignTokens t = tokens::standardTheme();
  t.separatorTokens = {};
  // Only the border is set at first, so blue shows the fallback. The fill and then the background
  // are added on top without removing anything, which makes each step a test of precedence.
  t.separatorTokens.border = Color{0, 0, 1, 1};
  Widget w = simpleWidget(WidgetKind::separator, 13, Rect{0, 0, 100, 9});
  SimpleCanvas border;
  ASSERT_TRUE(widget_render::emitSeparatorWidget(*border.writer, w, t).has_value());
  EXPECT_TRUE(simpleSameColour(border.at(0).fillRect.paint.solid, Color{0, 0, 1, 1}));
  t.separatorTokens.fill = Color{0, 1, 0, 1};
  SimpleCanvas fill;
  ASSERT_TRUE(widget_render::emitSeparatorWidget(*fill.writer, w, t).has_value());
  EXPECT_TRUE(simpleSameColour(fill.at(0).fillRect.paint.solid, Color{0, 1, 0, 1}));
  w.background = Color{1, 0, 0, 1};
  SimpleCanvas background;
  ASSERT_TRUE(widget_render::emitSeparatorWidget(*background.writer, w, t).has_value());
  EXPECT_TRUE(simpleSameColour(background.at(0).fillRect.paint.solid, Color{1, 0, 0, 1}));
}

// Hover or press widens the bar from 1 to 2 and switches from slot 13 to 14. An own width of 3 is
// used as given, NaN ends at the hovered width of 2, and -1 becomes 0 with the bar still written.
// Focus changes neither width nor colour; it adds a ring as a second command.
TEST(SimplePainters, SplitDividerRows) {
  struct DividerCase {
    bool hovered, pressed, focused;
    std::optional<float> stroke;
    float hairline;
    float wantWidth;
    int wantColour;  // 13 or 14
  };
  const DividerCase cases[] = {
      {false, false, false, std::nullopt, 1, 1, 13}, {true, false, false, std::nullopt, 1, 2, 14},
      {false, true, false, 3.0f, 1, 3, 14},          {true, false, false, kSimpleNaN, 1, 2, 14},
      {false, false, false, -1.0f, 1, 0, 13},        {false, false, true, std::nullopt, 1, 1, 13},
  };
  for (const DividerCase& c : cases) {
    DesignTokens t = tokens::standardTheme();
    t.backingScaleValid = 0;
    t.hairlineWidth = c.hairline;
    Widget w = simpleWidget(WidgetKind::split_divider, 14, Rect{100, 0, 8, 200});
    w.hovered = c.hovered;
    w.pressed = c.pressed;
    w.focused = c.focused;
    w.strokeWidth = c.stroke;
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render::emitSplitDividerWidget(*canvas.writer, w, t).has_value());
    ASSERT_EQ(canvas.kinds().size(), c.focused ? 2u : 1u);
    const commands::FillRect& bar = canvas.at(0).fillRect;
    EXPECT_EQ(bar.objectId, 14u * 16 + 1);
    // The bar stays centred on the 8-point frame, at x = 104, whatever its width. A hovered bar of
    // width 2 starts at 103.
    EXPECT_TRUE(test::rectNear(bar.rect, Rect{104 - c.wantWidth / 2, 0, c.wantWidth, 200})) << &c - cases;
    EXPECT_TRUE(simpleSameColour(bar.paint.solid, t.colors.slots[c.wantColour])) << &c - cases;
    if (c.focused) {
      const commands::StrokeRect& ring = canvas.at(1).strokeRect;
      // 14 * 16 + 2 = 226. The ring follows the bar, so it is painted over it.
      EXPECT_EQ(ring.objectId, 14u * 16 + 2);
      EXPECT_EQ(ring.radii.topLeft, t.focusRingRadius);
      EXPECT_EQ(ring.stroke.width, t.focusRingWidth);
      EXPECT_TRUE(simpleSameColour(ring.stroke.paint.solid, t.colors.slots[24]));
    }
  }
}

// The text box is 17.5 high in a bar of 28, which leaves 5.25 above it. The baseline is 14 further
// down, at 119.25. The default indent is 14 on each side, so the text may be 272 wide.
TEST(SimplePainters, StatusBarIndentsAndCentresItsText) {
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;
  Widget w = simpleWidget(WidgetKind::status_bar, 15, Rect{0, 100, 300, 28});
  w.text = "Ready";
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render::emitStatusBarWidget(*canvas.writer, w, t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rect, SK::fill_rect, SK::draw_text}));
  EXPECT_TRUE(test::rectNear(canvas.at(0).fillRect.rect, Rect{0, 100, 300, 28}));
  EXPECT_TRUE(simpleSameColour(canvas.at(0).fillRect.paint.solid, t.colors.slots[1]));
  // The separating line runs along the top edge inside the bar's frame and is painted after the
  // background so that it stays visible.
  EXPECT_TRUE(test::rectNear(canvas.at(1).fillRect.rect, Rect{0, 100, 300, t.hairlineWidth}));
  EXPECT_TRUE(simpleSameColour(canvas.at(1).fillRect.paint.solid, t.colors.slots[13]));
  const commands::DrawText& text = canvas.at(2).drawText;
  EXPECT_EQ(text.objectId, 15u * 16 + 3);
  EXPECT_EQ(text.textView(), "Ready");
  EXPECT_TRUE(simplePointNear(text.origin, 14, 100 + (28 - 17.5f) / 2 + 14));
  EXPECT_TRUE(text.hasLayout);
  EXPECT_EQ(text.layout.maxWidth, 300 - 28);
  EXPECT_EQ(text.layout.lineHeight, 17.5f);
  // One line only: text that is too long must not wrap out of the bar.
  EXPECT_EQ(text.layout.wrap, commands::TextWrap::none);

  // Own paddings; a stroke width thicker than the hairline; a frame too short for the text.
  test::setPadding(w, 2, 4, 2, 30);
  // Thicker than the hairline, so the top line grows to 3. The left padding is the last argument
  // above, which is where the text's x of 30 comes from.
  w.strokeWidth = 3.0f;
  w.size = 1;
  SimpleCanvas padded;
  ASSERT_TRUE(widget_render::emitStatusBarWidget(*padded.writer, w, t).has_value());
  EXPECT_EQ(padded.at(1).fillRect.rect.height, 3.0f);
  EXPECT_EQ(padded.at(2).drawText.origin.x, 30.0f);
  EXPECT_EQ(padded.at(2).drawText.size, 13.0f);
  // The paddings of 2 and 2 use up the whole height of 4, so no room is left for text. The
  // background and the line are still painted.
  w.frame.height = 4;
  SimpleCanvas short_;
  ASSERT_TRUE(widget_render::emitStatusBarWidget(*short_.writer, w, t).has_value());
  EXPECT_EQ(short_.kinds(), (std::vector<SK>{SK::fill_rect, SK::fill_rect}));
}

// --- Spans and data cells.

TEST(SimplePainters, LinkSpanIsAccentColouredAndUnderlined) {
  DesignTokens t = tokens::standardTheme();
  // Each span isolates one source of styling: none, a link, explicit decorations, and its own
  // colour with a background.
  const TextSpan spans[] = {
      {.text = "see "},
      {.text = "docs", .link = "https://example.invalid"},
      {.text = " gone", .underline = true, .strikethrough = true},
      {.text = " red", .color = ColorToken{14}, .background = ColorToken{2}},
  };
  Widget w = simpleWidget(WidgetKind::text, 16, Rect{0, 0, 400, 40});
  w.spans = spans;
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render::emitTextWidget(*canvas.writer, w, t).has_value());
  std::vector<uint64_t> decorations;
  size_t texts = 0, washes = 0;
  // Sorts the commands by kind and id instead of by index, so the test does not depend on how
  // texts and decorations are interleaved.
  for (const CanvasCommand& c : canvas.commands()) {
    if (c.is(SK::draw_text)) {
      ++texts;
      const std::string_view s = c.drawText.textView();
      // "docs" and " red" both end at slot 14 for different reasons: the link's accent colour and
      // the span's own colour token. The disabled pass below tells them apart.
      const Color want = s == "docs" || s == " red" ? t.colors.slots[14] : t.colors.slots[4];
      EXPECT_TRUE(simpleSameColour(c.drawText.color, want)) << s;
    } else if (c.is(SK::fill_rect)) {
      const uint64_t id = c.fillRect.objectId;
      // A background id uses the span's index, 3 for " red". Every other filled rectangle is taken
      // as a decoration and checked by id below.
      if (id == widget_render::textSpanObjectId(16, widget_render::SpanIdRole::background, 3)) {
        ++washes;
        EXPECT_TRUE(simpleSameColour(c.fillRect.paint.solid, t.colors.slots[2]));
      } else {
        decorations.push_back(id);
      }
    }
  }
  EXPECT_EQ(texts, 4u);
  EXPECT_EQ(washes, 1u);
  // The link's underline, then the underline and strike-through of " gone", on a running counter.
  const std::vector<uint64_t> want = {widget_render::textSpanObjectId(16, widget_render::SpanIdRole::decoration, 0),
                                      widget_render::textSpanObjectId(16, widget_render::SpanIdRole::decoration, 1),
                                      widget_render::textSpanObjectId(16, widget_render::SpanIdRole::decoration, 2)};
  // Decorations are numbered as they are written and not by span: " gone" is span 2, but its
  // underline has number 1 and its strike-through 2.
  EXPECT_EQ(decorations, want);
  // The wash comes before every text.
  EXPECT_TRUE(canvas.at(0).is(SK::fill_rect));

  // Disabled text is muted, except a span with its own colour.
  w.disabled = 1;
  SimpleCanvas disabled;
  ASSERT_TRUE(widget_render::emitTextWidget(*disabled.writer, w, t).has_value());
  for (const CanvasCommand& c : disabled.commands()) {
    if (!c.is(SK::draw_text)) continue;
    const Color muted = c.drawText.textView() == " red" ? t.colors.slots[14] : t.colors.slots[5];
    EXPECT_TRUE(simpleSameColour(c.drawText.color, muted)) << c.drawText.textView();
  }
}

// Span ids come from widget id, role and index instead of id * 16 + n, since a paragraph can have
// more spans than such a block has numbers. The same inputs must give the same id, and changing
// the role or the index must change it.
TEST(SimplePainters, SpanIdsAreStableDistinctAndNeverZero) {
  using widget_render::SpanIdRole;
  EXPECT_EQ(widget_render::textSpanObjectId(5, SpanIdRole::text, 0),
            widget_render::textSpanObjectId(5, SpanIdRole::text, 0));
  EXPECT_NE(widget_render::textSpanObjectId(5, SpanIdRole::text, 0),
            widget_render::textSpanObjectId(5, SpanIdRole::background, 0));
  EXPECT_NE(widget_render::textSpanObjectId(5, SpanIdRole::text, 0),
            widget_render::textSpanObjectId(5, SpanIdRole::text, 1));
  // The all-zero input is the one most likely to produce 0, so it is the one checked.
  EXPECT_NE(widget_render::textSpanObjectId(0, SpanIdRole::decoration, 0), 0u);
}

// The inset is 8 on each side, leaving 104 of 120. The text box of 17.5 in a 30-point cell starts
// 6.25 down, and the baseline is 14 below that, at 40.25.
TEST(SimplePainters, DataCellTextAndItsInset) {
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;
  Widget w = simpleWidget(WidgetKind::data_cell, 17, Rect{10, 20, 120, 30});
  w.text = "42";
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render::emitDataCellContent(*canvas.writer, w, t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::draw_text}));
  const commands::DrawText& text = canvas.at(0).drawText;
  EXPECT_EQ(text.objectId, 17u * 16 + 4);
  EXPECT_TRUE(simplePointNear(text.origin, 10 + 8, 20 + (30 - 17.5f) / 2 + 14));
  EXPECT_EQ(text.layout.maxWidth, 120 - 16);

  // Small and compact shrink the inset; a frame narrower than the insets keeps one point.
  w.size = 1;
  t.density = tokens::Density::compact;
  w.frame.width = 4;
  SimpleCanvas small;
  ASSERT_TRUE(widget_render::emitDataCellContent(*small.writer, w, t).has_value());
  EXPECT_FLOAT_EQ(small.at(0).drawText.origin.x, 10 + 6 * 0.875f);
  EXPECT_EQ(small.at(0).drawText.layout.maxWidth, 1.0f);
  // A short cell keeps its baseline at least one text size below the top.
  w.frame.height = 2;
  SimpleCanvas flat;
  ASSERT_TRUE(widget_render::emitDataCellContent(*flat.writer, w, t).has_value());
  EXPECT_EQ(flat.at(0).drawText.origin.y, 20 + 13.0f);

  // Empty text: nothing; spans: the span painter.
  w.text = "";
  SimpleCanvas empty;
  ASSERT_TRUE(widget_render::emitDataCellContent(*empty.writer, w, t).has_value());
  EXPECT_TRUE(empty.commands().empty());
  const TextSpan spans[] = {{.text = "cell"}};
  // The text is still empty here, so spans alone are enough to make the cell paint.
  w.spans = spans;
  w.frame = Rect{0, 0, 100, 30};
  SimpleCanvas spanned;
  ASSERT_TRUE(widget_render::emitDataCellContent(*spanned.writer, w, t).has_value());
  ASSERT_EQ(spanned.kinds(), (std::vector<SK>{SK::draw_text}));
  // The id has the span form and not 17 * 16 + 4, which shows that the cell handed the work to the
  // span painter.
  EXPECT_EQ(spanned.at(0).drawText.objectId, widget_render::textSpanObjectId(17, widget_render::SpanIdRole::text, 0));
}

TEST(SimplePainters, DataCellColours) {
  DesignTokens t = tokens::standardTheme();
  // Both records are emptied so that the first row, with no cell colour and no own colour, reaches
  // palette slot 4.
  t.listItemTokens = {};
  t.dataCellOverrides = {};
  Widget w = simpleWidget(WidgetKind::data_cell, 17, Rect{0, 0, 120, 30});
  w.text = "42";
  struct CellColourCase {
    std::optional<Color> cellText, own;
    bool disabled;
    Color want;
  };
  const Color cell{0, 0, 1, 1}, own{1, 0, 0, 1};
  // Each row adds one stronger source to the row before: palette, cell override, widget's own
  // colour, and finally disabled, which wins over all of them with slot 5.
  const CellColourCase cases[] = {
      {std::nullopt, std::nullopt, false, t.colors.slots[4]},
      {cell, std::nullopt, false, cell},
      {cell, own, false, own},
      {cell, own, true, t.colors.slots[5]},
  };
  for (const CellColourCase& c : cases) {
    t.dataCellOverrides.text = c.cellText;
    w.textColor = c.own;
    w.disabled = c.disabled;
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render::emitDataCellContent(*canvas.writer, w, t).has_value());
    EXPECT_TRUE(simpleSameColour(canvas.commands().back().drawText.color, c.want)) << &c - cases;
  }
}

// Laid out at its own width and painted at an odd backing scale, a span
// paragraph stays on one line: the paint wraps a device pixel wider than
// the snapped frame.
TEST(SimplePainters, SpanParagraphLaidOutAtItsWidthKeepsOneLine) {
  const TextSpan spans[] = {{.text = "Quarterly "}, {.text = "figures", .weight = 2}, {.text = " are in."}};
  // 1.5 and 3 are the scales where device pixels do not fall on half points, so rounding moves the
  // frame's edges by uneven amounts.
  for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f}) {
    Widget text = test::ofKind(WidgetKind::text);
    text.id = 21;
    text.spans = spans;
    const std::vector<Widget> children = {text};
    Widget row = test::withChildren(WidgetKind::row, children);
    row.crossAlign = 1;
    test::LayoutRun run;
    // Must be set before the run, and the same tokens go to the painter below, so layout and paint
    // work at one scale.
    run.tokens.backingScale = scale;
    // The origin of 0.3, 0.7 lies between device pixels at all four scales, so snapping really
    // changes the frame and could make it narrower than the measured text.
    ASSERT_TRUE(run.run(row, Rect{0.3f, 0.7f, 600, 80}).has_value());
    SimpleCanvas canvas;
    ASSERT_TRUE(widget_render::emitWidgetLayoutWithState(*canvas.writer, std::span(run.nodes.data(), run.count()),
                                                         run.tokens, {})
                    .has_value());
    std::vector<float> baselines;
    for (const CanvasCommand& c : canvas.commands()) {
      if (c.is(SK::draw_text)) baselines.push_back(c.drawText.origin.y);
    }
    // Without this the loop below would pass when nothing was drawn.
    ASSERT_FALSE(baselines.empty()) << scale;
    // Every span has the same baseline only if none of them wrapped to a second line.
    for (const float b : baselines) EXPECT_EQ(b, baselines.front()) << scale;
  }
}

// Geometry snapping is off while the text flag is on, and the origin still snaps using the scale
// of 2. x is 10.2 + 8 = 18.2, which goes to 18; y is 20.1 + 6.25 + 14 = 40.35, which goes to 40.5.
TEST(SimplePainters, TextOriginsSnapUnderTheirOwnFlag) {
  DesignTokens t = tokens::standardTheme();
  t.backingScale = 2;
  t.backingScaleValid = 0;
  t.snapTextOrigin = 1;
  Widget w = simpleWidget(WidgetKind::data_cell, 17, Rect{10.2f, 20.1f, 120, 30});
  w.text = "42";
  SimpleCanvas canvas;
  ASSERT_TRUE(widget_render::emitDataCellContent(*canvas.writer, w, t).has_value());
  EXPECT_EQ(canvas.at(0).drawText.origin.x, 18.0f);
  EXPECT_EQ(canvas.at(0).drawText.origin.y, 40.5f);
}

// The span needs three commands (text, link underline, strike-through) and so does the status bar,
// so both fail at capacities 0 to 2. The focused divider needs only two, its bar and its ring.
TEST(SimplePainters, FullWritersFailWithDisplayListFull) {
  DesignTokens t = tokens::standardTheme();
  const TextSpan spans[] = {{.text = "a link", .link = "x", .strikethrough = true}};
  Widget text = simpleWidget(WidgetKind::text, 18, Rect{0, 0, 200, 40});
  text.spans = spans;
  Widget bar = simpleWidget(WidgetKind::status_bar, 19, Rect{0, 0, 200, 28});
  bar.text = "Ready";
  Widget divider = simpleWidget(WidgetKind::split_divider, 20, Rect{0, 0, 6, 100});
  divider.focused = 1;
  for (size_t capacity = 0; capacity < 3; ++capacity) {
    SimpleCanvas a(capacity), b(capacity), c(capacity);
    EXPECT_EQ(widget_render::emitTextWidget(*a.writer, text, t).error(), ErrorName::DisplayListFull);
    EXPECT_EQ(widget_render::emitStatusBarWidget(*b.writer, bar, t).error(), ErrorName::DisplayListFull);
    // At capacity 2 the divider fits and the call succeeds, so there is no error to read from the
    // result.
    if (capacity < 2) {
      EXPECT_EQ(widget_render::emitSplitDividerWidget(*c.writer, divider, t).error(), ErrorName::DisplayListFull);
    }
  }
}

}  // namespace
}  // namespace vorlin
