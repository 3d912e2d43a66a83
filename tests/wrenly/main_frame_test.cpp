// The main window's frame: the header with the readiness line and the
// navigation, the separator and one screen; the header's buttons and what
// the update does with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlin/app/finalize.hpp"
#include "wrenly/app_fixture.hpp"
#include "wrenly/main/tokens.hpp"
#include "wrenly/main_view_build.hpp"

namespace wrenly::test::main_frame_tests {

using main::Msg;
using main::MsgTag;
using main::Page;

// Each test sets fields of m() first and then calls build(), because a tree shows the model as it
// was when the tree was built.
class MainFrameTest : public AppFixture {
 protected:
  // The main view as the app builds it, finalised with the app's tokens.
  const vorlin::ui::Tree& build() {
    // The old build is dropped before the new one is made. The returned reference is to the member
    // tree, which the next call overwrites, so widget references taken from one build must not be
    // used after another.
    built.reset();
    built.emplace(m());
    tree = built->tree;
    return tree;
  }
  // Reads tree.root without a null check, so build() has to have succeeded first.
  const vorlin::Widget& header() { return tree.root->children[0]; }
  std::string_view readiness() { return header().children[1].children[1].text; }

  // Keeps the build that tree was copied from alive while a test walks the widgets.
  std::optional<MainViewBuild> built;
  vorlin::ui::Tree tree;
};

TEST_F(MainFrameTest, TheRootHoldsTheHeaderTheSeparatorAndOneScreen) {
  for (const Page page : {Page::vocabulary, Page::setup, Page::settings, Page::diagnostics}) {
    m().page = page;
    const vorlin::ui::Tree& t = build();
    ASSERT_NE(t.root, nullptr);
    ASSERT_EQ(t.root->children.size(), 3u) << int(page);
    EXPECT_EQ(t.root->children[1].kind, vorlin::WidgetKind::separator);
    const vorlin::Widget& h = header();
    EXPECT_EQ(h.children[0].icon, "app:logo");
    EXPECT_EQ(h.children[1].children[0].text, "Wrenly Zudor");
    ASSERT_EQ(h.children[1].children[0].spans.size(), 1u);
    EXPECT_EQ(h.children[1].children[0].spans[0].weight, 2);
    // The setup page leaves the header with two children, so the loop must go on before
    // children[2] is read.
    if (page == Page::setup) {
      EXPECT_EQ(h.children.size(), 2u) << "onboarding shows no navigation";
      continue;
    }
    ASSERT_EQ(h.children.size(), 3u);
    const vorlin::Widget& nav = h.children[2];
    ASSERT_EQ(nav.children.size(), 4u);
    const std::vector<std::string_view> captions = {"Settings", "Vocabulary", "Diagnostics", "Setup"};
    // Adds up the selected flags, so a sum of 1 rules out both no highlight and two at once.
    int selected = 0;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(nav.children[i].text, captions[i]);
      selected += nav.children[i].selected;
    }
    EXPECT_EQ(selected, 1) << int(page);
    EXPECT_EQ(nav.children[3].selected, 0) << "Setup is never shown selected";
  }
}

TEST_F(MainFrameTest, TheReadinessLineFollowsTheTokenAndTheKey) {
  struct Case {
    bool token;
    uint32_t code, modifiers;
    std::string_view line;
  };
  // The missing token wins over the key: without it, 212 with no modifiers still reads as
  // connecting. With a token the key decides, and 212 with modifiers 1 is turned down just like
  // code 0.
  for (const Case c :
       {Case{false, 212, 0, "Connecting to Wrenly…"}, Case{false, 0, 0, "Connecting to Wrenly…"},
        Case{true, 212, 0, "Ready to dictate"}, Case{true, 212, 1, "Choose a hold-to-talk key to start"},
        Case{true, 0, 0, "Choose a hold-to-talk key to start"}, Case{true, 110, 8, "Ready to dictate"}}) {
    m().page = Page::settings;
    m().hasToken = c.token;
    m().settings.hotkey = {c.code, c.modifiers};
    build();
    EXPECT_EQ(readiness(), c.line) << c.token << " " << c.code << " " << c.modifiers;
  }
}

TEST_F(MainFrameTest, SharedBindingsReadThePermissionBitAndTheUnsetKey) {
  for (const auto& [state, ok] : {std::pair{main::PermissionState::notDecided, false},
                                  {main::PermissionState::granted, true},
                                  {main::PermissionState::denied, false},
                                  {main::PermissionState::notRequired, true}}) {
    m().accessibilityState = state;
    m().microphoneState = state;
    EXPECT_EQ(m().accessibilityOk(), ok);
    EXPECT_EQ(m().microphoneOk(), ok);
  }
  // Code 0 means unset whatever the modifiers, so 15 adds no prefix to the label.
  m().settings.hotkey = {0, 15};
  EXPECT_EQ(m().hotkeyLabel().view(), "Not set");
  m().settings.hotkey = {212, 2};
  EXPECT_EQ(m().hotkeyLabel().view().substr(0, 8), "Control+");
}

TEST_F(MainFrameTest, TheNavigationButtonsSendTheirMessagesAndSwitchTheScreen) {
  struct Case {
    size_t button;
    MsgTag tag;
    Page page;
  };
  for (const Case c :
       {Case{0, MsgTag::show_settings, Page::settings}, Case{1, MsgTag::show_vocabulary, Page::vocabulary},
        Case{2, MsgTag::show_diagnostics, Page::diagnostics}, Case{3, MsgTag::show_onboarding, Page::setup}}) {
    // Starting from vocabulary keeps the navigation in the tree, whichever page the previous case
    // switched to.
    m().page = Page::vocabulary;
    const vorlin::ui::Tree& t = build();
    // The id is looked up in the same tree it was read from, and the message found is then handed
    // to the update as a press would be.
    const uint64_t id = header().children[2].children[c.button].id;
    const auto msg = t.msgForIntent<Msg>(id, {});
    ASSERT_TRUE(msg) << c.button;
    EXPECT_EQ(msg->tag, c.tag);
    main::update(m(), *msg, fx());
    EXPECT_EQ(m().page, c.page);
  }
}

TEST_F(MainFrameTest, AFullArenaRefusesTheWholeTree) {
  vorlin::ui::Arena small;
  // With 4096 bytes mainView still reports success. The shortage comes out of finalizeWithTokens
  // as an error in place of a tree, so its result has to be checked even after a successful view
  // call.
  small.limitBytes(4096);
  vorlin::ui::Ui b(small);
  vorlin::ui::ElementNode<Msg> root;
  ASSERT_TRUE(main::mainView(root, b, m()));
  vorlin::tokens::DesignTokens tokens;
  const auto t = vorlin::ui::finalizeWithTokens(b, root, tokens);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), vorlin::ErrorName::OutOfMemory);
}

}  // namespace wrenly::test::main_frame_tests
