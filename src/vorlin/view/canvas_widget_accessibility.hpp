#pragma once
// What assistive technology is told of a canvas view's widgets: the
// platform's accessibility records built from the view's semantics (at most
// 64), with the state only the view knows (its focus, hover and press ids,
// whether a text field can undo or redo), and the hash that tells an
// unchanged list from a changed one. Needs the view alone; sending the list
// is the runtime's (canvas_widget_display).
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlin/platform/types.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::canvas_widget_accessibility {

using platform::types::kMaxWidgetAccessibilityNodes;
using platform::types::WidgetAccessibilityNode;

// The platform's role code of a widget role: link and button share 4, a
// chart is an image (3), a tree a list, a tree item a list item and a
// separator a group; role values past the named ones give 0.
[[nodiscard]] uint32_t accessibilityRoleCode(WidgetRole role) noexcept;

// Roles whose value of at least 0.5 reports them selected: list items, grid
// cells, tabs, checkboxes, radios and switches.
[[nodiscard]] bool roleSelectedByValue(WidgetRole role) noexcept;

struct CanvasWidgetUndoRedo {
  bool canUndo = false;
  bool canRedo = false;
};

// Whether an undo or a redo of the text input `widgetId` would act, judged
// by the view's text history for that widget and kind against the input's
// current text (length and hash): undo when the newest applied entry left
// this text, redo when the oldest undone entry started from it. Entries of
// an open composition never count. Both false for an unknown widget, one
// that is no enabled text input, or one with a composition in progress.
[[nodiscard]] CanvasWidgetUndoRedo canvasWidgetUndoRedo(const view::RuntimeView& view, uint64_t widgetId) noexcept;

// Fills `out` with the records of the view's first semantics entries (as
// many as both hold, at most 64); the count written. The records' texts
// point into the view and hold until its tree or texts change.
[[nodiscard]] size_t buildCanvasWidgetAccessibilityNodes(const view::RuntimeView& view,
                                                         std::span<WidgetAccessibilityNode> out) noexcept;

// The wyhash (seed 0) of a list of records: the count and every field of
// each, texts by their bytes and lengths, optional values with their
// presence; pointers and padding never count, so equal lists hash equal.
[[nodiscard]] uint64_t hashCanvasWidgetAccessibilityNodes(std::span<const WidgetAccessibilityNode> nodes) noexcept;

}  // namespace vorlin::runtime::canvas_widget_accessibility
