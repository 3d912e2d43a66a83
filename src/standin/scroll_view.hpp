#pragma once
// A platform scroll view as the stand-in keeps it: a frame in its
// superview's coordinates (from the bottom left), a flipped document view
// of some size, and the content view (the clip view) whose bounds origin is
// where the document is scrolled to, measured from the document's top left,
// and whose bounds size is the viewport. It scrolls under wheel events and
// under drags of its overlay scrollers, clamping to the document (an elastic
// bounce settles where a clamp puts it), and tells one observer when the
// content view's bounds origin moved while bounds changes are posted. Main
// thread only.
//
// Coordinates of the scroll view's own (its "own" points below) run from its
// bottom left, as its superview's do.
#include <cstdint>

#include "standin/events.hpp"
#include "standin/responder.hpp"
#include "standin/window.hpp"

namespace vorlin::standin {

struct View;

enum class ScrollElasticity : uint8_t { none, allowed };
enum class ScrollerStyle : uint8_t { legacy, overlay };
enum class ScrollAxis : uint8_t { none, horizontal, vertical };

// What one scroller shows, as the last reflection left it.
struct ScrollerState {
  bool shown = false;
  // The knob's share of the track (0..1] and where along the track its
  // leading edge sits (0 at the start, 1 at the end of its travel).
  double knobProportion = 1;
  double knobPosition = 0;
};

class ScrollView final : public Responder {
 public:
  // How thick an overlay scroller is along its edge.
  static constexpr double kScrollerThickness = 15;
  // The shortest knob a scroller draws.
  static constexpr double kMinimumKnobLength = 20;

  // Called after the content view's bounds origin changed, while bounds
  // changes are posted. The observer may reset or drop the scroll view:
  // nothing of it is touched after the call.
  using BoundsChangedFn = void (*)(void* context, ScrollView& scrollView) noexcept;

  // Everything back to a new scroll view's state (no observer, no frame).
  void reset() noexcept;

  // --- geometry
  // The frame in the superview's coordinates; the viewport takes its size.
  void setFrame(const Rect& frame) noexcept;
  [[nodiscard]] const Rect& frame() const noexcept { return frame_; }
  // The document view's size; it is flipped, so origins grow downwards.
  void setDocumentSize(double width, double height) noexcept;
  [[nodiscard]] double documentWidth() const noexcept { return documentWidth_; }
  [[nodiscard]] double documentHeight() const noexcept { return documentHeight_; }
  [[nodiscard]] static constexpr bool documentIsFlipped() noexcept { return true; }
  // The content view's bounds: the origin scrolled to, the viewport's size.
  [[nodiscard]] Rect contentBounds() const noexcept { return Rect{origin_.x, origin_.y, frame_.width, frame_.height}; }
  // Moves the content view's bounds origin as given (not clamped: whoever
  // imposes an origin knows where it wants it); a component that is no
  // number keeps the current one. The observer hears of a change.
  void setBoundsOrigin(Point origin) noexcept;
  // How far the origin may go on each axis: document − viewport, at least 0.
  [[nodiscard]] double maxOriginX() const noexcept;
  [[nodiscard]] double maxOriginY() const noexcept;

  // --- the platform's settings
  ScrollElasticity horizontalElasticity = ScrollElasticity::allowed;
  ScrollElasticity verticalElasticity = ScrollElasticity::allowed;
  ScrollerStyle scrollerStyle = ScrollerStyle::legacy;
  bool autohidesScrollers = false;
  bool automaticallyAdjustsContentInsets = true;
  bool drawsBackground = true;
  void setHasHorizontalScroller(bool on) noexcept;
  void setHasVerticalScroller(bool on) noexcept;
  [[nodiscard]] bool hasHorizontalScroller() const noexcept { return hasHorizontalScroller_; }
  [[nodiscard]] bool hasVerticalScroller() const noexcept { return hasVerticalScroller_; }

  // Bounds-change posting of the content view and its one observer.
  bool postsBoundsChangedNotifications = false;
  void setBoundsObserver(BoundsChangedFn fn, void* context) noexcept {
    boundsChanged_ = fn;
    boundsContext_ = context;
  }

  // The view whose coordinates the frame is in (not owned): events carry
  // window points, converted through it. Null: the window's content.
  View* superview = nullptr;

  // --- scrollers
  // Brings the scrollers up to date with the content view: shown when
  // present and, with autohiding, when there is something to scroll; the
  // knob's size and place from the viewport and the origin.
  void reflectScrolledClipView() noexcept;
  [[nodiscard]] const ScrollerState& horizontalScroller() const noexcept { return horizontal_; }
  [[nodiscard]] const ScrollerState& verticalScroller() const noexcept { return vertical_; }
  // A shown scroller's rect in own points: the vertical one along the right
  // edge, the horizontal one along the bottom edge (short of the vertical
  // one). False when that scroller is not shown.
  [[nodiscard]] bool scrollerRect(ScrollAxis axis, Rect& out) const noexcept;
  // The scroller at an own point, or none.
  [[nodiscard]] ScrollAxis scrollerAt(Point own) const noexcept;
  // A window point in own points.
  [[nodiscard]] Point ownPointOfWindowPoint(Point window) const noexcept;
  // The scroller a press is dragging (none between presses).
  [[nodiscard]] ScrollAxis draggedScroller() const noexcept { return drag_; }

  // --- events
  // Takes primary-button presses on its scrollers only (their drags and
  // release follow the press); everything else passes through.
  Responder* hitTest(const InputEvent& event, double x, double y) noexcept override;
  // Scrolls by the event's scrolling deltas: the origin moves against them
  // (a positive scrollingDeltaY shows more of the document's top), clamped
  // to [0, document − viewport] on each axis. Deltas that are no numbers
  // are no scroll.
  void scrollWheel(const InputEvent& event) noexcept override;
  // A press on a scroller starts its drag; drags move the origin by the
  // pointer's travel scaled from the track to the document; the release
  // ends it.
  void mouseDown(const InputEvent& event) noexcept override;
  void mouseDragged(const InputEvent& event) noexcept override;
  void mouseUp(const InputEvent& event) noexcept override;

  // Counts for tests: wheel events taken, scroller presses, reflections.
  uint64_t wheelEvents = 0;
  uint64_t scrollerPresses = 0;
  uint64_t reflections = 0;

 private:
  // Moves to the origin clamped into the document; tells the observer last.
  void scrollToClamped(Point origin) noexcept;
  // The track length of a scroller along its axis.
  [[nodiscard]] double trackLength(ScrollAxis axis) const noexcept;

  Rect frame_{};
  double documentWidth_ = 1, documentHeight_ = 1;
  Point origin_{};
  bool hasHorizontalScroller_ = false;
  bool hasVerticalScroller_ = false;
  ScrollerState horizontal_{}, vertical_{};
  BoundsChangedFn boundsChanged_ = nullptr;
  void* boundsContext_ = nullptr;
  // The scroller drag of the current press.
  ScrollAxis drag_ = ScrollAxis::none;
  Point dragStart_{};
  Point dragOrigin_{};
};

}  // namespace vorlin::standin
