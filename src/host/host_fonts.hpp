#pragma once
// The host's fonts and text measuring over the stand-in's faces, with the
// caches the platform's font machinery keeps: the registered face of an id
// at a size, the built-in font of an id at a size, each made at the size of
// the first request that needs it, and the measured widths. Sizes enter every key with three decimals, so requests
// whose sizes agree to 0.001 share an entry. Both caches hold a fixed number
// of entries and evict on their own (a new key takes its slot); any thread.
#include <cstdint>
#include <span>
#include <string_view>

#include "standin/text.hpp"

namespace vorlin::host {

// The face registered under `fontId` as a font of `size` (the size of the
// first request of its key) with its current token written to `token` (0
// when the id is not registered), read together; no font (face null)
// without a registration. Any thread.
[[nodiscard]] standin::TextFont VorlinRegisteredFontSnapshot(uint64_t fontId, uint64_t* token, double size) noexcept;

// The built-in face of a font id at a size, cached (256 entries under
// "%llu/%.3f" of id and size): 2 the mono face ("Geist Mono",
// "GeistMono-Regular", "Geist Mono Regular", else the monospaced system
// font), 3 medium and 4 bold (`VorlinWeightedSansFont` over the base sans),
// 5 the base sans's italic, 6 the bold's italic, every other id the base
// sans ("Geist", "Geist-Regular", "Geist Sans", "Geist Sans Regular", else
// the system font). Any thread.
[[nodiscard]] standin::TextFont VorlinBuiltInFontForFontId(uint64_t fontId, double size) noexcept;

// The first of `names` known at the size; else the base's family with the
// bold trait (`bold`) or none, at manager weight `weight`, accepted when a
// bold one carries the bold trait and a medium one is heavier than the
// base; else the system font of that weight.
[[nodiscard]] standin::TextFont VorlinWeightedSansFont(std::span<const std::string_view> names,
                                                       const standin::TextFont& base, bool bold, int weight,
                                                       double size) noexcept;

// The font's italic face; else the font sheared by 0.2 (a synthetic
// oblique); no font stays no font.
[[nodiscard]] standin::TextFont VorlinItalicSansFont(const standin::TextFont& font) noexcept;

// The width of well-formed UTF-8 text in points (size at least 1); the
// width cache answers first. Widths of a registered face are keyed by its
// registration token.
[[nodiscard]] double measureTextWidth(uint64_t fontId, std::string_view text, double size) noexcept;

// One advance per byte of well-formed UTF-8 text into `out` (at least
// text.size() entries), with the font found as for widths.
void measureTextAdvances(uint64_t fontId, std::string_view text, std::span<float> out, double size) noexcept;

// Empties the width cache (all ids): a face was unregistered.
void forgetMeasuredWidths() noexcept;

// Registers the font files of the application's resources for the process,
// once however often it is called. There is no application bundle here, so
// the base is the working folder: its "fonts", "Fonts" and "assets/fonts"
// that are folders are walked recursively (hidden files and folders
// skipped, folder links not followed), and every regular file ending in
// .ttf, .otf, .ttc, .otc, .woff or .woff2 (any case) is registered with the
// stand-in's font manager; failures are ignored.
void registerBundledFontsOnce() noexcept;
[[nodiscard]] bool bundledFontsRegistered() noexcept;
// How many times the walk ran (at most 1) and the files it registered.
[[nodiscard]] uint32_t bundledFontWalks() noexcept;
[[nodiscard]] uint32_t bundledFontFilesRegistered() noexcept;

inline constexpr size_t kMeasuredWidthEntries = 16384;
inline constexpr size_t kFontSizeEntries = 256;
inline constexpr size_t kBuiltInFontEntries = 256;

}  // namespace vorlin::host
