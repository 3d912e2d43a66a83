// Planned render commands as GPU commands: the conversion of every
// display-list kind, the fingerprint's byte stream worked out by hand, the
// packet key, the gather's limits, and the packet a frame goes out as
// (full, patch, next generation, unkeyed) read back by the packet reader.
#include "vorlin/draw/gpu_commands.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/fnv1a.hpp"

namespace vorlin::test::gpu_commands_test {

using namespace vorlin::commands;
using namespace vorlin::frame;
using gpu::CanvasGpuCommand;
using gpu::GpuCommandKind;
using gpu::GpuCommandPaintKind;
using gpu::GpuCommandPipeline;
using gpu::GpuCommandShapeKind;

// A command whose object id is 0 counts as anonymous: r.objectId stays empty, which the
// fingerprint writes as a 0 byte and the gather keys by hash. Opacity 1 and the identity transform
// are neutral values, so a test changes just the field it is about. The bounds are independent of
// the command's own geometry.
CanvasRenderCommand renderOf(const CanvasCommand& c, Rect bounds = {0, 0, 10, 10}) {
  CanvasRenderCommand r{};
  r.command = c;
  if (c.objectId() != 0) r.objectId = c.objectId();
  r.opacity = 1;
  r.transform = kIdentity;
  r.localBounds = bounds;
  r.bounds = bounds;
  return r;
}

CanvasCommand fill(uint64_t id, Rect rect, Color color = {1, 0, 0, 1}) {
  return CanvasCommand::of(FillRect{id, Paint::ofColor(color), rect});
}

// The paint is built from a pointer to these stops and a count, so they sit at namespace scope and
// outlive the commands built from them. The ramp runs from red at offset 0 to blue at offset 1,
// along x from 0 to 10.
const GradientStop kStops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
const Paint kGradient = Paint::ofGradient({kStops, 2, {0, 0}, {10, 0}});
const Paint kSolid = Paint::ofColor({0, 1, 0, 1});
// One element of each of four verbs. The cubic is the one that fills its three points, so
// items[2].p[2].y of the converted path must be the 10 written here.
const PathElement kPath[] = {{{1, 2}, {}, {}, CanvasPathVerb::move_to},
                             {{3, 4}, {}, {}, CanvasPathVerb::line_to},
                             {{5, 6}, {7, 8}, {9, 10}, CanvasPathVerb::cubic_to},
                             {{}, {}, {}, CanvasPathVerb::close}};
constexpr std::string_view kText = "Hi";
// Read by position: font, start and length in the text, glyph id, then the placement. The first
// glyph has font 0 and the second font 7, both unlike the run's font 3, so a test can tell which
// font was carried over.
const PositionedGlyph kGlyphs[] = {{0, 0, 1, 40, 0, 0, 8}, {7, 1, 1, 41, 8, 0, 8}};

// The layout values are filled in whether or not a layout is asked for; hasLayout alone decides if
// the conversion produces a layout block. The conversion table relies on this to compare the same
// text with and without one.
DrawText textOf(bool layout) {
  DrawText t{};
  t.objectId = 5;
  t.fontId = 3;
  t.text = kText.data();
  t.textLen = kText.size();
  t.glyphs = kGlyphs;
  t.glyphCount = 2;
  t.hasLayout = layout;
  // Negative on purpose for the fingerprint test, where a width not above 0 has to enter the hash
  // as 0.
  t.layout.maxWidth = -3;
  t.layout.lineHeight = 20;
  t.layout.wrap = TextWrap::word;
  t.layout.align = TextAlign::center;
  t.layout.overflow = TextOverflow::clip;
  t.size = 16;
  t.origin = {2, 20};
  t.color = {0, 0, 0, 1};
  return t;
}

// What the conversion table says of one display-list command.
enum Uses : uint8_t { kPathGeometry = 1, kImage = 2, kResource = 4, kEffect = 8, kGlyphAtlas = 16, kLayout = 32 };

// Packs six flags into one number so that a single comparison also catches a flag that is set when
// it should not be. A gradient path stroke, for example, gives 1 | 4 = 5, path geometry plus
// resource.
uint8_t usesOf(const CanvasGpuCommand& g) {
  return (g.usesPathGeometry ? kPathGeometry : 0) | (g.usesImage ? kImage : 0) | (g.usesResource ? kResource : 0) |
         (g.usesVisualEffect ? kEffect : 0) | (g.usesGlyphAtlas ? kGlyphAtlas : 0) | (g.usesTextLayout ? kLayout : 0);
}

// Each row is one command with the classification it must convert to. The rows differ in kind,
// paint or layout, while the loop below gives them the same bounds, clip, opacity and transform,
// so the common fields can be checked once for the whole table.
TEST(GpuCommands, ConversionTable) {
  const struct {
    const char* name;
    CanvasCommand command;
    GpuCommandKind kind;
    GpuCommandShapeKind shape;
    GpuCommandPaintKind paint;
    // Empty for the five state commands (push and pop of clip and opacity, and transform), which
    // convert to unsupported and so have no pipeline to run on.
    std::optional<GpuCommandPipeline> pipeline;
    // Taken from the stroke for rectangles, lines and paths; the rows that do not stroke expect 0.
    float strokeWidth;
    // 1 in the round path stroke and 0 in the other rows.
    uint8_t cap;
    uint8_t uses;
  } rows[] = {
      {"fill_rect solid", fill(1, {0, 0, 4, 4}), GpuCommandKind::fill_rect_solid, GpuCommandShapeKind::rect,
       GpuCommandPaintKind::color, GpuCommandPipeline::solid, 0, 0, 0},
      {"fill_rect gradient", CanvasCommand::of(FillRect{1, kGradient, {0, 0, 4, 4}}),
       GpuCommandKind::fill_rect_gradient, GpuCommandShapeKind::rect, GpuCommandPaintKind::linear_gradient,
       GpuCommandPipeline::linear_gradient, 0, 0, kResource},
      {"stroke_rect solid", CanvasCommand::of(StrokeRect{1, {kSolid, 2}, {0, 0, 4, 4}, uniformRadii(1)}),
       GpuCommandKind::stroke_rect_solid, GpuCommandShapeKind::stroke_rect, GpuCommandPaintKind::color,
       GpuCommandPipeline::solid, 2, 0, 0},
      {"stroke_rect gradient", CanvasCommand::of(StrokeRect{1, {kGradient, 2}, {0, 0, 4, 4}, uniformRadii(1)}),
       GpuCommandKind::stroke_rect_gradient, GpuCommandShapeKind::stroke_rect, GpuCommandPaintKind::linear_gradient,
       GpuCommandPipeline::linear_gradient, 2, 0, kResource},
      {"fill_rounded_rect solid", CanvasCommand::of(FillRoundedRect{1, kSolid, {0, 0, 4, 4}, uniformRadii(2)}),
       GpuCommandKind::fill_rounded_rect_solid, GpuCommandShapeKind::rounded_rect, GpuCommandPaintKind::color,
       GpuCommandPipeline::solid, 0, 0, 0},
      {"fill_rounded_rect gradient", CanvasCommand::of(FillRoundedRect{1, kGradient, {0, 0, 4, 4}, uniformRadii(2)}),
       GpuCommandKind::fill_rounded_rect_gradient, GpuCommandShapeKind::rounded_rect,
       GpuCommandPaintKind::linear_gradient, GpuCommandPipeline::linear_gradient, 0, 0, kResource},
      {"draw_line solid", CanvasCommand::of(DrawLine{1, {kSolid, 3}, {0, 0}, {5, 5}}), GpuCommandKind::draw_line_solid,
       GpuCommandShapeKind::line, GpuCommandPaintKind::color, GpuCommandPipeline::solid, 3, 0, 0},
      {"draw_line gradient", CanvasCommand::of(DrawLine{1, {kGradient, 3}, {0, 0}, {5, 5}}),
       GpuCommandKind::draw_line_gradient, GpuCommandShapeKind::line, GpuCommandPaintKind::linear_gradient,
       GpuCommandPipeline::linear_gradient, 3, 0, kResource},
      {"fill_path", CanvasCommand::of(FillPath{1, kPath, 4, kSolid}), GpuCommandKind::fill_path,
       GpuCommandShapeKind::path, GpuCommandPaintKind::color, GpuCommandPipeline::path, 0, 0, kPathGeometry},
      {"stroke_path round", CanvasCommand::of(StrokePath{1, kPath, 4, {kGradient, 1.5f}, true}),
       GpuCommandKind::stroke_path, GpuCommandShapeKind::path, GpuCommandPaintKind::linear_gradient,
       GpuCommandPipeline::path, 1.5f, 1, kPathGeometry | kResource},
      {"draw_image",
       CanvasCommand::of(
           DrawImage{1, 9, {}, {0, 0, 4, 4}, 0.5f, uniformRadii(0), ImageFit::cover, ImageSampling::linear}),
       GpuCommandKind::draw_image, GpuCommandShapeKind::none, GpuCommandPaintKind::none, GpuCommandPipeline::image, 0,
       0, kImage | kResource},
      {"draw_text", CanvasCommand::of(textOf(false)), GpuCommandKind::draw_text, GpuCommandShapeKind::none,
       GpuCommandPaintKind::color, GpuCommandPipeline::glyph_run, 0, 0, kResource | kGlyphAtlas},
      {"draw_text with layout", CanvasCommand::of(textOf(true)), GpuCommandKind::draw_text, GpuCommandShapeKind::none,
       GpuCommandPaintKind::color, GpuCommandPipeline::glyph_run, 0, 0, kResource | kGlyphAtlas | kLayout},
      {"shadow", CanvasCommand::of(Shadow{1, {0, 0, 4, 4}, uniformRadii(1), {1, 1}, 3, 1, {0, 0, 0, 0.5f}}),
       GpuCommandKind::shadow, GpuCommandShapeKind::none, GpuCommandPaintKind::none, GpuCommandPipeline::shadow, 0, 0,
       kResource | kEffect},
      {"blur", CanvasCommand::of(Blur{1, {0, 0, 4, 4}, 6}), GpuCommandKind::blur, GpuCommandShapeKind::none,
       GpuCommandPaintKind::none, GpuCommandPipeline::blur, 0, 0, kResource | kEffect},
      {"push_clip", CanvasCommand::of(PushClip{1, {0, 0, 4, 4}, uniformRadii(0)}), GpuCommandKind::unsupported,
       GpuCommandShapeKind::none, GpuCommandPaintKind::none, std::nullopt, 0, 0, 0},
      {"pop_clip", CanvasCommand::popClip(), GpuCommandKind::unsupported, GpuCommandShapeKind::none,
       GpuCommandPaintKind::none, std::nullopt, 0, 0, 0},
      {"push_opacity", CanvasCommand::of(PushOpacity{0.5f}), GpuCommandKind::unsupported, GpuCommandShapeKind::none,
       GpuCommandPaintKind::none, std::nullopt, 0, 0, 0},
      {"pop_opacity", CanvasCommand::popOpacity(), GpuCommandKind::unsupported, GpuCommandShapeKind::none,
       GpuCommandPaintKind::none, std::nullopt, 0, 0, 0},
      {"transform", CanvasCommand::of(Transform{{2, 0, 0, 2, 1, 1}}), GpuCommandKind::unsupported,
       GpuCommandShapeKind::none, GpuCommandPaintKind::none, std::nullopt, 0, 0, 0},
  };
  // The same per-thread arrays serve the whole loop. Each converted command is checked before the
  // next conversion uses them again.
  CanvasGpuCommandArrays& arrays = threadGpuCommandArrays();
  for (const auto& r : rows) {
    // These bounds differ from the rectangles in the table, so the check on g.bounds proves that
    // they come from the planned command and not from the command's geometry.
    CanvasRenderCommand rc = renderOf(r.command, {1, 2, 3, 4});
    // Unlike the 0.5 that the image and push_opacity rows hold themselves, so a mix-up between the
    // planned opacity and the command's own would show.
    rc.opacity = 0.25f;
    rc.clip = {{0, 0, 8, 8}, true};
    rc.transform = {1, 0, 0, 1, 0.5f, 0};
    // 17 is unrelated to the row's position; the conversion has to pass the caller's index through
    // unchanged.
    const CanvasGpuCommand g = canvasGpuCommandFromRenderCommand(rc, 17, arrays);
    SCOPED_TRACE(r.name);
    EXPECT_EQ(g.kind, r.kind);
    EXPECT_EQ(g.shape.kind, r.shape);
    EXPECT_EQ(g.paint.kind, r.paint);
    // Both sides are optionals, so a state command that was given a pipeline fails here just as a
    // drawing command without one does.
    EXPECT_EQ(g.pipeline, r.pipeline);
    EXPECT_EQ(g.strokeWidth, r.strokeWidth);
    EXPECT_EQ(g.cap, r.cap);
    EXPECT_EQ(usesOf(g), r.uses);
    // Comparing two booleans checks both directions: the image block must be there for draw_image
    // and absent for the other kinds. The text block on the next line follows the same rule.
    EXPECT_EQ(g.image.has_value(), r.kind == GpuCommandKind::draw_image);
    EXPECT_EQ(g.text.has_value(), r.kind == GpuCommandKind::draw_text);
    // The common fields, whatever the kind.
    EXPECT_EQ(g.index, 17u);
    // Compares optionals: a command without an object id must convert to an empty id, not to an id
    // of 0.
    EXPECT_EQ(g.id, rc.objectId);
    EXPECT_EQ(g.bounds.x, 1);
    EXPECT_EQ(g.bounds.height, 4);
    EXPECT_EQ(g.opacity, 0.25f);
    ASSERT_TRUE(g.clip.has_value());
    EXPECT_EQ(g.clip->width, 8);
    EXPECT_EQ(g.transform.tx, 0.5f);
  }
}

// The table test looks at kinds and flags; here the contents of the blocks are followed from the
// source arrays into the converted command. The counts are asserted first because the lines after
// them index into the lists.
TEST(GpuCommands, BlocksCarryTheirValues) {
  CanvasGpuCommandArrays& arrays = threadGpuCommandArrays();
  // A path with a gradient paint lets one conversion show both the element list and the stop list.
  const CanvasGpuCommand path =
      canvasGpuCommandFromRenderCommand(renderOf(CanvasCommand::of(FillPath{1, kPath, 4, kGradient})), 0, arrays);
  ASSERT_EQ(path.shape.path.count, 4u);
  EXPECT_EQ(path.shape.path.items[2].verb, gpu::GpuPathVerb::cubic_to);
  EXPECT_EQ(path.shape.path.items[2].p[2].y, 10);
  ASSERT_EQ(path.paint.stops.count, 2u);
  EXPECT_EQ(path.paint.stops.items[1].color.b, 1);
  EXPECT_EQ(path.paint.end.x, 10);

  // The path's values have been read by now, so nothing here depends on them outlasting a second
  // conversion with the same arrays.
  const CanvasGpuCommand text = canvasGpuCommandFromRenderCommand(renderOf(CanvasCommand::of(textOf(true))), 0, arrays);
  ASSERT_TRUE(text.text.has_value());
  EXPECT_EQ(text.text->text, kText);
  ASSERT_EQ(text.text->glyphs.size(), 2u);
  EXPECT_EQ(text.text->glyphs[1].id, 41u);
  EXPECT_EQ(text.text->glyphs[1].font, 7u);
  EXPECT_EQ(text.text->glyphs[1].x, 8);
  // The second glyph covers one byte of "Hi" starting at 1, the "i".
  EXPECT_EQ(text.text->glyphs[1].textStart, 1u);
  ASSERT_TRUE(text.text->layout.has_value());
  EXPECT_EQ(text.text->layout->wrap, gpu::kWrapWord);
  EXPECT_EQ(text.text->layout->align, gpu::kAlignCenter);
  // Masked, so that the check asks for the clip bit alone and does not depend on other bits the
  // overflow value may hold.
  EXPECT_EQ(text.text->layout->overflow & gpu::kOverflowClipBit, gpu::kOverflowClipBit);
  EXPECT_EQ(text.paint.color.a, 1);
}

TEST(GpuCommands, NegativeRectanglesAreNormalisedButImageSourcesAreNot) {
  CanvasGpuCommandArrays& arrays = threadGpuCommandArrays();
  const Rect negative{10, 10, -4, 6};
  // The negative width moves the left edge: x becomes 10 - 4 = 6 and the width 4, while y and
  // height, already positive, stay.
  const gpu::GpuRect want{6, 10, 4, 6};
  // Exact comparison of floats is fine for these small whole numbers, which a float holds without
  // rounding.
  const auto same = [](const gpu::GpuRect& a, const gpu::GpuRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  const auto convert = [&](const CanvasCommand& c) {
    return canvasGpuCommandFromRenderCommand(renderOf(c), 0, arrays);
  };
  EXPECT_TRUE(same(convert(fill(1, negative)).shape.rect, want));
  EXPECT_TRUE(same(convert(CanvasCommand::of(StrokeRect{1, {kSolid, 1}, negative, uniformRadii(0)})).shape.rect, want));
  EXPECT_TRUE(same(convert(CanvasCommand::of(FillRoundedRect{1, kSolid, negative, uniformRadii(0)})).shape.rect, want));
  EXPECT_TRUE(same(
      convert(CanvasCommand::of(Shadow{1, negative, uniformRadii(0), {0, 0}, 1, 0, {0, 0, 0, 1}})).effect.rect, want));
  EXPECT_TRUE(same(convert(CanvasCommand::of(Blur{1, negative, 2})).effect.rect, want));
  // The same negative rectangle is both source and destination, so the different results come from
  // the role alone: the destination is normalised, while the source keeps its width of -4.
  const CanvasGpuCommand image = convert(CanvasCommand::of(
      DrawImage{1, 9, {negative, true}, negative, 1, uniformRadii(0), ImageFit::stretch, ImageSampling::nearest}));
  ASSERT_TRUE(image.image.has_value());
  EXPECT_TRUE(same(image.image->dst, want));
  EXPECT_EQ(image.image->hasSource, 1);
  EXPECT_TRUE(same(image.image->src, gpu::GpuRect{10, 10, -4, 6}));
}

// One byte written at offset 8 of a keyed record: the opcode.
uint8_t writtenOpcode(const CanvasGpuCommand& g) {
  // Zero-filled, and opcode 0 belongs to the solid rectangle fill. A record that was not written
  // would therefore read as neither 11 nor 255 and fail the caller's check too.
  std::vector<uint8_t> bytes(4096);
  ByteWriter out{std::span<uint8_t>(bytes)};
  FieldWriter io(out);
  EXPECT_TRUE(gpu::writeCanvasGpuCommandBinaryKeyed(1, g, nullptr, io));
  return bytes[8];
}

// 65535 is the largest id that fits 16 bits and must still draw; 65536 is the first that does not.
// A refused text becomes an unsupported command, both in its kind and in the opcode byte of the
// record.
TEST(GpuCommands, GlyphIdsAboveSixteenBitsAreUnsupported) {
  const CanvasRenderCommand rc = renderOf(CanvasCommand::of(textOf(true)));
  const struct {
    uint32_t id;
    GpuCommandKind kind;
    uint8_t opcode;
  } rows[] = {{65535, GpuCommandKind::draw_text, 11},
              {65536, GpuCommandKind::unsupported, 255},
              {70000, GpuCommandKind::unsupported, 255}};
  for (const auto& r : rows) {
    // Just the second glyph's id varies, the first being small in each row. One id out of range is
    // thus enough to refuse the whole text.
    const gpu::GpuGlyph glyphs[] = {{1, 0, 0, 0, 8, 0, 1}, {r.id, 0, 8, 0, 8, 1, 1}};
    // The glyphs are handed in directly and take the place of the two in rc's own text, which is
    // how ids of more than 16 bits get in.
    const CanvasGpuCommand g = canvasGpuCommandFromDrawText(rc, 3, glyphs);
    EXPECT_EQ(g.kind, r.kind) << r.id;
    EXPECT_EQ(writtenOpcode(g), r.opcode) << r.id;
    // The remaining checks are for the refused rows: nothing of the text may be left over, neither
    // pipeline, paint nor usage flags.
    if (r.kind != GpuCommandKind::unsupported) continue;
    EXPECT_FALSE(g.pipeline.has_value());
    EXPECT_FALSE(g.text.has_value());
    EXPECT_EQ(g.paint.kind, GpuCommandPaintKind::none);
    EXPECT_EQ(usesOf(g), 0);
    // The object id survives the refusal, so the command can still be told from others.
    EXPECT_EQ(g.id, std::optional<uint64_t>(5));
  }
}

// The fingerprint stream's shapes, fed by hand.
struct Hand {
  // Starts from the library's constant; the first check of the fingerprint test ties that constant
  // to its text. FNV-1a depends on order, so the calls chained on a Hand must follow the stream
  // byte for byte.
  Fnv1a64 h{kGpuCommandFingerprintStart};
  Hand& b(uint8_t v) {
    h.byte(v);
    return *this;
  }
  Hand& u64(uint64_t v) {
    h.u64(v);
    return *this;
  }
  // Floats enter as their 32-bit patterns, not as rounded values, so two floats count as equal in
  // the hash only if their bits are the same.
  Hand& f(std::initializer_list<float> vs) {
    for (const float v : vs) h.u32(std::bit_cast<uint32_t>(v));
    return *this;
  }
  // The transform is written even when it is the identity; there is no shorter form or presence
  // byte for it.
  Hand& identity() { return f({1, 0, 0, 1, 0, 0}); }
};

// Four streams are spelled out field by field and compared with the real fingerprint. An optional
// part is a presence byte followed by its value, or a lone 0. Any change to the order, width or
// tags of the stream breaks these values.
TEST(GpuCommands, FingerprintStreamsWorkedOutByHand) {
  EXPECT_EQ(kGpuCommandFingerprintStart, fnv1a64("gpu-packet-command"));
  CanvasGpuCommandArrays& arrays = threadGpuCommandArrays();
  // The index passed is 0 in each case; it is no part of the fingerprint, which is why an
  // anonymous command that moves keeps its own.
  const auto print = [&](const CanvasRenderCommand& rc) {
    return canvasGpuCommandFingerprint(canvasGpuCommandFromRenderCommand(rc, 0, arrays));
  };

  // A solid fill with an id, a clip and the identity.
  CanvasRenderCommand rc = renderOf(fill(42, {10, 10, -4, 6}, {1, 0.5f, 0, 1}), {6, 10, 4, 6});
  // The clip is present here and missing from the line below, so both forms of its presence byte
  // are covered.
  rc.clip = {{0, 0, 100, 50}, true};
  Hand fillHand;
  fillHand.b(0).f({6, 10, 4, 6, 1, 0}).u64(0);  // opcode, bounds, opacity, stroke width, cap
  fillHand.b(1).u64(42);                        // id
  fillHand.b(1).f({0, 0, 100, 50}).identity();  // clip, transform
  fillHand.b(1).f({6, 10, 4, 6});               // shape rect, normalised
  fillHand.b(1).f({1, 0.5f, 0, 1});             // paint colour
  fillHand.b(0).b(0).b(0);                      // no image, no text, effect none
  EXPECT_EQ(print(rc), fillHand.h.value());

  // A gradient line without id, clip or identity transform.
  CanvasRenderCommand line = renderOf(CanvasCommand::of(DrawLine{0, {kGradient, 3}, {0, 1}, {5, 6}}));
  line.transform = {2, 0, 0, 2, 1, 1};
  Hand lineHand;
  // Opcode 7, then bounds, opacity 1 and stroke width 3, then the cap. The two zero bytes stand
  // for no id and no clip; the object id 0 given to the line is not written as a number.
  lineHand.b(7).f({0, 0, 10, 10, 1, 3}).u64(0).b(0).b(0).f({2, 0, 0, 2, 1, 1});
  // Tag 4 is the line shape: both end points, then the stroke width again, although it was already
  // among the common fields.
  lineHand.b(4).f({0, 1, 5, 6, 3});
  // Tag 2 is the gradient paint: start and end point, the number of stops, then for each stop its
  // offset followed by its four colour channels.
  lineHand.b(2).f({0, 0, 10, 0}).u64(2).f({0, 1, 0, 0, 1}).f({1, 0, 0, 1, 1});
  lineHand.b(0).b(0).b(0);
  EXPECT_EQ(print(line), lineHand.h.value());

  // A text with the clip overflow: the stored glyph fonts, the layout values
  // not above 0 as 0, and "text_overflow".
  Hand textHand;
  textHand.b(11).f({0, 0, 10, 10, 1, 0}).u64(0).b(1).u64(5).b(0).identity();
  textHand.b(0).b(1).f({0, 0, 0, 1});  // shape none, paint colour
  // No image, then the text block: the run's font 3, size 16, origin (2, 20) and the colour, which
  // also went in as the paint above.
  textHand.b(0).b(1).u64(3).f({16, 2, 20, 0, 0, 0, 1});
  textHand.h.bytes(kText);
  textHand.u64(2);
  textHand.h.u32(40);
  // Glyph 40 goes in with its own font 0, not the run's 3, then its placement and its text range
  // of one byte at 0. Glyph 41 follows in the same form with font 7.
  textHand.u64(0).f({0, 0, 8}).u64(0).u64(1);
  textHand.h.u32(41);
  textHand.u64(7).f({8, 0, 8}).u64(1).u64(1);
  // The layout is present: the width of -3 is written as 0 and the line height 20 as it is,
  // followed by wrap and alignment, both 1 here.
  textHand.b(1).f({0, 20}).u64(1).u64(1);
  textHand.h.bytes(std::string_view("text_overflow"));
  // The overflow value, then the zero byte for no effect that ends the stream.
  textHand.u64(1).b(0);
  EXPECT_EQ(print(renderOf(CanvasCommand::of(textOf(true)))), textHand.h.value());

  // A state command: only the common fields and empty blocks.
  Hand stateHand;
  // The five zero bytes at the end are shape, paint, image, text and effect. The opacity written
  // is the planned command's 1; the 0.5 held by push_opacity does not appear in the stream.
  stateHand.b(255).f({0, 0, 10, 10, 1, 0}).u64(0).b(0).b(0).identity().b(0).b(0).b(0).b(0).b(0);
  EXPECT_EQ(print(renderOf(CanvasCommand::of(PushOpacity{0.5f}))), stateHand.h.value());
}

// A solid fill whose planned bounds are its rectangle.
CanvasRenderCommand placed(uint64_t id, Rect rect, Color color = {1, 0, 0, 1}) {
  return renderOf(fill(id, rect, color), rect);
}

// The gather over `commands` on a surface of `w` × `h`.
std::optional<std::vector<CanvasPacketCommandEntry>> gather(const std::vector<CanvasRenderCommand>& commands,
                                                            float w = 800, float h = 600, OptionalRect scissor = {}) {
  const auto got = gatherCanvasPacketCurrentCommandsFromPlan(commands, scissor, w, h, threadPacketGatherScratch());
  // A refusal becomes an empty optional, since these tests ask whether the gather succeeded and
  // not for which reason.
  if (!got) return std::nullopt;
  // Copied out because gathers on one thread share their scratch, and the tests below hold the
  // results of two gathers side by side.
  return std::vector<CanvasPacketCommandEntry>(got->begin(), got->end());
}

// A command with an object id uses that id as its key, so a repeated id refuses the gather. An
// anonymous command is keyed by a hash of its place and its fingerprint.
TEST(GpuCommands, KeysAreObjectIdsOrTheAnonymousHash) {
  // Two commands sharing id 42 cannot both be kept by key.
  EXPECT_FALSE(gather({placed(42, {0, 0, 5, 5}), placed(42, {5, 5, 5, 5}, {0, 0, 1, 1})}));
  const auto two = gather({placed(42, {0, 0, 5, 5}), placed(43, {5, 5, 5, 5}, {0, 0, 1, 1})});
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].key, 42u);
  EXPECT_EQ((*two)[1].key, 43u);

  // An anonymous command moved one place on keeps its fingerprint and gets
  // another key.
  const CanvasRenderCommand anonymous = placed(0, {1, 1, 5, 5});
  // The anonymous command is first here and second in the next gather, behind another command. Its
  // content is the same in both, so a different key can only come from the place.
  const auto first = gather({anonymous});
  const auto moved = gather({placed(7, {20, 20, 5, 5}), anonymous});
  ASSERT_TRUE(first && moved);
  EXPECT_EQ((*first)[0].fingerprint, (*moved)[1].fingerprint);
  EXPECT_NE((*first)[0].key, (*moved)[1].key);
  // The key worked out by hand: the seed, then the place 1, then the fingerprint, each as 64 bits.
  // Changing the order would change the key of each anonymous command.
  EXPECT_EQ((*moved)[1].key, Fnv1a64(kGpuPacketKeySeed).u64(1).u64((*moved)[1].fingerprint).value());
  EXPECT_EQ((*moved)[1].index, 1u);
  // Two equal anonymous commands at the same place cannot happen; at two
  // places they key apart.
  EXPECT_TRUE(gather({anonymous, anonymous}));
}

TEST(GpuCommands, GatheredFingerprintsAreTheCommands) {
  // Streams of many lengths hashed side by side, and one too long for a
  // lane (60 glyphs) hashed alone, each as the command's own fingerprint.
  std::vector<PositionedGlyph> many;
  // Sixty glyphs 8 apart, with ids 0 to 59, make the stream long enough to leave the side-by-side
  // hashing.
  for (uint16_t k = 0; k < 60; ++k) many.push_back({0, 0, 1, k, float(k) * 8, 0, 8});
  DrawText longText = textOf(false);
  longText.objectId = 0;
  longText.glyphs = many.data();
  longText.glyphCount = many.size();
  // Commands with and without object ids are mixed, so both ways of making a key are compared. The
  // first and last fill share a rectangle and differ in colour and bounds.
  const CanvasCommand list[] = {
      fill(0, {0, 0, 4, 4}),
      CanvasCommand::of(DrawLine{2, {kGradient, 3}, {0, 0}, {5, 5}}),
      CanvasCommand::of(FillPath{0, kPath, 4, kSolid}),
      CanvasCommand::of(textOf(true)),
      CanvasCommand::of(longText),
      CanvasCommand::of(DrawImage{
          6, 9, {{1, 1, 2, 2}, true}, {0, 0, 4, 4}, 1, uniformRadii(0), ImageFit::contain, ImageSampling::nearest}),
      CanvasCommand::of(Shadow{0, {0, 0, 4, 4}, uniformRadii(1), {1, 1}, 3, 1, {0, 0, 0, 0.5f}}),
      CanvasCommand::of(Blur{8, {0, 0, 4, 4}, 6}),
      fill(0, {0, 0, 4, 4}, {0, 0, 1, 1}),
  };
  std::vector<CanvasRenderCommand> rendered;
  // The last command starts at x = 80, well inside the 800 × 600 surface. Nothing is filtered out,
  // so entry i of the result belongs to command i.
  for (size_t i = 0; i < std::size(list); ++i) rendered.push_back(renderOf(list[i], {float(i) * 10, 0, 10, 10}));
  const auto got = gather(rendered);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), rendered.size());
  for (size_t i = 0; i < rendered.size(); ++i) {
    // Converts each command alone as the reference. The index i matters: an anonymous key depends
    // on it, though the fingerprint does not.
    const CanvasGpuCommand g = canvasGpuCommandFromRenderCommand(rendered[i], i, threadGpuCommandArrays());
    const uint64_t print = canvasGpuCommandFingerprint(g);
    EXPECT_EQ((*got)[i].fingerprint, print) << i;
    EXPECT_EQ((*got)[i].key, canvasGpuPacketCommandKey(g, print)) << i;
  }
}

TEST(GpuCommands, GatherLimitsAndFilter) {
  std::vector<CanvasRenderCommand> many;
  // All 2049 lie on the surface: x is at most 39 × 20 + 10 = 790 and the integer division keeps y
  // at 51 or less. The ids start at 1, so none is anonymous and none repeats.
  for (uint64_t i = 0; i < 2049; ++i) many.push_back(placed(i + 1, {float(i % 40) * 20, float(i / 40), 10, 10}));
  const auto full = gather(std::vector(many.begin(), many.begin() + 2048));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 2048u);
  // One more than 2048 refuses the gather as a whole; the list is not cut short.
  EXPECT_FALSE(gather(many));

  // Outside the surface, or of no area, a command is not counted: 2049
  // commands with one of them off the surface are gathered.
  many[7].bounds = {900, 0, 10, 10};
  // No width, hence no area. Together with the command moved to x = 900 this leaves 2049 - 2 =
  // 2047. Only the planned bounds were changed, so it is these that the filter reads.
  many[8].bounds = {0, 0, 0, 10};
  const auto kept = gather(many);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 2047u);

  // A surface of 0 × 600 takes the pass's scissor; without one, no gather.
  const std::vector<CanvasRenderCommand> two{placed(1, {0, 0, 10, 10}), placed(2, {50, 50, 10, 10})};
  // Without a usable surface size or a scissor the gather is refused; it does not return an empty
  // list.
  EXPECT_FALSE(gather(two, 0, 600));
  // The scissor normalises to x 40 to 60 and y 40 to 60. The command at (50, 50) lies inside it
  // and the one at the origin does not.
  const auto scissored = gather(two, 0, 600, {{60, 40, -20, 20}, true});
  ASSERT_TRUE(scissored);
  ASSERT_EQ(scissored->size(), 1u);
  EXPECT_EQ((*scissored)[0].key, 2u);

  // A push_opacity left in the pass refuses the gather; outside the
  // surface it is passed over like any command.
  std::vector<CanvasRenderCommand> state = two;
  state.push_back(renderOf(CanvasCommand::of(PushOpacity{0.5f}), {0, 0, 10, 10}));
  EXPECT_FALSE(gather(state));
  // Just the bounds change, to x = 1000 past the surface's 800. The gather now succeeds, so
  // commands are filtered before an unsupported one can refuse the pass.
  state.back().bounds = {1000, 0, 10, 10};
  EXPECT_TRUE(gather(state));
}

// A frame over `commands` as the planner leaves one: no images, a full
// repaint.
CanvasFrame frameOf(const std::vector<CanvasRenderCommand>& commands) {
  CanvasFrame f;
  f.surfaceWidth = 800;
  f.surfaceHeight = 600;
  f.scale = 1;
  // A view of the caller's vector, not a copy: the commands must outlive the frame.
  f.renderCommands = commands;
  f.fullRepaint = true;
  f.dirtyBounds = {{0, 0, 800, 600}, true};
  return f;
}

// What one send produced: the writer's figures, the raw bytes, and the packet read back from them.
// For an unkeyed packet the last stays in its default state, so tests of that case look at the
// bytes.
struct Sent {
  CanvasPacketWritten written;
  std::vector<uint8_t> bytes;
  gpu::GpuPacket packet;
};

Sent send(const std::vector<CanvasRenderCommand>& commands, CanvasPacketRetainedState& retained) {
  Sent s;
  s.bytes.resize(kMaxBinaryPacketBytes);
  const CanvasFrame frame = frameOf(commands);
  const auto w = writeCanvasFramePacketBinary(frame, retained, s.bytes, threadPacketScratch());
  EXPECT_TRUE(w);
  s.written = *w;
  // Cut to the length written, so the reader is given the packet alone without the unused rest of
  // the buffer.
  s.bytes.resize(w->bytes);
  // Acceptance updates the retained state that the next frame is compared with. The sends in the
  // frame test build on each other through it, so their order matters.
  acceptCanvasPacket(retained, frame, *w);
  // The surface refuses the unsupported records an unkeyed packet carries.
  if (!w->gathered) return s;
  const auto read = gpu::readCanvasGpuPacketBinary(s.bytes);
  EXPECT_TRUE(read);
  if (read) s.packet = *read;
  return s;
}

// Keys come out in the order of the list, so comparing the result checks the drawing order as well
// as the membership.
std::vector<uint64_t> keysOf(const gpu::GpuList<gpu::GpuWireCommand>& list) {
  std::vector<uint64_t> keys;
  gpu::forEachItem(list, [&](const gpu::GpuWireCommand& c) { keys.push_back(c.key); });
  return keys;
}

// A sequence on one retained state, each step depending on the one before: full packet, empty
// patch, small patch, full packet of the next generation, and an unkeyed packet that drops the
// state.
TEST(GpuCommands, FramePacketsFullPatchAndNextGeneration) {
  const auto retained = std::make_unique<CanvasPacketRetainedState>();
  std::vector<CanvasRenderCommand> list{renderOf(fill(1, {0, 0, 10, 10})), renderOf(fill(2, {20, 0, 10, 10})),
                                        renderOf(fill(0, {40, 0, 10, 10}))};
  const Sent first = send(list, *retained);
  EXPECT_EQ(first.packet.header.loadAction, gpu::CanvasPacketLoadAction::clear);
  EXPECT_EQ(first.packet.header.generation, 1u);
  // Kept to compare with the order list of the following patch, which has to name the same
  // commands in the same sequence.
  const std::vector<uint64_t> fullKeys = keysOf(first.packet.commands);
  ASSERT_EQ(fullKeys.size(), 3u);
  EXPECT_EQ(first.written.entries, 3u);
  EXPECT_TRUE(retained->valid);

  // The same frame again: nothing evicted or upserted, the whole order.
  const Sent same = send(list, *retained);
  EXPECT_EQ(same.packet.header.loadAction, gpu::CanvasPacketLoadAction::patch);
  EXPECT_EQ(same.packet.header.generation, 1u);
  EXPECT_EQ(same.packet.evicts.count, 0u);
  EXPECT_EQ(same.packet.upserts.count, 0u);
  // Even a patch that changes nothing carries the complete order, so an unchanged frame still
  // names its three keys.
  std::vector<uint64_t> order;
  gpu::forEachItem(same.packet.order, [&](uint64_t k) { order.push_back(k); });
  EXPECT_EQ(order, fullKeys);

  // One colour changed and the anonymous command gone: one upsert, one
  // eviction.
  list[1] = renderOf(fill(2, {20, 0, 10, 10}, {0, 0, 1, 1}));
  // The retained keys are 1, 2 and the anonymous hash. Now 1 is unchanged, 2 has a new fingerprint
  // and is upserted, and the hash has no entry any more and is evicted.
  list.pop_back();
  const Sent patch = send(list, *retained);
  EXPECT_EQ(patch.packet.header.loadAction, gpu::CanvasPacketLoadAction::patch);
  EXPECT_EQ(keysOf(patch.packet.upserts), std::vector<uint64_t>{2});
  EXPECT_EQ(patch.written.evicts, 1u);
  EXPECT_EQ(patch.written.upserts, 1u);

  // Every command changed: a full packet of the next generation.
  list[0] = renderOf(fill(1, {0, 0, 10, 10}, {0, 1, 1, 1}));
  // Key 1 has a new colour and key 3 is new, so none of the retained content can be reused. The
  // writer then sends a full packet, raising the generation from 1 to 2, in place of a patch.
  list[1] = renderOf(fill(3, {20, 0, 10, 10}));
  const Sent next = send(list, *retained);
  EXPECT_EQ(next.packet.header.loadAction, gpu::CanvasPacketLoadAction::clear);
  EXPECT_EQ(next.packet.header.generation, 2u);
  EXPECT_EQ(keysOf(next.packet.commands), (std::vector<uint64_t>{1, 3}));

  // A state command left in the pass: every command goes out unkeyed,
  // generation 0, and the retained state is dropped.
  list.push_back(renderOf(CanvasCommand::of(PushOpacity{0.5f})));
  const Sent unkeyed = send(list, *retained);
  EXPECT_FALSE(unkeyed.written.gathered.has_value());
  // The bytes are read by hand from here on, so their number is asserted before offsets up to 43
  // are touched.
  ASSERT_GE(unkeyed.bytes.size(), 48u);
  EXPECT_EQ(unkeyed.bytes[5], 2);                       // clear: a full repaint
  EXPECT_EQ(loadU64LE(unkeyed.bytes.data() + 8), 0u);   // generation
  EXPECT_EQ(loadU32LE(unkeyed.bytes.data() + 40), 3u);  // after scissor, no images or actions
  EXPECT_EQ(unkeyed.written.entries, 3u);
  EXPECT_FALSE(retained->valid);
}

// The patch statistics over a retained set: an upsert per new or changed
// key, an evict per retained key no entry has; keys compare as unsigned.
TEST(FramePacket, PatchStatisticsByKeyAndFingerprint) {
  // Bit 63 is set, so a signed comparison would take this key as negative and sort it before 2 and
  // 3.
  const uint64_t high = (uint64_t{1} << 63) + 5;
  struct Row {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> retained, current;
    uint64_t upserts, evicts;
    // One mark per current entry, 1 if it must be upserted; one seen byte per retained key, 1 if a
    // current entry has it. In the first row key 5 is unchanged, 7 is new and 1 has a new
    // fingerprint, giving marks 0, 1, 1. Keys 1 and 5 are seen and 9 is not, giving one evict. A
    // changed key is an upsert but no evict.
    std::vector<uint8_t> marks, seen;
  };
  const Row rows[] = {
      {"one kept, one new, one changed, one gone",
       {{1, 0xa}, {5, 0xb}, {9, 0xc}},
       {{5, 0xb}, {7, 0xd}, {1, 0xe}},
       2,
       1,
       {0, 1, 1},
       {1, 1, 0}},
      {"nothing retained", {}, {{1, 1}, {2, 2}, {3, 3}}, 3, 0, {1, 1, 1}, {}},
      {"nothing current", {{1, 1}, {2, 2}, {3, 3}}, {}, 0, 3, {}, {0, 0, 0}},
      {"keys above 2^63 sort after the small ones",
       {{high, 1}, {3, 2}, {high + 1, 3}},
       {{3, 2}, {high + 1, 3}, {high, 9}},
       1,
       0,
       {0, 0, 1},
       {1, 1, 1}},
  };
  const auto retained = std::make_unique<CanvasPacketRetainedState>();
  CanvasPacketScratch& scratch = threadPacketScratch();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The count alone bounds the retained set. Keys from an earlier row stay in the arrays behind
    // it, and the row with nothing retained shows that they are ignored.
    retained->count = r.retained.size();
    for (size_t i = 0; i < r.retained.size(); ++i) {
      retained->keys[i] = r.retained[i].first;
      retained->fingerprints[i] = r.retained[i].second;
    }
    std::vector<CanvasPacketCommandEntry> entries;
    for (const auto& [key, print] : r.current) entries.push_back({key, print, {}, 0});
    const CanvasPacketPatchStats stats = computeCanvasPacketPatchStats(*retained, entries, scratch);
    EXPECT_EQ(stats.upserts, r.upserts);
    EXPECT_EQ(stats.evicts, r.evicts);
    // The scratch is shared by the rows too, so just as many bytes as this row has entries are
    // compared.
    EXPECT_EQ(std::vector<uint8_t>(scratch.upsertMarks, scratch.upsertMarks + entries.size()), r.marks);
    EXPECT_EQ(std::vector<uint8_t>(scratch.seen, scratch.seen + r.retained.size()), r.seen);
  }
}

// Fallback records: the reason and figures, the name cut to 32 bytes, and
// when a fallback is worth reporting again.
TEST(FramePacket, FallbacksCountAndBecomeReportable) {
  const auto state = std::make_unique<CanvasViewPresentState>();
  state->reset();
  const CanvasPacketFallback missing{0, 0, {}, CanvasPacketFallbackReason::missing_service};
  // After each fallback, the running count and the count at which one was last reportable.
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  const auto record = [&](const CanvasPacketFallback& f) {
    recordCanvasPacketFallback(*state, f);
    seen.emplace_back(state->fallbackFrames, state->fallbackReportable);
  };
  for (int i = 0; i < 3; ++i) record(missing);
  // The first fallback is reportable, and two more for the same reason leave the mark at 1. A
  // different reason makes the fourth reportable at once.
  record({0, 0, {}, CanvasPacketFallbackReason::patch_refused});
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}, {2, 1}, {3, 1}, {4, 4}}));
  // With one reason throughout, the 120th after the reportable one is
  // reportable again.
  const CanvasPacketFallback refused{0, 0, {}, CanvasPacketFallbackReason::patch_refused};
  for (int i = 0; i < 119; ++i) record(refused);
  // 4 + 119 = 123 is still one short of the repeat, so the mark stays at 4.
  EXPECT_EQ(seen.back(), (std::pair<uint64_t, uint64_t>{123, 4}));
  record(refused);
  EXPECT_EQ(seen.back(), (std::pair<uint64_t, uint64_t>{124, 124}));

  const std::string name(40, 'n');
  // The 125th fallback, and a new reason again, which is why the reportable count checked at the
  // end is 125 and not 124.
  record({600000, 524288, name, CanvasPacketFallbackReason::binary_overflow});
  EXPECT_EQ(state->fallbackCommand.view(), name.substr(0, 32));
  EXPECT_EQ(state->fallbackNeeded, 600000u);
  EXPECT_EQ(state->fallbackLimit, 524288u);
  EXPECT_EQ(canvasPacketFallbackReasonName(state->fallbackReason), "binary_overflow");
  // A packet that then went out clears the reason, not the counts.
  state->clearFallback();
  EXPECT_EQ(state->fallbackReason, CanvasPacketFallbackReason::none);
  EXPECT_EQ(state->fallbackCommand.view(), "");
  EXPECT_EQ(state->fallbackFrames, 125u);
  EXPECT_EQ(state->fallbackReportable, 125u);
}

// The commands an unkeyed packet carries: those the dirty rectangle
// touches, at most 2048, and the name behind the first unsupported one.
TEST(FramePacket, ConvertedCommandsAndTheFirstUnsupportedName) {
  // By index: a fill at the origin, a fill at (50, 50), a state command at the origin, and a fill
  // whose bounds have no width. The expected lists below refer to these positions.
  std::vector<CanvasRenderCommand> list{placed(1, {0, 0, 10, 10}), placed(2, {50, 50, 10, 10}),
                                        renderOf(CanvasCommand::of(PushOpacity{0.5f}), {0, 0, 10, 10}),
                                        placed(3, {0, 0, 0, 10})};
  CanvasFrame f;
  f.surfaceWidth = 100;
  f.surfaceHeight = 100;
  f.renderCommands = list;
  CanvasConvertedCommand out[kMaxGatheredCommands];
  struct Row {
    const char* what;
    OptionalRect dirty;
    std::vector<uint32_t> indexes;
  };
  // Without dirty bounds even the command of no width is converted; with them area is required.
  // The rectangle from 5 to 15 meets commands 0 and 2. The flipped one normalises to 40 to 60 on
  // both axes and meets command 1.
  const Row rows[] = {
      {"no dirty bounds: every command", {}, {0, 1, 2, 3}},
      {"inside the dirty rectangle, with area", {{5, 5, 10, 10}, true}, {0, 2}},
      {"a flipped rectangle is normalised", {{60, 60, -20, -20}, true}, {1}},
      {"a rectangle of zero width: none", {{0, 0, 0, 50}, true}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    f.dirtyBounds = r.dirty;
    const auto n = convertCanvasFrameCommands(f, out, threadGpuCommandArrays());
    ASSERT_TRUE(n);
    std::vector<uint32_t> got;
    // The index is the command's place in the pass, not in the output, so skipped commands leave
    // gaps, such as 0, 2.
    for (size_t i = 0; i < *n; ++i) got.push_back(out[i].index);
    EXPECT_EQ(got, r.indexes);
  }
  f.dirtyBounds = {};
  const size_t n = *convertCanvasFrameCommands(f, out, threadGpuCommandArrays());
  // Unlike the keyed gather, this conversion keeps an unsupported command in its list and goes on.
  EXPECT_EQ(out[2].kind, GpuCommandKind::unsupported);
  // The converted record holds an index and a kind, so the name is looked up in the pass through
  // the index. With just the first two records, both fills, there is nothing to name.
  EXPECT_EQ(firstUnsupportedCommandName(list, std::span(out, n)), "push_opacity");
  EXPECT_EQ(firstUnsupportedCommandName(list, std::span(out, 2)), "");
  // An index past the pass (7 of 5) names no command.
  CanvasConvertedCommand stray{7, GpuCommandKind::unsupported, false};
  // Three commands are handed over and the record's index is 7, so the general word is returned
  // and nothing past the span is read.
  EXPECT_EQ(firstUnsupportedCommandName(std::span(list).first(3), std::span(&stray, 1)), "unsupported");

  // 2048 commands convert; the 2049th ends the list.
  std::vector<CanvasRenderCommand> many(2049, placed(1, {0, 0, 10, 10}));
  // All of them share id 1, which does not matter here because this list has no keys to collide.
  f.renderCommands = std::span(many).first(2048);
  EXPECT_EQ(*convertCanvasFrameCommands(f, out, threadGpuCommandArrays()), 2048u);
  f.renderCommands = many;
  const auto full = convertCanvasFrameCommands(f, out, threadGpuCommandArrays());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::CanvasGpuCommandListFull);
}

// The packet buffer's limit is exact: a full packet of 524,288 bytes is
// written, one of a byte more is not, and the counter measures it. (A view
// within its display-list caps stays well under the limit; a frame built
// here need not.)
TEST(FramePacket, AFullPacketFillsTheBufferToTheByte) {
  // Longer than the whole packet may be, so the lengths tried below stay inside the string the
  // text command points into.
  std::string text(kMaxBinaryPacketBytes + 4096, 'm');
  // Gives the size the writer reports, or nothing if it refused, beside the size the counter
  // measures for the same packet.
  const auto packetOf = [&](size_t length) {
    commands::DrawText t{};
    t.objectId = 9;
    t.text = text.data();
    t.textLen = length;
    t.size = 12;
    t.color = {0, 0, 0, 1};
    const std::vector<CanvasRenderCommand> list{renderOf(fill(1, {0, 0, 10, 10})),
                                                renderOf(CanvasCommand::of(t), {0, 20, 100, 14})};
    const CanvasFrame f = frameOf(list);
    const auto retained = std::make_unique<CanvasPacketRetainedState>();
    // Sixteen bytes larger than the limit, so a refusal comes from the packet limit and not from
    // the end of this buffer.
    std::vector<uint8_t> out(kMaxBinaryPacketBytes + 16);
    const auto w = writeCanvasFramePacketBinary(f, *retained, out, threadPacketScratch());
    // Counts the bytes without storing them, so a packet too large to be written can still be
    // measured.
    FieldCounter counter;
    CanvasPacketScratch& scratch = threadPacketScratch();
    // Gathers again into the same scratch. The retained state above was new, so the writer's
    // packet was a full one of generation 1, the same form that is counted here.
    const auto entries = gatherCanvasPacketCurrentCommandsFromPlan(f.renderCommands, f.scissor, f.surfaceWidth,
                                                                   f.surfaceHeight, scratch.gather);
    EXPECT_TRUE(entries);
    EXPECT_TRUE(writeCanvasPacketFullBinary(f, canvasPacketImageTables(f, scratch), *entries, 1, scratch.gather.arrays,
                                            counter));
    return std::pair<std::optional<size_t>, size_t>(w ? std::optional<size_t>(w->bytes) : std::nullopt, counter.size());
  };
  const size_t base = packetOf(1000).second;
  // One more character must add exactly one byte. The length worked out next depends on this.
  ASSERT_EQ(packetOf(1001).second, base + 1);
  // The base holds 1000 characters plus the fixed parts. If it were 1300 bytes, the text would
  // need 1000 + 524288 - 1300 = 523988 characters to fill the packet to its limit.
  const size_t exact = 1000 + kMaxBinaryPacketBytes - base;
  // The longer of the two texts must still fit the string, or the command would point past its
  // end.
  ASSERT_LT(exact + 1, text.size());
  const auto fits = packetOf(exact);
  EXPECT_EQ(fits.first, kMaxBinaryPacketBytes);
  const auto over = packetOf(exact + 1);
  EXPECT_FALSE(over.first);
  // The refused packet was too long by a single byte, so the limit itself is allowed and the next
  // size is not.
  EXPECT_EQ(over.second, kMaxBinaryPacketBytes + 1);
}

}  // namespace vorlin::test::gpu_commands_test
