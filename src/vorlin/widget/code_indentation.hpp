#pragma once
// What the Tab key inserts into a code editor: one tab, or a run of 2 to 8
// spaces matching the indentation the text already uses. A pure function of
// the text and the caret; the answers are constant texts.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/widget/widget.hpp"

namespace vorlin::events {

// `caret`: the focus offset of the edit state (clamped to the text), or none
// when the widget holds no edit state (the caret then sits at the end).
[[nodiscard]] std::string_view codeIndentationInsertion(std::string_view text, std::optional<uint64_t> caret) noexcept;
// The same over a widget's text and edit state.
[[nodiscard]] std::string_view codeIndentationInsertion(const Widget& widget) noexcept;

}  // namespace vorlin::events
