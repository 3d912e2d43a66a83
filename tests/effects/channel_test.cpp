// App channels: bounded rings with drop counts, posting from real producer
// threads, coalesced host wakes, rejections, bind-time closing and teardown
// of a wake call that never returns.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "effects/harness.hpp"

namespace vorlin::test::effects_channel_test {

using namespace vorlin::test::effects_harness;

using Kind = Msg::Kind;

// Channel messages carry their event kind as a raw byte in Msg::reason, and the journal carries it
// in channelKind, so the enumerators are cast once here to compare against both.
constexpr uint8_t kData = static_cast<uint8_t>(ChannelEventKind::data);
constexpr uint8_t kClosed = static_cast<uint8_t>(ChannelEventKind::closed);
constexpr uint8_t kRejected = static_cast<uint8_t>(ChannelEventKind::rejected);

// A host whose wake counts, and can fail or stay inside until released.
struct WakeHost {
  PlatformServices services{};
  std::atomic<uint64_t> wakes{0};
  std::atomic<bool> failWakes{false};
  // While this is set, a wake call spins inside the hook; clearing it is the only way out, so a
  // thread caught there can't be joined before that.
  std::atomic<bool> blockWakes{false};
  std::atomic<bool> insideWake{false};
  std::atomic<uint32_t> abandonedNotes{0};

  // The services point back at this object through context, so a WakeHost must stay at one address
  // for as long as the services are in use.
  WakeHost() {
    services.context = this;
    services.wake = &wake;
    services.noteChannelWakeAbandoned = &noteAbandoned;
  }
  // Producer threads can run this at the same time as the test thread reads the results, hence the
  // atomics. The call is counted before it can block or fail, so wakes counts attempts, not
  // successes.
  static Status wake(void* c) noexcept {
    auto* self = static_cast<WakeHost*>(c);
    self->wakes.fetch_add(1, std::memory_order_relaxed);
    // Published before the spin, so a test that waits for this flag knows the producer really is
    // inside the hook and not merely on its way there.
    self->insideWake.store(true, std::memory_order_release);
    while (self->blockWakes.load(std::memory_order_acquire)) std::this_thread::yield();
    self->insideWake.store(false, std::memory_order_release);
    if (self->failWakes.load(std::memory_order_acquire)) return fail(ErrorName::Unexpected);
    return {};
  }
  // Returns whether a note had been made before: the first call sees 0 and returns false, a second
  // would see 1 and return true.
  static bool noteAbandoned(void* c) noexcept {
    return static_cast<WakeHost*>(c)->abandonedNotes.fetch_add(1, std::memory_order_acq_rel) != 0;
  }
};

// Page allocations that fail on request, told apart by their size.
struct FailingPages {
  // Each flag fails one kind of allocation while it is set. Tests raise it around a single open or
  // bind and lower it again so that later calls succeed.
  bool failSnapshot = false;
  bool failHeader = false;
  bool failRing = false;

  static void* alloc(void* c, size_t bytes) noexcept {
    auto* self = static_cast<FailingPages*>(c);
    // The size is the only clue to what a request is for. This works as long as the three types
    // differ in size from each other and from whatever else is allocated through this source;
    // otherwise a flag would fail more than its own kind.
    if ((self->failSnapshot && bytes == sizeof(PlatformServices)) ||
        (self->failHeader && bytes == sizeof(ChannelHeader)) || (self->failRing && bytes == sizeof(ChannelRing)))
      return nullptr;
    return pageAllocBytes(bytes);
  }
  static void release(void*, void* pages, size_t bytes) noexcept { pageFreeBytes(pages, bytes); }
};

// Every test gets a fresh host, page source and effects object. The first two are members, so they
// are still alive when TearDown releases what the effects object took from them.
struct ChannelTest : testing::Test {
  WakeHost host;
  FailingPages pages;
  Fx* fx = nullptr;
  std::vector<Msg> got;

  void SetUp() override {
    fx = pageNew<Fx>();
    ASSERT_NE(fx, nullptr);
    // Installed before any open or bind, so that the failure flags can reach even the first
    // channel allocation of a test.
    fx->core().channelPageSource = {&pages, &FailingPages::alloc, &FailingPages::release};
  }
  void TearDown() override {
    // A wake still spinning could not return during deinit, so the block is lifted first, even
    // when a test ended early.
    host.blockWakes.store(false);
    // Some tests have already called deinit themselves, so this relies on a repeated call being
    // harmless.
    fx->deinit();
    pageDelete(fx);
  }
  // Kept out of SetUp because the order matters to some tests: they open channels, attach a
  // recorder or start a replay before the services are bound, or never bind at all.
  void bind() { fx->core().bindServices(&host.services); }

  // Plays one turn of the host loop. The bounds are taken once, before the loop, so messages
  // posted while it runs wait for the next call. Messages are appended to got, which is not
  // cleared, so indexes and sizes in a test run on across its drains.
  void drainOnce() {
    DeliveryBounds b = fx->deliveryBounds();
    std::optional<Msg> m;
    for (;;) {
      fx->takeMsgWithin(m, b);
      if (!m) break;
      got.push_back(*m);
    }
  }
  std::optional<ChannelProducer> open(uint64_t key) { return fx->openChannel(key, &onChannel); }
};

// Turns an empty optional into a null producer, which postChannel refuses, so a test can post
// through a failed open without dereferencing nothing.
bool post(const std::optional<ChannelProducer>& p, std::string_view bytes) {
  return postChannel(p ? &*p : nullptr, bytes);
}

TEST_F(ChannelTest, ThirtyThreePostsBeforeADrainKeepThirtyTwo) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  // These 32 posts fill the ring exactly, with no drain between them to free a slot; the next post
  // is therefore the first one refused.
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(post(p, "m" + std::to_string(i))) << i;
  EXPECT_FALSE(post(p, "m32"));
  drainOnce();
  ASSERT_EQ(got.size(), 32u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, Kind::channel);
    EXPECT_EQ(got[i].key, 8u);
    EXPECT_EQ(got[i].reason, kData);
    EXPECT_EQ(got[i].text, "m" + std::to_string(i));
  }
  // The refused post came after all 32 accepted ones, yet the oldest event reports it. The
  // per-event count then falls back to 0, while the running total stays at 1 on the events that
  // follow.
  EXPECT_EQ(got[0].dropped, 1u);
  EXPECT_EQ(got[0].droppedTotal, 1u);
  EXPECT_EQ(got[1].dropped, 0u);
  EXPECT_EQ(got[1].droppedTotal, 1u);
  EXPECT_FALSE(fx->hasPending());
}

TEST_F(ChannelTest, LengthLimitIsInclusiveAndAnOverlongPostIsCounted) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  struct Case {
    size_t length;
    bool accepted;
  };
  // The last case posts one byte after two refusals, showing that an overlong post uses no slot
  // and does not disturb later ones. Lengths 0, 4096 and 1 are accepted, which gives the three
  // events below.
  for (const Case c : {Case{0, true}, Case{4096, true}, Case{4097, false}, Case{100000, false}, Case{1, true}}) {
    EXPECT_EQ(post(p, std::string(c.length, 'x')), c.accepted) << c.length;
  }
  drainOnce();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "");
  EXPECT_EQ(got[1].text, std::string(4096, 'x'));
  EXPECT_EQ(got[2].text, "x");
  // Both refusals are counted before the drain, so the first event carries them.
  EXPECT_EQ(got[0].dropped, 2u);
  EXPECT_EQ(got[0].droppedTotal, 2u);
  EXPECT_EQ(got[1].dropped, 0u);
  EXPECT_EQ(got[1].droppedTotal, 2u);
  EXPECT_EQ(got[2].dropped, 0u);
  EXPECT_EQ(got[2].droppedTotal, 2u);
}

TEST_F(ChannelTest, DropCountsTravelWithTheFirstEventDeliveredAfterThem) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(post(p, "a"));
  EXPECT_FALSE(post(p, std::string(4097, 'y')));
  drainOnce();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].dropped, 1u);
  EXPECT_EQ(got[0].droppedTotal, 1u);
  // The earlier refusal was already reported with "a", so only these two are new: "b" carries
  // dropped 2 and a total of 1 + 2 = 3, and "c" carries 0 and 3.
  EXPECT_FALSE(post(p, std::string(5000, 'y')));
  EXPECT_FALSE(post(p, std::string(5000, 'y')));
  EXPECT_TRUE(post(p, "b"));
  EXPECT_TRUE(post(p, "c"));
  drainOnce();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].text, "b");
  EXPECT_EQ(got[1].dropped, 2u);
  EXPECT_EQ(got[1].droppedTotal, 3u);
  EXPECT_EQ(got[2].dropped, 0u);
  EXPECT_EQ(got[2].droppedTotal, 3u);
}

TEST_F(ChannelTest, StaleTokensAndMissingReferencesAreIgnoredUncounted) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  EXPECT_NE(p->token, 0u);
  ChannelProducer stale = *p;
  // Changing the token alone makes the reference stale, since the rest of the producer is still
  // that of the open channel.
  stale.token += 1;
  EXPECT_FALSE(postChannel(&stale, "stale"));
  EXPECT_FALSE(postChannel(nullptr, "none"));
  EXPECT_TRUE(post(p, "live"));
  drainOnce();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "live");
  // Two posts were refused above, but neither matched the channel, so its counters stay at 0.
  // Compare an overlong post through a valid producer, which is counted.
  EXPECT_EQ(got[0].dropped, 0u);
  EXPECT_EQ(got[0].droppedTotal, 0u);
}

TEST_F(ChannelTest, FourProducerThreadsKeepTheirOrderAndEveryPostIsAccountedFor) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  constexpr uint32_t kProducers = 4;
  constexpr uint32_t kPosts = 1000;
  std::atomic<uint64_t> accepted{0};
  std::atomic<uint64_t> refused{0};
  std::atomic<uint32_t> finished{0};
  std::vector<std::thread> producers;
  for (uint32_t id = 0; id < kProducers; ++id) {
    // The id is captured by value because the loop variable changes while the threads run. The
    // counters and the producer are captured by reference, so the threads must be joined before
    // this scope ends.
    producers.emplace_back([&, id] {
      for (uint32_t i = 0; i < kPosts; ++i) {
        // Each message is 8 bytes, the producer's id and its own sequence number, which is enough
        // to check order per producer after the streams have been mixed.
        uint32_t message[2] = {id, i};
        const bool ok = postChannel(&*p, std::string_view(reinterpret_cast<const char*>(message), sizeof message));
        (ok ? accepted : refused).fetch_add(1, std::memory_order_relaxed);
        // A short pause after every 16 posts, 62 per thread, gives the draining thread a chance to
        // empty the ring between bursts.
        if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      // The release pairs with the acquire in the drain loop: once that loop reads 4, all posts of
      // the four threads are visible to its hasPending check.
      finished.fetch_add(1, std::memory_order_release);
    });
  }
  // The host drains at its own pace; posts between two drains share one wake.
  while (finished.load(std::memory_order_acquire) < kProducers || fx->hasPending()) {
    drainOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (auto& t : producers) t.join();
  // One more post carries the refusals that no delivered event reported yet.
  uint32_t last[2] = {kProducers, 0};
  // The producers are done and the ring has been drained, so there is room for this post. Its id,
  // 4, belongs to no producer, which lets the check below skip it while still adding its drop
  // count.
  ASSERT_TRUE(postChannel(&*p, std::string_view(reinterpret_cast<const char*>(last), sizeof last)));
  drainOnce();

  // Holds, per producer, the lowest sequence number that may come next.
  uint64_t next[kProducers] = {};
  uint64_t delivered = 0;
  uint64_t droppedSum = 0;
  for (const Msg& m : got) {
    ASSERT_EQ(m.kind, Kind::channel);
    ASSERT_EQ(m.text.size(), 8u);
    uint32_t message[2];
    // Copied out rather than cast, because the text bytes need not be aligned for uint32_t.
    std::memcpy(message, m.text.data(), sizeof message);
    droppedSum += m.dropped;
    if (message[0] == kProducers) continue;
    ASSERT_LT(message[0], kProducers);
    // At least, not equal, because refused posts leave gaps. If 0, 1 and 5 arrive, next moves
    // through 1, 2 and 6; a repeat or a step back would fail.
    EXPECT_GE(message[1], next[message[0]]) << "producer " << message[0] << " out of order";
    next[message[0]] = message[1] + 1;
    ++delivered;
  }
  EXPECT_EQ(delivered, accepted.load());
  EXPECT_EQ(delivered + refused.load(), uint64_t{kProducers} * kPosts);
  // Each refusal must be reported by exactly one event, so the per-event counts add up to the
  // refusals, just as the last running total does.
  EXPECT_EQ(droppedSum, refused.load());
  EXPECT_EQ(got.back().droppedTotal, refused.load());
  // With 4000 posts this demands fewer than 400 wakes. The exact number depends on scheduling, so
  // only the order of magnitude is checked.
  EXPECT_LT(host.wakes.load() * 10, uint64_t{kProducers} * kPosts) << host.wakes.load() << " wakes";
}

TEST_F(ChannelTest, MessagesOfSeveralChannelsArriveInPostingOrder) {
  bind();
  const auto a = open(1);
  const auto b = open(2);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  const std::vector<std::pair<uint64_t, std::string>> posts = {{1, "a1"}, {2, "b1"}, {1, "a2"},
                                                               {2, "b2"}, {2, "b3"}, {1, "a3"}};
  // The two channels are interleaved on purpose. Draining one channel completely before the other
  // would give a1, a2, a3 first and fail the comparison.
  for (const auto& [key, text] : posts) ASSERT_TRUE(post(key == 1 ? a : b, text));
  drainOnce();
  ASSERT_EQ(got.size(), posts.size());
  for (size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(got[i].key, posts[i].first) << i;
    EXPECT_EQ(got[i].text, posts[i].second) << i;
  }
}

TEST_F(ChannelTest, ADrainDeliversOnlyWhatWasPostedBeforeItBegan) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(post(p, "before"));
  // The bounds are fixed between the two posts, which places the second one after the start of
  // this drain.
  DeliveryBounds bounds = fx->deliveryBounds();
  ASSERT_TRUE(post(p, "during"));
  std::optional<Msg> m;
  fx->takeMsgWithin(m, bounds);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text, "before");
  // m still holds "before" here, so this also checks that a call with nothing left to take clears
  // it; drainOnce depends on that to stop.
  fx->takeMsgWithin(m, bounds);
  EXPECT_FALSE(m.has_value());
  EXPECT_TRUE(fx->hasPending());
  drainOnce();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "during");
}

// The wake the first post asked for is the one this drain answers; the
// second post found it pending and asked for none. The drain that leaves the
// second behind wakes the host for it, once, so it is not stranded until
// some other work wakes the host.
TEST_F(ChannelTest, APostLeftForTheNextDrainStillGetsItsWake) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  const uint64_t before = host.wakes.load();
  ASSERT_TRUE(post(p, "before"));
  EXPECT_EQ(host.wakes.load(), before + 1);
  DeliveryBounds bounds = fx->deliveryBounds();
  ASSERT_TRUE(post(p, "during"));
  EXPECT_EQ(host.wakes.load(), before + 1);
  std::optional<Msg> m;
  fx->takeMsgWithin(m, bounds);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->text, "before");
  // The first empty take ends the drain and wakes the host for "during". The repeats show that
  // asking again adds no further wake: the count below is 2, not 4.
  for (int i = 0; i < 3; ++i) {
    fx->takeMsgWithin(m, bounds);
    EXPECT_FALSE(m.has_value());
  }
  EXPECT_EQ(host.wakes.load(), before + 2);
  // The next drain takes it and finds the ring empty: a later post wakes again.
  drainOnce();
  // "before" was taken straight into m and never reached got, so this drain's message is the only
  // entry.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "during");
  EXPECT_EQ(host.wakes.load(), before + 2);
  ASSERT_TRUE(post(p, "after"));
  EXPECT_EQ(host.wakes.load(), before + 3);
}

TEST_F(ChannelTest, RejectionsBeyondTheInlineStagingAreAllKeptInOrder) {
  bind();
  ASSERT_TRUE(open(8).has_value());
  // All 70 refusals concern the same key and none has been delivered yet, so this also shows that
  // equal rejections are not merged into one.
  for (int i = 0; i < 70; ++i) EXPECT_FALSE(open(8).has_value());
  drainOnce();
  ASSERT_EQ(got.size(), 70u);
  for (const Msg& m : got) EXPECT_EQ(m.reason, kRejected);
}

TEST_F(ChannelTest, PostsWhileAWakeIsPendingShareItUntilTheDrainFindsTheRingEmpty) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  const uint64_t before = host.wakes.load();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(post(p, "x"));
  // The first of the five posts asks for the wake and the other four find it pending. Only after
  // the drain has emptied the ring does "y" ask for a second.
  EXPECT_EQ(host.wakes.load(), before + 1);
  drainOnce();
  EXPECT_EQ(got.size(), 5u);
  ASSERT_TRUE(post(p, "y"));
  EXPECT_EQ(host.wakes.load(), before + 2);
}

TEST_F(ChannelTest, AFailedWakeIsRetriedByTheNextPost) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  host.failWakes = true;
  const uint64_t before = host.wakes.load();
  ASSERT_TRUE(post(p, "a"));
  ASSERT_TRUE(post(p, "b"));
  // A failed wake does not stay pending, so "a" and "b" each try one. Both posts are still
  // accepted, since the message is in the ring whether or not the host could be told.
  EXPECT_EQ(host.wakes.load(), before + 2);
  host.failWakes = false;
  ASSERT_TRUE(post(p, "c"));
  ASSERT_TRUE(post(p, "d"));
  // "c" makes the third call, which succeeds and stays pending, so "d" adds none.
  EXPECT_EQ(host.wakes.load(), before + 3);
}

TEST_F(ChannelTest, ASecondOpenOfABusyKeyGetsOneRejectionAndTheChannelKeepsWorking) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(8));
  EXPECT_FALSE(open(8).has_value());
  ASSERT_TRUE(post(p, "still"));
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  // The refused open came before the post, so its rejection is delivered first. It shares the key
  // but leaves the open channel's occupancy and drop counts alone.
  EXPECT_EQ(got[0].reason, kRejected);
  EXPECT_EQ(got[0].key, 8u);
  EXPECT_EQ(got[0].text, "");
  EXPECT_EQ(got[0].dropped, 0u);
  EXPECT_EQ(got[1].reason, kData);
  EXPECT_EQ(got[1].text, "still");
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(8));
}

TEST_F(ChannelTest, TheNinthOpenIsRejected) {
  bind();
  // Keeps a copy of every producer so that the tokens can be compared pairwise at the end.
  std::vector<ChannelProducer> open8;
  for (uint64_t key = 1; key <= 8; ++key) {
    const auto p = open(key);
    ASSERT_TRUE(p.has_value()) << key;
    open8.push_back(*p);
  }
  EXPECT_FALSE(open(9).has_value());
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(9));  // a rejection never holds the key
  drainOnce();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].key, 9u);
  EXPECT_EQ(got[0].reason, kRejected);
  // Tokens are distinct and never 0.
  for (size_t i = 0; i < open8.size(); ++i) {
    EXPECT_NE(open8[i].token, 0u);
    for (size_t j = i + 1; j < open8.size(); ++j) EXPECT_NE(open8[i].token, open8[j].token);
  }
}

TEST_F(ChannelTest, AnUndeliveredFailedOpenHoldsOneChannelOfCapacity) {
  bind();
  // Seven live channels leave room for exactly one more, which the failed open of key 20 then
  // takes up.
  for (uint64_t key = 1; key <= 7; ++key) ASSERT_TRUE(open(key).has_value()) << key;
  pages.failRing = true;
  EXPECT_FALSE(open(20).has_value());
  pages.failRing = false;
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(20));  // a failed open holds its key until delivered
  // Key 8 is free and its allocations would succeed; it is refused because 7 live channels and 1
  // undelivered failure make 8.
  EXPECT_FALSE(open(8).has_value());
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key, 20u);
  EXPECT_EQ(got[0].reason, kRejected);
  EXPECT_EQ(got[1].key, 8u);
  EXPECT_EQ(got[1].reason, kRejected);
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(20));
  // Once the app has seen the failure, the capacity is back.
  EXPECT_TRUE(open(8).has_value());
}

TEST_F(ChannelTest, AHeaderAllocationFailureIsAnsweredByOneRejection) {
  bind();
  pages.failHeader = true;
  EXPECT_FALSE(open(3).has_value());
  pages.failHeader = false;
  drainOnce();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].reason, kRejected);
  // Delivering the rejection has released key 3, so the same key can be opened once memory is
  // available.
  EXPECT_TRUE(open(3).has_value());
}

TEST_F(ChannelTest, ASnapshotFailureAtOpenPrintsItsNoticeAndRejects) {
  bind();
  // The bind above found no open channel and left the snapshot unmade, so its allocation falls to
  // this first open.
  pages.failSnapshot = true;
  const std::string err = captureStderr([&] { EXPECT_FALSE(open(8).has_value()); });
  EXPECT_EQ(err,
            "effects: cannot allocate the process-lived services snapshot; producer-thread host wakes stay disarmed "
            "until a later open retries\n");
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(8));
  pages.failSnapshot = false;
  drainOnce();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].reason, kRejected);
  // A later open retries the snapshot and succeeds.
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  const uint64_t before = host.wakes.load();
  ASSERT_TRUE(post(p, "z"));
  // The wake shows that the retried snapshot is in use, not just that the open returned a
  // producer.
  EXPECT_EQ(host.wakes.load(), before + 1);
}

TEST_F(ChannelTest, ASnapshotFailureAtBindDeliversTheBacklogThenOneClosed) {
  const auto p = open(8);  // before the bind: no snapshot yet, posts cannot wake anyone
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(post(p, "one"));
  ASSERT_TRUE(post(p, "two"));
  ASSERT_TRUE(post(p, "three"));
  EXPECT_EQ(host.wakes.load(), 0u);
  // A channel is already open, so this time the bind itself needs the snapshot and meets the
  // failure.
  pages.failSnapshot = true;
  const std::string err = captureStderr([&] { bind(); });
  EXPECT_EQ(err,
            "effects: cannot allocate the process-lived services snapshot; producer-thread host wakes stay disarmed "
            "until a later open retries\n"
            "effects bindServices: closing the open channels - without the snapshot their accepted posts could never "
            "wake the host; each flushes its backlog and delivers its .closed terminal\n");
  // Closing has left a backlog and a terminal event to collect, so the host must be woken. Only a
  // lower bound is checked, not the exact number of calls.
  EXPECT_GE(host.wakes.load(), 1u);
  EXPECT_FALSE(post(p, "late"));  // closed: ignored
  drainOnce();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].text, "one");
  EXPECT_EQ(got[1].text, "two");
  EXPECT_EQ(got[2].text, "three");
  EXPECT_EQ(got[3].reason, kClosed);
  EXPECT_EQ(got[3].key, 8u);
  EXPECT_EQ(got[3].text, "");
  EXPECT_EQ(got[3].dropped, 0u);
  EXPECT_FALSE(fx->hasPending());
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(8));
  // A further drain adds nothing, which shows that the closed event is delivered once and ends the
  // channel.
  drainOnce();
  EXPECT_EQ(got.size(), 4u);
}

TEST_F(ChannelTest, OpensBeforeTheBindWakeTheHostOnceTheSnapshotIsPublished) {
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(post(p, "early"));
  bind();
  EXPECT_EQ(host.wakes.load(), 1u);  // pending work at bind time
  drainOnce();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(post(p, "later"));
  // The drain emptied the ring, so this post needs a wake of its own, and the producer opened
  // before the bind can now give it.
  EXPECT_EQ(host.wakes.load(), 2u);
}

TEST_F(ChannelTest, AChannelWithoutAConstructorDeliversNothing) {
  bind();
  const auto p = fx->openChannel(8, nullptr);
  ASSERT_TRUE(p.has_value());
  // The post is accepted like any other. The drain then removes it without producing a message,
  // which is why nothing stays pending afterwards.
  ASSERT_TRUE(post(p, "unseen"));
  drainOnce();
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(fx->hasPending());
}

TEST_F(ChannelTest, QuiesceReturnsAtOnceWhenNoWakeCallRuns) {
  ChannelHandle handle;
  const uint64_t t0 = nowMs();
  // The 5000 ms are an upper limit on waiting, not a delay: with no call in flight the function
  // returns true well inside the 1000 ms allowed below.
  EXPECT_TRUE(quiesceChannelWake(handle, 5000));
  EXPECT_LT(nowMs() - t0, 1000u);
}

TEST_F(ChannelTest, AWakeCallThatNeverReturnsIsAbandonedByTeardownWithItsNotice) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  host.blockWakes = true;
  // The post has to run on its own thread, because it will not return from the wake hook until the
  // block is lifted.
  std::thread producer([&] { (void)post(p, "stuck"); });
  while (!host.insideWake.load(std::memory_order_acquire)) std::this_thread::yield();
  // Set before deinit, which waits this long for the hook. The same 200 appears in the notice and
  // as the lower bound on the elapsed time.
  fx->core().limits.wakeHookMs = 200;
  const uint64_t t0 = nowMs();
  const std::string err = captureStderr([&] { fx->deinit(); });
  const uint64_t elapsed = nowMs() - t0;
  EXPECT_GE(elapsed, 200u);
  EXPECT_EQ(err,
            "effects teardown: a channel host wake hook is still executing after 200ms (likely a synchronous marshal "
            "against this stopping loop, which violates the enqueue-only wake contract); abandoning the in-flight "
            "call \xE2\x80\x94 the channel header it can still touch is process-lived, and the platform it entered "
            "through has been signaled to skip its own destruction and stay leaked, process-lived, so the stale call "
            "can never execute into freed host state\n");
  EXPECT_EQ(fx->core().abandonedWakeHooks, 1u);
  EXPECT_EQ(host.abandonedNotes.load(), 1u);
  // Must come before the join, or the producer would spin forever. The wake call then finishes
  // after teardown, using the host and the channel header, which both still exist.
  host.blockWakes = false;
  producer.join();
  EXPECT_FALSE(post(p, "after"));  // the header outlives the channel; the post is ignored
  // The abandoned call is reported once; a second teardown has nothing left to wait for and prints
  // nothing.
  EXPECT_EQ(captureStderr([&] { fx->deinit(); }), "");
}

TEST_F(ChannelTest, TeardownWithoutAStuckWakeIsQuietAndLaterPostsAreIgnored) {
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(post(p, "left"));
  const std::string err = captureStderr([&] { fx->deinit(); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(fx->core().abandonedWakeHooks, 0u);
  EXPECT_EQ(host.abandonedNotes.load(), 0u);
  // The undelivered "left" is discarded by the teardown and does not count as pending work.
  EXPECT_FALSE(fx->hasPending());
  EXPECT_FALSE(post(p, "late"));
}

// ---------------------------------------------------------------------------
// The journal's side: what a recording stamps, and replay feeding.

EffectResult channelRecord(uint64_t key, ChannelEventKind kind, std::string_view data = {}, uint32_t dropped = 0,
                           uint32_t droppedTotal = 0) {
  EffectResult r;
  r.kind = EffectResultKind::channel;
  r.key = key;
  r.primary = data;
  // For a channel record the general firstCount field holds the drops reported by that one event,
  // while the running total has a field of its own.
  r.firstCount = dropped;
  r.channelDroppedTotal = droppedTotal;
  r.channelKind = static_cast<uint8_t>(kind);
  return r;
}

// One journal entry, flattened for comparison. provenance is the record's reason and is separate
// from kind: two entries can both be of kind rejected and still differ in it.
struct Recorded {
  uint64_t key;
  uint8_t kind;
  uint8_t provenance;
  std::string data;
  uint32_t dropped;
  uint32_t droppedTotal;
};

// The context must be the vector given to bindRecorder. The payload is copied into a string, so an
// entry does not depend on the record after this call returns.
void recordInto(void* context, const EffectResult& r) {
  static_cast<std::vector<Recorded>*>(context)->push_back(
      {r.key, r.channelKind, r.reason, std::string(r.primary), r.firstCount, r.channelDroppedTotal});
}

TEST_F(ChannelTest, RecordingStampsAdmissionRefusalsRejectedAndEverythingElseExited) {
  std::vector<Recorded> journal;
  fx->core().bindRecorder(&journal, &recordInto);
  bind();
  const auto p = open(8);
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(open(8).has_value());  // busy key: an admission refusal
  pages.failRing = true;
  EXPECT_FALSE(open(9).has_value());  // a failed open: not regenerated by a replay
  pages.failRing = false;
  ASSERT_TRUE(post(p, "payload"));
  drainOnce();
  ASSERT_EQ(journal.size(), 3u);
  constexpr uint8_t kExitedProvenance = static_cast<uint8_t>(ExitReason::exited);
  constexpr uint8_t kRejectedProvenance = static_cast<uint8_t>(ExitReason::rejected);
  EXPECT_EQ(journal[0].key, 8u);
  EXPECT_EQ(journal[0].kind, kRejected);
  // Entries 0 and 1 are both rejected events, and only the provenance tells them apart: rejected
  // for the busy key, exited for the failed allocation.
  EXPECT_EQ(journal[0].provenance, kRejectedProvenance);
  EXPECT_EQ(journal[1].key, 9u);
  EXPECT_EQ(journal[1].kind, kRejected);
  EXPECT_EQ(journal[1].provenance, kExitedProvenance);
  EXPECT_EQ(journal[2].kind, kData);
  EXPECT_EQ(journal[2].data, "payload");
  EXPECT_EQ(journal[2].provenance, kExitedProvenance);
}

TEST_F(ChannelTest, AParkedOpenReplaysItsDataThenItsClose) {
  fx->core().beginReplay();
  // The caller gets no producer, just as with a refused open, but here the key stays held and fed
  // records take the place of posts.
  EXPECT_FALSE(open(8).has_value());  // parked: nothing to post through under replay
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(8));
  auto& core = fx->core();
  ASSERT_TRUE(core.feedReplayResult(channelRecord(8, ChannelEventKind::data, "a")).has_value());
  // The drop counts come from the record itself: nothing was refused in this run, yet the event
  // must report 3 and 3 as recorded.
  ASSERT_TRUE(core.feedReplayResult(channelRecord(8, ChannelEventKind::data, "b", 3, 3)).has_value());
  ASSERT_TRUE(core.feedReplayResult(channelRecord(8, ChannelEventKind::closed, {}, 0, 3)).has_value());
  drainOnce();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "a");
  EXPECT_EQ(got[1].text, "b");
  EXPECT_EQ(got[1].dropped, 3u);
  EXPECT_EQ(got[1].droppedTotal, 3u);
  EXPECT_EQ(got[2].reason, kClosed);
  EXPECT_EQ(got[2].droppedTotal, 3u);
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(8));
  EXPECT_TRUE(core.finishReplay().has_value());
}

// Response and host records never reach a channel, even one parked under
// their key: nothing of this handle waits for a response, and a host
// record waits for a host call of its key.
TEST_F(ChannelTest, ResponseAndHostRecordsDoNotFeedAChannelOfTheirKey) {
  fx->core().beginReplay();
  EXPECT_FALSE(open(8).has_value());
  auto& core = fx->core();
  EffectResult r = channelRecord(8, ChannelEventKind::closed);
  r.kind = EffectResultKind::response;
  EXPECT_EQ(core.feedReplayResult(r).error(), ErrorName::EffectNotFound);
  r.kind = EffectResultKind::host;
  // The host record is accepted because it can wait for a host call of key 8. It still produces no
  // channel message and leaves the channel open.
  EXPECT_TRUE(core.feedReplayResult(r).has_value());
  drainOnce();
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(8));
  EXPECT_TRUE(core.channelOpen(8));
  // The callback would give 1 and the fallback is -1; the result 0 is neither, so the answer comes
  // from the host record fed above.
  EXPECT_EQ(fx->hostAnswer(
                8, [] { return int32_t{1}; }, -1),
            0);
}

TEST_F(ChannelTest, AReplayedRejectionTakesTheParkedOpensOwnTurn) {
  fx->core().beginReplay();
  EXPECT_FALSE(open(8).has_value());
  fx->startClipboard(8, false, {}, &onClipboard);  // key 8 is held by the park: refused after the open
  // This record is fed after the clipboard refusal was already queued. It is still delivered
  // first, because it settles the open that was made earlier.
  ASSERT_TRUE(fx->core().feedReplayResult(channelRecord(8, ChannelEventKind::rejected, {}, 1, 1)).has_value());
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, Kind::channel);
  EXPECT_EQ(got[0].reason, kRejected);
  EXPECT_EQ(got[0].dropped, 1u);
  EXPECT_EQ(got[1].kind, Kind::clipboard);
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(8));
}

TEST_F(ChannelTest, ReplayedChannelRecordsThatCannotBelongAreRefused) {
  bind();
  const auto live = open(8);  // opened before the replay began: a live channel
  ASSERT_TRUE(live.has_value());
  auto& core = fx->core();
  core.beginReplay();
  EXPECT_FALSE(open(5).has_value());

  EXPECT_EQ(core.feedReplayResult(channelRecord(77, ChannelEventKind::data, "x")).error(), ErrorName::EffectNotFound);
  // A record may not end a live channel, whether by closing or by rejecting it, but a data record
  // for the same key is accepted below.
  EXPECT_EQ(core.feedReplayResult(channelRecord(8, ChannelEventKind::closed)).error(), ErrorName::ChannelLiveFeed);
  EXPECT_EQ(core.feedReplayResult(channelRecord(8, ChannelEventKind::rejected)).error(), ErrorName::ChannelLiveFeed);
  ASSERT_TRUE(core.feedReplayResult(channelRecord(8, ChannelEventKind::data, "fed")).has_value());

  // This data shows that the recorded open succeeded, so a rejection can no longer follow it; a
  // close still can.
  ASSERT_TRUE(core.feedReplayResult(channelRecord(5, ChannelEventKind::data, "one")).has_value());
  std::string err = captureStderr([&] {
    EXPECT_EQ(core.feedReplayResult(channelRecord(5, ChannelEventKind::rejected)).error(),
              ErrorName::ReplayDamagedRecord);
  });
  EXPECT_EQ(err,
            "replay refused: channel record for key 5 feeds a .rejected terminal into a park already resolved - a "
            "recorded open delivers exactly one terminal (one terminal per open), so the journal is damaged or "
            "hand-edited; re-record the session\n");
  ASSERT_TRUE(core.feedReplayResult(channelRecord(5, ChannelEventKind::closed)).has_value());
  err = captureStderr([&] {
    EXPECT_EQ(core.feedReplayResult(channelRecord(5, ChannelEventKind::data, "late")).error(),
              ErrorName::ReplayDamagedRecord);
  });
  EXPECT_EQ(err,
            "replay refused: channel record for key 5 feeds a .data event after the open's terminal already fed - a "
            "channel delivers nothing past its terminal (one terminal per open), so the journal is damaged or "
            "hand-edited; re-record the session\n");

  drainOnce();
  // Three records were accepted for delivery, and exactly those arrive: the refused ones left no
  // message and did not disturb their channels.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].key, 8u);
  EXPECT_EQ(got[0].text, "fed");
  EXPECT_EQ(got[1].key, 5u);
  EXPECT_EQ(got[1].text, "one");
  EXPECT_EQ(got[2].key, 5u);
  EXPECT_EQ(got[2].reason, kClosed);
}

TEST_F(ChannelTest, AFullResultRingRefusesAReplayedChannelRecordUntilADrain) {
  auto& core = fx->core();
  core.beginReplay();
  EXPECT_FALSE(open(8).has_value());
  // Fills the result ring exactly, with no drain in between, so the next record is the first
  // without a slot.
  for (size_t i = 0; i < kWorkerRingCapacity; ++i)
    ASSERT_TRUE(core.feedReplayResult(channelRecord(8, ChannelEventKind::data, std::to_string(i))).has_value());
  EXPECT_EQ(core.feedReplayResult(channelRecord(8, ChannelEventKind::data, "more")).error(),
            ErrorName::EffectQueueFull);
  drainOnce();
  // The refused record was not kept for later. The feeder has to offer it again after a drain, as
  // the last line does.
  EXPECT_EQ(got.size(), kWorkerRingCapacity);
  EXPECT_TRUE(core.feedReplayResult(channelRecord(8, ChannelEventKind::data, "more")).has_value());
}

}  // namespace vorlin::test::effects_channel_test
