#pragma once
// A terminal widget's content written as JSON, the "terminal" key of a
// widget (see widget_json.hpp):
//
//   {"lines": [LINE, ...], "colors": [RGBA, RGBA], "background": RGBA,
//    "foreground": RGBA, "cursor_color": RGBA, "selection_color": RGBA,
//    "scroll_offset": u32, "viewport_rows": u32, "total_rows": u32,
//    "cursor_column": u16, "cursor_row": u16, "cursor_shape": u8,
//    "cursor_visible": bool, "marked_column": u16, "marked_row": u16,
//    "marked_visible": bool, "cursor_active": bool}
//
// LINE is {"cells": [CELL, ...]} or the shorthand {"text": "...", "fg":
// RGBA, "bg": RGBA, "underline": bool} of one single-column cell per code
// point (a byte that is not part of a valid sequence is a cell of its own),
// either with "selection": [start, end] (u16 columns, end inclusive). CELL
// is {"text", "fg", "bg", "underline", "width" (0 single, 1 wide, 2 the
// right half of a wide cell, 3), "code_point"}. A cell's code point is its
// text's first (U+FFFD when that does not decode, 0 for no text) unless
// "code_point" gives one (32 bits, so that out-of-range values can be
// stated). Without "fg" a cell takes the terminal's "foreground"; "bg"
// null or absent means no background. Every member is optional; colours
// are [r, g, b, a] numbers read as the tree's floats are.
//
// Refused with the key and byte offset: unknown or repeated keys, wrong
// types, out-of-range integers, a line with both "cells" and "text", and
// more than kMaxTerminalCells cells in one terminal.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value_reader.hpp"
#include "support/json_values.hpp"
#include "vorlin/widget/terminal_content.hpp"

namespace vorlin::widget_json_terminal {

inline constexpr size_t kMaxTerminalCells = size_t{1} << 20;

using Refusal = json_values::KeyedRefusal;

// Reads `value` (of `values`, whose strings and numbers lie in `text`) into
// a content record that `keep` owns from then on; `out` points at it, or is
// null for a JSON null.
[[nodiscard]] std::optional<Refusal> readTerminal(std::string_view text, const json_values::Values& values,
                                                  const json_values::Value& value,
                                                  std::vector<std::shared_ptr<const void>>& keep,
                                                  const TerminalContent*& out);

}  // namespace vorlin::widget_json_terminal
