// The app asset scheme of window 1 and the navigation policy. URL words are
// taken as written (not percent-decoded by the tool): their escapes are the
// URL's own. "-" is a request without URL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/appkit_host.hpp"
#include "host/asset_scheme.hpp"
#include "host/navigation_policy.hpp"
#include "host/url_parts.hpp"
#include "host/vorlin_appkit.h"
#include "host_script.hpp"

namespace vorlin::tools::host_script {

// Turns one script line into a call on window 1's asset handler or on the host's navigation
// policy, and prints the outcome. runAssetCommand matches the first word, lets the helpers parse
// the remaining words into optionals, and reports a failure instead of calling the host when a
// required word does not parse. The root and policy commands change settings and print them as
// read back, while fetch, allows and navigate-check ask for an answer. A script that needs
// particular settings therefore sends those lines before its queries.
const char* const kAssetUsage =
    "  root DIR [ENTRY] [nofallback]   configure the asset handler of window 1 (made with its main web view) (\"\" for "
    "an empty root or entry);\n"
    "                                  prints the resolved root, the entry and the fallback\n"
    "  fetch URL                       ask window 1's asset handler; prints \"served MIME BYTES\" or \"failed CODE\"\n"
    "  policy ORIGINS EXTERNAL ACTION  set the security policy (lists: comma-separated entries, - for empty);\n"
    "                                  prints the lists the host keeps\n"
    "  allows URL                      the navigation check; prints allowed or refused\n"
    "  navigate-check URL main|none|sub\n"
    "                                  the decision on a page's navigation targeting the main frame, no\n"
    "                                  frame or an iframe; prints allow|cancel, the event and the open\n"
    "  URL words are not decoded; - is no URL.\n";

namespace {

// Window 1's app asset scheme, made with its main web view.
host::AssetSchemeHandler* windowAssets(Session& session) {
  // Null comes back when there is no main web view or the view has no asset scheme, so callers
  // test the result before using it. The handler is a part of what the web view points to and must
  // not be kept beyond it.
  host::VorlinWebView* main = session.object().ensureMainWebViewForWindowId(1);
  return main != nullptr && main->assets != nullptr ? &main->assets->assets : nullptr;
}

// The two-quote word is caught before line.text sees it, so an empty text can be told from a
// missing word, which stays a null optional.
std::optional<std::string> textOrEmpty(const Line& line, size_t i) {
  if (i < line.words.size() && line.words[i] == "\"\"") return std::string();
  return line.text(i);
}

// A comma-separated word as the interface's newline-separated list.
std::optional<std::string> listWord(const Line& line, size_t i) {
  if (i >= line.words.size()) return std::nullopt;
  // An empty list is a present, empty string; a null optional is kept for a word that is missing
  // or has no text.
  if (line.words[i] == "-") return std::string();
  auto text = line.text(i);
  if (!text) return std::nullopt;
  // The commas are replaced in the text line.text returned, so "a,b" becomes two entries split by
  // a line feed.
  for (char& c : *text) {
    if (c == ',') c = '\n';
  }
  return text;
}

std::string listText(const host::PolicyList& list) {
  if (list.empty()) return "-";
  std::string s;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) s += ',';
    // Entries are encoded one by one and the commas added afterwards, so the separators themselves
    // stay unencoded.
    s += encodeWord(list.entry(i));
  }
  return s;
}

// A signed 32-bit decimal.
std::optional<int32_t> actionWord(std::string_view word) {
  const bool negative = !word.empty() && word.front() == '-';
  if (negative) word.remove_prefix(1);
  // Ten digits are enough for the 32-bit range and keep the sum below far from overflowing 64
  // bits. A lone "-" is empty by now and is refused, and leading zeros count towards the ten.
  if (word.empty() || word.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  // The range is tested after the sign is applied, because the two ends differ: -2147483648 passes
  // while 2147483648 does not.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The URL of word `i`: nothing inside for "-" (no URL); false when the word
// is missing or its text is not a URL.
bool urlWord(const Line& line, size_t i, std::optional<host::UrlParts>& url) {
  if (i >= line.words.size()) return false;
  const std::string_view word = line.words[i];
  // Success with `url` left untouched is how "no URL" is told from a bad one, so callers must pass
  // in an empty optional.
  if (word == "-") return true;
  url = host::parseUrl(word == "\"\"" ? std::string_view{} : word);
  return url.has_value();
}

}  // namespace

// Returns true once the command word is one of its own, even when the arguments were wrong and a
// failure was reported; false means the word belongs to another group. The line must hold at least
// one word.
bool runAssetCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  if (command == "root") {
    const size_t n = line.words.size() - 1;
    // The flag counts only after a DIR: "root www nofallback" gives n = 2 and one text, while
    // "root nofallback" gives n = 1 and takes the word as the directory.
    const bool noFallback = n >= 2 && line.words.back() == "nofallback";
    const size_t texts = n - (noFallback ? 1 : 0);
    // No text or more than two leave `root` null, which the check below turns into the usage
    // failure.
    const auto root = texts >= 1 && texts <= 2 ? textOrEmpty(line, 1) : std::nullopt;
    const auto entry = texts == 2 ? textOrEmpty(line, 2) : std::optional<std::string>(std::string());
    if (!root || !entry) {
      fail(line, "root DIR [ENTRY] [nofallback]");
      return true;
    }
    host::AssetSchemeHandler* assets = windowAssets(session);
    if (assets == nullptr) {
      fail(line, "window 1 has no main web view");
      return true;
    }
    assets->configure(*root, *entry, !noFallback);
    out("result root=" + encodeWord(assets->rootPath()) + " entry=" + encodeWord(assets->entryPath()) +
        " fallback=" + (assets->spaFallback() ? "1" : "0"));
    return true;
  }
  if (command == "fetch") {
    if (line.words.size() != 2) {
      fail(line, "fetch URL");
      return true;
    }
    std::optional<host::UrlParts> url;
    // Text that is not a URL reaches the handler as a request without URL.
    (void)urlWord(line, 1, url);
    host::AssetSchemeHandler* assets = windowAssets(session);
    if (assets == nullptr) {
      fail(line, "window 1 has no main web view");
      return true;
    }
    // A null pointer is the request without URL; the served line gives the length, not the
    // content.
    const host::AssetResponse r = assets->serve(url ? &*url : nullptr);
    if (r.ok()) {
      out("served " + std::string(r.mimeType) + " " + std::to_string(r.expectedLength()));
    } else {
      out("failed " + std::to_string(r.error));
    }
    return true;
  }
  if (command == "policy") {
    // Each word is parsed only when the line has exactly four words, which also keeps words[3] in
    // range.
    const auto origins = line.words.size() == 4 ? listWord(line, 1) : std::nullopt;
    const auto external = line.words.size() == 4 ? listWord(line, 2) : std::nullopt;
    const auto action = line.words.size() == 4 ? actionWord(line.words[3]) : std::nullopt;
    if (!origins || !external || !action) {
      fail(line, "policy ORIGINS EXTERNAL ACTION");
      return true;
    }
    vorlin_appkit_set_security_policy(session.host, origins->data(), origins->size(), external->data(),
                                      external->size(), *action);
    const host::VorlinAppKitHost& h = session.object();
    out("result origins=" + listText(h.allowedNavigationOrigins()) + " external=" + listText(h.allowedExternalUrls()) +
        " action=" + std::to_string(h.externalLinkAction()));
    return true;
  }
  if (command == "allows") {
    std::optional<host::UrlParts> url;
    if (line.words.size() != 2 || !urlWord(line, 1, url)) {
      fail(line, "allows URL (not a URL)");
      return true;
    }
    out(session.object().allowsNavigationURL(url ? &*url : nullptr) ? "allowed" : "refused");
    return true;
  }
  if (command == "navigate-check") {
    std::optional<host::UrlParts> url;
    const std::string_view target = line.words.size() == 3 ? line.words[2] : std::string_view{};
    if (line.words.size() != 3 || !urlWord(line, 1, url) || (target != "main" && target != "none" && target != "sub")) {
      fail(line, "navigate-check URL main|none|sub");
      return true;
    }
    // The check above let through just three targets, so the last branch can only be "sub".
    const host::NavigationTarget t = target == "main"   ? host::NavigationTarget::mainFrame
                                     : target == "none" ? host::NavigationTarget::noFrame
                                                        : host::NavigationTarget::subFrame;
    // Starts as false so that the printed value is defined even if the decision does not set it.
    bool opened = false;
    const host::NavigationDecision d = session.object().decidePolicyForNavigation(url ? &*url : nullptr, t, opened);
    out(std::string(d.allow ? "allow" : "cancel") + " navigation-event=" + (d.sendsNavigationEvent ? "1" : "0") +
        " opened=" + (opened ? "1" : "0"));
    return true;
  }
  return false;
}

}  // namespace vorlin::tools::host_script
