#pragma once
// Checks of declared command names and status-item menus.
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::platform::types {
struct TrayMenuItem;
}

namespace vorlin::runtime::validation {

// 1 to 128 bytes, not "." or "..", no NUL, tab, line feed, carriage return,
// "/" or "\". Error: InvalidCommand.
[[nodiscard]] Status validateCommandName(std::string_view name) noexcept;

// At most 32 items; labels (≤ 256 bytes) and commands (≤ 128 bytes) without
// NUL; distinct non-zero ids; a command needs an id and no separator; an item
// needs a label or the separator flag.
[[nodiscard]] Status validateTrayMenuItems(std::span<const platform::types::TrayMenuItem> items) noexcept;

}  // namespace vorlin::runtime::validation
