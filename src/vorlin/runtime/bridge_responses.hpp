#pragma once
// How the built-in bridge namespaces answer: the error code and message of
// a failed operation, and the JSON of one window and of one view.
#include <string_view>

#include "vorlin/automation/view_info.hpp"
#include "vorlin/bridge/root.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/error_name.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::runtime::bridge_responses {

// The file an app declares its capabilities in, named by the message of
// WebViewLayerNotBuilt.
inline constexpr std::string_view kAppManifestFileName = "app.zon";

// internal_error for NoSpaceLeft, CreateFailed, DuplicateWidgetId,
// WidgetSemanticsListFull, WidgetTextTooLarge, CredentialNotFound,
// WidgetNodeLimitReached and every error without a message of its own;
// invalid_request for the others that have one.
[[nodiscard]] bridge::root::BridgeErrorCode builtinBridgeErrorCode(ErrorName error) noexcept;
// The error's message for a page; "Native command failed" for an error
// without one of its own.
[[nodiscard]] std::string_view builtinBridgeErrorMessage(ErrorName error) noexcept;

// {"id","label","title","open","focused","hidden","x","y","width","height","scale"}
// in that order, the numbers as the shortest decimal that reads back as
// the same 32-bit float.
[[nodiscard]] Status writeWindowJsonToWriter(ByteWriter& w, const platform::types::WindowInfo& window) noexcept;

// One view as a JSON object without white space: its identity, texts,
// frame, flags, GPU surface and last presented frame, the summary of its
// last planned canvas frame and its widget tree, its cursor, focus and open
// flags, in a fixed key order. "parent" and "canvasFrameDirtyBounds" may be
// null; floats as in writeWindowJsonToWriter. Fails only when `w` does.
[[nodiscard]] Status writeViewJsonToWriter(ByteWriter& w, const automation::view_info::ViewInfo& view) noexcept;

// The error response of a failed built-in operation.
[[nodiscard]] std::string_view writeBuiltinError(std::span<char> response, std::string_view id,
                                                 ErrorName error) noexcept;

// {"label","windowId","url","x","y","width","height","layer","zoom",
// "transparent","bridge","focused","open"} of the main or a child web view:
// the frame's numbers as for a window, the zoom as the shortest decimal that
// reads back as the same 64-bit float, both in positional notation.
[[nodiscard]] Status writeWebViewJsonToWriter(const automation::view_info::ViewInfo& webView, ByteWriter& w) noexcept;

}  // namespace vorlin::runtime::bridge_responses
