#pragma once
// The markup source as a tree: elements with their attributes and content,
// and runs of text, each with the byte offset it came from. Comments are
// dropped; a run of text that holds only white space beside elements is
// dropped too. Text is kept exactly as written otherwise.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace wrenly::markup {

// A fault in a source: its byte offset and what to fix.
struct SourceError {
  size_t offset = 0;
  std::string message;
};

// One contiguous piece of a run of text in the source (a comment inside a
// run splits it).
struct TextPiece {
  std::string_view text{};
  size_t offset = 0;
};

struct Attribute {
  std::string_view name{};
  std::string_view value{};  // "true" when written bare
  size_t nameOffset = 0;
  size_t valueOffset = 0;  // the first byte inside the quotes
  bool bare = false;
};

struct Node {
  bool isText = false;
  std::string_view name{};  // an element's name
  size_t offset = 0;        // the "<" of an element, the first byte of a run
  std::vector<Attribute> attributes;
  std::vector<Node> children;
  std::vector<TextPiece> pieces;  // a run of text

  [[nodiscard]] const Attribute* attribute(std::string_view attributeName) const noexcept;
  // The run's bytes, the pieces joined.
  [[nodiscard]] std::string joinedText() const;
  // The source offset of a byte of the joined run.
  [[nodiscard]] size_t sourceOffsetOf(size_t joinedOffset) const noexcept;
};

// The top level: every element in order (templates first, then the root).
struct Document {
  std::string_view source{};
  std::vector<Node> elements;
};

[[nodiscard]] std::expected<Document, SourceError> parseDocument(std::string_view source);

// 1-based line and column (in bytes) of an offset.
struct LineColumn {
  size_t line = 1;
  size_t column = 1;
};
[[nodiscard]] LineColumn lineColumnOf(std::string_view source, size_t offset) noexcept;

}  // namespace wrenly::markup
