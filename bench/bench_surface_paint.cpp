// The surface's GPU-packet command painters over the stand-in 2D layer.
//
// A frame of 2048 seeded mixed commands (the packet benchmarks' mix: solid
// and gradient rectangles, rounded and stroked ones, lines, filled and
// stroked paths, images, texts, shadows and blurs) on a surface of 1440 x
// 900 points at scale 2, so 2880 x 1800 pixels. The display list is
// planned once; the planned frame goes, once and untimed, through the
// framework's JSON packet writer (each command converted to its GPU form
// and written) and is read back into command values, as the surface takes
// a JSON packet. Timed: the painters drawing every command of the packet,
// with the whole surface as scissor, into a premultiplied bitmap after the
// clear the redraw makes (copy compositing), against the software renderer
// drawing the same planned frame (full clear, every command) into its own
// pixels. Goal: at most 2x. Both draw with the same images (eight 32 x 32
// opaque ones) and the built-in sans face; before the run, the centre of
// every opaque solid rectangle must come out the same colour in both.
//
// The backdrop blur at its widest reach, k = 64, over the whole of a
// 1000 x 1000 bitmap (opacity 1), against one sliding-sum box pass of the
// same reach over the same 1000 x 1000 RGBA bytes in one direction (each
// byte channel's window sum written as 16 bits). Goal: at most 6x. Before
// the run the blur's result is checked, at sampled pixels, against the box
// averages summed directly.
//
// The ratios are printed after the run, then where the painters' frame
// spends its time, by command kind.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/packet_commands.hpp"
#include "host/packet_painters.hpp"
#include "mixed_frame.hpp"
#include "standin/draw2d.hpp"
#include "timing_reporter.hpp"

namespace vorlin {
namespace {

namespace d2 = standin::draw2d;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kCommands = bench::kMixedFrameCommands;
constexpr float kPointsWide = bench::kMixedFramePointsWide, kPointsHigh = bench::kMixedFramePointsHigh,
                kScale = bench::kMixedFrameScale;
constexpr uint32_t kWidth = bench::kMixedFrameWidth, kHeight = bench::kMixedFrameHeight;
constexpr uint64_t kFrameBytes = bench::kMixedFrameBytes;
constexpr commands::Color kClear = bench::kMixedFrameClear;
// The JSON text of the packet: far more room than it takes.
constexpr size_t kJsonRoom = size_t{16} << 20;

constexpr uint32_t kBlurSide = 1000;
constexpr int64_t kBlurReach = 64;
constexpr uint64_t kBlurBytes = uint64_t{kBlurSide} * kBlurSide * 4;

bool fail(const char* what) {
  std::fprintf(stderr, "bench_surface_paint: %s\n", what);
  return false;
}

bool findImage(const void* context, uint64_t id, d2::ImageSource& out) noexcept {
  const auto& images = *static_cast<const bench::MixedImages*>(context);
  if (id == 0 || id > bench::kMixedImages) return false;
  const std::vector<uint8_t>& p = images.pixels[id - 1];
  out.bytes = p;
  out.width = out.height = bench::kMixedImageSide;
  out.rowBytes = uint64_t{bench::kMixedImageSide} * 4;
  out.alpha = d2::AlphaMode::premultiplied;
  return true;
}

// The planned frame, its JSON packet read back, and both sides' pixels.
struct Frame {
  bench::MixedFrame base;
  std::vector<uint8_t> json = std::vector<uint8_t>(kJsonRoom);
  size_t jsonBytes = 0;
  host::PacketValues values;
  host::PacketValue packetCommands;
  std::vector<uint8_t> painted = std::vector<uint8_t>(kFrameBytes);
  d2::Context context;
  host::PacketImageCache cache{&base.images, findImage};

  bool make() {
    if (!base.plan()) return fail("the display list does not plan into 2048 commands");
    const auto written = base.writeJsonPacket(json);
    if (!written) return fail("the JSON packet could not be written");
    jsonBytes = *written;
    const std::string_view text(reinterpret_cast<const char*>(json.data()), jsonBytes);
    host::PacketJsonArena arena;
    if (!values.reserve(text.size() + 1, text.size() + 1) || !arena.reserve(text.size())) {
      return fail("no room for the packet's values");
    }
    const auto packet = host::readPacketJson(text, arena, values);
    if (!packet) return fail("the JSON packet does not read");
    packetCommands = host::VorlinPacketArray((*packet)["commands"], kCommands);
    if (!packetCommands || packetCommands.count() != kCommands)
      return fail("the JSON packet does not hold 2048 commands");
    if (!context.open(painted, kWidth, kHeight, uint64_t{kWidth} * 4, kScale)) {
      return fail("the 2D context does not open");
    }
    return true;
  }

  // The clear the redraw makes, then every command; false when one
  // answers no.
  bool paint() {
    if (!context.save()) return false;
    context.setCompositing(d2::Compositing::copy);
    const bool cleared = context.setFillColor({kClear.r, kClear.g, kClear.b, kClear.a}) &&
                         context.fillRect({0, 0, kPointsWide, kPointsHigh});
    if (!context.restore() || !cleared) return false;
    const host::PacketRect clip{0, 0, kPointsWide, kPointsHigh};
    bool all = true;
    host::PacketValue c = packetCommands.first();
    for (size_t i = 0; i < kCommands; ++i, c = i < kCommands ? c.after() : host::PacketValue{}) {
      all = host::VorlinPacketDrawCommand(c, context, true, &cache, kScale, clip) && all;
    }
    (void)context.pixels();
    return all;
  }

  [[nodiscard]] Status render() { return base.render(); }
};

Frame& theFrame() {
  static Frame f;
  return f;
}

// The 1000 x 1000 bitmap of opaque seeded colours, the blur's effect and
// the anchor's output.
struct BlurRig {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kBlurBytes);
  std::vector<uint16_t> sums = std::vector<uint16_t>(kBlurBytes);
  host::PacketValues values;
  host::PacketValue effect;

  BlurRig() {
    uint32_t seed = 1000;
    for (uint64_t i = 0; i < kBlurBytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      pixels[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(seed >> 24);
    }
    const std::string_view text = R"({"kind":"blur","effect":{"kind":"blur","rect":[0,0,1000,1000],"radius":64}})";
    host::PacketJsonArena arena;
    if (values.reserve(text.size() + 1, text.size() + 1) && arena.reserve(text.size())) {
      if (const auto command = host::readPacketCommandJson(text, arena, values)) effect = (*command)["effect"];
    }
  }

  [[nodiscard]] bool blur() {
    const host::PacketBitmap bitmap{pixels.data(), kBlurSide, kBlurSide, uint64_t{kBlurSide} * 4};
    return host::VorlinPacketApplyBlur(effect, bitmap, host::PacketValue{}, false, 1, 1, {});
  }

  // The anchor: for every row and byte channel, the sum of the bytes over
  // [x - k, x + k] within the row, slid along it; the edges apart, so that
  // the middle of the row runs without a test.
  void slidingSums() {
    constexpr int64_t W = kBlurSide, k = kBlurReach;
    for (uint64_t y = 0; y < kBlurSide; ++y) {
      const uint8_t* row = pixels.data() + y * W * 4;
      uint16_t* out = sums.data() + y * W * 4;
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int64_t x = 0; x <= k; ++x) {
        for (int c = 0; c < 4; ++c) sum[c] += row[x * 4 + c];
      }
      int64_t x = 0;
      for (; x < k; ++x) {
        for (int c = 0; c < 4; ++c) {
          out[x * 4 + c] = static_cast<uint16_t>(sum[c]);
          sum[c] += row[(x + k + 1) * 4 + c];
        }
      }
      for (; x < W - k - 1; ++x) {
        for (int c = 0; c < 4; ++c) {
          out[x * 4 + c] = static_cast<uint16_t>(sum[c]);
          sum[c] += row[(x + k + 1) * 4 + c] - row[(x - k) * 4 + c];
        }
      }
      for (; x < W; ++x) {
        for (int c = 0; c < 4; ++c) {
          out[x * 4 + c] = static_cast<uint16_t>(sum[c]);
          sum[c] -= row[(x - k) * 4 + c];
        }
      }
    }
  }
};

BlurRig& blurRig() {
  static BlurRig r;
  return r;
}

// The blur's byte at (x, y, c) of a k = 64 box over the whole of `before`,
// summed directly: the row averages (floored) averaged down the column
// (floored).
uint8_t boxAt(const std::vector<uint8_t>& before, int64_t x, int64_t y, int c) {
  constexpr int64_t W = kBlurSide, k = kBlurReach;
  const int64_t ylo = std::max<int64_t>(y - k, 0), yhi = std::min<int64_t>(W - 1, y + k);
  const int64_t xlo = std::max<int64_t>(x - k, 0), xhi = std::min<int64_t>(W - 1, x + k);
  uint32_t column = 0;
  for (int64_t yy = ylo; yy <= yhi; ++yy) {
    uint32_t row = 0;
    for (int64_t xx = xlo; xx <= xhi; ++xx) row += before[static_cast<size_t>((yy * W + xx) * 4 + c)];
    column += row / static_cast<uint32_t>(xhi - xlo + 1);
  }
  return static_cast<uint8_t>(column / static_cast<uint32_t>(yhi - ylo + 1));
}

bool blurChecks() {
  BlurRig& r = blurRig();
  if (!r.effect) return fail("the blur command does not read");
  const std::vector<uint8_t> before = r.pixels;
  r.slidingSums();
  if (!r.blur()) return fail("the blur answered no");
  // Corners, edges, the middle and a seeded spread between.
  std::vector<std::pair<int64_t, int64_t>> at = {{0, 0},   {999, 0}, {0, 999},  {999, 999},
                                                 {63, 64}, {64, 65}, {500, 500}};
  uint32_t seed = 7;
  for (int i = 0; i < 57; ++i) {
    seed = seed * 1664525u + 1013904223u;
    at.emplace_back((seed >> 8) % kBlurSide, (seed >> 20) % kBlurSide);
  }
  for (const auto& [x, y] : at) {
    for (int c = 0; c < 4; ++c) {
      uint32_t sum = 0;
      for (int64_t xx = std::max<int64_t>(x - kBlurReach, 0); xx <= std::min<int64_t>(kBlurSide - 1, x + kBlurReach);
           ++xx) {
        sum += before[static_cast<size_t>((y * kBlurSide + xx) * 4 + c)];
      }
      if (r.sums[static_cast<size_t>((y * kBlurSide + x) * 4 + c)] != sum) {
        return fail("the sliding-sum pass does not sum its windows");
      }
      if (r.pixels[static_cast<size_t>((y * kBlurSide + x) * 4 + c)] != boxAt(before, x, y, c)) {
        std::fprintf(stderr, "bench_surface_paint: the blur's byte %d at (%lld, %lld) is not its box average\n", c,
                     static_cast<long long>(x), static_cast<long long>(y));
        return false;
      }
    }
  }
  return true;
}

// Both sides draw the frame, every command answers yes, and the centre of
// every opaque solid rectangle (which nothing else in its cell covers)
// comes out the same colour in both, within the rounding of their colour
// conversions.
bool frameChecks() {
  Frame& f = theFrame();
  if (!f.make()) return false;
  if (!f.paint()) return fail("a command answered no");
  if (!f.render()) return fail("the software renderer failed");
  uint64_t compared = 0;
  for (const frame::CanvasRenderCommand& c : f.base.mixed.commands) {
    if (!c.command.is(commands::CanvasCommandKind::fill_rect) ||
        c.command.fillRect.paint.kind != commands::PaintKind::solid) {
      continue;
    }
    const commands::Rect r = c.command.fillRect.rect;
    const auto x = static_cast<uint64_t>((r.x + r.width / 2) * kScale);
    const auto y = static_cast<uint64_t>((r.y + r.height / 2) * kScale);
    const uint8_t* a = f.painted.data() + (y * kWidth + x) * 4;
    const uint8_t* b = f.base.rendered.data() + (y * kWidth + x) * 4;
    for (int ch = 0; ch < 4; ++ch) {
      if (std::abs(int{a[ch]} - int{b[ch]}) > 2) {
        std::fprintf(stderr, "bench_surface_paint: the rectangle %llu is %u,%u,%u,%u painted, %u,%u,%u,%u rendered\n",
                     static_cast<unsigned long long>(c.command.objectId()), a[0], a[1], a[2], a[3], b[0], b[1], b[2],
                     b[3]);
        return false;
      }
    }
    ++compared;
  }
  if (compared < 64) return fail("too few solid rectangles to compare");
  std::printf("%llu commands on %u x %u pixels; JSON packet %zu bytes; %llu solid rectangles alike in both\n",
              static_cast<unsigned long long>(kCommands), kWidth, kHeight, f.jsonBytes,
              static_cast<unsigned long long>(compared));
  return true;
}

void BM_PaintersFrame(benchmark::State& state) {
  Frame& f = theFrame();
  for (auto _ : state) {
    if (!f.paint()) {
      state.SkipWithError("a command answered no");
      return;
    }
    benchmark::ClobberMemory();
  }
}

void BM_SoftwareRendererFrame(benchmark::State& state) {
  Frame& f = theFrame();
  for (auto _ : state) {
    if (!f.render()) {
      state.SkipWithError("the software renderer failed");
      return;
    }
    benchmark::ClobberMemory();
  }
}

void BM_BlurK64(benchmark::State& state) {
  BlurRig& r = blurRig();
  for (auto _ : state) {
    if (!r.blur()) {
      state.SkipWithError("the blur answered no");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlurBytes));
}

void BM_SlidingSumPass(benchmark::State& state) {
  BlurRig& r = blurRig();
  for (auto _ : state) {
    r.slidingSums();
    benchmark::DoNotOptimize(r.sums.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlurBytes));
}

BENCHMARK(BM_SoftwareRendererFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintersFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidingSumPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurK64)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kGoals[] = {
    {"BM_PaintersFrame", "BM_SoftwareRendererFrame", 2.0},
    {"BM_BlurK64", "BM_SlidingSumPass", 6.0},
};

// Where the painters' frame goes: each command timed alone while the
// frame is painted, summed by kind; the fastest of three frames per kind.
void printBreakdown(const bench::TimingReporter& times) {
  if (!times.nanoseconds("BM_PaintersFrame")) return;
  Frame& f = theFrame();
  struct Kind {
    std::string name;
    uint64_t count = 0;
    double us[3] = {0, 0, 0};
  };
  std::vector<Kind> kinds;
  const host::PacketRect clip{0, 0, kPointsWide, kPointsHigh};
  for (int round = 0; round < 3; ++round) {
    host::PacketValue c = f.packetCommands.first();
    for (size_t i = 0; i < kCommands; ++i, c = i < kCommands ? c.after() : host::PacketValue{}) {
      const std::string_view name = host::packetString(c["kind"], "?");
      const Clock::time_point start = Clock::now();
      (void)host::VorlinPacketDrawCommand(c, f.context, true, &f.cache, kScale, clip);
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      auto k = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& e) { return e.name == name; });
      if (k == kinds.end()) k = kinds.insert(kinds.end(), Kind{std::string(name)});
      if (round == 0) ++k->count;
      k->us[round] += us;
    }
  }
  std::sort(kinds.begin(), kinds.end(), [](const Kind& a, const Kind& b) { return a.us[0] > b.us[0]; });
  std::printf("painters' frame by command kind (fastest of 3 frames):\n");
  for (const Kind& k : kinds) {
    const double best = std::min({k.us[0], k.us[1], k.us[2]});
    std::printf("  %-26s %5llu commands %9.0f us %7.2f us each\n", k.name.c_str(),
                static_cast<unsigned long long>(k.count), best, best / static_cast<double>(k.count));
  }
}

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::frameChecks() || !vorlin::blurChecks()) return 1;
  return vorlin::bench::runWithRatios(argc, argv, vorlin::kGoals, vorlin::printBreakdown);
}
