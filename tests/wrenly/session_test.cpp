// One dictation in the update: the glue over a fresh stand-in session with
// the microphone on the virtual audio clock, the platform's credential
// store, timers and clipboard the test's own, the service's answers given
// as messages.
#include <gtest/gtest.h>

#include <string>

#include "standin/accessibility.hpp"
#include "standin/audio_input.hpp"
#include "standin/session_events.hpp"
#include "support/test_support.hpp"
#include "wrenly/app_fixture.hpp"

namespace wrenly::test::session_tests {

using namespace wrenly::main;
using vorlin::platform::types::PlatformServices;
using vorlin::runtime::effects::ExitReason;
namespace ax = vorlin::standin::accessibility;
namespace mic = vorlin::standin::audio_input;
namespace se = vorlin::standin::session_events;

// Static storage lets one table serve each test's SetUp; the clipboard, timers and token a test
// changes are reached through services().
const PlatformServices kServices = Services::table();

// wrenly_init is given a report callback, but the tests read the model instead, and where a glue
// event matters they build the message themselves.
void ignoreReport(void*, uint32_t, int32_t) {}

// Drives one dictation by hand: send puts a message through the update, answer plays the service's
// reply, drain delivers queued clipboard answers and fireTimer lets a timer run out. Nothing
// advances between these calls, so a test can stop at an intermediate phase and look at it.
class SessionTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    se::resetRecords();
    ax::reset();
    mic::reset();
    ax::setTrusted(true);
    ax::setFrontmost(4242, "Quill Notes");
    ax::setFocusedWindowTitle("Draft");
    ax::setFocusedSelection("selected words");
    // On the virtual clock audio moves when mic::advance is called, so the length of a take is
    // exact and does not depend on how fast the test runs.
    mic::setPacing(mic::Pacing::virtual_time);
    mic::setAuthorization(mic::Authorization::authorized);
    vorlin::test::writeFile(dir.file("source.wav"), vorlin::test::toneWave(2));
    mic::setSource(dir.file("source.wav"));
    ASSERT_EQ(wrenly_init(&ignoreReport, nullptr), WRENLY_OK);
    withServices(kServices);
    // The token exists twice: hasToken passes the check at the start of a session, while the
    // stored one is needed when the take ends. ATakeNeedsAReadableToken removes just the stored
    // one.
    storeToken("wz1.token");
    m().hasToken = true;
    m().recordingPath.set(dir.file("take.wav"));
    // This is the user's own clipboard, which the insertion tests expect to find again afterwards.
    services().clipboard = "old";
  }
  void TearDown() override {
    (void)wrenly_shutdown();
    AppFixture::TearDown();
    ax::reset();
    mic::reset();
  }
  // A failure shown to the user has the same text as error and status, no insertion under way and
  // a timer to remove the pill. A blocked paste does not fit this, since its two texts differ, and
  // is checked separately in ClipboardCases.
  void expectFailed(std::string_view text) {
    EXPECT_EQ(m().sessionState, SessionState::failed) << text;
    EXPECT_EQ(m().errorText.view(), text);
    EXPECT_EQ(m().statusText.view(), text);
    EXPECT_EQ(m().insertPhase, 0);
    EXPECT_TRUE(timerArmed(kTimerPillDismiss)) << text;
  }
  // A take of `ms` on the audio clock, ended like a key release.
  void take(uint64_t ms) {
    send(MsgTag::start_session);
    // A fatal assertion leaves this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_EQ(m().sessionState, SessionState::recording);
    ASSERT_TRUE(mic::advance(ms));
    send(MsgTag::stop_session);
  }
  // A session waiting for its answer, as after a sent take.
  void transcribing() {
    // The state is set directly, so no request is running and the answer given by the test is the
    // one that counts.
    m().sessionState = SessionState::transcribing;
    m().statusText.set("Transcribing");
  }
  vorlin::test::TempDir dir;
};

// Every case breaks a condition for starting and expects its message; the first breaks two, so its
// text shows which check comes first.
TEST_F(SessionTest, BeginChecksInTheirOrder) {
  struct Case {
    const char* name;
    // The lambdas capture nothing and so convert to plain function pointers; they run after
    // restart, on the fresh model.
    void (*arrange)(Model&);
    std::string text;
  };
  const Case cases[] = {
      {"no token, microphone denied",
       [](Model& m) {
         // Both conditions fail here. The expected text is about the connection, so the token is
         // checked before the microphone.
         m.hasToken = false;
         m.microphoneState = PermissionState::denied;
       },
       "Connecting to Wrenly…"},
      {"no key",
       [](Model& m) {
         m.settings.hotkey = {0, 0};
       },
       "Choose a hold-to-talk key to start"},
      {"modifier key with modifiers",
       [](Model& m) {
         // Key 212 is Right Option, as the hint test shows, and is accepted alone as {212, 0}.
         // Combined with a modifier it counts as no key chosen.
         m.settings.hotkey = {212, 1};
       },
       "Choose a hold-to-talk key to start"},
      {"microphone denied", [](Model& m) { m.microphoneState = PermissionState::denied; },
       "Microphone access is denied; grant it in system settings"},
      {"no recording path", [](Model& m) { m.recordingPath.clear(); }, "No writable location for the recording"},
      {"microphone refused", [](Model&) { mic::setAuthorization(mic::Authorization::denied); },
       "Microphone access was refused"},
  };
  for (const Case& c : cases) {
    restart();
    c.arrange(m());
    send(MsgTag::start_session);
    expectFailed(c.text);
    // The tick belongs to a running recording, so a start that was turned down must not leave it
    // armed.
    EXPECT_FALSE(timerArmed(kTimerRecordingTick)) << c.name;
  }
}

// The takes of 300 and 350 ms stand on either side of the shortest length that is sent.
TEST_F(SessionTest, ATakeOf350msIsSentAndAShorterOneIsNot) {
  send(MsgTag::start_session);
  EXPECT_EQ(m().statusText.view(), "Listening");
  EXPECT_TRUE(timerArmed(kTimerRecordingTick));
  ASSERT_TRUE(mic::advance(300));
  send(MsgTag::stop_session);
  // The length is noted even for a take that is turned down.
  EXPECT_EQ(m().takeMs, 300u);
  expectFailed("Too short — hold the key while you speak");
  EXPECT_FALSE(timerArmed(kTimerRecordingTick));
  // A new take waits for the dismissal.
  send(MsgTag::start_session);
  // The start message is ignored while the failure shows; the dismiss timer has to return the
  // session to idle first.
  EXPECT_EQ(m().sessionState, SessionState::failed);
  fireTimer(kTimerPillDismiss);
  EXPECT_EQ(m().sessionState, SessionState::idle);

  take(350);
  EXPECT_EQ(m().takeMs, 350u);
  EXPECT_EQ(m().sessionState, SessionState::transcribing);
  EXPECT_EQ(m().statusText.view(), "Transcribing");
  // The message of the failed take before must not survive into this one.
  EXPECT_EQ(m().errorText.view(), "");
  EXPECT_TRUE(live(kSpawnDictation));
  EXPECT_EQ(m().lastAppName.view(), "Quill Notes");
  EXPECT_FALSE(timerArmed(kTimerPillDismiss));
  // A 44-byte WAV header and 32 bytes per millisecond give 44 + 11200 = 11244 bytes. The path is
  // the same for both takes, so this also shows that nothing of the 300 ms take is left in the
  // file.
  EXPECT_EQ(vorlin::test::readFile(dir.file("take.wav")).size(), 44u + 350u * 32u);
}

TEST_F(SessionTest, ATakeNeedsAReadableToken) {
  // hasToken stays true, so the recording starts normally and the missing token is noticed when
  // the take stops, before a request is spawned.
  services().present = false;
  take(400);
  expectFailed("This machine is not connected yet. Open Wrenly Zudor and try again.");
  EXPECT_FALSE(live(kSpawnDictation));
  EXPECT_EQ(m().lastAppName.view(), "");  // the focus was never read
}

TEST_F(SessionTest, RecordingSecondsAndTheHint) {
  // Zero means the default of 90 seconds and anything above 300 is cut to 300, so 500 gives 300;
  // 120 and 15 pass unchanged.
  for (const auto& [setting, seconds] : {std::pair{0u, 90}, {500u, 300}, {120u, 120}, {300u, 300}, {15u, 15}}) {
    EXPECT_EQ(recordingSeconds(setting), seconds) << setting;
  }
  char buffer[64];
  EXPECT_EQ(dictationHint({212, 0}, buffer), "Hold Right Option anywhere to dictate.");
  // Eight bytes cannot hold the hint with the key's name, so a general sentence is returned. It is
  // longer than the buffer itself, so it cannot have been written there.
  char tiny[8];
  EXPECT_EQ(dictationHint({212, 0}, tiny), "Hold your key anywhere to dictate.");
}

TEST_F(SessionTest, Answers) {
  struct Case {
    std::string body;
    ExitReason reason;
    int32_t code;
    std::string error;
    std::string text;
  };
  // A readable object decides first: its error message is shown even with exit code 22, and
  // without a usable text or message nothing was recognised. For an unreadable or blank body,
  // curl's own error text is shown with its line end trimmed; if that is blank too, the exit code
  // and reason choose the sentence. A curl that never started has its own message.
  const Case cases[] = {
      {R"({"text":5,"raw_text":"five"})", ExitReason::exited, 0, "", "Nothing was recognised"},
      {R"({"raw_text":"x"})", ExitReason::exited, 0, "", "Nothing was recognised"},
      {R"({"text":"x","empty":true})", ExitReason::exited, 0, "", "Nothing was recognised"},
      {R"({"error":{"code":"device_revoked"}})", ExitReason::exited, 22, "", "Nothing was recognised"},
      {R"({"error":{"code":"internal","message":"The service had a problem"}})", ExitReason::exited, 22, "",
       "The service had a problem"},
      {"{oops", ExitReason::exited, 0, "", "Wrenly answered with something unreadable"},
      {"[1]", ExitReason::exited, 0, " \n", "Wrenly answered with something unreadable"},
      {"{oops", ExitReason::exited, 22, "curl: (22) The requested URL returned error: 502\n",
       "curl: (22) The requested URL returned error: 502"},
      {" \n", ExitReason::exited, 7, "", "Wrenly could not be reached. Check your connection."},
      {"", ExitReason::exited, 0, "", "Wrenly answered with nothing"},
      {"", ExitReason::exited, 28, "curl: (28) Operation timed out after 2001 milliseconds\n",
       "curl: (28) Operation timed out after 2001 milliseconds"},
      {"", ExitReason::signaled, -1, "", "Wrenly could not be reached. Check your connection."},
      {"", ExitReason::rejected, -1, "", "Could not run curl — install curl and try again"},
      {"", ExitReason::spawn_failed, -1, "", "Could not run curl — install curl and try again"},
  };
  for (const Case& c : cases) {
    restart();
    transcribing();
    answer(MsgTag::dictate_finished, c.body, c.reason, c.code, c.error);
    expectFailed(c.text);
    // This holds for the device_revoked row too: without a message it is treated as an empty
    // result, and the token stays.
    EXPECT_TRUE(m().hasToken) << c.body;
    EXPECT_EQ(services().clipboard, "old") << c.body;
    EXPECT_EQ(se::pasteCount(), 0u) << c.body;
  }
  // A revoked device: the message shows, the token goes, a registration starts.
  restart();
  transcribing();
  answer(MsgTag::dictate_finished, R"({"error":{"code":"device_revoked","message":"Revoked"}})", ExitReason::exited,
         22);
  expectFailed("Revoked");
  EXPECT_FALSE(m().hasToken);
  // The same answer that drops the token also starts the new registration, with no further message
  // needed.
  EXPECT_TRUE(live(kSpawnRegistration));
  // Cancelled: back to idle, nothing shown.
  restart();
  transcribing();
  answer(MsgTag::dictate_finished, "", ExitReason::cancelled, -1);
  EXPECT_EQ(m().sessionState, SessionState::idle);
  // A cancelled process leaves the status as it was, unlike Escape, which writes "Cancelled".
  EXPECT_EQ(m().statusText.view(), "Transcribing");
  // An answer for no session changes nothing.
  answer(MsgTag::dictate_finished, R"({"text":"late"})");
  EXPECT_EQ(m().sessionState, SessionState::idle);
  EXPECT_EQ(m().insertText.view(), "");
}

// insertPhase follows the insertion: 1 while the user's clipboard is being read, 2 while the text
// is being written, 3 once pasted with the write-back waiting on its timer, 4 while the old
// content is being written back, and 0 when nothing is owed.
TEST_F(SessionTest, TheTextIsPastedAndTheClipboardComesBack) {
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"Hello there.","raw_text":"hello there","cleanup":{"fell_back":false}})");
  EXPECT_EQ(m().insertPhase, 1);
  // The transcript keeps raw_text, while the clipboard and the paste get the cleaned text.
  EXPECT_EQ(m().transcriptText.view(), "hello there");
  drain();  // the read, then the write
  drain();
  EXPECT_EQ(services().clipboardReads, 1);
  EXPECT_EQ(m().sessionState, SessionState::inserted);
  EXPECT_EQ(m().statusText.view(), "Inserted");
  EXPECT_EQ(m().insertPhase, 3);
  EXPECT_EQ(m().keptClipboard.view(), "old");
  EXPECT_TRUE(m().keptClipboardWhole);
  // The dictated text must stay on the clipboard for now, because the application that receives
  // the paste reads it from there.
  EXPECT_EQ(services().clipboard, "Hello there.");
  EXPECT_EQ(se::pasteCount(), 1u);
  EXPECT_TRUE(timerArmed(kTimerClipboardRestore));
  EXPECT_TRUE(timerArmed(kTimerPillDismiss));
  // A press while the pill shows is ignored.
  send(MsgTag::start_session);
  EXPECT_EQ(m().sessionState, SessionState::inserted);

  // The timer only begins the write-back; the kept copy is cleared once the drained answer
  // confirms it.
  fireTimer(kTimerClipboardRestore);
  EXPECT_EQ(m().insertPhase, 4);
  drain();
  EXPECT_EQ(services().clipboard, "old");
  EXPECT_EQ(m().insertPhase, 0);
  EXPECT_EQ(m().keptClipboard.view(), "");

  fireTimer(kTimerPillDismiss);
  EXPECT_EQ(m().sessionState, SessionState::idle);
  EXPECT_EQ(m().transcriptText.view(), "");  // history is off
  EXPECT_EQ(m().insertText.view(), "");
  // Dismissing the pill clears the texts but leaves the last status standing.
  EXPECT_EQ(m().statusText.view(), "Inserted");
  send(MsgTag::start_session);
  EXPECT_EQ(m().sessionState, SessionState::recording);
}

TEST_F(SessionTest, ClipboardCases) {
  // A clipboard larger than the kept copy is pasted over and never written
  // back cut.
  services().clipboard = std::string(20000, 'c');
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"T"})");
  drain();
  drain();
  EXPECT_EQ(m().sessionState, SessionState::inserted);
  EXPECT_FALSE(m().keptClipboardWhole);
  // Without a whole copy there is nothing to give back, so the phase goes from the paste straight
  // to 0 instead of waiting at 3.
  EXPECT_EQ(m().insertPhase, 0);
  EXPECT_FALSE(timerArmed(kTimerClipboardRestore));
  EXPECT_EQ(services().clipboard, "T");

  // Restoring off: no read at all.
  restart();
  m().settings.restoreClipboard = false;
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"T"})");
  // Phase 1 is skipped because there is nothing to read, which is why a single drain completes the
  // paste.
  EXPECT_EQ(m().insertPhase, 2);
  drain();
  EXPECT_EQ(services().clipboardReads, 0);
  EXPECT_EQ(m().sessionState, SessionState::inserted);
  EXPECT_EQ(m().insertPhase, 0);

  // A clipboard that cannot be written.
  restart();
  // The read fails as well, but that alone does not stop the insertion; the failed write does, at
  // the second drain.
  services().clipboardFails = true;
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"T"})");
  drain();
  drain();
  expectFailed("Could not write to the clipboard");
  EXPECT_EQ(se::pasteCount(), 0u);

  // A paste the system blocks leaves the text on the clipboard.
  restart();
  // Without accessibility trust the text still reaches the clipboard, and it is the paste
  // keystroke that is refused.
  ax::setTrusted(false);
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"T"})");
  drain();
  drain();
  EXPECT_EQ(m().sessionState, SessionState::failed);
  EXPECT_EQ(m().errorText.view(), "Paste blocked — grant Accessibility / Input Monitoring");
  EXPECT_EQ(m().statusText.view(), "Text is on the clipboard — press paste yourself");
  EXPECT_TRUE(timerArmed(kTimerPillDismiss));
  // The old content is not put back here, since the status tells the user to paste this text by
  // hand.
  EXPECT_EQ(services().clipboard, "T");
}

// The cases overlap to show precedence: cleanup being off wins over fell_back, and fell_back wins
// over is_command.
TEST_F(SessionTest, CleanupNotes) {
  struct Case {
    bool cleanup;
    std::string body, note;
  };
  for (const Case& c : {Case{false, R"({"text":"T","cleanup":{"fell_back":true}})", "Cleanup off"},
                        Case{true, R"({"text":"T","cleanup":{"fell_back":true},"is_command":true})",
                             "Cleanup skipped — raw transcript used"},
                        Case{true, R"({"text":"T","is_command":true})", "Applied to the selected text"},
                        Case{true, R"({"text":"T"})", ""}}) {
    restart();
    m().settings.cleanupEnabled = c.cleanup;
    // A note from an earlier dictation is planted so that the last case, which expects none, shows
    // that it gets cleared.
    m().cleanupNoteText.set("earlier");
    transcribing();
    answer(MsgTag::dictate_finished, c.body);
    EXPECT_EQ(m().cleanupNoteText.view(), c.note) << c.body;
  }
}

TEST_F(SessionTest, EscapeCancels) {
  // While recording: the take is dropped.
  send(MsgTag::start_session);
  ASSERT_TRUE(mic::advance(400));
  send(MsgTag::cancel_session);
  EXPECT_EQ(m().sessionState, SessionState::idle);
  EXPECT_EQ(m().statusText.view(), "Cancelled");
  EXPECT_FALSE(timerArmed(kTimerRecordingTick));
  EXPECT_EQ(wrenly_capture_stop(), -3);  // nothing is being captured any more

  // While transcribing: curl is stopped and its late answer changes nothing.
  take(400);
  // This take went through the normal path, so a process is really running, unlike after
  // transcribing().
  ASSERT_TRUE(live(kSpawnDictation));
  send(MsgTag::cancel_session);
  EXPECT_EQ(m().sessionState, SessionState::idle);
  answer(MsgTag::dictate_finished, R"({"text":"late"})");
  EXPECT_EQ(m().sessionState, SessionState::idle);
  // Cancelling does not end the process at once. Its exit arrives as a message, so each round has
  // to drain before asking whether the spawn is still live.
  EXPECT_TRUE(vorlin::test::waitUntil([&] {
    drain();
    return !live(kSpawnDictation);
  }));
  EXPECT_EQ(m().sessionState, SessionState::idle);
  EXPECT_EQ(se::pasteCount(), 0u);

  // After "Inserted": the pending restore still happens.
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"T"})");
  drain();
  drain();
  ASSERT_EQ(m().sessionState, SessionState::inserted);
  // The text is already pasted, so Escape removes the pill and its timer but must leave the
  // restore timer alone, or the user's clipboard would be lost.
  send(MsgTag::cancel_session);
  EXPECT_EQ(m().sessionState, SessionState::idle);
  EXPECT_FALSE(timerArmed(kTimerPillDismiss));
  EXPECT_TRUE(timerArmed(kTimerClipboardRestore));
  fireTimer(kTimerClipboardRestore);
  drain();
  EXPECT_EQ(services().clipboard, "old");
}

TEST_F(SessionTest, EscapeWhileTheTextIsOnTheClipboardGivesTheUsersBack) {
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"T"})");
  // One drain stops between the write and its answer: the text is on the clipboard, but the paste
  // has not been sent.
  drain();  // the read answered; the text is written
  ASSERT_EQ(m().insertPhase, 2);
  ASSERT_EQ(services().clipboard, "T");
  send(MsgTag::cancel_session);
  // The old content is back before anything is drained, so Escape writes it directly instead of
  // arming the restore timer.
  EXPECT_EQ(services().clipboard, "old");
  // This delivers the answer to the text's write, which must no longer lead to a paste.
  drain();
  EXPECT_EQ(m().sessionState, SessionState::idle);
  EXPECT_EQ(se::pasteCount(), 0u);
  EXPECT_EQ(services().clipboard, "old");
}

TEST_F(SessionTest, ARestoreStillPendingIsDoneBeforeTheNextTake) {
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"first"})");
  drain();
  drain();
  send(MsgTag::cancel_session);
  ASSERT_TRUE(timerArmed(kTimerClipboardRestore));
  EXPECT_EQ(services().clipboard, "first");
  // Starting a take performs the pending restore at once. Otherwise the next insertion would read
  // "first" as the user's clipboard and later give that back instead of "old".
  send(MsgTag::start_session);
  EXPECT_EQ(m().sessionState, SessionState::recording);
  EXPECT_FALSE(timerArmed(kTimerClipboardRestore));
  EXPECT_EQ(services().clipboard, "old");
  // The next answer is inserted whole, and the clipboard comes back again.
  ASSERT_TRUE(mic::advance(400));
  send(MsgTag::stop_session);
  ASSERT_EQ(m().sessionState, SessionState::transcribing);
  // The spawned request is stopped so that its own result cannot get in ahead of the answer given
  // by hand.
  fx().cancel(kSpawnDictation);
  answer(MsgTag::dictate_finished, R"({"text":"second"})");
  drain();
  drain();
  EXPECT_EQ(m().sessionState, SessionState::inserted);
  EXPECT_EQ(se::pasteCount(), 2u);
  fireTimer(kTimerClipboardRestore);
  drain();
  EXPECT_EQ(services().clipboard, "old");
}

// Whichever way the app ends (its quit, or the stop of SIGTERM and the
// system), a kept clipboard still owed to the user is written back first;
// one already back, or never kept whole, is left alone.
TEST_F(SessionTest, EndingTheAppGivesTheClipboardBackWhenItIsOwed) {
  struct Case {
    const char* name;
    std::string clipboard;  // the user's, before the answer
    // The number of drains picks the moment the app ends: after one the insertion is in phase 2,
    // after two it has pasted.
    int drains;             // 1: the text is written; 2: it is pasted too
    bool escape;            // Escape after the paste
    bool writtenBack;       // the write-back was done, and the user copied anew
    std::string left;       // the clipboard once the app ended
  };
  // "old" comes back in the first three cases because the app still owes it. In the fourth the
  // debt is settled, and writing again would destroy what the user copied since; in the last no
  // whole copy exists, so the dictated text stays.
  const Case cases[] = {
      {"written, not pasted yet", "old", 1, false, false, "old"},
      {"pasted, the write-back waiting", "old", 2, false, false, "old"},
      {"pasted, then Escape", "old", 2, true, false, "old"},
      {"written back, then copied anew", "old", 2, false, true, "copied since"},
      {"too long to keep", std::string(20000, 'c'), 2, false, false, "T"},
  };
  for (const MsgTag end : {MsgTag::quit, MsgTag::stopping}) {
    for (const Case& c : cases) {
      restart();
      services().clipboard = c.clipboard;
      transcribing();
      answer(MsgTag::dictate_finished, R"({"text":"T"})");
      for (int i = 0; i < c.drains; ++i) drain();
      if (c.escape) send(MsgTag::cancel_session);
      if (c.writtenBack) {
        fireTimer(kTimerClipboardRestore);
        drain();
        services().clipboard = "copied since";
      }
      // Some cases have pasted by now and others have not, so the check is that the count stays
      // the same after the end.
      const uint64_t pastes = se::pasteCount();
      send(end);
      EXPECT_EQ(services().clipboard, c.left) << c.name << " / " << msgTagName(end);
      EXPECT_FALSE(timerArmed(kTimerClipboardRestore)) << c.name;
      // A clipboard answer that comes after the end pastes nothing.
      drain();
      EXPECT_EQ(se::pasteCount(), pastes) << c.name;
      EXPECT_EQ(services().clipboard, c.left) << c.name;
    }
  }
}

TEST_F(SessionTest, MessagesThatEndOrToggleASession) {
  // Builds an event as the glue would deliver it: eight bytes with the kind in the first, which is
  // enough for kinds below 256.
  auto event = [&](uint32_t kind) {
    Msg msg = Msg::of(MsgTag::platform_event);
    msg.eventLength = 8;
    msg.event[0] = static_cast<uint8_t>(kind);
    update(m(), msg, fx());
  };
  // The glue's length cap (kind 4) ends a take like a release; idle, it is nothing.
  event(WRENLY_EVENT_CAPTURE_STOPPED);
  EXPECT_EQ(m().sessionState, SessionState::idle);
  // Toggling starts a session from idle, but below, while a request is running, it neither cancels
  // nor starts anything.
  send(MsgTag::toggle_session);
  EXPECT_EQ(m().sessionState, SessionState::recording);
  // The take must be long enough to be sent, or the stop event would end in the "Too short"
  // failure instead of transcribing.
  ASSERT_TRUE(mic::advance(400));
  event(WRENLY_EVENT_CAPTURE_STOPPED);
  EXPECT_EQ(m().sessionState, SessionState::transcribing);
  send(MsgTag::toggle_session);  // nothing while the request runs
  EXPECT_EQ(m().sessionState, SessionState::transcribing);
  // "unauthorized" drops the token like "device_revoked".
  answer(MsgTag::dictate_finished, R"({"error":{"code":"unauthorized","message":"Sign in again"}})", ExitReason::exited,
         22);
  expectFailed("Sign in again");
  EXPECT_FALSE(m().hasToken);
  // Escape while the failure shows: the pill goes at once.
  send(MsgTag::cancel_session);
  EXPECT_EQ(m().sessionState, SessionState::idle);
  EXPECT_FALSE(timerArmed(kTimerPillDismiss));
  // Escape takes the pill away and changes the status, but the error text of the failure remains
  // readable.
  EXPECT_EQ(m().errorText.view(), "Sign in again");
  EXPECT_EQ(m().statusText.view(), "Cancelled");
  send(MsgTag::cancel_session);  // idle: nothing
  EXPECT_EQ(m().statusText.view(), "Cancelled");
}

TEST_F(SessionTest, AFailedReadKeepsNothingAndHistoryCanStay) {
  m().settings.keepHistory = true;
  services().clipboardFails = true;
  transcribing();
  answer(MsgTag::dictate_finished, R"({"text":"T","raw_text":"t"})");
  // The failed read moves the insertion on to phase 2, and the write is issued while the clipboard
  // still fails.
  drain();
  services().clipboardFails = false;  // the write goes through
  ASSERT_EQ(m().insertPhase, 2);
  // The write's answer was staged while the clipboard failed: give it again.
  m().insertPhase = 2;
  kept.clear();
  // This message takes the place of a successful answer: the write flag and the key identify it as
  // the reply to the pending text write.
  Msg written = Msg::of(MsgTag::clipboard_done);
  written.write = true;
  written.clipboardKey = kClipboardWrite;
  update(m(), written, fx());
  EXPECT_EQ(m().sessionState, SessionState::inserted);
  // The failed read kept nothing, so the paste goes ahead and no write-back is scheduled.
  EXPECT_FALSE(m().keptClipboardWhole);
  EXPECT_FALSE(timerArmed(kTimerClipboardRestore));
  fireTimer(kTimerPillDismiss);
  // With keepHistory on, the raw transcript survives the dismissal that clears it in
  // TheTextIsPastedAndTheClipboardComesBack.
  EXPECT_EQ(m().transcriptText.view(), "t");
  EXPECT_EQ(m().peakLevel, 0.0f);
}

TEST_F(SessionTest, PermissionPollAndNote) {
  m().onboardingStep = OnboardingStep::permissions;
  send(MsgTag::step_next);  // to the key step
  ASSERT_EQ(m().onboardingStep, OnboardingStep::key);
  // Going back and forward enters the key step a second time; the count of one timer below shows
  // that the poll is not armed twice.
  send(MsgTag::step_back);
  send(MsgTag::step_next);
  EXPECT_TRUE(m().permissionPollArmed);
  EXPECT_TRUE(timerArmed(kTimerPermissionPoll));
  EXPECT_EQ(services().timers.size(), 1u);
  m().hasToken = true;
  send(MsgTag::step_next);  // to the connect step
  // The flag and the timer have to change together: a flag left set without a timer would make the
  // poll look armed when nothing fires.
  EXPECT_FALSE(m().permissionPollArmed);
  EXPECT_FALSE(timerArmed(kTimerPermissionPoll));
  EXPECT_TRUE(services().timers.empty());

  // The diagnostics page arms it once; leaving for another page stops it.
  for (const MsgTag leave : {MsgTag::show_settings, MsgTag::show_vocabulary, MsgTag::window_hidden}) {
    send(MsgTag::show_diagnostics);
    send(MsgTag::show_diagnostics);
    EXPECT_EQ(services().timers.size(), 1u) << msgTagName(leave);
    send(leave);
    EXPECT_FALSE(m().permissionPollArmed) << msgTagName(leave);
    EXPECT_TRUE(services().timers.empty()) << msgTagName(leave);
  }
  // Finishing onboarding stops it too.
  send(MsgTag::show_onboarding);
  // Showing onboarding again begins at the permissions step, whatever step it was left at, and
  // arms the poll.
  EXPECT_EQ(m().onboardingStep, OnboardingStep::permissions);
  EXPECT_TRUE(m().permissionPollArmed);
  send(MsgTag::finish_onboarding);
  EXPECT_TRUE(m().settings.onboarded);
  EXPECT_FALSE(m().permissionPollArmed);

  struct Case {
    // The first state is for accessibility and the second for the microphone, the order in which
    // the note names them.
    PermissionState a, b;
    std::string note;
  };
  for (const Case& c : {Case{PermissionState::notDecided, PermissionState::granted,
                             "Checked just now - accessibility: Not decided yet, microphone: Granted"},
                        Case{PermissionState::denied, PermissionState::notRequired,
                             "Checked just now - accessibility: Denied, microphone: Not required on this system"}}) {
    m().accessibilityState = c.a;
    m().microphoneState = c.b;
    // Called directly, since the wording depends just on the two states in the model. Different
    // states in each pair would expose a swap of the two.
    notePermissions(m());
    EXPECT_EQ(m().permissionNote.view(), c.note);
  }
}

}  // namespace wrenly::test::session_tests
