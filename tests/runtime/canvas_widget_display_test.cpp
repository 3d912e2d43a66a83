// Emitting a canvas view's display list from its installed widgets: what an
// unchanged list costs (nothing), what a changed fill damages (its box
// alone), and the app's chrome commands kept around the widgets.
#include "vorlin/runtime/canvas_widget_display.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/view/view_canvas.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cwd = vorlin::runtime::canvas_widget_display;
namespace cws = vorlin::runtime::canvas_widget_state;
namespace cwe = vorlin::runtime::canvas_widget_events;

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
    canvas().surface.frameRequested = false;
  }
  // Refreshes painted so far: each samples the profile's emit stage.
  uint64_t refreshes() const { return h.rt->frameProfile.stats(runtime::FrameProfileStage::emit).totalCount; }
  // The two boxes installed and painted once, with nothing pending.
  void showTwoBoxes() {
    const auto nodes = twoBoxes(kGrey, kBlue);
    ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
    ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
    settle();
    h.rt->frameProfile.setEnabled(true);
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
      {"unknown window", "canvas", {}, ErrorName::WindowNotFound},
      {"label over 64 bytes", longLabel, {}, ErrorName::ViewLabelTooLarge},
      {"unknown view", "elsewhere", {}, ErrorName::ViewNotFound},
      {"view that is no surface", "plain", {}, ErrorName::InvalidViewOptions},
      {"more chrome than the list holds", "canvas", {count, 1}, ErrorName::InvalidCommand},
      {"chrome counts that overflow", "canvas", {UINT64_MAX, 2}, ErrorName::InvalidCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t window = c.error == ErrorName::WindowNotFound ? 99 : 1;
    const auto r = cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, window, c.label, theme, c.chrome);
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
  // The install damages nothing but still asks for one frame; the emit of
  // the same list asks for nothing more.
  const auto again = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", again));
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_FALSE(h.rt->frameNeeded);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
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
  // The install's widget change is the frame's reason: canvas damage.
  EXPECT_EQ(h.rt->redrawLevel, 3);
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
  // The install's frame request marked the view; a frame clears the mark.
  canvas().surface.frameRequested = false;
  h.services().requestGpuSurfaceFrame = refuseFrameRequests;
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_FALSE(canvas().surface.frameRequested);
  EXPECT_GT(canvas().displayList.commandCount, 0u);

  // Any other answer is the failure of the install that refreshed the
  // list; the new tree and list are in place already.
  h.services().requestGpuSurfaceFrame = failFrameRequests;
  const auto recoloured = twoBoxes(kGrey, kGreen);
  const auto r = cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", recoloured);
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

// What commands draw past the view's edges shows nowhere: the damage is cut
// to the view, and a change wholly outside it damages the whole view.
TEST_F(CanvasEmit, TheDamageOfAChangeIsCutToTheView) {
  showTwoBoxes();
  auto& moved = canvas().widgets.layoutNodes[2];
  const struct {
    float x;
    platform::types::Rect damage;  // window coordinates; the view lies at 10, 20
  } cases[] = {
      {-50, {10, 30, 280, 32}},   // from 160..280 to -50..70: from the left edge
      {250, {10, 30, 300, 32}},   // from -50..70 to 250..370: edge to edge
      {320, {260, 30, 50, 32}},   // from 250..370 to 320..440: up to the right edge
      {500, {10, 20, 300, 100}},  // from 320..440 to 500..620: wholly outside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    moved.frame.x = moved.widget.frame.x = c.x;
    ASSERT_TRUE(cwd::refreshCanvasWidgetDisplayList(*h.rt, 0));
    ASSERT_EQ(h.rt->damage.size(), 1u);
    const auto& d = h.rt->damage[0];
    EXPECT_TRUE(sameRect({d.x, d.y, d.width, d.height}, c.damage)) << rectText({d.x, d.y, d.width, d.height});
    EXPECT_EQ(h.rt->redrawLevel, 3);  // damage always wants a canvas frame
    EXPECT_TRUE(h.rt->frameNeeded);
    settle();
  }
}

// Each change's rectangle is queued on its own, cut to the view, while the
// runtime's list holds fewer than 8; a frame is wanted every time. Changes
// that leave no rectangle queue the whole view.
TEST_F(CanvasEmit, ChangesQueueTheirRectanglesWhileTheListHasRoom) {
  showTwoBoxes();
  settle();
  const auto& v = canvas();  // at 10, 20, 300 × 100
  std::vector<commands::DisplayListChange> changes;
  for (int i = 0; i < 9; ++i) {
    commands::DisplayListChange c{};
    c.bounds = commands::OptionalRect{{float(i) * 30, 10, 10, 10}, true};
    changes.push_back(c);
  }
  cwd::invalidateForCanvasChanges(*h.rt, v, changes);
  ASSERT_EQ(h.rt->damage.size(), 8u);
  EXPECT_TRUE(sameRect({h.rt->damage[7].x, h.rt->damage[7].y, h.rt->damage[7].width, h.rt->damage[7].height},
                       {220, 30, 10, 10}));
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->redrawLevel, 3);
  // A full list drops the next, but still wants the frame.
  settle();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(h.rt->damage.push({0, 0, 1, 1}));
  h.rt->frameNeeded = false;
  cwd::invalidateForCanvasChanges(*h.rt, v, std::span(changes).first(1));
  EXPECT_EQ(h.rt->damage.size(), 8u);
  EXPECT_TRUE(h.rt->frameNeeded);
  settle();
  // Nothing bounded, NaN, or wholly outside: the whole view, once.
  commands::DisplayListChange unbounded{};
  commands::DisplayListChange outside{};
  outside.bounds = commands::OptionalRect{{400, 0, 10, 10}, true};
  commands::DisplayListChange nan{};
  nan.bounds = commands::OptionalRect{{std::nanf(""), std::nanf(""), std::nanf(""), 5}, true};
  const commands::DisplayListChange none[] = {unbounded, outside, nan};
  cwd::invalidateForCanvasChanges(*h.rt, v, none);
  ASSERT_EQ(h.rt->damage.size(), 1u);
  EXPECT_TRUE(sameRect({h.rt->damage[0].x, h.rt->damage[0].y, h.rt->damage[0].width, h.rt->damage[0].height},
                       {10, 20, 300, 100}));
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
  // A list the platform has not seen yet (the install published it at once).
  canvas().widgets.a11yPublished = false;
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

TEST_F(CanvasEmit, DirtyRectanglesAreCutToTheView) {
  showTwoBoxes();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    commands::Rect dirty;
    platform::types::Rect damage;  // window coordinates; the view lies at 10, 20
  };
  const Case cases[] = {
      {"inside", {5, 5, 10, 10}, {15, 25, 10, 10}},
      {"negative sizes extend left and up", {15, 15, -10, -10}, {15, 25, 10, 10}},
      {"partly outside", {290, 90, 50, 50}, {300, 110, 10, 10}},
      {"entirely outside: the whole view", {400, 0, 10, 10}, {10, 20, 300, 100}},
      {"no area: the whole view", {5, 5, 0, 10}, {10, 20, 300, 100}},
      {"NaN: the whole view", {nan, nan, nan, nan}, {10, 20, 300, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settle();
    ASSERT_TRUE(cwe::invalidateForCanvasWidgetDirty(*h.rt, 0, c.dirty));
    ASSERT_GE(h.rt->damage.size(), 1u);
    const auto& d = h.rt->damage[0];
    EXPECT_TRUE(sameRect({d.x, d.y, d.width, d.height}, c.damage)) << rectText({d.x, d.y, d.width, d.height});
    EXPECT_TRUE(h.rt->frameNeeded);
    EXPECT_EQ(h.rt->redrawLevel, 3);
  }
}

TEST_F(CanvasEmit, AFullDamageListDropsFurtherRectanglesButStillNeedsAFrame) {
  showTwoBoxes();
  for (int i = 0; i < 9; ++i) {
    h.rt->frameNeeded = false;
    ASSERT_TRUE(cwe::invalidateForCanvasWidgetDirty(*h.rt, 0, {float(i), 0, 1, 1}));
    EXPECT_TRUE(h.rt->frameNeeded);
  }
  ASSERT_EQ(h.rt->damage.size(), runtime::kMaxDamage);
  EXPECT_EQ(h.rt->damage[7].x, 17);
}

TEST_F(CanvasEmit, ABatchRefreshesAMarkedViewOnceAtItsClose) {
  showTwoBoxes();
  const uint64_t before = refreshes();
  cwd::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  cwd::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);  // nested: only the outermost close refreshes
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(cwe::invalidateForCanvasWidgetDirty(*h.rt, 0, {0, 0, 5, 5}));
  ASSERT_TRUE(cwd::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  EXPECT_EQ(refreshes(), before);
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, 1u);
  ASSERT_TRUE(cwd::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  EXPECT_EQ(refreshes(), before + 1);
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, 0u);
  EXPECT_EQ(h.rt->refreshBatch.publicationPending, 0u);
  EXPECT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u);
  // An end without a begin changes nothing.
  ASSERT_TRUE(cwd::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  EXPECT_EQ(h.rt->refreshBatch.depth, 0u);
  EXPECT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u);
}

TEST_F(CanvasEmit, APublicationWaitsForTheFrameABatchAskedFor) {
  struct Case {
    const char* what;
    float move;  // how far the second box moves during the batch
    bool frame;  // whether the close asks for a frame, and so defers the publication to it
  };
  const Case cases[] = {{"a changed list", 20, true}, {"an unchanged list", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    showTwoBoxes();
    // The platform holds an older list, so a publication is due.
    canvas().widgets.a11yPublishedHash ^= 1;
    cwd::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
    canvas().widgets.layoutNodes[2].frame.y += c.move;
    ASSERT_TRUE(cwe::invalidateForCanvasWidgetDirty(*h.rt, 0, canvas().widgets.layoutNodes[2].frame));
    ASSERT_TRUE(cwd::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
    EXPECT_EQ(canvas().surface.frameRequested, c.frame);
    EXPECT_EQ(canvas().widgets.a11yPublishDeferred, c.frame);
  }
}

TEST_F(CanvasEmit, RefusedChromeCountsKeepThePreviousOnes) {
  const commands::CanvasCommand chrome[] = {chromeRect(900, 0), chromeRect(901, 50), chromeRect(902, 60)};
  ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(canvas(), chrome, 3));
  const auto nodes = twoBoxes(kGrey, kBlue);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {1, 2, 10}));
  const uint64_t count = canvas().displayList.commandCount;
  const uint64_t revision = canvas().displayList.revision;
  const uint64_t free = commands::kMaxDisplayListCommands - count;
  struct Case {
    const char* what;
    cwd::CanvasChromeSplit chrome;
    ErrorName error;
  };
  const Case cases[] = {
      {"more chrome than the list", {count, 1, 0}, ErrorName::InvalidCommand},
      {"more reserved than a list holds",
       {1, 2, commands::kMaxDisplayListCommands + 1},
       ErrorName::CanvasCommandLimitReached},
      {"widgets that leave too little free", {1, 2, free + 1}, ErrorName::CanvasCommandLimitReached},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, c.chrome);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    const auto& w = canvas().widgets;
    EXPECT_EQ(w.chromeUnder, 1u);
    EXPECT_EQ(w.chromeOver, 2u);
    EXPECT_EQ(w.chromeReserved, 10u);
    EXPECT_EQ(canvas().displayList.revision, revision);
  }
  // Exactly the free commands may be reserved; a refresh keeps to them.
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {1, 2, free}));
  EXPECT_EQ(canvas().widgets.chromeReserved, free);
  canvas().widgets.chromeReserved = free + 1;
  const auto r = cwd::refreshCanvasWidgetDisplayList(*h.rt, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::CanvasCommandLimitReached);
}

TEST_F(CanvasEmit, OnlyNewTokensMoveTheTreeRevision) {
  showTwoBoxes();
  const uint64_t revision = canvas().widgets.treeRevision;
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  EXPECT_EQ(canvas().widgets.treeRevision, revision);
  tokens::DesignTokens dark = theme;
  dark.colors.slots[0] = kBlue;
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", dark, {}));
  EXPECT_EQ(canvas().widgets.treeRevision, revision + 1);
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", dark, {}));
  EXPECT_EQ(canvas().widgets.treeRevision, revision + 1);
}

TEST_F(CanvasEmit, ARefreshAnswersWhetherTheListChanged) {
  showTwoBoxes();
  const auto same = cwd::refreshCanvasWidgetDisplayList(*h.rt, 0);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_FALSE(canvas().surface.frameRequested);
  canvas().widgets.layoutNodes[1].frame.x += 5;
  const auto moved = cwd::refreshCanvasWidgetDisplayList(*h.rt, 0);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);
  EXPECT_TRUE(canvas().surface.frameRequested);
}

// Two buttons side by side, whose look follows hover and focus.
std::vector<WidgetLayoutNode> twoButtons() {
  auto nodes = twoBoxes(kGrey, kBlue);
  for (size_t i = 1; i < nodes.size(); ++i) {
    nodes[i].widget.kind = WidgetKind::button;
    nodes[i].widget.background.reset();
  }
  return nodes;
}

TEST_F(CanvasEmit, ARenderStateChangeDamagesTheWidgetsItAffects) {
  const auto nodes = twoButtons();
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  settle();
  const WidgetRenderState before = runtime::view_widget_tree::canvasWidgetRenderState(canvas());
  canvas().widgets.hoveredWidgetId = 3;
  const WidgetRenderState after = runtime::view_widget_tree::canvasWidgetRenderState(canvas());
  ASSERT_TRUE(cwe::invalidateForCanvasWidgetRenderStateChange(*h.rt, 0, before, after));
  ASSERT_GE(h.rt->damage.size(), 1u);
  // The first button where the view shows it, nothing of the second.
  const auto& d = h.rt->damage[0];
  EXPECT_LE(d.x + d.width, 170) << rectText({d.x, d.y, d.width, d.height});
  EXPECT_GE(d.x + d.width, 140) << rectText({d.x, d.y, d.width, d.height});
  EXPECT_TRUE(canvas().surface.frameRequested) << "the hovered look is painted at once";

  // Inside a batch a hover marks the refresh alone; a focus change marks
  // the publication too.
  cwd::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  ASSERT_TRUE(cwe::invalidateForCanvasWidgetRenderStateChange(*h.rt, 0, after, before));
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, 1u);
  EXPECT_EQ(h.rt->refreshBatch.publicationPending, 0u);
  WidgetRenderState focused = after;
  focused.focused = 4;
  ASSERT_TRUE(cwe::invalidateForCanvasWidgetRenderStateChange(*h.rt, 0, after, focused));
  EXPECT_EQ(h.rt->refreshBatch.publicationPending, 1u);
  ASSERT_TRUE(cwd::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
}

TEST_F(CanvasEmit, LosingTheWindowFocusRepaintsTheFocusedTerminal) {
  // A terminal draws its cursor in the focused form only in the focused window.
  auto nodes = twoButtons();
  nodes[2].widget.kind = WidgetKind::terminal;
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  canvas().focused = true;
  canvas().windowActive = true;
  canvas().widgets.focusedWidgetId = 4;
  canvas().widgets.focusVisibleWidgetId = 4;
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  settle();
  h.rt->frameProfile.setEnabled(true);
  const uint64_t before = refreshes();
  ASSERT_TRUE(runtime::window_storage::setWindowFocused(*h.rt, 0, false));
  EXPECT_FALSE(canvas().windowActive);
  ASSERT_GE(h.rt->damage.size(), 1u);
  EXPECT_GE(h.rt->damage[0].x, 170) << "the terminal, not the whole view";
  EXPECT_EQ(refreshes(), before + 1);
  // The plain view keeps the flag with nothing to repaint.
  EXPECT_FALSE(h.rt->views[1].windowActive);
}

// A scroll container with one box inside it, declared at offset 0, and
// content below the box to scroll to.
std::vector<WidgetLayoutNode> scrolledBox() {
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 300, 100}), layoutNode(2, 1, {0, 0, 300, 100}, 0),
                                         layoutNode(3, 2, {10, 10, 120, 32}, 1, kBlue),
                                         layoutNode(4, 2, {0, 50, 300, 200}, 1)};
  nodes[1].widget.kind = WidgetKind::scroll;
  return nodes;
}

TEST_F(CanvasEmit, AListPaintedAheadIsStoredOnlyWhenTheInstallKeptWhatItPainted) {
  struct Case {
    const char* what;
    float userOffset;  // how far the user scrolled the container since the last install
    float boxY;        // where the box is painted after the install
  };
  const Case cases[] = {{"the tree as painted", 0, 10}, {"a user's scroll carried over the rebuild", 30, -20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas().widgets.reset();
    const auto first = scrolledBox();
    ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", first));
    auto& container = canvas().widgets.layoutNodes[1];
    container.widget.value = c.userOffset;
    canvas().widgets.layoutNodes[2].frame.y -= c.userOffset;
    canvas().widgets.layoutNodes[2].widget.frame.y -= c.userOffset;

    // The app rebuilds the same tree, still declaring offset 0.
    const auto again = scrolledBox();
    ASSERT_TRUE(cwd::paintCanvasWidgetListAhead(*h.rt, 0, theme, again, {}, {}));
    ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", again));
    ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListAroundChrome(*h.rt, 0, theme, {}, {}));
    const commands::OptionalRect box = boundsOfWidget(canvas().displayList.list(), 3);
    ASSERT_TRUE(box.present);
    EXPECT_FLOAT_EQ(box.rect.y, c.boxY);
    // What is stored is what the view paints now: a refresh finds nothing to change.
    const auto refreshed = cwd::refreshCanvasWidgetDisplayList(*h.rt, 0);
    ASSERT_TRUE(refreshed);
    EXPECT_FALSE(*refreshed);
  }
  const std::vector<WidgetLayoutNode> none;
  EXPECT_EQ(errorOf(cwd::paintCanvasWidgetListAhead(*h.rt, 7, theme, none, {}, {})), ErrorName::ViewNotFound);
  EXPECT_EQ(errorOf(cwd::paintCanvasWidgetListAhead(*h.rt, 1, theme, none, {}, {})), ErrorName::InvalidViewOptions);
}

}  // namespace canvas_emit_test
