/*
 * Finds the colour of a word of code by looking it up in fixed word lists picked by language. The
 * lists are turned into indexes while compiling, so a lookup at run time compares a word with few
 * candidates and allocates nothing. `wordColor` is the main path: it tries a leading '@', then
 * literals, keywords and types, and the first match decides. The `keyword_map` language has its
 * own table, which stores a colour beside each word. `identifierStructuralColor` works from the
 * character after an identifier instead, and `wordInList` searches a plain list without an index.
 */
#include "vorlin/paint/code/words.hpp"

#include <array>
#include <cstring>

namespace vorlin::code {

namespace {

// Each list is kept as one stored string of words separated by single
// spaces; a constant index over it, built when compiling, groups the words by
// length, so a lookup compares the word only with words of its own length.

constexpr std::string_view kCommonLiterals = "true false null nil none undefined this self super";
constexpr std::string_view kPythonLiterals = "True False None";
// Matched without regard to case, so True and NO count as well. The common list is matched exactly
// for yaml, which is why true, false and null are repeated here.
constexpr std::string_view kYamlLiterals = "true false null yes no on off";

constexpr std::string_view kJavaScriptKeywords =
    "async await break case catch class const continue debugger default delete do else export extends finally for "
    "from function get if import in instanceof let new of return set static switch throw try typeof var void while "
    "with yield";
// The words undefined, this and super are also common literals, and those are looked up first, so
// they end up with the literal colour.
constexpr std::string_view kTypeScriptKeywords =
    "abstract any as asserts async await bigint boolean break case catch class const constructor continue declare "
    "default delete do else enum export extends finally for from function get if implements import in infer "
    "interface instanceof is keyof let module namespace never new number object of override private protected public "
    "readonly require return satisfies set static string super switch symbol this throw try type typeof undefined "
    "unique unknown var void while with yield";
constexpr std::string_view kShellKeywords =
    "case coproc do done elif else esac fi for function if in select then time until while";
constexpr std::string_view kPythonKeywords =
    "and as assert async await break case class continue def del elif else except finally for from global if import "
    "in is lambda match nonlocal not or pass raise return try while with yield";
constexpr std::string_view kRustKeywords =
    "as async await break const continue crate dyn else enum extern fn for if impl in let loop match mod move mut pub "
    "ref return self Self static struct super trait type union unsafe use where while";
constexpr std::string_view kCFamilyKeywords =
    "abstract alignas alignof asm auto break case catch class const constexpr continue default delete do else enum "
    "explicit export extends extern final finally for foreach friend goto if implements import in inline interface "
    "internal namespace native new noexcept operator override package private protected public register "
    "reinterpret_cast return sealed signed sizeof static strictfp struct switch synchronized template this throw "
    "throws trait transient try typedef typeid typename union unsigned using virtual volatile while";
constexpr std::string_view kGoKeywords =
    "break case chan const continue default defer else fallthrough for func go goto if import interface map package "
    "range return select struct switch type var";
constexpr std::string_view kCssKeywords = "and important inherit initial none not only or revert unset";
// Kept in lower case; `wordColor` folds case for sql, so SELECT and select both match.
constexpr std::string_view kSqlKeywords =
    "add all alter and any as asc begin between by case check column commit constraint create cross database default "
    "delete desc distinct drop else end exists foreign from full grant group having in index inner insert intersect "
    "into is join key left like limit not null on or order outer primary references right rollback row select set "
    "table then union unique update values view when where with";

constexpr std::string_view kScriptTypes =
    "Array BigInt Boolean Date Error Map Number Object Promise RegExp Set String Symbol";
constexpr std::string_view kPythonTypes = "bool bytes dict float int list object set str tuple";
constexpr std::string_view kRustTypes =
    "bool char str String Vec Option Result Box i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64";
constexpr std::string_view kCFamilyTypes =
    "bool boolean byte char decimal double float int long object sbyte short string uint ulong ushort void";
constexpr std::string_view kGoTypes =
    "any bool byte comparable complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune string uint "
    "uint8 uint16 uint32 uint64 uintptr";

// A longer list stops the build. `start` holds positions in one byte, so this must not grow past
// 255.
constexpr size_t kIndexedWords = 128;
constexpr size_t kIndexedLength = 24;  // words are shorter; longer ones never match

struct WordIndex {
  std::array<std::string_view, kIndexedWords> words{};
  // words[start[len] .. start[len + 1]) have `len` bytes.
  std::array<uint8_t, kIndexedLength + 2> start{};
  // Per length, bit (c & 63) of every word's first byte, ASCII case folded:
  // most words of code are no listed word and end at this test.
  std::array<uint64_t, kIndexedLength + 1> firstBytes{};
};

// Splits the list at single spaces, then groups the words by length. For "or if and", `words`
// becomes or, if, and, with start[2] = 0, start[3] = 2 and start[4] = 3, so the words of length 2
// are at 0 and 1 and the one of length 3 is at 2.
consteval WordIndex indexWords(std::string_view list) {
  WordIndex index;
  std::array<std::string_view, kIndexedWords> all{};
  size_t count = 0;
  size_t p = 0;
  while (p < list.size()) {
    size_t q = list.find(' ', p);
    if (q == std::string_view::npos) q = list.size();
    // A throw cannot be evaluated at compile time, so a doubled space, too many words or an
    // overlong word breaks the build instead of giving a bad index.
    if (q == p || count == kIndexedWords || q - p > kIndexedLength) throw "malformed word list";
    all[count++] = list.substr(p, q - p);
    p = q + 1;
  }
  size_t at = 0;
  // One sweep over the words per length; a length without words gets equal start values and so an
  // empty range.
  for (size_t len = 0; len <= kIndexedLength; ++len) {
    index.start[len] = static_cast<uint8_t>(at);
    for (size_t i = 0; i < count; ++i) {
      if (all[i].size() == len) index.words[at++] = all[i];
    }
  }
  index.start[kIndexedLength + 1] = static_cast<uint8_t>(at);
  for (size_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint8_t>(all[i][0]);
    const uint8_t folded = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
    // The first byte exists because empty words were refused above. 'i' is 105, so it sets bit 41;
    // different characters can share a bit, which costs a few comparisons but cannot lose a word.
    index.firstBytes[all[i].size()] |= uint64_t{1} << (folded & 63);
  }
  return index;
}

constexpr uint8_t asciiLower(uint8_t c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// Both comparisons run over the length of `a` and do not check that of `b`, so callers must pass
// views of equal length.
bool equalsFolded(std::string_view a, std::string_view b) noexcept {
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(static_cast<uint8_t>(a[i])) != asciiLower(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

bool equalsExactly(std::string_view a, std::string_view b) noexcept {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool inIndex(const WordIndex& index, std::string_view word, bool caseInsensitive) noexcept {
  const size_t len = word.size();
  // Also keeps word[0] and the arrays indexed by length within bounds.
  if (len == 0 || len > kIndexedLength) return false;
  // The bits were set from folded bytes, so the test folds too, even for an exact lookup: the 'S'
  // of Self must find the bit set for 's'. Case is decided by the comparison below.
  if ((index.firstBytes[len] >> (asciiLower(static_cast<uint8_t>(word[0])) & 63) & 1) == 0) return false;
  for (size_t i = index.start[len]; i < index.start[len + 1]; ++i) {
    const std::string_view w = index.words[i];
    if (caseInsensitive ? equalsFolded(word, w) : equalsExactly(word, w)) return true;
  }
  return false;
}

// Built while compiling, one index per list, so there is no start-up cost and no order of
// initialisation to observe.
constexpr WordIndex kCommonIndex = indexWords(kCommonLiterals);
constexpr WordIndex kPythonLiteralIndex = indexWords(kPythonLiterals);
constexpr WordIndex kYamlLiteralIndex = indexWords(kYamlLiterals);
constexpr WordIndex kJavaScriptIndex = indexWords(kJavaScriptKeywords);
constexpr WordIndex kTypeScriptIndex = indexWords(kTypeScriptKeywords);
constexpr WordIndex kShellIndex = indexWords(kShellKeywords);
constexpr WordIndex kPythonIndex = indexWords(kPythonKeywords);
constexpr WordIndex kRustIndex = indexWords(kRustKeywords);
constexpr WordIndex kCFamilyIndex = indexWords(kCFamilyKeywords);
constexpr WordIndex kGoIndex = indexWords(kGoKeywords);
constexpr WordIndex kCssIndex = indexWords(kCssKeywords);
constexpr WordIndex kSqlIndex = indexWords(kSqlKeywords);
constexpr WordIndex kScriptTypeIndex = indexWords(kScriptTypes);
constexpr WordIndex kPythonTypeIndex = indexWords(kPythonTypes);
constexpr WordIndex kRustTypeIndex = indexWords(kRustTypes);
constexpr WordIndex kCFamilyTypeIndex = indexWords(kCFamilyTypes);
constexpr WordIndex kGoTypeIndex = indexWords(kGoTypes);

// Null for a language without a keyword list, such as json or yaml; the caller tests for it.
const WordIndex* keywordIndex(CodeLanguage language) noexcept {
  switch (language) {
    case CodeLanguage::javascript:
    case CodeLanguage::jsx:
      return &kJavaScriptIndex;
    case CodeLanguage::typescript:
    case CodeLanguage::tsx:
      return &kTypeScriptIndex;
    case CodeLanguage::shell:
      return &kShellIndex;
    case CodeLanguage::python:
      return &kPythonIndex;
    case CodeLanguage::rust:
      return &kRustIndex;
    case CodeLanguage::c_family:
      return &kCFamilyIndex;
    case CodeLanguage::go:
      return &kGoIndex;
    case CodeLanguage::css:
      return &kCssIndex;
    case CodeLanguage::sql:
      return &kSqlIndex;
    default:
      return nullptr;
  }
}

const WordIndex* typeIndex(CodeLanguage language) noexcept {
  switch (language) {
    case CodeLanguage::javascript:
    case CodeLanguage::typescript:
    case CodeLanguage::jsx:
    case CodeLanguage::tsx:
      return &kScriptTypeIndex;
    case CodeLanguage::python:
      return &kPythonTypeIndex;
    case CodeLanguage::rust:
      return &kRustTypeIndex;
    case CodeLanguage::c_family:
      return &kCFamilyTypeIndex;
    case CodeLanguage::go:
      return &kGoTypeIndex;
    default:
      return nullptr;
  }
}

// The keyword table of `keyword_map`, sorted by word length.
constexpr KeywordMapEntry kKeywordMap[] = {
    {"or", kCodeKeyword},
    {"if", kCodeKeyword},
    {"fn", kCodeKeyword},
    {"i8", kCodeLiteral},
    {"u8", kCodeLiteral},
    {"asm", kCodeKeyword},
    {"for", kCodeKeyword},
    {"try", kCodeKeyword},
    {"pub", kCodeKeyword},
    {"and", kCodeKeyword},
    {"var", kCodeKeyword},
    {"u16", kCodeLiteral},
    {"i16", kCodeLiteral},
    {"u64", kCodeLiteral},
    {"f80", kCodeLiteral},
    {"f64", kCodeLiteral},
    {"f32", kCodeLiteral},
    {"f16", kCodeLiteral},
    {"i32", kCodeLiteral},
    {"u32", kCodeLiteral},
    {"i64", kCodeLiteral},
    {"enum", kCodeKeyword},
    {"else", kCodeKeyword},
    {"test", kCodeKeyword},
    {"i128", kCodeLiteral},
    {"null", kCodeLiteral},
    {"void", kCodeLiteral},
    {"true", kCodeLiteral},
    {"type", kCodeLiteral},
    {"bool", kCodeLiteral},
    {"f128", kCodeLiteral},
    {"u128", kCodeLiteral},
    {"defer", kCodeKeyword},
    {"async", kCodeKeyword},
    {"catch", kCodeKeyword},
    {"error", kCodeKeyword},
    {"while", kCodeKeyword},
    {"align", kCodeKeyword},
    {"break", kCodeKeyword},
    {"union", kCodeKeyword},
    {"await", kCodeKeyword},
    {"const", kCodeKeyword},
    {"false", kCodeLiteral},
    {"usize", kCodeLiteral},
    {"isize", kCodeLiteral},
    {"packed", kCodeKeyword},
    {"struct", kCodeKeyword},
    {"opaque", kCodeKeyword},
    {"orelse", kCodeKeyword},
    {"inline", kCodeKeyword},
    {"resume", kCodeKeyword},
    {"return", kCodeKeyword},
    {"export", kCodeKeyword},
    {"extern", kCodeKeyword},
    {"switch", kCodeKeyword},
    {"suspend", kCodeKeyword},
    {"noalias", kCodeKeyword},
    {"anytype", kCodeKeyword},
    {"noinline", kCodeKeyword},
    {"comptime", kCodeKeyword},
    {"callconv", kCodeKeyword},
    {"anyframe", kCodeKeyword},
    {"continue", kCodeKeyword},
    {"volatile", kCodeKeyword},
    {"errdefer", kCodeKeyword},
    {"noreturn", kCodeLiteral},
    {"anyerror", kCodeLiteral},
    {"nosuspend", kCodeKeyword},
    {"allowzero", kCodeKeyword},
    {"addrspace", kCodeKeyword},
    {"undefined", kCodeLiteral},
    {"threadlocal", kCodeKeyword},
    {"linksection", kCodeKeyword},
    {"unreachable", kCodeKeyword},
    {"comptime_int", kCodeLiteral},
    {"usingnamespace", kCodeKeyword},
    {"comptime_float", kCodeLiteral},
};
static_assert(std::size(kKeywordMap) == 77);

// Lookups outside these lengths are turned away at once, so a word longer than 14 added to the
// table would not be found until the limit is raised.
constexpr size_t kKeywordMapShortest = 2;
constexpr size_t kKeywordMapLongest = 14;

// The first entry of each length from 2 to 15 (15: the end), derived from the
// table so that the two cannot drift apart.
consteval std::array<uint8_t, kKeywordMapLongest - kKeywordMapShortest + 2> keywordMapLengthIndex() {
  std::array<uint8_t, kKeywordMapLongest - kKeywordMapShortest + 2> index{};
  // The ranges below rely on this order; a misplaced entry stops the build.
  for (size_t i = 1; i < std::size(kKeywordMap); ++i) {
    if (kKeywordMap[i].word.size() < kKeywordMap[i - 1].word.size()) throw "keyword table not sorted by length";
  }
  for (size_t len = kKeywordMapShortest; len <= kKeywordMapLongest + 1; ++len) {
    // Finds the first word of at least `len` bytes: length 3 starts at 5, after or, if, fn, i8 and
    // u8, and length 4 at 21. No word has 13 bytes, so 13 and 14 both give 75 and the range for 13
    // is empty.
    size_t first = 0;
    while (first < std::size(kKeywordMap) && kKeywordMap[first].word.size() < len) ++first;
    index[len - kKeywordMapShortest] = static_cast<uint8_t>(first);
  }
  return index;
}
constexpr auto kKeywordMapIndex = keywordMapLengthIndex();

}  // namespace

// An id outside the seven code colours gives an empty view, not an error.
std::string_view codeColorName(ColorToken id) noexcept {
  switch (id) {
    case kCodeText:
      return "code_text";
    case kCodeComment:
      return "code_comment";
    case kCodeKeyword:
      return "code_keyword";
    case kCodeLiteral:
      return "code_literal";
    case kCodeFunction:
      return "code_function";
    case kCodeProperty:
      return "code_property";
    case kCodeDirective:
      return "code_directive";
    default:
      return {};
  }
}

std::span<const KeywordMapEntry> keywordMapEntries() noexcept { return kKeywordMap; }

// Case matters here. The word "for" has 3 bytes, so the range is entries 5 to 20, and the second
// of them matches.
std::optional<ColorToken> keywordMapLookup(std::string_view word) noexcept {
  const size_t len = word.size();
  if (len < kKeywordMapShortest || len > kKeywordMapLongest) return std::nullopt;
  const size_t from = kKeywordMapIndex[len - kKeywordMapShortest];
  const size_t to = kKeywordMapIndex[len - kKeywordMapShortest + 1];
  for (size_t i = from; i < to; ++i) {
    if (equalsExactly(kKeywordMap[i].word, word)) return kKeywordMap[i].color;
  }
  return std::nullopt;
}

bool wordInList(std::string_view word, std::string_view list, bool caseInsensitive) noexcept {
  // Without this an empty word would match the empty piece found in an empty list or between two
  // spaces.
  if (word.empty()) return false;
  size_t p = 0;
  // p equals the size for an empty list or one ending in a space, and `substr` then gives an empty
  // piece. After the last word p is size + 1, which ends the loop before `substr` could be called
  // out of range.
  while (p <= list.size()) {
    size_t q = list.find(' ', p);
    if (q == std::string_view::npos) q = list.size();
    const std::string_view w = list.substr(p, q - p);
    if (w.size() == word.size() &&
        (caseInsensitive ? equalsFolded(word, w) : std::memcmp(word.data(), w.data(), w.size()) == 0)) {
      return true;
    }
    p = q + 1;
  }
  return false;
}

// The order decides where lists overlap: literals before keywords before types. No match gives no
// value, which leaves the word unclassified.
std::optional<ColorToken> wordColor(CodeLanguage language, std::string_view word) noexcept {
  if (!word.empty() && word[0] == '@') return kCodeFunction;
  // This language ends here: words missing from its table are not tried against the common
  // literals.
  if (language == CodeLanguage::keyword_map) return keywordMapLookup(word);
  if (language == CodeLanguage::python && inIndex(kPythonLiteralIndex, word, false)) return kCodeLiteral;
  if (language == CodeLanguage::yaml && inIndex(kYamlLiteralIndex, word, true)) return kCodeLiteral;
  const bool folded = language == CodeLanguage::sql;
  // A word that python or yaml missed in its own list gets a second chance here, such as self in
  // python.
  if (inIndex(kCommonIndex, word, folded)) return kCodeLiteral;
  if (const WordIndex* keywords = keywordIndex(language); keywords && inIndex(*keywords, word, folded)) {
    return kCodeKeyword;
  }
  if (const WordIndex* types = typeIndex(language); types && inIndex(*types, word, false)) return kCodeLiteral;
  return std::nullopt;
}

// Expects `position` just behind the identifier and judges by the next character that is no space
// or tab. In css, "color : red" with position 5 finds ':' and gives the property colour.
std::optional<ColorToken> identifierStructuralColor(CodeLanguage language, std::string_view text,
                                                    size_t position) noexcept {
  size_t p = position;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  // A newline is not skipped, so a '(' on the next line does not make a function; the end of the
  // text, or a position past it, gives no colour.
  if (p >= text.size()) return std::nullopt;
  const char c = text[p];
  if (c == '(' && language != CodeLanguage::json) return kCodeFunction;
  if (language == CodeLanguage::css) {
    if (c == ':') return kCodeProperty;
    if (c == '{') return kCodeLiteral;
  }
  return std::nullopt;
}

}  // namespace vorlin::code
