// The recorder's rules: staging by depth, the accessibility mark, the
// limits and their failure line, failing once and for good, and the
// runner's start step when the journal or its blocks cannot be had.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/journal_samples.hpp"
#include "support/test_support.hpp"
#include "vorlin/effects/types.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runner/session_files.hpp"

namespace vorlin::test {
namespace {

using runtime::EffectResult;
using runtime::effects::EffectResultKind;
using sj::JournalRecordKind;

const std::string kFailPrefix = "session recording failed and stopped: ";
const std::string kFailSuffix = " (the partial journal has no end record; replay will refuse it)\n";

// Builds the whole line the recorder prints on failure. The tests compare captured stderr with it
// for equality, so a second line or any extra output fails them too.
std::string failLine(std::string_view why) { return kFailPrefix + std::string(why) + kFailSuffix; }

// A recorder over a memory sink with its header already written, so records()[0] is the header in
// tests that use it. The member order matters: the holder is built from the sink, and r refers
// into the holder, so each must follow what it depends on.
struct Rec {
  MemorySink sink;
  RecorderHolder holder{sink.sink()};
  sr::SessionRecorder& r = *holder.recorder;

  Rec() { r.writeHeader("app", 1, 100, 200); }
};

PlatformEvent event(PlatformEventKind k) {
  PlatformEvent e;
  e.kind = k;
  return e;
}

// The records of a journal's bytes: kind and payload, without checks.
std::vector<std::pair<uint8_t, std::string>> records(const std::string& bytes) {
  std::vector<std::pair<uint8_t, std::string>> out;
  // Skips the 16-byte file head. What follows is a run of records, each with a 5-byte head (one
  // kind byte, then a little-endian u32 length) and its payload. With the "app" header, n is 40
  // and pos moves from 16 to 61.
  size_t pos = 16;
  while (pos + 5 <= bytes.size()) {
    const uint32_t n = loadU32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + pos + 1);
    // If the length runs past the end, substr cuts the payload short and the next pos ends the
    // loop. A cut journal therefore gives a short last record, not an error.
    out.emplace_back(static_cast<uint8_t>(bytes[pos]), bytes.substr(pos + 5, n));
    pos += 5 + n;
  }
  return out;
}

TEST(SessionRecorder, HeaderAndFileHead) {
  Rec t;
  ASSERT_TRUE(t.r.active);
  ASSERT_TRUE(t.r.headerWritten);
  EXPECT_EQ(t.sink.bytes.substr(0, 8), "VRLNSJNL");
  EXPECT_EQ(loadU64LE(reinterpret_cast<const uint8_t*>(t.sink.bytes.data()) + 8), 0x85b8fd1dbe99016eull);
  const auto recs = records(t.sink.bytes);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].first, 1);
  // The header payload has 37 fixed bytes, and the 3 bytes of "app" make it 40.
  EXPECT_EQ(recs[0].second.size(), 37u + 3u);
  // bytesWritten counts record heads and payloads but not the 16-byte file head, so it is 45 here
  // while the sink holds 61 bytes.
  EXPECT_EQ(t.r.bytesWritten, 5u + 40u);
  // A second call writes nothing.
  t.r.writeHeader("other", 2, 1, 1);
  EXPECT_EQ(t.sink.bytes.size(), 16u + 45u);
}

// Tests both sides of the header's record budget: 37 fixed bytes and an id of 987 make 1024, while
// an id of 988 would make 1025 and stops the recording.
TEST(SessionRecorder, AppIdOf987BytesFitsAnd988DoesNot) {
  {
    MemorySink sink;
    RecorderHolder h(sink.sink());
    testing::internal::CaptureStderr();
    h->writeHeader(std::string(987, 'a'), 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(h->failed);
    EXPECT_EQ(records(sink.bytes).at(0).second.size(), 1024u);
  }
  {
    MemorySink sink;
    RecorderHolder h(sink.sink());
    testing::internal::CaptureStderr();
    h->writeHeader(std::string(988, 'a'), 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("session header does not fit its record budget"));
    EXPECT_TRUE(h->failed);
    EXPECT_EQ(sink.bytes.size(), 16u);  // the file head only
  }
}

// Staged events form a stack: stageEvent pushes, and commitEvent writes the top one and pops it.
// The inner event is committed first, so it comes before the outer one in the journal, at index 1
// after the header.
TEST(SessionRecorder, NestedEventsAreWrittenInnerFirst) {
  Rec t;
  PlatformEvent outer = event(PlatformEventKind::frame_requested);
  PlatformEvent inner = event(PlatformEventKind::menu_command);
  inner.menuCommand = {"x", 1};
  t.r.stageEvent(outer);
  EXPECT_EQ(t.r.depth, 1u);
  t.r.stageEvent(inner);
  EXPECT_EQ(t.r.depth, 2u);
  t.r.commitEvent();
  t.r.commitEvent();
  EXPECT_EQ(t.r.depth, 0u);
  t.r.commitEvent();  // at depth 0: nothing
  EXPECT_EQ(t.r.eventsCommitted, 2u);
  const auto recs = records(t.sink.bytes);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1].second, encodeEventBytes(inner));
  EXPECT_EQ(recs[2].second, encodeEventBytes(outer));
}

// The mark is set when the action is staged and cleared when that same action is committed. Here
// the depth goes 1, 2, 3; the first two commits drop the nested events without writing them, and
// the third writes the action. eventsCommitted ends at 2, for the action and the later wake.
TEST(SessionRecorder, EventsInsideAnAccessibilityActionAreNotWritten) {
  Rec t;
  PlatformEvent action = event(PlatformEventKind::widget_accessibility_action);
  action.accessibilityAction.label = "canvas";
  t.r.stageEvent(action);
  EXPECT_TRUE(t.r.accessibilityMarkPresent);
  t.r.stageEvent(event(PlatformEventKind::gpu_surface_input));
  t.r.stageEvent(event(PlatformEventKind::wake));  // deeper still
  t.r.commitEvent();
  t.r.commitEvent();
  EXPECT_TRUE(t.r.accessibilityMarkPresent);
  t.r.commitEvent();
  EXPECT_FALSE(t.r.accessibilityMarkPresent);
  t.r.stageEvent(event(PlatformEventKind::wake));  // after the action: written again
  t.r.commitEvent();
  EXPECT_EQ(t.r.eventsCommitted, 2u);
  const auto recs = records(t.sink.bytes);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1].second, encodeEventBytes(action));
  EXPECT_EQ(recs[2].second, encodeEventBytes(event(PlatformEventKind::wake)));
}

// Eight nested events are the most the recorder holds, and staging the ninth makes it fail.
// Nothing staged earlier is written afterwards, and the later calls are ignored without a second
// line. finish() leaves finished false, so a failed journal gets no end record.
TEST(SessionRecorder, ANinthNestedDispatchStopsRecording) {
  Rec t;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 8; ++i) t.r.stageEvent(event(PlatformEventKind::wake));
  EXPECT_FALSE(t.r.failed);
  t.r.stageEvent(event(PlatformEventKind::wake));
  t.r.stageEvent(event(PlatformEventKind::wake));
  for (int i = 0; i < 10; ++i) t.r.commitEvent();
  t.r.recordCheckpoint(1, 1);
  t.r.finish();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            failLine("dispatch nesting exceeded max_session_event_depth - this is a runtime bug, not a session shape"));
  EXPECT_TRUE(t.r.failed);
  EXPECT_FALSE(t.r.finished);
  EXPECT_EQ(records(t.sink.bytes).size(), 1u);  // nothing after the header
}

// An event may carry 32 dropped paths. The 33rd is refused with the same line as an event over the
// byte limit, although these paths are far too short to reach it.
TEST(SessionRecorder, ThirtyThreeDroppedPathsStopRecording) {
  Rec t;
  std::vector<std::string_view> paths(32, "/p");
  PlatformEvent drop = event(PlatformEventKind::files_dropped);
  drop.filesDropped.paths = paths;
  t.r.stageEvent(drop);
  t.r.commitEvent();
  EXPECT_FALSE(t.r.failed);
  paths.push_back("/q");
  // Assigned again after push_back so that the event carries the 33rd path.
  drop.filesDropped.paths = paths;
  testing::internal::CaptureStderr();
  t.r.stageEvent(drop);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("a platform event exceeded max_session_event_bytes"));
  // The refusal comes while staging, so the count keeps just the first drop.
  EXPECT_EQ(t.r.eventsCommitted, 1u);
}

// Tests both sides of the event budget. The payload has 21 bytes besides the message (1 + 4 + 4 +
// 8 + 4), so a message of 262,123 bytes fills it exactly and one of 262,124 goes over.
TEST(SessionRecorder, AnEventPayloadOverItsBudgetStopsRecording) {
  Rec t;
  const std::string big(sj::kMaxSessionEventBytes, 'm');
  PlatformEvent msg = event(PlatformEventKind::bridge_message);
  msg.bridge.message = std::string_view(big).substr(0, sj::kMaxSessionEventBytes - 1 - 4 - 4 - 8 - 4);
  t.r.stageEvent(msg);  // exactly 262,144 bytes with the code
  t.r.commitEvent();
  EXPECT_FALSE(t.r.failed);
  EXPECT_EQ(records(t.sink.bytes).at(1).second.size(), sj::kMaxSessionEventBytes);
  msg.bridge.message = std::string_view(big).substr(0, sj::kMaxSessionEventBytes - 1 - 4 - 4 - 8 - 4 + 1);
  testing::internal::CaptureStderr();
  t.r.stageEvent(msg);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("a platform event exceeded max_session_event_bytes"));
}

// An image or pty result that carries bytes needs the blob store. Without one, an empty image is
// still written into the journal, while a result with bytes stops the recording.
TEST(SessionRecorder, ImageResults) {
  EffectResult empty;
  empty.kind = EffectResultKind::image;
  empty.key = 4;
  empty.imageReason = 12;
  {
    Rec t;  // no blob sink: an empty image is written inline
    t.r.recordEffect(empty);
    EXPECT_FALSE(t.r.failed);
    EXPECT_EQ(t.r.effectResults, 1u);
    const auto recs = records(t.sink.bytes);
    ASSERT_EQ(recs.size(), 2u);
    // 228 bytes is the size of an effect result whose strings are all empty.
    EXPECT_EQ(recs[1].second.size(), 228u);
  }
  {
    Rec t;
    EffectResult image = empty;
    image.primary = "PNG bytes";
    testing::internal::CaptureStderr();
    t.r.recordEffect(image);
    t.r.recordEffect(empty);  // nothing more after the failure
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              failLine("an image effect result needs the session blob store, and none is bound - wire "
                       "SessionRecorder.blob_sink (the app runner creates blobs/ beside the journal)"));
    // The refused image is not counted, and neither is the empty one after it, although that one
    // would have been accepted before the failure.
    EXPECT_EQ(t.r.effectResults, 0u);
    EXPECT_EQ(records(t.sink.bytes).size(), 1u);
  }
  {
    Rec t;
    EffectResult pty;
    pty.kind = EffectResultKind::pty;
    pty.primary = "out";
    testing::internal::CaptureStderr();
    t.r.recordEffect(pty);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              failLine("a pty output result needs the session blob store, and none is bound - wire "
                       "SessionRecorder.blob_sink (the app runner creates blobs/ beside the journal)"));
  }
}

// A blob store that refuses every write. It reads none of its arguments, so it can be bound with a
// null context.
struct FailingBlobs {
  static Status write(void*, const uint8_t*, const uint8_t*, size_t) noexcept { return fail(ErrorName::BlobOverBudget); }
};

// An error from the blob store becomes the reason in the failure line, given by its error name.
TEST(SessionRecorder, ABlobErrorStopsRecordingWithItsName) {
  Rec t;
  t.r.bindBlobSink(nullptr, &FailingBlobs::write);
  EffectResult image;
  image.kind = EffectResultKind::image;
  image.primary = "x";
  testing::internal::CaptureStderr();
  t.r.recordEffect(image);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("BlobOverBudget"));
}

// Tests both sides of the record limit. The fixed part takes 228 bytes and primary fills the rest
// exactly; one byte in secondary then goes over. The kind is file, whose contents go into the
// record itself, so no blob store is needed.
TEST(SessionRecorder, AnEffectOverTheRecordLimitStopsRecording) {
  const std::string big(sj::kMaxSessionRecordBytes, 'b');
  EffectResult r;
  r.kind = EffectResultKind::file;
  r.primary = std::string_view(big).substr(0, sj::kMaxSessionRecordBytes - 228);
  {
    Rec t;
    t.r.recordEffect(r);
    EXPECT_FALSE(t.r.failed);
    EXPECT_EQ(records(t.sink.bytes).at(1).second.size(), sj::kMaxSessionRecordBytes);
  }
  {
    Rec t;
    r.secondary = "1";
    testing::internal::CaptureStderr();
    t.r.recordEffect(r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("an effect result exceeded max_session_record_bytes"));
  }
}

// writeRecord checks the size itself, so a caller that comes to it directly is held to the limit
// as well.
TEST(SessionRecorder, WriteRecordRefusesAPayloadOverTheRecordLimit) {
  Rec t;
  std::vector<uint8_t> big(sj::kMaxSessionRecordBytes + 1);
  testing::internal::CaptureStderr();
  t.r.writeRecord(5, big.data(), big.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("a record exceeded max_session_record_bytes"));
}

TEST(SessionRecorder, SinkErrorsStopRecordingWithTheirName) {
  MemorySink sink;
  // This comes to 69: 16 for the file head, 45 for the header record, 5 for the next record's head
  // and 3 bytes of its payload.
  sink.failAt = 16 + 45 + 5 + 3;  // the head of the next record fits, its payload does not
  RecorderHolder h(sink.sink());
  h->writeHeader("app", 0, 0, 0);
  testing::internal::CaptureStderr();
  PlatformEvent e = event(PlatformEventKind::appearance_changed);
  h->stageEvent(e);
  h->commitEvent();
  // The second event shows that the recorder does not try the sink again, as that would print
  // another line.
  h->stageEvent(e);
  h->commitEvent();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("NoSpaceLeft"));
  EXPECT_EQ(h->eventsCommitted, 0u);
  // A record that fails partway is not added to the count, which stays at the header record's 5 +
  // 40 bytes.
  EXPECT_EQ(h->bytesWritten, 45u);
  root::sealSessionRecording(h.recorder);  // prints nothing once failed
  EXPECT_FALSE(h->finished);
}

TEST(SessionRecorder, AFileHeadWriteErrorStopsRecording) {
  MemorySink sink;
  // With failAt at 0 not even the file head can be written, so the failure comes before any
  // record.
  sink.failAt = 0;
  sink.error = ErrorName::AccessDenied;
  RecorderHolder h(sink.sink());
  testing::internal::CaptureStderr();
  h->writeHeader("app", 0, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("AccessDenied"));
  EXPECT_TRUE(h->failed);
}

// Takes one of each kind of entry and then ends the journal. The second finish() and the calls
// after it must add nothing, so six records remain: header, event, checkpoint, mark, effect and
// end.
TEST(SessionRecorder, CheckpointsAndEnd) {
  Rec t;
  t.r.stageEvent(event(PlatformEventKind::app_start));
  t.r.commitEvent();
  t.r.recordCheckpoint(7, 0x99);
  EXPECT_EQ(t.r.lastCheckpointFrame, 7u);
  EXPECT_EQ(t.r.checkpoints, 1u);
  t.r.recordScreenshotMark("view", 1.0f, 5, 6);
  EXPECT_EQ(t.r.screenshotMarks, 1u);
  t.r.recordEffect(clockResult());
  t.r.finish();
  t.r.finish();
  EXPECT_TRUE(t.r.finished);
  // Nothing is taken after the end.
  t.r.stageEvent(event(PlatformEventKind::wake));
  t.r.commitEvent();
  t.r.recordCheckpoint(8, 1);
  t.r.recordEffect(clockResult());
  const auto recs = records(t.sink.bytes);
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(recs[2].first, 4);
  EXPECT_EQ(loadU64LE(reinterpret_cast<const uint8_t*>(recs[2].second.data())), 1u);
  EXPECT_EQ(loadU64LE(reinterpret_cast<const uint8_t*>(recs[2].second.data()) + 8), 7u);
  EXPECT_EQ(loadU64LE(reinterpret_cast<const uint8_t*>(recs[2].second.data()) + 16), 0x99u);
  // A screenshot mark has 32 fixed bytes, and the label "view" adds 4.
  EXPECT_EQ(recs[3].second.size(), 32u + 4u);
  EXPECT_EQ(recs[5].first, 6);
  ASSERT_EQ(recs[5].second.size(), 32u);
  const auto* end = reinterpret_cast<const uint8_t*>(recs[5].second.data());
  // The end record is four u64 values. Each is 1 here, in step with the single event, effect,
  // checkpoint and mark taken above.
  EXPECT_EQ(loadU64LE(end), 1u);
  EXPECT_EQ(loadU64LE(end + 8), 1u);
  EXPECT_EQ(loadU64LE(end + 16), 1u);
  EXPECT_EQ(loadU64LE(end + 24), 1u);
  EXPECT_TRUE(sj::decodeJournal(bytesOf(t.sink.bytes)));
}

// The effects side calls the recorder through a function pointer and an untyped context. The
// context must therefore point to the SessionRecorder itself, not to the holder around it.
TEST(SessionRecorder, BindsAsTheEffectsRecorder) {
  Rec t;
  runtime::effects::RecorderBinding binding{t.holder.recorder, &sr::SessionRecorder::recordEffectErased, true};
  binding.record(binding.context, exitResult());
  EXPECT_EQ(t.r.effectResults, 1u);
  const auto recs = records(t.sink.bytes);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].first, 3);
  auto back = sj::decodeEffectResult(bytesOf(recs[1].second));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->primary, exitResult().primary);
}

// The first reason is the one reported; a later one neither replaces it nor adds a line.
TEST(SessionRecorder, TheFailureLineIsPrintedOnce) {
  Rec t;
  testing::internal::CaptureStderr();
  t.r.fail("first");
  t.r.fail("second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), failLine("first"));
}

// writeHeader is what starts the recording and writes the file head, so until then staging,
// committing and finishing leave the sink empty.
TEST(SessionRecorder, NothingHappensBeforeTheHeader) {
  MemorySink sink;
  RecorderHolder h(sink.sink());
  h->stageEvent(event(PlatformEventKind::wake));
  h->commitEvent();
  h->finish();
  EXPECT_TRUE(sink.bytes.empty());
}

// The journal limit counts the 16-byte file head, so that a journal filled
// to the limit is exactly as long as a replay may read.
void fillToRoom(sr::SessionRecorder& r, uint64_t room, const std::vector<uint8_t>& payload) {
  // Fill with full records while more than one of them still fits.
  const uint64_t full = sj::kRecordHeadBytes + sj::kMaxSessionRecordBytes;
  // The loop stops once at most one full record has to go in before the wanted room, so the last
  // record below cannot exceed the record limit.
  while (sj::kMaxSessionJournalBytes - sj::kFileHeaderBytes - r.bytesWritten > room + full) {
    r.writeRecord(5, payload.data(), sj::kMaxSessionRecordBytes);
  }
  // The bytes the last record must take, its own 5-byte head included, to leave exactly `room`
  // free.
  const uint64_t left = sj::kMaxSessionJournalBytes - sj::kFileHeaderBytes - r.bytesWritten - room;
  // Guards the unsigned subtraction below, which would wrap if fewer than 5 bytes were left. A
  // failed ASSERT returns from this helper but not from the test that called it.
  ASSERT_GE(left, sj::kRecordHeadBytes);
  r.writeRecord(5, payload.data(), left - sj::kRecordHeadBytes);
}

// A checkpoint record takes 5 + 24 = 29 bytes. With 29 bytes of room it is written and the file
// ends exactly at the limit; with 28 it is refused.
TEST(SessionRecorder, TheJournalLimitCountsTheFileHead) {
  const std::vector<uint8_t> payload(sj::kMaxSessionRecordBytes, 0x5A);
  {
    MemorySink sink;
    // The bytes are not needed here, since the checks read sink.total, so the sink need not keep a
    // whole journal in memory.
    sink.keep = false;
    RecorderHolder h(sink.sink());
    h->writeHeader("app", 0, 0, 0);
    fillToRoom(*h.recorder, 5 + 24, payload);
    ASSERT_FALSE(h->failed);
    h->recordCheckpoint(1, 1);  // takes the room exactly
    EXPECT_FALSE(h->failed);
    EXPECT_EQ(sink.total, sj::kMaxSessionJournalBytes);
    EXPECT_EQ(h->bytesWritten + 16, sj::kMaxSessionJournalBytes);
  }
  {
    MemorySink sink;
    sink.keep = false;
    RecorderHolder h(sink.sink());
    h->writeHeader("app", 0, 0, 0);
    fillToRoom(*h.recorder, 5 + 24 - 1, payload);
    ASSERT_FALSE(h->failed);
    const uint64_t before = sink.total;
    testing::internal::CaptureStderr();
    h->recordCheckpoint(1, 1);  // one byte too many
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              failLine("the journal exceeded max_session_journal_bytes - recording stopped"));
    // The limit is tested before anything is written, so the refused checkpoint leaves not even
    // its record head behind.
    EXPECT_EQ(sink.total, before);
    EXPECT_EQ(h->checkpoints, 0u);
  }
}

// ---------------------------------------------------------------------------
// The runner's start step

TEST(SessionRecordingStart, ACreateFailurePrintsTheDisabledLine) {
  TempDir dir;
  // The folder "missing" is not there, and the start step does not create it.
  const std::string path = dir.file("missing/j.bin");
  testing::internal::CaptureStderr();
  auto* rec = root::startSessionRecording({path, "app", 0, 1, 1});
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "session recording disabled: cannot create " + path + ": FileNotFound\n");
}

void* refuseAll(size_t) noexcept { return nullptr; }

// How many more allocations refuseAfter grants. It is a global because the allocator is a plain
// function pointer with no context, so a test must set it before each start.
int allocationsLeft = 0;
void* refuseAfter(size_t bytes) noexcept {
  // The value is tested before it is lowered. From 1, the first call sees 1 and allocates, and the
  // second sees 0 and is refused, as are the calls after it.
  if (allocationsLeft-- <= 0) return nullptr;
  return pageAllocBytes(bytes);
}

// The start step allocates the sink first and the recorder second. If either cannot be had it
// returns null, and its one line names the part that failed.
TEST(SessionRecordingStart, AnAllocationFailurePrintsTheDisabledLineAndNoRecordingLine) {
  TempDir dir;
  const std::string path = dir.file("j.bin");
  testing::internal::CaptureStderr();
  EXPECT_EQ(root::startSessionRecording({path, "app", 0, 1, 1, &refuseAll}), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "session recording disabled: cannot allocate the journal sink for " + path + ": OutOfMemory\n");
  EXPECT_EQ(err.find("session recording to"), std::string::npos);

  allocationsLeft = 1;  // the sink, then not the recorder
  testing::internal::CaptureStderr();
  EXPECT_EQ(root::startSessionRecording({path, "app", 0, 1, 1, &refuseAfter}), nullptr);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "session recording disabled: cannot allocate the session recorder for " + path + ": OutOfMemory\n");
  EXPECT_EQ(err.find("session recording to"), std::string::npos);
}

// The blob store is optional, unlike the sink and the recorder. When its allocation is refused,
// the recording starts with no blob sink bound and no line says so.
TEST(SessionRecordingStart, WithoutABlobStoreTheRecorderRunsWithoutBlobs) {
  TempDir dir;
  const std::string path = dir.file("j.bin");
  allocationsLeft = 2;  // sink and recorder, then no blob store
  testing::internal::CaptureStderr();
  auto* rec = root::startSessionRecording({path, "app", 0, 1, 1, &refuseAfter});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "session recording to " + path + "\n");
  ASSERT_NE(rec, nullptr);
  EXPECT_FALSE(rec->blobSink.bound);
  EXPECT_TRUE(rec->headerWritten);
}

// The header is written before the recording is announced, so the failure line comes first. The
// start step still returns the recorder, and sealing it afterwards prints nothing more.
TEST(SessionRecordingStart, AnOversizedAppIdStillAnnouncesTheRecording) {
  TempDir dir;
  const std::string path = dir.file("j.bin");
  const std::string id(988, 'x');
  testing::internal::CaptureStderr();
  auto* rec = root::startSessionRecording({path, id, 0, 1, 1});
  ASSERT_NE(rec, nullptr);
  root::sealSessionRecording(rec);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            failLine("session header does not fit its record budget") + "session recording to " + path + "\n");
  // The file holds its head and no records, which the decoder refuses as truncated.
  EXPECT_EQ(readFile(path).size(), 16u);
  EXPECT_EQ(errorOf(sj::decodeJournal(bytesOf(readFile(path)))), ErrorName::JournalTruncated);
}

// The old file is longer than the new journal and readable by others. Leftover bytes would follow
// the end record, so the decode at the end shows that they are gone.
TEST(SessionRecordingStart, AnExistingJournalIsTruncatedAndMadeOwnerOnly) {
  TempDir dir;
  const std::string path = dir.file("j.bin");
  writeFile(path, std::string(5000, 'z'));
  // A creation mode given to open() has no effect on a file that already exists, so 0600 can come
  // only from the start step changing the mode itself.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  testing::internal::CaptureStderr();
  auto* rec = root::startSessionRecording({path, "app", 0, 1, 1});
  ASSERT_NE(rec, nullptr);
  root::sealSessionRecording(rec);
  (void)testing::internal::GetCapturedStderr();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(sj::decodeJournal(bytesOf(readFile(path))));
}

// A link at the path must not be followed. Both the target's contents and its mode are checked,
// since truncating it or narrowing its mode to 0600 would each show in one of them.
TEST(SessionRecordingStart, ASymbolicLinkAtThePathIsRefusedAndItsTargetLeftAlone) {
  TempDir dir;
  const std::string target = dir.file("victim");
  const std::string path = dir.file("j.bin");
  writeFile(target, "not a journal");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(root::startSessionRecording({path, "app", 0, 1, 1}), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "session recording disabled: cannot create " + path + ": SymLinkLoop\n");
  EXPECT_EQ(readFile(target), "not a journal");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(SessionRecordingSeal, TheJournalIsFlushedAndClosedAndAFlushErrorIsNoSeal) {
  {
    TempDir dir;
    const std::string path = dir.file("j.bin");
    testing::internal::CaptureStderr();
    auto* rec = root::startSessionRecording({path, "app", 0, 1, 1});
    ASSERT_NE(rec, nullptr);
    auto* sink = static_cast<root::SessionRecordContext*>(rec->sink.context);
    // Kept aside because the seal sets the context's fd to -1, and the number is needed to ask the
    // system whether it is closed.
    const int fd = sink->fd;
    ASSERT_GE(fd, 0);
    root::sealSessionRecording(rec);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("session journal sealed: 0 events"), std::string::npos) << err;
    EXPECT_EQ(sink->fd, -1);
    errno = 0;
    // Asked before the journal is read back, because opening a file could reuse the same
    // descriptor number and make it look open.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(sj::decodeJournal(bytesOf(readFile(path))));
  }
  {
    // /dev/null takes the writes but cannot be flushed: the error comes only at the seal.
    root::SessionRecordContext sink;
    sink.fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(sink.fd, 0);
    // The recorder is built by hand over this descriptor, since the start step would have created
    // a file of its own.
    RecorderHolder h(sr::RecordSink{&sink, &root::SessionRecordContext::write});
    h->writeHeader("app", 0, 0, 0);
    ASSERT_FALSE(h->failed);
    testing::internal::CaptureStderr();
    root::sealSessionRecording(h.recorder);
    const std::string err = testing::internal::GetCapturedStderr();
    // The expected name is derived from EINVAL, which is what flushing /dev/null gives, through
    // the same errno mapping.
    EXPECT_EQ(err, failLine("sealing the journal failed: " +
                            std::string(errorNameText(root::errorFromErrno(EINVAL)))));
    EXPECT_TRUE(h->failed);
    // The descriptor is closed even though the flush failed.
    EXPECT_EQ(sink.fd, -1);
  }
}

}  // namespace
}  // namespace vorlin::test
