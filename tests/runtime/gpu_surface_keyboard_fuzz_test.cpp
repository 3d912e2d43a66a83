// A seeded run of random keys, text, compositions and a few hostile pointer
// inputs through the surface input dispatch over two text inputs, a switch,
// a slider and a tree, with rebuilds that remove a text input and focus
// moving between views: nothing crashes, every input leaves the refresh
// batch closed, and the keyboard's memory of the view stays in range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::GpuSurfaceInput;
using vorlin::platform::types::GpuSurfaceInputKind;
using vorlin::test::surface_app::RecordingApp;
namespace gse = vorlin::runtime::gpu_surface_events;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;

namespace surface_keyboard_fuzz {

// The parent is an index into the node list, not a widget id. A tree row whose parent is index 5
// gets depth 2, a child of index 0 depth 1, and the root, with no parent, depth 0 and parent 0.
WidgetLayoutNode fuzzNode(WidgetKind kind, uint64_t id, std::optional<uint64_t> parent, vorlin::Rect frame) {
  // Children of the root (index 0) at depth 1, of any other node at depth 2.
  return kindNode(kind, id, parent ? (*parent == 0 ? 1 : 2) : 0, parent.value_or(0), frame);
}

// Leaving out the first field moves every later node down one index while the ids stay, so state
// kept by id has to survive a shift of positions.
std::vector<WidgetLayoutNode> fuzzTree(bool withFirstField) {
  std::vector<WidgetLayoutNode> nodes{fuzzNode(WidgetKind::column, 1, std::nullopt, {0, 0, 200, 200})};
  if (withFirstField) nodes.push_back(fuzzNode(WidgetKind::text_input, 2, 0, {0, 0, 200, 20}));
  nodes.push_back(fuzzNode(WidgetKind::text_area, 3, 0, {0, 20, 200, 40}));
  nodes.push_back(fuzzNode(WidgetKind::switch_, 4, 0, {0, 60, 200, 20}));
  nodes.push_back(fuzzNode(WidgetKind::slider, 5, 0, {0, 80, 200, 20}));
  // Read before the push, so it is the index the tree node is about to take: 5 with the first
  // field, 4 without it.
  const uint64_t tree = nodes.size();
  nodes.push_back(fuzzNode(WidgetKind::tree, 6, 0, {0, 100, 200, 40}));
  // The rows' ids start at 7, so row - 7 is 0 or 1 and cannot wrap below zero; the rows land at y
  // 100 and 120.
  for (const uint64_t row : {7u, 8u}) {
    nodes.push_back(fuzzNode(WidgetKind::list_item, row, tree, {0, 100 + 20.f * (row - 7), 200, 20}));
    nodes.back().widget.role = static_cast<uint8_t>(WidgetRole::treeitem);
    nodes.back().widget.treeLevel = 1;
    nodes.back().widget.expanded = uint8_t{0};
  }
  return nodes;
}

TEST(KeyboardFuzz, RandomKeysTextAndCompositionsLeaveTheDispatchSound) {
  Headless h;
  RecordingApp app;
  h.reserveMain();
  ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 200}));
  ASSERT_TRUE(h.view(1, "other", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 200}));
  // The two views were just added at the end, so the last but one is "canvas".
  const size_t canvas = h.rt->views.size() - 2;
  ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], fuzzTree(true)));

  const std::string longKey(300, 'k');
  const std::string longText(5'000, 'x');
  // Longer than the 65,536 bytes the runtime's composition holds, so an update carrying it has to
  // be dropped.
  const std::string hugeText(70'000, 'y');
  // Near misses stand beside the real names: another case, "tabs" for "tab", an empty key and one
  // of 300 letters.
  const std::string keys[] = {"tab",     "Tab",       "tabs", "escape", "esc",       "arrowleft", "arrowright",
                              "arrowup", "arrowdown", "home", "end",    "enter",     "space",     "c",
                              "x",       "v",         "z",    "a",      "backspace", "",          longKey};
  // Includes lone line breaks, which can be taken for the echo of an Enter, a two-byte character
  // and two bytes that are not valid UTF-8.
  const std::string texts[] = {"", " ", "\r", "\n", "a", "\xc3\xa9", "\xff\xfe", "\r\n", longText, hugeText};
  const std::string labels[] = {"canvas", "canvas", "canvas", "canvas", "other", "nope", std::string(65, 'l')};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float points[] = {10, 50, 150, -1e30f, 1e30f, nan, std::numeric_limits<float>::infinity()};

  // The standard fixes this generator's sequence for a given seed, so the step number in a
  // failure's trace is enough to find the same input again.
  std::mt19937 rng(55);
  // The count must not be zero, since it is the divisor.
  const auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int step = 0; step < 4'000; ++step) {
    SCOPED_TRACE(step);
    app.seen.clear();
    // Of 100 rolls, 2 rebuild the tree, 2 move the focus and 96 send an input. State is carried
    // from step to step, so a composition or an echo can meet a rebuild or a focus change halfway.
    const size_t roll = pick(100);
    if (roll < 2) {
      // A rebuild that may take the first text input away.
      ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(h.rt->views[canvas], fuzzTree(pick(2) == 0)));
      continue;
    }
    if (roll < 4) {
      ASSERT_TRUE(gse::setFocusedView(*h.rt, 1, pick(2) == 0 ? "canvas" : "other"));
      continue;
    }
    GpuSurfaceInput in;
    in.windowId = pick(20) == 0 ? 9 : 1;
    // Bound by reference to the array's string, which outlives the dispatch, so the input may
    // point at it.
    const std::string& label = labels[pick(std::size(labels))];
    in.label = label;
    in.timestampNs = static_cast<uint64_t>(step) * 1'000'000;
    // Mostly keys, text and compositions; now and then a pointer input.
    constexpr GpuSurfaceInputKind kKinds[] = {GpuSurfaceInputKind::key_down,
                                              GpuSurfaceInputKind::key_down,
                                              GpuSurfaceInputKind::key_up,
                                              GpuSurfaceInputKind::text_insert,
                                              GpuSurfaceInputKind::composition_update,
                                              GpuSurfaceInputKind::composition_update,
                                              GpuSurfaceInputKind::composition_commit,
                                              GpuSurfaceInputKind::composition_cancel,
                                              GpuSurfaceInputKind::pointer_down,
                                              GpuSurfaceInputKind::pointer_up,
                                              GpuSurfaceInputKind::wheel,
                                              GpuSurfaceInputKind::pinch_change};
    // Every field below is filled whatever the kind is, so a key press can also carry text and a
    // wild position.
    in.kind = kKinds[pick(std::size(kKinds))];
    const std::string& key = keys[pick(std::size(keys))];
    const std::string& text = texts[pick(std::size(texts))];
    in.key = key;
    in.text = text;
    in.hasCompositionCursor = pick(2) == 0;
    // Drawn apart from the flag above, so a cursor can be set without being announced. Small
    // values can fall inside a character or past a short text, and the maximum lies past any text.
    in.compositionCursor = pick(2) == 0 ? pick(8) : UINT64_MAX;
    in.x = points[pick(std::size(points))];
    in.y = points[pick(std::size(points))];
    in.deltaX = points[pick(std::size(points))];
    in.deltaY = points[pick(std::size(points))];
    in.button = pick(8) == 0 ? 7 : 0;
    const uint32_t mods = static_cast<uint32_t>(rng());
    // The first four modifiers each need two bits of their own, so each is on in a quarter of the
    // inputs, and the last needs one bit. For instance 0x31 turns on the first and the last. About
    // a third of the inputs have none of the first four.
    in.modifiers = {(mods & 0x21) == 0x21, (mods & 0x42) == 0x42, (mods & 0x84) == 0x84, (mods & 0x108) == 0x108,
                    (mods & 0x10) != 0};

    const Status s = gse::dispatchGpuSurfaceInput(*h.rt, app.binding(), in);
    // Only a label no view can have is refused.
    if (!s) {
      EXPECT_EQ(s.error(), ErrorName::ViewLabelTooLarge);
    }
    // Checked after refused inputs too, so an early return has to close what it opened.
    ASSERT_EQ(h.rt->refreshBatch.depth, 0u);
    ASSERT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u);
    const auto& w = h.rt->views[canvas].widgets;
    // Both are small countdowns; an Enter that activates a widget sets the echo to 2, the highest
    // value allowed here.
    ASSERT_LE(w.imeGrace, 2);
    ASSERT_LE(w.activationKeyEcho, 2);
    ASSERT_LE(h.rt->composition.text.size(), runtime::view_widget_key_intents::kRuntimeCompositionBytes);
    // Text storage grows to its large size and no further.
    for (const WidgetLayoutNode& n : w.layoutNodes) ASSERT_LE(n.widget.text.size(), size_t{524'288});
  }
}

}  // namespace surface_keyboard_fuzz
