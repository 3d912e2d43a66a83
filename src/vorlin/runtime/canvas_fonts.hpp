#pragma once
// The runtime's canvas fonts: the faces the application registers under ids
// of 64 and above, and the text measurer over them. Until the application
// binds canvas fonts, canvas text is measured with the estimates of the
// built-in faces; the registered faces join later.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin::runtime::canvas_fonts {

// The measure callback of the unbound measurer (its user data is ignored):
// the text split into code points by lead byte, cut at the end of the text,
// and the sum of their estimated advances in text order. Never fails.
[[nodiscard]] float unboundCanvasFontMeasure(void* userData, uint64_t fontId, std::string_view text,
                                             float size) noexcept;

// The measurer before any canvas font is bound: no user data, no advances.
[[nodiscard]] constexpr TextMeasurer unboundCanvasFontMeasurer() noexcept {
  return TextMeasurer{nullptr, &unboundCanvasFontMeasure, nullptr};
}

// Registration limits: the smallest id (0 is the "inherit run font"
// sentinel, 1..63 the built-in faces'), faces per runtime, bytes per face.
inline constexpr uint64_t kMinRegisteredFontId = 64;
inline constexpr size_t kMaxRegisteredCanvasFonts = 8;
inline constexpr uint64_t kMaxRegisteredCanvasFontBytes = 25165824;

// One registered face: the runtime's own copy of its bytes, how to take it
// back from the platform, and the platform's token (0 when the platform took
// no fonts and the runtime alone measures and draws it).
struct RegisteredCanvasFont {
  uint64_t fontId = 0;
  uint8_t* bytes = nullptr;
  size_t length = 0;
  Status (*unregister)(void* context, uint64_t fontId, uint64_t token) = nullptr;
  void* platformContext = nullptr;
  uint64_t token = 0;
};

// The registry: entries and their parsed faces at the same index. Entries
// are never removed while the runtime lives (glyph caches key by font id);
// the record's end hands the faces back and frees the copies.
struct RuntimeCanvasFonts {
  RegisteredCanvasFont entries[kMaxRegisteredCanvasFonts]{};
  font_ttf::Face faces[kMaxRegisteredCanvasFonts]{};
  size_t count = 0;

  RuntimeCanvasFonts() noexcept = default;
  RuntimeCanvasFonts(const RuntimeCanvasFonts&) = delete;
  RuntimeCanvasFonts& operator=(const RuntimeCanvasFonts&) = delete;
  ~RuntimeCanvasFonts();

  // The face registered under an id, or null.
  [[nodiscard]] const font_ttf::Face* find(uint64_t fontId) const noexcept;

  // The bound measurer's callbacks; user data is the registry. A registered
  // id (first match) measures the whole text with its face's widths, any
  // other id as the unbound measurer does. Advances: each code point's width
  // at its first byte, 0 at its other bytes; false only when `out` is
  // shorter than the text.
  [[nodiscard]] static float canvasFontMeasure(void* userData, uint64_t fontId, std::string_view text,
                                               float size) noexcept;
  [[nodiscard]] static bool canvasFontMeasureAdvances(void* userData, uint64_t fontId, std::string_view text,
                                                      std::span<float> out, float size) noexcept;
};

}  // namespace vorlin::runtime::canvas_fonts
