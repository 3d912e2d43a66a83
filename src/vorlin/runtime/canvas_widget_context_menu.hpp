#pragma once
// Context menus of canvas views: showing one through the platform, the
// built-in edit actions and what they read of the widgets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_context_menu {

// The calling thread's scratch for the copyable text of a view.
struct CanvasWidgetContextMenuTextScratch {
  static constexpr size_t kBytes = 524'288;
  char bytes[kBytes];
};
[[nodiscard]] CanvasWidgetContextMenuTextScratch& contextMenuTextScratch() noexcept;

// The calling thread's buffers of a paste: the clipboard text as read, and
// the copy a single-line input's sanitising writes.
struct CanvasWidgetPasteScratch {
  static constexpr size_t kBytes = 65'536;
  char read[kBytes];
  char sanitised[kBytes];
};
[[nodiscard]] CanvasWidgetPasteScratch& pasteScratch() noexcept;

// What a copy/paste node (kind terminal) offers its built-in menu. Until
// terminals keep a selection of their own, the content is the node's whole
// text: copying is allowed when that text is not empty, pasting when the
// node is neither read-only nor disabled.
struct CopyPasteNodeContent {
  std::string_view text{};
  bool copyAllowed = false;
  bool pasteAllowed = false;
};
[[nodiscard]] CopyPasteNodeContent copyPasteNodeContent(const WidgetLayoutNode& node) noexcept;

// Shows a menu of the view's widget through the platform's showContextMenu
// and records it as the runtime's open menu under the next token (the
// counter skips 0, and a refused presentation still uses its token up).
// UnsupportedService without the slot; a label of 0 or more than 64 bytes:
// InvalidViewOptions or ViewLabelTooLarge; the platform's refusal is
// returned and leaves the open menu as it was. A menu it replaces is not
// reported dismissed here: that report belongs to the pointer handling
// that shows application menus, which arrives with the canvas widget runtime.
[[nodiscard]] Result<uint64_t> showMenu(Runtime& runtime, uint64_t windowId, std::string_view label, uint64_t widgetId,
                                        ContextMenuSource source,
                                        std::span<const platform::types::ContextMenuItem> items, float x,
                                        float y) noexcept;

// The selected bytes of an editable, enabled text input (kinds 35 to 39)
// with a non-empty selection, the ends clamped and moved back to UTF-8
// character starts; none otherwise.
[[nodiscard]] std::optional<std::string_view> editableSelectionText(const Runtime& runtime, size_t viewIndex,
                                                                    uint64_t widgetId) noexcept;

// Copies the record, sets its applied mark, applies it to the text state
// and, when that succeeds, delivers it as canvas_widget_keyboard.
[[nodiscard]] Status applyEditKeyboardEvent(Runtime& runtime, const App& app,
                                            const CanvasWidgetKeyboardEvent& event) noexcept;

}  // namespace vorlin::runtime::canvas_widget_context_menu
