// Command equality: for every kind, each compared field on its own makes two
// commands differ; floats compare by value (NaN never equal, +0 == -0); what
// commands point to compares by content; the text measurer and the fields a
// kind does not compare never matter.
#include "vorlin/draw/equality.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vorlin/text/metrics.hpp"

namespace vorlin::test::equality_test {

using namespace vorlin;
using namespace vorlin::commands;
using equality::commandsEqual;
using equality::strokesEqual;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Same values as kStopsCopy but at another address, so a comparison of the stop pointers instead
// of the stops would tell the two apart and fail the equal-content tests.
const GradientStop kStops[] = {{0, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}};
const GradientStop kStopsCopy[] = {{0, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}};
// The move_to has nonzero second and third points, so the element carries data beyond its first
// point. kPathCopy has to repeat these numbers exactly, and kOtherPath in
// EveryComparedFieldMatters differs from them in a single coordinate.
const PathElement kPath[] = {{{0, 0}, {7, 7}, {8, 8}, CanvasPathVerb::move_to},
                             {{10, 0}, {0, 0}, {0, 0}, CanvasPathVerb::line_to},
                             {{5, 5}, {10, 10}, {1, 1}, CanvasPathVerb::quad_to}};
const PathElement kPathCopy[] = {{{0, 0}, {7, 7}, {8, 8}, CanvasPathVerb::move_to},
                                 {{10, 0}, {0, 0}, {0, 0}, CanvasPathVerb::line_to},
                                 {{5, 5}, {10, 10}, {1, 1}, CanvasPathVerb::quad_to}};
const PositionedGlyph kGlyphs[] = {{0, 0, 1, 40, 0, 12, 7}, {2, 1, 1, 41, 7, 12, 6}};
const PositionedGlyph kGlyphsCopy[] = {{0, 0, 1, 40, 0, 12, 7}, {2, 1, 1, 41, 7, 12, 6}};
// Two named arrays rather than two string literals, because a compiler may store equal literals at
// one address and the tests need two different addresses.
const char kText[] = "ab";
const char kTextCopy[] = "ab";
// These two serve through their addresses: text() stores the first in the layout, and
// FieldsThatDoNotCount swaps in the second to show that the pointer has no say in equality.
const text_metrics::TextMeasurer kMeasurerA{};
const text_metrics::TextMeasurer kMeasurerB{};

// The stop count is fixed at 3, so the array passed in must hold at least three stops. The callers
// pass arrays of static storage, which outlive the commands built from them.
Paint gradient(const GradientStop* stops) { return Paint::ofGradient({stops, 3, {0, 0}, {10, 0}}); }

// Both counts are set to 2 whatever the pointers are, so text(nullptr, nullptr) yields null arrays
// that still claim two entries. UnknownKindsAndNullArrays depends on that.
DrawText text(const char* bytes, const PositionedGlyph* glyphs) {
  DrawText d{};
  d.objectId = 9;
  d.fontId = 1;
  d.text = bytes;
  d.textLen = 2;
  d.glyphs = glyphs;
  d.glyphCount = 2;
  // With this flag false the layout options would not be compared, and the layout rows of
  // EveryComparedFieldMatters would find equal commands.
  d.hasLayout = true;
  d.layout = {&kMeasurerA, 100, 16, TextWrap::word, TextAlign::center, TextOverflow::clip};
  d.size = 13;
  d.origin = {3, 4};
  d.color = {0.1f, 0.2f, 0.3f, 1};
  return d;
}

// One command of each kind, every compared field set to something other
// than zero.
std::vector<CanvasCommand> oneOfEachKind(bool copies) {
  // The flag changes where stops, path elements, text and glyphs lie, never their content, so the
  // two lists must compare equal entry by entry.
  const GradientStop* stops = copies ? kStopsCopy : kStops;
  const PathElement* path = copies ? kPathCopy : kPath;
  // The order must follow the numeric values of CanvasCommandKind, because the tests below pick a
  // command with base[static_cast<size_t>(kind)]. An entry out of place would hand a mutation a
  // command of another kind, and its lambda would write to the wrong payload.
  return {
      CanvasCommand::of(PushClip{1, {1, 2, 3, 4}, {1, 2, 3, 4}}),
      CanvasCommand::popClip(),
      CanvasCommand::of(PushOpacity{0.5f}),
      CanvasCommand::popOpacity(),
      CanvasCommand::of(Transform{{1, 0.5f, 0.25f, 1, 3, 4}}),
      CanvasCommand::of(FillRect{2, gradient(stops), {1, 2, 3, 4}}),
      CanvasCommand::of(StrokeRect{3, Stroke{Paint::ofColor({1, 0, 0, 1}), 2}, {1, 2, 3, 4}, {1, 1, 1, 1}}),
      CanvasCommand::of(FillRoundedRect{4, Paint::ofColor({0, 1, 0, 1}), {1, 2, 3, 4}, {2, 2, 2, 2}}),
      CanvasCommand::of(DrawLine{5, Stroke{gradient(stops), 1}, {0, 0}, {5, 5}}),
      CanvasCommand::of(FillPath{6, path, 3, Paint::ofColor({0, 0, 1, 1})}),
      CanvasCommand::of(StrokePath{7, path, 3, Stroke{gradient(stops), 3}, true}),
      CanvasCommand::of(DrawImage{
          8, 77, {{0, 0, 8, 8}, true}, {1, 2, 3, 4}, 0.75f, {1, 1, 1, 1}, ImageFit::cover, ImageSampling::linear}),
      CanvasCommand::of(copies ? text(kTextCopy, kGlyphsCopy) : text(kText, kGlyphs)),
      CanvasCommand::of(Shadow{10, {1, 2, 3, 4}, {1, 1, 1, 1}, {1, 2}, 4, -2, {0, 0, 0, 0.5f}}),
      CanvasCommand::of(Blur{11, {1, 2, 3, 4}, 6}),
  };
}

// One edit of one command: kind selects the base command, apply changes a copy of it in place, and
// name is printed when the expectation fails. The lambda has to touch the payload that belongs to
// kind.
struct Mutation {
  const char* name;
  CanvasCommandKind kind;
  std::function<void(CanvasCommand&)> apply;
};

TEST(CommandsEqual, EachKindEqualsAnEqualCommandWhoseArraysLieElsewhere) {
  const auto a = oneOfEachKind(false);
  const auto b = oneOfEachKind(true);
  // Makes a new kind fail here until oneOfEachKind has an entry for it. It also stops the test
  // before the loop if the list is too short or too long.
  ASSERT_EQ(a.size(), size_t{kCanvasCommandKindCount});
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(commandsEqual(a[i], b[i])) << canvasCommandKindName(*a[i].kind());
    for (size_t j = 0; j < b.size(); ++j) {
      // With 15 kinds this checks 210 ordered pairs, so two different kinds must differ whichever
      // one comes first.
      if (i != j) {
        EXPECT_FALSE(commandsEqual(a[i], b[j])) << i << " vs " << j;
      }
    }
  }
}

TEST(CommandsEqual, EveryComparedFieldMatters) {
  using K = CanvasCommandKind;
  // Differs from kStops in the alpha of the last stop, 0.5 instead of 1, so the comparison has to
  // reach the end of the array. It is static so that the captureless lambdas below can name it.
  static const GradientStop kOtherStops[] = {{0, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1, {0, 0, 1, 0.5f}}};
  // Only the y of the last element's third point differs from kPath, 2 instead of 1. The
  // comparison must look at stored points even where the verb leaves them unused.
  static const PathElement kOtherPath[] = {{{0, 0}, {7, 7}, {8, 8}, CanvasPathVerb::move_to},
                                           {{10, 0}, {0, 0}, {0, 0}, CanvasPathVerb::line_to},
                                           {{5, 5}, {10, 10}, {1, 2}, CanvasPathVerb::quad_to}};
  // Only the third number of the second glyph differs from kGlyphs, 2 instead of 1.
  static const PositionedGlyph kOtherGlyphs[] = {{0, 0, 1, 40, 0, 12, 7}, {2, 1, 2, 41, 7, 12, 6}};
  // A row must set a value that differs from the one in oneOfEachKind, or the commands stay equal
  // and the row fails. The clip height, for example, goes from 4 to 5. In the last row the blur's
  // kind byte goes from 14 to 30, which must count, unlike the upper bits of the enum fields in
  // FieldsThatDoNotCount.
  const Mutation mutations[] = {
      {"clip id", K::push_clip, [](CanvasCommand& c) { c.pushClip.objectId = 99; }},
      {"clip rect", K::push_clip, [](CanvasCommand& c) { c.pushClip.rect.height = 5; }},
      {"clip radii", K::push_clip, [](CanvasCommand& c) { c.pushClip.radii.bottomLeft = 0; }},
      {"opacity", K::push_opacity, [](CanvasCommand& c) { c.pushOpacity.opacity = 0.4f; }},
      {"matrix", K::transform, [](CanvasCommand& c) { c.transform.matrix.ty = 0; }},
      {"matrix c", K::transform, [](CanvasCommand& c) { c.transform.matrix.c = 0; }},
      {"fill id", K::fill_rect, [](CanvasCommand& c) { c.fillRect.objectId = 99; }},
      {"fill rect", K::fill_rect, [](CanvasCommand& c) { c.fillRect.rect.x = 0; }},
      {"gradient stop colour", K::fill_rect,
       [](CanvasCommand& c) { c.fillRect.paint.linearGradient.stops = kOtherStops; }},
      {"gradient stop count", K::fill_rect, [](CanvasCommand& c) { c.fillRect.paint.linearGradient.stopCount = 2; }},
      {"gradient end", K::fill_rect, [](CanvasCommand& c) { c.fillRect.paint.linearGradient.end.y = 1; }},
      {"paint kind", K::fill_rect,
       [](CanvasCommand& c) {
         // Replaces the whole paint, so a gradient is compared with a solid colour and the kind of
         // paint alone has to settle the result.
         c.fillRect.paint = Paint::ofColor({1, 0, 0, 1});
       }},
      {"stroke width", K::stroke_rect, [](CanvasCommand& c) { c.strokeRect.stroke.width = 1; }},
      {"stroke colour", K::stroke_rect, [](CanvasCommand& c) { c.strokeRect.stroke.paint.solid.g = 1; }},
      {"stroke radii", K::stroke_rect, [](CanvasCommand& c) { c.strokeRect.radii.topLeft = 0; }},
      {"rounded radii", K::fill_rounded_rect, [](CanvasCommand& c) { c.fillRoundedRect.radii.topRight = 0; }},
      {"rounded colour", K::fill_rounded_rect, [](CanvasCommand& c) { c.fillRoundedRect.paint.solid.a = 0.5f; }},
      {"line to", K::draw_line, [](CanvasCommand& c) { c.drawLine.to.x = 4; }},
      {"line gradient start", K::draw_line,
       [](CanvasCommand& c) { c.drawLine.stroke.paint.linearGradient.start.x = 1; }},
      {"path element count", K::fill_path, [](CanvasCommand& c) { c.fillPath.elementCount = 2; }},
      {"path point a verb does not use", K::fill_path, [](CanvasCommand& c) { c.fillPath.elements = kOtherPath; }},
      {"path paint", K::fill_path, [](CanvasCommand& c) { c.fillPath.paint.solid.r = 1; }},
      {"round cap", K::stroke_path, [](CanvasCommand& c) { c.strokePath.roundCap = false; }},
      {"stroked path", K::stroke_path, [](CanvasCommand& c) { c.strokePath.elements = kOtherPath; }},
      {"stroked path stops", K::stroke_path,
       [](CanvasCommand& c) { c.strokePath.stroke.paint.linearGradient.stops = kOtherStops; }},
      {"image id", K::draw_image, [](CanvasCommand& c) { c.drawImage.imageId = 78; }},
      {"image source presence", K::draw_image, [](CanvasCommand& c) { c.drawImage.source.present = false; }},
      {"image source rect", K::draw_image, [](CanvasCommand& c) { c.drawImage.source.rect.width = 4; }},
      {"image dest", K::draw_image, [](CanvasCommand& c) { c.drawImage.dest.y = 0; }},
      {"image opacity", K::draw_image, [](CanvasCommand& c) { c.drawImage.opacity = 1; }},
      {"image fit", K::draw_image, [](CanvasCommand& c) { c.drawImage.fit = ImageFit::contain; }},
      {"image sampling", K::draw_image, [](CanvasCommand& c) { c.drawImage.sampling = ImageSampling::nearest; }},
      {"image radii", K::draw_image, [](CanvasCommand& c) { c.drawImage.radii.topLeft = 0; }},
      {"text id", K::draw_text, [](CanvasCommand& c) { c.drawText.objectId = 99; }},
      {"text font", K::draw_text, [](CanvasCommand& c) { c.drawText.fontId = 2; }},
      {"text size", K::draw_text, [](CanvasCommand& c) { c.drawText.size = 14; }},
      {"text origin", K::draw_text, [](CanvasCommand& c) { c.drawText.origin.y = 5; }},
      {"text colour", K::draw_text, [](CanvasCommand& c) { c.drawText.color.b = 0; }},
      {"text bytes", K::draw_text, [](CanvasCommand& c) { c.drawText.text = "ac"; }},
      {"text length", K::draw_text, [](CanvasCommand& c) { c.drawText.textLen = 1; }},
      {"glyph count", K::draw_text, [](CanvasCommand& c) { c.drawText.glyphCount = 1; }},
      {"glyph text range", K::draw_text, [](CanvasCommand& c) { c.drawText.glyphs = kOtherGlyphs; }},
      {"layout presence", K::draw_text, [](CanvasCommand& c) { c.drawText.hasLayout = false; }},
      {"layout width", K::draw_text, [](CanvasCommand& c) { c.drawText.layout.maxWidth = 90; }},
      {"layout line height", K::draw_text, [](CanvasCommand& c) { c.drawText.layout.lineHeight = 0; }},
      {"layout wrap", K::draw_text, [](CanvasCommand& c) { c.drawText.layout.wrap = TextWrap::character; }},
      {"layout align", K::draw_text, [](CanvasCommand& c) { c.drawText.layout.align = TextAlign::end; }},
      {"layout overflow", K::draw_text, [](CanvasCommand& c) { c.drawText.layout.overflow = TextOverflow::ellipsis; }},
      {"shadow offset", K::shadow, [](CanvasCommand& c) { c.shadow.offset.x = 0; }},
      {"shadow blur", K::shadow, [](CanvasCommand& c) { c.shadow.blur = 3; }},
      {"shadow spread", K::shadow, [](CanvasCommand& c) { c.shadow.spread = 2; }},
      {"shadow colour", K::shadow, [](CanvasCommand& c) { c.shadow.color.a = 1; }},
      {"shadow radii", K::shadow, [](CanvasCommand& c) { c.shadow.radii.bottomRight = 0; }},
      {"blur rect", K::blur, [](CanvasCommand& c) { c.blur.rect.width = 0; }},
      {"blur radius", K::blur, [](CanvasCommand& c) { c.blur.radius = 5; }},
      {"kind byte's upper bits", K::blur, [](CanvasCommand& c) { c.kindByte |= 0x10; }},
  };
  const auto base = oneOfEachKind(false);
  for (const auto& m : mutations) {
    // Works on a copy, so one row's edit does not leak into the next.
    CanvasCommand changed = base[static_cast<size_t>(m.kind)];
    m.apply(changed);
    EXPECT_FALSE(commandsEqual(base[static_cast<size_t>(m.kind)], changed)) << m.name;
    // The same pair in the other order, since a comparison that looked closely at just one side
    // could pass the first check.
    EXPECT_FALSE(commandsEqual(changed, base[static_cast<size_t>(m.kind)])) << m.name;
  }
}

TEST(CommandsEqual, FieldsThatDoNotCount) {
  using K = CanvasCommandKind;
  const Mutation same[] = {
      {"pop_clip payload bytes", K::pop_clip, [](CanvasCommand& c) { c.payloadBytes[3] = 7; }},
      {"pop_opacity payload bytes", K::pop_opacity, [](CanvasCommand& c) { c.payloadBytes[0] = 1; }},
      {"the measurer", K::draw_text, [](CanvasCommand& c) { c.drawText.layout.measurer = &kMeasurerB; }},
      {"the text's address", K::draw_text, [](CanvasCommand& c) { c.drawText.text = kTextCopy; }},
      {"+0 against -0", K::fill_rect, [](CanvasCommand& c) { c.fillRect.rect.x = -0.0f * c.fillRect.rect.x; }},
      {"verb byte's upper bits", K::fill_path,
       [](CanvasCommand& c) {
         // Static because the command still points at this array after the lambda returns, when
         // commandsEqual reads it.
         static PathElement high[3];
         std::copy(std::begin(kPath), std::end(kPath), high);
         // Sets bit 3 of the line_to verb and leaves the lower bits alone, so the element must
         // still count as the same verb.
         high[1].verb = static_cast<CanvasPathVerb>(static_cast<uint8_t>(high[1].verb) | 0x08);
         c.fillPath.elements = high;
       }},
      {"image fit's upper bits", K::draw_image,
       [](CanvasCommand& c) { c.drawImage.fit = static_cast<ImageFit>(static_cast<uint8_t>(c.drawImage.fit) | 0x04); }},
      {"paint kind's upper bits", K::fill_rounded_rect,
       [](CanvasCommand& c) { c.fillRoundedRect.paint.kind = static_cast<PaintKind>(0x02); }},
  };
  auto base = oneOfEachKind(false);
  // The signed zero row multiplies x by -0.0f. From the usual x of 1 that would compare 1 with -0,
  // which differ, so x is set to 0 first and the row compares +0 with -0.
  base[static_cast<size_t>(K::fill_rect)].fillRect.rect.x = 0;
  for (const auto& m : same) {
    CanvasCommand changed = base[static_cast<size_t>(m.kind)];
    m.apply(changed);
    EXPECT_TRUE(commandsEqual(base[static_cast<size_t>(m.kind)], changed)) << m.name;
  }
}

TEST(CommandsEqual, LayoutOptionsCountOnlyWhenBothHaveThem) {
  DrawText a = text(kText, kGlyphs);
  DrawText b = a;
  // With the flag off on both sides, the width of 5 against 100 and the wrap of none against word
  // below must go unnoticed.
  a.hasLayout = b.hasLayout = false;
  b.layout.maxWidth = 5;
  b.layout.wrap = TextWrap::none;
  EXPECT_TRUE(commandsEqual(CanvasCommand::of(a), CanvasCommand::of(b)));

  // A negative or NaN width or line height means 0.
  a.hasLayout = b.hasLayout = true;
  // Undoes the width and wrap edits above, so from here the two commands differ only in the values
  // the loop sets.
  b.layout = a.layout;
  const std::pair<float, float> sameWidths[] = {{-3, 0}, {kNaN, 0}, {kNaN, -1}};
  for (auto [x, y] : sameWidths) {
    // Line height takes the pair the other way round from width. For {-3, 0}, a has width -3 and
    // line height 0 while b has width 0 and line height -3, so each side is normalised in one
    // field.
    a.layout.maxWidth = x;
    b.layout.maxWidth = y;
    a.layout.lineHeight = y;
    b.layout.lineHeight = x;
    EXPECT_TRUE(commandsEqual(CanvasCommand::of(a), CanvasCommand::of(b))) << x << " " << y;
  }
}

TEST(CommandsEqual, NaNNeverEqualsItself) {
  auto base = oneOfEachKind(false);
  // Runs parallel to kinds below: poison[i] writes the payload of kinds[i], so both arrays must be
  // changed together and keep the same order.
  const std::function<void(CanvasCommand&)> poison[] = {
      [](CanvasCommand& c) { c.pushOpacity.opacity = kNaN; },
      [](CanvasCommand& c) { c.fillRoundedRect.paint.solid.r = kNaN; },
      [](CanvasCommand& c) { c.drawText.color.a = kNaN; },
      [](CanvasCommand& c) { c.transform.matrix.a = kNaN; },
  };
  const CanvasCommandKind kinds[] = {CanvasCommandKind::push_opacity, CanvasCommandKind::fill_rounded_rect,
                                     CanvasCommandKind::draw_text, CanvasCommandKind::transform};
  for (size_t i = 0; i < std::size(poison); ++i) {
    CanvasCommand c = base[static_cast<size_t>(kinds[i])];
    poison[i](c);
    // Both arguments are the same object, so a shortcut that took equal addresses or equal bytes
    // for equality would fail here.
    EXPECT_FALSE(commandsEqual(c, c)) << canvasCommandKindName(kinds[i]);
  }
}

TEST(CommandsEqual, UnknownKindsAndNullArrays) {
  CanvasCommand odd{};
  // The known kinds take the values 0 to 14, so 15 is the first value past them. Such a command is
  // not even equal to itself.
  odd.kindByte = 15;
  EXPECT_FALSE(commandsEqual(odd, odd));

  // A null array is empty whatever its count says.
  DrawText a = text(nullptr, nullptr);
  // Copies a with its null pointers and counts of 2, then sets the counts to 0. A comparison of
  // the raw counts would see 2 against 0 and call the commands different.
  DrawText b = a;
  b.textLen = 0;
  b.glyphCount = 0;
  EXPECT_TRUE(commandsEqual(CanvasCommand::of(a), CanvasCommand::of(b)));
}

TEST(StrokesEqual, WidthThenPaint) {
  const Stroke s{gradient(kStops), 2};
  EXPECT_TRUE(strokesEqual(s, Stroke{gradient(kStopsCopy), 2}));
  // The widths are +0 and -0, which differ in their bits but are equal as floats.
  EXPECT_TRUE(strokesEqual(Stroke{Paint::ofColor({0, 0, 0, 1}), 0.0f}, Stroke{Paint::ofColor({0, 0, 0, 1}), -0.0f}));
  EXPECT_FALSE(strokesEqual(s, Stroke{gradient(kStops), 3}));
  EXPECT_FALSE(strokesEqual(s, Stroke{Paint::ofColor({0, 0, 0, 1}), 2}));
  // The paints match, so the NaN width alone must make the strokes differ.
  EXPECT_FALSE(strokesEqual(Stroke{Paint::ofColor({0, 0, 0, 1}), kNaN}, Stroke{Paint::ofColor({0, 0, 0, 1}), kNaN}));
}

}  // namespace vorlin::test::equality_test
