#pragma once
// Design tokens written as JSON, for the canvas tool: one object whose keys
// name fields of `tokens::DesignTokens`, either as the record spells them
// ("hairlineWidth") or in snake_case ("hairline_width"), laid over a token
// record the caller already has:
//   - f32 fields take a number or "nan", "inf", "-inf" (rounded once to f32);
//   - integer fields and flags an integer within the field's width, flags
//     also a boolean;
//   - shadows ("panelShadow", "menuShadow", "smallShadow") [offset_y, blur, spread];
//   - "spacing" five numbers, "blurRadii" three, "buttonPaddingX" three;
//   - "colors" an object from slot number ("0" to "27") to [r,g,b,a];
//   - "disabledBorderColor" [r,g,b,a] or null;
//   - "theme" [dark, high_contrast, control_size, reduce_motion,
//     builtin_palette]: bytes 0..255, the record rebuilt by
//     `DesignTokens::theme` from them (keeping the backing scale and the tab
//     and group switches) before the other keys are laid over it;
//   - control records ("menuTokens", "panelTokens", "spinnerTokens", ...)
//     objects with fill, fill_hovered, fill_selected, fill_pressed,
//     fill_disabled, text_disabled, text, text_active, border ([r,g,b,a] or
//     null), radius and border_width (number or null); the members given
//     replace the record's.
// Anything else is refused with the key and byte offset, like widget trees.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vorlin/widget/tokens.hpp"

namespace vorlin::tokens_json {

inline constexpr size_t kMaxTokenInputBytes = size_t{1} << 20;

struct TokensError {
  std::string reason;
  std::string key;
  size_t offset = 0;
};

// "<reason> at byte <offset>" with " (key \"<key>\")" when there is a key.
[[nodiscard]] std::string describe(const TokensError& error);

// Lays the fields `json` names over `tokens`; on a refusal `tokens` may be
// partly changed.
[[nodiscard]] std::optional<TokensError> applyTokens(std::string_view json, DesignTokens& tokens);

}  // namespace vorlin::tokens_json
