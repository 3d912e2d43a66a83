#pragma once
// The app's own icons, "logo" and "logotype", installed into the framework's
// icon lookup by the process entry before the first paint; views then name
// them "app:logo" and "app:logotype" (or without the prefix). The drawings
// are interim marks, filled in the painter's colour, until the app's own
// artwork replaces them.
#include <span>

#include "vorlin/paint/parts/icons.hpp"

namespace wrenly::main {

// "logo" (192 × 192, two filled runs) and "logotype" (735 × 192, eight
// filled runs: the mark and the six letters of the name).
[[nodiscard]] std::span<const vorlin::icons::IconEntry> appIcons() noexcept;

}  // namespace wrenly::main
