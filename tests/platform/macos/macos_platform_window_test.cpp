// The macOS platform's window and native-view slots over the stand-in host:
// argument conversion, the kind map, the chrome order and the error names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "macos_platform_support.hpp"
#include "support/journal_samples.hpp"
#include "vorlin/platform/macos/root.hpp"

namespace vorlin::test::macos_platform_window_test {

using namespace vorlin;
using namespace vorlin::platform::macos::root;
namespace pt = vorlin::platform::types;
using vorlin::test::createHost;
using vorlin::test::hostObject;

using Fixture = MacPlatformFixture;

// A window gets the label "second" whatever its id, so tests that open a third one set another
// label themselves. The creation test reads the width of 400 back.
pt::PlatformWindowOptions windowOptions(uint64_t id) {
  pt::PlatformWindowOptions o;
  o.windowId = id;
  o.label = "second";
  o.title = "Second";
  o.frame = {0, 0, 400, 300};
  return o;
}

// The view goes into window 1, which the fixture already has. Its height of 30 matters to the test
// that places a button inside such a view.
pt::PlatformViewOptions viewOptions(std::string_view label, pt::ViewKind kind) {
  pt::PlatformViewOptions o;
  o.windowId = 1;
  o.label = label;
  o.kind = kind;
  o.frame = {0, 0, 100, 30};
  return o;
}

// Lets one expected column hold both success and refusals; error() is read only from a false
// status.
ErrorName errorOf(const Status& s) { return s ? ErrorName::Success : s.error(); }

// Drops the value of a result and keeps its error, so createWindow and windowChrome can sit in the
// same table as slots that answer a plain Status.
template <typename T>
Status statusOf(const Result<T>& r) {
  if (r) return {};
  return fail(r.error());
}

TEST(MacPlatformWindowSlots, CreateWindowPassesTitleFlagsPoliciesAndMinimumSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    // Applied on top of windowOptions(2) with title bar style 1, so a row states only what it
    // changes.
    std::function<void(pt::PlatformWindowOptions&)> change;
    std::string title;
    // Four members make up the four bits of 0xF. activateOnShow counts the other way round: its
    // bit is set when it is false, so the default options give 0.
    uint32_t flags;
    bool deferred, hideOnClose;
    // Each side is judged by itself and becomes 0 when it is unusable: NaN by 250 arrives as 0 by
    // 250, while infinity by -4 arrives as 0 by 0.
    double minWidth, minHeight;
    bool focused;
  } cases[] = {
      {"defaults", [](pt::PlatformWindowOptions&) {}, "Second", 0, false, false, 0, 0, true},
      {"empty title: the application name", [](pt::PlatformWindowOptions& o) { o.title = ""; }, "demo", 0, false,
       false, 0, 0, true},
      {"every flag", [](pt::PlatformWindowOptions& o) {
         o.transparent = true;
         o.alwaysOnTop = true;
         o.clickThrough = true;
         o.activateOnShow = false;
       },
       "Second", 0xF, false, false, 0, 0, false},
      {"deferred and hidden on close", [](pt::PlatformWindowOptions& o) {
         // Neither of these two travels in the flags, which stay 0 here; the host keeps them as a
         // deferred show and a close policy. The new window is also reported as not focused.
         o.deferShowUntilFirstPresent = true;
         o.hideOnClose = true;
       },
       "Second", 0, true, true, 0, 0, false},
      {"minimum size", [](pt::PlatformWindowOptions& o) {
         o.minWidth = 300;
         o.minHeight = 200;
       },
       "Second", 0, false, false, 300, 200, true},
      {"only usable components", [=](pt::PlatformWindowOptions& o) {
         o.minWidth = nan;
         o.minHeight = 250;
       },
       "Second", 0, false, false, 0, 250, true},
      {"nothing usable", [=](pt::PlatformWindowOptions& o) {
         o.minWidth = inf;
         o.minHeight = -4;
       },
       "Second", 0, false, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    // Each row creates window 2, so it needs a platform where that id is free.
    Fixture f;
    pt::PlatformWindowOptions o = windowOptions(2);
    o.titlebarStyle = 1;
    c.change(o);
    const Result<WindowInfo> info = f.s().createWindow(f.ctx(), o);
    ASSERT_TRUE(info) << c.name;
    const standin::Window* w = f.hostObj().windowWithId(2);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->title.view(), c.title) << c.name;
    EXPECT_EQ(w->label.view(), "second") << c.name;
    EXPECT_EQ(w->titlebarStyle, 1u) << c.name;
    EXPECT_EQ(w->flags, c.flags) << c.name;
    EXPECT_EQ(f.hostObj().isShowDeferred(2), c.deferred) << c.name;
    EXPECT_EQ(w->closePolicy, c.hideOnClose ? 1 : 0) << c.name;
    EXPECT_EQ(w->minContentWidth, c.minWidth) << c.name;
    EXPECT_EQ(w->minContentHeight, c.minHeight) << c.name;
    EXPECT_EQ(info->windowId, 2u);
    EXPECT_EQ(info->label, "second");
    // The answer carries the title in use, not the one asked for: an empty title comes back as
    // "demo", the application name.
    EXPECT_EQ(info->title, c.title) << c.name;
    EXPECT_EQ(info->frame.width, 400);
    EXPECT_EQ(info->scale, 1.0f);
    EXPECT_TRUE(info->open);
    EXPECT_EQ(info->focused, c.focused) << c.name;
    EXPECT_FALSE(info->minimized || info->maximized || info->fullscreen || info->hidden) << c.name;
  }
}

TEST(MacPlatformWindowSlots, WindowChromeIsReorderedClockwiseFromTheTop) {
  Fixture f;
  pt::PlatformWindowOptions o = windowOptions(2);
  o.titlebarStyle = 1;
  ASSERT_TRUE(f.s().createWindow(f.ctx(), o));
  // The host answers top 28, left 68, bottom 0, right 0 for this window.
  const Result<WindowChrome> chrome = f.s().windowChrome(f.ctx(), 2);
  ASSERT_TRUE(chrome);
  EXPECT_EQ(chrome->top, 28);
  // The host's order is top, left, bottom, right and the result's is top, right, bottom, left. A
  // plain copy would put the 68 here.
  EXPECT_EQ(chrome->right, 0);
  EXPECT_EQ(chrome->bottom, 0);
  EXPECT_EQ(chrome->left, 68);
  // The button rectangle sits in the middle of the area kept clear: 7 + 54 + 7 is the left inset
  // of 68, and 6 + 16 + 6 the top inset of 28.
  EXPECT_EQ(chrome->buttonsX, 7);
  EXPECT_EQ(chrome->buttonsY, 6);
  EXPECT_EQ(chrome->buttonsWidth, 54);
  EXPECT_EQ(chrome->buttonsHeight, 16);
  EXPECT_EQ(chrome->flags[0], 0);
  EXPECT_EQ(chrome->flags[1], 0);

  // A window with the standard title bar and an unknown window both have no
  // chrome to keep clear: all zeros, flags too, and no error.
  pt::PlatformWindowOptions standard = windowOptions(3);
  standard.label = "third";
  ASSERT_TRUE(f.s().createWindow(f.ctx(), standard));
  for (uint64_t id : {uint64_t{3}, uint64_t{9}}) {
    const Result<WindowChrome> none = f.s().windowChrome(f.ctx(), id);
    ASSERT_TRUE(none) << id;
    const float all[8] = {none->top,      none->right,    none->bottom,       none->left,
                          none->buttonsX, none->buttonsY, none->buttonsWidth, none->buttonsHeight};
    for (float v : all) EXPECT_EQ(v, 0) << id;
    EXPECT_EQ(none->flags[0], 0) << id;
    EXPECT_EQ(none->flags[1], 0) << id;
  }
}

TEST(MacPlatformViewSlots, ViewKindsMapToTheHostsNumbers) {
  using K = pt::ViewKind;
  // The rows cover the host's numbers 1 to 18, once each. Related kinds need not be neighbours, as
  // button is 7 and icon_button 17, so a new kind needs its own entry.
  struct Row {
    K kind;
    int32_t host;
  } rows[] = {
      {K::toolbar, 1},         {K::titlebar_accessory, 2}, {K::sidebar, 3},      {K::statusbar, 4},
      {K::split, 5},           {K::stack, 6},              {K::button, 7},       {K::icon_button, 17},
      {K::list_item, 18},      {K::checkbox, 13},          {K::toggle, 14},      {K::segmented_control, 16},
      {K::text_field, 8},      {K::search_field, 9},       {K::label, 10},       {K::spacer, 11},
      {K::gpu_surface, 12},    {K::progress_indicator, 15},
  };
  Fixture f;
  for (const Row& r : rows) {
    EXPECT_EQ(hostViewKind(r.kind), r.host) << pt::viewKindName(r.kind);
    // The kind's own name serves as the label, which gives each view a different one within window
    // 1.
    const std::string label(pt::viewKindName(r.kind));
    ASSERT_TRUE(f.s().createView(f.ctx(), viewOptions(label, r.kind))) << label;
    const standin::View* v = f.hostObj().nativeView(1, label);
    ASSERT_NE(v, nullptr) << label;
    EXPECT_EQ(v->kind, r.host) << label;
  }
  // A web view has no native number, so the map gives 0. Through the slot it takes the web-view
  // path instead, and without a URL that ends in CreateFailed, with no native view left behind.
  EXPECT_EQ(hostViewKind(K::webview), 0);
  EXPECT_EQ(f.s().createView(f.ctx(), viewOptions("web", K::webview)).error(), ErrorName::CreateFailed);
  EXPECT_EQ(f.hostObj().nativeView(1, "web"), nullptr);
}

TEST(MacPlatformViewSlots, CreateViewPassesEveryMember) {
  Fixture f;
  // The parent is made first, because the button names it by label.
  ASSERT_TRUE(f.s().createView(f.ctx(), viewOptions("panel", pt::ViewKind::stack)));
  pt::PlatformViewOptions o = viewOptions("ok", pt::ViewKind::button);
  o.parentLabel = "panel";
  o.frame = {5, 10, 60, 20};
  o.layer = 3;
  // The two sides use opposite senses: visible false must arrive as hidden true.
  o.visible = false;
  o.enabled = false;
  o.role = "confirm";
  o.accessibilityLabel = "Confirm";
  o.text = "OK";
  o.command = "dialog.ok";
  ASSERT_TRUE(f.s().createView(f.ctx(), o));
  const standin::View* v = f.hostObj().nativeView(1, "ok");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->parentLabel(), "panel");
  EXPECT_EQ(v->frame.x, 5);
  // The y passed in is measured from the parent's top, the stored one from its bottom: 30 high,
  // minus 10 down, minus 20 tall gives 0. The x of 5 passes through unchanged.
  EXPECT_EQ(v->frame.y, 30 - 10 - 20) << "in a parent 30 high";
  EXPECT_EQ(v->zPosition, 3);
  EXPECT_TRUE(v->hidden);
  EXPECT_FALSE(v->enabled);
  EXPECT_EQ(v->role.view(), "confirm");
  EXPECT_EQ(v->accessibilityLabel.view(), "Confirm");
  EXPECT_EQ(v->text.view(), "OK");
  EXPECT_EQ(v->command.view(), "dialog.ok");
}

TEST(MacPlatformViewSlots, UpdateSendsOnlyThePresentMembers) {
  Fixture f;
  pt::PlatformViewOptions o = viewOptions("c", pt::ViewKind::checkbox);
  o.role = "agree";
  ASSERT_TRUE(f.s().createView(f.ctx(), o));
  const standin::View* v = f.hostObj().nativeView(1, "c");

  pt::PlatformViewUpdate text{};
  text.text = "I agree";
  text.textLen = 7;
  ASSERT_TRUE(f.s().updateView(f.ctx(), 1, "c", text));
  EXPECT_EQ(v->text.view(), "I agree");
  EXPECT_EQ(v->role.view(), "agree") << "no role was sent";
  EXPECT_FALSE(v->hidden);
  EXPECT_EQ(v->frame.width, 100) << "no frame was sent";

  pt::PlatformViewUpdate frame{};
  // Each of these values counts only with its own has flag. That is what tells visible false from
  // a visibility that was not sent, as both read false.
  frame.hasFrame = true;
  frame.frame = {1, 2, 30, 40};
  frame.hasVisible = true;
  frame.visible = false;
  frame.hasLayer = true;
  frame.layer = 7;
  ASSERT_TRUE(f.s().updateView(f.ctx(), 1, "c", frame));
  EXPECT_EQ(v->frame.width, 30);
  EXPECT_TRUE(v->hidden);
  EXPECT_EQ(v->zPosition, 7);
  EXPECT_EQ(v->text.view(), "I agree");

  pt::PlatformViewUpdate navigation{};
  navigation.text = "changed";
  navigation.textLen = 7;
  // A non-zero value here has the whole update refused, including the text that came with it.
  navigation.ninthWord = 1;  // it carries a URL
  EXPECT_EQ(f.s().updateView(f.ctx(), 1, "c", navigation).error(), ErrorName::InvalidViewOptions);
  EXPECT_EQ(v->text.view(), "I agree") << "the host was not called";

  ASSERT_TRUE(f.s().setViewFrame(f.ctx(), 1, "c", {0, 0, 10, 10}));
  EXPECT_EQ(v->frame.width, 10);
  ASSERT_TRUE(f.s().setViewVisible(f.ctx(), 1, "c", true));
  EXPECT_FALSE(v->hidden);
}

// The rows share one platform and run in order. The button and window 2 are closed by the last
// rows, because earlier ones still need them.
TEST(MacPlatformSlots, ErrorNamesForWhatTheHostRefuses) {
  Fixture f;
  ASSERT_TRUE(f.s().createView(f.ctx(), viewOptions("surface", pt::ViewKind::gpu_surface)));
  ASSERT_TRUE(f.s().createView(f.ctx(), viewOptions("button", pt::ViewKind::button)));
  ASSERT_TRUE(f.s().createView(f.ctx(), viewOptions("field", pt::ViewKind::text_field)));
  ASSERT_TRUE(f.s().createWindow(f.ctx(), windowOptions(2)));
  auto& s = f.s();
  void* c = f.ctx();
  pt::PlatformViewUpdate none{};
  pt::PlatformViewUpdate url{};
  url.ninthWord = 1;
  pt::PlatformViewOptions inNoWindow = viewOptions("x", pt::ViewKind::stack);
  inNoWindow.windowId = 9;
  pt::PlatformViewOptions negative = viewOptions("y", pt::ViewKind::stack);
  negative.frame.x = -1;
  // One character over the capacity already gives NameTooLong, not the CreateFailed of a taken id.
  // The string is a named local, so it is still there when the row runs.
  const std::string longTitle(kNameCapacity + 1, 't');
  pt::PlatformWindowOptions longTitled = windowOptions(5);
  longTitled.title = longTitle;
  struct Row {
    const char* name;
    std::function<Status()> call;
    // The slot picks the name: the unknown window 9 is FocusFailed, CloseFailed or WindowNotFound
    // depending on which slot is asked, and for windowChrome it is no error at all.
    ErrorName want;
  } rows[] = {
      {"createWindow, id taken", [&] { return statusOf(s.createWindow(c, windowOptions(1))); },
       ErrorName::CreateFailed},
      {"createWindow, title too long", [&] { return statusOf(s.createWindow(c, longTitled)); }, ErrorName::NameTooLong},
      {"focusWindow", [&] { return s.focusWindow(c, 9); }, ErrorName::FocusFailed},
      {"focusWindow, known", [&] { return s.focusWindow(c, 2); }, ErrorName::Success},
      {"closeWindow", [&] { return s.closeWindow(c, 9); }, ErrorName::CloseFailed},
      {"minimizeWindow", [&] { return s.minimizeWindow(c, 9); }, ErrorName::WindowNotFound},
      {"minimizeWindow, known", [&] { return s.minimizeWindow(c, 2); }, ErrorName::Success},
      {"showWindow", [&] { return s.showWindow(c, 9); }, ErrorName::WindowNotFound},
      {"showWindow, known", [&] { return s.showWindow(c, 2); }, ErrorName::Success},
      {"startWindowDrag", [&] { return s.startWindowDrag(c, 9); }, ErrorName::WindowNotFound},
      {"startWindowDrag, known, no mouse-down", [&] { return s.startWindowDrag(c, 2); }, ErrorName::Success},
      {"windowChrome, unknown", [&] { return statusOf(s.windowChrome(c, 9)); }, ErrorName::Success},
      {"createView, no window", [&] { return s.createView(c, inNoWindow); }, ErrorName::CreateFailed},
      {"createView, negative frame", [&] { return s.createView(c, negative); }, ErrorName::CreateFailed},
      {"createView, web view without a URL", [&] { return s.createView(c, viewOptions("w", pt::ViewKind::webview)); },
       ErrorName::CreateFailed},
      {"updateView", [&] { return s.updateView(c, 1, "absent", none); }, ErrorName::ViewNotFound},
      {"updateView, URL", [&] { return s.updateView(c, 1, "button", url); }, ErrorName::InvalidViewOptions},
      {"setViewFrame",
       [&] {
         return s.setViewFrame(c, 1, "absent", {0, 0, 1, 1});
       },
       ErrorName::ViewNotFound},
      {"setViewFrame, negative",
       [&] {
         // The button exists, yet a width of -1 is answered with ViewNotFound, just like an absent
         // label.
         return s.setViewFrame(c, 1, "button", {0, 0, -1, 1});
       },
       ErrorName::ViewNotFound},
      {"setViewVisible", [&] { return s.setViewVisible(c, 1, "absent", true); }, ErrorName::ViewNotFound},
      {"setViewCursor, not a surface", [&] { return s.setViewCursor(c, 1, "button", 1); }, ErrorName::ViewNotFound},
      {"setViewCursor, surface", [&] { return s.setViewCursor(c, 1, "surface", 2); }, ErrorName::Success},
      {"focusView, takes no focus", [&] { return s.focusView(c, 1, "button"); }, ErrorName::UnsupportedViewFocus},
      {"focusView, absent", [&] { return s.focusView(c, 1, "absent"); }, ErrorName::UnsupportedViewFocus},
      {"focusView, field", [&] { return s.focusView(c, 1, "field"); }, ErrorName::Success},
      {"closeView", [&] { return s.closeView(c, 1, "absent"); }, ErrorName::ViewNotFound},
      {"closeView, known", [&] { return s.closeView(c, 1, "button"); }, ErrorName::Success},
      {"closeWindow, known", [&] { return s.closeWindow(c, 2); }, ErrorName::Success},
  };
  for (const Row& r : rows) EXPECT_EQ(errorOf(r.call()), r.want) << r.name;
  // What the rows left behind: cursor 2 reached the surface, the last row closed window 2, and the
  // refused long title made no window 5.
  EXPECT_EQ(f.hostObj().nativeView(1, "surface")->cursor, 2);
  EXPECT_EQ(f.hostObj().windowWithId(2), nullptr);
  EXPECT_EQ(f.hostObj().windowWithId(5), nullptr);
}

TEST(MacPlatformWindowSlots, HideOnCloseThroughTheSlotsAndTheLastCloseEndsRun) {
  Fixture f;
  struct Seen {
    std::vector<PlatformEventKind> kinds;
    // One entry for each frame report of window 2, in order of arrival; the test reads the last
    // two.
    std::vector<bool> hidden;
  } seen;
  struct Ctx {
    Fixture* f;
    Seen* seen;
    int frames = 0;
  } ctx{&f, &seen};
  pt::PlatformWindowOptions o = windowOptions(2);
  // This policy governs the user's close. closeWindow through the slots still closes the window
  // for good.
  o.hideOnClose = true;
  ASSERT_TRUE(f.s().createWindow(f.ctx(), o));
  const auto handler = [](void* context, const PlatformEvent* ev) -> Status {
    auto* c = static_cast<Ctx*>(context);
    c->seen->kinds.push_back(ev->kind);
    if (ev->kind == PlatformEventKind::window_frame_changed && ev->windowFrame.windowId == 2) {
      c->seen->hidden.push_back(ev->windowFrame.hidden);
    }
    // The count goes up only for frame_requested, since the first condition short-circuits, and
    // the steps below run on the first such event alone.
    if (ev->kind != PlatformEventKind::frame_requested || ++c->frames != 1) return {};
    auto& s = c->f->s();
    // The user closes window 2 (hidden by its policy), then the app closes
    // window 1 and the hidden one: the last close ends the loop.
    c->f->hostObj().application().performClose(c->f->hostObj().windowWithId(2));
    VORLIN_TRY(s.closeWindow(s.context, 1));
    return s.closeWindow(s.context, 2);
  };
  ASSERT_TRUE(f.p.run(f.p.context, handler, &ctx));
  ASSERT_FALSE(seen.kinds.empty());
  // Shutdown must come last and only once, although two windows close during the run.
  EXPECT_EQ(seen.kinds.back(), PlatformEventKind::app_shutdown);
  size_t shutdowns = 0;
  for (PlatformEventKind k : seen.kinds) shutdowns += k == PlatformEventKind::app_shutdown ? 1 : 0;
  EXPECT_EQ(shutdowns, 1u);
  // Two entries are needed before size() - 2 may serve as an index; with fewer, the unsigned
  // subtraction would wrap around.
  ASSERT_GE(seen.hidden.size(), 2u);
  EXPECT_TRUE(seen.hidden[seen.hidden.size() - 2]) << "hidden by the user's close";
  EXPECT_FALSE(seen.hidden.back()) << "then closed for good";
  EXPECT_EQ(f.hostObj().windowCount(), 0u);
}

TEST(MacPlatformWindowSlots, EachWindowsFrameReportsCarryItsOwnTitle) {
  Fixture f;
  using Seen = std::vector<std::pair<uint64_t, std::string>>;  // window id and title, per frame report
  struct Ctx {
    Fixture* f;
    test::sr::SessionRecorder* recorder;
    Seen seen;
    int frames = 0;
  };
  test::MemorySink sink;
  test::RecorderHolder rec(sink.sink());
  // Written before the run, so the header comes ahead of the events the handler commits.
  rec->writeHeader("titles", 1, 620, 520);
  Ctx ctx{&f, rec.recorder, {}};
  ASSERT_TRUE(f.s().createWindow(f.ctx(), windowOptions(2)));
  pt::PlatformWindowOptions untitled = windowOptions(3);
  untitled.label = "third";
  // An empty title makes the platform use the application name, so this window's reports must say
  // "demo".
  untitled.title = "";
  ASSERT_TRUE(f.s().createWindow(f.ctx(), untitled));
  const auto handler = [](void* context, const PlatformEvent* ev) -> Status {
    auto* c = static_cast<Ctx*>(context);
    // Staged and committed before the handler does anything else, so the calls below do not run
    // while this event is half recorded.
    c->recorder->stageEvent(*ev);
    c->recorder->commitEvent();
    if (ev->kind == PlatformEventKind::window_frame_changed) {
      c->seen.emplace_back(ev->windowFrame.windowId, std::string(ev->windowFrame.title));
    }
    if (ev->kind != PlatformEventKind::frame_requested || ++c->frames != 1) return {};
    auto& s = c->f->s();
    // Reports for each window; a refused creation under window 2's id
    // changes nothing; window 3 closes and comes back under a title of its own.
    pt::PlatformWindowOptions taken = windowOptions(2);
    // Id 2 is in use, so this creation is refused. Had it overwritten the stored title, "Refused"
    // would turn up in the titles compared below.
    taken.title = "Refused";
    if (s.createWindow(s.context, taken).error() != ErrorName::CreateFailed) return fail(ErrorName::Unexpected);
    // Focusing brings about frame reports, so window 3 is seen as "demo" before it closes and its
    // id is used again.
    VORLIN_TRY(s.focusWindow(s.context, 2));
    VORLIN_TRY(s.focusWindow(s.context, 3));
    VORLIN_TRY(s.closeWindow(s.context, 3));
    pt::PlatformWindowOptions again = windowOptions(3);
    again.label = "third";
    again.title = "Third Again";
    if (auto w = s.createWindow(s.context, again); !w) return fail(w.error());
    VORLIN_TRY(s.focusWindow(s.context, 3));
    VORLIN_TRY(s.focusWindow(s.context, 1));
    VORLIN_TRY(s.closeWindow(s.context, 3));
    VORLIN_TRY(s.closeWindow(s.context, 2));
    // With the other two closed, this is the last window, and its close ends the run without
    // quitApp.
    return s.closeWindow(s.context, 1);
  };
  ASSERT_TRUE(f.p.run(f.p.context, handler, &ctx));
  rec->finish();
  ASSERT_FALSE(rec->failed);

  // The titles each window's reports carried, in order, repeats folded.
  const auto titlesOf = [](const Seen& seen) {
    std::vector<std::pair<uint64_t, std::string>> out;
    // The outer loop groups the reports by window, so how the windows take turns does not matter,
    // only the order within each.
    for (uint64_t id : {1u, 2u, 3u}) {
      for (const auto& [window, title] : seen) {
        // Only neighbours are folded: "demo", "demo", "Third Again" gives two entries for window
        // 3, and a later fall back to "demo" would add a third and fail the comparison.
        if (window == id && (out.empty() || out.back() != std::pair{id, title})) out.emplace_back(id, title);
      }
    }
    return out;
  };
  const Seen want = {{1, "Demo Window"}, {2, "Second"}, {3, "demo"}, {3, "Third Again"}};
  EXPECT_EQ(titlesOf(ctx.seen), want);

  // The journal holds the same titles.
  Seen journaled;
  const auto visit = [](void* c, const test::sj::JournalRecord& r) -> Status {
    if (r.kind == test::sj::JournalRecordKind::platform_event &&
        r.event.kind == PlatformEventKind::window_frame_changed) {
      static_cast<Seen*>(c)->emplace_back(r.event.windowFrame.windowId, std::string(r.event.windowFrame.title));
    }
    return {};
  };
  ASSERT_TRUE(test::sj::decodeJournal(test::bytesOf(sink.bytes), visit, &journaled));
  // The full lists are compared here, repeats included, so the journal must hold the same reports
  // in the same order as the handler saw them.
  EXPECT_EQ(journaled, ctx.seen);
  EXPECT_EQ(titlesOf(journaled), want);
}

}  // namespace vorlin::test::macos_platform_window_test
