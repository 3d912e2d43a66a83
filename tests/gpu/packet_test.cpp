// The binary GPU packet: its fixed sizes and offsets, the writers' edge
// cases, every kind, block and flag combination written and read back field
// for field, and hostile packets the reader refuses.
#include "vorlin/gpu/packet.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gpu/packet_samples.hpp"
#include "vorlin/root/bytes.hpp"

namespace vorlin::test::packet_test {

using namespace vorlin::gpu;
using packet_samples::Samples;
using packet_samples::written;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The refusals these tests provoke in the reader carry this one error whatever the cause: a cut
// packet, a bad tag or a count that is too large.
constexpr ErrorName kInvalid = ErrorName::InvalidGpuSurfacePacket;

// Leaves images and actions empty, so without a scissor the commands start at byte 28: 16 for the
// fixed header, then three 4-byte counts. A scissor moves them to 44. The result is dereferenced
// unchecked, so the packet must be one the writer accepts and must fit the default room of
// `written`.
std::vector<uint8_t> fullPacket(std::span<const GpuKeyedCommand> commands, std::optional<GpuRect> scissor = {},
                                CanvasPacketLoadAction load = CanvasPacketLoadAction::clear) {
  CanvasGpuPacket p;
  p.loadAction = load;
  p.generation = 7;
  p.scissor = scissor;
  p.commands = commands;
  return *written([&](FieldWriter& io) { return writeCanvasGpuPacketBinary(p, io); });
}

// Writes one record with no packet around it. Its fixed head takes 35 bytes: key 8, kind 1, flags
// 1, bounds 16, opacity 4, stroke width 4, cap 1. Optional parts follow from offset 35, which the
// size checks below build on.
std::vector<uint8_t> keyed(const GpuKeyedCommand& kc) {
  return *written([&](FieldWriter& io) { return writeCanvasGpuCommandBinaryKeyed(kc.key, kc.command, kc.plan, io); });
}

// The one command of a full packet read back; its lists view `bytes`.
GpuWireCommand onlyCommand(const std::vector<uint8_t>& bytes) {
  // The caller has to keep `bytes` in a named variable for as long as it walks the returned lists.
  // A temporary packet would be gone at the end of the statement, leaving the lists pointing at
  // freed memory.
  auto p = readCanvasGpuPacketBinary(bytes);
  EXPECT_TRUE(p.has_value());
  GpuWireCommand out;
  // A refused packet has already failed the check above. Returning a default command lets the
  // caller's own checks run without dereferencing an empty result.
  if (!p) return out;
  EXPECT_EQ(p->commands.count, 1u);
  forEachItem(p->commands, [&](const GpuWireCommand& c) { out = c; });
  return out;
}

template <class T>
std::vector<T> itemsOf(const GpuList<T>& l) {
  // A list read from a packet is decoded element by element, so it is collected here to be indexed
  // and compared. Elements that hold text still view the packet's bytes.
  std::vector<T> out;
  forEachItem(l, [&](const T& e) { out.push_back(e); });
  return out;
}

// Loads four little endian bytes and reinterprets the bits, so no numeric conversion takes place.
// `at` needs no alignment (the bounds of a record start at 10) but must leave four bytes in the
// vector.
float f32At(const std::vector<uint8_t>& b, size_t at) { return std::bit_cast<float>(loadU32LE(&b[at])); }

// --- Sizes and offsets.

TEST(GpuPacket, HeaderAndTablesAtTheirOffsets) {
  const GpuRect dirty[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  const GpuPacketImage images[1] = {{0x1111, 0x2222, 640, 480}};
  const GpuPacketImageAction actions[2] = {{CanvasImageActionKind::upload, 0x1111, 0x2222, 0},
                                           {CanvasImageActionKind::evict, 0x3333, 0x4444, -1}};
  GpuPacketHeaderInput in;
  in.loadAction = CanvasPacketLoadAction::patch;
  in.generation = 0x0102030405060708ull;
  in.scissor = GpuRect{10, 20, 30, 40};
  in.dirtyRects = dirty;
  in.images = images;
  in.imageActions = actions;
  const auto b = *written([&](FieldWriter& io) { return writeCanvasGpuPacketBinaryHeader(in, io); });
  // 142 bytes in all: fixed header 16, scissor 16, then three tables that each open with a 4-byte
  // count. A dirty rect takes 16 bytes, an image 24 (two 8-byte values and two 4-byte sizes), an
  // action 21 (kind 1, two 8-byte values, index 4).
  ASSERT_EQ(b.size(), 16u + 16 + (4 + 32) + (4 + 24) + (4 + 2 * 21));
  EXPECT_EQ(std::memcmp(b.data(), "VRGP", 4), 0);
  EXPECT_EQ(b[4], 5);
  EXPECT_EQ(b[5], 3);
  // Bit 0 says a scissor follows the fixed header, bit 1 that a table of dirty rects follows the
  // scissor; both are set here.
  EXPECT_EQ(b[6], 3);
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(loadU64LE(&b[8]), 0x0102030405060708ull);
  EXPECT_EQ(f32At(b, 16), 10);
  EXPECT_EQ(f32At(b, 28), 40);
  EXPECT_EQ(loadU32LE(&b[32]), 2u);
  EXPECT_EQ(f32At(b, 36), 1);
  // The last float of the second rect: the rects start at 36, after their count at 32, and 36 + 16
  // + 12 = 64.
  EXPECT_EQ(f32At(b, 64), 8);
  EXPECT_EQ(loadU32LE(&b[68]), 1u);
  EXPECT_EQ(loadU64LE(&b[72]), 0x1111u);
  EXPECT_EQ(loadU64LE(&b[80]), 0x2222u);
  EXPECT_EQ(loadU32LE(&b[88]), 640u);
  EXPECT_EQ(loadU32LE(&b[92]), 480u);
  EXPECT_EQ(loadU32LE(&b[96]), 2u);
  EXPECT_EQ(b[100], 0);
  // The first action starts at 100, and its index comes after the kind byte and two 8-byte values:
  // 100 + 1 + 16 = 117. The second action therefore starts at 121 and has its index at 138.
  EXPECT_EQ(loadU32LE(&b[117]), 0u);
  EXPECT_EQ(b[121], 2);
  EXPECT_EQ(loadU64LE(&b[122]), 0x3333u);
  EXPECT_EQ(loadU64LE(&b[130]), 0x4444u);
  EXPECT_EQ(loadU32LE(&b[138]), 0xFFFFFFFFu);  // -1: no image index

  // The same writer run over a counter must arrive at the size of the real output. A field written
  // on only one of the two routes would show up here.
  FieldCounter counter;
  ASSERT_TRUE(writeCanvasGpuPacketBinaryHeader(in, counter));
  EXPECT_EQ(counter.size(), b.size());
}

TEST(GpuPacket, CommandHeadAtItsOffsets) {
  GpuKeyedCommand kc;
  kc.key = 0xABCDEF;
  kc.command.kind = GpuCommandKind::stroke_path;
  kc.command.bounds = {1, 2, 3, 4};
  kc.command.opacity = 0.5f;
  kc.command.strokeWidth = 2.5f;
  kc.command.cap = kCapRound;
  kc.command.id = 99;
  const auto b = keyed(kc);
  ASSERT_EQ(b.size(), 35u + 8);
  EXPECT_EQ(loadU64LE(&b[0]), 0xABCDEFu);
  EXPECT_EQ(b[8], 9);
  // The flags follow the blocks that are set, not the kind. This stroke_path has no shape and no
  // paint, so the id is the only optional part and sits directly after the head.
  EXPECT_EQ(b[9], kFlagId);
  EXPECT_EQ(f32At(b, 10), 1);
  EXPECT_EQ(f32At(b, 22), 4);
  EXPECT_EQ(f32At(b, 26), 0.5f);
  EXPECT_EQ(f32At(b, 30), 2.5f);
  EXPECT_EQ(b[34], 1);
  EXPECT_EQ(loadU64LE(&b[35]), 99u);
}

// --- The writers' edge cases.

TEST(GpuPacket, HeaderFlagsFollowScissorAndDirtyRects) {
  // Nine is one more than the header carries, so `first(c.dirty)` below can take any count in the
  // table, including the one that is dropped.
  const std::vector<GpuRect> nine(9, GpuRect{1, 1, 1, 1});
  struct Case {
    const char* name;
    std::optional<GpuRect> scissor;
    size_t dirty;
    uint8_t flags;
  };
  // Dirty rects are written only together with a scissor and only from one to eight. Outside that
  // range the writer succeeds but leaves out both the flag and the table, so nine rects give the
  // same header as none.
  const Case cases[] = {
      {"nothing", std::nullopt, 0, 0},
      {"dirty rects without a scissor", std::nullopt, 2, 0},
      {"a scissor alone", GpuRect{0, 0, 5, 5}, 0, 1},
      {"one dirty rect", GpuRect{0, 0, 5, 5}, 1, 3},
      {"eight dirty rects", GpuRect{0, 0, 5, 5}, 8, 3},
      {"nine dirty rects", GpuRect{0, 0, 5, 5}, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuPacketHeaderInput in;
    in.scissor = c.scissor;
    in.dirtyRects = std::span(nine).first(c.dirty);
    const auto b = *written([&](FieldWriter& io) { return writeCanvasGpuPacketBinaryHeader(in, io); });
    EXPECT_EQ(b[6], c.flags);
    // The expected size is rebuilt from the flags. The closing 8 bytes are the empty image and
    // action counts. Eight dirty rects give 16 + 16 + (4 + 128) + 8 = 172 bytes, nine give 16 + 16
    // + 8 = 40.
    const size_t scissor = (c.flags & 1) != 0 ? 16 : 0;
    const size_t dirty = (c.flags & 2) != 0 ? 4 + 16 * c.dirty : 0;
    EXPECT_EQ(b.size(), 16 + scissor + dirty + 8);
  }
}

TEST(GpuPacket, FullPacketScissorFromSurfaceOrPass) {
  struct Case {
    const char* name;
    float width, height;
    std::optional<GpuRect> pass;
    std::optional<GpuRect> scissor;
  };
  // A surface with a zero side falls back to the pass scissor, and without one the packet has no
  // scissor. A surface with two non-zero sides wins over the pass scissor. A negative extent is
  // turned round: x 10 with width -4 becomes x 6 with width 4, covering the same span.
  const Case cases[] = {
      {"0 x 0 without a pass scissor", 0, 0, std::nullopt, std::nullopt},
      {"0 x 600 without a pass scissor", 0, 600, std::nullopt, std::nullopt},
      {"0 x 600 takes the pass scissor, normalised", 0, 600, GpuRect{10, 10, -4, 6}, GpuRect{6, 10, 4, 6}},
      {"the whole surface", 800, 600, GpuRect{1, 2, 3, 4}, GpuRect{0, 0, 800, 600}},
      {"a negative surface, normalised", -800, 600, std::nullopt, GpuRect{-800, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuFullPacketInput in;
    in.surfaceWidth = c.width;
    in.surfaceHeight = c.height;
    in.passScissor = c.pass;
    in.generation = 3;
    const auto b = *written([&](FieldWriter& io) { return writeCanvasPacketFullBinary(in, io); });
    EXPECT_EQ(b[5], 2);  // clear
    EXPECT_EQ(b[6], c.scissor ? 1 : 0);
    // 28 bytes are the fixed header and three zero counts; the scissor adds 16.
    ASSERT_EQ(b.size(), c.scissor ? 44u : 28u);
    if (c.scissor) {
      EXPECT_EQ(f32At(b, 16), c.scissor->x);
      EXPECT_EQ(f32At(b, 20), c.scissor->y);
      EXPECT_EQ(f32At(b, 24), c.scissor->width);
      EXPECT_EQ(f32At(b, 28), c.scissor->height);
    }
  }
}

TEST(GpuPacket, TransformFlaggedOnlyWhenNotIdentity) {
  struct Case {
    const char* name;
    GpuTransform t;
    bool written;
  };
  // The comparison with the identity goes by value, not by bits. Negative zero equals zero, so it
  // needs no transform, while a NaN equals nothing and must be written.
  const Case cases[] = {
      {"identity", {1, 0, 0, 1, 0, 0}, false},
      {"negative zeros are the identity", {1, -0.0f, -0.0f, 1, -0.0f, 0}, false},
      {"half a point right", {1, 0, 0, 1, 0.5f, 0}, true},
      {"a NaN differs", {1, 0, 0, 1, 0, kNaN}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuKeyedCommand kc;
    // The kind is blur but no effect is set, so the record is the bare 35-byte head and a
    // transform, when there is one, starts right at 35 with six floats.
    kc.command.kind = GpuCommandKind::blur;
    kc.command.transform = c.t;
    const auto b = keyed(kc);
    EXPECT_EQ((b[9] & kFlagTransform) != 0, c.written);
    ASSERT_EQ(b.size(), c.written ? 35u + 24 : 35u);
    if (c.written) {
      for (int i = 0; i < 6; ++i) {
        const float want = (&c.t.a)[i];
        // Compared as bits because a NaN is unequal to itself; a float comparison would fail on
        // the last case even when the bytes are right.
        EXPECT_EQ(std::bit_cast<uint32_t>(f32At(b, 35 + 4 * i)), std::bit_cast<uint32_t>(want));
      }
    }
  }
}

TEST(GpuPacket, PathElementsCarryTheirVerbsPoints) {
  // The value 90 marks the points a verb does not use. If the writer let one through, the size
  // below and the running sequence of coordinates would both be wrong.
  const GpuPathElement els[4] = {{{{1, 2}, {90, 90}, {90, 90}}, GpuPathVerb::move_to},
                                 {{{3, 4}, {90, 90}, {90, 90}}, GpuPathVerb::line_to},
                                 {{{5, 6}, {7, 8}, {9, 10}}, GpuPathVerb::cubic_to},
                                 {{{90, 90}, {90, 90}, {90, 90}}, GpuPathVerb::close}};
  GpuKeyedCommand kc;
  kc.command.kind = GpuCommandKind::stroke_path;
  kc.command.shape.kind = GpuCommandShapeKind::path;
  kc.command.shape.path = GpuList<GpuPathElement>::of(els);
  const auto b = keyed(kc);
  // After the head come the shape tag and the element count, then one verb byte per element with 8
  // bytes for each point it uses: 9 for move_to, 9 for line_to, 25 for cubic_to, 1 for close, 84
  // bytes in total.
  ASSERT_EQ(b.size(), 35u + 1 + 4 + (1 + 8) + (1 + 8) + (1 + 24) + 1);
  size_t at = 35;
  EXPECT_EQ(b[at], 5);
  EXPECT_EQ(loadU32LE(&b[at + 1]), 4u);
  at += 5;
  const struct {
    uint8_t verb;
    int points;
  } want[] = {{0, 1}, {1, 1}, {3, 3}, {4, 0}};
  // The used coordinates were chosen as 1 to 10 in order, so one counter running across the
  // elements checks both their values and that nothing lies between them.
  float next = 1;
  for (const auto& w : want) {
    EXPECT_EQ(b[at++], w.verb);
    for (int k = 0; k < 2 * w.points; ++k, at += 4) EXPECT_EQ(f32At(b, at), next++);
  }
  const auto packet = fullPacket(std::span(&kc, 1));
  const auto back = itemsOf(onlyCommand(packet).shape.path);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[2].p[2].y, 10);
  EXPECT_EQ(back[0].p[1].x, 0);  // points a verb does not use are not carried
}

// A text command of three glyphs at x 10, 12, 15 with advances 1, 9, 3 at
// 16 points, origin (100, 200).
struct TextCase {
  // Each glyph begins with id, font, x, y and advance. Only the second names a font of its own
  // (55); the 0 in the others reads back as having no font.
  GpuGlyph glyphs[3] = {{7, 0, 10, 1, 1, 0, 1}, {8, 55, 12, 2, 9, 1, 1}, {9, 0, 15, 3, 3, 2, 1}};
  CanvasGpuCommand command() const {
    CanvasGpuCommand c;
    c.kind = GpuCommandKind::draw_text;
    GpuText t;
    t.font = 4;
    t.text = "abcdef";
    // The command refers to this object's array, so the TextCase has to outlive every use of the
    // command it returns.
    t.glyphs = glyphs;
    t.size = 16;
    t.origin = {100, 200};
    c.text = t;
    return c;
  }
};

TEST(GpuPacket, TextWithoutPlanFromTheOrigin) {
  TextCase tc;
  struct Case {
    const char* name;
    std::optional<GpuTextLayout> layout;
    size_t planLines;  // 0: no plan
    uint8_t hasLines;
  };
  // The three cases must place the glyphs alike. A plan of 65 lines is treated as if there were no
  // plan: the text falls back to its origin and no lines are written.
  const Case cases[] = {
      {"no layout options", std::nullopt, 0, 0},
      {"layout options whose layout failed", GpuTextLayout{50, 0, kWrapWord, kAlignStart, 0}, 0, 0},
      {"layout options that need 65 lines", GpuTextLayout{50, 0, kWrapWord, kAlignStart, 0}, 65, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuKeyedCommand kc;
    kc.command = tc.command();
    kc.command.text->layout = c.layout;
    std::vector<GpuTextPlanLine> lines(c.planLines, GpuTextPlanLine{1, 2, 3, 0, 0, 1, 0, 1, false, 0});
    const GpuTextPlan plan{lines};
    if (c.planLines != 0) kc.plan = &plan;
    const auto packet = fullPacket(std::span(&kc, 1));  // the record's lists view its bytes
    const GpuWireCommand w = onlyCommand(packet);
    ASSERT_EQ(w.flags, kFlagText);
    EXPECT_EQ(w.text.text, "abcdef");
    EXPECT_EQ(w.text.hasGlyphs, 1);
    const auto glyphs = itemsOf(w.text.glyphs);
    ASSERT_EQ(glyphs.size(), 3u);
    // x is the origin's x plus the glyph's distance from the first glyph: 100 + 12 - 10 = 102 and
    // 100 + 15 - 10 = 105. The first glyph thus lands exactly on the origin even though its own x
    // is 10.
    const float xs[3] = {100, 102, 105};
    // The floor at 16 points is 4, so advances of 1 and 3 are raised to 4 and the 9 stays.
    const float advances[3] = {4, 9, 4};  // max(advance, 16 × 0.25)
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(glyphs[i].x, xs[i]);
      EXPECT_EQ(glyphs[i].baseline, 200 + tc.glyphs[i].y);
      EXPECT_EQ(glyphs[i].advance, advances[i]);
      EXPECT_EQ(glyphs[i].hasFont, i == 1 ? 1 : 0);
      EXPECT_EQ(glyphs[i].font, i == 1 ? 55u : 0u);
    }
    EXPECT_EQ(w.text.runs.count, 0u);
    // The layout options are kept even when no lines could be written, so has-layout and has-lines
    // must be read separately.
    EXPECT_EQ(w.text.hasLayout, c.layout ? 1 : 0);
    EXPECT_EQ(w.text.hasLines, c.hasLines);
  }
}

TEST(GpuPacket, TextPlanPlacesGlyphsRunsAndLines) {
  TextCase tc;
  GpuKeyedCommand kc;
  kc.command = tc.command();
  // Both the width and the line height are negative here and are written as 0, which the checks on
  // maxWidth and lineHeight below confirm.
  kc.command.text->layout = GpuTextLayout{-5, -1, kWrapWord, kAlignCenter, 0};
  // Line 0: glyphs 0-1, shortened with an ellipsis; line 1: no glyphs,
  // text "ef" with an ellipsis; line 2: glyph 2; line 3: no glyphs, no
  // text, no ellipsis (no run).
  const GpuTextPlanLine lines[4] = {
      {20, 300, 40, 5, 0, 2, 0, 3, true, 6},
      {21, 320, 30, 1, 2, 0, 4, 6, true, 2},
      {22, 340, 10, 2, 2, 1, 3, 4, false, 0},
      {23, 360, 0, 0, 3, 0, 6, 6, false, 0},
  };
  const GpuTextPlan plan{lines};
  kc.plan = &plan;
  const auto packet = fullPacket(std::span(&kc, 1));  // the record's lists view its bytes
  const GpuWireCommand w = onlyCommand(packet);
  const auto glyphs = itemsOf(w.text.glyphs);
  ASSERT_EQ(glyphs.size(), 3u);
  // x = glyph x + origin x − the range's first x + (line x − bounds left).
  EXPECT_EQ(glyphs[0].x, 10 + 100 - 10 + 15);
  EXPECT_EQ(glyphs[1].x, 12 + 100 - 10 + 15);
  EXPECT_EQ(glyphs[2].x, 15 + 100 - 15 + 20);
  // With a plan the baseline is the line's plus the glyph's y; the origin's y of 200 no longer
  // takes part.
  EXPECT_EQ(glyphs[0].baseline, 1 + 300);
  EXPECT_EQ(glyphs[2].baseline, 3 + 340);
  const auto runs = itemsOf(w.text.runs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].x, 20 + 40 - 6);
  EXPECT_EQ(runs[0].baseline, 300);
  EXPECT_EQ(runs[0].text, "\xE2\x80\xA6");
  EXPECT_EQ(runs[1].x, 21);
  EXPECT_EQ(runs[1].text, "ef\xE2\x80\xA6");
  EXPECT_EQ(w.text.maxWidth, 0);
  EXPECT_EQ(w.text.lineHeight, 0);
  EXPECT_EQ(w.text.wrap, kWrapWord);
  EXPECT_EQ(w.text.align, kAlignCenter);
  EXPECT_EQ(w.text.hasLines, 1);
  const auto back = itemsOf(w.text.lines);
  ASSERT_EQ(back.size(), 4u);
  const char* texts[4] = {"abc\xE2\x80\xA6", "ef\xE2\x80\xA6", "d", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back[i].x, lines[i].x);
    EXPECT_EQ(back[i].baseline, lines[i].baseline);
    EXPECT_EQ(back[i].text, texts[i]);
  }
}

TEST(GpuPacket, UnsupportedCommandCarriesIdClipAndTransformOnly) {
  GpuKeyedCommand kc;
  kc.command.kind = GpuCommandKind::unsupported;
  kc.command.id = 5;
  kc.command.clip = GpuRect{1, 2, 3, 4};
  kc.command.transform = {2, 0, 0, 2, 0, 0};
  // Shape, paint and effect are set on purpose: the writer must leave them out for this kind, from
  // the flags as well as from the bytes. Only id (8), clip (16) and transform (24) follow the
  // head.
  kc.command.shape.kind = GpuCommandShapeKind::rect;
  kc.command.paint.kind = GpuCommandPaintKind::color;
  kc.command.effect.kind = GpuCommandEffectKind::blur;
  const auto b = keyed(kc);
  EXPECT_EQ(b[8], 255);
  EXPECT_EQ(b[9], kFlagId | kFlagClip | kFlagTransform);
  EXPECT_EQ(b.size(), 35u + 8 + 16 + 24);
  // The surface cannot draw it: a packet holding one is refused.
  EXPECT_EQ(readCanvasGpuPacketBinary(fullPacket(std::span(&kc, 1))).error(), kInvalid);
}

TEST(GpuPacket, PatchThatChangesNothing) {
  const uint64_t order[3] = {30, 10, 20};
  GpuPatchPacketInput in;
  in.header.generation = 9;
  in.header.scissor = GpuRect{0, 0, 10, 10};
  in.order = order;
  const auto b = *written([&](FieldWriter& io) { return writeCanvasPacketPatchBinary(in, io); });
  // The scissor is written but no dirty rect table, not even a count, since there are none. The
  // five counts that follow are images at 32, actions at 36, evicts at 40, upserts at 44 and order
  // at 48, then three 8-byte keys.
  ASSERT_EQ(b.size(), 16u + 16 + 4 + 4 + 4 + 4 + 4 + 24);
  EXPECT_EQ(b[5], 3);
  EXPECT_EQ(loadU32LE(&b[40]), 0u);
  EXPECT_EQ(loadU32LE(&b[44]), 0u);
  EXPECT_EQ(loadU32LE(&b[48]), 3u);
  const auto p = readCanvasGpuPacketBinary(b);
  ASSERT_TRUE(p.has_value());
  // The keys come back in the order given, unsorted, and the reader accepts them although the
  // packet has no upserts with those keys.
  EXPECT_EQ(itemsOf(p->order), std::vector<uint64_t>(order, order + 3));
}

TEST(GpuPacket, WritersStopAtTheFirstFailedWrite) {
  Samples s;
  const auto commands = s.everyKind();
  const auto whole = fullPacket(commands);
  // This packet has to match the one `fullPacket` builds, since its bytes are compared with
  // `whole`. The load action is left at its default, so that default must be clear or byte 5 would
  // differ.
  CanvasGpuPacket p;
  p.generation = 7;
  p.commands = commands;
  FieldCounter counter;
  ASSERT_TRUE(writeCanvasGpuPacketBinary(p, counter));
  EXPECT_EQ(counter.size(), whole.size());
  // The rooms stop the writer at chosen places: at once, one byte short of the fixed header,
  // exactly after it, one byte short of the first command at 28, in the middle, and on the very
  // last byte.
  for (size_t room : {size_t{0}, size_t{15}, size_t{16}, size_t{27}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(room);
    // Eight bytes beyond the room are filled with 0xEE and kept out of the writer's span, so that
    // a write past its end shows up as a changed byte.
    std::vector<uint8_t> buf(room + 8, 0xEE);
    ByteWriter out(std::span<uint8_t>(buf.data(), room));
    FieldWriter io(out);
    EXPECT_EQ(errorOf(writeCanvasGpuPacketBinary(p, io)), ErrorName::WriteFailed);
    // The room is filled to its last byte even when that splits a field. At 15 the generation, at
    // bytes 8 to 15, is written without its final byte.
    EXPECT_EQ(out.size(), room);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<long>(room), whole.begin()));
    EXPECT_EQ(buf[room], 0xEE);
  }
}

// --- Round trip.

void expectBlocksEqual(const CanvasGpuCommand& c, const GpuWireCommand& w) {
  const auto& s = c.shape;
  EXPECT_EQ(w.shape.kind, s.kind);
  // The blocks are compared only in the fields their kind carries. A path and a line have no rect
  // in the packet, so comparing one would test values that were not sent. The rect is compared as
  // bytes, which makes the match exact.
  if (s.kind != GpuCommandShapeKind::none && s.kind != GpuCommandShapeKind::path &&
      s.kind != GpuCommandShapeKind::line) {
    EXPECT_EQ(std::memcmp(&w.shape.rect, &s.rect, sizeof s.rect), 0);
  }
  if (s.kind == GpuCommandShapeKind::rounded_rect || s.kind == GpuCommandShapeKind::stroke_rect) {
    EXPECT_EQ(std::memcmp(&w.shape.radius, &s.radius, sizeof s.radius), 0);
  }
  if (s.kind == GpuCommandShapeKind::stroke_rect || s.kind == GpuCommandShapeKind::line) {
    EXPECT_EQ(w.shape.width, s.width);
  }
  if (s.kind == GpuCommandShapeKind::line) {
    EXPECT_EQ(w.shape.from.x, s.from.x);
    EXPECT_EQ(w.shape.to.y, s.to.y);
  }
  if (s.kind == GpuCommandShapeKind::path) {
    const auto back = itemsOf(w.shape.path);
    // A failed ASSERT leaves only this helper, not the test that called it, but it does stop the
    // loop below from indexing past the shorter list.
    ASSERT_EQ(back.size(), s.path.items.size());
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].verb, s.path.items[i].verb);
      for (int k = 0; k < pathVerbPoints(back[i].verb); ++k) {
        EXPECT_EQ(back[i].p[k].x, s.path.items[i].p[k].x);
        EXPECT_EQ(back[i].p[k].y, s.path.items[i].p[k].y);
      }
    }
  }
  EXPECT_EQ(w.paint.kind, c.paint.kind);
  if (c.paint.kind == GpuCommandPaintKind::color) {
    EXPECT_EQ(std::memcmp(&w.paint.color, &c.paint.color, sizeof c.paint.color), 0);
  }
  if (c.paint.kind == GpuCommandPaintKind::linear_gradient) {
    EXPECT_EQ(w.paint.start.x, c.paint.start.x);
    EXPECT_EQ(w.paint.end.y, c.paint.end.y);
    const auto stops = itemsOf(w.paint.stops);
    ASSERT_EQ(stops.size(), c.paint.stops.items.size());
    for (size_t i = 0; i < stops.size(); ++i) {
      EXPECT_EQ(stops[i].offset, c.paint.stops.items[i].offset);
      EXPECT_EQ(std::memcmp(&stops[i].color, &c.paint.stops.items[i].color, sizeof(GpuColor)), 0);
    }
  }
  // Only an image that was set is compared. The opposite error, a block read back where none was
  // written, is caught by the flags check in `expectCommandEqual`.
  if (c.image) {
    const GpuImage& i = *c.image;
    EXPECT_EQ(w.image.image, i.image);
    EXPECT_EQ(w.image.hasSource, i.hasSource);
    if (i.hasSource != 0) {
      EXPECT_EQ(std::memcmp(&w.image.src, &i.src, sizeof i.src), 0);
    }
    EXPECT_EQ(std::memcmp(&w.image.dst, &i.dst, sizeof i.dst), 0);
    EXPECT_EQ(w.image.opacity, i.opacity);
    EXPECT_EQ(w.image.fit, i.fit);
    EXPECT_EQ(w.image.sampling, i.sampling);
    EXPECT_EQ(std::memcmp(&w.image.radius, &i.radius, sizeof i.radius), 0);
  }
  EXPECT_EQ(w.effect.kind, c.effect.kind);
  if (c.effect.kind == GpuCommandEffectKind::shadow) {
    EXPECT_EQ(std::memcmp(&w.effect.rect, &c.effect.rect, sizeof(GpuRect)), 0);
    EXPECT_EQ(std::memcmp(&w.effect.radius, &c.effect.radius, sizeof(GpuRadii)), 0);
    EXPECT_EQ(w.effect.offset.x, c.effect.offset.x);
    EXPECT_EQ(w.effect.offset.y, c.effect.offset.y);
    EXPECT_EQ(w.effect.blur, c.effect.blur);
    EXPECT_EQ(w.effect.spread, c.effect.spread);
    EXPECT_EQ(std::memcmp(&w.effect.color, &c.effect.color, sizeof(GpuColor)), 0);
  }
  if (c.effect.kind == GpuCommandEffectKind::blur) {
    EXPECT_EQ(std::memcmp(&w.effect.rect, &c.effect.rect, sizeof(GpuRect)), 0);
    EXPECT_EQ(w.effect.blurRadius, c.effect.blurRadius);
  }
}

void expectTextEqual(const GpuKeyedCommand& kc, const GpuWireText& w) {
  const GpuText& t = *kc.command.text;
  EXPECT_EQ(w.font, t.font);
  EXPECT_EQ(w.size, t.size);
  EXPECT_EQ(w.origin.x, t.origin.x);
  EXPECT_EQ(w.origin.y, t.origin.y);
  EXPECT_EQ(std::memcmp(&w.color, &t.color, sizeof t.color), 0);
  EXPECT_EQ(w.text, t.text);
  EXPECT_EQ(w.hasGlyphs, 1);
  const auto glyphs = itemsOf(w.glyphs);
  ASSERT_EQ(glyphs.size(), t.glyphs.size());  // the sample plans cover every glyph
  for (size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(glyphs[i].id, t.glyphs[i].id);
    EXPECT_EQ(glyphs[i].font, t.glyphs[i].font);
    EXPECT_EQ(glyphs[i].advance, std::max(t.glyphs[i].advance, t.size * 0.25f));
    // Positions are compared only without a plan, where they follow from the origin. The sample
    // coordinates are small multiples of one half, so the float sums are exact and equality can be
    // asked for.
    if (kc.plan == nullptr) {
      EXPECT_EQ(glyphs[i].x, t.origin.x + t.glyphs[i].x - t.glyphs[0].x);
      EXPECT_EQ(glyphs[i].baseline, t.origin.y + t.glyphs[i].y);
    }
  }
  EXPECT_EQ(w.hasLayout, t.layout ? 1 : 0);
  if (!t.layout) return;
  EXPECT_EQ(w.maxWidth, t.layout->maxWidth);
  EXPECT_EQ(w.lineHeight, 0);  // the samples' line heights are negative
  EXPECT_EQ(w.wrap, t.layout->wrap);
  EXPECT_EQ(w.align, t.layout->align);
  EXPECT_EQ(w.hasLines, kc.plan != nullptr ? 1 : 0);
  // The sample plan spreads 5 glyphs over 3 lines as 1, 2 and 2, so each line has glyphs and only
  // the middle one, which is shortened, needs a run.
  if (kc.plan != nullptr) {
    EXPECT_EQ(w.lines.count, kc.plan->lines.size());
    EXPECT_EQ(w.runs.count, 1u);  // the shortened middle line's ellipsis
  }
}

void expectCommandEqual(const GpuKeyedCommand& kc, const GpuWireCommand& w) {
  const CanvasGpuCommand& c = kc.command;
  EXPECT_EQ(w.key, kc.key);
  EXPECT_EQ(w.kind, c.kind);
  EXPECT_EQ(std::memcmp(&w.bounds, &c.bounds, sizeof c.bounds), 0);
  EXPECT_EQ(w.opacity, c.opacity);
  EXPECT_EQ(w.strokeWidth, c.strokeWidth);
  EXPECT_EQ(w.cap, c.cap);
  // The expected flags are worked out from the command alone. Comparing the whole byte proves that
  // the parts present are announced and that no other part is. The transform counts only when it
  // differs from the identity.
  const uint8_t flags = (c.id ? kFlagId : 0) | (c.clip ? kFlagClip : 0) |
                        (isIdentity(c.transform) ? 0 : kFlagTransform) |
                        (c.shape.kind != GpuCommandShapeKind::none ? kFlagShape : 0) |
                        (c.paint.kind != GpuCommandPaintKind::none ? kFlagPaint : 0) | (c.image ? kFlagImage : 0) |
                        (c.text ? kFlagText : 0) | (c.effect.kind != GpuCommandEffectKind::none ? kFlagEffect : 0);
  EXPECT_EQ(w.flags, flags);
  if (c.id) {
    EXPECT_EQ(w.id, *c.id);
  }
  if (c.clip) {
    EXPECT_EQ(std::memcmp(&w.clip, &*c.clip, sizeof(GpuRect)), 0);
  }
  if (!isIdentity(c.transform)) {
    EXPECT_EQ(std::memcmp(&w.transform, &c.transform, sizeof c.transform), 0);
  }
  expectBlocksEqual(c, w);
  if (c.text) expectTextEqual(kc, w.text);
}

TEST(GpuPacket, EveryKindBlockAndFlagReadBackFieldForField) {
  Samples s;
  const auto commands = s.everyKind();
  // Kinds 0 to 13, each with the eight combinations of id, clip and transform, make 112 commands.
  ASSERT_EQ(commands.size(), 14u * 8);
  const GpuRect dirty[3] = {s.rect(), s.rect(), s.rect()};
  const GpuPacketImage images[2] = {{s.u(), s.u(), 3, 4}, {s.u(), s.u(), 5, 6}};
  const GpuPacketImageAction actions[2] = {{CanvasImageActionKind::retain, s.u(), s.u(), 1},
                                           {CanvasImageActionKind::evict, s.u(), s.u(), -1}};
  std::vector<uint64_t> order;
  for (const auto& kc : commands) order.push_back(kc.key);
  const uint64_t evicts[2] = {s.u(), s.u()};

  // The same commands go through both layouts, as the commands of a full packet and as the upserts
  // of a patch, so the record format is shown to be the same in both.
  for (const bool patch : {false, true}) {
    SCOPED_TRACE(patch ? "patch" : "full");
    std::vector<uint8_t> bytes;
    if (patch) {
      GpuPatchPacketInput in;
      in.header.generation = s.u();
      in.header.scissor = s.rect();
      in.header.dirtyRects = dirty;
      in.header.images = images;
      in.header.imageActions = actions;
      in.evicts = evicts;
      in.upserts = GpuCommandSource::of(commands);
      in.order = order;
      bytes = *written([&](FieldWriter& io) { return writeCanvasPacketPatchBinary(in, io); });
    } else {
      CanvasGpuPacket p;
      p.loadAction = CanvasPacketLoadAction::load;
      p.generation = s.u();
      p.scissor = s.rect();
      p.images = images;
      p.imageActions = actions;
      p.commands = commands;
      bytes = *written([&](FieldWriter& io) { return writeCanvasGpuPacketBinary(p, io); });
    }
    const auto p = readCanvasGpuPacketBinary(bytes);
    ASSERT_TRUE(p.has_value()) << static_cast<int>(p.error());
    // 3 is scissor and dirty rects, 1 a scissor alone; only the patch is given dirty rects.
    EXPECT_EQ(p->header.flags, patch ? 3 : 1);
    const auto backImages = itemsOf(p->images);
    ASSERT_EQ(backImages.size(), 2u);
    EXPECT_EQ(backImages[1].id, images[1].id);
    EXPECT_EQ(backImages[1].fingerprint, images[1].fingerprint);
    EXPECT_EQ(backImages[1].height, 6u);
    const auto backActions = itemsOf(p->imageActions);
    ASSERT_EQ(backActions.size(), 2u);
    EXPECT_EQ(backActions[0].kind, CanvasImageActionKind::retain);
    EXPECT_EQ(backActions[0].imageIndex, 1);
    EXPECT_EQ(backActions[1].kind, CanvasImageActionKind::evict);
    EXPECT_EQ(backActions[1].id, actions[1].id);
    EXPECT_EQ(backActions[1].imageIndex, -1);
    if (patch) {
      EXPECT_EQ(itemsOf(p->dirtyRects).size(), 3u);
      EXPECT_EQ(itemsOf(p->evicts), std::vector<uint64_t>(evicts, evicts + 2));
      EXPECT_EQ(itemsOf(p->order), order);
    }
    const auto back = itemsOf(patch ? p->upserts : p->commands);
    ASSERT_EQ(back.size(), commands.size());
    for (size_t i = 0; i < back.size(); ++i) {
      SCOPED_TRACE(i);
      expectCommandEqual(commands[i], back[i]);
    }
    // The packet read is written again to the same bytes, and a record
    // written alone is the same as in the packet.
    EXPECT_EQ(*written([&](FieldWriter& io) { return writeGpuPacket(*p, io); }), bytes);
    // In a full packet the last record ends the packet. In a patch the order table follows it, a
    // 4-byte count and 112 keys of 8 bytes, so the record ends 900 bytes before the end.
    const auto last = keyed(commands.back());
    EXPECT_TRUE(std::equal(
        last.begin(), last.end(),
        bytes.end() - static_cast<long>(last.size()) - (patch ? 4 + 8 * static_cast<long>(order.size()) : 0)));
  }
}

// --- Hostile packets.

// A packet of every kind with id, clip and transform, texts with glyphs,
// runs and lines.
std::vector<uint8_t> richPacket(Samples& s) {
  std::vector<GpuKeyedCommand> commands;
  for (uint8_t k = 0; k <= kLastDrawingKind; ++k) {
    GpuKeyedCommand kc;
    kc.key = s.u();
    // The 7 asks for id, clip and transform at once. It also gives the text its layout options,
    // which the plan below goes with, and makes the image one without a source.
    kc.command = s.command(static_cast<GpuCommandKind>(k), 7);
    // Two lines over 5 glyphs take 2 and 3. The second is shortened, so the packet also holds a
    // run and both kinds of line.
    if (kc.command.text) kc.plan = s.plan(2, kc.command.text->glyphs.size(), kc.command.text->text.size());
    commands.push_back(kc);
  }
  return fullPacket(commands, s.rect());
}

TEST(GpuPacket, EveryCutAndTrailingByteRefused) {
  Samples s;
  const auto whole = richPacket(s);
  ASSERT_TRUE(readCanvasGpuPacketBinary(whole).has_value());
  // No shorter prefix may pass as a packet, starting from the empty one. Each count promises
  // elements that have to be there, and the one-byte-longer packet below shows that the reader
  // must also end exactly at the last byte.
  for (size_t n = 0; n < whole.size(); ++n) {
    // Each cut is copied into a vector of its own, so a read past the cut leaves that vector
    // instead of quietly finding the rest of the whole packet.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    const auto r = readCanvasGpuPacketBinary(cut);
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_EQ(r.error(), kInvalid);
  }
  auto longer = whole;
  longer.push_back(0);
  EXPECT_EQ(readCanvasGpuPacketBinary(longer).error(), kInvalid);
}

// An empty clear packet with one command of `kc`: the command starts at 28.
std::vector<uint8_t> oneCommand(const GpuKeyedCommand& kc) { return fullPacket(std::span(&kc, 1)); }

TEST(GpuPacket, BadBytesRefusedAndLenientBytesKept) {
  TextCase tc;
  GpuKeyedCommand text;
  text.command = tc.command();
  text.command.text->layout = GpuTextLayout{1, 2, kWrapWord, kAlignEnd, 0};
  // One shortened line over all three glyphs and all six text bytes yields exactly one run, the
  // ellipsis. The offsets below rely on that.
  const GpuTextPlanLine lines[1] = {{1, 2, 3, 0, 0, 3, 0, 6, true, 1}};
  const GpuTextPlan plan{lines};
  text.plan = &plan;
  // Text block at 28 + 35: font 8, size 4, origin 8, colour 16, then the
  // text's length at 99 and bytes at 103 ("abcdef"), has-glyphs at 109,
  // glyph count at 110, glyphs from 114 (15 bytes, the second 23), runs
  // after them.
  const size_t kText = 99, kHasGlyphs = 109, kGlyphCount = 110, kGlyph0 = 114;
  // The glyphs take 15, 23 and 15 bytes, the second being longer by its 8-byte font, which puts
  // the run count at 114 + 53 = 167. The has-font byte is the third of a glyph.
  const size_t kRunCount = kGlyph0 + 15 + 23 + 15;
  // Past the run count (4) lies one run: x, baseline and text length (12) and the three UTF-8
  // bytes of the ellipsis. This gives 167 + 19 = 186.
  const size_t kHasLayout = kRunCount + 4 + 12 + 3;
  // The has-layout byte and two floats, maximum width and line height, take 9 bytes, so wrap is at
  // 195, align at 196 and has-lines at 197.
  const size_t kWrap = kHasLayout + 9, kAlign = kWrap + 1, kHasLines = kAlign + 1;

  GpuKeyedCommand image;
  image.command.kind = GpuCommandKind::draw_image;
  image.command.image = GpuImage{};
  image.command.image->hasSource = 1;
  // The image's 8-byte handle comes first, so has-source is at 71. Then follow the source and
  // destination rects and the opacity, which puts fit at 108 and sampling at 109. The source is
  // switched on above so that its 16 bytes belong to the block.
  const size_t kHasSource = 28 + 35 + 8, kFit = kHasSource + 1 + 16 + 16 + 4, kSampling = kFit + 1;

  GpuKeyedCommand path;
  path.command.kind = GpuCommandKind::fill_path;
  const GpuPathElement els[1] = {{{{1, 2}, {0, 0}, {0, 0}}, GpuPathVerb::line_to}};
  path.command.shape.kind = GpuCommandShapeKind::path;
  path.command.shape.path = GpuList<GpuPathElement>::of(els);
  path.command.paint.kind = GpuCommandPaintKind::color;
  path.command.effect.kind = GpuCommandEffectKind::blur;
  // The shape starts at 28 + 35 = 63 with its tag and element count, so the verb is at 68. The
  // verb and its point take 9 bytes, and the paint's tag and colour 17, which puts the effect at
  // 94.
  const size_t kShape = 63, kVerb = 68, kPaint = kVerb + 9, kEffect = kPaint + 17;

  struct Case {
    const char* name;
    const GpuKeyedCommand* command;
    size_t at;
    std::vector<uint8_t> bytes;  // written little endian from `at`
    bool accepted;
  };
  // The packets have no scissor, so the image, action and command counts are at 16, 20 and 24, the
  // kind at 28 + 8 = 36 and the cap at 28 + 34 = 62. Anything that changes these layouts has to
  // move the offsets too, or a case would damage a different field than its name says.
  const std::vector<Case> cases = {
      {"wrong magic", &path, 0, {'V', 'R', 'G', 'Q'}, false},
      {"version 4", &path, 4, {4}, false},
      {"load action skip", &path, 5, {0}, false},
      {"load action 4", &path, 5, {4}, false},
      {"dirty rects without a scissor", &path, 6, {2}, false},
      {"flag bits above 1 ignored", &path, 6, {0xFC}, true},
      {"reserved byte not read", &path, 7, {0x5A}, true},
      {"oversized image count", &path, 16, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"oversized action count", &path, 20, {0, 0, 0, 1}, false},
      {"oversized command count", &path, 24, {2}, false},
      {"opcode 14", &path, 36, {14}, false},
      {"opcode 255", &path, 36, {255}, false},
      {"cap 2", &path, 62, {2}, false},
      {"shape tag 0", &path, kShape, {0}, false},
      {"shape tag 6", &path, kShape, {6}, false},
      {"oversized element count", &path, kShape + 1, {0xFF, 0xFF, 0xFF, 0x7F}, false},
      {"verb 5", &path, kVerb, {5}, false},
      {"paint tag 3", &path, kPaint, {3}, false},
      {"effect tag 0", &path, kEffect, {0}, false},
      {"effect tag 3", &path, kEffect, {3}, false},
      {"has-source 7 is a source", &image, kHasSource, {7}, true},
      {"fit 7 is read as stretch", &image, kFit, {7}, true},
      {"sampling 9 is read as linear", &image, kSampling, {9}, true},
      {"text not UTF-8", &text, kText + 4, {0xC0, 0x80}, false},
      {"text longer than the packet", &text, kText, {0xFF, 0xFF, 0, 0}, false},
      {"has-glyphs 3 is present", &text, kHasGlyphs, {3}, true},
      {"65537 glyphs", &text, kGlyphCount, {0x01, 0x00, 0x01, 0x00}, false},
      {"has-font 2", &text, kGlyph0 + 2, {2}, false},
      {"65 runs", &text, kRunCount, {65}, false},
      {"wrap 9 and align 9 kept", &text, kWrap, {9, 9}, true},
      {"has-lines 4 is present", &text, kHasLines, {4}, true},
      {"has-layout 0 leaves bytes over", &text, kHasLayout, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = oneCommand(*c.command);
    // The untouched packet must be accepted first; otherwise a refusal below could have a cause
    // other than the changed bytes.
    ASSERT_TRUE(readCanvasGpuPacketBinary(bytes).has_value());
    ASSERT_LE(c.at + c.bytes.size(), bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.at));
    const auto r = readCanvasGpuPacketBinary(bytes);
    ASSERT_EQ(r.has_value(), c.accepted);
    if (c.accepted) {
      // An accepted odd value must survive the rewrite unchanged. The reader may treat fit 7 as
      // stretch, but the record keeps the 7, and likewise the reserved byte and the unused flag
      // bits.
      EXPECT_EQ(*written([&](FieldWriter& io) { return writeGpuPacket(*r, io); }), bytes);
    } else {
      EXPECT_EQ(r.error(), kInvalid);
    }
  }
}

TEST(GpuPacket, DirtyRectCountsAndEmptyPackets) {
  // A 28-byte clear packet of three zero counts is the smallest accepted.
  std::vector<uint8_t> empty = {'V', 'R', 'G', 'P', 5, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  // The 16-byte fixed header alone is refused because the three counts are missing; twelve zero
  // bytes supply them.
  EXPECT_EQ(readCanvasGpuPacketBinary(empty).error(), kInvalid);
  empty.resize(28, 0);
  EXPECT_TRUE(readCanvasGpuPacketBinary(empty).has_value());

  // The counts sit on both sides of each limit. With the dirty rect flag set the count must be 1
  // to 8, the same range in which the writer sets that flag.
  for (uint32_t dirty : {0u, 1u, 8u, 9u}) {
    SCOPED_TRACE(dirty);
    std::vector<uint8_t> b = {'V', 'R', 'G', 'P', 5, 3, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    b.resize(b.size() + 16, 0);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(dirty >> (8 * k)));
    // Each packet has exactly the rects its count promises and five zero counts after them, for
    // example 16 + 16 + 4 + 16 + 20 = 72 bytes for one rect. The refusals of 0 and 9 therefore
    // come from the count and not from a wrong length.
    b.resize(b.size() + 16 * dirty + 4 * 5, 0);  // images, actions, evicts, upserts, order
    EXPECT_EQ(readCanvasGpuPacketBinary(b).has_value(), dirty >= 1 && dirty <= 8);
  }
}

}  // namespace vorlin::test::packet_test
