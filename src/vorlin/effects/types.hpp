#pragma once
// The records of the effects handle that the application sees (result
// records, reasons, options) and the entries of its delivery queues.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/effects/result.hpp"

namespace vorlin::runtime::effects {

inline constexpr size_t kWorkerSlotCount = 16;
inline constexpr size_t kTimerSlotCount = 16;
inline constexpr size_t kWorkerRingCapacity = 64;
inline constexpr size_t kPendingRingCapacity = 32;
inline constexpr size_t kStagingInlineEntries = 32;
inline constexpr size_t kInlinePayloadBytes = 4096;
inline constexpr size_t kClockRingCapacity = 64;
inline constexpr size_t kEnvRingCapacity = 32;
inline constexpr size_t kHostAnswerRingCapacity = 64;
// The most bytes one host answer carries into the journal.
inline constexpr size_t kHostAnswerBytes = 16384;
inline constexpr size_t kVideoResolutionInlineEntries = 32;
inline constexpr size_t kPtyVerdictInlineEntries = 64;

inline constexpr size_t kMaxArgs = 16;
inline constexpr size_t kMaxArgBytes = 2048;
// The dictation app hands request configurations of up to 40,960 bytes on
// standard input; allow as much as a caller may ask back as output.
inline constexpr size_t kMaxStdinBytes = 262144;
inline constexpr uint64_t kMaxOutputBytes = 262144;
inline constexpr size_t kCollectBytes = 512 * 1024;
inline constexpr size_t kStderrTailBytes = 4096;

inline constexpr size_t kMaxPathBytes = 1024;
inline constexpr size_t kFileReadLimit = 1048576;
inline constexpr size_t kFileReadBuffer = kFileReadLimit + 1;  // one byte more tells "too large"
inline constexpr size_t kClipboardReadBytes = 65536;

inline constexpr uint64_t kEffectTimerIdBase = 0xFFFFFFFF00F70000ull;

inline constexpr size_t kWorkerStackBytes = 16u * 1024u * 1024u;
inline constexpr size_t kWorkerGuardBytes = 4096;

// A Msg constructor with its type erased: the non-template core only stores
// and hands it back; the typed handle casts it back before calling it.
using ErasedCtor = void (*)();

// The reason a terminal carries; its values depend on the kind of effect.
struct EffectTerminalReason {
  enum class Exit : uint8_t { exited = 0, signaled = 1, cancelled = 2, rejected = 3, spawn_failed = 4 };
  enum class File : uint8_t { success = 0, not_found = 1, io_failed = 2, too_large = 3, rejected = 4, cancelled = 5 };
  enum class Clipboard : uint8_t { success = 0, failed = 1, rejected = 2, cancelled = 3 };
  enum class Load : uint8_t {
    success = 0,
    rejected,
    not_found,
    io_failed,
    connect_failed,
    tls_failed,
    protocol_failed,
    timed_out,
    http_status,
    cancelled,
    too_large,
    unsupported,
    decode_failed,
    registry_full,
    alloc_failed,
  };
};
using ExitReason = EffectTerminalReason::Exit;
using FileReason = EffectTerminalReason::File;
using ClipboardReason = EffectTerminalReason::Clipboard;
using LoadReason = EffectTerminalReason::Load;

// The texts the replay verifier prints for these values.
[[nodiscard]] std::string_view exitReasonName(ExitReason r) noexcept;
[[nodiscard]] std::string_view loadReasonName(LoadReason r) noexcept;
[[nodiscard]] std::string_view fileReasonName(FileReason r) noexcept;

// ---------------------------------------------------------------------------
// Result records handed to Msg constructors. Byte views stay valid until the
// next takeMsgWithin; a constructor that keeps bytes copies them.

struct ExitResult {
  uint64_t key = 0;
  std::string_view stdout{};  // the collected output when collecting, else empty
  std::string_view stderr{};  // the last at most 4096 bytes of standard error when collecting
  int32_t exitCode = -1;
  uint32_t dropped = 0;
  ExitReason reason = ExitReason::exited;
  bool stdoutTruncated = false;
  bool stderrTruncated = false;
};

struct LineResult {
  uint64_t key = 0;
  std::string_view line{};  // without the newline
  uint32_t dropped = 0;     // lines lost just before this one
  bool truncated = false;
};

struct FileResult {
  uint64_t key = 0;
  std::string_view data{};  // empty for a write
  uint32_t dropped = 0;
  bool write = false;
  FileReason reason = FileReason::success;
};

struct ClipboardResult {
  uint64_t key = 0;
  std::string_view text{};  // empty for a write
  uint32_t dropped = 0;
  bool write = false;
  ClipboardReason reason = ClipboardReason::success;
};

struct TimerResult {
  uint64_t key = 0;
  uint64_t value = 0;  // the tick's wall-clock time in ns; 0 for a refusal
  bool refused = false;
};

enum class ChannelEventKind : uint8_t { data = 0, closed = 1, rejected = 2 };

struct ChannelEvent {
  uint64_t key = 0;
  std::string_view data{};  // valid only during the constructor call
  uint32_t dropped = 0;
  uint32_t droppedTotal = 0;
  ChannelEventKind kind = ChannelEventKind::data;
};

enum class VideoEventKind : uint8_t { loaded = 0, position = 1, completed = 2, failed = 3, rejected = 4 };

struct VideoEvent {
  uint64_t key = 0;
  uint64_t positionMs = 0;
  uint64_t durationMs = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  VideoEventKind kind = VideoEventKind::loaded;
  bool playing = false;
  bool buffering = false;
  uint32_t value32 = 0;
  uint8_t value8 = 0;
};

// What an image terminal hands its constructor: its values passed through unchanged.
struct ImageResult {
  uint64_t key = 0;
  uint64_t firstValue = 0;
  uint64_t secondValue = 0;
  uint16_t value16 = 0;
  LoadReason reason = LoadReason::success;
};

enum class PtyEndKind : uint8_t { exited = 0, signaled = 1, cancelled = 2, rejected = 3, spawn_failed = 4 };

// What a pseudo-terminal terminal hands its constructor.
struct PtyEvent {
  uint64_t key = 0;
  std::string_view data{};
  int32_t exitCode = -1;
  uint32_t signal = 0;
  uint32_t dropped = 0;
  bool hasEnd = false;
  PtyEndKind endKind = PtyEndKind::exited;
  bool rejection = false;
};

// ---------------------------------------------------------------------------
// Options of the start operations, with erased constructors (the typed handle
// fills these from its own typed options).

struct CoreSpawnOptions {
  uint64_t key = 0;
  std::span<const std::string_view> argv{};
  std::string_view stdin{};
  uint64_t max_output_bytes = 4096;
  ErasedCtor line_msg = nullptr;
  ErasedCtor exit_msg = nullptr;
  bool collect_output = false;
  // Rewrites a copy of the collected output, in place and keeping its
  // length, before a session journal keeps it: an answer that carries a
  // secret is journaled without it.
  void (*journal_mask)(std::span<char> output) noexcept = nullptr;
};

struct CoreTimerOptions {
  uint64_t key = 0;
  uint64_t interval_ms = 0;
  ErasedCtor msg = nullptr;
  bool repeat = false;
};

// ---------------------------------------------------------------------------
// Delivery queues

// Tags of staged terminals: the pending ring holds 0 and 2..7; the staging
// queues' entries are processed under 1, 8, 9 and 10.
enum class PendingTag : uint8_t {
  exit = 0,
  pty = 1,
  response = 2,
  file = 3,
  clipboard = 4,
  timer = 5,
  host = 6,
  audio = 7,
  video = 8,
  image = 9,
  channel = 10,
};

// An immediate terminal produced on the main thread. Immediate terminals
// never carry bytes: rejections, cancellations and refusals are empty.
struct PendingTerminal {
  PendingTag tag = PendingTag::exit;
  uint64_t key = 0;
  ErasedCtor msg = nullptr;
  uint32_t dropped = 0;  // exit, response, file and clipboard only
  int32_t exitCode = -1;
  uint8_t reason = 0;    // the kind's reason value
  bool write = false;    // file, clipboard
  uint64_t value = 0;    // timer
  bool refused = false;  // timer
};

struct ChannelTerminal {
  uint64_t sequence = 0;
  uint64_t key = 0;
  std::string_view data{};
  uint32_t dropped = 0;
  uint32_t droppedTotal = 0;
  ChannelEventKind kind = ChannelEventKind::data;
  ErasedCtor msg = nullptr;
  uint64_t slotIndex = 0;
  bool retiresSlot = false;
  uint64_t slotToken = 0;
  bool rejection = false;
};

struct PtyTerminal {
  uint64_t sequence = 0;
  uint64_t key = 0;
  std::string_view data{};
  int32_t exitCode = -1;
  uint32_t signal = 0;
  uint32_t dropped = 0;
  bool hasEnd = false;
  PtyEndKind endKind = PtyEndKind::exited;
  ErasedCtor msg = nullptr;
  uint64_t slotIndex = 0;
  bool retiresSlot = false;
  uint64_t slotToken = 0;
  bool rejection = false;
};

struct VideoTerminal {
  uint64_t sequence = 0;
  VideoEvent event{};
  ErasedCtor msg = nullptr;
  uint64_t loadToken = 0;
  bool applyOnDelivery = false;
};

struct ImageTerminal {
  uint64_t sequence = 0;
  uint64_t key = 0;
  uint64_t firstValue = 0;
  uint64_t secondValue = 0;
  uint16_t value16 = 0;
  LoadReason reason = LoadReason::success;
  ErasedCtor msg = nullptr;
  bool rejection = false;
};

// The bounds of one drain, snapshotted once when it begins.
struct DeliveryBounds {
  uint64_t staged = 0;        // staged terminals with a smaller sequence number are delivered
  uint64_t workerBudget = 0;  // worker results that may still be taken; decremented in place
  uint64_t channel = 0;       // in the channels' own sequence
  uint64_t pty = 0;           // in the pseudo-terminals' own sequence
};

// One result ready for its constructor: `kind` selects the record.
struct Delivery {
  EffectResultKind kind = EffectResultKind::line;
  ErasedCtor msg = nullptr;
  LineResult line{};
  ExitResult exit{};
  FileResult file{};
  ClipboardResult clipboard{};
  TimerResult timer{};
  ChannelEvent channel{};
  VideoEvent video{};
  ImageResult image{};
  PtyEvent pty{};
};

// The journal's side of the handle: called with every journaled result.
struct RecorderBinding {
  void* context = nullptr;
  void (*record)(void* context, const EffectResult& result) = nullptr;
  bool bound = false;
};

// Replay records that wait in the handle until a replayed operation takes
// them (or the replay's end reports them unconsumed).

// One journaled environment record; the bytes borrow the journal, which a
// replay holds in memory for its whole length.
struct EnvRecord {
  std::string_view first{};   // the record's secondary bytes
  std::string_view second{};  // the record's primary bytes
};

// One journaled host answer; the bytes borrow the journal.
struct HostAnswer {
  uint64_t key = 0;
  int32_t value = 0;
  std::string_view bytes{};
};

// How the recording resolved one video load.
struct VideoLoadResolution {
  uint64_t key = 0;
  uint64_t position = 0;  // the load token the recording gave the load
  uint8_t kind = 0;       // 0 local (the path was loaded), 1 stream (the URL was loaded)
  bool retired = false;   // the recorded load failed
};

// The recorded answer of one pseudo-terminal write.
struct PtyWriteVerdict {
  uint64_t key = 0;
  bool verdict = false;
};

// How long teardown waits before it abandons what still runs. With
// `escalate`, file and spawn tasks are cancelled at half their limit.
struct TeardownLimits {
  uint64_t fileMs = 15000;
  uint64_t spawnMs = 15000;
  uint64_t ptyMs = 15000;
  uint64_t wakeHookMs = 5000;
  bool escalate = true;
};

}  // namespace vorlin::runtime::effects
