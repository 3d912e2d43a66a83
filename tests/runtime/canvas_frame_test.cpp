/*
 * Checks how the runtime finds a view by window and label, and how it asks the platform for a
 * canvas frame. The fixture puts a button and a canvas into window 1 of a headless runtime and
 * keeps the indices the lookup returns. The frame test swaps the platform's request slot for a
 * function that records its calls in a global probe and gives the answer the probe holds. Probe,
 * request marks and canvas label are shared by the rows of the table, so each row resets them
 * before it runs.
 */
#include "vorlin/runtime/canvas_frame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "windows_harness.hpp"

namespace vorlin::test {
namespace {

using runtime::canvas_frame::requestCanvasFrameForView;
using runtime::canvas_frame::runtimeFindViewIndex;
using runtime::canvas_frame::UnsupportedFrameRequest;

struct FrameRequestProbe {
  uint64_t windowId = 0;
  std::string label;
  int calls = 0;
  std::optional<ErrorName> answer;
};
FrameRequestProbe frameRequestProbe;

// Ignores the context pointer and works on the global probe. The label is copied because a
// string_view does not own its characters; an empty `answer` means success.
Status answerCanvasFrameRequest(void*, uint64_t windowId, std::string_view label) noexcept {
  ++frameRequestProbe.calls;
  frameRequestProbe.windowId = windowId;
  frameRequestProbe.label = std::string(label);
  if (frameRequestProbe.answer) return fail(*frameRequestProbe.answer);
  return {};
}

struct CanvasFrameRequest : ::testing::Test {
  Headless h;
  size_t canvasIndex = 0, buttonIndex = 0;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "button"));
    ASSERT_TRUE(h.view(1, "canvas-main", ViewKind::gpu_surface));
    buttonIndex = *runtimeFindViewIndex(*h.rt, 1, "button");
    canvasIndex = *runtimeFindViewIndex(*h.rt, 1, "canvas-main");
    frameRequestProbe = {};
  }
};

// The mark is expected after a success, after a missing service, and after UnsupportedService when
// the caller passes counts_as_asked. Another error comes back to the caller and leaves the view
// unmarked.
TEST_F(CanvasFrameRequest, AsksThePlatformAndMarksTheView) {
  enum class Slot { answers, empty };
  enum class Target { canvas, button, past, unlabelled };
  const struct {
    const char* name;
    Target target;
    Slot slot;
    std::optional<ErrorName> answer;
    UnsupportedFrameRequest unsupported;
    std::optional<ErrorName> result;
    int calls;
    bool marked;
  } cases[] = {
      {"granted", Target::canvas, Slot::answers, std::nullopt, UnsupportedFrameRequest::leaves_unmarked, std::nullopt,
       1, true},
      {"no slot counts as asked", Target::canvas, Slot::empty, std::nullopt, UnsupportedFrameRequest::leaves_unmarked,
       std::nullopt, 0, true},
      {"unsupported leaves the view unmarked", Target::canvas, Slot::answers, ErrorName::UnsupportedService,
       UnsupportedFrameRequest::leaves_unmarked, std::nullopt, 1, false},
      {"unsupported counts as asked", Target::canvas, Slot::answers, ErrorName::UnsupportedService,
       UnsupportedFrameRequest::counts_as_asked, std::nullopt, 1, true},
      {"another refusal is answered", Target::canvas, Slot::answers, ErrorName::InvalidSurfaceId,
       UnsupportedFrameRequest::counts_as_asked, ErrorName::InvalidSurfaceId, 1, false},
      {"a view that is no canvas is ignored", Target::button, Slot::answers, std::nullopt,
       UnsupportedFrameRequest::counts_as_asked, std::nullopt, 0, false},
      {"an index past the views is ignored", Target::past, Slot::answers, std::nullopt,
       UnsupportedFrameRequest::counts_as_asked, std::nullopt, 0, false},
      {"an empty label is refused", Target::unlabelled, Slot::answers, std::nullopt,
       UnsupportedFrameRequest::counts_as_asked, ErrorName::InvalidViewOptions, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frameRequestProbe = {};
    // The unlabelled row empties the label of this shared view, so it is put back before each row.
    ASSERT_TRUE(h.rt->views[canvasIndex].label.assign("canvas-main"));
    for (size_t i = 0; i < h.rt->views.size(); ++i) h.rt->views[i].surface.frameRequested = false;
    h.services().requestGpuSurfaceFrame = c.slot == Slot::answers ? &answerCanvasFrameRequest : nullptr;
    frameRequestProbe.answer = c.answer;
    size_t index = canvasIndex;
    if (c.target == Target::button) index = buttonIndex;
    // The size is the first index that names no view.
    if (c.target == Target::past) index = h.rt->views.size();
    if (c.target == Target::unlabelled) {
      ASSERT_TRUE(h.rt->views[canvasIndex].label.assign(""));
    }
    const Status r = requestCanvasFrameForView(*h.rt, index, c.unsupported);
    // Turns the status into an optional error, so that success compares equal to an empty
    // `result`.
    EXPECT_EQ(r ? std::nullopt : std::optional<ErrorName>(r.error()), c.result);
    EXPECT_EQ(frameRequestProbe.calls, c.calls);
    // Without a call the probe still holds its reset values, window 0 and an empty label.
    if (c.calls != 0) {
      EXPECT_EQ(frameRequestProbe.windowId, 1u);
      EXPECT_EQ(frameRequestProbe.label, "canvas-main");
    }
    EXPECT_EQ(h.rt->views[canvasIndex].surface.frameRequested, c.marked);
    EXPECT_FALSE(h.rt->views[buttonIndex].surface.frameRequested);
  }
}

// The near misses differ by one character at the end: replaced, missing or added. Window 2 holds
// no view, so the right label alone is not enough.
TEST_F(CanvasFrameRequest, FindingAViewTakesTheWholeLabelInItsWindow) {
  enum class Found { canvas, button, none };
  const struct {
    uint64_t windowId;
    const char* label;
    Found found;
  } cases[] = {
      {1, "canvas-main", Found::canvas}, {1, "button", Found::button},     {1, "canvas-maim", Found::none},
      {1, "canvas-mai", Found::none},    {1, "canvas-main2", Found::none}, {1, "", Found::none},
      {2, "canvas-main", Found::none},
  };
  for (const auto& c : cases) {
    // The table names its views symbolically because their indices are known only once the fixture
    // has run.
    const std::optional<size_t> expected = c.found == Found::canvas   ? std::optional<size_t>(canvasIndex)
                                           : c.found == Found::button ? std::optional<size_t>(buttonIndex)
                                                                      : std::nullopt;
    EXPECT_EQ(runtimeFindViewIndex(*h.rt, c.windowId, c.label), expected) << c.windowId << " " << c.label;
  }
}

}  // namespace
}  // namespace vorlin::test
