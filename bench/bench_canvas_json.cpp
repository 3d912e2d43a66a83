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
// A screenshot of the same screen in a canvas view of 1280 x 800 points on
// the headless platform at scale 2 (the view's frame planned whole without
// committing and drawn into 2560 x 1600 pixels the caller holds), against
// the software route's full frame of it (planned, drawn into the
// presenter's pixels and handed to the platform). Goal: at most 1.2x. The
// four images the screen draws are registered in the runtime.
//
// The ratios are printed after the run with whether each goal is met.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "headless_runtime.hpp"
#include "render_command.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/runtime/canvas_images.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/canvas_screenshot.hpp"
#include "vorlin/view/view_canvas.hpp"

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

using bench::renderOf;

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

// The screen in a canvas view of the headless platform, drawn in software.
constexpr float kScale = 2;
constexpr std::string_view kViewLabel = "canvas";
constexpr uint64_t kImageSide = 24;

struct ScreenshotRig {
  bench::HeadlessCanvas canvas{kSurfaceWidth, kSurfaceHeight};
  std::unique_ptr<runtime::canvas_present::CanvasPresentBuffers> buffers =
      std::make_unique<runtime::canvas_present::CanvasPresentBuffers>();
  std::vector<uint8_t> pixels, auxiliary;
  uint64_t frameIndex = 0;

  ScreenshotRig() {
    std::vector<CanvasCommand> list;
    for (const CanvasRenderCommand& c : scene().commands) list.push_back(c.command);
    if (!runtime::view_canvas::copyCanvasDisplayList(canvas.view(), list.data(), list.size())) std::abort();
    canvas.view().gpuSurface.backend = 3;
    // Images 1 to 4, one colour each.
    std::vector<uint8_t> rgba(kImageSide * kImageSide * 4);
    for (int64_t id = 1; id <= 4; ++id) {
      for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : id * 60 + i % 4 * 20);
      if (!runtime::canvas_images::RuntimeCanvasImages::registerCanvasImage(*canvas.rt, id, kImageSide, kImageSide,
                                                                            rgba.data(), rgba.size())) {
        std::abort();
      }
    }
    const auto size = runtime::canvas_frame::canvasScreenshotPixelSize(*canvas.rt, 1, kViewLabel, kScale);
    if (size.error != ErrorName::Success) std::abort();
    pixels.resize(size.byteLength);
    auxiliary.resize(size.byteLength);
  }

  // The software route's frame, forced full.
  Status present() {
    platform::types::GpuSurfaceFrame f;
    f.windowId = 1;
    f.label = kViewLabel;
    f.frameIndex = ++frameIndex;
    f.timestampNs = frameIndex * 8'333'333;
    f.width = kSurfaceWidth;
    f.height = kSurfaceHeight;
    f.scale = kScale;
    return runtime::canvas_present::presentFrame(*canvas.rt, *buffers, f, kViewLabel, true, {1, 1, 1, 1});
  }

  ErrorName screenshot() {
    return runtime::canvas_frame::renderCanvasScreenshot(*canvas.rt, 1, kViewLabel, kScale, pixels, auxiliary).error;
  }
};

ScreenshotRig& screenshotRig() {
  static ScreenshotRig r;
  return r;
}

bool checks() {
  ScreenshotRig& r = screenshotRig();
  if (!r.present() || r.screenshot() != ErrorName::Success) {
    std::fprintf(stderr, "the screen does not present or screenshot in software\n");
    return false;
  }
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

void BM_Screenshot(benchmark::State& state) {
  ScreenshotRig& r = screenshotRig();
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.screenshot());
    benchmark::DoNotOptimize(r.pixels.data());
  }
}
BENCHMARK(BM_Screenshot)->Unit(benchmark::kMillisecond);

void BM_SoftwareFullFrame(benchmark::State& state) {
  ScreenshotRig& r = screenshotRig();
  for (auto _ : state) benchmark::DoNotOptimize(r.present());
}
BENCHMARK(BM_SoftwareFullFrame)->Unit(benchmark::kMillisecond);

// Each measured benchmark against its anchor of the same run.
constexpr bench::RatioGoal kGoals[] = {
    {"BM_JsonPacket", "BM_BinaryPacket", 4},
    {"BM_Screenshot", "BM_SoftwareFullFrame", 1.2},
};

void printGoals(const bench::TimingReporter& times) { bench::printRatios(times, kGoals); }

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, vorlin::printGoals);
}
