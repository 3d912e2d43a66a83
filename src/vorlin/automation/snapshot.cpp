/*
 * Turns an AutomationSnapshot into line-based text: writeText gives the full state, writeA11yText
 * a shorter list of windows, views and widgets. Both wrap the caller's TextSink in an Out, whose
 * primitives format values and pass them on. A failed write ends the work at once, and earlier
 * text may already have left the sink. The widget group writers take the bare sink, so they can be
 * called without an Out. Neither text function flushes, so a caller whose sink has a drain must
 * flush after the last write.
 */
#include "vorlin/automation/snapshot.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "vorlin/root/json.hpp"

namespace vorlin::automation::snapshot {
namespace {

using platform::types::ViewKind;

// The names a view's enumerations print as, the bridge's view objects' too.
using view_info::clampedName;
using view_info::kCursorNames;
using view_info::kFrameRiskNames;
using view_info::kGpuAlphaModeNames;
using view_info::kGpuBackendNames;
using view_info::kGpuColorSpaceNames;
using view_info::kGpuPixelFormatNames;
using view_info::kGpuPresentModeNames;
using view_info::kSurfaceStatusNames;

constexpr std::string_view kPresentPathNames[] = {"none", "packet", "pixels"};
constexpr std::string_view kFallbackNames[] = {"none",
                                               "json_overflow",
                                               "binary_overflow",
                                               "unsupported_command",
                                               "missing_service",
                                               "patch_refused"};
constexpr std::string_view kPacketModeNames[] = {"none", "full", "patch"};

// The shortest decimal that reads back as `v`, in positional notation.
std::string_view formatF32(float v, char (&out)[root::kMaxF32TextBytes]) noexcept {
  if (std::isnan(v)) return "nan";  // never "-nan"
  // NaN is already out of the way, so the sign test is enough to tell the two infinities apart,
  // and finiteF32Text below is reached with finite values alone.
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return root::finiteF32Text(v, out);
}

// Writing primitives over the sink. Numbers are formatted on the stack, so
// only the sink can fail.
struct Out {
  // Borrowed, so the sink must outlive this Out. Several Outs on one sink append to the same text,
  // which is how line writers and group writers mix.
  TextSink& sink;

  [[nodiscard]] Status lit(std::string_view s) noexcept { return sink.write(s); }

  [[nodiscard]] Status u64(uint64_t v) noexcept {
    // The largest uint64_t has 20 digits, so to_chars cannot run out of room. It writes no
    // terminating zero, hence the explicit length below.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return sink.write({buf, static_cast<size_t>(r.ptr - buf)});
  }

  [[nodiscard]] Status i64(int64_t v) noexcept {
    // The longest case is the lowest int64_t: 19 digits and a minus sign, 20 bytes.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return sink.write({buf, static_cast<size_t>(r.ptr - buf)});
  }

  [[nodiscard]] Status f32(float v) noexcept {
    char buf[root::kMaxF32TextBytes];
    return sink.write(formatF32(v, buf));
  }

  [[nodiscard]] Status boolean(bool v) noexcept { return sink.write(v ? "true" : "false"); }

  // Fills the buffer from the right, four bits at a time, so the result has exactly `digits`
  // characters: hex(0x1f, 4) gives "001f". Higher bits that do not fit are dropped. `digits` must
  // not exceed 16, the size of the buffer.
  [[nodiscard]] Status hex(uint64_t v, int digits) noexcept {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buf[16];
    for (int i = digits - 1; i >= 0; --i) {
      buf[i] = kDigits[v & 0xf];
      v >>= 4;
    }
    return sink.write({buf, static_cast<size_t>(digits)});
  }

  [[nodiscard]] Status quoted(std::string_view text) noexcept {
    VORLIN_TRY(sink.write("\""));
    VORLIN_TRY(sink.write(text));
    return sink.write("\"");
  }

  // Gives text such as "(1.5,2.5 30.5x4.5)". The value holds a space, so a reader that splits a
  // line at spaces has to keep the parentheses together.
  [[nodiscard]] Status rect(float x, float y, float width, float height) noexcept {
    VORLIN_TRY(lit("("));
    VORLIN_TRY(f32(x));
    VORLIN_TRY(lit(","));
    VORLIN_TRY(f32(y));
    VORLIN_TRY(lit(" "));
    VORLIN_TRY(f32(width));
    VORLIN_TRY(lit("x"));
    VORLIN_TRY(f32(height));
    return lit(")");
  }
  [[nodiscard]] Status rect(const Rect& r) noexcept { return rect(r.x, r.y, r.width, r.height); }

  // " key=" followed by the value.
  [[nodiscard]] Status key(std::string_view k) noexcept {
    VORLIN_TRY(lit(" "));
    VORLIN_TRY(lit(k));
    return lit("=");
  }
  [[nodiscard]] Status fieldU64(std::string_view k, uint64_t v) noexcept {
    VORLIN_TRY(key(k));
    return u64(v);
  }
  [[nodiscard]] Status fieldF32(std::string_view k, float v) noexcept {
    VORLIN_TRY(key(k));
    return f32(v);
  }
  [[nodiscard]] Status fieldBool(std::string_view k, bool v) noexcept {
    VORLIN_TRY(key(k));
    return boolean(v);
  }
  [[nodiscard]] Status fieldName(std::string_view k, std::string_view name) noexcept {
    VORLIN_TRY(key(k));
    return lit(name);
  }
  [[nodiscard]] Status fieldQuoted(std::string_view k, std::string_view text) noexcept {
    VORLIN_TRY(key(k));
    return quoted(text);
  }
  [[nodiscard]] Status fieldRect(std::string_view k, const Rect& r) noexcept {
    VORLIN_TRY(key(k));
    return rect(r);
  }
  // A count and its capacity, "count/capacity".
  [[nodiscard]] Status fieldOf(std::string_view k, uint64_t count, uint64_t capacity) noexcept {
    VORLIN_TRY(fieldU64(k, count));
    VORLIN_TRY(lit("/"));
    return u64(capacity);
  }
};

Status writeHead(const AutomationSnapshot& s, Out& o) noexcept {
  // The word ready is a literal, not a state read from the snapshot: it tells a reader that a head
  // line was written.
  VORLIN_TRY(o.lit("ready=true protocol=0x"));
  // All 16 digits are written, leading zeros included, so the fingerprint has the same width
  // whatever its value.
  VORLIN_TRY(o.hex(kProtocolFingerprint, 16));
  VORLIN_TRY(o.fieldU64("frame", s.frame));
  VORLIN_TRY(o.fieldU64("commands", s.commands));
  VORLIN_TRY(o.fieldU64("runtime_uptime_ns", s.runtimeUptimeNs));
  VORLIN_TRY(o.fieldU64("dispatch_errors", s.dispatchErrors));
  VORLIN_TRY(o.fieldU64("dropped_trace_records", s.droppedTraceRecords));
  VORLIN_TRY(o.fieldU64("publisher_pid", s.publisherPid));
  VORLIN_TRY(o.fieldName("markup_watch", s.markupWatch ? "armed" : "off"));
  return o.lit("\n");
}

// An empty list of stages still gives the bare line "frame_profile". That differs from a snapshot
// without a profile, for which writeText leaves the line out.
Status writeFrameProfile(std::span<const AutomationFrameProfileStage> stages, Out& o) noexcept {
  VORLIN_TRY(o.lit("frame_profile"));
  for (const auto& st : stages) {
    // Keys are the stage name with a suffix: " rebuild_p50_us=".
    static constexpr std::string_view kSuffixes[] = {"_p50_us=", "_p90_us=", "_max_us=", "_n="};
    // The loop pairs these with kSuffixes by position, so a new figure needs an entry in both
    // arrays and a higher loop bound. A stage named layout with a p50 of 40 prints "
    // layout_p50_us=40".
    const uint64_t values[] = {st.p50, st.p90, st.max, st.count};
    for (size_t i = 0; i < 4; ++i) {
      VORLIN_TRY(o.lit(" "));
      VORLIN_TRY(o.lit(st.name));
      VORLIN_TRY(o.lit(kSuffixes[i]));
      VORLIN_TRY(o.u64(values[i]));
    }
  }
  return o.lit("\n");
}

Status writeWindowLine(const AutomationSnapshot& s, const AutomationSnapshotWindow& w, Out& o) noexcept {
  VORLIN_TRY(o.lit("window @w"));
  VORLIN_TRY(o.u64(w.id));
  VORLIN_TRY(o.lit(" "));
  VORLIN_TRY(o.quoted(w.title));
  VORLIN_TRY(o.key("bounds"));
  VORLIN_TRY(o.rect(w.x, w.y, w.width, w.height));
  VORLIN_TRY(o.fieldBool("focused", w.focused));
  // These two counters belong to the snapshot, not to the window. Repeating them lets a reader
  // holding just this line tell which frame it describes.
  VORLIN_TRY(o.fieldU64("frame", s.frame));
  VORLIN_TRY(o.fieldU64("commands", s.commands));
  return o.lit("\n");
}

// Continues the line that writeViewLine began and leaves the line break to it. Each field brings
// its own leading space, so fields can be added without handling separators. The view supplies the
// figures and the snapshot the capacities they are measured against.
Status writeGpuSurfaceFields(const AutomationSnapshot& s, const ViewInfo& v, Out& o) noexcept {
  const auto& t = v.timing;
  const auto& c = v.canvas;
  const auto& g = v.gpuSurface;
  VORLIN_TRY(o.fieldF32("gpu_size", v.gpuWidth));
  // The width went out with the key, and the height joins it without a space, so the size stays
  // one token, as in gpu_size=800.5x600.5.
  VORLIN_TRY(o.lit("x"));
  VORLIN_TRY(o.f32(v.gpuHeight));
  VORLIN_TRY(o.fieldF32("gpu_scale", t.scale));
  VORLIN_TRY(o.fieldName("gpu_backend", clampedName(kGpuBackendNames, g.backend)));
  VORLIN_TRY(o.fieldName("gpu_pixel_format", clampedName(kGpuPixelFormatNames, g.pixelFormat)));
  VORLIN_TRY(o.fieldName("gpu_present_mode", clampedName(kGpuPresentModeNames, g.presentMode)));
  VORLIN_TRY(o.fieldName("gpu_alpha_mode", clampedName(kGpuAlphaModeNames, g.alphaMode)));
  VORLIN_TRY(o.fieldName("gpu_color_space", clampedName(kGpuColorSpaceNames, g.colorSpace)));
  VORLIN_TRY(o.fieldBool("gpu_vsync", g.vsync));
  VORLIN_TRY(o.fieldName("gpu_status", clampedName(kSurfaceStatusNames, v.surfaceState)));
  VORLIN_TRY(o.fieldName("gpu_present_path", clampedName(kPresentPathNames, c.presentPath)));
  VORLIN_TRY(o.fieldU64("gpu_frame", t.frame));
  VORLIN_TRY(o.fieldU64("gpu_timestamp_ns", t.timestampNs));
  VORLIN_TRY(o.fieldU64("gpu_frame_interval_ns", t.frameIntervalNs));
  VORLIN_TRY(o.fieldU64("gpu_input_timestamp_ns", t.inputTimestampNs));
  VORLIN_TRY(o.fieldU64("gpu_input_latency_ns", t.inputLatencyNs));
  VORLIN_TRY(o.fieldU64("gpu_input_latency_budget_ns", t.inputLatencyBudgetNs));
  // This key takes a number, not true or false; the yes-or-no form is the budget_ok field that
  // follows. The first-frame fields below keep the same pattern.
  VORLIN_TRY(o.fieldU64("gpu_input_latency_budget_exceeded", t.inputLatencyCount));
  VORLIN_TRY(o.fieldBool("gpu_input_latency_budget_ok", t.inputLatencyBudgetOk));
  VORLIN_TRY(o.fieldU64("gpu_first_frame_latency_ns", t.firstFrameLatencyNs));
  VORLIN_TRY(o.fieldU64("gpu_first_frame_latency_budget_ns", t.firstFrameLatencyBudgetNs));
  VORLIN_TRY(o.fieldU64("gpu_first_frame_latency_budget_exceeded", t.firstFrameLatencyCount));
  VORLIN_TRY(o.fieldBool("gpu_first_frame_latency_budget_ok", t.firstFrameLatencyBudgetOk));
  VORLIN_TRY(o.fieldBool("gpu_nonblank", c.nonblank));
  VORLIN_TRY(o.key("gpu_sample"));
  VORLIN_TRY(o.lit("0x"));
  // Eight digits with leading zeros: a sample of 0xff prints as 0x000000ff.
  VORLIN_TRY(o.hex(c.sampleColor, 8));
  VORLIN_TRY(o.fieldName("present_fallback", clampedName(kFallbackNames, c.fallbackReason)));
  VORLIN_TRY(o.fieldU64("present_fallback_needed", c.fallbackNeeded));
  VORLIN_TRY(o.fieldU64("present_fallback_limit", c.fallbackLimit));
  VORLIN_TRY(o.fieldQuoted("present_fallback_command", c.fallbackCommand));
  VORLIN_TRY(o.fieldU64("present_fallback_frames", c.fallbackFrames));
  VORLIN_TRY(o.fieldName("present_mode", clampedName(kPacketModeNames, c.packetMode)));
  VORLIN_TRY(o.fieldU64("present_patch_bytes", c.patchBytes));
  VORLIN_TRY(o.fieldU64("present_patch_upserts", c.patchUpserts));
  VORLIN_TRY(o.fieldU64("present_patch_evicts", c.patchEvicts));
  VORLIN_TRY(o.fieldU64("present_retained_commands", c.retainedCommands));
  VORLIN_TRY(o.fieldU64("canvas_revision", c.revision));
  VORLIN_TRY(o.fieldU64("canvas_commands", c.commandCount));
  VORLIN_TRY(o.fieldBool("canvas_frame_requires_render", c.requiresRender));
  VORLIN_TRY(o.fieldBool("canvas_frame_full_repaint", c.fullRepaint));
  VORLIN_TRY(o.fieldU64("canvas_frame_batches", c.batches));

  // Pairs a key with its figure so that the long run of plain counters can be one table and one
  // loop. A new counter is one new row, and the order of the rows is the order in the text.
  struct Count {
    std::string_view key;
    uint64_t value;
  };
  const Count counts[] = {
      {"canvas_frame_encoder_commands", c.encoderCommands},
      {"canvas_frame_encoder_cache_actions", c.encoderCacheActions},
      {"canvas_frame_encoder_pipeline_binds", c.encoderPipelineBinds},
      {"canvas_frame_encoder_draws", c.encoderDraws},
      {"canvas_frame_pipelines", c.pipelines},
      {"canvas_frame_pipeline_uploads", c.pipelineUploads},
      {"canvas_frame_pipeline_retains", c.pipelineRetains},
      {"canvas_frame_pipeline_evicts", c.pipelineEvicts},
      {"canvas_frame_path_geometries", c.pathGeometries},
      {"canvas_frame_path_vertices", c.pathVertices},
      {"canvas_frame_path_indices", c.pathIndices},
      {"canvas_frame_path_uploads", c.pathUploads},
      {"canvas_frame_path_retains", c.pathRetains},
      {"canvas_frame_path_evicts", c.pathEvicts},
      {"canvas_frame_images", c.images},
      {"canvas_frame_image_uploads", c.imageUploads},
      {"canvas_frame_image_retains", c.imageRetains},
      {"canvas_frame_image_evicts", c.imageEvicts},
      {"canvas_frame_layers", c.layers},
      {"canvas_frame_opacity_layers", c.opacityLayers},
      {"canvas_frame_clip_layers", c.clipLayers},
      {"canvas_frame_transform_layers", c.transformLayers},
      {"canvas_frame_layer_uploads", c.layerUploads},
      {"canvas_frame_layer_retains", c.layerRetains},
      {"canvas_frame_layer_evicts", c.layerEvicts},
      {"canvas_frame_resources", c.resources},
      {"canvas_frame_uploads", c.uploads},
      {"canvas_frame_retains", c.retains},
      {"canvas_frame_evicts", c.evicts},
      {"canvas_frame_effects", c.effects},
      {"canvas_frame_shadows", c.shadows},
      {"canvas_frame_blurs", c.blurs},
      {"canvas_frame_effect_uploads", c.effectUploads},
      {"canvas_frame_effect_retains", c.effectRetains},
      {"canvas_frame_effect_evicts", c.effectEvicts},
      {"canvas_frame_glyphs", c.glyphs},
      {"canvas_frame_glyph_uploads", c.glyphUploads},
      {"canvas_frame_glyph_retains", c.glyphRetains},
      {"canvas_frame_glyph_evicts", c.glyphEvicts},
      {"canvas_frame_text_layouts", c.textLayouts},
      {"canvas_frame_text_lines", c.textLines},
      {"canvas_frame_text_uploads", c.textUploads},
      {"canvas_frame_text_retains", c.textRetains},
      {"canvas_frame_text_evicts", c.textEvicts},
      {"canvas_frame_gpu_packet_commands", c.packetCommands},
      {"canvas_frame_gpu_packet_cache_actions", c.packetCacheActions},
      {"canvas_frame_gpu_packet_cached_resources", c.packetCachedResources},
      {"canvas_frame_gpu_packet_unsupported", c.packetUnsupported},
  };
  for (const auto& n : counts) VORLIN_TRY(o.fieldU64(n.key, n.value));
  VORLIN_TRY(o.fieldBool("canvas_frame_gpu_packet_representable", c.packetRepresentable));
  VORLIN_TRY(o.fieldU64("canvas_frame_changes", c.changes));
  VORLIN_TRY(o.fieldU64("canvas_frame_budget_exceeded", c.budgetsExceeded));
  VORLIN_TRY(o.fieldBool("canvas_frame_budget_ok", c.budgetOk));
  // The capacities come from the snapshot, so every GPU surface is shown against the same limits.
  // Twelve nodes with room for 256 print as widget_nodes=12/256.
  VORLIN_TRY(o.fieldOf("widget_nodes", c.widgetNodes, s.widgetNodeCapacity));
  VORLIN_TRY(o.fieldOf("widget_semantics", c.widgetSemantics, s.widgetSemanticsCapacity));
  VORLIN_TRY(o.fieldOf("context_menu_items", c.contextMenuItems, s.contextMenuItemCapacity));
  // The same two figures stand in the table above as canvas_frame_text_layouts and
  // canvas_frame_text_lines; here they are set against their capacities.
  VORLIN_TRY(o.fieldOf("text_layout_plans", c.textLayouts, s.textLayoutPlanCapacity));
  VORLIN_TRY(o.fieldOf("text_layout_lines", c.textLines, s.textLayoutLineCapacity));
  // The key is written even without a rectangle, so a reader can tell "no dirty bounds" from a
  // rectangle of zero size.
  if (c.dirtyBounds) {
    VORLIN_TRY(o.fieldRect("canvas_frame_dirty", *c.dirtyBounds));
  } else {
    VORLIN_TRY(o.lit(" canvas_frame_dirty=null"));
  }
  VORLIN_TRY(o.fieldU64("canvas_frame_profile_work_units", c.profileWorkUnits));
  VORLIN_TRY(o.fieldName("canvas_frame_profile_risk", clampedName(kFrameRiskNames, c.profileRisk)));
  VORLIN_TRY(o.fieldF32("canvas_frame_profile_surface_area", c.profileSurfaceArea));
  VORLIN_TRY(o.fieldF32("canvas_frame_profile_dirty_area", c.profileDirtyArea));
  VORLIN_TRY(o.fieldF32("canvas_frame_profile_dirty_ratio", c.profileDirtyRatio));
  VORLIN_TRY(o.fieldU64("widget_revision", c.widgetRevision));
  VORLIN_TRY(o.fieldU64("widget_nodes", c.widgetNodes));
  VORLIN_TRY(o.fieldU64("widget_semantics", c.widgetSemantics));
  return o.fieldName("widget_cursor", clampedName(kCursorNames, c.cursor));
}

// Fields common to all kinds come first; a webview then adds its url and a GPU surface its long
// block. Views are written after all the windows, not beneath their own, so the
// "@w<window>/<label>" token is what ties a view to its window.
Status writeViewLine(const AutomationSnapshot& s, const ViewInfo& v, Out& o) noexcept {
  VORLIN_TRY(o.lit("  view @w"));
  VORLIN_TRY(o.u64(v.windowId));
  VORLIN_TRY(o.lit("/"));
  VORLIN_TRY(o.lit(v.label));
  VORLIN_TRY(o.fieldName("kind", platform::types::viewKindName(v.kind)));
  VORLIN_TRY(o.fieldQuoted("role", v.role));
  VORLIN_TRY(o.fieldQuoted("accessibility_label", v.accessibilityLabel));
  VORLIN_TRY(o.fieldQuoted("text", v.text));
  VORLIN_TRY(o.fieldRect("bounds", v.frame));
  VORLIN_TRY(o.key("layer"));
  // Goes through i64 so that a negative layer keeps its sign. Out has no signed field helper,
  // hence the separate key call.
  VORLIN_TRY(o.i64(v.layer));
  VORLIN_TRY(o.fieldBool("visible", v.visible));
  VORLIN_TRY(o.fieldBool("enabled", v.enabled));
  VORLIN_TRY(o.fieldBool("focused", v.focused));
  VORLIN_TRY(o.fieldBool("open", v.open));
  if (v.kind == ViewKind::webview) {
    VORLIN_TRY(o.fieldQuoted("url", v.url));
  } else if (v.kind == ViewKind::gpu_surface) {
    VORLIN_TRY(writeGpuSurfaceFields(s, v, o));
  }
  return o.lit("\n");
}

// "@w<window>/<view>#<id>" then role, name and bounds: the start that the
// widget lines of both texts share.
Status writeWidgetHead(const AutomationSnapshotWidget& w, Out& o) noexcept {
  // Writes neither an indent nor a line break: writeWidgetLine puts its prefix in front, while
  // writeA11yText starts the line right here.
  VORLIN_TRY(o.lit("@w"));
  VORLIN_TRY(o.u64(w.windowId));
  VORLIN_TRY(o.lit("/"));
  VORLIN_TRY(o.lit(w.viewLabel));
  VORLIN_TRY(o.lit("#"));
  VORLIN_TRY(o.u64(w.widgetId));
  VORLIN_TRY(o.fieldName("role", w.role));
  VORLIN_TRY(o.fieldQuoted("name", w.name));
  VORLIN_TRY(o.key("bounds"));
  return o.rect(w.x, w.y, w.width, w.height);
}

Status writeWidgetValue(std::optional<float> value, Out& o) noexcept {
  // A missing value leaves the field out, while a value of 0 still writes it.
  if (!value) return {};
  return o.fieldF32("value", *value);
}

// The groups after the value group; `placeholder` only in the snapshot text.
Status writeWidgetGroups(const AutomationSnapshotWidget& w, bool placeholder, Out& o) noexcept {
  // Out keeps no text of its own, so writing by turns through `o` and through the bare sink leaves
  // the bytes in order.
  TextSink& sink = o.sink;
  VORLIN_TRY(writeWidgetParent(w.parent, sink));
  VORLIN_TRY(writeWidgetValue(w.value, o));
  VORLIN_TRY(writeWidgetTextValue(w.text, sink));
  // This is the one group in which the two texts differ, since writeA11yText passes false. An
  // empty placeholder writes nothing in either.
  if (placeholder && !w.placeholder.empty()) VORLIN_TRY(o.fieldQuoted("placeholder", w.placeholder));
  VORLIN_TRY(writeWidgetGrid(w.grid, sink));
  VORLIN_TRY(writeWidgetList(w.listPosition, sink));
  VORLIN_TRY(writeWidgetScroll(w.scroll, sink));
  VORLIN_TRY(writeWidgetVirtualRange(w.virtualRange, sink));
  VORLIN_TRY(writeWidgetState(w.state, sink));
  VORLIN_TRY(writeWidgetActions(w.actions, sink));
  VORLIN_TRY(writeWidgetTextRanges(w.selection, w.composition, sink));
  return writeWidgetContextMenu(w.contextMenu, sink);
}

Status writeWidgetLine(const AutomationSnapshotWidget& w, Out& o) noexcept {
  VORLIN_TRY(o.lit("    widget "));
  VORLIN_TRY(writeWidgetHead(w, o));
  // These two appear on every widget line as true or false. The state group may bring them up
  // again, but there just as "focused" or "disabled" when that is the case.
  VORLIN_TRY(o.fieldBool("focused", w.state.focused));
  VORLIN_TRY(o.fieldBool("enabled", w.state.enabled));
  VORLIN_TRY(writeWidgetGroups(w, true, o));
  return o.lit("\n");
}

Status writeTray(const AutomationSnapshotTray& tray, Out& o) noexcept {
  VORLIN_TRY(o.lit("tray"));
  VORLIN_TRY(o.fieldQuoted("title", tray.title));
  // Separators count too, so this number equals the number of tray-item lines that follow.
  VORLIN_TRY(o.fieldU64("items", tray.items.size()));
  VORLIN_TRY(o.lit("\n"));
  for (const auto& item : tray.items) {
    // A separator's line is complete as it stands; `continue` skips the id, label, command and
    // enabled fields, which the line does not carry.
    if (item.separator) {
      VORLIN_TRY(o.lit("  tray-item separator\n"));
      continue;
    }
    VORLIN_TRY(o.lit("  tray-item #"));
    VORLIN_TRY(o.u64(item.id));
    VORLIN_TRY(o.fieldQuoted("label", item.label));
    VORLIN_TRY(o.fieldQuoted("command", item.command));
    VORLIN_TRY(o.fieldBool("enabled", item.enabled));
    VORLIN_TRY(o.lit("\n"));
  }
  return {};
}

std::string_view playerState(bool playing, bool buffering) noexcept {
  // Buffering wins: a player that is both playing and buffering reads as buffering. The audio and
  // video lines share this function, so their states use the same words.
  if (buffering) return "buffering";
  return playing ? "playing" : "paused";
}

Status writeAudio(const AutomationSnapshotAudio& a, Out& o) noexcept {
  VORLIN_TRY(o.lit("audio"));
  VORLIN_TRY(o.fieldU64("key", a.key));
  VORLIN_TRY(o.fieldName("state", playerState(a.playing, a.buffering)));
  VORLIN_TRY(o.fieldName("source", a.source));
  VORLIN_TRY(o.fieldU64("position_ms", a.positionMs));
  VORLIN_TRY(o.fieldU64("duration_ms", a.durationMs));
  VORLIN_TRY(o.fieldU64("spectrum_events", a.spectrumEvents));
  // Until a spectrum event has been counted the bands are left out altogether, rather than shown
  // as a row of zeros that would look like silence.
  if (a.spectrumEvents != 0) {
    VORLIN_TRY(o.key("spectrum_bands"));
    // Two hex digits for each band with nothing between them: 0, 15 and 255 give "000fff". A
    // reader cuts the value every two characters.
    for (const uint8_t band : a.spectrumBands) VORLIN_TRY(o.hex(band, 2));
  }
  return o.lit("\n");
}

Status writeVideo(const AutomationSnapshotVideo& v, Out& o) noexcept {
  VORLIN_TRY(o.lit("video"));
  VORLIN_TRY(o.fieldU64("key", v.key));
  VORLIN_TRY(o.fieldU64("surface", v.surface));
  VORLIN_TRY(o.fieldName("state", playerState(v.playing, v.buffering)));
  VORLIN_TRY(o.fieldName("source", v.source));
  VORLIN_TRY(o.fieldU64("position_ms", v.positionMs));
  VORLIN_TRY(o.fieldU64("duration_ms", v.durationMs));
  // The width takes the key and the height is appended, which gives one token such as
  // dimensions=1280x720.
  VORLIN_TRY(o.fieldU64("dimensions", v.width));
  VORLIN_TRY(o.lit("x"));
  VORLIN_TRY(o.u64(v.height));
  VORLIN_TRY(o.fieldBool("loop", v.loop));
  VORLIN_TRY(o.fieldBool("muted", v.muted));
  return o.lit("\n");
}

Status writeError(const AutomationSnapshotError& e, Out& o) noexcept {
  VORLIN_TRY(o.lit("  error"));
  // The event and the name go out without quotes, so they need to be single words for the line to
  // split at spaces. The detail below is quoted and may be a sentence.
  VORLIN_TRY(o.fieldName("event", e.event));
  VORLIN_TRY(o.fieldName("name", e.name));
  if (!e.detail.empty()) VORLIN_TRY(o.fieldQuoted("detail", e.detail));
  VORLIN_TRY(o.fieldU64("timestamp_ns", e.timestampNs));
  return o.lit("\n");
}

Status writeSource(const WindowSource& source, Out& o) noexcept {
  VORLIN_TRY(o.lit("  source"));
  // Any kind past html and url is written as assets.
  const std::string_view kind = source.kind == platform::types::WindowSourceKind::html  ? "html"
                                : source.kind == platform::types::WindowSourceKind::url ? "url"
                                                                                        : "assets";
  VORLIN_TRY(o.fieldName("kind", kind));
  // Gives the length of the source instead of its text, which may be long and hold line breaks
  // that would cut this line in pieces.
  VORLIN_TRY(o.fieldU64("bytes", source.text.size()));
  return o.lit("\n");
}

}  // namespace

// The role's number is its index in the table, so moving a name changes what existing numbers
// print: 5 is "button". The 26 names cover 0 to 25, and a higher number reads as "none" instead of
// reaching past the end.
std::string_view widgetRoleName(uint8_t role) noexcept {
  static constexpr std::string_view kNames[] = {
      "none",     "group",       "text",     "link",     "image",    "button",   "textbox",
      "tooltip",  "dialog",      "menu",     "menuitem", "list",     "listitem", "row",
      "grid",     "gridcell",    "tab",      "checkbox", "radio",    "switch",   "slider",
      "progressbar", "chart",    "tree",     "treeitem", "separator"};
  return role < std::size(kNames) ? kNames[role] : kNames[0];
}

// Every number other than 0 and 1 reads as "stream", so no input is left without a name.
std::string_view audioSourceName(uint8_t kind) noexcept {
  return kind == 0 ? "local" : kind == 1 ? "cache" : "stream";
}

// The numbering is not shared with audioSourceName: 1 means "stream" here but "cache" there.
std::string_view videoSourceName(uint8_t kind) noexcept { return kind == 0 ? "local" : "stream"; }

// Sends out what is buffered before taking `bytes`, which keeps the text in order. With a 16-byte
// buffer holding 10 bytes, a 12-byte piece sends the 10 and stays buffered itself, while a 20-byte
// piece follows the 10 straight to the drain and leaves the buffer empty.
Status TextSink::writeAfterDrain(std::string_view bytes) noexcept {
  // Without a drain the buffer is all the room there is. This test must come before flush, which
  // reports success when there is no drain; the copy below would then overwrite text already held.
  if (drain_ == nullptr) return fail(ErrorName::WriteFailed);
  VORLIN_TRY(flush());
  if (bytes.size() <= buffer_.size()) {
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    len_ = bytes.size();
    return {};
  }
  // Larger than the whole buffer: buffering it would only split it.
  return drain_(context_, bytes);
}

Status TextSink::flush() noexcept {
  // A sink without a drain succeeds here and keeps its text in the buffer. An empty buffer never
  // causes a drain call.
  if (drain_ == nullptr || len_ == 0) return {};
  VORLIN_TRY(drain_(context_, {buffer_.data(), len_}));
  // Reached after the drain has taken the bytes. If the drain fails, the length stays as it was
  // and the buffer still holds the text.
  len_ = 0;
  return {};
}

// A drain that feeds a running hash instead of storing the text. `context` must point to a live
// Wyhash, because the cast cannot check it. The streaming hash does not depend on where the text
// is cut, so the size of the sink's buffer has no effect on the result.
Status drainIntoWyhash(void* context, std::string_view bytes) noexcept {
  static_cast<Wyhash*>(context)->update(bytes);
  return {};
}

Status writeWidgetParent(std::optional<uint64_t> parent, TextSink& sink) noexcept {
  // A widget without a parent writes nothing. Otherwise the # form matches writeWidgetHead:
  // parent=#7 names the widget whose own token ends in #7.
  if (!parent) return {};
  Out o{sink};
  VORLIN_TRY(o.lit(" parent=#"));
  return o.u64(*parent);
}

Status writeWidgetTextValue(std::string_view text, TextSink& sink) noexcept {
  // An empty text is treated as no text, so the two look alike in the output.
  if (text.empty()) return {};
  Out o{sink};
  return o.fieldQuoted("text", text);
}

// Writes one name=value part of the bracketed list. The calls for one list share `written`: it
// starts false, and once a part has gone out it puts a comma before each later one.
Status writeWidgetGridValue(bool present, std::string_view name, uint64_t value, bool& written,
                            TextSink& sink) noexcept {
  if (!present) return {};
  Out o{sink};
  if (written) VORLIN_TRY(o.lit(","));
  VORLIN_TRY(o.lit(name));
  VORLIN_TRY(o.lit("="));
  VORLIN_TRY(o.u64(value));
  written = true;
  return {};
}

Status writeWidgetGrid(const WidgetGrid& g, TextSink& sink) noexcept {
  // Without this test a widget outside a grid would print an empty "grid=[]".
  if (!g.rowIndex && !g.columnIndex && !g.rowCount && !g.columnCount) return {};
  Out o{sink};
  bool written = false;
  VORLIN_TRY(o.lit(" grid=["));
  // The 0 from value_or just fills the argument and is not printed, because `present` is false
  // then; a real row 0 does print. A row index of 2 and a column count of 3 alone give
  // grid=[row_index=2,column_count=3].
  VORLIN_TRY(writeWidgetGridValue(g.rowIndex.has_value(), "row_index", g.rowIndex.value_or(0), written, sink));
  VORLIN_TRY(
      writeWidgetGridValue(g.columnIndex.has_value(), "column_index", g.columnIndex.value_or(0), written, sink));
  VORLIN_TRY(writeWidgetGridValue(g.rowCount.has_value(), "row_count", g.rowCount.value_or(0), written, sink));
  VORLIN_TRY(
      writeWidgetGridValue(g.columnCount.has_value(), "column_count", g.columnCount.value_or(0), written, sink));
  return o.lit("]");
}

Status writeWidgetList(std::optional<WidgetListPosition> list, TextSink& sink) noexcept {
  // One optional covers both numbers, so they appear together or not at all, unlike the four
  // separate ones of the grid. The scroll and virtual range groups below work the same way.
  if (!list) return {};
  Out o{sink};
  VORLIN_TRY(o.lit(" list=[index="));
  VORLIN_TRY(o.u64(list->index));
  VORLIN_TRY(o.lit(",count="));
  VORLIN_TRY(o.u64(list->count));
  return o.lit("]");
}

Status writeWidgetScroll(std::optional<WidgetScroll> scroll, TextSink& sink) noexcept {
  if (!scroll) return {};
  Out o{sink};
  VORLIN_TRY(o.lit(" scroll=[offset="));
  VORLIN_TRY(o.f32(scroll->offset));
  VORLIN_TRY(o.lit(",viewport="));
  VORLIN_TRY(o.f32(scroll->viewport));
  VORLIN_TRY(o.lit(",content="));
  VORLIN_TRY(o.f32(scroll->content));
  return o.lit("]");
}

Status writeWidgetVirtualRange(std::optional<WidgetVirtualRange> range, TextSink& sink) noexcept {
  if (!range) return {};
  Out o{sink};
  VORLIN_TRY(o.lit(" virtual=[start="));
  VORLIN_TRY(o.u64(range->start));
  VORLIN_TRY(o.lit(",end="));
  VORLIN_TRY(o.u64(range->end));
  VORLIN_TRY(o.lit(",first="));
  VORLIN_TRY(o.u64(range->first));
  VORLIN_TRY(o.lit(",last="));
  VORLIN_TRY(o.u64(range->last));
  VORLIN_TRY(o.lit(",rendered="));
  VORLIN_TRY(o.u64(range->rendered));
  return o.lit("]");
}

// Adds the name of a set flag, with a comma if an earlier one was written. An unset flag changes
// neither the sink nor `written`, so it leaves no stray comma.
Status writeWidgetStateFlag(bool set, std::string_view name, bool& written, TextSink& sink) noexcept {
  if (!set) return {};
  if (written) VORLIN_TRY(sink.write(","));
  VORLIN_TRY(sink.write(name));
  written = true;
  return {};
}

Status writeWidgetState(const WidgetStateFlags& s, TextSink& sink) noexcept {
  // This has to cover whatever the calls below can write; a flag missing here would be lost when
  // it is the only one set. `enabled` counts when it is off, and `expandable` alone is enough,
  // since it yields one of two words.
  const bool any = s.focused || !s.enabled || s.hovered || s.pressed || s.selected || s.expandable || s.required ||
                   s.readOnly || s.invalid;
  if (!any) return {};
  bool written = false;
  VORLIN_TRY(sink.write(" state=["));
  VORLIN_TRY(writeWidgetStateFlag(s.focused, "focused", written, sink));
  VORLIN_TRY(writeWidgetStateFlag(!s.enabled, "disabled", written, sink));
  VORLIN_TRY(writeWidgetStateFlag(s.hovered, "hovered", written, sink));
  VORLIN_TRY(writeWidgetStateFlag(s.pressed, "pressed", written, sink));
  VORLIN_TRY(writeWidgetStateFlag(s.selected, "selected", written, sink));
  // An expandable widget shows exactly one of "expanded" and "collapsed". On a widget that is not
  // expandable, `expanded` is ignored.
  VORLIN_TRY(writeWidgetStateFlag(s.expandable && s.expanded, "expanded", written, sink));
  VORLIN_TRY(writeWidgetStateFlag(s.expandable && !s.expanded, "collapsed", written, sink));
  VORLIN_TRY(writeWidgetStateFlag(s.required, "required", written, sink));
  VORLIN_TRY(writeWidgetStateFlag(s.readOnly, "read_only", written, sink));
  VORLIN_TRY(writeWidgetStateFlag(s.invalid, "invalid", written, sink));
  return sink.write("]");
}

// Follows the comma rule of the state flags, with `written` belonging to the action list.
Status writeWidgetAction(bool set, std::string_view name, bool& written, TextSink& sink) noexcept {
  return writeWidgetStateFlag(set, name, written, sink);
}

Status writeWidgetActions(const WidgetActionFlags& a, TextSink& sink) noexcept {
  // Paired with kNames by position, so a new action needs the same index in both arrays. With
  // focus and setText set, the group reads actions=[focus,set_text].
  const bool flags[] = {a.focus,   a.press,   a.toggle,       a.increment, a.decrement, a.setText,
                        a.setSelection, a.select, a.drag, a.dropFiles, a.dismiss};
  static constexpr std::string_view kNames[] = {"focus",         "press",  "toggle", "increment",
                                                "decrement",     "set_text", "set_selection", "select",
                                                "drag",          "drop_files", "dismiss"};
  bool any = false;
  for (const bool f : flags) any = any || f;
  if (!any) return {};
  bool written = false;
  VORLIN_TRY(sink.write(" actions=["));
  for (size_t i = 0; i < std::size(flags); ++i) VORLIN_TRY(writeWidgetAction(flags[i], kNames[i], written, sink));
  return sink.write("]");
}

Status writeWidgetTextRanges(std::optional<WidgetTextRange> selection, std::optional<WidgetTextRange> composition,
                             TextSink& sink) noexcept {
  Out o{sink};
  // The two ranges are independent, so either, both or neither may appear. Equal ends are still
  // written: a range from 5 to 5 prints selection=5..5.
  if (selection) {
    VORLIN_TRY(o.lit(" selection="));
    VORLIN_TRY(o.u64(selection->start));
    VORLIN_TRY(o.lit(".."));
    VORLIN_TRY(o.u64(selection->end));
  }
  if (composition) {
    VORLIN_TRY(o.lit(" composition="));
    VORLIN_TRY(o.u64(composition->start));
    VORLIN_TRY(o.lit(".."));
    VORLIN_TRY(o.u64(composition->end));
  }
  return {};
}

Status writeWidgetContextMenu(std::span<const AutomationSnapshotMenuItem> items, TextSink& sink) noexcept {
  if (items.empty()) return {};
  Out o{sink};
  VORLIN_TRY(o.lit(" context_menu=["));
  // Separators take commas like other entries. "Copy", a separator and a disabled "Paste" give
  // context_menu=["Copy",separator,"Paste"(disabled)]; the missing quotes tell a separator from an
  // item labelled that way.
  bool first = true;
  for (const auto& item : items) {
    if (!first) VORLIN_TRY(o.lit(","));
    first = false;
    if (item.separator) {
      VORLIN_TRY(o.lit("separator"));
      continue;
    }
    VORLIN_TRY(o.quoted(item.label));
    if (!item.enabled) VORLIN_TRY(o.lit("(disabled)"));
  }
  return o.lit("]");
}

// The sections come in a fixed order. Optional ones vanish with their whole line when absent, and
// an empty list writes nothing, so a reader should go by how a line starts and not by its
// position.
Status writeText(const AutomationSnapshot& s, TextSink& sink) noexcept {
  Out o{sink};
  VORLIN_TRY(writeHead(s, o));
  if (s.frameProfile) VORLIN_TRY(writeFrameProfile(*s.frameProfile, o));
  for (const auto& w : s.windows) VORLIN_TRY(writeWindowLine(s, w, o));
  for (const auto& v : s.views) VORLIN_TRY(writeViewLine(s, v, o));
  for (const auto& w : s.widgets) VORLIN_TRY(writeWidgetLine(w, o));
  if (s.tray) VORLIN_TRY(writeTray(*s.tray, o));
  if (s.audio) VORLIN_TRY(writeAudio(*s.audio, o));
  if (s.video) VORLIN_TRY(writeVideo(*s.video, o));
  for (const auto& e : s.errors) VORLIN_TRY(writeError(e, o));
  if (s.defaultSource) VORLIN_TRY(writeSource(*s.defaultSource, o));
  return {};
}

Status writeA11yText(const AutomationSnapshot& s, TextSink& sink) noexcept {
  Out o{sink};
  VORLIN_TRY(o.lit("a11y root=@w1 nodes="));
  // Each loop below writes one line per entry, so this is the number of lines that follow. An
  // entry skipped in a loop would have to be left out of this sum as well.
  VORLIN_TRY(o.u64(s.windows.size() + s.views.size() + s.widgets.size()));
  VORLIN_TRY(o.lit("\n"));
  for (const auto& w : s.windows) {
    VORLIN_TRY(o.lit("@w"));
    VORLIN_TRY(o.u64(w.id));
    VORLIN_TRY(o.lit(" role=window"));
    VORLIN_TRY(o.fieldQuoted("name", w.title));
    VORLIN_TRY(o.key("bounds"));
    VORLIN_TRY(o.rect(w.x, w.y, w.width, w.height));
    VORLIN_TRY(o.lit("\n"));
  }
  for (const auto& v : s.views) {
    // An empty role gives way to the name of the view's kind here, whereas writeViewLine prints
    // the role as it is, next to the kind.
    const std::string_view role = !v.role.empty() ? v.role : platform::types::viewKindName(v.kind);
    // The first non-empty text wins, with the view's label as the last resort: a view with the
    // text Save and no accessibility label is named "Save".
    const std::string_view name = !v.accessibilityLabel.empty() ? v.accessibilityLabel
                                  : !v.text.empty()             ? v.text
                                                                : v.label;
    VORLIN_TRY(o.lit("@w"));
    VORLIN_TRY(o.u64(v.windowId));
    VORLIN_TRY(o.lit("/"));
    VORLIN_TRY(o.lit(v.label));
    VORLIN_TRY(o.fieldName("role", role));
    VORLIN_TRY(o.fieldQuoted("name", name));
    VORLIN_TRY(o.fieldRect("bounds", v.frame));
    VORLIN_TRY(o.lit("\n"));
  }
  for (const auto& w : s.widgets) {
    VORLIN_TRY(writeWidgetHead(w, o));
    // This text has no separate focused and enabled fields for widgets, so the state group is the
    // one place where they show.
    VORLIN_TRY(writeWidgetGroups(w, false, o));
    VORLIN_TRY(o.lit("\n"));
  }
  return {};
}

}  // namespace vorlin::automation::snapshot
