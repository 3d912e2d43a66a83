#pragma once
// An application's scene: the windows it declares, each with its docked
// views, and its window chrome items. The records borrow the application's
// storage; they are read while the call that received them runs.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/platform/types.hpp"

namespace vorlin::runtime {

using platform::types::ViewKind;

enum class ShellDock : uint8_t { top = 0, right = 1, bottom = 2, left = 3 };
enum class ShellAxis : uint8_t { horizontal = 0, vertical = 1 };

// The surface settings a shell view may declare; absent ones take the
// defaults metal, bgra8_unorm, timer, opaque, srgb and vsync on. The backend
// is counted 0 none, 1 metal, 2 software here.
struct ShellGpuSurfaceOptions {
  std::optional<uint8_t> backend{};
  std::optional<uint8_t> pixelFormat{};
  std::optional<uint8_t> presentMode{};
  std::optional<uint8_t> alphaMode{};
  std::optional<uint8_t> colorSpace{};
  std::optional<bool> vsync{};

  [[nodiscard]] bool anyPresent() const noexcept {
    return backend || pixelFormat || presentMode || alphaMode || colorSpace || vsync;
  }
  // The runtime's descriptor: defaults filled in, the backend renumbered.
  [[nodiscard]] platform::types::GpuSurfaceOptions resolve() const noexcept;
};

// One declared view. "main" of kind webview stands for the window's main web view.
struct ShellView {
  std::string_view label{};
  std::optional<std::string_view> parent{};
  ViewKind kind = ViewKind::stack;
  std::optional<std::string_view> command{};
  std::optional<std::string_view> url{};
  std::optional<std::string_view> role{};
  std::optional<std::string_view> accessibilityLabel{};
  std::optional<std::string_view> text{};  // absent: the role
  std::optional<float> x{}, y{};
  std::optional<float> width{}, height{};
  std::optional<float> minWidth{}, minHeight{}, maxWidth{}, maxHeight{};
  int32_t layer = 0;
  bool visible = true;
  bool enabled = true;
  bool fill = false;  // take the free space
  std::optional<ShellAxis> axis{};  // how children flow; absent: horizontal
  bool docked = false;
  ShellDock dock = ShellDock::top;
  ShellGpuSurfaceOptions gpuSurface{};
};

// One declared window; the first of a scene is the main window.
struct ShellWindow {
  std::string_view label{};
  std::optional<std::string_view> title{};
  std::span<const ShellView> views{};
  float width = 0, height = 0;
  std::optional<float> x{}, y{};
  float minWidth = 0, minHeight = 0;
  bool resizable = true;
  bool restoreFrame = false;
  uint8_t titlebarStyle = 0;  // 2 bits
  bool transparent = false;
  bool alwaysOnTop = false;
  bool clickThrough = false;
  bool activateOnShow = true;
  bool hideOnClose = false;
};

struct ShellChromeItem {
  std::string_view command{};
  std::string_view title{};
  std::string_view icon{};  // may be empty
};

inline constexpr size_t kMaxSceneWindows = 16;
inline constexpr size_t kMaxShellViews = 128;
inline constexpr size_t kMinChromeItems = 2;
inline constexpr size_t kMaxChromeItems = 5;

// What an application's scene_fn produces.
struct AppScene {
  std::span<const ShellWindow> windows{};
  std::span<const ShellChromeItem> chromeItems{};
  std::optional<ShellChromeItem> chromeAction{};
};

}  // namespace vorlin::runtime
