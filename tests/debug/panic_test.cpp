/*
 * Checks what a panic leaves behind: its text on stderr, last-panic.txt, and a record in
 * vorlin.jsonl. Each panic happens in a death-test child, and the parent then reads the files from
 * a temporary folder both processes can see. The files depend on order: the configuration must be
 * resolved and handed to panicState().arm before capturePanic runs. One test leaves that step out
 * and expects no files, and another reaches the capture through a failed per-thread allocation
 * instead of a direct call.
 */
#include "vorlin/debug/panic.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/test_support.hpp"
#include "vorlin/debug/log.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/lazy_tls.hpp"

using namespace vorlin;

namespace {

// Runs in the death-test child: sets up logging as the runner does, then panics.
[[noreturn]] void armAndPanic(const std::string& folder, const char* format, const std::string& message) {
  // These variables change only in the child, so one case's folder and format do not carry over
  // into the next.
  setenv("VORLIN_LOG_DIR", folder.c_str(), 1);
  if (format != nullptr) setenv("VORLIN_LOG_FORMAT", format, 1);
  auto config = debug::root::resolveLogConfig(debug::root::processEnvMap(), "com.test.panic");
  // An abort here also kills the child, but prints no "panic: " text, so the pattern given to
  // EXPECT_DEATH would not match and the test would still fail.
  if (!config) std::abort();
  debug::root::panicState().arm(*config);
  debug::root::capturePanic(message);
}

// Each output line starts with the total number of records, so the expected leading 1 also proves
// that nothing else was logged. The sorted keys pin the exact set of fields.
constexpr const char* kPanicRecords = R"(
import json, sys
lines = [l for l in open(sys.argv[1], 'rb').read().split(b'\n') if l]
for l in lines:
    o = json.loads(l)
    print(len(lines), o['name'], o['level'], o['kind'], o['timestamp_ns'], repr(o['message']), sorted(o))
)";

}  // namespace

class PanicDeathTest : public testing::TestWithParam<const char*> {};

TEST_P(PanicDeathTest, LeavesThePanicFileAndOneJsonRecord) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's temp folder
  test::TempDir dir;
  const std::string folder = dir.file("not/yet/there");
  // The quotes and the tab need escaping in JSON but not in last-panic.txt, so this message shows
  // that the two files are written by different rules.
  const std::string message = "index out of range: \"7\"\tof 3";
  EXPECT_DEATH(armAndPanic(folder, GetParam(), message), "panic: index out of range");
  EXPECT_EQ(test::readFile(folder + "/last-panic.txt"), "panic: " + message + "\n");
  auto py = test::runPython(dir, kPanicRecords, folder + "/vorlin.jsonl");
  ASSERT_EQ(py.status, 0) << py.out;
  // Python's repr prints the tab as a backslash and a t, hence the doubled backslash here.
  EXPECT_EQ(py.out,
            "1 panic fatal event 0 'index out of range: \"7\"\\tof 3' ['fields', 'kind', 'level', 'message', 'name', "
            "'timestamp_ns']\n");
}

// nullptr leaves VORLIN_LOG_FORMAT untouched. With "text" the same JSON record is expected, so the
// panic record does not follow the chosen format.
INSTANTIATE_TEST_SUITE_P(EveryLogFormat, PanicDeathTest, testing::Values(nullptr, "text", "jsonl"));

TEST(PanicCapture, MessageBoundIs1016Bytes) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's temp folder
  test::TempDir dir;
  const std::string fits(1016, 'm');
  EXPECT_DEATH(armAndPanic(dir.file("a"), nullptr, fits), "panic: mmm");
  // "panic: " is 7 bytes, the message 1016 and the line feed 1, which makes 1024.
  EXPECT_EQ(test::readFile(dir.file("a/last-panic.txt")).size(), 1024u);
  EXPECT_TRUE(test::fileExists(dir.file("a/vorlin.jsonl")));

  // One byte more and neither file is written, though stderr still carries the text.
  const std::string tooLong(1017, 'm');
  EXPECT_DEATH(armAndPanic(dir.file("b"), nullptr, tooLong), "panic: mmm");
  EXPECT_FALSE(test::fileExists(dir.file("b/last-panic.txt")));
  EXPECT_FALSE(test::fileExists(dir.file("b/vorlin.jsonl")));
}

TEST(PanicCapture, EachPanicOverwritesTheFileAndAppendsARecord) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's temp folder
  test::TempDir dir;
  // Each EXPECT_DEATH runs its own child, so the overwrite and the append are seen across two
  // processes, not within one.
  EXPECT_DEATH(armAndPanic(dir.path(), nullptr, "first"), "panic: first");
  EXPECT_DEATH(armAndPanic(dir.path(), nullptr, "second"), "panic: second");
  EXPECT_EQ(test::readFile(dir.file("last-panic.txt")), "panic: second\n");
  const std::string log = test::readFile(dir.file("vorlin.jsonl"));
  EXPECT_NE(log.find("\"message\":\"first\""), std::string::npos);
  EXPECT_NE(log.find("\"message\":\"second\""), std::string::npos);
}

TEST(PanicCapture, DisarmedStateWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's temp folder
  test::TempDir dir;
  // The folder is set and exists, so the missing files can only come from arm not having been
  // called.
  EXPECT_DEATH(
      {
        setenv("VORLIN_LOG_DIR", dir.path().c_str(), 1);
        debug::root::capturePanic("before logging was set up");
      },
      "panic: before logging");
  EXPECT_FALSE(test::fileExists(dir.file("last-panic.txt")));
  EXPECT_FALSE(test::fileExists(dir.file("vorlin.jsonl")));
}

// The floor's stops go through the armed capture: a per-thread scratch that
// cannot be allocated leaves the panic file too.
TEST(PanicCapture, ArmingTakesOverTheFloorsStops) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's temp folder
  struct Unallocatable {
    // 2^47 bytes is 128 TiB, as much as the whole user address space of a usual 64-bit Linux
    // process, so the allocation cannot succeed.
    unsigned char bytes[1ull << 47];
  };
  test::TempDir dir;
  EXPECT_DEATH(
      {
        setenv("VORLIN_LOG_DIR", dir.path().c_str(), 1);
        auto config = debug::root::resolveLogConfig(debug::root::processEnvMap(), "com.test.panic");
        if (!config) std::abort();
        debug::root::panicState().arm(*config);
        (void)LazyTls<Unallocatable>::get();
      },
      "panic: out of memory allocating per-thread canvas scratch");
  EXPECT_EQ(test::readFile(dir.file("last-panic.txt")), "panic: out of memory allocating per-thread canvas scratch\n");
  EXPECT_NE(test::readFile(dir.file("vorlin.jsonl")).find("\"name\":\"panic\""), std::string::npos);
}
