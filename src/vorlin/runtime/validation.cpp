/*
 * Checks command names and tray menus, stopping at the first broken rule and returning its error;
 * the menu check runs the name check on each non-empty command.
 */
#include "vorlin/runtime/validation.hpp"

#include "vorlin/platform/types.hpp"

namespace vorlin::runtime::validation {

Status validateCommandName(std::string_view name) noexcept {
  if (name.empty() || name.size() > 128) return fail(ErrorName::InvalidCommand);
  if (name == "." || name == "..") return fail(ErrorName::InvalidCommand);
  for (char c : name) {
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '\\') {
      return fail(ErrorName::InvalidCommand);
    }
  }
  return {};
}

Status validateTrayMenuItems(std::span<const platform::types::TrayMenuItem> items) noexcept {
  if (items.size() > 32) return fail(ErrorName::InvalidTrayOptions);
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (item.label.size() > 256) return fail(ErrorName::TrayFieldTooLarge);
    if (item.label.find('\0') != std::string_view::npos) return fail(ErrorName::InvalidTrayOptions);
    // Length is tested before the name check below, so an overlong command reports
    // TrayFieldTooLarge here and not InvalidCommand.
    if (item.command.size() > 128) return fail(ErrorName::TrayFieldTooLarge);
    if (item.command.find('\0') != std::string_view::npos) return fail(ErrorName::InvalidTrayOptions);
    // Zero stands for no id and may repeat. Other ids are compared with the earlier items: 3, 0,
    // 0, 3 fails at the last one.
    if (item.itemId != 0) {
      for (size_t j = 0; j < i; ++j) {
        if (items[j].itemId == item.itemId) return fail(ErrorName::InvalidTrayOptions);
      }
    }
    if (!item.command.empty()) {
      if (item.itemId == 0 || item.separator) return fail(ErrorName::InvalidTrayOptions);
      VORLIN_TRY(validateCommandName(item.command));
    }
    if (item.label.empty() && !item.separator) return fail(ErrorName::InvalidTrayOptions);
  }
  return {};
}

}  // namespace vorlin::runtime::validation
