// The surface's GPU compositor on the stand-in GPU: the frame of 2048
// seeded mixed commands (mixed_frame.hpp) at 2880 x 1800 pixels (1440 x
// 900 points at scale 2), its full binary packet decoded once into a
// command list with the packet's keys, composited into the surface's canvas
// texture with the raster cache warm (every cacheable command's entry made
// with its texture before the run). VORLIN_GPU_COMPOSITE is set for the
// process before anything reads the switch, so that the surface's raster
// entries carry textures as they do when the compositor runs.
//
// - A full composite, what the user waits for: compositePacketCommands over
//   the whole canvas texture (cleared, every command a quad, each blur a
//   read-back blurred on the CPU), waited to completion, against the CPU
//   redraw of the same list with the same warm cache (drawPacketCommands,
//   a full pass into a backing of the same size). Goal: at most 1.5x.
// - A composite of one 100 x 40 point dirty rect (5 x 2 grid cells that no
//   shadow crosses and no blur reads beyond, on whole device pixels) over
//   the last full composite, waited, against the full composite. Goal: at
//   most 0.1x.
// - The solid route against textured quads of the same rects: 2048 opaque
//   colour fills on the mix's grid cells (whole device pixels, so each is
//   a solid quad), against the same commands with colour alpha 0.9999, which
//   keeps them off the solid route and draws them from their warm raster
//   entries' textures (the alpha rasterises to 255, so both leave the same
//   pixels: the fairest textured twin, the quads' cost alone). Goal: at
//   most 0.5x.
//
// Before the run, untimed: every composite answers 1; the full composite's
// pixels equal the CPU redraw's (the reference the compare check reads);
// the dirty-rect composite leaves the full composite's bytes; both fill
// lists leave the same bytes, which equal the CPU redraw's; the routes are
// the ones named (hits, solid quads). A hash of each composite's pixels is
// printed, so that a change to the compositor can be shown to keep them.
//
// The ratios are printed after the run, then where each composite's time
// goes: the call until it returns (entries built, quads encoded, and for
// each blur the wait for the passes before it, its read-back, CPU blur and
// new pass), the CPU blurs alone, and the wait for the last pass's GPU run;
// with the full frame split into its commands but the blurs, its blurs
// alone, and the clear alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "host/packet_commands.hpp"
#include "host/packet_decoder.hpp"
#include "host/surface_view.hpp"
#include "mixed_frame.hpp"
#include "render_command.hpp"
#include "surface_rig.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/draw/frame_plan.hpp"

namespace vorlin {
namespace {

using Clock = std::chrono::steady_clock;
namespace gpu = standin::gpu;

constexpr uint64_t kCommands = bench::kMixedFrameCommands;
constexpr double kPointsWide = bench::kMixedFramePointsWide, kPointsHigh = bench::kMixedFramePointsHigh;
constexpr double kScale = bench::kMixedFrameScale;
constexpr uint32_t kWidth = bench::kMixedFrameWidth, kHeight = bench::kMixedFrameHeight;
constexpr uint64_t kFrameBytes = bench::kMixedFrameBytes;
constexpr std::string_view kLabel = "canvas";
constexpr float kDirtyWidth = 100, kDirtyHeight = 40;
// The fills' colour alpha on the textured side: below 1 for the solid
// route's test, 255 once rasterised.
constexpr float kTexturedAlpha = 0.9999f;

bool fail(const char* what) {
  std::fprintf(stderr, "bench_surface_composite: %s\n", what);
  return false;
}

// FNV-1a over the bytes.
uint64_t hashOf(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325u;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

// A packet's command list as the surface keeps it: the decoded values
// shared by every command reference, and the packet's keys.
struct CommandList {
  std::shared_ptr<host::PacketValues> values = std::make_shared<host::PacketValues>();
  std::vector<host::PacketCommandRef> commands;
  std::vector<std::optional<uint64_t>> keys;

  bool read(std::span<const uint8_t> packet) {
    const host::PacketDecodeRoom room = host::packetDecodeRoom(packet.size());
    if (!values->reserve(room.nodes, room.bytes)) return false;
    const auto decoded = host::decodePacketBinary(packet, *values);
    if (!decoded) return false;
    const host::PacketValue list = host::VorlinPacketArray((*decoded)["commands"], kCommands);
    const host::PacketValue keyList = host::VorlinPacketArray((*decoded)["commandKeys"], kCommands);
    if (!list || list.count() != kCommands || !keyList || keyList.count() != kCommands) return false;
    host::PacketValue c = list.first(), k = keyList.first();
    for (uint64_t i = 0; i < kCommands; ++i, c = c.after(), k = k.after()) {
      commands.emplace_back(values, c);
      keys.push_back(host::packetU64(k));
    }
    return true;
  }

  // The same command objects, those of `kind` only or all but those.
  [[nodiscard]] CommandList filtered(std::string_view kind, bool ofKind) const {
    CommandList l;
    l.values = values;
    for (size_t i = 0; i < commands.size(); ++i) {
      if ((host::packetString(commands[i].value()["kind"], "") == kind) != ofKind) continue;
      l.commands.push_back(commands[i]);
      l.keys.push_back(keys[i]);
    }
    return l;
  }
};

// A full binary packet (generation 1, keyed) of a planned display list.
std::vector<uint8_t> fullPacketOf(std::span<const commands::CanvasCommand> list) {
  std::vector<frame::CanvasRenderCommand> planned(commands::kMaxDisplayListCommands);
  const auto pass = frame::planFullListPass(list, planned, static_cast<float>(kScale));
  if (!pass || pass->commandCount != list.size()) return {};
  frame::CanvasFrame f;
  f.surfaceWidth = static_cast<float>(kPointsWide);
  f.surfaceHeight = static_cast<float>(kPointsHigh);
  f.scale = static_cast<float>(kScale);
  f.renderCommands = pass->commandSpan();
  f.fullRepaint = true;
  f.dirtyBounds = {{0, 0, static_cast<float>(kPointsWide), static_cast<float>(kPointsHigh)}, true};
  const auto none = std::make_unique<frame::CanvasPacketRetainedState>();
  std::vector<uint8_t> out(frame::kMaxBinaryPacketBytes);
  const auto written = frame::writeCanvasFramePacketBinary(f, *none, out, frame::threadPacketScratch());
  if (!written || !written->gathered || written->entries != list.size()) return {};
  out.resize(written->bytes);
  return out;
}

// 2048 colour fills on the mix's grid cells, opaque colours with `alpha`,
// their object ids (and so their keys) apart from the mix's, so that their
// raster entries stay beside the mix's.
constexpr uint64_t kFillIds = 1'000'001;
std::vector<commands::CanvasCommand> fillsOnTheGrid(float alpha) {
  std::mt19937_64 rng(2880);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<commands::CanvasCommand> list;
  for (uint64_t i = 0; i < kCommands; ++i) {
    const commands::Rect cell{static_cast<float>(i % bench::kMixedGridColumns) * bench::kMixedCellPitch,
                              static_cast<float>(i / bench::kMixedGridColumns) * bench::kMixedCellPitch, 18, 18};
    const commands::Color color{unit(rng), unit(rng), unit(rng), alpha};
    list.push_back(
        commands::CanvasCommand::of(commands::FillRect{kFillIds + i, commands::Paint::ofColor(color), cell}));
  }
  return list;
}

// The stand-in host with its main window at scale 2 holding the surface,
// the images in the surface's cache, and the command lists.
struct Rig : bench::SurfaceRig {
  bench::MixedFrame scene;
  CommandList mixed, mixedWithoutBlurs, mixedBlurs, solidFills, texturedFills, nothing;
  host::PacketRect dirty{};
  std::vector<uint8_t> cpu = std::vector<uint8_t>(kFrameBytes);
  const standin::draw2d::Color clear{1, 1, 1, 1};

  Rig() : SurfaceRig("bench_surface_composite", "Surface", "dev.bench.composite", kPointsWide, kPointsHigh) {}

  bool makeSurface() {
    if (!makeShownSurface(kLabel, kScale) || !putImages(scene.images.pixels, bench::kMixedImageSide)) return false;
    if (!host::VorlinGpuCompositeEnabled()) return fail("GPU compositing is off");
    if (!surface->ensureCanvasCompositor()) return fail("the surface's compositor could not be made");
    return true;
  }

  bool makeLists() {
    if (!scene.plan()) return fail("the display list does not plan into 2048 commands");
    if (!mixed.read(fullPacketOf(scene.list))) return fail("the mixed frame's packet does not read into 2048 commands");
    mixedWithoutBlurs = mixed.filtered("blur", false);
    mixedBlurs = mixed.filtered("blur", true);
    if (!solidFills.read(fullPacketOf(fillsOnTheGrid(1))) ||
        !texturedFills.read(fullPacketOf(fillsOnTheGrid(kTexturedAlpha)))) {
      return fail("the fills' packets do not read into 2048 commands");
    }

    // The dirty rect: 5 x 2 cells nearest the middle of the grid that no
    // shadow crosses and no blur reads beyond (a blur at its edge would read
    // the last frame's finished pixels outside it, which a full composite
    // had not drawn yet at that blur).
    const std::span<const frame::CanvasRenderCommand> planned = scene.pass.commandSpan();
    const auto unfit = [&](const commands::Rect& d) {
      for (const frame::CanvasRenderCommand& rc : planned) {
        const bool blur = rc.command.is(commands::CanvasCommandKind::blur);
        if (!blur && !rc.command.is(commands::CanvasCommandKind::shadow)) continue;
        const float reach = blur ? rc.command.blur.radius : 0;
        const commands::Rect b{rc.bounds.x - reach, rc.bounds.y - reach, rc.bounds.width + 2 * reach,
                               rc.bounds.height + 2 * reach};
        const bool meets = b.x < d.x + d.width && d.x < b.x + b.width && b.y < d.y + d.height && d.y < b.y + b.height;
        const bool within =
            b.x >= d.x && b.y >= d.y && b.x + b.width <= d.x + d.width && b.y + b.height <= d.y + d.height;
        if (meets && !within) return true;
      }
      return false;
    };
    constexpr uint64_t kRows = kCommands / bench::kMixedGridColumns;
    for (uint64_t step = 0; step < kCommands; ++step) {
      const uint64_t i = (kCommands / 2 + (step % 2 == 0 ? step / 2 : kCommands - 1 - step / 2)) % kCommands;
      const uint64_t column = i % bench::kMixedGridColumns, row = i / bench::kMixedGridColumns;
      if (column < 2 || column + 2 >= bench::kMixedGridColumns || row + 1 >= kRows) continue;
      const commands::Rect cell = planned[i].bounds;
      const commands::Rect d{cell.x - 2 * bench::kMixedCellPitch, cell.y, kDirtyWidth, kDirtyHeight};
      if (unfit(d)) continue;
      dirty = {d.x, d.y, d.width, d.height};
      return true;
    }
    return fail("no dirty rect fits");
  }

  [[nodiscard]] host::CompositeFrame frameOf(const CommandList& l, bool full = true) const {
    host::CompositeFrame f;
    f.commands = l.commands;
    f.keys = l.keys;
    f.pixelWidth = kWidth;
    f.pixelHeight = kHeight;
    f.scale = kScale;
    f.clearColor = clear;
    f.fullSurfacePass = full;
    if (!full) {
      f.hasScissor = true;
      f.scissorRect = dirty;
      f.dirtyRects = {&dirty, 1};
    }
    return f;
  }

  // One composite into the canvas texture, waited when asked.
  int64_t composite(const host::CompositeFrame& f, bool wait = true) {
    return surface->compositePacketCommands(f, surface->canvasTexture.get(), wait);
  }

  int64_t redraw(const CommandList& l) {
    return surface->drawPacketCommands(l.commands, l.keys, cpu, kWidth, kHeight, kScale, kPointsWide, kPointsHigh,
                                       clear, true, false, {}, {});
  }

  [[nodiscard]] std::vector<uint8_t> canvasBytes() const {
    std::vector<uint8_t> out(kFrameBytes);
    if (!surface->canvasTexture->getBytes(out, uint64_t{kWidth} * 4, {0, 0, kWidth, kHeight}, 0)) out.clear();
    return out;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

// Pixels that differ and the largest channel difference.
struct Difference {
  uint64_t pixels = 0, worst = 0;
};
Difference differenceOf(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  Difference d;
  for (size_t p = 0; p + 4 <= a.size() && p + 4 <= b.size(); p += 4) {
    uint64_t delta = 0;
    for (size_t k = 0; k < 4; ++k)
      delta = std::max<uint64_t>(delta, a[p + k] > b[p + k] ? a[p + k] - b[p + k] : b[p + k] - a[p + k]);
    if (delta != 0) ++d.pixels;
    d.worst = std::max(d.worst, delta);
  }
  return d;
}

bool checks() {
  Rig& r = rig();
  if (!r.makeSurface() || !r.makeLists()) return false;
  host::VorlinMetalSurfaceView& s = *r.surface;

  // The canvas texture as a present makes it; the cache filled with
  // textures for every cacheable command of each list.
  if (s.presentCompositePacketWithCommands(r.frameOf(r.mixed), kPointsWide, kPointsHigh, "clear", false) != 1 ||
      !s.canvasTexture) {
    return fail("the first composite present failed");
  }
  r.drain();
  for (const CommandList* l : {&r.solidFills, &r.texturedFills, &r.mixed}) {
    if (r.composite(r.frameOf(*l)) != 1) return fail("a composite to warm the cache failed");
  }

  // The mixed frame: all from the cache, the blurs and solid fills direct.
  if (r.composite(r.frameOf(r.mixed)) != 1) return fail("the full composite failed");
  if (s.canvasTraceCacheFillCount != 0 || s.canvasTraceCacheHitCount + s.canvasTraceDirectCount != kCommands) {
    return fail("the warm full composite filled rasters or drew commands apart");
  }
  const uint64_t hits = s.canvasTraceCacheHitCount, direct = s.canvasTraceDirectCount;
  const std::vector<uint8_t> full = r.canvasBytes();
  if (r.redraw(r.mixed) != 1) return fail("the CPU redraw failed");
  const Difference mixedDiff = differenceOf(full, r.cpu);
  if (mixedDiff.pixels != 0) {
    std::fprintf(stderr, "bench_surface_composite: %llu pixels differ (at most %llu)\n",
                 static_cast<unsigned long long>(mixedDiff.pixels), static_cast<unsigned long long>(mixedDiff.worst));
    return fail("the full composite differs from the CPU redraw");
  }

  // The dirty rect over it: the same bytes.
  if (r.composite(r.frameOf(r.mixed, false)) != 1) return fail("the dirty-rect composite failed");
  const uint64_t dirtyDrawn = s.canvasTraceDrawnCount;
  if (dirtyDrawn < 10 || dirtyDrawn > 32) {
    std::fprintf(stderr, "bench_surface_composite: %llu commands drawn\n", static_cast<unsigned long long>(dirtyDrawn));
    return fail("the dirty-rect composite drew other than its 10 cells and their neighbours' shadows");
  }
  const std::vector<uint8_t> partial = r.canvasBytes();
  if (partial != full) return fail("the dirty-rect composite changed the full composite's bytes");

  // The fills: solid quads, then textured ones from the cache, alike.
  if (r.composite(r.frameOf(r.solidFills)) != 1 || s.canvasTraceDirectCount != kCommands ||
      s.canvasTraceQuadCount != kCommands) {
    return fail("the opaque fills were not composited as 2048 solid quads");
  }
  const std::vector<uint8_t> solid = r.canvasBytes();
  const int64_t texturedAnswer = r.composite(r.frameOf(r.texturedFills));
  if (texturedAnswer != 1 || s.canvasTraceCacheHitCount != kCommands || s.canvasTraceQuadCount != kCommands) {
    return fail("the fills below alpha 1 were not composited as 2048 cached textured quads");
  }
  const std::vector<uint8_t> textured = r.canvasBytes();
  if (solid != textured) return fail("the solid and the textured fills differ");
  if (r.redraw(r.solidFills) != 1 || !std::ranges::equal(solid, r.cpu)) {
    return fail("the solid fills differ from their CPU redraw");
  }
  if (r.composite(r.frameOf(r.mixed)) != 1) return fail("the full composite failed");

  std::printf(
      "%llu commands on %u x %u pixels (%llu from raster textures, %llu direct); composite equals the CPU redraw; "
      "dirty rect %g x %g points at (%g, %g), %llu commands; hashes: full %016llx, dirty %016llx, fills %016llx\n",
      static_cast<unsigned long long>(kCommands), kWidth, kHeight, static_cast<unsigned long long>(hits),
      static_cast<unsigned long long>(direct), r.dirty.width, r.dirty.height, r.dirty.x, r.dirty.y,
      static_cast<unsigned long long>(dirtyDrawn), static_cast<unsigned long long>(hashOf(full)),
      static_cast<unsigned long long>(hashOf(partial)), static_cast<unsigned long long>(hashOf(solid)));
  return true;
}

void BM_CpuRedrawFull(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    if (r.redraw(r.mixed) != 1) {
      state.SkipWithError("the CPU redraw failed");
      return;
    }
    benchmark::ClobberMemory();
  }
}

void composites(benchmark::State& state, const CommandList& list, bool full) {
  Rig& r = rig();
  const host::CompositeFrame f = r.frameOf(list, full);
  for (auto _ : state) {
    if (r.composite(f) != 1) {
      state.SkipWithError("a composite failed");
      return;
    }
  }
}

void BM_CompositeFull(benchmark::State& state) { composites(state, rig().mixed, true); }
void BM_CompositeDirty(benchmark::State& state) { composites(state, rig().mixed, false); }
void BM_CompositeSolidFills(benchmark::State& state) { composites(state, rig().solidFills, true); }
void BM_CompositeTexturedFills(benchmark::State& state) { composites(state, rig().texturedFills, true); }

// The composites run on the stand-in GPU's worker as well: wall time.
BENCHMARK(BM_CpuRedrawFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeDirty)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CompositeSolidFills)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CompositeTexturedFills)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr bench::RatioGoal kGoals[] = {
    {"BM_CompositeFull/real_time", "BM_CpuRedrawFull/real_time", 1.5},
    {"BM_CompositeDirty/real_time", "BM_CompositeFull/real_time", 0.1, nullptr, 3, 1},
    {"BM_CompositeSolidFills/real_time", "BM_CompositeTexturedFills/real_time", 0.5},
};

// Where each composite's time goes: the median of 8 (µs) of the whole
// waited composite, of the call until it returns (entries, encoding, the
// blurs' read-backs and CPU blurs, their passes' GPU runs), of the CPU
// blurs alone, and of the wait for the last pass's GPU run; with the
// commands by route and the quads drawn.
void printBreakdown(const bench::TimingReporter& times) {
  struct Kind {
    const char* name;
    const CommandList* list;
    bool full;
  };
  Rig& r = rig();
  const Kind kinds[] = {{"BM_CompositeFull/real_time", &r.mixed, true},
                        {"  (the same without blurs)", &r.mixedWithoutBlurs, true},
                        {"  (its blurs alone)", &r.mixedBlurs, true},
                        {"  (no command: the clear alone)", &r.nothing, true},
                        {"BM_CompositeDirty/real_time", &r.mixed, false},
                        {"BM_CompositeSolidFills/real_time", &r.solidFills, true},
                        {"BM_CompositeTexturedFills/real_time", &r.texturedFills, true}};
  bool header = false;
  bool lastRan = false;
  for (const Kind& kind : kinds) {
    const bool ran = kind.name[0] == ' ' ? lastRan : times.nanoseconds(kind.name).has_value();
    lastRan = ran;
    if (!ran) continue;
    if (!header) {
      std::printf(
          "median us of 8 composites:               whole     call    blurs  gpu tail  drawn  hits  direct  "
          "quads\n");
      header = true;
    }
    host::VorlinMetalSurfaceView& s = *r.surface;
    const host::CompositeFrame f = r.frameOf(*kind.list, kind.full);
    (void)r.composite(r.frameOf(r.mixed));
    double whole[8], call[8], blurs[8], tail[8];
    for (int i = 0; i < 8; ++i) {
      const Clock::time_point start = Clock::now();
      (void)r.composite(f, false);
      const Clock::time_point returned = Clock::now();
      if (s.canvasCompositeLastCommandBuffer) s.canvasCompositeLastCommandBuffer->waitUntilCompleted();
      const Clock::time_point end = Clock::now();
      whole[i] = std::chrono::duration<double, std::micro>(end - start).count();
      call[i] = std::chrono::duration<double, std::micro>(returned - start).count();
      tail[i] = std::chrono::duration<double, std::micro>(end - returned).count();
      blurs[i] = static_cast<double>(s.canvasTraceDirectNs) / 1e3;
    }
    for (double* v : {whole, call, blurs, tail}) std::sort(v, v + 8);
    std::printf("  %-38s %8.0f %8.0f %8.0f %9.0f %6llu %5llu %7llu %6llu\n", kind.name, whole[3], call[3], blurs[3],
                tail[3], static_cast<unsigned long long>(s.canvasTraceDrawnCount),
                static_cast<unsigned long long>(s.canvasTraceCacheHitCount),
                static_cast<unsigned long long>(s.canvasTraceDirectCount),
                static_cast<unsigned long long>(s.canvasTraceQuadCount));
  }
}

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  // Before the first read of the switch: the surface then builds its raster
  // entries with textures, and its packets would take the compositor.
  if (setenv("VORLIN_GPU_COMPOSITE", "1", 1) != 0) return 1;
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithRatios(argc, argv, vorlin::kGoals, vorlin::printBreakdown);
}
