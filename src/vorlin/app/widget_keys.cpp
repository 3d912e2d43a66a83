/*
 * Builds the identity data of elements and thins chart data for the builder. A key is hashed
 * together with a seed and an element kind into an id, and forSlotKey derives further keys from
 * one loop item's key so that its nodes do not share an id. Text and points that outlive a call go
 * into the caller's arena, and a failed allocation is reported instead of thrown.
 */
#include "vorlin/app/widget_keys.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "vorlin/root/wyhash.hpp"

namespace vorlin::ui {

uint64_t structuralId(uint64_t seed, uint16_t kind, const WidgetKey& key) noexcept {
  // Kind, tag and the 8 key bytes in one buffer; a string's bytes follow
  // the 3-byte head from their own storage.
  uint8_t head[11];
  head[0] = uint8_t(kind & 0xFF);
  head[1] = uint8_t(kind >> 8);
  // The tag keeps index 5 and integer 5 apart, whose 8 value bytes are the same.
  head[2] = uint8_t(key.kind);
  uint64_t h;
  if (key.kind == WidgetKeyKind::string) {
    // The streaming form gives the one-shot value of head and text joined.
    Wyhash stream(seed);
    stream.update(std::span<const uint8_t>(head, 3));
    stream.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.text.data()), key.text.size()));
    h = stream.final();
  } else {
    // Shifts fix the byte order on any host: 0x0102 puts 02 in head[3] and 01 in head[4].
    for (int i = 0; i < 8; ++i) head[3 + i] = uint8_t(key.value >> (8 * i));
    h = wyhash(std::span<const uint8_t>(head, 11), seed);
  }
  return h == 0 ? kZeroIdReplacement : h;
}

Result<WidgetKey> forSlotKey(Arena& arena, const WidgetKey& key, uint64_t slot) noexcept {
  // Slot 0 allocates nothing, so its text still borrows the caller's bytes.
  if (slot == 0) return key;
  // The longest number, with its sign, takes 20 characters, so to_chars always has room.
  char number[24];
  std::string_view text = key.text;
  if (key.kind != WidgetKeyKind::string) {
    // The cast back restores the sign: integer -1 prints as "-1", not as 18446744073709551615.
    const auto r = key.kind == WidgetKeyKind::integer
                       ? std::to_chars(number, number + sizeof number, int64_t(key.value))
                       : std::to_chars(number, number + sizeof number, key.value);
    text = std::string_view(number, size_t(r.ptr - number));
  }
  char slotDigits[24];
  const auto s = std::to_chars(slotDigits, slotDigits + sizeof slotDigits, slot);
  const size_t slotLength = size_t(s.ptr - slotDigits);
  const size_t length = text.size() + 1 + slotLength;
  auto* bytes = static_cast<char*>(arena.allocate(length, 1));
  if (bytes == nullptr) return fail(ErrorName::OutOfMemory);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  // Without a separator, key 1 with slot 12 and key 11 with slot 2 would both read "112".
  bytes[text.size()] = '\x1F';
  std::memcpy(bytes + text.size() + 1, slotDigits, slotLength);
  return WidgetKey::ofString(std::string_view(bytes, length));
}

std::optional<std::span<const float>> downsampledChartCopy(Arena& arena, std::span<const float> values) noexcept {
  // An empty input gives a present, empty span; nullopt is kept for a failed allocation.
  if (values.empty()) return std::span<const float>{};
  const size_t count = values.size() <= kChartPointBudget ? values.size() : kChartPointBudget;
  auto* out = static_cast<float*>(arena.allocate(count * sizeof(float), alignof(float)));
  if (out == nullptr) return std::nullopt;
  if (values.size() <= kChartPointBudget) {
    std::memcpy(out, values.data(), values.size() * sizeof(float));
    return std::span<const float>(out, count);
  }
  constexpr uint64_t kBuckets = kChartPointBudget / 2;
  const uint64_t n = values.size();
  // a beats b as the least (or greatest): a number beats NaN, and only a
  // strictly better value replaces the first found.
  auto better = [](float a, float b, bool least) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return least ? a < b : a > b;
  };
  // At least 257 values arrive here, so each bucket holds two or more. With 300, bucket 0 covers 0
  // to 1 and bucket 2 covers 4 to 6.
  for (uint64_t i = 0; i < kBuckets; ++i) {
    // n ≤ 2^64 / 128 for any array that fits in memory: no overflow.
    const uint64_t from = n * i / kBuckets, to = n * (i + 1) / kBuckets;
    uint64_t least = from, greatest = from;
    for (uint64_t k = from + 1; k < to; ++k) {
      if (better(values[k], values[least], true)) least = k;
      if (better(values[k], values[greatest], false)) greatest = k;
    }
    // When all values of a bucket are equal, both indices stay at `from` and the value is written
    // twice.
    out[2 * i] = values[least <= greatest ? least : greatest];
    out[2 * i + 1] = values[least <= greatest ? greatest : least];
  }
  return std::span<const float>(out, count);
}

// Records the failure on the builder, so callers get a plain span that is empty in both cases.
std::span<const float> Ui::downsampledChartCopy(std::span<const float> values) noexcept {
  const auto copy = ui::downsampledChartCopy(arena(), values);
  if (!copy) {
    markOutOfMemory();
    return {};
  }
  return *copy;
}

}  // namespace vorlin::ui
