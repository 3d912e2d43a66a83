// App channels: opening, posting from any thread, host wakes coalesced per
// channel, delivery in channel-sequence order, bind-time closing and the
// channels' part of teardown.
#include <cstring>
#include <new>

#include "vorlin/effects/internal.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::runtime::effects {

namespace {

// A hint for busy-wait loops. On an architecture with no branch here it compiles to nothing, and
// the loops that call it still work, just without the hint.
inline void cpuPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Sticks at the maximum instead of wrapping, since a drop counter that went from 4294967295 back
// to 0 would read as no loss at all.
inline uint32_t saturatingInc(uint32_t v) noexcept { return v == UINT32_MAX ? v : v + 1; }

// Clears the handle's arming: no new wake call can start through it.
void disarm(ChannelHandle& h) noexcept {
  // requestHostWake tests the token and raises inFlight under this same lock. A racing call is
  // therefore either already counted when the lock is taken here, or finds token 0 afterwards and
  // stops. Zero can stand for disarmed because openChannel never hands it out as a token.
  h.lock.lock();
  h.snapshotCell = nullptr;
  h.token = 0;
  h.wakePending.store(0, std::memory_order_release);
  h.lock.unlock();
}

// Detaches the header from its open: posts are ignored from here on. Returns
// the ring, which the caller releases.
ChannelRing* detachHeader(ChannelHeader& h) noexcept {
  // Taking the lock waits out a post that is still copying into the ring. Once it is released,
  // later posts see open at 0 and leave before they touch the ring or the counters, which is why
  // the caller may free the returned ring. A header that is already detached returns null.
  h.lock.lock();
  h.open = 0;
  ChannelRing* ring = h.ring;
  h.ring = nullptr;
  h.messageCounter = nullptr;
  h.itemCounter = nullptr;
  h.attached = 0;
  h.lock.unlock();
  // Comes after the header lock is released, because disarm takes the wake lock and the two must
  // not nest.
  disarm(h.wake);
  return ring;
}

// The sequence of the ring's oldest message, or false when it is empty.
bool oldestSequence(ChannelHeader& h, uint64_t& seq) noexcept {
  h.lock.lock();
  const ChannelRing* r = h.ring;
  const bool any = r != nullptr && r->count != 0;
  // Only the head needs a look: postChannel draws sequences under this lock, so they rise from
  // head to tail. When the ring is empty, seq is left as the caller set it.
  if (any) seq = r->sequence[r->head];
  h.lock.unlock();
  return any;
}

// Reads both drop counters and starts a new "since delivery" count.
void takeDropCounts(ChannelHeader& h, uint32_t& dropped, uint32_t& total) noexcept {
  // Read and reset form one step under the lock that postChannel counts drops under, so a racing
  // drop lands either in this event or in the next one, never in neither.
  h.lock.lock();
  dropped = h.droppedSinceDelivery;
  total = h.droppedTotal;
  h.droppedSinceDelivery = 0;
  h.lock.unlock();
}

EffectResult channelRecord(const ChannelEvent& e) noexcept {
  EffectResult r;
  r.kind = EffectResultKind::channel;
  r.key = e.key;
  r.primary = e.data;
  r.firstCount = e.dropped;
  r.channelKind = static_cast<uint8_t>(e.kind);
  r.channelDroppedTotal = e.droppedTotal;
  return r;
}

constexpr std::string_view kSnapshotNotice =
    "effects: cannot allocate the process-lived services snapshot; producer-thread host wakes stay disarmed until a "
    "later open retries";
constexpr std::string_view kBindClosingNotice =
    "effects bindServices: closing the open channels - without the snapshot their accepted posts could never wake "
    "the host; each flushes its backlog and delivers its .closed terminal";

void printWakeAbandonedNotice(uint64_t limitMs) noexcept {
  Line<1024> line;
  line.text("effects teardown: a channel host wake hook is still executing after ").dec(limitMs);
  line.text(
      "ms (likely a synchronous marshal against this stopping loop, which violates the enqueue-only wake contract); "
      "abandoning the in-flight call \xE2\x80\x94 the channel header it can still touch is process-lived, and the "
      "platform it entered through has been signaled to skip its own destruction and stay leaked, process-lived, so "
      "the stale call can never execute into freed host state");
  line.toStderr();
}

}  // namespace

void SpinLock::lock() noexcept {
  // A failed exchange writes the value it found into expected. Without the reset in the loop the
  // next attempt would compare against 1, succeed on a lock someone else holds, and let two
  // threads in.
  uint8_t expected = 0;
  while (!byte.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    expected = 0;
    cpuPause();
  }
}

// ---------------------------------------------------------------------------
// Producer side (any thread)

bool postChannel(const ChannelProducer* producer, std::string_view bytes) noexcept {
  // False covers two cases: the post was ignored because its channel is gone, or it was dropped
  // because it was too long or the ring was full. Only the second is counted and later reported to
  // the app.
  if (producer == nullptr || producer->header == nullptr) return false;
  ChannelHeader& h = *producer->header;
  h.lock.lock();
  // Headers are reused by later opens of the same slot, so being open is not enough. A producer
  // left over from token 5 must not post into the channel opened with token 6.
  if (h.open == 0 || h.token != producer->token || h.ring == nullptr) {
    h.lock.unlock();
    return false;
  }
  ChannelRing& r = *h.ring;
  // An oversized message is dropped whole, not cut, and a full ring refuses the newcomer and keeps
  // what it has. The test against kChannelCapacity keeps the index below inside the arrays
  // whatever capacity the header holds.
  if (bytes.size() > kChannelMessageBytes || r.count >= h.capacity || r.count >= kChannelCapacity) {
    h.droppedSinceDelivery = saturatingInc(h.droppedSinceDelivery);
    h.droppedTotal = saturatingInc(h.droppedTotal);
    h.lock.unlock();
    return false;
  }
  // The next free place after the newest message. Were the capacity 8, with head 6 and count 3,
  // this gives 9 % 8 = 1.
  const size_t pos = (r.head + r.count) % kChannelCapacity;
  // The counter is shared by the channels, so takeChannel can order messages across rings. Drawing
  // the number under the header lock keeps each ring's own numbers rising.
  r.sequence[pos] = h.messageCounter->fetch_add(1, std::memory_order_acq_rel);
  r.length[pos] = static_cast<uint32_t>(bytes.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(r.payload[pos], bytes.data(), bytes.size());
  ++r.count;
  // Raised before the unlock, so the drain cannot take this message and subtract it before it was
  // added, which would wrap the unsigned count.
  h.itemCounter->fetch_add(1, std::memory_order_acq_rel);
  h.lock.unlock();
  // The header lock is released first: the two locks are never held together.
  requestHostWake(h.wake, producer->token);
  return true;
}

void requestHostWake(ChannelHandle& h, uint64_t token) noexcept {
  // Coalesced: one wake until the drain has seen the ring empty.
  if (h.wakePending.load(std::memory_order_acquire) == 1) return;
  // The test above is only a shortcut without the lock. The conditions are checked again under it,
  // so two producers arriving together cannot both start a wake.
  h.lock.lock();
  const PlatformServices* snapshot = nullptr;
  // Before any services are bound the cell holds null: no wake goes out and nothing is marked
  // pending. bindServices makes up for it by waking the host when work is waiting.
  if (h.token == token && h.wakePending.load(std::memory_order_acquire) == 0 && h.snapshotCell != nullptr)
    snapshot = h.snapshotCell->load(std::memory_order_acquire);
  if (snapshot == nullptr) {
    h.lock.unlock();
    return;
  }
  h.wakePending.exchange(1, std::memory_order_acq_rel);
  // Raised under the lock that disarm takes. Once disarm has returned, each call that got past the
  // checks is counted here, and quiesceChannelWake can rely on zero meaning that none is left.
  h.inFlight.fetch_add(1, std::memory_order_acq_rel);
  h.lock.unlock();

  // The hook runs with no lock held. It may take long, and other producers would spin for all that
  // time.
  const bool woke = snapshot->wake != nullptr && snapshot->wake(snapshot->context).has_value();

  h.lock.lock();
  // A failed wake leaves nothing pending, so the next post tries again.
  if (!woke && h.token == token) h.wakePending.store(0, std::memory_order_release);
  // After this the snapshot is not used by this call any more, so it may be released. The unlock
  // still touches the handle, which works because headers are not freed with their channel.
  h.inFlight.fetch_sub(1, std::memory_order_acq_rel);
  h.lock.unlock();
}

bool quiesceChannelWake(ChannelHandle& h, uint64_t timeoutMs) noexcept {
  // Disarming first stops new calls, so the count can only fall while this waits. A timeout of 0
  // still looks once: true if nothing is in flight, false otherwise.
  disarm(h);
  const uint64_t start = clock::monotonicNanoseconds();
  for (;;) {
    if (h.inFlight.load(std::memory_order_acquire) == 0) return true;
    const uint64_t now = clock::monotonicNanoseconds();
    // The comparison keeps the subtraction from wrapping to a huge elapsed time. Parts of a
    // millisecond are cut off, so with a limit of 250 a wait of 249999999 ns counts as 249 and
    // goes on.
    const uint64_t elapsedMs = now > start ? (now - start) / 1000000u : 0;
    if (elapsedMs >= timeoutMs) return false;
    cpuPause();
  }
}

// ---------------------------------------------------------------------------
// Main thread

void* EffectsCore::channelPages(size_t bytes) noexcept {
  // A custom page source has to supply alloc and release together: each is tested on its own, and
  // pages must go back to where they came from.
  if (channelPageSource.alloc != nullptr) return channelPageSource.alloc(channelPageSource.context, bytes);
  return pageAllocBytes(bytes);
}

void EffectsCore::releaseChannelPages(void* pages, size_t bytes) noexcept {
  // Null is a normal argument here, as detachHeader returns it for a header that has no ring.
  if (pages == nullptr) return;
  if (channelPageSource.release != nullptr) return channelPageSource.release(channelPageSource.context, pages, bytes);
  pageFreeBytes(pages, bytes);
}

// Stages the one terminal of an open that did not succeed. With rejection true the open was
// refused for its key or for lack of slots, and the entry holds neither. With false an allocation
// failed, and the entry keeps the key and one channel of capacity occupied until it is delivered.
void EffectsCore::rejectChannel(uint64_t key, ErasedCtor msg, bool rejection) noexcept {
  ChannelTerminal t;
  t.sequence = takeSequence();
  t.key = key;
  t.kind = ChannelEventKind::rejected;
  t.msg = msg;
  t.rejection = rejection;
  stagePendingChannel(t);
}

bool EffectsCore::materializeWakeSnapshot() noexcept {
  const PlatformServices* table = services.load(std::memory_order_acquire);
  // An existing snapshot also gives false, so callers must check for one first: they take false as
  // a failed allocation.
  if (publishedSnapshot.load(std::memory_order_acquire) != nullptr || table == nullptr) return false;
  void* pages = channelPages(sizeof(PlatformServices));
  if (pages == nullptr) {
    writeStderrLine(kSnapshotNotice);
    return false;
  }
  // The copy is complete before it is published, and the exchange has release order, so a producer
  // that loads the pointer sees every field filled in.
  auto* copy = new (pages) PlatformServices(*table);
  snapshotOwner = copy;
  (void)publishedSnapshot.exchange(copy, std::memory_order_acq_rel);
  return true;
}

bool EffectsCore::channelOpen(uint64_t key) const noexcept {
  for (const ChannelSlot& s : channelSlots) {
    // A closed channel whose terminal is still waiting gives false here although its key is still
    // occupied.
    if (s.state == ChannelSlotState::open && s.key == key) return true;
  }
  return false;
}

std::optional<ChannelProducer> EffectsCore::openChannel(uint64_t key, ErasedCtor msg) noexcept {
  reapWorkers();
  if (keyOccupiedUntilDelivery(key)) {
    rejectChannel(key, msg, true);
    return std::nullopt;
  }
  size_t freeSlots = 0;
  size_t idx = kChannelSlotCount;
  for (size_t i = 0; i < kChannelSlotCount; ++i) {
    if (channelSlots[i].state != ChannelSlotState::free) continue;
    if (freeSlots++ == 0) idx = i;
  }
  // An undelivered failed open keeps one channel of capacity until the app has seen it.
  size_t held = 0;
  for (size_t i = 0; i < channelQueue.size(); ++i) {
    const ChannelTerminal& t = channelQueue.at(i);
    // Entries with retiresSlot are left out because their slot is not free yet and so is already
    // missing from freeSlots. Plain refusals hold no capacity.
    if (!t.rejection && !t.retiresSlot) ++held;
  }
  // With 3 free slots and 2 held entries the open goes ahead; with 3 held it is refused although
  // slots are free. Under replay a failed open sits parked in a slot until its record is
  // delivered, so both runs must count it to refuse the same opens.
  if (freeSlots == 0 || freeSlots <= held) {
    rejectChannel(key, msg, true);
    return std::nullopt;
  }
  ChannelSlot& s = channelSlots[idx];
  const auto nextToken = [&] {
    // Skips 0 on wrap, because a token of 0 marks a disarmed handle.
    if (++channelTokens == 0) ++channelTokens;
    return channelTokens;
  };

  if (replayMode) {
    // The journal decides what this channel delivered; nothing is attached.
    s.key = key;
    s.token = nextToken();
    s.msg = msg;
    s.closeSequence = 0;
    // Reserves the place in the staged order that a failed open would have taken live. If the
    // journal says the open was rejected, feedChannelRecord stages the terminal under this number.
    s.parkedSequence = takeSequence();
    s.state = ChannelSlotState::open;
    s.terminalPending = false;
    s.replayState = ChannelReplayState::parked;
    return std::nullopt;
  }

  if (services.load(std::memory_order_acquire) != nullptr &&
      publishedSnapshot.load(std::memory_order_acquire) == nullptr) {
    if (!materializeWakeSnapshot()) {
      rejectChannel(key, msg, false);
      return std::nullopt;
    }
    // Work staged before the snapshot existed must not be left sleeping.
    if (hasPending()) wake();
  }
  // The header is allocated once per slot and kept, since producers hold its address and may still
  // post after the channel has ended.
  if (s.header == nullptr) {
    void* pages = channelPages(sizeof(ChannelHeader));
    if (pages == nullptr) {
      rejectChannel(key, msg, false);
      return std::nullopt;
    }
    s.header = new (pages) ChannelHeader();
  }
  // Both allocations come before any slot field that marks it open, so a failure leaves the slot
  // free.
  void* ringPages = channelPages(sizeof(ChannelRing));
  if (ringPages == nullptr) {
    rejectChannel(key, msg, false);
    return std::nullopt;
  }
  std::memset(ringPages, 0, sizeof(ChannelRing));
  auto* fresh = static_cast<ChannelRing*>(ringPages);

  const uint64_t token = nextToken();
  s.key = key;
  s.token = token;
  s.msg = msg;
  s.state = ChannelSlotState::open;
  s.terminalPending = false;
  s.replayState = ChannelReplayState::live;
  s.closeSequence = 0;
  s.parkedSequence = 0;

  ChannelHeader& h = *s.header;
  h.lock.lock();
  h.open = 1;
  h.token = token;
  h.capacity = kChannelCapacity;
  h.droppedSinceDelivery = 0;
  h.droppedTotal = 0;
  h.ring = fresh;
  h.attached = 1;
  // The header points at counters inside this object. detachHeader clears both, so a late producer
  // cannot reach them after teardown.
  h.messageCounter = &channelSequence;
  h.itemCounter = &channelItems;
  h.lock.unlock();
  h.wake.lock.lock();
  h.wake.token = token;
  h.wake.snapshotCell = &publishedSnapshot;
  h.wake.wakePending.store(0, std::memory_order_release);
  h.wake.lock.unlock();

  h.lock.lock();
  const bool live = h.open == 1 && h.token == token;
  h.lock.unlock();
  if (!live) return std::nullopt;
  return ChannelProducer{&h, token};
}

void EffectsCore::retireChannelSlot(size_t index) noexcept {
  if (index >= kChannelSlotCount) return;
  ChannelSlot& s = channelSlots[index];
  // The ring goes with anything still in it and channelItems is not corrected, so a live channel's
  // messages must be delivered first. takeChannel ensures this, as a close has a higher sequence
  // than the messages before it.
  if (s.header != nullptr) releaseChannelPages(detachHeader(*s.header), sizeof(ChannelRing));
  s.msg = nullptr;
  s.parkedSequence = 0;
  s.state = ChannelSlotState::free;
  s.terminalPending = false;
  s.replayState = ChannelReplayState::live;
}

void EffectsCore::bindServices(const PlatformServices* table) noexcept {
  // The first table stays bound; null or a second table changes nothing.
  if (table == nullptr || services.load(std::memory_order_acquire) != nullptr) return;
  services.store(table, std::memory_order_release);
  if (!replayMode && publishedSnapshot.load(std::memory_order_acquire) == nullptr) {
    bool anyOpen = false;
    for (const auto& s : channelSlots) anyOpen = anyOpen || (s.state == ChannelSlotState::open && s.header != nullptr);
    if (anyOpen && !materializeWakeSnapshot()) {
      writeStderrLine(kBindClosingNotice);
      for (auto& s : channelSlots) {
        if (s.state != ChannelSlotState::open || s.header == nullptr) continue;
        s.state = ChannelSlotState::closed;
        ChannelHeader& h = *s.header;
        // Messages already in the ring stay; their sequences are all below the close.
        h.lock.lock();
        h.open = 0;
        h.lock.unlock();
        disarm(h.wake);
        // Drawn after open was cleared under the lock. A post that got in before has its number
        // already, so messages 7 and 8 are followed by a close at 9 or higher and are delivered
        // first.
        s.closeSequence = channelSequence.fetch_add(1, std::memory_order_acq_rel);
        s.terminalPending = true;
        channelItems.fetch_add(1, std::memory_order_acq_rel);
        wake();
      }
    }
  }
  // Work staged before the binding existed could not wake the host.
  if (hasPending()) wake();
}

// Takes one event: the lowest sequence below the bound among the ring heads and the waiting
// closes. With heads at 9 and 10, a close at 11 and a bound of 12, it takes 9. When took is true
// but the result is false, an event was consumed without a message to deliver, and takeWithin goes
// round again.
bool EffectsCore::takeChannel(Delivery& out, DeliveryBounds& bounds, bool& took) noexcept {
  size_t best = kChannelSlotCount;
  uint64_t bestSequence = bounds.channel;  // only sequences below the bound qualify
  bool bestIsClose = false;
  bool leftBehind = false;  // a ring holds only posts made after the drain began, their wake already spent
  for (size_t i = 0; i < kChannelSlotCount; ++i) {
    ChannelSlot& s = channelSlots[i];
    if (s.state == ChannelSlotState::free) continue;
    if (s.header != nullptr) {
      ChannelHeader& h = *s.header;
      uint64_t seq = 0;
      bool any = oldestSequence(h, seq);
      if (!any && h.wake.wakePending.load(std::memory_order_acquire) == 1) {
        // A post racing with this drain is either seen by the second look or
        // finds nothing pending and wakes the host again.
        h.wake.lock.lock();
        h.wake.wakePending.store(0, std::memory_order_release);
        h.wake.lock.unlock();
        any = oldestSequence(h, seq);
      }
      if (any && seq < bestSequence) {
        best = i;
        bestSequence = seq;
        bestIsClose = false;
      }
      if (any && seq >= bounds.channel && h.wake.wakePending.load(std::memory_order_acquire) == 1) leftBehind = true;
    }
    if (s.state == ChannelSlotState::closed && s.terminalPending && s.closeSequence < bestSequence) {
      best = i;
      bestSequence = s.closeSequence;
      bestIsClose = true;
    }
  }
  if (best == kChannelSlotCount) {
    // Posts made after the bound was taken stay for the next drain, but the
    // wake pending for their ring was spent on this one and their producers
    // asked for no other: without a wake from here they would wait for
    // whatever next wakes the host. Nothing below the bound can appear any
    // more (sequences only grow), so the channel part of this drain is over;
    // a zero bound keeps the drain's later calls from waking again.
    if (leftBehind && bounds.channel != 0) {
      bounds.channel = 0;
      wake();
    }
    return false;
  }
  took = true;
  ChannelSlot& s = channelSlots[best];
  // Read before the slot is retired, which clears it.
  const ErasedCtor msg = s.msg;
  ChannelEvent e;
  e.key = s.key;
  if (bestIsClose) {
    s.terminalPending = false;
    // Drops since the last delivered message have no later data event to travel in, so the close
    // reports them.
    if (s.header != nullptr) takeDropCounts(*s.header, e.dropped, e.droppedTotal);
    retireChannelSlot(best);
    e.kind = ChannelEventKind::closed;
  } else {
    ChannelHeader& h = *s.header;
    h.lock.lock();
    ChannelRing& r = *h.ring;  // non-empty: only this thread takes messages
    const uint32_t length = r.length[r.head];
    // Copied out under the lock, because a producer may overwrite this place as soon as count
    // falls. The event's data points into channelScratch and holds only until the next message is
    // taken.
    std::memcpy(channelScratch, r.payload[r.head], length);
    r.head = (r.head + 1) % kChannelCapacity;
    --r.count;
    e.dropped = h.droppedSinceDelivery;
    e.droppedTotal = h.droppedTotal;
    h.droppedSinceDelivery = 0;
    h.lock.unlock();
    e.data = std::string_view(reinterpret_cast<const char*>(channelScratch), length);
    e.kind = ChannelEventKind::data;
  }
  channelItems.fetch_sub(1, std::memory_order_acq_rel);
  journal(channelRecord(e));
  if (msg == nullptr) return false;
  out.kind = EffectResultKind::channel;
  out.msg = msg;
  out.channel = e;
  return true;
}

// ---------------------------------------------------------------------------
// Replay

namespace {

std::string_view channelKindName(uint8_t kind) noexcept {
  // Indexed by the numeric kind, so the order has to follow ChannelEventKind. A number past the
  // end gives an empty name.
  static constexpr std::string_view kNames[] = {"data", "closed", "rejected"};
  return kind < std::size(kNames) ? kNames[kind] : std::string_view{};
}

}  // namespace

Status EffectsCore::feedChannelRecord(const EffectResult& e) noexcept {
  size_t index = kChannelSlotCount;
  for (size_t i = 0; i < kChannelSlotCount; ++i) {
    if (channelSlots[i].state != ChannelSlotState::free && channelSlots[i].key == e.key) {
      index = i;
      break;
    }
  }
  if (index == kChannelSlotCount) return fail(ErrorName::EffectNotFound);
  ChannelSlot& s = channelSlots[index];
  const auto kind = static_cast<ChannelEventKind>(e.channelKind);
  const bool terminal = kind == ChannelEventKind::closed || kind == ChannelEventKind::rejected;
  if (terminal) {
    bool live = false;
    if (s.header != nullptr) {
      ChannelHeader& h = *s.header;
      h.lock.lock();
      live = h.open != 0 || h.ring != nullptr;
      h.lock.unlock();
    }
    // A channel opened live ends on its own; the journal cannot end it.
    if (s.terminalPending || live) return fail(ErrorName::ChannelLiveFeed);
  }
  if (s.replayState == ChannelReplayState::resolved) {
    Line<512> line;
    line.text("replay refused: channel record for key ").dec(e.key).text(" feeds a .");
    line.text(channelKindName(e.channelKind));
    line.text(
        " event after the open's terminal already fed - a channel delivers nothing past its terminal (one terminal "
        "per open), so the journal is damaged or hand-edited; re-record the session");
    line.toStderr();
    return fail(ErrorName::ReplayDamagedRecord);
  }
  if (kind == ChannelEventKind::rejected) {
    if (s.replayState != ChannelReplayState::parked) {
      Line<512> line;
      line.text("replay refused: channel record for key ").dec(e.key);
      line.text(
          " feeds a .rejected terminal into a park already resolved - a recorded open delivers exactly one terminal "
          "(one terminal per open), so the journal is damaged or hand-edited; re-record the session");
      line.toStderr();
      return fail(ErrorName::ReplayDamagedRecord);
    }
    // The open never happened in the recording: its refusal takes the open's own turn.
    s.replayState = ChannelReplayState::resolved;
    ChannelTerminal t;
    t.sequence = s.parkedSequence;
    t.key = e.key;
    t.dropped = e.firstCount;
    t.droppedTotal = e.channelDroppedTotal;
    t.kind = ChannelEventKind::rejected;
    t.msg = s.msg;
    t.slotIndex = index;
    t.retiresSlot = true;
    t.slotToken = s.token;
    stagePendingChannel(t);
    return {};
  }
  // Data and closes travel through the worker ring, so they are delivered in the order they were
  // fed. processChannelResult turns them back into events.
  WorkerResult r;
  r.kind = WorkerResultKind::channel_close;
  r.slot = static_cast<uint16_t>(index);
  r.key = e.key;
  r.token = s.token;
  r.dropped = e.firstCount;
  r.droppedTotal = e.channelDroppedTotal;
  r.reason = static_cast<uint8_t>(kind == ChannelEventKind::closed ? ChannelEventKind::closed : ChannelEventKind::data);
  const size_t n = e.primary.size() < kChannelMessageBytes ? e.primary.size() : kChannelMessageBytes;
  if (n != 0) std::memcpy(r.payload, e.primary.data(), n);
  r.inlineLength = static_cast<uint32_t>(n);
  r.length = n;
  // The replay state moves only after the result is queued, so a caller told that the queue is
  // full can feed the same record again.
  if (!enqueue(r)) return fail(ErrorName::EffectQueueFull);
  if (s.replayState != ChannelReplayState::live)
    s.replayState = kind == ChannelEventKind::closed ? ChannelReplayState::resolved : ChannelReplayState::fed;
  wake();
  return {};
}

bool EffectsCore::processChannelResult(Delivery& out, const WorkerResult& r) noexcept {
  if (r.slot >= kChannelSlotCount) return false;
  ChannelSlot& s = channelSlots[r.slot];
  // A result for an open that has since ended is dropped unseen.
  if (s.state == ChannelSlotState::free || s.token != r.token) return false;
  // Unlike takeChannel this leaves channelItems alone: a fed result was counted by the worker ring
  // and never there.
  const ErasedCtor msg = s.msg;
  ChannelEvent e;
  e.key = s.key;
  e.dropped = r.dropped;
  e.droppedTotal = r.droppedTotal;
  e.kind = static_cast<ChannelEventKind>(r.reason);
  if (e.kind == ChannelEventKind::closed) {
    retireChannelSlot(r.slot);
  } else {
    e.data = std::string_view(reinterpret_cast<const char*>(r.payload), r.inlineLength);
  }
  journal(channelRecord(e));
  if (msg == nullptr) return false;
  out.kind = EffectResultKind::channel;
  out.msg = msg;
  out.channel = e;
  return true;
}

uint32_t EffectsCore::teardownChannels() noexcept {
  uint32_t abandonedNow = 0;
  const PlatformServices* table = services.load(std::memory_order_acquire);
  for (size_t i = 0; i < kChannelSlotCount; ++i) {
    ChannelSlot& s = channelSlots[i];
    if (s.header != nullptr) {
      ChannelHeader& h = *s.header;
      ChannelRing* detached = detachHeader(h);
      if (!quiesceChannelWake(h.wake, limits.wakeHookMs)) {
        // The header stays (it always does); the snapshot the call entered stays too.
        abandonedWakeHooks = saturatingAdd(abandonedWakeHooks, 1);
        ++abandonedNow;
        if (table != nullptr && table->noteChannelWakeAbandoned != nullptr)
          (void)table->noteChannelWakeAbandoned(table->context);
        printWakeAbandonedNotice(limits.wakeHookMs);
      }
      // The ring can go even when a wake call was abandoned, since that call uses the wake handle
      // and the snapshot but never the ring.
      releaseChannelPages(detached, sizeof(ChannelRing));
    }
    ChannelHeader* header = s.header;
    s = ChannelSlot{};
    s.header = header;  // reused by a later open of this slot
  }
  // Undelivered messages went with their rings. A count left standing would make hasPending report
  // work that no drain can find.
  channelItems.store(0, std::memory_order_release);
  return abandonedNow;
}

void EffectsCore::releaseWakeSnapshot(bool abandoned) noexcept {
  // Call after teardownChannels. A producer uses the snapshot after letting go of the lock, so
  // only a wait that ended with nothing in flight shows that nobody still holds the pointer. After
  // an abandoned call it is kept for good.
  if (abandoned || snapshotOwner == nullptr) return;
  publishedSnapshot.store(nullptr, std::memory_order_release);
  releaseChannelPages(snapshotOwner, sizeof(PlatformServices));
  snapshotOwner = nullptr;
}

}  // namespace vorlin::runtime::effects
