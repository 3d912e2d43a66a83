// The web panes' reconciliation against its anchor in the same run:
// applyWebPanes with four unchanged panes, each found by its region label in
// a 1,024-node layout (the labels sit on the last four nodes, so every
// search walks the whole layout), against a hand-written linear scan of
// those nodes for the same four labels (goal: at most 1.5×). Nothing
// reaches the platform: the web views already hold the panes' frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vorlin/app/loop.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace bench_ui_app_periphery_panes {

using namespace vorlin;
namespace ua = runtime::ui_app;
using platform::null_platform::NullPlatform;
using platform::types::ViewKind;

constexpr size_t kLayoutNodes = 1024;
constexpr size_t kPanes = 4;
constexpr std::string_view kPaneLabels[kPanes] = {"web1", "web2", "web3", "web4"};
constexpr std::string_view kRegionLabels[kPanes] = {"region-a", "region-b", "region-c", "region-d"};

struct Model {};
struct Msg {};
using App = ua::UiAppWithFeatures<Model, Msg>;

size_t panes(const Model&, ua::WebPaneDeclaration* out, size_t capacity) {
  size_t n = 0;
  for (; n < kPanes && n < capacity; ++n) {
    out[n] = {};
    out[n].label = kPaneLabels[n];
    out[n].regionLabel = kRegionLabels[n];
    out[n].url = "omber://app/pane";
    out[n].reloadToken = 1;
  }
  return n;
}

// Every node carries a semantics label, as in a view marked for its
// accessibility; the four regions are the last four.
struct Layout {
  std::vector<std::string> labels;
  std::vector<WidgetLayoutNode> nodes;
  Layout() : labels(kLayoutNodes), nodes(kLayoutNodes) {
    for (size_t i = 0; i < kLayoutNodes; ++i) {
      const size_t region = i + kPanes >= kLayoutNodes ? i + kPanes - kLayoutNodes : kPanes;
      labels[i] = region < kPanes ? std::string(kRegionLabels[region]) : "row " + std::to_string(i);
      nodes[i].widget.id = i + 1;
      nodes[i].widget.accessibilityLabel = labels[i];
      nodes[i].frame = {10.0f + static_cast<float>(region), 20.0f * static_cast<float>(i % 30), 300, 18};
    }
  }
};

struct Panes {
  NullPlatform* np = nullptr;
  runtime::Runtime* rt = nullptr;
  App* app = nullptr;
  Layout layout;

  Panes() {
    np = NullPlatform::create({});
    rt = pageAlloc<runtime::Runtime>();
    if (np == nullptr || rt == nullptr) std::abort();
    static constexpr std::string_view kOrigins[] = {"omber://app"};
    runtime::RuntimeOptions o;
    o.platform = np->platform();
    o.webLayerBuilt = true;
    o.security.navigationOrigins = kOrigins;
    runtime::Runtime::initAt(rt, o);
    if (!runtime::window_storage::reserveWindow(*rt, 1, "main", "Main", nullptr, true,
                                                runtime::window_storage::WindowSourceMode::optional)) {
      std::abort();
    }
    for (std::string_view label : kPaneLabels) {
      runtime::view::ViewSpec web;
      web.windowId = 1;
      web.label = label;
      web.kind = ViewKind::webview;
      web.url = "omber://app/";
      web.frame = {0, 0, 1, 1};
      if (!runtime::window_view_runtime::createView(*rt, web)) std::abort();
    }
    App::Options options;
    options.canvasLabel = "canvas";
    options.webPanesFn = &panes;
    app = App::create(options);
    if (app == nullptr) std::abort();
    // The first pass moves and navigates every pane; later ones find
    // nothing to send.
    app->applyWebPanes(*rt, 1, layout.nodes);
    if (app->webPanes.count != kPanes) std::abort();
  }
  ~Panes() {
    App::destroy(app);
    runtime::Runtime::deinit(rt);
    pageFree(rt);
    NullPlatform::destroy(np);
  }
  Panes(const Panes&) = delete;
  Panes& operator=(const Panes&) = delete;
};

void BM_WebPanesApply(benchmark::State& state) {
  Panes p;
  const uint64_t navigations = p.np->counters.webViewNavigations;
  p.rt->damage.clear();
  for (auto _ : state) {
    p.app->applyWebPanes(*p.rt, 1, p.layout.nodes);
    benchmark::ClobberMemory();
  }
  // A moved frame would have left its damage.
  if (p.np->counters.webViewNavigations != navigations || p.rt->damage.size() != 0) {
    state.SkipWithError("an unchanged pane reached the platform");
  }
}
BENCHMARK(BM_WebPanesApply);

// The anchor: one linear scan of the same nodes per label, as a caller
// finding the four regions by hand would write it.
void BM_WebPanesScanAnchor(benchmark::State& state) {
  const Layout layout;
  for (auto _ : state) {
    for (std::string_view label : kRegionLabels) {
      const WidgetLayoutNode* found = nullptr;
      for (const WidgetLayoutNode& n : layout.nodes) {
        if (n.widget.accessibilityLabel == label) {
          found = &n;
          break;
        }
      }
      benchmark::DoNotOptimize(found);
    }
  }
}
BENCHMARK(BM_WebPanesScanAnchor);

}  // namespace bench_ui_app_periphery_panes
