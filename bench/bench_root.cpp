// Throughput of the JSON string writer and wyhash, with zlib's crc32 over the
// same bytes as the anchor in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "vorlin/root/json.hpp"
#include "vorlin/root/wyhash.hpp"

namespace {

std::string makeText(size_t n, bool withEscapes) {
  std::mt19937 rng(3);
  std::string s(n, 'a');
  for (auto& c : s) {
    c = static_cast<char>('a' + rng() % 26);
    if (withEscapes && rng() % 16 == 0) c = "\"\\\n\x01"[rng() % 4];
  }
  return s;
}

void BM_JsonStringPlain(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), false);
  std::vector<char> out(text.size() * 6 + 2);
  for (auto _ : state) {
    vorlin::ByteWriter w(out.data(), out.size());
    benchmark::DoNotOptimize(vorlin::root::writeJsonString(w, text));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_JsonStringEscapes(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), true);
  std::vector<char> out(text.size() * 6 + 2);
  for (auto _ : state) {
    vorlin::ByteWriter w(out.data(), out.size());
    benchmark::DoNotOptimize(vorlin::root::writeJsonString(w, text));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Wyhash(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(vorlin::wyhash(text, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_WyhashStreaming512(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), false);
  for (auto _ : state) {
    vorlin::Wyhash h(0);
    for (size_t i = 0; i < text.size(); i += 512) h.update(std::string_view(text).substr(i, 512));
    benchmark::DoNotOptimize(h.final());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Crc32Anchor(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_JsonStringPlain)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_JsonStringEscapes)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Wyhash)->Arg(16)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_WyhashStreaming512)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32Anchor)->Arg(16)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_MAIN();
