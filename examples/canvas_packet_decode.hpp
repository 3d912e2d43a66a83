#pragma once
// `vorlin-canvas packet-decode PACKET.bin`: a binary GPU packet decoded by
// the surface's decoder into the packet dictionary. Prints `decoded` and
// the dictionary as one line of JSON (keys in the dictionary's order,
// exact unsigned numbers as integers, other numbers as the shortest digits
// of their double, non-finite ones as NaN, Infinity, -Infinity), or
// `refused: FAULT at OFFSET` (short, malformed, trailing, room; the byte
// where reading stopped).
#include <span>

namespace vorlin::canvas_packet_decode_tool {

// Exit 0 when the packet was decoded, 1 when it was refused or the file
// could not be read, 2 on a usage error.
[[nodiscard]] int runPacketDecode(std::span<char*> args) noexcept;

}  // namespace vorlin::canvas_packet_decode_tool
