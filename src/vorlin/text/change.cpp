/*
 * Reduces the difference between two versions of a text to one region: a position, the bytes
 * removed there and the bytes inserted. The region's edges are kept off the inside of code points
 * and of "\r\n" pairs, in both versions. textChangeRegion finds it by comparing from both ends,
 * while compositionChangeRegion first tries the range it is given and falls back to that
 * comparison when the bytes around the range differ.
 */
#include "vorlin/text/change.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/root/utf8.hpp"

namespace vorlin::text_change {

namespace {

bool isContinuation(char c) noexcept { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

bool insideCrLf(std::string_view text, uint64_t p) noexcept {
  return p > 0 && p < text.size() && text[p] == '\n' && text[p - 1] == '\r';
}

bool recordableBoundary(std::string_view text, uint64_t p) noexcept {
  return p <= text.size() && (p == text.size() || !isContinuation(text[p])) && !insideCrLf(text, p);
}

// Bytes equal from the start, compared a block at a time.
uint64_t commonPrefix(std::string_view a, std::string_view b) noexcept {
  const uint64_t n = std::min(a.size(), b.size());
  constexpr uint64_t kBlock = 256;
  // A block that differs ends the first loop, and the byte loop then finds the exact place inside
  // it.
  uint64_t p = 0;
  while (p + kBlock <= n && std::memcmp(a.data() + p, b.data() + p, kBlock) == 0) p += kBlock;
  while (p < n && a[p] == b[p]) ++p;
  return p;
}

// Bytes equal from the ends, at most `limit`.
uint64_t commonSuffix(std::string_view a, std::string_view b, uint64_t limit) noexcept {
  constexpr uint64_t kBlock = 256;
  const char* ea = a.data() + a.size();
  const char* eb = b.data() + b.size();
  uint64_t s = 0;
  while (s + kBlock <= limit && std::memcmp(ea - s - kBlock, eb - s - kBlock, kBlock) == 0) s += kBlock;
  while (s < limit && *(ea - s - 1) == *(eb - s - 1)) ++s;
  return s;
}

}  // namespace

// Stepping back one byte is enough, since "\r" is a single byte: in "a\r\nb" offset 2 becomes 1.
uint64_t recordableTextOffset(std::string_view text, uint64_t at) noexcept {
  const uint64_t p = utf8::boundaryAtOrBefore(text, at);
  return insideCrLf(text, p) ? p - 1 : p;
}

text_interaction::TextSelectionChange recordableTextSelection(
    std::string_view text, const text_interaction::TextSelectionChange& selection) noexcept {
  const uint64_t focus = utf8::boundaryAtOrBefore(text, selection.focus);
  text_interaction::TextSelectionChange out{recordableTextOffset(text, selection.anchor),
                                            recordableTextOffset(text, focus), selection.affinity};
  // A focus moved out of a "\r\n" is a different place, so the affinity given for the old one no
  // longer applies.
  if (out.focus != focus) out.affinity = false;
  return out;
}

TextChangeRegion textChangeRegion(std::string_view before, std::string_view after) noexcept {
  const uint64_t prefix = commonPrefix(before, after);
  // The byte after the common prefix may differ, so each text can ask for another cut: for "a\r\n"
  // and "a\rb" the prefix is 2, the cuts are 1 and 2, and 1 is used.
  const uint64_t position = std::min(recordableTextOffset(before, prefix), recordableTextOffset(after, prefix));
  // Keeps the suffix from reusing prefix bytes: "aa" to "aaa" leaves 0 and yields position 2, 0
  // removed, 1 inserted.
  const uint64_t limit = std::min(before.size(), after.size()) - position;
  uint64_t suffix = commonSuffix(before, after, limit);
  while (suffix > 0 &&
         (!recordableBoundary(before, before.size() - suffix) || !recordableBoundary(after, after.size() - suffix))) {
    --suffix;
  }
  return {position, before.size() - position - suffix, after.size() - position - suffix};
}

TextChangeRegion compositionChangeRegion(std::string_view before, std::string_view after, uint64_t start, uint64_t end,
                                         uint64_t compositionEnd) noexcept {
  if (start > end) std::swap(start, end);
  uint64_t insertedEnd = std::min<uint64_t>(compositionEnd, after.size());
  // A "\r" just before the range joins it, because the edit can change whether a "\n" follows.
  if (start > 0 && start <= before.size() && before[start - 1] == '\r') --start;
  if (end < before.size() && insertedEnd < after.size() && before[end] == '\n' && after[insertedEnd] == '\n') {
    ++end;
    ++insertedEnd;
  }
  // Must hold before the subtractions and substr below, which would wrap or throw otherwise.
  const bool fits = insertedEnd >= start && end <= before.size() && start <= after.size();
  if (fits && before.size() - end == after.size() - insertedEnd && sameTextPrefix(before, after, start) &&
      sameTextBytes(before.substr(end), after.substr(insertedEnd))) {
    return {start, end - start, insertedEnd - start};
  }
  return textChangeRegion(before, after);
}

bool isOneUtf8Character(std::string_view bytes) noexcept {
  if (bytes.empty() || isContinuation(bytes[0])) return false;
  const auto b = static_cast<uint8_t>(bytes[0]);
  const size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  return bytes.size() == n && std::all_of(bytes.begin() + 1, bytes.end(), isContinuation);
}

bool sameTextBytes(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  // Empty views may hold null, which memcmp must not be given even for 0 bytes.
  return a.data() == b.data() || a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Both texts must hold at least `n` bytes; there is no check here.
bool sameTextPrefix(std::string_view a, std::string_view b, uint64_t n) noexcept {
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace vorlin::text_change
