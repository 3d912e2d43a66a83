#include "standin/text_input.hpp"

#include "vorlin/root/utf8.hpp"

namespace vorlin::standin::text_input {
namespace {

// The first code point of UTF-8 text (U+FFFD for a malformed start; none
// for empty text).
uint32_t firstCodePoint(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto cp = utf8::decode(text.substr(0, utf8::stepLength(text, 0)));
  return cp ? static_cast<uint32_t>(*cp) : 0xFFFD;
}

// A command of the arrows: the plain move, with Shift the move that
// extends the selection, with Option by words, with Command to the line's
// or document's ends.
std::string_view arrowCommand(uint32_t key, uint64_t flags) noexcept {
  const bool shift = (flags & modifier_flag::shift) != 0;
  const bool option = (flags & modifier_flag::option) != 0;
  const bool command = (flags & modifier_flag::command) != 0;
  switch (key) {
    case 0xF702:
      if (command) return shift ? "moveToBeginningOfLineAndModifySelection:" : "moveToBeginningOfLine:";
      if (option) return shift ? "moveWordLeftAndModifySelection:" : "moveWordLeft:";
      return shift ? "moveLeftAndModifySelection:" : "moveLeft:";
    case 0xF703:
      if (command) return shift ? "moveToEndOfLineAndModifySelection:" : "moveToEndOfLine:";
      if (option) return shift ? "moveWordRightAndModifySelection:" : "moveWordRight:";
      return shift ? "moveRightAndModifySelection:" : "moveRight:";
    case 0xF700:
      if (command) return shift ? "moveToBeginningOfDocumentAndModifySelection:" : "moveToBeginningOfDocument:";
      if (option) return shift ? "moveParagraphBackwardAndModifySelection:" : "moveBackward:";
      return shift ? "moveUpAndModifySelection:" : "moveUp:";
    case 0xF701:
      if (command) return shift ? "moveToEndOfDocumentAndModifySelection:" : "moveToEndOfDocument:";
      if (option) return shift ? "moveParagraphForwardAndModifySelection:" : "moveForward:";
      return shift ? "moveDownAndModifySelection:" : "moveDown:";
    default:
      return {};
  }
}

// The command a key's first character stands for, or none when it types.
std::string_view commandOfKey(uint32_t key, uint64_t flags) noexcept {
  const bool shift = (flags & modifier_flag::shift) != 0;
  const bool option = (flags & modifier_flag::option) != 0;
  switch (key) {
    case 0x7F:
    case 0x08:
      return option ? "deleteWordBackward:" : "deleteBackward:";
    case 0xF728:
      return option ? "deleteWordForward:" : "deleteForward:";
    case 0x0D:
    case 0x03:
      return "insertNewline:";
    case 0x09:
      return shift ? "insertBacktab:" : "insertTab:";
    case 0x19:
      return "insertBacktab:";
    case 0x1B:
      return "cancelOperation:";
    case 0xF729:
      return shift ? "moveToBeginningOfDocumentAndModifySelection:" : "scrollToBeginningOfDocument:";
    case 0xF72B:
      return shift ? "moveToEndOfDocumentAndModifySelection:" : "scrollToEndOfDocument:";
    case 0xF72C:
      return "scrollPageUp:";
    case 0xF72D:
      return "scrollPageDown:";
    default:
      break;
  }
  if (key >= 0xF700 && key <= 0xF8FF) {
    const std::string_view arrow = arrowCommand(key, flags);
    // Other function keys (F1…, insert) mean nothing to text.
    return arrow.empty() ? std::string_view("noop:") : arrow;
  }
  if (key < 0x20) return "noop:";
  return {};
}

}  // namespace

void interpretKeyEvents(const InputEvent& event, TextInputClient& client) noexcept {
  if (event.type != InputEventType::key_down) return;
  const uint32_t key = firstCodePoint(event.charactersIgnoringModifiers.view());
  const uint64_t flags = event.modifierFlags;
  if (const std::string_view command = commandOfKey(key, flags); !command.empty()) {
    client.doCommandBySelector(command);
    return;
  }
  // Command and Control keys carry no text: they are bindings or nothing
  // (Control with a letter is an editing command of its own).
  if ((flags & modifier_flag::command) != 0) {
    client.doCommandBySelector("noop:");
    return;
  }
  if ((flags & modifier_flag::control) != 0) {
    client.doCommandBySelector("noop:");
    return;
  }
  const std::string_view typed = event.characters.view();
  if (typed.empty()) return;
  client.insertText(typed, TextRange{kNotFound, 0});
}

void compose(TextInputClient& client, std::string_view text, uint64_t cursor) noexcept {
  client.setMarkedText(text, TextRange{cursor, 0}, TextRange{kNotFound, 0});
}

void commit(TextInputClient& client, std::string_view text) noexcept {
  if (text.empty()) {
    client.unmarkText();
  } else {
    client.insertText(text, TextRange{kNotFound, 0});
  }
}

void cancel(TextInputClient& client) noexcept { client.setMarkedText({}, TextRange{0, 0}, TextRange{kNotFound, 0}); }

void type(TextInputClient& client, std::string_view text) noexcept { client.insertText(text, TextRange{kNotFound, 0}); }

uint64_t utf16Length(std::string_view text) noexcept { return utf8::utf16Length(text); }

}  // namespace vorlin::standin::text_input
