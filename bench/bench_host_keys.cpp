// One key down through the host's whole key path, as the user types: the
// application's local monitor hands it to the host, the host names its key
// and matches it against 64 declared shortcuts (two passes for a shifted
// symbol key); what none takes goes on to the standard menu bar's key
// equivalents, and what those leave goes to the key window. Nothing is
// printed. The anchor is the least any key path does: finding the key's
// name in a hashed 64-entry table, for the same events in the same run. Goal: at
// most four times the anchor.
//
// The host runs on the stand-in with the virtual clock; the benchmarks run
// inside its loop (from the started report), where its key-down monitor is
// installed, and the host stops once they are done.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/vorlin_appkit.h"
#include "standin/application.hpp"
#include "standin/call_log.hpp"
#include "standin/events.hpp"
#include "timing_reporter.hpp"
#include "vorlin/root/utf8.hpp"

namespace {

namespace st = vorlin::standin;
namespace flag = st::modifier_flag;

struct Declared {
  std::string id, key;
  uint32_t modifiers;
};

// 64 shortcuts: letters with Command-Shift, digits with Control, F1 to F12,
// six symbol keys with Command, and ten named keys with Option.
std::vector<Declared> shortcuts() {
  std::vector<Declared> list;
  for (char c = 'a'; c <= 'z'; ++c) list.push_back({std::string("letter.") + c, std::string(1, c), 0x01 | 0x10});
  for (char c = '0'; c <= '9'; ++c) list.push_back({std::string("digit.") + c, std::string(1, c), 0x04});
  for (int f = 1; f <= 12; ++f) list.push_back({"fn." + std::to_string(f), "F" + std::to_string(f), 0});
  for (const char* k : {"/", ",", ".", ";", "[", "]"}) list.push_back({std::string("sym.") + k, k, 0x01});
  for (const char* k :
       {"enter", "escape", "tab", "space", "backspace", "arrowup", "arrowdown", "arrowleft", "arrowright", "home"}) {
    list.push_back({std::string("named.") + k, k, 0x08});
  }
  return list;
}

std::string utf8(uint32_t cp) {
  char bytes[4];
  return std::string(bytes, vorlin::utf8::encode(cp, bytes));
}

// A typing session: plain letters and digits (they reach the view), some
// shortcuts of each kind, the standard menus' Command keys, shifted symbol
// keys that match in the second pass, and function keys.
std::vector<st::InputEvent> session() {
  std::mt19937 rng(11);
  std::vector<st::InputEvent> events;
  const auto add = [&events](std::string_view ignoring, uint64_t flags) {
    st::InputEvent e;
    e.type = st::InputEventType::key_down;
    (void)e.characters.assign(ignoring);
    (void)e.charactersIgnoringModifiers.assign(ignoring);
    e.modifierFlags = flags;
    events.push_back(e);
  };
  while (events.size() < 4096) {
    const uint32_t r = rng() % 100;
    const char letter = static_cast<char>('a' + rng() % 26);
    if (r < 50) {
      add(std::string(1, letter), 0);
    } else if (r < 60) {
      add(std::string(1, static_cast<char>(letter - 'a' + 'A')), flag::command | flag::shift);
    } else if (r < 65) {
      add(std::string(1, static_cast<char>('0' + rng() % 10)), flag::control);
    } else if (r < 75) {
      // Edit's keys, Enter Full Screen and Hide Others: actions that leave
      // the key window where it is (Close Window and Minimize would not).
      static constexpr std::pair<const char*, uint64_t> kMenuKeys[] = {{"c", flag::command},
                                                                       {"v", flag::command},
                                                                       {"x", flag::command},
                                                                       {"z", flag::command},
                                                                       {"a", flag::command},
                                                                       {"f", flag::command | flag::control},
                                                                       {"h", flag::command | flag::option}};
      const auto& [menuKey, menuFlags] = kMenuKeys[rng() % 7];
      add(menuKey, menuFlags);
    } else if (r < 82) {
      static constexpr const char* kShifted[] = {"?", "<", ">", ":", "{", "}"};
      add(kShifted[rng() % 6], flag::command | flag::shift);
    } else if (r < 90) {
      add(utf8(0xF704 + rng() % 12), flag::function);
    } else if (r < 95) {
      add("\r", flag::option);
    } else {
      add(utf8(0xF700 + rng() % 4), flag::option | flag::function);
    }
  }
  return events;
}

void* gHost = nullptr;
uint64_t gShortcutsFired = 0;

st::Application& application() { return static_cast<vorlin::host::VorlinAppKitHost*>(gHost)->application(); }

void BM_KeyDownThroughTheHost(benchmark::State& state) {
  const std::vector<st::InputEvent> events = session();
  st::Application& app = application();
  for (auto _ : state) {
    for (const st::InputEvent& e : events) app.sendEvent(e);
  }
  benchmark::DoNotOptimize(gShortcutsFired);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
}
BENCHMARK(BM_KeyDownThroughTheHost);

// The anchor: the event's key name looked up in a hashed table of the 64
// declared names, per event.
void BM_KeyNameLookup(benchmark::State& state) {
  const std::vector<st::InputEvent> events = session();
  const std::vector<Declared> list = shortcuts();
  std::unordered_map<std::string_view, uint32_t> table;
  for (size_t i = 0; i < list.size(); ++i) table.emplace(list[i].key, static_cast<uint32_t>(i));
  uint64_t found = 0;
  for (auto _ : state) {
    for (const st::InputEvent& e : events) {
      const auto at = table.find(e.charactersIgnoringModifiers.view());
      benchmark::DoNotOptimize(found += at != table.end() ? at->second : 64);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
}
BENCHMARK(BM_KeyNameLookup);

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_KeyDownThroughTheHost", .anchor = "BM_KeyNameLookup", .goal = 4, .goalDigits = 0},
};

struct Run {
  int argc;
  char** argv;
  int status = 0;
  bool ran = false;
};

void onEvent(void* context, const VorlinAppKitEvent* e) {
  auto* run = static_cast<Run*>(context);
  if (e->kind == VorlinAppKitEventKindShortcut) ++gShortcutsFired;
  if (e->kind != VorlinAppKitEventKindStarted || run->ran) return;
  run->ran = true;
  // Check the inputs first: every route must take a share of the keys. The
  // calls a key leaves (a menu action, the key window) are counted through
  // the call log only here; the timed runs have no sink.
  st::Application& app = application();
  const std::vector<st::InputEvent> events = session();
  struct Routes {
    uint64_t menus = 0, view = 0;
  } routes;
  st::call_log::setSink(
      [](void* c, std::string_view line) {
        auto* r = static_cast<Routes*>(c);
        if (line.starts_with("action ")) ++r->menus;
        if (line.starts_with("key-down ")) ++r->view;
      },
      &routes);
  for (const st::InputEvent& ev : events) app.sendEvent(ev);
  st::call_log::setSink(nullptr, nullptr);
  const uint64_t shortcuts = gShortcutsFired;
  // The keys must leave the host as they found it: its key and view-focus
  // monitors installed and the main window key.
  const bool unchanged = app.monitorCount() == 2 && app.keyWindow() != nullptr;
  if (!unchanged || shortcuts == 0 || routes.menus == 0 || routes.view == 0 ||
      shortcuts + routes.menus + routes.view != events.size()) {
    std::fprintf(stderr,
                 "bench_host_keys: of %zu keys %llu fired a shortcut, %llu a menu item and %llu reached the view; the "
                 "inputs are wrong\n",
                 events.size(), static_cast<unsigned long long>(shortcuts),
                 static_cast<unsigned long long>(routes.menus), static_cast<unsigned long long>(routes.view));
    run->status = 1;
  } else {
    run->status = vorlin::bench::runWithTimings(
        run->argc, run->argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
  }
  vorlin_appkit_stop(gHost);
}

}  // namespace

int main(int argc, char** argv) {
  st::setClockModeForNewApplications(st::ClockMode::virtual_time);
  static constexpr char kName[] = "bench";
  gHost = vorlin_appkit_create(kName, sizeof kName - 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0,
                               nullptr, 0, nullptr, 0, 0, 0, 800, 600, 0, 1, 0, 0, 0);
  if (gHost == nullptr) {
    std::fputs("bench_host_keys: the host could not be made\n", stderr);
    return 1;
  }
  const std::vector<Declared> list = shortcuts();
  std::vector<const char*> ids, keys;
  std::vector<uint64_t> idLens, keyLens;
  std::vector<uint32_t> mods;
  for (const Declared& d : list) {
    ids.push_back(d.id.data());
    idLens.push_back(d.id.size());
    keys.push_back(d.key.data());
    keyLens.push_back(d.key.size());
    mods.push_back(d.modifiers);
  }
  vorlin_appkit_set_shortcuts(gHost, ids.data(), idLens.data(), keys.data(), keyLens.data(), mods.data(), list.size());
  Run run{argc, argv};
  vorlin_appkit_run(gHost, &onEvent, &run);
  vorlin_appkit_destroy(gHost);
  return run.status;
}
