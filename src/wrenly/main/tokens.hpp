#pragma once
// The app's design language for every window: the built-in theme for the
// appearance with the app's palette (near-black and off-white with one green
// accent), its faces and compact size scale, corners of radius 2 and its own
// record for every control family.
#include "vorlin/app/support.hpp"
#include "vorlin/widget/tokens.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main {

// The tokens for the model's appearance flags (dark, reduce motion,
// increase contrast); pure.
void appTokens(vorlin::tokens::DesignTokens& out, const Model& m);

// The same for flags given directly (only bit 0 of each is read); pure.
void appearanceTokens(vorlin::tokens::DesignTokens& out, const vorlin::runtime::ui_app::Appearance& appearance);

}  // namespace wrenly::main
