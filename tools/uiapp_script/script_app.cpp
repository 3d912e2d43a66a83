#include "script_app.hpp"

#include <algorithm>
#include <cstring>

#include "script_output.hpp"

namespace vorlin::tools::uiapp_script {

namespace ua = runtime::ui_app;

ua::CaptureOutcome deepCopyMsgValue(ScriptMsg& out, const ScriptMsg& in, ua::CaptureArena& arena) noexcept {
  out = in;
  return ua::deepCopyMsgValue(out.text, in.text, arena);
}

std::string slotWindowLabel(uint32_t n) { return "slot" + std::to_string(n); }
std::string slotCanvasLabel(uint32_t n) { return "slot" + std::to_string(n) + "-canvas"; }

bool declare(Declarations& d, const ScriptLine& l) {
  switch (l.kind) {
    case LineKind::el: {
      const Element e{.id = l.id,
                      .parent = l.parent,
                      .enter = l.enter,
                      .leave = l.leave,
                      .kind = l.widgetKind,
                      .text = l.text,
                      .value = l.value,
                      .opening = l.opening,
                      .height = l.height,
                      .tweenMs = l.tweenMs,
                      .easing = l.easing,
                      .delayMs = l.delayMs,
                      .anchored = l.anchored,
                      .hidden = l.hidden,
                      .disabled = l.disabled};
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
      std::erase_if(d.elements, [&](const Element& e) { return e.id == l.id; });
      return true;
    case LineKind::slot:
      d.slots[l.view] = true;
      return true;
    case LineKind::pane: {
      PaneLine p{l.label, {l.frame[0], l.frame[1], l.frame[2], l.frame[3]}, l.region, l.url, l.token};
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
      d.videos[l.view] = VideoLine{l.label, l.loop, l.muted, l.autoplay};
      return true;
    case LineKind::novideo:
      d.videos.erase(l.view);
      return true;
    case LineKind::anim: {
      AnimLine a{l.id, l.from, l.to, l.rotation};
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
      if (msg.slot <= kMaxScriptSlots) m.pending.slots[msg.slot] = m.applied.slots[msg.slot] = false;
      break;
  }
}

// The elements under `parent`, each with its hover messages and its own
// children, built into the arena.
Status buildChildren(std::span<Widget>& out, ui::Ui& builder, const Declarations& d, uint64_t parent, int depth) {
  out = {};
  if (depth > 64) return {};
  size_t count = 0;
  for (const auto& e : d.elements) count += e.parent == parent ? 1 : 0;
  if (count == 0) return {};
  std::span<Widget> kids = builder.widgets(count);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  size_t i = 0;
  for (const auto& e : d.elements) {
    if (e.parent != parent) continue;
    Widget& w = kids[i++];
    w.kind = e.kind.value_or(WidgetKind::column);
    w.id = e.id;
    if (e.text) w.text = builder.text(*e.text);
    if (e.value) w.value = *e.value;
    if (e.tweenMs) w.splitTweenMs = *e.tweenMs;
    if (e.easing) w.splitEasing = *e.easing;
    if (e.opening) w.splitOpeningFraction = *e.opening;
    if (e.anchored) w.anchored = w.anchoredSurface = 1;
    if (e.delayMs) w.tooltipDelayMs = *e.delayMs;
    w.hidden = e.hidden ? 1 : 0;
    w.disabled = e.disabled ? 1 : 0;
    // Web panes find an element by this semantics label.
    w.accessibilityLabel = builder.text("el" + std::to_string(e.id));
    for (float& p : w.padding) p = 2;
    // The record says which widgets send hover messages: the view keeps
    // only those in its hover chain when it installs a tree.
    w.hasHoverHandler = e.enter || e.leave ? 1 : 0;
    // An element without children still takes room, as the widgets it
    // stands for would: only a widget that shows keeps its hover.
    w.minHeight = 8;
    if (e.height) w.frame.height = *e.height;
    if (e.enter) {
      builder.message(e.id, ui::HandlerKind::hover_enter, ScriptMsg{ScriptMsg::Kind::text, builder.text(*e.enter), 0});
    }
    if (e.leave) {
      builder.message(e.id, ui::HandlerKind::hover_leave, ScriptMsg{ScriptMsg::Kind::text, builder.text(*e.leave), 0});
    }
    std::span<Widget> grand;
    VORLIN_TRY(buildChildren(grand, builder, d, e.id, depth + 1));
    w.children = grand;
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

Status scriptWindowView(Widget& out, ui::Ui& builder, const ScriptModel& m, std::string_view label) {
  VORLIN_TRY(buildRoot(out, builder, m.applied));
  for (uint32_t n = 1; n <= kMaxScriptSlots; ++n) {
    if (label == slotWindowLabel(n)) declareVideoOf(builder, m.applied, n);
  }
  return {};
}

struct SlotLabels {
  std::string window[kMaxScriptSlots + 1], canvas[kMaxScriptSlots + 1];
  SlotLabels() {
    for (uint32_t n = 1; n <= kMaxScriptSlots; ++n) {
      window[n] = slotWindowLabel(n);
      canvas[n] = slotCanvasLabel(n);
    }
  }
};
const SlotLabels& slotLabels() {
  static const SlotLabels labels;
  return labels;
}

std::span<const ua::WindowDeclarationOf<ScriptMsg>> scriptWindows(
    const ScriptModel& m, std::span<ua::WindowDeclarationOf<ScriptMsg>> scratch) {
  size_t n = 0;
  for (uint32_t s = 1; s <= kMaxScriptSlots && n < scratch.size(); ++s) {
    if (!m.applied.slots[s]) continue;
    auto& d = scratch[n++];
    d = {};
    d.label = slotLabels().window[s];
    d.canvasLabel = slotLabels().canvas[s];
    d.title = d.label;
    d.width = 200;
    d.height = 150;
    d.onClose = ScriptMsg{ScriptMsg::Kind::closed, {}, s};
  }
  return scratch.first(n);
}

}  // namespace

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
