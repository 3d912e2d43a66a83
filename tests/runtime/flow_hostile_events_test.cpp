// Hostile surface, command, drop and menu events: NaN and infinite numbers,
// labels of every length, unknown windows and views, against a canvas view
// holding a random widget tree. Every event is handled or refused with its
// error; nothing crashes and the runtime keeps its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::hostile_events {
namespace {

using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;
using platform::types::Text;
using namespace windows_harness;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Holds the random source and the storage behind the events' text. The fixed seed makes each run
// start from the same raw number sequence, so a failing event can be reached again.
struct Hostile {
  std::mt19937_64 rng{20261214};
  // push_back on a deque leaves existing elements where they are. In a vector, growth would move
  // the strings, and the views already handed out by text() would dangle.
  std::deque<std::string> texts;  // stable addresses: events borrow them

  float number() {
    // Besides NaN and infinity, the list holds the edges of the finite range: 3.4028235e38f is the
    // largest float and 1e-45f rounds to the smallest subnormal one.
    static const float special[] = {kNaN, -kNaN, kInf, -kInf, -1e38f, 3.4028235e38f, 1e-45f, -0.0f, 0, 1, 100};
    if (rng() % 2 == 0) return special[rng() % std::size(special)];
    // The other half are ordinary finite values, which fall both inside and far outside the 300 by
    // 200 canvas.
    return std::uniform_real_distribution<float>(-2000, 2000)(rng);
  }
  // The canvas's window and label half of the time, so that most events
  // reach the widget tree.
  uint64_t window() {
    // The table below contains 1 as well, so window 1 comes up in 0.5 + 0.5 / 5 = 60% of the
    // draws.
    if (rng() % 2 == 0) return 1;
    static const uint64_t ids[] = {0, 1, 2, 99, UINT64_MAX};
    return ids[rng() % std::size(ids)];
  }
  Text label() {
    if (rng() % 2 == 0) return "canvas";
    // Static storage keeps these strings alive after the call, so the returned view needs no entry
    // in texts.
    static const std::string labels[] = {"", "canvas", "main", "btn", "nope", std::string(64, 'c'),
                                         std::string(65, 'c'), std::string(5000, 'x'), "ca\0nvas"};
    return labels[rng() % std::size(labels)];
  }
  Text text() {
    // One byte value repeated 0 to 299 times. The byte can be zero or above 127, so a text may be
    // empty, full of NULs or invalid as UTF-8.
    texts.push_back(std::string(rng() % 300, static_cast<char>(rng() % 256)));
    return texts.back();
  }
  // Draws from the same 0 to 39 range as the widget ids in randomTree, so an event often names a
  // widget that exists.
  uint64_t id() { return rng() % 40; }
};

// Builds the nodes in order, each choosing its parent among those already placed. Ids come from 40
// values, so a tree of more than 40 nodes is certain to contain duplicates.
std::vector<WidgetLayoutNode> randomTree(std::mt19937_64& rng, size_t count) {
  std::vector<WidgetLayoutNode> nodes;
  for (size_t i = 0; i < count; ++i) {
    WidgetLayoutNode n;
    n.widget.id = rng() % 40;
    n.widget.kind = static_cast<WidgetKind>(rng() % kWidgetKindCount);
    if (i > 0) {
      // Taking the remainder by i keeps the parent index below the node's own, so the parent's
      // depth is already known.
      const size_t parent = rng() % i;
      n.parent = parent;
      n.hasParent = 1;
      n.depth = nodes[parent].depth + 1;
    }
    // Pre-order: a node follows its parent's subtree only when it is deeper.
    if (i > 0 && n.depth <= nodes[i - 1].depth && n.parent != i - 1) {
      // Hang the node under its predecessor instead. With node 1 at depth 1, a node 2 that drew
      // parent 0 would also get depth 1, so it becomes a child of node 1 at depth 2. The first 32
      // nodes therefore form a chain, node i at depth i.
      n.parent = i - 1;
      n.depth = nodes[i - 1].depth + 1;
    }
    // No deeper than an install takes: a child of the root instead.
    if (n.depth >= 32) {
      // Node 32 is the first to get here: the chain would put it at depth 32, so it goes under
      // node 0 at depth 1. Only nodes with i > 0 can be this deep, so hasParent is already set.
      n.parent = 0;
      n.depth = 1;
    }
    // Used for positions, sizes and the widget value alike, so a frame can have a negative or NaN
    // width.
    const float f[] = {0, 10, -5, 200, kNaN};
    n.frame = {f[rng() % 5], f[rng() % 5], f[rng() % 5], f[rng() % 5]};
    n.widget.frame = n.frame;
    n.widget.scrollAxes = static_cast<uint8_t>(rng() % 4);
    n.widget.virtualized = static_cast<uint8_t>(rng() % 2);
    n.widget.itemCount = rng() % 3;
    n.widget.value = f[rng() % 5];
    n.widget.anchored = static_cast<uint8_t>(rng() % 4 == 0);
    n.widget.clipsContent = static_cast<uint8_t>(rng() % 2);
    n.widget.hidden = static_cast<uint8_t>(rng() % 8 == 0);
    n.widget.disabled = static_cast<uint8_t>(rng() % 8 == 0);
    n.widget.actions.dropFiles = static_cast<uint8_t>(rng() % 2);
    nodes.push_back(n);
  }
  return nodes;
}

// Fills every payload whatever the kind, so the fields that do not belong to the kind hold hostile
// values too. The path list belongs to the caller so that it outlasts this call; the next call
// clears it, so an event must be dispatched before another is built.
PlatformEvent hostileEvent(Hostile& h, std::vector<Text>& paths) {
  static const PlatformEventKind kinds[] = {
      PlatformEventKind::surface_resized,     PlatformEventKind::window_focused,
      PlatformEventKind::view_focused,        PlatformEventKind::bridge_message,
      PlatformEventKind::tray_action,         PlatformEventKind::shortcut,
      PlatformEventKind::native_command,      PlatformEventKind::menu_command,
      PlatformEventKind::files_dropped,       PlatformEventKind::gpu_surface_frame,
      PlatformEventKind::gpu_surface_resized, PlatformEventKind::gpu_surface_input,
      PlatformEventKind::gpu_surface_scroll_driver, PlatformEventKind::context_menu_action,
      PlatformEventKind::widget_accessibility_action, PlatformEventKind::audio,
      PlatformEventKind::video};
  PlatformEvent e;
  e.kind = kinds[h.rng() % std::size(kinds)];
  e.surface = {h.window(), h.number(), h.number(), h.number(), {h.number(), h.number(), h.number(), h.number()},
               {h.number(), h.number(), h.number(), h.number()}};
  e.focusedWindowId = h.window();
  e.viewFocused = {h.window(), h.label()};
  e.bridge = {h.text(), h.text(), h.window(), h.label()};
  e.trayItemId = static_cast<uint32_t>(h.rng());
  e.shortcut = {h.text(), h.text(), h.window(), {}};
  e.nativeCommand = {h.text(), h.window(), h.label()};
  e.menuCommand = {h.text(), h.window()};
  paths.clear();
  for (size_t i = h.rng() % 4; i > 0; --i) paths.push_back(h.text());
  e.filesDropped = {h.window(), h.label(), paths, h.rng() % 2 == 0, h.number(), h.number()};
  auto& f = e.gpuFrame;
  f.windowId = h.window();
  f.label = h.label();
  f.frameIndex = h.rng();
  f.timestampNs = h.rng();
  // A zero interval is forced in about a third of the events, since a random 64-bit number would
  // practically never be zero.
  f.frameIntervalNs = h.rng() % 3 == 0 ? 0 : h.rng();
  f.width = h.number();
  f.height = h.number();
  f.scale = h.number();
  // The cast keeps the low eight bits, so the status can be any value from 0 to 255.
  f.status = static_cast<uint8_t>(h.rng());
  f.occluded = h.rng() % 2 == 0;
  f.fullFrame = h.rng() % 2 == 0;
  e.gpuResized = {h.window(), h.label(), h.number(), h.number(), h.number(), h.number(), h.number()};
  e.gpuInput.windowId = h.window();
  e.gpuInput.label = h.label();
  e.gpuInput.text = h.text();
  e.gpuInput.x = h.number();
  e.gpuInput.y = h.number();
  e.scrollDriver = {h.window(), h.label(), h.id(), h.rng(), h.number(), h.number()};
  e.contextMenuAction = {h.window(), h.label(), h.rng() % 4, static_cast<uint32_t>(h.rng() % 6)};
  e.accessibilityAction = {h.window(), h.label(), h.id(), h.text(), h.rng(), h.rng(), h.rng() % 2 == 0,
                           static_cast<uint32_t>(h.rng())};
  return e;
}

TEST(HostileEvents, AreHandledOrRefusedAndTheRuntimeKeepsItsBounds) {
  Headless hl;
  hl.reserveMain();
  ASSERT_TRUE(hl.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 300, 200}));
  ASSERT_TRUE(hl.view(1, "btn"));
  Hostile h;
  std::vector<Text> paths;
  // All 40 rounds of 100 events hit the same runtime, so state left by earlier events carries over
  // into later ones. Each round installs a new tree of 1 to 60 nodes.
  for (int round = 0; round < 40; ++round) {
    auto i = window_view_runtime::findViewIndex(*hl.rt, 1, "canvas");
    ASSERT_TRUE(i);
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(hl.rt->views[*i], randomTree(h.rng, 1 + h.rng() % 60)));
    for (int n = 0; n < 100; ++n) {
      const PlatformEvent e = hostileEvent(h, paths);
      // Failures are recorded, not returned: the runtime does not stop on them.
      (void)runtime::flow::dispatchPlatformEvent(*hl.rt, App{}, e);
      // The bounds are checked after each event rather than once per round, so a failure points at
      // the event that broke them.
      ASSERT_LE(hl.rt->damage.size(), runtime::kMaxDamage);
      const auto& w = hl.rt->views[*i].widgets;
      ASSERT_LE(w.pendingScrollIds.size(), runtime::view_widget_tree::kMaxPendingScrollIds);
      ASSERT_LE(w.scrollDriverOffsets.size(), runtime::view_widget_tree::kMaxScrollDriverOffsets);
    }
    // Safe to release only here, when no event of the round is alive. It keeps the stored text
    // from growing over all 4000 events.
    h.texts.clear();
  }
}

}  // namespace
}  // namespace vorlin::test::hostile_events
