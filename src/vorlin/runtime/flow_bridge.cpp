// The page bridge's dispatch: one message parsed, gated by the command
// policy or the permission and origin rule, run by a built-in namespace or
// an app handler, and answered once to the page that sent it; and the
// asynchronous calls that answer later through their slots.
#include "vorlin/runtime/flow_bridge.hpp"

#include <algorithm>
#include <cstring>  // explicit_bzero

#include "vorlin/root/files.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/security/root.hpp"

namespace vorlin::runtime::flow {
namespace {

using bridge::root::BridgeErrorCode;
using bridge::root::BridgeRequest;
using bridge::root::writeErrorResponse;

// One value per entry in kNamespaces and per case in runBuiltin; a new namespace needs all three,
// or its commands fall through to the app's own handlers or to the unknown-command answer.
enum class BuiltinNamespace : uint8_t { command, window, view, webview, platform, dialog, os, clipboard, credentials };

// Ties a command prefix to its dispatcher, to the permission builtinAllowed asks for, and to the
// text the page reads when refused.
struct NamespaceRule {
  std::string_view prefix;
  BuiltinNamespace which;
  // The permission that opens it while the command policy is off; empty:
  // only an enabled command policy reaches it.
  std::string_view permission;
  std::string_view refusal;
};

// The dot that ends each prefix keeps a longer word from matching: "vorlin.viewer.x" is not in the
// view namespace. No prefix begins another, so the order of the rows decides nothing.
constexpr NamespaceRule kNamespaces[] = {
    {"vorlin.command.", BuiltinNamespace::command, "command", "Command API is not permitted"},
    {"vorlin.window.", BuiltinNamespace::window, "window", "Window API is not permitted"},
    {"vorlin.view.", BuiltinNamespace::view, "view", "View API is not permitted"},
    {"vorlin.webview.", BuiltinNamespace::webview, "window", "WebView API is not permitted"},
    {"vorlin.platform.", BuiltinNamespace::platform, "window", "Platform API is not permitted"},
    {"vorlin.dialog.", BuiltinNamespace::dialog, "", "Dialog API is not permitted"},
    {"vorlin.os.", BuiltinNamespace::os, "", "OS API is not permitted"},
    {"vorlin.clipboard.", BuiltinNamespace::clipboard, "", "Clipboard API is not permitted"},
    {"vorlin.credentials.", BuiltinNamespace::credentials, "", "Credentials API is not permitted"},
};

constexpr std::string_view kAppRefusal = "Bridge command is not permitted";

// Returns a pointer into the static table, or null for a command that belongs to the app.
// handleBridgeMessage asks here first, so an app handler registered under one of these prefixes is
// not reached.
const NamespaceRule* builtinNamespaceOf(std::string_view command) noexcept {
  for (const NamespaceRule& rule : kNamespaces) {
    if (command.starts_with(rule.prefix)) return &rule;
  }
  return nullptr;
}

// A policy asked with the security configuration's permissions in place of
// its own grants whenever that list is not empty.
bool policyAllows(const Runtime& rt, bridge::root::Policy policy, std::string_view command,
                  std::string_view origin) noexcept {
  // The policy is a copy, so the grants are replaced for this one question and the runtime's
  // options stay as they were.
  if (!rt.options.security.permissions.empty()) policy.grantedPermissions = rt.options.security.permissions;
  return policy.allows(command, origin);
}

// An enabled command policy decides alone, and neither the bridge flag nor the navigation origins
// are consulted then. Otherwise the namespace must name a permission, the bridge must be on and
// the origin must be allowed before the permission list counts.
bool builtinAllowed(const Runtime& rt, const NamespaceRule& rule, std::string_view command,
                    std::string_view origin) noexcept {
  if (rt.options.commandPolicy.enabled) return policyAllows(rt, rt.options.commandPolicy, command, origin);
  if (rule.permission.empty() || !rt.options.bridgeFlag) return false;
  const SecurityConfig& security = rt.options.security;
  if (!security::root::allowsOrigin(security.navigationOrigins, origin)) return false;
  // An empty list means no restriction by permission, not a refusal; the origin check above has
  // already passed at this point.
  if (security.permissions.empty()) return true;
  // The webview and platform rules name "window" themselves and are settled here. The widening
  // below works one way: a list of just "window" opens "vorlin.view.", while a list of just "view"
  // does not open "vorlin.window.".
  if (security::root::hasPermission(security.permissions, rule.permission)) return true;
  // "window" covers the command and view namespaces too.
  return (rule.permission == "command" || rule.permission == "view") &&
         security::root::hasPermission(security.permissions, "window");
}

// Without an app bridge everything is refused. Callers rely on this order: answerAppRequest
// dereferences appBridge only after this has returned true.
bool appAllowed(const Runtime& rt, std::string_view command, std::string_view origin) noexcept {
  if (!rt.options.appBridge) return false;
  return policyAllows(rt, rt.options.appBridge->policy, command, origin);
}

// The returned text is the complete answer for the page. The permission gate is not repeated here,
// so callers ask builtinAllowed first.
std::string_view runBuiltin(Runtime& rt, const App& app, BuiltinNamespace which, const BridgeRequest& request,
                            const BridgeCaller& caller, std::span<char> result, std::span<char> response) noexcept {
  switch (which) {
    case BuiltinNamespace::command:
      return dispatchCommandBridgeCommand(rt, app, request, caller, result, response);
    case BuiltinNamespace::window:
      return dispatchWindowBridgeCommand(rt, request, result, response);
    case BuiltinNamespace::view:
      return builtin_bridge::dispatchViewBridgeCommand(rt, request, caller.windowId, result, response);
    case BuiltinNamespace::webview:
      return builtin_bridge::dispatchWebViewBridgeCommand(rt, request, caller.windowId, result, response);
    case BuiltinNamespace::platform:
      return builtin_bridge::dispatchPlatformBridgeCommand(rt, request, result, response);
    case BuiltinNamespace::dialog:
      return builtin_bridge::dispatchDialogBridgeCommand(rt, request, result, response);
    case BuiltinNamespace::os:
      return builtin_bridge::dispatchOsBridgeCommand(rt, request, result, response);
    case BuiltinNamespace::clipboard:
      return builtin_bridge::dispatchClipboardBridgeCommand(rt, request, result, response);
    case BuiltinNamespace::credentials:
      return builtin_bridge::dispatchCredentialBridgeCommand(rt, request, result, response);
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new namespace lacks its case.
  return writeErrorResponse(response, request.id, BridgeErrorCode::unknown_command, "Unknown command");
}

// Called after an answer was delivered or an async handler took the call. A failed delivery
// returns before it and so asks for no frame.
void markAnswered(Runtime& rt) noexcept {
  rt.frameNeeded = true;
  rt.redrawLevel = 2;
}

// Puts the slot back to its idle values but leaves the generation alone: resetting it would let
// the responder of an old call match a later one.
void releaseSlot(AsyncBridgeSlot& slot) noexcept {
  slot.runtime = nullptr;
  slot.origin.clear();
  slot.windowId = 1;
  (void)slot.label.assign("main");
  slot.pending = false;
}

// Holds the message's work areas; a message that arrives while another is
// being handled (an app's command handler that feeds the bridge again)
// cannot use them.
class WorkAreaHold {
 public:
  // held_ reads the flag before the body sets it, so the outermost hold sees false and owns the
  // areas, while a nested one sees true.
  explicit WorkAreaHold(Runtime& rt) noexcept : rt_(rt), held_(!rt.bridgeBusy) { rt_.bridgeBusy = true; }
  ~WorkAreaHold() {
    // Only the owner clears the flag. If a nested hold did so on its way out, the next message
    // could overwrite areas the outer one still uses.
    if (held_) rt_.bridgeBusy = false;
  }
  WorkAreaHold(const WorkAreaHold&) = delete;
  WorkAreaHold& operator=(const WorkAreaHold&) = delete;
  [[nodiscard]] bool held() const noexcept { return held_; }

 private:
  Runtime& rt_;
  bool held_;
};

// Answers an app command with an async handler: gated, given a slot, and
// called; the response follows through the responder.
Status startAsyncCall(Runtime& rt, const AsyncBridgeCommandHandler& handler, const BridgeRequest& request,
                      const platform::types::BridgeMessage& m, std::span<char> response) noexcept {
  // For refusals made before a handler runs: these go to the page at once and take no slot.
  const auto answerNow = [&](std::string_view answer) noexcept -> Status {
    VORLIN_TRY(completeBridgeResponse(rt, m.windowId, m.label, answer));
    markAnswered(rt);
    return {};
  };
  if (!appAllowed(rt, request.command, m.origin)) {
    return answerNow(writeErrorResponse(response, request.id, BridgeErrorCode::permission_denied, kAppRefusal));
  }
  AsyncBridgeSlot* slot = nullptr;
  // The first slot that is not pending is taken; with all of them pending, the page gets an
  // internal error that names the limit.
  for (AsyncBridgeSlot& s : rt.asyncBridgeSlots) {
    if (!s.pending) {
      slot = &s;
      break;
    }
  }
  ErrorName refused = ErrorName::Success;
  if (slot == nullptr) {
    refused = ErrorName::AsyncBridgeResponseLimitReached;
  } else if (m.origin.size() > kAsyncBridgeOriginBytes) {
    refused = ErrorName::BridgeOriginTooLarge;
  } else if (m.label.size() > kAsyncBridgeLabelBytes) {
    refused = ErrorName::WebViewLabelTooLarge;
  }
  if (refused != ErrorName::Success) {
    return answerNow(writeErrorResponse(response, request.id, BridgeErrorCode::internal_error, errorNameText(refused)));
  }
  // The lengths were checked above, before these copies, whose results are dropped.
  slot->runtime = &rt;
  (void)slot->origin.assign(m.origin);
  (void)slot->label.assign(m.label);
  slot->windowId = m.windowId;
  // Set before the handler runs, because a handler may answer from inside its own call and
  // asyncBridgeRespond refuses a slot that is not pending.
  slot->pending = true;
  // Tells the calls that share a slot apart. If one call ran as generation 5 and the next as 6, a
  // second answer from the first still carries 5 and is refused.
  ++slot->generation;
  // Origin and label are views of the slot's copies rather than of the message, so they stay
  // readable while the call is pending, until releaseSlot resets them.
  const BridgeInvocation invocation{request.id,          request.command, request.payload,
                                    slot->origin.view(), slot->windowId,  slot->label.view()};
  const AsyncBridgeResponder responder{slot,           slot->generation,   slot->origin.view(),
                                       slot->windowId, slot->label.view(), &asyncBridgeRespond};
  if (const Status called = handler.handler(handler.context, invocation, responder); !called) {
    // Unless the handler already answered before it failed.
    if (slot->pending && slot->generation == responder.generation) releaseSlot(*slot);
    return called;
  }
  markAnswered(rt);
  return {};
}

// The response to an app command with a synchronous handler, a malformed
// request, or a refusal.
std::string_view answerAppRequest(Runtime& rt, const Result<BridgeRequest>& parsed,
                                  const platform::types::BridgeMessage& m, std::span<char> result,
                                  std::span<char> response) noexcept {
  // No id could be read, so the error carries an empty one.
  if (!parsed) {
    return parsed.error() == ErrorName::PayloadTooLarge
               ? writeErrorResponse(response, "", BridgeErrorCode::payload_too_large, "Bridge request is too large")
               : writeErrorResponse(response, "", BridgeErrorCode::invalid_request, "Bridge request is malformed");
  }
  const BridgeRequest& request = *parsed;
  // The gate comes before the lookup, so a page without permission gets the same refusal whether
  // or not the command exists.
  if (!appAllowed(rt, request.command, m.origin)) {
    return writeErrorResponse(response, request.id, BridgeErrorCode::permission_denied, kAppRefusal);
  }
  // The first handler with the name wins; a later duplicate is not called. A name that also has an
  // async handler does not get here, since handleBridgeMessage looks for that one first.
  for (const BridgeCommandHandler& h : rt.options.appBridge->handlers) {
    if (h.command != request.command) continue;
    const BridgeInvocation invocation{request.id, request.command, request.payload, m.origin, m.windowId, m.label};
    // The handler works in the result area and its answer is then wrapped into the response area.
    // They are separate because the answer may be a view of the first while the second is written.
    const Result<std::string_view> answered = h.handler(h.context, invocation, result);
    if (!answered) {
      return writeErrorResponse(response, request.id, BridgeErrorCode::handler_failed, errorNameText(answered.error()));
    }
    return bridge::root::writeSuccessResponse(response, request.id, *answered);
  }
  return writeErrorResponse(response, request.id, BridgeErrorCode::unknown_command, "Bridge command is not registered");
}

// Only looks the name up; permission is checked afterwards in startAsyncCall. Null sends the
// request on to the synchronous handlers.
const AsyncBridgeCommandHandler* asyncHandlerFor(const Runtime& rt, std::string_view command) noexcept {
  if (!rt.options.appBridge) return nullptr;
  for (const AsyncBridgeCommandHandler& h : rt.options.appBridge->asyncHandlers) {
    if (h.command == command) return &h;
  }
  return nullptr;
}

// A message that arrived while another one holds the work areas: refused
// for its id, from an area of its own.
Status refuseNested(Runtime& rt, const Result<BridgeRequest>& parsed,
                    const platform::types::BridgeMessage& m) noexcept {
  // The shared response area may still hold the outer message's answer, so this one is built on
  // the stack.
  char area[256];
  const std::string_view id = parsed ? parsed->id : std::string_view{};
  const std::string_view answer =
      writeErrorResponse(area, id, BridgeErrorCode::internal_error, errorNameText(ErrorName::WouldBlock));
  VORLIN_TRY(completeBridgeResponse(rt, m.windowId, m.label, answer));
  markAnswered(rt);
  return {};
}

// The bridge-response mirror of a driver: a failure is traced, never
// returned.
void mirrorResponse(Runtime& rt, std::string_view response) noexcept {
  const std::string_view folder = rt.options.automation.server.commandFolder.view();
  const Status written = [&]() noexcept -> Status {
    VORLIN_TRY(root::makePath(folder, 0777));
    // The file name takes 20 bytes with its slash, so a folder of more than 236 bytes cannot fit.
    char area[256];
    ByteWriter path(area, sizeof area);
    // A folder whose path leaves no room gives up rather than writing to a
    // shortened path.
    if (!path.write(folder) || !path.write("/bridge-response.txt")) return fail(ErrorName::NameTooLong);
    // Each response replaces the one before, so the file shows the latest alone.
    return root::writeFile(path.view(), response, {.append = false, .mode = 0666, .ownFile = true});
  }();
  if (!written) log(rt, "automation.bridge_response_failed", errorNameText(written.error()));
}

}  // namespace

// Tries the platform's services from the most specific to the least. The webview service takes any
// window and label; without it only the label "main" can be answered, through the window service
// or, for window 1, the plain one. Window 2 with just the plain service gives UnsupportedService.
Status completeBridgeResponse(Runtime& rt, uint64_t windowId, std::string_view label, std::string_view response,
                              bool mirror) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.completeWebViewBridge != nullptr) {
    VORLIN_TRY(s.completeWebViewBridge(s.context, windowId, label, response));
  } else if (label != "main") {
    return fail(ErrorName::UnsupportedService);
  } else if (s.completeWindowBridge != nullptr) {
    VORLIN_TRY(s.completeWindowBridge(s.context, windowId, response));
  } else if (windowId == 1 && s.completeBridge != nullptr) {
    VORLIN_TRY(s.completeBridge(s.context, response));
  } else {
    return fail(ErrorName::UnsupportedService);
  }
  // Reached only after delivery succeeded, so the mirror does not show an answer the platform
  // refused.
  if (mirror && rt.options.automation.enabled) mirrorResponse(rt, response);
  return {};
}

// A responder works once: the slot is released even when delivery fails, so a retry gets
// AsyncBridgeResponseAlreadyCompleted.
Status asyncBridgeRespond(const AsyncBridgeResponder& responder, std::string_view response) noexcept {
  AsyncBridgeSlot* slot = responder.slot;
  // A slot taken over by a later call answers that call, not this one.
  if (slot == nullptr || !slot->pending || slot->runtime == nullptr || slot->generation != responder.generation) {
    return fail(ErrorName::AsyncBridgeResponseAlreadyCompleted);
  }
  // Delivery comes before the release, which would reset the window and label read here to window
  // 1 and "main".
  const Status delivered = completeBridgeResponse(*slot->runtime, slot->windowId, slot->label.view(), response);
  releaseSlot(*slot);
  return delivered;
}

// Routes a parsed request to a built-in namespace first, then to an async handler, then to a
// synchronous one. The returned status tells whether an answer got out or an async call started; a
// refused or failed command that was answered still returns success.
Status handleBridgeMessage(Runtime& rt, const App& app, const platform::types::BridgeMessage& m) noexcept {
  ++rt.commandsSinceFrame;
  // Parsed before the hold is taken, so that a refused nested message can still be answered under
  // its own id.
  const Result<BridgeRequest> parsed = bridge::root::parseRequest(m.message);
  // Lives until the function returns, so it covers the handlers and the delivery, both of which
  // use the work areas.
  const WorkAreaHold hold(rt);
  if (!hold.held()) return refuseNested(rt, parsed, m);
  const std::span<char> response(rt.bridgeWork.response);
  const std::span<char> result(rt.bridgeWork.result);

  if (parsed) {
    if (const NamespaceRule* rule = builtinNamespaceOf(parsed->command)) {
      const BridgeCaller caller{m.origin, m.windowId, m.label};
      const std::string_view answer =
          builtinAllowed(rt, *rule, parsed->command, m.origin)
              ? runBuiltin(rt, app, rule->which, *parsed, caller, result, response)
              : writeErrorResponse(response, parsed->id, BridgeErrorCode::permission_denied, rule->refusal);
      // Decided by the command alone, so a refused request is kept out of the mirror and wiped as
      // well.
      const bool secret = builtin_bridge::clearsSecrets(parsed->command);
      // The status is kept rather than returned at once: a failed delivery must still pass through
      // the wipe below.
      const Status delivered = completeBridgeResponse(rt, m.windowId, m.label, answer, !secret);
      // A stored secret lives no longer than its request.
      if (secret) {
        // Clears the payload's length plus the extra work bytes, capped at the area's size,
        // instead of the whole area. explicit_bzero is used because a compiler may drop a plain
        // memset whose result is not read again.
        explicit_bzero(result.data(),
                       std::min(result.size(), parsed->payload.size() + builtin_bridge::kSecretWorkBytes));
        explicit_bzero(response.data(), answer.size());
      }
      VORLIN_TRY(delivered);
      markAnswered(rt);
      return {};
    }
    if (const AsyncBridgeCommandHandler* handler = asyncHandlerFor(rt, parsed->command)) {
      return startAsyncCall(rt, *handler, *parsed, m, response);
    }
  }

  // What is left is a malformed message or an app command without an async handler. Every outcome,
  // refusals included, becomes an answer text.
  const std::string_view answer = answerAppRequest(rt, parsed, m, result, response);
  VORLIN_TRY(completeBridgeResponse(rt, m.windowId, m.label, answer));
  markAnswered(rt);
  // Only this path writes the trace record; built-in and async calls have returned above.
  const TraceField fields[] = {{"request_bytes", TraceValue::ofU64(m.message.size())},
                               {"response_bytes", TraceValue::ofU64(answer.size())}};
  log(rt, "bridge.dispatch", "bridge request handled", fields);
  return {};
}

}  // namespace vorlin::runtime::flow
