// Whole frames, as a user waits for them: each screen laid out with the
// platform's text measuring services, painted, stored in its canvas view,
// planned, drawn by the software renderer and handed to the platform's
// present-pixels service through the runtime's present path, at backing
// scales 1 and 2, on the headless platform.
//
// The screens: the fixtures under tests/fixtures/widgets that show a screen
// (kFixtureScreens below, each in an 800 x 600 view; left out are the
// refused_* inputs, the hostile and degenerate inputs, and the cases that
// paint two commands or fewer), and the 1,000-node screen of
// surfaces_screen.hpp, which paints about 2,900 commands and so is shown,
// as a window would show it, in two 1400 x 1200 views of about 500 nodes
// each (its frame is both views').
//
// Anchor: one frame interval at 120 Hz, 8.33 ms. Goal: every screen's whole
// frame at most 1x, one frame within the interval. Each stage is also timed
// alone (layout; paint; store into the view; plan; render; present, the
// hand-off of the drawn pixels to the platform), on the results of the
// stages before it, and a table after the run shows where each frame's
// time goes. The paint of the 1,000-node screen has a goal of its own: at
// most 0.1x of the interval, so that the renderer keeps nine tenths.
//
// Before the run every screen must parse, lay out, paint within one view's
// command capacity (2048 commands), store and present at both scales; a
// screen that does not fit stops the program with the reason.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/widget_json.hpp"
#include "surfaces_screen.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_canvas.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

using namespace vorlin;
using commands::CanvasCommand;

// The fixtures that show a screen.
constexpr const char* kFixtureScreens[] = {
    "anchored_menu",      "code_terminal", "content_all",    "content_scroll_bars", "controls",       "controls_all",
    "diff_after",         "diff_before",   "dirty_controls", "hit_overlap",         "icons_all",      "inputs_themes",
    "paint_layers",       "rows_ids",      "rows_themes",    "search_selected",     "semantics_form", "split_quarter",
    "surfaces_accordion", "surfaces_all",  "surfaces_modal", "text_spans",
};
constexpr const char* kSurfacesScreen = "surfaces_1000";
constexpr size_t kSurfacesParts = 2;
constexpr float kScales[] = {1, 2};
constexpr uint64_t kWindow = 1;
constexpr commands::Color kClear{1, 1, 1, 1};
// One view's list: a paint that needs more fails, and so does the check.
constexpr uint64_t kViewCommands = commands::kMaxDisplayListCommands;
constexpr double kSurfacesPaintGoal = 0.1;

const TextMeasurer kPlatformMeasurer{nullptr, &platform::text_services::measureText,
                                     &platform::text_services::measureTextAdvances};

// One canvas view of a screen: its tree and the view it is shown in.
struct Part {
  std::string label;
  float width = 0, height = 0;
  widget_json::WidgetTree tree;
};

struct Screen {
  std::string name;
  std::vector<Part> parts;
};

// Everything the stages write, per part; large, so it lives in pages of
// its own.
struct PartState {
  WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  size_t nodeCount = 0;
  CanvasCommand commands[kViewCommands];
  WidgetCommandWriter writer{commands};
  frame::CanvasRenderCommand planned[commands::kMaxDisplayListCommands];
  frame::CanvasRenderPass pass{};
  std::vector<uint8_t> pixels, scratch;
  uint64_t pixelWidth = 0, pixelHeight = 0;
};

std::vector<Screen> gScreens;
PartState* gParts[kSurfacesParts] = {pageNew<PartState>(), pageNew<PartState>()};

platform::null_platform::NullPlatform* gPlatform = nullptr;
runtime::Runtime* gRuntime = nullptr;
runtime::canvas_present::CanvasPresentBuffers* gPresentBuffers =
    pageNew<runtime::canvas_present::CanvasPresentBuffers>();

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool parseInto(Part& part, const std::string& json, const std::string& what) {
  auto tree = widget_json::parseWidgetTree(json);
  if (!tree) {
    std::fprintf(stderr, "check: %s does not parse: %s\n", what.c_str(), widget_json::describe(tree.error()).c_str());
    return false;
  }
  part.tree = std::move(*tree);
  return true;
}

// The fixture screens' folder: VORLIN_BENCH_FIXTURES when set, else the
// checkout's own, for a run from the checkout's root. (A path compiled in
// would tie the build to one checkout and defeat the shared compiler cache.)
std::string fixtureFolder() {
  const char* set = std::getenv("VORLIN_BENCH_FIXTURES");
  return set != nullptr && *set != '\0' ? set : "tests/fixtures/widgets";
}

bool loadScreens() {
  const std::string folder = fixtureFolder();
  for (const char* name : kFixtureScreens) {
    Screen s{name, {}};
    s.parts.push_back(Part{"canvas", 800, 600, {}});
    const std::string path = folder + "/" + name + ".json";
    const std::string json = readFile(path);
    if (json.empty()) {
      std::fprintf(stderr, "check: cannot read %s (run from the checkout's root, or set VORLIN_BENCH_FIXTURES)\n",
                   path.c_str());
      return false;
    }
    if (!parseInto(s.parts.back(), json, path)) return false;
    gScreens.push_back(std::move(s));
  }
  Screen surfaces{kSurfacesScreen, {}};
  const std::vector<std::string> parts = bench::surfacesScreenParts(kSurfacesParts);
  for (size_t p = 0; p < parts.size(); ++p) {
    surfaces.parts.push_back(Part{"surfaces-" + std::to_string(p + 1), 1400, 1200, {}});
    if (!parseInto(surfaces.parts.back(), parts[p], surfaces.parts.back().label)) return false;
  }
  gScreens.push_back(std::move(surfaces));
  return true;
}

runtime::view::RuntimeView& viewOf(const Part& part) {
  return gRuntime->views[*runtime::canvas_frame::canvasViewIndex(*gRuntime, kWindow, part.label)];
}

// The headless platform with the main window and one canvas view per part
// label, the 1,000-node screen's views one under the other.
bool startRuntime() {
  gPlatform = platform::null_platform::NullPlatform::create({});
  gRuntime = pageAlloc<runtime::Runtime>();
  if (gPlatform == nullptr || gRuntime == nullptr) return false;
  runtime::RuntimeOptions o;
  o.platform = gPlatform->platform();
  runtime::Runtime::initAt(gRuntime, o);
  if (!runtime::window_storage::reserveWindow(*gRuntime, kWindow, "main", "Main", nullptr, true,
                                              runtime::window_storage::WindowSourceMode::optional)) {
    return false;
  }
  std::vector<std::string> made;
  for (const Screen& s : gScreens) {
    float top = 0;
    for (const Part& p : s.parts) {
      bool known = false;
      for (const std::string& m : made) known = known || m == p.label;
      if (!known) {
        runtime::view::ViewSpec surface;
        surface.windowId = kWindow;
        surface.label = p.label;
        surface.kind = platform::types::ViewKind::gpu_surface;
        surface.frame = {0, top, p.width, p.height};
        surface.gpuSurface = {
            .backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
        if (!runtime::window_view_runtime::createView(*gRuntime, surface)) return false;
        made.push_back(p.label);
      }
      top += p.height;
    }
  }
  return true;
}

DesignTokens tokensAt(float scale) {
  DesignTokens t = tokens::standardTheme();
  t.measurer = &kPlatformMeasurer;
  t.backingScale = scale;
  t.backingScaleValid = 1;
  return t;
}

WidgetRenderState renderState() {
  WidgetRenderState s;
  s.viewFocused = 1;
  return s;
}

platform::types::GpuSurfaceFrame surfaceFrame(const Part& part, float scale) {
  platform::types::GpuSurfaceFrame f;
  f.windowId = kWindow;
  f.label = part.label;
  f.width = part.width;
  f.height = part.height;
  f.scale = scale;
  return f;
}

// --- The stages, each over every part of a screen.

Status layOut(const Part& part, PartState& st, const DesignTokens& tokens) {
  widget_layout::NodeSink sink{st.nodes, 0};
  st.nodeCount = 0;
  VORLIN_TRY(widget_layout::layoutWidgetDepth(part.tree.root(), {0, 0, part.width, part.height}, std::nullopt, 0, sink,
                                              tokens));
  st.nodeCount = sink.count;
  return {};
}

Status paint(PartState& st, const DesignTokens& tokens, const WidgetRenderState& state) {
  st.writer.clear();
  return widget_render::emitWidgetLayoutWithState(st.writer, std::span(st.nodes, st.nodeCount), tokens, state);
}

Status store(const Part& part, PartState& st) {
  return runtime::view_canvas::copyCanvasDisplayList(viewOf(part), st.writer.buffer, st.writer.count);
}

Status plan(const Part& part, PartState& st, float scale) {
  const commands::DisplayList shown = viewOf(part).displayList.list();
  st.pass = VORLIN_TRY(frame::planFullListPass(shown.span(), st.planned, scale));
  return {};
}

// The device pixels of the part at `scale`, as the present path sizes them.
void sizePixels(const Part& part, PartState& st, float scale) {
  st.pixelWidth = static_cast<uint64_t>(std::ceil(double(part.width) * scale));
  st.pixelHeight = static_cast<uint64_t>(std::ceil(double(part.height) * scale));
  const size_t bytes = st.pixelWidth * st.pixelHeight * 4;
  if (st.pixels.size() < bytes) {
    st.pixels.resize(bytes);
    st.scratch.resize(bytes);
  }
}

Status render(PartState& st) {
  reference::ReferenceRenderSurface surface;
  surface.width = st.pixelWidth;
  surface.height = st.pixelHeight;
  const size_t bytes = st.pixelWidth * st.pixelHeight * 4;
  surface.pixels = std::span(st.pixels.data(), bytes);
  surface.scratch = std::span(st.scratch.data(), bytes);
  return surface.renderPass(st.pass, kClear);
}

// The hand-off alone: the drawn pixels to the platform's present-pixels
// service, as the present path makes it.
Status handOff(const Part& part, const PartState& st, float scale) {
  const auto& services = gRuntime->options.platform.services;
  platform::types::GpuSurfacePixels pixels;
  pixels.windowId = kWindow;
  pixels.label = part.label;
  pixels.width = st.pixelWidth;
  pixels.height = st.pixelHeight;
  pixels.rgba = std::span<const uint8_t>(st.pixels.data(), st.pixelWidth * st.pixelHeight * 4);
  pixels.scale = scale;
  return services.presentGpuSurfacePixels(services.context, pixels);
}

// The whole frame of one screen: each part laid out, painted, stored, and
// presented through the runtime (plan, render, hand-off).
Status wholeFrame(const Screen& s, const DesignTokens& tokens, const WidgetRenderState& state, float scale) {
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const Part& part = s.parts[i];
    PartState& st = *gParts[i];
    VORLIN_TRY(layOut(part, st, tokens));
    VORLIN_TRY(paint(st, tokens, state));
    VORLIN_TRY(store(part, st));
    VORLIN_TRY(runtime::canvas_present::presentFrame(*gRuntime, *gPresentBuffers, surfaceFrame(part, scale), part.label,
                                                     false, kClear));
  }
  return {};
}

enum class Stage : uint8_t { frame, layout, paint, store, plan, render, present };
constexpr const char* kStageNames[] = {"Frame", "Layout", "Paint", "Store", "Plan", "Render", "Present"};
constexpr Stage kStages[] = {Stage::frame, Stage::layout, Stage::paint,  Stage::store,
                             Stage::plan,  Stage::render, Stage::present};

std::string benchmarkName(Stage stage, const std::string& screen, float scale) {
  return std::string("BM_") + kStageNames[static_cast<size_t>(stage)] + "/" + screen +
         "/scale:" + std::to_string(static_cast<int>(scale));
}

// Runs the stages before `measured` once, in order, on every part: what
// that stage alone then starts from. Stage::frame runs them all.
Status prepare(const Screen& s, float scale, Stage measured) {
  const auto before = [measured](Stage stage) { return measured == Stage::frame || stage < measured; };
  const DesignTokens tokens = tokensAt(scale);
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const Part& part = s.parts[i];
    PartState& st = *gParts[i];
    if (before(Stage::layout)) VORLIN_TRY(layOut(part, st, tokens));
    if (before(Stage::paint)) VORLIN_TRY(paint(st, tokens, renderState()));
    if (before(Stage::store)) VORLIN_TRY(store(part, st));
    if (before(Stage::plan)) VORLIN_TRY(plan(part, st, scale));
    sizePixels(part, st, scale);
    if (before(Stage::render)) VORLIN_TRY(render(st));
    if (before(Stage::present)) VORLIN_TRY(handOff(part, st, scale));
  }
  return {};
}

Status runStage(Stage stage, const Screen& s, const DesignTokens& tokens, const WidgetRenderState& state, float scale) {
  if (stage == Stage::frame) return wholeFrame(s, tokens, state, scale);
  for (size_t i = 0; i < s.parts.size(); ++i) {
    const Part& part = s.parts[i];
    PartState& st = *gParts[i];
    switch (stage) {
      case Stage::layout:
        VORLIN_TRY(layOut(part, st, tokens));
        break;
      case Stage::paint:
        VORLIN_TRY(paint(st, tokens, state));
        break;
      case Stage::store:
        VORLIN_TRY(store(part, st));
        break;
      case Stage::plan:
        VORLIN_TRY(plan(part, st, scale));
        break;
      case Stage::render:
        VORLIN_TRY(render(st));
        break;
      case Stage::present:
        VORLIN_TRY(handOff(part, st, scale));
        break;
      case Stage::frame:
        break;
    }
  }
  return {};
}

void BM_Stage(benchmark::State& state, Stage stage, const Screen* s, float scale) {
  // The whole frame needs nothing before it; a stage alone needs the ones
  // before it (the present, pixels drawn).
  const Status ready = stage == Stage::frame ? Status{} : prepare(*s, scale, stage);
  if (!ready) {
    state.SkipWithError(("the frame failed: " + std::string(errorNameText(ready.error()))).c_str());
    return;
  }
  const DesignTokens tokens = tokensAt(scale);
  const WidgetRenderState render = renderState();
  for (auto _ : state) {
    if (const Status done = runStage(stage, *s, tokens, render, scale); !done) {
      state.SkipWithError(("stage failed: " + std::string(errorNameText(done.error()))).c_str());
      break;
    }
  }
  uint64_t commandCount = 0;
  for (size_t i = 0; i < s->parts.size(); ++i) commandCount += gParts[i]->writer.count;
  state.counters["commands"] = static_cast<double>(commandCount);
}

// Every screen at both scales: one frame must succeed with each part's
// list within one view's capacity. Prints each screen's figures.
bool checksPass() {
  for (const PartState* st : gParts) {
    if (st == nullptr) {
      std::fprintf(stderr, "check: no memory for the frame\n");
      return false;
    }
  }
  if (!loadScreens() || !startRuntime()) {
    std::fprintf(stderr, "check: the screens or the headless runtime cannot be set up\n");
    return false;
  }
  for (const Screen& s : gScreens) {
    for (const float scale : kScales) {
      if (const Status ready = prepare(s, scale, Stage::frame); !ready) {
        const bool full =
            ready.error() == ErrorName::DisplayListFull || ready.error() == ErrorName::CanvasCommandLimitReached;
        std::fprintf(stderr, "check: %s at scale %g: %s%s\n", s.name.c_str(), double(scale),
                     std::string(errorNameText(ready.error())).c_str(),
                     full ? " (the screen does not fit one view's 2048 commands)" : "");
        return false;
      }
      if (const Status framed = wholeFrame(s, tokensAt(scale), renderState(), scale); !framed) {
        std::fprintf(stderr, "check: %s at scale %g: the frame failed: %s\n", s.name.c_str(), double(scale),
                     std::string(errorNameText(framed.error())).c_str());
        return false;
      }
      size_t nodes = 0;
      uint64_t commandCount = 0, pixels = 0;
      for (size_t i = 0; i < s.parts.size(); ++i) {
        nodes += gParts[i]->nodeCount;
        commandCount += gParts[i]->writer.count;
        pixels += gParts[i]->pixelWidth * gParts[i]->pixelHeight;
      }
      std::printf("%s at scale %g: %zu view(s), %zu nodes, %llu commands, %.2f Mpixels\n", s.name.c_str(),
                  double(scale), s.parts.size(), nodes, static_cast<unsigned long long>(commandCount),
                  static_cast<double>(pixels) / 1e6);
    }
  }
  return true;
}

void registerBenchmarks() {
  for (const Screen& s : gScreens) {
    for (const float scale : kScales) {
      for (const Stage stage : kStages) {
        const Screen* screen = &s;
        benchmark::RegisterBenchmark(benchmarkName(stage, s.name, scale).c_str(), [=](benchmark::State& st) {
          BM_Stage(st, stage, screen, scale);
        })->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

// The table of where each frame's time goes, then the ratio lines.
void printReport(const bench::TimingReporter& times) {
  std::printf("\n%-20s %5s %10s %8s", "screen", "scale", "frame ms", "/8.33ms");
  for (size_t k = 1; k < std::size(kStageNames); ++k) std::printf(" %11s", kStageNames[k]);
  std::printf("   (stages alone, us)\n");
  for (const Screen& s : gScreens) {
    for (const float scale : kScales) {
      const auto frame = times.nanoseconds(benchmarkName(Stage::frame, s.name, scale));
      if (!frame) continue;
      std::printf("%-20s %5g %10.3f %8.3f", s.name.c_str(), double(scale), *frame / 1e6,
                  *frame / bench::kFrameInterval120HzNs);
      for (size_t k = 1; k < std::size(kStages); ++k) {
        const auto t = times.nanoseconds(benchmarkName(kStages[k], s.name, scale));
        if (t) {
          std::printf(" %11.1f", *t / 1e3);
        } else {
          std::printf(" %11s", "-");
        }
      }
      std::printf("\n");
    }
  }
  std::printf("\n");
  std::vector<std::string> names;
  for (const Screen& s : gScreens) {
    for (const float scale : kScales) names.push_back(benchmarkName(Stage::frame, s.name, scale));
  }
  for (const float scale : kScales) names.push_back(benchmarkName(Stage::paint, kSurfacesScreen, scale));
  std::vector<bench::FrameShareGoal> goals;
  for (const std::string& n : names) {
    const bool paintGoal = n.starts_with("BM_Paint/");
    goals.push_back(
        {.measured = n.c_str(), .goal = paintGoal ? kSurfacesPaintGoal : 1.0, .goalDigits = paintGoal ? 1 : 0});
  }
  bench::printFrameShares(times, goals);
}

}  // namespace

int main(int argc, char** argv) {
  if (!checksPass()) return 1;
  registerBenchmarks();
  return vorlin::bench::runWithTimings(argc, argv, printReport);
}
