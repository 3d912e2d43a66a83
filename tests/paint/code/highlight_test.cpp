// The highlighter's cost: a line costs in proportion to its length in every
// language, whatever the line holds. Measured as CPU time of this thread
// (not wall time, so a busy machine does not count) against the same bytes
// highlighted as short lines, with a bound far above what a linear scan
// needs and far below what a scan that rereads the line at every byte does.
#include "vorlin/paint/code/highlight.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vorlin::test::code_highlight_test {

using code::CodeLanguage;

constexpr size_t kShortLine = 1024;
constexpr size_t kMiddleLine = 32 * 1024;
constexpr size_t kLongLine = 1024 * 1024;
// A long line may cost this many times what the same bytes cost in short
// lines; a scan that rereads the rest of the line at every byte costs about
// a thousand times more at 1 MB and thirty times more at 32 KB.
constexpr double kBound = 10;

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of highlighting `line` `times` times in a row, as one call each.
double highlightSeconds(std::string_view line, CodeLanguage language, size_t times) {
  TextSpan spans[code::kHighlightSpanCapacity];
  const double start = threadSeconds();
  for (size_t i = 0; i < times; ++i) {
    code::CodeHighlightState state;
    (void)code::highlightWithState(line, language, spans, state);
  }
  return threadSeconds() - start;
}

// What the lines are made of: segments, each a run of one piece. A piece
// that opens a comment to the end of the line in some language gets a line
// of its own, since it would leave the segments after it unread there; the
// quotes' runs are of even length, so that their strings close.
struct LineRecipe {
  std::vector<std::string> pieces;
};

std::vector<LineRecipe> lineRecipes() {
  std::vector<LineRecipe> recipes;
  LineRecipe punctuation;
  for (const char c : std::string_view("!\"$%&'()*+,.:;<=>?@[\\]^_{|}~")) punctuation.pieces.emplace_back(2, c);
  recipes.push_back(punctuation);
  for (const char c : std::string_view("#-/`")) recipes.push_back({{std::string(1, c)}});
  recipes.push_back({{
      "- ",
      "a: ",
      "? [",
      "&\"[ ",
      "&\\\"[ ",
      "&'[ ",
      "<a ",
      "</",
      "**",
      "\\*",
      "](",
      "'a",
      "1.",
      "a ",
      "\t",
      "const x = foo(a, \"b\", 'c') + y[1] * 2; ",
      "key: \"value\", other: [1, 2], ",
      "<b class=\"x\">{y}</b> ",
      "fn f<'a>(x: &'a str) -> u8 { '\\x41' } ",
  }});
  return recipes;
}

// A line of about `size` bytes: the recipe's segments in turn, each the
// same share of the line in whole pieces.
std::string lineOf(const LineRecipe& recipe, size_t size) {
  std::string out;
  const size_t share = size / recipe.pieces.size();
  for (const std::string& piece : recipe.pieces) {
    const size_t from = out.size();
    out += piece;
    const size_t length = std::max(piece.size(), share / piece.size() * piece.size());
    // Doubling what is there: a test built without optimisation appends
    // piece by piece slowly.
    while (out.size() - from < length) out.append(out, from, std::min(out.size() - from, length - (out.size() - from)));
  }
  return out;
}

TEST(CodeHighlightCost, ALineCostsInProportionToItsLengthInEveryLanguage) {
  for (size_t l = 0; l < code::kCodeLanguageCount; ++l) {
    const auto language = static_cast<CodeLanguage>(l);
    for (const LineRecipe& recipe : lineRecipes()) {
      SCOPED_TRACE(std::string(code::codeLanguageName(language)) + ", a line of \"" + recipe.pieces[0] + "\"...");
      // Per byte in short lines, over an eighth of a megabyte.
      const std::string shortLine = lineOf(recipe, kShortLine);
      const size_t shortTimes = kLongLine / 8 / kShortLine;
      const double perByte =
          highlightSeconds(shortLine, language, shortTimes) / static_cast<double>(shortLine.size() * shortTimes);
      // The middle line first: a scan that is not linear fails there within
      // a second, where the long line would take it minutes. A measure over
      // the bound is taken again twice before it counts.
      for (const size_t size : {kMiddleLine, kLongLine}) {
        const std::string line = lineOf(recipe, size);
        const size_t times = std::max<size_t>(1, kLongLine / 8 / size);
        const double bound = kBound * perByte * static_cast<double>(line.size() * times);
        double seconds = highlightSeconds(line, language, times);
        for (int k = 0; k < 2 && seconds >= bound; ++k)
          seconds = std::min(seconds, highlightSeconds(line, language, times));
        EXPECT_LT(seconds, bound) << line.size() << "-byte lines cost " << kBound * seconds / bound
                                  << " times as much per byte as short lines";
        if (seconds >= bound) break;
      }
    }
  }
}

}  // namespace vorlin::test::code_highlight_test
