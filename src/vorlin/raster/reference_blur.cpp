// The blur kind: a Gaussian of what is drawn.
#include "vorlin/raster/reference_blur.hpp"

#include <cmath>
#include <cstring>

#include "vorlin/root/fminmax.hpp"

namespace vorlin::reference {

namespace {

// Blur weights are tabulated up to this many taps a side (radius 31).
constexpr uint64_t kBlurTableSide = 63;

}  // namespace

uint64_t blurTapRadius(float rd) noexcept {
  double r = std::isfinite(rd) ? std::ceil(double(rd)) : 0.0;
  if (!(r >= 1)) r = 1;
  if (r > 4294967296.0) r = 4294967296.0;
  return uint64_t(r);
}

// Gaussian blur of what is drawn, read from a copy in the scratch buffer;
// colours are averaged premultiplied and the weights renormalised over the
// samples that fall inside the surface.
void drawBlur(const ReferenceRenderSurface& s, const frame::CanvasRenderCommand& command, PixelRect pr) noexcept {
  const float rd = fmax(command.command.blur.radius, 0.0f) * transformScaleFactor(command.transform);
  if (!(rd > 0)) return;
  const uint64_t r = blurTapRadius(rd);
  const double sigma = fmax(double(rd), 0.5);
  const double twoSigma2 = 2 * sigma * sigma;
  const uint64_t side = 2 * r + 1;
  const bool tabulated = side <= kBlurTableSide;
  float table[kBlurTableSide * kBlurTableSide];
  if (tabulated) {
    for (uint64_t j = 0; j < side; ++j) {
      for (uint64_t i = 0; i < side; ++i) {
        const double dx = double(i) - double(r), dy = double(j) - double(r);
        table[j * side + i] = float(std::exp(-(dx * dx + dy * dy) / twoSigma2));
      }
    }
  }
  std::memcpy(s.scratch.data(), s.pixels.data(), s.pixels.size());
  const uint8_t* src = s.scratch.data();
  const float opacity = clamp01(command.opacity);
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    const uint64_t sy0 = y > r ? y - r : 0, sy1 = s.height - 1 - y > r ? y + r : s.height - 1;
    for (uint64_t x = pr.x; x < pr.x + pr.width; ++x) {
      const uint64_t sx0 = x > r ? x - r : 0, sx1 = s.width - 1 - x > r ? x + r : s.width - 1;
      double sumW = 0, sumA = 0, sumC[3] = {0, 0, 0};
      for (uint64_t sy = sy0; sy <= sy1; ++sy) {
        const uint8_t* row = src + sy * s.width * 4;
        const uint64_t j = sy + r - y;  // 0..2r
        for (uint64_t sx = sx0; sx <= sx1; ++sx) {
          const uint64_t i = sx + r - x;
          double w;
          if (tabulated) {
            w = table[j * side + i];
          } else {
            const double dx = double(i) - double(r), dy = double(j) - double(r);
            w = std::exp(-(dx * dx + dy * dy) / twoSigma2);
          }
          const uint8_t* p = row + sx * 4;
          const double wa = w * (p[3] / 255.0);
          sumW += w;
          sumA += wa;
          for (int k = 0; k < 3; ++k) sumC[k] += wa * (p[k] / 255.0);
        }
      }
      uint8_t blurred[4] = {0, 0, 0, 0};
      if (sumW > 0 && sumA / sumW > 0) {
        for (int k = 0; k < 3; ++k) blurred[k] = colorByte(float(sumC[k] / sumA));
        blurred[3] = colorByte(float(sumA / sumW));
      }
      uint8_t* d = s.pixelAt(x, y);
      for (int k = 0; k < 4; ++k) {
        d[k] = uint8_t(std::lround(float(d[k]) + (float(blurred[k]) - float(d[k])) * opacity));
      }
    }
  }
}

}  // namespace vorlin::reference
