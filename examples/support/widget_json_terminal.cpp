// A terminal's content from the JSON value tree of a widget file: the
// record's scalars first (a cell without its own foreground takes the
// terminal's), then its lines, each given cell by cell or as a text with
// one cell per code point.
#include "support/widget_json_terminal.hpp"

#include <charconv>

#include "support/json_value_reader.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::widget_json_terminal {

namespace {

using json_values::Value;
using json_values::Values;
using json_values::ValueType;

// What one terminal owns: the record and the arrays its slices point into.
struct TerminalStorage {
  // `content.lines` points into `lines`, and each line's `cells` into the vector of the same index
  // in `cells`. Neither may be resized once those spans are taken.
  TerminalContent content;
  std::vector<TerminalLine> lines;
  std::vector<std::vector<TerminalCell>> cells;
};

// Works top down: content() reads the record, readLines() sizes the arrays, line() fills one line
// and cell() one cell. Each answers false at the first refusal, which every caller passes straight
// up, so readTerminal can fetch it from the reader.
class TerminalReader : public json_values::ValueReader {
 public:
  TerminalReader(std::string_view text, const Values& values, TerminalStorage& storage)
      : ValueReader(text, values), storage_(storage) {}

  bool content(const Value& object) {
    if (object.type != ValueType::object) return expected("an object", "terminal", object);
    TerminalContent& c = storage_.content;
    // Held back until every other key is read: "foreground" may stand after "lines" in the object,
    // and cells copy it as their default.
    const Value* lines = nullptr;
    constexpr std::string_view kKeys[] = {
        "lines",          "colors",        "background", "foreground",     "cursor_color", "selection_color",
        "scroll_offset",  "viewport_rows", "total_rows", "cursor_column",  "cursor_row",   "cursor_shape",
        "cursor_visible", "marked_column", "marked_row", "marked_visible", "cursor_active"};
    // The chain below has no branch for an unknown key, as it is refused here. A new key needs
    // both an entry in the list and a branch.
    if (!checkKeys(object, kKeys)) return false;
    for (size_t i = 0; i < object.count; ++i) {
      const std::string_view key = textOf(memberKey(object, i));
      const Value& v = memberValue(object, i);
      bool ok = true;
      if (key == "lines") {
        lines = &v;
      } else if (key == "colors") {
        ok = colorPair(v, key, c.colors);
      } else if (key == "background") {
        ok = color(v, key, c.background);
      } else if (key == "foreground") {
        ok = color(v, key, c.defaultForeground);
      } else if (key == "cursor_color") {
        ok = color(v, key, c.cursorColor);
      } else if (key == "selection_color") {
        ok = color(v, key, c.selectionColor);
      } else if (key == "scroll_offset") {
        // The limit passed to integer() matches the width of the field as the format states it, so
        // the cast there loses nothing.
        ok = integer(v, key, 0xFFFFFFFFu, c.scrollOffset);
      } else if (key == "viewport_rows") {
        ok = integer(v, key, 0xFFFFFFFFu, c.viewportRows);
      } else if (key == "total_rows") {
        ok = integer(v, key, 0xFFFFFFFFu, c.totalRows);
      } else if (key == "cursor_column") {
        ok = integer(v, key, 0xFFFFu, c.cursorColumn);
      } else if (key == "cursor_row") {
        ok = integer(v, key, 0xFFFFu, c.cursorRow);
      } else if (key == "cursor_shape") {
        ok = integer(v, key, 0xFFu, c.cursorShape);
      } else if (key == "cursor_visible") {
        ok = flag(v, key, c.cursorVisible);
      } else if (key == "marked_column") {
        ok = integer(v, key, 0xFFFFu, c.markedColumn);
      } else if (key == "marked_row") {
        ok = integer(v, key, 0xFFFFu, c.markedRow);
      } else if (key == "marked_visible") {
        ok = flag(v, key, c.markedVisible);
      } else if (key == "cursor_active") {
        ok = flag(v, key, c.cursorActive);
      }
      if (!ok) return false;
    }
    if (lines != nullptr && !readLines(*lines)) return false;
    // Taken after readLines, whose resize may move the array. Without "lines" the span is empty.
    c.lines = std::span<const TerminalLine>(storage_.lines);
    return true;
  }

 private:
  // --- Values of a terminal's own kinds.

  // A count or index: digits alone (no sign, fraction or exponent), at
  // most `max`.
  template <class T>
  bool integer(const Value& v, std::string_view key, uint64_t max, T& out) {
    const std::string_view s = textOf(v);
    // Testing the characters first refuses "-1", "1.0" and "1e3" as a wrong form, which leaves
    // only size to check below.
    if (v.type != ValueType::number || s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) {
      return expected("an integer from 0", key, v);
    }
    uint64_t x = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    // A number too long for 64 bits sets `ec` and gets the same message as one above `max`: 70000
    // for "cursor_row" answers "out of range (0 to 65535)".
    if (r.ec != std::errc() || x > max) return fail("out of range (0 to " + std::to_string(max) + ")", key, v.offset);
    out = static_cast<T>(x);
    return true;
  }
  bool flag(const Value& v, std::string_view key, uint8_t& out) {
    bool b = false;
    if (!readFlag(v, key, b)) return false;
    out = b ? 1 : 0;
    return true;
  }
  bool color(const Value& v, std::string_view key, commands::Color& out) {
    float c[4];
    if (!readFloats(v, key, c)) return false;
    out = commands::Color{c[0], c[1], c[2], c[3]};
    return true;
  }
  // The second colour is read only when the first passes. If it is refused, the first stays
  // written, which does not matter because readTerminal drops the whole storage.
  bool colorPair(const Value& v, std::string_view key, commands::Color (&out)[2]) {
    if (v.type != ValueType::array || v.count != 2) return expected("an array of 2 colours", key, v);
    return color(entry(v, 0), key, out[0]) && color(entry(v, 1), key, out[1]);
  }
  bool selection(const Value& v, std::string_view key, TerminalLine& line) {
    if (v.type == ValueType::null) {
      line.hasSelection = 0;
      return true;
    }
    if (v.type != ValueType::array || v.count != 2) return expected("[start, end]", key, v);
    if (!integer(entry(v, 0), key, 0xFFFFu, line.selectionStart)) return false;
    if (!integer(entry(v, 1), key, 0xFFFFu, line.selectionEnd)) return false;
    // Set only once both columns are read. With the end inclusive, [2, 5] selects four columns.
    line.hasSelection = 1;
    return true;
  }

  // --- Lines and cells.

  bool countCells(size_t n, const Value& v) {
    // The total runs over all lines of the terminal, so many short lines reach the limit just as
    // one long line does. Exactly kMaxTerminalCells cells still pass.
    cellTotal_ += n;
    if (cellTotal_ > kMaxTerminalCells) {
      return fail("more than " + std::to_string(kMaxTerminalCells) + " terminal cells", "lines", v.offset);
    }
    return true;
  }

  // The first code point of a cell's text: U+FFFD when it does not decode.
  static uint32_t firstCodePoint(std::string_view text) {
    if (text.empty()) return 0;
    // Only the first step of the text is decoded; whatever follows it in the cell does not affect
    // the code point.
    const std::optional<char32_t> cp = utf8::decode(text.substr(0, utf8::stepLength(text, 0)));
    return cp ? static_cast<uint32_t>(*cp) : 0xFFFDu;
  }

  bool cell(const Value& object, TerminalCell& out) {
    if (object.type != ValueType::object) return expected("an object", "cells", object);
    constexpr std::string_view kKeys[] = {"text", "fg", "bg", "underline", "width", "code_point"};
    if (!checkKeys(object, kKeys)) return false;
    // Set before the keys are read, so that "fg" replaces it wherever it stands in the object.
    out.foreground = storage_.content.defaultForeground;
    bool ownCodePoint = false;
    for (size_t i = 0; i < object.count; ++i) {
      const std::string_view key = textOf(memberKey(object, i));
      const Value& v = memberValue(object, i);
      bool ok = true;
      if (key == "text") {
        ok = readString(v, key, out.text);
      } else if (key == "fg") {
        ok = color(v, key, out.foreground);
      } else if (key == "bg") {
        // A null background is accepted here and never reaches color(), which takes only the four
        // numbers.
        out.hasBackground = v.type == ValueType::null ? 0 : 1;
        ok = v.type == ValueType::null || color(v, key, out.background);
      } else if (key == "underline") {
        uint8_t u = 0;
        ok = flag(v, key, u);
        out.attributes = u ? kTerminalAttributeUnderline : 0;
      } else if (key == "width") {
        ok = integer(v, key, 3, out.widthClass);
      } else if (key == "code_point") {
        ok = integer(v, key, 0xFFFFFFFFu, out.codePoint);
        // A flag is needed because 0 is a valid "code_point" and cannot mark a missing one.
        ownCodePoint = true;
      }
      if (!ok) return false;
    }
    // Done after the loop, since "text" may come after "code_point" or be absent, which gives 0.
    if (!ownCodePoint) out.codePoint = firstCodePoint(out.text);
    return true;
  }

  // Gathers the keys first and builds the cells afterwards, because whether the keys fit together
  // is known only when all have been seen. A line with neither "cells" nor "text" is accepted and
  // stays empty.
  bool line(const Value& object, TerminalLine& out, std::vector<TerminalCell>& cells) {
    if (object.type != ValueType::object) return expected("an object", "lines", object);
    constexpr std::string_view kKeys[] = {"cells", "text", "fg", "bg", "underline", "selection"};
    if (!checkKeys(object, kKeys)) return false;
    const Value* cellList = nullptr;
    const Value* text = nullptr;
    // The pattern for the cells of a "text" line: "fg", "bg" and "underline" are laid on it, then
    // it is copied once per code point.
    TerminalCell shared;
    shared.foreground = storage_.content.defaultForeground;
    // The last of the three shared keys met, kept so that a refusal can name it and give its
    // offset.
    const Value* sharedKey = nullptr;
    for (size_t i = 0; i < object.count; ++i) {
      const Value& k = memberKey(object, i);
      const std::string_view key = textOf(k);
      const Value& v = memberValue(object, i);
      bool ok = true;
      if (key == "cells") {
        if (v.type != ValueType::array) return expected("an array of cells", key, v);
        cellList = &v;
      } else if (key == "text") {
        if (v.type != ValueType::string) return expected("a string", key, v);
        text = &v;
      } else if (key == "fg") {
        ok = color(v, key, shared.foreground);
        sharedKey = &k;
      } else if (key == "bg") {
        shared.hasBackground = v.type == ValueType::null ? 0 : 1;
        ok = v.type == ValueType::null || color(v, key, shared.background);
        sharedKey = &k;
      } else if (key == "underline") {
        uint8_t u = 0;
        ok = flag(v, key, u);
        shared.attributes = u ? kTerminalAttributeUnderline : 0;
        sharedKey = &k;
      } else if (key == "selection") {
        ok = selection(v, key, out);
      }
      if (!ok) return false;
    }
    if (cellList != nullptr && text != nullptr) {
      return fail("a line takes \"cells\" or \"text\", not both", "text", text->offset);
    }
    if (cellList != nullptr && sharedKey != nullptr) {
      return fail("\"fg\", \"bg\" and \"underline\" go with \"text\"; give cells their own", textOf(*sharedKey),
                  sharedKey->offset);
    }
    if (cellList != nullptr) {
      // Counted before the resize, so a refused line allocates no cells.
      if (!countCells(cellList->count, *cellList)) return false;
      cells.resize(cellList->count);
      for (size_t i = 0; i < cellList->count; ++i) {
        if (!cell(entry(*cellList, i), cells[i])) return false;
      }
    } else if (text != nullptr) {
      const std::string_view s = textOf(*text);
      size_t n = 0;
      // Counts with the same steps as the loop below, so the limit is checked and the space
      // reserved before any cell is made. "aé" is three bytes in steps of 1 and 2, hence two
      // cells.
      for (size_t at = 0; at < s.size(); at += utf8::stepLength(s, at)) ++n;
      if (!countCells(n, *text)) return false;
      cells.reserve(n);
      for (size_t at = 0; at < s.size();) {
        const size_t step = utf8::stepLength(s, at);
        TerminalCell c = shared;
        c.text = s.substr(at, step);
        c.codePoint = firstCodePoint(c.text);
        cells.push_back(c);
        at += step;
      }
    }
    return true;
  }

  bool readLines(const Value& v) {
    if (v.type != ValueType::array) return expected("an array of lines", "lines", v);
    // Both arrays get their full size before any line is read, so the references handed to line()
    // and the spans taken below stay valid.
    storage_.lines.resize(v.count);
    storage_.cells.resize(v.count);
    for (size_t i = 0; i < v.count; ++i) {
      if (!line(entry(v, i), storage_.lines[i], storage_.cells[i])) return false;
      // Taken only after line() has filled the vector, whose growth would otherwise leave the span
      // pointing at old memory.
      storage_.lines[i].cells = std::span<const TerminalCell>(storage_.cells[i]);
    }
    return true;
  }

  TerminalStorage& storage_;
  // Belongs to the reader, so each terminal needs a fresh one to start from 0.
  size_t cellTotal_ = 0;
};

}  // namespace

std::optional<Refusal> readTerminal(std::string_view text, const Values& values, const Value& value,
                                    std::vector<std::shared_ptr<const void>>& keep, const TerminalContent*& out) {
  // Null is a valid value: it succeeds with no content and adds nothing to `keep`.
  if (value.type == ValueType::null) {
    out = nullptr;
    return std::nullopt;
  }
  auto storage = std::make_shared<TerminalStorage>();
  TerminalReader reader(text, values, *storage);
  // On a refusal the storage is freed on return, with `out` and `keep` left untouched.
  if (!reader.content(value)) return reader.refusal();
  // The address is taken before the move empties `storage`. It stays valid because only the
  // ownership moves, not the record, and it lives as long as the entry in `keep` or a copy of it.
  out = &storage->content;
  keep.push_back(std::move(storage));
  return std::nullopt;
}

}  // namespace vorlin::widget_json_terminal
