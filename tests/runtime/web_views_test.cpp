// Child web views of windows on the headless platform: the URL rule, the
// 16-entry table, updates, the relayout and close walks through nested
// views, their share of the focus, and their place in lists and snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/automation/snapshot.hpp"
#include "vorlin/security/root.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using runtime::view::ViewInfo;
using runtime::view::ViewUpdate;

// Named, not anonymous: the fixture is a base of the tests, and this file is
// compiled inside a unity batch.
namespace web_views_test {

using WebRect = vorlin::platform::types::Rect;

constexpr std::string_view kWebOrigins[] = {"https://example.com", "about://local"};

// The calls of the web view services that move or close a web view, in
// order, each forwarded to the headless platform.
struct WebCallLog {
  // The service slots take plain function pointers, so the log lives in static members rather than
  // in an object. It therefore outlasts a test, and install() has to empty it.
  static inline std::vector<std::string> calls;
  // The wrappers ignore their own context argument and pass this one on, because the original
  // functions expect the headless platform's context.
  static inline void* platform = nullptr;
  // A copy of the whole service table from before the slots were replaced. The wrappers forward
  // through it, so it must hold the platform's own functions.
  static inline platform::types::PlatformServices original{};

  static Status setFrame(void*, uint64_t window, platform::types::Text label, WebRect frame) noexcept {
    // The call is logged before it is forwarded, so an attempt is recorded even when the platform
    // returns an error.
    calls.push_back("frame " + std::string(label) + " " + rectText(frame));
    return original.setWebViewFrame(platform, window, label, frame);
  }
  static Status close(void*, uint64_t window, platform::types::Text label) noexcept {
    calls.push_back("close " + std::string(label));
    return original.closeWebView(platform, window, label);
  }
  // Native views are closed through a different slot than web views. The distinct "close-view"
  // prefix lets one log show the order between the two kinds.
  static Status closeNative(void*, uint64_t window, platform::types::Text label) noexcept {
    calls.push_back("close-view " + std::string(label));
    return original.closeView(platform, window, label);
  }
  // Saves the table before overwriting the three slots. Call it once per Headless: a second call
  // would save the wrappers as the originals, and each would then call itself without end.
  static void install(platform::types::PlatformServices& s) {
    calls.clear();
    platform = s.context;
    original = s;
    s.setWebViewFrame = &setFrame;
    s.closeWebView = &close;
    s.closeView = &closeNative;
  }
};

struct WebViewsFixture : testing::Test {
  // The second argument turns on the web layer; without it, creating a web view ends in
  // WebViewLayerNotBuilt.
  Headless h{NullPlatform::Config{}, true};
  void SetUp() override {
    h.reserveMain({0, 0, 800, 600});
    ASSERT_TRUE(h.create("second", 2));
    // Set before any test creates a web view, since creation and url updates are both checked
    // against this list. TheUrlRule replaces it for each of its cases.
    h.rt->options.security.navigationOrigins = kWebOrigins;
  }

  // Creates a web view through the same createView call that native views use, with the kind
  // selecting the web path. The frame is relative to the parent, and the url default passes the
  // fixture's allow list. The result is returned unchecked so that tests can look at refusals as
  // well.
  Result<ViewInfo> web(std::string_view label, std::optional<std::string_view> parent = std::nullopt,
                       WebRect frame = {1, 2, 30, 40}, std::string_view url = "https://example.com/page",
                       uint64_t window = 1) {
    ViewSpec s;
    s.windowId = window;
    s.label = label;
    s.parent = parent;
    s.kind = ViewKind::webview;
    s.url = url;
    s.frame = frame;
    s.layer = 3;
    s.bridge = true;
    return window_view_runtime::createView(*h.rt, s);
  }
  // Returns the labels in table order and across all windows, copied into strings so that they
  // stay valid when the table changes.
  [[nodiscard]] std::vector<std::string> webLabels() const {
    std::vector<std::string> out;
    for (const auto& w : h.rt->webViews) out.emplace_back(w.label.view());
    return out;
  }
  // Looks at the platform's side, to compare it with the runtime's own record. It matches on the
  // label alone, so with one label in two windows it returns the first entry. The pointer goes
  // into the platform's table; fetch it again after creating or closing web views.
  [[nodiscard]] const platform::null_platform::WebViewEntry* platformWeb(std::string_view label) const {
    for (const auto& w : h.np->webViews) {
      if (w.label == label) return &w;
    }
    return nullptr;
  }
  // Covers window 1 only. A label that is not found reads as unfocused, the same as a web view
  // without the focus.
  [[nodiscard]] bool webFocused(std::string_view label) const {
    const auto i = window_view_runtime::findWebViewIndex(*h.rt, 1, label);
    return i && h.rt->webViews[*i].focused;
  }
};

}  // namespace web_views_test

using web_views_test::WebCallLog;
using web_views_test::WebRect;
using web_views_test::WebViewsFixture;

// The star counts only when it is the whole entry. Everything else is compared byte for byte: a
// missing port, capital letters in the scheme or a pattern such as "*.test" do not match, and an
// empty list allows nothing.
TEST(WebViewOrigins, AllowsOriginTakesTheStarOrExactBytes) {
  constexpr std::string_view star[] = {"*"};
  constexpr std::string_view exact[] = {"https://a.test", "https://b.test:8443"};
  EXPECT_TRUE(security::root::allowsOrigin(star, "https://anything"));
  EXPECT_TRUE(security::root::allowsOrigin(exact, "https://b.test:8443"));
  EXPECT_FALSE(security::root::allowsOrigin(exact, "https://b.test"));
  EXPECT_FALSE(security::root::allowsOrigin(exact, "HTTPS://a.test"));
  EXPECT_FALSE(security::root::allowsOrigin({}, "https://a.test"));
  constexpr std::string_view starred[] = {"*.test"};
  EXPECT_FALSE(security::root::allowsOrigin(starred, "https://a.test"));
}

TEST_F(WebViewsFixture, TheUrlRule) {
  const std::string origin513 = "https://" + std::string(505, 'h');  // 513 bytes of origin
  const std::string origin512 = "https://" + std::string(504, 'h');
  const std::string long4097 = "https://example.com/" + std::string(4077, 'p');
  const std::string long4096 = long4097.substr(0, 4096);
  constexpr std::string_view onlyAbout[] = {"about://local"};
  constexpr std::string_view star[] = {"*"};
  constexpr std::string_view onlyExample[] = {"https://example.com"};
  // Shape errors are paired with the star list, which allows every origin, so
  // InvalidWebViewOptions there can come only from the URL itself. NavigationDenied cases use
  // well-formed URLs with a list that lacks their origin.
  const struct {
    std::string url;
    std::span<const std::string_view> allowed;
    ErrorName error;
  } cases[] = {
      {"", star, ErrorName::MissingWebViewUrl},
      {long4097, star, ErrorName::WebViewUrlTooLarge},
      {long4096, onlyExample, ErrorName::Success},
      // Every "about:" URL longer than five bytes has the origin about://local.
      {"about:", onlyAbout, ErrorName::Success},
      {"about:blank", onlyAbout, ErrorName::Success},
      {"about:blank", onlyExample, ErrorName::NavigationDenied},
      {"about", star, ErrorName::InvalidWebViewOptions},
      // A host without a path: the whole URL is the origin.
      {"https://example.com", onlyExample, ErrorName::Success},
      {"https://example.com?q=1", onlyExample, ErrorName::Success},
      {"https://example.com#top", onlyExample, ErrorName::Success},
      {"https://example.com:443/", onlyExample, ErrorName::NavigationDenied},
      {"https://EXAMPLE.com/", onlyExample, ErrorName::NavigationDenied},
      {"https://", star, ErrorName::InvalidWebViewOptions},
      {"https:///path", star, ErrorName::InvalidWebViewOptions},
      {"example.com/page", star, ErrorName::InvalidWebViewOptions},
      {origin513, star, ErrorName::InvalidWebViewOptions},
      {origin512, star, ErrorName::Success},
      {"https://other.test/", {}, ErrorName::NavigationDenied},
      {"https://other.test/", star, ErrorName::Success},
  };
  for (const auto& c : cases) {
    h.rt->options.security.navigationOrigins = c.allowed;
    // The message shows just the first 40 bytes, since some of the URLs run to thousands.
    EXPECT_EQ(errorOf(window_view_runtime::validateWebViewUrl(*h.rt, c.url)), c.error) << c.url.substr(0, 40);
  }
}

TEST_F(WebViewsFixture, CreationChecksTheLayerTheUrlTheFrameAndTheTable) {
  {
    // The runner builds no web layer.
    Headless bare;
    // The window exists and the spec is otherwise valid, so the web layer setting is what decides
    // the refusal.
    bare.reserveMain();
    ViewSpec s;
    s.windowId = 1;
    s.label = "page";
    s.kind = ViewKind::webview;
    s.url = "https://example.com/";
    s.frame = {0, 0, 10, 10};
    EXPECT_EQ(errorOf(window_view_runtime::createView(*bare.rt, s)), ErrorName::WebViewLayerNotBuilt);
  }
  EXPECT_EQ(errorOf(web("page", std::nullopt, {0, 0, 10, 10}, "https://denied.test/")), ErrorName::NavigationDenied);
  // A width or a height of zero is enough for a refusal; the other side being 10 does not help.
  EXPECT_EQ(errorOf(web("page", std::nullopt, {0, 0, 0, 10})), ErrorName::InvalidWebViewOptions);
  EXPECT_EQ(errorOf(web("page", std::nullopt, {0, 0, 10, 0})), ErrorName::InvalidWebViewOptions);
  // A refused creation leaves nothing behind, neither a runtime record nor a platform web view.
  EXPECT_TRUE(h.rt->webViews.empty());
  EXPECT_TRUE(h.np->webViews.empty());

  ASSERT_TRUE(h.view(1, "side", ViewKind::sidebar, std::nullopt, {100, 50, 200, 300}));
  // Creating "side" may have asked for a frame and left damage. Both are reset so that the checks
  // below show what the web view's own creation does.
  h.rt->frameNeeded = false;
  h.rt->damage.clear();
  // Read before the call, because the new web view is numbered with the counter's value at that
  // moment.
  const uint64_t before = h.rt->creationCounter;
  auto info = web("page", "side", {5, 6, 70, 80});
  ASSERT_TRUE(info) << errorNameText(info.error());
  EXPECT_EQ(info->kind, ViewKind::webview);
  EXPECT_EQ(info->role, "WebView");
  // The reported frame is in window coordinates: 100 + 5 and 50 + 6 for the origin, with the size
  // unchanged.
  EXPECT_TRUE(sameRect(info->frame, {105, 56, 70, 80})) << rectText(info->frame);
  EXPECT_EQ(info->creationNumber, before);
  EXPECT_EQ(info->url, "https://example.com/page");
  EXPECT_EQ(info->parent, std::optional<std::string_view>("side"));
  EXPECT_TRUE(info->bridge);
  EXPECT_TRUE(info->visible && info->enabled && info->open && !info->focused);
  EXPECT_EQ(info->layer, 3);
  EXPECT_DOUBLE_EQ(info->zoom, 1.0);
  // The record also keeps the frame as it was asked for, relative to "side", which is what lets a
  // later move of the parent work out a new window frame.
  EXPECT_TRUE(sameRect(h.rt->webViews[0].relativeFrame, {5, 6, 70, 80}));
  ASSERT_NE(platformWeb("page"), nullptr);
  EXPECT_TRUE(sameRect(platformWeb("page")->frame, {105, 56, 70, 80}));
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->redrawLevel, 2);
  ASSERT_EQ(h.rt->damage.size(), 1u);

  // Labels are shared with views, in both directions.
  EXPECT_EQ(errorOf(web("side")), ErrorName::DuplicateViewLabel);
  EXPECT_EQ(errorOf(h.view(1, "page")), ErrorName::DuplicateViewLabel);
  // The same label in another window is another web view.
  ASSERT_TRUE(web("page", std::nullopt, {1, 2, 30, 40}, "about:blank", 2));

  // The table holds 16 for all windows together.
  for (int i = 2; i < 16; ++i) ASSERT_TRUE(web("w" + std::to_string(i)));
  // Two web views named "page", one in each window, plus w2 to w15, which are 14, fill the table.
  EXPECT_EQ(h.rt->webViews.size(), 16u);
  EXPECT_EQ(errorOf(web("w17")), ErrorName::WebViewLimitReached);
  // The refused seventeenth leaves the platform at 16 as well, so the two tables still agree.
  EXPECT_EQ(h.np->webViews.size(), 16u);
}

TEST_F(WebViewsFixture, CreationFallsBackToTheWebViewServiceAndNeedsOne) {
  // With the general slot empty, creation goes through createWebView instead. Emptying that one
  // too leaves no way to create the web view.
  h.services().createView = nullptr;
  ASSERT_TRUE(web("page"));
  ASSERT_NE(platformWeb("page"), nullptr);
  h.services().createWebView = nullptr;
  EXPECT_EQ(errorOf(web("other")), ErrorName::UnsupportedService);
  // The failed creation of "other" must not leave a record that has no platform web view behind
  // it.
  EXPECT_EQ(h.rt->webViews.size(), 1u);
}

TEST_F(WebViewsFixture, UpdatesTakeFrameLayerAndUrlOnly) {
  ASSERT_TRUE(h.view(1, "side", ViewKind::sidebar, std::nullopt, {100, 50, 200, 300}));
  ASSERT_TRUE(web("page", "side"));
  const struct {
    ViewUpdate update;
    ErrorName error;
  } refusals[] = {
      {{.text = "x"}, ErrorName::InvalidViewOptions},
      {{.visible = false}, ErrorName::InvalidViewOptions},
      {{.frame = WebRect{0, 0, 0, 5}}, ErrorName::InvalidWebViewOptions},
      {{.url = "https://denied.test/"}, ErrorName::NavigationDenied},
      {{.url = ""}, ErrorName::MissingWebViewUrl},
  };
  // A field that is present but empty counts as given: url "" is refused as missing rather than
  // ignored as no change.
  for (const auto& c : refusals) {
    EXPECT_EQ(errorOf(window_view_runtime::updateView(*h.rt, 1, "page", c.update)), c.error);
  }
  // The main web view checks the frame before refusing a url.
  EXPECT_EQ(
      errorOf(window_view_runtime::updateView(*h.rt, 1, "main", {.url = "about:blank", .frame = WebRect{0, 0, 0, 5}})),
      ErrorName::InvalidWebViewOptions);
  // With no bad frame to report first, the url itself is what gets refused for the main web view.
  EXPECT_EQ(errorOf(window_view_runtime::updateView(*h.rt, 1, "main", {.url = "about:blank"})),
            ErrorName::InvalidViewOptions);

  auto moved = window_view_runtime::updateView(*h.rt, 1, "page", {.frame = WebRect{10, 20, 50, 60}});
  ASSERT_TRUE(moved);
  // The new frame is again relative to "side": 100 + 10 = 110 and 50 + 20 = 70.
  EXPECT_TRUE(sameRect(moved->frame, {110, 70, 50, 60})) << rectText(moved->frame);
  EXPECT_TRUE(sameRect(h.rt->webViews[0].relativeFrame, {10, 20, 50, 60}));
  EXPECT_TRUE(sameRect(platformWeb("page")->frame, {110, 70, 50, 60}));

  // Kept as a baseline, so the check below counts the navigations of this one update: a url and a
  // layer given together cause exactly one.
  const uint64_t navigations = h.np->counters.webViewNavigations;
  auto navigated = window_view_runtime::updateView(*h.rt, 1, "page", {.url = "about:blank", .layer = 9});
  ASSERT_TRUE(navigated);
  EXPECT_EQ(navigated->url, "about:blank");
  EXPECT_EQ(navigated->layer, 9);
  EXPECT_EQ(platformWeb("page")->url.view(), "about:blank");
  EXPECT_EQ(platformWeb("page")->layer, 9);
  EXPECT_EQ(h.np->counters.webViewNavigations, navigations + 1);

  // A platform without the service changes nothing.
  h.services().navigateWebView = nullptr;
  EXPECT_EQ(errorOf(window_view_runtime::updateView(*h.rt, 1, "page", {.url = "https://example.com/x"})),
            ErrorName::UnsupportedService);
  // The record keeps the old url, because the platform is still showing that page.
  EXPECT_EQ(h.rt->webViews[0].url.view(), "about:blank");
}

TEST_F(WebViewsFixture, MovingAParentResendsNestedWebViewsThroughIntermediateViews) {
  // side (view) > group (view) > outer (web) > inner-view (view) > inner (web)
  ASSERT_TRUE(h.view(1, "side", ViewKind::sidebar, std::nullopt, {100, 50, 400, 400}));
  ASSERT_TRUE(h.view(1, "group", ViewKind::stack, "side", {10, 10, 300, 300}));
  ASSERT_TRUE(web("outer", "group", {5, 5, 200, 200}));
  ASSERT_TRUE(h.view(1, "inner-view", ViewKind::stack, "outer", {1, 1, 100, 100}));
  ASSERT_TRUE(web("inner", "inner-view", {2, 2, 20, 20}));
  // Has no parent, so it must be missing from the log when "side" or "main" moves and must survive
  // the closing of "side".
  ASSERT_TRUE(web("beside", std::nullopt, {0, 0, 5, 5}));
  // The offsets add up along the chain, through native and web views alike: x is 100 + 10 + 5 + 1
  // + 2 = 118 and y is 50 + 10 + 5 + 1 + 2 = 68.
  EXPECT_TRUE(sameRect(platformWeb("inner")->frame, {118, 68, 20, 20})) << rectText(platformWeb("inner")->frame);

  WebCallLog::install(h.services());
  ASSERT_TRUE(window_view_runtime::updateView(*h.rt, 1, "side", {.frame = WebRect{0, 0, 400, 400}}));
  // Outer comes before inner. With "side" at 0,0 outer lies at 10 + 5 = 15, and inner at 15 + 1 +
  // 2 = 18. The sizes stay, and the native views in between cause no web view call.
  EXPECT_EQ(WebCallLog::calls, (std::vector<std::string>{"frame outer " + rectText({15, 15, 200, 200}),
                                                         "frame inner " + rectText({18, 18, 20, 20})}));
  EXPECT_TRUE(sameRect(platformWeb("inner")->frame, {18, 18, 20, 20}));
  // Index 1 is "inner", the second web view created. The runtime's record has to move along with
  // the platform's frame.
  EXPECT_TRUE(sameRect(h.rt->webViews[1].frame, {18, 18, 20, 20}));

  // The main web view's frame moves web views placed under "main".
  ASSERT_TRUE(web("under-main", "main", {3, 4, 10, 10}));
  WebCallLog::calls.clear();
  ASSERT_TRUE(window_view_runtime::updateView(*h.rt, 1, "main", {.frame = WebRect{40, 30, 500, 500}}));
  // 40 + 3 and 30 + 4. "beside" is absent: a web view without a parent is not treated as a child
  // of "main".
  EXPECT_EQ(WebCallLog::calls, (std::vector<std::string>{"frame under-main " + rectText({43, 34, 10, 10})}));

  // Closing the outer view closes every web view below it, deepest first,
  // before the view itself, and removes the whole subtree.
  WebCallLog::calls.clear();
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "side"));
  // Just one native close is sent, for "side" itself; "group" and "inner-view" get no call of
  // their own through this slot, although their runtime records go too.
  EXPECT_EQ(WebCallLog::calls, (std::vector<std::string>{"close inner", "close outer", "close-view side"}));
  EXPECT_EQ(webLabels(), (std::vector<std::string>{"beside", "under-main"}));
  EXPECT_TRUE(h.viewLabels().empty());
  EXPECT_EQ(platformWeb("inner"), nullptr);
  EXPECT_EQ(platformWeb("outer"), nullptr);
}

TEST_F(WebViewsFixture, WalksStopAt48LevelsAndRemovalEndsOnLoops) {
  // A chain of 50 views with a web view at the bottom: the walk does not
  // reach it, the frame is not re-sent, and nothing fails.
  std::string parent;
  // Builds 31 nested native views, v0 to v30, and the next loop hangs 16 nested web views below
  // v30, which fills the web view table. The walk therefore has to pass through 30 native views
  // before it meets a web view.
  for (int i = 0; i < 31; ++i) {
    const std::string label = "v" + std::to_string(i);
    ASSERT_TRUE(
        h.view(1, label, ViewKind::stack, parent.empty() ? std::nullopt : std::optional<std::string_view>(parent)));
    parent = label;
  }
  for (int i = 0; i < 16; ++i) {
    const std::string label = "w" + std::to_string(i);
    ASSERT_TRUE(web(label, parent, {0, 0, 1, 1}));
    parent = label;
  }
  WebCallLog::install(h.services());
  ASSERT_TRUE(window_view_runtime::relayoutDescendantWebViewBackendsDepth(*h.rt, 1, "v0", 0));
  // v1..v30 take depths 1..30, w0..w15 depths 31..46: all within 48.
  EXPECT_EQ(WebCallLog::calls.size(), 16u);
  WebCallLog::calls.clear();
  // Started at depth 3, w15 would be handled at depth 48.
  ASSERT_TRUE(window_view_runtime::relayoutDescendantWebViewBackendsDepth(*h.rt, 1, "v0", 3));
  // The limit applies to the parent being walked. w13 lies 44 links below v0, so it is entered at
  // 3 + 44 = 47 and w14 is still re-sent; w14 would be entered at 48, so its child w15 is left
  // out. The call still succeeds.
  EXPECT_EQ(WebCallLog::calls.size(), 15u);
  WebCallLog::calls.clear();
  // Starting at the limit ends at once, before even the direct children of v0 are looked at.
  ASSERT_TRUE(window_view_runtime::relayoutDescendantWebViewBackendsDepth(*h.rt, 1, "v0", 48));
  EXPECT_TRUE(WebCallLog::calls.empty());

  // A loop of parent links (left by records removed alone) ends, and the
  // parent itself stays even though it sits inside the loop.
  ASSERT_EQ(h.rt->webViews.size(), 16u);
  (void)h.rt->webViews[0].parent.assign("w15");
  // w0 now names w15 as its parent, so the links run w3, w4 up to w15, then w0, w1, w2 and back to
  // w3. The other 15 are removed, and the walk must stop on meeting w3 again.
  window_view_runtime::removeDescendantWebViewsForParent(*h.rt, 1, "w3");
  EXPECT_EQ(webLabels(), (std::vector<std::string>{"w3"}));
  // This removal takes web view records only; the native views all stay.
  EXPECT_EQ(h.rt->views.size(), 31u);
}

TEST_F(WebViewsFixture, ChildWebViewsTakeTheirShareOfTheFocus) {
  ASSERT_TRUE(h.view(1, "a"));
  ASSERT_TRUE(web("page"));
  ASSERT_TRUE(h.view(1, "b"));
  ASSERT_TRUE(h.view(1, "off"));
  // A disabled view stays in the list but cannot take the focus, so the cycle has to step over it
  // in both directions.
  ASSERT_TRUE(window_view_runtime::updateView(*h.rt, 1, "off", {.enabled = false}));

  // Window 1 has no source, so its list is a, b, off, then the web view.
  const struct {
    bool backwards;
    const char* expected;
  } cycle[] = {{false, "a"}, {false, "b"}, {false, "page"}, {false, "a"}, {true, "page"}, {true, "b"}};
  // With nothing focused, the first step takes "a". After "b" the step skips "off" and reaches
  // "page", then wraps to "a". Going back wraps from "a" to "page", and the next step skips "off"
  // again to reach "b".
  for (const auto& c : cycle) {
    auto r = window_view_runtime::focusAdjacentView(*h.rt, 1, c.backwards);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, c.expected);
  }
  ASSERT_TRUE(window_view_runtime::focusView(*h.rt, 1, "page"));
  EXPECT_TRUE(webFocused("page"));
  // Native and web views are kept in separate tables but share one focus per window, so focusing
  // one must clear the flag in the other table.
  EXPECT_FALSE(h.findView(1, "b")->focused);
  ViewInfo list[runtime::view::kMaxViewListEntries];
  const size_t n = window_view_runtime::listViews(*h.rt, 1, list);
  // The entries are a, b, off and page. Web views follow the native views, so "page" is last
  // although it was created before "b".
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(list[3].label, "page");
  EXPECT_TRUE(list[3].focused);

  // A view holding a focused web view below it holds a focused tree.
  ASSERT_TRUE(h.view(1, "holder", ViewKind::stack));
  ASSERT_TRUE(web("nested", "holder"));
  ASSERT_TRUE(window_view_runtime::focusView(*h.rt, 1, "nested"));
  // The focus also moves between two web views, not just between a web view and a native view.
  EXPECT_FALSE(webFocused("page"));
  EXPECT_TRUE(window_view_runtime::viewTreeHasFocusedDepth(*h.rt, 1, "holder", 0));
  EXPECT_FALSE(window_view_runtime::viewTreeHasFocusedDepth(*h.rt, 1, "a", 0));
  // Closing the holder moves the focus to the first entry that can take it.
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "holder"));
  // "nested" went away together with its holder, so the focus had to go somewhere: "a" is first in
  // the list and enabled.
  EXPECT_TRUE(h.findView(1, "a")->focused);

  // Closing the focused web view moves the focus on; clearing takes it from
  // web views too, without the platform.
  ASSERT_TRUE(window_view_runtime::focusView(*h.rt, 1, "page"));
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "page"));
  EXPECT_TRUE(h.findView(1, "a")->focused);
  ASSERT_TRUE(web("again"));
  ASSERT_TRUE(window_view_runtime::focusView(*h.rt, 1, "again"));
  // The slot is emptied only after "again" has the focus, so clearing is the one step that runs
  // without it.
  h.services().focusView = nullptr;
  ASSERT_TRUE(window_view_runtime::clearFocusedView(*h.rt, 1));
  EXPECT_FALSE(webFocused("again"));
}

TEST_F(WebViewsFixture, ClosingAWindowDropsItsWebViewsAndSnapshotsListThem) {
  ASSERT_TRUE(web("page", std::nullopt, {1, 2, 30, 40}));
  ASSERT_TRUE(web("other", std::nullopt, {1, 2, 30, 40}, "about:blank", 2));

  auto snapshot = runtime::flow::automationSnapshot(*h.rt, "session");
  char buffer[8192];
  // The sink writes into the caller's buffer, which must outlive it; buffered() gives the text
  // written so far.
  automation::snapshot::TextSink a11y(buffer);
  ASSERT_TRUE(automation::snapshot::writeA11yText(snapshot, a11y));
  const std::string listing(a11y.buffered());
  // web() sets neither a role nor a name, so the line shows the role WebView and the label as the
  // name. The bounds are the frame in the window.
  EXPECT_NE(listing.find("@w1/page role=WebView name=\"page\" bounds=(1,2 30x40)"), std::string::npos) << listing;
  EXPECT_NE(listing.find("@w2/other role=WebView"), std::string::npos) << listing;

  char textBuffer[65536];
  automation::snapshot::TextSink text(textBuffer);
  ASSERT_TRUE(automation::snapshot::writeText(snapshot, text));
  EXPECT_NE(std::string(text.buffered()).find("url=\"https://example.com/page\""), std::string::npos);

  // Closing window 2 drops "other" from the shared table, while the web view of window 1 stays.
  window_views::closeWindow(*h.rt, 2);
  EXPECT_EQ(webLabels(), (std::vector<std::string>{"page"}));
}

TEST_F(WebViewsFixture, RemovingAViewEndsItsCompositionGrace) {
  ASSERT_TRUE(h.view(1, "field"));
  ASSERT_TRUE(h.view(1, "other"));
  // The grace names its view by window and label rather than by index, so it still points at
  // "other" after the removal below shifts the table.
  h.rt->pendingImeGrace = runtime::PendingImeGrace{1, {}};
  (void)h.rt->pendingImeGrace->label.assign("other");
  window_view_runtime::removeViewAt(*h.rt, 0);
  EXPECT_TRUE(h.rt->pendingImeGrace.has_value());  // another view's grace stays
  // Index 0 was "field" the first time. With that gone "other" has moved into its place, so the
  // same call now removes the view that the grace belongs to.
  window_view_runtime::removeViewAt(*h.rt, 0);
  EXPECT_FALSE(h.rt->pendingImeGrace.has_value());
}
