// The web view namespace of the page bridge: a page lists, creates, moves,
// navigates, zooms, restacks and closes the web views of its own window,
// the main one ("main", whose values the window's record keeps) and the
// child web views of the registry. Nothing of it exists without the web
// layer. Every command reads its members in a fixed order and answers the
// first failure; the platform is asked before the registry changes, so a
// refusal leaves the record as it was.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "vorlin/root/json.hpp"
#include "vorlin/runtime/bridge_payload.hpp"
#include "vorlin/runtime/bridge_responses.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::bridge_payload {

Result<platform::types::Rect> webViewFrameFromJson(std::string_view payload) noexcept {
  const std::string_view object = vorlin::root::fieldValue(payload, "frame").value_or(payload);
  const std::optional<float> width = jsonPlainFloatField(object, "width");
  const std::optional<float> height = jsonPlainFloatField(object, "height");
  if (!width || !height) return fail(ErrorName::InvalidWebViewOptions);
  const platform::types::Rect frame{jsonPlainFloatField(object, "x").value_or(0),
                                    jsonPlainFloatField(object, "y").value_or(0), *width, *height};
  if (!(frame.width > 0) || !(frame.height > 0) || frame.x < 0 || frame.y < 0) {
    return fail(ErrorName::InvalidWebViewOptions);
  }
  return frame;
}

}  // namespace vorlin::runtime::bridge_payload

namespace vorlin::runtime::bridge_responses {

Status writeWebViewJsonToWriter(const automation::view_info::ViewInfo& webView, ByteWriter& w) noexcept {
  VORLIN_TRY(w.write("{\"label\":"));
  VORLIN_TRY(vorlin::root::writeJsonString(w, webView.label));
  VORLIN_TRY(w.write(",\"windowId\":"));
  VORLIN_TRY(w.writeDecimal(webView.windowId));
  VORLIN_TRY(w.write(",\"url\":"));
  VORLIN_TRY(vorlin::root::writeJsonString(w, webView.url));
  VORLIN_TRY(writeF32Member(w, ",\"x\":", webView.frame.x));
  VORLIN_TRY(writeF32Member(w, ",\"y\":", webView.frame.y));
  VORLIN_TRY(writeF32Member(w, ",\"width\":", webView.frame.width));
  VORLIN_TRY(writeF32Member(w, ",\"height\":", webView.frame.height));
  VORLIN_TRY(w.write(",\"layer\":"));
  VORLIN_TRY(w.writeDecimal(static_cast<int64_t>(webView.layer)));
  VORLIN_TRY(writeF64Member(w, ",\"zoom\":", webView.zoom));
  VORLIN_TRY(writeBoolMember(w, ",\"transparent\":", webView.transparent));
  VORLIN_TRY(writeBoolMember(w, ",\"bridge\":", webView.bridge));
  VORLIN_TRY(writeBoolMember(w, ",\"focused\":", webView.focused));
  VORLIN_TRY(writeBoolMember(w, ",\"open\":", webView.open));
  return w.writeByte('}');
}

}  // namespace vorlin::runtime::bridge_responses

namespace vorlin::runtime::builtin_bridge {

// Named apart: unity batches join this file with the other namespaces'.
namespace web_view_commands {
namespace {

using bridge::root::BridgeErrorCode;
using bridge::root::BridgeRequest;
using bridge_payload::jsonStringField;
using bridge_payload::StringScratch;
using platform::types::Rect;
using view::ViewInfo;
using E = ErrorName;
namespace wvr = window_view_runtime;

constexpr std::string_view kDefaultLabel = "webview";
constexpr std::string_view kMainLabel = view::kMainWebViewLabel;
// Decoded text members: a label and a URL for create and navigate, a
// label alone for the others.
constexpr size_t kUrlCommandScratchBytes = view::kViewLabelBytes + view::kWebViewUrlBytes;
constexpr size_t kLabelScratchBytes = view::kViewLabelBytes;

// The front of `area` for decoded members, and what follows it for the
// result's JSON; a smaller area gives the scratch all of it.
struct Areas {
  StringScratch scratch;
  std::span<char> json;
};
[[nodiscard]] Areas split(std::span<char> area, size_t scratchBytes) noexcept {
  const size_t n = std::min(scratchBytes, area.size());
  return {StringScratch{area.first(n)}, area.subspan(n)};
}

// The label a command names: "webview" when the member is absent or null.
// A member that is there but cannot be read (another type, an escape that
// does not decode, a decoded text too long for the scratch) is refused at
// the label check instead of falling back to the default, so that a page
// never moves or closes a web view it did not name.
struct Label {
  std::string_view text = kDefaultLabel;
  bool unreadable = false;
};
[[nodiscard]] Label readLabel(std::string_view payload, StringScratch& scratch) noexcept {
  if (const std::optional<std::string_view> v = jsonStringField(payload, "label", scratch)) return {*v, false};
  const std::optional<std::string_view> raw = vorlin::root::fieldValue(payload, "label");
  return {kDefaultLabel, raw && *raw != "null"};
}

[[nodiscard]] Status checkWindowIdMember(std::string_view payload, uint64_t callerWindowId) noexcept {
  return bridge_payload::checkCallerWindowMember(payload, callerWindowId, E::InvalidWebViewWindowId,
                                                 E::CrossWindowWebViewDenied);
}

// The caller's window slot; WindowNotFound unless registered and open.
[[nodiscard]] Result<size_t> callerWindow(const Runtime& rt, uint64_t callerWindowId) noexcept {
  const std::optional<size_t> index = window_storage::findWindowIndexById(rt, callerWindowId);
  if (!index || !rt.windows[*index].open) return fail(E::WindowNotFound);
  return *index;
}

[[nodiscard]] Status checkLabel(const Label& label) noexcept {
  if (label.unreadable || label.text.empty()) return fail(E::InvalidWebViewOptions);
  if (label.text.size() > view::kViewLabelBytes) return fail(E::WebViewLabelTooLarge);
  return {};
}

// The caller window's slot once the window and then the label passed.
[[nodiscard]] Result<size_t> callerWindowAndLabel(const Runtime& rt, uint64_t callerWindowId,
                                                  const Label& label) noexcept {
  const size_t index = VORLIN_TRY(callerWindow(rt, callerWindowId));
  VORLIN_TRY(checkLabel(label));
  return index;
}

// The web view a change goes to: the window's main one, or a child record.
struct Target {
  size_t windowIndex = 0;
  std::optional<size_t> child;
};
[[nodiscard]] Result<Target> targetOf(const Runtime& rt, size_t windowIndex, std::string_view label) noexcept {
  if (label == kMainLabel) return Target{windowIndex, std::nullopt};
  const std::optional<size_t> child = wvr::findWebViewIndex(rt, rt.windows[windowIndex].id, label);
  if (!child) return fail(E::WebViewNotFound);
  return Target{windowIndex, child};
}
[[nodiscard]] ViewInfo infoOf(const Runtime& rt, const Target& t) noexcept {
  return t.child ? view::RuntimeWebView::info(rt.webViews[*t.child]) : wvr::mainWebViewInfo(rt, t.windowIndex);
}

[[nodiscard]] Result<std::string_view> writeObject(std::span<char> area, const ViewInfo& info) noexcept {
  ByteWriter w(area);
  VORLIN_TRY(bridge_responses::writeWebViewJsonToWriter(info, w));
  return w.view();
}

[[nodiscard]] const platform::types::PlatformServices& services(const Runtime& rt) noexcept {
  return rt.options.platform.services;
}

// ---------------------------------------------------------------------------

Result<std::string_view> listWebViews(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                      std::span<char> result) noexcept {
  VORLIN_TRY(checkWindowIdMember(payload, callerWindowId));
  const size_t windowIndex = VORLIN_TRY(callerWindow(rt, callerWindowId));
  ByteWriter w(result);
  VORLIN_TRY(w.writeByte('['));
  VORLIN_TRY(bridge_responses::writeWebViewJsonToWriter(wvr::mainWebViewInfo(rt, windowIndex), w));
  for (const view::RuntimeWebView& child : rt.webViews) {
    if (child.windowId != callerWindowId || !child.open) continue;
    VORLIN_TRY(w.writeByte(','));
    VORLIN_TRY(bridge_responses::writeWebViewJsonToWriter(view::RuntimeWebView::info(child), w));
  }
  VORLIN_TRY(w.writeByte(']'));
  return w.view();
}

Result<std::string_view> createWebView(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                       std::span<char> result) noexcept {
  Areas areas = split(result, kUrlCommandScratchBytes);
  const Label label = readLabel(payload, areas.scratch);
  const std::optional<std::string_view> url = jsonStringField(payload, "url", areas.scratch);
  if (!url) return fail(E::MissingWebViewUrl);
  VORLIN_TRY(checkWindowIdMember(payload, callerWindowId));
  const Rect frame = VORLIN_TRY(bridge_payload::webViewFrameFromJson(payload));
  std::optional<int32_t> layer;
  VORLIN_TRY(bridge_payload::readLayerField(payload, "layer", E::InvalidWebViewOptions, layer));
  const bool transparent = bridge_payload::jsonBoolField(payload, "transparent").value_or(false);
  const bool bridge = bridge_payload::jsonBoolField(payload, "bridge").value_or(false);
  (void)VORLIN_TRY(callerWindowAndLabel(rt, callerWindowId, label));
  if (label.text == kMainLabel) return fail(E::ReservedWebViewLabel);
  VORLIN_TRY(wvr::validateWebViewUrl(rt, *url));
  if (wvr::findWebViewIndex(rt, callerWindowId, label.text)) return fail(E::DuplicateWebViewLabel);
  if (wvr::findViewIndex(rt, callerWindowId, label.text)) return fail(E::DuplicateViewLabel);
  if (rt.webViews.full()) return fail(E::WebViewLimitReached);

  const auto& s = services(rt);
  if (s.createWebView == nullptr) return fail(E::UnsupportedService);
  platform::types::PlatformWebViewOptions o;
  o.windowId = callerWindowId;
  o.label = label.text;
  o.url = *url;
  o.frame = frame;
  o.layer = layer.value_or(0);
  o.transparent = transparent;
  o.bridgeEnabled = bridge;
  VORLIN_TRY(s.createWebView(s.context, o));

  // Label and URL were checked against the record's sizes above.
  const size_t index = rt.webViews.size();
  view::RuntimeWebView& w = *rt.webViews.appendSlot();
  w = view::RuntimeWebView{};
  w.creationNumber = rt.creationCounter++;
  w.windowId = callerWindowId;
  (void)w.label.assign(label.text);
  (void)w.url.assign(*url);
  w.frame = frame;
  w.relativeFrame = frame;
  w.layer = o.layer;
  w.transparent = transparent;
  w.bridge = bridge;

  const Result<std::string_view> written = writeObject(areas.json, view::RuntimeWebView::info(w));
  if (!written) {
    // The page is told the create failed, so neither side may keep it.
    wvr::removeWebViewAt(rt, index);
    if (s.closeWebView != nullptr) (void)s.closeWebView(s.context, callerWindowId, label.text);
    return written;
  }
  wvr::noteViewChange(rt, &frame);
  return written;
}

Result<std::string_view> setWebViewFrame(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                         std::span<char> result) noexcept {
  Areas areas = split(result, kLabelScratchBytes);
  const Label label = readLabel(payload, areas.scratch);
  VORLIN_TRY(checkWindowIdMember(payload, callerWindowId));
  const Rect frame = VORLIN_TRY(bridge_payload::webViewFrameFromJson(payload));
  const size_t windowIndex = VORLIN_TRY(callerWindowAndLabel(rt, callerWindowId, label));
  const Target target = VORLIN_TRY(targetOf(rt, windowIndex, label.text));
  const auto& s = services(rt);
  if (!target.child) {
    if (s.setWebViewFrame == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.setWebViewFrame(s.context, callerWindowId, kMainLabel, frame));
    window_storage::RuntimeWindow& window = rt.windows[windowIndex];
    window.mainWebViewFrame = frame;
    window.mainWebViewFrameSet = true;
  } else {
    // The frame relative to the parent is worked out before the platform
    // is asked, so that a parent that cannot be located changes nothing.
    Rect relative = frame;
    if (const std::optional<std::string_view> parent = rt.webViews[*target.child].parentView()) {
      const Rect p = VORLIN_TRY(wvr::absoluteViewFrame(rt, callerWindowId, *parent, 0));
      relative.x -= p.x;
      relative.y -= p.y;
    }
    if (s.setWebViewFrame == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.setWebViewFrame(s.context, callerWindowId, label.text, frame));
    rt.webViews[*target.child].frame = frame;
    rt.webViews[*target.child].relativeFrame = relative;
  }
  wvr::noteViewChange(rt, &frame);
  // The new frame stays stored when a web view placed under this one cannot
  // follow; the page hears of that failure.
  VORLIN_TRY(wvr::relayoutDescendantWebViewBackendsDepth(rt, callerWindowId, label.text, 0));
  return writeObject(areas.json, infoOf(rt, target));
}

Result<std::string_view> navigateWebView(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                         std::span<char> result) noexcept {
  Areas areas = split(result, kUrlCommandScratchBytes);
  const Label label = readLabel(payload, areas.scratch);
  const std::optional<std::string_view> url = jsonStringField(payload, "url", areas.scratch);
  if (!url) return fail(E::MissingWebViewUrl);
  VORLIN_TRY(checkWindowIdMember(payload, callerWindowId));
  const size_t windowIndex = VORLIN_TRY(callerWindowAndLabel(rt, callerWindowId, label));
  VORLIN_TRY(wvr::validateWebViewUrl(rt, *url));
  // The main page's address is the window's source, not the page's to change.
  if (label.text == kMainLabel) return fail(E::InvalidWebViewOptions);
  const Target target = VORLIN_TRY(targetOf(rt, windowIndex, label.text));
  const auto& s = services(rt);
  if (s.navigateWebView == nullptr) return fail(E::UnsupportedService);
  VORLIN_TRY(s.navigateWebView(s.context, callerWindowId, label.text, *url));
  (void)rt.webViews[*target.child].url.assign(*url);
  return writeObject(areas.json, infoOf(rt, target));
}

Result<std::string_view> setWebViewZoomFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                                std::span<char> result) noexcept {
  Areas areas = split(result, kLabelScratchBytes);
  const Label label = readLabel(payload, areas.scratch);
  const std::optional<float> zoom = bridge_payload::jsonPlainFloatField(payload, "zoom");
  if (!zoom || !(*zoom >= 0.25f && *zoom <= 5.0f)) return fail(E::InvalidWebViewOptions);
  VORLIN_TRY(checkWindowIdMember(payload, callerWindowId));
  const size_t windowIndex = VORLIN_TRY(callerWindowAndLabel(rt, callerWindowId, label));
  const Target target = VORLIN_TRY(targetOf(rt, windowIndex, label.text));
  const auto widened = static_cast<double>(*zoom);
  const auto& s = services(rt);
  if (s.setWebViewZoom == nullptr) return fail(E::UnsupportedService);
  VORLIN_TRY(s.setWebViewZoom(s.context, callerWindowId, label.text, widened));
  (target.child ? rt.webViews[*target.child].zoom : rt.windows[windowIndex].mainWebViewZoom) = widened;
  return writeObject(areas.json, infoOf(rt, target));
}

Result<std::string_view> setWebViewLayerFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                                 std::span<char> result) noexcept {
  Areas areas = split(result, kLabelScratchBytes);
  const Label label = readLabel(payload, areas.scratch);
  VORLIN_TRY(checkWindowIdMember(payload, callerWindowId));
  const size_t windowIndex = VORLIN_TRY(callerWindowAndLabel(rt, callerWindowId, label));
  std::optional<int32_t> read;
  VORLIN_TRY(bridge_payload::readLayerField(payload, "layer", E::InvalidWebViewOptions, read));
  const int32_t layer = read.value_or(0);
  const Target target = VORLIN_TRY(targetOf(rt, windowIndex, label.text));
  const auto& s = services(rt);
  if (s.setWebViewLayer == nullptr) return fail(E::UnsupportedService);
  VORLIN_TRY(s.setWebViewLayer(s.context, callerWindowId, label.text, layer));
  (target.child ? rt.webViews[*target.child].layer : rt.windows[windowIndex].mainWebViewLayer) = layer;
  wvr::noteViewChange(rt, nullptr);
  return writeObject(areas.json, infoOf(rt, target));
}

Result<std::string_view> closeWebViewFromJson(Runtime& rt, std::string_view payload, uint64_t callerWindowId,
                                              std::span<char> result) noexcept {
  Areas areas = split(result, kLabelScratchBytes);
  const Label label = readLabel(payload, areas.scratch);
  VORLIN_TRY(checkWindowIdMember(payload, callerWindowId));
  const size_t windowIndex = VORLIN_TRY(callerWindowAndLabel(rt, callerWindowId, label));
  if (label.text == kMainLabel) return fail(E::InvalidWebViewOptions);
  const Target target = VORLIN_TRY(targetOf(rt, windowIndex, label.text));
  const size_t index = *target.child;
  // The answer describes the web view as it was, already closed; it is
  // written before anything changes, so a result that does not fit closes
  // nothing.
  ViewInfo closed = view::RuntimeWebView::info(rt.webViews[index]);
  closed.focused = false;
  closed.open = false;
  const std::string_view written = VORLIN_TRY(writeObject(areas.json, closed));
  const bool heldFocus = rt.webViews[index].focused;
  const auto& s = services(rt);
  if (s.closeWebView == nullptr) return fail(E::UnsupportedService);
  VORLIN_TRY(s.closeWebView(s.context, callerWindowId, label.text));
  wvr::removeWebViewAt(rt, index);
  // The web view is gone on both sides; a focus that cannot move on is
  // cleared rather than reported as a failed close.
  if (heldFocus) (void)wvr::ensureFocusableViewFocused(rt, callerWindowId);
  wvr::noteViewChange(rt, nullptr);
  return written;
}

}  // namespace
}  // namespace web_view_commands

std::string_view dispatchWebViewBridgeCommand(Runtime& rt, const bridge::root::BridgeRequest& request,
                                              uint64_t callerWindowId, std::span<char> result,
                                              std::span<char> response) noexcept {
  // Without the web layer the namespace does not exist: no command, known
  // or not, reads its payload.
  if (!rt.options.webLayerBuilt) {
    return bridge::root::writeErrorResponse(
        response, request.id, bridge::root::BridgeErrorCode::invalid_request,
        bridge_responses::builtinBridgeErrorMessage(ErrorName::WebViewLayerNotBuilt));
  }
  namespace c = web_view_commands;
  using Command = Result<std::string_view> (*)(Runtime&, std::string_view, uint64_t, std::span<char>) noexcept;
  static constexpr struct {
    std::string_view name;
    Command run;
  } kCommands[] = {
      {"vorlin.webview.list", &c::listWebViews},
      {"vorlin.webview.create", &c::createWebView},
      {"vorlin.webview.setFrame", &c::setWebViewFrame},
      {"vorlin.webview.navigate", &c::navigateWebView},
      {"vorlin.webview.setZoom", &c::setWebViewZoomFromJson},
      {"vorlin.webview.setLayer", &c::setWebViewLayerFromJson},
      {"vorlin.webview.close", &c::closeWebViewFromJson},
  };
  for (const auto& command : kCommands) {
    if (command.name != request.command) continue;
    const Result<std::string_view> answered = command.run(rt, request.payload, callerWindowId, result);
    if (!answered) return bridge_responses::writeBuiltinError(response, request.id, answered.error());
    return bridge::root::writeSuccessResponse(response, request.id, *answered);
  }
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown WebView command");
}

}  // namespace vorlin::runtime::builtin_bridge
