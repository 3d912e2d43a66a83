#pragma once
// The host's text measuring over the stand-in's faces, with the caches the
// platform's font machinery keeps: the font of an id at a size (built-in or
// registered), made at the size of the first request that needs it, and the
// measured widths. Sizes enter every key with three decimals, so requests
// whose sizes agree to 0.001 share an entry. Both caches hold a fixed number
// of entries and evict on their own (a new key takes its slot); any thread.
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin::host {

// The width of well-formed UTF-8 text in points (size at least 1); the
// width cache answers first. Widths of a registered face are keyed by its
// registration token.
[[nodiscard]] double measureTextWidth(uint64_t fontId, std::string_view text, double size) noexcept;

// One advance per byte of well-formed UTF-8 text into `out` (at least
// text.size() entries), with the font found as for widths.
void measureTextAdvances(uint64_t fontId, std::string_view text, std::span<float> out, double size) noexcept;

// Empties the width cache (all ids): a face was unregistered.
void forgetMeasuredWidths() noexcept;

inline constexpr size_t kMeasuredWidthEntries = 16384;
inline constexpr size_t kFontSizeEntries = 256;

}  // namespace vorlin::host
