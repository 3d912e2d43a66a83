#pragma once
// Text input as the window system runs it for a view: the text-input client
// a view implements (marked text, insertion, geometry questions, editing
// commands), the interpretation of a key down through the standard key
// bindings into insertions and commands, and a scripted input method that
// composes through the client as a real one would. Ranges count UTF-16
// units. Main thread only.
#include <cstdint>
#include <limits>
#include <string_view>

#include "standin/events.hpp"
#include "standin/window.hpp"

namespace vorlin::standin {

// The platform's "not found" location.
inline constexpr uint64_t kNotFound = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

struct TextRange {
  uint64_t location = kNotFound;
  uint64_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  [[nodiscard]] virtual bool hasMarkedText() const noexcept = 0;
  [[nodiscard]] virtual TextRange markedRange() const noexcept = 0;
  [[nodiscard]] virtual TextRange selectedRange() const noexcept = 0;
  virtual void setMarkedText(std::string_view text, TextRange selected, TextRange replacement) noexcept = 0;
  virtual void unmarkText() noexcept = 0;
  virtual void insertText(std::string_view text, TextRange replacement) noexcept = 0;
  // Whether the client has the text of `range`; `actual` (may be null)
  // learns the range it answers for.
  [[nodiscard]] virtual bool attributedSubstringForProposedRange(TextRange range, TextRange* actual) const noexcept = 0;
  // A point on the screen (from its bottom left) to a character index.
  [[nodiscard]] virtual uint64_t characterIndexForPoint(Point screenPoint) const noexcept = 0;
  // The screen rect of a range's first line.
  [[nodiscard]] virtual Rect firstRectForCharacterRange(TextRange range, TextRange* actual) const noexcept = 0;
  // An editing command by its selector name ("deleteBackward:").
  virtual void doCommandBySelector(std::string_view selector) noexcept = 0;
};

namespace text_input {

// The standard key bindings' reading of a key down, told to `client`:
// function keys and control characters become commands (delete and
// backspace, the arrows with their Shift, Option and Command forms,
// home, end, page up and down, return, tab and back-tab, escape), a key
// with Command held is "noop:", any other printable characters are
// inserted. An input method that composes takes the key first (below).
void interpretKeyEvents(const InputEvent& event, TextInputClient& client) noexcept;

// The scripted input method: what it does to the client of the key window's
// first responder when the user's next keys compose (the composition text
// and the selection inside it, in UTF-16 units), commit (an empty text:
// the composition as it stands), cancel, or type a finished text.
void compose(TextInputClient& client, std::string_view text, uint64_t cursor) noexcept;
void commit(TextInputClient& client, std::string_view text) noexcept;
void cancel(TextInputClient& client) noexcept;
void type(TextInputClient& client, std::string_view text) noexcept;

// The number of UTF-16 units of UTF-8 text (a malformed byte counts as one
// unit, as the decoder replaces it).
[[nodiscard]] uint64_t utf16Length(std::string_view text) noexcept;

}  // namespace text_input
}  // namespace vorlin::standin
