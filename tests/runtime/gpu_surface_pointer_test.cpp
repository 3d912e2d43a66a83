// Pointer input through the whole surface dispatch: a click's command
// before its pointer event, an invalid command stopping the input, and a
// seeded run of hostile pointer input over a tree of every interactive
// kind that never leaves a press, a batch or a long chain behind.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::GpuSurfaceInput;
using vorlin::platform::types::GpuSurfaceInputKind;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::RecordingApp;
namespace gse = vorlin::runtime::gpu_surface_events;
namespace vwt = vorlin::runtime::view_widget_tree;

namespace {

// Holds one view of 400 by 400 and sends every input through the full dispatch, so the order of
// events and the state left behind are those an application would meet.
struct PointerDispatch : testing::Test {
  Headless h;
  RecordingApp app;
  size_t canvas = 0;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 400, 400}));
    // The view was just added at the end, so the last index is its own.
    canvas = h.rt->views.size() - 1;
  }
  runtime::view::RuntimeView& view() { return h.rt->views[canvas]; }
  // The fixed default timestamp is enough for tests that do not depend on timing; the random run
  // passes its own.
  Status dispatch(GpuSurfaceInputKind kind, float x, float y, uint32_t button = 0, uint64_t timeNs = 1) {
    GpuSurfaceInput in;
    in.windowId = 1;
    in.label = "canvas";
    in.kind = kind;
    in.x = x;
    in.y = y;
    in.button = button;
    in.timestampNs = timeNs;
    return gse::dispatchGpuSurfaceInput(*h.rt, app.binding(), in);
  }
};

TEST_F(PointerDispatch, AClickSendsItsCommandBeforeThePointerEvent) {
  std::vector<WidgetLayoutNode> nodes = {kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 400, 400}),
                                         kindNode(WidgetKind::button, 2, 1, 0, {0, 0, 100, 30}),
                                         kindNode(WidgetKind::button, 3, 1, 0, {0, 40, 100, 30})};
  // The name that is expected to arrive as a command when this button is clicked.
  nodes[1].widget.action = "app.save";
  // A name no install takes, planted past the install's checks.
  nodes[2].widget.action = "bad/name";
  plantLayout(view(), nodes);
  ASSERT_TRUE(dispatch(GpuSurfaceInputKind::pointer_down, 10, 10));
  // Drops what the press reported, so the list below holds the release's events only.
  app.seen.clear();
  ASSERT_TRUE(dispatch(GpuSurfaceInputKind::pointer_up, 10, 10));
  std::vector<RuntimeEventKind> kinds;
  for (const auto& s : app.seen) kinds.push_back(s.kind);
  // The application hears of the command before the pointer event that caused it, and of the raw
  // input last.
  EXPECT_EQ(kinds, (std::vector{RuntimeEventKind::command, RuntimeEventKind::canvas_widget_pointer,
                                RuntimeEventKind::gpu_surface_input}));

  // A name no command may have stops the input before its pointer event.
  ASSERT_TRUE(dispatch(GpuSurfaceInputKind::pointer_down, 10, 50));
  app.seen.clear();
  EXPECT_EQ(dispatch(GpuSurfaceInputKind::pointer_up, 10, 50).error(), ErrorName::InvalidCommand);
  // Not even the raw input is reported: the error ends the input before anything is sent.
  EXPECT_TRUE(app.seen.empty());
  // The failing path has to close the batch and end the press just as the successful one does;
  // otherwise the button would stay pressed.
  EXPECT_EQ(h.rt->refreshBatch.depth, 0u);
  EXPECT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u);
  EXPECT_EQ(view().widgets.pressedWidgetId, 0u);
}

TEST_F(PointerDispatch, HostilePointerInputLeavesNothingBehind) {
  // One widget of every interactive kind in a column, a split with its
  // divider, a popover anchored to a row, a hoverable chart, and 40 nested
  // hover-message columns around a button.
  std::vector<WidgetLayoutNode> nodes = {kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 400, 400})};
  // Ids are handed out in the order of the pushes, from 2 on, so each node's id stays unique when
  // a kind is added.
  uint64_t id = 2;
  float y = 0;
  for (const WidgetKind kind : {WidgetKind::button,
                                WidgetKind::toggle_button,
                                WidgetKind::icon_button,
                                WidgetKind::select,
                                WidgetKind::text_input,
                                WidgetKind::text_field,
                                WidgetKind::search_field,
                                WidgetKind::combo_box,
                                WidgetKind::text_area,
                                WidgetKind::menu_item,
                                WidgetKind::list_item,
                                WidgetKind::data_cell,
                                WidgetKind::segmented_control,
                                WidgetKind::checkbox,
                                WidgetKind::radio,
                                WidgetKind::switch_,
                                WidgetKind::toggle_icon_button,
                                WidgetKind::slider,
                                WidgetKind::accordion,
                                WidgetKind::resizable_panel,
                                WidgetKind::terminal,
                                WidgetKind::scroll}) {
    // The 22 widgets, each 10 high, fill the left half from y 0 to 220, so a random point there
    // often changes widget between two inputs.
    nodes.push_back(kindNode(kind, id++, 1, 0, {0, y, 200, 10}));
    y += 10;
  }
  // Taken before the push, so it is the split's own index, 23, which its panes and divider name as
  // their parent.
  const size_t split = nodes.size();
  nodes.push_back(kindNode(WidgetKind::split, id++, 1, 0, {200, 0, 200, 40}));
  nodes.push_back(kindNode(WidgetKind::column, id++, 2, split, {200, 0, 95, 40}));
  // The divider lies between two panes of 95: 200 + 95 = 295, and 295 + 10 = 305, where the second
  // pane starts.
  nodes.push_back(kindNode(WidgetKind::split_divider, id++, 2, split, {295, 0, 10, 40}));
  nodes.push_back(kindNode(WidgetKind::column, id++, 2, split, {305, 0, 95, 40}));
  // The row's index, 27; the popover pushed right after it is therefore at row + 1, which its
  // button names as parent.
  const size_t row = nodes.size();
  nodes.push_back(kindNode(WidgetKind::row, id++, 1, 0, {200, 50, 100, 20}));
  nodes.back().widget.actions.press = 1;
  nodes.push_back(kindNode(WidgetKind::popover, id++, 2, row, {200, 70, 100, 60}));
  // The popover starts at y 70, where its row ends, so it lies outside its parent's frame.
  nodes.back().widget.anchoredSurface = 1;
  nodes.push_back(kindNode(WidgetKind::button, id++, 3, row + 1, {200, 70, 100, 20}));
  nodes.push_back(kindNode(WidgetKind::chart, id++, 1, 0, {200, 140, 200, 60}));
  nodes.back().widget.hoverable = 1;
  nodes.back().widget.chartHoverDetail = 1;
  size_t parent = 0;
  for (uint64_t depth = 1; depth <= 30; ++depth) {
    // Every column has the same frame, so one point inside it is over the whole nest at once,
    // which makes the longest hover chain.
    nodes.push_back(kindNode(WidgetKind::column, id++, depth, parent, {200, 220, 200, 180}));
    nodes.back().widget.hasHoverHandler = 1;
    nodes.back().widget.hoverable = 1;
    // Has to follow the push: the next column hangs under the one just added.
    parent = nodes.size() - 1;
  }
  nodes.push_back(kindNode(WidgetKind::button, id++, 31, parent, {200, 220, 50, 20}));
  nodes.back().widget.hasHoverHandler = 1;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(view(), nodes));

  std::mt19937 random(55);
  // Values no ordinary pointer sends, next to the edge itself: 400 is the far border of the view
  // and 399.99 lies just inside.
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       3e38f,
                       -3e38f,
                       400,
                       399.99f,
                       0};
  // Half the draws are the primary button, so presses and clicks still happen often. Button 1 is
  // left to the secondary button's own tests.
  const uint32_t buttons[] = {0, 0, 0, 2, 7, 0xFFFFFFFFu};
  const auto coordinate = [&]() {
    // One coordinate in eight is odd; the others run from -10 to 409, a little past each edge. The
    // cast comes before the subtraction, since unsigned 3 - 10 would wrap.
    return random() % 8 == 0 ? odd[random() % 8] : static_cast<float>(random() % 420) - 10;
  };
  uint64_t now = 1'000'000'000;
  for (int step = 0; step < 4000; ++step) {
    // Takes the kinds with the values 0 to 5, so a change in the order of that enumeration changes
    // what is tested.
    const auto kind = static_cast<GpuSurfaceInputKind>(random() % 6);
    // Gaps run from nothing to just under 0.4 s, so clicks come both close together and apart.
    now += random() % 400'000'000;
    // One stamp in ten is 0, earlier than those before it; the clock itself keeps running, so the
    // next stamp jumps back up.
    const uint64_t stamp = random() % 10 == 0 ? 0 : now;
    ASSERT_TRUE(dispatch(kind, coordinate(), coordinate(), buttons[random() % 6], stamp)) << step;
    const auto& w = view().widgets;
    ASSERT_EQ(h.rt->refreshBatch.depth, 0u) << step;
    ASSERT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u) << step;
    ASSERT_LE(w.pointer.clickCount, 3) << step;
    // The nested columns and the button inside them offer 31 hover handlers at one point, right up
    // against this limit.
    ASSERT_LE(w.hoverChain.size(), 32u) << step;
    // Either kind must end the press, whatever the button, position or time of the input.
    if (kind == GpuSurfaceInputKind::pointer_up || kind == GpuSurfaceInputKind::pointer_exit) {
      ASSERT_EQ(w.pressedWidgetId, 0u) << step;
    }
  }
}

}  // namespace
