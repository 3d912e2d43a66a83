#pragma once
// The effects handle: the one place through which an application's update
// starts work that must not run inside the update (child processes, files,
// timers, clipboard, wall-clock reads) and through which the results come
// back as the application's own messages, in one global order.
//
// `Effects<Msg>` is a thin typed face over `EffectsCore`, which does all the
// work: it only converts typed Msg constructors to and from their erased
// form. The record is large (its rings and slots are arrays inside it), so it
// is created in place in page-allocated memory, never on the stack.
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorlin/effects/core.hpp"

namespace vorlin::runtime::effects {

template <class Msg>
class Effects {
 public:
  // Msg constructors: plain functions that turn one result record into one
  // application message, called on the main thread during a drain.
  using LineMsg = Msg (*)(const LineResult*);
  using ExitMsg = Msg (*)(const ExitResult*);
  using FileMsg = Msg (*)(const FileResult*);
  using ClipboardMsg = Msg (*)(const ClipboardResult*);
  using TimerMsg = Msg (*)(const TimerResult*);
  using ChannelMsg = Msg (*)(const ChannelEvent*);
  using VideoMsg = Msg (*)(const VideoEvent*);
  using ImageMsg = Msg (*)(const ImageResult*);
  using PtyMsg = Msg (*)(const PtyEvent*);

  struct SpawnOptions {
    uint64_t key = 0;
    std::span<const std::string_view> argv{};  // program first; 1..16 entries, at most 2048 bytes in all
    std::string_view stdin{};                  // at most 262,144 bytes; empty: the null device
    uint64_t max_output_bytes = 4096;          // 1..262,144: the longest line kept in line mode
    LineMsg line_msg = nullptr;
    ExitMsg exit_msg = nullptr;
    bool collect_output = false;  // whole stdout (up to 512 KiB) and a stderr tail with the exit
    // When set, a session journal keeps the output as this rewrites a copy of it.
    void (*journal_mask)(std::span<char> output) noexcept = nullptr;
  };

  struct TimerOptions {
    uint64_t key = 0;
    uint64_t interval_ms = 0;
    TimerMsg msg = nullptr;
    bool repeat = false;
  };

  template <class F>
  static ErasedCtor erase(F f) noexcept {
    return reinterpret_cast<ErasedCtor>(f);
  }

  void spawn(const SpawnOptions& o) noexcept {
    CoreSpawnOptions c;
    c.key = o.key;
    c.argv = o.argv;
    c.stdin = o.stdin;
    c.max_output_bytes = o.max_output_bytes;
    c.line_msg = erase(o.line_msg);
    c.exit_msg = erase(o.exit_msg);
    c.collect_output = o.collect_output;
    c.journal_mask = o.journal_mask;
    core_.spawn(c);
  }
  void startFile(uint64_t key, bool write, std::string_view path, std::string_view data, FileMsg msg) noexcept {
    core_.startFile(key, write, path, data, erase(msg));
  }
  void startTimer(const TimerOptions& o) noexcept { core_.startTimer({o.key, o.interval_ms, erase(o.msg), o.repeat}); }
  void cancelTimer(uint64_t key) noexcept { core_.cancelTimer(key); }
  [[nodiscard]] std::optional<size_t> findActiveTimerIndex(uint64_t key) const noexcept {
    return core_.findActiveTimerIndex(key);
  }
  void startClipboard(uint64_t key, bool write, std::string_view text, ClipboardMsg msg) noexcept {
    core_.startClipboard(key, write, text, erase(msg));
  }
  [[nodiscard]] int64_t wallMs() noexcept { return core_.wallMs(); }
  // A synchronous host call whose answer the journal keeps (see
  // EffectsCore::hostAnswer): `call` is invoked with no argument, or with
  // `bytes` when it takes a span, and gives the answer.
  template <class F>
  [[nodiscard]] int32_t hostAnswer(uint64_t key, F&& call, int32_t missing, std::span<uint8_t> bytes = {}) noexcept {
    using Call = std::remove_reference_t<F>;
    const EffectsCore::HostCall trampoline = [](void* context, std::span<uint8_t> b) noexcept -> int32_t {
      if constexpr (std::is_invocable_v<Call&, std::span<uint8_t>>) {
        return (*static_cast<Call*>(context))(b);
      } else {
        return (*static_cast<Call*>(context))();
      }
    };
    return core_.hostAnswer(key, trampoline, const_cast<void*>(static_cast<const void*>(&call)), bytes, missing);
  }
  // Opens a channel whose producer reference any thread may post through;
  // an open that cannot be served answers with one rejected event instead.
  [[nodiscard]] std::optional<ChannelProducer> openChannel(uint64_t key, ChannelMsg msg) noexcept {
    return core_.openChannel(key, erase(msg));
  }
  void cancel(uint64_t key) noexcept { core_.cancel(key); }
  // Loads the app's one video into a media surface; a refused or failed
  // load answers with one event, a successful one with the platform's "loaded".
  void loadVideo(VideoLoadRequest request, VideoMsg msg) noexcept {
    request.msg = erase(msg);
    core_.loadVideo(request);
  }
  void seekVideo(uint64_t positionMs) noexcept { core_.seekVideo(positionMs); }
  // Window and quit requests, passed to the application runtime's windows.
  bool showWindow(std::string_view label) noexcept { return core_.showWindow(label); }
  bool minimizeWindow(std::string_view label) noexcept { return core_.minimizeWindow(label); }
  bool closeWindow(std::string_view label) noexcept { return core_.closeWindow(label); }
  bool quitApp() noexcept { return core_.quitApp(); }
  // Canvas images drawn by id: RGBA8 rows, encoded bytes the platform
  // decodes, and removal (whether the id was registered).
  [[nodiscard]] Status registerImage(int64_t imageId, uint64_t width, uint64_t height,
                                     std::span<const uint8_t> rgba) noexcept {
    return core_.registerCanvasImage(imageId, width, height, rgba.data(), rgba.size());
  }
  [[nodiscard]] Result<CanvasImageSize> registerImageBytes(int64_t imageId, std::span<const uint8_t> bytes) noexcept {
    return core_.registerCanvasImageBytes(imageId, bytes.data(), bytes.size());
  }
  [[nodiscard]] Result<bool> unregisterImage(int64_t imageId) noexcept { return core_.unregisterCanvasImage(imageId); }

  // Delivers at most one message within the drain's bounds; `out` is empty
  // when nothing more qualifies.
  void takeMsgWithin(std::optional<Msg>& out, DeliveryBounds& bounds) noexcept {
    out.reset();
    Delivery d;
    if (!core_.takeWithin(d, bounds)) return;
    build(out, d);
  }
  [[nodiscard]] bool hasPending() const noexcept { return core_.hasPending(); }
  [[nodiscard]] bool keyOccupiedUntilDelivery(uint64_t key) const noexcept {
    return core_.keyOccupiedUntilDelivery(key);
  }
  [[nodiscard]] DeliveryBounds deliveryBounds() const noexcept { return core_.deliveryBounds(); }

  // The message of a tick of effect timer slot `slot`, when it produces one.
  [[nodiscard]] std::optional<Msg> timerTick(size_t slot, uint64_t timestampNs) noexcept {
    ErasedCtor ctor = nullptr;
    TimerResult r;
    if (!core_.timerTick(slot, timestampNs, ctor, r)) return std::nullopt;
    return reinterpret_cast<TimerMsg>(ctor)(&r);
  }

  void deinit() noexcept { core_.deinit(); }

  EffectsCore& core() noexcept { return core_; }
  const EffectsCore& core() const noexcept { return core_; }

 private:
  static void build(std::optional<Msg>& out, const Delivery& d) noexcept {
    switch (d.kind) {
      case EffectResultKind::line:
        out.emplace(reinterpret_cast<LineMsg>(d.msg)(&d.line));
        return;
      case EffectResultKind::exit:
        out.emplace(reinterpret_cast<ExitMsg>(d.msg)(&d.exit));
        return;
      case EffectResultKind::file:
        out.emplace(reinterpret_cast<FileMsg>(d.msg)(&d.file));
        return;
      case EffectResultKind::clipboard:
        out.emplace(reinterpret_cast<ClipboardMsg>(d.msg)(&d.clipboard));
        return;
      case EffectResultKind::timer:
        out.emplace(reinterpret_cast<TimerMsg>(d.msg)(&d.timer));
        return;
      case EffectResultKind::channel:
        out.emplace(reinterpret_cast<ChannelMsg>(d.msg)(&d.channel));
        return;
      case EffectResultKind::video:
        out.emplace(reinterpret_cast<VideoMsg>(d.msg)(&d.video));
        return;
      case EffectResultKind::image:
        out.emplace(reinterpret_cast<ImageMsg>(d.msg)(&d.image));
        return;
      case EffectResultKind::pty:
        out.emplace(reinterpret_cast<PtyMsg>(d.msg)(&d.pty));
        return;
      default:
        return;
    }
  }

  EffectsCore core_;
};

}  // namespace vorlin::runtime::effects
