// The dialog and platform namespaces of the page bridge on the headless
// platform: tables of request payloads with the exact response bytes and
// the options the platform's dialog got, recorded while the dialog ran.
// Every response is also read back by python3's json module, once per table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge_json_check.hpp"
#include "support/test_support.hpp"
#include "vorlin/runtime/bridge_types.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::bridge_dialogs_test {

using namespace vorlin::test::windows_harness;
using bridge::root::BridgeRequest;
using platform::types::MessageDialogOptions;
using platform::types::OpenDialogOptions;
using platform::types::OpenDialogResult;
using platform::types::PlatformFeature;
using platform::types::SaveDialogOptions;
using platform::types::Text;
using runtime::BridgeWorkArea;
namespace bb = vorlin::runtime::builtin_bridge;

// ---------------------------------------------------------------------------
// Reading JSON back

// Each response must be one JSON object with its keys in the writers'
// order; it is dumped again without spaces, which must give its own bytes.
constexpr const char* kReadBack = R"(
out = open(sys.argv[2], 'w', encoding='utf-8')
for text in framed(sys.argv[1]):
    try:
        value, keys = parsed(text)
    except ValueError:
        out.write('ERROR\n')
        continue
    if keys[-1] not in (['id', 'ok', 'result'], ['id', 'ok', 'error']):
        out.write('KEYS ' + repr(keys[-1]) + '\n')
        continue
    if not value['ok'] and keys[0] != ['code', 'message']:
        out.write('ERROR KEYS ' + repr(keys[0]) + '\n')
        continue
    out.write(json.dumps(value, separators=(',', ':'), ensure_ascii=False) + '\n')
)";

void expectJsonRoundTrip(const std::vector<std::string>& responses) {
  TempDir dir;
  writeFile(dir.file("responses.bin"), bridge_json_check::framedResponses(responses));
  writeFile(dir.file("check.py"), std::string(bridge_json_check::kFramedResponsesPython) + kReadBack);
  const CommandResult r = runCommand("python3 '" + dir.file("check.py") + "' '" + dir.file("responses.bin") + "' '" +
                                     dir.file("out") + "'");
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> back = splitLines(readFile(dir.file("out")));
  ASSERT_EQ(back.size(), responses.size());
  for (size_t i = 0; i < responses.size(); ++i) {
    EXPECT_TRUE(back[i] == responses[i]) << "response " << i << ": " << back[i].substr(0, 200);
  }
}

// ---------------------------------------------------------------------------
// Expected responses, for the id "7"

std::string ok(std::string_view result) { return R"({"id":"7","ok":true,"result":)" + std::string(result) + "}"; }
std::string err(std::string_view code, std::string_view message) {
  return R"({"id":"7","ok":false,"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
         "\"}}";
}
std::string invalid(std::string_view message) { return err("invalid_request", message); }
const std::string kNull = ok("null");
const std::string kBadOptions = invalid("Dialog options are invalid");
const std::string kTooLarge = invalid("Dialog field is too large");
const std::string kBadFeature = invalid("Platform feature is invalid");
const std::string kUnsupported = invalid("Native service is not available on this platform");
const std::string kTooSmall = err("internal_error", "Native response buffer is too small");
const std::string kFailed = err("internal_error", "Native command failed");

// {"name":"value"} with the value inserted as it stands (escapes included).
std::string member(std::string_view name, std::string_view raw) {
  return "{\"" + std::string(name) + "\":\"" + std::string(raw) + "\"}";
}
std::string repeat(std::string_view piece, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// ---------------------------------------------------------------------------
// Dialogs that record what they were asked while they run

// What the user answers, or how the platform fails.
struct Answer {
  uint64_t count = 1;                     // open: the number of paths chosen
  std::string paths = "/home/ann/a.txt";  // open and save; save: "" is cancelled
  uint32_t button = 0;                    // message: the index chosen
  std::optional<ErrorName> error{};
  bool outside = false;  // the paths are handed back from outside the buffer
};

struct Dialogs {
  Answer answer;
  std::string seen;
  static Dialogs* current;

  // A platform may use the whole buffer it was given: the paths are
  // written into it, as much as fits, after it was filled with '#'. Any
  // option text sharing the buffer would show it in what is recorded.
  static Result<Text> place(std::span<char> buffer) noexcept {
    const Answer& a = current->answer;
    if (a.error) return fail(*a.error);
    std::ranges::fill(buffer, '#');
    if (a.outside) return Text(a.paths);
    if (a.paths.size() > buffer.size()) return fail(ErrorName::NoSpaceLeft);
    std::ranges::copy(a.paths, buffer.begin());
    return Text(buffer.data(), a.paths.size());
  }

  static Result<OpenDialogResult> open(void*, const OpenDialogOptions& o, std::span<char> buffer) noexcept {
    const Result<Text> paths = place(buffer);
    current->seen = "open title=" + std::string(o.title) + " dir=" + std::string(o.directory) +
                    " dirs=" + (o.chooseDirectories ? "1" : "0") + " multi=" + (o.allowMultiple ? "1" : "0") +
                    " filters=" + std::to_string(o.filters.size()) + " buffer=" + std::to_string(buffer.size());
    if (!paths) return fail(paths.error());
    return OpenDialogResult{current->answer.count, *paths};
  }
  static Result<Text> save(void*, const SaveDialogOptions& o, std::span<char> buffer) noexcept {
    const Result<Text> path = place(buffer);
    current->seen = "save title=" + std::string(o.title) + " dir=" + std::string(o.directory) +
                    " name=" + std::string(o.defaultName) + " filters=" + std::to_string(o.filters.size()) +
                    " buffer=" + std::to_string(buffer.size());
    return path;
  }
  static Result<uint32_t> message(void*, const MessageDialogOptions& o) noexcept {
    current->seen = "message title=" + std::string(o.title) + " msg=" + std::string(o.message) +
                    " detail=" + std::string(o.detail) + " buttons=" + std::string(o.buttons[0]) + "|" +
                    std::string(o.buttons[1]) + "|" + std::string(o.buttons[2]) + " style=" + std::to_string(o.style);
    if (current->answer.error) return fail(*current->answer.error);
    return current->answer.button;
  }
};
Dialogs* Dialogs::current = nullptr;

void noDialogs(runtime::Runtime& rt) {
  auto& s = rt.options.platform.services;
  s.showOpenDialog = nullptr;
  s.showSaveDialog = nullptr;
  s.showMessageDialog = nullptr;
}

struct Row {
  std::string command;
  std::string payload;
  std::string response;
  // What the dialog was asked, recorded during the call; "" when no dialog ran.
  std::string seen = "";
  Answer answer = {};
  void (*setup)(runtime::Runtime&) = nullptr;
};

void expectSame(const std::string& got, const std::string& want, const std::string& where) {
  EXPECT_TRUE(got == want) << where << "\n got: " << got.substr(0, 300) << "\nwant: " << want.substr(0, 300);
}

struct Table {
  Headless h;
  Dialogs dialogs;
  std::unique_ptr<BridgeWorkArea> area = std::make_unique<BridgeWorkArea>();

  Table() { Dialogs::current = &dialogs; }
  ~Table() { Dialogs::current = nullptr; }

  std::string call(std::string_view command, std::string_view body) {
    const BridgeRequest request{"7", command, body};
    const std::span<char> result(area->result), response(area->response);
    if (command.starts_with("vorlin.platform.")) {
      return std::string(bb::dispatchPlatformBridgeCommand(*h.rt, request, result, response));
    }
    return std::string(bb::dispatchDialogBridgeCommand(*h.rt, request, result, response));
  }

  void play(std::span<const Row> rows) {
    std::vector<std::string> got;
    for (const Row& row : rows) {
      auto& platform = h.rt->options.platform;
      const auto saved = platform;
      platform.services.showOpenDialog = &Dialogs::open;
      platform.services.showSaveDialog = &Dialogs::save;
      platform.services.showMessageDialog = &Dialogs::message;
      if (row.setup != nullptr) row.setup(*h.rt);
      dialogs.answer = row.answer;
      dialogs.seen.clear();
      got.push_back(call(row.command, row.payload));
      const std::string where = row.command + " " + row.payload.substr(0, 160);
      expectSame(got.back(), row.response, where);
      expectSame(dialogs.seen, row.seen, where + " (dialog)");
      platform = saved;
    }
    expectJsonRoundTrip(got);
  }
};

// What an untouched dialog of each kind is asked.
constexpr std::string_view kOpenSeen = "open title= dir= dirs=0 multi=0 filters=0 buffer=65536";
constexpr std::string_view kSaveSeen = "save title= dir= name= filters=0 buffer=4096";
constexpr std::string_view kMessageSeen = "message title= msg= detail= buttons=OK|| style=0";

Answer paths(uint64_t count, std::string text) { return {.count = count, .paths = std::move(text)}; }
Answer failing(ErrorName e) { return {.error = e}; }
Answer button(uint32_t i) { return {.button = i}; }

// ---------------------------------------------------------------------------
// vorlin.dialog.openFile

TEST(BridgeDialogs, OpenFileAnswersItsTable) {
  const std::string open = "vorlin.dialog.openFile";
  const std::string title512(512, 't'), dir4096 = "/" + std::string(4095, 'd');
  // 16,384 paths of four bytes with their "\n", each twelve once escaped,
  // filling the path buffer exactly.
  const std::string oddPaths = repeat("\x01\"\\\n", 16'384);
  const std::string oddJson = "[" + repeat("\"\\u0001\\\"\\\\\",", 16'383) + "\"\\u0001\\\"\\\\\"]";
  const Row rows[] = {
      {open, "{}", ok(R"(["/home/ann/a.txt"])"), std::string(kOpenSeen)},
      {open, "null", ok(R"(["/home/ann/a.txt"])"), std::string(kOpenSeen)},
      // Escaped texts are decoded into the result area; the paths land
      // elsewhere, so the recorded options are intact.
      {open, R"({"title":"Pick \/ one","defaultPath":"\/home\/ann","allowDirectories":true,"allowMultiple":true})",
       ok(R"(["/home/ann/a.txt"])"), "open title=Pick / one dir=/home/ann dirs=1 multi=1 filters=0 buffer=65536"},
      // Only raw true turns a switch on.
      {open, R"({"allowMultiple":"true","allowDirectories":1})", ok(R"(["/home/ann/a.txt"])"), std::string(kOpenSeen)},
      {open, R"({"allowMultiple":false,"allowDirectories":"yes","title":7})", ok(R"(["/home/ann/a.txt"])"),
       std::string(kOpenSeen)},

      // Cancelled is null; one path is an array of one whether or not
      // multiple selection was allowed.
      {open, "{}", kNull, std::string(kOpenSeen), paths(0, "")},
      {open, R"({"allowMultiple":true})", ok(R"(["/a"])"), "open title= dir= dirs=0 multi=1 filters=0 buffer=65536",
       paths(1, "/a")},
      // The path text split at every "\n", an empty last piece dropped.
      {open, "{}", ok(R"(["a","b"])"), std::string(kOpenSeen), paths(2, "a\nb\n")},
      {open, "{}", ok(R"(["a","","b"])"), std::string(kOpenSeen), paths(3, "a\n\nb")},
      {open, "{}", ok(R"(["a"])"), std::string(kOpenSeen), paths(1, "a\n")},
      {open, "{}", ok(R"([""])"), std::string(kOpenSeen), paths(1, "\n")},
      // A count without any text: the only piece is empty, and dropped.
      {open, "{}", ok("[]"), std::string(kOpenSeen), paths(1, "")},
      {open, "{}", ok(R"(["/x y/é\tz"])"), std::string(kOpenSeen), paths(1, "/x y/é\tz")},
      // A full buffer of paths whose JSON is three times as long, behind
      // decoded texts.
      {open, R"({"title":"T\/1","defaultPath":"\/d"})", ok(oddJson),
       "open title=T/1 dir=/d dirs=0 multi=0 filters=0 buffer=65536", paths(16'384, oddPaths)},

      // Limits after unescaping, each text for its length before its NULs.
      {open, member("title", title512), ok(R"(["/home/ann/a.txt"])"),
       "open title=" + title512 + " dir= dirs=0 multi=0 filters=0 buffer=65536"},
      {open, member("title", repeat("\\/", 512)), ok(R"(["/home/ann/a.txt"])"),
       "open title=" + std::string(512, '/') + " dir= dirs=0 multi=0 filters=0 buffer=65536"},
      {open, member("title", title512 + "t"), kTooLarge},
      {open, member("title", repeat("\\/", 513)), kTooLarge},
      {open, R"({"title":"a\u0000"})", kBadOptions},
      {open, member("defaultPath", dir4096), ok(R"(["/home/ann/a.txt"])"),
       "open title= dir=" + dir4096 + " dirs=0 multi=0 filters=0 buffer=65536"},
      {open, member("defaultPath", dir4096 + "d"), kTooLarge},
      {open, R"({"defaultPath":"\/\u0000"})", kBadOptions},
      {open, R"({"title":")" + title512 + R"(t","defaultPath":"\u0000"})", kTooLarge},
      {open, R"({"title":"\u0000","defaultPath":")" + dir4096 + "d\"}", kBadOptions},

      // The platform's failures are answered as they are.
      {open, "{}", ok("[\"" + std::string(65'536, 'p') + "\"]"), std::string(kOpenSeen),
       paths(1, std::string(65'536, 'p'))},
      {open, "{}", kTooSmall, std::string(kOpenSeen), paths(1, std::string(65'537, 'p'))},
      {open, "{}", kFailed, std::string(kOpenSeen), failing(ErrorName::AccessDenied)},
      // A result that fits no result area.
      {open, "{}", kFailed, std::string(kOpenSeen), {.paths = std::string(200'000, '\x01'), .outside = true}},
      {open, "{}", kUnsupported, "", {}, noDialogs},
      {open, member("title", title512 + "t"), kTooLarge, "", {}, noDialogs},
  };
  Table t;
  t.play(rows);
}

// ---------------------------------------------------------------------------
// vorlin.dialog.saveFile

TEST(BridgeDialogs, SaveFileAnswersItsTable) {
  const std::string save = "vorlin.dialog.saveFile";
  const std::string name4096(4096, 'n'), path4096 = "/" + std::string(4095, 'p');
  const Row rows[] = {
      {save, "{}", ok(R"("/home/ann/a.txt")"), std::string(kSaveSeen)},
      {save, R"({"title":"Save \"it\"","defaultPath":"\/home","defaultName":"notes.txt"})", ok(R"("/home/ann/a.txt")"),
       "save title=Save \"it\" dir=/home name=notes.txt filters=0 buffer=4096"},
      {save, "{}", kNull, std::string(kSaveSeen), paths(0, "")},
      {save, "{}", ok(R"("/x\n\"y\"")"), std::string(kSaveSeen), paths(1, "/x\n\"y\"")},

      // Title, directory, name: each for its length, then its NULs.
      {save, R"({"defaultName":"a\u0000b"})", kBadOptions},
      {save, member("title", std::string(513, 't')), kTooLarge},
      {save, member("defaultName", name4096), ok(R"("/home/ann/a.txt")"),
       "save title= dir= name=" + name4096 + " filters=0 buffer=4096"},
      {save, member("defaultName", name4096 + "n"), kTooLarge},
      {save, member("defaultPath", path4096 + "p"), kTooLarge},
      {save, R"({"defaultPath":"\u0000"})", kBadOptions},
      {save, R"({"title":"\u0000","defaultName":")" + name4096 + "n\"}", kBadOptions},
      {save, R"({"defaultPath":")" + path4096 + R"(p","title":"\u0000"})", kBadOptions},
      {save, R"({"defaultPath":")" + path4096 + R"(p","defaultName":"\u0000"})", kTooLarge},

      {save, "{}", ok("\"" + path4096 + "\""), std::string(kSaveSeen), paths(1, path4096)},
      {save, "{}", kTooSmall, std::string(kSaveSeen), paths(1, path4096 + "p")},
      {save, "{}", kFailed, std::string(kSaveSeen), failing(ErrorName::AccessDenied)},
      {save, "{}", kUnsupported, "", {}, noDialogs},
  };
  Table t;
  t.play(rows);
}

// ---------------------------------------------------------------------------
// vorlin.dialog.showMessage

TEST(BridgeDialogs, ShowMessageAnswersItsTable) {
  const std::string show = "vorlin.dialog.showMessage";
  const std::string button128(128, 'b'), text4096(4096, 'm');
  const auto styled = [](char style) {
    return std::string(kMessageSeen).replace(kMessageSeen.size() - 1, 1, 1, style);
  };
  const Row rows[] = {
      {show, "{}", ok(R"("primary")"), std::string(kMessageSeen)},
      {show,
       R"({"title":"Quit?","message":"Unsaved \"work\"","informativeText":"Lost\nfor good","primaryButton":"Save",)"
       R"("secondaryButton":"Discard","tertiaryButton":"Cancel","style":"critical"})",
       ok(R"("primary")"),
       "message title=Quit? msg=Unsaved \"work\" detail=Lost\nfor good buttons=Save|Discard|Cancel style=2"},
      // Style words are case-sensitive; anything else is informational.
      {show, R"({"style":"warning"})", ok(R"("primary")"), styled('1')},
      {show, R"({"style":"warn\u0069ng"})", ok(R"("primary")"), styled('1')},
      {show, R"({"style":"Warning"})", ok(R"("primary")"), styled('0')},
      {show, R"({"style":"warning "})", ok(R"("primary")"), styled('0')},
      {show, R"({"style":"info"})", ok(R"("primary")"), styled('0')},
      {show, R"({"style":2})", ok(R"("primary")"), styled('0')},
      {show, member("style", repeat("\\/", 600)), ok(R"("primary")"), styled('0')},

      // The chosen button by its index; the third even without a title.
      {show, R"({"secondaryButton":"No"})", ok(R"("secondary")"), "message title= msg= detail= buttons=OK|No| style=0",
       button(1)},
      {show, "{}", ok(R"("tertiary")"), std::string(kMessageSeen), button(2)},
      {show, "{}", ok(R"("tertiary")"), std::string(kMessageSeen), button(7)},

      // An absent (or unreadable) first button shows "OK"; an empty one is refused.
      {show, R"({"primaryButton":""})", kBadOptions},
      {show, R"({"primaryButton":7})", ok(R"("primary")"), std::string(kMessageSeen)},
      {show, member("primaryButton", button128), ok(R"("primary")"),
       "message title= msg= detail= buttons=" + button128 + "|| style=0"},
      {show, member("primaryButton", button128 + "b"), kTooLarge},
      {show, member("secondaryButton", button128 + "b"), kTooLarge},
      {show, member("tertiaryButton", button128 + "b"), kTooLarge},
      {show, R"({"tertiaryButton":"\u0000"})", kBadOptions},
      {show, member("title", std::string(513, 't')), kTooLarge},
      {show, member("message", text4096), ok(R"("primary")"),
       "message title= msg=" + text4096 + " detail= buttons=OK|| style=0"},
      {show, member("message", text4096 + "m"), kTooLarge},
      {show, member("informativeText", text4096 + "m"), kTooLarge},
      {show, R"({"informativeText":"\u0000"})", kBadOptions},
      // In order: title, message, detail, then the buttons.
      {show, R"({"primaryButton":"","message":")" + text4096 + "m\"}", kTooLarge},
      {show, R"({"title":"\u0000","message":")" + text4096 + "m\"}", kBadOptions},
      {show, R"({"primaryButton":"","secondaryButton":")" + button128 + "b\"}", kBadOptions},
      {show, R"({"primaryButton":")" + button128 + R"(b","secondaryButton":"\u0000"})", kTooLarge},

      {show, "{}", kFailed, std::string(kMessageSeen), failing(ErrorName::AccessDenied)},
      {show, "{}", kUnsupported, "", {}, noDialogs},

      // Other names, matched whole, read no payload.
      {"vorlin.dialog.open", "{", err("unknown_command", "Unknown dialog command")},
      {"vorlin.dialog.OpenFile", "{", err("unknown_command", "Unknown dialog command")},
      {"vorlin.dialog.showMessage ", "{", err("unknown_command", "Unknown dialog command")},
      {"vorlin.dialog.", "{", err("unknown_command", "Unknown dialog command")},
  };
  Table t;
  t.play(rows);
}

// ---------------------------------------------------------------------------
// vorlin.platform.supports

struct FeatureNames {
  int value;
  std::string_view snake, camel;
};
constexpr FeatureNames kFeatures[] = {
    {0, "main_webview", "mainWebView"},
    {1, "child_webviews", "childWebViews"},
    {2, "native_views", "nativeViews"},
    {3, "native_control_commands", "nativeControlCommands"},
    {4, "menus", "menus"},
    {5, "tray", "tray"},
    {6, "shortcuts", "shortcuts"},
    {7, "dialogs", "dialogs"},
    {8, "clipboard_text", "clipboardText"},
    {9, "clipboard_rich_data", "clipboardRichData"},
    {10, "open_url", "openUrl"},
    {11, "reveal_path", "revealPath"},
    {12, "notifications", "notifications"},
    {13, "recent_documents", "recentDocuments"},
    {14, "credentials", "credentials"},
    {15, "file_drops", "fileDrops"},
    {16, "app_activation_events", "appActivationEvents"},
    {17, "gpu_surfaces", "gpuSurfaces"},
    {18, "gpu_surface_scroll_drivers", "gpuSurfaceScrollDrivers"},
    {19, "context_menus", "contextMenus"},
    {20, "view_surface_adoption", "viewSurfaceAdoption"},
    {21, "audio_playback", "audioPlayback"},
    {22, "audio_streaming", "audioStreaming"},
    {23, "audio_spectrum", "audioSpectrum"},
    {24, "window_hide_on_close", "windowHideOnClose"},
    {25, "video_playback", "videoPlayback"},
};

int gAsked = -1;

// Both spellings of every feature reach the platform's query as that
// feature; the platform here supports the even ones.
TEST(BridgePlatformSupports, BothSpellingsNameTheSameFeature) {
  Table t;
  t.h.rt->options.platform.supportsFeature = [](void*, PlatformFeature f) noexcept {
    gAsked = static_cast<int>(f);
    return gAsked % 2 == 0;
  };
  std::vector<std::string> got;
  for (const FeatureNames& f : kFeatures) {
    for (const std::string_view name : {f.snake, f.camel}) {
      gAsked = -1;
      got.push_back(t.call("vorlin.platform.supports", member("feature", name)));
      EXPECT_EQ(got.back(), ok(f.value % 2 == 0 ? "true" : "false")) << name;
      EXPECT_EQ(gAsked, f.value) << name;
    }
  }
  expectJsonRoundTrip(got);
}

void platformQueryOff(runtime::Runtime& rt) { rt.options.platform.supportsFeature = nullptr; }
void platformQueryOffNoDialogs(runtime::Runtime& rt) {
  platformQueryOff(rt);
  noDialogs(rt);
}

TEST(BridgePlatformSupports, AnswersItsTable) {
  const std::string supports = "vorlin.platform.supports";
  const std::string unknown = err("unknown_command", "Unknown platform command");
  const Row rows[] = {
      {supports, R"({"feature":"mainWebView"})", ok("true")},
      {supports, R"({"feature":"main_webview"})", ok("true")},
      {supports, R"({"feature":"MainWebView"})", kBadFeature},
      {supports, R"({"feature":"view_surface_adoption"})", ok("false")},
      {supports, R"({"name":"tray"})", ok("true")},
      // "name" counts only when "feature" is no string.
      {supports, R"({"feature":7,"name":"tray"})", ok("true")},
      {supports, R"({"feature":"tray","name":"nope"})", ok("true")},
      {supports, R"({"feature":"nope","name":"tray"})", kBadFeature},
      {supports, R"({"feature":"\u0074ray"})", ok("true")},
      // Decoded past the 64-byte scratch: no text.
      {supports, member("feature", repeat("\\u0061", 65)), kBadFeature},
      {supports, R"({"feature":")" + repeat("\\u0061", 65) + R"(","name":"tray"})", ok("true")},
      {supports, R"({"feature":"TRAY"})", kBadFeature},
      {supports, R"({"feature":"tray "})", kBadFeature},
      {supports, R"({"feature":""})", kBadFeature},
      {supports, "{}", kBadFeature},
      {supports, "null", kBadFeature},
      // Without the platform's own query, the answer comes from its slots.
      {supports, R"({"feature":"dialogs"})", ok("true"), "", {}, platformQueryOff},
      {supports, R"({"feature":"dialogs"})", ok("false"), "", {}, platformQueryOffNoDialogs},
      {supports, R"({"feature":"fileDrops"})", ok("false"), "", {}, platformQueryOff},

      {"vorlin.platform.supported", "{", unknown},
      {"vorlin.platform.Supports", "{", unknown},
      {"vorlin.platform.", "{", unknown},
  };
  Table t;
  t.play(rows);
}

}  // namespace vorlin::test::bridge_dialogs_test
