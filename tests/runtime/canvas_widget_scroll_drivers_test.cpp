// The scroll-driver list a canvas view hands the platform: one record per
// scroll container, the floating surfaces above them, the flags that say
// what moved since the list the platform last accepted, and the warning
// when the platform refuses a list.
#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/widget/tokens.hpp"
#include "windows_harness.hpp"

namespace vorlin::test {
namespace {

using namespace windows_harness;
using platform::types::GpuSurfaceScrollDriver;
namespace drivers = vorlin::runtime::canvas_widget_scroll_drivers;
using PRect = platform::types::Rect;

// Uses the shortest decimal text that reads back as the same float, so 40.6f gives "40.6" and 0
// gives "0". That lets the tests compare offsets and frames as exact strings. 32 characters hold
// the longest such float.
std::string num(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string rectLine(const PRect& r) { return num(r.x) + "," + num(r.y) + "," + num(r.width) + "," + num(r.height); }

// "id parent=P frame=x,y,w,h document=WxH offset=x,y mask=M changed=XY
// elastic=E grants=XY", a flag pair as two digits.
std::string driverLine(const GpuSurfaceScrollDriver& d) {
  // The whole record goes into one string, so a single wrong field fails the comparison and the
  // message shows the rest of the record beside it.
  return std::to_string(d.driverId) + " parent=" + std::to_string(d.parentDriverId) + " frame=" + rectLine(d.frame) +
         " document=" + num(d.documentWidth) + "x" + num(d.documentHeight) + " offset=" + num(d.offsetX) + "," +
         num(d.offsetY) + " mask=" + std::to_string(d.occluderMask) + " changed=" + std::to_string(d.xChanged) +
         std::to_string(d.yChanged) + " elastic=" + std::to_string(d.elastic) + " grants=" + std::to_string(d.grantsX) +
         std::to_string(d.grantsY);
}

// The vertical offset comes before the horizontal one: it is stored in value, the horizontal one
// in scrollX. The expected grants show what the axes mean: 0 grants y alone ("01"), 1 grants x
// alone ("10") and 2 grants both ("11").
Widget scrollOf(uint64_t id, uint8_t axes = 0, float offsetY = 0, float offsetX = 0) {
  Widget w = widgetOf(WidgetKind::scroll, id);
  w.scrollAxes = axes;
  w.value = offsetY;
  w.scrollX = offsetX;
  return w;
}

// Sets both anchored and anchoredSurface, which is what makes a node count as a covering surface
// in the tests below.
Widget popoverOf(uint64_t id) {
  Widget w = widgetOf(WidgetKind::popover, id);
  w.anchored = 1;
  w.anchoredSurface = 1;
  return w;
}

// Each test gets a fresh headless runtime with one 400x300 canvas view. The usual order is
// install, then sync, then a look at both sides: sent() and occluders() read what the platform
// received, marked() and accepted() what the view kept.
struct ScrollDrivers : testing::Test {
  Headless h;
  size_t canvas = 0;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 400, 300}));
    // The new view is the last one in the array. The index is kept rather than a reference,
    // because adding views can move the elements; view() looks it up again on each call.
    canvas = h.rt->views.size() - 1;
  }
  runtime::view::RuntimeView& view() { return h.rt->views[canvas]; }
  // Only copies the nodes into the view and sends nothing, so the platform's call count moves only
  // with sync(). The runtime's own layout call, used in the last test, does send a list.
  void install(const std::vector<WidgetLayoutNode>& nodes) {
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(view(), nodes));
  }
  void sync() { drivers::syncCanvasWidgetScrollDriversForView(*h.rt, canvas); }
  // Refers to the view's installed copy, so a test can change an offset in place without
  // installing the tree again.
  WidgetLayoutNode& node(size_t i) { return view().widgets.layoutNodes[i]; }

  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& d : h.np->scrollDrivers) out.push_back(driverLine(d));
    return out;
  }
  // The position in this list is the bit in a driver's occluderMask: the first rectangle is bit 1,
  // the second 2, the third 4.
  std::vector<std::string> occluders() const {
    std::vector<std::string> out;
    for (const auto& r : h.np->scrollRects) out.push_back(rectLine(r));
    return out;
  }
  // Ids in tree order of the nodes flagged for native scrolling. This can be longer than sent(),
  // since a container may be marked and still get no record.
  std::vector<uint64_t> marked() {
    std::vector<uint64_t> out;
    for (const auto& n : view().widgets.layoutNodes) {
      if (n.widget.nativeScroll != 0) out.push_back(n.widget.id);
    }
    return out;
  }
  // The offsets remembered from the last list the platform took; the changed flags of the next
  // list are worked out against these.
  std::vector<std::string> accepted() {
    std::vector<std::string> out;
    for (const auto& a : view().widgets.acceptedScrollDrivers) {
      out.push_back(std::to_string(a.driverId) + "@" + num(a.x) + "," + num(a.y));
    }
    return out;
  }
};

// Containers that leave scrollPhysics unset follow the theme, so the expected value is read from
// the tokens instead of being written out as 0 or 1.
uint8_t standardElastic() { return tokens::standardTheme().scroll.elastic != 0 ? 1 : 0; }

TEST_F(ScrollDrivers, NestedContainersNameTheirEnclosingDriver) {
  Widget outer = scrollOf(10, 0, 30);
  // The value 2 forces elastic=1 and the 1 on the inner container forces elastic=0, whatever the
  // theme says. Container 15 sets neither and takes the theme's value.
  outer.scrollPhysics = 2;
  Widget inner = scrollOf(12, 2, 0, 5);
  inner.scrollPhysics = 1;
  Widget emptyList = scrollOf(14);
  emptyList.virtualized = 1;
  // The two paddings add up to 60, more than the 50 the frame is high.
  Widget padded = scrollOf(16);
  padded.padding[0] = padded.padding[2] = 30;  // leaves no viewport
  install({
      nodeOf(widgetOf(WidgetKind::column, 1), 0, {}, {0, 0, 400, 300}),
      nodeOf(outer, 1, 0, {0, 0, 200, 300}),
      // Content frames are stored scrolled: 600 tall, moved up by 30.
      nodeOf(widgetOf(WidgetKind::column, 11), 2, 1, {0, -30, 200, 600}),
      nodeOf(inner, 3, 2, {0, 20, 200, 100}),
      nodeOf(widgetOf(WidgetKind::card, 13), 4, 3, {-5, 20, 500, 100}),
      nodeOf(emptyList, 1, 0, {200, 0, 200, 150}),
      nodeOf(scrollOf(15, 1), 2, 5, {200, 0, 200, 100}),
      nodeOf(scrollOf(0), 1, 0, {200, 150, 200, 50}),
      nodeOf(padded, 1, 0, {200, 200, 200, 50}),
  });
  sync();
  EXPECT_EQ(h.np->counters.scrollDriverSets, 1u);
  EXPECT_EQ(h.np->scrollDriversWindowId, 1u);
  EXPECT_EQ(h.np->scrollDriversLabel.view(), "canvas");
  const std::string e = std::to_string(standardElastic());
  // Document sizes undo the scrolling of the stored content. Container 10's content ends at -30 +
  // 600 = 570, and its offset of 30 brings that to 600. Container 12's card ends at -5 + 500 =
  // 495, plus the offset 5 gives 500. Both changed flags are set since no list was accepted
  // before. The container with id 0 gets no record.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "10 parent=0 frame=0,0,200,300 document=200x600 offset=0,30 mask=0 changed=11 elastic=1 "
                        "grants=01",
                        "12 parent=10 frame=0,20,200,100 document=500x100 offset=5,0 mask=0 changed=11 elastic=0 "
                        "grants=11",
                        // The empty virtual list is no driver: the next one up is none.
                        "15 parent=0 frame=200,0,200,100 document=200x100 offset=0,0 mask=0 changed=11 elastic=" + e +
                            " grants=10",
                    }));
  EXPECT_TRUE(occluders().empty());
  // The padded container is marked although it has no record.
  EXPECT_EQ(marked(), (std::vector<uint64_t>{10, 12, 15, 16}));
  // Only containers with a record are remembered, so 16 is marked above but missing here.
  EXPECT_EQ(accepted(), (std::vector<std::string>{"10@0,30", "12@5,0", "15@0,0"}));
}

TEST_F(ScrollDrivers, FloatingSurfacesCoverTheContainersBeforeThem) {
  Widget tooltip = widgetOf(WidgetKind::tooltip, 30);
  tooltip.anchoredSurface = 1;
  Widget hidden = popoverOf(31);
  hidden.hidden = 1;
  // The matrix maps (x, y) to (300 - y, x). The frame spans x 10 to 50 and y 20 to 50, so it lands
  // on x 250 to 280 and y 10 to 50: the rectangle 250,10,30,40 expected below.
  Widget turned = popoverOf(33);
  // A quarter turn about the origin, then moved right by 300.
  turned.transform = {0, 1, -1, 0, 300, 0};
  // A modal dialog covers the whole view, 0,0,400,300, and not just its own 200x200 frame.
  Widget dialog = widgetOf(WidgetKind::dialog, 40);
  dialog.modal = 1;
  Widget flipped = popoverOf(34);
  install({
      nodeOf(widgetOf(WidgetKind::column, 1), 0, {}, {0, 0, 400, 300}),
      nodeOf(popoverOf(19), 1, 0, {300, 0, 50, 50}),                                        // 1
      nodeOf(scrollOf(10), 1, 0, {0, 0, 200, 200}),                                         // 2
      nodeOf(popoverOf(20), 2, 2, {20, 20, 100, 80}),                                       // 3: over the list
      nodeOf(scrollOf(21), 3, 3, {20, 20, 100, 80}),                                        // on the popover
      nodeOf(tooltip, 1, 0, {0, 0, 50, 20}),                                                // never covers
      nodeOf(hidden, 1, 0, {0, 0, 50, 50}),                                                 // hidden
      nodeOf(widgetOf(WidgetKind::accordion, 32), 1, 0, {0, 250, 400, 20}),                 // 7: collapsed
      nodeOf(popoverOf(35), 2, 7, {0, 270, 50, 20}),                                        // inside it
      nodeOf(turned, 1, 0, {10, 20, 40, 30}), nodeOf(flipped, 1, 0, {300, 200, -40, -30}),  // negative size
      nodeOf(dialog, 1, 0, {100, 50, 200, 200}),                                            // 11: the whole view
      nodeOf(scrollOf(41), 2, 11, {110, 60, 180, 180}),                                     // in the dialog
  });
  sync();
  // Rectangles follow tree order, which fixes the bits: popover 19 is 1, 20 is 2, 33 is 4, 34 is 8
  // and the dialog is 16. The flipped frame is normalised from 300,200,-40,-30 to 260,170,40,30.
  EXPECT_EQ(occluders(),
            (std::vector<std::string>{"300,0,50,50", "20,20,100,80", "250,10,30,40", "260,170,40,30", "0,0,400,300"}));
  const std::string rest = " changed=11 elastic=" + std::to_string(standardElastic()) + " grants=01";
  // Container 10 sits on no surface, so all five cover it, even popover 19 that precedes it:
  // 1+2+4+8+16 = 31. Container 21 on popover 20 is left with 4+8+16 = 28. Container 41 in the
  // dialog is covered by the four popovers, though they come earlier in the tree, but not by the
  // dialog itself: 1+2+4+8 = 15.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "10 parent=0 frame=0,0,200,200 document=200x200 offset=0,0 mask=31" + rest,
                        // On a popover: covered by the surfaces after it, not by those before nor by its own.
                        "21 parent=10 frame=20,20,100,80 document=100x80 offset=0,0 mask=28" + rest,
                        "41 parent=0 frame=110,60,180,180 document=180x180 offset=0,0 mask=15" + rest,
                    }));
}

TEST_F(ScrollDrivers, MoreThanEightSurfacesCoverTheWholeView) {
  std::vector<WidgetLayoutNode> nodes{nodeOf(widgetOf(WidgetKind::column, 1), 0, {}, {0, 0, 400, 300}),
                                      nodeOf(scrollOf(10), 1, 0, {0, 0, 100, 100})};
  for (uint64_t i = 0; i < 9; ++i) {
    nodes.push_back(nodeOf(popoverOf(20 + i), 1, 0, {float(10 * i), 150, 10, 10}));
  }
  // A second container after the surfaces shows that both get the same mask, whichever side of the
  // popovers they stand on.
  nodes.push_back(nodeOf(scrollOf(11), 1, 0, {100, 0, 100, 100}));
  for (const size_t count : {8u, 9u}) {
    SCOPED_TRACE(count);
    std::vector<WidgetLayoutNode> tree(nodes);
    // Index 10 is the ninth popover, after the column, the first container and eight others.
    // Without it the eight rectangles just fit and fill the mask: 255.
    if (count == 8) tree.erase(tree.begin() + 10);
    install(tree);
    sync();
    std::vector<std::string> rects;
    for (uint64_t i = 0; i < 8; ++i) rects.push_back(num(float(10 * i)) + ",150,10,10");
    // One surface too many replaces the separate rectangles with a single one for the whole view,
    // so the mask shrinks to its first bit.
    if (count == 9) rects = {"0,0,400,300"};
    EXPECT_EQ(occluders(), rects);
    ASSERT_EQ(h.np->scrollDrivers.size(), 2u);
    EXPECT_EQ(h.np->scrollDrivers[0].occluderMask, count == 9 ? 1u : 255u);
    EXPECT_EQ(h.np->scrollDrivers[1].occluderMask, count == 9 ? 1u : 255u);
  }
}

TEST_F(ScrollDrivers, SixteenDriversAtMostAndEveryContainerMarked) {
  std::vector<WidgetLayoutNode> nodes{nodeOf(widgetOf(WidgetKind::column, 1), 0, {}, {0, 0, 400, 300})};
  // Eighteen containers with one skipped leave seventeen candidates for sixteen records. The
  // skipped one uses up no place, so the list runs from 100 to 116 without 102, and only 117 is
  // cut off.
  for (uint64_t i = 0; i < 18; ++i) {
    // The third has no viewport: it is marked and skipped.
    const float height = i == 2 ? 0 : 10;
    nodes.push_back(nodeOf(scrollOf(100 + i), 1, 0, {float(20 * i), 0, 20, height}));
  }
  install(nodes);
  sync();
  std::vector<uint64_t> ids;
  for (const auto& d : h.np->scrollDrivers) ids.push_back(d.driverId);
  std::vector<uint64_t> expected;
  for (uint64_t i = 0; i < 17; ++i) {
    if (i != 2) expected.push_back(100 + i);
  }
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(view().widgets.acceptedScrollDrivers.size(), 16u);
  std::vector<uint64_t> all;
  for (uint64_t i = 0; i < 18; ++i) all.push_back(100 + i);
  // The limit applies to records, not to marks: 102 and 117 are marked as well.
  EXPECT_EQ(marked(), all);
}

TEST_F(ScrollDrivers, ChangedFlagsCompareWithTheAcceptedList) {
  const std::vector<WidgetLayoutNode> first{
      nodeOf(widgetOf(WidgetKind::column, 1), 0, {}, {0, 0, 400, 300}),
      nodeOf(scrollOf(10, 2, 40, 40), 1, 0, {0, 0, 100, 100}),
      nodeOf(widgetOf(WidgetKind::card, 2), 2, 1, {-40, -40, 1000, 1000}),
      nodeOf(scrollOf(11, 2, 40, 40), 1, 0, {100, 0, 100, 100}),
      nodeOf(widgetOf(WidgetKind::card, 3), 2, 3, {60, -40, 1000, 1000}),
  };
  install(first);
  sync();
  for (const auto& d : h.np->scrollDrivers) EXPECT_EQ(d.xChanged + d.yChanged, 2) << d.driverId;

  // Half a point is no change, more is; a container new to the list has
  // both flags.
  std::vector<WidgetLayoutNode> second(first);
  // Container 10 moves by exactly 0.5 on both axes, one up and one down, and stays unflagged.
  // Container 11 moves by about 0.6 on y alone, which sets just that flag.
  second[1].widget.value = 40.5f;
  second[1].widget.scrollX = 39.5f;
  second[3].widget.value = 40.6f;
  second.push_back(nodeOf(scrollOf(12), 1, 0, {200, 0, 100, 100}));
  install(second);
  sync();
  ASSERT_EQ(h.np->scrollDrivers.size(), 3u);
  const struct {
    uint64_t id;
    uint8_t x, y;
  } cases[] = {{10, 0, 0}, {11, 0, 1}, {12, 1, 1}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& d = h.np->scrollDrivers[i];
    EXPECT_EQ(d.driverId, cases[i].id);
    EXPECT_EQ(d.xChanged, cases[i].x) << d.driverId;
    EXPECT_EQ(d.yChanged, cases[i].y) << d.driverId;
  }
  // The new offsets are remembered even where no flag was set, so container 10 is next compared
  // with 39.5,40.5 and no longer with 40,40.
  EXPECT_EQ(accepted(), (std::vector<std::string>{"10@39.5,40.5", "11@40,40.6", "12@0,0"}));
}

TEST_F(ScrollDrivers, ARefusedListLeavesTheAcceptedOneAndWarns) {
  install({nodeOf(widgetOf(WidgetKind::column, 1), 0, {}, {0, 0, 400, 300}),
           nodeOf(scrollOf(10, 0, 0), 1, 0, {0, 0, 100, 100}),
           nodeOf(widgetOf(WidgetKind::card, 2), 2, 1, {0, 0, 100, 1000})});
  sync();
  ASSERT_EQ(accepted(), std::vector<std::string>{"10@0,0"});

  // Moves the container after the first list was accepted, so the syncs below have a change to
  // report while the remembered offset is still 0.
  node(1).widget.value = 10;
  h.np->config.scrollDriverFailure = ErrorName::InputOutput;
  testing::internal::CaptureStderr();
  sync();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning(omber_scroll_drivers): scroll driver sync failed for view 'canvas': InputOutput\n");
  EXPECT_EQ(accepted(), std::vector<std::string>{"10@0,0"});

  // The platform does not take drivers after all: quietly nothing.
  h.np->config.scrollDriverFailure = ErrorName::UnsupportedService;
  testing::internal::CaptureStderr();
  sync();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(accepted(), std::vector<std::string>{"10@0,0"});

  // The next list still compares with the one accepted before.
  h.np->config.scrollDriverFailure = ErrorName::Success;
  sync();
  ASSERT_EQ(h.np->scrollDrivers.size(), 1u);
  // The flag proves that the two refused lists left the remembered offset at 0. Had either been
  // stored, 10 would be compared with 10 and the flag would be clear.
  EXPECT_EQ(h.np->scrollDrivers[0].yChanged, 1);
  EXPECT_EQ(accepted(), std::vector<std::string>{"10@0,10"});
  // Four syncs ran, but the count covers only the lists the platform accepted: the first and the
  // last.
  EXPECT_EQ(h.np->counters.scrollDriverSets, 2u);
}

TEST_F(ScrollDrivers, NothingWithoutNativeDriversOrACanvasView) {
  enum class Target { canvasView, plainView, missing };
  const struct {
    const char* name;
    // A plain function pointer is enough since the lambdas capture nothing. Each runs after the
    // tree is installed and takes away at most one thing the sync needs.
    void (*setUp)(Headless&);
    Target target;
  } cases[] = {
      {"feature answered no", [](Headless& hh) { hh.np->config.scrollDrivers = false; }, Target::canvasView},
      {"no service", [](Headless& hh) { hh.services().setGpuSurfaceScrollDrivers = nullptr; }, Target::canvasView},
      {"not a canvas view", [](Headless&) {}, Target::plainView},
      {"no such view", [](Headless&) {}, Target::missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A runtime of its own for each case keeps a switched-off service from reaching the next case
    // or the fixture's runtime, which the end of the test uses.
    Headless hh;
    hh.reserveMain();
    ASSERT_TRUE(hh.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 400, 300}));
    const size_t canvasIndex = hh.rt->views.size() - 1;
    ASSERT_TRUE(hh.view(1, "plain", ViewKind::stack));
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(
        hh.rt->views[canvasIndex], std::vector<WidgetLayoutNode>{nodeOf(scrollOf(10), 0, {}, {0, 0, 100, 100})}));
    c.setUp(hh);
    // The plain view was added right after the canvas, hence index + 1. The missing view is the
    // size of the array, the first index past its end.
    const size_t target = c.target == Target::canvasView  ? canvasIndex
                          : c.target == Target::plainView ? canvasIndex + 1
                                                          : hh.rt->views.size();
    drivers::syncCanvasWidgetScrollDriversForView(*hh.rt, target);
    EXPECT_EQ(hh.np->counters.scrollDriverSets, 0u);
    // The early return must also come before the marking: a container the platform does not drive
    // stays unmarked.
    EXPECT_EQ(hh.rt->views[canvasIndex].widgets.layoutNodes[0].widget.nativeScroll, 0);
  }

  // An empty virtual list alone: an empty list is sent, nothing marked.
  Widget list = scrollOf(10);
  list.virtualized = 1;
  install({nodeOf(list, 0, {}, {0, 0, 100, 100})});
  sync();
  // The count is what tells an empty list that was sent from no call at all, since sent() is empty
  // in both cases.
  EXPECT_EQ(h.np->counters.scrollDriverSets, 1u);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(marked().empty());
}

TEST_F(ScrollDrivers, AnInstallAndEveryFrameSendTheList) {
  const std::vector<WidgetLayoutNode> tree{nodeOf(widgetOf(WidgetKind::column, 1), 0, {}, {0, 0, 400, 300}),
                                           nodeOf(scrollOf(10), 1, 0, {0, 0, 100, 100})};
  // Goes through the runtime's layout call instead of install(), and no sync() follows: the list
  // has to be sent by the call itself.
  ASSERT_TRUE(runtime::canvas_widget_state::setCanvasWidgetLayout(*h.rt, 1, "canvas", tree));
  EXPECT_EQ(h.np->counters.scrollDriverSets, 1u);
  EXPECT_EQ(marked(), std::vector<uint64_t>{10});

  surface_app::RecordingApp app;
  PlatformEvent e;
  // The window id and label name the canvas view, and the size equals the one it was created with,
  // so the frame brings no resize.
  e.kind = PlatformEventKind::gpu_surface_frame;
  e.gpuFrame.windowId = 1;
  e.gpuFrame.label = "canvas";
  e.gpuFrame.width = 400;
  e.gpuFrame.height = 300;
  e.gpuFrame.scale = 1;
  ASSERT_TRUE(runtime::flow::dispatchPlatformEvent(*h.rt, app.binding(), e));
  EXPECT_EQ(h.np->counters.scrollDriverSets, 2u);
  ASSERT_EQ(h.np->scrollDrivers.size(), 1u);
  // Nothing moved since the install's list.
  EXPECT_EQ(h.np->scrollDrivers[0].xChanged + h.np->scrollDrivers[0].yChanged, 0);
}

}  // namespace
}  // namespace vorlin::test
