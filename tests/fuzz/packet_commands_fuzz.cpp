// libFuzzer target over the packet command reader
// (scripts/fuzz.sh packet-commands builds and runs it): any input is read
// without a fault; a refusal leaves no value behind and points inside the
// text; a command read is asked of every lenient reader at every value,
// and written again and read again gives the same tree. Built with
// VORLIN_PACKET_COMMANDS_FUZZ_SEEDS instead, the same file is a program
// that writes the JSON packet's commands of every kind into the folder it
// is given.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifdef VORLIN_PACKET_COMMANDS_FUZZ_SEEDS
#include "gpu/packet_samples.hpp"
#include "vorlin/gpu/packet_json.hpp"

int main(int argc, char** argv) {
  using namespace vorlin::gpu;
  if (argc != 2) return 2;
  vorlin::test::packet_samples::Samples s;
  int n = 0;
  for (uint8_t k = 0; k <= kLastDrawingKind; ++k) {
    for (unsigned parts : {0u, 7u}) {
      const CanvasGpuCommand c = s.command(static_cast<GpuCommandKind>(k), parts);
      std::vector<uint8_t> buf(1 << 16);
      vorlin::ByteWriter w(std::span<uint8_t>(buf.data(), buf.size()));
      if (!writeCanvasGpuCommandJson(c, nullptr, w)) return 1;
      const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
      FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) return 1;
      const bool ok = std::fwrite(buf.data(), 1, w.size(), f) == w.size();
      if (std::fclose(f) != 0 || !ok) return 1;
    }
  }
  return 0;
}

#else

#include "host/packet_commands.hpp"
#include "host/packet_values_text.hpp"

namespace {

using namespace vorlin::host;

void everyReader(PacketValue v) {
  (void)packetU64(v);
  (void)packetNumber(v, 0);
  (void)packetString(v, "");
  (void)packetBool(v, false);
  (void)VorlinPacketDictionary(v)["kind"];
  (void)VorlinPacketRect(v);
  PacketPoint p;
  (void)VorlinPacketReadPoint(v, p);
  const auto c = VorlinPacketColor(v, 0.5);
  if (c && !(c->r >= 0 && c->r <= 1 && c->a >= 0 && c->a <= 1)) __builtin_trap();
  const double r = VorlinPacketRadiusAt(v, 3, 10);
  if (!(r >= 0 && r <= 10)) __builtin_trap();
  (void)VorlinPacketTransformPoint(v, 1, 2);
  (void)VorlinPacketTransformRect(v, {1, 2, 3, 4});
  if (!(VorlinPacketTransformScale(v) >= 0.0001)) __builtin_trap();
  PacketValue e = v.first();
  const size_t steps = v.is(PacketKind::dictionary) ? 2 * v.count() : v.count();
  for (size_t i = 0; i < steps; ++i, e = e.after()) everyReader(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PacketValues* values = [] {
    auto* v = new PacketValues;
    if (!v->reserve(1 << 17, 1 << 17)) __builtin_trap();
    return v;
  }();
  static PacketValues* again = [] {
    auto* v = new PacketValues;
    if (!v->reserve(1 << 17, 1 << 18)) __builtin_trap();
    return v;
  }();
  values->clear();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto cmd = readPacketCommandJson(text, *values);
  if (!cmd) {
    if (values->nodeCount() != 0 || values->byteCount() != 0 || cmd.error().offset > size) __builtin_trap();
    return 0;
  }
  if (!cmd->is(PacketKind::dictionary)) __builtin_trap();
  everyReader(*cmd);
  again->clear();
  const auto second = readPacketJson(vorlin::test::packet_values_text::text(*cmd), *again);
  if (!second || !vorlin::test::packet_values_text::same(*cmd, *second)) __builtin_trap();
  return 0;
}

#endif
