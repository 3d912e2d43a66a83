// Undo and redo in a canvas view's text area: one undo plus one redo of a
// one-word edit in a 100 KB text area (each a full edit through the text
// engine, the view's text store, the caret and the semantics), against one
// memcpy of the 100 KB text in the same run. The "allocs" counter is the
// number of heap allocations made while the benchmark ran; the edits keep
// everything in the view record and per-thread scratch, so it must stay 0.
//
// Goal: undo plus redo at most 12x the memcpy. Each of the three edits an
// undo and a redo of the word take keeps the caret in view, which lays out
// the area's whole text; BM_CaretIntoView100KBThreeTimes times those three
// layouts alone, so that the report shows what the edits cost besides.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "timing_reporter.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace {

using namespace vorlin;
namespace vwt = runtime::view_widget_text;

constexpr uint64_t kAreaId = 20;
constexpr size_t kTextBytes = 100 * 1024;

// 100 KB of prose in lines of about 70 characters.
std::string prose() {
  static const char* const kWords[] = {"the ",   "quick ", "brown ",   "fox ",    "jumps ", "over ",  "lazy ",  "dogs ",
                                       "while ", "a ",     "patient ", "editor ", "keeps ", "every ", "change "};
  std::string s;
  size_t line = 0, k = 0;
  while (s.size() < kTextBytes) {
    const std::string_view w = kWords[k++ % std::size(kWords)];
    s += w;
    line += w.size();
    if (line > 70) {
      s.back() = '\n';
      line = 0;
    }
  }
  s.resize(kTextBytes);
  return s;
}

WidgetLayoutNode node(WidgetKind kind, uint64_t id, uint64_t depth, commands::Rect frame) {
  WidgetLayoutNode n;
  n.widget.kind = kind;
  n.widget.id = id;
  n.widget.frame = frame;
  n.depth = depth;
  n.hasParent = depth > 0 ? 1 : 0;
  n.frame = frame;
  return n;
}

struct View {
  runtime::view::RuntimeView* v = pageNew<runtime::view::RuntimeView>();
  std::string text = prose();

  View() {
    if (v == nullptr) std::abort();
    std::vector<WidgetLayoutNode> nodes = {node(WidgetKind::column, 1, 0, {0, 0, 800, 600}),
                                           node(WidgetKind::text_area, kAreaId, 1, {0, 0, 800, 600})};
    nodes[1].widget.text = text;
    if (!runtime::view_widget_tree::copyWidgetLayoutTree(*v, nodes)) std::abort();
    // The word typed in the middle of the text, recorded.
    const uint64_t middle = text.find(' ', kTextBytes / 2) + 1;
    if (!vwt::applyCanvasWidgetTextEditWithHistory(
            *v, kAreaId, text_interaction::TextEditEvent::selectionOf(middle, middle, false), true) ||
        !vwt::applyCanvasWidgetTextEditWithHistory(*v, kAreaId, text_interaction::TextEditEvent::insertOf("word "),
                                                   true)) {
      std::abort();
    }
  }
  ~View() { pageDelete(v); }
};

void BM_UndoRedoOneWordIn100KB(benchmark::State& state) {
  View view;
  const uint64_t before = vorlin::bench::gAllocations.load();
  for (auto _ : state) {
    const auto undone = vwt::applyCanvasWidgetTextHistoryStep(*view.v, kAreaId, false);
    const auto redone = vwt::applyCanvasWidgetTextHistoryStep(*view.v, kAreaId, true);
    if (!undone || !redone || undone->steps == 0 || redone->steps == 0) {
      state.SkipWithError("the word was not undone and redone");
      break;
    }
    benchmark::DoNotOptimize(redone->dirty);
  }
  state.counters["allocs"] = static_cast<double>(vorlin::bench::gAllocations.load() - before);
  if (view.v->widgets.layoutNodes[1].widget.text.size() != kTextBytes + 5) state.SkipWithError("the text is wrong");
}
BENCHMARK(BM_UndoRedoOneWordIn100KB);

// What the caret geometry of the three edits costs by itself.
void BM_CaretIntoView100KBThreeTimes(benchmark::State& state) {
  View view;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) runtime::view_widget_scroll::scrollCanvasTextInputCaretIntoView(*view.v, 1);
    benchmark::DoNotOptimize(view.v->widgets.layoutNodes[1].widget.value);
  }
}
BENCHMARK(BM_CaretIntoView100KBThreeTimes);

// The anchor: one memcpy of the text.
void BM_Memcpy100KB(benchmark::State& state) {
  const std::string text = prose();
  std::vector<char> to(text.size());
  for (auto _ : state) {
    std::memcpy(to.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy100KB);

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_UndoRedoOneWordIn100KB", .anchor = "BM_Memcpy100KB", .goal = 12},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}
