// vorlin-canvas edit [--buffer 8|48|400] [--kind KIND]
//
// reads one command per line on standard input and prints one line per line
// read: the state after it, `HEX ANCHOR FOCUS AFFINITY COMP` (the text in
// lowercase hex, `-` when empty; COMP `START-END` or `-`), with ` overflow`
// appended when the buffer's overflow flag is set; `none` when the line gave
// no event; `error: ...` for a line that cannot be read. Commands:
//
//   text HEX                        a new text, caret at 0
//   sel A F [AFF]                   anchor, focus and affinity as given
//   insert HEX, delete_backward, delete_forward, delete_word_backward,
//   delete_word_forward, clear, move DIRECTION [extend],
//   set_selection A F AFF, set_composition HEX [CURSOR],
//   commit_composition, cancel_composition
//                                   one edit event
//   key NAME [shift] [control] [option] [command] [up]
//   type HEX [control] [command]    a key or typed text, through the
//                                   keyboard's text edit
//
// --kind cleans every event for that widget kind as a single-line input
// does; --buffer applies the events to a fixed buffer of that many bytes.
#include "canvas_edit.hpp"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/edit_event_words.hpp"
#include "vorlin/root/error_name.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/text/interaction.hpp"
#include "vorlin/widget/events.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::canvas_edit {

namespace {

namespace ti = text_interaction;
using edit_event_words::flag01;
using edit_event_words::fromHex;
using edit_event_words::number;

// Room for any text the tool is given without a fixed buffer.
constexpr uint64_t kFreeCapacity = uint64_t{1} << 24;

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The state the tool edits: a text it owns, or a fixed buffer.
class Editor {
 public:
  explicit Editor(uint64_t bufferBytes) : bufferBytes_(bufferBytes) {}

  [[nodiscard]] std::string_view setText(std::string_view text) {
    if (bufferBytes_ != 0 && text.size() > bufferBytes_) return "the text is longer than the buffer";
    text_ = std::string(text);
    state_ = {};
    overflow_ = false;
    return {};
  }

  void setRaw(uint64_t anchor, uint64_t focus, bool affinity) {
    state_.anchor = anchor;
    state_.focus = focus;
    state_.affinity = affinity;
  }

  // An error text, or empty.
  [[nodiscard]] std::string_view apply(const ti::TextEditEvent& event) {
    switch (bufferBytes_) {
      case 0:
        return applyFree(event);
      case 8:
        return applyBuffer<8>(event);
      case 48:
        return applyBuffer<48>(event);
      default:
        return applyBuffer<400>(event);
    }
  }

  void print() const {
    std::string line = text_.empty() ? std::string("-") : edit_event_words::toHex(text_);
    line += ' ' + std::to_string(state_.anchor) + ' ' + std::to_string(state_.focus) + ' ' +
            (state_.affinity ? '1' : '0') + ' ';
    if (state_.composition) {
      line += std::to_string(state_.composition->start) + '-' + std::to_string(state_.composition->end);
    } else {
      line += '-';
    }
    if (overflow_) line += " overflow";
    std::cout << line << '\n';
  }

 private:
  std::string_view applyFree(const ti::TextEditEvent& event) {
    ti::TextEditState current = state_;
    current.text = text_;
    std::string destination(std::max<size_t>(text_.size() + event.text.size(), 1), '\0');
    const auto next = ti::applyTextInputEvent(current, event, destination, kFreeCapacity);
    if (!next) return errorNameText(next.error());
    store(*next);
    return {};
  }

  template <size_t N>
  std::string_view applyBuffer(const ti::TextEditEvent& event) {
    ti::TextBuffer<N> buffer{};
    buffer.len = text_.size();
    std::copy(text_.begin(), text_.end(), buffer.bytes);
    buffer.anchor = state_.anchor;
    buffer.focus = state_.focus;
    buffer.affinity = state_.affinity;
    buffer.composition = state_.composition;
    buffer.overflow = overflow_;
    buffer.apply(event);
    store(buffer.state());
    overflow_ = buffer.overflow;
    return {};
  }

  void store(const ti::TextEditState& next) {
    text_ = std::string(next.text);
    state_ = next;
    state_.text = {};
  }

  uint64_t bufferBytes_ = 0;
  std::string text_;
  ti::TextEditState state_{};
  bool overflow_ = false;
};

void printError(std::string_view reason) { std::cout << "error: " << reason << '\n'; }

int usage(std::string_view reason) {
  Line<256> line;
  line.text("vorlin-canvas: ").text(reason).toStderr();
  Line<256> u;
  u.text("usage: vorlin-canvas edit [--buffer 8|48|400] [--kind KIND]").toStderr();
  return 2;
}

}  // namespace

int runEdit(std::span<char*> args) {
  uint64_t bufferBytes = 0;
  std::optional<WidgetKind> kind;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (i + 1 >= args.size()) return usage("missing value or unknown flag");
    const std::string_view value = args[++i];
    if (arg == "--buffer") {
      const auto n = number(value);
      if (!n || (*n != 8 && *n != 48 && *n != 400)) return usage("the buffer holds 8, 48 or 400 bytes");
      bufferBytes = *n;
    } else if (arg == "--kind") {
      kind = widgetKindFromName(value);
      if (!kind) return usage("unknown widget kind");
    } else {
      return usage("unknown flag");
    }
  }
  std::ios::sync_with_stdio(false);
  Editor editor(bufferBytes);
  std::string line, storage;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string_view> w = words(line);
    if (w.empty()) {
      printError("empty line");
      continue;
    }
    if (w[0] == "text") {
      const auto text = w.size() == 2 ? fromHex(w[1]) : std::nullopt;
      if (!text) {
        printError("text wants HEX");
        continue;
      }
      if (const std::string_view e = editor.setText(*text); !e.empty()) {
        printError(e);
        continue;
      }
      editor.print();
      continue;
    }
    if (w[0] == "sel") {
      const auto a = w.size() >= 3 ? number(w[1]) : std::nullopt;
      const auto f = w.size() >= 3 ? number(w[2]) : std::nullopt;
      const auto aff = w.size() == 4 ? flag01(w[3]) : std::optional<bool>(false);
      if (!a || !f || !aff || w.size() > 4) {
        printError("sel wants A F [AFF]");
        continue;
      }
      editor.setRaw(*a, *f, *aff);
      editor.print();
      continue;
    }
    edit_event_words::Parsed parsed;
    parsed = edit_event_words::parseEditEventWords(w, storage);
    if (parsed.unknown) {
      printError("unknown command");
      continue;
    }
    if (!parsed.error.empty()) {
      printError(parsed.error);
      continue;
    }
    if (parsed.event && kind) parsed.event = events::sanitizedSingleLineTextInputEvent(*kind, *parsed.event);
    if (!parsed.event) {
      std::cout << "none\n";
      continue;
    }
    if (const std::string_view e = editor.apply(*parsed.event); !e.empty()) {
      printError(e);
      continue;
    }
    editor.print();
  }
  std::cout.flush();
  return 0;
}

}  // namespace vorlin::canvas_edit
