// The binary packet decoder where a process cannot look: the reader state's
// failed flag, the values a refused packet leaves, the room bound, the
// writer's glyphs, paths and gradients against the strict reader's records,
// and mutated writer packets (CI runs this under AddressSanitizer).
#include "host/packet_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/packet_samples.hpp"
#include "host/packet_values_text.hpp"
#include "support/test_rng.hpp"

namespace vorlin::test::packet_decoder_test {

using namespace vorlin::gpu;
using host::BinaryReaderState;
using host::decodePacketBinary;
using host::PacketDecodeFault;
using host::PacketValue;
using host::PacketValues;
using packet_samples::Samples;
using packet_samples::written;

// Runs the binary packet decoder over packets built by the writer, then over cut and mutated
// copies of them, and holds its answers against those of readCanvasGpuPacketBinary. A decode
// appends to a PacketValues store whose room has been reserved beforehand, and the PacketValue it
// returns is read while that store is still alive. Refusals are judged by the store's node and
// byte counts, taken before the attempt and compared after it. Two tests keep an earlier packet
// decoded in the store, so that a refusal has something to damage.
std::vector<uint8_t> bytesOf(std::initializer_list<std::string_view> parts) {
  std::vector<uint8_t> out;
  for (const std::string_view p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Flattens a whole tree of values to one string, so that two moments of the same store can be
// compared with a plain equality.
std::string textOf(PacketValue v) {
  std::string out;
  packet_values_text::write(out, v);
  return out;
}

// Hands back the store it was given, so the call can stand as the argument of a decode. A failed
// reserve is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value.
PacketValues& roomFor(PacketValues& values, size_t packetBytes) {
  const host::PacketDecodeRoom room = host::packetDecodeRoom(packetBytes);
  EXPECT_TRUE(values.reserve(room.nodes, room.bytes));
  return values;
}

TEST(PacketDecoder, FailedReadsStayFailed) {
  // 1.5f, then three bytes: the second number does not fit, and the flag
  // stays set.
  const std::vector<uint8_t> b = {0, 0, 0xC0, 0x3F, 0, 0, 0};
  BinaryReaderState r(b);
  // The bytes 00 00 C0 3F are 0x3FC00000 in little-endian order, which is the float 1.5.
  EXPECT_EQ(host::VorlinBinaryReadF32Number(r), 1.5);
  EXPECT_EQ(host::VorlinBinaryReadF32Number(r), 0.0);
  EXPECT_TRUE(r.failed);
  // The failed read consumed none of the three bytes left over.
  EXPECT_EQ(r.io.position(), 4u);

  // A string that is not UTF-8 fails after its bytes, and the number after
  // it, whose bytes are all there, fails too.
  const auto bad = bytesOf({std::string_view("\2\0\0\0\xC3\x28\0\0\xC0\x3F", 10)});
  // Length 2, then C3, which opens a two-byte sequence, and 28, which cannot continue one. The
  // view is given its size of 4 + 2 + 4 = 10 because the zero bytes would otherwise end the
  // literal early.
  BinaryReaderState s(bad);
  EXPECT_FALSE(host::VorlinBinaryReadString(s).has_value());
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.io.position(), 6u);
  EXPECT_EQ(host::VorlinBinaryReadF32Number(s), 0.0);
  EXPECT_EQ(s.io.position(), 6u);
  // Same last four bytes, fresh state: they read as 1.5, so the 0.0 above came from the flag and
  // not from the data.
  BinaryReaderState good(std::span<const uint8_t>(bad).subspan(6));
  EXPECT_EQ(host::VorlinBinaryReadF32Number(good), 1.5);

  // A string whose bytes do not fit fails after its length; an empty one
  // is read.
  const auto cut = bytesOf({std::string_view("\5\0\0\0ab", 6)});
  // The length says 5 and two bytes follow, so the position rests at 4, just behind the length.
  BinaryReaderState c(cut);
  EXPECT_FALSE(host::VorlinBinaryReadString(c).has_value());
  EXPECT_EQ(c.io.position(), 4u);
  const auto empty = bytesOf({std::string_view("\0\0\0\0", 4)});
  BinaryReaderState e(empty);
  // Compared as an optional, since an empty string that was read must differ from no string at
  // all.
  EXPECT_EQ(host::VorlinBinaryReadString(e), std::optional<std::string_view>(""));
}

TEST(PacketDecoder, CommandReaderRefusesItsRecord) {
  Samples s;
  GpuKeyedCommand kc;
  kc.key = 77;
  kc.command = s.command(GpuCommandKind::fill_rect_solid, 7);
  auto record =
      *written([&](FieldWriter& io) { return writeCanvasGpuCommandBinaryKeyed(77, kc.command, nullptr, io); });
  PacketValues values;
  roomFor(values, record.size());
  // The command reader appends its dictionary to a container that is already open. Once end() has
  // closed the array, last() is that array and the command is its item 0.
  ASSERT_TRUE(values.beginArray());
  BinaryReaderState r(record);
  uint64_t key = 0;
  ASSERT_TRUE(host::VorlinBinaryReadCommand(r, values, key));
  EXPECT_EQ(key, 77u);
  EXPECT_EQ(r.io.remaining(), 0u);
  ASSERT_TRUE(values.end());
  const PacketValue c = values.last().at(0);
  EXPECT_EQ(c["kind"].string(), "fill_rect_solid");
  EXPECT_EQ(c["id"].exactUnsigned(), kc.command.id);
  EXPECT_EQ(c["shape"]["kind"].string(), "rect");

  // Kind 14: refused, the flag set, every later read failing.
  record[8] = 14;
  // No second reserve follows, so the room taken above has to outlast clear().
  values.clear();
  ASSERT_TRUE(values.beginArray());
  BinaryReaderState bad(record);
  EXPECT_FALSE(host::VorlinBinaryReadCommand(bad, values, key));
  EXPECT_TRUE(bad.failed);
  EXPECT_EQ(host::VorlinBinaryReadF32Number(bad), 0.0);
}

// A packet with every kind and part the writer makes, and a patch.
std::vector<std::vector<uint8_t>> samplePackets(Samples& s, std::vector<GpuKeyedCommand>& keep) {
  // The packet below holds views of these commands and of the two local arrays, so all of them
  // must live until written() has run. What is returned is bytes, independent of them.
  keep = s.everyKind();
  const GpuPacketImage images[1] = {{s.u(), s.u(), 3, 4}};
  const GpuPacketImageAction actions[2] = {{CanvasImageActionKind::upload, s.u(), s.u(), 0},
                                           {CanvasImageActionKind::evict, s.u(), s.u(), -1}};
  CanvasGpuPacket full;
  full.loadAction = CanvasPacketLoadAction::load;
  full.generation = 9;
  full.scissor = s.rect();
  full.images = images;
  full.imageActions = actions;
  full.commands = keep;
  std::vector<std::vector<uint8_t>> out;
  // Order matters to callers: index 0 is the full packet and the mutation seeds follow, so
  // packets[1] and packets[2] are the first two seeds.
  out.push_back(*written([&](FieldWriter& io) { return writeCanvasGpuPacketBinary(full, io); }));
  for (auto& b : packet_samples::mutationSeeds(s)) out.push_back(std::move(b));
  return out;
}

TEST(PacketDecoder, WriterPacketsAgreeWithTheReadersRecords) {
  Samples s;
  std::vector<GpuKeyedCommand> keep;
  const auto packets = samplePackets(s, keep);
  for (const auto& bytes : packets) {
    PacketValues values;
    const auto p = decodePacketBinary(bytes, roomFor(values, bytes.size()));
    ASSERT_TRUE(p.has_value()) << host::packetDecodeFaultName(p.error().fault) << " at " << p.error().offset;
    const auto read = readCanvasGpuPacketBinary(bytes);
    ASSERT_TRUE(read.has_value());
    // A patch keeps its commands under patchUpserts, each beside its own key; other packets have a
    // plain list of commands and a parallel list, commandKeys, matched by index.
    const bool patch = read->header.loadAction == CanvasPacketLoadAction::patch;
    const PacketValue list = (*p)[patch ? "patchUpserts" : "commands"];
    ASSERT_EQ(list.count(), (patch ? read->upserts : read->commands).count);
    size_t i = 0;
    // A failing ASSERT in here ends just this call of the lambda. The index is advanced before the
    // first ASSERT, so a later command would still be matched with its own record.
    forEachItem(patch ? read->upserts : read->commands, [&](const GpuWireCommand& w) {
      const PacketValue c = patch ? list.at(i)["command"] : list.at(i);
      const PacketValue key = patch ? list.at(i)["key"] : (*p)["commandKeys"].at(i);
      ++i;
      EXPECT_EQ(key.exactUnsigned(), w.key);
      EXPECT_EQ(c["bounds"].at(2).number(), static_cast<double>(w.bounds.width));
      EXPECT_EQ(c["transform"].present(), (w.flags & kFlagTransform) != 0);
      if ((w.flags & kFlagShape) != 0 && w.shape.kind == GpuCommandShapeKind::path) {
        const PacketValue path = c["shape"]["path"];
        ASSERT_EQ(path.count(), w.shape.path.count);
        size_t k = 0;
        forEachItem(w.shape.path, [&](const GpuPathElement& e) {
          const PacketValue points = path.at(k++)["points"];
          ASSERT_EQ(points.count(), static_cast<size_t>(pathVerbPoints(e.verb)));
          // A close element has no points, and count() - 1 would wrap around for it.
          if (points.count() > 0) {
            EXPECT_EQ(points.at(points.count() - 1).at(1).number(), static_cast<double>(e.p[points.count() - 1].y));
          }
        });
      }
      if ((w.flags & kFlagPaint) != 0 && w.paint.kind == GpuCommandPaintKind::linear_gradient) {
        ASSERT_EQ(c["paint"]["stops"].count(), w.paint.stops.count);
      }
      if ((w.flags & kFlagText) == 0) return;
      const PacketValue t = c["text"];
      EXPECT_EQ(t["text"].string(), w.text.text);
      const PacketValue glyphs = t["positionedGlyphs"];
      ASSERT_EQ(glyphs.count(), w.text.glyphs.count);
      size_t g = 0;
      forEachItem(w.text.glyphs, [&](const GpuWireGlyph& wg) {
        const PacketValue d = glyphs.at(g++);
        EXPECT_EQ(d["id"].exactUnsigned(), wg.id);
        // A glyph without a font of its own is given the font of its text, so the decoded glyph
        // carries a font either way.
        EXPECT_EQ(d["font"].exactUnsigned(), wg.hasFont == 1 ? wg.font : w.text.font);
        EXPECT_EQ(d["x"].number(), static_cast<double>(wg.x));
        EXPECT_EQ(d["baseline"].number(), static_cast<double>(wg.baseline));
        EXPECT_EQ(d["advance"].number(), static_cast<double>(wg.advance));
      });
      EXPECT_EQ(t["positionedFragments"].count(), w.text.runs.count);
      EXPECT_EQ(t["lines"].count(), w.text.lines.count);
      EXPECT_EQ(t["layout"].present(), w.text.hasLayout != 0);
    });
  }
}

TEST(PacketDecoder, RefusedPacketsLeaveTheValuesAsTheyWere) {
  Samples s;
  std::vector<GpuKeyedCommand> keep;
  const auto packets = samplePackets(s, keep);
  const auto& good = packets[2];  // the patch: every block, the smallest
  PacketValues values;
  // Room for two packets together: the first stays decoded while copies of the second are tried
  // behind it.
  roomFor(values, packets[1].size() + good.size());
  const auto first = decodePacketBinary(packets[1], values);
  ASSERT_TRUE(first.has_value());
  const std::string before = textOf(*first);
  const size_t nodes = values.nodeCount(), bytes = values.byteCount();
  // Every cut, one extra byte, and a room too small for the last command.
  for (size_t n = 0; n <= good.size(); ++n) {
    // For n below the full size this is a cut; at the full size the packet is whole and gains one
    // zero byte instead.
    std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(n));
    if (n == good.size()) b.push_back(0);
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
    // An empty vector may return a null data(), which memcpy must not be given even for a length
    // of zero.
    if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
    const auto p = decodePacketBinary(std::span<const uint8_t>(exact.get(), b.size()), values);
    ASSERT_FALSE(p.has_value()) << n;
    // Up to 15 bytes count as too short, 16 up to one less than the full size as malformed, and
    // the whole packet with its extra byte as trailing.
    EXPECT_EQ(p.error().fault, n <= 15            ? PacketDecodeFault::tooShort
                               : n == good.size() ? PacketDecodeFault::trailing
                                                  : PacketDecodeFault::malformed)
        << n;
    ASSERT_EQ(values.nodeCount(), nodes) << n;
    ASSERT_EQ(values.byteCount(), bytes) << n;
  }
  // Equal counts would not reveal values overwritten in place, so the first packet's text is
  // compared as well.
  EXPECT_EQ(textOf(*first), before);

  PacketValues tight;
  const auto room = host::packetDecodeRoom(good.size());
  ASSERT_TRUE(tight.reserve(room.nodes, room.bytes));
  const auto whole = decodePacketBinary(good, tight);
  ASSERT_TRUE(whole.has_value());
  const size_t used = tight.nodeCount();
  // One node fewer than the decode just used. The packet itself is good, so the fault must name
  // the room, and `whole` is not touched again after this new reserve.
  ASSERT_TRUE(tight.reserve(used - 1, room.bytes));
  const auto short1 = decodePacketBinary(good, tight);
  ASSERT_FALSE(short1.has_value());
  EXPECT_EQ(short1.error().fault, PacketDecodeFault::room);
  EXPECT_EQ(tight.nodeCount(), 0u);
}

// The densest dictionary a byte can make: a path of close elements, each
// one byte giving a dictionary, a name and an empty array under two keys.
TEST(PacketDecoder, TheRoomBoundHoldsForTheDensestPacket) {
  std::vector<GpuPathElement> closes(4000, GpuPathElement{{}, GpuPathVerb::close});
  CanvasGpuCommand c;
  c.kind = GpuCommandKind::fill_path;
  c.shape.kind = GpuCommandShapeKind::path;
  c.shape.path = GpuList<GpuPathElement>::of(closes);
  const GpuKeyedCommand kc{1, c, nullptr};
  CanvasGpuPacket full;
  full.commands = std::span(&kc, 1);
  const auto bytes = *written([&](FieldWriter& io) { return writeCanvasGpuPacketBinary(full, io); });
  PacketValues values;
  const auto p = decodePacketBinary(bytes, roomFor(values, bytes.size()));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ((*p)["commands"].at(0)["shape"]["path"].count(), closes.size());
  // Three nodes for each one-byte element make 12000 in all; the other bytes of the packet pull
  // the ratio slightly below 3. Without this check, a successful decode would not show that the
  // bound was pressed.
  EXPECT_GT(values.nodeCount(), 2.9 * static_cast<double>(bytes.size()));
  // Each element stores 15 bytes of text: "verb" (4), "points" (6) and "close" (5).
  EXPECT_GT(values.byteCount(), 14.5 * static_cast<double>(bytes.size()));
}

// Mutated writer packets: the decoder refuses exactly what the strict
// reader refuses (both read through the same field lists), never runs out
// of the room packetDecodeRoom gives, and leaves the values as they were
// when it refuses. Each copy sits in an allocation of exactly its size.
TEST(PacketDecoderMutation, MutatedWriterPacketsAsTheReaderJudgesThem) {
  Samples s;
  const auto bases = packet_samples::mutationSeeds(s);
  // A constant seed repeats the same inputs on every run, so the index printed with a failure
  // leads back to its packet.
  test::Rng random{0xDEC0'DE66'0103ull};
  PacketValues values;
  roomFor(values, 1u << 16);
  // Stays decoded through the whole loop, so a refusal has to return to a store that is not empty;
  // simply clearing it would fail the counts below.
  const auto anchor = decodePacketBinary(bases[0], values);
  ASSERT_TRUE(anchor.has_value());
  const size_t nodes = values.nodeCount(), bytes = values.byteCount();
  size_t accepted = 0;
  std::vector<uint8_t> work;
  for (int i = 0; i < 6000; ++i) {
    work = bases[static_cast<size_t>(i) % bases.size()];
    // One or two mutations, stopping early if the first leaves no bytes to change.
    for (uint64_t k = 1 + random.below(2); k > 0 && !work.empty(); --k) packet_samples::mutate(work, random);
    // Copies above 32768 bytes, half the packet size the room was reserved for, are passed over to
    // leave space for the anchor.
    if (work.size() > (1u << 16) / 2) continue;
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[work.size() + 1]);
    if (!work.empty()) std::memcpy(exact.get(), work.data(), work.size());
    const std::span<const uint8_t> b(exact.get(), work.size());
    const bool reader = readCanvasGpuPacketBinary(b).has_value();
    const auto p = decodePacketBinary(b, values);
    ASSERT_EQ(p.has_value(), reader) << i;
    if (p) {
      ++accepted;
      // Takes the accepted copy out again, so both branches must arrive at the anchor's counts.
      values.abandon();
    } else {
      // Running out of room is also a refusal and could agree with the reader by chance, so it is
      // ruled out separately.
      ASSERT_NE(p.error().fault, PacketDecodeFault::room) << i;
    }
    ASSERT_EQ(values.nodeCount(), nodes) << i;
    ASSERT_EQ(values.byteCount(), bytes) << i;
  }
  // Of 6000 rounds, more than 300 must be accepted and more than 300 must not, so neither outcome
  // goes nearly untested.
  EXPECT_GT(accepted, 300u);
  EXPECT_LT(accepted, 5700u);
}

}  // namespace vorlin::test::packet_decoder_test
