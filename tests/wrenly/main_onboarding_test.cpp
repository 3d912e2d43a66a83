// The onboarding screen of the main window as the app builds it for a
// model: each step's texts and controls, the edge cases of its bindings,
// the message every control sends, and presses walked through the update
// and built again.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/accessibility.hpp"
#include "standin/session_events.hpp"
#include "vorlin/app/finalize.hpp"
#include "vorlin/app/loop.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/glue_app.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/main/tokens.hpp"
#include "wrenly/main_view_build.hpp"

namespace wrenly::test::onboarding_tests {

using namespace wrenly::main;
using vorlin::Widget;
using vorlin::WidgetKind;
using UiApp = vorlin::runtime::ui_app::UiAppWithFeatures<Model, Msg>;
namespace ax = vorlin::standin::accessibility;
namespace hk = core::hotkey;

// The order matters: position i is compared with row i of the list, with the index its message
// carries and with the choice at i. F13 at 3, for example, is the row that binds {13, 0}.
constexpr std::string_view kPresetNames[] = {"Right Option", "Right Control",        "Right Command",
                                             "F13",          "Control+Option+Space", "Control+Option+Shift+V"};

// One build of the main window, finalised as the app finalises it.
struct Built : MainViewBuild {
  using MainViewBuild::MainViewBuild;
  // The root holds the header, its separator and the screen: a scroll over
  // the step area, a separator and the footer.
  [[nodiscard]] const Widget& screen() const { return tree.root->children[2]; }
  // Two steps down: the first child of the screen is the scroll, and the step area is the child
  // inside it.
  [[nodiscard]] const Widget& stepArea() const { return screen().children[0].children[0]; }
  [[nodiscard]] const Widget& footer() const { return screen().children[2]; }
  // The one step block shown.
  [[nodiscard]] const Widget& step() const {
    // ASSERT needs a function returning void, so a wrong count is reported here and the first
    // block is returned all the same.
    EXPECT_EQ(stepArea().children.size(), 1u);
    return stepArea().children[0];
  }
  // Looks up the message without running the update, so the model stays as it was. A widget that
  // sends nothing gives nullopt, which compares unequal to any tag. A disabled button still gives
  // its tag, as the footer test relies on.
  [[nodiscard]] std::optional<MsgTag> press(const Widget& w) const {
    const auto msg = tree.msgForIntent<Msg>(w.id, {});
    if (!msg) return std::nullopt;
    return msg->tag;
  }
};

// Walks depth first and adds a parent before its children, so the results come in tree order. The
// pointers lead into the tree and are good only while its Built lives.
void collect(const Widget& w, WidgetKind kind, std::vector<const Widget*>& out) {
  if (w.kind == kind) out.push_back(&w);
  for (const Widget& c : w.children) collect(c, kind, out);
}
// `within` itself is included when it has the kind asked for.
std::vector<const Widget*> all(const Widget& within, WidgetKind kind) {
  std::vector<const Widget*> out;
  collect(within, kind, out);
  return out;
}
// The texts of the text widgets under `within`, in order.
std::vector<std::string_view> textsOf(const Widget& within) {
  std::vector<std::string_view> out;
  for (const Widget* w : all(within, WidgetKind::text)) out.push_back(w->text);
  return out;
}
// Returns the first button in tree order whose caption matches exactly, or nullptr if there is
// none, so a test can also use it to ask whether a button is shown.
const Widget* buttonOf(const Widget& within, std::string_view caption) {
  for (const Widget* w : all(within, WidgetKind::button)) {
    if (w->text == caption) return w;
  }
  return nullptr;
}
std::vector<std::string_view> captionsOf(const Widget& within) {
  std::vector<std::string_view> out;
  for (const Widget* w : all(within, WidgetKind::button)) out.push_back(w->text);
  return out;
}
// Looks at icon widgets only; an icon set on a widget of another kind is not listed.
std::vector<std::string_view> iconsOf(const Widget& within) {
  std::vector<std::string_view> out;
  for (const Widget* w : all(within, WidgetKind::icon)) out.push_back(w->icon);
  return out;
}

class OnboardingTest : public GlueAppTest {
 protected:
  void SetUp() override {
    GlueAppTest::SetUp();
    // Set after the base class has finished its own set-up, so that the third child of the root is
    // the onboarding screen in each build until an update changes the page.
    app->model.page = Page::setup;
  }
  Model& m() { return app->model; }
  // Builds from the model as it stands at the call, so a test changes the model first and builds
  // again after each change it wants to see.
  std::unique_ptr<Built> build() { return std::make_unique<Built>(m()); }
  // Presses `w` of `b` and hands its message to the update.
  void pressAndUpdate(const Built& b, const Widget* w) {
    // A failed ASSERT leaves only this helper, not the calling test. `w` must belong to `b`,
    // because its id is looked up in that tree.
    ASSERT_NE(w, nullptr);
    const auto msg = b.tree.msgForIntent<Msg>(w->id, {});
    ASSERT_TRUE(msg.has_value());
    update(m(), *msg, app->effects);
  }
};

TEST_F(OnboardingTest, ThePermissionRowsFollowTheirStates) {
  using P = PermissionState;
  struct Case {
    P accessibility, microphone;
    bool accessibilityCheck, microphoneCheck;
  };
  // Between them the four pairs put each permission through each of its states. notRequired earns
  // the check just as granted does, while denied keeps the Grant button just as notDecided does.
  const Case cases[] = {
      {P::notDecided, P::notDecided, false, false},
      {P::notRequired, P::granted, true, true},
      {P::granted, P::denied, true, false},
      {P::denied, P::notRequired, false, true},
  };
  constexpr std::string_view kAdvice =
      "macOS shows each prompt once per build. If nothing appears, add Wrenly Zudor by hand in System Settings, "
      "then press Re-check.";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.accessibility) << "/" << int(c.microphone));
    m().accessibilityState = c.accessibility;
    m().microphoneState = c.microphone;
    const auto b = build();
    const Widget& step = b->step();
    ASSERT_EQ(step.children.size(), 3u) << "section, rows and the line under them; no note";
    EXPECT_EQ(textsOf(step.children[0]),
              (std::vector<std::string_view>{
                  "Grant two permissions",
                  "Wrenly Zudor has to notice one key while you are working in another app, and it has to hear "
                  "your microphone. Nothing is recorded until you hold the key."}));
    // Separator, row, separator, row, separator.
    const Widget& rows = step.children[1];
    ASSERT_EQ(rows.children.size(), 5u);
    struct Row {
      // Refers into the tree of `b`, which outlives the table within one pass of the loop.
      const Widget& row;
      bool check;
      std::vector<std::string_view> texts;
      MsgTag grant;
    };
    const Row expected[] = {
        {rows.children[1],
         c.accessibilityCheck,
         {"Accessibility", "Lets Wrenly Zudor see your hold-to-talk key and send one paste keystroke."},
         MsgTag::request_accessibility},
        {rows.children[3],
         c.microphoneCheck,
         {"Microphone", "Recording starts when you hold your key and stops the moment you let go."},
         MsgTag::request_microphone},
    };
    for (const Row& r : expected) {
      ASSERT_EQ(r.row.children.size(), 2u);
      EXPECT_EQ(textsOf(r.row), r.texts);
      const Widget& trailing = r.row.children[1];
      // The trailing cell has the same minimum width whether it holds the check or the Grant
      // button.
      EXPECT_EQ(trailing.minWidth, 76.f);
      if (r.check) {
        EXPECT_EQ(iconsOf(trailing), std::vector<std::string_view>{"check-circle"});
        EXPECT_TRUE(captionsOf(trailing).empty());
      } else {
        EXPECT_TRUE(iconsOf(trailing).empty());
        EXPECT_EQ(captionsOf(trailing), std::vector<std::string_view>{"Grant"});
        EXPECT_EQ(b->press(trailing.children[0]), r.grant);
      }
    }
    // One missing permission is enough for the advice: granted with denied gives false, so the
    // line shows the advice and no check.
    const bool both = c.accessibilityCheck && c.microphoneCheck;
    const Widget& line = step.children[2];
    EXPECT_EQ(textsOf(line), std::vector<std::string_view>{both ? "Both granted. Nothing else to do here." : kAdvice});
    EXPECT_EQ(iconsOf(line), both ? std::vector<std::string_view>{"check-circle"} : std::vector<std::string_view>{});
    // Re-check is offered even when both permissions are granted.
    ASSERT_NE(buttonOf(line, "Re-check"), nullptr);
    EXPECT_EQ(b->press(*buttonOf(line, "Re-check")), MsgTag::refresh_permissions);
  }
}

TEST_F(OnboardingTest, ThePermissionNoteShowsOnlyWhenThereIsOne) {
  // The note is added as a fourth child after the line with Re-check, so the positions of the
  // blocks before it do not move.
  m().permissionNote.set("Checked just now - accessibility: Granted, microphone: Denied");
  const auto b = build();
  const Widget& step = b->step();
  ASSERT_EQ(step.children.size(), 4u);
  EXPECT_EQ(step.children[3].text, "Checked just now - accessibility: Granted, microphone: Denied");
}

// Back from the second step on; Continue, or Finish on the last step,
// disabled exactly while the update would refuse it.
TEST_F(OnboardingTest, TheFooterFollowsTheStepAndWhetherItIsDone) {
  struct Case {
    OnboardingStep step;
    bool token;
    Hotkey key;
    std::string_view primary;
    bool disabled;
  };
  using S = OnboardingStep;
  // Each step is held back by its own condition alone. Permissions lets the user on with neither
  // token nor key. The key step wants a usable key and ignores the token: 212 alone passes, 212
  // with Shift does not, 200 with Control and Option does. Connect wants the token and ignores the
  // key, so {0, 0} can finish.
  const Case cases[] = {
      {S::permissions, false, {0, 0}, "Continue", false},
      {S::key, true, {0, hk::kShift}, "Continue", true},
      {S::key, true, {212, hk::kShift}, "Continue", true},
      {S::key, true, {212, 0}, "Continue", false},
      {S::key, false, {200, hk::kControl | hk::kOption}, "Continue", false},
      {S::connect, false, {212, 0}, "Finish", true},
      {S::connect, true, {0, 0}, "Finish", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.step) << " token " << c.token << " key " << c.key.code);
    m().onboardingStep = c.step;
    m().hasToken = c.token;
    m().settings.hotkey = c.key;
    // Each case is built without and with an error. The key step, for example, has three footer
    // children without one (Back, spacer, primary) and four with it.
    for (const std::string_view error : {std::string_view{}, std::string_view{"The service could not be reached"}}) {
      m().errorText.set(error);
      const auto b = build();
      const Widget& footer = b->footer();
      const bool back = c.step != S::permissions;
      ASSERT_EQ(footer.children.size(), (back ? 3u : 2u) + (error.empty() ? 0u : 1u));
      if (back) {
        EXPECT_EQ(b->press(footer.children[0]), MsgTag::step_back);
      }
      // Without Back the spacer moves to the front, and the error text follows it at position 1
      // instead of 2.
      const size_t spacer = back ? 1 : 0;
      EXPECT_EQ(footer.children[spacer].kind, WidgetKind::spacer);
      if (!error.empty()) {
        EXPECT_EQ(footer.children[spacer + 1].text, error) << "between the spacer and the primary button";
      }
      const Widget& primary = footer.children.back();
      EXPECT_EQ(captionsOf(footer).back(), c.primary);
      EXPECT_EQ(primary.disabled != 0, c.disabled);
      // Checked for disabled buttons too: disabling does not take the message away, so the update
      // has to refuse it by itself.
      EXPECT_EQ(b->press(primary), c.primary == "Finish" ? MsgTag::finish_onboarding : MsgTag::step_next);
    }
  }
}

// The key panel: the bound key while not listening (or the unsupported
// line), the listening line until a usable key arrives, then its label.
TEST_F(OnboardingTest, TheKeyPanelFollowsTheCapture) {
  using C = CaptureState;
  struct Case {
    C state;
    bool present;
    Hotkey candidate;
    std::vector<std::string_view> texts;
    std::vector<std::string_view> buttons;
    bool useDisabled;
  };
  constexpr std::string_view kAdvice = "Press another key to change your mind. Nothing is bound until you accept it.";
  // A candidate counts only while listening, so the {13, 0} left over in the off state is not
  // shown. While listening, 212 with Shift, code 0, and a code whose present flag is false all
  // keep the listening line and a disabled Use this key. Only 200 with Control and Option replaces
  // the line with its label and enables the button.
  const Case cases[] = {
      {C::off, true, {13, 0}, {"Not set", "Currently bound."}, {"Press a different key"}, false},
      {C::unavailable, false, {}, {"Not set", "Currently bound.", "This system cannot watch keys."}, {}, false},
      {C::listening, false, {}, {"Listening — press the key now", kAdvice}, {"Cancel", "Use this key"}, true},
      {C::listening,
       true,
       {212, hk::kShift},
       {"Listening — press the key now", kAdvice},
       {"Cancel", "Use this key"},
       true},
      {C::listening, true, {0, 0}, {"Listening — press the key now", kAdvice}, {"Cancel", "Use this key"}, true},
      {C::listening, false, {13, 0}, {"Listening — press the key now", kAdvice}, {"Cancel", "Use this key"}, true},
      {C::listening,
       true,
       {200, hk::kControl | hk::kOption},
       {"Control+Option+Space", kAdvice},
       {"Cancel", "Use this key"},
       false},
  };
  m().onboardingStep = OnboardingStep::key;
  // With no key bound, the panel reads "Not set" whenever it shows the bound key.
  m().settings.hotkey = {0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.state) << " " << c.present << " " << c.candidate.code);
    m().captureState = c.state;
    m().captureHasCandidate = c.present;
    m().captureCandidate = c.candidate;
    const auto b = build();
    const Widget& panel = b->step().children[1];
    EXPECT_EQ(textsOf(panel), c.texts);
    EXPECT_EQ(captionsOf(panel), c.buttons);
    const struct {
      std::string_view caption;
      MsgTag msg;
    } kSends[] = {{"Press a different key", MsgTag::start_key_capture},
                  {"Cancel", MsgTag::cancel_key_capture},
                  {"Use this key", MsgTag::accept_key_capture}};
    for (const auto& s : kSends) {
      // A missing button is skipped here, since the captions were already compared with the
      // expected list above.
      if (const Widget* w = buttonOf(panel, s.caption)) {
        EXPECT_EQ(b->press(*w), s.msg) << s.caption;
      }
    }
    // useDisabled has a meaning only in the listening cases; in the others the button is not shown
    // and the value is not read.
    if (const Widget* use = buttonOf(panel, "Use this key")) {
      EXPECT_EQ(use->disabled != 0, c.useDisabled);
    }
    // The number of blocks is the same in each capture state, which is what lets other tests find
    // the presets at 2 and the try-it block at 3.
    EXPECT_EQ(b->step().children.size(), 4u) << "section, key panel, presets, try-it";
  }
  // The candidate's label whatever the state.
  m().captureState = C::off;
  m().captureCandidate = {13, hk::kCommand};
  EXPECT_EQ(m().captureLabel().view(), "Command+F13");
  // Code 0 wins over its modifiers: Command without a key is still "Not set", not a bare
  // "Command+".
  m().captureCandidate = {0, hk::kCommand};
  EXPECT_EQ(m().captureLabel().view(), "Not set");
}

// Six rows in the table's order, each sending its index; the flap on the
// one preset equal to the bound key in its code and low four modifier bits.
TEST_F(OnboardingTest, PresetRowsSendTheirIndexAndFlagTheBoundKey) {
  struct Case {
    Hotkey bound;
    int selected;  // -1: none
  };
  // Code and modifiers must both match: 212 with Shift selects nothing, and neither does 200 with
  // Control alone. The added 16 lies above the low four bits and is dropped, so that key still
  // selects row 4.
  const Case cases[] = {
      {{0, 0}, -1},
      {{212, 0}, 0},
      {{212, hk::kShift}, -1},
      {{13, 0}, 3},
      {{200, hk::kControl | hk::kOption}, 4},
      {{200, hk::kControl | hk::kOption | 16}, 4},
      {{200, hk::kControl}, -1},
      {{121, hk::kShift | hk::kControl | hk::kOption}, 5},
  };
  m().onboardingStep = OnboardingStep::key;
  // Holds the row ids of the first case, where nothing is selected, as the measure for the later
  // cases.
  std::vector<uint64_t> firstIds;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bound.code << "+" << c.bound.modifiers);
    m().settings.hotkey = c.bound;
    const auto b = build();
    const Widget& presets = b->step().children[2];
    ASSERT_EQ(presets.children.size(), 2u);
    EXPECT_EQ(textsOf(presets.children[0]), std::vector<std::string_view>{"OR PICK A KNOWN-GOOD ONE"});
    const Widget& list = presets.children[1];
    // Six rows with a separator before each make 12, and the closing one makes 13. Separators
    // therefore sit at even positions and row i at 2 * i + 1, so F13, row 3, is child 7.
    ASSERT_EQ(list.children.size(), 13u) << "a separator before each row and one after the last";
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(list.children[2 * i].kind, WidgetKind::separator);
      const Widget& row = list.children[2 * i + 1];
      // A row is a panel that sends a message, not a button, so buttonOf and captionsOf do not
      // find it and tests reach it by position.
      ASSERT_EQ(row.kind, WidgetKind::panel);
      EXPECT_EQ(row.accessibilityLabel, kPresetNames[i]);
      const bool selected = static_cast<int>(i) == c.selected;
      std::vector<std::string_view> texts{kPresetNames[i]};
      // The selected row differs from the others by this one extra text after its name.
      if (selected) texts.push_back("Selected");
      EXPECT_EQ(textsOf(row), texts) << i;
      const auto msg = b->tree.msgForIntent<Msg>(row.id, {});
      ASSERT_TRUE(msg.has_value());
      EXPECT_EQ(msg->tag, MsgTag::choose_hotkey);
      // The rows share one tag, so the index is what tells the update which preset was chosen.
      EXPECT_EQ(msg->index, i);
      ids.push_back(row.id);
    }
    EXPECT_EQ(list.children[12].kind, WidgetKind::separator);
    // The rows keep their identity whichever is selected.
    if (firstIds.empty()) firstIds = ids;
    EXPECT_EQ(ids, firstIds);
  }
}

TEST_F(OnboardingTest, TheHotkeyErrorTakesThePlaceOfTheTryItBlock) {
  m().onboardingStep = OnboardingStep::key;
  // Any text here swaps the block at position 3 for an error row with Retry; the key panel and the
  // presets stay where they are.
  m().hotkeyErrorText.set("Grant Accessibility / Input Monitoring, then press Retry");
  const auto b = build();
  const Widget& error = b->step().children[3];
  EXPECT_EQ(error.kind, WidgetKind::row);
  EXPECT_EQ(iconsOf(error), std::vector<std::string_view>{"alert"});
  EXPECT_EQ(textsOf(error), std::vector<std::string_view>{"Grant Accessibility / Input Monitoring, then press Retry"});
  ASSERT_NE(buttonOf(error, "Retry"), nullptr);
  EXPECT_EQ(b->press(*buttonOf(error, "Retry")), MsgTag::retry_hotkey);
  // The whole step is searched, so the level bar must be gone and not merely moved elsewhere.
  EXPECT_TRUE(all(b->step(), WidgetKind::progress).empty());
}

// The newest level sample (the slot before the next write, slot 43 after a
// wrap) and whether the take's peak was heard (strictly above 0.02).
TEST_F(OnboardingTest, TheTryItBlockShowsTheNewestLevelAndWhetherItWasHeard) {
  struct Case {
    uint64_t nextWrite;
    size_t newest;
    float peak;
    bool heard;
  };
  // A next write of 5 means slot 4 is the newest. At 0 the slot before is the last one, 43,
  // instead of an index below zero. A peak of exactly 0.02 is not yet heard, while 0.0201 is.
  const Case cases[] = {
      {0, 43, 0.02f, false},
      {5, 4, 0.0201f, true},
      {1, 0, 0, false},
      {43, 42, 1, true},
  };
  m().onboardingStep = OnboardingStep::key;
  m().settings.hotkey = {200, hk::kControl | hk::kOption};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nextWrite);
    // Gives each slot its own value, so a reading from the wrong slot cannot pass by chance: slot
    // 4 holds about 0.04 and slot 43 about 0.43.
    for (size_t i = 0; i < kWaveformLength; ++i) m().waveform[i] = 0.01f * static_cast<float>(i);
    m().waveformIndex = c.nextWrite;
    m().peakLevel = c.peak;
    EXPECT_EQ(m().inputLevel(), m().waveform[c.newest]);
    const auto b = build();
    const Widget& tryIt = b->step().children[3];
    ASSERT_EQ(tryIt.children.size(), 4u);
    const auto levels = all(tryIt, WidgetKind::progress);
    ASSERT_EQ(levels.size(), 1u);
    // The bar must carry the sample unchanged, so the floats are compared exactly.
    EXPECT_EQ(levels[0]->value, m().waveform[c.newest]);
    EXPECT_EQ(levels[0]->accessibilityLabel, "Input level");
    const std::string_view line = c.heard ? "The key works and the microphone is hearing you."
                                          : "Hold the key and say something; the bar should move.";
    EXPECT_EQ(textsOf(tryIt),
              (std::vector<std::string_view>{"TRY IT", "Hold Control+Option+Space anywhere to dictate.", line}));
    EXPECT_EQ(iconsOf(tryIt),
              c.heard ? std::vector<std::string_view>{"check-circle"} : std::vector<std::string_view>{});
  }
}

// The spinner line while a request runs, whatever the token; then the
// check, or the account note with Try again.
TEST_F(OnboardingTest, TheConnectStepFollowsTheAccount) {
  using A = AccountState;
  struct Case {
    A account;
    bool token;
    std::string_view note;
    std::vector<std::string_view> texts;
    std::vector<std::string_view> icons;
    bool tryAgain;
  };
  // Busy is looked at first: it hides both the token's check and the note "kept". Idle with a
  // token shows the check and leaves the note out. A failure with an empty note still has its text
  // widget, which is why one empty string is expected and not an empty list.
  const Case cases[] = {
      {A::busy, true, "", {"Connecting…"}, {}, false},
      {A::busy, false, "kept", {"Connecting…"}, {}, false},
      {A::idle, true, "kept", {}, {"check-circle"}, false},
      {A::failed, false, "", {""}, {}, true},
      {A::failed, false, "Wrenly could not be reached", {"Wrenly could not be reached"}, {}, true},
  };
  m().onboardingStep = OnboardingStep::connect;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.account) << " " << c.token << " " << c.note);
    m().accountState = c.account;
    m().hasToken = c.token;
    m().accountNote.set(c.note);
    const auto b = build();
    const Widget& step = b->step();
    ASSERT_EQ(step.children.size(), 3u) << "section, the account line, separator";
    EXPECT_EQ(textsOf(step.children[0])[0], "You are connected");
    EXPECT_EQ(textsOf(step.children[0])[1],
              "Transcription and cleanup run on Wrenly. There is no API key to obtain and no account to create — "
              "your recording is uploaded for the length of one request, and nothing else leaves this machine.");
    const Widget& line = step.children[1];
    EXPECT_EQ(textsOf(line), c.texts);
    EXPECT_EQ(iconsOf(line), c.icons);
    EXPECT_EQ(all(line, WidgetKind::spinner).size(), c.account == A::busy ? 1u : 0u);
    if (c.tryAgain) {
      ASSERT_NE(buttonOf(line, "Try again"), nullptr);
      EXPECT_EQ(b->press(*buttonOf(line, "Try again")), MsgTag::refresh_account);
    } else {
      EXPECT_TRUE(captionsOf(line).empty());
    }
    EXPECT_EQ(step.children[2].kind, WidgetKind::separator);
    // Finish depends on the token alone. In the first case it is enabled while the account is
    // still busy.
    EXPECT_EQ(b->footer().children.back().disabled != 0, !c.token);
  }
}

// Presses handed to the update and the screen built again.
TEST_F(OnboardingTest, PressesWalkTheStepsThroughTheUpdate) {
  // The other tests of this fixture only build the screen; this one sends presses through the
  // update with the app's effects, so the glue is initialised first.
  ASSERT_EQ(wrenly_init(nullptr, nullptr), WRENLY_OK);
  // Starts without a key, so that the key step is blocked until a preset is chosen.
  m().settings.hotkey = {0, 0};
  {
    // Each block makes its own build and drops it after the press, because the update changes the
    // model and the old tree would still show the state before it.
    const auto b = build();
    pressAndUpdate(*b, &b->footer().children.back());
  }
  ASSERT_EQ(m().onboardingStep, OnboardingStep::key);
  {
    const auto b = build();
    EXPECT_NE(buttonOf(b->footer(), "Continue")->disabled, 0) << "no key bound yet";
    // The path runs from the presets (2) to their list (1) and to row 3 at position 2 * 3 + 1 = 7.
    pressAndUpdate(*b, &b->step().children[2].children[1].children[7]);  // F13
  }
  EXPECT_EQ(m().settings.hotkey, (Hotkey{13, 0}));
  {
    // Choosing the preset binds it at once, with no accept step: the panel names it, its row is
    // flagged and Continue is enabled.
    const auto b = build();
    EXPECT_EQ(textsOf(b->step().children[1])[0], "F13");
    EXPECT_EQ(textsOf(b->step().children[2].children[1].children[7]),
              (std::vector<std::string_view>{"F13", "Selected"}));
    EXPECT_EQ(buttonOf(b->footer(), "Continue")->disabled, 0);
    pressAndUpdate(*b, buttonOf(b->step(), "Press a different key"));
  }
  EXPECT_EQ(m().captureState, CaptureState::listening);
  {
    const auto b = build();
    EXPECT_EQ(textsOf(b->step().children[1])[0], "Listening — press the key now");
    pressAndUpdate(*b, buttonOf(b->step(), "Cancel"));
  }
  EXPECT_EQ(m().captureState, CaptureState::off);
  {
    const auto b = build();
    // Moving on from here needs a usable key, so this also shows that the cancelled capture left
    // F13 bound.
    pressAndUpdate(*b, buttonOf(b->footer(), "Continue"));
  }
  ASSERT_EQ(m().onboardingStep, OnboardingStep::connect);
  {
    const auto b = build();
    // The button is disabled in this build but its message is still found and handed over, so it
    // is the update that keeps the page on setup.
    pressAndUpdate(*b, buttonOf(b->footer(), "Finish"));
    EXPECT_EQ(m().page, Page::setup) << "no device token: Finish is refused";
    // Set after the refused press; the next block builds again and so sees the token.
    m().hasToken = true;
  }
  {
    const auto b = build();
    pressAndUpdate(*b, buttonOf(b->footer(), "Finish"));
  }
  EXPECT_EQ(m().page, Page::settings);
  EXPECT_TRUE(m().settings.onboarded);
}

// When the arena runs out the preset list is empty and a name that cannot
// be copied is empty, neither marking the build; the hint falls back to a
// fixed text.
TEST(OnboardingBindings, OutOfRoomGivesEmptyPresetsAndTheFixedHint) {
  // Memory from pageNew has to go back through pageDelete, as the last line of the test does.
  auto* model = vorlin::pageNew<Model>();
  ASSERT_NE(model, nullptr);
  model->settings.hotkey = {212, 0};
  {
    vorlin::ui::Arena arena;
    vorlin::ui::Ui ui(arena);
    // Counts from this call, so 1 is the very next allocation. For hotkeyChoices that is the list
    // itself, and the result is empty.
    arena.failNthAllocation(1);
    EXPECT_TRUE(model->hotkeyChoices(ui).empty());
    EXPECT_FALSE(ui.outOfMemory());
    // This time the list gets its memory and the first name does not. Only that one allocation
    // fails: the names from index 1 on are copied as usual, and choice 0 keeps its selected flag
    // because {212, 0} is bound.
    arena.failNthAllocation(2);
    const auto choices = model->hotkeyChoices(ui);
    ASSERT_EQ(choices.size(), 6u);
    EXPECT_EQ(choices[0].name, "");
    EXPECT_TRUE(choices[0].selected);
    for (size_t i = 1; i < 6; ++i) {
      EXPECT_EQ(choices[i].index, i);
      EXPECT_EQ(choices[i].name, kPresetNames[i]);
      EXPECT_FALSE(choices[i].selected);
    }
    // The shortage leaves no mark on `ui`, so code using the choices has to cope with an empty
    // list or name without being warned.
    EXPECT_FALSE(ui.outOfMemory());
  }
  {
    vorlin::ui::Arena arena;
    vorlin::ui::Ui ui(arena);
    // The first call has room and names the bound key. The failure is armed only after it, so the
    // same model then gives the fixed text.
    EXPECT_EQ(model->dictationHint(ui), "Hold Right Option anywhere to dictate.");
    arena.failNthAllocation(1);
    EXPECT_EQ(model->dictationHint(ui), "Hold your key anywhere to dictate.");
  }
  vorlin::pageDelete(model);
}

}  // namespace wrenly::test::onboarding_tests
