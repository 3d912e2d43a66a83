// Native views of the stand-in host: what each kind builds, placement in its
// container, refusals, text, role and accessibility label, updates, commands,
// cursors, keyboard focus and closing with children.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/host_support.hpp"

namespace vorlin::test::native_view_test {

using vorlin::host::VorlinAppKitHost;
using vorlin::standin::Application;
using vorlin::standin::View;
using namespace vorlin::test;

// The defaults describe a create the host accepts: a visible, enabled stack at the top left of
// window 1, with no parent and no texts. Tests change only the members they are about, so a
// refusal can be put down to that change.
struct ViewArgs {
  std::string label = "v";
  int32_t kind = VorlinAppKitViewKindStack;
  std::string parent;
  double x = 0, y = 0, width = 100, height = 30;
  int32_t layer = 0;
  uint32_t visible = 1, enabled = 1;
  std::string role, accessibility, text, command;
  uint64_t windowId = 1;
};

// Each text goes as pointer and length, which lets empty and undecodable ones through unaltered. A
// std::string never has a null data pointer, so null texts need a direct call to the interface.
uint32_t createView(void* host, const ViewArgs& a) {
  return vorlin_appkit_create_view(host, a.windowId, a.label.data(), a.label.size(), a.kind, a.parent.data(),
                                   a.parent.size(), a.x, a.y, a.width, a.height, a.layer, a.visible, a.enabled,
                                   a.role.data(), a.role.size(), a.accessibility.data(), a.accessibility.size(),
                                   a.text.data(), a.text.size(), a.command.data(), a.command.size());
}

ViewArgs view(std::string label, int32_t kind = VorlinAppKitViewKindStack) {
  ViewArgs a;
  a.label = std::move(label);
  a.kind = kind;
  return a;
}

// An update through the flat interface; absent members go as null texts.
struct Update {
  // The has members decide whether the values beside them count. A frame left at zero without
  // hasFrame leaves the view where it is.
  bool hasFrame = false;
  double x = 0, y = 0, width = 0, height = 0;
  bool hasLayer = false;
  int32_t layer = 0;
  bool hasVisible = false, visible = false, hasEnabled = false, enabled = false;
  // For these four texts null and "" differ: null leaves the view's text alone, "" is sent as a
  // present, empty text and clears it.
  const char* role = nullptr;
  const char* accessibility = nullptr;
  const char* text = nullptr;
  const char* command = nullptr;
};

// Derives the presence flag of each text from its pointer, so a designated initializer such as
// {.text = ""} is enough to describe a clearing update.
uint32_t updateView(void* host, std::string_view label, const Update& u, uint64_t windowId = 1) {
  // Taking the length of a null pointer would be undefined, so an absent text gets 0.
  const auto len = [](const char* s) -> uint64_t { return s != nullptr ? std::char_traits<char>::length(s) : 0; };
  return vorlin_appkit_update_view(host, windowId, label.data(), label.size(), u.hasFrame, u.x, u.y, u.width, u.height,
                                   u.hasLayer, u.layer, u.hasVisible, u.visible, u.hasEnabled, u.enabled,
                                   u.role != nullptr, u.role, len(u.role), u.accessibility != nullptr, u.accessibility,
                                   len(u.accessibility), u.text != nullptr, u.text, len(u.text), u.command != nullptr,
                                   u.command, len(u.command));
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
  }
  void TearDown() override { vorlin_appkit_destroy(log.host); }

  VorlinAppKitHost& host() { return *hostObject(log.host); }
  Application& app() { return host().application(); }
  // Looks the view up anew at each call and gives null once it is closed. Keep no result across a
  // close or create, as the host owns the view.
  View* get(std::string_view label, uint64_t windowId = 1) { return host().nativeView(windowId, label); }
  // A failed ASSERT in here leaves only this helper; the calling test goes on.
  void addSecondWindow() {
    ASSERT_EQ(vorlin_appkit_create_window(log.host, 2, "Two", 3, "two", 3, 0, 0, 400, 300, 0, 1, 0, 0, 0), 1u);
  }

  EventLog log;
};

// Each kind is made with nothing but a label, which shows its role, its flags and what it displays
// by default.
TEST_F(ViewTest, EachKindBuildsItsView) {
  struct Row {
    int32_t kind;
    const char* axRole;
    bool control, focusable;
    const char* text;  // what it shows when made with the label "v" only
  } rows[] = {
      {VorlinAppKitViewKindToolbar, "AXToolbar", false, false, ""},
      {VorlinAppKitViewKindTitlebarAccessory, "AXToolbar", false, false, ""},
      {VorlinAppKitViewKindSidebar, "AXGroup", false, false, ""},
      {VorlinAppKitViewKindStatusbar, "AXGroup", false, false, ""},
      {VorlinAppKitViewKindSplit, "AXSplitter", false, false, ""},
      {VorlinAppKitViewKindStack, "AXGroup", false, false, ""},
      {VorlinAppKitViewKindButton, "AXButton", true, false, "v"},
      {VorlinAppKitViewKindTextField, "AXTextField", true, true, "v"},
      {VorlinAppKitViewKindSearchField, "AXTextField", true, true, "v"},
      {VorlinAppKitViewKindLabel, "AXStaticText", true, false, "v"},
      {VorlinAppKitViewKindSpacer, "AXGroup", false, false, ""},
      {VorlinAppKitViewKindGpuSurface, "AXGroup", false, true, ""},
      {VorlinAppKitViewKindCheckbox, "AXCheckBox", true, false, "v"},
      {VorlinAppKitViewKindToggle, "AXButton", true, false, "v"},
      {VorlinAppKitViewKindProgressIndicator, "AXProgressIndicator", false, false, ""},
      {VorlinAppKitViewKindSegmentedControl, "AXRadioGroup", true, false, "One|Two"},
      {VorlinAppKitViewKindIconButton, "AXButton", true, false, "v"},
      {VorlinAppKitViewKindListItem, "AXButton", true, false, "v"},
  };
  // The view is closed at the end of each round, because a label already in use in the window
  // would make the next create fail.
  for (const Row& r : rows) {
    ASSERT_EQ(createView(log.host, view("v", r.kind)), 1u) << r.kind;
    const View* v = get("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, r.kind);
    EXPECT_EQ(v->accessibilityRole.view(), r.axRole) << r.kind;
    EXPECT_EQ(v->isControl, r.control) << r.kind;
    EXPECT_EQ(v->acceptsFirstResponder, r.focusable) << r.kind;
    // Kinds with a title fall back to the label "v". The segmented control shows two default
    // segments instead, and containers show nothing.
    EXPECT_EQ(v->text.view(), r.text) << r.kind;
    // The label used as a fallback title is not passed on to accessibility.
    EXPECT_EQ(v->accessibilityLabel.view(), "") << r.kind;
    ASSERT_EQ(vorlin_appkit_close_view(log.host, 1, "v", 1), 1u);
  }
  // Numbers that name no kind. The count is checked as well, since a refusal that came after the
  // view was registered would leave it behind.
  for (int32_t kind : {0, 19, -1}) {
    EXPECT_EQ(createView(log.host, view("v", kind)), 0u) << kind;
    EXPECT_EQ(host().nativeViewCount(), 0u) << "a refused create leaves nothing";
  }
  ASSERT_EQ(createView(log.host, view("seg", VorlinAppKitViewKindSegmentedControl)), 1u);
  EXPECT_EQ(get("seg")->segmentCount, 2u);
  EXPECT_EQ(get("seg")->selectedSegment, 0);
}

// Callers measure y downwards from the top of the container, while the stored frame follows AppKit
// and measures upwards from the bottom. The stored y is therefore container height - y - height.
TEST_F(ViewTest, FramesCountFromTheContainersTopLeft) {
  ViewArgs a = view("a");
  a.x = 10;
  a.y = 10;
  ASSERT_EQ(createView(log.host, a), 1u);
  EXPECT_EQ(get("a")->frame.x, 10);
  // 520 - 10 - 30 = 480 for a view without a parent.
  EXPECT_EQ(get("a")->frame.y, 520 - 10 - 30) << "in a content view 520 high";

  ViewArgs parent = view("panel");
  parent.width = 300;
  parent.height = 400;
  ASSERT_EQ(createView(log.host, parent), 1u);
  ViewArgs child = view("child", VorlinAppKitViewKindButton);
  child.parent = "panel";
  child.x = 5;
  child.y = 10;
  ASSERT_EQ(createView(log.host, child), 1u);
  // 400 - 10 - 30 = 360: the panel's height counts here, not the 520 of the content view.
  EXPECT_EQ(get("child")->frame.y, 360) << "a container 400 high, y 10, height 30";
  EXPECT_EQ(get("child")->parentLabel(), "panel");

  // The separate frame call converts in the same way and against the same container: 400 - 40 - 50
  // = 310.
  ASSERT_EQ(vorlin_appkit_set_view_frame(log.host, 1, "child", 5, 20, 40, 60, 50), 1u);
  EXPECT_EQ(get("child")->frame.x, 20);
  EXPECT_EQ(get("child")->frame.y, 400 - 40 - 50);
  EXPECT_EQ(get("child")->frame.width, 60);
  EXPECT_EQ(vorlin_appkit_set_view_frame(log.host, 1, "child", 5, 0, 0, -1, 10), 0u);
  EXPECT_EQ(vorlin_appkit_set_view_frame(log.host, 1, "none", 4, 0, 0, 1, 1), 0u);
}

TEST_F(ViewTest, CreateRefusals) {
  // This view gives the "taken label" case something to collide with, and it is the one view the
  // count must still show after each refusal.
  ASSERT_EQ(createView(log.host, view("taken")), 1u);
  struct Case {
    const char* name;
    ViewArgs args;
  };
  std::vector<Case> cases;
  // Copies a valid set of arguments and applies one change, so each case has a single reason to be
  // refused. The auto parameter takes a different lambda type per case.
  const auto with = [](const char* name, auto change) {
    ViewArgs a = view("new");
    change(a);
    return Case{name, a};
  };
  cases.push_back(with("x -1", [](ViewArgs& a) { a.x = -1; }));
  cases.push_back(with("y -1", [](ViewArgs& a) { a.y = -1; }));
  cases.push_back(with("width -1", [](ViewArgs& a) { a.width = -1; }));
  cases.push_back(with("height -1", [](ViewArgs& a) { a.height = -1; }));
  // NaN compares false with everything, so a test for negative values alone would let it through.
  cases.push_back(with("NaN", [](ViewArgs& a) { a.x = std::nan(""); }));
  // Positive infinity is not negative either, and needs a check of its own. Once in a frame it
  // would spoil the conversion of y for sizes and positions alike.
  cases.push_back(with("width +inf", [](ViewArgs& a) { a.width = INFINITY; }));
  cases.push_back(with("height +inf", [](ViewArgs& a) { a.height = INFINITY; }));
  cases.push_back(with("x +inf", [](ViewArgs& a) { a.x = INFINITY; }));
  cases.push_back(with("y -inf", [](ViewArgs& a) { a.y = -INFINITY; }));
  cases.push_back(with("empty label", [](ViewArgs& a) { a.label = ""; }));
  cases.push_back(with("undecodable label", [](ViewArgs& a) { a.label = "\xff"; }));
  cases.push_back(with("no window", [](ViewArgs& a) { a.windowId = 9; }));
  cases.push_back(with("missing parent", [](ViewArgs& a) { a.parent = "nobody"; }));
  cases.push_back(with("taken label", [](ViewArgs& a) { a.label = "taken"; }));
  for (const Case& c : cases) {
    EXPECT_EQ(createView(log.host, c.args), 0u) << c.name;
    // Still just "taken": the refused create has left nothing behind.
    EXPECT_EQ(host().nativeViewCount(), 1u) << c.name;
  }
  ViewArgs empty = view("empty");
  empty.width = 0;
  empty.height = 0;
  EXPECT_EQ(createView(log.host, empty), 1u) << "zero sizes are allowed";
}

// The limit of 32 views is shared by the windows of a host, not counted for each.
TEST_F(ViewTest, ThirtyThirdViewAcrossWindowsFailsUntilOneCloses) {
  addSecondWindow();
  for (int i = 0; i < 32; ++i) {
    ViewArgs a = view("v" + std::to_string(i));
    // Twenty views go to window 1 and twelve to window 2, so neither window holds 32 by itself.
    a.windowId = i < 20 ? 1 : 2;
    ASSERT_EQ(createView(log.host, a), 1u) << i;
  }
  ViewArgs extra = view("extra");
  extra.windowId = 2;
  EXPECT_EQ(createView(log.host, extra), 0u);
  // The view closed is in window 1 and the one waiting is for window 2, which shows that the freed
  // place counts for the whole host.
  ASSERT_EQ(vorlin_appkit_close_view(log.host, 1, "v0", 2), 1u);
  EXPECT_EQ(createView(log.host, extra), 1u);
}

TEST_F(ViewTest, AChildLiesAboveItsParentsEarlierSubviews) {
  ASSERT_EQ(createView(log.host, view("panel")), 1u);
  ViewArgs first = view("first");
  first.parent = "panel";
  ViewArgs second = view("second", VorlinAppKitViewKindButton);
  second.parent = "panel";
  ASSERT_EQ(createView(log.host, first), 1u);
  ASSERT_EQ(createView(log.host, second), 1u);
  // A higher stackOrder lies further up, so the view created later covers its earlier sibling.
  EXPECT_GT(get("second")->stackOrder, get("first")->stackOrder);
  EXPECT_EQ(get("second")->superview, get("panel"));
  // A null superview does not mean detached here: views placed directly in the window's content
  // view have none either.
  EXPECT_EQ(get("panel")->superview, nullptr) << "in the content view";
}

// A title comes from the text, then the role, then the view's label. The accessibility label comes
// from its own argument, then the role, then the text, and stays empty rather than fall back to
// the view's label.
TEST_F(ViewTest, TitlesAndAccessibilityLabelsFromTextRoleAndLabel) {
  struct Case {
    const char* name;
    int32_t kind;
    std::string role, accessibility, text;
    std::string wantText, wantAccessibility;
    // Segments are split at "|" and trimmed: " A | | B " has the parts "A", "" and "B", and
    // without the empty one "A|B" and two segments are left. "|  |" has no part left and falls
    // back to one named "Segment". The accessibility label keeps the untrimmed text. A 0 here
    // skips the segment checks.
    uint32_t segments = 0;
  } cases[] = {
      {"button with a role only", VorlinAppKitViewKindButton, "Save", "", "", "Save", "Save"},
      {"button with text and role", VorlinAppKitViewKindButton, "confirm", "", "OK", "OK", "confirm"},
      {"button with its own accessibility label", VorlinAppKitViewKindButton, "", "Okay", "OK", "OK", "Okay"},
      {"button with the label only", VorlinAppKitViewKindButton, "", "", "", "b", ""},
      {"label", VorlinAppKitViewKindLabel, "", "", "Hello", "Hello", "Hello"},
      {"text field placeholder", VorlinAppKitViewKindTextField, "", "", "Name", "Name", "Name"},
      {"container ignores text", VorlinAppKitViewKindStack, "group-x", "", "", "", "group-x"},
      {"segments trimmed, empty dropped", VorlinAppKitViewKindSegmentedControl, "", "", " A | | B ", "A|B", " A | | B ",
       2},
      {"segments from the role", VorlinAppKitViewKindSegmentedControl, "Only", "", "", "Only", "Only", 1},
      {"no segment left", VorlinAppKitViewKindSegmentedControl, "", "", "|  |", "Segment", "|  |", 1},
  };
  for (const Case& c : cases) {
    ViewArgs a = view("b", c.kind);
    a.role = c.role;
    a.accessibility = c.accessibility;
    a.text = c.text;
    ASSERT_EQ(createView(log.host, a), 1u) << c.name;
    EXPECT_EQ(get("b")->text.view(), c.wantText) << c.name;
    EXPECT_EQ(get("b")->accessibilityLabel.view(), c.wantAccessibility) << c.name;
    EXPECT_EQ(get("b")->role.view(), c.role) << c.name;
    // Set only by a non-empty text; a title taken from the role or label does not count as given.
    EXPECT_EQ(get("b")->explicitText, !c.text.empty()) << c.name;
    if (c.segments != 0) {
      EXPECT_EQ(get("b")->segmentCount, c.segments) << c.name;
      EXPECT_EQ(get("b")->selectedSegment, 0) << c.name;
    }
    // Frees the label "b" for the next case.
    ASSERT_EQ(vorlin_appkit_close_view(log.host, 1, "b", 1), 1u);
  }
}

TEST_F(ViewTest, RoleDrivesACheckboxTitleUntilATextIsGiven) {
  ASSERT_EQ(createView(log.host, view("c", VorlinAppKitViewKindCheckbox)), 1u);
  EXPECT_EQ(get("c")->text.view(), "c");
  struct Step {
    Update update;
    const char* text;
    const char* accessibility;
    bool explicitText;
  } steps[] = {
      {{.role = "Agree"}, "Agree", "Agree", false},  {{.text = "I agree"}, "I agree", "I agree", true},
      {{.role = "Other"}, "I agree", "Other", true}, {{.text = ""}, "", "", false},
      {{.role = "Again"}, "Again", "Again", false},  {{.accessibility = ""}, "Again", "", false},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(updateView(log.host, "c", s.update), 1u);
    EXPECT_EQ(get("c")->text.view(), s.text);
    EXPECT_EQ(get("c")->accessibilityLabel.view(), s.accessibility);
    EXPECT_EQ(get("c")->explicitText, s.explicitText);
  }
}

// The frame has to be checked before any other member is applied, or a refused update would leave
// the view half changed.
TEST_F(ViewTest, AnUpdateWithABadFrameAppliesNothing) {
  ASSERT_EQ(createView(log.host, view("b", VorlinAppKitViewKindButton)), 1u);
  ASSERT_EQ(createView(log.host, view("p", VorlinAppKitViewKindProgressIndicator)), 1u);
  // The negative width is the only fault; hiding and the new text would be fine by themselves, so
  // either one taking effect shows up below.
  Update bad{.hasFrame = true, .width = -1, .hasVisible = true, .visible = false, .text = "x"};
  EXPECT_EQ(updateView(log.host, "b", bad), 0u);
  EXPECT_FALSE(get("b")->hidden);
  EXPECT_EQ(get("b")->text.view(), "b");
  // Infinity is tried as a height in an update and as an x in the frame call, and both must refuse
  // it.
  for (const double infinite : {INFINITY, -INFINITY}) {
    Update endless{.hasFrame = true, .width = 10, .height = infinite, .hasVisible = true, .visible = false};
    EXPECT_EQ(updateView(log.host, "b", endless), 0u);
    EXPECT_EQ(vorlin_appkit_set_view_frame(log.host, 1, "b", 1, infinite, 0, 10, 10), 0u);
    EXPECT_FALSE(get("b")->hidden);
  }

  Update good{.hasFrame = true,
              .x = 1,
              .y = 2,
              .width = 3,
              .height = 4,
              .hasLayer = true,
              .layer = -5,
              .hasVisible = true,
              .visible = false,
              .hasEnabled = true,
              .enabled = false};
  EXPECT_EQ(updateView(log.host, "b", good), 1u);
  EXPECT_EQ(get("b")->frame.x, 1);
  // 520 - 2 - 4 = 514.
  EXPECT_EQ(get("b")->frame.y, 520 - 2 - 4);
  // Negative layers are accepted and stored as they are.
  EXPECT_EQ(get("b")->zPosition, -5);
  EXPECT_TRUE(get("b")->hidden);
  EXPECT_FALSE(get("b")->enabled);
  EXPECT_EQ(get("b")->text.view(), "b") << "no text, no role: the title stays";

  // A view without an enabled state ignores it.
  EXPECT_EQ(updateView(log.host, "p", Update{.hasEnabled = true, .enabled = false}), 1u);
  // The update was still answered with 1, so success does not mean that each member had an effect.
  EXPECT_TRUE(get("p")->enabled);
  EXPECT_EQ(vorlin_appkit_set_view_visible(log.host, 1, "p", 1, 0), 1u);
  EXPECT_TRUE(get("p")->hidden);
  // The same update that succeeded on "b" fails here for its label alone.
  EXPECT_EQ(updateView(log.host, "none", good), 0u);
  EXPECT_EQ(vorlin_appkit_set_view_visible(log.host, 1, "none", 4, 1), 0u);
}

TEST_F(ViewTest, AClickOnAControlWithACommandReportsItOnce) {
  ViewArgs button = view("save", VorlinAppKitViewKindButton);
  button.command = "file.save";
  ASSERT_EQ(createView(log.host, button), 1u);
  ViewArgs stack = view("box");
  // A stack is no control, so its command can be stored but a click has nothing to send.
  stack.command = "box.cmd";
  ASSERT_EQ(createView(log.host, stack), 1u);
  EXPECT_EQ(get("box")->command.view(), "box.cmd") << "kept, though nothing sends it";
  log.at(10, [&] {
    // Events from before this point may be in the log already, so the checks count from this mark.
    const size_t mark = log.size();
    EXPECT_TRUE(app().click(get("save")));
    // Stops here if nothing was reported, as the last event would otherwise be an unrelated one or
    // none at all.
    ASSERT_EQ(log.size(), mark + 1);
    const SeenEvent& e = log.events.back();
    EXPECT_EQ(e.kind, VorlinAppKitEventKindNativeViewCommand);
    EXPECT_EQ(e.windowId, 1u);
    EXPECT_EQ(e.command, "file.save");
    EXPECT_EQ(e.viewLabel, "save");
    // The click itself reports false when there is nothing to send, unlike the one on the button.
    EXPECT_FALSE(app().click(get("box")));

    // An empty command is a present one and clears what was set at creation; a null one would have
    // left it.
    ASSERT_EQ(updateView(log.host, "save", Update{.command = ""}), 1u);
    EXPECT_EQ(get("save")->command.view(), "");
    EXPECT_FALSE(app().click(get("save")));
    EXPECT_EQ(log.size(), mark + 1) << "a cleared command sends nothing";
  });
  log.run();
  // Counts over the whole run, so a report that came after the click had returned would be noticed
  // too.
  EXPECT_EQ(log.count(VorlinAppKitEventKindNativeViewCommand), 1u);
}

TEST_F(ViewTest, CursorsOnlyOnSurfaces) {
  ASSERT_EQ(createView(log.host, view("s", VorlinAppKitViewKindGpuSurface)), 1u);
  ASSERT_EQ(createView(log.host, view("b", VorlinAppKitViewKindButton)), 1u);
  struct Case {
    const char* label;
    int32_t cursor;
    uint32_t result;
    // For a surface, numbers outside the known cursors are accepted and give cursor 0, as 7 and -2
    // show. A button and a missing view are refused whatever the number.
    int32_t want;
  } cases[] = {{"s", 3, 1, 3}, {"s", 1, 1, 1}, {"s", 7, 1, 0}, {"s", -2, 1, 0}, {"b", 3, 0, 0}, {"x", 1, 0, 0}};
  for (const Case& c : cases) {
    // The length is a fixed 1 because the labels in this table are single characters.
    EXPECT_EQ(vorlin_appkit_set_view_cursor(log.host, 1, c.label, 1, c.cursor), c.result) << c.label << c.cursor;
    // No view "x" exists, so its cursor must not be read after the refusal.
    if (c.result == 1) {
      EXPECT_EQ(get(c.label)->cursor, c.want);
    }
  }
  EXPECT_EQ(get("b")->cursor, 0);
}

TEST_F(ViewTest, FocusGoesToViewsThatTakeIt) {
  ASSERT_EQ(createView(log.host, view("field", VorlinAppKitViewKindTextField)), 1u);
  ASSERT_EQ(createView(log.host, view("surface", VorlinAppKitViewKindGpuSurface)), 1u);
  ASSERT_EQ(createView(log.host, view("button", VorlinAppKitViewKindButton)), 1u);
  // A text field takes the focus otherwise, so only its being hidden can explain the refusal.
  ViewArgs hidden = view("hidden", VorlinAppKitViewKindTextField);
  hidden.visible = 0;
  ASSERT_EQ(createView(log.host, hidden), 1u);
  // The accepted cases come first. "surface" is the last to get the focus, and the close after the
  // loop relies on its still having it.
  struct Case {
    uint64_t windowId;
    const char* label;
    uint32_t result;
  } cases[] = {{1, "field", 1}, {1, "surface", 1}, {1, "button", 0}, {1, "hidden", 0},
               {1, "main", 0},  {1, "absent", 0},  {9, "field", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(vorlin_appkit_focus_view(log.host, c.windowId, c.label, std::char_traits<char>::length(c.label)),
              c.result)
        << c.label;
    if (c.result == 1) {
      EXPECT_EQ(host().windowWithId(1)->firstResponder, get(c.label)) << c.label;
    }
  }
  ASSERT_EQ(vorlin_appkit_close_view(log.host, 1, "surface", 7), 1u);
  // The window's pointer to the focused view must be cleared with the close, or it would point at
  // a view that is gone.
  EXPECT_EQ(host().windowWithId(1)->firstResponder, nullptr) << "focus leaves with its view";
}

// Follows adopted views through the whole cycle: refused calls, adoption, resizing, clicks,
// replacement, and release by closing the window or the holding view.
TEST_F(ViewTest, AnAdoptedViewFillsItsHostFollowsItAndGoesWithIt) {
  ViewArgs holder = view("holder");
  holder.x = 10;
  holder.y = 20;
  holder.width = 200;
  holder.height = 100;
  ASSERT_EQ(createView(log.host, holder), 1u);
  ASSERT_EQ(createView(log.host, view("field", VorlinAppKitViewKindTextField)), 1u);
  // These views belong to the test, and the host only borrows them. Both are let go by the checks
  // below before they go out of scope, so the host keeps no pointer to them when it is destroyed
  // in TearDown.
  View outside, second;
  outside.acceptsFirstResponder = second.acceptsFirstResponder = true;
  // A null view and a null host are each answered with 0 and leave the holder free for the
  // adoption that follows.
  EXPECT_EQ(vorlin_appkit_adopt_view_surface(log.host, 1, "holder", 6, nullptr), 0u);
  EXPECT_EQ(vorlin_appkit_adopt_view_surface(nullptr, 1, "holder", 6, &outside), 0u);
  EXPECT_EQ(vorlin_appkit_release_view_surface(nullptr, 1, "holder", 6), 0u);
  EXPECT_EQ(vorlin_appkit_adopt_view_surface(log.host, 1, "holder", 6, &outside), 1u);
  EXPECT_EQ(outside.superview, get("holder"));
  // The adopted view takes the holder's size of 200 by 100; its own frame was never set.
  EXPECT_EQ(outside.frame.width, 200);
  EXPECT_EQ(outside.frame.height, 100);
  // Adoption alone moves the focus, without a call to focus the view.
  EXPECT_EQ(host().windowWithId(1)->firstResponder, &outside);
  EXPECT_TRUE(host().adoptedSurfaceClickMonitorInstalled());
  EXPECT_TRUE(host().viewIsAdoptedSurfaceDescendant(&outside));
  // The holder contains the surface but is not part of it, so it does not count as a descendant.
  EXPECT_FALSE(host().viewIsAdoptedSurfaceDescendant(get("holder")));
  EXPECT_FALSE(host().viewIsAdoptedSurfaceDescendant(nullptr));
  // Resizing the holder must carry over to the adopted view, which gets no frame call of its own.
  EXPECT_EQ(updateView(log.host, "holder", Update{.hasFrame = true, .x = 0, .y = 0, .width = 50, .height = 60}), 1u);
  EXPECT_EQ(outside.frame.width, 50);
  EXPECT_EQ(outside.frame.height, 60);
  // Clicks in the content view (from its bottom left, a window of height
  // 520, the field over its top 30 points): inside the adopted view it
  // takes the focus; elsewhere nothing.
  ASSERT_EQ(vorlin_appkit_focus_view(log.host, 1, "field", 5), 1u);
  standin::Window& w = *host().windowWithId(1);
  EXPECT_FALSE(host().handleAdoptedSurfaceClick(w, 600, 10));
  // The holder now covers x 0 to 50 and the top 60 points, so from the bottom y 460 to 520. The
  // click at (25, 465) falls inside it and below the field, which reaches down to 490. At (600,
  // 10) there is no adopted view.
  EXPECT_TRUE(host().handleAdoptedSurfaceClick(w, 25, 520 - 55));
  EXPECT_EQ(w.firstResponder, &outside);
  // True means that the focus was moved, so the same click a second time gives false.
  EXPECT_FALSE(host().handleAdoptedSurfaceClick(w, 25, 520 - 55)) << "it has the focus already";
  // A new adoption replaces the old one, which leaves the hierarchy.
  EXPECT_EQ(vorlin_appkit_adopt_view_surface(log.host, 1, "holder", 6, &second), 1u);
  EXPECT_EQ(outside.superview, nullptr);
  // One holder has one adopted view: the second took the place of the first and was not added to
  // it.
  EXPECT_EQ(host().adoptedViewSurfaceCount(), 1u);
  EXPECT_FALSE(host().viewIsAdoptedSurfaceDescendant(&outside));
  // The view's window closing lets it go too.
  addSecondWindow();
  // The arguments are built in a lambda called on the spot, as the window must be set before the
  // create within the same expression.
  ASSERT_EQ(createView(log.host,
                       [] {
                         ViewArgs a = view("far");
                         a.windowId = 2;
                         return a;
                       }()),
            1u);
  // A view released by a replacement can be adopted again, here in another window.
  EXPECT_EQ(vorlin_appkit_adopt_view_surface(log.host, 2, "far", 3, &outside), 1u);
  EXPECT_EQ(vorlin_appkit_close_window(log.host, 2), 1u);
  EXPECT_EQ(outside.superview, nullptr);
  // Only the adoption in window 2 ended; "second" is still in the holder of window 1.
  EXPECT_EQ(host().adoptedViewSurfaceCount(), 1u);
  ASSERT_EQ(vorlin_appkit_close_view(log.host, 1, "holder", 6), 1u);
  EXPECT_EQ(second.superview, nullptr);
  EXPECT_EQ(host().adoptedViewSurfaceCount(), 0u);
  // The same point that moved the focus before now finds nothing, so no stale pointer to the
  // released view is consulted.
  EXPECT_FALSE(host().handleAdoptedSurfaceClick(w, 25, 520 - 55)) << "nothing adopted";
}

TEST_F(ViewTest, ClosingAContainerClosesItsSubtreeInItsWindowOnly) {
  addSecondWindow();
  // Both windows get the same labels: leaf inside inner inside panel, and sibling next to them.
  // Closing by label without regard to the window would take views from the wrong one.
  for (uint64_t w : {1, 2}) {
    ViewArgs panel = view("panel");
    panel.windowId = w;
    ViewArgs inner = view("inner");
    inner.windowId = w;
    inner.parent = "panel";
    ViewArgs leaf = view("leaf", VorlinAppKitViewKindTextField);
    leaf.windowId = w;
    leaf.parent = "inner";
    ViewArgs sibling = view("sibling");
    sibling.windowId = w;
    ASSERT_EQ(createView(log.host, panel), 1u);
    ASSERT_EQ(createView(log.host, inner), 1u);
    ASSERT_EQ(createView(log.host, leaf), 1u);
    ASSERT_EQ(createView(log.host, sibling), 1u);
  }
  // The focus sits two levels below the container that is closed, so clearing it only for the
  // closed view itself would not be enough.
  ASSERT_EQ(vorlin_appkit_focus_view(log.host, 1, "leaf", 4), 1u);
  EXPECT_EQ(vorlin_appkit_close_view(log.host, 1, "panel", 5), 1u);
  for (const char* gone : {"panel", "inner", "leaf"}) {
    EXPECT_EQ(get(gone), nullptr) << gone;
  }
  EXPECT_NE(get("sibling"), nullptr);
  for (const char* kept : {"panel", "inner", "leaf", "sibling"}) {
    EXPECT_NE(get(kept, 2), nullptr) << kept;
  }
  EXPECT_EQ(host().windowWithId(1)->firstResponder, nullptr);
  EXPECT_EQ(vorlin_appkit_close_view(log.host, 1, "panel", 5), 0u) << "closing again";
  // Of eight views the three of the subtree are gone: the sibling in window 1 and four in window 2
  // remain.
  EXPECT_EQ(host().nativeViewCount(), 5u);

  // Closing a window closes its views.
  ASSERT_EQ(vorlin_appkit_close_window(log.host, 2), 1u);
  // 5 - 4 = 1: window 2 takes its four views along, nested ones included, and the sibling stays.
  EXPECT_EQ(host().nativeViewCount(), 1u);
  EXPECT_EQ(get("panel", 2), nullptr);
}

// Calls the interface directly because createView cannot pass null texts. Null for parent, role,
// accessibility, text and command is accepted, and the view lands in the content view.
TEST_F(ViewTest, NullTextsAreEmptyAndUndecodableOnesToo) {
  ASSERT_EQ(vorlin_appkit_create_view(log.host, 1, "n", 1, VorlinAppKitViewKindButton, nullptr, 0, 0, 0, 10, 10, 0, 1,
                                      1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
            1u);
  // With neither text nor role, the button falls back to its label.
  EXPECT_EQ(get("n")->text.view(), "n");
  ASSERT_EQ(updateView(log.host, "n", Update{.text = "\xff\xfe"}), 1u);
  // An undecodable text is taken as a present, empty one: the update succeeds and clears the
  // title, with no return to the label "n". An undecodable label, by contrast, makes a create
  // fail.
  EXPECT_EQ(get("n")->text.view(), "");
}

}  // namespace vorlin::test::native_view_test
