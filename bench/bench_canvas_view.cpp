// A canvas view's widget runtime over the main window's heaviest screen, the
// vocabulary with full lists (60 terms with heard-as forms, 30 snippets of
// 400 bytes, 20 profiles), on the headless platform.
//
// Copy: the laid-out tree copied into a canvas view (the view's copy alone,
// and the whole install that carries scroll state and ids over), against
// the layout pass of the same tree. Goal: at most 0.5x each.
// Hover refresh: the hovered widget set to the other of two buttons and the
// view's display list refreshed (repaint, diff, store, damage), against
// painting the same tree with the same render state alone. Goal: at most
// 1.5x.
// Switch toggle: a switch of the settings screen flipped with its dirty
// bounds (the view's semantics collected again), against a full refresh of
// that view. Goal: at most 0.05x. The vocabulary screen has no switch, so
// the settings screen sits in a second canvas view of the same window.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "main_view_scene.hpp"
#include "timing_reporter.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

namespace rt = vorlin::runtime;

constexpr vorlin::Rect kWindowRect = vorlin::bench::kMainWindow;
constexpr uint64_t kWindow = 1;
// The view the copy benchmarks install into, the vocabulary view the hover
// moves in, and the settings view whose switch is toggled.
constexpr const char* kCopyLabel = "copy";
constexpr const char* kVocabularyLabel = "vocabulary";
constexpr const char* kSettingsLabel = "settings";

vorlin::commands::CanvasCommand gCommands[vorlin::WidgetCommandWriter::kDefaultCommandCapacity];

// One screen of the app: its finalised tree (the arena keeps its texts
// alive) and its laid-out nodes.
struct Screen {
  vorlin::ui::Arena arena;
  const vorlin::Widget* root = nullptr;
  vorlin::WidgetLayoutNode nodes[vorlin::widget_runtime::kMaxLayoutNodes];
  size_t count = 0;

  std::span<const vorlin::WidgetLayoutNode> laidOut() const noexcept { return {nodes, count}; }
};

struct Scene : vorlin::bench::MainViewScene {
  vorlin::platform::null_platform::NullPlatform* platform = nullptr;
  rt::Runtime* runtime = nullptr;
  Screen* vocabulary = new Screen();
  Screen* settings = new Screen();

  size_t layOut(const vorlin::Widget& root, vorlin::WidgetLayoutNode* out) const noexcept {
    return MainViewScene::layOut(root, std::span(out, vorlin::widget_runtime::kMaxLayoutNodes));
  }
  bool prepare(Screen& s, wrenly::main::Page page) noexcept {
    model->page = page;
    s.root = build(s.arena);
    s.count = s.root != nullptr ? layOut(*s.root, s.nodes) : 0;
    return s.count != 0;
  }

  // The headless platform with the main window and its three canvas views.
  bool start() noexcept {
    platform = vorlin::platform::null_platform::NullPlatform::create({});
    runtime = vorlin::pageAlloc<rt::Runtime>();
    if (platform == nullptr || runtime == nullptr) return false;
    rt::RuntimeOptions o;
    o.platform = platform->platform();
    rt::Runtime::initAt(runtime, o);
    if (!rt::window_storage::reserveWindow(*runtime, kWindow, "main", "Main", nullptr, true,
                                           rt::window_storage::WindowSourceMode::optional)) {
      return false;
    }
    for (const char* label : {kCopyLabel, kVocabularyLabel, kSettingsLabel}) {
      rt::view::ViewSpec surface;
      surface.windowId = kWindow;
      surface.label = label;
      surface.kind = vorlin::platform::types::ViewKind::gpu_surface;
      surface.frame = {0, 0, kWindowRect.width, kWindowRect.height};
      surface.gpuSurface = {
          .backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
      if (!rt::window_view_runtime::createView(*runtime, surface)) return false;
    }
    return true;
  }

  size_t viewIndex(const char* label) const noexcept {
    return *rt::canvas_frame::canvasViewIndex(*runtime, kWindow, label);
  }
  rt::view::RuntimeView& view(const char* label) noexcept { return runtime->views[viewIndex(label)]; }

  // Installs `s` in view `label` and emits its first display list, so that
  // refreshes paint with the app's tokens.
  bool show(const char* label, const Screen& s) noexcept {
    view(label).windowActive = true;
    return rt::canvas_widget_state::setCanvasWidgetLayout(*runtime, kWindow, label, s.laidOut()) &&
           rt::canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(*runtime, kWindow, label, tokens, {});
  }

  // The hover moves between two buttons; the refresh repaints the view.
  uint64_t hoverIds[2] = {};
  uint64_t settingsHoverIds[2] = {};
  uint64_t switchId = 0;

  // The damage and frame request a refresh leaves, cleared as a frame would.
  void settle() noexcept {
    runtime->damage.clear();
    runtime->frameNeeded = false;
    runtime->redrawLevel = 0;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// The ids of the first two enabled buttons of `nodes`.
bool twoButtons(std::span<const vorlin::WidgetLayoutNode> nodes, uint64_t (&ids)[2]) {
  size_t found = 0;
  for (const auto& n : nodes) {
    if (found == 2) break;
    if (n.widget.kind == vorlin::WidgetKind::button && n.widget.id != 0 && n.widget.disabled == 0) {
      ids[found++] = n.widget.id;
    }
  }
  return found == 2;
}

size_t paint(std::span<const vorlin::WidgetLayoutNode> nodes, const vorlin::WidgetRenderState& state) noexcept {
  vorlin::WidgetCommandWriter writer(gCommands);
  if (!vorlin::widget_render::emitWidgetLayoutWithState(writer, nodes, scene().tokens, state)) return 0;
  return writer.written().size();
}

// One hover change: the other button hovered and the view refreshed.
vorlin::Status hoverAndRefresh(const char* label, const uint64_t (&ids)[2], size_t& turn) noexcept {
  Scene& s = scene();
  rt::view::RuntimeView& v = s.view(label);
  v.widgets.hoveredWidgetId = ids[turn++ & 1];
  const vorlin::Result<bool> r =
      rt::canvas_widget_display::refreshCanvasWidgetDisplayList(*s.runtime, s.viewIndex(label));
  s.settle();
  if (!r) return vorlin::fail(r.error());
  return {};
}

bool fail(const char* what) {
  std::fprintf(stderr, "check: %s\n", what);
  return false;
}

// Sets the scene up and checks that each timed step does what it claims.
bool sceneWorks() {
  Scene& s = scene();
  if (!s.prepare(*s.vocabulary, wrenly::main::Page::vocabulary)) return fail("the vocabulary screen does not build");
  if (!s.prepare(*s.settings, wrenly::main::Page::settings)) return fail("the settings screen does not build");
  if (!s.start()) return fail("the headless runtime cannot be set up");

  // The copy installs every node.
  rt::view::RuntimeView& copy = s.view(kCopyLabel);
  if (!rt::view_widget_tree::copyWidgetLayoutTree(copy, s.vocabulary->laidOut()) ||
      copy.widgets.layoutNodes.size() != s.vocabulary->count) {
    return fail("the copy did not install the vocabulary screen's nodes");
  }
  const uint64_t revision = copy.widgets.treeRevision;
  if (!rt::view_widget_tree::copyWidgetLayoutTree(copy, s.vocabulary->laidOut()) ||
      copy.widgets.treeRevision != revision + 1) {
    return fail("a second copy did not count a new revision");
  }
  if (!rt::canvas_widget_state::setCanvasWidgetLayout(*s.runtime, kWindow, kCopyLabel, s.vocabulary->laidOut()) ||
      copy.widgets.layoutNodes.size() != s.vocabulary->count) {
    return fail("the install did not take the vocabulary screen's nodes");
  }

  // The hover changes the render state and the painted list.
  if (!s.show(kVocabularyLabel, *s.vocabulary)) return fail("the vocabulary view did not take its first list");
  if (!twoButtons(s.vocabulary->laidOut(), s.hoverIds)) return fail("the vocabulary screen has no two buttons");
  size_t turn = 0;
  rt::view::RuntimeView& voc = s.view(kVocabularyLabel);
  for (int i = 0; i < 2; ++i) {
    const uint64_t listRevision = voc.displayList.revision;
    if (!hoverAndRefresh(kVocabularyLabel, s.hoverIds, turn)) return fail("a hover refresh failed");
    if (rt::view_widget_tree::canvasWidgetRenderState(voc).hovered != s.hoverIds[(turn - 1) & 1]) {
      return fail("the hover did not reach the render state");
    }
    if (voc.displayList.revision == listRevision) return fail("the hover refresh stored no new list");
  }

  // The toggle flips the switch and bounds it; the full refresh repaints.
  if (!s.show(kSettingsLabel, *s.settings)) return fail("the settings view did not take its first list");
  if (!twoButtons(s.settings->laidOut(), s.settingsHoverIds)) return fail("the settings screen has no two buttons");
  rt::view::RuntimeView& settings = s.view(kSettingsLabel);
  // The switches sit below the fold: the screen is scrolled to its end, and
  // the last enabled switch in view is the one toggled.
  for (size_t i = 0; i < settings.widgets.layoutNodes.size(); ++i) {
    if (settings.widgets.layoutNodes[i].widget.kind != vorlin::WidgetKind::scroll) continue;
    if (!rt::view_widget_scroll::applyCanvasWidgetScrollKeyboardTarget(settings, i, true)) {
      return fail("the settings screen did not scroll");
    }
    break;
  }
  std::optional<vorlin::Rect> switchFrame;
  for (const auto& n : settings.widgets.layoutNodes.span()) {
    const bool inView = n.frame.y >= 0 && n.frame.y + n.frame.height <= kWindowRect.height;
    if (n.widget.kind == vorlin::WidgetKind::switch_ && n.widget.id != 0 && n.widget.disabled == 0 && inView) {
      s.switchId = n.widget.id;
      switchFrame = n.frame;
      break;
    }
  }
  if (s.switchId == 0) return fail("the settings screen has no enabled switch");
  const auto switchIndex = rt::view_widget_tree::findWidgetNode(settings, s.switchId);
  const bool wasOn = vorlin::widgetIsOn(settings.widgets.layoutNodes[*switchIndex].widget);
  const auto dirty = rt::view_widget_control::toggleCanvasWidgetBooleanControl(settings, s.switchId);
  if (!dirty || !*dirty) return fail("the toggle returned no dirty area");
  if (vorlin::widgetIsOn(settings.widgets.layoutNodes[*switchIndex].widget) == wasOn) {
    return fail("the toggle did not flip the switch");
  }
  const vorlin::Rect d = **dirty;
  if (d.x > switchFrame->x || d.y > switchFrame->y || d.width < switchFrame->width || d.height < switchFrame->height ||
      d.width * d.height > 0.5f * kWindowRect.width * kWindowRect.height) {
    return fail("the toggle's dirty area does not bound the switch alone");
  }
  const uint64_t settingsRevision = settings.displayList.revision;
  if (!hoverAndRefresh(kSettingsLabel, s.settingsHoverIds, turn) || settings.displayList.revision == settingsRevision) {
    return fail("the settings view's full refresh stored no new list");
  }

  std::fprintf(stderr,
               "the vocabulary screen: %zu laid-out nodes, %llu commands; the settings screen: %zu nodes, %llu "
               "commands; switch %llu dirty %.0f x %.0f of %.0f x %.0f\n",
               s.vocabulary->count, static_cast<unsigned long long>(voc.displayList.commandCount), s.settings->count,
               static_cast<unsigned long long>(settings.displayList.commandCount),
               static_cast<unsigned long long>(s.switchId), double(d.width), double(d.height),
               double(kWindowRect.width), double(kWindowRect.height));
  return true;
}

void BM_VocabularyLayoutAnchor(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) benchmark::DoNotOptimize(s.layOut(*s.vocabulary->root, s.vocabulary->nodes));
}

void BM_CopyWidgetLayoutTree(benchmark::State& state) {
  Scene& s = scene();
  rt::view::RuntimeView& v = s.view(kCopyLabel);
  for (auto _ : state) {
    if (!rt::view_widget_tree::copyWidgetLayoutTree(v, s.vocabulary->laidOut())) {
      state.SkipWithError("the copy failed");
      return;
    }
  }
}

void BM_SetCanvasWidgetLayout(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    if (!rt::canvas_widget_state::setCanvasWidgetLayout(*s.runtime, kWindow, kCopyLabel, s.vocabulary->laidOut())) {
      state.SkipWithError("the install failed");
      return;
    }
  }
}

void BM_HoverRefresh(benchmark::State& state) {
  size_t turn = 0;
  for (auto _ : state) {
    if (!hoverAndRefresh(kVocabularyLabel, scene().hoverIds, turn)) {
      state.SkipWithError("the refresh failed");
      return;
    }
  }
}

// The vocabulary view's nodes painted with the render state a refresh
// paints with, hover alternating as there.
void BM_PaintAnchor(benchmark::State& state) {
  Scene& s = scene();
  rt::view::RuntimeView& v = s.view(kVocabularyLabel);
  size_t turn = 0;
  for (auto _ : state) {
    v.widgets.hoveredWidgetId = s.hoverIds[turn++ & 1];
    benchmark::DoNotOptimize(paint(v.widgets.layoutNodes.span(), rt::view_widget_tree::canvasWidgetRenderState(v)));
  }
}

void BM_SwitchToggle(benchmark::State& state) {
  Scene& s = scene();
  rt::view::RuntimeView& v = s.view(kSettingsLabel);
  for (auto _ : state) {
    const auto dirty = rt::view_widget_control::toggleCanvasWidgetBooleanControl(v, s.switchId);
    if (!dirty) {
      state.SkipWithError("the toggle failed");
      return;
    }
    benchmark::DoNotOptimize(*dirty);
  }
}

void BM_SettingsFullRefresh(benchmark::State& state) {
  size_t turn = 0;
  for (auto _ : state) {
    if (!hoverAndRefresh(kSettingsLabel, scene().settingsHoverIds, turn)) {
      state.SkipWithError("the refresh failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_VocabularyLayoutAnchor);
BENCHMARK(BM_CopyWidgetLayoutTree);
BENCHMARK(BM_SetCanvasWidgetLayout);
BENCHMARK(BM_PaintAnchor);
BENCHMARK(BM_HoverRefresh);
BENCHMARK(BM_SettingsFullRefresh);
BENCHMARK(BM_SwitchToggle);

int main(int argc, char** argv) {
  if (!sceneWorks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, [](const vorlin::bench::TimingReporter& t) {
    const vorlin::bench::RatioGoal pairs[] = {
        {.measured = "BM_CopyWidgetLayoutTree", .anchor = "BM_VocabularyLayoutAnchor", .goal = 0.5},
        {.measured = "BM_SetCanvasWidgetLayout", .anchor = "BM_VocabularyLayoutAnchor", .goal = 0.5},
        {.measured = "BM_HoverRefresh", .anchor = "BM_PaintAnchor", .goal = 1.5},
        {.measured = "BM_SwitchToggle",
         .anchor = "BM_SettingsFullRefresh",
         .goal = 0.05,
         .ratioDigits = 3,
         .goalDigits = 2},
    };
    vorlin::bench::printRatios(t, pairs);
  });
}
