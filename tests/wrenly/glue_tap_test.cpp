// The glue's key side: registration, the tap's decisions on a live session,
// key capture, paste, focus context and permissions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "standin/session_script.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/glue_harness.hpp"

namespace vorlin::test::glue_tap {

using namespace vorlin::test::glue;
using enum KeyAction;

constexpr uint16_t kF13 = 105, kLeftShift = 56, kRightOption = 61, kLeftOption = 58, kV = 9, kLeftCommand = 55,
                   kA = 0, kSpace = 49, kLeftControl = 59, kMinus = 27;

TEST(GlueKeys, TablesMapEveryCodeBothWays) {
  int known = 0;
  for (uint32_t code = 0; code < 300; ++code) {
    if (wrenly_key_code_known(code) == 0) continue;
    ++known;
    if (code == 0) continue;
    const int32_t vk = wrenly_vk_for_key(code);
    ASSERT_GE(vk, 0) << code;
    EXPECT_EQ(wrenly_key_for_vk(static_cast<uint32_t>(vk)), code);
  }
  EXPECT_EQ(known, 69);
  struct Case {
    uint32_t code;
    int32_t vk;
  };
  for (const Case c : {Case{1, 122}, Case{13, 105}, Case{20, 90}, Case{100, 0}, Case{121, 9}, Case{125, 6},
                       Case{130, 29}, Case{139, 25}, Case{200, 49}, Case{203, 50}, Case{212, 61}, Case{217, 55}}) {
    EXPECT_EQ(wrenly_vk_for_key(c.code), c.vk) << c.code;
  }
  // The digit row's minus and equals keys, and keys past the table, have no code.
  EXPECT_EQ(wrenly_key_for_vk(kMinus), 0u);
  EXPECT_EQ(wrenly_key_for_vk(24), 0u);
  EXPECT_EQ(wrenly_key_for_vk(5000), 0u);
  EXPECT_EQ(wrenly_vk_for_key(99), -1);
}

TEST(GlueKeys, BindingValidity) {
  struct Case {
    uint32_t code;
    int32_t modifiers;
    int32_t valid;
  };
  for (const Case c : {Case{0, 0, 0}, Case{21, 0, 0}, Case{99, 0, 0}, Case{126, 0, 0}, Case{218, 0, 0},
                       Case{212, 1, 0}, Case{217, 8, 0}, Case{212, 0, 1}, Case{13, 0, 1}, Case{200, 6, 1},
                       Case{121, 15, 1}, Case{121, 16, 0}, Case{121, -1, 0}}) {
    EXPECT_EQ(wrenly_binding_valid(c.code, c.modifiers), c.valid) << c.code << "/" << c.modifiers;
  }
}

TEST(GlueLifecycle, InitTwiceKeepsTheFirstCallback) {
  resetSession();
  ax::setTrusted(true);
  ReportLog first, second;
  ASSERT_EQ(wrenly_init(&ReportLog::callback, &first), WRENLY_OK);
  EXPECT_EQ(wrenly_init(&ReportLog::callback, &second), WRENLY_BAD_STATE);
  ASSERT_EQ(wrenly_hotkey_register(13, 0), WRENLY_OK);
  ASSERT_TRUE(waitLiveTap());
  EXPECT_FALSE(key(press, kF13));
  EXPECT_EQ(first.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}}));
  EXPECT_TRUE(second.take().empty());
  // Shutdown ends the held key for the app.
  EXPECT_EQ(wrenly_shutdown(), 0);
  EXPECT_EQ(first.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_UP, 0}}));
  EXPECT_EQ(std::string(wrenly_backend_name()), "macos");
  // Uninitialised: every stateful call is refused; shutdown is harmless.
  EXPECT_EQ(wrenly_hotkey_register(13, 0), WRENLY_BAD_STATE);
  EXPECT_EQ(wrenly_keycapture_start(), WRENLY_BAD_STATE);
  EXPECT_EQ(wrenly_shutdown(), 0);
  resetSession();
}

TEST(GlueLifecycle, RegistrationChecksInOrder) {
  resetSession();
  ReportLog log;
  ASSERT_EQ(wrenly_init(&ReportLog::callback, &log), WRENLY_OK);
  // Not trusted, yet an invalid binding is named first.
  EXPECT_EQ(wrenly_hotkey_register(0, 0), WRENLY_INVALID);
  EXPECT_EQ(wrenly_hotkey_register(212, 1), WRENLY_INVALID);
  EXPECT_EQ(wrenly_hotkey_register(212, 0), WRENLY_PERMISSION_DENIED);
  EXPECT_EQ(se::tapCount(), 0u);
  // Trust granted later: the next call binds.
  ax::setTrusted(true);
  EXPECT_EQ(wrenly_hotkey_register(212, 0), WRENLY_OK);
  EXPECT_TRUE(waitLiveTap());
  EXPECT_TRUE(standin::session_script::isBound());
  // A later registration replaces the binding on the same tap.
  EXPECT_EQ(wrenly_hotkey_register(13, 0), WRENLY_OK);
  EXPECT_EQ(se::tapCount(), 1u);
  EXPECT_EQ(wrenly_shutdown(), 0);
  EXPECT_FALSE(standin::session_script::isBound());
  EXPECT_EQ(se::tapCount(), 0u);
  resetSession();
}

// Shutdown right after the tap thread started must reach it whether or not
// it is in its run loop yet.
TEST(GlueLifecycle, ShutdownReachesATapThreadAtAnyPoint) {
  resetSession();
  ax::setTrusted(true);
  for (int round = 0; round < 200; ++round) {
    ReportLog log;
    ASSERT_EQ(wrenly_init(&ReportLog::callback, &log), WRENLY_OK);
    ASSERT_EQ(wrenly_hotkey_register(212, 0), WRENLY_OK);
    if (round % 2 == 1) std::this_thread::yield();
    ASSERT_EQ(wrenly_shutdown(), 0);
    ASSERT_EQ(se::tapCount(), 0u) << "round " << round;
  }
  resetSession();
}

TEST(GlueLifecycle, TapThatCannotBeMadeReportsOnceAndIsNotRetried) {
  resetSession();
  ax::setTrusted(true);
  se::refuseTaps(true);
  ReportLog log;
  ASSERT_EQ(wrenly_init(&ReportLog::callback, &log), WRENLY_OK);
  EXPECT_EQ(wrenly_hotkey_register(13, 0), WRENLY_OK);
  ASSERT_TRUE(log.waitFor(WRENLY_EVENT_CAPTURE_STOPPED));
  se::refuseTaps(false);
  EXPECT_EQ(wrenly_hotkey_register(212, 0), WRENLY_OK);
  EXPECT_EQ(wrenly_keycapture_start(), WRENLY_OK);
  EXPECT_EQ(se::tapCount(), 0u);
  // The key simply does nothing.
  EXPECT_TRUE(key(press, kRightOption));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_CAPTURE_STOPPED, WRENLY_STOPPED_NO_TAP}}));
  EXPECT_EQ(wrenly_shutdown(), 0);
  resetSession();
}

TEST_F(GlueTest, F13PassesWithShiftAndReportsOnceAlone) {
  bind(13, 0);
  EXPECT_TRUE(key(press, kLeftShift));
  EXPECT_TRUE(key(press, kF13)) << "F13 with Shift is not the binding";
  EXPECT_TRUE(key(release, kF13)) << "its key up follows its key down to the application";
  EXPECT_TRUE(key(release, kLeftShift));
  EXPECT_TRUE(log.take().empty());

  EXPECT_FALSE(key(press, kF13));
  EXPECT_FALSE(key(repeat, kF13));
  EXPECT_FALSE(key(repeat, kF13));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}}));
  // Shift pressed while the key is held: the repeats stay ours.
  EXPECT_TRUE(key(press, kLeftShift));
  EXPECT_FALSE(key(repeat, kF13));
  EXPECT_TRUE(key(release, kLeftShift));
  EXPECT_FALSE(key(release, kF13));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_UP, 0}}));
  // Shift let go while F13 stays down: the application saw F13 go down, so
  // its repeats and its key up reach it too.
  EXPECT_TRUE(key(press, kLeftShift));
  EXPECT_TRUE(key(press, kF13));
  EXPECT_TRUE(key(release, kLeftShift));
  EXPECT_TRUE(key(repeat, kF13));
  EXPECT_TRUE(key(release, kF13));
  EXPECT_TRUE(log.take().empty());
  // Other keys are untouched.
  EXPECT_TRUE(key(press, kA));
  EXPECT_TRUE(key(release, kA));
  EXPECT_TRUE(log.take().empty());
}

TEST_F(GlueTest, RightOptionReportsAndStillReachesTheApplication) {
  bind(212, 0);
  EXPECT_TRUE(key(press, kRightOption));
  EXPECT_TRUE(key(release, kRightOption));
  EXPECT_TRUE(key(press, kLeftOption));
  EXPECT_TRUE(key(release, kLeftOption));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}, {WRENLY_EVENT_KEY_UP, 0}}));
  // Left Option held around the hold keeps the Option mask on: the right
  // key's own release still ends the hold.
  EXPECT_TRUE(key(press, kLeftOption));
  EXPECT_TRUE(key(press, kRightOption));
  EXPECT_TRUE(key(release, kRightOption));
  EXPECT_TRUE(key(release, kLeftOption));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}, {WRENLY_EVENT_KEY_UP, 0}}));
}

TEST_F(GlueTest, PlainSpacePassesWhenTheBindingWantsModifiers) {
  bind(200, WRENLY_MOD_CONTROL | WRENLY_MOD_OPTION);
  EXPECT_TRUE(key(press, kSpace));
  EXPECT_TRUE(key(release, kSpace));
  EXPECT_TRUE(log.take().empty());
  EXPECT_TRUE(key(press, kLeftControl));
  EXPECT_TRUE(key(press, kLeftOption));
  EXPECT_FALSE(key(press, kSpace));
  EXPECT_TRUE(key(release, kLeftOption));
  EXPECT_FALSE(key(release, kSpace));
  EXPECT_TRUE(key(release, kLeftControl));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}, {WRENLY_EVENT_KEY_UP, 0}}));
}

TEST_F(GlueTest, OwnPasteIsNoPressOfACommandVBinding) {
  bind(121, WRENLY_MOD_COMMAND);
  ASSERT_TRUE(standin::Pasteboard::general().setString(standin::kPasteboardTypeString, "dictated"));
  const size_t before = se::deliveredCount();
  ASSERT_EQ(wrenly_paste(), WRENLY_OK);
  se::PostedEvent last;
  ASSERT_EQ(se::postedCount(), 2u);
  ASSERT_TRUE(se::posted(1, last));
  ASSERT_TRUE(se::waitProcessed(last.event.sequence));
  EXPECT_TRUE(log.take().empty());
  // Both halves reached the application, marked, with Command.
  ASSERT_EQ(se::deliveredCount(), before + 2);
  for (size_t i = before; i < before + 2; ++i) {
    const auto e = se::delivered(i);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->keyCode, kV);
    EXPECT_EQ(e->flags & standin::kModifierFlagsMask, standin::kFlagCommand);
    EXPECT_EQ(e->integerField(standin::EventField::eventSourceUserData), WRENLY_PASTE_MARKER);
  }
  EXPECT_EQ(se::delivered(before)->type, standin::KeyEventType::keyDown);
  EXPECT_EQ(se::delivered(before + 1)->type, standin::KeyEventType::keyUp);
  se::PostedEvent paste;
  ASSERT_EQ(se::pasteCount(), 1u);
  ASSERT_TRUE(se::lastPaste(paste));
  EXPECT_EQ(paste.pasteboardText.view(), "dictated");
  // The user's own Command+V is the binding.
  EXPECT_TRUE(key(press, kLeftCommand));
  EXPECT_FALSE(key(press, kV));
  EXPECT_FALSE(key(release, kV));
  EXPECT_TRUE(key(release, kLeftCommand));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}, {WRENLY_EVENT_KEY_UP, 0}}));
}

TEST_F(GlueTest, PasteRefusals) {
  ax::setTrusted(false);
  EXPECT_EQ(wrenly_paste(), WRENLY_PERMISSION_DENIED);
  ax::setTrusted(true);
  se::refuseEventSources(true);
  EXPECT_EQ(wrenly_paste(), WRENLY_FAILED);
  se::refuseEventSources(false);
  se::refuseKeyboardEvents(1);
  EXPECT_EQ(wrenly_paste(), WRENLY_FAILED);
  EXPECT_EQ(se::postedCount(), 0u);
  EXPECT_EQ(wrenly_paste(), WRENLY_OK);
  EXPECT_EQ(se::pasteCount(), 1u);
}

TEST_F(GlueTest, KeyCaptureReportsKeysInsteadOfTypingThem) {
  bind(13, 0);
  EXPECT_FALSE(key(press, kF13));
  ASSERT_EQ(wrenly_keycapture_start(), WRENLY_OK);
  EXPECT_EQ(wrenly_keycapture_start(), WRENLY_OK);
  // Starting the capture ends the held key.
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}, {WRENLY_EVENT_KEY_UP, 0}}));
  EXPECT_FALSE(key(release, kF13));

  EXPECT_FALSE(key(press, kA));
  EXPECT_FALSE(key(release, kA));
  EXPECT_TRUE(key(press, kLeftCommand));
  EXPECT_TRUE(key(press, kLeftShift));
  EXPECT_FALSE(key(press, kA));
  EXPECT_FALSE(key(release, kA));
  EXPECT_TRUE(key(release, kLeftShift));
  EXPECT_TRUE(key(release, kLeftCommand));
  EXPECT_FALSE(key(press, kMinus)) << "keys without a code are swallowed and not reported";
  EXPECT_FALSE(key(release, kMinus));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_CAPTURED, 100},
                                             {WRENLY_EVENT_KEY_CAPTURED, 217},
                                             {WRENLY_EVENT_KEY_CAPTURED, 214},
                                             {WRENLY_EVENT_KEY_CAPTURED, (9 << 16) | 100}}));
  wrenly_keycapture_stop();
  EXPECT_FALSE(key(press, kF13));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}}));
}

// A key held down before the capture starts keeps its key up: the
// application that saw the key down must see it go up.
TEST_F(GlueTest, KeyHeldBeforeCaptureIsNotStuck) {
  bind(212, 0);
  EXPECT_TRUE(key(press, kA));
  ASSERT_EQ(wrenly_keycapture_start(), WRENLY_OK);
  EXPECT_TRUE(key(repeat, kA));
  EXPECT_TRUE(key(release, kA));
  EXPECT_TRUE(log.take().empty());
}

TEST_F(GlueTest, NewRegistrationWhileHeldSwallowsTheOldKeysUpSilently) {
  bind(13, 0);
  EXPECT_FALSE(key(press, kF13));
  ASSERT_EQ(wrenly_hotkey_register(13, 0), WRENLY_OK);
  EXPECT_FALSE(key(release, kF13));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}}));
  EXPECT_FALSE(key(press, kF13));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}}));
}

TEST_F(GlueTest, TapDisabledByTheSystemIsEnabledAgain) {
  bind(13, 0);
  ASSERT_EQ(se::tapCount(), 1u);
  standin::EventTap* tap = se::tapAt(0);
  ASSERT_NE(tap, nullptr);
  se::disableTapByTimeout(tap);
  EXPECT_TRUE(waitUntil([&] { return standin::eventTapIsEnabled(tap); }));
  EXPECT_FALSE(key(press, kF13));
  EXPECT_EQ(log.take(), (std::vector<Report>{{WRENLY_EVENT_KEY_DOWN, 0}}));
}

TEST(GlueDecision, PureFunctionOfEventAndState) {
  wrenly_tap_state bound{};
  bound.key_code = 13;
  bound.bound_vk = kF13;
  wrenly_tap_state_refresh(&bound);
  // A repeat-free stream: down, up; the decision carries the new state.
  wrenly_tap_decision d = wrenly_tap_decide(WRENLY_TAP_KEY_DOWN, kF13, 0, 0, 0, &bound);
  EXPECT_EQ(d.pass, 0);
  EXPECT_EQ(d.pressed, 1);
  EXPECT_EQ(d.kind, static_cast<uint32_t>(WRENLY_EVENT_KEY_DOWN));
  wrenly_tap_state held = bound;
  wrenly_tap_state_apply(&held, kF13, &d);
  EXPECT_NE(held.swallowed[kF13 >> 6], 0u);
  d = wrenly_tap_decide(WRENLY_TAP_KEY_UP, kF13, 0, 0, 0, &held);
  EXPECT_EQ(d.pass, 0);
  EXPECT_EQ(d.pressed, 0);
  EXPECT_EQ(d.kind, static_cast<uint32_t>(WRENLY_EVENT_KEY_UP));
  EXPECT_EQ(d.swallow, WRENLY_SWALLOW_REMOVE);
  wrenly_tap_state_apply(&held, kF13, &d);
  EXPECT_EQ(held.swallowed[0] | held.swallowed[1], 0u);
  // The marker, the tap-disabled types and types the tap does not watch.
  d = wrenly_tap_decide(WRENLY_TAP_KEY_DOWN, kF13, 0, 0, WRENLY_PASTE_MARKER, &bound);
  EXPECT_EQ(d.pass, 1);
  EXPECT_EQ(d.kind, 0u);
  d = wrenly_tap_decide(WRENLY_TAP_DISABLED_BY_USER_INPUT, 0, 0, 0, 0, &bound);
  EXPECT_EQ(d.reenable, 1);
  EXPECT_EQ(d.pass, 1);
  d = wrenly_tap_decide(1, kF13, 0, 0, 0, &bound);
  EXPECT_EQ(d.pass, 1);
  EXPECT_EQ(d.kind, 0u);
  // While capturing, keys past the tables pass both ways (no key has such a
  // code to report, and the swallowed set cannot hold them).
  wrenly_tap_state capture{};
  capture.bound_vk = WRENLY_NO_VK;
  capture.capturing = 1;
  wrenly_tap_state_refresh(&capture);
  for (const uint32_t type : {WRENLY_TAP_KEY_DOWN, WRENLY_TAP_KEY_UP}) {
    d = wrenly_tap_decide(type, 500, 0, 0, 0, &capture);
    EXPECT_EQ(d.pass, 1);
    EXPECT_EQ(d.kind, 0u);
  }
  // A repeat of a key whose key down passed (held before the capture, or
  // before the binding's modifiers matched) passes too.
  d = wrenly_tap_decide(WRENLY_TAP_KEY_DOWN, kA, 0, 1, 0, &capture);
  EXPECT_EQ(d.pass, 1);
  d = wrenly_tap_decide(WRENLY_TAP_KEY_DOWN, kF13, 0, 1, 0, &bound);
  EXPECT_EQ(d.pass, 1);
  EXPECT_EQ(d.kind, 0u);
}

TEST_F(GlueTest, FocusContext) {
  char name[64], title[64], selection[64];
  // No frontmost application.
  EXPECT_EQ(wrenly_focus_context(name, sizeof name, title, sizeof title, selection, sizeof selection),
            WRENLY_BAD_STATE);
  EXPECT_STREQ(name, "");
  ax::setFrontmost(4242, "Notes");
  ax::setFocusedWindowTitle("Shopping list");
  ax::setFocusedSelection("milk and eggs");
  EXPECT_EQ(wrenly_focus_context(name, sizeof name, title, sizeof title, selection, sizeof selection), WRENLY_OK);
  EXPECT_STREQ(name, "Notes");
  EXPECT_STREQ(title, "Shopping list");
  EXPECT_STREQ(selection, "milk and eggs");
  // Without trust the name is still filled.
  ax::setTrusted(false);
  std::memset(title, 'x', sizeof title);
  EXPECT_EQ(wrenly_focus_context(name, sizeof name, title, sizeof title, selection, sizeof selection),
            WRENLY_PERMISSION_DENIED);
  EXPECT_STREQ(name, "Notes");
  EXPECT_STREQ(title, "");
  ax::setTrusted(true);
  // Missing window, an attribute that is no string: empty, still 0.
  ax::setFocusedWindowTitle(std::nullopt);
  ax::setFocusedSelection("12", /*notString=*/true);
  EXPECT_EQ(wrenly_focus_context(name, sizeof name, title, sizeof title, selection, sizeof selection), WRENLY_OK);
  EXPECT_STREQ(title, "");
  EXPECT_STREQ(selection, "");
  ax::refuseElements(true);
  EXPECT_EQ(wrenly_focus_context(name, sizeof name, title, sizeof title, selection, sizeof selection),
            WRENLY_FAILED);
  EXPECT_STREQ(name, "Notes");
  ax::refuseElements(false);
  // Zero sizes leave their buffers alone.
  EXPECT_EQ(wrenly_focus_context(nullptr, 0, nullptr, 0, nullptr, 0), WRENLY_OK);
}

TEST_F(GlueTest, FocusTextsAreCutAtCharacterBoundaries) {
  // "Grüße" is G r ü(2) ß(2) e: 7 bytes.
  ax::setFrontmost(4242, "Grüße");
  ax::setFocusedWindowTitle("€€");  // 3 + 3 bytes
  ax::setFocusedSelection("ab");
  struct Case {
    size_t size;
    const char* name;
    const char* title;
  };
  for (const Case c : {Case{1, "", ""}, Case{3, "Gr", ""}, Case{4, "Gr", "€"},
                       Case{5, "Grü", "€"}, Case{7, "Grüß", "€€"}, Case{8, "Grüße", "€€"}}) {
    char name[16], title[16], selection[2];
    ASSERT_EQ(wrenly_focus_context(name, c.size, title, c.size, selection, sizeof selection), WRENLY_OK);
    EXPECT_STREQ(name, c.name) << c.size;
    EXPECT_STREQ(title, c.title) << c.size;
    EXPECT_STREQ(selection, "a");
  }
}

TEST_F(GlueTest, PermissionQueries) {
  EXPECT_EQ(wrenly_perm_accessibility(0), 1);
  ax::setTrusted(false);
  EXPECT_EQ(wrenly_perm_accessibility(0), 2);
  EXPECT_EQ(ax::promptCount(), 0u);
  EXPECT_EQ(wrenly_perm_accessibility(1), 2);
  EXPECT_EQ(ax::promptCount(), 1u);

  EXPECT_EQ(wrenly_perm_microphone(0), 0);
  EXPECT_EQ(mic::requestCount(), 0u);
  EXPECT_EQ(wrenly_perm_microphone(1), 0);
  EXPECT_EQ(mic::requestCount(), 1u);
  struct Case {
    mic::Authorization a;
    int32_t answer;
  };
  for (const Case c : {Case{mic::Authorization::authorized, 1}, Case{mic::Authorization::denied, 2},
                       Case{mic::Authorization::restricted, 2}}) {
    mic::setAuthorization(c.a);
    EXPECT_EQ(wrenly_perm_microphone(1), c.answer);
  }
  EXPECT_EQ(mic::requestCount(), 1u);
}

}  // namespace vorlin::test::glue_tap
