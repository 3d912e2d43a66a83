#pragma once
// The application object and its main run loop, standing in for the window
// system's shared application on Linux.
//
// The loop waits in poll() on an eventfd (main-queue blocks posted from any
// thread), on the nearest timer deadline, and on a signalfd for SIGTERM once
// the host asks to watch it (the signalfd itself, and the block, exist from
// create on, so that no SIGTERM is lost before the loop runs). With the
// virtual clock the loop never sleeps: when nothing is ready it moves the
// virtual time to the next timer deadline, and when there is no timer left
// either it returns, so a test cannot hang. Animation timers (a surface's
// placeholder redraw and what it arms) do not keep a virtual run going: the
// run also ends when nothing else is left, since a screen's animation alone
// would otherwise run it forever.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "standin/image_file.hpp"
#include "standin/events.hpp"
#include "standin/menu.hpp"
#include "standin/owned_bytes.hpp"
#include "standin/popup_menu.hpp"
#include "standin/status_item.hpp"
#include "standin/view.hpp"
#include "standin/window.hpp"

namespace vorlin::standin {

enum class ClockMode : uint8_t { real = 0, virtual_time = 1 };

// The clock of applications created from now on (process-wide; real unless
// a test chooses the virtual one).
void setClockModeForNewApplications(ClockMode mode) noexcept;
[[nodiscard]] ClockMode clockModeForNewApplications() noexcept;

// Wall-clock reading at virtual time 0, so that virtual timestamps look like
// ordinary ones (nanoseconds since 1970).
inline constexpr uint64_t kVirtualWallEpochNs = 1'700'000'000'000'000'000ull;

// One unit of work for the main queue. `drop` (may be null) releases
// `context` when the block is discarded without having run.
struct Block {
  void (*run)(void* context) = nullptr;
  void* context = nullptr;
  void (*drop)(void* context) = nullptr;
};

struct TimerFiring {
  uint64_t token = 0;
  uint64_t userData = 0;
  bool repeats = false;
};
using TimerFn = void (*)(void* context, const TimerFiring& firing);

// What the standard about panel is opened with; each member only with its
// flag (a missing version leaves the system's own version line).
struct AboutPanelOptions {
  std::string_view applicationName;
  const Image* applicationIcon = nullptr;  // null: the system's icon
  bool hasApplicationVersion = false;
  std::string_view applicationVersion;
  bool hasVersion = false;  // the build number, in parentheses after the version
  std::string_view version;
  bool hasCredits = false;
  std::string_view credits;
  double creditsFontSize = 0;
  std::string_view creditsColor;  // a named system colour
};

struct Appearance {
  bool dark = false;
  bool reduceMotion = false;
  bool increaseContrast = false;
};

// What the application and the workspace tell their observers: activation,
// a change of the effective appearance (dark or light), and a change of the
// accessibility display options (reduce motion, increase contrast).
enum class Notification : uint8_t {
  did_become_active = 0,
  did_resign_active = 1,
  effective_appearance = 2,
  accessibility_display_options = 3,
};
using ObserverFn = void (*)(void* context, Notification notification);

// The application's delegate. Every member may be null.
struct ApplicationDelegate {
  void* context = nullptr;
  // A click on the Dock icon. YES lets the system reopen as it does (with
  // no window visible it brings back a miniaturized one); NO says the
  // delegate handled it.
  bool (*shouldHandleReopen)(void* context, bool hasVisibleWindows) = nullptr;
};

class Application {
 public:
  static constexpr size_t kQueueCapacity = 4096;
  static constexpr size_t kTimerCapacity = 256;
  static constexpr size_t kWindowCapacity = 16;
  // What a repeating or one-shot timer of interval 0 waits instead.
  static constexpr uint64_t kMinimumTimerIntervalNs = 100'000;

  // Null when the descriptors or the memory cannot be had.
  [[nodiscard]] static Application* create() noexcept;
  // The application made last and not yet destroyed (the shared
  // application), or null. Any thread; use it on the main thread only.
  [[nodiscard]] static Application* current() noexcept;
  // Main thread. Discards queued blocks (through their drop functions),
  // timers, windows and the signal watch.
  static void destroy(Application* app) noexcept;

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // --- main queue (any thread)
  // False when the queue is full; the block is then not taken.
  [[nodiscard]] bool post(const Block& block) noexcept;

  // --- timers (main thread)
  // A token (never 0), or 0 when the timer table is full. A one-shot timer
  // is forgotten before its function runs. An animation timer fires as any
  // other but does not keep a virtual-clock run going.
  [[nodiscard]] uint64_t scheduleTimer(uint64_t intervalNs, bool repeats, TimerFn fn, void* context, uint64_t userData,
                                       bool animation = false) noexcept;
  // Unknown or spent tokens are ignored.
  void invalidateTimer(uint64_t token) noexcept;
  // Makes a pending timer an animation timer or an ordinary one.
  void setTimerAnimation(uint64_t token, bool animation) noexcept;
  [[nodiscard]] size_t timerCount() const noexcept;

  // --- the loop (main thread)
  // Returns after stop(), after terminate(), or (virtual clock) when nothing
  // is left to do.
  void run() noexcept;
  // Ends the running loop after the current block or timer; before run()
  // it has no effect.
  void stop() noexcept;
  // Any thread.
  [[nodiscard]] bool isRunning() const noexcept { return running_.load(std::memory_order_acquire); }

  // --- termination
  // The will-terminate notification; null removes it.
  void setWillTerminateObserver(void (*fn)(void* context), void* context) noexcept;
  // SIGTERM is a terminate request: blocked in the creating (main) thread
  // and queued in a signalfd from create on; watching makes the loop read
  // it, so one that came before is taken on the loop's first turn. Create
  // before other threads start, or they must keep SIGTERM blocked
  // themselves. False when the signalfd could not be made.
  [[nodiscard]] bool watchTerminateSignal() noexcept;
  // The loop stops reading the signalfd; a SIGTERM meanwhile stays queued.
  void unwatchTerminateSignal() noexcept;
  // Gives the creating thread back the SIGTERM mask it had before create;
  // once watched, the disposition becomes "ignore" first.
  void restoreTerminateMask() noexcept;
  [[nodiscard]] bool watchesTerminateSignal() const noexcept { return watchingTerminate_ && signalFd_ >= 0; }
  // Posts the will-terminate notification, then ends the loop. (The window
  // system would end the process here; on Linux the caller gets control
  // back so that it can shut down in order.)
  void terminate() noexcept;

  // --- clocks
  [[nodiscard]] ClockMode clockMode() const noexcept { return mode_; }
  // Nanoseconds since 1970; virtual: kVirtualWallEpochNs + virtual time.
  [[nodiscard]] uint64_t wallClockNs() const noexcept {
    if (mode_ == ClockMode::virtual_time) {
      return static_cast<uint64_t>(static_cast<int64_t>(kVirtualWallEpochNs + virtualNow_) + wallOffsetNs_);
    }
    return realWallClockNs();
  }
  // The loop's own clock: monotonic, or the virtual time.
  [[nodiscard]] uint64_t loopTimeNs() const noexcept {
    return mode_ == ClockMode::virtual_time ? virtualNow_ : realLoopTimeNs();
  }

  // --- identity
  void setProcessName(std::string_view name) noexcept { (void)processName_.assign(name); }
  [[nodiscard]] std::string_view processName() const noexcept { return processName_.view(); }
  void setRegularActivationPolicy() noexcept { regularActivation_ = true; }
  [[nodiscard]] bool regularActivationPolicy() const noexcept { return regularActivation_; }
  // Takes the image; null does nothing.
  void setApplicationIconImage(Image* image) noexcept;
  [[nodiscard]] const Image* applicationIconImage() const noexcept { return icon_; }
  // Asks to become the active application. Before the loop runs the
  // application simply starts active (it is launched into the foreground,
  // before anyone could observe it); while it runs, a change arrives on the
  // next turn as the system's activation (setActive).
  void activate() noexcept;
  [[nodiscard]] bool isActive() const noexcept { return active_; }

  // --- screen and windows (main thread)
  [[nodiscard]] const Screen& mainScreen() const noexcept { return screen_; }
  // The screen's figures as a test or a tool sets them (frame rate, scale,
  // whether a display is attached).
  [[nodiscard]] Screen& mainScreenForChange() noexcept { return screen_; }
  // A new window record under `id`; null when the id is taken, the table is
  // full or memory runs out.
  [[nodiscard]] Window* createWindow(uint64_t id) noexcept;
  [[nodiscard]] Window* window(uint64_t id) const noexcept;
  [[nodiscard]] size_t windowCount() const noexcept;
  // The windows in table order, skipping free slots (null past the end).
  [[nodiscard]] Window* windowAt(size_t index) const noexcept;
  // Ordering a miniaturized window front brings it back first.
  void orderFront(Window* w) noexcept;
  // The window becomes key; its delegate hears of it at once while the loop
  // runs, and when the loop starts otherwise (an application becomes active
  // only in its loop).
  void makeKeyAndOrderFront(Window* w) noexcept;
  void orderOut(Window* w) noexcept;
  [[nodiscard]] Window* keyWindow() const noexcept { return key_; }
  // Moves or resizes the window; the delegate hears of a move and of a
  // resize.
  void setFrame(Window* w, const Rect& frame) noexcept;
  void miniaturize(Window* w) noexcept;
  void deminiaturize(Window* w) noexcept;
  // Toggles between the screen's visible frame and the frame before.
  void zoom(Window* w) noexcept;
  // Starts the window drag that the mouse then carries out.
  void performWindowDrag(Window* w) noexcept;
  // The close button: asks the delegate, then closes.
  void performClose(Window* w) noexcept;
  // Closes without asking: the delegate's will-close, then the window and
  // the views still in it are gone.
  void close(Window* w) noexcept;

  // --- native views (main thread), keyed by window id and label
  static constexpr size_t kViewCapacity = 64;
  // A new view record under the key, above every view added before it; null
  // when the key is taken, the table is full or memory runs out.
  [[nodiscard]] View* addView(uint64_t windowId, std::string_view label, View* superview) noexcept;
  [[nodiscard]] View* view(uint64_t windowId, std::string_view label) const noexcept;
  // Removes the view together with every view below it.
  void removeView(View* v) noexcept;
  [[nodiscard]] size_t viewCount() const noexcept;
  // The views in the order they were added (null past the end).
  [[nodiscard]] View* viewAt(size_t index) const noexcept;
  // Whether `v` is `root` or lies below it.
  [[nodiscard]] static bool isInSubtree(const View* v, const View* root) noexcept;
  // True when the view took the keyboard focus of `w` (hidden views and
  // views that take no focus refuse).
  [[nodiscard]] bool makeFirstResponder(Window* w, View* v) noexcept;

  // --- the status area of the menu bar (main thread)
  static constexpr size_t kStatusItemCapacity = 4;
  // A new item at the end of the status area; null when the area is full or
  // memory runs out.
  [[nodiscard]] StatusItem* addStatusItem() noexcept;
  // Takes the item out of the status area; unknown items are ignored.
  void removeStatusItem(StatusItem* item) noexcept;
  [[nodiscard]] size_t statusItemCount() const noexcept;
  // The items in the order they were added (null past the end).
  [[nodiscard]] StatusItem* statusItemAt(size_t index) const noexcept;

  // --- menus (main thread)
  // Takes the menu as the menu bar (null removes it) and forgets the
  // windows menu. A bar replaced while one of its items is being carried
  // out stays alive until that item's action has returned.
  void setMainMenu(Menu* menu) noexcept;
  [[nodiscard]] Menu* mainMenu() const noexcept { return mainMenu_; }
  // A menu inside the main menu (not owned): the one the window list goes
  // in.
  void setWindowsMenu(Menu* menu) noexcept { windowsMenu_ = menu; }
  [[nodiscard]] Menu* windowsMenu() const noexcept { return windowsMenu_; }
  // Carries the item out as a click would: its target's action, or its
  // action through the responder chain when it has no target. A disabled
  // item, a separator or an item without action does nothing. True when
  // something was carried out.
  bool performMenuItem(MenuItem& item) noexcept;
  // An action sent to the first responder: noted as "action SELECTOR
  // to=first-responder"; the key window's first responder carries it out
  // when its responder takes the action, else the key window's standard
  // ones (performClose:, performMiniaturize:, performZoom:) and the
  // application's terminate: are carried out, the others only noted.
  void sendAction(std::string_view selector) noexcept;
  // Whether an item without a target would be enabled now: the key
  // window's first responder is asked when it takes the action; other
  // items answer their own enabled state.
  [[nodiscard]] bool validateMenuItem(const MenuItem& item) const noexcept;

  // --- the pointer cursor (main thread)
  // The cursor shown: 0 arrow, 1 pointing hand, 2 I-beam, 3 resize
  // left-right (the host's numbers); and how many times one was set.
  void setCurrentCursor(int32_t cursor) noexcept {
    currentCursor_ = cursor;
    ++cursorSets_;
  }
  [[nodiscard]] int32_t currentCursor() const noexcept { return currentCursor_; }
  [[nodiscard]] uint64_t cursorSets() const noexcept { return cursorSets_; }
  // A view's cursor rects are out of date: counted on the view.
  void invalidateCursorRects(View& v) noexcept { ++v.cursorRectInvalidations; }

  // --- coordinates (main thread): a point of a view's own coordinates
  // (from its bottom left, or its top left when flipped) in the content of
  // its window (from the bottom left), and back; the window's content in
  // screen coordinates and back.
  [[nodiscard]] static Point convertToWindow(const View& v, Point p) noexcept;
  [[nodiscard]] static Point convertFromWindow(const View& v, Point p) noexcept;
  [[nodiscard]] static Point convertToScreen(const Window& w, Point p) noexcept {
    return Point{p.x + w.frame.x, p.y + w.frame.y};
  }
  [[nodiscard]] static Point convertFromScreen(const Window& w, Point p) noexcept {
    return Point{p.x - w.frame.x, p.y - w.frame.y};
  }
  // Opens the standard about panel: noted as "about-panel …".
  void orderFrontStandardAboutPanel(const AboutPanelOptions& options) noexcept;
  [[nodiscard]] uint64_t aboutPanelsShown() const noexcept { return aboutPanelsShown_; }

  // --- input events (main thread)
  static constexpr size_t kMonitorCapacity = 8;
  // An application-local monitor for the events of the mask's types; they
  // see events in the order they were installed. A token (never 0), or 0
  // when the table is full, the handler is null or the mask names nothing.
  [[nodiscard]] uint64_t addLocalMonitor(uint64_t mask, EventMonitorFn fn, void* context) noexcept;
  // Unknown tokens are ignored; a monitor removed while an event is being
  // dispatched sees no more of it.
  void removeMonitor(uint64_t token) noexcept;
  [[nodiscard]] size_t monitorCount() const noexcept { return monitorCount_; }

  // --- the current event and the user's settings
  enum class EventType : uint8_t { left_mouse_down, left_mouse_dragged, other };
  struct Event {
    EventType type = EventType::other;
    int64_t clickCount = 0;
  };
  // The event being handled; null outside event handling.
  [[nodiscard]] const Event* currentEvent() const noexcept { return hasCurrentEvent_ ? &currentEvent_ : nullptr; }
  // The user's title-bar double-click action ("Minimize", "Maximize",
  // "None"); empty and unset by default.
  [[nodiscard]] bool hasDoubleClickAction() const noexcept { return doubleClickActionSet_; }
  [[nodiscard]] std::string_view doubleClickAction() const noexcept { return doubleClickAction_.view(); }
  // The delegate; the application keeps a copy of the record. Null removes
  // it.
  void setDelegate(const ApplicationDelegate* delegate) noexcept;
  [[nodiscard]] bool hasDelegate() const noexcept { return hasDelegate_; }

  // --- appearance, as the window system reports it (setAppearance changes
  // it and tells the observers)
  Appearance appearance{};

  // --- observers (main thread)
  static constexpr size_t kObserverCapacity = 16;
  // A token (never 0) that removes the observer again, or 0 when the table
  // is full. Each notification reaches every observer of its kind that is
  // still subscribed when it is delivered.
  [[nodiscard]] uint64_t addObserver(Notification notification, ObserverFn fn, void* context) noexcept;
  // Unknown tokens are ignored.
  void removeObserver(uint64_t token) noexcept;
  [[nodiscard]] size_t observerCount() const noexcept;

  // --- pop-up menus (main thread)
  static constexpr size_t kScriptedAnswerCapacity = 16;
  // Pops a menu of `items` (at most TrackedPopUpMenu::kEntryCapacity; the
  // rest are not shown) up over the view (window id and view label, empty:
  // the content view) at (x, y) in the view's coordinates, and notes
  // "context-menu window=N label=L x=X y=Y items=…" in the call log. A menu
  // that tracks already is dismissed first. The new menu then takes the
  // scripted answers in order until one closes it (a pick of an entry that
  // cannot be chosen does nothing, as a click on a greyed entry); without
  // one left it tracks until answerPopUpMenu. `closed` runs exactly once
  // per menu (at once when the menu cannot be kept), unless the application
  // is destroyed first.
  // `drop` (may be null) releases `context` when the application goes
  // while the menu still tracks.
  void popUpMenu(uint64_t windowId, std::string_view viewLabel, double x, double y,
                 std::span<const PopUpMenuItem> items, PopUpClosedFn closed, void* context,
                 void (*drop)(void* context) = nullptr) noexcept;
  // The menu that tracks, or null.
  [[nodiscard]] const TrackedPopUpMenu* trackingPopUpMenu() const noexcept {
    return popUpTracking_ ? &popUp_ : nullptr;
  }

  // --- views from outside the table (main thread): a view the caller owns
  // and keeps alive while it is attached, placed into a view of the table
  // or straight into a window's content view
  static constexpr size_t kAttachedViewCapacity = 80;
  // Places `child` into `superview` (a view of the table) above its current
  // subviews, in its window. False when `superview` is not in the table,
  // `child` is, or the attached views are full. A view attached elsewhere
  // moves.
  [[nodiscard]] bool attachView(View* child, View* superview) noexcept;
  // Places `child` into the content view of window `windowId`, above or
  // below all its current subviews. False as attachView, or when there is
  // no such window.
  [[nodiscard]] bool attachToContentView(View* child, uint64_t windowId, bool below) noexcept;
  // Puts `v` above all its present siblings (the stack order of its
  // superview, or of the content view).
  void orderFront(View* v) noexcept { v->stackOrder = nextStackOrder_++; }
  // Takes an attached view out of its superview; other views are ignored.
  void detachView(View* child) noexcept;
  [[nodiscard]] bool isAttached(const View* child) const noexcept;
  // The deepest view of `w` that is shown (itself and its ancestors not
  // hidden) and contains (x, y), a point of the content view from its
  // bottom left; among overlapping siblings the one on top. A view that lets
  // the mouse through its covered rects (a web view) is passed over where
  // one of them holds the point, so the view below it is hit. Null when the
  // point meets only the content view.
  [[nodiscard]] View* hitTest(const Window& w, double x, double y) const noexcept;

  // --- work on other threads whose result comes back through the main
  // queue (any thread). While any is outstanding, the virtual clock does not
  // move on and the loop does not end for lack of work: it waits for the
  // work's blocks first, so what it delivers lands at the same point of the
  // run every time.
  void beginBackgroundWork() noexcept { backgroundWork_.fetch_add(1, std::memory_order_acq_rel); }
  void endBackgroundWork() noexcept;
  [[nodiscard]] size_t backgroundWork() const noexcept { return backgroundWork_.load(std::memory_order_acquire); }

  // --- test API
  // Any thread: a terminate request as SIGTERM would make one, through the
  // main queue.
  [[nodiscard]] bool requestTerminate() noexcept;
  // Virtual clock: moves the wall clock by `deltaNs` (a step of the
  // system's clock) without moving the loop's own clock.
  void stepWallClock(int64_t deltaNs) noexcept { wallOffsetNs_ += deltaNs; }
  // Virtual time in nanoseconds since the application was made (0 with the
  // real clock).
  [[nodiscard]] uint64_t virtualTimeNs() const noexcept { return virtualNow_; }
  // The event the next operations see as current, as while the user holds
  // the mouse in a window; clear it when the gesture ends.
  void setCurrentEvent(const Event& event) noexcept {
    currentEvent_ = event;
    hasCurrentEvent_ = true;
  }
  void clearCurrentEvent() noexcept { hasCurrentEvent_ = false; }
  [[nodiscard]] bool setDoubleClickAction(std::string_view action) noexcept;
  void clearDoubleClickAction() noexcept;
  // A click on the Dock icon: the delegate is asked whether the system is
  // to reopen (YES too without a delegate). True when the delegate handled
  // the reopen itself (answered NO).
  bool clickDockIcon() noexcept;
  // The system's activation and deactivation of the application: observers
  // hear of a change at once.
  void setActive(bool active) noexcept;
  // The user's appearance settings: a change of `dark` reaches the
  // effective-appearance observers, a change of the other two the
  // accessibility-display-options observers.
  void setAppearance(const Appearance& appearance) noexcept;
  // The user's answer for the next pop-up menu (kept in order, at most
  // kScriptedAnswerCapacity); false when full.
  [[nodiscard]] bool scriptPopUpAnswer(const PopUpAnswer& answer) noexcept;
  [[nodiscard]] size_t scriptedPopUpAnswerCount() const noexcept { return scriptedCount_; }
  // Answers the tracking menu. False, leaving it tracking, when none tracks
  // or the pick names no entry that can be chosen.
  bool answerPopUpMenu(const PopUpAnswer& answer) noexcept;
  // A click on a control: its action, when it has one and is enabled.
  // True when the action ran.
  bool click(View* v) noexcept;
  // The user picks entry `index` of the item's menu: its action runs with
  // the entry's tag when the item has a menu with that entry, the entry is
  // enabled and no separator, and the entries have an action. True when
  // the action ran.
  bool chooseStatusMenuEntry(const StatusItem* item, size_t index) noexcept;
  // An event as the window system delivers it: the local monitors in
  // install order (one that swallows it ends it there); then a key down
  // goes to the main menu's key equivalents, and one that none takes goes
  // to the first responder of its window (the key window when it has none),
  // noted as "key-down window=ID to=LABEL|window chars=…" (or "to=none"),
  // and to that view's responder. A mouse down that no monitor swallowed
  // goes to the view hit at its point (counted in its mouseDowns), noted as
  // "mouse-down window=ID to=LABEL" (or "to=window"), and to the part of
  // its responder that the responder's hit test names; that part takes the
  // drags and the release. Moves, wheel and magnify events go to the
  // responder hit at their point, an exit to its tracking view's. Every
  // mouse event moves the window's mouse location.
  void sendEvent(const InputEvent& event) noexcept;
  // A mouse down of that type at (x, y) in the window's content.
  void sendMouseDown(Window* w, InputEventType type, double x, double y) noexcept;
  // The user picks an item by its titles, "Menu/Item" or deeper
  // ("Menu/Sub/Item"), as a click would. False when no item has that path
  // or it did nothing (disabled, a separator, no action).
  bool chooseMenuItem(std::string_view path) noexcept;
  // Whether a key down would be taken by a key equivalent of the main menu
  // (enabled items only, submenus walked). The item, or null.
  [[nodiscard]] MenuItem* keyEquivalentItem(const InputEvent& event) const noexcept;

 private:
  void deliverMouseEvent(const InputEvent& event) noexcept;
  // The system's clocks behind wallClockNs and loopTimeNs.
  [[nodiscard]] static uint64_t realWallClockNs() noexcept;
  [[nodiscard]] static uint64_t realLoopTimeNs() noexcept;
  // hitTest, also giving the point in the hit view's own coordinates (as
  // convertFromWindow would) when `own` is not null and a view was hit.
  [[nodiscard]] View* hitTestWithPoint(const Window& w, double x, double y, Point* own) const noexcept;

  struct Timer {
    uint64_t token = 0;  // 0: free slot
    uint64_t deadline = 0;
    uint64_t interval = 0;
    TimerFn fn = nullptr;
    void* context = nullptr;
    uint64_t userData = 0;
    bool repeats = false;
    bool animation = false;
  };

  Application() noexcept = default;
  ~Application();

  [[nodiscard]] bool runQueuedBlocks() noexcept;
  [[nodiscard]] bool handleSignals() noexcept;
  [[nodiscard]] bool fireDueTimers(uint64_t now) noexcept;
  [[nodiscard]] Timer* earliestTimer() noexcept;
  // The table slot of a pending timer's token, or kTimerCapacity.
  [[nodiscard]] size_t timerSlotOf(uint64_t token) const noexcept;
  // Frees a pending timer's slot and takes it out of the deadline order.
  void releaseTimer(size_t slot) noexcept;
  // The deadline order: a binary min-heap of slots by (deadline, token).
  [[nodiscard]] bool timerBefore(uint16_t a, uint16_t b) const noexcept {
    const Timer& x = timers_[a];
    const Timer& y = timers_[b];
    return x.deadline < y.deadline || (x.deadline == y.deadline && x.token < y.token);
  }
  void timerHeapPlace(size_t at, uint16_t slot) noexcept {
    timerHeap_[at] = slot;
    timerHeapAt_[slot] = static_cast<uint16_t>(at);
  }
  void timerSiftUp(size_t at) noexcept;
  void timerSiftDown(size_t at) noexcept;
  // Whether a timer other than an animation timer is pending.
  [[nodiscard]] bool workTimerPending() const noexcept;
  [[nodiscard]] bool queueEmpty() noexcept;
  void wakeLoop() noexcept;

  ClockMode mode_ = ClockMode::real;
  int eventFd_ = -1;
  int signalFd_ = -1;
  bool watchingTerminate_ = false;
  bool everWatchedTerminate_ = false;
  bool sigtermWasBlocked_ = false;
  bool sigtermBlockedHere_ = false;

  std::mutex queueLock_;
  Block queue_[kQueueCapacity]{};
  size_t queueHead_ = 0;
  size_t queueCount_ = 0;

  Timer timers_[kTimerCapacity]{};
  uint64_t nextTimerToken_ = 1;
  // Slots below timerSlotsUsed_ have been handed out at least once; the
  // freed ones wait on the free stack, so taking a slot never scans.
  size_t timerSlotsUsed_ = 0;
  uint16_t freeTimerSlots_[kTimerCapacity]{};
  size_t freeTimerCount_ = 0;
  // The pending timers by deadline (see timerBefore), and each slot's place
  // in that order.
  uint16_t timerHeap_[kTimerCapacity]{};
  uint16_t timerHeapAt_[kTimerCapacity]{};
  size_t timerHeapSize_ = 0;

  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  uint64_t virtualNow_ = 0;
  int64_t wallOffsetNs_ = 0;  // virtual clock: steps of the wall clock

  void (*willTerminate_)(void*) = nullptr;
  void* willTerminateContext_ = nullptr;

  OwnedBytes processName_;
  bool regularActivation_ = false;
  bool active_ = false;
  Image* icon_ = nullptr;

  void notifyBecameKey() noexcept;

  Screen screen_{};
  Window* windows_[kWindowCapacity]{};
  Window* key_ = nullptr;
  bool keyNoticePending_ = false;
  View* views_[kViewCapacity]{};
  StatusItem* statusItems_[kStatusItemCapacity]{};
  // Views put below everything count down from the middle of the range,
  // views put on top up from it.
  uint64_t nextStackOrder_ = uint64_t{1} << 62;
  uint64_t nextBackStackOrder_ = (uint64_t{1} << 62) - 1;
  Event currentEvent_{};
  bool hasCurrentEvent_ = false;
  OwnedBytes doubleClickAction_;
  bool doubleClickActionSet_ = false;
  ApplicationDelegate delegate_{};
  bool hasDelegate_ = false;

  struct Observer {
    uint64_t token = 0;  // 0: free slot
    Notification notification = Notification::did_become_active;
    ObserverFn fn = nullptr;
    void* context = nullptr;
  };
  void notify(Notification notification) noexcept;
  Observer observers_[kObserverCapacity]{};
  uint64_t nextObserverToken_ = 1;

  // Closes the tracking menu with the answer (which must fit it).
  void closePopUp(bool chosen, uint32_t representedId) noexcept;
  // Feeds scripted answers to the tracking menu until one closes it.
  void takeScriptedAnswers() noexcept;
  TrackedPopUpMenu popUp_;
  bool popUpTracking_ = false;
  PopUpAnswer scripted_[kScriptedAnswerCapacity]{};
  size_t scriptedHead_ = 0, scriptedCount_ = 0;

  View* attached_[kAttachedViewCapacity]{};
  // One past the last taken slot of attached_: walks stop there.
  size_t attachedEnd_ = 0;
  void takeAttachedSlot(View** slot, View* child) noexcept;
  // The slot `child` takes among the attached views: its own (it is taken
  // out of its superview first) or a free one; null when all are taken.
  [[nodiscard]] View** attachedSlotFor(View* child) noexcept;
  void detachBelow(const View* root) noexcept;

  std::atomic<size_t> backgroundWork_{0};
  struct Monitor {
    uint64_t token = 0;
    uint64_t mask = 0;
    EventMonitorFn fn = nullptr;
    void* context = nullptr;
  };
  Menu* mainMenu_ = nullptr;
  Menu* windowsMenu_ = nullptr;
  // A bar replaced while an item's action runs, freed once it returns.
  Menu* retiredMainMenu_ = nullptr;
  uint32_t menuDispatchDepth_ = 0;
  uint64_t aboutPanelsShown_ = 0;
  int32_t currentCursor_ = 0;
  uint64_t cursorSets_ = 0;
  Monitor monitors_[kMonitorCapacity]{};  // in install order
  size_t monitorCount_ = 0;
  // The event types any installed monitor asks for: an event of none of
  // them skips the monitors at once.
  uint64_t monitorMask_ = 0;
  uint64_t nextMonitorToken_ = 1;
};

}  // namespace vorlin::standin
