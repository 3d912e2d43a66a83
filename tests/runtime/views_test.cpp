// The view registry on the headless platform: creation checks, the 32-view
// limit, updates, removal and closing with descendants, lists and frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/test_support.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::views_test {

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using runtime::view::GpuSurfaceOptions;
using runtime::view::ViewInfo;
using runtime::view::ViewUpdate;
using vorlin::test::numbered;

// Stands for success in the tables, so accepted and refused rows go through the same errorOf
// comparison.
constexpr ErrorName kOk = ErrorName::Success;

// One buffer serves the length rows: views of 64, 65, 257 and 1025 bytes are cut from its 2048. It
// has to be defined before kLong, which points into it for the whole run.
const std::string kLongText(2048, 'x');
const char* const kLong = kLongText.c_str();

// Leaves two open windows, the main one as 1 and "second" as 2, so a test can tell a rule for one
// window from a rule for the whole registry.
struct ViewsFixture : testing::Test {
  Headless h;
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.create("second", 2));
  }
};

// A platform side that takes every view without keeping it, for records the
// headless platform would refuse (windows it never created, labels it still holds).
Status acceptView(void*, const platform::types::PlatformViewOptions&) noexcept { return {}; }

// A spec that passes creation in window 1 as it stands for a plain button. Rows spoil one field of
// it, so the error they get can be put down to that field.
ViewSpec viewSpec(std::string_view label, ViewKind kind = ViewKind::button) {
  ViewSpec s;
  s.windowId = 1;
  s.label = label;
  s.kind = kind;
  s.frame = {0, 0, 10, 10};
  return s;
}

// The rows share one runtime, so state carries over: "existing" has to be there for the taken
// label, and window 2 has to be closed beforehand. The accepted rows come last and add to the
// table, which grows from 1 view to 3.
TEST_F(ViewsFixture, CreationChecksInOrder) {
  ASSERT_TRUE(h.view(1, "existing"));
  window_views::closeWindow(*h.rt, 2);
  struct Case {
    const char* name;
    ViewSpec viewSpec;
    ErrorName error;
  } cases[] = {
      {"unknown window", [] { auto s = viewSpec("a"); s.windowId = 9; return s; }(), ErrorName::WindowNotFound},
      {"closed window", [] { auto s = viewSpec("a"); s.windowId = 2; return s; }(), ErrorName::WindowNotFound},
      {"empty label", viewSpec(""), ErrorName::InvalidViewOptions},
      {"label over 64", viewSpec(std::string_view("0123456789012345678901234567890123456789012345678901234567890123x")),
       ErrorName::ViewLabelTooLarge},
      {"negative x", [] { auto s = viewSpec("a"); s.frame.x = -1; return s; }(), ErrorName::InvalidViewOptions},
      {"NaN width", [] { auto s = viewSpec("a"); s.frame.width = NAN; return s; }(), ErrorName::InvalidViewOptions},
      {"empty parent", [] { auto s = viewSpec("a"); s.parent = ""; return s; }(), ErrorName::InvalidViewOptions},
      {"role over 64", [] { auto s = viewSpec("a"); s.role = std::string_view(kLong, 65); return s; }(),
       ErrorName::ViewRoleTooLarge},
      {"accessibility label over 256",
       [] { auto s = viewSpec("a"); s.accessibilityLabel = std::string_view(kLong, 257); return s; }(),
       ErrorName::ViewAccessibilityLabelTooLarge},
      {"text over 1024", [] { auto s = viewSpec("a"); s.text = std::string_view(kLong, 1025); return s; }(),
       ErrorName::ViewTextTooLarge},
      {"bad command", [] { auto s = viewSpec("a"); s.command = "a/b"; return s; }(), ErrorName::InvalidCommand},
      {"url on a native kind", [] { auto s = viewSpec("a"); s.url = "https://x.org"; return s; }(),
       ErrorName::InvalidViewOptions},
      {"display_p3 surface",
       [] {
         // Starts from settings the runtime accepts and changes the colour space alone, so the
         // refusal can't come from another setting.
         auto s = viewSpec("a", ViewKind::gpu_surface);
         s.gpuSurface = servableSurface();
         s.gpuSurface.colorSpace = 2;
         return s;
       }(),
       ErrorName::UnsupportedViewKind},
      {"label main", viewSpec("main"), ErrorName::DuplicateViewLabel},
      {"label taken", viewSpec("existing"), ErrorName::DuplicateViewLabel},
      {"own parent", [] { auto s = viewSpec("a"); s.parent = "a"; return s; }(), ErrorName::InvalidViewOptions},
      {"unknown parent", [] { auto s = viewSpec("a"); s.parent = "nowhere"; return s; }(), ErrorName::ViewNotFound},
      {"child web view without the web layer", viewSpec("web", ViewKind::webview), ErrorName::WebViewLayerNotBuilt},
      {"parent main", [] { auto s = viewSpec("child-of-main"); s.parent = "main"; return s; }(), kOk},
      {"64-byte label", viewSpec(std::string_view(kLong, 64)), kOk},
  };
  for (const auto& c : cases) {
    // Read again for each row, because accepted rows change the count: a refusal must add 0 and a
    // success exactly 1.
    const size_t before = h.rt->views.size();
    EXPECT_EQ(errorOf(window_view_runtime::createView(*h.rt, c.viewSpec)), c.error) << c.name;
    EXPECT_EQ(h.rt->views.size(), before + (c.error == kOk ? 1 : 0)) << c.name;
    // Compares the two sides after refusals as well, so a creation that fails can't leave a record
    // in the runtime or on the platform alone.
    EXPECT_EQ(h.np->views.size(), h.rt->views.size()) << c.name;
  }
}

// The refused rows each differ from the accepted first row in a single setting, which pins that
// setting as the cause. Backends 1 and 3 are served, 0 and 2 are not.
TEST_F(ViewsFixture, GpuSurfaceSettingsTheRuntimeServes) {
  struct Case {
    GpuSurfaceOptions options;
    ErrorName error;
  } cases[] = {
      {{1, 1, 1, 1, 1, true}, kOk},
      {{3, 1, 1, 2, 1, true}, kOk},
      {{0, 1, 1, 1, 1, true}, ErrorName::UnsupportedViewKind},  // no backend
      {{2, 1, 1, 1, 1, true}, ErrorName::UnsupportedViewKind},  // direct2d
      {{1, 0, 1, 1, 1, true}, ErrorName::UnsupportedViewKind},
      {{1, 1, 0, 1, 1, true}, ErrorName::UnsupportedViewKind},
      {{1, 1, 1, 0, 1, true}, ErrorName::UnsupportedViewKind},
      {{1, 1, 1, 1, 2, true}, ErrorName::UnsupportedViewKind},
      {{1, 1, 1, 1, 1, false}, ErrorName::UnsupportedViewKind},
  };
  // Gives the rows the labels surface-0 to surface-8. With a shared label, rows after the first
  // accepted one could fail as duplicates instead of for their settings.
  int n = 0;
  for (const auto& c : cases) {
    const std::string label = "surface-" + std::to_string(n++);
    auto s = viewSpec(label, ViewKind::gpu_surface);
    s.frame = {5, 6, 300, 200};
    s.gpuSurface = c.options;
    auto r = window_view_runtime::createView(*h.rt, s);
    ASSERT_EQ(errorOf(r), c.error) << label;
    // A refused creation holds an error and no view, so the reads through r below are only valid
    // for accepted rows.
    if (c.error != kOk) continue;
    EXPECT_EQ(r->surfaceState, 2);
    // The drawing size follows the frame's 300 × 200; the frame's position of 5, 6 doesn't enter
    // into it.
    EXPECT_EQ(r->gpuWidth, 300);
    EXPECT_EQ(r->gpuHeight, 200);
    // One second split into 60 frames: 1,000,000,000 / 60 rounds to 16,666,667 ns. The first frame
    // gets 150 ms.
    EXPECT_EQ(r->timing.frameIntervalNs, 16'666'667u);
    EXPECT_EQ(r->timing.firstFrameLatencyBudgetNs, 150'000'000u);
    EXPECT_EQ(h.platformView(1, label)->gpuSurface.backend, c.options.backend);
  }
  // Only a GPU surface keeps surface settings.
  auto plain = viewSpec("plain");
  // These settings would be accepted on a surface. On a button they don't make creation fail, they
  // are dropped: the backend reads back as 0 and the surface state stays 0.
  plain.gpuSurface = servableSurface();
  auto r = window_view_runtime::createView(*h.rt, plain);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->gpuSurface.backend, 0);
  EXPECT_EQ(r->surfaceState, 0);
}

// The limit counts views over all windows together, not per window.
TEST_F(ViewsFixture, TheThirtyThirdViewIsRefusedInAnyWindow) {
  for (int i = 0; i < 32; ++i) {
    // Even numbers go to window 1 and odd ones to window 2, 16 each, so neither window reaches 32
    // by itself and a refusal below can only come from the shared count.
    ASSERT_TRUE(h.view(i % 2 == 0 ? 1 : 2, numbered("v", i))) << i;
  }
  for (uint64_t window : {1u, 2u}) {
    EXPECT_EQ(errorOf(h.view(window, "one-more")), ErrorName::ViewLimitReached) << window;
  }
  EXPECT_EQ(h.rt->views.size(), 32u);
  EXPECT_EQ(h.np->views.size(), 32u);
}

// The counter already stands past the windows made in SetUp. A new view takes the counter's
// current value and moves it on by one, so view i gets next + i.
TEST_F(ViewsFixture, CreationNumbersAreSharedWithWindowsAndDamageIsBounded) {
  const uint64_t next = h.rt->creationCounter;
  h.rt->damage.clear();
  // Set above the level that creating a view asks for. Ending at 2 shows the value is overwritten;
  // keeping the higher of the two would leave 3.
  h.rt->redrawLevel = 3;
  for (int i = 0; i < 10; ++i) {
    auto r = window_view_runtime::createView(*h.rt, viewSpec(numbered("d", i)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->creationNumber, next + static_cast<uint64_t>(i));
  }
  // Ten creations in a row leave 8 damage entries, so the list stops growing at 8 while creation
  // goes on succeeding.
  EXPECT_EQ(h.rt->damage.size(), 8u);
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->redrawLevel, 2) << "the level is stored, not raised";
}

// Taking out the first of three records shifts b and c from places 1 and 2 to 0 and 1. Their
// texts, creation number and parent link have to move along, or a view would show its neighbour's
// data.
TEST_F(ViewsFixture, RemovalMovesLaterRecordsDownWithTheirTexts) {
  for (const char* label : {"a", "b", "c"}) {
    auto s = viewSpec(label);
    const std::string suffix(label);
    // Every text carries its own label as a suffix, so one left behind by the shift shows up as a
    // mismatch.
    const std::string role = "role-" + suffix, a11y = "a11y-" + suffix, text = "text-" + suffix,
                      command = "cmd-" + suffix;
    s.role = role;
    s.accessibilityLabel = a11y;
    s.text = text;
    s.command = command;
    if (suffix == "c") s.parent = "b";
    ASSERT_TRUE(window_view_runtime::createView(*h.rt, s));
  }
  // Read before the removal, since afterwards place 1 holds c.
  const uint64_t bNumber = h.rt->views[1].creationNumber;
  window_view_runtime::removeViewAt(*h.rt, 0);
  window_view_runtime::removeViewAt(*h.rt, 5);  // past the table: nothing
  ASSERT_EQ(h.rt->views.size(), 2u);
  const char* expected[] = {"b", "c"};
  for (size_t i = 0; i < 2; ++i) {
    const auto& v = h.rt->views[i];
    const std::string suffix(expected[i]);
    EXPECT_EQ(v.label.view(), suffix);
    EXPECT_EQ(v.role.view(), "role-" + suffix);
    EXPECT_EQ(v.accessibilityLabel.view(), "a11y-" + suffix);
    EXPECT_EQ(v.text.view(), "text-" + suffix);
    EXPECT_EQ(v.command.view(), "cmd-" + suffix);
  }
  EXPECT_EQ(h.rt->views[0].creationNumber, bNumber);
  EXPECT_EQ(h.rt->views[1].parent.view(), "b");
  EXPECT_TRUE(h.rt->views[1].hasParent);
  // The vacated record is empty again.
  EXPECT_EQ(h.rt->views.slots()[2].label.view(), "");
  // slots() also reaches places beyond the two records still in use; place 2 is the one c was
  // moved out of.
  EXPECT_EQ(h.rt->views.slots()[2].text.view(), "");
  EXPECT_FALSE(h.rt->views.slots()[2].open);
}

// Window 1 holds bar > group > ok and a separate "other". Closing "bar" has to follow the parent
// labels two levels down, yet stay inside the window, because window 2 has a "bar" too.
TEST_F(ViewsFixture, ClosingAViewClosesItsSubtreeOnBothSides) {
  ASSERT_TRUE(h.view(1, "bar", ViewKind::toolbar));
  ASSERT_TRUE(h.view(1, "group", ViewKind::stack, "bar"));
  ASSERT_TRUE(h.view(1, "ok", ViewKind::button, "group"));
  ASSERT_TRUE(h.view(1, "other", ViewKind::button));
  ASSERT_TRUE(h.view(2, "bar", ViewKind::toolbar));  // same label, other window
  // The creations above ask for a frame as well, so the flag is cleared to let the later check
  // speak for the close alone.
  h.rt->frameNeeded = false;

  struct Case {
    const char* label;
    ErrorName error;
  } refusals[] = {{"", ErrorName::InvalidViewOptions},
                  {"main", ErrorName::InvalidViewOptions},
                  {"nothing", ErrorName::ViewNotFound}};
  // "main" is refused as a bad option and not as an unknown view: the main web view can't be
  // closed this way.
  for (const auto& c : refusals) {
    EXPECT_EQ(errorOf(window_view_runtime::closeView(*h.rt, 1, c.label)), c.error) << c.label;
  }
  EXPECT_EQ(errorOf(window_view_runtime::closeView(*h.rt, 7, "bar")), ErrorName::WindowNotFound);

  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "bar"));
  EXPECT_EQ(h.viewLabels(), (std::vector<std::string>{"other", "bar"}));
  // Both windows had a "bar", so the label alone doesn't show which one survived; the window
  // number does.
  EXPECT_EQ(h.rt->views[1].windowId, 2u);
  EXPECT_EQ(h.platformViewLabels(), (std::vector<std::string>{"other", "bar"}));
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->redrawLevel, 2);

  // Without any close service nothing changes.
  h.services().closeView = nullptr;
  // Both hooks are cleared because the runtime has two ways to close a view. The refusal has to
  // come before any record goes, so the count stays at 2.
  h.services().closeWebView = nullptr;
  EXPECT_EQ(errorOf(window_view_runtime::closeView(*h.rt, 1, "other")), ErrorName::UnsupportedService);
  EXPECT_EQ(h.rt->views.size(), 2u);
}

// Parents are stored as labels, so a loop can arise, and walks up or down the tree must still end.
TEST_F(ViewsFixture, DescendantRemovalEndsOnParentLoops) {
  // A record removed alone leaves its child naming a label that a new view
  // may take as the child's own child: a loop of parents.
  h.services().createView = &acceptView;
  ASSERT_TRUE(h.view(1, "a"));
  ASSERT_TRUE(h.view(1, "b", ViewKind::button, "a"));
  // Removes the one record only. closeView would take b along as a's child, and no loop could
  // form.
  window_view_runtime::removeViewAt(*h.rt, 0);
  ASSERT_TRUE(h.view(1, "a", ViewKind::button, "b"));
  ASSERT_TRUE(h.view(1, "c", ViewKind::button, "a"));
  // The walk goes c, a, b, a, b and so on without reaching a top, so it ends in an error once too
  // many ancestors are passed.
  EXPECT_EQ(errorOf(window_view_runtime::absoluteViewFrame(*h.rt, 1, "c", 0)), ErrorName::InvalidViewOptions);
  // Going down from b finds a, then c, and then b again as a's child. The view asked about is kept
  // even though the loop makes it its own descendant.
  window_view_runtime::removeDescendantViewsForParent(*h.rt, 1, "b");
  EXPECT_EQ(h.viewLabels(), std::vector<std::string>{"b"});
}

TEST_F(ViewsFixture, AbsoluteFramesFollowUpTo48Ancestors) {
  // A chain of 32 nested views: each 1 point right of and 2 below its parent.
  for (int i = 0; i < 32; ++i) {
    const std::string label = numbered("n", i);
    // For i = 0 this names a view that doesn't exist, but it goes unused: n0 hangs under "main".
    const std::string parent = numbered("n", i - 1);
    ASSERT_TRUE(h.view(1, label, ViewKind::stack, i == 0 ? std::optional<std::string_view>("main")
                                                          : std::optional<std::string_view>(parent),
                       {1, 2, 50, 40}));
  }
  // The main web view sits at 0, 0 with the window's size until it gets a frame.
  auto main = window_view_runtime::absoluteViewFrame(*h.rt, 1, "main", 0);
  ASSERT_TRUE(main);
  EXPECT_EQ(rectText(*main), rectText({0, 0, 620, 520}));
  // n31 has 32 ancestors (31 views and the main web view).
  struct Case {
    // Ancestors already counted when the walk starts. They share the limit of 48 with those still
    // to come: 16 + 32 = 48 passes, 17 + 32 = 49 doesn't.
    size_t depth;
    ErrorName error;
  } cases[] = {{0, kOk}, {16, kOk}, {17, ErrorName::InvalidViewOptions}, {49, ErrorName::InvalidViewOptions}};
  for (const auto& c : cases) {
    auto r = window_view_runtime::absoluteViewFrame(*h.rt, 1, "n31", c.depth);
    EXPECT_EQ(errorOf(r), c.error) << c.depth;
    if (r) {
      // 32 steps of 1 and 2 points, n31's own included, give 32, 64. The starting depth affects
      // only the limit, so the rows for 0 and 16 agree.
      EXPECT_EQ(rectText(*r), rectText({32, 64, 50, 40}));
    }
  }
  // The main web view has no ancestors to add, so a start at exactly 48 is still within the limit.
  EXPECT_EQ(errorOf(window_view_runtime::absoluteViewFrame(*h.rt, 1, "main", 48)), kOk);
  EXPECT_EQ(errorOf(window_view_runtime::absoluteViewFrame(*h.rt, 1, "nothing", 0)), ErrorName::ViewNotFound);
  EXPECT_EQ(errorOf(window_view_runtime::absoluteViewFrame(*h.rt, 9, "main", 0)), ErrorName::WindowNotFound);

  // n1 lies at 2, 4 in the window (two steps of 1, 2). Adding the frame's 3, 3 gives 5, 7, and the
  // size stays as it is. Without a parent the frame comes back unchanged.
  auto placed = window_view_runtime::platformFrameForView(*h.rt, 1, "n1", {3, 3, 5, 5});
  ASSERT_TRUE(placed);
  EXPECT_EQ(rectText(*placed), rectText({5, 7, 5, 5}));
  auto top = window_view_runtime::platformFrameForView(*h.rt, 1, std::nullopt, {3, 3, 5, 5});
  EXPECT_EQ(rectText(*top), rectText({3, 3, 5, 5}));
}

TEST_F(ViewsFixture, UpdatesReachThePlatformAndTheRecord) {
  ASSERT_TRUE(h.view(1, "save"));
  // Drops the damage left by creating the view, so the single entry counted below belongs to the
  // update.
  h.rt->damage.clear();
  ViewUpdate u;
  u.frame = platform::types::Rect{4, 5, 60, 30};
  u.text = "Save now";
  u.command = "save";
  u.enabled = false;
  auto r = window_view_runtime::updateView(*h.rt, 1, "save", u);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "Save now");
  EXPECT_EQ(r->command, "save");
  EXPECT_FALSE(r->enabled);
  EXPECT_EQ(rectText(r->frame), rectText({4, 5, 60, 30}));
  const auto* p = h.platformView(1, "save");
  EXPECT_EQ(p->text.view(), "Save now");
  EXPECT_FALSE(p->enabled);
  EXPECT_EQ(rectText(p->frame), rectText({4, 5, 60, 30}));
  EXPECT_EQ(h.rt->damage.size(), 1u);

  // The main web view is updated under the label "main" but by stricter rules: it refuses a text
  // that a button takes, and an empty frame gets a web view error of its own.
  struct Case {
    const char* name;
    std::string_view label;
    ViewUpdate update;
    ErrorName error;
  } cases[] = {
      {"unknown view", "nothing", {}, ErrorName::ViewNotFound},
      {"url on a view", "save", {.url = "https://x.org"}, ErrorName::InvalidViewOptions},
      {"negative frame", "save", {.frame = platform::types::Rect{-1, 0, 1, 1}}, ErrorName::InvalidViewOptions},
      {"bad command", "save", {.command = "a\tb"}, ErrorName::InvalidCommand},
      {"text on the main web view", "main", {.text = "x"}, ErrorName::InvalidViewOptions},
      {"url on the main web view", "main", {.url = "https://x.org"}, ErrorName::InvalidViewOptions},
      {"empty main web view frame",
       "main",
       {.frame = platform::types::Rect{0, 0, 0, 10}},
       ErrorName::InvalidWebViewOptions},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(window_view_runtime::updateView(*h.rt, 1, c.label, c.update)), c.error) << c.name;
  }

  // The main web view takes a frame and a layer of its own.
  auto m =
      window_view_runtime::updateView(*h.rt, 1, "main", {.frame = platform::types::Rect{0, 48, 620, 472}, .layer = 2});
  ASSERT_TRUE(m);
  // The frame and layer are kept in the window's record, not in the view table. Once a frame is
  // set it replaces the window's size as the absolute frame; here 48 + 472 still fills the height
  // of 520.
  EXPECT_TRUE(h.rt->windows[0].mainWebViewFrameSet);
  EXPECT_EQ(h.rt->windows[0].mainWebViewLayer, 2);
  EXPECT_EQ(rectText(*window_view_runtime::absoluteViewFrame(*h.rt, 1, "main", 0)), rectText({0, 48, 620, 472}));
}

// A list holds one window's views in creation order, with the main web view put first if the
// window has a source. An unknown window gives an empty list, not an error.
TEST_F(ViewsFixture, ListsStartWithTheMainWebViewOfAWindowWithASource) {
  const platform::types::WindowSource page{.text = "<p>hi</p>"};
  ASSERT_TRUE(window_storage::reserveWindow(*h.rt, 5, "page", "", &page, false, WindowSourceMode::optional));
  // Window 5 is the third record, after the two from SetUp. Its main web view has no frame of its
  // own, so this size is what the list reports for it.
  h.rt->windows[2].frame = {0, 0, 300, 200};
  h.services().createView = &acceptView;
  ASSERT_TRUE(h.view(5, "a"));
  ASSERT_TRUE(h.view(1, "elsewhere"));
  ASSERT_TRUE(h.view(5, "b"));
  // Has to hold at least 49 entries, the largest capacity the rows below hand out as a span over
  // it.
  ViewInfo out[runtime::view::kMaxViewListEntries];
  struct Case {
    uint64_t window;
    size_t capacity;
    std::vector<std::string> labels;
  } cases[] = {
      {5, 49, {"main", "a", "b"}},
      {5, 1, {"main"}},
      {1, 49, {"elsewhere"}},  // no source: no main web view entry
      {9, 49, {}},
  };
  for (const auto& c : cases) {
    // Returns how many entries were written, not how many exist: with room for 1, window 5 gives 1
    // although it has 3. Entries from n on are leftovers from earlier rows and must not be read.
    const size_t n = window_view_runtime::listViews(*h.rt, c.window, std::span(out, c.capacity));
    std::vector<std::string> labels;
    for (size_t i = 0; i < n; ++i) labels.emplace_back(out[i].label);
    EXPECT_EQ(labels, c.labels) << c.window << "/" << c.capacity;
  }
  ASSERT_EQ(window_view_runtime::listViews(*h.rt, 5, std::span(out, 1)), 1u);
  // A source given as text has no address of its own, so the entry carries this fixed one.
  EXPECT_EQ(out[0].url, "omber://inline");
  EXPECT_EQ(out[0].role, "WebView");
  EXPECT_EQ(out[0].kind, ViewKind::webview);
  EXPECT_EQ(rectText(out[0].frame), rectText({0, 0, 300, 200}));
}

}  // namespace vorlin::test::views_test
