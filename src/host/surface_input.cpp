// The surface's pointer, wheel, pinch and key input: window-system events
// turned into surface-input events (host event kind 13), motion and wheel
// deltas coalesced to the screen's frame interval, trackpad magnification
// turned into pinch phases, keys named by the shortcut key table and
// interpreted for text, and the cursor shown outside the covered parts.
#include <algorithm>
#include <cmath>

#include "host/appkit_host.hpp"
#include "host/shortcut_keys.hpp"
#include "host/surface_accessibility.hpp"
#include "host/surface_view.hpp"
#include "standin/application.hpp"

namespace vorlin::host {
namespace {

namespace flag = standin::modifier_flag;
namespace phase = standin::event_phase;

// Floor for one pinch step, applied in emitPinchChangeForEvent. At this bound 1 + step is 1/1024,
// still above zero, where a step of -1 or less would bring it to zero or below.
constexpr double kMinimumMagnification = -0.9990234375;

// The delay until a coalesced emission: what is left of the interval since
// the last one, or nothing after an idle spell (or before any).
uint64_t coalescingDelay(uint64_t lastEmitNs, uint64_t interval, uint64_t queuedNs) noexcept {
  // With a last emission at 1000 and an interval of 16, motion queued at 1010 waits 6, and motion
  // queued at 1020 goes out with no delay. The comparison comes before the subtraction because the
  // values are unsigned and would wrap once the interval has passed.
  return lastEmitNs != 0 && lastEmitNs + interval > queuedNs ? lastEmitNs + interval - queuedNs : 0;
}

standin::Rect overlapOf(const standin::Rect& a, const standin::Rect& b) noexcept {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that merely touch count as apart: spans 0 to 10 and 10 to 15 give x0 = x1 = 10, so
  // the result is empty. The negated test also turns away an edge that came out as NaN.
  if (!(x1 > x0) || !(y1 > y0)) return standin::Rect{};
  return standin::Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

uint32_t VorlinAppKitModifiersForFlags(uint64_t flags) noexcept {
  uint32_t m = 0;
  if ((flags & flag::command) != 0) m |= VorlinAppKitModifierPrimary | VorlinAppKitModifierCommand;
  if ((flags & flag::control) != 0) m |= VorlinAppKitModifierControl;
  if ((flags & flag::option) != 0) m |= VorlinAppKitModifierOption;
  if ((flags & flag::shift) != 0) m |= VorlinAppKitModifierShift;
  return m;
}

standin::Point VorlinMetalSurfaceView::viewPointOfEvent(const standin::InputEvent* e) const noexcept {
  // Without an event or a view the point is the origin. The result is in view coordinates; the
  // record writers turn y over themselves, so callers must not do it first.
  if (e == nullptr || view_ == nullptr) return standin::Point{};
  return standin::Application::convertFromWindow(*view_, standin::Point{e->x, e->y});
}

// ---------------------------------------------------------------------------
// The record writer

void VorlinMetalSurfaceView::emitInputEventWithKind(int64_t kind, const standin::InputEvent* event, int64_t button,
                                                    double deltaX, double deltaY) noexcept {
  ShortcutKeyName key;
  // Just the two key kinds look up a name. Pointer kinds pass on the empty one, which the writer
  // below turns into an empty text.
  if (event != nullptr && (kind == VorlinAppKitInputKindKeyDown || kind == VorlinAppKitInputKindKeyUp)) {
    key = VorlinShortcutKeyForEvent(*event);
  }
  const uint32_t modifiers = event != nullptr ? VorlinAppKitModifiersForFlags(event->modifierFlags) : 0;
  emitInputEventWithKind(kind, viewPointOfEvent(event), wallClockNowNs(), modifiers, key.view(), {}, button, deltaX,
                         deltaY);
}

void VorlinMetalSurfaceView::emitInputEventWithKind(int64_t kind, standin::Point point, uint64_t timestampNs,
                                                    uint32_t modifiers, std::string_view keyText,
                                                    std::string_view inputText, int64_t button, double deltaX,
                                                    double deltaY) noexcept {
  if (!canEmitEvents()) return;
  // Handling the event may release the surface. The hold keeps this object alive until released_
  // has been read after the emission.
  Retain keep(*this);
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindSurfaceInput;
  e.x = point.x;
  // The record measures y from the opposite edge to the view: in a view 600 high, a point at y =
  // 580 is reported as 20.
  e.y = boundsHeight() - point.y;
  e.modifiers = modifiers;
  // Absent texts are empty ones.
  e.keyName = VorlinAppKitText{keyText.data() != nullptr ? keyText.data() : "", keyText.size()};
  e.inputText = VorlinAppKitText{inputText.data() != nullptr ? inputText.data() : "", inputText.size()};
  e.timestampNs = timestampNs;
  e.inputKind = static_cast<uint32_t>(kind);
  e.button = static_cast<uint32_t>(button);
  e.deltaX = deltaX;
  e.deltaY = deltaY;
  emitSurfaceEvent(e);
  // The runtime's answer is drawn on the next frame.
  if (!released_) requestRetainedCanvasFrame();
}

void VorlinMetalSurfaceView::emitSyntheticKeyDownWithKey(std::string_view key, uint32_t modifiers) noexcept {
  if (!canEmitEvents() || key.empty()) return;
  // Set before the emission so that keyDown, when it looks at the flag after interpreting a key,
  // does not send the same key a second time.
  input.interpretedKeyEventEmittedInput = true;
  // There is no pointer behind this key, so the view origin stands in, which the writer reports as
  // x = 0 and y = the bounds height.
  emitInputEventWithKind(VorlinAppKitInputKindKeyDown, standin::Point{}, wallClockNowNs(), modifiers, key, {}, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Mouse

void VorlinMetalSurfaceView::mouseDown(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  // Motion still waiting for its interval goes out first. Otherwise the runtime would hear of the
  // press before the move that led to it. The other press, release and exit handlers flush for the
  // same reason.
  emitQueuedPointerMotionInputEvent();
  // The flush runs the event handler, which may have released the surface, so nothing more is
  // touched in that case.
  if (released_) return;
  (void)host_.application().makeFirstResponder(window(), view_);
  // A primary press with Control held is the secondary press, to its release.
  input.controlClickActive = (e.modifierFlags & flag::control) != 0;
  emitInputEventWithKind(VorlinAppKitInputKindPointerDown, &e, input.controlClickActive ? 1 : 0, 0, 0);
}

void VorlinMetalSurfaceView::mouseUp(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  emitQueuedPointerMotionInputEvent();
  if (released_) return;
  // The release repeats the button of its press, whatever the modifiers are by now: a press with
  // Control held sends button 1, and letting go of Control before the mouse button still gives a
  // release with button 1. The state is cleared before emitting, so the next press starts afresh.
  const bool secondary = input.controlClickActive;
  input.controlClickActive = false;
  emitInputEventWithKind(VorlinAppKitInputKindPointerUp, &e, secondary ? 1 : 0, 0, 0);
}

void VorlinMetalSurfaceView::rightMouseDown(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  emitQueuedPointerMotionInputEvent();
  if (released_) return;
  (void)host_.application().makeFirstResponder(window(), view_);
  emitInputEventWithKind(VorlinAppKitInputKindPointerDown, &e, 1, 0, 0);
}

void VorlinMetalSurfaceView::rightMouseUp(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  emitQueuedPointerMotionInputEvent();
  if (released_) return;
  emitInputEventWithKind(VorlinAppKitInputKindPointerUp, &e, 1, 0, 0);
}

void VorlinMetalSurfaceView::otherMouseDown(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  emitQueuedPointerMotionInputEvent();
  if (released_) return;
  (void)host_.application().makeFirstResponder(window(), view_);
  emitInputEventWithKind(VorlinAppKitInputKindPointerDown, &e, e.buttonNumber, 0, 0);
}

void VorlinMetalSurfaceView::otherMouseUp(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  emitQueuedPointerMotionInputEvent();
  if (released_) return;
  emitInputEventWithKind(VorlinAppKitInputKindPointerUp, &e, e.buttonNumber, 0, 0);
}

void VorlinMetalSurfaceView::mouseMoved(const standin::InputEvent& e) noexcept {
  // The cursor of the rect the pointer is in shows at once (the queue does
  // it for a move, with the point it works out anyway); the motion itself
  // waits for the interval.
  queuePointerMotionInputEvent(&e, VorlinAppKitInputKindPointerMove, 0);
}

void VorlinMetalSurfaceView::mouseDragged(const standin::InputEvent& e) noexcept {
  queuePointerMotionInputEvent(&e, VorlinAppKitInputKindPointerDrag, 0);
}

void VorlinMetalSurfaceView::rightMouseDragged(const standin::InputEvent& e) noexcept {
  queuePointerMotionInputEvent(&e, VorlinAppKitInputKindPointerDrag, 1);
}

void VorlinMetalSurfaceView::otherMouseDragged(const standin::InputEvent& e) noexcept {
  queuePointerMotionInputEvent(&e, VorlinAppKitInputKindPointerDrag, e.buttonNumber);
}

void VorlinMetalSurfaceView::mouseExited(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  // A queued move delivered after the exit would tell the runtime that the pointer is back inside.
  emitQueuedPointerMotionInputEvent();
  if (released_) return;
  emitInputEventWithKind(VorlinAppKitInputKindPointerExit, &e, 0, 0, 0);
}

standin::Responder* VorlinMetalSurfaceView::hitTest(const standin::InputEvent& event, double x, double y) noexcept {
  // A driver's scroller takes its own presses; everything else is the
  // canvas's.
  if (standin::Responder* scroller = scrollDriverHitTest(event, standin::Point{x, y})) return scroller;
  return this;
}

// ---------------------------------------------------------------------------
// Coalesced motion and wheel

void VorlinMetalSurfaceView::queuePointerMotionInputEvent(const standin::InputEvent* event, int64_t kind,
                                                          int64_t button) noexcept {
  if (event == nullptr) return;
  const standin::Point p = viewPointOfEvent(event);
  if (kind == VorlinAppKitInputKindPointerMove) {
    // This runs before the canEmitEvents check, so the cursor follows the pointer even while no
    // events can be sent. The tests are half-open because neighbouring pieces share edges: a point
    // on a shared edge belongs to one piece. A point in no piece is over a covered part, or
    // outside, and its cursor is left alone.
    for (const standin::Rect& r : input.cursorRects) {
      if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) {
        if (host_.application().currentCursor() != input.surfaceCursor) {
          host_.application().setCurrentCursor(input.surfaceCursor);
        }
        break;
      }
    }
  }
  if (!canEmitEvents()) return;
  // Read before the fields are overwritten. If a job is already waiting, this motion just replaces
  // what that job will send: three moves within one interval become one event with the third one's
  // point, button, modifiers and time.
  const bool wasPending = input.pointerMotionInputPending;
  // The latest motion wins.
  input.pendingPointerMotionKind = kind;
  input.pendingPointerMotionPoint.x = p.x;
  input.pendingPointerMotionPoint.y = p.y;
  input.pendingPointerMotionButton = button;
  input.pendingPointerMotionModifiers = VorlinAppKitModifiersForFlags(event->modifierFlags);
  input.pendingPointerMotionTimestampNs = wallClockNowNs();
  // The interval is measured on the monotonic clock, so a step of the wall clock cannot stretch or
  // skip a wait. The timestamp the runtime sees is wall-clock time.
  const uint64_t queued = monotonicNowNs();
  if (wasPending) return;
  input.pointerMotionInputPending = true;
  runAfterDelay(coalescingDelay(input.pointerMotionInputLastEmitNs, screenFrameInterval(), queued),
                SurfaceDelayedJob::pointerMotion);
}

void VorlinMetalSurfaceView::emitQueuedPointerMotionInputEvent() noexcept {
  // A press may have flushed the motion before its delay ran out. A later call then finds nothing
  // pending and sends nothing.
  if (!input.pointerMotionInputPending) return;
  // The pending values are copied out and the queue reset before the emission, because the handler
  // may lead to new motion being queued. Resetting afterwards would wipe that motion out.
  const int64_t kind = input.pendingPointerMotionKind;
  const standin::Point point = input.pendingPointerMotionPoint;
  const int64_t button = input.pendingPointerMotionButton;
  const uint32_t modifiers = input.pendingPointerMotionModifiers;
  const uint64_t timestamp =
      input.pendingPointerMotionTimestampNs != 0 ? input.pendingPointerMotionTimestampNs : wallClockNowNs();
  input.pointerMotionInputPending = false;
  input.pendingPointerMotionKind = 0;
  input.pendingPointerMotionPoint = standin::Point{};
  input.pendingPointerMotionButton = 0;
  input.pendingPointerMotionModifiers = 0;
  input.pendingPointerMotionTimestampNs = 0;
  // Flushes made for a press count as emissions too, so the next queued motion waits a full
  // interval from here.
  input.pointerMotionInputLastEmitNs = monotonicNowNs();
  emitInputEventWithKind(kind, point, timestamp, modifiers, {}, {}, button, 0, 0);
}

void VorlinMetalSurfaceView::queueScrollInputEvent(const standin::InputEvent* event, standin::Point point,
                                                   double deltaX, double deltaY) noexcept {
  if (!canEmitEvents() || event == nullptr) return;
  if (deltaX == 0 && deltaY == 0) return;
  // Deltas that are no numbers would poison the sums.
  if (!std::isfinite(deltaX) || !std::isfinite(deltaY)) return;
  const bool wasPending = input.scrollInputPending;
  input.pendingScrollPoint = point;
  // Unlike pointer motion, wheel deltas add up: steps of 3 and 4 within one interval go out as a
  // single 7. The point, modifiers and time are those of the latest step.
  input.pendingScrollDeltaX += deltaX;
  input.pendingScrollDeltaY += deltaY;
  input.pendingScrollModifiers = VorlinAppKitModifiersForFlags(event->modifierFlags);
  input.pendingScrollTimestampNs = wallClockNowNs();
  const uint64_t queued = monotonicNowNs();
  if (wasPending) return;
  input.scrollInputPending = true;
  runAfterDelay(coalescingDelay(input.scrollInputLastEmitNs, screenFrameInterval(), queued), SurfaceDelayedJob::wheel);
}

void VorlinMetalSurfaceView::emitQueuedScrollInputEvent() noexcept {
  if (!input.scrollInputPending) return;
  const standin::Point point = input.pendingScrollPoint;
  const double dx = input.pendingScrollDeltaX, dy = input.pendingScrollDeltaY;
  const uint32_t modifiers = input.pendingScrollModifiers;
  const uint64_t timestamp = input.pendingScrollTimestampNs != 0 ? input.pendingScrollTimestampNs : wallClockNowNs();
  // Reset before the zero check and before emitting: sums of +5 and -5 still end the pending
  // state, and deltas queued during the emission start from zero.
  input.scrollInputPending = false;
  input.pendingScrollPoint = standin::Point{};
  input.pendingScrollDeltaX = 0;
  input.pendingScrollDeltaY = 0;
  input.pendingScrollModifiers = 0;
  input.pendingScrollTimestampNs = 0;
  // Deltas that cancelled out: nothing, and the interval is not restarted.
  if (dx == 0 && dy == 0) return;
  input.scrollInputLastEmitNs = monotonicNowNs();
  emitInputEventWithKind(VorlinAppKitInputKindWheel, point, timestamp, modifiers, {}, {}, 0, dx, dy);
}

void VorlinMetalSurfaceView::scrollWheel(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  // With scroll drivers present the event is handed to them whole, and it is up to that routing
  // what reaches the queue.
  if (hasScrollDrivers()) {
    routeScrollWheelThroughDrivers(e);
    return;
  }
  // The runtime's deltas have the opposite sign to the window system's: a scrollingDeltaY of 8 is
  // queued as -8.
  queueScrollInputEvent(&e, viewPointOfEvent(&e), -e.scrollingDeltaX, -e.scrollingDeltaY);
}

// ---------------------------------------------------------------------------
// Pinch

void VorlinMetalSurfaceView::magnifyWithEvent(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  // The runtime sees each pinch as a begin, its changes and an end. For steps of 0.1 at the start,
  // 0.05 midway and 0 at the end it gets begin, change 0.1, change 0.05, end.
  if ((e.phase & phase::began) != 0) {
    emitQueuedPointerMotionInputEvent();
    if (released_) return;
    input.pinchGestureActive = true;
    emitPinchInputEventWithKind(VorlinAppKitInputKindPinchBegin, &e, 0);
    // The opening event may already carry a step, which would be lost if only the begin were sent.
    if (!released_) emitPinchChangeForEvent(e);
  } else if ((e.phase & phase::changed) != 0) {
    // A change without a start seen here, for example when the gesture began elsewhere, opens the
    // pinch itself so that no change comes before its begin.
    if (!input.pinchGestureActive) {
      input.pinchGestureActive = true;
      emitPinchInputEventWithKind(VorlinAppKitInputKindPinchBegin, &e, 0);
      if (released_) return;
    }
    emitPinchChangeForEvent(e);
  } else if ((e.phase & (phase::ended | phase::cancelled)) != 0) {
    // An end without an open pinch is dropped, step included. A cancelled gesture closes like an
    // ended one, and its last step is still sent ahead of the end.
    if (!input.pinchGestureActive) return;
    input.pinchGestureActive = false;
    emitPinchChangeForEvent(e);
    if (!released_) emitPinchInputEventWithKind(VorlinAppKitInputKindPinchEnd, &e, 0);
  }
}

void VorlinMetalSurfaceView::emitPinchChangeForEvent(const standin::InputEvent& e) noexcept {
  // A step that is no number is no step.
  if (!std::isfinite(e.magnification)) return;
  // A step of -1.5 becomes the floor. Zero steps are left out below, so an end event without
  // movement yields just the end.
  const double m = std::max(e.magnification, kMinimumMagnification);
  if (m != 0) emitPinchInputEventWithKind(VorlinAppKitInputKindPinchChange, &e, m);
}

void VorlinMetalSurfaceView::emitPinchInputEventWithKind(int64_t kind, const standin::InputEvent* e,
                                                         double magnification) noexcept {
  if (!canEmitEvents() || e == nullptr) return;
  Retain keep(*this);
  const standin::Point p = viewPointOfEvent(e);
  VorlinAppKitEvent ev{};
  ev.kind = VorlinAppKitEventKindSurfaceInput;
  // The step travels in the scale field, which the common writer does not fill in; this is why
  // pinch events build their own record. Begin and end carry 0.
  ev.scale = magnification;
  ev.x = p.x;
  ev.y = boundsHeight() - p.y;
  ev.modifiers = VorlinAppKitModifiersForFlags(e->modifierFlags);
  ev.timestampNs = wallClockNowNs();
  ev.inputKind = static_cast<uint32_t>(kind);
  emitSurfaceEvent(ev);
  if (!released_) requestRetainedCanvasFrame();
}

// ---------------------------------------------------------------------------
// Keys

void VorlinMetalSurfaceView::keyDown(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  // With no text element focused, the key down goes out whether or not the key types text. With
  // one focused, the two are alternatives, decided further down.
  if (focusedTextAccessibilityElement() == nullptr) {
    // The key first, then whatever text it types.
    emitInputEventWithKind(VorlinAppKitInputKindKeyDown, &e, 0, 0, 0);
    if (!released_) standin::text_input::interpretKeyEvents(e, *this);
    return;
  }
  const ShortcutKeyName key = VorlinShortcutKeyForEvent(e);
  const bool wordOrLine = (e.modifierFlags & (flag::option | flag::command)) != 0;
  // Word and line moves skip interpretation, so the runtime gets the arrow together with its
  // Option or Command modifier.
  if (wordOrLine && (key.view() == "arrowleft" || key.view() == "arrowright")) {
    emitInputEventWithKind(VorlinAppKitInputKindKeyDown, &e, 0, 0, 0);
    return;
  }
  // A typed character reaches the runtime as text only; a key without a
  // text meaning as its key down.
  input.interpretedKeyEventEmittedInput = false;
  standin::text_input::interpretKeyEvents(e, *this);
  if (!input.interpretedKeyEventEmittedInput && !released_) {
    emitInputEventWithKind(VorlinAppKitInputKindKeyDown, &e, 0, 0, 0);
  }
  input.interpretedKeyEventEmittedInput = false;
}

void VorlinMetalSurfaceView::keyUp(const standin::InputEvent& e) noexcept {
  Retain keep(*this);
  emitInputEventWithKind(VorlinAppKitInputKindKeyUp, &e, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// The cursor

void VorlinMetalSurfaceView::setSurfaceCursor(int32_t cursor) noexcept {
  // A number outside the range from pointing hand to left-right resize falls back to the arrow, so
  // the stored cursor can be handed to the application as it is.
  input.surfaceCursor = cursor >= VorlinAppKitCursorPointingHand && cursor <= VorlinAppKitCursorResizeLeftRight
                            ? cursor
                            : VorlinAppKitCursorArrow;
  if (view_ == nullptr) return;
  standin::Application& app = host_.application();
  app.invalidateCursorRects(*view_);
  // The pieces are rebuilt right here, so the next pointer move is tested against the current
  // bounds and covered rects.
  resetCursorRects();
  // Shown at once when the mouse is over an uncovered part of the surface.
  const standin::Window* w = window();
  if (w == nullptr) return;
  // No event is at hand, so the window's last known mouse position is used. Without this the new
  // cursor would wait for the next move.
  const standin::Point p = standin::Application::convertFromWindow(*view_, standin::Point{w->mouseX, w->mouseY});
  const bool inside = p.x >= 0 && p.x < boundsWidth() && p.y >= 0 && p.y < boundsHeight();
  if (inside && !view_->pointIsCovered(p.x, p.y)) app.setCurrentCursor(input.surfaceCursor);
}

void VorlinMetalSurfaceView::resetCursorRects() noexcept {
  auto& rects = input.cursorRects;
  rects.clear();
  if (view_ == nullptr) return;
  (void)rects.push(standin::Rect{0, 0, boundsWidth(), boundsHeight()});
  // Each covered rect cuts every piece it meets into the up to four parts
  // around it.
  for (const standin::Rect& c : view_->coveredMouseRects) {
    const size_t before = rects.size();
    // Walking down from the old end keeps the unvisited lower indexes in place while pieces are
    // removed and added behind them. The new parts lie outside c already and need no visit for it.
    for (size_t i = before; i > 0; --i) {
      const standin::Rect r = rects[i - 1];
      const standin::Rect in = overlapOf(r, c);
      // A piece that c does not meet stays whole.
      if (in.width <= 0 || in.height <= 0) continue;
      rects.removeAt(i - 1);
      // Cutting x 20, y 30, 40 by 10 out of a 100 by 100 piece leaves full-width strips of 100 by
      // 30 and 100 by 60, then sides of 20 by 10 and 40 by 10: 9600 in area, which is 10000 less
      // the 400 covered. Parts of zero size are not added.
      if (in.y > r.y) (void)rects.push(standin::Rect{r.x, r.y, r.width, in.y - r.y});
      if (r.y + r.height > in.y + in.height) {
        (void)rects.push(standin::Rect{r.x, in.y + in.height, r.width, r.y + r.height - (in.y + in.height)});
      }
      // The sides are just as high as the overlap, since the strips have taken the corners. The
      // four parts therefore do not overlap one another.
      if (in.x > r.x) (void)rects.push(standin::Rect{r.x, in.y, in.x - r.x, in.height});
      if (r.x + r.width > in.x + in.width) {
        (void)rects.push(standin::Rect{in.x + in.width, in.y, r.x + r.width - (in.x + in.width), in.height});
      }
    }
  }
}

}  // namespace vorlin::host
