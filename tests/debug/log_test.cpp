/*
 * Checks how log paths and format follow from environment entries, how trace records travel
 * through sinks, and what appending leaves on disk. The configuration cases pass their entries to
 * resolveLogConfig as a map. The file cases call appendTraceRecord directly and read the result
 * back, then compare it with FileTraceSink, which answers differently when the same append fails.
 * The last test lets forked children and threads share one path, and counts the lines once all of
 * them have finished.
 */
#include "vorlin/debug/log.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/trace.hpp"

using namespace vorlin;

using Env = vorlin::test::EnvBlock;

TEST(LogConfig, FolderPathsAndFormat) {
  struct Case {
    // Only the exact lower-case "text" turns JSON off: "Text", "json_lines" and an empty value all
    // keep it on. A VORLIN_LOG_DIR that is present but empty still counts as set, so that row
    // needs no HOME and gets bare file names.
    std::vector<std::string> env;
    std::string_view folder, log, panic;
    bool json;
    ErrorName error = ErrorName::Success;
  } cases[] = {
      {{"HOME=/u"}, "/u/Library/Logs/com.b", "/u/Library/Logs/com.b/vorlin.jsonl",
       "/u/Library/Logs/com.b/last-panic.txt", true},
      {{"HOME=/u", "VORLIN_LOG_DIR=/var/l/", "VORLIN_LOG_FORMAT=text"}, "/var/l/", "/var/l/vorlin.jsonl",
       "/var/l/last-panic.txt", false},
      {{"VORLIN_LOG_DIR=", "VORLIN_LOG_FORMAT=jsonl"}, "", "vorlin.jsonl", "last-panic.txt", true},
      {{"VORLIN_LOG_DIR=d", "VORLIN_LOG_FORMAT=json_lines"}, "d", "d/vorlin.jsonl", "d/last-panic.txt", true},
      {{"VORLIN_LOG_DIR=d", "VORLIN_LOG_FORMAT=Text"}, "d", "d/vorlin.jsonl", "d/last-panic.txt", true},
      {{"VORLIN_LOG_DIR=d", "VORLIN_LOG_FORMAT="}, "d", "d/vorlin.jsonl", "d/last-panic.txt", true},
      {{}, "", "", "", true, ErrorName::MissingHome},
      {{"VORLIN_LOG_DIR=/" + std::string(1024, 'x')}, "", "", "", true, ErrorName::NameTooLong},
      {{"VORLIN_LOG_DIR=/" + std::string(1023, 'x')}, "", "", "", true, ErrorName::Success},
      {{"VORLIN_LOG_DIR=/" + std::string(1000, 'x')}, "", "", "", true, ErrorName::Success},
  };
  for (const auto& c : cases) {
    Env env(c.env);
    auto r = debug::root::resolveLogConfig(env.map(), "com.b");
    if (c.error != ErrorName::Success) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r);
    // The rows with 1000 and 1023 x's leave their expected paths empty, so for them only success
    // is checked. With the leading slash, 1023 x's make a folder of 1024 bytes, which is accepted;
    // one more gives NameTooLong.
    if (c.folder.empty() && c.log.empty()) continue;
    EXPECT_EQ(r->folder.view(), c.folder);
    EXPECT_EQ(r->logFilePath.view(), c.log);
    EXPECT_EQ(r->panicFilePath.view(), c.panic);
    EXPECT_EQ(r->json, c.json);
  }
}

TEST(TraceSinks, FanoutCallsEverySinkAndKeepsTheFirstError) {
  struct Counting {
    int calls = 0;
    ErrorName answer = ErrorName::Success;
    static Status write(void* c, const TraceRecord*) noexcept {
      auto* self = static_cast<Counting*>(c);
      ++self->calls;
      if (self->answer != ErrorName::Success) return fail(self->answer);
      return {};
    }
  };
  Counting a{.answer = ErrorName::Closed}, b{}, c{.answer = ErrorName::WriteFailed};
  // The order matters here: a fails with Closed before c fails with WriteFailed, so a result of
  // Closed shows that the first error is kept and the later one is dropped.
  const TraceSink sinks[] = {{&a, &Counting::write}, {&b, &Counting::write}, {&c, &Counting::write}};
  debug::root::FanoutTraceSink fan{.sinks = sinks};
  TraceRecord r{.name = "x"};
  EXPECT_EQ(fan.sink().emit(r).error(), ErrorName::Closed);
  EXPECT_EQ(a.calls + b.calls + c.calls, 3);
  debug::root::FanoutTraceSink empty;
  EXPECT_TRUE(empty.sink().emit(r));

  // The filter passes nothing on.
  root::FilteredTraceSink filter{.inner = {&b, &Counting::write}};
  EXPECT_TRUE(filter.sink().emit(r));
  // b was already called once through the fan-out, so a count still at 1 means the filter added no
  // call.
  EXPECT_EQ(b.calls, 1);
}

TEST(LogFile, CreatesTheFolderAndAppendsWholeLines) {
  test::TempDir dir;
  const std::string folder = dir.file("a/b/logs");
  const std::string path = folder + "/vorlin.jsonl";
  TraceRecord r{.name = "one"};
  ASSERT_TRUE(debug::root::appendTraceRecord(folder, path, true, r));
  // The same record object is reused with a new name, and the format switches to text, so one file
  // ends up holding a line of each kind in the order of the calls.
  r.name = "two";
  ASSERT_TRUE(debug::root::appendTraceRecord(folder, path, false, r));
  EXPECT_EQ(test::readFile(path),
            "{\"timestamp_ns\":0,\"level\":\"info\",\"kind\":\"event\",\"name\":\"one\",\"fields\":{}}\n"
            "ts=0 level=info kind=event name=\"two\"\n");

  // A text line is bounded at 4095 bytes plus its line feed.
  const std::string longName(5000, 'z');
  r.name = longName;
  const std::string textPath = dir.file("text.log");
  ASSERT_TRUE(debug::root::appendTraceRecord(dir.path(), textPath, false, r));
  const std::string text = test::readFile(textPath);
  // 4095 bytes and the line feed make 4096. The truncation mark takes 14 of those 4095, so it
  // replaces text instead of lengthening the line.
  EXPECT_EQ(text.size(), 4096u);
  EXPECT_TRUE(text.ends_with("...[truncated]\n"));

  // The file sink reports success even when the append fails.
  debug::root::FileTraceSink sink;
  (void)sink.folder.assign(dir.file("blocked/x"));
  // A plain file now stands where the parent folder would have to be, so the folder blocked/x
  // cannot be created and the append has to fail.
  test::writeFile(dir.file("blocked"), "a file, not a folder");
  (void)sink.logFilePath.assign(dir.file("blocked/x/vorlin.jsonl"));
  EXPECT_TRUE(sink.sink().emit(r));
  EXPECT_FALSE(debug::root::appendTraceRecord(dir.file("blocked/x"), dir.file("blocked/x/vorlin.jsonl"), true, r));
}

// Several processes and threads appending at once never overwrite each other.
TEST(LogFile, ConcurrentAppendsKeepEveryLine) {
  test::TempDir dir;
  const std::string path = dir.file("vorlin.jsonl");
  constexpr int kLines = 300;
  auto appendMany = [&](int who) {
    const std::string name = "writer" + std::to_string(who) + std::string(200, 'p');
    for (int i = 0; i < kLines; ++i) {
      TraceRecord r{.name = name};
      (void)debug::root::appendTraceRecord(dir.path(), path, true, r);
    }
  };
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    // Both forks come before the threads start, because a forked child gets a copy of the calling
    // thread only.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      appendMany(10 + p);
      // _exit skips the destructors and exit handlers copied from the parent, so the child ends
      // without running the rest of the test program.
      _exit(0);
    }
    children.push_back(pid);
  }
  std::thread t1(appendMany, 1), t2(appendMany, 2);
  t1.join();
  t2.join();
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  // json.loads raises on a torn or mixed line, which makes the script's status nonzero. The count
  // must be 4 writers x 300 lines = 1200.
  auto py = test::runPython(dir, "import json,sys\nprint(sum(1 for l in open(sys.argv[1],'rb') if json.loads(l)))\n",
                            path);
  ASSERT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(py.out, std::to_string(4 * kLines) + "\n");
}
