// The GPU packets of the stand-in host's surface: the frame of 2048 seeded
// mixed commands (mixed_frame.hpp) at 2880 x 1800 pixels (1440 x 900 points
// at scale 2), written once, untimed, by the framework's packet writers: a
// full binary packet (load action clear, generation 1), its JSON packet,
// and a patch of the same generation whose one upsert changes the colour of
// a solid rectangle inside a 100 x 40 point dirty rect (the patch's one
// dirty rect, its scissor the same rect).
//
// - Decoding the full binary packet into the packet dictionary (values
//   with room made once, emptied before each decode), against the strict
//   packet reader alone on the same bytes. Goal: at most 1.5x.
// - Reading the JSON packet into the dictionary, against that decode. Goal:
//   at most 6x. The surface's JSON entry refuses texts over 131,072 bytes,
//   which this packet's 2048 commands exceed by far; what is timed is the
//   same reading (readPacketCommandJson, which the entry runs after its
//   length check) through an arena made for this text.
// - A full redraw, what the user waits for: the full binary packet through
//   the surface's entry (presentGpuPacketBinary: decode, the values kept,
//   the command list, the raster cache, the CPU redraw of the backing and
//   its present), cold (the raster cache wiped before, untimed), and warm:
//   the same frame repainted whole after it, which the runtime sends as a
//   patch of nothing without a scissor, so that the surface redraws every
//   retained command over the whole backing, each from its raster; both
//   against the software renderer drawing the same planned frame. Goals:
//   at most 2x and 0.5x.
// - The patch through the same entry after the full packet, against the
//   full packet's redraw (cold: every command of a full packet is a new
//   object, so none is drawn from a raster). Goal: at most 0.05x.
//
// Each present is timed alone; after it, untimed, the stand-in
// application's loop runs until nothing is left to do (the GPU's run of
// the present, its completion and the frame event), as in
// bench_surface_present. Before the run: every packet reads and every
// present answers 1; the backing of the full packet shows every opaque
// solid rectangle's centre in the software renderer's colour; the warm
// redraw leaves the same bytes as the cold one; and the patched backing
// equals the full redraw of the changed frame byte for byte.
//
// The ratios are printed after the run, then where each entry's time goes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/packet_commands.hpp"
#include "host/packet_decoder.hpp"
#include "host/surface_packets.hpp"
#include "host/surface_view.hpp"
#include "mixed_frame.hpp"
#include "surface_rig.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/gpu/packet.hpp"

namespace vorlin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kCommands = bench::kMixedFrameCommands;
constexpr double kPointsWide = bench::kMixedFramePointsWide, kPointsHigh = bench::kMixedFramePointsHigh;
constexpr double kScale = bench::kMixedFrameScale;
constexpr uint32_t kWidth = bench::kMixedFrameWidth, kHeight = bench::kMixedFrameHeight;
constexpr uint64_t kFrameBytes = bench::kMixedFrameBytes;
constexpr std::string_view kLabel = "canvas";
// The dirty rect of the patch, in points: 5 x 2 grid cells around the
// changed rectangle (its cell the middle one of the top row), on whole
// device pixels.
constexpr float kDirtyWidth = 100, kDirtyHeight = 40;
// The JSON packet: far more room than it takes.
constexpr size_t kJsonRoom = size_t{16} << 20;

bool fail(const char* what) {
  std::fprintf(stderr, "bench_surface_packets: %s\n", what);
  return false;
}

// The stand-in host with its main window at scale 2 holding the surface,
// the images in the surface's cache, and the packets.
struct Rig : bench::SurfaceRig {
  bench::MixedFrame scene;
  std::vector<frame::CanvasRenderCommand> changed;
  commands::Rect dirty{};
  std::vector<uint8_t> full, warm, patch, json;
  std::unique_ptr<frame::CanvasPacketRetainedState> none = std::make_unique<frame::CanvasPacketRetainedState>();
  std::unique_ptr<frame::CanvasPacketRetainedState> accepted = std::make_unique<frame::CanvasPacketRetainedState>();
  host::PacketPresentArgs args;
  // The decode's and the JSON reading's values and arena, made once.
  host::PacketValues decoded, read;
  host::PacketJsonArena arena;

  Rig() : SurfaceRig("bench_surface_packets", "Surface", "dev.bench.packets", kPointsWide, kPointsHigh) {
    args.width = kPointsWide;
    args.height = kPointsHigh;
    args.scale = kScale;
    std::fill_n(args.clear, 4, uint8_t{255});
  }

  // The surface on screen in a window of scale 2, the images in its cache.
  bool makeSurface() {
    return makeShownSurface(kLabel, kScale) && putImages(scene.images.pixels, bench::kMixedImageSide);
  }

  // The packets, and the frame changed in one solid rectangle inside the
  // dirty rect.
  bool makePackets() {
    if (!scene.plan()) return fail("the display list does not plan into 2048 commands");
    std::vector<uint8_t> out(frame::kMaxBinaryPacketBytes);
    frame::CanvasPacketScratch& scratch = frame::threadPacketScratch();
    const auto written = frame::writeCanvasFramePacketBinary(scene.planFrame, *none, out, scratch);
    if (!written || !written->gathered || written->entries != kCommands ||
        written->loadAction != gpu::CanvasPacketLoadAction::clear) {
      return fail("the full packet of 2048 keyed commands was not written");
    }
    full.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written->bytes));
    frame::acceptCanvasPacket(*accepted, scene.planFrame, *written);

    // The same frame again, repainted whole: the runtime sends the retained
    // list's keys in order, nothing upserted and no scissor, and the surface
    // redraws every retained command over the whole backing.
    frame::CanvasFrame again = scene.planFrame;
    again.fullRepaint = true;
    again.dirtyBounds = {};
    again.dirtyRectCount = 0;
    const auto repaint = frame::writeCanvasFramePacketBinary(again, *accepted, out, scratch);
    if (!repaint || repaint->loadAction != gpu::CanvasPacketLoadAction::patch || repaint->upserts != 0 ||
        repaint->evicts != 0) {
      return fail("the whole repaint of the same frame was not written as a patch of nothing");
    }
    warm.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(repaint->bytes));

    const std::span<const frame::CanvasRenderCommand> planned = scene.pass.commandSpan();
    changed.assign(planned.begin(), planned.end());
    // The solid rectangle nearest the middle of the grid whose 5 x 2 cells
    // lie within it and whose dirty rect no blur or shadow crosses: the
    // backdrop blur fenced to a dirty rect reads the last frame's finished
    // pixels beyond it, so a blur that reaches past the rect may round
    // differently from a full redraw, and the check below is exact.
    constexpr uint64_t kRows = kCommands / bench::kMixedGridColumns;
    const auto crossed = [&](const commands::Rect& d) {
      for (const frame::CanvasRenderCommand& rc : planned) {
        if (!rc.command.is(commands::CanvasCommandKind::blur) && !rc.command.is(commands::CanvasCommandKind::shadow)) {
          continue;
        }
        const commands::Rect& b = rc.bounds;
        const bool meets = b.x < d.x + d.width && d.x < b.x + b.width && b.y < d.y + d.height && d.y < b.y + b.height;
        const bool within =
            b.x >= d.x && b.y >= d.y && b.x + b.width <= d.x + d.width && b.y + b.height <= d.y + d.height;
        if (meets && !within) return true;
      }
      return false;
    };
    bool found = false;
    for (uint64_t step = 0; step < kCommands && !found; ++step) {
      const uint64_t i = (kCommands / 2 + (step % 2 == 0 ? step / 2 : kCommands - 1 - step / 2)) % kCommands;
      const uint64_t column = i % bench::kMixedGridColumns, row = i / bench::kMixedGridColumns;
      commands::CanvasCommand& c = changed[i].command;
      if (column < 2 || column + 2 >= bench::kMixedGridColumns || row + 1 >= kRows ||
          !c.is(commands::CanvasCommandKind::fill_rect) || c.fillRect.paint.kind != commands::PaintKind::solid) {
        continue;
      }
      const commands::Rect cell = c.fillRect.rect;
      const commands::Rect d{cell.x - 2 * bench::kMixedCellPitch, cell.y, kDirtyWidth, kDirtyHeight};
      if (crossed(d)) continue;
      c.fillRect.paint = commands::Paint::ofColor({0.1f, 0.2f, 0.3f, 1});
      dirty = d;
      found = true;
    }
    if (!found) return fail("no solid rectangle for the dirty rect");
    frame::CanvasFrame after = scene.planFrame;
    after.renderCommands = changed;
    after.fullRepaint = false;
    after.dirtyBounds = {dirty, true};
    after.dirtyRects[0] = dirty;
    after.dirtyRectCount = 1;
    const auto patched = frame::writeCanvasFramePacketBinary(after, *accepted, out, scratch);
    if (!patched || patched->loadAction != gpu::CanvasPacketLoadAction::patch || patched->upserts != 1 ||
        patched->generation != written->generation) {
      return fail("the patch of one upsert was not written");
    }
    patch.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(patched->bytes));

    json.resize(kJsonRoom);
    const auto jsonBytes = scene.writeJsonPacket(json);
    if (!jsonBytes) return fail("the JSON packet could not be written");
    json.resize(*jsonBytes);

    const host::PacketDecodeRoom room = host::packetDecodeRoom(full.size());
    if (!decoded.reserve(room.nodes, room.bytes) || !read.reserve(json.size(), json.size()) ||
        !arena.reserve(json.size())) {
      return fail("no room for the packets' values");
    }
    return true;
  }

  // The full packet of the changed frame (a fresh generation 1).
  [[nodiscard]] std::vector<uint8_t> changedFullPacket() const {
    std::vector<uint8_t> out(frame::kMaxBinaryPacketBytes);
    frame::CanvasFrame after = scene.planFrame;
    after.renderCommands = changed;
    const auto written = frame::writeCanvasFramePacketBinary(after, *none, out, frame::threadPacketScratch());
    if (!written || written->loadAction != gpu::CanvasPacketLoadAction::clear) return {};
    out.resize(written->bytes);
    return out;
  }

  [[nodiscard]] std::optional<host::PacketValue> decode() {
    decoded.clear();
    const auto v = host::decodePacketBinary(full, decoded);
    if (!v) return std::nullopt;
    return *v;
  }

  [[nodiscard]] std::optional<host::PacketValue> readJson() {
    read.clear();
    const std::string_view text(reinterpret_cast<const char*>(json.data()), json.size());
    const auto v = host::readPacketCommandJson(text, arena, read);
    if (!v) return std::nullopt;
    return *v;
  }

  // One packet through the surface's binary entry; its answer.
  int64_t present(std::span<const uint8_t> packet, host::PacketIntake* intake = nullptr) {
    args.commandCount = kCommands;
    return surface->presentGpuPacketBinary(args, packet, intake);
  }

  [[nodiscard]] std::span<const uint8_t> backing() const {
    return {surface->canvasPacketPixels.data, static_cast<size_t>(surface->canvasPacketPixels.size)};
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

// The centre of every opaque solid rectangle of the mix comes out in the
// software renderer's colour, within the rounding of the two colour
// conversions; answers how many were compared.
uint64_t solidCentresAlike(const Rig& r, std::span<const uint8_t> backing) {
  uint64_t compared = 0;
  for (const frame::CanvasRenderCommand& c : r.scene.mixed.commands) {
    if (!c.command.is(commands::CanvasCommandKind::fill_rect) ||
        c.command.fillRect.paint.kind != commands::PaintKind::solid) {
      continue;
    }
    const commands::Rect rect = c.command.fillRect.rect;
    const auto x = static_cast<uint64_t>((rect.x + rect.width / 2) * kScale);
    const auto y = static_cast<uint64_t>((rect.y + rect.height / 2) * kScale);
    const uint8_t* a = backing.data() + (y * kWidth + x) * 4;
    const uint8_t* b = r.scene.rendered.data() + (y * kWidth + x) * 4;
    for (int ch = 0; ch < 4; ++ch) {
      if (std::abs(int{a[ch]} - int{b[ch]}) > 2) {
        std::fprintf(stderr, "bench_surface_packets: rectangle %llu is %u,%u,%u,%u drawn, %u,%u,%u,%u rendered\n",
                     static_cast<unsigned long long>(c.command.objectId()), a[0], a[1], a[2], a[3], b[0], b[1], b[2],
                     b[3]);
        return 0;
      }
    }
    ++compared;
  }
  return compared;
}

bool checks() {
  Rig& r = rig();
  if (!r.makeSurface() || !r.makePackets()) return false;
  const auto decoded = r.decode();
  if (!decoded || host::VorlinPacketArray((*decoded)["commands"], kCommands).count() != kCommands) {
    return fail("the full packet does not decode into 2048 commands");
  }
  const auto strict = gpu::readCanvasGpuPacketBinary(r.full);
  if (!strict || strict->commands.count != kCommands) return fail("the strict reader refuses the full packet");
  const auto json = r.readJson();
  if (!json || host::VorlinPacketArray((*json)["commands"], kCommands).count() != kCommands) {
    return fail("the JSON packet does not read into 2048 commands");
  }
  if (!r.scene.render()) return fail("the software renderer failed");

  // Cold, then warm: the same bytes, and the software renderer's colours.
  host::PacketIntake intake;
  r.surface->rasterCacheWipe();
  if (r.present(r.full, &intake) != 1 || intake.commands != kCommands || intake.loadAction != 2) {
    return fail("the full packet was not presented");
  }
  r.drain();
  const std::vector<uint8_t> cold(r.backing().begin(), r.backing().end());
  if (cold.size() != kFrameBytes) return fail("the backing is not 2880 x 1800 pixels");
  const uint64_t compared = solidCentresAlike(r, cold);
  if (compared < 64) return fail("too few solid rectangles alike in the backing and the software frame");
  if (r.present(r.warm, &intake) != 1 || intake.partial) return fail("the warm repaint was not a full pass");
  r.drain();
  if (r.surface->canvasTraceCacheFillCount != 0) return fail("the warm repaint filled rasters");
  if (!std::ranges::equal(cold, r.backing())) return fail("the warm redraw differs from the cold one");

  // The patch leaves what a full redraw of the changed frame draws.
  if (r.present(r.patch, &intake) != 1 || intake.loadAction != 3 || !intake.partial) {
    return fail("the patch was not presented as a partial redraw");
  }
  r.drain();
  const std::vector<uint8_t> patched(r.backing().begin(), r.backing().end());
  const std::vector<uint8_t> changedFull = r.changedFullPacket();
  if (changedFull.empty() || r.present(changedFull) != 1) return fail("the changed frame's full packet was refused");
  r.drain();
  if (!std::ranges::equal(patched, r.backing())) return fail("the patched backing differs from a full redraw");
  if (std::ranges::equal(cold, patched)) return fail("the patch changed nothing");
  // Back to the first frame, whose generation the patch names.
  if (r.present(r.full) != 1) return fail("the full packet was not presented again");
  r.drain();
  std::printf(
      "%llu commands on %u x %u pixels: full packet %zu bytes, JSON packet %zu bytes, patch %zu bytes (1 upsert, "
      "%g x %g point dirty rect); %llu solid rectangles alike\n",
      static_cast<unsigned long long>(kCommands), kWidth, kHeight, r.full.size(), r.json.size(), r.patch.size(),
      static_cast<double>(r.dirty.width), static_cast<double>(r.dirty.height),
      static_cast<unsigned long long>(compared));
  return true;
}

void BM_PacketReader(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    auto packet = gpu::readCanvasGpuPacketBinary(r.full);
    if (!packet) {
      state.SkipWithError("the reader refused the packet");
      return;
    }
    benchmark::DoNotOptimize(packet);
  }
}

void BM_DecodeBinary(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    if (!r.decode()) {
      state.SkipWithError("the decode refused the packet");
      return;
    }
    benchmark::ClobberMemory();
  }
}

void BM_ReadJson(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    if (!r.readJson()) {
      state.SkipWithError("the JSON packet was refused");
      return;
    }
    benchmark::ClobberMemory();
  }
}

void BM_SoftwareRendererFrame(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    if (!r.scene.render()) {
      state.SkipWithError("the software renderer failed");
      return;
    }
    benchmark::ClobberMemory();
  }
}

// Times each present alone; the cache wiped before it (cold) and the loop
// drained after it, untimed.
void presents(benchmark::State& state, std::span<const uint8_t> packet, bool cold) {
  Rig& r = rig();
  if (r.present(r.full) != 1) {
    state.SkipWithError("the full packet before the run was refused");
    return;
  }
  r.drain();
  for (auto _ : state) {
    if (cold) r.surface->rasterCacheWipe();
    const Clock::time_point start = Clock::now();
    const int64_t answer = r.present(packet);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (answer != 1) {
      state.SkipWithError("a present was refused");
      break;
    }
    r.drain();
  }
}

void BM_FullRedrawCold(benchmark::State& state) { presents(state, rig().full, true); }
void BM_FullRedrawWarm(benchmark::State& state) { presents(state, rig().warm, false); }
void BM_PatchRedraw(benchmark::State& state) { presents(state, rig().patch, false); }

BENCHMARK(BM_PacketReader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwareRendererFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedrawCold)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedrawWarm)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchRedraw)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kGoals[] = {
    {"BM_DecodeBinary", "BM_PacketReader", 1.5},
    {"BM_ReadJson", "BM_DecodeBinary", 6.0},
    {"BM_FullRedrawCold/manual_time", "BM_SoftwareRendererFrame", 2.0},
    {"BM_FullRedrawWarm/manual_time", "BM_SoftwareRendererFrame", 0.5},
    {"BM_PatchRedraw/manual_time", "BM_FullRedrawCold/manual_time", 0.05, nullptr, 3, 2},
};

// Where each present's time goes: the median of 8 presents (µs, the loop
// drained after each) of the whole entry, of its decode (with the values
// kept) and of the rest (command list, raster cache, redraw and present),
// with the redraw's commands by how they were drawn.
void printBreakdown(const bench::TimingReporter& times) {
  struct Kind {
    const char* name;
    const std::vector<uint8_t>* packet;
    bool cold;
  };
  Rig& r = rig();
  const Kind kinds[] = {{"BM_FullRedrawCold/manual_time", &r.full, true},
                        {"BM_FullRedrawWarm/manual_time", &r.warm, false},
                        {"BM_PatchRedraw/manual_time", &r.patch, false}};
  bool header = false;
  for (const Kind& kind : kinds) {
    if (!times.nanoseconds(kind.name) || r.present(r.full) != 1) continue;
    r.drain();
    if (!header) {
      std::printf("median us of 8 presents:           whole   decode     draw   drawn  hits  fills  direct\n");
      header = true;
    }
    double whole[8], decode[8], draw[8];
    for (int i = 0; i < 8; ++i) {
      if (kind.cold) r.surface->rasterCacheWipe();
      const Clock::time_point start = Clock::now();
      (void)r.present(*kind.packet);
      whole[i] = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      decode[i] = static_cast<double>(r.surface->lastPacketDecodeNs) / 1e3;
      draw[i] = static_cast<double>(r.surface->lastPacketDrawNs) / 1e3;
      r.drain();
    }
    std::sort(whole, whole + 8);
    std::sort(decode, decode + 8);
    std::sort(draw, draw + 8);
    const host::VorlinMetalSurfaceView& s = *r.surface;
    std::printf("  %-30s %8.0f %8.0f %8.0f %7llu %5llu %6llu %7llu\n", kind.name, whole[3], decode[3], draw[3],
                static_cast<unsigned long long>(s.canvasTraceDrawnCount),
                static_cast<unsigned long long>(s.canvasTraceCacheHitCount),
                static_cast<unsigned long long>(s.canvasTraceCacheFillCount),
                static_cast<unsigned long long>(s.canvasTraceDirectCount));
  }
}

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithRatios(argc, argv, vorlin::kGoals, vorlin::printBreakdown);
}
