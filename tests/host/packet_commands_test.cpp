// Packets and their commands as the surface and the painters read them: the
// value tree and what it keeps apart (absent, wrong type, value, exact u64),
// the JSON intake over good and hostile text (the suite also runs under
// AddressSanitizer, and every text sits in an allocation of exactly its
// size), the surface's packet intake up to its limit and over the packets
// `vorlin-canvas packet --json` writes for the widget fixtures, read back
// against python3's json module, the lenient readers' rules, and mutated
// commands of every kind in place of the libFuzzer run (scripts/fuzz.sh
// packet-commands).
#include "host/packet_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/packet_samples.hpp"
#include "host/packet_values_text.hpp"
#include "support/test_rng.hpp"
#include "support/test_support.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/gpu/packet_json.hpp"

namespace vorlin::test::packet_commands_test {

using namespace vorlin::host;
namespace text = packet_values_text;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The text in an allocation of exactly its size, so that a read past its
// end is a fault the address sanitizer reports.
class ExactText {
 public:
  // Empty text still gets one byte of storage while size_ stays 0, so view() then pairs a real
  // address with length 0.
  explicit ExactText(std::string_view s) : bytes_(new char[s.size() + (s.empty() ? 1 : 0)]), size_(s.size()) {
    // An empty string_view may carry a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!s.empty()) std::memcpy(bytes_.get(), s.data(), s.size());
  }
  // The view borrows the allocation. Callers that write ExactText(x).view() inside a call lose the
  // bytes at the end of that statement, so whatever the reader keeps must live in PacketValues.
  [[nodiscard]] std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

// One arena for every read, grown to the longest text asked for.
PacketJsonArena& arenaFor(size_t textBytes) {
  // Created on first use and kept for the life of the process, so its storage carries over from
  // one test to the next and can grow but does not shrink.
  static PacketJsonArena* arena = new PacketJsonArena;
  if (arena->textRoom() < textBytes) {
    // A failed reserve marks the test as failed but does not stop it; the arena is returned either
    // way.
    EXPECT_TRUE(arena->reserve(textBytes));
  }
  return *arena;
}

// The exact copy of the text is freed on return, while the value handed back is still used by the
// tests. Strings and keys must therefore be held by `values`, which has to outlive the result.
std::expected<PacketValue, PacketJsonError> read(PacketValues& values, std::string_view s) {
  const ExactText t(s);
  return readPacketJson(t.view(), arenaFor(s.size()), values);
}

// One shared tree with room for 65536 nodes and 1 MiB of string bytes. Each call clears it, so
// values obtained from an earlier call must not be used after the next one.
PacketValues& roomy() {
  static PacketValues* v = [] {
    auto* p = new PacketValues;
    EXPECT_TRUE(p->reserve(1 << 16, 1 << 20));
    return p;
  }();
  v->clear();
  return *v;
}

// The value of `json` (which must read) under `key` of a fresh tree.
PacketValue member(PacketValues& values, std::string_view json, std::string_view key) {
  // Clearing here means the value returned by one call is good only until the next call with the
  // same `values`. Tests that compare two results have to read the first one out before asking for
  // the second.
  values.clear();
  const auto v = read(values, json);
  EXPECT_TRUE(v.has_value()) << json;
  // After a failed read the result is an absent value, so the caller's expectations fail in the
  // ordinary way instead of dereferencing an error.
  return v ? (*v)[key] : PacketValue{};
}

TEST(PacketCommands, KeepsAbsentWrongTypeAndValueApart) {
  PacketValues& values = roomy();
  // The command mixes members of the right type, the wrong type and null, and leaves out
  // "transform", so one tree covers each case below. The 256 bytes asked of the arena are more
  // than the text's length.
  const auto cmd = readPacketCommandJson(
      R"({"kind":"fill_rect_solid","clip":null,"opacity":"half","bounds":[1,"x",null,4],"id":18446744073709551615,)"
      R"("big":9007199254740993,"shape":{"kind":"rect","rect":[0,0,2,3]},"on":true})",
      arenaFor(256), values);
  ASSERT_TRUE(cmd.has_value());
  // The null "clip" counts as a member: kind, clip, opacity, bounds, id, big, shape and on make 8.
  EXPECT_EQ(cmd->count(), 8u);
  EXPECT_FALSE((*cmd)["transform"].present());
  EXPECT_TRUE((*cmd)["clip"].present());
  EXPECT_EQ((*cmd)["clip"].kind(), PacketKind::null);
  // A null member is present, but asked for as an array of four it comes back absent, so a reader
  // of arrays need not tell null from missing.
  EXPECT_FALSE(VorlinPacketArray((*cmd)["clip"], 4).present());
  EXPECT_EQ((*cmd)["opacity"].kind(), PacketKind::string);
  // The fallback 1 is returned both for a string and for a missing member; packetNumber alone
  // cannot tell the two apart.
  EXPECT_EQ(packetNumber((*cmd)["opacity"], 1), 1);
  EXPECT_EQ(packetNumber((*cmd)["transform"], 1), 1);
  // A non-number entry reads as 0.
  const PacketRect b = VorlinPacketRect((*cmd)["bounds"]);
  EXPECT_EQ(b.x, 1);
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.height, 4);
  // u64 exact above 2^53, where a double would round.
  EXPECT_EQ(packetU64((*cmd)["id"]), 18446744073709551615ull);
  EXPECT_EQ(packetU64((*cmd)["big"]), 9007199254740993ull);
  // The same node also answers as a double, and there 2^53 + 1 rounds to 9007199254740992. Ids
  // therefore have to go through packetU64 and not number().
  EXPECT_EQ((*cmd)["big"].number(), 9007199254740992.0);
  EXPECT_EQ(packetString(VorlinPacketDictionary((*cmd)["shape"])["kind"], ""), "rect");
  // An array asked for as a dictionary gives an absent value, the mirror of the null "clip" above.
  EXPECT_FALSE(VorlinPacketDictionary((*cmd)["bounds"]).present());
  EXPECT_TRUE(packetBool((*cmd)["on"], false));
  EXPECT_EQ(packetNumber((*cmd)["on"], 7), 7);  // a boolean is not a number
  EXPECT_EQ(packetString((*cmd)["kind"], ""), "fill_rect_solid");
  EXPECT_EQ(packetString((*cmd)["id"], "none"), "none");
}

TEST(PacketCommands, LaterOfEqualKeysWins) {
  PacketValues& values = roomy();
  EXPECT_EQ(packetNumber(member(values, R"({"a":1,"b":2,"a":3})", "a"), 0), 3);
}

// One text and its expected outcome. For rows with `ok` true the fault and offset are placeholders
// that the loop does not look at.
struct JsonRow {
  const char* text;
  bool ok;
  PacketJsonFault fault;
  size_t offset;
};

TEST(PacketCommands, ReadsJsonAndRefusesWhatIsNot) {
  using F = PacketJsonFault;
  const JsonRow rows[] = {
      {R"({"a":1})", true, F::syntax, 0},
      {" \t\r\n{ \"a\" : [ 1 , -2.5e3 , true , false , null , \"\" , { } , [ ] ] }\n", true, F::syntax, 0},
      {R"({"a":1e-400,"b":-1e-400})", true, F::syntax, 0},
      {"", false, F::syntax, 0},
      {"   ", false, F::syntax, 3},
      {R"({"a":1,})", false, F::syntax, 7},
      {R"({"a":1} x)", false, F::syntax, 8},
      {R"({"a" 1})", false, F::syntax, 5},
      {R"({a:1})", false, F::syntax, 1},
      {R"({"a":[1,]})", false, F::syntax, 8},
      {R"({"a":NaN})", false, F::syntax, 5},
      {R"({"a":nan})", false, F::syntax, 6},
      {R"({"a":-inf})", false, F::syntax, 6},
      {R"({"a":Infinity})", false, F::syntax, 5},
      {R"({"a":01})", false, F::syntax, 6},
      {R"({"a":+1})", false, F::syntax, 5},
      {R"({"a":1.})", false, F::syntax, 7},
      {R"({"a":1e})", false, F::syntax, 7},
      {R"({"a":.5})", false, F::syntax, 5},
      {R"({"a":1e400})", false, F::syntax, 5},
      {R"({"a":-123456789e999999999999})", false, F::syntax, 5},
      {R"({"a":tru})", false, F::syntax, 8},
      {R"({"a":"x)", false, F::syntax, 7},
      {"{\"a\":\"tab\there\"}", false, F::syntax, 9},
      {R"({"a":"\x"})", false, F::syntax, 6},
      {R"({"a":"\u12"})", false, F::syntax, 6},
      // A high surrogate escape without its low half is no JSON; a low one
      // alone decodes to no UTF-8.
      {R"({"a":"\ud800"})", false, F::syntax, 6},
      {R"({"a":"\udc00\ud800"})", false, F::syntax, 12},
      {R"({"a":"\ud800\u0041"})", false, F::syntax, 6},
      {R"({"a":"\udc00"})", false, F::encoding, 13},
      {R"({"\udfff":1})", false, F::encoding, 9},
      // Raw bytes that are not UTF-8 are no JSON text.
      {"{\"a\":\"\xff\"}", false, F::syntax, 6},
      {"{\"a\":\"\xc0\xaf\"}", false, F::syntax, 6},      // overlong
      {"{\"a\":\"\xed\xa0\x80\"}", false, F::syntax, 6},  // a surrogate in UTF-8
      {"{\"a\":\"\xe2\x80\"}", false, F::syntax, 6},      // cut sequence
      {"{\"\xf4\x90\x80\x80\":1}", false, F::syntax, 2},  // above U+10FFFF, in a key
      {"{\"a\":\"\xe2\x80", false, F::syntax, 6},         // cut at the end of the text
      // Past the largest double.
      {R"({"a":[1,10e308]})", false, F::syntax, 8},
  };
  for (const JsonRow& r : rows) {
    SCOPED_TRACE(r.text);
    // Fetched anew for each row because roomy() clears the tree; the zero counts checked below
    // then speak of this row alone.
    PacketValues& values = roomy();
    const auto v = read(values, r.text);
    // This must be an ASSERT, since the lines after the `continue` call error(), which is allowed
    // only when there is no value.
    ASSERT_EQ(v.has_value(), r.ok);
    if (r.ok) continue;
    // Comparing the names instead of the enum values makes a mismatch print readable words.
    EXPECT_EQ(packetJsonFaultName(v.error().fault), packetJsonFaultName(r.fault));
    EXPECT_EQ(v.error().offset, r.offset);
    // Several rows fail after some values have been built, such as {"a":[1,]}, so empty counts
    // show that the partial tree was rolled back.
    EXPECT_EQ(values.nodeCount(), 0u);
    EXPECT_EQ(values.byteCount(), 0u);
  }
}

TEST(PacketCommands, DecodesStringsAndNumbers) {
  PacketValues& values = roomy();
  const auto v =
      read(values, R"({"s":"\u00e9\ud83d\ude00\n\/\"\\\u0000x","k\u0041":1,"z":-0,"nz":-0.0,"u":0,)"
                   R"("max":18446744073709551615,"over":18446744073709551616,"f":0.1,"e":2E+2,"tiny":5e-324})");
  ASSERT_TRUE(v.has_value());
  // The length 12 is given by hand because the text holds a NUL byte: 2 bytes for the accented
  // letter, 4 for the surrogate pair, then newline, slash, quote, backslash, NUL and x.
  EXPECT_EQ((*v)["s"].string(), std::string_view("\xc3\xa9\xf0\x9f\x98\x80\n/\"\\\0x", 12));
  EXPECT_EQ(packetNumber((*v)["kA"], 0), 1);
  // "-0" is the whole number 0, as python3's json module reads it too.
  EXPECT_EQ((*v)["z"].exactUnsigned(), 0u);
  // With a fraction part the number is kept as a double, so the sign of zero survives and there is
  // no exact unsigned form, unlike the plain "-0" above.
  EXPECT_TRUE(std::signbit((*v)["nz"].number()));
  EXPECT_FALSE((*v)["nz"].exactUnsigned().has_value());
  EXPECT_EQ((*v)["u"].exactUnsigned(), 0u);
  EXPECT_EQ((*v)["max"].exactUnsigned(), UINT64_MAX);
  // 18446744073709551616 is 2^64, one more than a uint64_t can hold. It stays readable as a
  // double, but packetU64 refuses it and does not wrap or clamp.
  EXPECT_FALSE((*v)["over"].exactUnsigned().has_value());
  EXPECT_EQ((*v)["over"].number(), 18446744073709551616.0);
  EXPECT_FALSE(packetU64((*v)["over"]).has_value());
  EXPECT_EQ((*v)["f"].number(), 0.1);
  EXPECT_EQ((*v)["e"].number(), 200);
  // 5e-324 is the smallest positive double; a reader that flushed subnormals to zero would fail
  // here.
  EXPECT_EQ((*v)["tiny"].number(), 5e-324);
}

TEST(PacketCommands, NestingUpToTheDepthAndNoDeeper) {
  // Builds `depth` opening brackets followed by as many closing ones, so the text is valid JSON at
  // any depth and only the limit can refuse it.
  const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  PacketValues& values = roomy();
  const auto deepest = read(values, nested(kPacketJsonMaxDepth));
  ASSERT_TRUE(deepest.has_value());
  // The outermost array holds exactly one entry, the next array inwards.
  EXPECT_EQ(deepest->count(), 1u);
  values.clear();
  const auto deeper = read(values, nested(kPacketJsonMaxDepth + 1));
  ASSERT_FALSE(deeper.has_value());
  EXPECT_EQ(deeper.error().fault, PacketJsonFault::depth);
  // Brackets 0 to kPacketJsonMaxDepth - 1 are allowed, so the first one too deep stands at the
  // offset equal to the limit.
  EXPECT_EQ(deeper.error().offset, kPacketJsonMaxDepth);
  // A hundred thousand opening brackets cost no machine stack.
  values.clear();
  // The brackets are not closed, yet the fault is depth and not syntax, because the limit is met
  // long before the end of the text.
  const auto hostile = read(values, std::string(100000, '['));
  ASSERT_FALSE(hostile.has_value());
  EXPECT_EQ(hostile.error().fault, PacketJsonFault::depth);
}

TEST(PacketCommands, HugeArraysFitTheRoomOrAreRefused) {
  // A transform of 4 + 1000000 + 1 entries: far more than the readers need, with the surplus left
  // for them to ignore.
  std::string big = R"({"transform":[2,0,0,2,)";
  for (int i = 0; i < 1000000; ++i) big += "1e300,";
  big += "5]}";
  PacketJsonArena arena;
  ASSERT_TRUE(arena.reserve(big.size()));
  PacketValues small;
  // reserve takes the number of nodes first and the number of string bytes second. A thousand
  // nodes cannot hold a million numbers, so this read must run out of room.
  ASSERT_TRUE(small.reserve(1000, 1000));
  const auto refused = readPacketJson(big, arena, small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fault, PacketJsonFault::room);
  // Running out of room midway also rolls back the nodes built so far.
  EXPECT_EQ(small.nodeCount(), 0u);

  PacketValues large;
  // The text has a single short key and no strings, so 64 bytes are plenty while the node count
  // has to exceed a million.
  ASSERT_TRUE(large.reserve(1100000, 64));
  const auto cmd = readPacketJson(big, arena, large);
  ASSERT_TRUE(cmd.has_value());
  const PacketValue t = (*cmd)["transform"];
  EXPECT_EQ(t.count(), 1000005u);
  EXPECT_EQ(t.at(1000004).number(), 5);
  // Indexing one past the last entry yields an absent value, not a fault.
  EXPECT_EQ(t.at(1000005).present(), false);
  EXPECT_EQ(VorlinPacketTransformScale(t), 2);
  const PacketPoint p = VorlinPacketTransformPoint(t, 1, 1);
  // Entry 4 is the x offset: 2 * 1 + 0 * 1 + 1e300, where the 2 is lost to rounding. The y value
  // comes out the same way from entry 5.
  EXPECT_EQ(p.x, 1e300);
  EXPECT_EQ(p.y, 1e300);

  // Strings past the room of bytes are refused as well.
  PacketValues few;
  // Nodes are ample here and bytes are not: the nine characters of the string alone exceed the 8
  // bytes.
  ASSERT_TRUE(few.reserve(16, 8));
  const auto longer = read(few, R"({"text":"123456789"})");
  ASSERT_FALSE(longer.has_value());
  EXPECT_EQ(longer.error().fault, PacketJsonFault::room);
}

TEST(PacketCommands, ARefusedTextLeavesTheValuesBeforeIt) {
  PacketValues& values = roomy();
  const auto first = read(values, R"({"a":[1,2,3],"b":"keep"})");
  ASSERT_TRUE(first.has_value());
  // These marks are taken after a successful read; both refusals below have to bring the counts
  // back to them and not to zero.
  const size_t nodes = values.nodeCount(), bytes = values.byteCount();
  EXPECT_FALSE(read(values, R"({"x":[1,2,{"y":"z"},)").has_value());
  // The text is valid JSON but its root is an array, so the refusal is notObject and comes with
  // the same rollback as a syntax fault.
  const auto notObject = readPacketCommandJson(R"([{"kind":"blur"}])", arenaFor(64), values);
  ASSERT_FALSE(notObject.has_value());
  EXPECT_EQ(notObject.error().fault, PacketJsonFault::notObject);
  EXPECT_EQ(values.nodeCount(), nodes);
  EXPECT_EQ(values.byteCount(), bytes);
  EXPECT_EQ(text::text(*first), R"({"a":[1,2,3],"b":"keep"})");
  // Read without clearing, so a second tree is added beside the first. The next check shows that
  // `first` still reads the same afterwards.
  const auto second = read(values, R"({"c":true})");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(text::text(*first), R"({"a":[1,2,3],"b":"keep"})");
  EXPECT_EQ(text::text(*second), R"({"c":true})");
}

// The building calls refuse what does not fit where it stands.
TEST(PacketCommands, BuildingRefusesMisplacedCalls) {
  PacketValues values;
  ASSERT_TRUE(values.reserve(64, 64));
  // With no container open there is nothing to end. The refused call is followed by abandon(),
  // which makes the builder usable again.
  EXPECT_FALSE(values.end());
  values.abandon();
  ASSERT_TRUE(values.beginDictionary());
  EXPECT_FALSE(values.number(1));  // a value without its key
  // The key would be welcome in the open dictionary, but a refused call leaves the builder failed,
  // and later calls are refused until abandon().
  EXPECT_FALSE(values.key("a"));   // failed until abandoned
  values.abandon();
  ASSERT_TRUE(values.beginArray());
  // Array entries have no keys, so key() is refused inside an array.
  EXPECT_FALSE(values.key("a"));
  values.abandon();
  ASSERT_TRUE(values.beginDictionary());
  ASSERT_TRUE(values.key("a"));
  EXPECT_FALSE(values.end());  // a key without its value
  values.abandon();
  // None of the builds was completed, so after the last abandon() no node remains and last() has
  // nothing to return.
  EXPECT_EQ(values.nodeCount(), 0u);
  EXPECT_FALSE(values.last().present());
}

// Packed numbers read as any array of numbers does, inside a dictionary
// whose members carry their keys; a key past the limit is refused.
TEST(PacketCommands, PackedNumbersAndMemberKeys) {
  PacketValues values;
  // The byte room is large because the end of this test stores a key of the greatest length
  // allowed.
  ASSERT_TRUE(values.reserve(64, 1 << 17));
  const float rect[] = {1.5f, -2, 0.1f, 3e38f};
  // The calls must run in this order, and && guarantees it while stopping at the first refusal.
  // The result is {"rect":[four numbers],"none":[],"rect":[[four numbers],7]}.
  ASSERT_TRUE(values.beginDictionary() && values.key("rect") && values.numbers(rect) && values.key("none") &&
              values.numbers({}) && values.key("rect") && values.beginArray() && values.numbers(rect) &&
              values.number(7) && values.end() && values.end());
  const PacketValue d = values.last();
  // Equal keys are both stored, so count() and access by position see three members; the choice of
  // the later one happens on lookup by key.
  EXPECT_EQ(d.count(), 3u);
  EXPECT_EQ(d.keyAt(1), "none");
  EXPECT_EQ(d.valueAt(1).count(), 0u);
  EXPECT_FALSE(d.valueAt(1).first().present());
  const PacketValue packed = d.valueAt(0);
  EXPECT_EQ(packed.key(), "rect");
  ASSERT_EQ(packed.count(), 4u);
  // Packed entries are floats widened to double, so 0.1f reads as 0.10000000149011612 and not as
  // 0.1.
  EXPECT_EQ(packed.at(2).number(), static_cast<double>(0.1f));
  EXPECT_EQ(packed.at(2).kind(), PacketKind::number);
  EXPECT_FALSE(packed.at(0).exactUnsigned().has_value());
  EXPECT_FALSE(packed.at(4).present());
  // A packed entry has no key of its own, and the key of the array around it does not leak into
  // it.
  EXPECT_EQ(packed.at(3).key(), "");
  EXPECT_EQ(packed.at(1).count(), 0u);
  // Reaching entry 1 by index and by stepping on from first() must give the same node, although
  // the numbers are packed.
  EXPECT_TRUE(packed.at(1).sameNode(packed.first().after()));
  EXPECT_FALSE(packed.at(1).sameNode(packed.at(2)));
  const PacketRect r = VorlinPacketRect(packed);
  EXPECT_EQ(r.x, 1.5);
  EXPECT_EQ(r.height, static_cast<double>(3e38f));
  // The later "rect" wins by key; its packed entry is followed by a number.
  const PacketValue later = d["rect"];
  // The packed run counts as one entry of the outer array, so there are two entries and not five.
  ASSERT_EQ(later.count(), 2u);
  EXPECT_EQ(later.at(0).count(), 4u);
  // Stepping on from the packed array has to pass over its four numbers and land on the 7.
  EXPECT_EQ(later.at(0).after().number(), 7);
  EXPECT_EQ(later.at(1).number(), 7);
  // The writer prints both "rect" members in stored order, which a lookup by key would hide.
  EXPECT_EQ(text::text(d), R"({"rect":[1.5,-2,0.10000000149011612,3.0000000054977558e+38],"none":[],)"
                           R"("rect":[[1.5,-2,0.10000000149011612,3.0000000054977558e+38],7]})");

  const std::string longKey(PacketValues::kMaxKeyBytes + 1, 'k');
  ASSERT_TRUE(values.beginDictionary());
  // Dropping the first character leaves exactly kMaxKeyBytes, the longest key taken; the full
  // string is one byte over.
  EXPECT_TRUE(values.key(std::string_view(longKey).substr(1)));
  values.abandon();
  ASSERT_TRUE(values.beginDictionary());
  EXPECT_FALSE(values.key(longKey));
  values.abandon();
  // The finished dictionary from above is not handed out again: after an abandoned build, last()
  // equals a default, absent value.
  EXPECT_TRUE(values.last().sameNode(PacketValue{}));
}
// The surface's intake: one object, at most the runtime's JSON packet
// buffer; keys and ids exact however large.
TEST(PacketCommands, SurfaceIntakeTakesOnePacketObjectUpToTheLimit) {
  // The host and the frame code each define this limit; if one changed alone, packets one side
  // writes could be refused by the other.
  static_assert(kMaxJsonPacketBytes == frame::kMaxJsonPacketBytes);
  PacketJsonArena arena;
  ASSERT_TRUE(arena.reserve(kMaxJsonPacketBytes));
  PacketValues values;
  // One node and one string byte for each byte of text is the sizing the tests at the limit rely
  // on.
  ASSERT_TRUE(values.reserve(kMaxJsonPacketBytes, kMaxJsonPacketBytes));
  // Trailing spaces are plain JSON whitespace, so the text grows to an exact size without changing
  // its meaning.
  const auto padded = [](std::string text, size_t size) {
    text.resize(size, ' ');
    return text;
  };
  struct Row {
    std::string text;
    bool ok;
    PacketJsonFault fault;
    size_t offset;
  };
  const std::string packet = R"({"loadAction":"skip","commands":[]})";
  // The padded rows stand at the limit and one byte over it; the refusal points at the first byte
  // that does not fit. In the last row the "n" of nan is byte 43 and the mismatch is at 44, as
  // null was still possible after the first letter.
  const Row rows[] = {
      {packet, true, {}, 0},
      {padded(packet, kMaxJsonPacketBytes), true, {}, 0},
      {padded(packet, kMaxJsonPacketBytes + 1), false, PacketJsonFault::room, kMaxJsonPacketBytes},
      {"[" + packet + "]", false, PacketJsonFault::notObject, 0},
      {R"("clear")", false, PacketJsonFault::notObject, 0},
      {"null", false, PacketJsonFault::notObject, 0},
      {"", false, PacketJsonFault::syntax, 0},
      {R"({"loadAction":"clear","scissorBounds":[0,0,nan,1]})", false, PacketJsonFault::syntax, 44},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 80));
    values.clear();
    // The temporary text is freed at the end of this statement, yet "loadAction" is read from the
    // tree below, so a value pointing into the text would trip the address sanitizer.
    const auto v = readGpuPacketJson(ExactText(r.text).view(), arena, values);
    ASSERT_EQ(v.has_value(), r.ok);
    if (r.ok) {
      EXPECT_EQ(packetString((*v)["loadAction"], ""), "skip");
      continue;
    }
    EXPECT_EQ(packetJsonFaultName(v.error().fault), packetJsonFaultName(r.fault));
    EXPECT_EQ(v.error().offset, r.offset);
    EXPECT_EQ(values.nodeCount(), 0u);
  }

  values.clear();
  // The ids sit just below 2^64 and just above 2^53, where neighbouring whole numbers share a
  // double. 9007199254740995, for instance, is not a double, so any detour through one would
  // change it.
  const auto keyed = readGpuPacketJson(
      R"({"generation":18446744073709551615,"commandKeys":[9007199254740993,0],)"
      R"("images":[{"imageId":18446744073709551614,"fingerprint":9007199254740995,"width":2.6,"height":1}],)"
      R"("imageActions":[{"kind":"evict","key":{"imageId":18446744073709551613,"fingerprint":1}}],)"
      R"("patchEvicts":[18446744073709551612],"patchOrder":[9007199254740993],)"
      R"("patchUpserts":[{"key":9007199254740993,"command":{"kind":"blur","id":18446744073709551611}}]})",
      arena, values);
  ASSERT_TRUE(keyed.has_value());
  const PacketValue p = *keyed;
  EXPECT_EQ(packetU64(p["generation"]), 18446744073709551615ull);
  EXPECT_EQ(packetU64(p["commandKeys"].at(0)), 9007199254740993ull);
  EXPECT_EQ(packetU64(p["images"].at(0)["imageId"]), 18446744073709551614ull);
  EXPECT_EQ(packetU64(p["images"].at(0)["fingerprint"]), 9007199254740995ull);
  EXPECT_EQ(packetNumber(p["images"].at(0)["width"], 0), 2.6);
  EXPECT_EQ(packetU64(p["imageActions"].at(0)["key"]["imageId"]), 18446744073709551613ull);
  // A member missing from a nested object is absent, just as one missing from the root is.
  EXPECT_FALSE(p["imageActions"].at(0)["imageIndex"].present());
  EXPECT_EQ(packetU64(p["patchEvicts"].at(0)), 18446744073709551612ull);
  EXPECT_EQ(packetU64(p["patchOrder"].at(0)), 9007199254740993ull);
  EXPECT_EQ(packetU64(p["patchUpserts"].at(0)["command"]["id"]), 18446744073709551611ull);
}

// Texts of the limit's length in the shapes that take the most values,
// string bytes, escapes and nesting per byte all read in the arena and
// values made for the limit: no packet the runtime can send runs out.
TEST(PacketCommands, EveryShapeAtTheLimitFitsTheRoomMadeForIt) {
  PacketJsonArena arena;
  ASSERT_TRUE(arena.reserve(kMaxJsonPacketBytes));
  PacketValues values;
  ASSERT_TRUE(values.reserve(kMaxJsonPacketBytes, kMaxJsonPacketBytes));
  // `open` + as many `item`s (separated by commas) as fit before `close`.
  const auto filled = [](std::string open, std::string_view item, std::string_view close) {
    std::string t = std::move(open);
    bool first = true;
    while (t.size() + item.size() + 1 + close.size() <= kMaxJsonPacketBytes) {
      if (!first) t += ',';
      t += item;
      first = false;
    }
    t += close;
    t.resize(kMaxJsonPacketBytes, ' ');
    return t;
  };
  // The deepest nesting taken, as one value and as many as fit.
  std::string deep = "{\"a\":";
  // The object is the first level, so the loop adds kPacketJsonMaxDepth - 1 brackets and the total
  // is exactly the depth allowed.
  for (size_t i = 1; i < kPacketJsonMaxDepth; ++i) deep += '[';
  deep += '0';
  for (size_t i = 1; i < kPacketJsonMaxDepth; ++i) deep += ']';
  deep += '}';
  deep.resize(kMaxJsonPacketBytes, ' ');
  // The tightest shape for nodes is "0,", one value for every two bytes. Others stress empty
  // containers, empty keys and strings, escapes, nesting and long numbers.
  const std::string shapes[] = {
      filled("{\"a\":[", "0", "]}"),
      filled("{\"a\":[", "[]", "]}"),
      filled("{\"a\":[", "{}", "]}"),
      filled("{", "\"\":0", "}"),
      filled("{", "\"\":\"\"", "}"),
      filled("{\"a\":[", "\"\\u00e9\\n\\ud83d\\ude00\"", "]}"),
      filled("{\"a\":[", "\"x\"", "]}"),
      filled("{\"a\":[", "[[[[[[[[[[[[[[0]]]]]]]]]]]]]]", "]}"),
      filled("{\"a\":[", "18446744073709551615", "]}"),
      filled("{\"a\":[", "-1.5e-300", "]}"),
      deep,
  };
  for (const std::string& t : shapes) {
    SCOPED_TRACE(t.substr(0, 60));
    // Guards the test itself: a shape that came out shorter would not exercise the limit.
    ASSERT_EQ(t.size(), kMaxJsonPacketBytes);
    values.clear();
    const auto v = readGpuPacketJson(t, arena, values);
    ASSERT_TRUE(v.has_value()) << packetJsonFaultName(v.error().fault) << " at " << v.error().offset;
  }
}

// The JSON packet of every readable widget fixture as `vorlin-canvas packet
// --json` writes it (a clear packet; for every fourth fixture also the load
// packet after its neighbour in name order, with its scissor), read by the
// surface's intake and written back: python3's json module reads the same
// values key for key, in the same order, whole numbers exact.
TEST(PacketCommands, FixturePacketsReadAsPythonReadsThem) {
  const std::string tool = pathFromEnv("VORLIN_CANVAS");
  const std::string fixtures = testDir() + "/fixtures/widgets";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(fixtures)) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 can match only at the start, so this leaves out names that begin with
    // "refused_".
    if (e.path().extension() == ".json" && name.rfind("refused_", 0) != 0) names.push_back(name);
  }
  // Directory order is unspecified. Sorting makes the index, the choice of every fourth fixture
  // and the neighbour the same on every run.
  std::sort(names.begin(), names.end());
  // Catches a wrong or nearly empty fixture folder, where the loop below would otherwise pass with
  // little or nothing checked.
  ASSERT_GE(names.size(), 20u);
  TempDir dir;
  PacketJsonArena arena;
  ASSERT_TRUE(arena.reserve(kMaxJsonPacketBytes));
  PacketValues values;
  ASSERT_TRUE(values.reserve(kMaxJsonPacketBytes, kMaxJsonPacketBytes));
  size_t read = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    for (const bool after : {false, true}) {
      if (after && i % 4 != 0) continue;
      const std::string stem = std::to_string(i) + (after ? "-after" : "");
      const std::string out = dir.file(stem + ".json");
      std::string command = "'" + tool + "' packet --json ";
      // The previous name in sorted order, wrapping round: fixture 0 takes the last one. Adding
      // size() before subtracting 1 keeps the unsigned index from going below zero.
      if (after) command += "--prev '" + fixtures + "/" + names[(i + names.size() - 1) % names.size()] + "' ";
      command += "'" + fixtures + "/" + names[i] + "' 800 600 '" + out + "'";
      // Error output is folded into the captured output, so the assertion below can show why the
      // tool failed.
      const CommandResult r = runCommand(command + " 2>&1");
      ASSERT_EQ(r.status, 0) << command << ": " << r.out;
      const std::string text = readFile(out);
      values.clear();
      const auto packet = readGpuPacketJson(ExactText(text).view(), arena, values);
      // A refusal does not fail the test at once. It leaves a marker file, and the script then
      // demands that python3 refuse the same packet.
      if (!packet) {
        // Only what python3 refuses as well (see below).
        writeFile(dir.file(stem + ".refused"), std::string(packetJsonFaultName(packet.error().fault)));
        continue;
      }
      ++read;
      // The packet states its own number of commands, which has to agree with the array actually
      // read.
      EXPECT_EQ(packetU64((*packet)["commandCount"]), (*packet)["commands"].count()) << names[i];
      // The tree is written back as JSON beside the packet, under the same stem, so the script can
      // pair the two files.
      writeFile(dir.file(stem + ".tree"), text::text(*packet));
    }
  }
  // Refusals are tolerated only up to the number of extra load packets: 20 fixtures give 20 + 5
  // packets, of which at least 20 must be read.
  EXPECT_GE(read, names.size());
  // Each packet has either a .refused marker or a .tree file. Objects are loaded as lists of
  // pairs, since a Python dict would drop duplicate keys. Bare NaN and Infinity, which python3
  // takes by default, are made errors. Python compares an integer with a float exactly, so a
  // rounded id shows up as a fault. The exit status is 1 on any fault and also when no packet was
  // found.
  const CommandResult python = runPython(dir, R"(import glob, json, os, sys

def constant(name):
    raise ValueError("bare " + name)

def load(text):
    # Objects as their (key, value) pairs, so that order and duplicates count.
    return json.loads(text, object_pairs_hook=lambda pairs: ("object", pairs), parse_constant=constant)

def same(a, b, path):
    if isinstance(a, tuple):
        if not isinstance(b, tuple) or [k for k, _ in a[1]] != [k for k, _ in b[1]]:
            return f"{path}: keys {[k for k, _ in a[1]]}"
        for (k, x), (_, y) in zip(a[1], b[1]):
            fault = same(x, y, f"{path}.{k}")
            if fault:
                return fault
        return None
    if isinstance(a, list):
        if not isinstance(b, list) or len(a) != len(b):
            return f"{path}: {len(a)} entries"
        for i, (x, y) in enumerate(zip(a, b)):
            fault = same(x, y, f"{path}[{i}]")
            if fault:
                return fault
        return None
    if a is None or isinstance(a, (bool, str)):
        return None if type(a) is type(b) and a == b else f"{path}: {a!r} read as {b!r}"
    # A number: the same value, compared exactly (an integer against the
    # written double as well).
    if isinstance(b, bool) or not isinstance(b, (int, float)) or a != b:
        return f"{path}: {a!r} read as {b!r}"
    return None

faults = 0
packets = sorted(glob.glob(os.path.join(sys.argv[1], "*.json")))
for packet in packets:
    stem = packet[:-len(".json")]
    with open(packet, encoding="utf-8") as f:
        text = f.read()
    if os.path.exists(stem + ".refused"):
        try:
            load(text)
            print(f"{packet}: refused by the intake, read by python3")
            faults += 1
        except ValueError:
            pass
        continue
    with open(stem + ".tree", encoding="utf-8") as f:
        fault = same(load(text), load(f.read()), "packet")
    if fault:
        print(f"{packet}: {fault}")
        faults += 1
print(f"{len(packets)} packets, {faults} faults")
sys.exit(1 if faults or not packets else 0)
)",
                                         dir.path());
  EXPECT_EQ(python.status, 0) << python.out;
}

struct RectRow {
  const char* json;  // the value of "v"
  PacketRect rect;
};

TEST(PacketCommands, RectanglesAndPoints) {
  // Four entries are the minimum: a shorter array or another type gives the zero rectangle, while
  // in a long enough array each non-number becomes 0 on its own and extra entries are ignored.
  const RectRow rows[] = {
      {"[1,2,3,4]", {1, 2, 3, 4}},
      {"[1,\"x\",null,4,9]", {1, 0, 0, 4}},
      {"[-5,0,-10,4]", {-5, 0, -10, 4}},  // not standardised
      {"[[1],{},true,1e300]", {0, 0, 0, 1e300}},
      {"[1,2,3]", {}},
      {"\"1,2,3,4\"", {}},
      {"{\"x\":1}", {}},
      {"null", {}},
  };
  PacketValues& values = roomy();
  for (const RectRow& r : rows) {
    SCOPED_TRACE(r.json);
    const PacketValue v = member(values, std::string("{\"v\":") + r.json + "}", "v");
    const PacketRect got = VorlinPacketRect(v);
    EXPECT_EQ(got.x, r.rect.x);
    EXPECT_EQ(got.y, r.rect.y);
    EXPECT_EQ(got.width, r.rect.width);
    EXPECT_EQ(got.height, r.rect.height);
  }
  EXPECT_EQ(VorlinPacketRect(PacketValue{}).width, 0);

  // Points: two entries, non-numbers 0; ReadPoint leaves its point alone
  // for anything shorter.
  const PacketPoint p = VorlinPacketPoint(member(values, R"({"v":[true,2,9]})", "v"));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 2);
  for (const char* bad : {"[1]", "\"12\"", "null", "{}"}) {
    // 7 and 8 are values the reader would not produce by itself, so any write to the point shows.
    PacketPoint kept{7, 8};
    EXPECT_FALSE(VorlinPacketReadPoint(member(values, std::string("{\"v\":") + bad + "}", "v"), kept)) << bad;
    EXPECT_EQ(kept.x, 7);
    EXPECT_EQ(kept.y, 8);
    EXPECT_EQ(VorlinPacketPoint(member(values, std::string("{\"v\":") + bad + "}", "v")).x, 0);
  }
  PacketPoint absent{7, 8};
  EXPECT_FALSE(VorlinPacketReadPoint(PacketValue{}, absent));
  PacketPoint read{7, 8};
  // Two entries are enough for success, so the string overwrites the 8 with 0 instead of leaving
  // it.
  EXPECT_TRUE(VorlinPacketReadPoint(member(values, R"({"v":[3,"y"]})", "v"), read));
  EXPECT_EQ(read.x, 3);
  EXPECT_EQ(read.y, 0);

  // A negative size moves the origin: 10 - 4 = 6 and 20 - 6 = 14, and the sizes turn positive.
  const PacketRect s = packetStandardized({10, 20, -4, -6});
  EXPECT_EQ(s.x, 6);
  EXPECT_EQ(s.y, 14);
  EXPECT_EQ(s.width, 4);
  EXPECT_EQ(s.height, 6);
}

struct ColorRow {
  const char* json;
  double opacity;
  bool some;
  PacketColor color;
};

TEST(PacketCommands, Colours) {
  // Alpha is multiplied by the opacity and then clamped: 0.5 * 0.5 = 0.25, and 0.8 * 2 = 1.6
  // becomes 1. Clamping the opacity first would have given 0.8. A negative opacity gives alpha 0.
  // Fewer than four entries, or no array, give no colour at all.
  const ColorRow rows[] = {
      {"[0.2,0.4,2,0.5]", 0.5, true, {0.2, 0.4, 1, 0.25}},
      {"[\"r\",null,{},\"a\"]", 0.5, true, {0, 0, 0, 0.5}},  // defaults 0, 0, 0, 1
      {"[-1,0.5,0.5,0.8]", 2, true, {0, 0.5, 0.5, 1}},
      {"[1,1,1,1,5]", 1, true, {1, 1, 1, 1}},
      {"[255,128,0,255]", 1, true, {1, 1, 0, 1}},  // fractions, not bytes
      {"[0,0,0,1]", -1, true, {0, 0, 0, 0}},
      {"[1,1,1]", 1, false, {}},
      {"\"red\"", 1, false, {}},
      {"null", 1, false, {}},
  };
  PacketValues& values = roomy();
  for (const ColorRow& r : rows) {
    SCOPED_TRACE(r.json);
    const auto c = VorlinPacketColor(member(values, std::string("{\"v\":") + r.json + "}", "v"), r.opacity);
    // Rows without a colour end at the `continue`; their `color` field is a placeholder.
    ASSERT_EQ(c.has_value(), r.some);
    if (!c) continue;
    EXPECT_EQ(c->r, r.color.r);
    EXPECT_EQ(c->g, r.color.g);
    EXPECT_EQ(c->b, r.color.b);
    EXPECT_EQ(c->a, r.color.a);
  }
  EXPECT_FALSE(VorlinPacketColor(PacketValue{}, 1).has_value());
}

struct RadiusRow {
  const char* json;
  size_t index;
  double limit;
  double radius;
};

TEST(PacketCommands, CornerRadii) {
  // The radius is held between 0 and the limit, so 30 with limit 5 gives 5, -3 gives 0, and a
  // limit of -1 gives 0. Below four entries the index does not matter: [4,5] at index 7 gives
  // entry 0, which is 4.
  const RadiusRow rows[] = {
      {"[30,30,30,30]", 2, 5, 5},  // 10 × 40: limited to min(w, h) / 2
      {"[6]", 3, 20, 6},           // fewer than 4 repeat entry 0
      {"[4,5]", 7, 20, 4},        {"[1,\"a\",2,3]", 1, 20, 0}, {"[-3,1,1,1]", 0, 20, 0}, {"[3,1,1,1]", 0, -1, 0},
      {"[]", 0, 20, 0},           {"\"8\"", 0, 20, 0},         {"null", 0, 20, 0},
  };
  PacketValues& values = roomy();
  for (const RadiusRow& r : rows) {
    SCOPED_TRACE(r.json);
    EXPECT_EQ(VorlinPacketRadiusAt(member(values, std::string("{\"v\":") + r.json + "}", "v"), r.index, r.limit),
              r.radius);
  }
  EXPECT_EQ(VorlinPacketRadiusAt(PacketValue{}, 0, 10), 0);
}

TEST(PacketCommands, Transforms) {
  PacketValues& values = roomy();
  const auto t = [&](const char* json) { return member(values, std::string("{\"v\":") + json + "}", "v"); };
  // Entries are a, b, c, d, tx, ty, with x' = a*x + c*y + tx and y' = b*x + d*y + ty: here 2 + 0 +
  // 10 = 12 and 0 + 3 + 20 = 23.
  PacketPoint p = VorlinPacketTransformPoint(t("[2,0,0,3,10,20]"), 1, 1);
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 23);
  // Non-number entries read as the identity's by position.
  p = VorlinPacketTransformPoint(t("[\"a\",0,0,null,1,1]"), 5, 6);
  EXPECT_EQ(p.x, 6);
  EXPECT_EQ(p.y, 7);
  // Five entries are one too few, so the whole transform counts as the identity; the entries that
  // are there are not used.
  p = VorlinPacketTransformPoint(t("[2,0,0,2,1]"), 5, 6);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 6);
  p = VorlinPacketTransformPoint(PacketValue{}, 5, 6);
  EXPECT_EQ(p.x, 5);

  // A quarter turn: the box of the mapped corners.
  PacketRect r = VorlinPacketTransformRect(t("[0,1,-1,0,0,0]"), {0, 0, 10, 20});
  EXPECT_EQ(r.x, -20);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 20);
  EXPECT_EQ(r.height, 10);
  // Even the identity standardises the rectangle, because the result is the box around the mapped
  // corners: x runs from 6 to 10.
  r = VorlinPacketTransformRect(t("[1,0,0,1,0,0]"), {10, 10, -4, -4});
  EXPECT_EQ(r.x, 6);
  EXPECT_EQ(r.width, 4);
  r = VorlinPacketTransformRect(t("[1,0,0]"), {10, 10, -4, -4});  // unchanged, not standardised
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.width, -4);
  // A corner at infinity minus infinity gives no box at all.
  r = VorlinPacketTransformRect(t("[1e300,0,1e300,1,0,0]"), {1e300, -1e300, 0, 0});
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.x, 0);

  // The scale follows the longer of the columns (a, b) and (c, d): (3, 4) has length 5 against 1.
  // It does not drop below 0.0001, and a transform that is too short or absent scales by 1.
  EXPECT_EQ(VorlinPacketTransformScale(t("[3,4,0,1,7,7]")), 5);
  EXPECT_EQ(VorlinPacketTransformScale(t("[0,0,0,0.5,0,0]")), 0.5);
  EXPECT_EQ(VorlinPacketTransformScale(t("[0,0,0,0,0,0]")), 0.0001);
  EXPECT_EQ(VorlinPacketTransformScale(t("[1,1]")), 1);
  EXPECT_EQ(VorlinPacketTransformScale(PacketValue{}), 1);
}

TEST(PacketCommands, NumbersIdsStringsAndBooleans) {
  PacketValues& values = roomy();
  struct U64Row {
    const char* json;
    std::optional<uint64_t> id;
  };
  // A double is taken as an id when it is whole and within range, so 2.0 and 1e19 pass (2^64 is
  // about 1.8e19). Fractions, negative numbers, larger values and other types give nothing, not 0.
  const U64Row rows[] = {
      {"7", 7},
      {"2.0", 2},
      {"-0", 0},
      {"1e19", 10000000000000000000ull},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"3.5", std::nullopt},
      {"-1", std::nullopt},
      {"1e300", std::nullopt},
      {"\"7\"", std::nullopt},
      {"true", std::nullopt},
      {"[7]", std::nullopt},
  };
  for (const U64Row& r : rows) {
    SCOPED_TRACE(r.json);
    EXPECT_EQ(packetU64(member(values, std::string("{\"v\":") + r.json + "}", "v")), r.id);
  }
  EXPECT_FALSE(packetU64(PacketValue{}).has_value());
  EXPECT_EQ(packetString(member(values, R"({"v":7})", "v"), "d"), "d");
  // An empty string is a value of the right type, so the fallback is not used.
  EXPECT_EQ(packetString(member(values, R"({"v":""})", "v"), "d"), "");
  EXPECT_EQ(packetBool(member(values, R"({"v":1})", "v"), false), false);
  EXPECT_EQ(packetBool(member(values, R"({"v":false})", "v"), true), false);
  EXPECT_EQ(packetNumber(member(values, R"({"v":"1"})", "v"), 12), 12);
  EXPECT_EQ(packetNumber(member(values, R"({"v":null})", "v"), 12), 12);
  EXPECT_EQ(packetNumber(member(values, R"({"v":-1e300})", "v"), 12), -1e300);
}

// What the binary decoder can hand over and JSON cannot: NaN and the
// infinities, through every reader.
TEST(PacketCommands, NotNumbersThroughEveryReader) {
  PacketValues values;
  ASSERT_TRUE(values.reserve(256, 256));
  // The finite 1e300 is in the list because its square overflows, so infinities can arise inside a
  // reader from ordinary numbers.
  for (const double bad : {kNaN, -kNaN, kInf, -kInf, 1e300, -1e300}) {
    SCOPED_TRACE(bad);
    values.clear();
    ASSERT_TRUE(values.beginArray());
    // Six entries are enough for a full transform, so no reader takes its early way out for arrays
    // that are too short.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(values.number(bad));
    ASSERT_TRUE(values.end());
    const PacketValue a = values.last();
    ASSERT_TRUE(a.present());
    EXPECT_FALSE(packetU64(a.at(0)).has_value());
    const auto c = VorlinPacketColor(a, bad);
    ASSERT_TRUE(c.has_value());
    // Comparisons with NaN are false, so this one condition rejects NaN as well as values out of
    // range.
    for (const double x : {c->r, c->g, c->b, c->a}) EXPECT_TRUE(x >= 0 && x <= 1) << x;
    const double r = VorlinPacketRadiusAt(a, 1, 10);
    EXPECT_TRUE(r >= 0 && r <= 10) << r;
    const double s = VorlinPacketTransformScale(a);
    EXPECT_TRUE(s >= 0.0001) << s;
    const PacketRect box = VorlinPacketTransformRect(a, {1, 2, 3, 4});
    // An infinite box is allowed here; only NaN is ruled out.
    EXPECT_FALSE(std::isnan(box.width) || std::isnan(box.height) || std::isnan(box.x) || std::isnan(box.y));
    (void)VorlinPacketTransformPoint(a, 1, 1);
    (void)VorlinPacketRect(a);
  }
}

std::string commandJson(const gpu::CanvasGpuCommand& c) {
  // 64 KiB of scratch for one command; a command that did not fit would be expected to show up in
  // the check on the writer below.
  std::vector<uint8_t> buf(1 << 16);
  ByteWriter w(std::span<uint8_t>(buf.data(), buf.size()));
  EXPECT_TRUE(gpu::writeCanvasGpuCommandJson(c, nullptr, w).has_value());
  // Only the bytes written are copied out, so the string does not depend on the buffer, which is
  // freed on return.
  return std::string(reinterpret_cast<const char*>(buf.data()), w.size());
}

// Commands of every kind as the JSON packet writes them, read whole: the
// readers see the writer's values, ids exact.
TEST(PacketCommands, EveryKindFromTheJsonWriter) {
  packet_samples::Samples s;
  PacketValues& values = roomy();
  for (uint8_t k = 0; k <= gpu::kLastDrawingKind; ++k) {
    gpu::CanvasGpuCommand c = s.command(static_cast<gpu::GpuCommandKind>(k), 7);
    // Close to 2^64 and different for each kind, so an id that passed through a double would not
    // compare equal.
    c.id = 0xFFFF'FFFF'FFFF'FFF1ull - k;
    const std::string t = commandJson(c);
    SCOPED_TRACE(t);
    values.clear();
    const auto cmd = readPacketCommandJson(ExactText(t).view(), arenaFor(t.size()), values);
    ASSERT_TRUE(cmd.has_value()) << packetJsonFaultName(cmd.error().fault) << " at " << cmd.error().offset;
    EXPECT_EQ(packetU64((*cmd)["id"]), c.id);
    const PacketRect b = VorlinPacketRect((*cmd)["bounds"]);
    EXPECT_EQ(b.x, static_cast<double>(c.bounds.x));
    EXPECT_EQ(b.height, static_cast<double>(c.bounds.height));
    // The origin maps to the offsets alone, so this reads back tx whatever the rest of the matrix
    // is.
    const PacketPoint p = VorlinPacketTransformPoint((*cmd)["transform"], 0, 0);
    EXPECT_EQ(p.x, static_cast<double>(c.transform.tx));
    // The fallback -1 makes a missing or mistyped opacity visible.
    EXPECT_EQ(packetNumber((*cmd)["opacity"], -1), static_cast<double>(c.opacity));
    // Written again and read again, the same tree.
    PacketValues again;
    ASSERT_TRUE(again.reserve(1 << 12, 1 << 14));
    const std::string written = text::text(*cmd);
    const auto second = readPacketJson(written, arenaFor(written.size()), again);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(text::same(*cmd, *second));
  }
}

// Mutated commands of every kind, each in an allocation of exactly its
// size: a refusal leaves no value behind, and whatever is read is written
// and read again to the same tree, every reader asked of every value.
void everyReader(PacketValue v) {
  (void)packetU64(v);
  (void)VorlinPacketRect(v);
  (void)VorlinPacketColor(v, 0.5);
  (void)VorlinPacketRadiusAt(v, 3, 10);
  (void)VorlinPacketTransformRect(v, {1, 2, 3, 4});
  (void)VorlinPacketTransformScale(v);
  PacketValue e = v.first();
  // Visits children by stepping from sibling to sibling. The recursion ends at values with count 0
  // and goes no deeper than the depth the JSON reader accepts.
  for (size_t i = 0; i < v.count(); ++i, e = e.after()) everyReader(e);
}

TEST(PacketCommands, MutatedCommands) {
  packet_samples::Samples s;
  std::vector<std::string> seeds;
  for (uint8_t k = 0; k <= gpu::kLastDrawingKind; ++k) {
    // Even and odd kinds get different sample arguments, so the seeds are not all cut to one
    // pattern.
    const gpu::CanvasGpuCommand c = s.command(static_cast<gpu::GpuCommandKind>(k), k % 2 == 0 ? 7 : 2);
    seeds.push_back(commandJson(c));
  }
  // Structural characters, half-finished tokens, bytes that are not whole UTF-8, and numbers at
  // the edges of double and u64, chosen to hit the reader's decisions more often than random bytes
  // would.
  static constexpr const char* kPieces[] = {"{",
                                            "}",
                                            "[",
                                            "]",
                                            ",",
                                            ":",
                                            "\"",
                                            "\\u",
                                            "nan",
                                            "1e400",
                                            "-0",
                                            "\xff",
                                            "\xe2\x80",
                                            "null",
                                            "true",
                                            "1e300",
                                            "18446744073709551616",
                                            "[[[[[[[["};
  // The fixed seed makes each run try the same 60000 texts, so a failure can be repeated.
  test::Rng random{0x5EED'0065'C0DEull};
  PacketValues values, again;
  ASSERT_TRUE(values.reserve(1 << 12, 1 << 14));
  ASSERT_TRUE(again.reserve(1 << 12, 1 << 14));
  size_t accepted = 0;
  for (int i = 0; i < 60000; ++i) {
    std::string w = seeds[static_cast<size_t>(i) % seeds.size()];
    // One or two changes for each text. The loop also stops once the text is empty, since there is
    // then no position to pick.
    for (uint64_t m = 1 + random.below(2); m > 0 && !w.empty(); --m) {
      const size_t at = random.below(w.size());
      switch (random.below(4)) {
        case 0:
          w[at] = static_cast<char>(random.next());
          break;
        case 1:
          w.insert(at, kPieces[random.below(std::size(kPieces))]);
          break;
        case 2:
          // Removes 1 to 8 bytes; std::string stops at the end of the text when fewer are left.
          w.erase(at, 1 + random.below(8));
          break;
        default:
          // Cuts the text at a random place; position 0 leaves it empty, which is a case worth
          // reading too.
          w.resize(at);
          break;
      }
    }
    values.clear();
    const ExactText t(w);
    const auto cmd = readPacketCommandJson(t.view(), arenaFor(w.size()), values);
    if (!cmd) {
      // The tree was cleared just before this read, so any node found here was left behind by the
      // refused text.
      ASSERT_EQ(values.nodeCount(), 0u) << w;
      // An offset equal to the size is valid: it means that the text ended too soon.
      ASSERT_LE(cmd.error().offset, w.size()) << w;
      continue;
    }
    ++accepted;
    everyReader(*cmd);
    again.clear();
    const std::string written = text::text(*cmd);
    const auto second = readPacketJson(written, arenaFor(written.size()), again);
    ASSERT_TRUE(second.has_value()) << w;
    ASSERT_TRUE(text::same(*cmd, *second)) << w;
  }
  // Between 5 and 95 percent of the texts have to be accepted, so that neither the refusals nor
  // the reading and writing back go almost untested if the seeds or mutations change.
  EXPECT_GT(accepted, 3000u);
  EXPECT_LT(accepted, 57000u);
  std::printf("%zu of 60000 mutated commands read\n", accepted);
}

}  // namespace vorlin::test::packet_commands_test
