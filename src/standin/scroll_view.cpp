// The stand-in's scroll view: a clip origin over a flipped document,
// scrolled by wheel events and by drags of its overlay scrollers.
#include "standin/scroll_view.hpp"

#include <algorithm>
#include <cmath>

#include "standin/application.hpp"
#include "standin/view.hpp"

namespace vorlin::standin {
namespace {

// A size or coordinate that is no number counts as 0.
double finiteOr0(double v) noexcept { return std::isfinite(v) ? v : 0; }

// The left and bottom edges belong to the rect, the right and top ones do not, so an empty rect
// holds no point. A coordinate that is no number fails the comparisons too.
bool inside(const Rect& r, Point p) noexcept {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

}  // namespace

// Assigns the fields directly instead of going through the setters, so no reflection runs, the
// counts stay at 0 and the observer is dropped without a last call.
void ScrollView::reset() noexcept {
  horizontalElasticity = ScrollElasticity::allowed;
  verticalElasticity = ScrollElasticity::allowed;
  scrollerStyle = ScrollerStyle::legacy;
  autohidesScrollers = false;
  automaticallyAdjustsContentInsets = true;
  drawsBackground = true;
  postsBoundsChangedNotifications = false;
  superview = nullptr;
  wheelEvents = 0;
  scrollerPresses = 0;
  reflections = 0;
  frame_ = Rect{};
  documentWidth_ = 1;
  documentHeight_ = 1;
  origin_ = Point{};
  hasHorizontalScroller_ = false;
  hasVerticalScroller_ = false;
  horizontal_ = ScrollerState{};
  vertical_ = ScrollerState{};
  boundsChanged_ = nullptr;
  boundsContext_ = nullptr;
  drag_ = ScrollAxis::none;
  dragStart_ = Point{};
  dragOrigin_ = Point{};
}

// The origin is left alone, even when a larger viewport puts it past the new maximum; the next
// scrollToClamped() brings it back into range. The observer hears nothing of this.
void ScrollView::setFrame(const Rect& frame) noexcept {
  frame_ = Rect{finiteOr0(frame.x), finiteOr0(frame.y), std::max(finiteOr0(frame.width), 0.0),
                std::max(finiteOr0(frame.height), 0.0)};
  reflectScrolledClipView();
}

void ScrollView::setDocumentSize(double width, double height) noexcept {
  documentWidth_ = std::max(finiteOr0(width), 0.0);
  documentHeight_ = std::max(finiteOr0(height), 0.0);
  reflectScrolledClipView();
}

// The floor of 0 also keeps the range given to std::clamp valid: a document 1000 wide in a
// viewport 300 wide gives 700, one 200 wide gives 0.
double ScrollView::maxOriginX() const noexcept { return std::max(documentWidth_ - frame_.width, 0.0); }
double ScrollView::maxOriginY() const noexcept { return std::max(documentHeight_ - frame_.height, 0.0); }

void ScrollView::setHasHorizontalScroller(bool on) noexcept {
  hasHorizontalScroller_ = on;
  reflectScrolledClipView();
}

void ScrollView::setHasVerticalScroller(bool on) noexcept {
  hasVerticalScroller_ = on;
  reflectScrolledClipView();
}

void ScrollView::setBoundsOrigin(Point origin) noexcept {
  const Point next{std::isfinite(origin.x) ? origin.x : origin_.x, std::isfinite(origin.y) ? origin.y : origin_.y};
  // An unchanged origin stops here, so a wheel event against the end of the document causes
  // neither a reflection nor a call to the observer.
  if (next.x == origin_.x && next.y == origin_.y) return;
  origin_ = next;
  reflectScrolledClipView();
  // Last: the observer may reset or drop this scroll view.
  if (postsBoundsChangedNotifications && boundsChanged_ != nullptr) boundsChanged_(boundsContext_, *this);
}

void ScrollView::scrollToClamped(Point origin) noexcept {
  setBoundsOrigin(Point{std::clamp(origin.x, 0.0, maxOriginX()), std::clamp(origin.y, 0.0, maxOriginY())});
}

void ScrollView::reflectScrolledClipView() noexcept {
  ++reflections;
  const auto reflect = [this](ScrollerState& s, bool present, double viewport, double document, double at, double max) {
    // With a viewport of 300 and a document of 1200 the knob takes 0.25 of the track; an origin of
    // 450 out of 900 then puts it at 0.5.
    s.knobProportion = document > viewport && document > 0 ? viewport / document : 1;
    // The clamp is for setBoundsOrigin(), which accepts origins outside the document. A maximum of
    // 0 must not be divided by.
    s.knobPosition = max > 0 ? std::clamp(at / max, 0.0, 1.0) : 0;
    s.shown = present && (!autohidesScrollers || s.knobProportion < 1);
  };
  reflect(horizontal_, hasHorizontalScroller_, frame_.width, documentWidth_, origin_.x, maxOriginX());
  reflect(vertical_, hasVerticalScroller_, frame_.height, documentHeight_, origin_.y, maxOriginY());
}

bool ScrollView::scrollerRect(ScrollAxis axis, Rect& out) const noexcept {
  const double t = kScrollerThickness;
  if (axis == ScrollAxis::vertical && vertical_.shown) {
    const double bottom = horizontal_.shown ? t : 0;
    // When both scrollers show, the corner where they meet belongs to neither. A frame of 200 by
    // 100 gives the vertical one x 185, y 15, width 15 and height 85, and the horizontal one 185
    // by 15 from 0, 0.
    out =
        Rect{std::max(frame_.width - t, 0.0), bottom, std::min(t, frame_.width), std::max(frame_.height - bottom, 0.0)};
    return true;
  }
  if (axis == ScrollAxis::horizontal && horizontal_.shown) {
    const double right = vertical_.shown ? t : 0;
    out = Rect{0, 0, std::max(frame_.width - right, 0.0), std::min(t, frame_.height)};
    return true;
  }
  return false;
}

ScrollAxis ScrollView::scrollerAt(Point own) const noexcept {
  Rect r;
  if (scrollerRect(ScrollAxis::vertical, r) && inside(r, own)) return ScrollAxis::vertical;
  if (scrollerRect(ScrollAxis::horizontal, r) && inside(r, own)) return ScrollAxis::horizontal;
  return ScrollAxis::none;
}

Point ScrollView::ownPointOfWindowPoint(Point window) const noexcept {
  const Point p = superview != nullptr ? Application::convertFromWindow(*superview, window) : window;
  return Point{p.x - frame_.x, p.y - frame_.y};
}

double ScrollView::trackLength(ScrollAxis axis) const noexcept {
  Rect r;
  if (!scrollerRect(axis, r)) return 0;
  return axis == ScrollAxis::vertical ? r.height : r.width;
}

Responder* ScrollView::hitTest(const InputEvent& event, double x, double y) noexcept {
  // A scroller is pressed with the primary button; the pointer's moves and
  // exits belong to the view tracking them, other buttons to the content.
  if (event.type != InputEventType::left_mouse_down) return nullptr;
  return scrollerAt(Point{x, y}) != ScrollAxis::none ? this : nullptr;
}

void ScrollView::scrollWheel(const InputEvent& event) noexcept {
  if (!std::isfinite(event.scrollingDeltaX) || !std::isfinite(event.scrollingDeltaY)) return;
  ++wheelEvents;
  // Positive deltas bring the document's top (or left) edge into view.
  scrollToClamped(Point{origin_.x - event.scrollingDeltaX, origin_.y - event.scrollingDeltaY});
}

void ScrollView::mouseDown(const InputEvent& event) noexcept {
  const Point own = ownPointOfWindowPoint(Point{event.x, event.y});
  // A press elsewhere stores none here, which also ends a drag whose release never came.
  drag_ = scrollerAt(own);
  if (drag_ == ScrollAxis::none) return;
  ++scrollerPresses;
  // Drags are measured from the press, not from the previous drag, so clamping at an end loses
  // nothing when the pointer comes back.
  dragStart_ = own;
  dragOrigin_ = origin_;
}

void ScrollView::mouseDragged(const InputEvent& event) noexcept {
  if (drag_ == ScrollAxis::none) return;
  const Point own = ownPointOfWindowPoint(Point{event.x, event.y});
  const double track = trackLength(drag_);
  // The scroller may be hidden in mid-drag, which makes its track 0; the origin then stays put,
  // but the drag is not ended.
  if (!(track > 0) || !std::isfinite(own.x) || !std::isfinite(own.y)) return;
  // The knob follows the pointer: a track's length of travel is the
  // document's length.
  Point next = dragOrigin_;
  // With a track of 200 and a document of 1000, a pointer going down from 150 to 130 moves the
  // origin by 20 * 1000 / 200 = 100.
  if (drag_ == ScrollAxis::vertical) {
    // Own points grow upwards, the document's origin downwards.
    next.y = dragOrigin_.y + (dragStart_.y - own.y) * documentHeight_ / track;
  } else {
    next.x = dragOrigin_.x + (own.x - dragStart_.x) * documentWidth_ / track;
  }
  scrollToClamped(next);
}

void ScrollView::mouseUp(const InputEvent& event) noexcept {
  (void)event;
  drag_ = ScrollAxis::none;
}

}  // namespace vorlin::standin
