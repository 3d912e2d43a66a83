// Web panes on the headless platform with the web layer on: the app's hook
// declares panes over the main window's web views "web1" … "web5", each
// placed by a fixed frame or by the canvas widget carrying a semantics
// label; the platform sees a frame only when it moved by a quarter point or
// more and a navigation only for a new URL or reload token, and every
// refused pane is one warning line on every pass.
#include "vorlin/app/web_panes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/harness.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::test::ui_app_web_panes_test {

using namespace ui_app_harness;
using platform::types::Rect;
using platform::types::ViewKind;

constexpr std::string_view kPaneOrigins[] = {"omber://app", "about://local"};
constexpr std::string_view kW = "warning(omber_ui_app): ";

struct PaneLine {
  std::string label;
  std::string region;
  std::string url;
  uint64_t token = 0;
  float x = 0, y = 0, width = 0, height = 0;
};

// A widget of the main view: a box of a fixed size with a semantics label.
struct RegionLine {
  std::string label;
  float width = 0, height = 0;
};

std::vector<PaneLine> g_panes;
std::vector<RegionLine> g_regions;
std::vector<std::string> g_calls;  // the web view services the panes reached
size_t g_hookCalls = 0;
platform::types::PlatformServices g_original{};

std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}
std::string frameCall(std::string_view label, float x, float y, float w, float h) {
  return "frame " + std::string(label) + " " + num(x) + " " + num(y) + " " + num(w) + " " + num(h);
}
std::string urlCall(std::string_view label, std::string_view url) {
  return "url " + std::string(label) + " " + std::string(url);
}

Status loggedFrame(void* context, uint64_t window, platform::types::Text label, Rect frame) noexcept {
  g_calls.push_back(frameCall(label, frame.x, frame.y, frame.width, frame.height));
  return g_original.setWebViewFrame(context, window, label, frame);
}
Status loggedNavigate(void* context, uint64_t window, platform::types::Text label, platform::types::Text url) noexcept {
  g_calls.push_back(urlCall(label, url));
  return g_original.navigateWebView(context, window, label, url);
}

size_t panesHook(const CounterModel&, ua::WebPaneDeclaration* out, size_t capacity) {
  ++g_hookCalls;
  for (size_t i = 0; i < g_panes.size() && i < capacity; ++i) {
    const PaneLine& p = g_panes[i];
    out[i] = {p.label, p.region, p.url, p.token, p.x, p.y, p.width, p.height};
  }
  return g_panes.size();
}

Status regionsView(Widget& out, ui::Ui& builder, const CounterModel&) {
  std::span<Widget> kids = builder.widgets(1 + g_regions.size());
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  kids[0].kind = WidgetKind::text;
  kids[0].id = 10;
  kids[0].text = builder.text("panes");
  for (size_t i = 0; i < g_regions.size(); ++i) {
    Widget& w = kids[1 + i];
    w.kind = WidgetKind::spacer;
    w.id = 100 + i;
    w.frame = {0, 0, g_regions[i].width, g_regions[i].height};
    w.accessibilityLabel = builder.text(g_regions[i].label);
  }
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = kids;
  return {};
}

struct WebPanes : ::testing::Test {
  std::unique_ptr<windows_harness::Headless> headless;
  App* app = nullptr;

  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  void stop() {
    App::destroy(app);
    app = nullptr;
    headless.reset();
  }

  // A fresh runtime and loop.
  void start() {
    headless = std::make_unique<windows_harness::Headless>(windows_harness::NullPlatform::Config{}, true);
    windows_harness::Headless& h = *headless;
    g_panes.clear();
    g_regions.clear();
    g_calls.clear();
    g_hookCalls = 0;
    h.reserveMain({0, 0, 640, 480});
    h.rt->options.security.navigationOrigins = kPaneOrigins;
    ASSERT_TRUE(h.view(1, "console", ViewKind::gpu_surface, std::nullopt, {0, 0, 640, 480}));
    for (std::string_view label : {"web1", "web2", "web3", "web4", "web5"}) {
      runtime::view::ViewSpec s;
      s.windowId = 1;
      s.label = label;
      s.kind = ViewKind::webview;
      s.url = "about:blank";
      s.frame = {0, 0, 5, 5};
      ASSERT_TRUE(runtime::window_view_runtime::createView(*h.rt, s));
    }
    auto& services = h.services();
    g_original = services;
    services.setWebViewFrame = &loggedFrame;
    services.navigateWebView = &loggedNavigate;
    App::Options o = counterOptions();
    o.boot = nullptr;
    o.chromeInsetsFn = nullptr;
    o.view = &regionsView;
    o.webPanesFn = &panesHook;
    app = App::create(o);
    ASSERT_NE(app, nullptr);
  }

  Status send(const runtime::RuntimeEvent& e) { return App::eventFn(app, headless->rt, &e); }
  Status frame() {
    runtime::RuntimeEvent e;
    e.kind = runtime::RuntimeEventKind::gpu_surface_frame;
    e.gpuFrame.windowId = 1;
    e.gpuFrame.label = "console";
    e.gpuFrame.width = 640;
    e.gpuFrame.height = 480;
    e.gpuFrame.scale = 2;
    return send(e);
  }
  // A dispatched message: one rebuild.
  Status rebuild() {
    runtime::RuntimeEvent e;
    e.kind = runtime::RuntimeEventKind::command;
    e.command.name = "app.increment";
    return send(e);
  }

  // One pass (the first frame, then rebuilds) with the calls and warning
  // lines it made.
  struct Pass {
    std::vector<std::string> calls;
    std::string warnings;
  };
  Pass pass(bool byFrame = false) {
    g_calls.clear();
    ::testing::internal::CaptureStderr();
    const Status s = (byFrame || !app->state.firstFrameDone) ? frame() : rebuild();
    Pass out{g_calls, ::testing::internal::GetCapturedStderr()};
    EXPECT_TRUE(s);
    return out;
  }

  [[nodiscard]] Rect webFrame(std::string_view label) const {
    const auto index = runtime::window_view_runtime::findWebViewIndex(*headless->rt, 1, label);
    if (!index) return {};
    return headless->rt->webViews[*index].frame;
  }
  [[nodiscard]] std::string webUrl(std::string_view label) const {
    const auto index = runtime::window_view_runtime::findWebViewIndex(*headless->rt, 1, label);
    if (!index) return {};
    return std::string(headless->rt->webViews[*index].url.view());
  }
};

std::string noRegion(std::string_view label, std::string_view region) {
  return std::string(kW) + "webview pane '" + std::string(label) + "': no canvas widget carries semantics label '" +
         std::string(region) + "' - mark the region's widget with .semantics = .{ .label = \"" + std::string(region) +
         "\" }\n";
}
std::string tableFull(std::string_view label) {
  return std::string(kW) + "webview pane '" + std::string(label) + "' ignored: more than 4 distinct pane labels\n";
}
std::string noWebView(std::string_view label) {
  return std::string(kW) + "webview pane '" + std::string(label) +
         "': the scene declares no .webview shell view with this label\n";
}
std::string updateFailed(std::string_view label, std::string_view error) {
  return std::string(kW) + "webview pane '" + std::string(label) + "' update failed: " + std::string(error) +
         " - the scene must declare a .webview shell view with this label and the URL's origin must be in "
         "security.navigation.allowed_origins\n";
}

// One step of a scenario: the panes declared, then the calls and warnings
// the next pass must make.
struct Step {
  std::vector<PaneLine> panes;
  std::vector<std::string> calls;
  std::string warnings;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

PaneLine fixed(std::string label, float x, float y, float w, float h, std::string url = "", uint64_t token = 0) {
  return {std::move(label), "", std::move(url), token, x, y, w, h};
}

TEST_F(WebPanes, FixedFramePanesSendOnlyRealChanges) {
  const std::string page = "omber://app/page";
  const std::vector<Scenario> scenarios = {
      {"first pass moves and navigates, an unchanged pass sends nothing",
       {{{fixed("web1", 10, 20, 300, 200, page)}, {frameCall("web1", 10, 20, 300, 200), urlCall("web1", page)}, ""},
        {{fixed("web1", 10, 20, 300, 200, page)}, {}, ""}}},
      {"a move of 0.2 is kept, one of 0.3 is sent without a navigation",
       {{{fixed("web1", 10, 20, 300, 200, page)}, {frameCall("web1", 10, 20, 300, 200), urlCall("web1", page)}, ""},
        {{fixed("web1", 10.2f, 20, 300, 200, page)}, {}, ""},
        {{fixed("web1", 10.3f, 20, 300, 200, page)}, {frameCall("web1", 10.3f, 20, 300, 200)}, ""}}},
      {"two moves of 0.2 in one direction: the second is sent",
       {{{fixed("web1", 10, 20, 300, 200)}, {frameCall("web1", 10, 20, 300, 200)}, ""},
        {{fixed("web1", 10, 20.2f, 300, 200)}, {}, ""},
        {{fixed("web1", 10, 20.4f, 300, 200)}, {frameCall("web1", 10, 20.4f, 300, 200)}, ""}}},
      {"a new reload token navigates again to the same address",
       {{{fixed("web1", 0, 0, 100, 100, page, 1)}, {frameCall("web1", 0, 0, 100, 100), urlCall("web1", page)}, ""},
        {{fixed("web1", 0, 0, 100, 100, page, 1)}, {}, ""},
        {{fixed("web1", 0, 0, 100, 100, page, 2)}, {urlCall("web1", page)}, ""}}},
      {"an empty URL only ever moves the view",
       {{{fixed("web1", 0, 0, 100, 100)}, {frameCall("web1", 0, 0, 100, 100)}, ""},
        {{fixed("web1", 0, 0, 100, 100, "", 7)}, {}, ""},
        {{fixed("web1", 5, 0, 100, 100, "", 8)}, {frameCall("web1", 5, 0, 100, 100)}, ""}}},
      {"a pane under one point is skipped; negative and NaN origins become 0",
       {{{fixed("web1", 0, 0, 0.5f, 100, page), fixed("web2", -4, std::nanf(""), 50, 60)},
         {frameCall("web2", 0, 0, 50, 60)},
         ""},
        {{fixed("web1", 3, 3, 100, std::nanf(""), page)}, {}, ""}}},
      {"a pane that disappears leaves its view where it was",
       {{{fixed("web1", 1, 2, 30, 40, page)}, {frameCall("web1", 1, 2, 30, 40), urlCall("web1", page)}, ""},
        {{}, {}, ""}}},
      {"a refused URL warns on every pass because it is never remembered",
       {{{fixed("web1", 0, 0, 100, 100, "https://elsewhere.example/")},
         {frameCall("web1", 0, 0, 100, 100)},
         updateFailed("web1", "NavigationDenied")},
        {{fixed("web1", 0, 0, 100, 100, "https://elsewhere.example/")}, {}, updateFailed("web1", "NavigationDenied")},
        {{fixed("web1", 0, 0, 100, 100, page)}, {urlCall("web1", page)}, ""}}},
      {"a label the scene lacks warns every time",
       {{{fixed("nope", 0, 0, 100, 100, page)}, {}, noWebView("nope")},
        {{fixed("nope", 0, 0, 100, 100, page)}, {}, noWebView("nope")}}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    stop();
    start();
    for (size_t i = 0; i < sc.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      g_panes = sc.steps[i].panes;
      const Pass p = pass();
      EXPECT_EQ(p.calls, sc.steps[i].calls);
      EXPECT_EQ(p.warnings, sc.steps[i].warnings);
    }
  }
}

TEST_F(WebPanes, AFifthLabelIsIgnoredEveryTimeWhileTheFirstFourKeepWorking) {
  const std::string page = "about:blank#x";
  g_panes = {fixed("web1", 0, 0, 10, 10), fixed("web2", 0, 0, 20, 20), fixed("web3", 0, 0, 30, 30),
             fixed("web4", 0, 0, 40, 40)};
  EXPECT_EQ(pass().calls.size(), 4u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    g_panes = {fixed("web5", 0, 0, 50, 50), fixed("web1", 1.0f + static_cast<float>(round), 0, 10, 10, page)};
    const Pass p = pass();
    EXPECT_EQ(p.warnings, tableFull("web5"));
    std::vector<std::string> expected = {frameCall("web1", 1.0f + static_cast<float>(round), 0, 10, 10)};
    if (round == 0) expected.push_back(urlCall("web1", page));
    EXPECT_EQ(p.calls, expected);
  }
  EXPECT_EQ(app->webPanes.count, 4u);
}

TEST_F(WebPanes, LabelsOverTheViewLabelBudgetNeverTakeATableEntry) {
  // Such a label is cut to 64 bytes in the table and would never match its
  // own entry again, taking a new one on every pass.
  const std::string longLabel(65, 'w');
  const std::string hostile(5000, 'x');
  g_panes = {fixed("web1", 0, 0, 10, 10), fixed(longLabel, 0, 0, 10, 10), fixed(hostile, 0, 0, 10, 10)};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    g_panes[0].x = static_cast<float>(round);
    const Pass p = pass();
    EXPECT_EQ(p.calls, std::vector<std::string>{frameCall("web1", static_cast<float>(round), 0, 10, 10)});
    // The hostile label's line is cut at the end of the warning's buffer.
    ASSERT_EQ(p.warnings.substr(0, noWebView(longLabel).size()), noWebView(longLabel));
    EXPECT_NE(p.warnings.find("webview pane '" + std::string(100, 'x')), std::string::npos);
  }
  EXPECT_EQ(app->webPanes.count, 1u);
  // Three more labels still fit the table.
  g_panes = {fixed("web2", 0, 0, 20, 20), fixed("web3", 0, 0, 30, 30), fixed("web4", 0, 0, 40, 40)};
  const Pass p = pass();
  EXPECT_EQ(p.warnings, "");
  EXPECT_EQ(p.calls.size(), 3u);
}

TEST_F(WebPanes, RegionPanesTakeTheFrameOfTheLabelledWidget) {
  g_regions = {{"intro", 200, 50}, {"player", 300, 120}, {"player", 10, 10}};
  g_panes = {{"web1", "player", "omber://app/p", 0, 0, 0, 0, 0}, {"web2", "missing", "", 0, 0, 0, 0, 0}};
  Pass p = pass();
  EXPECT_EQ(p.warnings, noRegion("web2", "missing"));
  auto layout = runtime::canvas_widget_state::canvasWidgetLayout(*headless->rt, 1, "console");
  ASSERT_TRUE(layout);
  const WidgetLayoutNode* node = ua::findNodeBySemanticsLabel(*layout, "player");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->widget.id, 101u);  // the first in tree order
  EXPECT_EQ(p.calls, (std::vector<std::string>{
                         frameCall("web1", node->frame.x, node->frame.y, node->frame.width, node->frame.height),
                         urlCall("web1", "omber://app/p")}));
  EXPECT_EQ(webUrl("web1"), "omber://app/p");

  // The missing region warns at every reconciliation, frames included,
  // until a widget carries it.
  p = pass(true);
  EXPECT_EQ(p.warnings, noRegion("web2", "missing"));
  EXPECT_TRUE(p.calls.empty());
  g_regions.push_back({"missing", 80, 90});
  p = pass();
  EXPECT_EQ(p.warnings, "");
  layout = runtime::canvas_widget_state::canvasWidgetLayout(*headless->rt, 1, "console");
  ASSERT_TRUE(layout);
  const WidgetLayoutNode* missing = ua::findNodeBySemanticsLabel(*layout, "missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(p.calls, std::vector<std::string>{frameCall("web2", missing->frame.x, missing->frame.y,
                                                        missing->frame.width, missing->frame.height)});
}

TEST_F(WebPanes, FramesWithoutARebuildFollowTheLayoutTheCanvasShows) {
  g_regions = {{"intro", 200, 50}, {"player", 300, 120}};
  g_panes = {{"web1", "player", "", 0, 0, 0, 0, 0}};
  (void)pass();
  const uint64_t rebuilds = app->state.rebuilds;
  auto layout = runtime::canvas_widget_state::canvasWidgetLayout(*headless->rt, 1, "console");
  ASSERT_TRUE(layout);
  std::vector<WidgetLayoutNode> nodes(layout->begin(), layout->end());
  const Rect before = webFrame("web1");

  // An unchanged frame: the hook runs, nothing is sent.
  const size_t hooks = g_hookCalls;
  Pass p = pass(true);
  EXPECT_GT(g_hookCalls, hooks);
  EXPECT_TRUE(p.calls.empty());

  // The canvas scrolled the region by 40 points: the next frame moves the pane.
  for (auto& n : nodes) n.frame.y -= 40;
  ASSERT_TRUE(runtime::canvas_widget_state::setCanvasWidgetLayout(*headless->rt, 1, "console", nodes));
  p = pass(true);
  EXPECT_EQ(app->state.rebuilds, rebuilds);
  EXPECT_EQ(p.calls, std::vector<std::string>{
                         frameCall("web1", before.x, std::max(0.0f, before.y - 40), before.width, before.height)});
}

TEST_F(WebPanes, NothingRunsWithoutPanes) {
  g_panes = {};
  const Pass p = pass();
  EXPECT_TRUE(p.calls.empty());
  EXPECT_EQ(p.warnings, "");
  EXPECT_EQ(app->webPanes.count, 0u);
  EXPECT_EQ(webFrame("web1").width, 5);
}

}  // namespace vorlin::test::ui_app_web_panes_test
