// Emitting a canvas view's display list from its installed widgets: what an
// unchanged list costs (nothing), what a changed fill damages (its box
// alone), and the app's chrome commands kept around the widgets.
#include "vorlin/runtime/canvas_widget_display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/view_canvas.hpp"
#include "vorlin/widget/tokens.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cwd = vorlin::runtime::canvas_widget_display;
namespace cws = vorlin::runtime::canvas_widget_state;

namespace canvas_emit_test {

constexpr commands::Color kBlue{0, 0, 1, 1};
constexpr commands::Color kGreen{0, 1, 0, 1};
constexpr commands::Color kGrey{0.5f, 0.5f, 0.5f, 1};

// Two filled boxes side by side in a column.
std::vector<WidgetLayoutNode> twoBoxes(commands::Color first, commands::Color second) {
  return {layoutNode(1, 0, {0, 0, 300, 100}, std::nullopt, std::nullopt), layoutNode(3, 1, {10, 10, 120, 32}, 0, first),
          layoutNode(4, 1, {160, 10, 120, 32}, 0, second)};
}

commands::CanvasCommand chromeRect(uint64_t id, float x) {
  return commands::CanvasCommand::of(
      commands::FillRect{id, commands::Paint::ofColor({0.2f, 0.3f, 0.4f, 1}), {x, 0, 5, 5}});
}

// The bounds of the commands of `list` painted for widget `id`.
commands::OptionalRect boundsOfWidget(commands::DisplayList list, uint64_t id) {
  commands::OptionalRect all{{0, 0, 0, 0}, false};
  for (const auto& c : list.span()) {
    if (c.objectId() / 16 == id) all = commands::unionOptionalBounds(all, c.bounds());
  }
  return all;
}

struct CanvasEmit : ::testing::Test {
  Headless h;
  tokens::DesignTokens theme = tokens::standardTheme();
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {10, 20, 300, 100}));
    ASSERT_TRUE(h.view(1, "plain", ViewKind::button));
  }
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
  void settle() {
    h.rt->damage.clear();
    h.rt->frameNeeded = false;
    h.rt->redrawLevel = 0;
  }
};

TEST_F(CanvasEmit, RefusalsLeaveTheStoredList) {
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  const uint64_t count = canvas().displayList.commandCount;
  const uint64_t revision = canvas().displayList.revision;
  const std::string longLabel(65, 'c');
  struct Case {
    const char* what;
    std::string_view label;
    cwd::CanvasChromeSplit chrome;
    ErrorName error;
  };
  const Case cases[] = {
      {"empty label", "", {}, ErrorName::InvalidViewOptions},
      {"label over 64 bytes", longLabel, {}, ErrorName::ViewLabelTooLarge},
      {"unknown view", "elsewhere", {}, ErrorName::ViewNotFound},
      {"view that is no surface", "plain", {}, ErrorName::InvalidViewOptions},
      {"more chrome than the list holds", "canvas", {count, 1}, ErrorName::InvalidCommand},
      {"chrome counts that overflow", "canvas", {UINT64_MAX, 2}, ErrorName::InvalidCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, c.label, theme, c.chrome);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(canvas().displayList.commandCount, count);
    EXPECT_EQ(canvas().displayList.revision, revision);
  }
}

TEST_F(CanvasEmit, TheFirstEmitDamagesAndAsksForAFrame) {
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  settle();
  const uint64_t requests = h.np->counters.surfaceFrameRequests;
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_GT(canvas().displayList.commandCount, 0u);
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->damage.size(), 1u);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
  EXPECT_TRUE(canvas().surface.frameRequested);
  const auto& w = canvas().widgets;
  EXPECT_TRUE(w.hasDisplayList);
  ASSERT_TRUE(w.emitTokens.has_value());
  EXPECT_EQ(w.emitTokens->measurer, theme.measurer);
  EXPECT_EQ(w.emitTokens->backingScale, theme.backingScale);
}

TEST_F(CanvasEmit, AnEqualListDamagesNothingAndAsksForNoFrame) {
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  settle();
  const uint64_t requests = h.np->counters.surfaceFrameRequests;
  const uint64_t revision = canvas().displayList.revision;
  // Rebuilt from the same model: the same tree again.
  const auto again = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", again));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_FALSE(h.rt->frameNeeded);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests);
  EXPECT_EQ(canvas().displayList.revision, revision);
}

TEST_F(CanvasEmit, AChangedFillDamagesOnlyItsBox) {
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  const commands::OptionalRect before = boundsOfWidget(canvas().displayList.list(), 4);
  ASSERT_TRUE(before.present);
  settle();
  const uint64_t requests = h.np->counters.surfaceFrameRequests;

  const auto recoloured = twoBoxes(kGrey, kGreen);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", recoloured));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  const commands::OptionalRect after = boundsOfWidget(canvas().displayList.list(), 4);
  ASSERT_TRUE(after.present);
  const commands::OptionalRect both = commands::unionOptionalBounds(before, after);

  ASSERT_EQ(h.rt->damage.size(), 1u);
  const auto& d = h.rt->damage[0];
  // The box, old and new, moved by the view's origin.
  EXPECT_FLOAT_EQ(d.x, both.rect.x + 10);
  EXPECT_FLOAT_EQ(d.y, both.rect.y + 20);
  EXPECT_FLOAT_EQ(d.width, both.rect.width);
  EXPECT_FLOAT_EQ(d.height, both.rect.height);
  // That is the second box where the view shows it, nothing of the first.
  EXPECT_TRUE(sameRect({d.x, d.y, d.width, d.height}, {170, 30, 120, 32})) << rectText({d.x, d.y, d.width, d.height});
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->redrawLevel, 0);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
}

TEST_F(CanvasEmit, ChromeCommandsStayAroundTheWidgets) {
  // The app drew its chrome: one command under the widgets, two over them.
  const commands::CanvasCommand chrome[] = {chromeRect(900, 0), chromeRect(901, 50), chromeRect(902, 60)};
  ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(canvas(), chrome, 3));
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {1, 2}));
  const auto list = canvas().displayList.list().span();
  ASSERT_GT(list.size(), 3u);
  EXPECT_EQ(list.front().fillRect.objectId, 900u);
  EXPECT_EQ(list[list.size() - 2].fillRect.objectId, 901u);
  EXPECT_EQ(list.back().fillRect.objectId, 902u);
  const uint64_t widgetCommands = list.size() - 3;

  // Emitting again with the same split keeps the chrome where it is, and
  // with no chrome the list is the widgets alone.
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {1, 2}));
  EXPECT_EQ(canvas().displayList.commandCount, widgetCommands + 3);
  EXPECT_EQ(canvas().displayList.commands[0].fillRect.objectId, 900u);
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {0, 0}));
  EXPECT_EQ(canvas().displayList.commandCount, widgetCommands);
}

TEST_F(CanvasEmit, APlatformWithoutFrameRequestsStillShowsTheList) {
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  h.services().requestGpuSurfaceFrame = nullptr;
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_TRUE(canvas().surface.frameRequested);
}

Status refuseFrameRequests(void*, uint64_t, std::string_view) noexcept { return fail(ErrorName::UnsupportedService); }
Status failFrameRequests(void*, uint64_t, std::string_view) noexcept { return fail(ErrorName::InputOutput); }

TEST_F(CanvasEmit, ASurfaceThatTakesNoFrameRequestsIsNoFailure) {
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  h.services().requestGpuSurfaceFrame = refuseFrameRequests;
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_FALSE(canvas().surface.frameRequested);
  EXPECT_GT(canvas().displayList.commandCount, 0u);

  // Any other answer is the emit's failure; the new list is stored already.
  h.services().requestGpuSurfaceFrame = failFrameRequests;
  const auto recoloured = twoBoxes(kGrey, kGreen);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", recoloured));
  const auto r = cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InputOutput);
  const auto& stored = canvas().displayList.commands[canvas().displayList.commandCount - 1];
  EXPECT_EQ(stored.fillRoundedRect.paint.solid.g, 1.0f);
}

TEST_F(CanvasEmit, ARefreshRepaintsTheWidgetsAsTheLastEmitDid) {
  // Before any emit a refresh has nothing to paint with.
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::refreshCanvasWidgetDisplayList(*h.rt, 0));
  EXPECT_EQ(canvas().displayList.commandCount, 0u);

  const commands::CanvasCommand chrome[] = {chromeRect(900, 0), chromeRect(901, 50)};
  ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(canvas(), chrome, 2));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {1, 1}));
  const uint64_t count = canvas().displayList.commandCount;
  settle();
  const uint64_t requests = h.np->counters.surfaceFrameRequests;

  // Nothing of the view changed: nothing to do.
  ASSERT_TRUE(cwd::refreshCanvasWidgetDisplayList(*h.rt, 0));
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests);

  // The second box moves down by 20 (as scrolling moves content): the
  // refresh damages where it was and where it is, and keeps the chrome.
  auto& moved = canvas().widgets.layoutNodes[2];
  moved.frame.y += 20;
  moved.widget.frame.y += 20;
  ASSERT_TRUE(cwd::refreshCanvasWidgetDisplayList(*h.rt, 0));
  ASSERT_EQ(h.rt->damage.size(), 1u);
  const auto& d = h.rt->damage[0];
  EXPECT_TRUE(sameRect({d.x, d.y, d.width, d.height}, {170, 30, 120, 52})) << rectText({d.x, d.y, d.width, d.height});
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
  EXPECT_EQ(canvas().displayList.commandCount, count);
  EXPECT_EQ(canvas().displayList.commands[0].fillRect.objectId, 900u);
  EXPECT_EQ(canvas().displayList.commands[count - 1].fillRect.objectId, 901u);

  const auto outside = cwd::refreshCanvasWidgetDisplayList(*h.rt, 7);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), ErrorName::ViewNotFound);
  const auto plain = cwd::refreshCanvasWidgetDisplayList(*h.rt, 1);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), ErrorName::InvalidViewOptions);
}

TEST_F(CanvasEmit, ABatchRefreshesOnlyItsCanvasViews) {
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  settle();
  cwd::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  cwd::markCanvasWidgetRefreshPending(*h.rt, 0);
  cwd::markCanvasWidgetRefreshPending(*h.rt, 1);  // the plain view
  canvas().widgets.layoutNodes[1].frame.x += 5;
  ASSERT_TRUE(cwd::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  EXPECT_EQ(h.rt->damage.size(), 1u);
}

TEST_F(CanvasEmit, InsideABatchThePublicationWaitsForItsEnd) {
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  cwd::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_TRUE(canvas().widgets.a11yPublishDeferred);
  ASSERT_TRUE(cwd::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  ASSERT_TRUE(cwd::publishDeferredCanvasWidgetAccessibility(*h.rt));
  EXPECT_FALSE(canvas().widgets.a11yPublishDeferred);
  // Outside a batch it is published at once.
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_FALSE(canvas().widgets.a11yPublishDeferred);
}

}  // namespace canvas_emit_test
