/*
 * Writes the script tool's platform calls and view state to standard output as text lines.
 * recordPlatformCalls saves a service table in the one shared recorder and puts wrappers in its
 * slots; a wrapper prints its arguments and then forwards to the saved slot with the saved
 * context. Accessibility lists take another path: they are kept in the recorder by view label
 * until printAccessibility prints them. The animation and damage printers and printPaneUpdate do
 * not use the recorder and print what they are handed. Every line goes out through emitLine, with
 * most numbers formatted by numberText.
 */
#include "script_output.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "support/edit_event_words.hpp"

namespace vorlin::tools::uiapp_script {

namespace {

using platform::types::MediaSurfaceBinding;
using platform::types::PlatformServices;
using platform::types::PlatformViewUpdate;
using platform::types::Rect;
using platform::types::Text;
using platform::types::WidgetAccessibilityNode;
using platform::types::WidgetAccessibilityUpdate;

// An accessibility record as published, its texts copied: the platform's
// texts are valid only during the call.
struct PublishedRecord {
  // The copied node still carries its own text members, which point at the publisher's memory.
  // After the call, read the strings below instead of node.label and the like.
  WidgetAccessibilityNode node;
  std::string label, valueText, placeholder;
};

// One instance serves the whole process, because the slots are plain function pointers and the
// wrappers ignore the context they are given. Recording a second table therefore redirects the
// wrappers of the first one to the second's saved slots.
struct Recorder {
  PlatformServices original{};
  // The last list published for each canvas view, by label.
  std::map<std::string, std::vector<PublishedRecord>, std::less<>> published;
  void line(const std::string& text) const { emitLine(text); }
};
Recorder recorder;

// The most records a view publishes, as the platform's slot takes them.
constexpr size_t kMaxAccessibilityRecords = 64;

std::string rectText(Rect r) {
  return numberText(r.x) + " " + numberText(r.y) + " " + numberText(r.width) + " " + numberText(r.height);
}

// The line is printed before forwarding, so it appears even when the saved slot fails, and it
// stands ahead of anything that slot prints. The status goes back to the caller unchanged. The
// other forwarding wrappers work the same way.
Status updateView(void*, uint64_t windowId, Text label, const PlatformViewUpdate& update) noexcept {
  std::string line = "call updateView " + std::string(label);
  // An update without a frame prints the label alone, so a missing frame in the output means the
  // update carried none, not that the frame was empty.
  if (update.hasFrame) line += " frame " + rectText(update.frame);
  recorder.line(line);
  return recorder.original.updateView(recorder.original.context, windowId, label, update);
}

Status requestGpuSurfaceFrame(void*, uint64_t windowId, Text label) noexcept {
  recorder.line("call requestGpuSurfaceFrame " + std::string(label));
  return recorder.original.requestGpuSurfaceFrame(recorder.original.context, windowId, label);
}

Status videoLoad(void*, Text path, uint64_t token, const MediaSurfaceBinding& binding) noexcept {
  recorder.line("call videoLoad " + std::string(path) + " " + std::to_string(token));
  return recorder.original.videoLoad(recorder.original.context, path, token, binding);
}

Status videoLoadUrl(void*, Text url, uint64_t token, const MediaSurfaceBinding& binding) noexcept {
  recorder.line("call videoLoadUrl " + std::string(url) + " " + std::to_string(token));
  return recorder.original.videoLoadUrl(recorder.original.context, url, token, binding);
}

Status setWindowDragRegions(void*, uint64_t windowId, std::span<const platform::types::DragRegion> regions) noexcept {
  // The count covers plain regions and holes together, and equals the number of indented lines
  // that follow.
  recorder.line("call setWindowDragRegions " + std::to_string(windowId) + " " + std::to_string(regions.size()));
  for (const auto& r : regions) recorder.line((r.exclude != 0 ? "  hole " : "  region ") + rectText(r.rect));
  return recorder.original.setWindowDragRegions(recorder.original.context, windowId, regions);
}

Status startWindowDrag(void*, uint64_t windowId) noexcept {
  recorder.line("call startWindowDrag " + std::to_string(windowId));
  return recorder.original.startWindowDrag(recorder.original.context, windowId);
}

Status setViewCursor(void*, uint64_t windowId, Text label, uint8_t cursor) noexcept {
  // The cursor is an 8-bit integer; to_string promotes it, so it prints as a number and not as a
  // character.
  recorder.line("call setViewCursor " + std::string(label) + " " + std::to_string(cursor));
  return recorder.original.setViewCursor(recorder.original.context, windowId, label, cursor);
}

// The headless platform has no accessibility: the tool stands in for it,
// keeping each list for `a11y` and answering as a platform would.
Status updateWidgetAccessibility(void*, const WidgetAccessibilityUpdate& update) noexcept {
  recorder.line("call updateWidgetAccessibility " + std::string(update.label) + " " + std::to_string(update.count));
  // The check comes before the stored list is touched, so a refused publication leaves the view's
  // previous records in place. 64 records pass and 65 fail. A null pointer is accepted with a
  // count of zero, which empties the list.
  if (update.count > kMaxAccessibilityRecords || (update.count != 0 && update.nodes == nullptr)) {
    return fail(ErrorName::InvalidViewOptions);
  }
  // A publication replaces the view's whole list and is never merged into it. The first one for a
  // label creates its entry.
  auto& list = recorder.published[std::string(update.label)];
  list.clear();
  for (size_t i = 0; i < update.count; ++i) {
    const WidgetAccessibilityNode& n = update.nodes[i];
    list.push_back({n, std::string(n.label), std::string(n.valueText), std::string(n.placeholder)});
  }
  return {};
}

// Shared body of the wrappers that take only a context. Slot is a pointer to a data member of the
// service table, so the same code can pick the matching function out of the saved table. The name
// is passed separately because it is needed as text.
template <Status (*PlatformServices::*Slot)(void*)>
Status plain(const char* name) noexcept {
  recorder.line(std::string("call ") + name);
  return (recorder.original.*Slot)(recorder.original.context);
}

// Each such slot needs a function of its own, whose address recordPlatformCalls can store.
Status videoPlay(void*) noexcept { return plain<&PlatformServices::videoPlay>("videoPlay"); }
Status videoPause(void*) noexcept { return plain<&PlatformServices::videoPause>("videoPause"); }
Status videoStop(void*) noexcept { return plain<&PlatformServices::videoStop>("videoStop"); }

Status videoSeek(void*, uint64_t positionMs) noexcept {
  recorder.line("call videoSeek " + std::to_string(positionMs));
  return recorder.original.videoSeek(recorder.original.context, positionMs);
}
Status videoSetVolume(void*, float volume) noexcept {
  recorder.line("call videoSetVolume " + numberText(volume));
  return recorder.original.videoSetVolume(recorder.original.context, volume);
}
Status videoSetMuted(void*, bool muted) noexcept {
  recorder.line(std::string("call videoSetMuted ") + (muted ? "1" : "0"));
  return recorder.original.videoSetMuted(recorder.original.context, muted);
}
Status videoSetLoop(void*, bool loop) noexcept {
  recorder.line(std::string("call videoSetLoop ") + (loop ? "1" : "0"));
  return recorder.original.videoSetLoop(recorder.original.context, loop);
}

// `call showContextMenu LABEL TOKEN X Y`, then one line per item:
// `  item ID HEX enabled=0|1` or `  separator`.
Status showContextMenu(void*, const platform::types::ContextMenuRequest& request) noexcept {
  recorder.line("call showContextMenu " + std::string(request.label) + " " + std::to_string(request.token) + " " +
                numberText(request.x) + " " + numberText(request.y));
  for (const auto& item : request.items) {
    // A separator prints no id or label, even if the item carries them.
    if (item.separator) {
      recorder.line("  separator");
      continue;
    }
    recorder.line("  item " + std::to_string(item.itemId) + " " + edit_event_words::toHex(item.label) +
                  " enabled=" + (item.enabled ? "1" : "0"));
  }
  return recorder.original.showContextMenu(recorder.original.context, request);
}

}  // namespace

// NaN and the infinities are handled first to give them one fixed spelling, without a sign on NaN.
std::string numberText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  // Narrowing to float gives the shortest digits that identify the float: 0.1f widened to double
  // is about 0.10000000149, yet prints as 0.1. The shortest form may be an exponent, so 100000
  // prints as 1e+05. The result does not depend on the locale.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
  if (ec != std::errc{}) return "?";
  // to_chars writes no terminating zero, so the string is built from the range it returns.
  return std::string(buf, end);
}

// Only prints, forwarding nothing, and uses the same line form as the updateView wrapper, with the
// URL added.
void printPaneUpdate(void*, std::string_view label, const runtime::view::ViewUpdate& update) noexcept {
  std::string line = "call updateView " + std::string(label);
  if (update.frame) line += " frame " + rectText(*update.frame);
  if (update.url) line += " url " + std::string(*update.url);
  emitLine(line);
}

// Writes by length, since a string view need not end in a zero byte.
void emitLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void recordPlatformCalls(PlatformServices& s) {
  // The copy must be taken before any slot is replaced. For the same reason a table that already
  // holds the wrappers must not be passed again: they would be saved as the originals, and each
  // forwarding wrapper would then call itself without end.
  recorder.original = s;
  // Only filled slots are wrapped: an empty slot stays an unsupported service.
  if (s.updateView != nullptr) s.updateView = &updateView;
  if (s.requestGpuSurfaceFrame != nullptr) s.requestGpuSurfaceFrame = &requestGpuSurfaceFrame;
  if (s.setWindowDragRegions != nullptr) s.setWindowDragRegions = &setWindowDragRegions;
  if (s.setViewCursor != nullptr) s.setViewCursor = &setViewCursor;
  if (s.showContextMenu != nullptr) s.showContextMenu = &showContextMenu;
  if (s.startWindowDrag != nullptr) s.startWindowDrag = &startWindowDrag;
  // Except this one, which the tool fills itself to show what is published.
  s.updateWidgetAccessibility = &updateWidgetAccessibility;
  if (s.videoLoad != nullptr) s.videoLoad = &videoLoad;
  if (s.videoLoadUrl != nullptr) s.videoLoadUrl = &videoLoadUrl;
  if (s.videoPlay != nullptr) s.videoPlay = &videoPlay;
  if (s.videoPause != nullptr) s.videoPause = &videoPause;
  if (s.videoStop != nullptr) s.videoStop = &videoStop;
  if (s.videoSeek != nullptr) s.videoSeek = &videoSeek;
  if (s.videoSetVolume != nullptr) s.videoSetVolume = &videoSetVolume;
  if (s.videoSetMuted != nullptr) s.videoSetMuted = &videoSetMuted;
  if (s.videoSetLoop != nullptr) s.videoSetLoop = &videoSetLoop;
}

namespace {

void printObjectAnimationEntries(const runtime::render_animation::ViewRenderAnimations& anim) {
  for (const auto& a : anim.list) {
    // Only the low two bits of repeat and easing are printed, so the values shown lie between 0
    // and 3; a stored 5 would show as 1.
    std::string line = "anim " + std::to_string(a.objectId) + " start=" + std::to_string(a.startNs) +
                       " dur=" + std::to_string(a.durationMs) + " repeat=" + std::to_string(a.repeat & 3) +
                       " curve=" + std::to_string(a.easing & 3);
    // Opacity needs both ends; an entry with only one of them prints no opacity field.
    if (a.hasOpacityFrom && a.hasOpacityTo) {
      line += " opacity=" + numberText(a.opacityFrom) + "," + numberText(a.opacityTo);
    }
    if (a.rotates()) line += " turn=" + numberText(a.rotationCenter.x) + "," + numberText(a.rotationCenter.y);
    // One end is enough here, and the transforms themselves are not printed.
    if (a.hasFrom || a.hasTo) line += " move";
    emitLine(line);
  }
  for (const auto& r : anim.regions) {
    emitLine("region " + std::to_string(r.objectId) + " " + numberText(r.rect.x) + "," + numberText(r.rect.y) + "," +
             numberText(r.rect.width) + "," + numberText(r.rect.height));
  }
  for (const auto& sample : anim.sampled) {
    std::string line = "sample " + std::to_string(sample.objectId);
    if (sample.hasOpacity) line += " opacity=" + numberText(sample.opacity);
    if (sample.hasTransform) {
      const auto& m = sample.transform;
      line += " transform=" + numberText(m.a) + "," + numberText(m.b) + "," + numberText(m.c) + "," + numberText(m.d) +
              "," + numberText(m.tx) + "," + numberText(m.ty);
    }
    emitLine(line);
  }
}

}  // namespace

void printObjectAnimations(const runtime::view::RuntimeView& view, bool brief) {
  const auto& anim = view.animations;
  if (!brief) printObjectAnimationEntries(anim);
  std::string ambient;
  // The separator is chosen before the id is appended, so ids 7 and 9 give "7,9" with no leading
  // comma.
  for (const uint64_t id : anim.ambientAnimationIds) ambient += (ambient.empty() ? "" : ",") + std::to_string(id);
  // The count covers the animation list alone, not regions or samples, and is printed in brief
  // mode too. A caret id of 0 stands for no caret animation.
  emitLine("anims count=" + std::to_string(anim.list.size()) +
           " caret=" + (anim.caretAnimationId != 0 ? std::to_string(anim.caretAnimationId) : std::string("none")) +
           " ambient=" + (ambient.empty() ? std::string("-") : ambient));
}

void printAccessibility() {
  using N = WidgetAccessibilityNode;
  // Pairs each printed name with the node's flag byte. The order of this table is the order of
  // names in the output.
  static constexpr std::pair<std::string_view, uint8_t N::*> kStates[] = {
      {"enabled", &N::enabled},    {"focused", &N::focused},   {"hovered", &N::hovered},     {"pressed", &N::pressed},
      {"selected", &N::selected},  {"expanded", &N::expanded}, {"collapsed", &N::collapsed}, {"required", &N::required},
      {"read_only", &N::readOnly}, {"invalid", &N::invalid},   {"can_undo", &N::canUndo},    {"can_redo", &N::canRedo},
      {"focusable", &N::focusable}};
  // Names are matched to the node's actions array by index, so their order must follow that
  // array's.
  static constexpr std::string_view kActions[] = {"focus",     "press",      "toggle",        "increment",
                                                  "decrement", "set_text",   "set_selection", "select",
                                                  "drag",      "drop_files", "dismiss"};
  // Catches a differing number of actions at compile time, but not a changed order.
  static_assert(std::size(kActions) == std::size(WidgetAccessibilityNode{}.actions));
  // Views come out sorted by label, whatever order they published in; records within a view keep
  // their published order. A view whose last list was empty prints nothing.
  for (const auto& [label, list] : recorder.published) {
    for (const PublishedRecord& r : list) {
      const WidgetAccessibilityNode& n = r.node;
      std::string line = "record " + label + " " + std::to_string(n.widgetId) +
                         " parent=" + (n.parentId.present ? std::to_string(n.parentId.value) : "none") +
                         " role=" + std::to_string(n.role) + " label=" + edit_event_words::toHex(r.label);
      if (!r.valueText.empty()) line += " text=" + edit_event_words::toHex(r.valueText);
      if (n.value.present) line += " value=" + numberText(n.value.value);
      if (n.hasSelection) line += " sel=" + std::to_string(n.selectionStart) + "," + std::to_string(n.selectionEnd);
      line += " bounds=" + numberText(n.bounds.x) + "," + numberText(n.bounds.y) + "," + numberText(n.bounds.width) +
              "," + numberText(n.bounds.height);
      std::string names;
      for (const auto& [name, state] : kStates) {
        // A node with only the enabled and focusable flags set yields "enabled,focusable"; one
        // with no flags yields "-" below.
        if (n.*state != 0) names += (names.empty() ? "" : ",") + std::string(name);
      }
      line += " states=" + (names.empty() ? "-" : names);
      // The string is reused for the actions; without the clear, the state names would appear
      // among them.
      names.clear();
      for (size_t i = 0; i < std::size(kActions); ++i) {
        if (n.actions[i] != 0) names += (names.empty() ? "" : ",") + std::string(kActions[i]);
      }
      line += " actions=" + (names.empty() ? "-" : names);
      emitLine(line);
    }
  }
}

void takeDamage(runtime::Runtime& rt) {
  for (const auto& d : rt.damage) {
    emitLine("damage " + numberText(d.x) + " " + numberText(d.y) + " " + numberText(d.width) + " " +
             numberText(d.height));
  }
  // Emptying the list makes the next call print only the damage added since this one.
  rt.damage.clear();
}

}  // namespace vorlin::tools::uiapp_script
