// The list item, menu item, data-cell chrome and tooltip painters called
// directly in a widget's own paint state: the fill by state (and when an explicit
// background shows), the ring, icon and text places, the menu item's check
// mark and focus fill, the cell's border and returned record, the tooltip's
// shadow and colours, ids of an id-less widget, a writer that fills up
// after the first command, and hostile frames, radii and scales.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/draw/equality.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_rows_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using RK = CanvasCommandKind;
namespace wrc = widget_render_controls;

// The two non-finite inputs go into radii, frames, stroke widths, shadows and scales. NaN compares
// false with everything, itself included, so a plain range check such as "below zero" lets it
// through, which is why it gets its own rows.
constexpr float kRowNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kRowInf = std::numeric_limits<float>::infinity();

using RowCanvas = vorlin::test::PaintCanvas;

// The chrome's status without its record.
Status cellStatus(const Result<ControlVisualTokens>& r) {
  // A default Status is success, so the record is dropped and an error is passed on unchanged.
  // That lets the loops over widget kinds keep one Status variable for the data cell and the other
  // painters alike.
  if (r) return {};
  return std::unexpected(r.error());
}

// The comparison is exact, with no tolerance, because the painters are expected to pass a slot or
// an explicit colour through untouched. A NaN channel makes it false.
bool rowSameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Every slot colour here differs from the others, so a painter that reads the wrong slot fails the
// comparison. Slot 25 also has alpha 0.5, which shows that the shadow keeps its transparency. A
// new constant must differ from these too.
constexpr Color kRowSlot0{0.01f, 0.01f, 0.01f, 1};
constexpr Color kRowSlot2{0.22f, 0.22f, 0.22f, 1};
constexpr Color kRowSlot3{0.33f, 0.33f, 0.33f, 1};
constexpr Color kRowSlot4{0.44f, 0.44f, 0.44f, 1};
constexpr Color kRowSlot5{0.55f, 0.55f, 0.55f, 1};
constexpr Color kRowSlot13{0.13f, 0.13f, 0.13f, 1};
constexpr Color kRowSlot14{0.14f, 0.14f, 0.14f, 1};
constexpr Color kRowSlot15{0.15f, 0.15f, 0.15f, 1};
constexpr Color kRowSlot25{0.25f, 0.25f, 0.25f, 0.5f};
// Stands for a colour set explicitly on a widget or in a token override. It is not a grey, so it
// cannot be mistaken for a slot.
constexpr Color kRowOwn{0.9f, 0.1f, 0.2f, 1};

// The standard theme without snapping, with distinct colour slots.
DesignTokens rowTokens() {
  DesignTokens t = tokens::standardTheme();
  // Expected places are computed from the frame without rounding, such as a text baseline at
  // 41.25. With a valid backing scale those places could be moved to device pixels, and the sums
  // would no longer hold.
  t.backingScaleValid = 0;
  t.colors.slots[0] = kRowSlot0;
  t.colors.slots[2] = kRowSlot2;
  t.colors.slots[3] = kRowSlot3;
  t.colors.slots[4] = kRowSlot4;
  t.colors.slots[5] = kRowSlot5;
  t.colors.slots[13] = kRowSlot13;
  t.colors.slots[14] = kRowSlot14;
  t.colors.slots[15] = kRowSlot15;
  t.colors.slots[25] = kRowSlot25;
  return t;
}

// The literals 10, 20, 200 and 32 in the expectations below are this default frame's x, y, width
// and height. Changing the default means changing those sums as well.
Widget rowOf(WidgetKind kind, uint64_t id, Rect frame = Rect{10, 20, 200, 32}) {
  Widget w = ofKind(kind);
  w.id = id;
  w.frame = frame;
  return w;
}

// --- Fill by state.

struct FillRow {
  const char* name;
  bool hovered, pressed, selected, suppressed;
  std::optional<Color> background;
  bool recordPressed;  // the record gives a pressed fill
  // No value means that no command may carry the fill's id, not that the fill is transparent.
  std::optional<Color> want;
};

TEST(RowPainter, ListItemFillFollowsTheStatesAndTheExplicitBackground) {
  const Color pressedFill{0.7f, 0.6f, 0.5f, 1};
  // Suppression removes just the hover fill: the selected and suppressed row still gets slot 3. An
  // explicit background is not a state of its own. It replaces the colour once hover or selection
  // asks for a fill, and an idle row with one stays empty.
  const FillRow rows[] = {
      {"idle", false, false, false, false, std::nullopt, false, std::nullopt},
      {"hovered", true, false, false, false, std::nullopt, false, kRowSlot2},
      {"hover suppressed", true, false, false, true, std::nullopt, false, std::nullopt},
      {"pressed", false, true, false, false, std::nullopt, false, kRowSlot3},
      {"selected", false, false, true, false, std::nullopt, false, kRowSlot3},
      {"selected and suppressed", true, false, true, true, std::nullopt, false, kRowSlot3},
      {"pressed with a record", false, true, false, false, std::nullopt, true, pressedFill},
      {"selected ignores the pressed fill", false, false, true, false, std::nullopt, true, kRowSlot3},
      {"background alone draws nothing", false, false, false, false, kRowOwn, false, std::nullopt},
      {"background replaces hover", true, false, false, false, kRowOwn, false, kRowOwn},
      {"background replaces selection", false, false, true, false, kRowOwn, false, kRowOwn},
  };
  for (const FillRow& r : rows) {
    // The tokens are rebuilt for each row, otherwise the pressed fill set for one row would leak
    // into the rows after it.
    DesignTokens t = rowTokens();
    if (r.recordPressed) t.listItemTokens.fillPressed = pressedFill;
    Widget w = rowOf(WidgetKind::list_item, 3);
    w.hovered = r.hovered;
    w.pressed = r.pressed;
    w.selected = r.selected;
    w.hoverSuppressed = r.suppressed;
    w.background = r.background;
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitListItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value()) << r.name;
    // Part ids are the widget id times 16 plus a part number, and the fill of a list item is part
    // 1: 3 * 16 + 1 = 49.
    const CanvasCommand* fill = canvas.withId(3 * 16 + 1);
    // This checks both directions, a missing fill and an unwanted one. After it a null pointer can
    // only mean that none was wanted, so the loop may skip the remaining checks.
    ASSERT_EQ(fill != nullptr, r.want.has_value()) << r.name;
    if (fill == nullptr) continue;
    EXPECT_EQ(*fill->kind(), RK::fill_rounded_rect) << r.name;
    EXPECT_TRUE(rowSameColour(fill->fillRoundedRect.paint.solid, *r.want)) << r.name;
    // These widgets keep the default size step and set no radius of their own, so the theme's
    // value must arrive unchanged.
    EXPECT_EQ(fill->fillRoundedRect.radii.topLeft, t.tooltipRadius) << r.name;
  }
}

TEST(RowPainter, ListItemRadiusByStepAndExplicitRadius) {
  const DesignTokens t = rowTokens();
  struct RadiusRow {
    uint8_t size;
    std::optional<float> own;
    float want;
  };
  // The first three rows take the radius from the size step: 8, 6 and 10. An explicit radius
  // replaces the step, so step 1 with 3 gives 3 and not 6. Negative and NaN radii become 0 and do
  // not fall back to the step's value.
  const RadiusRow rows[] = {{0, std::nullopt, 8}, {1, std::nullopt, 6}, {2, std::nullopt, 10},
                            {1, 3.0f, 3},         {2, -4.0f, 0},        {0, kRowNaN, 0}};
  for (const RadiusRow& r : rows) {
    Widget w = rowOf(WidgetKind::list_item, 3);
    w.size = r.size;
    // An idle row draws no fill, and the fill is the command whose radius is read here.
    w.hovered = 1;
    w.cornerRadius = r.own;
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitListItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    ASSERT_NE(canvas.withId(49), nullptr);
    EXPECT_EQ(canvas.withId(49)->fillRoundedRect.radii.bottomRight, r.want) << int(r.size);
  }
}

// Ring, icon and text: the ring in slot 2 around the frame, the icon from
// slot 4 after the padding, the text after the icon and a small gap.
TEST(RowPainter, ListItemRingIconAndTextPlaces) {
  const DesignTokens t = rowTokens();
  Widget w = rowOf(WidgetKind::list_item, 3);
  w.focused = 1;
  w.icon = "search";
  w.text = "Row";
  RowCanvas canvas;
  ASSERT_TRUE(wrc::emitListItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  const std::vector<RK> kinds = canvas.kinds();
  // One ring, at least one icon command and one text. The check also has to come before the front,
  // back and index accesses below, which need those entries to exist.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), RK::stroke_rect);
  EXPECT_EQ(canvas.at(0).strokeRect.objectId, 3u * 16 + 2);
  EXPECT_EQ(kinds.back(), RK::draw_text);
  // The icon box is a square whose side grows with the text size, so the expected text place is
  // derived from the tokens and not written as a fixed number.
  const float side = t.textSize + t.iconSizeExtra;
  const float padding = t.spacing[2];
  const float gap = t.spacing[1];
  const commands::DrawText& text = canvas.commands().back().drawText;
  EXPECT_EQ(text.objectId, 3u * 16 + 3);
  EXPECT_FLOAT_EQ(text.origin.x, 10 + padding + side + gap);
  // Padding counts on both sides but the gap just once, between icon and text. With a padding of
  // 12 and a gap of 8 this leaves 200 - 24 - 8 = 168 less the icon's side.
  EXPECT_FLOAT_EQ(text.layout.maxWidth, 200 - 2 * padding - side - gap);
  // The origin is the baseline. A line of 1.25 * 14 = 17.5 is centred in the height of 32, which
  // leaves 7.25 above it, and the baseline sits 14 further down: 20 + 7.25 + 14 = 41.25.
  EXPECT_FLOAT_EQ(text.origin.y, 20 + (32 - 1.25f * 14) / 2 + 14);
  EXPECT_TRUE(rowSameColour(text.color, kRowSlot4));
  EXPECT_EQ(text.layout.wrap, commands::TextWrap::none);
  EXPECT_EQ(text.layout.overflow, commands::TextOverflow::ellipsis);
  // The icon's transform maps its box: the first command after the ring.
  EXPECT_EQ(*canvas.at(1).kind(), RK::transform);
  // The id comes from the painter's own helper, so this checks which icon place is used without
  // fixing how icon ids are numbered.
  EXPECT_NE(canvas.withId(widget_render_controls::vectorIconObjectId(3, 4, 0, true)), nullptr);
}

// Padding follows the size step first and then the control size.
TEST(RowPainter, PaddingBySizeStepThenControlSize) {
  struct PadRow {
    uint8_t size;
    tokens::Density density;
    float want;
  };
  // The step picks the base, 12, 10 or 14, and the density scales it: 10 * 0.875 = 8.75 for
  // compact and 14 * 1.125 = 15.75 for comfortable. Density zero takes the padding away
  // altogether.
  const PadRow rows[] = {{0, tokens::Density::regular, 12},
                         {1, tokens::Density::regular, 10},
                         {2, tokens::Density::regular, 14},
                         {1, tokens::Density::compact, 10 * 0.875f},
                         {2, tokens::Density::comfortable, 14 * 1.125f},
                         {0, tokens::Density::zero, 0}};
  for (const PadRow& r : rows) {
    DesignTokens t = rowTokens();
    t.density = r.density;
    Widget w = rowOf(WidgetKind::list_item, 3);
    w.size = r.size;
    w.text = "Row";
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitListItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    const CanvasCommand* text = canvas.first(RK::draw_text);
    ASSERT_NE(text, nullptr);
    // Without an icon the text starts right after the padding, so its x shows the padding
    // directly: the compact row begins at 10 + 8.75 = 18.75.
    EXPECT_FLOAT_EQ(text->drawText.origin.x, 10 + r.want) << int(r.size);
    // The text size follows the step alone. The compact row with step 1 still wants 13, so density
    // must not scale it.
    const float size = r.size == 1 ? 13.0f : r.size == 2 ? 15.0f : 14.0f;
    EXPECT_FLOAT_EQ(text->drawText.size, size);
  }
}

// --- Menu items.

TEST(RowPainter, SelectedMenuItemDrawsACheckMarkAndNoFill) {
  const DesignTokens t = rowTokens();
  // Both passes expect the same drawing: hovering a selected item must not bring a fill back.
  for (const bool hovered : {false, true}) {
    Widget w = rowOf(WidgetKind::menu_item, 5);
    w.selected = 1;
    w.hovered = hovered;
    w.text = "Item";
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitMenuItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // Searching by kind and by id catches a fill drawn under another id as well as another kind of
    // command that took the fill's id.
    EXPECT_EQ(canvas.first(RK::fill_rounded_rect), nullptr);
    EXPECT_EQ(canvas.withId(5 * 16 + 1), nullptr);
    const float side = t.textSize + t.iconSizeExtra;
    // The box ends one padding of 12 before the frame's right edge at 210 and is centred
    // vertically in the 32 high row.
    const Rect box{10 + 200 - 12 - side, 20 + (32 - side) / 2, side, side};
    // The reference mark is painted alone into a second canvas with the same icon function. The
    // item's last commands must equal it one by one, which fixes the mark's place, colour and ids
    // and also that it is drawn after the text.
    RowCanvas check;
    ASSERT_TRUE(wrc::emitVectorIcon(*check.writer, 5, 12, box, kRowSlot4, *icons::resolve("check")).has_value());
    // Taking the last entries of a span that has fewer of them is undefined, so this has to stop
    // the test first.
    ASSERT_GE(canvas.commands().size(), check.commands().size());
    const auto tail = canvas.commands().last(check.commands().size());
    for (size_t i = 0; i < tail.size(); ++i) EXPECT_TRUE(equality::commandsEqual(tail[i], check.commands()[i])) << i;
    // The text leaves the trailing box and a gap free.
    const CanvasCommand* text = canvas.first(RK::draw_text);
    ASSERT_NE(text, nullptr);
    EXPECT_FLOAT_EQ(text->drawText.layout.maxWidth, 200 - 2 * 12 - side - 8);
  }
}

TEST(RowPainter, FocusVisibleMenuItemTakesTheHoverFillAndNoRing) {
  const DesignTokens t = rowTokens();
  // Suppressing hover must not hide the keyboard focus, since this fill is the item's sole sign of
  // it.
  for (const bool suppressed : {false, true}) {
    Widget w = rowOf(WidgetKind::menu_item, 5);
    w.focused = 1;
    w.hoverSuppressed = suppressed;
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitMenuItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // The widget has no text or icon, so comparing the whole list also proves that no ring was
    // added beside the fill.
    ASSERT_EQ(canvas.kinds(), std::vector<RK>{RK::fill_rounded_rect});
    EXPECT_TRUE(rowSameColour(canvas.at(0).fillRoundedRect.paint.solid, kRowSlot2));
    // The menu item's corner comes from a different token than the list item's fill, which uses
    // the tooltip radius.
    EXPECT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, t.focusRingRadius);
  }
}

// --- Data cells.

TEST(RowPainter, DataCellChromeIsSquareWithAnOptionalBorderAndReturnsItsRecord) {
  DesignTokens t = rowTokens();
  // The chrome draws no text itself. The override has to come back in the returned record, so that
  // whoever draws the cell's content can use the same colour.
  t.dataCellOverrides.text = kRowOwn;
  {
    Widget w = rowOf(WidgetKind::data_cell, 4);
    w.selected = 1;
    RowCanvas canvas;
    const Result<ControlVisualTokens> record =
        wrc::emitDataCellWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
    ASSERT_TRUE(record.has_value());
    ASSERT_TRUE(record->text.has_value());
    EXPECT_TRUE(rowSameColour(*record->text, kRowOwn));
    // The kind matters as much as the count: a cell uses the plain rectangle, where the row
    // painters use a rounded one.
    ASSERT_EQ(canvas.kinds(), std::vector<RK>{RK::fill_rect});
    EXPECT_EQ(canvas.at(0).fillRect.objectId, 4u * 16 + 1);
    EXPECT_TRUE(rowSameColour(canvas.at(0).fillRect.paint.solid, kRowSlot3));
  }
  {
    // An idle cell without a border asks for nothing.
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitDataCellWidgetChrome(*canvas.writer, rowOf(WidgetKind::data_cell, 4),
                                              vorlin::test::paintStateOf(rowOf(WidgetKind::data_cell, 4)), t)
                    .has_value());
    EXPECT_TRUE(canvas.commands().empty());
  }
  struct BorderRow {
    std::optional<Color> own;
    std::optional<float> ownWidth;
    std::optional<Color> record;
    Color wantColour;
    float wantWidth;
  };
  // An own colour, an own width or a record colour is each enough to switch the border on. What is
  // missing falls back to slot 13 and width 1. A negative width becomes 0, yet the command is
  // still written.
  const BorderRow borders[] = {{kRowOwn, std::nullopt, std::nullopt, kRowOwn, 1},
                               {std::nullopt, 3.0f, std::nullopt, kRowSlot13, 3},
                               {std::nullopt, std::nullopt, kRowSlot5, kRowSlot5, 1},
                               {std::nullopt, -2.0f, std::nullopt, kRowSlot13, 0}};
  for (const BorderRow& b : borders) {
    DesignTokens bt = rowTokens();
    bt.dataCellOverrides.border = b.record;
    Widget w = rowOf(WidgetKind::data_cell, 4);
    w.borderColor = b.own;
    w.strokeWidth = b.ownWidth;
    // Focus adds the second stroke. The border must come first, and it holds part 2 (id 66), so
    // the cell's ring takes part 3 (id 67), whereas a list item's ring is part 2.
    w.focused = 1;
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitDataCellWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), bt).has_value());
    ASSERT_EQ(canvas.kinds(), (std::vector<RK>{RK::stroke_rect, RK::stroke_rect}));
    const commands::StrokeRect& border = canvas.at(0).strokeRect;
    EXPECT_EQ(border.objectId, 4u * 16 + 2);
    EXPECT_TRUE(rowSameColour(border.stroke.paint.solid, b.wantColour));
    EXPECT_EQ(border.stroke.width, b.wantWidth);
    EXPECT_EQ(border.radii.topLeft, 0);
    EXPECT_EQ(canvas.at(1).strokeRect.objectId, 4u * 16 + 3);
  }
}

// --- Tooltips.

TEST(RowPainter, TooltipShadowFillAndText) {
  struct TipRow {
    const char* name;
    tokens::Shadow shadow;
    bool wantShadow;
  };
  // One finite non-zero member is enough for a shadow, even the spread alone. All zeros or a NaN
  // leave the shadow out, and the painter still succeeds and draws the rest.
  const TipRow rows[] = {{"standard shadow", {2, 8, -4}, true},
                         {"no shadow", {0, 0, 0}, false},
                         {"spread only", {0, 0, 1}, true},
                         {"NaN shadow", {kRowNaN, 0, 0}, false}};
  for (const TipRow& r : rows) {
    DesignTokens t = rowTokens();
    t.panelShadow = r.shadow;
    // The frame starts at x 0, so the text's x below equals the padding itself.
    Widget w = rowOf(WidgetKind::tooltip, 6, Rect{0, 0, 120, 24});
    w.text = "Tip";
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitTooltipWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value()) << r.name;
    std::vector<RK> want{RK::fill_rounded_rect, RK::draw_text};
    // The shadow goes in front of the list because later commands draw over earlier ones, and the
    // fill has to cover it.
    if (r.wantShadow) want.insert(want.begin(), RK::shadow);
    ASSERT_EQ(canvas.kinds(), want) << r.name;
    if (r.wantShadow) {
      const commands::Shadow& s = canvas.at(0).shadow;
      EXPECT_EQ(s.objectId, 6u * 16 + 1);
      EXPECT_EQ(s.offset.y, r.shadow.offsetY);
      EXPECT_EQ(s.blur, r.shadow.blur);
      EXPECT_EQ(s.spread, r.shadow.spread);
      EXPECT_TRUE(rowSameColour(s.color, kRowSlot25));
    }
    // Part numbers do not move up when the shadow is absent: the fill stays 6 * 16 + 2 = 98 and
    // the text 99 in every row.
    const CanvasCommand* fill = canvas.withId(6 * 16 + 2);
    ASSERT_NE(fill, nullptr);
    EXPECT_TRUE(rowSameColour(fill->fillRoundedRect.paint.solid, kRowSlot14));
    const CanvasCommand* text = canvas.withId(6 * 16 + 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->drawText.size, t.smallTextSize);
    EXPECT_FLOAT_EQ(text->drawText.origin.x, t.spacing[1]);
    EXPECT_TRUE(rowSameColour(text->drawText.color, kRowSlot15));
  }
}

TEST(RowPainter, TooltipOwnColoursWinAndDisabledTextIsMuted) {
  DesignTokens t = rowTokens();
  t.tooltipTokens.fillHovered = kRowSlot3;
  const Color ownText{0.3f, 0.9f, 0.3f, 1};
  // The same widget goes through all three blocks and keeps what earlier ones set, so their order
  // matters. The second runs with hover still on, the third with hover and both own colours still
  // on.
  Widget w = rowOf(WidgetKind::tooltip, 6);
  w.text = "Tip";
  w.hovered = 1;
  {
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitTooltipWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    EXPECT_TRUE(rowSameColour(canvas.withId(98)->fillRoundedRect.paint.solid, kRowSlot3));
  }
  w.accentColor = kRowOwn;
  w.accentTextColor = ownText;
  {
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitTooltipWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // The hovered fill from the tokens still applies here, so this shows that the widget's own
    // accent colour ranks above it.
    EXPECT_TRUE(rowSameColour(canvas.withId(98)->fillRoundedRect.paint.solid, kRowOwn));
    EXPECT_TRUE(rowSameColour(canvas.withId(99)->drawText.color, ownText));
  }
  w.disabled = 1;
  {
    RowCanvas canvas;
    ASSERT_TRUE(wrc::emitTooltipWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // The widget still has its own text colour, so disabled ranks above it and the muted slot 5
    // wins.
    EXPECT_TRUE(rowSameColour(canvas.withId(99)->drawText.color, kRowSlot5));
  }
}

// --- Ids, a full writer and hostile values.

TEST(RowPainter, WidgetIdZeroGivesIdsZero) {
  const DesignTokens t = rowTokens();
  for (const WidgetKind kind :
       {WidgetKind::list_item, WidgetKind::menu_item, WidgetKind::data_cell, WidgetKind::tooltip}) {
    // Multiplying alone would give the parts of an id-less widget the ids 1, 2 and 3, which all
    // id-less widgets would then share. Zero marks a command as having no id.
    Widget w = rowOf(kind, 0);
    w.hovered = 1;
    w.focused = 1;
    // Selecting the menu item makes its check mark part of the run, so the mark's commands are
    // checked for id 0 too.
    w.selected = kind == WidgetKind::menu_item;
    w.icon = "search";
    w.text = "Row";
    w.borderColor = kRowOwn;
    RowCanvas canvas;
    Status s;
    switch (kind) {
      case WidgetKind::list_item:
        s = wrc::emitListItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
        break;
      case WidgetKind::menu_item:
        s = wrc::emitMenuItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
        break;
      case WidgetKind::data_cell:
        s = cellStatus(wrc::emitDataCellWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
        break;
      default:
        s = wrc::emitTooltipWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
        break;
    }
    ASSERT_TRUE(s.has_value());
    // Without this an empty list would pass the loop below with nothing checked.
    ASSERT_FALSE(canvas.commands().empty());
    for (const CanvasCommand& c : canvas.commands()) EXPECT_EQ(c.objectId(), 0u) << int(kind);
  }
}

TEST(RowPainter, FullWriterAfterAHoveredRowsFillKeepsTheFill) {
  const DesignTokens t = rowTokens();
  Widget w = rowOf(WidgetKind::list_item, 3);
  w.hovered = 1;
  w.text = "Row";
  // There is room for one command: the fill is taken, and the text that follows finds the list
  // full.
  RowCanvas canvas(1);
  const Status s = wrc::emitListItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
  // A failing painter does not take back what it already wrote, so a caller that wants all or
  // nothing has to discard the list itself.
  ASSERT_EQ(canvas.kinds(), std::vector<RK>{RK::fill_rounded_rect});
  EXPECT_EQ(canvas.at(0).fillRoundedRect.objectId, 3u * 16 + 1);
  // Every shorter list fails by name and keeps what it took, for every painter.
  for (const WidgetKind kind : {WidgetKind::list_item, WidgetKind::menu_item, WidgetKind::tooltip}) {
    Widget full = rowOf(kind, 9);
    full.hovered = full.focused = 1;
    full.selected = kind == WidgetKind::menu_item;
    full.icon = "search";
    full.text = "Row";
    // The complete and the cut-off runs share this function and the same widget, so the capacity
    // is the one thing that differs between them.
    const auto paint = [&](RowCanvas& c) {
      if (kind == WidgetKind::list_item)
        return wrc::emitListItemWidget(*c.writer, full, vorlin::test::paintStateOf(full), t);
      if (kind == WidgetKind::menu_item)
        return wrc::emitMenuItemWidget(*c.writer, full, vorlin::test::paintStateOf(full), t);
      return wrc::emitTooltipWidget(*c.writer, full, vorlin::test::paintStateOf(full), t);
    };
    RowCanvas whole;
    ASSERT_TRUE(paint(whole).has_value());
    // The complete run gives the length, and each smaller capacity is tried, including 0, where
    // the very first command fails. A length of 5 would mean capacities 0 to 4.
    for (size_t cap = 0; cap < whole.commands().size(); ++cap) {
      RowCanvas part(cap);
      const Status r = paint(part);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), ErrorName::DisplayListFull);
      // Exactly the capacity must be used: fewer would mean a command that fitted was dropped.
      EXPECT_EQ(part.commands().size(), cap);
    }
  }
}

// Commands without bounds pass, as there is no box to judge. For the others a NaN, an infinity or
// a negative size fails.
bool rowCommandFinite(const CanvasCommand& c) {
  const commands::OptionalRect b = c.bounds();
  return !b.present || (std::isfinite(b.rect.x) && std::isfinite(b.rect.y) && std::isfinite(b.rect.width) &&
                        std::isfinite(b.rect.height) && b.rect.width >= 0 && b.rect.height >= 0);
}

TEST(RowPainter, HostileFramesRadiiAndScalesPaintNothingOrClamp) {
  // Two loops over these five values give 25 pairs for each kind and scale. Just the four pairs
  // made of -5 and 0 leave the frame finite.
  const float odd[] = {kRowNaN, kRowInf, -kRowInf, -5, 0};
  for (const float scale : {kRowNaN, kRowInf, -2.0f, 0.0f, 2.0f}) {
    DesignTokens t = rowTokens();
    // The scale is declared valid on purpose, so the painters have to cope with the bad number
    // itself and not merely with the flag. The last scale, 2, is a usable one for comparison.
    t.backingScaleValid = 1;
    t.snapTextOrigin = 1;
    t.backingScale = scale;
    for (const WidgetKind kind :
         {WidgetKind::list_item, WidgetKind::menu_item, WidgetKind::data_cell, WidgetKind::tooltip}) {
      for (const float a : odd) {
        for (const float b : odd) {
          // One value serves as x, height and stroke width, the other as width and corner radius.
          // With -5 and 0 the frame is {-5, 4, 0, -5}: no width and a negative height.
          Widget w = rowOf(kind, 2, Rect{a, 4, b, a});
          w.hovered = w.focused = w.selected = 1;
          w.cornerRadius = b;
          w.strokeWidth = a;
          w.icon = "x";
          w.text = "Row";
          RowCanvas canvas;
          Status s;
          if (kind == WidgetKind::list_item)
            s = wrc::emitListItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
          if (kind == WidgetKind::menu_item)
            s = wrc::emitMenuItemWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
          if (kind == WidgetKind::data_cell) {
            s = cellStatus(wrc::emitDataCellWidgetChrome(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
          }
          if (kind == WidgetKind::tooltip)
            s = wrc::emitTooltipWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
          // Bad geometry is not an error: the painter reports success, so one broken widget does
          // not stop the painting of others.
          ASSERT_TRUE(s.has_value());
          const bool finiteFrame = std::isfinite(a) && std::isfinite(b);
          // A non-finite frame must give an empty list. For a finite one the test leaves open
          // whether something is drawn, and just checks the boxes and radii that do appear.
          if (!finiteFrame) {
            EXPECT_TRUE(canvas.commands().empty()) << int(kind) << " " << a << " " << b;
          }
          for (const CanvasCommand& c : canvas.commands()) {
            EXPECT_TRUE(rowCommandFinite(c)) << int(kind) << " " << a << " " << b;
            if (*c.kind() == RK::fill_rounded_rect) {
              // This fails for NaN as well as for negative radii, because NaN is not greater than
              // or equal to 0.
              EXPECT_GE(c.fillRoundedRect.radii.topLeft, 0);
            }
          }
        }
      }
    }
  }
}

}  // namespace vorlin::test::widget_render_rows_tests
