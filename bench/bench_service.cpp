// The service client's two hot spots. Reading an answer into the model's
// fixed arena, against RapidJSON's own document with its heap allocator
// parsing the same text in the same run (goal: at most 1.5 times the
// anchor), for a 4 KB and a 256 KB answer. Building the dictation request
// (metadata and configuration) around an 8 KB selection (goal: at most
// 50 microseconds).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <string>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/root/json_reader.hpp"
#include "wrenly/core/service.hpp"

namespace {

namespace svc = wrenly::core::service;

// A dictation answer padded to about `bytes` with an array of snippets (the
// shape of a list echoed back), texts of sentence length with escapes.
std::string answerOf(size_t bytes) {
  std::string s = R"({"text":"Meet me at the station at nine.","raw_text":"meet me at the station at nine",)"
                  R"("empty":false,"is_command":false,"cleanup":{"fell_back":false},"terms":[)";
  for (size_t i = 0; s.size() < bytes; ++i) {
    if (i > 0) s += ',';
    s += R"({"trigger":"signature number )" + std::to_string(i) +
         R"(","expansion":"Kind regards,\nAna Lopez \u2014 Caf\u00e9 Quill, 1 Main Street, Springfield",)"
         R"("uses":)" +
         std::to_string(i % 97) + "}";
  }
  s += "]}";
  return s;
}

void BM_ParseIntoArena(benchmark::State& state) {
  const std::string text = answerOf(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> arena(786432);
  for (auto _ : state) {
    svc::DictationAnswer a;
    svc::parseDictation(a, text, arena);
    benchmark::DoNotOptimize(a.text.data());
    if (a.fault != svc::AnswerFault::none) state.SkipWithError("the answer did not parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseIntoArena)->Arg(4 << 10)->Arg(256 << 10);

void BM_RapidJsonDocumentAnchor(benchmark::State& state) {
  const std::string text = answerOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError() || !d.IsObject()) state.SkipWithError("the answer did not parse");
    const auto t = d.FindMember("text");
    benchmark::DoNotOptimize(t->value.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJsonDocumentAnchor)->Arg(4 << 10)->Arg(256 << 10);

void BM_BuildDictationRequest(benchmark::State& state) {
  std::string selection;
  while (selection.size() < 8192) selection += "The quick \"brown\" fox\tjumps over the lazy dog; caf\xc3\xa9.\n";
  selection.resize(8192 - 8);
  const svc::Endpoint endpoint{"https://api.wrenly.app", 0};
  svc::DictationContext c;
  c.appName = "Quill Notes";
  c.windowTitle = "Draft - Quarterly report";
  c.language = "en";
  c.selectedText = selection;
  c.format = true;
  static svc::Metadata meta;
  static svc::DictationConfig config;
  for (auto _ : state) {
    (void)svc::buildMetadata(meta, c);
    if (!svc::buildDictation(config, endpoint, "wz1.AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_",
                             "/Users/u/Library/Caches/take.wav", meta.view())) {
      state.SkipWithError("the request did not fit");
    }
    benchmark::DoNotOptimize(config.bytes);
  }
}
BENCHMARK(BM_BuildDictationRequest);

void printRatios(const vorlin::bench::TimingReporter& r) {
  if (const auto build = r.nanoseconds("BM_BuildDictationRequest")) {
    std::printf("dictation request with an 8 KB selection: %.1f us (goal: at most 50 us)\n", *build / 1000.0);
  }
  constexpr vorlin::bench::RatioGoal kParses[] = {
      {.measured = "BM_ParseIntoArena/4096", .anchor = "BM_RapidJsonDocumentAnchor/4096", .goal = 1.5},
      {.measured = "BM_ParseIntoArena/262144", .anchor = "BM_RapidJsonDocumentAnchor/262144", .goal = 1.5},
  };
  vorlin::bench::printRatios(r, kParses);
}

}  // namespace

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, printRatios); }
