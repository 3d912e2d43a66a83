// The window-controls reservation against the stand-in host's window chrome:
// a window with its title bar over the content (titlebar style 1) has its
// buttons at (7, 6) 54 × 16, and a drag region's content that reaches under
// them reserves that rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "vorlin/app/windows.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/core.hpp"

namespace ui_app_reservation_test {

using namespace vorlin;
namespace mac = vorlin::platform::macos::root;

// Builds the chain from host to platform record to runtime, each step using the one before, then
// opens window 2 through the platform's services. A failure aborts, since a constructor cannot use
// ASSERT.
struct HostRuntime {
  void* host = nullptr;
  mac::MacPlatform* record = nullptr;
  runtime::Runtime* rt = nullptr;

  HostRuntime() {
    host = vorlin::test::createHost();
    record = mac::create(host, "demo", "Demo Window").value();
    // This is page storage that `initAt` fills in place, so the destructor pairs `deinit` with
    // `pageFree` instead of using delete.
    rt = pageAlloc<runtime::Runtime>();
    if (rt == nullptr) std::abort();
    runtime::RuntimeOptions o;
    o.platform = mac::platform(record);
    runtime::Runtime::initAt(rt, o);
    platform::types::PlatformWindowOptions w;
    w.windowId = 2;
    w.label = "inset";
    w.title = "Inset";
    w.frame = {0, 0, 400, 300};
    w.titlebarStyle = 1;
    if (!o.platform.services.createWindow(o.platform.services.context, w)) std::abort();
  }
  // Takes things down in reverse: the runtime was given the platform built from `record`, so it
  // must be finished before the record is destroyed.
  ~HostRuntime() {
    runtime::Runtime::deinit(rt);
    pageFree(rt);
    mac::MacPlatform::destroy(record);
  }
};

// A 400 × 40 header (node 0, the drag region unless `drag` is false) with
// one child (node 1) and a sibling beside the header (node 2).
struct Header {
  std::vector<WidgetLayoutNode> nodes;
  Header(WidgetKind childKind, std::string_view text, commands::Rect childFrame, uint8_t align = 0) {
    WidgetLayoutNode header;
    header.widget = widgetFromBuilderOptions(WidgetKind::column, {});
    header.widget.id = 1;
    header.widget.avoidWindowControls = 1;
    // Node and widget carry the same rectangle, here and for the other two nodes, so both sources
    // of the frame agree.
    header.frame = header.widget.frame = {0, 0, 400, 40};
    WidgetLayoutNode child;
    child.widget = widgetFromBuilderOptions(childKind, {});
    child.widget.id = 2;
    child.widget.text = text;
    child.widget.textAlign = align;
    child.frame = child.widget.frame = childFrame;
    child.depth = 1;
    // This is an index into `nodes`, so the order of the list below matters. Index 0 is a valid
    // parent, which is why `hasParent` has to be set as well.
    child.parent = 0;
    child.hasParent = 1;
    WidgetLayoutNode sibling;
    sibling.widget = widgetFromBuilderOptions(WidgetKind::button, {});
    sibling.widget.id = 3;
    sibling.widget.text = "Beside";
    // Covers the window buttons completely but has no parent, so it is not part of the header's
    // content. The cases that expect no reservation would fail if it were counted.
    sibling.frame = sibling.widget.frame = {0, 0, 80, 30};
    nodes = {header, child, sibling};
  }
};

}  // namespace ui_app_reservation_test

TEST(WindowControlsReservation, ContentUnderTheHostsWindowButtons) {
  using ui_app_reservation_test::Header;
  using vorlin::WidgetKind;
  ui_app_reservation_test::HostRuntime h;
  vorlin::tokens::DesignTokens tokens;
  // The cases fill the flags by position: region disabled, child hidden, reservation expected.
  // Flags left out are false.
  struct Case {
    const char* name;
    Header header;
    bool disableRegion = false;
    bool hideChild = false;
    bool reserved = false;
  };
  // The buttons span x 7 to 61 and y 6 to 22. A title frame starting at x 80 clears them, while
  // "Hi" drawn from x 0 does not. The centred "Hi" has that same frame from 0 to 400, yet its
  // glyphs sit near x 200 and nothing is reserved, so what counts for text is where it is drawn.
  Case cases[] = {
      {"title right of the buttons", Header(WidgetKind::text, "Hi", {80, 8, 300, 20})},
      {"title starting under them", Header(WidgetKind::text, "Hi", {0, 8, 400, 20}), false, false, true},
      {"centred narrow title", Header(WidgetKind::text, "Hi", {0, 8, 400, 20}, 1)},
      {"long title reaching under them", Header(WidgetKind::text, std::string_view("A rather long window title"),
                                                {20, 8, 380, 20}),
       false, false, true},
      {"a hidden title", Header(WidgetKind::text, "Hi", {0, 8, 400, 20}), false, true, false},
      {"a disabled region", Header(WidgetKind::text, "Hi", {0, 8, 400, 20}), true, false, false},
      {"a button under them", Header(WidgetKind::button, "", {10, 8, 30, 20}), false, false, true},
      {"an empty container", Header(WidgetKind::row, "", {0, 0, 400, 40})},
      {"an image (a decoration)", Header(WidgetKind::image, "", {0, 0, 100, 40})},
  };
  for (Case& c : cases) {
    auto& nodes = c.header.nodes;
    nodes[0].widget.disabled = c.disableRegion ? 1 : 0;
    nodes[1].widget.hidden = c.hideChild ? 1 : 0;
    const auto r = vorlin::runtime::ui_app::windowControlsReservation(*h.rt, 2, "canvas", nodes, tokens);
    EXPECT_EQ(r.has_value(), c.reserved) << c.name;
    // The result is the whole button rectangle and not the overlap: the child button from x 10 to
    // 40 still gives x 7 and width 54.
    if (r) {
      EXPECT_EQ(r->x, 7) << c.name;
      EXPECT_EQ(r->y, 6) << c.name;
      EXPECT_EQ(r->width, 54) << c.name;
      EXPECT_EQ(r->height, 16) << c.name;
    }
  }
  // A window with the standard title bar has nothing to keep clear.
  Header standard(WidgetKind::text, "Hi", {0, 8, 400, 20});
  // Same header as the case "title starting under them", which does reserve in window 2, so only
  // the window makes the difference.
  EXPECT_FALSE(vorlin::runtime::ui_app::windowControlsReservation(*h.rt, 1, "canvas", standard.nodes, tokens));
}
