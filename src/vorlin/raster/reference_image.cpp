// draw_image: lookup, fit, rounded mask, sampling and the scaled-image memo.
#include <cmath>

#include "vorlin/raster/reference.hpp"
#include "vorlin/draw/render_fingerprints.hpp"
#include "vorlin/root/fminmax.hpp"

namespace vorlin::reference {

namespace {

using reference_memo::ReferenceScaledImage;
using reference_memo::ReferenceScaledImageKey;


// Device coordinates a scaled image may be made for: beyond them a float no
// longer holds the pixel grid with room for the fraction.
constexpr float kScaledImageCoordinateLimit = 4194304.0f;  // 2^22

// A pixel's width × height × 4 bytes, or none when the size is impossible
// (the product overflows or reaches 2^62).
std::optional<uint64_t> imageByteSize(uint64_t width, uint64_t height) noexcept {
  uint64_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || n >= (uint64_t(1) << 62)) return std::nullopt;
  return n * 4;
}

// Whether the image's pixels hold every row it claims.
bool imageReadable(const ReferenceImageResource& image) noexcept {
  const auto bytes = imageByteSize(image.width, image.height);
  if (!bytes) return false;
  return image.pixelLength >= *bytes && (*bytes == 0 || image.pixels != nullptr);
}

// An image coordinate as a pixel index in [0, size − 1]: the float is
// clamped while still floating (a huge or non-finite value cannot reach the
// conversion), and the index once more after it, since size − 1 may round up
// on its way to double.
uint64_t texelIndex(double v, uint64_t size) noexcept {
  if (!std::isfinite(v)) v = 0;
  const double hi = double(size - 1);
  v = v < 0 ? 0 : (v > hi ? hi : v);
  const uint64_t i = uint64_t(v);
  return i < size - 1 ? i : size - 1;
}

// referenceSampleImage for an image already checked by imageReadable with a
// non-zero size.
Rgba8 sampleReadable(const ReferenceImageResource& image, Rect src, float u, float v,
                     commands::ImageSampling sampling) noexcept {
  // The position in f32, as every texel rule is stated: 6 × 0.833333313f
  // rounds to 5, where the same sum in double stays just below it.
  const float xf = src.x + u * src.width;
  const float yf = src.y + v * src.height;
  const double x = xf, y = yf;
  const uint8_t* px = image.pixels;
  const uint64_t rowBytes = image.width * 4;
  if (sampling == commands::ImageSampling::nearest) {
    const uint8_t* p =
        px + texelIndex(std::floor(y), image.height) * rowBytes + texelIndex(std::floor(x), image.width) * 4;
    return Rgba8{p[0], p[1], p[2], p[3]};
  }
  const float lx = std::isfinite(xf) ? xf - 0.5f : 0.0f, ly = std::isfinite(yf) ? yf - 0.5f : 0.0f;
  const double x0 = std::floor(double(lx)), y0 = std::floor(double(ly));
  // The floor of a float is a float, so these differences are exact.
  const float fx = clamp01(lx - float(x0)), fy = clamp01(ly - float(y0));
  // Neighbour indices: x0 and x0 + 1 clamped into the image (x0 + 1 of a
  // coordinate far past the edge stays at the edge).
  const uint64_t c0 = texelIndex(x0, image.width), c1 = texelIndex(x0 + 1, image.width);
  const uint64_t r0 = texelIndex(y0, image.height), r1 = texelIndex(y0 + 1, image.height);
  const uint8_t* n[4] = {px + r0 * rowBytes + c0 * 4, px + r0 * rowBytes + c1 * 4, px + r1 * rowBytes + c0 * 4,
                         px + r1 * rowBytes + c1 * 4};
  const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  float a = 0;
  float alpha[4];
  for (int i = 0; i < 4; ++i) {
    alpha[i] = float(n[i][3]) / 255.0f;
    a += w[i] * alpha[i];
  }
  if (a <= 1e-6f) return Rgba8{0, 0, 0, 0};
  // Premultiplied in linear light, so a transparent neighbour's colour bytes
  // weigh nothing and a clear texel does not darken an opaque one.
  const float* toLinear = srgbToLinearByteTable();
  uint8_t out[3];
  for (int c = 0; c < 3; ++c) {
    float sum = 0;
    for (int i = 0; i < 4; ++i) sum += w[i] * toLinear[n[i][c]] * alpha[i];
    out[c] = colorByte(linearToSrgb(clamp01(sum / a)));
  }
  return Rgba8{out[0], out[1], out[2], colorByte(a)};
}

// Source-over of one texel at the image's alpha factor.
void compositeTexel(uint8_t* d, Rgba8 t, float alphaFactor) noexcept {
  const float sa = clamp01(float(t.a) / 255.0f * alphaFactor);
  sourceOver(d, Color{float(t.r) / 255.0f, float(t.g) / 255.0f, float(t.b) / 255.0f, 1.0f}, sa);
}

// u or v of a pixel centre, `offset` being the centre's distance from the
// device rect's near edge minus 0.5 (pixel − device x, or column − offset
// from the grid). In double so that a pixel drawn directly and the same
// texel of a scaled image get the very same float.
float texelParameter(double offset, float size) noexcept { return clamp01(float((offset + 0.5) / double(size))); }

// The first and one-past-last pixel in [lo, hi) whose centre may lie in
// [start, start + size): a slightly wider range, clamped while floating; the
// exact test is made per pixel.
void centreRange(float start, float size, uint64_t lo, uint64_t hi, uint64_t& first, uint64_t& last) noexcept {
  first = lo;
  last = hi;
  const double s = double(start), e = double(start) + double(size);
  if (std::isfinite(s)) {
    const double f = std::floor(s) - 1;
    if (f > double(lo)) first = f >= double(hi) ? hi : uint64_t(f);
  }
  if (std::isfinite(e)) {
    const double l = std::ceil(e) + 1;
    if (l < double(hi)) last = l <= double(lo) ? lo : uint64_t(l);
  }
  if (last < first) last = first;
}

}  // namespace

Rgba8 referenceSampleImage(const ReferenceImageResource& image, Rect source, float u, float v,
                           commands::ImageSampling sampling) noexcept {
  if (image.width == 0 || image.height == 0 || !imageReadable(image)) return Rgba8{0, 0, 0, 0};
  return sampleReadable(image, source, u, v, sampling);
}

Status ReferenceRenderSurface::drawImage(const frame::CanvasRenderCommand& command, const DrawImage& payload,
                                         Rect clipped) const noexcept {
  const ReferenceImageResource* image = nullptr;
  for (const ReferenceImageResource& r : images) {
    if (!r.unavailable && r.imageId == payload.imageId) {
      image = &r;
      break;
    }
  }
  ReferenceImageResource fromTable;
  if (image == nullptr) {
    for (const frame::CanvasImageTableEntry& e : imageTable) {
      if (e.imageId != payload.imageId) continue;
      static_cast<frame::CanvasImageTableEntry&>(fromTable) = e;
      image = &fromTable;
      break;
    }
  }
  if (image == nullptr) return {};
  // Before any pixel is read.
  if (!imageReadable(*image)) return fail(ErrorName::ReferenceRenderUnsupportedCommand);

  const float imageW = float(image->width), imageH = float(image->height);
  Rect src{0, 0, imageW, imageH};
  if (payload.source.present) {
    const Rect s = commands::normalized(payload.source.rect);
    // Plain comparisons keep a NaN, which then fails the size test below: a
    // source rect that is not a number selects nothing, not the whole image.
    const float x0 = s.x < 0 ? 0.0f : s.x, y0 = s.y < 0 ? 0.0f : s.y;
    const float x1 = s.x + s.width > imageW ? imageW : s.x + s.width;
    const float y1 = s.y + s.height > imageH ? imageH : s.y + s.height;
    src = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  if (!(src.width > 0 && src.height > 0)) return {};

  const Rect dest = commands::normalized(payload.dest);
  if (!(dest.width > 0 && dest.height > 0)) return {};
  Rect drawn = dest;
  if (payload.fit != commands::ImageFit::stretch) {
    const float sx = dest.width / src.width, sy = dest.height / src.height;
    const float scale = payload.fit == commands::ImageFit::contain ? fmin(sx, sy) : fmax(sx, sy);
    const float w = src.width * scale, h = src.height * scale;
    drawn = Rect{dest.x + (dest.width - w) * 0.5f, dest.y + (dest.height - h) * 0.5f, w, h};
  }

  const Rect device = deviceRect(drawn, command.transform);
  const CornerRadii radii = deviceRadii(payload.radii, transformScaleFactor(command.transform), device);
  const bool rounded = radii.topLeft > 0 || radii.topRight > 0 || radii.bottomRight > 0 || radii.bottomLeft > 0;
  const float alphaFactor = clamp01(payload.opacity * command.opacity);

  const auto pixelRect = referencePixelRect(clipped, width, height);
  if (!pixelRect) return {};

  // Every pixel of the command whose centre lies in the device rect (and in
  // its rounded outline), with the texel `texelAt(px, py)` gives.
  auto composite = [&](auto&& texelAt) {
    uint64_t x0, x1, y0, y1;
    centreRange(device.x, device.width, pixelRect->x, pixelRect->x + pixelRect->width, x0, x1);
    centreRange(device.y, device.height, pixelRect->y, pixelRect->y + pixelRect->height, y0, y1);
    const float right = device.x + device.width, bottom = device.y + device.height;
    for (uint64_t py = y0; py < y1; ++py) {
      const float cy = float(py) + 0.5f;
      if (!(device.y <= cy && cy < bottom)) continue;
      uint8_t* row = pixels.data() + py * width * 4;
      for (uint64_t px = x0; px < x1; ++px) {
        const float cx = float(px) + 0.5f;
        if (!(device.x <= cx && cx < right)) continue;
        if (rounded && !referencePointInRoundedRect(device, radii, cx, cy)) continue;
        if (const auto t = texelAt(px, py)) compositeTexel(row + px * 4, *t, alphaFactor);
      }
    }
  };
  auto drawDirect = [&] {
    composite([&](uint64_t px, uint64_t py) -> std::optional<Rgba8> {
      const float u = texelParameter(double(px) - double(device.x), device.width);
      const float v = texelParameter(double(py) - double(device.y), device.height);
      return sampleReadable(*image, src, u, v, payload.sampling);
    });
  };

  const bool memoisable = memo != nullptr && std::fabs(device.x) <= kScaledImageCoordinateLimit &&
                          std::fabs(device.y) <= kScaledImageCoordinateLimit &&
                          device.width <= kScaledImageCoordinateLimit && device.height <= kScaledImageCoordinateLimit &&
                          device.width > 0 && device.height > 0;
  if (!memoisable) {
    drawDirect();
    return {};
  }
  // The scaled image covers the pixel grid under the device rect; all these
  // values are whole floats well inside 2^24.
  const float gridX = std::floor(device.x), gridY = std::floor(device.y);
  const float scaledW = std::ceil(device.x + device.width) - gridX;
  const float scaledH = std::ceil(device.y + device.height) - gridY;
  const uint64_t sw = uint64_t(scaledW), sh = uint64_t(scaledH);
  if (sw * sh < memo->minArea) {
    drawDirect();
    return {};
  }
  const float offsetX = device.x - gridX, offsetY = device.y - gridY;
  const ReferenceScaledImageKey key{render_fingerprints::renderImageFingerprintForResource(payload.imageId, image),
                                    sw,
                                    sh,
                                    src.x,
                                    src.y,
                                    src.width,
                                    src.height,
                                    device.width,
                                    device.height,
                                    offsetX,
                                    offsetY,
                                    payload.sampling};
  const int64_t originX = int64_t(gridX), originY = int64_t(gridY);
  auto drawFrom = [&](const uint8_t* texels) {
    composite([&](uint64_t px, uint64_t py) -> std::optional<Rgba8> {
      const int64_t col = int64_t(px) - originX, rowIndex = int64_t(py) - originY;
      if (col < 0 || rowIndex < 0 || uint64_t(col) >= sw || uint64_t(rowIndex) >= sh) return std::nullopt;
      const uint8_t* t = texels + (uint64_t(rowIndex) * sw + uint64_t(col)) * 4;
      return Rgba8{t[0], t[1], t[2], t[3]};
    });
  };

  for (ReferenceScaledImage& entry : memo->scaledImages) {
    if (entry.used && entry.pixels != nullptr && entry.key == key) {
      entry.lastUse = ++memo->clock;
      ++memo->scaledImageHits;
      drawFrom(entry.pixels);
      return {};
    }
  }
  ++memo->scaledImageMisses;
  // Only an image drawn whole is stored: its grid is exactly the pixels the
  // command may touch, so no texel is left unseen by a cut. (A contain fit
  // inside a larger rect covers fewer pixels than its command and is drawn
  // directly.)
  const bool whole = scaledW == float(pixelRect->width) && scaledH == float(pixelRect->height) &&
                     gridX >= float(pixelRect->x) && gridY >= float(pixelRect->y) &&
                     gridX + scaledW <= float(pixelRect->x + pixelRect->width) &&
                     gridY + scaledH <= float(pixelRect->y + pixelRect->height);
  if (whole && memo->scaledImageStoresThisPass <= reference_memo::kMaxScaledImageStoresPerPass - 1) {
    if (uint8_t* texels = memo->storeImageScale(key)) {
      for (uint64_t r = 0; r < sh; ++r) {
        const float v = texelParameter(double(r) - double(offsetY), device.height);
        for (uint64_t c = 0; c < sw; ++c) {
          const float u = texelParameter(double(c) - double(offsetX), device.width);
          const Rgba8 t = sampleReadable(*image, src, u, v, payload.sampling);
          uint8_t* out = texels + (r * sw + c) * 4;
          out[0] = t.r;
          out[1] = t.g;
          out[2] = t.b;
          out[3] = t.a;
        }
      }
      ++memo->scaledImageStoresThisPass;
      drawFrom(texels);
      return {};
    }
  }
  drawDirect();
  return {};
}

}  // namespace vorlin::reference
