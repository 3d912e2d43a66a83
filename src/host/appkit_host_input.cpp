// The input road: lines of VORLIN_STANDIN_INPUT played in order on the
// loop's clock as the events a person (or assistive technology) would cause
// on the app's GPU surfaces, and the messages pages post to the bridge,
// from the first present on. Each step takes one
// turn of the loop, so the app handles and draws between them; a sleep
// waits on the loop's clock. The host hands the events to the runtime as
// its surfaces would: kind 13 for input, kind 14 for accessibility actions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/appkit_host.hpp"
#include "host/surface_accessibility.hpp"
#include "standin/png_file.hpp"
#include "standin/text_input.hpp"
#include "vorlin/root/error_name.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/line.hpp"

namespace vorlin::host {
namespace {

constexpr size_t kMaxInputFileBytes = size_t{1} << 20;

// One diagnostic line of the road on standard error; hostile text is shown
// shortened, each byte outside printable ASCII as \xNN.
class RoadLine {
 public:
  explicit RoadLine(uint64_t number) noexcept {
    if (number > 0) line_.text("input line ").dec(number).text(": ");
  }
  RoadLine& text(std::string_view s) noexcept {
    line_.text(s);
    return *this;
  }
  RoadLine& number(uint64_t n) noexcept {
    line_.dec(n);
    return *this;
  }
  RoadLine& quoted(std::string_view s) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    line_.text("\"");
    for (size_t i = 0; i < s.size() && i < 80; ++i) {
      const auto c = static_cast<uint8_t>(s[i]);
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        line_.text(std::string_view(&s[i], 1));
      } else {
        const char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        line_.text(std::string_view(esc, 4));
      }
    }
    line_.text(s.size() > 80 ? "\"..." : "\"");
    return *this;
  }
  void emit() noexcept { line_.toStderr(); }

 private:
  Line<512> line_;
};

// A post: the page of the web view sends its message to the bridge's
// handler, as a page script does, so that the host's own path builds the
// origin text and hands it on.
bool playPost(VorlinAppKitHost& host, const input_road::Step& step, uint64_t number) noexcept {
  VorlinWebView* web = step.webView == kMainWebViewLabel ? host.mainWebView(step.windowId)
                                                         : host.childWebView(step.windowId, step.webView);
  if (web == nullptr) {
    RoadLine(number).text("no web view ").quoted(step.webView).text(" in window ").number(step.windowId).emit();
    return false;
  }
  const standin::SecurityOrigin origin{step.originProtocol, step.originHost, step.originPort};
  if (!web->web->pagePosts(kBridgeHandlerName, origin, standin::MessageBody{step.text, true}, true)) {
    RoadLine(number).text("web view ").quoted(step.webView).text(" has no bridge").emit();
    return false;
  }
  return true;
}

void badLine(uint64_t number) noexcept {
  Line<64> line;
  line.text("bad input line ").dec(number).toStderr();
}

// The whole file, at most kMaxInputFileBytes; false (one line printed)
// when it cannot be had.
bool readInputFile(std::string_view path, standin::OwnedBytes& out) noexcept {
  const auto opened = root::openRegularFile(path, O_RDONLY, 0);
  if (!opened) {
    RoadLine(0).text("input road ").quoted(path).text(": ").text(errorNameText(opened.error())).emit();
    return false;
  }
  const int fd = *opened;
  char* buf = static_cast<char*>(std::malloc(kMaxInputFileBytes + 1));
  size_t size = 0;
  bool failed = buf == nullptr;
  while (!failed && size <= kMaxInputFileBytes) {
    const ssize_t got = read(fd, buf + size, kMaxInputFileBytes + 1 - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    size += static_cast<size_t>(got);
  }
  close(fd);
  bool ok = false;
  if (failed) {
    RoadLine(0).text("input road ").quoted(path).text(": cannot be read").emit();
  } else if (size > kMaxInputFileBytes) {
    RoadLine(0).text("input road ").quoted(path).text(": larger than 1048576 bytes").emit();
  } else {
    ok = out.assign(std::string_view(buf, size));
    if (!ok) RoadLine(0).text("input road ").quoted(path).text(": out of memory").emit();
  }
  std::free(buf);
  return ok;
}

}  // namespace

void VorlinAppKitHost::loadInputRoadFromEnvironment() noexcept {
  const char* path = std::getenv("VORLIN_STANDIN_INPUT");
  if (path == nullptr || *path == '\0') return;
  if (!readInputFile(path, inputText_)) return;
  inputAt_ = 0;
  inputLineNumber_ = 0;
  inputWaitsForPresent_ = true;
  // A surface may have shown its first frame already, before the loop ran
  // (an app that paints on its first frame request): the road starts now.
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    const standin::View* v = app_->viewAt(i);
    if (v != nullptr && v->kind == VorlinAppKitViewKindGpuSurface && v->presentCount > 0) {
      startInputRoad();
      return;
    }
  }
}

void VorlinAppKitHost::startInputRoad() noexcept {
  inputWaitsForPresent_ = false;
  // On a later turn: the present that starts the road is still the app's
  // own call, which an event must not enter.
  scheduleNextInputStep(0, 0);
}

void VorlinAppKitHost::scheduleNextInputStep(uint64_t waitNs, uint64_t number) noexcept {
  inputTimer_ = app_->scheduleTimer(
      waitNs, false,
      [](void* host, const standin::TimerFiring&) { static_cast<VorlinAppKitHost*>(host)->playNextInputSteps(); }, this,
      0);
  if (inputTimer_ == 0) RoadLine(number).text("no timer left to go on; the rest is not played").emit();
}

void VorlinAppKitHost::stopInputRoad() noexcept {
  inputWaitsForPresent_ = false;
  if (inputTimer_ != 0) app_->invalidateTimer(inputTimer_);
  inputTimer_ = 0;
}

void VorlinAppKitHost::playNextInputSteps() noexcept {
  inputTimer_ = 0;
  const std::string_view all = inputText_.view();
  while (inputAt_ < all.size() && !didShutdown_.load()) {
    size_t end = all.find('\n', inputAt_);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(inputAt_, end - inputAt_);
    inputAt_ = end + 1;
    const uint64_t number = ++inputLineNumber_;
    const auto step = input_road::parseLine(line, inputTexts_);
    if (!step) {
      badLine(number);
      continue;
    }
    if (step->kind == input_road::StepKind::none) continue;
    uint64_t waitNs = 0;
    if (step->kind == input_road::StepKind::sleep) {
      waitNs = uint64_t{step->sleepMs} * 1'000'000u;
    } else {
      (void)playInputStep(*step, number);
      if (step->kind == input_road::StepKind::quit || didShutdown_.load()) return;
    }
    // The next step on a later turn of the loop (a timer of 0 fires on the
    // next one), after the app handled this one.
    scheduleNextInputStep(waitNs, number);
    return;
  }
}

bool VorlinAppKitHost::playInputLine(std::string_view line, uint64_t number) noexcept {
  const auto step = input_road::parseLine(line, inputTexts_);
  if (!step) {
    badLine(number);
    return false;
  }
  if (step->kind == input_road::StepKind::none || step->kind == input_road::StepKind::sleep) return true;
  return playInputStep(*step, number);
}

standin::View* VorlinAppKitHost::inputSurface(std::string_view label) const noexcept {
  for (size_t i = 0; i < app_->viewCount(); ++i) {
    standin::View* v = app_->viewAt(i);
    if (v == nullptr || v->kind != VorlinAppKitViewKindGpuSurface) continue;
    if (label.empty() ? v->windowId == kMainWindowId : v->label.view() == label) return v;
  }
  return nullptr;
}

bool VorlinAppKitHost::playInputStep(const input_road::Step& step, uint64_t number) noexcept {
  using input_road::StepKind;
  if (step.kind == StepKind::quit) {
    app_->terminate();
    return true;
  }
  if (step.kind == StepKind::post) return playPost(*this, step, number);
  if (step.kind == StepKind::snapshot) {
    if (snapshotCallback_ == nullptr || snapshotCallback_(snapshotContext_, step.path.data(), step.path.size()) == 0) {
      RoadLine(number).text("snapshot ").quoted(step.path).text(" was not written").emit();
      return false;
    }
    return true;
  }
  standin::View* v = inputSurface(step.surface);
  if (v == nullptr) {
    RoadLine(number)
        .text("no canvas surface ")
        .quoted(step.surface.empty() ? "of the main window" : step.surface)
        .emit();
    return false;
  }
  if (step.kind == StepKind::screenshot) {
    if (v->presentCount == 0 || !standin::writePngFileAtomically(step.path, v->presentedWidth, v->presentedHeight,
                                                                 v->presentedPixels.bytes())) {
      RoadLine(number).text("screenshot ").quoted(step.path).text(" was not written").emit();
      return false;
    }
    return true;
  }

  // A point or action named by a label: the first entry with that label in
  // the surface's last accessibility nodes.
  double x = step.point.x, y = step.point.y;
  uint64_t widgetId = 0;
  if (!step.point.name.empty()) {
    const SurfaceAccessibilityRecord* r = surfaceAccessibility(v->windowId, v->label.view());
    const AccessibilityEntryRecord* found = nullptr;
    for (size_t i = 0; r != nullptr && i < r->count && found == nullptr; ++i) {
      const AccessibilityEntryRecord& e = r->entries[i];
      if (e.labelWhole && e.labelView() == step.point.name) found = &e;
    }
    if (found == nullptr) {
      RoadLine(number).text("no accessibility entry named ").quoted(step.point.name).emit();
      return false;
    }
    x = found->x + found->width / 2;
    y = found->y + found->height / 2;
    widgetId = found->widgetId;
  }

  if (step.kind == StepKind::accessibility) return playAccessibilityAction(*v, step, widgetId, number);
  VorlinMetalSurfaceView* surface = VorlinMetalSurfaceView::of(v);
  if (surface == nullptr) return false;
  VorlinMetalSurfaceView::Retain keep(*surface);
  playSurfaceInput(*surface, step, x, y);
  return true;
}

bool VorlinAppKitHost::playAccessibilityAction(standin::View& v, const input_road::Step& step, uint64_t widgetId,
                                               uint64_t number) noexcept {
  VorlinMetalSurfaceView* surface = VorlinMetalSurfaceView::of(&v);
  if (surface == nullptr) return false;
  VorlinMetalSurfaceView::Retain keep(*surface);
  // What assistive technology asks of the widget's element; the actions it
  // has no request for (a drag, a file drop) the surface sends itself.
  VorlinWidgetAccessibilityElement* element = widgetAccessibilityElementWithId(*surface, widgetId);
  const auto action = static_cast<VorlinAppKitAccessibilityAction>(step.action);
  if (action == VorlinAppKitAccessibilityActionDrag || action == VorlinAppKitAccessibilityActionDropFiles) {
    return surface->emitWidgetAccessibilityActionWithId(widgetId, action, step.text, standin::TextRange{}, false);
  }
  if (element == nullptr) {
    RoadLine(number).text("no accessibility element for ").quoted(step.point.name).emit();
    return false;
  }
  switch (action) {
    case VorlinAppKitAccessibilityActionFocus:
      return element->setAccessibilityFocused(true);
    case VorlinAppKitAccessibilityActionPress:
    case VorlinAppKitAccessibilityActionToggle:
    case VorlinAppKitAccessibilityActionSelect:
      return element->accessibilityPerformPress();
    case VorlinAppKitAccessibilityActionIncrement:
      return element->accessibilityPerformIncrement();
    case VorlinAppKitAccessibilityActionDecrement:
      return element->accessibilityPerformDecrement();
    case VorlinAppKitAccessibilityActionDismiss:
      return element->accessibilityPerformCancel();
    case VorlinAppKitAccessibilityActionSetText:
      return element->emitSetTextAccessibilityValue(step.text);
    case VorlinAppKitAccessibilityActionSetSelection: {
      if (!step.hasRange) return false;
      // The line's ends, in the platform's UTF-16 units, as a range.
      const uint64_t lo = std::min(step.rangeStart, step.rangeEnd), hi = std::max(step.rangeStart, step.rangeEnd);
      AccessibilityValue value;
      value.kind = AccessibilityValue::Kind::range;
      value.range = standin::TextRange{lo, hi - lo};
      return element->emitSetSelectionAccessibilityValue(value);
    }
    default:
      return false;
  }
}

void VorlinAppKitHost::playSurfaceInput(VorlinMetalSurfaceView& surface, const input_road::Step& step, double x,
                                        double y) noexcept {
  namespace text_input = standin::text_input;
  // The input method speaks to the surface as its text-input client.
  switch (step.inputKind) {
    case VorlinAppKitInputKindTextInsert:
      text_input::type(surface, step.text);
      return;
    case VorlinAppKitInputKindCompositionUpdate:
      text_input::compose(surface, step.text, step.hasCompositionCursor ? step.compositionCursor : standin::kNotFound);
      return;
    case VorlinAppKitInputKindCompositionCommit:
      text_input::commit(surface, step.text);
      return;
    case VorlinAppKitInputKindCompositionCancel:
      text_input::cancel(surface);
      return;
    default:
      break;
  }
  standin::View* record = surface.viewRecord();
  standin::Window* w = surface.surfaceWindow();
  if (record == nullptr || w == nullptr) return;
  standin::InputEvent e;
  e.window = w;
  if (step.inputKind == VorlinAppKitInputKindKeyDown || step.inputKind == VorlinAppKitInputKindKeyUp) {
    if (!input_road::fillKeyEvent(step, e)) return;
    // The keys go to the surface the line names, as after a click on it.
    if (w->firstResponder != record) (void)app_->makeFirstResponder(w, record);
    app_->sendEvent(e);
    return;
  }
  // A point of the surface (from its top left) in the window's content.
  const standin::Point at =
      standin::Application::convertToWindow(*record, standin::Point{x, surface.surfaceBoundsHeight() - y});
  e.x = at.x;
  e.y = at.y;
  e.modifierFlags = input_road::modifierFlagsOf(step.modifiers);
  e.buttonNumber = step.button;
  using T = standin::InputEventType;
  const auto byButton = [&](T left, T right, T other) {
    return step.button == 0 ? left : step.button == 1 ? right : other;
  };
  switch (step.inputKind) {
    case VorlinAppKitInputKindPointerDown:
      e.type = byButton(T::left_mouse_down, T::right_mouse_down, T::other_mouse_down);
      break;
    case VorlinAppKitInputKindPointerUp:
      e.type = byButton(T::left_mouse_up, T::right_mouse_up, T::other_mouse_up);
      break;
    case VorlinAppKitInputKindPointerMove:
      e.type = T::mouse_moved;
      break;
    case VorlinAppKitInputKindPointerDrag:
      e.type = byButton(T::left_mouse_dragged, T::right_mouse_dragged, T::other_mouse_dragged);
      break;
    case VorlinAppKitInputKindPointerExit:
      e.type = T::mouse_exited;
      e.trackingView = record;
      break;
    case VorlinAppKitInputKindWheel:
      // The platform's deltas move the content the other way round.
      e.type = T::scroll_wheel;
      e.scrollingDeltaX = -step.deltaX;
      e.scrollingDeltaY = -step.deltaY;
      e.phase = step.phase;
      e.momentumPhase = step.momentumPhase;
      break;
    case VorlinAppKitInputKindPinchBegin:
    case VorlinAppKitInputKindPinchChange:
    case VorlinAppKitInputKindPinchEnd:
      e.type = T::magnify;
      e.phase = step.phase;
      e.magnification = step.magnification;
      break;
    default:
      return;
  }
  app_->sendEvent(e);
}

}  // namespace vorlin::host
