// Code and terminal painting. This file holds the program's main and the
// highlighter's pair; the editor's and the terminal's pairs live in their own
// files of the same program and register themselves.
//
// The highlighter: 1 MB of mixed TypeScript (imports, interfaces, classes,
// generics, template and quoted strings, line and block comments, numbers,
// decorators) highlighted line by line the way the code editor does, each
// line with its line feed and one state carried through. Anchor: a loop that
// splits the same text into runs of word bytes and of other bytes, the least
// any tokenizer must do. Goal: at most 10 times the anchor.
//
// After the run, each pair whose two benchmarks ran prints its ratio:
// highlighter / split anchor (goal at most 10x), the editor painted at line
// 9,950 / at line 0 plus one highlight call over the prefix (at most 1.2x),
// the terminal / the same characters as text lines (at most 2x). Those two
// show how the painters scale; what a user waits for is the frame, so both
// paints are also printed as a share of the 120 Hz frame interval (8.33 ms),
// goal at most 0.1x each: paint gets a tenth of the frame, leaving nine
// tenths to layout, planning, the software renderer and the present (see
// bench_frame for a whole frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "timing_reporter.hpp"
#include "vorlin/paint/code/highlight.hpp"

namespace {

using namespace vorlin;

constexpr size_t kTypeScriptBytes = 1 << 20;

// One screenful of TypeScript; repeated (with a counter in the names, so the
// words differ) until the text reaches 1 MB.
constexpr std::string_view kTypeScriptChunk = R"ts(import { Component, type Props } from "./component";
import * as path from 'node:path';

/* A cache of parsed documents, keyed by their path.
 * Entries expire after `ttl` milliseconds. */
export interface DocumentCacheN<T extends object = Record<string, unknown>> {
  readonly entries: Map<string, T>;
  ttl?: number; // milliseconds
  lookup(key: string): T | undefined;
}

@sealed
export class ParserN implements DocumentCacheN<Node> {
  private readonly entries = new Map<string, Node>();
  constructor(private ttl: number = 30_000, public name = `parser-${Date.now()}`) {}

  async lookup(key: string): Promise<Node | undefined> {
    const hit = this.entries.get(key);
    if (hit !== undefined && typeof hit === "object") return hit;
    for (let i = 0; i < 0x10; i += 1) {
      await sleep(i * 1.5e3);
    }
    return key.length > 3 ? parse(`${key}\n`, { strict: true, depth: 42 }) : null;
  }
}

export const total = (xs: readonly number[]): number => xs.reduce((a, b) => a + b, 0);
type Pair<K extends keyof any, V> = { key: K; value: V } | never;
enum Mode { Fast = "fast", Safe = 'safe' }
)ts";

std::string makeTypeScript() {
  std::string out;
  out.reserve(kTypeScriptBytes + kTypeScriptChunk.size() * 2);
  size_t n = 0;
  while (out.size() < kTypeScriptBytes) {
    std::string chunk(kTypeScriptChunk);
    const std::string tag = std::to_string(n++);
    for (const std::string_view name : {"CacheN", "ParserN"}) {
      for (size_t at = chunk.find(name); at != std::string::npos; at = chunk.find(name, at)) {
        chunk.replace(at + name.size() - 1, 1, tag);
      }
    }
    out += chunk;
  }
  return out;
}

const std::string& typeScript() {
  static const std::string text = makeTypeScript();
  return text;
}

// Highlights the text line by line; the number of spans written.
size_t highlightLines(std::string_view text) {
  code::CodeHighlightState state;
  TextSpan spans[code::kHighlightSpanCapacity];
  size_t written = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    written +=
        code::highlightWithState(text.substr(start, end - start), code::CodeLanguage::typescript, spans, state).size();
    start = end;
  }
  return written;
}

constexpr bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '@';
}

// The number of runs of word bytes and of other bytes.
size_t splitWords(std::string_view text) {
  size_t runs = 0;
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool w = isWordByte(static_cast<unsigned char>(text[i]));
    runs += (i == 0 || w != inWord) ? 1 : 0;
    inWord = w;
  }
  return runs;
}

void BM_HighlightTypeScript(benchmark::State& st) {
  const std::string& text = typeScript();
  for (auto _ : st) benchmark::DoNotOptimize(highlightLines(text));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_SplitWordsAnchor(benchmark::State& st) {
  const std::string& text = typeScript();
  for (auto _ : st) benchmark::DoNotOptimize(splitWords(text));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_HighlightTypeScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitWordsAnchor)->Unit(benchmark::kMillisecond);

// The spans of every line tile it, and the text holds constructs of every
// class; checked once before the run so the pair measures real work.
bool highlighterChecks() {
  const std::string& text = typeScript();
  code::CodeHighlightState state;
  TextSpan spans[code::kHighlightSpanCapacity];
  bool seen[16] = {};
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    const std::string_view line(text.data() + start, end - start);
    size_t at = 0;
    for (const TextSpan& s : code::highlightWithState(line, code::CodeLanguage::typescript, spans, state)) {
      if (s.text.data() != line.data() + at) {
        std::fprintf(stderr, "the spans of a line do not tile it\n");
        return false;
      }
      at += s.text.size();
      if (s.color && *s.color < 16) seen[*s.color] = true;
    }
    if (at != line.size()) {
      std::fprintf(stderr, "the spans of a line do not reach its end\n");
      return false;
    }
    start = end;
  }
  for (ColorToken c : {code::kCodeComment, code::kCodeKeyword, code::kCodeLiteral, code::kCodeFunction}) {
    if (!seen[c]) {
      std::fprintf(stderr, "no %s in the benchmark's TypeScript\n", std::string(code::codeColorName(c)).c_str());
      return false;
    }
  }
  std::printf("TypeScript: %zu bytes, %zu lines\n", text.size(),
              static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  return true;
}

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_HighlightTypeScript", .anchor = "BM_SplitWordsAnchor", .goal = 10.0},
    {.measured = "BM_EditorPaintAtLine9950", .anchor = "BM_EditorPaintAtLine0PlusPrefix", .goal = 1.2},
    {.measured = "BM_TerminalPaint", .anchor = "BM_TerminalAsTextAnchor", .goal = 2.0},
};

constexpr bench::FrameShareGoal kFrameShares[] = {
    {.measured = "BM_EditorPaintAtLine9950", .goal = 0.1, .goalDigits = 1},
    {.measured = "BM_TerminalPaint", .goal = 0.1, .goalDigits = 1},
};

void printRatios(const bench::TimingReporter& times) {
  bench::printRatios(times, kRatios);
  bench::printFrameShares(times, kFrameShares);
}

}  // namespace

int main(int argc, char** argv) {
  if (!highlighterChecks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printRatios);
}
