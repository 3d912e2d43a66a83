#include "vorlin/runtime/bridge_payload.hpp"

namespace vorlin::runtime::bridge_payload {

std::optional<std::string_view> jsonStringField(std::string_view, std::string_view, StringScratch&) noexcept {
  return std::nullopt;
}
std::optional<uint64_t> jsonIntegerField(std::string_view, std::string_view) noexcept { return std::nullopt; }
std::optional<bool> jsonBoolField(std::string_view, std::string_view) noexcept { return std::nullopt; }

}  // namespace vorlin::runtime::bridge_payload
