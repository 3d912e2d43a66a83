/*
 * Builds a tree of eight nodes as a member of the fixture and gives it to the runtime in SetUp, so
 * a derived fixture changes a node first and calls this SetUp after. Both views are created before
 * the layout is set, because the layout names its view by window and label. The display list is
 * emitted last, from the layout just set. canvas() finds the first view by position, which relies
 * on that view being created first.
 */
#pragma once
// The automation widget tests' fixture: a headless runtime with two canvas
// views in the main window, the first holding a small widget tree of every
// case the performers tell apart.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/widget/tokens.hpp"

namespace automation_widget_dispatch_test {

using namespace vorlin;
using namespace vorlin::test::windows_harness;

enum : uint64_t { kRoot = 1, kButton = 2, kInput = 3, kDisabled = 4, kHidden = 5, kColumn = 6, kItem = 7, kGone = 8 };

inline std::vector<WidgetLayoutNode> tree() {
  std::vector<WidgetLayoutNode> nodes = {
      layoutNode(kRoot, 0, {0, 0, 300, 200}),       layoutNode(kButton, 1, {10, 10, 80, 30}, 0),
      layoutNode(kInput, 1, {100, 10, 150, 30}, 0), layoutNode(kDisabled, 1, {10, 50, 80, 30}, 0),
      layoutNode(kHidden, 1, {100, 50, 80, 30}, 0), layoutNode(kColumn, 1, {10, 90, 80, 30}, 0),
      layoutNode(kItem, 1, {100, 90, 80, 30}, 0),   layoutNode(kGone, 1, {500, 500, 80, 30}, 0),
  };
  // The nodes stand in id order and ids start at 1, so nodes[i] is the widget with id i + 1.
  nodes[1].widget.kind = WidgetKind::button;
  nodes[2].widget.kind = WidgetKind::text_input;
  nodes[3].widget.kind = WidgetKind::button;
  nodes[3].widget.disabled = 1;
  nodes[4].widget.kind = WidgetKind::list_item;
  nodes[4].widget.hidden = 1;
  nodes[5].widget.kind = WidgetKind::column;
  nodes[6].widget.kind = WidgetKind::list_item;
  nodes[7].widget.kind = WidgetKind::list_item;
  // The root clips to 300 by 200, so kGone at 500, 500 is neither hidden nor disabled yet lies
  // wholly out of sight.
  nodes[0].widget.clipsContent = 1;
  return nodes;
}

struct AutomationWidget : ::testing::Test {
  Headless h;
  std::vector<WidgetLayoutNode> nodes = tree();
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 300, 200}));
    ASSERT_TRUE(h.view(1, "other", ViewKind::gpu_surface, std::nullopt, {0, 200, 300, 100}));
    ASSERT_TRUE(runtime::canvas_widget_state::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
    ASSERT_TRUE(runtime::canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas",
                                                                                      tokens::standardTheme(), {}));
  }
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
};

}  // namespace automation_widget_dispatch_test
