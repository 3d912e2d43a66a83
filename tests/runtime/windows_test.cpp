// The window registry on the headless platform: reservation limits, ids,
// creation with its rollback, focus, app activity and closing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/test_support.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using platform::types::WindowSource;
using platform::types::WindowSourceKind;
using vorlin::test::numbered;

namespace {

constexpr ErrorName kOk = ErrorName::Success;

}  // namespace

// The rows share one registry, so accepted windows pile up: four of the eleven rows succeed and
// the table grows from 0 to 4. Limits are tested in pairs, the longest accepted text and one byte
// more, such as 64 and 65 bytes for a label or 128 and 129 for a title. A refused row must leave
// both the window count and the creation counter as they were.
TEST(WindowRegistry, ReservationChecksAndAFailedReservationLeavesTheCountUnchanged) {
  const std::string html(65536, 'h');
  const std::string htmlOver(65537, 'h');
  const std::string path(4096, 'p');
  const std::string pathOver(4097, 'p');
  WindowSource inlineSource{.text = html};
  WindowSource inlineOver{.text = htmlOver};
  WindowSource assets{.text = {}, .assetRoot = path, .entry = path, .origin = path, .assetOptions = true,
                      .kind = WindowSourceKind::assets};
  WindowSource rootOver{.assetRoot = pathOver, .assetOptions = true, .kind = WindowSourceKind::assets};
  WindowSource entryOver{.entry = pathOver, .assetOptions = true, .kind = WindowSourceKind::assets};
  WindowSource originOver{.origin = pathOver, .assetOptions = true, .kind = WindowSourceKind::assets};
  struct Case {
    std::string label;
    std::string title;
    const WindowSource* source;
    ErrorName error;
  } cases[] = {
      {"", "t", nullptr, ErrorName::InvalidWindowOptions},
      {std::string(64, 'l'), "t", nullptr, kOk},
      {std::string(65, 'l'), "t", nullptr, ErrorName::NoSpaceLeft},
      {"titled", std::string(128, 't'), nullptr, kOk},
      {"titled-over", std::string(129, 't'), nullptr, ErrorName::NoSpaceLeft},
      {"html", "", &inlineSource, kOk},
      {"html-over", "", &inlineOver, ErrorName::WindowSourceTooLarge},
      {"assets", "", &assets, kOk},
      {"root-over", "", &rootOver, ErrorName::WindowSourceTooLarge},
      {"entry-over", "", &entryOver, ErrorName::WindowSourceTooLarge},
      {"origin-over", "", &originOver, ErrorName::WindowSourceTooLarge},
  };
  Headless h;
  // Ids are passed in by hand here, so the id counter of the registry plays no part in the choice.
  uint64_t id = 1;
  for (const auto& c : cases) {
    // Both values are read afresh for each row, because earlier accepted rows have already moved
    // them.
    const size_t before = h.rt->windows.size();
    const uint64_t creationBefore = h.rt->creationCounter;
    auto r = window_storage::reserveWindow(*h.rt, id, c.label, c.title, c.source, false, WindowSourceMode::optional);
    EXPECT_EQ(errorOf(r), c.error) << c.label;
    if (c.error == kOk) {
      ASSERT_EQ(h.rt->windows.size(), before + 1) << c.label;
      // A successful reservation yields the slot index, not the window id.
      const auto& w = h.rt->windows[*r];
      EXPECT_EQ(w.label.view(), c.label);
      EXPECT_EQ(w.title.view(), c.title);
      EXPECT_EQ(w.hasSource, c.source != nullptr);
      if (c.source != nullptr) {
        EXPECT_EQ(w.source.content.view(), c.source->text);
        EXPECT_EQ(w.source.assetRoot.view(), c.source->assetRoot);
        EXPECT_EQ(w.source.kind, c.source->kind);
      }
      // The new window takes the value the counter had before the call.
      EXPECT_EQ(w.creationNumber, creationBefore);
      // The id moves on after a success only. The empty label is refused with id 1 and the next
      // row then reserves with id 1 again, so a refusal must not hold on to its id either.
      ++id;
    } else {
      EXPECT_EQ(h.rt->windows.size(), before) << c.label;
      EXPECT_EQ(h.rt->creationCounter, creationBefore) << c.label;
    }
  }
}

// The limit counts slots, not open windows. Sixteen reservations fill the table, and closing one
// of them makes no room for a seventeenth.
TEST(WindowRegistry, SixteenSlotsIncludingClosedOnes) {
  Headless h;
  for (uint64_t id = 1; id <= 16; ++id) {
    const std::string label = numbered("w", id);
    ASSERT_TRUE(window_storage::reserveWindow(*h.rt, id, label, "", nullptr, false, WindowSourceMode::none));
  }
  // A closed window still holds its slot.
  h.rt->windows[3].open = false;
  // Id 17 and label "w17" are both new and within their limits, which leaves the full table as the
  // reason for the refusal.
  EXPECT_EQ(errorOf(window_storage::reserveWindow(*h.rt, 17, "w17", "", nullptr, false, WindowSourceMode::none)),
            ErrorName::WindowLimitReached);
  EXPECT_EQ(h.rt->windows.size(), 16u);
  // Only the first window of an empty table starts focused.
  EXPECT_TRUE(h.rt->windows[0].focused);
  EXPECT_TRUE(h.rt->windows[0].mainWebViewFocused);
  EXPECT_FALSE(h.rt->windows[1].focused);
}

// All steps work on one registry, so each depends on the windows left by those before it and their
// order matters. A wanted id of 0 asks for an automatic one. After each creation the counter
// stands one past the id just given, whether or not that next value is free; held values are
// stepped over when the next automatic id is chosen.
TEST(WindowRegistry, AutomaticIdsSkipUsedValues) {
  Headless h;
  h.reserveMain();
  enum class Before { nothing, closeA, dropA };
  struct Step {
    const char* label;
    uint64_t wanted;
    Before before;
    uint64_t lowerNextTo;  // 0: leave the counter alone
    uint64_t got;
    uint64_t next;
  } steps[] = {
      {"a", 0, Before::nothing, 0, 2, 3},  // only the main window (id 1) exists
      {"b", 7, Before::nothing, 0, 7, 8},  // an explicit id moves the counter past it
      {"c", 0, Before::nothing, 0, 8, 9},
      // Ids 7 and 8 are held; a counter behind them steps over both.
      {"d", 0, Before::nothing, 7, 9, 10},
      // A closed window still holds its id.
      {"e", 0, Before::closeA, 2, 3, 4},
      // Once its slot is dropped, the id is free again.
      {"f", 0, Before::dropA, 2, 2, 3},
  };
  for (const auto& s : steps) {
    // In the first step there is no "a" yet and the lookup comes back empty, which is fine because
    // the result is used in the last step alone. By then "a" is closed but still in its slot, so
    // the lookup by label has to find closed windows too.
    const auto a = window_storage::findWindowIndexByLabel(*h.rt, "a");
    // Id 2 is the one the first step gave to "a".
    if (s.before == Before::closeA) window_views::closeWindow(*h.rt, 2);
    if (s.before == Before::dropA) window_storage::removeWindowAt(*h.rt, *a);
    // Setting the counter back brings it in front of ids already given out. With the counter at 2
    // and "a" closed, 2 is still held, so "e" gets 3. After "a" is dropped, the same counter gives
    // "f" the id 2 and stops at 3, although "e" holds 3.
    if (s.lowerNextTo != 0) h.rt->nextWindowId = s.lowerNextTo;
    auto r = h.create(s.label, s.wanted);
    // A failed creation ends the test, since the later steps count on the ids of this one.
    ASSERT_TRUE(r) << s.label << " " << errorNameText(r.error());
    EXPECT_EQ(r->windowId, s.got) << s.label;
    EXPECT_EQ(h.rt->nextWindowId, s.next) << s.label;
  }
}

// Each row breaks one rule of creation and expects its own error. Whatever the reason, the table
// must still hold just the main window, the main window must keep its focus and the platform must
// have no window.
TEST(WindowRegistry, CreationChecksLeaveNoTrace) {
  // Every row runs on a platform that cannot hide windows on close, but a single row asks for
  // that.
  NullPlatform::Config noHide;
  noHide.hideOnCloseWindows = false;
  struct Case {
    const char* name;
    WindowOptions options;
    WindowSourceMode mode;
    bool webLayer;
    ErrorName error;
  } cases[] = {
      {"required without any source", {.label = "x"}, WindowSourceMode::required, true,
       ErrorName::MissingWindowSource},
      {"empty label", {.label = ""}, WindowSourceMode::none, false, ErrorName::InvalidWindowOptions},
      {"zero width", {.label = "x", .frame = {0, 0, 0, 10}}, WindowSourceMode::none, false,
       ErrorName::InvalidWindowOptions},
      {"NaN origin", {.label = "x", .frame = {NAN, 0, 10, 10}}, WindowSourceMode::none, false,
       ErrorName::InvalidWindowOptions},
      {"infinite height", {.label = "x", .frame = {0, 0, 10, INFINITY}}, WindowSourceMode::none, false,
       ErrorName::InvalidWindowOptions},
      {"hide on close unsupported", {.label = "x", .hideOnClose = true}, WindowSourceMode::none, false,
       ErrorName::UnsupportedWindowClosePolicy},
      {"id of an open window", {.id = 1, .label = "x"}, WindowSourceMode::none, false, ErrorName::DuplicateWindowId},
      {"label of an open window", {.label = "main"}, WindowSourceMode::none, false, ErrorName::DuplicateWindowLabel},
      {"label over 64 bytes", {.label = "0123456789012345678901234567890123456789012345678901234567890123456789"},
       WindowSourceMode::none, false, ErrorName::NoSpaceLeft},
      {"web content without the web layer", {.label = "x", .source = WindowSource{.text = "<p>"}},
       WindowSourceMode::optional, false, ErrorName::WebViewLayerNotBuilt},
  };
  for (const auto& c : cases) {
    // A new registry for each row keeps one refusal from hiding what another left behind. The web
    // layer is on in the first row, so that the missing source is what gets reported.
    Headless h(noHide, c.webLayer);
    h.reserveMain();
    const uint64_t next = h.rt->nextWindowId;
    EXPECT_EQ(errorOf(window_storage::createWindowWithSourceMode(*h.rt, c.options, false, c.mode)), c.error) << c.name;
    EXPECT_EQ(h.rt->windows.size(), 1u) << c.name;
    // Empty, not one: the main window is reserved in the registry without a window being made on
    // the platform.
    EXPECT_TRUE(h.np->windows.empty()) << c.name;
    EXPECT_TRUE(h.rt->windows[0].focused) << c.name;
    // The row without the web layer makes no claim about the id counter, but its window must be
    // gone like the others.
    if (c.error != ErrorName::WebViewLayerNotBuilt) {
      EXPECT_EQ(h.rt->nextWindowId, next) << c.name;
    }
  }
}

// An open window defends its label, while a closed one yields label or id to a new request that
// names it. The yielded slot is removed as the new window comes in, so the table stays at two
// entries throughout. Compare automatic ids, which step over the id of a closed window.
TEST(WindowRegistry, ClosedWindowsGiveUpTheirLabelAndId) {
  Headless h;
  h.reserveMain();
  auto settings = h.create("settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(errorOf(h.create("settings")), ErrorName::DuplicateWindowLabel);

  window_views::closeWindow(*h.rt, settings->windowId);
  ASSERT_EQ(h.rt->windows.size(), 2u);
  EXPECT_FALSE(h.rt->windows[1].open);
  auto again = h.create("settings");
  ASSERT_TRUE(again);
  EXPECT_EQ(h.rt->windows.size(), 2u);
  EXPECT_TRUE(h.rt->windows[1].open);
  // The label is reused but the id is not: main has 1, the closed window had 2, so the new one
  // gets 3.
  EXPECT_EQ(again->windowId, 3u);

  // The same for an explicit id.
  window_views::closeWindow(*h.rt, again->windowId);
  // This time the label is new and the id 3 matches the closed window. Its slot goes, and the one
  // left in its place is labelled "other".
  auto byId = h.create("other", again->windowId);
  ASSERT_TRUE(byId);
  EXPECT_EQ(h.rt->windows.size(), 2u);
  EXPECT_EQ(h.rt->windows[1].label.view(), "other");

  // A request refused for its own texts gives up nothing: the closed window stays.
  window_views::closeWindow(*h.rt, byId->windowId);
  WindowOptions o;
  o.label = "other";
  // 200 bytes are over the title limit of 128. Label and frame are valid, so the title alone
  // causes the refusal.
  const std::string longTitle(200, 't');
  o.title = longTitle;
  o.frame = {0, 0, 400, 300};
  EXPECT_EQ(errorOf(window_storage::createWindowWithSourceMode(*h.rt, o, false, WindowSourceMode::none)),
            ErrorName::NoSpaceLeft);
  ASSERT_EQ(h.rt->windows.size(), 2u);
  // Had the closed window been removed before the title was checked, it would be lost here with
  // nothing to replace it.
  EXPECT_EQ(h.rt->windows[1].label.view(), "other");
  EXPECT_FALSE(h.rt->windows[1].open);
}

// The third argument of create asks for activation, but the registry records the focus that comes
// back in the answer. At most one window may be focused, so a focused answer has to clear the
// others.
TEST(WindowRegistry, FocusFollowsThePlatformAnswer) {
  Headless h;
  h.reserveMain();
  ASSERT_TRUE(h.rt->windows[0].focused);
  // Shown without activation: the answer is unfocused and nobody else changes.
  auto quiet = h.create("quiet", 0, false);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->focused);
  EXPECT_TRUE(h.rt->windows[0].focused);
  // A focused answer takes the focus from every other window.
  auto loud = h.create("loud", 0, true);
  ASSERT_TRUE(loud);
  EXPECT_TRUE(loud->focused);
  EXPECT_FALSE(h.rt->windows[0].focused);
  EXPECT_FALSE(h.rt->windows[1].focused);
  EXPECT_TRUE(h.rt->frameNeeded);
}

// Creation reserves a slot, asks the platform for the window and then loads the source. The rows
// fail at the second or third of these steps, and each failure must undo what was done before it:
// the slot, the focus and, if it was made, the platform window.
TEST(WindowRegistry, FailuresAfterReservationTakeEverythingBack) {
  // The service table takes plain functions, so the failing replacements are static and ignore
  // their context argument.
  struct Fail {
    static Result<platform::types::WindowInfo> create(void*, const platform::types::PlatformWindowOptions&) noexcept {
      return fail(ErrorName::CreateFailed);
    }
    static Status load(void*, uint64_t, const WindowSource&) noexcept { return fail(ErrorName::NavigationDenied); }
  };
  struct Case {
    const char* name;
    bool failCreate;
    bool dropCreate;
    bool failLoad;
    ErrorName error;
    // Counts the records the platform keeps, closed ones included. A window made and then closed
    // again therefore still counts as 1.
    size_t platformWindows;
  } cases[] = {
      {"platform refuses", true, false, false, ErrorName::CreateFailed, 0},
      {"no createWindow service", false, true, false, ErrorName::UnsupportedService, 0},
      // The platform made the window: it is closed there again.
      {"source fails to load", false, false, true, ErrorName::NavigationDenied, 1},
  };
  for (const auto& c : cases) {
    // The web layer has to be on, or the source would be refused with WebViewLayerNotBuilt before
    // these services matter.
    Headless h({}, true);
    h.reserveMain();
    // The services are swapped after the main window is in place, so that just the window under
    // test meets the failure.
    if (c.failCreate) h.services().createWindow = &Fail::create;
    if (c.dropCreate) h.services().createWindow = nullptr;
    if (c.failLoad) h.services().loadWindowWebView = &Fail::load;
    WindowOptions o;
    o.label = "doc";
    o.source = WindowSource{.text = "https://example.org", .kind = WindowSourceKind::url};
    const uint64_t next = h.rt->nextWindowId;
    EXPECT_EQ(errorOf(window_storage::createWindowWithSourceMode(*h.rt, o, false, WindowSourceMode::optional)), c.error)
        << c.name;
    EXPECT_EQ(h.rt->windows.size(), 1u) << c.name;
    EXPECT_TRUE(h.rt->windows[0].focused) << c.name << ": the focus taken by the new window is given back";
    ASSERT_EQ(h.np->windows.size(), c.platformWindows) << c.name;
    if (c.platformWindows != 0) {
      EXPECT_FALSE(h.np->windows[0].open) << c.name;
    }
    // An id once reserved stays used up, so a late report for it cannot be
    // mistaken for a later window.
    EXPECT_GT(h.rt->nextWindowId, next) << c.name;
  }
}

// A window's own source goes before the default of the application, and the default fills in where
// none is given. Mode none discards both, even though the row passes a source. What the registry
// stores must also be what the platform loaded.
TEST(WindowRegistry, SourcesByModeAndTheirLoading) {
  Headless h({}, true);
  h.reserveMain();
  (void)h.rt->defaultWindowSource.assign(WindowSource{.text = "<p>app</p>"});
  // The default counts once this flag is set, so it goes together with the assignment above.
  h.rt->hasDefaultWindowSource = true;
  struct Case {
    const char* label;
    std::optional<WindowSource> own;
    WindowSourceMode mode;
    bool hasSource;
    std::string_view content;
  } cases[] = {
      {"own", WindowSource{.text = "<p>own</p>"}, WindowSourceMode::required, true, "<p>own</p>"},
      {"default", std::nullopt, WindowSourceMode::optional, true, "<p>app</p>"},
      {"none", WindowSource{.text = "<p>own</p>"}, WindowSourceMode::none, false, ""},
  };
  for (const auto& c : cases) {
    WindowOptions o;
    o.label = c.label;
    o.source = c.own;
    auto r = window_storage::createWindowWithSourceMode(*h.rt, o, false, c.mode);
    ASSERT_TRUE(r) << c.label;
    const auto& w = h.rt->windows[*window_storage::findWindowIndexById(*h.rt, r->windowId)];
    EXPECT_EQ(w.hasSource, c.hasSource) << c.label;
    EXPECT_EQ(w.source.content.view(), c.content) << c.label;
    EXPECT_EQ(w.sourceMode, c.mode) << c.label;
    bool loaded = false;
    for (const auto& s : h.np->windowSources) {
      // Sources of the earlier rows are still in this list, hence the match on the window id. The
      // text is compared as well, so loading the wrong source does not pass as loaded.
      if (s.loaded && s.windowId == r->windowId) loaded = s.text == c.content;
    }
    EXPECT_EQ(loaded, c.hasSource) << c.label;
  }
}

// One view sits in each window, "a" in tools and "b" in main. Closing tools must take "a" along
// and leave "b", while the slot itself stays in the table.
TEST(WindowRegistry, CloseKeepsTheSlotAndDropsTheViews) {
  Headless h;
  h.reserveMain();
  auto w = h.create("tools");
  ASSERT_TRUE(w);
  ASSERT_TRUE(h.view(w->windowId, "a"));
  ASSERT_TRUE(h.view(1, "b"));

  // A failing platform close changes nothing.
  h.np->config.nextCloseFails = true;
  window_views::closeWindow(*h.rt, w->windowId);
  EXPECT_TRUE(h.rt->windows[1].open);
  EXPECT_TRUE(h.rt->windows[1].focused);
  EXPECT_EQ(h.rt->views.size(), 2u);

  // Cleared first, so that the true expected further down must come from the close and not from
  // creating the window or its views.
  h.rt->frameNeeded = false;
  window_views::closeWindow(*h.rt, w->windowId);
  ASSERT_EQ(h.rt->windows.size(), 2u);
  EXPECT_FALSE(h.rt->windows[1].open);
  EXPECT_FALSE(h.rt->windows[1].focused);
  EXPECT_FALSE(h.rt->windows[1].hidden);
  EXPECT_EQ(h.viewLabels(), std::vector<std::string>{"b"});
  EXPECT_TRUE(h.rt->frameNeeded);
  // Unknown ids are ignored.
  window_views::closeWindow(*h.rt, 99);
  EXPECT_EQ(h.rt->windows.size(), 2u);
}

// A view is active when two conditions hold together: its window is focused and the application is
// active. The test switches one at a time and looks at the view after each change.
TEST(WindowRegistry, ViewsAreWindowActiveOnlyWhenTheirWindowIsFocusedAndTheAppActive) {
  Headless h;
  h.reserveMain();
  ASSERT_TRUE(h.view(1, "a"));
  EXPECT_TRUE(h.findView(1, "a")->windowActive);

  ASSERT_TRUE(window_storage::setAppActive(*h.rt, false));
  EXPECT_FALSE(h.findView(1, "a")->windowActive);
  // Focusing the window of an inactive app leaves its views inactive.
  ASSERT_TRUE(window_storage::setWindowFocused(*h.rt, 0, true));
  EXPECT_FALSE(h.findView(1, "a")->windowActive);
  // The window kept its focus while the application was inactive, so no further focus call is
  // needed for the view to become active.
  ASSERT_TRUE(window_storage::setAppActive(*h.rt, true));
  EXPECT_TRUE(h.findView(1, "a")->windowActive);
  ASSERT_TRUE(window_storage::setWindowFocused(*h.rt, 0, false));
  EXPECT_FALSE(h.findView(1, "a")->windowActive);
  // The table has one slot, so index 5 is past its end and is reported, unlike an out-of-range
  // removal, which does nothing.
  EXPECT_EQ(errorOf(window_storage::setWindowFocused(*h.rt, 5, true)), ErrorName::WindowNotFound);
}

// Removing index 1 shifts w3 and w4 down to indexes 1 and 2. Slot indexes kept from before a
// removal are therefore stale, and ids or labels must be looked up again.
TEST(WindowRegistry, RemovalMovesLaterSlotsDownWithTheirTexts) {
  Headless h;
  for (uint64_t id = 1; id <= 4; ++id) {
    const std::string label = numbered("w", id);
    const std::string title = numbered("Title ", id);
    const std::string html = "<p>" + std::to_string(id) + "</p>";
    const WindowSource src{.text = html};
    // Only w3 has a source. It has to travel with w3 to index 1 and must not show up in w4, which
    // moves into the slot w3 had.
    ASSERT_TRUE(window_storage::reserveWindow(*h.rt, id, label, title, id == 3 ? &src : nullptr, false,
                                              WindowSourceMode::optional));
  }
  window_storage::removeWindowAt(*h.rt, 1);
  window_storage::removeWindowAt(*h.rt, 7);  // past the table: nothing
  ASSERT_EQ(h.rt->windows.size(), 3u);
  const char* labels[] = {"w1", "w3", "w4"};
  const char* titles[] = {"Title 1", "Title 3", "Title 4"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(h.rt->windows[i].label.view(), labels[i]);
    EXPECT_EQ(h.rt->windows[i].title.view(), titles[i]);
  }
  EXPECT_TRUE(h.rt->windows[1].hasSource);
  EXPECT_EQ(h.rt->windows[1].source.content.view(), "<p>3</p>");
  EXPECT_FALSE(h.rt->windows[2].hasSource);
  // This reads the slot behind the new end of the table. The last slot was vacated by the shift
  // and must be emptied, not left with a copy of "w4".
  EXPECT_EQ(h.rt->windows.slots()[3].label.view(), "");
  EXPECT_FALSE(window_storage::findWindowIndexByLabel(*h.rt, "w2"));
  EXPECT_EQ(*window_storage::findWindowIndexByLabel(*h.rt, "w4"), 2u);
}
