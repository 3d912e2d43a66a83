// File effects against real files in a temporary folder.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "effects/harness.hpp"

namespace vorlin::test::effects_harness {
namespace {

using Kind = Msg::Kind;
using FileTest = EffectsFixture;

// The second term shifts the sequence by one every 251 bytes, so the content does not simply
// repeat every 256. Byte 0 is 0, while byte 256 is (7936 + 1) & 0xFF = 1, so data taken from the
// wrong offset does not compare equal.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return s;
}

// Names come back in the order readdir gives them, which is unspecified, so compare the result
// directly only with lists of one name. A folder that cannot be opened gives the same empty list
// as an empty one.
std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process; the tests call this only after the write under test has answered.
mode_t currentUmask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

TEST_F(FileTest, ReadsUpToOneMebibyteAndReportsLargerFilesWithTheirFirstMebibyte) {
  TempDir dir;
  struct Case {
    size_t size;
    FileReason reason;
    size_t delivered;
  };
  // The limit is inclusive: 1048576 bytes succeed, and one byte more gives too_large while still
  // delivering the first 1048576.
  const Case cases[] = {
      {0, FileReason::success, 0},
      {1048576, FileReason::success, 1048576},
      {1048577, FileReason::too_large, 1048576},
  };
  uint64_t key = 1;
  for (const auto& c : cases) {
    const std::string path = dir.file("f" + std::to_string(c.size));
    const std::string content = pattern(c.size);
    writeFile(path, content);
    // Each case needs its own key, because earlier messages stay in `got` and find returns the
    // first match.
    fx->startFile(key, false, path, {}, &onFile);
    ASSERT_TRUE(waitFor(Kind::file, key));
    const Msg* m = find(Kind::file, key);
    EXPECT_EQ(m->reason, static_cast<uint8_t>(c.reason)) << c.size;
    EXPECT_FALSE(m->write);
    EXPECT_EQ(m->text.size(), c.delivered) << c.size;
    EXPECT_TRUE(m->text == content.substr(0, c.delivered)) << c.size;
    ++key;
  }
}

TEST_F(FileTest, MissingFilesAndBadPathsAreReported) {
  TempDir dir;
  const std::string tooLong(1025, 'p');
  fx->startFile(1, false, dir.file("missing"), {}, &onFile);
  fx->startFile(2, false, "", {}, &onFile);
  fx->startFile(3, true, tooLong, "x", &onFile);
  fx->startFile(4, false, dir.path(), {}, &onFile);  // a folder cannot be read as a file
  // The wait counts messages, so the checks look up each result by key and do not depend on the
  // order of arrival.
  ASSERT_TRUE(runUntil([&] { return got.size() == 4; }));
  EXPECT_EQ(find(Kind::file, 1)->reason, static_cast<uint8_t>(FileReason::not_found));
  EXPECT_EQ(find(Kind::file, 1)->text, "");
  EXPECT_EQ(find(Kind::file, 2)->reason, static_cast<uint8_t>(FileReason::rejected));
  EXPECT_EQ(find(Kind::file, 3)->reason, static_cast<uint8_t>(FileReason::rejected));
  EXPECT_TRUE(find(Kind::file, 3)->write);
  EXPECT_EQ(find(Kind::file, 4)->reason, static_cast<uint8_t>(FileReason::io_failed));
}

TEST_F(FileTest, WritesCreateMissingFoldersAndReplaceTheTargetWhole) {
  TempDir dir;
  const std::string folder = dir.path() + "/a/b/c";
  const std::string path = folder + "/settings.json";
  fx->startFile(1, true, path, "{\"first\":true}", &onFile);
  ASSERT_TRUE(waitFor(Kind::file, 1));
  EXPECT_EQ(find(Kind::file, 1)->reason, static_cast<uint8_t>(FileReason::success));
  EXPECT_TRUE(find(Kind::file, 1)->write);
  EXPECT_EQ(find(Kind::file, 1)->text, "");
  EXPECT_EQ(readFile(path), "{\"first\":true}");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // With a umask of 022 this expects 0666 & ~022 = 0644 for the file, and 0777 & ~022 = 0755 for
  // the created folder below.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~currentUmask());
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~currentUmask());

  // An existing target keeps its permission bits; a shorter text leaves no tail.
  chmod(path.c_str(), 0600);
  fx->startFile(2, true, path, "{}", &onFile);
  ASSERT_TRUE(waitFor(Kind::file, 2));
  EXPECT_EQ(readFile(path), "{}");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // A newly created file would have 0644 under a umask of 022, so 0600 shows that the old bits
  // were carried over.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Empty data leaves an empty file.
  fx->startFile(3, true, path, "", &onFile);
  ASSERT_TRUE(waitFor(Kind::file, 3));
  EXPECT_EQ(find(Kind::file, 3)->reason, static_cast<uint8_t>(FileReason::success));
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(listFolder(folder), std::vector<std::string>{"settings.json"});  // no temporary file left
}

TEST_F(FileTest, AFailedWriteLeavesTheOldTargetAndNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.file("target");
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);  // a folder: the rename over it fails
  // The inner file shows afterwards that the failed write neither emptied nor replaced the folder.
  writeFile(target + "/inside", "kept");
  fx->startFile(1, true, target, "new bytes", &onFile);
  ASSERT_TRUE(waitFor(Kind::file, 1));
  EXPECT_EQ(find(Kind::file, 1)->reason, static_cast<uint8_t>(FileReason::io_failed));
  EXPECT_EQ(readFile(target + "/inside"), "kept");
  // The parent is listed because a temporary file left beside the target would appear there.
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"target"});
}

TEST_F(FileTest, AWriteThroughASymbolicLinkKeepsTheLink) {
  TempDir dir;
  const std::string real = dir.file("real");
  const std::string link = dir.file("link");
  writeFile(real, "old");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  fx->startFile(1, true, link, "new", &onFile);
  ASSERT_TRUE(waitFor(Kind::file, 1));
  struct stat st {};
  // lstat examines the link itself; stat would follow it and describe the regular file behind it.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(real), "new");
}

TEST_F(FileTest, ACancelledWriteStillWritesButAnswersCancelled) {
  TempDir dir;
  const std::string path = dir.file("out");
  fx->startFile(1, true, path, "payload", &onFile);
  // Nothing is drained between start and cancel, so the result is still undelivered here, however
  // far the write has got.
  fx->cancel(1);
  ASSERT_TRUE(waitFor(Kind::file, 1));
  EXPECT_EQ(find(Kind::file, 1)->reason, static_cast<uint8_t>(FileReason::cancelled));
  EXPECT_EQ(readFile(path), "payload");
}

TEST_F(FileTest, ACancelledReadAnswersCancelledWithEmptyData) {
  TempDir dir;
  const std::string path = dir.file("in");
  writeFile(path, "secret");
  fx->startFile(1, false, path, {}, &onFile);
  fx->cancel(1);
  ASSERT_TRUE(waitFor(Kind::file, 1));
  EXPECT_EQ(find(Kind::file, 1)->reason, static_cast<uint8_t>(FileReason::cancelled));
  // The six bytes in the file must not reach the message, even if the read finished before the
  // cancel.
  EXPECT_EQ(find(Kind::file, 1)->text, "");
}

}  // namespace
}  // namespace vorlin::test::effects_harness
