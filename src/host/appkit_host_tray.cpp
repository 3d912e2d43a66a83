// The status item in the menu bar: its button, its menu and the choice of
// an entry, which reaches the runtime through the tray callback.
#include <memory>

#include "host/appkit_host.hpp"
#include "standin/session_script.hpp"

namespace vorlin::host {
namespace {

// The title shown when the application name gives none.
constexpr std::string_view kFrameworkFallbackTitle = "V";
// The size of a status item's image, in points.
constexpr double kTrayIconPoints = 18;

// Bytes of the UTF-8 sequence that starts `text`, 1 for a stray byte.
size_t firstCharacterBytes(std::string_view text) noexcept {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return n <= text.size() ? n : 1;
}

// A button without image never stays without text: the fallback title
// stands in for an empty one.
void applyTitle(standin::StatusItem& item, std::string_view title, std::string_view fallback) noexcept {
  const std::string_view shown = title.empty() && !item.hasImage ? fallback : title;
  if (!item.title.assign(shown)) item.title.clear();
}

}  // namespace

std::string_view VorlinAppKitHost::fallbackTrayTitle() const noexcept {
  const std::string_view name = appName_.view();
  if (name.empty()) return kFrameworkFallbackTitle;
  return name.substr(0, firstCharacterBytes(name));
}

void VorlinAppKitHost::trayMenuItemClicked(void* host, uint32_t itemId) noexcept {
  auto* self = static_cast<VorlinAppKitHost*>(host);
  if (self->trayCallback_ != nullptr) self->trayCallback_(self->trayContext_, itemId);
}

void VorlinAppKitHost::createTray(std::optional<std::string_view> iconPath, std::optional<std::string_view> title,
                                  std::optional<std::string_view> tooltip) noexcept {
  // The new item never inherits the old one's menu.
  removeTray();
  standin::StatusItem* item = app_->addStatusItem();
  if (item == nullptr) return;
  statusItem_ = item;
  item->length = title ? standin::StatusItem::Length::variable : standin::StatusItem::Length::square;
  if (iconPath) {
    // Loaded here, on the main thread, as the item's image is; a file that
    // does not load leaves the button without one.
    const std::unique_ptr<standin::Image> image(standin::loadImageFromFile(*iconPath));
    if (image != nullptr && item->imagePath.assign(*iconPath)) {
      item->image = std::move(*image);
      item->hasImage = true;
      // Drawn in the menu bar's own colours, at the menu bar's icon size,
      // whatever its pixel size.
      item->imageIsTemplate = true;
      item->imageWidth = item->imageHeight = kTrayIconPoints;
    }
  }
  applyTitle(*item, title.value_or(std::string_view{}), fallbackTrayTitle());
  if (tooltip && !item->toolTip.assign(*tooltip)) item->toolTip.clear();
  item->action = &VorlinAppKitHost::trayMenuItemClicked;
  item->target = this;
  standin::session_script::noteTrayTitle(item->title.view());
}

void VorlinAppKitHost::updateTrayMenu(const uint32_t* itemIds, const char* const* labelPtrs, const uint64_t* labelLens,
                                      const uint32_t* separators, const uint32_t* enabled, uint64_t count) noexcept {
  standin::StatusItem* item = statusItem_;
  if (item == nullptr) return;
  const size_t kept =
      count < standin::StatusItem::kMenuCapacity ? static_cast<size_t>(count) : standin::StatusItem::kMenuCapacity;
  for (size_t i = 0; i < kept; ++i) {
    standin::StatusMenuEntry& e = item->menu[i];
    e.separator = separators != nullptr && separators[i] != 0;
    e.tag = itemIds != nullptr ? itemIds[i] : 0;
    e.enabled = enabled != nullptr && enabled[i] != 0;
    const std::string_view label = labelPtrs != nullptr
                                       ? decodeText(labelPtrs[i], labelLens != nullptr ? labelLens[i] : 0).value_or("")
                                       : std::string_view{};
    if (e.separator || !e.title.assign(label)) e.title.clear();
  }
  for (size_t i = kept; i < item->menuCount; ++i) item->menu[i] = standin::StatusMenuEntry{};
  item->menuCount = kept;
  item->hasMenu = true;
  standin::session_script::noteTrayMenu(std::span<const standin::StatusMenuEntry>(item->menu, kept));
}

void VorlinAppKitHost::updateTrayTitle(std::string_view title) noexcept {
  standin::StatusItem* item = statusItem_;
  if (item == nullptr) return;
  applyTitle(*item, title, fallbackTrayTitle());
  item->length = item->title.empty() ? standin::StatusItem::Length::square : standin::StatusItem::Length::variable;
  standin::session_script::noteTrayTitle(item->title.view());
}

void VorlinAppKitHost::removeTray() noexcept {
  if (statusItem_ == nullptr) return;
  app_->removeStatusItem(statusItem_);
  statusItem_ = nullptr;
}

}  // namespace vorlin::host
