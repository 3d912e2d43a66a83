// `vorlin-canvas packet-decode`: see canvas_packet_decode.hpp.
#include "canvas_packet_decode.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/packet_decoder.hpp"

namespace vorlin::canvas_packet_decode_tool {

namespace {

using host::PacketKind;
using host::PacketValue;

constexpr const char* kUsage = "usage: vorlin-canvas packet-decode PACKET.bin\n";

bool readFile(const std::string& path, std::vector<uint8_t>& out) noexcept {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

void writeString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += e;
    } else {
      out += c;
    }
  }
  out += '"';
}

void writeNumber(std::string& out, PacketValue v) {
  char text[32];
  if (const auto u = v.exactUnsigned()) {
    const auto r = std::to_chars(text, text + sizeof text, *u);
    out.append(text, r.ptr);
    return;
  }
  const double d = v.number();
  if (std::isnan(d)) {
    out += "NaN";
  } else if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
  } else {
    const auto r = std::to_chars(text, text + sizeof text, d);
    out.append(text, r.ptr);
  }
}

// The decoder's trees nest a few levels deep, so recursion is bounded.
void write(std::string& out, PacketValue v) {
  switch (v.kind()) {
    case PacketKind::null:
      out += "null";
      return;
    case PacketKind::boolean:
      out += v.boolean() ? "true" : "false";
      return;
    case PacketKind::number:
      writeNumber(out, v);
      return;
    case PacketKind::string:
      writeString(out, v.string());
      return;
    case PacketKind::array: {
      out += '[';
      PacketValue e = v.first();
      for (size_t i = 0; i < v.count(); ++i, e = e.after()) {
        if (i != 0) out += ',';
        write(out, e);
      }
      out += ']';
      return;
    }
    case PacketKind::dictionary: {
      out += '{';
      PacketValue k = v.first();
      for (size_t i = 0; i < v.count(); ++i) {
        if (i != 0) out += ',';
        writeString(out, k.string());
        out += ':';
        const PacketValue value = k.after();
        write(out, value);
        k = value.after();
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

int runPacketDecode(std::span<char*> args) noexcept {
  if (args.size() != 1 || std::string_view(args[0]).starts_with("--")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!readFile(args[0], bytes)) {
    std::fprintf(stderr, "vorlin-canvas packet-decode: cannot read %s\n", args[0]);
    return 1;
  }
  const host::PacketDecodeRoom room = host::packetDecodeRoom(bytes.size());
  host::PacketValues values;
  if (!values.reserve(room.nodes, room.bytes)) {
    std::fputs("vorlin-canvas packet-decode: out of memory\n", stderr);
    return 1;
  }
  const auto packet = host::decodePacketBinary(bytes, values);
  if (!packet) {
    const std::string_view fault = host::packetDecodeFaultName(packet.error().fault);
    std::printf("refused: %.*s at %zu\n", static_cast<int>(fault.size()), fault.data(), packet.error().offset);
    return 1;
  }
  std::string out = "decoded\n";
  write(out, *packet);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace vorlin::canvas_packet_decode_tool
