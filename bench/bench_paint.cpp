// Painting a dashboard, per frame: 20 charts (each a 256-value
// line, a 64-value band and 64 bars), 50 icons, 20 spinners at different
// turns, two menus of items, and panels (one resizable) holding status
// bars, separators, skeletons, a split divider and span paragraphs, laid out
// 1200 wide with the platform's text measuring services. One display list
// holds at most 2048 path elements and a 256-value line takes 256, so the
// dashboard is 13 views, as a window would split it: the charts two to a
// view, then the icons, the spinners, and the panels with the menus.
//
// Anchor: the 120 Hz frame interval, 8.33 ms, what a user waits for. Goal:
// one paint of all 13 laid-out views, from the first command to the last,
// at most 0.1x of it: paint gets a tenth of the frame, leaving nine tenths
// to layout, planning, the software renderer and the present (bench_frame
// times whole frames). The paint is warm, the same tree painted again as
// in every frame after the first. The ratio is printed after the run. Before it the tree must parse, lay out
// and paint; its node, command and path-element counts are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/widget_json.hpp"
#include "timing_reporter.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

using namespace vorlin;

constexpr Rect kDashboardView{0, 0, 1200, 400};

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

// The dashboard as the views a window would show it in: one display list
// holds at most 2048 path elements, and a 256-value line takes 256 of them,
// so the charts are spread over views of two charts each. Then a view of
// icons, one of spinners and one of panels and menus.
std::vector<std::string> dashboardViewsJson() {
  static constexpr const char* kIcons[] = {"search", "settings", "close", "check", "plus",
                                           "minus",  "mic",      "copy",  "trash", "info"};
  std::vector<std::string> views;
  for (size_t v = 0; v < 10; ++v) {
    views.push_back(R"({"kind": "row", "gap": 12, "padding": [16, 16, 16, 16], "children": [)" + chartJson(v * 2) +
                    "," + chartJson(v * 2 + 1) + "]}");
  }
  std::string icons = R"({"kind": "row", "gap": 4, "padding": [16, 16, 16, 16], "children": [)";
  for (size_t i = 0; i < 50; ++i) {
    icons += std::string(i ? "," : "") + R"({"kind": "icon", "icon": ")" + kIcons[i % 10] +
             R"(", "min_width": 20, "min_height": 20})";
  }
  views.push_back(icons + "]}");
  std::string spinners = R"({"kind": "row", "gap": 8, "padding": [16, 16, 16, 16], "children": [)";
  for (size_t i = 0; i < 20; ++i) {
    spinners += std::string(i ? "," : "") + R"({"kind": "spinner", "min_width": 24, "min_height": 24, "value": )" +
                std::to_string(static_cast<float>(i) / 20.0f) + "}";
  }
  views.push_back(spinners + "]}");
  views.push_back(R"({"kind": "row", "gap": 12, "padding": [16, 16, 16, 16], "children": [)" + panelJson(0, false) +
                  "," + panelJson(1, true) + "," + panelJson(2, false) + "," + menuJson() + "," + menuJson() + "]}");
  for (std::string& v : views) v = withIds(v);
  return views;
}

struct DashboardView {
  widget_json::WidgetTree tree;
  WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  size_t count = 0;
};

std::vector<std::unique_ptr<DashboardView>>& dashboard() {
  static std::vector<std::unique_ptr<DashboardView>> views = [] {
    std::vector<std::unique_ptr<DashboardView>> out;
    for (const std::string& json : dashboardViewsJson()) {
      auto parsed = widget_json::parseWidgetTree(json);
      if (!parsed) {
        std::fprintf(stderr, "dashboard: %s\n", widget_json::describe(parsed.error()).c_str());
        return std::vector<std::unique_ptr<DashboardView>>{};
      }
      auto view = std::make_unique<DashboardView>();
      view->tree = std::move(*parsed);
      out.push_back(std::move(view));
    }
    return out;
  }();
  return views;
}

DesignTokens dashboardTokens() {
  DesignTokens t = tokens::standardTheme();
  t.measurer = &kDashboardMeasurer;
  return t;
}

commands::CanvasCommand gDashboardCommands[WidgetCommandWriter::kDefaultCommandCapacity];
// About 90 KiB: one, outside the stack.
std::unique_ptr<WidgetCommandWriter> gDashboardWriter;

Status layOutDashboard(const DesignTokens& tokens) {
  for (auto& view : dashboard()) {
    widget_layout::NodeSink sink{view->nodes, 0};
    const Result<uint64_t> root =
        widget_layout::layoutWidgetDepth(view->tree.root(), kDashboardView, std::nullopt, 0, sink, tokens);
    view->count = sink.count;
    if (!root) return fail(root.error());
  }
  return {};
}

// Every view painted into the one writer, emptied for each (a window keeps
// one list per view); the commands and path elements of the largest view
// are kept for the report.
Status paintDashboard(const DesignTokens& tokens, const WidgetRenderState& state, uint64_t* commandsOut = nullptr,
                      uint64_t* pathElementsOut = nullptr) {
  for (auto& view : dashboard()) {
    gDashboardWriter->clear();
    VORLIN_TRY(widget_render::emitWidgetLayoutWithState(*gDashboardWriter, std::span(view->nodes, view->count),
                                                        tokens, state));
    if (commandsOut != nullptr) *commandsOut += gDashboardWriter->count;
    if (pathElementsOut != nullptr && gDashboardWriter->pathElementsUsed > *pathElementsOut) {
      *pathElementsOut = gDashboardWriter->pathElementsUsed;
    }
  }
  return {};
}

WidgetRenderState dashboardState() {
  WidgetRenderState state;
  state.viewFocused = 1;
  return state;
}

bool dashboardPaints() {
  gDashboardWriter = std::make_unique<WidgetCommandWriter>(std::span(gDashboardCommands));
  if (dashboard().empty()) return false;
  const DesignTokens tokens = dashboardTokens();
  if (const Status laid = layOutDashboard(tokens); !laid) {
    std::fprintf(stderr, "dashboard check: layout failed: %s\n", std::string(errorNameText(laid.error())).c_str());
    return false;
  }
  uint64_t commandCount = 0, mostPathElements = 0;
  if (const Status painted = paintDashboard(tokens, dashboardState(), &commandCount, &mostPathElements); !painted) {
    std::fprintf(stderr, "dashboard check: paint failed: %s\n", std::string(errorNameText(painted.error())).c_str());
    return false;
  }
  size_t nodes = 0;
  for (const auto& view : dashboard()) nodes += view->count;
  std::printf("dashboard: %zu views, %zu nodes, %llu commands, at most %llu path elements in one view\n",
              dashboard().size(), nodes, static_cast<unsigned long long>(commandCount),
              static_cast<unsigned long long>(mostPathElements));
  return true;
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
}

BENCHMARK(BM_DashboardPaint)->Unit(benchmark::kMicrosecond);

constexpr bench::FrameShareGoal kFrameShares[] = {
    {.measured = "BM_DashboardPaint", .goal = 0.1, .goalDigits = 1},
};

void printDashboardRatio(const bench::TimingReporter& times) { bench::printFrameShares(times, kFrameShares); }

}  // namespace

int main(int argc, char** argv) {
  if (!dashboardPaints()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printDashboardRatio);
}
