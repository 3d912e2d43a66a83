// Mutated packets through the reader: bit flips, byte sets, count
// overwrites, cuts, insertions and deletions of a few packets that hold
// every block. Each copy sits in an allocation of exactly its size, so that
// AddressSanitizer (CI runs the suite under it) reports any read past the
// end; every packet the reader accepts is written again, which reads every
// element of every list once more, and must give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "gpu/packet_samples.hpp"
#include "support/test_rng.hpp"
#include "vorlin/gpu/packet.hpp"

namespace vorlin::test::packet_mutation_test {

using namespace vorlin::gpu;
using packet_samples::mutate;
using packet_samples::mutationSeeds;
using packet_samples::Samples;
using packet_samples::written;

TEST(GpuPacketMutation, TwoHundredThousandMutatedPackets) {
  Samples s;
  const auto bases = mutationSeeds(s);
  for (const auto& b : bases) ASSERT_TRUE(readCanvasGpuPacketBinary(b).has_value());
  test::Rng random{0x5EED'6B0F'0058ull};
  size_t accepted = 0;
  std::vector<uint8_t> work;
  for (int i = 0; i < 200000; ++i) {
    work = bases[static_cast<size_t>(i) % bases.size()];
    for (uint64_t k = 1 + random.below(2); k > 0 && !work.empty(); --k) mutate(work, random);
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[work.size()]);
    if (!work.empty()) std::memcpy(exact.get(), work.data(), work.size());
    const std::span<const uint8_t> bytes(exact.get(), work.size());
    const auto p = readCanvasGpuPacketBinary(bytes);
    if (!p) {
      ASSERT_EQ(p.error(), ErrorName::InvalidGpuSurfacePacket);
      continue;
    }
    ++accepted;
    const auto again = written([&](FieldWriter& io) { return writeGpuPacket(*p, io); }, work.size() + 64);
    ASSERT_TRUE(again.has_value()) << i;
    ASSERT_EQ(*again, work) << i;
  }
  // Both outcomes are well represented.
  EXPECT_GT(accepted, 10000u);
  EXPECT_LT(accepted, 190000u);
  std::printf("%zu of 200000 mutated packets accepted\n", accepted);
}

}  // namespace vorlin::test::packet_mutation_test
