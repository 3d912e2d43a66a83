// Web views of the stand-in host where the script cases cannot reach: their
// lifetime with their window, focus of hidden web views, a child's bridge
// handler going away, and responses kept to their own window's page.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/host_support.hpp"

namespace vorlin::test::web_view_test {

using vorlin::host::VorlinAppKitHost;
using vorlin::host::VorlinWebView;
using namespace vorlin::test;

// Each test starts from a fresh host with two windows: window 1, which createHost makes, and
// window 2, added by SetUp. The C calls take the opaque handle, and host() reaches the object
// behind it for state that those calls do not return.
class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = createHost();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(vorlin_appkit_create_window(handle, 2, "Two", 3, "two", 3, 0, 0, 400, 300, 0, 1, 0, 0, 0), 1u);
  }
  void TearDown() override { vorlin_appkit_destroy(handle); }

  VorlinAppKitHost& host() { return *hostObject(handle); }
  void loadHtml(uint64_t windowId, std::string_view html) {
    vorlin_appkit_load_window_webview(handle, windowId, html.data(), html.size(), VorlinAppKitSourceKindHtml, nullptr,
                                      0, nullptr, 0, nullptr, 0, 1);
  }
  bool createChild(uint64_t windowId, std::string_view label, bool bridge = true) {
    static constexpr std::string_view kUrl = "omber://app/child.html";
    return vorlin_appkit_create_webview(handle, windowId, label.data(), label.size(), kUrl.data(), kUrl.size(), 10, 10,
                                        100, 80, 0, 0, bridge ? 1 : 0) != 0;
  }
  // The last bridge script (a response or an event) the host evaluated in
  // the web view, or "".
  static std::string lastScript(const VorlinWebView& v) {
    // The walk goes from the newest evaluation back to the oldest. The condition tests i before
    // the decrement, so with three evaluations it visits 2, 1, 0, and with none it never enters;
    // an unsigned i must not be tested with >= 0.
    const standin::WebView& web = *v.web;
    for (size_t i = web.evaluationCount(); i-- > 0;) {
      const std::string_view script = web.evaluation(i).script.view();
      if (script.starts_with("window.omber")) return std::string(script);
    }
    return {};
  }

  void* handle = nullptr;
};

TEST_F(WebViewTest, WebViewsGoWithTheirWindowAndLeaveTheOthersWhole) {
  loadHtml(1, "<p>one</p>");
  loadHtml(2, "<p>two</p>");
  // Both children share the label "side", so a label is unique only within its window. Closing
  // window 2 must take its own child and leave the other.
  ASSERT_TRUE(createChild(2, "side"));
  ASSERT_TRUE(createChild(1, "side"));
  ASSERT_NE(host().mainWebView(2), nullptr);
  vorlin_appkit_close_window(handle, 2);
  EXPECT_EQ(host().mainWebView(2), nullptr);
  EXPECT_EQ(host().childWebView(2, "side"), nullptr);
  ASSERT_EQ(host().childWebViewCount(), 1u);
  // Window 1 re-stacks and hit-tests over its own views only.
  EXPECT_EQ(vorlin_appkit_set_webview_layer(handle, 1, "side", 4, 3), 1u);
  standin::Window* w = host().windowWithId(1);
  ASSERT_NE(w, nullptr);
  // The child lies 10 to 90 below the top of the content, while hitTest measures y from the
  // bottom; height - 20 is therefore 20 below the top, inside the child.
  EXPECT_EQ(host().application().hitTest(*w, 20, w->contentRect().height - 20), &host().childWebView(1, "side")->view);
  // Window 1 still has a "side", yet the call on the closed window fails instead of finding that
  // one.
  EXPECT_EQ(vorlin_appkit_set_webview_layer(handle, 2, "side", 4, 3), 0u);
}

TEST_F(WebViewTest, HiddenWebViewsTakeNoFocusAndNeverPassItToANativeView) {
  loadHtml(1, "<p>one</p>");
  ASSERT_TRUE(createChild(1, "field"));
  ASSERT_EQ(vorlin_appkit_create_view(handle, 1, "field", 5, VorlinAppKitViewKindTextField, nullptr, 0, 0, 0, 50, 20, 0,
                                      1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
            1u);
  standin::Window* w = host().windowWithId(1);
  // A child web view comes before the native view of the same label.
  EXPECT_EQ(vorlin_appkit_focus_view(handle, 1, "field", 5), 1u);
  EXPECT_EQ(w->firstResponder, &host().childWebView(1, "field")->view);
  // With the child hidden, the call returns 0. It does not go on to the text field of the same
  // label, which is what the native view was created for.
  host().childWebView(1, "field")->view.hidden = true;
  EXPECT_EQ(vorlin_appkit_focus_view(handle, 1, "field", 5), 0u);
  host().mainWebView(1)->view.hidden = true;
  EXPECT_EQ(vorlin_appkit_focus_view(handle, 1, "main", 4), 0u);
  // No main web view in window 2: "main" names nothing there.
  EXPECT_EQ(vorlin_appkit_focus_view(handle, 2, "main", 4), 0u);
  EXPECT_EQ(host().mainWebView(2), nullptr);
}

TEST_F(WebViewTest, AClosingChildsPageCanNoLongerPost) {
  int delivered = 0;
  // The lambda captures nothing, so that it converts to a C function pointer; the counter reaches
  // it through the context argument.
  vorlin_appkit_set_bridge_callback(
      handle,
      [](void* c, uint64_t, const char*, uint64_t, const char*, uint64_t, const char*, uint64_t) {
        ++*static_cast<int*>(c);
      },
      &delivered);
  ASSERT_TRUE(createChild(1, "side"));
  VorlinWebView* side = host().childWebView(1, "side");
  const standin::SecurityOrigin origin{"omber", "app", 0};
  EXPECT_TRUE(side->web->pagePosts("vorlinBridge", origin, {"{}", true}, true));
  EXPECT_EQ(delivered, 1);
  host().removeBridgeHandlerForChildWebView(*side);
  EXPECT_FALSE(side->web->pagePosts("vorlinBridge", origin, {"{}", true}, true));
  EXPECT_EQ(delivered, 1);
  // The child outlives its handler: it can still be closed by label once, and the second close
  // finds nothing.
  EXPECT_EQ(vorlin_appkit_close_webview(handle, 1, "side", 4), 1u);
  EXPECT_EQ(vorlin_appkit_close_webview(handle, 1, "side", 4), 0u);
}

TEST_F(WebViewTest, ResponsesAndEventsReachOnlyTheirOwnWindowsPage) {
  loadHtml(1, "<p>one</p>");
  loadHtml(2, "<p>two</p>");
  static constexpr std::string_view kResponse = R"({"id":"1","ok":true})";
  vorlin_appkit_bridge_respond_window(handle, 2, kResponse.data(), kResponse.size());
  // The script begins with window.omber&& so that a page without that object skips the call
  // instead of throwing.
  EXPECT_EQ(lastScript(*host().mainWebView(2)), R"(window.omber&&window.omber._complete({"id":"1","ok":true});)");
  EXPECT_EQ(lastScript(*host().mainWebView(1)), "");
  // A response without a window id goes to window 1, and a null response of length 0 is sent as
  // {}. The event below turns its null detail into null instead.
  vorlin_appkit_bridge_respond(handle, nullptr, 0);
  EXPECT_EQ(lastScript(*host().mainWebView(1)), "window.omber&&window.omber._complete({});");
  vorlin_appkit_emit_window_event(handle, 2, "tick", 4, nullptr, 0);
  EXPECT_EQ(lastScript(*host().mainWebView(2)), R"(window.omber&&window.omber._emit("tick",null);)");
  // Window 2 closed: its late response goes nowhere, not into window 1.
  vorlin_appkit_close_window(handle, 2);
  vorlin_appkit_bridge_respond_window(handle, 2, kResponse.data(), kResponse.size());
  vorlin_appkit_emit_window_event(handle, 2, "tick", 4, nullptr, 0);
  EXPECT_EQ(lastScript(*host().mainWebView(1)), "window.omber&&window.omber._complete({});");
}

}  // namespace vorlin::test::web_view_test
