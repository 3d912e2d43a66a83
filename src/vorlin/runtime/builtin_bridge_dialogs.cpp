// The dialog and platform namespaces of the page bridge: a page shows the
// platform's modal open, save and message dialogs and receives the user's
// answer, and asks whether the platform supports one feature.
//
// The dialog texts are decoded into the front of the result area and the
// dialog options point into it while the platform's dialog runs. The
// chosen paths land behind them, and the result's JSON behind the paths:
// nothing the call still reads is ever written over.
#include <algorithm>
#include <initializer_list>
#include <optional>

#include "vorlin/root/json.hpp"
#include "vorlin/runtime/bridge_payload.hpp"
#include "vorlin/runtime/bridge_responses.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::builtin_bridge {

// Apart from the other namespaces' helpers, which share a unity batch.
namespace dialog_commands {
namespace {

using bridge::root::BridgeErrorCode;
using bridge::root::BridgeRequest;
using bridge_payload::jsonStringField;
using bridge_payload::StringScratch;
using platform::types::PlatformFeature;
using E = ErrorName;
using bridge_responses::after;
using bridge_responses::answerJson;
using bridge_responses::hasNul;
using Reply = bridge_responses::BuiltinReply;

constexpr size_t kMaxTitleBytes = 512;
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxMessageBytes = 4096;
constexpr size_t kMaxButtonBytes = 128;
constexpr size_t kOpenPathBufferBytes = 65536;
constexpr size_t kSavePathBufferBytes = 4096;
constexpr size_t kFeatureNameBytes = 64;
// Enough for "critical", the longest style word: a longer decoded style
// reads as none, which is the informational style anyway.
constexpr size_t kStyleBytes = 16;

// At most `bytes` of the front of `area`.
[[nodiscard]] std::span<char> upTo(std::span<char> area, size_t bytes) noexcept {
  return area.first(std::min(bytes, area.size()));
}

// A dialog text and the most bytes it may have.
struct Limited {
  std::string_view text;
  size_t limit;
};

// The first text over its limit (DialogFieldTooLarge) or holding a NUL
// (InvalidDialogOptions), each text checked for its length first.
[[nodiscard]] std::optional<ErrorName> dialogFieldsError(std::initializer_list<Limited> fields) noexcept {
  for (const Limited& f : fields) {
    if (f.text.size() > f.limit) return E::DialogFieldTooLarge;
    if (hasNul(f.text)) return E::InvalidDialogOptions;
  }
  return std::nullopt;
}

// A text member; absent (or not a decodable string) reads as empty.
[[nodiscard]] std::string_view textMember(std::string_view payload, std::string_view name,
                                          StringScratch& scratch) noexcept {
  return jsonStringField(payload, name, scratch).value_or("");
}

// The chosen paths as a JSON array. The text is cut at every "\n"; the
// piece after the last one counts only when it is not empty, so
// "a\nb\n" is two paths and "a\n\nb" three with an empty one between.
[[nodiscard]] Status writePathArray(ByteWriter& w, std::string_view paths) noexcept {
  VORLIN_TRY(w.writeByte('['));
  for (bool first = true; !paths.empty(); first = false) {
    const size_t nl = paths.find('\n');
    if (!first) VORLIN_TRY(w.writeByte(','));
    VORLIN_TRY(vorlin::root::writeJsonString(w, paths.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    paths.remove_prefix(nl + 1);
  }
  return w.writeByte(']');
}

std::string_view openFile(Runtime& rt, const BridgeRequest& req, std::span<char> result, const Reply& reply) noexcept {
  StringScratch scratch{result};
  platform::types::OpenDialogOptions options;
  options.title = textMember(req.payload, "title", scratch);
  options.directory = textMember(req.payload, "defaultPath", scratch);
  options.chooseDirectories = bridge_payload::jsonBoolField(req.payload, "allowDirectories").value_or(false);
  options.allowMultiple = bridge_payload::jsonBoolField(req.payload, "allowMultiple").value_or(false);
  if (const auto e = dialogFieldsError({{options.title, kMaxTitleBytes}, {options.directory, kMaxPathBytes}})) {
    return reply.error(*e);
  }
  const auto& s = rt.options.platform.services;
  if (s.showOpenDialog == nullptr) return reply.error(E::UnsupportedService);
  const std::span<char> paths = upTo(after(result, scratch.fill), kOpenPathBufferBytes);
  const auto chosen = s.showOpenDialog(s.context, options, paths);
  if (!chosen) return reply.error(chosen.error());
  if (chosen->pathCount == 0) return reply.ok("null");
  return answerJson(reply, after(result, scratch.fill + paths.size()),
                    [&](ByteWriter& w) noexcept { return writePathArray(w, chosen->paths); });
}

std::string_view saveFile(Runtime& rt, const BridgeRequest& req, std::span<char> result, const Reply& reply) noexcept {
  StringScratch scratch{result};
  platform::types::SaveDialogOptions options;
  options.title = textMember(req.payload, "title", scratch);
  options.directory = textMember(req.payload, "defaultPath", scratch);
  options.defaultName = textMember(req.payload, "defaultName", scratch);
  if (const auto e = dialogFieldsError({{options.title, kMaxTitleBytes},
                                        {options.directory, kMaxPathBytes},
                                        {options.defaultName, kMaxPathBytes}})) {
    return reply.error(*e);
  }
  const auto& s = rt.options.platform.services;
  if (s.showSaveDialog == nullptr) return reply.error(E::UnsupportedService);
  const std::span<char> path = upTo(after(result, scratch.fill), kSavePathBufferBytes);
  const auto chosen = s.showSaveDialog(s.context, options, path);
  if (!chosen) return reply.error(chosen.error());
  if (chosen->empty()) return reply.ok("null");
  return answerJson(reply, after(result, scratch.fill + path.size()),
                    [&](ByteWriter& w) noexcept { return vorlin::root::writeJsonString(w, *chosen); });
}

[[nodiscard]] uint32_t styleOf(std::string_view payload) noexcept {
  char area[kStyleBytes];
  StringScratch scratch{area};
  const std::string_view style = jsonStringField(payload, "style", scratch).value_or("info");
  if (style == "critical") return 2;
  if (style == "warning") return 1;
  return 0;
}

std::string_view showMessage(Runtime& rt, const BridgeRequest& req, std::span<char> result,
                             const Reply& reply) noexcept {
  StringScratch scratch{result};
  platform::types::MessageDialogOptions options;
  options.title = textMember(req.payload, "title", scratch);
  options.message = textMember(req.payload, "message", scratch);
  options.detail = textMember(req.payload, "informativeText", scratch);
  options.buttons[0] = jsonStringField(req.payload, "primaryButton", scratch).value_or("OK");
  options.buttons[1] = textMember(req.payload, "secondaryButton", scratch);
  options.buttons[2] = textMember(req.payload, "tertiaryButton", scratch);
  options.style = styleOf(req.payload);
  if (const auto e = dialogFieldsError(
          {{options.title, kMaxTitleBytes}, {options.message, kMaxMessageBytes}, {options.detail, kMaxMessageBytes}})) {
    return reply.error(*e);
  }
  // A message dialog always has a first button with a title.
  if (options.buttons[0].empty()) return reply.error(E::InvalidDialogOptions);
  if (const auto e = dialogFieldsError({{options.buttons[0], kMaxButtonBytes},
                                        {options.buttons[1], kMaxButtonBytes},
                                        {options.buttons[2], kMaxButtonBytes}})) {
    return reply.error(*e);
  }
  const auto& s = rt.options.platform.services;
  if (s.showMessageDialog == nullptr) return reply.error(E::UnsupportedService);
  const auto chosen = s.showMessageDialog(s.context, options);
  if (!chosen) return reply.error(chosen.error());
  const std::string_view button = *chosen == 0 ? "primary" : *chosen == 1 ? "secondary" : "tertiary";
  return answerJson(reply, result, [&](ByteWriter& w) noexcept { return vorlin::root::writeJsonString(w, button); });
}

// The camelCase spelling of each feature, in value order; a feature whose
// name is one word has none of its own and repeats it.
constexpr std::string_view kFeatureAliases[] = {
    "mainWebView",
    "childWebViews",
    "nativeViews",
    "nativeControlCommands",
    "menus",
    "tray",
    "shortcuts",
    "dialogs",
    "clipboardText",
    "clipboardRichData",
    "openUrl",
    "revealPath",
    "notifications",
    "recentDocuments",
    "credentials",
    "fileDrops",
    "appActivationEvents",
    "gpuSurfaces",
    "gpuSurfaceScrollDrivers",
    "contextMenus",
    "viewSurfaceAdoption",
    "audioPlayback",
    "audioStreaming",
    "audioSpectrum",
    "windowHideOnClose",
    "videoPlayback",
};
static_assert(std::size(kFeatureAliases) == platform::types::kPlatformFeatureCount);

[[nodiscard]] std::optional<PlatformFeature> featureNamed(std::string_view name) noexcept {
  for (size_t i = 0; i < std::size(kFeatureAliases); ++i) {
    const auto f = static_cast<PlatformFeature>(i);
    if (name == platform::types::platformFeatureName(f) || name == kFeatureAliases[i]) return f;
  }
  return std::nullopt;
}

std::string_view dialogCommand(Runtime& rt, const BridgeRequest& request, std::span<char> result,
                               const Reply& reply) noexcept {
  const std::string_view c = request.command;
  if (c == "vorlin.dialog.openFile") return openFile(rt, request, result, reply);
  if (c == "vorlin.dialog.saveFile") return saveFile(rt, request, result, reply);
  if (c == "vorlin.dialog.showMessage") return showMessage(rt, request, result, reply);
  return reply.unknown("Unknown dialog command");
}

std::string_view platformCommand(Runtime& rt, const BridgeRequest& request, const Reply& reply) noexcept {
  if (request.command != "vorlin.platform.supports") return reply.unknown("Unknown platform command");
  char area[kFeatureNameBytes];
  StringScratch scratch{area};
  std::optional<std::string_view> name = jsonStringField(request.payload, "feature", scratch);
  if (!name) name = jsonStringField(request.payload, "name", scratch);
  const std::optional<PlatformFeature> feature = name ? featureNamed(*name) : std::nullopt;
  if (!feature) return reply.error(E::InvalidPlatformFeature);
  return reply.ok(rt.options.platform.supports(*feature) ? "true" : "false");
}

}  // namespace
}  // namespace dialog_commands

std::string_view dispatchDialogBridgeCommand(Runtime& rt, const bridge::root::BridgeRequest& request,
                                             std::span<char> result, std::span<char> response) noexcept {
  return dialog_commands::dialogCommand(rt, request, result, {response, request.id});
}

std::string_view dispatchPlatformBridgeCommand(Runtime& rt, const bridge::root::BridgeRequest& request, std::span<char>,
                                               std::span<char> response) noexcept {
  return dialog_commands::platformCommand(rt, request, {response, request.id});
}

}  // namespace vorlin::runtime::builtin_bridge
