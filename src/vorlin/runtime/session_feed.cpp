/*
 * Screens journaled effect results and delivers the usable ones to an application's replay hook.
 * EffectFeeder::feed sends a record through validateEffectRecord, then regenerates, then begin,
 * then the blob lookup, then the hook, and stops at the first step that settles it. The order
 * matters: a damaged record is refused even if it would have been skipped, and blob bytes are read
 * just for records that will be fed. The feeder keeps the counters and the begun flag and nothing
 * here resets them, so one feeder serves one replay. Damage, unresolved blobs and divergence write
 * their line to standard error before the error is returned.
 */
#include "vorlin/journal/feed.hpp"

#include "vorlin/effects/types.hpp"
#include "vorlin/journal/blobs.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::runtime::session_replay {

namespace {

using effects::EffectResultKind;
using effects::ExitReason;

// A double holds every integer up to 2^53 exactly, while 2^53 + 1 rounds back to 2^53. The checks
// compare with >=, so 9007199254740991 passes and 9007199254740992 is refused.
constexpr uint64_t kExactIntegerLimit = 1ull << 53;  // recorded playback scalars stay below it
constexpr size_t kMaxChannelPayload = 4096;
constexpr uint64_t kMaxImagePixelBytes = 1048576;
constexpr uint64_t kMaxPtyBlobBytes = 65536;

constexpr uint8_t kExited = static_cast<uint8_t>(ExitReason::exited);
constexpr uint8_t kSignaled = static_cast<uint8_t>(ExitReason::signaled);
constexpr uint8_t kRejected = static_cast<uint8_t>(ExitReason::rejected);

constexpr uint8_t kChannelData = static_cast<uint8_t>(effects::ChannelEventKind::data);
constexpr uint8_t kChannelRejected = static_cast<uint8_t>(effects::ChannelEventKind::rejected);
constexpr uint8_t kVideoLoaded = static_cast<uint8_t>(effects::VideoEventKind::loaded);
constexpr uint8_t kVideoCompleted = static_cast<uint8_t>(effects::VideoEventKind::completed);
constexpr uint8_t kVideoFailed = static_cast<uint8_t>(effects::VideoEventKind::failed);
constexpr uint8_t kVideoRejected = static_cast<uint8_t>(effects::VideoEventKind::rejected);
// These values also index the name table in ptyKindName, so the numbering and that table have to
// change together.
constexpr uint8_t kPtyOutput = 0;
constexpr uint8_t kPtyExit = 1;
constexpr uint8_t kPtyWrite = 2;

constexpr std::string_view kNoHook =
    "replay refused: the journal carries effect results but this app registered no replay hook (App.replay_fn - "
    "UiApp wires it automatically)";
constexpr std::string_view kNondeterminism =
    " - the replayed updates issued different effects than the recording (nondeterminism outside the effect "
    "boundary?)";

// The value may come from a damaged record, so a number past the table gives an empty name instead
// of a read out of bounds. With three names, 2 gives the last one and 3 gives nothing, which
// leaves a bare dot in the refusal line.
std::string_view pick(std::span<const std::string_view> names, uint8_t value) noexcept {
  return value < names.size() ? names[value] : std::string_view{};
}

std::string_view channelKindName(uint8_t v) noexcept {
  static constexpr std::string_view kNames[] = {"data", "closed", "rejected"};
  return pick(kNames, v);
}
std::string_view videoKindName(uint8_t v) noexcept {
  static constexpr std::string_view kNames[] = {"loaded", "position", "completed", "failed", "rejected"};
  return pick(kNames, v);
}
std::string_view ptyKindName(uint8_t v) noexcept {
  static constexpr std::string_view kNames[] = {"output", "exit", "write"};
  return pick(kNames, v);
}
std::string_view provenanceName(uint8_t v) noexcept { return effects::exitReasonName(static_cast<ExitReason>(v)); }
// An image's outcome is its load reason, whose success the recorder calls "loaded".
std::string_view imageOutcomeName(uint8_t v) noexcept {
  return v == 0 ? std::string_view("loaded") : effects::loadReasonName(static_cast<effects::LoadReason>(v));
}

// One line to standard error, built in place and written whole.
using FeedLine = Line<1024>;

// The damaged-record line: the record's own words between the common prefix and suffix.
class Damaged {
 public:
  // Used in three steps: the constructor writes the prefix with the event count, the caller adds
  // its words through line(), and refuse() closes the sentence. Nothing is printed until refuse(),
  // and its status is what the validator has to return.
  explicit Damaged(uint64_t events) noexcept { line_.text("replay refused after event ").dec(events).text(": "); }
  LineBuilder& line() noexcept { return line_; }
  [[nodiscard]] Status refuse() noexcept {
    line_.text(", so the journal is damaged or hand-edited; re-record the session").toStderr();
    return fail(ErrorName::ReplayDamagedRecord);
  }

 private:
  FeedLine line_;
};

Status validateChannel(const EffectResult& r, uint64_t events) noexcept {
  // Both size rules share one message: no channel record may exceed 4096 bytes, and kinds other
  // than data must be empty. A closed event with a single byte is refused just as a data event
  // with 4097 is.
  if (r.primary.size() > kMaxChannelPayload || (r.channelKind != kChannelData && !r.primary.empty())) {
    Damaged d(events);
    d.line()
        .text("channel record for key ")
        .dec(r.key)
        .text(" claims .")
        .text(channelKindName(r.channelKind))
        .text(" with ")
        .dec(r.primary.size())
        .text(" payload bytes - a recorded post is bounded at 4096 bytes and only .data events carry bytes");
    return d.refuse();
  }
  // Two pairings pass: an exited reason with whichever kind, and a rejected reason with the
  // rejected kind. The second is what regenerates() later skips, so a data event stamped rejected
  // has to stop here or its bytes would be dropped silently.
  if (!(r.reason == kExited || (r.reason == kRejected && r.channelKind == kChannelRejected))) {
    Damaged d(events);
    d.line()
        .text("channel record for key ")
        .dec(r.key)
        .text(" claims a .")
        .text(channelKindName(r.channelKind))
        .text(" event stamped with .")
        .text(provenanceName(r.reason))
        .text(
            " provenance - the recorder stamps .rejected only on regenerating .rejected admission refusals and "
            "every other channel record keeps .exited");
    return d.refuse();
  }
  return {};
}

Status validateImage(const EffectResult& r, uint64_t events) noexcept {
  const bool loaded = r.imageReason == 0;
  // A loaded image without bytes would get past feed's blob lookup, which runs only for a nonzero
  // length, and reach the hook with nothing to decode.
  if (loaded && r.imageBlobLength == 0) {
    Damaged d(events);
    d.line()
        .text("image record for id ")
        .dec(r.key)
        .text(" claims .loaded with a zero-length blob - a recorded .loaded always carries its source bytes");
    return d.refuse();
  }
  // Outcomes other than loaded must record 0x0; for a loaded image the block below replaces this
  // answer.
  bool dimensionsOk = r.imageWidth == 0 && r.imageHeight == 0;
  if (loaded) {
    // The sizes come straight from the record, so the product is formed in 128 bits: 2^31 x 2^31 x
    // 4 is 2^64, which would wrap to 0 in 64 bits and look within budget. At four bytes a pixel,
    // 512x512 gives exactly 1048576 and passes, while 512x513 gives 1050624 and is refused.
    unsigned __int128 bytes = static_cast<unsigned __int128>(r.imageWidth) * r.imageHeight * 4u;
    dimensionsOk = r.imageWidth > 0 && r.imageHeight > 0 && bytes <= kMaxImagePixelBytes;
  }
  if (!dimensionsOk) {
    Damaged d(events);
    d.line()
        .text("image record for id ")
        .dec(r.key)
        .text(" claims .")
        .text(imageOutcomeName(r.imageReason))
        .text(" with dimensions ")
        .dec(r.imageWidth)
        .text("x")
        .dec(r.imageHeight)
        .text(
            " - a recorded .loaded always carries nonzero decoded dimensions within the registered-image pixel "
            "budget and every other outcome records 0x0");
    return d.refuse();
  }
  return {};
}

Status validateVideo(const EffectResult& r, uint64_t events) noexcept {
  // Runs before the kind rules, so that the later comparisons and messages work on values already
  // known to be in range.
  if (r.videoPositionMs >= kExactIntegerLimit || r.videoDurationMs >= kExactIntegerLimit ||
      r.videoFirstDimension >= kExactIntegerLimit || r.videoSecondDimension >= kExactIntegerLimit) {
    Damaged d(events);
    d.line()
        .text("video record for key ")
        .dec(r.key)
        .text(
            " carries a millisecond or dimension value at or past 2^53 - recorded playback scalars ride the "
            "exact-integer window every delivery tier can carry");
    return d.refuse();
  }
  // Both sides are booleans, so != means that exactly one holds. A rejected record with token 5
  // and a loaded record with token 0 are both refused; token 0 with rejected, or a nonzero token
  // with another kind, goes on.
  if ((r.videoLoadToken == 0) != (r.videoKind == kVideoRejected)) {
    Damaged d(events);
    d.line()
        .text("video record for key ")
        .dec(r.key)
        .text(" claims .")
        .text(videoKindName(r.videoKind))
        .text(" with load token ")
        .dec(r.videoLoadToken)
        .text(" - the recorder stamps token 0 exactly on loop-side rejections and a minted token on every delivery");
    return d.refuse();
  }
  const bool moving = r.videoPlaying || r.videoBuffering;
  const bool shaped = r.videoFirstDimension != 0 || r.videoSecondDimension != 0;
  // A completion must be at rest with its position equal to its duration: 60000 of 60000 ms
  // passes, 59990 of 60000 does not. Failed and rejected records must be at rest with both
  // dimensions zero. Loaded and position records are not limited here.
  const bool wrong = (r.videoKind == kVideoCompleted && (moving || r.videoPositionMs != r.videoDurationMs)) ||
                     ((r.videoKind == kVideoFailed || r.videoKind == kVideoRejected) && (moving || shaped));
  if (wrong) {
    Damaged d(events);
    d.line()
        .text("video record for key ")
        .dec(r.key)
        .text(" claims .")
        .text(videoKindName(r.videoKind))
        .text(
            " with motion or geometry the recorder never writes on that kind - terminals deliver with playing and "
            "buffering false and no dimensions, and a completion pins position to the duration");
    return d.refuse();
  }
  return {};
}

Status validatePty(const EffectResult& r, uint64_t events) noexcept {
  // The exit code travels in an unsigned count field, and the cast brings its sign back:
  // 0xFFFFFFFF reads as -1, the mark for no exit status.
  const auto code = static_cast<int32_t>(r.secondCount);
  const uint64_t blob = r.ptyBlobLength;
  // Rules common to the three kinds. Terminal bytes live in the blob store, so inline payload is
  // damage; feed fills primary from the blob afterwards. Each case below can only narrow this
  // result, never turn a false one back to true.
  bool ok = r.primary.empty() && blob <= kMaxPtyBlobBytes;
  switch (r.ptyKind) {
    case kPtyOutput:
      // An output record must point at bytes, since an empty batch has nothing to deliver, and it
      // must leave the exit fields at their idle values: code -1, signal 0, dropped 0.
      ok = ok && blob > 0 && code == -1 && r.ptySignal == 0 && r.ptyDropped == 0;
      break;
    case kPtyWrite:
      // A write record has no bytes of its own and uses the code field as a two-valued result, so
      // here 0 and 1 are valid and the idle -1 is not.
      ok = ok && blob == 0 && (code == 0 || code == 1) && r.ptySignal == 0 && r.ptyDropped == 0;
      break;
    case kPtyExit:
      // The dropped count is not restricted for an exit, unlike for the other two kinds. The
      // remaining fields depend on how the child ended.
      ok = ok && blob == 0;
      if (r.reason == kExited) {
        // An exited child has the status waitpid reported; -1 belongs to every other end.
        ok = ok && code >= 0 && code <= 255 && r.ptySignal == 0;
      } else if (r.reason == kSignaled) {
        // A signaled child has a signal number and no status: code -1 with signal 9 passes, code 0
        // with signal 9 does not.
        ok = ok && code == -1 && r.ptySignal >= 1 && r.ptySignal <= 127;
      } else {
        ok = ok && code == -1 && r.ptySignal == 0;
      }
      break;
    default:
      ok = false;
      break;
  }
  if (!ok) {
    Damaged d(events);
    d.line()
        .text("pty record for key ")
        .dec(r.key)
        .text(" claims .")
        .text(ptyKindName(r.ptyKind))
        .text(" with ")
        .dec(r.primary.size())
        .text(" payload bytes and a ")
        .dec(blob)
        .text(
            "-byte blob - a recorded output batch rides the blob store bounded at 65536 bytes and an exit carries "
            "neither");
    return d.refuse();
  }
  // The two halves together tie truncated to one shape. A kind other than exit must have the
  // exited reason, and truncated needs the rejected reason, so a truncated record that passes is
  // an exit with reason rejected. The pty case of regenerates() relies on this.
  if ((r.ptyKind != kPtyExit && r.reason != kExited) || (r.truncated && r.reason != kRejected)) {
    Damaged d(events);
    d.line()
        .text("pty record for key ")
        .dec(r.key)
        .text(" claims a .")
        .text(ptyKindName(r.ptyKind))
        .text(" event stamped with .")
        .text(provenanceName(r.reason))
        .text(" provenance - only .exit records carry a non-.exited reason");
    return d.refuse();
  }
  return {};
}

}  // namespace

std::string_view effectKindName(EffectResultKind kind) noexcept {
  // The position in the table is the numeric value of the kind, with an empty name at 0. A new
  // kind needs its name at the matching index, or divergence lines show the wrong word.
  static constexpr std::string_view kNames[] = {
      "",      "line",  "exit", "response", "file",    "clipboard", "timer",      "clock",
      "audio", "host",  "env",  "image",    "channel", "video",     "video_load", "pty",
  };
  return pick(kNames, static_cast<uint8_t>(kind));
}

// The answer decides whether feed drops a record, so both mistakes matter: a wrong true leaves a
// waiting effect without its result, and a wrong false feeds a result that the updates also
// produce themselves. Kinds without a case, video_load among them, are fed.
bool regenerates(const EffectResult& r) noexcept {
  switch (r.kind) {
    case EffectResultKind::exit:
    case EffectResultKind::host:
      return r.reason == kRejected;
    // File, clipboard and response records keep their outcome in a reason field of their own, each
    // with its own enumeration, so the common reason field is not consulted for them.
    case EffectResultKind::file:
      return r.fileReason == static_cast<uint8_t>(effects::FileReason::rejected);
    case EffectResultKind::clipboard:
      return r.clipboardReason == static_cast<uint8_t>(effects::ClipboardReason::rejected);
    case EffectResultKind::response:
      return r.responseReason == static_cast<uint8_t>(effects::LoadReason::rejected);
    case EffectResultKind::timer:
      return true;
    case EffectResultKind::audio:
      return r.audioState == 4;  // the audio state that marks a rejection
    case EffectResultKind::video:
      return r.videoKind == kVideoRejected;
    case EffectResultKind::channel:
    case EffectResultKind::image:
      return r.reason == kRejected;
    case EffectResultKind::pty:
      // The rejected reason alone is not enough here: an exit with reason rejected but without
      // truncated is still fed.
      return r.ptyKind == kPtyExit && r.truncated;
    default:
      return false;
  }
}

// Looks at one record by itself and keeps no state, so it can run before anything is delivered.
// Kinds without a case pass unchecked.
Status validateEffectRecord(const EffectResult& r, uint64_t events) noexcept {
  switch (r.kind) {
    case EffectResultKind::channel:
      return validateChannel(r, events);
    case EffectResultKind::image:
      return validateImage(r, events);
    case EffectResultKind::audio:
      if (r.audioFirstMs >= kExactIntegerLimit || r.audioSecondMs >= kExactIntegerLimit) {
        Damaged d(events);
        d.line()
            .text("audio record for key ")
            .dec(r.key)
            .text(
                " carries a millisecond value at or past 2^53 - recorded playback scalars ride the exact-integer "
                "window every delivery tier can carry");
        return d.refuse();
      }
      return {};
    case EffectResultKind::video:
      return validateVideo(r, events);
    case EffectResultKind::video_load:
      // A load record shares the videoKind field with playback records but may hold just two of
      // its values, so position, completed and rejected are refused here although they are valid
      // on a video record.
      if (r.videoKind != kVideoLoaded && r.videoKind != kVideoFailed) {
        Damaged d(events);
        d.line()
            .text("video load record for key ")
            .dec(r.key)
            .text(" claims outcome .")
            .text(videoKindName(r.videoKind))
            .text(" - the recorder stamps .loaded on a resolved cascade and .failed on a refusal, nothing else");
        return d.refuse();
      }
      return {};
    case EffectResultKind::pty:
      return validatePty(r, events);
    default:
      return {};
  }
}

void EffectFeeder::begin() noexcept {
  // The flag is set before the hook is looked at, so a later call returns here whether or not a
  // hook exists. That lets the driver and feed both call this without a second begin item.
  if (begun) return;
  begun = true;
  if (entry.fn == nullptr) return;
  ReplayItem item;
  item.tag = ReplayTag::begin;
  (void)entry.fn(entry.context, entry.runtime, &item);
}

Status EffectFeeder::feed(const EffectResult& record, uint64_t events) noexcept {
  // Has to come first, since regenerates() and the blob code below trust the fields that are
  // checked here.
  VORLIN_TRY(validateEffectRecord(record, events));
  // A skipped record returns before begin() and the blob lookup, so it needs neither a hook nor a
  // blob directory.
  if (regenerates(record)) {
    ++regenerated;
    return {};
  }
  // A result fed before the first event still finds the effects in replay mode.
  begin();

  ReplayItem item;
  item.tag = ReplayTag::effect_result;
  // A copy, so that primary can be pointed at the blob bytes below while the caller's record stays
  // unchanged.
  item.result = record;

  const bool image = record.kind == EffectResultKind::image;
  // Only images and pty records refer to blobs. For other kinds the length is 0 and the inline
  // payload goes to the hook as recorded.
  const uint64_t blobLength = image                                ? record.imageBlobLength
                              : record.kind == EffectResultKind::pty ? record.ptyBlobLength
                                                                     : 0;
  uint8_t* blob = nullptr;
  size_t blobBytes = 0;
  if (blobLength > 0) {
    const uint8_t* hash = image ? record.imageBlobHash : record.ptyBlobHash;
    ErrorName why = ErrorName::Success;
    if (!blobs.bound || blobs.read == nullptr) {
      why = ErrorName::BlobMissing;
    } else if (blobLength > kMaxReplayBlobBytes) {
      // The length comes from the journal, so it is bounded before it sizes an allocation.
      // validatePty already holds pty blobs to 65536 bytes, which makes this the bound that counts
      // for images.
      why = ErrorName::BlobOverBudget;
    } else {
      // One byte more than recorded, so that a longer blob shows as longer.
      blobBytes = static_cast<size_t>(blobLength) + 1;
      blob = static_cast<uint8_t*>(pageAllocBytes(blobBytes));
      if (blob == nullptr) {
        why = ErrorName::OutOfMemory;
      } else if (auto got = blobs.read(blobs.context, hash, blob, blobBytes); !got) {
        why = got.error();
      } else if (got->size() != blobLength) {
        // For 1000 recorded bytes the buffer holds 1001, and a read that yields 999 or 1001 is
        // refused here; only exactly 1000 goes on.
        why = ErrorName::BlobCorrupt;
      } else {
        // This view borrows the page buffer, which is freed as soon as the hook calls are over, so
        // a hook that needs the bytes later has to copy them.
        item.result.primary = std::string_view(reinterpret_cast<const char*>(got->data()), got->size());
      }
    }
    if (why != ErrorName::Success) {
      // The buffer may exist already when the read or the size test fails, so this path has to
      // free it too, with the allocated size and not the recorded one.
      if (blob != nullptr) pageFreeBytes(blob, blobBytes);
      session_blobs::BlobHash h{};
      for (size_t i = 0; i < h.size(); ++i) h[i] = hash[i];
      const session_blobs::BlobName name = session_blobs::hexName(h);
      FeedLine line;
      line.text("replay refused after event ")
          .dec(events)
          .text(image ? ": image record for id " : ": pty record for key ")
          .dec(record.key)
          .text(" references blob ")
          .text(std::string_view(name.data(), name.size()))
          .text(" (")
          .dec(blobLength)
          .text(" bytes) that could not be resolved (")
          .text(errorNameText(why))
          .text(") - replay needs the journal's blobs/ directory beside it")
          .toStderr();
      return fail(ErrorName::ReplayMissingBlob);
    }
  }

  Status answer{};
  if (entry.fn == nullptr) {
    // A missing hook takes the same error as a hook that declines, so the switch below reports
    // both in one place.
    answer = fail(ErrorName::ReplayUnsupported);
  } else {
    answer = entry.fn(entry.context, entry.runtime, &item);
    if (!answer && answer.error() == ErrorName::EffectQueueFull) {
      // The application drains on a wake; the same record then finds room.
      if (wake.dispatch != nullptr) {
        // One wake and one retry, no loop: a queue still full afterwards goes to the caller as
        // EffectQueueFull. A failed wake replaces the answer, and the record is not offered again.
        answer = wake.dispatch(wake.context);
        if (answer) answer = entry.fn(entry.context, entry.runtime, &item);
      }
    }
  }
  // Placed after the retry, because the second hook call reads the same blob bytes.
  if (blob != nullptr) pageFreeBytes(blob, blobBytes);

  if (answer) {
    ++fed;
    return {};
  }
  // Handles errors from the wake dispatch as well as from the hook, since both end up in answer.
  // Errors not named here are returned unchanged and without a line.
  switch (answer.error()) {
    case ErrorName::EffectNotFound:
      FeedLine()
          .text("replay diverged after event ")
          .dec(events)
          .text(": journaled ")
          .text(effectKindName(record.kind))
          .text(" result for effect key ")
          .dec(record.key)
          .text(" has no matching pending request")
          .text(kNondeterminism)
          .toStderr();
      return fail(ErrorName::ReplayEffectDivergence);
    case ErrorName::ReplayUnsupported:
      writeStderrLine(kNoHook);
      return fail(ErrorName::ReplayUnsupportedApp);
    default:
      return answer;
  }
}

Status EffectFeeder::finish() noexcept {
  if (entry.fn == nullptr) return {};
  ReplayItem item;
  item.tag = ReplayTag::finish;
  const Status answer = entry.fn(entry.context, entry.runtime, &item);
  // No hook, or one that answers ReplayUnsupported, is no failure at this point: feed has already
  // refused any record that needed it. Other errors become a divergence whose line names the
  // original error.
  if (answer || answer.error() == ErrorName::ReplayUnsupported) return {};
  FeedLine()
      .text("replay diverged at the journal's end: ")
      .text(errorNameText(answer.error()))
      .text(kNondeterminism)
      .toStderr();
  return fail(ErrorName::ReplayEffectDivergence);
}

}  // namespace vorlin::runtime::session_replay
