#pragma once
// The reference renderer: draws one planned render pass into an RGBA8 buffer
// on the CPU, for software presentation, screenshots and replay dumps, and as
// the oracle the painters' tests look at. Every command stands alone: the
// planner has already resolved its clip, opacity and transform into device
// space, so the renderer keeps no state stack. Pixels are sRGB-encoded with
// straight alpha; only partly covered pixels of opaque paint (and bilinear
// samples and gradients) are mixed in linear light.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/raster/reference_memo.hpp"
#include "vorlin/raster/vector.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/text/layout.hpp"

namespace vorlin {
class Wyhash;
}

namespace vorlin::reference {

using commands::Affine;
using commands::Color;
using commands::CornerRadii;
using commands::DrawImage;
using commands::DrawText;
using commands::OptionalRect;
using commands::Paint;
using commands::Point;
using commands::Rect;
using reference_memo::ReferenceMemoKey;
using reference_memo::ReferenceRenderMemo;

// The pixels a device rect touches.
struct PixelRect {
  uint64_t x, y, width, height;
  [[nodiscard]] bool operator==(const PixelRect&) const noexcept = default;
};

// One image a draw_image may name: RGBA8, straight alpha, sRGB, rows of
// 4 × width bytes. Entries marked unavailable are passed over.
struct ReferenceImageResource : frame::CanvasImageTableEntry {
  bool unavailable = false;
};

// A registered face that draw_text commands may name.
struct ReferenceFontBinding {
  uint64_t fontId = 0;
  const font_ttf::Face* face = nullptr;
};

enum class ReferenceClearMode : uint8_t { full, scissor, none };

// --- Colour: sRGB bytes and linear light.

// round(clamp(c, 0, 1) × 255).
[[nodiscard]] uint8_t colorByte(float c) noexcept;
// The two process-wide tables, filled on first use (once, under a one-time
// guard) and read-only afterwards: 256 entries byte → linear, 4096 entries
// linear i / 4095 → sRGB.
[[nodiscard]] const float* srgbToLinearByteTable() noexcept;
[[nodiscard]] const float* linearToSrgbTable() noexcept;
// The analytic transfer functions (gradients and bilinear sampling).
[[nodiscard]] float srgbToLinear(float c) noexcept;
[[nodiscard]] float linearToSrgb(float c) noexcept;

// Ordinary source-over in sRGB bytes with straight alpha: source channels
// clamped to 0..1, source alpha `sa` already clamped by the caller.
void sourceOver(uint8_t* pixel, Color source, float sa) noexcept;
// sourceOver on `count` pixels of a row from `first`: the same bytes, an
// opaque source stored and a uniform destination blended once.
void sourceOverRun(uint8_t* first, uint64_t count, Color source, float sa) noexcept;

// blendPixelCoverage of one colour at one coverage and opacity over many
// runs of pixels (a shape's rows): the same bytes as one pixel at a time.
// An opaque result is stored; over an opaque destination each channel's
// result depends on that channel's byte alone and is worked out once per
// value met, for all the runs; a run over a uniform destination blends once.
class SolidRunBlend {
 public:
  SolidRunBlend(Color color, bool disableLinear, float coverage, float opacity) noexcept;
  // sourceOver at source alpha `sa` (already clamped), as sourceOverRun.
  [[nodiscard]] static SolidRunBlend over(Color color, float sa) noexcept;
  void blend(uint8_t* first, uint64_t count) noexcept;

 private:
  enum class Mode : uint8_t { store, over, linear };
  SolidRunBlend() noexcept = default;
  void overAlpha(float sa) noexcept;
  void blendOne(uint8_t* d) noexcept;

  Color color_{};
  bool disableLinear_ = false;
  float coverage_ = 0, opacity_ = 0;
  Mode mode_ = Mode::over;
  float sa_ = 0, cov_ = 0, w_ = 0, outA_ = 0;
  float src_[3] = {0, 0, 0};
  uint8_t stored_[4] = {0, 0, 0, 0};
  uint64_t known_[3][4]{};
  uint8_t out_[3][256];
};

// Recent results of one blend of one colour, whose result depends only on
// the destination's bytes and one more value (an alpha, a coverage): a
// backdrop and value seen before (a shadow's blurred side, a shape's edge,
// row after row) cost a lookup. A small direct-mapped table on the caller's
// stack.
class PixelBlendCache {
 public:
  // Blends the pixel at `d` by `blend(d)`, or copies the remembered result.
  template <class Blend>
  void apply(uint8_t* d, float value, Blend&& blend) noexcept {
    uint32_t in;
    std::memcpy(&in, d, 4);
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t at = ((in * 0x9E3779B1u) ^ (bits * 0x85EBCA77u)) >> 24;
    Slot& slot = slots_[at];
    uint64_t& word = used_[at >> 6];
    const uint64_t bit = uint64_t(1) << (at & 63);
    if ((word & bit) != 0 && slot.in == in && slot.bits == bits) {
      std::memcpy(d, &slot.out, 4);
      return;
    }
    blend(d);
    slot.in = in;
    slot.bits = bits;
    std::memcpy(&slot.out, d, 4);
    word |= bit;
  }

 private:
  static constexpr uint32_t kSlots = 256;
  struct Slot {
    uint32_t in, bits, out;
  };
  // Only the used marks are cleared: a slot is read once it is marked.
  uint64_t used_[kSlots / 64]{};
  Slot slots_[kSlots];
};

// --- Device geometry shared by the command kinds.

[[nodiscard]] Point transformPoint(const Affine& m, Point p) noexcept;
// max(√(a² + b²), √(c² + d²)), 0.0001 when not above it (NaN included).
[[nodiscard]] float transformScaleFactor(const Affine& m) noexcept;
// The axis-aligned box of the normalised rect's four transformed corners.
[[nodiscard]] Rect deviceRect(Rect r, const Affine& m) noexcept;
// Each radius × scale, clamped to [0, half the smaller side of `device`].
[[nodiscard]] CornerRadii deviceRadii(CornerRadii r, float scale, Rect device) noexcept;

// The pixels a device rect touches: normalised, floor and ceil, clipped to
// the surface (non-finite values count as 0); none when nothing remains.
[[nodiscard]] std::optional<PixelRect> referencePixelRect(Rect r, uint64_t surfaceWidth,
                                                          uint64_t surfaceHeight) noexcept;
// The colour of a paint at device point (px, py).
[[nodiscard]] Color referenceSampleFill(const Paint& paint, const Affine& transform, float px, float py) noexcept;
// Whether (px, py) lies inside the rect with corners cut by circle arcs; no
// anti-aliasing.
[[nodiscard]] bool referencePointInRoundedRect(Rect r, CornerRadii radii, float px, float py) noexcept;
// Feeds a paint into a command hash.
void referenceMemoHashValue(Wyhash& hasher, const Paint& paint) noexcept;

// The glyph sweep's per-thread working memory (edges and one sub-scanline's
// crossings), allocated on a thread's first glyph.
inline constexpr size_t kGlyphEdgeCapacity = 18560;
using ReferenceGlyphRasterScratch = vector::RasterizerType<kGlyphEdgeCapacity, kGlyphEdgeCapacity>;

// Lines a laid-out draw_text may have; beyond, it is drawn as one line.
inline constexpr size_t kMaxTextLines = 64;

// The render target, built by the caller and passed by value. The buffers,
// images, faces and memo belong to the caller and outlive every call.
struct ReferenceRenderSurface {
  uint64_t width = 0, height = 0;
  std::span<uint8_t> pixels;   // 4 × width × height bytes
  std::span<uint8_t> scratch;  // empty, or as long as pixels (blur needs it)
  std::span<const ReferenceImageResource> images;
  // A planned frame's image table, looked up after `images`.
  std::span<const frame::CanvasImageTableEntry> imageTable;
  std::span<const ReferenceFontBinding> fonts;
  ReferenceRenderMemo* memo = nullptr;
  // Every pixel by the plain rule: no runs, no glyph cache, the blur summed
  // in two dimensions. Slow; the fast paths are checked against it.
  bool plain = false;

  // Whether `pixels` holds the 4 × width × height bytes every drawing step
  // relies on (a zero-size surface always fits).
  [[nodiscard]] bool fitsPixels() const noexcept {
    if (width == 0 || height == 0) return true;
    if (width > UINT64_MAX / 4 / height) return false;
    return pixels.size() >= width * height * 4;
  }

  // The first byte of pixel (x, y); x < width, y < height.
  [[nodiscard]] uint8_t* pixelAt(uint64_t x, uint64_t y) const noexcept { return pixels.data() + (y * width + x) * 4; }

  // Clears as the pass asks and draws its commands in order; the first
  // command error ends the pass, leaving what was drawn before it. A pixel
  // span shorter than the surface fails with ReferenceRenderSurfaceTooSmall
  // before anything is written.
  [[nodiscard]] Status renderPass(const frame::CanvasRenderPass& pass, Color clear) const noexcept;
  // One command, its pass scale already folded in, limited to its bounds
  // and the scissor.
  [[nodiscard]] Status renderCommand(const frame::CanvasRenderCommand& command, OptionalRect scissor) const noexcept;

  // Blends one colour into pixel (x, y) (x < width, y < height) at a
  // coverage and opacity.
  static void blendPixelCoverage(uint64_t width, std::span<uint8_t> pixels, uint64_t x, uint64_t y, Color color,
                                 bool disableLinear, float coverage, float opacity) noexcept;
  // The same blend of the pixel at `d`, and of `count` pixels of a row from
  // `first` (the same bytes as one at a time).
  static void blendCoverage(uint8_t* d, Color color, bool disableLinear, float coverage, float opacity) noexcept;
  static void blendRunCoverage(uint8_t* first, uint64_t count, Color color, bool disableLinear, float coverage,
                               float opacity) noexcept;

  // The draw_text branch; `clipped` is the command's bounds cut by the
  // scissor.
  [[nodiscard]] Status drawText(const frame::CanvasRenderCommand& command, const DrawText& text,
                                Rect clipped) const noexcept;
  void drawTextLine(const frame::CanvasRenderCommand& command, const DrawText& text, Rect clipped,
                    const text_layout::TextLayoutLine& line) const noexcept;
  // One glyph in its box (x, baseline − size, width, size), or the filled
  // box when the glyph cannot be drawn.
  void drawGlyphBox(const frame::CanvasRenderCommand& command, const DrawText& text, Rect clipped,
                    std::optional<char32_t> codePoint, float boxX, float baseline, Rect glyphBox) const noexcept;

  // The draw_image branch.
  [[nodiscard]] Status drawImage(const frame::CanvasRenderCommand& command, const DrawImage& image,
                                 Rect clipped) const noexcept;

  // Stores the drawn block of `rect` in the memo under `key` (after a tagged
  // command missed); nothing without a key or memo.
  void memoStore(const std::optional<ReferenceMemoKey>& key, PixelRect rect) const noexcept;
};

// The RGBA8 texel of an image at (u, v) in [0, 1] across the source rect.
struct Rgba8 {
  uint8_t r, g, b, a;
  [[nodiscard]] bool operator==(const Rgba8&) const noexcept = default;
};
[[nodiscard]] Rgba8 referenceSampleImage(const ReferenceImageResource& image, Rect source, float u, float v,
                                         commands::ImageSampling sampling) noexcept;

}  // namespace vorlin::reference
