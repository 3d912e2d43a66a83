// libFuzzer target over the GPU packet reader (scripts/fuzz.sh gpu-packet
// builds and runs it): any input is read without a fault, answers
// InvalidGpuSurfacePacket when refused, and when accepted is written again
// to exactly its own bytes. Built with VORLIN_GPU_FUZZ_SEEDS instead, the
// same file is a program that writes seed packets into the folder it is
// given.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "vorlin/gpu/packet.hpp"

#ifdef VORLIN_GPU_FUZZ_SEEDS
#include "gpu/packet_samples.hpp"

int main(int argc, char** argv) {
  using namespace vorlin::gpu;
  using vorlin::FieldWriter;
  if (argc != 2) return 2;
  vorlin::test::packet_samples::Samples s;
  vorlin::test::packet_samples::SeedFolder seeds{argv[1]};
  const auto save = [&](const std::vector<uint8_t>& b) { return seeds.save(b); };
  for (uint8_t k = 0; k <= kLastDrawingKind; ++k) {
    for (unsigned parts : {0u, 7u}) {
      GpuKeyedCommand kc;
      kc.key = s.u();
      kc.command = s.command(static_cast<GpuCommandKind>(k), parts);
      if (kc.command.text && kc.command.text->layout)
        kc.plan = s.plan(2, kc.command.text->glyphs.size(), kc.command.text->text.size());
      const GpuRect dirty[2] = {s.rect(), s.rect()};
      const GpuPacketImage images[1] = {{s.u(), s.u(), 3, 4}};
      const GpuPacketImageAction actions[2] = {{CanvasImageActionKind::upload, s.u(), s.u(), 0},
                                               {CanvasImageActionKind::evict, s.u(), s.u(), -1}};
      const uint64_t keys[1] = {kc.key};
      GpuPatchPacketInput patch;
      patch.header.generation = s.u();
      patch.header.scissor = s.rect();
      patch.header.dirtyRects = dirty;
      patch.header.images = images;
      patch.header.imageActions = actions;
      patch.evicts = keys;
      patch.upserts = GpuCommandSource::of(std::span(&kc, 1));
      patch.order = keys;
      const auto bytes =
          vorlin::test::packet_samples::written([&](FieldWriter& io) { return writeCanvasPacketPatchBinary(patch, io); });
      if (!bytes || !save(*bytes)) return 1;
    }
  }
  return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlin::gpu;
  const auto packet = readCanvasGpuPacketBinary(std::span<const uint8_t>(data, size));
  if (!packet) {
    if (packet.error() != vorlin::ErrorName::InvalidGpuSurfacePacket) __builtin_trap();
    return 0;
  }
  std::vector<uint8_t> again(size + 64);
  vorlin::ByteWriter out(std::span<uint8_t>(again.data(), again.size()));
  vorlin::FieldWriter io(out);
  if (!writeGpuPacket(*packet, io)) __builtin_trap();
  if (out.size() != size || (size != 0 && std::memcmp(again.data(), data, size) != 0)) __builtin_trap();
  return 0;
}

#endif
