// The onboarding screen's bindings that take more than a line, some of
// which the settings screen reads too: the newest input level, the capture
// candidate's label, the preset hotkey rows and the hint under the key.
#include <cstring>

#include "vorlin/app/builder.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main {

namespace hk = core::hotkey;

float Model::inputLevel() const noexcept {
  // The newest sample sits just before the next write, wrapping round.
  const size_t next = waveformIndex % kWaveformLength;
  return waveform[(next + kWaveformLength - 1) % kWaveformLength];
}

hk::Label Model::captureLabel() const noexcept {
  return hk::displayLabel(captureCandidate.code, captureCandidate.modifiers);
}

std::span<const Model::HotkeyChoice> Model::hotkeyChoices(vorlin::ui::Ui& ui) const noexcept {
  // A list the arena cannot hold is just empty, and a label it cannot hold
  // an empty name: neither stops the build.
  constexpr size_t kCount = hk::kPresets.size();
  void* room = ui.arena().allocate(kCount * sizeof(HotkeyChoice), alignof(HotkeyChoice));
  if (room == nullptr) return {};
  auto* items = static_cast<HotkeyChoice*>(room);
  const Hotkey bound = settings.hotkey;
  for (size_t i = 0; i < kCount; ++i) {
    const Hotkey preset = hk::kPresets[i].key;
    const hk::Label label = hk::displayLabel(preset.code, preset.modifiers);
    const std::string_view text = label.view();
    std::string_view name{};
    if (void* bytes = ui.arena().allocate(text.size(), 1); bytes != nullptr) {
      std::memcpy(bytes, text.data(), text.size());
      name = std::string_view(static_cast<const char*>(bytes), text.size());
    }
    const bool selected = preset.code == bound.code && (preset.modifiers & 15) == (bound.modifiers & 15);
    new (items + i) HotkeyChoice{i, name, selected};
  }
  return {items, kCount};
}

std::string_view Model::dictationHint(vorlin::ui::Ui& ui) const noexcept {
  // "Hold " + the longest label + " anywhere to dictate.".
  constexpr size_t kBytes = 5 + hk::Label::kCapacity + 21;
  auto* buffer = static_cast<char*>(ui.arena().allocate(kBytes, 1));
  if (buffer == nullptr) return "Hold your key anywhere to dictate.";
  return main::dictationHint(settings.hotkey, std::span<char>(buffer, kBytes));
}

}  // namespace wrenly::main
