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

#include "canvas_headless.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_screenshot.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin::canvas_screenshot_tool {

namespace {

using runtime::Runtime;

using canvas_headless::kViewLabel;
using canvas_headless::kWindowId;

int failed(ErrorName error) {
  Line<256> line;
  line.text("vorlin-canvas: screenshot failed: ").text(errorNameText(error)).toStderr();
  return 1;
}

}  // namespace

Result<WrittenScreenshot> writeScreenshot(Runtime& rt, uint64_t windowId, std::string_view label,
                                          std::optional<float> scale, std::string_view output) {
  const auto size = runtime::canvas_frame::canvasScreenshotPixelSize(rt, windowId, label, scale);
  if (size.error != ErrorName::Success) return fail(size.error);
  PageBytes pixels(size.byteLength), auxiliary(size.byteLength);
  if (pixels.empty() || auxiliary.empty()) return fail(ErrorName::OutOfMemory);
  const auto shot =
      runtime::canvas_frame::renderCanvasScreenshot(rt, windowId, label, scale, pixels.span(), auxiliary.span());
  if (shot.error != ErrorName::Success) return fail(shot.error);
  auto sink = std::make_unique<png::FileSink>();
  VORLIN_TRY(sink->open(output));
  VORLIN_TRY(png::writeRgba8(sink->sink(), shot.width, shot.height, shot.pixels));
  VORLIN_TRY(sink->finish());
  return WrittenScreenshot{shot.width, shot.height, shot.byteLength};
}

int runScreenshot(const ScreenshotOptions& o, std::span<const commands::CanvasCommand> list) {
  canvas_headless::HeadlessCanvas canvas;
  if (const Status opened = canvas.open({}, o.width, o.height); !opened) return failed(opened.error());
  if (const Status stored = runtime::view_canvas::copyCanvasDisplayList(canvas.view(), list.data(), list.size());
      !stored) {
    return failed(stored.error());
  }
  const auto written = writeScreenshot(canvas.runtime(), kWindowId, kViewLabel, o.scale, o.output);
  if (!written) return failed(written.error());
  Line<256> line;
  line.text("screenshot width=").dec(written->width).text(" height=").dec(written->height);
  line.text(" bytes=").dec(written->bytes).toStdout();
  return 0;
}

}  // namespace vorlin::canvas_screenshot_tool
