#pragma once
// The runtime's window registry: 16 window slots in creation order, without
// gaps, holding live and closed windows with their web source and the state
// of their main web view.
#include <cstdint>
#include <optional>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::window_storage {

using platform::types::Rect;
using platform::types::WindowInfo;
using platform::types::WindowSource;

using platform::types::kMaxWindows;
inline constexpr size_t kWindowLabelBytes = 64;
inline constexpr size_t kWindowTitleBytes = 128;
inline constexpr size_t kSourceContentBytes = 65536;
inline constexpr size_t kSourcePathBytes = 4096;
inline constexpr Rect kDefaultWindowFrame{0, 0, 720, 480};

// How a window takes web content when it is created.
enum class WindowSourceMode : uint8_t {
  required = 0,  // its own source, else the default one, else MissingWindowSource
  optional = 1,  // its own source, else the default one, which may be absent
  none = 2,      // no web content; reloading skips the window
};

// A WindowSource whose strings live in buffers of its own.
struct OwnedWindowSource {
  FixedBytes<kSourceContentBytes> content;
  FixedBytes<kSourcePathBytes> assetRoot;
  FixedBytes<kSourcePathBytes> entry;
  FixedBytes<kSourcePathBytes> origin;
  bool spaFallback = false;
  bool assetOptions = false;
  platform::types::WindowSourceKind kind = platform::types::WindowSourceKind::html;

  // WindowSourceTooLarge (and nothing changed) when a string outgrows its buffer.
  [[nodiscard]] static Status checkFits(const WindowSource& source) noexcept;
  [[nodiscard]] Status assign(const WindowSource& source) noexcept;
  void clear() noexcept;
  // Borrows this record's buffers.
  [[nodiscard]] WindowSource view() const noexcept;
};

struct RuntimeWindow {
  uint64_t id = 0;
  FixedBytes<kWindowLabelBytes> label;
  FixedBytes<kWindowTitleBytes> title;
  Rect frame = kDefaultWindowFrame;
  float scale = 1.0f;
  bool open = true;
  bool focused = false;
  bool hidden = false;
  uint64_t creationNumber = 0;
  OwnedWindowSource source;
  bool hasSource = false;
  FixedBytes<kWindowLabelBytes> mainWebViewParent;
  bool hasMainWebViewParent = false;
  double mainWebViewZoom = 1.0;
  Rect mainWebViewFrame = kDefaultWindowFrame;
  int32_t mainWebViewLayer = 0;
  bool followsAppSource = false;
  WindowSourceMode sourceMode = WindowSourceMode::optional;
  bool activateOnShow = true;
  bool mainWebViewFrameSet = false;
  bool mainWebViewFocused = false;

  // Back to the defaults without touching more than the used bytes of the
  // buffers (a slot is large; it is reset in place, never rebuilt).
  void reset() noexcept;
  // Takes every field of `other`, its strings copied into this slot's buffers.
  void copyFrom(const RuntimeWindow& other) noexcept;
  [[nodiscard]] std::optional<WindowSource> sourceView() const noexcept {
    if (!hasSource) return std::nullopt;
    return source.view();
  }
};

// The request to create a window.
struct WindowOptions {
  uint64_t id = 0;  // 0: the next free id
  std::string_view label{};
  std::string_view title{};
  std::optional<WindowSource> source{};
  Rect frame = kDefaultWindowFrame;
  float minWidth = 0, minHeight = 0;  // not above 0: no minimum
  bool resizable = true;
  bool restoreFrame = false;
  uint8_t titlebarStyle = 0;  // 0 standard, 1 hidden inset, 2 hidden inset tall, 3 chromeless
  bool deferShow = false;
  bool transparent = false;
  bool alwaysOnTop = false;
  bool clickThrough = false;
  bool activateOnShow = true;
  bool hideOnClose = false;
};

// The head of a slot as creation reports it; label and title borrow the
// slot's buffers and are valid until the table changes.
[[nodiscard]] WindowInfo windowInfo(const RuntimeWindow& window) noexcept;

// Takes the next slot without asking the platform. WindowLimitReached,
// InvalidWindowOptions (empty label), NoSpaceLeft (label over 64 or title
// over 128 bytes), WindowSourceTooLarge. A failure leaves the table as it was.
[[nodiscard]] Result<size_t> reserveWindow(Runtime& runtime, uint64_t id, std::string_view label,
                                           std::string_view title, const WindowSource* source, bool followsAppSource,
                                           WindowSourceMode mode) noexcept;

// Reserves a slot, creates the window through the platform, focuses it and
// loads its source. A failure leaves no slot behind, and a window the
// platform already made is closed there again.
[[nodiscard]] Result<WindowInfo> createWindowWithSourceMode(Runtime& runtime, const WindowOptions& options,
                                                            bool followsAppSource, WindowSourceMode mode) noexcept;

// The first slot (closed ones included) with exactly these label bytes.
[[nodiscard]] std::optional<size_t> findWindowIndexByLabel(const Runtime& runtime, std::string_view label) noexcept;
// The first slot with this id.
[[nodiscard]] std::optional<size_t> findWindowIndexById(const Runtime& runtime, uint64_t id) noexcept;

// Drops one slot and the window's shell layout; later slots move down.
// Views of the window are left to removeWindowRuntimeViews.
void removeWindowAt(Runtime& runtime, size_t index) noexcept;

// Stores the window's focus and the window-active flag of its views.
// WindowNotFound for an index past the table.
[[nodiscard]] Status setWindowFocused(Runtime& runtime, size_t index, bool focused) noexcept;

// Records whether the application is the active one and updates every
// view's window-active flag.
[[nodiscard]] Status setAppActive(Runtime& runtime, bool active) noexcept;

}  // namespace vorlin::runtime::window_storage
