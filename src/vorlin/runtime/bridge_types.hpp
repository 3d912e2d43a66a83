#pragma once
// What an application hands the runtime for its page bridge: its command
// handlers, synchronous and asynchronous, and the policy that gates them;
// and the records those handlers receive.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/bridge/root.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::runtime {

struct Runtime;

// One call of an app command: the parsed request's id, command and raw
// payload, and where it came from.
struct BridgeInvocation {
  std::string_view id{};
  std::string_view command{};
  std::string_view payload{};
  std::string_view origin{};
  uint64_t windowId = 0;
  std::string_view label{};
};

// A synchronous handler writes the JSON text of its result into `result`
// (kResponseBytes) or answers text of its own that stays valid until the
// response is written; an error is answered handler_failed with its name.
struct BridgeCommandHandler {
  std::string_view command{};
  void* context = nullptr;
  Result<std::string_view> (*handler)(void* context, const BridgeInvocation& invocation,
                                      std::span<char> result) noexcept = nullptr;
};

inline constexpr size_t kAsyncBridgeSlots = 64;
inline constexpr size_t kAsyncBridgeOriginBytes = 512;
inline constexpr size_t kAsyncBridgeLabelBytes = 64;

// One pending asynchronous call. Idle: no runtime, empty origin, window 1,
// label "main", not pending. The generation changes every time the slot is
// taken, so a responder of an earlier call cannot answer a later one.
struct AsyncBridgeSlot {
  Runtime* runtime = nullptr;
  FixedBytes<kAsyncBridgeOriginBytes> origin{};
  uint64_t windowId = 1;
  FixedBytes<kAsyncBridgeLabelBytes> label{};
  bool pending = false;
  uint64_t generation = 0;
};

// Handed to an asynchronous handler: it answers once, later, through
// respond with a finished response text (normally written with the
// bridge's writers and the invocation's id). The slot's texts are copies
// that live until then.
struct AsyncBridgeResponder {
  AsyncBridgeSlot* slot = nullptr;
  uint64_t generation = 0;
  std::string_view origin{};
  uint64_t windowId = 0;
  std::string_view label{};
  Status (*respond)(const AsyncBridgeResponder& responder, std::string_view response) noexcept = nullptr;
};

// An error answers the request with nothing and reaches the caller of the
// dispatch; the slot is released.
struct AsyncBridgeCommandHandler {
  std::string_view command{};
  void* context = nullptr;
  Status (*handler)(void* context, const BridgeInvocation& invocation,
                    const AsyncBridgeResponder& responder) noexcept = nullptr;
};

// The app's own bridge: its policy and its handlers, matched by exact name,
// first match in list order.
struct AppBridgeOptions {
  bridge::root::Policy policy{};
  std::span<const BridgeCommandHandler> handlers{};
  std::span<const AsyncBridgeCommandHandler> asyncHandlers{};
};

// The fixed working areas of one bridge message.
struct BridgeWorkArea {
  char response[bridge::root::kResponseBytes];
  char result[bridge::root::kResponseBytes];
};

}  // namespace vorlin::runtime
