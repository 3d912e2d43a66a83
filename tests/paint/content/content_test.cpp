// The content painters called in a widget's own paint state: badges in every
// variant and state, avatars, images, media surfaces with their letterbox
// and placeholder, icons, plain text and the data row's wash — which
// commands each writes, with which geometry, colours and object ids, how a
// full writer stops them, and that degenerate frames, radii and scales
// paint nothing or stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/metrics.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_content_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using CK = CanvasCommandKind;

constexpr float kContentNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kContentInf = std::numeric_limits<float>::infinity();

using ContentCanvas = vorlin::test::PaintCanvas;

// Fields not set here keep what ofKind gives them, so each test states just what it depends on.
// The id matters because the painters derive their object ids from it as id * 16 plus a slot
// number.
Widget contentWidget(WidgetKind kind, uint64_t id, Rect frame) {
  Widget w = ofKind(kind);
  w.id = id;
  w.frame = frame;
  return w;
}

// Six decimals are printed, so two colours that differ by less can look alike in a failure
// message.
std::string contentColour(Color c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

::testing::AssertionResult sameColour(Color got, Color want) {
  // Exact comparison on purpose: colours are expected to be passed through or computed in the same
  // way, and a tolerance could hide a pick from a neighbouring slot. A NaN channel never compares
  // equal.
  if (got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << contentColour(got) << " != " << contentColour(want);
}

// A theme whose colour slots are all different, so that every pick shows.
DesignTokens distinctTheme() {
  DesignTokens t = tokens::standardTheme();
  for (size_t i = 0; i < tokens::kColorTokenCount; ++i) {
    // Red carries the slot number as i / 32, which a float holds exactly: slot 14 is 0.4375 and
    // slot 15 is 0.46875.
    t.colors.slots[i] = Color{static_cast<float>(i) / 32.0f, 0.25f, 0.5f, 1};
  }
  return t;
}

// --- Badges.

TEST(ContentBadge, EveryVariantPaintsItsFillAndAlwaysItsBorder) {
  // Each row gives the state flags of one badge and the fill, border, border width and ink it must
  // produce.
  const DesignTokens t = distinctTheme();
  // Points into t, so it is valid as long as t lives and would show later changes to the slots.
  const Color* s = t.colors.slots;
  const Color clear{0, 0, 0, 0};
  // The wash is slot 16 with its alpha replaced, not multiplied.
  Color wash = s[16];
  wash.a = t.washSubtleAlpha;
  struct Case {
    uint8_t variant;
    bool hovered, pressed, selected, suppressed;
    Color fill, border;
    float width;
    Color ink;
  };
  // Variants 0, 1, 6 and 7 paint alike, and the last row shows that the states do not touch them.
  // Variants 3 and 4 have a clear ground that turns to slot 2 on hover or press but not on
  // selection; suppressed hover counts as none. Variant 3 is the one with a visible border width.
  const Case cases[] = {
      {0, false, false, false, false, s[14], s[14], 0, s[15]},
      {1, false, false, false, false, s[14], s[14], 0, s[15]},
      {2, false, false, false, false, s[2], s[13], 0, s[4]},
      {3, false, false, false, false, clear, s[13], t.hairlineWidth, s[4]},
      {3, false, false, true, false, clear, s[13], t.hairlineWidth, s[4]},
      {3, true, false, false, false, s[2], s[13], t.hairlineWidth, s[4]},
      {3, false, true, false, false, s[2], s[13], t.hairlineWidth, s[4]},
      {3, true, false, false, true, clear, s[13], t.hairlineWidth, s[4]},
      {4, false, false, true, false, clear, s[13], 0, s[4]},
      {4, true, false, false, false, s[2], s[13], 0, s[4]},
      {5, false, false, false, false, wash, s[16], 0, s[16]},
      {6, false, false, false, false, s[14], s[14], 0, s[15]},
      {7, true, true, true, false, s[14], s[14], 0, s[15]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << " hovered " << c.hovered << " pressed "
                                    << c.pressed << " selected " << c.selected);
    Widget w = contentWidget(WidgetKind::badge, 3, Rect{10, 20, 60, 20});
    w.text = "New";
    w.variant = c.variant;
    w.hovered = c.hovered;
    w.pressed = c.pressed;
    w.selected = c.selected;
    w.hoverSuppressed = c.suppressed;
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitBadgeWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
    // The stroke is written even when its width is 0, so the text stays the third command and
    // keeps slot 3 in every variant.
    ASSERT_EQ(canvas.kinds(), (std::vector<CK>{CK::fill_rounded_rect, CK::stroke_rect, CK::draw_text}));
    EXPECT_EQ(canvas.ids(), (std::vector<uint64_t>{3 * 16 + 1, 3 * 16 + 2, 3 * 16 + 3}));
    EXPECT_TRUE(sameColour(canvas.at(0).fillRoundedRect.paint.solid, c.fill));
    // Half of the frame's height of 20.
    EXPECT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, 10) << "a pill";
    EXPECT_TRUE(sameColour(canvas.at(1).strokeRect.stroke.paint.solid, c.border));
    EXPECT_EQ(canvas.at(1).strokeRect.stroke.width, c.width);
    EXPECT_TRUE(sameColour(canvas.at(2).drawText.color, c.ink));
  }
}

// Follows one widget through three setups: disabled, coloured by the theme's badge record, and
// with an icon. Later blocks build on the fields set before them.
TEST(ContentBadge, DisabledAndRecordFillsAndTheTextBox) {
  DesignTokens t = distinctTheme();
  const Color* s = t.colors.slots;
  Widget w = contentWidget(WidgetKind::badge, 0, Rect{0, 0, 80, 20});
  w.text = "Beta";
  w.variant = 5;
  w.disabled = 1;
  {
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitBadgeWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
    // Disabling replaces the wash of variant 5 and the ink, while the border keeps the variant's
    // colour.
    EXPECT_TRUE(sameColour(canvas.at(0).fillRoundedRect.paint.solid, s[27]));
    EXPECT_TRUE(sameColour(canvas.at(1).strokeRect.stroke.paint.solid, s[16])) << "border unchanged";
    EXPECT_TRUE(sameColour(canvas.at(2).drawText.color, s[5]));
    EXPECT_EQ(canvas.ids(), (std::vector<uint64_t>{0, 0, 0})) << "widget id 0 gives ids 0";
    // The text box: padding space_sm on each side, centred, size 13 - 1.
    const commands::DrawText& text = canvas.at(2).drawText;
    // The frame is 80 wide and space_sm is 8, so the text starts at 8 and has 80 - 2 * 8 = 64
    // left.
    EXPECT_EQ(text.origin.x, 8);
    EXPECT_EQ(text.layout.maxWidth, 64);
    EXPECT_EQ(text.layout.align, commands::TextAlign::center);
    EXPECT_EQ(text.size, 12);
  }
  // Record fills win in their states; the record's text replaces the ink.
  const Color pressed{0.1f, 0.2f, 0.3f, 1}, normal{0.4f, 0.5f, 0.6f, 1}, ink{0.7f, 0.8f, 0.9f, 1};
  // From here on the badge record of the theme holds values of its own, which take the place of
  // those that variant 5 would pick.
  t.badgeTokens.fillPressed = pressed;
  t.badgeTokens.fill = normal;
  t.badgeTokens.text = ink;
  t.badgeTokens.radius = 3;
  // Cleared so that the next checks meet the normal and pressed fills and not the disabled one.
  w.disabled = 0;
  w.size = 2;  // large: radius + 2, text 13
  for (const bool press : {false, true}) {
    w.pressed = press;
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitBadgeWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
    EXPECT_TRUE(sameColour(canvas.at(0).fillRoundedRect.paint.solid, press ? pressed : normal));
    EXPECT_TRUE(sameColour(canvas.at(2).drawText.color, ink));
    // The record's radius 3 plus the 2 of the large size.
    EXPECT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, 5);
    EXPECT_EQ(canvas.at(2).drawText.size, 13);
  }
  // An icon takes its box at the left padding and pushes the text after it.
  w.icon = "check";
  w.size = 0;
  ContentCanvas canvas;
  ASSERT_TRUE(widget_render::emitBadgeWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
  // The icon comes after the ground and the border and opens with a transform.
  ASSERT_EQ(canvas.at(2).kind(), CK::transform);
  // Taken from the end because the number of commands an icon needs depends on its drawing; the
  // text follows them.
  const commands::DrawText& text = canvas.commands().back().drawText;
  // The icon's box is the badge's small text size plus the theme's extra for icons. It and a gap
  // of 8 are taken from the text's width besides the two paddings.
  const float side = t.smallTextSize + t.iconSizeExtra;
  EXPECT_EQ(text.origin.x, 8 + side + 8);
  EXPECT_EQ(text.layout.maxWidth, 80 - 16 - side - 8);
}

// A badge always writes its ground and border, an empty frame too; the gap
// after its icon is space_sm as it stands, whatever the control size.
TEST(ContentBadge, AnEmptyFrameKeepsItsCommandsAndTheIconGapIsPlainSpaceSm) {
  const DesignTokens t = tokens::standardTheme();
  // One frame without any area and one with a width but no height. Without text or icon, exactly
  // the two base commands remain.
  for (const Rect frame : {Rect{5, 5, 0, 0}, Rect{5, 5, 40, 0}}) {
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitBadgeWidget(*canvas.writer, contentWidget(WidgetKind::badge, 2, frame),
                                               vorlin::test::paintStateOf(contentWidget(WidgetKind::badge, 2, frame)),
                                               t));
    EXPECT_EQ(canvas.kinds(), (std::vector<CK>{CK::fill_rounded_rect, CK::stroke_rect}));
  }
  // The theme is built in place with 3 as its third option, the control size.
  DesignTokens large;
  DesignTokens::theme(large, tokens::ThemeOptions{0, 0, 3, 0, 0});
  Widget w = contentWidget(WidgetKind::badge, 2, Rect{0, 0, 120, 20});
  w.icon = "check";
  w.text = "Beta";
  ContentCanvas canvas;
  ASSERT_TRUE(widget_render::emitBadgeWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), large));
  const commands::DrawText& text = canvas.commands().back().drawText;
  const float side = large.smallTextSize + large.iconSizeExtra;
  // Control size 3 takes the padding to 0, but not the gap.
  EXPECT_EQ(text.origin.x, side + large.spacing[tokens::kSpaceSm]);
}

TEST(ContentBadge, ExplicitRadiusIsClampedAndAFullWriterKeepsTheFill) {
  const DesignTokens t = tokens::standardTheme();
  struct Case {
    std::optional<float> radius;
    float want;
  };
  // The frame is 50 by 20, so no radius may exceed 10, half the shorter side. Negative and NaN
  // radii become 0, while infinity is limited to 10 like any other large value.
  for (const Case c : {Case{4.0f, 4}, Case{-3.0f, 0}, Case{kContentNaN, 0}, Case{kContentInf, 10}, Case{100.0f, 10}}) {
    Widget w = contentWidget(WidgetKind::badge, 1, Rect{0, 0, 50, 20});
    w.cornerRadius = c.radius;
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitBadgeWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
    EXPECT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, c.want) << *c.radius;
  }
  Widget w = contentWidget(WidgetKind::badge, 1, Rect{0, 0, 50, 20});
  w.text = "x";
  // Room for one command: the fill goes in, the border fails, and the text is not reached. What
  // was written before the failure stays, so a caller that needs all or nothing must deal with the
  // partial output itself.
  ContentCanvas one(1);
  const Status full = widget_render::emitBadgeWidget(*one.writer, w, vorlin::test::paintStateOf(w), t);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::DisplayListFull);
  EXPECT_EQ(one.kinds(), (std::vector<CK>{CK::fill_rounded_rect}));
}

TEST(ContentBadge, TheOutlineBorderIsSnappedToDevicePixels) {
  DesignTokens t = tokens::standardTheme();
  t.backingScale = 2;
  Widget w = contentWidget(WidgetKind::badge, 1, Rect{10, 10, 40, 20});
  // Variant 3, because the other variants have a border width of 0 and would show no snapping.
  w.variant = 3;
  ContentCanvas canvas;
  ASSERT_TRUE(widget_render::emitBadgeWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
  // A 1-point hairline at scale 2 is two device pixels: its centre line
  // sits half its width inside the frame.
  const Rect r = canvas.at(1).strokeRect.rect;
  // Half the 1-point width moves the left edge from 10 to 10.5, and the same on both sides takes
  // the width from 40 to 39.
  EXPECT_EQ(r.x, 10.5f);
  EXPECT_EQ(r.width, 39.0f);
}

// --- Avatars.

TEST(ContentAvatar, AnImageIsClippedToTheRoundFrameAndInitialsAreMuted) {
  // Covers both contents of an avatar: an image, and initials when there is no image id.
  const DesignTokens t = distinctTheme();
  const Color* s = t.colors.slots;
  Widget w = contentWidget(WidgetKind::avatar, 2, Rect{0, 0, 40, 40});
  w.imageId = 77;
  w.imageFit = 2;
  ContentCanvas canvas;
  ASSERT_TRUE(widget_render::emitAvatarWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
  // The image is drawn between the two clip commands and the border after them, so the clip cannot
  // cut the border.
  ASSERT_EQ(canvas.kinds(),
            (std::vector<CK>{CK::fill_rounded_rect, CK::push_clip, CK::draw_image, CK::pop_clip, CK::stroke_rect}));
  // Widget id 2 gives 32 plus the slot. The command that ends the clip carries no id, and the
  // border takes slot 4, not 5.
  EXPECT_EQ(canvas.ids(), (std::vector<uint64_t>{33, 34, 35, 0, 36}));
  EXPECT_TRUE(sameColour(canvas.at(0).fillRoundedRect.paint.solid, s[2]));
  // Half of 40 makes the square frame a circle. The image command carries the same radius as the
  // clip.
  EXPECT_EQ(canvas.at(1).pushClip.radii.topLeft, 20);
  EXPECT_EQ(canvas.at(2).drawImage.imageId, 77u);
  EXPECT_EQ(canvas.at(2).drawImage.radii.topLeft, 20);
  EXPECT_EQ(canvas.at(2).drawImage.fit, commands::ImageFit::cover);
  EXPECT_TRUE(sameColour(canvas.at(4).strokeRect.stroke.paint.solid, s[13]));

  // Without an image the text is painted instead. The explicit background must then win over slot
  // 2.
  w.imageId = 0;
  w.text = "AB";
  w.background = Color{1, 0, 0, 1};
  // All three states at once must leave the result unchanged, unlike the badge variants that react
  // to hover.
  for (const bool hot : {false, true}) {
    w.hovered = w.pressed = w.selected = hot;
    ContentCanvas initials;
    ASSERT_TRUE(widget_render::emitAvatarWidget(*initials.writer, w, vorlin::test::paintStateOf(w), t));
    ASSERT_EQ(initials.kinds(), (std::vector<CK>{CK::fill_rounded_rect, CK::draw_text, CK::stroke_rect}));
    EXPECT_TRUE(sameColour(initials.at(0).fillRoundedRect.paint.solid, Color{1, 0, 0, 1})) << "explicit wins";
    EXPECT_TRUE(sameColour(initials.at(1).drawText.color, s[5]));
    // The initials get the full frame width with no padding and are centred by the layout.
    EXPECT_EQ(initials.at(1).drawText.layout.maxWidth, 40);
    EXPECT_EQ(initials.at(1).drawText.origin.x, 0);
    EXPECT_EQ(initials.at(1).drawText.layout.align, commands::TextAlign::center);
  }
}

// --- Images.

TEST(ContentImage, ACoverImageIsClippedSquareAndAMissingOneDrawsNothing) {
  // One widget is changed step by step: a cover image, then contain, then frames that cannot be
  // painted, and finally no image.
  Widget w = contentWidget(WidgetKind::image, 5, Rect{0, 0, 30, 20});
  w.imageId = 9;
  w.imageFit = 2;
  // Deliberately above 1, to show the clamp.
  w.imageOpacity = 3;
  w.imageSampling = 0;
  w.imageSource = Rect{1, 2, 3, 4};
  ContentCanvas canvas;
  ASSERT_TRUE(
      widget_render::emitImageWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens::standardTheme()));
  ASSERT_EQ(canvas.kinds(), (std::vector<CK>{CK::push_clip, CK::draw_image, CK::pop_clip}));
  // Slot numbers do not follow the paint order: the clip comes first but has slot 2, and the image
  // has slot 1.
  EXPECT_EQ(canvas.at(0).objectId(), 5u * 16 + 2);
  EXPECT_EQ(canvas.at(0).pushClip.radii.topLeft, 0);
  const commands::DrawImage& image = canvas.at(1).drawImage;
  EXPECT_EQ(image.objectId, 5u * 16 + 1);
  EXPECT_EQ(image.opacity, 1) << "clamped";
  EXPECT_TRUE(image.source.present);
  EXPECT_EQ(image.source.rect.width, 3);
  EXPECT_EQ(image.sampling, commands::ImageSampling::nearest);

  // Contain stays within the frame, so the two clip commands are not needed.
  w.imageFit = 1;
  ContentCanvas contain;
  ASSERT_TRUE(
      widget_render::emitImageWidget(*contain.writer, w, vorlin::test::paintStateOf(w), tokens::standardTheme()));
  EXPECT_EQ(contain.kinds(), (std::vector<CK>{CK::draw_image}));

  // A zero width, a zero height and a NaN position each leave no usable frame. The painter still
  // reports success, since painting nothing is not an error.
  for (const Rect frame : {Rect{0, 0, 0, 20}, Rect{0, 0, 20, 0}, Rect{kContentNaN, 0, 20, 20}}) {
    w.frame = frame;
    ContentCanvas none;
    ASSERT_TRUE(
        widget_render::emitImageWidget(*none.writer, w, vorlin::test::paintStateOf(w), tokens::standardTheme()));
    EXPECT_TRUE(none.commands().empty());
  }
  // Back to a good frame, so that the missing image id is the sole reason for the empty output.
  w.frame = Rect{0, 0, 20, 20};
  w.imageId = 0;
  ContentCanvas none;
  ASSERT_TRUE(widget_render::emitImageWidget(*none.writer, w, vorlin::test::paintStateOf(w), tokens::standardTheme()));
  EXPECT_TRUE(none.commands().empty());
}

// --- Media surfaces.

// The placeholder rule computed here from the floor's wyhash alone.
Color placeholderByRule(uint64_t handle) {
  uint8_t bytes[8];
  // Lowest byte first by shifting, which gives the same hash on hosts of any byte order.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(handle >> (8 * i));
  const uint64_t k = wyhash(std::span<const uint8_t>(bytes, 8), 0) & 0xFFFFFFFFu;
  // Each channel takes the low six bits of one hash byte and sets bit 6, which keeps it between 64
  // and 127 of 255: a dark, never black colour. A byte with low bits 22 gives 64 + 22 = 86, or
  // 0x56.
  return Color{static_cast<float>(((k >> 0) & 63) | 64) / 255.0f, static_cast<float>(((k >> 8) & 63) | 64) / 255.0f,
               static_cast<float>(((k >> 16) & 63) | 64) / 255.0f, 1};
}

TEST(ContentMedia, ThePlaceholderOfHandle0x1234Is567C7D) {
  const Color c = widget_render::mediaSurfacePlaceholderColor(0x1234);
  // Multiplying by 255 and rounding undoes the division and gives back the whole byte.
  EXPECT_EQ(std::lround(c.r * 255), 0x56);
  EXPECT_EQ(std::lround(c.g * 255), 0x7C);
  EXPECT_EQ(std::lround(c.b * 255), 0x7D);
  EXPECT_EQ(c.a, 1);
  // The last value has every bit but the top one set. The top bit is left out because the painter
  // sets it itself in the image id it draws.
  for (const uint64_t handle : {uint64_t{1}, uint64_t{0xDEADBEEF}, ~uint64_t{0} >> 1}) {
    EXPECT_TRUE(sameColour(widget_render::mediaSurfacePlaceholderColor(handle), placeholderByRule(handle)));
  }
}

// The case with bars: a full ground, the placeholder on the inner square and the image above it.
TEST(ContentMedia, ContainWithASquareAspectLetterboxesIntoTheCentredSquare) {
  Widget w = contentWidget(WidgetKind::media_surface, 6, Rect{10, 20, 160, 90});
  w.imageId = 0x1234;
  w.imageFit = 1;
  // Only the ratio counts; 4 to 4 is a square. In a frame of 160 by 90 it fits as 90 by 90,
  // leaving (160 - 90) / 2 = 35 on each side, so the inner square starts at 10 + 35 = 45.
  w.mediaAspect = MediaAspect{4, 4};
  w.cornerRadius = 20;
  // Set to prove that a media surface ignores it; an ordinary image would pass it on.
  w.imageSource = Rect{0, 0, 5, 5};
  ContentCanvas canvas;
  ASSERT_TRUE(
      widget_render::emitMediaSurfaceWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens::standardTheme()));
  ASSERT_EQ(canvas.kinds(), (std::vector<CK>{CK::fill_rounded_rect, CK::fill_rounded_rect, CK::draw_image}));
  // The black ground takes slot 1, so the placeholder moves to slot 4. The image keeps slot 2.
  EXPECT_EQ(canvas.ids(), (std::vector<uint64_t>{6 * 16 + 1, 6 * 16 + 4, 6 * 16 + 2}));
  EXPECT_TRUE(sameColour(canvas.at(0).fillRoundedRect.paint.solid, Color{0, 0, 0, 1}));
  EXPECT_TRUE(rectNear(canvas.at(0).fillRoundedRect.rect, Rect{10, 20, 160, 90}));
  EXPECT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, 20);
  EXPECT_TRUE(rectNear(canvas.at(1).fillRoundedRect.rect, Rect{45, 20, 90, 90}));
  EXPECT_TRUE(sameColour(canvas.at(1).fillRoundedRect.paint.solid, placeholderByRule(0x1234)));
  // Bars of 35: the inner radius is 20 - 17.5.
  EXPECT_EQ(canvas.at(1).fillRoundedRect.radii.topLeft, 2.5f);
  const commands::DrawImage& image = canvas.at(2).drawImage;
  // The handle with bit 63 set, here 0x8000000000001234. The placeholder colour is still computed
  // from the bare handle.
  EXPECT_EQ(image.imageId, uint64_t{0x1234} | (uint64_t{1} << 63));
  EXPECT_TRUE(rectNear(image.dest, Rect{45, 20, 90, 90}));
  // The destination already has the right proportions, so stretching the picture to it distorts
  // nothing.
  EXPECT_EQ(image.fit, commands::ImageFit::stretch);
  EXPECT_FALSE(image.source.present) << "the whole frame";
  EXPECT_EQ(image.radii.topLeft, 2.5f);
}

TEST(ContentMedia, WithoutBarsThePlaceholderTakesSlotOneAndCoverClips) {
  struct Case {
    std::string name;
    uint8_t fit;
    std::optional<MediaAspect> aspect;
    Rect frame;
    std::vector<CK> kinds;
    Rect dest;
  };
  // An aspect that is unknown, zero or NaN cannot be fitted, and the surface then fills the frame
  // as if it had no bars. A negative width is turned around: 160 with width -160 becomes 0 with
  // width 160. In the tall frame 2 to 1 gives 100 by 50, placed (200 - 50) / 2 = 75 down.
  const Case cases[] = {
      {"contain, aspect unknown",
       1,
       std::nullopt,
       {0, 0, 160, 90},
       {CK::fill_rounded_rect, CK::draw_image},
       {0, 0, 160, 90}},
      {"contain, same aspect",
       1,
       MediaAspect{16, 9},
       {0, 0, 160, 90},
       {CK::fill_rounded_rect, CK::draw_image},
       {0, 0, 160, 90}},
      {"contain, zero aspect",
       1,
       MediaAspect{0, 9},
       {0, 0, 160, 90},
       {CK::fill_rounded_rect, CK::draw_image},
       {0, 0, 160, 90}},
      {"contain, NaN aspect",
       1,
       MediaAspect{kContentNaN, 9},
       {0, 0, 160, 90},
       {CK::fill_rounded_rect, CK::draw_image},
       {0, 0, 160, 90}},
      {"cover",
       2,
       MediaAspect{1, 1},
       {0, 0, 160, 90},
       {CK::fill_rounded_rect, CK::push_clip, CK::draw_image, CK::pop_clip},
       {0, 0, 160, 90}},
      {"negative width", 0, std::nullopt, {160, 0, -160, 90}, {CK::fill_rounded_rect, CK::draw_image}, {0, 0, 160, 90}},
      {"tall frame",
       1,
       MediaAspect{2, 1},
       {0, 0, 100, 200},
       {CK::fill_rounded_rect, CK::fill_rounded_rect, CK::draw_image},
       {0, 75, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Widget w = contentWidget(WidgetKind::media_surface, 1, c.frame);
    w.imageId = 5;
    w.imageFit = c.fit;
    w.mediaAspect = c.aspect;
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitMediaSurfaceWidget(*canvas.writer, w, vorlin::test::paintStateOf(w),
                                                      tokens::standardTheme()));
    ASSERT_EQ(canvas.kinds(), c.kinds);
    // Two fills in a row mean a ground with the placeholder on top, so the placeholder is the
    // second command. Otherwise it is the first.
    const size_t placeholder = c.kinds.size() == 3 && c.kinds[1] == CK::fill_rounded_rect ? 1 : 0;
    // Widget id 1 gives 16 plus slot 4 when there are bars, or 16 plus slot 1 when the placeholder
    // is itself the ground.
    EXPECT_EQ(canvas.at(placeholder).objectId(), placeholder == 1 ? 20u : 17u);
    EXPECT_TRUE(rectNear(canvas.at(placeholder).fillRoundedRect.rect, c.dest));
    if (c.fit == 2) {
      // Slot 3 belongs to the cover clip.
      EXPECT_EQ(canvas.at(1).objectId(), 19u);
    }
  }
}

TEST(ContentMedia, DegenerateFramesAndRadiiPaintNothingOrClamp) {
  Widget w = contentWidget(WidgetKind::media_surface, 1, Rect{0, 0, 40, 20});
  w.imageId = 5;
  // The height of -0.0f compares equal to zero and must count as empty. An infinite width is
  // rejected and not clamped, as no centre or ratio could be computed from it.
  for (const Rect frame :
       {Rect{0, 0, 0, 20}, Rect{0, 0, 20, -0.0f}, Rect{kContentNaN, 0, 20, 20}, Rect{0, 0, kContentInf, 20}}) {
    w.frame = frame;
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitMediaSurfaceWidget(*canvas.writer, w, vorlin::test::paintStateOf(w),
                                                      tokens::standardTheme()));
    EXPECT_TRUE(canvas.commands().empty());
  }
  w.frame = Rect{0, 0, 40, 20};
  for (const float radius : {-1.0f, kContentNaN, kContentInf, 1e30f}) {
    w.cornerRadius = radius;
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitMediaSurfaceWidget(*canvas.writer, w, vorlin::test::paintStateOf(w),
                                                      tokens::standardTheme()));
    const float r = canvas.at(0).fillRoundedRect.radii.topLeft;
    // The bound is half the height of 20. Written as two ordered comparisons, the check also fails
    // for a NaN result.
    EXPECT_TRUE(r >= 0 && r <= 10) << radius;
  }
  w.imageId = 0;
  ContentCanvas none;
  ASSERT_TRUE(
      widget_render::emitMediaSurfaceWidget(*none.writer, w, vorlin::test::paintStateOf(w), tokens::standardTheme()));
  EXPECT_TRUE(none.commands().empty());
}

// --- Icons.

TEST(ContentIcon, NameThenTextAsANameThenAGlyphThenNothing) {
  // Goes through the fallbacks for a widget without an icon name: its text is first tried as the
  // name of an icon and, if none is found, drawn as a glyph.
  const DesignTokens t = distinctTheme();
  Widget w = contentWidget(WidgetKind::icon, 4, Rect{0, 0, 40, 20});
  {
    ContentCanvas none;
    ASSERT_TRUE(widget_render::emitIconWidget(*none.writer, w, vorlin::test::paintStateOf(w), t));
    EXPECT_TRUE(none.commands().empty()) << "neither name nor text";
  }
  // The text alone names a known icon here; the icon field is still empty.
  w.text = "check";
  {
    ContentCanvas named;
    ASSERT_TRUE(widget_render::emitIconWidget(*named.writer, w, vorlin::test::paintStateOf(w), t));
    // A vector icon needs several commands, and their exact number depends on its drawing, so just
    // a lower bound is checked.
    ASSERT_GE(named.commands().size(), 3u);
    EXPECT_EQ(named.at(0).kind(), CK::transform);
    EXPECT_EQ(named.at(1).objectId(), widget_render_controls::vectorIconObjectId(4, 1, 0, true));
  }
  // Not the name of an icon, so it must come out as text.
  w.text = "W";
  w.disabled = 1;
  ContentCanvas glyph;
  ASSERT_TRUE(widget_render::emitIconWidget(*glyph.writer, w, vorlin::test::paintStateOf(w), t));
  ASSERT_EQ(glyph.kinds(), (std::vector<CK>{CK::draw_text}));
  const commands::DrawText& d = glyph.at(0).drawText;
  EXPECT_EQ(d.objectId, 4u * 16 + 1);
  // Without a layout there is no alignment to rely on, so the painter centres the glyph itself
  // from the estimated advance.
  EXPECT_FALSE(d.hasLayout);
  EXPECT_EQ(d.size, 10);
  const float advance = text_metrics::estimateTextAdvanceForBytes(t.font, "W", 10);
  EXPECT_FLOAT_EQ(d.origin.x, (40 - advance) / 2);
  // A line box of 12.5 is centred in the height of 20 and starts at 3.75; the baseline is 10 below
  // that, at 13.75.
  EXPECT_FLOAT_EQ(d.origin.y, (20 - 12.5f) / 2 + 10);
  EXPECT_TRUE(sameColour(d.color, t.colors.slots[5]));
}

// --- Text.

TEST(ContentText, TheEllipsisClipBracketsTheTextAndTheWidthGrowsByADevicePixel) {
  // Compares the same text twice: first with ellipsis, snapping and a valid scale, then with all
  // three turned off.
  DesignTokens t = tokens::standardTheme();
  t.backingScale = 2;
  t.snapTextOrigin = 1;
  Widget w = contentWidget(WidgetKind::text, 7, Rect{3, 31.25f, 100, 17.5f});
  w.text = "Hello";
  ContentCanvas canvas;
  ASSERT_TRUE(widget_render::emitTextWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
  // The ellipsis is the widget's default overflow here, since the test sets none. The clip must be
  // closed after the text, or it would cut whatever is painted next.
  ASSERT_EQ(canvas.kinds(), (std::vector<CK>{CK::push_clip, CK::draw_text, CK::pop_clip}));
  EXPECT_EQ(canvas.at(0).objectId(), 7u * 16 + 9);
  const commands::DrawText& d = canvas.at(1).drawText;
  EXPECT_EQ(d.objectId, 7u * 16 + 1);
  // At scale 2 the baseline lies at 90.5 device pixels; it is rounded up to 91, which is 45.5
  // points.
  EXPECT_EQ(d.origin.y, 45.5f) << "45.25 snapped at scale 2";
  // One device pixel at scale 2 is half a point, added to the frame's 100.
  EXPECT_EQ(d.layout.maxWidth, 100.5f);
  EXPECT_EQ(d.layout.overflow, commands::TextOverflow::ellipsis);
  EXPECT_EQ(d.layout.wrap, commands::TextWrap::none);

  // Clipping text, an invalid scale, no snapping: no clip, no extra width.
  w.textOverflow = 1;
  w.textAlign = 2;
  // The scale itself is still 2; the flag alone makes the painter disregard it, and the extra
  // device pixel goes away.
  t.backingScaleValid = 0;
  t.snapTextOrigin = 0;
  ContentCanvas plain;
  ASSERT_TRUE(widget_render::emitTextWidget(*plain.writer, w, vorlin::test::paintStateOf(w), t));
  ASSERT_EQ(plain.kinds(), (std::vector<CK>{CK::draw_text}));
  EXPECT_EQ(plain.at(0).drawText.origin.y, 45.25f);
  EXPECT_EQ(plain.at(0).drawText.layout.maxWidth, 100);
  EXPECT_EQ(plain.at(0).drawText.layout.align, commands::TextAlign::end);
}

// The size field picks a font size relative to the theme's text size or one of its larger styles.
// The second half ranks the ink: disabled over explicit colour over the theme's slot 4.
TEST(ContentText, SizeStepsColoursAndEmptyText) {
  DesignTokens t = distinctTheme();
  struct Case {
    uint8_t size;
    float want;
  };
  for (const Case c : {Case{0, t.textSize}, Case{1, t.textSize - 1}, Case{2, t.textSize + 1},
                       Case{4, t.headingTextSize}, Case{5, t.displayTextSize}}) {
    Widget w = contentWidget(WidgetKind::text, 1, Rect{0, 0, 100, 60});
    w.text = "x";
    w.size = c.size;
    // Clipping overflow writes no clip commands, so the text is command 0.
    w.textOverflow = 1;
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitTextWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
    EXPECT_EQ(canvas.at(0).drawText.size, c.want) << int(c.size);
    EXPECT_TRUE(sameColour(canvas.at(0).drawText.color, t.colors.slots[4]));
  }
  Widget w = contentWidget(WidgetKind::text, 1, Rect{0, 0, 100, 20});
  w.text = "x";
  w.textOverflow = 1;
  w.textColor = Color{1, 0, 0, 1};
  ContentCanvas explicitInk;
  ASSERT_TRUE(widget_render::emitTextWidget(*explicitInk.writer, w, vorlin::test::paintStateOf(w), t));
  EXPECT_TRUE(sameColour(explicitInk.at(0).drawText.color, Color{1, 0, 0, 1}));
  // The explicit colour is still set, yet the muted slot 5 must win.
  w.disabled = 1;
  ContentCanvas muted;
  ASSERT_TRUE(widget_render::emitTextWidget(*muted.writer, w, vorlin::test::paintStateOf(w), t));
  EXPECT_TRUE(sameColour(muted.at(0).drawText.color, t.colors.slots[5]));
  // Empty text ends before anything is written.
  w.text = "";
  ContentCanvas empty;
  ASSERT_TRUE(widget_render::emitTextWidget(*empty.writer, w, vorlin::test::paintStateOf(w), t));
  EXPECT_TRUE(empty.commands().empty());
}

// --- The data row's wash.

TEST(ContentRowWash, TheWashFollowsTheRowsStateAndATransparentOneAppendsNothing) {
  // Covers just the ground of a data row, which is at most one fill.
  const DesignTokens t = distinctTheme();
  struct Case {
    bool hovered, pressed, selected, suppressed;
    // No slot means that no command is expected, not a transparent one.
    std::optional<uint8_t> slot;
  };
  // Press and selection both give slot 3 and win over hover, which gives slot 2. Suppression
  // removes hover alone: in the last row the selection still paints.
  const Case cases[] = {{false, false, false, false, std::nullopt},
                        {true, false, false, false, 2},
                        {true, false, false, true, std::nullopt},
                        {false, true, false, false, 3},
                        {false, false, true, false, 3},
                        {true, false, true, true, 3}};
  for (const Case& c : cases) {
    Widget w = contentWidget(WidgetKind::data_row, 8, Rect{0, 10, 200, 28});
    w.hovered = c.hovered;
    w.pressed = c.pressed;
    w.selected = c.selected;
    w.hoverSuppressed = c.suppressed;
    ContentCanvas canvas;
    ASSERT_TRUE(widget_render::emitDataRowWidgetWash(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
    if (!c.slot) {
      EXPECT_TRUE(canvas.commands().empty());
      continue;
    }
    ASSERT_EQ(canvas.kinds(), (std::vector<CK>{CK::fill_rect}));
    EXPECT_EQ(canvas.at(0).objectId(), 8u * 16 + 1);
    EXPECT_TRUE(sameColour(canvas.at(0).fillRect.paint.solid, t.colors.slots[*c.slot]));
    EXPECT_TRUE(rectNear(canvas.at(0).fillRect.rect, Rect{0, 10, 200, 28}));
  }
  Widget w = contentWidget(WidgetKind::data_row, 8, Rect{0, 10, 200, 28});
  // Needed for the failure below: a row without a wash appends nothing and would succeed even with
  // a writer that has no room.
  w.selected = 1;
  ContentCanvas none(0);
  const Status full = widget_render::emitDataRowWidgetWash(*none.writer, w, vorlin::test::paintStateOf(w), t);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::DisplayListFull);
}

// --- Degenerate input across the painters.

TEST(ContentDegenerate, NonFiniteAndNegativeValuesPaintNothingOrStayFinite) {
  // Runs seven painters against five bad numbers, in each of the four frame fields and under five
  // scales, 700 combinations in all.
  const float bad[] = {kContentNaN, kContentInf, -kContentInf, -5.0f, 0.0f};
  const WidgetKind kinds[] = {WidgetKind::badge, WidgetKind::avatar, WidgetKind::image,   WidgetKind::media_surface,
                              WidgetKind::icon,  WidgetKind::text,   WidgetKind::data_row};
  for (const WidgetKind kind : kinds) {
    for (const float v : bad) {
      for (int field = 0; field < 4; ++field) {
        for (const float scale : {1.0f, kContentNaN, -2.0f, 0.0f, kContentInf}) {
          // Built anew in the innermost loop, as is the widget, so no bad value carries over into
          // the next combination.
          DesignTokens t = tokens::standardTheme();
          t.backingScale = scale;
          t.snapTextOrigin = 1;
          Widget w = contentWidget(kind, 3, Rect{10, 10, 50, 30});
          // Lets the loop reach the four frame fields by index; exactly one of them is spoiled at
          // a time.
          float* slots[] = {&w.frame.x, &w.frame.y, &w.frame.width, &w.frame.height};
          *slots[field] = v;
          w.text = "Ab";
          // Other kinds get no icon, so the badge goes on to its text.
          w.icon = kind == WidgetKind::icon ? "check" : "";
          w.imageId = 4;
          w.imageFit = 1;
          w.mediaAspect = MediaAspect{1, 1};
          // The radius and the opacity take the bad value along with the frame field, so they are
          // also tried with frames that are spoiled in different places.
          w.cornerRadius = v;
          w.imageOpacity = v;
          // Without a state the data row would append no wash and the checks below would have
          // nothing to look at.
          w.selected = 1;
          ContentCanvas canvas;
          Status s;
          switch (kind) {
            case WidgetKind::badge:
              s = widget_render::emitBadgeWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
              break;
            case WidgetKind::avatar:
              s = widget_render::emitAvatarWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
              break;
            case WidgetKind::image:
              s = widget_render::emitImageWidget(*canvas.writer, w, vorlin::test::paintStateOf(w),
                                                 tokens::standardTheme());
              break;
            case WidgetKind::media_surface:
              s = widget_render::emitMediaSurfaceWidget(*canvas.writer, w, vorlin::test::paintStateOf(w),
                                                        tokens::standardTheme());
              break;
            case WidgetKind::icon:
              s = widget_render::emitIconWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
              break;
            case WidgetKind::text:
              s = widget_render::emitTextWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
              break;
            default:
              s = widget_render::emitDataRowWidgetWash(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
              break;
          }
          // Bad numbers are no error for a painter; a failure is kept for cases such as a full
          // writer.
          ASSERT_TRUE(s) << widgetKindName(kind);
          for (const CanvasCommand& c : canvas.commands()) {
            const commands::OptionalRect b = c.bounds();
            // Some commands report no bounds, and for them there is nothing to measure.
            if (!b.present) continue;
            EXPECT_TRUE(std::isfinite(b.rect.x) && std::isfinite(b.rect.y) && std::isfinite(b.rect.width) &&
                        std::isfinite(b.rect.height))
                << widgetKindName(kind) << " value " << v << " field " << field;
            // A negative size must have been turned around or dropped before a command is written.
            EXPECT_GE(b.rect.width, 0);
            EXPECT_GE(b.rect.height, 0);
          }
        }
      }
    }
  }
}

}  // namespace vorlin::test::widget_render_content_tests
