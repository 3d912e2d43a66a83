// The automation watcher thread against real files: it asks for frames
// while a command file waits, never once it has been stopped and joined, and
// a platform without a cross-thread frame request gets no thread. Also run
// under ThreadSanitizer.
#include "vorlin/automation/watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_support.hpp"

using namespace std::chrono_literals;
namespace watcher = vorlin::automation::watcher;
using vorlin::Status;
using vorlin::test::TempDir;
using vorlin::test::waitUntil;
using vorlin::test::writeFile;

namespace watcher_test {

std::atomic<int> gRequests{0};
Status countRequest(void* context) {
  EXPECT_EQ(context, &gRequests);
  gRequests.fetch_add(1);
  return {};
}

TEST(AutomationWatcher, AsksForFramesOnlyWhileACommandFileWaits) {
  TempDir dir;
  vorlin::automation::server::Server server;
  ASSERT_TRUE(server.commandFolder.assign(dir.path()));
  gRequests = 0;
  watcher::WatcherContext context;
  ASSERT_TRUE(watcher::startWatcher(context, server, &gRequests, &countRequest));
  EXPECT_TRUE(context.started);

  // Files that are no command files wake nothing.
  writeFile(dir.file("snapshot.txt"), "x\n");
  writeFile(dir.file("command-1.txt.tmp"), "wait\n");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(gRequests.load(), 0);

  // A command file, finished or not, asks for frames on every poll.
  writeFile(dir.file("command-3.txt"), "wai");
  ASSERT_TRUE(waitUntil([] { return gRequests.load() >= 3; }));
  std::filesystem::remove(dir.file("command-3.txt"));
  // A poll that saw the file just before may still ask once.
  std::this_thread::sleep_for(100ms);
  const int settled = gRequests.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(gRequests.load(), settled);

  // Stopped and joined, the thread asks for nothing, files or not.
  writeFile(dir.file("command-4.txt"), "wait\n");
  ASSERT_TRUE(waitUntil([&] { return gRequests.load() > settled; }));
  watcher::stopWatcher(context);
  EXPECT_FALSE(context.started);
  const int atJoin = gRequests.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(gRequests.load(), atJoin);
  watcher::stopWatcher(context);  // a second stop is harmless
}

TEST(AutomationWatcher, NoFrameRequestMeansNoThread) {
  watcher::WatcherContext context;
  const Status r = watcher::startWatcher(context, {}, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), vorlin::ErrorName::UnsupportedService);
  EXPECT_FALSE(context.started);
  watcher::stopWatcher(context);
}

}  // namespace watcher_test
