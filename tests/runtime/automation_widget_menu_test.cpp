// Automation choosing a widget's context-menu item as if the host had shown
// the menu, and asking who made a widget (the answer file when the
// application has none).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/automation_widget_fixture.hpp"
#include "support/test_support.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::test::fileExists;
using vorlin::test::readFile;
using vorlin::test::TempDir;
namespace awd = vorlin::runtime::automation_widget_dispatch;
namespace ac = vorlin::runtime::automation_commands;

namespace automation_widget_menu_test {

using automation_widget_dispatch_test::kButton;
using automation_widget_dispatch_test::kInput;

// What the application heard, one line per event of interest.
struct Heard {
  std::vector<std::string> lines;
  // Run on a dismissal: what the application does about it.
  void (*onDismissed)(runtime::Runtime*) = nullptr;
  // Makes hear() mark a provenance query as answered, which keeps the dispatcher from writing its
  // own answer file.
  bool answerProvenance = false;
};

// Stands in for the application: the context is the fixture's Heard, and each event of interest
// becomes text at once, so nothing in a line refers to the event after the dispatch returns. It
// reports success whatever it hears, so an error a test sees does not come from here.
Status hear(void* c, runtime::Runtime* rt, const runtime::RuntimeEvent* e) noexcept {
  auto& heard = *static_cast<Heard*>(c);
  using K = runtime::RuntimeEventKind;
  const auto& p = e->canvas;
  switch (e->kind) {
    case K::canvas_widget_context_menu:
      heard.lines.push_back("menu widget=" + std::to_string(p.widgetId) + " item=" + std::to_string(p.itemIndex) +
                            " token=" + std::to_string(p.token));
      break;
    case K::canvas_widget_context_menu_dismissed:
      heard.lines.push_back("dismissed " + std::string(p.label) + " token=" + std::to_string(p.token));
      // Runs while the choice that caused the dismissal is still under way, so what it changes in
      // the runtime is what the dispatcher finds when it goes on.
      if (heard.onDismissed != nullptr) heard.onDismissed(rt);
      break;
    case K::automation_provenance:
      heard.lines.push_back("provenance " + std::string(p.label) + " widget=" + std::to_string(p.widgetId));
      if (heard.answerProvenance) rt->provenanceAnswered = true;
      break;
    case K::gpu_surface_input: {
      const auto& in = e->gpuInput;
      // The kind is written as its enumerator's number, so the expected lines further down (6, 8,
      // 9 and 10) depend on the order of GpuSurfaceInputKind.
      heard.lines.push_back("input " + std::to_string(static_cast<int>(in.kind)) + " key=" + std::string(in.key) +
                            (in.modifiers.primary ? "+primary" : "") + " text=" + std::string(in.text));
      break;
    }
    default:
      break;
  }
  return {};
}

// A separator first, then a chosen item and a disabled one.
const WidgetMenuEntry kEntries[] = {{"", 1, 1}, {"Rename", 1, 0}, {"Delete", 0, 0}};

struct Menus : automation_widget_dispatch_test::AutomationWidget {
  Heard heard;
  runtime::App app;
  void SetUp() override {
    // Set before the base SetUp, which passes the nodes to the runtime; a menu added afterwards
    // would not be in the layout.
    nodes[1].widget.contextMenuEntries = kEntries;
    AutomationWidget::SetUp();
    app.context = &heard;
    app.event_fn = &hear;
  }
  Status choose(uint64_t id, size_t index, std::string_view label = "canvas") {
    return awd::dispatchAutomationWidgetContextMenuItem(*h.rt, app,
                                                        ac::AutomationWidgetContextMenuItem{label, id, index});
  }
  // A right click on the button, which the host answers by showing the
  // button's menu: it stays pending until the host reports the choice.
  void rightClick() {
    // The point 50, 25 is the centre of the button's frame (10 + 80 / 2, 10 + 30 / 2), and button
    // 1 is the secondary one. A failed ASSERT returns only from this helper, and the calling test
    // runs on.
    for (const auto kind :
         {platform::types::GpuSurfaceInputKind::pointer_down, platform::types::GpuSurfaceInputKind::pointer_up}) {
      PlatformEvent ev;
      ev.kind = PlatformEventKind::gpu_surface_input;
      ev.gpuInput.windowId = 1;
      ev.gpuInput.label = "canvas";
      ev.gpuInput.kind = kind;
      ev.gpuInput.button = 1;
      ev.gpuInput.x = 50;
      ev.gpuInput.y = 25;
      ASSERT_TRUE(runtime::flow::dispatchPlatformEvent(*h.rt, app, ev));
    }
  }
};

TEST_F(Menus, ItemsNoPersonCouldChooseAreRefusedBeforeAnyMenuOpens) {
  struct Case {
    const char* what;
    std::string_view label;
    uint64_t id;
    size_t index;
    ErrorName error;
  };
  // Indexes count from 0 and include the separator: 0 is the separator, 1 Rename, 2 the disabled
  // Delete, and 3 the first past the end. SIZE_MAX would wrap to 0 if the range check added one to
  // it.
  const Case cases[] = {
      {"a separator", "canvas", kButton, 0, ErrorName::ContextMenuItemSeparator},
      {"a disabled item", "canvas", kButton, 2, ErrorName::ContextMenuItemDisabled},
      {"past the items", "canvas", kButton, 3, ErrorName::ContextMenuItemOutOfRange},
      {"a huge index", "canvas", kButton, SIZE_MAX, ErrorName::ContextMenuItemOutOfRange},
      {"no menu declared", "canvas", kInput, 0, ErrorName::ContextMenuUndeclared},
      {"no such widget", "canvas", 99, 1, ErrorName::InvalidCommand},
      {"id 0", "canvas", 0, 1, ErrorName::InvalidCommand},
      {"no such view", "nowhere", kButton, 1, ErrorName::ViewNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(choose(c.id, c.index, c.label)), c.error);
  }
  // Each refusal must come before the application is told of anything and before a token is taken,
  // or a failed command would leave a trace in the next choice's token.
  EXPECT_TRUE(heard.lines.empty());
  EXPECT_EQ(h.rt->contextMenuToken, 0u) << "no token was used up";
  EXPECT_FALSE(h.rt->contextMenuPending);
}

TEST_F(Menus, AChoiceReachesTheApplicationAsTheHostsAnswerWouldAndNoMenuIsShown) {
  ASSERT_TRUE(choose(kButton, 1));
  // Finished: a second choice dismisses nothing.
  ASSERT_TRUE(choose(kButton, 1));
  // Each choice takes the next token although no menu is shown: the counter starts at 0, so the
  // two choices carry 1 and 2.
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"menu widget=2 item=1 token=1", "menu widget=2 item=1 token=2"}));
  EXPECT_FALSE(h.rt->contextMenuPending);
  EXPECT_EQ(h.np->counters.contextMenus, 0u);
  // After the last token comes 1, never 0.
  h.rt->contextMenuToken = UINT64_MAX;
  ASSERT_TRUE(choose(kButton, 1));
  EXPECT_EQ(heard.lines.back(), "menu widget=2 item=1 token=1");
}

TEST_F(Menus, AMenuStillOpenIsDismissedFirst) {
  rightClick();
  ASSERT_TRUE(h.rt->contextMenuPending);
  ASSERT_EQ(h.np->counters.contextMenus, 1u);
  const uint64_t shown = h.rt->pendingContextMenu.token;
  heard.lines.clear();
  ASSERT_TRUE(choose(kButton, 1));
  // The old menu's token comes back with its dismissal and the choice gets the one after it, so
  // with a shown token of 1 the lines carry 1 and 2, in that order.
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"dismissed canvas token=" + std::to_string(shown),
                                                   "menu widget=2 item=1 token=" + std::to_string(shown + 1)}));
  EXPECT_EQ(h.np->counters.contextMenus, 1u);
}

TEST_F(Menus, WhatTheApplicationDoesOnTheDismissalCanEndTheChoice) {
  struct Case {
    const char* what;
    void (*onDismissed)(runtime::Runtime*);
    ErrorName error;
  };
  // The cases share one runtime, so the one that closes the view has to be last: the right click
  // of a later case would have no canvas to land on. Raising the pending token by one stands for
  // another menu having taken the place of the dismissed one.
  const Case cases[] = {
      {"it withdraws every menu",
       [](runtime::Runtime* rt) {
         rt->contextMenuPending = false;
         rt->pendingContextMenu = {};
       },
       ErrorName::ContextMenuSuperseded},
      {"it opens another menu", [](runtime::Runtime* rt) { ++rt->pendingContextMenu.token; },
       ErrorName::ContextMenuSuperseded},
      {"it closes the view", [](runtime::Runtime* rt) { (void)window_view_runtime::closeView(*rt, 1, "canvas"); },
       ErrorName::ContextMenuViewClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rightClick();
    heard.lines.clear();
    // Set after the right click and cleared after the choice, so that it acts on this choice's
    // dismissal alone.
    heard.onDismissed = c.onDismissed;
    EXPECT_EQ(errorOf(choose(kButton, 1)), c.error);
    heard.onDismissed = nullptr;
    ASSERT_EQ(heard.lines.size(), 1u) << "the choice never reached the application";
    EXPECT_EQ(heard.lines[0].rfind("dismissed ", 0), 0u);
  }
  EXPECT_FALSE(h.rt->contextMenuPending) << "a menu whose view closed is not left pending";
}

struct Provenance : automation_widget_dispatch_test::AutomationWidget {
  Heard heard;
  runtime::App app;
  TempDir dir;
  // Uses dir, so it must stay declared after it. The folder itself is not created here, which lets
  // tests take its absence as proof that nothing was written.
  std::string folder = dir.file("driver");
  void SetUp() override {
    AutomationWidget::SetUp();
    auto& a = h.rt->options.automation;
    a.enabled = true;
    ASSERT_TRUE(a.server.commandFolder.assign(folder));
    app.context = &heard;
    app.event_fn = &hear;
  }
  Status ask(ac::AutomationProvenanceTarget target) { return awd::dispatchAutomationProvenance(*h.rt, app, target); }
  [[nodiscard]] std::string answer() const { return readFile(folder + "/provenance.txt"); }
};

constexpr std::string_view kNoProvenance =
    "the app exposes no widget provenance - it needs the markup interpreter (UiAppFeatures.runtime_markup) "
    "running under automation; compiled-only (release) views report none";

TEST_F(Provenance, EachQueryIsCountedAndUnansweredOnesLeaveTheirReason) {
  struct Case {
    const char* what;
    ac::AutomationProvenanceTarget target;
    std::optional<ErrorName> error;
    std::string line;
    std::string heard;  // what the application was asked, if anything
  };
  const std::string none = std::string(kNoProvenance);
  // A target is a label and an id, or a label with id 0, a point and true. The point 120, 20 lies
  // in the text input (x 100 to 250, y 10 to 40), which gives id 3, while 280, 180 lies in the
  // root's frame alone, and that counts as no widget. A case without an error still expects an
  // error line: the query succeeded, but the application left it unanswered.
  const Case cases[] = {
      {"a widget by id",
       {"canvas", kButton},
       std::nullopt,
       "provenance error view=canvas id=2 message=\"" + none + "\"\n",
       "provenance canvas widget=2"},
      {"a widget by point",
       {"canvas", 0, 120, 20, true},
       std::nullopt,
       "provenance error view=canvas id=3 message=\"" + none + "\"\n",
       "provenance canvas widget=3"},
      {"an unknown id",
       {"canvas", 99},
       ErrorName::InvalidCommand,
       "provenance error view=canvas id=99 message=\"no widget with this id in the view - ids go stale across "
       "rebuilds, re-read the snapshot\"\n",
       ""},
      {"a point on nothing",
       {"canvas", 0, 280, 180, true},
       ErrorName::InvalidCommand,
       "provenance error view=canvas id=0 message=\"no widget at the given point (view-local points; the "
       "snapshot's bounds= fields name each widget's rectangle)\"\n",
       ""},
      {"no such view",
       {"nowhere", 5},
       ErrorName::ViewNotFound,
       "provenance error view=nowhere id=5 message=\"no open gpu_surface view with this label - `vorlin automate "
       "list` names the open views\"\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    heard.lines.clear();
    const uint64_t counted = h.rt->commandsSinceFrame;
    const Status r = ask(c.target);
    if (c.error) {
      EXPECT_EQ(errorOf(r), *c.error);
    } else {
      EXPECT_TRUE(r);
    }
    EXPECT_EQ(h.rt->commandsSinceFrame, counted + 1);
    // Equality with the whole file shows that a new answer replaces the last one rather than being
    // added to it.
    EXPECT_EQ(answer(), c.line);
    // An empty expectation means no line at all, not one empty line: a refused query is not passed
    // on to the application.
    EXPECT_EQ(heard.lines, c.heard.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.heard});
    EXPECT_FALSE(fileExists(folder + "/provenance.txt.tmp"));
  }
}

TEST_F(Provenance, AnAnsweredQueryWritesNothingAndNoServerMeansNoQuery) {
  heard.answerProvenance = true;
  ASSERT_TRUE(ask({"canvas", kButton}));
  EXPECT_EQ(heard.lines.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder));

  h.rt->options.automation.enabled = false;
  heard.answerProvenance = false;
  // The view does not exist, yet this succeeds: with automation off the query ends without an
  // error for the missing view. The counter stays at 1, from the first query.
  ASSERT_TRUE(ask({"nowhere", kButton}));
  EXPECT_EQ(heard.lines.size(), 1u);
  EXPECT_EQ(h.rt->commandsSinceFrame, 1u);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Provenance, APathThatDoesNotFitTouchesNothing) {
  // The folder, a slash and "provenance.txt.tmp": 257 bytes.
  const std::string deep = dir.path() + "/" + std::string(256 - dir.path().size() - 19, 'd');
  // The folder is 238 bytes: the padding is 256 - 19 less the temp directory's path, and the slash
  // adds one. The subtraction is unsigned, so that path may be at most 237 bytes long.
  ASSERT_TRUE(h.rt->options.automation.server.commandFolder.assign(deep));
  EXPECT_EQ(errorOf(ask({"canvas", kButton})), ErrorName::NameTooLong);
  EXPECT_FALSE(std::filesystem::exists(deep));
  // The refusal of a missing view gives way to the file's error too.
  EXPECT_EQ(errorOf(ask({"nowhere", kButton})), ErrorName::NameTooLong);
  // With 237 bytes the longest name comes to 237 + 1 + 18 = 256 and just fits, so the limit is
  // exact.
  ASSERT_TRUE(h.rt->options.automation.server.commandFolder.assign(deep.substr(0, deep.size() - 1)));
  ASSERT_TRUE(ask({"canvas", kButton}));
  EXPECT_TRUE(fileExists(deep.substr(0, deep.size() - 1) + "/provenance.txt"));
}

TEST_F(Provenance, AnOverlongLabelIsCutInTheLineNotOverrun) {
  const std::string label(5000, 'L');
  EXPECT_EQ(errorOf(ask({label, kButton})), ErrorName::ViewNotFound);
  const std::string line = answer();
  // Only the label is shortened, to 256 characters; the id, the message and the closing newline
  // still follow, so a reader of the file gets a whole line.
  EXPECT_EQ(line.rfind("provenance error view=" + std::string(256, 'L') + " id=2 message=\"no open", 0), 0u);
  EXPECT_EQ(line.back(), '\n');
}

// Typing into a text input as a person would: select all, then type over
// the text or erase it; the inputs go through the host's way in.
struct Typing : automation_widget_dispatch_test::AutomationWidget {
  Heard heard;
  runtime::App app;
  void SetUp() override {
    nodes[2].widget.text = "hello";
    AutomationWidget::SetUp();
    app.context = &heard;
    app.event_fn = &hear;
  }
  // Finds the node afresh on each call, as an edit may have changed the layout since, and copies
  // the text out. The fallback matches none of the expected texts.
  [[nodiscard]] std::string text() {
    const auto index = runtime::view_widget_tree::findWidgetNode(canvas(), kInput);
    return index ? std::string(canvas().widgets.layoutNodes[*index].widget.text) : "<gone>";
  }
  [[nodiscard]] std::vector<std::string> inputs() const {
    std::vector<std::string> out;
    for (const auto& l : heard.lines) {
      if (l.rfind("input ", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

TEST_F(Typing, SetTextSelectsAllThenTypesOrErases) {
  struct Case {
    std::string_view text;
    std::vector<std::string> inputs;
  };
  // An empty text is sent as a backspace over the selection instead of a text input with nothing
  // in it.
  const Case cases[] = {
      {"", {"input 6 key=a+primary text=", "input 6 key=backspace text="}},
      {"hi there", {"input 6 key=a+primary text=", "input 8 key= text=hi there"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(awd::setAutomationCanvasWidgetText(*h.rt, app, 0, kInput, "hello"));
    heard.lines.clear();
    ASSERT_TRUE(awd::setAutomationCanvasWidgetText(*h.rt, app, 0, kInput, c.text));
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(inputs(), c.inputs);
    EXPECT_EQ(canvas().widgets.focusedWidgetId, kInput);
  }
  EXPECT_EQ(errorOf(awd::setAutomationCanvasWidgetText(*h.rt, app, 0, kButton, "x")), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::setAutomationCanvasWidgetText(*h.rt, app, 9, kInput, "x")), ErrorName::ViewNotFound);
}

TEST_F(Typing, EditsAndCompositionsTakeTheKeyboardsWay) {
  // Positions 1 to 4 of hello cover ell, and this selection is what the composition below
  // replaces.
  ASSERT_TRUE(awd::editAutomationCanvasWidgetText(*h.rt, app, 0, kInput,
                                                  text_interaction::TextEditEvent::selectionOf(1, 4, false)));
  const auto index = runtime::view_widget_tree::findWidgetNode(canvas(), kInput);
  ASSERT_TRUE(index);
  const auto& selection = canvas().widgets.layoutNodes[*index].widget.selection;
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->anchor, 1u);
  EXPECT_EQ(selection->focus, 4u);

  heard.lines.clear();
  ASSERT_TRUE(awd::composeAutomationCanvasWidgetText(*h.rt, app, 0, kInput,
                                                     text_interaction::TextEditEventKind::set_composition, "ka"));
  ASSERT_TRUE(awd::composeAutomationCanvasWidgetText(*h.rt, app, 0, kInput,
                                                     text_interaction::TextEditEventKind::commit_composition, ""));
  EXPECT_EQ(inputs(), (std::vector<std::string>{"input 9 key= text=ka", "input 10 key= text="}));
  // The composed ka takes the place of ell between h and o. The commit carries no text and keeps
  // what was composed.
  EXPECT_EQ(text(), "hkao");
}

}  // namespace automation_widget_menu_test
