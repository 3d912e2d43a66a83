// Variable-extent virtual lists in the build-and-layout pass: the eight
// extent tables (bound, recycled, the ninth refused with a warning), the
// measured corrections and their eviction, and the second iteration when
// what was built does not cover the scroll window.
#include <gtest/gtest.h>

#include "app/harness.hpp"

namespace vorlin::test::ui_app_virtual {

using namespace ui_app_harness;

// Ties the page-allocated state to the test's scope, so an ASSERT that returns early still frees
// it through the destructor.
struct StateBox {
  ua::UiAppState* state = pageNew<ua::UiAppState>();
  ~StateBox() { pageDelete(state); }
};

TEST(UiAppExtentTables, BindRecycleAndRefuseTheNinth) {
  StateBox box;
  ua::UiAppState& s = *box.state;
  // Key 0 gets no table, even while all eight are still free.
  EXPECT_EQ(ua::virtualExtentResolve(s, 0), nullptr);
  virtual_extents::VirtualExtentTable* tables[8];
  // Each key is also pushed as a window, because a table counts as in use while its list is among
  // the windows of the last pass. Without the push, a later key could take over the table.
  for (uint64_t k = 1; k <= 8; ++k) {
    tables[k - 1] = ua::virtualExtentResolve(s, k);
    ASSERT_NE(tables[k - 1], nullptr);
    (void)s.virtualWindows.push({.key = k, .itemCount = 10, .variableExtent = true});
  }
  EXPECT_EQ(ua::virtualExtentResolve(s, 4), tables[3]) << "a bound key keeps its table";
  ::testing::internal::CaptureStderr();
  // All eight keys still have a window here, so there is nothing to recycle. The second call shows
  // that the warning is repeated and not held back after the first time.
  EXPECT_EQ(ua::virtualExtentResolve(s, 9), nullptr);
  EXPECT_EQ(ua::virtualExtentResolve(s, 9), nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "warning(omber_ui_app): more than 8 variable-extent virtual lists alive at once "
      "(canvas.ui_builder.max_virtual_windows) - the excess builds from estimates alone, without measured "
      "corrections\n";
  EXPECT_EQ(err, line + line) << "written every time";
  // When list 3 was not built by the last pass, its table is recycled, emptied.
  tables[2]->itemCount = 55;
  (void)tables[2]->setCorrection(1, 5);
  // Keys were pushed from 1 upwards, so index 2 holds key 3, whose table is tables[2]. The count
  // of 55 and the one correction set above would show up if key 9 took the table over unemptied.
  s.virtualWindows.removeAt(2);
  EXPECT_EQ(ua::virtualExtentResolve(s, 9), tables[2]);
  EXPECT_EQ(tables[2]->itemCount, 0u);
  EXPECT_TRUE(tables[2]->corrections.empty());
}

// A list widget (id 1) whose rows carry their item index, each row 30 high
// where the table estimates 20.
struct ListTree {
  // The children spans point into this vector and at the list member, so a tree has to stay where
  // it was built while a pass reads it. The vector gets its full size before the span is taken.
  std::vector<Widget> rows;
  Widget list;
  Widget root;

  explicit ListTree(size_t count, float rowHeight = 30, uint32_t firstIndex = 0) {
    rows.resize(count);
    for (size_t i = 0; i < count; ++i) {
      rows[i].kind = WidgetKind::spacer;
      rows[i].frame = {0, 0, 100, rowHeight};
      // Lets a tree of one row stand for a row far down the list, such as item 50 or item 5000.
      rows[i].setIndex = static_cast<uint32_t>(firstIndex + i);
    }
    list.kind = WidgetKind::column;
    list.id = 1;
    list.children = rows;
    root.kind = WidgetKind::column;
    root.children = std::span<const Widget>(&list, 1);
  }
};

struct MeasureFixture : ::testing::Test {
  StateBox box;
  Headless h;
  ui::Arena arena;
  tokens::DesignTokens tokens;

  MeasureFixture() { tokens::DesignTokens::theme(tokens, {}); }

  // Key 1 is the id of ListTree's list and the key of the window in pass(), so the test and the
  // pass work on the same table.
  virtual_extents::VirtualExtentTable& table(uint64_t items) {
    auto* t = ua::virtualExtentResolve(*box.state, 1);
    t->itemCount = items;
    t->defaultExtent = 20;
    return *t;
  }

  // Runs one layout pass over a hand-made tree. The window claims that all items are built,
  // however few rows the tree holds, so coverage gives no reason for a second iteration. A result
  // of false means one iteration was enough.
  Result<bool> pass(const ListTree& tree, uint64_t items, bool allowSecond = true) {
    ui::Ui builder(arena);
    builder.addVirtualWindow(
        {.key = 1, .itemCount = items, .firstBuilt = 0, .endBuilt = items, .estimatedExtent = 20, .variableExtent = true});
    ui::Tree t;
    t.root = &tree.root;
    return ua::layoutPass(*box.state, t, builder, {0, 0, 400, 300}, tokens, "console", allowSecond);
  }
};

TEST_F(MeasureFixture, MeasuredRowsStoreTheirDifferenceFromTheEstimate) {
  auto& t = table(5);
  const ListTree tree(5);
  ASSERT_TRUE(pass(tree, 5));
  ASSERT_EQ(t.corrections.size(), 5u);
  // Measured 30 less the estimated 20 gives 10. The offset of item 3 is then three estimates plus
  // three corrections: 60 + 30 = 90.
  EXPECT_FLOAT_EQ(t.corrections[0].delta, 10);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(3), 90);
  // The same heights again: nothing changes.
  ASSERT_TRUE(pass(tree, 5));
  EXPECT_EQ(t.corrections.size(), 5u);
}

TEST_F(MeasureFixture, RowsWithinAQuarterPointOfTheEstimateStoreNothing) {
  auto& t = table(5);
  // Height 20.2 differs from the estimate by 0.2, which is below the quarter point.
  const ListTree tree(5, 20.2f);
  const auto again = pass(tree, 5);
  ASSERT_TRUE(again);
  EXPECT_TRUE(t.corrections.empty());
  EXPECT_FALSE(*again) << "nothing drifted and everything is built: one iteration";
}

TEST_F(MeasureFixture, AFullTableEvictsTheFarthestCorrectionOrDropsTheNewOne) {
  auto& t = table(10'000);
  // 2048 corrections on items 100..2147 (anchor 0).
  for (uint64_t i = 0; i < virtual_extents::kMaxCorrections; ++i) ASSERT_TRUE(t.setCorrection(100 + i, 3));
  // Item 50 is nearer the anchor than the farthest (2147): 2147 goes.
  const ListTree nearer(1, 30, 50);
  ASSERT_TRUE(pass(nearer, 10'000));
  // One correction came in and one went out, so the count stays at its limit. Corrections are
  // ordered by key, which puts item 50 first and leaves 2146 as the last.
  ASSERT_EQ(t.corrections.size(), virtual_extents::kMaxCorrections);
  EXPECT_EQ(t.corrections[0].key, 50u);
  EXPECT_EQ(t.corrections.back().key, 2146u);
  // Item 5000 is farther than both ends: not stored.
  const ListTree farther(1, 30, 5000);
  ASSERT_TRUE(pass(farther, 10'000));
  EXPECT_EQ(t.corrections.back().key, 2146u);
}

// What the view reports as built comes from endBuilt and does not follow scroll, so a test can
// keep the window uncovered through every iteration.
struct VirtualModel {
  float scroll = 0;
  uint64_t endBuilt = 30;
};

Status virtualView(Widget& out, ui::Ui& builder, const VirtualModel& m) {
  std::span<Widget> list = builder.widgets(1);
  if (list.empty()) return fail(ErrorName::OutOfMemory);
  list[0].kind = WidgetKind::column;
  list[0].id = 1;
  list[0].value = m.scroll;
  // With rows of 20, the 240-high list shows 12 items at a time.
  list[0].itemExtent = 20;
  list[0].frame = {0, 0, 320, 240};
  builder.addVirtualWindow({.key = 1, .itemCount = 100, .firstBuilt = 0, .endBuilt = m.endBuilt, .estimatedExtent = 20});
  out.kind = WidgetKind::column;
  out.children = list;
  return {};
}

TEST(UiAppVirtualWindows, AScrollBeyondWhatWasBuiltRunsOneMoreIteration) {
  Headless h;
  h.reserveMain();
  ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
  using VApp = ua::UiAppWithFeatures<VirtualModel, CounterMsg>;
  VApp::Options o;
  o.canvasLabel = "console";
  o.view = &virtualView;
  VApp* app = VApp::create(o);
  ASSERT_NE(app, nullptr);
  runtime::RuntimeEvent frame;
  frame.kind = RuntimeEventKind::gpu_surface_frame;
  frame.gpuFrame.windowId = 1;
  frame.gpuFrame.label = "console";
  frame.gpuFrame.width = 320;
  frame.gpuFrame.height = 240;
  // The first surface frame brings about the first build, so no explicit rebuild is needed before
  // the counter is read.
  ASSERT_TRUE(VApp::eventFn(app, h.rt, &frame));
  EXPECT_EQ(app->passes, 1u) << "items 0..29 cover a 240-point window at offset 0";
  // 1000 / 20 = 50, so items 50 to 61 are visible while the view still reports 0 to 29. The extra
  // iteration does not cover them either, and the count going from 1 to 3 shows that the loop
  // stops there.
  app->model.scroll = 1000;
  ASSERT_TRUE(app->rebuild(*h.rt, 1));
  EXPECT_EQ(app->passes, 3u) << "offset 1000 needs items from 50: exactly one more iteration";
  VApp::destroy(app);
}

}  // namespace vorlin::test::ui_app_virtual
