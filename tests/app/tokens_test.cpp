// Effective tokens: the precedence of the app's hook, its fixed tokens and
// the theme; the accent step in light and dark appearance; the backing
// scale; the warning line's two forms.
#include <gtest/gtest.h>

#include <cmath>

#include "app/harness.hpp"

namespace vorlin::test::ui_app_tokens {

using namespace ui_app_harness;
using commands::Color;

// These are positions in the slots array, so a reordering of the colour tokens has to be matched
// here or the tests compare the wrong colours.
constexpr size_t kAccent = 14, kAccentText = 15, kFocusRing = 24;

::testing::AssertionResult near(Color got, Color want, float tolerance = 0.002f) {
  const float g[4] = {got.r, got.g, got.b, got.a};
  const float w[4] = {want.r, want.g, want.b, want.a};
  for (int i = 0; i < 4; ++i) {
    // The negated comparison makes a NaN difference fail, where a plain greater-than test would
    // let it pass. A tolerance of 0 demands equal channels.
    if (!(std::fabs(g[i] - w[i]) <= tolerance)) {
      return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                           << "), want (" << want.r << ", " << want.g << ", " << want.b << ", "
                                           << want.a << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Compared with tolerance 0 below, so it has to come out as the very same floats that the accent
// step stores.
const Color kNearBlack{10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1};
const Color kWhite{1, 1, 1, 1};

TEST(UiAppAccent, RowsOfTheAccentStep) {
  struct Case {
    const char* name;
    Color accent;
    bool dark;
    Color text, ring;
  };
  // In light rows the ring is the accent itself. In dark rows a saturated accent is muted: yellow
  // (1, 1, 0) becomes (0.75, 0.75, 0.25). Red would become (0.75, 0.25, 0.25), but its luminance
  // of about 0.151 is below the 0.158 needed, so it ends slightly lighter. Alpha carries over to
  // the ring and does not affect the text colour.
  const Case cases[] = {
      {"black, light", {0, 0, 0, 1}, false, kWhite, {0, 0, 0, 1}},
      {"yellow, dark", {1, 1, 0, 1}, true, kNearBlack, {0.75f, 0.75f, 0.25f, 1}},
      {"red, dark", {1, 0, 0, 1}, true, kNearBlack, {0.755f, 0.266f, 0.266f, 1}},
      {"blue, dark", {0, 0, 1, 1}, true, kWhite, {0.25f, 0.25f, 0.75f, 1}},
      {"grey, dark", {0.5f, 0.5f, 0.5f, 1}, true, kNearBlack, {0.5f, 0.5f, 0.5f, 1}},
      {"red at half alpha, light", {1, 0, 0, 0.5f}, false, kNearBlack, {1, 0, 0, 0.5f}},
      {"blue at a quarter alpha, dark", {0, 0, 1, 0.25f}, true, kWhite, {0.25f, 0.25f, 0.75f, 0.25f}},
  };
  for (const Case& c : cases) {
    tokens::ColorTokens colors;
    tokens::ColorTokens::theme(colors, c.dark, false);
    ua::applyAccent(colors, c.accent, c.dark);
    // Accent and text must match exactly; only the ring is computed, so it gets the default
    // tolerance.
    EXPECT_TRUE(near(colors.slots[kAccent], c.accent, 0)) << c.name;
    EXPECT_TRUE(near(colors.slots[kAccentText], c.text, 0)) << c.name;
    EXPECT_TRUE(near(colors.slots[kFocusRing], c.ring)) << c.name;
  }
}

TEST(UiAppAccent, TheLightenedRedReachesTheNeededContrastAndNoMore) {
  tokens::ColorTokens colors;
  ua::applyAccent(colors, {1, 0, 0, 1}, true);
  const float reference = ua::relativeLuminance({38 / 255.0f, 38 / 255.0f, 38 / 255.0f, 1});
  // For red this is (0.2126 + 0.05) / (0.0194 + 0.05), about 3.79, so the cap of 3 applies.
  const float target = std::fmin((ua::relativeLuminance({1, 0, 0, 1}) + 0.05f) / (reference + 0.05f), 3.0f);
  // The contrast ratio solved for the lighter luminance, plus a small margin: 0.0694 * 3 - 0.05 +
  // 0.0001 is about 0.158.
  const float needed = (reference + 0.05f) * target - 0.05f + 0.0001f;
  const float got = ua::relativeLuminance(colors.slots[kFocusRing]);
  EXPECT_GE(got, needed);
  // The upper bound catches a ring lightened further than the contrast calls for.
  EXPECT_LT(got, needed + 0.001f);
}

TEST(UiAppAccent, AnAccentThatIsNoNumberStaysWhatItIs) {
  tokens::ColorTokens colors;
  const Color nan{std::nanf(""), 0, 1, 1};
  ua::applyAccent(colors, nan, true);
  EXPECT_TRUE(std::isnan(colors.slots[kFocusRing].r));
  // Blue still at 1 shows that the ring is the unmodified accent; the muting seen in the dark rows
  // would have lowered it.
  EXPECT_EQ(colors.slots[kFocusRing].b, 1);
}

TEST(UiAppAccent, IncreasedContrastKeepsTheThemeColours) {
  tokens::DesignTokens plain, accented;
  ua::themeTokens(plain, {.dark = 1, .increaseContrast = 1}, 0, std::nullopt);
  // The two calls differ only in the accent, so any differing slot would come from it.
  ua::themeTokens(accented, {.dark = 1, .increaseContrast = 1}, 0, Color{1, 0, 0, 1});
  for (size_t i = 0; i < tokens::kColorTokenCount; ++i) {
    EXPECT_TRUE(near(accented.colors.slots[i], plain.colors.slots[i], 0)) << i;
  }
}

void hookTokens(tokens::DesignTokens& out, const CounterModel&) {
  tokens::DesignTokens::theme(out, {});
  out.textSize = 99;
  // Differs from the frame's scale of 3, so the test can tell whether the loop's value replaces
  // it.
  out.backingScale = 7;
}

using UiAppTokens = LoopFixture;

TEST_F(UiAppTokens, TheHookWinsOverFixedTokensAndTheScaleIsAlwaysTheLoops) {
  auto options = counterOptions();
  options.hasStaticTokens = 1;
  options.staticTokens.textSize = 55;
  options.appTokens = &hookTokens;
  start(options);
  ASSERT_TRUE(frame(320, 240, 3));
  tokens::DesignTokens t;
  app->effectiveTokens(t);
  EXPECT_EQ(t.textSize, 99);
  EXPECT_EQ(t.backingScale, 3.0f);
  // Without the hook, the fixed tokens, again with the loop's scale.
  app->options.appTokens = nullptr;
  // The options are read on each call, so clearing the hook after the start takes effect at once.
  // The reused t still holds 99 until this call overwrites it.
  app->effectiveTokens(t);
  EXPECT_EQ(t.textSize, 55);
  EXPECT_EQ(t.backingScale, 3.0f);
}

TEST_F(UiAppTokens, TheThemeTakesTheAppearanceAndTheAccent) {
  auto options = counterOptions();
  options.hasAccent = 1;
  options.accent = {1, 0, 0, 1};
  start(options);
  tokens::DesignTokens t;
  app->effectiveTokens(t);
  EXPECT_TRUE(near(t.colors.slots[kAccent], {1, 0, 0, 1}, 0));
  EXPECT_TRUE(near(t.colors.slots[kFocusRing], {1, 0, 0, 1}, 0));
  // No frame has run, so the scale is still its initial 1.
  EXPECT_EQ(t.backingScale, 1.0f);
  app->state.appearance.increaseContrast = 1;
  app->effectiveTokens(t);
  tokens::DesignTokens plain;
  tokens::DesignTokens::theme(plain, {.highContrast = 1});
  EXPECT_TRUE(near(t.colors.slots[kAccent], plain.colors.slots[kAccent], 0));
}

TEST(UiAppWarning, PlainAndColouredForms) {
  char line[256];
  const size_t plain = ua::formatWarning("status item install failed: TrayFieldTooLarge", false, line);
  EXPECT_EQ(std::string_view(line, plain), "warning(omber_ui_app): status item install failed: TrayFieldTooLarge");
  const size_t coloured = ua::formatWarning("x", true, line);
  EXPECT_EQ(std::string_view(line, coloured), "\x1b[33m\x1b[1mwarning\x1b[0m\x1b[2m\x1b[1m(omber_ui_app): \x1b[0mx");
  // A short buffer cuts the line, never overruns it.
  char tiny[8];
  // The result is the count of characters written, here 8, not the length the whole line would
  // have needed.
  EXPECT_EQ(ua::formatWarning("long message", false, tiny), sizeof tiny);
}

TEST(UiAppViewport, InsetsOfTheMainSurface) {
  Headless h;
  h.rt->lastSurface.windowId = 1;
  // Both arrays run top, right, bottom, left.
  float safe[4] = {20, 0, 10, 4};
  float keyboard[4] = {0, 0, 100, 0};
  std::copy(safe, safe + 4, h.rt->lastSurface.safeAreaInsets);
  std::copy(keyboard, keyboard + 4, h.rt->lastSurface.keyboardInsets);
  // Leading (left, top) = (4, 20), trailing (right, bottom) = (0, 100).
  Rect v = ua::mainViewport(*h.rt, 1, 320, 240, false);
  EXPECT_EQ(v.x, 4);
  EXPECT_EQ(v.y, 20);
  EXPECT_EQ(v.width, 316);
  // The larger inset of each side counts, not the sum: 240 - 20 - max(10, 100) = 120.
  EXPECT_EQ(v.height, 120);
  // An app under the chrome keeps only what the keyboard adds.
  v = ua::mainViewport(*h.rt, 1, 320, 240, true);
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0);
  EXPECT_EQ(v.width, 320);
  // The keyboard adds 100 - 10 = 90 beyond the safe area, which leaves 240 - 90 = 150.
  EXPECT_EQ(v.height, 150);
  // Other windows: the whole surface; NaN sizes give an empty viewport.
  v = ua::mainViewport(*h.rt, 2, 320, 240, false);
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  v = ua::mainViewport(*h.rt, 2, std::nanf(""), 240, false);
  EXPECT_EQ(v.width, 0);
}

}  // namespace vorlin::test::ui_app_tokens
