// Truncated and bit-flipped copies of the embedded faces through every entry
// of the reader. Each copy sits in an allocation of exactly its size, so that
// AddressSanitizer (CI runs the suite under it) reports any read past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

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

struct Region {
  size_t offset;
  size_t length;
};

inline size_t u16At(std::span<const uint8_t> b, size_t at) { return static_cast<size_t>((b[at] << 8) | b[at + 1]); }
inline size_t u32At(std::span<const uint8_t> b, size_t at) { return (u16At(b, at) << 16) | u16At(b, at + 2); }

// Where the reader looks: the table directory, the fields it reads in
// 'head', 'maxp', 'hhea' and 'cmap', the chosen subtable's header, and the
// whole file. Mutations aim there, or most of them would land in outlines.
std::vector<Region> hotRegions(const font_ttf::Face& face) {
  const auto b = face.data;
  const size_t tables = u16At(b, 4);
  std::vector<Region> regions{{0, 12 + 16 * tables}, {0, b.size()}, {face.cmap_subtable, 16}};
  for (size_t i = 0; i < tables; ++i) {
    const size_t record = 12 + 16 * i;
    const size_t offset = u32At(b, record + 8);
    if (std::memcmp(b.data() + record, "head", 4) == 0) regions.push_back({offset, 54});
    if (std::memcmp(b.data() + record, "maxp", 4) == 0) regions.push_back({offset, 32});
    if (std::memcmp(b.data() + record, "hhea", 4) == 0) regions.push_back({offset, 36});
    if (std::memcmp(b.data() + record, "cmap", 4) == 0) regions.push_back({offset, 4 + 8 * u16At(b, offset + 2)});
  }
  return regions;
}

// Half the cases cut the file in or just past a region, half flip one to
// four bits, each in a region. The number of copies that still parsed.
int mutateAndExercise(const font_ttf::Face& face, uint64_t seed, int cases) {
  Random random(seed);
  const auto original = face.data;
  const size_t n = original.size();
  const std::vector<Region> regions = hotRegions(face);
  auto pick = [&] { return regions[random.below(regions.size())]; };
  int parsed = 0;
  for (int k = 0; k < cases; ++k) {
    size_t size = n;
    if (k % 2 == 0) {
      const Region r = pick();
      size = std::min(n, r.offset + random.below(r.length + 8));
    }
    auto copy = std::make_unique<uint8_t[]>(size);
    std::copy_n(original.begin(), size, copy.get());
    if (k % 2 == 1) {
      const uint64_t flips = 1 + random.below(4);
      for (uint64_t f = 0; f < flips; ++f) {
        const Region r = pick();
        const size_t at = r.offset + random.below(r.length);
        if (at < size) copy[at] = static_cast<uint8_t>(copy[at] ^ (1u << random.below(8)));
      }
    }
    parsed += exercise({copy.get(), size}, random);
  }
  return parsed;
}

// The character map alone damaged, and sometimes the file cut after its
// subtable's format: the record keeps its offsets (no parse), so glyphIndex
// walks damaged segment arrays and ones that run past the end of the bytes.
void mutateCharacterMap(const font_ttf::Face& face, uint64_t seed, int cases) {
  Random random(seed);
  const size_t s = face.cmap_subtable;
  for (int k = 0; k < cases; ++k) {
    const size_t n = random.below(4) == 0 ? s + 2 + random.below(std::min<size_t>(face.data.size() - s - 2, 4096))
                                          : face.data.size();
    auto copy = std::make_unique<uint8_t[]>(n);
    std::copy_n(face.data.begin(), n, copy.get());
    const uint64_t flips = random.below(5);
    for (uint64_t f = 0; f < flips; ++f) {
      // Mostly the header (segCountX2 at +6), else anywhere in the arrays.
      const size_t at = s + (random.below(2) == 0 ? random.below(16) : random.below(std::min<size_t>(n - s, 2048)));
      if (at < n) copy[at] = static_cast<uint8_t>(copy[at] ^ (1u << random.below(8)));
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
  EXPECT_GT(mutateAndExercise(font_ttf::geist_regular, 0x5eed0001, 4000), 300);
  EXPECT_GT(mutateAndExercise(font_ttf::geist_mono, 0x5eed0002, 4000), 300);
}

TEST(FontTtfFuzz, DamagedCharacterMapsAnswerWithoutReadingPastTheEnd) {
  mutateCharacterMap(font_ttf::geist_regular, 0x5eed0003, 1000);
  mutateCharacterMap(font_ttf::geist_mono, 0x5eed0004, 1000);
}
