// Panels, alerts and the workspace of the stand-in: the scripted answers
// each kind takes in order, their limits, and what the call log is told.
#include "standin/panels.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "standin/call_log.hpp"
#include "standin/workspace.hpp"
#include "support/standin_support.hpp"

namespace vorlin::test::panels_tests {

using namespace vorlin::standin;

// The scripted answers are global, so they are cleared on both sides of a test: leftovers from an
// earlier one cannot answer its panels, and its own do not reach the next.
struct Lines : vorlin::test::CallLogLines {
  Lines() { panel_script::clear(); }
  ~Lines() { panel_script::clear(); }
};

TEST(StandinPanels, EachKindTakesItsOwnAnswersInOrder) {
  Lines log;
  const std::vector<std::string_view> two = {"/a", "/b"};
  // The kinds are queued interleaved on purpose: the second open panel must get the cancel queued
  // after the save answer, which shows that the queues are separate.
  ASSERT_TRUE(panel_script::queueOpenOk(two));
  ASSERT_TRUE(panel_script::queueSaveOk("/s"));
  ASSERT_TRUE(panel_script::queueOpenCancel());
  ASSERT_TRUE(panel_script::queueAlert(kAlertThirdButtonReturn));

  OpenPanel first;
  // Set before runModal because the scripted answer holds two paths.
  first.setAllowsMultipleSelection(true);
  ASSERT_EQ(first.runModal(), kModalResponseOK);
  ASSERT_EQ(first.urlCount(), 2u);
  EXPECT_EQ(first.urlPath(1), "/b");
  OpenPanel second;
  EXPECT_EQ(second.runModal(), kModalResponseCancel);
  EXPECT_EQ(second.urlCount(), 0u);
  SavePanel save;
  ASSERT_EQ(save.runModal(), kModalResponseOK);
  EXPECT_EQ(save.path(), "/s");
  Alert alert;
  EXPECT_EQ(alert.runModal(), kAlertThirdButtonReturn);
  // Nothing left: panels cancel, an alert ends without a button.
  EXPECT_EQ(OpenPanel().runModal(), kModalResponseCancel);
  EXPECT_EQ(SavePanel().runModal(), kModalResponseCancel);
  EXPECT_EQ(Alert().runModal(), kModalResponseStop);
  // Four answered runs and three unanswered ones make seven lines. The last is the alert that
  // found no answer, logged as "other".
  EXPECT_EQ(log.lines.size(), 7u);
  EXPECT_EQ(log.lines[6], "alert style=warning answer=other");
}

TEST(StandinPanels, QueuesAreBounded) {
  Lines log;
  for (size_t i = 0; i < panel_script::kMaxAnswers; ++i) ASSERT_TRUE(panel_script::queueSaveCancel());
  EXPECT_FALSE(panel_script::queueSaveOk("/x"));
  EXPECT_TRUE(panel_script::queueOpenCancel());  // another kind's queue
  const std::vector<std::string_view> tooMany(kMaxChosenPaths + 1, "/p");
  // The open queue holds a single answer here, so the refusal comes from the number of paths, one
  // above kMaxChosenPaths.
  EXPECT_FALSE(panel_script::queueOpenOk(tooMany));
  panel_script::clear();
  EXPECT_TRUE(panel_script::queueSaveOk("/x"));
}

TEST(StandinPanels, TypesOfExtensions) {
  EXPECT_EQ(uniformTypeForExtension("png"), "public.png");
  EXPECT_EQ(uniformTypeForExtension("JPEG"), "public.jpeg");
  EXPECT_EQ(uniformTypeForExtension("txt"), "public.plain-text");
  // Case is ignored, but otherwise the extension must match whole: a leading dot, a trailing space
  // or a mere prefix such as "pn" gives an empty type.
  for (const std::string_view none : {"", ".png", "*", "png ", "pn", "xyz"}) {
    EXPECT_EQ(uniformTypeForExtension(none), "") << none;
  }
}

TEST(StandinPanels, LongLinesAreCutNotOverrun) {
  // The title alone is as long as the whole line may be, so it is cut, and the field added
  // afterwards must not appear behind the mark.
  const std::string title(call_log::LineBuilder::kCapacity, 'x');
  call_log::LineBuilder line("alert");
  line.text("title", title).text("after", "y");
  EXPECT_LE(line.view().size(), call_log::LineBuilder::kCapacity);
  EXPECT_TRUE(line.view().ends_with(" …cut"));
  EXPECT_EQ(call_log::LineBuilder("a").text("t", std::string_view("b c=%\n\x7F\xC3\xA9", 9)).number("n", uint64_t{42}).view(),
            "a t=b%20c%3D%25%0A%7F%C3%A9 n=42");
}

TEST(StandinWorkspace, FileUrlPathsAndRecentDocuments) {
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  OwnedBytes path;
  ASSERT_TRUE(fileUrlPath("a/../b", path));
  // A relative path is put behind the working directory as it stands; the ".." is not resolved.
  EXPECT_EQ(path.view(), std::string(cwd) + "/a/../b");
  ASSERT_TRUE(fileUrlPath("/x", path));
  EXPECT_EQ(path.view(), "/x");
  EXPECT_FALSE(fileUrlPath("", path));

  Lines log;
  // The list outlives a single test, so it is emptied first. That call is logged too, which is why
  // "recent-clear" comes before the first "recent-add".
  document_controller::clearRecentDocuments();
  document_controller::noteNewRecentDocument("/one");
  document_controller::noteNewRecentDocument("/two");
  // Noting a known path again moves it to the front without a second entry: /two, /one becomes
  // /one, /two.
  document_controller::noteNewRecentDocument("/one");
  ASSERT_EQ(document_controller::recentDocumentCount(), 2u);
  EXPECT_EQ(document_controller::recentDocument(0), "/one");
  EXPECT_EQ(document_controller::recentDocument(1), "/two");
  // An index past the end gives an empty path.
  EXPECT_EQ(document_controller::recentDocument(2), "");
  document_controller::clearRecentDocuments();
  EXPECT_EQ(document_controller::recentDocumentCount(), 0u);
  EXPECT_EQ(log.lines.front(), "recent-clear");
  EXPECT_EQ(log.lines[1], "recent-add path=/one");
}

}  // namespace vorlin::test::panels_tests
