// The view builder's pieces against what a user would pick instead, in the
// same run.
//
// Structural ids: `ui::structuralId` of an index, an integer and a short
// string key under a seed, against a bare wyhash of the same bytes (the
// kind, the tag and the 8 key bytes: 11 bytes) written out by hand. Goal:
// at most 1.3x. Before the run, both must give the same values.
//
// Element views: building a 700-widget view of element nodes (rows of
// texts, paragraphs with a link, buttons and fields) and finalising it, in
// an arena reset every time as the UiApp does, against the layout pass of
// the same finalised tree (text measures cached, as on every frame after
// the first). Goal: at most 0.5x. Before the run, the view must finalise to
// 700 widgets and lay out into 700 nodes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "timing_reporter.hpp"
#include "vorlin/app/elements.hpp"
#include "vorlin/app/finalize.hpp"
#include "vorlin/app/widget_keys.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

using vorlin::ui::WidgetKey;

constexpr uint64_t kKeys = 1024;

uint64_t bareId(uint64_t seed, uint16_t kind, uint64_t index) {
  uint8_t b[11] = {uint8_t(kind & 0xFF), uint8_t(kind >> 8), 0};
  for (int i = 0; i < 8; ++i) b[3 + i] = uint8_t(index >> (8 * i));
  return vorlin::wyhash(std::span<const uint8_t>(b, 11), seed);
}

bool idsAgree() {
  for (uint64_t i = 0; i < kKeys; ++i) {
    const uint64_t bare = bareId(i * 7919, uint16_t(i % 63), i);
    const uint64_t ours = vorlin::ui::structuralId(i * 7919, uint16_t(i % 63), WidgetKey::ofIndex(i));
    if (ours != (bare == 0 ? vorlin::ui::kZeroIdReplacement : bare)) {
      std::fprintf(stderr, "check: the structural id of index %llu differs from its bytes' wyhash\n",
                   static_cast<unsigned long long>(i));
      return false;
    }
  }
  return true;
}

void BM_StructuralId(benchmark::State& state) {
  uint64_t seed = vorlin::ui::kRootSeed;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kKeys; ++i) seed = vorlin::ui::structuralId(seed, uint16_t(i % 63), WidgetKey::ofIndex(i));
    benchmark::DoNotOptimize(seed);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

void BM_BareWyhashAnchor(benchmark::State& state) {
  uint64_t seed = vorlin::ui::kRootSeed;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kKeys; ++i) seed = bareId(seed, uint16_t(i % 63), i);
    benchmark::DoNotOptimize(seed);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

// A string key: the id of a loop item's slot key.
void BM_StructuralIdString(benchmark::State& state) {
  uint64_t seed = vorlin::ui::kRootSeed;
  const WidgetKey key = WidgetKey::ofString(
      "row\x1F"
      "12");
  for (auto _ : state) {
    for (uint64_t i = 0; i < kKeys; ++i) seed = vorlin::ui::structuralId(seed, uint16_t(i % 63), key);
    benchmark::DoNotOptimize(seed);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

// --- An element view of 700 widgets.

namespace ui = vorlin::ui;
using vorlin::Rect;
using vorlin::TextSpan;
using vorlin::Widget;
using vorlin::WidgetKind;

struct ViewMsg {
  uint32_t tag = 0;
  uint32_t row = 0;
};
using Options = ui::ElementOptions<ViewMsg>;
using Node = ui::ElementNode<ViewMsg>;

ViewMsg editMsg(std::string_view text) noexcept { return ViewMsg{1, uint32_t(text.size())}; }
ViewMsg openLinkMsg(std::string_view link) noexcept { return ViewMsg{2, uint32_t(link.size())}; }

constexpr size_t kViewRows = 99;
constexpr size_t kViewWidgets = 700;  // the root, a header row of 5 and rows of 7
constexpr Rect kViewFrame{0, 0, 800, 600};

// One row: its label, a paragraph of three runs with a link (and the link's
// target), a button, a field and a detail text.
Node viewRow(ui::Ui& ui, size_t i) {
  static const TextSpan runs[] = {
      {.text = "Recorded "}, {.text = "yesterday", .weight = 2}, {.text = " · open", .link = "note"}};
  Options label;
  label.text = "Dictation note";
  Options paragraph;
  paragraph.spanMsg = openLinkMsg;
  paragraph.wrap = true;
  Options button;
  button.text = "Copy";
  button.onPress = ViewMsg{3, uint32_t(i)};
  Options field;
  field.placeholder = "Rename";
  field.text = "note";
  field.onInput = editMsg;
  field.onSubmit = ViewMsg{4, uint32_t(i)};
  Options detail;
  detail.text = "12 s";
  detail.styleTokens.foreground = {5, true};
  const Node cells[] = {ui.el(WidgetKind::text, label), ui.paragraph(paragraph, runs),
                        ui.el(WidgetKind::button, button), ui.el(WidgetKind::text_input, field),
                        ui.el(WidgetKind::text, detail)};
  Options row;
  row.key = ui::WidgetKey::ofInteger(int64_t(i));
  row.gap = 8;
  return ui.el(WidgetKind::row, row, std::span<const Node>(cells));
}

Node view(ui::Ui& ui) {
  Node rows[1 + kViewRows];
  Options title;
  title.text = "Notes";
  Options search;
  search.placeholder = "Search";
  search.onInput = editMsg;
  Options add;
  add.text = "New";
  add.onPress = ViewMsg{5};
  Options count;
  count.text = "99 notes";
  Options settings;
  settings.icon = "gear";
  settings.onPress = ViewMsg{6};
  const Node header[] = {ui.el(WidgetKind::text, title), ui.el(WidgetKind::text_input, search),
                         ui.el(WidgetKind::button, add), ui.el(WidgetKind::text, count),
                         ui.el(WidgetKind::button, settings)};
  rows[0] = ui.el(WidgetKind::row, Options{}, std::span<const Node>(header));
  for (size_t i = 0; i < kViewRows; ++i) rows[1 + i] = viewRow(ui, i);
  Options root;
  root.padding = 16;
  root.gap = 4;
  return ui.el(WidgetKind::column, root, std::span<const Node>(rows));
}

// The platform's measurer, as the UiApp lays out with it.
const vorlin::TextMeasurer kPlatformMeasurer{nullptr, &vorlin::platform::text_services::measureText,
                                             &vorlin::platform::text_services::measureTextAdvances};

vorlin::tokens::DesignTokens viewTokens() {
  vorlin::tokens::DesignTokens t = vorlin::tokens::standardTheme();
  t.measurer = &kPlatformMeasurer;
  return t;
}

size_t widgetCount(const Widget& w) {
  size_t n = 1;
  for (const Widget& c : w.children) n += widgetCount(c);
  return n;
}

vorlin::WidgetLayoutNode gNodes[vorlin::widget_runtime::kMaxLayoutNodes];

vorlin::Result<uint64_t> layOut(const Widget& root, const vorlin::tokens::DesignTokens& tokens, size_t& count) {
  vorlin::widget_layout::NodeSink sink{gNodes, 0};
  auto laid = vorlin::widget_layout::layoutWidgetDepth(root, kViewFrame, std::nullopt, 0, sink, tokens);
  count = sink.count;
  return laid;
}

bool viewLaysOut() {
  ui::Arena arena;
  ui::Ui builder(arena);
  const vorlin::tokens::DesignTokens tokens = viewTokens();
  const auto tree = ui::finalizeWithTokens(builder, view(builder), tokens);
  if (!tree) {
    std::fprintf(stderr, "view check: the view did not finalise\n");
    return false;
  }
  size_t count = 0;
  const auto laid = layOut(*tree->root, tokens, count);
  if (widgetCount(*tree->root) != kViewWidgets || !laid || count != kViewWidgets) {
    std::fprintf(stderr, "view check: %zu widgets laid out into %zu nodes, want %zu\n", widgetCount(*tree->root), count,
                 kViewWidgets);
    return false;
  }
  return true;
}

void BM_BuildAndFinalizeView(benchmark::State& state) {
  const vorlin::tokens::DesignTokens tokens = viewTokens();
  ui::Arena arena;
  size_t handlers = 0;
  for (auto _ : state) {
    arena.reset();
    ui::Ui builder(arena);
    const auto tree = ui::finalizeWithTokens(builder, view(builder), tokens);
    handlers = tree ? tree->handlers.size() : 0;
    benchmark::DoNotOptimize(tree);
  }
  state.counters["handlers"] = static_cast<double>(handlers);
}

void BM_LayoutOfTheViewAnchor(benchmark::State& state) {
  const vorlin::tokens::DesignTokens tokens = viewTokens();
  ui::Arena arena;
  ui::Ui builder(arena);
  const auto tree = ui::finalizeWithTokens(builder, view(builder), tokens);
  if (!tree) {
    state.SkipWithError("the view did not finalise");
    return;
  }
  size_t count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(layOut(*tree->root, tokens, count));
  state.counters["nodes"] = static_cast<double>(count);
}

}  // namespace

BENCHMARK(BM_StructuralId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWyhashAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructuralIdString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAndFinalizeView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutOfTheViewAnchor)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (!idsAgree() || !viewLaysOut()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, [](const vorlin::bench::TimingReporter& t) {
    const vorlin::bench::RatioGoal goals[] = {
        {.measured = "BM_StructuralId", .anchor = "BM_BareWyhashAnchor", .goal = 1.3},
        {.measured = "BM_BuildAndFinalizeView", .anchor = "BM_LayoutOfTheViewAnchor", .goal = 0.5}};
    vorlin::bench::printRatios(t, goals);
  });
}
