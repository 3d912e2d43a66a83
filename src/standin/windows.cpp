// The application's windows and native views: the tables by window id and by
// (window id, label), ordering, key status, frames, closing, and the views'
// hierarchy and keyboard focus.
#include <new>

#include "standin/application.hpp"

namespace vorlin::standin {

// ---------------------------------------------------------------------------
// Windows

Window* Application::createWindow(uint64_t id) noexcept {
  if (window(id) != nullptr) return nullptr;
  for (Window*& slot : windows_) {
    if (slot != nullptr) continue;
    slot = new (std::nothrow) Window();
    if (slot != nullptr) slot->id = id;
    return slot;
  }
  return nullptr;
}

Window* Application::window(uint64_t id) const noexcept {
  for (Window* w : windows_) {
    if (w != nullptr && w->id == id) return w;
  }
  return nullptr;
}

size_t Application::windowCount() const noexcept {
  size_t n = 0;
  for (const Window* w : windows_) n += w != nullptr ? 1 : 0;
  return n;
}

Window* Application::windowAt(size_t index) const noexcept {
  for (Window* w : windows_) {
    if (w == nullptr) continue;
    if (index == 0) return w;
    --index;
  }
  return nullptr;
}

void Application::orderFront(Window* w) noexcept {
  if (w == nullptr) return;
  w->miniaturized = false;
  w->shown = true;
}

void Application::makeKeyAndOrderFront(Window* w) noexcept {
  if (w == nullptr) return;
  orderFront(w);
  if (key_ == w) return;
  key_ = w;
  if (isRunning()) {
    notifyBecameKey();
  } else {
    keyNoticePending_ = true;
  }
}

void Application::notifyBecameKey() noexcept {
  keyNoticePending_ = false;
  if (key_ == nullptr) return;
  const WindowDelegate d = key_->delegate;
  if (d.didBecomeKey != nullptr) d.didBecomeKey(d.context, *key_);
}

void Application::orderOut(Window* w) noexcept {
  if (w == nullptr) return;
  w->shown = false;
  if (key_ == w) key_ = nullptr;
}

void Application::setFrame(Window* w, const Rect& frame) noexcept {
  if (w == nullptr) return;
  const bool resized = frame.width != w->frame.width || frame.height != w->frame.height;
  const bool moved = frame.x != w->frame.x || frame.y != w->frame.y;
  w->frame = frame;
  // The delegate may close the window while it hears of the change; the
  // second notice goes only to a window that is still there.
  const uint64_t id = w->id;
  const WindowDelegate d = w->delegate;
  if (resized && d.didResize != nullptr) d.didResize(d.context, *w);
  Window* still = window(id);
  if (moved && still != nullptr && d.didMove != nullptr) d.didMove(d.context, *still);
}

void Application::miniaturize(Window* w) noexcept {
  if (w == nullptr) return;
  w->miniaturized = true;
  w->shown = false;
  if (key_ == w) key_ = nullptr;
}

void Application::deminiaturize(Window* w) noexcept {
  if (w == nullptr || !w->miniaturized) return;
  w->miniaturized = false;
  w->shown = true;
}

void Application::zoom(Window* w) noexcept {
  if (w == nullptr) return;
  if (!w->zoomed) {
    w->userFrame = w->frame;
    w->zoomed = true;
    setFrame(w, screen_.visibleFrame);
  } else {
    w->zoomed = false;
    setFrame(w, w->userFrame);
  }
}

void Application::performWindowDrag(Window* w) noexcept {
  if (w != nullptr) ++w->dragsStarted;
}

void Application::performClose(Window* w) noexcept {
  if (w == nullptr || w->closing) return;
  const uint64_t id = w->id;
  const WindowDelegate d = w->delegate;
  if (d.shouldClose != nullptr && !d.shouldClose(d.context, *w)) return;
  close(window(id));
}

void Application::close(Window* w) noexcept {
  if (w == nullptr || w->closing) return;
  w->closing = true;
  const WindowDelegate d = w->delegate;
  if (d.willClose != nullptr) d.willClose(d.context, *w);
  // Views the delegate left behind go with their window.
  for (size_t i = viewCount(); i-- > 0;) {
    View* v = views_[i];
    if (v != nullptr && v->windowId == w->id && v->superview == nullptr) removeView(v);
  }
  for (Window*& slot : windows_) {
    if (slot == w) slot = nullptr;
  }
  if (key_ == w) key_ = nullptr;
  delete w;
}

// ---------------------------------------------------------------------------
// Native views

View* Application::addView(uint64_t windowId, std::string_view label, View* superview) noexcept {
  if (view(windowId, label) != nullptr) return nullptr;
  const size_t n = viewCount();
  if (n == kViewCapacity) return nullptr;
  auto* v = new (std::nothrow) View();
  if (v == nullptr) return nullptr;
  if (!v->label.assign(label)) {
    delete v;
    return nullptr;
  }
  v->windowId = windowId;
  v->superview = superview;
  v->stackOrder = nextStackOrder_++;
  views_[n] = v;
  return v;
}

View* Application::view(uint64_t windowId, std::string_view label) const noexcept {
  for (View* v : views_) {
    if (v == nullptr) break;
    if (v->windowId == windowId && v->label.view() == label) return v;
  }
  return nullptr;
}

size_t Application::viewCount() const noexcept {
  size_t n = 0;
  while (n < kViewCapacity && views_[n] != nullptr) ++n;
  return n;
}

View* Application::viewAt(size_t index) const noexcept { return index < kViewCapacity ? views_[index] : nullptr; }

bool Application::isInSubtree(const View* v, const View* root) noexcept {
  for (const View* at = v; at != nullptr; at = at->superview) {
    if (at == root) return true;
  }
  return false;
}

void Application::removeView(View* root) noexcept {
  if (root == nullptr) return;
  // Mark first: the superview chains must stay intact while they are walked.
  bool doomed[kViewCapacity]{};
  const size_t n = viewCount();
  for (size_t i = 0; i < n; ++i) doomed[i] = isInSubtree(views_[i], root);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    View* v = views_[i];
    if (!doomed[i]) {
      views_[kept++] = v;
      continue;
    }
    if (Window* w = window(v->windowId); w != nullptr && w->firstResponder == v) w->firstResponder = nullptr;
    delete v;
  }
  for (size_t i = kept; i < n; ++i) views_[i] = nullptr;
}

bool Application::makeFirstResponder(Window* w, View* v) noexcept {
  if (w == nullptr) return false;
  if (v != nullptr && !v->acceptsFirstResponder) return false;
  w->firstResponder = v;
  return true;
}

// ---------------------------------------------------------------------------
// Events and settings

bool Application::setDoubleClickAction(std::string_view action) noexcept {
  if (!doubleClickAction_.assign(action)) return false;
  doubleClickActionSet_ = true;
  return true;
}

void Application::clearDoubleClickAction() noexcept {
  doubleClickAction_.clear();
  doubleClickActionSet_ = false;
}

void Application::setReopenHandler(bool (*fn)(void*), void* context) noexcept {
  reopen_ = fn;
  reopenContext_ = fn != nullptr ? context : nullptr;
}

bool Application::clickDockIcon() noexcept {
  for (const Window* w : windows_) {
    if (w != nullptr && w->shown) return false;
  }
  if (reopen_ == nullptr) return false;
  (void)reopen_(reopenContext_);
  return true;
}

bool Application::click(View* v) noexcept {
  if (v == nullptr || !v->isControl || !v->enabled || v->hidden || v->action == nullptr) return false;
  v->action(v->target, *v);
  return true;
}

}  // namespace vorlin::standin
