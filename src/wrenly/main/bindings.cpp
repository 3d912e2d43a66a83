// The bindings of the main window's markup that the model derives: the
// frame's and those several screens share. Each screen's own are beside
// it (bindings_*.cpp).
#include "wrenly/main/model.hpp"

namespace wrenly::main {

bool Model::hotkeyUsable(const Hotkey& k) noexcept {
  const bool loneModifier = k.code >= 210 && k.code <= 217;
  return k.code != 0 && (!loneModifier || (k.modifiers & 15) == 0);
}

std::string_view Model::readinessMessage() const noexcept {
  if (!hasToken) return "Connecting to Wrenly…";
  if (!hotkeyUsable(settings.hotkey)) return "Choose a hold-to-talk key to start";
  return "Ready to dictate";
}

core::hotkey::Label Model::hotkeyLabel() const noexcept {
  return core::hotkey::displayLabel(settings.hotkey.code, settings.hotkey.modifiers);
}

}  // namespace wrenly::main
