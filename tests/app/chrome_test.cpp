// App-drawn chrome around the main tree and the in-canvas context menu, on
// the headless platform: a small app draws numbered rectangles as chrome and,
// while a fallback target is stored for it, a menu of three items whose
// bindings carry fewer messages than there are items.
#include "vorlin/app/chrome.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/app/loop.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"

namespace vorlin::test::ui_app_chrome_test {

namespace ua = runtime::ui_app;
using commands::CanvasCommand;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using windows_harness::Headless;
using windows_harness::surfaceFrameEvent;

constexpr uint64_t kChromeBase = 9000;  // object ids of the chrome commands
constexpr uint64_t kButton = 20, kOwner = 21, kMenu = 500, kFirstItem = 501, kItems = 3;

// A default message has kind 0 and id 0. The tests dispatch it just to make the app rebuild, and
// it still ends up in received.
struct ChMsg {
  int kind = 0;  // 0 press, 1 menu item
  uint64_t id = 0;
};

// The model holds both the switches a test turns and the record of what the app did. Tests write
// the fields directly and then dispatch a message, because it is the rebuild that reads them
// again.
struct ChModel {
  uint64_t produce = 3;  // chrome commands the hook writes
  float shade = 0.5f;    // their colour
  size_t extraButtons = 0;
  bool drawsMenu = true;
  // With fewer messages than kItems the last items have an id but nothing to send: at 2, items 501
  // and 502 are bound and 503 is not.
  size_t menuMessages = 2;  // messages bound for the three items
  // Overwritten by each run of chView, in the main view and in the window alike, so it tells of
  // the latest build and is empty when that build got no anchor.
  std::optional<uint64_t> seenAnchor;
  std::vector<ChMsg> received;
  bool slot = false;  // declares the window "pill" with the canvas "pill-canvas"
};

// Ignores the laid-out nodes and depends on the model and the surface height alone, so two
// rebuilds with the same model give equal commands. The unchanged-list test rests on that.
Status chromeHook(const ChModel& m, ua::ChromeCommandList& list, ua::SurfaceSize surface, const tokens::DesignTokens&,
                  std::span<const WidgetLayoutNode>) {
  for (uint64_t i = 0; i < m.produce; ++i) {
    commands::FillRect f{};
    f.objectId = kChromeBase + i;
    f.paint = commands::Paint::ofColor({m.shade, 0, 0, 1});
    // The remainder keeps a large batch inside the 320 wide surface: command 299 sits at x 299 and
    // command 300 at x 0 again. Their object ids stay distinct.
    f.rect = {static_cast<float>(i % 300), 0, 1, surface.height};
    VORLIN_TRY(list.append(CanvasCommand::of(f)));
  }
  return {};
}

Status chView(Widget& out, ui::Ui& b, const ChModel& m) {
  // The view receives a const model, yet the test needs to know which anchor the build was given.
  // The app's model is not itself a const object, so writing through the cast is defined.
  auto& model = const_cast<ChModel&>(m);
  model.seenAnchor = b.contextMenuFallbackAnchor;
  const bool menu = b.contextMenuFallbackAnchor.has_value() && m.drawsMenu;
  // The menu, when there is one, takes one more child slot at the very end, after the two fixed
  // buttons and the extra ones. Its items come from a second allocation because they are the
  // menu's children, not the root's.
  std::span<Widget> kids = b.widgets(2 + m.extraButtons + (menu ? 1 : 0));
  std::span<Widget> items = menu ? b.widgets(kItems) : std::span<Widget>{};
  // At least two children are asked for, so an empty span there means the builder had no room. For
  // the items an empty span is also the normal value without a menu, hence the extra condition.
  if (kids.empty() || (menu && items.empty())) return fail(ErrorName::OutOfMemory);
  kids[0].kind = WidgetKind::button;
  kids[0].id = kButton;
  kids[0].frame = {0, 0, 60, 20};
  b.message(kButton, ui::HandlerKind::press, ChMsg{0, kButton});
  kids[1].kind = WidgetKind::button;
  kids[1].id = kOwner;
  kids[1].frame = {0, 0, 60, 20};
  for (size_t i = 0; i < m.extraButtons; ++i) {
    kids[2 + i].kind = WidgetKind::button;
    kids[2 + i].id = 1000 + i;
    kids[2 + i].frame = {0, 0, 60, 20};
    kids[2 + i].text = "more";
  }
  if (menu) {
    Widget& list = kids[kids.size() - 1];
    list.kind = WidgetKind::column;
    list.id = kMenu;
    std::vector<uint64_t> ids;
    std::vector<std::optional<ChMsg>> messages;
    for (uint64_t i = 0; i < kItems; ++i) {
      items[i].kind = WidgetKind::menu_item;
      items[i].id = kFirstItem + i;
      items[i].frame = {0, 0, 80, 20};
      ids.push_back(kFirstItem + i);
      // The id field carries the item's position, so a received message tells which item was
      // chosen: item 502 sends kind 1 with id 1.
      if (i < m.menuMessages) messages.push_back(ChMsg{1, i});
    }
    list.children = items;
    // The messages are bound to the menu as one list, not to the items. An item finds its message
    // by its place in the ids given on the next line, so both lists must keep the same order.
    b.contextMenu<ChMsg>(kMenu, messages);
    b.showContextMenuFallback(kMenu, kOwner, ids);
  }
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = kids;
  return {};
}

void chUpdate(ChModel& m, const ChMsg& msg) { m.received.push_back(msg); }

// The window shows the same tree with the same widget ids as the main view, so a widget id alone
// can't tell the two apart and the canvas label has to.
Status chWindowView(Widget& out, ui::Ui& b, const ChModel& m, std::string_view) { return chView(out, b, m); }

// An empty result declares no window. Otherwise the declaration is written into the caller's
// scratch and a prefix of it is returned, so nothing here has to outlive the call.
std::span<const ua::WindowDeclarationOf<ChMsg>> chWindows(const ChModel& m,
                                                          std::span<ua::WindowDeclarationOf<ChMsg>> scratch) {
  if (!m.slot || scratch.empty()) return {};
  // Resets the entry first, so that a field not set below can't keep a value left there earlier.
  scratch[0] = {};
  scratch[0].label = "pill";
  scratch[0].canvasLabel = "pill-canvas";
  scratch[0].title = "Pill";
  scratch[0].width = 200;
  scratch[0].height = 100;
  return scratch.first(1);
}

using ChApp = ua::UiAppWithFeatures<ChModel, ChMsg>;

// A test calls start first, then drives the app by events or by dispatch. TearDown destroys the
// app while h, a member of the fixture, is still alive.
struct Chrome : ::testing::Test {
  Headless h;
  ChApp* app = nullptr;

  void TearDown() override { ChApp::destroy(app); }

  // The hook, the counts and the window functions are set in either case. The chrome argument
  // switches just the flag, and chWindows declares nothing until the model's slot is true.
  ChApp::Options options(uint64_t before, uint64_t after, bool max, bool chrome = true) {
    ChApp::Options o;
    o.canvasLabel = "console";
    o.appId = "dev.vorlin.chrome";
    o.updateNoEffects = &chUpdate;
    o.view = &chView;
    o.chromeDisplayList = chrome ? 1 : 0;
    o.chrome.beforeCount = before;
    o.chrome.afterCount = after;
    o.chrome.beforeCountIsMax = max ? 1 : 0;
    o.chrome.chromeFn = &chromeHook;
    o.windowView = &chWindowView;
    o.windowsFn = &chWindows;
    return o;
  }

  // The view must exist and the model must be filled in before the frame event, since that event
  // makes the first build. Its status is returned, so a failing first build shows up in the test's
  // assertion on start.
  Status start(const ChApp::Options& o, uint64_t produce = 3, size_t extraButtons = 0) {
    h.reserveMain();
    if (auto r = h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}); !r) {
      return r;
    }
    app = ChApp::create(o);
    if (app == nullptr) return fail(ErrorName::OutOfMemory);
    app->model.produce = produce;
    app->model.extraButtons = extraButtons;
    const RuntimeEvent f = surfaceFrameEvent(1, "console", 320, 240);
    return ChApp::eventFn(app, h.rt, &f);
  }

  Status send(const RuntimeEvent& e) { return ChApp::eventFn(app, h.rt, &e); }

  // Looks the view up on each call, so a test holds no reference across a rebuild. The main view
  // must be there, as the index is dereferenced unchecked.
  runtime::view::RuntimeView& view() {
    return h.rt->views[*runtime::canvas_frame::runtimeFindViewIndex(*h.rt, 1, "console")];
  }
  // Lists the ids in paint order: the front of the list lies underneath and the back on top.
  std::vector<uint64_t> objectIds() {
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < view().displayList.commandCount; ++i) {
      out.push_back(view().displayList.commands[i].objectId());
    }
    return out;
  }
  static bool isChrome(uint64_t id) { return id >= kChromeBase && id < kChromeBase + 4096; }

  // The anchor is just a number to this app. The tests pass a different one where they check that
  // the very same value comes back in seenAnchor.
  Status request(uint64_t widget, uint64_t anchor, std::string_view label = "console", uint64_t window = 1) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_context_menu_request;
    e.canvas.windowId = window;
    e.canvas.label = label;
    e.canvas.widgetId = widget;
    e.canvas.anchor = anchor;
    return send(e);
  }
  // The window id stays 1 whichever label is passed, so the choice made in the window slot's menu
  // is found by its canvas label.
  Status release(uint64_t pressed, std::string_view label = "console") {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_pointer;
    e.canvas.windowId = 1;
    e.canvas.label = label;
    e.pointer.phase = 3;
    e.pointer.clickCount = 1;
    e.pointer.pressedWidgetId = pressed;
    e.pointer.hasPressed = true;
    return send(e);
  }
};

// With exact counts the produced number must equal before plus after. With an upper bound the
// commands over the tree are still required in full, and what remains goes under it if it is no
// more than before. For 2 and 1, one command splits into 0 and 1, four would leave 3 under and are
// refused, and none lacks the one that must go over.
TEST(ChromeCounting, ExactAndMaxCountsSplitTheCommands) {
  // The largest 64-bit value. Adding 2 wraps to 1 and adding 1 wraps to 0, just the produced
  // counts of the rows that use them, so comparing with a plain sum would accept both. As an upper
  // bound with nothing over, it simply lets 5 commands go under.
  constexpr uint64_t kAll = ~uint64_t{0};
  const struct {
    uint64_t produced, before, after;
    bool max;
    std::optional<std::pair<uint64_t, uint64_t>> split;
  } cases[] = {
      {3, 2, 1, false, std::pair{2, 1}},
      {4, 2, 1, false, std::nullopt},
      {2, 2, 1, false, std::nullopt},
      {0, 0, 0, false, std::pair{0, 0}},
      {1, 2, 1, true, std::pair{0, 1}},
      {3, 2, 1, true, std::pair{2, 1}},
      {4, 2, 1, true, std::nullopt},
      {0, 2, 1, true, std::nullopt},
      // Declared counts whose sum wraps around never match by accident.
      {1, kAll, 2, false, std::nullopt},
      {0, kAll, 1, false, std::nullopt},
      {5, kAll, 0, true, std::pair{5, 0}},
  };
  for (const auto& c : cases) {
    const auto r = ua::chromeSplit(c.produced, {c.before, c.after, c.max});
    if (!c.split) {
      ASSERT_FALSE(r) << c.produced << " of " << c.before << "+" << c.after;
      EXPECT_EQ(r.error(), ErrorName::InvalidChromeCommandCount);
      continue;
    }
    ASSERT_TRUE(r) << c.produced << " of " << c.before << "+" << c.after;
    EXPECT_EQ(r->under, c.split->first);
    EXPECT_EQ(r->over, c.split->second);
  }
}

TEST_F(Chrome, TwoCommandsGoUnderTheTreeAndOneOver) {
  ASSERT_TRUE(start(options(2, 1, false)));
  const auto ids = objectIds();
  ASSERT_GT(ids.size(), 3u);
  EXPECT_EQ(ids[0], kChromeBase);
  EXPECT_EQ(ids[1], kChromeBase + 1);
  EXPECT_EQ(ids.back(), kChromeBase + 2);
  size_t widgetCommands = 0;
  // Starts behind the two commands underneath and stops before the last one, so it sees the tree's
  // own commands and none of the chrome.
  for (size_t i = 2; i + 1 < ids.size(); ++i) {
    EXPECT_FALSE(isChrome(ids[i]));
    widgetCommands += ids[i] / 16 == kButton ? 1 : 0;
  }
  EXPECT_GT(widgetCommands, 0u) << "the tree is painted between the chrome";
  EXPECT_EQ(view().widgets.chromeUnder, 2u);
  EXPECT_EQ(view().widgets.chromeOver, 1u);
  EXPECT_TRUE(app->state.mainTreeInstalled);
  EXPECT_TRUE(view().widgets.hasLayout());

  // A refresh of the widgets (hover, focus) keeps the chrome around them.
  view().widgets.hoveredWidgetId = kButton;
  // The refresh is given the runtime and a view index but no app, so it can't call the hook. The
  // chrome it leaves in the list must come from what the view already holds.
  ASSERT_TRUE(runtime::canvas_widget_display::refreshCanvasWidgetDisplayList(
      *h.rt, *runtime::canvas_frame::runtimeFindViewIndex(*h.rt, 1, "console")));
  const auto after = objectIds();
  EXPECT_EQ(after[0], kChromeBase);
  EXPECT_EQ(after[1], kChromeBase + 1);
  EXPECT_EQ(after.back(), kChromeBase + 2);
}

TEST_F(Chrome, AWrongCountFailsTheRebuildAndKeepsThePreviousList) {
  ASSERT_TRUE(start(options(2, 1, false)));
  const auto before = objectIds();
  const uint64_t revision = view().displayList.revision;
  const uint64_t rebuilds = app->state.rebuilds;
  // Four commands against an exact 2 plus 1. The failure has to leave no trace: the rebuild
  // counter, the stored list and its revision are compared with the values taken before.
  app->model.produce = 4;
  const Status r = app->dispatch(*h.rt, ChMsg{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InvalidChromeCommandCount);
  EXPECT_EQ(app->state.rebuilds, rebuilds);
  EXPECT_TRUE(app->state.treeValid) << "the failed build went into the other arena";
  EXPECT_EQ(objectIds(), before);
  EXPECT_EQ(view().displayList.revision, revision);
}

TEST_F(Chrome, AnUpperBoundAllowsNothingUnderTheTree) {
  // One command against an upper bound of 2 and exactly 1 over: the single command is drawn over
  // the tree, so the list starts with a widget's command.
  ASSERT_TRUE(start(options(2, 1, true), 1));
  auto ids = objectIds();
  ASSERT_GT(ids.size(), 1u);
  EXPECT_FALSE(isChrome(ids[0]));
  EXPECT_EQ(ids.back(), kChromeBase);
  EXPECT_EQ(view().widgets.chromeUnder, 0u);
  EXPECT_EQ(view().widgets.chromeOver, 1u);

  app->model.produce = 3;
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  ids = objectIds();
  EXPECT_EQ(ids[0], kChromeBase);
  EXPECT_EQ(ids[1], kChromeBase + 1);
  EXPECT_EQ(ids.back(), kChromeBase + 2);

  // Three of these four would have to go under the tree, one more than the bound of 2.
  app->model.produce = 4;
  const Status r = app->dispatch(*h.rt, ChMsg{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InvalidChromeCommandCount);
}

TEST_F(Chrome, ChromeAndTreePastTheListsRoomAreRefused) {
  // The tree alone: how many commands it paints.
  ASSERT_TRUE(start(options(0, 0, false), 0, 60));
  const uint64_t tree = view().displayList.commandCount;
  // Guards the premise of the next step: the tree has to be large enough that 2000 chrome commands
  // no longer fit beside it.
  ASSERT_GE(tree, 100u);
  const size_t laidOut = view().widgets.layoutNodes.span().size();
  // The declared count is raised along with the produced one, so the split succeeds and the
  // refusal comes from the list's room, not from a wrong count.
  app->options.chrome.beforeCount = 2000;
  app->model.produce = 2000;
  // One more button gives the refused tree a different number of layout nodes. Without it the size
  // check below could not tell the old layout from the new one.
  app->model.extraButtons += 1;
  const Status r = app->dispatch(*h.rt, ChMsg{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::DisplayListFull);
  EXPECT_EQ(view().displayList.commandCount, tree);
  // The refused tree's layout is not installed either: the view still
  // answers hits with the layout it shows.
  EXPECT_EQ(view().widgets.layoutNodes.span().size(), laidOut);
  // Chrome alone may fill the list to its last command.
  app->model.extraButtons = 0;
  // Back to no chrome and two buttons, to measure how many commands the small tree paints by
  // itself. This dispatch also shows that the app still rebuilds after the refusal.
  app->options.chrome.beforeCount = 0;
  app->options.chrome.afterCount = 0;
  app->model.produce = 0;
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  const uint64_t small = view().displayList.commandCount;
  // Chrome and small tree add up to exactly the list's limit. The chrome is declared to go over
  // the tree and depends on the tree painting the same number of commands again.
  app->options.chrome.afterCount = commands::kMaxDisplayListCommands - small;
  app->model.produce = app->options.chrome.afterCount;
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  EXPECT_EQ(view().displayList.commandCount, commands::kMaxDisplayListCommands);
}

TEST_F(Chrome, AnUnchangedListDamagesNothing) {
  ASSERT_TRUE(start(options(2, 1, false)));
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  // Damage and the frame flag still hold what the builds so far asked for. They are emptied by
  // hand, so what stands there after the next dispatch comes from it alone.
  h.rt->damage.clear();
  h.rt->frameNeeded = false;
  const uint64_t requests = h.np->counters.surfaceFrameRequests;
  const uint64_t rebuilds = app->state.rebuilds;
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  EXPECT_EQ(app->state.rebuilds, rebuilds + 1);
  // The installed tree still asks for its one frame.
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_FALSE(h.rt->frameNeeded);

  // A new colour of the chrome: one request, its rectangles damaged.
  app->model.shade = 0.9f;
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  // Counted from before both dispatches: one request for the unchanged rebuild and one for this
  // one. The damage adds no request of its own.
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 2);
  ASSERT_FALSE(h.rt->damage.empty());
  EXPECT_TRUE(h.rt->frameNeeded);
}

TEST_F(Chrome, WithoutTheFlagTheTreeIsInstalledAlone) {
  // The hook and its counts of 2 and 1 are still set here, and just the flag is off.
  ASSERT_TRUE(start(options(2, 1, false, false)));
  for (const uint64_t id : objectIds()) EXPECT_FALSE(isChrome(id));
  EXPECT_EQ(view().widgets.chromeUnder, 0u);
}

// --- The context-menu fallback.

TEST(FallbackTarget, BelongsToTheViewOfItsLabel) {
  ua::UiAppState* state = pageAlloc<ua::UiAppState>();
  ASSERT_NE(state, nullptr);
  // The memory comes from pageAlloc, so the object is constructed in place. For the same reason
  // the end of the test calls the destructor by hand before pageFree.
  new (state) ua::UiAppState();
  // Before a target is set no label matches, not even the empty one.
  EXPECT_FALSE(ua::contextMenuFallbackTargetForLabel(*state, "console"));
  EXPECT_FALSE(ua::contextMenuFallbackTargetForLabel(*state, ""));
  state->fallbackTarget.set = true;
  state->fallbackTarget.widgetId = 21;
  state->fallbackTarget.anchor = 77;
  (void)state->fallbackTarget.label.assign("console");
  // Begins with the target's whole label and runs on for 64 characters, so a comparison that
  // looked at the prefix alone would wrongly match.
  const std::string longer = "console" + std::string(64, 'x');
  const struct {
    std::string_view label;
    bool belongs;
  } cases[] = {{"console", true}, {"Console", false}, {"console ", false}, {"", false}, {longer, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ua::contextMenuFallbackTargetForLabel(*state, c.label).has_value(), c.belongs) << c.label;
    EXPECT_EQ(ua::contextMenuFallbackAnchorForLabel(*state, c.label).has_value(), c.belongs) << c.label;
  }
  EXPECT_EQ(ua::contextMenuFallbackTargetForLabel(*state, "console"), 21u);
  EXPECT_EQ(ua::contextMenuFallbackAnchorForLabel(*state, "console"), 77u);
  // A target of the view without a label.
  state->fallbackTarget.label.clear();
  EXPECT_EQ(ua::contextMenuFallbackTargetForLabel(*state, ""), 21u);
  EXPECT_FALSE(ua::contextMenuFallbackTargetForLabel(*state, "console"));
  // A target of widget 0 is none.
  state->fallbackTarget.widgetId = 0;
  EXPECT_FALSE(ua::contextMenuFallbackTargetForLabel(*state, ""));
  state->~UiAppState();
  pageFree(state);
}

// The request stores a target and rebuilds, the view sees the anchor and draws the menu, and the
// tree reports it. Releasing on item 502, position 1, then sends message 1. The target is gone by
// the time of the rebuild that follows, which is why that build sees no anchor.
TEST_F(Chrome, ARequestBuildsTheMenuAndAnItemRunsItsMessage) {
  ASSERT_TRUE(start(options(0, 0, false, false)));
  EXPECT_FALSE(app->state.tree.fallbackMenuShown);
  ASSERT_TRUE(request(kOwner, 42));
  EXPECT_EQ(app->model.seenAnchor, 42u) << "the build received the anchor";
  ASSERT_TRUE(app->state.tree.fallbackMenuShown);
  EXPECT_EQ(app->state.tree.fallbackMenuId, kMenu);
  EXPECT_EQ(app->state.tree.fallbackTargetId, kOwner);
  EXPECT_EQ(app->contextMenuFallbackTargetForLabel("console"), kOwner);

  ASSERT_TRUE(release(kFirstItem + 1));
  ASSERT_EQ(app->model.received.size(), 1u);
  EXPECT_EQ(app->model.received[0].kind, 1);
  EXPECT_EQ(app->model.received[0].id, 1u);
  EXPECT_FALSE(app->state.fallbackTarget.set);
  EXPECT_FALSE(app->state.tree.fallbackMenuShown) << "the dispatch's rebuild drew no menu";
  EXPECT_FALSE(app->model.seenAnchor);
}

TEST_F(Chrome, AnItemBeyondTheMessagesClosesTheMenuByARebuild) {
  ASSERT_TRUE(start(options(0, 0, false, false)));
  // Item 503 is at position 2, past the end of two messages and of none. The second round also
  // shows that a menu closed this way can be opened again.
  for (const size_t messages : {size_t{2}, size_t{0}}) {
    app->model.menuMessages = messages;
    ASSERT_TRUE(request(kOwner, 1));
    ASSERT_TRUE(app->state.tree.fallbackMenuShown);
    // Taken after the request, which rebuilds too. With no message to dispatch, closing needs a
    // rebuild of its own, and that is the one counted.
    const uint64_t rebuilds = app->state.rebuilds;
    ASSERT_TRUE(release(kFirstItem + 2));
    EXPECT_TRUE(app->model.received.empty()) << messages;
    EXPECT_EQ(app->state.rebuilds, rebuilds + 1);
    EXPECT_FALSE(app->state.fallbackTarget.set);
    EXPECT_FALSE(app->state.tree.fallbackMenuShown);
  }
}

TEST_F(Chrome, AWidgetThatIsNoItemTakesTheOrdinaryRoad) {
  ASSERT_TRUE(start(options(0, 0, false, false)));
  ASSERT_TRUE(request(kOwner, 1));
  ASSERT_TRUE(release(kButton));
  ASSERT_EQ(app->model.received.size(), 1u);
  EXPECT_EQ(app->model.received[0].kind, 0);
  EXPECT_EQ(app->model.received[0].id, kButton);
  // The press rebuilt the view: the menu is still there for its target.
  EXPECT_TRUE(app->state.fallbackTarget.set);
  EXPECT_TRUE(app->state.tree.fallbackMenuShown);

  // Neither widget 0 nor any widget without a shown menu is an item.
  const ui::Tree shown = app->state.tree;
  EXPECT_FALSE(*app->dispatchContextMenuFallbackItem(*h.rt, shown, 0));
  ui::Tree hidden = shown;
  hidden.fallbackMenuShown = false;
  // The id is that of a real item. The cleared flag alone makes the answer false.
  EXPECT_FALSE(*app->dispatchContextMenuFallbackItem(*h.rt, hidden, kFirstItem));
  EXPECT_TRUE(app->state.fallbackTarget.set);
}

TEST_F(Chrome, AKeyOnAFocusedItemChoosesIt) {
  ASSERT_TRUE(start(options(0, 0, false, false)));
  ASSERT_TRUE(request(kOwner, 1));
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_keyboard;
  // Keyboard events carry their window, label and widget in their own part of the event, not in
  // the canvas part that pointer events use.
  e.keyboard.windowId = 1;
  e.keyboard.label = "console";
  e.keyboard.widgetId = kFirstItem;
  e.keyboard.hasWidgetId = true;
  e.keyboard.key = "enter";
  ASSERT_TRUE(send(e));
  ASSERT_EQ(app->model.received.size(), 1u);
  EXPECT_EQ(app->model.received[0].kind, 1);
  EXPECT_EQ(app->model.received[0].id, 0u);
  EXPECT_FALSE(app->state.fallbackTarget.set);
}

TEST_F(Chrome, AViewThatDrawsNoMenuGivesTheTargetUp) {
  ASSERT_TRUE(start(options(0, 0, false, false)));
  app->model.drawsMenu = false;
  // The view is given anchor 5 but draws nothing for it. If the target were kept, later builds
  // would go on receiving an anchor for a menu that never appears.
  ASSERT_TRUE(request(kOwner, 5));
  EXPECT_EQ(app->model.seenAnchor, 5u);
  EXPECT_FALSE(app->state.fallbackTarget.set);
  // The next build is an ordinary one.
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  EXPECT_FALSE(app->model.seenAnchor);
}

TEST_F(Chrome, AWindowSlotDrawsTheMenuOfItsOwnTarget) {
  ASSERT_TRUE(start(options(0, 0, false, false)));
  app->model.slot = true;
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  ASSERT_EQ(app->slotCount, 1u);
  const uint64_t window = app->slots[0].windowId;
  // Declaring the window opens the slot, but its tree is built when its own canvas gets a first
  // surface frame, so a request before this would find no tree.
  const RuntimeEvent f = surfaceFrameEvent(window, "pill-canvas", 200, 100);
  ASSERT_TRUE(send(f));
  ASSERT_TRUE(app->slots[0].treeValid);

  // Drops the default message that the dispatch above recorded, so that the count below covers the
  // menu choice alone.
  app->model.received.clear();
  ASSERT_TRUE(request(kOwner, 8, "pill-canvas", window));
  EXPECT_FALSE(app->state.tree.fallbackMenuShown) << "the main view's build got no anchor";
  ASSERT_TRUE(app->slots[0].tree.fallbackMenuShown);
  // Both views write this field, so the value 8 shows that the build which wrote last was the
  // window's.
  EXPECT_EQ(app->model.seenAnchor, 8u);
  EXPECT_EQ(app->contextMenuFallbackTargetForLabel("pill-canvas"), kOwner);

  ASSERT_TRUE(release(kFirstItem, "pill-canvas"));
  ASSERT_EQ(app->model.received.size(), 1u);
  EXPECT_EQ(app->model.received[0].kind, 1);
  EXPECT_EQ(app->model.received[0].id, 0u);
  EXPECT_FALSE(app->state.fallbackTarget.set);
  EXPECT_FALSE(app->slots[0].tree.fallbackMenuShown);
}

TEST_F(Chrome, ATargetOfAnotherViewStaysWhileTheMainViewRebuilds) {
  ASSERT_TRUE(start(options(0, 0, false, false)));
  // The main view's build gets no anchor and draws no menu, as in the test of the view that draws
  // none, but this target has another label and so isn't the main view's to give up.
  app->state.fallbackTarget.set = true;
  app->state.fallbackTarget.widgetId = 9;
  (void)app->state.fallbackTarget.label.assign("elsewhere");
  ASSERT_TRUE(app->dispatch(*h.rt, ChMsg{}));
  EXPECT_FALSE(app->model.seenAnchor);
  EXPECT_TRUE(app->state.fallbackTarget.set);
}

TEST(FallbackMenuBuild, TheTreeReportsTheMenuTheBuildDrew) {
  ui::Arena arena;
  std::vector<uint64_t> ids;
  for (uint64_t i = 0; i < 40; ++i) ids.push_back(kFirstItem + i);
  {
    ui::Ui b(arena);
    Widget root;
    root.kind = WidgetKind::column;
    b.showContextMenuFallback(kMenu, kOwner, ids);
    // The ids were copied: the caller's list may go.
    ids.assign(ids.size(), 0);
    const auto tree = ui::finalizeHandBuilt(b, root, tokens::DesignTokens{});
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->fallbackMenuShown);
    EXPECT_EQ(tree->fallbackMenuId, kMenu);
    EXPECT_EQ(tree->fallbackTargetId, kOwner);
    // Forty ids were passed and the list is cut to kContextMenuItems. The first ids are the ones
    // kept, in order, so position 31 still holds kFirstItem + 31.
    ASSERT_EQ(tree->fallbackItemIds.size(), ui::kContextMenuItems);
    EXPECT_EQ(tree->fallbackItemIds[0], kFirstItem);
    EXPECT_EQ(tree->fallbackItemIds[31], kFirstItem + 31);
  }
  // The first builder and its tree went out of scope with the block above, so nothing is left that
  // could read the arena's old contents.
  arena.reset();
  {
    // A build that draws no menu reports none, and an empty menu is shown
    // without items.
    ui::Ui b(arena);
    Widget root;
    const auto plain = ui::finalizeHandBuilt(b, root, tokens::DesignTokens{});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->fallbackMenuShown);
    EXPECT_TRUE(plain->fallbackItemIds.empty());
    ui::Ui e(arena);
    // Whether a menu is shown is recorded apart from its items, so an empty list must not be taken
    // for no menu.
    e.showContextMenuFallback(kMenu, kOwner, {});
    const auto empty = ui::finalizeHandBuilt(e, root, tokens::DesignTokens{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->fallbackMenuShown);
    EXPECT_TRUE(empty->fallbackItemIds.empty());
  }
  arena.release();
}

}  // namespace vorlin::test::ui_app_chrome_test
