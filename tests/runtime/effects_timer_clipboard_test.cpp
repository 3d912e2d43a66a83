// Timers (through the platform's timer slots and the runtime's id routing),
// clipboard effects and wall-clock reads.
#include <string>
#include <vector>

#include "effects/harness.hpp"

namespace vorlin::test::effects_harness {
namespace {

using Kind = Msg::Kind;
namespace rclock = vorlin::runtime::clock;
using TimerTest = EffectsFixture;
using ClipboardTest = EffectsFixture;
using WallClockTest = EffectsFixture;

TEST_F(TimerTest, AOneShotTimerTicksOnceAndFreesItsSlotFirst) {
  fx->startTimer({5, 20, &onTimer, false});
  // The platform's timer id is kEffectTimerIdBase plus the slot index, so key 5 in slot 0 starts
  // the base id itself.
  ASSERT_EQ(fx->findActiveTimerIndex(5), std::optional<size_t>(0));
  ASSERT_EQ(plat.timerStarts, std::vector<uint64_t>{kEffectTimerIdBase});
  ASSERT_TRUE(waitFor(Kind::timer, 5));
  // Several more intervals pass; a second tick of the same id is ignored.
  (void)runUntil([] { return false; }, 150);
  // Stands for a tick that was still on its way when the timer ended; its slot is free by now.
  injectTick(kEffectTimerIdBase);
  EXPECT_EQ(count(Kind::timer, 5), 1u);
  const Msg* tick = find(Kind::timer, 5);
  EXPECT_FALSE(tick->refused);
  EXPECT_GT(tick->value, 0u);
  EXPECT_FALSE(fx->findActiveTimerIndex(5).has_value());
}

TEST_F(TimerTest, ARepeatingTimerTicksUntilCancelled) {
  fx->startTimer({6, 5, &onTimer, true});
  ASSERT_TRUE(runUntil([&] { return count(Kind::timer, 6) >= 3; }));
  fx->cancel(6);  // cancel by key never touches timers
  EXPECT_TRUE(fx->findActiveTimerIndex(6).has_value());
  fx->cancelTimer(6);
  EXPECT_EQ(plat.timerCancels, std::vector<uint64_t>{kEffectTimerIdBase});
  // The count is taken after the cancel, so the injected tick is the one thing that could still
  // raise it.
  const size_t ticks = count(Kind::timer, 6);
  injectTick(kEffectTimerIdBase);
  EXPECT_EQ(count(Kind::timer, 6), ticks);
}

TEST_F(TimerTest, ReArmingKeepsTheSlotAndAnotherKindMayShareTheKey) {
  fx->startTimer({1, 1000, &onTimer, false});
  fx->startTimer({2, 1000, &onTimer, false});
  // Key 2 is armed already: it keeps slot 1 and takes the new interval and repeat flag, and the
  // platform timer is started again under the same id. That is why the base id + 1 appears twice
  // below.
  fx->startTimer({2, 2000, &onTimer, true});
  EXPECT_EQ(fx->findActiveTimerIndex(2), std::optional<size_t>(1));
  EXPECT_EQ(plat.timerStarts,
            (std::vector<uint64_t>{kEffectTimerIdBase, kEffectTimerIdBase + 1, kEffectTimerIdBase + 1}));
  EXPECT_EQ(fx->core().timers[1].intervalMs, 2000u);
  EXPECT_TRUE(fx->core().timers[1].repeat);
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(2));
  spawn(2, {"true"}, false);  // timer keys make no other effect busy
  ASSERT_TRUE(waitFor(Kind::exit, 2));
  EXPECT_EQ(find(Kind::exit, 2)->reason, static_cast<uint8_t>(ExitReason::exited));
}

TEST_F(TimerTest, RefusalsAnswerWithARefusedResult) {
  // Keys 100 to 115 take all 16 timer slots.
  for (uint64_t key = 100; key < 116; ++key) fx->startTimer({key, 1000, &onTimer, false});
  fx->startTimer({116, 1000, &onTimer, false});  // a 17th distinct key
  fx->startTimer({117, 0, &onTimer, false});     // zero interval
  drainOnce();
  // The sixteen accepted timers have a second to go, so the two refusals are the only messages, in
  // the order of the calls.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key, 116u);
  EXPECT_TRUE(got[0].refused);
  EXPECT_EQ(got[0].value, 0u);
  EXPECT_EQ(got[1].key, 117u);
  EXPECT_TRUE(got[1].refused);
}

// Uses no fixture, because the fixture's handle comes with services bound. The refusal must still
// be deliverable without them.
TEST(TimerWithoutServices, IsRefusedUntilTheHandleIsBound) {
  Fx* fx = pageNew<Fx>();
  fx->startTimer({1, 10, &onTimer, false});
  DeliveryBounds b = fx->deliveryBounds();
  std::optional<Msg> m;
  fx->takeMsgWithin(m, b);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->refused);
  fx->deinit();
  pageDelete(fx);
}

TEST_F(ClipboardTest, WriteThenReadAndTheEmptyAndFailingCases) {
  fx->startClipboard(1, true, "pasted text", &onClipboard);
  fx->startClipboard(2, false, {}, &onClipboard);
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].reason, static_cast<uint8_t>(ClipboardReason::success));
  EXPECT_TRUE(got[0].write);
  // A write answers without text; the text it wrote comes back through the read.
  EXPECT_EQ(got[0].text, "");
  EXPECT_EQ(got[1].text, "pasted text");
  EXPECT_FALSE(got[1].write);

  got.clear();
  plat.clipboard.clear();
  fx->startClipboard(3, false, {}, &onClipboard);
  // The clipboard fails only from here on. Key 3 still succeeds, which shows that the platform is
  // asked when the read starts and not when its result is delivered.
  plat.clipboardFails = true;
  fx->startClipboard(4, false, {}, &onClipboard);
  fx->startClipboard(5, true, "x", &onClipboard);
  drainOnce();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].reason, static_cast<uint8_t>(ClipboardReason::success));
  EXPECT_EQ(got[0].text, "");
  EXPECT_EQ(got[1].reason, static_cast<uint8_t>(ClipboardReason::failed));
  EXPECT_EQ(got[2].reason, static_cast<uint8_t>(ClipboardReason::failed));
}

TEST_F(ClipboardTest, WithTheWorkerRingFullANonEmptyReadCannotTravel) {
  // Fill the ring with results of a generation no slot carries: they are dropped when taken.
  WorkerResult filler;
  filler.kind = WorkerResultKind::file;
  filler.generation = 0xFFFFFFFFu;
  filler.inlineLength = 0;
  for (size_t i = 0; i < kWorkerRingCapacity; ++i) ASSERT_TRUE(fx->core().enqueue(filler));
  // The refusal proves that the ring is full, so the clipboard result below cannot find a place in
  // it.
  EXPECT_FALSE(fx->core().enqueue(filler));
  plat.clipboard = "abc";
  fx->startClipboard(1, false, {}, &onClipboard);
  plat.clipboard.clear();
  // An empty read has no text to carry and needs no room in the ring, so it succeeds where the
  // read of "abc" failed.
  fx->startClipboard(2, false, {}, &onClipboard);
  // A read that failed at the start does not hold its key, although its answer is still waiting
  // for delivery.
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(1));
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].reason, static_cast<uint8_t>(ClipboardReason::failed));
  EXPECT_EQ(got[0].text, "");
  EXPECT_EQ(got[1].reason, static_cast<uint8_t>(ClipboardReason::success));
}

TEST_F(ClipboardTest, ABusyKeyIsRejectedAndACancelledResultSaysSo) {
  plat.clipboard = "abc";
  fx->startClipboard(1, false, {}, &onClipboard);
  fx->startClipboard(1, false, {}, &onClipboard);  // the first result is not delivered yet
  // The cancel reaches the first read, which still holds the key. The rejection of the second call
  // is staged already and keeps its reason; being staged, it is also delivered first.
  fx->cancel(1);
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].reason, static_cast<uint8_t>(ClipboardReason::rejected));
  EXPECT_EQ(got[1].reason, static_cast<uint8_t>(ClipboardReason::cancelled));
  EXPECT_EQ(got[1].text, "");
}

// A clock that stands still. The core gets a pointer to it as context, so changing ns changes the
// next read.
struct FixedClock {
  rclock::WallNs ns;
  static rclock::WallNs wall(void* c) noexcept { return static_cast<FixedClock*>(c)->ns; }
};

// Keeps the clock records alone, so records of another kind cannot disturb the comparison.
struct ClockJournal {
  std::vector<int64_t> values;
  static void record(void* c, const EffectResult& r) {
    if (r.kind == EffectResultKind::clock) static_cast<ClockJournal*>(c)->values.push_back(r.clockMs);
  }
};

TEST_F(WallClockTest, ReadsTheHandlesClockInWholeMillisecondsAndJournalsThem) {
  FixedClock fixed{static_cast<rclock::WallNs>(1700000000123456789LL)};
  fx->core().clock = {&fixed, &FixedClock::wall, nullptr};
  ClockJournal j;
  fx->core().bindRecorder(&j, &ClockJournal::record);
  // Dividing by 1000000 drops the last six digits, 456789.
  EXPECT_EQ(fx->wallMs(), 1700000000123);
  fixed.ns = -1500000;  // before the epoch: truncated toward zero
  // -1.5 ms becomes -1; rounding down would give -2. The journal must hold the same value the
  // caller got, or a replay would differ.
  EXPECT_EQ(fx->wallMs(), -1);
  EXPECT_EQ(j.values, (std::vector<int64_t>{1700000000123, -1}));
}

TEST_F(WallClockTest, UnderReplayReadsComeFromTheJournalWithOneNoticeWhenTheyRunOut) {
  fx->core().setReplay(true);
  ASSERT_TRUE(fx->core().feedClockValue(11));
  ASSERT_TRUE(fx->core().feedClockValue(22));
  std::vector<int64_t> reads;
  const std::string err = captureStderr([&] {
    // Two values were fed for four reads: 11 and 22, then 0 twice. The notice must appear once and
    // not for each missing value.
    for (int i = 0; i < 4; ++i) reads.push_back(fx->wallMs());
  });
  EXPECT_EQ(reads, (std::vector<int64_t>{11, 22, 0, 0}));
  EXPECT_EQ(err,
            "session replay: a wallMs read found no journaled value - the replayed update reads the clock more often "
            "than the recording did (nondeterministic control flow); returning 0\n");
  // The reads above emptied the queue, so exactly kClockRingCapacity values fit again. One more is
  // refused with an error and does not push out a waiting value.
  for (size_t i = 0; i < kClockRingCapacity; ++i) ASSERT_TRUE(fx->core().feedClockValue(1));
  EXPECT_EQ(fx->core().feedClockValue(1).error(), ErrorName::EffectNotFound);
}

}  // namespace
}  // namespace vorlin::test::effects_harness
