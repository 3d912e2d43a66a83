// vorlin-canvas screenshot [layout options] TREE.json W H OUT.png [--scale S]
//
// makes a runtime on the headless platform with window 1 and one canvas
// (GPU surface) view "canvas" of W × H points, stores the tree's display
// list in it, and takes the view's screenshot as automation and session
// replay do: the size first, then buffers of that size from the page
// allocator, then the drawing, never presented (so over opaque black). The
// pixels go to OUT.png and one line to standard output,
//
//   screenshot width=<W> height=<H> bytes=<n>
//
// n being the pixel bytes (W × H × 4). A refused size, a failed drawing or
// a file that cannot be written exits 1 naming its error
// ("vorlin-canvas: screenshot failed: <error>").
#include "canvas_screenshot.hpp"

#include <memory>

#include "vorlin/platform/null_platform.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_screenshot.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin::canvas_screenshot_tool {

namespace {

using platform::null_platform::NullPlatform;
using runtime::Runtime;

constexpr uint64_t kWindowId = 1;
constexpr std::string_view kViewLabel = "canvas";

int failed(ErrorName error) {
  Line<256> line;
  line.text("vorlin-canvas: screenshot failed: ").text(errorNameText(error)).toStderr();
  return 1;
}

// The headless runtime with its one window and canvas view.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (rt_ != nullptr) {
      Runtime::deinit(rt_);
      pageFree(rt_);
    }
    if (np_ != nullptr) NullPlatform::destroy(np_);
  }

  Status open(const ScreenshotOptions& o, std::span<const commands::CanvasCommand> list) noexcept {
    np_ = NullPlatform::create({});
    if (np_ == nullptr) return fail(ErrorName::OutOfMemory);
    rt_ = pageAlloc<Runtime>();
    if (rt_ == nullptr) return fail(ErrorName::OutOfMemory);
    runtime::RuntimeOptions ro;
    ro.platform = np_->platform();
    Runtime::initAt(rt_, ro);
    const size_t window = VORLIN_TRY(runtime::window_storage::reserveWindow(
        *rt_, kWindowId, "main", "Main", nullptr, true, runtime::window_storage::WindowSourceMode::optional));
    rt_->windows[window].frame = {0, 0, o.width, o.height};
    runtime::view::ViewSpec s;
    s.windowId = kWindowId;
    s.label = kViewLabel;
    s.kind = platform::types::ViewKind::gpu_surface;
    s.frame = {0, 0, o.width, o.height};
    s.gpuSurface = {.backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
    VORLIN_TRY(runtime::window_view_runtime::createView(*rt_, s));
    const auto index = runtime::window_view_runtime::findViewIndex(*rt_, kWindowId, kViewLabel);
    if (!index) return fail(ErrorName::ViewNotFound);
    return runtime::view_canvas::copyCanvasDisplayList(rt_->views[*index], list.data(), list.size());
  }

  Runtime& runtime() noexcept { return *rt_; }

 private:
  NullPlatform* np_ = nullptr;
  Runtime* rt_ = nullptr;
};

// A page-allocated block, released when it goes out of scope.
struct PageBlock {
  explicit PageBlock(size_t bytes) noexcept
      : data(static_cast<uint8_t*>(pageAllocBytes(bytes))), size(data == nullptr ? 0 : bytes) {}
  ~PageBlock() { pageFreeBytes(data, size); }
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  uint8_t* data;
  size_t size;
};

}  // namespace

Result<WrittenScreenshot> writeScreenshot(Runtime& rt, uint64_t windowId, std::string_view label,
                                          std::optional<float> scale, std::string_view output) {
  const auto size = runtime::canvas_frame::canvasScreenshotPixelSize(rt, windowId, label, scale);
  if (size.error != ErrorName::Success) return fail(size.error);
  PageBlock pixels(size.byteLength), auxiliary(size.byteLength);
  if (pixels.data == nullptr || auxiliary.data == nullptr) return fail(ErrorName::OutOfMemory);
  const auto shot = runtime::canvas_frame::renderCanvasScreenshot(
      rt, windowId, label, scale, std::span(pixels.data, pixels.size), std::span(auxiliary.data, auxiliary.size));
  if (shot.error != ErrorName::Success) return fail(shot.error);
  auto sink = std::make_unique<png::FileSink>();
  VORLIN_TRY(sink->open(output));
  VORLIN_TRY(png::writeRgba8(sink->sink(), shot.width, shot.height, shot.pixels));
  VORLIN_TRY(sink->finish());
  return WrittenScreenshot{shot.width, shot.height, shot.byteLength};
}

int runScreenshot(const ScreenshotOptions& o, std::span<const commands::CanvasCommand> list) {
  Session session;
  if (const Status opened = session.open(o, list); !opened) return failed(opened.error());
  const auto written = writeScreenshot(session.runtime(), kWindowId, kViewLabel, o.scale, o.output);
  if (!written) return failed(written.error());
  Line<256> line;
  line.text("screenshot width=").dec(written->width).text(" height=").dec(written->height);
  line.text(" bytes=").dec(written->bytes).toStdout();
  return 0;
}

}  // namespace vorlin::canvas_screenshot_tool
