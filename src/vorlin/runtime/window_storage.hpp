#pragma once
// The runtime's window registry: 16 window slots.
#include <cstdint>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::window_storage {

inline constexpr size_t kMaxWindows = 16;

struct RuntimeWindow {
  uint64_t id = 0;
  FixedBytes<64> label;
  FixedBytes<128> title;
  platform::types::Rect frame{};
  float scale = 1.0f;
  bool open = false;
  bool focused = false;
  bool hidden = false;
  bool activateOnShow = true;
  platform::types::Rect mainWebViewFrame{};
  bool mainWebViewFrameSet = false;
  double mainWebViewZoom = 1.0;
  int32_t mainWebViewLayer = 0;
  bool mainWebViewFocused = false;
  bool hasWebContent = false;
};

struct RuntimeWindowStorage {
  // Records whether the application is the active one.
  [[nodiscard]] static Status setAppActive(Runtime& runtime, bool active) noexcept;
};

}  // namespace vorlin::runtime::window_storage
