// The application's windows and native views: the tables by window id and by
// (window id, label), ordering, key status, frames, closing, and the views'
// hierarchy and keyboard focus.
#include <new>

#include "standin/application.hpp"

namespace vorlin::standin {

// ---------------------------------------------------------------------------
// Windows

Window* Application::createWindow(uint64_t id) noexcept {
  // Null has three causes: the id is taken, no slot is free, or memory ran out. The id check keeps
  // window(id) unambiguous, since that answers the first match.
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

// The index counts occupied slots, not table places: with A, a free slot and B, index 1 gives B.
// Closing a window therefore lowers the index of those behind it.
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
  // Both flags are set before this call, because occlusionState() is computed from them and the
  // observers are told at once.
  w->noteOcclusionStateMayHaveChanged();
}

void Application::makeKeyAndOrderFront(Window* w) noexcept {
  if (w == nullptr) return;
  orderFront(w);
  // A window that is key already is still brought on screen above, but its delegate gets no second
  // notice.
  if (key_ == w) return;
  key_ = w;
  if (isRunning()) {
    notifyBecameKey();
  } else {
    // Held back until the application runs. It is one flag, not a queue: if A and then B become
    // key beforehand, notifyBecameKey tells the window that key_ names at that time.
    keyNoticePending_ = true;
  }
}

void Application::notifyBecameKey() noexcept {
  keyNoticePending_ = false;
  // The window that was to hear of it may have been ordered out, miniaturized or closed since,
  // each of which clears key_.
  if (key_ == nullptr) return;
  const WindowDelegate d = key_->delegate;
  if (d.didBecomeKey != nullptr) d.didBecomeKey(d.context, *key_);
}

void Application::orderOut(Window* w) noexcept {
  if (w == nullptr) return;
  w->shown = false;
  // No other window is made key in its place, so key_ stays null until makeKeyAndOrderFront is
  // called again.
  if (key_ == w) key_ = nullptr;
  w->noteOcclusionStateMayHaveChanged();
}

void Application::setFrame(Window* w, const Rect& frame) noexcept {
  if (w == nullptr) return;
  // Both comparisons must come before the frame is overwritten. Setting an equal frame sends no
  // notice.
  const bool resized = frame.width != w->frame.width || frame.height != w->frame.height;
  const bool moved = frame.x != w->frame.x || frame.y != w->frame.y;
  w->frame = frame;
  // The delegate may close the window while it hears of the change; the
  // second notice goes only to a window that is still there.
  const uint64_t id = w->id;
  // A copy, because didResize may close the window and free the delegate stored in it, while
  // didMove is still read afterwards.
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
  w->noteOcclusionStateMayHaveChanged();
}

void Application::deminiaturize(Window* w) noexcept {
  // A window that was merely ordered out stays hidden, as its miniaturized flag is not set. Key
  // status is not given back here.
  if (w == nullptr || !w->miniaturized) return;
  w->miniaturized = false;
  w->shown = true;
  w->noteOcclusionStateMayHaveChanged();
}

void Application::zoom(Window* w) noexcept {
  if (w == nullptr) return;
  if (!w->zoomed) {
    w->userFrame = w->frame;
    // The flag and userFrame are written before setFrame, as the delegate may close the window in
    // there; w is not touched afterwards. A frame of 800 by 600 is kept in userFrame, and the
    // second zoom restores it even if setFrame was called in between.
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
  // Looked up again by id, since shouldClose may have closed the window itself; close then gets
  // null and does nothing.
  close(window(id));
}

void Application::close(Window* w) noexcept {
  if (w == nullptr || w->closing) return;
  // Set before the delegate is told, so that a close asked for from willClose returns at the check
  // above instead of deleting the window twice.
  w->closing = true;
  const WindowDelegate d = w->delegate;
  if (d.willClose != nullptr) d.willClose(d.context, *w);
  // Views the delegate left behind go with their window; views from outside
  // go back to their owners.
  for (View* a : attached_) {
    // Attached views that lie in a table view have a superview and are skipped here; removeView
    // detaches them along with that view's subtree.
    if (a != nullptr && a->windowId == w->id && a->superview == nullptr) detachView(a);
  }
  // Backwards, because removeView packs the table: the views that remain can only move to lower
  // places, so none still to be looked at is skipped. One call may take out several views, hence
  // the null check.
  for (size_t i = viewCount(); i-- > 0;) {
    View* v = views_[i];
    if (v != nullptr && v->windowId == w->id && v->superview == nullptr) removeView(v);
  }
  // The slot is freed this late so that window(id) finds the window while the delegate and the
  // view removal run. Pointers to it are invalid once this function returns.
  for (Window*& slot : windows_) {
    if (slot == w) slot = nullptr;
  }
  if (key_ == w) key_ = nullptr;
  delete w;
}

// ---------------------------------------------------------------------------
// Native views

View* Application::addView(uint64_t windowId, std::string_view label, View* superview) noexcept {
  // A label is unique within its window among the views of this table; attached views are not
  // looked at.
  if (view(windowId, label) != nullptr) return nullptr;
  const size_t n = viewCount();
  if (n == kViewCapacity) return nullptr;
  auto* v = new (std::nothrow) View();
  if (v == nullptr) return nullptr;
  // The view enters the table only after its label is stored, so a failure leaves the table as it
  // was.
  if (!v->label.assign(label)) {
    delete v;
    return nullptr;
  }
  v->windowId = windowId;
  // Taken as given: the superview must outlive this view or be removed through removeView, as
  // isInSubtree follows these pointers.
  v->superview = superview;
  v->stackOrder = nextStackOrder_++;
  views_[n] = v;
  return v;
}

View* Application::view(uint64_t windowId, std::string_view label) const noexcept {
  for (View* v : views_) {
    // The view table has no gaps, so the first null ends it. The window table does have gaps, and
    // its loops skip over them.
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

// A view counts as part of its own subtree. The walk goes up from v, so the superview chain must
// be intact and free of cycles.
bool Application::isInSubtree(const View* v, const View* root) noexcept {
  for (const View* at = v; at != nullptr; at = at->superview) {
    if (at == root) return true;
  }
  return false;
}

void Application::removeView(View* root) noexcept {
  if (root == nullptr) return;
  // Views from outside go back to their owners, out of the hierarchy.
  detachBelow(root);
  // Mark first: the superview chains must stay intact while they are walked.
  bool doomed[kViewCapacity]{};
  const size_t n = viewCount();
  for (size_t i = 0; i < n; ++i) doomed[i] = isInSubtree(views_[i], root);
  size_t kept = 0;
  // Packs the survivors in their old order: removing P from P, Q, P1, R, where P1 lies in P,
  // leaves Q, R.
  for (size_t i = 0; i < n; ++i) {
    View* v = views_[i];
    if (!doomed[i]) {
      views_[kept++] = v;
      continue;
    }
    // Key events fall back to the window itself, rather than to a deleted view.
    if (Window* w = window(v->windowId); w != nullptr && w->firstResponder == v) w->firstResponder = nullptr;
    delete v;
  }
  // The places behind the survivors still hold old pointers; they must become null, because the
  // first null marks the end of the table.
  for (size_t i = kept; i < n; ++i) views_[i] = nullptr;
}

bool Application::attachView(View* child, View* superview) noexcept {
  if (child == nullptr || superview == nullptr || child == superview) return false;
  bool superInTable = false;
  for (const View* v : views_) {
    // A view belongs either to this table, which deletes it, or to an outside owner; one in the
    // table cannot be attached as well.
    if (v == child) return false;
    superInTable = superInTable || v == superview;
  }
  // The superview has to be a table view, so an attached view cannot hold another attached one
  // through this call.
  if (!superInTable) return false;
  // Must precede the assignments below: for a view attached already it calls detachView, which
  // clears the superview. When no slot is free, the child is left unchanged.
  View** slot = attachedSlotFor(child);
  if (slot == nullptr) return false;
  takeAttachedSlot(slot, child);
  child->superview = superview;
  child->windowId = superview->windowId;
  child->stackOrder = nextStackOrder_++;
  return true;
}

bool Application::attachToContentView(View* child, uint64_t windowId, bool below) noexcept {
  if (child == nullptr || window(windowId) == nullptr) return false;
  for (const View* v : views_) {
    if (v == child) return false;
  }
  View** slot = attachedSlotFor(child);
  if (slot == nullptr) return false;
  takeAttachedSlot(slot, child);
  child->superview = nullptr;
  child->windowId = windowId;
  // Numbers for views placed below count down and the others count up. The hit test prefers the
  // higher number, so each further view placed below lies under the earlier ones.
  child->stackOrder = below ? nextBackStackOrder_-- : nextStackOrder_++;
  return true;
}

void Application::takeAttachedSlot(View** slot, View* child) noexcept {
  *slot = child;
  // attachedEnd_ is one past the last filled slot, so filling slot 4 raises it to at least 5.
  // hitTestWithPoint goes no further than that.
  const auto end = static_cast<size_t>(slot - attached_) + 1;
  if (end > attachedEnd_) attachedEnd_ = end;
}

View** Application::attachedSlotFor(View* child) noexcept {
  // A view attached already keeps its slot, taken out of where it was.
  for (View*& a : attached_) {
    if (a == child) {
      // This empties the slot, and may lower attachedEnd_ until takeAttachedSlot raises it again.
      // A view attached anew also loses its window's keyboard focus.
      detachView(child);
      return &a;
    }
  }
  for (View*& a : attached_) {
    if (a == nullptr) return &a;
  }
  return nullptr;
}

void Application::detachView(View* child) noexcept {
  for (View*& a : attached_) {
    // Free slots are null too, so without the second test a null child would match them and be
    // dereferenced below.
    if (a != child || child == nullptr) continue;
    a = nullptr;
    if (Window* w = window(child->windowId); w != nullptr && w->firstResponder == child) w->firstResponder = nullptr;
    child->superview = nullptr;
  }
  while (attachedEnd_ > 0 && attached_[attachedEnd_ - 1] == nullptr) --attachedEnd_;
}

bool Application::isAttached(const View* child) const noexcept {
  for (const View* a : attached_) {
    if (a != nullptr && a == child) return true;
  }
  return false;
}

void Application::detachBelow(const View* root) noexcept {
  for (View* a : attached_) {
    if (a != nullptr && isInSubtree(a, root)) detachView(a);
  }
}

View* Application::hitTest(const Window& w, double x, double y) const noexcept {
  return hitTestWithPoint(w, x, y, nullptr);
}

View* Application::hitTestWithPoint(const Window& w, double x, double y, Point* own) const noexcept {
  // Walks down from the content view: at each level the topmost shown child
  // that contains the point, the point carried into its coordinates. The
  // first level goes through every view (the table, packed up to its first
  // free slot, then the attached ones) and sets aside the views that lie in
  // another view; the levels below only look among those.
  View* nested[kViewCapacity + kAttachedViewCapacity];
  size_t nestedCount = 0;
  // The content view counts from the bottom left, so the walk starts unflipped.
  bool containerFlipped = false;
  View* best = nullptr;
  // Captures by reference: x, y, containerFlipped and best change with each level of the walk, and
  // this then tests in the current container's coordinates.
  const auto consider = [&](View* v) {
    if (v->hidden) return;
    const Rect& f = v->frame;
    // The far edges are left out: a frame at x 10 with width 20 takes 10 up to but not including
    // 30, so adjoining views do not both match. Written as a negation, the test also rejects NaN.
    if (!(x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height)) return;
    if (v->mouseThroughCovered) {
      const double ownY = v->flipped != containerFlipped ? f.height - (y - f.y) : y - f.y;
      if (v->pointIsCovered(x - f.x, ownY)) return;
    }
    if (best == nullptr || v->stackOrder > best->stackOrder) best = v;
  };
  const auto sortOut = [&](View* v) {
    // Views of other windows may be set aside here too; they do no harm, since a nested view is
    // reached through its superview alone.
    if (v->superview != nullptr) {
      nested[nestedCount++] = v;
    } else if (v->windowId == w.id) {
      consider(v);
    }
  };
  for (size_t i = 0; i < kViewCapacity && views_[i] != nullptr; ++i) sortOut(views_[i]);
  for (size_t i = 0; i < attachedEnd_; ++i) {
    if (attached_[i] != nullptr) sortOut(attached_[i]);
  }
  View* found = nullptr;
  size_t depth = 0;
  const double origX = x, origY = y;
  while (best != nullptr) {
    // Into the child's own coordinates; a child whose orientation differs
    // from its container's counts from the other edge.
    x -= best->frame.x;
    y -= best->frame.y;
    // With a height of 100, a point 20 from the bottom becomes 80 from the top.
    if (best->flipped != containerFlipped) y = best->frame.height - y;
    ++depth;
    found = best;
    containerFlipped = best->flipped;
    // If no child takes the point, best stays null and the loop ends with the deepest view found.
    // Siblings under a chosen view are not tried again.
    best = nullptr;
    for (size_t i = 0; i < nestedCount; ++i) {
      if (nested[i]->superview == found) consider(nested[i]);
    }
  }
  if (own != nullptr && found != nullptr) {
    // The same steps as convertFromWindow, which stops 64 levels up.
    *own = depth <= 64 ? Point{x, y} : convertFromWindow(*found, Point{origX, origY});
  }
  return found;
}

bool Application::makeFirstResponder(Window* w, View* v) noexcept {
  if (w == nullptr) return false;
  // A refusal leaves the present responder in place. A null view is accepted and hands key events
  // to the window.
  if (v != nullptr && !v->acceptsFirstResponder) return false;
  w->firstResponder = v;
  return true;
}

// ---------------------------------------------------------------------------
// Events and settings

bool Application::setDoubleClickAction(std::string_view action) noexcept {
  if (!doubleClickAction_.assign(action)) return false;
  // Kept apart from the text, so that an action set to an empty string differs from none; a failed
  // assign leaves the flag as it was.
  doubleClickActionSet_ = true;
  return true;
}

void Application::clearDoubleClickAction() noexcept {
  doubleClickAction_.clear();
  doubleClickActionSet_ = false;
}

void Application::setDelegate(const ApplicationDelegate* delegate) noexcept {
  hasDelegate_ = delegate != nullptr;
  // The struct is copied, so the caller's need not live on, but its context must. Null resets
  // every callback.
  delegate_ = delegate != nullptr ? *delegate : ApplicationDelegate{};
}

bool Application::clickDockIcon() noexcept {
  bool visible = false;
  // Miniaturized windows do not count as visible, since miniaturize clears shown.
  for (const Window* w : windows_) visible = visible || (w != nullptr && w->shown);
  const bool systemReopens = hasDelegate_ && delegate_.shouldHandleReopen != nullptr
                                 ? delegate_.shouldHandleReopen(delegate_.context, visible)
                                 : true;
  // True means the delegate declined the system's reopen; false means the system's part ran,
  // whether or not a window came back.
  if (!systemReopens) return true;
  if (!visible) {
    // The system's own reopen: a window in the Dock comes back.
    for (Window* w : windows_) {
      if (w != nullptr && w->miniaturized) {
        deminiaturize(w);
        break;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Activation, appearance and their observers

void Application::activate() noexcept {
  if (!isRunning()) {
    // Before the application runs, the state is set directly and observers hear nothing of it.
    active_ = true;
    return;
  }
  if (active_) return;
  // The system activates the application on the next turn, as the window
  // server answers the request.
  (void)post(Block{[](void* app) { static_cast<Application*>(app)->setActive(true); }, this, nullptr});
}

void Application::setActive(bool active) noexcept {
  // Two activations posted before the first one runs give a single notice, as the second finds the
  // state already set.
  if (active_ == active) return;
  active_ = active;
  notify(active ? Notification::did_become_active : Notification::did_resign_active);
}

void Application::setAppearance(const Appearance& next) noexcept {
  const Appearance before = appearance;
  // Stored before anyone is told, so that observers read the new values. One call can send both
  // notices.
  appearance = next;
  if (before.dark != next.dark) notify(Notification::effective_appearance);
  if (before.reduceMotion != next.reduceMotion || before.increaseContrast != next.increaseContrast) {
    notify(Notification::accessibility_display_options);
  }
}

uint64_t Application::addObserver(Notification notification, ObserverFn fn, void* context) noexcept {
  if (fn == nullptr) return 0;
  for (Observer& o : observers_) {
    if (o.token != 0) continue;
    // Token 0 marks a free slot and doubles as the failure answer. A reused slot gets a fresh
    // token, so an old token does not remove its new occupant.
    o = Observer{nextObserverToken_++, notification, fn, context};
    return o.token;
  }
  return 0;
}

void Application::removeObserver(uint64_t token) noexcept {
  if (token == 0) return;
  for (Observer& o : observers_) {
    if (o.token == token) o = Observer{};
  }
}

size_t Application::observerCount() const noexcept {
  size_t n = 0;
  for (const Observer& o : observers_) n += o.token != 0 ? 1 : 0;
  return n;
}

void Application::notify(Notification notification) noexcept {
  // The tokens first: an observer may subscribe or unsubscribe others while
  // it hears of this, and only those still subscribed hear of it after.
  uint64_t tokens[kObserverCapacity];
  size_t n = 0;
  for (const Observer& o : observers_) {
    if (o.token != 0 && o.notification == notification) tokens[n++] = o.token;
  }
  for (size_t i = 0; i < n; ++i) {
    for (const Observer& o : observers_) {
      if (o.token != tokens[i]) continue;
      // A copy, because the callback may remove its own subscription and so overwrite the slot
      // while it runs.
      const Observer copy = o;
      copy.fn(copy.context, notification);
      break;
    }
  }
}

bool Application::click(View* v) noexcept {
  if (v == nullptr || !v->isControl || !v->enabled || v->hidden || v->action == nullptr) return false;
  // The view is not touched after this, so the action may remove it.
  v->action(v->target, *v);
  return true;
}

}  // namespace vorlin::standin
