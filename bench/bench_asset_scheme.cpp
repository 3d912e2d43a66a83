// One request of the app asset scheme for a 1 MiB file: the URL parsed, the
// path decoded and checked, the file opened, checked and read whole into
// the response, against read() of the same file into a buffer the caller
// allocates, as the least any server of it must do. Goal: at most 1.5x.
//
// The ratio is printed after the run with whether the goal is met.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/asset_scheme.hpp"
#include "host/url_parts.hpp"
#include "timing_reporter.hpp"

namespace vorlin {
namespace {

constexpr size_t kFileBytes = 1 << 20;

// A temporary root with app/bundle.js of 1 MiB, removed at exit.
struct AssetRoot {
  std::string root;
  std::string file;
  AssetRoot() {
    char pattern[] = "/tmp/vorlin-bench-assets-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    file = root + "/bundle.js";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) std::abort();
    for (size_t i = 0; i < kFileBytes; ++i) std::fputc(static_cast<int>('a' + i % 26), f);
    std::fclose(f);
  }
  ~AssetRoot() {
    ::unlink(file.c_str());
    ::rmdir(root.c_str());
  }
};

AssetRoot& assetRoot() {
  static AssetRoot r;
  return r;
}

void BM_AssetSchemeServe(benchmark::State& state) {
  host::AssetSchemeHandler handler;
  handler.configure(assetRoot().root, "index.html", true);
  for (auto _ : state) {
    const auto url = host::parseUrl("omber://app/bundle.js?v=3");
    const host::AssetResponse r = handler.serve(url ? &*url : nullptr);
    if (r.byteCount != kFileBytes) state.SkipWithError("the file was not served whole");
    benchmark::DoNotOptimize(r.bytes.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_AssetSchemeServe)->Unit(benchmark::kMicrosecond);

void BM_ReadFile(benchmark::State& state) {
  const char* path = assetRoot().file.c_str();
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kFileBytes]);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    size_t used = 0;
    while (fd >= 0 && used < kFileBytes) {
      const ssize_t n = ::read(fd, buffer.get() + used, kFileBytes - used);
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (used != kFileBytes) state.SkipWithError("the file was not read whole");
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kGoals[] = {
    {"BM_AssetSchemeServe", "BM_ReadFile", 1.5},
};

void printGoals(const bench::TimingReporter& times) { bench::printRatios(times, kGoals); }

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, vorlin::printGoals); }
