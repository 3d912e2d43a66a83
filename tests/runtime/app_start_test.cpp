// Application start on the headless platform: the scene road with its
// validation table, the startup-window road, and reloading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vorlin/extensions/root.hpp"
#include "vorlin/runner/runner.hpp"
#include "vorlin/view/validation.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::app_start_test {

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using platform::types::PlatformWindowOptions;
using platform::types::WindowSource;
using platform::types::WindowSourceKind;
using runtime::ShellAxis;
using runtime::flow::HandlerContext;
namespace flow = vorlin::runtime::flow;
using runtime::validation::validateAppScene;
using runtime::validation::validateSceneUrl;

constexpr ErrorName kOk = ErrorName::Success;

// A scene kept in owned storage; the spans are pointed at it on demand.
struct SceneData {
  // views[i] belongs to windows[i]. Whoever adds a window must add an entry here too, even an
  // empty one, because scene() indexes both lists together.
  std::vector<std::vector<ShellView>> views;
  std::vector<ShellWindow> windows;
  std::vector<ShellChromeItem> items;
  std::optional<ShellChromeItem> action;

  // The spans are set on each call because growing or copying the vectors moves their storage. The
  // returned scene borrows from this object, so it must not be used after the object is changed or
  // destroyed.
  AppScene scene() {
    for (size_t i = 0; i < windows.size(); ++i) windows[i].views = views[i];
    return {windows, items, action};
  }
  ShellView& view(size_t window, size_t index) { return views[window][index]; }
};

// The scene of the dictation app: one window, one GPU surface.
SceneData wrenlyScene() {
  // The validation table starts each case from a fresh copy of this scene, so it has to be valid
  // itself; the first case there checks that.
  SceneData s;
  s.views = {{consoleCanvas()}};
  s.windows = {mainShellWindow()};
  return s;
}

// An application that hands out a scene and records the events it gets.
struct TestApp {
  SceneData data;
  // When false, the binding has no scene function, and the start takes the startup-window road
  // instead.
  bool withScene = true;
  WindowSource source{};
  std::vector<std::string> seen;

  // The scene handed out points into the data of this TestApp, which must therefore stay alive and
  // unchanged while the start reads it.
  static Status sceneFn(AppScene* out, void* c) noexcept {
    *out = static_cast<TestApp*>(c)->data.scene();
    return {};
  }
  // Records the name of the event kind in order of arrival and reports success, so a failed start
  // in these tests does not come from the app.
  static Status eventFn(void* c, Runtime*, const runtime::RuntimeEvent* e) noexcept {
    static_cast<TestApp*>(c)->seen.emplace_back(runtime::runtimeEventKindName(e->kind));
    return {};
  }
  // The context is the address of this object, so it must not move while the binding is in use.
  // Later changes to data are seen through that address, but source and withScene are read when
  // the binding is made.
  App binding() {
    App a;
    a.context = this;
    a.name = "wrenly";
    a.source = source;
    a.scene_fn = withScene ? &sceneFn : nullptr;
    a.event_fn = &eventFn;
    return a;
  }
};

// Options as the runner builds them for the dictation app.
runtime::AppDescription wrenlyDescription() {
  root::RunOptions o;
  o.appId = "wrenly-voice";
  o.displayName = "Wrenly Zudor";
  // This differs from the stock frame, so it wins over the size that the scene declares for its
  // main window. The tests below expect 620 by 520 for that reason.
  o.mainWindowFrame = {0, 0, 620, 520};
  return root::describeApp(o);
}

struct StartFixture : testing::Test {
  // The runtime, platform and trace are built anew for each test, so ids and counters begin from
  // the same state.
  Headless h{dictationPlatformConfig()};
  TestApp app;

  void SetUp() override {
    h.rt->options.app = wrenlyDescription();
    app.data = wrenlyScene();
  }
  // Sends the single app_start event with a new binding and returns the result of the dispatch. It
  // may be called again on the same runtime, as the chrome item test does after a failure.
  Status start() {
    PlatformEvent e;
    e.kind = PlatformEventKind::app_start;
    return flow::dispatchPlatformEvent(*h.rt, app.binding(), e);
  }
  // Finds the first line that matches as a whole. If there is none, it returns the number of
  // lines, which is larger than the index of any real line.
  [[nodiscard]] size_t traceIndex(const std::string& line) const {
    for (size_t i = 0; i < h.trace.lines.size(); ++i) {
      if (h.trace.lines[i] == line) return i;
    }
    return h.trace.lines.size();
  }
};

TEST_F(StartFixture, TheDictationSceneStartsOnTheHeadlessPlatform) {
  ASSERT_TRUE(start());
  ASSERT_EQ(h.rt->windows.size(), 1u);
  const auto& w = h.rt->windows[0];
  EXPECT_EQ(w.id, 1u);
  EXPECT_EQ(w.label.view(), "main");
  EXPECT_EQ(w.title.view(), "Wrenly Zudor");
  EXPECT_EQ(rectText(w.frame), rectText({0, 0, 620, 520}));
  EXPECT_TRUE(w.open);
  // Nothing here gives the window web content: it has no source of its own, and the runtime has no
  // default source either.
  EXPECT_FALSE(w.hasSource);
  EXPECT_EQ(w.sourceMode, WindowSourceMode::none);
  EXPECT_FALSE(h.rt->hasDefaultWindowSource);

  ASSERT_EQ(h.rt->views.size(), 1u);
  const auto& v = h.rt->views[0];
  EXPECT_EQ(v.label.view(), "console-canvas");
  EXPECT_EQ(v.kind, ViewKind::gpu_surface);
  EXPECT_EQ(v.windowId, 1u);
  EXPECT_EQ(v.role.view(), "Wrenly Zudor console");
  EXPECT_EQ(v.text.view(), "Wrenly Zudor console");
  // The canvas covers the whole content area. Its frame is relative to the window, so it starts at
  // 0, 0 wherever the window stands.
  EXPECT_EQ(rectText(v.frame), rectText({0, 0, 620, 520}));
  EXPECT_EQ(v.surfaceState, 2);
  // Nothing else would ask for the canvas's first frame.
  EXPECT_TRUE(v.surface.frameRequested);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, 1u);
  EXPECT_EQ(h.np->surfaceFrameLabel.view(), "console-canvas");
  ASSERT_EQ(h.np->views.size(), 1u);
  EXPECT_EQ(h.np->views[0].kind, ViewKind::gpu_surface);
  EXPECT_EQ(h.np->views[0].gpuSurface.colorSpace, 1);

  // No web content anywhere.
  EXPECT_FALSE(h.np->mainSource.loaded);
  for (const auto& s : h.np->windowSources) EXPECT_FALSE(s.loaded);

  EXPECT_TRUE(h.trace.has("scene.load msg=loaded app scene app=wrenly windows=1"));
  // The scene has to be in place before the app is reported as started, so the order of the two
  // lines matters and not just their presence.
  EXPECT_LT(traceIndex("scene.load msg=loaded app scene app=wrenly windows=1"),
            traceIndex("app.start msg=app started app=wrenly"));
  EXPECT_TRUE(h.rt->snapshotStale);
  EXPECT_EQ(h.rt->redrawLevel, 0);
  EXPECT_EQ(h.rt->dispatchErrors, 0u);
  // During the start the app hears of one event, the lifecycle one; making the window and the
  // canvas does not reach it as events.
  EXPECT_EQ(app.seen, std::vector<std::string>{"lifecycle"});
}

TEST_F(StartFixture, TheWholeHeadlessScriptRunsWithTheScene) {
  // The handler receives this context by address for the whole run. Unlike start(), this goes
  // through the platform's own sequence of events, including the shutdown that sets stopCalled.
  HandlerContext ctx{h.rt, app.binding()};
  ASSERT_TRUE(NullPlatform::run(h.np, &flow::handlePlatformEvent, &ctx));
  EXPECT_EQ(h.rt->windows.size(), 1u);
  EXPECT_EQ(h.rt->views.size(), 1u);
  EXPECT_TRUE(h.rt->stopCalled);
  EXPECT_EQ(h.rt->dispatchErrors, 0u);
}

TEST(HeadlessStart, TheCanvasGetsItsFirstFrameWhenTheScriptAnswersRequests) {
  for (const bool deliver : {false, true}) {
    auto config = dictationPlatformConfig();
    // Three platform frames go by, yet the counts below stay at one: a platform frame does not by
    // itself ask for another surface frame.
    config.frameCount = 3;
    config.deliverSurfaceFrames = deliver;
    Headless h{config};
    h.rt->options.app = wrenlyDescription();
    TestApp app;
    app.data = wrenlyScene();
    HandlerContext ctx{h.rt, app.binding()};
    ASSERT_TRUE(NullPlatform::run(h.np, &flow::handlePlatformEvent, &ctx));
    EXPECT_EQ(h.rt->dispatchErrors, 0u);
    // Asked once, at creation; answered once when the script answers.
    EXPECT_EQ(h.np->counters.surfaceFrameRequests, 1u);
    // The app sees the surface frame event just when the script answers the request; with answers
    // turned off, the count must be zero.
    EXPECT_EQ(std::count(app.seen.begin(), app.seen.end(), "gpu_surface_frame"), deliver ? 1 : 0) << deliver;
    EXPECT_EQ(h.np->counters.surfaceFramesDelivered, deliver ? 1u : 0u);
    ASSERT_EQ(h.rt->views.size(), 1u);
    const auto& v = h.rt->views[0];
    // The mark stays set until a frame arrives. With no answer it is still waiting at the end of
    // the run.
    EXPECT_EQ(v.surface.frameRequested, !deliver);
    EXPECT_EQ(v.timing.frame, deliver ? 1u : 0u);
    if (deliver) {
      // The delivered frame brings the size of the surface, which is that of the 620 by 520 window
      // it fills.
      EXPECT_EQ(v.surfaceWidth, 620.0f);
      EXPECT_EQ(v.surfaceHeight, 520.0f);
      EXPECT_EQ(v.surface.backend, 3);
    }
  }
}

TEST_F(StartFixture, OneChromeItemFailsTheStartUnderAppStart) {
  // The item is well formed; it is refused because a scene with chrome items needs at least two of
  // them.
  app.data.items = {{.command = "record", .title = "Record", .icon = "app:mic"}};
  EXPECT_EQ(errorOf(start()), ErrorName::InvalidLayout);
  // The failure is returned to the caller and also kept in the error ring and the trace, in both
  // under the name of the event being handled.
  ASSERT_EQ(h.rt->dispatchErrorRing.size(), 1u);
  EXPECT_EQ(h.rt->dispatchErrorRing[0].event.view(), "app_start");
  EXPECT_EQ(h.rt->dispatchErrorRing[0].name, "InvalidLayout");
  EXPECT_TRUE(h.trace.has("dispatch.error msg=InvalidLayout event=app_start"));
  // Nothing of the scene was made; the main window registered before stays.
  EXPECT_EQ(h.rt->views.size(), 0u);
  EXPECT_TRUE(h.np->views.empty());
  EXPECT_EQ(h.rt->windows.size(), 1u);
  // A failed start does not mark the snapshot stale, while the successful start above does.
  EXPECT_FALSE(h.rt->snapshotStale);

  // Two distinct items pass.
  app.data.items.push_back({.command = "stop", .title = "Stop", .icon = ""});
  // The same runtime is started again, so the main window left by the failed attempt must not
  // stand in the way of the second.
  EXPECT_TRUE(start());
}

TEST(SceneValidation, EveryRuleInOrder) {
  // Each of these strings is one character over a limit: 64 for labels and roles, 128 for
  // commands, 256 for accessibility labels. They are passed to the cases as arguments because a
  // lambda stored as a function pointer cannot capture, and they outlive the scenes that point at
  // them.
  const std::string long65(65, 'x');
  const std::string long129(129, 'c');
  const std::string long257(257, 'a');
  using Mutate = void (*)(SceneData&, const std::string&, const std::string&, const std::string&);
  struct Case {
    const char* name;
    Mutate mutate;
    // The error is the first one that validation meets. A case meant to show one rule must leave
    // the rest of the scene valid, or an earlier rule would answer instead.
    ErrorName error;
  } cases[] = {
      {"the dictation scene", [](SceneData&, auto&, auto&, auto&) {}, kOk},
      {"17 windows",
       [](SceneData& s, auto&, auto&, auto&) {
         // Sixteen labels plus the main window make 17. They are all different, so the number of
         // windows is the only thing wrong, not a repeated label.
         static const char* labels[] = {"w1", "w2",  "w3",  "w4",  "w5",  "w6",  "w7",  "w8",
                                        "w9", "w10", "w11", "w12", "w13", "w14", "w15", "w16"};
         for (const char* l : labels) {
           s.windows.push_back(mainShellWindow());
           s.windows.back().label = l;
           s.views.push_back({});
         }
       },
       ErrorName::InvalidLayout},
      {"empty window label", [](SceneData& s, auto&, auto&, auto&) { s.windows[0].label = ""; },
       ErrorName::InvalidName},
      {"window label ..", [](SceneData& s, auto&, auto&, auto&) { s.windows[0].label = ".."; }, ErrorName::InvalidName},
      {"window label with a backslash",
       [](SceneData& s, auto&, auto&, auto&) { s.windows[0].label = "a\\b"; }, ErrorName::InvalidName},
      {"window label with NUL",
       [](SceneData& s, auto&, auto&, auto&) { s.windows[0].label = std::string_view("a\0b", 3); },
       ErrorName::InvalidName},
      {"empty title", [](SceneData& s, auto&, auto&, auto&) { s.windows[0].title = ""; }, ErrorName::InvalidName},
      {"title with a slash", [](SceneData& s, auto&, auto&, auto&) { s.windows[0].title = "a/b"; },
       ErrorName::InvalidName},
      {"zero width", [](SceneData& s, auto&, auto&, auto&) { s.windows[0].width = 0; }, ErrorName::InvalidDimension},
      {"NaN height", [](SceneData& s, auto&, auto&, auto&) { s.windows[0].height = NAN; },
       ErrorName::InvalidDimension},
      {"129 views",
       [](SceneData& s, auto&, auto&, auto&) { s.views[0].assign(129, consoleCanvas()); }, ErrorName::InvalidLayout},
      {"empty view label", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).label = ""; }, ErrorName::InvalidName},
      {"view label over 64", [](SceneData& s, const std::string& l65, auto&, auto&) { s.view(0, 0).label = l65; },
       ErrorName::InvalidName},
      {"view label .", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).label = "."; }, ErrorName::InvalidName},
      {"view label twice",
       [](SceneData& s, auto&, auto&, auto&) { s.views[0].push_back(consoleCanvas()); }, ErrorName::DuplicateView},
      {"parent with a slash", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).parent = "a/b"; },
       ErrorName::InvalidName},
      {"own parent", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).parent = "console-canvas"; },
       ErrorName::InvalidLayout},
      {"unknown parent", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).parent = "nowhere"; },
       ErrorName::InvalidLayout},
      {"zero view width", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).width = 0; },
       ErrorName::InvalidDimension},
      {"negative maximum height", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).maxHeight = -1; },
       ErrorName::InvalidDimension},
      {"infinite height", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).height = INFINITY; },
       ErrorName::InvalidDimension},
      {"negative minimum width", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).minWidth = -1; },
       ErrorName::InvalidDimension},
      {"minimum above maximum",
       [](SceneData& s, auto&, auto&, auto&) {
         // A minimum of 50 with a maximum of 40 leaves no possible height. Each number is
         // acceptable alone, so it is the pair that fails.
         s.view(0, 0).minHeight = 50;
         s.view(0, 0).maxHeight = 40;
       },
       ErrorName::InvalidDimension},
      {"minimum equal to maximum",
       [](SceneData& s, auto&, auto&, auto&) {
         // Equal limits are allowed and simply fix the width at 40.
         s.view(0, 0).minWidth = 40;
         s.view(0, 0).maxWidth = 40;
       },
       kOk},
      {"role with a slash", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).role = "a/b"; },
       ErrorName::InvalidName},
      {"role over 64", [](SceneData& s, const std::string& l65, auto&, auto&) { s.view(0, 0).role = l65; },
       ErrorName::InvalidName},
      {"accessibility label over 256",
       [](SceneData& s, auto&, auto&, const std::string& l257) { s.view(0, 0).accessibilityLabel = l257; },
       ErrorName::InvalidName},
      {"accessibility label with a slash",
       [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).accessibilityLabel = "console / log"; }, kOk},
      {"text with NUL", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).text = std::string_view("a\0", 2); },
       ErrorName::InvalidName},
      {"empty command", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).command = ""; },
       ErrorName::InvalidCommand},
      {"command over 128", [](SceneData& s, auto&, const std::string& c129, auto&) { s.view(0, 0).command = c129; },
       ErrorName::InvalidCommand},
      {"command with a tab", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).command = "a\tb"; },
       ErrorName::InvalidCommand},
      {"command ..", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).command = ".."; }, ErrorName::InvalidName},
      {"command with a slash", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).command = "a/b"; },
       ErrorName::InvalidName},
      {"url on a surface", [](SceneData& s, auto&, auto&, auto&) { s.view(0, 0).url = "https://example.org"; },
       ErrorName::InvalidUrl},
      {"web view with a bad url",
       [](SceneData& s, auto&, auto&, auto&) {
         s.view(0, 0).kind = ViewKind::webview;
         // The canvas's surface settings are cleared because a web view may not have any. That
         // leaves the ftp address as the one fault.
         s.view(0, 0).gpuSurface = {};
         s.view(0, 0).url = "ftp://example.org";
       },
       ErrorName::InvalidUrl},
      {"web view without a url",
       [](SceneData& s, auto&, auto&, auto&) {
         s.view(0, 0).kind = ViewKind::webview;
         // With the settings cleared, nothing is wrong but the missing address, which is reported
         // as a missing field and not as a bad address.
         s.view(0, 0).gpuSurface = {};
       },
       ErrorName::MissingRequiredField},
      {"web view with surface settings",
       [](SceneData& s, auto&, auto&, auto&) {
         s.view(0, 0).kind = ViewKind::webview;
         // The address is valid and the kind fits it, so the surface settings left over from the
         // canvas are what is refused.
         s.view(0, 0).url = "omber://app/index.html";
       },
       ErrorName::InvalidViewKind},
      {"button with one surface setting",
       [](SceneData& s, auto&, auto&, auto&) {
         s.view(0, 0).kind = ViewKind::button;
         // One setting is enough to be refused, even when it turns something off.
         s.view(0, 0).gpuSurface = {.vsync = false};
       },
       ErrorName::InvalidViewKind},
      {"parents in a loop",
       [](SceneData& s, auto&, auto&, auto&) {
         // Both parents exist and neither view names itself, so checking the views one by one
         // finds nothing. The loop shows up when the parents are followed from a to b and back to
         // a.
         ShellView a, b;
         a.label = "a";
         a.parent = "b";
         b.label = "b";
         b.parent = "a";
         s.views[0].push_back(a);
         s.views[0].push_back(b);
       },
       ErrorName::InvalidLayout},
      {"window label twice",
       [](SceneData& s, auto&, auto&, auto&) {
         // The second window is valid apart from carrying the same label as the first. Its empty
         // view list keeps the two vectors in step.
         s.windows.push_back(mainShellWindow());
         s.views.push_back({});
       },
       ErrorName::DuplicateWindow},
      {"one chrome item",
       [](SceneData& s, auto&, auto&, auto&) { s.items = {{"a", "A", ""}}; }, ErrorName::InvalidLayout},
      {"six chrome items",
       [](SceneData& s, auto&, auto&, auto&) {
         // All six items are distinct and well formed, so their number alone is refused.
         s.items = {{"a", "A", ""}, {"b", "B", ""}, {"c", "C", ""}, {"d", "D", ""}, {"e", "E", ""}, {"f", "F", ""}};
       },
       ErrorName::InvalidLayout},
      {"five chrome items",
       [](SceneData& s, auto&, auto&, auto&) {
         // Five is the largest number accepted. The last icon shows that a name after "app:" may
         // contain a hyphen and a digit.
         s.items = {{"a", "A", ""}, {"b", "B", ""}, {"c", "C", ""}, {"d", "D", ""}, {"e", "E", "app:e-1"}};
       },
       kOk},
      {"chrome command with a line feed",
       [](SceneData& s, auto&, auto&, auto&) { s.items = {{"a\nb", "A", ""}, {"b", "B", ""}}; },
       ErrorName::InvalidCommand},
      {"chrome command with a slash",
       [](SceneData& s, auto&, auto&, auto&) { s.items = {{"a/b", "A", ""}, {"b", "B", ""}}; }, ErrorName::InvalidName},
      {"empty chrome title", [](SceneData& s, auto&, auto&, auto&) { s.items = {{"a", "", ""}, {"b", "B", ""}}; },
       ErrorName::InvalidName},
      {"chrome title with DEL",
       [](SceneData& s, auto&, auto&, auto&) { s.items = {{"a", "A\x7f", ""}, {"b", "B", ""}}; },
       ErrorName::InvalidName},
      {"chrome icon with an upper-case letter",
       [](SceneData& s, auto&, auto&, auto&) { s.items = {{"a", "A", "Mic"}, {"b", "B", ""}}; },
       ErrorName::InvalidName},
      {"chrome commands twice",
       [](SceneData& s, auto&, auto&, auto&) { s.items = {{"a", "A", ""}, {"a", "B", ""}}; },
       ErrorName::DuplicateCommand},
      {"action with an item's command",
       [](SceneData& s, auto&, auto&, auto&) {
         // Two valid items are needed here, since a single one would already fail as a layout
         // error. The action's command is compared with theirs even though it is stored apart from
         // them.
         s.items = {{"a", "A", ""}, {"b", "B", ""}};
         s.action = ShellChromeItem{"b", "Again", ""};
       },
       ErrorName::DuplicateCommand},
      {"action with a bad icon",
       [](SceneData& s, auto&, auto&, auto&) { s.action = ShellChromeItem{"go", "Go", "app:"}; },
       ErrorName::InvalidName},
      {"action alone", [](SceneData& s, auto&, auto&, auto&) { s.action = ShellChromeItem{"go", "Go", "app:go"}; },
       kOk},
      // The first failure wins.
      {"bad title before zero size",
       [](SceneData& s, auto&, auto&, auto&) {
         // Both the title and the width are wrong; the name error shows that the title is looked
         // at first.
         s.windows[0].title = "a/b";
         s.windows[0].width = 0;
       },
       ErrorName::InvalidName},
      {"duplicate view before its bad size",
       [](SceneData& s, auto&, auto&, auto&) {
         // The added canvas repeats a label and has no width. The repeated label is reported, so
         // labels are compared before sizes are checked.
         s.views[0].push_back(consoleCanvas());
         s.views[0].back().width = 0;
       },
       ErrorName::DuplicateView},
      {"url on a button before its surface settings",
       [](SceneData& s, auto&, auto&, auto&) {
         // The button still has the canvas's surface settings, which would give InvalidViewKind;
         // the address is checked before them.
         s.view(0, 0).kind = ViewKind::button;
         s.view(0, 0).url = "https://example.org";
       },
       ErrorName::InvalidUrl},
      {"first window's loop before the second window's label",
       [](SceneData& s, auto&, auto&, auto&) {
         // The first window holds a loop of two views and the second has an empty label.
         // InvalidLayout shows that one window is checked to the end, parents included, before the
         // next one begins.
         ShellView a;
         a.label = "a";
         a.parent = "a2";
         ShellView a2;
         a2.label = "a2";
         a2.parent = "a";
         s.views[0].push_back(a);
         s.views[0].push_back(a2);
         s.windows.push_back(mainShellWindow());
         s.windows.back().label = "";
         s.views.push_back({});
       },
       ErrorName::InvalidLayout},
      {"windows before chrome items",
       [](SceneData& s, auto&, auto&, auto&) {
         // The repeated window label and the single chrome item are both errors, and the window
         // error is the one returned.
         s.windows.push_back(mainShellWindow());
         s.views.push_back({});
         s.items = {{"a", "A", ""}};
       },
       ErrorName::DuplicateWindow},
  };
  for (const auto& c : cases) {
    SceneData s = wrenlyScene();
    c.mutate(s, long65, long129, long257);
    // scene() is called after the change, because a case may have grown the vectors and moved what
    // the spans pointed to.
    EXPECT_EQ(errorOf(validateAppScene(s.scene())), c.error) << c.name;
  }
}

TEST(SceneValidation, DeclaredUrls) {
  // A web address needs a host that is not empty and has no space, but its path may hold a tab.
  // The omber scheme is stricter and refuses a space in the path too. A file address needs
  // something after the slashes, and schemes such as ftp and about are refused.
  struct Case {
    std::string_view url;
    ErrorName error;
  } cases[] = {
      {"http://", ErrorName::InvalidUrl},
      {"https://example.org/a/b?c", kOk},
      {"https://example.org", kOk},
      {"http://host/any bytes\tin the path", kOk},
      {"https://exa mple.org/", ErrorName::InvalidUrl},
      {"https:///path", ErrorName::InvalidUrl},
      {"file://", ErrorName::InvalidUrl},
      {"file:///tmp/page.html", kOk},
      {"omber://app/index.html", kOk},
      {"omber://app/a b", ErrorName::InvalidUrl},
      {"ftp://example.org", ErrorName::InvalidUrl},
      {"http:/", ErrorName::InvalidUrl},
      {"about:blank", ErrorName::InvalidUrl},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(validateSceneUrl(c.url)), c.error) << c.url;
}

TEST_F(StartFixture, AnEmptySceneLeavesTheDefaultSourceAlone) {
  app.data = SceneData{};
  // Text and flag are set together to stand for a source from earlier on. The app itself has none,
  // so a start that overwrote the default would show up in either check below.
  ASSERT_TRUE(h.rt->defaultWindowSource.assign(WindowSource{.text = "<p>kept</p>"}));
  h.rt->hasDefaultWindowSource = true;
  ASSERT_TRUE(start());
  EXPECT_TRUE(h.trace.has("scene.load msg=loaded empty app scene app=wrenly"));
  EXPECT_TRUE(h.rt->hasDefaultWindowSource);
  EXPECT_EQ(h.rt->defaultWindowSource.content.view(), "<p>kept</p>");
  EXPECT_EQ(h.rt->windows.size(), 1u);  // the main window of step 2 only
}

TEST_F(StartFixture, TheDeclaredFrameWinsUnlessItIsTheStockOne) {
  // The first row declares the stock frame, 720 by 480 at the origin, and so the scene's 500 by
  // 400 at 30, 40 is used. The other two rows differ from it and are kept as declared.
  struct Case {
    platform::types::Rect declared;
    platform::types::Rect expected;
  } cases[] = {
      {{0, 0, 720, 480}, {30, 40, 500, 400}},
      {{0, 0, 620, 520}, {0, 0, 620, 520}},
      {{100, 80, 700, 600}, {100, 80, 700, 600}},
  };
  for (const auto& c : cases) {
    // Each row gets its own runtime, because a start registers the main window and would leave it
    // behind for the next row.
    Headless fresh;
    fresh.rt->options.app = wrenlyDescription();
    fresh.rt->options.app.mainWindow.frame = c.declared;
    TestApp a;
    a.data = wrenlyScene();
    a.data.windows[0].width = 500;
    a.data.windows[0].height = 400;
    a.data.windows[0].x = 30;
    a.data.windows[0].y = 40;
    PlatformEvent e;
    e.kind = PlatformEventKind::app_start;
    ASSERT_TRUE(flow::dispatchPlatformEvent(*fresh.rt, a.binding(), e));
    EXPECT_EQ(rectText(fresh.rt->windows[0].frame), rectText(c.expected));
    // The view takes the size of whichever frame won, not the size written in the scene, and
    // starts at 0, 0 even when the window does not.
    EXPECT_EQ(rectText(fresh.rt->views[0].frame), rectText({0, 0, c.expected.width, c.expected.height}));
  }
}

TEST_F(StartFixture, FurtherSceneWindowsAreCreatedWithTheirViews) {
  ShellView list;
  list.label = "history";
  list.kind = ViewKind::list_item;
  // Docked to the left without a width set here, the view gets 220 of the window's 300 and the
  // full height of 400.
  list.docked = true;
  list.dock = ShellDock::left;
  app.data.views.push_back({list});
  app.data.windows.push_back(mainShellWindow());
  app.data.windows.back().label = "history";
  // A further window may go without a title, whereas a title that is present but empty is refused
  // by validation.
  app.data.windows.back().title = std::nullopt;
  app.data.windows.back().width = 300;
  app.data.windows.back().height = 400;
  ASSERT_TRUE(start());
  ASSERT_EQ(h.rt->windows.size(), 2u);
  EXPECT_EQ(h.rt->windows[1].id, 2u);
  EXPECT_EQ(h.rt->windows[1].label.view(), "history");
  EXPECT_FALSE(h.rt->windows[1].hasSource);  // the app has no source
  EXPECT_EQ(h.rt->windows[1].sourceMode, WindowSourceMode::none);
  EXPECT_EQ(rectText(h.findView(2, "history")->frame), rectText({0, 0, 220, 400}));
  // The platform is asked to create just the second window. The main one is registered in the
  // runtime without such a call.
  ASSERT_EQ(h.np->windows.size(), 1u);
  EXPECT_EQ(h.np->windows[0].label.view(), "history");
  EXPECT_TRUE(h.trace.has("scene.load msg=loaded app scene app=wrenly windows=2"));
}

TEST_F(StartFixture, AMainLabelHeldByAnotherWindowFails) {
  // The label is already held by window 5, so the main window, which has id 1, cannot take it from
  // the scene.
  ASSERT_TRUE(window_storage::reserveWindow(*h.rt, 5, "home", "", nullptr, false, WindowSourceMode::none));
  app.data.windows[0].label = "home";
  // The scene is valid in itself, so this is not the DuplicateWindow error of validation. It
  // arises when the label meets the windows already in the runtime, and it comes before any view
  // is made.
  EXPECT_EQ(errorOf(start()), ErrorName::DuplicateWindowLabel);
  EXPECT_EQ(h.rt->views.size(), 0u);
}

TEST_F(StartFixture, WebContentNeedsTheWebLayer) {
  // The scene declares the main web view; this runtime has no web layer.
  ShellView page;
  page.label = "main";
  page.kind = ViewKind::webview;
  page.url = "omber://app/index.html";
  app.data.views[0].push_back(page);
  EXPECT_EQ(errorOf(start()), ErrorName::WebViewLayerNotBuilt);
  // Not even the canvas is made, although it needs no web layer: the start fails before the first
  // view is created.
  EXPECT_EQ(h.rt->views.size(), 0u);
  EXPECT_FALSE(h.rt->hasDefaultWindowSource);
}

TEST(AppStart, TheSceneRoadWithASourceLoadsItIntoTheMainWindow) {
  // The second argument gives the runtime the web layer, without which the same kind of scene
  // fails with WebViewLayerNotBuilt.
  Headless h({}, true);
  h.rt->options.app = wrenlyDescription();
  TestApp app;
  app.source = WindowSource{.text = "<p>app</p>"};
  ShellView page;
  page.label = "main";
  page.kind = ViewKind::webview;
  page.url = "omber://app/index.html";
  page.fill = true;
  app.data.views = {{page}};
  app.data.windows = {mainShellWindow()};
  PlatformEvent e;
  e.kind = PlatformEventKind::app_start;
  ASSERT_TRUE(flow::dispatchPlatformEvent(*h.rt, app.binding(), e));
  const auto& w = h.rt->windows[0];
  EXPECT_TRUE(w.hasSource);
  EXPECT_TRUE(w.followsAppSource);
  // On this road the source is optional, since a scene may do without web content. The
  // startup-window road below marks it as required.
  EXPECT_EQ(w.sourceMode, WindowSourceMode::optional);
  EXPECT_EQ(w.source.content.view(), "<p>app</p>");
  EXPECT_TRUE(h.rt->hasDefaultWindowSource);
  bool loaded = false;
  // The text loaded is the app's own source and not the address declared for the view.
  for (const auto& s : h.np->windowSources) loaded = loaded || (s.loaded && s.windowId == 1 && s.text == "<p>app</p>");
  EXPECT_TRUE(loaded);
  // The main web view is not a view record; it took the content area.
  EXPECT_EQ(h.rt->views.size(), 0u);
  EXPECT_TRUE(w.mainWebViewFrameSet);
  EXPECT_EQ(rectText(w.mainWebViewFrame), rectText({0, 0, 620, 520}));
}

TEST(AppStart, WithoutASceneTheStartupRoadNeedsTheWebLayer) {
  Headless h;
  h.rt->options.app = wrenlyDescription();
  TestApp app;
  app.withScene = false;
  PlatformEvent e;
  e.kind = PlatformEventKind::app_start;
  EXPECT_EQ(errorOf(flow::dispatchPlatformEvent(*h.rt, app.binding(), e)), ErrorName::WebViewLayerNotBuilt);
  // The main window is registered before the web layer is asked for, so it remains after the
  // failure, while the platform has not been asked to create a window.
  EXPECT_EQ(h.rt->windows.size(), 1u);
  EXPECT_TRUE(h.np->windows.empty());
  EXPECT_EQ(h.rt->dispatchErrorRing[0].event.view(), "app_start");
}

TEST(AppStart, TheStartupRoadLoadsTheSourceIntoEveryDeclaredWindow) {
  Headless h({}, true);
  // Gaps are filled in during the start. The first entry has id 0 and becomes window 1 with the
  // label "main" and the app's display name as its title. The second asks for id 1, which is then
  // taken, so it becomes window 2 with the label "window". It also shows without activation and is
  // therefore not focused.
  const PlatformWindowOptions declared[] = {
      {.windowId = 0, .label = "", .title = "", .frame = {0, 0, 640, 480}, .deferShowUntilFirstPresent = false},
      {.windowId = 1, .label = "", .title = "Tools", .frame = {10, 10, 200, 300}, .activateOnShow = false},
  };
  h.rt->options.app = wrenlyDescription();
  h.rt->options.app.windows = declared;
  TestApp app;
  app.withScene = false;
  app.source = WindowSource{.text = "<p>hello</p>"};
  PlatformEvent e;
  e.kind = PlatformEventKind::app_start;
  ASSERT_TRUE(flow::dispatchPlatformEvent(*h.rt, app.binding(), e));
  ASSERT_EQ(h.rt->windows.size(), 2u);
  struct Expect {
    uint64_t id;
    const char* label;
    const char* title;
    bool focused;
  } expected[] = {{1, "main", "Wrenly Zudor", true}, {2, "window", "Tools", false}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& w = h.rt->windows[i];
    EXPECT_EQ(w.id, expected[i].id);
    EXPECT_EQ(w.label.view(), expected[i].label);
    EXPECT_EQ(w.title.view(), expected[i].title);
    EXPECT_EQ(w.focused, expected[i].focused) << i;
    EXPECT_TRUE(w.hasSource);
    EXPECT_TRUE(w.followsAppSource);
    // Without a scene the windows have nothing to show but the source, and so it is required.
    EXPECT_EQ(w.sourceMode, WindowSourceMode::required);
  }
  size_t loaded = 0;
  for (const auto& s : h.np->windowSources) loaded += s.loaded && s.text == "<p>hello</p>";
  EXPECT_EQ(loaded, 2u);
  // The byte count is that of the source text: "<p>hello</p>" has 3 + 5 + 4 = 12 characters.
  EXPECT_TRUE(h.trace.has("webview.load msg=loaded webview source kind=html bytes=12"));
}

TEST(AppStart, ModulesPassTheirChecksAndStartInRegistryOrder) {
  // The hook has to be a plain function and cannot capture a local list, so the list is static. It
  // is cleared first because it would keep its contents if the test ran again in the same process.
  static std::vector<uint64_t> started;
  started.clear();
  // Module 1 depends on module 2, which stands after it in the registry.
  const uint64_t needsTwo[] = {2};
  auto hook = [](void* c, const runtime::extensions::ModuleHost&) noexcept -> Status {
    started.push_back(*static_cast<uint64_t*>(c));
    return {};
  };
  uint64_t one = 1, two = 2;
  runtime::extensions::Module modules[] = {
      {.id = 1, .dependencies = needsTwo, .context = &one, .start = hook},
      {.id = 2, .context = &two, .start = hook},
  };
  runtime::extensions::ModuleRegistry registry{modules};
  Headless h;
  h.rt->options.app = wrenlyDescription();
  // The runtime gets the address of the registry, which in turn refers to the array of modules, so
  // both must live until the start is over.
  h.rt->options.modules = &registry;
  TestApp app;
  app.data = wrenlyScene();
  PlatformEvent e;
  e.kind = PlatformEventKind::app_start;
  ASSERT_TRUE(flow::dispatchPlatformEvent(*h.rt, app.binding(), e));
  // The dependency is satisfied by module 2 being present; it does not move that module ahead of
  // module 1.
  EXPECT_EQ(started, (std::vector<uint64_t>{1, 2}));
}

TEST(Reload, OnlyWindowsWithWebContentAreReloaded) {
  Headless h({}, true);
  TestApp app;
  app.withScene = false;
  app.source = WindowSource{.text = "<p>v2</p>"};
  // Without windows the main page is loaded into window 1.
  ASSERT_TRUE(flow::reloadWindows(*h.rt, app.binding()));
  ASSERT_EQ(h.np->windowSources.size(), 1u);
  EXPECT_EQ(h.np->windowSources[0].text.view(), "<p>v2</p>");

  h.np->windowSources.clear();
  const WindowSource own{.text = "https://example.org/own", .kind = WindowSourceKind::url};
  // Three kinds of window: the first follows the app's source and has none of its own, the second
  // has no web content, and the third has its own address.
  ASSERT_TRUE(window_storage::reserveWindow(*h.rt, 1, "main", "", nullptr, true, WindowSourceMode::optional));
  ASSERT_TRUE(window_storage::reserveWindow(*h.rt, 2, "plain", "", nullptr, false, WindowSourceMode::none));
  ASSERT_TRUE(window_storage::reserveWindow(*h.rt, 3, "doc", "", &own, false, WindowSourceMode::optional));
  auto accept = [](void* c, uint64_t id, const WindowSource& s) noexcept -> Status {
    static_cast<std::vector<std::string>*>(c)->push_back(std::to_string(id) + " " + std::string(s.text));
    return {};
  };
  std::vector<std::string> loads;
  // Context and function are replaced together, because the function casts the context to this
  // list.
  h.services().context = &loads;
  h.services().loadWindowWebView = accept;
  ASSERT_TRUE(flow::reloadWindows(*h.rt, app.binding()));
  // Window 1 is given the app's current source and window 3 its own again. Window 2 is passed
  // over, and the order is that of the window list.
  EXPECT_EQ(loads, (std::vector<std::string>{"1 <p>v2</p>", "3 https://example.org/own"}));
  EXPECT_EQ(h.rt->windows[1].hasSource, false);

  // Without the web layer nothing is reloaded.
  h.rt->options.webLayerBuilt = false;
  // The missing layer is reported as an error even though there are windows that could be
  // reloaded.
  EXPECT_EQ(errorOf(flow::reloadWindows(*h.rt, app.binding())), ErrorName::WebViewLayerNotBuilt);
}

}  // namespace vorlin::test::app_start_test
