// GPU packets on the stand-in host's surfaces, written by the gpu layer's
// own writers: the table a full packet leaves and a patch edits (compared
// key for key and command for command with the table a full packet of the
// result leaves), the packets refused and what each leaves of the table,
// JSON packets taken or refused, the test switch, the deferred show, the
// record's "packet" lines, and the image store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "gpu/packet_samples.hpp"
#include "host/host_support.hpp"
#include "standin/session_script.hpp"
#include "support/test_support.hpp"
#include "vorlin/gpu/packet_json.hpp"

namespace vorlin::test::gpu_packet_test {

using namespace vorlin::gpu;
using packet_samples::written;

using Bytes = std::vector<uint8_t>;

// A solid rectangle whose every value comes from `v`, so that two commands
// of different `v` give different records.
CanvasGpuCommand rect(float v) {
  // v sets the origin and the first colour component, while the size and the other components stay
  // fixed. So rect(53) has bounds 53, 54, 10, 20, the text the patch test looks for in a stored
  // record.
  CanvasGpuCommand c;
  c.kind = GpuCommandKind::fill_rect_solid;
  c.bounds = {v, v + 1, 10, 20};
  c.shape.kind = GpuCommandShapeKind::rect;
  // Copied from the bounds, so it has to follow their assignment.
  c.shape.rect = c.bounds;
  c.paint.kind = GpuCommandPaintKind::color;
  c.paint.color = {v / 100, 0.5f, 0.25f, 1};
  return c;
}

// Keyed commands: key k draws rect(k), or rect(k + 50) for a changed one.
std::vector<GpuKeyedCommand> keyed(const std::vector<std::pair<uint64_t, float>>& entries) {
  // Keeps the entries in the given order, which is the draw order, and drops no repeated key; the
  // refusal cases use that to build a packet naming one key twice.
  std::vector<GpuKeyedCommand> out;
  for (const auto& [key, v] : entries) out.push_back(GpuKeyedCommand{key, rect(v), nullptr});
  return out;
}

// Writes the whole command list under one generation. The load action is clear unless a caller
// asks otherwise; one case passes load to get a packet that is drawn but leaves no table to patch.
Bytes fullPacket(uint64_t generation, const std::vector<GpuKeyedCommand>& commands,
                 CanvasPacketLoadAction load = CanvasPacketLoadAction::clear) {
  CanvasGpuPacket p;
  p.loadAction = load;
  p.generation = generation;
  p.commands = commands;
  return *written([&](FieldWriter& io) { return writeCanvasGpuPacketBinary(p, io); });
}

// Short form for the common clear packet: full(5, {{3, 53}}) is generation 5 with key 3 drawing
// rect(53).
Bytes full(uint64_t generation, const std::vector<std::pair<uint64_t, float>>& entries) {
  return fullPacket(generation, keyed(entries));
}

// A patch names the keys to drop, the keys to add or replace, and then every key that remains, in
// draw order. On a table of 1, 2, 3, 4, evicting 2 and upserting 3 and 7 leaves four keys, so the
// order must list 1, 3, 4 and 7 once each. The generation must be that of the table held.
Bytes patch(uint64_t generation, const std::vector<uint64_t>& evicts,
            const std::vector<std::pair<uint64_t, float>>& upserts, const std::vector<uint64_t>& order) {
  // Kept in a local so that the commands live until the writer has run, even if the source only
  // refers to them.
  const std::vector<GpuKeyedCommand> commands = keyed(upserts);
  GpuPatchPacketInput in;
  in.header.loadAction = CanvasPacketLoadAction::patch;
  in.header.generation = generation;
  in.evicts = evicts;
  in.upserts = GpuCommandSource::of(commands);
  in.order = order;
  return *written([&](FieldWriter& io) { return writeCanvasPacketPatchBinary(in, io); });
}

// Sends to window 1 with a fixed size of 300 x 200, scale 2 and clear colour 10, 20, 30, 255,
// which later checks expect back from the stats and the window background. The answer is 1 for
// taken, 0 for refused and -1 when there is no such surface.
int32_t send(void* host, const Bytes& bytes, std::string_view label = "canvas", uint32_t requiresRender = 1) {
  return vorlin_appkit_present_gpu_surface_packet_binary(host, 1, label.data(), label.size(), 300, 200, 2, 10, 20, 30,
                                                         255, requiresRender, 0, 0, 1, bytes.data(), bytes.size());
}

// The JSON packet of rect(v) for each v, written by the gpu layer's writer.
std::string jsonPacket(const std::vector<float>& values, CanvasPacketLoadAction load = CanvasPacketLoadAction::clear) {
  std::vector<GpuKeyedCommand> commands;
  // Each command gets key 0, since a JSON packet brings no keyed table.
  for (float v : values) commands.push_back(GpuKeyedCommand{0, rect(v), nullptr});
  CanvasGpuPacket p;
  p.loadAction = load;
  p.commands = commands;
  p.surfaceWidth = 300;
  p.surfaceHeight = 200;
  std::string out(65536, '\0');
  ByteWriter w(out.data(), out.size());
  EXPECT_TRUE(writeJson(p, w));
  // Cuts the buffer to what was written. Without this the text would end in zero bytes, and the
  // surface refuses a packet with trailing bytes.
  out.resize(w.size());
  return out;
}

// The default text has no loadAction, so it is refused with 0 on a real surface. Tests that need a
// taken packet pass one from jsonPacket.
int32_t sendJson(void* host, std::string_view label, std::string_view json = R"({"commands":[]})") {
  return vorlin_appkit_present_gpu_surface_packet(host, 1, label.data(), label.size(), 300, 200, 2, 10, 20, 30, 255, 1,
                                                  0, 0, 1, reinterpret_cast<const uint8_t*>(json.data()), json.size());
}

// Answers 1 when the view was made. The kind can be changed because a view that is not a GPU
// surface must answer packets as if it were absent.
uint32_t createView(void* host, std::string_view label, int32_t kind = VorlinAppKitViewKindGpuSurface) {
  return vorlin_appkit_create_view(host, 1, label.data(), label.size(), kind, nullptr, 0, 0, 0, 300, 200, 0, 1, 1,
                                   nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
}

// A surface's valid table as the test hooks read it: generation, then each
// key with its record's bytes; nullopt without a valid table.
struct Table {
  uint64_t generation = 0;
  std::vector<std::pair<uint64_t, Bytes>> entries;
  // Compares the generation and the entries in sequence, so two tables with the same commands in
  // another draw order are not equal.
  bool operator==(const Table&) const = default;
};

std::optional<Table> tableOf(void* host, std::string_view label = "canvas") {
  Table t;
  uint64_t count = 0;
  // An answer of 0 means there is no valid table, which is kept apart from a valid table that
  // holds no entries.
  if (vorlin_appkit_test_gpu_surface_table(host, 1, label.data(), label.size(), &t.generation, &count) == 0) {
    return std::nullopt;
  }
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t key = 0;
    // The first call passes no buffer and only asks for the record's size; the second fills a
    // buffer of that size and must give the same answer.
    const uint64_t n =
        vorlin_appkit_test_gpu_surface_table_entry(host, 1, label.data(), label.size(), i, &key, nullptr, 0);
    Bytes record(n);
    EXPECT_EQ(vorlin_appkit_test_gpu_surface_table_entry(host, 1, label.data(), label.size(), i, &key, record.data(),
                                                         record.size()),
              n);
    t.entries.emplace_back(key, std::move(record));
  }
  return t;
}

VorlinAppKitPacketStats statsOf(void* host, std::string_view label = "canvas") {
  VorlinAppKitPacketStats s{};
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function that
  // returns void.
  EXPECT_EQ(vorlin_appkit_test_gpu_surface_packet_stats(host, 1, label.data(), label.size(), &s), 1u);
  return s;
}

// Gives each test a fresh host with one GPU surface, "canvas", in window 1, so tables and packet
// counts start empty. TearDown also runs when an ASSERT ends the test early.
class PacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = createHost();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(createView(host, "canvas"), 1u);
  }
  void TearDown() override { vorlin_appkit_destroy(host); }
  void* host = nullptr;
};

TEST_F(PacketTest, APatchLeavesTheTableAFullPacketOfItsResultLeaves) {
  // The second surface takes a full packet of the expected result, so the patched table is
  // compared with one the host built without any patch.
  ASSERT_EQ(createView(host, "other"), 1u);
  ASSERT_EQ(send(host, full(5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}})), 1);
  // Evict 2, change 3, add 7, and draw 7 first.
  ASSERT_EQ(send(host, patch(5, {2}, {{3, 53}, {7, 7}}, {7, 1, 3, 4})), 1);
  // Same commands and order as the patch should leave: 7 first, 1 and 4 untouched, 3 now drawing
  // rect(53), and 2 gone.
  ASSERT_EQ(send(host, full(5, {{7, 7}, {1, 1}, {3, 53}, {4, 4}}), "other"), 1);
  const std::optional<Table> patched = tableOf(host);
  ASSERT_TRUE(patched.has_value());
  EXPECT_EQ(patched, tableOf(host, "other"));
  EXPECT_EQ(patched->generation, 5u);
  ASSERT_EQ(patched->entries.size(), 4u);
  // Each entry is the command the patch brought, as JSON text.
  const std::string text(patched->entries[2].second.begin(), patched->entries[2].second.end());
  // Index 2 of the order 7, 1, 3, 4 is key 3, which the patch changed to rect(53).
  EXPECT_NE(text.find(R"("kind":"fill_rect_solid","bounds":[53,54,10,20])"), std::string::npos) << text;

  // Patches go on building on the same generation: an upsert of a key in
  // place and a reorder.
  ASSERT_EQ(send(host, patch(5, {}, {{1, 51}}, {4, 3, 1, 7})), 1);
  ASSERT_EQ(send(host, full(5, {{4, 4}, {3, 53}, {1, 51}, {7, 7}}), "other"), 1);
  EXPECT_EQ(tableOf(host), tableOf(host, "other"));

  // Counts belong to one surface: the full packet and two patches sent to "canvas" make 3, and the
  // packets sent to "other" are not among them.
  const VorlinAppKitPacketStats s = statsOf(host);
  EXPECT_EQ(s.accepted, 3u);
  EXPECT_EQ(s.patches, 2u);
  EXPECT_EQ(s.refused, 0u);
  // 3 is the number for patch; elsewhere in these tests 1 is load and 2 is clear.
  EXPECT_EQ(s.loadAction, 3u);
  EXPECT_EQ(s.generation, 5u);
  // Counts the table after the patch, not what the patch carried: one upsert, but four commands to
  // draw.
  EXPECT_EQ(s.commands, 4u);
  // The size is that of the last packet alone, so the same patch is written again to get its
  // length.
  EXPECT_EQ(s.bytes, patch(5, {}, {{1, 51}}, {4, 3, 1, 7}).size());
  EXPECT_EQ((std::vector<int>{s.clear[0], s.clear[1], s.clear[2], s.clear[3]}), (std::vector<int>{10, 20, 30, 255}));
  EXPECT_EQ((std::vector<double>{s.width, s.height, s.scale}), (std::vector<double>{300, 200, 2}));
}

// Each case starts from a surface that took full(5, {1, 2, 3}) (unless it
// says otherwise) and sends its packets in order.
TEST(HostGpuPacket, RefusedPacketsAndWhatTheyLeaveOfTheTable) {
  const Bytes base = full(5, {{1, 1}, {2, 2}, {3, 3}});
  Bytes many;
  {
    std::vector<std::pair<uint64_t, float>> entries;
    // One command more than the 2048 a table can hold.
    for (uint64_t k = 1; k <= 2049; ++k) entries.emplace_back(k, 1);
    many = full(6, entries);
  }
  struct Step {
    Bytes bytes;
    int32_t answer;
  };
  struct Case {
    const char* name;
    // When false, the surface has taken nothing and there is no table to begin with.
    bool fromBase;
    std::vector<Step> steps;
    bool kept;  // the table as it was, else none
    uint32_t render = 1;
  } cases[] = {
      {"patch of another generation", true, {{patch(6, {}, {}, {1, 2, 3}), 0}}, true},
      {"patch before any full packet", false, {{patch(5, {}, {}, {}), 0}}, false},
      {"patch that evicts an unknown key", true, {{patch(5, {9}, {}, {1, 2, 3}), 0}}, false},
      {"patch that evicts a key twice", true, {{patch(5, {2, 2}, {}, {1, 3}), 0}}, false},
      {"order that names a key twice", true, {{patch(5, {}, {}, {1, 2, 2}), 0}}, false},
      {"order that misses a key", true, {{patch(5, {}, {}, {1, 2}), 0}}, false},
      {"order that names an evicted key", true, {{patch(5, {2}, {}, {1, 2}), 0}}, false},
      {"order that names a key never held", true, {{patch(5, {}, {}, {1, 2, 8}), 0}}, false},
      {"a patch after a dropped table", true, {{patch(5, {9}, {}, {}), 0}, {patch(5, {}, {}, {1, 2, 3}), 0}}, false},
      // Drawn, but no patch can build on them.
      {"full packet with a repeated key", true, {{full(6, {{1, 1}, {1, 2}}), 1}}, false},
      {"more than 2048 commands", true, {{many, 1}}, false},
      {"unreadable bytes", true, {{Bytes{'V', 'R', 'G', 'P', 5}, 0}}, true},
      {"a full packet cut short", true, {{Bytes(base.begin(), base.end() - 1), 0}}, true},
      {"generic packet of generation 0", true, {{full(0, {{1, 1}, {1, 1}}), 1}}, false},
      {"generic packet that loads",
       true,
       {{fullPacket(7, keyed({{4, 4}}), CanvasPacketLoadAction::load), 1}, {patch(7, {}, {}, {4}), 0}},
       false},
      {"nothing to render reads nothing", true, {{Bytes{1, 2, 3}, 1}}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host per case, so that the refusal count starts at zero and no table carries over.
    void* host = createHost();
    ASSERT_EQ(createView(host, "canvas"), 1u);
    if (c.fromBase) {
      ASSERT_EQ(send(host, base), 1);
    }
    // Taken after the base packet and before the steps, to show that a kept table is unchanged in
    // generation, keys and bytes.
    const std::optional<Table> before = tableOf(host);
    uint64_t refused = 0;
    for (const Step& s : c.steps) {
      EXPECT_EQ(send(host, s.bytes, "canvas", c.render), s.answer);
      // Only an answer of 0 counts as refused; a full packet that is drawn but leaves no table
      // still answers 1.
      refused += s.answer == 0 ? 1 : 0;
    }
    // A patch of another generation or bytes that cannot be read leave the table alone. A patch of
    // the right generation whose evicts or order do not fit costs the surface its table, so later
    // patches are refused until a full packet arrives.
    if (c.kept) {
      ASSERT_TRUE(before.has_value());
      EXPECT_EQ(tableOf(host), before);
    } else {
      EXPECT_FALSE(tableOf(host).has_value());
    }
    EXPECT_EQ(statsOf(host).refused, refused);
    // Whatever came before, a full packet makes a new table.
    ASSERT_EQ(send(host, full(8, {{2, 2}})), 1);
    ASSERT_TRUE(tableOf(host).has_value());
    EXPECT_EQ(tableOf(host)->entries.size(), 1u);
    vorlin_appkit_destroy(host);
  }
}

TEST_F(PacketTest, PacketsForNoSurfaceAreMinusOne) {
  ASSERT_EQ(createView(host, "stack", VorlinAppKitViewKindStack), 1u);
  const Bytes good = full(1, {{1, 1}});
  // A label with no view, a view of another kind, and an empty label all answer -1, for binary and
  // JSON alike.
  for (std::string_view label : {"nothing", "stack", ""}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(send(host, good, label), -1);
    EXPECT_EQ(sendJson(host, label), -1);
  }
  // The surface exists here, so a bad packet is 0 and not -1. The same goes for the null bytes
  // below, while a null host is -1.
  EXPECT_EQ(sendJson(host, "canvas"), 0);
  EXPECT_EQ(vorlin_appkit_present_gpu_surface_packet_binary(host, 1, "canvas", 6, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1,
                                                            nullptr, 16),
            0);
  EXPECT_EQ(vorlin_appkit_present_gpu_surface_packet_binary(nullptr, 1, "canvas", 6, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1,
                                                            good.data(), good.size()),
            -1);
}

TEST_F(PacketTest, TheSwitchTurnsPacketsOff) {
  struct Case {
    VorlinAppKitPacketMode mode;
    // The answer expected in each mode for a full binary packet, a patch and a JSON packet, sent
    // in that order.
    int32_t full, patch, json;
  } cases[] = {
      {VorlinAppKitPacketModeFull, 1, 1, 1},
      {VorlinAppKitPacketModeNoPatch, 1, 0, 1},
      {VorlinAppKitPacketModeNoBinary, 0, 0, 1},
      {VorlinAppKitPacketModePixels, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // All cases share one host, so each goes back to full mode and sends a one-key packet first.
    // That leaves a known table even for the modes that refuse binary packets.
    ASSERT_EQ(vorlin_appkit_test_set_packet_mode(host, VorlinAppKitPacketModeFull), 1u);
    ASSERT_EQ(send(host, full(3, {{1, 1}})), 1);
    ASSERT_EQ(vorlin_appkit_test_set_packet_mode(host, c.mode), 1u);
    EXPECT_EQ(send(host, full(3, {{1, 1}, {2, 2}})), c.full);
    // A patch that applies to whichever table the surface holds now.
    const std::vector<uint64_t> order = c.full == 1 ? std::vector<uint64_t>{2, 1} : std::vector<uint64_t>{1};
    // If the second full packet was taken, the table holds 1 and 2; otherwise it still holds 1.
    // With an order that fits either way, a refusal can only come from the switch.
    EXPECT_EQ(send(host, patch(3, {}, {}, order)), c.patch);
    EXPECT_EQ(sendJson(host, "canvas", jsonPacket({1})), c.json);
  }
  // No mode has the number 4, so the switch answers 0.
  EXPECT_EQ(vorlin_appkit_test_set_packet_mode(host, 4), 0u);
}

// The surface takes one JSON object with a load or clear action and a
// command list, and refuses anything else, hostile text and bare nan or inf
// included, without touching what it holds.
TEST_F(PacketTest, AJsonPacketIsTakenWholeOrRefused) {
  const std::string good = jsonPacket({1, 2});
  std::string nan = good;
  // The replaced text is 12 characters long and sits in the first command, whose bounds begin with
  // 1.
  nan.replace(nan.find("\"bounds\":[1,"), 12, "\"bounds\":[nan,");
  std::string countOff = good;
  countOff.replace(countOff.find("\"commandCount\":2"), 16, "\"commandCount\":3");
  // The brackets balance, so depth is what sets this text apart. A reader that recursed once per
  // bracket could run out of stack here.
  const std::string deep = "{\"commands\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  struct Case {
    const char* name;
    std::string text;
    int32_t answer;
    // These two are compared only when the packet is taken, so the refused cases leave them at
    // zero.
    uint32_t loadAction = 0;
    uint64_t commands = 0;
  } cases[] = {
      {"a written packet", good, 1, 2, 2},
      {"spaces around it", " \n" + good + "\t ", 1, 2, 2},
      {"load", jsonPacket({3}, CanvasPacketLoadAction::load), 1, 1, 1},
      {"a NaN", nan, 0},
      {"the writer's -inf", std::string(good).replace(good.find("\"opacity\":1"), 11, "\"opacity\":-inf"), 0},
      // The count that matters comes beside the text; the text's own is not read.
      {"a count in the text that is off", countOff, 1, 2, 2},
      {"no commandCount", R"({"loadAction":"clear","commands":[]})", 1, 2, 0},
      {"a skip", R"({"loadAction":"skip","commandCount":0,"commands":[]})", 0},
      {"a patch", R"({"loadAction":"patch","commandCount":0,"commands":[]})", 0},
      {"commands not an array", R"({"loadAction":"clear","commandCount":0,"commands":{}})", 0},
      {"cut short", good.substr(0, good.size() - 1), 0},
      {"trailing bytes", good + "{}", 0},
      {"an array", "[" + good + "]", 0},
      {"nesting without end", deep, 0},
      {"a NUL in a string",
       R"({"loadAction":"clear","commandCount":0,"commands":[],"x":")" + std::string(1, '\0') + R"("})", 0},
      {"empty", "", 0},
  };
  // Running totals, because every case uses the same surface and its counts are never reset.
  uint64_t accepted = 0, refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts a keyed table back before each case, since a taken JSON packet removes it. It is itself
    // an accepted packet, hence the count below.
    ASSERT_EQ(send(host, full(6, {{1, 1}})), 1);
    ++accepted;
    EXPECT_EQ(sendJson(host, "canvas", c.text), c.answer);
    accepted += c.answer == 1 ? 1 : 0;
    refused += c.answer == 0 ? 1 : 0;
    const VorlinAppKitPacketStats st = statsOf(host);
    EXPECT_EQ(st.accepted, accepted);
    EXPECT_EQ(st.refused, refused);
    // A refused packet leaves the keyed table; a taken one has no keys, so
    // a patch on the old table is refused until the next full packet.
    EXPECT_EQ(tableOf(host).has_value(), c.answer == 0);
    if (c.answer == 1) {
      // The whole text counts, including the spaces around the object in the second case.
      EXPECT_EQ(st.bytes, c.text.size());
      // JSON packets carry no generation, so it reads as 0 even though the packet before it had 6.
      EXPECT_EQ(st.generation, 0u);
      EXPECT_EQ(st.loadAction, c.loadAction);
      EXPECT_EQ(st.commands, c.commands);
      EXPECT_EQ((std::vector<int>{st.clear[0], st.clear[1], st.clear[2], st.clear[3]}),
                (std::vector<int>{10, 20, 30, 255}));
      EXPECT_EQ(st.width, 300);
      EXPECT_EQ(st.height, 200);
      EXPECT_EQ(st.scale, 2);
      // This patch fits the table of generation 6 with key 1, so its refusal shows that the table
      // is gone. It is counted so that the next case's totals agree.
      EXPECT_EQ(send(host, patch(6, {}, {}, {1})), 0);
      ++refused;
    }
  }
}

TEST(HostGpuPacket, TheSwitchIsReadFromTheEnvironmentOncePerHost) {
  struct Case {
    const char* value;
    vorlin::host::PacketMode mode;
    // What creating the host must print on stderr. An empty value counts as full without a
    // message, while "Pixels" is unknown because case matters, and its newline and control byte
    // are printed escaped.
    std::string line;
  } cases[] = {
      {"nopatch", vorlin::host::PacketMode::nopatch, ""},
      {"pixels", vorlin::host::PacketMode::pixels, ""},
      {"", vorlin::host::PacketMode::full, ""},
      {"Pixels\n\x01", vorlin::host::PacketMode::full,
       "VORLIN_STANDIN_PACKETS: unknown value \"Pixels\\n\\x01\" (full, nopatch, nobinary or pixels); full used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("VORLIN_STANDIN_PACKETS", c.value, 1);
    // Capture starts before the host exists, because the message is printed while it is being
    // created.
    testing::internal::CaptureStderr();
    void* host = createHost();
    const std::string err = testing::internal::GetCapturedStderr();
    // Removed before the first ASSERT, so that a failure here cannot leave the variable set for
    // later tests.
    unsetenv("VORLIN_STANDIN_PACKETS");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(hostObject(host)->packetMode(), c.mode);
    EXPECT_EQ(err, c.line);
    vorlin_appkit_destroy(host);
  }
}

TEST(HostGpuPacket, TheFirstPacketTakenShowsADeferredWindow) {
  HostArgs args;
  // Policy 1 keeps the window hidden until a first packet is taken.
  args.showPolicy = 1;
  void* host = createHost(args);
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(createView(host, "canvas"), 1u);
  const vorlin::standin::Window* main = hostObject(host)->windowWithId(1);
  ASSERT_NE(main, nullptr);
  // Refused packets do not show it.
  EXPECT_EQ(send(host, patch(1, {}, {}, {})), 0);
  EXPECT_EQ(sendJson(host, "canvas"), 0);
  EXPECT_FALSE(main->shown);
  EXPECT_TRUE(hostObject(host)->isShowDeferred(1));
  // The refused binary packet brought the same clear colour, but a refusal must not apply it.
  EXPECT_FALSE(main->hasBackgroundColor);
  // A taken one does, also when it has nothing to render, and its clear
  // colour becomes the window's background.
  EXPECT_EQ(send(host, full(1, {{1, 1}}), "canvas", 0), 1);
  EXPECT_TRUE(main->shown);
  EXPECT_FALSE(hostObject(host)->isShowDeferred(1));
  ASSERT_TRUE(main->hasBackgroundColor);
  // Colour bytes are divided by 255, so an alpha of 255 becomes 1.0.
  EXPECT_DOUBLE_EQ(main->backgroundColor.red, 10 / 255.0);
  EXPECT_DOUBLE_EQ(main->backgroundColor.blue, 30 / 255.0);
  EXPECT_DOUBLE_EQ(main->backgroundColor.alpha, 1.0);
  // Nothing was drawn: the surface keeps no frame for screenshots yet.
  EXPECT_EQ(hostObject(host)->nativeView(1, "canvas")->presentCount, 0u);
  vorlin_appkit_destroy(host);
}

TEST_F(PacketTest, EachAnsweredPacketIsRecorded) {
  namespace ss = standin::session_script;
  TempDir dir;
  ASSERT_TRUE(ss::openRecord(dir.file("record.jsonl")));
  const Bytes first = full(4, {{1, 1}, {2, 2}});
  const Bytes second = patch(4, {1}, {}, {2});
  ASSERT_EQ(send(host, first), 1);
  ASSERT_EQ(send(host, second), 1);
  ASSERT_EQ(send(host, Bytes{1, 2, 3}), 0);
  // This one finds no surface and is not recorded, which is why five sends give four lines.
  ASSERT_EQ(send(host, first, "nothing"), -1);
  const std::string json = jsonPacket({1, 2, 3}, CanvasPacketLoadAction::load);
  ASSERT_EQ(sendJson(host, "canvas", json), 1);
  // The record is closed before it is read back, so that its lines are complete.
  ss::closeRecord();
  const auto read = recordEventsOf(dir, "packet");
  ASSERT_EQ(read.status, 0) << read.out;
  // The patch line says 1 command because evicting key 1 leaves only key 2. The unreadable packet
  // has zeros for what could not be read but keeps its length of 3, and the JSON packet has
  // generation 0.
  const std::vector<std::string> want = {
      R"({"event":"packet","label":"canvas","load_action":2,"generation":4,"commands":2,"bytes":)" +
          std::to_string(first.size()) + R"(,"answer":1})",
      R"({"event":"packet","label":"canvas","load_action":3,"generation":4,"commands":1,"bytes":)" +
          std::to_string(second.size()) + R"(,"answer":1})",
      R"({"event":"packet","label":"canvas","load_action":0,"generation":0,"commands":0,"bytes":3,"answer":0})",
      R"({"event":"packet","label":"canvas","load_action":1,"generation":0,"commands":3,"bytes":)" +
          std::to_string(json.size()) + R"(,"answer":1})"};
  EXPECT_EQ(splitLines(read.out), want);
}

// The length sent is that of the vector and is not worked out from the sides, so a case can pass
// one that does not match.
uint32_t upload(void* host, uint64_t id, uint64_t width, uint64_t height, const Bytes& rgba) {
  return vorlin_appkit_upload_gpu_surface_image(host, id, width, height, rgba.data(), rgba.size());
}

TEST_F(PacketTest, ImagesAreStoredByIdReplacedAndRemoved) {
  const Bytes twoByOne = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    // Most cases break one rule only: 8193 x 1 comes with its full 32772 bytes, and 2 x 1 needs 8
    // bytes but gets 7. In the last, 2^62 x 4 is 2^64, which wraps to 0 in 64 bits.
    uint64_t id, width, height;
    size_t bytes;
  } refused[] = {
      {"id 0", 0, 2, 1, 8},
      {"width 0", 1, 0, 1, 0},
      {"height 0", 1, 1, 0, 0},
      {"a side above 8192", 1, 8193, 1, 8193 * 4},
      {"length not width x height x 4", 1, 2, 1, 7},
      {"size overflowing", 1, uint64_t{1} << 62, 4, 16},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upload(host, c.id, c.width, c.height, Bytes(c.bytes, 9)), 0u);
  }
  // A refused upload leaves nothing behind.
  EXPECT_EQ(vorlin_appkit_test_gpu_surface_image_count(host), 0u);

  ASSERT_EQ(upload(host, 7, 2, 1, twoByOne), 1u);
  ASSERT_EQ(upload(host, 7, 1, 1, Bytes{9, 9, 9, 9}), 1u);  // replaces
  EXPECT_EQ(vorlin_appkit_test_gpu_surface_image_count(host), 1u);
  uint64_t width = 0, height = 0;
  Bytes pixels(4);
  // The answer is the image's size in bytes: 1 x 1 x 4 = 4, where the replaced image had 8.
  ASSERT_EQ(vorlin_appkit_test_gpu_surface_image(host, 7, &width, &height, pixels.data(), pixels.size()), 4u);
  EXPECT_EQ(pixels, (Bytes{9, 9, 9, 9}));
  EXPECT_EQ(width, 1u);
  EXPECT_EQ(height, 1u);

  EXPECT_EQ(vorlin_appkit_remove_gpu_surface_image(host, 7), 1u);
  // An id without an image is removed already.
  EXPECT_EQ(vorlin_appkit_remove_gpu_surface_image(host, 7), 1u);
  // Id 0 is refused here as it is for uploads, unlike a valid id that holds no image.
  EXPECT_EQ(vorlin_appkit_remove_gpu_surface_image(host, 0), 0u);
  EXPECT_EQ(vorlin_appkit_test_gpu_surface_image(host, 7, &width, &height, nullptr, 0), 0u);

  // A full store takes no new id but still replaces the ones it holds.
  for (uint64_t id = 1; id <= 256; ++id) ASSERT_EQ(upload(host, id, 1, 1, Bytes{1, 1, 1, 1}), 1u) << id;
  EXPECT_EQ(upload(host, 257, 1, 1, Bytes{1, 1, 1, 1}), 0u);
  // The replacement may differ in size: id 256 goes from 1 x 1 to 2 x 1 and the count stays at
  // 256.
  EXPECT_EQ(upload(host, 256, 2, 1, twoByOne), 1u);
  EXPECT_EQ(vorlin_appkit_test_gpu_surface_image_count(host), 256u);
}

}  // namespace vorlin::test::gpu_packet_test
