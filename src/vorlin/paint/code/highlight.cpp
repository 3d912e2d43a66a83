#include "vorlin/paint/code/highlight.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/root/utf8.hpp"

namespace vorlin::code {

namespace {

using Lang = CodeLanguage;
constexpr size_t kNone = std::string_view::npos;

constexpr bool isBlank(uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isAsciiLetter(uint8_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isHexDigit(uint8_t c) noexcept { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool isWordByte(uint8_t c) noexcept {
  return isAsciiLetter(c) || isDigit(c) || c == '$' || c == '@' || c == '_';
}
constexpr bool isWordStart(uint8_t c) noexcept { return isAsciiLetter(c) || c == '$' || c == '@' || c == '_'; }

bool isMarkup(Lang language) noexcept {
  return language == Lang::html || language == Lang::jsx || language == Lang::tsx;
}

bool hasBlockComments(Lang language) noexcept {
  switch (language) {
    case Lang::keyword_map:
    case Lang::javascript:
    case Lang::typescript:
    case Lang::rust:
    case Lang::c_family:
    case Lang::go:
    case Lang::css:
    case Lang::sql:
    case Lang::jsx:
    case Lang::tsx:
      return true;
    default:
      return false;
  }
}

bool hasSlashLineComments(Lang language) noexcept {
  return hasBlockComments(language) && language != Lang::css && language != Lang::sql;
}

size_t findByte(std::string_view text, size_t from, char byte) noexcept {
  if (from >= text.size()) return kNone;
  const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
}

inline bool startsWith(std::string_view text, size_t at, std::string_view prefix) noexcept {
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (text[at + i] != prefix[i]) return false;
  }
  return true;
}

uint8_t byteAt(std::string_view text, size_t at) noexcept { return static_cast<uint8_t>(text[at]); }

// YAML's mapping-key scan as a machine over bytes: the state before a byte.
// `found` and `failed` end it: the byte just read is the colon that ends the
// key, or a byte no key reaches past. A scan that reaches the end of the
// text fails too.
enum class KeyScan : uint8_t { plain, doubleQuoted, escaped, singleQuoted, quoteDoubled, found, failed };
constexpr size_t kKeyScanStates = 5;  // the states before `found`

// The state after the byte at `i`, read in state `s` (never a final one).
KeyScan keyScanStep(std::string_view text, size_t i, KeyScan s) noexcept {
  const uint8_t c = byteAt(text, i);
  switch (s) {
    case KeyScan::escaped:
      return KeyScan::doubleQuoted;
    case KeyScan::quoteDoubled:
      return KeyScan::singleQuoted;
    case KeyScan::doubleQuoted:
      return c == '\\' ? KeyScan::escaped : c == '"' ? KeyScan::plain : KeyScan::doubleQuoted;
    case KeyScan::singleQuoted:
      if (c != '\'') return KeyScan::singleQuoted;
      // A doubled quote stands for one and stays inside.
      return i + 1 < text.size() && text[i + 1] == '\'' ? KeyScan::quoteDoubled : KeyScan::plain;
    default:
      break;
  }
  if (c == '"') return KeyScan::doubleQuoted;
  if (c == '\'') return KeyScan::singleQuoted;
  if (c == ']' || c == '}' || c == '\n' || c == '\r' || c == ',') return KeyScan::failed;
  if (c != ':') return KeyScan::plain;
  const size_t n = text.size();
  const bool ends =
      i + 1 == n || isBlank(byteAt(text, i + 1)) || text[i + 1] == ',' || text[i + 1] == '}' || text[i + 1] == ']';
  return ends ? KeyScan::found : KeyScan::plain;
}

// The key's end for a colon at `colon` that a scan from `from` found:
// blanks before the colon trimmed, never below `from`.
size_t keyEndBefore(std::string_view text, size_t from, size_t colon) noexcept {
  size_t end = colon;
  while (end > from && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return end;
}

// Whether a mapping key may start at `position` at all: not at a "- " or
// "? " indicator, and only after the start of a line or a flow or block
// indicator (blanks between skipped).
bool keyMayStartAt(std::string_view text, size_t position) noexcept {
  const size_t n = text.size();
  if (position >= n) return false;
  const uint8_t first = byteAt(text, position);
  if ((first == '?' || first == '-') && position + 1 < n && (text[position + 1] == ' ' || text[position + 1] == '\t')) {
    return false;
  }
  for (size_t k = position; k > 0; --k) {
    const uint8_t b = byteAt(text, k - 1);
    if (b == ' ' || b == '\t') continue;
    return b == '\n' || b == '\r' || b == ',' || b == '-' || b == '?' || b == '{' || b == '[';
  }
  return true;
}

// The key scans of one call. A scan from a token start runs to the end of
// the line when no colon ends it, and a run of '-', '[' or '?' starts one
// at every byte; scanned afresh each time, a long line would cost its
// length squared. Scans are remembered instead, at most one per machine
// state: a scan that stands in `plain` at a later token start is the scan
// that token start would make, so its answer is taken as it is. A new scan
// stops as soon as it stands in the same state at the same byte as a
// remembered one, whose answer it then shares; so no byte is looked ahead
// at twice in the same state, and a line costs a few passes over it at most
// (the remembered scans also step along with the token starts).
class YamlKeyScans {
 public:
  explicit YamlKeyScans(std::string_view text) noexcept : text_(text) {}

  // yamlMappingKeyEnd(text, position), for positions that never decrease.
  std::optional<size_t> keyEnd(size_t position) noexcept {
    if (!keyMayStartAt(text_, position)) return std::nullopt;
    advanceTo(position);
    const Scan* scan = nullptr;
    for (size_t k = 0; k < count_ && scan == nullptr; ++k) {
      if (scans_[k].state == KeyScan::plain) scan = &scans_[k];
    }
    if (scan == nullptr) scan = &startScan(position);
    if (scan->keyEnd == kNone || scan->keyEnd <= position) return std::nullopt;
    return scan->keyEnd;
  }

 private:
  // A scan that stands in `state` before the byte at `at_` and ends at the
  // byte `last` (or runs out at the text's end); `keyEnd` is its answer
  // (kNone when it fails), the key's end trimmed no lower than where the
  // scan that found it started.
  struct Scan {
    KeyScan state;
    size_t last;
    size_t keyEnd;
  };

  // Moves every scan to the byte `position`, dropping those that ended
  // before it and all but one of those that now stand in the same state.
  void advanceTo(size_t position) noexcept {
    size_t kept = 0;
    for (size_t k = 0; k < count_; ++k) {
      Scan s = scans_[k];
      if (s.last < position) continue;
      for (size_t i = at_; i < position; ++i) s.state = keyScanStep(text_, i, s.state);
      bool twin = false;
      for (size_t j = 0; j < kept && !twin; ++j) twin = scans_[j].state == s.state;
      if (!twin) scans_[kept++] = s;
    }
    count_ = kept;
    at_ = position;
  }

  // Scans from `position` in `plain`, beside the remembered scans, until it
  // ends or meets one of them.
  Scan& startScan(size_t position) noexcept {
    const size_t n = text_.size();
    KeyScan others[kKeyScanStates];
    for (size_t k = 0; k < count_; ++k) others[k] = scans_[k].state;
    Scan fresh{KeyScan::plain, n, kNone};
    KeyScan s = KeyScan::plain;
    for (size_t i = position; i < n; ++i) {
      bool met = false;
      for (size_t k = 0; k < count_ && !met; ++k) {
        if (i > scans_[k].last || others[k] != s) continue;
        fresh.last = scans_[k].last;
        fresh.keyEnd = scans_[k].keyEnd;
        met = true;
      }
      if (met) break;
      s = keyScanStep(text_, i, s);
      if (s == KeyScan::found || s == KeyScan::failed) {
        fresh.last = i;
        if (s == KeyScan::found) fresh.keyEnd = keyEndBefore(text_, position, i);
        break;
      }
      for (size_t k = 0; k < count_; ++k) {
        if (i < scans_[k].last) others[k] = keyScanStep(text_, i, others[k]);
      }
    }
    scans_[count_] = fresh;
    return scans_[count_++];
  }

  std::string_view text_;
  size_t at_ = 0;
  Scan scans_[kKeyScanStates];  // the first count_ are in use
  size_t count_ = 0;
};

// Writes the span field by field in place: a whole record built aside and
// copied over is written in narrow stores and read back in wide loads, which
// stalls on every span.
void writeSpan(TextSpan& span, std::string_view text, size_t start, size_t end,
               std::optional<ColorToken> color) noexcept {
  span.text = std::string_view(text.data() + start, end - start);
  span.link = {};
  span.scale = 0;
  span.weight = 0;
  span.italic = false;
  span.mono = true;
  span.color = color;
  span.background = std::nullopt;
  span.underline = false;
  span.strikethrough = false;
}

// The span output rule, which the scanner and `appendSpan` share: a piece
// [start, end) is dropped when empty and extends the last span when that
// ends at `start` with the same colour (or both none); else, with 31 spans
// written, a 32nd takes [start, end of text) as `code_text` and the output
// has overflowed; else it starts a new span. The last span is held open
// here rather than read back from the output (a read right after the
// span's wide store stalls) until the next piece or `finish`.
struct SpanOutput {
  std::string_view text;
  HighlightSpans spans;
  size_t count = 0;  // spans written, the open one not counted
  bool hasOpen = false;
  size_t openStart = 0;
  size_t openEnd = 0;
  std::optional<ColorToken> openColor;

  void emit(size_t start, size_t end, std::optional<ColorToken> color) noexcept {
    if (start >= end || count >= kHighlightSpanCapacity) return;
    if (hasOpen) {
      if (openEnd == start && openColor == color) {
        openEnd = end;
        return;
      }
      writeSpan(spans[count++], text, openStart, openEnd, openColor);
      if (count == kHighlightSpanCapacity - 1) {
        writeSpan(spans[count++], text, start, text.size(), kCodeText);
        hasOpen = false;
        return;
      }
    }
    hasOpen = true;
    openStart = start;
    openEnd = end;
    openColor = color;
  }
  void finish() noexcept {
    if (hasOpen) writeSpan(spans[count++], text, openStart, openEnd, openColor);
    hasOpen = false;
  }
  [[nodiscard]] bool overflowed() const noexcept { return count == kHighlightSpanCapacity; }
};

// One call's scan: the input, the output and the carried state.
struct HighlightScan : SpanOutput {
  Lang language;
  CodeHighlightState& state;
  YamlKeyScans keyScans;

  HighlightScan(std::string_view input, Lang lang, HighlightSpans output, CodeHighlightState& carried) noexcept
      : SpanOutput{input, output}, language(lang), state(carried), keyScans(input) {}

  // A token of the shared scanner: its piece, then the markup languages'
  // memory of the last non-blank byte.
  void token(size_t start, size_t end, std::optional<ColorToken> color) noexcept {
    emit(start, end, color);
    if (!isMarkup(language)) return;
    for (size_t i = end; i > start; --i) {
      const uint8_t c = byteAt(text, i - 1);
      if (!isBlank(c)) {
        state.lastSignificant = c;
        break;
      }
    }
  }

  size_t lineCommentEnd(size_t p, bool& open) const noexcept {
    const size_t nl = findByte(text, p, '\n');
    open = nl == kNone;
    return open ? text.size() : nl;
  }

  // [p, end) through the closing delimiter searched from `searchFrom`;
  // `open` tells whether the input ended first.
  size_t delimitedEnd(size_t searchFrom, std::string_view close, bool& open) const noexcept {
    const size_t at = searchFrom <= text.size() ? text.find(close, searchFrom) : kNone;
    open = at == kNone;
    return open ? text.size() : at + close.size();
  }

  // The string body from `from`; the closing quote ends it after itself.
  size_t stringEnd(size_t from, uint8_t quote) noexcept {
    const size_t n = text.size();
    const bool escapes = backslashEscapesQuote(language, state, quote);
    size_t i = from;
    while (i < n) {
      const uint8_t c = byteAt(text, i);
      if (c == '\\' && escapes && i + 1 < n) {
        i += 2;
      } else if (c == quote) {
        state.inString = false;
        state.stringQuote = 0;
        return i + 1;
      } else {
        ++i;
      }
    }
    state.inString = true;
    state.stringQuote = quote;
    return n;
  }

  std::optional<ColorToken> classifyWith(Lang as, size_t start, size_t end) const noexcept {
    if (const auto c = wordColor(as, text.substr(start, end - start))) return c;
    return identifierStructuralColor(as, text, end);
  }

  std::optional<ColorToken> classifyWord(size_t start, size_t end) noexcept {
    if (!isMarkup(language)) return overflowed() ? std::nullopt : classifyWith(language, start, end);
    if (state.inTag) {
      if (state.tagNamePending) {
        state.tagNamePending = false;
        return kCodeLiteral;
      }
      if (state.braceDepth == state.tagBraceDepth) return kCodeFunction;
      if (overflowed()) return std::nullopt;
      return classifyWith(language == Lang::jsx ? Lang::javascript : Lang::typescript, start, end);
    }
    if (overflowed()) return std::nullopt;
    switch (language) {
      case Lang::jsx:
        return classifyWith(Lang::javascript, start, end);
      case Lang::tsx:
        return classifyWith(Lang::typescript, start, end);
      default:
        return classifyWith(state.braceDepth > 0 ? Lang::typescript : Lang::html, start, end);
    }
  }

  // The generic rules at p; the position after the token.
  size_t generic(size_t p) noexcept {
    const size_t n = text.size();
    const uint8_t c = byteAt(text, p);
    const bool markupQuote =
        isMarkup(language) && (c == '"' || c == '\'' || c == '`') && (state.inTag || state.braceDepth > 0);
    if (stringQuote(language, c) || markupQuote) {
      const size_t end = stringEnd(p + 1, c);
      token(p, end, kCodeLiteral);
      return end;
    }
    if (isDigit(c)) {
      size_t e = p + 1;
      while (e < n) {
        const uint8_t d = byteAt(text, e);
        if (!(isAsciiLetter(d) || isDigit(d) || d == '_' || d == '.')) break;
        ++e;
      }
      token(p, e, kCodeLiteral);
      return e;
    }
    if (isWordStart(c)) {
      const bool dashes = language == Lang::css || (isMarkup(language) && state.inTag);
      size_t e = p + 1;
      while (e < n) {
        const uint8_t d = byteAt(text, e);
        if (!(isWordByte(d) || (dashes && d == '-'))) break;
        ++e;
      }
      token(p, e, classifyWord(p, e));
      return e;
    }
    // A run of spaces and tabs: each of them would be a one-byte code_text
    // token on its own (no rule of any language starts at a space or tab
    // after failing at the one before it), and the pieces merge.
    size_t e = p + 1;
    if (c == ' ' || c == '\t') {
      while (e < n && (text[e] == ' ' || text[e] == '\t')) ++e;
    }
    token(p, e, kCodeText);
    return e;
  }

  size_t yaml(size_t p) noexcept {
    if (const auto keyEnd = keyScans.keyEnd(p)) {
      token(p, *keyEnd, kCodeProperty);
      return *keyEnd;
    }
    if (yamlDocumentMarkerLength(text.substr(p)) == 3) {
      token(p, p + 3, kCodeKeyword);
      return p + 3;
    }
    const uint8_t c = byteAt(text, p);
    if (c == '!' || c == '%' || c == '&' || c == '*') {
      const size_t end = yamlSymbolEnd(text, p);
      token(p, end, kCodeDirective);
      return end;
    }
    if (c == '>' || c == '|') {
      token(p, p + 1, kCodeKeyword);
      return p + 1;
    }
    if (c == '~') {
      token(p, p + 1, kCodeLiteral);
      return p + 1;
    }
    return generic(p);
  }

  size_t markup(size_t p) noexcept {
    const uint8_t c = byteAt(text, p);
    CodeHighlightState& s = state;
    if (c == '<' && htmlLessThanStartsTag(text, p, language, s)) {
      if (s.inTag && s.savedTagCount < kSavedTagCapacity) {
        const size_t k = s.savedTagCount++;
        s.savedTagBraceDepth[k] = s.tagBraceDepth;
        s.savedTagNamePending[k] = s.tagNamePending;
        s.savedTagOpensElement[k] = s.tagOpensElement;
      }
      s.inTag = true;
      s.tagNamePending = true;
      s.tagBraceDepth = s.braceDepth;
      s.tagOpensElement = false;
      const uint8_t next = byteAt(text, p + 1);
      if (next == '/') {
        if (s.elementCount > 0) --s.elementCount;
        token(p, p + 2, kCodeText);
        return p + 2;
      }
      if ((isAsciiLetter(next) || next == '$' || next == '>' || next == '@' || next == '_') &&
          s.elementCount < kElementCapacity) {
        s.elementBraceDepth[s.elementCount++] = s.braceDepth;
        s.tagOpensElement = true;
      }
      token(p, p + 1, kCodeText);
      return p + 1;
    }
    if (c == '>' && s.inTag && s.braceDepth == s.tagBraceDepth) {
      if (p > 0 && s.tagOpensElement && text[p - 1] == '/' && s.elementCount > 0) --s.elementCount;
      if (s.savedTagCount == 0) {
        s.inTag = false;
        s.tagNamePending = false;
        s.tagOpensElement = false;
      } else {
        const size_t k = std::min<uint64_t>(s.savedTagCount, kSavedTagCapacity) - 1;
        s.savedTagCount = k;
        s.inTag = true;
        s.tagBraceDepth = s.savedTagBraceDepth[k];
        s.tagNamePending = s.savedTagNamePending[k];
        s.tagOpensElement = s.savedTagOpensElement[k];
      }
      token(p, p + 1, kCodeText);
      return p + 1;
    }
    if (c == '{') {
      ++s.braceDepth;
      token(p, p + 1, kCodeText);
      return p + 1;
    }
    if (c == '}' && s.braceDepth > 0) {
      --s.braceDepth;
      token(p, p + 1, kCodeText);
      return p + 1;
    }
    return generic(p);
  }

  // A token that starts at p: the language's starters, then the generic rules.
  size_t startToken(size_t p) noexcept {
    const uint8_t c = byteAt(text, p);
    if (hasBlockComments(language) && startsWith(text, p, "/*")) {
      bool open = false;
      const size_t end = delimitedEnd(p + 2, "*/", open);
      state.inBlockComment = open;
      token(p, end, kCodeComment);
      return end;
    }
    const bool lineComment = (hasSlashLineComments(language) && startsWith(text, p, "//")) ||
                             (language == Lang::sql && startsWith(text, p, "--")) ||
                             ((language == Lang::shell || language == Lang::python) && c == '#') ||
                             (language == Lang::yaml && c == '#' && (p == 0 || isBlank(byteAt(text, p - 1))));
    if (lineComment) {
      bool open = false;
      const size_t end = lineCommentEnd(p, open);
      state.inLineComment = open;
      token(p, end, kCodeComment);
      return end;
    }
    switch (language) {
      case Lang::yaml:
        return yaml(p);
      case Lang::rust:
        if (c == '\'') {
          if (const auto length = rustCharLiteralLength(text.substr(p))) {
            token(p, p + *length, kCodeLiteral);
            return p + *length;
          }
        }
        return generic(p);
      case Lang::c_family:
        if (c == '#') {
          bool open = false;
          const size_t end = lineCommentEnd(p, open);
          state.inDirectiveLine = open;
          token(p, end, kCodeDirective);
          return end;
        }
        return generic(p);
      case Lang::html:
        if (startsWith(text, p, "<!--")) {
          bool open = false;
          const size_t end = delimitedEnd(p + 4, "-->", open);
          state.inMarkupComment = open;
          token(p, end, kCodeComment);
          return end;
        }
        return markup(p);
      case Lang::jsx:
      case Lang::tsx:
        return markup(p);
      default:
        return generic(p);
    }
  }

  void shared() noexcept {
    const size_t n = text.size();
    size_t p = 0;
    while (p < n) {
      if (text[p] == '\n') {
        state.inLineComment = false;
        state.inDirectiveLine = false;
      } else if (state.inLineComment || state.inDirectiveLine) {
        const bool comment = state.inLineComment;
        bool open = false;
        const size_t end = lineCommentEnd(p, open);
        (comment ? state.inLineComment : state.inDirectiveLine) = open;
        token(p, end, comment ? kCodeComment : kCodeDirective);
        p = end;
        continue;
      }
      if (state.inMarkupComment) {
        bool open = false;
        const size_t end = delimitedEnd(p, "-->", open);
        state.inMarkupComment = open;
        token(p, end, kCodeComment);
        p = end;
      } else if (state.inBlockComment) {
        bool open = false;
        const size_t end = delimitedEnd(p, "*/", open);
        state.inBlockComment = open;
        token(p, end, kCodeComment);
        p = end;
      } else if (state.inString) {
        const size_t end = stringEnd(p, state.stringQuote);
        token(p, end, kCodeLiteral);
        p = end;
      } else {
        p = startToken(p);
      }
    }
  }

  // --- Markdown.

  // The end of the maximal run of `byte` from `at`.
  size_t runEnd(size_t at, uint8_t byte) const noexcept {
    size_t e = at;
    while (e < text.size() && byteAt(text, e) == byte) ++e;
    return e;
  }

  // The end of the first backtick run of exactly `ticks` at or after `from`.
  size_t closingTicksEnd(size_t from, size_t ticks) const noexcept {
    size_t i = from;
    while (true) {
      const size_t at = findByte(text, i, '`');
      if (at == kNone) return kNone;
      const size_t e = runEnd(at, '`');
      if (e - at == ticks) return e;
      i = e;
    }
  }

  // A line start at p; the position scanning goes on from, or n when the call ends.
  size_t markdownLineStart(size_t p) noexcept {
    const size_t n = text.size();
    CodeHighlightState& s = state;
    size_t i = p;
    while (i < n && i - p < 3 && text[i] == ' ') ++i;
    const size_t nl = findByte(text, p, '\n');
    const bool hasNewline = nl != kNone;
    const size_t e = hasNewline ? nl + 1 : n;
    if (i < n && (text[i] == '`' || text[i] == '~')) {
      const uint8_t fence = byteAt(text, i);
      const size_t r = runEnd(i, fence);
      if (r - i >= 3) {
        bool opening = s.fenceChar == 0;
        bool closing = false;
        if (!opening && fence == s.fenceChar && r - i >= s.fenceLength) {
          closing = true;
          for (size_t k = r; k < (hasNewline ? nl : n); ++k) {
            if (!isBlank(byteAt(text, k))) {
              closing = false;
              break;
            }
          }
        }
        if (opening || closing) {
          emit(p, i, kCodeText);
          emit(i, r, kCodeKeyword);
          emit(r, e, opening ? kCodeDirective : kCodeText);
          if (opening) {
            s.fenceChar = fence;
            s.fenceLength = static_cast<uint8_t>(std::min<size_t>(r - i, 255));
          } else {
            s.fenceChar = 0;
            s.fenceLength = 0;
          }
          s.atLineStart = r < e && hasNewline;
          return e;
        }
      }
    }
    if (s.fenceChar != 0) {
      emit(p, e, kCodeLiteral);
      s.atLineStart = hasNewline;
      return e;
    }
    emit(p, i, kCodeText);
    s.atLineStart = false;
    if (i == n) return n;
    const uint8_t c = byteAt(text, i);
    auto spaceOrTabAt = [&](size_t k) { return k < n && (text[k] == ' ' || text[k] == '\t'); };
    size_t marker = i;
    if (c == '#') {
      const size_t r = runEnd(i, '#');
      if (r - i <= 6 && spaceOrTabAt(r)) marker = r;
    } else if ((c == '*' || c == '+' || c == '-') && spaceOrTabAt(i + 1)) {
      marker = i + 1;
    } else if (c == '>') {
      marker = i + 1;
    } else if (isDigit(c)) {
      size_t d = i;
      while (d < n && isDigit(byteAt(text, d))) ++d;
      if (d < n && (text[d] == '.' || text[d] == ')') && spaceOrTabAt(d + 1)) marker = d + 1;
    }
    emit(i, marker, kCodeKeyword);
    return marker;
  }

  void markdown() noexcept {
    const size_t n = text.size();
    CodeHighlightState& s = state;
    size_t p = 0;
    while (p < n) {
      if (s.atLineStart) {
        p = markdownLineStart(p);
        continue;
      }
      const uint8_t c = byteAt(text, p);
      if (c == '\n') {
        emit(p, p + 1, kCodeText);
        s.atLineStart = true;
        ++p;
        continue;
      }
      if (s.inMarkupComment || startsWith(text, p, "<!--")) {
        bool open = false;
        const size_t end = delimitedEnd(s.inMarkupComment ? p : p + 4, "-->", open);
        s.inMarkupComment = open;
        emit(p, end, kCodeComment);
        p = end;
        continue;
      }
      if (s.inlineCodeTicks > 0) {
        const size_t end = closingTicksEnd(p, s.inlineCodeTicks);
        if (end == kNone) {
          emit(p, n, kCodeLiteral);
          return;
        }
        emit(p, end, kCodeLiteral);
        s.inlineCodeTicks = 0;
        p = end;
        continue;
      }
      if (c == '`') {
        const size_t r = runEnd(p, '`');
        const size_t end = r == n ? kNone : closingTicksEnd(r, r - p);
        if (end == kNone) {
          emit(p, n, kCodeLiteral);
          s.inlineCodeTicks = static_cast<uint8_t>(std::min<size_t>(r - p, 255));
          return;
        }
        emit(p, end, kCodeLiteral);
        p = end;
        continue;
      }
      if (c == '\\' && p + 1 < n) {
        emit(p, p + 2, kCodeDirective);
        p += 2;
        continue;
      }
      if (startsWith(text, p, "![")) {
        emit(p, p + 2, kCodeKeyword);
        p += 2;
        continue;
      }
      if (c == '[' || c == ']') {
        emit(p, p + 1, kCodeProperty);
        ++p;
        continue;
      }
      if (c == '(' && p > 0 && text[p - 1] == ']') {
        const size_t close = findByte(text, p + 1, ')');
        const size_t end = close == kNone ? n : close + 1;
        emit(p, end, kCodeLiteral);
        p = end;
        continue;
      }
      if (c == '*' || c == '_' || c == '~') {
        // At most two of a run go into one piece; the rest is read by the
        // next pieces, not now (a run read whole at each of its bytes
        // costs its length squared).
        const size_t end = p + 1 < n && text[p + 1] == c ? p + 2 : p + 1;
        emit(p, end, kCodeKeyword);
        p = end;
        continue;
      }
      if (startsWith(text, p, "<http://") || startsWith(text, p, "<https://")) {
        const size_t close = findByte(text, p + 1, '>');
        const size_t end = close == kNone ? n : close + 1;
        emit(p, end, kCodeLiteral);
        p = end;
        continue;
      }
      size_t e = p + 1;
      while (e < n) {
        const uint8_t d = byteAt(text, e);
        if (d == '\n' || d == '(' || d == '*' || d == '<' || d == '[' || d == '\\' || d == ']' || d == '_' ||
            d == '`' || d == '~') {
          break;
        }
        ++e;
      }
      emit(p, e, kCodeText);
      p = e;
    }
  }
};

}  // namespace

bool appendSpan(HighlightSpans spans, size_t& count, std::string_view text, size_t start, size_t end,
                std::optional<ColorToken> color) noexcept {
  if (count >= kHighlightSpanCapacity) return false;
  SpanOutput out{text, spans};
  out.count = count;
  // The last span written is the open one when it lies in the text.
  if (count > 0) {
    const TextSpan& last = spans[count - 1];
    const auto base = reinterpret_cast<uintptr_t>(text.data());
    const auto at = reinterpret_cast<uintptr_t>(last.text.data());
    if (last.text.data() != nullptr && at >= base && at - base <= text.size() &&
        last.text.size() <= text.size() - (at - base)) {
      out.count = count - 1;
      out.hasOpen = true;
      out.openStart = at - base;
      out.openEnd = out.openStart + last.text.size();
      out.openColor = last.color;
    }
  }
  out.emit(start, end < text.size() ? end : text.size(), color);
  out.finish();
  count = out.count;
  return !out.overflowed();
}

std::span<TextSpan> highlightWithState(std::string_view text, CodeLanguage language, HighlightSpans spans,
                                       CodeHighlightState& state) noexcept {
  if (text.empty()) return spans.first(0);
  if (language == CodeLanguage::plain || static_cast<size_t>(language) >= kCodeLanguageCount) {
    writeSpan(spans[0], text, 0, text.size(), kCodeText);
    return spans.first(1);
  }
  HighlightScan scan(text, language, spans, state);
  if (language == CodeLanguage::markdown) {
    scan.markdown();
  } else {
    scan.shared();
  }
  scan.finish();
  return spans.first(scan.count);
}

bool stringQuote(CodeLanguage language, uint8_t byte) noexcept {
  switch (language) {
    case Lang::javascript:
    case Lang::typescript:
    case Lang::shell:
    case Lang::go:
    case Lang::jsx:
    case Lang::tsx:
      return byte == '"' || byte == '\'' || byte == '`';
    case Lang::json:
    case Lang::rust:
      return byte == '"';
    case Lang::keyword_map:
    case Lang::yaml:
    case Lang::python:
    case Lang::c_family:
    case Lang::css:
    case Lang::sql:
      return byte == '"' || byte == '\'';
    default:
      return false;
  }
}

bool backslashEscapesQuote(CodeLanguage language, const CodeHighlightState& state, uint8_t quote) noexcept {
  switch (language) {
    case Lang::yaml:
      return quote == '"';
    case Lang::shell:
      return quote != '\'';
    case Lang::html:
      return state.braceDepth > 0;
    case Lang::sql:
      return false;
    case Lang::jsx:
    case Lang::tsx:
      return !state.inTag || state.braceDepth > state.tagBraceDepth;
    default:
      return true;
  }
}

std::optional<size_t> yamlMappingKeyEnd(std::string_view text, size_t position) noexcept {
  if (!keyMayStartAt(text, position)) return std::nullopt;
  KeyScan s = KeyScan::plain;
  for (size_t i = position; i < text.size(); ++i) {
    s = keyScanStep(text, i, s);
    if (s == KeyScan::failed) return std::nullopt;
    if (s != KeyScan::found) continue;
    const size_t end = keyEndBefore(text, position, i);
    if (end == position) return std::nullopt;
    return end;
  }
  return std::nullopt;
}

size_t yamlDocumentMarkerLength(std::string_view text) noexcept {
  if (!(startsWith(text, 0, "---") || startsWith(text, 0, "..."))) return 0;
  if (text.size() == 3) return 3;
  const uint8_t next = byteAt(text, 3);
  return isBlank(next) || next == '#' ? 3 : 0;
}

size_t yamlSymbolEnd(std::string_view text, size_t position) noexcept {
  size_t e = position;
  while (e < text.size()) {
    const uint8_t c = byteAt(text, e);
    if (isBlank(c) || c == ',' || c == '[' || c == ']' || c == '{' || c == '}') break;
    ++e;
  }
  return e;
}

std::optional<size_t> rustCharLiteralLength(std::string_view text) noexcept {
  const size_t n = text.size();
  if (n < 3 || text[0] != '\'') return std::nullopt;
  size_t j = 1;
  if (text[1] == '\\') {
    if (text[2] == 'u' && n > 3 && text[3] == '{') {
      j = 4;
      bool digit = false;
      while (j < n && (isHexDigit(byteAt(text, j)) || text[j] == '_')) {
        digit = digit || text[j] != '_';
        ++j;
      }
      if (!digit || j >= n || text[j] != '}') return std::nullopt;
      ++j;
    } else if (text[2] == 'x') {
      if (n < 5 || !isHexDigit(byteAt(text, 3)) || !isHexDigit(byteAt(text, 4))) return std::nullopt;
      j = 5;
    } else {
      j = 3;
    }
  } else {
    const size_t length = utf8::announcedLength(byteAt(text, 1));
    if (1 + length > n || !utf8::decode(text.substr(1, length))) return std::nullopt;
    j = 1 + length;
  }
  if (j >= n || text[j] != '\'') return std::nullopt;
  return j + 1;
}

bool htmlPreviousAllowsTag(uint8_t byte) noexcept {
  switch (byte) {
    case 0:
    case '!':
    case '&':
    case '(':
    case ',':
    case ':':
    case ';':
    case '=':
    case '>':
    case '?':
    case '[':
    case '{':
    case '|':
      return true;
    default:
      return false;
  }
}

bool htmlLessThanStartsTag(std::string_view text, size_t position, CodeLanguage language,
                           const CodeHighlightState& state) noexcept {
  if (position + 1 >= text.size()) return false;
  const uint8_t next = byteAt(text, position + 1);
  if (!(isAsciiLetter(next) || next == '!' || next == '$' || next == '/' || next == '>' || next == '?' || next == '@' ||
        next == '_')) {
    return false;
  }
  if (language == Lang::html && state.braceDepth == 0) return true;
  if (state.elementCount > 0 && !state.inTag) {
    const size_t innermost = std::min<uint64_t>(state.elementCount, kElementCapacity) - 1;
    if (state.braceDepth == state.elementBraceDepth[innermost]) return true;
  }
  size_t k = position;
  while (k > 0 && isBlank(byteAt(text, k - 1))) --k;
  if (k == 0) return htmlPreviousAllowsTag(state.lastSignificant);
  const uint8_t before = byteAt(text, k - 1);
  if (!isWordByte(before)) return htmlPreviousAllowsTag(before);
  size_t start = k - 1;
  while (start > 0 && isWordByte(byteAt(text, start - 1))) --start;
  const std::string_view word = text.substr(start, k - start);
  return word == "return" || word == "throw" || word == "yield";
}

}  // namespace vorlin::code
