// The example application's page bridge as a real process: its main web
// view's page posts requests through the input road (VORLIN_STANDIN_INPUT),
// and every response the host completes in the page is read back from the
// session record (WRENLY_STANDIN_RECORD) by python3's JSON reader.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::hello_web_test {
namespace {

// One request the page posts: its id, command and payload (JSON text; a
// space is written %20 on the road) and the origin word it posts from.
struct Post {
  std::string id, command, origin = "omber://app", payload;
};

// Each recorded response by id: "ok RESULT" (compact JSON) or
// "error CODE MESSAGE", from the main web view. A response that is no JSON,
// carries no id, comes from another web view or answers an id twice makes
// the reader fail.
constexpr const char* kReadResponses = R"(import json, sys
seen = {}
for line in open(sys.argv[1], encoding='utf-8'):
    e = json.loads(line)
    if e['event'] != 'bridge':
        continue
    assert e['label'] == 'main', e
    r = json.loads(e['response'])
    assert isinstance(r.get('id'), str), r
    assert r['id'] not in seen, r
    if r.get('ok') is True:
        seen[r['id']] = 'ok ' + json.dumps(r.get('result'), separators=(',', ':'))
    else:
        seen[r['id']] = 'error %s %s' % (r['error']['code'], r['error']['message'])
for k in sorted(seen):
    print(k + '\t' + seen[k])
)";

struct PostRun {
  std::map<std::string, std::string> responses;
  std::string out, err;
  int status = -1;
};

// Runs the app with `flags` and --web; the road posts each request in turn,
// waits for a tick of the app's one-second timer and quits.
PostRun runPosts(const std::vector<std::string>& flags, const std::vector<Post>& posts) {
  TempDir home;
  std::string road;
  for (const Post& p : posts) {
    road += "post main " + p.origin + " {\"id\":\"" + p.id + "\",\"command\":\"" + p.command + "\"";
    if (!p.payload.empty()) road += ",\"payload\":" + p.payload;
    road += "}\n";
  }
  road += "sleep 1500\nquit\n";
  writeFile(home.file("road.txt"), road);
  std::vector<std::string> argv = {helloAppPath(), "--web"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  ChildProcess p(argv, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING", "VORLIN_STANDIN_INPUT=" + home.file("road.txt"),
                        "WRENLY_STANDIN_RECORD=" + home.file("record.jsonl")});
  PostRun run;
  run.status = p.wait(30);
  run.out = p.out();
  run.err = p.err();
  const auto read = runPython(home, kReadResponses, home.file("record.jsonl"));
  EXPECT_EQ(read.status, 0) << read.out;
  for (const std::string& line : splitLines(read.out)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) run.responses[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return run;
}

}  // namespace

// This system's own configuration: the built-in API switch off, no app
// bridge. Every namespace is refused with its own text, an app command with
// the bridge's, even from the allowed origin.
TEST(HelloWeb, TheShippedConfigurationRefusesEveryNamespace) {
  const struct {
    std::string command, text;
  } cases[] = {
      {"vorlin.window.list", "Window API is not permitted"},
      {"vorlin.command.list", "Command API is not permitted"},
      {"vorlin.view.list", "View API is not permitted"},
      {"vorlin.webview.list", "WebView API is not permitted"},
      {"vorlin.platform.supports", "Platform API is not permitted"},
      {"vorlin.dialog.message", "Dialog API is not permitted"},
      {"vorlin.os.openUrl", "OS API is not permitted"},
      {"vorlin.clipboard.readText", "Clipboard API is not permitted"},
      {"vorlin.credentials.get", "Credentials API is not permitted"},
      {"hello.echo", "Bridge command is not permitted"},
  };
  std::vector<Post> posts;
  std::map<std::string, std::string> want;
  for (const auto& c : cases) {
    posts.push_back({.id = c.command, .command = c.command});
    want[c.command] = "error permission_denied " + c.text;
  }
  const PostRun run = runPosts({}, posts);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.responses, want);
}

// The switch on for omber://app with the window permission, and the app's
// own bridge: the window namespace answers that origin only, the OS
// namespace stays closed, the app's commands answer now and at the tick.
TEST(HelloWeb, TheSwitchOpensGrantedNamespacesAndTheAppBridgeAnswers) {
  PostRun run = runPosts(
      {"--bridge-switch", "on", "--bridge-origins", "omber://app", "--bridge-permissions", "window", "--bridge-app"},
      {
          {.id = "list", .command = "vorlin.window.list"},
          {.id = "inline-list", .command = "vorlin.window.list", .origin = "inline"},
          {.id = "open", .command = "vorlin.os.openUrl", .payload = R"({"url":"https://example.invalid/"})"},
          {.id = "echo", .command = "hello.echo", .payload = R"({"a":[1,"two%20words"],"b":null})"},
          {.id = "later", .command = "hello.later", .payload = R"({"n":7})"},
      });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.responses.count("list"), 1u) << run.err;
  EXPECT_TRUE(run.responses.at("list").starts_with("ok [")) << run.responses.at("list");
  EXPECT_NE(run.responses.at("list").find(R"("label":"main")"), std::string::npos) << run.responses.at("list");
  run.responses.erase("list");
  const std::map<std::string, std::string> want = {
      {"inline-list", "error permission_denied Window API is not permitted"},
      {"open", "error permission_denied OS API is not permitted"},
      {"echo", R"(ok {"a":[1,"two words"],"b":null})"},
      {"later", R"(ok {"n":7})"},
  };
  EXPECT_EQ(run.responses, want);
  // The later call was answered on a tick of the app's timer.
  EXPECT_NE(run.out.find("hello-app: tick 1\n"), std::string::npos) << run.out;
}

// Each view object of a result as "label:kind:focused:open", in order.
std::vector<std::string> viewsOf(const std::string& response) {
  std::vector<std::string> out;
  size_t at = 0;
  const auto valueAfter = [&](const std::string& key, size_t from) {
    const size_t k = response.find("\"" + key + "\":", from);
    if (k == std::string::npos) return std::string();
    size_t v = k + key.size() + 3;
    if (response[v] == '"') return response.substr(v + 1, response.find('"', v + 1) - v - 1);
    const size_t end = response.find_first_of(",}", v);
    return response.substr(v, end - v);
  };
  while ((at = response.find("{\"id\":", at)) != std::string::npos) {
    out.push_back(valueAfter("label", at) + ":" + valueAfter("kind", at) + ":" + valueAfter("focused", at) + ":" +
                  valueAfter("open", at));
    ++at;
  }
  return out;
}

// A page makes two text fields in its window, lists them, moves the focus
// forward past the last one and closes one: every answer describes the
// window as the command left it.
TEST(HelloWeb, APageMakesFocusesAndClosesTheViewsOfItsWindow) {
  const PostRun run = runPosts(
      {"--bridge-switch", "on", "--bridge-origins", "omber://app"},
      {
          {.id = "c1",
           .command = "vorlin.view.create",
           .payload = R"({"label":"name","kind":"textField","frame":{"x":10,"y":10,"width":200,"height":24}})"},
          {.id = "c2",
           .command = "vorlin.view.create",
           .payload = R"({"label":"mail","kind":"text_field","frame":{"x":10,"y":40,"width":200,"height":24}})"},
          {.id = "l1", .command = "vorlin.view.list"},
          {.id = "f1", .command = "vorlin.view.focus", .payload = R"({"label":"name"})"},
          {.id = "n1", .command = "vorlin.view.focusNext"},
          {.id = "n2", .command = "vorlin.view.focusNext"},
          {.id = "x1", .command = "vorlin.view.close", .payload = R"({"label":"mail"})"},
          {.id = "l2", .command = "vorlin.view.list"},
          {.id = "other", .command = "vorlin.view.focus", .payload = R"({"label":"name","windowId":2})"},
      });
  EXPECT_EQ(run.status, 0) << run.err;
  using V = std::vector<std::string>;
  const auto views = [&](const std::string& id) {
    const auto r = run.responses.find(id);
    EXPECT_NE(r, run.responses.end()) << id;
    if (r == run.responses.end()) return V{};
    EXPECT_TRUE(r->second.starts_with("ok ")) << r->second;
    return viewsOf(r->second);
  };
  EXPECT_EQ(views("c1"), V{"name:text_field:false:true"});
  EXPECT_EQ(views("c2"), V{"mail:text_field:false:true"});
  EXPECT_EQ(views("l1"), (V{"main:webview:false:true", "canvas:gpu_surface:false:true", "name:text_field:false:true",
                            "mail:text_field:false:true"}));
  EXPECT_EQ(views("f1"), V{"name:text_field:true:true"});
  EXPECT_EQ(views("n1"), V{"mail:text_field:true:true"});
  // Past the last one the focus wraps to the first.
  EXPECT_EQ(views("n2"), V{"main:webview:true:true"});
  EXPECT_EQ(views("x1"), V{"mail:text_field:false:false"});
  EXPECT_EQ(views("l2"), (V{"main:webview:true:true", "canvas:gpu_surface:false:true", "name:text_field:false:true"}));
  EXPECT_EQ(run.responses.at("other"), "error invalid_request view windowId must match the calling window");
}

}  // namespace vorlin::test::hello_web_test
