// The application loop's secondary windows on the headless platform: the
// reconciliation of declared windows with their slots and the runtime's
// windows, the slots' builds and frames, closes by the user, and the
// reservation that keeps a drag region's content clear of the window buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "effects/harness.hpp"
#include "runtime/windows_harness.hpp"
#include "support/test_support.hpp"
#include "vorlin/app/loop.hpp"

namespace ui_app_windows_test {

using namespace vorlin;
namespace ua = vorlin::runtime::ui_app;
using vorlin::runtime::RuntimeEvent;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::windows_harness::Headless;

// Trivially destructible, so that the view builder may keep copies.
struct SlotMsg {
  char what[24]{};
  static SlotMsg of(std::string_view text) {
    SlotMsg m;
    std::memcpy(m.what, text.data(), std::min(text.size(), sizeof m.what - 1));
    return m;
  }
};
using SlotDeclaration = ua::WindowDeclarationOf<SlotMsg>;

struct SlotModel {
  std::vector<SlotDeclaration> declared;
  std::string status = "Listening";
  std::vector<std::string> received;
  std::vector<std::string> windowViews;  // the labels window_view was called for
  size_t slotNodes = 0;                  // extra widgets in every slot tree
  bool dragHeader = false;               // the main view is a drag-region header
  std::string headerTitle;
  uint8_t headerAlign = 0;
};

void slotUpdate(SlotModel& m, const SlotMsg& msg, runtime::effects::Effects<SlotMsg>&) {
  m.received.push_back(msg.what);
}

Status slotMainView(Widget& out, ui::Ui& builder, const SlotModel& m) {
  std::span<Widget> kids = builder.widgets(1);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  kids[0] = widgetFromBuilderOptions(WidgetKind::text, {});
  kids[0].id = 11;
  kids[0].text = builder.text(m.headerTitle.empty() ? std::string("main") : m.headerTitle);
  kids[0].textAlign = m.headerAlign;
  out = widgetFromBuilderOptions(WidgetKind::column, {.height = 40});
  out.id = 10;
  out.avoidWindowControls = m.dragHeader ? 1 : 0;
  out.children = kids;
  return {};
}

Status slotWindowView(Widget& out, ui::Ui& builder, const SlotModel& m, std::string_view label) {
  const_cast<SlotModel&>(m).windowViews.emplace_back(label);
  std::span<Widget> kids = builder.widgets(1 + m.slotNodes);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  kids[0] = widgetFromBuilderOptions(WidgetKind::text, {});
  kids[0].text = builder.text(m.status);
  for (size_t i = 1; i < kids.size(); ++i) kids[i] = widgetFromBuilderOptions(WidgetKind::spacer, {});
  // The status answers a press with a message naming its window.
  kids[0].kind = WidgetKind::button;
  kids[0].id = 50;
  builder.message(50, ui::HandlerKind::press, SlotMsg::of("press:" + std::string(label)));
  out = widgetFromBuilderOptions(WidgetKind::column, {.padding = 12});
  out.background = Color{1, 1, 1, 1};
  out.cornerRadius = 23;
  out.children = kids;
  return {};
}

std::span<const SlotDeclaration> slotWindows(const SlotModel& m, std::span<SlotDeclaration>) { return m.declared; }

using SlotApp = ua::UiAppWithFeatures<SlotModel, SlotMsg>;

SlotDeclaration pill(std::string_view label = "voice-pill", std::string_view canvas = "pill-canvas") {
  SlotDeclaration d;
  d.label = label;
  d.canvasLabel = canvas;
  d.title = "Wrenly Zudor";
  d.width = 264;
  d.height = 46;
  d.x = 48;
  d.y = 48;
  d.resizable = false;
  d.titlebarStyle = 3;
  d.transparent = true;
  d.alwaysOnTop = true;
  d.clickThrough = true;
  d.activateOnShow = false;
  return d;
}

// Close messages are strings here; a declaration's is set by name.
SlotDeclaration withClose(SlotDeclaration d, std::string what) {
  d.onClose = SlotMsg::of(what);
  return d;
}

// Keeps every presented frame's pixels of one canvas, forwarding to the
// headless platform.
struct PixelTap {
  static inline std::string label;
  static inline uint64_t width = 0, height = 0;
  static inline std::vector<uint8_t> rgba;
  static inline platform::types::PlatformServices original{};
  static Status present(void* context, const platform::types::GpuSurfacePixels& p) noexcept {
    if (p.label == label) {
      width = p.width;
      height = p.height;
      rgba.assign(p.rgba.begin(), p.rgba.end());
    }
    return original.presentGpuSurfacePixels(context, p);
  }
};

struct SlotFixture : ::testing::Test {
  Headless h{platformConfig()};
  SlotApp* app = nullptr;

  static platform::null_platform::NullPlatform::Config platformConfig() {
    platform::null_platform::NullPlatform::Config c;
    c.chrome.buttonsX = 280;
    c.chrome.buttonsY = 8;
    c.chrome.buttonsWidth = 30;
    c.chrome.buttonsHeight = 16;
    return c;
  }

  void SetUp() override {
    h.reserveMain({0, 0, 320, 240});
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    SlotApp::Options o;
    o.canvasLabel = "console";
    o.update = &slotUpdate;
    o.view = &slotMainView;
    o.windowView = &slotWindowView;
    o.windowsFn = &slotWindows;
    o.hasStaticTokens = 0;
    app = SlotApp::create(o);
    ASSERT_NE(app, nullptr);
  }
  void TearDown() override { SlotApp::destroy(app); }

  Status send(const RuntimeEvent& e) { return SlotApp::eventFn(app, h.rt, &e); }
  Status frame(uint64_t window, std::string_view label, float width, float height, float scale = 1) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::gpu_surface_frame;
    e.gpuFrame.windowId = window;
    e.gpuFrame.label = label;
    e.gpuFrame.width = width;
    e.gpuFrame.height = height;
    e.gpuFrame.scale = scale;
    return send(e);
  }
  Status started() { return frame(1, "console", 320, 240); }
  // A message through the loop: update, main rebuild, the windows applied.
  Status poke(std::string what = "poke") { return app->dispatch(*h.rt, SlotMsg::of(what)); }

  [[nodiscard]] std::vector<std::string> slotLabels() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < app->slotCount; ++i) out.emplace_back(app->slots[i].windowLabel.view());
    return out;
  }
  [[nodiscard]] const runtime::window_storage::RuntimeWindow* window(std::string_view label) const {
    for (const auto& w : h.rt->windows) {
      if (w.label.view() == label) return &w;
    }
    return nullptr;
  }
  std::string pokeCapturingStderr(std::string what = "poke") {
    Status s;
    std::string err = vorlin::test::effects_harness::captureStderr([&] { s = poke(std::move(what)); });
    EXPECT_TRUE(s);
    return err;
  }
};

TEST_F(SlotFixture, ADeclaredWindowOpensLivesAndClosesWithItsDeclaration) {
  ASSERT_TRUE(started());
  EXPECT_EQ(app->slotCount, 0u);
  app->model.declared = {pill()};
  ASSERT_TRUE(poke());
  ASSERT_EQ(slotLabels(), (std::vector<std::string>{"voice-pill"}));
  const auto& slot = app->slots[0];
  const auto* w = window("voice-pill");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(slot.windowId, w->id);
  EXPECT_FALSE(slot.surfaceLive);
  EXPECT_FALSE(slot.treeValid);
  EXPECT_EQ(slot.width, 264);
  EXPECT_EQ(slot.height, 46);
  EXPECT_TRUE(h.findView(w->id, "pill-canvas") != nullptr);
  // The canvas surface of a transparent window is premultiplied.
  EXPECT_EQ(h.findView(w->id, "pill-canvas")->gpuSurface.alphaMode, 2);
  // A slot without its first frame is not built.
  EXPECT_TRUE(app->model.windowViews.empty());

  // Its first frame builds, installs and presents its tree.
  ASSERT_TRUE(frame(w->id, "pill-canvas", 264, 46, 2));
  EXPECT_TRUE(slot.surfaceLive);
  EXPECT_TRUE(slot.treeValid);
  EXPECT_TRUE(slot.installed);
  EXPECT_EQ(slot.backingScale, 2);
  EXPECT_EQ(app->model.windowViews, (std::vector<std::string>{"voice-pill"}));
  ASSERT_NE(app->treeForViewLabel("pill-canvas"), nullptr);
  EXPECT_EQ(app->treeForViewLabel("other"), nullptr);

  // Later messages rebuild it with the main view; an unchanged frame does not.
  ASSERT_TRUE(poke());
  EXPECT_EQ(app->model.windowViews.size(), 2u);
  ASSERT_TRUE(frame(w->id, "pill-canvas", 264, 46, 2));
  EXPECT_EQ(app->model.windowViews.size(), 2u);
  ASSERT_TRUE(frame(w->id, "pill-canvas", 300, 46, 2));  // a new size rebuilds
  EXPECT_EQ(app->model.windowViews.size(), 3u);
  EXPECT_EQ(slot.width, 300);

  // Without its declaration the window closes and the slot goes.
  const uint64_t id = w->id;
  app->model.declared.clear();
  ASSERT_TRUE(poke());
  EXPECT_EQ(app->slotCount, 0u);
  const auto i = runtime::window_storage::findWindowIndexById(*h.rt, id);
  ASSERT_TRUE(i);
  EXPECT_FALSE(h.rt->windows[*i].open);
  EXPECT_EQ(h.findView(id, "pill-canvas"), nullptr);
}

TEST_F(SlotFixture, TheReconciliationsRefusalsAndBudget) {
  ASSERT_TRUE(started());
  struct Case {
    const char* name;
    std::vector<ui_app_windows_test::SlotDeclaration> declared;
    std::vector<std::string> slots;
    std::string warning;
  };
  const std::string longLabel(65, 'w');
  const Case cases[] = {
      {"five",
       {pill("a", "ca"), pill("b", "cb"), pill("c", "cc"), pill("d", "cd"), pill("e", "ce")},
       {"a", "b", "c", "d"},
       "windows_fn declared 5 windows; the budget is 4 (canvas_limits.max_ui_app_windows) - the excess is ignored"},
      {"same label", {withClose(pill("a", "ca"), "first"), withClose(pill("a", "cz"), "second")}, {"a"}, ""},
      {"same canvas",
       {pill("a", "ca"), pill("b", "ca")},
       {"a"},
       "declared window 'b' ignored: canvas label 'ca' is already bound - every window's canvas label must be unique"},
      {"main canvas",
       {pill("a", "console")},
       {},
       "declared window 'a' ignored: canvas label 'console' is already bound - every window's canvas label must be "
       "unique"},
      {"empty canvas",
       {pill("a", "")},
       {},
       "declared window 'a' ignored: window and canvas labels must be non-empty and fit the platform label budgets"},
      {"long label",
       {pill(longLabel, "ca")},
       {},
       "declared window '" + longLabel +
           "' ignored: window and canvas labels must be non-empty and fit the platform label budgets"},
  };
  for (const Case& c : cases) {
    app->model.declared.clear();
    ASSERT_TRUE(poke());
    ASSERT_EQ(app->slotCount, 0u) << c.name;
    app->model.declared = c.declared;
    const std::string err = pokeCapturingStderr();
    EXPECT_EQ(slotLabels(), c.slots) << c.name;
    if (c.warning.empty()) {
      EXPECT_EQ(err, "") << c.name;
    } else {
      EXPECT_NE(err.find("warning(omber_ui_app): " + c.warning + "\n"), std::string::npos) << c.name << ": " << err;
    }
  }
  // Two declarations of one label: the second only refreshed the close message.
  app->model.declared = {withClose(pill("a", "ca"), "first"), withClose(pill("a", "cz"), "second")};
  ASSERT_TRUE(poke());
  ASSERT_EQ(app->slotCount, 1u);
  EXPECT_EQ(app->slots[0].canvasLabel.view(), "ca");
  ASSERT_TRUE(app->slots[0].onClose);
  EXPECT_EQ(std::string(app->slots[0].onClose->what), "second");
  // The budget line comes on every reconciliation that sees more than four.
  app->model.declared = {pill("a", "ca"), pill("b", "cb"), pill("c", "cc"), pill("d", "cd"), pill("e", "ce")};
  EXPECT_NE(pokeCapturingStderr().find("windows_fn declared 5 windows"), std::string::npos);
  EXPECT_NE(pokeCapturingStderr().find("windows_fn declared 5 windows"), std::string::npos);
  EXPECT_EQ(window("e"), nullptr);
}

TEST_F(SlotFixture, ALiveWindowOnlyTakesTheNewCloseMessage) {
  ASSERT_TRUE(started());
  app->model.declared = {pill()};
  ASSERT_TRUE(poke());
  const uint64_t id = app->slots[0].windowId;
  const float width = window("voice-pill")->frame.width;
  auto changed = pill();
  changed.title = "Other";
  changed.width = 500;
  app->model.declared = {withClose(changed, "closed")};
  ASSERT_TRUE(poke());
  ASSERT_EQ(app->slotCount, 1u);
  EXPECT_EQ(app->slots[0].windowId, id);
  EXPECT_EQ(window("voice-pill")->title.view(), "Wrenly Zudor");
  EXPECT_EQ(window("voice-pill")->frame.width, width);
  ASSERT_TRUE(app->slots[0].onClose);

  // The user closes it: the slot goes and its close message is dispatched.
  RuntimeEvent e;
  e.kind = RuntimeEventKind::window_closed;
  e.windowClosed.windowId = id;
  ASSERT_TRUE(send(e));
  EXPECT_EQ(app->slotCount, 0u);
  EXPECT_EQ(app->model.received.back(), "closed");
  // A close of a window without a slot changes nothing.
  const size_t received = app->model.received.size();
  ASSERT_TRUE(send(e));
  EXPECT_EQ(app->model.received.size(), received);
}

TEST_F(SlotFixture, RemovingTheMiddleSlotStillExaminesTheOneMovedIntoItsPlace) {
  ASSERT_TRUE(started());
  app->model.declared = {pill("a", "ca"), pill("b", "cb"), pill("c", "cc")};
  ASSERT_TRUE(poke());
  ASSERT_EQ(slotLabels(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(frame(app->slots[2].windowId, "cc", 100, 40));
  app->model.declared = {pill("a", "ca")};
  ASSERT_TRUE(poke());
  EXPECT_EQ(slotLabels(), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(window("b")->open);
  EXPECT_FALSE(window("c")->open);

  // Removing "a" of a, b, c moves c into the first place; c stays live.
  app->model.declared = {pill("a", "ca"), pill("b", "cb"), pill("c", "cc")};
  ASSERT_TRUE(poke());
  ASSERT_TRUE(frame(app->slots[2].windowId, "cc", 100, 40));
  app->model.declared = {pill("b", "cb"), pill("c", "cc")};
  ASSERT_TRUE(poke());
  EXPECT_EQ(slotLabels(), (std::vector<std::string>{"c", "b"}));
  EXPECT_TRUE(app->slots[0].surfaceLive);
  EXPECT_TRUE(app->slots[0].treeValid);
  ASSERT_NE(app->treeForViewLabel("cc"), nullptr);
}

TEST_F(SlotFixture, AFailedCloseLeavesTheWindowOpenAndTheSlotRemoved) {
  ASSERT_TRUE(started());
  app->model.declared = {pill()};
  ASSERT_TRUE(poke());
  const uint64_t id = app->slots[0].windowId;
  h.np->config.nextCloseFails = true;
  app->model.declared.clear();
  const std::string err = pokeCapturingStderr();
  EXPECT_NE(err.find("declared window close failed: "), std::string::npos) << err;
  EXPECT_EQ(app->slotCount, 0u);
  const auto i = runtime::window_storage::findWindowIndexById(*h.rt, id);
  ASSERT_TRUE(i);
  EXPECT_TRUE(h.rt->windows[*i].open);
  // Declared again, it is a new window: the old one is no longer tracked.
  app->model.declared = {pill()};
  const std::string again = pokeCapturingStderr();
  EXPECT_NE(again.find("create failed: DuplicateWindowLabel"), std::string::npos) << again;
}

TEST_F(SlotFixture, ASlotBuildOverItsBudgetWarnsAndKeepsThePreviousTree) {
  ASSERT_TRUE(started());
  app->model.declared = {pill()};
  ASSERT_TRUE(poke());
  const uint64_t id = app->slots[0].windowId;
  ASSERT_TRUE(frame(id, "pill-canvas", 264, 46));
  ASSERT_TRUE(app->slots[0].treeValid);
  const ui::Tree before = app->slots[0].tree;
  app->model.slotNodes = 1024;
  Status rebuilt;
  const std::string err =
      vorlin::test::effects_harness::captureStderr([&] { rebuilt = app->rebuildWindowSlot(*h.rt, 0); });
  EXPECT_EQ(errorOf(rebuilt), ErrorName::WidgetLayoutListFull);
  EXPECT_NE(err.find("widget layout capacity exceeded for window 'voice-pill' view 'pill-canvas': the per-view "
                     "budget is 1024 nodes (canvas_limits.max_canvas_widget_nodes_per_view) - reduce always-mounted "
                     "widgets or virtualize lists"),
            std::string::npos)
      << err;
  EXPECT_TRUE(app->slots[0].treeValid);
  EXPECT_EQ(app->slots[0].tree.root, before.root);
}

TEST_F(SlotFixture, TheMainLabelNeverFallsThroughToASlot) {
  ASSERT_TRUE(started());
  app->model.declared = {pill()};
  ASSERT_TRUE(poke());
  ASSERT_TRUE(frame(app->slots[0].windowId, "pill-canvas", 264, 46));
  (void)app->slots[0].canvasLabel.assign("console");  // only constructible by hand
  app->state.treeValid = false;
  EXPECT_EQ(app->treeForViewLabel("console"), nullptr);
}

TEST_F(SlotFixture, DragRegionContentUnderTheWindowButtonsIsLaidOutAround) {
  // The buttons sit at (280, 8) 30 × 16; the header's title fills its
  // 320-wide frame, aligned within it.
  struct Case {
    const char* title;
    uint8_t align;
    bool reserved;
  } cases[] = {
      {"Hi", 0, false},
      {"A long header title that reaches under the window buttons", 0, true},
      {"Hi", 1, false},  // centred and narrow: only its measured extent counts
      {"Hi", 2, true},
  };
  ASSERT_TRUE(started());
  app->model.dragHeader = true;
  for (const Case& c : cases) {
    app->model.headerTitle = c.title;
    app->model.headerAlign = c.align;
    const uint64_t passes = app->passes;
    ASSERT_TRUE(poke());
    EXPECT_EQ(app->passes - passes, c.reserved ? 2u : 1u) << c.title << " align " << int(c.align);
  }
}

TEST_F(SlotFixture, ATransparentPillPresentsClearCornersAndAnOpaqueCard) {
  PixelTap::label = "pill-canvas";
  PixelTap::original = h.services();
  h.services().presentGpuSurfacePixels = &PixelTap::present;
  ASSERT_TRUE(started());
  app->model.declared = {pill()};
  ASSERT_TRUE(poke());
  ASSERT_TRUE(frame(app->slots[0].windowId, "pill-canvas", 264, 46, 1));
  ASSERT_EQ(PixelTap::width, 264u);
  ASSERT_EQ(PixelTap::height, 46u);
  vorlin::test::TempDir dir;
  const std::string path = dir.file("pill.rgba");
  vorlin::test::writeFile(path, std::string(PixelTap::rgba.begin(), PixelTap::rgba.end()));
  const auto out =
      vorlin::test::runPython(dir,
                              "import sys\n"
                              "w, h = 264, 46\n"
                              "px = open(sys.argv[1], 'rb').read()\n"
                              "assert len(px) == w * h * 4, len(px)\n"
                              "a = lambda x, y: px[(y * w + x) * 4 + 3]\n"
                              "corners = [a(0, 0), a(w - 1, 0), a(0, h - 1), a(w - 1, h - 1)]\n"
                              "inside = [a(w // 2, h // 2), a(20, h // 2), a(w - 20, h // 2)]\n"
                              "print('corners', corners, 'inside', inside)\n"
                              "sys.exit(0 if all(c == 0 for c in corners) and all(i == 255 for i in inside) else 1)\n",
                              path);
  EXPECT_EQ(out.status, 0) << out.out;
}

TEST_F(SlotFixture, CanvasEventsOfASlotReadItsTreeAndItsMenuPinsIt) {
  ASSERT_TRUE(started());
  app->model.declared = {pill()};
  ASSERT_TRUE(poke());
  const uint64_t id = app->slots[0].windowId;
  RuntimeEvent press;
  press.kind = RuntimeEventKind::canvas_widget_pointer;
  press.canvas.windowId = id;
  press.canvas.label = "pill-canvas";
  press.pointer.phase = 3;
  press.pointer.clickCount = 1;
  press.pointer.pressedWidgetId = 50;
  press.pointer.hasPressed = true;
  // No tree before the slot's first frame: nothing.
  ASSERT_TRUE(send(press));
  EXPECT_TRUE(app->model.received.empty() || app->model.received.back() == "poke");
  ASSERT_TRUE(frame(id, "pill-canvas", 264, 46));
  ASSERT_TRUE(send(press));
  EXPECT_EQ(app->model.received.back(), "press:voice-pill");

  // A menu shown over the slot pins the slot's tree; closing the window
  // ends the menu and the pin.
  RuntimeEvent shown;
  shown.kind = RuntimeEventKind::canvas_widget_context_menu_shown;
  shown.canvas.windowId = id;
  shown.canvas.label = "pill-canvas";
  shown.canvas.widgetId = 50;
  shown.canvas.token = 7;
  ASSERT_TRUE(send(shown));
  EXPECT_TRUE(app->state.pin.pinned);
  EXPECT_TRUE(app->state.pin.forSlot);
  EXPECT_EQ(app->state.pin.windowId, id);
  // Rebuilds keep off the pinned arena: the first builds into the other
  // one, the next over that one again.
  const uint64_t pinnedParity = app->slots[0].parity;
  ASSERT_TRUE(poke());
  EXPECT_EQ(app->slots[0].parity, pinnedParity ^ 1);
  ASSERT_TRUE(poke());
  EXPECT_EQ(app->slots[0].parity, pinnedParity ^ 1);
  app->model.declared.clear();
  ASSERT_TRUE(poke());
  EXPECT_FALSE(app->state.pin.pinned);
  EXPECT_EQ(app->widgetEvents.menuToken, 0u);
}

}  // namespace ui_app_windows_test
