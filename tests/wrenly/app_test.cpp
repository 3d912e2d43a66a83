// The dictation app's update and hooks, on an application instance that is
// not running (its effects take requests; nothing is delivered), with the
// glue over a fresh stand-in session.
#include "wrenly/main/app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/accessibility.hpp"
#include "standin/session_events.hpp"
#include "support/test_support.hpp"
#include "vorlin/app/finalize.hpp"
#include "vorlin/app/loop.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/glue_app.hpp"
#include "wrenly/main/locations.hpp"

namespace wrenly::test::app_tests {

using namespace wrenly::main;
using UiApp = vorlin::runtime::ui_app::UiAppWithFeatures<Model, Msg>;
namespace ax = vorlin::standin::accessibility;

// Calls the update directly on the app that `GlueAppTest` provides, so a test sees the model's new
// state as soon as `send` returns. No event loop runs in between, and answers to requests have to
// be made up by the test.
class AppTest : public GlueAppTest {
 protected:
  Model& model() { return app->model; }
  void send(MsgTag tag, uint64_t index = 0) {
    Msg m = Msg::of(tag);
    m.index = index;
    update(app->model, m, app->effects);
  }
  // Packs an event as the glue's channel carries it: four bytes of kind, then four of value,
  // lowest byte first. A value of 500 (0x1F4) becomes F4 01 00 00 in bytes 4 to 7. `length`
  // changes only the stated length, so a test can claim a wrong one.
  void sendEvent(uint32_t kind, int32_t value, uint32_t length = 8) {
    Msg m = Msg::of(MsgTag::platform_event);
    m.eventLength = length;
    // Made unsigned before the shifts so that a negative value is sent as its bit pattern: -5
    // becomes FB FF FF FF.
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
      m.event[i] = static_cast<uint8_t>(kind >> (8 * i));
      m.event[4 + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    update(app->model, m, app->effects);
  }
};

TEST_F(AppTest, RecordingLengthSteps) {
  struct Case {
    MsgTag tag;
    uint32_t from, to;
  };
  // The step is 15 seconds within 15 to 300. A stored 0 steps as if it were 90, giving 105 or 75,
  // and 600 is first brought down to 300, so shortening it gives 285 and not 585.
  for (const Case c : {Case{MsgTag::lengthen_recording, 285, 300}, Case{MsgTag::lengthen_recording, 300, 300},
                       Case{MsgTag::lengthen_recording, 0, 105}, Case{MsgTag::lengthen_recording, 90, 105},
                       Case{MsgTag::shorten_recording, 30, 15}, Case{MsgTag::shorten_recording, 15, 15},
                       Case{MsgTag::shorten_recording, 0, 75}, Case{MsgTag::shorten_recording, 300, 285},
                       Case{MsgTag::shorten_recording, 600, 285}}) {
    model().settings.maxRecordingSeconds = c.from;
    send(c.tag);
    EXPECT_EQ(model().settings.maxRecordingSeconds, c.to) << msgTagName(c.tag) << " from " << c.from;
  }
}

TEST(AppHooks, KeysCommandsAndAppearance) {
  struct KeyCase {
    const char* name;
    bool cancels;
  };
  // Letter case does not matter for the key, but the whole name must match: a prefix, a trailing
  // space or a different last letter gives no message.
  for (const KeyCase c :
       {KeyCase{"escape", true}, KeyCase{"ESCAPE", true}, KeyCase{"Escape", true}, KeyCase{"esc", false},
        KeyCase{"escape ", false}, KeyCase{"", false}, KeyCase{"escapf", false}}) {
    vorlin::runtime::CanvasWidgetKeyboardEvent k;
    k.key = c.name;
    const auto m = onKey(k);
    EXPECT_EQ(m.has_value(), c.cancels) << c.name;
    if (m) {
      EXPECT_EQ(m->tag, MsgTag::cancel_session);
    }
  }
  struct CommandCase {
    const char* name;
    std::optional<MsgTag> tag;
  };
  // Commands, unlike the key name, are compared exactly, case included. An unknown one gives an
  // empty optional, so nothing reaches the update.
  for (const CommandCase c :
       {CommandCase{"app.open", MsgTag::open_window}, CommandCase{"app.dictate", MsgTag::toggle_session},
        CommandCase{"app.settings", MsgTag::show_settings}, CommandCase{"app.diagnostics", MsgTag::show_diagnostics},
        CommandCase{"app.quit", MsgTag::quit}, CommandCase{"App.open", std::nullopt},
        CommandCase{"app.open ", std::nullopt}, CommandCase{"", std::nullopt}}) {
    const auto m = onCommand(c.name);
    ASSERT_EQ(m.has_value(), c.tag.has_value()) << c.name;
    if (m) {
      EXPECT_EQ(m->tag, *c.tag);
    }
  }
  vorlin::runtime::ui_app::Appearance a;
  a.dark = 1;
  a.increaseContrast = 1;
  const auto m = onAppearance(a);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->tag, MsgTag::appearance_changed);
  // The flags travel as separate bytes: dark in byte 0 and increased contrast in byte 2. Byte 1
  // stays 0 because its flag was not set here.
  EXPECT_EQ(m->appearance[0], 1);
  EXPECT_EQ(m->appearance[1], 0);
  EXPECT_EQ(m->appearance[2], 1);
  // Only the stop of the app's lifecycle is a message.
  for (uint32_t phase = 0; phase <= 5; ++phase) {
    const auto stop = onLifecycle(phase);
    EXPECT_EQ(stop.has_value(), phase == static_cast<uint32_t>(vorlin::runtime::LifecyclePhase::stop)) << phase;
    if (stop) {
      EXPECT_EQ(stop->tag, MsgTag::stopping);
    }
  }
  // Pins the number of tags and the place of one near the end, so a tag inserted before it is
  // noticed here, as is a name table that has slipped against the enum.
  EXPECT_EQ(kMsgTagCount, 55u);
  EXPECT_EQ(msgTagName(MsgTag::settings_loaded), "settings_loaded");
  EXPECT_EQ(msgTagName(MsgTag::appearance_changed), "appearance_changed");
  EXPECT_EQ(static_cast<int>(MsgTag::appearance_changed), 53);
  EXPECT_EQ(msgTagName(MsgTag::stopping), "stopping");
}

TEST_F(AppTest, PlatformEventsFromTheGlue) {
  // Levels only while recording.
  sendEvent(WRENLY_EVENT_INPUT_LEVEL, 500);
  EXPECT_EQ(model().waveformCount, 0u);
  model().sessionState = SessionState::recording;
  struct Level {
    int32_t value;
    float stored;
  };
  // Levels arrive in thousandths and are clamped to 0 to 1 before they are stored: 250 becomes
  // 0.25, 1500 becomes 1 and -5 becomes 0.
  for (const Level l : {Level{1500, 1.0f}, Level{-5, 0.0f}, Level{250, 0.25f}}) {
    // Read before the event is sent, because storing a level moves the index on to the next entry.
    const uint64_t at = model().waveformIndex;
    sendEvent(WRENLY_EVENT_INPUT_LEVEL, l.value);
    EXPECT_FLOAT_EQ(model().waveform[at], l.stored) << l.value;
  }
  EXPECT_FLOAT_EQ(model().peakLevel, 1.0f);
  // The three levels above and these 41 fill the ring's 44 entries, so the index is back at 0
  // while the count stays at its limit.
  for (int i = 0; i < 41; ++i) sendEvent(WRENLY_EVENT_INPUT_LEVEL, 100);
  EXPECT_EQ(model().waveformCount, 44u);
  EXPECT_EQ(model().waveformIndex, 0u);
  sendEvent(WRENLY_EVENT_INPUT_LEVEL, 700);  // the 45th overwrites the first
  EXPECT_FLOAT_EQ(model().waveform[0], 0.7f);
  EXPECT_EQ(model().waveformCount, 44u);
  EXPECT_EQ(model().waveformIndex, 1u);

  sendEvent(WRENLY_EVENT_KEY_DOWN, 0);
  EXPECT_TRUE(model().keyHeld);
  sendEvent(WRENLY_EVENT_KEY_UP, 0);
  EXPECT_FALSE(model().keyHeld);
  // Wrong lengths and unknown kinds change nothing.
  sendEvent(WRENLY_EVENT_KEY_DOWN, 0, 7);
  sendEvent(9, 0);
  EXPECT_FALSE(model().keyHeld);

  // Captured keys count only while listening.
  sendEvent(WRENLY_EVENT_KEY_CAPTURED, 212);
  EXPECT_FALSE(model().captureHasCandidate);
  model().captureState = CaptureState::listening;
  struct Captured {
    int32_t value;
    bool taken;
  };
  // The value holds the key code in its low 16 bits and the modifiers above them, so `100 | (9 <<
  // 16)` is key 100 with modifiers 9. Key 212 is taken alone but refused with modifier 1, and key
  // 55 and an empty value are refused as well.
  for (const Captured c : {Captured{55, false}, Captured{212 | (1 << 16), false}, Captured{0, false},
                           Captured{212, true}, Captured{100 | (9 << 16), true}}) {
    // Cleared for each case, otherwise a candidate taken earlier would make a refused key look
    // accepted.
    model().captureHasCandidate = false;
    sendEvent(WRENLY_EVENT_KEY_CAPTURED, c.value);
    EXPECT_EQ(model().captureHasCandidate, c.taken) << c.value;
  }
  EXPECT_EQ(model().captureCandidate, (Hotkey{100, 9}));

  // A closed channel is reported by the `closed` flag, without an event in the message. The text
  // asks for a restart because no further key events can arrive through it.
  Msg closed = Msg::of(MsgTag::platform_event);
  closed.closed = true;
  update(model(), closed, app->effects);
  EXPECT_EQ(model().hotkeyErrorText.view(), "Platform event channel closed; restart Wrenly Zudor");
}

TEST_F(AppTest, HotkeyBindingTexts) {
  // The glue has to be running first; otherwise each attempt would end in the BadState error that
  // the last part of this test expects.
  ASSERT_EQ(wrenly_init(nullptr, nullptr), WRENLY_OK);
  model().settings.hotkey = {212, 1};
  applyHotkey(model(), app->effects);
  EXPECT_EQ(model().hotkeyErrorText.view(), "Could not bind the hotkey (Invalid)");
  EXPECT_FALSE(model().hotkeyBound);
  // The invalid combination was turned away before an event tap was made, so nothing is left
  // behind to clean up.
  EXPECT_EQ(vorlin::standin::session_events::tapCount(), 0u);

  ax::setTrusted(false);
  model().settings.hotkey = {212, 0};
  applyHotkey(model(), app->effects);
  EXPECT_EQ(model().hotkeyErrorText.view(), "Grant Accessibility / Input Monitoring, then press Retry");
  // Granted later: the poll binds the key without another action.
  ax::setTrusted(true);
  Msg tick = Msg::of(MsgTag::timer_fired);
  // The update tells timers apart by their key, so the tick must carry the poll's key to reach the
  // permission check. A successful bind also clears the earlier error text.
  tick.timerKey = kTimerPermissionPoll;
  update(model(), tick, app->effects);
  EXPECT_TRUE(model().hotkeyBound);
  EXPECT_TRUE(model().hotkeyErrorText.empty());

  (void)wrenly_shutdown();
  applyHotkey(model(), app->effects);
  EXPECT_EQ(model().hotkeyErrorText.view(), "Could not bind the hotkey (BadState)");
}

TEST_F(AppTest, KeyCaptureStartsOnceAndPresetsEndIt) {
  ASSERT_EQ(wrenly_init(nullptr, nullptr), WRENLY_OK);
  send(MsgTag::start_key_capture);
  EXPECT_EQ(model().captureState, CaptureState::listening);
  // A second start while listening must not turn the capture off or report it as unavailable.
  send(MsgTag::start_key_capture);
  EXPECT_EQ(model().captureState, CaptureState::listening);
  // Puts the candidate in place directly, as a captured key event would; accepting it stores the
  // hotkey, ends the capture and binds the key in one step.
  model().captureCandidate = {13, 0};
  model().captureHasCandidate = true;
  send(MsgTag::accept_key_capture);
  EXPECT_EQ(model().settings.hotkey, (Hotkey{13, 0}));
  EXPECT_EQ(model().captureState, CaptureState::off);
  EXPECT_TRUE(model().hotkeyBound);

  // Index 6 is refused and leaves the accepted key in place, while index 4 picks key 200 with
  // modifiers 6. The index comes with the message, so the update has to check it before using it.
  send(MsgTag::choose_hotkey, 6);
  EXPECT_EQ(model().settings.hotkey, (Hotkey{13, 0}));
  send(MsgTag::choose_hotkey, 4);
  EXPECT_EQ(model().settings.hotkey, (Hotkey{200, 6}));

  (void)wrenly_shutdown();
  // With the glue shut down there is nothing to listen with, so the state becomes `unavailable`
  // and not `listening`.
  send(MsgTag::start_key_capture);
  EXPECT_EQ(model().captureState, CaptureState::unavailable);
}

TEST_F(AppTest, OnboardingStepsAndTexts) {
  // The steps run permissions, key, connect, and stay put at both ends: going back from the first
  // or on from the last changes nothing.
  model().onboardingStep = OnboardingStep::permissions;
  send(MsgTag::step_back);
  EXPECT_EQ(model().onboardingStep, OnboardingStep::permissions);
  send(MsgTag::step_next);
  EXPECT_EQ(model().onboardingStep, OnboardingStep::key);
  EXPECT_TRUE(model().permissionPollArmed);
  model().settings.hotkey = {212, 1};
  send(MsgTag::step_next);
  EXPECT_EQ(model().onboardingStep, OnboardingStep::key) << "an invalid key blocks Continue";
  model().settings.hotkey = {200, 2};
  send(MsgTag::step_next);
  EXPECT_EQ(model().onboardingStep, OnboardingStep::connect);
  // The permission poll is still armed on the key step, where the hotkey may be waiting for a
  // grant, and is off once the connect step is reached.
  EXPECT_FALSE(model().permissionPollArmed);
  send(MsgTag::step_next);
  EXPECT_EQ(model().onboardingStep, OnboardingStep::connect);
  send(MsgTag::finish_onboarding);
  EXPECT_FALSE(model().settings.onboarded) << "finishing needs a device token";
  model().hasToken = true;
  send(MsgTag::finish_onboarding);
  EXPECT_TRUE(model().settings.onboarded);
  EXPECT_EQ(model().page, Page::settings);

  // Clearing the transcript must not take an error message with it, so both are filled and only
  // one may go.
  model().errorText.set("kept");
  model().transcriptText.set("words");
  send(MsgTag::clear_transcript);
  EXPECT_TRUE(model().transcriptText.empty());
  EXPECT_EQ(model().statusText.view(), "Transcript cleared");
  EXPECT_EQ(model().errorText.view(), "kept");

  ax::setTrusted(false);
  send(MsgTag::refresh_permissions);
  // Only accessibility was set by this test; the microphone shows the state of a session in which
  // nobody has been asked yet.
  EXPECT_EQ(model().permissionNote.view(), "Checked just now - accessibility: Denied, microphone: Not decided yet");
}

TEST(AppLocations, PathsFitOrStayEmpty) {
  // A slash is put in when the folder has none, is not doubled when it has one, and is left out
  // for an empty folder, which gives the bare file name.
  EXPECT_EQ(fileIn("/Users/a/Library/Preferences/wrenly-voice", "settings.json").view(),
            "/Users/a/Library/Preferences/wrenly-voice/settings.json");
  EXPECT_EQ(fileIn("/Users/a/Library/Caches/wrenly-voice/", "take.wav").view(),
            "/Users/a/Library/Caches/wrenly-voice/take.wav");
  EXPECT_EQ(fileIn("", "take.wav").view(), "take.wav");
  // A folder of 499 bytes with its slash fits "settings.json" exactly; 500 does not.
  const std::string fits = "/" + std::string(497, 'a') + "/";
  const std::string over = "/" + std::string(498, 'a') + "/";
  EXPECT_EQ(fileIn(fits, "settings.json").view().size(), 512u);
  EXPECT_TRUE(fileIn(over, "settings.json").empty());
  // A path holds at most 512 bytes. Here 504 + 1 + 8 = 513, so the result is empty rather than a
  // shortened path naming some other file; 503 bytes come to exactly 512.
  EXPECT_EQ(fileIn(std::string(504, 'b'), "take.wav").view().size(), 0u)
      << "504 bytes without the slash are 505 with it";
  EXPECT_EQ(fileIn(std::string(503, 'b'), "take.wav").view().size(), 512u);

  uint8_t random[24];
  // Each byte picks one character from a to z and then 0 to 9, modulo 36. Bytes 0, 11, 22, 33 and
  // 44 give a, l, w, 7 and, as 44 - 36 = 8, i. The largest value, 23 * 11 = 253, still fits a
  // byte.
  for (int i = 0; i < 24; ++i) random[i] = static_cast<uint8_t>(i * 11);
  const auto id = installIdFrom(random);
  ASSERT_EQ(id.view().size(), 24u);
  EXPECT_EQ(id.view().substr(0, 5), "alw7i");
  const auto a = drawInstallId(), b = drawInstallId();
  EXPECT_EQ(a.view().size(), 24u);
  for (char c : a.view()) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
  EXPECT_NE(a.view(), b.view());
  const auto self = executablePath();
  EXPECT_FALSE(self.empty());
  EXPECT_EQ(self.view().front(), '/');
}

}  // namespace wrenly::test::app_tests

namespace wrenly::test::app_tests {

TEST_F(AppTest, SettingsSavesWaitForTheReadAndFollowEachOther) {
  send(MsgTag::toggle_cleanup);
  EXPECT_FALSE(model().settingsSaveInFlight) << "nothing is written before the read answered";
  Msg loaded = Msg::of(MsgTag::settings_loaded);
  // A missing file is the normal first start and not an error: the settings count as read, no
  // status text appears and the app opens on its setup page.
  loaded.reason = static_cast<uint8_t>(vorlin::runtime::effects::FileReason::not_found);
  update(model(), loaded, app->effects);
  EXPECT_TRUE(model().settingsReady);
  EXPECT_TRUE(model().statusText.empty());
  EXPECT_EQ(model().page, Page::setup);
  EXPECT_TRUE(model().permissionPollArmed);

  send(MsgTag::toggle_cleanup);
  EXPECT_TRUE(model().settingsSaveInFlight);
  // Only one write runs at a time. A change made meanwhile just sets `settingsSaveAgain`, and
  // however many changes follow, that one flag stands for them all.
  send(MsgTag::toggle_keep_audio);
  EXPECT_TRUE(model().settingsSaveAgain);
  Msg saved = Msg::of(MsgTag::settings_saved);
  saved.reason = static_cast<uint8_t>(vorlin::runtime::effects::FileReason::io_failed);
  // The failed write is reported, but it still ends the first save, so the waiting one is started
  // and its flag cleared.
  update(model(), saved, app->effects);
  EXPECT_EQ(model().statusText.view(), "Could not write the settings file");
  EXPECT_TRUE(model().settingsSaveInFlight) << "the second write starts when the first ended";
  EXPECT_FALSE(model().settingsSaveAgain);
}

TEST_F(AppTest, UnreadableSettingsAreCopiedBeforeAnyWriteGoesOverThem) {
  model().settingsPath.set("/nonexistent/settings.json");
  Msg loaded = Msg::of(MsgTag::settings_loaded);
  loaded.reason = static_cast<uint8_t>(vorlin::runtime::effects::FileReason::success);
  // The read itself succeeds but the JSON breaks off in the middle of a value, which sets this
  // case apart from a file that could not be read at all.
  loaded.bytes = "{\"onboarded\": tru";
  update(model(), loaded, app->effects);
  EXPECT_EQ(model().statusText.view(), "Settings file was unreadable; defaults restored");
  EXPECT_EQ(model().settings.hotkey, (Hotkey{212, 0}));
  EXPECT_TRUE(model().badCopyPending);
  // The copy occupies the same in-flight flag as an ordinary save. That is what holds back the
  // toggle below, so the only copy of the user's text is not overwritten early.
  EXPECT_TRUE(model().settingsSaveInFlight) << "the copy goes first";
  send(MsgTag::toggle_keep_history);
  EXPECT_TRUE(model().settingsSaveAgain) << "a save waits for the copy";
  // The copy could not be written: the file is left as it is, and saves
  // say so.
  Msg saved = Msg::of(MsgTag::settings_saved);
  saved.reason = static_cast<uint8_t>(vorlin::runtime::effects::FileReason::io_failed);
  update(model(), saved, app->effects);
  EXPECT_TRUE(model().settingsWritesRefused);
  EXPECT_FALSE(model().settingsSaveInFlight);
  EXPECT_EQ(model().statusText.view(), "Could not write the settings file");
}

TEST_F(AppTest, ASettingsFileThatCannotBeReadIsNotWrittenOver) {
  Msg loaded = Msg::of(MsgTag::settings_loaded);
  // Unlike `not_found`, this result means a file may well exist with settings worth keeping, so
  // later saves are refused and the user is told at each attempt.
  loaded.reason = static_cast<uint8_t>(vorlin::runtime::effects::FileReason::io_failed);
  update(model(), loaded, app->effects);
  EXPECT_EQ(model().statusText.view(), "Could not read the settings file; using defaults");
  send(MsgTag::toggle_cleanup);
  EXPECT_FALSE(model().settingsSaveInFlight);
  EXPECT_EQ(model().statusText.view(), "Could not write the settings file");
}

TEST_F(AppTest, LanguageEditsStayValidText) {
  struct Case {
    std::string before;
    std::string text;
    uint64_t start, end;
    bool hasRange;
    std::string after;
  };
  // The é that would fill bytes 8 and 9 is left out whole, and a lone lead byte is dropped. An
  // offset inside é moves to a character boundary. On the five bytes of "en-US" the end 99 is cut
  // to 5; on "fr" the range 5 to 1 becomes an empty one at the end, so "es" is appended.
  for (const Case& c : {Case{"", "abcdefgé", 0, 0, false, "abcdefg"}, Case{"é", "é", 1, 1, true, "éé"},
                        Case{"en", "-US", 2, 2, true, "en-US"}, Case{"en-US", "", 2, 99, true, "en"},
                        Case{"de", "\xC3", 0, 0, false, "de"}, Case{"fr", "es", 5, 1, true, "fres"}}) {
    model().languageDraft.set(c.before);
    Msg m = Msg::of(MsgTag::edit_language);
    m.edit.text = c.text;
    m.edit.rangeStart = c.start;
    m.edit.rangeEnd = c.end;
    m.edit.hasRange = c.hasRange;
    update(model(), m, app->effects);
    EXPECT_EQ(model().languageDraft.view(), c.after) << c.before << " + " << c.text;
  }
  // Spaces and tabs are trimmed from both ends when the draft is applied, not while it is being
  // typed.
  model().languageDraft.set(" \tpt-BR\t ");
  send(MsgTag::apply_text_settings);
  EXPECT_EQ(model().settings.language.view(), "pt-BR");
  EXPECT_EQ(model().statusText.view(), "Settings applied");
}

}  // namespace wrenly::test::app_tests

namespace wrenly::test::app_tests {

// Reports posted by the glue's threads wait in the channel's ring until the
// main thread drains them: 32 fit, in order; the 33rd is dropped.
TEST(AppChannel, ReportsKeepTheirOrderAndAFullRingDrops) {
  // `wake` does nothing here because the test drains the channel itself, and no sleeping main loop
  // has to be roused.
  vorlin::platform::types::PlatformServices services{};
  services.wake = [](void*) noexcept -> vorlin::Status { return {}; };
  auto* fx = vorlin::pageNew<Fx>();
  ASSERT_NE(fx, nullptr);
  fx->core().bindServices(&services);
  // From here on `eventBridge`, which is given no context pointer, posts to these effects through
  // a sink shared by the whole process.
  ASSERT_TRUE(openPlatformChannel(*fx));
  // The values 0 to 32 are posted and 32 is the one lost: a full ring refuses the newest report
  // instead of overwriting the oldest.
  for (int32_t i = 0; i < 33; ++i) platform::backend::eventBridge(nullptr, WRENLY_EVENT_INPUT_LEVEL, i);
  // Kinds outside 1..5 never reach the channel.
  platform::backend::eventBridge(nullptr, 0, 1);
  platform::backend::eventBridge(nullptr, 6, 1);
  auto bounds = fx->deliveryBounds();
  std::optional<Msg> m;
  std::vector<int32_t> values;
  for (;;) {
    fx->takeMsgWithin(m, bounds);
    if (!m) break;
    ASSERT_EQ(m->tag, MsgTag::platform_event);
    ASSERT_EQ(m->eventLength, 8u);
    EXPECT_EQ(m->event[0], WRENLY_EVENT_INPUT_LEVEL);
    // Two bytes are enough to rebuild the value, as none here is above 32.
    values.push_back(static_cast<int32_t>(m->event[4] | (m->event[5] << 8)));
  }
  ASSERT_EQ(values.size(), 32u);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], i);
  // After the quit the sink is empty: reports go nowhere.
  platform::backend::sinkPost.store(nullptr);
  platform::backend::eventBridge(nullptr, WRENLY_EVENT_KEY_DOWN, 0);
  // Bounds are taken again, so that a report posted since the first drain would be seen and fail
  // the test.
  bounds = fx->deliveryBounds();
  fx->takeMsgWithin(m, bounds);
  EXPECT_FALSE(m.has_value());
  fx->deinit();
  vorlin::pageDelete(fx);
}

}  // namespace wrenly::test::app_tests

namespace wrenly::test::app_tests {

TEST(AppShell, ThePillIsDeclaredWhileASessionRunsAndTheStatusItemFollowsIt) {
  auto* m = vorlin::pageNew<Model>();
  ASSERT_NE(m, nullptr);
  WindowDeclaration scratch[4];
  // An idle session declares no window, and that absence is what takes the pill off the screen.
  EXPECT_TRUE(windowsFn(*m, scratch).empty());
  vorlin::platform::types::TrayMenuItem items[8];
  auto status = statusItem(*m, items);
  EXPECT_EQ(status.title, "WR");
  // Seven items, each enabled, its id its place from 1; separators 0.
  struct Item {
    uint32_t id;
    std::string_view label, command;
    bool separator;
  };
  // Separators use up a place though their own id is 0, which is why Settings is 4 and not 3, and
  // Quit is 7.
  const Item wantItems[] = {{1, "Open Wrenly Zudor", "app.open", false},
                            {2, "Dictate now", "app.dictate", false},
                            {0, "", "", true},
                            {4, "Settings", "app.settings", false},
                            {5, "Diagnostics", "app.diagnostics", false},
                            {0, "", "", true},
                            {7, "Quit", "app.quit", false}};
  ASSERT_EQ(status.items.size(), std::size(wantItems));
  for (size_t i = 0; i < std::size(wantItems); ++i) {
    const auto& got = status.items[i];
    EXPECT_EQ(got.itemId, wantItems[i].id) << i;
    EXPECT_EQ(got.label, wantItems[i].label) << i;
    EXPECT_EQ(got.command, wantItems[i].command) << i;
    EXPECT_EQ(got.separator, wantItems[i].separator) << i;
    EXPECT_TRUE(got.enabled) << i;
  }

  m->sessionState = SessionState::recording;
  const auto declared = windowsFn(*m, scratch);
  ASSERT_EQ(declared.size(), 1u);
  const WindowDeclaration& pill = declared[0];
  EXPECT_EQ(pill.label, "voice-pill");
  EXPECT_EQ(pill.canvasLabel, "pill-canvas");
  EXPECT_EQ(pill.title, "Wrenly Zudor");
  // Without a close message, closing the pill cannot reach the update or end the session.
  EXPECT_FALSE(pill.onClose.has_value());
  EXPECT_EQ(pill.width, 264);
  EXPECT_EQ(pill.height, 46);
  EXPECT_EQ(pill.x, 48);
  EXPECT_EQ(pill.y, 48);
  EXPECT_EQ(pill.minWidth, 0);
  EXPECT_FALSE(pill.resizable);
  EXPECT_EQ(pill.titlebarStyle, 3);
  // The pill floats above other windows and lets clicks pass through, and showing it does not
  // activate the app, so the focus can stay with the window being dictated into.
  EXPECT_TRUE(pill.transparent && pill.alwaysOnTop && pill.clickThrough);
  EXPECT_FALSE(pill.activateOnShow);
  status = statusItem(*m, items);
  EXPECT_EQ(status.title, "REC");
  // Only the label changes with the session; the command behind it is a toggle and serves for both
  // starting and stopping.
  EXPECT_EQ(status.items[1].label, "Stop dictating");
  struct Title {
    SessionState state;
    std::string_view title;
  };
  // The pill stays declared after recording ends, through both working states and the result, so
  // the outcome can be shown. The two working states share one title.
  for (const Title t : {Title{SessionState::transcribing, "..."}, Title{SessionState::cleaning, "..."},
                        Title{SessionState::inserted, "OK"}, Title{SessionState::failed, "!"}}) {
    m->sessionState = t.state;
    EXPECT_EQ(statusItem(*m, items).title, t.title);
    EXPECT_EQ(windowsFn(*m, scratch).size(), 1u);
  }
  vorlin::pageDelete(m);
}

TEST(AppShell, ThePillReadsTheSessionTheRingOldestFirstAndTheTakesClock) {
  auto* m = vorlin::pageNew<Model>();
  ASSERT_NE(m, nullptr);
  // Dividing by 64 is exact in a float, so the entries are all different and can be compared for
  // equality below.
  for (size_t i = 0; i < kWaveformLength; ++i) m->waveform[i] = float(i) / 64;
  m->waveformIndex = 10;
  m->elapsedMs = 65432;
  const PillModel p = pillModel(*m);
  // Entry k of the pill is ring entry (10 + k) modulo 44, so the last one, 10 + 43 = 53, wraps
  // round to 9, the newest level.
  EXPECT_EQ(p.waveform[0], m->waveform[10]) << "the next write's entry is the oldest";
  EXPECT_EQ(p.waveform[kWaveformLength - 1], m->waveform[9]);
  // 65432 ms are 65 whole seconds, the rest being dropped: one minute and five seconds.
  EXPECT_EQ(p.elapsedMinutePart, 1);
  EXPECT_EQ(p.elapsedSecondPart, 5);
  struct Row {
    SessionState state;
    bool recording, working, inserted, failed;
    std::string_view phase;
  };
  // At most one flag is set in each state, and none when idle, so the view never has two of its
  // forms to show at once. Both working states set the same flag and differ only in the label.
  for (const Row r : {Row{SessionState::idle, false, false, false, false, "Ready"},
                      Row{SessionState::recording, true, false, false, false, "Listening"},
                      Row{SessionState::transcribing, false, true, false, false, "Transcribing"},
                      Row{SessionState::cleaning, false, true, false, false, "Cleaning"},
                      Row{SessionState::inserted, false, false, true, false, "Inserted"},
                      Row{SessionState::failed, false, false, false, true, "Error"}}) {
    m->sessionState = r.state;
    const PillModel q = pillModel(*m);
    EXPECT_EQ(q.isRecording, r.recording);
    EXPECT_EQ(q.isWorking, r.working);
    EXPECT_EQ(q.isInserted, r.inserted);
    EXPECT_EQ(q.isFailed, r.failed);
    EXPECT_EQ(q.phaseLabel, r.phase);
  }
  vorlin::pageDelete(m);
}

TEST(AppShell, ThePillIsOneRowOnTheCardWhateverTheWindowsLabel) {
  auto* m = vorlin::pageNew<Model>();
  ASSERT_NE(m, nullptr);
  m->sessionState = SessionState::recording;
  m->elapsedMs = 65432;
  // The pill is the only window declared besides the main one, so its view is built without
  // looking at the label; an unknown label gives the same tree.
  for (const std::string_view label : {"voice-pill", "elsewhere"}) {
    vorlin::tokens::DesignTokens tokens;
    appearanceTokens(tokens, {});
    vorlin::ui::Arena arena;
    vorlin::ui::Ui builder(arena);
    vorlin::ui::ElementNode<Msg> root;
    ASSERT_TRUE(windowView(root, builder, *m, label));
    const auto tree = vorlin::ui::finalizeWithTokens(builder, root, tokens);
    ASSERT_TRUE(tree);
    const vorlin::Widget& card = *tree->root;
    EXPECT_EQ(card.kind, vorlin::WidgetKind::card);
    ASSERT_EQ(card.children.size(), 1u);
    const vorlin::Widget& row = card.children[0];
    ASSERT_EQ(row.children.size(), 3u) << label;
    EXPECT_EQ(row.children[0].icon, "circle-dot");
    EXPECT_EQ(row.children[1].kind, vorlin::WidgetKind::chart);
    ASSERT_EQ(row.children[1].chartSeries.size(), 1u);
    EXPECT_EQ(row.children[1].chartSeries[0].values.size(), kWaveformLength);
    // The chart's range is fixed to that of the stored levels, so a quiet take is drawn low
    // instead of being stretched to full height.
    EXPECT_EQ(row.children[1].chartYMin, 0.f);
    EXPECT_EQ(row.children[1].chartYMax, 1.f);
    // Both parts of the clock are padded to two digits, so 1 and 5 are shown as 01:05.
    EXPECT_EQ(row.children[2].text, "01:05");
  }
  // Out of memory anywhere in the build: the pill's tree is refused whole.
  vorlin::ui::Arena arena;
  arena.limitBytes(4096);
  vorlin::ui::Ui builder(arena);
  vorlin::ui::ElementNode<Msg> root;
  // The view still reports success with too little memory. The shortage comes out only in the
  // finalize step, so a caller has to check that result before using the tree.
  ASSERT_TRUE(windowView(root, builder, *m, "voice-pill"));
  vorlin::tokens::DesignTokens tokens;
  const auto tree = vorlin::ui::finalizeWithTokens(builder, root, tokens);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), vorlin::ErrorName::OutOfMemory);
  vorlin::pageDelete(m);
}

}  // namespace wrenly::test::app_tests
