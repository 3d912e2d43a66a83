#pragma once
// `vorlin-canvas screenshot`: a display list installed in one canvas view of
// a headless runtime and drawn by the runtime's screenshot, written as a PNG.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::canvas_screenshot_tool {

struct ScreenshotOptions {
  float width = 0, height = 0;  // the view, in points
  std::optional<float> scale;   // absent: the screenshot's own default
  std::string_view output;
};

// What a written screenshot held.
struct WrittenScreenshot {
  uint64_t width = 0, height = 0, bytes = 0;
};

// Takes the screenshot of canvas view `label` of window `windowId` as its
// callers do (the size, buffers of that size from the page allocator, the
// drawing) and writes it to `output` as a PNG. The first error of a step.
[[nodiscard]] Result<WrittenScreenshot> writeScreenshot(runtime::Runtime& runtime, uint64_t windowId,
                                                        std::string_view label, std::optional<float> scale,
                                                        std::string_view output);

// Stores `list` in a canvas view of o.width × o.height, asks the
// screenshot's size, draws it into buffers of that size and writes
// o.output; prints `screenshot width=<W> height=<H> bytes=<n>`. A failed
// step prints "vorlin-canvas: screenshot failed: <error>". The process's
// exit code.
[[nodiscard]] int runScreenshot(const ScreenshotOptions& o, std::span<const commands::CanvasCommand> list);

}  // namespace vorlin::canvas_screenshot_tool
