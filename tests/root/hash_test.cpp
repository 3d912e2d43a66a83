/*
 * Checks two hash functions against outside values and against themselves. wyhash is held to a
 * known colour, and its streaming form to the one-shot call. SHA-256 is compared with the
 * sha256sum program and with one fixed digest.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vorlin/root/bytes.hpp"
#include "vorlin/root/sha256.hpp"
#include "vorlin/root/wyhash.hpp"
#include "support/test_support.hpp"

using namespace vorlin;

// The media placeholder colour of handle 0x1234 is #567C7D: the low bytes of
// wyhash (seed 0) of the handle's 8 little-endian bytes, masked to 64..127.
TEST(Wyhash, MatchesTheFinal4CheckValue) {
  uint8_t handle[8];
  storeU64LE(handle, 0x1234);
  const auto k = static_cast<uint32_t>(wyhash(std::span<const uint8_t>(handle, 8), 0));
  const unsigned red = (k & 63) | 64, green = ((k >> 8) & 63) | 64, blue = ((k >> 16) & 63) | 64;
  EXPECT_EQ(red, 0x56u);
  EXPECT_EQ(green, 0x7Cu);
  EXPECT_EQ(blue, 0x7Du);
}

TEST(Wyhash, StreamingEqualsOneShotForEveryLengthAndSplit) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(300);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // Length 0 never reaches update, so final on a fresh state must equal the hash of empty input.
  for (size_t len = 0; len <= data.size(); ++len) {
    const auto whole = wyhash(std::span<const uint8_t>(data.data(), len), 42);
    for (int trial = 0; trial < 4; ++trial) {
      Wyhash h(42);
      size_t pos = 0;
      while (pos < len) {
        // Trial 0 takes rng() % 1, which is 0, and so feeds single bytes. The others feed 1 to 70
        // at a time, cut to what is left.
        const size_t step = std::min<size_t>(len - pos, 1 + rng() % (trial == 0 ? 1 : 70));
        h.update(std::span<const uint8_t>(data.data() + pos, step));
        pos += step;
      }
      ASSERT_EQ(h.final(), whole) << "len " << len << " trial " << trial;
    }
  }
  EXPECT_NE(wyhash(std::string_view("a"), 0), wyhash(std::string_view("a"), 1));
}

TEST(Sha256, MatchesAnOutsideReader) {
  test::TempDir dir;
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 31 + 7));
  test::writeFile(dir.file("blob"), data);
  auto d = sha256(asBytes(data));
  ASSERT_TRUE(d);
  char hex[64];
  hexLower(*d, hex);
  // sha256sum prints the 64 hex digits first and the file name after them, so just the first 64
  // characters are compared.
  auto r = test::runCommand("sha256sum '" + dir.file("blob") + "'");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 64), std::string(hex, 64));

  auto abc = sha256(asBytes("abc"));
  hexLower(*abc, hex);
  EXPECT_EQ(std::string(hex, 64), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
