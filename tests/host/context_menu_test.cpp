// Context menus of the stand-in host on the virtual clock: the menu pops up
// over a native view or a window's content view one turn after the call, at
// the point counted from the view's top left, and its answer (a choice, a
// dismissal, or the dismissal a newer menu causes) comes back as one kind
// 19 with the menu's token one turn after it closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "standin/call_log.hpp"
#include "standin/session_script.hpp"
#include "support/standin_support.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::context_menu_test {

using vorlin::host::VorlinAppKitHost;
using vorlin::standin::TrackedPopUpMenu;
using namespace vorlin::test;

// Choices and dismissals arrive under this one kind, so the tests tell them apart by
// contextItemId, which is 0 for a dismissal.
constexpr uint32_t kChoice = VorlinAppKitEventKindContextMenuChoice;

// An aggregate, so a test can write {"Copy", 3} and get an enabled ordinary entry. A separator has
// to spell out all four fields, as in {"", 2, true, true}.
struct MenuItem {
  std::string label;
  uint32_t id = 0;
  bool enabled = true, separator = false;
};

// Builds the C records, which borrow the label bytes of items. The records die on return and
// callers often pass a temporary list, while the menu opens a turn later, so the tests depend on
// the host having taken the titles during the call.
uint32_t showMenu(void* host, std::string_view label, uint64_t token, const std::vector<MenuItem>& items, double x = 10,
                  double y = 20, uint64_t windowId = 1) {
  std::vector<VorlinAppKitContextMenuItem> records;
  for (const MenuItem& i : items) {
    records.push_back({i.id, i.label.data(), i.label.size(), i.enabled ? 1u : 0u, i.separator ? 1u : 0u});
  }
  // The item count comes last, after the coordinates, not next to the pointer. An empty list
  // passes count 0, which the host refuses.
  return vorlin_appkit_show_context_menu(host, windowId, label.data(), label.size(), token, records.data(), x, y,
                                         records.size());
}

// Fixes the window to id 1 and varies only label, kind and size. The height matters to callers
// because the menu's y is flipped against it.
uint32_t createView(void* host, std::string_view label, int32_t kind, double width, double height) {
  return vorlin_appkit_create_view(host, 1, label.data(), label.size(), kind, nullptr, 0, 0, 0, width, height, 0, 1, 1,
                                   nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
}

// Null while no menu is open, which the tests use as their sign that a menu has closed. They ask
// again after each step that may close or replace the menu instead of keeping the pointer.
const TrackedPopUpMenu* tracking(void* host) { return hostObject(host)->application().trackingPopUpMenu(); }

using CallLines = vorlin::test::CallLogLines;

// Each row gets its own host and call log. Whatever the row's answer, exactly one event must come
// out, because a refused answer is followed by a dismissal in the same turn.
TEST(ContextMenu, IsAnsweredOnceWithItsTokenOneTurnAfterItCloses) {
  const std::vector<MenuItem> items = {
      {"Cut", 1}, {"", 2, true, true}, {"Copy", 3}, {"Paste", 4, false}, {"Select All", 5}};
  // An answer of 0 means dismissal. The field accepted tells whether the open menu takes the
  // answer, and the expected results below are all derived from it.
  struct Case {
    const char* name;
    uint32_t answer;
    bool accepted;
  } cases[] = {
      {"chosen item", 3, true}, {"dismissed", 0, true},    {"disabled item", 4, false},
      {"separator", 2, false},  {"unknown id", 99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallLines calls;
    EventLog run;
    run.host = createHost();
    ASSERT_EQ(createView(run.host, "canvas", VorlinAppKitViewKindGpuSurface, 300, 200), 1u);
    // An ASSERT that fails inside a lambda leaves only that lambda, so the checks after run.run()
    // still execute and may fail as well.
    run.at(1, [&] {
      ASSERT_EQ(showMenu(run.host, "canvas", 77, items, 12.5, 40), 1u);
      EXPECT_EQ(tracking(run.host), nullptr) << "the menu pops up on the next turn";
    });
    run.at(2, [&] {
      const TrackedPopUpMenu* open = tracking(run.host);
      ASSERT_NE(open, nullptr);
      EXPECT_EQ(open->windowId, 1u);
      EXPECT_EQ(open->viewLabel.view(), "canvas");
      // From the surface's top left to the window system's bottom left.
      EXPECT_EQ(open->x, 12.5);
      // The view is 200 high and the request was 40 below its top, so 200 - 40 = 160 above its
      // bottom. The x needs no flip.
      EXPECT_EQ(open->y, 160);
      ASSERT_EQ(open->count, items.size());
      EXPECT_EQ(open->entries[2].title.view(), "Copy");
      EXPECT_FALSE(open->entries[3].enabled);
      EXPECT_TRUE(open->entries[1].separator);
      // Taken just before the answer, so that an event reported synchronously from within the call
      // would show up as a larger size.
      const size_t before = run.size();
      EXPECT_EQ(vorlin_appkit_test_answer_context_menu(run.host, c.answer), c.accepted ? 1u : 0u);
      EXPECT_EQ(run.size(), before) << "never reported from inside the menu's tracking";
      // An answered menu is closed; a refused answer leaves it open.
      EXPECT_EQ(tracking(run.host) == nullptr, c.accepted);
      // A second answer probes the state left by the first. After an accepted one there is no menu
      // to answer, hence 0. After a refused one this dismissal succeeds, which closes the menu and
      // gives those rows their single event.
      EXPECT_EQ(vorlin_appkit_test_answer_context_menu(run.host, 0), c.accepted ? 0u : 1u);
    });
    run.run();
    const std::vector<SeenEvent> choices = run.ofKind(kChoice);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].windowId, 1u);
    EXPECT_EQ(choices[0].viewLabel, "canvas");
    EXPECT_EQ(choices[0].targetId, 77u);
    // In the refused rows the event comes from the follow-up dismissal, so the id is 0 and not the
    // refused 4, 2 or 99.
    EXPECT_EQ(choices[0].contextItemId, c.accepted ? c.answer : 0u);
    // The answer given at 2 is stamped 2'000'000 ns after the epoch: the extra turn before the
    // report takes no time on the virtual clock.
    EXPECT_EQ(choices[0].timestampNs, vorlin::standin::kVirtualWallEpochNs + 2'000'000);
    // One line for the pop-up and none for the answers. A separator prints as "-" without its id,
    // ":d" marks a disabled entry, and the space in a title is percent-encoded.
    EXPECT_EQ(calls.lines,
              (std::vector<std::string>{
                  "context-menu window=1 label=canvas x=12.5 y=160 items=1:Cut,-,3:Copy,4:Paste:d,5:Select%20All"}));
    vorlin_appkit_destroy(run.host);
  }
}

// Both requests are made in the same step, before either menu can open, so neither has been
// answered when the second takes over.
TEST(ContextMenu, MenusRequestedBackToBackEachReportOnceWithTheirOwnToken) {
  EventLog log;
  log.host = createHost();
  ASSERT_EQ(createView(log.host, "a", VorlinAppKitViewKindGpuSurface, 100, 100), 1u);
  ASSERT_EQ(createView(log.host, "b", VorlinAppKitViewKindGpuSurface, 100, 100), 1u);
  log.at(1, [&] {
    ASSERT_EQ(showMenu(log.host, "a", 1, {{"One", 1}}), 1u);
    ASSERT_EQ(showMenu(log.host, "b", 2, {{"Two", 2}}), 1u);
  });
  log.at(2, [&] {
    // The second menu closed the first without a choice.
    ASSERT_NE(tracking(log.host), nullptr);
    EXPECT_EQ(tracking(log.host)->viewLabel.view(), "b");
    // Id 1 belonged only to menu "a", and menu "b" has just id 2. The refusal leaves "b" open, so
    // the next answer can still choose from it.
    EXPECT_EQ(vorlin_appkit_test_answer_context_menu(log.host, 1), 0u) << "the first menu's item went with it";
    EXPECT_EQ(vorlin_appkit_test_answer_context_menu(log.host, 2), 1u);
  });
  log.run();
  const std::vector<SeenEvent> choices = log.ofKind(kChoice);
  ASSERT_EQ(choices.size(), 2u);
  // The displaced menu reports first, with its own label and token 1 and item 0, before the choice
  // made in "b".
  EXPECT_EQ(choices[0].viewLabel, "a");
  EXPECT_EQ(choices[0].targetId, 1u);
  EXPECT_EQ(choices[0].contextItemId, 0u);
  EXPECT_EQ(choices[1].viewLabel, "b");
  EXPECT_EQ(choices[1].targetId, 2u);
  EXPECT_EQ(choices[1].contextItemId, 2u);
  vorlin_appkit_destroy(log.host);
}

// The y values follow from the target's height: 300 - 20 = 280 for the stack view, and 520 - 20 =
// 500 when the menu falls back to the content view, whose reported label is empty.
TEST(ContextMenu, TheTargetIsTheNamedViewOfAnyKindElseTheWindowsContentView) {
  void* host = createHost();  // a window of 620 x 520
  ASSERT_EQ(createView(host, "stack", VorlinAppKitViewKindStack, 50, 300), 1u);
  struct Case {
    const char* name;
    std::string label;
    uint64_t windowId;
    size_t count;
    bool shown;
    std::string viewLabel;
    double y;
  } cases[] = {
      {"a stack view", "stack", 1, 1, true, "stack", 280},
      {"a label naming no view", "nothing", 1, 1, true, "", 500},
      {"no label", "", 1, 1, true, "", 500},
      {"no items", "stack", 1, 0, false, "", 0},
      {"no such window", "stack", 5, 1, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MenuItem> items(c.count, MenuItem{"One", 1});
    EXPECT_EQ(showMenu(host, c.label, 3, items, 10, 20, c.windowId), c.shown ? 1u : 0u);
    hostObject(host)->application().run();  // the pop-up's turn; nothing else is pending
    // A refused row must not look at tracking(), since the menu shown by the third row has not
    // been answered and may still be up.
    if (!c.shown) continue;
    ASSERT_NE(tracking(host), nullptr);
    EXPECT_EQ(tracking(host)->viewLabel.view(), c.viewLabel);
    EXPECT_EQ(tracking(host)->x, 10);
    EXPECT_EQ(tracking(host)->y, c.y);
  }
  // These pass a count of 1 with a null item pointer. The first has a null host as well, while the
  // second names a valid host, window and view, so only the missing items can cause its refusal.
  EXPECT_EQ(vorlin_appkit_show_context_menu(nullptr, 1, "stack", 5, 1, nullptr, 0, 0, 1), 0u);
  EXPECT_EQ(vorlin_appkit_show_context_menu(host, 1, "stack", 5, 1, nullptr, 0, 0, 1), 0u) << "no items to read";
  EXPECT_EQ(vorlin_appkit_test_answer_context_menu(nullptr, 0), 0u);
  vorlin_appkit_destroy(host);
}

TEST(ContextMenu, TheMainWindowIdHasNoFallbackOnceItIsClosed) {
  void* host = createHost();
  // Window 2 stays open after window 1 closes, so there is a window the request could wrongly land
  // on. Only naming id 2 explicitly succeeds.
  ASSERT_EQ(vorlin_appkit_create_window(host, 2, "Two", 3, "two", 3, 0, 0, 300, 200, 0, 1, 0, 0, 0), 1u);
  ASSERT_EQ(vorlin_appkit_close_window(host, 1), 1u);
  EXPECT_EQ(showMenu(host, "", 1, {{"One", 1}}), 0u);
  EXPECT_EQ(showMenu(host, "", 1, {{"One", 1}}, 10, 20, 2), 1u);
  vorlin_appkit_destroy(host);
}

TEST(ContextMenu, AtMost32ItemsAreShownAndBadLabelsGiveEmptyTitles) {
  void* host = createHost();
  std::vector<MenuItem> many;
  // One more than the limit. Ids and titles count from 1, so index 31 must hold "item 32", which
  // shows that the surplus is cut from the end.
  for (uint32_t i = 1; i <= 33; ++i) many.push_back({"item " + std::to_string(i), i});
  ASSERT_EQ(showMenu(host, "", 5, many), 1u);
  hostObject(host)->application().run();
  ASSERT_NE(tracking(host), nullptr);
  EXPECT_EQ(tracking(host)->count, 32u);
  EXPECT_EQ(tracking(host)->entries[31].title.view(), "item 32");
  // A null label and bytes that are not UTF-8 show as empty titles; a
  // separator keeps no title whatever it was given.
  const VorlinAppKitContextMenuItem odd[] = {
      {1, nullptr, 4, 1, 0}, {2, "\xff\xfe", 2, 1, 0}, {3, "Line", 4, 0, 1}, {4, "Ok", 2, 1, 0}};
  // A null view label of length 0 counts as no label and goes to the content view. This menu also
  // replaces the unanswered one above.
  ASSERT_EQ(vorlin_appkit_show_context_menu(host, 1, nullptr, 0, 6, odd, 0, 0, 4), 1u);
  hostObject(host)->application().run();
  ASSERT_NE(tracking(host), nullptr);
  // A bad title blanks the entry but does not drop it, so the later entries keep their positions.
  ASSERT_EQ(tracking(host)->count, 4u);
  EXPECT_EQ(tracking(host)->entries[0].title.view(), "");
  EXPECT_EQ(tracking(host)->entries[1].title.view(), "");
  EXPECT_EQ(tracking(host)->entries[2].title.view(), "");
  EXPECT_EQ(tracking(host)->entries[3].title.view(), "Ok");
  vorlin_appkit_destroy(host);
}

// Answers are taken in order across menus. The first menu uses up the pick of 4, which is
// disabled, and then the pick of 3. The second gets the dismissal and reports 0 although it has an
// item 3.
TEST(ContextMenu, ScriptedAnswersCloseTheMenuAsItPopsUp) {
  EventLog log;
  log.host = createHost();
  auto& app = hostObject(log.host)->application();
  // A pick of a greyed entry does nothing; the next answer closes the menu.
  ASSERT_TRUE(app.scriptPopUpAnswer({false, 4}));
  ASSERT_TRUE(app.scriptPopUpAnswer({false, 3}));
  ASSERT_TRUE(app.scriptPopUpAnswer({true, 0}));
  log.at(1, [&] {
    ASSERT_EQ(showMenu(log.host, "", 8, {{"Copy", 3}, {"Paste", 4, false}}), 1u);
    ASSERT_EQ(showMenu(log.host, "", 9, {{"Copy", 3}}), 1u);
  });
  log.run();
  const std::vector<SeenEvent> choices = log.ofKind(kChoice);
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].targetId, 8u);
  EXPECT_EQ(choices[0].contextItemId, 3u);
  EXPECT_EQ(choices[1].targetId, 9u);
  EXPECT_EQ(choices[1].contextItemId, 0u);
  // All three are used up, including the refused pick, so none is left over for a later menu.
  EXPECT_EQ(app.scriptedPopUpAnswerCount(), 0u);
  vorlin_appkit_destroy(log.host);
}

TEST(ContextMenu, AMenuStillOpenWhenTheHostGoesReportsNothing) {
  EventLog log;
  log.host = createHost();
  log.at(1, [&] { ASSERT_EQ(showMenu(log.host, "", 8, {{"Copy", 3}}), 1u); });
  log.at(2, [&] {
    // Proves the menu was really open when the host stopped. Without this the zero count below
    // would also hold for a menu that never appeared.
    EXPECT_NE(tracking(log.host), nullptr);
    vorlin_appkit_stop(log.host);
  });
  log.run();
  EXPECT_EQ(log.count(kChoice), 0u);
  vorlin_appkit_destroy(log.host);
}

TEST(ContextMenu, EachShownMenuIsRecordedWithItsTokenAndItems) {
  namespace ss = standin::session_script;
  TempDir dir;
  void* host = createHost();
  ASSERT_TRUE(ss::openRecord(dir.file("record.jsonl")));
  ASSERT_EQ(createView(host, "canvas", VorlinAppKitViewKindGpuSurface, 300, 200), 1u);
  // No turn is run in this test, so the record must be written by the show call itself and not
  // when the menu pops up.
  ASSERT_EQ(showMenu(host, "canvas", 7, {{"Cut", 1, false}, {"", 0, false, true}, {"Say \"hi\"", 4}}), 1u);
  // A refused menu shows nothing and records nothing.
  EXPECT_EQ(showMenu(host, "canvas", 8, {}), 0u);
  ASSERT_EQ(showMenu(host, "canvas", 9, {{"Only", 2}}), 1u);
  // Closed before the file is read back, so that the reader sees the complete record.
  ss::closeRecord();
  const auto read = recordEventsOf(dir, "context_menu");
  ASSERT_EQ(read.status, 0) << read.out;
  // Each item is [id, title, enabled, separator]. Token 8, the refused request, has no line, and
  // the quotes in the title must come out escaped.
  const std::vector<std::string> want = {
      R"({"event":"context_menu","label":"canvas","token":7,"items":[[1,"Cut",false,false],[0,"",false,true],[4,"Say \"hi\"",true,false]]})",
      R"({"event":"context_menu","label":"canvas","token":9,"items":[[2,"Only",true,false]]})"};
  EXPECT_EQ(splitLines(read.out), want);
  vorlin_appkit_destroy(host);
}

}  // namespace vorlin::test::context_menu_test
