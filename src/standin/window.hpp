#pragma once
// A top-level window as the stand-in keeps it: no pixels and no decoration,
// only the state the host reads back and the tests look at.
#include <cstdint>
#include <optional>

#include "standin/owned_bytes.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::standin {

// Screen coordinates: points, origin at the bottom left, as the window system
// reports frames. Inside a window or a view the same shape holds coordinates
// of the content view or of the superview, also from the bottom left.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};
struct Point {
  double x = 0, y = 0;
};

// An sRGB colour, each channel from 0 to 1.
struct Color {
  double red = 0, green = 0, blue = 0, alpha = 0;
};

// The one screen of the stand-in.
struct Screen {
  Rect visibleFrame{0, 0, 1440, 875};
  double backingScale = 1.0;
  // The fastest refresh the display offers (0 or less: it reports none).
  int64_t maximumFramesPerSecond = 60;
  // False: no display is attached (a headless machine), so a window has no
  // screen and there is no main screen either.
  bool connected = true;
};

struct Window;

// The bit of a window's occlusion state that says some of it is visible.
inline constexpr uint64_t kOcclusionStateVisible = uint64_t{1} << 1;

// Told on the main thread when a window's occlusion state changed.
struct OcclusionObserver {
  void* context = nullptr;
  void (*changed)(void* context, Window& window) = nullptr;
};

struct Window;
struct View;
class Responder;

// What a window tells its delegate. Every member may be null; a window
// without a should-close answer closes.
struct WindowDelegate {
  void* context = nullptr;
  void (*didResize)(void* context, Window& window) = nullptr;
  void (*didMove)(void* context, Window& window) = nullptr;
  void (*didBecomeKey)(void* context, Window& window) = nullptr;
  bool (*shouldClose)(void* context, Window& window) = nullptr;
  // The window is still in the application's table while this runs.
  void (*willClose)(void* context, Window& window) = nullptr;
};

enum class StandardButton : uint8_t { close = 0, miniaturize = 1, zoom = 2 };

// Title-bar measures of the stand-in's window chrome. A window whose content
// reaches under its title bar (titlebar styles 1 and 2) has the title bar
// and its three buttons inside the content area; the figures follow the
// usual look of such windows (the tall style carries a unified toolbar).
inline constexpr double kTitlebarHeight = 28;
inline constexpr double kTallTitlebarHeight = 52;
inline constexpr double kStandardButtonWidth = 14;
inline constexpr double kStandardButtonHeight = 16;
inline constexpr double kStandardButtonSpacing = 20;  // from one button's left edge to the next
inline constexpr double kStandardButtonsInset = 7;
inline constexpr double kTallStandardButtonsInset = 20;

struct Window {
  uint64_t id = 0;
  OwnedBytes title;
  OwnedBytes label;
  // Stand-in windows draw no title bar outside their content, so the frame
  // is the content rectangle.
  Rect frame{};
  double minContentWidth = 0, minContentHeight = 0;
  int32_t closePolicy = 0;     // 1: the user's close hides the window
  uint32_t titlebarStyle = 0;  // 0 standard, 1 hidden inset, 2 hidden inset tall, 3 chromeless
  uint32_t flags = 0;          // 0x1 transparent, 0x2 always on top, 0x4 click-through, 0x8 passive show
  bool resizable = true;
  // Window level (0 normal, 3 floating), mouse transparency and the
  // collection behaviour bits (1 joins all spaces, 0x100 full-screen
  // auxiliary), as the host set them from the flags and the glue changes
  // them.
  int64_t level = 0;
  bool ignoresMouseEvents = false;
  uint64_t collectionBehavior = 0;
  // On screen (ordered in and not miniaturized).
  bool shown = false;
  bool miniaturized = false;
  bool zoomed = false;
  // Set while its close runs, so that a close asked for meanwhile does
  // nothing.
  bool closing = false;
  // Window drags started from a mouse event (the user then moves it).
  uint64_t dragsStarted = 0;
  // The view that takes key events; null: the window itself.
  View* firstResponder = nullptr;
  // Where the mouse is, in the content's coordinates from the bottom left
  // (the last mouse event's place in this window).
  double mouseX = 0, mouseY = 0;
  // The responder a mouse down went to: it takes the drags and the release
  // of that press. Null between presses.
  Responder* mouseDownResponder = nullptr;
  WindowDelegate delegate{};
  // The frame to return to when a zoomed window is zoomed again.
  Rect userFrame{};

  // Whether the window fills its frame (a transparent window is not).
  bool opaque = true;
  // The background colour the host set last (none before the first).
  Color backgroundColor{};
  bool hasBackgroundColor = false;
  // The window's own backing scale; 0 or less: its screen's.
  double backingScale = 0;
  // Other windows cover all of it (the tests' stand-in for the user
  // stacking windows over it); setCoveredByOtherWindows tells observers.
  bool coveredByOtherWindows = false;
  // Observers of occlusion changes (the GPU surfaces inside it), and the
  // state they last heard of.
  static constexpr size_t kOcclusionObserverCapacity = 32;
  LazyList<OcclusionObserver, kOcclusionObserverCapacity> occlusionObservers;
  uint64_t reportedOcclusionState = 0;

  [[nodiscard]] double backingScaleFactor(const Screen& screen) const noexcept {
    return backingScale > 0 ? backingScale : screen.backingScale;
  }
  // kOcclusionStateVisible while some of the window is on screen.
  [[nodiscard]] uint64_t occlusionState() const noexcept {
    return shown && !miniaturized && !coveredByOtherWindows ? kOcclusionStateVisible : 0;
  }
  // False when the list is full.
  [[nodiscard]] bool addOcclusionObserver(const OcclusionObserver& o) noexcept { return occlusionObservers.push(o); }
  void removeOcclusionObserver(void* context) noexcept {
    for (size_t i = occlusionObservers.size(); i > 0; --i) {
      if (occlusionObservers[i - 1].context == context) occlusionObservers.removeAt(i - 1);
    }
  }
  // Tells the observers when the state differs from the one they last heard
  // of. Called wherever the window is shown, hidden or covered; an observer
  // may remove itself while it is told.
  void noteOcclusionStateMayHaveChanged() noexcept {
    const uint64_t now = occlusionState();
    if (now == reportedOcclusionState) return;
    reportedOcclusionState = now;
    for (size_t i = 0; i < occlusionObservers.size(); ++i) {
      const OcclusionObserver o = occlusionObservers[i];
      if (o.changed != nullptr) o.changed(o.context, *this);
    }
  }
  void setCoveredByOtherWindows(bool covered) noexcept {
    coveredByOtherWindows = covered;
    noteOcclusionStateMayHaveChanged();
  }

  [[nodiscard]] Rect contentRect() const noexcept { return frame; }
  // Whether the content view reaches under the title bar.
  [[nodiscard]] bool fullSizeContentView() const noexcept { return titlebarStyle == 1 || titlebarStyle == 2; }
  // Height of the title bar that lies inside the content area (0 for the
  // styles whose title bar lies outside it, or that have none).
  [[nodiscard]] double titlebarHeight() const noexcept {
    if (titlebarStyle == 1) return kTitlebarHeight;
    if (titlebarStyle == 2) return kTallTitlebarHeight;
    return 0;
  }
  // The content area not covered by the title bar, in content coordinates.
  [[nodiscard]] Rect contentLayoutRect() const noexcept {
    const double h = frame.height > titlebarHeight() ? frame.height - titlebarHeight() : 0;
    return {0, 0, frame.width, h};
  }
  // Frame of a standard button in content coordinates; none where the
  // button does not lie inside the content area (title bar outside it, or
  // no title bar at all).
  [[nodiscard]] std::optional<Rect> standardButtonFrame(StandardButton b) const noexcept {
    if (!fullSizeContentView()) return std::nullopt;
    const double tb = titlebarHeight();
    const double inset = titlebarStyle == 2 ? kTallStandardButtonsInset : kStandardButtonsInset;
    const double x = inset + kStandardButtonSpacing * static_cast<double>(b);
    const double y = frame.height - tb + (tb - kStandardButtonHeight) / 2;
    return Rect{x, y, kStandardButtonWidth, kStandardButtonHeight};
  }
};

}  // namespace vorlin::standin
