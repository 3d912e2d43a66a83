#pragma once
// Property lists in the XML format (the subset launch agents need:
// a dictionary of strings, booleans and arrays of strings), the user's home
// folder and the running program's executable path.
#include <cstddef>
#include <span>
#include <string_view>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin::property_list {

struct Value {
  enum class Kind : uint8_t { string, boolean, stringArray };
  Kind kind = Kind::string;
  std::string_view text;                    // string
  bool flag = false;                        // boolean
  std::span<const std::string_view> items;  // stringArray
};
struct Entry {
  std::string_view key;
  Value value;
};

// The XML property list of a dictionary with `entries` in their order:
// the XML declaration, the document type, and tab-indented elements, with
// "&", "<" and ">" escaped in keys and strings. False when memory runs out
// or a text is not valid UTF-8 or holds a character XML cannot carry.
[[nodiscard]] bool writeXml(std::span<const Entry> entries, OwnedBytes& out) noexcept;

// Writes `bytes` to `path` atomically: a new file beside it (mode 0644),
// written whole and synced, then renamed over the path. False on any
// failure, leaving the path as it was.
[[nodiscard]] bool writeFileAtomically(std::string_view path, std::string_view bytes) noexcept;

// The user's home folder: $HOME when set and absolute, else the password
// database's entry. False when neither gives one.
[[nodiscard]] bool homeFolder(OwnedBytes& out) noexcept;
// Appends `s` to the NUL-terminated path being built in `buf` (`len` bytes
// so far, `cap` in all); false when it does not fit with its terminator.
[[nodiscard]] bool appendTerminated(char* buf, size_t cap, size_t& len, std::string_view s) noexcept;
// The main bundle's executable: this program's path. False when unknown.
[[nodiscard]] bool mainExecutablePath(OwnedBytes& out) noexcept;

}  // namespace vorlin::standin::property_list
