// The macOS platform's web-view and bridge slots over the stand-in host:
// loads reach a window's main web view, child web views are made, moved,
// navigated, zoomed, layered and closed, refusals become the runtime's error
// names, bridge responses go into the right page, and a page's post comes
// back as a bridge message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "macos_platform_support.hpp"
#include "vorlin/platform/macos/root.hpp"

namespace vorlin::test::macos_platform_webview_test {

using namespace vorlin;
using namespace vorlin::platform::macos::root;
namespace pt = vorlin::platform::types;
using vorlin::host::VorlinWebView;
using vorlin::test::createHost;
using vorlin::test::hostObject;
using SourceKind = pt::WindowSourceKind;

// The platform over a host, with a second window on demand.
struct Fixture : MacPlatformFixture {
  // A refused creation ends only this helper, as ASSERT_TRUE returns from the function it stands
  // in; the calling test goes on without the window.
  void openWindow(uint64_t id) {
    pt::PlatformWindowOptions o;
    o.windowId = id;
    o.label = "second";
    o.title = "Second";
    o.frame = {0, 0, 400, 300};
    ASSERT_TRUE(s().createWindow(ctx(), o));
  }
};

// The fixed frame is part of what the tests check: the driven child expects x 10, width 300 and
// height 200 from here. Layer, transparency and bridge keep their defaults, so a web view made
// from these options alone has no bridge.
pt::PlatformWebViewOptions childOptions(uint64_t windowId, std::string_view label, std::string_view url) {
  pt::PlatformWebViewOptions o;
  o.windowId = windowId;
  o.label = label;
  o.url = url;
  o.frame = {10, 20, 300, 200};
  return o;
}

// Folds success and refusal into one value, so a table row can expect either in the same column.
// error() is read only when the status is false.
ErrorName errorOf(const Status& s) { return s ? ErrorName::Success : s.error(); }

TEST(MacPlatformWebViewSlots, SourceKindsKeepTheirNumbersAndAFourthValueIsInlineHtml) {
  EXPECT_EQ(hostSourceKind(SourceKind::html), 0);
  EXPECT_EQ(hostSourceKind(SourceKind::url), 1);
  EXPECT_EQ(hostSourceKind(SourceKind::assets), 2);
  // The cast makes a value that none of the three kinds has. It falls to 0, the same as html,
  // instead of being refused.
  EXPECT_EQ(hostSourceKind(static_cast<SourceKind>(3)), 0);
}

TEST(MacPlatformWebViewSlots, EachSourceLoadsTheWindowsMainWebView) {
  using standin::LoadKind;
  // html and url are both compared in every row, so each load is also held to what it leaves
  // empty: an inline page has no URL, a request no HTML text.
  struct Case {
    const char* name;
    uint64_t windowId;  // 1 through loadWebView, any other through loadWindowWebView
    pt::WindowSource source;
    LoadKind load;
    std::string html, url;
    // The window's app scheme afterwards; an empty root is not looked at.
    std::string root, entry;
    // Assets without settings expect false although that row's source asks for true: with
    // assetOptions off, its spaFallback is not passed on.
    bool fallback;
  } cases[] = {
      {"inline html",
       1,
       {.text = "<p>hi</p>", .kind = SourceKind::html},
       LoadKind::html,
       "<p>hi</p>",
       "",
       "",
       "index.html",
       true},
      {"url in a second window",
       2,
       {.text = "https://example.test/page", .kind = SourceKind::url},
       LoadKind::request,
       "",
       "https://example.test/page",
       "",
       "index.html",
       true},
      {"assets with settings",
       2,
       {.text = "/srv/site",
        .assetRoot = "/srv/site",
        .entry = "app.html",
        .origin = "omber://app",
        .spaFallback = true,
        .assetOptions = true,
        .kind = SourceKind::assets},
       LoadKind::request,
       "",
       "omber://app/app.html",
       "/srv/site",
       "app.html",
       true},
      {"assets with settings, no fallback",
       1,
       {.text = "/srv/site",
        .assetRoot = "/srv/docs",
        .entry = "start.html",
        .origin = "omber://app/",
        .spaFallback = false,
        .assetOptions = true,
        .kind = SourceKind::assets},
       LoadKind::request,
       "",
       "omber://app/start.html",
       "/srv/docs",
       "start.html",
       false},
      {"assets without settings send empty texts and no fallback",
       1,
       {.text = "/srv/site",
        .assetRoot = "/ignored",
        .entry = "ignored.html",
        .origin = "omber://ignored",
        .spaFallback = true,
        .assetOptions = false,
        .kind = SourceKind::assets},
       LoadKind::request,
       "",
       "omber://app/index.html",
       "",
       "index.html",
       false},
      {"a fourth kind is inline html",
       1,
       {.text = "<b>x</b>", .kind = static_cast<SourceKind>(3)},
       LoadKind::html,
       "<b>x</b>",
       "",
       "",
       "index.html",
       true},
  };
  for (const Case& c : cases) {
    // Each row gets a new platform, because the app scheme's entry and fallback are compared
    // afterwards and a shared one could still hold the previous row's values.
    Fixture f;
    if (c.windowId != 1) f.openWindow(c.windowId);
    const Status r =
        c.windowId == 1 ? f.s().loadWebView(f.ctx(), c.source) : f.s().loadWindowWebView(f.ctx(), c.windowId, c.source);
    ASSERT_TRUE(r) << c.name;
    const VorlinWebView* main = f.hostObj().mainWebView(c.windowId);
    ASSERT_NE(main, nullptr) << c.name;
    EXPECT_EQ(main->web->lastLoadKind(), c.load) << c.name;
    EXPECT_EQ(main->web->lastLoadedHtml(), c.html) << c.name;
    EXPECT_EQ(main->web->url(), c.url) << c.name;
    ASSERT_NE(main->assets, nullptr) << c.name;
    if (!c.root.empty()) {
      EXPECT_EQ(main->assets->assets.rootPath(), c.root) << c.name;
    }
    // This matters in the row with assetOptions off, whose assetRoot is "/ignored": its expected
    // root is empty, so the comparison above is skipped and only this shows that the setting was
    // held back.
    EXPECT_NE(main->assets->assets.rootPath(), "/ignored") << c.name;
    EXPECT_EQ(main->assets->assets.entryPath(), c.entry) << c.name;
    EXPECT_EQ(main->assets->assets.spaFallback(), c.fallback) << c.name;
  }
}

TEST(MacPlatformWebViewSlots, LoadIntoAWindowTheHostDoesNotKnowIsNoError) {
  Fixture f;
  EXPECT_TRUE(f.s().loadWindowWebView(f.ctx(), 9, {.text = "<p>x</p>"}));
  EXPECT_EQ(f.hostObj().mainWebView(9), nullptr);
}

// One child is followed from creation to close, and each setter is checked through the same
// pointer, so the host must change the web view in place and not replace it.
TEST(MacPlatformWebViewSlots, ChildWebViewsAreMadeAndDrivenThroughTheSlots) {
  Fixture f;
  auto& s = f.s();
  void* c = f.ctx();
  pt::PlatformWebViewOptions panel = childOptions(1, "panel", "omber://app/panel.html");
  panel.layer = 3;
  panel.transparent = true;
  panel.bridgeEnabled = true;
  ASSERT_TRUE(s.createWebView(c, panel));
  pt::PlatformViewOptions side;
  side.windowId = 1;
  side.label = "side";
  // This kind sends createView down the web-view path: the result counts as a child web view and
  // is not listed among the native views.
  side.kind = pt::ViewKind::webview;
  side.url = "omber://app/side.html";
  side.frame = {0, 0, 120, 80};
  side.layer = -2;
  ASSERT_TRUE(s.createView(c, side));
  EXPECT_EQ(f.hostObj().nativeView(1, "side"), nullptr);

  const VorlinWebView* p = f.hostObj().childWebView(1, "panel");
  const VorlinWebView* v = f.hostObj().childWebView(1, "side");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(f.hostObj().childWebViewCount(), 2u);
  EXPECT_EQ(p->web->url(), "omber://app/panel.html");
  EXPECT_EQ(p->view.frame.x, 10);
  EXPECT_EQ(p->view.frame.width, 300);
  EXPECT_EQ(p->view.frame.height, 200);
  EXPECT_EQ(p->view.zPosition, 3);
  EXPECT_FALSE(p->web->drawsBackground());
  EXPECT_NE(p->bridge, nullptr);
  EXPECT_EQ(v->web->url(), "omber://app/side.html");
  EXPECT_EQ(v->view.frame.width, 120);
  EXPECT_EQ(v->view.zPosition, -2);
  EXPECT_TRUE(v->web->drawsBackground());
  EXPECT_EQ(v->bridge, nullptr);

  // 250.5 has an exact binary form, so the float passed in equals the double it is compared with;
  // a value such as 0.1f would not.
  ASSERT_TRUE(s.setWebViewFrame(c, 1, "panel", {5, 6, 250.5f, 150}));
  EXPECT_EQ(p->view.frame.x, 5);
  EXPECT_EQ(p->view.frame.width, 250.5);
  EXPECT_EQ(p->view.frame.height, 150);
  ASSERT_TRUE(s.navigateWebView(c, 1, "panel", "omber://app/next.html"));
  EXPECT_EQ(p->web->url(), "omber://app/next.html");
  ASSERT_TRUE(s.setWebViewZoom(c, 1, "panel", 1.5));
  EXPECT_EQ(p->web->pageZoom(), 1.5);
  ASSERT_TRUE(s.setWebViewLayer(c, 1, "panel", 7));
  EXPECT_EQ(p->view.zPosition, 7);
  // p must not be read past this point, so the checks look the label up again. The count falls
  // from 2 to 1 because "side" is left alone.
  ASSERT_TRUE(s.closeWebView(c, 1, "panel"));
  EXPECT_EQ(f.hostObj().childWebView(1, "panel"), nullptr);
  EXPECT_EQ(f.hostObj().childWebViewCount(), 1u);
}

TEST(MacPlatformWebViewSlots, RefusalsBecomeCreateFailedOrWebViewNotFound) {
  Fixture f;
  auto& s = f.s();
  void* c = f.ctx();
  ASSERT_TRUE(s.createWebView(c, childOptions(1, "panel", "omber://app/panel.html")));
  pt::PlatformWebViewOptions negative = childOptions(1, "neg", "omber://app/x.html");
  negative.frame = {-1, 0, 10, 10};
  pt::PlatformViewOptions viewInNoWindow;
  viewInNoWindow.windowId = 9;
  viewInNoWindow.label = "web";
  viewInNoWindow.kind = pt::ViewKind::webview;
  viewInNoWindow.url = "omber://app/x.html";
  viewInNoWindow.frame = {0, 0, 10, 10};
  // The slot decides the name, not the reason: a refused creation is CreateFailed whatever was
  // wrong, and the other slots answer WebViewNotFound even for "panel", which exists, when the
  // width is 0, the zoom is 10.0 or the origin is not allowed.
  const ErrorName kCreate = ErrorName::CreateFailed, kMissing = ErrorName::WebViewNotFound;
  struct Row {
    const char* name;
    // The calls are stored and run in the loop, so a mismatch is reported with its row's name. The
    // lambdas hold references, so the locals they use must outlive the table.
    std::function<Status()> call;
    ErrorName want;
  } rows[] = {
      {"create, empty label", [&] { return s.createWebView(c, childOptions(1, "", "omber://app/x.html")); }, kCreate},
      {"create, label main", [&] { return s.createWebView(c, childOptions(1, "main", "omber://app/x.html")); },
       kCreate},
      {"create, empty URL", [&] { return s.createWebView(c, childOptions(1, "x", "")); }, kCreate},
      {"create, no window", [&] { return s.createWebView(c, childOptions(9, "x", "omber://app/x.html")); }, kCreate},
      {"create, label taken", [&] { return s.createWebView(c, childOptions(1, "panel", "omber://app/x.html")); },
       kCreate},
      {"create, origin not allowed", [&] { return s.createWebView(c, childOptions(1, "x", "https://a.test/")); },
       kCreate},
      {"create, negative frame", [&] { return s.createWebView(c, negative); }, kCreate},
      {"createView, web view in no window", [&] { return s.createView(c, viewInNoWindow); }, kCreate},
      {"frame, absent",
       [&] {
         return s.setWebViewFrame(c, 1, "absent", {0, 0, 10, 10});
       },
       kMissing},
      {"frame, zero width",
       [&] {
         return s.setWebViewFrame(c, 1, "panel", {0, 0, 0, 10});
       },
       kMissing},
      {"frame, main",
       [&] {
         // The main web view can be given a frame under its label, though a child can neither be
         // created nor closed under that label.
         return s.setWebViewFrame(c, 1, "main", {0, 0, 10, 10});
       },
       ErrorName::Success},
      {"navigate, absent", [&] { return s.navigateWebView(c, 1, "absent", "omber://app/y.html"); }, kMissing},
      {"navigate, origin not allowed", [&] { return s.navigateWebView(c, 1, "panel", "https://a.test/"); }, kMissing},
      {"zoom, absent", [&] { return s.setWebViewZoom(c, 1, "absent", 1.0); }, kMissing},
      {"zoom, out of range", [&] { return s.setWebViewZoom(c, 1, "panel", 10.0); }, kMissing},
      {"layer, absent", [&] { return s.setWebViewLayer(c, 2, "panel", 1); }, kMissing},
      {"close, main", [&] { return s.closeWebView(c, 1, "main"); }, kMissing},
      {"close, absent", [&] { return s.closeWebView(c, 1, "absent"); }, kMissing},
  };
  // The layer row asks for "panel" in window 2, which is not open: a label is looked up within its
  // window, so the "panel" of window 1 does not answer.
  for (const Row& r : rows) EXPECT_EQ(errorOf(r.call()), r.want) << r.name;
  // The refused creations left nothing behind and the taken label replaced nothing. The URL check
  // also covers the refused navigation.
  EXPECT_EQ(f.hostObj().childWebViewCount(), 1u);
  EXPECT_EQ(f.hostObj().childWebView(1, "panel")->web->url(), "omber://app/panel.html");
}

TEST(MacPlatformWebViewSlots, BridgeResponsesGoIntoTheRightPage) {
  Fixture f;
  auto& s = f.s();
  void* c = f.ctx();
  f.openWindow(2);
  ASSERT_TRUE(s.loadWebView(c, {.text = "<p>one</p>"}));
  ASSERT_TRUE(s.loadWindowWebView(c, 2, {.text = "<p>two</p>"}));
  pt::PlatformWebViewOptions panel = childOptions(2, "panel", "omber://app/panel.html");
  panel.bridgeEnabled = true;
  ASSERT_TRUE(s.createWebView(c, panel));
  // Taken without null checks, which holds because the loads and the creation above were asserted.
  // No row closes a web view, so the pointers last through the loop.
  standin::WebView* one = f.hostObj().mainWebView(1)->web.get();
  standin::WebView* two = f.hostObj().mainWebView(2)->web.get();
  standin::WebView* child = f.hostObj().childWebView(2, "panel")->web.get();
  // The response text is placed in the call as it stands. The leading test makes the script do
  // nothing in a page that has no window.omber.
  const std::string okScript = "window.omber&&window.omber._complete({\"id\":\"7\",\"ok\":true});";
  // Text that is not exactly one JSON value does not reach the page: {"id":1} followed by
  // "trailing" is replaced by an empty object.
  const std::string emptyScript = "window.omber&&window.omber._complete({});";
  struct Case {
    const char* name;
    std::function<Status()> call;
    standin::WebView* target;  // null: no page takes it
    std::string script;
  } cases[] = {
      {"window 1", [&] { return s.completeBridge(c, "{\"id\":\"7\",\"ok\":true}"); }, one, okScript},
      {"window 2", [&] { return s.completeWindowBridge(c, 2, "{\"id\":\"7\",\"ok\":true}"); }, two, okScript},
      {"labelled", [&] { return s.completeWebViewBridge(c, 2, "panel", "{\"id\":\"7\",\"ok\":true}"); }, child,
       okScript},
      {"empty label: the main page", [&] { return s.completeWebViewBridge(c, 2, "", "{\"id\":\"7\",\"ok\":true}"); },
       two, okScript},
      {"not one JSON value", [&] { return s.completeWindowBridge(c, 2, "{\"id\":1} trailing"); }, two, emptyScript},
      {"no such web view", [&] { return s.completeWebViewBridge(c, 2, "absent", "{}"); }, nullptr, ""},
      // A window without a page drops it: another page's ids count from "1" too.
      {"window without a page", [&] { return s.completeWindowBridge(c, 9, "{}"); }, nullptr, ""},
  };
  for (const Case& k : cases) {
    for (standin::WebView* w : {one, two, child}) w->clearEvaluationLog();
    // Dropped responses answer success too; only the evaluation counts tell them from delivered
    // ones.
    ASSERT_TRUE(k.call()) << k.name;
    for (standin::WebView* w : {one, two, child}) {
      // With a null target all three pages take this branch, so a dropped response must show up in
      // none of them.
      if (w != k.target) {
        EXPECT_EQ(w->evaluationCount(), 0u) << k.name;
        continue;
      }
      ASSERT_EQ(w->evaluationCount(), 1u) << k.name;
      EXPECT_EQ(w->evaluation(0).script.view(), k.script) << k.name;
      EXPECT_EQ(w->evaluation(0).source, standin::EvaluationSource::api) << k.name;
    }
  }
}

TEST(MacPlatformWebViewSlots, WebViewsAreClaimedAndSlotsFilled) {
  Fixture f;
  // The claims must hold with this switch set, so web views may not depend on it.
  f.record->nativeFeaturesOff = true;
  EXPECT_TRUE(f.p.claims(PlatformFeature::main_webview));
  EXPECT_TRUE(f.p.claims(PlatformFeature::child_webviews));
  for (int slot : {4, 5, 6, 7, 8, 27, 28, 29, 30, 31, 32}) {
    EXPECT_TRUE(f.s().filled(slot)) << pt::PlatformServices::slotName(slot);
  }
}

// A page's post reaches the runtime as a bridge message, with its window,
// web view and the posting frame's origin; a web view made without the
// bridge has no handler to post to.
TEST(MacPlatformWebViewRun, PagePostsArriveAsBridgeMessages) {
  struct Seen {
    uint64_t windowId;
    std::string label, message, origin;
  };
  // The handler captures nothing and gets its state through the context pointer, so what it must
  // remember between events is kept here.
  struct Ctx {
    Fixture* f;
    std::vector<Seen> seen;
    bool posted = false;
    bool plainRefused = false;
  };
  Fixture f;
  Ctx ctx{&f, {}};
  const auto handler = [](void* context, const PlatformEvent* ev) -> Status {
    auto* k = static_cast<Ctx*>(context);
    if (ev->kind == PlatformEventKind::bridge_message) {
      k->seen.push_back({ev->bridge.windowId, std::string(ev->bridge.label), std::string(ev->bridge.message),
                         std::string(ev->bridge.origin)});
      return {};
    }
    // Only the first frame builds the pages and posts; a later one would try to create "panel"
    // again and be refused for a taken label.
    if (ev->kind != PlatformEventKind::frame_requested || k->posted) return {};
    k->posted = true;
    auto& s = k->f->s();
    void* c = s.context;
    VORLIN_TRY(s.loadWebView(c, {.text = "<p>page</p>"}));
    pt::PlatformWebViewOptions panel = childOptions(1, "panel", "omber://app/panel.html");
    panel.bridgeEnabled = true;
    VORLIN_TRY(s.createWebView(c, panel));
    VORLIN_TRY(s.createWebView(c, childOptions(1, "plain", "omber://app/plain.html")));
    auto& host = k->f->hostObj();
    (void)host.mainWebView(1)->web->pagePosts("vorlinBridge", {"omber", "app", 0}, {"{\"id\":\"1\"}", true}, true);
    (void)host.childWebView(1, "panel")
        ->web->pagePosts("vorlinBridge", {"https", "a.test", 8443}, {"[2]", true}, false);
    // "plain" was made without bridgeEnabled, so pagePosts finds no handler and answers false,
    // which is turned into true here.
    k->plainRefused =
        !host.childWebView(1, "plain")->web->pagePosts("vorlinBridge", {"omber", "app", 0}, {"{}", true}, true);
    // Ends the run while its window is still open, so that the checks after it are reached.
    return s.quitApp(c);
  };
  ASSERT_TRUE(f.p.run(f.p.context, handler, &ctx));
  ASSERT_TRUE(ctx.posted);
  EXPECT_TRUE(ctx.plainRefused);
  ASSERT_EQ(ctx.seen.size(), 2u);
  EXPECT_EQ(ctx.seen[0].windowId, 1u);
  EXPECT_EQ(ctx.seen[0].label, "main");
  EXPECT_EQ(ctx.seen[0].message, "{\"id\":\"1\"}");
  EXPECT_EQ(ctx.seen[0].origin, "omber://app");
  EXPECT_EQ(ctx.seen[1].windowId, 1u);
  EXPECT_EQ(ctx.seen[1].label, "panel");
  EXPECT_EQ(ctx.seen[1].message, "[2]");
  EXPECT_EQ(ctx.seen[1].origin, "https://a.test:8443");
}

}  // namespace vorlin::test::macos_platform_webview_test
