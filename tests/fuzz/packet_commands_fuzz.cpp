// libFuzzer target over the surface's JSON intake, the packet reader and
// the command reader (scripts/fuzz.sh packet-commands builds and runs it):
// any input is read without a fault; a refusal leaves no value behind and
// points inside the text; the two readers agree; what is read is asked of
// every lenient reader at every value, and written again and read again
// gives the same tree. Built with VORLIN_PACKET_COMMANDS_FUZZ_SEEDS
// instead, the same file is a program that writes the JSON packet's
// commands of every kind, alone and in packets, into the folder it is
// given.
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
  const auto save = [&](const std::string& text) {
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
  };
  std::string packet = R"({"frameIndex":3,"loadAction":"clear","scissorBounds":null,"images":[{"imageId":)"
                       R"(18446744073709551615,"fingerprint":9007199254740993,"width":2,"height":2}],"imageActions":)"
                       R"([{"kind":"upload","key":{"imageId":18446744073709551615,"fingerprint":9007199254740993},)"
                       R"("imageIndex":0}],"commands":[)";
  for (uint8_t k = 0; k <= kLastDrawingKind; ++k) {
    for (unsigned parts : {0u, 7u}) {
      const CanvasGpuCommand c = s.command(static_cast<GpuCommandKind>(k), parts);
      std::vector<uint8_t> buf(1 << 16);
      vorlin::ByteWriter w(std::span<uint8_t>(buf.data(), buf.size()));
      if (!writeCanvasGpuCommandJson(c, nullptr, w)) return 1;
      const std::string command(reinterpret_cast<const char*>(buf.data()), w.size());
      if (!save(command)) return 1;
      if (k % 4 == 0 && parts == 7) packet += (packet.back() == '[' ? "" : ",") + command;
    }
  }
  return save(packet + "]}") ? 0 : 1;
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
  for (size_t i = 0; i < v.count(); ++i, e = e.after()) everyReader(e);
}

// Room made once for the longest packet the surface takes; inputs are
// shorter (scripts/fuzz.sh passes -max_len=65536).
PacketValues* madeValues() {
  auto* v = new PacketValues;
  if (!v->reserve(kMaxJsonPacketBytes, kMaxJsonPacketBytes)) __builtin_trap();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PacketJsonArena* arena = [] {
    auto* a = new PacketJsonArena;
    if (!a->reserve(4 * kMaxJsonPacketBytes)) __builtin_trap();
    return a;
  }();
  static PacketValues* values = madeValues();
  static PacketValues* command = madeValues();
  static PacketValues* again = madeValues();
  values->clear();
  command->clear();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto packet = readGpuPacketJson(text, *arena, *values);
  const auto cmd = readPacketCommandJson(text, *arena, *command);
  if (packet.has_value() != cmd.has_value() && size <= kMaxJsonPacketBytes) __builtin_trap();
  if (!packet) {
    if (values->nodeCount() != 0 || values->byteCount() != 0) __builtin_trap();
    if (packet.error().offset > size && packet.error().fault != PacketJsonFault::room) __builtin_trap();
    return 0;
  }
  if (!packet->is(PacketKind::dictionary) || !vorlin::test::packet_values_text::same(*packet, *cmd)) __builtin_trap();
  everyReader(*packet);
  again->clear();
  const std::string written = vorlin::test::packet_values_text::text(*packet);
  const auto second = readPacketJson(written, *arena, *again);
  if (!second || !vorlin::test::packet_values_text::same(*packet, *second)) __builtin_trap();
  return 0;
}

#endif
