// A transparent window's surface premultiplies straight RGBA on the way to
// its texture: every colour byte with every alpha against the rule's own
// division, whether a pixel falls in the four-pixel body or the tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "host/surface_view.hpp"

namespace vorlin::test::surface_premultiply_test {

TEST(SurfacePremultiply, EveryColourWithEveryAlphaMatchesTheRule) {
  // Pixel c * 256 + a: colours c, 255 - c and c ^ 0x5A under alpha a.
  std::vector<uint8_t> straight;
  for (uint32_t c = 0; c < 256; ++c) {
    for (uint32_t a = 0; a < 256; ++a) {
      straight.insert(straight.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                                       static_cast<uint8_t>(c ^ 0x5A), static_cast<uint8_t>(a)});
    }
  }
  const auto rule = [](uint32_t c, uint32_t a) { return static_cast<uint8_t>((c * a + 127) / 255); };
  // Starting 0 to 3 pixels in moves which pixels the tail takes; the last
  // pixel cut to two bytes is no pixel and its bytes stay as they were.
  for (size_t skip = 0; skip < 4; ++skip) {
    const std::span<const uint8_t> in =
        std::span<const uint8_t>(straight).subspan(skip * 4, straight.size() - skip * 4 - (skip > 0 ? 2 : 0));
    std::vector<uint8_t> out(in.size(), 0xEE);
    host::premultiplyRgba(in, out);
    const size_t pixels = in.size() / 4;
    for (size_t p = 0; p < pixels; ++p) {
      const uint8_t* s = in.data() + p * 4;
      const uint8_t* d = out.data() + p * 4;
      ASSERT_EQ(d[0], rule(s[0], s[3])) << "skip " << skip << " pixel " << p;
      ASSERT_EQ(d[1], rule(s[1], s[3])) << "skip " << skip << " pixel " << p;
      ASSERT_EQ(d[2], rule(s[2], s[3])) << "skip " << skip << " pixel " << p;
      ASSERT_EQ(d[3], s[3]) << "skip " << skip << " pixel " << p;
    }
    for (size_t b = pixels * 4; b < out.size(); ++b) EXPECT_EQ(out[b], 0xEE) << "skip " << skip << " byte " << b;
  }
  // Half-covered pure red keeps its alpha and halves its red.
  const uint8_t red[4] = {255, 0, 0, 128};
  uint8_t shown[4] = {};
  host::premultiplyRgba(red, shown);
  EXPECT_EQ(std::vector<int>(shown, shown + 4), (std::vector<int>{128, 0, 0, 128}));
}

}  // namespace vorlin::test::surface_premultiply_test
