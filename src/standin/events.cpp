/*
 * Takes an input event from the application to the responder that handles it. The installed
 * monitors are asked first, and one that answers false ends the delivery. A key press is then
 * tried as a menu key equivalent before keys go to the window's first responder; all other events
 * are placed by hit test, except that drags and releases follow the responder remembered from the
 * press. The last step turns the event type into a handler call. The monitor table with its
 * combined mask and each window's remembered press responder last from one event to the next.
 */
#include "standin/events.hpp"

#include <cstring>
#include <iterator>

#include "standin/application.hpp"
#include "standin/call_log.hpp"
#include "standin/menu.hpp"
#include "standin/responder.hpp"
#include "standin/view.hpp"

namespace vorlin::standin {

// The bits do not follow the enumerators' order (key_down is enumerator 0 but bit 10), so each
// type is mapped by name. A value outside the enum gives 0, which matches no monitor.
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
    case InputEventType::left_mouse_up:
      return event_mask::left_mouse_up;
    case InputEventType::right_mouse_up:
      return event_mask::right_mouse_up;
    case InputEventType::other_mouse_up:
      return event_mask::other_mouse_up;
    case InputEventType::mouse_moved:
      return event_mask::mouse_moved;
    case InputEventType::left_mouse_dragged:
      return event_mask::left_mouse_dragged;
    case InputEventType::right_mouse_dragged:
      return event_mask::right_mouse_dragged;
    case InputEventType::other_mouse_dragged:
      return event_mask::other_mouse_dragged;
    case InputEventType::mouse_exited:
      return event_mask::mouse_exited;
    case InputEventType::scroll_wheel:
      return event_mask::scroll_wheel;
    case InputEventType::magnify:
      return event_mask::magnify;
  }
  return 0;
}

bool EventText::assign(std::string_view text) noexcept {
  // Cleared before the size check, so a refused text leaves the object empty and a shorter text
  // leaves no old bytes for firstWord to pick up. The text must therefore not point into these
  // same bytes.
  std::memset(bytes, 0, kCapacity);
  len = 0;
  if (text.size() > kCapacity) return false;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  len = static_cast<uint8_t>(text.size());
  return true;
}

// Copied rather than read through a cast pointer, as the bytes have no alignment for a 64-bit
// read. The word has the machine's byte order: "a" reads as 0x61 on a little-endian one.
uint64_t EventText::firstWord() const noexcept {
  uint64_t w = 0;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}

}  // namespace vorlin::standin

// ---------------------------------------------------------------------------
// Delivery

namespace vorlin::standin {
namespace {

// The call-log lines of delivery, built apart: their 8 KiB line buffer
// would otherwise sit in the frame of every delivered event.
[[gnu::noinline, gnu::cold]] void noteKeyDelivery(const InputEvent& event, const Window* w) noexcept {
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

// Names the view that was hit, even when its responder passed the press to another or declined it.
[[gnu::noinline, gnu::cold]] void noteMouseDown(const Window& w, const View* hit) noexcept {
  call_log::LineBuilder line;
  line.word("mouse-down").number("window", w.id);
  if (hit != nullptr) {
    line.text("to", hit->label.view());
  } else {
    line.word("to=window");
  }
  line.note();
}

}  // namespace

// Answers the token that removeMonitor takes, or 0 when nothing was installed: no handler, an
// empty mask or a full table.
uint64_t Application::addLocalMonitor(uint64_t mask, EventMonitorFn fn, void* context) noexcept {
  if (fn == nullptr || mask == 0 || monitorCount_ == kMonitorCapacity) return 0;
  const uint64_t token = nextMonitorToken_++;
  monitors_[monitorCount_++] = Monitor{token, mask, fn, context};
  monitorMask_ |= mask;
  return token;
}

void Application::removeMonitor(uint64_t token) noexcept {
  if (token == 0) return;
  for (size_t i = 0; i < monitorCount_; ++i) {
    if (monitors_[i].token != token) continue;
    // Moving the later entries down by one keeps the rest in the order they were installed, which
    // is the order sendEvent asks them in.
    for (size_t j = i + 1; j < monitorCount_; ++j) monitors_[j - 1] = monitors_[j];
    monitors_[--monitorCount_] = Monitor{};
    // The removed bits cannot just be cleared, as another monitor may share them: with masks
    // key_down and key_down | key_up, removing the second must still leave key_down set.
    monitorMask_ = 0;
    for (size_t j = 0; j < monitorCount_; ++j) monitorMask_ |= monitors_[j].mask;
    return;
  }
}

void Application::sendEvent(const InputEvent& event) noexcept {
  const uint64_t mask = eventMaskOf(event.type);
  // The handlers may add or remove monitors: the ones installed now are
  // asked in order, each only while it is still installed.
  uint64_t tokens[kMonitorCapacity];
  // The combined mask skips the table when no monitor wants this type. A monitor added by a
  // handler is not among the saved tokens and first sees the next event.
  const size_t n = (monitorMask_ & mask) != 0 ? monitorCount_ : 0;
  for (size_t i = 0; i < n; ++i) tokens[i] = monitors_[i].token;
  for (size_t i = 0; i < n; ++i) {
    // Where it was, unless a handler moved the table meanwhile.
    Monitor m = i < monitorCount_ && monitors_[i].token == tokens[i] ? monitors_[i] : Monitor{};
    // With tokens 1, 2, 3, if the first handler removes itself, token 2 moves to index 0 and index
    // 1 holds 3; this search finds 2 again. Token 0 marks a monitor that is gone.
    for (size_t j = 0; m.token == 0 && j < monitorCount_; ++j) {
      if (monitors_[j].token == tokens[i]) m = monitors_[j];
    }
    // The combined mask only tells that some monitor wants the type, so each one's own mask is
    // checked here.
    if (m.token == 0 || (m.mask & mask) == 0) continue;
    if (!m.fn(m.context, event)) return;
  }
  if (event.type != InputEventType::key_down && event.type != InputEventType::key_up) {
    deliverMouseEvent(event);
    return;
  }
  // Only the press is tried on the menu; the release of the same key still goes on to the first
  // responder.
  if (event.type == InputEventType::key_down) {
    // An item its responder disables lets the key through.
    if (MenuItem* item = keyEquivalentItem(event); item != nullptr && performMenuItem(*item)) return;
  }
  Window* w = event.window != nullptr ? event.window : keyWindow();
  // Where the key ended is only worth the line when someone reads it.
  if (call_log::hasSink()) noteKeyDelivery(event, w);
  if (w != nullptr && w->firstResponder != nullptr && w->firstResponder->responder != nullptr) {
    w->firstResponder->responder->dispatch(event);
  }
}

void Application::deliverMouseEvent(const InputEvent& event) noexcept {
  Window* w = event.window;
  if (w == nullptr) return;
  // Recorded for drags, releases and exits too, before the responder is called, so its handler
  // finds the current place in the window.
  w->mouseX = event.x;
  w->mouseY = event.y;
  // A press's drags and release go where the press went, wherever they are.
  if (isMouseDragged(event.type) || isMouseUp(event.type)) {
    Responder* r = w->mouseDownResponder;
    // Cleared before the dispatch: if the handler starts a new press, the responder remembered for
    // it is not wiped afterwards.
    if (isMouseUp(event.type)) w->mouseDownResponder = nullptr;
    if (r != nullptr) r->dispatch(event);
    return;
  }
  View* hit = nullptr;
  // The hit test carries the point into the hit view's coordinates on its
  // way down.
  Point own{};
  // The pointer has already left the tracked view, so a hit test at its place could find a
  // different one.
  if (event.type == InputEventType::mouse_exited && event.trackingView != nullptr) {
    hit = event.trackingView;
    own = convertFromWindow(*hit, Point{event.x, event.y});
  } else {
    hit = hitTestWithPoint(*w, event.x, event.y, &own);
  }
  Responder* target = nullptr;
  // The hit view's responder has the last word: it may name another responder, or none.
  if (hit != nullptr && hit->responder != nullptr) target = hit->responder->hitTest(event, own.x, own.y);
  if (isMouseDown(event.type)) {
    if (hit != nullptr) ++hit->mouseDowns;
    // Stored even when null, so that the drags after a press that found no responder do not go to
    // that of an earlier press.
    w->mouseDownResponder = target;
    if (call_log::hasSink()) noteMouseDown(*w, hit);
  }
  if (target != nullptr) target->dispatch(event);
}

Point Application::convertToWindow(const View& v, Point p) noexcept {
  // Up the superviews: each step from a view's own coordinates into its
  // container's, from the other edge where their orientations differ.
  for (const View* at = &v; at != nullptr; at = at->superview) {
    const bool containerFlipped = at->superview != nullptr && at->superview->flipped;
    // Mirrored before the origin is added, as the height belongs to the view's own frame. A
    // flipped view of height 100 at y 20 in an unflipped container takes y 30 to 70, then to 90.
    if (at->flipped != containerFlipped) p.y = at->frame.height - p.y;
    p.x += at->frame.x;
    p.y += at->frame.y;
  }
  return p;
}

Point Application::convertFromWindow(const View& v, Point p) noexcept {
  // Down from the outermost container: the chain is walked once per level
  // (views nest a few levels deep).
  const View* chain[64];
  size_t depth = 0;
  // Collected from the view outwards, at most 64 levels, which bounds the array.
  for (const View* at = &v; at != nullptr && depth < std::size(chain); at = at->superview) chain[depth++] = at;
  for (size_t i = depth; i > 0; --i) {
    const View* at = chain[i - 1];
    const bool containerFlipped = at->superview != nullptr && at->superview->flipped;
    // The steps of convertToWindow undone in reverse order, origin first and then the mirroring:
    // 90 becomes 70, then 30.
    p.x -= at->frame.x;
    p.y -= at->frame.y;
    if (at->flipped != containerFlipped) p.y = at->frame.height - p.y;
  }
  return p;
}

// The left button's events go to the handlers without a button in their name. A new event type
// needs a case here as well as in eventMaskOf.
void Responder::dispatch(const InputEvent& event) noexcept {
  switch (event.type) {
    case InputEventType::key_down:
      keyDown(event);
      break;
    case InputEventType::key_up:
      keyUp(event);
      break;
    case InputEventType::left_mouse_down:
      mouseDown(event);
      break;
    case InputEventType::right_mouse_down:
      rightMouseDown(event);
      break;
    case InputEventType::other_mouse_down:
      otherMouseDown(event);
      break;
    case InputEventType::left_mouse_up:
      mouseUp(event);
      break;
    case InputEventType::right_mouse_up:
      rightMouseUp(event);
      break;
    case InputEventType::other_mouse_up:
      otherMouseUp(event);
      break;
    case InputEventType::mouse_moved:
      mouseMoved(event);
      break;
    case InputEventType::left_mouse_dragged:
      mouseDragged(event);
      break;
    case InputEventType::right_mouse_dragged:
      rightMouseDragged(event);
      break;
    case InputEventType::other_mouse_dragged:
      otherMouseDragged(event);
      break;
    case InputEventType::mouse_exited:
      mouseExited(event);
      break;
    case InputEventType::scroll_wheel:
      scrollWheel(event);
      break;
    case InputEventType::magnify:
      magnifyWithEvent(event);
      break;
  }
}

// Goes through sendEvent, so monitors see this press like any other and may swallow it. The place
// is in window coordinates, and the fields not set here keep their defaults.
void Application::sendMouseDown(Window* w, InputEventType type, double x, double y) noexcept {
  InputEvent e;
  e.type = type;
  e.window = w;
  e.x = x;
  e.y = y;
  sendEvent(e);
}

}  // namespace vorlin::standin
