// Painting a screen of 1,000 nodes against laying it out: 28 cards, each
// with a tab list, an alert, an accordion (open or half-way) with its
// content, a bubble with reactions and a line of text, a popover of two
// menu items, a dialog (one of them modal, washing the whole screen) with
// its text, three list rows, a row of a text field, a select, an icon
// button, a badge, an avatar, an image, a media surface, an icon and a
// text, and a scroll view of eight rows with its bar; laid out 1400 wide
// with the platform's text measuring services. States vary from card to
// card (hovered, selected, disabled, variants).
//
// Anchor: the warm layout pass of the same tree in the same run (caches
// kept, as every frame after the first). Goal: one paint of the laid-out
// tree within 1.5 times that pass; the ratio is printed after the run.
// Before it the tree must parse, lay out and paint; its node and command
// counts are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/widget_json.hpp"
#include "timing_reporter.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

using namespace vorlin;

constexpr Rect kScreenView{0, 0, 1400, 2400};
constexpr size_t kScreenCards = 28;
// A thousand nodes write a few thousand commands; a window's list would be
// split, this one is simply large enough.
constexpr size_t kScreenCommandCapacity = 16384;

const TextMeasurer kScreenMeasurer{nullptr, &platform::text_services::measureText,
                                   &platform::text_services::measureTextAdvances};

std::string cardJson(size_t c, uint64_t& id) {
  const auto next = [&id] { return std::to_string(++id); };
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  const std::string n = std::to_string(c);
  const bool odd = c % 2 == 1;
  std::string s = R"({"kind": "card", "id": )" + next() + R"(, "text": "Section )" + n + R"(", "hovered": )" +
                  flag(c % 5 == 1) + R"(, "gap": 6, "children": [)";
  s += R"({"kind": "tabs", "id": )" + next() + R"(, "min_height": 32},)";
  s += R"({"kind": "alert", "id": )" + next() + R"(, "text": "Saved )" + n + R"(", "variant": )" +
       std::to_string(c % 6) + "},";
  s += R"({"kind": "accordion", "id": )" + next() + R"(, "text": "Details", "selected": )" + flag(odd) +
       R"(, "value": )" + (odd ? "1" : "0.5") + R"(, "children": [{"kind": "text", "id": )" + next() +
       R"(, "text": "Inside the accordion"}]},)";
  s += R"({"kind": "bubble", "id": )" + next() + R"(, "text": "+1 )" + n + R"(", "variant": )" + std::to_string(c % 6) +
       R"(, "children": [{"kind": "text", "id": )" + next() + R"(, "text": "Hello there"}]},)";
  s += R"({"kind": "popover", "id": )" + next() + R"(, "children": [{"kind": "menu_item", "id": )" + next() +
       R"(, "text": "Copy", "selected": )" + flag(odd) + R"(}, {"kind": "menu_item", "id": )" + next() +
       R"(, "text": "Paste", "hovered": true}]},)";
  s += R"({"kind": "dialog", "id": )" + next() + R"(, "text": "Dialog )" + n + R"(", "modal": )" + flag(c == 3) +
       R"(, "children": [{"kind": "text", "id": )" + next() + R"(, "text": "Are you sure?"}]},)";
  for (int r = 0; r < 3; ++r) {
    s += R"({"kind": "list_item", "id": )" + next() + R"(, "text": "Row )" + std::to_string(r) +
         R"(", "icon": "clock", )" + R"("hovered": )" + flag(r == 1) + R"(, "selected": )" + flag(r == 2) + "},";
  }
  s += R"({"kind": "row", "id": )" + next() + R"(, "gap": 6, "cross_align": 2, "children": [)";
  s += R"({"kind": "text_field", "id": )" + next() + R"(, "min_width": 140, "text": "value )" + n +
       R"(", "disabled": )" + flag(c % 7 == 3) + "},";
  s += R"({"kind": "select", "id": )" + next() + R"(, "min_width": 100, "text": "Choice"},)";
  s += R"({"kind": "icon_button", "id": )" + next() + R"(, "icon": "info"},)";
  s += R"({"kind": "badge", "id": )" + next() + R"(, "text": "New", "variant": )" + std::to_string(c % 6) + "},";
  s += R"({"kind": "avatar", "id": )" + next() + R"(, "text": "AB", "min_width": 28, "min_height": 28},)";
  s += R"({"kind": "image", "id": )" + next() + R"(, "image_id": )" + std::to_string(100 + c) +
       R"(, "min_width": 40, "min_height": 30},)";
  s += R"({"kind": "media_surface", "id": )" + next() + R"(, "image_id": )" + std::to_string(200 + c) +
       R"(, "min_width": 64, "min_height": 36},)";
  s += R"({"kind": "icon", "id": )" + next() + R"(, "icon": "check"},)";
  s += R"({"kind": "text", "id": )" + next() + R"(, "text": "Caption text )" + n + R"("}]},)";
  s += R"({"kind": "scroll", "id": )" + next() + R"(, "max_height": 60, "children": [)";
  for (int r = 0; r < 8; ++r) {
    s += std::string(r ? "," : "") + R"({"kind": "list_item", "id": )" + next() + R"(, "text": "Item )" +
         std::to_string(r) + R"(", "min_height": 24})";
  }
  return s + "]}]}";
}

std::string screenJson() {
  uint64_t id = 1;
  std::string s = R"({"kind": "grid", "id": 1, "columns": 4, "gap": 8, "padding": [12, 12, 12, 12], "children": [)";
  for (size_t c = 0; c < kScreenCards; ++c) s += (c ? "," : "") + cardJson(c, id);
  // Rows to make up the thousand.
  for (int r = 0; r < 47; ++r) {
    s += R"(,{"kind": "list_item", "id": )" + std::to_string(++id) + R"(, "text": "Footer )" + std::to_string(r) +
         R"("})";
  }
  return s + "]}";
}

struct Screen {
  widget_json::WidgetTree tree;
  WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  size_t count = 0;
};

Screen* screen() {
  static std::unique_ptr<Screen> parsed = [] {
    auto tree = widget_json::parseWidgetTree(screenJson());
    if (!tree) {
      std::fprintf(stderr, "screen: %s\n", widget_json::describe(tree.error()).c_str());
      return std::unique_ptr<Screen>{};
    }
    auto f = std::make_unique<Screen>();
    f->tree = std::move(*tree);
    return f;
  }();
  return parsed.get();
}

DesignTokens screenTokens() {
  DesignTokens t = tokens::standardTheme();
  t.measurer = &kScreenMeasurer;
  t.backingScale = 2;
  return t;
}

commands::CanvasCommand gScreenCommands[kScreenCommandCapacity];
// About 90 KiB: one, outside the stack.
std::unique_ptr<WidgetCommandWriter> gScreenWriter;

Status layOutScreen(const DesignTokens& tokens) {
  Screen& f = *screen();
  widget_layout::NodeSink sink{f.nodes, 0};
  const Result<uint64_t> root =
      widget_layout::layoutWidgetDepth(f.tree.root(), kScreenView, std::nullopt, 0, sink, tokens);
  f.count = sink.count;
  if (!root) return fail(root.error());
  return {};
}

Status paintScreen(const DesignTokens& tokens, const WidgetRenderState& state) {
  gScreenWriter->clear();
  const Screen& f = *screen();
  return widget_render::emitWidgetLayoutWithState(*gScreenWriter, std::span(f.nodes, f.count), tokens, state);
}

WidgetRenderState screenState() {
  WidgetRenderState state;
  state.viewFocused = 1;
  return state;
}

bool screenPaints() {
  gScreenWriter = std::make_unique<WidgetCommandWriter>(std::span(gScreenCommands));
  if (screen() == nullptr) return false;
  const DesignTokens tokens = screenTokens();
  if (const Status laid = layOutScreen(tokens); !laid) {
    std::fprintf(stderr, "screen check: layout failed: %s\n", std::string(errorNameText(laid.error())).c_str());
    return false;
  }
  if (const Status painted = paintScreen(tokens, screenState()); !painted) {
    std::fprintf(stderr, "screen check: paint failed: %s\n", std::string(errorNameText(painted.error())).c_str());
    return false;
  }
  std::printf("screen: %zu nodes, %llu commands, %llu path elements, %llu text bytes\n", screen()->count,
              static_cast<unsigned long long>(gScreenWriter->count),
              static_cast<unsigned long long>(gScreenWriter->pathElementsUsed),
              static_cast<unsigned long long>(gScreenWriter->textBytesUsed));
  return true;
}

void BM_SurfacesLayoutAnchor(benchmark::State& state) {
  const DesignTokens tokens = screenTokens();
  for (auto _ : state) benchmark::DoNotOptimize(layOutScreen(tokens));
}

void BM_SurfacesPaint(benchmark::State& state) {
  const DesignTokens tokens = screenTokens();
  if (!layOutScreen(tokens)) {
    state.SkipWithError("layout failed");
    return;
  }
  const WidgetRenderState render = screenState();
  for (auto _ : state) {
    if (!paintScreen(tokens, render)) {
      state.SkipWithError("paint failed");
      break;
    }
    benchmark::DoNotOptimize(gScreenWriter->count);
  }
}

BENCHMARK(BM_SurfacesLayoutAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SurfacesPaint)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_SurfacesPaint", .anchor = "BM_SurfacesLayoutAnchor", .goal = 1.5, .anchorLabel = "layout anchor"},
};

void printSurfacesRatio(const bench::TimingReporter& times) { bench::printRatios(times, kRatios); }

}  // namespace

int main(int argc, char** argv) {
  if (!screenPaints()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printSurfacesRatio);
}
