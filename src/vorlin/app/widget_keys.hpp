#pragma once
// Element keys and the structural ids they enter: the same element in the
// same place gets the same id on every rebuild, so focus, scroll and typed
// text survive them. Also the chart point budget of the builder.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/builder.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::ui {

enum class WidgetKeyKind : uint8_t { index = 0, integer = 1, string = 2 };

// An element key: a child index, an integer or a string (borrowed; the
// builder's arena holds the bytes of keys it makes).
struct WidgetKey {
  uint64_t value = 0;  // the index, or the integer's two's-complement bits
  std::string_view text{};
  WidgetKeyKind kind = WidgetKeyKind::index;

  [[nodiscard]] static WidgetKey ofIndex(uint64_t i) noexcept { return WidgetKey{i, {}, WidgetKeyKind::index}; }
  [[nodiscard]] static WidgetKey ofInteger(int64_t v) noexcept {
    return WidgetKey{uint64_t(v), {}, WidgetKeyKind::integer};
  }
  [[nodiscard]] static WidgetKey ofString(std::string_view s) noexcept {
    return WidgetKey{0, s, WidgetKeyKind::string};
  }
  [[nodiscard]] bool operator==(const WidgetKey& o) const noexcept {
    return kind == o.kind && (kind == WidgetKeyKind::string ? text == o.text : value == o.value);
  }
};

// The seeds a tree's ids start from: the root's parent, and every element
// with an `id_key` (whose id does not depend on where it is).
inline constexpr uint64_t kRootSeed = 0x5EED2E70A11CE001ull;
inline constexpr uint64_t kIdKeySeed = 0x5EED2E70A11CE002ull;
// What an id that hashes to 0 becomes: 0 means no id.
inline constexpr uint64_t kZeroIdReplacement = 0x9E3779B97F4A7C15ull;

// wyhash seeded with `seed` over the kind (2 bytes, little-endian), a tag
// byte (0 index, 1 integer, 2 string) and the key (8 bytes little-endian, or
// the string's bytes); never 0.
[[nodiscard]] uint64_t structuralId(uint64_t seed, uint16_t kind, const WidgetKey& key) noexcept;

// The key of a loop item's `slot`-th node: the key itself for slot 0, else
// the string of the key's text (the string, or the decimal digits of the
// integer or index), the byte 0x1F and the slot's decimal digits, in the
// arena. OutOfMemory when the arena cannot hold it.
[[nodiscard]] Result<WidgetKey> forSlotKey(Arena& arena, const WidgetKey& key, uint64_t slot) noexcept;

// A chart's points within the budget of 256: up to 256 copied as they are;
// more are cut into 128 buckets (bucket i from floor(n·i/128) up to
// floor(n·(i+1)/128)), each giving its least and its greatest value in the
// order they come (a number beats NaN; the first of equals wins). The copy
// lives in the arena; none when the arena cannot hold it.
inline constexpr size_t kChartPointBudget = 256;
[[nodiscard]] std::optional<std::span<const float>> downsampledChartCopy(Arena& arena,
                                                                         std::span<const float> values) noexcept;

}  // namespace vorlin::ui
