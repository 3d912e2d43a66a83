// The host's native views: building each kind, placing it in its container,
// applying its state and command, keyboard focus, the surface cursor,
// closing a view with everything below it, and outside views adopted into
// native views with the clicks that give them the focus.
#include <algorithm>
#include <cmath>
#include <utility>

#include "host/appkit_host.hpp"
#include "host/host_text.hpp"
#include "standin/session_script.hpp"

namespace vorlin::host {
namespace {

// The host's view kinds (the numbers of the interface).
enum : int32_t {
  kToolbar = VorlinAppKitViewKindToolbar,
  kTitlebarAccessory = VorlinAppKitViewKindTitlebarAccessory,
  kSidebar = VorlinAppKitViewKindSidebar,
  kStatusbar = VorlinAppKitViewKindStatusbar,
  kSplit = VorlinAppKitViewKindSplit,
  kStack = VorlinAppKitViewKindStack,
  kButton = VorlinAppKitViewKindButton,
  kTextField = VorlinAppKitViewKindTextField,
  kSearchField = VorlinAppKitViewKindSearchField,
  kLabel = VorlinAppKitViewKindLabel,
  kSpacer = VorlinAppKitViewKindSpacer,
  kGpuSurface = VorlinAppKitViewKindGpuSurface,
  kCheckbox = VorlinAppKitViewKindCheckbox,
  kToggle = VorlinAppKitViewKindToggle,
  kProgressIndicator = VorlinAppKitViewKindProgressIndicator,
  kSegmentedControl = VorlinAppKitViewKindSegmentedControl,
  kIconButton = VorlinAppKitViewKindIconButton,
  kListItem = VorlinAppKitViewKindListItem,
};

// The window system's accessibility role names.
constexpr std::string_view kRoleToolbar = "AXToolbar";
constexpr std::string_view kRoleGroup = "AXGroup";
constexpr std::string_view kRoleSplitter = "AXSplitter";
constexpr std::string_view kRoleButton = "AXButton";
constexpr std::string_view kRoleTextField = "AXTextField";
constexpr std::string_view kRoleStaticText = "AXStaticText";
constexpr std::string_view kRoleCheckBox = "AXCheckBox";
constexpr std::string_view kRoleProgressIndicator = "AXProgressIndicator";
constexpr std::string_view kRoleRadioGroup = "AXRadioGroup";

bool isButtonKind(int32_t kind) noexcept {
  return kind == kButton || kind == kCheckbox || kind == kToggle || kind == kIconButton || kind == kListItem;
}

// A frame value: a finite number, 0 or more. An infinite width would place
// the view nowhere and poison every frame computed from it.
bool validFrameValue(double v) noexcept { return std::isfinite(v) && v >= 0; }

// The segments of a segmented control from its text: "|"-separated, each
// trimmed, empty ones dropped; "One|Two" for an empty text and "Segment"
// when nothing is left.
[[nodiscard]] bool applySegments(standin::View& v, std::string_view text) noexcept {
  const std::string_view source = text.empty() ? std::string_view("One|Two") : text;
  // The joined labels are never longer than the source, so a copy of it is
  // room enough to build them in.
  standin::OwnedBytes scratch;
  if (!scratch.assign(source)) return false;
  char* buffer = scratch.data();
  size_t len = 0;
  uint32_t count = 0;
  size_t start = 0;
  while (start <= source.size()) {
    size_t bar = source.find('|', start);
    if (bar == std::string_view::npos) bar = source.size();
    const std::string_view segment = trimWhitespace(source.substr(start, bar - start));
    if (!segment.empty()) {
      if (count > 0) buffer[len++] = '|';
      std::copy(segment.begin(), segment.end(), buffer + len);
      len += segment.size();
      ++count;
    }
    start = bar + 1;
  }
  if (count == 0) {
    if (!v.text.assign(std::string_view("Segment"))) return false;
    count = 1;
  } else if (!v.text.assign(std::string_view(buffer, len))) {
    return false;
  }
  v.segmentCount = count;
  if (v.selectedSegment >= static_cast<int32_t>(count)) v.selectedSegment = -1;
  if (v.selectedSegment < 0) v.selectedSegment = 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookup

standin::View* VorlinAppKitHost::nativeView(uint64_t windowId, std::string_view label) const noexcept {
  return app_->view(windowId, label);
}

size_t VorlinAppKitHost::nativeViewCount() const noexcept { return app_->viewCount(); }

standin::Window* VorlinAppKitHost::windowForViews(uint64_t windowId) const noexcept {
  standin::Window* w = windowWithId(windowId);
  if (w == nullptr && windowId == kMainWindowId) w = window_;
  return w;
}

standin::Rect VorlinAppKitHost::viewFrameForContainer(const standin::View& v, double x, double y, double width,
                                                      double height) const noexcept {
  // Frames arrive from the container's top left; the window system counts
  // from the bottom left unless the container is flipped.
  bool flipped = false;
  double containerHeight = 0;
  if (v.superview != nullptr) {
    flipped = v.superview->flipped;
    containerHeight = v.superview->frame.height;
  } else if (const standin::Window* w = windowForViews(v.windowId)) {
    containerHeight = w->contentRect().height;
  }
  return standin::Rect{x, flipped ? y : containerHeight - y - height, width, height};
}

// ---------------------------------------------------------------------------
// Building and state

bool VorlinAppKitHost::buildNativeView(standin::View& v, int32_t kind, std::string_view label, std::string_view role,
                                       std::string_view text) noexcept {
  // The first non-empty of text, role and label; each kind has its own word
  // for the case that all three are empty.
  const std::string_view title = !text.empty() ? text : !role.empty() ? role : label;
  const auto titleOr = [&](std::string_view fallback) { return title.empty() ? fallback : title; };
  v.kind = kind;
  std::string_view axRole = kRoleGroup;
  bool ok = true;
  switch (kind) {
    case kToolbar:
    case kTitlebarAccessory:
      axRole = kRoleToolbar;
      break;
    case kSidebar:
    case kStatusbar:
    case kStack:
    case kSpacer:
      break;
    case kSplit:
      axRole = kRoleSplitter;
      break;
    case kGpuSurface:
      // The surface takes key input; its drawing comes with the Metal surface.
      v.acceptsFirstResponder = true;
      break;
    case kButton:
    case kToggle:
    case kIconButton:
    case kListItem:
    case kCheckbox: {
      const std::string_view fallback = kind == kButton       ? "Button"
                                        : kind == kToggle     ? "Toggle"
                                        : kind == kIconButton ? "..."
                                        : kind == kListItem   ? "Item"
                                                              : "Checkbox";
      v.isControl = true;
      axRole = kind == kCheckbox ? kRoleCheckBox : kRoleButton;
      ok = v.text.assign(titleOr(fallback));
      break;
    }
    case kTextField:
      v.isControl = true;
      v.acceptsFirstResponder = true;
      axRole = kRoleTextField;
      ok = v.text.assign(title);  // the placeholder
      break;
    case kSearchField:
      v.isControl = true;
      v.acceptsFirstResponder = true;
      axRole = kRoleTextField;
      ok = v.text.assign(titleOr("Search"));
      break;
    case kLabel:
      v.isControl = true;
      axRole = kRoleStaticText;
      ok = v.text.assign(title);
      break;
    case kProgressIndicator:
      axRole = kRoleProgressIndicator;
      break;
    case kSegmentedControl:
      v.isControl = true;
      axRole = kRoleRadioGroup;
      ok = applySegments(v, text);  // from the text itself, not the title
      break;
    default:
      return false;  // 0 and numbers past the last kind build nothing
  }
  return ok && v.accessibilityRole.assign(axRole);
}

bool VorlinAppKitHost::applyNativeViewState(standin::View& v, bool enabled, std::optional<std::string_view> role,
                                            std::optional<std::string_view> accessibilityLabel,
                                            std::optional<std::string_view> text) noexcept {
  if (v.isControl) v.enabled = enabled;
  if (role && !v.role.assign(*role)) return false;
  if (text) {
    bool ok = true;
    if (v.kind == kSegmentedControl) {
      ok = applySegments(v, *text);
    } else if (v.kind == kTextField || v.kind == kSearchField || v.kind == kLabel || isButtonKind(v.kind)) {
      ok = v.text.assign(*text);
    }
    if (!ok) return false;
  }
  if (accessibilityLabel) return v.accessibilityLabel.assign(*accessibilityLabel);
  if (role) {
    const std::string_view fallback = !role->empty() ? *role : (text && !text->empty()) ? *text : std::string_view{};
    return v.accessibilityLabel.assign(fallback);
  }
  if (text) return v.accessibilityLabel.assign(*text);
  return true;
}

bool VorlinAppKitHost::configureNativeViewCommand(standin::View& v, std::string_view command) noexcept {
  if (command.empty()) {
    v.command.clear();
    v.action = nullptr;
    v.target = nullptr;
    return true;
  }
  if (!v.command.assign(command)) return false;
  // Only a control sends an action; other views just keep the command.
  if (v.isControl) {
    v.target = this;
    v.action = [](void* host, standin::View& sender) {
      static_cast<VorlinAppKitHost*>(host)->emitNativeCommandForSender(sender);
    };
  }
  return true;
}

// ---------------------------------------------------------------------------
// Operations

bool VorlinAppKitHost::createNativeView(uint64_t windowId, std::string_view label, int32_t kind,
                                        std::string_view parent, double x, double y, double width, double height,
                                        int32_t layer, bool visible, bool enabled, std::string_view role,
                                        std::string_view accessibilityLabel, std::string_view text,
                                        std::string_view command) noexcept {
  // A GPU surface's view is made first: without a GPU device it is refused
  // before anything else is looked at.
  struct SurfaceHold {
    VorlinMetalSurfaceView* v = nullptr;
    ~SurfaceHold() {
      if (v != nullptr) v->discard();
    }
  } surface;
  if (kind == kGpuSurface) {
    surface.v = VorlinMetalSurfaceView::create(*this);
    if (surface.v == nullptr || !surface.v->isAvailable()) return false;
  }
  if (!validFrameValue(x) || !validFrameValue(y) || !validFrameValue(width) || !validFrameValue(height) ||
      label.empty()) {
    return false;
  }
  if (app_->viewCount() >= kNativeViewCapacity) return false;
  if (windowForViews(windowId) == nullptr) return false;
  if (app_->view(windowId, label) != nullptr) return false;
  standin::View* container = nullptr;
  if (!parent.empty()) {
    container = app_->view(windowId, parent);
    if (container == nullptr) return false;
  }
  if (kind < kToolbar || kind > kListItem) return false;

  standin::View* v = app_->addView(windowId, label, container);
  if (v == nullptr) return false;
  // From here the record owns the surface view (a refused create below
  // removes both).
  VorlinMetalSurfaceView* surfaceView = std::exchange(surface.v, nullptr);
  if (surfaceView != nullptr) {
    surfaceView->attach(*v);
    v->surfaceSerial = surfaceView->serial();
  }
  const std::optional<std::string_view> stateText = !text.empty()   ? std::optional(text)
                                                    : !role.empty() ? std::optional(role)
                                                                    : std::nullopt;
  const std::optional<std::string_view> stateAccessibility =
      !accessibilityLabel.empty() ? std::optional(accessibilityLabel) : std::nullopt;
  v->frame = viewFrameForContainer(*v, x, y, width, height);
  if (surfaceView != nullptr) surfaceView->setFrame();
  v->hidden = !visible;
  v->zPosition = static_cast<double>(layer);
  if (!buildNativeView(*v, kind, label, role, text) ||
      !applyNativeViewState(*v, enabled, role, stateAccessibility, stateText) ||
      !configureNativeViewCommand(*v, command)) {
    app_->removeView(v);  // a refused create leaves no trace
    return false;
  }
  v->explicitText = !text.empty();
  if (surfaceView != nullptr) {
    surfaceView->viewDidMoveToWindow();
    surfaceView->configure(windowId, label);
  }
  reorderWebViewsInWindow(windowId);
  scheduleFrame();
  return true;
}

bool VorlinAppKitHost::updateNativeView(uint64_t windowId, std::string_view label, const NativeViewUpdate& u) noexcept {
  standin::View* v = app_->view(windowId, label);
  if (v == nullptr) return false;
  if (u.hasFrame) {
    // A bad frame refuses the whole update.
    if (!validFrameValue(u.x) || !validFrameValue(u.y) || !validFrameValue(u.width) || !validFrameValue(u.height)) {
      return false;
    }
    v->frame = viewFrameForContainer(*v, u.x, u.y, u.width, u.height);
    noteSurfaceGeometry(*v);
    // An adopted view follows its host view's width and height.
    if (v->adoptedSurface != nullptr) v->adoptedSurface->frame = standin::Rect{0, 0, u.width, u.height};
  }
  if (u.hasLayer) v->zPosition = static_cast<double>(u.layer);
  if (u.hasVisible) v->hidden = !u.visible;
  if (u.hasText) v->explicitText = !u.text.empty();
  bool ok = true;
  if (u.hasEnabled || u.hasRole || u.hasAccessibilityLabel || u.hasText) {
    const bool enabled = u.hasEnabled ? u.enabled : v->isControl ? v->enabled : true;
    const std::optional<std::string_view> role = u.hasRole ? std::optional(u.role) : std::nullopt;
    const std::optional<std::string_view> accessibility =
        u.hasAccessibilityLabel ? std::optional(u.accessibilityLabel) : std::nullopt;
    // Without a text of its own, a new role drives the shown text until a
    // text is given explicitly.
    std::optional<std::string_view> text;
    if (u.hasText) {
      text = u.text;
    } else if (u.hasRole && !v->explicitText) {
      text = u.role;
    }
    ok = applyNativeViewState(*v, enabled, role, accessibility, text);
  }
  if (u.hasCommand) ok = configureNativeViewCommand(*v, u.command) && ok;
  reorderWebViewsInWindow(windowId);
  scheduleFrame();
  return ok;
}

bool VorlinAppKitHost::setNativeViewFrame(uint64_t windowId, std::string_view label, double x, double y, double width,
                                          double height) noexcept {
  NativeViewUpdate u;
  u.hasFrame = true;
  u.x = x;
  u.y = y;
  u.width = width;
  u.height = height;
  return updateNativeView(windowId, label, u);
}

bool VorlinAppKitHost::setNativeViewVisible(uint64_t windowId, std::string_view label, bool visible) noexcept {
  NativeViewUpdate u;
  u.hasVisible = true;
  u.visible = visible;
  return updateNativeView(windowId, label, u);
}

bool VorlinAppKitHost::focusNativeView(uint64_t windowId, std::string_view label) noexcept {
  standin::Window* w = windowForViews(windowId);
  if (w == nullptr) return false;
  // The main web view ("main"), then a child web view of the label: the
  // window comes to the front as key with the web view focused.
  VorlinWebView* web = label == kMainWebViewLabel ? mainWebView(w->id) : childWebView(windowId, label);
  if (label == kMainWebViewLabel || web != nullptr) {
    if (web == nullptr || web->view.hidden) return false;
    app_->makeKeyAndOrderFront(w);
    return app_->makeFirstResponder(w, &web->view);
  }
  standin::View* v = app_->view(windowId, label);
  if (v == nullptr || v->hidden) return false;
  // The view's own window; the window is not brought to the front.
  standin::Window* own = app_->window(v->windowId);
  return app_->makeFirstResponder(own != nullptr ? own : w, v);
}

bool VorlinAppKitHost::setNativeViewCursor(uint64_t windowId, std::string_view label, int32_t cursor) noexcept {
  standin::View* v = app_->view(windowId, label);
  if (v == nullptr || v->kind != kGpuSurface) return false;
  // Numbers without a cursor of their own get the arrow.
  v->cursor = cursor >= VorlinAppKitCursorPointingHand && cursor <= VorlinAppKitCursorResizeLeftRight
                  ? cursor
                  : VorlinAppKitCursorArrow;
  standin::session_script::noteCursor(label, v->cursor);
  if (VorlinMetalSurfaceView* surface = VorlinMetalSurfaceView::of(v)) {
    VorlinMetalSurfaceView::Retain keep(*surface);
    surface->setSurfaceCursor(v->cursor);
  }
  return true;
}

bool VorlinAppKitHost::closeNativeView(uint64_t windowId, std::string_view label) noexcept {
  standin::View* v = app_->view(windowId, label);
  if (v == nullptr) return false;
  // Every view of the subtree lets its adopted view go first; its command
  // and explicit-text mark live in the record and go with it.
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    standin::View* below = app_->viewAt(i);
    if (below != nullptr && standin::Application::isInSubtree(below, v)) dropAdoptedViewSurface(*below);
  }
  app_->removeView(v);
  reorderWebViewsInWindow(windowId);
  scheduleFrame();
  return true;
}

void VorlinAppKitHost::closeNativeViewsInWindow(uint64_t windowId) noexcept {
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    standin::View* v = app_->viewAt(i);
    if (v != nullptr && v->windowId == windowId) dropAdoptedViewSurface(*v);
  }
  for (size_t i = app_->viewCount(); i-- > 0;) {
    standin::View* v = app_->viewAt(i);
    // Each top-level view takes its subtree along; children come after their
    // parents, so the indices still to visit stay valid.
    if (v != nullptr && v->windowId == windowId && v->superview == nullptr) app_->removeView(v);
  }
  reorderWebViewsInWindow(windowId);
}

// ---------------------------------------------------------------------------
// Adopted views

bool VorlinAppKitHost::adoptViewSurface(uint64_t windowId, std::string_view label, standin::View* surface) noexcept {
  if (label.empty() || surface == nullptr) return false;
  standin::View* v = app_->view(windowId, label);
  if (v == nullptr || surface == v) return false;
  dropAdoptedViewSurface(*v);
  // The surface fills the native view and follows its width and height.
  if (!app_->attachView(surface, v)) return false;
  surface->frame = standin::Rect{0, 0, v->frame.width, v->frame.height};
  v->adoptedSurface = surface;
  if (standin::Window* w = app_->window(windowId)) (void)app_->makeFirstResponder(w, surface);
  installAdoptedSurfaceClickMonitor();
  scheduleFrame();
  return true;
}

bool VorlinAppKitHost::releaseViewSurface(uint64_t windowId, std::string_view label) noexcept {
  standin::View* v = app_->view(windowId, label);
  if (v == nullptr || v->adoptedSurface == nullptr) return false;
  dropAdoptedViewSurface(*v);
  scheduleFrame();
  return true;
}

void VorlinAppKitHost::dropAdoptedViewSurface(standin::View& v) noexcept {
  if (v.adoptedSurface == nullptr) return;
  app_->detachView(v.adoptedSurface);
  v.adoptedSurface = nullptr;
}

standin::View* VorlinAppKitHost::adoptedViewSurface(uint64_t windowId, std::string_view label) const noexcept {
  const standin::View* v = app_->view(windowId, label);
  return v != nullptr ? v->adoptedSurface : nullptr;
}

size_t VorlinAppKitHost::adoptedViewSurfaceCount() const noexcept {
  size_t n = 0;
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    const standin::View* v = app_->viewAt(i);
    n += v != nullptr && v->adoptedSurface != nullptr ? 1 : 0;
  }
  return n;
}

bool VorlinAppKitHost::viewIsAdoptedSurfaceDescendant(const standin::View* v) const noexcept {
  for (const standin::View* at = v; at != nullptr; at = at->superview) {
    // An adopted view is one some native view holds as its adopted one.
    const standin::View* holder = at->superview;
    if (holder != nullptr && holder->adoptedSurface == at && app_->isAttached(at)) return true;
  }
  return false;
}

void VorlinAppKitHost::installAdoptedSurfaceClickMonitor() noexcept {
  // One monitor for the host's life (the application goes with the host):
  // every left mouse-down in a window may move the keyboard focus into an
  // adopted view, and always goes on.
  if (adoptedSurfaceClickMonitor_ != 0) return;
  adoptedSurfaceClickMonitor_ = app_->addLocalMonitor(
      standin::event_mask::left_mouse_down,
      [](void* host, const standin::InputEvent& e) {
        if (e.window != nullptr) (void)static_cast<VorlinAppKitHost*>(host)->handleAdoptedSurfaceClick(*e.window, e.x, e.y);
        return true;
      },
      this);
}

bool VorlinAppKitHost::handleAdoptedSurfaceClick(standin::Window& w, double x, double y) noexcept {
  if (adoptedViewSurfaceCount() == 0) return false;
  standin::View* hit = app_->hitTest(w, x, y);
  if (hit == nullptr || !viewIsAdoptedSurfaceDescendant(hit) || w.firstResponder == hit) return false;
  return app_->makeFirstResponder(&w, hit);
}

void VorlinAppKitHost::emitNativeCommandForSender(standin::View& sender) noexcept {
  if (app_->view(sender.windowId, sender.label.view()) != &sender) return;
  if (sender.command.empty()) return;
  const std::string_view command = sender.command.view();
  const std::string_view label = sender.label.view();
  VorlinAppKitEvent e{.kind = VorlinAppKitEventKindNativeViewCommand, .windowId = sender.windowId};
  e.command = VorlinAppKitText{command.data(), command.size()};
  e.viewLabel = VorlinAppKitText{label.data(), label.size()};
  emitEvent(e);
}

}  // namespace vorlin::host
