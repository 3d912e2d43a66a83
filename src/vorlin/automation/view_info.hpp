#pragma once
// How one view or web view looks to a reader of the runtime (the bridge and
// the automation snapshots): the view registry fills these records in and
// the snapshot texts print them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/platform/types.hpp"

namespace vorlin::automation::view_info {

using platform::types::GpuSurfaceOptions;
using platform::types::Rect;
using platform::types::ViewKind;

inline constexpr uint64_t kDefaultFrameIntervalNs = 16'666'667;
inline constexpr uint64_t kDefaultInputLatencyBudgetNs = 16'666'667;
inline constexpr uint64_t kDefaultFirstFrameLatencyBudgetNs = 150'000'000;

// The names of the small enumerations a view reports, indexed by value. A
// value past a table takes its last name, because the registries let the
// top values share that meaning (alpha mode 3 is premultiplied like 2, and
// colour space 3 display_p3 like 2).
inline constexpr std::string_view kGpuBackendNames[] = {"none", "metal", "direct2d", "software"};
inline constexpr std::string_view kGpuPixelFormatNames[] = {"none", "bgra8_unorm"};
inline constexpr std::string_view kGpuPresentModeNames[] = {"none", "timer"};
inline constexpr std::string_view kGpuAlphaModeNames[] = {"none", "opaque", "premultiplied"};
inline constexpr std::string_view kGpuColorSpaceNames[] = {"none", "srgb", "display_p3"};
inline constexpr std::string_view kSurfaceStatusNames[] = {"unavailable", "initializing", "ready", "lost"};
inline constexpr std::string_view kFrameRiskNames[] = {"idle", "low", "moderate", "high"};
inline constexpr std::string_view kCursorNames[] = {"arrow", "pointing_hand", "text", "resize_horizontal"};

template <size_t N>
[[nodiscard]] constexpr std::string_view clampedName(const std::string_view (&names)[N], uint64_t value) noexcept {
  return names[value < N ? value : N - 1];
}

// Frame pacing figures of a GPU surface; the surface handling updates them.
struct SurfaceTiming {
  uint64_t frameIntervalNs = kDefaultFrameIntervalNs;
  uint64_t inputLatencyBudgetNs = kDefaultInputLatencyBudgetNs;
  uint64_t firstFrameLatencyBudgetNs = kDefaultFirstFrameLatencyBudgetNs;
  bool inputLatencyBudgetOk = true;
  bool firstFrameLatencyBudgetOk = true;
  float scale = 1.0f;
  uint64_t frame = 0;
  uint64_t timestampNs = 0;
  uint64_t inputTimestampNs = 0;
  uint64_t inputLatencyNs = 0;
  uint64_t inputLatencyCount = 0;
  uint64_t firstFrameLatencyNs = 0;
  uint64_t firstFrameLatencyCount = 0;
};

// What the canvas of a view reports about its surface, its last packet and
// its last planned frame. The canvas frame pipeline keeps these per view;
// the defaults are what a view shows before it planned or presented
// anything, which is also what views and web views without a canvas show.
struct CanvasFigures {
  uint8_t presentPath = 0;  // 0 none, 1 packet, 2 or 3 pixels
  bool nonblank = false;
  uint32_t sampleColor = 0;

  uint8_t fallbackReason = 0;  // CanvasPacketFallbackReason, 0 none
  uint64_t fallbackNeeded = 0;
  uint64_t fallbackLimit = 0;
  std::string_view fallbackCommand{};
  uint64_t fallbackFrames = 0;
  uint8_t packetMode = 0;  // 0 none, 1 full, 2 or 3 patch
  uint64_t patchBytes = 0, patchUpserts = 0, patchEvicts = 0;
  uint64_t retainedCommands = 0;

  uint64_t revision = 0;
  uint64_t commandCount = 0;

  bool requiresRender = false;
  bool fullRepaint = false;
  uint64_t batches = 0;
  uint64_t encoderCommands = 0, encoderCacheActions = 0, encoderPipelineBinds = 0, encoderDraws = 0;
  uint64_t pipelines = 0, pipelineUploads = 0, pipelineRetains = 0, pipelineEvicts = 0;
  uint64_t pathGeometries = 0, pathVertices = 0, pathIndices = 0, pathUploads = 0, pathRetains = 0,
           pathEvicts = 0;
  uint64_t images = 0, imageUploads = 0, imageRetains = 0, imageEvicts = 0;
  uint64_t layers = 0, opacityLayers = 0, clipLayers = 0, transformLayers = 0, layerUploads = 0,
           layerRetains = 0, layerEvicts = 0;
  uint64_t resources = 0, uploads = 0, retains = 0, evicts = 0;
  uint64_t effects = 0, shadows = 0, blurs = 0, effectUploads = 0, effectRetains = 0, effectEvicts = 0;
  uint64_t glyphs = 0, glyphUploads = 0, glyphRetains = 0, glyphEvicts = 0;
  uint64_t textLayouts = 0, textLines = 0, textUploads = 0, textRetains = 0, textEvicts = 0;
  uint64_t packetCommands = 0, packetCacheActions = 0, packetCachedResources = 0, packetUnsupported = 0;
  bool packetRepresentable = false;
  uint64_t changes = 0;
  uint64_t budgetsExceeded = 0;
  bool budgetOk = true;  // no budget exceeded
  std::optional<Rect> dirtyBounds{};
  uint64_t profileWorkUnits = 0;
  uint8_t profileRisk = 0;  // CanvasFrameRisk, 0 idle
  float profileSurfaceArea = 0, profileDirtyArea = 0, profileDirtyRatio = 0;

  uint64_t widgetRevision = 0;
  uint64_t widgetNodes = 0;
  uint64_t widgetSemantics = 0;
  uint64_t contextMenuItems = 0;
  uint8_t cursor = 0;  // 0 arrow, 1 pointing_hand, 2 text, 3 resize_horizontal
};

// The description of one view or web view, as the bridge and the
// automation snapshots print it. Strings borrow the record they came from.
struct ViewInfo {
  uint64_t creationNumber = 0;
  uint64_t windowId = 0;
  std::string_view label{};
  std::optional<std::string_view> parent{};
  ViewKind kind = ViewKind::stack;
  std::string_view role{};
  std::string_view accessibilityLabel{};
  std::string_view text{};
  std::string_view command{};
  std::string_view url{};
  Rect frame{};  // a view's as stored (relative to its parent); a web view's in window coordinates
  int32_t layer = 0;
  bool visible = true;
  bool enabled = true;
  bool transparent = false;
  bool bridge = false;
  bool focused = false;
  bool open = true;
  double zoom = 1.0;  // web views
  GpuSurfaceOptions gpuSurface{};
  uint8_t surfaceState = 0;
  float gpuWidth = 0, gpuHeight = 0;
  SurfaceTiming timing{};
  CanvasFigures canvas{};
};

}  // namespace vorlin::automation::view_info
