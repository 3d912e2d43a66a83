// A long code editor painted deep down against painting its top plus the
// highlight pass over the lines above the deep position: a 10,000-line
// TypeScript editor (five-digit line numbers, no wrapping, unfocused)
// 800 × 600 with the platform's text measuring services.
//
// BM_EditorPaintAtLine9950: one paint of the editor scrolled to line 9,950.
// Anchor BM_EditorPaintAtLine0PlusPrefix: one paint at line 0 plus one
// highlight call over the 9,949 lines above line 9,950. Goal: within 1.2
// times the anchor, that is a deep paint costs the prefix pass and what is
// on screen, nothing more. The deep paint is also a share of the 120 Hz
// frame interval, goal at most 0.1x (a tenth of the frame for paint). The
// program's main prints both.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "vorlin/paint/code/highlight.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/widget/code_language.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace {

using namespace vorlin;

constexpr uint64_t kEditorLines = 10000;
constexpr uint64_t kEditorDeepLine = 9950;
constexpr size_t kEditorCommandCapacity = 2048;

const TextMeasurer kEditorMeasurer{nullptr, &platform::text_services::measureText,
                                   &platform::text_services::measureTextAdvances};

std::string editorSource() {
  static const char* const kShapes[] = {
      "export function total%u(items: Item[], rate = 0.%u): number {\n",
      "  const sum = items.reduce((a, b) => a + b.price * %u, 0); // add up\n",
      "  /* a block comment\n",
      "     closed on the next line */ if (sum > %u) { return sum; }\n",
      "  return `total ${sum} of %u` + 'x';\n",
      "}\n",
      "interface Item%u { price: number; name?: string }\n",
      "\n",
  };
  std::string text;
  char line[160];
  for (uint64_t i = 0; i < kEditorLines; ++i) {
    std::snprintf(line, sizeof line, kShapes[i % std::size(kShapes)], static_cast<unsigned>(i));
    text += line;
  }
  return text;
}

struct EditorBench {
  std::string text = editorSource();
  DesignTokens tokens;
  Widget editor;
  std::vector<commands::CanvasCommand> buffer = std::vector<commands::CanvasCommand>(kEditorCommandCapacity);
  WidgetCommandWriter writer{std::span(buffer)};
  size_t prefixBytes = 0;

  EditorBench() {
    DesignTokens::theme(tokens, tokens::ThemeOptions{});
    tokens.measurer = &kEditorMeasurer;
    editor.kind = WidgetKind::text_area;
    editor.id = 77;
    editor.text = text;
    editor.lineNumbers = 1;
    editor.noWrap = 1;
    editor.lineNumberDigits = 5;
    editor.codeLanguage = static_cast<uint8_t>(code::CodeLanguage::typescript);
    editor.frame = Rect{0, 0, 800, 600};
    // The widest line as the runtime keeps it, so that each paint does not
    // measure all 10,000 lines for the horizontal scroll limit.
    const widget_text_input::TextInputLayoutContext c =
        widget_text_input::textInputLayoutContext(editor, editor.frame, tokens);
    editor.widestLineCache = WidestLineCache{
        tokens.monoFont, text_measure_cache::text_measure_generation.load(std::memory_order_acquire), c.textSize,
        widget_text_input::widestLogicalLineWidth(tokens.measurer, tokens.monoFont, text, c.textSize)};
    size_t pos = 0;
    for (uint64_t i = 0; i + 1 < kEditorDeepLine; ++i) pos = text.find('\n', pos) + 1;
    prefixBytes = pos;
  }

  bool paintAt(float lineHeight, uint64_t line) {
    editor.value = lineHeight * static_cast<float>(line);
    writer.clear();
    // Painted in its own frame, with no interaction flag.
    return static_cast<bool>(widget_render::emitCodeEditorWidget(writer, editor, NodePaintState{editor.frame}, tokens));
  }
};

EditorBench& editorBench() {
  static EditorBench bench;
  return bench;
}

void BM_EditorPaintAtLine9950(benchmark::State& state) {
  EditorBench& b = editorBench();
  const float lineHeight = 1.25f * b.tokens.textSize;
  if (!b.paintAt(lineHeight, kEditorDeepLine) || b.writer.count < 40) {
    state.SkipWithError("the deep paint failed or painted too little");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.paintAt(lineHeight, kEditorDeepLine));
    benchmark::DoNotOptimize(b.writer.count);
  }
  state.counters["commands"] = static_cast<double>(b.writer.count);
}

void BM_EditorPaintAtLine0PlusPrefix(benchmark::State& state) {
  EditorBench& b = editorBench();
  const float lineHeight = 1.25f * b.tokens.textSize;
  const std::string_view prefix = std::string_view(b.text).substr(0, b.prefixBytes);
  std::array<TextSpan, code::kHighlightSpanCapacity> spans{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.paintAt(lineHeight, 0));
    code::CodeHighlightState hl{};
    benchmark::DoNotOptimize(code::highlightWithState(prefix, code::CodeLanguage::typescript, spans, hl).size());
    benchmark::DoNotOptimize(hl.inBlockComment);
  }
  state.counters["commands"] = static_cast<double>(b.writer.count);
}

BENCHMARK(BM_EditorPaintAtLine9950)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorPaintAtLine0PlusPrefix)->Unit(benchmark::kMicrosecond);

}  // namespace
