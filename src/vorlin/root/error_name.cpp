/*
 * Turns error codes into names and back through one table, built at compile time and indexed by
 * code.
 */
#include "vorlin/root/error_name.hpp"

#include <array>

namespace vorlin {
namespace {

constexpr std::array<std::string_view, kErrorNameLastCode + 1> buildTable() {
  std::array<std::string_view, kErrorNameLastCode + 1> t{};
#define VORLIN_ERROR_ROW(name, code) t[code] = #name;
  VORLIN_ERROR_NAMES(VORLIN_ERROR_ROW)
#undef VORLIN_ERROR_ROW
  return t;
}

constexpr auto kTable = buildTable();

}  // namespace

std::string_view errorNameText(ErrorName e) noexcept {
  const auto code = static_cast<uint16_t>(e);
  if (code > kErrorNameLastCode) return {};
  return kTable[code];
}

std::optional<ErrorName> errorNameFromText(std::string_view text) noexcept {
  // Codes without a row hold empty text, so an empty name must not reach the search.
  if (text.empty()) return std::nullopt;
  // Starts at 1, so code 0 is never answered.
  for (uint16_t code = 1; code <= kErrorNameLastCode; ++code) {
    if (kTable[code] == text) return static_cast<ErrorName>(code);
  }
  return std::nullopt;
}

}  // namespace vorlin
