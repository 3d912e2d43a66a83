/*
 * Turns markup text into a tree of elements and text runs by recursive descent, and maps positions
 * in that tree back to the source. content() looks at the next bytes and hands over to comment(),
 * element() or text(); element() calls content() again for its children, so nesting in the source
 * is nesting of calls. They share one cursor, i_, which moves forward only, and the first error
 * goes up through the levels unchanged. Names, quoted values and text pieces are views into the
 * source, whose bytes must therefore outlive the Document.
 */
#include "wrenly/markup/document.hpp"

#include <utility>

namespace wrenly::markup {

namespace {

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNameStart(char c) noexcept { return c >= 'a' && c <= 'z'; }
bool isNameByte(char c) noexcept { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

bool allSpace(const std::vector<TextPiece>& pieces) noexcept {
  for (const TextPiece& p : pieces) {
    for (const char c : p.text) {
      if (!isSpace(c)) return false;
    }
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view source) noexcept : s_(source) {}

  std::expected<Document, SourceError> run() {
    Document doc{.source = s_, .elements = {}};
    Node top;
    // The empty name marks the top level: the end of the source then ends the content normally,
    // and a closing tag is an error.
    if (auto r = content(top, {}); !r) return std::unexpected(std::move(r.error()));
    for (Node& n : top.children) {
      if (n.isText) {
        if (allSpace(n.pieces)) continue;
        return std::unexpected(SourceError{n.offset, "text outside an element"});
      }
      doc.elements.push_back(std::move(n));
    }
    return doc;
  }

 private:
  using Status = std::expected<void, SourceError>;

  static std::unexpected<SourceError> fail(size_t at, std::string message) {
    return std::unexpected(SourceError{at, std::move(message)});
  }

  // substr throws when its start lies past the end, which in a noexcept function ends the program,
  // so i_ may reach the source's size but not exceed it.
  bool startsWith(std::string_view prefix) const noexcept { return s_.substr(i_).starts_with(prefix); }
  void skipSpace() noexcept {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }

  Status comment() {
    const size_t at = i_;
    // The search starts behind the four bytes of "<!--", so in "<!-->" the opening dashes don't
    // count as the end.
    const size_t end = s_.find("-->", i_ + 4);
    if (end == std::string_view::npos) return fail(at, "comment without its closing -->");
    i_ = end + 3;
    return {};
  }

  // The run of text up to the next tag (comments split it into pieces); an
  // expression in braces is stepped over whole, so its "<" is no tag.
  Status text(Node& parent) {
    Node run{.isText = true, .offset = i_};
    size_t pieceStart = i_;
    // Reads pieceStart by reference, so the caller must move it past a comment before the next
    // piece is closed. An empty span adds no piece.
    auto closePiece = [&](size_t end) {
      if (end > pieceStart) run.pieces.push_back({s_.substr(pieceStart, end - pieceStart), pieceStart});
    };
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '<') {
        // The cursor stays on the "<", which content() then reads as a tag.
        if (!startsWith("<!--")) break;
        closePiece(i_);
        if (auto r = comment(); !r) return r;
        pieceStart = i_;
        continue;
      }
      if (c == '{') {
        const size_t open = i_;
        char quote = 0;
        int depth = 0;
        for (; i_ < s_.size(); ++i_) {
          const char d = s_[i_];
          // Braces inside quotes don't count. In {a ? "}" : {b}} the depth goes 1, 2, 1, 0 and the
          // run goes on after the last brace.
          if (quote != 0) {
            if (d == quote) quote = 0;
          } else if (d == '\'' || d == '"') {
            quote = d;
          } else if (d == '{') {
            ++depth;
          } else if (d == '}' && --depth == 0) {
            break;
          }
        }
        if (i_ >= s_.size()) return fail(open, "{ without its closing }");
        ++i_;
        continue;
      }
      ++i_;
    }
    closePiece(i_);
    if (!run.pieces.empty()) parent.children.push_back(std::move(run));
    return {};
  }

  // Content up to the closing tag of `name` (none at the top level).
  Status content(Node& parent, std::string_view name) {
    // Each pass consumes at least one byte or returns, so the loop ends: text() is entered only on
    // a byte other than "<".
    while (true) {
      if (i_ >= s_.size()) {
        if (name.empty()) return {};
        return fail(parent.offset, "<" + std::string(name) + "> without its closing tag");
      }
      // "<!--" and "</" also begin with "<", so they must be tested before the plain "<" of an
      // element.
      if (startsWith("<!--")) {
        if (auto r = comment(); !r) return r;
      } else if (startsWith("</")) {
        const size_t at = i_;
        i_ += 2;
        const size_t nameStart = i_;
        while (i_ < s_.size() && isNameByte(s_[i_])) ++i_;
        const std::string_view closing = s_.substr(nameStart, i_ - nameStart);
        skipSpace();
        if (i_ >= s_.size() || s_[i_] != '>') return fail(at, "closing tag without its >");
        ++i_;
        if (name.empty()) return fail(at, "closing tag </" + std::string(closing) + "> without an opening tag");
        if (closing != name) {
          return fail(at, "closing tag </" + std::string(closing) + "> where </" + std::string(name) + "> belongs");
        }
        return {};
      } else if (s_[i_] == '<') {
        if (auto r = element(parent); !r) return r;
      } else {
        if (auto r = text(parent); !r) return r;
      }
    }
  }

  Status element(Node& parent) {
    Node el{.isText = false, .offset = i_};
    ++i_;
    const size_t nameStart = i_;
    if (i_ >= s_.size() || !isNameStart(s_[i_])) return fail(el.offset, "< without an element name");
    while (i_ < s_.size() && isNameByte(s_[i_])) ++i_;
    el.name = s_.substr(nameStart, i_ - nameStart);
    while (true) {
      // Remembers where the last attribute or the name ended. If skipSpace() moves nothing,
      // a="1"b="2" is refused; ">" and "/>" are tested earlier and need no space.
      const size_t before = i_;
      skipSpace();
      if (i_ >= s_.size()) return fail(el.offset, "<" + std::string(el.name) + " without its >");
      if (s_[i_] == '>') {
        ++i_;
        if (auto r = content(el, el.name); !r) return r;
        break;
      }
      if (startsWith("/>")) {
        i_ += 2;
        break;
      }
      if (i_ == before) return fail(i_, "a space belongs before each attribute");
      if (!isNameStart(s_[i_])) return fail(i_, "attribute name expected");
      Attribute a{.nameOffset = i_};
      while (i_ < s_.size() && isNameByte(s_[i_])) ++i_;
      a.name = s_.substr(a.nameOffset, i_ - a.nameOffset);
      for (const Attribute& other : el.attributes) {
        if (other.name == a.name) return fail(a.nameOffset, "attribute " + std::string(a.name) + " given twice");
      }
      if (i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        if (i_ >= s_.size() || s_[i_] != '"') return fail(i_, "attribute value must be in double quotes");
        // With a="x" at offset 10 the quote is at 12 and the value at 13, hence the step back by
        // one when the error points at the quote.
        a.valueOffset = ++i_;
        const size_t end = s_.find('"', i_);
        if (end == std::string_view::npos) return fail(a.valueOffset - 1, "attribute value without its closing \"");
        a.value = s_.substr(i_, end - i_);
        i_ = end + 1;
      } else {
        a.bare = true;
        a.value = "true";
        a.valueOffset = a.nameOffset;
      }
      el.attributes.push_back(a);
    }
    // White space between elements is layout of the source, not text.
    bool hasElements = false;
    // The whole list is checked before anything is dropped, since an element may follow the space.
    // In "<a> <b/> x</a>" the first space goes and " x" stays; in "<a> </a>" the space is kept.
    for (const Node& c : el.children) hasElements = hasElements || !c.isText;
    if (hasElements) {
      std::erase_if(el.children, [](const Node& c) { return c.isText && allSpace(c.pieces); });
    }
    parent.children.push_back(std::move(el));
    return {};
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

const Attribute* Node::attribute(std::string_view attributeName) const noexcept {
  for (const Attribute& a : attributes) {
    if (a.name == attributeName) return &a;
  }
  return nullptr;
}

std::string Node::joinedText() const {
  std::string out;
  for (const TextPiece& p : pieces) out += p.text;
  return out;
}

// Takes the length of each passed piece off the offset. With "ab" at 10 and "cd" at 20, joined
// offset 3 becomes 1 in the second piece, source offset 21. An offset past the end gives the byte
// after the last piece.
size_t Node::sourceOffsetOf(size_t joinedOffset) const noexcept {
  for (const TextPiece& p : pieces) {
    if (joinedOffset < p.text.size()) return p.offset + joinedOffset;
    joinedOffset -= p.text.size();
  }
  return pieces.empty() ? offset : pieces.back().offset + pieces.back().text.size();
}

std::expected<Document, SourceError> parseDocument(std::string_view source) { return Parser(source).run(); }

LineColumn lineColumnOf(std::string_view source, size_t offset) noexcept {
  LineColumn lc;
  if (offset > source.size()) offset = source.size();
  for (size_t i = 0; i < offset; ++i) {
    if (source[i] == '\n') {
      ++lc.line;
      lc.column = 1;
    } else {
      ++lc.column;
    }
  }
  return lc;
}

}  // namespace wrenly::markup
