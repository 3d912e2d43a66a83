/*
 * Exercises the error-carrying results, fixed-capacity vector, ring and byte holder, byte writer
 * and reader, page allocation, thread spawning and per-thread scratch from the vorlin root
 * headers. Containers are driven to their bound and one step beyond, to pin down both the refusal
 * and the state it leaves behind. The ring is also compared with a std::deque through a long
 * scripted run. Slot counts its copies and resets in static members shared by the tests that use
 * it, so those tests zero the counters before they start.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <deque>

#include "vorlin/root/bytes.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/root/thread.hpp"

using namespace vorlin;

namespace {

// Halves exactly or fails: an odd value is refused rather than rounded, and since -3 % 2 is -1,
// odd negatives are refused too.
Result<int> half(int v) {
  if (v % 2 != 0) return fail(ErrorName::InvalidNumber);
  return v / 2;
}
Result<int> quarter(int v) {
  // VORLIN_TRY yields the value or returns the error from quarter at once. With 8 the steps are 4,
  // then 2; with 6 the first half gives 3 and the second call fails.
  const int h = VORLIN_TRY(half(v));
  return VORLIN_TRY(half(h));
}
Status checkEven(int v) {
  // The halved number is dropped; only the error matters, and it passes from a Result<int> into a
  // Status.
  VORLIN_TRY(half(v));
  return {};
}

}  // namespace

TEST(Result, TryPropagatesTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error(), ErrorName::InvalidNumber);
  EXPECT_TRUE(checkEven(4));
  EXPECT_EQ(errorOf(checkEven(3)), ErrorName::InvalidNumber);
  EXPECT_EQ(errorOf(checkEven(2)), ErrorName::Success);
}

TEST(FixedVector, FillsToCapacityThenRefusesWithTheListsError) {
  FixedVector<int, 3> v;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(v.push(i));
  EXPECT_FALSE(v.push(9));
  EXPECT_EQ(v.push(9, ErrorName::ViewLimitReached).error(), ErrorName::ViewLimitReached);
  EXPECT_EQ(v.size(), 3u);
  v.removeAt(0);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  v.removeAt(7);  // out of range: nothing happens
  EXPECT_EQ(v.size(), 2u);
}

namespace {

// A record that moves only through copyFrom and empties only through reset,
// as the runtime's large slots do (copying one whole would be far too dear).
struct Slot {
  int value = 0;
  bool filled = false;
  // Static, so the counts span all Slot objects and carry over from one test to the next.
  static inline int copies = 0;
  static inline int resets = 0;

  Slot() = default;
  // With copying deleted, a container that tried to copy a Slot by construction or assignment
  // would not compile, which leaves copyFrom as the way in.
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  void copyFrom(const Slot& other) noexcept {
    value = other.value;
    filled = other.filled;
    ++copies;
  }
  void reset() noexcept {
    value = 0;
    filled = false;
    ++resets;
  }
};

}  // namespace

TEST(FixedVector, RecordsMoveThroughCopyFromAndVacatedSlotsAreReset) {
  Slot::copies = Slot::resets = 0;
  FixedVector<Slot, 4> v;
  for (int i = 1; i <= 3; ++i) {
    Slot* s = v.appendSlot();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->filled) << "an appended slot starts empty";
    s->value = i;
    s->filled = true;
  }
  Slot extra;
  extra.value = 4;
  extra.filled = true;
  // This fourth entry fills the vector. It accounts for the single copy, because the three before
  // it were written in place through appendSlot.
  ASSERT_TRUE(v.push(extra));
  EXPECT_EQ(Slot::copies, 1);
  EXPECT_EQ(v.appendSlot(), nullptr);
  EXPECT_EQ(v.appendSlot(ErrorName::WindowLimitReached).error(), ErrorName::WindowLimitReached);
  EXPECT_EQ(v.push(extra, ErrorName::WindowLimitReached).error(), ErrorName::WindowLimitReached);

  // Removing index 1 from 1, 2, 3, 4 copies 3 and then 4 down one place, taking the copy count
  // from 1 to 3, and resets the vacated last slot once.
  v.removeAt(1);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].value, 1);
  EXPECT_EQ(v[1].value, 3);
  EXPECT_EQ(v[2].value, 4);
  EXPECT_EQ(Slot::copies, 3);  // the two later entries moved down
  EXPECT_EQ(Slot::resets, 1);
  // slots() reaches storage beyond the live size, so index 3 can be inspected here although size()
  // is 3; v[3] would stop the program.
  EXPECT_FALSE(v.slots()[3].filled);
  EXPECT_EQ(v.slots()[3].value, 0);

  // A slot that comes back after a removal starts empty again.
  Slot* again = v.appendSlot();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->filled);
  EXPECT_EQ(again->value, 0);

  v.popBack();
  EXPECT_EQ(v.size(), 3u);
  v.clear();
  EXPECT_TRUE(v.empty());
  for (const Slot& s : v.slots()) EXPECT_FALSE(s.filled);
}

TEST(FixedContainersDeathTest, IndexPastTheLiveEntriesStopsTheProgram) {
  FixedVector<int, 4> v;
  ASSERT_TRUE(v.push(1));
  const auto& cv = v;
  // Index 1 lies within the capacity of 4 but not within the size of 1, so this shows that the
  // check uses the live size. EXPECT_DEATH runs the statement in a child process, leaving v
  // unchanged for the next line.
  EXPECT_DEATH(v[1] = 2, "index 1 past the end \\(size 1\\)");
  EXPECT_DEATH((void)cv[3], "index 3 past the end \\(size 1\\)");
  FixedVector<int, 2> none;
  EXPECT_DEATH((void)none.back(), "past the end \\(size 0\\)");
  FixedRing<int, 4> ring;
  ASSERT_TRUE(ring.push(5));
  EXPECT_DEATH(ring[1] = 6, "index 1 past the end \\(size 1\\)");
  ring.popFront();
  EXPECT_DEATH((void)ring.front(), "index 0 past the end \\(size 0\\)");
}

namespace {

// Drives a ring and a deque with the same scripted mix of refusing pushes,
// overwriting pushes and pops, and compares them after every step.
template <size_t N>
void checkRingAgainstModel() {
  FixedRing<uint32_t, N> ring;
  std::deque<uint32_t> model;
  uint32_t seed = 12345;
  uint32_t next = 0;
  for (int step = 0; step < 2000; ++step) {
    // A fixed seed and wrapping unsigned arithmetic give the same script on every run. The
    // operation comes from the upper bits because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    const uint32_t op = (seed >> 16) % 8;
    if (op < 3) {
      const bool room = model.size() < N;
      ASSERT_EQ(ring.push(next), room) << "step " << step;
      if (room) model.push_back(next);
    } else if (op < 6) {
      const bool full = model.size() == N;
      // pushOverwrite returns true when it had to drop the oldest entry. With N = 3 and 5, 6, 7
      // held, pushing 8 returns true and leaves 6, 7, 8.
      ASSERT_EQ(ring.pushOverwrite(next), full) << "step " << step;
      if (full) model.pop_front();
      model.push_back(next);
    } else {
      ring.popFront();  // also on an empty ring, where it does nothing
      if (!model.empty()) model.pop_front();
    }
    // Advances even after a refusal or a pop, so every value is distinct and a stale entry can't
    // pass for the expected one.
    ++next;
    ASSERT_EQ(ring.size(), model.size()) << "step " << step;
    ASSERT_EQ(ring.empty(), model.empty());
    ASSERT_EQ(ring.full(), model.size() == N);
    // Index 0 is the oldest entry wherever it sits in storage, so this comparison also covers
    // contents that wrap round the end.
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(ring[i], model[i]) << "step " << step << " entry " << i;
    if (!model.empty()) {
      ASSERT_EQ(ring.front(), model.front());
    }
  }
}

}  // namespace

TEST(FixedRing, MatchesAQueueModelAcrossWrapsRefusalsAndOverwrites) {
  checkRingAgainstModel<1>();
  checkRingAgainstModel<3>();
  checkRingAgainstModel<16>();
}

TEST(FixedRing, RefusesWithTheRingsErrorAndFillsSlotsInPlace) {
  FixedRing<int, 2> ring;
  // The slot counts as live as soon as it is handed out: one more push fills this ring of two.
  int* first = ring.pushSlot();
  ASSERT_NE(first, nullptr);
  *first = 10;
  ASSERT_TRUE(ring.push(11, ErrorName::EffectQueueFull));
  EXPECT_EQ(ring.pushSlot(), nullptr);
  EXPECT_EQ(ring.push(12, ErrorName::EffectQueueFull).error(), ErrorName::EffectQueueFull);
  EXPECT_EQ(ring[0], 10);
  EXPECT_EQ(ring[1], 11);
  ring.clear();
  EXPECT_TRUE(ring.empty());
  ASSERT_TRUE(ring.push(13));
  EXPECT_EQ(ring.front(), 13);
}

TEST(FixedRing, RecordsGoInThroughCopyFrom) {
  Slot::copies = Slot::resets = 0;
  FixedRing<Slot, 2> ring;
  Slot s;
  s.value = 1;
  ASSERT_TRUE(ring.push(s));
  // Changing s after the push must not disturb the stored entry, since the ring holds its own
  // copy.
  s.value = 2;
  ASSERT_TRUE(ring.push(s));
  s.value = 3;
  EXPECT_TRUE(ring.pushOverwrite(s));
  EXPECT_EQ(Slot::copies, 3);
  EXPECT_EQ(ring[0].value, 2);
  EXPECT_EQ(ring[1].value, 3);
}

TEST(FixedBytes, KeepsAnOwnedCopyWithinItsBound) {
  FixedBytes<4> b;
  // Four characters fill the bound of four exactly; no room is set aside for a terminator.
  EXPECT_TRUE(b.assign("abcd"));
  EXPECT_FALSE(b.assign("abcde"));
  EXPECT_EQ(b.view(), "abcd");  // a refused copy leaves the old text
  EXPECT_EQ(b.assign("toolong", ErrorName::ViewTextTooLarge).error(), ErrorName::ViewTextTooLarge);
  b.assignTruncated("xyzzy");
  EXPECT_EQ(b.view(), "xyzz");
}

TEST(ByteWriter, FillsWhatFitsThenFailsWithWriteFailed) {
  char buf[5];
  ByteWriter w(buf, sizeof buf);
  EXPECT_TRUE(w.write(std::string_view("abc")));
  // Two of the five bytes are still free, so "de" is stored before the error is returned. A failed
  // write can therefore leave part of its text behind.
  EXPECT_EQ(w.write(std::string_view("def")).error(), ErrorName::WriteFailed);
  EXPECT_EQ(w.view(), "abcde");
  EXPECT_EQ(w.writeByte('x').error(), ErrorName::WriteFailed);
  w.truncate(2);
  EXPECT_EQ(w.view(), "ab");
}

TEST(ByteWriter, DecimalsIncludingThe128BitExtremes) {
  // The extremes are built by shifting an unsigned value, as 1 << 127 doesn't fit the signed type.
  // The lowest value has no positive counterpart, so a plain negation before printing would
  // overflow.
  struct Case {
    __int128 v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-1, "-1"},
      {static_cast<__int128>(1) << 100, "1267650600228229401496703205376"},
      {static_cast<__int128>(static_cast<unsigned __int128>(1) << 127), "-170141183460469231731687303715884105728"},
      {static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1), "170141183460469231731687303715884105727"},
  };
  for (const auto& c : cases) {
    char buf[64];
    ByteWriter w(buf, sizeof buf);
    ASSERT_TRUE(w.writeDecimal(c.v));
    EXPECT_EQ(w.view(), c.text);
  }
}

TEST(Bytes, LittleEndianRoundTripAndBoundedReads) {
  char buf[32];
  ByteWriter w(buf, sizeof buf);
  ASSERT_TRUE(w.writeU16LE(0x0102));
  ASSERT_TRUE(w.writeU32LE(0x03040506));
  ASSERT_TRUE(w.writeU64LE(0x0708090a0b0c0d0eull));
  ASSERT_TRUE(w.writeF32LE(1.5f));
  // Looking at raw bytes fixes the order itself; a round trip alone would also pass if writer and
  // reader shared the wrong one. b[2] is the low byte of the 32-bit value, directly after the
  // first two bytes with no padding.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(buf);
  EXPECT_EQ(b[0], 0x02);
  EXPECT_EQ(b[1], 0x01);
  EXPECT_EQ(b[2], 0x06);
  ByteReader r(w.bytes(), ErrorName::JournalTruncated);
  EXPECT_EQ(*r.u16(), 0x0102);
  EXPECT_EQ(*r.u32(), 0x03040506u);
  EXPECT_EQ(*r.u64(), 0x0708090a0b0c0d0eull);
  EXPECT_EQ(*r.f32(), 1.5f);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(r.u8().error(), ErrorName::JournalTruncated);
  // Three bytes are one short of a 32-bit read. No error is named here, so the reader reports
  // EndOfStream.
  ByteReader shortReader(w.bytes().subspan(0, 3));
  EXPECT_EQ(shortReader.u32().error(), ErrorName::EndOfStream);
  EXPECT_EQ(shortReader.position(), 0u);  // a refused read consumes nothing
  EXPECT_EQ(shortReader.take(4).error(), ErrorName::EndOfStream);
}

TEST(PageAlloc, GivesZeroedPagesForLargeRecords) {
  struct Big {
    uint8_t bytes[3 << 20];
  };
  Big* big = pageAlloc<Big>();
  ASSERT_NE(big, nullptr);
  // A stride just under 4096 touches every 4096-byte block of the record at a shifting offset,
  // without reading all 3 MiB.
  for (size_t i = 0; i < sizeof big->bytes; i += 4093) ASSERT_EQ(big->bytes[i], 0);
  big->bytes[sizeof big->bytes - 1] = 7;
  pageFree(big);
}

TEST(SpawnThread, RunsWithTheRequestedStackSize) {
  std::atomic<size_t> seenStack{0};
  std::atomic<size_t> seenGuard{0};
  auto t = spawnThread(16u << 20, 4096, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    size_t stack = 0, guard = 0;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    seenStack = stack;
    seenGuard = guard;
  });
  // Must hold before t is dereferenced. The join then has to come before the checks, because the
  // thread writes to locals captured by reference.
  ASSERT_TRUE(t);
  t->join();
  // At least rather than equal, which allows for a stack larger than the one asked for.
  EXPECT_GE(seenStack.load(), 16u << 20);
  EXPECT_EQ(seenGuard.load(), 4096u);
}

TEST(LazyTls, EachThreadGetsItsOwnScratch) {
  struct Scratch {
    int value = 0;
  };
  Scratch* mine = LazyTls<Scratch>::get();
  ASSERT_NE(mine, nullptr);
  // Marks this thread's object, so the 0 read by the other thread shows that it received a fresh
  // one.
  mine->value = 1;
  EXPECT_EQ(LazyTls<Scratch>::get(), mine);
  Scratch* other = nullptr;
  int otherValue = -1;
  auto t = spawnThread(1 << 20, 4096, [&] {
    other = LazyTls<Scratch>::get();
    otherValue = other->value;
  });
  ASSERT_TRUE(t);
  t->join();
  // Only the pointer values are compared; other belonged to a thread that has ended and must not
  // be dereferenced here.
  EXPECT_NE(other, mine);
  EXPECT_EQ(otherValue, 0);
}
