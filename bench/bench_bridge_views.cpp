// A page asking for its window's views: "vorlin.view.list" through the
// view namespace's dispatcher on the headless platform, with the registry
// full (32 views of mixed kinds, eight of them GPU surfaces, with roles,
// accessibility labels, texts and commands, some with bytes to escape):
// the window listed into the fixed record array, every record written as a
// view object, and the success response around them. The anchor writes the
// same 32 objects' keys and values from records listed beforehand, with the
// least work that gives the same bytes: keys as literals stored by memcpy,
// every text through the JSON string writer, integers by std::to_chars and
// floats by the same shortest formatting. Goal: at most 1.5x.
//
// Before the run, untimed: the response is a success whose result is
// exactly the anchor's bytes, and the list holds 32 objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "vorlin/automation/view_info.hpp"
#include "vorlin/root/json.hpp"
#include "vorlin/runtime/bridge_responses.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"

namespace {

using namespace vorlin;
using platform::types::ViewKind;
using runtime::view::ViewInfo;

constexpr size_t kViews = 32;  // the registry's limit
// One MiB leaves 32 KiB for each of the 32 objects. The anchor's writer does not compare sizes
// before it stores, so this must stay far above the list's real size if views or keys are added.
constexpr size_t kAreaBytes = size_t{1} << 20;

// The one fixture behind both benchmarks. The registry is filled once and stays unchanged during
// the run, while the byte areas are written again from their start by each pass, so a view into
// one holds only until the next pass.
struct Rig : bench::HeadlessRuntime {
  std::vector<std::string> texts;  // the views' strings, kept for the registry's copy
  std::vector<char> result = std::vector<char>(kAreaBytes);
  std::vector<char> response = std::vector<char>(kAreaBytes);
  // Sized rather than reserved, because listViews fills existing elements. The constructor shrinks
  // it to the number of records found.
  std::vector<ViewInfo> listed = std::vector<ViewInfo>(runtime::view::kMaxViewListEntries);
  std::vector<char> anchorOut = std::vector<char>(kAreaBytes);

  Rig() {
    reserveMainWindow();
    // The kinds repeat every eight views, so each occurs four times in 32. gpu_surface, at index
    // 4, falls on views 4, 12, 20 and 28.
    constexpr ViewKind kKinds[] = {ViewKind::toolbar, ViewKind::button,      ViewKind::text_field,
                                   ViewKind::label,   ViewKind::gpu_surface, ViewKind::checkbox,
                                   ViewKind::sidebar, ViewKind::list_item};
    // Room for four strings per view, 128 in all. They are all made before the first spec is
    // filled, so no later push_back can move a string that a spec refers to.
    texts.reserve(4 * kViews);
    for (size_t i = 0; i < kViews; ++i) {
      const std::string n = std::to_string(i);
      texts.push_back("view-" + n);
      // Views 0, 3, 6 and so on up to 30 get quotation marks that JSON must escape; view 3 is
      // labelled Save "draft" 3. The other labels take the writer's plain path.
      texts.push_back(i % 3 == 0 ? "Save \"draft\" " + n : "Action button " + n);
      // The newline and the tab need JSON escapes, and the last two bytes are one UTF-8 letter, so
      // each view's text mixes plain, escaped and multi-byte input.
      texts.push_back("Line one of view " + n + "\nline two\tindented, caf\xc3\xa9");
      texts.push_back("app.action-" + n);
    }
    for (size_t i = 0; i < kViews; ++i) {
      runtime::view::ViewSpec s;
      s.windowId = 1;
      // Each view owns four neighbouring strings: view 5 takes texts[20] to texts[23], in the
      // order the first loop pushed them.
      s.label = texts[4 * i];
      s.kind = kKinds[i % std::size(kKinds)];
      s.role = "control";
      s.accessibilityLabel = texts[4 * i + 1];
      s.text = texts[4 * i + 2];
      s.command = texts[4 * i + 3];
      // The halves and quarters give the float formatter fractions to write: view 3 gets x 31.5, y
      // 4.25 and width 123.5. All these values are exact in binary.
      s.frame = {static_cast<float>(i) * 10.5f, 4.25f, 120.5f + static_cast<float>(i), 32};
      // Layers run from -2 to 2 and repeat every five views. The cast comes before the
      // subtraction, so the result is signed instead of wrapping around in size_t.
      s.layer = static_cast<int32_t>(i % 5) - 2;
      // Views 0, 7, 14, 21 and 28 are hidden. They must still be listed, since checks() expects
      // all 32.
      s.visible = i % 7 != 0;
      if (s.kind == ViewKind::gpu_surface) {
        s.gpuSurface = {
            .backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 2, .colorSpace = 1, .vsync = true};
      }
      // A view that cannot be created ends the program, in builds without assertions too, because
      // a shorter list would make the timings meaningless.
      if (!runtime::window_view_runtime::createView(*rt, s)) std::abort();
    }
    // The argument is evaluated first: listViews writes into the full-sized vector and returns its
    // count, then resize cuts the unused tail. This must follow the last createView, or the anchor
    // would write fewer objects than the dispatcher.
    listed.resize(runtime::window_view_runtime::listViews(*rt, 1, listed));
  }
};

// Built on the first call, which main makes through checks(), so neither benchmark's timed loop
// pays for filling the registry.
Rig& rig() {
  static Rig r;
  return r;
}

// The id comes back in the response, where checks() expects it as "id":"17"; change both together.
const bridge::root::BridgeRequest kRequest{"17", "vorlin.view.list", ""};

// Used by checks() and by the timed loop alike, so the bytes compared beforehand come from the
// same call that is measured.
std::string_view listThroughDispatcher(Rig& r) noexcept {
  return runtime::builtin_bridge::dispatchViewBridgeCommand(*r.rt, kRequest, 1, r.result, r.response);
}

// Stores without a bound check: the area is sized for far more than 32
// objects. Texts alone go through the JSON string writer.
struct Out {
  // The next byte to write. Each method leaves it just past its own output, so calls simply follow
  // one another.
  char* p;
  // One past the area's last byte. It bounds the integer conversions and the string writer; lit
  // does not look at it.
  char* end;

  // The caller must make sure that s fits in what is left of the area.
  void lit(std::string_view s) noexcept {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  void u64(std::string_view key, uint64_t v) noexcept {
    lit(key);
    // to_chars adds no terminator and returns the position after the last digit, which becomes the
    // next place to write.
    p = std::to_chars(p, end, v).ptr;
  }
  void f32(std::string_view key, float v) noexcept {
    // The number is formatted in a local buffer and copied out by lit before the buffer goes away.
    char t[root::kMaxF32TextBytes];
    lit(key);
    lit(root::finiteF32Text(v, t));
  }
  void flag(std::string_view key, bool v) noexcept {
    lit(key);
    lit(v ? std::string_view("true") : std::string_view("false"));
  }
  void text(std::string_view key, std::string_view v) noexcept {
    lit(key);
    // A writer over the rest of the area. It starts empty, so its size afterwards is exactly how
    // far p must move, escapes and quotes included.
    ByteWriter w(p, static_cast<size_t>(end - p));
    (void)root::writeJsonString(w, v);
    p += w.size();
  }
  // Adds the quotes itself and escapes nothing, so it suits only fixed names that need no
  // escaping, such as those for kinds and settings. Strings a view supplies must go through text.
  void name(std::string_view key, std::string_view v) noexcept {
    lit(key);
    lit("\"");
    lit(v);
    lit("\"");
  }
};

// Key order, spelling and the choice of null must match the runtime's view writer byte for byte. A
// field added there has to be added here at the same place, or checks() fails and nothing is
// timed. The returned view points into anchorOut.
std::string_view writeAnchor(Rig& r) noexcept {
  namespace vi = automation::view_info;
  Out o{r.anchorOut.data(), r.anchorOut.data() + r.anchorOut.size()};
  o.lit("[");
  for (size_t i = 0; i < r.listed.size(); ++i) {
    const ViewInfo& v = r.listed[i];
    const vi::SurfaceTiming& t = v.timing;
    const vi::CanvasFigures& c = v.canvas;
    if (i > 0) o.lit(",");
    // The first key carries the object's opening brace, and this same byte sequence is what
    // checks() counts to find the number of objects.
    o.u64("{\"id\":", v.creationNumber);
    o.text(",\"label\":", v.label);
    o.u64(",\"windowId\":", v.windowId);
    o.name(",\"kind\":", platform::types::viewKindName(v.kind));
    // A view without a parent is written as null, which differs from a parent with an empty label.
    // The rig sets no parent on its specs.
    if (v.parent) {
      o.text(",\"parent\":", *v.parent);
    } else {
      o.lit(",\"parent\":null");
    }
    o.text(",\"role\":", v.role);
    o.text(",\"accessibilityLabel\":", v.accessibilityLabel);
    o.text(",\"text\":", v.text);
    o.text(",\"command\":", v.command);
    o.text(",\"url\":", v.url);
    o.f32(",\"x\":", v.frame.x);
    o.f32(",\"y\":", v.frame.y);
    o.f32(",\"width\":", v.frame.width);
    o.f32(",\"height\":", v.frame.height);
    // The layer can be negative, so it does not go through u64: there -2 would come out as
    // 18446744073709551614.
    o.lit(",\"layer\":");
    o.p = std::to_chars(o.p, o.end, v.layer).ptr;
    o.flag(",\"visible\":", v.visible);
    o.flag(",\"enabled\":", v.enabled);
    o.flag(",\"transparent\":", v.transparent);
    o.flag(",\"bridge\":", v.bridge);
    o.f32(",\"gpuWidth\":", v.gpuWidth);
    o.f32(",\"gpuHeight\":", v.gpuHeight);
    o.f32(",\"gpuScale\":", t.scale);
    o.u64(",\"gpuFrame\":", t.frame);
    o.u64(",\"gpuTimestampNs\":", t.timestampNs);
    o.u64(",\"gpuFrameIntervalNs\":", t.frameIntervalNs);
    o.u64(",\"gpuInputTimestampNs\":", t.inputTimestampNs);
    o.u64(",\"gpuInputLatencyNs\":", t.inputLatencyNs);
    o.u64(",\"gpuInputLatencyBudgetNs\":", t.inputLatencyBudgetNs);
    o.u64(",\"gpuInputLatencyBudgetExceededCount\":", t.inputLatencyCount);
    o.flag(",\"gpuInputLatencyBudgetOk\":", t.inputLatencyBudgetOk);
    o.u64(",\"gpuFirstFrameLatencyNs\":", t.firstFrameLatencyNs);
    o.u64(",\"gpuFirstFrameLatencyBudgetNs\":", t.firstFrameLatencyBudgetNs);
    o.u64(",\"gpuFirstFrameLatencyBudgetExceededCount\":", t.firstFrameLatencyCount);
    o.flag(",\"gpuFirstFrameLatencyBudgetOk\":", t.firstFrameLatencyBudgetOk);
    o.flag(",\"gpuNonblank\":", c.nonblank);
    o.u64(",\"gpuSampleColor\":", c.sampleColor);
    // These settings are numbers in the record and names in the JSON, so the table lookup is part
    // of the anchor's timed work as well.
    o.name(",\"gpuBackend\":", vi::clampedName(vi::kGpuBackendNames, v.gpuSurface.backend));
    o.name(",\"gpuPixelFormat\":", vi::clampedName(vi::kGpuPixelFormatNames, v.gpuSurface.pixelFormat));
    o.name(",\"gpuPresentMode\":", vi::clampedName(vi::kGpuPresentModeNames, v.gpuSurface.presentMode));
    o.name(",\"gpuAlphaMode\":", vi::clampedName(vi::kGpuAlphaModeNames, v.gpuSurface.alphaMode));
    o.name(",\"gpuColorSpace\":", vi::clampedName(vi::kGpuColorSpaceNames, v.gpuSurface.colorSpace));
    o.flag(",\"gpuVsync\":", v.gpuSurface.vsync);
    o.name(",\"gpuStatus\":", vi::clampedName(vi::kSurfaceStatusNames, v.surfaceState));
    o.u64(",\"canvasRevision\":", c.revision);
    o.u64(",\"canvasCommandCount\":", c.commandCount);
    o.flag(",\"canvasFrameRequiresRender\":", c.requiresRender);
    o.flag(",\"canvasFrameFullRepaint\":", c.fullRepaint);
    o.u64(",\"canvasFrameBatchCount\":", c.batches);
    o.u64(",\"canvasFrameEncoderCommandCount\":", c.encoderCommands);
    o.u64(",\"canvasFrameEncoderCacheActionCount\":", c.encoderCacheActions);
    o.u64(",\"canvasFrameEncoderBindPipelineCount\":", c.encoderPipelineBinds);
    o.u64(",\"canvasFrameEncoderDrawBatchCount\":", c.encoderDraws);
    o.u64(",\"canvasFramePipelineCount\":", c.pipelines);
    o.u64(",\"canvasFramePipelineUploadCount\":", c.pipelineUploads);
    o.u64(",\"canvasFramePipelineRetainCount\":", c.pipelineRetains);
    o.u64(",\"canvasFramePipelineEvictCount\":", c.pipelineEvicts);
    o.u64(",\"canvasFramePathGeometryCount\":", c.pathGeometries);
    o.u64(",\"canvasFramePathGeometryVertexCount\":", c.pathVertices);
    o.u64(",\"canvasFramePathGeometryIndexCount\":", c.pathIndices);
    o.u64(",\"canvasFramePathGeometryUploadCount\":", c.pathUploads);
    o.u64(",\"canvasFramePathGeometryRetainCount\":", c.pathRetains);
    o.u64(",\"canvasFramePathGeometryEvictCount\":", c.pathEvicts);
    o.u64(",\"canvasFrameImageCount\":", c.images);
    o.u64(",\"canvasFrameImageUploadCount\":", c.imageUploads);
    o.u64(",\"canvasFrameImageRetainCount\":", c.imageRetains);
    o.u64(",\"canvasFrameImageEvictCount\":", c.imageEvicts);
    o.u64(",\"canvasFrameLayerCount\":", c.layers);
    o.u64(",\"canvasFrameLayerOpacityCount\":", c.opacityLayers);
    o.u64(",\"canvasFrameLayerClipCount\":", c.clipLayers);
    o.u64(",\"canvasFrameLayerTransformCount\":", c.transformLayers);
    o.u64(",\"canvasFrameLayerUploadCount\":", c.layerUploads);
    o.u64(",\"canvasFrameLayerRetainCount\":", c.layerRetains);
    o.u64(",\"canvasFrameLayerEvictCount\":", c.layerEvicts);
    o.u64(",\"canvasFrameResourceCount\":", c.resources);
    // The counters without a prefix, uploads, retains and evicts, belong to the resource keys.
    // Those of layers, images, paths and the other groups carry their group's name, so they are
    // easy to mix up.
    o.u64(",\"canvasFrameResourceUploadCount\":", c.uploads);
    o.u64(",\"canvasFrameResourceRetainCount\":", c.retains);
    o.u64(",\"canvasFrameResourceEvictCount\":", c.evicts);
    o.u64(",\"canvasFrameVisualEffectCount\":", c.effects);
    o.u64(",\"canvasFrameVisualEffectShadowCount\":", c.shadows);
    o.u64(",\"canvasFrameVisualEffectBlurCount\":", c.blurs);
    o.u64(",\"canvasFrameVisualEffectUploadCount\":", c.effectUploads);
    o.u64(",\"canvasFrameVisualEffectRetainCount\":", c.effectRetains);
    o.u64(",\"canvasFrameVisualEffectEvictCount\":", c.effectEvicts);
    o.u64(",\"canvasFrameGlyphAtlasEntryCount\":", c.glyphs);
    o.u64(",\"canvasFrameGlyphAtlasUploadCount\":", c.glyphUploads);
    o.u64(",\"canvasFrameGlyphAtlasRetainCount\":", c.glyphRetains);
    o.u64(",\"canvasFrameGlyphAtlasEvictCount\":", c.glyphEvicts);
    o.u64(",\"canvasFrameTextLayoutCount\":", c.textLayouts);
    o.u64(",\"canvasFrameTextLayoutLineCount\":", c.textLines);
    o.u64(",\"canvasFrameTextLayoutUploadCount\":", c.textUploads);
    o.u64(",\"canvasFrameTextLayoutRetainCount\":", c.textRetains);
    o.u64(",\"canvasFrameTextLayoutEvictCount\":", c.textEvicts);
    o.u64(",\"canvasFrameGpuPacketCommandCount\":", c.packetCommands);
    o.u64(",\"canvasFrameGpuPacketCacheActionCount\":", c.packetCacheActions);
    o.u64(",\"canvasFrameGpuPacketCachedResourceCommandCount\":", c.packetCachedResources);
    o.u64(",\"canvasFrameGpuPacketUnsupportedCommandCount\":", c.packetUnsupported);
    o.flag(",\"canvasFrameGpuPacketRepresentable\":", c.packetRepresentable);
    o.u64(",\"canvasFrameChangeCount\":", c.changes);
    o.u64(",\"canvasFrameBudgetExceededCount\":", c.budgetsExceeded);
    o.flag(",\"canvasFrameBudgetOk\":", c.budgetOk);
    // The first key opens the nested object along with its own name, and the closing brace below
    // ends only that inner object. Without bounds the key stays, with null.
    if (c.dirtyBounds) {
      o.f32(",\"canvasFrameDirtyBounds\":{\"x\":", c.dirtyBounds->x);
      o.f32(",\"y\":", c.dirtyBounds->y);
      o.f32(",\"width\":", c.dirtyBounds->width);
      o.f32(",\"height\":", c.dirtyBounds->height);
      o.lit("}");
    } else {
      o.lit(",\"canvasFrameDirtyBounds\":null");
    }
    o.u64(",\"canvasFrameProfileWorkUnits\":", c.profileWorkUnits);
    o.name(",\"canvasFrameProfileRisk\":", vi::clampedName(vi::kFrameRiskNames, c.profileRisk));
    o.f32(",\"canvasFrameProfileSurfaceArea\":", c.profileSurfaceArea);
    o.f32(",\"canvasFrameProfileDirtyArea\":", c.profileDirtyArea);
    o.f32(",\"canvasFrameProfileDirtyRatio\":", c.profileDirtyRatio);
    o.u64(",\"widgetRevision\":", c.widgetRevision);
    o.u64(",\"widgetNodeCount\":", c.widgetNodes);
    o.u64(",\"widgetSemanticsCount\":", c.widgetSemantics);
    o.name(",\"cursor\":", vi::clampedName(vi::kCursorNames, c.cursor));
    o.flag(",\"focused\":", v.focused);
    o.flag(",\"open\":", v.open);
    o.lit("}");
  }
  o.lit("]");
  return {r.anchorOut.data(), static_cast<size_t>(o.p - r.anchorOut.data())};
}

// Runs before any timing and builds the rig. It returns false after printing the first mismatch.
bool checks() {
  Rig& r = rig();
  const auto fail = [](const char* what) {
    std::fprintf(stderr, "bench_bridge_views: %s\n", what);
    return false;
  };
  // Both the listing and the whole registry must hold 32, so no view belongs elsewhere or is
  // missing from the list.
  if (r.listed.size() != kViews || r.rt->views.size() != kViews) return fail("the window does not hold 32 views");
  // Copied into strings, since the returned views refer to areas that later passes overwrite.
  const std::string anchor(writeAnchor(r));
  const std::string response(listThroughDispatcher(r));
  if (response != R"({"id":"17","ok":true,"result":)" + anchor + "}") {
    return fail("the list's result is not the anchor's bytes");
  }
  size_t objects = 0;
  // Each search resumes one byte after the last match. A view's own text cannot add to the count,
  // because quotation marks inside JSON strings are escaped and so never form this sequence.
  for (size_t at = 0; (at = anchor.find("{\"id\":", at)) != std::string::npos; ++at) ++objects;
  if (objects != kViews) return fail("the result does not hold 32 objects");
  return true;
}

void BM_ViewList32(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    const std::string_view response = listThroughDispatcher(r);
    benchmark::DoNotOptimize(response.data());
  }
}
BENCHMARK(BM_ViewList32)->Unit(benchmark::kMicrosecond);

void BM_WriteSameObjects(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    const std::string_view bytes = writeAnchor(r);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_WriteSameObjects)->Unit(benchmark::kMicrosecond);

// The names must equal those of the registered functions, as the times are looked up by them. With
// an anchor of 40 us, the goal allows the list 60 us.
constexpr bench::RatioGoal kGoals[] = {
    {.measured = "BM_ViewList32", .anchor = "BM_WriteSameObjects", .goal = 1.5},
};

// Where the list's time goes, each step alone: the registry's listing of
// the window, the 32 objects written from its records, and the success
// response around the written result (which checks that the result is one
// JSON value, then copies it).
void printBreakdown(const bench::TimingReporter& times) {
  const auto whole = times.nanoseconds("BM_ViewList32");
  // Without a time for the whole command there is nothing to break down, so the steps are not run
  // either.
  if (!whole) return;
  Rig& r = rig();
  // A separate array, allocated outside the timed step, so that r.listed stays as it was for the
  // writing step.
  std::vector<ViewInfo> out(runtime::view::kMaxViewListEntries);
  const double listing = bench::medianNs(201, [&] {
    const size_t n = runtime::window_view_runtime::listViews(*r.rt, 1, out);
    benchmark::DoNotOptimize(n);
  });
  // Set by the writing step and read by the response step, so the two must run in this order.
  std::string_view written;
  const double writing = bench::medianNs(201, [&] {
    // A new writer in each pass starts again at the front of r.result. The response step then
    // reads from there and writes to r.response, so source and target never overlap.
    ByteWriter w(r.result);
    (void)w.writeByte('[');
    for (size_t i = 0; i < r.listed.size(); ++i) {
      if (i > 0) (void)w.writeByte(',');
      (void)runtime::bridge_responses::writeViewJsonToWriter(w, r.listed[i]);
    }
    (void)w.writeByte(']');
    written = w.view();
    benchmark::DoNotOptimize(written.data());
  });
  const double response = bench::medianNs(201, [&] {
    const std::string_view bytes = bridge::root::writeSuccessResponse(r.response, kRequest.id, written);
    benchmark::DoNotOptimize(bytes.data());
  });
  // Times are in nanoseconds and divided by 1000 for printing. Each step is a median of its own
  // runs, so the three need not add up to the whole.
  std::printf("of the list command (%.1f us): listing %.1f us, writing the objects %.1f us, success response %.1f us\n",
              *whole / 1000, listing / 1000, writing / 1000, response / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  // A failed check ends the program with status 1 before any benchmark runs, so no ratio is
  // reported for outputs that differ.
  if (!checks()) return 1;
  return bench::runWithRatios(argc, argv, kGoals, printBreakdown);
}
