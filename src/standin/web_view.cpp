/*
 * Plays the engine's part for a web view, logging scripts and counting loads instead of running a
 * page. The configuration keeps copies of scripts and names next to borrowed handler pointers, and
 * the view looks handlers up at each call, so adding or removing one counts from the next message
 * or fetch. Host loads, reloads and allowed main-frame navigations all end in
 * finishMainFrameLoad(), which counts the load, logs the start scripts and then tells the
 * delegate.
 */
#include "standin/web_view.hpp"

#include <cmath>
#include <utility>

#include "vorlin/root/bytes.hpp"

namespace vorlin::standin {
namespace {

bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isUrlScheme(std::string_view scheme) noexcept {
  if (scheme.empty() || !isLetter(scheme.front())) return false;
  for (const char c : scheme) {
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The engine loads these itself and will not hand them to an app's handler.
constexpr std::string_view kEngineSchemes[] = {"http", "https",      "file", "about", "data",
                                               "blob", "javascript", "ws",   "wss"};

bool isEngineScheme(std::string_view scheme) noexcept {
  for (const std::string_view s : kEngineSchemes) {
    if (equalsIgnoringAsciiCase(s, scheme)) return true;
  }
  return false;
}

// The optional members the host asks about before it uses them.
constexpr std::string_view kRespondsTo[] = {"pageZoom",        "setPageZoom:",    "inspectable",
                                            "setInspectable:", "drawsBackground", "setDrawsBackground:",
                                            "_showInspector"};

}  // namespace

bool WebViewConfiguration::addUserScript(std::string_view source, bool mainFrameOnly) noexcept {
  OwnedBytes copy;
  // The copy is made before a slot is taken, so running out of memory cannot leave an empty script
  // in the list.
  if (!copy.assign(source)) return false;
  UserScript* slot = userScripts_.appendSlot();
  if (slot == nullptr) return false;
  slot->source = std::move(copy);
  slot->mainFrameOnly = mainFrameOnly;
  return true;
}

bool WebViewConfiguration::addScriptMessageHandler(ScriptMessageHandler* handler, std::string_view name) noexcept {
  if (handler == nullptr || name.empty() || name.size() > kMaxNameBytes) return false;
  // Uniqueness is kept here, which lets lookup and removal stop at the first match. Names compare
  // exactly, unlike schemes: "Log" and "log" are two handlers.
  if (scriptMessageHandler(name) != nullptr) return false;
  NamedHandler entry;
  if (!entry.name.assign(name)) return false;
  entry.handler = handler;
  return messageHandlers_.push(entry);
}

bool WebViewConfiguration::removeScriptMessageHandler(std::string_view name) noexcept {
  for (size_t i = 0; i < messageHandlers_.size(); ++i) {
    if (messageHandlers_[i].name.view() == name) {
      messageHandlers_.removeAt(i);
      return true;
    }
  }
  return false;
}

ScriptMessageHandler* WebViewConfiguration::scriptMessageHandler(std::string_view name) const noexcept {
  for (const NamedHandler& entry : messageHandlers_) {
    if (entry.name.view() == name) return entry.handler;
  }
  return nullptr;
}

bool WebViewConfiguration::setUrlSchemeHandler(UrlSchemeHandler* handler, std::string_view scheme) noexcept {
  if (handler == nullptr || scheme.size() > kMaxNameBytes || !isUrlScheme(scheme) || isEngineScheme(scheme)) {
    return false;
  }
  // The lookup ignores case, so "App" is refused once "app" has a handler.
  if (urlSchemeHandler(scheme) != nullptr) return false;
  SchemeEntry entry;
  if (!entry.scheme.assign(scheme)) return false;
  entry.handler = handler;
  return schemeHandlers_.push(entry);
}

UrlSchemeHandler* WebViewConfiguration::urlSchemeHandler(std::string_view scheme) const noexcept {
  for (const SchemeEntry& entry : schemeHandlers_) {
    if (equalsIgnoringAsciiCase(entry.scheme.view(), scheme)) return entry.handler;
  }
  return nullptr;
}

WebView::WebView(WebViewConfiguration&& configuration) noexcept : configuration_(std::move(configuration)) {}

bool WebView::loadRequest(std::string_view url) noexcept {
  OwnedBytes copy;
  // Copied before any member changes: a failure leaves the old load in place, and a caller may
  // pass the view's own url().
  if (!copy.assign(url)) return false;
  url_ = std::move(copy);
  // A request has no HTML text, so that of an earlier loadHtml() must not linger beside the new
  // URL.
  lastHtml_.clear();
  lastLoadKind_ = LoadKind::request;
  finishMainFrameLoad();
  return true;
}

bool WebView::loadHtml(std::string_view html, std::string_view baseUrl) noexcept {
  OwnedBytes htmlCopy, urlCopy;
  // Both copies must succeed before either is moved in; otherwise a new URL could end up with the
  // old HTML.
  if (!htmlCopy.assign(html) || !urlCopy.assign(baseUrl)) return false;
  url_ = std::move(urlCopy);
  lastHtml_ = std::move(htmlCopy);
  lastLoadKind_ = LoadKind::html;
  finishMainFrameLoad();
  return true;
}

bool WebView::reload() noexcept {
  if (lastLoadKind_ == LoadKind::none) return false;
  // URL, HTML and load kind stay as they were; only the count, the start scripts and the delegate
  // call happen again.
  finishMainFrameLoad();
  return true;
}

void WebView::finishMainFrameLoad() noexcept {
  ++loadCount_;
  // A new document: the scripts meant for its start run before anything the
  // host evaluates in it.
  injectUserScripts(true);
  // Comes last, when the count, URL and log already describe the new document. A delegate may
  // start another load from here; it runs to its end before this call returns.
  if (delegate_ != nullptr) delegate_->didFinishNavigation(*this, url_.view());
}

// These scripts are only logged, not passed to the evaluator, so they give no result and cannot
// fail a load.
void WebView::injectUserScripts(bool mainFrame) noexcept {
  for (size_t i = 0; i < configuration_.userScriptCount(); ++i) {
    const UserScript& script = configuration_.userScript(i);
    if (mainFrame || !script.mainFrameOnly)
      logEvaluation(script.source.view(), EvaluationSource::document_start, mainFrame);
  }
}

void WebView::logEvaluation(std::string_view script, EvaluationSource source, bool mainFrame) noexcept {
  EvaluationRecord* slot = evaluationLog_.appendSlot();
  if (slot == nullptr) {
    ++droppedEvaluations_;
    return;
  }
  if (!slot->script.assign(script)) {
    // Takes back the slot just appended, so the log holds no record without its text. The script
    // counts as dropped, just as with a full log.
    evaluationLog_.popBack();
    ++droppedEvaluations_;
    return;
  }
  slot->source = source;
  slot->mainFrame = mainFrame;
}

bool WebView::evaluateJavaScript(std::string_view script, OwnedBytes* result) noexcept {
  // Logged before the evaluator is asked, so the record exists even when evaluation fails or no
  // evaluator is set.
  logEvaluation(script, EvaluationSource::api, true);
  if (evaluator_ == nullptr) return false;
  OwnedBytes scratch;
  // The evaluator needs somewhere to write, so a caller who wants no result gets a scratch buffer
  // that is thrown away.
  return evaluator_->evaluate(script, result != nullptr ? *result : scratch);
}

void WebView::clearEvaluationLog() noexcept {
  evaluationLog_.clear();
  droppedEvaluations_ = 0;
}

bool WebView::setPageZoom(double zoom) noexcept {
  // NaN needs the isfinite test, because comparing it with 0 is false and would let it through.
  if (!std::isfinite(zoom) || zoom <= 0.0) return false;
  pageZoom_ = zoom;
  return true;
}

bool WebView::respondsTo(std::string_view name) noexcept {
  for (const std::string_view known : kRespondsTo) {
    // The match is exact, colon included: "setPageZoom:" is known, "setPageZoom" is not.
    if (known == name) return true;
  }
  return false;
}

bool WebView::pagePosts(std::string_view handlerName, const SecurityOrigin& origin, const MessageBody& body,
                        bool mainFrame) noexcept {
  ScriptMessageHandler* handler = configuration_.scriptMessageHandler(handlerName);
  if (handler == nullptr) return false;
  // The message borrows the caller's texts; a handler that wants them after it returns must copy
  // them.
  const ScriptMessage message{handlerName, body, origin, mainFrame};
  handler->didReceiveScriptMessage(message);
  return true;
}

NavigationPolicy WebView::pageNavigates(std::string_view url, NavigationTarget target) noexcept {
  const NavigationAction action{url, target};
  const NavigationPolicy policy =
      delegate_ != nullptr ? delegate_->decidePolicy(*this, action) : NavigationPolicy::allow;
  // A refused navigation ends here, before any script is logged or load counted.
  if (policy != NavigationPolicy::allow) return policy;
  // Only this branch changes the URL and leads to didFinishNavigation. The returned policy is the
  // decision, not whether the load succeeded.
  if (target == NavigationTarget::main_frame) {
    (void)loadRequest(url);
  } else if (target == NavigationTarget::sub_frame) {
    // The main frame stays; the new sub-frame document gets the scripts
    // meant for every frame.
    injectUserScripts(false);
  }
  return policy;
}

FetchResult WebView::fetch(std::string_view url) noexcept {
  FetchResult out;
  // Set up front so that each early return reports a failure; it becomes 0 only after everything
  // is copied.
  out.failureCode = kUnsupportedUrlFailure;
  const size_t colon = url.find(':');
  // For "app:page" the colon is at 3 and the scheme is "app". A colon at 0 means an empty scheme
  // and fails like a missing one.
  if (colon == std::string_view::npos || colon == 0) return out;
  UrlSchemeHandler* handler = configuration_.urlSchemeHandler(url.substr(0, colon));
  if (handler == nullptr) return out;
  const SchemeAnswer answer = handler->answerRequest(url);
  if (answer.failureCode != 0) {
    out.failureCode = answer.failureCode;
    return out;
  }
  if (!out.mimeType.assign(answer.response.mimeType) || !out.bytes.assign(answer.response.bytes)) {
    // One copy may have succeeded before the other failed, so both are cleared and the failed
    // result carries no partial response.
    out.mimeType.clear();
    out.bytes.clear();
    return out;
  }
  // Passed on as the handler stated it, without comparing it with the number of bytes copied.
  out.expectedLength = answer.response.expectedLength;
  out.failureCode = 0;
  return out;
}

}  // namespace vorlin::standin
