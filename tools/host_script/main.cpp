// vorlin-host-script: the macOS host on the stand-in with the virtual clock,
// driven by script lines on standard input (the grammar is in
// host_script.hpp and --help). Each line runs on the host's main queue after
// the work the line before queued, so a main-queue hop of the host comes
// before the next line; "advance MS" lets the virtual clock run.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/page_script.hpp"
#include "host/vorlin_appkit.h"
#include "host_script.hpp"
#include "standin/application.hpp"
#include "standin/call_log.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::tools::host_script {
namespace {

// Reads a whole script from standard input and plays it against a host with a virtual clock, one
// command at a time on the host's main queue. main fills a Run, makes the host, queues the first
// step and enters the run loop; a step that has run a family's command queues the next one, while
// "advance" leaves that to a timer. Host events come back through onEvent and recorded platform
// calls through onCall, and both print with out, so the output keeps the order of what happened.
// When the lines run out, finish stops the loop and main tears the host down. The word, number and
// option helpers at the end serve the command families too.
constexpr const char* kCoreUsage =
    "  advance MS                      let the virtual clock run MS milliseconds\n"
    "  frames on|off                   print frame events (kind 1) or not (the default)\n";

// The state shared by main and the callbacks. It lives on main's stack and travels as a bare
// pointer in blocks, timers and the event callback, so it must stay in place until the run loop
// has returned.
struct Run {
  Session session;
  // The words of a Line are views into these strings, so the vector must not change once the first
  // step is queued.
  std::vector<std::string> lines;
  // Moved on before a line runs, so a line that fails is not tried again and the next step simply
  // goes on after it.
  size_t next = 0;
  bool frames = false;
  // Set once by finish; a step that still arrives afterwards returns at once.
  bool stopping = false;
};

// A null pointer counts as the empty text and its length is not looked at. The result is encoded,
// so paths or labels with blanks or line breaks still make one word.
std::string textField(const VorlinAppKitText& t) {
  return encodeWord(t.ptr != nullptr ? std::string_view(t.ptr, static_cast<size_t>(t.len)) : std::string_view{});
}

// The members each kind fills, in the record's order; timestamps are left
// out (the clock is virtual, but they say nothing a script checks).
std::string eventLine(const VorlinAppKitEvent& e) {
  std::string s = "event " + std::to_string(e.kind);
  // Writes the value as it is, so texts must come in encoded, which textField does.
  const auto add = [&s](const char* name, const std::string& value) {
    s += ' ';
    s += name;
    s += '=';
    s += value;
  };
  const auto u = [](uint64_t v) { return std::to_string(v); };
  switch (e.kind) {
    case VorlinAppKitEventKindWindowResized:
      add("window", u(e.windowId));
      add("width", numberText(e.width));
      add("height", numberText(e.height));
      add("scale", numberText(e.scale));
      break;
    case VorlinAppKitEventKindWindowFrame:
      add("window", u(e.windowId));
      add("width", numberText(e.width));
      add("height", numberText(e.height));
      add("x", numberText(e.x));
      add("y", numberText(e.y));
      add("open", u(e.open));
      add("focused", u(e.focused));
      add("hidden", u(e.hidden));
      add("label", textField(e.windowLabel));
      break;
    case VorlinAppKitEventKindShortcut:
      add("window", u(e.windowId));
      add("id", textField(e.shortcutId));
      add("key", textField(e.shortcutKey));
      add("modifiers", u(e.modifiers));
      break;
    case VorlinAppKitEventKindNativeViewCommand:
      add("window", u(e.windowId));
      add("command", textField(e.command));
      add("label", textField(e.viewLabel));
      break;
    case VorlinAppKitEventKindMenuCommand:
      add("window", u(e.windowId));
      add("command", textField(e.command));
      break;
    case VorlinAppKitEventKindFilesDropped:
      add("window", u(e.windowId));
      add("paths", textField(e.paths));
      break;
    case VorlinAppKitEventKindSurfaceFrame:
      add("window", u(e.windowId));
      add("label", textField(e.viewLabel));
      add("frame", u(e.frameIndex));
      add("width", numberText(e.width));
      add("height", numberText(e.height));
      break;
    case VorlinAppKitEventKindSurfaceResized:
      add("window", u(e.windowId));
      add("label", textField(e.viewLabel));
      add("x", numberText(e.x));
      add("y", numberText(e.y));
      add("width", numberText(e.width));
      add("height", numberText(e.height));
      break;
    // These kinds leave early because surfaceEventLine builds the whole line, "event KIND"
    // included; the prefix in s is dropped.
    case VorlinAppKitEventKindSurfaceInput:
    case VorlinAppKitEventKindWidgetAccessibilityAction:
    case VorlinAppKitEventKindScrollDriverOffset:
      return surfaceEventLine(e);
    case VorlinAppKitEventKindAppearance:
      add("dark", u(e.dark));
      add("reduceMotion", u(e.reduceMotion));
      add("increaseContrast", u(e.increaseContrast));
      break;
    case VorlinAppKitEventKindTimer:
      add("timer", u(e.timerId));
      break;
    case VorlinAppKitEventKindContextMenuChoice:
      add("window", u(e.windowId));
      add("label", textField(e.viewLabel));
      add("token", u(e.targetId));
      add("item", u(e.contextItemId));
      break;
    case VorlinAppKitEventKindWebViewFocusedByClick:
      add("window", u(e.windowId));
      add("label", textField(e.viewLabel));
      break;
    // A kind without a case still prints its bare "event KIND", so it shows up in the output.
    // Frame events take this way when "frames on" lets them through.
    default:
      break;
  }
  return s;
}

// The context is the Run that main hands to vorlin_appkit_run. Frame events are dropped here
// unless the script asked for them; video and audio events have line formats of their own.
void onEvent(void* context, const VorlinAppKitEvent* e) {
  auto* run = static_cast<Run*>(context);
  if (e->kind == VorlinAppKitEventKindFrame && !run->frames) return;
  out(e->kind == VorlinAppKitEventKindVideo   ? videoEventLine(*e)
      : e->kind == VorlinAppKitEventKindAudio ? audioEventLine(*e)
                                              : eventLine(*e));
}

void onCall(void*, std::string_view line) { out("call " + std::string(line)); }

void step(void* context);

// Posting the step instead of calling it lets the blocks that the last command queued run first,
// so their output comes before the next line's.
void continueLater(Run& run) {
  host::VorlinAppKitHost& h = run.session.object();
  if (!h.application().post(standin::Block{&step, &run, nullptr})) out("error: the main queue is full");
}

// Prints the pages' last activity here because no later step will do it. The flag is set before
// the stop so that a step still waiting does nothing.
void finish(Run& run) {
  printWebViewActivity(run.session);
  run.stopping = true;
  vorlin_appkit_stop(run.session.host);
}

// Splits at blanks.
std::vector<std::string_view> splitWords(std::string_view text) {
  // The words are views into the text, which must outlive them. A carriage return counts as a
  // blank, so scripts with CRLF line ends read the same: " a  b\r" gives "a" and "b".
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
    // Trailing blanks leave an empty word at the end of the text, which is not kept.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Runs at most one family command per call. The loop goes on by itself just for lines that start
// no work on the host: blank lines, comments, "frames", unknown commands and an "advance" that
// failed.
void step(void* context) {
  auto* run = static_cast<Run*>(context);
  if (run->stopping) return;
  // Comes before the next line runs, so that what the last command and its queued work did to the
  // pages is printed ahead of the next line's output.
  printWebViewActivity(run->session);
  while (run->next < run->lines.size()) {
    const size_t index = run->next++;
    Line line;
    // Counts from 1 and includes blank and comment lines, so the number in an error matches the
    // line in the script.
    line.number = index + 1;
    line.words = splitWords(run->lines[index]);
    if (line.words.empty() || line.words[0].starts_with("#")) continue;
    const std::string_view command = line.words[0];
    if (command == "advance") {
      const auto ms = line.words.size() == 2 ? parseUnsigned(line.words[1]) : std::nullopt;
      if (!ms) {
        fail(line, "advance MS");
        continue;
      }
      // The clock runs on through every timer due before the deadline.
      const uint64_t token = run->session.object().application().scheduleTimer(
          *ms * 1'000'000, false, [](void* c, const standin::TimerFiring&) { step(c); }, run, 0);
      if (token == 0) fail(line, "the timer table is full");
      // The timer's callback calls step, so nothing is posted here; a posted step as well would
      // run the next line before the deadline. The delay is in nanoseconds: "advance 5" asks for
      // 5,000,000.
      if (token != 0) return;
      continue;
    }
    if (command == "frames") {
      if (line.words.size() != 2 || (line.words[1] != "on" && line.words[1] != "off")) {
        fail(line, "frames on|off");
        continue;
      }
      // Takes effect at once for the events that follow and queues nothing, so the loop can read
      // on.
      run->frames = line.words[1] == "on";
      continue;
    }
    // Once a surface is made, the input lines (a "key" among them) are its own.
    if (!runSurfaceCommand(run->session, line) && !runMenuCommand(run->session, line) &&
        !runDialogCommand(run->session, line) && !runViewCommand(run->session, line) &&
        !runSlotCommand(run->session, line) && !runAssetCommand(run->session, line) &&
        !runPageCommand(run->session, line) && !runWebViewCommand(run->session, line) &&
        !runVideoCommand(run->session, line) && !runAudioCommand(run->session, line) &&
        !runAccessibilityNodeCommand(run->session, line) && !runScrollDriverCommand(run->session, line)) {
      // The chain stops at the first family that answers true, so this is reached when each of
      // them has declined the word.
      fail(line, "unknown command " + std::string(command));
      continue;
    }
    // Also reached when a family refused the arguments: it has printed the error itself and still
    // answered true.
    continueLater(*run);
    return;
  }
  // An empty script, or one of comments alone, gets here in the first step.
  finish(*run);
}

void printHelp() {
  std::fputs(
      "usage: vorlin-host-script [--name NAME] [--display NAME] [--version V] [--about TEXT] [--web] < SCRIPT\n"
      "       vorlin-host-script --page-script   (prints the embedded page script)\n"
      "       vorlin-host-script --covered-script   (prints the embedded covered-rect function)\n"
      "Runs the macOS host on the stand-in with the virtual clock. Lines:\n",
      stdout);
  // Each family keeps its usage text beside its commands. A new family needs a line here and a
  // place in the chain in step.
  std::fputs(kCoreUsage, stdout);
  std::fputs(kMenuUsage, stdout);
  std::fputs(kDialogUsage, stdout);
  std::fputs(kViewUsage, stdout);
  std::fputs(kSlotUsage, stdout);
  std::fputs(kAssetUsage, stdout);
  std::fputs(kPageUsage, stdout);
  std::fputs(kWebViewUsage, stdout);
  std::fputs(kVideoUsage, stdout);
  std::fputs(kAudioUsage, stdout);
  std::fputs(kSurfaceUsage, stdout);
  std::fputs(kAccessibilityNodeUsage, stdout);
  std::fputs(kScrollDriverUsage, stdout);
  std::fputs(
      "Output: 'event KIND NAME=VALUE…' per host event, 'call …' per platform call the stand-in recorded,\n"
      "'result …' per answer, 'error N: …' for a line that could not run,\n"
      "'audio KIND POSITION DURATION PLAYING BUFFERING [BANDS]' per audio event.\n",
      stdout);
}

}  // namespace

// Flushes after each line, so a reader on a pipe sees the output up to the moment the program
// ends, even if it ends abruptly.
void out(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Prints and nothing more; the caller has to leave the line itself.
void fail(const Line& line, std::string_view why) {
  out("error " + std::to_string(line.number) + ": " + std::string(why));
}

host::VorlinAppKitHost& Session::object() const { return *static_cast<host::VorlinAppKitHost*>(host); }

std::optional<std::string> decodeWord(std::string_view word) {
  // The code point form must be the whole word: "U+41" gives "A" and "U+00E9" gives the bytes C3
  // A9. A bare "U+" is too short and is taken as plain text.
  if (word.size() > 2 && word.starts_with("U+")) {
    uint32_t cp = 0;
    const auto [p, ec] = std::from_chars(word.data() + 2, word.data() + word.size(), cp, 16);
    // Refuses words with no hex digits or with something after them, and the surrogates D800 to
    // DFFF, which have no UTF-8 form.
    if (ec != std::errc{} || p != word.data() + word.size() || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    char bytes[4];
    return std::string(bytes, utf8::encode(cp, bytes));
  }
  std::string s;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      s += word[i];
      continue;
    }
    // Two characters must follow the percent sign: in "a%2" the index is 1 and the size 3, so the
    // word is refused.
    if (i + 2 >= word.size()) return std::nullopt;
    unsigned v = 0;
    const auto [p, ec] = std::from_chars(word.data() + i + 1, word.data() + i + 3, v, 16);
    // Both characters must have been read as digits; "%2g" stops after one and is refused.
    if (ec != std::errc{} || p != word.data() + i + 3) return std::nullopt;
    s += static_cast<char>(v);
    i += 2;
  }
  return s;
}

std::string encodeWord(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // The test is on the unsigned byte, since a plain char may be negative above 0x7F. '%' is
    // escaped so that it reads back, and '=' because it parts name from value: "a b=" becomes
    // "a%20b%3D".
    if (b <= 0x20 || b >= 0x7F || c == '%' || c == '=') {
      s += '%';
      s += kHex[b >> 4];
      s += kHex[b & 0xF];
    } else {
      s += c;
    }
  }
  return s;
}

std::string numberText(double v) {
  char buf[64];
  // Without a precision to_chars gives the shortest form, so 800.0 prints as "800". 64 bytes hold
  // any double in that form.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::optional<uint64_t> parseUnsigned(std::string_view word) {
  uint64_t v = 0;
  const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // The whole word must be the number: an empty word, a sign, trailing text as in "12px" and a
  // value beyond 64 bits all give nothing.
  if (ec != std::errc{} || p != word.data() + word.size()) return std::nullopt;
  return v;
}

std::optional<double> parseNumber(std::string_view word) {
  double v = 0;
  const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc{} || p != word.data() + word.size()) return std::nullopt;
  return v;
}

std::optional<uint32_t> parseModifiers(std::string_view word) {
  if (word == "0" || word == "-") return 0u;
  // A number is taken as the mask itself, without a check of its bits.
  if (const auto n = parseUnsigned(word)) return static_cast<uint32_t>(*n);
  uint32_t mask = 0;
  size_t i = 0;
  // Runs up to and including the size, so that an empty word or a trailing '+' yields an empty
  // name and is refused. In "command+shift" i goes 0, 8, 14 and the loop ends past size 13.
  while (i <= word.size()) {
    const size_t end = std::min(word.find('+', i), word.size());
    const std::string_view name = word.substr(i, end - i);
    if (name == "primary") {
      mask |= VorlinAppKitModifierPrimary;
    } else if (name == "command") {
      mask |= VorlinAppKitModifierCommand;
    } else if (name == "control") {
      mask |= VorlinAppKitModifierControl;
    } else if (name == "option") {
      mask |= VorlinAppKitModifierOption;
    } else if (name == "shift") {
      mask |= VorlinAppKitModifierShift;
    } else {
      return std::nullopt;
    }
    i = end + 1;
  }
  return mask;
}

size_t Line::positionalCount() const {
  size_t n = 0;
  for (size_t i = 1; i < words.size(); ++i) {
    // An '=' anywhere in a word ends the count, so a positional text needs it as %3D. A bare flag
    // before the first option is counted.
    if (words[i].find('=') != std::string_view::npos) break;
    ++n;
  }
  return n;
}

std::optional<std::string> Line::text(size_t i) const {
  // A missing word and a malformed one both come out as nothing, so callers need one test for
  // both.
  if (i == 0 || i >= words.size()) return std::nullopt;
  return decodeWord(words[i]);
}

std::optional<std::string> Line::option(std::string_view name) const {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    // The '=' must follow the name directly, so "window" does not match "windows=1". The first
    // match wins, and "window=" gives an empty text, not nothing.
    if (w.size() > name.size() && w.starts_with(name) && w[name.size()] == '=') {
      return decodeWord(w.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

// Compares the raw words, so a positional text spelled like the flag counts as the flag.
bool Line::flag(std::string_view name) const {
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == name) return true;
  }
  return false;
}

}  // namespace vorlin::tools::host_script

int main(int argc, char** argv) {
  using namespace vorlin::tools::host_script;
  std::string name = "demo", display, version, about;
  bool web = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Moves i on when a value follows. Without one i stays, so the error message names the option
    // itself.
    const auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--help") {
      printHelp();
      return 0;
    }
    if (a == "--page-script" || a == "--covered-script") {
      // The embedded bytes exactly, for the scripts' own tests.
      const std::string_view text =
          a == "--page-script" ? vorlin::host::pageScriptText() : vorlin::host::coveredRectsScriptText();
      // Checks both the write and the flush, so output cut short ends with exit code 1.
      return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
    }
    bool ok = true;
    if (a == "--name") {
      ok = value(name);
    } else if (a == "--display") {
      ok = value(display);
    } else if (a == "--version") {
      ok = value(version);
    } else if (a == "--about") {
      ok = value(about);
    } else if (a == "--web") {
      web = true;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "vorlin-host-script: bad argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  Run run;
  // The script is read to its end before the host exists, so no step waits for input on the main
  // queue.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  size_t at = 0;
  while (at < input.size()) {
    // A last line without a line break still counts, and a final line break adds no empty line:
    // "a\nb" and "a\nb\n" both give two lines.
    const size_t end = std::min(input.find('\n', at), input.size());
    run.lines.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  // Must come before the host is made, since the mode applies to applications created afterwards.
  vorlin::standin::setClockModeForNewApplications(vorlin::standin::ClockMode::virtual_time);
  static constexpr char kTitle[] = "Script";
  static constexpr char kLabel[] = "main";
  run.session.host =
      vorlin_appkit_create(name.data(), name.size(), display.data(), display.size(), version.data(), version.size(),
                           about.data(), about.size(), web ? 1 : 0, kTitle, sizeof kTitle - 1, nullptr, 0, nullptr, 0,
                           kLabel, sizeof kLabel - 1, 0, 0, 800, 600, 0, 1, 0, 0, 0);
  if (run.session.host == nullptr) {
    std::fputs("vorlin-host-script: the host could not be made\n", stderr);
    return 1;
  }
  // Set after the host is made, so the calls of its creation are not printed.
  vorlin::standin::call_log::setSink(&onCall, nullptr);
  startWebViewBridge(run.session);
  // The first step has to be queued before the loop starts, as the later ones are queued from
  // within steps.
  continueLater(run);
  vorlin_appkit_run(run.session.host, &onEvent, &run);
  // Taken off before the host is destroyed, so the teardown prints no calls.
  vorlin::standin::call_log::setSink(nullptr, nullptr);
  vorlin_appkit_destroy(run.session.host);
  return 0;
}
