/*
 * Each object owns one malloc'd buffer, null when empty, and a move hands it over so that only one
 * object frees it.
 */
#include "standin/owned_bytes.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace vorlin::standin {

OwnedBytes::OwnedBytes(OwnedBytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

OwnedBytes& OwnedBytes::operator=(OwnedBytes&& o) noexcept {
  if (this != &o) {
    clear();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

// The copy is made before the old buffer is freed, so a failed allocation changes nothing and
// `bytes` may even view this object's own content.
bool OwnedBytes::assign(std::string_view bytes) noexcept {
  if (bytes.empty()) {
    clear();
    return true;
  }
  char* copy = static_cast<char*>(std::malloc(bytes.size()));
  if (copy == nullptr) return false;
  std::memcpy(copy, bytes.data(), bytes.size());
  clear();
  data_ = copy;
  size_ = bytes.size();
  return true;
}

void OwnedBytes::clear() noexcept {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vorlin::standin
