// The view namespace of the page bridge: a page creates, lists, changes,
// focuses and closes the native views of its own window. Every command
// reads its members in a fixed order, stopping at the first failure, and
// calls one operation of the view registry, which owns the views and makes
// every check of its own; the answer is the view as the registry describes
// it. Texts are used in place, or decoded into a small scratch area of the
// command's own; lists fill a fixed array of one window's entries.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vorlin/root/json.hpp"
#include "vorlin/runtime/bridge_payload.hpp"
#include "vorlin/runtime/bridge_responses.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::bridge_payload {

// A missing frame is a success holding an empty optional, unless the caller requires one. A frame
// that is present has to be complete, whether it was required or not. Set-frame always requires
// it, create only for a web view, and update never does.
Result<std::optional<platform::types::Rect>> viewFrameFromJson(std::string_view payload, bool frameRequired) noexcept {
  const std::optional<std::string_view> frame = vorlin::root::fieldValue(payload, "frame");
  if (!frame) {
    if (frameRequired) return fail(ErrorName::InvalidViewOptions);
    return std::optional<platform::types::Rect>{};
  }
  // A frame that is no object has no width.
  const std::optional<float> width = jsonPlainFloatField(*frame, "width");
  const std::optional<float> height = jsonPlainFloatField(*frame, "height");
  // An optional frame that is present but lacks a size still fails: {"x":10,"y":10} is refused in
  // an update too, so a page cannot send a position alone.
  if (!width || !height) return fail(ErrorName::InvalidViewOptions);
  // A position that is not given becomes 0 and is not left open. {"width":200,"height":100} yields
  // the rectangle 0, 0, 200, 100, so a page that only resizes a view has to repeat its x and y to
  // keep it in place.
  const platform::types::Rect r{jsonPlainFloatField(*frame, "x").value_or(0),
                                jsonPlainFloatField(*frame, "y").value_or(0), *width, *height};
  // Zero passes on all four numbers, so an empty rectangle at the origin is accepted here; only a
  // negative number is refused.
  if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0) return fail(ErrorName::InvalidViewOptions);
  return std::optional<platform::types::Rect>{r};
}

}  // namespace vorlin::runtime::bridge_payload

namespace vorlin::runtime::bridge_responses {

// The single-view answers and the list share this writer, so a member added here shows up in both.
// The first write that fails ends the function with part of an object already in the writer; the
// callers then return the error and drop that text.
Status writeViewJsonToWriter(ByteWriter& w, const automation::view_info::ViewInfo& v) noexcept {
  namespace vi = automation::view_info;
  using vi::clampedName;
  const vi::SurfaceTiming& t = v.timing;
  const vi::CanvasFigures& c = v.canvas;
  const platform::types::GpuSurfaceOptions& g = v.gpuSurface;

  // This literal opens the object and is the only one without a leading comma. Each later member
  // brings its own comma, so nothing can be moved ahead of the id without changing both literals.
  VORLIN_TRY(writeU64Member(w, "{\"id\":", v.creationNumber));
  VORLIN_TRY(writeStringMember(w, ",\"label\":", v.label));
  VORLIN_TRY(writeU64Member(w, ",\"windowId\":", v.windowId));
  VORLIN_TRY(writeStringMember(w, ",\"kind\":", platform::types::viewKindName(v.kind)));
  // The key is written either way, so a page can tell a view without a parent (null) from one
  // whose parent is named by a string.
  if (v.parent) {
    VORLIN_TRY(writeStringMember(w, ",\"parent\":", *v.parent));
  } else {
    VORLIN_TRY(w.write(",\"parent\":null"));
  }
  VORLIN_TRY(writeStringMember(w, ",\"role\":", v.role));
  VORLIN_TRY(writeStringMember(w, ",\"accessibilityLabel\":", v.accessibilityLabel));
  VORLIN_TRY(writeStringMember(w, ",\"text\":", v.text));
  VORLIN_TRY(writeStringMember(w, ",\"command\":", v.command));
  VORLIN_TRY(writeStringMember(w, ",\"url\":", v.url));
  VORLIN_TRY(writeF32Member(w, ",\"x\":", v.frame.x));
  VORLIN_TRY(writeF32Member(w, ",\"y\":", v.frame.y));
  VORLIN_TRY(writeF32Member(w, ",\"width\":", v.frame.width));
  VORLIN_TRY(writeF32Member(w, ",\"height\":", v.frame.height));
  VORLIN_TRY(w.write(",\"layer\":"));
  // The layer is a signed number, read from the page as int32_t, so it is widened to int64_t,
  // which keeps the sign, instead of going through the unsigned member writer.
  VORLIN_TRY(w.writeDecimal(static_cast<int64_t>(v.layer)));
  VORLIN_TRY(writeBoolMember(w, ",\"visible\":", v.visible));
  VORLIN_TRY(writeBoolMember(w, ",\"enabled\":", v.enabled));
  VORLIN_TRY(writeBoolMember(w, ",\"transparent\":", v.transparent));
  VORLIN_TRY(writeBoolMember(w, ",\"bridge\":", v.bridge));

  // The GPU surface and its last presented frame.
  VORLIN_TRY(writeF32Member(w, ",\"gpuWidth\":", v.gpuWidth));
  VORLIN_TRY(writeF32Member(w, ",\"gpuHeight\":", v.gpuHeight));
  VORLIN_TRY(writeF32Member(w, ",\"gpuScale\":", t.scale));
  VORLIN_TRY(writeU64Member(w, ",\"gpuFrame\":", t.frame));
  VORLIN_TRY(writeU64Member(w, ",\"gpuTimestampNs\":", t.timestampNs));
  VORLIN_TRY(writeU64Member(w, ",\"gpuFrameIntervalNs\":", t.frameIntervalNs));
  VORLIN_TRY(writeU64Member(w, ",\"gpuInputTimestampNs\":", t.inputTimestampNs));
  VORLIN_TRY(writeU64Member(w, ",\"gpuInputLatencyNs\":", t.inputLatencyNs));
  VORLIN_TRY(writeU64Member(w, ",\"gpuInputLatencyBudgetNs\":", t.inputLatencyBudgetNs));
  VORLIN_TRY(writeU64Member(w, ",\"gpuInputLatencyBudgetExceededCount\":", t.inputLatencyCount));
  VORLIN_TRY(writeBoolMember(w, ",\"gpuInputLatencyBudgetOk\":", t.inputLatencyBudgetOk));
  VORLIN_TRY(writeU64Member(w, ",\"gpuFirstFrameLatencyNs\":", t.firstFrameLatencyNs));
  VORLIN_TRY(writeU64Member(w, ",\"gpuFirstFrameLatencyBudgetNs\":", t.firstFrameLatencyBudgetNs));
  VORLIN_TRY(writeU64Member(w, ",\"gpuFirstFrameLatencyBudgetExceededCount\":", t.firstFrameLatencyCount));
  VORLIN_TRY(writeBoolMember(w, ",\"gpuFirstFrameLatencyBudgetOk\":", t.firstFrameLatencyBudgetOk));
  VORLIN_TRY(writeBoolMember(w, ",\"gpuNonblank\":", c.nonblank));
  VORLIN_TRY(writeU64Member(w, ",\"gpuSampleColor\":", c.sampleColor));
  // The surface options hold positions in name tables, not texts. gpuSurfaceFromJson searches
  // these same tables when a view is created, so a name accepted there is the name printed here.
  // Reordering a table changes the meaning of values already stored.
  VORLIN_TRY(writeStringMember(w, ",\"gpuBackend\":", clampedName(vi::kGpuBackendNames, g.backend)));
  VORLIN_TRY(writeStringMember(w, ",\"gpuPixelFormat\":", clampedName(vi::kGpuPixelFormatNames, g.pixelFormat)));
  VORLIN_TRY(writeStringMember(w, ",\"gpuPresentMode\":", clampedName(vi::kGpuPresentModeNames, g.presentMode)));
  VORLIN_TRY(writeStringMember(w, ",\"gpuAlphaMode\":", clampedName(vi::kGpuAlphaModeNames, g.alphaMode)));
  VORLIN_TRY(writeStringMember(w, ",\"gpuColorSpace\":", clampedName(vi::kGpuColorSpaceNames, g.colorSpace)));
  VORLIN_TRY(writeBoolMember(w, ",\"gpuVsync\":", g.vsync));
  VORLIN_TRY(writeStringMember(w, ",\"gpuStatus\":", clampedName(vi::kSurfaceStatusNames, v.surfaceState)));

  // The last planned canvas frame.
  VORLIN_TRY(writeU64Member(w, ",\"canvasRevision\":", c.revision));
  VORLIN_TRY(writeU64Member(w, ",\"canvasCommandCount\":", c.commandCount));
  VORLIN_TRY(writeBoolMember(w, ",\"canvasFrameRequiresRender\":", c.requiresRender));
  VORLIN_TRY(writeBoolMember(w, ",\"canvasFrameFullRepaint\":", c.fullRepaint));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameBatchCount\":", c.batches));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameEncoderCommandCount\":", c.encoderCommands));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameEncoderCacheActionCount\":", c.encoderCacheActions));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameEncoderBindPipelineCount\":", c.encoderPipelineBinds));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameEncoderDrawBatchCount\":", c.encoderDraws));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePipelineCount\":", c.pipelines));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePipelineUploadCount\":", c.pipelineUploads));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePipelineRetainCount\":", c.pipelineRetains));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePipelineEvictCount\":", c.pipelineEvicts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePathGeometryCount\":", c.pathGeometries));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePathGeometryVertexCount\":", c.pathVertices));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePathGeometryIndexCount\":", c.pathIndices));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePathGeometryUploadCount\":", c.pathUploads));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePathGeometryRetainCount\":", c.pathRetains));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFramePathGeometryEvictCount\":", c.pathEvicts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameImageCount\":", c.images));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameImageUploadCount\":", c.imageUploads));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameImageRetainCount\":", c.imageRetains));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameImageEvictCount\":", c.imageEvicts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameLayerCount\":", c.layers));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameLayerOpacityCount\":", c.opacityLayers));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameLayerClipCount\":", c.clipLayers));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameLayerTransformCount\":", c.transformLayers));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameLayerUploadCount\":", c.layerUploads));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameLayerRetainCount\":", c.layerRetains));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameLayerEvictCount\":", c.layerEvicts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameResourceCount\":", c.resources));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameResourceUploadCount\":", c.uploads));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameResourceRetainCount\":", c.retains));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameResourceEvictCount\":", c.evicts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameVisualEffectCount\":", c.effects));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameVisualEffectShadowCount\":", c.shadows));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameVisualEffectBlurCount\":", c.blurs));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameVisualEffectUploadCount\":", c.effectUploads));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameVisualEffectRetainCount\":", c.effectRetains));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameVisualEffectEvictCount\":", c.effectEvicts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameGlyphAtlasEntryCount\":", c.glyphs));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameGlyphAtlasUploadCount\":", c.glyphUploads));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameGlyphAtlasRetainCount\":", c.glyphRetains));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameGlyphAtlasEvictCount\":", c.glyphEvicts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameTextLayoutCount\":", c.textLayouts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameTextLayoutLineCount\":", c.textLines));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameTextLayoutUploadCount\":", c.textUploads));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameTextLayoutRetainCount\":", c.textRetains));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameTextLayoutEvictCount\":", c.textEvicts));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameGpuPacketCommandCount\":", c.packetCommands));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameGpuPacketCacheActionCount\":", c.packetCacheActions));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameGpuPacketCachedResourceCommandCount\":", c.packetCachedResources));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameGpuPacketUnsupportedCommandCount\":", c.packetUnsupported));
  VORLIN_TRY(writeBoolMember(w, ",\"canvasFrameGpuPacketRepresentable\":", c.packetRepresentable));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameChangeCount\":", c.changes));
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameBudgetExceededCount\":", c.budgetsExceeded));
  VORLIN_TRY(writeBoolMember(w, ",\"canvasFrameBudgetOk\":", c.budgetOk));
  // The bounds are a nested object: the first literal opens it together with its x, and the lone
  // brace below closes it. With no dirty area the key stays and its value is null.
  if (c.dirtyBounds) {
    VORLIN_TRY(writeF32Member(w, ",\"canvasFrameDirtyBounds\":{\"x\":", c.dirtyBounds->x));
    VORLIN_TRY(writeF32Member(w, ",\"y\":", c.dirtyBounds->y));
    VORLIN_TRY(writeF32Member(w, ",\"width\":", c.dirtyBounds->width));
    VORLIN_TRY(writeF32Member(w, ",\"height\":", c.dirtyBounds->height));
    VORLIN_TRY(w.writeByte('}'));
  } else {
    VORLIN_TRY(w.write(",\"canvasFrameDirtyBounds\":null"));
  }
  VORLIN_TRY(writeU64Member(w, ",\"canvasFrameProfileWorkUnits\":", c.profileWorkUnits));
  VORLIN_TRY(writeStringMember(w, ",\"canvasFrameProfileRisk\":", clampedName(vi::kFrameRiskNames, c.profileRisk)));
  VORLIN_TRY(writeF32Member(w, ",\"canvasFrameProfileSurfaceArea\":", c.profileSurfaceArea));
  VORLIN_TRY(writeF32Member(w, ",\"canvasFrameProfileDirtyArea\":", c.profileDirtyArea));
  VORLIN_TRY(writeF32Member(w, ",\"canvasFrameProfileDirtyRatio\":", c.profileDirtyRatio));

  // The widget tree.
  VORLIN_TRY(writeU64Member(w, ",\"widgetRevision\":", c.widgetRevision));
  VORLIN_TRY(writeU64Member(w, ",\"widgetNodeCount\":", c.widgetNodes));
  VORLIN_TRY(writeU64Member(w, ",\"widgetSemanticsCount\":", c.widgetSemantics));
  VORLIN_TRY(writeStringMember(w, ",\"cursor\":", clampedName(vi::kCursorNames, c.cursor)));
  VORLIN_TRY(writeBoolMember(w, ",\"focused\":", v.focused));
  VORLIN_TRY(writeBoolMember(w, ",\"open\":", v.open));
  // Closes the object opened with the id. The list writer relies on this to put its comma or
  // bracket straight after it.
  return w.writeByte('}');
}

}  // namespace vorlin::runtime::bridge_responses

namespace vorlin::runtime::builtin_bridge {

namespace view_commands {
namespace {

using bridge::root::BridgeErrorCode;
using bridge::root::BridgeRequest;
using bridge_payload::jsonBoolField;
using bridge_payload::jsonStringField;
using bridge_payload::StringScratch;
using platform::types::Rect;
using platform::types::ViewKind;
using view::ViewInfo;
using E = ErrorName;

// Room for the decoded (escaped) texts of one command, filled in reading
// order: every text member at its registry limit, and for create the
// kind's and the GPU options' names besides.
constexpr size_t kCreateScratchBytes = 5792;
// Update reads no kind, parent or GPU names, so its area is 160 bytes smaller than the one for
// create. A further text member read in updateViewFromJson needs its room added here.
constexpr size_t kUpdateScratchBytes = 5632;
// For the commands that read the label as their only text: set-frame, set-visible, focus and
// close.
constexpr size_t kLabelScratchBytes = 64;

// One window's list: its main web view, every view and every child web view.
struct ViewList {
  // Sized for the largest list, so listViews can be handed the whole array. Only the first `count`
  // entries mean anything. The texts in an entry are borrowed from the registry, so a list should
  // be used up before the registry changes.
  std::array<ViewInfo, view::kMaxViewListEntries> entries;
  size_t count = 0;

  // Compares labels byte for byte and returns the first match, or null when there is none. The
  // pointer leads into this list's own array and is valid only as long as the list itself.
  [[nodiscard]] const ViewInfo* find(std::string_view label) const noexcept {
    for (size_t i = 0; i < count; ++i) {
      if (entries[i].label == label) return &entries[i];
    }
    return nullptr;
  }
};

// The first of `names` that reads as a string; a later name is looked at
// only when the ones before it are absent.
[[nodiscard]] std::optional<std::string_view> firstString(std::string_view payload,
                                                          std::initializer_list<std::string_view> names,
                                                          StringScratch& scratch) noexcept {
  for (const std::string_view name : names) {
    // The test is whether a value was read, not whether it is empty: an empty string under the
    // first name is an answer and the later names are not tried. A first name that does not read
    // as a string falls through to the next one.
    if (auto v = jsonStringField(payload, name, scratch)) return v;
  }
  return std::nullopt;
}

// A kind by its view-object name or its camelCase spelling, byte for byte.
[[nodiscard]] std::optional<ViewKind> viewKindFromName(std::string_view name) noexcept {
  // Walks the kinds by number, so the enumerators have to run from 0 to kViewKindCount - 1 without
  // gaps. A kind added in that range is accepted by its viewKindName spelling with no change here.
  for (int i = 0; i < platform::types::kViewKindCount; ++i) {
    const auto kind = static_cast<ViewKind>(i);
    if (platform::types::viewKindName(kind) == name) return kind;
  }
  // Second spellings, tried after the loop above has found nothing. A new kind whose camelCase
  // form differs from its viewKindName needs a row here, or pages can use only the latter.
  static constexpr struct {
    std::string_view name;
    ViewKind kind;
  } kCamelCase[] = {
      {"titlebarAccessory", ViewKind::titlebar_accessory},
      {"iconButton", ViewKind::icon_button},
      {"listItem", ViewKind::list_item},
      {"segmentedControl", ViewKind::segmented_control},
      {"textField", ViewKind::text_field},
      {"searchField", ViewKind::search_field},
      {"gpuSurface", ViewKind::gpu_surface},
      {"progressIndicator", ViewKind::progress_indicator},
  };
  for (const auto& k : kCamelCase) {
    if (k.name == name) return k.kind;
  }
  // Create turns this into UnsupportedViewKind, while a kind member that is missing altogether
  // gives InvalidViewOptions.
  return std::nullopt;
}

// The GPU surface settings a create reads for every kind (the registry
// checks them for GPU surfaces only): each by its camelCase member, else
// its snake_case one, else value 1.
[[nodiscard]] Result<platform::types::GpuSurfaceOptions> gpuSurfaceFromJson(std::string_view payload,
                                                                            StringScratch& scratch) noexcept {
  namespace vi = automation::view_info;
  using vi::clampedName;
  using Options = platform::types::GpuSurfaceOptions;
  // One row ties a setting's two member names to its table of values and, by a pointer to member,
  // to the option it fills, so a single loop can read all of them.
  struct Setting {
    std::string_view camel, snake;
    std::span<const std::string_view> names;
    uint8_t Options::*field;
  };
  // The row order is the reading order: it decides which bad setting is reported first and the
  // order in which decoded names take up scratch space.
  const Setting settings[] = {
      {"gpuBackend", "gpu_backend", vi::kGpuBackendNames, &Options::backend},
      {"gpuPixelFormat", "gpu_pixel_format", vi::kGpuPixelFormatNames, &Options::pixelFormat},
      {"gpuPresentMode", "gpu_present_mode", vi::kGpuPresentModeNames, &Options::presentMode},
      {"gpuAlphaMode", "gpu_alpha_mode", vi::kGpuAlphaModeNames, &Options::alphaMode},
      {"gpuColorSpace", "gpu_color_space", vi::kGpuColorSpaceNames, &Options::colorSpace},
  };
  Options o;
  for (const Setting& s : settings) {
    // Set before the lookup, so that the `continue` below leaves the default in place. A name that
    // is found overwrites it.
    o.*s.field = 1;
    const std::optional<std::string_view> name = firstString(payload, {s.camel, s.snake}, scratch);
    if (!name) continue;
    // The stored value is the name's position: the first name in the table gives 0, the third
    // gives 2. A name that is not in the table fails the whole create, even for a kind that has no
    // GPU surface, because create reads these settings whatever the kind is.
    const auto at = std::ranges::find(s.names, *name);
    if (at == s.names.end()) return fail(E::UnsupportedViewKind);
    // The field is a uint8_t, so a table can hold at most 256 names before positions wrap round.
    o.*s.field = static_cast<uint8_t>(at - s.names.begin());
  }
  // The snake_case member is read only if the camelCase one gave no value at all. With gpuVsync
  // false and gpu_vsync true the result is false, because the test is on presence and not on the
  // value. With neither, vsync is on.
  std::optional<bool> vsync = jsonBoolField(payload, "gpuVsync");
  if (!vsync) vsync = jsonBoolField(payload, "gpu_vsync");
  o.vsync = vsync.value_or(true);
  return o;
}

// The view object of `info` as the command's result, written from the
// start of the result area.
[[nodiscard]] Result<std::string_view> viewResult(std::span<char> result, const ViewInfo& info) noexcept {
  // The returned text lies in `result` and not in the writer, so it outlives this function but is
  // overwritten by the next use of that area.
  ByteWriter w(result);
  VORLIN_TRY(bridge_responses::writeViewJsonToWriter(w, info));
  return w.view();
}

// Gives the shared check the errors that belong to views. The commands then pass on callerWindowId
// and never a window number taken from the payload, so a registry call can only name the window
// the request came from.
[[nodiscard]] Status checkWindowMember(std::string_view payload, uint64_t callerWindowId) noexcept {
  return bridge_payload::checkCallerWindowMember(payload, callerWindowId, E::InvalidViewWindowId,
                                                 E::CrossWindowViewDenied);
}

Result<std::string_view> createViewFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                            std::span<char> result) noexcept {
  // The spec below only borrows its texts, from the payload or from this area, so both have to
  // stay in place until createView has returned. The scratch is declared once and shared by every
  // read, which is why the area is sized for the sum of them.
  std::array<char, kCreateScratchBytes> area;
  StringScratch scratch{area};
  view::ViewSpec wanted;
  wanted.windowId = callerWindowId;
  const std::optional<std::string_view> label = jsonStringField(payload, "label", scratch);
  if (!label) return fail(E::InvalidViewOptions);
  wanted.label = *label;
  const std::optional<std::string_view> kindName = jsonStringField(payload, "kind", scratch);
  if (!kindName) return fail(E::InvalidViewOptions);
  const std::optional<ViewKind> kind = viewKindFromName(*kindName);
  if (!kind) return fail(E::UnsupportedViewKind);
  wanted.kind = *kind;
  // Comes after label and kind, so a request that lacks its label and also names another window is
  // answered with InvalidViewOptions. Moving this line changes which error a page sees.
  VORLIN_TRY(checkWindowMember(payload, callerWindowId));
  wanted.role = jsonStringField(payload, "role", scratch).value_or("");
  wanted.accessibilityLabel = firstString(payload, {"accessibilityLabel", "accessibility_label"}, scratch).value_or("");
  wanted.text = jsonStringField(payload, "text", scratch).value_or("");
  wanted.command = jsonStringField(payload, "command", scratch).value_or("");
  // Kept as an optional, unlike the texts around it: no parent is different from a parent with an
  // empty label, whereas a missing role or text is simply the empty string.
  wanted.parent = jsonStringField(payload, "parent", scratch);
  wanted.url = jsonStringField(payload, "url", scratch).value_or("");
  // Only a web view has to bring a frame; another kind without one gets the default Rect. A frame
  // that is present but malformed fails the create for every kind.
  const std::optional<Rect> frame =
      VORLIN_TRY(bridge_payload::viewFrameFromJson(payload, wanted.kind == ViewKind::webview));
  wanted.frame = frame.value_or(Rect{});
  std::optional<int32_t> layer;
  // The layer comes back through the last argument, and success with it still empty means the
  // member was not given. The next line turns that into layer 0.
  VORLIN_TRY(bridge_payload::readLayerField(payload, "layer", E::InvalidViewOptions, layer));
  wanted.layer = layer.value_or(0);
  // The four switches do not fail the create: one that gives no value takes its default. A view
  // starts visible and enabled, while transparency and access to the bridge have to be asked for.
  wanted.visible = jsonBoolField(payload, "visible").value_or(true);
  wanted.enabled = jsonBoolField(payload, "enabled").value_or(true);
  wanted.transparent = jsonBoolField(payload, "transparent").value_or(false);
  wanted.bridge = jsonBoolField(payload, "bridge").value_or(false);
  wanted.gpuSurface = VORLIN_TRY(gpuSurfaceFromJson(payload, scratch));
  // The first call that can change the registry. Every failure above returns before it, so a
  // refused payload leaves no view behind.
  const ViewInfo created = VORLIN_TRY(window_view_runtime::createView(rt, wanted));
  return viewResult(result, created);
}

// The label every command but the list and the focus moves names its view
// by; without it the options are invalid.
[[nodiscard]] Result<std::string_view> labelMember(std::string_view payload, StringScratch& scratch) noexcept {
  // The returned label may point into the caller's scratch area, so that area has to live until
  // the label has last been used.
  const std::optional<std::string_view> label = jsonStringField(payload, "label", scratch);
  if (!label) return fail(E::InvalidViewOptions);
  return *label;
}

Result<std::string_view> updateViewFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                            std::span<char> result) noexcept {
  std::array<char, kUpdateScratchBytes> area;
  StringScratch scratch{area};
  const std::string_view label = VORLIN_TRY(labelMember(payload, scratch));
  VORLIN_TRY(checkWindowMember(payload, callerWindowId));
  // The members stay optionals here and get no defaults, unlike in create. The registry can thus
  // tell a member that was not sent from an empty text or a false. Kind, parent, transparency,
  // bridge and the GPU settings are not read, so an update cannot change them.
  view::ViewUpdate patch;
  patch.frame = VORLIN_TRY(bridge_payload::viewFrameFromJson(payload, false));
  VORLIN_TRY(bridge_payload::readLayerField(payload, "layer", E::InvalidViewOptions, patch.layer));
  patch.visible = jsonBoolField(payload, "visible");
  patch.enabled = jsonBoolField(payload, "enabled");
  patch.role = jsonStringField(payload, "role", scratch);
  patch.accessibilityLabel = firstString(payload, {"accessibilityLabel", "accessibility_label"}, scratch);
  patch.text = jsonStringField(payload, "text", scratch);
  patch.command = jsonStringField(payload, "command", scratch);
  patch.url = jsonStringField(payload, "url", scratch);
  const ViewInfo updated = VORLIN_TRY(window_view_runtime::updateView(rt, callerWindowId, label, patch));
  return viewResult(result, updated);
}

Result<std::string_view> setFrameFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                          std::span<char> result) noexcept {
  std::array<char, kLabelScratchBytes> area;
  StringScratch scratch{area};
  const std::string_view label = VORLIN_TRY(labelMember(payload, scratch));
  VORLIN_TRY(checkWindowMember(payload, callerWindowId));
  view::ViewUpdate patch;
  // The same registry operation as update, with a patch that holds nothing but the frame; here a
  // missing frame is an error and not an empty patch.
  patch.frame = VORLIN_TRY(bridge_payload::viewFrameFromJson(payload, true));
  const ViewInfo updated = VORLIN_TRY(window_view_runtime::updateView(rt, callerWindowId, label, patch));
  return viewResult(result, updated);
}

Result<std::string_view> setVisibleFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                            std::span<char> result) noexcept {
  std::array<char, kLabelScratchBytes> area;
  StringScratch scratch{area};
  const std::string_view label = VORLIN_TRY(labelMember(payload, scratch));
  view::ViewUpdate patch;
  patch.visible = jsonBoolField(payload, "visible");
  // Tests that a value was given, not that it is true: {"visible":false} passes and hides the
  // view. This stands before the window check, so a request that fails both is answered with
  // InvalidViewOptions.
  if (!patch.visible) return fail(E::InvalidViewOptions);
  VORLIN_TRY(checkWindowMember(payload, callerWindowId));
  const ViewInfo updated = VORLIN_TRY(window_view_runtime::updateView(rt, callerWindowId, label, patch));
  return viewResult(result, updated);
}

Result<std::string_view> focusViewFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                           std::span<char> result) noexcept {
  std::array<char, kLabelScratchBytes> area;
  StringScratch scratch{area};
  const std::string_view label = VORLIN_TRY(labelMember(payload, scratch));
  VORLIN_TRY(checkWindowMember(payload, callerWindowId));
  VORLIN_TRY(window_view_runtime::focusView(rt, callerWindowId, label));
  ViewList list;
  // focusView reports only success or failure, so the view has to be looked up for the answer. The
  // list is taken after the move so that the entry shows the new focus; one taken earlier would
  // still show the old one.
  list.count = window_view_runtime::listViews(rt, callerWindowId, list.entries);
  const ViewInfo* focused = list.find(label);
  if (focused == nullptr) return fail(E::ViewNotFound);
  return viewResult(result, *focused);
}

// Takes no label, so it needs no scratch area; the payload is read for its window member only. The
// registry picks the neighbour and returns its description, which spares the listing that
// focusViewFromJson needs.
Result<std::string_view> focusAdjacentViewFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                                   bool backwards, std::span<char> result) noexcept {
  VORLIN_TRY(checkWindowMember(payload, callerWindowId));
  const ViewInfo focused = VORLIN_TRY(window_view_runtime::focusAdjacentView(rt, callerWindowId, backwards));
  return viewResult(result, focused);
}

// The answer is the view as it was, closed: written before the close,
// because the registry's record that its texts borrow goes with it.
Result<std::string_view> closeViewFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                           std::span<char> result) noexcept {
  std::array<char, kLabelScratchBytes> area;
  StringScratch scratch{area};
  const std::string_view label = VORLIN_TRY(labelMember(payload, scratch));
  VORLIN_TRY(checkWindowMember(payload, callerWindowId));
  ViewList list;
  list.count = window_view_runtime::listViews(rt, callerWindowId, list.entries);
  const ViewInfo* entry = list.find(label);
  // An unknown label ends the command here, before anything has been written or closed.
  if (entry == nullptr) return fail(E::ViewNotFound);
  // A copy, so the two changes below touch only the answer. The texts in it are still borrowed
  // from the registry's record.
  ViewInfo closed = *entry;
  closed.focused = false;
  closed.open = false;
  // If the view does not fit the result area the command returns here with the view still open,
  // because the close has not been asked for yet.
  const std::string_view written = VORLIN_TRY(viewResult(result, closed));
  // The label passed on is the one read from the payload, held there or in the scratch area. The
  // label in the list entry belongs to the record that is about to go. What was written above lies
  // in `result` and is not affected.
  VORLIN_TRY(window_view_runtime::closeView(rt, callerWindowId, label));
  return written;
}

Result<std::string_view> listViewsAsJson(const Runtime& rt, uint64_t callerWindowId, std::span<char> result) noexcept {
  const std::optional<size_t> window = window_storage::findWindowIndexById(rt, callerWindowId);
  // listViews returns a bare count and cannot report an error, so this check is what separates a
  // window that is missing or closed from an open one with nothing to list. The index is used only
  // once it is known to exist.
  if (!window || !rt.windows[*window].open) return fail(E::WindowNotFound);
  ViewList list;
  list.count = window_view_runtime::listViews(rt, callerWindowId, list.entries);
  ByteWriter w(result);
  VORLIN_TRY(w.writeByte('['));
  for (size_t i = 0; i < list.count; ++i) {
    // The comma goes ahead of each entry but the first, so two views give [{...},{...}] and none
    // gives [].
    if (i > 0) VORLIN_TRY(w.writeByte(','));
    VORLIN_TRY(bridge_responses::writeViewJsonToWriter(w, list.entries[i]));
  }
  VORLIN_TRY(w.writeByte(']'));
  return w.view();
}

}  // namespace
}  // namespace view_commands

// Works in two areas: a command writes its JSON into `result`, which is then wrapped with the
// request's id into `response`. The two must not overlap, since the answer is still being read
// while the response is written.
std::string_view dispatchViewBridgeCommand(Runtime& rt, const bridge::root::BridgeRequest& request,
                                           uint64_t callerWindowId, std::span<char> result,
                                           std::span<char> response) noexcept {
  using namespace view_commands;
  const std::string_view command = request.command;
  const std::string_view payload = request.payload;
  // A starting value, because a Result has to hold something. Each branch below either replaces it
  // or returns.
  Result<std::string_view> answer = fail(E::InvalidRequest);
  if (command == "vorlin.view.list") {
    answer = listViewsAsJson(rt, callerWindowId, result);
  } else if (command == "vorlin.view.create") {
    answer = createViewFromJson(rt, payload, callerWindowId, result);
  } else if (command == "vorlin.view.update") {
    answer = updateViewFromJson(rt, payload, callerWindowId, result);
  } else if (command == "vorlin.view.setFrame") {
    answer = setFrameFromJson(rt, payload, callerWindowId, result);
  } else if (command == "vorlin.view.setVisible") {
    answer = setVisibleFromJson(rt, payload, callerWindowId, result);
  } else if (command == "vorlin.view.focus") {
    answer = focusViewFromJson(rt, payload, callerWindowId, result);
  } else if (command == "vorlin.view.focusNext") {
    // The flag means backwards: false moves to the next view, true to the previous one.
    answer = focusAdjacentViewFromJson(rt, payload, callerWindowId, false, result);
  } else if (command == "vorlin.view.focusPrevious") {
    answer = focusAdjacentViewFromJson(rt, payload, callerWindowId, true, result);
  } else if (command == "vorlin.view.close") {
    answer = closeViewFromJson(rt, payload, callerWindowId, result);
  } else {
    // Returns straight away with a bridge error code of its own. Failures inside a known command
    // carry an ErrorName instead and go through writeBuiltinError below.
    return bridge::root::writeErrorResponse(response, request.id, BridgeErrorCode::unknown_command,
                                            "Unknown view command");
  }
  if (!answer) return bridge_responses::writeBuiltinError(response, request.id, answer.error());
  return bridge::root::writeSuccessResponse(response, request.id, *answer);
}

}  // namespace vorlin::runtime::builtin_bridge
