// Answers to canvas context menus: application menus reported, built-in
// edit menus carried out.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/canvas_widget_context_menu.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::ClipboardData;
using vorlin::platform::types::ContextMenuItem;
using vorlin::platform::types::PlatformEvent;
using vorlin::platform::types::PlatformEventKind;
using vorlin::runtime::ContextMenuSource;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::errorContexts;
using vorlin::test::surface_app::RecordingApp;
namespace flow = vorlin::runtime::flow;
namespace cm = vorlin::runtime::canvas_widget_context_menu;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;

namespace {

constexpr uint64_t kInput = 30, kDisabledInput = 31, kButton = 32;
constexpr uint64_t kNode = 40, kEmptyNode = 41, kReadOnlyNode = 42, kDisabledNode = 43;

WidgetLayoutNode nodeOf(WidgetKind kind, uint64_t id, uint64_t depth, float y) {
  WidgetLayoutNode n;
  n.widget.kind = kind;
  n.widget.id = id;
  n.depth = depth;
  n.hasParent = depth > 0 ? 1 : 0;
  n.frame = {0, y, 200, 20};
  n.widget.frame = n.frame;
  return n;
}

// "héllo world": the selection 0..6 is "héllo" (é takes two bytes).
std::vector<WidgetLayoutNode> editTree() {
  std::vector<WidgetLayoutNode> nodes;
  WidgetLayoutNode root = nodeOf(WidgetKind::column, 1, 0, 0);
  root.frame = {0, 0, 200, 400};
  nodes.push_back(root);
  WidgetLayoutNode input = nodeOf(WidgetKind::text_input, kInput, 1, 0);
  input.widget.text = "h\xC3\xA9llo world";
  input.widget.selection = TextSelection{0, 6, 0};
  nodes.push_back(input);
  WidgetLayoutNode disabled = input;
  disabled.widget.id = kDisabledInput;
  disabled.widget.disabled = 1;
  disabled.frame.y = disabled.widget.frame.y = 30;
  nodes.push_back(disabled);
  nodes.push_back(nodeOf(WidgetKind::button, kButton, 1, 60));
  WidgetLayoutNode terminal = nodeOf(WidgetKind::terminal, kNode, 1, 90);
  terminal.widget.text = "$ ls";
  nodes.push_back(terminal);
  nodes.push_back(nodeOf(WidgetKind::terminal, kEmptyNode, 1, 120));
  WidgetLayoutNode readOnly = terminal;
  readOnly.widget.id = kReadOnlyNode;
  readOnly.widget.readOnly = 1;
  nodes.push_back(readOnly);
  WidgetLayoutNode disabledNode = terminal;
  disabledNode.widget.id = kDisabledNode;
  disabledNode.widget.disabled = 1;
  nodes.push_back(disabledNode);
  for (auto& n : nodes) {
    if (n.depth > 0) n.parent = 0;
  }
  return nodes;
}

struct FailingClipboard {
  static Status write(void*, const ClipboardData&) noexcept { return fail(ErrorName::NoSpaceLeft); }
};

struct ContextMenuFlow : testing::Test {
  Headless h;
  RecordingApp app;
  size_t canvas = 0;
  const ContextMenuItem items[2] = {{"Cut", 1, true, false}, {"Copy", 2, true, false}};

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 400}));
    canvas = h.rt->views.size() - 1;
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], editTree()));
  }
  uint64_t show(ContextMenuSource source, uint64_t widgetId) {
    auto token = cm::showMenu(*h.rt, 1, "canvas", widgetId, source, items, 5, 6);
    if (!token) std::abort();
    return *token;
  }
  Status answer(uint64_t token, uint32_t itemId, uint64_t window = 1, std::string_view label = "canvas") {
    PlatformEvent e;
    e.kind = PlatformEventKind::context_menu_action;
    e.contextMenuAction = {window, label, token, itemId};
    return flow::dispatchPlatformEvent(*h.rt, app.binding(), e);
  }
  void setClipboard(std::string_view text, std::string_view type = "text/plain") {
    h.np->clipboardType.assignTruncated(type);
    h.np->clipboardData.assignTruncated(text);
  }
  std::string clipboard() const { return std::string(h.np->clipboardData.view()); }
  const WidgetLayoutNode& node(uint64_t id) const {
    for (const auto& n : h.rt->views[canvas].widgets.layoutNodes) {
      if (n.widget.id == id) return n;
    }
    std::abort();
  }
};

// --- the open menu -----------------------------------------------------------

TEST_F(ContextMenuFlow, ShowMenuRecordsTheOpenMenuUnderTokensThatSkipZero) {
  h.rt->contextMenuTokenCounter = std::numeric_limits<uint64_t>::max() - 1;
  const uint64_t first = show(ContextMenuSource::app, 7);
  EXPECT_EQ(first, std::numeric_limits<uint64_t>::max());
  const uint64_t second = show(ContextMenuSource::text_input, kInput);
  EXPECT_EQ(second, 1u);
  const auto& m = h.rt->contextMenu;
  EXPECT_TRUE(m.open);
  EXPECT_EQ(m.token, 1u);
  EXPECT_EQ(m.windowId, 1u);
  EXPECT_EQ(m.widgetId, kInput);
  EXPECT_EQ(m.labelView(), "canvas");
  EXPECT_EQ(m.source, ContextMenuSource::text_input);
  // What the platform was asked to show.
  EXPECT_EQ(h.np->contextMenu.token, 1u);
  EXPECT_EQ(h.np->contextMenu.label.view(), "canvas");
  ASSERT_EQ(h.np->contextMenu.items.size(), 2u);
  EXPECT_EQ(h.np->contextMenu.itemLabel(1), "Copy");
  EXPECT_EQ(h.np->contextMenu.x, 5);
}

TEST_F(ContextMenuFlow, ShowMenuRefusesBadLabelsAndAMissingService) {
  struct Case {
    std::string label;
    ErrorName error;
  } cases[] = {{"", ErrorName::InvalidViewOptions}, {std::string(65, 'l'), ErrorName::ViewLabelTooLarge}};
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(cm::showMenu(*h.rt, 1, c.label, 1, ContextMenuSource::app, items, 0, 0)), c.error);
  }
  h.services().showContextMenu = nullptr;
  EXPECT_EQ(errorOf(cm::showMenu(*h.rt, 1, "canvas", 1, ContextMenuSource::app, items, 0, 0)),
            ErrorName::UnsupportedService);
  EXPECT_FALSE(h.rt->contextMenu.open);
}

TEST_F(ContextMenuFlow, ARefusedPresentationKeepsTheOpenMenu) {
  const uint64_t token = show(ContextMenuSource::app, 7);
  h.services().showContextMenu = [](void*, const platform::types::ContextMenuRequest&) noexcept -> Status {
    return fail(ErrorName::InvalidOperand);
  };
  EXPECT_EQ(errorOf(cm::showMenu(*h.rt, 1, "canvas", 8, ContextMenuSource::text_input, items, 0, 0)),
            ErrorName::InvalidOperand);
  EXPECT_TRUE(h.rt->contextMenu.open);
  EXPECT_EQ(h.rt->contextMenu.token, token);
  EXPECT_EQ(h.rt->contextMenu.widgetId, 7u);
  // The refused menu used its token up.
  EXPECT_EQ(h.rt->contextMenuTokenCounter, token + 1);
}

TEST_F(ContextMenuFlow, StaleOrForeignAnswersLeaveTheMenuOpen) {
  const uint64_t stale = show(ContextMenuSource::app, 7);
  const uint64_t token = show(ContextMenuSource::app, 7);
  ASSERT_TRUE(answer(stale, 1));
  ASSERT_TRUE(answer(token, 1, 2));
  ASSERT_TRUE(answer(token + 1, 0));
  EXPECT_TRUE(h.rt->contextMenu.open);
  EXPECT_EQ(h.rt->contextMenu.token, token);
  EXPECT_TRUE(app.seen.empty());
  // No menu open at all.
  h.rt->contextMenu.open = false;
  ASSERT_TRUE(answer(token, 1));
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(ContextMenuFlow, DismissalIsReportedForApplicationMenusOnly) {
  const uint64_t token = show(ContextMenuSource::app, 7);
  ASSERT_TRUE(answer(token, 0));
  EXPECT_FALSE(h.rt->contextMenu.open);
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_context_menu_dismissed);
  EXPECT_EQ(app.seen[0].canvas.token, token);
  EXPECT_EQ(app.seen[0].canvas.windowId, 1u);
  EXPECT_EQ(app.seen[0].label, "canvas");

  for (auto source :
       {ContextMenuSource::text_input, ContextMenuSource::copy_paste_node, ContextMenuSource::selectable_text}) {
    const uint64_t t = show(source, kInput);
    ASSERT_TRUE(answer(t, 0));
    EXPECT_FALSE(h.rt->contextMenu.open);
  }
  EXPECT_EQ(app.seen.size(), 1u);
  // The counter outlives the cleared record.
  EXPECT_EQ(h.rt->contextMenuTokenCounter, token + 3);
}

TEST_F(ContextMenuFlow, ApplicationItemIsReportedAsItsIndexWithTheToken) {
  const uint64_t token = show(ContextMenuSource::app, 7);
  h.rt->redrawLevel = 0;
  ASSERT_TRUE(answer(token, 3));
  EXPECT_FALSE(h.rt->contextMenu.open);
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_context_menu);
  EXPECT_EQ(app.seen[0].canvas.itemIndex, 2u);
  EXPECT_EQ(app.seen[0].canvas.token, token);
  EXPECT_EQ(app.seen[0].canvas.widgetId, 7u);
  EXPECT_EQ(app.seen[0].label, "canvas");
  EXPECT_EQ(h.rt->redrawLevel, 2);
}

TEST_F(ContextMenuFlow, AnAnswerForAClosedViewOnlyClosesTheMenu) {
  uint64_t token = show(ContextMenuSource::text_input, kInput);
  setClipboard("kept");
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "canvas"));
  ASSERT_TRUE(answer(token, 2));
  EXPECT_FALSE(h.rt->contextMenu.open);
  EXPECT_EQ(clipboard(), "kept");
  token = show(ContextMenuSource::app, 7);
  ASSERT_TRUE(answer(token, 1));
  EXPECT_TRUE(app.seen.empty());
  // A dismissal needs no view.
  token = show(ContextMenuSource::app, 7);
  ASSERT_TRUE(answer(token, 0));
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_context_menu_dismissed);
}

TEST_F(ContextMenuFlow, DeliveryFailuresAreRecordedUnderContextMenuAction) {
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::canvas_widget_context_menu;
  h.rt->stopOnDispatchError = true;
  const uint64_t token = show(ContextMenuSource::app, 7);
  EXPECT_EQ(errorOf(answer(token, 1)), ErrorName::InvalidOperand);
  EXPECT_FALSE(h.rt->contextMenu.open);
  EXPECT_EQ(errorContexts(*h.rt), (std::vector<std::string>{"canvas_widget_context_menu", "context_menu_action"}));
}

TEST_F(ContextMenuFlow, EditDeliveryFailuresAreRecordedUnderContextMenuAction) {
  struct Case {
    const char* name;
    ContextMenuSource source;
    uint64_t widget;
    uint32_t item;
  } cases[] = {
      {"cut", ContextMenuSource::text_input, kInput, 1},
      {"select all", ContextMenuSource::text_input, kInput, 4},
      {"paste", ContextMenuSource::text_input, kInput, 3},
      {"paste into a copy/paste node", ContextMenuSource::copy_paste_node, kNode, 3},
  };
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::canvas_widget_keyboard;
  for (const auto& c : cases) {
    setClipboard("text");
    h.rt->dispatchErrorRing.clear();
    h.rt->stopOnDispatchError = false;
    ASSERT_TRUE(answer(show(c.source, c.widget), c.item)) << c.name;
    EXPECT_EQ(errorContexts(*h.rt), std::vector<std::string>{"canvas_widget_keyboard"}) << c.name;
    // The edit took effect (a cut leaves nothing selected): the tree again.
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], editTree()));
    h.rt->stopOnDispatchError = true;
    EXPECT_EQ(errorOf(answer(show(c.source, c.widget), c.item)), ErrorName::InvalidOperand) << c.name;
    EXPECT_EQ(errorContexts(*h.rt),
              (std::vector<std::string>{"canvas_widget_keyboard", "canvas_widget_keyboard", "context_menu_action"}))
        << c.name;
    EXPECT_FALSE(h.rt->contextMenu.open) << c.name;
  }
}

// --- the text input menu -----------------------------------------------------

TEST_F(ContextMenuFlow, CopyWritesTheSelectionAsPlainText) {
  ASSERT_TRUE(answer(show(ContextMenuSource::text_input, kInput), 2));
  EXPECT_EQ(clipboard(), "h\xC3\xA9llo");
  EXPECT_EQ(h.np->clipboardType.view(), "text/plain");
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(ContextMenuFlow, TextMenuItemsThatDoNothing) {
  struct Case {
    const char* name;
    uint64_t widget;
    uint32_t item;
  } cases[] = {
      {"unknown item", kInput, 5},
      {"widget 0", 0, 2},
      {"no such node", 99, 4},
      {"copy from a disabled input", kDisabledInput, 2},
      {"cut from a disabled input", kDisabledInput, 1},
      {"select all in a disabled input", kDisabledInput, 4},
      {"copy from a button", kButton, 2},
  };
  setClipboard("kept");
  const uint64_t writes = h.np->counters.clipboardWrites;
  for (const auto& c : cases) {
    ASSERT_TRUE(answer(show(ContextMenuSource::text_input, c.widget), c.item)) << c.name;
    EXPECT_FALSE(h.rt->contextMenu.open) << c.name;
  }
  EXPECT_EQ(h.np->counters.clipboardWrites, writes);
  EXPECT_EQ(clipboard(), "kept");
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(ContextMenuFlow, CutReportsAnAppliedEmptyReplacementAfterTheClipboardWrite) {
  ASSERT_TRUE(answer(show(ContextMenuSource::text_input, kInput), 1));
  EXPECT_EQ(clipboard(), "h\xC3\xA9llo");
  EXPECT_EQ(node(kInput).widget.text, " world");
  ASSERT_EQ(app.seen.size(), 1u);
  const auto& k = app.seen[0];
  EXPECT_EQ(k.kind, RuntimeEventKind::canvas_widget_keyboard);
  EXPECT_EQ(k.keyboardLabel, "canvas");
  EXPECT_EQ(k.keyboard.windowId, 1u);
  EXPECT_EQ(k.keyboard.widgetId, kInput);
  EXPECT_TRUE(k.keyboard.hasWidgetId);
  EXPECT_EQ(k.key, "");
  EXPECT_EQ(k.text, "");
  EXPECT_TRUE(k.keyboard.hasEdit);
  EXPECT_EQ(k.editText, "");
  EXPECT_TRUE(k.keyboard.applied);
  EXPECT_TRUE(k.keyboard.hasFocusTarget);
  EXPECT_EQ(k.keyboard.focusTarget.id, kInput);
  EXPECT_FALSE(k.keyboard.modifiers.any());
  EXPECT_FALSE(k.keyboard.pasteNode);
}

TEST_F(ContextMenuFlow, CutWithAFailingClipboardWriteChangesAndReportsNothing) {
  h.services().writeClipboardData = &FailingClipboard::write;
  const std::string before(node(kInput).widget.text);
  ASSERT_TRUE(answer(show(ContextMenuSource::text_input, kInput), 1));
  EXPECT_TRUE(app.seen.empty());
  EXPECT_EQ(node(kInput).widget.text, before);
  EXPECT_TRUE(h.rt->dispatchErrorRing.empty());
}

TEST_F(ContextMenuFlow, SelectAllSendsThePrimaryA) {
  ASSERT_TRUE(answer(show(ContextMenuSource::text_input, kInput), 4));
  ASSERT_EQ(app.seen.size(), 1u);
  const auto& k = app.seen[0];
  EXPECT_EQ(k.key, "a");
  EXPECT_TRUE(k.keyboard.modifiers.primary);
  EXPECT_FALSE(k.keyboard.modifiers.command);
  EXPECT_FALSE(k.keyboard.hasEdit);
  EXPECT_TRUE(k.keyboard.applied);
  EXPECT_TRUE(k.keyboard.hasFocusTarget);
}

TEST_F(ContextMenuFlow, PasteReportsTheClipboardTextAsAnAppliedEdit) {
  // A single-line input drops the line breaks.
  setClipboard("one\r\ntwo");
  ASSERT_TRUE(answer(show(ContextMenuSource::text_input, kInput), 3));
  ASSERT_EQ(app.seen.size(), 1u);
  const auto& k = app.seen[0];
  EXPECT_EQ(k.editText, "onetwo");
  EXPECT_EQ(node(kInput).widget.text, "onetwo world");
  EXPECT_TRUE(k.keyboard.hasEdit);
  EXPECT_FALSE(k.keyboard.truncated);
  EXPECT_TRUE(k.keyboard.applied);
  EXPECT_TRUE(k.keyboard.hasFocusTarget);
  EXPECT_EQ(k.keyboard.phase, 0);
}

TEST_F(ContextMenuFlow, PastesThatDoNothing) {
  struct Case {
    const char* name;
    uint64_t widget;
    std::string clipboard, type;
  } cases[] = {
      {"disabled input", kDisabledInput, "text", "text/plain"},
      {"not a text input", kButton, "text", "text/plain"},
      {"empty clipboard", kInput, "", "text/plain"},
      {"no plain text", kInput, "<b>", "text/html"},
      {"only line breaks", kInput, "\r\n\n", "text/plain"},
  };
  for (const auto& c : cases) {
    setClipboard(c.clipboard, c.type);
    ASSERT_TRUE(answer(show(ContextMenuSource::text_input, c.widget), 3)) << c.name;
  }
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(ContextMenuFlow, PasteOfTheLargestClipboardIsWhole) {
  // The clipboard buffer holds 65,536 bytes, well inside the view's room.
  const std::string big(65'536, 'x');
  setClipboard(big);
  ASSERT_TRUE(answer(show(ContextMenuSource::text_input, kInput), 3));
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].editText.size(), big.size());
  EXPECT_FALSE(app.seen[0].keyboard.truncated);
}

// --- the copy/paste node menu ------------------------------------------------

TEST_F(ContextMenuFlow, CopyPasteNodeCopiesItsTextOnlyWhenCopyingIsAllowed) {
  setClipboard("kept");
  const uint64_t writes = h.np->counters.clipboardWrites;
  // An empty node offers nothing to copy.
  ASSERT_TRUE(answer(show(ContextMenuSource::copy_paste_node, kEmptyNode), 2));
  EXPECT_EQ(h.np->counters.clipboardWrites, writes);
  EXPECT_EQ(clipboard(), "kept");
  // Neither does a disabled one, nor a node of another kind.
  ASSERT_TRUE(answer(show(ContextMenuSource::copy_paste_node, kDisabledNode), 2));
  ASSERT_TRUE(answer(show(ContextMenuSource::copy_paste_node, kInput), 2));
  EXPECT_EQ(clipboard(), "kept");
  ASSERT_TRUE(answer(show(ContextMenuSource::copy_paste_node, kNode), 2));
  EXPECT_EQ(clipboard(), "$ ls");
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(ContextMenuFlow, CopyPasteNodePasteReportsTheTextWithoutApplyingIt) {
  setClipboard("echo hi\n");
  ASSERT_TRUE(answer(show(ContextMenuSource::copy_paste_node, kNode), 3));
  ASSERT_EQ(app.seen.size(), 1u);
  const auto& k = app.seen[0];
  EXPECT_EQ(k.kind, RuntimeEventKind::canvas_widget_keyboard);
  EXPECT_EQ(k.keyboard.phase, 2);
  EXPECT_EQ(k.text, "echo hi\n");
  EXPECT_EQ(k.editText, "echo hi\n");
  EXPECT_TRUE(k.keyboard.hasEdit);
  EXPECT_TRUE(k.keyboard.pasteNode);
  EXPECT_TRUE(k.keyboard.applied);
  EXPECT_FALSE(k.keyboard.hasFocusTarget);
  EXPECT_EQ(k.keyboard.widgetId, kNode);
  EXPECT_EQ(k.keyboardLabel, "canvas");
  EXPECT_EQ(node(kNode).widget.text, "$ ls");
}

TEST_F(ContextMenuFlow, CopyPasteNodePastesThatDoNothing) {
  struct Case {
    const char* name;
    uint64_t widget;
    uint32_t item;
    std::string clipboard;
  } cases[] = {
      {"read-only node", kReadOnlyNode, 3, "x"},
      {"disabled node", kDisabledNode, 3, "x"},
      {"empty clipboard", kNode, 3, ""},
      {"other item", kNode, 1, "x"},
      {"no such node", 99, 3, "x"},
  };
  for (const auto& c : cases) {
    setClipboard(c.clipboard);
    ASSERT_TRUE(answer(show(ContextMenuSource::copy_paste_node, c.widget), c.item)) << c.name;
  }
  // Without either clipboard service the read is UnsupportedService: no report.
  setClipboard("x");
  h.services().readClipboardData = nullptr;
  h.services().readClipboard = nullptr;
  ASSERT_TRUE(answer(show(ContextMenuSource::copy_paste_node, kNode), 3));
  EXPECT_TRUE(app.seen.empty());
  EXPECT_TRUE(h.rt->dispatchErrorRing.empty());
}

// --- selectable text -----------------------------------------------------------

TEST_F(ContextMenuFlow, SelectableTextCopiesNothingWhileViewsKeepNoTextSelection) {
  setClipboard("kept");
  ASSERT_TRUE(answer(show(ContextMenuSource::selectable_text, kInput), 2));
  EXPECT_EQ(clipboard(), "kept");
  EXPECT_FALSE(h.rt->contextMenu.open);
}

// --- selected text -----------------------------------------------------------

TEST_F(ContextMenuFlow, EditableSelectionTextMovesTheEndsToCharacterStarts) {
  auto& input = h.rt->views[canvas].widgets.layoutNodes[1].widget;
  struct Case {
    uint64_t anchor, focus;
    std::optional<std::string> text;
  } cases[] = {
      {0, 6, "h\xC3\xA9llo"},        {6, 0, "h\xC3\xA9llo"}, {2, 4, "\xC3\xA9l"},   // 2 lies inside é: moved back to 1
      {0, 99, "h\xC3\xA9llo world"}, {3, 3, std::nullopt},   {1, 2, std::nullopt},  // both ends fall on é's start
  };
  for (const auto& c : cases) {
    input.selection = TextSelection{c.anchor, c.focus, 0};
    const auto got = cm::editableSelectionText(*h.rt, canvas, kInput);
    ASSERT_EQ(got.has_value(), c.text.has_value()) << c.anchor << "," << c.focus;
    if (got) {
      EXPECT_EQ(std::string(*got), *c.text);
    }
  }
  input.selection.reset();
  EXPECT_FALSE(cm::editableSelectionText(*h.rt, canvas, kInput));
  EXPECT_FALSE(cm::editableSelectionText(*h.rt, canvas, kDisabledInput));
  EXPECT_FALSE(cm::editableSelectionText(*h.rt, canvas, kButton));
  EXPECT_FALSE(cm::editableSelectionText(*h.rt, 40, kInput));
}

}  // namespace
