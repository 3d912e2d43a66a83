// The page bridge's texts: the embedded page script, and the scripts and
// origins the host makes for responses, window events and posting frames.
#include <charconv>
#include <string>
#include <vector>

#include "host/bridge_scripts.hpp"
#include "host/page_script.hpp"
#include "host_script.hpp"

namespace vorlin::tools::host_script {

// Each line here pairs with a branch of runPageCommand, whose word counts and fail texts repeat
// the same argument lists, so a changed argument has to change in all three.
const char* const kPageUsage =
    "  page-script                     the embedded page script's byte count and first line\n"
    "  respond-script JSON             the script that hands the response JSON to the page\n"
    "  event-script NAME DETAIL        the script that emits the window event NAME with DETAIL\n"
    "  navigate-detail WINDOW LABEL URL  the detail of a child web view's navigation event\n"
    "  origin PROTO HOST PORT          the origin text of a frame (- for an empty word)\n"
    "  (texts are percent-decoded; the scripts print percent-encoded after 'result')\n";

namespace {

// "-" stands for the empty text, which a script line cannot spell as a word.
std::optional<std::string> wordOrEmpty(const Line& line, size_t i) {
  // The word is compared as it was typed, so only a lone hyphen gives the empty text. The result
  // still holds a value, which keeps an empty argument apart from one that could not be read.
  if (i < line.words.size() && line.words[i] == "-") return std::string{};
  return line.text(i);
}

// Runs the same writer twice: over a counter to learn the size, then over a buffer of exactly that
// size. `write` must therefore accept both sink types and produce the same bytes each time. The
// bytes go out encoded, so the result stays one word.
template <class Write>
void printWritten(Write write) {
  ByteCounter counter;
  if (!write(counter)) return out("result WriteFailed");
  std::vector<char> bytes(counter.size());
  ByteWriter writer(bytes.data(), bytes.size());
  if (!write(writer)) return out("result WriteFailed");
  out("result " + encodeWord(std::string_view(bytes.data(), bytes.size())));
}

}  // namespace

// Returns true once the command's name is known, even when its arguments were refused through
// fail, and false for other names. The line must hold at least one word.
bool runPageCommand(Session&, const Line& line) {
  const std::string_view command = line.words[0];
  if (command == "page-script") {
    if (line.words.size() != 1) {
      fail(line, "page-script");
      return true;
    }
    const std::string_view text = host::pageScriptText();
    // Without a newline find gives npos, and substr then takes the whole text.
    const std::string_view first = text.substr(0, text.find('\n'));
    out("result bytes=" + std::to_string(text.size()) + " first=" + encodeWord(first));
    return true;
  }
  if (command == "respond-script") {
    // The count is tested before any word is read, so a wrong count and an unreadable word both
    // end in the one usage error below.
    const auto json = line.words.size() == 2 ? wordOrEmpty(line, 1) : std::nullopt;
    if (!json) {
      fail(line, "respond-script JSON");
      return true;
    }
    printWritten([&](auto& w) { return host::writeResponseScript(w, *json).has_value(); });
    return true;
  }
  if (command == "event-script") {
    const auto name = line.words.size() == 3 ? wordOrEmpty(line, 1) : std::nullopt;
    const auto detail = line.words.size() == 3 ? wordOrEmpty(line, 2) : std::nullopt;
    if (!name || !detail) {
      fail(line, "event-script NAME DETAIL");
      return true;
    }
    printWritten([&](auto& w) { return host::writeEventScript(w, *name, *detail).has_value(); });
    return true;
  }
  if (command == "navigate-detail") {
    const auto window = line.words.size() == 4 ? parseUnsigned(line.words[1]) : std::nullopt;
    const auto label = line.words.size() == 4 ? wordOrEmpty(line, 2) : std::nullopt;
    const auto url = line.words.size() == 4 ? wordOrEmpty(line, 3) : std::nullopt;
    if (!window || !label || !url) {
      fail(line, "navigate-detail WINDOW LABEL URL");
      return true;
    }
    printWritten([&](auto& w) { return host::writeNavigationDetail(w, *window, *label, *url).has_value(); });
    return true;
  }
  if (command == "origin") {
    const auto protocol = line.words.size() == 4 ? wordOrEmpty(line, 1) : std::nullopt;
    const auto hostName = line.words.size() == 4 ? wordOrEmpty(line, 2) : std::nullopt;
    int64_t port = 0;
    bool portRead = false;
    if (line.words.size() == 4) {
      const std::string_view p = line.words[3];
      // The port is signed, and the whole word has to be digits: "-1" is read as -1, while "80a"
      // stops at the "a" and is refused. A lone "-" is refused too, since it does not mean an
      // empty text here.
      const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
      portRead = ec == std::errc{} && end == p.data() + p.size();
    }
    if (!protocol || !hostName || !portRead) {
      fail(line, "origin PROTO HOST PORT");
      return true;
    }
    printWritten([&](auto& w) { return host::writeBridgeOrigin(w, *protocol, *hostName, port).has_value(); });
    return true;
  }
  return false;
}

}  // namespace vorlin::tools::host_script
