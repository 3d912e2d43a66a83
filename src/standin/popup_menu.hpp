#pragma once
// A pop-up menu as the stand-in tracks it: the entries it shows, where it
// opened, and the user's answer. The window system runs such a menu in a
// tracking loop of its own until the user picks an entry or dismisses it;
// here the answer comes from answers a test scripted beforehand or from
// Application::answerPopUpMenu while the menu tracks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

// One entry as the caller hands it over (borrowed for the call).
struct PopUpMenuItem {
  std::string_view title;
  // The entry's represented object: the number its choice reports.
  uint32_t representedId = 0;
  bool enabled = false;
  bool separator = false;  // a separator line: title and id are not shown
};

// One entry as the tracking menu keeps it.
struct PopUpMenuEntry {
  OwnedBytes title;
  uint32_t representedId = 0;
  bool enabled = false;
  bool separator = false;
};

// What the user does with a tracking menu: pick the entry that represents
// `itemId`, or dismiss the menu (escape, a click elsewhere).
struct PopUpAnswer {
  bool dismiss = true;
  uint32_t itemId = 0;
};

// Called once when the menu stops tracking: `chosen` with the picked
// entry's represented id, or not chosen (id 0) when it was dismissed.
using PopUpClosedFn = void (*)(void* context, bool chosen, uint32_t representedId);

struct TrackedPopUpMenu {
  static constexpr size_t kEntryCapacity = 32;
  uint64_t windowId = 0;
  OwnedBytes viewLabel;  // empty: the window's content view
  double x = 0, y = 0;   // in the view's coordinates, window-system orientation
  PopUpMenuEntry entries[kEntryCapacity];
  size_t count = 0;
  PopUpClosedFn closed = nullptr;
  void* context = nullptr;
  void (*drop)(void* context) = nullptr;

  // The entry a pick of `itemId` lands on: the first enabled entry that is
  // no separator and represents it; null when there is none (a greyed
  // entry or a separator cannot be picked).
  [[nodiscard]] const PopUpMenuEntry* choosable(uint32_t itemId) const noexcept {
    for (size_t i = 0; i < count; ++i) {
      const PopUpMenuEntry& e = entries[i];
      if (!e.separator && e.enabled && e.representedId == itemId) return &e;
    }
    return nullptr;
  }
};

}  // namespace vorlin::standin
