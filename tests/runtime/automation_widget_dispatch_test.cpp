// Automation acting on one widget of a canvas view: focusing it as a click
// or a tab would, and the checks before a selection.
#include "vorlin/runtime/automation_widget_dispatch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/automation_widget_fixture.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace awd = vorlin::runtime::automation_widget_dispatch;

namespace automation_widget_dispatch_test {

TEST_F(AutomationWidget, FocusRefusesWidgetsThatCannotTakeIt) {
  struct Case {
    const char* what;
    size_t view;
    uint64_t id;
    ErrorName error;
  };
  const Case cases[] = {
      {"a view past the views", 9, kButton, ErrorName::ViewNotFound},
      {"no such widget", 0, 99, ErrorName::InvalidCommand},
      {"id 0", 0, 0, ErrorName::InvalidCommand},
      {"disabled", 0, kDisabled, ErrorName::InvalidCommand},
      {"hidden", 0, kHidden, ErrorName::InvalidCommand},
      {"not focusable", 0, kColumn, ErrorName::InvalidCommand},
      {"clipped out of sight", 0, kGone, ErrorName::InvalidCommand},
      {"a widget of another view", 1, kButton, ErrorName::InvalidCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(awd::focusAutomationCanvasWidget(*h.rt, c.view, c.id)), c.error);
    EXPECT_EQ(canvas().widgets.focusedWidgetId, 0u);
    EXPECT_FALSE(canvas().focused);
  }
}

TEST_F(AutomationWidget, FocusShowsTheRingOnlyWhereTypingGoes) {
  struct Case {
    const char* what;
    uint64_t id;
    uint64_t visible;
    bool damaged;  // a ring drawn; a button focused without one looks the same
  };
  const Case cases[] = {{"a button", kButton, 0, false}, {"a text input", kInput, kInput, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.rt->damage.clear();
    ASSERT_TRUE(awd::focusAutomationCanvasWidget(*h.rt, 0, c.id));
    EXPECT_TRUE(canvas().focused);
    EXPECT_FALSE(h.rt->views[1].focused);
    EXPECT_EQ(canvas().widgets.focusedWidgetId, c.id);
    EXPECT_EQ(canvas().widgets.focusVisibleWidgetId, c.visible);
    EXPECT_EQ(!h.rt->damage.empty(), c.damaged);
  }
  // Focusing the focused input again brings back a ring hidden meanwhile,
  // and once it shows changes nothing.
  canvas().widgets.focusVisibleWidgetId = 0;
  ASSERT_TRUE(awd::focusAutomationCanvasWidget(*h.rt, 0, kInput));
  EXPECT_EQ(canvas().widgets.focusVisibleWidgetId, kInput);
  h.rt->damage.clear();
  ASSERT_TRUE(awd::focusAutomationCanvasWidget(*h.rt, 0, kInput));
  EXPECT_TRUE(h.rt->damage.empty());
}

TEST_F(AutomationWidget, SelectRefusesWhatAClickCouldNotSelect) {
  const uint64_t ids[] = {99, 0, kHidden, kButton, kColumn, kGone};
  for (const uint64_t id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(errorOf(awd::selectAutomationCanvasWidget(*h.rt, 0, id)), ErrorName::InvalidCommand);
    EXPECT_EQ(canvas().widgets.focusedWidgetId, 0u);
  }
  EXPECT_EQ(errorOf(awd::selectAutomationCanvasWidget(*h.rt, 9, kItem)), ErrorName::InvalidCommand);
}

TEST_F(AutomationWidget, SelectMovesTheSelectionAsAClickWould) {
  h.rt->damage.clear();
  ASSERT_TRUE(awd::selectAutomationCanvasWidget(*h.rt, 0, kItem));
  const auto index = runtime::view_widget_tree::findWidgetNode(canvas(), kItem);
  ASSERT_TRUE(index);
  EXPECT_EQ(canvas().widgets.layoutNodes[*index].widget.selected, 1);
  EXPECT_FALSE(h.rt->damage.empty()) << "the selection's bounds are invalidated";
  // Selecting the selected item again changes nothing.
  h.rt->damage.clear();
  ASSERT_TRUE(awd::selectAutomationCanvasWidget(*h.rt, 0, kItem));
  EXPECT_TRUE(h.rt->damage.empty());
}

}  // namespace automation_widget_dispatch_test

namespace automation_widget_dispatch_test {

// Dismissing from a widget closes the surface it sits in, or the last
// anchored surface hanging from it or an ancestor; the app hears of it.
TEST(AutomationDismiss, AButtonInsideAPopoverDismissesThePopover) {
  Headless h;
  h.reserveMain();
  ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 300, 200}));
  // A button beside a column from which a popover with a button hangs.
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 300, 200}), layoutNode(2, 1, {10, 10, 80, 30}, 0),
                                         layoutNode(5, 1, {10, 50, 200, 100}, 0),
                                         layoutNode(3, 2, {10, 50, 120, 60}, 2), layoutNode(4, 3, {20, 60, 80, 30}, 3)};
  nodes[1].widget.kind = WidgetKind::button;
  nodes[2].widget.kind = WidgetKind::column;
  nodes[3].widget.kind = WidgetKind::popover;
  nodes[3].widget.anchoredSurface = 1;
  nodes[4].widget.kind = WidgetKind::button;
  ASSERT_TRUE(runtime::canvas_widget_state::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  std::vector<uint64_t> dismissed;
  runtime::App app;
  app.context = &dismissed;
  app.event_fn = [](void* c, runtime::Runtime*, const runtime::RuntimeEvent* e) noexcept -> Status {
    if (e->kind == runtime::RuntimeEventKind::canvas_widget_dismiss) {
      static_cast<std::vector<uint64_t>*>(c)->push_back(e->canvas.widgetId);
    }
    return {};
  };
  auto& v = h.rt->views[0];
  // Outside any surface: nothing hangs from the button or the root.
  EXPECT_EQ(errorOf(awd::dismissAutomationCanvasWidget(*h.rt, app, 0, 2)), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dismissAutomationCanvasWidget(*h.rt, app, 0, 99)), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dismissAutomationCanvasWidget(*h.rt, app, 7, 4)), ErrorName::ViewNotFound);
  ASSERT_TRUE(awd::dismissAutomationCanvasWidget(*h.rt, app, 0, 4));
  EXPECT_EQ(dismissed, std::vector<uint64_t>{3});
  EXPECT_EQ(v.widgets.layoutNodes[3].widget.hidden, 1);
  EXPECT_FALSE(h.rt->damage.empty());
  // Closed already: nothing left to dismiss.
  EXPECT_EQ(errorOf(awd::dismissAutomationCanvasWidget(*h.rt, app, 0, 4)), ErrorName::InvalidCommand);
}

}  // namespace automation_widget_dispatch_test
