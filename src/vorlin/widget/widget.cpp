/*
 * Answers questions about widget kinds from constant tables and turns builder options into a
 * Widget record. Names and per-kind rows are indexed by the enumerator's value, and compile-time
 * checks keep the tables in step with the enums. The focus and hover masks are computed from the
 * same rows, so a kind's row decides its arrangement, default role and focus behaviour together.
 * Queries check the range first and answer an empty or none value for a kind outside the table.
 * The builder function masks and copies the options, then fills in padding and gap defaults that
 * depend on the kind.
 */
#include "vorlin/widget/widget.hpp"

#include <array>

#include "vorlin/root/fminmax.hpp"

namespace vorlin {

namespace {

// A name whose enumerator carries a trailing underscore (a C++ keyword such
// as `switch`) is spelled without it.
constexpr std::string_view withoutTrailingUnderscore(std::string_view name) {
  // Drops one underscore at the end only: switch_ becomes switch, while data_grid keeps the one
  // inside it. The view still points into the original text, here string literals that live for
  // the whole program.
  return !name.empty() && name.back() == '_' ? name.substr(0, name.size() - 1) : name;
}

// Turns an enumerator of the kind and role lists into its text, with the comma that separates
// array entries.
#define VORLIN_WIDGET_NAME_ROW(name) withoutTrailingUnderscore(#name),

constexpr std::string_view kKindNames[] = {VORLIN_WIDGET_KINDS(VORLIN_WIDGET_NAME_ROW)};
constexpr std::string_view kRoleNames[] = {VORLIN_WIDGET_ROLES(VORLIN_WIDGET_NAME_ROW)};
// The names come from the lists and the counts from the header, so a mismatch stops the build
// before an index can run past a table.
static_assert(std::size(kKindNames) == kWidgetKindCount);
static_assert(std::size(kRoleNames) == kWidgetRoleCount);
static_assert(kWidgetKindCount < 64, "kinds are bits of one 64-bit mask");

using A = WidgetArrangement;
using R = WidgetRole;
using K = WidgetKind;

// One row per kind in value order: how it arranges its children, whether it
// is a focus target by kind, and its role when the record names none. The
// hover set is derived: every focus kind, plus the surfaces below.
struct KindRow {
  K kind;
  A arrangement;
  bool focus;
  R role;
};

constexpr KindRow kKindRows[] = {
    {K::spacer, A::stack, false, R::group},
    {K::row, A::horizontal, false, R::group},
    {K::column, A::vertical, false, R::group},
    {K::grid, A::grid, false, R::group},
    {K::table, A::verticalList, false, R::grid},
    {K::data_grid, A::verticalList, false, R::grid},
    {K::scroll, A::scroll, true, R::group},
    {K::virtual_list, A::verticalList, false, R::list},
    {K::plain_row_8, A::horizontal, false, R::group},
    {K::button_group, A::buttonGroup, false, R::group},
    {K::plain_row_10, A::horizontal, false, R::group},
    {K::plain_row_11, A::horizontal, false, R::group},
    {K::tabs, A::tabs, false, R::group},
    {K::plain_row_13, A::horizontal, false, R::group},
    {K::accordion, A::accordion, true, R::group},
    {K::bubble, A::stack, false, R::group},
    {K::resizable_panel, A::stack, false, R::group},
    {K::alert, A::alert, false, R::group},
    {K::card, A::stack, false, R::group},
    {K::dialog, A::stack, false, R::dialog},
    {K::drawer, A::stack, false, R::dialog},
    {K::sheet, A::stack, false, R::dialog},
    {K::panel, A::stack, false, R::group},
    {K::popover, A::stack, false, R::dialog},
    {K::menu, A::vertical, false, R::menu},
    {K::context_menu, A::vertical, false, R::menu},
    {K::text, A::spanLinks, false, R::text},
    {K::icon, A::none, false, R::image},
    {K::image, A::none, false, R::image},
    {K::avatar, A::none, false, R::image},
    {K::badge, A::none, false, R::text},
    {K::button, A::none, true, R::button},
    {K::toggle_button, A::none, true, R::button},
    {K::icon_button, A::none, true, R::button},
    {K::select, A::none, true, R::button},
    {K::text_input, A::none, true, R::textbox},
    {K::text_field, A::none, true, R::textbox},
    {K::search_field, A::none, true, R::textbox},
    {K::combo_box, A::none, true, R::textbox},
    {K::text_area, A::none, true, R::textbox},
    {K::tooltip, A::none, false, R::tooltip},
    {K::menu_item, A::none, true, R::menuitem},
    {K::list_item, A::horizontal, true, R::listitem},
    {K::data_row, A::horizontal, false, R::row},
    {K::data_cell, A::spanLinks, true, R::gridcell},
    {K::status_bar, A::none, false, R::text},
    {K::segmented_control, A::none, true, R::tab},
    {K::checkbox, A::none, true, R::checkbox},
    {K::radio, A::none, true, R::radio},
    {K::switch_, A::none, true, R::switch_},
    {K::toggle_icon_button, A::none, true, R::button},
    {K::slider, A::none, true, R::slider},
    {K::progress, A::none, false, R::progressbar},
    {K::separator, A::none, false, R::none},
    {K::skeleton, A::none, false, R::none},
    {K::spinner, A::none, false, R::progressbar},
    {K::chart, A::none, false, R::chart},
    {K::split, A::split, false, R::group},
    {K::split_divider, A::none, true, R::separator},
    {K::tree, A::vertical, false, R::tree},
    {K::input_group, A::vertical, false, R::group},
    {K::media_surface, A::none, false, R::image},
    {K::terminal, A::none, true, R::textbox},
};
static_assert(std::size(kKindRows) == kWidgetKindCount);

// Lookups index the rows by kind and never compare the kind column, so two swapped rows would
// quietly give each kind the other's role and arrangement. This check is what that column is for,
// along with building the focus mask.
constexpr bool rowsInValueOrder() {
  for (size_t i = 0; i < std::size(kKindRows); ++i) {
    if (static_cast<size_t>(kKindRows[i].kind) != i) return false;
  }
  return true;
}
static_assert(rowsInValueOrder(), "one row per kind, in value order");

// Collects one bit for each row marked as a focus target, so focus is changed in the table and
// nowhere else.
constexpr uint64_t focusMaskFromRows() {
  uint64_t mask = 0;
  for (const KindRow& row : kKindRows) {
    if (row.focus) mask |= kindBit(row.kind);
  }
  return mask;
}

// Surfaces that react to the pointer without taking focus.
constexpr uint64_t kHoverOnlyMask = kindBit(K::resizable_panel) | kindBit(K::dialog) | kindBit(K::drawer) |
                                    kindBit(K::sheet) | kindBit(K::popover) | kindBit(K::menu) |
                                    kindBit(K::context_menu);

// Kept by hand, as the rows have no column for it. It is not the same as the textbox role:
// terminal has that role and takes focus but is not in this set.
constexpr uint64_t kTextInputKinds = kindBit(K::text_input) | kindBit(K::text_field) | kindBit(K::search_field) |
                                     kindBit(K::combo_box) | kindBit(K::text_area);

// An enum variable can hold a value with no enumerator, for example after a cast, so each lookup
// asks this before it indexes a table or tests a bit.
constexpr bool inRange(WidgetKind kind) { return static_cast<size_t>(kind) < kWidgetKindCount; }

}  // namespace

std::string_view widgetKindName(WidgetKind kind) noexcept {
  return inRange(kind) ? kKindNames[static_cast<size_t>(kind)] : std::string_view{};
}

// Compares exact spellings one by one, so "switch" finds the kind and "switch_" finds nothing. An
// unknown or empty name gives no value.
std::optional<WidgetKind> widgetKindFromName(std::string_view name) noexcept {
  for (size_t i = 0; i < kWidgetKindCount; ++i) {
    if (kKindNames[i] == name) return static_cast<WidgetKind>(i);
  }
  return std::nullopt;
}

std::optional<WidgetKind> widgetKindFromByte(uint8_t byte) noexcept {
  // Only the low six bits carry the kind; the upper two are ignored, so 0xC1 reads as 1, which is
  // row. With 63 kinds, 0x3f is the one masked value that is refused.
  const uint8_t value = byte & 0x3f;
  if (value >= kWidgetKindCount) return std::nullopt;
  return static_cast<WidgetKind>(value);
}

std::string_view widgetRoleName(WidgetRole role) noexcept {
  const auto i = static_cast<size_t>(role);
  return i < kWidgetRoleCount ? kRoleNames[i] : std::string_view{};
}

namespace widget_kinds {

// constinit demands that the masks are computed at compile time, so they can be read even while
// other globals are still being initialised.
constinit const uint64_t kFocusMask = focusMaskFromRows();
// Starts from the focus mask, so a kind that becomes a focus target reacts to the pointer as well
// without a second edit.
constinit const uint64_t kHoverMask = focusMaskFromRows() | kHoverOnlyMask;
constinit const uint64_t kTextInputMask = kTextInputKinds;

WidgetArrangement arrangement(WidgetKind kind) noexcept {
  return inRange(kind) ? kKindRows[static_cast<size_t>(kind)].arrangement : WidgetArrangement::none;
}

// The range test comes first because a kind beyond the table has no bit of its own in the mask.
bool isFocusKind(WidgetKind kind) noexcept { return inRange(kind) && (kFocusMask & kindBit(kind)) != 0; }

bool isHoverKind(WidgetKind kind) noexcept { return inRange(kind) && (kHoverMask & kindBit(kind)) != 0; }

bool isTextInputKind(WidgetKind kind) noexcept { return inRange(kind) && (kTextInputMask & kindBit(kind)) != 0; }

// A kind outside the table answers none, the same as separator and skeleton, so the result alone
// does not show that a kind was invalid.
WidgetRole defaultRole(WidgetKind kind) noexcept {
  return inRange(kind) ? kKindRows[static_cast<size_t>(kind)].role : WidgetRole::none;
}

}  // namespace widget_kinds

// Kind, size and alignment are stored first because the defaults below read them. Options then go
// in as given, and a 0 in padding or gap means "not set" for the kinds that have a default.
Widget widgetFromBuilderOptions(WidgetKind kind, const WidgetBuilderOptions& options) noexcept {
  Widget w;
  w.kind = kind;
  // Out-of-range sizes wrap and are not clamped: a size of 9 is stored as 1. Alignment wraps in
  // the same way at 4.
  w.size = options.size & 7;
  w.crossAlign = options.crossAlign & 3;
  w.gap = options.gap;

  for (float& side : w.padding) side = options.padding;
  // An explicit 0 cannot be told from an option left alone, so tabs, bubble, alert and card get
  // their own padding in both cases. Other kinds keep 0.
  if (options.padding == 0) {
    // top, right, bottom, left
    auto defaultPadding = [&w](float vertical, float horizontal) {
      w.padding[0] = w.padding[2] = vertical;
      w.padding[1] = w.padding[3] = horizontal;
      // Records that the padding came from here and not from the caller; it is set only in this
      // branch.
      w.paddingDefaulted = 1;
    };
    switch (kind) {
      case WidgetKind::tabs:
        defaultPadding(3, 3);
        // Replaces alignment 0 only, and only when the padding was defaulted too: tabs given a
        // padding of their own keep alignment 0.
        if (w.crossAlign == 0) w.crossAlign = 2;  // centre
        break;
      case WidgetKind::bubble:
        defaultPadding(10, 12);
        break;
      case WidgetKind::alert:
        defaultPadding(16, 16);
        break;
      case WidgetKind::card: {
        // Reads the size already masked above. Small cards get 16 on every side, and every other
        // size gets 24.
        const float side = w.size == static_cast<uint8_t>(SizeStep::small) ? 16 : 24;
        defaultPadding(side, side);
        break;
      }
      default:
        break;
    }
  }
  // Decided apart from the padding: a card with its own padding but no gap still gets 12.
  if ((kind == WidgetKind::alert || kind == WidgetKind::card) && options.gap == 0) w.gap = 12;

  // A width fixes both bounds; a larger minimum width still wins. A NaN
  // option never wins the minimum and stays an ignored bound.
  w.minWidth = vorlin::fmax(options.width, options.minWidth);
  // A width of 200 with a minimum of 240 stores 240 as the minimum and 200 as the maximum.
  w.maxWidth = options.width;
  w.minHeight = options.height;
  w.maxHeight = options.height;
  if (kind == WidgetKind::resizable_panel) {
    // The user resizes the panel: only its minimums bind.
    w.maxWidth = 0;
    // The minimums set above stay, so a panel given a width of 300 cannot shrink below 300 but may
    // grow past it.
    w.maxHeight = 0;
  }

  // Any value but 0 becomes 1. The placement options are copied only for an anchored widget;
  // otherwise those fields keep the defaults of a new Widget.
  w.anchored = options.anchored != 0 ? 1 : 0;
  if (w.anchored != 0) {
    w.anchorAbove = options.anchorAbove != 0 ? 1 : 0;
    w.anchorAlign = options.anchorAlign & 3;
  }
  return w;
}

}  // namespace vorlin
