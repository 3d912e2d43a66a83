#pragma once
// The one edit operation every editable text goes through: a state (text,
// selection, composition) and an event in, the next state out. Offsets are
// byte offsets into UTF-8 that may point anywhere; they are clamped, moved
// back to a code point's start, and a caret never rests between CR and LF,
// so a CR LF pair behaves as one position. Nothing allocates, and the edit
// may be written into the buffer that holds the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::text_interaction {

// X(name) in value order from 0.
#define VORLIN_TEXT_EDIT_EVENT_KINDS(X) \
  X(insert)                             \
  X(delete_backward)                    \
  X(delete_forward)                     \
  X(delete_word_backward)               \
  X(delete_word_forward)                \
  X(clear)                              \
  X(move)                               \
  X(set_selection)                      \
  X(set_composition)                    \
  X(commit_composition)                 \
  X(cancel_composition)                 \
  /* end */

#define VORLIN_TEXT_MOVE_DIRECTIONS(X) \
  X(left)                              \
  X(right)                             \
  X(word_left)                         \
  X(word_right)                        \
  X(start)                             \
  X(end)                               \
  /* end */

#define VORLIN_TEXT_INTERACTION_ENUMERATOR(name) name,
#define VORLIN_TEXT_INTERACTION_COUNT(name) +1
enum class TextEditEventKind : uint8_t { VORLIN_TEXT_EDIT_EVENT_KINDS(VORLIN_TEXT_INTERACTION_ENUMERATOR) };
enum class TextMoveDirection : uint8_t { VORLIN_TEXT_MOVE_DIRECTIONS(VORLIN_TEXT_INTERACTION_ENUMERATOR) };
inline constexpr size_t kTextEditEventKindCount = 0 VORLIN_TEXT_EDIT_EVENT_KINDS(VORLIN_TEXT_INTERACTION_COUNT);
inline constexpr size_t kTextMoveDirectionCount = 0 VORLIN_TEXT_MOVE_DIRECTIONS(VORLIN_TEXT_INTERACTION_COUNT);
#undef VORLIN_TEXT_INTERACTION_COUNT
#undef VORLIN_TEXT_INTERACTION_ENUMERATOR

[[nodiscard]] std::string_view textEditEventKindName(TextEditEventKind kind) noexcept;
[[nodiscard]] std::optional<TextEditEventKind> textEditEventKindFromName(std::string_view name) noexcept;
[[nodiscard]] std::string_view textMoveDirectionName(TextMoveDirection direction) noexcept;
[[nodiscard]] std::optional<TextMoveDirection> textMoveDirectionFromName(std::string_view name) noexcept;

// A byte range, start <= end once normalised.
struct TextRange {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct TextEditState {
  std::string_view text{};
  uint64_t anchor = 0;  // where the selection started
  uint64_t focus = 0;   // the caret, the moving end
  bool affinity = false;
  std::optional<TextRange> composition{};  // an input method's marked text
};

struct TextMove {
  TextMoveDirection direction = TextMoveDirection::left;
  bool extend = false;  // keep the anchor, move only the focus
};

struct TextSelectionChange {
  uint64_t anchor = 0;
  uint64_t focus = 0;
  bool affinity = false;
};

// One edit. `text` is read by insert and set_composition, `cursor` by
// set_composition, `move` and `selection` by their kinds; slices point into
// the producer's memory for the duration of the call.
struct TextEditEvent {
  TextEditEventKind kind = TextEditEventKind::insert;
  std::string_view text{};
  std::optional<uint64_t> cursor{};
  TextMove move{};
  TextSelectionChange selection{};

  [[nodiscard]] static TextEditEvent of(TextEditEventKind kind) noexcept { return {.kind = kind}; }
  [[nodiscard]] static TextEditEvent insertOf(std::string_view text) noexcept {
    return {.kind = TextEditEventKind::insert, .text = text};
  }
  [[nodiscard]] static TextEditEvent moveOf(TextMoveDirection direction, bool extend) noexcept {
    return {.kind = TextEditEventKind::move, .move = {direction, extend}};
  }
  [[nodiscard]] static TextEditEvent selectionOf(uint64_t anchor, uint64_t focus, bool affinity) noexcept {
    return {.kind = TextEditEventKind::set_selection, .selection = {anchor, focus, affinity}};
  }
  [[nodiscard]] static TextEditEvent compositionOf(std::string_view text, std::optional<uint64_t> cursor) noexcept {
    return {.kind = TextEditEventKind::set_composition, .text = text, .cursor = cursor};
  }
};

struct TextReplaceResult {
  std::string_view text{};  // the first bytes of the destination
  uint64_t start = 0;
  uint64_t insertedEnd = 0;
};

// Word motion: the end of the current or next word, and the start of the
// current or previous one. Every byte of 0x80 or above counts as a word
// character, so any non-ASCII letter keeps a word together.
[[nodiscard]] uint64_t nextTextWordOffset(std::string_view text, uint64_t offset) noexcept;
[[nodiscard]] uint64_t previousTextWordOffset(std::string_view text, uint64_t offset) noexcept;

// The state every operation starts from: offsets clamped, snapped to a code
// point's start and moved off the LF of a CR LF (the composition is only
// clamped, ordered and snapped).
[[nodiscard]] TextEditState normalizeTextEditState(const TextEditState& state) noexcept;

// Replaces the bytes between `a` and `b` (either order) by `insertion`,
// writing the new text into `destination`, which may hold `text` itself.
// TextEditBufferTooSmall, with nothing written, when the result would be
// longer than `capacity` (or the destination).
[[nodiscard]] Result<TextReplaceResult> replaceTextRange(std::string_view text, uint64_t a, uint64_t b,
                                                         std::string_view insertion, std::span<char> destination,
                                                         uint64_t capacity) noexcept;

// The next state. Its text is the input text when no byte changed, an empty
// constant for clear, else the first bytes of `destination`. Only edits that
// replace bytes can fail, with TextEditBufferTooSmall; the destination is
// then unspecified and the caller keeps its state.
[[nodiscard]] Result<TextEditState> applyTextInputEvent(const TextEditState& state, const TextEditEvent& event,
                                                        std::span<char> destination, uint64_t capacity) noexcept;

// The longest prefix of an insert, in whole code points, that fits in
// `capacity`; none when the insert fits as it is, nothing fits, or the event
// is not an insert.
[[nodiscard]] std::optional<TextEditEvent> clampedInsertEvent(const TextEditState& state, const TextEditEvent& event,
                                                              uint64_t capacity) noexcept;

// A text of at most N bytes kept inside its owner. A zero-filled record is an
// empty text with the caret at 0. `apply` never fails: an insert that does
// not fit is cut to what fits, any other edit that does not fit is dropped,
// and `overflow` says so until the next edit that fits.
template <size_t N>
struct TextBuffer {
  uint64_t len = 0;
  uint64_t anchor = 0;
  uint64_t focus = 0;
  bool affinity = false;
  std::optional<TextRange> composition{};
  char bytes[N] = {};
  bool overflow = false;

  [[nodiscard]] std::string_view view() const noexcept { return {bytes, len < N ? len : N}; }

  [[nodiscard]] TextEditState state() const noexcept {
    return {.text = view(), .anchor = anchor, .focus = focus, .affinity = affinity, .composition = composition};
  }

  void apply(const TextEditEvent& event) noexcept {
    const TextEditState current = state();
    char scratch[N];
    if (auto next = applyTextInputEvent(current, event, scratch, N)) {
      overflow = false;
      store(*next);
      return;
    }
    overflow = true;
    const std::optional<TextEditEvent> shorter = clampedInsertEvent(current, event, N);
    if (!shorter) return;
    if (auto next = applyTextInputEvent(current, *shorter, scratch, N)) store(*next);
  }

 private:
  void store(const TextEditState& next) noexcept {
    const size_t n = next.text.size() < N ? next.text.size() : N;
    // The result may be this buffer's own text (a move, a selection).
    if (n != 0 && next.text.data() != bytes) std::memmove(bytes, next.text.data(), n);
    len = n;
    anchor = next.anchor;
    focus = next.focus;
    affinity = next.affinity;
    composition = next.composition;
  }
};

}  // namespace vorlin::text_interaction
