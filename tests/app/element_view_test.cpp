// An app whose main view is built of element nodes, on the headless
// platform: the loop finalises it with structural ids, presses reach the
// elements' messages, and a context-menu request opens the menu the
// finalisation builds under its owner, whose items choose their messages.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/app/loop.hpp"

namespace vorlin::test::element_view_test {

namespace ua = runtime::ui_app;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using windows_harness::Headless;
using windows_harness::surfaceFrameEvent;

// For a menu item the index is the entry's position with separators counted, so Paste carries 2
// and not 1.
struct EvMsg {
  int kind = 0;  // 0 press, 1 change, 2 menu item
  uint64_t index = 0;
};

struct EvModel {
  std::vector<EvMsg> received;
};

constexpr EvMsg kPress{0, 0};
constexpr EvMsg kChange{1, 0};

Status evView(ui::ElementNode<EvMsg>& out, ui::Ui& b, const EvModel&) {
  // Static because the options refer to this array and the tree is finalised after evView has
  // returned.
  static const ui::ElementMenuItem<EvMsg> kMenu[] = {
      {.label = "Copy", .msg = EvMsg{2, 0}},
      {.separator = true},
      {.label = "Paste", .msg = EvMsg{2, 2}, .enabled = false},
  };
  ui::ElementOptions<EvMsg> button;
  button.text = "Go";
  button.onPress = kPress;
  ui::ElementOptions<EvMsg> check;
  check.label = "Keep";
  check.onChange = kChange;
  ui::ElementOptions<EvMsg> owner;
  owner.text = "Right-click me";
  owner.contextMenu = kMenu;
  // The order matters to the tests: a child's position goes into its id, so the button is 0, the
  // checkbox 1 and the owner of the menu 2.
  const ui::ElementNode<EvMsg> kids[] = {b.el(WidgetKind::button, button), b.el(WidgetKind::checkbox, check),
                                         b.el(WidgetKind::text, owner)};
  out = b.el(WidgetKind::column, ui::ElementOptions<EvMsg>{}, std::span<const ui::ElementNode<EvMsg>>(kids));
  return {};
}

void evUpdate(EvModel& m, const EvMsg& msg) { m.received.push_back(msg); }

using EvApp = ua::UiAppWithFeatures<EvModel, EvMsg>;

struct ElementView : ::testing::Test {
  Headless h;
  EvApp* app = nullptr;

  void TearDown() override { EvApp::destroy(app); }

  void start() {
    EvApp::Options o;
    o.canvasLabel = "console";
    o.appId = "dev.vorlin.elements";
    o.updateNoEffects = &evUpdate;
    // Just the element view is set, so the loop has to build the main tree through it.
    o.elementView = &evView;
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    app = EvApp::create(o);
    ASSERT_NE(app, nullptr);
    const RuntimeEvent f = surfaceFrameEvent(1, "console", 320, 240);
    ASSERT_TRUE(EvApp::eventFn(app, h.rt, &f));
  }
  Status send(const RuntimeEvent& e) { return EvApp::eventFn(app, h.rt, &e); }
  Status release(uint64_t pressed) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_pointer;
    e.canvas.windowId = 1;
    e.canvas.label = "console";
    e.pointer.phase = 3;
    e.pointer.clickCount = 1;
    e.pointer.pressedWidgetId = pressed;
    e.pointer.hasPressed = true;
    return send(e);
  }
  Status request(uint64_t widget, uint64_t anchor) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_context_menu_request;
    e.canvas.windowId = 1;
    e.canvas.label = "console";
    e.canvas.widgetId = widget;
    e.canvas.anchor = anchor;
    return send(e);
  }
  const Widget& root() { return *app->state.tree.root; }
};

// Computes the id expected for an element from its parent's id as seed, its kind and its position
// among the siblings. The root has no parent and starts from kRootSeed. A test can thus name a
// widget without reading the id from the tree.
uint64_t idOf(uint64_t seed, WidgetKind kind, uint64_t index) {
  return ui::structuralId(seed, static_cast<uint16_t>(kind), ui::WidgetKey::ofIndex(index));
}

TEST_F(ElementView, IdsAreStructuralAndPressesReachTheElementsMessages) {
  start();
  const uint64_t rootId = idOf(ui::kRootSeed, WidgetKind::column, 0);
  ASSERT_EQ(root().id, rootId);
  ASSERT_EQ(root().children.size(), 3u);
  const uint64_t button = idOf(rootId, WidgetKind::button, 0);
  const uint64_t check = idOf(rootId, WidgetKind::checkbox, 1);
  EXPECT_EQ(root().children[0].id, button);
  EXPECT_EQ(root().children[1].id, check);
  // Binding onPress is what sets this. The disabled menu item in the next test has 0 here.
  EXPECT_EQ(root().children[0].actions.press, 1);

  ASSERT_TRUE(release(button));
  ASSERT_EQ(app->model.received.size(), 1u);
  EXPECT_EQ(app->model.received[0].kind, 0);
  EXPECT_EQ(root().children[0].id, button) << "the rebuild gives the same ids";
  // A checkbox bound only with a change still flips through it.
  ASSERT_TRUE(release(check));
  ASSERT_EQ(app->model.received.size(), 2u);
  EXPECT_EQ(app->model.received[1].kind, 1);
}

TEST_F(ElementView, ARequestOpensTheOwnersMenuAndItsItemsChoose) {
  start();
  const Widget& ownerBefore = root().children[2];
  // The id is copied out because ownerBefore refers into the current tree, which the request
  // replaces.
  const uint64_t owner = ownerBefore.id;
  EXPECT_TRUE(ownerBefore.children.empty());
  ASSERT_EQ(ownerBefore.contextMenuEntries.size(), 3u);
  EXPECT_EQ(ownerBefore.contextMenuEntries[1].separator, 1);

  // Packs the point into one number as the bits of two floats, x in the low half and y in the high
  // half. 40 is 0x42200000 and 30 is 0x41F00000, which gives 0x41F0000042200000. The shift binds
  // tighter than the bitwise or.
  const uint64_t anchor = uint64_t(std::bit_cast<uint32_t>(40.f)) | uint64_t(std::bit_cast<uint32_t>(30.f)) << 32;
  ASSERT_TRUE(request(owner, anchor));
  const ui::Tree& tree = app->state.tree;
  ASSERT_TRUE(tree.openContextMenu.present);
  EXPECT_EQ(tree.openContextMenu.ownerId, owner);
  const Widget& ownerNow = root().children[2];
  // The owner had no children before the request. The open menu is added as its child and is gone
  // again after the choice, as the last check shows.
  ASSERT_EQ(ownerNow.children.size(), 1u);
  const Widget& surface = ownerNow.children[0];
  EXPECT_EQ(surface.kind, WidgetKind::context_menu);
  EXPECT_EQ(surface.id, tree.openContextMenu.surfaceId);
  EXPECT_EQ(surface.anchored, 1);
  EXPECT_EQ(surface.anchorOffset, 0.f);
  ASSERT_TRUE(surface.anchorPoint.has_value());
  EXPECT_EQ(surface.anchorPoint->x, 40.f);
  EXPECT_EQ(surface.anchorPoint->y, 30.f);
  ASSERT_EQ(surface.children.size(), 3u);
  EXPECT_EQ(surface.children[1].kind, WidgetKind::separator);
  EXPECT_EQ(surface.children[2].disabled, 1);
  // The model gives Paste a message, but a disabled item gets no press action, so the release on
  // it below has nothing to run.
  EXPECT_EQ(surface.children[2].actions.press, 0);
  // The separator has an entry here too, so positions match the declared menu and Paste is found
  // at 2.
  ASSERT_EQ(tree.openContextMenu.itemIds.size(), 3u);
  const uint64_t copy = tree.openContextMenu.itemIds[0], paste = tree.openContextMenu.itemIds[2];

  // The disabled item also leaves the menu open, so Copy can still be chosen with the id read
  // earlier.
  ASSERT_TRUE(release(paste));
  EXPECT_TRUE(app->model.received.empty()) << "a disabled item chooses nothing";
  EXPECT_TRUE(app->state.tree.openContextMenu.present);

  ASSERT_TRUE(release(copy));
  ASSERT_EQ(app->model.received.size(), 1u);
  EXPECT_EQ(app->model.received[0].kind, 2);
  EXPECT_EQ(app->model.received[0].index, 0u);
  EXPECT_FALSE(app->state.tree.openContextMenu.present) << "the choice closed the menu";
  EXPECT_TRUE(root().children[2].children.empty());
}

}  // namespace vorlin::test::element_view_test
