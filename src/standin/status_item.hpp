#pragma once
// An item in the system menu bar's status area, as the stand-in keeps it:
// its button (an image, a title and a tooltip), its length and its menu.
// The record keeps what the host applied to it, so that tests can read it
// back, and a choice from its menu runs the entry's action as a click would.
#include <cstddef>
#include <cstdint>

#include "standin/image_file.hpp"
#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

struct StatusMenuEntry {
  bool separator = false;
  uint32_t tag = 0;  // the number the entry's action reports
  OwnedBytes title;
  bool enabled = false;
};

struct StatusItem {
  // Entries one menu holds; the host never passes more.
  static constexpr size_t kMenuCapacity = 32;
  // As wide as its title and image, or as wide as the menu bar is high.
  enum class Length : uint8_t { variable = 0, square = 1 };

  Length length = Length::square;
  // The button's image: its pixels as decoded and the file they came from,
  // while it has one; its size in points is its own.
  bool hasImage = false;
  Image image;
  OwnedBytes imagePath;
  bool imageIsTemplate = false;
  double imageWidth = 0, imageHeight = 0;
  OwnedBytes title;
  OwnedBytes toolTip;
  // The menu: none until one is set; a new one replaces all entries.
  bool hasMenu = false;
  StatusMenuEntry menu[kMenuCapacity];
  size_t menuCount = 0;
  // Every entry's action and its target (the entries share them).
  void (*action)(void* target, uint32_t tag) = nullptr;
  void* target = nullptr;
};

}  // namespace vorlin::standin
