// Building the automation snapshot from the runtime record. It reads state
// and changes nothing but the calling thread's snapshot buffers.
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "vorlin/root/clock.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/widget/tokens.hpp"

namespace vorlin::runtime::flow {
namespace {

namespace snap = automation::snapshot;

// The lists of the latest snapshot built on this thread; every snapshot
// reuses them, so building one allocates nothing after the first.
using SnapshotScratch = LazyTls<snap::SnapshotBuffers>;

uint64_t uptimeNs(const Runtime& rt) noexcept {
  const __int128 now = clock::nowNanoseconds();
  const __int128 start = rt.automationStartNs;
  if (start == 0 || now <= start) return 0;
  const __int128 up = now - start;
  return up > static_cast<__int128>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(up);
}

uint32_t publisherPid() noexcept {
  const pid_t pid = ::getpid();
  return pid > 0 ? static_cast<uint32_t>(pid) : 0;
}

// The per-stage summary while profiling is on.
std::optional<std::span<const snap::AutomationFrameProfileStage>> automationFrameProfile(
    const Runtime& rt, snap::SnapshotBuffers& buffers) noexcept {
  if (!rt.frameProfile.enabled) return std::nullopt;
  auto& stages = buffers.frameProfile;
  static_assert(snap::kFrameProfileStages == kFrameProfileStageCount);
  for (size_t i = 0; i < snap::kFrameProfileStages; ++i) {
    const FrameProfileStats s = rt.frameProfile.stats(static_cast<FrameProfileStage>(i));
    stages[i] = {snap::kFrameProfileStageNames[i], s.p50, s.p90, s.max, s.totalCount};
  }
  return std::span<const snap::AutomationFrameProfileStage>(stages, snap::kFrameProfileStages);
}

// The status item as the platform took it: its title and the first 32
// entries of its menu.
std::optional<snap::AutomationSnapshotTray> tray(const Runtime& rt, snap::SnapshotBuffers& buffers) noexcept {
  if (!rt.statusItemPresent) return std::nullopt;
  const size_t n = std::min(rt.statusItems.size(), snap::kMaxTrayItems);
  auto& items = buffers.trayItems;
  for (size_t i = 0; i < n; ++i) {
    const auto& e = rt.statusItems[i];
    items[i] = {e.label.view(), e.command.view(), e.itemId, e.separator, e.enabled};
  }
  return snap::AutomationSnapshotTray{rt.statusItemTitle.view(),
                                      std::span<const snap::AutomationSnapshotTrayItem>(items, n)};
}

// The players as the app's effects last published them to the mirror.
std::optional<snap::AutomationSnapshotAudio> audioPlayer(const RuntimeMediaMirror& m) noexcept {
  if (!m.audioPresent) return std::nullopt;
  snap::AutomationSnapshotAudio a;
  a.key = m.audioKey;
  a.playing = m.audioPlaying;
  a.buffering = m.audioBuffering;
  a.source = snap::audioSourceName(m.audioSourceKind);
  a.positionMs = m.audioPositionMs;
  a.durationMs = m.audioDurationMs;
  a.spectrumEvents = m.audioSpectrumCount;
  std::copy(std::begin(m.audioSpectrumBands), std::end(m.audioSpectrumBands), a.spectrumBands);
  return a;
}

std::optional<snap::AutomationSnapshotVideo> videoPlayer(const RuntimeMediaMirror& m) noexcept {
  if (m.videoState == 0) return std::nullopt;
  snap::AutomationSnapshotVideo v;
  v.key = m.videoKey;
  v.surface = m.videoSurface > 0 ? static_cast<uint64_t>(m.videoSurface) : 0;
  v.playing = m.videoPlaying;
  v.buffering = m.videoBuffering;
  v.loop = m.videoLoop;
  v.muted = m.videoMuted;
  v.source = snap::videoSourceName(m.videoSourceKind);
  v.positionMs = m.videoPositionMs;
  v.durationMs = m.videoDurationMs;
  v.width = m.videoWidth;
  v.height = m.videoHeight;
  return v;
}

using widget_semantics::WidgetSemanticsNode;

uint32_t clampU32(uint64_t v) noexcept { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// A length of a content box: negative and NaN give 0.
float boxLength(float v) noexcept { return v > 0 ? v : 0; }

// The rendered and visible items of a virtual list node; none for any
// other node, a list without items or item extent, or a content box
// without area.
std::optional<snap::WidgetVirtualRange> virtualRange(const WidgetLayoutNode& node) noexcept {
  const Widget& w = node.widget;
  if (w.virtualized == 0 || w.itemCount == 0 || !(w.itemExtent > 0)) return std::nullopt;
  const float width = boxLength(node.frame.width - w.padding[1] - w.padding[3]);
  const float height = boxLength(node.frame.height - w.padding[0] - w.padding[2]);
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  const tokens::VirtualListRange r = tokens::virtualListRange(
      tokens::VirtualListRequest{w.itemCount, w.overscan, w.itemExtent, w.gap, height, w.value});
  return snap::WidgetVirtualRange{clampU32(r.start), clampU32(r.end), clampU32(r.first), clampU32(r.last),
                                  clampU32(r.end - r.start)};
}

// The node's context-menu items copied into the snapshot's pool, as many
// as still fit.
std::span<const snap::AutomationSnapshotMenuItem> contextMenu(const WidgetLayoutNode& node,
                                                              snap::SnapshotBuffers& buffers) noexcept {
  auto& pool = buffers.contextMenuItems;
  const size_t first = pool.size();
  for (const WidgetMenuEntry& item : node.widget.contextMenuEntries) {
    if (!pool.push({item.label, item.enabled != 0, item.separator != 0})) break;
  }
  return pool.span().subspan(first);
}

// On/off controls and selectable items are selected by a value of at least
// one half as well.
bool selectsByValue(WidgetRole role) noexcept {
  switch (role) {
    case WidgetRole::tab:
    case WidgetRole::checkbox:
    case WidgetRole::radio:
    case WidgetRole::switch_:
    case WidgetRole::listitem:
    case WidgetRole::gridcell:
      return true;
    default:
      return false;
  }
}

// Accessibility entry `index` of canvas view `v` as automation sees it:
// bounds in window coordinates, the view's interaction ids folded into the
// entry's own state flags, and the menu and virtual range of the entry's
// layout node.
snap::AutomationSnapshotWidget widgetEntry(const view::RuntimeView& v, bool windowFocused, size_t index,
                                           const view_widget_tree::CanvasWidgetNodeIndex& nodes,
                                           snap::SnapshotBuffers& buffers) noexcept {
  const auto entries = v.widgets.semantics.span();
  const WidgetSemanticsNode& e = entries[index];
  const auto& ids = v.widgets;
  const uint64_t id = e.id;
  snap::AutomationSnapshotWidget w;
  w.windowId = v.windowId;
  w.viewLabel = v.label.view();
  w.widgetId = id;
  w.role = snap::widgetRoleName(static_cast<uint8_t>(e.role));
  w.name = e.label;
  if (e.parent && *e.parent < entries.size()) w.parent = entries[*e.parent].id;
  w.text = e.text;
  w.placeholder = e.placeholder;
  w.grid.rowIndex = e.rowIndex;
  w.grid.columnIndex = e.columnIndex;
  w.grid.rowCount = e.rowCount;
  if (e.rowCount) w.grid.columnCount = e.columnCount;
  if (e.selection) w.selection = snap::WidgetTextRange{e.selection->start, e.selection->end};
  if (e.composition) w.composition = snap::WidgetTextRange{e.composition->start, e.composition->end};
  if (e.scroll.valid) w.scroll = snap::WidgetScroll{e.scroll.offset, e.scroll.viewport, e.scroll.content};
  w.x = e.bounds.x + v.frame.x;
  w.y = e.bounds.y + v.frame.y;
  w.width = e.bounds.width;
  w.height = e.bounds.height;
  if (e.list) w.listPosition = snap::WidgetListPosition{e.list->index, e.list->count};
  w.value = e.value;

  auto& st = w.state;
  // A focused widget id of 0 means that no widget holds the focus, so an
  // entry without an id is never focused by id (as with hover and press).
  st.focused = e.focused || (id != 0 && windowFocused && v.focused && id == ids.focusedWidgetId);
  st.enabled = !e.disabled;
  st.hovered = e.hovered || (id != 0 && id == ids.hoveredWidgetId);
  st.pressed = e.pressed || (id != 0 && id == ids.pressedWidgetId);
  st.selected = e.selected || (e.value && *e.value >= 0.5f && selectsByValue(e.role));
  st.expanded = e.expanded.value_or(false);
  st.expandable = e.expanded.has_value();
  st.required = e.required;
  st.readOnly = e.readOnly;
  st.invalid = e.invalid;

  const auto& a = e.actions;
  w.actions = {a.focus,        a.press,  a.toggle, a.increment, a.decrement, a.setText,
               a.setSelection, a.select, a.drag,   a.dropFiles, a.dismiss};

  if (id != 0) {
    if (const auto node = view_widget_tree::findWidgetNode(v, id, &nodes)) {
      const WidgetLayoutNode& n = v.widgets.layoutNodes[*node];
      w.contextMenu = contextMenu(n, buffers);
      w.virtualRange = virtualRange(n);
    }
  }
  return w;
}

// Lists the accessibility entries of window `w`'s canvas views, in view
// slot order, until the snapshot's widget list is full.
void gatherWidgets(const Runtime& rt, const window_storage::RuntimeWindow& w, snap::SnapshotBuffers& buffers) noexcept {
  auto& widgets = buffers.widgets;
  for (const view::RuntimeView& v : rt.views) {
    if (v.windowId != w.id || v.kind != ViewKind::gpu_surface) continue;
    // Each entry finds its layout node by id: hashed, a view of a thousand
    // widgets costs a thousand lookups rather than a million comparisons.
    view_widget_tree::CanvasWidgetNodeIndex nodes;
    nodes.build(v.widgets.layoutNodes.span());
    for (size_t i = 0; i < v.widgets.semantics.size(); ++i) {
      if (widgets.full()) return;
      (void)widgets.push(widgetEntry(v, w.focused, i, nodes, buffers));
    }
  }
}

// Fills what the accessibility listing reads (writeA11yText reads the
// windows, views and widgets and nothing else), so that the listing of
// accessibilitySnapshot and of automationSnapshot are the same bytes.
void fillListed(Runtime& rt, std::string_view label, snap::SnapshotBuffers& buffers,
                snap::AutomationSnapshot& s) noexcept {
  size_t windows = 0;
  size_t views = 0;
  buffers.widgets.clear();
  buffers.contextMenuItems.clear();
  if (rt.windows.size() == 0) {
    // Without windows the surface stands in, so a listing always has a root.
    buffers.windows[0] = {1, label, 0, 0, rt.lastSurface.width, rt.lastSurface.height, true};
    windows = 1;
  } else {
    const size_t count = std::min(rt.windows.size(), snap::kMaxWindows);
    for (size_t i = 0; i < count; ++i) {
      const auto& w = rt.windows[i];
      const std::string_view title = w.title.empty() ? label : w.title.view();
      buffers.windows[windows++] = {w.id, title, w.frame.x, w.frame.y, w.frame.width, w.frame.height, w.focused};
      if (views < snap::kMaxListedViews) {
        views += window_view_runtime::listViews(
            rt, w.id, std::span<view::ViewInfo>(buffers.views + views, snap::kMaxListedViews - views));
      }
      gatherWidgets(rt, w, buffers);
    }
  }
  s.widgets = buffers.widgets.span();
  s.windows = std::span<const snap::AutomationSnapshotWindow>(buffers.windows, windows);
  s.views = std::span<const view::ViewInfo>(buffers.views, views);
}

}  // namespace

snap::AutomationSnapshot accessibilitySnapshot(Runtime& rt, std::string_view label) noexcept {
  snap::AutomationSnapshot s;
  s.label = label;
  fillListed(rt, label, *SnapshotScratch::get(), s);
  return s;
}

snap::AutomationSnapshot automationSnapshot(Runtime& rt, std::string_view label) noexcept {
  snap::AutomationSnapshot s;
  s.label = label;
  auto& buffers = *SnapshotScratch::get();
  fillListed(rt, label, buffers, s);

  s.frame = rt.lastPublishedFrame.frameNumber;
  s.commands = rt.lastPublishedFrame.commands;
  s.runtimeUptimeNs = uptimeNs(rt);
  s.dispatchErrors = rt.dispatchErrors;
  s.droppedTraceRecords = rt.droppedTraceRecords;
  s.publisherPid = publisherPid();
  s.markupWatch = false;  // nothing arms markup watching
  s.frameProfile = automationFrameProfile(rt, buffers);
  s.tray = tray(rt, buffers);
  s.audio = audioPlayer(rt.mediaMirror);
  s.video = videoPlayer(rt.mediaMirror);

  const size_t errors = std::min(rt.dispatchErrorRing.size(), snap::kMaxErrors);
  for (size_t i = 0; i < errors; ++i) {
    const auto& d = rt.dispatchErrorRing[i];
    buffers.errors[i] = {d.timestampNs, d.name, d.event.view(), d.detail.view()};
  }
  s.errors = std::span<const snap::AutomationSnapshotError>(buffers.errors, errors);

  if (rt.hasDefaultWindowSource) s.defaultSource = rt.defaultWindowSource.view();
  return s;
}

}  // namespace vorlin::runtime::flow
