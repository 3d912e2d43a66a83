// The stand-in's menus and input events: application-local monitors (order,
// masks, swallowing, removal while an event is out), key equivalents
// compared as the window system compares them, picking items by their
// titles, actions through the responder chain, and the lines that say where
// a key went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/application.hpp"
#include "standin/call_log.hpp"
#include "support/standin_support.hpp"

namespace vorlin::test::standin_menu_events_test {

using namespace vorlin::standin;
namespace flag = modifier_flag;

// An application on the virtual clock and the call-log lines of one test.
struct AppGuard : vorlin::test::AppGuard {
  vorlin::test::CallLogLines log;
  // Refers to the vector inside log, so it shows lines logged after construction too. It has to be
  // declared after log, because members are initialised in that order.
  std::vector<std::string>& calls = log.lines;
};

// Puts the same text in characters and charactersIgnoringModifiers, so a test that wants a shifted
// key passes the shifted letter itself. With w left null the event names no window, and a key that
// no menu takes goes to the key window, if there is one.
InputEvent key(std::string_view chars, uint64_t flags, Window* w = nullptr) {
  InputEvent e;
  e.type = InputEventType::key_down;
  EXPECT_TRUE(e.characters.assign(chars));
  EXPECT_TRUE(e.charactersIgnoringModifiers.assign(chars));
  e.modifierFlags = flags;
  e.window = w;
  return e;
}

// What a target saw: the titles of the items it carried out.
struct Target {
  std::vector<std::string> performed;
  static void perform(void* t, MenuItem& sender) {
    static_cast<Target*>(t)->performed.emplace_back(sender.title.view());
  }
};

// Builds an item that carries out its action through the perform callback, with target handed back
// as the first argument. The item keeps a bare pointer, so target must stay alive while the item
// can still be chosen. A key taken this way leaves no line in the call log.
MenuItem* addItem(Menu& menu, std::string_view title, std::string_view keyEquivalent, uint64_t mask, Target* target) {
  MenuItem* item = menu.addItem();
  EXPECT_NE(item, nullptr);
  EXPECT_TRUE(item->title.assign(title));
  EXPECT_TRUE(item->action.assign("act:"));
  EXPECT_TRUE(item->setKeyEquivalent(keyEquivalent));
  item->setKeyEquivalentModifierMask(mask);
  item->target = target;
  item->perform = &Target::perform;
  return item;
}

// Returns the new submenu rather than the item that holds it, so calls can be nested to build
// deeper levels.
Menu* addSubmenu(Menu& menu, std::string_view title) {
  MenuItem* item = menu.addItem();
  auto* sub = new Menu();
  EXPECT_TRUE(item->title.assign(title));
  EXPECT_TRUE(sub->title.assign(title));
  item->setSubmenu(sub);
  return sub;
}

// A monitor's context: handle writes down what it was given and returns passOn, where false
// swallows the event. A removeToken of 0 means there is nothing to remove, which works because
// addLocalMonitor returns 0 for a refusal and not for a real monitor. Set app before setting
// removeToken, since handle calls through it.
struct Seen {
  std::vector<std::string> order;
  std::string name;
  bool passOn = true;
  Application* app = nullptr;
  uint64_t removeToken = 0;
  static bool handle(void* c, const InputEvent& e) {
    auto* s = static_cast<Seen*>(c);
    // Gives name:type@x,y with the enum's number and whole coordinates: a left mouse down at 3,4
    // seen by monitor a becomes "a:2@3,4".
    s->order.push_back(s->name + ":" + std::to_string(static_cast<int>(e.type)) + "@" +
                       std::to_string(static_cast<int>(e.x)) + "," + std::to_string(static_cast<int>(e.y)));
    // Runs inside the dispatch of the event, so the application's table of monitors changes while
    // it is still being walked.
    if (s->removeToken != 0) s->app->removeMonitor(s->removeToken);
    return s->passOn;
  }
};

TEST(StandinMonitors, SeeTheirTypesInInstallOrderUntilOneSwallows) {
  AppGuard g;
  Window* w = g.app->createWindow(1);
  ASSERT_NE(w, nullptr);
  Seen a{.name = "a"}, b{.name = "b"}, c{.name = "c"};
  // The masks overlap in key_down alone: a and b both see keys, a alone sees left clicks, b alone
  // right clicks, and c nothing but the other button.
  const uint64_t ta = g.app->addLocalMonitor(event_mask::key_down | event_mask::left_mouse_down, &Seen::handle, &a);
  const uint64_t tb = g.app->addLocalMonitor(event_mask::right_mouse_down | event_mask::key_down, &Seen::handle, &b);
  const uint64_t tc = g.app->addLocalMonitor(event_mask::other_mouse_down, &Seen::handle, &c);
  ASSERT_NE(ta, 0u);
  ASSERT_NE(tb, 0u);
  ASSERT_NE(tc, 0u);
  g.app->sendMouseDown(w, InputEventType::left_mouse_down, 3, 4);
  g.app->sendMouseDown(w, InputEventType::right_mouse_down, 5, 6);
  g.app->sendMouseDown(w, InputEventType::other_mouse_down, 7, 8);
  g.app->sendEvent(key("k", 0, w));
  // The key comes last with type 0 and coordinates 0,0, since key() sets no position.
  EXPECT_EQ(a.order, (std::vector<std::string>{"a:2@3,4", "a:0@0,0"}));
  EXPECT_EQ(b.order, (std::vector<std::string>{"b:3@5,6", "b:0@0,0"}));
  EXPECT_EQ(c.order, (std::vector<std::string>{"c:4@7,8"}));
  // Mouse downs the monitors passed on reach the view hit there (none: the
  // window).
  EXPECT_EQ(g.calls,
            (std::vector<std::string>{"mouse-down window=1 to=window", "mouse-down window=1 to=window",
                                      "mouse-down window=1 to=window", "key-down window=1 to=window chars=k"}));

  // A swallowed key stops there: no later monitor, no menu, no view.
  a.passOn = false;
  // Monitor a now answers false, so b stays at two entries and the call log at four lines.
  g.app->sendEvent(key("k", 0, w));
  EXPECT_EQ(b.order.size(), 2u);
  EXPECT_EQ(g.calls.size(), 4u);

  // A monitor removed while the event is out sees no more of it.
  a.passOn = true;
  a.app = g.app;
  a.removeToken = tb;
  // Monitor a takes b out and passes the event on. Although b was installed when the event was
  // sent, its count stays at two; a and c are the two monitors left.
  g.app->sendEvent(key("k", 0, w));
  EXPECT_EQ(b.order.size(), 2u);
  EXPECT_EQ(g.app->monitorCount(), 2u);
  g.app->removeMonitor(ta);
  g.app->removeMonitor(ta);  // twice: ignored
  g.app->removeMonitor(tc);
  EXPECT_EQ(g.app->monitorCount(), 0u);
}

TEST(StandinMonitors, RefuseNoHandlerNoMaskAndAFullTable) {
  AppGuard g;
  Seen s;
  EXPECT_EQ(g.app->addLocalMonitor(event_mask::key_down, nullptr, &s), 0u);
  EXPECT_EQ(g.app->addLocalMonitor(0, &Seen::handle, &s), 0u);
  // The same handler and context may be installed repeatedly, each time using up one place in the
  // table, so this loop fills it and the next request gets 0.
  for (size_t i = 0; i < Application::kMonitorCapacity; ++i) {
    EXPECT_NE(g.app->addLocalMonitor(event_mask::key_down, &Seen::handle, &s), 0u);
  }
  EXPECT_EQ(g.app->addLocalMonitor(event_mask::key_down, &Seen::handle, &s), 0u);
}

TEST(StandinMenus, KeyEquivalentsCompareAsTheWindowSystemDoes) {
  // The item is described by keyEquivalent and mask, the event by typed and flags; taken says
  // whether the item should carry out its action.
  struct Case {
    const char* name;
    const char* keyEquivalent;
    uint64_t mask;
    const char* typed;
    uint64_t flags;
    bool taken;
  };
  // Modifiers have to match exactly, apart from caps lock and function. An upper case equivalent
  // adds shift to its mask: "Z" with command matches command and shift, while "z" with command
  // refuses the extra shift.
  const Case cases[] = {
      {"plain", "z", flag::command, "z", flag::command, true},
      {"upper case asks for shift", "Z", flag::command, "Z", flag::command | flag::shift, true},
      {"upper case without shift", "Z", flag::command, "z", flag::command, false},
      {"extra shift", "z", flag::command, "Z", flag::command | flag::shift, false},
      {"shift in the mask", "k", flag::command | flag::shift, "K", flag::command | flag::shift, true},
      {"caps lock and function do not count", "z", flag::command, "z", flag::command | flag::caps_lock | flag::function,
       true},
      {"extra option", "z", flag::command, "z", flag::command | flag::option, false},
      {"missing command", "z", flag::command, "z", 0, false},
      {"function key", "\xEF\x9C\x88", 0, "\xEF\x9C\x88", flag::function, true},
      {"other key", "z", flag::command, "x", flag::command, false},
      {"no key equivalent", "", 0, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppGuard g;
    Target t;
    auto* bar = new Menu();
    Menu* edit = addSubmenu(*bar, "Edit");
    // Nested one level deeper: submenus are walked.
    addItem(*addSubmenu(*edit, "More"), "Item", c.keyEquivalent, c.mask, &t);
    g.app->setMainMenu(bar);
    g.app->sendEvent(key(c.typed, c.flags));
    EXPECT_EQ(t.performed.size(), c.taken ? 1u : 0u);
    // A key the menu takes stops there without a log line; one it does not take travels on and
    // leaves a single key-down line.
    EXPECT_EQ(g.calls.size(), c.taken ? 0u : 1u);
  }
}

TEST(StandinMenus, KeyLookupsFollowEveryChangeOfTheItems) {
  AppGuard g;
  Target t;
  auto* bar = new Menu();
  // The bar is installed while still empty, so every later step has to reach the key lookup
  // without another setMainMenu.
  g.app->setMainMenu(bar);
  MenuItem* fileItem = bar->addItem();
  // A submenu filled before it is attached.
  auto* file = new Menu();
  MenuItem* open = addItem(*file, "Open", "o", flag::command, &t);
  fileItem->setSubmenu(file);
  // Sends the key and reports whether an item performed, by comparing the count before and after.
  // Each success therefore also adds a title to the list checked at the end.
  const auto taken = [&](const char* typed, uint64_t flags) {
    const size_t before = t.performed.size();
    g.app->sendEvent(key(typed, flags));
    return t.performed.size() > before;
  };
  EXPECT_TRUE(taken("o", flag::command));
  open->setKeyEquivalent("p");
  EXPECT_FALSE(taken("o", flag::command));
  EXPECT_TRUE(taken("p", flag::command));
  // The new mask replaces the old one, so command alone no longer matches and option must be held
  // too.
  open->setKeyEquivalentModifierMask(flag::command | flag::option);
  EXPECT_FALSE(taken("p", flag::command));
  EXPECT_TRUE(taken("p", flag::command | flag::option));
  // Disabling the item in the bar shuts off the keys of the whole submenu below it, although Open
  // itself stays enabled.
  fileItem->setEnabled(false);
  EXPECT_FALSE(taken("p", flag::command | flag::option));
  fileItem->setEnabled(true);
  EXPECT_TRUE(taken("p", flag::command | flag::option));
  // Items added below a submenu later count as well, two levels down.
  Menu* more = addSubmenu(*file, "More");
  addItem(*more, "Deep", "d", flag::control, &t);
  EXPECT_TRUE(taken("d", flag::control));
  // A separator takes no key, even though Deep still has its title, action and target.
  more->itemAt(0)->setSeparator(true);
  EXPECT_FALSE(taken("d", flag::control));
  // Detaching the submenu takes its keys out of the lookup. The pointers file, open and more are
  // not used after this.
  fileItem->setSubmenu(nullptr);
  EXPECT_FALSE(taken("p", flag::command | flag::option));
  EXPECT_EQ(t.performed, (std::vector<std::string>{"Open", "Open", "Open", "Open", "Deep"}));
}

TEST(StandinMenus, DisabledItemsAndSeparatorsTakeNothing) {
  AppGuard g;
  Target t;
  auto* bar = new Menu();
  Menu* file = addSubmenu(*bar, "File");
  addItem(*file, "Off", "o", flag::command, &t)->setEnabled(false);
  addItem(*file, "Line", "l", flag::command, &t)->setSeparator(true);
  // Shares its key with the disabled Off above it: the search has to go past Off and reach this
  // one.
  addItem(*file, "Open", "o", flag::command, &t);
  MenuItem* recent = file->addItem();
  ASSERT_TRUE(recent->title.assign("Recent"));
  recent->setSubmenu(new Menu());
  // Has no key equivalent, so it can be reached by its path alone.
  addItem(*recent->submenu(), "Doc", "", 0, &t);
  g.app->setMainMenu(bar);

  g.app->sendEvent(key("o", flag::command));
  g.app->sendEvent(key("l", flag::command));
  EXPECT_EQ(t.performed, (std::vector<std::string>{"Open"}));
  EXPECT_EQ(g.calls, (std::vector<std::string>{"key-down to=none chars=l"}));

  // A path names one title per level, split at the slashes. It must end at an enabled item that
  // can perform: File and File/Recent merely hold submenus, so choosing them fails.
  const std::pair<const char*, bool> paths[] = {
      {"File/Off", false},       {"File/Line", false},   {"File/Open", true},
      {"File/Recent/Doc", true}, {"File/Recent", false}, {"File", false},
      {"File/Nope", false},      {"Nope/Open", false},   {"", false},
  };
  for (const auto& [path, chosen] : paths) EXPECT_EQ(g.app->chooseMenuItem(path), chosen) << path;
  EXPECT_EQ(t.performed, (std::vector<std::string>{"Open", "Open", "Doc"}));
  recent->setEnabled(false);  // a disabled item does not open its submenu
  EXPECT_FALSE(g.app->chooseMenuItem("File/Recent/Doc"));
}

TEST(StandinMenus, ABarReplacedByItsOwnItemLivesUntilTheActionReturns) {
  AppGuard g;
  struct Replacer {
    Application* app;
    std::string titleAfter;
    static void perform(void* t, MenuItem& sender) {
      auto* r = static_cast<Replacer*>(t);
      // Replacing the bar twice also discards the menu that the first call installed. The old bar
      // holds sender and has to outlive both calls, as the title is read afterwards.
      r->app->setMainMenu(new Menu());
      r->app->setMainMenu(new Menu());
      r->titleAfter = sender.title.view();
    }
  } r{g.app, {}};
  auto* bar = new Menu();
  MenuItem* item = addSubmenu(*bar, "File")->addItem();
  ASSERT_TRUE(item->title.assign("Swap"));
  item->target = &r;
  item->perform = &Replacer::perform;
  g.app->setMainMenu(bar);
  // The windows menu points into the bar, so replacing the bar must reset it to null rather than
  // leave it pointing at a menu that is gone.
  g.app->setWindowsMenu(bar->itemAt(0)->submenu());
  EXPECT_TRUE(g.app->chooseMenuItem("File/Swap"));
  EXPECT_EQ(r.titleAfter, "Swap");
  EXPECT_EQ(g.app->windowsMenu(), nullptr);
  EXPECT_EQ(g.app->mainMenu()->itemCount(), 0u);
}

TEST(StandinMenus, ActionsWithoutTargetTravelTheResponderChain) {
  AppGuard g;
  Window* w = g.app->createWindow(1);
  Window* other = g.app->createWindow(2);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(other, nullptr);
  View* field = g.app->addView(1, "field", nullptr);
  field->acceptsFirstResponder = true;
  ASSERT_TRUE(g.app->makeFirstResponder(w, field));
  g.app->makeKeyAndOrderFront(w);
  bool terminated = false;
  g.app->setWillTerminateObserver([](void* t) { *static_cast<bool*>(t) = true; }, &terminated);

  auto* bar = new Menu();
  Menu* window = addSubmenu(*bar, "Window");
  // Title and action are the same text, so a path spells out the action it sends. The item with
  // the empty action also has an empty title and is reached by "Window/".
  for (const char* action : {"performZoom:", "performMiniaturize:", "copy:", "", "terminate:"}) {
    MenuItem* item = window->addItem();
    ASSERT_TRUE(item->title.assign(action));
    ASSERT_TRUE(item->action.assign(action));
  }
  g.app->setMainMenu(bar);
  // Keys go to the key window's first responder, or to the event's window.
  g.app->sendEvent(key("a b", 0));
  // The event's own window wins over the key window. This one was given no first responder, so the
  // key is logged as going to the window itself.
  g.app->sendEvent(key("%=", 0, other));
  EXPECT_TRUE(g.app->chooseMenuItem("Window/performZoom:"));
  EXPECT_TRUE(w->zoomed);
  EXPECT_TRUE(g.app->chooseMenuItem("Window/performMiniaturize:"));
  EXPECT_TRUE(w->miniaturized);
  // Miniaturizing the key window leaves no key window; the other window does not take its place.
  EXPECT_EQ(g.app->keyWindow(), nullptr);
  // Still counts as sent with no key window, and is logged like the others.
  EXPECT_TRUE(g.app->chooseMenuItem("Window/copy:"));
  EXPECT_FALSE(g.app->chooseMenuItem("Window/"));  // no action: nothing to send
  EXPECT_TRUE(g.app->chooseMenuItem("Window/terminate:"));
  EXPECT_TRUE(terminated);
  EXPECT_EQ(g.calls, (std::vector<std::string>{
                         "key-down window=1 to=field chars=a%20b",
                         "key-down window=2 to=window chars=%25%3D",
                         "action performZoom: to=first-responder",
                         "action performMiniaturize: to=first-responder",
                         "action copy: to=first-responder",
                         "action terminate: to=first-responder",
                     }));
}

TEST(StandinCallLog, LinesEncodeTheirTextsAndStopAtTheirRoom) {
  call_log::LineBuilder line;
  // The explicit length of 11 counts bytes, and the two bytes of the last letter are encoded
  // separately as %C3%A4.
  line.word("about-panel").text("name", std::string("a b%c=d\x01\x7F\xC3\xA4", 11)).number("n", 0).number("m", 42);
  EXPECT_EQ(line.view(), "about-panel name=a%20b%25c%3Dd%01%7F%C3%A4 n=0 m=42");
  call_log::LineBuilder big;
  // Each round adds about nine bytes, " x=%25%25", or some 36000 in all, enough to overrun the
  // builder. The cut mark has to fit within kCapacity too.
  for (int i = 0; i < 4000; ++i) big.text("x", "%%");
  EXPECT_LE(big.view().size(), call_log::LineBuilder::kCapacity);
  EXPECT_TRUE(big.view().ends_with(" …cut"));
  InputEvent e;
  // Text one byte too long is refused whole instead of being shortened, so the field stays empty;
  // exactly kCapacity bytes still fit.
  EXPECT_FALSE(e.characters.assign(std::string(EventText::kCapacity + 1, 'x')));
  EXPECT_EQ(e.characters.view(), "");
  EXPECT_TRUE(e.characters.assign(std::string(EventText::kCapacity, 'x')));
}

}  // namespace vorlin::test::standin_menu_events_test
