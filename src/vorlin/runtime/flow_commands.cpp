// The flow's handlers of surface resizes, window and view focus, page-bridge
// messages, and of the user's commands (status-item entries, shortcuts,
// native controls, menus) and dropped files. Commands of every source end in
// the same command runtime event; resizes, shortcuts and drops are also told
// to the window's web content as window events.
#include <charconv>
#include <cmath>
#include <cstring>

#include "vorlin/root/json.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_handlers.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/validation.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_views.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_tree.hpp"
#include "vorlin/window_state/root.hpp"

namespace vorlin::runtime::flow {
namespace {

using platform::types::Text;
using platform::types::ViewKind;

// The longest text writeF32 produces.
constexpr size_t kMaxF32TextBytes = root::kMaxF32TextBytes;

// A 32-bit float as the shortest decimal that reads back as the same value,
// in positional notation, without a point for integral values; NaN and the
// infinities as "nan" and "inf", with a "-" when the sign bit is set (which
// is not JSON: such a payload is refused when it is emitted).
Status writeF32(ByteWriter& w, float v) noexcept {
  if (std::isnan(v)) return w.write(std::signbit(v) ? "-nan" : "nan");
  if (std::isinf(v)) return w.write(v < 0 ? "-inf" : "inf");
  char out[root::kMaxF32TextBytes];
  return w.write(root::finiteF32Text(v, out));
}

Status writeBool(ByteWriter& w, bool b) noexcept { return w.write(b ? "true" : "false"); }

Status writeString(ByteWriter& w, std::string_view s) noexcept {
  const std::string_view parts[] = {s};
  return root::writeStringParts(w, parts);
}

// The "logged" treatment of a failed emission or an overgrown payload.
void logEmitFailure(Runtime& rt, std::string_view name, ErrorName error, std::span<const TraceField> fields) noexcept {
  log(rt, name, errorNameText(error), fields);
}

// --- surface_resized

constexpr std::string_view kResizeKeys[] = {
    "{\"width\":", ",\"height\":", ",\"scale\":", ",\"safeAreaInsets\":{\"top\":",
    ",\"right\":", ",\"bottom\":", ",\"left\":",  "},\"keyboardInsets\":{\"top\":",
    ",\"right\":", ",\"bottom\":", ",\"left\":",  "}}"};

constexpr size_t resizeKeyBytes() noexcept {
  size_t n = 0;
  for (const std::string_view k : kResizeKeys) n += k.size();
  return n;
}

// Eleven numbers of the longest form with their keys: a resize payload
// always fits, whatever finite (or non-finite) sizes the platform reports.
constexpr size_t kResizePayloadBytes = 11 * kMaxF32TextBytes + resizeKeyBytes();

Status writeResizePayload(ByteWriter& w, const platform::types::SurfaceResizedPayload& s) noexcept {
  const float values[11] = {s.width,
                            s.height,
                            s.scale,
                            s.safeAreaInsets[0],
                            s.safeAreaInsets[1],
                            s.safeAreaInsets[2],
                            s.safeAreaInsets[3],
                            s.keyboardInsets[0],
                            s.keyboardInsets[1],
                            s.keyboardInsets[2],
                            s.keyboardInsets[3]};
  for (size_t i = 0; i < 11; ++i) {
    VORLIN_TRY(w.write(kResizeKeys[i]));
    VORLIN_TRY(writeF32(w, values[i]));
  }
  return w.write(kResizeKeys[11]);
}

// --- commands

Status dispatchCommand(Runtime& rt, const App& app, std::string_view name, uint64_t windowId, std::string_view label,
                       uint32_t itemId, CommandSource source) noexcept {
  VORLIN_TRY(validation::validateCommandName(name));
  RuntimeEvent e;
  e.kind = RuntimeEventKind::command;
  e.command = {name, windowId, label, itemId, source};
  return dispatchEvent(rt, app, e);
}

// Ancestors looked at above the native view itself when finding a toolbar.
constexpr size_t kMaxCommandSourceAncestors = 31;

// toolbar when the view or one of its ancestors (at most 31) is a toolbar;
// native_view otherwise, and for a view or parent that cannot be found.
CommandSource nativeCommandSource(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  for (size_t looked = 0; looked <= kMaxCommandSourceAncestors; ++looked) {
    const auto i = canvas_frame::runtimeFindViewIndex(rt, windowId, label);
    if (!i) break;
    const view::RuntimeView& v = rt.views[*i];
    if (v.kind == ViewKind::toolbar) return CommandSource::toolbar;
    if (!v.hasParent || v.parent.empty()) break;
    label = v.parent.view();
  }
  return CommandSource::native_view;
}

// --- files_dropped

constexpr size_t kDropPayloadBytes = 8192;

// Contains the point by the drop rule: the frame normalised to a
// non-negative size, which must be above 0, left and top edges inclusive.
bool frameContains(const Rect& frame, float x, float y) noexcept {
  float left = frame.x, top = frame.y, width = frame.width, height = frame.height;
  if (width < 0) {
    left += width;
    width = -width;
  }
  if (height < 0) {
    top += height;
    height = -height;
  }
  if (!(width > 0) || !(height > 0)) return false;
  return left <= x && x < left + width && top <= y && y < top + height;
}

// The clipping ancestors up to the nearest anchored surface (or the root)
// hold the point; an anchored surface floats free of every clip above it.
bool clipsAllow(std::span<const WidgetLayoutNode> nodes, size_t index, float x, float y) noexcept {
  if (nodes[index].widget.anchored != 0) return true;
  for (auto p = widget_tree::parentIndex(nodes, index); p; p = widget_tree::parentIndex(nodes, *p)) {
    const Widget& a = nodes[*p].widget;
    const bool clips = a.kind == WidgetKind::scroll || a.clipsContent != 0;
    if (clips && !frameContains(nodes[*p].frame, x, y)) return false;
    if (a.anchored != 0) break;
  }
  return true;
}

// The topmost node (the last painted) that takes a file drop at the point.
std::optional<size_t> findDropTarget(std::span<const WidgetLayoutNode> nodes, float x, float y) noexcept {
  for (size_t i = nodes.size(); i-- > 0;) {
    const WidgetLayoutNode& n = nodes[i];
    if (n.widget.id == 0 || n.widget.disabled != 0 || n.widget.actions.dropFiles == 0) continue;
    if (widget_tree::isHiddenOrInHiddenSubtree(nodes, i)) continue;
    if (widget_tree::isWidgetConcealedByDisclosure(nodes, i)) continue;
    if (!frameContains(n.frame, x, y)) continue;
    if (!clipsAllow(nodes, i, x, y)) continue;
    return i;
  }
  return std::nullopt;
}

// Delivers canvas_widget_file_drop to the canvas widget under the drop,
// when there is one.
Status dispatchWidgetFileDrop(Runtime& rt, const App& app, const platform::types::FilesDroppedPayload& d) noexcept {
  const auto vi = canvas_frame::runtimeFindViewIndex(rt, d.windowId, d.label);
  if (!vi || rt.views[*vi].kind != ViewKind::gpu_surface) return {};
  const view::RuntimeView& v = rt.views[*vi];
  const auto nodes = v.widgets.layoutNodes.span();
  const auto target = findDropTarget(nodes, d.x, d.y);
  if (!target) return {};
  const auto route = widget_routing::routeWidgetEventPath(nodes, *target, rt.routeStorage);
  if (!route) {
    const ErrorName err = route.error();
    // Errors saying that the view or its window is gone mean that no
    // widget gets the drop; the drop itself is still delivered.
    if (err == ErrorName::ViewNotFound || err == ErrorName::WindowNotFound || err == ErrorName::InvalidViewOptions) {
      return {};
    }
    return fail(err);
  }
  const WidgetLayoutNode& n = nodes[*target];
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_file_drop;
  e.canvas.windowId = d.windowId;
  e.canvas.label = d.label;  // the same bytes, in the event rather than in the view record
  e.canvas.widgetId = n.widget.id;
  e.fileDrop.paths = d.paths;
  e.fileDrop.x = d.x;
  e.fileDrop.y = d.y;
  e.fileDrop.kind = n.widget.kind;
  e.fileDrop.role = n.widget.role;
  e.fileDrop.depth = n.depth;
  e.fileDrop.layoutIndex = *target;
  e.fileDrop.frame = n.frame;
  copyWidgetStateFlags(n.widget, e.fileDrop.state);
  e.fileDrop.route = *route;
  return dispatchEvent(rt, app, e);
}

Status writeDropPayload(ByteWriter& w, const platform::types::FilesDroppedPayload& d) noexcept {
  VORLIN_TRY(w.write("{\"windowId\":"));
  VORLIN_TRY(w.writeDecimal(d.windowId));
  if (!d.label.empty()) {
    VORLIN_TRY(w.write(",\"viewLabel\":"));
    VORLIN_TRY(writeString(w, d.label));
  }
  if (d.hasPoint) {
    VORLIN_TRY(w.write(",\"x\":"));
    VORLIN_TRY(writeF32(w, d.x));
    VORLIN_TRY(w.write(",\"y\":"));
    VORLIN_TRY(writeF32(w, d.y));
  }
  VORLIN_TRY(w.write(",\"paths\":["));
  for (size_t i = 0; i < d.paths.size(); ++i) {
    if (i != 0) VORLIN_TRY(w.writeByte(','));
    VORLIN_TRY(writeString(w, d.paths[i]));
  }
  return w.write("]}");
}

}  // namespace

Status handleSurfaceResized(Runtime& rt, const App&, const PlatformEvent& ev) noexcept {
  const platform::types::SurfaceResizedPayload& s = ev.surface;
  // Stored first: the shell layout reads the insets from it.
  rt.lastSurface = s;
  if (const auto w = window_storage::findWindowIndexById(rt, s.windowId)) {
    rt.windows[*w].frame.width = s.width;
    rt.windows[*w].frame.height = s.height;
    rt.windows[*w].scale = s.scale;
  }
  if (auto r = window_views::relayoutShellViews(rt, s.windowId); !r) {
    const TraceField fields[] = {{"window_id", TraceValue::ofU64(s.windowId)}};
    log(rt, "shell.relayout_failed", errorNameText(r.error()), fields);
  }
  char buf[kResizePayloadBytes];
  ByteWriter w(buf, sizeof buf);
  Status emitted = writeResizePayload(w, s);
  if (emitted) emitted = emitWindowEvent(rt, s.windowId, "resize", w.view());
  if (!emitted) logEmitFailure(rt, "window.resize.emit_failed", emitted.error(), {});
  rt.frameNeeded = true;
  rt.redrawLevel = 1;
  if (rt.damage.size() < kMaxDamage) (void)rt.damage.push({0, 0, s.width, s.height});
  const TraceField fields[] = {{"width", TraceValue::ofF64(s.width)},
                               {"height", TraceValue::ofF64(s.height)},
                               {"scale", TraceValue::ofF64(s.scale)}};
  log(rt, "surface.resize", "surface updated", fields);
  return {};
}

Status handleWindowFocused(Runtime& rt, const App&, const PlatformEvent& ev) noexcept {
  const auto found = window_storage::findWindowIndexById(rt, ev.focusedWindowId);
  if (!found) {
    rt.frameNeeded = true;
    return {};
  }
  Status result = {};
  for (size_t i = 0; i < rt.windows.size(); ++i) {
    auto r = window_storage::setWindowFocused(rt, i, i == *found);
    if (!r && result) result = r;
  }
  if (!result) return result;
  rt.frameNeeded = true;
  return {};
}

// --- window_frame_changed

namespace {

// The window-state file's two work areas, taken on the main thread's first
// save and kept for the run.
struct WindowStateScratch {
  char read[window_state::root::kReadBufferBytes];
  char text[window_state::root::kTextBufferBytes];
};

}  // namespace

Status handleWindowFrameChanged(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const platform::types::WindowFramePayload& f = ev.windowFrame;
  // 1. Was the window known, and open, before this report.
  auto index = window_storage::findWindowIndexById(rt, f.windowId);
  const bool wasOpen = index && rt.windows[*index].open;
  Status failed = {};
  // 2. A window the runtime does not know is registered.
  if (!index) {
    // Like the main window, it follows the application's own source.
    auto reserved = window_storage::reserveWindow(rt, f.windowId, f.label, f.title, nullptr, true,
                                                  window_storage::WindowSourceMode::optional);
    if (reserved) {
      index = *reserved;
    } else {
      failed = fail(reserved.error());
    }
  }
  if (index) {
    // 3. The registry follows the report.
    window_storage::RuntimeWindow& w = rt.windows[*index];
    w.frame = {f.x, f.y, f.width, f.height};
    w.scale = f.scale;
    w.open = f.open;
    w.hidden = f.hidden;
    if (!w.mainWebViewFrameSet) w.mainWebViewFrame = {0, 0, f.width, f.height};
    // 4. Focus, and the views of a window that is no longer open.
    if (f.focused) {
      for (size_t i = 0; i < rt.windows.size(); ++i) {
        auto r = window_storage::setWindowFocused(rt, i, i == *index);
        if (!r && failed) failed = r;
      }
    } else {
      failed = window_storage::setWindowFocused(rt, *index, false);
    }
    if (failed && !f.open) window_views::removeWindowRuntimeViews(rt, f.windowId);
  }
  // 5. Registry failures are traced; the report goes on.
  if (!failed) {
    const TraceField fields[] = {{"label", TraceValue::ofString(f.label)}};
    log(rt, "window.state.update_failed", errorNameText(failed.error()), fields);
  }
  // 6. The docked views follow the new frame.
  if (auto r = window_views::relayoutShellViews(rt, f.windowId); !r) {
    const TraceField fields[] = {{"window_id", TraceValue::ofU64(f.windowId)}};
    log(rt, "shell.relayout_failed", errorNameText(r.error()), fields);
  }
  // The registered window names the record; one that could not be
  // registered, its report.
  const std::string_view label = index ? rt.windows[*index].label.view() : f.label;
  const std::string_view title = index ? rt.windows[*index].title.view() : f.title;
  // 7. The window-state file keeps the window.
  if (rt.options.windowStatePresent && !label.empty()) {
    window_state::root::WindowStateRecord record;
    record.id = f.windowId;
    record.label = label;
    record.title = title;
    record.x = f.x;
    record.y = f.y;
    record.width = f.width;
    record.height = f.height;
    record.scale = f.scale;
    record.open = f.open;
    record.focused = f.focused;
    record.maximized = f.maximized;
    record.fullscreen = f.fullscreen;
    record.hidden = f.hidden;
    WindowStateScratch* scratch = LazyTls<WindowStateScratch>::get();
    if (auto saved = window_state::root::saveWindow(rt.options.stateFolder.view(), rt.options.windowStatePath.view(),
                                                    record, scratch->read, scratch->text);
        !saved) {
      const TraceField fields[] = {{"label", TraceValue::ofString(f.label)}};
      log(rt, "window.state.save_failed", errorNameText(saved.error()), fields);
    }
  }
  // 8. The change itself.
  const TraceField fields[] = {{"label", TraceValue::ofString(f.label)},
                               {"x", TraceValue::ofF64(f.x)},
                               {"y", TraceValue::ofF64(f.y)},
                               {"width", TraceValue::ofF64(f.width)},
                               {"height", TraceValue::ofF64(f.height)}};
  log(rt, "window.frame", "window frame updated", fields);
  // 9. One window_closed, only for a window that was open.
  if (!wasOpen || f.open) return {};
  RuntimeEvent e;
  e.kind = RuntimeEventKind::window_closed;
  e.windowClosed = {f.windowId, label};
  return dispatchEvent(rt, app, e);
}

Status handleViewFocused(Runtime& rt, const App&, const PlatformEvent& ev) noexcept {
  VORLIN_TRY(gpu_surface_events::setFocusedView(rt, ev.viewFocused.windowId, ev.viewFocused.label));
  rt.frameNeeded = true;
  return {};
}

Status handleBridgeMessageEvent(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  return handleBridgeMessage(rt, app, ev.bridge);
}

Status handleTrayAction(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const uint32_t itemId = ev.trayItemId;
  const TraceField fields[] = {{"item_id", TraceValue::ofU64(itemId)}};
  log(rt, "tray.action", "tray item selected", fields);
  // A copy: the application may replace the status-item menu while it
  // handles the command.
  FixedBytes<128> command;
  (void)command.assign("tray.action");
  for (size_t i = 0; i < rt.statusItems.size(); ++i) {
    const StatusItemEntry& entry = rt.statusItems[i];
    if (entry.itemId == itemId && !entry.command.empty()) {
      (void)command.assign(entry.command.view());
      break;
    }
  }
  return dispatchCommand(rt, app, command.view(), 0, {}, itemId, CommandSource::tray);
}

Status handleShortcut(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const platform::types::ShortcutPayload& s = ev.shortcut;
  VORLIN_TRY(dispatchCommand(rt, app, s.id, s.windowId, {}, 0, CommandSource::shortcut));
  RuntimeEvent e;
  e.kind = RuntimeEventKind::shortcut;
  e.shortcut = s;
  VORLIN_TRY(dispatchEvent(rt, app, e));

  char buf[512];
  ByteWriter w(buf, sizeof buf);
  const auto write = [&]() noexcept -> Status {
    VORLIN_TRY(w.write("{\"id\":"));
    VORLIN_TRY(writeString(w, s.id));
    VORLIN_TRY(w.write(",\"command\":"));
    VORLIN_TRY(writeString(w, s.id));
    VORLIN_TRY(w.write(",\"key\":"));
    VORLIN_TRY(writeString(w, s.key));
    VORLIN_TRY(w.write(",\"windowId\":"));
    VORLIN_TRY(w.writeDecimal(s.windowId));
    VORLIN_TRY(w.write(",\"modifiers\":{\"primary\":"));
    VORLIN_TRY(writeBool(w, s.modifiers.primary));
    VORLIN_TRY(w.write(",\"command\":"));
    VORLIN_TRY(writeBool(w, s.modifiers.command));
    VORLIN_TRY(w.write(",\"control\":"));
    VORLIN_TRY(writeBool(w, s.modifiers.control));
    VORLIN_TRY(w.write(",\"option\":"));
    VORLIN_TRY(writeBool(w, s.modifiers.option));
    VORLIN_TRY(w.write(",\"shift\":"));
    VORLIN_TRY(writeBool(w, s.modifiers.shift));
    return w.write("}}");
  };
  Status emitted = write();
  if (emitted) emitted = emitWindowEvent(rt, s.windowId, "shortcut", w.view());
  if (!emitted) {
    const TraceField fields[] = {{"id", TraceValue::ofString(s.id)}};
    logEmitFailure(rt, "shortcut.emit_failed", emitted.error(), fields);
  }
  rt.frameNeeded = true;
  rt.redrawLevel = 2;
  return {};
}

Status handleNativeCommand(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const platform::types::NativeCommandPayload& c = ev.nativeCommand;
  const CommandSource source = nativeCommandSource(rt, c.windowId, c.label);
  return dispatchCommand(rt, app, c.command, c.windowId, c.label, 0, source);
}

Status handleMenuCommand(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const platform::types::MenuCommandPayload& c = ev.menuCommand;
  return dispatchCommand(rt, app, c.command, c.windowId, {}, 0, CommandSource::menu);
}

Status handleFilesDropped(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const platform::types::FilesDroppedPayload& d = ev.filesDropped;
  const auto wi = window_storage::findWindowIndexById(rt, d.windowId);
  const bool windowOpen = wi && rt.windows[*wi].open;
  if (windowOpen && !d.paths.empty()) {
    if (d.label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
    if (!d.label.empty() && d.hasPoint) VORLIN_TRY(dispatchWidgetFileDrop(rt, app, d));
  }
  RuntimeEvent e;
  e.kind = RuntimeEventKind::files_dropped;
  e.filesDropped = d;
  VORLIN_TRY(dispatchEvent(rt, app, e));

  char buf[kDropPayloadBytes];
  ByteWriter w(buf, sizeof buf);
  Status emitted = writeDropPayload(w, d);
  if (emitted) emitted = emitWindowEvent(rt, d.windowId, "drop:files", w.view());
  if (!emitted) {
    const TraceField fields[] = {{"window_id", TraceValue::ofU64(d.windowId)}};
    logEmitFailure(rt, "drop.files.emit_failed", emitted.error(), fields);
  }
  rt.frameNeeded = true;
  rt.redrawLevel = 2;
  return {};
}

}  // namespace vorlin::runtime::flow
