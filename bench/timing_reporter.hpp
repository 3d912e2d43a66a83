#pragma once
// The console report of a benchmark run that also keeps each benchmark's
// time per iteration, so a program can print its ratios to the anchors of
// the same run once every benchmark has run. With repetitions
// (--benchmark_repetitions=N) the fastest repetition counts: on a shared
// machine other work only ever adds time.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlin::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        const double t = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
        const auto [at, fresh] = times_.emplace(r.benchmark_name(), t);
        if (!fresh && t < at->second) at->second = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Nanoseconds per iteration of a benchmark that ran.
  [[nodiscard]] std::optional<double> nanoseconds(const std::string& name) const {
    const auto t = times_.find(name);
    if (t == times_.end()) return std::nullopt;
    return t->second;
  }

 private:
  std::map<std::string, double> times_;
};

// Runs the benchmarks the command line selects, then `report(reporter)`.
template <class Report>
int runWithTimings(int argc, char** argv, Report report) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  report(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vorlin::bench
