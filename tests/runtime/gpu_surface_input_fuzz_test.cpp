// A seeded run of random inputs of every surface input kind (pointer with
// any button, wheel, keys, text, compositions, pinch) at random and hostile
// points over a tree holding one widget of every kind, with rebuilds that
// remove or move widgets, an application that now and then closes the view
// or fails an event: every input returns, leaves the refresh batch closed,
// lets go of the press its button's release ends, and keeps the hover chain
// and every text input's selection in range.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::GpuSurfaceInput;
using vorlin::platform::types::GpuSurfaceInputKind;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::RecordingApp;
namespace gse = vorlin::runtime::gpu_surface_events;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;
namespace wvr = vorlin::runtime::window_view_runtime;

// Named: the test binary is built as one unit with its neighbours.
namespace surface_input_fuzz {

const WidgetMenuEntry kMenu[] = {{"Open", 1, 0}, {"", 1, 1}, {"Rename", 0, 0}, {"Delete", 1, 0}};
const float kChartValues[] = {1, 4, 2, 8, 5, 7};
const ChartSeries kChart[] = {{kChartValues, {}, "load", 0, 0, 0}, {kChartValues, {}, "bars", 1, 1, 0}};
const std::string_view kChartLabels[] = {"a", "b", "c", "d", "e", "f"};

// Builds a layout tree: each node under a parent node index (none: the root).
struct TreeBuilder {
  // Parents are indexes into this list, and add reads the parent's depth from it, so a parent must
  // be added before its children.
  std::vector<WidgetLayoutNode> nodes;
  float dx = 0;  // a rebuild's sideways move of everything under the root

  // Frames are in surface coordinates and not relative to the parent, so dx is added to each node
  // and not only to the top ones. With dx at 13 a button at x 60 lands at 73, while the root,
  // having no parent, stays at 0.
  size_t add(WidgetKind kind, uint64_t id, std::optional<size_t> parent, commands::Rect frame,
             std::string_view text = {}) {
    if (parent) frame.x += dx;
    WidgetLayoutNode n = vorlin::test::windows_harness::nodeOf(vorlin::test::windows_harness::widgetOf(kind, id),
                                                               parent ? nodes[*parent].depth + 1 : 0, parent, frame);
    n.widget.text = text;
    nodes.push_back(n);
    return nodes.size() - 1;
  }
  // The reference is good only until the next add, which may reallocate the list. Set a widget's
  // extra fields right after adding it and before its children.
  Widget& last() { return nodes.back().widget; }
};

// Which rebuild: the full tree, moved sideways, without the first text
// input and the tree's rows, or with a modal dialog over everything.
enum class Variant { full, moved, reduced, modal };

// Ids are fixed by hand and mean the same widget in each variant, so a rebuild in the middle of a
// press or hover meets the old ids moved or gone. Keep the ranges apart when adding widgets: the
// fillers count up from 200, the dialog uses 300 to 302 and the nested rows start at 400.
std::vector<WidgetLayoutNode> fuzzTree(Variant variant) {
  TreeBuilder b;
  b.dx = variant == Variant::moved ? 13.f : 0.f;
  const size_t root = b.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});

  // Controls along the top, one 60 wide each; a window-drag handle last.
  uint64_t id = 2;
  float x = 0;
  for (const WidgetKind k :
       {WidgetKind::button, WidgetKind::toggle_button, WidgetKind::icon_button, WidgetKind::checkbox, WidgetKind::radio,
        WidgetKind::switch_, WidgetKind::toggle_icon_button}) {
    b.add(k, id++, root, {x, 0, 60, 20}, "Press");
    x += 60;
  }
  // Index 1 is the first control, the button with id 2, since index 0 is the root.
  b.nodes[1].widget.contextMenuEntries = kMenu;
  b.add(WidgetKind::row, 9, root, {480, 0, 120, 20});
  b.last().windowDrag = 1;

  b.add(WidgetKind::slider, 10, root, {0, 20, 200, 20});
  b.last().value = 0.3f;
  const size_t select = b.add(WidgetKind::select, 11, root, {200, 20, 100, 20}, "Choose");
  // The menu is a child of the select but lies wholly below its frame, from y 40 to 100 against 20
  // to 40, so a point can hit the menu without being inside its parent.
  const size_t menu = b.add(WidgetKind::menu, 12, select, {200, 40, 100, 60});
  b.last().anchored = 1;
  for (uint64_t i = 0; i < 3; ++i) b.add(WidgetKind::menu_item, 13 + i, menu, {200, 40 + 20.f * i, 100, 20}, "Item");
  b.add(WidgetKind::combo_box, 16, root, {300, 20, 100, 20}, "co\xc3\xb6mbo");
  const size_t popover = b.add(WidgetKind::popover, 17, root, {400, 20, 200, 60});
  b.last().anchored = 1;
  b.add(WidgetKind::button, 18, popover, {410, 30, 80, 20}, "Inside");

  // The texts mix characters of one to four bytes, so that a wrong caret offset can land inside
  // one. Here the ö takes bytes 7 and 8, and an offset of 8 would split it.
  if (variant != Variant::reduced) b.add(WidgetKind::text_input, 20, root, {0, 100, 300, 20}, "hello w\xc3\xb6rld");
  b.add(WidgetKind::text_field, 21, root, {300, 100, 300, 20}, "\xe2\x82\xac 12");
  b.add(WidgetKind::search_field, 22, root, {0, 120, 600, 20}, "find \xf0\x9f\x90\x9f");
  b.add(WidgetKind::text_area, 23, root, {0, 140, 300, 60}, "one\ntwo \xe6\x97\xa5\xe6\x9c\xac\n\nthree");
  b.add(WidgetKind::text_area, 24, root, {300, 140, 300, 60}, "int main() {\n\treturn 0;\n}\n");
  b.last().lineNumbers = 1;
  b.last().noWrap = 1;
  b.add(WidgetKind::terminal, 25, root, {0, 200, 600, 40}, "$ ls\nfile\n");

  const size_t split = b.add(WidgetKind::split, 26, root, {0, 240, 300, 80});
  // The two panes and the divider fill the split exactly: 147 + 6 + 147 = 300.
  b.add(WidgetKind::panel, 27, split, {0, 240, 147, 80});
  b.last().splitPane = 1;
  b.add(WidgetKind::split_divider, 28, split, {147, 240, 6, 80});
  b.add(WidgetKind::panel, 29, split, {153, 240, 147, 80});
  b.last().splitPane = 1;

  const size_t tree = b.add(WidgetKind::tree, 30, root, {300, 240, 150, 80});
  // The reduced variant keeps the tree widget itself and drops only its rows, which leaves an
  // empty container where a row may have been pressed or hovered.
  if (variant != Variant::reduced) {
    for (uint64_t i = 0; i < 3; ++i) {
      b.add(WidgetKind::list_item, 31 + i, tree, {300, 240 + 20.f * i, 150, 20}, "Row");
      b.last().role = static_cast<uint8_t>(WidgetRole::treeitem);
      // The levels run 1, 2, 1, so the middle row sits one level below the first.
      b.last().treeLevel = static_cast<uint16_t>(1 + i % 2);
      b.last().expanded = uint8_t{0};
    }
  }
  const size_t list = b.add(WidgetKind::column, 40, root, {450, 240, 150, 80});
  for (uint64_t i = 0; i < 3; ++i) {
    const size_t item = b.add(WidgetKind::list_item, 41 + i, list, {450, 240 + 20.f * i, 150, 20}, "Item");
    if (i == 0) b.last().contextMenuEntries = kMenu;
    // A button inside a list item gives points where two widgets that can be pressed lie on top of
    // each other.
    if (i == 1) b.add(WidgetKind::button, 44, item, {450, 260, 40, 20}, "x");
  }

  const size_t table = b.add(WidgetKind::table, 50, root, {0, 320, 300, 60});
  for (uint64_t r = 0; r < 2; ++r) {
    // Rows take ids 51 and 52, and the cells follow as 53 + 2r + c, which gives 53 to 56 without a
    // clash.
    const size_t row = b.add(WidgetKind::data_row, 51 + r, table, {0, 320 + 20.f * r, 300, 20});
    for (uint64_t c = 0; c < 2; ++c)
      b.add(WidgetKind::data_cell, 53 + 2 * r + c, row, {150.f * c, 320 + 20.f * r, 150, 20}, "cell");
  }
  const size_t tabs = b.add(WidgetKind::tabs, 60, root, {300, 320, 150, 20});
  b.add(WidgetKind::button, 61, tabs, {300, 320, 75, 20}, "One");
  b.add(WidgetKind::button, 62, tabs, {375, 320, 75, 20}, "Two");
  const size_t segments = b.add(WidgetKind::segmented_control, 63, root, {450, 320, 150, 20});
  b.add(WidgetKind::button, 64, segments, {450, 320, 75, 20}, "A");
  const size_t accordion = b.add(WidgetKind::accordion, 65, root, {300, 340, 300, 40}, "More");
  b.last().expanded = uint8_t{1};
  b.add(WidgetKind::button, 66, accordion, {300, 360, 100, 20}, "Hidden");

  // Scroll containers nested, their content taller than they are.
  const size_t outer = b.add(WidgetKind::scroll, 70, root, {0, 380, 200, 80});
  const size_t inner = b.add(WidgetKind::scroll, 71, outer, {0, 380, 200, 60});
  // The content is 200 tall in an inner container of 60, itself inside an outer one of 80. Both
  // can scroll, so a wheel input has two candidates under the same point.
  const size_t content = b.add(WidgetKind::column, 72, inner, {0, 380, 200, 200});
  for (uint64_t i = 0; i < 5; ++i) b.add(WidgetKind::button, 73 + i, content, {0, 380 + 40.f * i, 200, 40}, "Deep");
  b.add(WidgetKind::button, 78, outer, {0, 440, 200, 100}, "Below");
  b.add(WidgetKind::virtual_list, 80, root, {200, 380, 150, 80});
  // A million items are declared with no child nodes, so code that works from itemCount must not
  // expect a node for each.
  b.last().itemCount = 1'000'000;
  b.last().virtualized = 1;
  b.add(WidgetKind::chart, 81, root, {350, 380, 250, 80});
  b.last().chartSeries = kChart;
  b.last().chartLabels = kChartLabels;
  b.last().hoverable = 1;
  b.last().chartHoverDetail = 1;

  // Static texts of one selection group.
  const size_t group = b.add(WidgetKind::row, 90, root, {0, 460, 300, 20});
  for (uint64_t i = 0; i < 3; ++i) {
    // The three texts share one group id so that a selection can run across them. The middle one
    // has two-byte characters.
    b.add(WidgetKind::text, 91 + i, group, {100.f * i, 460, 100, 20}, i == 1 ? "gr\xc3\xbc\xc3\x9f" : "static");
    b.last().textGroupId = 7;
  }

  // Every kind not yet in the tree, in a strip along the bottom.
  std::array<bool, kWidgetKindCount> present{};
  for (const auto& n : b.nodes) present[static_cast<size_t>(n.widget.kind)] = true;
  uint64_t extra = 200;
  float ex = 300;
  // Walks the whole enum, so a newly added kind joins the tree without an edit here. The strip has
  // room for 25 fillers of 12 between x 300 and the root's right edge at 600.
  for (size_t k = 0; k < kWidgetKindCount; ++k) {
    if (present[k]) continue;
    b.add(static_cast<WidgetKind>(k), extra++, root, {ex, 480, 12, 20}, "k");
    ex += 12;
  }

  // Rows nested near the deepest a tree goes, each sending hover messages.
  std::optional<size_t> nest = root;
  // The root has depth 0, the rows depths 1 to 29 and the button below them 30. A path from the
  // root down to that button therefore holds 31 nodes, just under the limit of 32 that the hover
  // chain is checked against.
  for (uint64_t i = 0; i < 29; ++i) nest = b.add(WidgetKind::row, 400 + i, nest, {0, 480, 300, 20});
  b.add(WidgetKind::button, 440, nest, {0, 480, 300, 20}, "Deep");
  // Most widgets send hover messages, so the chain runs up through them.
  for (size_t i = 0; i < b.nodes.size(); i += 1 + i % 3) b.nodes[i].widget.hasHoverHandler = 1;

  // The dialog comes last in the list, on top of widgets that stay in the tree beneath it. It
  // covers only x 150 to 450 and y 150 to 350, so many random points fall outside it.
  if (variant == Variant::modal) {
    const size_t dialog = b.add(WidgetKind::dialog, 300, root, {150, 150, 300, 200}, "Sure?");
    b.last().modal = 1;
    b.add(WidgetKind::button, 301, dialog, {160, 300, 80, 20}, "OK");
    b.add(WidgetKind::text_field, 302, dialog, {160, 200, 200, 20}, "name");
  }
  return b.nodes;
}

// Views are found by label each time, because closing one can shift the indexes of the others. An
// empty result means the view is closed.
std::optional<size_t> viewIndex(const Headless& h, std::string_view label) {
  for (size_t i = 0; i < h.rt->views.size(); ++i)
    if (h.rt->views[i].label.view() == label) return i;
  return std::nullopt;
}

// Creates the canvas view (again, after the application closed it) with `nodes`.
size_t openCanvas(Headless& h, const std::vector<WidgetLayoutNode>& nodes) {
  EXPECT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 600, 500}));
  const size_t canvas = *viewIndex(h, "canvas");
  EXPECT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], nodes));
  // Keys and text need a focused view, so a reopened canvas gets the focus at once and later steps
  // keep reaching its widgets.
  h.rt->views[canvas].focused = true;
  return canvas;
}

// A UTF-8 continuation byte has 10 as its top two bits. In "é", bytes C3 A9, offsets 0 and 2 pass
// and 1 fails, since A9 & C0 is 80. The end of the text is a boundary too and is tested first, so
// the byte there is not read.
bool onCharacterBoundary(std::string_view text, uint64_t at) {
  return at <= text.size() && (at == text.size() || (static_cast<uint8_t>(text[at]) & 0xC0u) != 0x80u);
}

TEST(InputFuzz, EveryInputKindOverEveryWidgetKindLeavesTheDispatchSound) {
  // Every kind is in the tree, in each variant.
  for (const Variant v : {Variant::full, Variant::moved, Variant::reduced, Variant::modal}) {
    std::array<bool, kWidgetKindCount> present{};
    for (const auto& n : fuzzTree(v)) present[static_cast<size_t>(n.widget.kind)] = true;
    for (size_t k = 0; k < kWidgetKindCount; ++k) EXPECT_TRUE(present[k]) << widgetKindName(static_cast<WidgetKind>(k));
  }
  // Built once and copied in for each rebuild. The full tree must stay at index 0, where each run
  // starts.
  const std::array<std::vector<WidgetLayoutNode>, 4> trees{fuzzTree(Variant::full), fuzzTree(Variant::moved),
                                                           fuzzTree(Variant::reduced), fuzzTree(Variant::modal)};

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string longKey(300, 'k');
  const std::string longText(5'000, 'x');
  const std::string hugeText(70'000, 'y');
  // "Tab" differs from "tab" only in case, and the empty and 300-character keys match no key name.
  const std::string keys[] = {"tab",       "escape", "enter", "space",     "arrowleft", "arrowright", "arrowup",
                              "arrowdown", "home",   "end",   "backspace", "delete",    "a",          "c",
                              "x",         "v",      "z",     "q",         "Tab",       "",           longKey};
  // Besides valid characters there are bytes that are never valid (FF FE), and sequences cut short
  // after one of two, two of three and three of four bytes. The text with a zero byte needs its
  // length given, or it would end after the "a".
  const std::string texts[] = {"",
                               " ",
                               "\r",
                               "\n",
                               "a",
                               "\xc3\xa9",
                               "\xe6\x97\xa5",
                               "\xf0\x9f\x90\x9f",
                               "\xff\xfe",
                               "\xc3",
                               "\xe6\x97",
                               "\xf0\x9f\x90",
                               "\r\n",
                               std::string("a\0b", 3),
                               longText,
                               hugeText};
  // Repeats set the odds: six of nine labels reach the canvas. Here and in the tables below,
  // changing the number of entries changes what each seed produces from then on.
  const std::string labels[] = {
      "canvas", "canvas", "canvas", "canvas", "canvas", "canvas", "other", "nope", std::string(65, 'l')};
  constexpr GpuSurfaceInputKind kKinds[] = {
      GpuSurfaceInputKind::pointer_down,
      GpuSurfaceInputKind::pointer_down,
      GpuSurfaceInputKind::pointer_up,
      GpuSurfaceInputKind::pointer_up,
      GpuSurfaceInputKind::pointer_exit,
      GpuSurfaceInputKind::pointer_move,
      GpuSurfaceInputKind::pointer_move,
      GpuSurfaceInputKind::pointer_drag,
      GpuSurfaceInputKind::pointer_drag,
      GpuSurfaceInputKind::wheel,
      GpuSurfaceInputKind::wheel,
      GpuSurfaceInputKind::key_down,
      GpuSurfaceInputKind::key_down,
      GpuSurfaceInputKind::key_up,
      GpuSurfaceInputKind::text_insert,
      GpuSurfaceInputKind::composition_update,
      GpuSurfaceInputKind::composition_commit,
      GpuSurfaceInputKind::composition_cancel,
      GpuSurfaceInputKind::pinch_begin,
      GpuSurfaceInputKind::pinch_change,
      GpuSurfaceInputKind::pinch_end,
  };
  constexpr RuntimeEventKind kFailable[] = {
      RuntimeEventKind::gpu_surface_input,
      RuntimeEventKind::canvas_widget_pointer,
      RuntimeEventKind::canvas_widget_keyboard,
      RuntimeEventKind::canvas_widget_scroll,
      RuntimeEventKind::canvas_widget_drag,
      RuntimeEventKind::canvas_widget_context_menu_shown,
      RuntimeEventKind::canvas_widget_context_menu_request,
      RuntimeEventKind::canvas_widget_dismiss,
      RuntimeEventKind::canvas_widget_context_press,
      RuntimeEventKind::canvas_widget_resize,
      RuntimeEventKind::canvas_widget_change,
      RuntimeEventKind::command,
  };
  // Half of the picks are the primary button, and the last value is a number no real button has.
  const uint32_t buttons[] = {0, 0, 0, 1, 2, 0xFFFFFFFFu};
  // 600 and 500 are the root's right and bottom edges, where a point is only just no longer
  // inside.
  const float hostile[] = {nan, inf, -inf, 1e30f, -1e30f, -1, 600, 500};
  const float deltas[] = {0, 1, -1, 3.5f, -40, 120, nan, inf, -inf, 1e30f, -1e30f};

  for (const uint32_t seed : {55u, 2026u}) {
    SCOPED_TRACE(seed);
    Headless h;
    RecordingApp app;
    h.reserveMain();
    // One run has a failing delivery stop the dispatch, the other records it.
    h.rt->stopOnDispatchError = seed == 2026u;
    size_t canvas = openCanvas(h, trees[0]);
    ASSERT_TRUE(h.view(1, "other", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 200}));
    // The index is looked up again once the second view exists, not assumed to have stayed.
    canvas = *viewIndex(h, "canvas");

    std::mt19937 rng(seed);
    // The generator's sequence is fixed by the C++ standard while that of the library's
    // distributions is not, so a plain remainder lets a failing seed and step be repeated on any
    // platform. n must not be 0.
    const auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    bool closeOnEvent = false;
    // Closes the view while one of its own events is being delivered, when the dispatch may still
    // hold on to it. The flag is cleared before the close, so events sent by closing cannot start
    // a second one.
    app.onEvent = [&](const runtime::RuntimeEvent&) {
      if (closeOnEvent && viewIndex(h, "canvas")) {
        closeOnEvent = false;
        ASSERT_TRUE(wvr::closeView(*h.rt, 1, "canvas"));
      }
    };
    // The button whose press holds the pressed widget, when one does.
    std::optional<uint32_t> heldBy;

    for (int step = 0; step < 2'500; ++step) {
      SCOPED_TRACE(step);
      app.seen.clear();
      const size_t roll = pick(200);
      // Of 200 rolls, 0 to 2 rebuild the tree and 3 and 4 move the focus, and both skip the input.
      // An input then has the view closed on 5 and 6 and an event fail on 5 to 14, so a closing
      // step can also fail.
      if (roll < 3) {
        ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], trees[pick(trees.size())]));
        continue;
      }
      if (roll < 5) {
        ASSERT_TRUE(gse::setFocusedView(*h.rt, 1, pick(2) == 0 ? "canvas" : "other"));
        continue;
      }
      // Assigned on each input, so a close that found no event to act on does not carry over to a
      // later step.
      closeOnEvent = roll < 7;
      app.failWith = roll < 15 ? ErrorName::InvalidOperand : ErrorName::Success;
      app.failOn = kFailable[pick(std::size(kFailable))];

      GpuSurfaceInput in;
      // Window 9 does not exist, so one input in forty goes nowhere near the canvas.
      in.windowId = pick(40) == 0 ? 9 : 1;
      in.label = labels[pick(std::size(labels))];
      // The larger factor makes time jump ahead and then back: step 10 may be stamped 1 s and step
      // 11 only 330 ms. Step 0 gives the timestamp 0.
      in.timestampNs = static_cast<uint64_t>(step) * (pick(4) == 0 ? 100'000'000 : 30'000'000);
      in.kind = kKinds[pick(std::size(kKinds))];
      in.button = buttons[pick(std::size(buttons))];
      in.key = keys[pick(std::size(keys))];
      in.text = pick(3) == 0 ? std::string_view{} : std::string_view{texts[pick(std::size(texts))]};
      in.hasCompositionCursor = pick(2) == 0;
      // The cursor is either small, 0 to 11, which can fall inside a character, or far past the
      // end of any text.
      in.compositionCursor = pick(2) == 0 ? pick(12) : UINT64_MAX;
      // Seven in eight points lie on the root in steps of a tenth, up to 599.9 by 499.9; the
      // others come from the hostile list.
      in.x = pick(8) == 0 ? hostile[pick(std::size(hostile))] : static_cast<float>(pick(6'000)) / 10.f;
      in.y = pick(8) == 0 ? hostile[pick(std::size(hostile))] : static_cast<float>(pick(5'000)) / 10.f;
      in.deltaX = deltas[pick(std::size(deltas))];
      in.deltaY = deltas[pick(std::size(deltas))];
      in.magnification = deltas[pick(std::size(deltas))] / 100.f;
      // Mostly 0. Otherwise an id up to 319, which may or may not be in the current tree.
      in.targetWidgetId = pick(10) == 0 ? pick(320) : 0;
      const uint32_t mods = static_cast<uint32_t>(rng());
      // Several bits must be set together to make a modifier rarer: one in four for the first two
      // flags, which go together, and one in eight for each of the next two. The last is set half
      // the time.
      const bool command = (mods & 0x3) == 0x3;
      in.modifiers = {command, command, (mods & 0x1C) == 0x1C, (mods & 0xE0) == 0xE0, (mods & 0x100) != 0};

      const bool reachesCanvas = in.windowId == 1 && in.label == "canvas";
      // Read before the dispatch, because afterwards the view may be gone and the press may have
      // changed.
      const uint64_t pressedBefore = h.rt->views[canvas].widgets.pressedWidgetId;
      const Status s = gse::dispatchGpuSurfaceInput(*h.rt, app.binding(), in);
      if (!s) {
        ASSERT_NE(s.error(), ErrorName::Success);
      }
      // Checked before looking at whether the view survived, so it also covers inputs that failed
      // or closed the canvas.
      ASSERT_EQ(h.rt->refreshBatch.depth, 0u);
      ASSERT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u);

      const auto found = viewIndex(h, "canvas");
      // The application closed the view during this input. A new one starts with no press, so the
      // held button is forgotten, and the checks on widget state wait for the next step.
      if (!found) {
        canvas = openCanvas(h, trees[pick(trees.size())]);
        heldBy.reset();
        continue;
      }
      canvas = *found;
      const auto& w = h.rt->views[canvas].widgets;
      ASSERT_LE(w.hoverChain.size(), size_t{32});
      for (const WidgetLayoutNode& n : w.layoutNodes) {
        // Widgets without a selection have no offsets to check. This runs after each input,
        // including ones that came after a rebuild swapped the tree.
        if (!widget_kinds::isTextInputKind(n.widget.kind) || !n.widget.selection) continue;
        SCOPED_TRACE(n.widget.id);
        // The anchor may lie before or after the focus, so each end is checked alone and no order
        // is assumed.
        ASSERT_TRUE(onCharacterBoundary(n.widget.text, n.widget.selection->anchor));
        ASSERT_TRUE(onCharacterBoundary(n.widget.text, n.widget.selection->focus));
      }
      // The secondary button keeps to its own path: its exit ends no press
      // of another button.
      if (reachesCanvas && heldBy && in.button == *heldBy &&
          (in.kind == GpuSurfaceInputKind::pointer_exit || in.kind == GpuSurfaceInputKind::pointer_up)) {
        ASSERT_EQ(w.pressedWidgetId, 0u) << "kind " << static_cast<int>(in.kind) << " button " << in.button;
      }
      // A press can also end by other means, such as a rebuild that removes the widget, and then
      // no button holds it any more.
      if (w.pressedWidgetId == 0) {
        heldBy.reset();
      } else if (reachesCanvas && in.kind == GpuSurfaceInputKind::pointer_down && pressedBefore != w.pressedWidgetId) {
        // Only a press that changed the pressed widget takes over. If button 0 holds a widget and
        // a press of button 2 leaves it pressed, button 0 remains the one whose release must end
        // it.
        heldBy = in.button;
      }
    }
  }
}

}  // namespace surface_input_fuzz
