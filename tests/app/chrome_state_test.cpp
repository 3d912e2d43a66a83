// The chrome install over a view that keeps interaction state: a rebuild
// paints chrome and tree once, with the hover the view holds, so a rebuild
// that changes nothing on screen asks for no frame and damages nothing, and
// a changed chrome command is the only thing damaged.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/app/chrome.hpp"
#include "vorlin/app/loop.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"

namespace vorlin::test::ui_app_chrome_state_test {

namespace ua = runtime::ui_app;
using commands::CanvasCommand;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using windows_harness::Headless;
using windows_harness::surfaceFrameEvent;

constexpr uint64_t kButton = 20;
constexpr uint64_t kChromeBase = 9000;  // object ids of the chrome commands
constexpr float kChromeWidth = 4;

struct StMsg {
  int kind = 0;
};

struct StModel {
  float shade = 0.5f;  // colour of the chrome commands
};

// Two strips at the right edge, clear of the button at the left: the first
// under the tree, the second over it.
constexpr float kStripX[2] = {300, 310};

Status stChrome(const StModel& m, ua::ChromeCommandList& list, ua::SurfaceSize surface, const tokens::DesignTokens&,
                std::span<const WidgetLayoutNode>) {
  for (size_t i = 0; i < 2; ++i) {
    commands::FillRect f{};
    f.objectId = kChromeBase + i;
    f.paint = commands::Paint::ofColor({m.shade, 0, 0, 1});
    f.rect = {kStripX[i], 0, kChromeWidth, surface.height};
    VORLIN_TRY(list.append(CanvasCommand::of(f)));
  }
  return {};
}

Status stView(Widget& out, ui::Ui& b, const StModel&) {
  std::span<Widget> kids = b.widgets(1);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  kids[0].kind = WidgetKind::button;
  kids[0].id = kButton;
  kids[0].text = "Go";
  kids[0].frame = {0, 0, 80, 24};
  b.message(kButton, ui::HandlerKind::press, StMsg{});
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = kids;
  return {};
}

void stUpdate(StModel&, const StMsg&) {}

using StApp = ua::UiAppWithFeatures<StModel, StMsg>;

struct ChromeState : ::testing::Test {
  Headless h;
  StApp* app = nullptr;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    StApp::Options o;
    o.canvasLabel = "console";
    o.appId = "dev.vorlin.chrome-state";
    o.updateNoEffects = &stUpdate;
    o.view = &stView;
    o.chromeDisplayList = 1;
    o.chrome.beforeCount = 1;
    o.chrome.afterCount = 1;
    o.chrome.chromeFn = &stChrome;
    app = StApp::create(o);
    ASSERT_NE(app, nullptr);
    const RuntimeEvent f = surfaceFrameEvent(1, "console", 320, 240);
    ASSERT_TRUE(StApp::eventFn(app, h.rt, &f));
  }
  void TearDown() override { StApp::destroy(app); }

  size_t index() { return *runtime::canvas_frame::runtimeFindViewIndex(*h.rt, 1, "console"); }
  runtime::view::RuntimeView& view() { return h.rt->views[index()]; }
  std::vector<uint64_t> objectIds() {
    std::vector<uint64_t> out;
    const auto& d = view().displayList;
    for (uint64_t i = 0; i < d.commandCount; ++i) out.push_back(d.commands[i].objectId());
    return out;
  }
  // Repaints the widgets with the view's own state: whether that changed
  // the stored list.
  bool refreshChangedTheList() {
    const uint64_t revision = view().displayList.revision;
    EXPECT_TRUE(runtime::canvas_widget_display::refreshCanvasWidgetDisplayList(*h.rt, index()));
    return view().displayList.revision != revision;
  }

  // Hovers the button as the pointer routing does and forgets what that
  // asked of the platform.
  void hoverButton() {
    view().widgets.hoveredWidgetId = kButton;
    ASSERT_TRUE(refreshChangedTheList()) << "the hovered button paints differently";
    h.rt->damage.clear();
    h.rt->frameNeeded = false;
  }
};

TEST_F(ChromeState, ARebuildThatChangesNothingKeepsTheHoveredListAndDamagesNothing) {
  hoverButton();
  const auto ids = objectIds();
  const uint64_t requests = h.np->counters.surfaceFrameRequests;
  const uint64_t revision = view().displayList.revision;
  ASSERT_TRUE(app->dispatch(*h.rt, StMsg{}));
  EXPECT_EQ(view().widgets.hoveredWidgetId, kButton);
  EXPECT_EQ(view().displayList.revision, revision) << "the same list is not stored again";
  EXPECT_EQ(objectIds(), ids);
  // Only the installed tree's one frame.
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_FALSE(h.rt->frameNeeded);
  // The rebuild painted the hover: a refresh finds nothing to change.
  EXPECT_FALSE(refreshChangedTheList());
}

TEST_F(ChromeState, ANewChromeColourIsDamagedAloneWithOneFrameAsked) {
  hoverButton();
  const uint64_t requests = h.np->counters.surfaceFrameRequests;
  app->model.shade = 0.9f;
  ASSERT_TRUE(app->dispatch(*h.rt, StMsg{}));
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
  EXPECT_TRUE(h.rt->frameNeeded);
  // The two strips changed and the hovered button did not: one rectangle
  // over each strip alone.
  ASSERT_EQ(h.rt->damage.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& d = h.rt->damage[i];
    EXPECT_EQ(d.x, kStripX[i]);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.width, kChromeWidth);
    EXPECT_EQ(d.height, 240);
  }
  EXPECT_FALSE(refreshChangedTheList());
  // A refresh after the hover goes keeps the new chrome around the widgets.
  view().widgets.hoveredWidgetId = 0;
  EXPECT_TRUE(refreshChangedTheList());
  const auto ids = objectIds();
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids.front(), kChromeBase);
  EXPECT_EQ(ids.back(), kChromeBase + 1);
  EXPECT_EQ(view().widgets.chromeUnder, 1u);
  EXPECT_EQ(view().widgets.chromeOver, 1u);
}

}  // namespace vorlin::test::ui_app_chrome_state_test
