// One typed byte in the middle of a 100 KB text through the editing model,
// against the least any edit into a fresh buffer costs: a memcpy of the same
// 100 KB. The goal is at most 1.5 times the copy. The in-place case (the
// buffer that holds the text takes the edit) moves only the tail.
//
// The geometry of a single-line text field holding the same 100 KB (its
// caret box and the scroll offset that keeps the caret in view, the two
// queries a keystroke makes), against one measure of the whole text's width,
// the least that any horizontal scroll limit costs. The goal is at most 3
// times the measure. The fresh case changes a byte before the caret on every
// round, as typing does, so nothing measured before can be reused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/text/interaction.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace {

namespace ti = vorlin::text_interaction;
namespace wti = vorlin::widget_text_input;

constexpr size_t kTextBytes = 100 * 1024;

std::vector<char> sampleText() {
  static constexpr char kWords[] = "the quick brown fox jumps over the lazy dog\r\nna\xC3\xAFve caf\xC3\xA9 ";
  std::vector<char> text(kTextBytes);
  for (size_t i = 0; i < kTextBytes; ++i) text[i] = kWords[i % (sizeof kWords - 1)];
  return text;
}

void BM_MemcpyText(benchmark::State& state) {
  const std::vector<char> text = sampleText();
  std::vector<char> out(kTextBytes + 16);
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), kTextBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyText);

void BM_InsertOneByteMiddle(benchmark::State& state) {
  const std::vector<char> text = sampleText();
  std::vector<char> out(kTextBytes + 16);
  const ti::TextEditState s{.text = {text.data(), text.size()}, .anchor = kTextBytes / 2, .focus = kTextBytes / 2};
  const ti::TextEditEvent e = ti::TextEditEvent::insertOf("x");
  for (auto _ : state) {
    auto r = ti::applyTextInputEvent(s, e, out, out.size());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InsertOneByteMiddle);

// Insert and delete in turn, in the text's own buffer.
void BM_InsertOneByteMiddleInPlace(benchmark::State& state) {
  std::vector<char> buffer = sampleText();
  buffer.resize(kTextBytes + 16);
  ti::TextEditState s{.text = {buffer.data(), kTextBytes}, .anchor = kTextBytes / 2, .focus = kTextBytes / 2};
  const ti::TextEditEvent insert = ti::TextEditEvent::insertOf("x");
  const ti::TextEditEvent erase = ti::TextEditEvent::of(ti::TextEditEventKind::delete_backward);
  bool inserting = true;
  for (auto _ : state) {
    auto r = ti::applyTextInputEvent(s, inserting ? insert : erase, buffer, buffer.size());
    if (r) s = *r;
    inserting = !inserting;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InsertOneByteMiddleInPlace);

// The sample as a single-line field shows it: its line breaks as spaces.
std::vector<char> singleLineText() {
  std::vector<char> text = sampleText();
  for (char& c : text) c = c == '\r' || c == '\n' ? ' ' : c;
  return text;
}

void BM_MeasureTextWidth(benchmark::State& state) {
  const std::vector<char> text = singleLineText();
  for (auto _ : state) {
    const float w = vorlin::text_metrics::measureTextWidthForFont(nullptr, 1, {text.data(), text.size()}, 14);
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_MeasureTextWidth);

// A 100 KB single-line field, 320 by 32, its caret in the middle. (Its text
// has no line breaks: a field that holds some shows a copy with spaces,
// one more pass over the bytes.)
vorlin::Widget fieldOf(const std::vector<char>& text) {
  vorlin::Widget w;
  w.kind = vorlin::WidgetKind::text_field;
  w.text = {text.data(), text.size()};
  w.frame = {0, 0, 320, 32};
  w.selection = vorlin::TextSelection{kTextBytes / 2, kTextBytes / 2, 0};
  return w;
}

void fieldGeometry(benchmark::State& state, bool fresh) {
  std::vector<char> text = singleLineText();
  const vorlin::DesignTokens tokens = vorlin::tokens::standardTheme();
  const vorlin::Widget field = fieldOf(text);
  uint64_t round = 0;
  for (auto _ : state) {
    // A letter of 26 in turn: more texts than any cache of widths holds.
    if (fresh) text[kTextBytes / 4] = static_cast<char>('a' + round++ % 26);
    const wti::TextInputGeometry g = wti::textGeometryForWidget(field, tokens);
    const float offset = wti::textInputCaretVisibleScrollOffsetForWidget(field, tokens, field.value);
    benchmark::DoNotOptimize(g);
    benchmark::DoNotOptimize(offset);
  }
}

void BM_FieldCaretGeometryFresh(benchmark::State& state) { fieldGeometry(state, true); }
BENCHMARK(BM_FieldCaretGeometryFresh);

void BM_FieldCaretGeometryUnchanged(benchmark::State& state) { fieldGeometry(state, false); }
BENCHMARK(BM_FieldCaretGeometryUnchanged);

}  // namespace

namespace {

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_InsertOneByteMiddle", .anchor = "BM_MemcpyText", .goal = 1.5},
    {.measured = "BM_InsertOneByteMiddleInPlace", .anchor = "BM_MemcpyText", .goal = 1.5},
    {.measured = "BM_FieldCaretGeometryFresh", .anchor = "BM_MeasureTextWidth", .goal = 3, .goalDigits = 0},
    {.measured = "BM_FieldCaretGeometryUnchanged", .anchor = "BM_MeasureTextWidth", .goal = 3, .goalDigits = 0},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}

