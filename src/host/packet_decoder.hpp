#pragma once
// The binary GPU packet ("VRGP", version 5) decoded into the packet
// dictionary the JSON packet is read into (host/packet_commands.hpp), so
// that application and the painters read one model whatever form a packet
// came in. Every record is read through the packet's own field lists and
// strict reader (vorlin/gpu/packet.hpp); this file adds what the surface
// makes of the bytes: names for the enumerated bytes, the lenient ones
// (fit, sampling, wrap, align, the presence bytes), the keys of the
// dictionary and their order.
//
// The decoded packet, key by key and in this order:
//   loadAction "load" | "clear" | "patch", generation (u64),
//   [scissorBounds [x, y, w, h]], [dirtyRects [[x, y, w, h], ...]],
//   images [{imageId, fingerprint, width, height}],
//   imageActions [{kind, key {imageId, fingerprint}, [imageIndex]}],
//   load and clear: commandKeys [u64, ...], commands [command, ...]
//   patch: patchEvicts [u64, ...], patchUpserts [{key, command}],
//     patchOrder [u64, ...]
// commandKeys comes before commands: the dictionary is built in one forward
// pass, and each key stands in the bytes before its command.
//
// A command: kind, bounds, opacity, strokeWidth, cap, then as flagged id,
// clip, transform, shape, paint, image, text, effect (the names of the
// packet dictionary). u64 fields and u32 image sizes, glyph ids and image
// indexes are exact unsigned numbers, every f32 a double.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "host/packet_commands.hpp"
#include "vorlin/gpu/packet.hpp"

namespace vorlin::host {

// The state of one packet's reading: the shared strict reader over the
// caller's bytes (pointer, length, position) and a failed flag that stays
// set once a read fails, so that every later read fails too and yields
// zero. A failed read leaves the position where it was, except that a
// string which is not UTF-8 has been stepped over.
struct BinaryReaderState {
  explicit BinaryReaderState(std::span<const uint8_t> bytes) noexcept : io(bytes) {}

  gpu::PacketReader io;
  bool failed = false;

  // Runs one read through the field list `read(io)` unless the flag is
  // set; sets it when the read fails. Answers whether the reader is still
  // good.
  template <class Read>
  bool run(Read&& read) noexcept {
    if (failed) return false;
    if (!read(io)) failed = true;
    return !failed;
  }
};

// The next f32 as a double; 0 (and the flag set) when fewer than 4 bytes
// remain or the reader has failed.
[[nodiscard]] double VorlinBinaryReadF32Number(BinaryReaderState& r) noexcept;
// The next string (u32 length, then that many bytes of UTF-8), borrowed
// from the packet; none, with the flag set, when it does not fit or is not
// UTF-8.
[[nodiscard]] std::optional<std::string_view> VorlinBinaryReadString(BinaryReaderState& r) noexcept;
// The next keyed command record: its key into `key`, its command
// dictionary added to `into` as the next value of what is being built
// there. false when the record is refused (a kind above 13, a cap above 1,
// an unknown tag or verb, a has-font byte above 1, a list count beyond its
// limit or the bytes left, a string that is not UTF-8, a read past the
// end) or the reader had failed already: the flag is then set. A failure
// of `into` (room) also answers false, with the flag clear.
[[nodiscard]] bool VorlinBinaryReadCommand(BinaryReaderState& r, PacketValues& into, uint64_t& key) noexcept;

// Why a packet was refused. The surface answers 0 for every one of them
// alike; the fault and offset are for tools and tests.
enum class PacketDecodeFault : uint8_t {
  tooShort,   // 15 bytes or fewer
  malformed,  // a field the reader refused: magic, version, load action,
              // flags, a count, a value out of range, UTF-8, the end reached
  trailing,   // bytes left after the body
  room,       // the values' room ran out
};
struct PacketDecodeError {
  PacketDecodeFault fault;
  size_t offset;  // where reading stopped
};
[[nodiscard]] std::string_view packetDecodeFaultName(PacketDecodeFault f) noexcept;

// Room (nodes, string bytes) that holds the dictionary of any packet of
// `packetBytes` bytes, with the values empty: no byte of a packet yields
// more than 3 nodes or 15 bytes of keys, names and packed numbers (a path's
// close element, one byte, is a dictionary, a name and an empty array under
// their two keys).
struct PacketDecodeRoom {
  size_t nodes;
  size_t bytes;
};
[[nodiscard]] PacketDecodeRoom packetDecodeRoom(size_t packetBytes) noexcept;

// Decodes `bytes` into `into` as one new top-level dictionary, the values
// already there kept. Allocates nothing: a packet whose dictionary does
// not fit the room is refused (room). A refused packet leaves `into` as it
// was (a value left half-built by another builder is dropped first, as the
// JSON reader does). The bytes are read in one forward pass, without
// copying, each count checked against its limit and the bytes left before
// any of its elements is read; a list inside a command (path, stops,
// glyphs, fragments, lines) is checked whole by its field list first and
// its elements then read again from the checked bytes as they are added.
[[nodiscard]] std::expected<PacketValue, PacketDecodeError> decodePacketBinary(std::span<const uint8_t> bytes,
                                                                               PacketValues& into) noexcept;

}  // namespace vorlin::host
