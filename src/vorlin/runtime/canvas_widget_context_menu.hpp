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

// What showMenu did with a menu: 0 shown and pending, 1 not shown (the
// platform has no context menus or refused this one), 2 superseded (while
// the replaced menu's dismissal was delivered, the pending menu was
// withdrawn or replaced), 3 the view went away while it was presented.
enum class ShowMenuStatus : uint8_t { shown = 0, not_shown = 1, superseded = 2, view_gone = 3 };

struct ShowMenuResult {
  CanvasContextMenuRecord record{};  // with its token and the view's label
  ShowMenuStatus status = ShowMenuStatus::not_shown;
  // The platform's refusal behind a not_shown status; none when it had no
  // service at all.
  std::optional<ErrorName> error{};
};

// Presents a menu for view `viewIndex` through the platform's
// showContextMenu. `menu` names the widget and the kind of menu; its window
// id, label and token are filled here. Every presentation takes the next
// token (the counter skips 0, and a refused presentation still uses its
// token up), so an answer to an earlier menu never matches a later one.
// A platform without the service, or one that answers UnsupportedService,
// gives not_shown quietly; any other refusal is written to standard error
// as a warning line (scope omber_context_menu) and gives not_shown too. A
// shown menu becomes the runtime's pending menu; when it replaces a pending
// declared menu, that one is reported to the application as
// canvas_widget_context_menu_dismissed first, and the error of that
// delivery is returned (the new menu stays pending). Errors:
// A fresh menu token; 0 is never one.
[[nodiscard]] uint64_t nextContextMenuToken(Runtime& runtime) noexcept;

// Makes `record` the pending menu, as when the host has just shown it. A
// declared menu it replaces is gone first: the application hears
// canvas_widget_context_menu_dismissed, and its handler may withdraw or
// replace the new menu (superseded) or close its view (view_gone, the
// pending record cleared); otherwise shown. The handler's error is returned.
[[nodiscard]] Result<ShowMenuStatus> adoptContextMenu(Runtime& runtime, const App& app,
                                                      const CanvasContextMenuRecord& record) noexcept;

// ViewNotFound for an index past the views, InvalidViewOptions for a view
// that is not a canvas.
[[nodiscard]] Result<ShowMenuResult> showMenu(Runtime& runtime, const App& app, size_t viewIndex,
                                              const CanvasContextMenuRecord& menu, float x, float y,
                                              std::span<const platform::types::ContextMenuItem> items) noexcept;

// The selected bytes of an editable, enabled text input (kinds 35 to 39)
// with a non-empty selection, the ends clamped and moved back to UTF-8
// character starts; none otherwise.
[[nodiscard]] std::optional<std::string_view> editableSelectionText(const Runtime& runtime, size_t viewIndex,
                                                                    uint64_t widgetId) noexcept;

// Copies the record, sets its applied mark, applies it to the text state
// and, when that succeeds, delivers it as canvas_widget_keyboard.
[[nodiscard]] Status applyEditKeyboardEvent(Runtime& runtime, const App& app,
                                            const CanvasWidgetKeyboardEvent& event) noexcept;

// The copy, cut and paste shortcuts of a key down on canvas view
// `viewIndex`: command, primary or control with the one-letter key "c",
// "x" or "v" (either case), option and shift clear, on a view that holds
// keyboard focus. `event` is the key's keyboard event: the one built for
// the view's focused widget, or a view-level one (no widget) when none was.
// Copy writes the view's selected text (canvasWidgetCopyText) as
// "text/plain". Cut writes the focused text input's selection
// (editableSelectionText; nothing in a read-only input) and, once that
// write succeeded, gives `event` an insert edit of no text; paste reads the
// clipboard, cuts the text to what the view can hold
// (clampCanvasWidgetPasteText with the view's text use) and gives `event` an
// insert edit of it, flagging it truncated when it was cut. A focused
// terminal that takes input gets the clipboard text as a text event
// instead (phase 2, key emptied, modifiers cleared, the text as its text
// and insert edit, marked as a terminal paste). The caller then applies the
// event's edit through updateCanvasWidgetTextFromKeyboard, which records it
// in the widget's undo history, and delivers the event. Clipboard errors
// are not reported: nothing is copied, cut or pasted. True when the key was
// one of the three shortcuts; false leaves `event` untouched.
[[nodiscard]] Result<bool> applyCanvasWidgetClipboardShortcut(Runtime& runtime, size_t viewIndex,
                                                              CanvasWidgetKeyboardEvent& event) noexcept;

}  // namespace vorlin::runtime::canvas_widget_context_menu
