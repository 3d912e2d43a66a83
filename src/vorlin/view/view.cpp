/*
 * Turns the registry's view and web view records into ViewInfo snapshots, and clears or copies
 * view records when their slots are reused or moved. A snapshot of a native view gathers its
 * canvas figures from the surface state, display list, frame record, present state and widgets.
 * The frame plan has a single owning record, so both reset and copyFrom release it through
 * releasePlan. Copying leaves the display list out, and the caller has to move it separately. Two
 * small functions translate view kinds for the host and decide which GPU surface settings can be
 * served.
 */
#include "vorlin/view/view.hpp"

#include "vorlin/root/page_alloc.hpp"

namespace vorlin::runtime::view {

namespace {

// The snapshot's canvas_frame_* figures: the view's last frame record.
void fillFrameFigures(const frame::CanvasFrameRecord& r, automation::view_info::CanvasFigures& c) noexcept {
  // The fields are matched by hand, so a figure added to the record reaches the snapshot only if
  // it is also assigned here.
  c.requiresRender = r.requiresRender;
  c.fullRepaint = r.fullRepaint;
  c.batches = r.batchCount;
  c.encoderCommands = r.encoderCommandCount;
  c.encoderCacheActions = r.encoderCacheActionCount;
  c.encoderPipelineBinds = r.encoderBindPipelineCount;
  c.encoderDraws = r.encoderDrawBatchCount;
  c.pipelines = r.pipelineCount;
  c.pipelineUploads = r.pipelineUploadCount;
  c.pipelineRetains = r.pipelineRetainCount;
  c.pipelineEvicts = r.pipelineEvictCount;
  c.pathGeometries = r.pathGeometryCount;
  c.pathVertices = r.pathGeometryVertexCount;
  c.pathIndices = r.pathGeometryIndexCount;
  c.pathUploads = r.pathGeometryUploadCount;
  c.pathRetains = r.pathGeometryRetainCount;
  c.pathEvicts = r.pathGeometryEvictCount;
  c.images = r.imageCount;
  c.imageUploads = r.imageUploadCount;
  c.imageRetains = r.imageRetainCount;
  c.imageEvicts = r.imageEvictCount;
  c.layers = r.layerCount;
  c.opacityLayers = r.layerOpacityCount;
  c.clipLayers = r.layerClipCount;
  c.transformLayers = r.layerTransformCount;
  c.layerUploads = r.layerUploadCount;
  c.layerRetains = r.layerRetainCount;
  c.layerEvicts = r.layerEvictCount;
  c.resources = r.resourceCount;
  c.uploads = r.resourceUploadCount;
  c.retains = r.resourceRetainCount;
  c.evicts = r.resourceEvictCount;
  c.effects = r.visualEffectCount;
  c.shadows = r.visualEffectShadowCount;
  c.blurs = r.visualEffectBlurCount;
  c.effectUploads = r.visualEffectUploadCount;
  c.effectRetains = r.visualEffectRetainCount;
  c.effectEvicts = r.visualEffectEvictCount;
  c.glyphs = r.glyphAtlasEntryCount;
  c.glyphUploads = r.glyphAtlasUploadCount;
  c.glyphRetains = r.glyphAtlasRetainCount;
  c.glyphEvicts = r.glyphAtlasEvictCount;
  c.textLayouts = r.textLayoutCount;
  c.textLines = r.textLayoutLineCount;
  c.textUploads = r.textLayoutUploadCount;
  c.textRetains = r.textLayoutRetainCount;
  c.textEvicts = r.textLayoutEvictCount;
  c.packetCommands = r.gpuPacket.commandCount;
  c.packetCacheActions = r.gpuPacket.cacheActionCount;
  c.packetCachedResources = r.gpuPacket.cachedResourceCommandCount;
  c.packetUnsupported = r.gpuPacket.unsupportedCommandCount;
  c.packetRepresentable = r.gpuPacketRepresentable;
  c.changes = r.changeCount;
  // The budget results are worked out from the record at snapshot time, so they agree with the
  // counts copied above.
  c.budgetsExceeded = frame::budgetExceededCount(r);
  c.budgetOk = frame::budgetOk(r);
  // Cleared first, so a frame without dirty bounds reports none instead of an empty rectangle or
  // an earlier one.
  c.dirtyBounds = std::nullopt;
  if (const commands::Rect& d = r.dirtyBounds.rect; r.dirtyBounds.present)
    c.dirtyBounds = Rect{d.x, d.y, d.width, d.height};
  c.profileWorkUnits = r.workUnits;
  c.profileRisk = static_cast<uint8_t>(r.risk);
  c.profileSurfaceArea = r.surfaceArea;
  c.profileDirtyArea = r.dirtyArea;
  c.profileDirtyRatio = r.dirtyRatio;
}

// The snapshot's present_* figures: how the view's frames went out.
void fillPresentFigures(const frame::CanvasViewPresentState& p, automation::view_info::CanvasFigures& c) noexcept {
  // The enums go out as bare numbers, so reordering their enumerators changes what readers of the
  // snapshot see.
  c.presentPath = static_cast<uint8_t>(p.path);
  c.packetMode = static_cast<uint8_t>(p.mode);
  c.patchBytes = p.patchBytes;
  c.patchUpserts = p.patchUpserts;
  c.patchEvicts = p.patchEvicts;
  c.retainedCommands = p.retained.count;
  c.fallbackReason = static_cast<uint8_t>(p.fallbackReason);
  c.fallbackNeeded = p.fallbackNeeded;
  c.fallbackLimit = p.fallbackLimit;
  c.fallbackCommand = p.fallbackCommand.view();
  c.fallbackFrames = p.fallbackFrames;
}

}  // namespace

// The table is a permutation of 0 to 18: kinds 0 to 7 keep their number, kind 8 becomes 17 and
// kind 13 becomes 8. A new runtime kind needs its entry at its own position, because a missing
// last entry would silently be 0.
uint8_t platformViewKindNumber(ViewKind kind) noexcept {
  // Indexed by the runtime's kind; the host numbers its kinds in the order
  // they were added to it, so the two orders differ.
  static constexpr uint8_t kNumbers[platform::types::kViewKindCount] = {0,  1,  2,  3, 4, 5,  6,  7,  17, 18,
                                                                        13, 14, 16, 8, 9, 10, 11, 12, 15};
  const auto i = static_cast<size_t>(kind);
  // An out-of-range kind gives 0, which is also the number of kind 0, so the result cannot serve
  // as an error signal.
  return i < platform::types::kViewKindCount ? kNumbers[i] : 0;
}

// Two backends and two alpha modes are accepted and the other four settings have one accepted
// value each, so exactly four combinations of these six pass. Nothing is adjusted to fit: one
// differing value refuses the surface.
bool servableGpuSurface(const GpuSurfaceOptions& s) noexcept {
  return (s.backend == 1 || s.backend == 3) && s.pixelFormat == 1 && s.presentMode == 1 &&
         (s.alphaMode == 1 || s.alphaMode == 2) && s.colorSpace == 1 && s.vsync;
}

ViewInfo RuntimeView::info(const RuntimeView& v) noexcept {
  ViewInfo i;
  i.creationNumber = v.creationNumber;
  i.windowId = v.windowId;
  i.label = v.label.view();
  // parentView goes by the hasParent flag, so a view without a parent reports none and not a
  // parent with an empty name.
  i.parent = v.parentView();
  i.kind = v.kind;
  i.role = v.role.view();
  i.accessibilityLabel = v.accessibilityLabel.view();
  i.text = v.text.view();
  i.command = v.command.view();
  i.frame = v.frame;
  i.layer = v.layer;
  i.visible = v.visible;
  i.enabled = v.enabled;
  i.transparent = v.transparent;
  i.bridge = v.bridge;
  i.focused = v.focused;
  i.open = v.open;
  i.gpuSurface = v.gpuSurface;
  i.surfaceState = v.surfaceState;
  i.gpuWidth = v.surfaceWidth;
  i.gpuHeight = v.surfaceHeight;
  i.timing = v.timing;
  // What the surface reported is kept apart from the stored list: nonblank and the sample colour
  // come from the surface state, revision and command count from the display list.
  i.canvas.nonblank = v.surface.nonblank;
  i.canvas.sampleColor = v.surface.sampleColor;
  i.canvas.revision = v.displayList.revision;
  i.canvas.commandCount = v.displayList.commandCount;
  // The two fills write different fields, so their order does not matter.
  fillFrameFigures(v.frameRecord, i.canvas);
  fillPresentFigures(v.present, i.canvas);
  i.canvas.widgetRevision = v.widgets.treeRevision;
  i.canvas.widgetNodes = v.widgets.layoutNodes.size();
  i.canvas.widgetSemantics = v.widgets.semantics.size();
  i.canvas.cursor = v.widgets.cursor;
  return i;
}

// Fields not set here, such as the canvas figures, the GPU state and the text, keep ViewInfo's
// defaults.
ViewInfo RuntimeWebView::info(const RuntimeWebView& w) noexcept {
  ViewInfo i;
  i.creationNumber = w.creationNumber;
  i.windowId = w.windowId;
  i.label = w.label.view();
  i.parent = w.parentView();
  i.kind = ViewKind::webview;
  i.role = "WebView";
  i.url = w.url.view();
  i.zoom = w.zoom;
  // This is the frame in window coordinates; the one relative to the parent is not reported.
  i.frame = w.frame;
  i.layer = w.layer;
  i.visible = true;
  i.enabled = true;
  i.transparent = w.transparent;
  i.bridge = w.bridge;
  i.focused = w.focused;
  i.open = w.open;
  return i;
}

// The values repeat the member initialisers of RuntimeView, so a slot used again looks newly
// built. A field added to the record needs a line here and in copyFrom, or the slot keeps the
// previous view's value.
void RuntimeView::reset() noexcept {
  creationNumber = 0;
  windowId = 0;
  kind = ViewKind::stack;
  label.clear();
  parent.clear();
  hasParent = false;
  role.clear();
  accessibilityLabel.clear();
  text.clear();
  command.clear();
  frame = {};
  layer = 0;
  visible = true;
  enabled = true;
  transparent = false;
  bridge = false;
  gpuSurface = {};
  surfaceState = 0;
  surfaceWidth = 0;
  surfaceHeight = 0;
  open = false;
  focused = false;
  windowActive = false;
  createdAtNs = 0;
  timing = {};
  surface = {};
  widgets.reset();
  animations.reset();
  // Assigning a fresh list instead would write through its large arrays and touch all their pages;
  // with the counts at 0 the old bytes are no longer reached.
  displayList.commandCount = 0;
  displayList.revision = 0;
  displayList.side.clearCounts();
  releasePlan();
  frameRecord = {};
  present.reset();
}

void RuntimeView::releasePlan() noexcept {
  // Also runs for a record that never had a plan, from reset, copyFrom and the destructor, so
  // pageDelete has to accept null. Setting the pointer to null afterwards keeps a second call,
  // such as the destructor's after a reset, from freeing the plan twice.
  pageDelete(plan);
  plan = nullptr;
}

void RuntimeView::copyFrom(const RuntimeView& o) noexcept {
  // The old plan describes the view this record held before. The plan of `o` is not taken over,
  // because two records with the same pointer would both free it. `o` must be another record,
  // since copying one onto itself would drop its plan.
  releasePlan();
  frameRecord = o.frameRecord;
  present.copyFrom(o.present);
  creationNumber = o.creationNumber;
  windowId = o.windowId;
  kind = o.kind;
  (void)label.assign(o.label.view());
  (void)parent.assign(o.parent.view());
  // The flag travels with the parent's bytes, as it alone tells whether there is a parent. The
  // results of the string assignments are dropped because both buffers have the same capacity, so
  // what fitted in `o` fits here.
  hasParent = o.hasParent;
  (void)role.assign(o.role.view());
  (void)accessibilityLabel.assign(o.accessibilityLabel.view());
  (void)text.assign(o.text.view());
  (void)command.assign(o.command.view());
  frame = o.frame;
  layer = o.layer;
  visible = o.visible;
  enabled = o.enabled;
  transparent = o.transparent;
  bridge = o.bridge;
  gpuSurface = o.gpuSurface;
  surfaceState = o.surfaceState;
  surfaceWidth = o.surfaceWidth;
  surfaceHeight = o.surfaceHeight;
  open = o.open;
  focused = o.focused;
  windowActive = o.windowActive;
  createdAtNs = o.createdAtNs;
  timing = o.timing;
  surface = o.surface;
  // From here until view_canvas::copyCanvasDisplayList is called, this record pairs the widgets
  // and frame record of `o` with its own earlier display list. That call increments this record's
  // list revision and does not take the revision of `o`.
  widgets.copyFrom(o.widgets);
  animations.copyFrom(o.animations);
}

}  // namespace vorlin::runtime::view
