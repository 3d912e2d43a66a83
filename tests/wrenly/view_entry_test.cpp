// wrenly-view as a process: its usage and refusals, the token summary for
// each appearance, and diffs of the full field listing between appearances.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::view_entry_tests {

std::string view() { return pathFromEnv("WRENLY_VIEW"); }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A run that must succeed, as its lines.
std::vector<std::string> run(const std::vector<std::string>& args) {
  const ToolRun r = runTool(view(), args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return linesOf(r.out);
}

std::map<std::string, std::string> fields(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.insert(all.begin(), "tokens");
  all.push_back("--all");
  std::map<std::string, std::string> out;
  for (const std::string& line : run(all)) {
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    EXPECT_TRUE(out.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "twice: " << line;
  }
  return out;
}

// The names whose values differ; both listings name the same fields.
std::set<std::string> changed(const std::map<std::string, std::string>& a,
                              const std::map<std::string, std::string>& b) {
  EXPECT_EQ(a.size(), b.size());
  std::set<std::string> names;
  for (const auto& [name, value] : a) {
    const auto other = b.find(name);
    if (other == b.end() || other->second != value) names.insert(name);
  }
  return names;
}

TEST(WrenlyView, HelpNamesTheTokensCommand) {
  const ToolRun r = runTool(view(), {"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* word : {"usage: wrenly-view", "tokens", "--dark", "--contrast", "--reduce-motion", "--all"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
  }
}

TEST(WrenlyView, RefusesWhatItDoesNotKnow) {
  const std::vector<std::string> cases[] = {
      {}, {"tree-of-nothing"}, {"tokens", "--bright"}, {"tokens", "--dark", "dark"}, {"tokens", "--all=1"}, {"-x"}};
  for (const auto& args : cases) {
    const ToolRun r = runTool(view(), args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: wrenly-view"), std::string::npos) << r.err;
  }
}

TEST(WrenlyView, TokenSummaryPerAppearance) {
  struct Case {
    std::vector<std::string> flags;
    const char* surface;
    const char* muted;
  };
  const Case cases[] = {
      {{}, "#F8F7F3FF", "#5C625DFF"},
      {{"--contrast"}, "#F8F7F3FF", "#111311FF"},
      {{"--dark"}, "#171A17FF", "#A2A8A3FF"},
      {{"--dark", "--contrast"}, "#171A17FF", "#F1F0EAFF"},
      {{"--reduce-motion", "--contrast", "--dark"}, "#171A17FF", "#F1F0EAFF"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.flags;
    args.insert(args.begin(), "tokens");
    const std::vector<std::string> lines = run(args);
    const std::string where = testing::PrintToString(c.flags);
    ASSERT_EQ(lines.size(), 31u) << where;
    for (size_t id = 0; id < 28; ++id) {
      EXPECT_EQ(lines[id].substr(0, lines[id].find(' ')), std::to_string(id)) << where;
      EXPECT_EQ(lines[id].size(), std::to_string(id).size() + 10) << where << " " << lines[id];
    }
    EXPECT_EQ(lines[1], std::string("1 ") + c.surface) << where;
    EXPECT_EQ(lines[5], std::string("5 ") + c.muted) << where;
    EXPECT_EQ(lines[14], "14 #B7F34AFF") << where;
    EXPECT_EQ(lines[28], "radii 2 3 4 6") << where;
    EXPECT_EQ(lines[29], "fonts 64 67 65 1") << where;
    EXPECT_EQ(lines[30], "sizes 13.5 12 16 13 19 34") << where;
  }
}

TEST(WrenlyView, ReduceMotionChangesOnlyTheMotionFields) {
  const std::set<std::string> motion = {"durationFastMs", "durationNormalMs", "durationSlowMs", "motionEnabled"};
  for (const std::vector<std::string>& look :
       std::vector<std::vector<std::string>>{{}, {"--dark"}, {"--contrast"}, {"--dark", "--contrast"}}) {
    std::vector<std::string> reduced = look;
    reduced.push_back("--reduce-motion");
    const auto plain = fields(look), still = fields(reduced);
    EXPECT_EQ(changed(plain, still), motion) << testing::PrintToString(look);
    EXPECT_EQ(still.at("durationNormalMs"), "0");
    EXPECT_EQ(still.at("motionEnabled"), "0");
  }
}

// Increase contrast is the app's own palette column: besides the slots it
// changes (5, 13, 24), only colours of the control records that take them move.
TEST(WrenlyView, IncreaseContrastChangesOnlyColours) {
  for (const bool dark : {false, true}) {
    const std::vector<std::string> look = dark ? std::vector<std::string>{"--dark"} : std::vector<std::string>{};
    std::vector<std::string> withContrast = look;
    withContrast.push_back("--contrast");
    const auto plain = fields(look), contrast = fields(withContrast);
    const std::set<std::string> names = changed(plain, contrast);
    EXPECT_TRUE(names.contains("colors.5")) << dark;
    EXPECT_TRUE(names.contains("colors.13")) << dark;
    for (const std::string& name : names) {
      if (name.starts_with("colors.")) {
        EXPECT_TRUE(name == "colors.5" || name == "colors.13" || name == "colors.24") << name;
        continue;
      }
      // A record colour, and one that was the border or the muted text before.
      EXPECT_TRUE(name.find('.') != std::string::npos || name == "disabledBorderColor") << name;
      EXPECT_TRUE(plain.at(name) == plain.at("colors.13") || plain.at(name) == plain.at("colors.5"))
          << name << "=" << plain.at(name);
      EXPECT_TRUE(contrast.at(name) == contrast.at("colors.13") || contrast.at(name) == contrast.at("colors.5"))
          << name << "=" << contrast.at(name);
    }
    EXPECT_EQ(plain.at("density"), "0");
  }
}

}  // namespace vorlin::test::view_entry_tests
