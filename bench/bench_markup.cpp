// The markup expressions a view evaluates on every build, against what the
// same text costs written by hand, in the same run.
//
// The pill clock: the voice pill's text "{pad(m, 2)}:{pad(s, 2)}" as the
// generated view code makes it (two compiled programs evaluated with the
// minute and second in their binding slots, each value appended to a text
// in the build's arena, the arena reset per build) against
// snprintf("%02lld:%02lld"). Goal: at most 3x. Before the run, both must
// give the same text for every elapsed time of an hour.
//
// Float text: appendValue of a spread of floats (whole numbers, fractions
// with few decimals, values from 1e-10 to 1e10) against std::to_chars's
// shortest form of each into a stack buffer. Goal: at most 2x. Before the
// run, every text must read back as its float.
//
// The pill rebuild: what the app does for the voice pill after a level
// report while recording (the compiled markup built from the model,
// finalised with the app's tokens, laid out at 264 x 46) against laying out
// the same finalised tree alone. Goal: at most 1.5x.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/app/builder.hpp"
#include "vorlin/app/finalize.hpp"
#include "vorlin/markup/expr.hpp"
#include "vorlin/markup/expr_compile.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/main/tokens.hpp"

namespace {

namespace mx = vorlin::markup_expr;

constexpr int64_t kClockSeconds = 3600;
// Clock texts per benchmark iteration (one per build in the app).
constexpr int64_t kClocksPerIteration = 64;

void* arenaAllocate(void* arena, size_t bytes, size_t align) noexcept {
  return static_cast<vorlin::ui::Arena*>(arena)->allocate(bytes, align);
}

// The pill's two programs, compiled as the markup compiler would.
struct PillClock {
  mx::ExprProgram minutes, seconds;
  uint16_t minuteSlot = 0, secondSlot = 0;
  vorlin::ui::Arena arena;

  bool compile() {
    const auto form = mx::splitValueForm("{pad(m, 2)}:{pad(s, 2)}");
    if (!form || form->parts.size() != 3) return false;
    const auto m = mx::compileExpr(form->parts[0].text);
    const auto s = mx::compileExpr(form->parts[2].text);
    if (!m || !s) return false;
    minutes = *m;
    seconds = *s;
    return bindingSlot(minutes, minuteSlot) && bindingSlot(seconds, secondSlot);
  }

  static bool bindingSlot(const mx::ExprProgram& p, uint16_t& slot) {
    for (uint16_t i = 0; i < p.count; ++i) {
      if (p.nodes[i].kind == mx::ExprNodeKind::binding) {
        slot = i;
        return true;
      }
    }
    return false;
  }

  // One build's text: empty when an expression fails.
  std::string_view text(int64_t elapsed) noexcept {
    arena.reset();
    const mx::ExprAllocator allocator{&arena, &arenaAllocate};
    mx::ExprTextBuffer out;
    mx::Value slots[mx::kExprMaxNodes];
    slots[minuteSlot] = mx::Value::ofInt(elapsed / 60);
    mx::ExprResult r = mx::eval(minutes, slots, allocator);
    if (!r.ok() || !mx::appendValue(out, allocator, r.value) || !out.append(allocator, ":")) return {};
    slots[secondSlot] = mx::Value::ofInt(elapsed % 60);
    r = mx::eval(seconds, slots, allocator);
    if (!r.ok() || !mx::appendValue(out, allocator, r.value)) return {};
    return out.view();
  }
};

PillClock& pillClock() {
  static PillClock clock;
  return clock;
}

std::string_view snprintfClock(char (&buffer)[32], int64_t elapsed) noexcept {
  const int n = std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(elapsed / 60),
                              static_cast<long long>(elapsed % 60));
  return {buffer, static_cast<size_t>(n)};
}

bool clocksAgree() {
  if (!pillClock().compile()) {
    std::fprintf(stderr, "check: the pill clock's expressions do not compile\n");
    return false;
  }
  for (int64_t t = 0; t < kClockSeconds; ++t) {
    char buffer[32];
    if (pillClock().text(t) != snprintfClock(buffer, t)) {
      std::fprintf(stderr, "check: the pill clock at %lld s differs from snprintf's\n", static_cast<long long>(t));
      return false;
    }
  }
  return true;
}

void BM_PillClockExprEval(benchmark::State& state) {
  PillClock& clock = pillClock();
  int64_t t = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < kClocksPerIteration; ++i) {
      benchmark::DoNotOptimize(clock.text(t).size());
      t = t + 1 == kClockSeconds ? 0 : t + 1;
    }
  }
  state.SetItemsProcessed(state.iterations() * kClocksPerIteration);
}

void BM_PillClockSnprintfAnchor(benchmark::State& state) {
  int64_t t = 0;
  char buffer[32];
  for (auto _ : state) {
    for (int64_t i = 0; i < kClocksPerIteration; ++i) {
      benchmark::DoNotOptimize(snprintfClock(buffer, t).size());
      benchmark::ClobberMemory();
      t = t + 1 == kClockSeconds ? 0 : t + 1;
    }
  }
  state.SetItemsProcessed(state.iterations() * kClocksPerIteration);
}

// --- Float texts.

const std::vector<float>& floats() {
  static const std::vector<float> values = [] {
    std::vector<float> v;
    std::mt19937 rng(4903);
    std::uniform_int_distribution<int> whole(-100000, 100000), decimals(0, 4), exponent(-10, 10);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 1024; ++i) {
      switch (i % 3) {
        case 0:
          v.push_back(static_cast<float>(whole(rng)));
          break;
        case 1: {
          float scale = 1;
          for (int k = decimals(rng); k > 0; --k) scale *= 10;
          v.push_back(static_cast<float>(whole(rng)) / scale / 100.0f);
          break;
        }
        default:
          v.push_back(unit(rng) * std::pow(10.0f, static_cast<float>(exponent(rng))));
          break;
      }
    }
    return v;
  }();
  return values;
}

bool floatTextsReadBack() {
  vorlin::ui::Arena arena;
  const mx::ExprAllocator allocator{&arena, &arenaAllocate};
  for (const float f : floats()) {
    mx::ExprTextBuffer text;
    if (!mx::appendValue(text, allocator, mx::Value::ofFloat(f))) return false;
    float back = 0;
    const auto r = std::from_chars(text.data, text.data + text.length, back);
    if (r.ec != std::errc() || r.ptr != text.data + text.length || back != f ||
        text.view().find('e') != std::string_view::npos) {
      std::fprintf(stderr, "check: the text %.*s does not read back as %.9g\n", static_cast<int>(text.length),
                   text.data, static_cast<double>(f));
      return false;
    }
  }
  return true;
}

void BM_AppendValueFloat(benchmark::State& state) {
  vorlin::ui::Arena arena;
  const mx::ExprAllocator allocator{&arena, &arenaAllocate};
  mx::ExprTextBuffer text;
  const std::vector<float>& values = floats();
  for (auto _ : state) {
    for (const float f : values) {
      text.length = 0;  // the room stays
      benchmark::DoNotOptimize(mx::appendValue(text, allocator, mx::Value::ofFloat(f)));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_ToCharsShortestAnchor(benchmark::State& state) {
  char buffer[64];
  const std::vector<float>& values = floats();
  for (auto _ : state) {
    for (const float f : values) {
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
      benchmark::DoNotOptimize(r.ptr);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

// --- The pill rebuild.

const vorlin::TextMeasurer kPlatformMeasurer{nullptr, &vorlin::platform::text_services::measureText,
                                             &vorlin::platform::text_services::measureTextAdvances};
constexpr vorlin::Rect kPillFrame{0, 0, 264, 46};
vorlin::WidgetLayoutNode gNodes[vorlin::widget_runtime::kMaxLayoutNodes];

struct PillScene {
  wrenly::main::Model* model = nullptr;
  vorlin::tokens::DesignTokens tokens;

  PillScene() {
    model = new wrenly::main::Model();
    model->sessionState = wrenly::main::SessionState::recording;
    for (size_t i = 0; i < wrenly::main::kWaveformLength; ++i) model->waveform[i] = float(i % 7) / 7;
    wrenly::main::appearanceTokens(tokens, {});
    tokens.measurer = &kPlatformMeasurer;
  }

  // One rebuild: nodes laid out, or 0 when any step fails.
  size_t rebuild(vorlin::ui::Arena& arena) noexcept {
    arena.reset();
    vorlin::ui::Ui builder(arena);
    vorlin::ui::ElementNode<wrenly::main::Msg> root;
    if (!wrenly::main::windowView(root, builder, *model, "voice-pill")) return 0;
    const auto tree = vorlin::ui::finalizeWithTokens(builder, root, tokens);
    if (!tree) return 0;
    vorlin::widget_layout::NodeSink sink{gNodes, 0};
    if (!vorlin::widget_layout::layoutWidgetDepth(*tree->root, kPillFrame, std::nullopt, 0, sink, tokens)) return 0;
    return sink.count;
  }
};

PillScene& pillScene() {
  static PillScene scene;
  return scene;
}

bool pillBuilds() {
  vorlin::ui::Arena arena;
  if (pillScene().rebuild(arena) != 5) {
    std::fprintf(stderr, "check: the recording pill is not five laid-out nodes\n");
    return false;
  }
  return true;
}

void BM_PillRebuild(benchmark::State& state) {
  PillScene& scene = pillScene();
  vorlin::ui::Arena arena;
  // Level reports are what rebuild the pill most often while recording:
  // each one writes the ring's next entry (the clock turns once a second).
  uint64_t report = 0;
  for (auto _ : state) {
    scene.model->waveform[scene.model->waveformIndex] = float(report % 11) / 11;
    scene.model->waveformIndex = (scene.model->waveformIndex + 1) % wrenly::main::kWaveformLength;
    ++report;
    benchmark::DoNotOptimize(scene.rebuild(arena));
  }
}

void BM_PillLayoutAnchor(benchmark::State& state) {
  PillScene& scene = pillScene();
  vorlin::ui::Arena arena;
  vorlin::ui::Ui builder(arena);
  vorlin::ui::ElementNode<wrenly::main::Msg> root;
  (void)wrenly::main::windowView(root, builder, *scene.model, "voice-pill");
  const auto tree = vorlin::ui::finalizeWithTokens(builder, root, scene.tokens);
  if (!tree) {
    state.SkipWithError("the pill did not finalise");
    return;
  }
  for (auto _ : state) {
    vorlin::widget_layout::NodeSink sink{gNodes, 0};
    benchmark::DoNotOptimize(
        vorlin::widget_layout::layoutWidgetDepth(*tree->root, kPillFrame, std::nullopt, 0, sink, scene.tokens));
  }
}

}  // namespace

BENCHMARK(BM_PillClockExprEval);
BENCHMARK(BM_PillClockSnprintfAnchor);
BENCHMARK(BM_AppendValueFloat);
BENCHMARK(BM_ToCharsShortestAnchor);
BENCHMARK(BM_PillRebuild);
BENCHMARK(BM_PillLayoutAnchor);

int main(int argc, char** argv) {
  if (!clocksAgree() || !floatTextsReadBack() || !pillBuilds()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, [](const vorlin::bench::TimingReporter& t) {
    const vorlin::bench::RatioGoal pairs[] = {
        {.measured = "BM_PillClockExprEval", .anchor = "BM_PillClockSnprintfAnchor", .goal = 3, .goalDigits = 0},
        {.measured = "BM_AppendValueFloat", .anchor = "BM_ToCharsShortestAnchor", .goal = 2, .goalDigits = 0},
        {.measured = "BM_PillRebuild", .anchor = "BM_PillLayoutAnchor", .goal = 1.5, .goalDigits = 1},
    };
    vorlin::bench::printRatios(t, pairs);
  });
}
