#include "vorlin/runtime/canvas_widget_display.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_display {

void beginCanvasWidgetDisplayListRefreshBatch(Runtime& rt) noexcept { ++rt.refreshBatch.depth; }

Status endCanvasWidgetDisplayListRefreshBatch(Runtime& rt) noexcept {
  if (rt.refreshBatch.depth == 0) return {};  // an end without a begin closes nothing
  if (--rt.refreshBatch.depth != 0) return {};
  // Taken before the visits: a refresh may mark views again, and those
  // marks belong to the next batch.
  const uint32_t refresh = rt.refreshBatch.refreshPending;
  const uint32_t publish = rt.refreshBatch.publicationPending;
  rt.refreshBatch.refreshPending = 0;
  rt.refreshBatch.publicationPending = 0;
  Status first{};
  for (size_t i = 0; i < kRefreshMarkedViews && i < rt.views.size(); ++i) {
    const uint32_t bit = uint32_t{1} << i;
    if ((refresh & bit) != 0) {
      if (auto r = refreshCanvasWidgetDisplayList(rt, i); !r && first) first = r;
    }
    if ((publish & bit) != 0) {
      if (auto r = publishCanvasWidgetAccessibilityMaybeDeferred(rt, i, false); !r && first) first = r;
    }
  }
  return first;
}

bool refreshBatchOpen(const Runtime& rt) noexcept { return rt.refreshBatch.depth != 0; }

void markCanvasWidgetRefreshPending(Runtime& rt, size_t viewIndex) noexcept {
  if (viewIndex >= kRefreshMarkedViews) return;
  const uint32_t bit = uint32_t{1} << viewIndex;
  rt.refreshBatch.refreshPending |= bit;
  rt.refreshBatch.publicationPending |= bit;
}

// The display list is rebuilt from the widgets by the canvas widget
// runtime; until it arrives the stored list stays as the application last
// drew it.
Status refreshCanvasWidgetDisplayList(Runtime&, size_t) noexcept { return {}; }

// Publication itself (the semantics hash and the platform's
// updateWidgetAccessibility) arrives with the canvas widget runtime; what
// is kept here is the deferral, so that a batch still gathers publications
// and the surface frame still flushes them.
Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& rt, size_t viewIndex, bool defer) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  auto& widgets = rt.views[viewIndex].widgets;
  if (defer && refreshBatchOpen(rt)) {
    widgets.a11yPublishDeferred = true;
    return {};
  }
  widgets.a11yPublishDeferred = false;
  return {};
}

Status publishDeferredCanvasWidgetAccessibility(Runtime& rt) noexcept {
  for (size_t i = 0; i < rt.views.size(); ++i) {
    if (!rt.views[i].widgets.a11yPublishDeferred) continue;
    VORLIN_TRY(publishCanvasWidgetAccessibilityMaybeDeferred(rt, i, false));
  }
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_display

namespace vorlin::runtime::canvas_widget_display {

// Placeholder until the emit lands.
Status emitCanvasWidgetDisplayListWithChrome(Runtime&, uint64_t, std::string_view, const tokens::DesignTokens&,
                                             CanvasChromeSplit) noexcept {
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_display
