// Painting a settings form of 500 controls, per frame: 50 rows,
// each a switch, a checkbox and a radio with labels, a slider, a progress
// bar, two segmented items, a button, a search field with text and a second
// checkbox, their values and states varied from row to row (checked, on,
// disabled, focused-looking selections), laid out 1400 wide with the
// platform's text measuring services.
//
// Anchor: the 120 Hz frame interval, 8.33 ms, what a user waits for. Goal:
// one paint of the laid-out form (warm, as every frame after the first) at
// most 0.1x of it: paint gets a tenth of the frame, leaving nine tenths to
// layout, planning, the software renderer and the present (bench_frame
// times whole frames). The ratio is printed after the run. Before it the
// tree must parse, lay out and paint; its node and command counts are
// printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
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

constexpr Rect kFormView{0, 0, 1400, 2400};
constexpr size_t kFormRows = 50;
// 500 controls write about 2500 commands; a window's list would be split,
// this one is simply large enough.
constexpr size_t kFormCommandCapacity = 8192;

const TextMeasurer kFormMeasurer{nullptr, &platform::text_services::measureText,
                                 &platform::text_services::measureTextAdvances};

std::string formRowJson(size_t r, uint64_t& id) {
  const auto next = [&id] { return std::to_string(++id); };
  const std::string value = std::to_string(static_cast<float>(r % 11) / 10.0f);
  const char* on = r % 2 == 0 ? "true" : "false";
  const char* disabled = r % 7 == 3 ? "true" : "false";
  std::string s = R"({"kind": "row", "id": )" + next() + R"(, "gap": 8, "cross_align": 2, "children": [)";
  s += R"({"kind": "switch", "id": )" + next() + R"(, "text": "Sync )" + std::to_string(r) + R"(", "selected": )" + on +
       R"(, "disabled": )" + disabled + "},";
  s += R"({"kind": "checkbox", "id": )" + next() + R"(, "text": "Remember", "value": )" + value + "},";
  s += R"({"kind": "radio", "id": )" + next() + R"(, "text": "Option", "selected": )" + on + "},";
  s += R"({"kind": "slider", "id": )" + next() + R"(, "min_width": 140, "value": )" + value + R"(, "disabled": )" +
       disabled + "},";
  s += R"({"kind": "progress", "id": )" + next() + R"(, "min_width": 120, "value": )" + value + "},";
  s += R"({"kind": "segmented_control", "id": )" + next() + R"(, "text": "Day", "selected": )" + on + "},";
  s += R"({"kind": "segmented_control", "id": )" + next() + R"(, "text": "Week", "icon": "clock"},)";
  s += R"({"kind": "button", "id": )" + next() + R"(, "text": "Apply", "variant": )" + std::to_string(r % 3) + "},";
  s += R"({"kind": "search_field", "id": )" + next() + R"(, "min_width": 160, "text": "query )" + std::to_string(r) +
       R"("},)";
  s += R"({"kind": "checkbox", "id": )" + next() + R"(, "text": "Notify", "selected": )" + on + R"(, "disabled": )" +
       disabled + "}";
  return s + "]}";
}

std::string formJson() {
  uint64_t id = 1;
  std::string s = R"({"kind": "column", "id": 1, "gap": 6, "padding": [12, 12, 12, 12], "children": [)";
  for (size_t r = 0; r < kFormRows; ++r) s += (r ? "," : "") + formRowJson(r, id);
  return s + "]}";
}

struct Form {
  widget_json::WidgetTree tree;
  WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  size_t count = 0;
};

Form* form() {
  static std::unique_ptr<Form> parsed = [] {
    auto tree = widget_json::parseWidgetTree(formJson());
    if (!tree) {
      std::fprintf(stderr, "form: %s\n", widget_json::describe(tree.error()).c_str());
      return std::unique_ptr<Form>{};
    }
    auto f = std::make_unique<Form>();
    f->tree = std::move(*tree);
    return f;
  }();
  return parsed.get();
}

DesignTokens formTokens() {
  DesignTokens t = tokens::standardTheme();
  t.measurer = &kFormMeasurer;
  return t;
}

commands::CanvasCommand gFormCommands[kFormCommandCapacity];
// About 90 KiB: one, outside the stack.
std::unique_ptr<WidgetCommandWriter> gFormWriter;

Status layOutForm(const DesignTokens& tokens) {
  Form& f = *form();
  widget_layout::NodeSink sink{f.nodes, 0};
  const Result<uint64_t> root =
      widget_layout::layoutWidgetDepth(f.tree.root(), kFormView, std::nullopt, 0, sink, tokens);
  f.count = sink.count;
  if (!root) return fail(root.error());
  return {};
}

Status paintForm(const DesignTokens& tokens, const WidgetRenderState& state) {
  gFormWriter->clear();
  const Form& f = *form();
  return widget_render::emitWidgetLayoutWithState(*gFormWriter, std::span(f.nodes, f.count), tokens, state);
}

WidgetRenderState formState() {
  WidgetRenderState state;
  state.viewFocused = 1;
  return state;
}

size_t formControls() {
  size_t n = 0;
  const Form& f = *form();
  for (size_t i = 0; i < f.count; ++i) {
    const WidgetKind k = f.nodes[i].widget.kind;
    n += k != WidgetKind::row && k != WidgetKind::column ? 1 : 0;
  }
  return n;
}

bool formPaints() {
  gFormWriter = std::make_unique<WidgetCommandWriter>(std::span(gFormCommands));
  if (form() == nullptr) return false;
  const DesignTokens tokens = formTokens();
  if (const Status laid = layOutForm(tokens); !laid) {
    std::fprintf(stderr, "form check: layout failed: %s\n", std::string(errorNameText(laid.error())).c_str());
    return false;
  }
  if (const Status painted = paintForm(tokens, formState()); !painted) {
    std::fprintf(stderr, "form check: paint failed: %s\n", std::string(errorNameText(painted.error())).c_str());
    return false;
  }
  std::printf("form: %zu nodes, %zu controls, %llu commands, %llu path elements\n", form()->count, formControls(),
              static_cast<unsigned long long>(gFormWriter->count),
              static_cast<unsigned long long>(gFormWriter->pathElementsUsed));
  return true;
}

void BM_ControlsPaint(benchmark::State& state) {
  const DesignTokens tokens = formTokens();
  if (!layOutForm(tokens)) {
    state.SkipWithError("layout failed");
    return;
  }
  const WidgetRenderState render = formState();
  for (auto _ : state) {
    if (!paintForm(tokens, render)) {
      state.SkipWithError("paint failed");
      break;
    }
    benchmark::DoNotOptimize(gFormWriter->count);
  }
}

BENCHMARK(BM_ControlsPaint)->Unit(benchmark::kMicrosecond);

constexpr bench::FrameShareGoal kFrameShares[] = {
    {.measured = "BM_ControlsPaint", .goal = 0.1, .goalDigits = 1},
};

void printControlsRatio(const bench::TimingReporter& times) { bench::printFrameShares(times, kFrameShares); }

}  // namespace

int main(int argc, char** argv) {
  if (!formPaints()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printControlsRatio);
}
