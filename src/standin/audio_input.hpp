#pragma once
// The microphone as the stand-in keeps it: the capture authorisation and
// input audio queues that record from a WAV file instead of a device.
//
// The source is a 16 kHz mono signed 16-bit PCM WAV file; a queue hands
// out one enqueued buffer per period of 50 ms, holding that period's 1600
// bytes of audio (fewer when its capacity is smaller), from the source's
// samples and then silence once they run out. With no source chosen the microphone delivers
// silence. A source in any other format, or a file that is no readable WAV,
// makes queue creation fail.
//
// Pacing: real (a period is 50 ms of the monotonic clock) or virtual (a
// period passes only when a test advances the audio clock, and advancing
// waits until the queues have handled the periods that passed), so that
// tests are deterministic.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlin::standin::audio_input {

// Capture authorisation, with the system's values.
enum class Authorization : int32_t { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
[[nodiscard]] Authorization authorizationStatus() noexcept;
// Asks the user (the answer comes when a test or script sets it); counted.
void requestAccess() noexcept;

// The stream format of an input queue.
struct StreamFormat {
  double sampleRate = 0;
  uint32_t formatId = 0;     // kLinearPcm
  uint32_t formatFlags = 0;  // signed integer 0x4 | packed 0x8
  uint32_t bytesPerPacket = 0;
  uint32_t framesPerPacket = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t channelsPerFrame = 0;
  uint32_t bitsPerChannel = 0;
};
inline constexpr uint32_t kLinearPcm = 0x6C70636D;  // 'lpcm'
inline constexpr uint32_t kFlagSignedInteger = 0x4;
inline constexpr uint32_t kFlagPacked = 0x8;

struct Buffer {
  uint32_t capacity = 0;
  uint32_t byteSize = 0;  // bytes of audio it holds
  uint8_t* data = nullptr;
};

class Queue;
// Runs on the queue's own thread, one buffer at a time.
using InputCallback = void (*)(void* userData, Queue* queue, Buffer* buffer);

// Status codes of the queue calls: 0 ok, anything else a failure.
using OsStatus = int32_t;
inline constexpr OsStatus kOk = 0;
inline constexpr OsStatus kFormatNotSupported = 1718449215;  // 'fmt?'
inline constexpr OsStatus kInvalidParameter = -50;
inline constexpr OsStatus kNoMemory = -108;
inline constexpr OsStatus kInvalidState = -66632;

// A new input queue for `format` (which must be 16 kHz mono signed packed
// 16-bit PCM and match the source); the source is opened here.
[[nodiscard]] OsStatus newInputQueue(const StreamFormat& format, InputCallback callback, void* userData,
                                     Queue** out) noexcept;
[[nodiscard]] OsStatus allocateBuffer(Queue* queue, uint32_t capacity, Buffer** out) noexcept;
[[nodiscard]] OsStatus enqueueBuffer(Queue* queue, Buffer* buffer) noexcept;
// Starts the queue's thread.
[[nodiscard]] OsStatus start(Queue* queue) noexcept;
// Immediate: no callback runs once it returns (also from another thread
// while one runs: it waits for it). Not immediate (the only form allowed on
// the queue's own thread, from its callback): no further callback is begun.
OsStatus stop(Queue* queue, bool immediate) noexcept;
// Stops at once and frees the queue and its buffers.
OsStatus dispose(Queue* queue) noexcept;

// --- test API
void setAuthorization(Authorization a) noexcept;
[[nodiscard]] uint64_t requestCount() noexcept;
// The WAV file later queues record from (empty: silence). Checked when a
// queue is made.
void setSource(std::string_view wavPath) noexcept;
enum class Pacing : uint8_t { real = 0, virtual_time = 1 };
void setPacing(Pacing pacing) noexcept;
// Virtual pacing: moves the audio clock on and waits (at most `timeoutMs`)
// until every started queue has handled the periods up to the new time.
// False on timeout.
[[nodiscard]] bool advance(uint64_t ms, uint32_t timeoutMs = 5000) noexcept;
// Queues alive now, and periods dropped because no buffer was enqueued.
[[nodiscard]] size_t queueCount() noexcept;
[[nodiscard]] uint64_t droppedPeriods() noexcept;
// The audio a running queue has handed to its callback since it started,
// in ms (the most of any running queue; 0 while none runs).
[[nodiscard]] uint64_t deliveredMs() noexcept;
// Not determined, no source, real pacing, counters 0.
void reset() noexcept;

}  // namespace vorlin::standin::audio_input
