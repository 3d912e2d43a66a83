// The device connection and the vocabulary lists in the update: answers of
// the service given as messages, the credential store a table of the test's
// own, requests seen as live effect keys (they go to a closed local port).
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.hpp"
#include "wrenly/app_fixture.hpp"

namespace wrenly::test::connection_tests {

using namespace wrenly::main;
using vorlin::ErrorName;
using vorlin::platform::types::PlatformServices;
using vorlin::runtime::effects::ExitReason;

// Handed to withStore by default. A test that doesn't call withStore runs with no credential store
// at all, which several tests below rely on.
const PlatformServices kWithStore = Services::table();
// The same table with one slot empty. The store exists but cannot save, so a new token ends in the
// note with UnsupportedService rather than the one saying there is no store.
const PlatformServices kWithoutSetSlot = [] {
  PlatformServices s = Services::table();
  s.setCredential = nullptr;
  return s;
}();

class ConnectionTest : public AppFixture {
 protected:
  // restart() drops the services along with the model, so a test that restarts has to call this
  // again before it stores a token.
  void withStore(const PlatformServices& s = kWithStore) { withServices(s); }
};

// The first start is told by the settings file being not_found. The candidate id then becomes the
// install id, is written out, and a registration follows from the same update call.
TEST_F(ConnectionTest, FirstStartAdoptsTheCandidateAndRegisters) {
  m().settings.installId.clear();
  startupInstallId().set("cand1cand1cand1cand1cand");
  Msg loaded = Msg::of(MsgTag::settings_loaded);
  loaded.reason = static_cast<uint8_t>(vorlin::runtime::effects::FileReason::not_found);
  // The directory does not exist, so the write leaves no file behind. The test only asks whether
  // the write was started, not how it ended.
  m().settingsPath.set("/nonexistent-dir/settings.json");
  update(m(), loaded, fx());
  EXPECT_EQ(m().settings.installId.view(), "cand1cand1cand1cand1cand");
  EXPECT_TRUE(live(kFileSettingsWrite));  // saved before the request was built
  EXPECT_TRUE(live(kSpawnRegistration));
  EXPECT_EQ(m().accountState, AccountState::busy);
  EXPECT_FALSE(m().hasToken);
  // The candidate lives outside the model, so it is emptied by hand to keep it from reaching
  // another test.
  startupInstallId().clear();
}

// What the store holds decides the first request: a usable token leads to an account check,
// anything else to a registration, and not both.
TEST_F(ConnectionTest, StartWithAStoredTokenChecksTheAccount) {
  withStore();
  storeToken("tok-123");
  connectAtStart(m(), fx());
  EXPECT_TRUE(m().hasToken);
  EXPECT_TRUE(live(kSpawnAccount));
  EXPECT_FALSE(live(kSpawnRegistration));
  // A second press of Refresh while the request is live starts nothing.
  send(MsgTag::refresh_account);
  EXPECT_EQ(m().accountState, AccountState::busy);

  // A stored item that is not a token the app sends counts as none.
  restart();
  withStore();
  // The space and the line break make this item unusable, although the store hands it over without
  // an error.
  storeToken("bad token\n");
  connectAtStart(m(), fx());
  EXPECT_FALSE(m().hasToken);
  EXPECT_TRUE(live(kSpawnRegistration));
}

// With neither a saved id nor a candidate, startRegistration fails before it spawns anything, so
// the state goes straight to failed and not through a busy that no answer would end.
TEST_F(ConnectionTest, RegistrationWithoutAnInstallIdIsNotBuilt) {
  m().settings.installId.clear();
  startupInstallId().clear();
  startRegistration(m(), fx());
  EXPECT_EQ(m().accountState, AccountState::failed);
  EXPECT_EQ(m().accountNote.view(), "Could not build the sign-in request");
  EXPECT_FALSE(live(kSpawnRegistration));
}

TEST_F(ConnectionTest, RegistrationAnswers) {
  // Each case is one answer to a registration and what it must leave behind. A null services
  // pointer means no credential store, setError is the error the store gives on saving, and stored
  // covers both the flag in the model and the item in the store.
  struct Case {
    const char* name;
    const PlatformServices* services;
    std::string body;
    ExitReason reason;
    ErrorName setError;
    AccountState state;
    std::string note;
    bool stored;
  };
  // Holds the punctuation a token may carry, so a stricter character check would fail the stored
  // case.
  const std::string good = R"({"token":"wz1.abcDEF-_~+/="})";
  // The rows follow the order in which an answer can fail: curl did not run, the body is no JSON
  // object, the service reports an error, the token is unusable, the store does not take it. A
  // token with a quote or a line break, or one of 1024 bytes, is treated as if none had been
  // returned. Only the last row ends with a token.
  const Case cases[] = {
      {"cancelled", &kWithStore, "", ExitReason::cancelled, ErrorName::Success, AccountState::idle, "earlier", false},
      {"refused", &kWithStore, "", ExitReason::rejected, ErrorName::Success, AccountState::failed,
       "Could not run curl — install curl and try again", false},
      {"not started", &kWithStore, "", ExitReason::spawn_failed, ErrorName::Success, AccountState::failed,
       "Could not run curl — install curl and try again", false},
      {"blank", &kWithStore, " \n", ExitReason::exited, ErrorName::Success, AccountState::failed,
       "Wrenly is unreachable. Dictation needs a connection.", false},
      {"array", &kWithStore, "[]", ExitReason::exited, ErrorName::Success, AccountState::failed,
       "Wrenly is unreachable. Dictation needs a connection.", false},
      {"error object", &kWithStore, R"({"error":{"code":"device_revoked","message":"Revoked here"}})",
       ExitReason::exited, ErrorName::Success, AccountState::failed, "Revoked here", false},
      {"no token", &kWithStore, R"({"device_id":"d"})", ExitReason::exited, ErrorName::Success, AccountState::failed,
       "Wrenly did not return a device token", false},
      {"hostile token", &kWithStore, R"({"token":"a\"\noutput = \"/tmp/x\""})", ExitReason::exited, ErrorName::Success,
       AccountState::failed, "Wrenly did not return a device token", false},
      {"too long", &kWithStore, R"({"token":")" + std::string(1024, 't') + "\"}", ExitReason::exited,
       ErrorName::Success, AccountState::failed, "Wrenly did not return a device token", false},
      {"no store", nullptr, good, ExitReason::exited, ErrorName::Success, AccountState::failed,
       "No credential store on this system", false},
      {"store refuses", &kWithStore, good, ExitReason::exited, ErrorName::NoSpaceLeft, AccountState::failed,
       "Could not save the device token (NoSpaceLeft)", false},
      {"no set slot", &kWithoutSetSlot, good, ExitReason::exited, ErrorName::Success, AccountState::failed,
       "Could not save the device token (UnsupportedService)", false},
      {"stored", &kWithStore, good, ExitReason::exited, ErrorName::Success, AccountState::idle, "earlier", true},
  };
  for (const Case& c : cases) {
    // A fresh model and no store for each case; without this the "no store" row would still find
    // the store of the row before it.
    restart();
    if (c.services != nullptr) withStore(*c.services);
    services().setError = c.setError;
    // Busy and "earlier" are planted so that both change and its absence show: a cancelled run
    // must end the busy state yet leave the note as it was.
    m().accountState = AccountState::busy;
    m().accountNote.set("earlier");
    answer(MsgTag::device_registered, c.body, c.reason, c.reason == ExitReason::exited ? 0 : -1);
    EXPECT_EQ(m().accountState, c.state) << c.name;
    EXPECT_EQ(m().accountNote.view(), c.note) << c.name;
    // The flag and the store have to agree. A good token that could not be saved leaves hasToken
    // false, so the app does not count on a token it cannot read back.
    EXPECT_EQ(m().hasToken, c.stored) << c.name;
    EXPECT_EQ(services().present, c.stored) << c.name;
    if (c.stored) {
      EXPECT_EQ(services().secret, "wz1.abcDEF-_~+/=");
    }
    // A registration answer never starts another registration.
    EXPECT_FALSE(live(kSpawnRegistration)) << c.name;
  }
}

TEST_F(ConnectionTest, AnAnswerIsReadWhateverCurlsExitCode) {
  // With an HTTP error curl exits non-zero and the service's body is the
  // answer all the same.
  withStore();
  answer(MsgTag::device_registered, R"({"token":"wz1.t"})", ExitReason::exited, 22);
  EXPECT_TRUE(m().hasToken);
  EXPECT_EQ(services().secret, "wz1.t");
  m().accountState = AccountState::busy;
  // The error body is read despite the exit code: device_revoked drops the token just stored and
  // starts a new registration.
  answer(MsgTag::account_answered, R"({"error":{"code":"device_revoked","message":"Gone"}})", ExitReason::exited, 22);
  EXPECT_FALSE(m().hasToken);
  EXPECT_TRUE(live(kSpawnRegistration));
  // An account answer of a cancelled run only ends the busy state; one
  // refused at once means curl did not run.
  restart();
  m().accountState = AccountState::busy;
  m().accountNote.set("earlier");
  answer(MsgTag::account_answered, "", ExitReason::cancelled, -1);
  EXPECT_EQ(m().accountState, AccountState::idle);
  EXPECT_EQ(m().accountNote.view(), "earlier");
  answer(MsgTag::account_answered, "", ExitReason::rejected, -1);
  EXPECT_EQ(m().accountState, AccountState::failed);
  EXPECT_EQ(m().accountNote.view(), "Could not run curl — install curl and try again");
}

// Only two error codes, device_revoked and unauthorized, cost the token and lead to a new
// registration. Every other failure here keeps it, since an unreachable service or a different
// error does not show that the token is bad.
TEST_F(ConnectionTest, AccountAnswers) {
  struct Case {
    std::string body;
    bool tokenKept;
    AccountState state;
    std::string note;
    bool registering;
  };
  // 199 one-byte letters, then a character of three bytes, then 98 more letters: 300 bytes in all.
  // A plain cut at 200 would keep the first byte of the three and leave broken UTF-8, so the
  // expected note is the 199 letters alone.
  const std::string longMessage = std::string(199, 'm') + "\xe2\x82\xac" + std::string(98, 'z');
  for (const Case& c : {
           Case{R"({"device":{"id":"d"},"plan":"free"})", true, AccountState::idle, "earlier", false},
           Case{"", true, AccountState::failed, "Wrenly is unreachable. Try again in a moment.", false},
           Case{"{oops", true, AccountState::failed, "Wrenly is unreachable. Try again in a moment.", false},
           Case{R"({"error":{"code":"expired","message":"Try later"}})", true, AccountState::failed, "Try later",
                false},
           // The code compares byte for byte.
           Case{R"({"error":{"code":"Unauthorized","message":"No"}})", true, AccountState::failed, "No", false},
           Case{R"({"error":{"code":"device_revoked","message":"Revoked"}})", false, AccountState::busy, "", true},
           Case{R"({"error":{"code":"unauthorized","message":"Sign in"}})", false, AccountState::busy, "", true},
           // A message cut at 200 bytes stops before the character there.
           Case{R"({"error":{"code":"x","message":")" + longMessage + "\"}}", true, AccountState::failed,
                std::string(199, 'm'), false},
       }) {
    restart();
    // The token is just a flag in the model here, with no store behind it. Dropping it and
    // registering again must work all the same.
    m().hasToken = true;
    m().accountState = AccountState::busy;
    m().accountNote.set("earlier");
    answer(MsgTag::account_answered, c.body);
    EXPECT_EQ(m().hasToken, c.tokenKept) << c.body;
    EXPECT_EQ(m().accountState, c.state) << c.body;
    // For the two codes that register again the note is empty: the new attempt clears it, and the
    // service's message is not shown.
    EXPECT_EQ(m().accountNote.view(), c.note) << c.body;
    EXPECT_EQ(live(kSpawnRegistration), c.registering) << c.body;
  }
  // curl missing: the same text as for a registration.
  m().accountState = AccountState::busy;
  answer(MsgTag::account_answered, "", ExitReason::spawn_failed);
  EXPECT_EQ(m().accountNote.view(), "Could not run curl — install curl and try again");
}

TEST_F(ConnectionTest, StartWithoutAStoreKeepsAKnownToken) {
  // No platform services: a token already known is checked (and, with no
  // store to read it from, nothing starts); none known means a registration.
  m().hasToken = true;
  // hasToken is set but there is nothing to read the token from. The app neither checks the
  // account nor throws the flag away to register, and it must not stay busy.
  connectAtStart(m(), fx());
  EXPECT_TRUE(m().hasToken);
  EXPECT_FALSE(live(kSpawnAccount));
  EXPECT_FALSE(live(kSpawnRegistration));
  EXPECT_EQ(m().accountState, AccountState::idle);
  // Same model, only the flag changed, so the registration below comes from the flag alone.
  m().hasToken = false;
  connectAtStart(m(), fx());
  EXPECT_TRUE(live(kSpawnRegistration));
}

TEST_F(ConnectionTest, RefreshWithoutAReadableTokenDoesNothing) {
  m().hasToken = true;
  send(MsgTag::refresh_account);  // no credential store
  EXPECT_EQ(m().accountState, AccountState::idle);
  withStore();
  // A token that does not fit must be refused whole; a shortened one would be sent as a wrong
  // token. The state stays idle because no request was started.
  storeToken(std::string(2000, 't'));  // longer than the buffer it is read into
  send(MsgTag::refresh_account);
  EXPECT_EQ(m().accountState, AccountState::idle);
  EXPECT_FALSE(live(kSpawnAccount));
  // Without a token at all, Refresh registers.
  m().hasToken = false;
  send(MsgTag::refresh_account);
  EXPECT_TRUE(live(kSpawnRegistration));
}

// Without a token, a hold of the key (or Refresh) registers again: one
// attempt at a time, and none until the pause after a failure is over.
TEST_F(ConnectionTest, WithoutATokenAUsersActionRegistersAgainAfterAPause) {
  const std::string good = R"({"token":"wz1.abcDEF-_~+/="})";
  // Both actions go through the same steps, as they must share one pause and one live
  // registration.
  for (const MsgTag action : {MsgTag::start_session, MsgTag::refresh_account}) {
    const std::string name(msgTagName(action));
    restart();
    withStore();
    // No recording file can be made under this path, so a session started here leaves nothing on
    // disk.
    m().recordingPath.set("/nonexistent-dir/take.wav");
    // Performs the action once and leaves no session behind. start_session must say it is
    // connecting whether or not the pause lets a registration start; the cancel then lets the next
    // call begin a session anew.
    const auto act = [&] {
      send(action);
      if (action == MsgTag::start_session) {
        EXPECT_EQ(m().errorText.view(), "Connecting to Wrenly…") << name;
        send(MsgTag::cancel_session);
      }
    };
    // Ends the live request; its answer is then given by the test.
    const auto settle = [&] {
      // The key must be free before the test gives its own answer, or a later live() check could
      // see the old request. Cancelling takes effect only once its result is drained, hence the
      // wait.
      fx().cancel(kSpawnRegistration);
      EXPECT_TRUE(vorlin::test::waitUntil([&] {
        drain();
        return !live(kSpawnRegistration);
      }));
    };
    // The registration at start found no service.
    startRegistration(m(), fx());
    settle();
    // An empty body counts as an unreachable service, so this sets the failure and the time from
    // which the pause runs.
    answer(MsgTag::device_registered, "", ExitReason::exited, 7);
    ASSERT_EQ(m().accountState, AccountState::failed) << name;
    act();
    EXPECT_FALSE(live(kSpawnRegistration)) << name << ": within the pause";
    EXPECT_EQ(m().accountState, AccountState::failed) << name;
    // Moves the failure back by one whole pause instead of sleeping. The clock has also run on
    // since, so at least the full pause has passed.
    m().registrationFailedMs -= kRegistrationPauseMs;
    act();
    EXPECT_TRUE(live(kSpawnRegistration)) << name;
    EXPECT_EQ(m().accountState, AccountState::busy) << name;
    // Starting the new attempt clears the failure's note, so an old error does not stand beside a
    // busy state.
    EXPECT_EQ(m().accountNote.view(), "") << name;
    act();  // one attempt at a time
    EXPECT_EQ(m().accountState, AccountState::busy) << name;
    settle();
    answer(MsgTag::device_registered, good);
    EXPECT_TRUE(m().hasToken) << name;
    // Success must clear the mark too, or a later loss of the token would be held up by a failure
    // long settled.
    EXPECT_FALSE(m().registrationFailed) << name;
  }
  // A failure "in the future" (the clock was set back) holds nothing up.
  restart();
  m().registrationFailed = true;
  // The time since the failure comes out near -60000 ms. Comparing that with the pause alone would
  // find it too short and block registration until the clock caught up, so a negative value has to
  // count as over.
  m().registrationFailedMs = fx().wallMs() + 60000;
  send(MsgTag::refresh_account);
  EXPECT_TRUE(live(kSpawnRegistration));
}

// Follows the vocabulary note through its stages: no store, a store without a token, a sync under
// way, then each way a sync can end. The local list changes in every stage; the note only tells
// whether it was shared.
TEST_F(ConnectionTest, ListSyncNotes) {
  // The spaces around the term are dropped on adding, and both drafts are emptied so the fields
  // are ready for the next one.
  edit(MsgTag::edit_term, "  eReader ");
  edit(MsgTag::edit_sounds_like, "e reader");
  send(MsgTag::add_term);
  ASSERT_EQ(m().terms.size(), 1u);
  EXPECT_EQ(m().terms[0].term.view(), "eReader");
  EXPECT_TRUE(m().termDraft.empty());
  EXPECT_TRUE(m().soundsLikeDraft.empty());
  EXPECT_EQ(m().vocabularyNote.view(), "Saved on this machine only; no credential store here.");

  withStore();
  edit(MsgTag::edit_term, "Zudor");
  send(MsgTag::add_term);
  EXPECT_EQ(m().vocabularyNote.view(), "Saved on this machine. Connect to share it across your machines.");
  EXPECT_FALSE(live(kSpawnSync));

  storeToken("tok");
  // Removing an entry syncs just as adding does. Index 0 is eReader, so Zudor stays, and the note
  // is cleared when the sync starts.
  send(MsgTag::remove_term, 0);
  ASSERT_EQ(m().terms.size(), 1u);
  EXPECT_EQ(m().terms[0].term.view(), "Zudor");
  EXPECT_EQ(m().vocabularyNote.view(), "");
  EXPECT_TRUE(live(kSpawnSync));
  // Another list's sync while one is live is refused at once.
  m().lastAppName.set("Ledger.app");
  EXPECT_TRUE(m().canPinLastApp());
  send(MsgTag::pin_last_app);
  ASSERT_EQ(m().profiles.size(), 1u);
  EXPECT_EQ(m().profiles[0].appKey.view(), "ledger");
  EXPECT_FALSE(m().canPinLastApp());
  // The outcome reaches the model as a message, so the note shows it only after the queue is
  // drained.
  drain();
  EXPECT_EQ(m().vocabularyNote.view(), "Saved on this machine. Could not reach Wrenly to share it.");

  // The exit code alone separates the outcomes of a sync, as the body is empty in each: 22 reads
  // as a refusal and 0 clears the note. A cancelled run leaves the note untouched.
  answer(MsgTag::sync_answered, "", ExitReason::exited, 22);
  EXPECT_EQ(m().vocabularyNote.view(), "Saved on this machine. Wrenly refused the update.");
  answer(MsgTag::sync_answered, "", ExitReason::signaled, -1);
  EXPECT_EQ(m().vocabularyNote.view(), "Saved on this machine. Wrenly refused the update.");
  answer(MsgTag::sync_answered, "", ExitReason::exited, 0);
  EXPECT_EQ(m().vocabularyNote.view(), "");
  m().vocabularyNote.set("kept");
  answer(MsgTag::sync_answered, "", ExitReason::cancelled);
  EXPECT_EQ(m().vocabularyNote.view(), "kept");
}

TEST_F(ConnectionTest, ListsTooLongToSendAndFullLists) {
  withStore();
  storeToken("tok");
  // Control bytes grow sevenfold on the way into the configuration.
  const std::string controls(47, '\x01');
  // Slots are filled directly, past add_term, so no sync starts on the way. At seven bytes for
  // each control byte, two fields of 47 come to 658 bytes an entry, or 39,480 for all 60.
  for (size_t i = 0; i < 60; ++i) {
    auto* t = m().terms.appendSlot();
    t->term.set(controls + char('A' + i % 26));
    t->soundsLike.set(controls);
  }
  syncDictionary(m(), fx());
  // The whole list is turned down before curl is started; a list cut to fit would replace the
  // shared one with a part of it.
  EXPECT_EQ(m().vocabularyNote.view(), "That list is too long to send");
  EXPECT_FALSE(live(kSpawnSync));
  // A full list refuses the add silently and keeps what was typed.
  edit(MsgTag::edit_term, "one more");
  m().vocabularyNote.clear();
  // The size stays at 60 and the note stays empty, so a refused add starts no sync either.
  send(MsgTag::add_term);
  EXPECT_EQ(m().terms.size(), 60u);
  EXPECT_EQ(m().termDraft.view(), "one more");
  EXPECT_EQ(m().vocabularyNote.view(), "");

  for (size_t i = 0; i < 30; ++i) {
    auto* s = m().snippets.appendSlot();
    s->trigger.set("t" + std::to_string(i));
    // Backslashes grow when escaped, as the control bytes above do, so these 12,000 take far more
    // room in the request.
    s->expansion.set(std::string(400, '\\'));
  }
  syncSnippets(m(), fx());
  EXPECT_EQ(m().vocabularyNote.view(), "Those snippets are too long to send");
  EXPECT_FALSE(live(kSpawnSync));
}

TEST_F(ConnectionTest, StatusLinesStayWholeLines) {
  // The buffer has to hold both lines at their longest. Each control byte is written as six
  // characters, so a note of 200 becomes 1,200, and both notes together 2,400 besides the fixed
  // text.
  char out[kStatusLinesBytes];
  // An untouched model has nothing to report, so the first call already gives no line.
  EXPECT_EQ(statusLines(m(), out), "");
  m().accountState = AccountState::failed;
  m().accountNote.set(std::string(200, '\x01'));
  m().vocabularyNote.set(std::string(200, '\x02'));
  const std::string text(statusLines(m(), out));
  std::string expected = R"({"account":"failed","has_token":false,"note":")";
  // The expected text is built in full so that a line cut short, or a missing line end, fails the
  // comparison.
  for (int i = 0; i < 200; ++i) expected += "\\u0001";
  expected += "\"}\n{\"vocabulary\":\"note\",\"note\":\"";
  for (int i = 0; i < 200; ++i) expected += "\\u0002";
  expected += "\"}\n";
  EXPECT_EQ(text, expected);
  // Said once: nothing changed since.
  EXPECT_EQ(statusLines(m(), out), "");
}

TEST_F(ConnectionTest, ListEditsByIndex) {
  m().lastAppName.set("Quill Notes");
  send(MsgTag::pin_last_app);
  // The count depends on the styles in the cycle and on the one a new profile starts with: seven
  // presses arrive at prose, and the next one gives verbatim. Adding a style to the cycle means
  // revisiting it.
  for (int i = 0; i < 7; ++i) send(MsgTag::cycle_profile_style, 0);
  EXPECT_EQ(m().profiles[0].style, core::vocabulary::ProfileStyle::prose);
  send(MsgTag::cycle_profile_style, 0);
  EXPECT_EQ(m().profiles[0].style, core::vocabulary::ProfileStyle::verbatim);
  send(MsgTag::cycle_profile_style, 1);  // past the list: nothing
  // There is one profile, so index 5 is out of range and must change nothing.
  send(MsgTag::remove_profile, 5);
  EXPECT_EQ(m().profiles.size(), 1u);
  send(MsgTag::remove_profile, 0);
  EXPECT_TRUE(m().profiles.empty());

  edit(MsgTag::edit_trigger, " my sig ");
  edit(MsgTag::edit_expansion, "Best, Ana");
  send(MsgTag::add_snippet);
  // Triggers match without regard to case once trimmed, so this add replaces the expansion of "my
  // sig" and adds no second snippet. The first spelling of the trigger is kept.
  edit(MsgTag::edit_trigger, "MY SIG");
  edit(MsgTag::edit_expansion, "Cheers");
  send(MsgTag::add_snippet);
  ASSERT_EQ(m().snippets.size(), 1u);
  EXPECT_EQ(m().snippets[0].trigger.view(), "my sig");
  EXPECT_EQ(m().snippets[0].expansion.view(), "Cheers");
  send(MsgTag::remove_snippet, 0);
  EXPECT_TRUE(m().snippets.empty());
}

TEST_F(ConnectionTest, EndpointFromTheEnvironment) {
  struct Case {
    // No value means the variable is not set, which is fine. An empty string means it is set to
    // nothing, which is refused for both variables.
    std::optional<std::string_view> url, seconds;
    std::string base;
    uint32_t max;
    std::string_view refused;  // the start of the refusal, or empty
  };
  const std::string_view url = "WRENLY_SERVICE_URL ", time = "WRENLY_SERVICE_MAX_TIME ";
  // The model is not restarted between cases, so a refusal also has to clear what an earlier case
  // set. Both settings stand or fall together: with a good address and "500" seconds the base ends
  // empty, and with an http address and "5" seconds the limit ends at 0.
  for (const Case& c : {Case{std::nullopt, std::nullopt, "", 0, {}}, Case{std::nullopt, "5", "", 5, {}},
                        Case{"https://127.0.0.1:4443", "5", "https://127.0.0.1:4443", 5, {}},
                        Case{"https://127.0.0.1:4443", std::nullopt, "https://127.0.0.1:4443", 0, {}},
                        Case{"https://127.0.0.1:4443", "500", "", 0, time}, Case{"https://127.0.0.1:4443", "", "", 0, time},
                        Case{std::nullopt, "0", "", 0, time}, Case{"http://127.0.0.1", "5", "", 0, url},
                        Case{"https://h/path\"", std::nullopt, "", 0, url}, Case{"", std::nullopt, "", 0, url}}) {
    const std::string_view refusal = chooseEndpoint(m(), c.url, c.seconds);
    // For an accepted case this compares two empty strings and proves nothing; the next check is
    // the one that demands an empty refusal there.
    EXPECT_EQ(refusal.substr(0, c.refused.size()), c.refused) << c.url.value_or("-") << " " << c.seconds.value_or("-");
    EXPECT_EQ(refusal.empty(), c.refused.empty()) << refusal;
    EXPECT_EQ(m().serviceBase.view(), c.base);
    EXPECT_EQ(m().serviceMaxSeconds, c.max);
    // An empty base makes endpoint() fall back to the default address, so serviceBase alone does
    // not tell where requests go.
    EXPECT_EQ(m().endpoint().base, c.base.empty() ? core::service::kDefaultBaseAddress : std::string_view(c.base));
  }
}

}  // namespace wrenly::test::connection_tests
