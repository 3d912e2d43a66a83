/*
 * Checks and trims UTF-8 text arguments and builds policy lists from them. isUtf8 is the gate:
 * codePointAt reads continuation bytes without bounds checks, so trimWhitespace needs text that
 * has passed it, as VorlinPolicyListFromBytes ensures. A PolicyList either owns one malloc'd
 * buffer of joined entries or borrows bytes that must outlive it, and owned_ decides whether reset
 * frees them.
 */
#include "host/host_text.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace vorlin::host {
namespace {

// Decodes the well-formed sequence at `s[i]` (checked beforehand).
uint32_t codePointAt(std::string_view s, size_t i, size_t* length) noexcept {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t lead = b(0);
  if (lead < 0x80) {
    *length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    *length = 2;
    // The lead byte gives five bits and the next one six: C3 A9 becomes 3 << 6 | 0x29, which is
    // U+00E9.
    return (uint32_t{lead} & 0x1Fu) << 6 | (b(1) & 0x3Fu);
  }
  if (lead < 0xF0) {
    *length = 3;
    return (uint32_t{lead} & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
  }
  *length = 4;
  return (uint32_t{lead} & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
}

bool isWhitespaceOrNewline(uint32_t c) noexcept {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

bool isUtf8(std::string_view s) noexcept {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF are continuation bytes, so
    // none of them may lead.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // The lead byte and its `need` followers must all be there: a two-byte lead as the last byte
    // leaves n - i at 1 and fails.
    if (n - i <= need) return false;
    const auto second = static_cast<uint8_t>(s[i + 1]);
    if (second < lo || second > hi) return false;
    for (size_t k = 2; k <= need; ++k) {
      const auto cont = static_cast<uint8_t>(s[i + k]);
      if (cont < 0x80 || cont > 0xBF) return false;
    }
    i += need + 1;
  }
  return true;
}

std::optional<std::string_view> decodeText(const char* ptr, uint64_t len) noexcept {
  // A null pointer is the empty text whatever `len` says.
  if (ptr == nullptr) return std::string_view{};
  const std::string_view t(ptr, static_cast<size_t>(len));
  if (!isUtf8(t)) return std::nullopt;
  return t;
}

std::string_view trimWhitespace(std::string_view t) noexcept {
  // Leading: decode forward.
  size_t begin = 0;
  while (begin < t.size()) {
    size_t n = 0;
    if (!isWhitespaceOrNewline(codePointAt(t, begin, &n))) break;
    begin += n;
  }
  // Trailing: step back to each sequence's lead byte.
  size_t end = t.size();
  while (end > begin) {
    // U+3000 at the end (E3 80 80) takes two steps back from its last byte and is then dropped
    // whole. Stopping at `begin` keeps the scan out of what was already trimmed.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(t[start]) & 0xC0u) == 0x80u) --start;
    size_t n = 0;
    if (!isWhitespaceOrNewline(codePointAt(t, start, &n))) break;
    end = start;
  }
  return t.substr(begin, end - begin);
}

// ---------------------------------------------------------------------------
// PolicyList

PolicyList::PolicyList(PolicyList&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      len_(std::exchange(o.len_, 0)),
      count_(std::exchange(o.count_, 0)),
      owned_(std::exchange(o.owned_, false)) {}

PolicyList& PolicyList::operator=(PolicyList&& o) noexcept {
  if (this != &o) {
    // Frees the current buffer before the pointer is overwritten. The source ends up empty and not
    // owning, so the buffer it gave up is freed once.
    reset();
    data_ = std::exchange(o.data_, nullptr);
    len_ = std::exchange(o.len_, 0);
    count_ = std::exchange(o.count_, 0);
    owned_ = std::exchange(o.owned_, false);
  }
  return *this;
}

void PolicyList::reset() noexcept {
  if (owned_) std::free(const_cast<char*>(data_));
  data_ = nullptr;
  len_ = count_ = 0;
  owned_ = false;
}

PolicyList PolicyList::borrowed(std::string_view joined) noexcept {
  PolicyList list;
  list.data_ = joined.data();
  list.len_ = joined.size();
  // Entries number one more than the newlines between them: "a\nb" starts at 1 and ends at 2. The
  // text is taken as it stands, without trimming.
  list.count_ = joined.empty() ? 0 : 1;
  for (char c : joined) list.count_ += c == '\n' ? 1 : 0;
  return list;
}

// Scans from the front on each call, so later entries cost more. An index at or past the count
// gives the empty view.
std::string_view PolicyList::entry(size_t index) const noexcept {
  std::string_view rest = joined();
  for (size_t i = 0; i < count_; ++i) {
    const size_t nl = rest.find('\n');
    const std::string_view e = rest.substr(0, nl);
    if (i == index) return e;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return {};
}

PolicyList VorlinPolicyListFromBytes(const char* bytes, uint64_t length, const PolicyList* fallback) noexcept {
  const auto answerFallback = [&] { return fallback != nullptr ? PolicyList::viewOf(*fallback) : PolicyList{}; };
  if (bytes == nullptr || length == 0) return answerFallback();
  const std::string_view text(bytes, static_cast<size_t>(length));
  if (!isUtf8(text)) return answerFallback();

  // The kept entries, joined by "\n", are never longer than the input.
  char* out = static_cast<char*>(std::malloc(text.size()));
  if (out == nullptr) return answerFallback();
  size_t len = 0, count = 0;
  std::string_view rest = text;
  for (;;) {
    const size_t nl = rest.find('\n');
    const std::string_view piece = trimWhitespace(rest.substr(0, nl));
    if (!piece.empty()) {
      // The separator goes in front of each entry but the first, so none trails: " a \n\nb"
      // becomes "a\nb" with a count of 2.
      if (count > 0) out[len++] = '\n';
      std::memcpy(out + len, piece.data(), piece.size());
      len += piece.size();
      ++count;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // No list has taken the buffer over yet, so it is freed here when only blank lines were found.
  if (count == 0) {
    std::free(out);
    return answerFallback();
  }
  PolicyList list;
  list.data_ = out;
  list.len_ = len;
  list.count_ = count;
  // From here the list's destructor frees the buffer.
  list.owned_ = true;
  return list;
}

}  // namespace vorlin::host
