/*
 * Turns glyphs of a font into path calls on the caller's sink. FreeType loads each outline in font
 * units and walks it through four callbacks, which place every point by the size, shear and
 * baseline before handing it on. Opened faces are kept in a small ring for reuse, and a line of
 * text is drawn glyph by glyph with a running pen. Each thread has its own outliner, so the ring
 * needs no lock.
 */
#include "standin/glyph_outline.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::standin {
namespace {

// Font units to the caller's coordinates: the text matrix's scale and
// shear, y flipped.
struct Placing {
  const OutlineSink* sink;
  double x, baselineY, scale, shear;
  // FreeType reports no end of a contour, so this remembers that one is still to be closed, by the
  // next moveTo or at the glyph's end.
  bool open = false;

  // At size 10 with 1000 units per em the scale is 0.01; the point (500, 700) with shear 0.2 lands
  // 0.01 * (500 + 140) = 6.4 right of x and 7 above the baseline.
  double px(const FT_Vector* v) const noexcept {
    return x + scale * (static_cast<double>(v->x) + shear * static_cast<double>(v->y));
  }
  double py(const FT_Vector* v) const noexcept { return baselineY - scale * static_cast<double>(v->y); }
};

// Like the other callbacks it returns 0, as any other value would stop FreeType's walk.
int moveTo(const FT_Vector* to, void* user) {
  auto* p = static_cast<Placing*>(user);
  if (p->open) p->sink->close(p->sink->context);
  p->sink->moveTo(p->sink->context, p->px(to), p->py(to));
  p->open = true;
  return 0;
}

int lineTo(const FT_Vector* to, void* user) {
  auto* p = static_cast<Placing*>(user);
  p->sink->lineTo(p->sink->context, p->px(to), p->py(to));
  return 0;
}

int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* p = static_cast<Placing*>(user);
  p->sink->quadTo(p->sink->context, p->px(c), p->py(c), p->px(to), p->py(to));
  return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* p = static_cast<Placing*>(user);
  p->sink->cubicTo(p->sink->context, p->px(c1), p->py(c1), p->px(c2), p->py(c2), p->px(to), p->py(to));
  return 0;
}

}  // namespace

GlyphOutliner::~GlyphOutliner() {
  // Faces go before the library that made them, since closing the library frees its remaining
  // faces too.
  for (Slot& s : faces_) {
    if (s.face != nullptr) FT_Done_Face(s.face);
  }
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

FT_FaceRec_* GlyphOutliner::faceFor(const TextFont& font) noexcept {
  const std::span<const uint8_t> bytes = font.face->data;
  // A face is known by the address of its bytes. The outliner owns the result, which stays valid
  // until its slot is reused.
  for (const Slot& s : faces_) {
    if (s.face != nullptr && s.data == bytes.data()) return s.face;
  }
  if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    return nullptr;
  }
  FT_Face face = nullptr;
  // The bytes stay for the process (built-in, registered and known faces
  // are never freed), so FreeType reads them in place.
  if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) return nullptr;
  // Replaced in turn, whatever was used last, and only once the new face has opened, so a failure
  // costs no kept face.
  Slot& slot = faces_[next_];
  next_ = (next_ + 1) % kFaces;
  if (slot.face != nullptr) FT_Done_Face(slot.face);
  slot = {bytes.data(), face};
  return face;
}

bool GlyphOutliner::glyph(const TextFont& font, uint16_t glyph, double x, double baselineY,
                          const OutlineSink& sink) noexcept {
  if (font.face == nullptr || !(font.face->units_per_em > 0) || !std::isfinite(font.size) ||
      !std::isfinite(font.shear) || !std::isfinite(x) || !std::isfinite(baselineY)) {
    return false;
  }
  FT_Face face = faceFor(font);
  if (face == nullptr || glyph >= face->num_glyphs) return false;
  // Unscaled loading keeps the points in font units, so no size is ever set on the shared face.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return false;
  }
  Placing placing{&sink, x, baselineY, font.size / static_cast<double>(font.face->units_per_em), font.shear};
  const FT_Outline_Funcs funcs{&moveTo, &lineTo, &conicTo, &cubicTo, 0, 0};
  // On failure the sink may already have received part of the outline.
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &placing) != 0) return false;
  if (placing.open) sink.close(sink.context);
  return true;
}

bool GlyphOutliner::line(const TextFont& font, std::string_view text, double x, double baselineY,
                         const OutlineSink& sink) noexcept {
  if (font.face == nullptr) return false;
  bool all = true;
  float pen = 0;  // summed as the measuring sums its width
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    const char32_t cp = utf8::decode(text.substr(i, n)).value_or(0);
    // glyph stands before all, so the remaining glyphs are still drawn after one has failed.
    all = glyph(font, font.face->glyphIndex(cp), x + static_cast<double>(pen), baselineY, sink) && all;
    pen += codePointAdvance(font, cp);
    i += n;
  }
  return all;
}

GlyphOutliner& threadGlyphOutliner() noexcept {
  thread_local GlyphOutliner outliner;
  return outliner;
}

}  // namespace vorlin::standin
