#pragma once
// The built-in bridge namespaces that reach the operating system's
// services: "vorlin.os." (external links, notifications, revealing files,
// recent documents), "vorlin.credentials." (the credential store) and
// "vorlin.clipboard." (text and typed data). Each dispatcher runs after the
// gate allowed the request and answers it with one finished response,
// written into `response`; `result` is its working area for decoded
// members and the result's JSON (both kResponseBytes).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/bridge/root.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::builtin_bridge {

[[nodiscard]] std::string_view dispatchOsBridgeCommand(Runtime& runtime, const bridge::root::BridgeRequest& request,
                                                       std::span<char> result, std::span<char> response) noexcept;
// A stored secret read by "vorlin.credentials.get" passes through `result`
// and `response` only: the caller clears both after delivering it
// (clearsSecrets).
[[nodiscard]] std::string_view dispatchCredentialBridgeCommand(Runtime& runtime,
                                                               const bridge::root::BridgeRequest& request,
                                                               std::span<char> result,
                                                               std::span<char> response) noexcept;
[[nodiscard]] std::string_view dispatchClipboardBridgeCommand(Runtime& runtime,
                                                              const bridge::root::BridgeRequest& request,
                                                              std::span<char> result,
                                                              std::span<char> response) noexcept;

// What "vorlin.credentials.get" uses of `result` beyond its decoded members
// (never longer than the payload): the secret's 4096 bytes and its JSON
// string, each byte escaped to at most six.
inline constexpr size_t kSecretWorkBytes = 4096 + 6 * 4096 + 2;

// "vorlin.view." and "vorlin.webview.": the native views and the web views
// of the calling page's window (`callerWindowId`) only.
[[nodiscard]] std::string_view dispatchViewBridgeCommand(Runtime& runtime, const bridge::root::BridgeRequest& request,
                                                         uint64_t callerWindowId, std::span<char> result,
                                                         std::span<char> response) noexcept;
[[nodiscard]] std::string_view dispatchWebViewBridgeCommand(Runtime& runtime,
                                                            const bridge::root::BridgeRequest& request,
                                                            uint64_t callerWindowId, std::span<char> result,
                                                            std::span<char> response) noexcept;
// "vorlin.dialog." (the platform's modal open, save and message dialogs)
// and "vorlin.platform." (whether the platform supports a feature).
[[nodiscard]] std::string_view dispatchDialogBridgeCommand(Runtime& runtime, const bridge::root::BridgeRequest& request,
                                                           std::span<char> result, std::span<char> response) noexcept;
[[nodiscard]] std::string_view dispatchPlatformBridgeCommand(Runtime& runtime,
                                                             const bridge::root::BridgeRequest& request,
                                                             std::span<char> result, std::span<char> response) noexcept;

// Whether the answer to `command` may carry a stored secret: it is then
// never mirrored to a file, and the areas it passed through are cleared.
[[nodiscard]] bool clearsSecrets(std::string_view command) noexcept;

}  // namespace vorlin::runtime::builtin_bridge
