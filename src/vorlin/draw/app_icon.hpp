#pragma once
// The application icon's pixels: the built-in PNG's image data inflated and
// unfiltered into RGBA8, taken to linear light, conformed to the desktop
// icon shape (a rounded square body inside a transparent margin) when it is
// not shaped already, and brought back to 8-bit sRGB with straight alpha.
// Pure computation: the icon thread (vorlin/runner) hands the result to the
// host. Every image owns its pixels in zero-filled pages that go back to the
// system when the image goes away, on every path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "vorlin/raster/vector.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::app_icon {

// The built-in image and the Dock image are this many pixels on a side.
inline constexpr uint64_t kIconSide = 1024;
// One filter-type byte, then the row's pixels at 4 bytes each.
inline constexpr uint64_t kScanlineStride = 1 + kIconSide * 4;
inline constexpr uint64_t kScanlineBufferBytes = kIconSide * kScanlineStride;
static_assert(kScanlineBufferBytes == 4'195'328);
// Where a conformed image's body goes: rows and columns 100 to 923.
inline constexpr uint64_t kBodyInset = 100;
inline constexpr uint64_t kBodySide = 824;

// Zero-filled pages owned by one image; freed when the owner goes away.
template <class T>
class PageBlock {
 public:
  PageBlock() noexcept = default;
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  PageBlock(PageBlock&& o) noexcept : data_(std::exchange(o.data_, nullptr)), count_(std::exchange(o.count_, 0)) {}
  PageBlock& operator=(PageBlock&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      count_ = std::exchange(o.count_, 0);
    }
    return *this;
  }
  ~PageBlock() { release(); }

  // `count` zeroed values; OutOfMemory when the pages cannot be had or the
  // byte count does not fit. No values need no pages.
  [[nodiscard]] static Result<PageBlock> zeroed(uint64_t count) noexcept;

  [[nodiscard]] T* data() noexcept { return data_; }
  [[nodiscard]] const T* data() const noexcept { return data_; }
  [[nodiscard]] uint64_t size() const noexcept { return count_; }
  [[nodiscard]] std::span<T> span() noexcept { return {data_, size_t(count_)}; }
  [[nodiscard]] std::span<const T> span() const noexcept { return {data_, size_t(count_)}; }
  void release() noexcept;

 private:
  T* data_ = nullptr;
  uint64_t count_ = 0;
};

// Pixel blocks alive in the process, for the tests that check every path
// gives its blocks back.
[[nodiscard]] uint64_t liveBlockCount() noexcept;

// Linear-light colour premultiplied by alpha, alpha in 0..1; four floats
// per pixel (R, G, B, A), rows top to bottom.
struct LinearImage {
  uint64_t width = 0, height = 0;
  PageBlock<float> pixels;  // width * height * 4 floats
  [[nodiscard]] uint64_t floatCount() const noexcept { return pixels.size(); }
};

// Straight-alpha sRGB bytes, R, G, B, A per pixel, rows without padding.
struct Rgba8Image {
  uint64_t width = 0, height = 0;
  PageBlock<uint8_t> bytes;  // width * height * 4
};

// How much of each pixel of a size x size square lies inside the icon
// shape, row-major, in 0..1.
struct CoverageMask {
  uint64_t size = 0;
  PageBlock<float> values;
};

// The shape's proportions of the image side s.
struct IconShape {
  float margin, body, radius;
};
[[nodiscard]] IconShape iconShape(uint64_t side) noexcept;

// The rounded square's outline for side s, clockwise on screen: four
// straight edges and four quarter circles of two cubics each.
// VectorPathTooComplex when the builder is full.
using OutlineBuilder = vector::PathBuilder<64>;
[[nodiscard]] Status iconOutline(uint64_t side, OutlineBuilder& out) noexcept;

// The shape's coverage for side s; size 0 gives an empty mask. Errors:
// OutOfMemory (also for sides whose square has 2^62 values or more),
// VectorPathTooComplex, VectorRasterTooWide.
[[nodiscard]] Result<CoverageMask> macosMaskCoverage(uint64_t size) noexcept;

// An area-weighted box filter in double precision into a new image of
// width x height (the source stays the caller's). OutOfMemory also for
// outputs of 2^60 pixels or more.
[[nodiscard]] Result<LinearImage> boxResample(const LinearImage& source, uint64_t width, uint64_t height) noexcept;

// Back to straight-alpha sRGB bytes. OutOfMemory.
[[nodiscard]] Result<Rgba8Image> rgba8FromLinear(const LinearImage& image) noexcept;

// One colour component (c = premultiplied value / alpha, clamped to 0..1)
// as its sRGB byte, by the encoding formula in double precision; what
// rgba8FromLinear answers for every component.
[[nodiscard]] uint8_t srgbByteOf(float c) noexcept;

// The sRGB decoding of every byte value, as f32.
extern const float kSrgbToLinear[256];

// Inflates a zlib stream into the scanline buffer (kScanlineBufferBytes),
// stopping once the buffer is full. InvalidPng for an inflate error or a
// stream that ends before the buffer is full; OutOfMemory.
[[nodiscard]] Status inflateScanlines(std::span<const uint8_t> zlibStream, std::span<uint8_t> scanlines) noexcept;

// Undoes the five PNG row filters (4 bytes per pixel) of the scanline
// buffer into a 1024 x 1024 RGBA8 image. InvalidPng for a filter type
// above 4.
[[nodiscard]] Status unfilterScanlines(std::span<const uint8_t> scanlines, Rgba8Image& out) noexcept;

// The image data (the IDAT chunks' data, concatenated) of a 1024 x 1024,
// 8-bit RGBA, non-interlaced PNG as RGBA8. InvalidPng, OutOfMemory.
[[nodiscard]] Result<Rgba8Image> decodeIconImageData(std::span<const uint8_t> idat) noexcept;

// Already shaped: all four corner pixels fully transparent.
[[nodiscard]] bool isShaped(const Rgba8Image& image) noexcept;

// sRGB bytes to premultiplied linear light. OutOfMemory.
[[nodiscard]] Result<LinearImage> linearFromRgba8(const Rgba8Image& image) noexcept;

// A 1024 x 1024 image resampled to the body side, placed at the inset on a
// transparent square and multiplied by the shape's coverage.
[[nodiscard]] Result<LinearImage> conformToIconShape(const LinearImage& image) noexcept;

// The Dock image, 1024 x 1024 RGBA8, from the built-in PNG's image data:
// decoded, conformed unless shaped, converted. Each stage's input is freed
// once the next stage exists.
[[nodiscard]] Result<Rgba8Image> buildDockIcon(std::span<const uint8_t> idat) noexcept;

// The built-in icon's image data, located when the program was built.
[[nodiscard]] std::span<const uint8_t> embeddedIconImageData() noexcept;

}  // namespace vorlin::app_icon
