#pragma once
// The general pasteboard: typed contents kept in memory for the life of the
// process. Main thread only, like the window system's.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

inline constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr std::string_view kPasteboardTypeHtml = "public.html";
inline constexpr std::string_view kPasteboardTypeRtf = "public.rtf";

class Pasteboard {
 public:
  static constexpr size_t kTypeCapacity = 8;

  [[nodiscard]] static Pasteboard& general() noexcept;

  void clearContents() noexcept;
  // Sets the contents of one type, replacing what that type held; false
  // when the table is full or memory runs out.
  [[nodiscard]] bool setData(std::string_view type, std::span<const uint8_t> bytes) noexcept;
  [[nodiscard]] bool setString(std::string_view type, std::string_view text) noexcept {
    return setData(type, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }

  // Also the test API: what a type holds now.
  [[nodiscard]] bool hasType(std::string_view type) const noexcept;
  // Empty when the type is absent.
  [[nodiscard]] std::span<const uint8_t> dataForType(std::string_view type) const noexcept;
  [[nodiscard]] std::string_view stringForType(std::string_view type) const noexcept {
    const auto d = dataForType(type);
    return {reinterpret_cast<const char*>(d.data()), d.size()};
  }
  // Counts clearContents calls, so tests can tell "left untouched" from
  // "cleared and rewritten".
  [[nodiscard]] uint64_t changeCount() const noexcept { return changeCount_; }

 private:
  struct Entry {
    OwnedBytes type;
    OwnedBytes data;
    bool used = false;
  };
  [[nodiscard]] const Entry* find(std::string_view type) const noexcept;
  [[nodiscard]] Entry* find(std::string_view type) noexcept {
    return const_cast<Entry*>(static_cast<const Pasteboard*>(this)->find(type));
  }

  Entry entries_[kTypeCapacity]{};
  uint64_t changeCount_ = 0;
};

}  // namespace vorlin::standin
