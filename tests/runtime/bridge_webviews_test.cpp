// The web view namespace of the page bridge on the headless platform:
// transcripts of requests with their exact responses, and what the registry
// and the platform hold afterwards. Every response is also read back by
// python3's json module, once per test: it must dump back to its own bytes,
// and every web view object must carry its keys in the writer's order.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bridge_json_check.hpp"
#include "support/test_support.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::bridge_webviews_test {

using namespace vorlin::test::windows_harness;
using bridge::root::BridgeRequest;
using platform::types::Text;
using platform::types::WindowSource;
using platform::types::WindowSourceKind;
namespace bb = vorlin::runtime::builtin_bridge;

// ---------------------------------------------------------------------------
// Reading the responses back

struct JsonCheck {
  std::vector<std::string> responses;
  ~JsonCheck() {
    if (responses.empty()) return;
    TempDir dir;
    writeFile(dir.file("responses.bin"), bridge_json_check::framedResponses(responses));
    const std::string script = std::string(bridge_json_check::kFramedResponsesPython) + R"(
WEB = ['label', 'windowId', 'url', 'x', 'y', 'width', 'height', 'layer', 'zoom',
       'transparent', 'bridge', 'focused', 'open']
for text in framed(sys.argv[1]):
    value, keys = parsed(text)
    top = keys[-1]
    assert top == ['id', 'ok', 'result' if value['ok'] else 'error'], text
    for k in keys[:-1]:
        assert k == WEB or k == ['code', 'message'], (k, text)
    value = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))
    assert json.dumps(value, separators=(',', ':'), ensure_ascii=False) == text, text
print('ok')
)";
    const CommandResult r = runPython(dir, script, dir.file("responses.bin"));
    EXPECT_EQ(r.status, 0) << r.out;
  }
};

// ---------------------------------------------------------------------------
// Expected responses, for the id "7"

std::string ok(std::string_view result) { return R"({"id":"7","ok":true,"result":)" + std::string(result) + "}"; }
std::string err(std::string_view code, std::string_view message) {
  return R"({"id":"7","ok":false,"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
         "\"}}";
}
std::string invalid(std::string_view message) { return err("invalid_request", message); }

const std::string kLayerOff = invalid(
    "this app was built without the web layer because nothing in app.zon declared web use; add \\\"webview\\\" to "
    ".capabilities (or a .frontend block / a .shell webview view) and rebuild");
const std::string kOptions = invalid("WebView options are invalid");
const std::string kMissingUrl = invalid("WebView URL is missing");
const std::string kNotFound = invalid("WebView was not found");
const std::string kDenied = invalid("URL is not allowed by navigation policy");
const std::string kBadWindowId = invalid("windowId must be a non-negative integer");
const std::string kCrossWindow = invalid("WebView windowId must match the calling window");
const std::string kLabelTooLarge = invalid("WebView label is too large");
const std::string kDuplicate = invalid("WebView label already exists");
const std::string kWindowNotFound = invalid("Window was not found");
const std::string kUnsupported = invalid("Native service is not available on this platform");
const std::string kWriteFailed = err("internal_error", "Native command failed");

// One web view object as the namespace writes it; the numbers as their text.
struct Obj {
  std::string label = "webview";
  uint64_t window = 1;
  std::string url = "https://example.com/a";
  std::string x = "0", y = "0", width = "100", height = "50";
  int layer = 0;
  std::string zoom = "1";
  bool transparent = false, bridge = false, focused = false, open = true;

  [[nodiscard]] std::string text() const {
    const auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
    return R"({"label":")" + label + R"(","windowId":)" + std::to_string(window) + R"(,"url":")" + url + R"(","x":)" +
           x + R"(,"y":)" + y + R"(,"width":)" + width + R"(,"height":)" + height + R"(,"layer":)" +
           std::to_string(layer) + R"(,"zoom":)" + zoom + R"(,"transparent":)" + b(transparent) + R"(,"bridge":)" +
           b(bridge) + R"(,"focused":)" + b(focused) + R"(,"open":)" + b(open) + "}";
  }
};
std::string ok(const Obj& o) { return ok(o.text()); }

// The main web view of window 1 as the fixture builds it.
Obj mainObj() {
  return {.label = "main",
          .url = "https://example.com/app",
          .width = "620",
          .height = "520",
          .bridge = true,
          .focused = true};
}

// ---------------------------------------------------------------------------
// The fixture

const std::string_view kOrigins[] = {"https://example.com", "omber://app"};
const std::string_view kOriginsWithAbout[] = {"https://example.com", "about://local"};

struct WebViews {
  Headless h;
  JsonCheck json;
  std::vector<char> result = std::vector<char>(size_t{1} << 20);
  std::vector<char> response = std::vector<char>(size_t{1} << 20);

  // Window 1 ("main", 620 × 520, focused) with the given page, or none.
  explicit WebViews(bool webLayer = true,
                    std::optional<WindowSource> source = WindowSource{.text = "https://example.com/app",
                                                                      .kind = WindowSourceKind::url})
      : h({}, webLayer) {
    WindowOptions o;
    o.id = 1;
    o.label = "main";
    o.frame = {0, 0, 620, 520};
    // The page is recorded only: loading one needs the web layer.
    if (!window_storage::createWindowWithSourceMode(*h.rt, o, false, WindowSourceMode::none)) std::abort();
    auto& window = h.rt->windows[0];
    window.hasSource = source.has_value();
    if (source && !window.source.assign(*source)) std::abort();
    h.rt->options.security.navigationOrigins = kOrigins;
  }

  std::string ask(std::string_view command, std::string_view payload, uint64_t caller = 1) {
    return askIn(command, payload, result, caller);
  }
  std::string askIn(std::string_view command, std::string_view payload, std::span<char> area, uint64_t caller = 1) {
    const std::string name = "vorlin.webview." + std::string(command);
    const std::string_view r =
        bb::dispatchWebViewBridgeCommand(*h.rt, BridgeRequest{"7", name, payload}, caller, area, response);
    json.responses.emplace_back(r);
    return std::string(r);
  }

  [[nodiscard]] const runtime::view::RuntimeWebView* record(std::string_view label, uint64_t window = 1) const {
    const auto i = window_view_runtime::findWebViewIndex(*h.rt, window, label);
    return i ? &h.rt->webViews[*i] : nullptr;
  }
  [[nodiscard]] const platform::null_platform::WebViewEntry* platformWebView(std::string_view label) const {
    for (const auto& v : h.np->webViews) {
      if (v.label == label) return &v;
    }
    return nullptr;
  }
};

struct Step {
  const char* command;
  std::string payload;
  std::string expected;
};

void play(WebViews& f, std::span<const Step> steps, uint64_t caller = 1) {
  for (const Step& s : steps)
    EXPECT_EQ(f.ask(s.command, s.payload, caller), s.expected) << s.command << " " << s.payload;
}

// A create of an allowed URL at 100 × 50; `first` members come before
// those, and the first of a repeated member is the one read.
std::string create(std::string_view first = "") {
  return "{" + std::string(first) + (first.empty() ? "" : ",") +
         R"("url":"https://example.com/a","width":100,"height":50})";
}

// ---------------------------------------------------------------------------

// Without the web layer the namespace answers nothing else, not even for a
// payload that is no JSON; with it, an unknown command is unknown.
TEST(BridgeWebViews, LayerOffRefusesEveryCommand) {
  for (const bool layer : {false, true}) {
    WebViews f(layer);
    const Step steps[] = {
        {"list", "", layer ? ok("[" + mainObj().text() + "]") : kLayerOff},
        {"create", create(), layer ? ok(Obj{}) : kLayerOff},
        {"close", R"({"label":"nope"})", layer ? kNotFound : kLayerOff},
        {"navigate", "{not json", layer ? kMissingUrl : kLayerOff},
        {"resize", "{}", layer ? err("unknown_command", "Unknown WebView command") : kLayerOff},
        {"", "{}", layer ? err("unknown_command", "Unknown WebView command") : kLayerOff},
    };
    play(f, steps);
    EXPECT_EQ(f.h.np->webViews.size(), layer ? 1u : 0u);
    EXPECT_EQ(f.h.rt->webViews.size(), layer ? 1u : 0u);
  }
}

// Members in their order: the first failure in reading order answers.
TEST(BridgeWebViews, CreateChecksMembersInOrder) {
  WebViews f;
  ASSERT_TRUE(f.h.view(1, "btn"));
  const std::string long65(65, 'l');
  const std::string long64(64, 'm');
  const Step steps[] = {
      {"create", create(), ok(Obj{})},
      {"create", create(), kDuplicate},
      {"create", create(R"("label":null)"), kDuplicate},
      {"create", create(R"("label":"main")"),
       invalid("WebView label \\\"main\\\" is reserved for the startup WebView")},
      {"create", create(R"("label":"btn")"), invalid("View label already exists")},
      {"create", create(R"("label":"")"), kOptions},
      // A label that is there but unreadable never falls back to "webview".
      {"create", create(R"("label":5)"), kOptions},
      {"create", create(R"("label":"\u00e9")"), kOptions},
      {"create", create(R"("label":")" + long65 + "\""), kLabelTooLarge},
      // The label's length is checked after the frame.
      {"create", create(R"("label":")" + long65 + R"(","height":0)"), kOptions},
      {"create", R"({"label":"b","width":100,"height":50})", kMissingUrl},
      {"create", R"({"label":"b","url":"","width":100,"height":50})", kMissingUrl},
      // The URL is read before the window id, the window id before the frame.
      {"create", R"({"label":"b","windowId":-1,"width":0})", kMissingUrl},
      {"create", create(R"("label":"b","windowId":"1","width":0)"), kBadWindowId},
      {"create", create(R"("label":"b","windowId":2)"), kCrossWindow},
      {"create", create(R"("label":"b","width":0)"), kOptions},
      {"create", create(R"("label":"b","width":"100")"), kOptions},
      {"create", create(R"("label":"b","x":-1)"), kOptions},
      {"create", create(R"("label":"b","frame":null)"), kOptions},
      {"create", create(R"("label":"b","frame":{"width":100})"), kOptions},
      {"create", create(R"("label":"b","layer":2.5)"), kOptions},
      {"create", R"({"label":"b","url":"index.html","width":1,"height":1})", kOptions},
      {"create", R"({"label":"b","url":"https://other.org/","width":1,"height":1})", kDenied},
      {"create", R"({"label":"b","url":"about:blank","width":1,"height":1})", kDenied},
      // The frame member wins over the flat numbers; an unreadable x reads 0.
      {"create",
       R"({"label":"b","url":"https://example.com/b?q","windowId":1,"width":0,"frame":{"x":"5","y":6.5,"width":7,"height":8},"layer":1e2,"transparent":true,"bridge":"true"})",
       ok(Obj{.label = "b",
              .url = "https://example.com/b?q",
              .y = "6.5",
              .width = "7",
              .height = "8",
              .layer = 100,
              .transparent = true})},
      {"create", create(R"("label":")" + long64 + R"(","bridge":true)"), ok(Obj{.label = long64, .bridge = true})},
  };
  play(f, steps);

  ASSERT_EQ(f.h.rt->webViews.size(), 3u);
  const auto* b = f.record("b");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(sameRect(b->frame, {0, 6.5f, 7, 8}));
  EXPECT_TRUE(sameRect(b->relativeFrame, b->frame));
  EXPECT_FALSE(b->hasParent);
  EXPECT_GT(b->creationNumber, f.record("webview")->creationNumber);
  const auto* pb = f.platformWebView("b");
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->windowId, 1u);
  EXPECT_EQ(pb->url.view(), "https://example.com/b?q");
  EXPECT_TRUE(sameRect(pb->frame, {0, 6.5f, 7, 8}));
  EXPECT_EQ(pb->layer, 100);
  EXPECT_TRUE(pb->transparent);
  EXPECT_FALSE(pb->bridgeEnabled);
  EXPECT_TRUE(f.platformWebView(long64)->bridgeEnabled);
}

// Sixteen child web views in the whole runtime, whatever their windows.
TEST(BridgeWebViews, CreateStopsAtTheRuntimesLimit) {
  WebViews f;
  ASSERT_TRUE(f.h.create("second", 2));
  for (int i = 0; i < 16; ++i) {
    const std::string label = "w" + std::to_string(i);
    const std::string r = f.ask("create", create(R"("label":")" + label + "\""), i < 8 ? 1 : 2);
    ASSERT_NE(r.find(R"("ok":true)"), std::string::npos) << r;
  }
  EXPECT_EQ(f.ask("create", create(R"("label":"w16")")), invalid("WebView limit reached"));
  EXPECT_EQ(f.h.np->webViews.size(), 16u);
}

// A result that does not fit takes the new web view away again, on both sides.
TEST(BridgeWebViews, CreateRollsBackWhenTheAnswerDoesNotFit) {
  static std::vector<std::string> closed;
  static platform::types::PlatformServices original;
  WebViews f;
  closed.clear();
  original = f.h.services();
  f.h.services().closeWebView = [](void* c, uint64_t window, Text label) noexcept -> Status {
    closed.emplace_back(std::to_string(window) + ":" + std::string(label));
    return original.closeWebView(c, window, label);
  };
  // Room for the decoded members and a few bytes of JSON.
  std::vector<char> small(4160 + 20);
  EXPECT_EQ(f.askIn("create", create(R"("label":"w\u0031")"), small), kWriteFailed);
  EXPECT_EQ(closed, std::vector<std::string>{"1:w1"});
  EXPECT_TRUE(f.h.rt->webViews.empty());
  EXPECT_TRUE(f.h.np->webViews.empty());
  // The label is free again, and a close that cannot answer closes nothing.
  EXPECT_EQ(f.ask("create", create(R"("label":"w1")")), ok(Obj{.label = "w1"}));
  std::vector<char> tiny(64 + 20);
  EXPECT_EQ(f.askIn("close", R"({"label":"w1"})", tiny), kWriteFailed);
  EXPECT_NE(f.record("w1"), nullptr);
  EXPECT_EQ(closed.size(), 1u);
}

TEST(BridgeWebViews, SetFrameNavigateZoomAndLayer) {
  WebViews f;
  // The child web view and the main one after their moves, by zoom and layer.
  const auto child = [](std::string url, std::string zoom, int layer) {
    return ok(Obj{.url = std::move(url),
                  .x = "1.5",
                  .y = "2",
                  .width = "30",
                  .height = "40",
                  .layer = layer,
                  .zoom = std::move(zoom)});
  };
  const auto main = [](std::string zoom, int layer) {
    Obj o = mainObj();
    o.x = "10", o.y = "20", o.width = "300", o.height = "200", o.zoom = std::move(zoom), o.layer = layer;
    return ok(o);
  };
  const std::string next = "https://example.com/next";
  const Step steps[] = {
      {"create", create(), ok(Obj{})},
      // Frames: main and a child; a missing or empty frame is refused.
      {"setFrame", R"({"label":"main","frame":{"x":10,"y":20,"width":300,"height":200}})", main("1", 0)},
      {"setFrame", R"({"x":1.5,"y":2,"width":30,"height":40})", child("https://example.com/a", "1", 0)},
      {"setFrame", R"({"label":"main"})", kOptions},
      {"setFrame", R"({"width":0,"height":40})", kOptions},
      {"setFrame", R"({"label":"nope","width":1,"height":1})", kNotFound},
      {"setFrame", R"({"windowId":2,"width":1,"height":1})", kCrossWindow},
      // Navigation: the child only, through the URL rule.
      {"navigate", R"({"url":"https://example.com/next"})", child(next, "1", 0)},
      {"navigate", R"({"label":"main","url":"https://example.com/x"})", kOptions},
      {"navigate", R"({"label":"main"})", kMissingUrl},
      {"navigate", R"({"url":"page.html"})", kOptions},
      {"navigate", R"({"url":"about:blank"})", kDenied},
      {"navigate", R"({"label":"nope","url":"https://example.com/x"})", kNotFound},
      // Zoom: 0.25 … 5 as a 32-bit number, written as its 64-bit widening.
      {"setZoom", R"({"zoom":0.25})", child(next, "0.25", 0)},
      {"setZoom", R"({"zoom":5})", child(next, "5", 0)},
      {"setZoom", R"({"zoom":5.01})", kOptions},
      {"setZoom", R"({"zoom":0.2})", kOptions},
      {"setZoom", R"({"zoom":"2"})", kOptions},
      {"setZoom", R"({"zoom":1e0})", kOptions},
      {"setZoom", R"({})", kOptions},
      {"setZoom", R"({"zoom":1.1})", child(next, "1.100000023841858", 0)},
      {"setZoom", R"({"label":"main","zoom":2.5})", main("2.5", 0)},
      // Layer: absent is 0.
      {"setLayer", R"({"layer":-3})", child(next, "1.100000023841858", -3)},
      {"setLayer", R"({})", child(next, "1.100000023841858", 0)},
      {"setLayer", R"({"layer":"1"})", kOptions},
      {"setLayer", R"({"layer":2147483648})", kOptions},
      {"setLayer", R"({"label":"main","layer":7})", main("2.5", 7)},
  };
  play(f, steps);

  const auto& window = f.h.rt->windows[0];
  EXPECT_TRUE(window.mainWebViewFrameSet);
  EXPECT_TRUE(sameRect(window.mainWebViewFrame, {10, 20, 300, 200}));
  EXPECT_EQ(window.mainWebViewZoom, 2.5);
  EXPECT_EQ(window.mainWebViewLayer, 7);
  const auto* w = f.record("webview");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->zoom, static_cast<double>(1.1f));
  EXPECT_EQ(w->url.view(), "https://example.com/next");
  EXPECT_TRUE(sameRect(w->relativeFrame, {1.5f, 2, 30, 40}));
  const auto* p = f.platformWebView("webview");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->zoom, static_cast<double>(1.1f));
  EXPECT_EQ(p->layer, 0);
  EXPECT_EQ(p->url.view(), "https://example.com/next");
  EXPECT_TRUE(sameRect(p->frame, {1.5f, 2, 30, 40}));

  // An about: URL has the origin "about://local".
  f.h.rt->options.security.navigationOrigins = kOriginsWithAbout;
  EXPECT_EQ(f.ask("navigate", R"({"url":"about:blank"})"), child("about:blank", "1.100000023841858", 0));
}

// A web view placed under a view takes its frame in window coordinates; its
// record keeps the frame relative to the parent, and the web views under it
// follow.
TEST(BridgeWebViews, SetFrameUnderAParentView) {
  WebViews f;
  ASSERT_TRUE(f.h.view(1, "pane", ViewKind::button, std::nullopt, {50, 60, 200, 200}));
  for (const auto& [label, parent, frame] :
       {std::tuple{"inner", "pane", Rect{5, 5, 20, 20}}, std::tuple{"deep", "inner", Rect{1, 1, 5, 5}}}) {
    ViewSpec v;
    v.windowId = 1;
    v.label = label;
    v.parent = parent;
    v.kind = ViewKind::webview;
    v.url = "https://example.com/a";
    v.frame = frame;
    ASSERT_TRUE(window_view_runtime::createView(*f.h.rt, v)) << label;
  }
  EXPECT_EQ(f.ask("setFrame", R"({"label":"inner","x":100,"y":110,"width":30,"height":30})"),
            ok(Obj{.label = "inner", .x = "100", .y = "110", .width = "30", .height = "30"}));
  EXPECT_TRUE(sameRect(f.record("inner")->frame, {100, 110, 30, 30}));
  EXPECT_TRUE(sameRect(f.record("inner")->relativeFrame, {50, 50, 30, 30}));
  EXPECT_TRUE(sameRect(f.platformWebView("inner")->frame, {100, 110, 30, 30}));
  EXPECT_TRUE(sameRect(f.record("deep")->frame, {101, 111, 5, 5}));
  EXPECT_TRUE(sameRect(f.platformWebView("deep")->frame, {101, 111, 5, 5}));
}

// A platform that refuses, or lacks the service, leaves the record as it was.
TEST(BridgeWebViews, PlatformFailuresChangeNothing) {
  WebViews f;
  ASSERT_EQ(f.ask("create", create()), ok(Obj{}));
  auto& s = f.h.services();
  s.setWebViewZoom = [](void*, uint64_t, Text, double) noexcept -> Status { return fail(ErrorName::WindowNotFound); };
  s.setWebViewLayer = nullptr;
  s.navigateWebView = nullptr;
  s.setWebViewFrame = [](void*, uint64_t, Text, Rect) noexcept -> Status { return fail(ErrorName::ViewNotFound); };
  s.closeWebView = nullptr;
  const Step steps[] = {
      {"setZoom", R"({"zoom":2})", kWindowNotFound},
      {"setZoom", R"({"label":"main","zoom":2})", kWindowNotFound},
      {"setLayer", R"({"layer":4})", kUnsupported},
      {"navigate", R"({"url":"https://example.com/z"})", kUnsupported},
      {"setFrame", R"({"label":"main","width":5,"height":5})", invalid("View was not found")},
      {"setFrame", R"({"width":5,"height":5})", invalid("View was not found")},
      {"close", "{}", kUnsupported},
  };
  play(f, steps);
  const auto* w = f.record("webview");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->zoom, 1.0);
  EXPECT_EQ(w->layer, 0);
  EXPECT_EQ(w->url.view(), "https://example.com/a");
  EXPECT_TRUE(sameRect(w->frame, {0, 0, 100, 50}));
  EXPECT_EQ(f.h.rt->windows[0].mainWebViewZoom, 1.0);
  EXPECT_FALSE(f.h.rt->windows[0].mainWebViewFrameSet);
}

// Closing answers the web view as it was, closed; a focus it held moves to
// the window's first entry that can take it.
TEST(BridgeWebViews, CloseAnswersTheClosedWebViewAndMovesTheFocus) {
  struct Row {
    bool source;
    const char* focusedAfter;  // the entry that holds the focus after the close
  };
  for (const Row row : {Row{true, "main"}, Row{false, "btn"}}) {
    WebViews f(true, row.source
                         ? std::optional<WindowSource>(WindowSource{.text = "<p>", .kind = WindowSourceKind::html})
                         : std::nullopt);
    ASSERT_TRUE(f.h.view(1, "btn"));
    ASSERT_EQ(f.ask("create", create(R"("label":"a","transparent":true)")), ok(Obj{.label = "a", .transparent = true}));
    ASSERT_EQ(f.ask("create", create(R"("label":"b")")), ok(Obj{.label = "b"}));
    ASSERT_TRUE(window_view_runtime::focusView(*f.h.rt, 1, "a"));
    ASSERT_TRUE(f.record("a")->focused);
    const Step steps[] = {
        {"close", R"({"label":"main"})", kOptions},
        {"close", R"({"label":"nope"})", kNotFound},
        {"close", R"({"label":"a","windowId":2})", kCrossWindow},
        {"close", R"({"label":"a"})", ok(Obj{.label = "a", .transparent = true, .focused = false, .open = false})},
        {"close", R"({"label":"a"})", kNotFound},
    };
    play(f, steps);
    EXPECT_EQ(f.record("a"), nullptr);
    EXPECT_EQ(f.platformWebView("a"), nullptr);
    EXPECT_NE(f.record("b"), nullptr);
    EXPECT_EQ(f.h.rt->windows[0].mainWebViewFocused, std::string_view(row.focusedAfter) == "main") << row.source;
    EXPECT_EQ(f.h.findView(1, "btn")->focused, std::string_view(row.focusedAfter) == "btn") << row.source;
    EXPECT_FALSE(f.record("b")->focused);
  }
}

// The list: always the main web view first, then the caller window's open
// child web views in registry order.
TEST(BridgeWebViews, ListBeginsWithTheMainWebView) {
  struct Row {
    std::optional<WindowSource> source;
    const char* url;
  };
  const Row rows[] = {
      {std::nullopt, ""},
      {WindowSource{.text = "<p>hi</p>", .kind = WindowSourceKind::html}, "omber://inline"},
      {WindowSource{.text = "https://example.com/app", .kind = WindowSourceKind::url}, "https://example.com/app"},
  };
  for (const Row& row : rows) {
    WebViews f(true, row.source);
    Obj main = mainObj();
    main.url = row.url;
    EXPECT_EQ(f.ask("list", ""), ok("[" + main.text() + "]"));
  }

  WebViews f;
  ASSERT_TRUE(f.h.create("second", 2));
  ASSERT_EQ(f.ask("create", create(R"("label":"a")")), ok(Obj{.label = "a"}));
  ASSERT_EQ(f.ask("create", create(R"("label":"a")"), 2), ok(Obj{.label = "a", .window = 2}));
  ASSERT_EQ(f.ask("create", create(R"("label":"c")")), ok(Obj{.label = "c"}));
  const Step steps[] = {
      {"list", "{}",
       ok("[" + mainObj().text() + "," + Obj{.label = "a"}.text() + "," + Obj{.label = "c"}.text() + "]")},
      {"list", R"({"windowId":2})", kCrossWindow},
      {"list", R"({"windowId":1.0})", kBadWindowId},
  };
  play(f, steps);
  // The second window's own list: its main web view has no page.
  Obj second{.label = "main", .window = 2, .url = "", .width = "400", .height = "300", .bridge = true};
  EXPECT_EQ(f.ask("list", "", 2), ok("[" + second.text() + "," + Obj{.label = "a", .window = 2}.text() + "]"));
  // A caller window that is not registered, or no longer open.
  EXPECT_EQ(f.ask("list", "", 9), kWindowNotFound);
  EXPECT_EQ(f.ask("create", create(), 9), kWindowNotFound);
  f.h.rt->windows[1].open = false;
  EXPECT_EQ(f.ask("setZoom", R"({"label":"a","zoom":1})", 2), kWindowNotFound);
}

}  // namespace vorlin::test::bridge_webviews_test
