// Answers to canvas context menus: application menus reported, built-in
// edit menus carried out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "surface_test_app.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/runtime/canvas_widget_context_menu.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::ClipboardData;
using vorlin::platform::types::ContextMenuItem;
using vorlin::platform::types::PlatformEvent;
using vorlin::platform::types::PlatformEventKind;
using vorlin::runtime::CanvasContextMenuKind;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::errorContexts;
using vorlin::test::surface_app::RecordingApp;
namespace flow = vorlin::runtime::flow;
namespace cm = vorlin::runtime::canvas_widget_context_menu;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;

namespace {

// Drives canvas context menus and clipboard shortcuts through a headless runtime and checks what
// reaches the clipboard, the widget tree and the recording application. A test presents a menu,
// which stores a pending record under a fresh token, then feeds back a platform event with that
// token and an item id; id 0 means dismissal. Declared menus end in an application event, while
// the built-in kinds act on the widget named in the record. The shortcut tests skip the menu: they
// hand over a keyboard event that is changed in place, and a separate step applies the resulting
// edit. The tests share one tree, whose node ids are the constants here and whose first input
// carries a selection.
constexpr uint64_t kInput = 30, kDisabledInput = 31, kButton = 32;
constexpr uint64_t kNode = 40, kEmptyNode = 41, kReadOnlyNode = 42, kDisabledNode = 43;

// Fills the frame twice, on the layout node and on the widget inside it, so both agree. Depth 0
// makes a root without a parent; for deeper nodes only hasParent is set here, and the parent index
// follows in editTree.
WidgetLayoutNode nodeOf(WidgetKind kind, uint64_t id, uint64_t depth, float y) {
  WidgetLayoutNode n;
  n.widget.kind = kind;
  n.widget.id = id;
  n.depth = depth;
  n.hasParent = depth > 0 ? 1 : 0;
  n.frame = {0, y, 200, 20};
  n.widget.frame = n.frame;
  return n;
}

// "héllo world": the selection 0..6 is "héllo" (é takes two bytes).
std::vector<WidgetLayoutNode> editTree() {
  // The order of the pushes matters: the root lands at index 0 and the first input at index 1, and
  // several tests reach that input as layoutNodes[1] or nodes[1].
  std::vector<WidgetLayoutNode> nodes;
  WidgetLayoutNode root = nodeOf(WidgetKind::column, 1, 0, 0);
  root.frame = {0, 0, 200, 400};
  nodes.push_back(root);
  WidgetLayoutNode input = nodeOf(WidgetKind::text_input, kInput, 1, 0);
  // The bytes are h (1), é (2) and llo (3), so offset 6 is the space before "world" and the whole
  // text is 12 bytes long.
  input.widget.text = "h\xC3\xA9llo world";
  input.widget.selection = TextSelection{0, 6, 0};
  nodes.push_back(input);
  // Copied from the input with text and selection, so when a copy or cut does nothing here, the
  // disabled flag is the reason and not an empty selection.
  WidgetLayoutNode disabled = input;
  disabled.widget.id = kDisabledInput;
  disabled.widget.disabled = 1;
  disabled.frame.y = disabled.widget.frame.y = 30;
  nodes.push_back(disabled);
  nodes.push_back(nodeOf(WidgetKind::button, kButton, 1, 60));
  WidgetLayoutNode terminal = nodeOf(WidgetKind::terminal, kNode, 1, 90);
  terminal.widget.text = "$ ls";
  nodes.push_back(terminal);
  // No text is set, which is what the copy test needs for a node with nothing to offer.
  nodes.push_back(nodeOf(WidgetKind::terminal, kEmptyNode, 1, 120));
  // This node and the disabled one below keep the text and also the frame of the terminal they are
  // copied from. The overlap does not matter, as the tests pick nodes by id and not by position.
  WidgetLayoutNode readOnly = terminal;
  readOnly.widget.id = kReadOnlyNode;
  readOnly.widget.readOnly = 1;
  nodes.push_back(readOnly);
  WidgetLayoutNode disabledNode = terminal;
  disabledNode.widget.id = kDisabledNode;
  disabledNode.widget.disabled = 1;
  nodes.push_back(disabledNode);
  // Index 0 is the root pushed first, so all nodes below it become its direct children.
  for (auto& n : nodes) {
    if (n.depth > 0) n.parent = 0;
  }
  return nodes;
}

// Stands in for the platform's clipboard write and refuses each call. The tests put it in the
// writeClipboardData slot to see that a cut keeps its text when the write fails.
struct FailingClipboard {
  static Status write(void*, const ClipboardData&) noexcept { return fail(ErrorName::NoSpaceLeft); }
};

// Holds one runtime with a single canvas that carries the edit tree. GoogleTest builds a new
// fixture for each test, so changed services, tokens and flags do not carry over.
struct ContextMenuFlow : testing::Test {
  Headless h;
  RecordingApp app;
  size_t canvas = 0;
  // The menu offered is the same for all kinds. Answers in the tests also use ids 3 and 4, which
  // are not in this list; the built-in menus act on the id alone: 1 cut, 2 copy, 3 paste, 4 select
  // all.
  const ContextMenuItem items[2] = {{"Cut", 1, true, false}, {"Copy", 2, true, false}};

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 400}));
    // The view just created is the last one, and the runtime calls take this index rather than the
    // label.
    canvas = h.rt->views.size() - 1;
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], editTree()));
  }
  // Returns the whole result, so a test can look at menus that were refused, superseded or lost
  // their view. The widget id is not checked against the tree: 7, 8 and 9 name no node there and
  // still get a menu.
  Result<cm::ShowMenuResult> present(CanvasContextMenuKind source, uint64_t widgetId) {
    vorlin::runtime::CanvasContextMenuRecord menu;
    menu.widgetId = widgetId;
    menu.kind = source;
    return cm::showMenu(*h.rt, app.binding(), canvas, menu, 5, 6, items);
  }
  // For tests that need an open menu and only its token. It returns a value, so the ASSERT macros,
  // which need a void function, cannot be used; abort ends the run instead.
  uint64_t show(CanvasContextMenuKind source, uint64_t widgetId) {
    auto shown = present(source, widgetId);
    if (!shown || shown->status != cm::ShowMenuStatus::shown) std::abort();
    return shown->record.token;
  }
  // Needed after closeView: the new view may sit at another index and starts without the edit
  // tree, so both are set again.
  void reopenCanvas() {
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 400}));
    canvas = h.rt->views.size() - 1;
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], editTree()));
  }
  // Sends an answer as the platform would. Window, label and token have to fit the pending menu
  // for it to count; the defaults fit the fixture's canvas, and a test overrides one of them to
  // make a foreign answer.
  Status answer(uint64_t token, uint32_t itemId, uint64_t window = 1, std::string_view label = "canvas") {
    PlatformEvent e;
    e.kind = PlatformEventKind::context_menu_action;
    e.contextMenuAction = {window, label, token, itemId};
    return flow::dispatchPlatformEvent(*h.rt, app.binding(), e);
  }
  // Fills the clipboard behind the service's back, so the write counter does not move. Text beyond
  // the buffer's size is cut off by assignTruncated.
  void setClipboard(std::string_view text, std::string_view type = "text/plain") {
    h.np->clipboardType.assignTruncated(type);
    h.np->clipboardData.assignTruncated(text);
  }
  std::string clipboard() const { return std::string(h.np->clipboardData.view()); }
  // Returns a reference into the view's live nodes, so a test that compares with an earlier value
  // has to copy it first. An unknown id aborts, since there is no node to refer to.
  const WidgetLayoutNode& node(uint64_t id) const {
    for (const auto& n : h.rt->views[canvas].widgets.layoutNodes) {
      if (n.widget.id == id) return n;
    }
    std::abort();
  }
};

// --- the open menu -----------------------------------------------------------

TEST_F(ContextMenuFlow, ShowMenuRecordsTheOpenMenuUnderTokensThatSkipZero) {
  // Two steps before the wrap: the first menu gets the largest 64-bit value, the next increment
  // gives 0, and that is skipped, so the second menu gets 1.
  h.rt->contextMenuToken = std::numeric_limits<uint64_t>::max() - 1;
  const uint64_t first = show(CanvasContextMenuKind::declared, 7);
  EXPECT_EQ(first, std::numeric_limits<uint64_t>::max());
  const uint64_t second = show(CanvasContextMenuKind::text_edit, kInput);
  EXPECT_EQ(second, 1u);
  const auto& m = h.rt->pendingContextMenu;
  EXPECT_TRUE(h.rt->contextMenuPending);
  EXPECT_EQ(m.token, 1u);
  EXPECT_EQ(m.windowId, 1u);
  EXPECT_EQ(m.widgetId, kInput);
  EXPECT_EQ(m.labelView(), "canvas");
  EXPECT_EQ(m.kind, CanvasContextMenuKind::text_edit);
  // What the platform was asked to show.
  EXPECT_EQ(h.np->contextMenu.token, 1u);
  // The request to the platform carries the same token and label as the record, which is how a
  // later answer can be matched with it.
  EXPECT_EQ(h.np->contextMenu.label.view(), "canvas");
  ASSERT_EQ(h.np->contextMenu.items.size(), 2u);
  EXPECT_EQ(h.np->contextMenu.itemLabel(1), "Copy");
  EXPECT_EQ(h.np->contextMenu.x, 5);
}

// Both refusals come before a token is drawn and before the pending record is touched, as the last
// two checks show. views.size() is one past the last valid index.
TEST_F(ContextMenuFlow, ShowMenuRefusesUnknownAndNonCanvasViews) {
  vorlin::runtime::CanvasContextMenuRecord menu;
  EXPECT_EQ(errorOf(cm::showMenu(*h.rt, app.binding(), h.rt->views.size(), menu, 0, 0, items)),
            ErrorName::ViewNotFound);
  ASSERT_TRUE(h.view(1, "plain", ViewKind::stack, std::nullopt, {0, 0, 10, 10}));
  EXPECT_EQ(errorOf(cm::showMenu(*h.rt, app.binding(), h.rt->views.size() - 1, menu, 0, 0, items)),
            ErrorName::InvalidViewOptions);
  EXPECT_FALSE(h.rt->contextMenuPending);
  EXPECT_EQ(h.rt->contextMenuToken, 0u);
}

// A menu the platform does not show must not push out the one on screen, yet its token is spent.
// With the first menu at token 1, the three refused ones take 2, 3 and 4 while 1 stays pending.
TEST_F(ContextMenuFlow, RefusedPresentationsKeepThePendingMenuAndUseTheirTokenUp) {
  const uint64_t token = show(CanvasContextMenuKind::declared, 7);
  struct Case {
    const char* name;
    bool slot;
    ErrorName answer;
  } cases[] = {
      {"no service", false, ErrorName::UnsupportedService},
      {"unsupported", true, ErrorName::UnsupportedService},
      {"refused", true, ErrorName::InvalidOperand},
  };
  uint64_t expectedToken = token;
  for (const auto& c : cases) {
    // Static because the lambda below has to become a plain function pointer and so cannot capture
    // anything. It is assigned apart from its declaration, as a static initialiser would run for
    // the first case only.
    static ErrorName answer;
    answer = c.answer;
    // The unary plus turns the lambda into a function pointer, which gives both branches of the
    // conditional a common type with nullptr.
    h.services().showContextMenu =
        c.slot ? +[](void*, const platform::types::ContextMenuRequest&) noexcept -> Status { return fail(answer); }
               : nullptr;
    const auto r = present(CanvasContextMenuKind::text_edit, 8);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, cm::ShowMenuStatus::not_shown) << c.name;
    EXPECT_EQ(r->record.token, ++expectedToken) << c.name;
    // Without a service slot there is no platform answer to pass on, so the error stays empty;
    // with a slot the platform's own error comes back inside a successful result.
    EXPECT_EQ(r->error, c.slot ? std::optional(c.answer) : std::nullopt) << c.name;
    EXPECT_TRUE(h.rt->contextMenuPending) << c.name;
    EXPECT_EQ(h.rt->pendingContextMenu.token, token) << c.name;
    EXPECT_EQ(h.rt->pendingContextMenu.widgetId, 7u) << c.name;
  }
  // The declared menu was not replaced, so no dismissal may be reported for it.
  EXPECT_TRUE(app.seen.empty());
}

// The dismissal has to name the old menu by its own token, even though the new record is already
// pending by then, so that the application can tell which of its menus ended.
TEST_F(ContextMenuFlow, ReplacingADeclaredMenuReportsItDismissedFirst) {
  const uint64_t first = show(CanvasContextMenuKind::declared, 7);
  const auto second = present(CanvasContextMenuKind::declared, 8);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, cm::ShowMenuStatus::shown);
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_context_menu_dismissed);
  EXPECT_EQ(app.seen[0].canvas.token, first);
  EXPECT_EQ(app.seen[0].canvas.windowId, 1u);
  EXPECT_EQ(app.seen[0].label, "canvas");
  EXPECT_EQ(h.rt->pendingContextMenu.token, second->record.token);
  // A built-in menu goes without a report, and so does the one it replaces.
  ASSERT_TRUE(present(CanvasContextMenuKind::text_edit, kInput));
  ASSERT_TRUE(present(CanvasContextMenuKind::declared, 9));
  // The two events belong to the first and second declared menus. The text menu that replaced the
  // second one added nothing when it was itself replaced by the third.
  EXPECT_EQ(app.seen.size(), 2u);
}

// The dismissal handler runs in the middle of showMenu, after the new record has been stored, and
// may change that record. showMenu has to look again afterwards and must not claim that its menu
// is the open one.
TEST_F(ContextMenuFlow, ADismissalHandlerThatWithdrawsOrReplacesTheMenuSupersedesIt) {
  struct Case {
    const char* name;
    bool replace;
  } cases[] = {{"withdrawn", false}, {"replaced", true}};
  for (const auto& c : cases) {
    show(CanvasContextMenuKind::declared, 7);
    app.seen.clear();
    app.onEvent = [&](const vorlin::runtime::RuntimeEvent& e) {
      if (e.kind != RuntimeEventKind::canvas_widget_context_menu_dismissed) return;
      if (c.replace) {
        // A different token is enough to act as another menu: the pending flag is still set, but
        // the record is no longer the one this call stored.
        ++h.rt->pendingContextMenu.token;
      } else {
        h.rt->contextMenuPending = false;
      }
    };
    const auto r = present(CanvasContextMenuKind::declared, 8);
    // The handler holds the loop's case by reference, so it is taken off before the round ends.
    app.onEvent = nullptr;
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, cm::ShowMenuStatus::superseded) << c.name;
  }
}

// With stopOnDispatchError set, the application's failure becomes the return value of the
// presentation. The platform already shows the new menu at that point, so its record stays and its
// answer can still be matched.
TEST_F(ContextMenuFlow, AFailingDismissalIsReturnedWithTheNewMenuPending) {
  show(CanvasContextMenuKind::declared, 7);
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::canvas_widget_context_menu_dismissed;
  h.rt->stopOnDispatchError = true;
  EXPECT_EQ(errorOf(present(CanvasContextMenuKind::declared, 8)), ErrorName::InvalidOperand);
  EXPECT_TRUE(h.rt->contextMenuPending);
  EXPECT_EQ(h.rt->pendingContextMenu.widgetId, 8u);
}

// The handler closes the very view the menu is being shown for. The menu must then not stay
// pending, and view_gone tells the caller so, apart from the superseded case where the view still
// exists.
TEST_F(ContextMenuFlow, AViewClosedWhileItsMenuIsPresentedWithdrawsTheMenu) {
  show(CanvasContextMenuKind::declared, 7);
  app.onEvent = [&](const vorlin::runtime::RuntimeEvent& e) {
    if (e.kind == RuntimeEventKind::canvas_widget_context_menu_dismissed) {
      ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "canvas"));
    }
  };
  const auto r = present(CanvasContextMenuKind::declared, 8);
  app.onEvent = nullptr;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, cm::ShowMenuStatus::view_gone);
  EXPECT_FALSE(h.rt->contextMenuPending);
}

TEST_F(ContextMenuFlow, StaleOrForeignAnswersLeaveTheMenuOpen) {
  const uint64_t stale = show(CanvasContextMenuKind::declared, 7);
  const uint64_t token = show(CanvasContextMenuKind::declared, 7);
  ASSERT_EQ(app.seen.size(), 1u);  // the first one's dismissal
  app.seen.clear();
  // Each of these three answers is wrong in one way: the token of the replaced menu, another
  // window, and a token not yet given out. The last is a dismissal, so id 0 does not get round the
  // match either.
  ASSERT_TRUE(answer(stale, 1));
  ASSERT_TRUE(answer(token, 1, 2));
  ASSERT_TRUE(answer(token + 1, 0));
  EXPECT_TRUE(h.rt->contextMenuPending);
  EXPECT_EQ(h.rt->pendingContextMenu.token, token);
  EXPECT_TRUE(app.seen.empty());
  // No menu open at all.
  h.rt->contextMenuPending = false;
  // The record still holds this very token, so the cleared flag alone is what makes the answer
  // count for nothing.
  ASSERT_TRUE(answer(token, 1));
  EXPECT_TRUE(app.seen.empty());
}

// Item id 0 closes a menu without a choice. The application hears of it for a menu it declared
// itself, but not for the built-in kinds, which it never asked for.
TEST_F(ContextMenuFlow, DismissalIsReportedForApplicationMenusOnly) {
  const uint64_t token = show(CanvasContextMenuKind::declared, 7);
  ASSERT_TRUE(answer(token, 0));
  EXPECT_FALSE(h.rt->contextMenuPending);
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_context_menu_dismissed);
  EXPECT_EQ(app.seen[0].canvas.token, token);
  EXPECT_EQ(app.seen[0].canvas.windowId, 1u);
  EXPECT_EQ(app.seen[0].label, "canvas");

  for (auto source : {CanvasContextMenuKind::text_edit, CanvasContextMenuKind::terminal, CanvasContextMenuKind::copy}) {
    const uint64_t t = show(source, kInput);
    ASSERT_TRUE(answer(t, 0));
    EXPECT_FALSE(h.rt->contextMenuPending);
  }
  EXPECT_EQ(app.seen.size(), 1u);
  // The counter outlives the cleared record.
  EXPECT_EQ(h.rt->contextMenuToken, token + 3);
}

TEST_F(ContextMenuFlow, ApplicationItemIsReportedAsItsIndexWithTheToken) {
  // Item ids count from 1 because 0 is the dismissal, so id 3 reaches the application as index 2.
  // The id is passed on although the menu offered two items, and so is widget 7, which is not in
  // the tree.
  const uint64_t token = show(CanvasContextMenuKind::declared, 7);
  // Zeroed so that the level checked at the end can only come from the answer.
  h.rt->redrawLevel = 0;
  ASSERT_TRUE(answer(token, 3));
  EXPECT_FALSE(h.rt->contextMenuPending);
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_context_menu);
  EXPECT_EQ(app.seen[0].canvas.itemIndex, 2u);
  EXPECT_EQ(app.seen[0].canvas.token, token);
  EXPECT_EQ(app.seen[0].canvas.widgetId, 7u);
  EXPECT_EQ(app.seen[0].label, "canvas");
  EXPECT_EQ(h.rt->redrawLevel, 2);
}

// Covers three answers after the view has gone. A built-in copy and a declared item both need the
// view and end without effect, while a dismissal is still reported because the record alone has
// all it needs.
TEST_F(ContextMenuFlow, AnAnswerForAClosedViewOnlyClosesTheMenu) {
  uint64_t token = show(CanvasContextMenuKind::text_edit, kInput);
  setClipboard("kept");
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "canvas"));
  // Item 2 would copy "héllo" if the view still existed; the clipboard keeps its text because it
  // does not.
  ASSERT_TRUE(answer(token, 2));
  EXPECT_FALSE(h.rt->contextMenuPending);
  EXPECT_EQ(clipboard(), "kept");
  reopenCanvas();
  token = show(CanvasContextMenuKind::declared, 7);
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "canvas"));
  ASSERT_TRUE(answer(token, 1));
  EXPECT_TRUE(app.seen.empty());
  // A dismissal needs no view.
  reopenCanvas();
  token = show(CanvasContextMenuKind::declared, 7);
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "canvas"));
  ASSERT_TRUE(answer(token, 0));
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_context_menu_dismissed);
}

// The menu is closed although the application failed, so the same answer sent twice would find
// nothing open.
TEST_F(ContextMenuFlow, DeliveryFailuresAreRecordedUnderContextMenuAction) {
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::canvas_widget_context_menu;
  h.rt->stopOnDispatchError = true;
  const uint64_t token = show(CanvasContextMenuKind::declared, 7);
  EXPECT_EQ(errorOf(answer(token, 1)), ErrorName::InvalidOperand);
  EXPECT_FALSE(h.rt->contextMenuPending);
  // One failure leaves two entries: the first under the event that was being delivered, the second
  // under the platform event that caused it, in that order from the inside out.
  EXPECT_EQ(errorContexts(*h.rt), (std::vector<std::string>{"canvas_widget_context_menu", "context_menu_action"}));
}

// Each edit runs twice. With stopOnDispatchError off, the failure is recorded and the answer still
// succeeds; with it on, the same failure is also returned and recorded a second time under the
// platform event.
TEST_F(ContextMenuFlow, EditDeliveryFailuresAreRecordedUnderContextMenuAction) {
  struct Case {
    const char* name;
    CanvasContextMenuKind source;
    uint64_t widget;
    uint32_t item;
  } cases[] = {
      {"cut", CanvasContextMenuKind::text_edit, kInput, 1},
      {"select all", CanvasContextMenuKind::text_edit, kInput, 4},
      {"paste", CanvasContextMenuKind::text_edit, kInput, 3},
      {"paste into a copy/paste node", CanvasContextMenuKind::terminal, kNode, 3},
  };
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::canvas_widget_keyboard;
  for (const auto& c : cases) {
    setClipboard("text");
    // Cleared once per case and not between the two runs, which is why the second check expects
    // three entries, the first of them from the run before.
    h.rt->dispatchErrorRing.clear();
    h.rt->stopOnDispatchError = false;
    ASSERT_TRUE(answer(show(c.source, c.widget), c.item)) << c.name;
    EXPECT_EQ(errorContexts(*h.rt), std::vector<std::string>{"canvas_widget_keyboard"}) << c.name;
    // The edit took effect (a cut leaves nothing selected): the tree again.
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], editTree()));
    h.rt->stopOnDispatchError = true;
    EXPECT_EQ(errorOf(answer(show(c.source, c.widget), c.item)), ErrorName::InvalidOperand) << c.name;
    EXPECT_EQ(errorContexts(*h.rt),
              (std::vector<std::string>{"canvas_widget_keyboard", "canvas_widget_keyboard", "context_menu_action"}))
        << c.name;
    EXPECT_FALSE(h.rt->contextMenuPending) << c.name;
  }
}

// --- the text input menu -----------------------------------------------------

TEST_F(ContextMenuFlow, CopyWritesTheSelectionAsPlainText) {
  // Copying changes no text, so unlike a cut it sends the application no event.
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, kInput), 2));
  EXPECT_EQ(clipboard(), "h\xC3\xA9llo");
  EXPECT_EQ(h.np->clipboardType.view(), "text/plain");
  EXPECT_TRUE(app.seen.empty());
}

// These menus all open normally; the widget and the item are looked at when the answer arrives.
// The answer still succeeds and closes the menu, whatever it finds.
TEST_F(ContextMenuFlow, TextMenuItemsThatDoNothing) {
  struct Case {
    const char* name;
    uint64_t widget;
    uint32_t item;
  } cases[] = {
      {"unknown item", kInput, 5},
      {"widget 0", 0, 2},
      {"no such node", 99, 4},
      {"copy from a disabled input", kDisabledInput, 2},
      {"cut from a disabled input", kDisabledInput, 1},
      {"select all in a disabled input", kDisabledInput, 4},
      {"copy from a button", kButton, 2},
  };
  setClipboard("kept");
  // Taken after the clipboard was filled. Comparing the count as well as the text catches a write
  // that happens to leave the same content.
  const uint64_t writes = h.np->counters.clipboardWrites;
  for (const auto& c : cases) {
    ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, c.widget), c.item)) << c.name;
    EXPECT_FALSE(h.rt->contextMenuPending) << c.name;
  }
  EXPECT_EQ(h.np->counters.clipboardWrites, writes);
  EXPECT_EQ(clipboard(), "kept");
  EXPECT_TRUE(app.seen.empty());
}

// A cut is reported as an edit that puts empty text in place of the selection, which takes "héllo"
// away and leaves " world". hasEdit is what sets it apart from an event without a change, since
// key, text and editText are all empty.
TEST_F(ContextMenuFlow, CutReportsAnAppliedEmptyReplacementAfterTheClipboardWrite) {
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, kInput), 1));
  EXPECT_EQ(clipboard(), "h\xC3\xA9llo");
  EXPECT_EQ(node(kInput).widget.text, " world");
  ASSERT_EQ(app.seen.size(), 1u);
  const auto& k = app.seen[0];
  EXPECT_EQ(k.kind, RuntimeEventKind::canvas_widget_keyboard);
  EXPECT_EQ(k.keyboardLabel, "canvas");
  EXPECT_EQ(k.keyboard.windowId, 1u);
  EXPECT_EQ(k.keyboard.widgetId, kInput);
  EXPECT_TRUE(k.keyboard.hasWidgetId);
  EXPECT_EQ(k.key, "");
  EXPECT_EQ(k.text, "");
  EXPECT_TRUE(k.keyboard.hasEdit);
  EXPECT_EQ(k.editText, "");
  // The widget tree has already changed when the application gets the event, so it must not carry
  // out the edit again.
  EXPECT_TRUE(k.keyboard.applied);
  EXPECT_TRUE(k.keyboard.hasFocusTarget);
  EXPECT_EQ(k.keyboard.focusTarget.id, kInput);
  EXPECT_FALSE(k.keyboard.modifiers.any());
  EXPECT_FALSE(k.keyboard.pasteNode);
}

// The clipboard is written before the text is removed, so a failed write stops the cut and nothing
// is lost. The failure is neither returned nor recorded.
TEST_F(ContextMenuFlow, CutWithAFailingClipboardWriteChangesAndReportsNothing) {
  h.services().writeClipboardData = &FailingClipboard::write;
  // Copied into a string of its own, so the later check compares with the text as it was and not
  // with the live node.
  const std::string before(node(kInput).widget.text);
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, kInput), 1));
  EXPECT_TRUE(app.seen.empty());
  EXPECT_EQ(node(kInput).widget.text, before);
  EXPECT_TRUE(h.rt->dispatchErrorRing.empty());
}

// Select all travels as a key press, the letter a with the primary modifier, and carries no edit
// because only the selection changes.
TEST_F(ContextMenuFlow, SelectAllSendsThePrimaryA) {
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, kInput), 4));
  ASSERT_EQ(app.seen.size(), 1u);
  const auto& k = app.seen[0];
  EXPECT_EQ(k.key, "a");
  EXPECT_TRUE(k.keyboard.modifiers.primary);
  EXPECT_FALSE(k.keyboard.modifiers.command);
  EXPECT_FALSE(k.keyboard.hasEdit);
  EXPECT_TRUE(k.keyboard.applied);
  EXPECT_TRUE(k.keyboard.hasFocusTarget);
}

TEST_F(ContextMenuFlow, PasteReportsTheClipboardTextAsAnAppliedEdit) {
  // A single-line input drops the line breaks.
  setClipboard("one\r\ntwo");
  // The pasted text takes the place of the selection 0..6, so "héllo" becomes "onetwo" and "
  // world" stays behind it.
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, kInput), 3));
  ASSERT_EQ(app.seen.size(), 1u);
  const auto& k = app.seen[0];
  EXPECT_EQ(k.editText, "onetwo");
  EXPECT_EQ(node(kInput).widget.text, "onetwo world");
  EXPECT_TRUE(k.keyboard.hasEdit);
  EXPECT_FALSE(k.keyboard.truncated);
  EXPECT_TRUE(k.keyboard.applied);
  EXPECT_TRUE(k.keyboard.hasFocusTarget);
  EXPECT_EQ(k.keyboard.phase, 0);
}

// No event may be sent in these cases. The clipboard's type decides whether there is text to
// paste, and text that is empty once the line breaks are dropped counts as nothing, so it does not
// act as a deletion of the selection.
TEST_F(ContextMenuFlow, PastesThatDoNothing) {
  struct Case {
    const char* name;
    uint64_t widget;
    std::string clipboard, type;
  } cases[] = {
      {"disabled input", kDisabledInput, "text", "text/plain"},
      {"not a text input", kButton, "text", "text/plain"},
      {"empty clipboard", kInput, "", "text/plain"},
      {"no plain text", kInput, "<b>", "text/html"},
      {"only line breaks", kInput, "\r\n\n", "text/plain"},
  };
  for (const auto& c : cases) {
    setClipboard(c.clipboard, c.type);
    ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, c.widget), 3)) << c.name;
  }
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(ContextMenuFlow, PasteOfTheLargestClipboardIsWhole) {
  // The clipboard buffer holds 65,536 bytes, well inside the view's room.
  const std::string big(65'536, 'x');
  setClipboard(big);
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, kInput), 3));
  ASSERT_EQ(app.seen.size(), 1u);
  // Also shows that setClipboard did not shorten the text on the way in.
  EXPECT_EQ(app.seen[0].editText.size(), big.size());
  EXPECT_FALSE(app.seen[0].keyboard.truncated);
}

TEST_F(ContextMenuFlow, PasteFromTheMenuIsCutToWhatTheViewsStringsLeave) {
  // The view's strings share 524,288 bytes. A filler of 500,000 leaves at most 24,288, so a paste
  // of 65,536 cannot fit whole.
  auto nodes = editTree();
  const std::string filler(500'000, 'f');
  nodes[1].widget.text = filler;
  nodes[1].widget.selection.reset();
  vorlin::runtime::view_widget_text::useCanvasWidgetLargeTextStorage(h.rt->views[canvas]);
  ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], nodes));
  // Reset on the live node as well, because installing a tree can keep the selection the input had
  // before. A selection would be replaced by the paste and add its length to the room, and the
  // exact size below would be off.
  h.rt->views[canvas].widgets.layoutNodes[1].widget.selection.reset();
  const uint64_t used = h.rt->views[canvas].widgets.store.text.size();
  setClipboard(std::string(65'536, 'p'));
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::text_edit, kInput), 3));
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_TRUE(app.seen[0].keyboard.truncated);
  // The paste is shortened to what is left rather than refused, and the truncated flag tells the
  // application about it.
  EXPECT_EQ(app.seen[0].editText.size(), 524'288 - used);
}

// --- the copy/paste node menu ------------------------------------------------

TEST_F(ContextMenuFlow, CopyPasteNodeCopiesItsTextOnlyWhenCopyingIsAllowed) {
  setClipboard("kept");
  // The count shows that no write took place, not even one of an empty text.
  const uint64_t writes = h.np->counters.clipboardWrites;
  // An empty node offers nothing to copy.
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::terminal, kEmptyNode), 2));
  EXPECT_EQ(h.np->counters.clipboardWrites, writes);
  EXPECT_EQ(clipboard(), "kept");
  // Neither does a disabled one, nor a node of another kind.
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::terminal, kDisabledNode), 2));
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::terminal, kInput), 2));
  EXPECT_EQ(clipboard(), "kept");
  // A terminal node copies its whole text; no selection is set on it.
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::terminal, kNode), 2));
  EXPECT_EQ(clipboard(), "$ ls");
  EXPECT_TRUE(app.seen.empty());
}

// The terminal's own text stays "$ ls": the pasted text goes to the application, both as text and
// as an edit, with pasteNode set. Unlike a paste into the single-line input, it keeps its line
// break and names no focus target.
TEST_F(ContextMenuFlow, CopyPasteNodePasteReportsTheTextWithoutApplyingIt) {
  setClipboard("echo hi\n");
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::terminal, kNode), 3));
  ASSERT_EQ(app.seen.size(), 1u);
  const auto& k = app.seen[0];
  EXPECT_EQ(k.kind, RuntimeEventKind::canvas_widget_keyboard);
  EXPECT_EQ(k.keyboard.phase, 2);
  EXPECT_EQ(k.text, "echo hi\n");
  EXPECT_EQ(k.editText, "echo hi\n");
  EXPECT_TRUE(k.keyboard.hasEdit);
  EXPECT_TRUE(k.keyboard.pasteNode);
  EXPECT_TRUE(k.keyboard.applied);
  EXPECT_FALSE(k.keyboard.hasFocusTarget);
  EXPECT_EQ(k.keyboard.widgetId, kNode);
  EXPECT_EQ(k.keyboardLabel, "canvas");
  EXPECT_EQ(node(kNode).widget.text, "$ ls");
}

// Item 1, which cuts in a text input, does nothing for this kind of menu. A read-only node takes
// no paste although its text and flags are otherwise those of the working node.
TEST_F(ContextMenuFlow, CopyPasteNodePastesThatDoNothing) {
  struct Case {
    const char* name;
    uint64_t widget;
    uint32_t item;
    std::string clipboard;
  } cases[] = {
      {"read-only node", kReadOnlyNode, 3, "x"},
      {"disabled node", kDisabledNode, 3, "x"},
      {"empty clipboard", kNode, 3, ""},
      {"other item", kNode, 1, "x"},
      {"no such node", 99, 3, "x"},
  };
  for (const auto& c : cases) {
    setClipboard(c.clipboard);
    ASSERT_TRUE(answer(show(CanvasContextMenuKind::terminal, c.widget), c.item)) << c.name;
  }
  // Without either clipboard service the read is UnsupportedService: no report.
  setClipboard("x");
  // Both slots are emptied, since one alone could still supply the text. The failed read counts as
  // nothing to paste: the answer succeeds and no error is recorded.
  h.services().readClipboardData = nullptr;
  h.services().readClipboard = nullptr;
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::terminal, kNode), 3));
  EXPECT_TRUE(app.seen.empty());
  EXPECT_TRUE(h.rt->dispatchErrorRing.empty());
}

// --- selectable text -----------------------------------------------------------

TEST_F(ContextMenuFlow, SelectableTextCopiesNothingWhileViewsKeepNoTextSelection) {
  // The input has "héllo" selected for editing, yet this kind of menu does not use that selection
  // and leaves the clipboard as it was.
  setClipboard("kept");
  ASSERT_TRUE(answer(show(CanvasContextMenuKind::copy, kInput), 2));
  EXPECT_EQ(clipboard(), "kept");
  EXPECT_FALSE(h.rt->contextMenuPending);
}

// --- selected text -----------------------------------------------------------

TEST_F(ContextMenuFlow, EditableSelectionTextMovesTheEndsToCharacterStarts) {
  // A reference to the live widget, so each new selection counts at once without installing the
  // tree again.
  auto& input = h.rt->views[canvas].widgets.layoutNodes[1].widget;
  // The ends may come in either order, and an end past the text is pulled back to its length, so
  // 99 acts as 12. In the pair 2 and 4 the first moves to 1 and the second already starts a
  // letter, which gives the three bytes of "él". Ends that meet give no text rather than an empty
  // one.
  struct Case {
    uint64_t anchor, focus;
    std::optional<std::string> text;
  } cases[] = {
      {0, 6, "h\xC3\xA9llo"},        {6, 0, "h\xC3\xA9llo"}, {2, 4, "\xC3\xA9l"},   // 2 lies inside é: moved back to 1
      {0, 99, "h\xC3\xA9llo world"}, {3, 3, std::nullopt},   {1, 2, std::nullopt},  // both ends fall on é's start
  };
  for (const auto& c : cases) {
    input.selection = TextSelection{c.anchor, c.focus, 0};
    const auto got = cm::editableSelectionText(*h.rt, canvas, kInput);
    // An ASSERT, so the two values are read below only when both exist or neither does.
    ASSERT_EQ(got.has_value(), c.text.has_value()) << c.anchor << "," << c.focus;
    if (got) {
      EXPECT_EQ(std::string(*got), *c.text);
    }
  }
  // Without a selection there is no text. The disabled input still has its selection and is
  // refused all the same, and view index 40 is beyond the list and gives nothing instead of
  // failing.
  input.selection.reset();
  EXPECT_FALSE(cm::editableSelectionText(*h.rt, canvas, kInput));
  EXPECT_FALSE(cm::editableSelectionText(*h.rt, canvas, kDisabledInput));
  EXPECT_FALSE(cm::editableSelectionText(*h.rt, canvas, kButton));
  EXPECT_FALSE(cm::editableSelectionText(*h.rt, 40, kInput));
}

// --- the copy, cut and paste shortcuts --------------------------------------

namespace view_widget_text = vorlin::runtime::view_widget_text;
using vorlin::runtime::CanvasWidgetKeyboardEvent;

// Adds keyboard focus to the fixture and calls the shortcut step directly, without a dispatch
// around it. What the step decides is therefore seen in the event alone, before any edit reaches
// the tree.
struct ClipboardShortcut : ContextMenuFlow {
  void SetUp() override {
    ContextMenuFlow::SetUp();
    focus(kInput);
  }
  // Two settings are needed: the view has to hold the focus, and the widget has to be the focused
  // one inside it. Without the first the shortcut is not recognised at all.
  void focus(uint64_t widgetId) {
    h.rt->views[canvas].focused = true;
    h.rt->views[canvas].widgets.focusedWidgetId = widgetId;
  }
  // A key down for the focused widget, as the keyboard dispatch builds it.
  static CanvasWidgetKeyboardEvent key(std::string_view name, platform::types::Modifiers modifiers = {.command = true},
                                       uint64_t widgetId = kInput) {
    CanvasWidgetKeyboardEvent k;
    k.windowId = 1;
    k.label = "canvas";
    k.widgetId = widgetId;
    // Id 0 stands for an event that concerns the view and no widget in it.
    k.hasWidgetId = widgetId != 0;
    k.key = name;
    k.modifiers = modifiers;
    return k;
  }
  // True means the key was taken as a shortcut, even when there was nothing to copy, cut or paste.
  // The event is passed by reference because the step writes the edit into it.
  bool press(CanvasWidgetKeyboardEvent& k) {
    const auto r = cm::applyCanvasWidgetClipboardShortcut(*h.rt, canvas, k);
    if (!r) std::abort();
    return *r;
  }
  // The text editing step after the shortcut: the event's edit with history.
  void applyEdit(const CanvasWidgetKeyboardEvent& k) {
    // An insertion replaces the selection, so the empty text of a cut deletes it. An ASSERT in
    // this helper leaves only the helper, and the test goes on after it with the failure noted.
    ASSERT_TRUE(k.hasEdit);
    ASSERT_TRUE(view_widget_text::applyCanvasWidgetTextEditWithHistory(
        h.rt->views[canvas], k.widgetId, text_interaction::TextEditEvent::insertOf(k.edit.text), true));
  }
};

// Letters match in either case, and one of command, primary or control is enough. Option or shift
// beside it makes the press something else, as does a letter other than c, x and v.
TEST_F(ClipboardShortcut, OnlyCommandOrControlWithOneOfThreeLettersIsAShortcut) {
  struct Case {
    const char* name;
    std::string_view key;
    platform::types::Modifiers modifiers;
    bool shortcut;
  } cases[] = {
      {"command c", "c", {.command = true}, true},
      {"primary c", "c", {.primary = true}, true},
      {"control c", "c", {.control = true}, true},
      {"upper case C", "C", {.command = true}, true},
      {"command x", "x", {.command = true}, true},
      {"command v", "V", {.command = true}, true},
      {"option command c", "c", {.command = true, .option = true}, false},
      {"shift command c", "c", {.command = true, .shift = true}, false},
      {"plain c", "c", {}, false},
      {"command a", "a", {.command = true}, false},
      {"two letters", "cc", {.command = true}, false},
      {"no key", "", {.command = true}, false},
  };
  setClipboard("kept");
  // The cases can share one fixture because press never changes the tree: cuts and pastes stay in
  // an event that is thrown away here.
  for (const auto& c : cases) {
    CanvasWidgetKeyboardEvent k = key(c.key, c.modifiers);
    EXPECT_EQ(press(k), c.shortcut) << c.name;
  }
  // A key up, a view without keyboard focus, an unknown view: no shortcut.
  CanvasWidgetKeyboardEvent up = key("c");
  // Events start out as key down, and phase 1 makes this one a key up.
  up.phase = 1;
  EXPECT_FALSE(press(up));
  CanvasWidgetKeyboardEvent k = key("c");
  // An index past the views gives false and not an error, which is why the result can be read
  // without a check.
  EXPECT_FALSE(*cm::applyCanvasWidgetClipboardShortcut(*h.rt, h.rt->views.size(), k));
  h.rt->views[canvas].focused = false;
  EXPECT_FALSE(press(k));
  // The same event went through the unknown view and the view without focus, and neither left an
  // edit in it.
  EXPECT_FALSE(k.hasEdit);
}

TEST_F(ClipboardShortcut, CopyWritesTheSelectedTextAndLeavesTheEventAlone) {
  CanvasWidgetKeyboardEvent k = key("c", {.control = true});
  ASSERT_TRUE(press(k));
  EXPECT_EQ(clipboard(), "h\xC3\xA9llo");
  EXPECT_EQ(h.np->clipboardType.view(), "text/plain");
  EXPECT_FALSE(k.hasEdit);
  EXPECT_EQ(k.key, "c");
  // Nothing selected: nothing written.
  setClipboard("kept");
  const uint64_t writes = h.np->counters.clipboardWrites;
  // Both ends at 3 make a caret without a selection. The press still counts as a shortcut, so the
  // c is not handed on as typing.
  h.rt->views[canvas].widgets.layoutNodes[1].widget.selection = TextSelection{3, 3, 0};
  ASSERT_TRUE(press(k));
  EXPECT_EQ(h.np->counters.clipboardWrites, writes);
  EXPECT_EQ(clipboard(), "kept");
}

// The shortcut writes the clipboard and only prepares the deletion. The text goes when the edit is
// applied, and it goes through the history so that one step brings it back.
TEST_F(ClipboardShortcut, CutWritesTheSelectionThenDeletesItWithUndo) {
  CanvasWidgetKeyboardEvent k = key("x");
  ASSERT_TRUE(press(k));
  EXPECT_EQ(clipboard(), "h\xC3\xA9llo");
  ASSERT_TRUE(k.hasEdit);
  EXPECT_EQ(k.edit.text, "");
  applyEdit(k);
  EXPECT_EQ(node(kInput).widget.text, " world");
  // The cut is one undoable change.
  const auto undo = view_widget_text::applyCanvasWidgetTextHistoryStep(h.rt->views[canvas], kInput, false);
  ASSERT_TRUE(undo);
  // A call that succeeds may still have found nothing to undo, so the number of steps is checked
  // too.
  EXPECT_GT(undo->steps, 0u);
  EXPECT_EQ(node(kInput).widget.text, "h\xC3\xA9llo world");
}

// In all these cases the press is still taken as a shortcut but leaves no edit behind. A read-only
// input does not fall back to copying: its selection never reaches the clipboard.
TEST_F(ClipboardShortcut, CutsThatCutNothing) {
  struct Case {
    const char* name;
    uint64_t focused, eventWidget;
    bool readOnly, failingWrite;
  } cases[] = {
      {"failing clipboard write", kInput, kInput, false, true},
      {"read-only input", kInput, kInput, true, false},
      {"disabled input", kDisabledInput, kDisabledInput, false, false},
      {"not a text input", kButton, kButton, false, false},
      {"event for another widget", kDisabledInput, kInput, false, false},
      {"view-level event", 0, 0, false, false},
  };
  // Kept so that the working write can be put back for the cases after the failing one, which
  // share this fixture.
  const auto write = h.services().writeClipboardData;
  for (const auto& c : cases) {
    setClipboard("kept");
    // Set in both directions on each round, so the read-only case does not spill into the next
    // ones.
    h.rt->views[canvas].widgets.layoutNodes[1].widget.readOnly = c.readOnly ? 1 : 0;
    h.services().writeClipboardData = c.failingWrite ? &FailingClipboard::write : write;
    focus(c.focused);
    CanvasWidgetKeyboardEvent k = key("x", {.command = true}, c.eventWidget);
    EXPECT_TRUE(press(k)) << c.name;
    EXPECT_FALSE(k.hasEdit) << c.name;
    EXPECT_EQ(clipboard(), "kept") << c.name;
  }
  EXPECT_EQ(node(kInput).widget.text, "h\xC3\xA9llo world");
}

TEST_F(ClipboardShortcut, PasteReplacesTheSelectionWithTheClipboardTextAndUndoes) {
  setClipboard("one\r\ntwo");
  CanvasWidgetKeyboardEvent k = key("v");
  ASSERT_TRUE(press(k));
  ASSERT_TRUE(k.hasEdit);
  // A single-line input drops the line breaks.
  EXPECT_EQ(k.edit.text, "onetwo");
  EXPECT_FALSE(k.truncated);
  // For a text input the key stays in the event next to the edit; a terminal paste clears it.
  EXPECT_EQ(k.key, "v");
  applyEdit(k);
  EXPECT_EQ(node(kInput).widget.text, "onetwo world");
  // The last argument picks the direction, and false steps back. One step restores both the
  // replaced text and the removed paste.
  ASSERT_TRUE(view_widget_text::applyCanvasWidgetTextHistoryStep(h.rt->views[canvas], kInput, false));
  EXPECT_EQ(node(kInput).widget.text, "h\xC3\xA9llo world");
}

TEST_F(ClipboardShortcut, PastesThatAddNothing) {
  struct Case {
    const char* name;
    uint64_t focused;
    std::string clipboard, type;
  } cases[] = {
      {"disabled input", kDisabledInput, "text", "text/plain"},
      {"button", kButton, "text", "text/plain"},
      {"empty clipboard", kInput, "", "text/plain"},
      {"no plain text", kInput, "<b>", "text/html"},
      {"only line breaks", kInput, "\r\n", "text/plain"},
  };
  for (const auto& c : cases) {
    setClipboard(c.clipboard, c.type);
    focus(c.focused);
    // Focus and event name the same widget, so a missing edit is due to the case itself and not to
    // a mismatch between the two.
    CanvasWidgetKeyboardEvent k = key("v", {.command = true}, c.focused);
    EXPECT_TRUE(press(k)) << c.name;
    EXPECT_FALSE(k.hasEdit) << c.name;
  }
}

TEST_F(ClipboardShortcut, APasteIsCutToWhatTheViewsStringsLeave) {
  // A text that nearly fills the view's large storage.
  auto nodes = editTree();
  const std::string filler(500'000, 'f');
  nodes[1].widget.text = filler;
  nodes[1].widget.selection.reset();
  view_widget_text::useCanvasWidgetLargeTextStorage(h.rt->views[canvas]);
  ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], nodes));
  const uint64_t used = h.rt->views[canvas].widgets.store.text.size();
  // Makes sure the filler went in whole; with a shorter text the clipboard might fit and the size
  // check below would mean nothing.
  ASSERT_GE(used, filler.size());
  setClipboard(std::string(65'536, 'p'));
  CanvasWidgetKeyboardEvent k = key("v");
  ASSERT_TRUE(press(k));
  ASSERT_TRUE(k.hasEdit);
  EXPECT_TRUE(k.truncated);
  // The selection the input kept through the install is freed room.
  const auto& sel = node(kInput).widget.selection;
  // The offsets are unsigned and may come in either order, so the smaller is taken from the
  // larger. A kept selection of 0..6 gives 6 bytes, which the paste may use on top of the free
  // room.
  const uint64_t replaced = sel ? (sel->anchor > sel->focus ? sel->anchor - sel->focus : sel->focus - sel->anchor) : 0;
  EXPECT_EQ(k.edit.text.size(), 524'288 - used + replaced);
}

// The event is rewritten from a key press to text: phase 2, no key and no modifiers, so nothing
// after this step can take it for a typed v. A read-only terminal gets the same rewrite with empty
// text and no edit, which uses up the key without any input.
TEST_F(ClipboardShortcut, ATerminalPasteBecomesATextEvent) {
  struct Case {
    const char* name;
    uint64_t terminal;
    std::string_view text;
  } cases[] = {{"takes input", kNode, "ls -l\n"}, {"read-only", kReadOnlyNode, ""}};
  for (const auto& c : cases) {
    setClipboard("ls -l\n");
    focus(c.terminal);
    CanvasWidgetKeyboardEvent k = key("v", {.command = true, .control = true}, c.terminal);
    ASSERT_TRUE(press(k)) << c.name;
    EXPECT_EQ(k.phase, 2) << c.name;
    EXPECT_EQ(k.key, "") << c.name;
    EXPECT_EQ(k.text, c.text) << c.name;
    EXPECT_EQ(k.hasEdit, !c.text.empty()) << c.name;
    EXPECT_EQ(k.edit.text, c.text) << c.name;
    EXPECT_TRUE(k.pasteNode) << c.name;
    EXPECT_FALSE(k.modifiers.any()) << c.name;
  }
}

// --- the warning line of a refused presentation ------------------------------

constexpr const char* kWarningChildEnv = "VORLIN_TEST_CONTEXT_MENU_WARNING_CHILD";

// Run by the test below in a child process: one refused presentation that
// warns, then one the platform cannot show, which does not.
TEST_F(ContextMenuFlow, WarningChild) {
  // The child sets the variable; in an ordinary run the test ends here as skipped, so it prints no
  // warning into the normal output.
  if (std::getenv(kWarningChildEnv) == nullptr) GTEST_SKIP() << "run by RefusedPresentationWarnsInColourOnATerminal";
  // Static so that the lambda below can read it without a capture, which a function pointer does
  // not allow.
  static ErrorName answer;
  h.services().showContextMenu = [](void*, const platform::types::ContextMenuRequest&) noexcept -> Status {
    return fail(answer);
  };
  for (ErrorName e : {ErrorName::InvalidOperand, ErrorName::UnsupportedService}) {
    answer = e;
    const auto r = present(CanvasContextMenuKind::declared, 7);
    ASSERT_TRUE(r);
    // Both errors give the same status. They differ only in the warning on standard error, which
    // the parent process checks.
    EXPECT_EQ(r->status, cm::ShowMenuStatus::not_shown);
  }
}

// Runs this same program again with a filter for the child test, since the colour depends on what
// standard error is connected to, and that can be chosen freely only for a new process.
TEST(ContextMenuWarning, RefusedPresentationWarnsInColourOnATerminal) {
  char self[4096];
  // readlink adds no terminating zero, so the length it returns is what bounds the path when the
  // command is built.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // The sharding variables are removed because a shard setting could leave the one selected test
  // out, and the output variable so that the child does not write over the parent's report.
  const std::string child = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_OUTPUT ") +
                            kWarningChildEnv + "=1 '" + std::string(self, static_cast<size_t>(n)) +
                            "' --gtest_filter=ContextMenuFlow.WarningChild";
  const std::string message = "context menu presentation failed: InvalidOperand";
  // The expected lines come from the program's own formatter, so the colour codes are not spelled
  // out in the test.
  char plain[256], coloured[256];
  const std::string plainLine(plain, formatWarningLine("omber_context_menu", message, false, plain));
  const std::string colouredLine(coloured, formatWarningLine("omber_context_menu", message, true, coloured));
  ASSERT_EQ(plainLine, "warning(omber_context_menu): " + message);
  // If both forms were the same, the two cases could not tell a terminal from a pipe.
  ASSERT_NE(colouredLine, plainLine);
  // script runs the child on a pseudo-terminal and, with -e, passes its exit status on, so the
  // status check works for both cases. The line is kept as a reference because its address later
  // tells which case is running.
  struct Case {
    const char* name;
    std::string command;
    const std::string& line;
  } cases[] = {
      {"standard error to a pipe", child + " 2>&1", plainLine},
      {"standard error on a terminal", "script -qec \"" + child + "\" /dev/null", colouredLine},
  };
  for (const auto& c : cases) {
    const auto run = test::runCommand(c.command);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << c.name << "\n" << run.out;
    // One warning: UnsupportedService is not a fault.
    const size_t first = run.out.find("presentation failed");
    // The search starts behind the first hit, so any second warning is found, whatever error it
    // names.
    EXPECT_EQ(run.out.find("presentation failed", first + 1), std::string::npos) << c.name;
    EXPECT_EQ(run.out.find("UnsupportedService"), std::string::npos) << c.name;
    // The escape byte starts the colour codes, so the output through the pipe must not contain
    // one.
    EXPECT_EQ(run.out.find('\x1b') != std::string::npos, &c.line == &colouredLine) << c.name;
  }
}

}  // namespace
