// The app's own icons: their shape in the table, and their lookup and
// painting once installed into the framework's icon lookup as the process
// entry installs them.
#include "wrenly/main/app_icons.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vorlin/paint/parts/icons.hpp"

namespace {

using vorlin::commands::CanvasCommand;
using vorlin::commands::CanvasCommandKind;
using vorlin::commands::CanvasPathVerb;
using vorlin::icons::IconPaintMode;
using vorlin::icons::VectorIcon;

// Every point an element uses lies inside the view box.
void expectAppIconInsideItsBox(const VectorIcon& icon) {
  const auto& box = icon.viewBox;
  for (const auto& e : icon.elements) {
    // A cubic uses all three points, a close none, and any other verb is checked by `p0` alone.
    // Checking a cubic's control points is enough, since the curve never leaves the hull they
    // span.
    const int used = e.verb == CanvasPathVerb::cubic_to ? 3 : e.verb == CanvasPathVerb::close ? 0 : 1;
    const vorlin::commands::Point pts[3] = {e.p0, e.p1, e.p2};
    for (int p = 0; p < used; ++p) {
      EXPECT_GE(pts[p].x, box.x);
      EXPECT_LE(pts[p].x, box.x + box.width);
      EXPECT_GE(pts[p].y, box.y);
      EXPECT_LE(pts[p].y, box.y + box.height);
    }
  }
}

TEST(AppIcons, LogoAndLogotypeAreFilledInThePaintersColour) {
  const auto table = wrenly::main::appIcons();
  ASSERT_EQ(table.size(), 2u);
  struct Want {
    const char* name;
    float width, height;
    size_t runs;
  };
  const Want wants[] = {{"logo", 192, 192, 2}, {"logotype", 735, 192, 8}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(wants[i].name);
    EXPECT_EQ(table[i].name, wants[i].name);
    const VectorIcon& icon = *table[i].icon;
    EXPECT_EQ(icon.viewBox.x, 0);
    EXPECT_EQ(icon.viewBox.y, 0);
    EXPECT_EQ(icon.viewBox.width, wants[i].width);
    EXPECT_EQ(icon.viewBox.height, wants[i].height);
    ASSERT_EQ(icon.runs.size(), wants[i].runs);
    // `next` is where the following run has to begin. Runs of 5 and 7 elements must start at 0 and
    // 5, so no element between them is skipped or drawn twice.
    uint64_t next = 0;
    for (const auto& run : icon.runs) {
      EXPECT_EQ(run.fillMode, IconPaintMode::current);
      EXPECT_EQ(run.strokeMode, IconPaintMode::none);
      EXPECT_EQ(run.first, next);
      // Fatal checks, because the lines below index the elements with these numbers. The smallest
      // run allowed is a move, one segment and a close.
      ASSERT_GT(run.count, 2u);
      ASSERT_LE(run.first + run.count, icon.elements.size());
      EXPECT_EQ(icon.elements[run.first].verb, CanvasPathVerb::move_to);
      EXPECT_EQ(icon.elements[run.first + run.count - 1].verb, CanvasPathVerb::close);
      next = run.first + run.count;
    }
    expectAppIconInsideItsBox(icon);
  }
}

TEST(AppIcons, InstalledTheyResolveAndPaintAsFills) {
  const auto table = wrenly::main::appIcons();
  // This lookup has to come before the install, and it holds only while nothing else in the
  // process has installed the table.
  EXPECT_EQ(vorlin::icons::resolve("app:logo"), nullptr);
  ASSERT_TRUE(vorlin::icons::installAppEntries(table));
  EXPECT_EQ(vorlin::icons::resolve("app:logo"), table[0].icon);
  EXPECT_EQ(vorlin::icons::resolve("logo"), table[0].icon);
  EXPECT_EQ(vorlin::icons::resolve("app:logotype"), table[1].icon);
  EXPECT_EQ(vorlin::icons::resolve("logotype"), table[1].icon);

  std::vector<CanvasCommand> buffer(64);
  auto writer = std::make_unique<vorlin::WidgetCommandWriter>(std::span(buffer));
  // Half size, centred vertically in a 100-point-high rectangle.
  ASSERT_TRUE(vorlin::widget_render_controls::emitVectorIcon(*writer, 2, 0, {0, 0, 367.5f, 100}, {1, 1, 1, 1},
                                                             *vorlin::icons::resolve("app:logotype")));
  const auto written = writer->written();
  // One transform, a fill for each of the logotype's eight runs, and a closing transform make ten.
  ASSERT_EQ(written.size(), 10u);
  EXPECT_TRUE(written[0].is(CanvasCommandKind::transform));
  // The scale is 367.5 / 735 = 0.5, which makes the icon 96 points high; the 4 points left of 100
  // are shared above and below, so it moves down by 2.
  EXPECT_FLOAT_EQ(written[0].transform.matrix.a, 0.5f);
  EXPECT_FLOAT_EQ(written[0].transform.matrix.ty, 2);
  for (size_t i = 1; i < 9; ++i) {
    EXPECT_TRUE(written[i].is(CanvasCommandKind::fill_path)) << i;
    // Entry 0 is the transform, so run 0 is painted by entry 1 and the id is built from `i - 1`.
    EXPECT_EQ(written[i].fillPath.objectId, vorlin::widget_render_controls::vectorIconObjectId(2, 0, i - 1, false))
        << i;
  }
  EXPECT_TRUE(written[9].is(CanvasCommandKind::transform));
}

}  // namespace
