/*
 * Checks the two text layout limit warnings: their exact wording, the error returned for each
 * limit, and the colour codes added when standard error is a terminal. Wording and errors are
 * compared in process. For the colours, the test binary starts itself again through a shell with
 * an environment variable and a filter naming one child test, once writing to a pipe and once
 * under a terminal made by script. The parent then compares the captured text exactly, so the
 * child must print its two warnings in a fixed order.
 */
#include "vorlin/draw/plan_warnings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_support.hpp"
#include "vorlin/root/line.hpp"

namespace vorlin::test {
namespace {

using frame::TextLayoutLimit;

constexpr const char* kChildEnv = "VORLIN_TEST_PLAN_WARNING_CHILD";

TEST(PlanWarnings, FixedTextsAndErrors) {
  const struct {
    TextLayoutLimit limit;
    const char* message;
    ErrorName error;
  } cases[] = {
      {TextLayoutLimit::lines,
       "text layout line capacity exceeded: the per-frame budget is 8192 wrapped lines across all text runs "
       "(canvas_limits.max_canvas_text_layout_lines_per_view) - clip or window long wrapped text; snapshots report "
       "headroom as text_layout_lines=N/8192",
       ErrorName::TextLayoutLineListFull},
      {TextLayoutLimit::plans,
       "text layout plan capacity exceeded: the per-frame budget is 2048 text runs "
       "(canvas_limits.max_canvas_text_layouts_per_view) - reduce visible draw_text commands or virtualize long text; "
       "snapshots report headroom as text_layout_plans=N/2048",
       ErrorName::TextLayoutPlanListFull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame::textLayoutLimitMessage(c.limit), c.message);
    EXPECT_EQ(frame::textLayoutLimitError(c.limit), c.error);
  }
}

// Run by the test below in a child process: both warnings, lines first.
TEST(PlanWarnings, WarningChild) {
  // A skipped test also exits with status 0, so the parent learns from the output comparison, not
  // from the status, that the body below really ran.
  if (std::getenv(kChildEnv) == nullptr) GTEST_SKIP() << "run by ColourOnlyOnATerminal";
  EXPECT_EQ(frame::warnTextLayoutLimit(TextLayoutLimit::lines), ErrorName::TextLayoutLineListFull);
  EXPECT_EQ(frame::warnTextLayoutLimit(TextLayoutLimit::plans), ErrorName::TextLayoutPlanListFull);
}

TEST(PlanWarnings, ColourOnlyOnATerminal) {
  char self[4096];
  // readlink writes no terminating zero, so the path is later built from n and not read as a C
  // string.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // An inherited shard setting could assign the one filtered test to another shard, and
  // GTEST_OUTPUT would make the child write a report file of its own.
  const std::string child = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_OUTPUT ") + kChildEnv +
                            "=1 '" + std::string(self, static_cast<size_t>(n)) +
                            "' --gtest_filter=PlanWarnings.WarningChild";
  const std::string lines(frame::textLayoutLimitMessage(TextLayoutLimit::lines));
  const std::string plans(frame::textLayoutLimitMessage(TextLayoutLimit::plans));
  const std::string plainHead = "warning(omber_canvas_frame): ";
  const std::string colouredHead = "\x1b[33m\x1b[1mwarning\x1b[0m\x1b[2m\x1b[1m(omber_canvas_frame): \x1b[0m";
  // Only standard error reaches the output: the child's report goes away.
  const struct {
    const char* name;
    std::string command;
    std::string out;
  } cases[] = {
      {"standard error to a pipe", child + " 2>&1 >/dev/null", plainHead + lines + "\n" + plainHead + plans + "\n"},
      // The terminal turns each line feed into a carriage return and a line feed.
      {"standard error on a terminal", "script -qec \"" + child + " >/dev/null\" /dev/null",
       colouredHead + lines + "\r\n" + colouredHead + plans + "\r\n"},
  };
  for (const auto& c : cases) {
    const auto run = runCommand(c.command);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
  // The same coloured form the other warnings of the program use.
  char coloured[1024];
  // The return value serves as the length of the text in the buffer, and no line feed is part of
  // it.
  EXPECT_EQ(std::string(coloured, formatWarningLine(frame::kPlanLogScope, plans, true, coloured)),
            colouredHead + plans);
}

}  // namespace
}  // namespace vorlin::test
