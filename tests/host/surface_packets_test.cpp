// Packets on a GPU surface view: the entry checks both intakes make, packet
// dictionaries applied against the retained commands (full packets,
// patches and their refusals, the command count, the pixel size, scissor
// and dirty rects, the backing an incremental update needs), the image
// actions, and the times an accepted packet leaves for its frame event.
// Pixels are read from the CPU backing the redraw drew.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gpu/packet_samples.hpp"
#include "host/host_support.hpp"
#include "host/packet_decoder.hpp"
#include "host/surface_view.hpp"
#include "support/test_rng.hpp"
#include "vorlin/gpu/packet.hpp"
#include "vorlin/gpu/packet_json.hpp"

namespace vorlin::test::surface_packets_test {

using host::PacketKind;
using host::PacketPresentArgs;
using host::PacketValues;
using host::VorlinMetalSurfaceView;

using Pixel = std::array<uint8_t, 4>;
// Four bytes in the order the backing stores them: red, green, blue, alpha. White is also the
// clear colour that apply and args pass, so a pixel nothing was drawn on reads as kWhite.
constexpr Pixel kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

// Six significant digits, with no trailing zeros: 10 gives "10" and 51 / 255.0 gives "0.2". A
// large value comes out as "1e+06", which is still a JSON number, but NaN and infinity would not
// be.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// The last two numbers are width and height, not the far corner: rectText(20, 0, 10, 10) covers x
// from 20 up to 30.
std::string rectText(double x, double y, double w, double h) {
  return "[" + num(x) + "," + num(y) + "," + num(w) + "," + num(h) + "]";
}

// An opaque rectangle filled with `c`.
std::string rect(double x, double y, double w, double h, Pixel c) {
  // One text serves as the command's bounds and as its shape's rectangle, so the two can't
  // disagree. JSON takes colour parts from 0 to 1, hence the division by 255, while the alpha is
  // written as 1 whatever c[3] holds.
  const std::string r = rectText(x, y, w, h);
  return R"({"kind":"fill_rect_solid","bounds":)" + r + R"(,"opacity":1,"strokeWidth":0,"cap":"butt",)" +
         R"("shape":{"kind":"rect","rect":)" + r + R"(},"paint":{"kind":"color","color":[)" + num(c[0] / 255.0) + "," +
         num(c[1] / 255.0) + "," + num(c[2] / 255.0) + ",1]}}";
}

// The items are finished JSON and are joined as they are, without quoting or escaping. An empty
// vector gives "[]", which the packets need for an array that is present but holds nothing.
std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i != 0 ? "," : "") + items[i];
  return out + "]";
}

std::string keys(const std::vector<uint64_t>& ks) {
  std::vector<std::string> items;
  for (const uint64_t k : ks) items.push_back(std::to_string(k));
  return list(items);
}

// A command with the key it is retained under; `command` is JSON text as rect builds it.
struct Keyed {
  uint64_t key;
  std::string command;
};

// A clear packet establishing `commands` under `generation`.
std::string full(uint64_t generation, const std::vector<Keyed>& commands) {
  // Two parallel arrays: commandKeys[i] names commands[i], so both are filled in the same pass and
  // keep the same length.
  std::vector<std::string> cs;
  std::vector<uint64_t> ks;
  for (const Keyed& k : commands) {
    cs.push_back(k.command);
    ks.push_back(k.key);
  }
  return R"({"loadAction":"clear","generation":)" + std::to_string(generation) + R"(,"commands":)" + list(cs) +
         R"(,"commandKeys":)" + keys(ks) + "}";
}

// A patch on the state kept under `generation`: the keys to remove, the commands to add or
// replace, and the full drawing order that results. `more` is pasted in before the closing brace,
// so it must begin with a comma, as in R"(,"scissorBounds":[0,0,10,10])".
std::string patch(uint64_t generation, const std::vector<uint64_t>& evicts, const std::vector<Keyed>& upserts,
                  const std::vector<uint64_t>& order, const std::string& more = "") {
  std::vector<std::string> us;
  for (const Keyed& u : upserts)
    us.push_back(R"({"key":)" + std::to_string(u.key) + R"(,"command":)" + u.command + "}");
  return R"({"loadAction":"patch","generation":)" + std::to_string(generation) + R"(,"patchEvicts":)" + keys(evicts) +
         R"(,"patchUpserts":)" + list(us) + R"(,"patchOrder":)" + keys(order) + more + "}";
}

// Red, green and blue squares along the top under keys 1, 2 and 3.
const std::vector<Keyed> kBase = {
    {1, rect(0, 0, 10, 10, kRed)}, {2, rect(20, 0, 10, 10, kGreen)}, {3, rect(40, 0, 10, 10, kBlue)}};

// Each test gets a host of its own with one GPU surface view, "canvas" in window 1, 100 by 80 at
// scale 1. Packets go in through apply as a dictionary already read, or through json as text the
// view must read itself. Results come back from the view's own fields by way of pixel and
// retained.
class SurfacePackets : public ::testing::Test {
 protected:
  // The table tests also call this by hand, after TearDown, to start a case from a fresh host. The
  // 6 is the length of "canvas".
  void SetUp() override {
    host = createHost();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(vorlin_appkit_create_view(host, 1, "canvas", 6, VorlinAppKitViewKindGpuSurface, nullptr, 0, 0, 0, 100, 80,
                                        0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              1u);
  }
  // The pointer still holds the destroyed host afterwards, so a test that calls this by hand must
  // call SetUp next; the framework runs TearDown once more when the test ends.
  void TearDown() override { vorlin_appkit_destroy(host); }

  // Looked up anew at each call, because the table tests replace the host between cases and a
  // reference kept across that would dangle.
  VorlinMetalSurfaceView& view() { return *hostObject(host)->surfaceView(1, "canvas"); }

  // The packet dictionary read from `json`, applied as either intake would.
  int64_t apply(const std::string& json, uint64_t commandCount = 0, double width = 100, double height = 80,
                double scale = 1) {
    // Shared ownership lets retained commands keep the values alive after this call returns. A
    // JSON value takes at least one character, so the text's length is room enough for the values:
    // "[1,2]" is five characters and three values.
    auto values = std::make_shared<PacketValues>();
    EXPECT_TRUE(values->reserve(json.size(), json.size()));
    host::PacketJsonArena arena;
    EXPECT_TRUE(arena.reserve(json.size()));
    const auto read = host::readPacketJson(json, arena, *values);
    EXPECT_TRUE(read.has_value()) << json;
    // 99 is neither of the view's answers, 0 and 1, so a packet text with a typing mistake can't
    // pass for a refusal the test expects.
    if (!read) return 99;
    return view().presentGpuPacketObject(values, *read, width, height, scale, kWhite.data(), commandCount);
  }
  // Unlike apply, this goes through the entry checks and the view's own reading of the text. args
  // has to be static to serve as a default argument, since there is no object to call it on there.
  int64_t json(const std::string& text, PacketPresentArgs a = args()) {
    return view().presentGpuPacketJson(a, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  // Size, scale and a white clear colour to match what apply passes by default; a test changes the
  // other fields on its own copy.
  static PacketPresentArgs args() {
    PacketPresentArgs a;
    a.width = 100;
    a.height = 80;
    a.scale = 1;
    a.clear[0] = a.clear[1] = a.clear[2] = a.clear[3] = 255;
    return a;
  }
  // Coordinates are backing pixels, not points, so a scale other than 1 shifts them. With no
  // backing, or outside it, the answer is all zeros, which equals none of the four named colours,
  // so a comparison fails instead of reading out of bounds.
  Pixel pixel(uint64_t x, uint64_t y) {
    const VorlinMetalSurfaceView& v = view();
    Pixel p{};
    if (v.canvasPacketPixels.data == nullptr || x >= v.canvasPacketPixelWidth || y >= v.canvasPacketPixelHeight) {
      return p;
    }
    // Rows follow each other without padding, four bytes a pixel: at width 100, pixel (5, 5)
    // starts at byte (5 * 100 + 5) * 4 = 2020.
    std::memcpy(p.data(), v.canvasPacketPixels.data + (y * v.canvasPacketPixelWidth + x) * 4, 4);
    return p;
  }
  // The retained order; empty without retained state.
  std::vector<uint64_t> retained() {
    const VorlinMetalSurfaceView& v = view();
    // The order array means something only while this flag is set. A retained state with no
    // commands would also come back empty, so a test that must tell the two apart has to read the
    // flag itself.
    if (!v.hasCanvasRetainedState) return {};
    // Pointers don't convert to uint64_t, so these braces pick the vector's range constructor and
    // copy the keys, rather than making a list of two elements.
    return {v.canvasRetainedOrder.get(), v.canvasRetainedOrder.get() + v.canvasRetainedOrderCount};
  }

  void* host = nullptr;
};

TEST_F(SurfacePackets, EntryChecksComeBeforeAnyReading) {
  // The smallest packet that is taken: a clear with no commands. Most refusal cases send it
  // unchanged and spoil one argument instead, so the refusal can only come from that argument.
  const std::string good = R"({"loadAction":"clear","commands":[]})";
  // The order of the checks shows in the first two cases: with nothing to render the answer is 1
  // even without bytes or with bytes that are no packet, so that question is settled before the
  // bytes are looked at.
  struct Case {
    const char* name;
    std::string text;
    // Set, this passes a span with a null pointer; an empty text passes a real pointer with length
    // 0. Both must be refused when there is something to render.
    bool nullBytes = false;
    bool render = true;
    double width = 100, height = 80;
    uint64_t unsupported = 0;
    bool representable = true;
    int64_t want;
  } cases[] = {
      {"nothing to render, no bytes at all", "", true, false, 100, 80, 0, true, 1},
      {"nothing to render, bytes that are no packet", "{{{", false, false, 100, 80, 0, true, 1},
      {"an unsupported command", good, false, true, 100, 80, 1, true, 0},
      {"not representable", good, false, true, 100, 80, 0, false, 0},
      {"width 0", good, false, true, 0, 80, 0, true, 0},
      {"height below 0", good, false, true, 100, -1, 0, true, 0},
      {"no bytes", "", true, true, 100, 80, 0, true, 0},
      {"empty text", "", false, true, 100, 80, 0, true, 0},
      {"a top-level array", "[" + good + "]", false, true, 100, 80, 0, true, 0},
      {"not JSON", good.substr(1), false, true, 100, 80, 0, true, 0},
      {"a skip", R"({"loadAction":"skip","commands":[]})", false, true, 100, 80, 0, true, 0},
      {"no load action", R"({"commands":[]})", false, true, 100, 80, 0, true, 0},
      {"a taken one", good, false, true, 100, 80, 0, true, 1},
      {"text longer than the longest packet",
       R"({"loadAction":"clear","commands":[],"x":")" + std::string(131072, 'x') + R"("})", false, true, 100, 80, 0,
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketPresentArgs a = args();
    a.requiresRender = c.render;
    a.width = c.width;
    a.height = c.height;
    a.unsupportedCommandCount = c.unsupported;
    a.representable = c.representable;
    const std::span<const uint8_t> bytes =
        c.nullBytes ? std::span<const uint8_t>{}
                    : std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    // A marker in both times, set before the call so that a change can be told from a value left
    // over by the case before.
    view().lastPacketDecodeNs = view().lastPacketDrawNs = 12345;
    EXPECT_EQ(view().presentGpuPacketJson(a, bytes), c.want);
    // The binary entry is given an empty span in each case, so only requiresRender decides its
    // answer: 1 with nothing to render, 0 otherwise. As neither answer applies a packet, it must
    // not disturb the times the JSON call left.
    EXPECT_EQ(view().presentGpuPacketBinary(a, c.nullBytes ? bytes : std::span<const uint8_t>{}), c.render ? 0 : 1);
    // Times are those of a packet applied; any other answer leaves them.
    const bool timed = c.want == 1 && c.render;
    // One changed time is enough, so a stage that happens to take exactly 12345 ns does not fail
    // the test.
    EXPECT_EQ(view().lastPacketDecodeNs != 12345 || view().lastPacketDrawNs != 12345, timed);
  }
}

// Each case starts from kBase under generation 5 and applies its packets in
// order: the answers, then the retained order (empty: none).
TEST_F(SurfacePackets, PatchesBuildOnTheRetainedStateOrDropIt) {
  std::vector<Keyed> many;
  // The remainder keeps x between 0 and 99, so each 1 by 1 square lies on the 100 wide surface
  // while its key stays unique.
  for (uint64_t k = 1; k <= 2049; ++k) many.push_back({k, rect(k % 100, 20, 1, 1, kRed)});
  // It carries neither a generation nor keys, so a later patch has nothing to name. The case that
  // sends it shows that it also ends the state kBase left: the generation 5 patch after it is
  // refused.
  const std::string clearJson = R"({"loadAction":"clear","commands":)" + list({rect(0, 0, 5, 5, kRed)}) + "}";
  struct Step {
    std::string packet;
    int64_t want;
    // 0 means no particular count is expected: the plain kBase packet is taken with it although it
    // holds three commands. Any other number must equal the count of commands after the packet is
    // applied.
    uint64_t count = 0;
    bool viaJson = false;
  };
  // A patch refused for its generation or for a missing array leaves the state untouched; one
  // refused over its evictions, upserts, order or count drops the state, and only a new full
  // packet brings one back. In the first case keys 1, 2, 3 lose 2, get a new 3 and gain 7, so the
  // order must name 1, 3 and 7 once each, and does so as 7, 3, 1.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<uint64_t> after;
  } cases[] = {
      {"an upsert, an eviction and a new order",
       {{patch(5, {2}, {{3, rect(40, 0, 10, 10, kRed)}, {7, rect(60, 0, 5, 5, kGreen)}}, {7, 3, 1}), 1}},
       {7, 3, 1}},
      {"another generation leaves the state", {{patch(6, {}, {}, {1, 2, 3}), 0}}, {1, 2, 3}},
      {"generation 0 leaves the state", {{patch(0, {}, {}, {1, 2, 3}), 0}}, {1, 2, 3}},
      {"evicts not an array leaves the state",
       {{R"({"loadAction":"patch","generation":5,"patchUpserts":[],"patchOrder":[1,2,3]})", 0}},
       {1, 2, 3}},
      {"a bad eviction drops it, and the next patch is refused",
       {{patch(5, {9}, {}, {1, 2, 3}), 0}, {patch(5, {}, {}, {1, 2, 3}), 0}},
       {}},
      {"an upsert without a command drops it",
       {{R"({"loadAction":"patch","generation":5,"patchEvicts":[],"patchUpserts":[{"key":4}],"patchOrder":[1,2,3]})",
         0}},
       {}},
      {"an order that misses a key drops it", {{patch(5, {}, {}, {1, 2}), 0}}, {}},
      {"an order that names a key twice drops it", {{patch(5, {}, {}, {1, 2, 2}), 0}}, {}},
      {"an order that names an evicted key drops it", {{patch(5, {2}, {}, {1, 2}), 0}}, {}},
      {"a command count that differs drops it", {{patch(5, {}, {}, {3, 2, 1}), 0, 4}}, {}},
      {"a command count that matches", {{patch(5, {}, {}, {3, 2, 1}), 1, 3}}, {3, 2, 1}},
      {"a JSON clear establishes nothing", {{clearJson, 1, 0, true}, {patch(5, {}, {}, {1, 2, 3}), 0}}, {}},
      {"a load keeps nothing", {{R"({"loadAction":"load","generation":5,"commands":[],"commandKeys":[]})", 1}}, {}},
      {"a clear with a repeated key keeps nothing", {{full(8, {{1, kBase[0].command}, {1, kBase[1].command}}), 1}}, {}},
      {"a clear of generation 0 keeps nothing", {{full(0, kBase), 1}}, {}},
      {"a new clear replaces the state", {{full(9, {{4, kBase[0].command}}), 1}}, {4}},
      {"2049 keyed commands are drawn but kept nowhere", {{full(8, many), 1}}, {}},
      {"an expected count of 5 with 4 commands",
       {{full(8, {kBase[0], kBase[1], kBase[2], {4, kBase[0].command}}), 0, 5}},
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case, since many of them end with the state dropped or replaced and
    // the next one counts on a clean start.
    TearDown();
    SetUp();
    ASSERT_EQ(apply(full(5, kBase)), 1);
    ASSERT_EQ(retained(), (std::vector<uint64_t>{1, 2, 3}));
    for (const Step& s : c.steps) {
      // The count reaches only apply; the JSON route takes its arguments from args.
      EXPECT_EQ(s.viaJson ? json(s.packet) : apply(s.packet, s.count), s.want) << s.packet;
    }
    EXPECT_EQ(retained(), c.after);
    // A full packet of generation 0 keeps nothing, so any state that is kept must carry another
    // number.
    if (!c.after.empty()) {
      EXPECT_NE(view().canvasRetainedGeneration, 0u);
    }
  }
}

TEST_F(SurfacePackets, APatchDrawsItsListAndMatchesAFreshFullPacket) {
  ASSERT_EQ(apply(full(5, kBase)), 1);
  EXPECT_EQ(pixel(5, 5), kRed);
  EXPECT_EQ(pixel(25, 5), kGreen);
  // Without a scissor a patch is a full pass over the whole list.
  ASSERT_EQ(apply(patch(5, {1}, {{2, rect(20, 0, 10, 10, kBlue)}, {8, rect(60, 60, 10, 10, kGreen)}}, {3, 8, 2})), 1);
  // Key 1 was evicted, and its square shows the clear colour rather than the red drawn before: the
  // pass clears first and does not draw over the old frame.
  EXPECT_EQ(pixel(5, 5), kWhite);
  EXPECT_EQ(pixel(25, 5), kBlue);
  EXPECT_EQ(pixel(65, 65), kGreen);
  // A copy, because the next packet draws into the view's backing and would change what a pointer
  // to it shows.
  const std::vector<uint8_t> patched(view().canvasPacketPixels.data,
                                     view().canvasPacketPixels.data + view().canvasPacketPixels.size);
  // The same three commands in the order 3, 8, 2 that the patch named, sent whole under a new
  // generation. Equal bytes over the whole backing show that patching leaves no trace in the
  // picture.
  ASSERT_EQ(apply(full(6, {kBase[2], {8, rect(60, 60, 10, 10, kGreen)}, {2, rect(20, 0, 10, 10, kBlue)}})), 1);
  const std::vector<uint8_t> fresh(view().canvasPacketPixels.data,
                                   view().canvasPacketPixels.data + view().canvasPacketPixels.size);
  EXPECT_EQ(patched, fresh);
}

TEST_F(SurfacePackets, SizesAndScales) {
  const std::string one = full(1, {kBase[0]});
  // The limit applies to pixels after scaling: 4097 * 2 = 8194 is refused, while 4096 * 2 = 8192
  // in the next line is taken.
  EXPECT_EQ(apply(one, 0, 4097, 10, 2), 0) << "8194 pixels";
  EXPECT_EQ(apply(one, 0, 4096, 10, 2), 1);
  EXPECT_EQ(view().canvasPacketPixelWidth, 8192u);
  // 0.2 * 2 = 0.4 pixels, which would be an empty backing if it were cut down to a whole number.
  EXPECT_EQ(apply(one, 0, 0.2, 10, 2), 1) << "a side rounds up to a pixel";
  EXPECT_EQ(view().canvasPacketPixelWidth, 1u);
  EXPECT_EQ(apply(one, 0, 100, 80, 0), 1) << "scale 0 counts as 1";
  EXPECT_EQ(view().canvasPacketPixelWidth, 100u);
  // A scale below 0 is treated like 0, so 80 points stay 80 pixels.
  EXPECT_EQ(apply(one, 0, 100, 80, -3), 1);
  EXPECT_EQ(view().canvasPacketPixelHeight, 80u);
  // NaN makes every ordered comparison false, so a test written as "too large" alone would let it
  // through. 1e300 has to be refused while still a double, because converting it to an integer
  // type that can't hold it is undefined.
  EXPECT_EQ(apply(one, 0, 100, std::nan(""), 1), 0);
  EXPECT_EQ(apply(one, 0, 1e300, 80, 1), 0);
}

// Over a red frame, a load packet with the scissor (0, 0, 50, 50) and dirty
// rects draws a green frame: where green lands tells what was redrawn.
TEST_F(SurfacePackets, ScissorAndDirtyRects) {
  // It covers the whole 100 by 80 surface, so the edge of the green area comes from the clipping
  // alone and not from the command.
  const std::string green = list({rect(0, 0, 100, 80, kGreen)});
  const auto load = [&](const std::string& more) {
    return R"({"loadAction":"load","scissorBounds":[0,0,50,50],"commands":)" + green + more + "}";
  };
  // Nine against eight marks the limit. With eight rects only pixel (0, 0) is redrawn; with nine
  // the list is ignored and the whole scissor is redrawn.
  std::vector<std::string> nine(9, "[0,0,1,1]");
  std::vector<std::string> eight(8, "[0,0,1,1]");
  struct Case {
    const char* name;
    std::string packet;
    // Read at (30, 30), inside the scissor but outside the small dirty rects; at (0, 0), inside
    // both; and at (70, 70), outside the scissor. Red at a point means the old frame was left
    // there.
    Pixel inside, atOrigin, outside;
  } cases[] = {
      {"the scissor alone", load(""), kGreen, kGreen, kRed},
      {"eight dirty rects", load(R"(,"dirtyRects":)" + list(eight)), kRed, kGreen, kRed},
      {"nine dirty rects are ignored", load(R"(,"dirtyRects":)" + list(nine)), kGreen, kGreen, kRed},
      {"a dirty rect that is no rectangle drops them all", load(R"(,"dirtyRects":[[0,0,1,1],[1,2]])"), kGreen, kGreen,
       kRed},
      {"dirty rects outside the scissor leave none", load(R"(,"dirtyRects":[[60,60,5,5]])"), kGreen, kGreen, kRed},
      {"a scissor of 3 numbers is none: nothing is cleared or redrawn",
       R"({"loadAction":"load","scissorBounds":[0,0,50],"commands":)" + green + "}", kGreen, kGreen, kGreen},
      {"a null scissor is none", R"({"loadAction":"clear","scissorBounds":null,"commands":)" + green + "}", kGreen,
       kGreen, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A clear without a scissor repaints everything red, so no green from the case before can be
    // taken for this one's.
    ASSERT_EQ(apply(R"({"loadAction":"clear","commands":)" + list({rect(0, 0, 100, 80, kRed)}) + "}"), 1);
    EXPECT_EQ(apply(c.packet), 1);
    EXPECT_EQ(pixel(30, 30), c.inside);
    EXPECT_EQ(pixel(0, 0), c.atOrigin);
    EXPECT_EQ(pixel(70, 70), c.outside);
  }
}

TEST_F(SurfacePackets, AnIncrementalUpdateNeedsAValidBacking) {
  // It has no commands, so its answer depends only on whether there is a backing to build on.
  const std::string load = R"({"loadAction":"load","scissorBounds":[0,0,10,10],"commands":[]})";
  EXPECT_EQ(apply(load), 0) << "no backing yet";
  ASSERT_EQ(apply(full(5, kBase)), 1);
  EXPECT_EQ(apply(load), 1);
  // One row more, 81 instead of 80, is enough for the existing pixels not to fit the packet's
  // size.
  EXPECT_EQ(apply(load, 0, 100, 81, 1), 0) << "a backing of another size";
  // A patch with a scissor is incremental too: without a valid backing it
  // is refused and the state goes.
  view().canvasPacketPixelsValid = false;
  EXPECT_EQ(apply(patch(5, {}, {}, {1, 2, 3}, R"(,"scissorBounds":[0,0,10,10])")), 0);
  EXPECT_TRUE(retained().empty());
  // A clear starts the backing anew.
  EXPECT_EQ(apply(full(6, kBase)), 1);
  EXPECT_TRUE(view().canvasPacketPixelsValid);
}

TEST_F(SurfacePackets, ManyKeyedCommandsWipeTheRasterCache) {
  ASSERT_EQ(apply(full(5, kBase)), 1);
  EXPECT_GT(view().canvasCommandRasterCache.count(), 0u);
  std::vector<Keyed> many;
  // The squares overlap, as x wraps at 90, but all are the same blue. Pixel (10, 30) lies in the
  // square of key 10, among others.
  for (uint64_t k = 1; k <= 2049; ++k) many.push_back({k, rect(static_cast<double>(k % 90), 30, 2, 2, kBlue)});
  EXPECT_EQ(apply(full(6, many)), 1);
  EXPECT_EQ(pixel(10, 30), kBlue);
  // The packet is drawn and answered with 1, yet neither retained state nor cached rasters remain,
  // not even those kBase left.
  EXPECT_FALSE(view().hasCanvasRetainedState);
  EXPECT_EQ(view().canvasCommandRasterCache.count(), 0u);
}

// Puts an image in the host's store, four bytes a pixel. That alone does not change a copy a view
// has cached: the view takes the new pixels when a packet carries an upload action.
uint32_t upload(void* host, uint64_t id, const std::vector<uint8_t>& rgba, uint64_t width = 1, uint64_t height = 1) {
  return vorlin_appkit_upload_gpu_surface_image(host, id, width, height, rgba.data(), rgba.size());
}

// Each case starts with image 7 cached (uploaded from the host's store)
// and the store then holding image 7 as green; its packet carries the
// actions over one image entry for id 7.
TEST_F(SurfacePackets, ImageActions) {
  // This entry has no pixels, so an upload has to find them in the host's store; the next one
  // brings its own, in blue.
  const std::string image = R"([{"imageId":7,"fingerprint":1,"width":1,"height":1}])";
  const std::string carried = R"([{"imageId":7,"fingerprint":1,"width":1,"height":1,"pixels":[0,0,255,255]}])";
  // `index` picks the entry of the packet's image list. That list has one entry, so 0 is valid and
  // 1 is just past its end.
  const auto action = [](const char* kind, int index = 0) {
    return std::string(R"({"kind":")") + kind + R"(","key":{"imageId":7,"fingerprint":1},"imageIndex":)" +
           std::to_string(index) + "}";
  };
  // The colour tells where the cached image came from: red is the copy made before the packet,
  // green the host's store, blue the packet itself. In the second case the upload is listed before
  // the evict and the image still ends up cached in green, so listed order alone does not decide
  // the result.
  struct Case {
    const char* name;
    std::string actions, images;
    bool storeHasIt;
    int64_t want;
    std::optional<Pixel> cached;  // the cached image's pixel; none: not cached
  } cases[] = {
      {"an upload takes the store's image", list({action("upload")}), image, true, 1, kGreen},
      {"an evict and an upload leave it cached", list({action("upload"), action("evict")}), image, true, 1, kGreen},
      {"an evict alone", list({action("evict")}), image, true, 1, std::nullopt},
      {"a retain changes nothing", list({action("retain")}), image, true, 1, kRed},
      {"an upload of carried pixels", list({action("upload")}), carried, false, 1, kBlue},
      {"an upload that finds no image removes it", list({action("upload")}), image, false, 1, std::nullopt},
      {"an unknown kind", list({action("replace")}), image, true, 0, kRed},
      // What ran before a refusal stays.
      {"an unknown kind after an evict", list({action("evict"), action("replace")}), image, true, 0, std::nullopt},
      {"an index past the images", list({action("upload", 1)}), image, true, 0, kRed},
      {"an action that is no dictionary", "[1]", image, true, 0, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Red is stored and then cached by the view through an upload action; only after that does the
    // store change, so cache and store differ when the tested packet arrives.
    ASSERT_EQ(upload(host, 7, {255, 0, 0, 255}), 1u);
    ASSERT_EQ(apply(R"({"loadAction":"clear","commands":[],"images":)" + image + R"(,"imageActions":)" +
                    list({action("upload")}) + "}"),
              1);
    if (c.storeHasIt) {
      ASSERT_EQ(upload(host, 7, {0, 255, 0, 255}), 1u);
    } else {
      // With the store empty, only pixels carried by the packet can satisfy an upload.
      ASSERT_EQ(vorlin_appkit_remove_gpu_surface_image(host, 7), 1u);
    }
    EXPECT_EQ(
        apply(R"({"loadAction":"clear","commands":[],"images":)" + c.images + R"(,"imageActions":)" + c.actions + "}"),
        c.want);
    // The shared pointer keeps the image alive while its pixels are compared.
    const std::shared_ptr<const host::CanvasImage> got = view().canvasImageTable.find(7);
    // A fatal check, because the comparison below reads the expected pixel and needs both sides
    // present.
    ASSERT_EQ(got != nullptr, c.cached.has_value());
    if (got) {
      EXPECT_EQ((Pixel{got->rgba[0], got->rgba[1], got->rgba[2], got->rgba[3]}), *c.cached);
    }
  }
}

TEST_F(SurfacePackets, ADrawnImageFollowsItsUpload) {
  ASSERT_EQ(upload(host, 7, {255, 0, 0, 255}), 1u);
  // Stretching a 1 by 1 image over 10 by 10 with nearest sampling gives each pixel the image's one
  // colour exactly, so the test needs no tolerance.
  const std::string draw =
      R"({"kind":"draw_image","bounds":[0,0,10,10],"opacity":1,"strokeWidth":0,"cap":"butt",)"
      R"("image":{"image":7,"dst":[0,0,10,10],"opacity":1,"fit":"stretch","sampling":"nearest","radius":[0,0,0,0]}})";
  const auto packet = [&](uint64_t generation, const char* kind) {
    return R"({"loadAction":"clear","generation":)" + std::to_string(generation) + R"(,"commands":[)" + draw +
           R"(],"commandKeys":[1],"images":[{"imageId":7,"width":1,"height":1}],"imageActions":[{"kind":")" + kind +
           R"(","key":{"imageId":7},"imageIndex":0}]})";
  };
  ASSERT_EQ(apply(packet(1, "upload")), 1);
  EXPECT_EQ(pixel(5, 5), kRed);
  // The same command object is not redrawn from a raster of the old image.
  ASSERT_EQ(upload(host, 7, {0, 0, 255, 255}), 1u);
  // The patch evicts and upserts nothing: key 1 keeps its command, and only the image behind it
  // changes. A raster looked up by the command alone would still show red.
  ASSERT_EQ(apply(patch(1, {}, {}, {1},
                        R"(,"images":[{"imageId":7,"width":1,"height":1}],)"
                        R"("imageActions":[{"kind":"upload","key":{"imageId":7},"imageIndex":0}])")),
            1);
  EXPECT_EQ(pixel(5, 5), kBlue);
}

TEST_F(SurfacePackets, BinaryAndJsonRoutesDrawTheSame) {
  gpu::CanvasGpuCommand c;
  c.kind = gpu::GpuCommandKind::fill_rounded_rect_solid;
  c.bounds = {10, 10, 50, 30};
  c.shape.kind = gpu::GpuCommandShapeKind::rounded_rect;
  c.shape.rect = c.bounds;
  c.shape.radius = {6, 6, 6, 6};
  c.paint.kind = gpu::GpuCommandPaintKind::color;
  c.paint.color = {0.2f, 0.4f, 0.8f, 1};
  const gpu::GpuKeyedCommand commands[] = {{11, c, nullptr}};
  gpu::CanvasGpuPacket p;
  p.generation = 3;
  p.commands = commands;
  const std::vector<uint8_t> binary =
      *packet_samples::written([&](FieldWriter& io) { return gpu::writeCanvasGpuPacketBinary(p, io); });
  // The writer fills a fixed buffer, so the text is cut to the written length afterwards;
  // otherwise the zero bytes behind it would be sent as part of the JSON.
  std::string text(4096, '\0');
  ByteWriter w(text.data(), text.size());
  ASSERT_TRUE(gpu::writeJson(p, w));
  text.resize(w.size());

  ASSERT_EQ(view().presentGpuPacketBinary(args(), binary), 1);
  EXPECT_EQ(retained(), (std::vector<uint64_t>{11}));
  // The retained command keeps its packet's values alive at the size they
  // take, not the room reading them needed.
  const host::PacketCommandRef* kept = view().canvasRetainedCommands.find(11);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->values()->nodeRoom(), kept->values()->nodeCount());
  // Read after the call that applied the packet has returned, so the retained command must hold
  // the values itself.
  EXPECT_EQ(kept->value()["kind"].string(), "fill_rounded_rect_solid");
  // A packet longer than the runtime ever sends is refused before it is read.
  const std::vector<uint8_t> huge(host::kMaxBinaryPacketBytes + 1, 0);
  EXPECT_EQ(view().presentGpuPacketBinary(args(), huge), 0);
  EXPECT_EQ(retained(), (std::vector<uint64_t>{11}));
  const std::vector<uint8_t> viaBinary(view().canvasPacketPixels.data,
                                       view().canvasPacketPixels.data + view().canvasPacketPixels.size);
  ASSERT_EQ(json(text), 1);
  // The JSON route keeps no state for patches and also ends the one the binary packet had
  // established.
  EXPECT_TRUE(retained().empty());
  const std::vector<uint8_t> viaJson(view().canvasPacketPixels.data,
                                     view().canvasPacketPixels.data + view().canvasPacketPixels.size);
  ASSERT_EQ(viaBinary.size(), viaJson.size());
  // The largest difference in any single byte. One step is allowed, as colours and coordinates
  // reach the drawing as decimal text on one route and as binary numbers on the other.
  size_t worst = 0;
  for (size_t i = 0; i < viaBinary.size(); ++i) {
    worst = std::max<size_t>(worst, static_cast<size_t>(std::abs(int(viaBinary[i]) - int(viaJson[i]))));
  }
  EXPECT_LE(worst, 1u);
  // A point well away from the rounded corners and edges, so it holds the plain fill: 0.2, 0.4 and
  // 0.8 times 255 are 51, 102 and 204.
  EXPECT_EQ(pixel(30, 20), (Pixel{51, 102, 204, 255}));
}

// A binary packet with one fill of a path of `lines` line segments running
// around the square (10, 10)-(50, 50), in `colour`: 9 bytes and 8 values
// of the packet's dictionary a segment.
// `copies` commands each tracing a square `lines` times, then closing it
// `closes` times (a close is the densest element: one byte, three values).
std::vector<uint8_t> longPathPacket(size_t lines, size_t closes, size_t copies, gpu::GpuColor colour) {
  // The corners in the order the segments visit them from the start at (10, 10); four segments
  // make one lap and end where it began.
  constexpr gpu::GpuPoint kCorners[] = {{50, 10}, {50, 50}, {10, 50}, {10, 10}};
  // Filled with closes first; the move and the segments then overwrite the front, and what is left
  // at the end are the `closes` closing elements. With 20000 lines and 20000 closes that is 40001
  // elements.
  std::vector<gpu::GpuPathElement> path(lines + 1 + closes, {{}, gpu::GpuPathVerb::close});
  path[0] = {{{10, 10}, {}, {}}, gpu::GpuPathVerb::move_to};
  for (size_t i = 1; i <= lines; ++i) path[i] = {{kCorners[(i - 1) % 4], {}, {}}, gpu::GpuPathVerb::line_to};
  gpu::CanvasGpuCommand c;
  c.kind = gpu::GpuCommandKind::fill_path;
  c.bounds = {10, 10, 40, 40};
  c.shape.kind = gpu::GpuCommandShapeKind::path;
  c.shape.path = gpu::GpuList<gpu::GpuPathElement>::of(path);
  c.paint.kind = gpu::GpuCommandPaintKind::color;
  c.paint.color = colour;
  std::vector<gpu::GpuKeyedCommand> commands;
  // The copies differ only in their keys, 11, 12 and so on, since a key repeated within a packet
  // would spoil its retained state.
  for (uint64_t k = 0; k < copies; ++k) commands.push_back({11 + k, c, nullptr});
  gpu::CanvasGpuPacket p;
  p.generation = 4;
  p.commands = commands;
  return *packet_samples::written([&](FieldWriter& io) { return gpu::writeCanvasGpuPacketBinary(p, io); },
                                  host::kMaxBinaryPacketBytes);
}

// The room the worst case of a long packet needs is made once and then
// kept at what a packet took: a longer packet than that is still taken
// whole, through the worst case again.
TEST_F(SurfacePackets, LongBinaryPacketsInARowAreAllTaken) {
  const std::vector<uint8_t> red = longPathPacket(40000, 0, 1, {1, 0, 0, 1});
  const std::vector<uint8_t> green = longPathPacket(20000, 20000, 2, {0, 1, 0, 1});
  // Beyond 2^20 values' worst case, and the second past half again the
  // values the first takes.
  ASSERT_GT(host::packetDecodeRoom(red.size()).nodes, size_t{1} << 20);
  // A green packet over the limit would be refused for its length, and the test would no longer
  // reach the decoding it is about.
  ASSERT_LE(green.size(), host::kMaxBinaryPacketBytes);
  int step = 0;
  // The order matters: the second red follows a packet of its own size, green then needs more than
  // red left room for, and the last red follows the larger one. Pointers spare copying packets
  // this long.
  for (const auto& [packet, colour] :
       {std::pair{&red, kRed}, std::pair{&red, kRed}, std::pair{&green, kGreen}, std::pair{&red, kRed}}) {
    SCOPED_TRACE(step++);
    ASSERT_EQ(view().presentGpuPacketBinary(args(), *packet), 1);
    // The fill shows that the whole path arrived, and the white point to the right of the square
    // that nothing was drawn beyond it.
    EXPECT_EQ(pixel(30, 30), colour);
    EXPECT_EQ(pixel(70, 30), kWhite);
  }
}

// Packets with a few bytes changed, over a surface holding retained state:
// each answers 0 or 1 and leaves a state a full packet can replace, and
// the checked builds catch any read out of bounds.
TEST_F(SurfacePackets, MutatedPacketsThroughBothEntries) {
  std::vector<gpu::CanvasGpuCommand> shapes;
  // Fills and strokes alternate, each moved 10 right and 5 down, so the last starts at (50, 25)
  // and all lie on the surface.
  for (int i = 0; i < 6; ++i) {
    gpu::CanvasGpuCommand c;
    c.kind = i % 2 == 0 ? gpu::GpuCommandKind::fill_rect_solid : gpu::GpuCommandKind::stroke_rect_solid;
    c.bounds = {float(10 * i), float(5 * i), 20, 12};
    c.strokeWidth = 2;
    c.shape.kind = i % 2 == 0 ? gpu::GpuCommandShapeKind::rect : gpu::GpuCommandShapeKind::stroke_rect;
    c.shape.rect = c.bounds;
    c.shape.width = 2;
    c.paint.kind = gpu::GpuCommandPaintKind::color;
    c.paint.color = {0.1f * float(i), 0.5f, 0.9f, 1};
    shapes.push_back(c);
  }
  std::vector<gpu::GpuKeyedCommand> keyed;
  for (size_t i = 0; i < shapes.size(); ++i) keyed.push_back({100 + i, shapes[i], nullptr});
  gpu::CanvasGpuPacket p;
  p.generation = 4;
  p.commands = keyed;
  const std::vector<uint8_t> full =
      *packet_samples::written([&](FieldWriter& io) { return gpu::writeCanvasGpuPacketBinary(p, io); });
  // All six keys in reverse. The patch brings commands for 100 and 101 only, so the other four
  // must come from the state `full` leaves, under the same generation 4.
  const std::vector<uint64_t> order = {105, 104, 103, 102, 101, 100};
  gpu::GpuPatchPacketInput in;
  in.header.loadAction = gpu::CanvasPacketLoadAction::patch;
  in.header.generation = 4;
  in.upserts = gpu::GpuCommandSource::of(std::span<const gpu::GpuKeyedCommand>(keyed.data(), 2));
  in.order = order;
  const std::vector<uint8_t> patchBytes =
      *packet_samples::written([&](FieldWriter& io) { return gpu::writeCanvasPacketPatchBinary(in, io); });
  std::string text(8192, '\0');
  ByteWriter w(text.data(), text.size());
  ASSERT_TRUE(gpu::writeJson(p, w));
  text.resize(w.size());

  // A fixed seed gives the same mutations on each run, so a failing round number can be
  // reproduced.
  Rng rng{0x5eed};
  for (int round = 0; round < 1500; ++round) {
    // Full packet, patch and JSON text take turns, 500 rounds each.
    const int which = round % 3;
    std::vector<uint8_t> bytes = which == 0   ? full
                                 : which == 1 ? patchBytes
                                              : std::vector<uint8_t>(text.begin(), text.end());
    // Between one and four writes at random places. They may hit the same byte twice or write the
    // value already there, so an unchanged packet is possible too.
    for (uint64_t n = 1 + rng.below(4); n > 0; --n) bytes[rng.below(bytes.size())] = static_cast<uint8_t>(rng.next());
    // Cutting comes after the writes, because the new length may be 0 and there would be no byte
    // left to pick.
    if (rng.chance(10)) bytes.resize(rng.below(bytes.size()));
    // An intact full packet before each mutated one gives the patch rounds their base, and shows
    // that whatever the last round left behind can be replaced.
    ASSERT_EQ(view().presentGpuPacketBinary(args(), full), 1);
    const int64_t got =
        which == 2 ? view().presentGpuPacketJson(args(), bytes) : view().presentGpuPacketBinary(args(), bytes);
    // Both answers are right, since a mutation may land where it does no harm, such as in a
    // colour.
    ASSERT_TRUE(got == 0 || got == 1) << round;
  }
  // After all rounds the unmodified pair must still work, and the reversed order shows that the
  // patch was really applied over the full packet.
  ASSERT_EQ(view().presentGpuPacketBinary(args(), full), 1);
  EXPECT_EQ(view().presentGpuPacketBinary(args(), patchBytes), 1);
  EXPECT_EQ(retained(), order);
}

}  // namespace vorlin::test::surface_packets_test
