#pragma once
// How the built-in bridge namespaces answer: the error code and message of
// a failed operation, and the JSON of one window and of one view.
#include <cstddef>
#include <span>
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

// One member of an object: `key` (a literal with its comma and colon) and
// the value. A float is the shortest decimal that reads back as the same
// value, in positional notation; the registries never hold NaN or an
// infinity, and should one slip in it is written 0, so that the page still
// receives valid JSON. Strings are escaped.
[[nodiscard]] Status writeU64Member(ByteWriter& w, std::string_view key, uint64_t v) noexcept;
[[nodiscard]] Status writeF32Member(ByteWriter& w, std::string_view key, float v) noexcept;
[[nodiscard]] Status writeF64Member(ByteWriter& w, std::string_view key, double v) noexcept;
[[nodiscard]] Status writeBoolMember(ByteWriter& w, std::string_view key, bool v) noexcept;
[[nodiscard]] Status writeStringMember(ByteWriter& w, std::string_view key, std::string_view v) noexcept;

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

// One built-in request's answer, written into its response area.
struct BuiltinReply {
  std::span<char> response;
  std::string_view id;

  [[nodiscard]] std::string_view error(ErrorName e) const noexcept { return writeBuiltinError(response, id, e); }
  [[nodiscard]] std::string_view ok(std::string_view json) const noexcept {
    return bridge::root::writeSuccessResponse(response, id, json);
  }
  // true on success, else the operation's error.
  [[nodiscard]] std::string_view done(const Status& s) const noexcept { return s ? ok("true") : error(s.error()); }
  [[nodiscard]] std::string_view unknown(std::string_view message) const noexcept {
    return bridge::root::writeErrorResponse(response, id, bridge::root::BridgeErrorCode::unknown_command, message);
  }
};

// The JSON `write` builds in `area`, as the success answer; a result that
// does not fit answers the writer's error.
template <class Write>
[[nodiscard]] std::string_view answerJson(const BuiltinReply& reply, std::span<char> area, Write&& write) noexcept {
  ByteWriter w(area);
  if (const Status s = write(w); !s) return reply.error(s.error());
  return reply.ok(w.view());
}

// The part of `area` from `offset`, empty when the offset lies beyond it.
[[nodiscard]] inline std::span<char> after(std::span<char> area, size_t offset) noexcept {
  return offset < area.size() ? area.subspan(offset) : std::span<char>{};
}

[[nodiscard]] inline bool hasNul(std::string_view s) noexcept { return s.find('\0') != std::string_view::npos; }

}  // namespace vorlin::runtime::bridge_responses
