// The stand-in web view: its configuration's rules, messages from pages
// reaching their handlers with the posting frame's origin, navigations
// decided by the delegate, fetches through the scheme handlers, zoom,
// document-start scripts and the evaluation log.
#include "standin/web_view.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorlin::test::standin_web_view_test {

using namespace vorlin::standin;

// Owned copies of a message's fields, so a test can compare them after the callback has returned.
struct Heard {
  std::string handler, body, protocol, host;
  bool isText = false, mainFrame = false;
  uint16_t port = 0;
};

struct RecordingHandler final : ScriptMessageHandler {
  std::vector<Heard> heard;
  void didReceiveScriptMessage(const ScriptMessage& m) noexcept override {
    // Positional, so the values must keep the order in which Heard declares its members: the four
    // strings, the two flags, then the port.
    heard.push_back({std::string(m.handlerName), std::string(m.body.text), std::string(m.origin.protocol),
                     std::string(m.origin.host), m.body.isText, m.mainFrame, m.origin.port});
  }
};

// Gives the same body whatever the URL. A non-zero `failure` is sent along with that body, not
// instead of it, which lets the fetch test check that a failed result carries no bytes.
struct FixedSchemeHandler final : UrlSchemeHandler {
  std::string mime = "text/html";
  std::string body = "<p>hi</p>";
  int failure = 0;
  std::vector<std::string> asked;
  SchemeAnswer answerRequest(std::string_view url) noexcept override {
    // Noted before the answer is built, so requests that are told to fail are counted too.
    asked.emplace_back(url);
    SchemeAnswer a;
    a.failureCode = failure;
    a.response.mimeType = mime;
    a.response.expectedLength = static_cast<int64_t>(body.size());
    // Built from the address and size of the member `body`, so a test changes `body` between
    // fetches and not during one.
    a.response.bytes = {reinterpret_cast<const uint8_t*>(body.data()), body.size()};
    return a;
  }
};

// Returns whatever `answer` holds at the time of the question; a test sets it before each
// navigation and then reads `asked` and `finished` to see what the view reported.
struct Delegate final : NavigationDelegate {
  NavigationPolicy answer = NavigationPolicy::allow;
  std::vector<std::pair<std::string, NavigationTarget>> asked;
  std::vector<std::string> finished;
  NavigationPolicy decidePolicy(WebView&, const NavigationAction& a) noexcept override {
    asked.emplace_back(std::string(a.url), a.target);
    return answer;
  }
  void didFinishNavigation(WebView&, std::string_view url) noexcept override { finished.emplace_back(url); }
};

// Flattens the log into pairs that compare with one EXPECT_EQ. The main-frame flag is left out, so
// a test that needs it reads the entries directly.
std::vector<std::pair<std::string, EvaluationSource>> logOf(const WebView& v) {
  std::vector<std::pair<std::string, EvaluationSource>> out;
  for (size_t i = 0; i < v.evaluationCount(); ++i) {
    out.emplace_back(std::string(v.evaluation(i).script.view()), v.evaluation(i).source);
  }
  return out;
}

TEST(StandinWebViewConfiguration, MessageHandlerNamesAreTakenOnceAndCanBeRemoved) {
  RecordingHandler a, b;
  WebViewConfiguration c;
  // The two names sit on either side of the limit: exactly kMaxNameBytes is accepted, one byte
  // more is refused.
  const std::string longest(WebViewConfiguration::kMaxNameBytes, 'n');
  const std::string tooLong(WebViewConfiguration::kMaxNameBytes + 1, 'n');
  // The rows build on each other in one configuration: the second is refused because the first has
  // already taken the name, though it brings a different handler.
  struct Case {
    ScriptMessageHandler* handler;
    std::string name;
    bool added;
  } cases[] = {
      {&a, "vorlinBridge", true}, {&b, "vorlinBridge", false},  // a name is taken once
      {&b, "other", true},        {&a, "", false},
      {nullptr, "third", false},  {&a, longest, true},
      {&a, tooLong, false},
  };
  for (const Case& k : cases) EXPECT_EQ(c.addScriptMessageHandler(k.handler, k.name), k.added) << k.name;
  // Still the first handler: the refused second add must not have replaced it.
  EXPECT_EQ(c.scriptMessageHandler("vorlinBridge"), &a);
  EXPECT_EQ(c.scriptMessageHandler("other"), &b);
  EXPECT_EQ(c.scriptMessageHandler("VorlinBridge"), nullptr);  // names keep their case

  // Removal succeeds once; a second try, or an empty name, reports false and leaves the other
  // handler in place.
  EXPECT_TRUE(c.removeScriptMessageHandler("vorlinBridge"));
  EXPECT_FALSE(c.removeScriptMessageHandler("vorlinBridge"));
  EXPECT_FALSE(c.removeScriptMessageHandler(""));
  EXPECT_EQ(c.scriptMessageHandler("vorlinBridge"), nullptr);
  EXPECT_EQ(c.scriptMessageHandler("other"), &b);
  // Free again once removed.
  EXPECT_TRUE(c.addScriptMessageHandler(&b, "vorlinBridge"));
  EXPECT_EQ(c.scriptMessageHandler("vorlinBridge"), &b);

  // A full list refuses.
  WebViewConfiguration full;
  for (size_t i = 0; i < WebViewConfiguration::kMaxMessageHandlers; ++i) {
    // The names h0, h1 and so on are all different, so none is refused as a duplicate and the
    // refusal after the loop can come only from the full list.
    EXPECT_TRUE(full.addScriptMessageHandler(&a, "h" + std::to_string(i)));
  }
  EXPECT_FALSE(full.addScriptMessageHandler(&a, "one-more"));
}

TEST(StandinWebViewConfiguration, SchemeHandlersTakeOnlyFreeSchemesTheEngineDoesNotServe) {
  FixedSchemeHandler h;
  WebViewConfiguration c;
  // Order matters here as well: "OMBER" is refused because "omber" went in first. The accepted
  // "x-app+v1.2" shows that digits, plus, minus and dot may follow the first letter, while "1abc"
  // shows that a digit may not lead. "File" shows that the engine's own schemes are matched
  // without regard to case.
  struct Case {
    std::string scheme;
    bool set;
  } cases[] = {
      {"omber", true},
      {"OMBER", false},  // taken, whatever the case
      {"x-app+v1.2", true},
      {"", false},
      {"1abc", false},
      {"a b", false},
      {"a:b", false},
      {"https", false},
      {"File", false},
      {"about", false},
      {"data", false},
      {"javascript", false},
      {std::string(WebViewConfiguration::kMaxNameBytes + 1, 'a'), false},
  };
  for (const Case& k : cases) EXPECT_EQ(c.setUrlSchemeHandler(&h, k.scheme), k.set) << k.scheme;
  // The scheme itself would be accepted, so the null handler is the reason for the refusal; the
  // lookup of "free" below confirms that no entry was left behind.
  EXPECT_FALSE(c.setUrlSchemeHandler(nullptr, "free"));
  // Lookup ignores case as well, unlike the message handler names, which keep theirs.
  EXPECT_EQ(c.urlSchemeHandler("Omber"), &h);
  EXPECT_EQ(c.urlSchemeHandler("free"), nullptr);
}

TEST(StandinWebView, PostsReachTheirHandlerWithThePostingFramesOrigin) {
  RecordingHandler bridge;
  WebViewConfiguration c;
  ASSERT_TRUE(c.addScriptMessageHandler(&bridge, "vorlinBridge"));
  // The configuration is moved into the view, so later changes go through view.configuration() and
  // not through `c`. `bridge` is registered by address and declared earlier, so it outlives the
  // view.
  WebView view(std::move(c));
  const std::string huge(1 << 20, 'x');
  struct Case {
    std::string name;
    SecurityOrigin origin;
    MessageBody body;
    bool mainFrame;
    bool delivered;
  } cases[] = {
      {"vorlinBridge", {"omber", "app", 0}, {"{\"id\":1}", true}, true, true},
      {"vorlinBridge", {"https", "example.com", 8443}, {"{\"a\":[1]}", false}, false, true},  // object body
      {"vorlinBridge", {"omber", "inline", 0}, {"", false}, true, true},  // object with no JSON form
      {"vorlinBridge", {"", "", 0}, {huge, true}, true, true},
      {"unknown", {"omber", "app", 0}, {"x", true}, true, false},
      {"", {"omber", "app", 0}, {"x", true}, true, false},
      {std::string(1 << 20, 'n'), {"omber", "app", 0}, {"x", true}, true, false},
  };
  // Counts the deliveries so far. Comparing it with the size of `heard` catches a message that
  // arrives twice as well as one that never arrives.
  size_t expected = 0;
  for (const Case& k : cases) {
    EXPECT_EQ(view.pagePosts(k.name, k.origin, k.body, k.mainFrame), k.delivered) << k.name;
    // A refused post has no record to compare. Should one reach the handler all the same, the
    // count after the loop would no longer match.
    if (!k.delivered) continue;
    ASSERT_EQ(bridge.heard.size(), ++expected);
    const Heard& h = bridge.heard.back();
    EXPECT_EQ(h.handler, k.name);
    EXPECT_EQ(h.body, k.body.text);
    EXPECT_EQ(h.isText, k.body.isText);
    EXPECT_EQ(h.protocol, k.origin.protocol);
    EXPECT_EQ(h.host, k.origin.host);
    EXPECT_EQ(h.port, k.origin.port);
    EXPECT_EQ(h.mainFrame, k.mainFrame);
  }

  // Once the host removes the handler (a child closing), posts go nowhere.
  EXPECT_TRUE(view.configuration().removeScriptMessageHandler("vorlinBridge"));
  EXPECT_FALSE(view.pagePosts("vorlinBridge", {"omber", "app", 0}, {"{}", true}, true));
  EXPECT_EQ(bridge.heard.size(), expected);
}

TEST(StandinWebView, NavigationsFollowTheDelegatesDecisionAndTheirTarget) {
  WebViewConfiguration c;
  // The flag limits a script to the main frame. One script of each kind lets the cases below tell
  // a main-frame load, which runs both, from a sub-frame load, which runs the second alone.
  ASSERT_TRUE(c.addUserScript("main-only", true));
  ASSERT_TRUE(c.addUserScript("every-frame", false));
  WebView view(std::move(c));
  Delegate d;
  view.setNavigationDelegate(&d);
  ASSERT_TRUE(view.loadRequest("omber://app/index.html"));
  ASSERT_EQ(d.finished, std::vector<std::string>{"omber://app/index.html"});
  EXPECT_TRUE(d.asked.empty());  // the host's own load is not put to the delegate
  // The load above has already run both scripts; without this the first case would find them in
  // the log beside its own.
  view.clearEvaluationLog();

  // The URL and the finished count carry over from row to row. The count starts at 1 from the
  // host's load; the first row makes it 2, and it stays there through a cancelled navigation, a
  // sub-frame and a target of none, since none of these changes the main page. The empty URL in
  // the last row is still a main-frame navigation, so it makes 3.
  struct Case {
    std::string url;
    NavigationTarget target;
    NavigationPolicy answer;
    std::string urlAfter;
    size_t finishedAfter;
    std::vector<std::string> injected;
  } cases[] = {
      {"omber://app/next.html",
       NavigationTarget::main_frame,
       NavigationPolicy::allow,
       "omber://app/next.html",
       2,
       {"main-only", "every-frame"}},
      {"https://example.com/", NavigationTarget::main_frame, NavigationPolicy::cancel, "omber://app/next.html", 2, {}},
      {"omber://app/frame.html",
       NavigationTarget::sub_frame,
       NavigationPolicy::allow,
       "omber://app/next.html",
       2,
       {"every-frame"}},
      {"omber://app/popup.html", NavigationTarget::none, NavigationPolicy::allow, "omber://app/next.html", 2, {}},
      {"", NavigationTarget::main_frame, NavigationPolicy::allow, "", 3, {"main-only", "every-frame"}},
  };
  for (const Case& k : cases) {
    d.answer = k.answer;
    const size_t askedBefore = d.asked.size();
    EXPECT_EQ(view.pageNavigates(k.url, k.target), k.answer) << k.url;
    // Exactly one question per navigation, even for a sub-frame or a target of none.
    ASSERT_EQ(d.asked.size(), askedBefore + 1);
    EXPECT_EQ(d.asked.back().first, k.url);
    EXPECT_EQ(d.asked.back().second, k.target);
    EXPECT_EQ(view.url(), k.urlAfter) << k.url;
    EXPECT_EQ(d.finished.size(), k.finishedAfter) << k.url;
    std::vector<std::string> injected;
    for (const auto& [script, source] : logOf(view)) {
      EXPECT_EQ(source, EvaluationSource::document_start);
      injected.push_back(script);
    }
    EXPECT_EQ(injected, k.injected) << k.url;
    // logOf drops the frame flag, so the entries themselves are read here, before the log is
    // cleared for the next row.
    if (k.target == NavigationTarget::sub_frame) {
      for (size_t i = 0; i < view.evaluationCount(); ++i) EXPECT_FALSE(view.evaluation(i).mainFrame);
    }
    view.clearEvaluationLog();
  }

  // Without a delegate the engine allows.
  view.setNavigationDelegate(nullptr);
  EXPECT_EQ(view.pageNavigates("omber://app/free.html", NavigationTarget::main_frame), NavigationPolicy::allow);
  EXPECT_EQ(view.url(), "omber://app/free.html");
}

TEST(StandinWebView, FetchesGoToTheHandlerOfTheUrlsSchemeOrFailAsUnsupported) {
  FixedSchemeHandler app;
  WebViewConfiguration c;
  ASSERT_TRUE(c.setUrlSchemeHandler(&app, "omber"));
  WebView view(std::move(c));
  // `failure` is what the handler would report and `expected` what the fetch must return. They
  // differ in the rows where no handler serves the scheme, as with "omberx", which merely begins
  // like a registered one.
  struct Case {
    std::string url;
    int failure;  // what the handler is told to answer
    int expected;
    bool handlerAsked;
  } cases[] = {
      {"omber://app/index.html", 0, 0, true},
      {"OMBER://app/index.html", 0, 0, true},
      {"omber:", 0, 0, true},
      {"omber://app/missing", -1100, -1100, true},  // the handler's own failure comes through
      {"https://example.com/", 0, kUnsupportedUrlFailure, false},
      {"no-scheme-here", 0, kUnsupportedUrlFailure, false},
      {":empty-scheme", 0, kUnsupportedUrlFailure, false},
      {"", 0, kUnsupportedUrlFailure, false},
      {"omberx://app/", 0, kUnsupportedUrlFailure, false},
  };
  for (const Case& k : cases) {
    app.failure = k.failure;
    // Taken before the fetch, so the check below shows whether this very URL reached the handler:
    // one more entry if it did, none if the view refused it by itself.
    const size_t before = app.asked.size();
    const FetchResult r = view.fetch(k.url);
    EXPECT_EQ(r.failureCode, k.expected) << k.url;
    EXPECT_EQ(app.asked.size(), before + (k.handlerAsked ? 1 : 0)) << k.url;
    if (k.handlerAsked) {
      EXPECT_EQ(app.asked.back(), k.url);
    }
    if (r.ok()) {
      EXPECT_EQ(r.mimeType.view(), app.mime);
      EXPECT_EQ(r.expectedLength, static_cast<int64_t>(app.body.size()));
      EXPECT_EQ(r.bytes.view(), app.body);
    } else {
      // For the failing omber URL the handler still supplied its nine bytes of HTML, so this shows
      // that the view leaves them out of a failed result.
      EXPECT_TRUE(r.bytes.empty());
    }
  }
  // A large body is copied whole.
  app.failure = 0;
  // 4 << 20 is 4,194,304 bytes.
  app.body.assign(4 << 20, 'b');
  const FetchResult big = view.fetch("omber://app/big.bin");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big.bytes.size(), app.body.size());
}

TEST(StandinWebView, PageZoomTakesOnlyFinitePositiveValues) {
  WebView view{WebViewConfiguration{}};
  EXPECT_EQ(view.pageZoom(), 1.0);
  // The two divisions give positive infinity and NaN. NaN fails every ordered comparison, so a
  // test for "zero or less" alone would let it through.
  struct Case {
    double zoom;
    bool taken;
  } cases[] = {{0.25, true},  {5.0, true},        {0.01, true},      {0.0, false},
               {-1.0, false}, {1.0 / 0.0, false}, {0.0 / 0.0, false}};
  for (const Case& k : cases) {
    // A refused value must leave the last accepted one standing: after 0.01, the four refused rows
    // all still read 0.01.
    const double before = view.pageZoom();
    EXPECT_EQ(view.setPageZoom(k.zoom), k.taken) << k.zoom;
    EXPECT_EQ(view.pageZoom(), k.taken ? k.zoom : before) << k.zoom;
  }
  // Asked of the class and not of a view. A setter is known by its name with the trailing colon, a
  // getter by the bare name.
  struct Probe {
    const char* name;
    bool known;
  } probes[] = {{"pageZoom", true},
                {"setPageZoom:", true},
                {"inspectable", true},
                {"setInspectable:", true},
                {"drawsBackground", true},
                {"magnification", false},
                {"", false}};
  for (const Probe& p : probes) EXPECT_EQ(WebView::respondsTo(p.name), p.known) << p.name;
}

TEST(StandinWebView, LoadsRunTheDocumentStartScriptsBeforeWhatTheHostEvaluates) {
  WebViewConfiguration c;
  c.developerExtrasEnabled = true;
  // The flag is true for the two names not starting with 'f', so "frames-too" is the one script
  // for every frame. A main-frame load runs all three in the order they were added.
  for (const char* s : {"page-script", "second", "frames-too"}) ASSERT_TRUE(c.addUserScript(s, s[0] != 'f'));
  WebView view(std::move(c));
  // The setting has to survive the move into the view.
  EXPECT_TRUE(view.configuration().developerExtrasEnabled);
  EXPECT_EQ(view.lastLoadKind(), LoadKind::none);
  EXPECT_EQ(view.url(), "");
  Delegate d;
  view.setNavigationDelegate(&d);

  // The steps share one view. HTML loaded without a base leaves the URL empty, HTML with a base
  // takes the base as its URL, and a request takes its own.
  struct Step {
    LoadKind kind;
    std::string text, base;  // a request's URL is `text`
    std::string urlAfter;
  } steps[] = {
      {LoadKind::html, "<p>inline</p>", "", ""},
      {LoadKind::html, "<p>based</p>", "omber://app/", "omber://app/"},
      {LoadKind::request, "omber://app/index.html", "", "omber://app/index.html"},
  };
  for (const Step& s : steps) {
    view.clearEvaluationLog();
    ASSERT_TRUE(s.kind == LoadKind::html ? view.loadHtml(s.text, s.base) : view.loadRequest(s.text));
    EXPECT_EQ(view.lastLoadKind(), s.kind);
    // A request must also clear the HTML kept from the step before, or "<p>based</p>" would still
    // be reported after the third load.
    EXPECT_EQ(view.lastLoadedHtml(), s.kind == LoadKind::html ? s.text : "");
    EXPECT_EQ(view.url(), s.urlAfter);
    EXPECT_EQ(d.finished.back(), s.urlAfter);
    // False because no evaluator is set, yet the call is still logged, as the last entry of `want`
    // requires.
    EXPECT_FALSE(view.evaluateJavaScript("host-call"));  // no page answers
    const std::vector<std::pair<std::string, EvaluationSource>> want = {
        {"page-script", EvaluationSource::document_start},
        {"second", EvaluationSource::document_start},
        {"frames-too", EvaluationSource::document_start},
        {"host-call", EvaluationSource::api}};
    EXPECT_EQ(logOf(view), want);
  }
  EXPECT_EQ(view.loadCount(), 3u);
  EXPECT_EQ(d.finished.size(), 3u);
}

TEST(StandinWebView, EvaluationsAreLoggedInOrderAndAnsweredByTheEvaluator) {
  // Stands in for a page: a script starting with "throw" fails, and any other comes back cut to
  // its first eight bytes, so the 2 MiB script yields "jjjjjjjj".
  struct Echo final : JavaScriptEvaluator {
    bool evaluate(std::string_view script, OwnedBytes& result) noexcept override {
      if (script.starts_with("throw")) return false;
      return result.assign(script.size() > 8 ? script.substr(0, 8) : script);
    }
  } echo;
  WebView view{WebViewConfiguration{}};
  view.setEvaluator(&echo);
  const std::string huge(2 << 20, 'j');
  struct Case {
    std::string script;
    bool ok;
    std::string result;
  } cases[] = {{"1+1", true, "1+1"}, {"throw 1", false, ""}, {"", true, ""}, {huge, true, "jjjjjjjj"}};
  for (const Case& k : cases) {
    OwnedBytes result;
    EXPECT_EQ(view.evaluateJavaScript(k.script, &result), k.ok);
    EXPECT_EQ(result.view(), k.result);
  }
  // The result pointer is optional; leaving it out does not keep the evaluator from running or the
  // call from succeeding.
  EXPECT_TRUE(view.evaluateJavaScript("no result wanted"));
  // Four cases and the call without a result make five, so the script that failed is logged like
  // the others.
  ASSERT_EQ(view.evaluationCount(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(view.evaluation(i).script.view(), cases[i].script);
  EXPECT_EQ(view.evaluation(4).script.view(), "no result wanted");

  // Past its capacity the log only counts.
  view.clearEvaluationLog();
  // Each script is its own index as text, so an entry's content tells which call it came from.
  for (size_t i = 0; i < WebView::kEvaluationLogCapacity + 3; ++i) {
    (void)view.evaluateJavaScript(std::to_string(i));
  }
  EXPECT_EQ(view.evaluationCount(), WebView::kEvaluationLogCapacity);
  EXPECT_EQ(view.droppedEvaluationCount(), 3u);
  // The last slot holds the script of its own index, so the earliest entries are kept and the
  // three latest dropped, not the other way round.
  EXPECT_EQ(view.evaluation(WebView::kEvaluationLogCapacity - 1).script.view(),
            std::to_string(WebView::kEvaluationLogCapacity - 1));
}

}  // namespace vorlin::test::standin_web_view_test
