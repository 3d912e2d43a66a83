#pragma once
// A view's event handling as its class implements it: the window system
// hands a view's responder the mouse, wheel, magnify and key events that
// reach the view, asks it which of its own parts a mouse event hits, and
// sends it the actions of menu items without a target (the responder
// chain) after asking whether it takes them. Every handler does nothing by
// default. Main thread only.
#include <string_view>

#include "standin/events.hpp"

namespace vorlin::standin {

class Responder {
 public:
  virtual ~Responder() = default;

  // The responder that takes a mouse event at (x, y), a point of the view's
  // own coordinates (from its bottom left): this one, a part of the view
  // (a scroller), or null when the event passes through to what lies below.
  virtual Responder* hitTest(const InputEvent& event, double x, double y) noexcept {
    (void)event;
    (void)x;
    (void)y;
    return this;
  }

  virtual void mouseDown(const InputEvent&) noexcept {}
  virtual void mouseUp(const InputEvent&) noexcept {}
  virtual void rightMouseDown(const InputEvent&) noexcept {}
  virtual void rightMouseUp(const InputEvent&) noexcept {}
  virtual void otherMouseDown(const InputEvent&) noexcept {}
  virtual void otherMouseUp(const InputEvent&) noexcept {}
  virtual void mouseMoved(const InputEvent&) noexcept {}
  virtual void mouseDragged(const InputEvent&) noexcept {}
  virtual void rightMouseDragged(const InputEvent&) noexcept {}
  virtual void otherMouseDragged(const InputEvent&) noexcept {}
  virtual void mouseExited(const InputEvent&) noexcept {}
  virtual void scrollWheel(const InputEvent&) noexcept {}
  virtual void magnifyWithEvent(const InputEvent&) noexcept {}
  virtual void keyDown(const InputEvent&) noexcept {}
  virtual void keyUp(const InputEvent&) noexcept {}

  // A menu item's action by its selector name ("copy:"): whether this
  // responder carries it out, and whether it did.
  [[nodiscard]] virtual bool respondsToAction(std::string_view selector) const noexcept {
    (void)selector;
    return false;
  }
  virtual void performAction(std::string_view selector) noexcept { (void)selector; }
  // Whether an item with that action is enabled now (asked only of a
  // responder that takes the action).
  [[nodiscard]] virtual bool validateMenuAction(std::string_view selector) const noexcept {
    (void)selector;
    return true;
  }

  // Hands an event to the handler of its type.
  void dispatch(const InputEvent& event) noexcept;
};

}  // namespace vorlin::standin
