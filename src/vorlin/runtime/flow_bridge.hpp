#pragma once
// The built-in namespaces that the bridge dispatch answers itself:
// "vorlin.command." and "vorlin.window.". Each answers one finished
// response in `response`, using `result` as its working area.
#include <span>
#include <string_view>

#include "vorlin/bridge/root.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::flow {

// The calling page.
struct BridgeCaller {
  std::string_view origin{};
  uint64_t windowId = 0;
  std::string_view label{};
};

[[nodiscard]] std::string_view dispatchCommandBridgeCommand(Runtime& runtime, const App& app,
                                                            const bridge::root::BridgeRequest& request,
                                                            const BridgeCaller& caller, std::span<char> result,
                                                            std::span<char> response) noexcept;
[[nodiscard]] std::string_view dispatchWindowBridgeCommand(Runtime& runtime, const bridge::root::BridgeRequest& request,
                                                           std::span<char> result, std::span<char> response) noexcept;

}  // namespace vorlin::runtime::flow
