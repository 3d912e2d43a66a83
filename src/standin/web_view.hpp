#pragma once
// Web views as the web engine offers them to the host, without an engine:
// a configuration (user scripts injected at document start, script message
// handlers by name, URL scheme handlers by scheme, developer extras), and a
// web view made from it that records what it was asked to load and
// evaluate. What a page or the engine would do comes in through the test
// entries: a page posting a script message, a page navigating (the
// navigation delegate decides), and a fetch of a URL through the scheme
// handlers. Nothing is parsed or rendered. Main thread only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "standin/owned_bytes.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::standin {

class WebView;

// The security origin of the frame that posted a message. Borrowed texts.
struct SecurityOrigin {
  std::string_view protocol;
  std::string_view host;
  uint16_t port = 0;  // 0: the protocol's default
};

// A message body: a text, or an object the engine hands over as its JSON
// text (empty when the object cannot be written as JSON).
struct MessageBody {
  std::string_view text;
  bool isText = true;
};

struct ScriptMessage {
  std::string_view handlerName;
  MessageBody body;
  SecurityOrigin origin;
  bool mainFrame = true;
};

class ScriptMessageHandler {
 public:
  virtual void didReceiveScriptMessage(const ScriptMessage& message) noexcept = 0;

 protected:
  ~ScriptMessageHandler() = default;
};

// What a scheme handler answers for one URL: a response, or a failure code
// (any code but 0 is a failure). The texts and bytes are the handler's and
// need only live until the call returns.
struct SchemeResponse {
  std::string_view mimeType;
  int64_t expectedLength = -1;  // -1: unknown
  std::span<const uint8_t> bytes;
};
struct SchemeAnswer {
  SchemeResponse response;
  int failureCode = 0;
};

class UrlSchemeHandler {
 public:
  virtual SchemeAnswer answerRequest(std::string_view url) noexcept = 0;

 protected:
  ~UrlSchemeHandler() = default;
};

// The engine's code for a URL whose scheme nobody handles.
inline constexpr int kUnsupportedUrlFailure = -1002;

enum class NavigationTarget : uint8_t { main_frame, sub_frame, none };
enum class NavigationPolicy : uint8_t { cancel, allow };

struct NavigationAction {
  std::string_view url;
  NavigationTarget target = NavigationTarget::main_frame;
};

class NavigationDelegate {
 public:
  virtual NavigationPolicy decidePolicy(WebView& webView, const NavigationAction& action) noexcept = 0;
  // A main-frame document finished loading; `url` is the web view's current
  // URL (empty for none).
  virtual void didFinishNavigation(WebView& webView, std::string_view url) noexcept = 0;

 protected:
  ~NavigationDelegate() = default;
};

// Answers evaluated scripts in place of a page: true with a result text, or
// false for an evaluation error.
class JavaScriptEvaluator {
 public:
  virtual bool evaluate(std::string_view script, OwnedBytes& result) noexcept = 0;

 protected:
  ~JavaScriptEvaluator() = default;
};

struct UserScript {
  OwnedBytes source;
  bool mainFrameOnly = true;
  void reset() noexcept {
    source.clear();
    mainFrameOnly = true;
  }
};

class WebViewConfiguration {
 public:
  static constexpr size_t kMaxUserScripts = 16;
  static constexpr size_t kMaxMessageHandlers = 8;
  static constexpr size_t kMaxSchemeHandlers = 8;
  static constexpr size_t kMaxNameBytes = 64;

  // Injected at the start of every document, in the order added. False when
  // the list is full or memory runs out.
  [[nodiscard]] bool addUserScript(std::string_view source, bool mainFrameOnly) noexcept;
  [[nodiscard]] size_t userScriptCount() const noexcept { return userScripts_.size(); }
  [[nodiscard]] const UserScript& userScript(size_t index) const noexcept { return userScripts_[index]; }

  // A name is taken once: a second add under it is refused, as are an empty
  // name, a name longer than kMaxNameBytes, a null handler and a full list.
  [[nodiscard]] bool addScriptMessageHandler(ScriptMessageHandler* handler, std::string_view name) noexcept;
  // False when nothing was registered under the name.
  bool removeScriptMessageHandler(std::string_view name) noexcept;
  [[nodiscard]] ScriptMessageHandler* scriptMessageHandler(std::string_view name) const noexcept;

  // Schemes compare without regard to case. Refused: a scheme already
  // handled, one that is not a URL scheme (a letter, then letters, digits,
  // '+', '-', '.'), one the engine serves itself (http, https, file, about,
  // data, blob, javascript, ws, wss), a null handler and a full list.
  [[nodiscard]] bool setUrlSchemeHandler(UrlSchemeHandler* handler, std::string_view scheme) noexcept;
  [[nodiscard]] UrlSchemeHandler* urlSchemeHandler(std::string_view scheme) const noexcept;

  bool developerExtrasEnabled = false;

 private:
  struct NamedHandler {
    FixedBytes<kMaxNameBytes> name;
    ScriptMessageHandler* handler = nullptr;
  };
  struct SchemeEntry {
    FixedBytes<kMaxNameBytes> scheme;
    UrlSchemeHandler* handler = nullptr;
  };
  FixedVector<UserScript, kMaxUserScripts> userScripts_{};
  FixedVector<NamedHandler, kMaxMessageHandlers> messageHandlers_{};
  FixedVector<SchemeEntry, kMaxSchemeHandlers> schemeHandlers_{};
};

enum class EvaluationSource : uint8_t { api, document_start };

struct EvaluationRecord {
  OwnedBytes script;
  EvaluationSource source = EvaluationSource::api;
  bool mainFrame = true;  // false: a document-start script run in a sub-frame
  void reset() noexcept {
    script.clear();
    source = EvaluationSource::api;
    mainFrame = true;
  }
};

enum class LoadKind : uint8_t { none, request, html };

// What one fetch gave: the response copied, or the failure code.
struct FetchResult {
  int failureCode = 0;
  OwnedBytes mimeType;
  int64_t expectedLength = -1;
  OwnedBytes bytes;
  [[nodiscard]] bool ok() const noexcept { return failureCode == 0; }
};

class WebView {
 public:
  static constexpr size_t kEvaluationLogCapacity = 256;

  // Takes the configuration over; the handlers it names are borrowed and
  // must outlive the web view or be removed first.
  explicit WebView(WebViewConfiguration&& configuration) noexcept;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  [[nodiscard]] WebViewConfiguration& configuration() noexcept { return configuration_; }
  [[nodiscard]] const WebViewConfiguration& configuration() const noexcept { return configuration_; }

  // Both load at once into the main frame: recorded, the current URL set
  // (an HTML text's base URL, empty for none), the document-start scripts
  // run, and the delegate hears that the navigation finished. The host's
  // own loads are its decision, so the delegate is not asked. False, with
  // nothing changed, when memory runs out.
  bool loadRequest(std::string_view url) noexcept;
  bool loadHtml(std::string_view html, std::string_view baseUrl) noexcept;
  [[nodiscard]] LoadKind lastLoadKind() const noexcept { return lastLoadKind_; }
  [[nodiscard]] std::string_view lastLoadedHtml() const noexcept { return lastHtml_.view(); }
  [[nodiscard]] std::string_view url() const noexcept { return url_.view(); }
  [[nodiscard]] size_t loadCount() const noexcept { return loadCount_; }
  // Loads the current document again (a new document, as a load is); false
  // when nothing was loaded yet.
  bool reload() noexcept;
  // The private inspector entry (respondsTo("_showInspector")): shows the
  // web inspector; counted.
  void showInspector() noexcept { ++inspectorShows_; }
  [[nodiscard]] size_t inspectorShowCount() const noexcept { return inspectorShows_; }

  // Logged in order; with an evaluator its answer is the result (true) or
  // the error (false); without one there is no page to answer: false.
  bool evaluateJavaScript(std::string_view script, OwnedBytes* result = nullptr) noexcept;
  void setEvaluator(JavaScriptEvaluator* evaluator) noexcept { evaluator_ = evaluator; }
  // The log keeps the first kEvaluationLogCapacity scripts; later ones are
  // only counted.
  [[nodiscard]] size_t evaluationCount() const noexcept { return evaluationLog_.size(); }
  [[nodiscard]] const EvaluationRecord& evaluation(size_t index) const noexcept { return evaluationLog_[index]; }
  [[nodiscard]] size_t droppedEvaluationCount() const noexcept { return droppedEvaluations_; }
  void clearEvaluationLog() noexcept;

  // A zoom must be finite and greater than 0, else it is ignored (false).
  bool setPageZoom(double zoom) noexcept;
  [[nodiscard]] double pageZoom() const noexcept { return pageZoom_; }
  void setInspectable(bool inspectable) noexcept { inspectable_ = inspectable; }
  [[nodiscard]] bool inspectable() const noexcept { return inspectable_; }
  void setDrawsBackground(bool draws) noexcept { drawsBackground_ = draws; }
  [[nodiscard]] bool drawsBackground() const noexcept { return drawsBackground_; }
  // Whether the web view knows the optional property or selector the host
  // probes before using it ("pageZoom", "setInspectable:", …).
  [[nodiscard]] static bool respondsTo(std::string_view name) noexcept;

  void setNavigationDelegate(NavigationDelegate* delegate) noexcept { delegate_ = delegate; }
  [[nodiscard]] NavigationDelegate* navigationDelegate() const noexcept { return delegate_; }

  // Test entries: what a page or the engine does.
  //
  // A page posts to the handler registered under the name; false (nothing
  // delivered) for a name nobody registered.
  bool pagePosts(std::string_view handlerName, const SecurityOrigin& origin, const MessageBody& body,
                 bool mainFrame) noexcept;
  // A page asks to navigate; the delegate decides (without one the engine
  // allows). An allowed main-frame navigation loads as loadRequest does;
  // an allowed sub-frame one runs the scripts meant for every frame and
  // leaves the main frame as it is; one with no target frame does nothing
  // (no new window is opened). Answers the decision.
  NavigationPolicy pageNavigates(std::string_view url, NavigationTarget target) noexcept;
  // The engine fetches a URL: the handler of its scheme (the text before
  // the first ':') answers; no scheme, or no handler for it, fails with
  // kUnsupportedUrlFailure, as does a response that cannot be copied.
  [[nodiscard]] FetchResult fetch(std::string_view url) noexcept;

 private:
  void logEvaluation(std::string_view script, EvaluationSource source, bool mainFrame) noexcept;
  // A main frame runs every user script; a sub-frame those not kept to the
  // main frame.
  void injectUserScripts(bool mainFrame) noexcept;
  void finishMainFrameLoad() noexcept;

  WebViewConfiguration configuration_;
  NavigationDelegate* delegate_ = nullptr;
  JavaScriptEvaluator* evaluator_ = nullptr;
  OwnedBytes url_;
  OwnedBytes lastHtml_;
  LoadKind lastLoadKind_ = LoadKind::none;
  size_t loadCount_ = 0;
  size_t inspectorShows_ = 0;
  FixedVector<EvaluationRecord, kEvaluationLogCapacity> evaluationLog_{};
  size_t droppedEvaluations_ = 0;
  double pageZoom_ = 1.0;
  bool inspectable_ = false;
  bool drawsBackground_ = true;
};

}  // namespace vorlin::standin
