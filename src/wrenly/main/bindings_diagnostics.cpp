// The bindings of the diagnostics screen: one value and one check per
// faculty dictation needs, read from the model as it stands.
#include "wrenly/main/model.hpp"

namespace wrenly::main {

std::string_view Model::permissionLabel(PermissionState s) noexcept {
  switch (s) {
    case PermissionState::granted:
      return "Granted";
    case PermissionState::denied:
      return "Denied";
    case PermissionState::notRequired:
      return "Not required on this system";
    case PermissionState::notDecided:
      break;
  }
  return "Not decided yet";
}

std::string_view Model::accessibilityLabel() const noexcept { return permissionLabel(accessibilityState); }

std::string_view Model::microphoneLabel() const noexcept { return permissionLabel(microphoneState); }

std::string_view Model::providerLabel() const noexcept { return "Wrenly"; }

bool Model::isReady() const noexcept { return hasToken && hotkeyUsable(settings.hotkey); }

std::string_view Model::cleanupLabel() const noexcept { return cleanupActive() ? "On" : "Off"; }

// The setting is read in place: the row's text is formatted into the
// build's arena anyway, so a copy of its own would only cost.
std::string_view Model::languageName() const noexcept {
  return settings.language.empty() ? std::string_view("auto-detect") : settings.language.view();
}

bool Model::hasCleanupNote() const noexcept { return !cleanupNoteText.empty(); }

}  // namespace wrenly::main
