// `vorlin-canvas packet-decode`: see canvas_packet_decode.hpp.
#include "canvas_packet_decode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "canvas_input.hpp"
#include "host/packet_decoder.hpp"
#include "host/surface_packets.hpp"
#include "vorlin/root/error_name.hpp"

namespace vorlin::canvas_packet_decode_tool {

namespace {

// 64 MiB, or 67108864 bytes.
constexpr size_t kMaxInputBytes = size_t{64} << 20;
constexpr const char* kUsage = "usage: vorlin-canvas packet-decode PACKET.bin\n";

}  // namespace

int runPacketDecode(std::span<char*> args) noexcept {
  // A lone argument that starts with two dashes counts as a flag, so a file named that way needs a
  // path such as ./--x.
  if (args.size() != 1 || std::string_view(args[0]).starts_with("--")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The decoder alone has no size limit (the surface's entry has one);
  // the read stops at a size no packet of the writer reaches.
  const Result<std::string> read = canvas_input::readInputFile(args[0], kMaxInputBytes);
  if (!read) {
    const std::string_view why = errorNameText(read.error());
    std::fprintf(stderr, "vorlin-canvas packet-decode: cannot read %s: %.*s\n", args[0], static_cast<int>(why.size()),
                 why.data());
    return 1;
  }
  // Only views the string held in read, which therefore has to outlive the decoding.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read->data()), read->size());
  // The room is worked out from the input's size and reserved up front, so running out of memory
  // is reported apart from a refused packet.
  const host::PacketDecodeRoom room = host::packetDecodeRoom(bytes.size());
  host::PacketValues values;
  if (!values.reserve(room.nodes, room.bytes)) {
    std::fputs("vorlin-canvas packet-decode: out of memory\n", stderr);
    return 1;
  }
  const auto packet = host::decodePacketBinary(bytes, values);
  // A refusal is a result of the command and goes to standard output; only the read, memory and
  // usage errors go to standard error.
  if (!packet) {
    const std::string_view fault = host::packetDecodeFaultName(packet.error().fault);
    std::printf("refused: %.*s at %zu\n", static_cast<int>(fault.size()), fault.data(), packet.error().offset);
    return 1;
  }
  std::string out = "decoded\n";
  // The first call has no room to write and just gives the length; the second fills the space made
  // for it. With 100 bytes of JSON, out grows from 8 to 108 and the text starts at offset 8.
  const size_t head = out.size(), n = host::writePacketValueJson(*packet, {});
  out.resize(head + n);
  (void)host::writePacketValueJson(*packet, {out.data() + head, n});
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace vorlin::canvas_packet_decode_tool
