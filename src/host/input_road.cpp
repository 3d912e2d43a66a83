/*
 * Parses one line of text into a Step and turns steps into key events or surface input. parseLine
 * takes off an optional surface label, reads the keyword and splits the rest into words for
 * parseInput, parsePost or parseAccessibility; a malformed or leftover word fails the whole line.
 * What they read are slices of the line, or of the caller's buffer where TextDecoder writes, so
 * both must stay in place while the step is used. fillKeyEvent and fillSurfaceInput then carry a
 * parsed step into the event structures.
 */
#include "host/input_road.hpp"

#include <charconv>
#include <cmath>

#include "host/shortcut_keys.hpp"
#include "host/vorlin_appkit.h"

namespace vorlin::host::input_road {
namespace {

// A word beyond the sixteenth fails the line. Modifiers count too, as they are taken out only
// after the split.
constexpr size_t kMaxWords = 16;

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// Printable ASCII without spaces: what a key name, a label after "@" or an
// unquoted name may hold.
bool isWordByte(char c) noexcept { return c > 0x20 && c < 0x7F; }

// The first `count` items are slices of the split text in their order, with the quotes of a quoted
// name still on them.
struct Words {
  std::string_view at[kMaxWords];
  size_t count = 0;
};

// Splits at blanks; a word starting name=" runs to the next quote, blanks
// included. Nothing when a quote is not closed or the words do not fit.
std::optional<Words> splitWords(std::string_view s) noexcept {
  Words w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i == s.size()) break;
    const size_t start = i;
    if (s.substr(i).starts_with("name=\"")) {
      // The search starts after the six bytes of name=" so that it finds the closing quote. There
      // is no escape for a quote, so a label cannot contain one.
      const size_t close = s.find('"', i + 6);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
      // The closing quote must end the word: name="Save as" is one word, while name="Save"x fails.
      if (i < s.size() && !isBlank(s[i])) return std::nullopt;
    } else {
      while (i < s.size() && !isBlank(s[i])) ++i;
    }
    if (w.count == kMaxWords) return std::nullopt;
    w.at[w.count++] = s.substr(start, i - start);
  }
  return w;
}

// A finite number that fills the whole word, at most kMaxCoordinate in magnitude. from_chars
// ignores the locale; the end check turns away "12px", and isfinite the "inf" and "nan" that
// from_chars reads.
std::optional<double> number(std::string_view s) noexcept {
  double v = 0;
  if (s.empty() || s[0] == '+') return std::nullopt;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || !std::isfinite(v) || std::fabs(v) > kMaxCoordinate) {
    return std::nullopt;
  }
  return v;
}

// An unsigned number that fills the whole word and is at most `most`. A minus sign does not parse
// for the unsigned types used here, and overflow is an error rather than a wrap: 65536 fails as
// uint16_t.
template <class T>
std::optional<T> whole(std::string_view s, T most) noexcept {
  T v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size() || v > most) return std::nullopt;
  return v;
}

// Callers must test for -1 before they combine two digits into a byte.
int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes hex pairs into the text buffer after what the line already used.
class TextDecoder {
 public:
  // The use count starts at 0, so a decoder for the next line over the same buffer overwrites the
  // text of the line before.
  explicit TextDecoder(std::span<char, kTextCapacity> buffer) noexcept : buffer_(buffer) {}
  std::optional<std::string_view> decode(std::string_view hex) noexcept {
    // Empty text, an odd digit and more bytes than remain are refused before anything is written.
    // "4869" gives the two bytes "Hi".
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > buffer_.size() - used_) return std::nullopt;
    char* out = buffer_.data() + used_;
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int hi = hexDigit(hex[i]);
      const int lo = hexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out[i / 2] = static_cast<char>(hi * 16 + lo);
    }
    // Moves on only once the whole word has decoded. A second text of the same line lands after
    // the first, so a key step's text and characters do not overwrite each other.
    used_ += hex.size() / 2;
    return std::string_view(out, hex.size() / 2);
  }
  // A word with %XX escapes; nothing when an escape is cut short or not hex.
  std::optional<std::string_view> unescape(std::string_view word) noexcept {
    char* out = buffer_.data() + used_;
    size_t n = 0;
    for (size_t i = 0; i < word.size(); ++i, ++n) {
      // Tested before each byte is written, so a word that fills the buffer exactly still passes.
      if (n == buffer_.size() - used_) return std::nullopt;
      if (word[i] != '%') {
        out[n] = word[i];
        continue;
      }
      // An escape needs the percent sign and two digits: a word ending in "%4" has only two bytes
      // left and fails.
      if (word.size() - i < 3) return std::nullopt;
      const int hi = hexDigit(word[i + 1]);
      const int lo = hexDigit(word[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out[n] = static_cast<char>(hi * 16 + lo);
      // Together with the loop's own step this passes the three bytes of the escape while `n`
      // grows by one: "a%20b" gives three bytes.
      i += 2;
    }
    used_ += n;
    return std::string_view(out, n);
  }

 private:
  std::span<char, kTextCapacity> buffer_;
  size_t used_ = 0;
};

bool nameFits(std::string_view s) noexcept {
  if (s.empty() || s.size() > kMaxNameBytes) return false;
  for (const char c : s) {
    if (!isWordByte(c)) return false;
  }
  return true;
}

// The label of a name=TEXT word (quoted or not); nothing for any other word.
std::optional<std::string_view> nameValue(std::string_view word) noexcept {
  if (!word.starts_with("name=")) return std::nullopt;
  std::string_view v = word.substr(5);
  if (v.starts_with('"')) {
    // A lone quote both starts and ends with a quote, so the size test makes sure that there are
    // two of them.
    if (v.size() < 2 || !v.ends_with('"')) return std::nullopt;
    v = v.substr(1, v.size() - 2);
    if (v.empty() || v.size() > kMaxNameBytes) return std::nullopt;
    for (const char c : v) {
      // Where char is signed, bytes from 0x80 up are negative; the cast keeps them from counting
      // as control bytes, so UTF-8 labels pass.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
    return v;
  }
  if (!nameFits(v)) return std::nullopt;
  return v;
}

// A point from the words at `i`: "X Y" or name=TEXT; advances `i`.
std::optional<Point> point(const std::string_view* w, size_t n, size_t& i) noexcept {
  // The name is tried first. A named point carries 0, 0 as its coordinates, so users must look at
  // the name before they trust them. On failure `i` has not moved.
  if (i < n) {
    if (const auto name = nameValue(w[i])) {
      ++i;
      return Point{0, 0, *name};
    }
  }
  if (i + 2 > n) return std::nullopt;
  const auto x = number(w[i]);
  const auto y = number(w[i + 1]);
  if (!x || !y) return std::nullopt;
  i += 2;
  return Point{*x, *y, {}};
}

std::optional<uint32_t> modifierOfWord(std::string_view w) noexcept {
  if (w == "+shift") return VorlinAppKitModifierShift;
  if (w == "+control") return VorlinAppKitModifierControl;
  if (w == "+option") return VorlinAppKitModifierOption;
  // Command sets two bits and "+primary" only one. modifierFlagsOf maps both to the same flag, but
  // fillSurfaceInput passes the bits on unchanged, so the difference shows there.
  if (w == "+command") return VorlinAppKitModifierCommand | VorlinAppKitModifierPrimary;
  if (w == "+primary") return VorlinAppKitModifierPrimary;
  return std::nullopt;
}

std::optional<uint32_t> phaseOfName(std::string_view w) noexcept {
  namespace phase = standin::event_phase;
  if (w == "began") return phase::began;
  if (w == "stationary") return phase::stationary;
  if (w == "changed") return phase::changed;
  if (w == "ended") return phase::ended;
  if (w == "cancelled") return phase::cancelled;
  if (w == "may-begin") return phase::may_begin;
  return std::nullopt;
}

// Nothing here only means that the keyword is no pointer step; parseInput then tries its other
// keywords.
std::optional<uint32_t> pointerKind(std::string_view k) noexcept {
  if (k == "down") return VorlinAppKitInputKindPointerDown;
  if (k == "up") return VorlinAppKitInputKindPointerUp;
  if (k == "move") return VorlinAppKitInputKindPointerMove;
  if (k == "drag") return VorlinAppKitInputKindPointerDrag;
  if (k == "exit") return VorlinAppKitInputKindPointerExit;
  return std::nullopt;
}

// The rest of the line after the keyword and one space: a path.
std::optional<std::string_view> pathAfter(std::string_view rest) noexcept {
  // Two bytes at least, so that path[0] exists below. The path runs to the end of the line with
  // its inner and trailing blanks, but a second blank before it is refused.
  if (rest.size() < 2 || rest[0] != ' ') return std::nullopt;
  const std::string_view path = rest.substr(1);
  for (const char c : path) {
    if (c == '\0' || c == '\n') return std::nullopt;
  }
  if (isBlank(path[0])) return std::nullopt;
  return path;
}

// The words of an input step, the modifiers taken out.
bool takeModifiers(Words& w, Step& s) noexcept {
  // Kept words move down in place, which works because `kept` never passes `i`. Modifiers may
  // therefore stand anywhere after the keyword: "10 +shift 20" becomes "10 20".
  size_t kept = 0;
  for (size_t i = 0; i < w.count; ++i) {
    if (w.at[i].starts_with('+')) {
      const auto m = modifierOfWord(w.at[i]);
      if (!m) return false;
      s.modifiers |= *m;
    } else {
      w.at[kept++] = w.at[i];
    }
  }
  w.count = kept;
  return true;
}

// Takes the words by value because takeModifiers compacts them. The step is filled along the way,
// so a false answer leaves it half written and parseLine drops it.
bool parseInput(std::string_view keyword, Words w, TextDecoder& texts, Step& s) noexcept {
  if (!takeModifiers(w, s)) return false;
  const std::string_view* a = w.at;
  const size_t n = w.count;
  s.kind = StepKind::input;
  size_t i = 0;
  if (const auto kind = pointerKind(keyword)) {
    s.inputKind = *kind;
    const auto p = point(a, n, i);
    if (!p) return false;
    s.point = *p;
    // The button counts only as the last two words, with a number of at most 31. Anything else
    // after the point fails the test below.
    if (i + 2 == n && a[i] == "button") {
      const auto b = whole<uint32_t>(a[i + 1], 31);
      if (!b) return false;
      s.button = *b;
      i += 2;
    }
    return i == n;
  }
  if (keyword == "wheel") {
    s.inputKind = VorlinAppKitInputKindWheel;
    const auto p = point(a, n, i);
    if (!p || i + 2 > n) return false;
    const auto dx = number(a[i]);
    const auto dy = number(a[i + 1]);
    if (!dx || !dy) return false;
    s.point = *p;
    s.deltaX = *dx;
    s.deltaY = *dy;
    // A trackpad gesture's phase and momentum phase, each at most once.
    for (i += 2; i + 2 <= n; i += 2) {
      const auto bits = phaseOfName(a[i + 1]);
      if (!bits) return false;
      if (a[i] == "phase" && s.phase == 0) {
        s.phase = *bits;
      } else if (a[i] == "momentum" && s.momentumPhase == 0) {
        s.momentumPhase = *bits;
      } else {
        return false;
      }
    }
    // An option without its value stops the loop early: for "5 5 0 -3 phase" `i` stays at 4 while
    // `n` is 5, and the line fails.
    return i == n;
  }
  if (keyword == "key") {
    if (n < 2 || (a[0] != "down" && a[0] != "up")) return false;
    s.inputKind = a[0] == "down" ? VorlinAppKitInputKindKeyDown : VorlinAppKitInputKindKeyUp;
    if (!nameFits(a[1])) return false;
    s.keyName = a[1];
    bool hasText = false, hasChars = false;
    for (i = 2; i + 2 <= n; i += 2) {
      // Both options carry hex, so the value is decoded before its label is looked at. An unknown
      // or repeated label still fails the line.
      const auto t = texts.decode(a[i + 1]);
      if (!t) return false;
      if (a[i] == "text" && !hasText) {
        s.text = *t;
        hasText = true;
      } else if (a[i] == "chars" && !hasChars && t->size() <= kMaxKeyCharactersBytes) {
        s.keyCharacters = *t;
        hasChars = true;
      } else {
        return false;
      }
    }
    return i == n;
  }
  if (keyword == "text") {
    s.inputKind = VorlinAppKitInputKindTextInsert;
    if (n != 1) return false;
    const auto t = texts.decode(a[0]);
    if (!t) return false;
    s.text = *t;
    return true;
  }
  if (keyword == "compose") {
    s.inputKind = VorlinAppKitInputKindCompositionUpdate;
    if (n != 1 && n != 2) return false;
    const auto t = texts.decode(a[0]);
    if (!t) return false;
    s.text = *t;
    if (n == 2) {
      const auto c = whole<uint64_t>(a[1], kTextCapacity);
      if (!c) return false;
      // The flag tells a cursor at 0 from no cursor at all.
      s.hasCompositionCursor = true;
      s.compositionCursor = *c;
    }
    return true;
  }
  if (keyword == "commit") {
    s.inputKind = VorlinAppKitInputKindCompositionCommit;
    if (n > 1) return false;
    // A bare commit is valid and sets no text. A word, when given, must decode to at least one
    // byte.
    if (n == 1) {
      const auto t = texts.decode(a[0]);
      if (!t) return false;
      s.text = *t;
    }
    return true;
  }
  if (keyword == "cancel") {
    s.inputKind = VorlinAppKitInputKindCompositionCancel;
    return n == 0;
  }
  if (keyword == "pinch") {
    if (n < 2) return false;
    if (a[0] == "begin") {
      s.inputKind = VorlinAppKitInputKindPinchBegin;
      s.phase = standin::event_phase::began;
    } else if (a[0] == "change") {
      s.inputKind = VorlinAppKitInputKindPinchChange;
      s.phase = standin::event_phase::changed;
    } else if (a[0] == "end") {
      s.inputKind = VorlinAppKitInputKindPinchEnd;
      s.phase = standin::event_phase::ended;
    } else if (a[0] == "cancel") {
      // A cancelled pinch shares the input kind of a finished one; only the phase tells them
      // apart.
      s.inputKind = VorlinAppKitInputKindPinchEnd;
      s.phase = standin::event_phase::cancelled;
    } else {
      return false;
    }
    const auto m = number(a[1]);
    if (!m) return false;
    s.magnification = *m;
    // The point follows the action and the magnification, as in "pinch change 0.5 10 20", and must
    // use up the remaining words.
    i = 2;
    const auto p = point(a, n, i);
    if (!p || i != n) return false;
    s.point = *p;
    return true;
  }
  return false;
}

// ORIGIN: inline, about, or SCHEME://HOST[:PORT] (the host may be empty).
bool parseOrigin(std::string_view w, Step& s) noexcept {
  // An inline origin succeeds without touching the origin fields.
  if (w == "inline") return true;
  if (w == "about") {
    s.originProtocol = w;
    return true;
  }
  const size_t sep = w.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  s.originProtocol = w.substr(0, sep);
  std::string_view rest = w.substr(sep + 3);
  if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    const auto port = whole<uint16_t>(rest.substr(colon + 1), UINT16_MAX);
    if (!port) return false;
    s.originPort = *port;
    rest = rest.substr(0, colon);
  }
  s.originHost = rest;
  return true;
}

bool parsePost(const Words& w, TextDecoder& texts, Step& s) noexcept {
  s.kind = StepKind::post;
  // The words are the web view's name, the origin, the escaped message and an optional window=ID.
  // The message is a single word, so its blanks have to be written as %20.
  if (w.count != 3 && w.count != 4) return false;
  if (!nameFits(w.at[0]) || !parseOrigin(w.at[1], s)) return false;
  s.webView = w.at[0];
  const auto json = texts.unescape(w.at[2]);
  // Only an empty message is refused; whether the text is valid JSON is not checked here.
  if (!json || json->empty()) return false;
  s.text = *json;
  if (w.count == 4) {
    if (!w.at[3].starts_with("window=")) return false;
    const auto id = whole<uint64_t>(w.at[3].substr(7), UINT64_MAX);
    if (!id || *id == 0) return false;
    s.windowId = *id;
  }
  return true;
}

bool parseAccessibility(const Words& w, TextDecoder& texts, Step& s) noexcept {
  s.kind = StepKind::accessibility;
  if (w.count < 2) return false;
  const auto action = accessibilityActionOfName(w.at[0]);
  const auto name = nameValue(w.at[1]);
  // Both the action and the label are required, in this order: "a11y press name=Save".
  if (!action || !name) return false;
  s.action = *action;
  s.point.name = *name;
  bool hasText = false;
  for (size_t i = 2; i < w.count; ++i) {
    const std::string_view word = w.at[i];
    // The options may come in either order, each once; a repeated one falls through to the last
    // branch and fails.
    if (word.starts_with("text=") && !hasText) {
      const auto t = texts.decode(word.substr(5));
      if (!t) return false;
      s.text = *t;
      hasText = true;
    } else if (word.starts_with("range=") && !s.hasRange) {
      const std::string_view r = word.substr(6);
      const size_t comma = r.find(',');
      if (comma == std::string_view::npos) return false;
      const auto a = whole<uint64_t>(r.substr(0, comma), UINT64_MAX);
      const auto b = whole<uint64_t>(r.substr(comma + 1), UINT64_MAX);
      // Both ends must be given: "range=2," fails, since `whole` refuses empty text.
      if (!a || !b) return false;
      s.hasRange = true;
      s.rangeStart = *a;
      s.rangeEnd = *b;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// The answer is the name's position in the table ("focus" 0, "press" 1, "dismiss" 10), so the
// order is part of the contract: a name inserted in the middle renumbers those after it. Names
// match by exact case.
std::optional<uint32_t> accessibilityActionOfName(std::string_view name) noexcept {
  static constexpr std::string_view kNames[] = {"focus",     "press",      "toggle",        "increment",
                                                "decrement", "set_text",   "set_selection", "select",
                                                "drag",      "drop_files", "dismiss"};
  for (uint32_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

std::optional<Step> parseLine(std::string_view line, std::span<char, kTextCapacity> textBuffer) noexcept {
  // One trailing carriage return is dropped so that lines ending in CR LF can be read; any other
  // one fails the check below.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxLineBytes) return std::nullopt;
  for (const char c : line) {
    if (c == '\0' || c == '\r' || c == '\n') return std::nullopt;
  }
  size_t lead = 0;
  while (lead < line.size() && isBlank(line[lead])) ++lead;
  line.remove_prefix(lead);
  Step s;
  // Blank lines and comments succeed with an untouched step, which keeps the empty answer for
  // malformed lines.
  if (line.empty() || line[0] == '#') return s;

  // "@LABEL" names the surface; the keyword follows it.
  if (line[0] == '@') {
    size_t end = 1;
    while (end < line.size() && !isBlank(line[end])) ++end;
    // The label is kept without its "@". A bare "@" gives an empty label, which nameFits refuses.
    s.surface = line.substr(1, end - 1);
    if (!nameFits(s.surface) || s.surface.size() > 64) return std::nullopt;
    line.remove_prefix(end);
    while (!line.empty() && isBlank(line[0])) line.remove_prefix(1);
    if (line.empty()) return std::nullopt;
  }
  size_t k = 0;
  while (k < line.size() && !isBlank(line[k])) ++k;
  const std::string_view keyword = line.substr(0, k);
  const std::string_view rest = line.substr(k);
  // The split comes before the keyword is looked at, so the word limit and the quote rule hold for
  // the text of a path as well.
  const auto words = splitWords(rest);
  if (!words) return std::nullopt;
  const bool onSurface = !s.surface.empty();

  if (keyword == "sleep") {
    s.kind = StepKind::sleep;
    // Sleep is not tied to a surface, so a label in front of it fails the line.
    if (onSurface || words->count != 1) return std::nullopt;
    const auto ms = whole<uint32_t>(words->at[0], kMaxSleepMs);
    if (!ms) return std::nullopt;
    s.sleepMs = *ms;
    return s;
  }
  if (keyword == "quit") {
    s.kind = StepKind::quit;
    if (onSurface || words->count != 0) return std::nullopt;
    return s;
  }
  if (keyword == "snapshot" || keyword == "screenshot") {
    s.kind = keyword == "snapshot" ? StepKind::snapshot : StepKind::screenshot;
    // A screenshot may name a surface; a snapshot may not.
    if (onSurface && s.kind == StepKind::snapshot) return std::nullopt;
    // Taken from the raw rest rather than from the words, so that blanks inside the path survive.
    const auto path = pathAfter(rest);
    if (!path) return std::nullopt;
    s.path = *path;
    return s;
  }
  TextDecoder texts(textBuffer);
  if (keyword == "post") {
    if (onSurface || !parsePost(*words, texts, s)) return std::nullopt;
    return s;
  }
  if (keyword == "a11y") {
    if (!parseAccessibility(*words, texts, s)) return std::nullopt;
    return s;
  }
  // Any keyword not handled above ends up here, and parseInput refuses the ones it does not know.
  if (!parseInput(keyword, *words, texts, s)) return std::nullopt;
  return s;
}

namespace {

// The US layout's shifted characters of the digit and symbol keys.
constexpr std::string_view kUnshifted = "1234567890-=[]\\;',./`";
// Pairs with kUnshifted by position, so both must keep the same length and order: "2" at index 1
// gives "@".
constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"<>?~";

}  // namespace

// Command and Primary become one flag, so "+command" and "+primary" give a key event the same
// flags.
uint64_t modifierFlagsOf(uint32_t modifiers) noexcept {
  namespace flag = standin::modifier_flag;
  uint64_t flags = 0;
  if ((modifiers & (VorlinAppKitModifierCommand | VorlinAppKitModifierPrimary)) != 0) flags |= flag::command;
  if ((modifiers & VorlinAppKitModifierControl) != 0) flags |= flag::control;
  if ((modifiers & VorlinAppKitModifierOption) != 0) flags |= flag::option;
  if ((modifiers & VorlinAppKitModifierShift) != 0) flags |= flag::shift;
  return flags;
}

// Meant for key steps: any input kind but key-up is filled in as key-down. False when either text
// is refused by the event's assign.
bool fillKeyEvent(const Step& step, standin::InputEvent& e) noexcept {
  e.type = step.inputKind == VorlinAppKitInputKindKeyUp ? standin::InputEventType::key_up
                                                        : standin::InputEventType::key_down;
  e.modifierFlags = modifierFlagsOf(step.modifiers);
  const bool shift = (step.modifiers & VorlinAppKitModifierShift) != 0;
  // `chars` may come to point into this array, so it has to live until the last assign below.
  char bytes[standin::EventText::kCapacity];
  std::string_view chars = step.keyCharacters;
  // Characters given in the step are used as they are, and Shift does not change them.
  if (chars.empty()) {
    // A named key types its character (the menus' key equivalent of it).
    const std::string_view named = VorlinMenuKeyEquivalent(step.keyName);
    chars = named.empty() ? step.keyName : named;
    // Shift types the key's other character: an upper-case letter, a
    // digit's or symbol's shifted one.
    if (shift && named.empty() && chars.size() == 1) {
      const char c = chars[0];
      // With Shift held "1" becomes "!" and "a" becomes "A"; a character in neither group, such as
      // "A", stays.
      const size_t at = kUnshifted.find(c);
      bytes[0] = at != std::string_view::npos ? kShifted[at]
                 : c >= 'a' && c <= 'z'       ? static_cast<char>(c - 'a' + 'A')
                                              : c;
      chars = std::string_view(bytes, 1);
    }
  }
  if (!e.charactersIgnoringModifiers.assign(chars)) return false;
  // What the key types: the given text, else its own characters when no
  // modifier but Shift is held.
  std::string_view typed = step.text;
  // With Command, Control or Option held and no text given, the key types nothing: "c" with
  // "+command" leaves `characters` empty while `charactersIgnoringModifiers` holds "c".
  if (typed.empty() && (e.modifierFlags & ~standin::modifier_flag::shift) == 0) typed = chars;
  return e.characters.assign(typed);
}

// The position comes as arguments because a step's point may be just a name. The texts are passed
// as pointer and length without a copy, so the bytes behind the step must outlive the use of the
// event.
void fillSurfaceInput(const Step& step, double x, double y, VorlinAppKitEvent& e) noexcept {
  const auto text = [](std::string_view v) noexcept { return VorlinAppKitText{v.data(), v.size()}; };
  e.kind = VorlinAppKitEventKindSurfaceInput;
  e.inputKind = step.inputKind;
  e.modifiers = step.modifiers;
  e.x = x;
  e.y = y;
  e.button = step.button;
  e.deltaX = step.deltaX;
  e.deltaY = step.deltaY;
  e.scale = step.magnification;
  e.keyName = text(step.keyName);
  e.inputText = text(step.text);
  e.hasCompositionCursor = step.hasCompositionCursor ? 1 : 0;
  e.compositionCursor = step.compositionCursor;
}

}  // namespace vorlin::host::input_road
