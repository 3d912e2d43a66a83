// The page bridge's dispatch on the headless platform: the gate of the
// built-in namespaces and of app commands, app handlers synchronous and
// asynchronous with their slots, delivery to the page, the trace record,
// the automation mirror, and the command and window namespaces. Every
// response is compared byte for byte and read back by python3's json.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bridge_json_check.hpp"
#include "support/test_support.hpp"
#include "vorlin/runtime/flow.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::bridge_dispatch_test {

using namespace vorlin::test::windows_harness;
using bridge::root::Policy;
using bridge::root::PolicyCommand;
using platform::types::BridgeMessage;
using platform::types::Text;
using runtime::AppBridgeOptions;
using runtime::AsyncBridgeCommandHandler;
using runtime::AsyncBridgeResponder;
using runtime::BridgeCommandHandler;
using runtime::BridgeInvocation;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;

// One answer as the platform received it. Deliveries fills label with "(window)" or "(bridge)"
// when the completion that was called carries no label, so a test can tell from it which of the
// three was used.
struct Delivery {
  uint64_t windowId = 0;
  std::string label;
  std::string response;
};

// Every response the platform delivered, in order.
struct Deliveries {
  std::vector<Delivery> all;
  // The completions are plain function pointers that ignore their context argument, so they find
  // the record through this static. The Bridge constructor points it at its own member; two Bridge
  // objects alive at once would both record into the newer one.
  static Deliveries* current;
  static Status webView(void*, uint64_t windowId, Text label, Text response) noexcept {
    // Label and response are copied into owned strings, so tests can compare them long after the
    // call has returned.
    current->all.push_back({windowId, std::string(label), std::string(response)});
    return {};
  }
  static Status window(void*, uint64_t windowId, Text response) noexcept {
    current->all.push_back({windowId, "(window)", std::string(response)});
    return {};
  }
  static Status bridge(void*, Text response) noexcept {
    // This completion is told neither window nor label. The record gets window 1, the id that
    // Bridge::post uses for the main page.
    current->all.push_back({1, "(bridge)", std::string(response)});
    return {};
  }
};
Deliveries* Deliveries::current = nullptr;

// Commands the app received.
struct SeenCommands {
  // The three vectors grow together: index i in each describes the same command.
  std::vector<std::string> names, labels;
  std::vector<runtime::CommandSource> sources;
  static Status event(void* c, runtime::Runtime*, const RuntimeEvent* e) noexcept {
    // Other event kinds are accepted but not recorded, so start-up or frame events cannot disturb
    // the expected lists.
    if (e->kind != RuntimeEventKind::command) return {};
    auto* self = static_cast<SeenCommands*>(c);
    self->names.emplace_back(e->command.name);
    self->labels.emplace_back(e->command.label);
    self->sources.push_back(e->command.source);
    return {};
  }
};

// All the responses of a test, read back by python3 at its end: each must
// be one JSON object whose keys come in the writers' order.
struct JsonCheck {
  std::vector<std::string> responses;
  void add(const std::string& r) { responses.push_back(r); }
  // Runs when the owning Bridge goes out of scope, so one python process checks the whole test.
  // Only EXPECT can be used here, since gtest's fatal assertions do not work in a destructor.
  ~JsonCheck() {
    if (responses.empty()) return;
    TempDir dir;
    writeFile(dir.file("responses.bin"), bridge_json_check::framedResponses(responses));
    // The shared helper text supplies framed() and parsed(); the lines added here take the last
    // key list as that of the outermost object and compare it as a list, so a wrong key order
    // fails as well as a missing key.
    const std::string script = std::string(bridge_json_check::kFramedResponsesPython) + R"(
for text in framed(sys.argv[1]):
    value, keys = parsed(text)
    top = keys[-1]
    if value['ok']:
        assert top == ['id', 'ok', 'result'], (top, text)
    else:
        assert top == ['id', 'ok', 'error'], (top, text)
        assert list(value['error']) == ['code', 'message'], text
print('ok')
)";
    // A failed python assertion ends the script with a nonzero status, and its message, which
    // includes the response text, shows up in r.out.
    const CommandResult r = runPython(dir, script, dir.file("responses.bin"));
    EXPECT_EQ(r.status, 0) << r.out;
  }
};

// The fixture of every test here: a headless runtime whose three bridge completions write to
// deliveries and whose app writes to seen. Members are destroyed in reverse order, so the JSON
// check runs first, while the runtime and the records still exist.
struct Bridge {
  Headless h;
  Deliveries deliveries;
  SeenCommands seen;
  App app;
  JsonCheck json;

  explicit Bridge(bool webLayer = false) : h({}, webLayer) {
    // Must be set before the first request, because the completions dereference it without a
    // check.
    Deliveries::current = &deliveries;
    auto& s = h.services();
    s.completeWebViewBridge = &Deliveries::webView;
    s.completeWindowBridge = &Deliveries::window;
    s.completeBridge = &Deliveries::bridge;
    // The context comes back as the first argument of SeenCommands::event, which casts it to
    // SeenCommands; the two assignments belong together.
    app.context = &seen;
    app.event_fn = &SeenCommands::event;
    h.reserveMain();
  }
  // A reference to the runtime's live options: a change made between two requests applies from the
  // next request on, which several tests rely on.
  runtime::RuntimeOptions& options() { return h.rt->options; }

  // Sends a request without expecting an answer, and returns the dispatch status. Use it where the
  // answer comes later or the dispatch itself fails; ask() would report both as failures. The
  // defaults describe the main page.
  Status post(std::string_view request, std::string_view origin = "omber://app", uint64_t windowId = 1,
              std::string_view label = "main") {
    return runtime::flow::handleBridgeMessage(*h.rt, app, BridgeMessage{request, origin, windowId, label});
  }
  // The one response the request got.
  std::string ask(std::string_view request, std::string_view origin = "omber://app", uint64_t windowId = 1,
                  std::string_view label = "main") {
    // The count before the call is what lets ask() detect a missing answer as well as a double
    // one: exactly one new entry must appear.
    const size_t before = deliveries.all.size();
    const Status s = post(request, origin, windowId, label);
    EXPECT_TRUE(s) << request;
    if (deliveries.all.size() != before + 1) {
      ADD_FAILURE() << "not answered once: " << request;
      // Returning here keeps back() from being called on an empty list; the caller's comparison
      // then fails on an empty string.
      return {};
    }
    // Each answer obtained through ask() joins the python check; answers that arrive after a
    // post() do not.
    json.add(deliveries.all.back().response);
    return deliveries.all.back().response;
  }
};

// Pastes its arguments in without escaping, so a test can send any payload text. An empty payload
// leaves the key out altogether: request("1", "app.echo") gives {"id":"1","command":"app.echo"}.
std::string request(std::string_view id, std::string_view command, std::string_view payload = "") {
  std::string r = R"({"id":")" + std::string(id) + R"(","command":")" + std::string(command) + "\"";
  if (!payload.empty()) r += ",\"payload\":" + std::string(payload);
  return r + "}";
}
std::string denied(std::string_view id, std::string_view message) {
  return R"({"id":")" + std::string(id) + R"(","ok":false,"error":{"code":"permission_denied","message":")" +
         std::string(message) + "\"}}";
}
// The expected bytes of an error response. The message is not escaped, so pass it in its JSON
// form.
std::string errorOf(std::string_view id, std::string_view code, std::string_view message) {
  return R"({"id":")" + std::string(id) + R"(","ok":false,"error":{"code":")" + std::string(code) + R"(","message":")" +
         std::string(message) + "\"}}";
}
// The result goes in as raw JSON: a string result needs its own quotes, as in okOf("10",
// "\"done\"").
std::string okOf(std::string_view id, std::string_view result) {
  return R"({"id":")" + std::string(id) + R"(","ok":true,"result":)" + std::string(result) + "}";
}
// Tells only whether the gate refused. A request that passed may still have been answered with
// another error, so a false here does not mean success.
bool isDenied(const std::string& response) { return response.find("permission_denied") != std::string::npos; }

// One command from each built-in namespace, with the message its refusal must carry.
const std::string_view kAllNamespaces[][2] = {
    {"vorlin.command.list", "Command API is not permitted"},
    {"vorlin.window.list", "Window API is not permitted"},
    {"vorlin.view.list", "View API is not permitted"},
    {"vorlin.webview.list", "WebView API is not permitted"},
    {"vorlin.platform.supports", "Platform API is not permitted"},
    {"vorlin.dialog.message", "Dialog API is not permitted"},
    {"vorlin.os.openUrl", "OS API is not permitted"},
    {"vorlin.clipboard.readText", "Clipboard API is not permitted"},
    {"vorlin.credentials.get", "Credentials API is not permitted"},
};

// The order matters: a row of the gate table takes "view" alone as subspan(1, 1).
const std::string_view kPermissions[] = {"command", "view", "window"};
const std::string_view kWindowOnly[] = {"window"};
const std::string_view kAppOrigin[] = {"omber://app"};

// This system's configuration: every built-in namespace refused with its
// own text from any origin, every other command with the app's text.
TEST(BridgeGate, ThisSystemsConfigurationRefusesEverything) {
  Bridge b;
  // Permissions and origin are both given, and the requests are still refused: these two lists
  // open nothing by themselves while bridgeFlag is not turned on.
  b.options().security.permissions = kPermissions;
  b.options().security.navigationOrigins = kAppOrigin;
  for (const std::string_view origin : {"omber://app", "omber://inline", ""}) {
    for (const auto& [command, text] : kAllNamespaces) {
      EXPECT_EQ(b.ask(request("4", command), origin), denied("4", text)) << command << " " << origin;
    }
    EXPECT_EQ(b.ask(request("5", "hello.echo"), origin), denied("5", "Bridge command is not permitted"));
  }
  // A name that only resembles a namespace is an app request.
  EXPECT_EQ(b.ask(request("6", "vorlin.windows.list")), denied("6", "Bridge command is not permitted"));
  EXPECT_EQ(b.ask(request("7", "vorlin.other.x")), denied("7", "Bridge command is not permitted"));
  // Refused requests count too. Each of the three origins sends nine namespace commands and one
  // app command, which makes 30, and the two lookalike names bring the total to 32.
  EXPECT_EQ(b.h.rt->commandsSinceFrame, 3 * 10 + 2);
}

// One case of the gate: the settings, the request and whether it may pass. The spans only refer to
// the arrays of the test, which outlive the Bridge built for the row.
struct GateRow {
  const char* what;
  bool switchOn;
  std::span<const std::string_view> permissions;
  std::span<const std::string_view> origins;
  std::string_view command;
  std::string_view origin;
  bool allowed;
};

TEST(BridgeGate, SwitchOriginsAndPermissionsWhileThePolicyIsOff) {
  const std::string_view star[] = {"*"};
  // Only an entry that is exactly "*" matches any origin. A doubled star or one with a leading
  // space is compared as ordinary text and matches nothing here.
  const std::string_view notStars[] = {"**", " *"};
  // Two rules are easy to miss. "window" also grants the view and command namespaces, but "view"
  // does not grant window. And an empty permission list restricts nothing for window, webview,
  // platform and command, while os and dialog stay closed even with the switch on and the origin
  // allowed.
  const GateRow rows[] = {
      {"view covered by window", true, kWindowOnly, kAppOrigin, "vorlin.view.list", "omber://app", true},
      {"command covered by window", true, kWindowOnly, kAppOrigin, "vorlin.command.list", "omber://app", true},
      {"other origin", true, kWindowOnly, kAppOrigin, "vorlin.view.list", "omber://inline", false},
      {"os needs the policy", true, kWindowOnly, kAppOrigin, "vorlin.os.openUrl", "omber://app", false},
      {"dialog needs the policy", true, {}, star, "vorlin.dialog.open", "omber://app", false},
      {"switch off", false, kWindowOnly, kAppOrigin, "vorlin.window.list", "omber://app", false},
      {"no permissions: window", true, {}, kAppOrigin, "vorlin.window.list", "omber://app", true},
      {"no permissions: webview", true, {}, kAppOrigin, "vorlin.webview.list", "omber://app", true},
      {"no permissions: platform", true, {}, kAppOrigin, "vorlin.platform.supports", "omber://app", true},
      {"no permissions: command", true, {}, kAppOrigin, "vorlin.command.list", "omber://app", true},
      {"view alone grants no window", true, std::span(kPermissions).subspan(1, 1), kAppOrigin, "vorlin.window.list",
       "omber://app", false},
      {"star allows an empty origin", true, kWindowOnly, star, "vorlin.window.list", "", true},
      {"no wildcard but the star", true, kWindowOnly, notStars, "vorlin.window.list", "omber://app", false},
      {"empty origin list", true, kWindowOnly, {}, "vorlin.window.list", "omber://app", false},
  };
  for (const GateRow& row : rows) {
    // A new Bridge for each row, so no setting carries over from the row before.
    Bridge b;
    b.options().bridgeFlag = row.switchOn;
    b.options().security.permissions = row.permissions;
    b.options().security.navigationOrigins = row.origins;
    // Judged by the refusal alone: an allowed command passes the row even if it then fails for
    // another reason.
    EXPECT_EQ(!isDenied(b.ask(request("1", row.command), row.origin)), row.allowed) << row.what;
  }
}

TEST(BridgeGate, AnEnabledCommandPolicyDecidesAlone) {
  const PolicyCommand openUrl[] = {{.name = "vorlin.os.openUrl"}};
  const std::string_view granted[] = {"net"};
  const std::string_view needsNet[] = {"net"};
  const PolicyCommand listNeedsNet[] = {{.name = "vorlin.window.list", .permissions = needsNet}};
  {
    // No entries: everything refused, built-in and app alike.
    Bridge b;
    b.options().commandPolicy.enabled = true;
    // The switch would open the window namespace if the policy were off; with the policy enabled
    // it no longer counts.
    b.options().bridgeFlag = true;
    b.options().appBridge = AppBridgeOptions{.policy = {.enabled = true}};
    EXPECT_TRUE(isDenied(b.ask(request("1", "vorlin.window.list"))));
    EXPECT_TRUE(isDenied(b.ask(request("2", "hello.echo"))));
  }
  {
    // An entry without permissions or origins: any origin, even inline.
    Bridge b;
    // bridgeFlag is left alone: the entry by itself admits the command.
    b.options().commandPolicy = {.commands = openUrl, .enabled = true};
    EXPECT_FALSE(isDenied(b.ask(request("1", "vorlin.os.openUrl"), "omber://inline")));
    // Entries name single commands, not namespaces: allowing openUrl does not open
    // showNotification.
    EXPECT_EQ(b.ask(request("2", "vorlin.os.showNotification")), denied("2", "OS API is not permitted"));
  }
  {
    // The security permissions replace the policy's grants when given.
    Bridge b;
    // The window list asks for "net" and the policy grants "net", so the first request passes.
    // Once the security permissions hold command, view and window, "net" is no longer among the
    // grants and the same request is refused.
    b.options().commandPolicy = {.grantedPermissions = granted, .commands = listNeedsNet, .enabled = true};
    EXPECT_FALSE(isDenied(b.ask(request("1", "vorlin.window.list"))));
    b.options().security.permissions = kPermissions;
    EXPECT_TRUE(isDenied(b.ask(request("2", "vorlin.window.list"))));
  }
}

// Returns a view of the request's own payload and leaves the output buffer unused: a handler need
// not copy what the call already holds.
Result<std::string_view> echo(void*, const BridgeInvocation& call, std::span<char>) noexcept { return call.payload; }
// The error's name becomes the message of a handler_failed response.
Result<std::string_view> failing(void*, const BridgeInvocation&, std::span<char>) noexcept {
  return fail(ErrorName::AccessDenied);
}
// Each number would be valid JSON alone, but together they are not one value. This drives the
// check of what a handler returns.
Result<std::string_view> twoValues(void*, const BridgeInvocation&, std::span<char>) noexcept {
  return std::string_view("1 2");
}
Result<std::string_view> whoCalled(void*, const BridgeInvocation& call, std::span<char> out) noexcept {
  ByteWriter w(out);
  VORLIN_TRY(w.write("[\""));
  VORLIN_TRY(w.write(call.origin));
  VORLIN_TRY(w.write("\",\""));
  VORLIN_TRY(w.write(call.label));
  VORLIN_TRY(w.write("\","));
  VORLIN_TRY(w.writeDecimal(call.windowId));
  VORLIN_TRY(w.write("]"));
  return w.view();
}

// What the app policy lets through, independent of what is registered: app.none has no handler at
// all, and app.later gets one only in AsyncBridge.
const PolicyCommand kAppCommands[] = {{.name = "app.echo"},   {.name = "app.fail"},          {.name = "app.two"},
                                      {.name = "app.who"},    {.name = "app.none"},          {.name = "app.later"},
                                      {.name = "app.broken"}, {.name = "app.answerThenFail"}};
// Synchronous handlers as name, context and function. app.secret is registered here but not named
// in the policy, so the gate's refusal can be told from an unknown command.
const BridgeCommandHandler kHandlers[] = {{"app.echo", nullptr, &echo},
                                          {"app.fail", nullptr, &failing},
                                          {"app.two", nullptr, &twoValues},
                                          {"app.who", nullptr, &whoCalled},
                                          {"app.secret", nullptr, &echo}};

TEST(BridgeAppCommands, HandlersAnswerThroughTheAppPolicy) {
  Bridge b;
  b.options().appBridge =
      AppBridgeOptions{.policy = {.commands = kAppCommands, .enabled = true}, .handlers = kHandlers};
  // White space around the payload is dropped, while the space inside it stays as sent.
  EXPECT_EQ(b.ask(request("1", "app.echo", R"( {"a": [1, 2]} )")), okOf("1", R"({"a": [1, 2]})"));
  // A request without a payload reaches the handler as null, so echo still returns valid JSON.
  EXPECT_EQ(b.ask(request("2", "app.echo")), okOf("2", "null"));
  EXPECT_EQ(b.ask(request("3", "app.fail")), errorOf("3", "handler_failed", "AccessDenied"));
  EXPECT_EQ(b.ask(request("4", "app.two")), errorOf("4", "handler_failed", "Bridge command returned invalid JSON"));
  // The policy entry names no origins, so a call from an inline page in another window passes, and
  // the handler sees that page's origin, label and window.
  EXPECT_EQ(b.ask(request("5", "app.who"), "omber://inline", 2, "side"), okOf("5", R"(["omber://inline","side",2])"));
  // The policy allows the name, so the request passes the gate and fails only at the handler
  // lookup.
  EXPECT_EQ(b.ask(request("6", "app.none")), errorOf("6", "unknown_command", "Bridge command is not registered"));
  // A handler the policy does not name is refused before it is looked up.
  EXPECT_EQ(b.ask(request("7", "app.secret")), denied("7", "Bridge command is not permitted"));
  // Malformed and oversized requests answer the empty id.
  EXPECT_EQ(b.ask(R"({"id":"8","command":"app.echo",})"),
            errorOf("", "invalid_request", "Bridge request is malformed"));
  // The string alone has 1,048,576 letters; its quotes and the envelope come on top. The request
  // is otherwise well formed, so only its size can be the cause of the refusal.
  std::string huge = request("9", "app.echo", "\"" + std::string(1 << 20, 'x') + "\"");
  EXPECT_EQ(b.ask(huge), errorOf("", "payload_too_large", "Bridge request is too large"));
}

TEST(BridgeAppCommands, OnlyAppRequestsAreTracedAndEveryAnswerMarksAFrame) {
  for (const bool logging : {true, false}) {
    Bridge b;
    b.options().traceEnabled = logging;
    b.options().bridgeFlag = true;
    b.options().security.navigationOrigins = kAppOrigin;
    b.options().appBridge =
        AppBridgeOptions{.policy = {.commands = kAppCommands, .enabled = true}, .handlers = kHandlers};
    // Setting up the Bridge may already have traced lines or asked for a frame. Clearing all three
    // makes what follows the effect of this one request.
    b.h.trace.lines.clear();
    b.h.rt->frameNeeded = false;
    b.h.rt->redrawLevel = 0;
    const std::string echoRequest = request("1", "app.echo", "[true]");
    const std::string answer = b.ask(echoRequest);
    EXPECT_TRUE(b.h.rt->frameNeeded);
    EXPECT_EQ(b.h.rt->redrawLevel, 2);
    (void)b.ask(request("2", "vorlin.window.list"));
    // Both sizes count the full envelope, not just the payload: the request
    // {"id":"1","command":"app.echo","payload":[true]} has 48 bytes and the answer
    // {"id":"1","ok":true,"result":[true]} has 36.
    const std::string line =
        "bridge.dispatch msg=bridge request handled request_bytes=" + std::to_string(echoRequest.size()) +
        " response_bytes=" + std::to_string(answer.size());
    // Comparing the whole list also proves that the vorlin.window.list request added no line.
    EXPECT_EQ(b.h.trace.lines, logging ? std::vector<std::string>{line} : std::vector<std::string>{});
  }
}

// A stand-in async handler: keeps every responder it was given.
struct Later {
  std::vector<AsyncBridgeResponder> responders;
  std::vector<std::string> ids;
  // Success means that start() accepts the call; any other value makes it fail at once, without
  // keeping the responder.
  ErrorName failWith = ErrorName::Success;
  bool answerFirst = false;
  static Status start(void* c, const BridgeInvocation& call, const AsyncBridgeResponder& r) noexcept {
    auto* self = static_cast<Later*>(c);
    // The early answer is sent before the failure check, so with both settings on the handler
    // answers and then fails. Its fixed id "early" sets it apart from an answer the bridge would
    // write itself.
    if (self->answerFirst) (void)r.respond(r, R"({"id":"early","ok":true,"result":null})");
    if (self->failWith != ErrorName::Success) return fail(self->failWith);
    // Keeps a copy, and never drops it after use: the tests call used responders again on purpose.
    self->responders.push_back(r);
    self->ids.emplace_back(call.id);
    return {};
  }
  // Answers the i-th accepted call, counted from 0. Unlike a synchronous handler, which returns
  // only the result, an async handler passes the complete response with id and ok.
  Status answer(size_t i) {
    const std::string text = okOf(ids[i], "\"done\"");
    return responders[i].respond(responders[i], text);
  }
};

// A Bridge whose app has just one async handler. handlers is a member, not a local of the
// constructor, because the options refer to it for as long as requests are sent. It holds the
// address of later, so the object must not be copied or moved.
struct AsyncBridge : Bridge {
  Later later;
  AsyncBridgeCommandHandler handlers[1] = {{"app.later", &later, &Later::start}};
  AsyncBridge() {
    options().appBridge =
        AppBridgeOptions{.policy = {.commands = kAppCommands, .enabled = true}, .asyncHandlers = handlers};
  }
  // Counts the occupied slots in the runtime itself, to show that a slot was released and not
  // merely that an answer went out.
  size_t pending() const {
    size_t n = 0;
    for (const auto& s : h.rt->asyncBridgeSlots) n += s.pending ? 1 : 0;
    return n;
  }
};

TEST(BridgeAsync, SixtyFourPendingCallsThenTheLimit) {
  AsyncBridge b;
  // Uses post(), since none of these calls is answered yet. The ids run from "0" to "63", so id,
  // index in later and slot number agree.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(b.post(request(std::to_string(i), "app.later")));
  EXPECT_TRUE(b.deliveries.all.empty());
  // Call number 65 is still answered, at once and with an error, and the dispatch itself succeeds;
  // the page is not left waiting.
  EXPECT_EQ(b.ask(request("65", "app.later")), errorOf("65", "internal_error", "AsyncBridgeResponseLimitReached"));
  // One answer frees its slot for the next call.
  ASSERT_TRUE(b.later.answer(10));
  EXPECT_EQ(b.deliveries.all.back().response, okOf("10", "\"done\""));
  ASSERT_TRUE(b.post(request("66", "app.later")));
  // Slot 10 is the only free one, so the new call must land there, and the count is back at 64.
  EXPECT_EQ(b.later.responders.back().slot, &b.h.rt->asyncBridgeSlots[10]);
  EXPECT_EQ(b.pending(), 64u);
}

TEST(BridgeAsync, SlotLimitsRespondTwiceAndStaleResponders) {
  AsyncBridge b;
  // Eight characters of scheme and 505 letters make 513; the next line guards that sum, as the
  // test depends on the exact length.
  const std::string longOrigin = "omber://" + std::string(505, 'o');
  ASSERT_EQ(longOrigin.size(), 513u);
  EXPECT_EQ(b.ask(request("1", "app.later"), longOrigin), errorOf("1", "internal_error", "BridgeOriginTooLarge"));
  EXPECT_EQ(b.ask(request("2", "app.later"), "omber://app", 1, std::string(65, 'l')),
            errorOf("2", "internal_error", "WebViewLabelTooLarge"));
  // Both refusals were answered without leaving a slot occupied. The handler was not started
  // either, which is why request 3 below is responders[0].
  EXPECT_EQ(b.pending(), 0u);

  // The slot keeps copies of where the call came from.
  ASSERT_TRUE(b.post(request("3", "app.later"), "omber://inline", 2, "side"));
  EXPECT_EQ(b.later.responders[0].origin, "omber://inline");
  ASSERT_TRUE(b.later.answer(0));
  EXPECT_EQ(b.deliveries.all.back().windowId, 2u);
  EXPECT_EQ(b.deliveries.all.back().label, "side");
  const size_t delivered = b.deliveries.all.size();
  // A second answer is an error for the handler and sends nothing to the page; the delivery count
  // is compared to prove it.
  EXPECT_EQ(b.later.answer(0).error(), ErrorName::AsyncBridgeResponseAlreadyCompleted);
  EXPECT_EQ(b.deliveries.all.size(), delivered);

  // A later call takes the same slot: the stale responder cannot answer it.
  ASSERT_TRUE(b.post(request("4", "app.later")));
  // The stale case needs this: if the new call had taken another slot, the old responder would be
  // refused merely because its own slot is free.
  ASSERT_EQ(b.later.responders[1].slot, b.later.responders[0].slot);
  // The slot is pending again, now for request 4, so the pending mark alone could not refuse this
  // answer. The responder must be matched to the call it was made for; otherwise request 4 would
  // receive the answer to request 3.
  EXPECT_EQ(b.later.answer(0).error(), ErrorName::AsyncBridgeResponseAlreadyCompleted);
  EXPECT_EQ(b.deliveries.all.size(), delivered);
  // The refused attempt did not use up the slot: the rightful responder can still answer.
  ASSERT_TRUE(b.later.answer(1));
  EXPECT_EQ(b.deliveries.all.back().response, okOf("4", "\"done\""));
  EXPECT_EQ(b.pending(), 0u);
}

TEST(BridgeAsync, AnImmediateFailureAnswersNothingAndFreesTheSlot) {
  AsyncBridge b;
  b.later.failWith = ErrorName::AccessDenied;
  // An async handler that fails at once hands its error to the caller of the dispatch, and no
  // response is sent. A synchronous handler's failure becomes a handler_failed response instead.
  EXPECT_EQ(b.post(request("1", "app.later")).error(), ErrorName::AccessDenied);
  EXPECT_TRUE(b.deliveries.all.empty());
  EXPECT_EQ(b.pending(), 0u);
  // A handler that answered before failing keeps its answer.
  b.later.answerFirst = true;
  EXPECT_EQ(b.post(request("2", "app.later")).error(), ErrorName::AccessDenied);
  // Just the handler's own answer was delivered: the error that follows is returned as a status
  // and adds no second response.
  ASSERT_EQ(b.deliveries.all.size(), 1u);
  EXPECT_EQ(b.pending(), 0u);
  // Refused by the app policy before a slot is taken.
  b.options().appBridge->policy.enabled = false;
  // The handler is still set to answer early and then fail. Getting the refusal instead of either
  // shows that it was not started.
  EXPECT_EQ(b.ask(request("3", "app.later")), denied("3", "Bridge command is not permitted"));
  EXPECT_EQ(b.pending(), 0u);
}

// The completions are tried from the most to the least specific: web view, window, bridge. The
// command "x" is refused each time, which is enough, as a refusal takes the same way to the page
// as a result.
TEST(BridgeDelivery, WithoutWebViewAndWindowCompletionsOnlyWindowOnesMainPage) {
  Bridge b;
  b.h.services().completeWebViewBridge = nullptr;
  EXPECT_EQ(b.ask(request("1", "x"), "omber://app", 2), denied("1", "Bridge command is not permitted"));
  EXPECT_EQ(b.deliveries.all.back().label, "(window)");
  b.h.services().completeWindowBridge = nullptr;
  (void)b.ask(request("2", "x"));
  EXPECT_EQ(b.deliveries.all.back().label, "(bridge)");
  // The last completion carries no window or label, so it can stand in only for the page "main" of
  // window 1. Window 2 here and the label "side" below get an error rather than an answer
  // delivered to the wrong page.
  EXPECT_EQ(b.post(request("3", "x"), "omber://app", 2).error(), ErrorName::UnsupportedService);
  EXPECT_EQ(b.post(request("4", "x"), "omber://app", 1, "side").error(), ErrorName::UnsupportedService);
  b.h.services().completeBridge = nullptr;
  EXPECT_EQ(b.post(request("5", "x")).error(), ErrorName::UnsupportedService);
  // Only requests 1 and 2 were delivered; the three failures left no entry.
  EXPECT_EQ(b.deliveries.all.size(), 2u);
}

TEST(BridgeDelivery, TheAutomationMirrorKeepsTheLastResponseButNoSecret) {
  TempDir dir;
  Bridge b;
  b.options().automation.enabled = true;
  // The test does not create this nested folder, so reading the file back also shows that the
  // mirror made the missing directories.
  const std::string folder = dir.file("driver/nested");
  ASSERT_TRUE(b.options().automation.server.commandFolder.assign(folder));
  const std::string answer = b.ask(request("1", "x"));
  EXPECT_EQ(readFile(folder + "/bridge-response.txt"), answer);

  // A stored secret is not mirrored, and leaves no copy in the work areas.
  const PolicyCommand get[] = {{.name = "vorlin.credentials.get"}};
  b.options().commandPolicy = {.commands = get, .enabled = true};
  const std::string secret = "s3cret-value-0123456789";
  // The credential is put straight into the platform's store. Sending it through the bridge would
  // put the secret into the work areas by way of the request itself.
  ASSERT_TRUE(b.h.np->credentialService.assign("svc"));
  ASSERT_TRUE(b.h.np->credentialAccount.assign("me"));
  ASSERT_TRUE(b.h.np->credentialSecret.assign(secret));
  const std::string got = b.ask(request("2", "vorlin.credentials.get", R"({"service":"svc","account":"me"})"));
  // The file still holds the answer to request 1: the credentials response did not replace it.
  EXPECT_EQ(readFile(folder + "/bridge-response.txt"), answer);
  // Views the whole work structure as raw bytes, so a leftover copy is found in whichever buffer
  // it lies.
  const std::string_view work(reinterpret_cast<const char*>(&b.h.rt->bridgeWork), sizeof b.h.rt->bridgeWork);
  EXPECT_EQ(work.find(secret), std::string_view::npos);

  // A folder whose path leaves no room for the file name gives up, traced.
  b.options().traceEnabled = true;
  // The folder path itself still fits, so assign succeeds; adding "/bridge-response.txt", 20
  // characters more, is what overflows. The page still gets its answer, as ask() checks.
  ASSERT_TRUE(b.options().automation.server.commandFolder.assign(dir.file(std::string(240, 'd'))));
  b.h.trace.lines.clear();
  (void)b.ask(request("3", "x"));
  EXPECT_TRUE(b.h.trace.has("automation.bridge_response_failed msg=NameTooLong")) << b.h.trace.lines.size();
}

TEST(BridgeCommandNamespace, ListAndInvoke) {
  Bridge b;
  b.options().bridgeFlag = true;
  b.options().security.navigationOrigins = kAppOrigin;
  EXPECT_EQ(b.ask(request("1", "vorlin.command.list")), okOf("1", "[]"));
  // The fields are id, title, enabled and checked. The quotes in the first title show that the
  // list escapes what it writes.
  const runtime::CommandEntry commands[] = {{"save", "Save \"it\"", true, false}, {"bold", "Bold", false, true}};
  b.options().commands = commands;
  EXPECT_EQ(b.ask(request("2", "vorlin.command.list")),
            okOf("2", R"([{"id":"save","title":"Save \"it\"","enabled":true,"checked":false},)"
                      R"({"id":"bold","title":"Bold","enabled":false,"checked":true}])"));
  // Without a name the id is used as the command's name. The main page is reported with an empty
  // view label, not with "main".
  EXPECT_EQ(b.ask(request("3", "vorlin.command.invoke", R"({"id":"save"})")),
            okOf("3", R"({"name":"save","source":"bridge","windowId":1,"viewLabel":"","trayItemId":0})"));
  EXPECT_EQ(b.ask(request("4", "vorlin.command.invoke", R"({"name":"go\u0021","id":"no"})"), "omber://app", 1, "side"),
            okOf("4", R"({"name":"go!","source":"bridge","windowId":1,"viewLabel":"side","trayItemId":0})"));
  EXPECT_EQ(b.ask(request("5", "vorlin.command.invoke", R"({"name":"x/y"})")),
            errorOf("5", "invalid_request", "Command name is invalid"));
  EXPECT_EQ(b.ask(request("6", "vorlin.command.invoke", "{}")),
            errorOf("6", "invalid_request", "Command name is invalid"));
  EXPECT_EQ(b.ask(request("7", "vorlin.command.other")), errorOf("7", "unknown_command", "Unknown command command"));
  // The two invalid names and the unknown command never reached the app.
  EXPECT_EQ(b.seen.names, (std::vector<std::string>{"save", "go!"}));
  EXPECT_EQ(b.seen.labels, (std::vector<std::string>{"", "side"}));
  EXPECT_EQ(b.seen.sources[0], runtime::CommandSource::bridge);
}

// The expected JSON of one window. id and frame are raw fragments, frame being the four position
// and size keys without braces, and the title must already be escaped: a newline is passed as a
// backslash and an n.
std::string windowJson(std::string_view id, std::string_view label, std::string_view title, bool open, bool focused,
                       bool hidden, std::string_view frame) {
  auto flag = [](bool v) { return v ? "true" : "false"; };
  return "{\"id\":" + std::string(id) + ",\"label\":\"" + std::string(label) + "\",\"title\":\"" + std::string(title) +
         "\",\"open\":" + flag(open) + ",\"focused\":" + flag(focused) + ",\"hidden\":" + flag(hidden) + "," +
         std::string(frame) + ",\"scale\":1}";
}

// Counts the platform's close calls.
struct CountedClose {
  // Must hold the platform's own function before close is installed, because close calls through
  // it without a check. Both members are static, since a plain function pointer can carry no
  // state.
  static inline Status (*original)(void*, uint64_t) = nullptr;
  static inline int calls = 0;
  static Status close(void* c, uint64_t id) noexcept {
    ++calls;
    return original(c, id);
  }
};

TEST(BridgeWindowNamespace, CreateListFocusClose) {
  Bridge b(true);
  b.options().bridgeFlag = true;
  b.options().security.navigationOrigins = kAppOrigin;
  const std::string frame720 = R"("x":0,"y":0,"width":720,"height":480)";
  // Without a source of its own or the app's, only a window for native
  // content can be made.
  EXPECT_EQ(b.ask(request("0", "vorlin.window.create", "{}")),
            errorOf("0", "invalid_request", "Window source is missing"));
  EXPECT_NE(b.ask(request("0", "vorlin.window.create", R"({"label":"native","transparent":true})")).find("\"ok\":true"),
            std::string::npos);
  // The source and its flag are set together; after that the same empty request that failed above
  // creates a window.
  ASSERT_TRUE(b.h.rt->defaultWindowSource.assign({.text = "<p>app</p>"}));
  b.h.rt->hasDefaultWindowSource = true;
  // Everything comes from defaults: the label "window", an empty title and 720 by 480. The id is 3
  // because the main window and the native one came before it.
  EXPECT_EQ(b.ask(request("1", "vorlin.window.create", "{}")),
            okOf("1", windowJson("3", "window", "", true, true, false, frame720)));
  // The same empty request asks for the label "window" again, and that window is still open.
  EXPECT_EQ(b.ask(request("2", "vorlin.window.create", "{}")),
            errorOf("2", "invalid_request", "Window id or label already exists"));
  // Numbers only as plain digits; a quoted or exponent form falls back.
  EXPECT_EQ(b.ask(request("3", "vorlin.window.create",
                          R"({"label":"b","title":"T\n","width":"800","height":8e2,"x":10.5,"y":-2})")),
            okOf("3", windowJson("4", "b", "T\\n", true, true, false, R"("x":10.5,"y":-2,"width":720,"height":480)")));
  // A negative width is a plain number, so it does not fall back to the default as "800" did; it
  // is read and then refused.
  EXPECT_EQ(b.ask(request("4", "vorlin.window.create", R"({"label":"c","width":-5})")),
            errorOf("4", "invalid_request", "Window options are invalid"));
  EXPECT_EQ(b.ask(request("5", "vorlin.window.create", R"({"label":"c","titlebar":"HiddenInset"})")),
            errorOf("5", "invalid_request", "Window options are invalid"));
  // Both spellings select the same style, while the capitalized form above is refused. Each round
  // uses its own label so that the second does not fail as a duplicate.
  for (const char* style : {"hiddenInset", "hidden_inset"}) {
    const std::string label = std::string("t-") + style;
    const std::string answer = b.ask(request(
        "6", "vorlin.window.create", R"({"label":")" + label + R"(","titlebar":")" + style + R"(","transparent":1})"));
    EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
    EXPECT_EQ(b.h.np->windows.back().titlebarStyle, 1u) << style;
  }

  // Focus and close by id or label; "id" as 2.0 or "2" is no id.
  EXPECT_EQ(b.ask(request("7", "vorlin.window.focus", R"({"id":2.0,"label":"b"})")),
            okOf("7", windowJson("4", "b", "T\\n", true, true, false, R"("x":10.5,"y":-2,"width":720,"height":480)")));
  // Index 0 is the main window: focusing one window takes the mark off the others.
  EXPECT_EQ(b.h.rt->windows[0].focused, false);
  EXPECT_EQ(b.ask(request("8", "vorlin.window.close", R"({"id":"2","label":"window"})")),
            okOf("8", windowJson("3", "window", "", false, false, false, frame720)));
  // Window 3 was closed just before. It is still in the list but can no longer be focused.
  EXPECT_EQ(b.ask(request("9", "vorlin.window.focus", R"({"id":3})")),
            errorOf("9", "invalid_request", "Window was not found"));
  CountedClose::original = b.h.services().closeWindow;
  b.h.services().closeWindow = &CountedClose::close;
  // Closing a window that is already closed succeeds, and the count of 1 shows that the platform
  // is still asked to close it.
  EXPECT_NE(b.ask(request("10", "vorlin.window.close", R"({"id":3})")).find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(CountedClose::calls, 1);
  EXPECT_EQ(b.ask(request("11", "vorlin.window.focus", R"({"label":"nobody"})")),
            errorOf("11", "invalid_request", "Window was not found"));

  // The list holds closed windows until a new one takes the label.
  const std::string listed = b.ask(request("12", "vorlin.window.list"));
  // The fragment spans label, title and open, so it can match only the entry of the closed window.
  EXPECT_NE(listed.find("\"label\":\"window\",\"title\":\"\",\"open\":false"), std::string::npos) << listed;
  (void)b.ask(request("13", "vorlin.window.create", "{}"));
  const std::string relisted = b.ask(request("14", "vorlin.window.list"));
  EXPECT_EQ(relisted.find("\"label\":\"window\",\"title\":\"\",\"open\":false"), std::string::npos) << relisted;
  // Nothing follows the prefix, yet the request still belongs to the window namespace and gets
  // that namespace's error.
  EXPECT_EQ(b.ask(request("15", "vorlin.window.")), errorOf("15", "unknown_command", "Unknown window command"));
}

Status refuseClose(void*, uint64_t) noexcept { return fail(ErrorName::AccessDenied); }
Status refuseShow(void*, uint64_t) noexcept { return fail(ErrorName::AccessDenied); }

TEST(BridgeWindowNamespace, PlatformFailuresLeaveTheMarksAsTheyWere) {
  Bridge b;
  b.options().bridgeFlag = true;
  b.options().security.navigationOrigins = kAppOrigin;
  ASSERT_TRUE(b.h.create("other"));
  auto& w = b.h.rt->windows[1];
  // Set by hand to values that a successful close or focus would be expected to change, so that a
  // mark updated before the platform has agreed shows up.
  w.hidden = true;
  w.focused = true;
  b.h.services().closeWindow = &refuseClose;
  b.h.services().showWindow = &refuseShow;
  EXPECT_EQ(b.ask(request("1", "vorlin.window.close", R"({"label":"other"})")),
            errorOf("1", "internal_error", "Native command failed"));
  EXPECT_TRUE(w.open);
  EXPECT_TRUE(w.focused);
  EXPECT_TRUE(w.hidden);
  // Focusing a hidden window has to show it first. As that is refused, the window must remain
  // marked hidden.
  EXPECT_EQ(b.ask(request("2", "vorlin.window.focus", R"({"label":"other"})")),
            errorOf("2", "internal_error", "Native command failed"));
  EXPECT_TRUE(w.hidden);
  b.h.services().closeWindow = nullptr;
  // A missing service gets a different code and message than one that failed, and the window stays
  // open here too.
  EXPECT_EQ(b.ask(request("3", "vorlin.window.close", R"({"label":"other"})")),
            errorOf("3", "invalid_request", "Native service is not available on this platform"));
  EXPECT_TRUE(w.open);
}

}  // namespace vorlin::test::bridge_dispatch_test
