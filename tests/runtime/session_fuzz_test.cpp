// A randomized mutation test of the journal decoder. Each mutated journal
// is copied into a heap block of exactly its size, so that AddressSanitizer
// (the sanitizer build) reports any read past the end. The decoder must
// answer success or one of the journal errors, and every text it yields
// must lie inside the journal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/journal_samples.hpp"
#include "vorlin/root/bytes.hpp"

namespace vorlin::test {
namespace {

using runtime::EffectResult;
using runtime::effects::EffectResultKind;

// A journal with every event kind, nesting, results of several kinds,
// checkpoints, a screenshot mark and the end record.
std::string baseJournal() {
  MemorySink sink;
  RecorderHolder h(sink.sink());
  h->writeHeader("wrenly-voice", 1234, 620, 520);
  for (const PlatformEvent& e : everyEventKind()) {
    h->stageEvent(e);
    // The wake event is staged and committed while the frame request is still open, which gives
    // the mutations a nested dispatch to damage.
    if (e.kind == PlatformEventKind::frame_requested) {
      PlatformEvent inner;
      inner.kind = PlatformEventKind::wake;
      h->stageEvent(inner);
      h->commitEvent();
    }
    h->commitEvent();
    // The multiplication gives the checkpoints different fingerprints as the event count grows.
    h->recordCheckpoint(h->eventsCommitted, h->eventsCommitted * 0x9E3779B97F4A7C15ull);
  }
  for (const EffectResult& r : {exitResult(), clipboardResult(), clockResult(), videoResult()}) h->recordEffect(r);
  h->recordScreenshotMark("console-canvas", 2, 77, 1000);
  // Writes the end record; without it the base journal would be refused as truncated before any
  // mutation.
  h->finish();
  return sink.bytes;
}

// The limits of one heap copy and a verdict that only ever falls: once ok is false, no later check
// raises it again.
struct Bounds {
  const uint8_t* begin;
  const uint8_t* end;
  bool ok = true;

  void check(std::string_view s) {
    // An empty view may carry a null or unrelated pointer and reads nothing, so its position does
    // not matter.
    if (s.empty()) return;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    if (p < begin || p + s.size() > end) ok = false;
  }
};

// Runs for the records the decoder yields. A text outside the copy is noted in Bounds and not
// returned as an error, so the decode runs on and its final answer stays the decoder's own.
Status checkRecord(void* context, const sj::JournalRecord& r) noexcept {
  auto* b = static_cast<Bounds*>(context);
  b->check(asText(r.payload));
  b->check(r.header.platformName);
  b->check(r.header.appId);
  b->check(r.screenshot.label);
  b->check(r.effect.primary);
  b->check(r.effect.secondary);
  if (r.kind == sj::JournalRecordKind::platform_event) {
    const PlatformEvent& e = r.event;
    // The list covers texts of all event kinds at once; those the current kind does not use are
    // empty and pass the check.
    for (std::string_view s : {e.windowFrame.label, e.windowFrame.title, e.viewFocused.label, e.bridge.message,
                               e.bridge.origin, e.bridge.label, e.shortcut.id, e.shortcut.key,
                               e.nativeCommand.command, e.nativeCommand.label, e.menuCommand.command,
                               e.filesDropped.label, e.gpuFrame.label, e.gpuResized.label, e.gpuInput.label,
                               e.gpuInput.key, e.gpuInput.text, e.scrollDriver.label, e.contextMenuAction.label,
                               e.accessibilityAction.label, e.accessibilityAction.text}) {
      b->check(s);
    }
    if (e.filesDropped.paths.size() > sj::kMaxDroppedPaths) b->ok = false;
    // The characters of a path must lie in the journal, but the array of views cannot, so just the
    // views' targets are checked.
    for (std::string_view p : e.filesDropped.paths) b->check(p);
  }
  return {};
}

// Success counts as allowed, since some mutations leave a valid journal. Any name outside the list
// fails the test.
bool isJournalError(ErrorName e) {
  switch (e) {
    case ErrorName::Success:
    case ErrorName::JournalBadMagic:
    case ErrorName::JournalFormatMismatch:
    case ErrorName::JournalTruncated:
    case ErrorName::JournalCorrupt:
    case ErrorName::JournalRecordOverBudget:
    case ErrorName::JournalMissingHeader:
    case ErrorName::JournalCountMismatch:
      return true;
    default:
      return false;
  }
}

// Decodes `bytes` from an exact-size heap copy.
ErrorName decodeExact(const std::string& bytes, bool& inBounds) {
  std::unique_ptr<uint8_t[]> copy(bytes.empty() ? nullptr : new uint8_t[bytes.size()]);
  // Skipped for empty input, where copy is null and memcpy must not be given a null pointer.
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  const std::span<const uint8_t> view(copy.get(), bytes.size());
  // The limits are those of the heap copy, because the decoder's views point there and not into
  // the original string.
  Bounds b{copy.get(), copy.get() + bytes.size()};
  const ErrorName e = errorOf(sj::decodeJournal(view, &checkRecord, &b));
  inBounds = b.ok;
  return e;
}

uint32_t interestingU32(std::mt19937_64& rng, size_t size) {
  // Lengths near decisions of the decoder: 24 and 32 are the checkpoint and end payload sizes,
  // 0x110000 the largest allowed record and 0x110001 the first refused. 0xFFFFFFFB plus the 5-byte
  // record head is 0 in 32 bits. The two size entries reach the journal's length and one past it.
  const uint32_t values[] = {0,          1,          4,          5,          24,         32,
                             0x7F,       0xFF,       0x110000,   0x110001,   0x40000,    0x7FFFFFFF,
                             0x80000000, 0xFFFFFFFF, 0xFFFFFFFB, 0xFFFFFFF0, static_cast<uint32_t>(size),
                             static_cast<uint32_t>(size + 1)};
  return values[rng() % std::size(values)];
}

std::string mutate(const std::string& base, std::mt19937_64& rng) {
  std::string s = base;
  const int rounds = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < rounds; ++i) {
    // Size and position are taken anew in each round because earlier rounds may have cut or grown
    // the string. It can become empty, so the cases below must cope with n == 0.
    const size_t n = s.size();
    const size_t at = n == 0 ? 0 : static_cast<size_t>(rng() % n);
    switch (rng() % 9) {
      case 0:  // flip a bit
        if (n != 0) s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
        break;
      case 1: {  // an interesting byte
        const uint8_t bytes[] = {0, 1, 2, 5, 6, 7, 14, 15, 16, 26, 27, 32, 33, 0x7F, 0x80, 0xFF};
        if (n != 0) s[at] = static_cast<char>(bytes[rng() % std::size(bytes)]);
        break;
      }
      case 2:  // cut
        s.resize(at);
        break;
      case 3: {  // insert random bytes
        std::string ins(1 + rng() % 16, '\0');
        for (char& c : ins) c = static_cast<char>(rng());
        s.insert(at, ins);
        break;
      }
      case 4:  // delete a range
        // erase clips the count at the end of the string, and position 0 is valid even when it is
        // empty.
        s.erase(at, 1 + rng() % 64);
        break;
      case 5:  // an interesting u32 (lengths are u32)
        if (n >= 4) {
          // Starts run from 0 to n - 4 so that four bytes fit; with n == 4 the sole choice is 0.
          // Without the guard, n - 3 would wrap or be a zero divisor.
          const size_t p = static_cast<size_t>(rng() % (n - 3));
          storeU32LE(reinterpret_cast<uint8_t*>(s.data()) + p, interestingU32(rng, n));
        }
        break;
      case 6: {  // duplicate a range
        // The length is clipped to what remains after at; on an empty string it becomes 0 and the
        // insert does nothing.
        const size_t len = std::min<size_t>(1 + rng() % 256, n - at);
        s.insert(at, s.substr(at, len));
        break;
      }
      case 7:  // random byte
        if (n != 0) s[at] = static_cast<char>(rng());
        break;
      case 8: {  // an interesting u64 (counts and ids are u64)
        if (n >= 8) {
          const size_t p = static_cast<size_t>(rng() % (n - 7));
          const uint64_t values[] = {0, 1, ~0ull, 0x8000000000000000ull, 0x85b8fd1dbe99016eull};
          storeU64LE(reinterpret_cast<uint8_t*>(s.data()) + p, values[rng() % std::size(values)]);
        }
        break;
      }
    }
  }
  return s;
}

// atoi gives 0 for text that is not a number, so such a value, like zero or a negative one, falls
// back to the default.
int iterations() {
  if (const char* v = std::getenv("VORLIN_JOURNAL_FUZZ_ITERATIONS")) {
    const int n = std::atoi(v);
    if (n > 0) return n;
  }
  return 20000;
}

TEST(JournalDecoderFuzz, MutatedJournalsDecodeCleanly) {
  const std::string base = baseJournal();
  bool inBounds = false;
  // The unmodified journal must pass first; otherwise the refusals counted below would prove
  // nothing.
  ASSERT_EQ(decodeExact(base, inBounds), ErrorName::Success);
  ASSERT_TRUE(inBounds);

  // A fixed seed, with plain remainders in place of library distributions, repeats the same
  // sequence on each run. An iteration starts from base but inherits the generator's state, so
  // reproducing number i means running those before it.
  std::mt19937_64 rng(0x5E5510A);
  const int count = iterations();
  int refused = 0;
  std::set<ErrorName> seen;
  for (int i = 0; i < count; ++i) {
    const std::string m = mutate(base, rng);
    const ErrorName e = decodeExact(m, inBounds);
    ASSERT_TRUE(isJournalError(e)) << "iteration " << i << ": " << errorNameText(e);
    ASSERT_TRUE(inBounds) << "iteration " << i;
    refused += e != ErrorName::Success;
    seen.insert(e);
  }
  // The mutations reach every refusal of the decoder, not only its happy path.
  EXPECT_GT(refused, count / 2);
  // Needs enough iterations: a very small override cannot reach eight different outcomes, and
  // these checks then fail.
  for (ErrorName e : {ErrorName::Success, ErrorName::JournalBadMagic, ErrorName::JournalFormatMismatch,
                      ErrorName::JournalTruncated, ErrorName::JournalCorrupt, ErrorName::JournalRecordOverBudget,
                      ErrorName::JournalMissingHeader, ErrorName::JournalCountMismatch}) {
    EXPECT_TRUE(seen.contains(e)) << errorNameText(e);
  }
}

TEST(JournalDecoderFuzz, RandomRecordsBehindAValidHead) {
  const std::string base = baseJournal();
  // Offset 17 skips the 16-byte file header and the record's kind byte, leaving the u32 payload
  // length of the header record.
  const uint32_t headerLen = loadU32LE(reinterpret_cast<const uint8_t*>(base.data()) + 17);
  const std::string head = base.substr(0, 16 + 5 + headerLen);
  std::mt19937_64 rng(0xB10B);
  bool inBounds = false;
  for (int i = 0; i < iterations() / 4; ++i) {
    std::string s = head;
    const int records = static_cast<int>(rng() % 6);
    for (int r = 0; r < records; ++r) {
      // Kinds 1 to 6 include a second header and an early end record, both of which the decoder
      // must handle in any position.
      const uint8_t kind = static_cast<uint8_t>(1 + rng() % 6);
      std::string payload(rng() % 300, '\0');
      // A quarter of the bytes are fully random and the rest are 0, 1 or 2, so valid flags and
      // short lengths turn up often enough for decoding to get deep into a payload.
      for (char& c : payload) c = static_cast<char>(rng() % 4 == 0 ? rng() : rng() % 3);
      // A valid event code, and below a valid effect kind, keeps the payload from being refused at
      // its first byte.
      if (kind == 2 && !payload.empty()) payload[0] = static_cast<char>(1 + rng() % 26);
      if (kind == 3 && !payload.empty()) payload[0] = static_cast<char>(1 + rng() % 15);
      std::string rec(5, '\0');
      rec[0] = static_cast<char>(kind);
      // The length is truthful here, unlike in the mutation test, so the decoder stays in step
      // with the records and reaches their payloads.
      storeU32LE(reinterpret_cast<uint8_t*>(rec.data()) + 1, static_cast<uint32_t>(payload.size()));
      s += rec + payload;
    }
    const ErrorName e = decodeExact(s, inBounds);
    ASSERT_TRUE(isJournalError(e)) << errorNameText(e);
    ASSERT_TRUE(inBounds);
  }
}

}  // namespace
}  // namespace vorlin::test
