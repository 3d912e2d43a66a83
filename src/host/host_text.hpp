#pragma once
// Text arguments of the host interface: UTF-8 checks with the defaults the
// host applies, and the newline-separated policy lists.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlin::host {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
[[nodiscard]] bool isUtf8(std::string_view bytes) noexcept;

// A text argument as the host reads it: null is the empty text; bytes that
// are not UTF-8 give nothing.
[[nodiscard]] std::optional<std::string_view> decodeText(const char* ptr, uint64_t len) noexcept;

// The argument, or `fallback` when it does not decode.
[[nodiscard]] inline std::string_view textOr(const char* ptr, uint64_t len, std::string_view fallback) noexcept {
  return decodeText(ptr, len).value_or(fallback);
}

// The argument, or `fallback` when it does not decode or is empty.
[[nodiscard]] inline std::string_view nonEmptyTextOr(const char* ptr, uint64_t len,
                                                     std::string_view fallback) noexcept {
  const auto t = decodeText(ptr, len);
  return t && !t->empty() ? *t : fallback;
}

// `text` without leading and trailing white space and line breaks (the
// Unicode space separators, U+0009 to U+000D and U+0085).
[[nodiscard]] std::string_view trimWhitespace(std::string_view text) noexcept;

// A list of non-empty, trimmed entries. Stored as the entries joined by "\n",
// either owned or borrowed from static text.
class PolicyList {
 public:
  PolicyList() = default;
  ~PolicyList() { reset(); }
  PolicyList(PolicyList&& o) noexcept;
  PolicyList& operator=(PolicyList&& o) noexcept;
  PolicyList(const PolicyList&) = delete;
  PolicyList& operator=(const PolicyList&) = delete;

  // A list over `joined` ("a\nb"), which must outlive it.
  [[nodiscard]] static PolicyList borrowed(std::string_view joined) noexcept;
  // A list that shares `other`'s entries; `other` must outlive it.
  [[nodiscard]] static PolicyList viewOf(const PolicyList& other) noexcept { return borrowed(other.joined()); }

  [[nodiscard]] size_t size() const noexcept { return count_; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  [[nodiscard]] std::string_view entry(size_t index) const noexcept;
  [[nodiscard]] std::string_view joined() const noexcept { return {data_ != nullptr ? data_ : "", len_}; }

 private:
  friend PolicyList VorlinPolicyListFromBytes(const char*, uint64_t, const PolicyList*) noexcept;
  void reset() noexcept;

  const char* data_ = nullptr;
  size_t len_ = 0;
  size_t count_ = 0;
  bool owned_ = false;
};

// The list in `bytes` (one entry per line, trimmed, empty entries dropped), or
// a view of `fallback` (the empty list when null) when the bytes are absent,
// empty, not UTF-8, or leave no entry. When memory for the copy runs out the
// fallback is answered too. `fallback` must outlive the answer.
[[nodiscard]] PolicyList VorlinPolicyListFromBytes(const char* bytes, uint64_t length,
                                                   const PolicyList* fallback) noexcept;

}  // namespace vorlin::host
