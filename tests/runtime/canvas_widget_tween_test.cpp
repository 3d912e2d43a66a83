// Layout tweens and the layout transition: the easing curves against
// python3's float32 arithmetic, split tweens started by installed trees and
// advanced by real surface frames on a virtual clock, and the accordion
// transition planned, carried out and advanced.
#include "vorlin/runtime/canvas_widget_tween.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "widget/semantics_compare.hpp"

namespace canvas_tween_test {

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using platform::types::GpuSurfaceFrame;
using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using runtime::view_widget_tree::CanvasWidgetLayoutTweenRequest;
using runtime::view_widget_tree::LayoutTweenEasing;
namespace cws = vorlin::runtime::canvas_widget_state;
namespace flow = vorlin::runtime::flow;

constexpr uint64_t kT = 1'000'000'000'000;
constexpr uint64_t kMs = 1'000'000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- Easing against python3's float32 arithmetic (each operation rounded
// to float32 through struct, as numpy's float32 computes it).

struct SpringCase {
  // Handed to canvasEasedValue() in this order, after the easing and the progress.
  float mass, stiffness, damping;
};
// The same five triples, in the same order, as in the Python script below; the two lists must
// change together. The last two try the lower bounds: {0, 0.5, 0} is computed as mass 0.001,
// stiffness 1 and damping 0.001, and NaN is replaced by the bound as well.
const SpringCase kSprings[] = {{1, 220, 28}, {0.5f, 90, 12}, {2, 30, 5}, {kNaN, kNaN, 5}, {0, 0.5f, 0}};
// Must match the script's inner loop. With the first spring 0.05 and 0.1 come before the curve
// reaches 1, while 0.25 and 0.5 are already held at 1.
const float kProgress[] = {0, 0.25f, 0.5f, 1, 0.05f, 0.1f};

// Returns the expected values as one flat list: for each spring and each progress the linear,
// smoothstep, cubic and spring results, 5 × 6 × 4 = 120 numbers. Without a working python3 the
// list is short or empty, which the caller reports.
std::vector<double> pythonFloat32Easings() {
  // f() rounds each intermediate result to float32, and atleast() turns NaN into the bound since
  // only NaN differs from itself. The spring is 1 - cos(ωt) · exp(-ct / 24m), held within 0..1.
  // For mass 1, stiffness 220, damping 28 and t = 0.05, ω is about 14.83, the cosine 0.737 and the
  // decay 0.943, which gives about 0.304.
  const char* script =
      "python3 -c \""
      "import struct, math\n"
      "def f(x): return struct.unpack('f', struct.pack('f', x))[0]\n"
      "def atleast(x, lo): return lo if x != x or x < lo else x\n"
      "nan = float('nan')\n"
      "for (m, k, c) in ((1.0, 220.0, 28.0), (0.5, 90.0, 12.0), (2.0, 30.0, 5.0), (nan, nan, 5.0), "
      "(0.0, 0.5, 0.0)):\n"
      "  for t in (0.0, 0.25, 0.5, 1.0, 0.05, 0.1):\n"
      "    t = f(t)\n"
      "    smooth = f(f(t * t) * f(3 - f(2 * t)))\n"
      "    q = f(1 - t)\n"
      "    cubic = f(1 - f(f(q * q) * q))\n"
      "    if t <= 0: s = 0.0\n"
      "    elif t >= 1: s = 1.0\n"
      "    else:\n"
      "      mm, kk, cc = f(atleast(m, f(0.001))), f(atleast(k, 1.0)), f(atleast(c, f(0.001)))\n"
      "      w = f(math.sqrt(f(kk / mm)))\n"
      "      decay = f(math.exp(f(f(-cc * t) / f(24 * mm))))\n"
      "      s = min(max(f(1 - f(f(math.cos(f(w * t))) * decay)), 0.0), 1.0)\n"
      "    print(repr(t), repr(smooth), repr(cubic), repr(s))\n"
      "\"";
  std::vector<double> out;
  FILE* pipe = ::popen(script, "r");
  if (pipe == nullptr) return out;
  // Python's repr prints enough digits to read the same double back, so nothing is lost on the way
  // through text.
  double x = 0;
  while (std::fscanf(pipe, "%lf", &x) == 1) out.push_back(x);
  ::pclose(pipe);
  return out;
}

TEST(LayoutTweenEasing, MatchesFloat32Arithmetic) {
  const std::vector<double> expected = pythonFloat32Easings();
  const size_t perCase = std::size(kProgress) * 4;
  // Checked before any indexing: a missing interpreter would otherwise lead to reads past the end
  // of the list.
  ASSERT_EQ(expected.size(), std::size(kSprings) * perCase) << "python3 is needed";
  // The order has to be that of the printed columns, as `k` indexes both; the linear column is the
  // progress itself.
  const LayoutTweenEasing easings[] = {LayoutTweenEasing::linear, LayoutTweenEasing::smoothstep,
                                       LayoutTweenEasing::ease_out_cubic, LayoutTweenEasing::spring};
  for (size_t s = 0; s < std::size(kSprings); ++s) {
    const SpringCase& sc = kSprings[s];
    for (size_t i = 0; i < std::size(kProgress); ++i) {
      for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "spring " << s << " t=" << kProgress[i] << " easing=" << k);
        const float got = cws::canvasEasedValue(easings[k], kProgress[i], sc.mass, sc.stiffness, sc.damping);
        // A spring takes 24 values and a progress 4. Spring 1 at t = 0.5 (i = 2) with the cubic (k
        // = 2) is at 24 + 8 + 2 = 34.
        const auto want = static_cast<float>(expected[s * perCase + i * 4 + k]);
        if (k < 3) {
          EXPECT_EQ(got, want);  // the same float32 operations in the same order
        } else {
          // cos and exp of the library may differ from the rounded exact
          // value in the last place.
          EXPECT_NEAR(got, want, 4 * std::numeric_limits<float>::epsilon());
        }
      }
    }
  }
}

TEST(LayoutTweenEasing, SpringOfTheTokensReachesOneWhereTheCosineTurnsNegative) {
  // ω = √220: cos(ωt) turns negative at t = π / (2ω) ≈ 0.1059.
  EXPECT_NEAR(std::numbers::pi / 2 / std::sqrt(220.0), 0.1059, 1e-4);
  // At 0.105 the angle is about 1.557, just short of π/2 = 1.571, so the cosine is still positive
  // and the value below 1. At 0.107 it is about 1.587; the cosine is negative, the sum would pass
  // 1, and the limit makes it exactly 1.
  EXPECT_LT(cws::canvasEasedValue(LayoutTweenEasing::spring, 0.105f, 1, 220, 28), 1);
  EXPECT_EQ(cws::canvasEasedValue(LayoutTweenEasing::spring, 0.107f, 1, 220, 28), 1);
  // NaN progress counts as not started, just like zero and negative progress.
  for (const float t : {-0.5f, 0.0f, kNaN}) EXPECT_EQ(cws::canvasEasedValue(LayoutTweenEasing::spring, t, 1, 1, 1), 0);
  for (const float t : {1.0f, 2.0f}) EXPECT_EQ(cws::canvasEasedValue(LayoutTweenEasing::spring, t, 1, 220, 28), 1);
  // Any parameters stay within 0..1, infinite ones included.
  const float inf = std::numeric_limits<float>::infinity();
  for (const SpringCase& sc :
       {SpringCase{0.01f, 400, 50}, SpringCase{inf, 1, 1}, SpringCase{1, inf, 1}, SpringCase{1, 220, -inf}}) {
    for (const float t : {0.1f, 0.3f, 0.7f}) {
      const float e = cws::canvasEasedValue(LayoutTweenEasing::spring, t, sc.mass, sc.stiffness, sc.damping);
      // NaN fails both comparisons, so the two lines also rule out a NaN result, which the cosine
      // of an infinite angle would give.
      EXPECT_GE(e, 0);
      EXPECT_LE(e, 1);
    }
  }
}

TEST(LayoutTweenProgress, Cases) {
  // A zero duration is finished at once, and a time before the start gives 0 instead of wrapping
  // round as an unsigned difference would. One nanosecond before the end of 200 ms the expected
  // quotient is exactly 1, because 199,999,999 rounds to 200,000,000 in float32. UINT32_MAX
  // milliseconds are about 4.3e15 ns, which need 64-bit arithmetic.
  const struct {
    uint64_t start;
    uint32_t durationMs;
    uint64_t now;
    float progress;
  } cases[] = {
      {1000, 0, 1000, 1},
      {1000, 100, 1000, 0},
      {1000, 100, 1000 + 50 * kMs, 0.5f},
      {1000, 100, 1000 + 500 * kMs, 1},
      {5000, 100, 1000, 0},  // the clock went backwards
      {0, 200, 200 * kMs - 1, static_cast<float>(200 * kMs - 1) / static_cast<float>(200 * kMs)},
      {0, UINT32_MAX, UINT64_MAX, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cws::layoutTweenProgress(c.durationMs, c.start, c.now), c.progress) << c.now;
  }
}

// --- Split tweens through installations and surface frames.

// Keeps the widget ids of the resize events the frames report.
struct ResizeApp {
  // Grows over the whole test and is never emptied, so the expectations count resizes from its
  // beginning.
  std::vector<uint64_t> resized;
  // Other event kinds are accepted without being recorded. `c` is the context set in binding(),
  // hence the cast back to this type.
  static Status event(void* c, runtime::Runtime*, const RuntimeEvent* e) noexcept {
    if (e->kind == RuntimeEventKind::canvas_widget_resize) {
      static_cast<ResizeApp*>(c)->resized.push_back(e->canvas.widgetId);
    }
    return {};
  }
  runtime::App binding() {
    runtime::App a;
    a.context = this;
    a.name = "tweens";
    a.event_fn = &event;
    return a;
  }
};

constexpr uint64_t kSplit = 100;  // the first split's id; split i has 100 + i

// A column of splits, one per fraction, 200 × 50 each, with a leading
// pane, a 4-point divider and a trailing pane laid out at that fraction of
// the 196 points the panes share, all declaring `tweenMs` and `easing`.
std::vector<WidgetLayoutNode> splitColumn(const std::vector<float>& fractions, uint32_t tweenMs,
                                          LayoutTweenEasing easing = LayoutTweenEasing::linear) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(layoutNode(1, 0, {0, 0, 200, 50 * static_cast<float>(fractions.size())}));
  nodes.back().widget.kind = WidgetKind::column;
  for (size_t i = 0; i < fractions.size(); ++i) {
    const float y = 50 * static_cast<float>(i);
    const float f = fractions[i];
    // A fraction that is not above 0 is laid out in the middle, and NaN lands there too because
    // the comparison is false. So 0.3 gives a leading pane of 58.8 points, while 0 and NaN give
    // 98.
    const float lead = 196 * (f > 0 ? f : 0.5f);
    // The split's position, taken before it is pushed; its three children name it as their parent.
    const uint64_t split = nodes.size();
    nodes.push_back(layoutNode(kSplit + i, 1, {0, y, 200, 50}, 0));
    nodes.back().widget.kind = WidgetKind::split;
    nodes.back().widget.value = f;
    nodes.back().widget.splitTweenMs = tweenMs;
    nodes.back().widget.splitEasing = static_cast<uint8_t>(easing);
    nodes.push_back(layoutNode(2000 + i, 2, {0, y, lead, 50}, split));
    nodes.back().widget.kind = WidgetKind::column;
    // Pushed between the two panes. With the root at 0, split `i` takes positions 1 + 4i to 4 +
    // 4i: split, leading pane, divider, trailing pane. fraction() and dividerX() count on this
    // order.
    nodes.push_back(layoutNode(1000 + i, 2, {lead, y, 4, 50}, split));
    nodes.back().widget.kind = WidgetKind::split_divider;
    // The divider carries the fraction as well as the split does.
    nodes.back().widget.value = f;
    // Leading pane, divider and this pane add up to the full width: lead + 4 + (196 - lead) = 200.
    nodes.push_back(layoutNode(3000 + i, 2, {lead + 4, y, 196 - lead, 50}, split));
    nodes.back().widget.kind = WidgetKind::column;
  }
  return nodes;
}

// Installs trees through the full layout path and drives them with surface frames. The accordion
// tests build on it too, so its helpers must not assume that a tree holds splits.
struct SplitTweens : ::testing::Test {
  Headless h;
  ResizeApp app;
  std::vector<std::vector<WidgetLayoutNode>> trees;  // each installed tree outlives its install

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 500}));
  }
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
  auto& tweens() { return canvas().widgets.layoutTweens; }

  Status install(std::vector<WidgetLayoutNode> nodes) {
    // When the outer vector grows it moves the inner ones, whose node storage stays where it is,
    // so earlier trees keep their addresses.
    trees.push_back(std::move(nodes));
    if (auto r = cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", trees.back()); !r) return fail(r.error());
    return {};
  }
  // Hands the status back instead of asserting, so the caller decides; `ts` is an absolute time,
  // not a step.
  Status frameAt(uint64_t ts) {
    PlatformEvent ev;
    ev.kind = PlatformEventKind::gpu_surface_frame;
    GpuSurfaceFrame& f = ev.gpuFrame;
    f.windowId = 1;
    f.label = "canvas";
    f.timestampNs = ts;
    f.frameIntervalNs = 16'666'667;
    f.scale = 1;
    f.width = 200;
    f.height = 500;
    f.status = 2;
    return flow::dispatchPlatformEvent(*h.rt, app.binding(), ev);
  }
  // The fraction split `i` shows, and where its divider stands.
  float fraction(size_t i = 0) { return canvas().widgets.layoutNodes[1 + 4 * i].widget.value; }
  // Split 8, the ninth, has its divider at node 3 + 32 = 35. This holds only for trees built by
  // splitColumn().
  float dividerX(size_t i = 0) { return canvas().widgets.layoutNodes[3 + 4 * i].frame.x; }
};

TEST_F(SplitTweens, ADeclaredChangeMovesOverTheDurationAndReportsOneResizeAtTheEnd) {
  ASSERT_TRUE(install(splitColumn({0.3f}, 200)));
  // The first declaration has nothing to move from, so even with a duration it starts no tween.
  ASSERT_TRUE(frameAt(kT - 10 * kMs));
  EXPECT_TRUE(tweens().empty());
  // Cleared by hand, so that a request seen later can only come from the tween.
  canvas().surface.frameRequested = false;

  ASSERT_TRUE(install(splitColumn({0.6f}, 200)));
  // The installed split still shows 0.3, and a tween asks for frames.
  EXPECT_FLOAT_EQ(fraction(), 0.3f);
  // The new tree was laid out at 0.6; the install has slid the panes back, and the divider stands
  // at 58.8 instead of 117.6.
  EXPECT_FLOAT_EQ(dividerX(), 196 * 0.3f);
  ASSERT_EQ(tweens().size(), 1u);
  EXPECT_EQ(tweens()[0].startFraction, 0.3f);
  EXPECT_EQ(tweens()[0].target, 0.6f);
  EXPECT_TRUE(canvas().surface.frameRequested);

  // The frame at 0 starts the tween's clock, so the times count from there and not from the
  // install. Linear easing over 200 ms gives 0.3 + 0.3 × 50/200 = 0.375 after 50 ms and 0.5985
  // after 199 ms.
  const struct {
    uint64_t at;
    float fraction;
    bool running;
  } steps[] = {{0, 0.3f, true},           {50 * kMs, 0.375f, true},   {100 * kMs, 0.45f, true},
               {150 * kMs, 0.525f, true}, {199 * kMs, 0.5985f, true}, {200 * kMs, 0.6f, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at / kMs);
    canvas().surface.frameRequested = false;
    ASSERT_TRUE(frameAt(kT + s.at));
    EXPECT_NEAR(fraction(), s.fraction, 1e-6);
    EXPECT_NEAR(dividerX(), 196 * s.fraction, 1e-4);
    EXPECT_EQ(tweens().size(), s.running ? 1u : 0u);
    // A running tween has to ask for the next frame each time, or it would stand still; the last
    // step must not ask, or the view would draw on for nothing.
    EXPECT_EQ(canvas().surface.frameRequested, s.running);
    EXPECT_EQ(app.resized, s.running ? std::vector<uint64_t>{} : std::vector<uint64_t>{kSplit});
  }
  EXPECT_EQ(fraction(), 0.6f);  // exactly the target
  // One more frame after the end must not report the resize again.
  ASSERT_TRUE(frameAt(kT + 300 * kMs));
  EXPECT_EQ(app.resized.size(), 1u);
}

TEST_F(SplitTweens, ReducedMotionOrNoDurationJumps) {
  const struct {
    const char* what;
    bool reduce;
    uint32_t tweenMs;
  } cases[] = {{"reduced motion", true, 200}, {"no duration", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trees.clear();
    h.rt->appearance.reduceMotion = c.reduce;
    ASSERT_TRUE(install(splitColumn({0.3f}, c.tweenMs)));
    ASSERT_TRUE(install(splitColumn({0.6f}, c.tweenMs)));
    // Compared exactly: the new fraction is shown by the install itself, with no frame needed.
    EXPECT_EQ(fraction(), 0.6f);
    EXPECT_NEAR(dividerX(), 196 * 0.6f, 1e-4);
    EXPECT_TRUE(tweens().empty());
  }
}

TEST_F(SplitTweens, ARedeclaredTargetRunsOnAnotherRetargetsFromTheShownFraction) {
  ASSERT_TRUE(install(splitColumn({0.3f}, 200)));
  ASSERT_TRUE(install(splitColumn({0.6f}, 200)));
  ASSERT_TRUE(frameAt(kT));
  ASSERT_TRUE(frameAt(kT + 100 * kMs));
  ASSERT_NEAR(fraction(), 0.45f, 1e-6);

  // 0.6 again: the split keeps what it shows and the tween runs on.
  ASSERT_TRUE(install(splitColumn({0.6f}, 200)));
  EXPECT_NEAR(fraction(), 0.45f, 1e-6);
  ASSERT_EQ(tweens().size(), 1u);
  EXPECT_EQ(tweens()[0].startFraction, 0.3f);
  // The start time is kept too. Were it renewed, an application that redeclares the same target
  // often would hold the split back for good.
  EXPECT_EQ(tweens()[0].startNs, kT);

  // 0.4: the tween starts again from the fraction shown.
  ASSERT_TRUE(install(splitColumn({0.4f}, 200)));
  EXPECT_NEAR(fraction(), 0.45f, 1e-6);
  ASSERT_EQ(tweens().size(), 1u);
  EXPECT_NEAR(tweens()[0].startFraction, 0.45f, 1e-6);
  EXPECT_EQ(tweens()[0].target, 0.4f);
  // 0 marks a tween whose clock has not started; the next frame fills it in.
  EXPECT_EQ(tweens()[0].startNs, 0u);
  ASSERT_TRUE(frameAt(kT + 120 * kMs));
  // The retargeted tween began at the frame of 120 ms, so 220 ms is its middle: 0.45 + (0.4 -
  // 0.45) / 2 = 0.425. It ends at 320 ms, not 300.
  ASSERT_TRUE(frameAt(kT + 220 * kMs));
  EXPECT_NEAR(fraction(), 0.425f, 1e-6);
  // The abandoned run towards 0.6 reports no resize; only reaching the final target does.
  EXPECT_TRUE(app.resized.empty());
  ASSERT_TRUE(frameAt(kT + 320 * kMs));
  EXPECT_EQ(fraction(), 0.4f);
  EXPECT_EQ(app.resized, std::vector<uint64_t>{kSplit});
}

TEST_F(SplitTweens, ANinthTweenAppliesAtOnce) {
  ASSERT_TRUE(install(splitColumn(std::vector<float>(9, 0.3f), 200)));
  ASSERT_TRUE(install(splitColumn(std::vector<float>(9, 0.6f), 200)));
  // Eight tweens fit, and the splits are taken in tree order, so the one left without is the last,
  // split 8.
  ASSERT_EQ(tweens().size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(fraction(i), 0.3f) << i;
  // The split without a tween is not refused or left behind: it shows its declared fraction
  // straight away.
  EXPECT_EQ(fraction(8), 0.6f);
  EXPECT_NEAR(dividerX(8), 196 * 0.6f, 1e-4);
  ASSERT_TRUE(frameAt(kT));
  ASSERT_TRUE(frameAt(kT + 200 * kMs));
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(fraction(i), 0.6f) << i;
  EXPECT_TRUE(tweens().empty());
  // The eight tweens end in one frame; the view queues four resize events
  // at most.
  EXPECT_EQ(app.resized.size(), 4u);
}

TEST_F(SplitTweens, ADeclaredZeroStartsNone) {
  ASSERT_TRUE(install(splitColumn({0.3f}, 200)));
  ASSERT_TRUE(install(splitColumn({0.0f}, 200)));
  EXPECT_TRUE(tweens().empty());
  // A declared 0 does not move the split to the edge. It keeps the fraction it shows, even though
  // splitColumn() laid the new tree out in the middle.
  EXPECT_FLOAT_EQ(fraction(), 0.3f);
}

TEST_F(SplitTweens, ANewSplitOpensFromItsOpeningFraction) {
  // This tree has no split, so the one in the next tree counts as new and its opening fraction
  // applies.
  ASSERT_TRUE(install({layoutNode(1, 0, {0, 0, 200, 50})}));
  std::vector<WidgetLayoutNode> tree = splitColumn({0.6f}, 300);
  tree[1].widget.splitOpeningFraction = 0;
  ASSERT_TRUE(install(tree));
  // As near 0 as the slide allows, then on to the declared fraction.
  EXPECT_LT(fraction(), 0.001f);
  // A fraction of 0.001 is 196 × 0.001 = 0.196 points, hence the bound of 0.2.
  EXPECT_LT(dividerX(), 0.2f);
  ASSERT_EQ(tweens().size(), 1u);
  ASSERT_TRUE(frameAt(kT));
  ASSERT_TRUE(frameAt(kT + 300 * kMs));
  EXPECT_EQ(fraction(), 0.6f);
}

TEST_F(SplitTweens, ADraggedSplitStartsNoTweenAndKeepsTheDraggedFraction) {
  ASSERT_TRUE(install(splitColumn({0.3f}, 200)));
  // The user drags the divider to 0.5.
  ASSERT_TRUE(runtime::view_widget_control::applyCanvasWidgetSplitFractionMoved(canvas(), 1, true, 0.5f));
  // 1000 is the first split's divider; while it is the pressed widget the drag counts as still
  // going on.
  canvas().widgets.pressedWidgetId = 1000;
  ASSERT_TRUE(install(splitColumn({0.3f}, 200)));
  EXPECT_TRUE(tweens().empty());
  EXPECT_FLOAT_EQ(fraction(), 0.5f);
  // Half of the 196 points the panes share, though the tree was declared at 0.3.
  EXPECT_NEAR(dividerX(), 98, 1e-4);
  // Released, the same declaration animates back to it.
  canvas().widgets.pressedWidgetId = 0;
  ASSERT_TRUE(install(splitColumn({0.3f}, 200)));
  ASSERT_EQ(tweens().size(), 1u);
  // The tween sets out from where the user left the divider, not from the last declared fraction.
  EXPECT_FLOAT_EQ(tweens()[0].startFraction, 0.5f);
}

// A split laid out by the layout pass at `fraction`: two columns (the
// leading one holding a row) and a divider, under a root column.
struct LaidOutSplit {
  // The widgets refer to each other through spans over these members, so an object of this type
  // must not be copied or moved once built: the spans of a copy would still point into the
  // original.
  Widget row, panes[3], split, root;
  // Room for the layout pass to write into; the constructor cuts it down to the nodes in use.
  std::vector<WidgetLayoutNode> nodes = std::vector<WidgetLayoutNode>(16);

  explicit LaidOutSplit(float fraction) {
    row.kind = WidgetKind::button;
    row.id = 4000;
    row.minHeight = 20;
    panes[0].kind = WidgetKind::column;
    panes[0].id = 2000;
    panes[0].children = std::span(&row, 1);
    panes[1].kind = WidgetKind::split_divider;
    panes[1].id = 1000;
    panes[2].kind = WidgetKind::column;
    panes[2].id = 3000;
    split.kind = WidgetKind::split;
    split.id = kSplit;
    split.value = fraction;
    split.splitTweenMs = 200;
    split.minHeight = 50;
    split.children = panes;
    root.kind = WidgetKind::column;
    root.id = 1;
    root.children = std::span(&split, 1);
    widget_layout::NodeSink sink{nodes, 0};
    // A different theme here could give other frames than the install's own layout, and the exact
    // comparison in the test would fail.
    const DesignTokens tokens = tokens::standardTheme();  // what a view that has not painted lays out with
    // A constructor cannot use the ASSERT macros, so a failed layout ends the run here.
    if (!widget_layout::layoutWidgetDepth(root, {0, 0, 200, 50}, std::nullopt, 0, sink, tokens)) std::abort();
    nodes.resize(sink.count);
    // The frame is held twice, by the node and by its widget, and the two have to agree.
    for (WidgetLayoutNode& n : nodes) n.widget.frame = n.frame;
  }
};

TEST_F(SplitTweens, ADraggedSplitIsLaidOutAgainAtTheDraggedFraction) {
  // The second object is only the yardstick: a split laid out directly at the fraction the user
  // will drag to.
  LaidOutSplit declared(0.3f), dragged(0.5f);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", declared.nodes));
  const auto& installed = canvas().widgets.layoutNodes;
  ASSERT_EQ(installed.size(), 6u);
  // The row inside the leading pane pushes the divider on to position 4, so the fixture's
  // dividerX(), which reads position 3, does not fit this tree.
  ASSERT_EQ(installed[4].widget.kind, WidgetKind::split_divider);
  // The 1 is the position of the split in the node list, not a widget id.
  ASSERT_TRUE(runtime::view_widget_control::applyCanvasWidgetSplitFractionMoved(canvas(), 1, true, 0.5f));
  canvas().widgets.pressedWidgetId = 1000;
  // The same nodes as before, still laid out at 0.3, so any change in the frames comes from the
  // install.
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", declared.nodes));
  EXPECT_EQ(canvas().widgets.pressedWidgetId, 1000u);
  EXPECT_TRUE(tweens().empty());
  // Sliding alone would leave the row inside the leading pane as wide as
  // before; laid out again it fills the wider pane.
  EXPECT_GT(dragged.nodes[3].frame.width, declared.nodes[3].frame.width);
  for (size_t i = 0; i < dragged.nodes.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& a = installed[i].frame;
    const auto& b = dragged.nodes[i].frame;
    // Compared as vectors, so that a failure prints all four numbers at once.
    EXPECT_EQ(std::vector<float>({a.x, a.y, a.width, a.height}), std::vector<float>({b.x, b.y, b.width, b.height}));
    EXPECT_EQ(installed[i].widget.value, dragged.nodes[i].widget.value);
  }
}

TEST_F(SplitTweens, TheTokensSpringEndsExactlyOnTheTarget) {
  ASSERT_TRUE(install(splitColumn({0.3f}, 1000, LayoutTweenEasing::spring)));
  ASSERT_TRUE(install(splitColumn({0.6f}, 1000, LayoutTweenEasing::spring)));
  ASSERT_TRUE(frameAt(kT));
  // Starts with the frame at 10 ms, as the frame above has set the clock going; the limit of one
  // second keeps the loop finite if the tween never ends.
  uint64_t at = 0;
  while (!tweens().empty() && at < 1000 * kMs) ASSERT_TRUE(frameAt(kT + (at += 10 * kMs)));
  EXPECT_EQ(at, 110 * kMs);  // the first frame past a progress of about 0.106
  // An eased value of 1 ends the tween, long before its duration of 1000 ms. At 110 ms the
  // progress is 0.11, the angle about 1.63 and the cosine negative, so the curve is held at 1.
  EXPECT_EQ(fraction(), 0.6f);
  EXPECT_EQ(app.resized, std::vector<uint64_t>{kSplit});
}

TEST_F(SplitTweens, StartRefusals) {
  ASSERT_TRUE(install(splitColumn({0.3f}, 200)));
  // In each of these the view has a valid split at hand, so the refusal comes from the one wrong
  // argument. A bad view index has its own error; the others share InvalidCommand.
  const struct {
    const char* what;
    size_t view;
    uint64_t id;
    float target;
    ErrorName error;
  } cases[] = {
      {"id 0", 0, 0, 0.5f, ErrorName::InvalidCommand},
      {"NaN target", 0, kSplit, kNaN, ErrorName::InvalidCommand},
      {"infinite target", 0, kSplit, std::numeric_limits<float>::infinity(), ErrorName::InvalidCommand},
      {"unknown widget", 0, 77, 0.5f, ErrorName::InvalidCommand},
      {"a pane, no split", 0, 2000, 0.5f, ErrorName::InvalidCommand},
      {"view out of range", 9, kSplit, 0.5f, ErrorName::InvalidViewOptions},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CanvasWidgetLayoutTweenRequest r;
    r.widgetId = c.id;
    r.target = c.target;
    r.durationMs = 100;
    const Status s = cws::startCanvasWidgetLayoutTweenForView(*h.rt, c.view, r, true);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.error);
    // A refused request must leave nothing behind, or the next frame would advance it.
    EXPECT_TRUE(tweens().empty());
  }
  // An application's request queues the resize at once.
  CanvasWidgetLayoutTweenRequest r;
  r.widgetId = kSplit;
  r.target = 0.5f;
  r.durationMs = 100;
  ASSERT_TRUE(cws::startCanvasWidgetLayoutTweenForView(*h.rt, 0, r, true));
  EXPECT_EQ(tweens().size(), 1u);
  // The resize waits in the queue from the start of the tween, unlike a declared change, which
  // reports it on arrival.
  EXPECT_EQ(canvas().widgets.pendingResizeIds.size(), 1u);
}

TEST_F(SplitTweens, ATweenOfAVanishedSplitGoesAndTheLastTakesItsPlace) {
  ASSERT_TRUE(install(splitColumn({0.3f, 0.3f, 0.3f}, 200)));
  ASSERT_TRUE(install(splitColumn({0.6f, 0.6f, 0.6f}, 200)));
  ASSERT_EQ(tweens().size(), 3u);
  tweens()[0].widgetId = 555;  // as if its split had left the tree
  ASSERT_TRUE(frameAt(kT));
  ASSERT_EQ(tweens().size(), 2u);
  // The freed slot is filled with the last tween instead of shifting the rest, so the order of the
  // list is not kept.
  EXPECT_EQ(tweens()[0].widgetId, kSplit + 2);
  // The moved tween now sits in a slot the loop has already reached. Had the loop gone on to the
  // next slot, this start time would still be 0.
  EXPECT_EQ(tweens()[0].startNs, kT);  // visited in the same frame
}

TEST_F(SplitTweens, ANaNDeclarationAndAClockGoingBackwardsKeepTheSplitInRange) {
  ASSERT_TRUE(install(splitColumn({0.3f}, 200)));
  // NaN is treated like a missing declaration: the split keeps its 0.3 and nothing starts.
  ASSERT_TRUE(install(splitColumn({kNaN}, 200)));
  EXPECT_TRUE(tweens().empty());
  EXPECT_FLOAT_EQ(fraction(), 0.3f);
  ASSERT_TRUE(install(splitColumn({0.6f}, 200)));
  ASSERT_EQ(tweens().size(), 1u);
  // The frame at 100 ms sets the start. Those at 50 and 0 ms lie before it and count as no
  // progress; 150 ms is a quarter of the way, about 0.375, and 500 ms is past the end.
  for (const uint64_t at : {100 * kMs, 50 * kMs, 0 * kMs, 150 * kMs, 500 * kMs}) {
    ASSERT_TRUE(frameAt(kT + at));
    EXPECT_GE(fraction(), 0.3f - 1e-6f) << at / kMs;
    EXPECT_LE(fraction(), 0.6f) << at / kMs;
  }
  EXPECT_EQ(fraction(), 0.6f);
  EXPECT_TRUE(tweens().empty());
}

// --- The accordion transition.

constexpr uint64_t kAccordion = 50;

// A column: accordion 50 (30 high closed, 90 open), then `rows` rows of 20
// below it, each `rowWidth` wide.
std::vector<WidgetLayoutNode> accordionColumn(bool open, size_t rows = 2, float rowWidth = 200) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(layoutNode(1, 0, {0, 0, 200, 400}));
  nodes.back().widget.kind = WidgetKind::column;
  // Open, the rows start at 90 and 110; closed, at 30 and 50. The accordion is node 1 and the rows
  // follow from node 2, which the tests rely on.
  const float header = open ? 90 : 30;
  nodes.push_back(layoutNode(kAccordion, 1, {0, 0, 200, header}, 0));
  nodes.back().widget.kind = WidgetKind::accordion;
  nodes.back().widget.value = open ? 1 : 0;
  for (size_t i = 0; i < rows; ++i) {
    nodes.push_back(layoutNode(60 + i, 1, {0, header + 20 * static_cast<float>(i), rowWidth, 20}, 0));
    nodes.back().widget.kind = WidgetKind::button;
  }
  return nodes;
}

// Runs the plan, the tree copy and the execution as separate steps, so a test can look at the plan
// and choose the tokens itself.
struct AccordionTransition : SplitTweens {
  // Fixed at 200 ms with motion on and a curve that the expected steps show to be linear, so
  // positions halfway can be worked out by hand.
  DesignTokens tokens = [] {
    DesignTokens t = tokens::standardTheme();
    t.durationFastMs = 200;
    t.motionEnabled = 1;
    t.motionCurve = 0;
    return t;
  }();
  // One plan object serves all rebuilds, so planning has to overwrite what the last one left in
  // it.
  cws::CanvasWidgetLayoutTransitionPlan plan;

  // Plans against `tree`, installs it and carries the plan out, as an
  // installation does.
  cws::LayoutTransitionPlanKind rebuild(std::vector<WidgetLayoutNode> tree, bool reduceMotion = false) {
    trees.push_back(std::move(tree));
    // Has to run before the copy: it compares the nodes the view shows now with the new tree, and
    // after the copy the two would be the same.
    cws::planCanvasWidgetLayoutTransition(canvas(), trees.back(), tokens, reduceMotion, plan);
    EXPECT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), trees.back()));
    // As an install does, the declarations are remembered: the next tree's
    // accordion states count against them.
    std::vector<runtime::canvas_widget_runtime::CanvasWidgetSourceControlEntry> sources(trees.back().size());
    // Sized for one entry per node, then cut down to the number collected.
    sources.resize(runtime::canvas_widget_runtime::collectCanvasWidgetSourceControls(trees.back(), sources));
    EXPECT_TRUE(canvas().widgets.sourceControls.assign(sources));
    // Comes after the copy because it puts the new nodes back to the positions shown before.
    EXPECT_TRUE(cws::executeCanvasWidgetLayoutTransitionPlan(*h.rt, 0, plan, tokens));
    return plan.kind;
  }
  float y(size_t i) { return canvas().widgets.layoutNodes[i].frame.y; }
  float height(size_t i) { return canvas().widgets.layoutNodes[i].frame.height; }
  auto& transition() { return canvas().widgets.layoutTransition; }
};

using Kind = cws::LayoutTransitionPlanKind;

TEST_F(AccordionTransition, AToggleAnimatesTheRowsBelow) {
  // With no tree before it there is nothing to move from, so the first one only sets the scene.
  ASSERT_EQ(rebuild(accordionColumn(false)), Kind::nothing);
  canvas().surface.frameRequested = false;
  ASSERT_EQ(rebuild(accordionColumn(true)), Kind::start);
  // The accordion and the two rows move; they start where they were shown.
  ASSERT_EQ(transition().entries.size(), 3u);
  EXPECT_TRUE(transition().active);
  EXPECT_EQ(transition().durationMs, 200u);
  EXPECT_EQ(std::vector<uint64_t>(transition().accordionIds.begin(), transition().accordionIds.end()),
            std::vector<uint64_t>{kAccordion});
  EXPECT_EQ(runtime::view_widget_tree::canvasWidgetRenderState(canvas()).disclosing.size(), 1u);
  // The new tree says 90, but until the first frame the accordion keeps its old height.
  EXPECT_EQ(height(1), 30);
  EXPECT_EQ(y(2), 30);
  // The widget's own copy of the frame has to move along with the node's.
  EXPECT_EQ(canvas().widgets.layoutNodes[2].widget.frame.y, 30);
  EXPECT_TRUE(canvas().surface.frameRequested);

  // Halfway, the first row is at 30 + (90 - 30) / 2 = 60. The accordion's height takes the same
  // values as the row's position, so no gap opens between them.
  const struct {
    uint64_t at;
    float rowY, accordionHeight;
    bool active;
  } steps[] = {{0, 30, 30, true}, {100 * kMs, 60, 60, true}, {200 * kMs, 90, 90, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at / kMs);
    canvas().surface.frameRequested = false;
    ASSERT_TRUE(frameAt(kT + s.at));
    EXPECT_FLOAT_EQ(y(2), s.rowY);
    EXPECT_FLOAT_EQ(y(3), s.rowY + 20);
    EXPECT_FLOAT_EQ(height(1), s.accordionHeight);
    EXPECT_EQ(transition().active, s.active);
    EXPECT_EQ(canvas().surface.frameRequested, s.active);
  }
  // Ended: the reset value, and painting no longer discloses.
  EXPECT_EQ(transition().springStiffness, 220);
  EXPECT_EQ(transition().easing, 1);
  EXPECT_TRUE(transition().entries.empty());
  EXPECT_TRUE(runtime::view_widget_tree::canvasWidgetRenderState(canvas()).disclosing.empty());
}

TEST_F(AccordionTransition, AWidthChangeCancelsAndTheNewLayoutShows) {
  ASSERT_EQ(rebuild(accordionColumn(false)), Kind::nothing);
  ASSERT_EQ(rebuild(accordionColumn(true)), Kind::start);
  ASSERT_TRUE(frameAt(kT));
  ASSERT_TRUE(frameAt(kT + 100 * kMs));
  // The rows get narrower as well. The transition moves only vertical positions and heights, so it
  // gives way to the new layout although the accordion has changed again.
  ASSERT_EQ(rebuild(accordionColumn(false, 2, 180)), Kind::cancel);
  EXPECT_FALSE(transition().active);
  EXPECT_EQ(y(2), 30);
  EXPECT_EQ(canvas().widgets.layoutNodes[2].frame.width, 180);
}

TEST_F(AccordionTransition, ASameStructureRebuildContinuesTowardTheNewLayout) {
  ASSERT_EQ(rebuild(accordionColumn(false)), Kind::nothing);
  ASSERT_EQ(rebuild(accordionColumn(true)), Kind::start);
  ASSERT_TRUE(frameAt(kT));
  ASSERT_TRUE(frameAt(kT + 100 * kMs));
  ASSERT_FLOAT_EQ(y(2), 60);
  // The same tree but the accordion opens to 110: the rows head for 110.
  std::vector<WidgetLayoutNode> taller = accordionColumn(true);
  taller[1].frame.height = 110;
  taller[2].frame.y = 110;
  taller[3].frame.y = 130;
  ASSERT_EQ(rebuild(taller), Kind::continue_);
  EXPECT_TRUE(transition().active);
  EXPECT_EQ(transition().startNs, kT);  // not restarted
  // The row jumps from 60 to 70, since the start of 30 and the elapsed half are kept and only the
  // target changes. At 150 ms it is at 30 + 80 × 0.75 = 90.
  EXPECT_FLOAT_EQ(y(2), 70);            // halfway from 30 to 110
  EXPECT_FLOAT_EQ(height(1), 70);
  ASSERT_TRUE(frameAt(kT + 150 * kMs));
  EXPECT_FLOAT_EQ(y(2), 90);
  ASSERT_TRUE(frameAt(kT + 200 * kMs));
  EXPECT_EQ(y(2), 110);
  EXPECT_EQ(y(3), 130);
  EXPECT_FALSE(transition().active);
}

TEST_F(AccordionTransition, PlanCases) {
  const auto closed = accordionColumn(false);
  std::vector<WidgetLayoutNode> otherKind = accordionColumn(true);
  otherKind[2].widget.kind = WidgetKind::text;
  std::vector<WidgetLayoutNode> nanWidth = accordionColumn(true);
  nanWidth[3].frame.width = kNaN;
  std::vector<WidgetLayoutNode> nineAccordions;
  nineAccordions.push_back(closed[0]);
  for (uint64_t i = 0; i < 9; ++i) {
    nineAccordions.push_back(layoutNode(70 + i, 1, {0, 30 * static_cast<float>(i), 200, 30}, 0));
    nineAccordions.back().widget.kind = WidgetKind::accordion;
  }
  std::vector<WidgetLayoutNode> nineOpen = nineAccordions;
  // Opened through `selected`, where accordionColumn() uses `value`; the frames stay as they are.
  for (size_t i = 1; i < nineOpen.size(); ++i) nineOpen[i].widget.selected = true;
  const struct {
    const char* what;
    std::vector<WidgetLayoutNode> from, to;
    bool reduceMotion;
    uint32_t durationMs;
    Kind kind;
    // The accordion counts as a moving node beside its rows: 256 rows make 257 entries, which is
    // refused, and 254 rows make 255, which is planned.
    size_t entries;
  } cases[] = {
      {"opened", closed, accordionColumn(true), false, 200, Kind::start, 3},
      {"same tree", closed, closed, false, 200, Kind::nothing, 0},
      {"reduced motion", closed, accordionColumn(true), true, 200, Kind::nothing, 0},
      {"no duration", closed, accordionColumn(true), false, 0, Kind::nothing, 0},
      {"another node count", closed, accordionColumn(true, 3), false, 200, Kind::nothing, 0},
      {"another kind", closed, otherKind, false, 200, Kind::nothing, 0},
      {"a width not a number", closed, nanWidth, false, 200, Kind::nothing, 0},
      {"nine accordions", nineAccordions, nineOpen, false, 200, Kind::nothing, 0},
      {"257 moving nodes", accordionColumn(false, 256), accordionColumn(true, 256), false, 200, Kind::nothing, 0},
      {"255 moving nodes", accordionColumn(false, 254), accordionColumn(true, 254), false, 200, Kind::start, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), c.from));
    tokens.durationFastMs = c.durationMs;
    cws::planCanvasWidgetLayoutTransition(canvas(), c.to, tokens, c.reduceMotion, plan);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.entries.size(), c.entries);
    // While a transition runs, what would do nothing cancels it, and a
    // rebuild without an accordion change continues it.
    transition().active = true;
    cws::planCanvasWidgetLayoutTransition(canvas(), c.to, tokens, c.reduceMotion, plan);
    const Kind running = c.kind == Kind::start                     ? Kind::start
                         : std::string_view(c.what) == "same tree" ? Kind::continue_
                                                                   : Kind::cancel;
    EXPECT_EQ(plan.kind, running);
    // Back to idle, since the first plan of the next case expects no running transition.
    transition() = {};
  }
}

TEST_F(AccordionTransition, AToggleByTheUserCountsWithoutAChangedDeclaration) {
  ASSERT_EQ(rebuild(accordionColumn(false)), Kind::nothing);
  // The user toggled it; the rebuild declares it open and another layout.
  ASSERT_TRUE(canvas().widgets.toggledAccordionIds.push(kAccordion));
  // The declared state is closed as before, so the toggle recorded above is what lets this plan
  // start. Only node 2 moves, from 30 to 40.
  std::vector<WidgetLayoutNode> tree = accordionColumn(false);
  tree[2].frame.y = 40;
  ASSERT_EQ(rebuild(tree), Kind::start);
  // Used up by the rebuild; an id left in the list would make a later, unrelated rebuild animate.
  EXPECT_TRUE(canvas().widgets.toggledAccordionIds.empty());
  ASSERT_EQ(transition().entries.size(), 1u);
  EXPECT_EQ(transition().entries[0].nodeIndex, 2u);
}

TEST_F(AccordionTransition, AnInstallationEmptiesTheToggledAccordions) {
  // Goes through the full install instead of rebuild(), to check that this path empties the list
  // as well.
  ASSERT_TRUE(install(accordionColumn(false)));
  ASSERT_TRUE(canvas().widgets.toggledAccordionIds.push(kAccordion));
  ASSERT_TRUE(install(accordionColumn(true)));
  EXPECT_TRUE(canvas().widgets.toggledAccordionIds.empty());
}

// --- The view's semantics while splits and rows move: what collecting them
// gives, field for field.

// A random tree of columns, scroll containers (scrolled a little),
// accordions (open or closed, their content often reaching past them),
// splits of two panes around a divider, and leaves; some nodes hidden, some
// without an id.
struct RandomTree {
  // Seeded, so a seed named in a failure gives the same tree again with the same standard library.
  // Each draw moves the sequence on, so adding or reordering one changes the trees that follow.
  std::mt19937 rng;
  std::vector<WidgetLayoutNode> nodes;
  // Tweens find their split by widget id, so one without an id could not be animated.
  std::vector<size_t> splits;  // those with an id
  uint64_t nextId = 10;

  explicit RandomTree(uint32_t seed) : rng(seed) {
    add(WidgetKind::column, {0, 0, 200, 500}, std::nullopt);
    fill(0, 0);
    // The panes where a split's slide puts them, to the last bit.
    for (const size_t s : splits) {
      (void)widget_layout::slideSplitChildren(nodes[s].frame, s, nodes, nodes.size(), nodes[s].widget.value);
    }
  }
  float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }
  size_t add(WidgetKind kind, commands::Rect frame, std::optional<size_t> parent) {
    WidgetLayoutNode n;
    n.widget.kind = kind;
    // About one node in ten gets id 0, which stands for none.
    n.widget.id = chance(0.9) ? nextId++ : 0;
    n.frame = n.widget.frame = frame;
    if (parent) {
      n.hasParent = 1;
      n.parent = *parent;
      n.depth = nodes[*parent].depth + 1;
    }
    nodes.push_back(n);
    // Gives the position instead of a reference, because a later push may move the whole vector.
    return nodes.size() - 1;
  }
  // Up to four children stacked down the parent's frame.
  void fill(size_t parent, uint64_t depth) {
    // A copy on purpose: the recursion below grows `nodes`, and a reference into it would be left
    // dangling.
    const commands::Rect box = nodes[parent].frame;
    // Nothing is nested past depth 5, and `rng() % 5` may also give 0, so containers can be empty.
    const size_t count = depth >= 5 ? 0 : rng() % 5;
    float y = box.y;
    // The limit is looked at before each child, and a split adds three nodes at a time, so the
    // tree may end slightly above 600.
    for (size_t c = 0; c < count && nodes.size() < 600; ++c) {
      const commands::Rect f{box.x, y, box.width, uniform(10, 60)};
      y += f.height;
      size_t at = 0;
      // Two of the six outcomes fall to the default, so about a third of the children are leaves.
      switch (rng() % 6) {
        case 0:
          at = add(WidgetKind::scroll, f, parent);
          nodes[at].widget.value = uniform(0, 20);
          fill(at, depth + 1);
          break;
        case 1:
          at = add(WidgetKind::accordion, f, parent);
          nodes[at].widget.value = chance(0.7) ? 1 : 0;
          fill(at, depth + 1);
          break;
        case 2: {
          at = add(WidgetKind::split, f, parent);
          // The panes share the width without the divider: 200 points at a fraction of 0.5 give
          // 98, then 4, then 98.
          const float fraction = uniform(0.2f, 0.8f), lead = (f.width - 4) * fraction;
          nodes[at].widget.value = fraction;
          // The contents of the leading pane are added before the divider, so a split's children
          // are in tree order but not next to each other. They sit two levels below the split's
          // parent, hence `depth + 2`.
          fill(add(WidgetKind::column, {f.x, f.y, lead, f.height}, at), depth + 2);
          nodes[add(WidgetKind::split_divider, {f.x + lead, f.y, 4, f.height}, at)].widget.value = fraction;
          fill(add(WidgetKind::column, {f.x + lead + 4, f.y, f.width - lead - 4, f.height}, at), depth + 2);
          if (nodes[at].widget.id != 0) splits.push_back(at);
          break;
        }
        case 3:
          at = add(WidgetKind::column, f, parent);
          fill(at, depth + 1);
          break;
        default: {
          const WidgetKind leaves[] = {WidgetKind::button, WidgetKind::text, WidgetKind::slider};
          at = add(leaves[rng() % 3], f, parent);
          nodes[at].widget.value = uniform(0, 1);
        }
      }
      // Hides the container itself, whose descendants were added above and keep their own flags.
      if (chance(0.1)) nodes[at].widget.hidden = 1;
    }
  }
};

TEST_F(SplitTweens, TheViewSemanticsWhileSplitsAndRowsMoveAreWhatACollectionGives) {
  std::vector<widget_semantics::WidgetSemanticsNode> collected(runtime::view_widget_tree::kMaxLayoutNodes);
  // Collects the semantics afresh from the nodes as they stand and compares them with what the
  // view holds, so an update that patches only the changed parts must give the same result. A
  // failed ASSERT leaves only this lambda, not the test.
  const auto expectCollected = [&](const char* step) {
    SCOPED_TRACE(step);
    const auto list = widget_runtime::WidgetLayoutTree{canvas().widgets.layoutNodes.span()}.collectSemantics(collected);
    ASSERT_TRUE(list);
    EXPECT_TRUE(test::sameSemantics(canvas().widgets.semantics.span(), list->entries));
  };
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    RandomTree tree(seed);
    // A copy goes into the fixture, because `tree` itself ends with this round of the loop.
    trees.push_back(tree.nodes);
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), trees.back()));
    // From a collection: an install keeps the scroll semantics the tree came with.
    ASSERT_TRUE(runtime::view_widget_scroll::recollectCanvasWidgetSemantics(canvas()));
    auto& w = canvas().widgets;
    // Stops when the view's tween list is full; any further splits simply stay still.
    for (size_t i = 0; i < tree.splits.size() && !w.layoutTweens.full(); ++i) {
      runtime::view_widget_tree::CanvasWidgetLayoutTween t;
      t.widgetId = tree.nodes[tree.splits[i]].widget.id;
      t.startFraction = tree.nodes[tree.splits[i]].widget.value;
      t.target = tree.uniform(0.05f, 0.95f);
      // Between 100 and 399 ms, and one of four easings, drawn anew for each tween.
      t.durationMs = 100 + tree.rng() % 300;
      t.easing = static_cast<uint8_t>(tree.rng() % 4);
      // Pushed straight into the list, past the request function, so no resize is queued and the
      // clock starts with the first advance.
      ASSERT_TRUE(w.layoutTweens.push(t));
    }
    auto& tr = w.layoutTransition;
    tr = {};
    tr.active = true;
    tr.durationMs = 100 + tree.rng() % 300;
    tr.easing = static_cast<uint8_t>(tree.rng() % 4);
    // Starts at 1: the root column stays where it is.
    for (size_t i = 1; i < tree.nodes.size() && !tr.entries.full(); ++i) {
      // Accordions mostly, shutting over their content or opening past it.
      const bool accordion = tree.nodes[i].widget.kind == WidgetKind::accordion;
      if (!tree.chance(accordion ? 0.8 : 0.4)) continue;
      const commands::Rect f = tree.nodes[i].frame;
      // An accordion below 40 points grows by 150, and a taller one shuts to 0, so its contents
      // end up outside it. Other nodes change by -50 to 40 points but never go below 0.
      const float height =
          accordion ? (f.height < 40 ? f.height + 150 : 0) : std::max(0.0f, f.height + tree.uniform(-50, 40));
      // The node's position in the tree, then its y and height at the start, then both at the end.
      // The pushes follow tree order.
      ASSERT_TRUE(tr.entries.push({i, f.y, f.height, f.y + tree.uniform(-30, 60), height}));
    }
    // Steps of 7 to just under 27 ms against durations of at least 100 ms, so each movement is
    // compared at several places on its way.
    for (uint64_t at = kT; at <= kT + 420 * kMs; at += 7 * kMs + tree.rng() % (20 * kMs)) {
      uint64_t revision = w.treeRevision, generation = w.semanticsGeneration;
      ASSERT_TRUE(cws::advanceCanvasWidgetLayoutTweens(*h.rt, 0, at));
      expectCollected("split tweens");
      // One direction only: a changed tree must come with a new semantics generation, or a reader
      // would keep outdated semantics. An advance that changes nothing is free to leave both
      // alone.
      if (w.treeRevision != revision) {
        EXPECT_NE(w.semanticsGeneration, generation);
      }
      // Read again, so that the transition's changes are judged apart from those of the tweens.
      revision = w.treeRevision, generation = w.semanticsGeneration;
      ASSERT_TRUE(cws::advanceCanvasWidgetLayoutTransition(*h.rt, 0, at));
      expectCollected("transition");
      if (w.treeRevision != revision) {
        EXPECT_NE(w.semanticsGeneration, generation);
      }
    }
    EXPECT_TRUE(w.layoutTweens.empty());
    EXPECT_FALSE(tr.active);
  }
}

}  // namespace canvas_tween_test
