// vorlin-code-highlight [--state] LANG: highlights standard input the way
// the code editor does, line by line (each line with its line feed, one
// state carried from call to call), and prints one line per span,
// "START END CLASS", offsets into the whole input, CLASS the colour token's
// name (code_text … code_directive) or "none" for an unclassified word. With
// --state a line "state" follows each call, with the state's non-zero fields
// as NAME=VALUE (array entries as NAME[i]=VALUE).
#include "vorlin/paint/code/highlight.hpp"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using vorlin::code::CodeHighlightState;

// Marks a wrong command line, apart from the 1 returned when reading or writing fails.
constexpr int kUsageStatus = 2;

// Returns the status so that main can report and leave in one statement; an empty problem prints
// the usage alone. The views carry no terminating zero, so their length goes along with %.*s. The
// loop relies on the languages being numbered from 0 without gaps.
int usage(std::string_view problem) {
  if (!problem.empty()) std::fprintf(stderr, "vorlin-code-highlight: %.*s\n", int(problem.size()), problem.data());
  std::fprintf(stderr, "usage: vorlin-code-highlight [--state] LANG < code\nLANG is one of:");
  for (size_t i = 0; i < vorlin::code::kCodeLanguageCount; ++i) {
    const auto name = vorlin::code::codeLanguageName(static_cast<vorlin::code::CodeLanguage>(i));
    std::fprintf(stderr, " %.*s", int(name.size()), name.data());
  }
  std::fprintf(stderr, "\n");
  return kUsageStatus;
}

// A zero value leaves no trace, so a flag shows as =1 or not at all. The leading space lets calls
// be chained after the word "state".
void field(std::string& out, const char* name, uint64_t value) {
  if (value == 0) return;
  out += ' ';
  out += name;
  out += '=';
  out += std::to_string(value);
}

// The index is printed because zero entries are skipped: {0, 2, 0} gives only NAME[1]=2. The cast
// makes small element types print as numbers.
void arrayField(std::string& out, const char* name, const auto& values) {
  for (size_t i = 0; i < std::size(values); ++i) {
    if (values[i] == 0) continue;
    out += ' ';
    out += name;
    out += '[' + std::to_string(i) + "]=" + std::to_string(uint64_t(values[i]));
  }
}

// The fields are named by hand, so one added to the state shows up here only once it gets its own
// line. A state with all of these at zero prints just "state".
std::string stateLine(const CodeHighlightState& s) {
  std::string out = "state";
  field(out, "braceDepth", s.braceDepth);
  field(out, "tagBraceDepth", s.tagBraceDepth);
  arrayField(out, "savedTagBraceDepth", s.savedTagBraceDepth);
  field(out, "savedTagCount", s.savedTagCount);
  arrayField(out, "elementBraceDepth", s.elementBraceDepth);
  field(out, "elementCount", s.elementCount);
  field(out, "inTag", s.inTag);
  field(out, "tagNamePending", s.tagNamePending);
  arrayField(out, "savedTagNamePending", s.savedTagNamePending);
  arrayField(out, "savedTagOpensElement", s.savedTagOpensElement);
  field(out, "tagOpensElement", s.tagOpensElement);
  field(out, "lastSignificant", s.lastSignificant);
  field(out, "inMarkupComment", s.inMarkupComment);
  field(out, "inBlockComment", s.inBlockComment);
  field(out, "inLineComment", s.inLineComment);
  field(out, "inDirectiveLine", s.inDirectiveLine);
  field(out, "stringQuote", s.stringQuote);
  field(out, "inString", s.inString);
  field(out, "atLineStart", s.atLineStart);
  field(out, "fenceChar", s.fenceChar);
  field(out, "fenceLength", s.fenceLength);
  field(out, "inlineCodeTicks", s.inlineCodeTicks);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool showState = false;
  std::string_view languageName;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--state") {
      showState = true;
    } else if (arg == "--help" || arg == "-h") {
      // The returned status is dropped, so help that was asked for exits with 0, though its text
      // goes to standard error too.
      usage({});
      return 0;
    } else if (arg.starts_with("-")) {
      return usage("unknown option " + std::string(arg));
    } else if (!languageName.empty()) {
      return usage("one language only, got a second: " + std::string(arg));
    } else {
      languageName = arg;
    }
  }
  // An empty LANG argument ends here as well, since it leaves the name empty.
  if (languageName.empty()) return usage("no language given");
  const auto language = vorlin::code::codeLanguageByName(languageName);
  if (!language) return usage("unknown language " + std::string(languageName));

  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (std::cin.bad()) {
    std::fprintf(stderr, "vorlin-code-highlight: cannot read standard input\n");
    return 1;
  }
  const std::string_view text = input;
  // Lives outside the loop so that what one line leaves open, such as a block comment, is known to
  // the next.
  CodeHighlightState state;
  vorlin::TextSpan buffer[vorlin::code::kHighlightSpanCapacity];
  std::string out;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    const size_t nl = text.find('\n', lineStart);
    // The line feed belongs to its line, and a last line without one ends with the input: "ab\ncd"
    // is cut into 0 to 3 and 3 to 5. Each line is thus at least one byte long and the loop moves
    // on.
    const size_t lineEnd = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    const auto spans = vorlin::code::highlightWithState(line, *language, buffer, state);
    for (const vorlin::TextSpan& span : spans) {
      // The pointer difference is the span's place within the line, which holds only because
      // span.text is a view into that line, not a copy. In a line starting at 3, a two-byte span
      // one byte in prints as 4 6.
      const size_t start = lineStart + static_cast<size_t>(span.text.data() - line.data());
      const std::string_view name = span.color ? vorlin::code::codeColorName(*span.color) : "none";
      out += std::to_string(start) + ' ' + std::to_string(start + span.text.size()) + ' ';
      // A colour without a name still fills the third column, so a span line keeps three words.
      out += name.empty() ? std::string_view("unknown") : name;
      out += '\n';
    }
    // Follows the line's spans and shows the state as the next line will receive it.
    if (showState) out += stateLine(state) + '\n';
    lineStart = lineEnd;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Flushed here because a write error that surfaces only at exit could no longer change the
  // status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
