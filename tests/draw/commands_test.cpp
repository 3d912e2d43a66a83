/*
 * Checks the draw commands' bounds, tags, names and list appending against hand-worked values.
 * Most tests walk a table whose rows pair an input with its expected result, and the rect-valued
 * ones go through `expectBounds`, which treats "absent" and "present but empty" as different
 * answers. That difference runs through the bounds tests: single commands first, then the union of
 * two optional rects, then whole lists, where one text command makes the answer absent. The shared
 * path arrays sit at namespace scope because commands refer to their elements by pointer.
 */
#include "vorlin/draw/commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vorlin/text/layout.hpp"

namespace vorlin::test::commands_test {

using namespace vorlin;
using namespace vorlin::commands;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Takes the numbers as given, so a case can pass a negative width or height and leave the
// normalising to the code under test.
OptionalRect some(float x, float y, float w, float h) { return {{x, y, w, h}, true}; }
// Absent, which is not the same as `some(0, 0, 0, 0)`: that one is present and has a position.
constexpr OptionalRect kNone{};

// The paint is fixed because the cases that use this helper turn on the width, or only need some
// valid stroke.
Stroke strokeOf(float width) { return {Paint::ofColor({0, 0, 0, 1}), width}; }

// The verb comes first here but last in `PathElement`, so that points a verb does not use can be
// left out and default to `Point{}`.
PathElement element(CanvasPathVerb verb, Point p0 = {}, Point p1 = {}, Point p2 = {}) { return {p0, p1, p2, verb}; }

std::string describe(const OptionalRect& r) {
  if (!r.present) return "absent";
  return "(" + std::to_string(r.rect.x) + ", " + std::to_string(r.rect.y) + ", " + std::to_string(r.rect.width) + ", " +
         std::to_string(r.rect.height) + ")";
}

// Equal when both are absent, or both present with the same rect.
void expectBounds(const OptionalRect& got, const OptionalRect& want, const std::string& what) {
  // A fatal assertion returns from this helper only, so a caller's loop still goes on to its next
  // case.
  ASSERT_EQ(got.present, want.present) << what << ": got " << describe(got) << ", want " << describe(want);
  // With both absent, the numbers left in `rect` mean nothing and are not compared.
  if (!want.present) return;
  // The float comparison allows a few units in the last place, and it fails on NaN even when both
  // sides are NaN. An expected rect must therefore hold ordinary numbers, also where the input has
  // a NaN.
  EXPECT_FLOAT_EQ(got.rect.x, want.rect.x) << what << ": got " << describe(got);
  EXPECT_FLOAT_EQ(got.rect.y, want.rect.y) << what << ": got " << describe(got);
  EXPECT_FLOAT_EQ(got.rect.width, want.rect.width) << what << ": got " << describe(got);
  EXPECT_FLOAT_EQ(got.rect.height, want.rect.height) << what << ": got " << describe(got);
}

// Path elements the path cases point into; they outlive the cases.
const PathElement kAllClose[] = {element(CanvasPathVerb::close), element(CanvasPathVerb::close)};
// One point gives a box of zero size that is still present, unlike `kAllClose`, which contributes
// no point and so has no box.
const PathElement kOneMove[] = {element(CanvasPathVerb::move_to, {3, 4})};
// A quad uses p0 and p1, a cubic p0, p1 and p2; a line p0 only (its p1 far
// away must not count).
const PathElement kCurves[] = {
    element(CanvasPathVerb::move_to, {0, 0}, {1000, 1000}),
    element(CanvasPathVerb::quad_to, {-5, 2}, {4, 8}, {1000, 1000}),
    element(CanvasPathVerb::cubic_to, {1, -3}, {2, 2}, {9, 1}),
    element(CanvasPathVerb::line_to, {6, 6}, {-1000, -1000}),
    element(CanvasPathVerb::close, {500, 500}, {500, 500}, {500, 500}),
};
// Verb bytes past close use no point.
const PathElement kUnknownVerb[] = {{{7, 7}, {7, 7}, {7, 7}, static_cast<CanvasPathVerb>(6)}};

// One command and the box it should report; `name` labels the failure message.
struct BoundsCase {
  const char* name;
  CanvasCommand command;
  OptionalRect want;
};

// Boxes are normalised first and grown afterwards. Blur {0, 0, 10, -10} with radius 2 becomes (0,
// -10, 10, 10), then (-2, -12, 14, 14). The shadow with offset (1, 1), blur 4 and spread -2 grows
// by 4 + 2 = 6 on every side, so x is 0 + 1 - 6 = -5 and the width is 10 + 12 = 22. The points
// used in `kCurves` run from -5 to 9 in x and from -3 to 8 in y, which gives (-5, -3, 14, 11).
std::vector<BoundsCase> boundsCases() {
  const Paint red = Paint::ofColor({1, 0, 0, 1});
  const CornerRadii radii{3, 3, 3, 3};
  CanvasCommand badKind{};
  // The kind fits in four bits and 0 to 14 are taken, so 15 is the one value left that names no
  // kind. `bounds()` has to answer absent for it instead of reading some payload.
  badKind.kindByte = 0x0F;
  // Negative or NaN growth counts as none for stroke widths and blur radii, while a shadow's
  // negative spread counts by its size. Where one of two coordinates is NaN, the other is kept:
  // the line from (NaN, 2) to (3, 8) gives x = 3 and width 0.
  return {
      // The Part's own cases.
      {"fill_rect with a negative width is normalised", CanvasCommand::of(FillRect{1, red, {10, 10, -4, 6}}),
       some(6, 10, 4, 6)},
      {"stroke_rect of width -2 is not grown", CanvasCommand::of(StrokeRect{1, strokeOf(-2), {0, 0, 10, 10}, {}}),
       some(0, 0, 10, 10)},
      {"stroke_rect of width 2 is grown by 1", CanvasCommand::of(StrokeRect{1, strokeOf(2), {0, 0, 10, 10}, {}}),
       some(-1, -1, 12, 12)},
      {"fill_path of closes only has no bounds", CanvasCommand::of(FillPath{1, kAllClose, 2, red}), kNone},
      {"fill_path of one move_to is a point", CanvasCommand::of(FillPath{1, kOneMove, 1, red}), some(3, 4, 0, 0)},
      {"shadow with a negative spread grows like a positive one",
       CanvasCommand::of(Shadow{1, {0, 0, 10, 10}, {}, {1, 1}, 4, -2, {0, 0, 0, 1}}), some(-5, -5, 22, 22)},
      // Every kind.
      {"push_clip: its rect, radii aside", CanvasCommand::of(PushClip{1, {5, 6, -2, -3}, radii}), some(3, 3, 2, 3)},
      {"pop_clip", CanvasCommand::popClip(), kNone},
      {"push_opacity", CanvasCommand::of(PushOpacity{0.5f}), kNone},
      {"pop_opacity", CanvasCommand::popOpacity(), kNone},
      {"transform", CanvasCommand::of(Transform{{2, 0, 0, 2, 10, 10}}), kNone},
      {"fill_rounded_rect: radii do not grow it", CanvasCommand::of(FillRoundedRect{1, red, {1, 2, 3, 4}, radii}),
       some(1, 2, 3, 4)},
      {"stroke_rect of NaN width is not grown", CanvasCommand::of(StrokeRect{1, strokeOf(kNaN), {0, 0, 4, 4}, radii}),
       some(0, 0, 4, 4)},
      {"draw_line spans both ends, grown by half the width",
       CanvasCommand::of(DrawLine{1, strokeOf(4), {10, 2}, {0, 8}}), some(-2, 0, 14, 10)},
      {"draw_line with a NaN end keeps the other", CanvasCommand::of(DrawLine{1, strokeOf(0), {kNaN, 2}, {3, 8}}),
       some(3, 2, 0, 6)},
      {"fill_path takes the points each verb uses", CanvasCommand::of(FillPath{1, kCurves, 5, red}),
       some(-5, -3, 14, 11)},
      {"fill_path without elements", CanvasCommand::of(FillPath{1, kCurves, 0, red}), kNone},
      {"fill_path with a count but no elements", CanvasCommand::of(FillPath{1, nullptr, 3, red}), kNone},
      {"fill_path of an unknown verb", CanvasCommand::of(FillPath{1, kUnknownVerb, 1, red}), kNone},
      {"stroke_path grows the path box by half its width",
       CanvasCommand::of(StrokePath{1, kCurves, 5, strokeOf(2), true}), some(-6, -4, 16, 13)},
      {"stroke_path of closes only", CanvasCommand::of(StrokePath{1, kAllClose, 2, strokeOf(2), false}), kNone},
      {"draw_image: its dest, the source aside",
       CanvasCommand::of(
           DrawImage{1, 7, {{0, 0, 500, 500}, true}, {10, 20, -10, 5}, 1, {}, ImageFit::cover, ImageSampling::linear}),
       some(0, 20, 10, 5)},
      {"shadow with NaN blur and spread only moves",
       CanvasCommand::of(Shadow{1, {0, 0, 2, 2}, {}, {3, 4}, kNaN, kNaN, {}}), some(3, 4, 2, 2)},
      {"shadow with a positive spread", CanvasCommand::of(Shadow{1, {0, 0, 10, 10}, {}, {0, 0}, 0, 3, {}}),
       some(-3, -3, 16, 16)},
      {"blur grows by its radius", CanvasCommand::of(Blur{1, {0, 0, 10, -10}, 2}), some(-2, -12, 14, 14)},
      {"blur with a negative radius", CanvasCommand::of(Blur{1, {1, 1, 2, 2}, -5}), some(1, 1, 2, 2)},
      {"blur with a NaN radius", CanvasCommand::of(Blur{1, {1, 1, 2, 2}, kNaN}), some(1, 1, 2, 2)},
      {"draw_text without text or glyphs", CanvasCommand::of(DrawText{1, 1, "", 0, nullptr, 0, {}, false, 13, {}, {}}),
       kNone},
      {"the unused kind value 15", badKind, kNone},
  };
}

TEST(CanvasCommandBounds, EveryKindAndTheEdgeCases) {
  for (const BoundsCase& c : boundsCases()) expectBounds(c.command.bounds(), c.want, c.name);
}

TEST(CanvasCommandBounds, DrawTextIsItsTextBounds) {
  // The length is passed separately from the characters, 5 for "hello", and there are no glyphs,
  // so the box has to come from the text itself.
  const CanvasCommand c = CanvasCommand::of(DrawText{9, 1, "hello", 5, nullptr, 0, {}, false, 10, {3, 20}, {}});
  const OptionalRect want = text_layout::textBounds(c.drawText);
  // Needed before the comparison, since `expectBounds` would also pass if both sides were absent.
  ASSERT_TRUE(want.present);
  expectBounds(c.bounds(), want, "draw_text");
  // The padded box starts 0.1 × size left of the origin, one size above it.
  EXPECT_FLOAT_EQ(want.rect.x, 2.0f);
  // With size 10 and origin (3, 20), the left edge is 3 - 1 = 2 and the top is 20 - 10 = 10. These
  // fixed numbers matter because the comparison above only shows that two calls agree.
  EXPECT_FLOAT_EQ(want.rect.y, 10.0f);
}

// The two inputs in call order, then the expected union; several cases appear with the sides
// exchanged, since either side may be the empty one.
struct UnionCase {
  const char* name;
  OptionalRect a, b, want;
};

TEST(UnionOptionalBounds, TreatsEmptySidesAsThePartSays) {
  // Both sides are normalised before the test for emptiness: (10, 10, -5, -5) is really (5, 5, 5,
  // 5), so its union with (0, 0, 1, 1) is (0, 0, 10, 10). With a NaN x in one rect, both its left
  // and right edges are NaN, so the other rect supplies 5 and 15, while y still unites 0..10 with
  // 5..15.
  const UnionCase cases[] = {
      {"both absent", kNone, kNone, kNone},
      {"only a present is normalised", some(10, 10, -4, 6), kNone, some(6, 10, 4, 6)},
      {"only b present is normalised", kNone, some(0, 5, 3, -5), some(0, 0, 3, 5)},
      {"an absent and a present empty rect: the empty one, normalised", kNone, some(4, 4, -2, 0), some(2, 4, 2, 0)},
      {"a present empty rect and an absent one", some(4, 4, 0, -3), kNone, some(4, 1, 0, 3)},
      {"two present empty rects: (0, 0, 0, 0)", some(5, 5, 0, 0), some(7, 8, 3, 0), some(0, 0, 0, 0)},
      {"empty a gives way to b", some(50, 50, 0, 10), some(1, 2, 3, 4), some(1, 2, 3, 4)},
      {"empty b gives way to a", some(1, 2, 3, 4), some(50, 50, 10, 0), some(1, 2, 3, 4)},
      {"a negative size is an area once normalised", some(10, 10, -5, -5), some(0, 0, 1, 1), some(0, 0, 10, 10)},
      {"the smallest box holding both", some(0, 0, 10, 10), some(5, -5, 10, 10), some(0, -5, 15, 15)},
      {"nested", some(0, 0, 10, 10), some(2, 2, 3, 3), some(0, 0, 10, 10)},
      {"a NaN origin never wins", some(kNaN, 0, 10, 10), some(5, 5, 10, 10), some(5, 0, 10, 15)},
  };
  for (const UnionCase& c : cases) expectBounds(unionOptionalBounds(c.a, c.b), c.want, c.name);
}

// An absent result can mean that nothing in the list has bounds or that it holds a `draw_text`;
// the cases cover both, and the caller gets the same answer.
TEST(DisplayListBoundsWithoutText, UnitesTheListUntilTextAppears) {
  const Paint red = Paint::ofColor({1, 0, 0, 1});
  const CanvasCommand rectA = CanvasCommand::of(FillRect{1, red, {0, 0, 10, 10}});
  // The negative width normalises to (15, 5, 5, 10), so the union with `rectA` ends at x = 20 and
  // y = 15.
  const CanvasCommand rectB = CanvasCommand::of(FillRect{2, red, {20, 5, -5, 10}});
  // Placed far away on purpose: if an empty rect were united like any other, the box would stretch
  // to 100.
  const CanvasCommand emptyRect = CanvasCommand::of(FillRect{3, red, {100, 100, 0, 0}});
  const CanvasCommand text = CanvasCommand::of(DrawText{4, 1, "a", 1, nullptr, 0, {}, false, 12, {0, 0}, {}});
  // Has no text and so no box of its own, yet its kind alone is enough to make the list's answer
  // absent.
  const CanvasCommand emptyText = CanvasCommand::of(DrawText{5, 1, "", 0, nullptr, 0, {}, false, 12, {0, 0}, {}});
  const CanvasCommand transform = CanvasCommand::of(Transform{kIdentity});
  const CanvasCommand popOpacity = CanvasCommand::popOpacity();

  struct Case {
    const char* name;
    std::vector<CanvasCommand> list;
    OptionalRect want;
  };
  // State commands such as `transform` add nothing, and their presence does not make the result
  // absent.
  const Case cases[] = {
      {"an empty list", {}, kNone},
      {"a transform and a pop_opacity", {transform, popOpacity}, kNone},
      {"one rect", {transform, rectA}, some(0, 0, 10, 10)},
      {"two rects", {rectA, popOpacity, rectB}, some(0, 0, 20, 15)},
      {"an empty rect after a rect is dropped", {rectA, emptyRect}, some(0, 0, 10, 10)},
      {"an empty rect first gives way", {emptyRect, rectB}, some(15, 5, 5, 10)},
      {"a lone empty rect stays", {emptyRect}, some(100, 100, 0, 0)},
      {"draw_text at the end", {rectA, rectB, text}, kNone},
      {"draw_text first", {text, rectA}, kNone},
      {"even an empty draw_text", {rectA, emptyText}, kNone},
  };
  for (const Case& c : cases) {
    // Both overloads run on the same list, so the pointer-and-count form and the `DisplayList`
    // form cannot drift apart.
    expectBounds(displayListBoundsWithoutText(c.list.data(), c.list.size()), c.want, c.name);
    expectBounds(displayListBoundsWithoutText(DisplayList{c.list.data(), c.list.size()}), c.want, c.name);
  }
  // The count claims four commands, but a null array must be treated as empty and not read.
  expectBounds(displayListBoundsWithoutText(nullptr, 4), kNone, "no array");
}

TEST(CanvasCommand, KindByteObjectIdsAndPops) {
  const Paint red = Paint::ofColor({1, 0, 0, 1});
  struct Case {
    CanvasCommand command;
    CanvasCommandKind kind;
    uint64_t objectId;
  };
  // Kinds that carry an object id get a distinct non-zero one, so that an id read from the wrong
  // payload field shows up. The rest expect 0.
  const Case cases[] = {
      {CanvasCommand::of(PushClip{11, {}, {}}), CanvasCommandKind::push_clip, 11},
      {CanvasCommand::popClip(), CanvasCommandKind::pop_clip, 0},
      {CanvasCommand::of(PushOpacity{0.5f}), CanvasCommandKind::push_opacity, 0},
      {CanvasCommand::popOpacity(), CanvasCommandKind::pop_opacity, 0},
      {CanvasCommand::of(Transform{kIdentity}), CanvasCommandKind::transform, 0},
      {CanvasCommand::of(FillRect{12, red, {}}), CanvasCommandKind::fill_rect, 12},
      {CanvasCommand::of(StrokeRect{13, strokeOf(1), {}, {}}), CanvasCommandKind::stroke_rect, 13},
      {CanvasCommand::of(FillRoundedRect{14, red, {}, {}}), CanvasCommandKind::fill_rounded_rect, 14},
      {CanvasCommand::of(DrawLine{15, strokeOf(1), {}, {}}), CanvasCommandKind::draw_line, 15},
      {CanvasCommand::of(FillPath{16, nullptr, 0, red}), CanvasCommandKind::fill_path, 16},
      {CanvasCommand::of(StrokePath{17, nullptr, 0, strokeOf(1), false}), CanvasCommandKind::stroke_path, 17},
      {CanvasCommand::of(DrawImage{18, 1, {}, {}, 1, {}, ImageFit::stretch, ImageSampling::nearest}),
       CanvasCommandKind::draw_image, 18},
      {CanvasCommand::of(DrawText{19, 1, nullptr, 0, nullptr, 0, {}, false, 12, {}, {}}), CanvasCommandKind::draw_text,
       19},
      {CanvasCommand::of(Shadow{20, {}, {}, {}, 0, 0, {}}), CanvasCommandKind::shadow, 20},
      {CanvasCommand::of(Blur{21, {}, 1}), CanvasCommandKind::blur, 21},
  };
  // Ties the table to the enum: a newly added kind fails here until it gets a row.
  ASSERT_EQ(std::size(cases), static_cast<size_t>(kCanvasCommandKindCount));
  for (const Case& c : cases) {
    ASSERT_TRUE(c.command.kind().has_value());
    EXPECT_EQ(*c.command.kind(), c.kind);
    EXPECT_EQ(c.command.kindByte & 0xF0, 0) << "the upper four bits stay zero";
    EXPECT_EQ(c.command.objectId(), c.objectId) << canvasCommandKindName(c.kind);
    // This shortcut works because no row gives id 0 to a kind that can carry one.
    EXPECT_EQ(c.command.carriesObjectId(), c.objectId != 0) << canvasCommandKindName(c.kind);
  }
  // A pop has an all-zero payload, like a zeroed command.
  const CanvasCommand pop = CanvasCommand::popClip();
  // Declared without an initialiser and then cleared bytewise, so that padding and unused payload
  // bytes are zero too. The comparison below covers the whole payload, not just named fields.
  CanvasCommand zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(pop.payloadBytes, zero.payloadBytes, sizeof pop.payloadBytes), 0);
  // Pins the numeric value itself, which the comparisons with enumerators above would not notice
  // changing.
  EXPECT_EQ(CanvasCommand::popOpacity().kindByte, 3);
  // A command copies as bytes.
  CanvasCommand copy;
  // Row 5 is the `fill_rect` with id 12; moving rows in the table means changing this index.
  const CanvasCommand original = cases[5].command;
  std::memcpy(&copy, &original, sizeof copy);
  EXPECT_EQ(copy.fillRect.objectId, 12u);
  EXPECT_EQ(copy.kind(), CanvasCommandKind::fill_rect);
}

TEST(CanvasCommand, AppendStopsAtTheCapacityWithoutWriting) {
  // The third slot lies outside the two-element span handed to `appendCommand` and serves as the
  // witness for a write past the end.
  CanvasCommand storage[3];
  // Zeroed so that an untouched slot reads back with kind byte 0.
  std::memset(storage, 0, sizeof storage);
  uint64_t count = 0;
  const Paint red = Paint::ofColor({1, 0, 0, 1});
  // `count` is passed by reference and moves on by one with each success, so it also picks the
  // next slot.
  ASSERT_TRUE(appendCommand(std::span(storage, 2), count, CanvasCommand::of(FillRect{1, red, {}})));
  ASSERT_TRUE(appendCommand(std::span(storage, 2), count, CanvasCommand::popClip()));
  const auto full = appendCommand(std::span(storage, 2), count, CanvasCommand::of(Blur{9, {}, 1}));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::DisplayListFull);
  // A refused append leaves the count alone, so the list stays usable with its two commands.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(storage[2].kindByte, 0) << "nothing written past the capacity";
  const DisplayList list{storage, count};
  // The span follows `count`, not the three slots of the array.
  ASSERT_EQ(list.span().size(), 2u);
  EXPECT_EQ(list.span()[1].kind(), CanvasCommandKind::pop_clip);
}

TEST(CanvasCommand, NamesAreThePacketWords) {
  EXPECT_EQ(canvasCommandKindName(CanvasCommandKind::push_clip), "push_clip");
  EXPECT_EQ(canvasCommandKindName(CanvasCommandKind::fill_rounded_rect), "fill_rounded_rect");
  EXPECT_EQ(canvasCommandKindName(CanvasCommandKind::blur), "blur");
  // A value outside the enum gives an empty name, so callers can look up an unchecked kind.
  EXPECT_EQ(canvasCommandKindName(static_cast<CanvasCommandKind>(15)), "");
  // Name and lookup must be inverses for every kind, which also rules out two kinds sharing a
  // name.
  for (int k = 0; k < kCanvasCommandKindCount; ++k) {
    const auto kind = static_cast<CanvasCommandKind>(k);
    EXPECT_EQ(canvasCommandKindFromName(canvasCommandKindName(kind)), kind);
  }
  EXPECT_EQ(paintKindName(PaintKind::linear_gradient), "linear_gradient");
  EXPECT_EQ(strokeCapName(StrokeCap::round), "round");
  EXPECT_EQ(imageFitName(ImageFit::contain), "contain");
  EXPECT_EQ(imageSamplingName(ImageSampling::nearest), "nearest");
  EXPECT_EQ(canvasPathVerbName(CanvasPathVerb::cubic_to), "cubic_to");
  EXPECT_EQ(textWrapFromName("character"), TextWrap::character);
  EXPECT_EQ(textAlignFromName("center"), TextAlign::center);
  EXPECT_EQ(textOverflowFromName("clip"), TextOverflow::clip);
  // Lookup is case-sensitive, and an unknown or empty word gives `nullopt` instead of a default.
  EXPECT_EQ(textWrapFromName("Word"), std::nullopt);
  EXPECT_EQ(textAlignFromName(""), std::nullopt);
  EXPECT_EQ(textWrapName(TextWrap::none), "none");
  EXPECT_EQ(textOverflowName(TextOverflow::ellipsis), "ellipsis");
  // Only bit 0 of a paint's kind byte counts.
  Paint p = Paint::ofColor({});
  EXPECT_FALSE(p.isGradient());
  // 3 is binary 11: bit 0 is set, so this is a gradient although bit 1 is set as well.
  p.kind = static_cast<PaintKind>(3);
  EXPECT_TRUE(p.isGradient());
}

}  // namespace vorlin::test::commands_test
