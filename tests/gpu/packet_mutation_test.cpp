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
using packet_samples::Samples;
using packet_samples::written;

// The seeds: every kind with id, clip, transform and a text plan in a load
// packet with a scissor; a patch with dirty rects, images, actions,
// evictions, upserts of every kind without those parts, and an order.
std::vector<std::vector<uint8_t>> seeds(Samples& s) {
  std::vector<GpuKeyedCommand> all, bare;
  for (uint8_t k = 0; k <= kLastDrawingKind; ++k) {
    for (unsigned parts : {7u, 2u}) {
      GpuKeyedCommand kc;
      kc.key = s.u();
      kc.command = s.command(static_cast<GpuCommandKind>(k), parts);
      if (kc.command.text && kc.command.text->layout)
        kc.plan = s.plan(3, kc.command.text->glyphs.size(), kc.command.text->text.size());
      (parts == 7 ? all : bare).push_back(kc);
    }
  }
  const GpuRect dirty[2] = {s.rect(), s.rect()};
  const GpuPacketImage images[2] = {{s.u(), s.u(), 3, 4}, {s.u(), s.u(), 5, 6}};
  const GpuPacketImageAction actions[3] = {{CanvasImageActionKind::upload, s.u(), s.u(), 0},
                                           {CanvasImageActionKind::retain, s.u(), s.u(), 1},
                                           {CanvasImageActionKind::evict, s.u(), s.u(), -1}};
  const uint64_t evicts[2] = {s.u(), s.u()};
  std::vector<uint64_t> order;
  for (const auto& kc : bare) order.push_back(kc.key);

  std::vector<std::vector<uint8_t>> out;
  CanvasGpuPacket full;
  full.loadAction = CanvasPacketLoadAction::load;
  full.generation = s.u();
  full.scissor = s.rect();
  full.images = images;
  full.imageActions = actions;
  full.commands = all;
  out.push_back(*written([&](FieldWriter& io) { return writeCanvasGpuPacketBinary(full, io); }));
  GpuPatchPacketInput patch;
  patch.header.generation = s.u();
  patch.header.scissor = s.rect();
  patch.header.dirtyRects = dirty;
  patch.header.images = images;
  patch.header.imageActions = actions;
  patch.evicts = evicts;
  patch.upserts = GpuCommandSource::of(bare);
  patch.order = order;
  out.push_back(*written([&](FieldWriter& io) { return writeCanvasPacketPatchBinary(patch, io); }));
  return out;
}

void mutate(std::vector<uint8_t>& b, test::Rng& r) {
  static constexpr uint32_t kCounts[] = {0, 1, 2, 8, 9, 64, 65, 65536, 65537, 0x7FFFFFFF, 0xFFFFFFFF};
  static constexpr uint8_t kBytes[] = {0, 1, 2, 3, 4, 5, 13, 14, 0x7F, 0x80, 0xC0, 0xFF};
  const uint64_t at = r.below(b.size());
  switch (r.below(6)) {
    case 0:  // bit flips
      for (uint64_t k = 1 + r.below(3); k > 0; --k) b[r.below(b.size())] ^= static_cast<uint8_t>(1u << r.below(8));
      break;
    case 1:  // a byte set to a value that sits at a boundary
      b[at] = r.below(4) == 0 ? static_cast<uint8_t>(r.next()) : kBytes[r.below(std::size(kBytes))];
      break;
    case 2: {  // a count overwritten
      const uint32_t v = kCounts[r.below(std::size(kCounts))];
      for (uint64_t k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
      break;
    }
    case 3:  // cut
      b.resize(at);
      break;
    case 4: {  // bytes inserted
      std::vector<uint8_t> more(1 + r.below(8));
      for (auto& m : more) m = static_cast<uint8_t>(r.next());
      b.insert(b.begin() + static_cast<long>(at), more.begin(), more.end());
      break;
    }
    default:  // bytes deleted
      b.erase(b.begin() + static_cast<long>(at),
              b.begin() + static_cast<long>(std::min<uint64_t>(b.size(), at + 1 + r.below(8))));
      break;
  }
}

TEST(GpuPacketMutation, TwoHundredThousandMutatedPackets) {
  Samples s;
  const auto bases = seeds(s);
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
