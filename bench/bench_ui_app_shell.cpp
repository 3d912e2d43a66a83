// The application loop's shell reconciliation against anchors in the same
// run:
// - the status item with nothing changed (the app's hook asked again, both
//   hashes compared, no platform call) against the title and menu hashed
//   by hand, each written out into one buffer and hashed once
//   (goal: at most 1.5×);
// - a message's rebuild with the live voice pill's slot beside the main
//   view against the same rebuild without the pill (goal: at most 1.5×).
//   The main view is a console-sized tree (a header, 40 transcript rows of
//   three widgets and a footer), the pill the app's capsule with its status
//   text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "headless_loop.hpp"
#include "timing_reporter.hpp"
#include "vorlin/app/loop.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace {

using namespace vorlin;
namespace fx = runtime::effects;
namespace ua = runtime::ui_app;
using platform::null_platform::NullPlatform;
using platform::types::TrayMenuItem;
using platform::types::ViewKind;

struct Msg {
  uint64_t key = 0;
};

struct Model {
  uint64_t count = 0;
  bool recording = false;
  bool pill = false;
};

using App = ua::UiAppWithFeatures<Model, Msg>;

void update(Model& m, const Msg&, fx::Effects<Msg>&) { ++m.count; }

Status view(Widget& out, ui::Ui& builder, const Model&) {
  std::span<Widget> rows = builder.widgets(1);
  if (rows.empty()) return fail(ErrorName::OutOfMemory);
  rows[0].kind = WidgetKind::text;
  rows[0].id = 100;
  rows[0].text = "row";
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = rows;
  return {};
}

constexpr size_t kConsoleRows = 40;

// A console-sized main view: a header, transcript rows (time, text, badge)
// and a footer.
Status consoleView(Widget& out, ui::Ui& builder, const Model& m) {
  std::span<Widget> rows = builder.widgets(kConsoleRows + 2);
  std::span<Widget> cells = builder.widgets(kConsoleRows * 3);
  if (rows.empty() || cells.empty()) return fail(ErrorName::OutOfMemory);
  rows[0] = widgetFromBuilderOptions(WidgetKind::text, {});
  rows[0].id = 2;
  rows[0].text = m.recording ? "Listening" : "Ready";
  for (size_t r = 0; r < kConsoleRows; ++r) {
    std::span<Widget> row = cells.subspan(r * 3, 3);
    row[0] = widgetFromBuilderOptions(WidgetKind::text, {});
    row[0].text = "12:00";
    row[1] = widgetFromBuilderOptions(WidgetKind::text, {});
    row[1].text = "Dictated text of one transcript row";
    row[2] = widgetFromBuilderOptions(WidgetKind::badge, {});
    row[2].text = "Inserted";
    rows[r + 1] = widgetFromBuilderOptions(WidgetKind::row, {.gap = 8});
    rows[r + 1].id = 1000 + r;
    rows[r + 1].children = row;
  }
  rows[kConsoleRows + 1] = widgetFromBuilderOptions(WidgetKind::text, {});
  rows[kConsoleRows + 1].text = "Hold Right Option to dictate";
  out = widgetFromBuilderOptions(WidgetKind::column, {.padding = 16, .gap = 4});
  out.id = 1;
  out.children = rows;
  return {};
}

// The voice pill as the dictation app draws it.
Status pillView(Widget& out, ui::Ui& builder, const Model& m, std::string_view) {
  std::span<Widget> text = builder.widgets(1);
  if (text.empty()) return fail(ErrorName::OutOfMemory);
  text[0] = widgetFromBuilderOptions(WidgetKind::text, {});
  text[0].text = m.recording ? "Listening" : "Transcribing";
  text[0].textAlign = 1;
  out = widgetFromBuilderOptions(WidgetKind::column, {.padding = 12});
  out.background = Color{1, 1, 1, 1};
  out.cornerRadius = 23;
  out.children = text;
  return {};
}

std::span<const ua::WindowDeclarationOf<Msg>> pillWindows(const Model& m,
                                                          std::span<ua::WindowDeclarationOf<Msg>> scratch) {
  if (!m.pill) return {};
  auto& d = scratch[0];
  d = {};
  d.label = "voice-pill";
  d.canvasLabel = "pill-canvas";
  d.width = 264;
  d.height = 46;
  d.resizable = false;
  d.titlebarStyle = 3;
  d.transparent = true;
  d.alwaysOnTop = true;
  d.clickThrough = true;
  d.activateOnShow = false;
  return scratch.first(1);
}

// A dictation app's status item: a short title and five commands.
ua::StatusItemDeclaration statusItem(const Model& m, std::span<TrayMenuItem> scratch) {
  struct Entry {
    std::string_view label, command;
  };
  const Entry entries[] = {{"Open Wrenly Zudor", "app.open"},
                           {m.recording ? "Stop dictating" : "Dictate now", "app.dictate"},
                           {"Settings", "app.settings"},
                           {"Diagnostics", "app.diagnostics"},
                           {"Quit Wrenly Zudor", "app.quit"}};
  size_t n = 0;
  for (const Entry& e : entries) {
    if (n == scratch.size()) break;
    scratch[n] = {};
    scratch[n].label = e.label;
    scratch[n].command = e.command;
    scratch[n].itemId = static_cast<uint32_t>(n + 1);
    ++n;
  }
  return {m.recording ? "REC" : "WR", scratch.first(n)};
}

App::Options shellOptions(bool console) {
  App::Options options;
  options.update = &update;
  options.view = &view;
  options.statusItem = &statusItem;
  if (console) {
    options.view = &consoleView;
    options.windowView = &pillView;
    options.windowsFn = &pillWindows;
  }
  return options;
}

// The loop with its status item installed and, with `pill`, the pill's
// window declared and its canvas live.
struct ShellLoop : bench::HeadlessLoop<App> {
  explicit ShellLoop(bool console = false, bool pill = false) : HeadlessLoop(shellOptions(console)) {
    if (!app->state.statusInstalled) std::abort();
    if (!pill) return;
    app->model.pill = true;
    if (!app->dispatch(*rt, Msg{}) || app->slotCount != 1) std::abort();
    runtime::RuntimeEvent slotFrame = firstFrame;
    slotFrame.gpuFrame.windowId = app->slots[0].windowId;
    slotFrame.gpuFrame.label = "pill-canvas";
    slotFrame.gpuFrame.width = 264;
    slotFrame.gpuFrame.height = 46;
    if (!App::eventFn(app, rt, &slotFrame) || !app->slots[0].surfaceLive) std::abort();
  }
};

void BM_StatusItemUnchanged(benchmark::State& state) {
  ShellLoop loop;
  const uint64_t titles = loop.np->counters.statusItemTitleUpdates;
  const uint64_t menus = loop.np->counters.statusItemMenuUpdates;
  for (auto _ : state) {
    loop.app->applyStatusItem(*loop.rt);
    benchmark::ClobberMemory();
  }
  if (loop.np->counters.statusItemTitleUpdates != titles || loop.np->counters.statusItemMenuUpdates != menus) {
    state.SkipWithError("an unchanged status item reached the platform");
  }
}
BENCHMARK(BM_StatusItemUnchanged);

// The anchor: the same declaration's title and menu hashed by hand, the menu
// written out little-endian into one buffer first.
// The hook is asked as the loop asks it, through the options.
void BM_StatusHashesByHand(benchmark::State& state) {
  ShellLoop loop;
  App& app = *loop.app;
  uint64_t menu = 0;
  for (auto _ : state) {
    const ua::StatusItemDeclaration d = app.options.statusItem(app.model, std::span(app.state.statusScratch));
    uint8_t buf[2048];
    size_t n = 0;
    const auto put = [&](uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) buf[n++] = static_cast<uint8_t>(v >> (8 * i));
    };
    const auto text = [&](std::string_view t) {
      put(t.size(), 8);
      std::memcpy(buf + n, t.data(), t.size());
      n += t.size();
    };
    put(d.items.size(), 8);
    for (const TrayMenuItem& e : d.items) {
      put(e.itemId, 4);
      text(e.label);
      text(e.command);
      buf[n++] = static_cast<uint8_t>(e.separator);
      buf[n++] = static_cast<uint8_t>(e.enabled);
    }
    menu = wyhash(std::span<const uint8_t>(buf, n), ua::kTrayMenuHashSeed);
    const uint64_t title = wyhash(d.title, ua::kTrayTitleHashSeed);
    benchmark::DoNotOptimize(menu);
    benchmark::DoNotOptimize(title);
    benchmark::ClobberMemory();
  }
  if (menu != app.state.menuHash) {
    state.SkipWithError("the hand-written menu hash differs from the loop's");
  }
}
BENCHMARK(BM_StatusHashesByHand);

// One message and its rebuilds: the main view, and the pill when it is live.
void rebuildPerMessage(benchmark::State& state, bool pill) {
  ShellLoop loop(true, pill);
  const uint64_t rebuilds = loop.app->state.rebuilds;
  for (auto _ : state) {
    loop.app->model.recording = !loop.app->model.recording;
    if (!loop.app->dispatch(*loop.rt, Msg{})) state.SkipWithError("the rebuild failed");
    benchmark::ClobberMemory();
  }
  if (loop.app->state.rebuilds == rebuilds) state.SkipWithError("nothing was rebuilt");
  if (pill && (loop.app->slotCount != 1 || !loop.app->slots[0].treeValid)) state.SkipWithError("the pill went");
}
void BM_RebuildMainAlone(benchmark::State& state) { rebuildPerMessage(state, false); }
void BM_RebuildWithLivePill(benchmark::State& state) { rebuildPerMessage(state, true); }
BENCHMARK(BM_RebuildMainAlone);
BENCHMARK(BM_RebuildWithLivePill);

}  // namespace

namespace {

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_StatusItemUnchanged", .anchor = "BM_StatusHashesByHand", .goal = 1.5},
    {.measured = "BM_RebuildWithLivePill", .anchor = "BM_RebuildMainAlone", .goal = 1.5},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}

