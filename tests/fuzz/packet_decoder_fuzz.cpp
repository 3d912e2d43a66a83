// libFuzzer target over the surface's binary packet decoder
// (scripts/fuzz.sh packet-decoder builds and runs it): any input is decoded
// without a fault; the decoder accepts exactly what the strict packet
// reader accepts, never runs out of the room packetDecodeRoom gives, and a
// refusal leaves the values that were there before as they were. Built
// with VORLIN_PACKET_DECODER_FUZZ_SEEDS instead, the same file is a program
// that writes packets of the packet writer into the folder it is given.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef VORLIN_PACKET_DECODER_FUZZ_SEEDS
#include "gpu/packet_samples.hpp"

int main(int argc, char** argv) {
  using namespace vorlin::gpu;
  using vorlin::FieldWriter;
  namespace samples = vorlin::test::packet_samples;
  if (argc != 2) return 2;
  samples::Samples s;
  vorlin::test::packet_samples::SeedFolder seeds{argv[1]};
  const auto save = [&](const std::vector<uint8_t>& b) { return seeds.save(b); };
  // Each kind alone in a clear packet, with and without its id, clip,
  // transform and text plan; then the mutation seeds (every block in a load
  // packet, a patch with dirty rects, images, actions and an order).
  for (const GpuKeyedCommand& kc : s.everyKind()) {
    CanvasGpuPacket p;
    p.generation = kc.key;
    p.scissor = s.rect();
    p.commands = std::span(&kc, 1);
    const auto bytes = samples::written([&](FieldWriter& io) { return writeCanvasGpuPacketBinary(p, io); });
    if (!bytes || !save(*bytes)) return 1;
  }
  for (const auto& b : samples::mutationSeeds(s)) {
    if (!save(b)) return 1;
  }
  return 0;
}

#else

#include "host/packet_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlin;
  // Room for the largest input and one value decoded before it, made once.
  static host::PacketValues* values = [] {
    auto* v = new host::PacketValues;
    const host::PacketDecodeRoom room = host::packetDecodeRoom(2 * 65536);
    if (!v->reserve(room.nodes, room.bytes)) __builtin_trap();
    static const uint8_t kEmpty[28] = {'V', 'R', 'G', 'P', 5, 2};
    if (!host::decodePacketBinary(kEmpty, *v)) __builtin_trap();
    return v;
  }();
  if (size > 65536) return 0;
  const size_t nodes = values->nodeCount(), bytes = values->byteCount();
  const std::span<const uint8_t> in(data, size);
  const bool reader = gpu::readCanvasGpuPacketBinary(in).has_value();
  const auto p = host::decodePacketBinary(in, *values);
  if (p.has_value() != reader) __builtin_trap();
  if (p) {
    values->abandon();
  } else if (p.error().fault == host::PacketDecodeFault::room || p.error().offset > size) {
    __builtin_trap();
  }
  if (values->nodeCount() != nodes || values->byteCount() != bytes) __builtin_trap();
  return 0;
}

#endif
