// The status item of the application loop: installed once at the first
// frame, then kept in step with the app's declaration after every rebuild.
// Two hashes stand for what was last sent or attempted, so an unchanged
// declaration costs the hashing and no platform call.
#include <cstring>
#include <optional>

#include "vorlin/app/support.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/validation.hpp"

namespace vorlin::runtime::ui_app {
namespace {

constexpr size_t kTrayTitleLimit = 64;
constexpr size_t kTrayIconPathLimit = 4096;
constexpr size_t kTrayTooltipLimit = 256;

bool hasNul(std::string_view t) noexcept { return t.find('\0') != std::string_view::npos; }

// The menu's bytes on their way into the hash: a menu that fits the buffer
// (a few dozen items of everyday labels) is hashed in one call over it; a
// larger one streams through, which gives the same value.
class MenuHashBytes {
 public:
  void bytes(const void* p, size_t len) noexcept {
    if (len == 0) return;
    if (len > sizeof buf_ - n_) {
      flush();
      if (len > sizeof buf_) {
        stream_->update(std::span<const uint8_t>(static_cast<const uint8_t*>(p), len));
        return;
      }
    }
    std::memcpy(buf_ + n_, p, len);
    n_ += len;
  }
  void u64(uint64_t v) noexcept {
    uint8_t b[8];
    storeU64LE(b, v);
    bytes(b, sizeof b);
  }
  void u32(uint32_t v) noexcept {
    uint8_t b[4];
    storeU32LE(b, v);
    bytes(b, sizeof b);
  }
  void text(std::string_view t) noexcept {
    u64(t.size());
    bytes(t.data(), t.size());
  }
  [[nodiscard]] uint64_t final() noexcept {
    if (!stream_) return wyhash(std::span<const uint8_t>(buf_, n_), kTrayMenuHashSeed);
    flush();
    return stream_->final();
  }

 private:
  void flush() noexcept {
    if (!stream_) stream_.emplace(kTrayMenuHashSeed);
    stream_->update(std::span<const uint8_t>(buf_, n_));
    n_ = 0;
  }

  std::optional<Wyhash> stream_;
  uint8_t buf_[4096];
  size_t n_ = 0;
};

// The mirror the flow maps a chosen item's id through; only a menu the
// platform took is written here.
void mirrorMenu(Runtime& rt, std::span<const TrayMenuItem> items) noexcept {
  rt.statusItems.clear();
  for (const TrayMenuItem& item : items) {
    if (rt.statusItems.full()) break;
    StatusItemEntry& e = *rt.statusItems.appendSlot();
    (void)e.label.assign(item.label);
    (void)e.command.assign(item.command);
    e.itemId = item.itemId;
    e.separator = item.separator;
    e.enabled = item.enabled;
  }
}

[[nodiscard]] Status checkTitle(std::string_view title) noexcept {
  if (title.size() > kTrayTitleLimit) return fail(ErrorName::TrayFieldTooLarge);
  if (hasNul(title)) return fail(ErrorName::InvalidTrayOptions);
  return {};
}

void reconcileTitle(Runtime& rt, UiAppState& state, std::string_view title) noexcept {
  const uint64_t hash = hashTrayTitle(title);
  if (hash == state.titleHash) return;
  state.titleHash = hash;
  if (state.titleUpdatesUnsupported) return;
  const auto& s = rt.options.platform.services;
  Status sent = checkTitle(title);
  if (sent) {
    sent = s.updateTrayTitle != nullptr ? s.updateTrayTitle(s.context, title) : fail(ErrorName::UnsupportedService);
  }
  if (sent) {
    (void)rt.statusItemTitle.assign(title);
    return;
  }
  Line<256> line;
  if (sent.error() == ErrorName::UnsupportedService) {
    // Said once: the title stays as installed for the rest of the run.
    state.titleUpdatesUnsupported = true;
    line.text(
            "status item title updates unsupported on this platform: the menu keeps updating, the button title "
            "stays \"")
        .text(title)
        .text("\"-era static");
  } else {
    line.text("status item title update failed: ").text(errorNameText(sent.error()));
  }
  warn(line.view());
}

[[nodiscard]] Status sendMenu(Runtime& rt, std::span<const TrayMenuItem> items) noexcept {
  VORLIN_TRY(validation::validateTrayMenuItems(items));
  const auto& s = rt.options.platform.services;
  if (s.updateTrayMenu == nullptr) return fail(ErrorName::UnsupportedService);
  return s.updateTrayMenu(s.context, items);
}

void reconcileMenu(Runtime& rt, UiAppState& state, std::span<const TrayMenuItem> items) noexcept {
  const uint64_t hash = hashTrayMenu(items);
  if (hash == state.menuHash) return;
  state.menuHash = hash;
  if (auto sent = sendMenu(rt, items); !sent) {
    // The mirror keeps the menu the platform still shows.
    Line<192> line;
    warn(line.text("status item menu update failed: ")
             .text(errorNameText(sent.error()))
             .text(" (items must carry unique non-zero ids and validated command names)")
             .view());
    return;
  }
  mirrorMenu(rt, items);
}

}  // namespace

uint64_t hashTrayMenu(std::span<const TrayMenuItem> items) noexcept {
  MenuHashBytes h;
  h.u64(items.size());
  for (const TrayMenuItem& item : items) {
    h.u32(item.itemId);
    h.text(item.label);
    h.text(item.command);
    const uint8_t flags[2] = {static_cast<uint8_t>(item.separator), static_cast<uint8_t>(item.enabled)};
    h.bytes(flags, sizeof flags);
  }
  return h.final();
}

uint64_t hashTrayTitle(std::string_view title) noexcept { return wyhash(title, kTrayTitleHashSeed); }

Status installStatusItem(Runtime& rt, std::string_view iconPath, std::string_view title, std::string_view tooltip,
                         std::span<const TrayMenuItem> items) noexcept {
  if (iconPath.size() > kTrayIconPathLimit || title.size() > kTrayTitleLimit || tooltip.size() > kTrayTooltipLimit) {
    return fail(ErrorName::TrayFieldTooLarge);
  }
  if (hasNul(iconPath) || hasNul(title) || hasNul(tooltip)) return fail(ErrorName::InvalidTrayOptions);
  VORLIN_TRY(validation::validateTrayMenuItems(items));
  const auto& s = rt.options.platform.services;
  if (s.createTray == nullptr) return fail(ErrorName::UnsupportedService);
  VORLIN_TRY(s.createTray(s.context, platform::types::TrayOptions{iconPath, title, tooltip, items}));
  mirrorMenu(rt, items);
  (void)rt.statusItemTitle.assign(title);
  rt.statusItemPresent = true;
  return {};
}

void reconcileStatusItem(Runtime& rt, UiAppState& state, std::string_view title,
                         std::span<const TrayMenuItem> items) noexcept {
  if (!state.statusInstalled) return;
  reconcileTitle(rt, state, title);
  reconcileMenu(rt, state, items);
}

}  // namespace vorlin::runtime::ui_app
