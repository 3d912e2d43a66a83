/*
 * Registers the fonts an app declares and words the warning when one is refused. A face passes the
 * id, size and slot checks, is copied and parsed, is offered to the platform, and only then enters
 * the runtime's font registry, after which the canvases repaint. A refusal at any of these steps
 * leaves the registry as it was, writes a warning and returns the error. The explanation of an
 * unparsable file is worked out separately, by going through its bytes again from the signature to
 * the tables.
 */
#include "vorlin/app/fonts.hpp"

#include <algorithm>
#include <charconv>
#include <new>

#include "vorlin/app/support.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/runtime/canvas_fonts.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/text/measure_cache.hpp"

namespace vorlin::runtime::ui_app {
namespace {

using canvas_fonts::kMaxRegisteredCanvasFontBytes;
using canvas_fonts::kMaxRegisteredCanvasFonts;
using canvas_fonts::kMinRegisteredFontId;

// A message that is cut rather than overrun when its buffer is full.
struct MessageText {
  std::span<char> out;
  size_t length = 0;

  // `length` never passes `out.size()`, so the subtraction cannot wrap. With 8 of 10 bytes used, a
  // 5-byte text adds its first 2 and later ones add nothing.
  void add(std::string_view text) noexcept {
    const size_t n = std::min(text.size(), out.size() - length);
    std::copy_n(text.data(), n, out.data() + length);
    length += n;
  }
  void number(uint64_t value) noexcept {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615, so the conversion cannot
    // run out of room.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    add({digits, static_cast<size_t>(end - digits)});
  }
};

// The caller has to make sure that four bytes exist from `at` on; 00 01 00 2C reads as 65536 + 44
// = 65580.
uint32_t bigEndian32(std::span<const uint8_t> b, size_t at) noexcept {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

bool startsWith(std::span<const uint8_t> bytes, std::string_view magic) noexcept {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(),
                                                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// The reader looks at the tables alone; a file that announces CFF outlines,
// compression or a collection is refused even when its directory would read.
Result<font_ttf::Face> parseDeclared(std::span<const uint8_t> bytes) noexcept {
  for (const std::string_view magic : {"OTTO", "wOFF", "wOF2", "ttcf"}) {
    if (startsWith(bytes, magic)) return fail(ErrorName::FontParseFailed);
  }
  return font_ttf::Face::parse(bytes);
}

bool exceedsBudgets(const font_ttf::DeclaredGlyphMaxima& m) noexcept {
  return m.max_points > font_ttf::kMaxPoints || m.max_composite_points > font_ttf::kMaxCompositePoints ||
         m.max_contours > font_ttf::kMaxContours || m.max_composite_contours > font_ttf::kMaxCompositeContours ||
         m.max_component_elements > font_ttf::kMaxComponentElements ||
         m.max_component_depth > font_ttf::kMaxComponentDepth;
}

// The limits are spelled out in these texts rather than read from the constants, so changing a
// constant means changing its sentence too. The size 25165824 is 24 * 1024 * 1024.
void addReason(MessageText& m, const DeclaredFont& font, ErrorName error) noexcept {
  switch (error) {
    case ErrorName::InvalidFontId:
      m.add(
          "font id 0 is the \"inherit run font\" sentinel; choose an id at or above 64 "
          "(canvas.min_registered_font_id)");
      return;
    case ErrorName::ReservedFontId:
      m.add(
          "ids below 64 are reserved for built-in faces; choose an id at or above 64 "
          "(canvas.min_registered_font_id)");
      return;
    case ErrorName::FontTooLarge:
      m.add("the file is ");
      m.number(font.bytes.size());
      m.add(" bytes but the per-font budget is 25165824 bytes (canvas_limits.max_registered_canvas_font_bytes)");
      return;
    case ErrorName::FontIdInUse:
      m.add(
          "that id already holds a registered face, and registered ids are permanent (atlas caches key glyphs by "
          "font id) \u2014 give each face its own id");
      return;
    case ErrorName::FontRegistryFull:
      m.add("all 8 registered-font slots are in use (canvas_limits.max_registered_canvas_fonts)");
      return;
    case ErrorName::FontParseFailed:
      // The error alone does not say what is wrong, so the bytes are examined again for the
      // precise cause.
      m.add(diagnoseUnparsableFont(font.bytes));
      return;
    case ErrorName::FontExceedsGlyphBudgets: {
      const font_ttf::DeclaredGlyphMaxima d = font_ttf::declaredGlyphMaxima(font.bytes);
      if (!d.present) {
        m.add(
            "it declares glyph outlines denser than the renderer's budgets (1024 points / 128 contours per glyph "
            "\u2014 canvas.font_ttf), so its densest glyphs could not render as outlines");
        return;
      }
      m.add("its 'maxp' declares glyphs up to ");
      m.number(d.max_points);
      m.add(" points / ");
      m.number(d.max_contours);
      m.add(" contours, flattened composites up to ");
      m.number(d.max_composite_points);
      m.add(" points / ");
      m.number(d.max_composite_contours);
      m.add(" contours, with composites ");
      m.number(d.max_component_depth);
      m.add(" deep of ");
      m.number(d.max_component_elements);
      m.add(
          " components, beyond the outline budgets (1024 points, 128 contours, 1024 composite points, 128 composite "
          "contours, 4 deep, 8 components \u2014 canvas.font_ttf); past-budget glyphs would render as block "
          "fallbacks, so registration refuses the face whole");
      return;
    }
    case ErrorName::FontHostRegistrationUnsupported:
      m.add(
          "this platform measures and draws text host-side but cannot learn app fonts, so the face could not be "
          "honored pixel-honestly");
      return;
    default:
      m.add(errorNameText(error));
      return;
  }
}

// Warns and answers the refusal.
Status refuse(const DeclaredFont& font, ErrorName error) noexcept {
  char text[4096];
  const size_t n = fontRefusalMessage(text, font, error);
  warn({text, n});
  return fail(error);
}

// The platform's side of one face: its token, 0 when the runtime alone
// measures and draws it; the copy is the caller's to free on failure.
Result<uint64_t> registerWithHost(Runtime& rt, const DeclaredFont& font, std::span<const uint8_t> copy) noexcept {
  const platform::types::PlatformServices& s = rt.options.platform.services;
  // A platform that takes the face answers a token. UnsupportedService counts as having no such
  // function and falls through to the measuring check; any other error refuses the font.
  if (s.registerGpuSurfaceFont != nullptr) {
    const auto token = s.registerGpuSurfaceFont(s.context, {font.id, copy});
    if (token) return *token;
    if (token.error() != ErrorName::UnsupportedService) return token;
  }
  // A platform that measures text itself would measure this face with
  // another one.
  if (s.measureText != nullptr) return fail(ErrorName::FontHostRegistrationUnsupported);
  return uint64_t{0};
}

// The checks that need no memory run first, and the registry is written only after the last step
// that can fail. Until then the copy belongs to this function, so each failure after the
// allocation frees it.
Status registerOne(Runtime& rt, const DeclaredFont& font) noexcept {
  canvas_fonts::RuntimeCanvasFonts& fonts = rt.canvasFonts;
  // Zero is also below the minimum id, so it is tested first to get its own explanation.
  if (font.id == 0) return refuse(font, ErrorName::InvalidFontId);
  if (font.id < kMinRegisteredFontId) return refuse(font, ErrorName::ReservedFontId);
  if (font.bytes.size() > kMaxRegisteredCanvasFontBytes) return refuse(font, ErrorName::FontTooLarge);
  // Tested before the slot count, so that repeating an id while all slots are taken is reported as
  // a repeated id.
  if (fonts.find(font.id) != nullptr) return refuse(font, ErrorName::FontIdInUse);
  if (fonts.count >= kMaxRegisteredCanvasFonts) return refuse(font, ErrorName::FontRegistryFull);

  // An empty file allocates nothing; the pointer stays null, which `delete[]` accepts.
  uint8_t* copy = nullptr;
  if (!font.bytes.empty()) {
    copy = new (std::nothrow) uint8_t[font.bytes.size()];
    if (copy == nullptr) return refuse(font, ErrorName::OutOfMemory);
    std::copy(font.bytes.begin(), font.bytes.end(), copy);
  }
  const std::span<const uint8_t> owned(copy, font.bytes.size());
  // Parsing the copy rather than the caller's bytes means that a face keeping views of its input
  // refers to memory the registry will own.
  const auto face = parseDeclared(owned);
  if (!face) {
    delete[] copy;
    return refuse(font, ErrorName::FontParseFailed);
  }
  const auto token = registerWithHost(rt, font, owned);
  if (!token) {
    delete[] copy;
    return refuse(font, token.error());
  }

  const platform::types::PlatformServices& s = rt.options.platform.services;
  const size_t index = fonts.count;
  // From here the entry owns the copy. It also keeps the host's unregister function, its context
  // and the token. `faces` uses the same index, and the count rises once both are filled.
  fonts.entries[index] = {font.id, copy, font.bytes.size(), s.unregisterGpuSurfaceFont, s.context, *token};
  fonts.faces[index] = *face;
  fonts.count = index + 1;
  // The measurer is installed with the first face and points at this runtime's registry, so later
  // faces need no new one and the registry must not move.
  if (index == 0) {
    rt.canvasFontMeasurer = {&fonts, &canvas_fonts::RuntimeCanvasFonts::canvasFontMeasure,
                             &canvas_fonts::RuntimeCanvasFonts::canvasFontMeasureAdvances};
  }
  // Text measured before this face existed may have used another one; a new generation number sets
  // those results apart from later ones.
  text_measure_cache::text_measure_generation.fetch_add(1, std::memory_order_acq_rel);
  // Every canvas repaints whole with the new metrics.
  window_view_runtime::invalidateAllCanvasViews(rt);
  return {};
}

}  // namespace

// Looks for the cause from the outside in: length, signature, table directory, then glyph maxima.
// The order matters, as later steps index bytes that earlier ones proved present. Each answer is a
// string literal, so the returned view outlives `bytes`.
std::string_view diagnoseUnparsableFont(std::span<const uint8_t> bytes) noexcept {
  if (parseDeclared(bytes)) return "not a parseable TrueType face";
  const size_t n = bytes.size();
  if (n < 12) return "file is truncated before the TrueType table directory (fewer than 12 bytes)";
  if (startsWith(bytes, "OTTO")) {
    return "font carries CFF/PostScript outlines ('OTTO'); only TrueType 'glyf' outlines are supported - use a "
           "TrueType build of the family";
  }
  if (startsWith(bytes, "wOFF") || startsWith(bytes, "wOF2")) {
    return "font is WOFF/WOFF2-compressed; decompress to a raw .ttf before registering";
  }
  if (startsWith(bytes, "ttcf")) return "font is a TrueType collection (.ttc); extract the single face to register";

  static constexpr std::string_view kRequired[] = {"head", "maxp", "cmap", "loca", "glyf", "hmtx", "hhea"};
  bool present[std::size(kRequired)] = {};
  // The table count is big-endian at byte 4, so 00 0A means 10; the 12-byte test above covers both
  // bytes.
  const size_t tables = (size_t{bytes[4]} << 8) | bytes[5];
  for (size_t i = 0; i < tables; ++i) {
    // Records of 16 bytes follow the 12-byte header: record 2 starts at 44 and needs a file of at
    // least 60 bytes.
    const size_t record = 12 + 16 * i;
    if (record + 16 > n) return "table directory is truncated (a table record runs past the end of the file)";
    const uint64_t offset = bigEndian32(bytes, record + 8);
    const uint64_t length = bigEndian32(bytes, record + 12);
    // The sum is made in 64 bits. In 32 bits, offset FFFFFFF0 plus length 20 (both hex) would wrap
    // to 10 and pass.
    if (offset + length > n) return "a table's declared range runs past the end of the file (truncated download?)";
    for (size_t t = 0; t < std::size(kRequired); ++t) {
      if (std::equal(kRequired[t].begin(), kRequired[t].end(), bytes.begin() + static_cast<ptrdiff_t>(record),
                     [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
        present[t] = true;
      }
    }
  }
  // Same order as `kRequired`, since one index serves both lists.
  static constexpr std::string_view kMissing[] = {
      "missing required table 'head' (font header)",
      "missing required table 'maxp' (glyph counts)",
      "missing required table 'cmap' (codepoint mapping)",
      "missing required table 'loca' (glyph offsets); CFF-only or bitmap fonts are not supported",
      "missing required table 'glyf' (TrueType outlines); CFF-only or bitmap fonts are not supported",
      "missing required table 'hmtx' (horizontal advances)",
      "missing required table 'hhea' (horizontal header)",
  };
  for (size_t t = 0; t < std::size(kRequired); ++t) {
    if (!present[t]) return kMissing[t];
  }
  const font_ttf::DeclaredGlyphMaxima maxima = font_ttf::declaredGlyphMaxima(bytes);
  if (!maxima.present) {
    return "'maxp' table is not the version-1.0 form TrueType 'glyf' outlines require (or is truncated), so the "
           "font's glyph maxima cannot be validated";
  }
  if (exceedsBudgets(maxima)) {
    return "font declares glyph outlines denser than the renderer's budgets (1024 points / 128 contours per "
           "simple glyph, 1024 points / 128 contours per flattened composite, composites 4 deep of 8 components); "
           "past-budget glyphs would render as block fallbacks, so registration refuses the face";
  }
  return "font tables are present but malformed: needs a nonzero units-per-em, at least one horizontal metric, "
         "and a Unicode format-4 'cmap' subtable";
}

// Returns the number of bytes written, without a terminator. For `a.ttf` with id 70 the text
// begins: font "a.ttf" (id 70) failed to register, and the reason follows.
size_t fontRefusalMessage(std::span<char> out, const DeclaredFont& font, ErrorName error) noexcept {
  MessageText m{out};
  m.add("font \"");
  m.add(font.fileName);
  m.add("\"");
  if (error != ErrorName::InvalidFontId) {
    m.add(" (id ");
    m.number(font.id);
    m.add(")");
  }
  m.add(" failed to register: ");
  addReason(m, font, error);
  return m.length;
}

// Stops at the first refusal and leaves the faces before it registered; passing the same list
// again would then fail on the first of those as FontIdInUse.
Status registerDeclaredFonts(std::span<const DeclaredFont> fonts, Runtime& rt) noexcept {
  for (const DeclaredFont& font : fonts) VORLIN_TRY(registerOne(rt, font));
  return {};
}

}  // namespace vorlin::runtime::ui_app
