// The page bridge on the host's side: messages a page posts go to the
// runtime with their window, web view and origin; responses and window
// events go back into the page as script; a child web view's navigation
// becomes the "webview:navigate" event of its window's main page; and the
// navigation delegate's decisions. Each completion evaluated in a page is
// also noted in a process run's record.
#include "host/appkit_host.hpp"
#include "host/bridge_scripts.hpp"
#include "host/url_parts.hpp"
#include "standin/session_script.hpp"

namespace vorlin::host {

void VorlinAppKitHost::receiveBridgeMessage(const standin::ScriptMessage& message, uint64_t windowId,
                                            std::string_view label) noexcept {
  if (bridgeCallback_ == nullptr) return;
  // A body that is no text arrives as its JSON text, empty when it had none.
  std::string_view text = message.body.text;
  if (!message.body.isText && text.empty()) text = "{}";
  // The origin of the frame that posted, which may be a sub-frame.
  const standin::SecurityOrigin& o = message.origin;
  const WrittenText origin = writeText([&](auto& w) { return writeBridgeOrigin(w, o.protocol, o.host, o.port); });
  if (origin.bytes == nullptr) return;
  const std::string_view from = label.empty() ? kMainWebViewLabel : label;
  bridgeCallback_(bridgeContext_, windowId, from.data(), from.size(), text.data(), text.size(), origin.bytes.get(),
                  origin.size);
  scheduleFrame();
}

void VorlinAppKitHost::completeBridgeWithResponse(std::string_view response, uint64_t windowId,
                                                  std::string_view label) noexcept {
  const std::string_view to = label.empty() ? kMainWebViewLabel : label;
  VorlinWebView* web = to == kMainWebViewLabel ? webViewForWindowId(windowId) : childWebView(windowId, to);
  // A closed child web view, or a window without a page, drops it.
  if (web == nullptr) return;
  // What the page's completion receives: a response that is no JSON value
  // is replaced by an empty object. A process run's record gets it as given.
  const std::string_view placed = isOneJsonValue(response) ? response : std::string_view("{}");
  const WrittenText script = writeText([&](auto& w) { return writeResponseScript(w, placed); });
  if (script.bytes != nullptr) {
    (void)web->web->evaluateJavaScript(script.view());
    standin::session_script::noteBridge(to, placed);
  }
  scheduleBridgeFrames();
}

void VorlinAppKitHost::emitEventNamed(uint64_t windowId, std::string_view name, std::string_view detailJson) noexcept {
  // Window events go to the window's main page only, never to a child.
  VorlinWebView* web = webViewForWindowId(windowId);
  if (web == nullptr) return;
  evaluateWrittenScript(*web->web, [&](auto& w) { return writeEventScript(w, name, detailJson); });
  scheduleBridgeFrames();
}

void VorlinAppKitHost::emitNavigationForWebView(const standin::WebView& webView, std::string_view url) noexcept {
  // A main web view's navigation (and a web view the host does not know,
  // which counts as window 1's "main") sends nothing.
  const VorlinWebView* record = webViewRecord(&webView);
  if (record == nullptr || record->label() == kMainWebViewLabel || mainWebView(record->windowId()) == record) return;
  const uint64_t windowId = record->windowId();
  const std::string_view label = record->label();
  const WrittenText detail = writeText([&](auto& w) { return writeNavigationDetail(w, windowId, label, url); });
  if (detail.bytes != nullptr) emitEventNamed(windowId, kNavigateEventName, detail.view());
}

void VorlinAppKitHost::removeBridgeHandlerForChildWebView(VorlinWebView& webView) noexcept {
  if (webView.bridge == nullptr || webView.web == nullptr) return;
  (void)webView.web->configuration().removeScriptMessageHandler(kBridgeHandlerName);
}

void VorlinAppKitHost::removeAllChildBridgeHandlers() noexcept {
  for (std::unique_ptr<VorlinWebView>& c : childWebViews_) {
    if (c != nullptr) removeBridgeHandlerForChildWebView(*c);
  }
}

standin::NavigationPolicy VorlinAppKitHost::decideWebViewNavigation(standin::WebView& webView,
                                                                    const standin::NavigationAction& action) noexcept {
  const NavigationTarget target = action.target == standin::NavigationTarget::sub_frame ? NavigationTarget::subFrame
                                  : action.target == standin::NavigationTarget::none    ? NavigationTarget::noFrame
                                                                                        : NavigationTarget::mainFrame;
  const std::optional<UrlParts> url = parseUrl(action.url);
  bool openedExternal = false;
  const NavigationDecision decision = decidePolicyForNavigation(url ? &*url : nullptr, target, openedExternal);
  if (decision.sendsNavigationEvent) emitNavigationForWebView(webView, url ? std::string_view(url->absolute) : "");
  return decision.allow ? standin::NavigationPolicy::allow : standin::NavigationPolicy::cancel;
}

}  // namespace vorlin::host
