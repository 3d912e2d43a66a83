// The JSON packet writers: the forms of their edge cases as one table of
// texts, a whole command spelt out, the counter measuring what the writer
// writes, and a full buffer failing where it ends.
#include "vorlin/gpu/packet_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gpu/packet_samples.hpp"

namespace vorlin::test::packet_json_test {

using namespace vorlin::gpu;

// What `write` writes into a large buffer, checked against the counter's size.
template <class Write>
std::string text(Write write) {
  // Each text must fit in this 1 MiB buffer, or the first expectation fails. The callable then
  // runs a second time on the counter, so it must write the same bytes on both runs.
  std::string out(1u << 20, '\0');
  ByteWriter w(out.data(), out.size());
  EXPECT_TRUE(write(w));
  // Cuts the unused zero bytes off the end. The size comparison below and the exact comparisons in
  // the tests rely on it.
  out.resize(w.size());
  ByteCounter counter;
  EXPECT_TRUE(write(counter));
  EXPECT_EQ(counter.size(), out.size());
  return out;
}

// The lambda is generic because text() calls it with a ByteWriter and then with a ByteCounter.
// With no plan, a text that has a layout gets "lines":null, while a text without a layout gets no
// lines member.
std::string commandText(const CanvasGpuCommand& c, const GpuTextPlan* plan = nullptr) {
  return text([&](auto& w) { return writeCanvasGpuCommandJson(c, plan, w); });
}

std::string packetText(const CanvasGpuPacket& p) {
  return text([&](auto& w) { return writeJson(p, w); });
}

std::string numberText(float v) {
  return text([&](auto& w) { return writeNumberJson(v, w); });
}

// The id stays unset, which gives "id":null. The spelt-out tests below hold these exact numbers,
// so a change here must be made there too.
CanvasGpuCommand solidRect() {
  CanvasGpuCommand c;
  c.index = 3;
  c.kind = GpuCommandKind::fill_rect_solid;
  c.pipeline = GpuCommandPipeline::solid;
  c.bounds = {1, 2, 30, 40.5f};
  c.shape.kind = GpuCommandShapeKind::rect;
  c.shape.rect = c.bounds;
  c.paint.kind = GpuCommandPaintKind::color;
  c.paint.color = {1, 0.5f, 0.25f, 1};
  return c;
}

// No glyphs are set, so the text carries "glyphs":[]. The layout alone decides whether the layout
// member is null.
CanvasGpuCommand drawText(std::string_view bytes, std::optional<GpuTextLayout> layout) {
  CanvasGpuCommand c;
  c.kind = GpuCommandKind::draw_text;
  c.pipeline = GpuCommandPipeline::glyph_run;
  GpuText t;
  t.font = 7;
  t.text = bytes;
  t.size = 12;
  t.layout = layout;
  c.text = t;
  return c;
}

TEST(GpuPacketJson, EdgeCases) {
  packet_samples::Samples samples;
  CanvasGpuPacket bare;
  CanvasGpuPacket skip;
  skip.loadAction = CanvasPacketLoadAction::skip;

  // The sample starts as a drawable command and keeps a solid pipeline after its kind is changed.
  // The expected "pipeline":null therefore shows that the kind decides, not the stored pipeline.
  CanvasGpuCommand unsupported = samples.command(GpuCommandKind::fill_rect_solid, 0);
  unsupported.kind = GpuCommandKind::unsupported;
  unsupported.pipeline = GpuCommandPipeline::solid;

  // The width of -5 is there to be clamped: the expected text has "maxWidth":0.
  const GpuTextLayout layout{-5, 14, kWrapWord, kAlignCenter, kOverflowClipBit};
  const std::string ellipsised = "Hello world";
  GpuTextPlanLine lines[3] = {};
  lines[0] = {.x = 1, .baseline = 10, .textStart = 0, .textEnd = 5, .shortened = true, .ellipsisAdvance = 3};
  lines[1] = {.x = 2, .baseline = 24, .textStart = 6, .textEnd = 99, .shortened = true, .ellipsisAdvance = 0};
  lines[2] = {.x = 3, .baseline = 38, .textStart = 40, .textEnd = 50};
  const GpuTextPlan plan{lines};

  // An image index of -1 is written as null, while the cache index of 4 is kept.
  const GpuPacketImageAction evict{CanvasImageActionKind::evict, 9, 10, -1, 4};
  CanvasGpuPacket withEvict;
  withEvict.imageActions = std::span(&evict, 1);

  // An id of 0 is a real id and must be written as 0, not as the null of an unset one.
  CanvasGpuCommand idZero = solidRect();
  idZero.id = 0;

  CanvasGpuCommand path;
  path.kind = GpuCommandKind::fill_path;
  // 88 marks the points a verb doesn't use: move_to writes one point, cubic_to three and close
  // none. The case forbids "88" anywhere in the command, so no other value in it may contain those
  // digits.
  GpuPathElement elements[3] = {};
  elements[0] = {{{1, 2}, {88, 88}, {88, 88}}, GpuPathVerb::move_to};
  elements[1] = {{{3, 4}, {5, 6}, {7, 8}}, GpuPathVerb::cubic_to};
  elements[2] = {{{88, 88}, {88, 88}, {88, 88}}, GpuPathVerb::close};
  path.shape.kind = GpuCommandShapeKind::path;
  path.shape.path = GpuList<GpuPathElement>::of(elements);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Matching is by substring, so "nan" would also be found in "-nan"; that is why the positive
  // cases forbid a minus sign. The texts are made while the table is being built, so a failure
  // inside text() is reported before any case name is traced.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> has;
    std::vector<std::string> hasNot = {};
  } cases[] = {
      {"no scissor", packetText(bare), {R"("scissorBounds":null,)"}},
      {"skip", packetText(skip), {R"("loadAction":"skip","requiresRender":false,)"}},
      {"unsupported",
       commandText(unsupported),
       {R"("kind":"unsupported","pipeline":null,)", R"("shape":null,"paint":null,)",
        R"("image":null,"text":null,"effect":null,)"}},
      {"text without layout", commandText(drawText("hi", std::nullopt)), {R"("glyphs":[],"layout":null},)"}, {"lines"}},
      {"a layout that failed",
       commandText(drawText("hi", layout)),
       {R"("layout":{"maxWidth":0,"lineHeight":14,"wrap":"word","align":"center","overflow":"clip"},"lines":null})"}},
      {"ellipsis lines",
       commandText(drawText(ellipsised, layout), &plan),
       {R"("lines":[{"x":1,"baseline":10,"text":"Hello…"},{"x":2,"baseline":24,"text":"world"},)"
        R"({"x":3,"baseline":38,"text":""}]})"}},
      {"an eviction", packetText(withEvict), {R"("imageIndex":null,"cacheIndex":4})"}},
      {"id 0", commandText(idZero), {R"("id":0,)"}},
      {"no id", commandText(solidRect()), {R"("id":null,)"}},
      {"2.5", numberText(2.5f), {"2.5"}},
      {"100000", numberText(100000), {"100000"}},
      {"1e-7", numberText(1e-7f), {"0.0000001"}},
      {"nan", numberText(nan), {"nan"}, {"-"}},
      {"-nan", numberText(-nan), {"-nan"}},
      {"inf", numberText(inf), {"inf"}, {"-"}},
      {"-inf", numberText(-inf), {"-inf"}},
      {"a tab and byte 1", commandText(drawText("a\tb\x01\"\\", std::nullopt)), {R"("text":"a\tb\u0001\"\\",)"}},
      {"a path",
       commandText(path),
       {R"("path":[{"verb":"move_to","points":[[1,2]]},{"verb":"cubic_to","points":[[3,4],[5,6],[7,8]]},)"
        R"({"verb":"close","points":[]}]})"},
       {"88"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.text);
    for (const std::string& s : c.has) EXPECT_NE(c.text.find(s), std::string::npos) << s;
    for (const std::string& s : c.hasNot) EXPECT_EQ(c.text.find(s), std::string::npos) << s;
  }
}

TEST(GpuPacketJson, ACommandSpeltOut) {
  CanvasGpuCommand c = solidRect();
  c.clip = GpuRect{0, 0, 100, 50};
  c.opacity = 0.5f;
  c.usesResource = true;
  // The whole text is compared, so the order of the members counts, as do the values of fields
  // this test never sets, such as the identity transform.
  EXPECT_EQ(commandText(c),
            R"({"index":3,"id":null,"kind":"fill_rect_solid","pipeline":"solid","bounds":[1,2,30,40.5],)"
            R"("shape":{"kind":"rect","rect":[1,2,30,40.5]},"paint":{"kind":"color","color":[1,0.5,0.25,1]},)"
            R"("strokeWidth":0,"cap":"butt","image":null,"text":null,"effect":null,"clip":[0,0,100,50],)"
            R"("opacity":0.5,"transform":[1,0,0,1,0,0],"usesPathGeometry":false,"usesImage":false,)"
            R"("usesResource":true,"usesVisualEffect":false,"usesGlyphAtlas":false,"usesTextLayout":false})");
}

TEST(GpuPacketJson, APacketSpeltOutAroundItsCommands) {
  // The fields are given in another order than they are written: 5 and 6 are the image id and
  // fingerprint, 7 and 8 the size, 2 the command index and 3 the draw count.
  const GpuPacketImage image{5, 6, 7, 8, 2, std::nullopt, 3, {1, 2, 3, 4}};
  const GpuPacketImageAction upload{CanvasImageActionKind::upload, 5, 6, 0, std::nullopt};
  // The keys 11 and 12 differ but appear nowhere in the expected text, where both commands read
  // the same.
  const GpuKeyedCommand commands[2] = {{11, solidRect(), nullptr}, {12, solidRect(), nullptr}};
  CanvasGpuPacket p;
  p.frameIndex = 4;
  p.timestampNs = 1000;
  p.surfaceWidth = 320;
  p.surfaceHeight = 240.5f;
  p.scale = 2;
  p.loadAction = CanvasPacketLoadAction::load;
  p.scissor = GpuRect{0, 0, 10, 10};
  p.images = std::span(&image, 1);
  p.imageActions = std::span(&upload, 1);
  p.commands = commands;
  p.cacheActionCount = 9;
  p.unsupportedCommandCount = 1;
  // The commands' own text comes from the writer under test, so this test pins only what surrounds
  // them; the test above pins the command itself.
  const std::string command = commandText(solidRect());
  EXPECT_EQ(packetText(p),
            R"({"frameIndex":4,"timestampNs":1000,"surfaceWidth":320,"surfaceHeight":240.5,"scale":2,)"
            R"("loadAction":"load","requiresRender":true,"scissorBounds":[0,0,10,10],"commandCount":2,)"
            R"("cacheActionCount":9,"cachedResourceCommandCount":0,"unsupportedCommandCount":1,)"
            R"("representable":false,"images":[{"imageId":5,"commandIndex":2,"id":null,"drawCount":3,)"
            R"("bounds":[1,2,3,4],"width":7,"height":8,"fingerprint":6}],"imageActions":[{"kind":"upload",)"
            R"("key":{"imageId":5,"fingerprint":6},"imageIndex":0,"cacheIndex":null}],"commands":[)" +
                command + "," + command + "]}");
}

// Every sample command, through a buffer one byte short of the packet:
// WriteFailed, with what fitted kept.
TEST(GpuPacketJson, AFullBufferFailsWhereItEnds) {
  packet_samples::Samples samples;
  const std::vector<GpuKeyedCommand> commands = samples.everyKind();
  CanvasGpuPacket p;
  p.commands = commands;
  const std::string whole = packetText(p);
  // Only the packet's closing brace lacks room. The buffer starts as zero bytes, so any earlier
  // byte left unwritten shows up in the last comparison.
  std::string out(whole.size() - 1, '\0');
  ByteWriter w(out.data(), out.size());
  // The writer is called directly because text() expects success.
  const Status s = writeJson(p, w);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ErrorName::WriteFailed);
  EXPECT_EQ(out, whole.substr(0, out.size()));
}

}  // namespace vorlin::test::packet_json_test
