/*
 * Pins down two things: the fixed facts of widget kinds and roles, and the record that
 * widgetFromBuilderOptions makes from builder options. The first two tests read one table, kKinds,
 * whose row number is the numeric value of the kind, so names, arrangements, roles and the focus
 * and hover masks are held against the same rows. The role test keeps its own list, also in value
 * order. The builder tests fill a WidgetBuilderOptions, convert it and compare fields of the
 * resulting Widget. Tests share only the constant table, so they can run in any order.
 */
#include "vorlin/widget/widget.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace vorlin {
namespace {

using A = WidgetArrangement;

// The kinds as trees spell them, in value order, with how each arranges its
// children, whether it is a focus and a hover target by kind, and the role
// it takes when the record names none.
struct KindCase {
  std::string_view name;
  A arrangement;
  bool focus;
  bool hover;
  std::string_view role;
};

// A row's position is the kind's numeric value: button sits at 31 and terminal closes the table at
// 62. A new kind must go in at its own value, because a row put elsewhere shifts all later rows
// against the enum.
constexpr KindCase kKinds[] = {
    {"spacer", A::stack, false, false, "group"},
    {"row", A::horizontal, false, false, "group"},
    {"column", A::vertical, false, false, "group"},
    {"grid", A::grid, false, false, "group"},
    {"table", A::verticalList, false, false, "grid"},
    {"data_grid", A::verticalList, false, false, "grid"},
    {"scroll", A::scroll, true, true, "group"},
    {"virtual_list", A::verticalList, false, false, "list"},
    {"plain_row_8", A::horizontal, false, false, "group"},
    {"button_group", A::buttonGroup, false, false, "group"},
    {"plain_row_10", A::horizontal, false, false, "group"},
    {"plain_row_11", A::horizontal, false, false, "group"},
    {"tabs", A::tabs, false, false, "group"},
    {"plain_row_13", A::horizontal, false, false, "group"},
    {"accordion", A::accordion, true, true, "group"},
    {"bubble", A::stack, false, false, "group"},
    {"resizable_panel", A::stack, false, true, "group"},
    {"alert", A::alert, false, false, "group"},
    {"card", A::stack, false, false, "group"},
    {"dialog", A::stack, false, true, "dialog"},
    {"drawer", A::stack, false, true, "dialog"},
    {"sheet", A::stack, false, true, "dialog"},
    {"panel", A::stack, false, false, "group"},
    {"popover", A::stack, false, true, "dialog"},
    {"menu", A::vertical, false, true, "menu"},
    {"context_menu", A::vertical, false, true, "menu"},
    {"text", A::spanLinks, false, false, "text"},
    {"icon", A::none, false, false, "image"},
    {"image", A::none, false, false, "image"},
    {"avatar", A::none, false, false, "image"},
    {"badge", A::none, false, false, "text"},
    {"button", A::none, true, true, "button"},
    {"toggle_button", A::none, true, true, "button"},
    {"icon_button", A::none, true, true, "button"},
    {"select", A::none, true, true, "button"},
    {"text_input", A::none, true, true, "textbox"},
    {"text_field", A::none, true, true, "textbox"},
    {"search_field", A::none, true, true, "textbox"},
    {"combo_box", A::none, true, true, "textbox"},
    {"text_area", A::none, true, true, "textbox"},
    {"tooltip", A::none, false, false, "tooltip"},
    {"menu_item", A::none, true, true, "menuitem"},
    {"list_item", A::horizontal, true, true, "listitem"},
    {"data_row", A::horizontal, false, false, "row"},
    {"data_cell", A::spanLinks, true, true, "gridcell"},
    {"status_bar", A::none, false, false, "text"},
    {"segmented_control", A::none, true, true, "tab"},
    {"checkbox", A::none, true, true, "checkbox"},
    {"radio", A::none, true, true, "radio"},
    {"switch", A::none, true, true, "switch"},
    {"toggle_icon_button", A::none, true, true, "button"},
    {"slider", A::none, true, true, "slider"},
    {"progress", A::none, false, false, "progressbar"},
    {"separator", A::none, false, false, "none"},
    {"skeleton", A::none, false, false, "none"},
    {"spinner", A::none, false, false, "progressbar"},
    {"chart", A::none, false, false, "chart"},
    {"split", A::split, false, false, "group"},
    {"split_divider", A::none, true, true, "separator"},
    {"tree", A::vertical, false, false, "tree"},
    {"input_group", A::vertical, false, false, "group"},
    {"media_surface", A::none, false, false, "image"},
    {"terminal", A::none, true, true, "textbox"},
};
// The loops below index the table up to kWidgetKindCount, so a table shorter than the enum would
// be read past its end. Here the build stops instead.
static_assert(std::size(kKinds) == kWidgetKindCount);

// Walks the values from 0 and casts each to a kind, so a failure names the row through the trace.
// Name lookup is checked in both directions, from kind to name and back.
TEST(WidgetKinds, EachKindHasItsNameArrangementTargetsAndRole) {
  for (size_t value = 0; value < kWidgetKindCount; ++value) {
    const KindCase& c = kKinds[value];
    SCOPED_TRACE(std::string(c.name));
    const auto kind = static_cast<WidgetKind>(value);
    EXPECT_EQ(widgetKindName(kind), c.name);
    // An ASSERT, so the first name that does not lead back to its value ends the test, as a
    // shifted table would make the remaining rows fail too.
    ASSERT_EQ(widgetKindFromName(c.name), kind);
    EXPECT_EQ(widget_kinds::arrangement(kind), c.arrangement);
    EXPECT_EQ(widget_kinds::isFocusKind(kind), c.focus);
    EXPECT_EQ(widget_kinds::isHoverKind(kind), c.hover);
    EXPECT_EQ(widgetRoleName(widget_kinds::defaultRole(kind)), c.role);
    // The table has no column for text inputs. They are the five neighbours from text_input at 35
    // to text_area at 39, so moving one of them changes this range.
    EXPECT_EQ(widget_kinds::isTextInputKind(kind), value >= 35 && value <= 39);
  }
}

// Rebuilds both masks from the table, one bit per kind value, and compares whole words. A stray
// bit that belongs to no kind is caught here, which asking kind by kind would not show.
TEST(WidgetKinds, MasksHoldExactlyTheTableKinds) {
  uint64_t focus = 0, hover = 0;
  for (size_t value = 0; value < kWidgetKindCount; ++value) {
    // The 1 must be 64 bits wide before the shift, since kinds reach value 62 and a plain int
    // would be shifted past its width.
    if (kKinds[value].focus) focus |= uint64_t{1} << value;
    if (kKinds[value].hover) hover |= uint64_t{1} << value;
  }
  EXPECT_EQ(widget_kinds::kFocusMask, focus);
  EXPECT_EQ(widget_kinds::kHoverMask, hover);
  // Five set bits moved up by 35 cover bits 35 to 39, the same range the table test uses.
  EXPECT_EQ(widget_kinds::kTextInputMask, uint64_t{0x1f} << 35);
  // Every focus target is a hover target; the surfaces are hover targets only.
  EXPECT_EQ(widget_kinds::kHoverMask & widget_kinds::kFocusMask, widget_kinds::kFocusMask);
  // Taking the focus bits out of the hover mask must leave exactly these seven kinds. A new kind
  // that is hovered but never focused has to be added to this list as well as to the table.
  EXPECT_EQ(widget_kinds::kHoverMask & ~widget_kinds::kFocusMask,
            kindBit(WidgetKind::resizable_panel) | kindBit(WidgetKind::dialog) | kindBit(WidgetKind::drawer) |
                kindBit(WidgetKind::sheet) | kindBit(WidgetKind::popover) | kindBit(WidgetKind::menu) |
                kindBit(WidgetKind::context_menu));
  // Kinds end at 62, so the top bit of the word stands for none of them.
  EXPECT_EQ(widget_kinds::kHoverMask >> 63, 0u);
}

TEST(WidgetKinds, NamesAreUniqueAndOnlyTheSpelledOnesAreKnown) {
  std::set<std::string_view> names;
  for (size_t value = 0; value < kWidgetKindCount; ++value)
    names.insert(widgetKindName(static_cast<WidgetKind>(value)));
  // The set drops duplicates, so two kinds with one spelling would make it smaller than the number
  // of kinds.
  EXPECT_EQ(names.size(), kWidgetKindCount);

  // The enumerator carries an underscore because switch is a C++ keyword; the spelled name does
  // not.
  EXPECT_EQ(widgetKindName(WidgetKind::switch_), "switch");
  // Matching is exact: the enumerator's spelling, a capital letter and a trailing blank are all
  // refused. There is no plain_row_9, since value 9 is button_group, and none is a role name but
  // not a kind.
  for (std::string_view unknown : {"switch_", "", "Button", "button ", "plain_row_9", "none"}) {
    EXPECT_FALSE(widgetKindFromName(unknown).has_value()) << unknown;
  }
  // A value past the kinds has no name rather than reading past the table.
  EXPECT_EQ(widgetKindName(static_cast<WidgetKind>(63)), "");
  EXPECT_EQ(widgetKindName(static_cast<WidgetKind>(200)), "");
  EXPECT_FALSE(widget_kinds::isFocusKind(static_cast<WidgetKind>(200)));
  EXPECT_FALSE(widget_kinds::isHoverKind(static_cast<WidgetKind>(64)));
  // 99 is 64 + 35, so a shift count that wrapped at 64 would land on text_input and answer true.
  // The answer must come from a range check.
  EXPECT_FALSE(widget_kinds::isTextInputKind(static_cast<WidgetKind>(99)));
  // 70 is 64 + 6, which would wrap to scroll. Its arrangement and its role both differ from none,
  // so these two lines would notice.
  EXPECT_EQ(widget_kinds::arrangement(static_cast<WidgetKind>(70)), WidgetArrangement::none);
  EXPECT_EQ(widget_kinds::defaultRole(static_cast<WidgetKind>(70)), WidgetRole::none);
}

// Tries all 256 bytes, so each kind is met four times, once for each setting of the two high bits,
// which must not change the answer.
TEST(WidgetKinds, AKindByteIsReadFromItsLowSixBits) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned low = byte & 63u;
    const auto kind = widgetKindFromByte(static_cast<uint8_t>(byte));
    // 63 is the one six-bit value without a kind, so the bytes 63, 127, 191 and 255 read as
    // nothing.
    if (low == 63) {
      EXPECT_FALSE(kind.has_value()) << byte;
    } else {
      ASSERT_TRUE(kind.has_value()) << byte;
      EXPECT_EQ(static_cast<unsigned>(*kind), low) << byte;
    }
  }
  EXPECT_EQ(widgetKindFromByte(0xC0 | 31), WidgetKind::button);
  EXPECT_EQ(widgetKindFromByte(0x80 | 62), WidgetKind::terminal);
}

TEST(WidgetRoles, NamesAreTheListingTexts) {
  constexpr std::string_view kRoles[] = {
      "none",  "group",    "text",   "link",        "image", "button", "textbox",  "tooltip",  "dialog",
      "menu",  "menuitem", "list",   "listitem",    "row",   "grid",   "gridcell", "tab",      "checkbox",
      "radio", "switch",   "slider", "progressbar", "chart", "tree",   "treeitem", "separator"};
  // Ties the list to the enum, so a new role cannot be added without its text being given here.
  static_assert(std::size(kRoles) == kWidgetRoleCount);
  for (size_t value = 0; value < kWidgetRoleCount; ++value) {
    EXPECT_EQ(widgetRoleName(static_cast<WidgetRole>(value)), kRoles[value]);
  }
  // The 5-bit field's values 26 to 31 name no role.
  for (unsigned value = 26; value < 32; ++value) EXPECT_EQ(widgetRoleName(static_cast<WidgetRole>(value)), "");
}

// --- The builder's defaults.

struct Sides {
  // Declared in the order of the record's padding array: top is padding[0], right 1, bottom 2 and
  // left 3.
  float top, right, bottom, left;
};

// The options are the input and the remaining fields are what the record must hold. The defaulted
// field tells whether the padding came from the kind and not from the caller.
struct BuilderCase {
  const char* what;
  WidgetKind kind;
  WidgetBuilderOptions options;
  Sides padding;
  bool defaulted;
  float gap;
  uint8_t crossAlign;
};

// Zero counts as not given for padding, gap and cross alignment, so arguments left out here ask
// for the kind's defaults. The order is padding, size, gap, cross alignment.
WidgetBuilderOptions withPadding(float padding, uint8_t size = 0, float gap = 0, uint8_t crossAlign = 0) {
  WidgetBuilderOptions o;
  o.padding = padding;
  o.size = size;
  o.gap = gap;
  o.crossAlign = crossAlign;
  return o;
}

// Padding and gap fall back separately: an alert given padding 6 still gets gap 12, and one given
// gap 4 still gets padding 16. The cross alignment of tabs differs, as it becomes 2 only when the
// padding is defaulted too and no alignment was given.
TEST(WidgetBuilderOptions, KindsTakeTheirDefaultPaddingAndGapOnlyWhenNoneIsGiven) {
  const BuilderCase cases[] = {
      {"tabs default", WidgetKind::tabs, withPadding(0), {3, 3, 3, 3}, true, 0, 2},
      {"tabs given padding", WidgetKind::tabs, withPadding(5), {5, 5, 5, 5}, false, 0, 0},
      {"tabs keeps its cross alignment", WidgetKind::tabs, withPadding(0, 0, 0, 3), {3, 3, 3, 3}, true, 0, 3},
      {"bubble", WidgetKind::bubble, withPadding(0), {10, 12, 10, 12}, true, 0, 0},
      {"bubble given", WidgetKind::bubble, withPadding(2), {2, 2, 2, 2}, false, 0, 0},
      {"alert", WidgetKind::alert, withPadding(0), {16, 16, 16, 16}, true, 12, 0},
      {"alert given gap", WidgetKind::alert, withPadding(0, 0, 4), {16, 16, 16, 16}, true, 4, 0},
      {"alert given padding keeps the default gap", WidgetKind::alert, withPadding(6), {6, 6, 6, 6}, false, 12, 0},
      {"card", WidgetKind::card, withPadding(0), {24, 24, 24, 24}, true, 12, 0},
      {"small card", WidgetKind::card, withPadding(0, 1), {16, 16, 16, 16}, true, 12, 0},
      {"large card", WidgetKind::card, withPadding(0, 2), {24, 24, 24, 24}, true, 12, 0},
      {"card given", WidgetKind::card, withPadding(8, 1, 2), {8, 8, 8, 8}, false, 2, 0},
      {"panel has no default", WidgetKind::panel, withPadding(0), {0, 0, 0, 0}, false, 0, 0},
      {"row given", WidgetKind::row, withPadding(7, 0, 3, 1), {7, 7, 7, 7}, false, 3, 1},
  };
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Widget w = widgetFromBuilderOptions(c.kind, c.options);
    EXPECT_EQ(w.kind, c.kind);
    EXPECT_EQ(w.padding[0], c.padding.top);
    EXPECT_EQ(w.padding[1], c.padding.right);
    EXPECT_EQ(w.padding[2], c.padding.bottom);
    EXPECT_EQ(w.padding[3], c.padding.left);
    // Zero padding alone does not set the flag: panel ends with padding 0 and the flag clear,
    // because it has no default to take.
    EXPECT_EQ(w.paddingDefaulted != 0, c.defaulted);
    EXPECT_EQ(w.gap, c.gap);
    EXPECT_EQ(w.crossAlign, c.crossAlign);
    EXPECT_EQ(w.size, c.options.size);
  }
}

// Empty options must give a record that changes nothing when drawn: full opacity, the identity
// transform and no size bounds. Opacity starts at 1, not 0.
TEST(WidgetBuilderOptions, RecordStartsFromTheNeutralValues) {
  const Widget w = widgetFromBuilderOptions(WidgetKind::button, {});
  EXPECT_EQ(w.id, 0u);
  EXPECT_TRUE(w.children.empty());
  EXPECT_TRUE(w.text.empty());
  EXPECT_TRUE(w.spans.empty());
  EXPECT_EQ(w.opacity, 1);
  EXPECT_EQ(w.imageOpacity, 1);
  EXPECT_EQ(w.imageSampling, 1);
  EXPECT_EQ(w.anchorOffset, 4);
  EXPECT_FALSE(w.anchorPoint.has_value());
  const Affine t = w.transform;
  // The inner parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ((std::array{t.a, t.b, t.c, t.d, t.tx, t.ty}), (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(w.minWidth, 0);
  EXPECT_EQ(w.maxWidth, 0);
  EXPECT_EQ(w.minHeight, 0);
  EXPECT_EQ(w.maxHeight, 0);
}

// A given width sets both bounds, and the larger of width and minWidth becomes the minimum, while
// 0 leaves a bound unset. With width 120 and minWidth 200 the record holds minimum 200 and maximum
// 120. A resizable panel takes the minimums only, so its maximums stay 0.
TEST(WidgetBuilderOptions, SizeOptionsBecomeBounds) {
  struct Case {
    const char* what;
    WidgetKind kind;
    float width, minWidth, height;
    float expectMinWidth, expectMaxWidth, expectMinHeight, expectMaxHeight;
  };
  const Case cases[] = {
      {"width fixes both", WidgetKind::column, 120, 0, 0, 120, 120, 0, 0},
      {"larger minimum wins", WidgetKind::column, 120, 200, 0, 200, 120, 0, 0},
      {"smaller minimum loses", WidgetKind::column, 120, 80, 0, 120, 120, 0, 0},
      {"minimum alone", WidgetKind::column, 0, 80, 0, 80, 0, 0, 0},
      {"height fixes both", WidgetKind::column, 0, 0, 40, 0, 0, 40, 40},
      {"resizable panel keeps minimums", WidgetKind::resizable_panel, 120, 150, 40, 150, 0, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WidgetBuilderOptions o;
    o.width = c.width;
    o.minWidth = c.minWidth;
    o.height = c.height;
    const Widget w = widgetFromBuilderOptions(c.kind, o);
    EXPECT_EQ(w.minWidth, c.expectMinWidth);
    EXPECT_EQ(w.maxWidth, c.expectMaxWidth);
    EXPECT_EQ(w.minHeight, c.expectMinHeight);
    EXPECT_EQ(w.maxHeight, c.expectMaxHeight);
  }

  // A NaN width never wins the minimum over a real one.
  WidgetBuilderOptions o;
  o.width = std::numeric_limits<float>::quiet_NaN();
  o.minWidth = 30;
  EXPECT_EQ(widgetFromBuilderOptions(WidgetKind::row, o).minWidth, 30);
}

// The same options are converted twice, first without and then with the anchored flag. Without it
// the side and alignment are dropped to 0, so stale anchor settings cannot reach a loose widget.
TEST(WidgetBuilderOptions, AnchorOptionsCountOnlyForAnchoredWidgets) {
  WidgetBuilderOptions o;
  o.anchorAbove = 1;
  o.anchorAlign = 2;
  const Widget loose = widgetFromBuilderOptions(WidgetKind::popover, o);
  EXPECT_EQ(loose.anchored, 0);
  EXPECT_EQ(loose.anchorAbove, 0);
  EXPECT_EQ(loose.anchorAlign, 0);

  o.anchored = 1;
  const Widget anchored = widgetFromBuilderOptions(WidgetKind::popover, o);
  EXPECT_EQ(anchored.anchored, 1);
  EXPECT_EQ(anchored.anchorAbove, 1);
  EXPECT_EQ(anchored.anchorAlign, 2);
  EXPECT_EQ(anchored.anchorOffset, 4);
  EXPECT_FALSE(anchored.anchorPoint.has_value());
}

}  // namespace
}  // namespace vorlin
