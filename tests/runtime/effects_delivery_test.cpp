// Ordered delivery: sequence numbers, the pending ring with its dropped
// counts, the staging queues, the drain's bounds, journaling, and the
// application runtime's drain.
#include <string>
#include <vector>

#include "effects/harness.hpp"
#include "support/journal_samples.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::test::effects_harness {
namespace {

using Kind = Msg::Kind;
using DeliveryTest = EffectsFixture;

// Gives the tests a terminal that needs no process and no waiting: each call takes the next
// sequence number and leaves one rejected exit pending, ready for the next drain.
void spawnRejected(Fx& fx, uint64_t key) {
  Fx::SpawnOptions o;
  o.key = key;
  o.exit_msg = &onExit;  // no arguments: rejected at once
  fx.spawn(o);
}

TEST_F(DeliveryTest, ThirtyThreeRejectionsInOneUpdateKeepTheNewest32AndCountTheLoss) {
  for (uint64_t key = 1; key <= 33; ++key) spawnRejected(*fx, key);
  drainOnce();
  ASSERT_EQ(got.size(), 32u);
  for (size_t i = 0; i < got.size(); ++i) {
    // Keys 1 to 33 go into 32 slots, so keys 2 to 33 survive: index 0 holds key 2 and index 31
    // holds key 33.
    EXPECT_EQ(got[i].key, i + 2);  // the first was overwritten
    // Key 33 did the overwriting, so it alone reports the loss; it sits last because delivery
    // follows sequence order.
    EXPECT_EQ(got[i].dropped, i + 1 == got.size() ? 1u : 0u);
    EXPECT_EQ(got[i].reason, static_cast<uint8_t>(ExitReason::rejected));
  }
  EXPECT_FALSE(fx->hasPending());
}

TEST_F(DeliveryTest, EveryOverwrittenTerminalIsCountedOnceAcrossWraps) {
  // The loss an overwritten terminal carried travels on with the one that
  // overwrote it, so however often the ring wraps, the newest 32 arrive in
  // order and their counts add up to everything lost.
  uint64_t nextKey = 1;
  for (size_t count : {32u, 33u, 64u, 65u, 100u, 200u}) {
    got.clear();
    // Keys run on from round to round, so a terminal left over from an earlier round would fail
    // the key check.
    const uint64_t first = nextKey;
    for (size_t i = 0; i < count; ++i) spawnRejected(*fx, nextKey++);
    drainOnce();
    ASSERT_EQ(got.size(), 32u) << count;
    uint64_t lost = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      // With a count of 100, the expected keys run from first + 68 to first + 99, and the dropped
      // counts must add up to 68.
      EXPECT_EQ(got[i].key, first + (count - 32) + i) << count;
      lost += got[i].dropped;
    }
    EXPECT_EQ(lost, count - 32) << count;
    EXPECT_FALSE(fx->hasPending());
  }
}

TEST_F(DeliveryTest, StagedResultsArriveInSequenceOrderAcrossQueues) {
  auto& core = fx->core();
  spawnRejected(*fx, 1);  // pending ring, sequence 0
  ChannelTerminal ch;
  // The number is taken by hand between the two starts, so this terminal must arrive between
  // theirs although it waits in a different queue.
  ch.sequence = core.takeSequence();  // channel queue, sequence 1
  ch.key = 2;
  ch.kind = ChannelEventKind::rejected;
  ch.rejection = true;
  ch.msg = Fx::erase(&onChannel);
  core.stagePendingChannel(ch);
  fx->startFile(3, false, "", "", &onFile);  // pending ring, sequence 2
  EXPECT_TRUE(fx->hasPending());
  drainOnce();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, Kind::exit);
  EXPECT_EQ(got[0].key, 1u);
  EXPECT_EQ(got[1].kind, Kind::channel);
  EXPECT_EQ(got[1].key, 2u);
  EXPECT_EQ(got[1].reason, static_cast<uint8_t>(ChannelEventKind::rejected));
  EXPECT_EQ(got[2].kind, Kind::file);
  EXPECT_EQ(got[2].key, 3u);
  EXPECT_EQ(got[2].reason, static_cast<uint8_t>(FileReason::rejected));
}

TEST_F(DeliveryTest, AnOlderSequenceStagedLaterIsDeliveredFirst) {
  auto& core = fx->core();
  // Reserved before the spawn but staged after it, so the drain can only pass by comparing
  // sequence numbers, not by following staging order or favouring one queue.
  const uint64_t parked = core.takeSequence();
  spawnRejected(*fx, 1);
  ChannelTerminal ch;
  ch.sequence = parked;
  ch.key = 2;
  ch.msg = Fx::erase(&onChannel);
  core.stagePendingChannel(ch);
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key, 2u);
  EXPECT_EQ(got[1].key, 1u);
}

TEST_F(DeliveryTest, AStagingQueueGrowsPastItsInlineEntriesAndKeepsOrder) {
  auto& core = fx->core();
  for (uint64_t i = 0; i < 100; ++i) {
    ChannelTerminal ch;
    ch.sequence = core.takeSequence();
    ch.key = i;
    ch.msg = Fx::erase(&onChannel);
    core.stagePendingChannel(ch);
  }
  // Unlike the ring, this queue grows instead of overwriting: 100 entries leave it with capacity
  // 128, and all 100 arrive.
  EXPECT_EQ(core.channelQueue.capacity(), 128u);
  drainOnce();
  ASSERT_EQ(got.size(), 100u);
  for (uint64_t i = 0; i < 100; ++i) EXPECT_EQ(got[i].key, i);
  EXPECT_EQ(core.channelQueue.capacity(), kStagingInlineEntries);  // back inside the record
}

TEST_F(DeliveryTest, AStartWithoutConstructorRunsAndHoldsItsKeyButSendsNothing) {
  Fx::SpawnOptions o;
  const std::vector<std::string_view> argv{"true"};
  o.key = 9;
  o.argv = argv;
  fx->spawn(o);
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(9));
  // No message will ever come, so the wait watches the state instead. Once the key is free and
  // nothing is pending, an empty list means nothing was sent, not that delivery is still to come.
  ASSERT_TRUE(runUntil([&] { return !fx->keyOccupiedUntilDelivery(9) && !fx->hasPending(); }));
  EXPECT_TRUE(got.empty());
}

struct Journal {
  std::vector<EffectResult> records;
  std::vector<std::string> primaries;
  // Static so that it can be passed as a plain function pointer; the journal itself comes back
  // through the context pointer given to bindRecorder.
  static void record(void* c, const EffectResult& r) {
    auto* self = static_cast<Journal*>(c);
    self->records.push_back(r);
    // Builds an owned string, so the bytes can still be compared after the callback has returned.
    self->primaries.emplace_back(r.primary);
  }
};

TEST_F(DeliveryTest, DeliveredResultsAreJournaledBeforeTheirMessageAndSilentOnesAreNot) {
  Journal j;
  fx->core().bindRecorder(&j, &Journal::record);
  spawnRejected(*fx, 1);
  Fx::SpawnOptions silent;  // no constructor: consumed, not journaled
  silent.key = 2;
  fx->spawn(silent);
  ChannelTerminal ch;  // a channel terminal is journaled even without a constructor
  ch.sequence = fx->core().takeSequence();
  ch.key = 3;
  ch.data = "bytes";
  fx->core().stagePendingChannel(ch);
  spawn(4, {"sh", "-c", "echo one"}, true);
  ASSERT_TRUE(waitFor(Kind::exit, 4));
  // Four effects leave three records, for keys 1, 3 and 4; the silent spawn with key 2 is the one
  // left out.
  ASSERT_EQ(j.records.size(), 3u);
  EXPECT_EQ(j.records[0].kind, EffectResultKind::exit);
  EXPECT_EQ(j.records[0].key, 1u);
  EXPECT_EQ(j.records[0].reason, static_cast<uint8_t>(ExitReason::rejected));
  EXPECT_EQ(j.records[0].firstCount, static_cast<uint32_t>(-1));
  EXPECT_EQ(j.records[1].kind, EffectResultKind::channel);
  EXPECT_EQ(j.primaries[1], "bytes");
  EXPECT_EQ(j.records[2].kind, EffectResultKind::exit);
  EXPECT_EQ(j.primaries[2], "one\n");
  // Messages came only from keys 1 and 4. The channel terminal was journaled but had no
  // constructor to build a message with.
  EXPECT_EQ(got.size(), 2u);
}

// The application runtime's side: bind, snapshot the bounds once, run each
// message through the update.
struct RuntimeDrainTest : EffectsFixture {
  runtime::Runtime* rt = nullptr;
  // Does not call the base SetUp: the platform services go to the runtime's options, and the
  // effects receive them only when the first drain binds them.
  void SetUp() override {
    fx = pageNew<Fx>();
    // This is storage only; initAt builds the runtime in place, which is why TearDown pairs deinit
    // with pageFree.
    rt = pageAlloc<runtime::Runtime>();
    ASSERT_NE(rt, nullptr);
    runtime::RuntimeOptions options;
    options.platform.services = plat.services;
    runtime::Runtime::initAt(rt, options);
  }
  void TearDown() override {
    // The base teardown comes first, so the runtime that the drains tied the effects to is still
    // alive while it runs.
    EffectsFixture::TearDown();
    runtime::Runtime::deinit(rt);
    pageFree(rt);
  }
};

TEST_F(RuntimeDrainTest, ARejectionProducedDuringADrainWaitsForTheNextDrain) {
  spawnRejected(*fx, 1);  // staged before the first bind: nothing could wake the host yet
  uint64_t wakes = 0;
  // With no wake written, the read fails at once with -1; this relies on the descriptor being
  // non-blocking.
  EXPECT_EQ(read(plat.wakeFd, &wakes, sizeof wakes), -1);
  std::vector<uint64_t> seen;
  const auto update = [&](Msg& m, Fx& effects) {
    seen.push_back(m.key);
    // Stages new work from inside the drain. Had the bounds not been fixed beforehand, an update
    // that kept doing this could keep one drain running forever.
    if (m.key == 1) spawnRejected(effects, 2);
  };
  runtime::ui_app::drainEffects(*fx, *rt, update);
  EXPECT_EQ(seen, (std::vector<uint64_t>{1}));
  EXPECT_TRUE(fx->hasPending());
  // The first drain bound the services, so staging key 2 could wake the host, which is what gets
  // the leftover delivered.
  EXPECT_EQ(read(plat.wakeFd, &wakes, sizeof wakes), static_cast<ssize_t>(sizeof wakes));
  runtime::ui_app::drainEffects(*fx, *rt, update);
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2}));
  // The generation moves once per drain, not once per message or bind.
  EXPECT_EQ(fx->core().dispatchGeneration, 2u);
  EXPECT_EQ(fx->core().services.load()->context, &plat);
}

TEST_F(RuntimeDrainTest, TheRuntimesSessionRecorderJournalsWhatADrainDelivers) {
  MemorySink sink;
  RecorderHolder rec(sink.sink());
  rec->writeHeader("drain", 1, 1, 1);
  spawnRejected(*fx, 1);
  const auto update = [](Msg&, Fx&) {};
  runtime::ui_app::drainEffects(*fx, *rt, update);
  EXPECT_EQ(rec->effectResults, 0u) << "the runtime records no session";

  // Set between two drains without rebuilding anything: the next drain picks up the recorder from
  // the runtime's options.
  rt->options.recorder = rec.recorder;
  spawnRejected(*fx, 2);
  runtime::ui_app::drainEffects(*fx, *rt, update);
  EXPECT_EQ(rec->effectResults, 1u);
  // The session is finished before its bytes are decoded below.
  rec->finish();
  // Captures nothing, so it can serve as a plain callback; the key list travels through the
  // context pointer, and records of other kinds are skipped.
  const auto visit = [](void* c, const sj::JournalRecord& r) -> Status {
    if (r.kind == sj::JournalRecordKind::effect_result) static_cast<std::vector<uint64_t>*>(c)->push_back(r.effect.key);
    return {};
  };
  std::vector<uint64_t> keys;
  ASSERT_TRUE(sj::decodeJournal(bytesOf(sink.bytes), visit, &keys));
  // Key 1 was delivered before the recorder was attached and is not added afterwards.
  EXPECT_EQ(keys, std::vector<uint64_t>{2});
}

}  // namespace
}  // namespace vorlin::test::effects_harness
