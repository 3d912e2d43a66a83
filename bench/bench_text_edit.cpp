// One typed byte in the middle of a 100 KB text through the editing model,
// against the least any edit into a fresh buffer costs: a memcpy of the same
// 100 KB. The goal is at most 1.5 times the copy. The in-place case (the
// buffer that holds the text takes the edit) moves only the tail.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vorlin/draw/text_interaction.hpp"

namespace {

namespace ti = vorlin::text_interaction;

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

}  // namespace

BENCHMARK_MAIN();
