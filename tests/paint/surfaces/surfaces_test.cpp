// The surface painters called directly, in a widget's own paint state: popovers,
// dialogs, drawers, sheets, cards, alerts, tab lists, accordions and
// bubbles. Which commands each writes, with which slots, radii, colours and
// caption metrics; how the record, the widget's own values and the state
// pick the fill; the chevron's half-way turn; the bubble's content tokens
// and reactions pill, and the pill in the bubble's paint bounds; degenerate
// frames, radii, tokens and progress values, and a writer that fills up.
#include "vorlin/paint/surfaces/surfaces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/bounds.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/tokens.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::widget_render_surfaces_tests {

using commands::CanvasCommand;
using commands::Color;
using commands::Rect;
using SK = commands::CanvasCommandKind;
namespace surfaces = widget_render_surfaces;

// NaN makes every ordered comparison false and differs even from itself, so rows that feed it in
// check for a plain result, such as a radius of 0 or a missing command.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Owns the command storage and a writer over it, so a test can paint and then inspect the result.
// The buffer is declared before the writer because members are built in that order and the
// writer's span points into the vector; resizing the vector later would leave that span dangling.
struct SurfaceCanvas {
  std::vector<CanvasCommand> buffer;
  std::unique_ptr<WidgetCommandWriter> writer;

  // The capacity is the number of commands that fit. Tests of a full writer pass a small one, even
  // 0, while the others take the default so that room does not limit them.
  explicit SurfaceCanvas(size_t capacity = WidgetCommandWriter::kDefaultCommandCapacity)
      : buffer(capacity), writer(std::make_unique<WidgetCommandWriter>(std::span(buffer))) {}
  std::span<const CanvasCommand> commands() const { return writer->written(); }
  // Indexes the span without a range check, so callers assert the kinds or the count first. The
  // reference points into the buffer and lives no longer than the canvas.
  const CanvasCommand& at(size_t i) const { return commands()[i]; }
  // Collects the kinds in writing order. Comparing this list with an expected one checks presence,
  // order and absence of extra commands at once.
  std::vector<SK> kinds() const {
    std::vector<SK> out;
    for (const CanvasCommand& c : commands()) out.push_back(*c.kind());
    return out;
  }
  // The first command with this object id, or null.
  const CanvasCommand* withId(uint64_t id) const {
    // Linear search in writing order, so when several commands share an id the earliest is
    // returned. A missing id gives null, which callers either assert against or expect as proof
    // that nothing was painted in that slot.
    for (const CanvasCommand& c : commands()) {
      if (objectIdOf(c) == id) return &c;
    }
    return nullptr;
  }
  // Reads the id from the member that matches the command's kind. Kinds without a case, such as
  // transform, report 0, so a 0 from here does not prove that the command carries an id of 0.
  static uint64_t objectIdOf(const CanvasCommand& c) {
    switch (*c.kind()) {
      case SK::fill_rect:
        return c.fillRect.objectId;
      case SK::fill_rounded_rect:
        return c.fillRoundedRect.objectId;
      case SK::stroke_rect:
        return c.strokeRect.objectId;
      case SK::draw_line:
        return c.drawLine.objectId;
      case SK::draw_text:
        return c.drawText.objectId;
      case SK::shadow:
        return c.shadow.objectId;
      case SK::fill_path:
        return c.fillPath.objectId;
      case SK::stroke_path:
        return c.strokePath.objectId;
      default:
        return 0;
    }
  }
};

// Starts from the helper's widget of that kind and sets only id and frame; tests then change the
// fields they are about. The ids expected below are id * 16 + slot, so widget 3 has its slot 2 at
// 50.
Widget surface(WidgetKind kind, uint64_t id, Rect frame) {
  Widget w = test::ofKind(kind);
  w.id = id;
  w.frame = frame;
  return w;
}

// Exact comparison of all four channels. That works because the expected colours are the same
// stored values, not results of arithmetic that could round differently.
bool sameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
// Fails for NaN, and for two equal infinities, because their difference is NaN and the comparison
// is then false. A non-finite result therefore cannot pass as near.
bool near(float a, float b, float tol = 1e-3f) { return std::fabs(a - b) <= tol; }

// Unsnapped tokens: borders keep their rectangles and radii as computed.
DesignTokens plainTokens() {
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;
  return t;
}

using Painter = Status (*)(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept;

// Lets table-driven tests pick the painter by kind. The paint state is taken from the widget at
// the call, so all its fields must be set before. Any kind without a case goes to the bubble
// painter.
Status paintChrome(WidgetKind kind, WidgetCommandWriter& writer, const Widget& w, const DesignTokens& t) {
  switch (kind) {
    case WidgetKind::popover:
      return surfaces::emitPopoverWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
    case WidgetKind::dialog:
      return surfaces::emitDialogSurfaceWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
    case WidgetKind::drawer:
      return surfaces::emitDrawerSurfaceWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
    case WidgetKind::sheet:
      return surfaces::emitSheetSurfaceWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
    case WidgetKind::card:
      return surfaces::emitCardWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
    case WidgetKind::alert:
      return surfaces::emitAlertWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
    case WidgetKind::tabs:
      return surfaces::emitTabsListWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
    case WidgetKind::accordion:
      return surfaces::emitAccordionWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
    default:
      return surfaces::emitBubbleWidgetChrome(writer, w, vorlin::test::paintStateOf(w), t);
  }
}

// The fill slot of each kind's body.
uint64_t fillSlot(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::popover:
    case WidgetKind::dialog:
    case WidgetKind::drawer:
    case WidgetKind::sheet:
    case WidgetKind::bubble:
      return 2;
    default:
      return 1;
  }
}

// --- Radius (explicit, record, default; size step; clamping).

struct RadiusCase {
  std::string name;
  WidgetKind kind;
  // Empty leaves the widget without a radius of its own, so the record's radius or the default is
  // used.
  std::optional<float> explicitRadius;
  std::optional<float> recordRadius;
  // Step 1 is small and takes 2 off a record or default radius, step 2 is large and adds 2.
  // Explicit radii and other step values are left unchanged.
  uint8_t size;
  float want;
};

// Puts the row's radius in the record of its kind, or clears it when the row has none. The shared
// panel or popover radius is cleared too, so that a theme value there cannot decide the row in
// place of the intended source.
void setRecordRadius(DesignTokens& t, WidgetKind kind, std::optional<float> r) {
  switch (kind) {
    case WidgetKind::card:
      t.cardOverrides.radius = r;
      t.panelTokens.radius.reset();
      break;
    case WidgetKind::popover:
      t.popoverTokens.radius = r;
      break;
    case WidgetKind::dialog:
      t.dialogOverrides.radius = r;
      t.popoverTokens.radius.reset();
      break;
    case WidgetKind::sheet:
      t.sheetOverrides.radius = r;
      t.popoverTokens.radius.reset();
      break;
    case WidgetKind::alert:
      t.alertOverrides.radius = r;
      t.panelTokens.radius.reset();
      break;
    case WidgetKind::tabs:
      t.tabListTokens.radius = r;
      break;
    case WidgetKind::accordion:
      t.accordionOverrides.radius = r;
      t.panelTokens.radius.reset();
      t.accordionOverrides.fill = Color{1, 1, 1, 1};  // so that a fill shows the radius
      break;
    default:
      break;
  }
}

// Order of sources: explicit radius, then record, then the kind's default, with the size step
// applied to the last two. A dialog's default 14 becomes 16 when large, an alert's 10 becomes 8
// when small, and a record radius of 1 would become -1 on the small step but stops at 0.
TEST(SurfacePainters, RadiusRows) {
  const RadiusCase cases[] = {
      {"explicit 12 on a small card stays 12", WidgetKind::card, 12.0f, std::nullopt, 1, 12},
      {"record 12 on a small card becomes 10", WidgetKind::card, std::nullopt, 12.0f, 1, 10},
      {"record 12 on a large card becomes 14", WidgetKind::card, std::nullopt, 12.0f, 2, 14},
      {"card default radius_md", WidgetKind::card, std::nullopt, std::nullopt, 0, 10},
      {"popover default radius_lg", WidgetKind::popover, std::nullopt, std::nullopt, 0, 14},
      {"dialog default radius_lg, large", WidgetKind::dialog, std::nullopt, std::nullopt, 2, 16},
      {"sheet default radius_md", WidgetKind::sheet, std::nullopt, std::nullopt, 0, 10},
      {"alert default radius_md, small", WidgetKind::alert, std::nullopt, std::nullopt, 1, 8},
      {"tabs default radius_md", WidgetKind::tabs, std::nullopt, std::nullopt, 0, 10},
      {"accordion default 0, small", WidgetKind::accordion, std::nullopt, std::nullopt, 1, 0},
      {"accordion default 0, large", WidgetKind::accordion, std::nullopt, std::nullopt, 2, 2},
      {"negative explicit becomes 0", WidgetKind::card, -3.0f, std::nullopt, 0, 0},
      {"NaN explicit becomes 0", WidgetKind::popover, kNaN, std::nullopt, 0, 0},
      {"infinite explicit becomes 0", WidgetKind::card, kInf, std::nullopt, 0, 0},
      {"record 1 on a small step stops at 0", WidgetKind::sheet, std::nullopt, 1.0f, 1, 0},
      {"the size steps past large leave it", WidgetKind::card, std::nullopt, 6.0f, 4, 6},
  };
  for (const RadiusCase& c : cases) {
    // Fresh tokens for each row, because setRecordRadius changes them and a radius left from one
    // row would leak into the next.
    DesignTokens t = plainTokens();
    setRecordRadius(t, c.kind, c.recordRadius);
    Widget w = surface(c.kind, 3, Rect{10, 10, 200, 80});
    w.cornerRadius = c.explicitRadius;
    w.size = c.size;
    SurfaceCanvas canvas;
    ASSERT_TRUE(paintChrome(c.kind, *canvas.writer, w, t).has_value()) << c.name;
    // The body is found by id rather than by position, since the kinds with a shadow write that
    // first. For widget 3 the id is 49 or 50.
    const CanvasCommand* fill = canvas.withId(3 * 16 + fillSlot(c.kind));
    ASSERT_NE(fill, nullptr) << c.name;
    // Holds for a radius of 0 as well: the body stays a rounded rectangle command instead of
    // turning into a plain one.
    ASSERT_TRUE(fill->is(SK::fill_rounded_rect)) << c.name;
    // Two opposite corners stand for all four. Exact equality is fine because the values are small
    // whole numbers.
    EXPECT_EQ(fill->fillRoundedRect.radii.topLeft, c.want) << c.name;
    EXPECT_EQ(fill->fillRoundedRect.radii.bottomRight, c.want) << c.name;
  }
}

// --- Fill by state.

struct FillCase {
  std::string name;
  WidgetKind kind;
  bool hovered, pressed, selected, suppressed;
  // Which of the record's fills are present. Leaving some out shows where the choice falls back
  // to.
  bool withFill, withHover, withPressed;
  int want;  // 0 surface, 1 fill, 2 hover, 3 pressed, 4 explicit background
  bool background = false;
};

// An explicit background wins over everything. Otherwise pressed or selected takes the pressed
// fill, then the hover fill, then the plain fill, then the surface colour; hovered starts one step
// later, at the hover fill. So a pressed dialog with only fill and hover shows hover, and a
// suppressed hover counts as rest.
TEST(SurfacePainters, FillByStateRows) {
  // The colours all differ, so a match identifies the one source it came from.
  const Color fill{0.1f, 0.2f, 0.3f, 1}, hover{0.4f, 0.5f, 0.6f, 1}, pressed{0.7f, 0.8f, 0.9f, 1};
  const Color explicitBg{1, 0, 0, 1};
  const FillCase cases[] = {
      {"rest without a record", WidgetKind::card, false, false, false, false, false, false, false, 0},
      {"rest with fill", WidgetKind::card, false, false, false, false, true, true, true, 1},
      {"hovered card, hover suppressed", WidgetKind::card, true, false, false, true, true, true, true, 1},
      {"hovered card, suppressed, no fill", WidgetKind::card, true, false, false, true, false, true, false, 0},
      {"hovered popover", WidgetKind::popover, true, false, false, false, true, true, true, 2},
      {"hovered without hover fill", WidgetKind::popover, true, false, false, false, true, false, true, 1},
      {"pressed dialog without fill_pressed", WidgetKind::dialog, false, true, false, false, true, true, false, 2},
      {"pressed dialog with fill_pressed", WidgetKind::dialog, false, true, false, false, true, true, true, 3},
      {"selected alert", WidgetKind::alert, false, false, true, false, true, true, true, 3},
      {"selected alert, only fill", WidgetKind::alert, false, false, true, false, true, false, false, 1},
      {"pressed sheet, nothing", WidgetKind::sheet, false, true, false, false, false, false, false, 0},
      {"explicit background wins", WidgetKind::drawer, true, true, true, false, true, true, true, 4, true},
  };
  for (const FillCase& c : cases) {
    DesignTokens t = plainTokens();
    ControlVisualTokens record;
    if (c.withFill) record.fill = fill;
    if (c.withHover) record.fillHovered = hover;
    if (c.withPressed) record.fillPressed = pressed;
    record.fillSelected = Color{0, 1, 0, 1};  // never used by surfaces
    // The shared records are emptied before the switch, so only the row's own record can supply a
    // fill. The order matters: for the popover the switch writes popoverTokens itself, and
    // clearing afterwards would erase the row.
    t.popoverTokens = {};
    t.panelTokens = {};
    switch (c.kind) {
      case WidgetKind::card:
        t.cardOverrides = record;
        break;
      case WidgetKind::alert:
        t.alertOverrides = record;
        break;
      case WidgetKind::dialog:
        t.dialogOverrides = record;
        break;
      case WidgetKind::drawer:
        t.drawerOverrides = record;
        break;
      case WidgetKind::sheet:
        t.sheetOverrides = record;
        break;
      default:
        t.popoverTokens = record;
        break;
    }
    Widget w = surface(c.kind, 5, Rect{0, 0, 100, 60});
    w.hovered = c.hovered;
    w.pressed = c.pressed;
    w.selected = c.selected;
    // With hover suppressed, the hover fill is skipped even when it is the only one in the record:
    // that row expects the surface colour, not hover.
    w.hoverSuppressed = c.suppressed;
    if (c.background) w.background = explicitBg;
    SurfaceCanvas canvas;
    ASSERT_TRUE(paintChrome(c.kind, *canvas.writer, w, t).has_value()) << c.name;
    const CanvasCommand* body = canvas.withId(5 * 16 + fillSlot(c.kind));
    ASSERT_NE(body, nullptr) << c.name;
    // Listed in the order of FillCase::want, which is used as the index. Reordering one without
    // the other would silently change what the rows expect.
    const Color wants[] = {t.colors.slots[1], fill, hover, pressed, explicitBg};
    EXPECT_TRUE(sameColour(body->fillRoundedRect.paint.solid, wants[c.want])) << c.name;
  }
}

// --- Popover and the modal family.

TEST(SurfacePainters, PopoverWithZeroShadowPaintsFillAndBorderOnly) {
  // An all-zero shadow writes no shadow command, and the other commands keep their slots: body 114
  // and border 115 for widget 7, with 113 left unused. Slots are fixed per part and do not close
  // up when a part is missing.
  DesignTokens t = plainTokens();
  t.menuShadow = tokens::Shadow{0, 0, 0};
  const Widget w = surface(WidgetKind::popover, 7, Rect{20, 30, 150, 90});
  SurfaceCanvas canvas;
  ASSERT_TRUE(surfaces::emitPopoverWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rounded_rect, SK::stroke_rect}));
  EXPECT_EQ(canvas.at(0).fillRoundedRect.objectId, 7u * 16 + 2);
  EXPECT_EQ(canvas.at(1).strokeRect.objectId, 7u * 16 + 3);
  EXPECT_EQ(canvas.withId(7 * 16 + 1), nullptr);

  // With the theme's shadow: slot 1, offset down, the shadow colour.
  SurfaceCanvas shadowed;
  // Uses new tokens rather than t, whose shadow was zeroed above. Widget and frame stay the same,
  // so the shadow command in front is the only expected difference in the list.
  ASSERT_TRUE(
      surfaces::emitPopoverWidgetChrome(*shadowed.writer, w, vorlin::test::paintStateOf(w), plainTokens()).has_value());
  ASSERT_EQ(shadowed.kinds(), (std::vector<SK>{SK::shadow, SK::fill_rounded_rect, SK::stroke_rect}));
  const commands::Shadow& s = shadowed.at(0).shadow;
  EXPECT_EQ(s.objectId, 7u * 16 + 1);
  EXPECT_EQ(s.offset.x, 0);
  EXPECT_EQ(s.offset.y, 8);
  EXPECT_EQ(s.blur, 24);
  EXPECT_EQ(s.spread, -12);
  EXPECT_TRUE(sameColour(s.color, t.colors.slots[25]));
  // The shadow takes the radius of the body, here the popover's default of 14, so that both
  // outlines have the same corners.
  EXPECT_EQ(s.radii.topLeft, 14);
  // A shadow of unknown size is left out rather than drawn.
  t.menuShadow = tokens::Shadow{kNaN, 24, 0};
  SurfaceCanvas unknown;
  ASSERT_TRUE(surfaces::emitPopoverWidgetChrome(*unknown.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  EXPECT_EQ(unknown.kinds(), (std::vector<SK>{SK::fill_rounded_rect, SK::stroke_rect}));
}

// Expected caption metrics for one kind, control size and size step. The padding is per side,
// after the step and the control size factor.
struct CaptionCase {
  std::string name;
  WidgetKind kind;
  uint8_t controlSize;
  uint8_t size;
  float wantSize;
  float wantPadding;
  // 4 for the popover family, after shadow, body and border; 3 for the card, which has only body
  // and border before its caption.
  uint64_t slot;
};

// The size step changes the text size by 1 and the padding by 2, then the control size scales the
// padding: 0.875 for 0, 1 for 1, 1.125 for 2 and nothing left for 3. A large comfortable sheet has
// text 20 + 1 = 21 and padding (24 + 2) * 1.125 = 29.25.
TEST(SurfacePainters, ModalAndCardCaptionRows) {
  const CaptionCase cases[] = {
      {"dialog, regular", WidgetKind::dialog, 1, 0, 20, 24, 4},
      {"drawer, small step", WidgetKind::drawer, 1, 1, 19, 22, 4},
      {"sheet, large step, comfortable", WidgetKind::sheet, 2, 2, 21, 26 * 1.125f, 4},
      {"dialog, control size 3: no padding", WidgetKind::dialog, 3, 0, 20, 0, 4},
      {"dialog, compact", WidgetKind::dialog, 0, 0, 20, 24 * 0.875f, 4},
      {"card, regular", WidgetKind::card, 1, 0, 15, 16, 3},
      {"card, small", WidgetKind::card, 1, 1, 14, 14, 3},
      {"card, large", WidgetKind::card, 1, 2, 16, 18, 3},
      {"card, control size 3", WidgetKind::card, 3, 0, 15, 0, 3},
  };
  for (const CaptionCase& c : cases) {
    DesignTokens t = plainTokens();
    // Builds the theme for the row's control size into the same tokens. The scale flag is cleared
    // again after this call, so that nothing the theme writes can bring snapping back into the
    // expected positions.
    DesignTokens::theme(t, tokens::ThemeOptions{0, 0, c.controlSize, 0, 0});
    t.backingScaleValid = 0;
    Widget w = surface(c.kind, 2, Rect{10, 20, 300, 200});
    w.size = c.size;
    w.text = "Title";
    SurfaceCanvas canvas;
    ASSERT_TRUE(paintChrome(c.kind, *canvas.writer, w, t).has_value()) << c.name;
    const CanvasCommand* text = canvas.withId(2 * 16 + c.slot);
    ASSERT_NE(text, nullptr) << c.name;
    ASSERT_TRUE(text->is(SK::draw_text)) << c.name;
    const commands::DrawText& d = text->drawText;
    EXPECT_TRUE(near(d.size, c.wantSize)) << c.name << " size " << d.size;
    EXPECT_TRUE(near(d.origin.x, 10 + c.wantPadding)) << c.name << " x " << d.origin.x;
    // The origin is the baseline, so the text size is added below the padding. For the regular
    // dialog that is x = 10 + 24 = 34 and y = 20 + 24 + 20 = 64.
    EXPECT_TRUE(near(d.origin.y, 20 + c.wantPadding + c.wantSize)) << c.name << " y " << d.origin.y;
    // Padding comes off both sides: 300 - 48 = 252 for the regular dialog. The floor of 1 is not
    // reached in these rows, where the narrowest caption still has 241.5.
    EXPECT_TRUE(near(d.layout.maxWidth, std::fmax(300 - 2 * c.wantPadding, 1.0f))) << c.name;
    EXPECT_TRUE(near(d.layout.lineHeight, 1.25f * c.wantSize)) << c.name;
    EXPECT_EQ(d.layout.wrap, commands::TextWrap::word) << c.name;
    EXPECT_EQ(d.layout.overflow, commands::TextOverflow::clip) << c.name;
    EXPECT_TRUE(sameColour(d.color, t.colors.slots[4])) << c.name;
    EXPECT_EQ(d.textView(), "Title");
  }
  // No caption without text.
  const Widget empty = surface(WidgetKind::dialog, 2, Rect{10, 20, 300, 200});
  SurfaceCanvas canvas;
  ASSERT_TRUE(
      surfaces::emitDialogSurfaceWidgetChrome(*canvas.writer, empty, vorlin::test::paintStateOf(empty), plainTokens())
          .has_value());
  EXPECT_EQ(canvas.withId(2 * 16 + 4), nullptr);
}

// With two device pixels per unit the grid step is 0.5. The card's caption starts at x = 10.3 + 16
// = 26.3 and y = 20.2 + 16 + 15 = 51.2, which snap to 26.5 and 51.0.
TEST(SurfacePainters, CaptionOriginsSnapOnlyWhenTextSnaps) {
  // Takes the theme directly, because plainTokens marks the backing scale as not valid and the
  // second half of the test depends on a usable scale.
  DesignTokens t = tokens::standardTheme();
  t.backingScale = 2;
  Widget w = surface(WidgetKind::card, 2, Rect{10.3f, 20.2f, 300, 200});
  w.text = "Card";
  SurfaceCanvas loose;
  ASSERT_TRUE(surfaces::emitCardWidgetChrome(*loose.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  // A valid scale alone leaves the text where it was computed; only snapTextOrigin moves it.
  EXPECT_TRUE(near(loose.withId(2 * 16 + 3)->drawText.origin.x, 26.3f));
  t.snapTextOrigin = 1;
  SurfaceCanvas snapped;
  ASSERT_TRUE(surfaces::emitCardWidgetChrome(*snapped.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  EXPECT_TRUE(near(snapped.withId(2 * 16 + 3)->drawText.origin.x, 26.5f));
  EXPECT_TRUE(near(snapped.withId(2 * 16 + 3)->drawText.origin.y, 51.0f));
}

// --- Alert.

struct AlertCase {
  std::string name;
  // The control size scales padding, icon and gap, the size step changes them by 2 before scaling,
  // and the variant affects only the ink colour in these rows.
  uint8_t controlSize, size, variant;
  bool disabled;
  std::optional<Color> foreground;
  // Padding is per side, icon is the side of its square, and gap is the space between the icon and
  // the caption.
  float wantPadding, wantIcon, wantGap;
  int wantColour;  // 0 text_default, 1 destructive, 2 text_muted, 3 the foreground
};

// Ink is chosen in the order disabled, explicit foreground, variant, default text. That is why the
// disabled row expects the muted colour although it has a foreground. In the row for control size
// 3 the padding and icon are 16 * 0.875 = 14 while the gap drops to 0.
TEST(SurfacePainters, AlertRows) {
  const Color fg{0.2f, 0.6f, 0.2f, 1};
  const AlertCase cases[] = {
      {"regular", 1, 0, 0, false, std::nullopt, 16, 16, 12, 0},
      {"comfortable, large", 2, 2, 0, false, std::nullopt, 18 * 1.125f, 18 * 1.125f, 14 * 1.125f, 0},
      {"compact, small", 0, 1, 0, false, std::nullopt, 14 * 0.875f, 14 * 0.875f, 10 * 0.875f, 0},
      {"control size 3 keeps 0.875 of its padding", 3, 0, 0, false, std::nullopt, 14, 14, 0, 0},
      {"variant 5 without record text", 1, 0, 5, false, std::nullopt, 16, 16, 12, 1},
      {"explicit foreground", 1, 0, 5, false, fg, 16, 16, 12, 3},
      {"disabled with an explicit foreground", 1, 0, 0, true, fg, 16, 16, 12, 2},
  };
  for (const AlertCase& c : cases) {
    DesignTokens t;
    DesignTokens::theme(t, tokens::ThemeOptions{0, 0, c.controlSize, 0, 0});
    t.backingScaleValid = 0;
    Widget w = surface(WidgetKind::alert, 6, Rect{10, 20, 400, 60});
    w.text = "Saved";
    w.size = c.size;
    w.variant = c.variant;
    w.disabled = c.disabled;
    w.textColor = c.foreground;
    SurfaceCanvas canvas;
    ASSERT_TRUE(surfaces::emitAlertWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value())
        << c.name;
    // Indexed by wantColour, so the order has to match the comment on that field.
    const Color wants[] = {t.colors.slots[4], t.colors.slots[16], t.colors.slots[5], fg};
    const Color want = wants[c.wantColour];

    // The icon: its commands' ids those of first slot 3, inked in the caption
    // colour.
    const std::vector<SK> kinds = canvas.kinds();
    // The icon comes after body and border. Asserting the kind at index 2 makes the transform read
    // from it below meaningful.
    ASSERT_EQ(kinds[0], SK::fill_rounded_rect) << c.name;
    ASSERT_EQ(kinds[1], SK::stroke_rect) << c.name;
    ASSERT_EQ(kinds[2], SK::transform) << c.name;
    const commands::Affine& m = canvas.at(2).transform.matrix;
    // The caption size: 14, one less on the small step and one more on the large. The line height
    // derived from it is the band in which the icon and the caption are centred.
    const float s = c.size == 1 ? 13.0f : c.size == 2 ? 15.0f : 14.0f;
    const float h = 1.25f * s;
    // The icon's view box is 24 wide: its transform scales it into the square.
    EXPECT_TRUE(near(m.a, c.wantIcon / 24)) << c.name << " " << m.a;
    // The icon's left edge sits at the padding, 10 + 16 = 26 in the regular row.
    EXPECT_TRUE(near(m.tx, 10 + c.wantPadding)) << c.name << " " << m.tx;
    // Centred on the caption's line, 20 + 16 + (17.5 - 16) / 2 = 36.75 in the regular row. In the
    // large row the icon is 20.25 against a line of 18.75, so it rises 0.75 above the line instead
    // of being clamped to its top.
    EXPECT_TRUE(near(m.ty, 20 + c.wantPadding + (h - c.wantIcon) / 2)) << c.name << " " << m.ty;
    // An icon may need several commands, so one stroke with the expected id is enough for this
    // flag, while each stroke with that id must have the ink colour. Without the flag, an icon
    // that painted nothing would pass unnoticed.
    bool inked = false;
    for (const CanvasCommand& cmd : canvas.commands()) {
      if (cmd.is(SK::stroke_path) &&
          cmd.strokePath.objectId == widget_render_controls::vectorIconObjectId(6, 3, 0, true)) {
        EXPECT_TRUE(sameColour(cmd.strokePath.stroke.paint.solid, want)) << c.name;
        inked = true;
      }
    }
    EXPECT_TRUE(inked) << c.name;

    const CanvasCommand* caption = canvas.withId(6 * 16 + 10);
    ASSERT_NE(caption, nullptr) << c.name;
    const commands::DrawText& d = caption->drawText;
    EXPECT_TRUE(near(d.size, s)) << c.name;
    // Padding, icon and gap precede the caption: 10 + 16 + 16 + 12 = 54 in the regular row.
    EXPECT_TRUE(near(d.origin.x, 10 + c.wantPadding + c.wantIcon + c.wantGap)) << c.name << " " << d.origin.x;
    // The baseline centres a cap height of 0.7 of the text size in the line: 36 + (17.5 + 9.8) / 2
    // = 49.65 in the regular row.
    EXPECT_TRUE(near(d.origin.y, 20 + c.wantPadding + (h + 0.7f * s) / 2)) << c.name << " " << d.origin.y;
    // The icon and gap are taken off once and the padding twice, which leaves 400 - 32 - 16 - 12 =
    // 340 in the regular row.
    EXPECT_TRUE(near(d.layout.maxWidth, 400 - 2 * c.wantPadding - c.wantIcon - c.wantGap)) << c.name;
    EXPECT_TRUE(sameColour(d.color, want)) << c.name;
  }
  // Without a caption: body only.
  const Widget bare = surface(WidgetKind::alert, 6, Rect{10, 20, 400, 60});
  SurfaceCanvas canvas;
  ASSERT_TRUE(surfaces::emitAlertWidgetChrome(*canvas.writer, bare, vorlin::test::paintStateOf(bare), plainTokens())
                  .has_value());
  EXPECT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rounded_rect, SK::stroke_rect}));
}

// --- Tab list.

struct TabsCase {
  std::string name;
  bool flat;
  bool recordFill, recordBorder, explicitBackground, explicitBorder;
  // Empty means the default of 1, while 0 and NaN are explicit widths that suppress the rule.
  std::optional<float> width;
  // The whole expected command list in order. An empty list means the painter succeeds and writes
  // nothing.
  std::vector<SK> want;
};

// The two styles have opposite defaults. A box is filled even without a record, but is bordered
// only if a border colour is given. A flat list has a ground only if a fill is given, but draws
// its rule along the bottom unless the width is unusable.
TEST(SurfacePainters, TabListRows) {
  const TabsCase cases[] = {
      {"box without a border", false, false, false, false, false, std::nullopt, {SK::fill_rounded_rect}},
      {"box with a record border",
       false,
       false,
       true,
       false,
       false,
       std::nullopt,
       {SK::fill_rounded_rect, SK::stroke_rect}},
      {"box with an explicit border", false, true, false, false, true, 2.0f, {SK::fill_rounded_rect, SK::stroke_rect}},
      {"flat: the rule alone", true, false, true, false, false, std::nullopt, {SK::fill_rect}},
      {"flat with a ground", true, true, false, false, false, std::nullopt, {SK::fill_rounded_rect, SK::fill_rect}},
      {"flat with an explicit ground",
       true,
       false,
       false,
       true,
       false,
       std::nullopt,
       {SK::fill_rounded_rect, SK::fill_rect}},
      {"flat without width: no rule", true, false, false, false, false, 0.0f, {}},
      {"flat with a NaN width: no rule", true, false, false, false, false, kNaN, {}},
  };
  const Color ground{0.3f, 0.3f, 0.3f, 1}, edge{0.9f, 0.1f, 0.1f, 1};
  for (const TabsCase& c : cases) {
    DesignTokens t = plainTokens();
    t.tabStyle = c.flat ? 1 : 0;
    // Clears what the theme put in this record, so that the flags of the row alone decide which
    // colours exist.
    t.tabListTokens = {};
    if (c.recordFill) t.tabListTokens.fill = ground;
    if (c.recordBorder) t.tabListTokens.border = edge;
    Widget w = surface(WidgetKind::tabs, 4, Rect{0, 0, 300, 40});
    if (c.explicitBackground) w.background = Color{0, 0, 1, 1};
    if (c.explicitBorder) w.borderColor = edge;
    w.strokeWidth = c.width;
    SurfaceCanvas canvas;
    ASSERT_TRUE(surfaces::emitTabsListWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value())
        << c.name;
    // Asserted before the loop, so the loop only has to check the details of commands already
    // known to be present and in order. For a row that expects nothing the loop has no turns.
    ASSERT_EQ(canvas.kinds(), c.want) << c.name;
    for (const CanvasCommand& cmd : canvas.commands()) {
      if (cmd.is(SK::fill_rounded_rect)) {
        EXPECT_EQ(cmd.fillRoundedRect.objectId, 4u * 16 + 1) << c.name;
        // Source order for the ground: the widget's background, the record's fill, then the
        // default, which only the box style reaches.
        const Color want = c.explicitBackground ? Color{0, 0, 1, 1} : c.recordFill ? ground : t.colors.slots[2];
        EXPECT_TRUE(sameColour(cmd.fillRoundedRect.paint.solid, want)) << c.name;
      } else if (cmd.is(SK::fill_rect)) {
        EXPECT_EQ(cmd.fillRect.objectId, 4u * 16 + 2) << c.name;
        // The rule lies inside the frame: 1 thick at y = 40 - 1 = 39, over the full width.
        EXPECT_TRUE(test::rectNear(cmd.fillRect.rect, Rect{0, 39, 300, 1})) << c.name;
        EXPECT_TRUE(sameColour(cmd.fillRect.paint.solid, c.recordBorder ? edge : t.colors.slots[13])) << c.name;
      } else {
        // The box border and the flat rule share slot 2; one list does not contain both.
        EXPECT_EQ(cmd.strokeRect.objectId, 4u * 16 + 2) << c.name;
        EXPECT_EQ(cmd.strokeRect.stroke.width, c.width.value_or(1.0f)) << c.name;
      }
    }
  }
  // The rule is never thicker than the frame; a negative frame is flipped.
  DesignTokens t = plainTokens();
  t.tabStyle = 1;
  // Normalising this frame gives x 0, y 37, width 300 and height 3. The stroke width of 8 is cut
  // to the height of 3, so the rule covers the whole frame and does not start above it.
  Widget w = surface(WidgetKind::tabs, 4, Rect{300, 40, -300, -3});
  w.strokeWidth = 8.0f;
  SurfaceCanvas canvas;
  ASSERT_TRUE(surfaces::emitTabsListWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rect}));
  EXPECT_TRUE(test::rectNear(canvas.at(0).fillRect.rect, Rect{0, 37, 300, 3}));
}

// --- Accordion.

TEST(SurfacePainters, AccordionChevronTurnsOverHalfWay) {
  struct Case {
    std::string name;
    float progress;
    bool selected;
    bool flipped;
  };
  const Case cases[] = {
      {"collapsed", 0, false, false}, {"0.49", 0.49f, false, false}, {"0.5", 0.5f, false, true},
      {"open", 1, false, true},       {"selected", 0, true, true},   {"negative", -3, false, false},
      {"above 1", 7, false, true},    {"-inf", -kInf, false, false},
  };
  for (const Case& c : cases) {
    DesignTokens t = plainTokens();
    Widget w = surface(WidgetKind::accordion, 8, Rect{0, 0, 300, 120});
    w.text = "Details";
    w.value = c.progress;
    w.selected = c.selected;
    SurfaceCanvas canvas;
    ASSERT_TRUE(surfaces::emitAccordionWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value())
        << c.name;
    const std::vector<SK> kinds = canvas.kinds();
    // Rule, caption, then the chevron's own transform pair around its runs.
    ASSERT_GE(kinds.size(), 4u) << c.name;
    EXPECT_EQ(kinds[0], SK::draw_line) << c.name;
    EXPECT_EQ(kinds[1], SK::draw_text) << c.name;
    size_t transforms = 0;
    for (SK k : kinds) transforms += k == SK::transform ? 1 : 0;
    // The icon sets and undoes its own transform, which gives two. A turned chevron is wrapped in
    // a further pair, which gives four.
    EXPECT_EQ(transforms, c.flipped ? 4u : 2u) << c.name;
    if (c.flipped) {
      // The chevron square: 16 wide at the right edge, centred in the header.
      const float hh = std::fmax(2 * 16 + 1.25f * 14, 32);
      const Rect square{300 - 16, (hh - 16) / 2, 16, 16};
      const commands::Affine& first = canvas.at(2).transform.matrix;
      const commands::Affine& last = canvas.at(canvas.commands().size() - 1).transform.matrix;
      // Both matrices are the same because a half turn about the square's centre undoes itself: x
      // becomes 584 - x, and doing that again gives x back. Without the last one, later commands
      // would be drawn turned. The translation is twice the centre, 2 * 284 + 16 = 584 and 2 *
      // 16.75 + 16 = 49.5.
      for (const commands::Affine* m : {&first, &last}) {
        EXPECT_EQ(m->a, -1) << c.name;
        EXPECT_EQ(m->b, 0) << c.name;
        EXPECT_EQ(m->c, 0) << c.name;
        EXPECT_EQ(m->d, -1) << c.name;
        EXPECT_TRUE(near(m->tx, 2 * square.x + square.width)) << c.name;
        EXPECT_TRUE(near(m->ty, 2 * square.y + square.height)) << c.name;
      }
    }
  }
}

TEST(SurfacePainters, AccordionHeaderGeometryAndFocusRing) {
  DesignTokens t = plainTokens();
  Widget w = surface(WidgetKind::accordion, 8, Rect{10, 20, 300, 120});
  // The values go top, right, bottom, left, as the expected positions show: content starts at x =
  // 10 + 8 and y = 20 + 4, and is 300 - 6 - 8 = 286 wide.
  test::setPadding(w, 4, 6, 0, 8);
  w.text = "Details";
  w.focused = 1;
  w.textColor = Color{0.1f, 0.7f, 0.1f, 1};
  SurfaceCanvas canvas;
  ASSERT_TRUE(surfaces::emitAccordionWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  // Rule along the bottom edge in the border colour, slot 2.
  const CanvasCommand* rule = canvas.withId(8 * 16 + 2);
  ASSERT_NE(rule, nullptr);
  // The rule follows the frame, not the padded content: from 10 to 310 at y = 20 + 120 = 140.
  EXPECT_TRUE(near(rule->drawLine.from.x, 10) && near(rule->drawLine.from.y, 140));
  EXPECT_TRUE(near(rule->drawLine.to.x, 310) && near(rule->drawLine.to.y, 140));
  EXPECT_TRUE(sameColour(rule->drawLine.stroke.paint.solid, t.colors.slots[13]));
  // Caption at the content origin, centred in the header, slot 6.
  const float hh = std::fmax(2 * 16 + 1.25f * 14, 32);
  const CanvasCommand* caption = canvas.withId(8 * 16 + 6);
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(near(caption->drawText.origin.x, 18));
  // The cap height is centred in the header, which starts below the top padding: 24 + (9.8 + 49.5)
  // / 2 = 53.65.
  EXPECT_TRUE(near(caption->drawText.origin.y, 24 + (0.7f * 14 + hh) / 2));
  // The caption stops 12 before the 16 wide chevron, so a long title does not run into it: 286 -
  // 16 - 12 = 258.
  EXPECT_TRUE(near(caption->drawText.layout.maxWidth, 286 - 16 - 12));
  // A header keeps its caption on one line, unlike the dialog and card captions, which wrap at
  // words.
  EXPECT_EQ(caption->drawText.layout.wrap, commands::TextWrap::none);
  EXPECT_TRUE(sameColour(caption->drawText.color, *w.textColor));
  // Focus ring, slot 7: the frame grown by the offset, radius offset + radius_sm.
  const CanvasCommand* ring = canvas.withId(8 * 16 + 7);
  ASSERT_NE(ring, nullptr);
  // The offset of 2 is added on all sides, so position moves by 2 and each dimension grows by 4.
  // The ring goes around the whole frame, padding included.
  EXPECT_TRUE(test::rectNear(ring->strokeRect.rect, Rect{8, 18, 304, 124}));
  EXPECT_EQ(ring->strokeRect.radii.topLeft, 2 + 8);
  EXPECT_EQ(ring->strokeRect.stroke.width, 2);
  EXPECT_TRUE(sameColour(ring->strokeRect.stroke.paint.solid, t.colors.slots[24]));
  // No fill without a record fill or explicit background.
  EXPECT_EQ(canvas.withId(8 * 16 + 1), nullptr);
}

// Padding of 20 above and 20 below uses up the height of 40, so no content is left. Caption,
// chevron and focus ring are dropped although the widget has text and focus, while the fill and
// the rule, which follow the frame, are still painted.
TEST(SurfacePainters, AnAccordionFilledByItsPaddingPaintsFillAndRuleOnly) {
  DesignTokens t = plainTokens();
  Widget w = surface(WidgetKind::accordion, 8, Rect{0, 0, 300, 40});
  test::setPadding(w, 20, 0, 20, 0);
  w.text = "Details";
  w.focused = 1;
  w.background = Color{1, 1, 1, 1};
  SurfaceCanvas canvas;
  ASSERT_TRUE(surfaces::emitAccordionWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  EXPECT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rounded_rect, SK::draw_line}));
  EXPECT_EQ(canvas.at(0).fillRoundedRect.objectId, 8u * 16 + 1);
}

// --- Bubble.

TEST(SurfacePainters, BubbleVariantRows) {
  struct Case {
    std::string name;
    uint8_t variant;
    bool explicitBorder;
    bool explicitAccent;
    std::vector<SK> want;
    int fill;  // 0 none, 1 accent, 2 explicit accent, 3 background, 4 surface_subtle, 5 button_variant5 fill
  };
  const Case cases[] = {
      {"variant 0", 0, false, false, {SK::fill_rounded_rect}, 4},
      {"variant 1", 1, false, false, {SK::fill_rounded_rect}, 1},
      {"variant 1, explicit accent", 1, false, true, {SK::fill_rounded_rect}, 2},
      {"variant 3 is outlined", 3, false, false, {SK::fill_rounded_rect, SK::stroke_rect}, 3},
      {"variant 4 is bare", 4, false, false, {}, 0},
      {"variant 4 with an explicit border", 4, true, false, {SK::stroke_rect}, 0},
      {"variant 5", 5, false, false, {SK::fill_rounded_rect}, 5},
  };
  const Color accent{0.5f, 0, 0.5f, 1};
  for (const Case& c : cases) {
    DesignTokens t = plainTokens();
    Widget w = surface(WidgetKind::bubble, 9, Rect{0, 0, 200, 60});
    w.variant = c.variant;
    if (c.explicitBorder) w.borderColor = Color{1, 0, 0, 1};
    if (c.explicitAccent) w.accentColor = accent;
    SurfaceCanvas canvas;
    ASSERT_TRUE(surfaces::emitBubbleWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value())
        << c.name;
    ASSERT_EQ(canvas.kinds(), c.want) << c.name;
    // Rows without a fill must skip this block, since the first command may be a stroke or may not
    // exist.
    if (c.fill != 0) {
      // Indexed by Case::fill. The first entry only fills index 0 and is not compared, because the
      // condition above excludes it.
      const Color wants[] = {
          {}, t.colors.slots[14], accent, t.colors.slots[0], t.colors.slots[2], *t.buttonTokens[5].fill};
      EXPECT_TRUE(sameColour(canvas.at(0).fillRoundedRect.paint.solid, wants[c.fill])) << c.name;
      EXPECT_EQ(canvas.at(0).fillRoundedRect.objectId, 9u * 16 + 2) << c.name;
      EXPECT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, 22) << c.name;
    }
    // Checks the id only where a border is expected. It is slot 3 even if no body was written
    // before it.
    if (!c.want.empty() && c.want.back() == SK::stroke_rect) {
      EXPECT_EQ(canvas.commands().back().strokeRect.objectId, 9u * 16 + 3) << c.name;
    }
  }
  // Variant 5 without a record fill: destructive at alpha 0.1.
  DesignTokens t = plainTokens();
  // Removing the button record's fill forces the fallback. The wash keeps the red, green and blue
  // of slot 16 and replaces only its alpha.
  t.buttonTokens[5].fill.reset();
  Widget w = surface(WidgetKind::bubble, 9, Rect{0, 0, 200, 60});
  w.variant = 5;
  SurfaceCanvas canvas;
  ASSERT_TRUE(surfaces::emitBubbleWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  Color wash = t.colors.slots[16];
  wash.a = 0.1f;
  EXPECT_TRUE(sameColour(canvas.at(0).fillRoundedRect.paint.solid, wash));
}

// The function returns a changed set of tokens for what is drawn inside the bubble. Slot 4, the
// text, takes the variant's ink and slot 5, the muted text, the same ink at alpha 0.7; the tokens
// passed in stay as they were.
TEST(SurfacePainters, BubbleContentTokensByVariant) {
  const DesignTokens t = plainTokens();
  const auto withAlpha = [](Color c, float a) {
    c.a = a;
    return c;
  };
  Widget w = surface(WidgetKind::bubble, 9, Rect{0, 0, 200, 60});
  // An explicit accent colour changes the body but not the text on it: the ink is still the
  // theme's slot 15 until accentTextColor is set.
  w.variant = 1;
  w.accentColor = Color{0.5f, 0, 0.5f, 1};
  DesignTokens inside = surfaces::bubbleContentTokens(w, t);
  EXPECT_TRUE(sameColour(inside.colors.slots[4], t.colors.slots[15]));
  EXPECT_TRUE(sameColour(inside.colors.slots[5], withAlpha(t.colors.slots[15], 0.7f)));
  w.accentTextColor = Color{0, 1, 1, 1};
  inside = surfaces::bubbleContentTokens(w, t);
  EXPECT_TRUE(sameColour(inside.colors.slots[4], Color{0, 1, 1, 1}));
  // accentTextColor is still set from the step before, so this also shows that variant 5 ignores
  // it and uses slot 16.
  w.variant = 5;
  inside = surfaces::bubbleContentTokens(w, t);
  EXPECT_TRUE(sameColour(inside.colors.slots[4], t.colors.slots[16]));
  EXPECT_TRUE(sameColour(inside.colors.slots[5], withAlpha(t.colors.slots[16], 0.7f)));
  // These variants leave both text slots as the theme has them, again with the accent colours
  // still set on the widget.
  for (uint8_t v : {0, 3, 4}) {
    w.variant = v;
    inside = surfaces::bubbleContentTokens(w, t);
    EXPECT_TRUE(sameColour(inside.colors.slots[4], t.colors.slots[4])) << int(v);
    EXPECT_TRUE(sameColour(inside.colors.slots[5], t.colors.slots[5])) << int(v);
  }
  // Other variants take the record's text when it has one.
  DesignTokens withText = t;
  withText.bubbleOverrides.text = Color{0.2f, 0.2f, 0.9f, 1};
  w.variant = 2;
  inside = surfaces::bubbleContentTokens(w, withText);
  EXPECT_TRUE(sameColour(inside.colors.slots[4], Color{0.2f, 0.2f, 0.9f, 1}));
  EXPECT_TRUE(sameColour(inside.colors.slots[5], Color{0.2f, 0.2f, 0.9f, 0.7f}));
}

// Recomputes the pill from its parts and compares both the rectangle function and the painted
// commands with it. At the regular size the pill is 1.25 * 13 + 4 = 20.25 high, at the small step
// 1.25 * 12 + 4 = 19.
TEST(SurfacePainters, ReactionsPillRows) {
  const DesignTokens t = plainTokens();
  const float s = 13;
  const float h = 1.25f * s + 4;
  struct Case {
    std::string name;
    std::string text;
    uint8_t align;
    uint8_t size;
  };
  const Case cases[] = {
      {"one character: no narrower than tall", "+", 0, 0},
      {"centred", "👍 3  ❤️ 2", 1, 0},
      {"end", "👍 3", 2, 0},
      {"alignment 3 counts as end", "👍 3", 3, 0},
      {"small step", "x", 0, 1},
  };
  for (const Case& c : cases) {
    Widget w = surface(WidgetKind::bubble, 9, Rect{20, 10, 240, 80});
    w.text = c.text;
    w.textAlign = c.align;
    w.size = c.size;
    w.variant = 1;
    const float size = c.size == 1 ? 12.0f : s;
    const float ph = 1.25f * size + 4;
    // The measured width is rounded up before the 6 of padding on either side is added. Rounding
    // down could leave the pill narrower than its text.
    const float tw = std::ceil(text_metrics::measureTextWidthForFont(nullptr, t.font, c.text, size));
    // The height is the least width, so a single narrow character gives a circle rather than an
    // upright oval.
    const float pw = std::fmax(tw + 12, ph);
    const std::optional<Rect> pill = surfaces::bubbleWidgetReactionsPillRect(w, (w).frame, t);
    ASSERT_TRUE(pill.has_value()) << c.name;
    // Start and end keep 12 from the bubble's sides, giving x = 32 or a right edge at 248.
    // Centring uses the whole width. Alignment 3 takes the last branch, like 2.
    const float x = c.align == 0 ? 32 : c.align == 1 ? 20 + (240 - pw) / 2 : 260 - 12 - pw;
    // A quarter of the height overlaps the bubble, whose bottom is at 90, and the rest hangs
    // below. With a height of 20.25 the pill runs from 84.9375 to 105.1875.
    EXPECT_TRUE(test::rectNear(*pill, Rect{x, 90 - ph / 4, pw, ph})) << c.name;
    if (c.text == "+") {
      EXPECT_TRUE(near(pill->width, h)) << c.name;
    }

    // The last argument is the outcome of painting the children. A default Status means they
    // succeeded, so the reactions are painted.
    SurfaceCanvas canvas;
    ASSERT_TRUE(
        surfaces::emitBubbleWidgetReactions(*canvas.writer, w, vorlin::test::paintStateOf(w), t, Status{}).has_value())
        << c.name;
    // Back to front: a halo in the background colour that cuts the pill out from the bubble, the
    // pill itself, then the text.
    ASSERT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rounded_rect, SK::fill_rounded_rect, SK::draw_text})) << c.name;
    const commands::FillRoundedRect& halo = canvas.at(0).fillRoundedRect;
    EXPECT_EQ(halo.objectId, 9u * 16 + 4);
    EXPECT_TRUE(test::rectNear(halo.rect, Rect{pill->x - 3, pill->y - 3, pill->width + 6, pill->height + 6}));
    EXPECT_TRUE(sameColour(halo.paint.solid, t.colors.slots[0]));
    // Half the height gives round ends. The halo is 3 larger on all sides, so its radius is 13.125
    // against 10.125 for the pill at the regular size.
    EXPECT_TRUE(near(halo.radii.topLeft, (pill->height + 6) / 2));
    const commands::FillRoundedRect& body = canvas.at(1).fillRoundedRect;
    EXPECT_EQ(body.objectId, 9u * 16 + 5);
    EXPECT_TRUE(sameColour(body.paint.solid, t.colors.slots[2]));
    EXPECT_TRUE(near(body.radii.topLeft, pill->height / 2));
    const commands::DrawText& text = canvas.at(2).drawText;
    EXPECT_EQ(text.objectId, 9u * 16 + 6);
    // The reactions keep the outer text colour inside an accent bubble.
    EXPECT_TRUE(sameColour(text.color, t.colors.slots[4])) << c.name;
    EXPECT_TRUE(near(text.origin.x, pill->x + 6));
    // The line is centred in the pill, which puts the baseline 2 plus the text size below its top,
    // 15 at the regular size. The lower bound of one text size does not take effect in these rows.
    EXPECT_TRUE(near(text.origin.y, pill->y + std::fmax((ph - 1.25f * size) / 2 + size, size)));
    // The alignment moves the pill, not the text inside it, so the text is laid out from its start
    // in every row.
    EXPECT_EQ(text.layout.align, commands::TextAlign::start);
  }
  // No pill: other kinds, no text, a frame without width or height.
  Widget w = surface(WidgetKind::bubble, 9, Rect{20, 10, 240, 80});
  // The cases change one thing at a time: first a good frame without text, then text with zero
  // width, then a NaN height, and last a good frame and text on another kind.
  EXPECT_FALSE(surfaces::bubbleWidgetReactionsPillRect(w, (w).frame, t).has_value());
  w.text = "+";
  w.frame.width = 0;
  EXPECT_FALSE(surfaces::bubbleWidgetReactionsPillRect(w, (w).frame, t).has_value());
  w.frame = Rect{20, 10, 240, kNaN};
  EXPECT_FALSE(surfaces::bubbleWidgetReactionsPillRect(w, (w).frame, t).has_value());
  w.kind = WidgetKind::card;
  w.frame = Rect{20, 10, 240, 80};
  EXPECT_FALSE(surfaces::bubbleWidgetReactionsPillRect(w, (w).frame, t).has_value());
  // Children that failed: nothing painted, their error passed on.
  w.kind = WidgetKind::bubble;
  SurfaceCanvas canvas;
  const Status failed = surfaces::emitBubbleWidgetReactions(*canvas.writer, w, vorlin::test::paintStateOf(w), t,
                                                            fail(ErrorName::DisplayListFull));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), ErrorName::DisplayListFull);
  EXPECT_TRUE(canvas.commands().empty());
}

// The bounds and the painter get the same widget and tokens but work separately, so this test ties
// them together. With the regular text size the halo ends at 84.9375 - 3 + 26.25 = 108.1875,
// beyond the frame's bottom at 90.
TEST(SurfacePainters, TheBubblesPaintBoundsHoldItsReactionsHalo) {
  const DesignTokens t = plainTokens();
  WidgetLayoutNode node;
  node.widget = surface(WidgetKind::bubble, 9, Rect{20, 10, 240, 80});
  node.widget.text = "👍 12";
  node.widget.textAlign = 2;
  // The layout node has a frame of its own besides the widget's, and both must agree for the
  // comparison with the painted halo to mean anything.
  node.frame = node.widget.frame;
  const Rect bounds = widget_invalidation::widgetFullPaintBoundsWithTransform(node, commands::kIdentity, t, 0);
  SurfaceCanvas canvas;
  ASSERT_TRUE(surfaces::emitBubbleWidgetReactions(*canvas.writer, node.widget, vorlin::test::paintStateOf(node.widget),
                                                  t, Status{})
                  .has_value());
  const Rect halo = canvas.at(0).fillRoundedRect.rect;
  EXPECT_LE(bounds.x, halo.x);
  EXPECT_LE(bounds.y, halo.y);
  EXPECT_GE(bounds.x + bounds.width, halo.x + halo.width);
  EXPECT_GE(bounds.y + bounds.height, halo.y + halo.height);
  EXPECT_GT(halo.y + halo.height, 90);  // the halo does hang below the bubble
}

// --- Degenerate values.

TEST(SurfacePainters, DegenerateFramesAndTokensPaintNothingOrStayFinite) {
  const WidgetKind kinds[] = {WidgetKind::popover, WidgetKind::dialog,    WidgetKind::drawer,
                              WidgetKind::sheet,   WidgetKind::card,      WidgetKind::alert,
                              WidgetKind::tabs,    WidgetKind::accordion, WidgetKind::bubble};
  // Zero in one dimension, and NaN or an infinity as position or size. An infinite size counts as
  // unusable too, not as very large.
  const Rect empties[] = {{0, 0, 0, 50},     {0, 0, 50, 0},    {kNaN, 0, 50, 50}, {0, 0, kInf, 50},
                          {0, 0, 50, -kInf}, {-kInf, 0, 5, 5}, {0, kNaN, 50, 50}, {0, 0, kNaN, kNaN}};
  for (const WidgetKind kind : kinds) {
    for (const Rect& frame : empties) {
      Widget w = surface(kind, 3, frame);
      // Text and focus give the painters something to write beyond the body, so an empty canvas
      // shows that the frame check covers the caption, icon and ring as well.
      w.text = "Caption";
      w.focused = 1;
      SurfaceCanvas canvas;
      ASSERT_TRUE(paintChrome(kind, *canvas.writer, w, plainTokens()).has_value());
      EXPECT_TRUE(canvas.commands().empty()) << widgetKindName(kind) << " " << test::describe(frame);
      // Called for all kinds, not just the bubble: for the others the reactions succeed without
      // writing, and for the bubble the bad frame leaves no pill.
      EXPECT_TRUE(
          surfaces::emitBubbleWidgetReactions(*canvas.writer, w, vorlin::test::paintStateOf(w), plainTokens(), Status{})
              .has_value());
      EXPECT_TRUE(canvas.commands().empty()) << widgetKindName(kind) << " " << test::describe(frame);
    }
  }

  // A negative frame is flipped; bad radii, widths, scales, progress values
  // and token sizes give finite geometry or nothing.
  DesignTokens bad = tokens::standardTheme();
  bad.backingScale = kNaN;
  bad.textSize = kNaN;
  bad.smallTextSize = -kInf;
  bad.titleTextSize = kInf;
  bad.focusRingWidth = kNaN;
  bad.focusRingOffset = -5;
  bad.spacing[tokens::kSpaceLg] = kNaN;
  bad.spacing[tokens::kSpaceXl] = -kInf;
  bad.surfaceRadius = kNaN;
  bad.overlayRadius = -kInf;
  bad.hairlineWidth = kNaN;
  for (const WidgetKind kind : kinds) {
    for (const float progress : {kNaN, -kInf, kInf, -1.0f}) {
      // Flipping gives x = 200 - 150 = 50 and y = 100 - 80 = 20 with size 150 by 80, which is the
      // rectangle expected for the fills.
      Widget w = surface(kind, 3, Rect{200, 100, -150, -80});
      w.text = "Caption";
      w.value = progress;
      w.focused = 1;
      w.cornerRadius = kNaN;
      w.strokeWidth = -kInf;
      SurfaceCanvas canvas;
      ASSERT_TRUE(paintChrome(kind, *canvas.writer, w, bad).has_value());
      ASSERT_TRUE(surfaces::emitBubbleWidgetReactions(*canvas.writer, w, vorlin::test::paintStateOf(w), bad, Status{})
                      .has_value());
      for (const CanvasCommand& cmd : canvas.commands()) {
        switch (*cmd.kind()) {
          case SK::fill_rounded_rect:
            // Applies to all rounded fills on the canvas, including any from the reactions. A pill
            // or halo would have another rectangle, so with these tokens the reactions are
            // expected to write none.
            EXPECT_TRUE(test::rectNear(cmd.fillRoundedRect.rect, Rect{50, 20, 150, 80})) << widgetKindName(kind);
            EXPECT_TRUE(std::isfinite(cmd.fillRoundedRect.radii.topLeft)) << widgetKindName(kind);
            break;
          case SK::stroke_rect:
            EXPECT_TRUE(std::isfinite(cmd.strokeRect.stroke.width)) << widgetKindName(kind);
            EXPECT_TRUE(std::isfinite(cmd.strokeRect.radii.topLeft)) << widgetKindName(kind);
            break;
          case SK::draw_text:
            // Finite is not enough for text: a size of 0 or below must be replaced or the command
            // left out.
            EXPECT_TRUE(std::isfinite(cmd.drawText.size) && cmd.drawText.size > 0) << widgetKindName(kind);
            EXPECT_TRUE(std::isfinite(cmd.drawText.origin.x) && std::isfinite(cmd.drawText.origin.y))
                << widgetKindName(kind);
            break;
          default:
            break;
        }
      }
    }
  }
}

// A painter that runs out of room returns the error and leaves the commands already written. The
// dialog with room for 3 keeps shadow, body and border and fails at its caption; the accordion
// with room for 1 keeps the rule and fails at the caption.
TEST(SurfacePainters, AFullWriterStopsAtTheCommandThatDoesNotFit) {
  struct Case {
    WidgetKind kind;
    size_t room;
    // The last command that fits. Rows with no room have nothing to compare, so their value here
    // is not read.
    SK kept;
  };
  const Case cases[] = {
      {WidgetKind::popover, 1, SK::shadow},           {WidgetKind::dialog, 3, SK::stroke_rect},
      {WidgetKind::card, 2, SK::stroke_rect},         {WidgetKind::alert, 2, SK::stroke_rect},
      {WidgetKind::tabs, 0, SK::fill_rounded_rect},   {WidgetKind::accordion, 1, SK::draw_line},
      {WidgetKind::bubble, 0, SK::fill_rounded_rect},
  };
  for (const Case& c : cases) {
    Widget w = surface(c.kind, 3, Rect{0, 0, 200, 100});
    w.text = "Caption";
    w.focused = 1;
    SurfaceCanvas canvas(c.room);
    const Status s = paintChrome(c.kind, *canvas.writer, w, plainTokens());
    ASSERT_FALSE(s.has_value()) << widgetKindName(c.kind);
    EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
    // Exactly as many commands as fit: nothing is rolled back, and the one that did not fit leaves
    // no partial entry.
    ASSERT_EQ(canvas.commands().size(), c.room) << widgetKindName(c.kind);
    if (c.room > 0) {
      EXPECT_EQ(canvas.kinds().back(), c.kept) << widgetKindName(c.kind);
    }
  }
  // The reactions: halo kept, then full.
  Widget w = surface(WidgetKind::bubble, 3, Rect{0, 0, 200, 100});
  w.text = "+";
  // Room for the halo only, so the failure comes at the pill's body and the text is not reached.
  SurfaceCanvas canvas(1);
  const Status s =
      surfaces::emitBubbleWidgetReactions(*canvas.writer, w, vorlin::test::paintStateOf(w), plainTokens(), Status{});
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(canvas.kinds(), (std::vector<SK>{SK::fill_rounded_rect}));
}

// An id of 0 means the widget has none, so its commands must carry 0 as well. Plain arithmetic
// would give 0 * 16 + slot, for example 2 for a popover's body, which could pass for the id of
// something else.
TEST(SurfacePainters, WidgetIdZeroGivesIdsZero) {
  const WidgetKind kinds[] = {WidgetKind::popover, WidgetKind::dialog,    WidgetKind::card,  WidgetKind::alert,
                              WidgetKind::tabs,    WidgetKind::accordion, WidgetKind::bubble};
  for (const WidgetKind kind : kinds) {
    Widget w = surface(kind, 0, Rect{0, 0, 200, 100});
    w.text = "Caption";
    w.focused = 1;
    // Variant 3 makes the bubble write both body and border, so that both of its chrome slots are
    // checked.
    w.variant = 3;
    SurfaceCanvas canvas;
    ASSERT_TRUE(paintChrome(kind, *canvas.writer, w, plainTokens()).has_value());
    ASSERT_TRUE(
        surfaces::emitBubbleWidgetReactions(*canvas.writer, w, vorlin::test::paintStateOf(w), plainTokens(), Status{})
            .has_value());
    // Without this, a painter that wrote nothing would pass, since the loop below would have no
    // command to check.
    EXPECT_FALSE(canvas.commands().empty());
    for (const CanvasCommand& cmd : canvas.commands()) {
      EXPECT_EQ(SurfaceCanvas::objectIdOf(cmd), 0u) << widgetKindName(kind);
    }
  }
}

}  // namespace vorlin::widget_render_surfaces_tests
