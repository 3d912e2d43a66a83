#pragma once
// What a terminal widget shows: the rows to paint, top first, each a run of
// fixed-width cells with their own colours, plus the cursor, a marked cell
// and the scroll position. The painter never scrolls or wraps: whoever
// feeds the widget hands over exactly the rows to show. The record owns
// nothing; its slices point into the producer's storage for as long as the
// widget that carries it is painted.
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"

namespace vorlin {

// Only the low 2 bits count; 3 is painted as a bar.
enum class TerminalCursorShape : uint8_t { block = 0, bar = 1, underline = 2, bar_alt = 3 };

// A cell's width class (low 2 bits): a single column, a wide cell taking
// this column and the next, or the right half of a wide cell (only its
// background is painted).
inline constexpr uint8_t kTerminalCellSingle = 0;
inline constexpr uint8_t kTerminalCellWide = 1;
inline constexpr uint8_t kTerminalCellContinuation = 2;

// Attribute bits; painting reads only the underline.
inline constexpr uint8_t kTerminalAttributeUnderline = 1;

struct TerminalCell {
  std::string_view text;   // a code point, possibly followed by combining marks
  uint32_t codePoint = 0;  // the first code point (low 21 bits); 0: an empty cell
  commands::Color foreground{0, 0, 0, 1};
  commands::Color background{0, 0, 0, 0};
  uint8_t hasBackground = 0;
  uint8_t attributes = 0;
  uint8_t widthClass = 0;
};

struct TerminalLine {
  std::span<const TerminalCell> cells;  // column 0 first
  uint16_t selectionStart = 0;
  uint16_t selectionEnd = 0;  // inclusive
  uint8_t hasSelection = 0;
};

struct TerminalContent {
  std::span<const TerminalLine> lines;
  commands::Color colors[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};  // carried, not painted
  commands::Color background{0, 0, 0, 1};
  commands::Color defaultForeground{1, 1, 1, 1};
  commands::Color cursorColor{1, 1, 1, 1};     // its RGB; the alpha follows the cursor state
  commands::Color selectionColor{1, 1, 1, 1};  // its RGB, with alpha 0.3
  uint32_t scrollOffset = 0;                   // the first shown row among all rows
  uint32_t viewportRows = 0;
  uint32_t totalRows = 0;  // history plus screen
  uint16_t cursorColumn = 0;
  uint16_t cursorRow = 0;  // indexes `lines`
  uint8_t cursorShape = 0;
  uint8_t cursorVisible = 0;
  uint16_t markedColumn = 0;
  uint16_t markedRow = 0;  // indexes `lines`
  uint8_t markedVisible = 0;
  uint8_t cursorActive = 0;  // the cursor's alpha and whether it may be filled
};

}  // namespace vorlin
