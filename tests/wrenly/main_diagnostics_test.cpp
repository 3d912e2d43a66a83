// The main window's diagnostics screen, built from the markup for models of
// its own: one status row per faculty with its value and its check, the
// panels that show only while they have something to say, and what its
// buttons send, applied to the update over the glue and a fresh stand-in
// session.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "standin/accessibility.hpp"
#include "standin/audio_input.hpp"
#include "standin/session_events.hpp"
#include "support/test_support.hpp"
#include "vorlin/app/finalize.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "wrenly/app_fixture.hpp"
#include "wrenly/main/tokens.hpp"
#include "wrenly/main_view_build.hpp"

namespace wrenly::test::diagnostics_tests {

using namespace wrenly::main;
using vorlin::Widget;
using vorlin::WidgetKind;
namespace ui = vorlin::ui;
namespace ax = vorlin::standin::accessibility;
namespace mic = vorlin::standin::audio_input;

// The colour tokens the screen names.
constexpr size_t kSurfaceSubtle = 2, kTextMuted = 5, kSuccess = 18, kWarning = 20;

// A text widget's text: its runs joined, or its plain text.
std::string textOf(const Widget& w) {
  if (w.spans.empty()) return std::string(w.text);
  std::string joined;
  for (const auto& s : w.spans) joined += s.text;
  return joined;
}

// The first widget of that kind whose text is `text`, depth first.
const Widget* findText(const Widget& w, WidgetKind kind, std::string_view text) {
  if (w.kind == kind && textOf(w) == text) return &w;
  for (const Widget& c : w.children) {
    if (const Widget* found = findText(c, kind, text)) return found;
  }
  return nullptr;
}

// One build of the main window for a model, finalised as the app does it.
struct Built : MainViewBuild {
  using MainViewBuild::MainViewBuild;
  // The screen's padded column inside its scroll; null when the tree does
  // not have the screen's shape.
  [[nodiscard]] const Widget* body() const {
    if (tree.root == nullptr || tree.root->children.size() != 3) return nullptr;
    const Widget& screen = tree.root->children[2];
    if (screen.kind != WidgetKind::column || screen.grow != 1 || screen.children.size() != 1) return nullptr;
    const Widget& scroll = screen.children[0];
    if (scroll.kind != WidgetKind::scroll || scroll.grow != 1 || scroll.children.size() != 1) return nullptr;
    return &scroll.children[0];
  }
  [[nodiscard]] bool coloured(const std::optional<vorlin::Color>& c, size_t token) const {
    const vorlin::Color& want = tokens.colors.slots[token];
    return c && c->r == want.r && c->g == want.g && c->b == want.b && c->a == want.a;
  }
  // What pressing the button with that caption sends (none without one).
  [[nodiscard]] std::optional<Msg> press(std::string_view caption) const {
    const Widget* b = body() == nullptr ? nullptr : findText(*body(), WidgetKind::button, caption);
    if (b == nullptr) return std::nullopt;
    return tree.msgForIntent<Msg>(b->id, {});
  }
};

// A model on the diagnostics screen; pages are large, so it lives in its own.
struct DiagnosticsModel {
  Model* m = vorlin::pageNew<Model>();
  DiagnosticsModel() {
    m->page = Page::diagnostics;
    m->backendLabel.set("macos");
  }
  ~DiagnosticsModel() { vorlin::pageDelete(m); }
  DiagnosticsModel(const DiagnosticsModel&) = delete;
  DiagnosticsModel& operator=(const DiagnosticsModel&) = delete;
};

struct Status {
  std::string_view value;
  bool ok;
};
constexpr std::array<std::string_view, 7> kLabels{
    "Platform backend", "Global hotkey", "Accessibility / input monitoring", "Microphone", "Transcription",
    "Cleanup",          "Language"};

// The status column: a separator, then each row followed by a separator;
// each row its label taking the free width, its value in one monospaced
// muted run, and its check or warning in a slot at least 20 wide.
void expectStatusRows(const Built& b, const std::array<Status, 7>& want, std::string_view name) {
  SCOPED_TRACE(name);
  const Widget* body = b.body();
  ASSERT_NE(body, nullptr);
  ASSERT_GE(body->children.size(), 2u);
  const Widget& rows = body->children[1];
  EXPECT_EQ(rows.kind, WidgetKind::column);
  EXPECT_EQ(rows.gap, 0);
  ASSERT_EQ(rows.children.size(), 15u);
  for (size_t i = 0; i < rows.children.size(); i += 2) EXPECT_EQ(rows.children[i].kind, WidgetKind::separator) << i;
  for (size_t r = 0; r < want.size(); ++r) {
    SCOPED_TRACE(kLabels[r]);
    const Widget& row = rows.children[2 * r + 1];
    ASSERT_EQ(row.kind, WidgetKind::row);
    EXPECT_EQ(row.gap, 10);
    EXPECT_EQ(row.padding[0], 9);
    ASSERT_EQ(row.children.size(), 3u);
    EXPECT_EQ(textOf(row.children[0]), kLabels[r]);
    EXPECT_EQ(row.children[0].grow, 1);
    const Widget& value = row.children[1];
    ASSERT_EQ(value.spans.size(), 1u);
    EXPECT_EQ(value.spans[0].text, want[r].value);
    EXPECT_TRUE(value.spans[0].mono);
    EXPECT_TRUE(b.coloured(value.textColor, kTextMuted));
    const Widget& slot = row.children[2];
    EXPECT_EQ(slot.minWidth, 20);
    ASSERT_EQ(slot.children.size(), 1u);
    const Widget& icon = slot.children[0];
    EXPECT_EQ(icon.kind, WidgetKind::icon);
    EXPECT_EQ(icon.icon, want[r].ok ? "check-circle" : "alert");
    EXPECT_TRUE(b.coloured(icon.textColor, want[r].ok ? kSuccess : kWarning));
  }
}

TEST(DiagnosticsScreen, EachStatusRowShowsItsValueAndCheck) {
  struct Case {
    std::string_view name;
    bool hotkeyBound, hasToken, cleanup;
    Hotkey hotkey;
    PermissionState accessibility, microphone;
    std::string_view language;
    std::array<Status, 7> rows;
  };
  using P = PermissionState;
  const Case cases[] = {
      // No registered key warns on the backend row too; the Language row
      // always checks, and reads auto-detect with no language set.
      {"nothing yet",
       false,
       false,
       false,
       {212, 0},
       P::notDecided,
       P::denied,
       "",
       {{{"macos", false},
         {"Right Option", false},
         {"Not decided yet", false},
         {"Denied", false},
         {"Wrenly", false},
         {"Off", false},
         {"auto-detect", true}}}},
      {"both not required",
       true,
       true,
       true,
       {212, 0},
       P::notRequired,
       P::notRequired,
       "de",
       {{{"macos", true},
         {"Right Option", true},
         {"Not required on this system", true},
         {"Not required on this system", true},
         {"Wrenly", true},
         {"On", true},
         {"de", true}}}},
      // A token is not enough: the key must be usable too. Such a key is
      // not registered, whatever the permissions say.
      {"token with a lone modifier and a flag",
       false,
       true,
       false,
       {212, 1},
       P::granted,
       P::granted,
       "en",
       {{{"macos", false},
         {"Shift+Right Option", false},
         {"Granted", true},
         {"Granted", true},
         {"Wrenly", false},
         {"Off", false},
         {"en", true}}}},
      {"token with no key",
       false,
       true,
       true,
       {0, 2},
       P::denied,
       P::notDecided,
       "",
       {{{"macos", false},
         {"Not set", false},
         {"Denied", false},
         {"Not decided yet", false},
         {"Wrenly", false},
         {"On", true},
         {"auto-detect", true}}}},
  };
  for (const Case& c : cases) {
    DiagnosticsModel d;
    ASSERT_NE(d.m, nullptr);
    Model& m = *d.m;
    m.hotkeyBound = c.hotkeyBound;
    m.hasToken = c.hasToken;
    m.settings.cleanupEnabled = c.cleanup;
    m.settings.hotkey = c.hotkey;
    m.accessibilityState = c.accessibility;
    m.microphoneState = c.microphone;
    m.settings.language.set(c.language);
    const Built b(m);
    expectStatusRows(b, c.rows, c.name);
  }
}

TEST(DiagnosticsScreen, PanelsShowOnlyWhileTheyHaveSomethingToSay) {
  struct Case {
    std::string_view hotkeyError, cleanupNote, error;
  };
  for (const Case c : {Case{"", "", ""}, Case{"Could not bind the hotkey (Invalid)", "", ""},
                       Case{"", "Cleaned up: 3 fillers removed", ""}, Case{"", "", "Too short"},
                       Case{"Hotkey gone", "Kept as spoken", "Wrenly answered with something unreadable"}}) {
    SCOPED_TRACE(std::string(c.hotkeyError) + "|" + std::string(c.cleanupNote) + "|" + std::string(c.error));
    DiagnosticsModel d;
    ASSERT_NE(d.m, nullptr);
    d.m->hotkeyErrorText.set(c.hotkeyError);
    d.m->cleanupNoteText.set(c.cleanupNote);
    d.m->errorText.set(c.error);
    const Built b(*d.m);
    const Widget* body = b.body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->kind, WidgetKind::column);
    EXPECT_EQ(body->padding[0], 20);
    EXPECT_EQ(body->gap, 16);
    // The section first, the status rows, the panels in order, the buttons last.
    const size_t panels = !c.hotkeyError.empty() + !c.cleanupNote.empty() + !c.error.empty();
    ASSERT_EQ(body->children.size(), 3 + panels);
    const Widget& section = body->children[0];
    ASSERT_EQ(section.children.size(), 2u);
    EXPECT_EQ(textOf(section.children[0]), "What this machine can do");
    EXPECT_EQ(textOf(section.children[1]),
              "Every faculty Wrenly Zudor needs, and whether the platform layer can provide it here.");
    size_t next = 2;
    if (!c.hotkeyError.empty()) {
      const Widget& panel = body->children[next++];
      EXPECT_TRUE(b.coloured(panel.background, kSurfaceSubtle));
      ASSERT_EQ(panel.children.size(), 3u);
      EXPECT_EQ(textOf(panel.children[0]), "Hotkey unavailable");
      EXPECT_TRUE(b.coloured(panel.children[0].textColor, kWarning));
      EXPECT_EQ(textOf(panel.children[1]), c.hotkeyError);
      ASSERT_EQ(panel.children[2].children.size(), 2u);
      EXPECT_EQ(textOf(panel.children[2].children[0]), "Retry");
      EXPECT_EQ(textOf(panel.children[2].children[1]), "Open the permission prompt");
    }
    if (!c.cleanupNote.empty()) {
      const Widget& note = body->children[next++];
      ASSERT_EQ(note.children.size(), 2u);
      ASSERT_EQ(note.children[0].spans.size(), 1u);
      EXPECT_EQ(note.children[0].spans[0].text, "LAST CLEANUP");
      EXPECT_TRUE(note.children[0].spans[0].mono);
      EXPECT_EQ(textOf(note.children[1]), c.cleanupNote);
    }
    if (!c.error.empty()) {
      const Widget& row = body->children[next++];
      ASSERT_EQ(row.children.size(), 2u);
      EXPECT_EQ(row.children[0].icon, "alert");
      EXPECT_TRUE(b.coloured(row.children[0].textColor, kWarning));
      EXPECT_EQ(textOf(row.children[1]), c.error);
      EXPECT_TRUE(b.coloured(row.children[1].textColor, kWarning));
    }
    const Widget& buttons = body->children[next];
    ASSERT_EQ(buttons.children.size(), 2u);
    EXPECT_EQ(textOf(buttons.children[0]), "Re-check permissions");
    EXPECT_EQ(textOf(buttons.children[1]), "Dictate now");
  }
}

TEST(DiagnosticsScreen, ButtonsSendTheirCases) {
  DiagnosticsModel d;
  ASSERT_NE(d.m, nullptr);
  d.m->hotkeyErrorText.set("Grant Accessibility / Input Monitoring, then press Retry");
  const Built b(*d.m);
  struct Case {
    std::string_view caption;
    MsgTag tag;
  };
  for (const Case c :
       {Case{"Retry", MsgTag::retry_hotkey}, Case{"Open the permission prompt", MsgTag::request_accessibility},
        Case{"Re-check permissions", MsgTag::refresh_permissions}, Case{"Dictate now", MsgTag::toggle_session}}) {
    const auto msg = b.press(c.caption);
    ASSERT_TRUE(msg.has_value()) << c.caption;
    EXPECT_EQ(msg->tag, c.tag) << c.caption;
  }
  // The header's Diagnostics button shows this screen as the current one.
  ASSERT_NE(b.tree.root, nullptr);
  const Widget* nav = findText(*b.tree.root, WidgetKind::button, "Diagnostics");
  ASSERT_NE(nav, nullptr);
  EXPECT_TRUE(nav->selected);
}

void ignoreReport(void*, uint32_t, int32_t) {}

// The screen's buttons pressed in a built tree and their messages given to
// the update, the tree built again after each.
class DiagnosticsFlow : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    vorlin::standin::session_events::resetRecords();
    ax::reset();
    mic::reset();
    ax::setTrusted(false);
    mic::setPacing(mic::Pacing::virtual_time);
    vorlin::test::writeFile(dir.file("source.wav"), vorlin::test::toneWave(2));
    mic::setSource(dir.file("source.wav"));
    ASSERT_EQ(wrenly_init(&ignoreReport, nullptr), WRENLY_OK);
    withServices(kServices);
    storeToken("wz1.token");
    m().hasToken = true;
    m().recordingPath.set(dir.file("take.wav"));
    send(MsgTag::show_diagnostics);
  }
  void TearDown() override {
    (void)wrenly_shutdown();
    AppFixture::TearDown();
    ax::reset();
    mic::reset();
  }
  // Presses the button in a fresh build and gives its message to the update.
  void press(std::string_view caption) {
    const Built b(m());
    const auto msg = b.press(caption);
    ASSERT_TRUE(msg.has_value()) << caption;
    update(m(), *msg, fx());
  }
  static inline const vorlin::platform::types::PlatformServices kServices = Services::table();
  vorlin::test::TempDir dir;
};

TEST_F(DiagnosticsFlow, TheHotkeyPanelsButtonsAndRecheckBindTheKeyOnceAccessibilityIsGranted) {
  constexpr std::string_view kGrant = "Grant Accessibility / Input Monitoring, then press Retry";
  EXPECT_EQ(m().page, Page::diagnostics);
  applyHotkey(m(), fx());
  {
    const Built b(m());
    ASSERT_NE(b.body(), nullptr);
    EXPECT_NE(findText(*b.body(), WidgetKind::text, "Hotkey unavailable"), nullptr);
    EXPECT_NE(findText(*b.body(), WidgetKind::text, kGrant), nullptr);
  }
  press("Retry");
  EXPECT_FALSE(m().hotkeyBound);
  EXPECT_EQ(m().hotkeyErrorText.view(), kGrant);
  press("Open the permission prompt");
  EXPECT_EQ(m().accessibilityState, PermissionState::denied);
  EXPECT_EQ(m().permissionNote.view(), "Checked just now - accessibility: Denied, microphone: Not decided yet");

  ax::setTrusted(true);
  mic::setAuthorization(mic::Authorization::authorized);
  press("Re-check permissions");
  EXPECT_TRUE(m().hotkeyBound);
  EXPECT_TRUE(m().hotkeyErrorText.empty());
  EXPECT_EQ(m().permissionNote.view(), "Checked just now - accessibility: Granted, microphone: Granted");
  const Built b(m());
  expectStatusRows(b,
                   {{{"", true},
                     {"Right Option", true},
                     {"Granted", true},
                     {"Granted", true},
                     {"Wrenly", true},
                     {"On", true},
                     {"auto-detect", true}}},
                   "granted");
  ASSERT_NE(b.body(), nullptr);
  EXPECT_EQ(findText(*b.body(), WidgetKind::text, "Hotkey unavailable"), nullptr);

  // Retry in a fresh failure clears the error once the key binds.
  ax::setTrusted(false);
  (void)wrenly_shutdown();
  ASSERT_EQ(wrenly_init(&ignoreReport, nullptr), WRENLY_OK);
  applyHotkey(m(), fx());
  ASSERT_EQ(m().hotkeyErrorText.view(), kGrant);
  ax::setTrusted(true);
  press("Retry");
  EXPECT_TRUE(m().hotkeyBound);
  EXPECT_TRUE(m().hotkeyErrorText.empty());
}

TEST_F(DiagnosticsFlow, DictateNowStartsATakeAndASecondPressEndsIt) {
  ax::setTrusted(true);
  mic::setAuthorization(mic::Authorization::authorized);
  press("Dictate now");
  EXPECT_EQ(m().sessionState, SessionState::recording);
  ASSERT_TRUE(mic::advance(400));
  press("Dictate now");
  EXPECT_EQ(m().sessionState, SessionState::transcribing);
}

}  // namespace wrenly::test::diagnostics_tests
