// Hover messages of the application loop on the headless platform: enters
// and leaves from the canvas view's hover chain, leave captures that own
// their bytes, capture slots and arenas running out, the settle loop's
// bound, and the deep copy of every payload record.
#include "vorlin/app/hover.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/app/loop.hpp"

namespace ui_app_hover_test {

using namespace vorlin;
namespace ua = vorlin::runtime::ui_app;
namespace fx = vorlin::runtime::effects;
using vorlin::runtime::RuntimeEvent;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::windows_harness::Headless;
using vorlin::test::windows_harness::surfaceFrameEvent;

// A message whose text borrows the view builder's arena; a pinned message
// stands for a payload the loop cannot own.
struct HoverMsg {
  enum class Kind : uint8_t { text, pinned, refresh };
  Kind kind = Kind::text;
  std::string_view text{};
};

ua::CaptureOutcome deepCopyMsgValue(HoverMsg& out, const HoverMsg& in, ua::CaptureArena& arena) noexcept {
  if (in.kind == HoverMsg::Kind::pinned) return ua::CaptureOutcome::cannot_be_owned;
  out = in;
  return ua::deepCopyMsgValue(out.text, in.text, arena);
}

struct Element {
  uint64_t id = 0;
  uint64_t parent = 0;
  std::string enter, leave;  // empty: no handler
  bool pinnedLeave = false;
};

struct HoverModel {
  std::vector<Element> elements;
  std::vector<std::string> received;
  bool failBuild = false;  // the view hook fails
  // Set: every hover message moves the pointer again (on and off 1).
  runtime::Runtime* restless = nullptr;
};

void hoverUpdate(HoverModel& m, const HoverMsg& msg, fx::Effects<HoverMsg>&) {
  if (msg.kind == HoverMsg::Kind::refresh) return;
  m.received.emplace_back(msg.text);
  if (m.restless != nullptr) {
    const bool entered = msg.text == "enter-1";
    const uint64_t one[] = {1};
    (void)ua::setCanvasHoverChain(*m.restless, 1, "console", entered ? std::span<const uint64_t>() : one);
  }
}

Status buildUnder(std::span<const Widget>& out, ui::Ui& builder, const HoverModel& m, uint64_t parent) {
  size_t count = 0;
  for (const auto& e : m.elements) count += e.parent == parent ? 1 : 0;
  out = {};
  if (count == 0) return {};
  std::span<Widget> kids = builder.widgets(count);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  size_t i = 0;
  for (const auto& e : m.elements) {
    if (e.parent != parent) continue;
    Widget& w = kids[i++];
    w.kind = WidgetKind::column;
    w.id = e.id;
    // A hover chain keeps only widgets that show and declare hover
    // messages (which finalising an element's handlers marks).
    w.minHeight = 20;
    w.hasHoverHandler = e.enter.empty() && e.leave.empty() ? 0 : 1;
    if (!e.enter.empty()) builder.message(e.id, ui::HandlerKind::hover_enter, HoverMsg{{}, builder.text(e.enter)});
    if (e.pinnedLeave) {
      builder.message(e.id, ui::HandlerKind::hover_leave, HoverMsg{HoverMsg::Kind::pinned, builder.text(e.leave)});
    } else if (!e.leave.empty()) {
      builder.message(e.id, ui::HandlerKind::hover_leave, HoverMsg{{}, builder.text(e.leave)});
    }
    VORLIN_TRY(buildUnder(w.children, builder, m, e.id));
  }
  out = kids;
  return {};
}

Status hoverView(Widget& out, ui::Ui& builder, const HoverModel& m) {
  if (m.failBuild) return fail(ErrorName::InvalidCommand);
  out.kind = WidgetKind::column;
  return buildUnder(out.children, builder, m, 0);
}

using App = ua::UiAppWithFeatures<HoverModel, HoverMsg>;

struct HoverFixture : ::testing::Test {
  Headless h;
  App* app = nullptr;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    App::Options o;
    o.canvasLabel = "console";
    o.appId = "dev.vorlin.hover";
    o.update = &hoverUpdate;
    o.view = &hoverView;
    app = App::create(o);
    ASSERT_NE(app, nullptr);
  }
  void TearDown() override { App::destroy(app); }

  void elements(std::vector<Element> list) { app->model.elements = std::move(list); }

  Status frame() {
    const RuntimeEvent e = surfaceFrameEvent(1, "console", 320, 240);
    return App::eventFn(app, h.rt, &e);
  }
  Status rebuild() { return app->dispatch(*h.rt, HoverMsg{HoverMsg::Kind::refresh, {}}); }
  // Sets the main canvas's chain and settles, as an event after a pointer move.
  Status chain(std::vector<uint64_t> ids) {
    if (auto set = ua::setCanvasHoverChain(*h.rt, 1, "console", ids); !set) return set;
    return app->settleHover(*h.rt);
  }
  std::vector<std::string> takeReceived() { return std::exchange(app->model.received, {}); }
  std::vector<uint64_t> enteredIds() const {
    std::vector<uint64_t> ids;
    for (const auto& e : app->hover.entered) ids.push_back(e.widgetId);
    return ids;
  }
  size_t usedSlots() const {
    size_t n = 0;
    for (const auto& s : app->hover.slots) n += s.used ? 1 : 0;
    return n;
  }
};

using Strings = std::vector<std::string>;
using Ids = std::vector<uint64_t>;

TEST_F(HoverFixture, ChainChangesBecomeLeavesInnermostFirstAndEntersOutermostFirst) {
  elements({{1, 0, "enter-1", "leave-1"}, {2, 1, "enter-2", "leave-2"}, {3, 2, "enter-3", ""}});
  ASSERT_TRUE(frame());
  struct Row {
    Ids chain;
    Strings messages;
  };
  const Row rows[] = {
      {{1, 2, 3}, {"enter-1", "enter-2", "enter-3"}},
      {{1, 2, 3}, {}},     // unchanged: nothing
      {{1}, {"leave-2"}},  // 3 has no leave handler
      {{1, 2}, {"enter-2"}},
      {{}, {"leave-2", "leave-1"}},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(chain(row.chain));
    EXPECT_EQ(takeReceived(), row.messages);
    EXPECT_EQ(enteredIds(), row.chain);
  }
  EXPECT_EQ(usedSlots(), 0u);
}

TEST_F(HoverFixture, NothingSettlesBeforeTheFirstFrame) {
  elements({{1, 0, "enter-1", "leave-1"}});
  ASSERT_TRUE(chain({1}));
  EXPECT_TRUE(takeReceived().empty());
  EXPECT_EQ(app->hoverSteps, 0u);
  ASSERT_TRUE(frame());  // the frame event settles
  EXPECT_EQ(takeReceived(), (Strings{"enter-1"}));
}

TEST_F(HoverFixture, ALeaveKeepsItsTextAfterTheElementIsGoneAndBothArenasWereReused) {
  elements({{1, 0, "enter", "leave with a text payload of its own"}});
  ASSERT_TRUE(frame());
  ASSERT_TRUE(chain({1}));
  app->model.elements.clear();
  ASSERT_TRUE(rebuild());
  ASSERT_TRUE(rebuild());
  ASSERT_TRUE(chain({}));
  EXPECT_EQ(takeReceived(), (Strings{"enter", "leave with a text payload of its own"}));
  EXPECT_EQ(usedSlots(), 0u);
}

TEST_F(HoverFixture, ARebuildRebindsTheCapturedLeave) {
  elements({{1, 0, "enter", "old"}});
  ASSERT_TRUE(frame());
  ASSERT_TRUE(chain({1}));
  app->model.elements[0].leave = "new";
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(app->hover.captureGeneration, app->state.treeGeneration);
  EXPECT_EQ(usedSlots(), 1u);
  ASSERT_TRUE(chain({}));
  EXPECT_EQ(takeReceived(), (Strings{"enter", "new"}));
}

TEST_F(HoverFixture, AnArenaTooSmallUnwindsTheEnterAndALaterStepEntersIt) {
  elements({{1, 0, "enter-1", "a leave text longer than the arena"}, {2, 1, "enter-2", ""}});
  ASSERT_TRUE(frame());
  app->hover.captureLimit = 8;
  const uint64_t before = app->hoverSteps;
  const Status settled = chain({1, 2});
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error(), ErrorName::OutOfMemory);
  // Every step fails the same way: the loop stops at its bound.
  EXPECT_EQ(app->hoverSteps - before, ua::kHoverSettleSteps);
  EXPECT_TRUE(enteredIds().empty());
  EXPECT_TRUE(takeReceived().empty());
  EXPECT_EQ(usedSlots(), 0u);

  app->hover.captureLimit = ua::kHoverCaptureBytes;
  ASSERT_TRUE(app->settleHover(*h.rt));
  EXPECT_EQ(takeReceived(), (Strings{"enter-1", "enter-2"}));
  EXPECT_EQ(enteredIds(), (Ids{1, 2}));
  ASSERT_TRUE(chain({}));
  EXPECT_EQ(takeReceived(), (Strings{"a leave text longer than the arena"}));
}

TEST_F(HoverFixture, ASettleThatNeverComesToRestStopsAfter64Steps) {
  elements({{1, 0, "enter-1", "leave-1"}});
  ASSERT_TRUE(frame());
  app->model.restless = h.rt;
  const uint64_t before = app->hoverSteps;
  ASSERT_TRUE(chain({1}));
  EXPECT_EQ(app->hoverSteps - before, ua::kHoverSettleSteps);
  const Strings got = takeReceived();
  ASSERT_EQ(got.size(), ua::kHoverSettleSteps);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i % 2 == 0 ? "enter-1" : "leave-1") << i;
  // Every enter still meets its leave once the pointer rests.
  app->model.restless = nullptr;
  ASSERT_TRUE(chain({}));
  EXPECT_TRUE(enteredIds().empty());
  EXPECT_EQ(usedSlots(), 0u);
}

TEST_F(HoverFixture, AnEventWhoseSettleFailsEveryStepReportsThatFailure) {
  elements({{1, 0, "enter", "a leave too long for eight bytes"}});
  ASSERT_TRUE(frame());
  app->hover.captureLimit = 8;
  ASSERT_TRUE(ua::setCanvasHoverChain(*h.rt, 1, "console", Ids{1}));
  RuntimeEvent e;
  e.kind = RuntimeEventKind::command;
  e.command.name = "anything";
  const uint64_t before = app->hoverSteps;
  const Status s = App::eventFn(app, h.rt, &e);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ErrorName::OutOfMemory);
  EXPECT_EQ(app->hoverSteps - before, ua::kHoverSettleSteps);
}

TEST_F(HoverFixture, WithoutAFreeSlotTheEnterWaitsAndNoLeaveIsLost) {
  elements({{1, 0, "enter-1", "leave-1"}, {2, 1, "enter-2", "leave-2"}});
  ASSERT_TRUE(frame());
  // Every slot but one taken: the outer element takes it, the inner waits.
  for (size_t i = 1; i < ua::kHoverCaptureSlots; ++i) app->hover.slots[i].used = true;
  testing::internal::CaptureStderr();
  const Status s = chain({1, 2});
  const std::string err = testing::internal::GetCapturedStderr();
  // The enter's rebuild finds no slot for the refresh either.
  EXPECT_NE(err.find(std::string(ua::kHoverNoSlotWarning)), std::string::npos) << err;
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ErrorName::OutOfMemory);
  EXPECT_EQ(takeReceived(), (Strings{"enter-1"}));
  EXPECT_EQ(enteredIds(), (Ids{1}));
  for (size_t i = 1; i < ua::kHoverCaptureSlots; ++i) app->hover.slots[i].used = false;
  ASSERT_TRUE(app->settleHover(*h.rt));
  EXPECT_EQ(takeReceived(), (Strings{"enter-2"}));
  ASSERT_TRUE(chain({}));
  EXPECT_EQ(takeReceived(), (Strings{"leave-2", "leave-1"}));
}

TEST_F(HoverFixture, AChainChangeWhileTheTreeIsNotCurrentLeavesFromCapturesAndPostponesEnters) {
  // 1 is entered with a capture; 2 without a leave handler, bound later by
  // a rebuild whose refresh fails, so that 2 has no capture.
  elements({{1, 0, "enter-1", "leave-1"}, {2, 0, "enter-2", ""}, {3, 0, "enter-3", "leave-3"}});
  ASSERT_TRUE(frame());
  ASSERT_TRUE(chain({1, 2}));
  EXPECT_EQ(takeReceived(), (Strings{"enter-1", "enter-2"}));
  app->model.elements[1].leave = "leave-2";
  app->hover.captureLimit = 2;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app->rebuild(*h.rt, 1));
  (void)testing::internal::GetCapturedStderr();
  app->hover.captureLimit = ua::kHoverCaptureBytes;
  ASSERT_EQ(app->hover.entered[1].mark, ua::kHoverNoCapture);
  // The runtime adopted a layout the loop did not commit, and every build
  // fails from now on: the tree stays not current.
  app->state.mainTreeInstalled = false;
  app->model.failBuild = true;
  (void)chain({3});
  EXPECT_EQ(takeReceived(), (Strings{"leave-1"}));
  EXPECT_TRUE(enteredIds().empty());
  EXPECT_EQ(usedSlots(), 0u);
  app->model.failBuild = false;
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(takeReceived(), (Strings{"enter-3"}));
  EXPECT_EQ(enteredIds(), (Ids{3}));
}

TEST_F(HoverFixture, ALeaveThatCannotBeOwnedDisablesThePairWithItsWarning) {
  elements({{1, 0, "enter-1", "pinned", true}, {2, 1, "enter-2", "leave-2"}});
  ASSERT_TRUE(frame());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(chain({1, 2}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string(ua::kHoverEnterWarning)), std::string::npos) << err;
  EXPECT_EQ(takeReceived(), (Strings{"enter-2"}));
  ASSERT_EQ(app->hover.entered.size(), 2u);
  EXPECT_EQ(app->hover.entered[0].mark, ua::kHoverDisabled);
  ASSERT_TRUE(rebuild());  // the refresh leaves a disabled pair alone
  ASSERT_TRUE(chain({}));
  EXPECT_EQ(takeReceived(), (Strings{"leave-2"}));
}

TEST_F(HoverFixture, ARebindThatCannotBeOwnedWarnsOnceAndFallsBackToTheLiveTree) {
  elements({{1, 0, "enter-1", ""}});
  ASSERT_TRUE(frame());
  ASSERT_TRUE(chain({1}));
  app->model.elements[0].leave = "pinned";
  app->model.elements[0].pinnedLeave = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rebuild());
  ASSERT_TRUE(rebuild());
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string warning(ua::kHoverRebindWarning);
  ASSERT_NE(err.find(warning), std::string::npos) << err;
  EXPECT_EQ(err.find(warning, err.find(warning) + 1), std::string::npos) << "warned twice: " << err;
  EXPECT_EQ(app->hover.entered[0].mark, ua::kHoverRebindWarned);
  ASSERT_TRUE(chain({}));
  // The live tree still has the leave: it is delivered from there.
  EXPECT_EQ(takeReceived(), (Strings{"enter-1", "pinned"}));
}

TEST_F(HoverFixture, AFailedRefreshKeepsTheEnterTimeCaptureWarnsAndRecordsTheError) {
  elements({{1, 0, "enter", "short"}});
  ASSERT_TRUE(frame());
  ASSERT_TRUE(chain({1}));
  app->model.elements[0].leave = "a rebound leave far too long for the arena";
  app->hover.captureLimit = 8;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app->rebuild(*h.rt, 1));  // the refresh's error never fails the rebuild
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string(ua::kHoverRefreshMemoryWarning)), std::string::npos) << err;
  EXPECT_NE(app->hover.captureGeneration, app->state.treeGeneration);
  bool recorded = false;
  for (size_t i = 0; i < h.rt->dispatchErrorRing.size(); ++i) {
    const auto& d = h.rt->dispatchErrorRing[i];
    recorded = recorded || (d.event.view() == "hover_leave_capture" && d.name == "OutOfMemory");
  }
  EXPECT_TRUE(recorded);
  app->hover.captureLimit = ua::kHoverCaptureBytes;
  testing::internal::CaptureStderr();
  const Status s = chain({});
  (void)testing::internal::GetCapturedStderr();
  // The step's own refresh catches up first, so the leave is the new one.
  ASSERT_TRUE(s);
  EXPECT_EQ(takeReceived(), (Strings{"enter", "a rebound leave far too long for the arena"}));
}

// --- The deep copies of the payload records.

// A record built over bytes in a heap buffer (the runner's storage), copied
// into an arena; the buffer is then overwritten and freed, and the copy must
// still read the old bytes (under AddressSanitizer a copy that kept pointing
// into the buffer is a use after free).
template <class Record, class Fill, class Read>
void expectCopySurvives(const char* name, Fill fill, Read read) {
  SCOPED_TRACE(name);
  auto storage = std::make_unique<std::string>("first-bytes|second-bytes");
  Record in{};
  fill(in, std::string_view(*storage));
  const std::vector<std::string> expected = read(in);
  ua::CaptureArena arena;
  Record out{};
  ASSERT_EQ(ua::deepCopyMsgValue(out, in, arena), ua::CaptureOutcome::captured);
  std::fill(storage->begin(), storage->end(), 'x');
  storage.reset();
  EXPECT_EQ(read(out), expected);
  // Too small an arena for the bytes: OutOfMemory, nothing half-copied kept.
  ua::CaptureArena tiny;
  tiny.limit = 4;
  auto again = std::make_unique<std::string>("first-bytes|second-bytes");
  Record in2{};
  fill(in2, std::string_view(*again));
  Record out2{};
  EXPECT_EQ(ua::deepCopyMsgValue(out2, in2, tiny), ua::CaptureOutcome::out_of_memory);
}

TEST(HoverDeepCopy, EveryPayloadRecordOwnsItsBytesAfterTheRunnersStorageIsGone) {
  using Strs = std::vector<std::string>;
  const auto head = [](std::string_view s) { return s.substr(0, 11); };
  const auto tail = [](std::string_view s) { return s.substr(12); };
  expectCopySurvives<fx::FileResult>(
      "file", [&](fx::FileResult& r, std::string_view s) { r = {.key = 1, .data = s, .dropped = 2}; },
      [](const fx::FileResult& r) {
        return Strs{std::string(r.data), std::to_string(r.key + r.dropped)};
      });
  expectCopySurvives<fx::ExitResult>(
      "exit",
      [&](fx::ExitResult& r, std::string_view s) {
        r.key = 3;
        r.stdout = head(s);
        r.stderr = tail(s);
        r.exitCode = 7;
      },
      [](const fx::ExitResult& r) {
        return Strs{std::string(r.stdout), std::string(r.stderr), std::to_string(r.exitCode)};
      });
  expectCopySurvives<fx::ClipboardResult>(
      "clipboard", [&](fx::ClipboardResult& r, std::string_view s) { r = {.key = 5, .text = s}; },
      [](const fx::ClipboardResult& r) {
        return Strs{std::string(r.text), std::to_string(r.key)};
      });
  expectCopySurvives<fx::ChannelEvent>(
      "channel", [&](fx::ChannelEvent& r, std::string_view s) { r = {.key = 8, .data = s, .dropped = 1}; },
      [](const fx::ChannelEvent& r) {
        return Strs{std::string(r.data), std::to_string(r.dropped)};
      });
  expectCopySurvives<fx::LineResult>(
      "line", [&](fx::LineResult& r, std::string_view s) { r = {.key = 9, .line = head(s)}; },
      [](const fx::LineResult& r) { return Strs{std::string(r.line)}; });
  expectCopySurvives<fx::PtyEvent>(
      "pty", [&](fx::PtyEvent& r, std::string_view s) { r = {.key = 4, .data = tail(s), .exitCode = 2}; },
      [](const fx::PtyEvent& r) {
        return Strs{std::string(r.data), std::to_string(r.exitCode)};
      });
  expectCopySurvives<runtime::CanvasWidgetEdit>(
      "text edit",
      [&](runtime::CanvasWidgetEdit& r, std::string_view s) {
        r = {.text = head(s), .rangeStart = 1, .rangeEnd = 3, .hasRange = true};
      },
      [](const runtime::CanvasWidgetEdit& r) {
        return Strs{std::string(r.text), std::to_string(r.rangeEnd), r.hasRange ? "range" : "-"};
      });
}

TEST(HoverDeepCopy, AnEmptySliceStaysEmptyWithoutAllocation) {
  ua::CaptureArena arena;
  arena.limit = 0;
  fx::ExitResult in;
  in.exitCode = 3;
  fx::ExitResult out;
  ASSERT_EQ(ua::deepCopyMsgValue(out, in, arena), ua::CaptureOutcome::captured);
  EXPECT_TRUE(out.stdout.empty());
  EXPECT_EQ(out.exitCode, 3);
  EXPECT_EQ(arena.used(), 0u);
}

}  // namespace ui_app_hover_test
