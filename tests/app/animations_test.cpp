// Render animations handed to the main canvas view: the view's lookups and
// their errors, the caps, the damage the animated objects can reach (checked
// against python3's arithmetic for a rotation), the full redraw and the
// frame request; and the loop asking its `animationsFn` after a rebuild.
#include "vorlin/app/animations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "support/test_support.hpp"
#include "vorlin/app/loop.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin::test::ui_app_animations_test {

namespace ua = runtime::ui_app;
using commands::Affine;
using commands::CanvasCommand;
using runtime::DamageRect;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using ua::RenderAnimation;
using windows_harness::Headless;
using windows_harness::surfaceFrameEvent;

// The colour is arbitrary, as the tests look at the id and the rectangle only.
inline CanvasCommand fillRect(uint64_t id, commands::Rect r) {
  commands::FillRect f{};
  f.objectId = id;
  f.paint = commands::Paint::ofColor({0.2f, 0.4f, 0.6f, 1});
  f.rect = r;
  return CanvasCommand::of(f);
}

// A clip carries an object id just as a fill does, so a list can hold both under one id.
inline CanvasCommand pushClip(uint64_t id, commands::Rect r) {
  commands::PushClip c{};
  c.objectId = id;
  c.rect = r;
  return CanvasCommand::of(c);
}

// Leaves the transforms and the rotation at their defaults, so that each test sets just the part
// it is about.
inline RenderAnimation animationOf(uint64_t id) {
  RenderAnimation a;
  a.objectId = id;
  a.durationMs = 300;
  return a;
}

// The first four numbers are the linear part, the last two the offset: x' = a·x + c·y + tx and y'
// = b·x + d·y + ty.
inline Affine translation(float x, float y) { return {1, 0, 0, 1, x, y}; }

// A main window with the canvas "console" at (20, 30), 320 × 240, holding a
// display list of rectangles.
struct Animations : ::testing::Test {
  Headless h;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {20, 30, 320, 240}));
    std::vector<CanvasCommand> list = {
        pushClip(3, {0, 0, 50, 50}),         // a clip never stands for an object
        fillRect(3, {100, 100, 10, 10}),     // the first command of object 3
        fillRect(4, {0, 0, 10, 10}),         // at the view's corner
        fillRect(5, {200, 150, 20, 10}),     //
        commands::CanvasCommand::popClip(),  //
    };
    ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(view(), list.data(), list.size()));
    // Reserving the window and creating the view may leave marks of their own. They are wiped so
    // that whatever a test finds here comes from its own calls.
    h.rt->damage.clear();
    h.rt->frameNeeded = false;
    h.rt->redrawLevel = 0;
  }

  // Looks the view up by label on each call and dereferences the index unchecked, so the view must
  // exist.
  runtime::view::RuntimeView& view() {
    return h.rt->views[*runtime::canvas_frame::runtimeFindViewIndex(*h.rt, 1, "console")];
  }

  // The count is an argument of its own beside the list. Here the two agree; the loop tests
  // further down make them differ.
  Status apply(const std::vector<RenderAnimation>& list, std::string_view label = "console", uint64_t window = 1) {
    return ua::applyRenderAnimations(*h.rt, window, label, list, list.size());
  }

  std::vector<DamageRect> damage() const { return {h.rt->damage.begin(), h.rt->damage.end()}; }

  // Takes window coordinates, so a test adds the view's origin (20, 30) to what it works out
  // inside the view. The tolerance absorbs float rounding.
  static void expectRect(const DamageRect& d, float x, float y, float w, float hgt, float tolerance = 1e-4f) {
    EXPECT_NEAR(d.x, x, tolerance);
    EXPECT_NEAR(d.y, y, tolerance);
    EXPECT_NEAR(d.width, w, tolerance);
    EXPECT_NEAR(d.height, hgt, tolerance);
  }
};

TEST_F(Animations, TheViewIsResolvedBeforeAnythingElse) {
  ASSERT_TRUE(h.view(1, "plain", platform::types::ViewKind::button));
  // Creating the second view may have marked the runtime again, and the checks at the end need a
  // clean start.
  h.rt->damage.clear();
  h.rt->frameNeeded = false;
  // One label too long to be accepted, which must be told apart from a label that is merely
  // unknown.
  const std::string longLabel(65, 'c');
  const struct {
    std::string_view label;
    uint64_t window;
    ErrorName error;
  } cases[] = {
      {"console", 9, ErrorName::WindowNotFound},    {"", 1, ErrorName::InvalidViewOptions},
      {longLabel, 1, ErrorName::ViewLabelTooLarge}, {"missing", 1, ErrorName::ViewNotFound},
      {"plain", 1, ErrorName::InvalidViewOptions},
  };
  for (const auto& c : cases) {
    // Even a list over the cap answers the view's error first.
    std::vector<RenderAnimation> many(ua::kMaxRenderAnimations + 1, animationOf(3));
    const Status r = ua::applyRenderAnimations(*h.rt, c.window, c.label, many, many.size());
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label;
  }
  // A refused call must leave no trace: neither damage nor a wanted frame, in any of the five
  // cases.
  EXPECT_TRUE(damage().empty());
  EXPECT_FALSE(h.rt->frameNeeded);
}

TEST_F(Animations, TheViewsOwnEntriesStayAfterTheApps) {
  // The view's caret blink (object 3) and a spinner's turn (object 5), and
  // an app's earlier animation of object 4.
  auto& anim = view().animations;
  // The app's entry goes in first, so the view's own entries have to be picked out by id and not
  // by position.
  for (const uint64_t id : {4, 3, 5}) ASSERT_TRUE(anim.list.push(animationOf(id)));
  anim.caretAnimationId = 3;
  ASSERT_TRUE(anim.ambientAnimationIds.push(5));
  const auto ids = [&] {
    std::vector<uint64_t> out;
    for (const RenderAnimation& a : anim.list) out.push_back(a.objectId);
    return out;
  };

  // Object 4 is neither the caret's id nor an ambient one, so it counts as the app's and is
  // replaced. Entries 3 and 5 follow the new ones in their old order.
  ASSERT_TRUE(apply({animationOf(7), animationOf(8)}));
  EXPECT_EQ(ids(), (std::vector<uint64_t>{7, 8, 3, 5}));
  ASSERT_TRUE(apply({}));
  EXPECT_EQ(ids(), (std::vector<uint64_t>{3, 5}));

  // With only its own entries, an empty list from the app changes nothing.
  h.rt->damage.clear();
  h.rt->frameNeeded = false;
  ASSERT_TRUE(apply({}));
  EXPECT_EQ(ids(), (std::vector<uint64_t>{3, 5}));
  EXPECT_TRUE(damage().empty());
  EXPECT_FALSE(h.rt->frameNeeded);

  // The app's list comes first: a full one leaves room for one of them, then none.
  ASSERT_TRUE(apply(std::vector<RenderAnimation>(ua::kMaxRenderAnimations - 1, animationOf(9))));
  // 2047 entries of the app plus the caret's make 2048; the spinner's entry finds no room and is
  // dropped.
  ASSERT_EQ(anim.list.size(), ua::kMaxRenderAnimations);
  EXPECT_EQ(anim.list[ua::kMaxRenderAnimations - 1].objectId, 3u);
  ASSERT_TRUE(apply(std::vector<RenderAnimation>(ua::kMaxRenderAnimations, animationOf(9))));
  ASSERT_EQ(anim.list.size(), ua::kMaxRenderAnimations);
  // The last slot belongs to the app now, so the caret's entry went without the call failing.
  EXPECT_EQ(anim.list[ua::kMaxRenderAnimations - 1].objectId, 9u);
}

TEST_F(Animations, OverTheCapOrWithObjectZeroTheViewKeepsItsList) {
  ASSERT_TRUE(apply({animationOf(3)}));
  ASSERT_EQ(view().animations.list.size(), 1u);
  // A mark that a refused call must leave alone, while an accepted one sets it back to 0.
  view().animations.planned = 5;

  std::vector<RenderAnimation> many(ua::kMaxRenderAnimations + 1, animationOf(4));
  Status r = apply(many);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::RenderAnimationListFull);

  // The good entry stands before the bad one, so a handover that copied while checking would leave
  // object 4 in the view's list.
  r = apply({animationOf(4), animationOf(0)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InvalidViewOptions);

  ASSERT_EQ(view().animations.list.size(), 1u);
  EXPECT_EQ(view().animations.list[0].objectId, 3u);
  EXPECT_EQ(view().animations.planned, 5u);

  // Exactly 2048 fit, and the planner's counter starts over.
  std::vector<RenderAnimation> full(ua::kMaxRenderAnimations, animationOf(5));
  ASSERT_TRUE(apply(full));
  EXPECT_EQ(view().animations.list.size(), ua::kMaxRenderAnimations);
  EXPECT_EQ(view().animations.planned, 0u);
}

TEST_F(Animations, AnObjectNotInTheListDamagesTheWholeView) {
  // The counter is compared with its value before the call, since the setup may already have asked
  // for frames.
  const uint64_t before = h.np->counters.surfaceFrameRequests;
  ASSERT_TRUE(apply({animationOf(77)}));
  ASSERT_EQ(damage().size(), 1u);
  expectRect(damage()[0], 20, 30, 320, 240);
  EXPECT_TRUE(h.rt->frameNeeded);
  // The setup put the level at 0, so the 3 comes from this call.
  EXPECT_EQ(h.rt->redrawLevel, 3);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, before + 1);
  EXPECT_TRUE(view().surface.frameRequested);
}

TEST_F(Animations, DamageCoversTheObjectUnderBothTransforms) {
  // Object 3 is found by its fill, not its clip: bounds (100, 100, 10, 10).
  RenderAnimation a = animationOf(3);
  a.hasFrom = true;
  a.from = translation(-30, 5);  // (70, 105) .. (80, 115)
  a.hasTo = true;
  // The scaling is about the view's origin, not the object's centre, so the rectangle moves as
  // well as grows: 100 · 2 = 200 and 110 · 2 = 220.
  a.to = {2, 0, 0, 2, 0, 0};  // (200, 200) .. (220, 220)
  ASSERT_TRUE(apply({a}));
  // One rectangle covers three places. Its left edge 70 comes from the first transform and its
  // right edge 220 from the second, but the top edge 100 can come only from the object where it
  // stands, as the transforms start at 105 and 200.
  ASSERT_EQ(damage().size(), 1u);
  // Union (70, 100) .. (220, 220), in window coordinates.
  expectRect(damage()[0], 20 + 70, 30 + 100, 150, 120);
}

TEST_F(Animations, AQuarterTurnTransformMapsTheCorners) {
  // The corner (10, 20) goes to (-20, 10), so width and height change places and the box lies left
  // of the origin.
  const commands::Rect r = ua::transformedBounds({0, 0, 10, 20}, {0, 1, -1, 0, 0, 0});
  EXPECT_NEAR(r.x, -20, 1e-5);
  EXPECT_NEAR(r.y, 0, 1e-5);
  EXPECT_NEAR(r.width, 20, 1e-5);
  EXPECT_NEAR(r.height, 10, 1e-5);
  // A NaN must show in the result and not get lost in a comparison of minimum and maximum, or
  // broken bounds would pass for usable ones.
  const commands::Rect bad =
      ua::transformedBounds({0, 0, 10, 10}, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0});
  EXPECT_FALSE(std::isfinite(bad.x));
}

TEST_F(Animations, ARotationSweepsTheSquareAroundItsCentre) {
  // A rotation about the centre of object 3's 10 × 10 rectangle.
  RenderAnimation a = animationOf(3);
  // Neither transform is set, so the damage has to come from the rotation alone.
  a.rotateClockwise = true;
  a.rotationCenter = {105, 105};
  ASSERT_TRUE(apply({a}));
  ASSERT_EQ(damage().size(), 1u);
  const DamageRect d = damage()[0];

  // python3 does the arithmetic on its own: the half side is the farthest
  // corner's distance from the centre, the square 2·√50 wide.
  TempDir dir;
  // The last two arguments are the view's origin. The half side is √50 ≈ 7.071, so the square
  // starts at about (117.93, 127.93) and is 14.14 wide.
  const auto py = runPython(dir,
                            "import math, sys\n"
                            "x, y, w, h, cx, cy, ox, oy = map(float, sys.argv[1].split(','))\n"
                            "half = max(math.hypot(px - cx, py - cy) for px in (x, x + w) for py in (y, y + h))\n"
                            "assert abs(2 * half - 2 * math.sqrt(50)) < 1e-9\n"
                            "print(ox + cx - half, oy + cy - half, 2 * half, 2 * half)\n",
                            "100,100,10,10,105,105,20,30");
  // A failed assert in the script ends it with a status other than 0, which stops the test before
  // the numbers are read.
  ASSERT_EQ(py.status, 0) << py.out;
  std::istringstream in(py.out);
  float x = 0, y = 0, w = 0, hh = 0;
  in >> x >> y >> w >> hh;
  expectRect(d, x, y, w, hh);
  EXPECT_NEAR(d.width, 2 * std::sqrt(50.0f), 1e-4);
}

TEST_F(Animations, ARotationAtTheViewsCornerIsClippedToTheView) {
  RenderAnimation a = animationOf(4);  // (0, 0, 10, 10)
  a.rotateCounterClockwise = true;
  a.rotationCenter = {5, 5};
  ASSERT_TRUE(apply({a}));
  ASSERT_EQ(damage().size(), 1u);
  // The square reaches from 5 − 7.07 to 5 + 7.07. The part below 0 is cut off at the view's edges,
  // which leaves 0 to 12.07 on both axes.
  const float far = 5 + std::sqrt(50.0f);
  expectRect(damage()[0], 20, 30, far, far);
}

TEST_F(Animations, DamageOutsideTheViewFallsBackToTheWholeView) {
  RenderAnimation a = animationOf(4);
  a.hasTo = true;
  // Moves the object wholly out of view. The union runs from (-500, -500) to (10, 10), and
  // clipping it to the view leaves 10 × 10 at the corner.
  a.to = translation(-500, -500);
  ASSERT_TRUE(apply({a}));
  ASSERT_EQ(damage().size(), 1u);
  // The union still holds the object where it is now, inside the view.
  expectRect(damage()[0], 20, 30, 10, 10);

  h.rt->damage.clear();
  RenderAnimation hostile = animationOf(5);
  hostile.hasFrom = true;
  // An infinite factor gives bounds that cannot be united or clipped to a usable rectangle, so the
  // whole view is damaged instead.
  hostile.from = {std::numeric_limits<float>::infinity(), 0, 0, 1, 0, 0};
  ASSERT_TRUE(apply({hostile}));
  ASSERT_EQ(damage().size(), 1u);
  expectRect(damage()[0], 20, 30, 320, 240);
}

TEST_F(Animations, NoAnimationsAfterSampledStatesDamagesTheOldStatesOnce) {
  ASSERT_TRUE(apply({animationOf(5)}));
  // The planner drew object 5 moved by (10, 20).
  ASSERT_TRUE(view().animations.sampled.push({.objectId = 5, .transform = translation(10, 20), .hasTransform = true}));
  // Removes the damage of the first call, so the single rectangle below is the one caused by the
  // empty list.
  h.rt->damage.clear();
  ASSERT_TRUE(apply({}));
  ASSERT_EQ(damage().size(), 1u);
  // (200, 150, 20, 10) ∪ (210, 170, 20, 10).
  expectRect(damage()[0], 220, 180, 30, 30);
  EXPECT_TRUE(view().animations.list.empty());
  // The planner's next frame samples nothing; then there is nothing to do.
  view().animations.sampled.clear();
  h.rt->damage.clear();
  h.rt->frameNeeded = false;
  // With the list and the sampled states both empty, the call must not ask for a frame. An app
  // without animations would otherwise cause a redraw after each rebuild.
  const uint64_t requests = h.np->counters.surfaceFrameRequests;
  ASSERT_TRUE(apply({}));
  EXPECT_TRUE(damage().empty());
  EXPECT_FALSE(h.rt->frameNeeded);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests);
}

TEST_F(Animations, SampledStatesWhoseObjectsWentDamageTheWholeView) {
  // No command in the list has id 99, so there are no bounds to work out where the object was
  // drawn.
  ASSERT_TRUE(view().animations.sampled.push({.objectId = 99}));
  ASSERT_TRUE(apply({}));
  ASSERT_EQ(damage().size(), 1u);
  expectRect(damage()[0], 20, 30, 320, 240);
}

TEST_F(Animations, WithEightRectanglesQueuedTheFrameIsStillRequested) {
  // Fills the damage queue before the call. The rectangles differ in x, so a replaced or merged
  // one would show.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(h.rt->damage.push({float(i), 0, 1, 1}));
  const uint64_t before = h.np->counters.surfaceFrameRequests;
  ASSERT_TRUE(apply({animationOf(3)}));
  EXPECT_EQ(damage().size(), 8u);
  // The last queued rectangle is unchanged and there is no ninth: the new damage is left out, yet
  // the frame request and the redraw level still go through.
  expectRect(damage()[7], 7, 0, 1, 1);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, before + 1);
  EXPECT_EQ(h.rt->redrawLevel, 3);
}

TEST_F(Animations, TheFrameRequestsAnswers) {
  using Refusal = Status (*)(void*, uint64_t, std::string_view) noexcept;
  // An unsupported service counts as success but leaves the view unmarked, another error is passed
  // on, and with no service set the view is marked as if the request had been made.
  const struct {
    Refusal service;
    bool ok;
    bool marked;
  } cases[] = {
      {[](void*, uint64_t, std::string_view) noexcept -> Status { return fail(ErrorName::UnsupportedService); }, true,
       false},
      {[](void*, uint64_t, std::string_view) noexcept -> Status { return fail(ErrorName::InvalidViewOptions); }, false,
       false},
      {nullptr, true, true},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the flag can't carry over from the setup or an earlier case.
    view().surface.frameRequested = false;
    h.services().requestGpuSurfaceFrame = c.service;
    const Status r = apply({animationOf(3)});
    EXPECT_EQ(bool(r), c.ok);
    EXPECT_EQ(view().surface.frameRequested, c.marked);
    // The list is handed over before the request either way.
    EXPECT_EQ(view().animations.list.size(), 1u);
  }
}

// --- Through the loop: `animationsFn` after every main rebuild.

struct AnimModel {
  std::vector<RenderAnimation> animations;
  // Lets a test answer a count that differs from the number of entries written.
  size_t claimed = 0;  // what the hook answers; the list's size when 0
  uint64_t seenViewId = 0;
  int calls = 0;
};
struct AnimMsg {
  int n = 0;
};

size_t animHook(const AnimModel& m, const ui::Tree&, uint64_t viewId, RenderAnimation* out, size_t capacity) {
  // The app holds its model as a plain, non-const object, which is what makes writing through the
  // cast defined.
  auto& mm = const_cast<AnimModel&>(m);
  ++mm.calls;
  mm.seenViewId = viewId;
  // Writes no more than the buffer takes, even when claimed then answers a larger number.
  const size_t n = std::min(m.animations.size(), capacity);
  for (size_t i = 0; i < n; ++i) out[i] = m.animations[i];
  return m.claimed != 0 ? m.claimed : n;
}

Status animView(Widget& out, ui::Ui& b, const AnimModel&) {
  // The children come from the builder's memory because the tree is read after this function has
  // returned. An empty span means that the allocation failed.
  std::span<Widget> kids = b.widgets(1);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  kids[0].kind = WidgetKind::button;
  kids[0].id = 7;
  kids[0].frame = {0, 0, 40, 20};
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = kids;
  return {};
}

// Does nothing on purpose: the tests change app->model directly and send a message just to bring
// about a rebuild.
void animUpdate(AnimModel&, const AnimMsg&) {}

using AnimApp = ua::UiAppWithFeatures<AnimModel, AnimMsg>;

struct LoopAnimations : ::testing::Test {
  Headless h;
  AnimApp* app = nullptr;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    AnimApp::Options o;
    o.canvasLabel = "console";
    o.appId = "dev.vorlin.animations";
    o.updateNoEffects = &animUpdate;
    o.view = &animView;
    o.animationsFn = &animHook;
    app = AnimApp::create(o);
    ASSERT_NE(app, nullptr);
    // The first surface frame makes the app build its tree, so a test starts with one rebuild done
    // and the hook called once.
    const RuntimeEvent f = surfaceFrameEvent(1, "console", 320, 240);
    ASSERT_TRUE(AnimApp::eventFn(app, h.rt, &f));
  }
  void TearDown() override { AnimApp::destroy(app); }

  runtime::view::RuntimeView& view() {
    return h.rt->views[*runtime::canvas_frame::runtimeFindViewIndex(*h.rt, 1, "console")];
  }
  // The first drawing command the button painted.
  uint64_t buttonObject() {
    for (uint64_t i = 0; i < view().displayList.commandCount; ++i) {
      const CanvasCommand& c = view().displayList.commands[i];
      // Widget 7's commands are those with ids 112 to 127, since the id divided by 16 gives the
      // widget. Clips are passed over because they don't stand for an object. The caller must
      // check for 0, which means nothing was found.
      if (c.carriesObjectId() && !c.is(commands::CanvasCommandKind::push_clip) && c.objectId() / 16 == 7) {
        return c.objectId();
      }
    }
    return 0;
  }
};

TEST_F(LoopAnimations, EveryRebuildAsksTheHookAndHandsTheListToTheView) {
  EXPECT_EQ(app->model.calls, 1) << "the first frame's rebuild";
  // The hook is given the view's creation number, not its index in the runtime's list.
  EXPECT_EQ(app->model.seenViewId, view().creationNumber);
  const uint64_t object = buttonObject();
  ASSERT_NE(object, 0u);
  // The id must be one that was really painted; an unknown object would damage the whole view and
  // the width check at the end would fail.
  app->model.animations = {animationOf(object)};
  h.rt->damage.clear();
  ASSERT_TRUE(app->dispatch(*h.rt, AnimMsg{1}));
  EXPECT_EQ(app->model.calls, 2);
  ASSERT_EQ(view().animations.list.size(), 1u);
  EXPECT_EQ(view().animations.list[0].objectId, object);
  // The rebuild may queue damage of its own first, so the last rectangle is the one looked at. The
  // button is 40 wide, the view 320.
  ASSERT_FALSE(h.rt->damage.empty());
  // The button's area, not the whole view.
  EXPECT_LE(h.rt->damage[h.rt->damage.size() - 1].width, 40);
}

TEST_F(LoopAnimations, TheHooksErrorsEndTheRebuild) {
  app->model.animations = {animationOf(3)};
  ASSERT_TRUE(app->dispatch(*h.rt, AnimMsg{1}));
  // Taken after the good dispatch, so the difference at the end counts the two failing ones.
  const uint64_t rebuilds = app->state.rebuilds;

  // The hook still writes a single entry; the claimed count alone is over the cap and must be
  // refused before anyone reads that far.
  app->model.claimed = ua::kMaxRenderAnimations + 1;
  Status r = app->dispatch(*h.rt, AnimMsg{2});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::RenderAnimationListFull);

  // Back to 0, so that the hook answers the true size and the refusal comes from object 0.
  app->model.claimed = 0;
  app->model.animations = {animationOf(3), animationOf(0)};
  r = app->dispatch(*h.rt, AnimMsg{3});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InvalidViewOptions);

  // The tree was committed; the view kept the list it had.
  EXPECT_EQ(app->state.rebuilds, rebuilds + 2);
  EXPECT_TRUE(app->state.treeValid);
  // Still the entry of the first dispatch: neither failing list was taken over, not even its valid
  // first entry.
  ASSERT_EQ(view().animations.list.size(), 1u);
  EXPECT_EQ(view().animations.list[0].objectId, 3u);
}

}  // namespace vorlin::test::ui_app_animations_test
