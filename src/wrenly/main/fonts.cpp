/*
 * Places five font files in the program and lists them as ids, names and byte spans. For each file
 * the macro's assembly sets a start and an end label around the bytes and declares both to C++.
 * between() turns such a pair into a span, and appFonts() hands out the table of those spans.
 */
#include "wrenly/main/fonts.hpp"

// The font files are linked in whole as read-only data (the build checks
// each one's size and SHA-256 first, see CMakeLists.txt): the face reader
// reads them in place, so they need no copy and no parsing at build time.
#define WRENLY_EMBED_FONT(symbol, file)      \
  asm(".section .rodata\n"                   \
      ".balign 16\n"                         \
      ".globl " #symbol                      \
      "_start\n"                             \
      ".hidden " #symbol "_start\n" #symbol  \
      "_start:\n"                            \
      ".incbin \"" WRENLY_FONT_DIR "/" file  \
      "\"\n"                                 \
      ".globl " #symbol                      \
      "_end\n"                               \
      ".hidden " #symbol "_end\n" #symbol    \
      "_end:\n"                              \
      ".previous\n");                        \
  extern "C" const uint8_t symbol##_start[]; \
  extern "C" const uint8_t symbol##_end[];

// The first argument names the labels, so it must be unique in the program and match the pair used
// in appFonts().
WRENLY_EMBED_FONT(wrenly_font_manrope_regular, "Manrope-Regular.ttf")
WRENLY_EMBED_FONT(wrenly_font_manrope_medium, "Manrope-Medium.ttf")
WRENLY_EMBED_FONT(wrenly_font_manrope_bold, "Manrope-Bold.ttf")
WRENLY_EMBED_FONT(wrenly_font_plex_mono_regular, "IBMPlexMono-Regular.ttf")
WRENLY_EMBED_FONT(wrenly_font_plex_mono_medium, "IBMPlexMono-Medium.ttf")

namespace wrenly::main {
namespace {

// The end label sits just past the last byte, so end - start is the exact size: 0x1000 and 0x1400
// give 1024 bytes. Swapped labels would turn a negative difference into a huge size_t.
std::span<const uint8_t> between(const uint8_t* start, const uint8_t* end) noexcept {
  return {start, static_cast<size_t>(end - start)};
}

}  // namespace

std::span<const vorlin::runtime::ui_app::DeclaredFont> appFonts() noexcept {
  using vorlin::runtime::ui_app::DeclaredFont;
  // Static, because the returned span points at this array and must outlive the call.
  static const DeclaredFont fonts[] = {
      {kFontManropeRegular, "Manrope-Regular.ttf",
       between(wrenly_font_manrope_regular_start, wrenly_font_manrope_regular_end)},
      {kFontManropeMedium, "Manrope-Medium.ttf",
       between(wrenly_font_manrope_medium_start, wrenly_font_manrope_medium_end)},
      {kFontManropeBold, "Manrope-Bold.ttf", between(wrenly_font_manrope_bold_start, wrenly_font_manrope_bold_end)},
      {kFontPlexMonoRegular, "IBMPlexMono-Regular.ttf",
       between(wrenly_font_plex_mono_regular_start, wrenly_font_plex_mono_regular_end)},
      {kFontPlexMonoMedium, "IBMPlexMono-Medium.ttf",
       between(wrenly_font_plex_mono_medium_start, wrenly_font_plex_mono_medium_end)},
  };
  return fonts;
}

}  // namespace wrenly::main
