// Truncated and bit-flipped copies of the embedded faces through every entry
// of the reader. Each copy sits in an allocation of exactly its size, so that
// AddressSanitizer (CI runs the suite under it) reports any read past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "vorlin/font/font_ttf.hpp"

namespace font_ttf = vorlin::font_ttf;

namespace {

// splitmix64: a fixed seed gives the same cases on every run.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }

 private:
  uint64_t state_;
};

// Everything the reader offers, run over one mutated copy; what a successful
// parse records must lie inside the bytes. True when the copy parsed.
bool exercise(std::span<const uint8_t> bytes, Random& random) {
  const auto maxima = font_ttf::declaredGlyphMaxima(bytes);
  if (!maxima.present) {
    EXPECT_EQ(maxima.max_points, 0);
    EXPECT_EQ(maxima.max_component_depth, 0);
  }
  const auto face = font_ttf::Face::parse(bytes);
  if (!face) {
    EXPECT_TRUE(face.error() == vorlin::ErrorName::FontParseFailed ||
                face.error() == vorlin::ErrorName::FontGlyphTooComplex);
    return false;
  }
  const uint64_t n = bytes.size();
  EXPECT_EQ(face->data.data(), bytes.data());
  EXPECT_LE(face->cmap_subtable + 2, n);
  EXPECT_LE(face->loca_offset + face->loca_length, n);
  EXPECT_LE(face->glyf_offset + face->glyf_length, n);
  EXPECT_LE(face->hmtx_offset + face->hmtx_length, n);
  EXPECT_GT(face->units_per_em, 0.0f);
  EXPECT_GT(face->hmetric_count, 0);
  // ASCII and Latin, then code points across the whole range.
  for (uint32_t c = 0; c < 0x250; ++c) (void)face->glyphIndex(c);
  for (int i = 0; i < 64; ++i) (void)face->glyphIndex(static_cast<uint32_t>(random.below(0x11000)));
  return true;
}

// The number of mutated copies that still parsed.
int mutateAndExercise(std::span<const uint8_t> original, uint64_t seed, int cases) {
  Random random(seed);
  int parsed = 0;
  const size_t n = original.size();
  for (int k = 0; k < cases; ++k) {
    // Half the cases cut the file (mostly near the front, where the
    // directory and the small tables lie); half flip bits, mostly in the
    // directory and the tables the reader parses.
    size_t size = n;
    if (k % 2 == 0) size = random.below(4) == 0 ? random.below(n) : random.below(std::min<size_t>(n, 1024));
    auto copy = std::make_unique<uint8_t[]>(size);
    std::copy_n(original.begin(), size, copy.get());
    if (k % 2 == 1 || random.below(3) == 0) {
      const uint64_t flips = 1 + random.below(8);
      for (uint64_t f = 0; f < flips && size > 0; ++f) {
        size_t at = random.below(2) == 0 ? random.below(std::min<size_t>(size, 160)) : random.below(size);
        copy[at] = static_cast<uint8_t>(copy[at] ^ (1u << random.below(8)));
      }
    }
    parsed += exercise({copy.get(), size}, random);
  }
  return parsed;
}

// Flipped bits inside the character map alone: parse keeps succeeding and
// glyphIndex walks damaged segment arrays.
void mutateCharacterMap(const font_ttf::Face& face, uint64_t seed, int cases) {
  Random random(seed);
  const size_t n = face.data.size();
  const size_t s = face.cmap_subtable;
  for (int k = 0; k < cases; ++k) {
    auto copy = std::make_unique<uint8_t[]>(n);
    std::copy_n(face.data.begin(), n, copy.get());
    const uint64_t flips = 1 + random.below(4);
    for (uint64_t f = 0; f < flips; ++f) {
      const size_t at = s + random.below(std::min<size_t>(n - s, 2048));
      copy[at] = static_cast<uint8_t>(copy[at] ^ (1u << random.below(8)));
    }
    font_ttf::Face damaged = face;
    damaged.data = {copy.get(), n};
    for (uint32_t c = 0; c < 0x10000; c += 1 + static_cast<uint32_t>(random.below(96))) (void)damaged.glyphIndex(c);
  }
}

}  // namespace

TEST(FontTtfFuzz, TruncatedAndFlippedFacesAreReadSafely) {
  // Many flipped copies still parse, so glyphIndex also runs over damaged
  // faces that the reader accepted.
  EXPECT_GT(mutateAndExercise(font_ttf::geistRegularBytes(), 0x5eed0001, 3000), 300);
  EXPECT_GT(mutateAndExercise(font_ttf::geistMonoBytes(), 0x5eed0002, 3000), 300);
}

TEST(FontTtfFuzz, DamagedCharacterMapsAnswerWithoutReadingPastTheEnd) {
  mutateCharacterMap(font_ttf::geist_regular, 0x5eed0003, 1000);
  mutateCharacterMap(font_ttf::geist_mono, 0x5eed0004, 1000);
}
