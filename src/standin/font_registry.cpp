#include "standin/font_registry.hpp"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

#include "standin/session_script.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::standin::font_registry {
namespace {

// A face registered once: its own bytes and the face read from them. Never
// freed (see the header), so a list node is all it needs.
struct RegisteredFace {
  uint64_t fontId = 0;
  uint64_t token = 0;
  font_ttf::Face face{};
  const RegisteredFace* previous = nullptr;  // every face ever made, newest first
};

// The live registrations: one per id. More ids than this are refused like
// a face the manager cannot take.
inline constexpr size_t kMaxLiveFonts = 256;

struct Registry {
  std::mutex lock;
  FixedVector<const RegisteredFace*, kMaxLiveFonts> live{};
  uint64_t tokenCounter = 0;
  const RegisteredFace* made = nullptr;
};

Registry& registry() noexcept {
  static Registry r;
  return r;
}

std::optional<size_t> liveIndex(const Registry& r, uint64_t fontId) noexcept {
  for (size_t i = 0; i < r.live.size(); ++i) {
    if (r.live[i]->fontId == fontId) return i;
  }
  return std::nullopt;
}

}  // namespace

uint64_t registerFont(uint64_t fontId, std::span<const uint8_t> bytes) noexcept {
  if (fontId == 0 || bytes.empty()) return 0;
  // The copy is read before the lock, as the font manager makes its
  // descriptor before the tables change.
  auto* copy = new (std::nothrow) uint8_t[bytes.size()];
  if (copy == nullptr) return 0;
  std::copy(bytes.begin(), bytes.end(), copy);
  const auto face = font_ttf::Face::parse(std::span<const uint8_t>(copy, bytes.size()));
  if (!face) {
    delete[] copy;
    return 0;
  }
  auto* entry = new (std::nothrow) RegisteredFace{fontId, 0, *face, nullptr};
  if (entry == nullptr) {
    delete[] copy;
    return 0;
  }
  Registry& r = registry();
  uint64_t token = 0;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    const auto index = liveIndex(r, fontId);
    if (!index && r.live.size() == kMaxLiveFonts) {
      delete entry;
      delete[] copy;
      return 0;
    }
    token = ++r.tokenCounter;
    entry->token = token;
    entry->previous = r.made;
    r.made = entry;
    if (index) {
      r.live[*index] = entry;
    } else {
      (void)r.live.push(entry);
    }
  }
  session_script::noteFont(fontId, bytes.size(), token);
  return token;
}

bool unregisterFont(uint64_t fontId, uint64_t token, void (*onRemoved)()) noexcept {
  if (fontId == 0) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  const auto index = liveIndex(r, fontId);
  if (index && r.live[*index]->token == token) {
    r.live.removeAt(*index);
    if (onRemoved != nullptr) onRemoved();
  }
  return true;
}

bool whileCurrent(uint64_t fontId, uint64_t token, void (*store)(void* context), void* context) noexcept {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  const auto index = liveIndex(r, fontId);
  if (!index || r.live[*index]->token != token) return false;
  store(context);
  return true;
}

Snapshot snapshot(uint64_t fontId, double size) noexcept {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  const auto index = liveIndex(r, fontId);
  if (!index) return {};
  return {{&r.live[*index]->face, size}, r.live[*index]->token};
}

}  // namespace vorlin::standin::font_registry
