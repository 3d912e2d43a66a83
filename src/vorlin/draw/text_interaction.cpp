/*
 * Applies editing events to a UTF-8 text that carries a selection and an optional composition
 * range. Positions are byte offsets, moved back to the start of a code point and, for carets, out
 * of the middle of a "\r\n" pair. applyTextInputEvent first normalizes the state, then picks the
 * range to change and hands it to replaceTextRange, which writes the new text into the caller's
 * buffer. The returned state only views text: the buffer after an edit, the input text when no
 * bytes changed. clampedInsertEvent is meant to run before that, shortening an insertion to what a
 * capacity allows.
 */
#include "vorlin/text/interaction.hpp"

#include <algorithm>

namespace vorlin::text_interaction {

namespace {

#define VORLIN_TEXT_INTERACTION_NAME(name) #name,
// Looked up by enumerator value, so the order of the lists has to match the order of the
// enumerators; the asserts below check only the lengths.
constexpr std::string_view kKindNames[] = {VORLIN_TEXT_EDIT_EVENT_KINDS(VORLIN_TEXT_INTERACTION_NAME)};
constexpr std::string_view kDirectionNames[] = {VORLIN_TEXT_MOVE_DIRECTIONS(VORLIN_TEXT_INTERACTION_NAME)};
#undef VORLIN_TEXT_INTERACTION_NAME
static_assert(std::size(kKindNames) == kTextEditEventKindCount);
static_assert(std::size(kDirectionNames) == kTextMoveDirectionCount);

uint8_t byteAt(std::string_view text, uint64_t i) noexcept { return static_cast<uint8_t>(text[i]); }

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

// Invalid lead bytes step as one byte, so stepping always moves.
uint64_t sequenceLength(uint8_t b) noexcept {
  // The top bits of the lead byte give the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4.
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// Bytes from 0x80 up all count as word bytes, so a whole non-ASCII character belongs to a word,
// even if it is punctuation or a space outside ASCII.
bool isWordByte(uint8_t b) noexcept {
  return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}

// Moves an offset back to the start of its code point: offset 1 in the two bytes C3 A9 becomes 0.
// Offsets at or past the end become the size, which also keeps the loop from reading beyond the
// text.
uint64_t snap(std::string_view text, uint64_t p) noexcept {
  const uint64_t n = text.size();
  if (p >= n) return n;
  while (p > 0 && isContinuation(byteAt(text, p))) --p;
  return p;
}

// Moves a position between "\r" and "\n" to before the pair: in "a\r\nb", 2 becomes 1 and other
// offsets stay.
uint64_t crlfRuled(std::string_view text, uint64_t p) noexcept {
  if (p > 0 && p < text.size() && text[p] == '\n' && text[p - 1] == '\r') return p - 1;
  return p;
}

uint64_t normalized(std::string_view text, uint64_t p) noexcept { return crlfRuled(text, snap(text, p)); }

// One code point on, without looking at the bytes it spans.
uint64_t stepForward(std::string_view text, uint64_t p) noexcept {
  const uint64_t n = text.size();
  // Needs p below the size. The inner min stops a sequence cut off by the end of the text at that
  // end, and the outer max guarantees progress, which the word loops need to finish.
  return std::max(p + 1, std::min(n, p + sequenceLength(byteAt(text, p))));
}

// The start of the code point before `p` (> 0).
uint64_t stepBack(std::string_view text, uint64_t p) noexcept {
  // Walks over continuation bytes without checking the lead byte's length, so a run of stray ones
  // is crossed in a single step.
  uint64_t q = p - 1;
  while (q > 0 && isContinuation(byteAt(text, q))) --q;
  return q;
}

uint64_t nextPosition(std::string_view text, uint64_t p) noexcept {
  const uint64_t n = text.size();
  if (p >= n) return n;
  if (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n') return p + 2;
  return stepForward(text, p);
}

uint64_t previousPosition(std::string_view text, uint64_t p) noexcept {
  if (p == 0) return 0;
  // From 3 in "a\r\nb" the step back lands on 2, inside the pair, and the rule carries it on to 1,
  // so the pair is crossed as one.
  return crlfRuled(text, stepBack(text, p));
}

// A composition takes precedence over the selection, so typing or deleting while one is active
// acts on the marked text. The result is ordered and within the text, even when the focus lies
// before the anchor.
TextRange editRange(const TextEditState& s) noexcept {
  const uint64_t n = s.text.size();
  uint64_t a = s.composition ? s.composition->start : s.anchor;
  uint64_t b = s.composition ? s.composition->end : s.focus;
  a = std::min(a, n);
  b = std::min(b, n);
  return {std::min(a, b), std::max(a, b)};
}

// Yields a collapsed selection with no composition, whatever the earlier state held.
TextEditState caretState(std::string_view text, uint64_t caret) noexcept {
  const uint64_t at = normalized(text, caret);
  return {.text = text, .anchor = at, .focus = at};
}

// Replaces [a, b) and leaves the caret at the replacement's start.
Result<TextEditState> deleteRange(std::string_view text, uint64_t a, uint64_t b, std::span<char> destination,
                                  uint64_t capacity) noexcept {
  const TextReplaceResult r = VORLIN_TRY(replaceTextRange(text, a, b, {}, destination, capacity));
  // The caret is normalized against the new text because a deletion can join a pair: removing "X"
  // from "a\rX\n" leaves the start at 2, between "\r" and "\n", so the caret goes to 1.
  return caretState(r.text, r.start);
}

}  // namespace

std::string_view textEditEventKindName(TextEditEventKind kind) noexcept {
  const auto i = static_cast<size_t>(kind);
  // A value outside the enumeration gives an empty name instead of an out-of-range read.
  return i < kTextEditEventKindCount ? kKindNames[i] : std::string_view{};
}

std::optional<TextEditEventKind> textEditEventKindFromName(std::string_view name) noexcept {
  for (size_t i = 0; i < kTextEditEventKindCount; ++i) {
    if (kKindNames[i] == name) return static_cast<TextEditEventKind>(i);
  }
  return std::nullopt;
}

std::string_view textMoveDirectionName(TextMoveDirection direction) noexcept {
  const auto i = static_cast<size_t>(direction);
  return i < kTextMoveDirectionCount ? kDirectionNames[i] : std::string_view{};
}

std::optional<TextMoveDirection> textMoveDirectionFromName(std::string_view name) noexcept {
  for (size_t i = 0; i < kTextMoveDirectionCount; ++i) {
    if (kDirectionNames[i] == name) return static_cast<TextMoveDirection>(i);
  }
  return std::nullopt;
}

// Skips non-word bytes first and then the word, ending after it: in "foo, bar", 1 gives 3 and 3
// gives 8. Without a further word the result is the size.
uint64_t nextTextWordOffset(std::string_view text, uint64_t offset) noexcept {
  const uint64_t n = text.size();
  uint64_t p = snap(text, offset);
  while (p < n && !isWordByte(byteAt(text, p))) p = stepForward(text, p);
  while (p < n && isWordByte(byteAt(text, p))) p = stepForward(text, p);
  return p;
}

// The mirror of nextTextWordOffset, ending at the start of a word: in "foo, bar", 8 gives 5 and 5
// gives 0. Each loop looks at the code point before p, so it tests q and only then moves.
uint64_t previousTextWordOffset(std::string_view text, uint64_t offset) noexcept {
  uint64_t p = snap(text, offset);
  while (p > 0) {
    const uint64_t q = stepBack(text, p);
    if (isWordByte(byteAt(text, q))) break;
    p = q;
  }
  while (p > 0) {
    const uint64_t q = stepBack(text, p);
    if (!isWordByte(byteAt(text, q))) break;
    p = q;
  }
  return p;
}

TextEditState normalizeTextEditState(const TextEditState& state) noexcept {
  const std::string_view text = state.text;
  TextEditState out = state;
  const uint64_t snappedFocus = snap(text, state.focus);
  out.focus = crlfRuled(text, snappedFocus);
  // Affinity belonged to the position asked for, so it is dropped when the pair rule moves the
  // focus. Snapping to a code point alone keeps it.
  if (out.focus != snappedFocus) out.affinity = false;
  out.anchor = normalized(text, state.anchor);
  if (state.composition) {
    const uint64_t n = text.size();
    const uint64_t a = std::min(state.composition->start, n);
    const uint64_t b = std::min(state.composition->end, n);
    // The composition is ordered and snapped but not put through the pair rule, so an end of it
    // may lie between "\r" and "\n".
    out.composition = TextRange{snap(text, std::min(a, b)), snap(text, std::max(a, b))};
  }
  return out;
}

Result<TextReplaceResult> replaceTextRange(std::string_view text, uint64_t a, uint64_t b, std::string_view insertion,
                                           std::span<char> destination, uint64_t capacity) noexcept {
  const uint64_t n = text.size();
  // The ends may come in either order. Both snap back, so an end inside a code point leaves that
  // code point out of the replaced range.
  a = snap(text, std::min(a, n));
  b = snap(text, std::min(b, n));
  const uint64_t start = std::min(a, b);
  const uint64_t end = std::max(a, b);
  const uint64_t tail = n - end;
  const uint64_t length = start + insertion.size() + tail;
  // Checked before the first write, so a failure leaves the destination as it was. Replacing 1 to
  // 3 of "hello" with "XYZ" needs 1 + 3 + 2 = 6 bytes.
  if (length > std::min<uint64_t>(capacity, destination.size())) return fail(ErrorName::TextEditBufferTooSmall);
  char* out = destination.data();
  const char* in = text.data();
  const uint64_t newTail = start + insertion.size();
  // The destination may be the text's own buffer: a tail that moves right
  // goes first, so the prefix and the insertion overwrite nothing still
  // unread; memmove keeps each piece right whichever way it overlaps.
  if (end < newTail) {
    if (tail != 0) std::memmove(out + newTail, in + end, tail);
    if (start != 0 && out != in) std::memmove(out, in, start);
    if (!insertion.empty()) std::memmove(out + start, insertion.data(), insertion.size());
  } else {
    // Here the insertion is no longer than the range it replaces, so it cannot reach the tail, and
    // the tail can move last. When editing in place the prefix already sits where it belongs and
    // is not copied.
    if (start != 0 && out != in) std::memmove(out, in, start);
    if (!insertion.empty()) std::memmove(out + start, insertion.data(), insertion.size());
    if (tail != 0) std::memmove(out + newTail, in + end, tail);
  }
  return TextReplaceResult{.text = {out, length}, .start = start, .insertedEnd = newTail};
}

Result<TextEditState> applyTextInputEvent(const TextEditState& state, const TextEditEvent& event,
                                          std::span<char> destination, uint64_t capacity) noexcept {
  const TextEditState s = normalizeTextEditState(state);
  const std::string_view text = s.text;
  const uint64_t n = text.size();
  const TextRange range = editRange(s);
  // Judged on the range from editRange, so a non-empty composition counts as something to delete
  // even when the caret is a single point.
  const bool collapsed = range.start == range.end;
  using K = TextEditEventKind;
  switch (event.kind) {
    case K::insert: {
      const TextReplaceResult r =
          VORLIN_TRY(replaceTextRange(text, range.start, range.end, event.text, destination, capacity));
      return caretState(r.text, r.insertedEnd);
    }
    case K::delete_backward:
    case K::delete_word_backward: {
      if (!collapsed) return deleteRange(text, range.start, range.end, destination, capacity);
      // Nothing is written in this case, so the result still views the input text and not the
      // destination.
      if (s.focus == 0) return caretState(text, 0);
      const uint64_t from =
          event.kind == K::delete_backward ? previousPosition(text, s.focus) : previousTextWordOffset(text, s.focus);
      return deleteRange(text, from, s.focus, destination, capacity);
    }
    case K::delete_forward:
    case K::delete_word_forward: {
      if (!collapsed) return deleteRange(text, range.start, range.end, destination, capacity);
      if (s.focus >= n) return caretState(text, n);
      const uint64_t to =
          event.kind == K::delete_forward ? nextPosition(text, s.focus) : nextTextWordOffset(text, s.focus);
      return deleteRange(text, s.focus, to, destination, capacity);
    }
    case K::clear:
      // Returns a default state and leaves the destination's bytes alone.
      return TextEditState{};
    case K::move: {
      const uint64_t lo = std::min({s.anchor, s.focus, n});
      const uint64_t hi = std::min(std::max(s.anchor, s.focus), n);
      // Without extending, a move out of a selection only collapses it to an edge, word moves
      // included. With anchor 2 and focus 6, left gives 2 and right gives 6; extending left steps
      // from 6 and keeps the anchor at 2.
      const bool stepFromFocus = event.move.extend || s.anchor == s.focus;
      uint64_t focus = 0;
      switch (event.move.direction) {
        case TextMoveDirection::left:
          focus = stepFromFocus ? previousPosition(text, s.focus) : lo;
          break;
        case TextMoveDirection::right:
          focus = stepFromFocus ? nextPosition(text, s.focus) : hi;
          break;
        case TextMoveDirection::word_left:
          focus = stepFromFocus ? previousTextWordOffset(text, s.focus) : lo;
          break;
        case TextMoveDirection::word_right:
          focus = stepFromFocus ? nextTextWordOffset(text, s.focus) : hi;
          break;
        case TextMoveDirection::start:
          focus = 0;
          break;
        case TextMoveDirection::end:
          focus = n;
          break;
      }
      focus = normalized(text, focus);
      const uint64_t anchor = event.move.extend ? s.anchor : focus;
      // A move changes no bytes but does end a composition, leaving its text in place as ordinary
      // text.
      return TextEditState{.text = text, .anchor = normalized(text, anchor), .focus = focus};
    }
    case K::set_selection: {
      const uint64_t snapped = snap(text, event.selection.focus);
      const uint64_t focus = crlfRuled(text, snapped);
      return TextEditState{.text = text,
                           .anchor = normalized(text, event.selection.anchor),
                           .focus = focus,
                           .affinity = focus == snapped && event.selection.affinity};
    }
    case K::set_composition: {
      const std::string_view marked = event.text;
      const TextReplaceResult r =
          VORLIN_TRY(replaceTextRange(text, range.start, range.end, marked, destination, capacity));
      // The cursor is a byte offset within the marked text, defaulting to its end and cut to its
      // length.
      const uint64_t inside =
          normalized(marked, std::min<uint64_t>(event.cursor.value_or(marked.size()), marked.size()));
      // Normalized again in the full text, since the marked text's first or last byte can form a
      // "\r\n" pair with a neighbour.
      const uint64_t caret = normalized(r.text, r.start + inside);
      // The recorded range covers exactly the inserted bytes, so the next set_composition or
      // insert replaces them through editRange.
      return TextEditState{
          .text = r.text, .anchor = caret, .focus = caret, .composition = TextRange{r.start, r.insertedEnd}};
    }
    case K::commit_composition: {
      // The marked text is already part of the text, so committing only removes the mark and keeps
      // the selection.
      TextEditState out = s;
      out.composition.reset();
      return out;
    }
    case K::cancel_composition:
      if (!s.composition) return s;
      // Removes the marked text; a selection that the composition replaced earlier is not brought
      // back.
      return deleteRange(text, s.composition->start, s.composition->end, destination, capacity);
  }
  return s;
}

// A result is given only when the insertion has to be cut and at least one whole code point still
// fits. No value covers the rest: another kind of event, an insertion that fits as it is, or no
// usable room.
std::optional<TextEditEvent> clampedInsertEvent(const TextEditState& state, const TextEditEvent& event,
                                                uint64_t capacity) noexcept {
  if (event.kind != TextEditEventKind::insert) return std::nullopt;
  const TextEditState s = normalizeTextEditState(state);
  const TextRange range = editRange(s);
  const uint64_t remaining = s.text.size() - (range.end - range.start);
  // Leaves early when there is no room, which also keeps the unsigned subtraction below from
  // wrapping.
  if (capacity <= remaining) return std::nullopt;
  const uint64_t free = capacity - remaining;
  const std::string_view inserted = event.text;
  if (free >= inserted.size()) return std::nullopt;
  // With 10 bytes of text, 4 of them selected, and a capacity of 8, 2 bytes are free. For an
  // insertion of bytes 61 C3 A9 7A, offset 2 is a continuation byte, so the cut moves to 1 and
  // only "a" remains. The free count is below the insertion's size here, so the first read is in
  // range.
  uint64_t p = free;
  while (p > 0 && isContinuation(byteAt(inserted, p))) --p;
  if (p == 0) return std::nullopt;
  return TextEditEvent::insertOf(inserted.substr(0, p));
}

}  // namespace vorlin::text_interaction
