// Painting a dashboard against laying it out: a tree of 20 charts (each a
// 256-value line, a 64-value band and 64 bars), 50 icons, 20 spinners at
// different turns, two menus of items, and panels (one resizable) holding
// status bars, separators, skeletons, a split divider and span paragraphs,
// laid out 1200 wide with the platform's text measuring services.
//
// Anchor: the warm layout pass of the same tree in the same run (caches
// kept, as every frame after the first). Goal: one paint of the laid-out
// tree, from the first command to the last, within 1.5 times that pass.
// The ratio is printed after the run. Before it the tree must parse, lay out
// and paint; its node, command and path-element counts are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "support/widget_json.hpp"
#include "timing_reporter.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

using namespace vorlin;

constexpr Rect kDashboardView{0, 0, 1200, 4000};

const TextMeasurer kDashboardMeasurer{nullptr, &platform::text_services::measureText,
                                      &platform::text_services::measureTextAdvances};

std::string numberList(size_t count, size_t seed, float scale) {
  std::string s = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) s += ",";
    s += std::to_string(static_cast<int>(scale * (((i * 37 + seed * 11) % 101) / 100.0f)));
  }
  return s + "]";
}

std::string chartJson(size_t n) {
  std::string s = R"({"kind": "chart", "min_height": 160, "grow": 1, "chart_ticks": 4, "chart_y_axis": true, )";
  s += R"("chart_series": [)";
  s += R"({"label": "load", "kind": 0, "color": 14, "values": )" + numberList(256, n, 100) + "},";
  s += R"({"label": "range", "kind": 2, "color": 8, "values": )" + numberList(64, n + 1, 120) +
       R"(, "lower_values": )" + numberList(64, n + 2, 40) + "},";
  s += R"({"label": "count", "kind": 1, "color": 9, "values": )" + numberList(64, n + 3, 80) + "}]}";
  return s;
}

std::string panelJson(size_t n, bool resizable) {
  std::string s =
      std::string(R"({"kind": ")") + (resizable ? "resizable_panel" : "panel") +
      R"(", "min_height": 200, "grow": 1, "padding": [8, 8, 8, 8], "children": [{"kind": "column", "gap": 6, "children": [)";
  s += R"({"kind": "status_bar", "text": "Synced panel )" + std::to_string(n) + R"(", "min_height": 28},)";
  s += R"({"kind": "separator", "min_height": 9},)";
  s += R"({"kind": "skeleton", "min_height": 12}, {"kind": "skeleton", "min_height": 12, "size": 1},)";
  s += R"({"kind": "text", "spans": [{"text": "Read the "}, {"text": "release notes", "link": "notes"}, )"
       R"({"text": " before the ", "underline": true}, {"text": "old", "strikethrough": true}, {"text": " build."}]},)";
  s += R"({"kind": "row", "min_height": 40, "children": [{"kind": "spacer", "grow": 1}, )"
       R"({"kind": "split_divider", "min_width": 8}, {"kind": "spacer", "grow": 1}]}]}]})";
  return s;
}

std::string menuJson() {
  std::string s =
      R"({"kind": "menu", "min_width": 180, "padding": [4, 4, 4, 4], "children": [{"kind": "column", "children": [)";
  for (size_t i = 0; i < 6; ++i)
    s += std::string(i ? "," : "") + R"({"kind": "menu_item", "text": "Action )" + std::to_string(i) + "\"}";
  return s + "]}]}";
}

// Ids 1, 2, ... in document order, as an application's widgets have (chart
// series name their kind after their label, so only widgets match).
std::string withIds(const std::string& s) {
  static constexpr std::string_view kWidget = R"({"kind": )";
  std::string out;
  uint64_t id = 0;
  for (size_t at = 0;;) {
    const size_t next = s.find(kWidget, at);
    out.append(s, at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) break;
    out += R"({"id": )" + std::to_string(++id) + ", " + std::string(kWidget.substr(1));
    at = next + kWidget.size();
  }
  return out;
}

std::string dashboardJson() {
  static constexpr const char* kIcons[] = {"search", "settings", "close", "check", "plus",
                                           "minus",  "mic",      "copy",  "trash", "info"};
  std::string s = R"({"kind": "column", "gap": 12, "padding": [16, 16, 16, 16], "children": [)";
  for (size_t r = 0; r < 5; ++r) {
    s += R"({"kind": "row", "gap": 12, "children": [)";
    for (size_t c = 0; c < 4; ++c) s += (c ? "," : "") + chartJson(r * 4 + c);
    s += "]},";
  }
  s += R"({"kind": "row", "gap": 4, "children": [)";
  for (size_t i = 0; i < 50; ++i) {
    s += std::string(i ? "," : "") + R"({"kind": "icon", "icon": ")" + kIcons[i % 10] +
         R"(", "min_width": 20, "min_height": 20})";
  }
  s += "]},";
  s += R"({"kind": "row", "gap": 8, "children": [)";
  for (size_t i = 0; i < 20; ++i) {
    s += std::string(i ? "," : "") + R"({"kind": "spinner", "min_width": 24, "min_height": 24, "value": )" +
         std::to_string(static_cast<float>(i) / 20.0f) + "}";
  }
  s += "]},";
  s += R"({"kind": "row", "gap": 12, "children": [)" + panelJson(0, false) + "," + panelJson(1, true) + "," +
       panelJson(2, false) + "," + menuJson() + "," + menuJson() + "]}]}";
  return withIds(s);
}

const widget_json::WidgetTree& dashboard() {
  static const widget_json::WidgetTree t = [] {
    auto parsed = widget_json::parseWidgetTree(dashboardJson());
    if (!parsed) {
      std::fprintf(stderr, "dashboard: %s\n", widget_json::describe(parsed.error()).c_str());
      return widget_json::WidgetTree{};
    }
    return *parsed;
  }();
  return t;
}

DesignTokens dashboardTokens() {
  DesignTokens t = tokens::standardTheme();
  t.measurer = &kDashboardMeasurer;
  return t;
}

WidgetLayoutNode gDashboardNodes[widget_runtime::kMaxLayoutNodes];
size_t gDashboardCount = 0;
commands::CanvasCommand gDashboardCommands[WidgetCommandWriter::kDefaultCommandCapacity];
// About 90 KiB: one, outside the stack.
std::unique_ptr<WidgetCommandWriter> gDashboardWriter;

Result<uint64_t> layOutDashboard(const DesignTokens& tokens) {
  widget_layout::NodeSink sink{gDashboardNodes, 0};
  const Result<uint64_t> root =
      widget_layout::layoutWidgetDepth(dashboard().root(), kDashboardView, std::nullopt, 0, sink, tokens);
  gDashboardCount = sink.count;
  return root;
}

Status paintDashboard(const DesignTokens& tokens, const WidgetRenderState& state) {
  gDashboardWriter->clear();
  return widget_render::emitWidgetLayoutWithState(*gDashboardWriter, std::span(gDashboardNodes, gDashboardCount),
                                                  tokens, state);
}

WidgetRenderState dashboardState() {
  WidgetRenderState state;
  state.viewFocused = 1;
  return state;
}

bool dashboardPaints() {
  gDashboardWriter = std::make_unique<WidgetCommandWriter>(std::span(gDashboardCommands));
  if (dashboard().widgetCount() == 0) return false;
  const DesignTokens tokens = dashboardTokens();
  if (const Result<uint64_t> root = layOutDashboard(tokens); !root) {
    std::fprintf(stderr, "dashboard check: layout failed: %s\n", std::string(errorNameText(root.error())).c_str());
    return false;
  }
  if (const Status painted = paintDashboard(tokens, dashboardState()); !painted) {
    std::fprintf(stderr, "dashboard check: paint failed: %s\n", std::string(errorNameText(painted.error())).c_str());
    return false;
  }
  std::printf("dashboard: %zu widgets, %zu nodes, %llu commands, %llu path elements\n", dashboard().widgetCount(),
              gDashboardCount, static_cast<unsigned long long>(gDashboardWriter->count),
              static_cast<unsigned long long>(gDashboardWriter->pathElementsUsed));
  return true;
}

void BM_DashboardLayoutAnchor(benchmark::State& state) {
  const DesignTokens tokens = dashboardTokens();
  for (auto _ : state) benchmark::DoNotOptimize(layOutDashboard(tokens));
  state.counters["nodes"] = static_cast<double>(gDashboardCount);
}

void BM_DashboardPaint(benchmark::State& state) {
  const DesignTokens tokens = dashboardTokens();
  if (!layOutDashboard(tokens)) {
    state.SkipWithError("layout failed");
    return;
  }
  const WidgetRenderState render = dashboardState();
  for (auto _ : state) {
    if (!paintDashboard(tokens, render)) {
      state.SkipWithError("paint failed");
      break;
    }
    benchmark::DoNotOptimize(gDashboardWriter->count);
  }
  state.counters["commands"] = static_cast<double>(gDashboardWriter->count);
}

BENCHMARK(BM_DashboardLayoutAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashboardPaint)->Unit(benchmark::kMicrosecond);

void printDashboardRatio(const bench::TimingReporter& times) {
  const auto anchor = times.nanoseconds("BM_DashboardLayoutAnchor");
  const auto paint = times.nanoseconds("BM_DashboardPaint");
  if (!anchor || !paint || *anchor <= 0) return;
  std::printf("BM_DashboardPaint / layout anchor: %.2fx (goal: at most 1.5x)\n", *paint / *anchor);
}

}  // namespace

int main(int argc, char** argv) {
  if (!dashboardPaints()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printDashboardRatio);
}
