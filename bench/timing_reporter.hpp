#pragma once
// The console report of a benchmark run that also keeps each benchmark's
// time per iteration, so a program can print its ratios to the anchors of
// the same run once every benchmark has run. With repetitions
// (--benchmark_repetitions=N) the fastest repetition counts: on a shared
// machine other work only ever adds time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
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
        if (fresh || t < at->second) {
          at->second = t;
          counters_[r.benchmark_name()] = r.counters;
        }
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

  // A user counter of a benchmark that ran, from the repetition that counts.
  [[nodiscard]] std::optional<double> counter(const std::string& name, const std::string& counterName) const {
    const auto c = counters_.find(name);
    if (c == counters_.end()) return std::nullopt;
    const auto v = c->second.find(counterName);
    if (v == c->second.end()) return std::nullopt;
    return v->second.value;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, benchmark::UserCounters> counters_;
};

// Prints one ratio line on standard output:
// "<measured> / <anchor>: <ratio>x (goal: at most <goal>x)", the ratio and
// the goal with the given decimals.
inline void printRatioLine(const char* measured, const char* anchor, double ratio, double goal, int ratioDigits = 2,
                           int goalDigits = 1) {
  std::printf("%s / %s: %.*fx (goal: at most %.*fx)\n", measured, anchor, ratioDigits, ratio, goalDigits, goal);
}

// A measured benchmark against its anchor in the same run, both by name,
// and the time ratio it should stay at or under.
struct RatioGoal {
  const char* measured = "";
  const char* anchor = "";
  double goal = 0;
  // What the line calls the anchor; its benchmark name when null.
  const char* anchorLabel = nullptr;
  int ratioDigits = 2;
  int goalDigits = 1;
};

// Prints the line of every pair whose two benchmarks both ran (an anchor
// that took no time prints nothing), in the order given.
inline void printRatios(const TimingReporter& times, std::span<const RatioGoal> pairs) {
  for (const RatioGoal& p : pairs) {
    const auto measured = times.nanoseconds(p.measured);
    const auto anchor = times.nanoseconds(p.anchor);
    if (!measured || !anchor || *anchor <= 0) continue;
    printRatioLine(p.measured, p.anchorLabel != nullptr ? p.anchorLabel : p.anchor, *measured / *anchor, p.goal,
                   p.ratioDigits, p.goalDigits);
  }
}

// What a user waits for on screen: one frame at 120 Hz. Benchmarks of a
// frame's work print their time as a share of it.
inline constexpr double kFrameInterval120HzNs = 1e9 / 120.0;
inline constexpr const char* kFrameIntervalLabel = "120 Hz frame interval (8.33 ms)";

// A measured benchmark, by name, against the 120 Hz frame interval, and the
// share of the interval it should stay at or under.
struct FrameShareGoal {
  const char* measured = "";
  double goal = 0;
  int ratioDigits = 3;
  int goalDigits = 2;
};

// Prints "<measured> / 120 Hz frame interval (8.33 ms): <share>x (goal: at
// most <goal>x)" for every benchmark that ran, in the order given.
inline void printFrameShares(const TimingReporter& times, std::span<const FrameShareGoal> goals) {
  for (const FrameShareGoal& g : goals) {
    const auto measured = times.nanoseconds(g.measured);
    if (!measured) continue;
    printRatioLine(g.measured, kFrameIntervalLabel, *measured / kFrameInterval120HzNs, g.goal, g.ratioDigits,
                   g.goalDigits);
  }
}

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

// Runs the benchmarks the command line selects, then prints the ratios
// against their goals and `breakdown(reporter)`, where the time went.
template <class Breakdown>
int runWithRatios(int argc, char** argv, std::span<const RatioGoal> goals, Breakdown breakdown) {
  return runWithTimings(argc, argv, [&](const TimingReporter& times) {
    printRatios(times, goals);
    breakdown(times);
  });
}

// The median of `runs` (odd) runs of `step`, in nanoseconds: a breakdown
// printed after the benchmarks times each step of a measured one alone.
template <class Step>
double medianNs(int runs, Step step) {
  std::vector<double> ns;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  const auto middle = ns.begin() + runs / 2;
  std::nth_element(ns.begin(), middle, ns.end());
  return *middle;
}

}  // namespace vorlin::bench
