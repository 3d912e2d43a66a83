/*
 * Turns the declaration lines of a script into what the UI loop builds: a widget tree, extra
 * windows and videos. `declare` edits one `Declarations` value, while the view and window
 * callbacks read `applied` alone, so an edit to `pending` shows once it has been applied. Messages
 * come back through `scriptUpdate`, which writes them out as `msg` lines and, when a window is
 * closed, also changes the model. `scriptOptions` ties the callbacks together for the loop.
 */
#include "script_app.hpp"

#include <algorithm>
#include <cstring>

#include "script_output.hpp"

namespace vorlin::tools::uiapp_script {

namespace ua = runtime::ui_app;

ua::CaptureOutcome deepCopyMsgValue(ScriptMsg& out, const ScriptMsg& in, ua::CaptureArena& arena) noexcept {
  // This copies the kind and slot, but leaves `out.text` viewing the bytes of `in`. The next call
  // replaces that view, and since text is the one borrowing member, its outcome stands for the
  // whole message.
  out = in;
  return ua::deepCopyMsgValue(out.text, in.text, arena);
}

// `scriptWindows` declares a window under this label and `scriptWindowView` recognises it by
// comparing with the same string, so both must keep using this function.
std::string slotWindowLabel(uint32_t n) { return "slot" + std::to_string(n); }
std::string slotCanvasLabel(uint32_t n) { return "slot" + std::to_string(n) + "-canvas"; }

bool declare(Declarations& d, const ScriptLine& l) {
  switch (l.kind) {
    case LineKind::el: {
      const Element e{.id = l.id, .parent = l.parent, .options = l.el};
      // An element of the same id is replaced in its place.
      for (auto& x : d.elements) {
        if (x.id == l.id) {
          x = e;
          return true;
        }
      }
      d.elements.push_back(e);
      return true;
    }
    case LineKind::rm:
      // Only the element itself goes. Its children stay declared, and `buildRoot` hangs them under
      // the root until an element with that id is declared again.
      std::erase_if(d.elements, [&](const Element& e) { return e.id == l.id; });
      return true;
    case LineKind::slot:
      d.slots[l.view] = true;
      return true;
    case LineKind::pane: {
      PaneLine p{l.label, {l.frame[0], l.frame[1], l.frame[2], l.frame[3]}, l.region, l.url, l.token};
      // Panes are keyed by label. A repeated label replaces the whole record, so a region, url or
      // token that the new line omits is cleared, not kept.
      for (auto& x : d.panes) {
        if (x.label == l.label) {
          x = p;
          return true;
        }
      }
      d.panes.push_back(p);
      return true;
    }
    case LineKind::nopane:
      std::erase_if(d.panes, [&](const PaneLine& p) { return p.label == l.label; });
      return true;
    case LineKind::video:
      // Each view holds one video, and a later line overwrites it. The line's `label` carries the
      // source here.
      d.videos[l.view] = VideoLine{l.label, l.loop, l.muted, l.autoplay};
      return true;
    case LineKind::novideo:
      d.videos.erase(l.view);
      return true;
    case LineKind::anim: {
      AnimLine a{l.id, l.from, l.to, l.rotation};
      // One record per object: a new line drops the earlier from, to and rotation values even if
      // it gives only one of them.
      for (auto& x : d.anims) {
        if (x.object == l.id) {
          x = a;
          return true;
        }
      }
      d.anims.push_back(a);
      return true;
    }
    case LineKind::chrome:
      d.chrome = ChromeLine{l.before, l.after, l.count, l.max};
      return true;
    default:
      return false;
  }
}

namespace {

void scriptUpdate(ScriptModel& m, const ScriptMsg& msg, runtime::effects::Effects<ScriptMsg>&) {
  switch (msg.kind) {
    case ScriptMsg::Kind::text:
      emitLine("msg " + std::string(msg.text));
      break;
    case ScriptMsg::Kind::refresh:
      break;
    case ScriptMsg::Kind::closed:
      // The user closed the window: it is no longer declared.
      emitLine("msg close " + std::to_string(msg.slot));
      // Both copies must be cleared. With only `applied` cleared, the next apply would bring the
      // window back from `pending`; with only `pending` cleared, `scriptWindows` would still list
      // it. The bound is inclusive because the arrays have one entry more than the highest slot.
      if (msg.slot <= kMaxScriptSlots) m.pending.slots[msg.slot] = m.applied.slots[msg.slot] = false;
      break;
  }
}

// Widget `w` as element `e` declares it, its children aside; `copy` counts
// the siblings a repeated line stands for.
void buildElement(Widget& w, ui::Ui& builder, const Element& e, uint32_t copy) {
  const ElementOptions& o = e.options;
  w.kind = o.kind.value_or(WidgetKind::column);
  const uint64_t first = o.widgetId.value_or(e.id);
  // Copies take consecutive ids: element 40 repeated three times gives 40, 41 and 42. Zero means
  // no id and stays zero for every copy.
  w.id = first == 0 ? 0 : first + copy;
  // Optional values are written only when the line gives them, so otherwise the widget's own
  // default stands.
  if (o.text) w.text = builder.text(*o.text);
  if (o.value) w.value = *o.value;
  if (o.tweenMs) w.splitTweenMs = *o.tweenMs;
  if (o.easing) w.splitEasing = *o.easing;
  if (o.opening) w.splitOpeningFraction = *o.opening;
  if (o.anchored) w.anchored = w.anchoredSurface = 1;
  if (o.delayMs) w.tooltipDelayMs = *o.delayMs;
  w.hidden = o.hidden ? 1 : 0;
  w.disabled = o.disabled ? 1 : 0;
  w.autofocus = o.autofocus ? 1 : 0;
  w.windowDrag = o.drag ? 1 : 0;
  w.hoverable = o.hoverable ? 1 : 0;
  // A hoverable chart details the sample under the pointer.
  w.chartHoverDetail = o.hoverable && w.kind == WidgetKind::chart ? 1 : 0;
  w.actions.press = o.press ? 1 : 0;
  if (o.command) w.action = builder.text(*o.command);
  if (o.samples) {
    // The script gives only the number of samples; each one has the value 1.
    const std::vector<float> ones(*o.samples, 1.0f);
    o.series = ChartSeries{};
    o.series.values = builder.downsampledChartCopy(ones);
    o.series.kind = static_cast<uint8_t>(o.bars ? ChartSeriesKind::bar : ChartSeriesKind::line);
    w.chartSeries = {&o.series, 1};
  }
  w.lineNumbers = o.lines ? 1 : 0;
  w.virtualized = o.virtualList ? 1 : 0;
  if (o.elastic) w.scrollPhysics = 2;
  w.modal = o.modal ? 1 : 0;
  w.selected = o.selected ? 1 : 0;
  if (o.expanded) w.expanded = 1;
  if (o.level) w.treeLevel = *o.level;
  if (o.group) {
    w.textGroupId = o.group->first;
    w.textGroupOffset = o.group->second;
  }
  if (o.role) w.role = static_cast<uint8_t>(*o.role);
  if (o.opacity) w.opacity = *o.opacity;
  if (o.scrollX) w.scrollX = *o.scrollX;
  if (o.axes) w.scrollAxes = *o.axes;
  if (o.transform) {
    const auto& t = *o.transform;
    w.transform = {t[0], t[1], t[2], t[3], t[4], t[5]};
  }
  if (o.menu) {
    WidgetMenuEntry* entries = ui::element_detail::arenaArray<WidgetMenuEntry>(builder, o.menu->size());
    // This function returns no status, so if the array can't be had the widget is built without
    // its menu and the build goes on.
    if (entries != nullptr) {
      for (size_t i = 0; i < o.menu->size(); ++i) {
        const MenuEntryLine& m = (*o.menu)[i];
        entries[i] = WidgetMenuEntry{builder.text(m.label), uint8_t(m.enabled ? 1 : 0), uint8_t(m.separator ? 1 : 0)};
      }
      w.contextMenuEntries = {entries, o.menu->size()};
    }
  }
  // Web panes find an element by its semantics label, `el<ID>` unless the
  // line gives one.
  w.accessibilityLabel = builder.text(o.label ? *o.label : "el" + std::to_string(e.id));
  for (float& p : w.padding) p = 2;
  // The record says which widgets send hover messages: the view keeps
  // only those in its hover chain when it installs a tree.
  w.hasHoverHandler = o.enter || o.leave ? 1 : 0;
  // An element without children still takes room, as the widgets it
  // stands for would: only a widget that shows keeps its hover.
  w.minHeight = 8;
  if (o.height) w.frame.height = *o.height;
  if (o.width) w.frame.width = *o.width;
  if (o.x) w.frame.x = *o.x;
  if (o.y) w.frame.y = *o.y;
  // Messages are registered by widget id, so a widget without one can't send any. Anything that
  // must also apply to such widgets belongs above this return.
  if (w.id == 0) return;
  // Every copy of a repeated element registers the same text under its own id, so the output
  // doesn't tell which copy was entered.
  if (o.enter) {
    builder.message(w.id, ui::HandlerKind::hover_enter, ScriptMsg{ScriptMsg::Kind::text, builder.text(*o.enter), 0});
  }
  if (o.leave) {
    builder.message(w.id, ui::HandlerKind::hover_leave, ScriptMsg{ScriptMsg::Kind::text, builder.text(*o.leave), 0});
  }
}

// The elements under `parent`, each with its hover messages and its own
// children (a repeated element's under its first copy), built into the arena.
Status buildChildren(std::span<Widget>& out, ui::Ui& builder, const Declarations& d, uint64_t parent, int depth) {
  out = {};
  // The root's children are built at depth 0, so 65 levels are built and deeper ones are left out
  // without an error. The limit also ends the recursion for an element of id 0 under the root,
  // which would be its own child.
  if (depth > 64) return {};
  size_t count = 0;
  for (const auto& e : d.elements) count += e.parent == parent ? e.options.repeat : 0;
  if (count == 0) return {};
  std::span<Widget> kids = builder.widgets(count);
  // The count is above zero here, so an empty span can only mean that the allocation failed.
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  // Index of the current element's first copy. Siblings with repeats 1, 3 and 2 need six widgets
  // and start at 0, 1 and 4.
  size_t i = 0;
  for (const auto& e : d.elements) {
    if (e.parent != parent) continue;
    for (uint32_t copy = 0; copy < e.options.repeat; ++copy) buildElement(kids[i + copy], builder, e, copy);
    std::span<Widget> grand;
    // Children are looked up by the script's element id, not the widget id, so a line that
    // overrides the widget id keeps its children.
    VORLIN_TRY(buildChildren(grand, builder, d, e.id, depth + 1));
    kids[i].children = grand;
    i += e.options.repeat;
  }
  out = kids;
  return {};
}

void declareVideoOf(ui::Ui& builder, const Declarations& d, uint32_t view) {
  const auto it = d.videos.find(view);
  if (it == d.videos.end()) return;
  ui::VideoDeclaration v;
  v.present = true;
  v.source = builder.text(it->second.source);
  v.loop = it->second.loop;
  v.muted = it->second.muted;
  v.autoplay = it->second.autoplay;
  builder.declareVideo(v);
}

// Elements whose parent is no element hang under the root.
Status buildRoot(Widget& out, ui::Ui& builder, const Declarations& d) {
  Declarations rooted;
  const Declarations* use = &d;
  bool orphans = false;
  for (const auto& e : d.elements) {
    if (e.parent == 0) continue;
    bool found = false;
    for (const auto& p : d.elements) found = found || p.id == e.parent;
    orphans = orphans || !found;
  }
  // The parents are changed in a copy, made only when needed. If element 5 names a missing parent
  // 9, it shows under the root now and moves under 9 in a build after 9 is applied.
  if (orphans) {
    rooted = d;
    for (auto& e : rooted.elements) {
      bool found = e.parent == 0;
      for (const auto& p : d.elements) found = found || p.id == e.parent;
      if (!found) e.parent = 0;
    }
    use = &rooted;
  }
  out.kind = WidgetKind::column;
  out.frame = {0, 0, 0, 0};
  std::span<Widget> kids;
  VORLIN_TRY(buildChildren(kids, builder, *use, 0, 0));
  out.children = kids;
  return {};
}

Status scriptView(Widget& out, ui::Ui& builder, const ScriptModel& m) {
  VORLIN_TRY(buildRoot(out, builder, m.applied));
  declareVideoOf(builder, m.applied, kMainView);
  return {};
}

// Every slot window shows the same elements as the main view; the label only selects which video
// is declared. A label that matches no slot gets no video.
Status scriptWindowView(Widget& out, ui::Ui& builder, const ScriptModel& m, std::string_view label) {
  VORLIN_TRY(buildRoot(out, builder, m.applied));
  for (uint32_t n = 1; n <= kMaxScriptSlots; ++n) {
    if (label == slotWindowLabel(n)) declareVideoOf(builder, m.applied, n);
  }
  return {};
}

struct SlotLabels {
  // Entry 0 is left unused so that the index is the slot number.
  std::string window[kMaxScriptSlots + 1], canvas[kMaxScriptSlots + 1];
  SlotLabels() {
    for (uint32_t n = 1; n <= kMaxScriptSlots; ++n) {
      window[n] = slotWindowLabel(n);
      canvas[n] = slotCanvasLabel(n);
    }
  }
};
const SlotLabels& slotLabels() {
  // Built on the first call and kept until the program ends, so views of these strings outlive the
  // call that takes them.
  static const SlotLabels labels;
  return labels;
}

std::span<const ua::WindowDeclarationOf<ScriptMsg>> scriptWindows(
    const ScriptModel& m, std::span<ua::WindowDeclarationOf<ScriptMsg>> scratch) {
  size_t n = 0;
  // The result is packed: with slots 1 and 3 open, entries 0 and 1 hold `slot1` and `slot3`. Once
  // `scratch` is full, higher slots are left out.
  for (uint32_t s = 1; s <= kMaxScriptSlots && n < scratch.size(); ++s) {
    if (!m.applied.slots[s]) continue;
    auto& d = scratch[n++];
    d = {};
    d.label = slotLabels().window[s];
    d.canvasLabel = slotLabels().canvas[s];
    d.title = d.label;
    d.width = 200;
    d.height = 150;
    // The slot number travels in the message, which is how `scriptUpdate` knows which slot to
    // clear.
    d.onClose = ScriptMsg{ScriptMsg::Kind::closed, {}, s};
  }
  return scratch.first(n);
}

}  // namespace

// The callbacks are plain functions without captured state, so whatever they need to remember
// between calls has to live in `ScriptModel`.
ScriptApp::Options scriptOptions() {
  ScriptApp::Options o;
  o.canvasLabel = kMainCanvas;
  o.appId = "dev.vorlin.uiapp-script";
  o.update = &scriptUpdate;
  o.view = &scriptView;
  o.windowView = &scriptWindowView;
  o.windowsFn = &scriptWindows;
  installShellHooks(o);
  return o;
}

}  // namespace vorlin::tools::uiapp_script
