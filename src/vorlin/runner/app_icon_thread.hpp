#pragma once
// The icon thread: makes the built-in image the application's Dock icon off
// the main thread, so that start-up never waits for it. It shares nothing
// with the runtime, takes no lock of its own and reports nothing; whatever
// fails, the Dock keeps its default icon.
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin::root {

// The thread's one argument, freed by the thread before it ends.
struct AppIconThreadArgs {
  void* host = nullptr;
  // The PNG image data to decode: the built-in image's unless a test
  // hands its own.
  std::span<const uint8_t> imageData{};
};

// The thread body: builds the Dock image, hands it to the host through
// vorlin_appkit_set_dock_icon_rgba (which copies it before it returns),
// frees every buffer and `args` on every path.
void appIconThreadMain(AppIconThreadArgs* args) noexcept;

// The thread is not started when the icon path (1 to 1023 bytes) names a
// file that exists, the host then showing that file, or when the
// executable lies inside an application bundle, whose own icon the Dock
// shows.
[[nodiscard]] bool shouldStartAppIconThread(std::string_view iconPath, std::string_view executablePath) noexcept;

// Starts the thread detached (16 MiB stack, 4096-byte guard) on `host`;
// false when the argument record or the thread cannot be had, nothing then
// being left behind.
bool startAppIconThread(void* host, std::span<const uint8_t> imageData) noexcept;

}  // namespace vorlin::root
