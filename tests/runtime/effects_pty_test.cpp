// Pseudo-terminal results: slots parked by hand the way a replayed start
// parks them, the journal's output and end records fed to them, their
// refusals, delivery order, key occupancy until delivery, retirement, and
// the queue of journaled write verdicts.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/harness.hpp"
#include "vorlin/effects/core.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::test::effects_harness {
namespace {

// Only its address matters: it gives slots a non-null message constructor, and drain reads the raw
// deliveries without calling it.
void ptyCtor() {}
const ErasedCtor kCtor = &ptyCtor;

// Drives the core directly, with no platform services, child process or worker thread, so each
// test decides exactly when a record is fed and when it is delivered.
struct PtyFixture : ::testing::Test {
  std::unique_ptr<EffectsCore> core = std::make_unique<EffectsCore>();
  std::vector<EffectResult> journaled;

  void SetUp() override {
    core->bindRecorder(this,
                       [](void* c, const EffectResult& r) { static_cast<PtyFixture*>(c)->journaled.push_back(r); });
    core->beginReplay();
  }
  // The teardown test has already called deinit by the time this runs, so a second call must do no
  // harm.
  void TearDown() override { core->deinit(); }

  // What a replayed start does: take the spawn's turn and park the slot.
  PtySlot& park(size_t index, uint64_t key, uint64_t token) {
    // The slot is overwritten without looking at its state, so a test must pass an index that is
    // unused or already retired.
    PtySlot& s = core->ptySlots[index];
    s.key = key;
    s.token = token;
    s.msg = kCtor;
    s.state = 1;
    s.replayFed = true;
    s.replayState = PtyReplayState::parked;
    // The turn is taken now, not when the end is fed, so a start failure can later be delivered in
    // the place of the spawn itself.
    s.parkedSequence = core->takeSequence();
    return s;
  }

  // One entry goes into `texts` for each returned event, the end included, so the indexes match on
  // a test's first drain. Read chunk text from there, not through the `data` of a returned event.
  std::vector<PtyEvent> drain() {
    std::vector<PtyEvent> out;
    DeliveryBounds b = core->deliveryBounds();
    for (;;) {
      Delivery d;
      if (!core->takeWithin(d, b)) break;
      if (d.kind == EffectResultKind::pty) {
        PtyEvent e = d.pty;
        texts.emplace_back(e.data);
        out.push_back(e);
      }
    }
    return out;
  }
  std::vector<std::string> texts;  // the delivered chunks, copied while valid
};

TEST_F(PtyFixture, NothingStartedHoldsNoKeyAndLeavesNothingPending) {
  // Key 0 is tried too, so a lookup that merely matched a zero key in an unused slot would be
  // caught.
  for (uint64_t key : {0ull, 1ull, 77ull}) {
    EXPECT_FALSE(core->keyOccupiedUntilDelivery(key));
    EXPECT_FALSE(core->ptyOccupiesKey(key));
  }
  EXPECT_FALSE(core->hasPending());
  EXPECT_EQ(core->feedPtyOutput(1, "x").error(), ErrorName::EffectNotFound);
  EXPECT_EQ(core->feedPtyExit(1, 0, 0, PtyEndKind::exited, 0).error(), ErrorName::EffectNotFound);
}

TEST_F(PtyFixture, ALiveSlotRefusesTheJournal) {
  PtySlot& s = park(0, 5, 1);
  // Undoes the replay marks that park set, leaving a slot that is occupied but not fed by the
  // journal. The error then differs from the one for an unknown key.
  s.replayFed = false;
  s.replayState = PtyReplayState::live;
  EXPECT_EQ(core->feedPtyOutput(5, "x").error(), ErrorName::PtyLiveFeed);
  EXPECT_EQ(core->feedPtyExit(5, 0, 0, PtyEndKind::exited, 0).error(), ErrorName::PtyLiveFeed);
}

TEST_F(PtyFixture, DamagedEndsAreRefusedWithTheirLine) {
  const std::string tail = ", so the journal is damaged or hand-edited; re-record the session\n";
  // The rows sit on both sides of each limit: signals 0 and 128 are refused and 127 passes; codes
  // -2 and 256 are refused while -1 and 255 pass.
  const struct {
    PtyEndKind end;
    int32_t code;
    uint32_t signal;
    std::string line;  // empty: accepted
  } rows[] = {
      {PtyEndKind::signaled, -1, 128,
       "replay refused: pty record for key 9 feeds a .signaled exit with signal 128 - waitpid can only report "
       "signals 1..127" +
           tail},
      {PtyEndKind::signaled, -1, 0,
       "replay refused: pty record for key 9 feeds a .signaled exit with signal 0 - a signaled end names its fatal "
       "signal (the live transport never reports zero)" +
           tail},
      {PtyEndKind::exited, -2, 0,
       "replay refused: pty record for key 9 feeds an .exited end with code -2 - waitpid can only report exit codes "
       "0..255 (or the -1 externally-reaped sentinel)" +
           tail},
      {PtyEndKind::exited, 256, 0,
       "replay refused: pty record for key 9 feeds an .exited end with code 256 - waitpid can only report exit codes "
       "0..255 (or the -1 externally-reaped sentinel)" +
           tail},
      {PtyEndKind::signaled, -1, 127, ""},
      {PtyEndKind::exited, -1, 0, ""},
      {PtyEndKind::exited, 255, 0, ""},
      {PtyEndKind::cancelled, -1, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // Every row reuses slot 2. An accepted end frees it on delivery, and a refused row retires it
    // by hand.
    park(2, 9, 4);
    Status st{};
    const std::string err = captureStderr([&] { st = core->feedPtyExit(9, row.code, row.signal, row.end, 0); });
    // The whole capture is compared, so an accepted row must also print nothing.
    EXPECT_EQ(err, row.line);
    if (row.line.empty()) {
      ASSERT_TRUE(st.has_value());
      const auto got = drain();
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(got[0].hasEnd);
      EXPECT_EQ(got[0].endKind, row.end);
      EXPECT_EQ(got[0].exitCode, row.code);
      EXPECT_EQ(got[0].signal, row.signal);
      EXPECT_FALSE(core->ptyOccupiesKey(9));
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error(), ErrorName::ReplayDamagedRecord);
      EXPECT_EQ(core->ptySlots[2].replayState, PtyReplayState::parked);  // nothing changed
      // The refusal left the slot parked, so it has to be freed before the next row parks it
      // again.
      core->retirePtySlot(2);
    }
  }
}

TEST_F(PtyFixture, OutputAndTheEndArriveInOrderAndTheKeyIsHeldUntilTheEnd) {
  PtySlot& s = park(1, 3, 8);
  // A count already on the slot shows that delivery adds it to the count in the end record.
  s.dropped = 7;
  const std::string big(5000, 'b');  // over the inline payload: a heap copy
  ASSERT_TRUE(core->feedPtyOutput(3, "first").has_value());
  ASSERT_TRUE(core->feedPtyOutput(3, "").has_value());  // nothing
  EXPECT_EQ(s.replayState, PtyReplayState::fed);
  ASSERT_TRUE(core->feedPtyOutput(3, big).has_value());
  // The chunk limit is inclusive, and an oversized chunk does not spoil the slot: the next feed,
  // of exactly the limit, is accepted.
  EXPECT_EQ(core->feedPtyOutput(3, std::string(kPtyChunkBytes + 1, 'x')).error(), ErrorName::PtyChunkTooLarge);
  ASSERT_TRUE(core->feedPtyOutput(3, std::string(kPtyChunkBytes, 'y')).has_value());
  // The arguments are key, exit code, signal, end kind and dropped count.
  ASSERT_TRUE(core->feedPtyExit(3, 2, 0, PtyEndKind::exited, 1).has_value());
  // Resolved means the end has been fed but not yet delivered, so the key stays taken and work is
  // still pending.
  EXPECT_EQ(s.replayState, PtyReplayState::resolved);
  EXPECT_TRUE(core->keyOccupiedUntilDelivery(3));
  EXPECT_TRUE(core->hasPending());

  // Past the end: refused with their lines.
  std::string err =
      captureStderr([&] { EXPECT_EQ(core->feedPtyOutput(3, "late").error(), ErrorName::ReplayDamagedRecord); });
  EXPECT_EQ(err,
            "replay refused: pty record for key 3 feeds output after the spawn's terminal already fed - a pty delivers "
            "nothing past its exit (one terminal per spawn), so the journal is damaged or hand-edited; re-record the "
            "session\n");
  err = captureStderr(
      [&] { EXPECT_EQ(core->feedPtyExit(3, 0, 0, PtyEndKind::exited, 0).error(), ErrorName::ReplayDamagedRecord); });
  EXPECT_EQ(err,
            "replay refused: pty record for key 3 feeds a second terminal - a pty delivers exactly one exit per spawn, "
            "so the journal is damaged or hand-edited; re-record the session\n");

  const auto got = drain();
  // Five feeds succeeded, but the empty chunk queued nothing, which leaves three chunks and the
  // end.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(texts[0], "first");
  EXPECT_EQ(texts[1], big);
  EXPECT_EQ(texts[2], std::string(kPtyChunkBytes, 'y'));
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(got[i].hasEnd);
  EXPECT_TRUE(got[3].hasEnd);
  EXPECT_EQ(got[3].exitCode, 2);
  EXPECT_EQ(got[3].dropped, 8u);  // the record's 1 and the slot's 7
  EXPECT_FALSE(core->keyOccupiedUntilDelivery(3));
  // Delivering the end is what frees the slot; feeding it was not enough.
  EXPECT_EQ(core->ptySlots[1].state, 0);
  EXPECT_FALSE(core->hasPending());

  // One record for each delivered event; the empty chunk and the refused feeds leave none.
  ASSERT_EQ(journaled.size(), 4u);
  EXPECT_EQ(journaled[0].kind, EffectResultKind::pty);
  EXPECT_EQ(journaled[0].ptyKind, 0);
  EXPECT_EQ(journaled[3].ptyKind, 1);
  // The exit code travels in an unsigned field, so it is cast back to signed to recover values
  // such as -1.
  EXPECT_EQ(static_cast<int32_t>(journaled[3].secondCount), 2);
}

TEST_F(PtyFixture, AStartFailureTakesTheSpawnsOwnTurn) {
  park(0, 1, 1);  // sequence 0
  // A terminal staged after the park but before the failure is fed.
  PtyTerminal later;
  later.sequence = core->takeSequence();
  later.key = 50;
  later.msg = kCtor;
  later.hasEnd = true;
  later.rejection = true;
  core->stagePendingPty(later);
  ASSERT_TRUE(core->feedPtyExit(1, -1, 0, PtyEndKind::spawn_failed, 3).has_value());
  // Held by its slot until delivered; a rejection holds nothing.
  EXPECT_TRUE(core->keyOccupiedUntilDelivery(1));
  EXPECT_FALSE(core->stagedPtyOccupiesKey(1));
  EXPECT_FALSE(core->keyOccupiedUntilDelivery(50));
  const auto got = drain();
  ASSERT_EQ(got.size(), 2u);
  // Key 1 was fed last but comes out first, because its failure uses sequence 0 from the park and
  // key 50 holds sequence 1.
  EXPECT_EQ(got[0].key, 1u);
  EXPECT_EQ(got[0].endKind, PtyEndKind::spawn_failed);
  EXPECT_EQ(got[0].exitCode, -1);
  EXPECT_EQ(got[0].dropped, 3u);
  EXPECT_EQ(got[1].key, 50u);
  EXPECT_FALSE(core->keyOccupiedUntilDelivery(1));

  // A spawn whose output was fed cannot have failed to start.
  park(0, 2, 2);
  // Accepted output moves the slot from parked to fed, which rules out both start-failure ends,
  // rejected as well as spawn_failed.
  ASSERT_TRUE(core->feedPtyOutput(2, "up").has_value());
  const std::string err = captureStderr(
      [&] { EXPECT_EQ(core->feedPtyExit(2, -1, 0, PtyEndKind::rejected, 0).error(), ErrorName::ReplayDamagedRecord); });
  EXPECT_EQ(
      err,
      "replay refused: pty record for key 2 feeds a start-failure terminal into a spawn the stream already proved "
      "started, so the journal is damaged or hand-edited; re-record the session\n");
}

TEST_F(PtyFixture, AStaleRetiringTerminalLeavesTheNewOccupantAlone) {
  park(3, 4, 10);
  ASSERT_TRUE(core->feedPtyExit(4, -1, 0, PtyEndKind::rejected, 0).has_value());
  // The slot is retired and reused before the terminal's turn.
  core->retirePtySlot(3);
  // The queued end belongs to key 4 and token 10, while the slot now holds key 6 and token 11.
  // Delivery must still hand over the old event without freeing the slot for its new owner.
  PtySlot& again = park(3, 6, 11);
  const auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].key, 4u);
  EXPECT_EQ(again.state, 1);
  EXPECT_TRUE(core->ptyOccupiesKey(6));
}

TEST_F(PtyFixture, AFullResultRingRefusesAndFreesTheCopy) {
  park(0, 1, 1);
  // Well over the inline payload, so every queued chunk owns a heap copy, and the refused one must
  // release its own.
  const std::string big(6000, 'z');
  for (size_t i = 0; i < kWorkerRingCapacity; ++i) ASSERT_TRUE(core->feedPtyOutput(1, big).has_value());
  EXPECT_EQ(core->feedPtyOutput(1, big).error(), ErrorName::EffectQueueFull);
  // The end needs a place in the same ring. When it is refused the slot stays fed and does not
  // become resolved, so the end does not count as received.
  EXPECT_EQ(core->feedPtyExit(1, 0, 0, PtyEndKind::exited, 0).error(), ErrorName::EffectQueueFull);
  EXPECT_EQ(core->ptySlots[0].replayState, PtyReplayState::fed);
  // Teardown frees the queued copies (the sanitizer build checks).
}

TEST_F(PtyFixture, RetirementClosesDescriptorsAndReturnsOrLeaksBuffers) {
  // A finished thread no longer uses the buffers, so they are returned. Otherwise it might still
  // write to them, so retirement drops the pointers and counts a leak.
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished);
    PtySlot& s = park(0, 1, 1);
    // Real pipe ends let the test ask the system whether the descriptors were closed.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    s.pipeReadFd = fds[0];
    s.pipeWriteFd = fds[1];
    PtyIo* io = pageNew<PtyIo>();
    ASSERT_NE(io, nullptr);
    io->outputBuffer = static_cast<uint8_t*>(pageAllocBytes(kPtyOutputBufferBytes));
    io->inputBuffer = static_cast<uint8_t*>(pageAllocBytes(kPtyInputBufferBytes));
    io->outputLength = 12;
    io->attached = true;
    io->threadFinished = finished;
    // The token, wake flag, length and dropped count start non-zero so that their reset can be
    // seen.
    io->wake.token = 5;
    io->wake.wakePending.store(1);
    // Retirement clears the pointers in the io record, so copies are needed to free the buffers in
    // the unfinished case.
    uint8_t* const output = io->outputBuffer;
    uint8_t* const input = io->inputBuffer;
    s.io = io;
    s.dropped = 3;
    const uint64_t leakedBefore = core->leakedPtyBuffers;

    core->retirePtySlot(0);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.msg, nullptr);
    EXPECT_EQ(s.dropped, 0u);
    EXPECT_EQ(s.parkedSequence, 0u);
    EXPECT_EQ(s.replayState, PtyReplayState::live);
    EXPECT_EQ(s.key, 1u);  // key, token and the io record stay
    EXPECT_EQ(s.token, 1u);
    EXPECT_EQ(s.io, io);
    EXPECT_EQ(s.pipeReadFd, -1);
    EXPECT_EQ(s.pipeWriteFd, -1);
    // F_GETFD fails on a closed descriptor. The -1 stored in the slot alone would not prove that
    // the close took place.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
    EXPECT_FALSE(io->attached);
    EXPECT_EQ(io->outputBuffer, nullptr);
    EXPECT_EQ(io->inputBuffer, nullptr);
    EXPECT_EQ(io->outputLength, 0u);
    EXPECT_EQ(io->wake.token, 0u);
    EXPECT_EQ(io->wake.wakePending.load(), 0);
    // The two buffers of one slot count as a single leak.
    EXPECT_EQ(core->leakedPtyBuffers, leakedBefore + (finished ? 0 : 1));
    if (!finished) {
      // Stands in for the thread that would still own them.
      pageFreeBytes(output, kPtyOutputBufferBytes);
      pageFreeBytes(input, kPtyInputBufferBytes);
    }
    // Retirement keeps the io record attached to the slot, so it is unlinked before being freed;
    // otherwise the deinit in TearDown would find a dangling pointer.
    s.io = nullptr;
    pageDelete(io);
  }
}

TEST_F(PtyFixture, JournaledRecordsAreRoutedByTheirEventKind) {
  park(0, 7, 1);
  // One record is reused for all the feeds, so fields not set again, such as the kind and key 7,
  // carry over.
  EffectResult r;
  r.kind = EffectResultKind::pty;
  r.key = 7;
  r.ptyKind = 0;  // output
  r.primary = "hello";
  ASSERT_TRUE(core->feedReplayResult(r).has_value());
  r.ptyKind = 2;  // write: verdict = (exit-code field is 1)
  r.primary = {};
  r.secondCount = 1;
  ASSERT_TRUE(core->feedReplayResult(r).has_value());
  r.secondCount = 0;
  ASSERT_TRUE(core->feedReplayResult(r).has_value());
  // Write verdicts go into their own queue and do not come out of drain, which is why only two
  // events are delivered below.
  ASSERT_EQ(core->ptyVerdicts.size(), 2u);
  EXPECT_TRUE(core->ptyVerdicts.at(0).verdict);
  EXPECT_FALSE(core->ptyVerdicts.at(1).verdict);
  r.ptyKind = 1;  // exit
  r.reason = 5;   // no such end kind
  // The refused end leaves the slot unresolved, so the valid end that follows is still accepted.
  EXPECT_EQ(core->feedReplayResult(r).error(), ErrorName::ReplayDamagedRecord);
  r.reason = static_cast<uint8_t>(PtyEndKind::signaled);
  // Stored as 4294967295, which reads back as -1, the exit code that goes with a signaled end.
  r.secondCount = static_cast<uint32_t>(-1);
  r.ptySignal = 9;
  r.ptyDropped = 2;
  ASSERT_TRUE(core->feedReplayResult(r).has_value());
  r.key = 8;  // no slot
  EXPECT_EQ(core->feedReplayResult(r).error(), ErrorName::EffectNotFound);
  const auto got = drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(texts[0], "hello");
  EXPECT_EQ(got[1].endKind, PtyEndKind::signaled);
  EXPECT_EQ(got[1].signal, 9u);
  EXPECT_EQ(got[1].dropped, 2u);
  core->ptyVerdicts.reset();
}

TEST_F(PtyFixture, TeardownRetiresEverySlotAndQuiescesItsWake) {
  PtySlot& s = park(1, 2, 3);
  PtyIo* io = pageNew<PtyIo>();
  ASSERT_NE(io, nullptr);
  io->outputBuffer = static_cast<uint8_t*>(pageAllocBytes(kPtyOutputBufferBytes));
  // With the thread marked finished, teardown can return the buffer, so the leak count stays 0.
  io->threadFinished = true;
  io->attached = true;
  s.io = io;
  ASSERT_TRUE(core->feedPtyOutput(2, std::string(5000, 'q')).has_value());  // a heap copy left undelivered
  // Called by hand so the slot and the io record can be inspected before the fixture's own
  // teardown.
  core->deinit();
  EXPECT_EQ(s.state, 0);
  EXPECT_FALSE(core->ptyOccupiesKey(2));
  EXPECT_EQ(io->outputBuffer, nullptr);
  EXPECT_FALSE(io->attached);
  EXPECT_EQ(core->leakedPtyBuffers, 0u);
  EXPECT_EQ(core->abandonedWakeHooks, 0u);
  EXPECT_FALSE(core->hasPending());
  // The fixture calls deinit again after this test, so the slot must not keep a pointer to the
  // freed record.
  s.io = nullptr;
  pageDelete(io);
}

TEST_F(PtyFixture, TheSixtyFifthVerdictGrowsTheQueueInOrder) {
  // The first 64 verdicts fit and the 65th doubles the capacity to 128. Distinct keys, with true
  // at 0, 3, 6 and so on, would expose entries lost or reordered by the growth.
  for (uint64_t i = 0; i < 65; ++i) ASSERT_TRUE(core->pushReplayPtyWriteVerdict(i, i % 3 == 0).has_value());
  ASSERT_EQ(core->ptyVerdicts.size(), 65u);
  EXPECT_EQ(core->ptyVerdicts.capacity(), 128u);
  for (uint64_t i = 0; i < 65; ++i) {
    EXPECT_EQ(core->ptyVerdicts.at(i).key, i);
    EXPECT_EQ(core->ptyVerdicts.at(i).verdict, i % 3 == 0);
  }
}

}  // namespace
}  // namespace vorlin::test::effects_harness
