#pragma once
// The app's own faces, embedded in the program and declared to the
// framework under ids 64..68 (its views name these ids).
#include <cstdint>
#include <span>

#include "vorlin/app/fonts.hpp"

namespace wrenly::main {

inline constexpr uint64_t kFontManropeRegular = 64;
inline constexpr uint64_t kFontManropeMedium = 65;
inline constexpr uint64_t kFontManropeBold = 66;
inline constexpr uint64_t kFontPlexMonoRegular = 67;
inline constexpr uint64_t kFontPlexMonoMedium = 68;

// The five faces in id order, as the app's options declare them.
[[nodiscard]] std::span<const vorlin::runtime::ui_app::DeclaredFont> appFonts() noexcept;

}  // namespace wrenly::main
