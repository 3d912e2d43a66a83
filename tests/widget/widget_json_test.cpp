// Widget trees from JSON: every kind of field, the kinds' builder records,
// refusals with their key and byte offset, the limits on depth, size and
// count, and hostile text that must be refused without a crash.
#include "support/widget_json.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/widget/terminal_content.hpp"

namespace vorlin {
namespace {

using widget_json::kMaxInputBytes;
using widget_json::kMaxTreeDepth;
using widget_json::kMaxWidgets;
using widget_json::ParseError;
using widget_json::parseWidgetTree;
using widget_json::WidgetTree;

// Cuts the text to 200 bytes so that a failure message stays readable when the input runs to
// megabytes, as in the size and nesting tests. A shorter text comes back whole, since substr
// clamps the length.
std::string shown(std::string_view json) { return std::string(json.substr(0, 200)); }

// The tree of a text that must parse.
WidgetTree parsed(std::string_view json) {
  // A helper that returns a value can't use the ASSERT macros, which return void, so it records a
  // failure and hands back a default tree. The test goes on running after that, which is why the
  // loops further down test for a widgetCount of 0 and skip to their next case.
  auto tree = parseWidgetTree(json);
  if (!tree) {
    ADD_FAILURE() << widget_json::describe(tree.error()) << " in " << shown(json);
    return {};
  }
  return *tree;
}

// The refusal of a text that must not parse.
ParseError refused(std::string_view json) {
  // The mirror of parsed(): a text that is wrongly accepted is recorded as a failure here, and the
  // caller goes on with a default ParseError to compare.
  auto tree = parseWidgetTree(json);
  if (tree) {
    ADD_FAILURE() << "accepted " << shown(json);
    return {};
  }
  return tree.error();
}

// Reserves the whole length first, because the limit tests ask for hundreds of thousands of pieces
// and the string would otherwise be moved again and again as it grows. With n of 0 the result is
// empty.
std::string repeat(std::string_view piece, size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// The expected values are written out here instead of being taken from widgetFromBuilderOptions,
// so a change in the builder's own defaults shows up in this test, while the next one only
// compares the reader with the builder.
TEST(WidgetJson, SmallestTreeIsTheKindsBuilderRecord) {
  const WidgetTree tree = parsed(R"({"kind": "row"})");
  ASSERT_EQ(tree.widgetCount(), 1u);
  const Widget& w = tree.root();
  EXPECT_EQ(w.kind, WidgetKind::row);
  EXPECT_EQ(w.id, 0u);
  EXPECT_TRUE(w.children.empty());
  EXPECT_TRUE(w.text.empty());
  // These defaults are not zero, so a reader that started from a zero-filled record would fail
  // here.
  EXPECT_EQ(w.opacity, 1);
  EXPECT_EQ(w.imageOpacity, 1);
  EXPECT_EQ(w.imageSampling, 1);
  EXPECT_EQ(w.anchorOffset, 4);
  EXPECT_EQ(w.transform.a, 1);
  EXPECT_EQ(w.transform.d, 1);
  EXPECT_EQ(w.transform.tx, 0);
  // A missing key leaves the optional empty, which is a different state from a stated value such
  // as a z_index of 0.
  EXPECT_FALSE(w.background.has_value());
  EXPECT_FALSE(w.zIndex.has_value());
}

// Every kind by its name, starting from the record the builder makes for it
// with no options.
TEST(WidgetJson, EveryKindStartsFromItsBuilderRecord) {
  // Walks the kinds by number, which relies on the enumerators running from 0 to kWidgetKindCount
  // - 1 without gaps. A new kind inside that range is covered without a change here.
  for (size_t k = 0; k < kWidgetKindCount; ++k) {
    const auto kind = static_cast<WidgetKind>(k);
    const std::string name(widgetKindName(kind));
    // The raw strings supply the quotes around the name: for row the pieces join to {"kind":
    // "row"}.
    const WidgetTree tree = parsed(R"({"kind": ")" + name + R"("})");
    // The failure is already recorded by parsed(), so the loop moves on and still tests the
    // remaining kinds.
    if (tree.widgetCount() == 0) continue;
    const Widget& w = tree.root();
    const Widget want = widgetFromBuilderOptions(kind, {});
    EXPECT_EQ(w.kind, kind) << name;
    for (int side = 0; side < 4; ++side) EXPECT_EQ(w.padding[side], want.padding[side]) << name;
    EXPECT_EQ(w.paddingDefaulted, want.paddingDefaulted) << name;
    EXPECT_EQ(w.gap, want.gap) << name;
    EXPECT_EQ(w.crossAlign, want.crossAlign) << name;
    EXPECT_EQ(w.opacity, want.opacity) << name;
    EXPECT_EQ(w.anchorOffset, want.anchorOffset) << name;
  }
  // The enumerator ends in an underscore because switch is a C++ keyword. The JSON name has no
  // underscore, and the enumerator's spelling must not be taken as a second name for the kind.
  EXPECT_EQ(parsed(R"({"kind": "switch"})").root().kind, WidgetKind::switch_);
  EXPECT_EQ(refused(R"({"kind": "switch_"})").reason, "unknown kind");
}

// The kinds' defaults stay unless the tree says otherwise; a padding the
// tree gives is not a defaulted one unless it says so too.
TEST(WidgetJson, KindDefaultsAndGivenPadding) {
  // The tree is a temporary that is gone after this statement, and the widget is copied out of it.
  // Its numbers stay good, but texts and arrays would point into storage the tree owned, so only
  // plain values may be read from such a copy.
  const Widget tabs = parsed(R"({"kind": "tabs"})").root();
  EXPECT_EQ(tabs.padding[0], 3);
  EXPECT_EQ(tabs.padding[3], 3);
  EXPECT_EQ(tabs.paddingDefaulted, 1);
  EXPECT_EQ(tabs.crossAlign, 2);

  // Four different numbers, so entries stored in the wrong order would show. Giving the padding
  // also drops the flag from 1 to 0, while the other defaults of the kind stay.
  const WidgetTree padded = parsed(R"({"kind": "tabs", "padding": [5, 6, 7, 8]})");
  EXPECT_EQ(padded.root().padding[0], 5);
  EXPECT_EQ(padded.root().padding[1], 6);
  EXPECT_EQ(padded.root().padding[2], 7);
  EXPECT_EQ(padded.root().padding[3], 8);
  EXPECT_EQ(padded.root().paddingDefaulted, 0);
  EXPECT_EQ(padded.root().crossAlign, 2) << "the kind's cross alignment stays";

  // The keys stand in the awkward order: the flag comes before the padding that would clear it,
  // and the kind comes last. The result must not depend on that order, so neither the padding nor
  // the kind's record may overwrite what an earlier key stated.
  const WidgetTree stated = parsed(R"({"padding_defaulted": true, "padding": [1, 1, 1, 1], "kind": "tabs"})");
  EXPECT_EQ(stated.root().paddingDefaulted, 1);
  // A stated 0 must win over the kind's default of 2. A reader that took 0 to mean "not given"
  // would leave 2 here.
  EXPECT_EQ(parsed(R"({"kind": "tabs", "cross_align": 0})").root().crossAlign, 0);

  const Widget card = parsed(R"({"kind": "card"})").root();
  EXPECT_EQ(card.gap, 12);
  EXPECT_EQ(card.padding[0], 24);
  // The same rule for a float: a gap of 0 replaces the card's default of 12.
  EXPECT_EQ(parsed(R"({"kind": "card", "gap": 0})").root().gap, 0);
  const Widget bubble = parsed(R"({"kind": "bubble"})").root();
  EXPECT_EQ(bubble.padding[0], 10);
  EXPECT_EQ(bubble.padding[1], 12);
}

// One case per key: the value lands in its own field, and only there.
struct FieldCase {
  // The bare members, without braces or a trailing comma, because the tests splice them between
  // {"kind": "text", and the closing brace.
  std::string_view members;
  // A plain function pointer, so the lambdas in the table can't capture anything. The predicate is
  // also run on a record without the key, so it has to cope with empty optionals.
  bool (*holds)(const Widget&);
};

// An empty optional gives false before it is read. Exact comparison works because the channels
// used in the table, 0, 0.25, 0.5 and 1, have exact binary values.
bool isColor(const std::optional<Color>& c, float r, float g, float b, float a) {
  return c && c->r == r && c->g == g && c->b == b && c->a == a;
}

// The table serves two tests, one that reads each case and one that also writes it and reads it
// back, so a new key needs a single entry here. Fractions are picked to be exact in binary, such
// as 6.5 or 80.25, which lets the predicates compare with ==.
const FieldCase kFieldCases[] = {
    // Identity and tree.
    {R"("id": 18446744073709551615)", [](const Widget& w) { return w.id == UINT64_MAX; }},
    {R"("image_id": 77)", [](const Widget& w) { return w.imageId == 77; }},
    // Text.
    {R"("text": "héllo")", [](const Widget& w) { return w.text == "h\xC3\xA9llo"; }},
    {R"("selection": {"anchor": 2, "focus": 5, "affinity": 1})",
     [](const Widget& w) {
       // The optional is tested first because this predicate also runs on the plain text record,
       // where no selection is set and reading through it would be undefined.
       return w.selection && w.selection->anchor == 2 && w.selection->focus == 5 && w.selection->affinity == 1;
     }},
    {R"("selection": {})",
     [](const Widget& w) { return w.selection && w.selection->anchor == 0 && w.selection->focus == 0; }},
    {R"("composition": {"start": 1, "end": 3})",
     [](const Widget& w) { return w.composition && w.composition->start == 1 && w.composition->end == 3; }},
    {R"("placeholder": "Search")", [](const Widget& w) { return w.placeholder == "Search"; }},
    {R"("accessibility_label": "Close")", [](const Widget& w) { return w.accessibilityLabel == "Close"; }},
    {R"("icon": "gear")", [](const Widget& w) { return w.icon == "gear"; }},
    {R"("action": "open")", [](const Widget& w) { return w.action == "open"; }},
    {R"("line_number_digits": 255)", [](const Widget& w) { return w.lineNumberDigits == 255; }},
    {R"("line_numbers": true)", [](const Widget& w) { return w.lineNumbers == 1; }},
    {R"("text_align": 2)", [](const Widget& w) { return w.textAlign == 2; }},
    {R"("no_wrap": true)", [](const Widget& w) { return w.noWrap == 1; }},
    {R"("code_language": "rust")", [](const Widget& w) { return w.codeLanguage == 8; }},
    {R"("added_lines": [1, 64, 65, 128, 1])",
     [](const Widget& w) {
       // Line numbers count from 1, and line n is bit (n - 1) % 64 of word (n - 1) / 64. So 1 and
       // 64 are the first and last bits of word 0, and 65 and 128 those of word 1. The second 1 in
       // the list sets the same bit again and is not refused.
       return w.addedLines.words[0] == (1 | (uint64_t{1} << 63)) && w.addedLines.words[1] == (1 | (uint64_t{1} << 63));
     }},
    {R"("removed_lines": [2, 127])",
     [](const Widget& w) {
       return w.removedLines.words[0] == 2 && w.removedLines.words[1] == (uint64_t{1} << 62) &&
              w.removedLines.has(127) && !w.removedLines.has(128);
     }},
    {R"("widest_line_cache": {"font_id": 4, "generation": 9, "text_size": 13.5, "width": 80.25})",
     [](const Widget& w) {
       return w.widestLineCache.fontId == 4 && w.widestLineCache.generation == 9 &&
              w.widestLineCache.textSize == 13.5f && w.widestLineCache.width == 80.25f;
     }},
    {R"("text_overflow": 1)", [](const Widget& w) { return w.textOverflow == 1; }},
    {R"("icon_trailing": true)", [](const Widget& w) { return w.iconTrailing == 1; }},
    // Layout.
    {R"("padding": [1, 2, 3, 4])",
     [](const Widget& w) { return w.padding[0] == 1 && w.padding[1] == 2 && w.padding[2] == 3 && w.padding[3] == 4; }},
    {R"("padding_defaulted": true)", [](const Widget& w) { return w.paddingDefaulted == 1; }},
    {R"("gap": 6.5)", [](const Widget& w) { return w.gap == 6.5f; }},
    {R"("grow": 2)", [](const Widget& w) { return w.grow == 2; }},
    {R"("min_width": 10)", [](const Widget& w) { return w.minWidth == 10; }},
    {R"("min_height": 11)", [](const Widget& w) { return w.minHeight == 11; }},
    {R"("max_width": 12)", [](const Widget& w) { return w.maxWidth == 12; }},
    {R"("max_height": 13)", [](const Widget& w) { return w.maxHeight == 13; }},
    {R"("main_align": 3)", [](const Widget& w) { return w.mainAlign == 3; }},
    {R"("cross_align": 3)", [](const Widget& w) { return w.crossAlign == 3; }},
    {R"("frame": [1, -2, 30, 40.5])",
     [](const Widget& w) {
       // The array holds x, y, width and height in that order. The negative y shows that a
       // position may lie below zero.
       return w.frame.x == 1 && w.frame.y == -2 && w.frame.width == 30 && w.frame.height == 40.5f;
     }},
    {R"("columns": 3)", [](const Widget& w) { return w.columns == 3; }},
    {R"("virtualized": true)", [](const Widget& w) { return w.virtualized == 1; }},
    {R"("overscan": 2)", [](const Widget& w) { return w.overscan == 2; }},
    {R"("item_count": 1000)", [](const Widget& w) { return w.itemCount == 1000; }},
    {R"("window_start": 40)", [](const Widget& w) { return w.windowStart == 40; }},
    {R"("anchor_index": 41)", [](const Widget& w) { return w.anchorIndex == 41; }},
    {R"("item_extent": 24)", [](const Widget& w) { return w.itemExtent == 24; }},
    {R"("anchor_item_offset": 960)", [](const Widget& w) { return w.anchorItemOffset == 960; }},
    {R"("content_extent": 24000)", [](const Widget& w) { return w.contentExtent == 24000; }},
    {R"("scroll_axes": 2)", [](const Widget& w) { return w.scrollAxes == 2; }},
    {R"("scroll_physics": 2)", [](const Widget& w) { return w.scrollPhysics == 2; }},
    {R"("scroll_x": 15)", [](const Widget& w) { return w.scrollX == 15; }},
    {R"("value": 0.25)", [](const Widget& w) { return w.value == 0.25f; }},
    {R"("anchored": true)", [](const Widget& w) { return w.anchored == 1; }},
    {R"("anchor_offset": 0)", [](const Widget& w) { return w.anchorOffset == 0; }},
    {R"("anchor_point": [5, 6])",
     [](const Widget& w) { return w.anchorPoint && w.anchorPoint->x == 5 && w.anchorPoint->y == 6; }},
    {R"("anchor_point": null)", [](const Widget& w) { return !w.anchorPoint; }},
    {R"("anchor_above": true)", [](const Widget& w) { return w.anchorAbove == 1; }},
    {R"("anchor_align": 2)", [](const Widget& w) { return w.anchorAlign == 2; }},
    {R"("avoid_window_controls": true)", [](const Widget& w) { return w.avoidWindowControls == 1; }},
    {R"("clips_content": true)", [](const Widget& w) { return w.clipsContent == 1; }},
    {R"("intrinsic_zero": true)", [](const Widget& w) { return w.intrinsicZero == 1; }},
    {R"("set_index": 4294967295)", [](const Widget& w) { return w.setIndex == UINT32_MAX; }},
    {R"("set_size": 0)", [](const Widget& w) { return w.setSize == 0u; }},
    // Semantics and interaction.
    {R"("role": 31)", [](const Widget& w) { return w.role == 31; }},
    {R"("actions": {"focus": true, "dismiss": true})",
     [](const Widget& w) {
       // Actions that are not named stay 0, so the object need not list them all.
       return w.actions.focus == 1 && w.actions.dismiss == 1 && w.actions.press == 0 && w.actions.dropFiles == 0;
     }},
    {R"("actions": {"press": true, "toggle": true, "increment": true, "decrement": true, "set_text": true,
                    "set_selection": true, "select": true, "drag": true, "drop_files": true})",
     [](const Widget& w) {
       // The counterpart of the case above: here focus and dismiss are left out and the other nine
       // are given. Between the two cases focus, dismiss, press and drop_files are seen both set
       // and clear.
       const auto& a = w.actions;
       return a.focus == 0 && a.press && a.toggle && a.increment && a.decrement && a.setText && a.setSelection &&
              a.select && a.drag && a.dropFiles && a.dismiss == 0;
     }},
    {R"("hidden": true)", [](const Widget& w) { return w.hidden == 1; }},
    {R"("focusable": true)", [](const Widget& w) { return w.focusable == 1; }},
    {R"("hoverable": true)", [](const Widget& w) { return w.hoverable == 1; }},
    {R"("disabled": true)", [](const Widget& w) { return w.disabled == 1; }},
    {R"("read_only": true)", [](const Widget& w) { return w.readOnly == 1; }},
    {R"("required": true)", [](const Widget& w) { return w.required == 1; }},
    {R"("invalid": true)", [](const Widget& w) { return w.invalid == 1; }},
    {R"("selected": true)", [](const Widget& w) { return w.selected == 1; }},
    {R"("expanded": false)", [](const Widget& w) { return w.expanded == uint8_t{0}; }},
    {R"("expanded": true)", [](const Widget& w) { return w.expanded == uint8_t{1}; }},
    {R"("accessibility_value": 0.5)", [](const Widget& w) { return w.accessibilityValue == 0.5f; }},
    {R"("hovered": true)", [](const Widget& w) { return w.hovered == 1; }},
    {R"("pressed": true)", [](const Widget& w) { return w.pressed == 1; }},
    {R"("focused": true)", [](const Widget& w) { return w.focused == 1; }},
    // Visual.
    {R"("opacity": 0.5)", [](const Widget& w) { return w.opacity == 0.5f; }},
    {R"("transform": [2, 0.5, -0.5, 3, 10, 20])",
     [](const Widget& w) {
       const Affine& t = w.transform;
       // Six different numbers in the order a, b, c, d, tx, ty, so two swapped entries would make
       // this fail.
       return t.a == 2 && t.b == 0.5f && t.c == -0.5f && t.d == 3 && t.tx == 10 && t.ty == 20;
     }},
    {R"("backdrop_blur": 12)", [](const Widget& w) { return w.backdropBlur == 12; }},
    {R"("backdrop_blur_token": 3)", [](const Widget& w) { return w.backdropBlurToken == uint8_t{3}; }},
    {R"("background": [1, 0.5, 0, 1])", [](const Widget& w) { return isColor(w.background, 1, 0.5f, 0, 1); }},
    {R"("text_color": [0, 0, 1, 0.5])", [](const Widget& w) { return isColor(w.textColor, 0, 0, 1, 0.5f); }},
    {R"("accent_color": [0.25, 0.25, 0.25, 1])",
     [](const Widget& w) { return isColor(w.accentColor, 0.25f, 0.25f, 0.25f, 1); }},
    {R"("accent_text_color": [1, 1, 1, 1])", [](const Widget& w) { return isColor(w.accentTextColor, 1, 1, 1, 1); }},
    {R"("border_color": [0, 0, 0, 0])", [](const Widget& w) { return isColor(w.borderColor, 0, 0, 0, 0); }},
    {R"("focus_ring_color": [0, 1, 0, 1])", [](const Widget& w) { return isColor(w.focusRingColor, 0, 1, 0, 1); }},
    {R"("gutter_background": [0.5, 0, 1, 1])", [](const Widget& w) { return isColor(w.gutterBackground, 0.5f, 0, 1, 1); }},
    {R"("selected_text_color": [1, 1, 0, 0.5])",
     [](const Widget& w) { return isColor(w.selectedTextColor, 1, 1, 0, 0.5f); }},
    {R"("background": null)", [](const Widget& w) { return !w.background; }},
    {R"("corner_radius": 6)", [](const Widget& w) { return w.cornerRadius == 6.0f; }},
    {R"("stroke_width": 0)", [](const Widget& w) { return w.strokeWidth == 0.0f; }},
    {R"("z_index": -2147483648)", [](const Widget& w) { return w.zIndex == INT32_MIN; }},
    {R"("z_index": 2147483647)", [](const Widget& w) { return w.zIndex == INT32_MAX; }},
    {R"("z_index": -0)", [](const Widget& w) { return w.zIndex == 0; }},
    {R"("hover_suppressed": true)", [](const Widget& w) { return w.hoverSuppressed == 1; }},
    {R"("scrollbars_hidden": true)", [](const Widget& w) { return w.scrollbarsHidden == 1; }},
    {R"("variant": 7)", [](const Widget& w) { return w.variant == 7; }},
    {R"("size": 5)", [](const Widget& w) { return w.size == 5; }},
    {R"("group_position": 3)", [](const Widget& w) { return w.groupPosition == 3; }},
    {R"("image_opacity": 0.75)", [](const Widget& w) { return w.imageOpacity == 0.75f; }},
    {R"("image_fit": 2)", [](const Widget& w) { return w.imageFit == 2; }},
    {R"("image_sampling": 0)", [](const Widget& w) { return w.imageSampling == 0; }},
    {R"("image_source": [1, 2, 30, 40])",
     [](const Widget& w) {
       return w.imageSource && w.imageSource->x == 1 && w.imageSource->y == 2 && w.imageSource->width == 30 &&
              w.imageSource->height == 40;
     }},
    {R"("image_source": null)", [](const Widget& w) { return !w.imageSource; }},
    {R"("media_aspect": [16, 9])",
     [](const Widget& w) { return w.mediaAspect && w.mediaAspect->width == 16 && w.mediaAspect->height == 9; }},
    {R"("media_aspect": null)", [](const Widget& w) { return !w.mediaAspect; }},
    // Chart data.
    {R"("chart_labels": ["Mon", "", "Wed"])",
     [](const Widget& w) {
       // The empty label keeps its place. If it were dropped, "Wed" would move to index 1 and
       // stand for the wrong point.
       return w.chartLabels.size() == 3 && w.chartLabels[0] == "Mon" && w.chartLabels[1].empty() &&
              w.chartLabels[2] == "Wed";
     }},
    {R"("chart_y_min": -5)", [](const Widget& w) { return w.chartYMin == -5.0f; }},
    {R"("chart_y_max": 50)", [](const Widget& w) { return w.chartYMax == 50.0f; }},
    {R"("chart_y_max": null)", [](const Widget& w) { return !w.chartYMax; }},
    {R"("chart_ticks": 5)", [](const Widget& w) { return w.chartTicks == 5; }},
    {R"("chart_baseline": true)", [](const Widget& w) { return w.chartBaseline == 1; }},
    {R"("chart_y_axis": true)", [](const Widget& w) { return w.chartYAxis == 1; }},
    {R"("chart_hover_detail": true)", [](const Widget& w) { return w.chartHoverDetail == 1; }},
};

// Checks each case in two ways: the predicate holds with the key, and it does not hold on the
// builder record without it. The second check stops a case from passing just because its value is
// the default.
TEST(WidgetJson, EveryFieldLandsInItsMember) {
  // Must be the same kind as in the JSON below, or the comparison without the key would say
  // nothing about the key. Cases that state null are left out of that comparison, since an unset
  // optional is exactly what they ask for.
  const Widget base = widgetFromBuilderOptions(WidgetKind::text, {});
  for (const FieldCase& c : kFieldCases) {
    // For the gap case this gives {"kind": "text", "gap": 6.5}.
    const std::string json = R"({"kind": "text", )" + std::string(c.members) + "}";
    const WidgetTree tree = parsed(json);
    if (tree.widgetCount() == 0) continue;
    EXPECT_TRUE(c.holds(tree.root())) << c.members;
    // The builder record does not already hold it, so the case shows the key's effect.
    EXPECT_FALSE(c.holds(base) && c.members.find("null") == std::string_view::npos &&
                 c.members.find("{}") == std::string_view::npos)
        << c.members << " holds without the key";
  }
}

TEST(WidgetJson, SpansWithEveryField) {
  // Three spans: one with a text alone, one with ten keys given, and one that states the values
  // easily mistaken for absent ones, an empty text and a null color.
  const WidgetTree tree = parsed(R"({"kind": "text", "spans": [
      {"text": "plain"},
      {"text": "link", "link": "https://example.com", "scale": 1.5, "weight": 2, "italic": true, "mono": true,
       "color": 31, "background": 0, "underline": true, "strikethrough": true},
      {"text": "", "color": null, "scale": "nan"}
    ]})");
  ASSERT_EQ(tree.widgetCount(), 1u);
  const auto spans = tree.root().spans;
  // The size has to match before the elements are read, so this one stops the test instead of
  // letting it index past the end.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].text, "plain");
  EXPECT_TRUE(spans[0].link.empty());
  // A span that does not give its scale gets 1, not 0.
  EXPECT_EQ(spans[0].scale, 1);
  EXPECT_EQ(spans[0].weight, 0);
  EXPECT_FALSE(spans[0].italic);
  EXPECT_FALSE(spans[0].color.has_value());
  EXPECT_EQ(spans[1].text, "link");
  EXPECT_EQ(spans[1].link, "https://example.com");
  EXPECT_EQ(spans[1].scale, 1.5f);
  EXPECT_EQ(spans[1].weight, 2);
  EXPECT_TRUE(spans[1].italic);
  EXPECT_TRUE(spans[1].mono);
  // 31 is the top of the token range; the refusal table holds 32. Token 0 in the next check must
  // come back as a set value and not be taken for "no background".
  EXPECT_EQ(spans[1].color, ColorToken{31});
  EXPECT_EQ(spans[1].background, ColorToken{0});
  EXPECT_TRUE(spans[1].underline);
  EXPECT_TRUE(spans[1].strikethrough);
  EXPECT_TRUE(spans[2].text.empty());
  // A null color means the same as leaving the key out.
  EXPECT_FALSE(spans[2].color.has_value());
  // Needs isnan, since NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(spans[2].scale));
  EXPECT_TRUE(parsed(R"({"kind": "text", "spans": []})").root().spans.empty());
}

// The three series show a full one, one with lower values, and an empty object. Unlike a widget, a
// series has no required key, so {} is taken and yields an empty record.
TEST(WidgetJson, ChartSeriesWithEveryField) {
  const WidgetTree tree = parsed(R"({"kind": "chart", "chart_series": [
      {"values": [1, 2.5, "nan", -3], "label": "Sales", "kind": 1, "color": 14, "fill": true},
      {"values": [4, 5], "lower_values": [1, 2], "kind": 2},
      {}
    ]})");
  ASSERT_EQ(tree.widgetCount(), 1u);
  const auto series = tree.root().chartSeries;
  ASSERT_EQ(series.size(), 3u);
  ASSERT_EQ(series[0].values.size(), 4u);
  EXPECT_EQ(series[0].values[1], 2.5f);
  EXPECT_TRUE(std::isnan(series[0].values[2]));
  EXPECT_EQ(series[0].values[3], -3);
  EXPECT_TRUE(series[0].lowerValues.empty());
  EXPECT_EQ(series[0].label, "Sales");
  // Inside a series "kind" is an integer from 0 to 3, not a name as it is for a widget.
  EXPECT_EQ(series[0].kind, 1);
  EXPECT_EQ(series[0].color, 14);
  EXPECT_EQ(series[0].fill, 1);
  ASSERT_EQ(series[1].lowerValues.size(), 2u);
  EXPECT_EQ(series[1].lowerValues[1], 2);
  EXPECT_EQ(series[1].kind, 2);
  EXPECT_TRUE(series[2].values.empty());
  EXPECT_TRUE(series[2].label.empty());
}

TEST(WidgetJson, ChildrenNestInDocumentOrder) {
  const WidgetTree tree = parsed(R"({"kind": "column", "id": 1, "children": [
      {"kind": "row", "id": 2, "children": [{"kind": "button", "id": 3, "text": "OK"}, {"kind": "switch", "id": 4}]},
      {"kind": "text", "id": 5, "text": "below"},
      {"kind": "spacer", "id": 6, "children": []}
    ]})");
  // The count covers the whole tree and the root itself: column, row, button, switch, text and
  // spacer make 6.
  ASSERT_EQ(tree.widgetCount(), 6u);
  const Widget& root = tree.root();
  ASSERT_EQ(root.children.size(), 3u);
  const Widget& row = root.children[0];
  EXPECT_EQ(row.kind, WidgetKind::row);
  ASSERT_EQ(row.children.size(), 2u);
  EXPECT_EQ(row.children[0].kind, WidgetKind::button);
  EXPECT_EQ(row.children[0].text, "OK");
  EXPECT_EQ(row.children[0].id, 3u);
  EXPECT_EQ(row.children[1].kind, WidgetKind::switch_);
  EXPECT_EQ(root.children[1].text, "below");
  // An empty children array gives the same result as leaving the key out.
  EXPECT_TRUE(root.children[2].children.empty());
}

TEST(WidgetJson, FloatsRoundOnceAndStateDegenerateValues) {
  struct Case {
    // Spliced into the JSON as it stands, so the degenerate values carry their own quotes: "nan"
    // is a JSON string, while a bare NaN is malformed.
    const char* value;
    float want;  // NaN: want NaN
  };
  // The edges of the float range and of rounding. 16777217 is 2^24 + 1, halfway between the floats
  // 16777216 and 16777218, and the tie goes to the even one, 16777216. 1e-40 is below the smallest
  // normal float but still has a subnormal value, so it is taken, whereas the refusal table turns
  // away 1e-50, which would round to zero.
  const Case cases[] = {
      {"0.1", 0.1f},
      {"-0", -0.0f},
      {"1e3", 1000},
      {"2.5E-1", 0.25f},
      {"3.4028235e38", FLT_MAX},
      {"-3.4028235e38", -FLT_MAX},
      {"1e-40", 1e-40f},
      {"16777217", 16777216},
      {"0.30000000000000004", 0.3f},
      {"\"nan\"", std::numeric_limits<float>::quiet_NaN()},
      {"\"inf\"", std::numeric_limits<float>::infinity()},
      {"\"-inf\"", -std::numeric_limits<float>::infinity()},
  };
  for (const Case& c : cases) {
    const WidgetTree tree = parsed(std::string(R"({"kind": "row", "gap": )") + c.value + "}");
    if (tree.widgetCount() == 0) continue;
    const float got = tree.root().gap;
    // A NaN can't be compared with ==, so a wanted NaN has a branch of its own.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.value;
    } else {
      EXPECT_EQ(got, c.want) << c.value;
      // -0.0f == 0.0f is true, so the comparison above would miss a lost minus sign on "-0".
      EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.value;
    }
  }
  // Degenerate values reach every float, in arrays too.
  const WidgetTree frame = parsed(R"({"kind": "row", "frame": ["nan", "-inf", "inf", 0]})");
  EXPECT_TRUE(std::isnan(frame.root().frame.x));
  EXPECT_EQ(frame.root().frame.y, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(frame.root().frame.width, std::numeric_limits<float>::infinity());
}

TEST(WidgetJson, StringsAreDecodedAndKeepTheirBytes) {
  // Ordinary literals, not raw ones, because the placeholder needs real bytes such as 0xFF. In the
  // text the doubled backslashes leave JSON escapes for the reader to decode, among them a
  // surrogate pair and an escaped NUL.
  const WidgetTree tree = parsed(
      "{\"kind\": \"text\", \"text\": \"a\\\"b\\\\c\\/\\u00e9\\ud83d\\ude00\\u0000z\\n\", "
      "\"placeholder\": \"\xFF\xFE raw\", \"icon\": \"\xC3\xA9\"}");
  ASSERT_EQ(tree.widgetCount(), 1u);
  // The length is stated because the decoded text holds a NUL, where a plain C string would end.
  // The 15 bytes are six ASCII characters, two for U+00E9, four for U+1F600 joined from its
  // surrogate pair, the NUL, the z and the newline.
  EXPECT_EQ(tree.root().text, std::string_view("a\"b\\c/\xC3\xA9\xF0\x9F\x98\x80\0z\n", 15));
  EXPECT_EQ(tree.root().placeholder, "\xFF\xFE raw") << "bytes that are not UTF-8 are kept";
  EXPECT_EQ(tree.root().icon, "\xC3\xA9");
  // Keys are compared decoded.
  EXPECT_EQ(parsed(R"({"\u006bind": "row", "g\u0061p": 3})").root().gap, 3);
}

// The tree owns everything its widgets point into: the text it was parsed
// from may go, and copies of the tree keep it alive.
TEST(WidgetJson, TheTreeOwnsItsTextsAndArrays) {
  // Declared outside the block so that it outlives both the JSON text and the tree it is copied
  // from.
  WidgetTree kept;
  {
    std::string json = R"({"kind": "column", "children": [
        {"kind": "text", "text": "first", "spans": [{"text": "span", "link": "l"}]},
        {"kind": "chart", "chart_series": [{"values": [1, 2], "label": "s"}], "chart_labels": ["x"]}
      ]})";
    const WidgetTree tree = parsed(json);
    kept = tree;
    // The new contents have the same length, so the string's buffer is overwritten in place. A
    // text that still pointed into the input would now read as # characters.
    json.assign(json.size(), '#');
  }
  // From here on only the copy is left; the first tree and the JSON string ended with the block.
  const Widget& root = kept.root();
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].text, "first");
  EXPECT_EQ(root.children[0].spans[0].text, "span");
  EXPECT_EQ(root.children[0].spans[0].link, "l");
  EXPECT_EQ(root.children[1].chartSeries[0].values[1], 2);
  EXPECT_EQ(root.children[1].chartSeries[0].label, "s");
  EXPECT_EQ(root.children[1].chartLabels[0], "x");
}

// The braces fill the ParseError in the order reason, key, offset. When the key is empty, as in
// the second case, the part in parentheses is left out altogether.
TEST(WidgetJson, DescribeNamesReasonOffsetAndKey) {
  EXPECT_EQ(widget_json::describe({"unknown key", "colour", 17}), "unknown key at byte 17 (key \"colour\")");
  EXPECT_EQ(widget_json::describe({"malformed JSON: Invalid value.", "", 0}),
            "malformed JSON: Invalid value. at byte 0");
}

// Each refusal names the key it concerns and the byte where the offending
// key or value starts (the first occurrence of `at` in the text).
struct Refusal {
  // An owned string and not a view or C string, since one of the inputs has a NUL in its middle
  // and must carry its full length.
  std::string json;
  std::string reason;  // the start of the reason
  // The key nearest to the fault: a bad italic in a span reports italic, not spans. An array
  // element has no key of its own, so it reports the key of its array. Empty for a wrong root and
  // for malformed text.
  std::string key;
  // The first match counts, so a marker must not occur earlier in the text. That is why many of
  // them carry a following character, such as 1} or 4}, or a bit more of the member.
  std::string at;
};

const std::vector<Refusal>& refusals() {
  // In the duplicate gap case the marker "gap": 2 skips the first gap at byte 16 and finds the
  // second at byte 26. Integers are judged by how they are written, so 1.0 and 2e1 are refused
  // although their values are whole. A syntax error wins over a wrong type before it: in the case
  // with an unclosed children array, the stray "kind" string is no widget, yet the refusal points
  // at the colon after it.
  static const std::vector<Refusal> kCases = {
      // Keys.
      {R"({"kind": "row", "colour": [1, 0, 0, 1]})", "unknown key", "colour", R"("colour")"},
      {R"({"kind": "row", "Gap": 1})", "unknown key", "Gap", R"("Gap")"},
      {R"({"kind": "row", "gap": 1, "gap": 2})", "duplicate key", "gap", R"("gap": 2)"},
      {R"({"kind": "row", "kind": "column"})", "duplicate key", "kind", R"("kind": "column")"},
      {R"({"kind": "text", "spans": [{"text": "a", "colour": 1}]})", "unknown key", "colour", R"("colour")"},
      {R"({"kind": "row", "actions": {"swipe": true}})", "unknown key", "swipe", R"("swipe")"},
      {R"({"kind": "row", "selection": {"anchor": 1, "anchor": 2}})", "duplicate key", "anchor", R"("anchor": 2)"},
      // Kinds.
      {R"({"id": 4})", "missing kind", "kind", "{"},
      {R"({"kind": "column", "children": [{"text": "x"}]})", "missing kind", "kind", R"({"text")"},
      {R"({"kind": "column", "children": [{}]})", "missing kind", "kind", "{}"},
      {R"({"kind": "slidr"})", "unknown kind", "kind", R"("slidr")"},
      {R"({"kind": ""})", "unknown kind", "kind", R"("")"},
      {R"({"kind": "Row"})", "unknown kind", "kind", R"("Row")"},
      {R"({"kind": 5})", "expected a string", "kind", "5"},
      {R"({"kind": null})", "expected a string", "kind", "null"},
      // Types.
      {R"({"kind": "row", "gap": "wide"})", "expected a number, \"nan\"", "gap", R"("wide")"},
      {R"({"kind": "row", "gap": "NaN"})", "expected a number, \"nan\"", "gap", R"("NaN")"},
      {R"({"kind": "row", "gap": true})", "expected a number", "gap", "true"},
      {R"({"kind": "row", "gap": null})", "expected a number", "gap", "null"},
      {R"({"kind": "row", "gap": [1]})", "expected a number", "gap", "[1]"},
      {R"({"kind": "row", "hidden": 1})", "expected true or false", "hidden", "1}"},
      {R"({"kind": "row", "hidden": "true"})", "expected true or false", "hidden", R"("true")"},
      {R"({"kind": "row", "expanded": 1})", "expected true or false", "expanded", "1}"},
      {R"({"kind": "row", "text": null})", "expected a string", "text", "null"},
      {R"({"kind": "row", "text": 5})", "expected a string", "text", "5}"},
      {R"({"kind": "row", "id": "7"})", "expected an integer", "id", R"("7")"},
      {R"({"kind": "row", "main_align": 1.0})", "expected an integer", "main_align", "1.0"},
      {R"({"kind": "row", "columns": 2e1})", "expected an integer", "columns", "2e1"},
      {R"({"kind": "row", "frame": [1, 2, 3]})", "expected an array of 4 numbers", "frame", "[1, 2, 3]"},
      {R"({"kind": "row", "frame": {"x": 1}})", "expected an array of 4 numbers", "frame", R"({"x")"},
      {R"({"kind": "row", "frame": [1, 2, "x", 4]})", "expected a number", "frame", R"("x")"},
      {R"({"kind": "row", "padding": [1, 2, 3, 4, 5]})", "expected an array of 4 numbers", "padding", "[1,"},
      {R"({"kind": "row", "transform": [1, 0, 0, 1]})", "expected an array of 6 numbers", "transform", "[1,"},
      {R"({"kind": "row", "background": [1, 0, 0]})", "expected an array of 4 numbers", "background", "[1,"},
      {R"({"kind": "row", "anchor_point": [1, false]})", "expected a number", "anchor_point", "false"},
      {R"({"kind": "row", "children": {}})", "expected an array of widgets", "children", "{}"},
      {R"({"kind": "row", "children": [5]})", "expected an object", "children", "5]"},
      {R"({"kind": "row", "children": [{"kind": "spacer"}, []]})", "expected an object", "children", "[]"},
      {R"({"kind": "text", "spans": "bold"})", "expected an array of spans", "spans", R"("bold")"},
      {R"({"kind": "text", "spans": ["a"]})", "expected an object", "spans", R"("a")"},
      {R"({"kind": "text", "spans": [{"italic": 1}]})", "expected true or false", "italic", "1}"},
      {R"({"kind": "chart", "chart_series": [{"values": [1, "2"]}]})", "expected a number", "values", R"("2")"},
      {R"({"kind": "chart", "chart_series": [{"values": 1}]})", "expected an array of numbers", "values", "1}"},
      {R"({"kind": "chart", "chart_series": {}})", "expected an array of series", "chart_series", "{}"},
      {R"({"kind": "chart", "chart_labels": ["a", 2]})", "expected a string", "chart_labels", "2]"},
      {R"({"kind": "row", "selection": [1, 2]})", "expected an object", "selection", "[1, 2]"},
      {R"({"kind": "row", "actions": {"press": 1}})", "expected true or false", "press", "1}"},
      {R"({"kind": "row", "widest_line_cache": null})", "expected an object", "widest_line_cache", "null"},
      // Ranges.
      {R"({"kind": "row", "main_align": 4})", "out of range (0 to 3)", "main_align", "4}"},
      {R"({"kind": "row", "main_align": -1})", "out of range (0 to 3)", "main_align", "-1"},
      {R"({"kind": "row", "variant": 8})", "out of range (0 to 7)", "variant", "8}"},
      {R"({"kind": "row", "role": 32})", "out of range (0 to 31)", "role", "32"},
      {R"({"kind": "row", "image_sampling": 2})", "out of range (0 to 1)", "image_sampling", "2}"},
      {R"({"kind": "row", "image_source": [1, 2, 3]})", "expected an array of 4 numbers", "image_source", "[1,"},
      {R"({"kind": "row", "media_aspect": [16]})", "expected an array of 2 numbers", "media_aspect", "[16]"},
      {R"({"kind": "row", "line_number_digits": 256})", "out of range (0 to 255)", "line_number_digits", "256"},
      {R"({"kind": "row", "id": 18446744073709551616})", "out of range", "id", "18446744073709551616"},
      {R"({"kind": "row", "id": -1})", "out of range", "id", "-1"},
      {R"({"kind": "row", "set_size": 4294967296})", "out of range (0 to 4294967295)", "set_size", "4294967296"},
      {R"({"kind": "row", "z_index": 2147483648})", "out of range (-2147483648 to 2147483647)", "z_index",
       "2147483648"},
      {R"({"kind": "row", "z_index": -2147483649})", "out of range", "z_index", "-2147483649"},
      {R"({"kind": "row", "backdrop_blur_token": 4})", "out of range (0 to 3)", "backdrop_blur_token", "4}"},
      {R"({"kind": "text", "spans": [{"color": 32}]})", "out of range (0 to 31)", "color", "32"},
      {R"({"kind": "text", "spans": [{"weight": 3}, {"weight": 4}]})", "out of range (0 to 3)", "weight", "4}"},
      {R"({"kind": "chart", "chart_series": [{"kind": 4}]})", "out of range (0 to 3)", "kind", "4}"},
      {R"({"kind": "row", "gap": 1e39})", "number out of range for a float", "gap", "1e39"},
      {R"({"kind": "row", "gap": -3.5e38})", "number out of range for a float", "gap", "-3.5e38"},
      {R"({"kind": "row", "gap": 1e-50})", "number out of range for a float", "gap", "1e-50"},
      {R"({"kind": "row", "frame": [0, 0, 0, 1e40]})", "number out of range for a float", "frame", "1e40"},
      // The root.
      {R"([{"kind": "row"}])", "expected an object", "", "["},
      {R"(  "row")", "expected an object", "", "\""},
      {"7", "expected an object", "", "7"},
      {"null", "expected an object", "", "null"},
      // Malformed text.
      {"", "malformed JSON", "", ""},
      {"   ", "malformed JSON", "", ""},
      {R"({"kind": "row"} x)", "malformed JSON", "", "x"},
      {R"({"kind": "row"}{})", "malformed JSON", "", "{}"},
      {R"({"kind": "row")", "malformed JSON", "", ""},
      {R"({"kind": "row",})", "malformed JSON", "", "}"},
      {R"({"kind": "row", "gap": 01})", "malformed JSON", "", "1}"},
      {R"({"kind": "row", "gap": .5})", "malformed JSON", "", ".5"},
      {R"({"kind": "row", "gap": +1})", "malformed JSON", "", "+1"},
      {R"({"kind": "row", "gap": NaN})", "malformed JSON", "", "NaN"},
      {R"({"kind": "row", "text": "\x"})", "malformed JSON", "", R"(\x)"},
      {R"({"kind": "row", "text": "\ud800"})", "malformed JSON", "", R"(\ud800)"},
      {"{\"kind\": \"row\", \"text\": \"a\nb\"}", "malformed JSON", "", "\nb"},
      {R"({'kind': 'row'})", "malformed JSON", "", "'"},
      {R"({"kind" "row"})", "malformed JSON", "", "\"row"},
      {R"({"children": [{"kind": "spacer"}, "kind": "row"})", "malformed JSON", "", R"(: "row")"},
      {std::string("{\"kind\": \"row\"}\0{\"kind\": \"row\"}", 31), "malformed JSON: a NUL byte", "",
       std::string(1, '\0')},
  };
  return kCases;
}

TEST(WidgetJson, RefusalsNameTheirKeyAndOffset) {
  for (const Refusal& c : refusals()) {
    // One call yields reason, key and offset, which the checks below compare separately so that a
    // failure tells which of the three is wrong.
    const ParseError e = refused(c.json);
    // An empty marker means the end of the text.
    const size_t at = c.at.empty() ? c.json.size() : c.json.find(c.at);
    // A marker with a typing mistake would give npos and then a baffling offset mismatch, so the
    // test stops here with the text of the case.
    ASSERT_NE(at, std::string::npos) << c.json;
    // Just the start of the reason is compared. For malformed text the rest is detail about the
    // fault, and for ranges a case may leave the bounds out. If the reason is shorter than the
    // wanted start, substr returns what there is and the check fails.
    EXPECT_EQ(e.reason.substr(0, c.reason.size()), c.reason) << c.json << ": " << e.reason;
    EXPECT_EQ(e.key, c.key) << c.json;
    EXPECT_EQ(e.offset, at) << c.json << ": " << widget_json::describe(e);
  }
}

// Builds a single chain: levels - 1 columns, each holding the next, with a spacer innermost. If
// lastOffset is given it ends up at the byte where the spacer starts, because each pass overwrites
// it. For 3 levels that is two columns, the spacer and then ]}]}.
std::string nestedColumns(size_t levels, size_t* lastOffset = nullptr) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) {
    // Taken before the piece is appended, so it is the offset of this level's opening brace.
    if (lastOffset != nullptr) *lastOffset = s.size();
    s += i + 1 < levels ? R"({"kind": "column", "children": [)" : R"({"kind": "spacer"})";
  }
  // Starts at 1 because the spacer closes itself: one ]} fewer than there are levels.
  for (size_t i = 1; i < levels; ++i) s += "]}";
  return s;
}

// The deepest tree taken has kMaxTreeDepth levels; a deeper one is refused
// at its first widget too deep, and nesting far beyond that stops the
// reader before it goes further.
TEST(WidgetJson, DeepNestingIsRefused) {
  // The chain has one widget per level, so the count equals the depth. Its 64 objects and 63
  // arrays make 127 nested containers, which stays within the reader's own bound of 132.
  const WidgetTree deepest = parsed(nestedColumns(kMaxTreeDepth));
  EXPECT_EQ(deepest.widgetCount(), kMaxTreeDepth);

  size_t last = 0;
  // 65 levels are 129 containers, still within 132, so it is the limit on tree depth that answers
  // and not the one on raw nesting. A column's opening is 32 bytes long, which puts the spacer at
  // 64 * 32 = 2048.
  const std::string tooDeep = nestedColumns(kMaxTreeDepth + 1, &last);
  const ParseError e = refused(tooDeep);
  EXPECT_EQ(e.reason, "tree deeper than 64 levels");
  // The widget that lies too deep is an element of a children array, so that is the key reported.
  EXPECT_EQ(e.key, "children");
  EXPECT_EQ(e.offset, last);

  // Far deeper: refused while reading, at the first container too deep.
  const ParseError widgets = refused(nestedColumns(100000));
  // Compares the first 13 characters, the length of "nested deeper". The 100000 levels come to
  // about 3.4 million bytes, under the input limit, so the depth is what gets refused and not the
  // size.
  EXPECT_EQ(widgets.reason.substr(0, 13), "nested deeper") << widgets.reason;
  const ParseError arrays = refused(std::string(1000000, '['));
  EXPECT_EQ(arrays.reason, "nested deeper than 132 arrays and objects");
  // The brackets at bytes 0 to 131 are the 132 that are taken; the next one, at byte 132, is
  // refused.
  EXPECT_EQ(arrays.offset, 132u);
  // 500000 pieces of 5 bytes are 2.5 million bytes, again under the input limit.
  const std::string objects = repeat(R"({"a":)", 500000);
  const ParseError o = refused(objects);
  // Each level is 5 bytes long, so the 133rd opening brace stands at 132 * 5 = 660.
  EXPECT_EQ(o.offset, 132u * 5);
  // Deep nesting inside a field's value is refused the same way.
  const ParseError inField = refused(R"({"kind": "row", "selection": )" + std::string(5000, '['));
  EXPECT_EQ(inField.reason.substr(0, 13), "nested deeper");
}

// The writer's text read back: it must parse, and writing what was read
// must give the same text, so every field the writer sees came back.
WidgetTree roundTrip(const Widget& root, std::string* text = nullptr) {
  // The writer returns a result that may be an error. As in parsed(), the failure is recorded and
  // a default tree returned, so the calling loop can go on.
  const auto written = widget_json::writeWidgetTree(root);
  if (!written) {
    ADD_FAILURE() << "not written: " << written.error();
    return {};
  }
  const WidgetTree back = parsed(*written);
  if (back.widgetCount() == 0) return back;
  // Comparing the two texts avoids comparing widgets member by member, and it also works for NaN,
  // which is written as the same text both times but would not equal itself.
  const auto again = widget_json::writeWidgetTree(back.root());
  EXPECT_TRUE(again && *again == *written) << shown(*written);
  // Set after both the writing and the reading have succeeded. On an earlier return the caller's
  // string keeps what it held.
  if (text != nullptr) *text = *written;
  return back;
}

// The predicate is run again after the round trip because equal texts are not enough: a key the
// writer forgot would be missing from both texts, and they would still match. Only the predicate
// notices that the value is gone.
TEST(WidgetJson, EveryFieldIsWrittenAndReadBack) {
  for (const FieldCase& c : kFieldCases) {
    const WidgetTree tree = parsed(R"({"kind": "text", )" + std::string(c.members) + "}");
    if (tree.widgetCount() == 0) continue;
    // The writer reads through the root into storage that this tree owns, so the tree has to stay
    // in scope during the call.
    const WidgetTree back = roundTrip(tree.root());
    if (back.widgetCount() == 0) continue;
    EXPECT_TRUE(c.holds(back.root())) << c.members;
  }
}

// A builder record is its kind alone; what differs from it is written.
TEST(WidgetJson, WrittenTreesHoldOnlyWhatDiffersFromTheBuilderRecord) {
  for (size_t k = 0; k < kWidgetKindCount; ++k) {
    const auto kind = static_cast<WidgetKind>(k);
    std::string text;
    roundTrip(widgetFromBuilderOptions(kind, {}), &text);
    // The whole text is compared, which also fixes the writer's form: no spaces after colons or
    // commas.
    EXPECT_EQ(text, R"({"kind":")" + std::string(widgetKindName(kind)) + R"("})");
  }
  Widget card = widgetFromBuilderOptions(WidgetKind::card, {});
  // One side differs from the card's 24, and the array is written with its four numbers, since the
  // key takes no fewer. The flag is still 1, and the writer has to state it, because the reader
  // takes a given padding as not defaulted.
  card.padding[0] = 5;
  std::string text;
  EXPECT_EQ(roundTrip(card, &text).root().paddingDefaulted, 1);
  EXPECT_EQ(text, R"({"kind":"card","padding":[5,24,24,24],"padding_defaulted":true})");
  // With the flag at 0 nothing more is written, although the card's record has 1: a given padding
  // already makes the reader clear it. What matters is what the reader would make of the text, not
  // just the difference from the builder record.
  card.paddingDefaulted = 0;
  EXPECT_EQ(roundTrip(card, &text).root().paddingDefaulted, 0);
  EXPECT_EQ(text, R"({"kind":"card","padding":[5,24,24,24]})");
}

TEST(WidgetJson, WholeTreesAreWrittenAndReadBack) {
  // Puts the awkward values side by side in one tree: negative zero, NaN and infinities, a
  // subnormal, control characters, bytes that are not UTF-8, an empty span, an empty label and an
  // empty selection object.
  const WidgetTree tree = parsed(
      "{\"kind\": \"column\", \"id\": 1, \"gap\": -0, \"frame\": [\"nan\", \"-inf\", \"inf\", 1e-40], "
      "\"children\": [{\"kind\": \"text\", \"id\": 2, \"text\": \"a\\\"b\\\\c\\u0001\\n\\u00e9\", "
      "\"placeholder\": \"\xFF\xFE raw\", \"spans\": [{\"text\": \"s\", \"scale\": 0.1, \"color\": 3}, {}]}, "
      "{\"kind\": \"chart\", \"chart_series\": [{\"values\": [1, \"nan\"], \"lower_values\": [0.5], "
      "\"label\": \"L\", \"kind\": 2}], \"chart_labels\": [\"x\", \"\"]}, "
      "{\"kind\": \"text_area\", \"code_language\": \"rust\", \"added_lines\": [1, 64, 128], \"removed_lines\": [2], "
      "\"selection\": {}, \"actions\": {\"press\": true}, \"expanded\": false, \"z_index\": -3}]}");
  ASSERT_EQ(tree.widgetCount(), 4u);
  const WidgetTree back = roundTrip(tree.root());
  ASSERT_EQ(back.widgetCount(), 4u);
  const Widget& root = back.root();
  // -0 equals 0 under ==, so a writer that compared by value with a record whose gap is 0 would
  // leave the key out and lose the sign.
  EXPECT_TRUE(std::signbit(root.gap));
  EXPECT_TRUE(std::isnan(root.frame.x));
  EXPECT_EQ(root.frame.y, -std::numeric_limits<float>::infinity());
  // A subnormal has to be written with enough digits to read back as the same float.
  EXPECT_EQ(root.frame.height, 1e-40f);
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].text, "a\"b\\c\x01\n\xC3\xA9");
  EXPECT_EQ(root.children[0].placeholder, "\xFF\xFE raw");
  ASSERT_EQ(root.children[0].spans.size(), 2u);
  EXPECT_EQ(root.children[0].spans[0].scale, 0.1f);
  // The second span was {}. It has to be written as an entry even though it holds nothing but
  // defaults, or the number of spans would change; its scale comes back as 1.
  EXPECT_EQ(root.children[0].spans[1].scale, 1);
  const ChartSeries& series = root.children[1].chartSeries[0];
  EXPECT_TRUE(std::isnan(series.values[1]));
  // Two values but one lower value: the lengths need not agree, and neither array is padded to
  // match the other.
  EXPECT_EQ(series.lowerValues.size(), 1u);
  EXPECT_EQ(root.children[1].chartLabels.size(), 2u);
  const Widget& code = root.children[2];
  // Compared with the tree first read instead of a number, so the check is that the language's
  // name and its code lead back to each other.
  EXPECT_EQ(code.codeLanguage, tree.root().children[2].codeLanguage);
  // 64 and 128 are the last bits of words 0 and 1, the places where a loop over the lines would
  // most easily stop one short.
  EXPECT_TRUE(code.addedLines.has(1) && code.addedLines.has(64) && code.addedLines.has(128));
  EXPECT_TRUE(code.removedLines.has(2) && !code.removedLines.has(1));
  // The selection was given as an empty object. It must be written although its members are at
  // their defaults, because being set at all is what sets it apart from no selection.
  EXPECT_TRUE(code.selection.has_value());
  EXPECT_EQ(code.expanded, uint8_t{0});
  EXPECT_EQ(code.zIndex, -3);
}

// What the reader would refuse is not written.
TEST(WidgetJson, TreesTheReaderRefusesAreNotWritten) {
  // The widget holds just a pointer to this, so it is declared first and lives longer than the
  // widget.
  const TerminalContent content;
  Widget terminal = widgetFromBuilderOptions(WidgetKind::terminal, {});
  terminal.terminal = &content;
  // This local name hides the refused() helper for the rest of the test.
  const auto refused = widget_json::writeWidgetTree(terminal);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "a terminal's content is not written");

  // The deepest tree the reader takes must still be written; one level more is refused below, so
  // reader and writer share the same bound.
  const WidgetTree deepest = parsed(nestedColumns(kMaxTreeDepth));
  roundTrip(deepest.root());
  Widget deeper = widgetFromBuilderOptions(WidgetKind::column, {});
  // Puts the 64-level tree under a new column, which makes 65 levels. The span borrows the root
  // and copies nothing, so deepest must stay alive while deeper is used.
  deeper.children = std::span<const Widget>(&deepest.root(), 1);
  const auto tooDeep = widget_json::writeWidgetTree(deeper);
  ASSERT_FALSE(tooDeep.has_value());
  EXPECT_EQ(tooDeep.error(), "tree deeper than 64 levels");
}

TEST(WidgetJson, SizeAndCountLimits) {
  // Exactly the largest text taken, then one byte more.
  const std::string head = R"({"kind": "text", "text": ")";
  const std::string tail = R"("})";
  // The head is 26 bytes and the tail 2, so the text field is filled with 4194304 - 28 = 4194276
  // letters.
  std::string largest = head + std::string(kMaxInputBytes - head.size() - tail.size(), 'a') + tail;
  // Checks the arithmetic of the test itself, so that a slip there isn't taken for a fault in the
  // reader's limit.
  ASSERT_EQ(largest.size(), kMaxInputBytes);
  const WidgetTree big = parsed(largest);
  ASSERT_EQ(big.widgetCount(), 1u);
  EXPECT_EQ(big.root().text.size(), kMaxInputBytes - head.size() - tail.size());
  // The extra letter goes inside the quoted text. The JSON stays well formed, so the size is the
  // one thing left to refuse.
  largest.insert(head.size(), "a");
  const ParseError tooLarge = refused(largest);
  EXPECT_EQ(tooLarge.reason, "input larger than 4194304 bytes");
  // The offset is that of the first byte past the limit, not that of a key or value.
  EXPECT_EQ(tooLarge.offset, kMaxInputBytes);

  // kMaxWidgets widgets in all are taken; one more is refused at its object.
  const std::string open = R"({"kind": "column", "children": [)";
  // Carries its own comma so that it can be repeated; the comma after the last child is turned
  // into the closing bracket below.
  const std::string child = R"({"kind": "spacer"},)";
  // The root counts as a widget too, so it may have kMaxWidgets - 1 children, that is 65535.
  std::string most = open + repeat(child, kMaxWidgets - 1);
  most.back() = ']';
  most += '}';
  EXPECT_EQ(parsed(most).widgetCount(), kMaxWidgets);
  std::string tooMany = open + repeat(child, kMaxWidgets);
  tooMany.back() = ']';
  tooMany += '}';
  const ParseError e = refused(tooMany);
  EXPECT_EQ(e.reason, "more than 65536 widgets");
  // The root and the first 65535 children fill the limit, and the next child is refused at its
  // opening brace. With 32 bytes of opening and 19 per child that is 32 + 19 * 65535 = 1245197.
  EXPECT_EQ(e.offset, open.size() + child.size() * (kMaxWidgets - 1));
}

// A valid tree cut short at every byte, and with bytes replaced by ones that
// break it in every way: each answer is a tree or a refusal inside the text.
TEST(WidgetJson, HostileTextIsRefusedWithoutACrash) {
  const std::string valid = R"({"kind": "column", "id": 1, "gap": 4, "padding": [1, 2, 3, 4], "children": [
      {"kind": "text", "text": "h\u00e9llo", "spans": [{"text": "a", "link": "b", "scale": "inf", "color": 3}]},
      {"kind": "chart", "chart_series": [{"values": [1, -2.5e3, "nan"], "kind": 1}], "chart_labels": ["x"]},
      {"kind": "button", "frame": [0, 0, 80, 28], "background": [1, 0, 0, 1], "z_index": -3, "selected": true,
       "selection": {"anchor": 1}, "actions": {"press": true}, "anchor_point": null}
    ]})";
  // Makes sure the starting text is valid; otherwise the changed copies might be refused for a
  // fault they all share.
  ASSERT_EQ(parsed(valid).widgetCount(), 4u);
  // Takes either answer, because some changes leave a valid tree, such as a digit replaced by 9.
  // For a refusal it asks for a reason and an offset within the text.
  auto check = [](const std::string& text) {
    const auto tree = parseWidgetTree(text);
    if (tree) {
      (void)tree->root().kind;
      return;
    }
    // The offset may equal the size: a text that breaks off early is refused at its end, one past
    // the last byte.
    EXPECT_LE(tree.error().offset, text.size()) << text;
    EXPECT_FALSE(tree.error().reason.empty()) << text;
  };
  // Starts with the empty text and stops one byte short of the whole, which was checked above.
  for (size_t n = 0; n < valid.size(); ++n) check(valid.substr(0, n));
  // An array of characters and not a string, so the NUL is an ordinary entry that the loop
  // reaches. The others are structural characters, a backslash, pieces of numbers and literals,
  // and a byte that does not occur in UTF-8.
  static const char kBytes[] = {'"', '{', '}', '[', ']', ',', ':', '\\', '\0', '\xFF', '9', '-', 'e', ' ', 'n'};
  for (size_t i = 0; i < valid.size(); ++i) {
    for (const char b : kBytes) {
      // Starts from the valid text again each time, so a copy differs from it in at most one byte.
      std::string s = valid;
      s[i] = b;
      check(s);
    }
  }
  // Adds texts that cutting or replacing one byte of the valid tree does not give, such as a
  // leading byte order mark, a broken surrogate pair, a comment, and numbers far beyond the range
  // of their type.
  const char* const kHostile[] = {
      "{",
      "}",
      "[",
      "]",
      "\"",
      "{\"",
      "{\"kind\"",
      "{\"kind\":",
      "{\"kind\":\"",
      "\xEF\xBB\xBF{\"kind\": \"row\"}",
      "{\"kind\": \"row\", \"text\": \"\\u12\"}",
      "{\"kind\": \"row\", \"text\": \"\\uD800\\u0041\"}",
      "{\"kind\": \"row\", \"gap\": 1e99999}",
      "{\"kind\": \"row\", \"gap\": -}",
      "{\"kind\": \"row\", \"gap\": 1.}",
      "{\"kind\": \"row\", \"id\": 99999999999999999999999999999999999999}",
      "tru",
      "nul",
      "fals",
      "{\"kind\": \"row\", \"hidden\": tru}",
      "{\"kind\": \"row\" /* comment */}",
  };
  // Each literal becomes a std::string up to its first NUL, so an entry with a NUL inside would be
  // cut there and needs an explicit length instead.
  for (const char* h : kHostile) check(h);
}

}  // namespace
}  // namespace vorlin
