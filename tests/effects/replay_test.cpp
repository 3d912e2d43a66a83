// Replay feeding: a run recorded with real effects (a child process, a file,
// the clipboard, the wall clock) into a real journal replays to the same
// messages in the same order without running anything; replayed updates
// that diverge, damaged records and unresolvable blobs are refused with
// their lines.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "effects/harness.hpp"
#include "support/journal_samples.hpp"
#include "vorlin/journal/blobs.hpp"
#include "vorlin/journal/feed.hpp"

namespace vorlin::test::effects_harness {
namespace {

namespace sb = runtime::session_blobs;
namespace rp = runtime::session_replay;
using runtime::ReplayItem;
using runtime::ReplayTag;

// Tail shared by the refusal printed at a single result and the one printed at the journal's end.
// It closes with the newline, so an ends_with check against it also proves that nothing was
// printed afterwards.
constexpr std::string_view kNondeterminism =
    " - the replayed updates issued different effects than the recording (nondeterminism outside the effect "
    "boundary?)\n";

// Flattens a message to one line, so a live run and its replay can be compared as plain strings.
// An exit's two truncation flags are printed back to back: "truncated=00" means that neither
// stream was cut. A channel message falls through to "?", as the script starts no channel.
std::string render(const Msg& m) {
  switch (m.kind) {
    case Msg::Kind::line:
      return "line " + std::to_string(m.key) + " '" + m.text + "' dropped=" + std::to_string(m.dropped);
    case Msg::Kind::exit:
      return "exit " + std::to_string(m.key) + " code=" + std::to_string(m.code) +
             " reason=" + std::to_string(m.reason) + " out='" + m.text + "' err='" + m.err +
             "' truncated=" + std::to_string(m.truncated) + std::to_string(m.stderrTruncated);
    case Msg::Kind::file:
      return "file " + std::to_string(m.key) + " reason=" + std::to_string(m.reason) + " '" + m.text + "'";
    case Msg::Kind::clipboard:
      return "clipboard " + std::to_string(m.key) + " reason=" + std::to_string(m.reason) + " '" + m.text + "'";
    case Msg::Kind::timer:
      return "timer " + std::to_string(m.key) + " refused=" + std::to_string(m.refused);
    case Msg::Kind::channel:
      break;
  }
  return "?";
}

// How the replayed updates differ from the recorded ones.
enum class Variant {
  // Issues the same effects as the recording; record() also runs with this value.
  same,
  // Starts the first command under key 7, which leaves the journaled exit for key 1 without a
  // request.
  otherKey,
  // Key 1 is taken, but by a file read, so an exit result must still not match it.
  fileUnderKey,
  // Same command and key without collecting, so a journaled exit that carries collected output
  // does not fit the request.
  lineModeSpawn,
  // Three clock reads against two journaled values: the third runs past the end.
  extraClockRead,
  // One clock read against two journaled values: one is left over at the end.
  skippedClockRead,
  // The added call with key 22 comes after the one with key 21, so the only journaled answer is
  // already used up.
  extraHostCall,
  // Leaves the journaled answer for key 21 unconsumed.
  skippedHostCall,
};

// A small application: app_start starts its effects, every wake drains
// them (as the application runtime drains after an effects wake), and its
// update reads the clock once more when the collecting command exits.
struct ScriptApp {
  // Borrowed: record() and replay() create the handle and delete it after the run.
  Fx* fx = nullptr;
  Variant variant = Variant::same;
  std::string marker;
  std::string dataFile;
  // Clock reads, host calls and delivered messages share this one list, so comparing two logs also
  // compares how they interleave.
  std::vector<std::string> log;
  // Counts real runs of the host callable; a replay has to leave it at 0.
  int hostRuns = 0;

  // Both constructors are set in either mode, so `collect` alone decides whether output arrives as
  // line messages or inside the exit message.
  void spawn(uint64_t key, std::vector<std::string_view> argv, bool collect) {
    Fx::SpawnOptions o;
    o.key = key;
    o.argv = argv;
    o.line_msg = &onLine;
    o.exit_msg = &onExit;
    o.collect_output = collect;
    fx->spawn(o);
  }
  // A live run logs the real time. A replay can only log the same number if it comes from the
  // journal, because the replay's own wall clock is frozen.
  void clockRead() { log.push_back("clock " + std::to_string(fx->wallMs())); }
  // A host call that answers 42 and leaves "answer" in its bytes.
  void hostCall(uint64_t key) {
    // Stars make every untouched byte visible. Seven of the eight bytes are offered and the
    // callable writes six, so the log shows 'answer**': the seventh proves the length written, the
    // eighth lies outside the span and would show an overrun.
    char bytes[8] = {'*', '*', '*', '*', '*', '*', '*', '*'};
    // The -7 is the value handed back when a replay finds no journaled answer; the divergence test
    // looks for it in the error text.
    const int32_t value = fx->hostAnswer(
        key,
        [&](std::span<uint8_t> b) {
          ++hostRuns;
          std::memcpy(b.data(), "answer", 6);
          return int32_t{42};
        },
        -7, std::span(reinterpret_cast<uint8_t*>(bytes), 7));
    log.push_back("host " + std::to_string(key) + " " + std::to_string(value) + " '" + std::string(bytes, 8) + "'");
  }

  // Issues everything in one fixed order. Results arrive later through wakes, while the clock read
  // and the host call return at once, so their log lines come before every message.
  void start() {
    // The argument after the script becomes $0, so the child touches the marker file; its
    // existence proves that a process really ran. Standard output, standard error and exit code 3
    // each leave a distinct trace in the exit message.
    const std::vector<std::string_view> command = {
        "sh", "-c", "printf 'alpha\\nbeta\\n'; printf oops >&2; touch \"$0\"; exit 3", marker};
    // Just the start under key 1 varies here. The clock and host variants take the default branch
    // and differ further down.
    switch (variant) {
      case Variant::otherKey:
        spawn(7, command, true);
        break;
      case Variant::fileUnderKey:
        fx->startFile(1, false, dataFile, {}, &onFile);
        break;
      case Variant::lineModeSpawn:
        spawn(1, command, false);
        break;
      default:
        spawn(1, command, true);
        break;
    }
    // Line mode: two line messages and then an exit with empty output. It also keeps key 2
    // occupied for the rejected spawn below.
    spawn(2, {"sh", "-c", "printf 'one\\ntwo\\n'"}, false);
    fx->startFile(3, false, dataFile, {}, &onFile);
    fx->startClipboard(4, false, {}, &onClipboard);
    spawn(2, {"true"}, true);                 // key 2 is busy: rejected at once
    fx->startTimer({9, 0, &onTimer, false});  // a zero interval: refused
    // Even when this read is skipped, the one made on the exit of key 1 still happens, so exactly
    // one of the two journaled values stays behind.
    if (variant != Variant::skippedClockRead) clockRead();
    if (variant == Variant::extraClockRead) clockRead();
    if (variant != Variant::skippedHostCall) hostCall(21);
    if (variant == Variant::extraHostCall) hostCall(22);
  }

  // Messages are taken on a wake and on no other event, so the replay delivers them at the same
  // events as the recording did.
  void dispatch(const PlatformEvent& e) {
    if (e.kind == PlatformEventKind::app_start) start();
    if (e.kind != PlatformEventKind::wake) return;
    // Taken once, before the loop, and passed to every take of this wake.
    DeliveryBounds b = fx->deliveryBounds();
    std::optional<Msg> m;
    for (;;) {
      fx->takeMsgWithin(m, b);
      if (!m) break;
      log.push_back(render(*m));
      // This read happens in the middle of a drain, so its place in the log depends on the order
      // of delivery. The reason check keeps a rejected or otherwise failed start from triggering
      // it.
      if (m->kind == Msg::Kind::exit && m->key == 1 && m->reason == 0) clockRead();
    }
  }

  // Counts the four results that need the outside world. The successful exit of key 2 is matched
  // with its code, because the rejected spawn under the same key logs "exit 2 code=-1" and must
  // not be counted.
  [[nodiscard]] bool done() const {
    size_t n = 0;
    for (const auto& l : log) {
      n += l.starts_with("exit 1 ") || l.starts_with("exit 2 code=0") || l.starts_with("file 3") ||
           l.starts_with("clipboard 4");
    }
    return n == 4;
  }

  // Fits the application's typed entry point to the plain function pointer and context that the
  // feeder calls; the runtime argument is not needed here.
  static Status replayEntry(void* context, runtime::Runtime*, const ReplayItem* item) {
    return runtime::ui_app::replayFn(*static_cast<ScriptApp*>(context)->fx, *item);
  }
};

// `dir` has to stay the first member: the initialisers of the two paths call it, and members are
// initialised in order of declaration. Recording and replay share one object, so both use the same
// paths.
struct Files {
  TempDir dir;
  std::string marker = dir.file("marker");
  std::string data = dir.file("data.txt");
};

// The journal bytes together with the log of the live run, which is what a replay of those bytes
// must reproduce.
struct Recording {
  std::string journal;
  std::vector<std::string> log;
};

// Records the script with real effects: every dispatch staged and committed
// around its event, every delivered result journaled by the real recorder.
Recording record(const Files& files) {
  // Written before app_start, since the file read begins during that dispatch.
  writeFile(files.data, "file contents\n");
  TestPlatform plat;
  plat.clipboard = "clip text";
  MemorySink sink;
  RecorderHolder rec(sink.sink());
  rec->writeHeader("replay-test", 1, 100, 100);
  Fx* fx = pageNew<Fx>();
  // Services and recorder are both bound before the first dispatch, so no effect can start or
  // deliver unrecorded.
  fx->core().bindServices(&plat.services);
  fx->core().bindRecorder(rec.recorder, &sr::SessionRecorder::recordEffectErased);
  ScriptApp app{fx, Variant::same, files.marker, files.data, {}};
  const auto dispatch = [&](PlatformEventKind kind) {
    PlatformEvent e;
    e.kind = kind;
    // Staging before the update and committing after it brackets whatever the update journals. The
    // replay relies on this order: it feeds results first and then dispatches the event that
    // consumes them.
    rec->stageEvent(e);
    app.dispatch(e);
    rec->commitEvent();
  };
  dispatch(PlatformEventKind::app_start);
  // An upper bound for a hanging child or read. The loop normally ends through done(), and running
  // out of time shows up as a failed expectation below.
  const uint64_t deadline = nowMs() + 20000;
  while (!app.done() && nowMs() < deadline) {
    pollfd p{plat.wakeFd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop condition, so the deadline is checked
    // at least about every 20 ms.
    if (poll(&p, 1, 20) <= 0) continue;
    // Reading the descriptor clears the wake; otherwise the next poll would report the same one
    // again at once.
    uint64_t n;
    (void)read(plat.wakeFd, &n, sizeof n);
    dispatch(PlatformEventKind::wake);
  }
  // The journal is closed while the handle is still alive, and the handle is shut down before the
  // recorder and platform it is bound to leave scope.
  rec->finish();
  fx->deinit();
  pageDelete(fx);
  EXPECT_TRUE(app.done());
  EXPECT_FALSE(rec->failed);
  return {sink.bytes, app.log};
}

// Shared by the whole file, so a test resets it before the replay it measures. Atomic, so the
// count holds on whichever thread the read is called.
std::atomic<int> g_clipboardReads{0};
// Still passes the call on, so a replay that did read the clipboard would both raise the count and
// log a different text.
Result<std::string_view> countingClipboardRead(void* c, std::span<char> buf) noexcept {
  g_clipboardReads.fetch_add(1);
  return TestPlatform::readClipboard(c, buf);
}
// A replayed read that fell through to this clock would log "clock 0" and break the comparison
// with the recorded log.
runtime::clock::WallNs frozenWall(void*) noexcept { return 0; }

struct Replay {
  // Stays a success unless a feed or the finish is refused; a refused feed ends the walk, so its
  // error is kept.
  Status status{};
  std::vector<std::string> log;
  int hostRuns = 0;
  // All effect results the reader met in the journal, for checking that none was lost between
  // `fed` and `regenerated`.
  uint64_t effectRecords = 0;
  uint64_t fed = 0;
  // Results the feeder passed over because the replayed updates produce them again by themselves.
  uint64_t regenerated = 0;
  std::string err;
};

// Walks the journal as the replay driver does: events are dispatched to the
// app, effect results fed before them, and the end finishes the feeding.
Replay replay(const std::string& journal, const Files& files, Variant variant) {
  TestPlatform plat;
  // Differs from the recorded clipboard, so "clip text" in a replayed log can only come from the
  // journal.
  plat.clipboard = "another text";
  // A copy whose clipboard function can be swapped. The handle is bound to its address, so it has
  // to outlive the handle.
  PlatformServices services = plat.services;
  services.readClipboard = &countingClipboardRead;
  Fx* fx = pageNew<Fx>();
  fx->core().bindServices(&services);
  fx->core().clock.wall = &frozenWall;
  ScriptApp app{fx, variant, files.marker, files.data, {}};
  rp::EffectFeeder feeder;
  feeder.entry = {&app, nullptr, &ScriptApp::replayEntry};
  Replay out;
  // The whole walk runs inside the capture, so every refusal line ends up in `err`. A failed
  // ASSERT leaves just this lambda, and the clean-up below still runs.
  out.err = captureStderr([&] {
    auto reader = sj::JournalReader::open(bytesOf(journal));
    ASSERT_TRUE(reader.has_value());
    sj::JournalRecord rec;
    uint64_t events = 0;
    while (!reader->complete()) {
      ASSERT_TRUE(reader->next(rec).has_value());
      if (rec.kind == sj::JournalRecordKind::platform_event) {
        // The handle must be in replay mode before an update starts effects, or they would run for
        // real. feed() enters that mode too, but a journal may have an event before any result.
        feeder.begin();
        app.dispatch(rec.event);
        ++events;
      } else if (rec.kind == sj::JournalRecordKind::effect_result) {
        // `events` is the number of events dispatched so far and becomes the "after event N" of a
        // refusal line.
        out.status = feeder.feed(rec.effect, events);
        // Stopping here keeps the first refusal: the end record is not reached, so finish() cannot
        // overwrite the status.
        if (!out.status) break;
      } else if (rec.kind == sj::JournalRecordKind::end) {
        // Reports what no single record can show, such as clock values or host answers that were
        // never consumed.
        out.status = feeder.finish();
      }
    }
    out.effectRecords = reader->effectResults();
  });
  // No platform timer may have been started by a replay, whichever variant ran.
  EXPECT_TRUE(plat.timerStarts.empty());
  fx->deinit();
  pageDelete(fx);
  out.log = app.log;
  out.hostRuns = app.hostRuns;
  out.fed = feeder.fed;
  out.regenerated = feeder.regenerated;
  return out;
}

TEST(ReplayFeeding, ARecordedRunReplaysToTheSameMessagesWithoutRunningAnything) {
  Files files;
  const Recording recorded = record(files);
  // Proves that the live command really ran, which gives meaning to the missing marker after the
  // replay.
  ASSERT_TRUE(fileExists(files.marker));
  // start() reads the clock synchronously, before any wake can deliver a message, so this is
  // always the first entry.
  ASSERT_EQ(recorded.log.front().rfind("clock ", 0), 0u);
  // Nothing of the outside world may leak into the replay: no marker, other file bytes.
  std::filesystem::remove(files.marker);
  // The replayed log must still show the old contents, which now exist nowhere but in the journal.
  writeFile(files.data, "changed since the recording\n");
  g_clipboardReads = 0;

  const Replay r = replay(recorded.journal, files, Variant::same);
  ASSERT_TRUE(r.status.has_value()) << errorNameText(r.status.error()) << "\n" << r.err;
  EXPECT_EQ(recorded.log.size(), 11u);  // two clock reads, a host call and eight messages
  // Compares texts and order in one step, the interleaved clock and host entries included.
  EXPECT_EQ(r.log, recorded.log);
  // The host's answer and its bytes come from the journal; the call never runs.
  EXPECT_NE(std::find(r.log.begin(), r.log.end(), std::string("host 21 42 'answer**'")), r.log.end());
  EXPECT_EQ(r.hostRuns, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fileExists(files.marker));
  EXPECT_EQ(g_clipboardReads.load(), 0);
  // The rejected spawn and the refused timer come back from the replayed updates themselves.
  EXPECT_EQ(r.regenerated, 2u);
  // Every effect result in the journal was either fed or recognised as regenerated; none was
  // silently dropped.
  EXPECT_EQ(r.fed + r.regenerated, r.effectRecords);

  // The eight messages of one run. They are looked up one by one, because the processes, the file
  // read and the clipboard read may finish in a different order in each recording.
  const std::vector<std::string> expected = {
      "exit 1 code=3 reason=0 out='alpha\nbeta\n' err='oops' truncated=00",
      "line 2 'one' dropped=0",
      "line 2 'two' dropped=0",
      "exit 2 code=0 reason=0 out='' err='' truncated=00",
      "file 3 reason=0 'file contents\n'",
      "clipboard 4 reason=0 'clip text'",
      "exit 2 code=-1 reason=3 out='' err='' truncated=00",
      "timer 9 refused=1",
  };
  for (const auto& line : expected) EXPECT_NE(std::find(r.log.begin(), r.log.end(), line), r.log.end()) << line;
}

TEST(ReplayFeeding, DivergingUpdatesAreRefusedWithTheirLine) {
  Files files;
  const Recording recorded = record(files);
  // The closing line, printed after the specific one. It names ReplayDivergence, while the caller
  // receives ReplayEffectDivergence.
  const std::string atEnd = "replay diverged at the journal's end: ReplayDivergence" + std::string(kNondeterminism);
  // The first three rows are refused at a single result, the others at the journal's end once
  // everything has been fed.
  const struct {
    Variant variant;
    std::vector<std::string> lines;
  } rows[] = {
      {Variant::otherKey, {"journaled exit result for effect key 1 has no matching pending request"}},
      {Variant::fileUnderKey, {"journaled exit result for effect key 1 has no matching pending request"}},
      {Variant::lineModeSpawn, {"journaled exit result for effect key 1 has no matching pending request"}},
      {Variant::extraClockRead,
       {"replay diverged: 1 wallMs read(s) ran past the journaled clock values - the replayed updates read the "
        "clock more often than the recording did (nondeterminism outside the effect boundary?)\n",
        atEnd}},
      {Variant::skippedClockRead,
       {"replay diverged: 1 journaled clock value(s) were never consumed - the replayed updates read the clock "
        "fewer times than the recording did (nondeterminism outside the effect boundary?)\n",
        atEnd}},
      {Variant::extraHostCall,
       {"session replay: a host call with key 22 found no journaled answer - the replayed updates call the host "
        "differently than the recording did; answering -7\n",
        "replay diverged: 1 host call(s) found no journaled answer - the replayed updates called the host more "
        "often or in another order than the recording did (nondeterminism outside the effect boundary?)\n",
        atEnd}},
      {Variant::skippedHostCall,
       {"replay diverged: 1 journaled host answer(s) were never consumed - the replayed updates called the host "
        "fewer times than the recording did (nondeterminism outside the effect boundary?)\n",
        atEnd}},
  };
  // One recording serves all rows, so the variant is the sole difference between the replays.
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.variant));
    const Replay r = replay(recorded.journal, files, row.variant);
    ASSERT_FALSE(r.status.has_value());
    EXPECT_EQ(r.status.error(), ErrorName::ReplayEffectDivergence);
    // Searched for, not compared whole: a refusal can print several lines, and the event number
    // varies.
    for (const auto& line : row.lines) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  }
  // The whole line of a refused result.
  const Replay r = replay(recorded.journal, files, Variant::otherKey);
  const size_t at = r.err.find("replay diverged after event ");
  ASSERT_EQ(at, 0u) << r.err;
  const std::string tail = ": journaled exit result for effect key 1 has no matching pending request" +
                           std::string(kNondeterminism);
  EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
  // 28 is the length of "replay diverged after event ". The first non-digit after it must be where
  // the tail begins, so nothing but the number stands between. The number itself depends on how
  // many wakes the recording took.
  EXPECT_EQ(r.err.find_first_not_of("0123456789", at + 28), r.err.size() - tail.size());
}

// An entry point that takes every item and keeps what it was given.
struct CapturingEntry {
  // Holds every tag, not just results, so a test can see whether replay mode was entered at all.
  std::vector<ReplayTag> tags;
  std::vector<std::string> primaries;
  static Status fn(void* c, runtime::Runtime*, const ReplayItem* item) {
    auto* self = static_cast<CapturingEntry*>(c);
    self->tags.push_back(item->tag);
    // Copied into an owned string, because the result itself holds no more than a view of the
    // bytes.
    if (item->tag == ReplayTag::effect_result) self->primaries.emplace_back(item->result.primary);
    return {};
  }
};

TEST(ReplayFeeding, ImageBytesComeBackFromTheBlobStoreOrTheRecordIsRefused) {
  TempDir dir;
  sb::DirBlobStore store;
  // The store derives its directory from the journal's path: "blobs" beside "journal.bin", as
  // checked below.
  ASSERT_TRUE(sb::initStore(store, dir.file("journal.bin")).has_value());
  const std::string source = "\x89PNG pretend image source bytes";
  MemorySink sink;
  RecorderHolder rec(sink.sink());
  // Bound before the image is recorded, so its bytes go to the store and the journal keeps a
  // reference to them.
  rec->bindBlobSink(&store, &sb::DirBlobStore::writeErased);
  rec->writeHeader("blobs", 1, 1, 1);
  EffectResult image;
  image.kind = EffectResultKind::image;
  image.key = 5;
  image.primary = source;
  image.imageWidth = 2;
  image.imageHeight = 2;
  rec->recordEffect(image);
  rec->finish();
  ASSERT_FALSE(rec->failed);

  // A blob is named after the hash of its contents, so the test can work out the path from the
  // source bytes alone.
  const auto hash = sb::hashBytes(bytesOf(source));
  ASSERT_TRUE(hash.has_value());
  const sb::BlobName name = sb::hexName(*hash);
  const std::string blobPath = std::string(store.directory()) + "/" + std::string(name.data(), name.size());
  ASSERT_EQ(std::string(store.directory()), dir.file("blobs"));
  ASSERT_EQ(readFile(blobPath), source);

  // `unbound` leaves the blob intact but gives the feeder no store; the other two damage the file
  // on disk.
  enum class Damage { none, unbound, deleted, corrupted };
  // The order of the rows matters: they share one blob file, so the two that need it intact come
  // first, then it is overwritten and finally removed.
  const struct {
    Damage damage;
    ErrorName error;  // Success: fed
    std::string_view why;
  } rows[] = {
      {Damage::none, ErrorName::Success, ""},
      {Damage::unbound, ErrorName::ReplayMissingBlob, "BlobMissing"},
      {Damage::corrupted, ErrorName::ReplayMissingBlob, "BlobCorrupt"},
      {Damage::deleted, ErrorName::ReplayMissingBlob, "BlobMissing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // The same length as the source, so the size cannot give the damage away; the contents have to
    // be checked.
    if (row.damage == Damage::corrupted) writeFile(blobPath, std::string(source.size(), 'x'));
    if (row.damage == Damage::deleted) std::filesystem::remove(blobPath);
    CapturingEntry entry;
    rp::EffectFeeder feeder;
    feeder.entry = {&entry, nullptr, &CapturingEntry::fn};
    if (row.damage != Damage::unbound) feeder.blobs = {&store, &sb::DirBlobStore::readErased, true};
    Status status{};
    // The visitor is a plain function with a single context pointer, so the feeder and the place
    // for its status travel together.
    std::pair<rp::EffectFeeder*, Status*> target{&feeder, &status};
    // Returns success even when the feed is refused: the decoding itself must succeed, and the
    // refusal is read from `status`.
    const auto visit = [](void* c, const sj::JournalRecord& r) -> Status {
      if (r.kind != sj::JournalRecordKind::effect_result) return {};
      auto* t = static_cast<std::pair<rp::EffectFeeder*, Status*>*>(c);
      *t->second = t->first->feed(r.effect, 0);
      return {};
    };
    const std::string err = captureStderr([&] { ASSERT_TRUE(sj::decodeJournal(bytesOf(sink.bytes), visit, &target)); });
    if (row.error == ErrorName::Success) {
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(entry.primaries, std::vector<std::string>{source});
      EXPECT_EQ(feeder.fed, 1u);
      EXPECT_EQ(err, "");
      continue;
    }
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), row.error);
    // The refusal comes before the application is given anything.
    EXPECT_TRUE(entry.primaries.empty());
    EXPECT_EQ(err, "replay refused after event 0: image record for id 5 references blob " +
                       std::string(name.data(), name.size()) + " (" + std::to_string(source.size()) +
                       " bytes) that could not be resolved (" + std::string(row.why) +
                       ") - replay needs the journal's blobs/ directory beside it\n");
  }
}

// Builds a pty exit record. The signed code travels in an unsigned count, so -1 is stored as
// 4294967295 and has to be cast back when read. The rows below show which codes and signals each
// `end` allows.
EffectResult ptyExit(uint8_t end, int32_t code, uint32_t signal) {
  EffectResult r;
  r.kind = EffectResultKind::pty;
  r.key = 8;
  r.ptyKind = 1;
  r.reason = end;
  r.secondCount = static_cast<uint32_t>(code);
  r.ptySignal = signal;
  return r;
}

TEST(ReplayFeeding, RecordsNoRecorderWritesAreRefusedAsDamaged) {
  constexpr std::string_view kDamaged = ", so the journal is damaged or hand-edited; re-record the session\n";
  // One line serves every refused exit. Its zeros describe these samples, which carry no bytes;
  // what gets them refused is the combination of end, code and signal.
  const std::string ptyLine =
      "pty record for key 8 claims .exit with 0 payload bytes and a 0-byte blob - a recorded output batch rides the "
      "blob store bounded at 65536 bytes and an exit carries neither";
  // A closing event with three payload bytes, although only data events may carry any.
  EffectResult closedWithBytes;
  closedWithBytes.kind = EffectResultKind::channel;
  closedWithBytes.key = 8;
  closedWithBytes.channelKind = 1;
  closedWithBytes.primary = "abc";
  // A load may resolve as loaded or failed; this one claims a completion.
  EffectResult oddLoad;
  oddLoad.kind = EffectResultKind::video_load;
  oddLoad.key = 8;
  oddLoad.videoKind = 2;
  EffectResult lateCompletion;
  // A completion whose position, 10 ms, falls one short of its duration, 11 ms, although a
  // completion pins the two together.
  lateCompletion.kind = EffectResultKind::video;
  lateCompletion.key = 8;
  lateCompletion.videoKind = 2;
  lateCompletion.videoLoadToken = 4;
  lateCompletion.videoPositionMs = 10;
  lateCompletion.videoDurationMs = 11;
  // The pty rows test both sides of each limit: codes 255 and 256, signals 127 and 128. A code or
  // signal that belongs to another kind of end is refused as well, such as end 1 with code 0.
  const struct {
    EffectResult record;
    std::string line;  // empty: accepted and fed
  } rows[] = {
      // An exit's code: 0..255 when the child exited, -1 for every other end.
      {ptyExit(0, 0, 0), ""},
      {ptyExit(0, 255, 0), ""},
      {ptyExit(0, -1, 0), ptyLine},
      {ptyExit(0, -2, 0), ptyLine},
      {ptyExit(0, 256, 0), ptyLine},
      {ptyExit(0, 0, 9), ptyLine},
      {ptyExit(1, -1, 9), ""},
      {ptyExit(1, -1, 127), ""},
      {ptyExit(1, 0, 9), ptyLine},
      {ptyExit(1, -1, 128), ptyLine},
      {ptyExit(2, -1, 0), ""},
      {ptyExit(2, 0, 0), ptyLine},
      {closedWithBytes,
       "channel record for key 8 claims .closed with 3 payload bytes - a recorded post is bounded at 4096 bytes and "
       "only .data events carry bytes"},
      {oddLoad,
       "video load record for key 8 claims outcome .completed - the recorder stamps .loaded on a resolved cascade "
       "and .failed on a refusal, nothing else"},
      {lateCompletion,
       "video record for key 8 claims .completed with motion or geometry the recorder never writes on that kind - "
       "terminals deliver with playing and buffering false and no dimensions, and a completion pins position to the "
       "duration"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // Fresh for each row, so an accepted record gives a count of exactly 1.
    CapturingEntry entry;
    rp::EffectFeeder feeder;
    feeder.entry = {&entry, nullptr, &CapturingEntry::fn};
    Status status{};
    const std::string err = captureStderr([&] { status = feeder.feed(row.record, 12); });
    if (row.line.empty()) {
      EXPECT_TRUE(status.has_value());
      EXPECT_EQ(feeder.fed, 1u);
      EXPECT_EQ(err, "");
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error(), ErrorName::ReplayDamagedRecord);
      EXPECT_EQ(err, "replay refused after event 12: " + row.line + std::string(kDamaged));
      // Not even `begin` was sent: a record is checked before the application is touched.
      EXPECT_EQ(entry.tags.size(), 0u);
    }
  }
}

TEST(ReplayFeeding, RegeneratedResultsAreCountedAndNeverFed) {
  // Starts from a default record and lets the callable set just the fields that matter for the
  // row.
  const auto make = [](EffectResultKind kind, auto&& set) {
    EffectResult r;
    r.kind = kind;
    set(r);
    return r;
  };
  // Refusals and rejections that an update brings about by itself, such as reason 3 of a spawn on
  // a busy key. Feeding them as well would deliver them twice.
  const EffectResult regenerated[] = {
      make(EffectResultKind::timer, [](EffectResult&) {}),
      make(EffectResultKind::exit, [](EffectResult& r) { r.reason = 3; }),
      make(EffectResultKind::file, [](EffectResult& r) { r.fileReason = 4; }),
      make(EffectResultKind::clipboard, [](EffectResult& r) { r.clipboardReason = 2; }),
      make(EffectResultKind::response, [](EffectResult& r) { r.responseReason = 1; }),
      make(EffectResultKind::audio, [](EffectResult& r) { r.audioState = 4; }),
      make(EffectResultKind::channel, [](EffectResult& r) {
        r.channelKind = 2;
        r.reason = 3;
      }),
      make(EffectResultKind::pty, [](EffectResult& r) {
        r.ptyKind = 1;
        r.reason = 3;
        r.truncated = true;
        r.secondCount = static_cast<uint32_t>(-1);
      }),
  };
  CapturingEntry entry;
  rp::EffectFeeder feeder;
  feeder.entry = {&entry, nullptr, &CapturingEntry::fn};
  for (const auto& r : regenerated) ASSERT_TRUE(feeder.feed(r, 0).has_value());
  EXPECT_EQ(feeder.regenerated, std::size(regenerated));
  EXPECT_EQ(feeder.fed, 0u);
  // Passing over a record does not enter replay mode either.
  EXPECT_TRUE(entry.tags.empty());
  // The counterpart: an exit with reason 2 comes from the outside world, so it is fed. The tags
  // show that the feeder sends `begin` on its own before the first result.
  ASSERT_TRUE(feeder.feed(make(EffectResultKind::exit, [](EffectResult& r) { r.reason = 2; }), 0).has_value());
  EXPECT_EQ(feeder.fed, 1u);
  EXPECT_EQ(entry.tags, (std::vector<ReplayTag>{ReplayTag::begin, ReplayTag::effect_result}));
}

TEST(ReplayFeeding, WithoutAReplayHookTheJournalIsRefused) {
  // The entry is left unset, as for an application without a replay hook.
  rp::EffectFeeder feeder;
  EffectResult exit;
  exit.kind = EffectResultKind::exit;
  Status status{};
  const std::string err = captureStderr([&] { status = feeder.feed(exit, 0); });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), ErrorName::ReplayUnsupportedApp);
  EXPECT_EQ(err,
            "replay refused: the journal carries effect results but this app registered no replay hook "
            "(App.replay_fn - UiApp wires it automatically)\n");
  // The refused feed began nothing, so there is nothing left to report at the end.
  EXPECT_TRUE(feeder.finish().has_value());
}

// A handle in replay mode, fed directly through the application's entry point.
struct ReplayFixture : testing::Test {
  TestPlatform plat;
  Fx* fx = nullptr;
  std::vector<Msg> got;

  // The `begin` item puts the handle into replay mode before a test starts effects; this is why
  // commands such as "never-run" and paths such as "/never/read" are not touched.
  void SetUp() override {
    fx = pageNew<Fx>();
    ASSERT_NE(fx, nullptr);
    fx->core().bindServices(&plat.services);
    ASSERT_TRUE(item(ReplayTag::begin).has_value());
  }
  // Also called by hand, followed by SetUp, when a test needs a fresh handle between its rows.
  void TearDown() override {
    fx->deinit();
    pageDelete(fx);
  }
  // The empty default result is for `begin` and `finish`, which carry none.
  Status item(ReplayTag tag, const EffectResult& r = {}) {
    ReplayItem i;
    i.tag = tag;
    i.result = r;
    return runtime::ui_app::replayFn(*fx, i);
  }
  // Goes straight to the handle without an EffectFeeder, so tests see the handle's own errors,
  // with no retry and no record skipped as regenerated.
  Status feed(EffectResultKind kind, uint64_t key, std::string_view primary = {}) {
    EffectResult r;
    r.kind = kind;
    r.key = key;
    r.primary = primary;
    return item(ReplayTag::effect_result, r);
  }
  // Takes everything deliverable, as an application does on a wake, and appends it to `got`, which
  // is cleared by the test and not here.
  void drain() {
    DeliveryBounds b = fx->deliveryBounds();
    std::optional<Msg> m;
    for (;;) {
      fx->takeMsgWithin(m, b);
      if (!m) break;
      got.push_back(*m);
    }
  }
  // Output is not collected, so this command accepts line results, and an exit result that carries
  // output does not fit it.
  void spawnLines(uint64_t key) {
    const std::vector<std::string_view> argv = {"never-run"};
    Fx::SpawnOptions o;
    o.key = key;
    o.argv = argv;
    o.line_msg = &onLine;
    o.exit_msg = &onExit;
    fx->spawn(o);
  }
};

TEST_F(ReplayFixture, TheClockEnvironmentAndHostRingsRefuseOneRecordTooMany) {
  // Fills the ring exactly; the next record is refused and does not overwrite an unread one. The
  // rings are separate, so a full clock ring does not stop environment records.
  for (size_t i = 0; i < kClockRingCapacity; ++i) ASSERT_TRUE(feed(EffectResultKind::clock, 0).has_value());
  EXPECT_EQ(feed(EffectResultKind::clock, 0).error(), ErrorName::EffectNotFound);
  for (size_t i = 0; i < kEnvRingCapacity; ++i) ASSERT_TRUE(feed(EffectResultKind::env, 0).has_value());
  EXPECT_EQ(feed(EffectResultKind::env, 0).error(), ErrorName::EffectNotFound);
  for (size_t i = 0; i < kHostAnswerRingCapacity; ++i) ASSERT_TRUE(feed(EffectResultKind::host, 5).has_value());
  EXPECT_EQ(feed(EffectResultKind::host, 5).error(), ErrorName::EffectNotFound);
  // More bytes than a host call can have given are no recording's.
  fx->core().resetReplay();
  EXPECT_EQ(feed(EffectResultKind::host, 5, std::string(kHostAnswerBytes + 1, 'x')).error(),
            ErrorName::ReplayDamagedRecord);
}

TEST_F(ReplayFixture, TheEndReportsWhatWasFedButNeverConsumed) {
  // Each row feeds one result that nothing consumes and expects exactly one line from the finish.
  const struct {
    EffectResultKind kind;
    ErrorName error;
    std::string line;
  } rows[] = {
      {EffectResultKind::env, ErrorName::ReplayDivergence,
       "replay diverged: 1 journaled environment record(s) were never consumed - the replayed app drains fewer env "
       "deliveries than the recording did (a removed env channel?)\n"},
      {EffectResultKind::pty, ErrorName::ReplayDivergence,
       "replay diverged: 1 journaled ptyWrite verdict(s) were never consumed - the replayed updates wrote fewer "
       "times than the recording did (nondeterminism outside the effect boundary?)\n"},
      {EffectResultKind::video_load, ErrorName::ReplayVideoDivergence,
       "session replay: 1 journaled video load resolution(s) were never consumed by a replayed load - the replayed "
       "updates issued different loads than the recording (nondeterminism outside the effect boundary?)\n"},
      {EffectResultKind::file, ErrorName::ReplayDivergence,
       "replay diverged: 1 fed result(s) were never delivered - the journal ends before the event that consumed "
       "them live (truncated or hand-edited?)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EffectResult r;
    r.kind = row.kind;
    r.key = 3;
    r.ptyKind = 2;  // a write verdict, for the pty row
    // A file result needs a pending request to match. The other kinds are held until an update
    // asks for them, so they can be fed without one.
    if (row.kind == EffectResultKind::file) fx->startFile(3, false, "/never/read", {}, &onFile);
    ASSERT_TRUE(item(ReplayTag::effect_result, r).has_value());
    Status end{};
    const std::string err = captureStderr([&] { end = item(ReplayTag::finish); });
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error(), row.error);
    EXPECT_EQ(err, row.line);
    TearDown();  // a fresh handle for the next row
    SetUp();
  }
  // The handle made after the last row was fed nothing, so its finish succeeds.
  EXPECT_TRUE(item(ReplayTag::finish).has_value());
}

TEST_F(ReplayFixture, AFullResultRingWaitsForAWakeAndAnExitGoesAhead) {
  spawnLines(1);
  int wakes = 0;
  // Captures nothing, so it converts to the plain function pointer the feeder wants; the fixture
  // and the counter come in through the context.
  const auto wakeDrain = [](void* c) noexcept -> Status {
    auto* self = static_cast<std::pair<ReplayFixture*, int*>*>(c);
    ++*self->second;
    self->first->drain();
    return {};
  };
  std::pair<ReplayFixture*, int*> ctx{this, &wakes};
  rp::EffectFeeder feeder;
  feeder.entry = {fx, nullptr, [](void* c, runtime::Runtime*, const ReplayItem* i) -> Status {
                    return runtime::ui_app::replayFn(*static_cast<Fx*>(c), *i);
                  }};
  // The feeder calls this when a ring is full, then tries the same result again.
  feeder.wake = {&ctx, wakeDrain};
  std::vector<std::string> lines;
  EffectResult line;
  line.kind = EffectResultKind::line;
  line.key = 1;
  // One line more than the ring holds: the last finds it full, the feeder wakes once, the drain
  // empties the ring and the retry succeeds.
  for (size_t i = 0; i <= kWorkerRingCapacity; ++i) {
    lines.push_back("line " + std::to_string(i));
    // A view of the newest string. Growing the vector may move the strings, so the view is set
    // again after every push and used at once.
    line.primary = lines.back();
    ASSERT_TRUE(feeder.feed(line, 1).has_value()) << i;
  }
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(feeder.fed, kWorkerRingCapacity + 1);
  // The wake already took a ring full of lines into `got`; this takes the last one.
  drain();
  ASSERT_EQ(got.size(), kWorkerRingCapacity + 1);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].text, lines[i]);

  // Refused twice around a wake that drains nothing: the ring stays full.
  feeder.wake = {};
  for (size_t i = 0; i < kWorkerRingCapacity; ++i) ASSERT_TRUE(feeder.feed(line, 1).has_value());
  EXPECT_EQ(feeder.feed(line, 1).error(), ErrorName::EffectQueueFull);
  // An exit does not wait: it is delivered at once, ahead of the lines, and frees its key.
  EffectResult exit;
  exit.kind = EffectResultKind::exit;
  exit.key = 1;
  // The exit code travels in firstCount and comes out as `code`.
  exit.firstCount = 5;
  ASSERT_TRUE(feeder.feed(exit, 1).has_value());
  // The key is free before anything is drained, so an update could start a new effect under it
  // straight away.
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(1));
  got.clear();
  drain();
  // The full ring of lines plus the exit.
  ASSERT_EQ(got.size(), kWorkerRingCapacity + 1);
  EXPECT_EQ(got[0].kind, Msg::Kind::exit);
  EXPECT_EQ(got[0].code, 5);
}

TEST_F(ReplayFixture, ResultsForEffectsThatNothingStartedFindNoEffect) {
  spawnLines(1);
  fx->startFile(2, false, "/never/read", {}, &onFile);
  // Key 1 is pending, but for a command: a result must match the kind of the request as well as
  // its key.
  for (const EffectResultKind kind :
       {EffectResultKind::file, EffectResultKind::clipboard, EffectResultKind::response, EffectResultKind::image,
        EffectResultKind::channel, EffectResultKind::video, EffectResultKind::audio}) {
    EXPECT_EQ(feed(kind, 1).error(), ErrorName::EffectNotFound) << static_cast<int>(kind);
  }
  // Key 2 belongs to a file read and key 3 to nothing; both give the same error.
  EXPECT_EQ(feed(EffectResultKind::exit, 2).error(), ErrorName::EffectNotFound);
  EXPECT_EQ(feed(EffectResultKind::exit, 3).error(), ErrorName::EffectNotFound);
  // Output for a command that does not collect it: the replayed spawn differs.
  EXPECT_EQ(feed(EffectResultKind::exit, 1, "stdout").error(), ErrorName::EffectNotFound);
  // Both are accepted, which shows that the refusals above left the pending requests untouched.
  EXPECT_TRUE(feed(EffectResultKind::file, 2, "bytes").has_value());
  EXPECT_TRUE(feed(EffectResultKind::exit, 1).has_value());
  drain();
  ASSERT_EQ(got.size(), 2u);
  // With room in the ring, the exit keeps its place behind the file result that was fed first.
  EXPECT_EQ(got[0].kind, Msg::Kind::file);
  EXPECT_EQ(got[0].text, "bytes");
  EXPECT_EQ(got[1].kind, Msg::Kind::exit);
}

// Effect results as journaled, in journal order; their bytes point into `journal`.
std::vector<EffectResult> journaledEffects(const std::string& journal) {
  std::vector<EffectResult> out;
  // Passes over headers, events and the end record, and keeps the journal's order.
  const auto visit = [](void* c, const sj::JournalRecord& r) -> Status {
    auto* list = static_cast<std::vector<EffectResult>*>(c);
    if (r.kind == sj::JournalRecordKind::effect_result) list->push_back(r.effect);
    return {};
  };
  EXPECT_TRUE(sj::decodeJournal(bytesOf(journal), visit, &out).has_value());
  return out;
}

TEST_F(ReplayFixture, AFileResultWithoutAConstructorIsJournaledSoItsKeyIsFreedUnderReplay) {
  TempDir dir;
  const std::string path = dir.file("data.txt");
  writeFile(path, "file contents");

  // Live: a fire-and-forget read, then a read under the same key that is delivered.
  std::string journal;
  // Declared outside the block along with the journal: the live handle is gone before the replay
  // starts, but its messages and bytes are still needed.
  std::vector<Msg> live;
  {
    TestPlatform livePlat;
    MemorySink sink;
    RecorderHolder rec(sink.sink());
    rec->writeHeader("null-constructor", 1, 1, 1);
    Fx* liveFx = pageNew<Fx>();
    ASSERT_NE(liveFx, nullptr);
    liveFx->core().bindServices(&livePlat.services);
    liveFx->core().bindRecorder(rec.recorder, &sr::SessionRecorder::recordEffectErased);
    // Polls the handle and does not wait on the wake descriptor, because the first read produces
    // no message to wait for. The deadline bounds a read that never completes.
    const auto drainUntil = [&](const std::function<bool()>& done) {
      const uint64_t deadline = nowMs() + 20000;
      while (!done() && nowMs() < deadline) {
        DeliveryBounds b = liveFx->deliveryBounds();
        std::optional<Msg> m;
        for (;;) {
          liveFx->takeMsgWithin(m, b);
          if (!m) break;
          live.push_back(*m);
        }
        usleep(2000);
      }
    };
    liveFx->startFile(1, false, path, {}, nullptr);
    // The second read needs the same key, so it has to wait until the first has given it back; a
    // start on an occupied key would be rejected.
    drainUntil([&] { return !liveFx->keyOccupiedUntilDelivery(1); });
    liveFx->startFile(1, false, path, {}, &onFile);
    drainUntil([&] { return !live.empty(); });
    rec->finish();
    liveFx->deinit();
    pageDelete(liveFx);
    ASSERT_FALSE(rec->failed);
    journal = sink.bytes;
  }
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(render(live[0]), "file 1 reason=0 'file contents'");
  const std::vector<EffectResult> records = journaledEffects(journal);
  ASSERT_EQ(records.size(), 2u);  // the undelivered result too

  // Replay: the same starts, each followed by its journaled result.
  fx->startFile(1, false, path, {}, nullptr);
  ASSERT_TRUE(item(ReplayTag::effect_result, records[0]).has_value());
  drain();
  EXPECT_TRUE(got.empty());
  // No message came out, yet the key is free. Without the first record it would stay occupied, and
  // the start below would be refused where the live one succeeded.
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(1));
  fx->startFile(1, false, path, {}, &onFile);
  ASSERT_TRUE(item(ReplayTag::effect_result, records[1]).has_value());
  drain();
  ASSERT_EQ(got.size(), live.size());
  EXPECT_EQ(render(got[0]), render(live[0]));
  EXPECT_TRUE(item(ReplayTag::finish).has_value());
}

TEST_F(ReplayFixture, ACollectingExitWaitsForRoomInsteadOfLosingItsOutput) {
  spawnLines(1);
  const std::vector<std::string_view> argv = {"never-run"};
  // Collects its output and sets no line constructor: everything it printed has to arrive with the
  // exit.
  Fx::SpawnOptions o;
  o.key = 2;
  o.argv = argv;
  o.exit_msg = &onExit;
  o.collect_output = true;
  fx->spawn(o);

  rp::EffectFeeder feeder;
  feeder.entry = {fx, nullptr, [](void* c, runtime::Runtime*, const ReplayItem* i) -> Status {
                    return runtime::ui_app::replayFn(*static_cast<Fx*>(c), *i);
                  }};
  EffectResult line;
  line.kind = EffectResultKind::line;
  line.key = 1;
  line.primary = "queued";
  // Fills the shared result ring with lines of the other command, so the exit of key 2 finds no
  // room.
  for (size_t i = 0; i < kWorkerRingCapacity; ++i) ASSERT_TRUE(feeder.feed(line, 1).has_value()) << i;

  EffectResult exit;
  exit.kind = EffectResultKind::exit;
  exit.key = 2;
  exit.firstCount = 4;
  exit.primary = "recorded stdout";
  exit.secondary = "recorded stderr";
  // No wake that drains: refused, and nothing of the record was taken.
  EXPECT_EQ(feeder.feed(exit, 1).error(), ErrorName::EffectQueueFull);
  // The request is still pending, so the same record can be offered again later.
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(2));

  int wakes = 0;
  const auto wakeDrain = [](void* c) noexcept -> Status {
    auto* self = static_cast<std::pair<ReplayFixture*, int*>*>(c);
    ++*self->second;
    self->first->drain();
    return {};
  };
  std::pair<ReplayFixture*, int*> ctx{this, &wakes};
  // Now the feeder can make room: the first attempt finds the ring full, the wake drains it and
  // the retry is accepted.
  feeder.wake = {&ctx, wakeDrain};
  ASSERT_TRUE(feeder.feed(exit, 1).has_value());
  EXPECT_EQ(wakes, 1);
  ASSERT_EQ(got.size(), kWorkerRingCapacity);  // the lines, drained by the wake
  got.clear();
  drain();
  ASSERT_EQ(got.size(), 1u);
  // Code 4 comes from firstCount, the standard output from `primary` and the standard error from
  // `secondary`; both survived the earlier refusal.
  EXPECT_EQ(render(got[0]), "exit 2 code=4 reason=0 out='recorded stdout' err='recorded stderr' truncated=00");
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(2));
  // Nothing fed is left undelivered, so the replay can finish.
  EXPECT_TRUE(item(ReplayTag::finish).has_value());
}

}  // namespace
}  // namespace vorlin::test::effects_harness
