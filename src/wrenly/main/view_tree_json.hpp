#pragma once
// Element trees of the app's messages as JSON, for `wrenly-view tree`: one
// element is `{"kind": k, "opts": {...}, "children": [...]}`, or with
// `"spans": [{"text": t, "link": l}, ...]` instead of children a paragraph.
// The options are the element options' members in snake case (see
// docs/tools.md); a message is a case name (`msgTagName`) or "case:n",
// which sets its index. The first thing wrong is refused with the key it
// concerns and the byte it starts at.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/builder.hpp"
#include "vorlin/app/elements.hpp"
#include "vorlin/root/line.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main::view_tree {

// The largest file read, and how deep elements may nest (the root is at 1).
inline constexpr size_t kMaxFileBytes = size_t{1} << 20;
inline constexpr size_t kMaxElementDepth = 64;
// The JSON nesting allowed: two levels per element (the element and its
// children's list), and what its options nest (a menu item in its list).
inline constexpr size_t kMaxJsonDepth = 2 * kMaxElementDepth + 8;

// The parse arena a text of `textBytes` needs: its values (16 bytes each,
// at most one per two bytes of text), its strings and the reader's stack.
[[nodiscard]] constexpr size_t parseArenaBytes(size_t textBytes) noexcept { return 12 * textBytes + 4096; }

// Why a file is refused: the byte it concerns and one line, which names
// the key first (`opts.on_press: unknown case "nope"`).
struct Refusal {
  size_t offset = 0;
  char bytes[1536]{};
  size_t length = 0;

  [[nodiscard]] std::string_view message() const noexcept { return {bytes, length}; }
};

// Reads the element in `text` and builds it with `builder` into `root`.
// The parsed values live in `parseArena` (parseArenaBytes(text.size())), and
// the options' texts point into them, so it outlives the built tree; lists
// that `el` copies are made in `scratch`. A refusal stops the reading; an
// allocation that fails is no refusal: the builder records it and its
// finalisation answers OutOfMemory.
[[nodiscard]] std::optional<Refusal> readTree(std::string_view text, std::span<uint8_t> parseArena,
                                              vorlin::ui::Ui& builder, vorlin::ui::Arena& scratch,
                                              vorlin::ui::ElementNode<Msg>& root) noexcept;

// A message as the files name it: its case, or "case:n" with index n.
[[nodiscard]] std::optional<Msg> msgFromText(std::string_view text) noexcept;
// The same form back: the case, and ":n" when the index is not 0.
void writeMsgCase(vorlin::LineBuilder& line, const Msg& msg) noexcept;

}  // namespace wrenly::main::view_tree
