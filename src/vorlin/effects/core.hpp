#pragma once
// The effects handle's record and all its work, independent of the
// application's message type. The typed handle (effects.hpp) wraps it and
// only converts constructors and messages.
//
// Every operation runs on the main thread. Worker threads touch only their
// own context, the worker result ring (under its spin lock), the stopping
// flag, the wake binding and, after their task ended, their own slot's
// result fields.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/effects/canvas_image_registry.hpp"
#include "vorlin/effects/channel.hpp"
#include "vorlin/effects/pty.hpp"
#include "vorlin/effects/result.hpp"
#include "vorlin/effects/staging.hpp"
#include "vorlin/effects/types.hpp"
#include "vorlin/effects/video.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/root/thread.hpp"

namespace vorlin::runtime::effects {

struct SpawnContext;
struct FileContext;
struct ThreadServices;

enum class WorkerKind : uint8_t { spawn = 0, response = 1, file = 2, clipboard = 3, host = 4, image = 5 };
enum class SlotState : uint8_t { free = 0, running = 1, finished = 2 };

struct WorkerSlot {
  WorkerKind kind = WorkerKind::spawn;
  uint32_t generation = 0;
  uint32_t cancelMark = 0;  // the generation a cancel applied to; 0 = none
  uint64_t key = 0;
  ErasedCtor msg = nullptr;      // exit, file or clipboard constructor
  ErasedCtor lineMsg = nullptr;  // spawned commands only
  void (*journalMask)(std::span<char> output) noexcept = nullptr;  // spawned commands only
  bool cancelRequested = false;
  bool replay = false;
  bool write = false;
  // Written by main on start and free, by the worker (release) when it has posted its result.
  std::atomic<uint8_t> state{0};
  // An undelivered terminal still belongs to this slot (every kind: an empty
  // file write has no buffer to tell, yet must keep its key until delivered).
  bool resultPending = false;
  uint32_t droppedLines = 0;

  // Spawned command: argument copies (for the teardown notice) and the collected output.
  uint8_t argc = 0;
  uint16_t argOffset[kMaxArgs]{};
  uint16_t argLength[kMaxArgs]{};
  char argStore[kMaxArgBytes]{};
  uint8_t* collect = nullptr;
  size_t collectUsed = 0;
  bool collectTruncated = false;
  // The standard-error tail fed under replay (a live run keeps it in the
  // worker's context): circular, position = total modulo its size.
  uint64_t stderrTotal = 0;
  uint8_t stderrTail[kStderrTailBytes]{};

  // File and clipboard effects.
  uint16_t pathLength = 0;
  char path[kMaxPathBytes]{};
  uint8_t* data = nullptr;
  size_t dataCapacity = 0;
  size_t dataLength = 0;  // bytes to write
  size_t resultSize = 0;

  Thread thread;
  SpawnContext* spawnCtx = nullptr;
  FileContext* fileCtx = nullptr;

  [[nodiscard]] SlotState stateNow() const noexcept {
    return static_cast<SlotState>(state.load(std::memory_order_acquire));
  }
  [[nodiscard]] std::string_view firstArg() const noexcept {
    return argc == 0 ? std::string_view{} : std::string_view(argStore + argOffset[0], argLength[0]);
  }
};

enum class WorkerResultKind : uint8_t {
  line = 0,
  exit = 1,
  response = 2,
  file = 3,
  clipboard = 4,
  host = 5,
  image = 6,
  channel_close = 7,
  pty_exit = 8,
  pty_output = 9,
};

// One result posted by a worker thread or by the clipboard operation.
struct WorkerResult {
  WorkerResultKind kind = WorkerResultKind::line;
  uint16_t slot = 0;
  uint32_t generation = 0;
  uint64_t key = 0;
  ErasedCtor msg = nullptr;
  ErasedCtor lineMsg = nullptr;
  int32_t exitCode = -1;
  uint8_t reason = 0;
  uint32_t dropped = 0;
  bool truncated = false;
  bool collected = false;
  bool stdoutTruncated = false;
  bool stderrTruncated = false;
  bool write = false;
  uint64_t length = 0;          // line bytes, collected stdout, file or clipboard result size
  uint64_t token = 0;           // a replayed channel result: the token of the open it belongs to
  uint32_t droppedTotal = 0;    // a replayed channel result
  uint8_t* heapLine = nullptr;  // a line longer than the inline payload
  uint32_t inlineLength = 0;
  uint8_t payload[kInlinePayloadBytes];  // a line's bytes or a stderr tail

  // Copies the fields and the used part of the payload.
  void copyFrom(const WorkerResult& other) noexcept;
};

// Worker results on their way to the main thread. Full, it refuses, and each
// producer answers for itself: a line is dropped and counted, an exit waits
// for room, a replayed result is refused to its feeder.
struct WorkerRing {
  SpinLock lock;
  std::atomic<uint64_t> published{0};  // the count, readable without the lock
  FixedRing<WorkerResult, kWorkerRingCapacity> items;  // only under the lock
};

// An immediate terminal with its number in the delivery order.
struct PendingEntry {
  PendingTerminal terminal{};
  uint64_t sequence = 0;
};

struct TimerSlot {
  uint64_t key = 0;
  uint64_t intervalMs = 0;
  ErasedCtor msg = nullptr;
  bool active = false;
  bool replay = false;
  bool repeat = false;
};

// Where the app's window and quit requests go: the application runtime's
// callbacks over the runtime's windows. Each answers whether it was done.
struct WindowRequestBinding {
  void* context = nullptr;
  bool (*show)(void* context, std::string_view label) noexcept = nullptr;
  bool (*minimize)(void* context, std::string_view label) noexcept = nullptr;
  bool (*close)(void* context, std::string_view label) noexcept = nullptr;
  bool (*quit)(void* context) noexcept = nullptr;
};

struct EffectsCore {
  EffectsCore() noexcept;
  ~EffectsCore();
  EffectsCore(const EffectsCore&) = delete;
  EffectsCore& operator=(const EffectsCore&) = delete;

  // ---- start operations (failures become rejection terminals) ----
  void spawn(const CoreSpawnOptions& options) noexcept;
  void startFile(uint64_t key, bool write, std::string_view path, std::string_view data, ErasedCtor msg) noexcept;
  void startTimer(const CoreTimerOptions& options) noexcept;
  void cancelTimer(uint64_t key) noexcept;
  [[nodiscard]] std::optional<size_t> findActiveTimerIndex(uint64_t key) const noexcept;
  void startClipboard(uint64_t key, bool write, std::string_view text, ErasedCtor msg) noexcept;
  // Milliseconds since the Unix epoch through the handle's clock (journaled;
  // served from the journal under replay).
  [[nodiscard]] int64_t wallMs() noexcept;

  // A synchronous call into the host whose answer steers the update: a
  // permission state, a key registration, text the host read out. Live,
  // `call` runs and its answer, with the bytes it left in `bytes`, is
  // journaled as a host record under `key`. In a replay nothing runs: the
  // journaled answer of the same key comes back and its bytes are copied
  // into `bytes` (the rest zeroed); a call that finds none counts a miss,
  // which fails the replay at its end, and answers `missing`. A caller whose
  // bytes are secret passes none and journals only what the answer says.
  using HostCall = int32_t (*)(void* context, std::span<uint8_t> bytes) noexcept;
  [[nodiscard]] int32_t hostAnswer(uint64_t key, HostCall call, void* context, std::span<uint8_t> bytes,
                                   int32_t missing) noexcept;
  // True while a journal replay drives the handle: nothing outside the
  // process runs.
  [[nodiscard]] bool replaying() const noexcept { return replayMode; }
  // True while the channel of `key` is open (in a replay, parked for the
  // journal's deliveries).
  [[nodiscard]] bool channelOpen(uint64_t key) const noexcept;
  void cancel(uint64_t key) noexcept;

  // ---- window and quit requests ----
  // Each request is counted (the label of the last show kept) and, unless
  // replaying, passed to the binding at once; false when it was not done.
  void bindWindows(const WindowRequestBinding& binding) noexcept { windows = binding; }
  [[nodiscard]] bool hasWindowBinding() const noexcept { return windows.show != nullptr; }
  bool showWindow(std::string_view label) noexcept;
  bool minimizeWindow(std::string_view label) noexcept;
  bool closeWindow(std::string_view label) noexcept;
  bool quitApp() noexcept;

  // ---- canvas images ----
  // The first bind keeps the registry; later calls change nothing. Unbound,
  // every call answers UnsupportedService.
  void bindCanvasImages(const CanvasImageRegistry& registry) noexcept {
    if (canvasImagesBound) return;
    canvasImages = registry;
    canvasImagesBound = true;
  }
  [[nodiscard]] bool hasCanvasImages() const noexcept { return canvasImagesBound; }
  [[nodiscard]] Status registerCanvasImage(int64_t imageId, uint64_t width, uint64_t height, const uint8_t* rgba,
                                           size_t length) noexcept {
    if (!canvasImagesBound) return fail(ErrorName::UnsupportedService);
    return canvasImages.registerImage(canvasImages.context, imageId, width, height, rgba, length);
  }
  [[nodiscard]] Result<CanvasImageSize> registerCanvasImageBytes(int64_t imageId, const uint8_t* bytes,
                                                                 size_t length) noexcept {
    if (!canvasImagesBound) return fail(ErrorName::UnsupportedService);
    return canvasImages.registerBytes(canvasImages.context, imageId, bytes, length);
  }
  // Whether the id was registered.
  [[nodiscard]] Result<bool> unregisterCanvasImage(int64_t imageId) noexcept {
    if (!canvasImagesBound) return fail(ErrorName::UnsupportedService);
    return canvasImages.unregister(canvasImages.context, imageId);
  }

  // ---- channels (channel.cpp) ----
  // Opens a channel under `key`, or answers with exactly one rejected
  // terminal; the producer reference only when the open succeeded live.
  [[nodiscard]] std::optional<ChannelProducer> openChannel(uint64_t key, ErasedCtor msg) noexcept;
  // Stages a rejected terminal; `rejection` tells an open that never held the key.
  void rejectChannel(uint64_t key, ErasedCtor msg, bool rejection) noexcept;
  void retireChannelSlot(size_t slot) noexcept;
  // Publishes the process-lived copy of the services table; true when this call published it.
  [[nodiscard]] bool materializeWakeSnapshot() noexcept;
  // The next channel event or closed terminal below the drain's channel bound.
  [[nodiscard]] bool takeChannel(Delivery& out, DeliveryBounds& bounds, bool& took) noexcept;
  // Replay: hands one journaled channel record to the channel slot of its key.
  [[nodiscard]] Status feedChannelRecord(const EffectResult& record) noexcept;
  // Delivers a replayed channel result taken from the worker result ring.
  [[nodiscard]] bool processChannelResult(Delivery& out, const WorkerResult& r) noexcept;
  // Teardown of the channels: detaches every header, quiesces its wake
  // handle, releases the rings; the number of wake hooks abandoned.
  uint32_t teardownChannels() noexcept;
  // Frees the services snapshot unless a wake hook was abandoned.
  void releaseWakeSnapshot(bool abandoned) noexcept;
  [[nodiscard]] void* channelPages(size_t bytes) noexcept;
  void releaseChannelPages(void* pages, size_t bytes) noexcept;

  // ---- pseudo-terminals (pty.cpp) ----
  [[nodiscard]] bool ptyOccupiesKey(uint64_t key) const noexcept;
  [[nodiscard]] bool stagedPtyOccupiesKey(uint64_t key) const noexcept;
  // Frees what the slot holds (leaking buffers its io thread may still
  // write); key, token and the io record pointer stay.
  void retirePtySlot(size_t slot) noexcept;
  // Replay: one journaled output chunk or end for the slot of `key`.
  [[nodiscard]] Status feedPtyOutput(uint64_t key, std::string_view bytes) noexcept;
  [[nodiscard]] Status feedPtyExit(uint64_t key, int32_t exitCode, uint32_t signal, PtyEndKind end,
                                   uint32_t dropped) noexcept;
  // Delivers a replayed pseudo-terminal result taken from the worker result ring.
  [[nodiscard]] bool processPtyResult(Delivery& out, const WorkerResult& r) noexcept;
  // Teardown of the slots: retires each, quiesces each io record's wake
  // handle; the number of wake hooks abandoned.
  uint32_t teardownPtys() noexcept;

  // ---- video and images (video.cpp) ----
  // Loads the app's one video, or answers with exactly one terminal.
  void loadVideo(const VideoLoadRequest& request) noexcept;
  [[nodiscard]] static bool videoLoadRejected(const VideoLoadRequest& request) noexcept;
  void failVideoLoad() noexcept;
  void failVideoChannel() noexcept;
  void parkRetiredVideo() noexcept;
  void seekVideo(uint64_t positionMs) noexcept;
  // Applies a platform video event to the current load; the event for its
  // constructor, or none when no video is active.
  [[nodiscard]] std::optional<VideoEvent> applyVideoEvent(const VideoEvent& event) noexcept;
  // A video event the platform reported: clamped to the exact-integer
  // window and applied; `msg` gets the current load's constructor, and the
  // event is journaled when it has one.
  [[nodiscard]] std::optional<VideoEvent> handleVideoEvent(const VideoEvent& event, ErasedCtor& msg) noexcept;
  void deliverLoopImage(const ImageResult& result, ErasedCtor msg) noexcept;
  void bindMediaSurfaces(const MediaSurfaceCallbacks& callbacks) noexcept;
  [[nodiscard]] bool hasMediaSurfaces() const noexcept { return videoRecord.media.acquire != nullptr; }
  // Teardown of the video: stops a live one and gives its surface back.
  void teardownVideo() noexcept;
  // After a drain: the next dispatch generation; parked identities of older ones are dropped.
  void advanceDispatchGeneration() noexcept;
  [[nodiscard]] Status feedVideoRecord(const EffectResult& record) noexcept;
  [[nodiscard]] Status feedImageRecord(const EffectResult& record) noexcept;
  void matchReplayedVideoLoad(const VideoLoadRequest& request) noexcept;

  // ---- delivery ----
  // Takes at most one result that has a constructor; false when nothing more
  // qualifies within the bounds.
  [[nodiscard]] bool takeWithin(Delivery& out, DeliveryBounds& bounds) noexcept;
  [[nodiscard]] bool hasPending() const noexcept;
  [[nodiscard]] bool keyOccupiedUntilDelivery(uint64_t key) const noexcept;
  [[nodiscard]] std::optional<size_t> findActiveSlot(uint64_t key) const noexcept;
  void deliverPending(PendingTerminal terminal) noexcept;
  // Appends one worker result; false when the ring holds 64.
  [[nodiscard]] bool enqueue(const WorkerResult& result) noexcept;
  // The bounds a drain snapshots once when it begins.
  [[nodiscard]] DeliveryBounds deliveryBounds() const noexcept;
  // Takes the next global sequence number.
  [[nodiscard]] uint64_t takeSequence() noexcept { return sequence++; }

  // Staging of the channel, pseudo-terminal, video and image terminals.
  void stagePendingChannel(const ChannelTerminal& terminal) noexcept;
  void stagePendingPty(const PtyTerminal& terminal) noexcept;
  void stagePendingVideo(const VideoTerminal& terminal) noexcept;
  void stagePendingImage(const ImageTerminal& terminal) noexcept;

  // A timer tick routed by the application runtime: the slot's constructor
  // and result when the tick produces a message. A one-shot slot becomes
  // inactive first, so the constructor's update may re-arm the key.
  [[nodiscard]] bool timerTick(size_t slot, uint64_t timestampNs, ErasedCtor& msg, TimerResult& result) noexcept;

  // ---- bindings ----
  // The first bind keeps the table; later calls change nothing.
  void bindServices(const PlatformServices* services) noexcept;
  [[nodiscard]] const PlatformServices* platformServices() const noexcept {
    return services.load(std::memory_order_acquire);
  }
  void bindEnvironment(debug::root::EnvMap environment) noexcept;
  [[nodiscard]] bool hasEnvironment() const noexcept { return environmentBound; }
  void bindRecorder(void* context, void (*record)(void* context, const EffectResult& result)) noexcept;
  // Replay: starts do their bookkeeping but run nothing outside the process.
  void setReplay(bool on) noexcept;
  // Replay feeder of a journaled wall-clock value; EffectNotFound when 64 wait.
  [[nodiscard]] Status feedClockValue(int64_t ms) noexcept;
  // Replay feeder of a journaled host answer; EffectNotFound when 64 wait.
  [[nodiscard]] Status feedHostAnswer(const EffectResult& record) noexcept;

  // ---- replay feeding (replay.cpp) ----
  // Begin: from here on starts run nothing and wait for fed results.
  void beginReplay() noexcept;
  // Hands one journaled result to the effect waiting for it. EffectNotFound
  // when no effect waits for it (the replayed updates diverged),
  // EffectQueueFull when it must wait for a drain to make room.
  [[nodiscard]] Status feedReplayResult(const EffectResult& result) noexcept;
  // The end of a replay: ReplayDivergence or ReplayVideoDivergence, after
  // printing why, when a fed record was never consumed or a replayed read
  // found none.
  [[nodiscard]] Status finishReplay() noexcept;
  // Collected standard output and standard error of the running spawned
  // command `key` that collects its output.
  [[nodiscard]] Status feedOutput(uint64_t key, std::string_view bytes) noexcept;
  [[nodiscard]] Status feedStderr(uint64_t key, std::string_view bytes) noexcept;
  // Queues the recorded verdict of a pseudo-terminal write; EffectNotFound
  // when the queue cannot grow.
  [[nodiscard]] Status pushReplayPtyWriteVerdict(uint64_t key, bool verdict) noexcept;
  // The running worker slot of `key` when it is of `kind`.
  [[nodiscard]] WorkerSlot* runningSlot(uint64_t key, WorkerKind kind) noexcept;
  // Frees what the replay queues hold and clears the replay state.
  void resetReplay() noexcept;

  // Stops everything; bounded by the limits; a second call does nothing.
  void deinit() noexcept;

  // ---- worker side (any thread) ----
  void wake() const noexcept;
  // Posts with 1 ms retries while the ring is full; false when given up because stopping.
  bool postWorkerResult(const WorkerResult& result) noexcept;

  // ---- internals shared by the effect files ----
  void reapWorkers() noexcept;
  [[nodiscard]] std::optional<size_t> lowestFreeSlot() const noexcept;
  [[nodiscard]] uint32_t stampGeneration() noexcept;
  void releaseSpawnSlot(WorkerSlot& slot) noexcept;
  void releaseFetchSlot(WorkerSlot& slot) noexcept;
  void joinWorker(WorkerSlot& slot) noexcept;
  void freeSlotBuffers(WorkerSlot& slot) noexcept;
  [[nodiscard]] ThreadServices* ensureIo() noexcept;
  void reject(uint64_t key, ErasedCtor exitMsg) noexcept;
  void rejectFile(uint64_t key, bool write, ErasedCtor msg) noexcept;
  void rejectClipboard(uint64_t key, bool write, ErasedCtor msg) noexcept;
  void journal(const EffectResult& result) noexcept;
  // Journals an exit, its output masked through `mask` when there is one.
  void journalExit(const ExitResult& e, void (*mask)(std::span<char>) noexcept) noexcept;
  void emptyWorkerRing() noexcept;
  [[nodiscard]] bool processStaged(Delivery& out, DeliveryBounds& bounds, bool& took) noexcept;
  [[nodiscard]] bool processWorkerResult(Delivery& out, const WorkerResult& r) noexcept;

  // ---- the record ----
  RecorderBinding recorder{};
  clock::Clock clock = clock::Clock::system();
  // Journaled wall-clock values waiting for the replayed reads; full, it refuses.
  FixedRing<int64_t, kClockRingCapacity> clockRing;
  uint64_t clockMisses = 0;

  WorkerSlot slots[kWorkerSlotCount];
  TimerSlot timers[kTimerSlotCount]{};
  WorkerRing ring;
  // Immediate terminals, main thread only. Full, the oldest gives way to the
  // newcomer, which carries the loss on.
  FixedRing<PendingEntry, kPendingRingCapacity> pending;
  StagingQueue<ImageTerminal, kStagingInlineEntries> imageQueue;
  StagingQueue<ChannelTerminal, kStagingInlineEntries> channelQueue;
  StagingQueue<VideoTerminal, kStagingInlineEntries> videoQueue;
  StagingQueue<PtyTerminal, kStagingInlineEntries> ptyQueue;

  uint64_t sequence = 0;
  // Stamped on each worker slot when taken; 0 is never stamped, since a cancel
  // mark of 0 means "none".
  uint32_t nextGeneration = 1;
  // Channel and pseudo-terminal message sequences and their undelivered items.
  std::atomic<uint64_t> channelSequence{0};
  std::atomic<uint64_t> channelItems{0};
  std::atomic<uint64_t> ptySequence{0};
  std::atomic<uint64_t> ptyItems{0};
  uint64_t dispatchGeneration = 0;
  VideoRecord videoRecord;

  // Read by worker threads to wake the host.
  std::atomic<const PlatformServices*> services{nullptr};
  debug::root::EnvMap environment{};
  bool environmentBound = false;
  ThreadServices* io = nullptr;

  // Delivered buffers: the slices a constructor saw stay valid until the next
  // delivery of their class.
  uint8_t* deliveredLine = nullptr;
  uint8_t* deliveredOutput = nullptr;
  uint8_t* deliveredData = nullptr;
  WorkerResult lastTaken;  // the inline bytes of the last taken worker result

  // Channels: main-thread slots; producers reach only the headers.
  ChannelSlot channelSlots[kChannelSlotCount]{};
  uint64_t channelTokens = 0;  // incremented before use, skipping 0
  // Written once with an atomic exchange; producers read it through their handles.
  std::atomic<const PlatformServices*> publishedSnapshot{nullptr};
  PlatformServices* snapshotOwner = nullptr;
  ChannelPageSource channelPageSource{};
  uint8_t channelScratch[kChannelMessageBytes];  // the payload a channel constructor sees

  // Pseudo-terminals: main-thread slots; an io thread reaches only its io record.
  PtySlot ptySlots[kPtySlotCount]{};
  uint64_t leakedPtyBuffers = 0;    // io records whose buffers an unfinished io thread kept
  uint8_t* deliveredPty = nullptr;  // the heap copy of the last delivered long output chunk

  TeardownLimits limits{};
  uint32_t abandonedWakeHooks = 0;
  uint32_t abandonedFiles = 0;
  uint32_t abandonedSpawns = 0;

  WindowRequestBinding windows{};
  CanvasImageRegistry canvasImages{};
  bool canvasImagesBound = false;
  FixedBytes<64> lastShownLabel{};
  uint64_t windowRequests = 0;
  uint64_t quitRequests = 0;

  bool replayedJournal = false;
  bool replayMode = false;
  // Replay records waiting to be consumed (see resetReplay); the environment
  // ring refuses when full.
  FixedRing<EnvRecord, kEnvRingCapacity> envRing;
  FixedRing<HostAnswer, kHostAnswerRingCapacity> hostAnswers;
  uint64_t hostAnswerMisses = 0;
  StagingQueue<VideoLoadResolution, kVideoResolutionInlineEntries> videoResolutions;
  StagingQueue<PtyWriteVerdict, kPtyVerdictInlineEntries> ptyVerdicts;
  uint64_t ptyWriteMisses = 0;
  // Set when a replayed video load and the journal disagreed.
  bool videoDivergence = false;
  std::atomic<bool> stopping{false};
};

}  // namespace vorlin::runtime::effects
