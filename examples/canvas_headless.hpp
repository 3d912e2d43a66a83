#pragma once
// The headless platform with a runtime, its main window (id 1) and one canvas
// view "canvas" filling it: what the canvas tool's present, screenshot and
// view commands drive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::canvas_headless {

inline constexpr uint64_t kWindowId = 1;
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kViewLabel = "canvas";

class HeadlessCanvas {
 public:
  HeadlessCanvas() = default;
  HeadlessCanvas(const HeadlessCanvas&) = delete;
  HeadlessCanvas& operator=(const HeadlessCanvas&) = delete;
  ~HeadlessCanvas();

  // The platform made with `config`, the runtime over it, the window and a
  // canvas view of `width` × `height` points; an error when one cannot be
  // made. Once only.
  [[nodiscard]] Status open(const platform::null_platform::NullPlatform::Config& config, float width,
                            float height) noexcept;

  [[nodiscard]] platform::null_platform::NullPlatform& platform() noexcept { return *np_; }
  [[nodiscard]] runtime::Runtime& runtime() noexcept { return *rt_; }
  [[nodiscard]] size_t viewIndex() const noexcept { return view_; }
  [[nodiscard]] runtime::view::RuntimeView& view() noexcept { return rt_->views[view_]; }

 private:
  platform::null_platform::NullPlatform* np_ = nullptr;
  runtime::Runtime* rt_ = nullptr;
  size_t view_ = 0;
};

}  // namespace vorlin::canvas_headless
