// The status item after its installation: each rebuild asks the app's hook
// again and the headless platform sees only what changed, with one warning
// line per refused change; the runtime's mirror of the menu, which turns a
// chosen item into its command, follows only menus the platform took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/harness.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/flow.hpp"

namespace vorlin::test::ui_app_status {
namespace {

using namespace ui_app_harness;
using platform::types::TrayMenuItem;

// What the app's status item hook declares on the next rebuild.
struct StatusDeclared {
  // The starting title; `StatusLoop` returns to it for each new loop.
  std::string title = "WR";
  std::vector<TrayMenuItem> items;
};
// The hooks are plain functions without a context of their own, so what they declare and what they
// log live in globals.
StatusDeclared g_statusDeclared;
std::vector<std::string> g_statusCommands;

// Copies the declared items into the caller's scratch space and stops when it is full, so items
// beyond its size are dropped without an error. The returned span covers just the copied ones.
ua::StatusItemDeclaration statusHook(const CounterModel&, std::span<TrayMenuItem> scratch) {
  size_t n = 0;
  for (const TrayMenuItem& item : g_statusDeclared.items) {
    if (n == scratch.size()) break;
    scratch[n++] = item;
  }
  return {g_statusDeclared.title, scratch.first(n)};
}

// Turns whatever name arrives into an increment, unlike `counterCommand`, so each command leads to
// an update and a rebuild, and its name can be checked afterwards.
std::optional<CounterMsg> statusCommand(std::string_view name) {
  g_statusCommands.emplace_back(name);
  return CounterMsg{};
}

// Leaves `enabled` at its default, which is true: the hash test below counts on false being a
// change.
TrayMenuItem statusEntry(std::string_view label, std::string_view command, uint32_t id, bool separator = false) {
  return {.label = label, .command = command, .itemId = id, .separator = separator};
}

// The separator has id 0 and no command; the entries that can be chosen have distinct non-zero
// ids.
const std::vector<TrayMenuItem> kStatusMenu = {statusEntry("Open", "app.open", 1), statusEntry("", "", 0, true),
                                               statusEntry("Quit", "app.quit", 2)};
// Differs from `kStatusMenu` in the first label only, so ids and commands cannot be what reveals
// the change.
const std::vector<TrayMenuItem> kStatusMenuRenamed = {statusEntry("Open window", "app.open", 1),
                                                      statusEntry("", "", 0, true), statusEntry("Quit", "app.quit", 2)};
// The same three items in another order, to show that order alone counts as a change.
const std::vector<TrayMenuItem> kStatusMenuSwapped = {statusEntry("Quit", "app.quit", 2), statusEntry("", "", 0, true),
                                                      statusEntry("Open", "app.open", 1)};
// Refused because two entries share id 1.
const std::vector<TrayMenuItem> kStatusMenuDuplicateIds = {statusEntry("Open", "app.open", 1),
                                                           statusEntry("Also open", "app.other", 1)};
// Refused because a separator may not carry a command; the ids themselves are unique.
const std::vector<TrayMenuItem> kStatusMenuCommandSeparator = {statusEntry("Open", "app.open", 1),
                                                               statusEntry("", "app.quit", 2, true)};

// Title services that answer as some platforms do, counting their calls.
uint64_t g_statusTitleCalls = 0;
// This error switches title updates off for the rest of the loop's life, after a single warning.
Status titleUnsupported(void*, std::string_view) noexcept {
  ++g_statusTitleCalls;
  return fail(ErrorName::UnsupportedService);
}
// Any other error rejects just this title: the next different title is tried, and warned about,
// again.
Status titleRefused(void*, std::string_view) noexcept {
  ++g_statusTitleCalls;
  return fail(ErrorName::NoSpaceLeft);
}

// Says which service is replaced after the item has been installed. The two "no service" values
// set the function pointer to null, the two title values put in one of the functions above.
enum class StatusPlatform : uint8_t { headless, noTitleService, titleUnsupported, titleRefused, noMenuService };

// One rebuild: what the app declares, and what that must cause. Calls that the platform answers
// with an error are counted too.
struct StatusStep {
  std::string title;
  std::vector<TrayMenuItem> items;
  uint64_t titleCalls, menuCalls;  // platform calls this rebuild makes
  std::string warning;             // its stderr, "" for none
};

// The steps run in order on one loop, so each starts from what the previous one left behind.
struct StatusCase {
  const char* name;
  StatusPlatform platform;
  std::vector<StatusStep> steps;
};

constexpr std::string_view kW = "warning(omber_ui_app): ";
const std::string kStatusMenuWarnTail = " (items must carry unique non-zero ids and validated command names)\n";

// The captured output is compared as a whole, so the prefix and the closing newline must match
// exactly.
std::string warnLine(std::string_view message) { return std::string(kW) + std::string(message) + "\n"; }
std::string menuWarn(std::string_view error) {
  return std::string(kW) + "status item menu update failed: " + std::string(error) + kStatusMenuWarnTail;
}

// A loop whose app declares its status item through `statusHook` and logs
// its commands, started through its first frame.
struct StatusLoop {
  Headless h;
  App* app = nullptr;

  // Resets the globals, which would otherwise carry over from the loop before. A test that wants
  // another first menu must set it after this constructor and before `start`.
  StatusLoop() {
    g_statusDeclared = {};
    g_statusDeclared.items = kStatusMenu;
    g_statusCommands.clear();
    g_statusTitleCalls = 0;
  }
  ~StatusLoop() { App::destroy(app); }

  // With `firstFrame` false the app exists but its status item is not installed yet, because that
  // happens on the first frame.
  void start(bool firstFrame = true) {
    auto options = counterOptions();
    // Without this hook no chrome messages mix with those the test sends.
    options.chromeInsetsFn = nullptr;
    options.statusItem = &statusHook;
    options.onCommand = &statusCommand;
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    app = App::create(options);
    ASSERT_NE(app, nullptr);
    if (!firstFrame) return;
    ASSERT_TRUE(frame());
    ASSERT_TRUE(app->state.statusInstalled);
  }

  Status send(const RuntimeEvent& e) { return App::eventFn(app, h.rt, &e); }
  Status frame() {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::gpu_surface_frame;
    e.gpuFrame.windowId = 1;
    e.gpuFrame.label = "console";
    e.gpuFrame.width = 320;
    e.gpuFrame.height = 240;
    e.gpuFrame.scale = 2;
    return send(e);
  }
  // A message and the rebuild after it.
  Status message() {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::command;
    // The name itself does not matter, as `statusCommand` accepts any. It does end up in
    // `g_statusCommands`.
    e.command.name = "app.increment";
    return send(e);
  }
  // Goes through the runtime's dispatch of platform events and not straight to the loop, because
  // it is the runtime that turns an item id into a command.
  Status trayAction(uint32_t itemId) {
    platform::types::PlatformEvent e;
    e.kind = platform::types::PlatformEventKind::tray_action;
    e.trayItemId = itemId;
    return runtime::flow::dispatchPlatformEvent(*h.rt, app->binding(), e);
  }

  // Reads the runtime's copy of the menu, which is separate from the `trayItems` the headless
  // platform holds.
  std::vector<std::string> mirroredLabels() const {
    std::vector<std::string> out;
    for (const auto& e : h.rt->statusItems) out.emplace_back(e.label.view());
    return out;
  }
};

std::vector<std::string> labelsOf(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& e : items) out.emplace_back(e.label);
  return out;
}

}  // namespace

TEST(UiAppStatus, EachRebuildSendsOnlyWhatChangedAndWarnsOncePerRefusal) {
  const std::string long65(65, 'x');
  // The explicit length keeps all three bytes; built from the literal alone, the string would end
  // after "W".
  const std::string withNul("W\0R", 3);
  const std::string unsupported =
      "status item title updates unsupported on this platform: the menu keeps updating, the button title stays ";
  // Once titles are known to be unsupported, "OK" makes no call, and even the 65-byte title draws
  // no warning while the renamed menu still goes out. With a service that refuses, "REC" is tried
  // once, its repeat is skipped, and "OK" is tried and warned about anew. Refusals of invalid
  // content show 0 calls, since they happen before the platform is reached.
  const StatusCase cases[] = {
      {"unchanged", StatusPlatform::headless, {{"WR", kStatusMenu, 0, 0, ""}, {"WR", kStatusMenu, 0, 0, ""}}},
      {"menu only, then title only",
       StatusPlatform::headless,
       {{"WR", kStatusMenuRenamed, 0, 1, ""},
        {"REC", kStatusMenuRenamed, 1, 0, ""},
        {"REC", kStatusMenuRenamed, 0, 0, ""}}},
      {"both at once", StatusPlatform::headless, {{"REC", kStatusMenuRenamed, 1, 1, ""}}},
      {"65-byte title",
       StatusPlatform::headless,
       {{long65, kStatusMenu, 0, 0, warnLine("status item title update failed: TrayFieldTooLarge")},
        {long65, kStatusMenu, 0, 0, ""},
        {"OK", kStatusMenu, 1, 0, ""}}},
      {"title with a zero byte",
       StatusPlatform::headless,
       {{withNul, kStatusMenu, 0, 0, warnLine("status item title update failed: InvalidTrayOptions")},
        {"WR", kStatusMenu, 1, 0, ""}}},
      {"no title service",
       StatusPlatform::noTitleService,
       {{"REC", kStatusMenu, 0, 0, warnLine(unsupported + "\"REC\"-era static")},
        {"OK", kStatusMenu, 0, 0, ""},
        {long65, kStatusMenuRenamed, 0, 1, ""}}},
      {"title service answers unsupported",
       StatusPlatform::titleUnsupported,
       {{"REC", kStatusMenu, 1, 0, warnLine(unsupported + "\"REC\"-era static")},
        {"OK", kStatusMenuRenamed, 0, 1, ""},
        {"!", kStatusMenu, 0, 1, ""}}},
      {"title service refuses",
       StatusPlatform::titleRefused,
       {{"REC", kStatusMenu, 1, 0, warnLine("status item title update failed: NoSpaceLeft")},
        {"REC", kStatusMenu, 0, 0, ""},
        {"OK", kStatusMenu, 1, 0, warnLine("status item title update failed: NoSpaceLeft")}}},
      {"no menu service",
       StatusPlatform::noMenuService,
       {{"WR", kStatusMenuRenamed, 0, 0, menuWarn("UnsupportedService")},
        {"WR", kStatusMenuRenamed, 0, 0, ""},
        {"WR", kStatusMenuSwapped, 0, 0, menuWarn("UnsupportedService")},
        {"REC", kStatusMenuSwapped, 1, 0, ""}}},
      {"duplicate ids",
       StatusPlatform::headless,
       {{"WR", kStatusMenuDuplicateIds, 0, 0, menuWarn("InvalidTrayOptions")},
        {"WR", kStatusMenuDuplicateIds, 0, 0, ""},
        {"WR", kStatusMenu, 0, 1, ""}}},
      {"separator with a command",
       StatusPlatform::headless,
       {{"WR", kStatusMenuCommandSeparator, 0, 0, menuWarn("InvalidTrayOptions")}}},
      {"swapped order",
       StatusPlatform::headless,
       {{"WR", kStatusMenuSwapped, 0, 1, ""}, {"WR", kStatusMenu, 0, 1, ""}}},
  };
  // Each case gets a fresh loop, because hashes and the switched-off title updates last as long as
  // the loop does.
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    StatusLoop loop;
    ASSERT_NO_FATAL_FAILURE(loop.start());
    Headless& h = loop.h;
    // A reference into the runtime's own options, so a pointer replaced here is what the next
    // rebuild uses. It is replaced after `start`, so installation still ran with the original
    // services.
    auto& services = h.rt->options.platform.services;
    switch (c.platform) {
      case StatusPlatform::headless:
        break;
      case StatusPlatform::noTitleService:
        services.updateTrayTitle = nullptr;
        break;
      case StatusPlatform::titleUnsupported:
        services.updateTrayTitle = &titleUnsupported;
        break;
      case StatusPlatform::titleRefused:
        services.updateTrayTitle = &titleRefused;
        break;
      case StatusPlatform::noMenuService:
        services.updateTrayMenu = nullptr;
        break;
    }
    // What the platform and the runtime hold: the last content it took.
    std::string shownTitle = "WR";
    std::vector<std::string> shownMenu = labelsOf(kStatusMenu);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const StatusStep& s = c.steps[i];
      SCOPED_TRACE(i);
      g_statusDeclared.title = s.title;
      g_statusDeclared.items = s.items;
      // The counters only grow, so each step remembers where they stood and checks the difference.
      const uint64_t titles = h.np->counters.statusItemTitleUpdates + g_statusTitleCalls;
      const uint64_t menus = h.np->counters.statusItemMenuUpdates;
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(loop.message());
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), s.warning);
      EXPECT_EQ(h.np->counters.statusItemTitleUpdates + g_statusTitleCalls - titles, s.titleCalls);
      EXPECT_EQ(h.np->counters.statusItemMenuUpdates - menus, s.menuCalls);
      // A title counts as shown only if it was sent and nothing was warned about.
      if (s.titleCalls == 1 && s.warning.empty()) shownTitle = s.title;
      // Needs no look at the warning: in the table, each menu that reaches the platform is
      // accepted.
      if (s.menuCalls == 1) shownMenu = labelsOf(s.items);
      EXPECT_EQ(h.rt->statusItemTitle.view(), shownTitle);
      EXPECT_EQ(loop.mirroredLabels(), shownMenu);
      if (c.platform != StatusPlatform::titleUnsupported && c.platform != StatusPlatform::titleRefused &&
          c.platform != StatusPlatform::noTitleService) {
        // Checked only where the headless platform's own title service is still in place.
        EXPECT_EQ(h.np->trayTitle.view(), shownTitle);
      }
      if (c.platform != StatusPlatform::noMenuService) {
        std::vector<std::string> hostMenu;
        for (const auto& e : h.np->trayItems) hostMenu.emplace_back(e.label);
        EXPECT_EQ(hostMenu, shownMenu);
      }
      // Both hashes hold the declaration, sent or not.
      EXPECT_EQ(loop.app->state.titleHash, ua::hashTrayTitle(s.title));
      EXPECT_EQ(loop.app->state.menuHash, ua::hashTrayMenu(s.items));
    }
  }
}

TEST(UiAppStatus, NothingIsReconciledWithoutAnInstalledItem) {
  StatusLoop loop;
  ASSERT_NO_FATAL_FAILURE(loop.start(false));
  Headless& h = loop.h;
  // Rebuilds before the first frame change only the model.
  g_statusDeclared.title = "REC";
  // The rebuild happens before any frame, so a changed title must not create the item.
  ASSERT_TRUE(loop.message());
  EXPECT_EQ(h.np->counters.statusItemCreations, 0u);
  // A creation the platform refuses leaves nothing to reconcile.
  h.rt->options.platform.services.createTray = nullptr;
  ::testing::internal::CaptureStderr();
  // The frame still succeeds: a refused installation costs a warning, not the event.
  ASSERT_TRUE(loop.frame());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), warnLine("status item install failed: UnsupportedService"));
  g_statusDeclared.title = "OK";
  // Title and menu both differ from the earlier declaration, so a reconciliation running by
  // mistake would show up in the counters below.
  g_statusDeclared.items = kStatusMenuRenamed;
  ASSERT_TRUE(loop.message());
  EXPECT_EQ(h.np->counters.statusItemTitleUpdates, 0u);
  EXPECT_EQ(h.np->counters.statusItemMenuUpdates, 0u);
  EXPECT_TRUE(h.rt->statusItems.empty());
}

TEST(UiAppStatus, AChosenItemMapsThroughTheMenuThePlatformShows) {
  StatusLoop loop;
  // Set between construction and `start`, so this is the menu that gets installed.
  g_statusDeclared.items = {statusEntry("Count", "app.count", 1), statusEntry("Label only", "", 2)};
  ASSERT_NO_FATAL_FAILURE(loop.start());
  Headless& h = loop.h;
  struct Choice {
    uint32_t id;
    const char* command;
  };
  const auto choose = [&](std::initializer_list<Choice> choices) {
    for (const Choice& c : choices) {
      SCOPED_TRACE(c.id);
      // Clears the log before each choice, as `message` leaves its own "app.increment" there.
      g_statusCommands.clear();
      ASSERT_TRUE(loop.trayAction(c.id));
      ASSERT_EQ(g_statusCommands.size(), 1u);
      EXPECT_EQ(g_statusCommands[0], c.command);
    }
  };
  // Item 2 has no command and id 3 is not in the menu; both fall back to "tray.action".
  choose({{1, "app.count"}, {2, "tray.action"}, {3, "tray.action"}});

  // A refused menu (two items with id 1) leaves the old mirror in charge.
  g_statusDeclared.items = {statusEntry("Reset", "app.reset", 1), statusEntry("Other", "app.other", 1)};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(loop.message());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), menuWarn("InvalidTrayOptions"));
  // Id 1 still gives "app.count". Had the mirror followed the declaration, it would give
  // "app.reset".
  choose({{1, "app.count"}, {2, "tray.action"}});

  // A platform that refuses the menu does the same.
  g_statusDeclared.items = {statusEntry("Reset", "app.reset", 1)};
  h.rt->options.platform.services.updateTrayMenu = nullptr;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(loop.message());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), menuWarn("UnsupportedService"));
  choose({{1, "app.count"}});

  // A menu the platform takes replaces the mirror.
  h.rt->options.platform.services.updateTrayMenu = h.np->platform().services.updateTrayMenu;
  // The "Quit" entry matters: the menu with "Reset" alone was already hashed when it was refused,
  // so declaring it again would send nothing.
  g_statusDeclared.items = {statusEntry("Reset", "app.reset", 1), statusEntry("Quit", "app.quit", 5)};
  ASSERT_TRUE(loop.message());
  // Id 2 went away with the old menu, so it now takes the fallback.
  choose({{1, "app.reset"}, {5, "app.quit"}, {2, "tray.action"}});
}

TEST(UiAppStatusHash, TheMenuHashIsOneWyhashOverTheLittleEndianItems) {
  // The same bytes written out by hand.
  const auto byHand = [](const std::vector<TrayMenuItem>& items) {
    std::string b;
    // Writes the lowest byte first whatever the machine's own order: 0x01020304 in 4 bytes becomes
    // 04 03 02 01.
    const auto le = [&b](uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i));
    };
    le(items.size(), 8);
    for (const TrayMenuItem& e : items) {
      le(e.itemId, 4);
      // The length before each text keeps neighbouring fields apart; without it, label "ab" with
      // command "c" would give the same bytes as "a" with "bc".
      le(e.label.size(), 8);
      b += e.label;
      le(e.command.size(), 8);
      b += e.command;
      // Each flag takes one byte, 0 or 1.
      b += static_cast<char>(e.separator);
      b += static_cast<char>(e.enabled);
    }
    return wyhash(std::string_view(b), ua::kTrayMenuHashSeed);
  };
  const std::string longLabel(300, 'L');
  const std::string hugeLabel(5000, 'H');
  // Four different bytes in the id, so a wrong byte order changes the hash.
  TrayMenuItem disabled = statusEntry("Off", "", 0x01020304);
  disabled.enabled = false;
  const std::vector<std::vector<TrayMenuItem>> menus = {
      {},
      {statusEntry("A", "", 0)},
      kStatusMenu,
      kStatusMenuSwapped,
      kStatusMenuDuplicateIds,
      {disabled, statusEntry(longLabel, "app.long", 0xFFFFFFFF)},
      // Larger than any menu the platform takes: a label past the limit,
      // 40 items of 300 bytes.
      {statusEntry(hugeLabel, "app.huge", 9)},
      std::vector<TrayMenuItem>(40, statusEntry(longLabel, "app.long", 3)),
  };
  for (size_t i = 0; i < menus.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ua::hashTrayMenu(menus[i]), byHand(menus[i]));
  }
  // A title is hashed as its bare bytes, without a length, and with a seed constant of its own.
  EXPECT_EQ(ua::hashTrayTitle("REC"), wyhash(std::string_view("REC"), ua::kTrayTitleHashSeed));
  // Every field moves the hash.
  const uint64_t base = ua::hashTrayMenu(kStatusMenu);
  for (int field = 0; field < 5; ++field) {
    // Starts from a fresh copy on each pass, so exactly one field of the "Quit" entry differs from
    // the base, such as id 3 in place of 2.
    std::vector<TrayMenuItem> changed = kStatusMenu;
    TrayMenuItem& e = changed[2];
    if (field == 0) e.itemId = 3;
    if (field == 1) e.label = "Quit!";
    if (field == 2) e.command = "app.exit";
    if (field == 3) e.separator = true;
    if (field == 4) e.enabled = false;
    EXPECT_NE(ua::hashTrayMenu(changed), base) << field;
  }
}

}  // namespace vorlin::test::ui_app_status
