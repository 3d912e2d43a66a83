#include "vorlin/runtime/system_services.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::system_services {

Status writeClipboardData(Runtime&, std::string_view, std::span<const uint8_t>) noexcept {
  return fail(ErrorName::UnsupportedService);
}
Result<std::string_view> readClipboard(Runtime&, std::span<char>) noexcept {
  return fail(ErrorName::UnsupportedService);
}

}  // namespace vorlin::runtime::system_services
