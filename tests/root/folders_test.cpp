/*
 * Checks how a folder path is built from a name, a kind number and an environment passed in as
 * data. One test fills the environment record from a block of variables; the others set HOME by
 * hand and ask resolveOne for one path at a time. The caller supplies the buffer for the path, and
 * its size is the limit that the last test probes.
 */
#include "vorlin/root/folders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/root/env.hpp"

using namespace vorlin;

using Env = vorlin::test::EnvBlock;

TEST(EnvFromMap, ReadsTheTenFolderVariablesExactly) {
  // home and HOMEX are near misses that must not be taken for HOME. The empty XDG_CACHE_HOME has
  // to stay distinct from variables that are not set.
  Env env({"HOME=/h", "home=/lower", "XDG_CACHE_HOME=", "TMPDIR=/t", "HOMEX=/no", "PATH=/bin"});
  auto f = debug::root::envFromMap(env.map());
  EXPECT_EQ(f.HOME, "/h");
  EXPECT_EQ(f.XDG_CACHE_HOME, "");
  EXPECT_EQ(f.TMPDIR, "/t");
  EXPECT_FALSE(f.XDG_CONFIG_HOME.has_value());
  EXPECT_FALSE(f.APPDATA.has_value());
}

TEST(ResolveOne, EveryKindWithAndWithoutHome) {
  // Kinds 5 and 7 give the same Preferences folder as kind 0. The name is judged before the home
  // folder: "." without HOME gives InvalidAppName, not MissingHome. An empty HOME counts as set
  // and yields a relative path.
  struct Case {
    std::optional<std::string_view> home;
    uint8_t kind;
    std::string_view name;
    std::string_view expected;     // empty when an error is expected
    ErrorName error = ErrorName::Success;
  } cases[] = {
      {"/Users/a", 0, "com.x.app", "/Users/a/Library/Preferences/com.x.app"},
      {"/Users/a", 1, "com.x.app", "/Users/a/Library/Caches/com.x.app"},
      {"/Users/a", 2, "com.x.app", "/Users/a/Library/Application Support/com.x.app"},
      {"/Users/a", 3, "com.x.app", "/Users/a/Library/Application Support/com.x.app/State"},
      {"/Users/a", 4, "com.x.app", "/Users/a/Library/Logs/com.x.app"},
      {"/Users/a", 5, "com.x.app", "/Users/a/Library/Preferences/com.x.app"},
      {"/Users/a", 7, "com.x.app", "/Users/a/Library/Preferences/com.x.app"},
      {"/Users/a/", 3, "n", "/Users/a/Library/Application Support/n/State"},
      {"/", 4, "n", "/Library/Logs/n"},
      {"", 4, "n", "Library/Logs/n"},
      {std::nullopt, 0, "n", "", ErrorName::MissingHome},
      {std::nullopt, 0, ".", "", ErrorName::InvalidAppName},
      {"/h", 0, "", "", ErrorName::InvalidAppName},
      {"/h", 0, "..", "", ErrorName::InvalidAppName},
      {"/h", 0, "a/b", "", ErrorName::InvalidAppName},
      {std::nullopt, 0, "a\\b", "", ErrorName::InvalidAppName},
      {"/h", 0, std::string_view("a\0b", 3), "", ErrorName::InvalidAppName},
      {"/h", 0, "...", "/h/Library/Preferences/..."},
  };
  for (const auto& c : cases) {
    debug::root::FolderEnv env;
    env.HOME = c.home;
    char buf[1024];
    auto r = root::resolveOne({.name = c.name}, env, c.kind, buf);
    if (c.error == ErrorName::Success) {
      ASSERT_TRUE(r) << c.expected;
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(ResolveOne, FurtherPartsAreCheckedButNotUsed) {
  debug::root::FolderEnv env;
  env.HOME = "/h";
  char buf[256];
  EXPECT_EQ(*root::resolveOne({.name = "n", .part1 = "ok", .part2 = "fine"}, env, 1, buf), "/h/Library/Caches/n");
  // A part left out is accepted, but one that is given must pass the name's rules, so an empty
  // part fails too.
  EXPECT_EQ(root::resolveOne({.name = "n", .part1 = "a/b"}, env, 1, buf).error(), ErrorName::InvalidAppName);
  EXPECT_EQ(root::resolveOne({.name = "n", .part2 = ""}, env, 1, buf).error(), ErrorName::InvalidAppName);
}

TEST(ResolveOne, OverLongPathsGiveNoSpaceLeft) {
  debug::root::FolderEnv env;
  // 991 bytes of home and 17 of /Library/Logs/app make 1008, which fits in 1024. The state folder
  // adds 38 and comes to 1029.
  const std::string home = "/" + std::string(990, 'h');
  env.HOME = home;
  char buf[1024];
  // The logs folder fits; the state folder needs more than 1024 bytes.
  auto logs = root::resolveOne({.name = "app"}, env, 4, buf);
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->size(), home.size() + std::string_view("/Library/Logs/app").size());
  EXPECT_EQ(root::resolveOne({.name = "app"}, env, 3, buf).error(), ErrorName::NoSpaceLeft);
  // 1007 bytes of home plus 17 fill the 1024 exactly, so no byte is reserved for a terminator, and
  // one more h must fail.
  const std::string exact = "/" + std::string(1024 - 1 - std::string_view("/Library/Logs/app").size(), 'h');
  env.HOME = exact;
  auto fits = root::resolveOne({.name = "app"}, env, 4, buf);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 1024u);
  const std::string oneMore = exact + "h";
  env.HOME = oneMore;
  EXPECT_EQ(root::resolveOne({.name = "app"}, env, 4, buf).error(), ErrorName::NoSpaceLeft);
}
