#pragma once
// The words that name one text edit, as the canvas tool's `edit` and the
// uiapp script's `edit` lines read them: an edit event by its name with its
// payload (`insert HEX`, `move DIRECTION [extend]`, `set_selection A F AFF`,
// `set_composition HEX [CURSOR]`, or a bare event name), or a key or typed
// text through the keyboard's text edit (`key NAME [shift] [control]
// [option] [command] [up]`, `type HEX [control] [command]`).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/text/interaction.hpp"

namespace vorlin::edit_event_words {

// The event the words name; none (and no error) when a key or text makes
// no edit; `error` for words that cannot be read; `unknown` when the first
// word names no event, key or text.
struct Parsed {
  std::optional<text_interaction::TextEditEvent> event;
  std::string_view error;
  bool unknown = false;
};

// Slices of the event point into `storage`, which must outlive it.
[[nodiscard]] Parsed parseEditEventWords(const std::vector<std::string_view>& words, std::string& storage);

// At most this many bytes from `HEX*N`: past a view's large text storage.
inline constexpr uint64_t kMaxRepeatedHexBytes = 1 << 20;

// Bytes as hex pairs (`-` for none), or `HEX*N`: those bytes N times over
// (a long text on a short line); a whole unsigned number; `0` or `1`.
[[nodiscard]] std::optional<std::string> fromHex(std::string_view hex);
// Bytes as lower-case hex pairs, as fromHex reads them (empty for none).
[[nodiscard]] std::string toHex(std::string_view bytes);
[[nodiscard]] std::optional<uint64_t> number(std::string_view s);
[[nodiscard]] std::optional<bool> flag01(std::string_view s);

}  // namespace vorlin::edit_event_words
