// The macOS platform's GPU-surface frame, present and context-menu slots
// over the stand-in host, and the surface events the host reports through
// the run: paced frames, resizes and menu answers as platform events.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gpu/packet_samples.hpp"
#include "host/host_support.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_views.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin::test::macos_platform_surface_test {

using namespace vorlin;
using namespace vorlin::platform::macos::root;
namespace pt = vorlin::platform::types;
using vorlin::test::createHost;
using vorlin::test::hostObject;

// An owned copy of what the tests check in one event. Fields that an event kind does not fill keep
// their zeros.
struct Seen {
  PlatformEventKind kind{};
  uint64_t windowId = 0;
  std::string label;
  pt::GpuSurfaceFrame frame{};
  float x = 0, y = 0, width = 0, height = 0, scale = 0;
  uint64_t token = 0;
  uint32_t itemId = 0;
};

// Runs the platform and keeps what it reports. run() passes this object's address as the handler
// context, so the object must stay in place until run() returns.
struct SurfaceRun {
  SurfaceRun() {
    host = createHost();
    record = create(host, "demo", "Demo Window").value();
    p = vorlin::platform::macos::root::platform(record);
  }
  ~SurfaceRun() { MacPlatform::destroy(record); }
  [[nodiscard]] PlatformServices& s() { return p.services; }
  [[nodiscard]] void* ctx() const { return p.services.context; }

  // Static, so that it fits a plain function pointer; the object comes back through context. The
  // event is recorded before answer is called, so an answer that counts events with of() counts
  // the current one too.
  static Status handle(void* context, const PlatformEvent* ev) {
    auto* r = static_cast<SurfaceRun*>(context);
    Seen s;
    s.kind = ev->kind;
    switch (ev->kind) {
      case PlatformEventKind::gpu_surface_frame:
        s.frame = ev->gpuFrame;
        s.windowId = ev->gpuFrame.windowId;
        s.label = ev->gpuFrame.label;
        s.frame.label = {};  // the bytes live only during the call
        break;
      case PlatformEventKind::gpu_surface_resized:
        s.windowId = ev->gpuResized.windowId;
        s.label = ev->gpuResized.label;
        s.x = ev->gpuResized.x;
        s.y = ev->gpuResized.y;
        s.width = ev->gpuResized.width;
        s.height = ev->gpuResized.height;
        s.scale = ev->gpuResized.scale;
        break;
      case PlatformEventKind::context_menu_action:
        s.windowId = ev->contextMenuAction.windowId;
        s.label = ev->contextMenuAction.label;
        s.token = ev->contextMenuAction.token;
        s.itemId = ev->contextMenuAction.itemId;
        break;
      // Other kinds, such as app_start and timer, are still recorded, but with their kind alone.
      default:
        break;
    }
    r->seen.push_back(s);
    return r->answer ? r->answer(*ev) : Status{};
  }

  Status run() { return p.run(p.context, &SurfaceRun::handle, this); }

  // Returns copies in order of arrival, so the result stays valid while the handler goes on
  // appending to seen.
  [[nodiscard]] std::vector<Seen> of(PlatformEventKind kind) const {
    std::vector<Seen> out;
    for (const Seen& s : seen) {
      if (s.kind == kind) out.push_back(s);
    }
    return out;
  }

  // Makes a view of any kind in window 1, despite the name; the tests pass stack to get a view
  // that is not a surface. The 320 by 240 frame is the size the paced frames are later checked
  // against.
  Status makeSurface(std::string_view label, pt::ViewKind kind = pt::ViewKind::gpu_surface) {
    pt::PlatformViewOptions o;
    o.windowId = 1;
    o.label = label;
    o.kind = kind;
    o.frame = {0, 0, 320, 240};
    o.visible = true;
    o.enabled = true;
    return s().createView(ctx(), o);
  }

  void* host = nullptr;
  MacPlatform* record = nullptr;
  Platform p{};
  std::vector<Seen> seen;
  // Called inside the platform's event call. Its status becomes the handler's result, so a step
  // that fails in it is passed back to the platform.
  std::function<Status(const PlatformEvent&)> answer;
};

// Folds success into ErrorName, so that a case table needs one expected value a row. error() is
// read only when the status is a failure.
ErrorName errorOf(const Status& s) { return s ? ErrorName::Success : s.error(); }

TEST(MacPlatformSurfaceSlots, FrameRequestErrors) {
  SurfaceRun r;
  ASSERT_TRUE(r.makeSurface("canvas"));
  ASSERT_TRUE(r.makeSurface("stack", pt::ViewKind::stack));
  struct Case {
    const char* name;
    uint64_t windowId;
    std::string label;
    ErrorName want;
  } cases[] = {
      {"surface", 1, "canvas", ErrorName::Success},
      {"no such view", 1, "nothing", ErrorName::ViewNotFound},
      {"not a surface", 1, "stack", ErrorName::ViewNotFound},
      {"other window", 2, "canvas", ErrorName::ViewNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(r.s().requestGpuSurfaceFrame(r.ctx(), c.windowId, c.label)), c.want) << c.name;
  }
  // With the native features off the slot refuses as unsupported, which the
  // runtime takes as "nothing to pace".
  r.record->nativeFeaturesOff = true;
  EXPECT_EQ(errorOf(r.s().requestGpuSurfaceFrame(r.ctx(), 1, "canvas")), ErrorName::UnsupportedService);
}

TEST(MacPlatformSurfaceSlots, PacedFramesReachTheHandlerWithTheSurfaceState) {
  SurfaceRun r;
  // One colour over the whole surface: (10, 20, 30) opaque.
  std::vector<uint8_t> pixels(320 * 240 * 4);
  // Four bytes a pixel in the order R, G, B, A, so 320 * 240 * 4 = 307200 bytes in all, just what
  // the width and height of the present below call for.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 10;
    pixels[i + 1] = 20;
    pixels[i + 2] = 30;
    pixels[i + 3] = 255;
  }
  r.answer = [&](const PlatformEvent& ev) -> Status {
    // The surface is made once the run has started, and the first frame it asks for arrives within
    // the same run.
    if (ev.kind == PlatformEventKind::app_start) VORLIN_TRY(r.makeSurface("canvas"));
    if (ev.kind != PlatformEventKind::gpu_surface_frame) return {};
    // The current frame is already in the count, so the third one quits without a present. The run
    // therefore holds two presents, one after each of the first two frames.
    if (r.of(PlatformEventKind::gpu_surface_frame).size() == 3) return r.s().quitApp(r.ctx());
    // Each frame answered with a present: its completion paces the next.
    pt::GpuSurfacePixels px;
    px.windowId = 1;
    px.label = "canvas";
    px.width = 320;
    px.height = 240;
    px.rgba = pixels;
    return r.s().presentGpuSurfacePixels(r.ctx(), px);
  };
  ASSERT_TRUE(r.run());
  const std::vector<Seen> frames = r.of(PlatformEventKind::gpu_surface_frame);
  ASSERT_EQ(frames.size(), 3u);
  // The surface asked for its first frame itself, before anything showed.
  EXPECT_EQ(frames[0].frame.frameIndex, 0u);
  // Nothing has been presented yet, so there is no pixel to sample and the colour is 0.
  EXPECT_FALSE(frames[0].frame.nonblank);
  EXPECT_EQ(frames[0].frame.sampleColor, 0u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const pt::GpuSurfaceFrame& f = frames[i].frame;
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].windowId, 1u);
    EXPECT_EQ(frames[i].label, "canvas");
    // A sixtieth of a second is 16,666,666.67 ns. The interval is that value cut off and the
    // latency budget below is it rounded up, so the two numbers differ by one and cannot share a
    // constant.
    EXPECT_EQ(f.frameIntervalNs, 16'666'666u);
    EXPECT_EQ(f.width, 320.0f);
    EXPECT_EQ(f.height, 240.0f);
    EXPECT_EQ(f.scale, 1.0f);
    EXPECT_EQ(f.inputLatencyBudgetNs, 16'666'667u);
    EXPECT_EQ(f.firstFrameLatencyBudgetNs, 150'000'000u);
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.backend, 1);
    EXPECT_FALSE(f.fullFrame);
    EXPECT_FALSE(f.occluded);
    // These frames are answered with pixels, so no packet is ever decoded or drawn.
    EXPECT_EQ(f.packetDecodeNs, 0u);
    EXPECT_EQ(f.packetDrawNs, 0u);
    // The first frame has none before it to compare with, and nothing was on the surface yet.
    if (i == 0) continue;
    // The presents took numbers too, and the next frame came one interval
    // after the one before on the virtual clock.
    EXPECT_GT(f.frameIndex, frames[i - 1].frame.frameIndex + 1);
    EXPECT_EQ(f.timestampNs - frames[i - 1].frame.timestampNs, 16'666'666u);
    // The shown centre pixel, as the drawable holds it (B, G, R, A).
    EXPECT_TRUE(f.nonblank);
    // The first byte sits lowest: blue 30, green 20, red 10 and alpha 255 pack to 0xFF0A141E. The
    // unsigned suffix matters, since 255 shifted by 24 does not fit a signed 32-bit int.
    EXPECT_EQ(f.sampleColor, 30u | 20u << 8 | 10u << 16 | 255u << 24);
  }
}

// The events drive the test in steps: app_start makes the view and moves it, a resize repeats the
// same frame and starts a timer, and the timer ends the run.
TEST(MacPlatformSurfaceSlots, ViewFrameChangesArriveAsSurfaceResizes) {
  SurfaceRun r;
  r.answer = [&](const PlatformEvent& ev) -> Status {
    if (ev.kind == PlatformEventKind::app_start) {
      VORLIN_TRY(r.makeSurface("canvas"));
      VORLIN_TRY(r.s().setViewFrame(r.ctx(), 1, "canvas", pt::Rect{10, 20, 400, 300}));
    }
    if (ev.kind == PlatformEventKind::gpu_surface_resized) {
      // The same frame again reports nothing more.
      VORLIN_TRY(r.s().setViewFrame(r.ctx(), 1, "canvas", pt::Rect{10, 20, 400, 300}));
      // Quitting is left to a timer instead of being done here, so that further resize events
      // still have time to arrive and be recorded.
      VORLIN_TRY(r.s().startTimer(r.ctx(), 9, 50'000'000, false));
    }
    if (ev.kind == PlatformEventKind::timer) return r.s().quitApp(r.ctx());
    return {};
  };
  ASSERT_TRUE(r.run());
  // The configured surface reports its size, and so does each change of its
  // drawable: all on later turns, after the frame was given.
  const std::vector<Seen> resized = r.of(PlatformEventKind::gpu_surface_resized);
  // With no event at all the loop below would pass without checking anything, and resized[0] needs
  // an element.
  ASSERT_FALSE(resized.empty());
  // The view was made at 0, 0 with 320 by 240, yet no event may carry that: the move to 10, 20
  // with 400 by 300 happens in the same app_start call, before any resize is reported.
  for (const Seen& s : resized) {
    EXPECT_EQ(s.windowId, 1u);
    EXPECT_EQ(s.label, "canvas");
    EXPECT_EQ(s.x, 10.0f);
    EXPECT_EQ(s.y, 20.0f);
    EXPECT_EQ(s.width, 400.0f);
    EXPECT_EQ(s.height, 300.0f);
  }
  EXPECT_EQ(resized[0].scale, 1.0f);
}

TEST(MacPlatformSurfaceSlots, ContextMenuIsShownAndItsAnswerArrives) {
  const pt::ContextMenuItem items[] = {
      {.label = "Copy", .itemId = 3}, {.label = "", .itemId = 0, .separator = true}, {.label = "Paste", .itemId = 4}};
  struct Case {
    const char* name;
    // The item id the scripted user picks, and also the id the event must carry. 0 stands for
    // closing the menu without a choice: the script below becomes {false, 4} for the first case
    // and {true, 0} for the second.
    uint32_t answer;
  } cases[] = {{"chosen", 4}, {"dismissed", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh run for each case, so that seen holds the answer to one menu only.
    SurfaceRun r;
    r.answer = [&](const PlatformEvent& ev) -> Status {
      if (ev.kind == PlatformEventKind::app_start) {
        VORLIN_TRY(r.makeSurface("canvas"));
        pt::ContextMenuRequest req;
        req.windowId = 1;
        req.label = "canvas";
        // The token comes back unchanged in the action event, which lets a caller match an answer
        // to its request.
        req.token = 41;
        req.items = items;
        req.x = 5;
        req.y = 6;
        VORLIN_TRY(r.s().showContextMenu(r.ctx(), req));
        // The user answers once the menu is up, a turn later.
        EXPECT_TRUE(hostObject(r.host)->application().scriptPopUpAnswer({c.answer == 0, c.answer}));
      }
      // Dismissing a menu is reported as an action too, with item id 0, so both cases end the run
      // here.
      if (ev.kind == PlatformEventKind::context_menu_action) return r.s().quitApp(r.ctx());
      return {};
    };
    ASSERT_TRUE(r.run());
    const std::vector<Seen> answers = r.of(PlatformEventKind::context_menu_action);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].windowId, 1u);
    EXPECT_EQ(answers[0].label, "canvas");
    EXPECT_EQ(answers[0].token, 41u);
    EXPECT_EQ(answers[0].itemId, c.answer);
  }
}

TEST(MacPlatformSurfaceSlots, ContextMenuRecordsAndErrors) {
  SurfaceRun r;
  ASSERT_TRUE(r.makeSurface("canvas"));
  ASSERT_TRUE(r.makeSurface("stack", pt::ViewKind::stack));
  std::vector<pt::ContextMenuItem> many;
  // Ids run from 1 to 33, one item more than gets through, and even ids are enabled. An item's id
  // is its index plus one: many[1] has id 2 and is enabled, many[2] has id 3 and is not.
  for (uint32_t i = 1; i <= 33; ++i) many.push_back({.label = "x", .itemId = i, .enabled = i % 2 == 0});
  many[1].separator = true;
  // A missing view is no error here, unlike for the other surface slots: the menu falls back to
  // the content view. A missing window is refused, and an empty list comes out with that same
  // error.
  struct Case {
    const char* name;
    uint64_t windowId;
    std::string label;
    size_t count;
    ErrorName want;
  } cases[] = {
      {"surface", 1, "canvas", 33, ErrorName::Success},
      {"a view of another kind", 1, "stack", 33, ErrorName::Success},
      {"no such view: the content view", 1, "nothing", 33, ErrorName::Success},
      {"no such window", 5, "canvas", 33, ErrorName::WindowNotFound},
      {"an empty list reaches the host, which refuses it", 1, "canvas", 0, ErrorName::WindowNotFound},
  };
  for (const Case& c : cases) {
    pt::ContextMenuRequest req;
    req.windowId = c.windowId;
    req.label = c.label;
    // A count of 0 gives an empty span whose pointer is still valid, so the refusal is about the
    // length and not about a null list.
    req.items = std::span<const pt::ContextMenuItem>(many.data(), c.count);
    EXPECT_EQ(errorOf(r.s().showContextMenu(r.ctx(), req)), c.want) << c.name;
  }
  // The first 32 items reach the host, each as its record; a separator
  // keeps its id and label.
  const VorlinAppKitContextMenuItem second = hostContextMenuItem(many[1]);
  EXPECT_EQ(second.itemId, 2u);
  // The record carries its label as a pointer with a length, so it is read through both.
  EXPECT_EQ(std::string_view(second.label, second.labelLen), "x");
  EXPECT_EQ(second.enabled, 1u);
  EXPECT_EQ(second.separator, 1u);
  EXPECT_EQ(hostContextMenuItem(many[2]).enabled, 0u);
  hostObject(r.host)->application().run();  // the three menus pop up in turn
  // No answer was scripted here, so a menu is still open after run() returns and its entries can
  // be read.
  const vorlin::standin::TrackedPopUpMenu* open = hostObject(r.host)->application().trackingPopUpMenu();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->count, 32u);
  // Index 31 holds id 32, the last item that got through; the item with id 33 was cut off.
  EXPECT_EQ(open->entries[31].representedId, 32u);
  EXPECT_TRUE(open->entries[1].separator);
}

TEST(MacPlatformSurfaceSlots, AdoptAndReleaseAnOutsideView) {
  SurfaceRun r;
  ASSERT_TRUE(r.makeSurface("holder", pt::ViewKind::stack));
  // Declared after r and so destroyed before it. The release further down takes the view out of
  // the host while both still exist.
  vorlin::standin::View outside;
  // Lets the view take the focus: adopting it makes it the main window's first responder, as
  // checked below.
  outside.acceptsFirstResponder = true;
  EXPECT_EQ(errorOf(r.s().adoptViewSurface(r.ctx(), 1, "holder", &outside)), ErrorName::Success);
  EXPECT_EQ(hostObject(r.host)->adoptedViewSurface(1, "holder"), &outside);
  EXPECT_EQ(hostObject(r.host)->mainWindow()->firstResponder, &outside);
  struct Case {
    const char* name;
    uint64_t windowId;
    std::string label;
    void* surface;
  } refused[] = {
      {"no such view", 1, "nothing", &outside},
      {"no such window", 4, "holder", &outside},
      {"no surface", 1, "holder", nullptr},
      {"no label", 1, "", &outside},
  };
  // Every refusal gives ViewNotFound, even for a missing window or a null surface, so a caller
  // cannot tell the causes apart by the error.
  for (const Case& c : refused) {
    EXPECT_EQ(errorOf(r.s().adoptViewSurface(r.ctx(), c.windowId, c.label, c.surface)), ErrorName::ViewNotFound)
        << c.name;
  }
  EXPECT_EQ(hostObject(r.host)->adoptedViewSurface(1, "holder"), &outside) << "a refusal leaves it adopted";
  EXPECT_EQ(errorOf(r.s().releaseViewSurface(r.ctx(), 1, "holder")), ErrorName::Success);
  // The second release finds nothing adopted and fails, whereas removing an image that is already
  // gone succeeds.
  EXPECT_EQ(errorOf(r.s().releaseViewSurface(r.ctx(), 1, "holder")), ErrorName::ViewNotFound);
  EXPECT_EQ(outside.superview, nullptr);
  // With nothing adopted, the release would otherwise end in ViewNotFound. UnsupportedService
  // shows that the switch decides before the lookup does.
  r.record->nativeFeaturesOff = true;
  EXPECT_EQ(errorOf(r.s().adoptViewSurface(r.ctx(), 1, "holder", &outside)), ErrorName::UnsupportedService);
  EXPECT_EQ(errorOf(r.s().releaseViewSurface(r.ctx(), 1, "holder")), ErrorName::UnsupportedService);
}

TEST(MacPlatformSurfaceSlots, PresentedPixelsReachTheHostSurface) {
  // 2 x 2 pixels: red, green / blue, white.
  const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  struct Case {
    const char* name;
    std::string label;
    uint64_t width, height;
    // The bytes handed over, chosen apart from the size. 2 * 2 * 4 = 16 matches and 12 is short.
    // In the overflowing case 2^62 * 8 * 4 is 2^67, which wraps to 0 in 64 bits, and it must be
    // refused rather than compared by its wrapped value.
    size_t bytes;
    bool off;
    ErrorName want;
  } cases[] = {
      {"presented", "canvas", 2, 2, 16, false, ErrorName::Success},
      {"short bytes", "canvas", 2, 2, 12, false, ErrorName::InvalidGpuSurfacePixels},
      {"zero width", "canvas", 0, 2, 0, false, ErrorName::InvalidGpuSurfacePixels},
      {"overflowing size", "canvas", uint64_t{1} << 62, 8, 16, false, ErrorName::InvalidGpuSurfacePixels},
      {"no such view", "nothing", 2, 2, 16, false, ErrorName::ViewNotFound},
      {"not a surface", "stack", 2, 2, 16, false, ErrorName::ViewNotFound},
      {"native features off", "canvas", 2, 2, 16, true, ErrorName::UnsupportedService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceRun r;
    ASSERT_TRUE(r.makeSurface("canvas"));
    ASSERT_TRUE(r.makeSurface("stack", pt::ViewKind::stack));
    // Set after the views are made, so that only the present meets the switch and not the setup.
    r.record->nativeFeaturesOff = c.off;
    pt::GpuSurfacePixels px;
    px.windowId = 1;
    px.label = c.label;
    px.width = c.width;
    px.height = c.height;
    px.rgba = std::span<const uint8_t>(rgba, c.bytes);
    px.scale = 2.0f;
    EXPECT_EQ(errorOf(r.s().presentGpuSurfacePixels(r.ctx(), px)), c.want);
    // Looks at "canvas" whatever label the case used, so a present refused for another view is
    // also shown not to have landed here.
    const vorlin::standin::View* v = hostObject(r.host)->nativeView(1, "canvas");
    ASSERT_NE(v, nullptr);
    const bool presented = c.want == ErrorName::Success;
    EXPECT_EQ(v->presentCount, presented ? 1u : 0u);
    if (!presented) continue;
    EXPECT_EQ(v->presentedWidth, 2u);
    EXPECT_EQ(v->presentedHeight, 2u);
    EXPECT_EQ(v->presentedScale, 2.0);
    // The request never sets hasDirty, so the host is told of no dirty rectangle.
    EXPECT_FALSE(v->presentedHasDirty);
    uint8_t pixel[4] = {};
    ASSERT_TRUE(v->presentedPixel(0, 0, pixel));
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{255, 0, 0, 255}));
    // The arguments are column, then row. Column 0 of row 1 is the third pixel, bytes 8 to 11 of
    // the array, which is blue; with the two swapped it would be green.
    ASSERT_TRUE(v->presentedPixel(0, 1, pixel));
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{0, 0, 255, 255}));
    // Column 2 lies just past the two columns of the image, so there is no pixel to read.
    EXPECT_FALSE(v->presentedPixel(2, 0, pixel));
  }
}

TEST(MacPlatformSurfaceSlots, DirtyRectanglesOfNegativeSizeAreTurned) {
  const uint8_t rgba[4] = {1, 2, 3, 4};
  struct Case {
    // A negative extent moves the origin and then loses its sign. For {10, 10, -4, 6} x becomes 10
    // - 4 = 6 and the width 4; for a height of -6 y becomes 4 and the height 6. The area stays the
    // same.
    pt::Rect given;
    vorlin::standin::Rect sent;
  } cases[] = {
      {{10, 10, -4, 6}, {6, 10, 4, 6}},
      {{10, 10, 4, -6}, {10, 4, 4, 6}},
      {{1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SurfaceRun r;
    ASSERT_TRUE(r.makeSurface("canvas"));
    pt::GpuSurfacePixels px;
    px.windowId = 1;
    px.label = "canvas";
    // One pixel is enough here. The rectangles reach beyond it and are still expected unclipped:
    // they are only turned.
    px.width = px.height = 1;
    px.rgba = rgba;
    px.dirty = c.given;
    px.hasDirty = true;
    ASSERT_TRUE(r.s().presentGpuSurfacePixels(r.ctx(), px));
    const vorlin::standin::View* v = hostObject(r.host)->nativeView(1, "canvas");
    ASSERT_TRUE(v->presentedHasDirty);
    // Compared as lists, so that a failure prints all four numbers at once.
    EXPECT_EQ((std::vector<double>{v->presentedDirty.x, v->presentedDirty.y, v->presentedDirty.width,
                                   v->presentedDirty.height}),
              (std::vector<double>{c.sent.x, c.sent.y, c.sent.width, c.sent.height}));
  }
}

TEST(MacPlatformSurfaceSlots, ADeferredWindowShowsWithItsFirstPresent) {
  SurfaceRun r;
  pt::PlatformWindowOptions w;
  w.windowId = 2;
  w.label = "late";
  w.frame = {0, 0, 300, 200};
  // The window exists from here on but stays hidden until a present into one of its surfaces
  // succeeds.
  w.deferShowUntilFirstPresent = true;
  ASSERT_TRUE(r.s().createWindow(r.ctx(), w));
  pt::PlatformViewOptions o;
  o.windowId = 2;
  o.label = "canvas";
  o.kind = pt::ViewKind::gpu_surface;
  o.frame = {0, 0, 300, 200};
  ASSERT_TRUE(r.s().createView(r.ctx(), o));
  // The same window object is watched through all the presents below.
  const vorlin::standin::Window* window = hostObject(r.host)->windowWithId(2);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->shown);
  EXPECT_TRUE(hostObject(r.host)->isShowDeferred(2));

  const uint8_t rgba[4] = {9, 9, 9, 255};
  pt::GpuSurfacePixels px;
  px.windowId = 2;
  px.label = "canvas";
  // One pixel calls for 4 bytes, but px.rgba is still empty, so the first present is refused.
  px.width = px.height = 1;
  // A refused present shows nothing.
  EXPECT_EQ(errorOf(r.s().presentGpuSurfacePixels(r.ctx(), px)), ErrorName::InvalidGpuSurfacePixels);
  EXPECT_FALSE(window->shown);
  px.rgba = rgba;
  ASSERT_TRUE(r.s().presentGpuSurfacePixels(r.ctx(), px));
  EXPECT_TRUE(window->shown);
  // Showing the window also ends the deferral, so the later present has nothing left to trigger.
  EXPECT_FALSE(hostObject(r.host)->isShowDeferred(2));
  // Later presents change nothing about the window.
  ASSERT_TRUE(r.s().presentGpuSurfacePixels(r.ctx(), px));
  EXPECT_TRUE(window->shown);
}

TEST(MacPlatformSurfaceSlots, HostPacketAnswersBecomeStatuses) {
  // The host answers a packet with a number. 1, 0 and -1 each have a status of their own; 7 is
  // none of them and comes out as an invalid packet.
  struct Case {
    int32_t answer;
    ErrorName want;
  } cases[] = {
      {1, ErrorName::Success},
      {0, ErrorName::UnsupportedService},
      {-1, ErrorName::ViewNotFound},
      {7, ErrorName::InvalidGpuSurfacePacket},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(packetAnswerStatus(c.answer)), c.want) << c.answer;
}

TEST(MacPlatformSurfaceSlots, PacketsReachTheHostSurface) {
  gpu::CanvasGpuCommand rect;
  rect.kind = gpu::GpuCommandKind::fill_rect_solid;
  rect.bounds = {1, 2, 3, 4};
  rect.shape.kind = gpu::GpuCommandShapeKind::rect;
  rect.shape.rect = rect.bounds;
  rect.paint.kind = gpu::GpuCommandPaintKind::color;
  rect.paint.color = {1, 0, 0, 1};
  const gpu::GpuKeyedCommand commands[] = {{11, rect, nullptr}};
  gpu::CanvasGpuPacket full;
  // The smallest useful packet: one keyed command, a solid rectangle. Its generation and command
  // count are read back from the host's statistics at the end, which shows that the host decoded
  // the bytes.
  full.generation = 2;
  full.commands = commands;
  const std::vector<uint8_t> packet =
      *packet_samples::written([&](FieldWriter& io) { return gpu::writeCanvasGpuPacketBinary(full, io); });
  const std::vector<uint8_t> garbage = {'V', 'R', 'G', 'P'};
  struct Case {
    const char* name;
    // Chooses the slot. The JSON cases are given the same binary bytes, so the JSON slot gets
    // something that cannot be parsed.
    bool binary;
    // The label's length is judged before the view is looked up: an empty label and one of 65
    // bytes, one above the limit, give an invalid packet, while a well-formed unknown label gives
    // ViewNotFound.
    std::string label;
    // Null stands for an empty packet and is turned into an empty span below.
    const std::vector<uint8_t>* bytes;
    bool off;
    ErrorName want;
  } cases[] = {
      {"taken", true, "canvas", &packet, false, ErrorName::Success},
      {"unreadable", true, "canvas", &garbage, false, ErrorName::UnsupportedService},
      {"json that is not JSON", false, "canvas", &packet, false, ErrorName::UnsupportedService},
      {"no such view", true, "nothing", &packet, false, ErrorName::ViewNotFound},
      {"not a surface", true, "stack", &packet, false, ErrorName::ViewNotFound},
      {"json for no such view", false, "nothing", &packet, false, ErrorName::ViewNotFound},
      {"empty label", true, "", &packet, false, ErrorName::InvalidGpuSurfacePacket},
      {"label above 64 bytes", true, std::string(65, 'c'), &packet, false, ErrorName::InvalidGpuSurfacePacket},
      {"empty packet", false, "canvas", nullptr, false, ErrorName::InvalidGpuSurfacePacket},
      {"native features off", true, "canvas", &packet, true, ErrorName::UnsupportedService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceRun r;
    ASSERT_TRUE(r.makeSurface("canvas"));
    ASSERT_TRUE(r.makeSurface("stack", pt::ViewKind::stack));
    r.record->nativeFeaturesOff = c.off;
    pt::GpuSurfacePacketPresent present;
    present.windowId = 1;
    present.label = c.label;
    present.commandCount = 1;
    present.packet = c.bytes != nullptr ? std::span<const uint8_t>(*c.bytes) : std::span<const uint8_t>{};
    present.surfaceWidth = 320;
    present.surfaceHeight = 240;
    // 1.5 is exact in binary, so it can be compared without a tolerance after widening to double.
    present.scale = 1.5f;
    const uint8_t clear[4] = {1, 2, 3, 4};
    std::memcpy(present.clear, clear, 4);
    present.requiresRender = true;
    const Status got = c.binary ? r.s().presentGpuSurfacePacketBinary(r.ctx(), present)
                                : r.s().presentGpuSurfacePacket(r.ctx(), present);
    EXPECT_EQ(errorOf(got), c.want);
    // Zeroed first, so that accepted reads 0 for a refused packet even if the query finds nothing
    // to report.
    VorlinAppKitPacketStats stats{};
    const bool seen = vorlin_appkit_test_gpu_surface_packet_stats(r.host, 1, "canvas", 6, &stats) == 1;
    EXPECT_EQ(stats.accepted, c.want == ErrorName::Success ? 1u : 0u);
    if (c.want != ErrorName::Success) continue;
    ASSERT_TRUE(seen);
    EXPECT_EQ(stats.generation, 2u);
    EXPECT_EQ(stats.commands, 1u);
    EXPECT_EQ(stats.bytes, packet.size());
    EXPECT_EQ((std::vector<double>{stats.width, stats.height, stats.scale}), (std::vector<double>{320, 240, 1.5}));
    EXPECT_EQ((std::vector<int>{stats.clear[0], stats.clear[1], stats.clear[2], stats.clear[3]}),
              (std::vector<int>{1, 2, 3, 4}));
  }
}

TEST(MacPlatformSurfaceSlots, ImagesGoToTheHostStore) {
  SurfaceRun r;
  const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    // The fields are id, width, height and bytes. 2 * 1 * 4 = 8 takes the whole array and 1 * 1 *
    // 4 = 4 takes half of it. Eight bytes for a single pixel are refused, so surplus bytes are an
    // error and are not ignored.
    pt::GpuSurfaceImage image;
    ErrorName want;
  } cases[] = {
      {"stored", {3, 2, 1, rgba}, ErrorName::Success},
      {"replaced", {3, 1, 1, std::span<const uint8_t>(rgba, 4)}, ErrorName::Success},
      {"id 0", {0, 2, 1, rgba}, ErrorName::InvalidGpuSurfaceImage},
      {"bytes that do not match", {4, 1, 1, rgba}, ErrorName::InvalidGpuSurfaceImage},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(r.s().uploadGpuSurfaceImage(r.ctx(), c.image)), c.want) << c.name;
  // Id 3 was uploaded twice and counts once, as the second upload replaced the first. The two
  // refused uploads left nothing behind.
  EXPECT_EQ(vorlin_appkit_test_gpu_surface_image_count(r.host), 1u);
  EXPECT_EQ(errorOf(r.s().removeGpuSurfaceImage(r.ctx(), 3)), ErrorName::Success);
  // Gone already is removed; only the id 0 is refused.
  EXPECT_EQ(errorOf(r.s().removeGpuSurfaceImage(r.ctx(), 3)), ErrorName::Success);
  EXPECT_EQ(errorOf(r.s().removeGpuSurfaceImage(r.ctx(), 0)), ErrorName::InvalidGpuSurfaceImage);
  r.record->nativeFeaturesOff = true;
  EXPECT_EQ(errorOf(r.s().uploadGpuSurfaceImage(r.ctx(), {3, 2, 1, rgba})), ErrorName::UnsupportedService);
  EXPECT_EQ(errorOf(r.s().removeGpuSurfaceImage(r.ctx(), 3)), ErrorName::UnsupportedService);
  // The upload refused just above stored nothing either.
  EXPECT_EQ(vorlin_appkit_test_gpu_surface_image_count(r.host), 0u);
}

// A runtime over the run's platform with the main window of 320 × 240 and
// one canvas "canvas" filling it, made by the window's shell views.
struct CanvasRuntime {
  // Raw memory until initAt() builds the runtime in it. It is null when the allocation fails.
  runtime::Runtime* rt = pageAlloc<runtime::Runtime>();
  // Turns true only when both the window and its views were set up. Tests check it before they
  // touch rt, which also covers a failed allocation.
  bool made = false;

  // The runtime works through r's platform, so r must outlive this object. The tests declare r
  // first, and so it is destroyed last.
  explicit CanvasRuntime(const SurfaceRun& r) {
    if (rt == nullptr) return;
    runtime::RuntimeOptions o;
    o.platform = r.p;
    runtime::Runtime::initAt(rt, o);
    if (!runtime::window_storage::reserveWindow(*rt, 1, "main", "Main", nullptr, true,
                                                runtime::window_storage::WindowSourceMode::none)) {
      // Leaves made false, but the runtime is already built, so the destructor still has to take
      // it down.
      return;
    }
    // Has to be in place before the views are made: the canvas fills the rectangle that
    // shellContentRect() gives for this window.
    rt->windows[0].frame = {0, 0, 320, 240};
    runtime::ShellView canvas;
    canvas.label = "canvas";
    canvas.kind = pt::ViewKind::gpu_surface;
    canvas.fill = true;
    canvas.gpuSurface = {
        .backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
    const runtime::ShellView views[] = {canvas};
    made = static_cast<bool>(
        runtime::window_views::createShellViews(*rt, 1, views, runtime::window_views::shellContentRect(*rt, 1)));
  }
  ~CanvasRuntime() {
    if (rt == nullptr) return;
    // A non-null rt has been through initAt(), since the constructor calls it right after its null
    // check. The runtime must be taken down before its memory is freed.
    runtime::Runtime::deinit(rt);
    pageFree(rt);
  }
  // A copy would share rt, and the runtime would be taken down and freed twice.
  CanvasRuntime(const CanvasRuntime&) = delete;
  CanvasRuntime& operator=(const CanvasRuntime&) = delete;
};

TEST(MacPlatformSurfaceSlots, ASurfaceTheRuntimeMakesGetsItsFirstFrameUnasked) {
  SurfaceRun r;
  CanvasRuntime made(r);
  ASSERT_TRUE(made.made);
  runtime::Runtime* rt = made.rt;
  ASSERT_EQ(rt->views.size(), 1u);
  // The request is noted on both sides before the loop has run: here in the runtime's view, and
  // below as pending on the host's surface.
  EXPECT_TRUE(rt->views[0].surface.frameRequested);
  ASSERT_NE(hostObject(r.host)->surfaceView(1, "canvas"), nullptr);
  EXPECT_TRUE(hostObject(r.host)->surfaceView(1, "canvas")->retainedFrameRequestPending);
  // Nobody else asks: the armed frame comes by itself.
  r.answer = [&](const PlatformEvent& ev) -> Status {
    if (ev.kind == PlatformEventKind::gpu_surface_frame) return r.s().quitApp(r.ctx());
    return {};
  };
  // Events go to r's own handler and not into the runtime, so the frame cannot come from the
  // runtime asking again.
  ASSERT_TRUE(r.run());
  const std::vector<Seen> frames = r.of(PlatformEventKind::gpu_surface_frame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].label, "canvas");
  EXPECT_EQ(frames[0].frame.frameIndex, 0u);
}

// Canvas frames through the runtime's presenter to a stand-in surface that
// takes no binary packet: a frame goes out as JSON, which the surface reads,
// draws and notes; a NaN in a frame makes a packet that is not JSON, which the
// surface refuses, and that frame reaches the screen as pixels.
TEST(MacPlatformSurfaceSlots, JsonFramesReachTheSurfaceAndOneWithANaNGoesOutAsPixels) {
  SurfaceRun r;
  // Set before the runtime makes its surface, so no frame of this test gets through in binary
  // form.
  ASSERT_EQ(vorlin_appkit_test_set_packet_mode(r.host, VorlinAppKitPacketModeNoBinary), 1u);
  CanvasRuntime made(r);
  ASSERT_TRUE(made.made);
  runtime::Runtime* rt = made.rt;
  const auto buffers = std::make_unique<runtime::canvas_present::CanvasPresentBuffers>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float blue;
    bool json;
  } cases[] = {{"finite", 1, true}, {"a NaN in a colour", nan, false}, {"finite again", 0.5f, true}};
  // Running totals, since all three frames go to one surface and its counts are not reset. After
  // each case accepted is 1, 1, 2, refused is 1, 3, 4 and pixels is 0, 1, 1, so the present count
  // goes 1, 2, 3.
  uint64_t accepted = 0, refused = 0, pixels = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const commands::CanvasCommand list[] = {
        commands::CanvasCommand::of(commands::FillRect{1, commands::Paint::ofColor({0, 0, 1, 1}), {10, 10, 50, 20}}),
        commands::CanvasCommand::of(
            commands::FillRect{2, commands::Paint::ofColor({0, 0, c.blue, 1}), {80, 10, 50, 20}}),
    };
    // Replaces the view's display list, which the present below draws, so it has to come first.
    ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(rt->views[0], list, std::size(list)));
    // Built by hand in place of a frame event, so the present runs without the host's loop.
    pt::GpuSurfaceFrame request;
    request.windowId = 1;
    request.label = "canvas";
    request.width = 320;
    request.height = 240;
    request.scale = 1;
    ASSERT_TRUE(runtime::canvas_present::presentFrame(*rt, *buffers, request, "canvas", true, {1, 1, 1, 1}));
    // Every frame's binary packet is refused first.
    accepted += c.json ? 1 : 0;
    // A finite frame is refused once, as binary, and then taken as JSON. The frame with the NaN is
    // refused in both forms before its pixels go out.
    refused += c.json ? 1 : 2;
    pixels += c.json ? 0 : 1;
    VorlinAppKitPacketStats stats{};
    ASSERT_EQ(vorlin_appkit_test_gpu_surface_packet_stats(r.host, 1, "canvas", 6, &stats), 1u);
    EXPECT_EQ(stats.accepted, accepted);
    EXPECT_EQ(stats.refused, refused);
    // Every frame drawn, from a packet or from pixels, is kept for screenshots.
    EXPECT_EQ(hostObject(r.host)->nativeView(1, "canvas")->presentCount, accepted + pixels);
    // Each frame writes this state anew: the third one is back to packet with no fallback reason,
    // so a single bad frame does not hold later ones to pixels.
    const frame::CanvasViewPresentState& state = rt->views[0].present;
    EXPECT_EQ(state.path, c.json ? frame::CanvasPresentPath::packet : frame::CanvasPresentPath::pixels);
    EXPECT_EQ(state.fallbackReason,
              c.json ? frame::CanvasPacketFallbackReason::none : frame::CanvasPacketFallbackReason::missing_service);
    if (c.json) {
      // One command for each of the two rectangles.
      EXPECT_EQ(stats.commands, 2u);
      EXPECT_EQ(stats.loadAction, 2u);
    }
  }
}

}  // namespace vorlin::test::macos_platform_surface_test
