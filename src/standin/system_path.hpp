#pragma once
// A path as the system calls take it: a NUL-terminated copy of the text. A
// path that is empty, longer than the system takes, or holds a NUL names no
// file; it gives no copy, and the caller answers as for a missing file.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace vorlin::standin {

class SystemPath {
 public:
  static constexpr size_t kMaxBytes = 4095;

  explicit SystemPath(std::string_view path) noexcept {
    if (path.empty() || path.size() > kMaxBytes || std::memchr(path.data(), 0, path.size()) != nullptr) return;
    std::memcpy(bytes_, path.data(), path.size());
    bytes_[path.size()] = '\0';
    ok_ = true;
  }

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] const char* c_str() const noexcept { return bytes_; }

 private:
  char bytes_[kMaxBytes + 1];
  bool ok_ = false;
};

}  // namespace vorlin::standin
