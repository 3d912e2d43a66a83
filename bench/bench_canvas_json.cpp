// The JSON GPU packet of a frame of 300 commands as a settings screen draws
// them (solid and rounded rectangles, texts laid out in their boxes, icon
// paths and images, each with its own object id) on a 1280 x 800 surface,
// full repaint.
//
// The JSON packet as the presenter writes it for a host without binary
// packets (each command converted, its text laid out, then written),
// against the unkeyed binary packet of the same commands written the same
// way. Goal: at most 4x. The JSON text (about 160 KB) is written into the
// whole packet buffer: the presenter's 131,072-byte limit would cut it,
// and the speed of the writer is what is measured.
//
// The ratios are printed after the run with whether each goal is met.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/draw/frame_packet.hpp"

namespace vorlin {
namespace {

using namespace commands;
using frame::CanvasRenderCommand;

constexpr uint64_t kCommands = 300;
constexpr float kSurfaceWidth = 1280, kSurfaceHeight = 800;

const PathElement kIcon[] = {{{0, 8}, {}, {}, CanvasPathVerb::move_to},
                             {{6, 14}, {}, {}, CanvasPathVerb::line_to},
                             {{16, 2}, {}, {}, CanvasPathVerb::line_to},
                             {{12, 0}, {4, 4}, {0, 8}, CanvasPathVerb::cubic_to},
                             {{}, {}, {}, CanvasPathVerb::close}};
constexpr std::string_view kLabels[] = {
    "Microphone", "Push to talk shortcut", "Language: English (United Kingdom)", "Insert text at the cursor", "Model",
    "Ready"};

CanvasRenderCommand renderOf(const CanvasCommand& c, Rect bounds) {
  CanvasRenderCommand r{};
  r.command = c;
  r.objectId = c.objectId();
  r.opacity = 1;
  r.transform = kIdentity;
  r.localBounds = bounds;
  r.bounds = bounds;
  return r;
}

// Command `i`, in row i / 5 of a list of settings: a row's card, its
// rounded toggle, its label (wrapped in 160 points, ellipsised), its icon
// and, every other row, an image.
CanvasRenderCommand commandOf(uint64_t i) {
  const uint64_t id = i + 1;
  const float y = static_cast<float>(i / 5) * 13.25f;
  const Rect row{24, y, 720.5f, 12};
  switch (i % 5) {
    case 0:
      return renderOf(CanvasCommand::of(FillRect{id, Paint::ofColor({0.96f, 0.96f, 0.97f, 1}), row}), row);
    case 1: {
      const Rect toggle{680, y + 2, 40, 8};
      return renderOf(
          CanvasCommand::of(FillRoundedRect{id, Paint::ofColor({0.2f, 0.45f, 0.9f, 1}), toggle, uniformRadii(4)}),
          toggle);
    }
    case 2: {
      const std::string_view label = kLabels[(i / 5) % std::size(kLabels)];
      DrawText t{};
      t.objectId = id;
      t.fontId = 1;
      t.text = label.data();
      t.textLen = label.size();
      t.size = 13;
      t.origin = {64, y};
      t.color = {0.1f, 0.1f, 0.12f, 1};
      t.hasLayout = true;
      t.layout = {nullptr, 160, 16, TextWrap::word, TextAlign::start, TextOverflow::ellipsis};
      return renderOf(CanvasCommand::of(t), {64, y, 160, 32});
    }
    case 3: {
      const Rect icon{36, y + 1, 16, 16};
      return renderOf(CanvasCommand::of(FillPath{id, kIcon, std::size(kIcon), Paint::ofColor({0.3f, 0.3f, 0.35f, 1})}),
                      icon);
    }
    default: {
      const Rect image{600, y + 1, 24, 24};
      return renderOf(CanvasCommand::of(DrawImage{
                          id, 1 + id % 4, {}, image, 1, uniformRadii(3), ImageFit::cover, ImageSampling::linear}),
                      image);
    }
  }
}

struct Scene {
  std::vector<CanvasRenderCommand> commands;
  frame::CanvasFrame frame;
  std::vector<frame::CanvasConvertedCommand> converted;
  frame::CanvasPacketImageTables tables;
  std::vector<uint8_t> out = std::vector<uint8_t>(frame::kMaxBinaryPacketBytes);
};

Scene& scene() {
  static Scene s = [] {
    Scene made;
    for (uint64_t i = 0; i < kCommands; ++i) made.commands.push_back(commandOf(i));
    made.frame.surfaceWidth = kSurfaceWidth;
    made.frame.surfaceHeight = kSurfaceHeight;
    made.frame.scale = 2;
    made.frame.fullRepaint = true;
    made.frame.renderCommands = made.commands;
    made.frame.dirtyBounds = {{0, 0, kSurfaceWidth, kSurfaceHeight}, true};
    made.converted.resize(frame::kMaxGatheredCommands);
    frame::CanvasPacketScratch& scratch = frame::threadPacketScratch();
    const auto n = frame::convertCanvasFrameCommands(made.frame, made.converted, scratch.gather.arrays);
    made.converted.resize(n ? *n : 0);
    made.tables = frame::canvasPacketImageTables(made.frame, scratch);
    return made;
  }();
  return s;
}

Status writeJson(Scene& s, ByteWriter& w) {
  return frame::writeCanvasPacketJson(s.frame, s.tables, s.converted, frame::threadPacketScratch().gather.arrays, w);
}

Status writeBinary(Scene& s, ByteWriter& bytes) {
  FieldWriter io(bytes);
  return frame::writeCanvasPacketUnkeyedBinary(s.frame, s.tables, s.converted,
                                               frame::threadPacketScratch().gather.arrays, io);
}

bool checks() {
  Scene& s = scene();
  ByteWriter json(std::span<uint8_t>(s.out.data(), s.out.size()));
  if (s.converted.size() != kCommands || !writeJson(s, json)) {
    std::fprintf(stderr, "the %llu commands do not make a JSON packet\n", static_cast<unsigned long long>(kCommands));
    return false;
  }
  const size_t jsonBytes = json.size();
  ByteWriter binary(std::span<uint8_t>(s.out));
  if (!writeBinary(s, binary)) {
    std::fprintf(stderr, "the binary packet does not fit\n");
    return false;
  }
  std::printf("%llu commands: JSON packet %zu bytes, binary packet %zu bytes\n",
              static_cast<unsigned long long>(kCommands), jsonBytes, binary.size());
  return true;
}

void BM_JsonPacket(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    ByteWriter w(std::span<uint8_t>(s.out));
    benchmark::DoNotOptimize(writeJson(s, w));
    benchmark::DoNotOptimize(w.size());
  }
}
BENCHMARK(BM_JsonPacket);

void BM_BinaryPacket(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    ByteWriter w(std::span<uint8_t>(s.out));
    benchmark::DoNotOptimize(writeBinary(s, w));
    benchmark::DoNotOptimize(w.size());
  }
}
BENCHMARK(BM_BinaryPacket);

// Each measured benchmark against its anchor of the same run.
constexpr bench::RatioGoal kGoals[] = {
    {"BM_JsonPacket", "BM_BinaryPacket", 4},
};

void printGoals(const bench::TimingReporter& times) {
  for (const bench::RatioGoal& g : kGoals) {
    const auto measured = times.nanoseconds(g.measured);
    const auto anchor = times.nanoseconds(g.anchor);
    if (!measured || !anchor || *anchor <= 0) continue;
    const double ratio = *measured / *anchor;
    std::printf("%s / %s: %.2fx (goal: at most %.1fx) - %s\n", g.measured, g.anchor, ratio, g.goal,
                ratio <= g.goal ? "met" : "MISSED");
  }
}

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, vorlin::printGoals);
}
