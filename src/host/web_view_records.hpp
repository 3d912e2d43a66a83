#pragma once
// What the host keeps of its web views: the web view with its place in the
// window (`VorlinWebView`), the page bridge's message handler of one web
// view, a window's app asset scheme as the web views' scheme handler, and
// the navigation delegate the host is for every web view. Main thread only.
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/asset_scheme.hpp"
#include "standin/owned_bytes.hpp"
#include "standin/view.hpp"
#include "standin/web_view.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::host {

class VorlinAppKitHost;

// The name the page posts to, and under which the bridge handler is
// registered in a web view's content controller.
inline constexpr std::string_view kBridgeHandlerName = "vorlinBridge";
// The scheme of the app's own pages ("omber://app/…").
inline constexpr std::string_view kAppUrlScheme = "omber";
// The label of a window's main web view.
inline constexpr std::string_view kMainWebViewLabel = "main";

// One web view's end of the page bridge: passes what its page posts, with
// the web view's window id and label, to the host.
class VorlinBridgeScriptHandler final : public standin::ScriptMessageHandler {
 public:
  VorlinBridgeScriptHandler(VorlinAppKitHost& host, uint64_t windowId) noexcept : host_(host), windowId_(windowId) {}
  [[nodiscard]] bool setLabel(std::string_view label) noexcept { return label_.assign(label); }
  void didReceiveScriptMessage(const standin::ScriptMessage& message) noexcept override;

 private:
  VorlinAppKitHost& host_;
  uint64_t windowId_;
  standin::OwnedBytes label_;
};

// A window's app asset scheme, answering the web views' requests whole
// inside the call. The last answer's bytes stay until the next request.
class VorlinAssetSchemeHandler final : public standin::UrlSchemeHandler {
 public:
  AssetSchemeHandler assets;
  standin::SchemeAnswer answerRequest(std::string_view url) noexcept override;

 private:
  AssetResponse last_;
};

// A web view of a window: the main one ("main", filling the content view
// and following its size until it is given a frame) or a child at a fixed
// frame. `view` is its place among the window's views (its label, frame,
// layer, visibility and covered rects); it is flipped, as web views are, so
// its own y counts from the top.
struct VorlinWebView {
  standin::View view;
  std::unique_ptr<standin::WebView> web;
  // The app asset scheme its configuration names (its window's, or the main
  // window's), kept while the web view lives.
  std::shared_ptr<VorlinAssetSchemeHandler> assets;
  // Null when the web view was made without the bridge.
  std::unique_ptr<VorlinBridgeScriptHandler> bridge;
  bool followsWindowSize = false;

  [[nodiscard]] uint64_t windowId() const noexcept { return view.windowId; }
  [[nodiscard]] std::string_view label() const noexcept { return view.label.view(); }
};

// The host as every web view's navigation delegate.
class HostNavigationDelegate final : public standin::NavigationDelegate {
 public:
  explicit HostNavigationDelegate(VorlinAppKitHost& host) noexcept : host_(host) {}
  standin::NavigationPolicy decidePolicy(standin::WebView& webView,
                                         const standin::NavigationAction& action) noexcept override;
  void didFinishNavigation(standin::WebView& webView, std::string_view url) noexcept override;

 private:
  VorlinAppKitHost& host_;
};

// A text written in two passes: measured, then written into a buffer of
// exactly its size.
struct WrittenText {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  [[nodiscard]] std::string_view view() const noexcept { return {bytes.get(), size}; }
};

// The text `write` writes (a callable taking a ByteCounter, then a
// ByteWriter, answering their Status); none (null bytes) when it cannot be
// written or is empty.
template <class Write>
[[nodiscard]] WrittenText writeText(Write write) noexcept {
  ByteCounter counter;
  if (!write(counter) || counter.size() == 0) return {};
  WrittenText text{std::unique_ptr<char[]>(new (std::nothrow) char[counter.size()]), counter.size()};
  if (text.bytes == nullptr) return {};
  ByteWriter writer(text.bytes.get(), text.size);
  if (!write(writer)) return {};
  return text;
}

// Evaluates the script `write` writes in `web`, ignoring the result;
// nothing when it cannot be written.
template <class Write>
void evaluateWrittenScript(standin::WebView& web, Write write) noexcept {
  const WrittenText script = writeText(write);
  if (script.bytes != nullptr) (void)web.evaluateJavaScript(script.view());
}

}  // namespace vorlin::host
