#pragma once
// An owned copy of a byte string (a string object's or a data object's
// storage). Copying can fail for lack of memory; the caller decides what that
// means, nothing throws.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin::standin {

class OwnedBytes {
 public:
  OwnedBytes() = default;
  ~OwnedBytes() { clear(); }
  OwnedBytes(OwnedBytes&& o) noexcept;
  OwnedBytes& operator=(OwnedBytes&& o) noexcept;
  OwnedBytes(const OwnedBytes&) = delete;
  OwnedBytes& operator=(const OwnedBytes&) = delete;

  // Replaces the content with a copy of `bytes`; false (content unchanged)
  // when memory runs out.
  [[nodiscard]] bool assign(std::string_view bytes) noexcept;
  [[nodiscard]] bool assign(std::span<const uint8_t> bytes) noexcept {
    return assign(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void clear() noexcept;

  [[nodiscard]] std::string_view view() const noexcept { return {data_ != nullptr ? data_ : "", size_}; }
  [[nodiscard]] std::span<const uint8_t> bytes() const noexcept {
    return {reinterpret_cast<const uint8_t*>(view().data()), size_};
  }
  // For editing in place (null when empty).
  [[nodiscard]] char* data() noexcept { return data_; }
  [[nodiscard]] size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vorlin::standin
