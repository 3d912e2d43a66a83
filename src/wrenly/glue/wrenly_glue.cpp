#include "wrenly/glue/wrenly_glue.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "standin/accessibility.hpp"
#include "standin/application.hpp"
#include "standin/audio_input.hpp"
#include "standin/owned_bytes.hpp"
#include "standin/pasteboard.hpp"
#include "standin/property_list.hpp"
#include "standin/run_loop.hpp"
#include "standin/session_events.hpp"
#include "standin/session_script.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/utf8.hpp"

namespace {

namespace si = vorlin::standin;
namespace ax = vorlin::standin::accessibility;
namespace audio = vorlin::standin::audio_input;

// --- key tables ------------------------------------------------------------

// Virtual keys of F1..F20, the letters A..Z and the digits 0..9, by key code
// order (the parts of the way from key code to virtual key).
constexpr std::array<uint8_t, 20> kFkeys = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                            103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
constexpr std::array<uint8_t, 26> kLetters = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                              45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
constexpr std::array<uint8_t, 10> kDigits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};

struct OtherKey {
  uint32_t code;
  uint8_t virtualKey;
};
// Space, Escape, Tab, Grave, then the modifier keys right and left.
constexpr std::array<OtherKey, 12> kOthers = {{{200, 49},
                                               {201, 53},
                                               {202, 48},
                                               {203, 50},
                                               {210, 60},
                                               {211, 62},
                                               {212, 61},
                                               {213, 54},
                                               {214, 56},
                                               {215, 59},
                                               {216, 58},
                                               {217, 55}}};

constexpr uint64_t kShift = si::kFlagShift, kControl = si::kFlagControl, kOption = si::kFlagOption,
                   kCommand = si::kFlagCommand;
constexpr uint64_t kFourMasks = kShift | kControl | kOption | kCommand;
// Flag masks of the modifier keys 210..217.
constexpr std::array<uint64_t, 8> kModifierMasks = {kShift, kControl, kOption, kCommand,
                                                    kShift, kControl, kOption, kCommand};

constexpr bool isModifierCode(uint32_t code) noexcept { return code >= 210 && code <= 217; }

constexpr int32_t vkForKeyFromParts(uint32_t code) noexcept {
  if (code >= 1 && code <= 20) return kFkeys[code - 1];
  if (code >= 100 && code <= 125) return kLetters[code - 100];
  if (code >= 130 && code <= 139) return kDigits[code - 130];
  for (const OtherKey& k : kOthers) {
    if (k.code == code) return k.virtualKey;
  }
  return -1;
}

// Both ways as flat tables, since the tap asks on every key event of the
// session: key code 0..255 to virtual key (0xFF: none), and virtual key
// 0..127 to key code (0: none, the digit row's minus and equals among them).
constexpr uint8_t kNoKey = 0xFF;
constexpr std::array<uint8_t, 256> kVkForKey = [] {
  std::array<uint8_t, 256> t{};
  for (uint32_t code = 0; code < 256; ++code) {
    const int32_t vk = vkForKeyFromParts(code);
    t[code] = vk >= 0 ? static_cast<uint8_t>(vk) : kNoKey;
  }
  return t;
}();
constexpr std::array<uint8_t, 128> kKeyForVk = [] {
  std::array<uint8_t, 128> t{};
  for (uint32_t code = 1; code < 256; ++code) {
    if (kVkForKey[code] != kNoKey) t[kVkForKey[code]] = static_cast<uint8_t>(code);
  }
  return t;
}();

constexpr int32_t vkForKey(uint32_t code) noexcept {
  return code < 256 && kVkForKey[code] != kNoKey ? kVkForKey[code] : -1;
}

constexpr uint32_t keyForVk(uint32_t vk) noexcept { return vk < 128 ? kKeyForVk[vk] : 0; }

// The four masks of the flags as modifier bits 1 Shift, 2 Control, 4 Option,
// 8 Command.
constexpr int32_t modifierBits(uint64_t flags) noexcept { return static_cast<int32_t>((flags & kFourMasks) >> 17); }

static_assert(modifierBits(kShift) == WRENLY_MOD_SHIFT && modifierBits(kControl) == WRENLY_MOD_CONTROL &&
              modifierBits(kOption) == WRENLY_MOD_OPTION && modifierBits(kCommand) == WRENLY_MOD_COMMAND);

// --- the state block ---------------------------------------------------------

constexpr size_t kPathCapacity = 4096;
constexpr uint32_t kBufferBytes = 1600;
constexpr uint32_t kBytesPerSecond = 32000;
constexpr size_t kHeaderBytes = 44;

void stopCurrentRunLoop(void*) noexcept {
  if (si::RunLoop* rl = si::RunLoop::current()) rl->stop();
}

// Everything the glue keeps, process-wide. Fields read by more than one
// thread are atomics; the rest belong to the main thread.
struct GlueState {
  std::atomic<bool> initialised{false};
  std::atomic<wrenly_callback> callback{nullptr};
  std::atomic<void*> context{nullptr};

  // The binding as one word (key code << 32 | modifier bits), so the tap
  // never sees a key code with another binding's modifiers.
  std::atomic<uint64_t> binding{0};
  std::atomic<uint8_t> pressed{0};
  std::atomic<bool> keyCapture{false};
  // Virtual keys whose key down the tap swallowed (written by the tap alone).
  std::atomic<uint64_t> swallowed[2]{};

  bool tapThreadStarted = false;
  pthread_t tapThread{};
  std::atomic<si::EventTap*> tap{nullptr};
  std::atomic<si::RunLoop*> tapRunLoop{nullptr};
  // Signalled by shutdown; its perform stops the tap thread's loop. A
  // signal stays pending until the loop performs it, so it also stops a
  // thread that has not entered its loop yet. Made anew for each thread.
  std::optional<si::RunLoopSource> stopSource;

  std::atomic<bool> capturing{false};
  std::atomic<int> fd{-1};
  std::atomic<uint32_t> bytesWritten{0};
  std::atomic<uint32_t> byteCap{0};
  // Set by the audio thread when a write falls short, before it clears the
  // capturing flag.
  std::atomic<int32_t> captureFault{0};
  audio::Queue* queue = nullptr;
  std::array<audio::Buffer*, 3> buffers{};
  char path[kPathCapacity]{};
};

GlueState g_state;

void report(uint32_t kind, int32_t value) noexcept {
  const wrenly_callback cb = g_state.callback.load(std::memory_order_acquire);
  if (cb != nullptr) cb(g_state.context.load(std::memory_order_acquire), kind, value);
}

constexpr uint64_t packBinding(uint32_t code, int32_t modifiers) noexcept {
  return (uint64_t{code} << 32) | static_cast<uint32_t>(modifiers);
}

wrenly_tap_state snapshot() noexcept {
  wrenly_tap_state s{};
  const uint64_t b = g_state.binding.load(std::memory_order_acquire);
  s.key_code = static_cast<uint32_t>(b >> 32);
  s.modifiers = static_cast<int32_t>(static_cast<uint32_t>(b));
  const int32_t vk = vkForKey(s.key_code);
  s.bound_vk = s.key_code != 0 && vk >= 0 ? static_cast<uint32_t>(vk) : WRENLY_NO_VK;
  s.pressed = g_state.pressed.load(std::memory_order_acquire);
  s.capturing = g_state.keyCapture.load(std::memory_order_acquire) ? 1 : 0;
  s.swallowed[0] = g_state.swallowed[0].load(std::memory_order_relaxed);
  s.swallowed[1] = g_state.swallowed[1].load(std::memory_order_relaxed);
  wrenly_tap_state_refresh(&s);
  return s;
}

// Ends a held key from the main thread; the exchange makes the tap and the
// main thread agree on who reports the release.
void releasePressedKey() noexcept {
  if (g_state.pressed.exchange(0, std::memory_order_acq_rel) != 0) report(WRENLY_EVENT_KEY_UP, 0);
}

// --- the key tap -------------------------------------------------------------

si::KeyEvent* wrenly_tap_callback(si::KeyEventType type, si::KeyEvent* event, void*) noexcept {
  const uint32_t vk = event != nullptr ? event->keyCode : 0;
  const uint64_t flags = event != nullptr ? event->flags : 0;
  const int64_t userData = event != nullptr ? event->integerField(si::EventField::eventSourceUserData) : 0;
  const auto autorepeat =
      static_cast<int32_t>(event != nullptr ? event->integerField(si::EventField::keyboardEventAutorepeat) : 0);
  for (;;) {
    wrenly_tap_state s = snapshot();
    const wrenly_tap_decision d = wrenly_tap_decide(static_cast<uint32_t>(type), vk, flags, autorepeat, userData, &s);
    if (d.reenable != 0) {
      if (si::EventTap* tap = g_state.tap.load(std::memory_order_acquire)) si::enableEventTap(tap, true);
    }
    if (d.pressed != s.pressed) {
      // The main thread may have ended the press meanwhile (a new key
      // capture, shutdown): decide again on the state it left.
      uint8_t expected = s.pressed;
      if (!g_state.pressed.compare_exchange_strong(expected, d.pressed, std::memory_order_acq_rel)) continue;
    }
    if (d.swallow != WRENLY_SWALLOW_KEEP && vk < 128) {
      // Only the tap thread writes the set.
      std::atomic<uint64_t>& word = g_state.swallowed[vk >> 6];
      const uint64_t bit = uint64_t{1} << (vk & 63);
      const uint64_t was = word.load(std::memory_order_relaxed);
      word.store(d.swallow == WRENLY_SWALLOW_ADD ? was | bit : was & ~bit, std::memory_order_relaxed);
    }
    if (d.kind != 0) report(d.kind, d.value);
    return d.pass != 0 ? event : nullptr;
  }
}

bool startTapThread() noexcept {
  g_state.stopSource.emplace(stopCurrentRunLoop, nullptr);
  if (pthread_create(&g_state.tapThread, nullptr, wrenly_tap_thread_main, nullptr) != 0) {
    g_state.stopSource.reset();
    return false;
  }
  g_state.tapThreadStarted = true;
  return true;
}

void stopTapThread() noexcept {
  if (!g_state.tapThreadStarted) return;
  g_state.stopSource->signal();
  (void)pthread_join(g_state.tapThread, nullptr);
  g_state.tapThreadStarted = false;
  g_state.stopSource.reset();
}

bool trusted() noexcept { return ax::isProcessTrusted(false); }

// Writes `text` into a C buffer of `size` bytes, NUL-terminated, cut at the
// last UTF-8 character boundary that fits.
void writeCut(char* buffer, size_t size, std::string_view text) noexcept {
  if (buffer == nullptr || size == 0) return;
  const size_t n = vorlin::utf8::boundaryAtOrBefore(text, size - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// --- capture -------------------------------------------------------------------

std::array<uint8_t, kHeaderBytes> waveHeader(uint32_t dataBytes) noexcept {
  std::array<uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  vorlin::storeU32LE(h.data() + 4, dataBytes > UINT32_MAX - 36 ? UINT32_MAX : dataBytes + 36);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  vorlin::storeU32LE(h.data() + 16, 16);
  vorlin::storeU16LE(h.data() + 20, 1);
  vorlin::storeU16LE(h.data() + 22, 1);
  vorlin::storeU32LE(h.data() + 24, 16000);
  vorlin::storeU32LE(h.data() + 28, kBytesPerSecond);
  vorlin::storeU16LE(h.data() + 32, 2);
  vorlin::storeU16LE(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  vorlin::storeU32LE(h.data() + 40, dataBytes);
  return h;
}

// Writes as much of `data` as the file takes; answers the bytes written
// (errno tells why when that is less).
size_t writeAll(int fd, const uint8_t* data, size_t size) noexcept {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The input level of 16-bit samples: 0 at -60 dB or below, 1000 at 0 dB.
int32_t inputLevel(const uint8_t* data, uint32_t bytes) noexcept {
  const uint32_t n = bytes / 2;
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const auto s = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    const double x = static_cast<double>(s) / 32768.0;
    sum += x * x;
  }
  const double meanSquare = sum / static_cast<double>(n);
  if (!(meanSquare > 0)) return 0;
  const double db = 10.0 * std::log10(meanSquare);
  if (db <= -60.0) return 0;
  if (db >= 0.0) return 1000;
  return static_cast<int32_t>((db + 60.0) / 60.0 * 1000.0);
}

void audioTrampoline(void*, audio::Queue* queue, audio::Buffer* buffer) noexcept { wrenly_audio_input(queue, buffer); }

// The stop value of a write to the take that fell short with `error`.
int32_t writeFault(int error) noexcept {
  if (error == ENOSPC || error == EDQUOT) return WRENLY_STOPPED_DISK_FULL;
  if (error == EFBIG) return WRENLY_STOPPED_FILE_TOO_LARGE;
  return WRENLY_STOPPED_WRITE_FAILED;
}

// Stops and disposes of the queue, then patches the take's header and
// closes it; answers the data bytes of the take. `noteTake`: the take ran,
// so the session record hears of it.
uint32_t teardownCapture(bool noteTake) noexcept {
  if (g_state.queue != nullptr) {
    // Stopped at once and disposed of before the file closes, so no input
    // callback writes to a closed file.
    (void)audio::stop(g_state.queue, true);
    (void)audio::dispose(g_state.queue);
    g_state.queue = nullptr;
  }
  g_state.buffers = {};
  const uint32_t bytes = g_state.bytesWritten.load(std::memory_order_acquire);
  const int fd = g_state.fd.exchange(-1, std::memory_order_acq_rel);
  if (fd < 0) return bytes;
  const auto header = waveHeader(bytes);
  (void)::pwrite(fd, header.data() + 4, 4, 4);
  (void)::pwrite(fd, header.data() + 40, 4, 40);
  ::close(fd);
  if (noteTake) si::session_script::noteCapture(g_state.path, bytes);
  return bytes;
}

}  // namespace

// --- the interface ---------------------------------------------------------------

extern "C" {

int32_t wrenly_key_code_known(uint32_t key_code) { return key_code == 0 || vkForKey(key_code) >= 0 ? 1 : 0; }

int32_t wrenly_is_modifier_key(uint32_t key_code) { return isModifierCode(key_code) ? 1 : 0; }

int32_t wrenly_binding_valid(uint32_t key_code, int32_t modifiers) {
  if (key_code == 0 || vkForKey(key_code) < 0) return 0;
  // Bits past the four modifiers could never match a key event's flags.
  if (modifiers < 0 || modifiers > 15) return 0;
  if (isModifierCode(key_code) && modifiers != 0) return 0;
  return 1;
}

int32_t wrenly_vk_for_key(uint32_t key_code) { return vkForKey(key_code); }

uint32_t wrenly_key_for_vk(uint32_t virtual_key) { return keyForVk(virtual_key); }

wrenly_tap_decision wrenly_tap_decide_special(uint32_t event_type, uint32_t virtual_key, uint64_t flags,
                                              int32_t autorepeat, int64_t user_data, const wrenly_tap_state* state) {
  wrenly_tap_decision d{};
  d.pass = 1;
  d.pressed = state->pressed;
  if (event_type == WRENLY_TAP_DISABLED_BY_TIMEOUT || event_type == WRENLY_TAP_DISABLED_BY_USER_INPUT) {
    d.reenable = 1;
    return d;
  }
  if (user_data == WRENLY_PASTE_MARKER) return d;
  const bool keyDown = event_type == WRENLY_TAP_KEY_DOWN;
  const bool keyUp = event_type == WRENLY_TAP_KEY_UP;
  const bool flagsChanged = event_type == WRENLY_TAP_FLAGS_CHANGED;
  if (!keyDown && !keyUp && !flagsChanged) return d;
  // Virtual keys past 127 have no code, are never bound and never in the
  // swallowed set: they pass.
  const bool tracked = virtual_key < 128;
  if (state->capturing == 0) return d;

  // Key capture: every key down is swallowed and a known one reported; a
  // key up is swallowed when its key down was; a modifier going down is
  // reported and still passes. A key held since before the capture keeps
  // its repeats and its key up, as its key down reached the application.
  const uint32_t code = keyForVk(virtual_key);
  const bool swallowed = tracked && ((state->swallowed[virtual_key >> 6] >> (virtual_key & 63)) & 1) != 0;
  if (keyDown) {
    if (!tracked || (autorepeat != 0 && !swallowed)) return d;
    d.pass = 0;
    if (!swallowed) d.swallow = WRENLY_SWALLOW_ADD;
    if (code != 0) {
      d.kind = WRENLY_EVENT_KEY_CAPTURED;
      d.value = static_cast<int32_t>((static_cast<uint32_t>(modifierBits(flags)) << 16) | code);
    }
  } else if (keyUp) {
    if (swallowed) {
      d.pass = 0;
      d.swallow = WRENLY_SWALLOW_REMOVE;
    }
  } else if (isModifierCode(code) && (flags & kModifierMasks[code - 210]) != 0) {
    d.kind = WRENLY_EVENT_KEY_CAPTURED;
    d.value = static_cast<int32_t>(code);
  }
  return d;
}

void* wrenly_tap_thread_main(void*) {
  constexpr uint64_t kMask = si::eventMaskBit(si::KeyEventType::keyDown) | si::eventMaskBit(si::KeyEventType::keyUp) |
                             si::eventMaskBit(si::KeyEventType::flagsChanged);
  static_assert(kMask == 0x1C00);
  si::EventTap* tap = si::createEventTap(si::TapLocation::session, si::TapPlacement::headInsert,
                                         si::TapOptions::defaultTap, kMask, wrenly_tap_callback, nullptr);
  if (tap == nullptr) {
    report(WRENLY_EVENT_CAPTURE_STOPPED, WRENLY_STOPPED_NO_TAP);
    return nullptr;
  }
  si::RunLoopSource* source = si::eventTapSource(tap);
  si::RunLoop* loop = si::RunLoop::current();
  const bool added = loop != nullptr && loop->addSource(source) && loop->addSource(&*g_state.stopSource);
  g_state.tap.store(tap, std::memory_order_release);
  g_state.tapRunLoop.store(loop, std::memory_order_release);
  if (added) {
    si::enableEventTap(tap, true);
    loop->run();
  }
  if (loop != nullptr) {
    loop->removeSource(source);
    loop->removeSource(&*g_state.stopSource);
  }
  si::enableEventTap(tap, false);
  g_state.tap.store(nullptr, std::memory_order_release);
  g_state.tapRunLoop.store(nullptr, std::memory_order_release);
  si::releaseEventTap(tap);
  // A tap that never reached a running loop watched nothing: say so as a
  // tap that could not be made.
  if (!added) report(WRENLY_EVENT_CAPTURE_STOPPED, WRENLY_STOPPED_NO_TAP);
  return nullptr;
}

wrenly_status wrenly_init(wrenly_callback callback, void* context) {
  if (g_state.initialised.load(std::memory_order_acquire)) return WRENLY_BAD_STATE;
  g_state.binding.store(0);
  g_state.pressed.store(0);
  g_state.keyCapture.store(false);
  g_state.swallowed[0].store(0);
  g_state.swallowed[1].store(0);
  g_state.capturing.store(false);
  g_state.fd.store(-1);
  g_state.bytesWritten.store(0);
  g_state.byteCap.store(0);
  g_state.captureFault.store(0);
  g_state.queue = nullptr;
  g_state.buffers = {};
  g_state.path[0] = '\0';
  g_state.callback.store(callback, std::memory_order_release);
  g_state.context.store(context, std::memory_order_release);
  g_state.initialised.store(true, std::memory_order_release);
  // A process run may drive the stand-in session from a script.
  si::session_script::startFromEnvironment();
  return WRENLY_OK;
}

int32_t wrenly_shutdown(void) {
  if (!g_state.initialised.load(std::memory_order_acquire)) return 0;
  g_state.keyCapture.store(false, std::memory_order_release);
  releasePressedKey();
  g_state.binding.store(0, std::memory_order_release);
  si::session_script::noteUnbound();
  stopTapThread();
  g_state.capturing.store(false, std::memory_order_release);
  wrenly_capture_teardown();
  g_state.swallowed[0].store(0);
  g_state.swallowed[1].store(0);
  si::session_script::noteExit(si::Pasteboard::general().stringForType(si::kPasteboardTypeString));
  g_state.callback.store(nullptr, std::memory_order_release);
  g_state.context.store(nullptr, std::memory_order_release);
  g_state.initialised.store(false, std::memory_order_release);
  return 0;
}

const char* wrenly_backend_name(void) { return "macos"; }

wrenly_status wrenly_hotkey_register(uint32_t key_code, int32_t modifiers) {
  if (!g_state.initialised.load(std::memory_order_acquire)) return WRENLY_BAD_STATE;
  if (wrenly_binding_valid(key_code, modifiers) == 0) return WRENLY_INVALID;
  if (!trusted()) return WRENLY_PERMISSION_DENIED;
  g_state.binding.store(packBinding(key_code, modifiers), std::memory_order_release);
  g_state.pressed.store(0, std::memory_order_release);
  if (!g_state.tapThreadStarted && !startTapThread()) {
    g_state.binding.store(0, std::memory_order_release);
    return WRENLY_FAILED;
  }
  si::session_script::noteBinding(key_code, modifiers);
  return WRENLY_OK;
}

wrenly_status wrenly_keycapture_start(void) {
  if (!g_state.initialised.load(std::memory_order_acquire)) return WRENLY_BAD_STATE;
  if (!trusted()) return WRENLY_PERMISSION_DENIED;
  if (g_state.keyCapture.load(std::memory_order_acquire)) return WRENLY_OK;
  if (!g_state.tapThreadStarted && !startTapThread()) return WRENLY_FAILED;
  releasePressedKey();
  g_state.keyCapture.store(true, std::memory_order_release);
  return WRENLY_OK;
}

void wrenly_keycapture_stop(void) { g_state.keyCapture.store(false, std::memory_order_release); }

wrenly_status wrenly_paste(void) {
  if (!trusted()) return WRENLY_PERMISSION_DENIED;
  si::EventSource* source = si::createEventSource();
  if (source == nullptr) return WRENLY_FAILED;
  constexpr uint16_t kVirtualKeyV = 9;
  si::KeyEvent* down = si::createKeyboardEvent(source, kVirtualKeyV, true);
  si::KeyEvent* up = si::createKeyboardEvent(source, kVirtualKeyV, false);
  wrenly_status status = WRENLY_FAILED;
  if (down != nullptr && up != nullptr) {
    for (si::KeyEvent* e : {down, up}) {
      e->flags = kCommand;
      e->setIntegerField(si::EventField::eventSourceUserData, WRENLY_PASTE_MARKER);
    }
    si::postEvent(si::TapLocation::annotatedSession, *down);
    si::postEvent(si::TapLocation::annotatedSession, *up);
    status = WRENLY_OK;
  }
  if (down != nullptr) si::releaseEvent(down);
  if (up != nullptr) si::releaseEvent(up);
  si::releaseEventSource(source);
  return status;
}

wrenly_status wrenly_focus_context(char* app_name, size_t app_name_size, char* window_title, size_t window_title_size,
                                   char* selection, size_t selection_size) {
  writeCut(app_name, app_name_size, {});
  writeCut(window_title, window_title_size, {});
  writeCut(selection, selection_size, {});
  ax::FrontmostApplication front;
  const bool hasFront = ax::frontmostApplication(front);
  if (hasFront) writeCut(app_name, app_name_size, front.name.view());
  if (!trusted()) return WRENLY_PERMISSION_DENIED;
  if (!hasFront) return WRENLY_BAD_STATE;
  ax::Element* element = ax::createApplicationElement(front.pid);
  if (element == nullptr) return WRENLY_FAILED;
  si::OwnedBytes text;
  if (ax::focusedWindowTitle(element, text)) writeCut(window_title, window_title_size, text.view());
  if (ax::focusedSelectedText(element, text)) writeCut(selection, selection_size, text.view());
  ax::releaseElement(element);
  return WRENLY_OK;
}

int32_t wrenly_perm_accessibility(int32_t prompt) { return ax::isProcessTrusted(prompt != 0) ? 1 : 2; }

int32_t wrenly_perm_microphone(int32_t request) {
  switch (audio::authorizationStatus()) {
    case audio::Authorization::authorized:
      return 1;
    case audio::Authorization::notDetermined:
      if (request != 0) audio::requestAccess();
      return 0;
    default:
      return 2;
  }
}

wrenly_status wrenly_capture_start(const char* path, int32_t seconds) {
  if (!g_state.initialised.load(std::memory_order_acquire) || g_state.capturing.load(std::memory_order_acquire)) {
    return WRENLY_BAD_STATE;
  }
  if (path == nullptr || path[0] == '\0') return WRENLY_INVALID;
  const size_t pathLength = std::strlen(path);
  const audio::Authorization auth = audio::authorizationStatus();
  if (auth != audio::Authorization::authorized && auth != audio::Authorization::notDetermined) {
    return WRENLY_PERMISSION_DENIED;
  }
  // A take that reached its cap and was not stopped yet still holds its file
  // and queue: finish it (header patched) before the new one reuses them.
  wrenly_capture_teardown();
  // Longer than any path the system opens.
  if (pathLength >= kPathCapacity) return WRENLY_FAILED;

  // The take is the app's own file: never follow a link at its path, never
  // wait on a FIFO there.
  const auto opened = vorlin::root::openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!opened) return WRENLY_FAILED;
  const int fd = *opened;
  const auto header = waveHeader(0);
  // A take left by an earlier run may have wider permissions than a new one.
  if (::fchmod(fd, 0600) != 0 || writeAll(fd, header.data(), header.size()) != header.size()) {
    ::close(fd);
    return WRENLY_FAILED;
  }
  std::memcpy(g_state.path, path, pathLength + 1);
  g_state.fd.store(fd, std::memory_order_release);
  g_state.bytesWritten.store(0, std::memory_order_release);
  g_state.captureFault.store(0, std::memory_order_release);
  const uint64_t cap = seconds > 0 ? uint64_t{static_cast<uint32_t>(seconds)} * kBytesPerSecond : 0;
  g_state.byteCap.store(cap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cap), std::memory_order_release);

  audio::StreamFormat format;
  format.sampleRate = 16000.0;
  format.formatId = audio::kLinearPcm;
  format.formatFlags = audio::kFlagSignedInteger | audio::kFlagPacked;
  format.bytesPerPacket = 2;
  format.framesPerPacket = 1;
  format.bytesPerFrame = 2;
  format.channelsPerFrame = 1;
  format.bitsPerChannel = 16;
  audio::Queue* queue = nullptr;
  if (audio::newInputQueue(format, audioTrampoline, nullptr, &queue) != audio::kOk || queue == nullptr) {
    ::close(fd);
    g_state.fd.store(-1, std::memory_order_release);
    g_state.path[0] = '\0';
    return WRENLY_FAILED;
  }
  g_state.queue = queue;
  bool ok = true;
  for (audio::Buffer*& b : g_state.buffers) {
    ok = ok && audio::allocateBuffer(queue, kBufferBytes, &b) == audio::kOk &&
         audio::enqueueBuffer(queue, b) == audio::kOk;
  }
  g_state.capturing.store(true, std::memory_order_release);
  if (!ok || audio::start(queue) != audio::kOk) {
    g_state.capturing.store(false, std::memory_order_release);
    (void)teardownCapture(false);
    return WRENLY_FAILED;
  }
  return WRENLY_OK;
}

void wrenly_audio_input(void* queue_pointer, void* buffer_pointer) {
  auto* queue = static_cast<audio::Queue*>(queue_pointer);
  auto* buffer = static_cast<audio::Buffer*>(buffer_pointer);
  if (!g_state.capturing.load(std::memory_order_acquire)) return;
  const int fd = g_state.fd.load(std::memory_order_acquire);
  const uint32_t size = buffer->byteSize;
  if (fd >= 0 && size > 0) {
    // What reached the file is counted, so the header matches the data.
    errno = 0;
    const auto written = static_cast<uint32_t>(writeAll(fd, buffer->data, size));
    const int error = errno;
    const uint32_t before = g_state.bytesWritten.load(std::memory_order_acquire);
    g_state.bytesWritten.store(before > UINT32_MAX - written ? UINT32_MAX : before + written,
                               std::memory_order_release);
    if (written < size) {
      // The file holds only the start of what was said (a full disk, a
      // file-size limit): the take ends here, as a failure with its reason,
      // rather than go on as if whole.
      const int32_t fault = writeFault(error);
      g_state.captureFault.store(fault, std::memory_order_release);
      g_state.capturing.store(false, std::memory_order_release);
      (void)audio::stop(queue, false);
      report(WRENLY_EVENT_CAPTURE_STOPPED, fault);
      return;
    }
  }
  if (size >= 2) report(WRENLY_EVENT_INPUT_LEVEL, inputLevel(buffer->data, size));
  const uint32_t cap = g_state.byteCap.load(std::memory_order_acquire);
  if (cap == 0 || g_state.bytesWritten.load(std::memory_order_acquire) < cap) {
    (void)audio::enqueueBuffer(queue, buffer);
    return;
  }
  g_state.capturing.store(false, std::memory_order_release);
  (void)audio::stop(queue, false);
  report(WRENLY_EVENT_CAPTURE_STOPPED, WRENLY_STOPPED_CAP);
}

int32_t wrenly_capture_stop(void) {
  if (g_state.fd.load(std::memory_order_acquire) < 0 && g_state.queue == nullptr) return -3;
  g_state.capturing.store(false, std::memory_order_release);
  // The count once the queue has stopped: a buffer the audio thread was
  // writing as the flag went off is in the take, and in its length.
  const uint32_t bytes = teardownCapture(true);
  return static_cast<int32_t>(bytes / 32);
}

int32_t wrenly_capture_fault(void) { return g_state.captureFault.load(std::memory_order_acquire); }

void wrenly_capture_teardown(void) { (void)teardownCapture(true); }

wrenly_status wrenly_autostart_set(int32_t on, const char* executable_path) {
  si::OwnedBytes home;
  if (!si::property_list::homeFolder(home)) return WRENLY_FAILED;
  std::string_view base = home.view();
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  constexpr std::string_view kFolder = "/Library/LaunchAgents";
  constexpr std::string_view kFile = "/" WRENLY_BUNDLE_ID ".plist";
  char folder[kPathCapacity];
  char plist[kPathCapacity];
  if (base.size() + kFolder.size() + kFile.size() >= kPathCapacity) return WRENLY_FAILED;
  std::memcpy(folder, base.data(), base.size());
  std::memcpy(folder + base.size(), kFolder.data(), kFolder.size());
  const size_t folderLength = base.size() + kFolder.size();
  folder[folderLength] = '\0';
  std::memcpy(plist, folder, folderLength);
  std::memcpy(plist + folderLength, kFile.data(), kFile.size());
  plist[folderLength + kFile.size()] = '\0';

  if (on == 0) {
    struct stat st{};
    if (::lstat(plist, &st) != 0) return WRENLY_OK;
    return ::unlink(plist) == 0 || errno == ENOENT ? WRENLY_OK : WRENLY_FAILED;
  }

  si::OwnedBytes program;
  if (executable_path != nullptr && executable_path[0] != '\0') {
    if (!program.assign(std::string_view(executable_path))) return WRENLY_FAILED;
  } else if (!si::property_list::mainExecutablePath(program)) {
    return WRENLY_FAILED;
  }
  (void)vorlin::root::makePath(std::string_view(folder, folderLength), 0755);
  const std::string_view arguments[] = {program.view()};
  using si::property_list::Entry;
  using Kind = si::property_list::Value::Kind;
  const Entry entries[] = {
      {"Label", {Kind::string, WRENLY_BUNDLE_ID, false, {}}},
      {"ProgramArguments", {Kind::stringArray, {}, false, arguments}},
      {"RunAtLoad", {Kind::boolean, {}, true, {}}},
      {"KeepAlive", {Kind::boolean, {}, false, {}}},
      {"ProcessType", {Kind::string, "Interactive", false, {}}},
  };
  si::OwnedBytes xml;
  if (!si::property_list::writeXml(entries, xml)) return WRENLY_FAILED;
  return si::property_list::writeFileAtomically(plist, xml.view()) ? WRENLY_OK : WRENLY_FAILED;
}

wrenly_status wrenly_overlay_all_desktops(void) {
  if (!si::isMainThread()) return WRENLY_BAD_STATE;
  si::Application* app = si::Application::current();
  if (app == nullptr) return WRENLY_BAD_STATE;
  constexpr int64_t kFloatingLevel = 3;
  constexpr uint64_t kJoinAllSpaces = 1, kFullScreenAuxiliary = 0x100;
  bool any = false;
  for (size_t i = 0; si::Window* w = app->windowAt(i); ++i) {
    if (w->level != kFloatingLevel || !w->ignoresMouseEvents) continue;
    any = true;
    const uint64_t wanted = w->collectionBehavior | kJoinAllSpaces | kFullScreenAuxiliary;
    if (wanted != w->collectionBehavior) w->collectionBehavior = wanted;
  }
  return any ? WRENLY_OK : WRENLY_BAD_STATE;
}

}  // extern "C"
