/*
 * Runs the file helpers on real files in a temporary folder and checks the result or error, the
 * permission bits and the content. Table rows pair a file's state before the call with what must
 * hold after it. Tests that open FIFOs or devices take a HangGuard first, so that an open that
 * blocks ends the run. Each test has its own folder, while the umask and the alarm belong to the
 * whole process and have to be put back.
 */
#include "vorlin/root/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_support.hpp"

using namespace vorlin;
using vorlin::root::WriteFileOptions;

namespace {

// Gives the permission bits including setuid, setgid and sticky, or 0 when stat fails. It follows
// links, so a link shows its target's bits.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A hang in an open is the fault these tests look for: it ends the test
// binary by SIGALRM instead of blocking the suite.
struct HangGuard {
  // A process has only one alarm, so guards must not overlap. The destructor cancels it, or it
  // would kill a later test.
  HangGuard() { alarm(20); }
  ~HangGuard() { alarm(0); }
};

constexpr WriteFileOptions kOwnAppend{.append = true, .mode = 0600, .ownFile = true};
constexpr WriteFileOptions kOwnReplace{.mode = 0600, .ownFile = true};

}  // namespace

TEST(WriteFile, AppendsOrReplacesAndCreatesOwnFilesOwnerOnly) {
  test::TempDir dir;
  struct Case {
    const char* what;
    WriteFileOptions options;
    const char* before;  // null: no file yet
    mode_t beforeMode;
    std::string after;
    mode_t afterMode;
  } cases[] = {
      {"own append, new", kOwnAppend, nullptr, 0, "line\n", 0600},
      {"own append, existing", kOwnAppend, "old\n", 0600, "old\nline\n", 0600},
      {"own replace, existing", kOwnReplace, "old\n", 0600, "line\n", 0600},
      // One made readable by others (an older build's) is narrowed; one narrower stays so.
      {"own append, world-readable", kOwnAppend, "old\n", 0644, "old\nline\n", 0600},
      {"own replace, group-writable", kOwnReplace, "old\n", 0664, "line\n", 0600},
      {"own append, owner write only", kOwnAppend, "old\n", 0200, "old\nline\n", 0200},
      // Other callers keep the bits they ask for.
      {"plain replace, new", {.mode = 0644}, nullptr, 0, "line\n", 0644},
      {"plain append, existing wide", {.append = true, .mode = 0600}, "old\n", 0644, "old\nline\n", 0644},
  };
  // A fixed umask makes the rows for new files independent of the caller's: 0644 stays 0644 under
  // 022 but would become 0600 under 077.
  const mode_t oldMask = umask(022);
  for (const auto& c : cases) {
    const std::string path = dir.file("f");
    unlink(path.c_str());
    if (c.before != nullptr) {
      test::writeFile(path, c.before);
      // chmod is not narrowed by the umask, unlike the mode given at creation, so 0664 really is
      // in place before the call.
      ASSERT_EQ(chmod(path.c_str(), c.beforeMode), 0);
    }
    ASSERT_TRUE(root::writeFile(path, "line\n", c.options)) << c.what;
    EXPECT_EQ(modeOf(path), c.afterMode) << c.what;
    // This must follow the mode check. The 0200 row leaves a file its owner may not read until the
    // bits are widened.
    chmod(path.c_str(), 0600);
    EXPECT_EQ(test::readFile(path), c.after) << c.what;
  }
  umask(oldMask);
}

TEST(WriteFile, OwnFilesRefuseLinksAndNonRegularFilesWithoutBlocking) {
  HangGuard guard;
  test::TempDir dir;
  test::writeFile(dir.file("target"), "precious\n");
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("missing").c_str(), dir.file("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    ErrorName error;
  } cases[] = {
      {"link", ErrorName::SymLinkLoop},
      {"dangling", ErrorName::SymLinkLoop},
      {"fifo", ErrorName::InputOutput},  // no reader: the plain open would wait for one
      {"folder", ErrorName::IsDir},
  };
  for (const WriteFileOptions& options : {kOwnAppend, kOwnReplace}) {
    for (const auto& c : cases) {
      auto r = root::writeFile(dir.file(c.name), "line\n", options);
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name << ": " << errorNameText(r.error());
    }
    // A plain write to /dev/null would succeed, so this error has to come from a check of the
    // file's type.
    auto r = root::writeFile("/dev/null", "line\n", options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrorName::InputOutput);
  }
  EXPECT_EQ(test::readFile(dir.file("target")), "precious\n");
  EXPECT_EQ(modeOf(dir.file("target")) & 0600, 0600u);
  EXPECT_FALSE(test::fileExists(dir.file("missing")));

  // A FIFO with a reader opens at once; it is refused all the same and
  // nothing reaches the reader.
  const int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto r = root::writeFile(dir.file("fifo"), "line\n", kOwnAppend);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InputOutput);
  char byte;
  // On a non-blocking FIFO, read gives 1 if the byte arrived, -1 while a writer is open and 0 at
  // end of file. So 0 also shows that the refused call closed its descriptor.
  EXPECT_EQ(read(reader, &byte, 1), 0);  // no writer, nothing written
  close(reader);
}

TEST(OpenRegularFile, ReadsOnlyRegularFilesInBlockingMode) {
  HangGuard guard;
  test::TempDir dir;
  test::writeFile(dir.file("plain"), "x");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);

  auto fd = root::openRegularFile(dir.file("plain"), O_RDONLY, 0);
  ASSERT_TRUE(fd);
  // O_NONBLOCK is a file status flag and FD_CLOEXEC a descriptor flag, hence two different fcntl
  // queries.
  const int flags = fcntl(*fd, F_GETFL);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0);
  close(*fd);

  // Without O_NOFOLLOW a link to a regular file is followed.
  fd = root::openRegularFile(dir.file("link"), O_RDONLY, 0);
  ASSERT_TRUE(fd);
  close(*fd);

  // A folder can be opened with O_RDONLY, so its InputOutput comes from the type check, whereas
  // writeFile on a folder reports IsDir.
  struct Case {
    std::string path;
    int flags;
    ErrorName error;
  } cases[] = {
      {dir.file("fifo"), O_RDONLY, ErrorName::InputOutput},
      {dir.file("fifo"), O_WRONLY, ErrorName::InputOutput},
      {dir.path(), O_RDONLY, ErrorName::InputOutput},
      {"/dev/null", O_RDONLY, ErrorName::InputOutput},
      {dir.file("link"), O_RDONLY | O_NOFOLLOW, ErrorName::SymLinkLoop},
      {dir.file("none"), O_RDONLY, ErrorName::FileNotFound},
  };
  for (const auto& c : cases) {
    auto r = root::openRegularFile(c.path, c.flags, 0);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path << ": " << errorNameText(r.error());
  }
}
