/*
 * Builds a dock icon from image bytes on a detached thread and hands the pixels to the host. The
 * starter allocates the argument block and the thread frees it; a failed build ends the thread
 * with the icon left as it was, and the starter's caller is not told.
 */
#include "vorlin/runner/app_icon_thread.hpp"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>

#include "host/vorlin_appkit.h"
#include "vorlin/raster/app_icon.hpp"
#include "vorlin/root/thread.hpp"

namespace vorlin::root {
namespace {

inline constexpr size_t kAppIconStackBytes = size_t(16) << 20;
inline constexpr size_t kAppIconGuardBytes = 4096;

bool iconFileExists(std::string_view path) noexcept {
  // A path over 1023 bytes would leave no room for the terminator, so it counts as missing.
  if (path.empty() || path.size() > 1023) return false;
  char z[1024];
  std::memcpy(z, path.data(), path.size());
  z[path.size()] = '\0';
  struct stat st {};
  return stat(z, &st) == 0;
}

}  // namespace

void appIconThreadMain(AppIconThreadArgs* args) noexcept {
  const std::unique_ptr<AppIconThreadArgs> owned(args);
  if (owned == nullptr) return;
  auto icon = app_icon::buildDockIcon(owned->imageData);
  if (!icon) return;
  vorlin_appkit_set_dock_icon_rgba(owned->host, icon->bytes.data(), icon->width, icon->height);
}

bool shouldStartAppIconThread(std::string_view iconPath, std::string_view executablePath) noexcept {
  if (iconFileExists(iconPath)) return false;
  return executablePath.find(".app/Contents/MacOS/") == std::string_view::npos;
}

bool startAppIconThread(void* host, std::span<const uint8_t> imageData) noexcept {
  auto* args = new (std::nothrow) AppIconThreadArgs{host, imageData};
  if (args == nullptr) return false;
  auto thread = spawnThread(kAppIconStackBytes, kAppIconGuardBytes, [args] { appIconThreadMain(args); });
  if (!thread) {
    // The lambda never ran, so the block still belongs to this function.
    delete args;
    return false;
  }
  thread->detach();
  return true;
}

}  // namespace vorlin::root
