// The settings screen of the main window: its groups in order, the key
// panel and the presets, the account and language rows, the switches and
// the recording length, the last transcript and the message row; every
// control's message and what the update makes of it on the next build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlin/app/finalize.hpp"
#include "wrenly/app_fixture.hpp"
#include "wrenly/main/tokens.hpp"
#include "wrenly/main_view_build.hpp"

namespace wrenly::test::main_settings_tests {

using main::CaptureState;
using main::Msg;
using main::MsgTag;
using main::Page;
using vorlin::Widget;
using vorlin::WidgetKind;

// The screen's first groups, in order.
enum Group : size_t { keyGroup, accountGroup, cleanupGroup, behaviourGroup, keptGroup };

// Each test changes the model, calls build() and then reads the widgets by their fixed places in
// the tree. The accessors below return references into the tree of the last build, so a reference
// taken before another build() must not be used after it; messages are returned by value and may
// be kept.
class MainSettingsTest : public AppFixture {
 protected:
  // The base sets up first, then the model is put on the settings page, so that a plain build() in
  // a test shows this screen without a message having been sent.
  void SetUp() override {
    AppFixture::SetUp();
    m().page = Page::settings;
  }
  // The main view as the app builds it, finalised with the app's tokens.
  const vorlin::ui::Tree& build() {
    built.reset();
    // The record can be neither copied nor moved, since its builder is made over its own arena; it
    // is therefore constructed in place inside the optional.
    built.emplace(m());
    // The copy still refers to nodes that belong to built, so it is good for as long as that
    // record stands, which is until the next build().
    tree = built->tree;
    return tree;
  }
  // The column inside the screen's scroll that holds the groups.
  const Widget& screen() { return tree.root->children[2].children[0].children[0]; }
  // The enum's indices hold whether or not there is a last transcript, because that group comes
  // after the five named ones, as child 5.
  const Widget& group(size_t i) { return screen().children[i]; }
  // The hold-to-talk key panel and the preset list of the key group.
  const Widget& keyPanel() { return group(keyGroup).children[1]; }
  const Widget& presets() { return group(keyGroup).children[2]; }
  // Counted from the back because an account note is put in before this part: the group has three
  // children without a note and four with one, and the language part is the last in both.
  const Widget& languageRow() { return group(accountGroup).children.back().children[1]; }
  const Widget& languageField() { return languageRow().children[1]; }
  const Widget& lengthRow() { return group(behaviourGroup).children[1].children[1]; }
  // Also taken from the back: it is child 5 when there is no transcript and child 6 when there is
  // one.
  const Widget& messageRow() { return screen().children.back(); }

  // The message is looked up by the widget's id alone, so a disabled button still yields one;
  // several tests below rely on that. The result is empty when the widget has no handler for the
  // intent.
  std::optional<Msg> press(const Widget& w) { return tree.msgForIntent<Msg>(w.id, {}); }
  std::optional<Msg> toggle(const Widget& w) {
    // The value is 1 whichever way the switch stands. The tests expect a setting that was true to
    // become false with this same intent, so the new state has to come from the model and not from
    // the value sent.
    return tree.msgForIntent<Msg>(w.id, {.kind = vorlin::ui::IntentKind::toggle, .value = 1, .hasValue = true});
  }
  // The control's message, given to the update.
  void apply(const std::optional<Msg>& msg) {
    // A missing message fails here before it is dereferenced. The assertion leaves only this
    // helper and the calling test goes on, so tests that read the message themselves assert it
    // first.
    ASSERT_TRUE(msg);
    main::update(m(), *msg, fx());
  }

  std::optional<MainViewBuild> built;
  vorlin::ui::Tree tree;
};

// A text whose one run is monospaced, as the legends, the key labels and
// the recording length are.
void expectMono(const Widget& w, std::string_view text) {
  EXPECT_EQ(w.kind, WidgetKind::text);
  EXPECT_EQ(w.text, text);
  // The assertion returns from the helper when there is not exactly one run, which keeps spans[0]
  // below from reading past an empty list.
  ASSERT_EQ(w.spans.size(), 1u) << text;
  EXPECT_EQ(w.spans[0].text, text);
  EXPECT_TRUE(w.spans[0].mono) << text;
}

// Two colours the finalisation resolved, both present and equal.
bool sameColor(const std::optional<vorlin::Color>& a, const std::optional<vorlin::Color>& b) {
  return a && b && a->r == b->r && a->g == b->g && a->b == b->b && a->a == b->a;
}

// Checks the frame that the accessors depend on: the third child of the root is a column holding
// one scroll, and the groups are in the order of the enum. If this test fails, failures in the
// others may come from moved indices and not from their own subject.
TEST_F(MainSettingsTest, TheScreenScrollsItsGroupsInOrderUnderTheirLegends) {
  const vorlin::ui::Tree& t = build();
  ASSERT_NE(t.root, nullptr);
  const Widget& outer = t.root->children[2];
  EXPECT_EQ(outer.kind, WidgetKind::column);
  ASSERT_EQ(outer.children.size(), 1u);
  EXPECT_EQ(outer.children[0].kind, WidgetKind::scroll);
  EXPECT_EQ(screen().gap, 22);
  EXPECT_EQ(screen().padding[0], 20);
  // Five groups and the message row make six.
  ASSERT_EQ(screen().children.size(), 6u) << "no last transcript: no group for it";
  const std::vector<std::string_view> legends = {"HOLD-TO-TALK KEY", "ACCOUNT", "CLEANUP", "BEHAVIOUR", "WHAT IS KEPT"};
  for (size_t i = 0; i < legends.size(); ++i) expectMono(group(i).children[0], legends[i]);
  EXPECT_EQ(group(keptGroup).children[1].text,
            "Both off by default: the recording is overwritten by the next take, and the transcript is dropped as "
            "soon as it is pasted. API keys always live in the operating system credential store, never in the "
            "settings file.");
  EXPECT_EQ(messageRow().kind, WidgetKind::row);
  EXPECT_EQ(messageRow().children.back().text, "Apply text fields");
}

// The label, the hint and the marked preset must all follow from the one stored hotkey. The hotkey
// is written straight into the settings, so the test covers what the view derives from it and not
// how it came to be bound.
TEST_F(MainSettingsTest, TheKeyPanelShowsTheBoundKeyWithItsHintAndThePresetsMarkIt) {
  struct Case {
    main::Hotkey key;
    std::string_view label, hint;
    int selected;  // the preset shown selected, -1 none
  };
  // In the third case the extra flag 16 changes nothing: 7 | 16 gets the label for 7 and still
  // selects preset 5. The last case is a key that no preset has, hence -1, and all six rows must
  // be unmarked.
  for (const Case c :
       {Case{{212, 0}, "Right Option", "Hold Right Option anywhere to dictate.", 0},
        Case{{200, 6}, "Control+Option+Space", "Hold Control+Option+Space anywhere to dictate.", 4},
        // Only the four modifier flags count.
        Case{{121, 7 | 16}, "Control+Option+Shift+V", "Hold Control+Option+Shift+V anywhere to dictate.", 5},
        Case{{110, 8}, "Command+K", "Hold Command+K anywhere to dictate.", -1}}) {
    m().settings.hotkey = c.key;
    build();
    const Widget& bound = keyPanel().children[0];
    ASSERT_EQ(bound.children.size(), 2u);
    expectMono(bound.children[0].children[0], c.label);
    EXPECT_EQ(bound.children[0].children[1].text, c.hint);
    EXPECT_EQ(bound.children[1].text, "Press a different key");

    // A separator before each of the six rows and one after the last.
    ASSERT_EQ(presets().children.size(), 13u);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(presets().children[2 * i].kind, WidgetKind::separator);
      // Preset i sits at child 2 * i + 1, between its separators: preset 0 at 1 and preset 5 at
      // 11, which leaves child 12 for the closing separator.
      const Widget& panel = presets().children[2 * i + 1];
      const std::string_view name = core::hotkey::kPresets[i].label;
      EXPECT_EQ(panel.kind, WidgetKind::panel);
      EXPECT_EQ(panel.accessibilityLabel, name);
      const Widget& row = panel.children[0];
      expectMono(row.children[0], name);
      // This child is there for every preset and is merely empty when the preset is not the bound
      // key, so the row keeps the same shape either way.
      const Widget& flap = row.children[1];
      // The index is made signed for the comparison, so that -1 stays -1 and matches no row.
      if (static_cast<int>(i) == c.selected) {
        ASSERT_EQ(flap.children.size(), 1u) << name;
        expectMono(flap.children[0].children[0], "Selected");
      } else {
        EXPECT_TRUE(flap.children.empty()) << name << " is not the bound key";
      }
    }
    EXPECT_EQ(presets().children[12].kind, WidgetKind::separator);
  }
}

TEST_F(MainSettingsTest, APresetRowBindsItsPreset) {
  for (uint64_t i = 0; i < 6; ++i) {
    // Every pass starts from a key that is none of the presets. The hotkey found after the update
    // can then only have come from the message, not from the pass before.
    m().settings.hotkey = {110, 8};
    build();
    const auto msg = press(presets().children[2 * i + 1]);
    ASSERT_TRUE(msg) << i;
    EXPECT_EQ(msg->tag, MsgTag::choose_hotkey);
    EXPECT_EQ(msg->index, i);
    apply(msg);
    EXPECT_EQ(m().settings.hotkey, core::hotkey::kPresets[i].key);
  }
}

// While listening, the panel's first child holds the armed state with Cancel and accept; otherwise
// the same place holds the change button or, where keys cannot be watched, a text. The candidate
// decides whether accepting is enabled.
TEST_F(MainSettingsTest, TheKeyPanelFollowsTheCapture) {
  struct Case {
    CaptureState state;
    bool hasCandidate;
    main::Hotkey candidate;
    bool waiting;
    std::string_view candidateLabel;
  };
  // Having a candidate is not enough to end the waiting: {212, 1} has one and still shows the
  // spinner, while {212, 0}, the same code without a flag, is shown as Right Option and can be
  // accepted.
  for (const Case c : {Case{CaptureState::listening, false, {}, true, ""},
                       // A lone modifier carrying a flag is no key to accept yet.
                       Case{CaptureState::listening, true, {212, 1}, true, ""},
                       Case{CaptureState::listening, true, {110, 8}, false, "Command+K"},
                       Case{CaptureState::listening, true, {212, 0}, false, "Right Option"}}) {
    m().captureState = c.state;
    m().captureHasCandidate = c.hasCandidate;
    m().captureCandidate = c.candidate;
    build();
    const Widget& armed = keyPanel().children[0];
    ASSERT_EQ(armed.children.size(), 2u);
    const Widget& shown = armed.children[0].children[0];
    // The first child changes its shape: while waiting it is a spinner with a text beside it, and
    // with an acceptable candidate it is the key's label itself.
    if (c.waiting) {
      ASSERT_EQ(shown.children.size(), 2u);
      EXPECT_EQ(shown.children[0].kind, WidgetKind::spinner);
      EXPECT_EQ(shown.children[1].text, "Listening — press the key now");
    } else {
      expectMono(shown, c.candidateLabel);
    }
    const Widget& buttons = armed.children[1];
    ASSERT_EQ(buttons.children.size(), 3u);
    EXPECT_EQ(buttons.children[1].text, "Cancel");
    EXPECT_EQ(buttons.children[2].text, "Use this key");
    EXPECT_EQ(buttons.children[2].disabled, c.waiting) << c.candidate.code;
    EXPECT_EQ(press(buttons.children[1])->tag, MsgTag::cancel_key_capture);
    // Holds in the waiting cases too, where the button is disabled: disabling sets a mark on the
    // widget and leaves its message in place.
    EXPECT_EQ(press(buttons.children[2])->tag, MsgTag::accept_key_capture);
  }

  // The last case's candidate is still in the model here. The state alone must bring back the
  // button that starts a capture.
  m().captureState = CaptureState::off;
  build();
  EXPECT_EQ(press(keyPanel().children[0].children[1])->tag, MsgTag::start_key_capture);

  m().captureState = CaptureState::unavailable;
  build();
  const Widget& row = keyPanel().children[0];
  ASSERT_EQ(row.children.size(), 2u);
  // A text stands where the button was, so there is nothing to press that would start a capture.
  EXPECT_EQ(row.children[1].kind, WidgetKind::text);
  EXPECT_EQ(row.children[1].text, "This system cannot watch keys.");
}

TEST_F(MainSettingsTest, AHotkeyErrorShowsItsRowWithRetry) {
  build();
  // The legend, the key panel and the presets. The error row is added after them as child 3, so
  // the places used by keyPanel() and presets() do not shift.
  EXPECT_EQ(group(keyGroup).children.size(), 3u);
  m().hotkeyErrorText.set("Could not bind the hotkey (BadState)");
  build();
  ASSERT_EQ(group(keyGroup).children.size(), 4u);
  const Widget& row = group(keyGroup).children[3];
  ASSERT_EQ(row.children.size(), 3u);
  EXPECT_EQ(row.children[0].icon, "alert");
  EXPECT_EQ(row.children[1].text, "Could not bind the hotkey (BadState)");
  EXPECT_EQ(row.children[2].text, "Retry");
  EXPECT_EQ(press(row.children[2])->tag, MsgTag::retry_hotkey);
}

TEST_F(MainSettingsTest, TheAccountRowFollowsTheTokenAndItsButtonTheBusyState) {
  struct Case {
    bool token, busy;
    std::string_view note;
  };
  // Token, busy state and note are varied separately: the token chooses icon, text and caption,
  // the busy state only disables the button, and a note only adds a child.
  for (const Case c : {Case{true, false, ""}, Case{true, true, ""}, Case{false, false, ""}, Case{false, true, ""},
                       Case{false, false, "Wrenly could not be reached"}, Case{true, false, "Checked just now"}}) {
    m().hasToken = c.token;
    m().accountState = c.busy ? main::AccountState::busy : main::AccountState::idle;
    m().accountNote.set(c.note);
    build();
    const Widget& g = group(accountGroup);
    ASSERT_EQ(g.children.size(), c.note.empty() ? 3u : 4u) << c.note;
    const Widget& row = g.children[1];
    ASSERT_EQ(row.children.size(), 3u);
    if (c.token) {
      EXPECT_EQ(row.children[0].icon, "check-circle");
      EXPECT_EQ(row.children[1].kind, WidgetKind::column);
      // With a token there is nothing to say, and an empty growing column takes the place of the
      // text. The row keeps three children and its button stays at the trailing edge.
      EXPECT_TRUE(row.children[1].children.empty());
      EXPECT_EQ(row.children[1].grow, 1);
      EXPECT_EQ(row.children[2].text, "Refresh");
    } else {
      EXPECT_EQ(row.children[0].icon, "alert");
      EXPECT_EQ(row.children[1].text, "Not connected. Dictation needs a connection to Wrenly.");
      EXPECT_TRUE(sameColor(row.children[1].textColor, row.children[0].textColor)) << "warning, as its icon";
      EXPECT_EQ(row.children[2].text, "Connect");
    }
    EXPECT_EQ(row.children[2].disabled, c.busy);
    // Connect and Refresh send the same message, so the update does not learn from it which
    // caption was shown.
    EXPECT_EQ(press(row.children[2])->tag, MsgTag::refresh_account);
    if (!c.note.empty()) {
      EXPECT_EQ(g.children[2].text, c.note);
    }
    EXPECT_EQ(languageRow().children[0].children[0].text, "Spoken language");
    EXPECT_EQ(languageRow().children[0].children[1].text, "Blank to auto-detect.");
  }
}

// The draft and the stored language are separate values: editing changes the draft alone, applying
// carries it into the settings, and opening the screen copies the setting back into the draft.
// Different values are used at each step to show which one is on screen.
TEST_F(MainSettingsTest, TheLanguageFieldShowsTheDraftUntilItIsApplied) {
  m().settings.language.set("de");
  m().languageDraft.set("fr");
  build();
  EXPECT_EQ(languageField().kind, WidgetKind::text_field);
  EXPECT_EQ(languageField().text, "fr") << "the draft, not the stored language";
  EXPECT_EQ(languageField().placeholder, "en");
  EXPECT_EQ(languageField().accessibilityLabel, "Language code");

  // The blanks around the text must survive the edit and be seen in the field again; they are
  // removed only on applying, when " pt " is stored as "pt".
  const auto edit = tree.msgForTextEdit<Msg>(languageField().id, " pt ");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->tag, MsgTag::edit_language);
  EXPECT_EQ(edit->edit.text, " pt ");
  apply(edit);
  build();
  EXPECT_EQ(languageField().text, " pt ");
  // The edit has gone through the update, yet the setting still has its old value until the submit
  // below.
  EXPECT_EQ(m().settings.language.view(), "de");

  const auto submit = tree.msgFor<Msg>(languageField().id, vorlin::ui::HandlerKind::submit, vorlin::ui::kSubStored);
  ASSERT_TRUE(submit);
  EXPECT_EQ(submit->tag, MsgTag::apply_text_settings);
  apply(submit);
  EXPECT_EQ(m().settings.language.view(), "pt");
  build();
  EXPECT_EQ(messageRow().children[0].text, "Settings applied");

  // Opening the screen again starts the field from the stored language.
  m().languageDraft.set("xx");
  // The unapplied "xx" is lost here and the field shows "pt", the language stored by the submit
  // above.
  send(MsgTag::show_settings);
  build();
  EXPECT_EQ(languageField().text, "pt");

  // The message row's button applies the field too.
  m().languageDraft.set("it");
  build();
  const auto applyButton = press(messageRow().children.back());
  ASSERT_TRUE(applyButton);
  EXPECT_EQ(applyButton->tag, MsgTag::apply_text_settings);
  apply(applyButton);
  EXPECT_EQ(m().settings.language.view(), "it");
}

TEST_F(MainSettingsTest, TheCleanupSwitchAndItsTextFollowTheSameSetting) {
  const std::string_view on =
      "On. If it fails, times out, or answers oddly, the raw transcript is pasted instead — dictation always "
      "produces something.";
  const std::string_view off =
      "Off; every word you say is typed as it was heard, with only casing and punctuation corrected.";
  m().settings.cleanupEnabled = false;
  // The setting is written once before the loop and then changed only by the update. The sequence
  // false, true, false is therefore what the toggles themselves must produce, each pass checking
  // the state that the one before left behind.
  for (const bool enabled : {false, true, false}) {
    build();
    const Widget& g = group(cleanupGroup);
    ASSERT_EQ(g.children.size(), 3u);
    EXPECT_EQ(g.children[1].kind, WidgetKind::switch_);
    EXPECT_EQ(g.children[1].text, "Drop filler words and fix punctuation");
    EXPECT_EQ(g.children[1].selected != 0, enabled);
    EXPECT_EQ(g.children[2].text, enabled ? on : off);
    const auto msg = toggle(g.children[1]);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->tag, MsgTag::toggle_cleanup);
    apply(msg);
    EXPECT_EQ(m().settings.cleanupEnabled, !enabled);
  }
}

TEST_F(MainSettingsTest, TheRecordingLengthShowsTheLimitTheSessionAppliesAndItsButtonsStep) {
  struct Case {
    uint32_t setting;
    std::string_view shown;
    bool longer;  // the button pressed: "+", else "-"
    uint32_t after;
  };
  // The steps are 15 seconds from the limit shown, not from the number stored: 0 is shown as 90s
  // and becomes 105 or 75, and 400 is shown as 300s and becomes 285. At the ends, 15 and 300, a
  // step outward leaves the value as it is.
  for (const Case c :
       {Case{0, "90s", true, 105}, Case{0, "90s", false, 75}, Case{400, "300s", false, 285}, Case{15, "15s", false, 15},
        Case{15, "15s", true, 30}, Case{285, "285s", true, 300}, Case{300, "300s", true, 300}}) {
    m().settings.maxRecordingSeconds = c.setting;
    build();
    const Widget& row = lengthRow();
    ASSERT_EQ(row.children.size(), 4u);
    EXPECT_EQ(row.children[0].text, "Maximum recording length");
    expectMono(row.children[2], c.shown);
    EXPECT_EQ(row.children[1].text, "-");
    EXPECT_EQ(row.children[1].accessibilityLabel, "Shorter");
    EXPECT_EQ(row.children[3].text, "+");
    EXPECT_EQ(row.children[3].accessibilityLabel, "Longer");
    const auto msg = press(row.children[c.longer ? 3 : 1]);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->tag, c.longer ? MsgTag::lengthen_recording : MsgTag::shorten_recording);
    apply(msg);
    EXPECT_EQ(m().settings.maxRecordingSeconds, c.after) << c.setting;
    build();
    // After a step the stored value lies within the limits, so it is shown just as it is stored,
    // unlike 0 and 400 before the step.
    expectMono(lengthRow().children[2], std::to_string(c.after) + "s");
  }
}

TEST_F(MainSettingsTest, EachSwitchShowsItsSettingAndFlipsIt) {
  struct Case {
    size_t group, child;
    std::string_view caption;
    MsgTag tag;
    // A pointer to the member lets one loop write and read a different setting for each switch, so
    // a caption wired to the wrong setting fails its own case.
    bool core::config::Settings::*setting;
  };
  const Case cases[] = {
      {behaviourGroup, 2, "Restore the clipboard after pasting", MsgTag::toggle_restore_clipboard,
       &core::config::Settings::restoreClipboard},
      {behaviourGroup, 3, "Start Wrenly Zudor at login", MsgTag::toggle_launch_at_login,
       &core::config::Settings::launchAtLogin},
      {keptGroup, 2, "Keep the last recording on disk", MsgTag::toggle_keep_audio, &core::config::Settings::keepAudio},
      {keptGroup, 3, "Keep the last transcript in this window", MsgTag::toggle_keep_history,
       &core::config::Settings::keepHistory},
  };
  for (const Case& c : cases) {
    // Both starting values are tried, since a message that merely set or cleared its setting would
    // pass with one of them.
    for (const bool value : {false, true}) {
      m().settings.*c.setting = value;
      build();
      const Widget& s = group(c.group).children[c.child];
      EXPECT_EQ(s.kind, WidgetKind::switch_);
      EXPECT_EQ(s.text, c.caption);
      EXPECT_EQ(s.selected != 0, value) << c.caption;
      const auto msg = toggle(s);
      ASSERT_TRUE(msg) << c.caption;
      EXPECT_EQ(msg->tag, c.tag);
      apply(msg);
      // Launch at login changes only when the launch agent could be changed
      // (here there is no executable path); the outcome is the status.
      if (c.tag == MsgTag::toggle_launch_at_login) {
        EXPECT_EQ(m().settings.*c.setting, value);
        build();
        EXPECT_EQ(messageRow().children[0].text, "Executable path is unavailable; cannot register");
      } else {
        EXPECT_EQ(m().settings.*c.setting, !value) << c.caption;
      }
    }
  }
}

TEST_F(MainSettingsTest, TheLastTranscriptShowsWhileThereIsOneAndClearDropsIt) {
  // Keeping is on from the start so that the toggle at the end of the test turns it off and does
  // not turn it on.
  m().settings.keepHistory = true;
  m().transcriptText.set("Meet me at noon.");
  build();
  ASSERT_EQ(screen().children.size(), 7u);
  // The transcript group stands between the last named group and the message row.
  const Widget& g = screen().children[5];
  ASSERT_EQ(g.children.size(), 2u);
  const Widget& head = g.children[0];
  ASSERT_EQ(head.children.size(), 3u);
  expectMono(head.children[0], "LAST TRANSCRIPT");
  EXPECT_EQ(head.children[1].kind, WidgetKind::spacer);
  EXPECT_EQ(head.children[2].text, "Clear");
  EXPECT_EQ(g.children[1].text, "Meet me at noon.");

  const auto msg = press(head.children[2]);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->tag, MsgTag::clear_transcript);
  apply(msg);
  // This build replaces the tree, so g and head above must not be read from here on.
  build();
  ASSERT_EQ(screen().children.size(), 6u) << "legend and Clear go with the transcript";
  EXPECT_EQ(messageRow().children[0].text, "Transcript cleared");

  // Turning keeping off drops the transcript as well.
  m().transcriptText.set("Meet me at noon.");
  build();
  apply(toggle(group(keptGroup).children[3]));
  build();
  EXPECT_EQ(screen().children.size(), 6u);
}

TEST_F(MainSettingsTest, TheMessageRowShowsTheErrorElseTheStatusElseRoomBeforeApply) {
  struct Case {
    std::string_view error, status;
  };
  // The four combinations fix the order of precedence: an error hides a status, a status shows
  // when there is no error, and a spacer fills the place when there is neither.
  for (const Case c :
       {Case{"Too short — hold the key while you speak", "Settings applied"},
        Case{"Too short — hold the key while you speak", ""}, Case{"", "Settings applied"}, Case{"", ""}}) {
    m().errorText.set(c.error);
    m().statusText.set(c.status);
    build();
    const Widget& row = messageRow();
    const Widget& applyButton = row.children.back();
    EXPECT_EQ(applyButton.text, "Apply text fields");
    EXPECT_EQ(press(applyButton)->tag, MsgTag::apply_text_settings);
    if (!c.error.empty()) {
      // The icon, the error and the button; with a status or a spacer there is no icon and the row
      // has two children. The button is last in both, which is why it is read from the back.
      ASSERT_EQ(row.children.size(), 3u) << "only the error, with its icon";
      EXPECT_EQ(row.children[0].icon, "alert");
      EXPECT_EQ(row.children[1].text, c.error);
      EXPECT_EQ(row.children[1].grow, 1);
      EXPECT_TRUE(sameColor(row.children[1].textColor, row.children[0].textColor)) << "the warning colour, as its icon";
      // The hint under the language caption serves as a sample of the muted colour: the error must
      // differ from it, while the status further down must equal it.
      EXPECT_FALSE(sameColor(row.children[1].textColor, languageRow().children[0].children[1].textColor));
    } else {
      ASSERT_EQ(row.children.size(), 2u);
      const Widget& before = row.children[0];
      EXPECT_EQ(before.grow, 1) << "the button keeps the trailing edge";
      if (!c.status.empty()) {
        EXPECT_EQ(before.text, c.status);
        EXPECT_TRUE(sameColor(before.textColor, languageRow().children[0].children[1].textColor)) << "muted";
      } else {
        EXPECT_EQ(before.kind, WidgetKind::spacer);
      }
    }
  }
}

}  // namespace wrenly::test::main_settings_tests
