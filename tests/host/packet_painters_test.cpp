// The command painters where the arithmetic is fixed, read back from the
// stand-in's path and gradient (rounded-rect corners, the quad's cubic,
// stops kept in order and cut at 16), and hostile command objects: every
// number of a command of each kind replaced in turn by NaN, infinities,
// 1e300 and friends, and huge arrays, painted with and without a scissor.
// None may crash (the suite also runs under AddressSanitizer and
// UndefinedBehaviorSanitizer, which catch an unguarded double → integer
// conversion) or leave the graphics state unbalanced. The pictures are
// checked through `vorlin-canvas surface-paint` (canvas_surface_paint_test.py).
#include "host/packet_painters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/packet_samples.hpp"
#include "standin/draw2d.hpp"
#include "vorlin/gpu/packet_json.hpp"

namespace vorlin::test::packet_painters_test {

using namespace vorlin::host;
namespace d2 = standin::draw2d;

// Feeds commands to the painters and reads back what they left in a small drawing context: path
// elements, the last gradient, and the depth of saved states. Most commands start as JSON text
// that readCommand parses into a PacketValues store, which must outlive the command. JSON has no
// way to write NaN or infinity, so copyReplacing rebuilds a parsed command in a second store with
// one number exchanged. A new Canvas is made for each drawn command, which keeps its gradient and
// save depth apart from those of earlier ones.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

PacketValue readCommand(PacketValues& values, std::string_view json) {
  // A value takes at least one character of JSON, so the text's length bounds the nodes; "[6]"
  // needs 2 and gets 19. The store is reserved anew on each call, so values read from it earlier
  // should not be used afterwards.
  EXPECT_TRUE(values.reserve(json.size() + 16, json.size() + 16));
  // Gone when the function returns, while the result is used after that, so the result may rest on
  // `values` alone.
  PacketJsonArena arena;
  EXPECT_TRUE(arena.reserve(json.size()));
  const auto v = readPacketJson(json, arena, values);
  EXPECT_TRUE(v.has_value()) << json;
  // Text that does not parse has already been recorded as a failure; an empty value lets the
  // caller run on without dereferencing nothing.
  return v ? *v : PacketValue{};
}

// Copies `v` into `into`, number `target` (in pre-order) replaced by
// `replacement`; `seen` counts the numbers.
bool copyReplacing(PacketValue v, PacketValues& into, size_t target, double replacement, size_t& seen) {
  // A false from `into` stops the copy at once and leaves any containers opened so far unclosed,
  // so such a copy is not to be used.
  switch (v.kind()) {
    case PacketKind::null:
      return into.null();
    case PacketKind::boolean:
      return into.boolean(v.boolean());
    case PacketKind::string:
      return into.string(v.string());
    case PacketKind::number:
      // Counts the number even when it is not the target, so after a full copy `seen` is the
      // total. For [0,0,2,2] and target 2 the third number changes and `seen` ends at 4; with
      // target 4 nothing changes.
      if (seen++ == target) return into.number(replacement);
      // Whole numbers are copied as integers, because ids above 2^53 would lose digits as doubles.
      if (const auto u = v.exactUnsigned()) return into.unsignedNumber(*u);
      return into.number(v.number());
    case PacketKind::array:
      if (!into.beginArray()) return false;
      for (size_t i = 0; i < v.count(); ++i) {
        if (!copyReplacing(v.at(i), into, target, replacement, seen)) return false;
      }
      return into.end();
    case PacketKind::dictionary:
      if (!into.beginDictionary()) return false;
      for (size_t i = 0; i < v.count(); ++i) {
        // The key has to be written ahead of its value, which may itself be a container.
        if (!into.key(v.keyAt(i)) || !copyReplacing(v.valueAt(i), into, target, replacement, seen)) return false;
      }
      return into.end();
  }
  return false;
}

// A bitmap of 48 by 48 pixels with rows of 192 bytes. `pixels` is declared before `context`, so it
// is built first and destroyed last, and the context does not outlive the memory it draws into.
struct Canvas {
  static constexpr uint32_t kSide = 48;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kSide * kSide * 4, 0);
  d2::Context context;
  Canvas() { EXPECT_TRUE(context.open(pixels, kSide, kSide, kSide * 4, 2)); }
};

// Red, green, blue, and white at alpha 128. The last pixel keeps 255 in its colour bytes, which is
// why the image is declared as straight alpha.
const uint8_t kImagePixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
// Knows the one id that kCommands uses, 7; for others it answers false and leaves `out` untouched.
bool findImage(const void*, uint64_t id, d2::ImageSource& out) noexcept {
  if (id != 7) return false;
  out = {kImagePixels, 2, 2, 8, d2::AlphaMode::straight};
  return true;
}
const PacketImageCache kImages{nullptr, findImage};

TEST(PacketPainters, RoundedRectCornersReadBack) {
  // 4/3 · (√2 − 1), the usual control-point distance for drawing a quarter circle as a cubic.
  constexpr double k = 0.5522847498307936;
  PacketValues values;
  struct Case {
    const char* radii;
    double r;
  };
  // One radius in the list serves all corners, a negative one counts as 0, and so does a missing
  // list.
  for (const Case c : {Case{"[30, 30, 30, 30]", 5}, Case{"[6]", 6}, Case{"[-3]", 0}, Case{"null", 0}}) {
    const PacketValue radii = readCommand(values, c.radii);
    d2::Path path;
    // A 10 × 40 rectangle (given with a negative width: standardised).
    ASSERT_TRUE(VorlinPacketRoundedRectPath(radii, {12, 0, -10, 40}, path));
    const auto e = path.elements();
    // Radii are limited to half the shorter side, 10 / 2 = 5, so both 30 and 6 end up as 5.
    const double r = std::min(c.r, 5.0);
    // A move, four pairs of side and corner, and a close: 1 + 8 + 1.
    ASSERT_EQ(e.size(), 10u) << c.radii;
    EXPECT_EQ(e[0].verb, d2::Verb::move);
    // x 12 with width -10 covers 2 to 12. At radius 5 the top side starts at 7 and also ends at 7.
    EXPECT_EQ(e[0].points[0].x, 2 + r);
    EXPECT_EQ(e[1].points[0].x, 12 - r);
    if (r > 0) {
      ASSERT_EQ(e[2].verb, d2::Verb::cubic);
      // The expected values are exact, so the arithmetic is kept in this order; regrouping it
      // could change the last bit. With r = 5 this is about 9.76.
      EXPECT_EQ(e[2].points[0].x, 12 - r + k * r);
      EXPECT_EQ(e[2].points[0].y, 0);
      EXPECT_EQ(e[2].points[1].y, r - k * r);
      EXPECT_EQ(e[2].points[2].y, r);
      EXPECT_EQ(e[8].verb, d2::Verb::cubic);
      // The last corner ends where the path began.
      EXPECT_EQ(e[8].points[2].x, 2 + r);
    } else {
      // Without a radius the corner becomes a line to the corner point, which keeps the element
      // count at 10.
      EXPECT_EQ(e[2].verb, d2::Verb::line);
      EXPECT_EQ(e[2].points[0].x, 12);
    }
    EXPECT_EQ(e[9].verb, d2::Verb::close);
  }
}

TEST(PacketPainters, QuadIsTheCubicOfTwoThirds) {
  PacketValues values;
  const PacketValue shape = readCommand(
      values,
      R"({"kind":"path","path":[{"verb":"move_to","points":[[0,0]]},{"verb":"quad_to","points":[[3,3],[6,0]]}]})");
  PacketShape out;
  ASSERT_TRUE(VorlinPacketShapePath(shape, out));
  const auto e = out.path.elements();
  ASSERT_EQ(e.size(), 2u);
  // From (0,0) over (3,3) to (6,0), each control point lies two thirds of the way from an end to
  // the quad's own: 0 + 2/3 · 3 = 2, and 6 + 2/3 · (3 − 6) = 4. Thirds are not exact in binary,
  // hence the tolerant comparison, while the end point is compared exactly.
  EXPECT_DOUBLE_EQ(e[1].points[0].x, 2);
  EXPECT_DOUBLE_EQ(e[1].points[0].y, 2);
  EXPECT_DOUBLE_EQ(e[1].points[1].x, 4);
  EXPECT_DOUBLE_EQ(e[1].points[1].y, 2);
  EXPECT_EQ(e[1].points[2].x, 6);
}

TEST(PacketPainters, GradientStopsKeptInOrderAndCutAtSixteen) {
  struct Case {
    std::string stops;
    std::vector<double> offsets;
  };
  std::string twenty = "[";
  for (int i = 0; i < 20; ++i) twenty += std::string(i ? "," : "") + R"({"color":[0,0,0,1]})";
  twenty += "]";
  std::vector<double> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(i / 15.0);
  // Offsets stay in the order given, 0.8 before 0.2, and are limited to 0..1, so -1 gives 0 and 7
  // gives 1. A missing offset becomes index / (count − 1): the second of three stops gets 1 / 2.
  // Of twenty stops 16 remain, spaced by 15 and not by 19, so the cut comes before the spacing.
  const Case cases[] = {
      {R"([{"offset":0.8,"color":[1,0,0,1]},{"offset":0.2,"color":[0,0,1,1]}])", {0.8, 0.2}},
      {R"([{"color":[1,0,0,1]},{"color":[0,0,1,1]},{"offset":-1,"color":[0,0,1,1]}])", {0, 0.5, 0}},
      {R"([{"offset":7,"color":[1,0,0,1]}])", {1}},
      {R"([{"color":[1,0,0,1]}])", {0}},
      {twenty, sixteen},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    PacketValues values;
    const std::string json = R"({"kind":"fill_rect_gradient","shape":{"kind":"rect","rect":[0,0,20,20]},)"
                             R"("paint":{"kind":"linear_gradient","start":[0,0],"end":[20,0],"stops":)" +
                             c.stops + "}}";
    ASSERT_TRUE(VorlinPacketDrawCommand(readCommand(values, json), canvas.context, false, nullptr, 2, {}));
    const d2::Gradient& g = canvas.context.lastGradient();
    ASSERT_EQ(g.count, c.offsets.size()) << c.stops;
    for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_DOUBLE_EQ(g.stops[i].offset, c.offsets[i]) << c.stops;
  }
  // Empty stops, a stop that is no dictionary, a stop without a colour.
  for (const char* stops : {"[]", "[3]", R"([{"offset":0}])"}) {
    Canvas canvas;
    PacketValues values;
    const std::string json = R"({"kind":"fill_rect_gradient","shape":{"kind":"rect","rect":[0,0,20,20]},)"
                             R"("paint":{"kind":"linear_gradient","stops":)" +
                             std::string(stops) + "}}";
    // The missing start and end are not what is refused here: the stroke_path entry of kCommands
    // lacks them too and is expected to draw.
    EXPECT_FALSE(VorlinPacketDrawCommand(readCommand(values, json), canvas.context, false, nullptr, 2, {})) << stops;
  }
}

// One command of every kind, each payload value present.
constexpr const char* kCommands[] = {
    R"({"kind":"fill_rect_solid","bounds":[0,0,20,20],"opacity":0.5,"clip":[1,1,30,30],"transform":[1,0,0,1,2,2],)"
    R"("shape":{"kind":"rect","rect":[1,2,10,10]},"paint":{"kind":"color","color":[1,0.5,0,1]}})",
    R"({"kind":"fill_rounded_rect_gradient","shape":{"kind":"rounded_rect","rect":[1,2,10,10],"radius":[3,4,5,6]},)"
    R"("paint":{"kind":"linear_gradient","start":[0,0],"end":[10,5],"stops":[{"offset":0.1,"color":[1,0,0,1]},)"
    R"({"offset":0.9,"color":[0,0,1,0.5]}]}})",
    R"({"kind":"stroke_rect_solid","strokeWidth":2,"shape":{"kind":"stroke_rect","rect":[1,2,10,10],"radius":[2]},)"
    R"("paint":{"kind":"color","color":[0,0,0,1]}})",
    R"({"kind":"draw_line_solid","shape":{"kind":"line","from":[1,2],"to":[20,9],"width":3},)"
    R"("paint":{"kind":"color","color":[0,0,0,1]}})",
    R"({"kind":"stroke_path","strokeWidth":1.5,"cap":"round","shape":{"kind":"path","path":[)"
    R"({"verb":"move_to","points":[[1,1]]},{"verb":"line_to","points":[[9,2]]},)"
    R"({"verb":"quad_to","points":[[12,12],[3,9]]},{"verb":"cubic_to","points":[[1,1],[5,5],[7,1]]},)"
    R"({"verb":"close","points":[]}]},"paint":{"kind":"linear_gradient","stops":[{"offset":0,"color":[0,1,0,1]}]}})",
    R"({"kind":"draw_text","text":{"text":"Hi there","color":[0,0,0,1],"size":9,"font":4,"origin":[2,12]}})",
    R"({"kind":"draw_text","text":{"text":"Hi there friend","color":[0,0,0,1],"size":9,"font":5,"origin":[2,12],)"
    R"("layout":{"maxWidth":20,"lineHeight":11,"wrap":"character","align":"center"}}})",
    R"({"kind":"draw_text","text":{"text":"x","color":[0,0,0,1],"size":9,"origin":[2,12],"layout":{},)"
    R"("lines":[{"x":3,"baseline":10,"text":"ab"},{"text":"cd"}]}})",
    R"({"kind":"shadow","effect":{"kind":"shadow","color":[0,0,0,0.5],"rect":[2,2,10,10],"radius":[2,2,2,2],)"
    R"("offset":[1,2],"blur":3}})",
    R"({"kind":"blur","opacity":0.7,"clip":[0,0,20,20],"transform":[1,0.2,0,1,1,1],)"
    R"("effect":{"kind":"blur","rect":[1,1,15,15],"radius":4}})",
    R"({"kind":"draw_image","image":{"image":7,"src":[0,0,2,2],"dst":[1,1,10,5],"opacity":0.5,"fit":"cover",)"
    R"("sampling":"nearest","radius":[1,1,1,1]}})",
};

// The commands of every kind as the runtime's JSON packet writes them, with
// few and with all of their optional parts: each draws (an image the cache
// does not hold draws nothing and answers yes).
TEST(PacketPainters, RuntimeCommandsOfEveryKindDraw) {
  test::packet_samples::Samples s;
  // Runs up to and including the last drawing kind, so a kind added below that constant is covered
  // without a change here.
  for (uint8_t k = 0; k <= gpu::kLastDrawingKind; ++k) {
    for (const unsigned parts : {0u, 2u, 7u}) {
      const gpu::CanvasGpuCommand c = s.command(static_cast<gpu::GpuCommandKind>(k), parts);
      std::vector<uint8_t> buf(1 << 16);
      ByteWriter w(std::span<uint8_t>(buf.data(), buf.size()));
      ASSERT_TRUE(gpu::writeCanvasGpuCommandJson(c, nullptr, w).has_value());
      // The buffer is larger than the text, so the string is cut to what the writer reports.
      const std::string json(reinterpret_cast<const char*>(buf.data()), w.size());
      PacketValues values;
      const PacketValue command = readCommand(values, json);
      Canvas canvas;
      EXPECT_TRUE(VorlinPacketDrawCommand(command, canvas.context, false, &kImages, 2, {})) << json;
      EXPECT_EQ(canvas.context.saveDepth(), 0u);
    }
  }
}

TEST(PacketPainters, HostileNumbersInEveryPlace) {
  // 1.8446744073709552e19 is 2^64, one more than a 64-bit unsigned integer can hold, and 4e9 fits
  // 32 bits unsigned but not signed. Converting a double outside the target's range is undefined
  // behaviour in C++.
  const double hostile[] = {kNaN, kInf, -kInf, 1e300, -1e300, 1.8446744073709552e19, -1, 0, 4e9};
  size_t runs = 0;
  for (const char* json : kCommands) {
    PacketValues source;
    const PacketValue command = readCommand(source, json);
    ASSERT_TRUE(command.present());
    {
      // The unchanged command has to draw first; otherwise the altered copies might be turned away
      // early and exercise little.
      Canvas canvas;
      EXPECT_TRUE(VorlinPacketDrawCommand(command, canvas.context, false, &kImages, 2, {})) << json;
    }
    // How many numbers a command holds is learnt from the copy itself. With 3 numbers, targets 0
    // to 2 are painted; target 3 replaces nothing, and `seen`, declared outside the inner loop for
    // this reason, ends both loops.
    for (size_t target = 0;; ++target) {
      size_t seen = 0;
      for (const double h : hostile) {
        PacketValues values;
        ASSERT_TRUE(values.reserve(4096, 4096));
        // copyReplacing adds to the count, so it starts again from zero for each replacement.
        seen = 0;
        ASSERT_TRUE(copyReplacing(command, values, target, h, seen));
        if (target >= seen) break;
        for (const bool scissor : {false, true}) {
          Canvas canvas;
          (void)VorlinPacketDrawCommand(values.last(), canvas.context, scissor, &kImages, 2, {0, 0, 30, 30});
          // Drawing and refusing are both accepted for an altered command, but each saved state
          // must have been restored.
          EXPECT_EQ(canvas.context.saveDepth(), 0u) << json;
          ++runs;
        }
      }
      if (target >= seen) break;
    }
  }
  // Each number gives 9 replacements times 2 scissor settings, 18 runs, so passing 1000 takes at
  // least 56 numbers.
  EXPECT_GT(runs, 1000u);
}

TEST(PacketPainters, HugeArraysAndStrings) {
  std::string path = R"({"kind":"fill_path","shape":{"kind":"path","path":[{"verb":"move_to","points":[[0,0]]})";
  // 66001 elements with the first move, more than a 16-bit count can express.
  for (int i = 0; i < 66000; ++i) path += R"(,{"verb":"line_to","points":[[1e300,-1e300]]})";
  path += R"(]},"paint":{"kind":"color","color":[0,0,0,1]}})";
  std::string stops = R"({"kind":"fill_rect_gradient","shape":{"kind":"rect","rect":[0,0,9,9]},)"
                      R"("paint":{"kind":"linear_gradient","start":[0,0],"end":[9,0],"stops":[)";
  for (int i = 0; i < 20000; ++i) stops += std::string(i ? "," : "") + R"({"offset":1e300,"color":[1,1,1,1]})";
  stops += "]}}";
  std::string lines = R"({"kind":"draw_text","text":{"color":[0,0,0,1],"layout":{},"lines":[)";
  for (int i = 0; i < 20000; ++i) lines += std::string(i ? "," : "") + R"({"x":1e300,"text":"w"})";
  lines += "]}}";
  std::string paragraph =
      R"({"kind":"draw_text","text":{"color":[0,0,0,1],"size":1e300,"layout":{"maxWidth":1},"text":")";
  // Written as a backslash and an n for the JSON reader, which turns them into a line break; a raw
  // one is not allowed inside a JSON string.
  for (int i = 0; i < 20000; ++i) paragraph += "a\\n";
  paragraph += R"("}})";
  std::string wide = R"({"kind":"draw_text","text":{"color":[0,0,0,1],"layout":{"maxWidth":3},"text":")";
  for (int i = 0; i < 20000; ++i) wide += "word ";
  wide += R"("}})";
  for (const std::string* json : {&path, &stops, &lines, &paragraph, &wide}) {
    PacketValues values;
    const PacketValue command = readCommand(values, *json);
    Canvas canvas;
    (void)VorlinPacketDrawCommand(command, canvas.context, false, &kImages, 2, {});
    // As with the hostile numbers, the answer itself is left open and the balance of saves is what
    // counts.
    EXPECT_EQ(canvas.context.saveDepth(), 0u);
  }
}

TEST(PacketPainters, BlurRefusesUnusableBitmaps) {
  PacketValues values;
  const PacketValue effect = readCommand(values, R"({"kind":"blur","rect":[0,0,4,4],"radius":2})");
  // Exactly 4 rows of 4 pixels at 4 bytes, so a row needs 16 bytes and the 15 tried below is one
  // too few.
  uint8_t pixels[64] = {};
  EXPECT_FALSE(VorlinPacketApplyBlur(effect, {nullptr, 4, 4, 16}, {}, false, 1, 1, {}));
  EXPECT_FALSE(VorlinPacketApplyBlur(effect, {pixels, 0, 4, 16}, {}, false, 1, 1, {}));
  EXPECT_FALSE(VorlinPacketApplyBlur(effect, {pixels, 4, 4, 15}, {}, false, 1, 1, {}));
  // The same effect on a usable bitmap succeeds, so the three refusals above are due to the
  // bitmap.
  EXPECT_TRUE(VorlinPacketApplyBlur(effect, {pixels, 4, 4, 16}, {}, false, 1, 1, {}));
  // Unusable numbers beside a usable bitmap do not turn the answer into a refusal.
  for (const double bad : {kNaN, kInf, -kInf, 1e300, -1.0}) {
    EXPECT_TRUE(VorlinPacketApplyBlur(effect, {pixels, 4, 4, 16}, {}, false, bad, bad, {}));
    EXPECT_TRUE(VorlinPacketApplyBlur(effect, {pixels, 4, 4, 16}, {}, true, 1, 1, {bad, bad, bad, bad}));
  }
}

TEST(PacketPainters, FitRectangles) {
  // The smaller of 100 / 200 and 100 / 100 scales the image to 100 × 50, and centring puts y at 20
  // + (100 − 50) / 2 = 45.
  const PacketRect contain = packetFitRect("contain", {0, 0, 200, 100}, {10, 20, 100, 100});
  EXPECT_EQ(contain.x, 10);
  EXPECT_EQ(contain.y, 45);
  EXPECT_EQ(contain.width, 100);
  EXPECT_EQ(contain.height, 50);
  // Here the larger ratio, 1, applies: the width stays 200 and centring moves x to (100 − 200) / 2
  // = -50, so the image overhangs on both sides.
  const PacketRect cover = packetFitRect("cover", {0, 0, 200, 100}, {0, 0, 100, 100});
  EXPECT_EQ(cover.x, -50);
  EXPECT_EQ(cover.width, 200);
  EXPECT_EQ(cover.height, 100);
  // Takes the target's size as it is, without keeping the 2:1 proportion.
  const PacketRect stretch = packetFitRect("fill", {0, 0, 200, 100}, {0, 0, 100, 100});
  EXPECT_EQ(stretch.width, 100);
  EXPECT_EQ(stretch.height, 100);
}

}  // namespace vorlin::test::packet_painters_test
