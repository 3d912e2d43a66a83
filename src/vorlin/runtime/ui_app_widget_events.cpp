#include "vorlin/runtime/ui_app_widget_events.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/root/line.hpp"

namespace vorlin::runtime::ui_app {

namespace {

char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool continuationByte(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The largest character boundary at or below `at` (clamped to the text).
uint64_t boundaryAtOrBefore(std::string_view text, uint64_t at) noexcept {
  if (at >= text.size()) return text.size();
  while (at > 0 && continuationByte(text[at])) --at;
  return at;
}

uint64_t previousBoundary(std::string_view text, uint64_t at) noexcept {
  if (at == 0) return 0;
  return boundaryAtOrBefore(text, at - 1);
}

uint64_t nextBoundary(std::string_view text, uint64_t at) noexcept {
  if (at >= text.size()) return text.size();
  ++at;
  while (at < text.size() && continuationByte(text[at])) ++at;
  return at;
}

// The selected byte range of the widget's text, or the caret at the end.
void selectionOf(const Widget& w, uint64_t& start, uint64_t& end) noexcept {
  const std::string_view text = w.text;
  if (!w.selection) {
    start = end = text.size();
    return;
  }
  start = boundaryAtOrBefore(text, std::min(w.selection->anchor, w.selection->focus));
  end = boundaryAtOrBefore(text, std::max(w.selection->anchor, w.selection->focus));
}

bool dismissable(WidgetKind kind) noexcept {
  switch (kind) {
    case WidgetKind::dialog:
    case WidgetKind::drawer:
    case WidgetKind::sheet:
    case WidgetKind::popover:
    case WidgetKind::menu:
    case WidgetKind::context_menu:
    case WidgetKind::tooltip:
      return true;
    default:
      return false;
  }
}

float clamp01(float v) noexcept {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

// A press selects for the items whose press is their selection.
bool pressSelects(const Widget& w, const events::WidgetSemanticActions& a) noexcept {
  if (!a.select) return false;
  if (isTreeItem(w)) return true;
  switch (w.kind) {
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_control:
    case WidgetKind::radio:
      return true;
    default:
      return false;
  }
}

float nonNegative(float v) noexcept { return v > 0 ? v : 0; }  // NaN counts as 0

}  // namespace

bool keyIs(std::string_view key, std::string_view name) noexcept {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (lowerAscii(key[i]) != lowerAscii(name[i])) return false;
  }
  return true;
}

bool isTreeItem(const Widget& widget) noexcept {
  const WidgetRole role =
      widget.role != 0 ? static_cast<WidgetRole>(widget.role) : widget_kinds::defaultRole(widget.kind);
  return role == WidgetRole::treeitem;
}

size_t pressIntents(const Widget& widget, std::span<ui::WidgetIntent, 3> out) noexcept {
  const events::WidgetSemanticActions a = events::semanticActions(widget);
  size_t n = 0;
  if (a.press) out[n++] = {.kind = ui::IntentKind::press, .selecting = pressSelects(widget, a), .value = 0};
  if (a.toggle)
    out[n++] = {.kind = ui::IntentKind::toggle, .selecting = false, .value = widget.selected != 0 ? 0.f : 1.f};
  if (a.select) out[n++] = {.kind = ui::IntentKind::select, .selecting = false, .value = 1};
  return n;
}

std::optional<ui::WidgetIntent> keyboardControlIntent(const Widget& widget,
                                                      const CanvasWidgetKeyboardEvent& key) noexcept {
  if (key.phase != 0 || widget.disabled != 0) return std::nullopt;
  const auto& m = key.modifiers;
  if (m.control || m.option || m.command) return std::nullopt;
  const bool space = keyIs(key.key, "space");
  const bool enter = keyIs(key.key, "enter") || keyIs(key.key, "return");
  // Text inputs take Space and Enter as text.
  if (widget_kinds::isTextInputKind(widget.kind)) return std::nullopt;
  if (keyIs(key.key, "escape") && dismissable(widget.kind)) return ui::WidgetIntent{.kind = ui::IntentKind::dismiss};
  if (widget.kind == WidgetKind::slider) {
    constexpr float kStep = 0.1f;
    const float v = clamp01(widget.value);
    if (keyIs(key.key, "arrowright") || keyIs(key.key, "arrowup")) {
      return ui::WidgetIntent{.kind = ui::IntentKind::increment, .value = clamp01(v + kStep)};
    }
    if (keyIs(key.key, "arrowleft") || keyIs(key.key, "arrowdown")) {
      return ui::WidgetIntent{.kind = ui::IntentKind::decrement, .value = clamp01(v - kStep)};
    }
    return std::nullopt;
  }
  if (!space && !enter) return std::nullopt;
  ui::WidgetIntent intents[3];
  const size_t n = pressIntents(widget, intents);
  if (n == 0) return std::nullopt;
  return intents[0];
}

std::string_view codeIndentationInsertion() noexcept { return "  "; }

bool isCodeEditor(const Widget& widget) noexcept {
  return widget.kind == WidgetKind::text_area && widget.lineNumbers != 0;
}

std::optional<CanvasWidgetEdit> textEditEvent(const CanvasWidgetKeyboardEvent& key, const Widget& widget) noexcept {
  const auto& m = key.modifiers;
  if (key.phase == 2) {
    if (key.text.empty()) return std::nullopt;
    return CanvasWidgetEdit{.text = key.text};
  }
  if (key.phase != 0 || m.control || m.command) return std::nullopt;
  uint64_t start = 0, end = 0;
  selectionOf(widget, start, end);
  const std::string_view text = widget.text;
  if (keyIs(key.key, "backspace") || keyIs(key.key, "delete")) {
    if (start == end) {
      if (keyIs(key.key, "backspace")) {
        start = previousBoundary(text, start);
      } else {
        end = nextBoundary(text, end);
      }
    }
    if (start == end) return std::nullopt;
    return CanvasWidgetEdit{.text = {}, .rangeStart = start, .rangeEnd = end, .hasRange = true};
  }
  // A typed character arrives with its key down when the platform sends no
  // separate text record; control characters are not text.
  if (key.text.empty() || static_cast<unsigned char>(key.text[0]) < 0x20 || key.text[0] == 0x7F) return std::nullopt;
  return CanvasWidgetEdit{.text = key.text};
}

CanvasWidgetEdit sanitizedSingleLineEdit(WidgetKind kind, const CanvasWidgetEdit& edit,
                                         std::span<char> scratch) noexcept {
  if (!widget_kinds::isTextInputKind(kind) || kind == WidgetKind::text_area) return edit;
  const std::string_view text = edit.text;
  if (text.find_first_of("\r\n") == std::string_view::npos) return edit;
  CanvasWidgetEdit out = edit;
  size_t n = 0;
  for (size_t i = 0; i < text.size() && n < scratch.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF is one break
    scratch[n++] = (c == '\r' || c == '\n') ? ' ' : c;
  }
  out.text = {scratch.data(), n};
  return out;
}

std::optional<std::string_view> applyTextEdit(const Widget& widget, const CanvasWidgetEdit& edit,
                                              std::span<char> out) noexcept {
  const std::string_view text = widget.text;
  uint64_t start = 0, end = 0;
  if (edit.hasRange) {
    start = boundaryAtOrBefore(text, std::min(edit.rangeStart, edit.rangeEnd));
    end = boundaryAtOrBefore(text, std::max(edit.rangeStart, edit.rangeEnd));
  } else {
    selectionOf(widget, start, end);
  }
  const size_t size = start + edit.text.size() + (text.size() - end);
  if (size > out.size()) {
    Line<160> line;
    warn(line.text("a text edit was dropped: the edited text of ")
             .dec(size)
             .text(" bytes is longer than the ")
             .dec(out.size())
             .text(" an input's message can be built from")
             .view());
    return std::nullopt;
  }
  char* p = out.data();
  if (start != 0) std::memcpy(p, text.data(), start);
  if (!edit.text.empty()) std::memcpy(p + start, edit.text.data(), edit.text.size());
  if (end < text.size()) std::memcpy(p + start + edit.text.size(), text.data() + end, text.size() - end);
  return std::string_view(p, size);
}

ScrollAxis scrollAxisOf(const CanvasWidgetScrollReport& r, bool isList) noexcept {
  if (nonNegative(r.contentHeight) - nonNegative(r.viewportHeight) > 0) return ScrollAxis::vertical;
  if (nonNegative(r.contentWidth) - nonNegative(r.viewportWidth) > 0) return ScrollAxis::horizontal;
  return isList ? ScrollAxis::vertical : ScrollAxis::none;
}

bool scrollEdgeStep(ScrollEdgeLatches& latches, uint64_t widgetId, bool horizontal, float distance,
                    float viewport) noexcept {
  ScrollEdgeLatches::Entry* held = nullptr;
  ScrollEdgeLatches::Entry* free = nullptr;
  for (auto& entry : latches.entries) {
    if (entry.widgetId == widgetId && entry.horizontal == horizontal) held = &entry;
    if (entry.widgetId == 0 && free == nullptr) free = &entry;
  }
  if (distance > 1.5f * viewport) {
    if (held != nullptr) *held = {};
    return false;
  }
  if (!(distance <= viewport) || held != nullptr || free == nullptr) return false;
  *free = {widgetId, horizontal};
  return true;
}

Status startHoldTimer(Runtime& rt) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.startTimer == nullptr) return fail(ErrorName::UnsupportedService);
  return s.startTimer(s.context, kHoldTimerId, kHoldTimerNs, false);
}

void cancelHoldTimer(Runtime& rt) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.cancelTimer != nullptr) (void)s.cancelTimer(s.context, kHoldTimerId);
}

void clearHold(UiAppState& state) noexcept {
  state.heldWidgetId = 0;
  state.holdLabel.assignTruncated({});
  state.holdWindowId = 0;
  state.holdFired = false;
}

}  // namespace vorlin::runtime::ui_app
