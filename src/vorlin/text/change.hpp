#pragma once
// What changed between two versions of an edited text, as an undo history
// keeps it: the one run that differs once the common start and end are
// taken off. Every boundary it reports stands at the start of a UTF-8
// sequence and never between the CR and the LF of a pair, so that an undo
// or a redo gives back whole characters and whole line breaks. Pure
// computation; nothing allocates.
#include <cstdint>
#include <string_view>

#include "vorlin/text/interaction.hpp"

namespace vorlin::text_change {

// `at` clamped, moved back to the start of its UTF-8 sequence, and back off
// the LF of a CR LF pair.
[[nodiscard]] uint64_t recordableTextOffset(std::string_view text, uint64_t at) noexcept;

// A selection with both ends made recordable; a focus moved off a CR LF
// pair loses its affinity.
[[nodiscard]] text_interaction::TextSelectionChange recordableTextSelection(
    std::string_view text, const text_interaction::TextSelectionChange& selection) noexcept;

// At `position`, `removed` bytes of the old text gave way to `inserted`
// bytes of the new one; before and after the run both texts agree.
struct TextChangeRegion {
  uint64_t position = 0;
  uint64_t removed = 0;
  uint64_t inserted = 0;
  friend bool operator==(const TextChangeRegion&, const TextChangeRegion&) = default;
};

// The run that differs between `before` and `after`: the longest common
// prefix and then suffix taken off, each cut moved back to a recordable
// boundary of both texts.
[[nodiscard]] TextChangeRegion textChangeRegion(std::string_view before, std::string_view after) noexcept;

// The run of an edit that replaced the selection [start, end) of `before`
// by marked text ending at `compositionEnd` of `after`: a CR just before the
// selection, and an LF just after it that follows the marked text too,
// join the run. When the texts do not agree outside that run, the plain
// difference (textChangeRegion) is the answer.
[[nodiscard]] TextChangeRegion compositionChangeRegion(std::string_view before, std::string_view after, uint64_t start,
                                                       uint64_t end, uint64_t compositionEnd) noexcept;

// Exactly one UTF-8 character: a lead byte and the continuation bytes it
// announces, nothing more.
[[nodiscard]] bool isOneUtf8Character(std::string_view bytes) noexcept;

// Byte for byte equal (the same slice at once).
[[nodiscard]] bool sameTextBytes(std::string_view a, std::string_view b) noexcept;
// The first `n` bytes of both agree; both hold at least `n`.
[[nodiscard]] bool sameTextPrefix(std::string_view a, std::string_view b, uint64_t n) noexcept;

}  // namespace vorlin::text_change
