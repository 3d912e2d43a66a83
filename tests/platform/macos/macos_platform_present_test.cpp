// Canvas frames presented by the runtime through the macOS platform to a
// stand-in host surface: after any run of patches over random changes of
// the view's list, the surface's retained table is, key for key and byte
// for byte, the table a fresh full packet of the last list leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "support/test_rng.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin::test::macos_platform_present_test {

using namespace vorlin;
using namespace vorlin::platform::macos::root;
namespace pt = vorlin::platform::types;
namespace cp = vorlin::runtime::canvas_present;

// A copy of the table a host surface retains. keys[i] and records[i] describe the same entry, and
// both keep the host's order, so comparing two tables compares order as well.
struct Table {
  bool valid = false;
  uint64_t generation = 0;
  std::vector<uint64_t> keys;
  std::vector<std::vector<uint8_t>> records;
};

Table tableOf(void* host, std::string_view label) {
  Table t;
  uint64_t count = 0;
  t.valid = vorlin_appkit_test_gpu_surface_table(host, 1, label.data(), label.size(), &t.generation, &count) == 1;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t key = 0;
    std::vector<uint8_t> bytes(4096);
    // The host answers with the record's length. One longer than 4096 bytes is stored as an empty
    // record, which the test rejects, so a partly copied record is never compared.
    const uint64_t n =
        vorlin_appkit_test_gpu_surface_table_entry(host, 1, label.data(), label.size(), i, &key, bytes.data(), 4096);
    bytes.resize(n <= 4096 ? n : 0);
    t.keys.push_back(key);
    t.records.push_back(bytes);
  }
  return t;
}

struct Presents {
  Presents() {
    host = createHost();
    record = create(host, "demo", "Demo Window").value();
    // The runtime is built in place on raw pages, so the destructor has to call deinit before it
    // frees them.
    rt = pageAlloc<runtime::Runtime>();
    runtime::RuntimeOptions o;
    o.platform = vorlin::platform::macos::root::platform(record);
    runtime::Runtime::initAt(rt, o);
    if (!runtime::window_storage::reserveWindow(*rt, 1, "main", "Main", nullptr, true,
                                                runtime::window_storage::WindowSourceMode::none)) {
      // GoogleTest's ASSERT macros cannot be used in a constructor, and no test could go on
      // without the window.
      std::abort();
    }
    rt->windows[0].frame = {0, 0, 320, 240};
  }
  ~Presents() {
    // The runtime goes first because its options hold the platform made from record, which must
    // still exist while the runtime shuts down.
    runtime::Runtime::deinit(rt);
    pageFree(rt);
    MacPlatform::destroy(record);
  }
  Status view(std::string_view label) {
    runtime::view::ViewSpec s;
    s.windowId = 1;
    s.label = label;
    s.kind = pt::ViewKind::gpu_surface;
    s.frame = {0, 0, 320, 240};
    s.gpuSurface = {.backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
    const auto made = runtime::window_view_runtime::createView(*rt, s);
    return made ? Status{} : fail(made.error());
  }
  runtime::view::RuntimeView& viewNamed(std::string_view label) {
    // The lookup result is used unchecked, so the label must belong to a view already made with
    // view().
    return rt->views[*runtime::canvas_frame::runtimeFindViewIndex(*rt, 1, label)];
  }
  Status show(std::string_view label, const std::vector<commands::CanvasCommand>& list, bool forceFull) {
    // The list is copied into the view first, since presentFrame is given only the label and reads
    // the commands from there; a failed copy returns before anything is presented.
    VORLIN_TRY(runtime::view_canvas::copyCanvasDisplayList(viewNamed(label), list.data(), list.size()));
    pt::GpuSurfaceFrame f;
    f.windowId = 1;
    f.label = label;
    f.width = 320;
    f.height = 240;
    f.scale = 2;
    // One counter serves both views, so frame numbers rise with each call and never repeat.
    f.frameIndex = ++frames;
    return cp::presentFrame(*rt, *buffers, f, label, forceFull, commands::Color{1, 1, 1, 1});
  }

  void* host = nullptr;
  MacPlatform* record = nullptr;
  runtime::Runtime* rt = nullptr;
  std::unique_ptr<cp::CanvasPresentBuffers> buffers = std::make_unique<cp::CanvasPresentBuffers>();
  uint64_t frames = 0;
};

// A box, a rounded box or a line of the list, keyed by its id (0: none,
// keyed by place and content instead).
commands::CanvasCommand shape(Rng& rng, uint64_t id) {
  // Sides are at least 1, so no shape is empty, but one may reach past the 320 x 240 view: x 299
  // with width 40 ends at 339.
  const commands::Rect r{float(rng.below(300)), float(rng.below(220)), float(1 + rng.below(40)),
                         float(1 + rng.below(30))};
  const commands::Color c{rng.unit(), rng.unit(), rng.unit(), 1};
  // The kind is drawn anew on each call, so replacing a command under its old id can also turn a
  // box into a line.
  switch (rng.below(3)) {
    case 0:
      return commands::CanvasCommand::of(commands::FillRect{id, commands::Paint::ofColor(c), r});
    case 1:
      return commands::CanvasCommand::of(
          commands::FillRoundedRect{id, commands::Paint::ofColor(c), r, commands::uniformRadii(3)});
    default:
      return commands::CanvasCommand::of(commands::DrawLine{
          id, commands::Stroke{commands::Paint::ofColor(c), 2}, {r.x, r.y}, {r.x + r.width, r.y + r.height}});
  }
}

TEST(MacPlatformPresents, PatchedTablesEqualTheTableOfAFreshFullPacket) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Presents p;
    ASSERT_TRUE(p.view("patched"));
    ASSERT_TRUE(p.view("fresh"));
    Rng rng{seed * 0x9e3779b97f4a7c15ull};
    std::vector<commands::CanvasCommand> list;
    // Ids start at 1 because 0 means no id, and they only count up, so the id of a removed command
    // is never given to a new one.
    uint64_t nextId = 1;
    for (int i = 0; i < 40; ++i) list.push_back(shape(rng, rng.chance(85) ? nextId++ : 0));
    // The first frame is forced to be a full packet, which gives the later patches a table to
    // build on.
    ASSERT_TRUE(p.show("patched", list, true));
    for (int frame = 0; frame < 40; ++frame) {
      // A few changes a frame: recoloured or moved commands, new ones,
      // removed ones, an anonymous one, two swapped.
      for (uint64_t changes = 1 + rng.below(4); changes > 0; --changes) {
        const size_t at = rng.below(list.size());
        // Two of the five draws replace a command, and one each inserts, removes or swaps, so the
        // list tends to stay near its first 40 entries.
        switch (rng.below(5)) {
          case 0:
          case 1:
            // The id is kept, so a command with an id changes its content under the same key,
            // while an anonymous one gets a new key with its new content.
            if (!list.empty()) list[at] = shape(rng, list[at].objectId());
            break;
          case 2:
            // Inserting moves the place of each command behind it, which matters for anonymous
            // ones, as their keys depend on place.
            list.insert(list.begin() + static_cast<ptrdiff_t>(at), shape(rng, rng.chance(80) ? nextId++ : 0));
            break;
          case 3:
            if (!list.empty()) list.erase(list.begin() + static_cast<ptrdiff_t>(at));
            break;
          default:
            // Both indexes can be the same, in which case this change does nothing.
            if (list.size() > 1) std::swap(list[at], list[rng.below(list.size())]);
            break;
        }
      }
      ASSERT_TRUE(p.show("patched", list, false));
    }
    // The second view has shown nothing until now, so its table comes from this one full packet
    // and serves as the reference.
    ASSERT_TRUE(p.show("fresh", list, true));
    VorlinAppKitPacketStats stats{};
    ASSERT_EQ(vorlin_appkit_test_gpu_surface_packet_stats(p.host, 1, "patched", 7, &stats), 1u);
    // Without this bound the comparison could pass on full packets alone and say nothing about
    // patching.
    EXPECT_GT(stats.patches, 10u) << "the run was mostly patches";
    EXPECT_EQ(stats.refused, 0u);
    const Table patched = tableOf(p.host, "patched"), fresh = tableOf(p.host, "fresh");
    ASSERT_TRUE(patched.valid);
    ASSERT_TRUE(fresh.valid);
    EXPECT_EQ(patched.keys, fresh.keys);
    ASSERT_EQ(patched.records.size(), fresh.records.size());
    for (size_t i = 0; i < patched.records.size(); ++i) {
      // Two records that were both too long to copy would be empty and compare equal, so emptiness
      // is checked separately.
      EXPECT_FALSE(patched.records[i].empty()) << i;
      EXPECT_EQ(patched.records[i], fresh.records[i]) << "entry " << i << " key " << patched.keys[i];
    }
    // The view kept what the host holds.
    EXPECT_EQ(p.viewNamed("patched").present.retained.count, patched.keys.size());
    // The generation is compared with the patched surface's own and not with the fresh one's,
    // because the two views went through different numbers of presents.
    EXPECT_EQ(p.viewNamed("patched").present.retained.generation, patched.generation);
  }
}

}  // namespace vorlin::test::macos_platform_present_test
