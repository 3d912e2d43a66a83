#pragma once
// The two pieces of video work that are plain arithmetic: the size frames
// are pushed at, and the BGRA -> RGBA copy out of a decoder's buffer.
#include <cstdint>

namespace vorlin::host {

// At most this many pixels a frame: 8,388,608 bytes, what a media surface
// holds.
inline constexpr uint64_t kMaxVideoFramePixels = 2'097'152;

// The output size of a stream of `width` x `height` (both at least 1): the
// size itself (each side at least 1) when it has no more than
// kMaxVideoFramePixels, else both sides scaled by
// sqrt(kMaxVideoFramePixels / (width x height)) and rounded down, at least 1.
void videoOutputSize(double width, double height, uint64_t& outWidth, uint64_t& outHeight) noexcept;

// Rows of `width` BGRA pixels, `srcStride` bytes apart, into tight rows of
// RGBA (bytes 2, 1, 0, 3 of each source pixel).
void bgraToRgbaRows(const uint8_t* src, uint64_t srcStride, uint8_t* dst, uint64_t width, uint64_t height) noexcept;

}  // namespace vorlin::host
