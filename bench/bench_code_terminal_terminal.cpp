// The terminal painter on a 200 × 60 screen: a double-line frame with tees
// and crosses, shade and block bars, words in rotating colours with
// background runs, a selection and wide characters with their
// continuations on every row, an underlined run and the cursor.
//
// Anchor: the same characters painted as 60 lines of a text widget, one
// text widget per line holding exactly what its row's cells hold, in the
// monospace font with one span per colour run, as the terminal colours
// them. Goal: the terminal within twice the anchor, and its paint at most
// 0.1x of the 120 Hz frame interval (a tenth of the frame for paint); both
// are printed by bench_code_terminal's main. Before the run the screen must paint every
// row; its command and byte counts are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/widget/terminal_content.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::bench_terminal {

constexpr size_t kTermColumns = 200;
constexpr size_t kTermRows = 60;
constexpr uint64_t kTermCommandCapacity = 8192;

const TextMeasurer kTermMeasurer{nullptr, &platform::text_services::measureText,
                                 &platform::text_services::measureTextAdvances};

const commands::Color kTermInks[] = {
    {0.90f, 0.90f, 0.90f, 1}, {0.40f, 0.80f, 0.40f, 1}, {0.90f, 0.70f, 0.20f, 1},
    {0.40f, 0.60f, 1.00f, 1}, {0.90f, 0.40f, 0.40f, 1}, {0.70f, 0.50f, 0.90f, 1},
};

struct TermScreen {
  std::vector<std::string> texts;  // every cell's bytes, kept in place
  std::vector<std::vector<TerminalCell>> cells;
  std::vector<TerminalLine> lines;
  std::vector<std::string> rowTexts;  // each row's characters as one text
  TerminalContent content;
};

std::string utf8Of(char32_t cp) {
  char bytes[4];
  return std::string(bytes, vorlin::utf8::encode(cp, bytes));
}

// What column c of row r shows: a code point and its width class.
struct TermGlyph {
  char32_t cp;
  uint8_t width;
};

TermGlyph termGlyph(size_t r, size_t c) {
  const bool top = r == 0, bottom = r == kTermRows - 1, left = c == 0, right = c == kTermColumns - 1;
  if (top || bottom) {
    if (left) return {top ? U'\u2554' : U'\u255A', 0};
    if (right) return {top ? U'\u2557' : U'\u255D', 0};
    return {c % 40 == 0 ? (top ? U'\u2566' : U'\u2569') : U'\u2550', 0};
  }
  if (left || right) return {r % 10 == 0 ? (left ? U'\u255F' : U'\u2562') : U'\u2551', 0};
  if (r % 10 == 0) return {c % 40 == 0 ? U'\u253C' : U'\u2500', 0};
  if (c % 40 == 0) return {U'\u2502', 0};
  // A bar of shades and blocks, then words with two wide characters.
  const size_t k = c % 40;
  if (k >= 1 && k <= 6) return {U"\u2591\u2592\u2593\u2588\u2584\u2580"[k - 1], 0};
  if (k == 20) return {static_cast<char32_t>(0x4E00 + (r * 7 + c) % 500), 1};
  if (k == 21) return {0, 2};
  if (k % 8 == 7) return {U' ', 0};
  static constexpr char32_t kLetters[] = U"abcdefghijklmnopqrstuvwxyz0123456789";
  return {kLetters[(r * 31 + c * 7) % 36], 0};
}

std::unique_ptr<TermScreen> buildTermScreen() {
  auto s = std::make_unique<TermScreen>();
  s->texts.reserve(kTermRows * kTermColumns);
  s->cells.resize(kTermRows);
  s->rowTexts.resize(kTermRows);
  for (size_t r = 0; r < kTermRows; ++r) {
    for (size_t c = 0; c < kTermColumns; ++c) {
      const TermGlyph g = termGlyph(r, c);
      s->texts.push_back(g.cp == 0 ? std::string() : utf8Of(g.cp));
      TerminalCell cell;
      cell.text = s->texts.back();
      cell.codePoint = static_cast<uint32_t>(g.cp);
      cell.widthClass = g.width;
      // Words change colour every eight columns; a background every fifth word.
      const size_t word = c / 8;
      cell.foreground = kTermInks[(word + r) % std::size(kTermInks)];
      if ((word + r) % 5 == 0) {
        cell.hasBackground = 1;
        cell.background = commands::Color{0.15f, 0.15f, 0.25f, 1};
      }
      if (r == 7 && c >= 50 && c < 70) cell.attributes = kTerminalAttributeUnderline;
      s->cells[r].push_back(cell);
      s->rowTexts[r] += s->texts.back();
    }
    TerminalLine line;
    line.cells = s->cells[r];
    if (r == 12) {
      line.hasSelection = 1;
      line.selectionStart = 30;
      line.selectionEnd = 90;
    }
    s->lines.push_back(line);
  }
  s->content.lines = s->lines;
  s->content.background = commands::Color{0.05f, 0.05f, 0.08f, 1};
  s->content.cursorVisible = 1;
  s->content.cursorActive = 1;
  s->content.cursorRow = 30;
  s->content.cursorColumn = 42;
  s->content.totalRows = 400;
  s->content.viewportRows = 60;
  s->content.scrollOffset = 100;
  return s;
}

TermScreen& termScreen() {
  static std::unique_ptr<TermScreen> screen = buildTermScreen();
  return *screen;
}

DesignTokens termTokens() {
  DesignTokens t = tokens::standardTheme();
  t.measurer = &kTermMeasurer;
  t.backingScale = 2;
  return t;
}

commands::CanvasCommand gTermCommands[kTermCommandCapacity];
// About 90 KiB: one, outside the stack.
WidgetCommandWriter& termWriter() {
  static std::unique_ptr<WidgetCommandWriter> writer = std::make_unique<WidgetCommandWriter>(std::span(gTermCommands));
  return *writer;
}

Widget termWidget(const DesignTokens& tokens) {
  Widget w = widgetFromBuilderOptions(WidgetKind::terminal, {});
  w.id = 77;
  const float cw = text_metrics::measureTextWidthForFont(tokens.measurer, tokens.monoFont, "MMMMMMMMMMMMMMMM",
                                                         tokens.smallTextSize) /
                   16;
  w.frame = Rect{0, 0, cw * kTermColumns + 16, 20.0f * kTermRows + 16};
  w.terminal = &termScreen().content;
  return w;
}

// The anchor's 60 text widgets, one per row: the row's characters as
// monospace spans, one span per colour run of the row (a new span wherever
// the terminal's foreground changes), coloured by a code colour token.
struct TermLines {
  std::vector<std::vector<TextSpan>> spans;
  std::vector<Widget> widgets;
};

std::unique_ptr<TermLines> termLineWidgets() {
  auto out = std::make_unique<TermLines>();
  TermScreen& screen = termScreen();
  const float lh = 18;
  out->spans.resize(kTermRows);
  for (size_t r = 0; r < kTermRows; ++r) {
    const std::vector<TerminalCell>& cells = screen.cells[r];
    const std::string& text = screen.rowTexts[r];
    size_t at = 0, start = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
      const bool last = c + 1 == cells.size();
      const bool split = last || cells[c + 1].foreground.r != cells[c].foreground.r ||
                         cells[c + 1].foreground.g != cells[c].foreground.g;
      at += cells[c].text.size();
      if (!split) continue;
      TextSpan span;
      span.text = std::string_view(text).substr(start, at - start);
      span.mono = true;
      span.color = static_cast<ColorToken>(6 + (c / 8 + r) % 6);
      out->spans[r].push_back(span);
      start = at;
    }
    Widget w = widgetFromBuilderOptions(WidgetKind::text, {});
    w.id = 1000 + r;
    w.text = text;
    w.spans = out->spans[r];
    w.frame = Rect{8, 8 + lh * static_cast<float>(r), 2000, lh};
    w.noWrap = 1;
    out->widgets.push_back(w);
  }
  return out;
}

Status paintTerminal(const Widget& w, const DesignTokens& tokens) {
  WidgetCommandWriter& writer = termWriter();
  writer.clear();
  // Painted in its own frame, with no interaction flag.
  return widget_render::emitTerminalWidget(writer, w, NodePaintState{w.frame}, tokens, true);
}

Status paintLines(std::span<const Widget> lines, const DesignTokens& tokens) {
  WidgetCommandWriter& writer = termWriter();
  writer.clear();
  for (const Widget& w : lines) VORLIN_TRY(widget_render::emitTextWidget(writer, w, NodePaintState{w.frame}, tokens));
  return {};
}

void BM_TerminalPaint(benchmark::State& state) {
  const DesignTokens tokens = termTokens();
  const Widget w = termWidget(tokens);
  {
    if (!paintTerminal(w, tokens)) {
      state.SkipWithError("terminal paint failed");
      return;
    }
    const WidgetCommandWriter& writer = termWriter();
    uint64_t texts = 0;
    for (const auto& c : writer.written()) texts += c.is(commands::CanvasCommandKind::draw_text) ? 1 : 0;
    state.counters["commands"] = static_cast<double>(writer.count);
    state.counters["draw_texts"] = static_cast<double>(texts);
    state.counters["text_bytes"] = static_cast<double>(writer.textBytesUsed);
    // Every row must be painted: the cursor (row 30) and the last row's
    // text runs are there.
    bool lastRow = false;
    const uint64_t base = uint64_t{77} << 24;
    for (const auto& c : writer.written()) {
      const uint64_t id = c.objectId();
      if (id >= base && ((id - base) >> 16) == kTermRows - 1) lastRow = true;
    }
    if (!lastRow) {
      state.SkipWithError("the terminal left rows out");
      return;
    }
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(paintTerminal(w, tokens));
    benchmark::DoNotOptimize(termWriter().count);
  }
}

void BM_TerminalAsTextAnchor(benchmark::State& state) {
  const DesignTokens tokens = termTokens();
  const std::unique_ptr<TermLines> built = termLineWidgets();
  const std::span<const Widget> lines = built->widgets;
  if (!paintLines(lines, tokens)) {
    state.SkipWithError("text paint failed");
    return;
  }
  state.counters["commands"] = static_cast<double>(termWriter().count);
  for (auto _ : state) {
    benchmark::DoNotOptimize(paintLines(lines, tokens));
    benchmark::DoNotOptimize(termWriter().count);
  }
}

BENCHMARK(BM_TerminalPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerminalAsTextAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace vorlin::bench_terminal
