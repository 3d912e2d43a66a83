// The canvas frame planner over one fixed, seeded display list of 2048
// commands on a 1280 x 800 surface: solid and linear-gradient rectangles,
// texts (some wrapped by their own layout), filled and stroked paths with a
// few curves each, images from a table of four, and a few clip and opacity
// scopes; every command that carries an object id has its own. The list
// keeps within a view's caps (path elements, gradient stops, text bytes),
// so a view could hold it as it is.
//
// Unchanged: the plan of a view that shows exactly what its committed frame
// showed (same list generation, surface and scale, no overrides), against a
// full plan of the list with cold caches (a plan state that never took a
// frame) in the same run. Goal: at most 0.02x.
//
// One change: the plan after one rectangle's colour changed and the list's
// generation moved on, against the state committed from the list before the
// change (its caches warm), against the same cold full plan. Planning only
// reads the state, so every step plans the same changed list against the
// same committed state. Goal: at most 0.5x.
//
// Full plan: the cold full plan against the display-list diff of the list
// with itself (every command paired by id and compared). Goal: at most 3x.
//
// No allocation per frame: the timed plans' heap allocations, counted after
// the first frame, are the "allocs" counters; they must stay 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_counter.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/splitmix64.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/text/metrics.hpp"

namespace {

using namespace vorlin;
using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::GradientStop;
using commands::Paint;
using commands::PathElement;
using commands::Point;
using commands::Rect;

constexpr uint64_t kListSize = 2048;
constexpr float kSurfaceWidth = 1280, kSurfaceHeight = 800;
constexpr uint64_t kSeed = 0x5eed'c0de'2048ull;
// Sixteen scopes, alternately a clip and an opacity, each around 48 of the
// 126 drawing commands of its sixteenth of the list.
constexpr uint64_t kScopes = 16;
constexpr uint64_t kDrawsPerScope = 126;
constexpr uint64_t kDrawsInScope = 48;
static_assert(kScopes * (kDrawsPerScope + 2) == kListSize);
constexpr uint64_t kStopsPerGradient = 2;
constexpr uint64_t kImages = 4;

// A fixed stream of numbers: the list is the same on every run.
class Random {
 public:
  explicit Random(uint64_t seed) noexcept : state_(seed) {}
  uint64_t next() noexcept { return splitmix64Mix(state_ += 0x9e3779b97f4a7c15ull); }
  uint64_t below(uint64_t n) noexcept { return next() % n; }
  float in(float lo, float hi) noexcept { return lo + (hi - lo) * static_cast<float>(next() >> 40) * 0x1p-24f; }
  // Whole device pixels, as painters mostly place things.
  float pixel(float lo, float hi) noexcept { return static_cast<float>(static_cast<int>(in(lo, hi))); }
  Color color() noexcept { return Color{in(0, 1), in(0, 1), in(0, 1), 1}; }

 private:
  uint64_t state_;
};

constexpr std::string_view kWords[] = {"Save",       "Open file…", "Preferences", "Dictation",  "12:45",
                                       "Microphone", "ready",      "Undo",        "Übersicht",  "Vocabulary",
                                       "Model",      "Transcribe", "Language",    "Shortcut ⌥", "History"};

// The list and the arrays its commands point into, each reserved to the
// view's cap first so that no pointer into it ever moves.
struct Scene {
  std::vector<CanvasCommand> list;
  std::vector<CanvasCommand> changedList;  // the list with one rectangle's colour changed
  uint64_t changedIndex = 0;
  std::vector<GradientStop> stops;
  std::vector<PathElement> elements;
  std::string text;
  std::vector<uint8_t> pixels;
  std::vector<frame::CanvasImageTableEntry> images;
  std::vector<commands::DisplayListChange> changes;
  frame::CanvasPlanState* cold = nullptr;  // never committed
  frame::CanvasPlanState* warm = nullptr;  // committed from `list`
  frame::CanvasFramePlanStorage storage{};
  Random random{kSeed};

  uint64_t nextId() const noexcept { return list.size() + 1; }

  Rect someRect(float minSide, float maxSide) noexcept {
    const float w = random.pixel(minSide, maxSide), h = random.pixel(minSide, maxSide);
    return Rect{random.pixel(0, kSurfaceWidth - w), random.pixel(0, kSurfaceHeight - h), w, h};
  }

  void fillRect(Paint paint) {
    commands::FillRect f{};
    f.objectId = nextId();
    f.paint = paint;
    f.rect = someRect(4, 160);
    list.push_back(CanvasCommand::of(f));
  }

  bool gradient() {
    if (stops.size() + kStopsPerGradient > commands::kMaxDisplayListGradientStops) return false;
    const GradientStop* first = stops.data() + stops.size();
    stops.push_back(GradientStop{0, random.color()});
    stops.push_back(GradientStop{1, random.color()});
    commands::FillRect f{};
    f.objectId = nextId();
    f.rect = someRect(24, 240);
    f.paint = Paint::ofGradient(commands::LinearGradient{first, kStopsPerGradient, Point{f.rect.x, f.rect.y},
                                                         Point{f.rect.x, f.rect.y + f.rect.height}});
    list.push_back(CanvasCommand::of(f));
    return true;
  }

  void drawText() {
    const uint64_t start = text.size();
    for (uint64_t words = 1 + random.below(3), w = 0; w < words; ++w) {
      if (w != 0) text += ' ';
      text += kWords[random.below(std::size(kWords))];
    }
    commands::DrawText t{};
    t.objectId = nextId();
    t.fontId = text_metrics::fontIdOf(text_metrics::BuiltInFontId::sansRegular);
    t.text = text.data() + start;
    t.textLen = text.size() - start;
    t.size = random.pixel(11, 18);
    t.origin = Point{random.pixel(0, kSurfaceWidth - 200), random.pixel(t.size, kSurfaceHeight)};
    t.color = random.color();
    // Every eighth text wraps in a column of its own.
    if (list.size() % 8 == 0) {
      t.hasLayout = true;
      t.layout = commands::TextLayoutOptions{
          nullptr, 96, 0, commands::TextWrap::word, commands::TextAlign::start, commands::TextOverflow::ellipsis};
    }
    list.push_back(CanvasCommand::of(t));
  }

  bool path(bool stroke) {
    constexpr uint64_t kElements = 6;
    if (elements.size() + kElements > commands::kMaxDisplayListPathElements) return false;
    const Rect box = someRect(16, 120);
    const auto at = [&](float u, float v) noexcept { return Point{box.x + u * box.width, box.y + v * box.height}; };
    const PathElement* first = elements.data() + elements.size();
    using V = commands::CanvasPathVerb;
    elements.push_back(PathElement{at(0, 1), {}, {}, V::move_to});
    elements.push_back(PathElement{at(0.2f, 0.1f), {}, {}, V::line_to});
    elements.push_back(PathElement{at(0.5f, random.in(0, 0.5f)), at(0.7f, 0.1f), {}, V::quad_to});
    elements.push_back(PathElement{at(1, 0.3f), at(random.in(0.5f, 1), 1), at(0.8f, 1), V::cubic_to});
    elements.push_back(PathElement{at(0.3f, 0.9f), {}, {}, V::line_to});
    elements.push_back(PathElement{{}, {}, {}, V::close});
    if (stroke) {
      commands::StrokePath s{};
      s.objectId = nextId();
      s.elements = first;
      s.elementCount = kElements;
      s.stroke = commands::Stroke{Paint::ofColor(random.color()), random.pixel(1, 4)};
      s.roundCap = random.below(2) == 0;
      list.push_back(CanvasCommand::of(s));
    } else {
      commands::FillPath f{};
      f.objectId = nextId();
      f.elements = first;
      f.elementCount = kElements;
      f.paint = Paint::ofColor(random.color());
      list.push_back(CanvasCommand::of(f));
    }
    return true;
  }

  void drawImage() {
    commands::DrawImage d{};
    d.objectId = nextId();
    d.imageId = images[random.below(images.size())].imageId;
    d.dest = someRect(16, 64);
    d.opacity = 1;
    d.fit = commands::ImageFit::cover;
    d.sampling = commands::ImageSampling::linear;
    list.push_back(CanvasCommand::of(d));
  }

  void drawing() {
    const uint64_t pick = random.below(100);
    if (pick < 30) return drawText();
    if (pick < 35 && path(false)) return;
    if (pick < 40 && path(true)) return;
    if (pick < 48) return drawImage();
    if (pick < 52 && gradient()) return;
    fillRect(Paint::ofColor(random.color()));
  }

  void makeImages() {
    // Three images hashed by their pixels, one a producer fingerprints.
    const struct {
      uint64_t width, height, fingerprint;
    } kTable[kImages] = {{16, 16, 0}, {8, 8, 0}, {24, 12, 0}, {32, 32, 0x1d'ea'5e'ed}};
    uint64_t bytes = 0;
    for (const auto& t : kTable) bytes += t.fingerprint != 0 ? 0 : 4 * t.width * t.height;
    pixels.reserve(bytes);
    for (uint64_t i = 0; i < kImages; ++i) {
      frame::CanvasImageTableEntry e;
      e.imageId = 100 + i;
      e.width = kTable[i].width;
      e.height = kTable[i].height;
      e.contentFingerprint = kTable[i].fingerprint;
      if (e.contentFingerprint == 0) {
        e.pixels = pixels.data() + pixels.size();
        e.pixelLength = 4 * e.width * e.height;
        for (uint64_t b = 0; b < e.pixelLength; ++b) pixels.push_back(static_cast<uint8_t>(random.next()));
      }
      images.push_back(e);
    }
  }

  void makeList() {
    list.reserve(kListSize);
    stops.reserve(commands::kMaxDisplayListGradientStops);
    elements.reserve(commands::kMaxDisplayListPathElements);
    text.reserve(commands::kMaxDisplayListTextBytes);
    for (uint64_t s = 0; s < kScopes; ++s) {
      const uint64_t before = (kDrawsPerScope - kDrawsInScope) / 2;
      for (uint64_t i = 0; i < before; ++i) drawing();
      const bool clip = s % 2 == 0;
      if (clip) {
        commands::PushClip c{};
        c.objectId = nextId();
        c.rect = Rect{random.pixel(0, 160), random.pixel(0, 100), random.pixel(960, 1100), random.pixel(600, 680)};
        c.radii = commands::uniformRadii(s % 4 == 0 ? 8.0f : 0.0f);
        list.push_back(CanvasCommand::of(c));
      } else {
        list.push_back(CanvasCommand::of(commands::PushOpacity{random.in(0.4f, 0.9f)}));
      }
      for (uint64_t i = 0; i < kDrawsInScope; ++i) drawing();
      list.push_back(clip ? CanvasCommand::popClip() : CanvasCommand::popOpacity());
      for (uint64_t i = before + kDrawsInScope; i < kDrawsPerScope; ++i) drawing();
    }
    // The solid rectangle nearest the middle changes its colour.
    changedList = list;
    for (uint64_t i = kListSize / 2; i < kListSize; ++i) {
      CanvasCommand& c = changedList[i];
      if (!c.is(CanvasCommandKind::fill_rect) || c.fillRect.paint.isGradient()) continue;
      Color& color = c.fillRect.paint.solid;
      color = Color{1 - color.r, color.g, 1 - color.b, color.a};
      changedIndex = i;
      break;
    }
  }

  Scene() {
    makeImages();
    makeList();
    changes.resize(commands::kMaxDisplayListChanges);
    cold = pageNew<frame::CanvasPlanState>();
    warm = pageNew<frame::CanvasPlanState>();
    storage = runtime::canvas_frame::canvasFramePlanScratch().storage();
  }

  frame::CanvasPlanView view(const std::vector<CanvasCommand>& commands, uint64_t generation) const noexcept {
    frame::CanvasPlanView v;
    v.displayList = commands::DisplayList{commands.data(), commands.size()};
    v.generation = generation;
    v.surfaceWidth = v.frameWidth = kSurfaceWidth;
    v.surfaceHeight = v.frameHeight = kSurfaceHeight;
    return v;
  }
  frame::CanvasFramePlanOptions options(uint64_t frameIndex) const noexcept {
    frame::CanvasFramePlanOptions o;
    o.frameIndex = frameIndex;
    o.timestampNs = frameIndex * 8'333'333;
    o.images = images;
    return o;
  }

  // The frames the benchmarks plan: the list as first shown, the list
  // shown again, the changed list after it.
  Result<frame::CanvasFrame> planFirst(const frame::CanvasPlanState& state) const noexcept {
    return frame::planCanvasFrame(view(list, 1), state, options(1), storage);
  }
  Result<frame::CanvasFrame> planAgain() const noexcept {
    return frame::planCanvasFrame(view(list, 1), *warm, options(2), storage);
  }
  Result<frame::CanvasFrame> planChanged() const noexcept {
    return frame::planCanvasFrame(view(changedList, 2), *warm, options(2), storage);
  }
  Result<commands::DisplayListDiff> diffWithItself() noexcept {
    return commands::DisplayList::diff(list.data(), list.size(), commands::DisplayList{list.data(), list.size()},
                                       changes);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

bool checkFailed(const char* what) {
  std::fprintf(stderr, "check: %s\n", what);
  return false;
}

uint64_t countKind(const std::vector<CanvasCommand>& list, CanvasCommandKind k) {
  uint64_t n = 0;
  for (const CanvasCommand& c : list) n += c.is(k) ? 1 : 0;
  return n;
}

// Builds the scene, plans and commits its first frame, and checks that each
// timed step does what it claims.
bool sceneWorks() {
  Scene& s = scene();
  if (s.list.size() != kListSize) return checkFailed("the list does not hold 2048 commands");
  if (s.changedIndex == 0) return checkFailed("no solid rectangle to change in the list's second half");
  std::vector<uint64_t> ids;
  for (const CanvasCommand& c : s.list) {
    if (c.carriesObjectId()) ids.push_back(c.objectId());
  }
  std::sort(ids.begin(), ids.end());
  if (ids.empty() || ids.front() == 0 || std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    return checkFailed("an object id is 0 or repeated");
  }
  using K = CanvasCommandKind;
  for (const K k :
       {K::push_clip, K::push_opacity, K::fill_rect, K::fill_path, K::stroke_path, K::draw_image, K::draw_text}) {
    if (countKind(s.list, k) == 0) return checkFailed("a kind of command is missing from the list");
  }
  if (s.stops.size() != commands::kMaxDisplayListGradientStops)
    return checkFailed("fewer gradients than the stops allow");

  const auto cold = s.planFirst(*s.cold);
  if (!cold || cold->unchanged || !cold->fullRepaint) return checkFailed("the cold full plan failed");
  const frame::CanvasFrameResources& r = cold->resources;
  std::fprintf(stderr,
               "the list: %llu texts, %llu paths, %llu images, %zu gradients; the full plan: %zu render commands, "
               "%zu batches, %zu pipelines, %zu path geometries, %zu images, %zu layers, %zu render resources, "
               "%zu glyphs, %zu text layouts\n",
               static_cast<unsigned long long>(countKind(s.list, K::draw_text)),
               static_cast<unsigned long long>(countKind(s.list, K::fill_path) + countKind(s.list, K::stroke_path)),
               static_cast<unsigned long long>(countKind(s.list, K::draw_image)), s.stops.size() / kStopsPerGradient,
               cold->renderCommands.size(), cold->batches.size(), cold->pipelines.size(), r.pathGeometry.list.size(),
               r.images.list.size(), r.layers.list.size(), r.renderResources.list.size(), r.glyphAtlas.list.size(),
               r.textLayouts.plans.size());
  if (cold->renderCommands.size() < kListSize * 3 / 4) return checkFailed("most of the list does not show");
  const uint64_t renderCommands = cold->renderCommands.size();

  // The first frame, committed: the warm state.
  const auto first = s.planFirst(*s.warm);
  if (!first || !frame::commitCanvasFrame(*first, *s.warm)) return checkFailed("the first frame did not commit");
  const auto again = s.planAgain();
  if (!again || !again->unchanged) return checkFailed("the unchanged view was planned again");
  const auto changed = s.planChanged();
  if (!changed || changed->unchanged || changed->renderCommands.size() != renderCommands) {
    return checkFailed("the changed list's plan failed or lost commands");
  }
  // Warm caches: every resource the change did not touch is kept, none
  // uploaded again (the changed rectangle has no resource of its own, but
  // its layer changes when it sits in one).
  uint64_t uploads = 0, retains = 0;
  for (int k = 0; k < frame::kCanvasResourceKindCount; ++k) {
    const frame::CanvasCacheActionCounts n =
        frame::countCacheActions(changed->resources.cache(static_cast<frame::CanvasResourceKind>(k)));
    uploads += n.upload;
    retains += n.retain;
  }
  std::fprintf(stderr, "the re-plan after one change: %llu uploads, %llu retains\n",
               static_cast<unsigned long long>(uploads), static_cast<unsigned long long>(retains));
  if (uploads > 1 || retains == 0) return checkFailed("the re-plan did not find the warm caches");

  const auto same = s.diffWithItself();
  if (!same || same->count != 0) return checkFailed("the list differs from itself");
  const auto one = commands::DisplayList::diff(
      s.list.data(), s.list.size(), commands::DisplayList{s.changedList.data(), s.changedList.size()}, s.changes);
  if (!one || one->count != 1 || one->changes[0].kind != commands::DisplayListChangeKind::changed) {
    return checkFailed("the changed list's diff is not one change");
  }
  return true;
}

// The timed plans; `plan` is one of the scene's.
template <class Plan>
void timePlan(benchmark::State& state, Plan plan, bool wantUnchanged) {
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) {
    const Result<frame::CanvasFrame> f = plan();
    if (!f || f->unchanged != wantUnchanged) {
      state.SkipWithError("the plan failed or planned the wrong frame");
      return;
    }
    benchmark::DoNotOptimize(f->renderCommands.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = static_cast<double>(bench::gAllocations.load() - before);
}

void BM_PlanUnchanged(benchmark::State& state) {
  timePlan(
      state, [] { return scene().planAgain(); }, true);
}
BENCHMARK(BM_PlanUnchanged);

void BM_ReplanOneChanged(benchmark::State& state) {
  timePlan(
      state, [] { return scene().planChanged(); }, false);
}
BENCHMARK(BM_ReplanOneChanged);

void BM_PlanFullCold(benchmark::State& state) {
  timePlan(
      state, [] { return scene().planFirst(*scene().cold); }, false);
}
BENCHMARK(BM_PlanFullCold);

void BM_DiffSameList(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    const auto d = s.diffWithItself();
    if (!d || d->count != 0) {
      state.SkipWithError("the diff failed");
      return;
    }
    benchmark::DoNotOptimize(d->count);
  }
}
BENCHMARK(BM_DiffSameList);

}  // namespace

int main(int argc, char** argv) {
  if (!sceneWorks()) return 1;
  return bench::runWithTimings(argc, argv, [](const bench::TimingReporter& t) {
    const bench::RatioGoal pairs[] = {
        {.measured = "BM_PlanUnchanged", .anchor = "BM_PlanFullCold", .goal = 0.02, .ratioDigits = 4, .goalDigits = 2},
        {.measured = "BM_ReplanOneChanged", .anchor = "BM_PlanFullCold", .goal = 0.5},
        {.measured = "BM_PlanFullCold", .anchor = "BM_DiffSameList", .goal = 3},
    };
    bench::printRatios(t, pairs);
    for (const char* name : {"BM_PlanUnchanged", "BM_ReplanOneChanged", "BM_PlanFullCold"}) {
      if (const auto allocs = t.counter(name, "allocs")) {
        std::printf("allocations in %s after the first frame: %.0f (goal: 0)\n", name, *allocs);
      }
    }
  });
}
