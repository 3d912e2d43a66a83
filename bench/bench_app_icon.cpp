// The application icon's build against its anchors in the same run: the
// inflate step against zlib's uncompress of the same image data, and the
// whole build of the shaped built-in image and of an opaque square that is
// conformed, beside libpng's decode of the same PNG. Every side is checked
// to give the same pixels before the run.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/raster/app_icon.hpp"

namespace {

namespace ai = vorlin::app_icon;

// A whole PNG file around image data of a 1024 x 1024 RGBA8 image.
std::string pngFile(std::span<const uint8_t> idat) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
  };
  auto chunk = [&](std::string& s, const char* type, const std::string& body) {
    be32(s, uint32_t(body.size()));
    const std::string typed = std::string(type, 4) + body;
    s += typed;
    be32(s, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
  };
  std::string header;
  be32(header, 1024);
  be32(header, 1024);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", std::string(idat.begin(), idat.end()));
  chunk(png, "IEND", "");
  return png;
}

bool libpngDecode(const std::string& file, std::vector<uint8_t>& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return false;
  image.format = PNG_FORMAT_RGBA;
  out.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
}

// An opaque square (not shaped), its rows filtered Paeth, deflated.
const std::vector<uint8_t>& squareImageData() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> raw(ai::kScanlineBufferBytes, 0);
    for (uint64_t y = 0; y < 1024; ++y) {
      // Paeth of a uniform image: the first row's first pixel, then nothing.
      raw[y * ai::kScanlineStride] = 4;
      if (y == 0) {
        const uint8_t px[4] = {40, 120, 200, 255};
        std::memcpy(raw.data() + 1, px, 4);
      }
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6) != Z_OK) std::abort();
    out.resize(size);
    return out;
  }();
  return data;
}

std::span<const uint8_t> builtIn() { return ai::embeddedIconImageData(); }

void BM_InflateScanlines(benchmark::State& state) {
  auto buffer = ai::PageBlock<uint8_t>::zeroed(ai::kScanlineBufferBytes);
  for (auto _ : state) {
    if (!ai::inflateScanlines(builtIn(), buffer->span())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(buffer->data());
  }
}

void BM_ZlibUncompressAnchor(benchmark::State& state) {
  std::vector<uint8_t> buffer(ai::kScanlineBufferBytes);
  for (auto _ : state) {
    uLongf size = uLongf(buffer.size());
    if (uncompress(buffer.data(), &size, builtIn().data(), uLong(builtIn().size())) != Z_OK) {
      state.SkipWithError("uncompress failed");
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_ShapedBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto icon = ai::buildDockIcon(builtIn());
    if (!icon) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(icon->bytes.data());
  }
}

void BM_ConformingBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto icon = ai::buildDockIcon(squareImageData());
    if (!icon) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(icon->bytes.data());
  }
}

// Like the build, the decode makes its image afresh each time.
void BM_LibpngDecodeAnchor(benchmark::State& state) {
  const std::string file = pngFile(builtIn());
  for (auto _ : state) {
    std::vector<uint8_t> out;
    if (!libpngDecode(file, out)) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_InflateScanlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompressAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapedBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConformingBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDecodeAnchor)->Unit(benchmark::kMillisecond);

// Goals: the inflate step at most 1.1x zlib's uncompress; the shaped build,
// and the conforming one, each at most 10x libpng's decode of the same PNG.
constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_InflateScanlines", .anchor = "BM_ZlibUncompressAnchor", .goal = 1.1},
    {.measured = "BM_ShapedBuild", .anchor = "BM_LibpngDecodeAnchor", .goal = 10, .goalDigits = 0},
    {.measured = "BM_ConformingBuild", .anchor = "BM_LibpngDecodeAnchor", .goal = 10, .goalDigits = 0},
};

// The sides give the same pixels: the inflated scanlines are zlib's, the
// shaped build is libpng's decode to within a byte, the square conforms.
bool sidesAgree() {
  std::vector<uint8_t> zlibOut(ai::kScanlineBufferBytes);
  uLongf size = uLongf(zlibOut.size());
  auto ours = ai::PageBlock<uint8_t>::zeroed(ai::kScanlineBufferBytes);
  if (!ours || uncompress(zlibOut.data(), &size, builtIn().data(), uLong(builtIn().size())) != Z_OK ||
      size != zlibOut.size() || !ai::inflateScanlines(builtIn(), ours->span()) ||
      std::memcmp(ours->data(), zlibOut.data(), zlibOut.size()) != 0) {
    std::fprintf(stderr, "bench_app_icon: the inflated scanlines differ from zlib's\n");
    return false;
  }
  std::vector<uint8_t> reference;
  auto shaped = ai::buildDockIcon(builtIn());
  if (!libpngDecode(pngFile(builtIn()), reference) || !shaped || reference.size() != shaped->bytes.size()) {
    std::fprintf(stderr, "bench_app_icon: the shaped build or libpng failed\n");
    return false;
  }
  for (size_t i = 0; i < reference.size(); ++i) {
    if (std::abs(int(reference[i]) - int(shaped->bytes.data()[i])) > 1) {
      std::fprintf(stderr, "bench_app_icon: the shaped build differs from libpng's decode at byte %zu\n", i);
      return false;
    }
  }
  auto square = ai::buildDockIcon(squareImageData());
  if (!square || square->bytes.data()[3] != 0 || square->bytes.data()[(512 * 1024 + 512) * 4 + 3] != 255) {
    std::fprintf(stderr, "bench_app_icon: the square was not conformed\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!sidesAgree()) return 1;
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}
