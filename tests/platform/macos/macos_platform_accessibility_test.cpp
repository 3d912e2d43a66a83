// The macOS platform's accessibility slot over the stand-in host: the
// runtime's 280-byte nodes become the host's records (optional members as
// has-flags, numbers widened, state and action bits), at most 64 go out,
// and what reaches the host (and its cursor calls) is recorded as "a11y"
// and "cursor" lines of the session record, read back by python3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "standin/session_script.hpp"
#include "support/test_support.hpp"
#include "vorlin/platform/macos/root.hpp"

namespace vorlin::test::macos_platform_accessibility_test {

namespace pt = platform::types;
namespace ss = standin::session_script;
namespace mac = platform::macos::root;

// Builds a host, a platform record on top of it and that record's service table, so the tests go
// through the same function pointers as the runtime. Copying is deleted because a copy would
// destroy the same record a second time.
struct AccessibilityHost {
  AccessibilityHost() {
    host = createHost();
    record = mac::create(host, "demo", "Demo Window").value();
    p = mac::platform(record);
  }
  // Only the record is passed on here, so the host pointer must not be used once the fixture has
  // gone.
  ~AccessibilityHost() { mac::MacPlatform::destroy(record); }
  AccessibilityHost(const AccessibilityHost&) = delete;
  AccessibilityHost& operator=(const AccessibilityHost&) = delete;

  // Creates a visible GPU surface in window 1. An accessibility update must name an existing
  // surface by window and label, so this comes before any publish that should succeed.
  Status makeSurface(std::string_view label) {
    pt::PlatformViewOptions o;
    o.windowId = 1;
    o.label = label;
    o.kind = pt::ViewKind::gpu_surface;
    o.frame = {0, 0, 320, 240};
    o.visible = true;
    o.enabled = true;
    return p.services.createView(p.services.context, o);
  }
  // The update only points at the caller's nodes, so the vector has to live until the call
  // returns. An empty vector gives count 0, which is a valid update and clears the surface's
  // nodes.
  Status publish(std::string_view label, const std::vector<pt::WidgetAccessibilityNode>& nodes, uint64_t window = 1) {
    pt::WidgetAccessibilityUpdate u;
    u.windowId = window;
    u.label = label;
    u.nodes = nodes.data();
    u.count = nodes.size();
    return p.services.updateWidgetAccessibility(p.services.context, u);
  }
  // Reads the host's side of the surface in window 1. It is null until something has been
  // published to that surface, so null and a record with count 0 mean different things.
  [[nodiscard]] const host::SurfaceAccessibilityRecord* kept(std::string_view label) const {
    return hostObject(host)->surfaceAccessibility(1, label);
  }

  void* host = nullptr;
  mac::MacPlatform* record = nullptr;
  pt::Platform p{};
};

// Folds success into the error enum, so a table can expect either outcome in a single column.
ErrorName errorOf(const Status& s) { return s ? ErrorName::Success : s.error(); }

// Ids start at 100 and x equals the index, so a record can be traced to its node: index 63 has id
// 163 and x 63.
std::vector<pt::WidgetAccessibilityNode> nodesNumbered(size_t n) {
  std::vector<pt::WidgetAccessibilityNode> nodes(n);
  for (size_t i = 0; i < n; ++i) {
    nodes[i].widgetId = 100 + i;
    nodes[i].label = "item";
    nodes[i].bounds = {static_cast<float>(i), 0, 10, 10};
  }
  return nodes;
}

// The rows share one host and depend on their order. The 65-node row expects the 64 from the row
// before it, and the row for the missing surface looks at "canvas" again, emptied by then.
TEST(MacPlatformAccessibility, AtMost64NodesGoToTheSurface) {
  AccessibilityHost h;
  ASSERT_TRUE(h.makeSurface("canvas"));
  struct Case {
    const char* name;
    std::string label;
    size_t count;
    ErrorName want;
    size_t kept;  // what the host holds afterwards
  } cases[] = {
      {"64 are sent", "canvas", 64, ErrorName::Success, 64},
      {"65 are refused whole, the host keeps the 64", "canvas", 65, ErrorName::InvalidViewOptions, 64},
      {"an empty list is sent with count 0", "canvas", 0, ErrorName::Success, 0},
      {"no such surface", "nowhere", 3, ErrorName::ViewNotFound, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(h.publish(c.label, nodesNumbered(c.count))), c.want) << c.name;
    // Fetched anew after each update and always for "canvas", whichever label the row published
    // to.
    const auto* kept = h.kept("canvas");
    ASSERT_NE(kept, nullptr) << c.name;
    EXPECT_EQ(kept->count, c.kept) << c.name;
  }
  ASSERT_TRUE(h.publish("canvas", nodesNumbered(64)));
  EXPECT_EQ(h.kept("canvas")->entries[63].widgetId, 163u);
  EXPECT_EQ(h.kept("canvas")->entries[63].x, 63);
  // Another window has no surface of that label.
  EXPECT_EQ(errorOf(h.publish("canvas", nodesNumbered(1), 2)), ErrorName::ViewNotFound);
  // A surface closed and made again under its label starts without nodes.
  ASSERT_TRUE(h.p.services.closeView(h.p.services.context, 1, "canvas"));
  // Closing the surface drops its nodes as well, so the lookup is null rather than a record with
  // count 0.
  EXPECT_EQ(h.kept("canvas"), nullptr);
  ASSERT_TRUE(h.makeSurface("canvas"));
  EXPECT_EQ(h.kept("canvas"), nullptr);
  ASSERT_TRUE(h.publish("canvas", nodesNumbered(3)));
  EXPECT_EQ(h.kept("canvas")->count, 3u);
}

// Optional members are pairs of a value and a present flag. The host's record splits each into a
// has-flag and a plain number, here with indices 3 and 4 present and the others left out to show
// both sides.
TEST(MacPlatformAccessibility, NodesBecomeTheHostsRecords) {
  pt::WidgetAccessibilityNode n;
  n.widgetId = 42;
  n.role = 16;
  n.label = "Language";
  n.valueText = "English";
  n.placeholder = "Pick one";
  n.hasSelection = 1;
  n.selectionStart = 2;
  n.selectionEnd = 5;
  n.value = {0.25f, 1};
  n.rowIndex = {3, 1};
  n.columnCount = {4, 1};
  n.positionInSet = {1, 1};
  n.setSize = {7, 1};
  n.bounds = {1.5f, 2.5f, 30, 40};
  // The scroll numbers become a range: the value is the offset 12, the minimum is 0 and the
  // maximum is how far the content can move, 340 - 100 = 240.
  n.scrollOffset = {12, 1};
  n.scrollViewport = {100, 1};
  n.scrollContent = {340, 1};
  const auto h = mac::hostAccessibilityNode(n);
  EXPECT_EQ(h.widgetId, 42u);
  EXPECT_EQ(h.role, 16u);
  EXPECT_EQ(std::string(h.label.ptr, h.label.len), "Language");
  EXPECT_EQ(std::string(h.value.ptr, h.value.len), "English");
  EXPECT_EQ(std::string(h.placeholder.ptr, h.placeholder.len), "Pick one");
  EXPECT_EQ(h.hasSelection, 1u);
  EXPECT_EQ(h.selectionStart, 2u);
  EXPECT_EQ(h.selectionEnd, 5u);
  EXPECT_EQ(h.hasComposition, 0u);
  EXPECT_EQ(h.hasNumericValue, 1u);
  // 0.25 and the half units in the bounds are exact in binary, so widening float to double leaves
  // them equal and no tolerance is needed.
  EXPECT_EQ(h.numericValue, 0.25);
  EXPECT_EQ(h.hasRowIndex, 1u);
  EXPECT_EQ(h.rowIndex, 3u);
  EXPECT_EQ(h.hasColumnIndex, 0u);
  EXPECT_EQ(h.columnIndex, 0u);
  EXPECT_EQ(h.hasRowCount, 0u);
  EXPECT_EQ(h.hasColumnCount, 1u);
  EXPECT_EQ(h.columnCount, 4u);
  EXPECT_EQ(h.hasPosition, 1u);
  EXPECT_EQ(h.position, 1u);
  EXPECT_EQ(h.hasSetSize, 1u);
  EXPECT_EQ(h.setSize, 7u);
  EXPECT_EQ(h.hasRangeValue, 1u);
  EXPECT_EQ(h.rangeValue, 12);
  EXPECT_EQ(h.hasRangeMinimum, 1u);
  EXPECT_EQ(h.rangeMinimum, 0);
  EXPECT_EQ(h.hasRangeMaximum, 1u);
  EXPECT_EQ(h.rangeMaximum, 240);
  EXPECT_EQ(h.x, 1.5);
  EXPECT_EQ(h.y, 2.5);
  EXPECT_EQ(h.width, 30);
  EXPECT_EQ(h.height, 40);

  // A present value absent: its has-flag 0 and value 0, however the bytes read.
  pt::WidgetAccessibilityNode absent;
  // The 9 must not come through: with the flag at 0 the host sees 0. The same goes for
  // selectionStart, since hasSelection is not set.
  absent.value = {9, 0};
  absent.rowIndex = {9, 0};
  absent.selectionStart = 4;
  absent.scrollOffset = {5, 1};
  absent.scrollContent = {50, 1};  // no viewport: no bounds to the range
  const auto a = mac::hostAccessibilityNode(absent);
  EXPECT_EQ(a.hasNumericValue, 0u);
  EXPECT_EQ(a.numericValue, 0);
  EXPECT_EQ(a.rowIndex, 0u);
  EXPECT_EQ(a.selectionStart, 0u);
  // The offset alone is enough for a range value, but minimum and maximum need both the viewport
  // and the content size.
  EXPECT_EQ(a.hasRangeValue, 1u);
  EXPECT_EQ(a.hasRangeMinimum, 0u);
  EXPECT_EQ(a.hasRangeMaximum, 0u);
  // Content shorter than its viewport reaches no further than 0.
  pt::WidgetAccessibilityNode shortContent;
  shortContent.scrollViewport = {200, 1};
  shortContent.scrollContent = {80, 1};
  // 80 - 200 would be -120, which is raised to 0 so that the maximum never falls below the
  // minimum.
  EXPECT_EQ(mac::hostAccessibilityNode(shortContent).rangeMaximum, 0);
}

// Each state flag has its own bit, so the table sets one flag per row and expects one bit.
// Expanded and collapsed are separate bits (0x10 and 0x20), and with neither set the node is not
// expandable.
TEST(MacPlatformAccessibility, StateAndActionBits) {
  using Node = pt::WidgetAccessibilityNode;
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing and so convert to this plain function pointer.
    void (*set)(Node&);
    uint32_t states;
  } cases[] = {
      {"nothing", [](Node&) {}, 0},
      {"enabled", [](Node& n) { n.enabled = 1; }, 0x1},
      {"focused", [](Node& n) { n.focused = 1; }, 0x2},
      {"selected", [](Node& n) { n.selected = 1; }, 0x4},
      {"hovered is the fourth state", [](Node& n) { n.hovered = 1; }, 0x8},
      {"expandable and expanded", [](Node& n) { n.expanded = 1; }, 0x10},
      {"expandable and collapsed", [](Node& n) { n.collapsed = 1; }, 0x20},
      {"not expandable: neither", [](Node& n) { n.enabled = 1; }, 0x1},
      {"required", [](Node& n) { n.required = 1; }, 0x40},
      {"read only", [](Node& n) { n.readOnly = 1; }, 0x80},
      {"invalid", [](Node& n) { n.invalid = 1; }, 0x100},
      {"can undo", [](Node& n) { n.canUndo = 1; }, 0x200},
      {"can redo", [](Node& n) { n.canRedo = 1; }, 0x400},
      {"pressed and focusable are not passed on",
       [](Node& n) {
         n.pressed = 1;
         n.focusable = 1;
       },
       0},
  };
  for (const Case& c : cases) {
    Node n;
    c.set(n);
    EXPECT_EQ(mac::hostAccessibilityNode(n).states, c.states) << c.name;
  }
  // The action at index i becomes bit i. All eleven together give 0x7FF, the low eleven bits.
  for (uint32_t bit = 0; bit < 11; ++bit) {
    Node n;
    n.actions[bit] = 1;
    EXPECT_EQ(mac::hostAccessibilityNode(n).actions, 1u << bit) << bit;
  }
  Node all;
  for (uint8_t& a : all.actions) a = 1;
  EXPECT_EQ(mac::hostAccessibilityNode(all).actions, 0x7FFu);
}

// Each record line as python3 reads it.
std::vector<std::string> recordLines(const TempDir& dir, const char* event) {
  // Picks out one event's lines and writes them again without spaces, so the comparisons depend on
  // content and key order but not on the recorder's spacing. The event name is pasted into the
  // script between single quotes, so it must not contain one.
  const auto read = runPython(dir,
                              std::string("import json, sys\n"
                                          "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                          "    e = json.loads(line)\n"
                                          "    if e['event'] == '") +
                                  event +
                                  "':\n"
                                  "        print(json.dumps(e, separators=(',', ':')))\n",
                              dir.file("record.jsonl"));
  EXPECT_EQ(read.status, 0) << read.out;
  return splitLines(read.out);
}

// The searched text is 8 characters long, so the hash starts 8 past the match, and 16 characters
// are taken. A line without a hash gives an empty string.
std::string hashOf(const std::string& line) {
  const size_t at = line.find("\"hash\":\"");
  return at == std::string::npos ? std::string() : line.substr(at + 8, 16);
}

// Five updates are accepted, so five lines are expected; the one with 65 nodes and the one for
// "nowhere" leave none. The inner block ends the host before the record is closed, and the file is
// read only after that.
TEST(MacPlatformAccessibility, WhatReachesTheHostIsRecorded) {
  TempDir dir;
  // The record has to be open before the host does anything, or the first updates would be missing
  // from it.
  ASSERT_TRUE(ss::openRecord(dir.file("record.jsonl")));
  {
    AccessibilityHost h;
    ASSERT_TRUE(h.makeSurface("canvas"));
    std::vector<pt::WidgetAccessibilityNode> nodes = nodesNumbered(2);
    ASSERT_TRUE(h.publish("canvas", nodes));
    // Sent twice without a change: both updates are recorded, and their hashes must agree.
    ASSERT_TRUE(h.publish("canvas", nodes));
    nodes[1].label = "other";
    ASSERT_TRUE(h.publish("canvas", nodes));
    // The label goes back first, so the fourth update differs from the first only in the enabled
    // state of node 0.
    nodes[1].label = "item";
    nodes[0].enabled = 1;
    ASSERT_TRUE(h.publish("canvas", nodes));
    // Refused updates never reach the host.
    EXPECT_FALSE(h.publish("canvas", nodesNumbered(65)));
    EXPECT_FALSE(h.publish("nowhere", nodes));
    ASSERT_TRUE(h.publish("canvas", {}));
    ASSERT_TRUE(h.p.services.setViewCursor(h.p.services.context, 1, "canvas", 2));
    ASSERT_TRUE(h.p.services.setViewCursor(h.p.services.context, 1, "canvas", 9));
    // Refused for want of a surface, so it adds no cursor line; only the two calls before it do.
    EXPECT_FALSE(h.p.services.setViewCursor(h.p.services.context, 1, "nowhere", 1));
  }
  ss::closeRecord();
  const std::vector<std::string> a11y = recordLines(dir, "a11y");
  ASSERT_EQ(a11y.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(a11y[i].starts_with(R"({"event":"a11y","label":"canvas","count":2,"hash":")")) << a11y[i];
    EXPECT_TRUE(a11y[i].ends_with(R"(","ids":[100,101]})")) << a11y[i];
  }
  EXPECT_TRUE(a11y[4].starts_with(R"({"event":"a11y","label":"canvas","count":0,"hash":")")) << a11y[4];
  EXPECT_TRUE(a11y[4].ends_with(R"(","ids":[]})")) << a11y[4];
  // The same records give the same hash; a changed label or state another.
  EXPECT_EQ(hashOf(a11y[0]), hashOf(a11y[1]));
  EXPECT_NE(hashOf(a11y[0]), hashOf(a11y[2]));
  EXPECT_NE(hashOf(a11y[0]), hashOf(a11y[3]));
  EXPECT_NE(hashOf(a11y[2]), hashOf(a11y[3]));
  // The cursor as the surface shows it: an unknown number is the arrow.
  const std::vector<std::string> cursors = recordLines(dir, "cursor");
  const std::vector<std::string> want = {R"({"event":"cursor","label":"canvas","kind":2})",
                                         R"({"event":"cursor","label":"canvas","kind":0})"};
  EXPECT_EQ(cursors, want);
}

// The scroll-driver slot hands the host at most 16 drivers and 8 covering
// rectangles (the rest dropped, not refused); a surface the window does not
// have is ViewNotFound.
TEST(MacPlatformAccessibility, ScrollDriversReachTheSurfaceCutTo16And8) {
  // Driver index 15 and rectangle index 7 are the last ones kept, so the distinctive values go
  // there: finding them proves that the cut keeps the full 16 and 8.
  AccessibilityHost h;
  ASSERT_TRUE(h.makeSurface("canvas"));
  // One more than the host takes. The call still returns Success and the seventeenth driver is
  // dropped.
  std::vector<pt::GpuSurfaceScrollDriver> drivers(17);
  for (size_t i = 0; i < drivers.size(); ++i) drivers[i].driverId = i + 1;
  const std::vector<pt::Rect> covering(9, pt::Rect{0, 0, 5, 5});
  // Sends the first count drivers with the plain rectangles and returns the outcome as an
  // ErrorName. It captures by reference, so later changes to the drivers are seen.
  auto send = [&](std::string_view label, size_t count) {
    return errorOf(
        h.p.services.setGpuSurfaceScrollDrivers(h.p.services.context, 1, label, drivers.data(), count, covering));
  };
  // The flags use 7 and 2 as well as 1 to show that any non-zero byte reaches the host as 1. The
  // fractions are exact in binary and survive the widening to double.
  drivers[15] = pt::GpuSurfaceScrollDriver{.driverId = 16,
                                           .parentDriverId = 3,
                                           .frame = {1.5f, 2.5f, 30, 40},
                                           .documentWidth = 30,
                                           .documentHeight = 400.25f,
                                           .offsetX = 0,
                                           .offsetY = 12.75f,
                                           .occluderMask = 0x81,
                                           .xChanged = 0,
                                           .yChanged = 7,
                                           .elastic = 1,
                                           .grantsX = 0,
                                           .grantsY = 2};
  std::vector<pt::Rect> rects = covering;
  rects[7] = pt::Rect{0.5f, 1, 2, 3.25f};
  EXPECT_EQ(
      errorOf(h.p.services.setGpuSurfaceScrollDrivers(h.p.services.context, 1, "canvas", drivers.data(), 17, rects)),
      ErrorName::Success);
  ASSERT_EQ(hostObject(h.host)->scrollDriverCount(), 16u);
  // Each record widened from the runtime's, its flags 0 or 1 whatever byte
  // the runtime kept; the first 8 rectangles beside them.
  const VorlinAppKitScrollDriver& d = hostObject(h.host)->scrollDrivers()[15];
  EXPECT_EQ(d.driverId, 16u);
  EXPECT_EQ(d.parentDriverId, 3u);
  EXPECT_EQ(d.occluderMask, 0x81u);
  EXPECT_EQ(d.x, 1.5);
  EXPECT_EQ(d.y, 2.5);
  EXPECT_EQ(d.width, 30);
  EXPECT_EQ(d.height, 40);
  EXPECT_EQ(d.contentWidth, 30);
  EXPECT_EQ(d.contentHeight, 400.25);
  EXPECT_EQ(d.offsetX, 0);
  EXPECT_EQ(d.offsetY, 12.75);
  EXPECT_EQ(d.syncOffsetX, 0u);
  EXPECT_EQ(d.syncOffsetY, 1u);
  EXPECT_EQ(d.elastic, 1u);
  EXPECT_EQ(d.grantsX, 0u);
  EXPECT_EQ(d.grantsY, 1u);
  const std::span<const double> occluders = hostObject(h.host)->occluders();
  // The rectangles arrive as one flat list of four doubles each: 8 * 4 = 32. Rectangle 7 starts at
  // 7 * 4 = 28 with its x of 0.5 and ends at 31 with its height of 3.25.
  ASSERT_EQ(occluders.size(), 32u);
  EXPECT_EQ(occluders[28], 0.5);
  EXPECT_EQ(occluders[31], 3.25);
  // A count of 0 replaces the earlier drivers with none, although the array passed is not empty.
  EXPECT_EQ(send("canvas", 0), ErrorName::Success);
  EXPECT_EQ(hostObject(h.host)->scrollDriverCount(), 0u);
  EXPECT_EQ(send("elsewhere", 3), ErrorName::ViewNotFound);
}

}  // namespace vorlin::test::macos_platform_accessibility_test
