// The texts the host makes for the page bridge: response and event scripts
// (with texts that are not one JSON value kept out of the script), the
// navigation event's detail and the origin of a posting frame.
#include "host/bridge_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlin::host::bridge_scripts_test {

// What a writer writes, after checking that its counter form measures the
// same number of bytes and that one byte less of room fails.
template <class Write>
std::string written(Write write) {
  ByteCounter counter;
  EXPECT_TRUE(write(counter));
  std::vector<char> bytes(counter.size());
  ByteWriter writer(bytes.data(), bytes.size());
  EXPECT_TRUE(write(writer));
  if (!bytes.empty()) {
    ByteWriter tight(bytes.data(), bytes.size() - 1);
    const Status s = write(tight);
    EXPECT_FALSE(s) << "fits in one byte less";
    if (!s) {
      EXPECT_EQ(s.error(), ErrorName::WriteFailed);
    }
  }
  return {bytes.data(), bytes.size()};
}

std::string responseScript(std::string_view response) {
  return written([&](auto& w) { return writeResponseScript(w, response); });
}

std::string eventScript(std::string_view name, std::string_view detail) {
  return written([&](auto& w) { return writeEventScript(w, name, detail); });
}

TEST(BridgeScripts, AResponseGoesInOnlyAsOneJsonValue) {
  struct Case {
    std::string_view response;
    std::string_view argument;
  };
  const Case cases[] = {
      {R"({"id":"1","ok":true,"result":{"a":[1,2]}})", R"({"id":"1","ok":true,"result":{"a":[1,2]}})"},
      {" \n{\"id\":\"2\",\"ok\":false}\t\r\n", " \n{\"id\":\"2\",\"ok\":false}\t\r\n"},
      {"null", "null"},
      {"", "{}"},
      {"   ", "{}"},
      // Text that would close the call and run code of its own.
      {"{});alert(1);(", "{}"},
      {"0);evil();(0", "{}"},
      {R"({"id":"1"} {"id":"2"})", "{}"},
      {R"({"id":"1"};alert(1))", "{}"},
      {"{\"id\":\"1\"}\n//", "{}"},
      // Not JSON, though a script would take it.
      {"{id:1}", "{}"},
      {R"({"a":'x'})", "{}"},
      {R"({"a":"\x41"})", "{}"},
      {"{\"a\":\"\xff\"}", "{}"},
      {"{\"a\":1", "{}"},
      {std::string_view("{\"a\":1}\0", 8), "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.response));
    EXPECT_EQ(responseScript(c.response), "window.omber&&window.omber._complete(" + std::string(c.argument) + ");");
  }
}

TEST(BridgeScripts, AnEventCarriesItsNameAsAJsonStringAndADetailOnlyAsOneJsonValue) {
  struct Case {
    std::string_view name;
    std::string_view detail;
    std::string_view script;
  };
  const Case cases[] = {
      {"ready", R"({"n":1})", R"(window.omber&&window.omber._emit("ready",{"n":1});)"},
      {"webview:navigate", "", R"(window.omber&&window.omber._emit("webview:navigate",null);)"},
      {"x", "0);evil();(0", R"(window.omber&&window.omber._emit("x",null);)"},
      {"x", "1,2", R"(window.omber&&window.omber._emit("x",null);)"},
      {"x", "\"s\"", R"(window.omber&&window.omber._emit("x","s");)"},
      // The name cannot leave its string literal.
      {"a\");evil();(\"", "1", R"(window.omber&&window.omber._emit("a\");evil();(\"",1);)"},
      {"line\nbreak\\\x01", "true", R"(window.omber&&window.omber._emit("line\nbreak\\\u0001",true);)"},
      {"caf\xc3\xa9", "[]", "window.omber&&window.omber._emit(\"caf\xc3\xa9\",[]);"},
      {"bad\xff", "1", R"(window.omber&&window.omber._emit("",1);)"},
      {"", "1", R"(window.omber&&window.omber._emit("",1);)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + std::string(c.detail));
    EXPECT_EQ(eventScript(c.name, c.detail), c.script);
  }
}

TEST(BridgeScripts, TheNavigationDetailNamesWindowLabelAndUrl) {
  const auto detail = [](uint64_t window, std::string_view label, std::string_view url) {
    return written([&](auto& w) { return writeNavigationDetail(w, window, label, url); });
  };
  EXPECT_EQ(detail(2, "side", "omber://app/index.html"),
            R"({"windowId":2,"label":"side","url":"omber://app/index.html"})");
  EXPECT_EQ(detail(18446744073709551615u, "a\"b", ""), R"({"windowId":18446744073709551615,"label":"a\"b","url":""})");
  EXPECT_EQ(detail(1, "side", "https://x/\xff"), "{}");
  EXPECT_EQ(detail(1, "\xc0\xaf", "https://x/"), "{}");
  // The detail it makes always goes into the event script whole.
  const std::string made = detail(3, "p\"); evil(); (\"", "https://e/?q=\");x(");
  EXPECT_TRUE(isOneJsonValue(made));
  EXPECT_EQ(eventScript(kNavigateEventName, made),
            "window.omber&&window.omber._emit(\"webview:navigate\"," + made + ");");
}

TEST(BridgeScripts, TheOriginOfAFrame) {
  struct Case {
    std::string_view protocol, host;
    int64_t port;
    std::string_view origin;
  };
  const Case cases[] = {
      {"", "", 0, "omber://inline"},
      {"", "example.com", 443, "omber://inline"},
      {"about", "", 0, "omber://inline"},
      {"omber", "app", 0, "omber://app"},
      {"https", "example.com", 0, "https://example.com"},
      {"https", "example.com", -1, "https://example.com"},
      {"http", "localhost", 8080, "http://localhost:8080"},
      {"http", "localhost", 1, "http://localhost:1"},
      {"https", "Example.COM", 443, "https://Example.COM:443"},
      {"file", "", 0, "file://local"},
      {"file", "", 80, "file://local"},
      {"About", "x", 0, "About://x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " " + std::string(c.host) + " " + std::to_string(c.port));
    EXPECT_EQ(written([&](auto& w) { return writeBridgeOrigin(w, c.protocol, c.host, c.port); }), c.origin);
  }
}

}  // namespace vorlin::host::bridge_scripts_test
