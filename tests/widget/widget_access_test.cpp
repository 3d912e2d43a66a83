/*
 * Checks how a widget's text selection is turned into a byte range. Each case fills a widget, asks
 * widgetTextSelectionRange for the range and compares start, end and the presence flag. The two
 * ends may arrive in either order or lie past the text; they must come back ordered, clamped to
 * the text length and moved back to the first byte of a character. A button, or a text without a
 * selection, gives zeros with the flag off.
 */
#include "vorlin/widget/widget_access.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vorlin::test::widget_access_tests {

using widget_access::widgetTextSelectionRange;

// The literal is split before "b" because a hex escape takes in every hex digit that follows it,
// so \xAC and b would merge.
TEST(WidgetTextSelectionRange, OrderedClampedAndSnapped) {
  // "aé€b": a 0, é 1..2, € 3..5, b 6; 7 bytes.
  constexpr std::string_view kText =
      "a\xC3\xA9\xE2\x82\xAC"
      "b";
  const struct {
    const char* name;
    WidgetKind kind;
    std::optional<TextSelection> selection;
    uint64_t start, end;
    uint8_t present;
  } cases[] = {
      {"ordered", WidgetKind::text, TextSelection{1, 6, 0}, 1, 6, 1},
      {"focus before anchor", WidgetKind::text, TextSelection{6, 1, 0}, 1, 6, 1},
      {"anchor past the end", WidgetKind::text, TextSelection{100, 3, 0}, 3, 7, 1},
      {"both past the end", WidgetKind::text, TextSelection{100, 200, 0}, 7, 7, 1},
      {"inside characters", WidgetKind::text, TextSelection{5, 2, 0}, 1, 3, 1},
      {"both inside one character", WidgetKind::text, TextSelection{4, 5, 0}, 3, 3, 1},
      {"collapsed", WidgetKind::text, TextSelection{0, 0, 0}, 0, 0, 1},
      {"text input", WidgetKind::text_input, TextSelection{6, 2, 1}, 1, 6, 1},
      {"text area", WidgetKind::text_area, TextSelection{1, 7, 0}, 1, 7, 1},
      {"no selection", WidgetKind::text, std::nullopt, 0, 0, 0},
      {"a button", WidgetKind::button, TextSelection{1, 6, 0}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Widget w;
    w.kind = c.kind;
    w.text = kText;
    w.selection = c.selection;
    const auto r = widgetTextSelectionRange(w);
    EXPECT_EQ(r.present, c.present);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
  }
  // Stray continuation bytes belong to no character: an end among them
  // moves back over all of them, as the semantics tree reports the range.
  Widget stray;
  stray.kind = WidgetKind::text;
  stray.text = "a\x80\x80\x80\x80z";
  stray.selection = TextSelection{3, 4, 0};
  const auto s = widgetTextSelectionRange(stray);
  EXPECT_EQ(s.start, 0u);
  EXPECT_EQ(s.end, 0u);
  // In an empty text 5 and 9 both clamp to 0, and the selection still counts as present.
  Widget empty;
  empty.kind = WidgetKind::text;
  empty.selection = TextSelection{5, 9, 0};
  const auto r = widgetTextSelectionRange(empty);
  EXPECT_EQ(r.present, 1);
  EXPECT_EQ(r.start, 0u);
  EXPECT_EQ(r.end, 0u);
}

}  // namespace vorlin::test::widget_access_tests
