#include "standin/events.hpp"

#include <cstring>

#include "standin/application.hpp"
#include "standin/call_log.hpp"
#include "standin/view.hpp"

namespace vorlin::standin {

uint64_t eventMaskOf(InputEventType type) noexcept {
  switch (type) {
    case InputEventType::key_down:
      return event_mask::key_down;
    case InputEventType::key_up:
      return event_mask::key_up;
    case InputEventType::left_mouse_down:
      return event_mask::left_mouse_down;
    case InputEventType::right_mouse_down:
      return event_mask::right_mouse_down;
    case InputEventType::other_mouse_down:
      return event_mask::other_mouse_down;
  }
  return 0;
}

bool EventText::assign(std::string_view text) noexcept {
  std::memset(bytes, 0, kCapacity);
  len = 0;
  if (text.size() > kCapacity) return false;
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  len = static_cast<uint8_t>(text.size());
  return true;
}

uint64_t EventText::firstWord() const noexcept {
  uint64_t w = 0;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}

}  // namespace vorlin::standin

// ---------------------------------------------------------------------------
// Delivery

namespace vorlin::standin {

uint64_t Application::addLocalMonitor(uint64_t mask, EventMonitorFn fn, void* context) noexcept {
  if (fn == nullptr || mask == 0 || monitorCount_ == kMonitorCapacity) return 0;
  const uint64_t token = nextMonitorToken_++;
  monitors_[monitorCount_++] = Monitor{token, mask, fn, context};
  return token;
}

void Application::removeMonitor(uint64_t token) noexcept {
  if (token == 0) return;
  for (size_t i = 0; i < monitorCount_; ++i) {
    if (monitors_[i].token != token) continue;
    for (size_t j = i + 1; j < monitorCount_; ++j) monitors_[j - 1] = monitors_[j];
    monitors_[--monitorCount_] = Monitor{};
    return;
  }
}

void Application::sendEvent(const InputEvent& event) noexcept {
  const uint64_t mask = eventMaskOf(event.type);
  // The handlers may add or remove monitors: the ones installed now are
  // asked in order, each only while it is still installed.
  uint64_t tokens[kMonitorCapacity];
  const size_t n = monitorCount_;
  for (size_t i = 0; i < n; ++i) tokens[i] = monitors_[i].token;
  for (size_t i = 0; i < n; ++i) {
    // Where it was, unless a handler moved the table meanwhile.
    Monitor m = i < monitorCount_ && monitors_[i].token == tokens[i] ? monitors_[i] : Monitor{};
    for (size_t j = 0; m.token == 0 && j < monitorCount_; ++j) {
      if (monitors_[j].token == tokens[i]) m = monitors_[j];
    }
    if (m.token == 0 || (m.mask & mask) == 0) continue;
    if (!m.fn(m.context, event)) return;
  }
  if (event.type != InputEventType::key_down && event.type != InputEventType::key_up) {
    if (event.window == nullptr) return;
    View* hit = hitTest(*event.window, event.x, event.y);
    if (hit != nullptr) ++hit->mouseDowns;
    if (!call_log::hasSink()) return;
    call_log::LineBuilder line;
    line.word("mouse-down").number("window", event.window->id);
    if (hit != nullptr) {
      line.text("to", hit->label.view());
    } else {
      line.word("to=window");
    }
    line.note();
    return;
  }
  if (event.type == InputEventType::key_down) {
    if (MenuItem* item = keyEquivalentItem(event)) {
      (void)performMenuItem(*item);
      return;
    }
  }
  // Where the key ended is only worth the line when someone reads it.
  if (!call_log::hasSink()) return;
  const Window* w = event.window != nullptr ? event.window : keyWindow();
  call_log::LineBuilder line;
  line.word(event.type == InputEventType::key_down ? "key-down" : "key-up");
  if (w == nullptr) {
    line.word("to=none");
  } else if (w->firstResponder != nullptr) {
    line.number("window", w->id).text("to", w->firstResponder->label.view());
  } else {
    line.number("window", w->id).word("to=window");
  }
  line.text("chars", event.characters.view()).note();
}

void Application::sendMouseDown(Window* w, InputEventType type, double x, double y) noexcept {
  InputEvent e;
  e.type = type;
  e.window = w;
  e.x = x;
  e.y = y;
  sendEvent(e);
}

}  // namespace vorlin::standin
