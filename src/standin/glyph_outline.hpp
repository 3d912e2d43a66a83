#pragma once
// Glyph outlines of the stand-in's fonts, through FreeType over the faces'
// bytes in memory, for the text painter: each glyph is the one the
// measuring takes (the face's character map, glyph 0 when it has none) and
// is placed at the pen the measuring gives (hmtx advance × size /
// unitsPerEm, summed in text order), so a drawn line is exactly as wide as
// measured. Outlines are read unhinted in font units and scaled here, with
// the font's shear applied.
//
// Threads: a GlyphOutliner owns its FreeType library and faces and is used
// by one thread at a time; no FreeType object is shared between outliners.
// `threadGlyphOutliner()` is the calling thread's own (the painters run on
// raster workers too).
#include <cstdint>
#include <string_view>

#include "standin/text.hpp"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace vorlin::standin {

// Where an outline goes, in the caller's y-down coordinates. Each contour
// starts with moveTo and ends with close.
struct OutlineSink {
  void* context = nullptr;
  void (*moveTo)(void* context, double x, double y) = nullptr;
  void (*lineTo)(void* context, double x, double y) = nullptr;
  void (*quadTo)(void* context, double cx, double cy, double x, double y) = nullptr;
  void (*cubicTo)(void* context, double c1x, double c1y, double c2x, double c2y, double x, double y) = nullptr;
  void (*close)(void* context) = nullptr;
};

class GlyphOutliner {
 public:
  GlyphOutliner() noexcept = default;
  ~GlyphOutliner();
  GlyphOutliner(const GlyphOutliner&) = delete;
  GlyphOutliner& operator=(const GlyphOutliner&) = delete;

  // The outline of glyph `glyph` of the font with its origin at
  // (x, baselineY). False when there is no font, FreeType cannot read the
  // face or the glyph, or a value is not finite; then nothing was sent.
  [[nodiscard]] bool glyph(const TextFont& font, uint16_t glyph, double x, double baselineY,
                           const OutlineSink& sink) noexcept;

  // One line of well-formed UTF-8 text from the pen (x, baselineY): every
  // code point's glyph at the pen, which then moves by its advance. False
  // when a glyph could not be read (the others are still sent).
  [[nodiscard]] bool line(const TextFont& font, std::string_view text, double x, double baselineY,
                          const OutlineSink& sink) noexcept;

 private:
  FT_FaceRec_* faceFor(const TextFont& font) noexcept;

  static constexpr int kFaces = 8;
  FT_LibraryRec_* library_ = nullptr;
  struct Slot {
    const uint8_t* data = nullptr;
    FT_FaceRec_* face = nullptr;
  };
  Slot faces_[kFaces]{};
  int next_ = 0;  // the slot a new face takes
};

// The calling thread's outliner, made on first use and freed with the thread.
[[nodiscard]] GlyphOutliner& threadGlyphOutliner() noexcept;

}  // namespace vorlin::standin
