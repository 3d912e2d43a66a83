// vorlin-canvas view W H
//
// makes a runtime on the headless platform with one window and one canvas
// (GPU surface) view of W × H at its origin, and reads one command per line
// on standard input:
//
//   install TREE.json          lays the tree out at (0, 0, W, H) as `layout`
//                              does, installs it into the view and emits its
//                              display list with the standard light theme
//   own                        installs the view's own nodes again
//   clear                      installs an empty tree
//   select ID | toggle ID      the control operations; each prints the area
//   slider ID X                it returns to repaint (`dirty X Y W H` or
//   split ID F                 `dirty none`), which is then invalidated
//   resize ID DX
//   wheel ID DX DY [outermost] a wheel's deltas on container ID
//   scroll-by ID DX DY         the keyboard's scroll by an amount
//   scroll-to ID start|end     the keyboard's jump to either end
//   hover|press|focus ID       the view's interaction state (0: none)
//   batch open|close           a display-list refresh batch
//   invalidate X Y W H         an area of the view invalidated
//   deliver                    pending scroll and resize events delivered
//   native on|off|fail         whether the platform takes scroll drivers
//                              (on at the start) or refuses each list
//   drivers [sent]             the scroll drivers handed to the platform
//                              (sent: the list it holds, not sent again)
//   image ID FILE.png          the encoded image registered under ID through
//                              the platform's decoder; prints `image id=ID
//                              width=W height=H` or `image error=NAME`
//   image-rgba ID W H R,G,B,A  a W × H image of one RGBA8 colour registered
//                              under ID; prints as image does
//   unimage ID                 the image removed; prints `unimage id=ID
//                              removed=true|false`
//   render OUT.png             the view's display list drawn as render does,
//                              with the registered images
//   screenshot OUT.png [S]     the view's screenshot at scale S (1 when not
//                              given), as automation takes it: prints
//                              `screenshot width=W height=H bytes=N`
//   dump                       one line per installed node
//   animations                 the view's object animations and the
//                              regions they repaint
//
// The view has the window's focus. An installed widget is drawn, and its
// controls work, in the rectangle the layout gave it.
// After each command it prints what the runtime did: `damage X Y W H` per
// damaged area (window coordinates), `refresh` when the view's display list
// was stored again, `frame-request` when the surface was asked for a frame;
// then it settles as if that frame had been drawn. A change of the images
// also prints `replan full` when the view's next frame is planned whole.
// Inside a batch no frame is drawn: the lines of its commands come when the
// batch closes.
// `deliver` prints one `event KIND ID ...` line per event the application
// receives, `drivers` one `driver ID PARENT MASK CHANGEDX CHANGEDY` per
// driver and one `occluder X Y W H` per floating surface the platform was
// given. A
// command that cannot run prints `error NAME`: a runtime error's name,
// InvalidCommand for a line that cannot be read (unknown, malformed, over
// kMaxLineBytes), WidgetNotFound for an id the view does not hold,
// InvalidTree for a tree file that is refused. Numbers print in the
// shortest fixed form that reads back as the same f32. Blank lines and
// lines that start with `#` are skipped.
#include "canvas_view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas_draw.hpp"
#include "canvas_headless.hpp"
#include "canvas_input.hpp"
#include "canvas_screenshot.hpp"
#include "support/widget_json.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_images.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/events.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::canvas_view {

namespace {

using platform::null_platform::NullPlatform;
using runtime::Runtime;
namespace control = runtime::view_widget_control;
namespace scroll = runtime::view_widget_scroll;
namespace display = runtime::canvas_widget_display;
namespace events = runtime::canvas_widget_events;

using canvas_headless::kViewLabel;
using canvas_headless::kWindowId;
// The longest command line read; a longer one is refused whole.
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxWords = 8;

LineBuilder& number(LineBuilder& line, float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return line.text(r.ec == std::errc() ? std::string_view(buf, static_cast<size_t>(r.ptr - buf)) : "?");
}

LineBuilder& rect(LineBuilder& line, float x, float y, float w, float h) {
  number(line, x).ch(' ');
  number(line, y).ch(' ');
  number(line, w).ch(' ');
  return number(line, h);
}

Rect unionOf(const Rect& a, const Rect& b) {
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const float x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

void printError(std::string_view name) {
  Line<128> line;
  line.text("error ").text(name).toStdout();
}

void printError(ErrorName e) { printError(errorNameText(e)); }

bool parseFloat(std::string_view word, float& out) {
  const char* end = word.data() + word.size();
  const auto r = std::from_chars(word.data(), end, out, std::chars_format::general);
  return !word.empty() && r.ec == std::errc() && r.ptr == end;
}

bool parseId(std::string_view word, uint64_t& out) {
  const char* end = word.data() + word.size();
  const auto r = std::from_chars(word.data(), end, out);
  return !word.empty() && r.ec == std::errc() && r.ptr == end;
}

bool parseImageId(std::string_view word, int64_t& out) {
  const char* end = word.data() + word.size();
  const auto r = std::from_chars(word.data(), end, out);
  return !word.empty() && r.ec == std::errc() && r.ptr == end;
}

// "R,G,B,A" of bytes 0 to 255.
bool parseRgba(std::string_view word, uint8_t (&out)[4]) {
  for (size_t i = 0; i < 4; ++i) {
    const size_t comma = i < 3 ? word.find(',') : word.size();
    if (comma == std::string_view::npos) return false;
    uint64_t v = 0;
    if (!parseId(word.substr(0, comma), v) || v > 255) return false;
    out[i] = static_cast<uint8_t>(v);
    word = i < 3 ? word.substr(comma + 1) : std::string_view{};
  }
  return true;
}

// The largest picture image-rgba makes, and the largest file image reads.
constexpr uint64_t kMaxToolImageBytes = 16777216;

// The application: every event it receives is printed as it arrives.
Status recordEvent(void*, Runtime*, const runtime::RuntimeEvent* e) noexcept {
  Line<512> line;
  line.text("event ").text(runtime::runtimeEventKindName(e->kind)).ch(' ').dec(e->canvas.widgetId);
  if (e->kind == runtime::RuntimeEventKind::canvas_widget_scroll) {
    const runtime::CanvasWidgetScrollReport& s = e->scroll;
    line.ch(' ');
    number(line, s.offsetX).ch(' ');
    number(line, s.offsetY).ch(' ');
    rect(line, s.viewportWidth, s.viewportHeight, s.contentWidth, s.contentHeight);
  } else if (e->kind == runtime::RuntimeEventKind::canvas_widget_resize) {
    number(line.ch(' '), e->canvas.value);
  }
  line.toStdout();
  return {};
}

class Session {
 public:
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session() = default;
  // The platform, the runtime, the window and the view; an error when one
  // cannot be made.
  Status open(float width, float height) noexcept {
    width_ = width;
    height_ = height;
    VORLIN_TRY(canvas_.open({}, width, height));
    np_ = &canvas_.platform();
    rt_ = &canvas_.runtime();
    viewIndex_ = canvas_.viewIndex();
    // The view has the keyboard, so that a focused widget shows as focused.
    VORLIN_TRY(runtime::gpu_surface_events::setFocusedView(*rt_, kWindowId, kViewLabel));
    app_.context = this;
    app_.name = "vorlin-canvas";
    app_.event_fn = &recordEvent;
    settle();
    return {};
  }

  void runLine(std::string_view text);

 private:
  runtime::view::RuntimeView& view() noexcept { return rt_->views[viewIndex_]; }

  // Forgets what the last command did, as if the frame it asked for was
  // drawn.
  void settle() noexcept {
    rt_->damage.clear();
    rt_->frameNeeded = false;
    rt_->redrawLevel = 0;
    view().surface.frameRequested = false;
    revision_ = view().displayList.revision;
    frameRequests_ = np_->counters.surfaceFrameRequests;
  }

  // Prints what the runtime did since the last settle, then settles.
  void report() noexcept {
    for (const runtime::DamageRect& d : rt_->damage) {
      Line<256> line;
      rect(line.text("damage "), d.x, d.y, d.width, d.height).toStdout();
    }
    if (view().displayList.revision != revision_) {
      Line<16> line;
      line.text("refresh").toStdout();
    }
    if (np_->counters.surfaceFrameRequests != frameRequests_) {
      Line<32> line;
      line.text("frame-request").toStdout();
    }
    settle();
  }

  // The node of widget `word`, or nothing after printing why not.
  std::optional<size_t> nodeOf(std::string_view word, uint64_t& id) {
    if (!parseId(word, id)) {
      printError(ErrorName::InvalidCommand);
      return std::nullopt;
    }
    const auto index = id == 0 ? std::nullopt : runtime::view_widget_tree::findWidgetNode(view(), id);
    if (!index) printError("WidgetNotFound");
    return index;
  }

  // Prints an operation's dirty area and invalidates it.
  void dirty(const Result<std::optional<Rect>>& r) {
    if (!r) return printError(r.error());
    Line<256> line;
    line.text("dirty ");
    if (!*r) {
      line.text("none").toStdout();
      return;
    }
    const Rect d = **r;
    rect(line, d.x, d.y, d.width, d.height).toStdout();
    if (const Status s = events::invalidateForCanvasWidgetDirty(*rt_, viewIndex_, d); !s) printError(s.error());
  }

  // Repaints after a change of the interaction state: at once, or at the
  // end of an open batch.
  Status refresh() noexcept {
    if (display::refreshBatchOpen(*rt_)) {
      display::markCanvasWidgetRefreshPending(*rt_, viewIndex_);
      return {};
    }
    const Result<bool> refreshed = display::refreshCanvasWidgetDisplayList(*rt_, viewIndex_);
    if (!refreshed) return fail(refreshed.error());
    return {};
  }

  void install(std::string_view path);
  void clear();
  void reinstallOwn();
  void interaction(std::string_view which, std::string_view word);
  // A wheel's deltas, or the keyboard's (no wheel multiplier, no physics).
  void wheel(std::span<const std::string_view> words, bool fromWheel);
  // What the platform holds, after sending the view's list again or not.
  void drivers(bool send);
  void render(std::string_view path);
  void screenshot(std::span<const std::string_view> words);
  void image(std::span<const std::string_view> words);
  void unimage(std::string_view word);
  // After a change of the images: whether the view's next plan is a full one.
  void printReplan();
  void dump();
  void animations();

  canvas_headless::HeadlessCanvas canvas_;
  NullPlatform* np_ = nullptr;
  Runtime* rt_ = nullptr;
  runtime::App app_{};
  size_t viewIndex_ = 0;
  float width_ = 0, height_ = 0;
  uint64_t revision_ = 0;
  uint64_t frameRequests_ = 0;
  tokens::DesignTokens theme_ = tokens::standardTheme();
  // The installed tree: the view's nodes borrow its children and literals
  // until the next install succeeds.
  widget_json::WidgetTree tree_;
  std::vector<WidgetLayoutNode> nodes_;
};

void Session::install(std::string_view path) {
  const Result<std::string> bytes = canvas_input::readInputFile(path, widget_json::kMaxInputBytes);
  if (!bytes) return printError(bytes.error());
  auto tree = widget_json::parseWidgetTree(*bytes);
  if (!tree) return printError("InvalidTree");
  std::vector<WidgetLayoutNode> nodes(widget_runtime::kMaxLayoutNodes);
  widget_layout::NodeSink sink{nodes, 0};
  const Result<uint64_t> root =
      widget_layout::layoutWidgetDepth(tree->root(), {0, 0, width_, height_}, std::nullopt, 0, sink, theme_);
  if (!root) return printError(root.error());
  nodes.resize(sink.count);
  // The view's controls work on the rectangle their widget is drawn in: the
  // one the layout gave it, as the geometry and select commands read it.
  for (WidgetLayoutNode& n : nodes) n.widget.frame = n.frame;
  if (const auto s = runtime::canvas_widget_state::setCanvasWidgetLayout(*rt_, kWindowId, kViewLabel, nodes); !s) {
    return printError(s.error());
  }
  // The view holds the new nodes now; the old tree may go.
  tree_ = std::move(*tree);
  nodes_ = std::move(nodes);
  if (const Status s = display::emitCanvasWidgetDisplayListWithChrome(*rt_, kWindowId, kViewLabel, theme_, {}); !s) {
    printError(s.error());
  }
}

void Session::clear() {
  if (const auto s = runtime::canvas_widget_state::setCanvasWidgetLayout(*rt_, kWindowId, kViewLabel, {}); !s) {
    return printError(s.error());
  }
  tree_ = {};
  nodes_.clear();
  if (const Status s = display::emitCanvasWidgetDisplayListWithChrome(*rt_, kWindowId, kViewLabel, theme_, {}); !s) {
    printError(s.error());
  }
}

void Session::reinstallOwn() {
  const auto own = view().widgets.layoutNodes.span();
  if (const auto s = runtime::canvas_widget_state::setCanvasWidgetLayout(*rt_, kWindowId, kViewLabel, own); !s) {
    return printError(s.error());
  }
  if (const Status s = refresh(); !s) printError(s.error());
}

void Session::interaction(std::string_view which, std::string_view word) {
  uint64_t id = 0;
  if (!parseId(word, id)) return printError(ErrorName::InvalidCommand);
  if (id != 0 && !runtime::view_widget_tree::findWidgetNode(view(), id)) return printError("WidgetNotFound");
  auto& w = view().widgets;
  const WidgetRenderState before = runtime::view_widget_tree::canvasWidgetRenderState(view());
  if (which == "hover") {
    w.hoveredWidgetId = id;
  } else if (which == "press") {
    w.pressedWidgetId = id;
  } else {
    w.focusedWidgetId = id;
    if (id == 0) w.focusVisibleWidgetId = 0;
  }
  const WidgetRenderState after = runtime::view_widget_tree::canvasWidgetRenderState(view());
  if (events::canvasWidgetRenderStatesEqual(before, after)) return;
  if (const Status s = events::invalidateForCanvasWidgetRenderStateChange(*rt_, viewIndex_, before, after); !s) {
    return printError(s.error());
  }
  if (const Status s = refresh(); !s) printError(s.error());
}

void Session::wheel(std::span<const std::string_view> words, bool fromWheel) {
  float dx = 0, dy = 0;
  const bool outermost = fromWheel && words.size() == 5 && words[4] == "outermost";
  if (words.size() < 4 || words.size() > (fromWheel ? 5u : 4u) || (words.size() == 5 && !outermost) ||
      !parseFloat(words[2], dx) || !parseFloat(words[3], dy)) {
    return printError(ErrorName::InvalidCommand);
  }
  uint64_t id = 0;
  const auto index = nodeOf(words[1], id);
  if (!index) return;
  // Each axis moves on its own; the area to repaint covers both.
  std::optional<Rect> area;
  for (const auto& [axis, delta] :
       {std::pair{scroll::ScrollAxis::vertical, dy}, {scroll::ScrollAxis::horizontal, dx}}) {
    if (delta == 0) continue;
    const auto r = scroll::applyCanvasWidgetScrollAxis(axis, view(), *index, delta, fromWheel, outermost);
    if (!r) return dirty(r);
    if (*r) area = area ? unionOf(*area, **r) : **r;
  }
  dirty(area);
}

void Session::drivers(bool send) {
  if (send) runtime::canvas_widget_scroll_drivers::syncCanvasWidgetScrollDriversForView(*rt_, viewIndex_);
  for (const platform::types::GpuSurfaceScrollDriver& d : np_->scrollDrivers) {
    Line<256> line;
    line.text("driver ").dec(d.driverId).ch(' ').dec(d.parentDriverId).ch(' ').dec(d.occluderMask);
    line.ch(' ').dec(d.xChanged).ch(' ').dec(d.yChanged).toStdout();
  }
  for (const platform::types::Rect& r : np_->scrollRects) {
    Line<256> line;
    rect(line.text("occluder "), r.x, r.y, r.width, r.height).toStdout();
  }
}

void Session::render(std::string_view path) {
  canvas_draw::DrawTarget t;
  t.width = static_cast<uint64_t>(std::ceil(width_));
  t.height = static_cast<uint64_t>(std::ceil(height_));
  t.output = path;
  // The images the runtime would plan the view's frame with.
  std::vector<reference::ReferenceImageResource> images;
  for (const frame::CanvasImageTableEntry& e : runtime::canvas_images::defaultCanvasImageTable(*rt_)) {
    reference::ReferenceImageResource r;
    static_cast<frame::CanvasImageTableEntry&>(r) = e;
    images.push_back(r);
  }
  t.images = images;
  const commands::DisplayList list = view().displayList.list();
  // The drawing says on standard error why it failed.
  if (canvas_draw::storePlanDraw(std::span(list.commands, list.count), t) != 0) printError("RenderFailed");
}

void Session::screenshot(std::span<const std::string_view> words) {
  std::optional<float> scale;
  if (words.size() == 3) {
    float s = 0;
    if (!parseFloat(words[2], s)) return printError(ErrorName::InvalidCommand);
    scale = s;
  }
  const auto written = canvas_screenshot_tool::writeScreenshot(*rt_, kWindowId, kViewLabel, scale, words[1]);
  if (!written) return printError(written.error());
  Line<256> line;
  line.text("screenshot width=").dec(written->width).text(" height=").dec(written->height);
  line.text(" bytes=").dec(written->bytes).toStdout();
}

void Session::image(std::span<const std::string_view> words) {
  using Images = runtime::canvas_images::RuntimeCanvasImages;
  int64_t id = 0;
  if (!parseImageId(words[1], id)) return printError(ErrorName::InvalidCommand);
  Result<runtime::effects::CanvasImageSize> size = fail(ErrorName::InvalidCommand);
  if (words[0] == "image") {
    const Result<std::string> bytes = canvas_input::readInputFile(words[2], kMaxToolImageBytes);
    if (!bytes) return printError(bytes.error());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    size = Images::Adapter::registerBytes(rt_, id, data, bytes->size());
  } else {
    uint64_t w = 0, h = 0;
    uint8_t rgba[4] = {};
    if (!parseId(words[2], w) || !parseId(words[3], h) || !parseRgba(words[4], rgba) || w > kMaxToolImageBytes ||
        h > kMaxToolImageBytes || w * h * 4 > kMaxToolImageBytes) {
      return printError(ErrorName::InvalidCommand);
    }
    std::vector<uint8_t> pixels(w * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgba[i % 4];
    const Status s = Images::registerCanvasImage(*rt_, id, w, h, pixels.data(), pixels.size());
    size = s ? Result<runtime::effects::CanvasImageSize>(runtime::effects::CanvasImageSize{w, h})
             : Result<runtime::effects::CanvasImageSize>(fail(s.error()));
  }
  Line<256> line;
  if (!size) {
    line.text("image error=").text(errorNameText(size.error())).toStdout();
    return;
  }
  line.text("image id=").dec(id).text(" width=").dec(size->width).text(" height=").dec(size->height).toStdout();
  printReplan();
}

void Session::unimage(std::string_view word) {
  int64_t id = 0;
  if (!parseImageId(word, id)) return printError(ErrorName::InvalidCommand);
  const bool removed = runtime::canvas_images::RuntimeCanvasImages::Adapter::unregister(rt_, id);
  Line<128> line;
  line.text("unimage id=").dec(id).text(" removed=").text(removed ? "true" : "false").toStdout();
  if (removed) printReplan();
}

void Session::printReplan() {
  if (view().plan != nullptr && view().plan->frameValid) return;
  Line<32> line;
  line.text("replan full").toStdout();
}

void Session::dump() {
  const auto& w = view().widgets;
  for (size_t i = 0; i < w.layoutNodes.size(); ++i) {
    const WidgetLayoutNode& n = w.layoutNodes[i];
    Line<512> line;
    line.text("node ").dec(i).ch(' ').dec(n.widget.id).ch(' ').text(widgetKindName(n.widget.kind)).ch(' ');
    rect(line, n.frame.x, n.frame.y, n.frame.width, n.frame.height).text(" value=");
    number(line, n.widget.value).text(" selected=").dec(n.widget.selected != 0 ? 1 : 0).text(" scroll=");
    // Only containers keep offsets of their own.
    const bool hasState = n.widget.kind == WidgetKind::scroll && i < w.scrollStates.size();
    number(line, hasState ? w.scrollStates[i].offsetX : 0).ch(',');
    number(line, hasState ? w.scrollStates[i].offsetY : 0).toStdout();
  }
}

void Session::animations() {
  const auto& a = view().animations;
  for (const runtime::render_animation::RenderAnimation& e : a.list) {
    Line<256> line;
    line.text("animation ").dec(e.objectId).ch(' ');
    number(line, e.hasFrom ? e.from.tx : 0).ch(' ');
    number(line, e.hasFrom ? e.from.ty : 0).ch(' ').dec(e.durationMs).text(" curve=").dec(e.easing & 3).toStdout();
  }
  for (const runtime::render_animation::AnimationRegion& r : a.regions) {
    Line<256> line;
    line.text("region ").dec(r.objectId).ch(' ');
    rect(line, r.rect.x, r.rect.y, r.rect.width, r.rect.height).toStdout();
  }
}

void Session::runLine(std::string_view text) {
  if (const size_t first = text.find_first_not_of(" \t\r"); first != std::string_view::npos && text[first] == '#') {
    return;
  }
  std::string_view words[kMaxWords];
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t start = text.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \t\r", start), text.size());
    if (count == kMaxWords) return printError(ErrorName::InvalidCommand);
    words[count++] = text.substr(start, end - start);
    at = end;
  }
  if (count == 0) return;
  const std::string_view c = words[0];
  const auto want = [&](size_t n) {
    if (count == n) return true;
    printError(ErrorName::InvalidCommand);
    return false;
  };
  uint64_t id = 0;
  float a = 0;
  if (c == "install") {
    if (want(2)) install(words[1]);
  } else if (c == "own") {
    if (want(1)) reinstallOwn();
  } else if (c == "clear") {
    if (want(1)) clear();
  } else if (c == "select" || c == "toggle") {
    if (!want(2)) return;
    if (!nodeOf(words[1], id)) return;
    if (c == "select") {
      dirty(control::setCanvasWidgetSelected(view(), id));
    } else {
      // As a click does: a switch's thumb slides from where it was drawn.
      const auto slide = control::canvasWidgetToggleAnimation(view(), id);
      const auto toggled = control::toggleCanvasWidgetBooleanControl(view(), id);
      if (toggled && *toggled && slide) control::scheduleCanvasWidgetToggleAnimation(view(), 0, *slide);
      dirty(toggled);
    }
  } else if (c == "slider" || c == "split" || c == "resize") {
    if (!want(3)) return;
    if (!parseFloat(words[2], a)) return printError(ErrorName::InvalidCommand);
    const auto index = nodeOf(words[1], id);
    if (!index) return;
    dirty(c == "slider"  ? control::applyCanvasWidgetSliderValue(view(), id, a)
          : c == "split" ? control::applyCanvasWidgetSplitFractionMoved(view(), *index, true, a)
                         : control::applyCanvasWidgetResizableDelta(view(), id, a));
  } else if (c == "wheel" || c == "scroll-by") {
    wheel(std::span<const std::string_view>(words, count), c == "wheel");
  } else if (c == "scroll-to") {
    if (!want(3)) return;
    if (words[2] != "start" && words[2] != "end") return printError(ErrorName::InvalidCommand);
    const auto index = nodeOf(words[1], id);
    if (!index) return;
    dirty(scroll::applyCanvasWidgetScrollKeyboardTarget(view(), *index, words[2] == "end"));
  } else if (c == "hover" || c == "press" || c == "focus") {
    if (want(2)) interaction(c, words[1]);
  } else if (c == "batch") {
    if (!want(2)) return;
    if (words[1] == "open") {
      display::beginCanvasWidgetDisplayListRefreshBatch(*rt_);
    } else if (words[1] == "close" && display::refreshBatchOpen(*rt_)) {
      if (const Status s = display::endCanvasWidgetDisplayListRefreshBatch(*rt_); !s) printError(s.error());
    } else {
      printError(ErrorName::InvalidCommand);
    }
  } else if (c == "invalidate") {
    if (!want(5)) return;
    float r[4] = {};
    for (size_t i = 0; i < 4; ++i) {
      if (!parseFloat(words[i + 1], r[i]) || !std::isfinite(r[i])) return printError(ErrorName::InvalidCommand);
    }
    if (const Status s = events::invalidateForCanvasWidgetDirty(*rt_, viewIndex_, {r[0], r[1], r[2], r[3]}); !s) {
      printError(s.error());
    }
  } else if (c == "deliver") {
    if (!want(1)) return;
    namespace gse = runtime::gpu_surface_events;
    Status s = gse::dispatchPendingCanvasWidgetScrollEvents(*rt_, app_, viewIndex_);
    if (s) s = gse::dispatchPendingCanvasWidgetResizeEvents(*rt_, app_, viewIndex_);
    if (!s) printError(s.error());
  } else if (c == "native") {
    if (!want(2)) return;
    if (words[1] != "on" && words[1] != "off" && words[1] != "fail") return printError(ErrorName::InvalidCommand);
    np_->config.scrollDrivers = words[1] != "off";
    np_->config.scrollDriverFailure = words[1] == "fail" ? ErrorName::InputOutput : ErrorName::Success;
  } else if (c == "drivers") {
    if (count == 2 && words[1] != "sent") return printError(ErrorName::InvalidCommand);
    if (count == 1 || want(2)) drivers(count == 1);
  } else if (c == "image") {
    if (want(3)) image(std::span<const std::string_view>(words, count));
  } else if (c == "image-rgba") {
    if (want(5)) image(std::span<const std::string_view>(words, count));
  } else if (c == "unimage") {
    if (want(2)) unimage(words[1]);
  } else if (c == "render") {
    if (want(2)) render(words[1]);
  } else if (c == "screenshot") {
    if (count != 2 && count != 3) return printError(ErrorName::InvalidCommand);
    screenshot(std::span(words, count));
  } else if (c == "dump") {
    if (want(1)) dump();
  } else if (c == "animations") {
    if (want(1)) animations();
  } else {
    printError(ErrorName::InvalidCommand);
  }
  // No frame is drawn while a batch is open: what it did is printed, and
  // forgotten, when the batch closes.
  if (!display::refreshBatchOpen(*rt_)) report();
}

// One line of standard input without its newline, at most kMaxLineBytes;
// a longer one is read to its end and reported as `too long`. False at the
// end of the input.
bool readLine(std::string& out, bool& tooLong) {
  out.clear();
  tooLong = false;
  int ch = 0;
  bool any = false;
  while ((ch = std::getchar()) != EOF) {
    any = true;
    if (ch == '\n') return true;
    if (out.size() < kMaxLineBytes) {
      out.push_back(static_cast<char>(ch));
    } else {
      tooLong = true;
    }
  }
  return any;
}

}  // namespace

int runView(std::span<char*> args) {
  float size[2] = {};
  bool ok = args.size() == 2;
  for (size_t i = 0; ok && i < 2; ++i) {
    ok = parseFloat(args[i], size[i]) && std::isfinite(size[i]) && size[i] >= 1 && size[i] <= 16384;
  }
  if (!ok) {
    Line<256> line;
    line.text("vorlin-canvas view: want W H, each from 1 to 16384, and commands on standard input").toStderr();
    return 2;
  }
  const auto session = std::make_unique<Session>();
  if (const Status opened = session->open(size[0], size[1]); !opened) {
    Line<256> line;
    line.text("vorlin-canvas view: cannot make the view: ").text(errorNameText(opened.error())).toStderr();
    return 1;
  }
  std::string text;
  for (bool tooLong = false; readLine(text, tooLong);) {
    if (tooLong) {
      printError(ErrorName::InvalidCommand);
      continue;
    }
    session->runLine(text);
  }
  return 0;
}

}  // namespace vorlin::canvas_view
