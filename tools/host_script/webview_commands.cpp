// Web views: the host's web-view functions, what a page does (posting to the
// bridge, navigating, a file drop, a fetch through the web view's schemes),
// and what the host did to the pages: their loads, the scripts it evaluated
// in them and the messages that reached the bridge callback.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/page_script.hpp"
#include "host/vorlin_appkit.h"
#include "host_script.hpp"
#include "standin/application.hpp"

namespace vorlin::tools::host_script {

// The argument shapes listed here are enforced in the run functions below, which pass their own
// short usage to fail, so a changed argument must be changed in both places. Options and flags go
// after the positional words, because positional() stops counting at the first one.
const char* const kWebViewUsage =
    "  webview load WINDOW html|url|assets|N SOURCE [root=DIR] [entry=E] [origin=O] [nofallback]\n"
    "                                  load the window's main web view (- for an empty source)\n"
    "  webview create WINDOW LABEL URL X Y W H [layer=L] [transparent] [bridge]   a child web view\n"
    "  webview frame|navigate|zoom|layer|close WINDOW LABEL …   the host's web-view calls (frame X Y W H,\n"
    "                                  navigate URL, zoom Z, layer L, close)\n"
    "  webview respond WINDOW LABEL|- RESPONSE|-   a bridge response (- for a null label or response)\n"
    "  webview emit WINDOW NAME DETAIL|-           a window event (- for a null detail)\n"
    "  webview fetch WINDOW LABEL URL  the engine fetches URL through the web view's scheme handlers;\n"
    "                                  prints \"served MIME BYTES\" or \"failed CODE\"\n"
    "  webview list                    every web view: window, label, frame, layer, zoom, URL, flags\n"
    "  webview stack WINDOW            the content view's views from the bottom up, LABEL:LAYER\n"
    "  webview covered WINDOW LABEL    the covered rects the view holds (web view or native view)\n"
    "  bridge on|off                   set or clear the bridge callback (on at start)\n"
    "  post LABEL ORIGIN BODY [window=N] [sub] [object] [handler=NAME]\n"
    "                                  the page of web view LABEL posts BODY (object: as an object's JSON,\n"
    "                                  - for one that has none) from ORIGIN: inline, about, or\n"
    "                                  SCHEME://HOST[:PORT] (SCHEME:// for no host); prints result 0 when\n"
    "                                  no handler took it\n"
    "  navigate LABEL URL main|sub|none [window=N]   the page navigates; prints allow|cancel\n"
    "  drop WINDOW LABEL PATH…         files dropped on the web view\n"
    "  resize WINDOW W H               the user resizes the window's content to W x H\n"
    "  After each line: 'load window=N label=L kind=K url=U' per document loaded, 'eval window=N\n"
    "  label=L SCRIPT' per script evaluated, 'covered window=N label=L RECTS' when the rects pushed into a\n"
    "  page change, 'bridge window=N label=L origin=O message=M' per message the runtime got.\n";

namespace {

// What was last printed of a web view, by its record.
struct Seen {
  // The window id and label identify the view that this record was made for. printActivityOf
  // compares them with the live view, since the map key is only an address.
  uint64_t windowId = 0;
  std::string label;
  // The load count at the last print. It starts at 0, so a view that has already loaded when it is
  // first seen still gets its load line.
  size_t loads = 0;
  std::string covered = "[]";  // a page starts without covers
};
// One map for the whole process, built on first use. The keys are compared as addresses and never
// dereferenced, and printWebViewActivity removes those whose view is gone.
std::map<const void*, Seen>& seenWebViews() {
  static std::map<const void*, Seen> seen;
  return seen;
}

// Each text arrives as a pointer and a length, and both are used, so no terminating zero is
// needed. The line is printed as the message arrives, while load and eval lines wait for the next
// printWebViewActivity pass. The first argument is the context pointer, registered as null and not
// used.
void onBridge(void*, uint64_t windowId, const char* label, uint64_t labelLen, const char* message, uint64_t messageLen,
              const char* origin, uint64_t originLen) {
  out("bridge window=" + std::to_string(windowId) + " label=" + encodeWord({label, labelLen}) +
      " origin=" + encodeWord({origin, originLen}) + " message=" + encodeWord({message, messageLen}));
}

// Parses the digits without their sign, checks the range and then applies the sign. For
// "-2147483648" the digits give 2147483648, which the negative bound admits, while the same digits
// without the minus are over 2147483647 and give nullopt.
std::optional<int32_t> parseInt32(std::string_view word) {
  const bool negative = word.starts_with("-");
  const auto n = parseUnsigned(negative ? word.substr(1) : word);
  if (!n || *n > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  // The negation is done in 64 bits because 2147483648 does not fit an int32_t before its sign is
  // applied.
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(*n) : static_cast<int64_t>(*n));
}

// "-" is the empty text (a word cannot spell it).
std::optional<std::string> textOrDash(const Line& line, size_t i) {
  // The dash is compared with the raw word, and the index is checked first because short lines
  // reach this before their word count is judged.
  if (i < line.words.size() && line.words[i] == "-") return std::string();
  return line.text(i);
}

// Words before the first option or flag.
size_t positional(const Line& line) {
  // Counting starts after the command word, so for webview lines the verb is included: "webview
  // zoom 1 side 2" gives 4. The callers' checks such as n != 4 rely on this.
  size_t n = 0;
  for (size_t i = 1; i < line.words.size(); ++i) {
    const std::string_view w = line.words[i];
    // A word with a raw '=' anywhere, or one spelled like a flag, ends the count, and whatever
    // follows it is not counted either.
    if (w.find('=') != std::string_view::npos || w == "transparent" || w == "bridge" || w == "nofallback" ||
        w == "sub" || w == "object") {
      break;
    }
    ++n;
  }
  return n;
}

// Without window= the command means window 1. A value that does not parse gives nullopt instead of
// falling back to 1, so the caller prints its usage.
std::optional<uint64_t> webWindowOf(const Line& line) {
  const auto w = line.option("window");
  return w ? parseUnsigned(*w) : std::optional<uint64_t>(1);
}

// The label "main" is looked up only as the window's main web view, and every other label only
// among the children. The result is null when there is no such view, so callers test it before
// use.
host::VorlinWebView* findWebView(Session& session, uint64_t windowId, std::string_view label) {
  host::VorlinAppKitHost& h = session.object();
  return label == "main" ? h.mainWebView(windowId) : h.childWebView(windowId, label);
}

// A path under the working folder as "." or "./REST", so that a script's
// output does not depend on where it runs.
std::string relativeToWorkingFolder(std::string_view path) {
  // The error_code overload reports a failure without throwing. The path is then returned
  // unchanged.
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  if (ec || cwd.empty()) return std::string(path);
  if (path == cwd) return ".";
  // The character after the prefix must be a slash, or a sibling folder would match. With /work/a
  // as the working folder, /work/a/dist becomes "./dist" but /work/ab stays whole.
  if (path.starts_with(cwd) && path.size() > cwd.size() && path[cwd.size()] == '/') {
    return "." + std::string(path.substr(cwd.size()));
  }
  return std::string(path);
}

// The order is x, y, width, height, the same as the words of "webview frame", with commas and no
// spaces so that a rect stays one word.
std::string webFrameText(const standin::Rect& r) {
  return numberText(r.x) + "," + numberText(r.y) + "," + numberText(r.width) + "," + numberText(r.height);
}

// Prints the state read back from the view, not what a script asked for. The bridge and app-scheme
// flags tell whether a handler is registered in the view's configuration. They do not tell whether
// the runtime's callback is set by "bridge on". An empty URL prints as "-".
void printWebView(const host::VorlinWebView& v) {
  const standin::WebView& web = *v.web;
  out("webview window=" + std::to_string(v.windowId()) + " label=" + encodeWord(v.label()) + " frame=" +
      webFrameText(v.view.frame) + " layer=" + numberText(v.view.zPosition) + " zoom=" + numberText(web.pageZoom()) +
      " url=" + (web.url().empty() ? "-" : encodeWord(web.url())) + " follows=" + (v.followsWindowSize ? "1" : "0") +
      " bridge=" + (web.configuration().scriptMessageHandler(host::kBridgeHandlerName) != nullptr ? "1" : "0") +
      " background=" + (web.drawsBackground() ? "1" : "0") +
      " app-scheme=" + (web.configuration().urlSchemeHandler(host::kAppUrlScheme) != nullptr ? "1" : "0") +
      " inspectable=" + (web.inspectable() ? "1" : "0") + " inspector=" + std::to_string(web.inspectorShowCount()));
}

// The views the window's content view holds, from the bottom up.
std::vector<standin::View*> contentViews(Session& session, uint64_t windowId) {
  // Gathers the main web view, the window's children and its native views, then sorts them
  // together. The pointers are borrowed, so the list is for immediate use and not for keeping
  // across calls that create or close views.
  host::VorlinAppKitHost& h = session.object();
  std::vector<standin::View*> views;
  if (host::VorlinWebView* main = h.mainWebView(windowId)) views.push_back(&main->view);
  // Children are read until the first null, while native views are counted and may yield a null,
  // which is skipped.
  for (size_t i = 0; h.childWebViewAt(i) != nullptr; ++i) {
    host::VorlinWebView* c = h.childWebViewAt(i);
    if (c->windowId() == windowId) views.push_back(&c->view);
  }
  for (size_t i = 0; i < h.nativeViewCount(); ++i) {
    standin::View* v = h.application().viewAt(i);
    // A view with a superview sits inside another view and not directly in the content view, so it
    // is left out.
    if (v != nullptr && v->windowId == windowId && v->superview == nullptr) views.push_back(v);
  }
  // The order comes from stackOrder. The zPosition that "webview stack" prints beside each label
  // plays no part in the sort.
  std::sort(views.begin(), views.end(),
            [](const standin::View* a, const standin::View* b) { return a->stackOrder < b->stackOrder; });
  return views;
}

// The order of the branches follows what each verb needs: list needs no window, stack, load and
// emit need a window but no label, and the rest need both. It returns true even after a usage
// failure, because the line was still recognised as a webview command.
bool runWebViewCall(Session& session, const Line& line) {
  host::VorlinAppKitHost& h = session.object();
  const std::string_view verb = line.words.size() > 1 ? line.words[1] : std::string_view{};
  const size_t n = positional(line);
  // Gives an empty view past the end of the line, so the branches can read their words before
  // checking the count. That check must still come before the values are used.
  const auto word = [&](size_t i) { return i < line.words.size() ? line.words[i] : std::string_view{}; };
  const auto windowId = n >= 2 ? parseUnsigned(word(2)) : std::nullopt;
  // A dash becomes an empty label here. Only nullLabel below remembers that it was a dash.
  const auto label = n >= 3 ? textOrDash(line, 3) : std::nullopt;
  const auto result = [](bool ok) { out(ok ? "result 1" : "result 0"); };
  if (verb == "list") {
    // Main web views are looked up by window slot and a slot may be empty, so the loop tests each
    // one and runs through the full capacity. The children loop ends at the first null.
    for (size_t i = 0; i < standin::Application::kWindowCapacity; ++i) {
      if (host::VorlinWebView* main = h.mainWebViewAt(i)) printWebView(*main);
    }
    for (size_t i = 0; h.childWebViewAt(i) != nullptr; ++i) printWebView(*h.childWebViewAt(i));
    return true;
  }
  if (!windowId) {
    fail(line, "webview VERB WINDOW … (see --help)");
    return true;
  }
  const uint64_t wid = *windowId;
  if (verb == "stack") {
    std::string s = "stack window=" + std::to_string(wid);
    for (const standin::View* v : contentViews(session, wid)) {
      s += ' ' + encodeWord(v->label.view()) + ':' + numberText(v->zPosition) + (v->hidden ? ":hidden" : "");
    }
    out(s);
    return true;
  }
  if (verb == "load") {
    const std::string_view kindWord = word(3);
    // A word that is not a known name is read as a number and handed to the host as it is, so
    // negative and unlisted kinds can be sent too.
    std::optional<int32_t> kind = kindWord == "html"     ? std::optional<int32_t>(VorlinAppKitSourceKindHtml)
                                  : kindWord == "url"    ? std::optional<int32_t>(VorlinAppKitSourceKindUrl)
                                  : kindWord == "assets" ? std::optional<int32_t>(VorlinAppKitSourceKindAssets)
                                                         : parseInt32(kindWord);
    const auto source = textOrDash(line, 4);
    // The four words are the verb, window, kind and source. Everything else on a load line is an
    // option or flag.
    if (n != 4 || !kind || !source) {
      fail(line, "webview load WINDOW html|url|assets|N SOURCE [root=DIR] [entry=E] [origin=O] [nofallback]");
      return true;
    }
    // Options that were not given become empty strings, passed with length 0. They are named
    // locals because the host call below receives raw pointers into them.
    const std::string root = line.option("root").value_or(""), entry = line.option("entry").value_or("");
    const std::string origin = line.option("origin").value_or("");
    vorlin_appkit_load_window_webview(session.host, wid, source->data(), source->size(), *kind, root.data(),
                                      root.size(), entry.data(), entry.size(), origin.data(), origin.size(),
                                      line.flag("nofallback") ? 0 : 1);
    // Read back from the view after the call, so the line shows the root, entry and fallback that
    // the view really holds. Nothing is printed when there is no main web view or it has no
    // assets.
    if (host::VorlinWebView* main = h.mainWebView(wid); main != nullptr && main->assets != nullptr) {
      out("assets root=" + encodeWord(relativeToWorkingFolder(main->assets->assets.rootPath())) +
          " entry=" + encodeWord(main->assets->assets.entryPath()) +
          " fallback=" + (main->assets->assets.spaFallback() ? "1" : "0"));
    }
    return true;
  }
  if (verb == "emit") {
    const auto name = textOrDash(line, 3);
    // A dash means a null pointer, not an empty text. The detail is still set to an empty string,
    // which passes the check below and makes the length sent with the null pointer 0.
    const bool nullDetail = word(4) == "-";
    const auto detail = nullDetail ? std::optional<std::string>("") : line.text(4);
    if (n != 4 || !name || !detail) {
      fail(line, "webview emit WINDOW NAME DETAIL|-");
      return true;
    }
    vorlin_appkit_emit_window_event(session.host, wid, name->data(), name->size(),
                                    nullDetail ? nullptr : detail->data(), detail->size());
    return true;
  }
  // Reached when the line has fewer than three positional words or its label could not be read.
  // All verbs below may dereference the label.
  if (!label) {
    fail(line, "webview VERB WINDOW LABEL … (see --help)");
    return true;
  }
  // Only respond turns this into a null pointer. The other verbs pass a dash on as an empty label.
  const bool nullLabel = word(3) == "-";
  if (verb == "create") {
    const auto url = textOrDash(line, 4);
    const auto x = parseNumber(word(5)), y = parseNumber(word(6)), w = parseNumber(word(7)), hh = parseNumber(word(8));
    // A missing layer means 0, but one that does not parse leaves this empty and the line is
    // refused, so a typing error does not silently become layer 0.
    const auto layer = line.option("layer") ? parseInt32(*line.option("layer")) : std::optional<int32_t>(0);
    if (n != 8 || !url || !x || !y || !w || !hh || !layer) {
      fail(line, "webview create WINDOW LABEL URL X Y W H [layer=L] [transparent] [bridge]");
      return true;
    }
    // The host's int result is reduced to 1 or 0, as with the other calls that go through
    // result().
    result(vorlin_appkit_create_webview(session.host, wid, label->data(), label->size(), url->data(), url->size(), *x,
                                        *y, *w, *hh, *layer, line.flag("transparent") ? 1 : 0,
                                        line.flag("bridge") ? 1 : 0) != 0);
  } else if (verb == "frame") {
    const auto x = parseNumber(word(4)), y = parseNumber(word(5)), w = parseNumber(word(6)), hh = parseNumber(word(7));
    if (n != 7 || !x || !y || !w || !hh) {
      fail(line, "webview frame WINDOW LABEL X Y W H");
      return true;
    }
    result(vorlin_appkit_set_webview_frame(session.host, wid, label->data(), label->size(), *x, *y, *w, *hh) != 0);
  } else if (verb == "navigate") {
    const auto url = textOrDash(line, 4);
    if (n != 4 || !url) {
      fail(line, "webview navigate WINDOW LABEL URL");
      return true;
    }
    result(vorlin_appkit_navigate_webview(session.host, wid, label->data(), label->size(), url->data(), url->size()) !=
           0);
  } else if (verb == "zoom") {
    const auto zoom = parseNumber(word(4));
    if (n != 4 || !zoom) {
      fail(line, "webview zoom WINDOW LABEL Z");
      return true;
    }
    result(vorlin_appkit_set_webview_zoom(session.host, wid, label->data(), label->size(), *zoom) != 0);
  } else if (verb == "layer") {
    const auto layer = parseInt32(word(4));
    if (n != 4 || !layer) {
      fail(line, "webview layer WINDOW LABEL L");
      return true;
    }
    result(vorlin_appkit_set_webview_layer(session.host, wid, label->data(), label->size(), *layer) != 0);
  } else if (verb == "close") {
    result(vorlin_appkit_close_webview(session.host, wid, label->data(), label->size()) != 0);
  } else if (verb == "respond") {
    // Label and response can be null independently of each other. In both cases the length passed
    // with the null pointer is 0, since the string behind it is empty.
    const bool nullResponse = word(4) == "-";
    const auto response = nullResponse ? std::optional<std::string>("") : line.text(4);
    if (n != 4 || !response) {
      fail(line, "webview respond WINDOW LABEL|- RESPONSE|-");
      return true;
    }
    vorlin_appkit_bridge_respond_webview(session.host, wid, nullLabel ? nullptr : label->data(), label->size(),
                                         nullResponse ? nullptr : response->data(), response->size());
  } else if (verb == "fetch") {
    // The lookup may give null, which is tested together with the word count before the view is
    // used.
    host::VorlinWebView* v = findWebView(session, wid, *label);
    const auto url = line.text(4);
    if (n != 4 || !url || v == nullptr) {
      fail(line, "webview fetch WINDOW LABEL URL (a web view that exists)");
      return true;
    }
    const standin::FetchResult r = v->web->fetch(*url);
    if (r.ok()) {
      // Only the size of the body is printed, not its content.
      out("served " + encodeWord(r.mimeType.view()) + " " + std::to_string(r.bytes.size()));
    } else {
      out("failed " + std::to_string(r.failureCode));
    }
  } else if (verb == "covered") {
    const standin::View* v = nullptr;
    // Web views are tried first, so if a web view and a native view share a label in this window,
    // the web view's rects are shown.
    if (host::VorlinWebView* web = findWebView(session, wid, *label)) v = &web->view;
    if (v == nullptr) v = h.nativeView(wid, *label);
    if (v == nullptr) {
      fail(line, "webview covered WINDOW LABEL (a view that exists)");
      return true;
    }
    std::string s = "rects window=" + std::to_string(wid) + " label=" + encodeWord(*label);
    // The rects keep their stored order. A view without any prints just the window and label.
    for (const standin::Rect& r : v->coveredMouseRects) s += ' ' + webFrameText(r);
    out(s);
  } else {
    fail(line, "webview load|create|frame|navigate|zoom|layer|close|respond|emit|fetch|list|stack|covered …");
  }
  return true;
}

// ORIGIN words: inline (no protocol), about, SCHEME://HOST[:PORT].
std::optional<standin::SecurityOrigin> originWord(std::string_view w, std::string& storage) {
  // Word "inline" returns this origin untouched, with its default fields. A nullopt result means
  // that the word was malformed.
  standin::SecurityOrigin o;
  if (w == "inline") return o;
  if (w == "about") {
    o.protocol = "about";
    return o;
  }
  const size_t sep = w.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  // The parts are cut from storage and not from the incoming word, so the caller must keep storage
  // alive and unchanged for as long as it uses the origin.
  storage.assign(w);
  const std::string_view all(storage);
  o.protocol = all.substr(0, sep);
  std::string_view rest = all.substr(sep + 3);
  const size_t colon = rest.rfind(':');
  // The text after the last colon is the port: "demo:81" gives port 81 and host "demo". With no
  // colon the port keeps its default.
  if (colon != std::string_view::npos) {
    const auto port = parseUnsigned(rest.substr(colon + 1));
    // The range is checked before the cast, which would otherwise wrap 65536 to 0.
    if (!port || *port > 65535) return std::nullopt;
    o.port = static_cast<uint16_t>(*port);
    rest = rest.substr(0, colon);
  }
  o.host = rest;
  return o;
}

bool runPost(Session& session, const Line& line) {
  const auto label = line.text(1);
  const auto windowId = webWindowOf(line);
  // Declared before the origin that is built from it, so it lives through the pagePosts call.
  std::string storage;
  const auto origin = line.words.size() > 2 ? originWord(line.words[2], storage) : std::nullopt;
  const bool object = line.flag("object");
  // A dash means an empty body only together with the object flag. For a plain text post it goes
  // through line.text like any other word.
  const auto body =
      object && line.words.size() > 3 && line.words[3] == "-" ? std::optional<std::string>("") : line.text(3);
  const std::string handler = line.option("handler").value_or(std::string(host::kBridgeHandlerName));
  if (positional(line) < 3 || !label || !windowId || !origin || !body) {
    fail(line, "post LABEL ORIGIN BODY [window=N] [sub] [object] [handler=NAME]");
    return true;
  }
  host::VorlinWebView* v = findWebView(session, *windowId, *label);
  if (v == nullptr) {
    fail(line, "no web view " + *label + " in window " + std::to_string(*windowId));
    return true;
  }
  // The second field is true for a plain string body and false when the body is an object given by
  // its JSON.
  const standin::MessageBody message{*body, !object};
  // The last argument is true for a post from the main frame, false with "sub". A post that was
  // taken prints nothing here, and its trace is the line from onBridge if the message gets that
  // far.
  if (!v->web->pagePosts(handler, *origin, message, !line.flag("sub"))) out("result 0");
  return true;
}

bool runNavigate(Session& session, const Line& line) {
  const auto label = line.text(1);
  const auto url = line.text(2);
  const auto windowId = webWindowOf(line);
  const std::string_view target = line.words.size() > 3 ? line.words[3] : std::string_view{};
  // This uses the line's own positionalCount() because positional() treats "sub" as a flag: it
  // would stop at that target word and count 2 instead of 3.
  if (line.positionalCount() != 3 || !label || !url || !windowId ||
      (target != "main" && target != "sub" && target != "none")) {
    fail(line, "navigate LABEL URL main|sub|none [window=N]");
    return true;
  }
  host::VorlinWebView* v = findWebView(session, *windowId, *label);
  if (v == nullptr) {
    fail(line, "no web view " + *label + " in window " + std::to_string(*windowId));
    return true;
  }
  // The target was checked above, so the last branch can only stand for "none".
  const standin::NavigationTarget t = target == "main"  ? standin::NavigationTarget::main_frame
                                      : target == "sub" ? standin::NavigationTarget::sub_frame
                                                        : standin::NavigationTarget::none;
  out(v->web->pageNavigates(*url, t) == standin::NavigationPolicy::allow ? "result allow" : "result cancel");
  return true;
}

bool runDrop(Session& session, const Line& line) {
  const auto windowId = line.words.size() > 1 ? parseUnsigned(line.words[1]) : std::nullopt;
  const auto label = line.text(2);
  std::vector<std::string> paths;
  // Every word from the fourth on is a path, with no options. An unreadable one ends the loop
  // early, and the size check below then refuses the whole line.
  for (size_t i = 3; i < line.words.size(); ++i) {
    const auto p = textOrDash(line, i);
    if (!p) break;
    paths.push_back(*p);
  }
  host::VorlinWebView* v = windowId && label ? findWebView(session, *windowId, *label) : nullptr;
  // The 3 stands for the command, window and label: "drop 1 main a b" has 5 words and 2 paths.
  // With no paths the sum is 3 and still matches, so an empty drop is passed on.
  if (v == nullptr || paths.size() + 3 != line.words.size()) {
    fail(line, "drop WINDOW LABEL PATH… (a web view that exists)");
    return true;
  }
  // These views point into paths, which must not change until the call returns.
  std::vector<std::string_view> views(paths.begin(), paths.end());
  // The host gets only the paths and the window id. The label serves to check that the web view
  // exists.
  out(session.object().emitDroppedFileURLs(views, v->windowId()) ? "result 1" : "result 0");
  return true;
}

// Prints what changed since the previous pass, first the load and then the scripts. Loads come
// first because a new document resets the remembered covers against which the scripts are
// compared.
void printActivityOf(host::VorlinWebView& v) {
  // A view not seen before gets a blank record here, which the next line fills in.
  Seen& seen = seenWebViews()[&v];
  // A different label or window means that the address now belongs to another view, so its load
  // count and covers start afresh.
  if (seen.label != v.label() || seen.windowId != v.windowId()) seen = Seen{v.windowId(), std::string(v.label())};
  const std::string who = "window=" + std::to_string(v.windowId()) + " label=" + encodeWord(v.label());
  standin::WebView& web = *v.web;
  // Several loads between two passes give one line, with the kind and URL of the latest.
  if (web.loadCount() != seen.loads) {
    seen.loads = web.loadCount();
    seen.covered = "[]";  // a new document holds no covers yet
    const char* kind = web.lastLoadKind() == standin::LoadKind::html ? "html" : "request";
    out("load " + who + " kind=" + kind + " url=" + (web.url().empty() ? "-" : encodeWord(web.url())));
  }
  const std::string_view coveredHead = host::coveredRectsScriptText();
  for (size_t i = 0; i < web.evaluationCount(); ++i) {
    const standin::EvaluationRecord& r = web.evaluation(i);
    if (r.source != standin::EvaluationSource::api) continue;  // the page script at a document's start
    const std::string_view script = r.script.view();
    // Scripts that begin with the shared covered-rects text are reported as covers, and only when
    // the rects differ from the last ones. The continue below keeps repeats from showing up as
    // plain eval lines.
    if (script.starts_with(coveredHead)) {
      std::string_view rects = script.substr(coveredHead.size());
      // Drops the opening bracket and the closing ");", three characters in all: "([1]);" has 6,
      // so 3 are kept, giving "[1]". Arguments in another form are compared and printed whole.
      if (rects.starts_with("(") && rects.ends_with(");")) rects = rects.substr(1, rects.size() - 3);
      if (rects != seen.covered) {
        // Copied into the record because the script text belongs to the log, which is cleared at
        // the end of this function.
        seen.covered.assign(rects);
        out("covered " + who + " " + encodeWord(rects));
      }
      continue;
    }
    out("eval " + who + " " + encodeWord(script));
  }
  // Clearing the log makes each script print once. Records skipped above are dropped with it.
  web.clearEvaluationLog();
}

}  // namespace

void printWebViewActivity(Session& session) {
  // Collects the live views, main ones first and then children, so the output order matches
  // "webview list". Stale records must be erased before any printing, or a new view at an old
  // address with the same label and window would inherit the old counts.
  host::VorlinAppKitHost& h = session.object();
  std::vector<host::VorlinWebView*> live;
  for (size_t i = 0; i < standin::Application::kWindowCapacity; ++i) {
    if (host::VorlinWebView* main = h.mainWebViewAt(i)) live.push_back(main);
  }
  for (size_t i = 0; h.childWebViewAt(i) != nullptr; ++i) live.push_back(h.childWebViewAt(i));
  // Records of closed web views are forgotten: a new one may take the address.
  std::erase_if(seenWebViews(),
                [&](const auto& entry) { return std::find(live.begin(), live.end(), entry.first) == live.end(); });
  for (host::VorlinWebView* v : live) printActivityOf(*v);
}

// Registers the same callback as "bridge on", with a null context that onBridge does not read.
void startWebViewBridge(Session& session) { vorlin_appkit_set_bridge_callback(session.host, &onBridge, nullptr); }

// The line must have at least one word. False means that the command is not one of these, while a
// known command with bad arguments reports its failure and returns true.
bool runWebViewCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  if (command == "webview") return runWebViewCall(session, line);
  if (command == "post") return runPost(session, line);
  if (command == "navigate") return runNavigate(session, line);
  if (command == "drop") return runDrop(session, line);
  if (command == "resize") {
    // The command word is not counted, so WINDOW W H gives 3. With any other count all three
    // values stay empty and the usage is printed.
    const size_t n = positional(line);
    const auto id = n == 3 ? parseUnsigned(line.words[1]) : std::nullopt;
    const auto w = n == 3 ? parseNumber(line.words[2]) : std::nullopt;
    const auto h = n == 3 ? parseNumber(line.words[3]) : std::nullopt;
    standin::Window* window = id ? session.object().windowWithId(*id) : nullptr;
    if (window == nullptr || !w || !h) {
      fail(line, "resize WINDOW W H (a window that is open)");
      return true;
    }
    // Starting from a copy of the current frame keeps the window's position, and only the size
    // changes. The new frame is set through the application object and not through one of the
    // host's web-view calls.
    standin::Rect frame = window->frame;
    frame.width = *w;
    frame.height = *h;
    session.object().application().setFrame(window, frame);
    return true;
  }
  if (command == "bridge") {
    if (line.words.size() != 2 || (line.words[1] != "on" && line.words[1] != "off")) {
      fail(line, "bridge on|off");
    } else {
      // Turning the bridge off registers a null callback, so messages are no longer printed by
      // onBridge until it is turned on again.
      vorlin_appkit_set_bridge_callback(session.host, line.words[1] == "on" ? &onBridge : nullptr, nullptr);
    }
    return true;
  }
  return false;
}

}  // namespace vorlin::tools::host_script
