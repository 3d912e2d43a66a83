// The stand-in script run on the test's thread against the real session
// parts, its diagnostics, its waits, and the record read back by python3's
// json module.
#include "standin/session_script.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "standin/accessibility.hpp"
#include "standin/application.hpp"
#include "standin/audio_input.hpp"
#include "standin/pasteboard.hpp"
#include "standin/run_loop.hpp"
#include "standin/session_events.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::session_script_tests {

namespace ss = vorlin::standin::session_script;
namespace se = vorlin::standin::session_events;
namespace ax = vorlin::standin::accessibility;
namespace mic = vorlin::standin::audio_input;
using vorlin::standin::kPasteboardTypeString;
using vorlin::standin::Pasteboard;

// What a script run printed, through a real file.
class ErrorSink {
 public:
  // tmpfile opens an unnamed file for both writing and reading and deletes it when it is closed,
  // so one stream takes the script's lines and gives them back.
  ErrorSink() : file_(std::tmpfile()) {}
  ~ErrorSink() { std::fclose(file_); }
  // The destructor closes the stream, so a copy would close it a second time.
  ErrorSink(const ErrorSink&) = delete;
  ErrorSink& operator=(const ErrorSink&) = delete;
  std::FILE* file() { return file_; }
  // Gives everything printed since the sink was made, not just the last run's lines. Reading to
  // end of file leaves the position at the end, so a later script's lines are appended and the
  // next call returns both.
  std::string text() {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

// A 16 kHz mono 16-bit WAV of `frames` frames of a ramp.
std::string rampWave(uint32_t frames) {
  // Samples climb by 37 and wrap at 16 bits: frame 1771 is 65527, frame 1772 would be 65564 and
  // becomes 28.
  std::string data;
  for (uint32_t i = 0; i < frames; ++i) data += littleEndian(static_cast<uint16_t>(i * 37), 2);
  // The RIFF size counts what follows it: 36 bytes of headers plus the samples. For 1600 frames
  // that is 3200 bytes of data and a size field of 3236. The byte rate is 16000 frames of 2 bytes,
  // 32000.
  return "RIFF" + littleEndian(36 + static_cast<uint32_t>(data.size()), 4) + "WAVEfmt " + littleEndian(16, 4) +
         littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(16000, 4) + littleEndian(32000, 4) +
         littleEndian(2, 2) + littleEndian(16, 2) + "data" + littleEndian(static_cast<uint32_t>(data.size()), 4) + data;
}

std::string pasteboardText() { return std::string(Pasteboard::general().stringForType(kPasteboardTypeString)); }

// Rounds down to whole milliseconds, so a lower bound of 120 holds only once a full 120 ms have
// passed.
long long millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The session parts keep their state for the whole process, so it is cleared on both sides of each
// test: what an earlier test left cannot count here, and nothing is handed on.
class SessionScript : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }
  static void resetAll() {
    ss::closeRecord();
    ss::resetNotes();
    // A timeout of 0 does not mean giving up at once. The bound and main-queue tests run their
    // first script with it, and that script has to outlast delays of 20 and 40 ms.
    ss::setWaitTimeoutMs(0);
    ax::reset();
    mic::reset();
    se::resetRecords();
    Pasteboard::general().clearContents();
  }
};

TEST_F(SessionScript, StepsSetPermissionsFocusAndPasteboard) {
  // Without an application there is no main queue for the clipboard step to go through, so its
  // text must be in place when runScript returns.
  ASSERT_EQ(standin::Application::current(), nullptr);
  ErrorSink errors;
  // The comment and the blank line count as no failure. The clipboard line has no newline after it
  // and must still run, and its quotes are plain text that reaches the pasteboard.
  const uint32_t failures = ss::runScript(
      "# a comment, then a blank line\n"
      "\n"
      "accessibility trusted\n"
      "microphone granted\n"
      "focus-app Text Edit\n"
      "focus-title Notes \xe2\x80\x94 draft 1\r\n"
      "focus-selection  two  spaces \n"
      "clipboard hello \"world\"",
      errors.file());
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(errors.text(), "");
  EXPECT_TRUE(ax::isProcessTrusted(false));
  EXPECT_EQ(mic::authorizationStatus(), mic::Authorization::authorized);
  ax::FrontmostApplication front;
  ASSERT_TRUE(ax::frontmostApplication(front));
  EXPECT_EQ(front.pid, 4242);
  EXPECT_EQ(front.name.view(), "Text Edit");
  ax::Element* element = ax::createApplicationElement(front.pid);
  ASSERT_NE(element, nullptr);
  standin::OwnedBytes title, selection;
  ASSERT_TRUE(ax::focusedWindowTitle(element, title));
  ASSERT_TRUE(ax::focusedSelectedText(element, selection));
  // The title and selection own their bytes, so they can still be compared after the element is
  // gone.
  ax::releaseElement(element);
  // A carriage return ends the line; the text after the one space is kept
  // as it is.
  EXPECT_EQ(title.view(), "Notes \xe2\x80\x94 draft 1");
  EXPECT_EQ(selection.view(), " two  spaces ");
  EXPECT_EQ(pasteboardText(), "hello \"world\"");

  struct Case {
    const char* step;
    bool trusted;
    mic::Authorization microphone;
  };
  // Both values differ from those the case before left, starting from trusted and authorized, so a
  // step that did nothing would show. The last case has leading blanks, a tab and a double space:
  // word arguments are split on any run of blanks, unlike the text steps above.
  for (const Case& c :
       {Case{"accessibility untrusted\nmicrophone denied", false, mic::Authorization::denied},
        Case{"accessibility trusted\nmicrophone undetermined", true, mic::Authorization::notDetermined},
        Case{"  accessibility\tuntrusted  \nmicrophone  granted", false, mic::Authorization::authorized}}) {
    EXPECT_EQ(ss::runScript(c.step, errors.file()), 0u) << c.step;
    EXPECT_EQ(ax::isProcessTrusted(false), c.trusted) << c.step;
    EXPECT_EQ(mic::authorizationStatus(), c.microphone) << c.step;
  }
  EXPECT_EQ(errors.text(), "");
}

TEST_F(SessionScript, MicChoosesTheSourceTheQueuesRecord) {
  TempDir dir;
  const std::string wave = dir.file("with space.wav");
  writeFile(wave, rampWave(1600));
  writeFile(dir.file("not.wav"), "no wave at all");
  // One 16-bit channel makes a frame of 2 bytes, with one frame to a packet: the same layout that
  // rampWave writes.
  const mic::StreamFormat format{16000, mic::kLinearPcm, mic::kFlagSignedInteger | mic::kFlagPacked, 2, 1, 2, 1, 16};
  // Opens a queue on the chosen source and disposes of it at once. It is never started, so the
  // callback has nothing to do. A failed open gives no queue to dispose of.
  auto queueOpens = [&] {
    mic::Queue* queue = nullptr;
    const mic::OsStatus status = mic::newInputQueue(
        format, [](void*, mic::Queue*, mic::Buffer*) {}, nullptr, &queue);
    if (status == mic::kOk) (void)mic::dispose(queue);
    return status == mic::kOk;
  };
  ErrorSink errors;
  // Choosing a file that is no wave is not a failed step: the count stays 0 and the refusal shows
  // when a queue is opened.
  EXPECT_EQ(ss::runScript("mic " + dir.file("not.wav"), errors.file()), 0u);
  EXPECT_FALSE(queueOpens());
  // The path holds a space, so the step has to take the rest of the line as one path.
  EXPECT_EQ(ss::runScript("mic " + wave, errors.file()), 0u);
  EXPECT_TRUE(queueOpens());
  EXPECT_EQ(errors.text(), "");
}

TEST_F(SessionScript, KeyStepsPlayTheKeyboardByName) {
  ErrorSink errors;
  // The expected codes come from the same name lookup that the key steps rely on, so no key
  // numbers are written here.
  const auto option = se::virtualKeyForName("RightAlt");
  const auto a = se::virtualKeyForName("A");
  ASSERT_TRUE(option && a);
  ASSERT_EQ(ss::runScript("key down RightAlt\nkey down A\nkey up A\nkey up RightAlt\n", errors.file()), 0u)
      << errors.text();
  ASSERT_EQ(se::deliveredCount(), 4u);
  // Modifiers are delivered as events of their own: four steps give four events, in script order.
  const uint16_t keys[] = {*option, *a, *a, *option};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(se::delivered(i)->keyCode, keys[i]) << i;
  EXPECT_EQ(se::delivered(1)->type, standin::KeyEventType::keyDown);
  // RightAlt is still down when A is pressed, so A's event must carry the option flag. Its release
  // at the end has to leave no modifier held.
  EXPECT_NE(se::delivered(1)->flags & standin::kFlagOption, 0u);
  EXPECT_EQ(se::heldModifierFlags(), 0u);
}

// Bad lines are joined into one script, so a line that stopped the run or printed twice would
// shift all the lines after it.
TEST_F(SessionScript, EachBadLinePrintsOneLineAndTheRestRuns) {
  struct Case {
    std::string line;
    std::string what;
  };
  // Entries with a NUL byte give their length, as a plain literal would end there. Quoted input
  // comes back with unprintable bytes as hex escapes and is cut at 40 characters, so 300 x's print
  // as 40 and three dots. The number 99999999999999999999 does not fit in 64 bits and must be
  // refused, not wrapped into the range.
  const std::vector<Case> cases = {
      {"frobnicate now", "unknown step \"frobnicate\""},
      {"\x1b[31mred", "unknown step \"\\x1b[31mred\""},
      {std::string("nul\0byte", 8), "unknown step \"nul\\x00byte\""},
      {std::string(300, 'x'), "unknown step \"" + std::string(40, 'x') + "\"..."},
      {"accessibility", "accessibility wants trusted or untrusted"},
      {"accessibility maybe", "accessibility wants trusted or untrusted"},
      {"microphone granted denied", "microphone wants granted, denied or undetermined"},
      {"clipboard", "\"clipboard\" wants a space and its text"},
      {"focus-title\tTab", "\"focus-title\" wants a space and its text"},
      {"wait", "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path"},
      {"wait forever", "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path"},
      {"wait file", "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path"},
      {"wait file ", "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path"},
      {std::string("wait file a\0b", 13), "wait file: the path cannot be opened"},
      {"wait audio", "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path"},
      {"wait audio 5s", "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path"},
      {"wait audio 600001", "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path"},
      {"wait closed 5", "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path"},
      {"key press A", "key wants down or up and a key name"},
      {"key down", "key wants down or up and a key name"},
      {"key down NoSuchKey", "unknown key name \"NoSuchKey\""},
      {"key down \xff\xfe", "unknown key name \"\\xff\\xfe\""},
      {"sleep", "sleep wants milliseconds 0..600000"},
      {"sleep -1", "sleep wants milliseconds 0..600000"},
      {"sleep 600001", "sleep wants milliseconds 0..600000"},
      {"sleep 5ms", "sleep wants milliseconds 0..600000"},
      {"sleep 99999999999999999999", "sleep wants milliseconds 0..600000"},
      {"quit now", "quit takes nothing more"},
  };
  std::string script;
  for (const Case& c : cases) script += c.line + "\n";
  // Two good steps at the end show that the run went on past the bad lines. A sleep of 0 is the
  // low end of the allowed range and adds no failure.
  script += "accessibility trusted\nsleep 0\n";
  ErrorSink errors;
  EXPECT_EQ(ss::runScript(script, errors.file()), cases.size());
  EXPECT_TRUE(ax::isProcessTrusted(false));
  const auto lines = splitLines(errors.text());
  ASSERT_EQ(lines.size(), cases.size()) << errors.text();
  for (size_t i = 0; i < cases.size(); ++i) {
    // Entry i is script line i + 1, since the lines are counted from 1.
    EXPECT_EQ(lines[i], "wrenly-standin: line " + std::to_string(i + 1) + ": " + cases[i].what);
    // Raw bytes from the input must not reach the output. A byte such as 0xff fails this check
    // whether char is signed, where it is negative, or unsigned, where it is above 0x7F.
    for (const char c : lines[i]) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << lines[i];
  }
}

TEST_F(SessionScript, WaitsTimeOutWithOneLineEachAndTheScriptGoesOn) {
  ss::setWaitTimeoutMs(60);
  ss::noteBinding(212, 0);  // bound, but no tap is live
  ErrorSink errors;
  const auto start = std::chrono::steady_clock::now();
  // A wait that times out counts as a failed line, but the accessibility step after it still runs.
  EXPECT_EQ(ss::runScript("wait bound\nwait paste\naccessibility trusted\n", errors.file()), 2u);
  const long long took = millisSince(start);
  // Each wait gets the full 60 ms for itself, so two of them take at least 120. The upper bound is
  // loose to allow for a busy machine.
  EXPECT_GE(took, 120);
  EXPECT_LT(took, 2000);
  EXPECT_EQ(errors.text(),
            "wrenly-standin: line 1: wait bound timed out after 60 ms\n"
            "wrenly-standin: line 2: wait paste timed out after 60 ms\n");
  EXPECT_TRUE(ax::isProcessTrusted(false));
}

TEST_F(SessionScript, WaitPasteWaitsForAPasteAfterThePreviousWait) {
  ss::notePaste("before the script");  // seen at the start: does not count
  ss::setWaitTimeoutMs(300);
  // The clock starts before the other thread does, which times its notes.
  const auto start = std::chrono::steady_clock::now();
  // The notes come at about 30 and 130 ms. The first ends the first wait, and the script then
  // sleeps until about 330 ms, with the second note already made.
  std::thread paster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ss::notePaste("one");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ss::notePaste("two");
  });
  ErrorSink errors;
  // The second paste comes during the sleep, after the first wait: the
  // second wait takes it at once, and the third finds none.
  const uint32_t failures = ss::runScript("wait paste\nsleep 300\nwait paste\nwait paste\n", errors.file());
  paster.join();
  EXPECT_EQ(failures, 1u);
  const long long took = millisSince(start);
  // 30 ms until the first paste, 300 of sleep, nothing for the second wait and the full 300 for
  // the third: at least 630.
  EXPECT_GE(took, 30 + 300 + 300);
  EXPECT_LT(took, 2000);
  EXPECT_EQ(errors.text(), "wrenly-standin: line 4: wait paste timed out after 300 ms\n");
  // The count takes in the paste made before the script, though no wait accepted it.
  EXPECT_EQ(ss::pasteNotes(), 3u);
}

TEST_F(SessionScript, WaitClosedWaitsForAWindowToCloseNotToOpen) {
  ss::setWaitTimeoutMs(300);
  const auto start = std::chrono::steady_clock::now();
  // The opening comes at 30 ms and the close at 90. A wait that took the opening would leave the
  // close for the second wait, and neither would fail.
  std::thread host([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ss::noteWindow({.closed = false, .label = "voice-pill"});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ss::noteWindow({.closed = true, .label = "voice-pill"});
  });
  ErrorSink errors;
  EXPECT_EQ(ss::runScript("wait closed\nwait closed\n", errors.file()), 1u);
  host.join();
  // The first wait lasts until the close at 90 ms, and the second runs its full 300.
  EXPECT_GE(millisSince(start), 90 + 300);
  EXPECT_EQ(errors.text(), "wrenly-standin: line 2: wait closed timed out after 300 ms\n");
  // The opening is not part of this count.
  EXPECT_EQ(ss::windowCloseNotes(), 1u);
}

TEST_F(SessionScript, WaitFileWaitsUntilTheFileExists) {
  TempDir dir;
  const std::string path = dir.file("made later by another"), there = dir.file("there already");
  // An empty file is enough: the wait looks for the file, not for content.
  writeFile(there, "");
  ss::setWaitTimeoutMs(2000);
  // The clock starts before the maker does: the file cannot come sooner
  // than 100 ms after it.
  const auto start = std::chrono::steady_clock::now();
  std::thread maker([path] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    writeFile(path, "");
  });
  ErrorSink errors;
  // The first file is there already, so its wait passes at once. The second path holds spaces, and
  // the step takes it to the end of the line.
  EXPECT_EQ(ss::runScript("wait file " + there + "\nwait file " + path + "\n", errors.file()), 0u);
  maker.join();
  EXPECT_GE(millisSince(start), 100);
  EXPECT_EQ(errors.text(), "");
  ss::setWaitTimeoutMs(50);
  EXPECT_EQ(ss::runScript("wait file " + dir.file("never"), errors.file()), 1u);
  // Line numbers start again at 1 with each run. The sink holds this line alone, because the first
  // run printed nothing.
  EXPECT_EQ(errors.text(), "wrenly-standin: line 1: wait file timed out after 50 ms\n");
}

// A hold as long as the program recorded it: the wait ends once the running
// capture has handed that much audio to its callback, on the audio clock.
TEST_F(SessionScript, WaitAudioWaitsForTheRunningCaptureToDeliverThatMuch) {
  // Under virtual time the audio moves by the advance calls below, so the test decides exactly how
  // much has been delivered.
  mic::setPacing(mic::Pacing::virtual_time);
  const mic::StreamFormat format{16000, mic::kLinearPcm, mic::kFlagSignedInteger | mic::kFlagPacked, 2, 1, 2, 1, 16};
  std::atomic<int> calls{0};
  mic::Queue* queue = nullptr;
  ASSERT_EQ(mic::newInputQueue(
                format,
                [](void* counter, mic::Queue* q, mic::Buffer* b) {
                  // The callback puts its buffer back in the queue. There is just one, so without
                  // this the second period would have nothing to fill.
                  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
                  (void)mic::enqueueBuffer(q, b);
                },
                &calls, &queue),
            mic::kOk);
  mic::Buffer* buffer = nullptr;
  // 1600 bytes are 800 frames of 2 bytes, which is 50 ms at 16 kHz. The 200 ms waited for are
  // therefore four callbacks.
  ASSERT_EQ(mic::allocateBuffer(queue, 1600, &buffer), mic::kOk);
  ASSERT_EQ(mic::enqueueBuffer(queue, buffer), mic::kOk);
  ASSERT_EQ(mic::start(queue), mic::kOk);
  // Generous, as this limit is for the script thread while the audio is moved by hand.
  ss::setWaitTimeoutMs(5000);
  ErrorSink errors;
  std::atomic<bool> done{false};
  uint32_t failures = 0;
  // The script thread may reach its wait after some audio has already gone by, so the 200 ms have
  // to count from the start of the capture, not from the start of the wait.
  std::thread script([&] {
    failures = ss::runScript("wait audio 200\n", errors.file());
    done = true;
  });
  ASSERT_TRUE(mic::advance(150));
  EXPECT_FALSE(done.load()) << "three periods are 150 ms";
  ASSERT_TRUE(mic::advance(50));
  // The join comes before failures is read: it is a plain integer written by the other thread,
  // while done is atomic because it is read while that thread may be running.
  script.join();
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(calls.load(), 4);
  EXPECT_EQ(errors.text(), "");
  // With no capture running it times out, the audio's time and the wait
  // time after it began.
  EXPECT_EQ(mic::dispose(queue), mic::kOk);
  ss::setWaitTimeoutMs(50);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ss::runScript("wait audio 100\n", errors.file()), 1u);
  // The limit is the sum of the 100 ms of audio asked for and the 50 ms timeout, and the message
  // names that sum.
  EXPECT_GE(millisSince(start), 150);
  EXPECT_EQ(errors.text(), "wrenly-standin: line 1: wait audio 100 timed out after 150 ms\n");
}

// A listening tap on its own thread's run loop, as the glue's key tap.
class LiveTap {
 public:
  // The tap is made on the calling thread, but its source is added to the new thread's loop. The
  // constructor returns without waiting for that loop, so a test must not assume that the tap is
  // live yet.
  LiveTap() {
    tap_ = standin::createEventTap(
        standin::TapLocation::session, standin::TapPlacement::headInsert, standin::TapOptions::listenOnly,
        standin::eventMaskBit(standin::KeyEventType::keyDown),
        [](standin::KeyEventType, standin::KeyEvent* e, void*) { return e; }, nullptr);
    thread_ = std::thread([this] {
      standin::RunLoop* loop = standin::RunLoop::current();
      (void)loop->addSource(standin::eventTapSource(tap_));
      // The pointer is published once the source has been added. Until then the destructor sees
      // null and keeps waiting.
      loop_.store(loop);
      loop->run();
      // The source leaves the loop on the loop's own thread, before the destructor gets past its
      // join and releases the tap.
      loop->removeSource(standin::eventTapSource(tap_));
    });
  }
  // Waits until the loop is really running, so that the stop has a run to end and the join can
  // return. The tap is released after the join, because the thread uses it up to its last line.
  ~LiveTap() {
    while (loop_.load() == nullptr || !loop_.load()->isRunning()) std::this_thread::yield();
    loop_.load()->stop();
    thread_.join();
    standin::releaseEventTap(tap_);
  }

 private:
  standin::EventTap* tap_ = nullptr;
  // Written by the loop's thread and read by the one that destroys the object, hence atomic.
  std::atomic<standin::RunLoop*> loop_{nullptr};
  std::thread thread_;
};

TEST_F(SessionScript, WaitBoundNeedsTheBindingAndALiveTap) {
  ErrorSink errors;
  {
    LiveTap tap;
    // The binding is noted 20 ms late, so the wait normally begins with the tap alone and has to
    // hold on for the other half.
    std::thread binder([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ss::noteBinding(212, 0);
    });
    EXPECT_EQ(ss::runScript("wait bound", errors.file()), 0u);
    binder.join();
    EXPECT_TRUE(ss::isBound());
    // Now the tap is live and the binding is gone, the reverse of the timeout test above, which
    // has a binding and no tap. Either half alone must leave the wait to time out.
    ss::noteUnbound();
    EXPECT_FALSE(ss::isBound());
    ss::setWaitTimeoutMs(40);
    EXPECT_EQ(ss::runScript("wait bound", errors.file()), 1u);
  }
  EXPECT_EQ(errors.text(), "wrenly-standin: line 1: wait bound timed out after 40 ms\n");
}

// Has the plain function shape that post takes, with the application passed as its context.
// Running it on the loop is what makes run() return.
void stopApplication(void* app) noexcept { static_cast<standin::Application*>(app)->stop(); }

TEST_F(SessionScript, ClipboardIsWrittenOnTheRunningApplicationsMainQueue) {
  standin::setClockModeForNewApplications(standin::ClockMode::real);
  standin::Application* app = standin::Application::create();
  ASSERT_NE(app, nullptr);
  // A known old value lets the test tell "not written yet" from "written".
  Pasteboard::general().clearContents();
  (void)Pasteboard::general().setString(kPasteboardTypeString, "old");
  ErrorSink errors;
  // Starts at 99, a count that a one-line script cannot give, so a result that was never stored
  // does not pass for success.
  std::atomic<uint32_t> failures{99};
  // The stop is posted after runScript returns, and so after the clipboard step is done. Posted
  // earlier, it could end the loop before the text was written.
  std::thread driver([&] {
    failures.store(ss::runScript("clipboard via the main queue\n", errors.file()));
    (void)app->post({stopApplication, app, nullptr});
  });
  // The step waits for the main queue, which runs only in the loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(pasteboardText(), "old");
  app->run();
  driver.join();
  EXPECT_EQ(failures.load(), 0u);
  EXPECT_EQ(pasteboardText(), "via the main queue");

  // A loop that never runs: the step gives up, and the block dropped with
  // the application writes nothing.
  ss::setWaitTimeoutMs(30);
  // The loop has already returned from run(), so nothing takes the block and the step gives up
  // after 30 ms.
  std::thread late([&] { failures.store(ss::runScript("clipboard never\n", errors.file())); });
  late.join();
  EXPECT_EQ(failures.load(), 1u);
  // Destroyed before the pasteboard is read again, so a block that still ran during the teardown
  // would be noticed.
  standin::Application::destroy(app);
  EXPECT_EQ(pasteboardText(), "via the main queue");
  EXPECT_EQ(errors.text(), "wrenly-standin: line 1: clipboard timed out after 30 ms\n");
}

// python3's json reads every record line back; each line prints as the
// list of its members, in order, with ASCII escapes.
constexpr const char* kReadRecord =
    "import json, sys\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "assert data.endswith(b'\\n')\n"
    "for raw in data.split(b'\\n')[:-1]:\n"
    "    pairs = json.loads(raw.decode('utf-8'), object_pairs_hook=lambda p: p)\n"
    "    print(json.dumps(pairs, ensure_ascii=True, separators=(',', ':')))\n";

TEST_F(SessionScript, RecordLinesReadBackAsJsonInOrder) {
  TempDir dir;
  const std::string path = dir.file("record.jsonl");
  ASSERT_TRUE(ss::openRecord(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The record holds pasteboard text, so its owner alone may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ss::noteBinding(212, 0);
  ss::noteBinding(7, -12);
  (void)Pasteboard::general().setString(kPasteboardTypeString, "hello");
  (void)Pasteboard::general().setString(standin::kPasteboardTypeHtml, "<b>not text</b>");
  ss::noteCapture("/tmp/x/take.wav", 32000);
  struct Hostile {
    std::string text;
    std::string readBack;  // as python's json.dumps with ASCII escapes
  };
  // Invalid UTF-8 becomes one U+FFFD for each bad byte. In the sixth entry 0xff and 0xc3 give one
  // each, the bracket is kept, and the cut-off e2 82 gives two. The last entry has an encoded
  // surrogate, an overlong form and a code point above U+10FFFF: three, two and four marks.
  const std::vector<Hostile> hostile = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\x01\x1f\x7f", R"("\n\r\t\u0001\u001f\u007f")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"<&> </script>", R"("<&> </script>")"},
      {"\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80", R"("\u00e9\u2192\ud83d\ude00")"},
      {"\xff\xc3(\xe2\x82", R"("\ufffd\ufffd(\ufffd\ufffd")"},
      {"\xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd \ufffd\ufffd \ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const Hostile& h : hostile) ss::notePaste(h.text);
  ss::noteExit("old");
  ss::closeRecord();
  // Notes made without an open record are dropped and must not add a line to the closed file.
  ss::noteExit("after the close");  // no record: nothing

  // The text write gives a pasteboard line, though no note was called for it here. The HTML write
  // gives none.
  std::vector<std::string> expected = {
      R"([["event","bind"],["code",212],["modifiers",0]])",
      R"([["event","bind"],["code",7],["modifiers",-12]])",
      R"([["event","pasteboard"],["text","hello"]])",
      R"([["event","capture"],["path","/tmp/x/take.wav"],["bytes",32000]])",
  };
  for (const Hostile& h : hostile) expected.push_back(R"([["event","paste"],["pasteboard",)" + h.readBack + "]]");
  // The exit line carries the text it was handed, "old", and not what the pasteboard holds by
  // then, which is "hello".
  expected.push_back(R"([["event","exit"],["pasteboard","old"]])");

  const auto read = runPython(dir, kReadRecord, path);
  ASSERT_EQ(read.status, 0) << read.out;
  const auto lines = splitLines(read.out);
  ASSERT_EQ(lines.size(), expected.size()) << read.out;
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // The bytes themselves: compact, "event" first.
  EXPECT_EQ(splitLines(readFile(path))[0], R"({"event":"bind","code":212,"modifiers":0})");
  EXPECT_EQ(ss::pasteNotes(), hostile.size());
}

TEST_F(SessionScript, RecordIsTruncatedAndOnlyARegularFileOrNewOne) {
  TempDir dir;
  const std::string path = dir.file("record.jsonl");
  writeFile(path, "stale content\n");
  ASSERT_TRUE(ss::openRecord(path));
  // Becoming unbound writes no line, so the pasteboard note is the whole content below.
  ss::noteUnbound();
  ss::notePasteboardWrite("fresh");
  ss::closeRecord();
  EXPECT_EQ(readFile(path), "{\"event\":\"pasteboard\",\"text\":\"fresh\"}\n");

  // Opening a FIFO for writing normally blocks until there is a reader, so a refusal has to come
  // without such a wait; the one-second limit below checks this.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // The link points at the finished record. If openRecord followed it, the truncation would wipe
  // that file, which the last comparison would show.
  ASSERT_EQ(symlink(path.c_str(), dir.file("link").c_str()), 0);
  const auto start = std::chrono::steady_clock::now();
  for (const char* name : {"fifo", "link", "missing/record.jsonl", ""}) {
    EXPECT_FALSE(ss::openRecord(dir.file(name))) << name;
  }
  EXPECT_LT(millisSince(start), 1000);
  // After the refused opens no record is open, so this note goes nowhere.
  ss::notePasteboardWrite("nowhere");
  EXPECT_EQ(readFile(path), "{\"event\":\"pasteboard\",\"text\":\"fresh\"}\n");
}

TEST_F(SessionScript, RecordLinesFromManyThreadsStayWhole) {
  TempDir dir;
  const std::string path = dir.file("record.jsonl");
  ASSERT_TRUE(ss::openRecord(path));
  constexpr int kThreads = 4, kNotes = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kNotes; ++i) {
        // Each thread writes its own letter, so text mixed from two threads shows up as a line
        // with two letters. Lengths jump about between 1 and 6000: note 61 has 5918 characters and
        // note 62 has 15.
        ss::notePaste(std::string(static_cast<size_t>(1 + (i * 97) % 6000), static_cast<char>('a' + t)));
        ss::noteBinding(static_cast<uint32_t>(i), t);
      }
    });
  }
  // All writers are joined before the record closes, as a note made after that would be lost and
  // the count would fall short.
  for (auto& t : threads) t.join();
  ss::closeRecord();
  const auto read = runPython(dir,
                              "import json, sys\n"
                              "lines = open(sys.argv[1], 'rb').read().split(b'\\n')\n"
                              "assert lines[-1] == b''\n"
                              "events = [json.loads(l) for l in lines[:-1]]\n"
                              "for e in events:\n"
                              "    if e['event'] == 'paste': assert len(set(e['pasteboard'])) == 1\n"
                              "print(len(events))\n",
                              path);
  EXPECT_EQ(read.status, 0);
  // Four threads make 150 pairs of a paste and a binding: 1200 lines, of which 600 are pastes.
  EXPECT_EQ(read.out, std::to_string(2 * kThreads * kNotes) + "\n");
  EXPECT_EQ(ss::pasteNotes(), static_cast<uint64_t>(kThreads * kNotes));
}

}  // namespace vorlin::test::session_script_tests
