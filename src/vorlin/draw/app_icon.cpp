/*
 * Turns a PNG's compressed pixel data into the bytes of a finished icon. buildDockIcon runs the
 * whole chain: inflate, undo the row filters, look at the corners, go to premultiplied linear
 * floats, shrink and mask the picture unless it is shaped already, and return to straight-alpha
 * bytes. Each image owns its pages through PageBlock, and errors travel up through VORLIN_TRY. The
 * changing state shared between calls is the atomic count of live blocks; the byte threshold table
 * is built on first use and only read afterwards.
 */
#include "vorlin/raster/app_icon.hpp"

#include <sys/mman.h>
#include <zlib.h>

#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "vorlin/root/page_alloc.hpp"

namespace vorlin::app_icon {
namespace {

// Raised when a block gets its pages and lowered when it gives them back; a move leaves it alone,
// since the moved-from block holds null. Relaxed order is enough because no other data is
// published through it.
std::atomic<uint64_t> gLivePageBlocks{0};

// Blocks of 2 MiB and more (the images, the scanline buffer, the mask) lie
// on 2 MiB boundaries and ask for huge pages: each block is written once,
// front to back, right after it is made, and a fault per 4 KiB page costs
// more than the work done in that page.
constexpr size_t kHugePage = size_t(2) << 20;

// Maps one huge page more than asked, so an aligned start exists somewhere inside, then trims both
// ends. Fresh anonymous mappings are zero-filled, which PageBlock::zeroed relies on.
void* iconPagesAlloc(size_t bytes) noexcept {
  if (bytes < kHugePage) return pageAllocBytes(bytes);
  // Keeps bytes + kHugePage below from wrapping to a small mapping.
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  // Rounds up to the next 2 MiB boundary: a start of 0x7f0000101000 becomes 0x7f0000200000,
  // leaving 0xFF000 bytes of slack in front. The start moves by less than 2 MiB, so the block
  // still fits in the mapping.
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  // The slack before and after the aligned block goes back at once.
  if (aligned > start) munmap(raw, aligned - start);
  // The block ends on a page boundary (its last page partly used).
  const uintptr_t end = start + bytes + kHugePage, blockEnd = (aligned + bytes + 4095) & ~uintptr_t(4095);
  if (end > blockEnd) munmap(reinterpret_cast<void*>(blockEnd), end - blockEnd);
  void* block = reinterpret_cast<void*>(aligned);
  (void)madvise(block, bytes, MADV_HUGEPAGE);  // advice only: without it, small pages
  return block;
}

// The byte count must be the one given at allocation: it decides which allocator the block came
// from and how much is unmapped.
void iconPagesFree(void* p, size_t bytes) noexcept {
  if (bytes < kHugePage) {
    pageFreeBytes(p, bytes);
  } else {
    // munmap works in whole pages, so the partly used last page goes back too.
    munmap(p, bytes);
  }
}

// Bytes owned for the length of one decode (the image data's copy).
struct FreeBytes {
  void operator()(uint8_t* p) const noexcept { std::free(p); }
};

// Adds a pixel's share of the outline to the mask, keeping the sum in 0..1.
struct MaskCoverageSink {
  // Borrowed from the mask and holding side * side floats. Neither call below checks bounds, so
  // the window given to the sweep must stay within 0..side on both axes.
  float* values;
  uint64_t side;

  static float added(float v, float c) noexcept {
    const float s = v + c;
    return s < 0 ? 0 : (s > 1 ? 1 : s);
  }
  void operator()(int32_t x, int32_t y, float c) noexcept {
    float& v = values[uint64_t(y) * side + uint64_t(x)];
    v = added(v, c);
  }
  void run(int32_t x0, int32_t x1, int32_t y, float c) noexcept {
    float* row = values + uint64_t(y) * side;
    for (int32_t x = x0; x < x1; ++x) row[x] = added(row[x], c);
  }
};

// The smallest component value of each byte: first[k] is the least f32 in
// 0..1 whose encoding reaches byte k (first[0] is 0, first[256] past every
// component). The encoding rises with the component, so a component's byte
// is the last k whose first value it reaches. The search starts at the byte
// of the lowest f32 sharing the component's top 16 bits, at most a step or
// two below: no power per component.
struct ByteThresholds {
  float first[257];
  uint8_t start[(0x3F800000u >> 16) + 1];  // by the top 16 bits of 0..1
};

// Finds each threshold by bisecting over bit patterns instead of values: for floats from 0 up, a
// larger pattern is a larger number. The range holds fewer than 2^30 patterns, so a byte takes at
// most 30 probes and the result is exact to the last bit.
ByteThresholds makeByteThresholds() noexcept {
  ByteThresholds t{};
  for (uint32_t k = 1; k < 256; ++k) {
    uint32_t lo = 0, hi = 0x3F800000u;  // the bits of 0 and of 1.0f
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      // Asking srgbByteOf itself ties the table to the formula; a change to the formula carries
      // over without touching this code.
      if (srgbByteOf(std::bit_cast<float>(mid)) >= k) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    t.first[k] = std::bit_cast<float>(lo);
  }
  // A sentinel: no component reaches infinity, so the step-up loops stop at k = 255 and never read
  // past first[256].
  t.first[256] = std::numeric_limits<float>::infinity();
  // Not reset inside the loop: lowest grows with top, so one pass over the thresholds fills all of
  // start.
  uint32_t k = 0;
  for (uint32_t top = 0; top < sizeof t.start; ++top) {
    // With the low 16 bits zero, this is the smallest float having these top bits, so the stored
    // byte can be too low for its neighbours but never too high.
    const float lowest = std::bit_cast<float>(top << 16);
    while (t.first[k + 1] <= lowest) ++k;
    t.start[top] = uint8_t(k);
  }
  return t;
}

const ByteThresholds& byteThresholds() noexcept {
  static const ByteThresholds kThresholds = makeByteThresholds();
  return kThresholds;
}

// c already clamped to 0..1 (never -0 or NaN).
inline uint8_t srgbByteByThresholds(const ByteThresholds& t, float c) noexcept {
  // For c = 0.5 the bits are 0x3F000000, so the entry read is 0x3F00 and already holds 188. A
  // value above 1 or with its sign bit set would index outside start, hence the clamp beforehand.
  uint32_t k = t.start[std::bit_cast<uint32_t>(c) >> 16];
  while (t.first[k + 1] <= c) ++k;
  return uint8_t(k);
}

// The comparisons are arranged so that NaN and -0 both fail v > 0 and come out as plain 0, as
// srgbByteByThresholds requires.
inline float clamp01(float v) noexcept { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Picks whichever of left (a), above (b) and above-left (c) lies nearest to a + b - c. Ties go to
// a, then b, and this order is part of the PNG format: a = 60, b = 45, c = 50 give p = 55 and
// distances 5, 10 and 5, so a wins. The arithmetic is in int because p can fall below 0 or pass
// 255.
inline uint8_t paethPredictor(int a, int b, int c) noexcept {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

}  // namespace

template <class T>
Result<PageBlock<T>> PageBlock<T>::zeroed(uint64_t count) noexcept {
  PageBlock block;
  // An empty block keeps a null pointer and is not counted, which matches release returning early
  // on null.
  if (count == 0) return block;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, uint64_t(sizeof(T)), &bytes) || bytes > SIZE_MAX) {
    return fail(ErrorName::OutOfMemory);
  }
  void* p = iconPagesAlloc(size_t(bytes));
  if (p == nullptr) return fail(ErrorName::OutOfMemory);
  gLivePageBlocks.fetch_add(1, std::memory_order_relaxed);
  block.data_ = static_cast<T*>(p);
  block.count_ = count;
  return block;
}

// Recomputes the byte count used by zeroed, so count_ must not change while the pages are held.
// Clearing the pointer makes a second call harmless, as when the destructor runs after an explicit
// release.
template <class T>
void PageBlock<T>::release() noexcept {
  if (data_ == nullptr) return;
  iconPagesFree(data_, size_t(count_ * sizeof(T)));
  gLivePageBlocks.fetch_sub(1, std::memory_order_relaxed);
  data_ = nullptr;
  count_ = 0;
}

// The member templates are defined in this source file alone, so a PageBlock of another element
// type needs its own line here to link.
template class PageBlock<float>;
template class PageBlock<uint8_t>;

uint64_t liveBlockCount() noexcept { return gLivePageBlocks.load(std::memory_order_relaxed); }

IconShape iconShape(uint64_t side) noexcept {
  const double s = double(side);
  // For side 1024 this gives margin 100, body 824 and radius 185.4. The first two equal kBodyInset
  // and kBodySide, which place the resampled picture, so the two sets must change together.
  return IconShape{float(s * 0.09765625), float(s * 0.8046875), float(s * 0.1810546875)};
}

Status iconOutline(uint64_t side, OutlineBuilder& out) noexcept {
  // Starts from an empty path, so a builder that was used before can be passed in again.
  out.count = 0;
  out.open = false;
  const IconShape k = iconShape(side);
  const float m = k.margin, b = k.body, r = k.radius;
  using commands::Point;
  // Each call starts where the last one ended, so their order matters. At side 1024 the path
  // starts at (285.4, 100), runs along the top to (738.6, 100), and turns the first corner down to
  // (924, 285.4).
  VORLIN_TRY(out.moveTo(Point{m + r, m}));
  VORLIN_TRY(out.lineTo(Point{m + b - r, m}));
  VORLIN_TRY(out.arcTo(Point{m + b, m + r}, r, r));
  VORLIN_TRY(out.lineTo(Point{m + b, m + b - r}));
  VORLIN_TRY(out.arcTo(Point{m + b - r, m + b}, r, r));
  VORLIN_TRY(out.lineTo(Point{m + r, m + b}));
  VORLIN_TRY(out.arcTo(Point{m, m + b - r}, r, r));
  VORLIN_TRY(out.lineTo(Point{m, m + r}));
  VORLIN_TRY(out.arcTo(Point{m + r, m}, r, r));
  return out.close();
}

Result<CoverageMask> macosMaskCoverage(uint64_t size) noexcept {
  // s * s >= 2^62 exactly when s >= 2^31; tested on the side, since the
  // product of larger sides wraps.
  if (size >= (uint64_t(1) << 31)) return fail(ErrorName::OutOfMemory);
  CoverageMask mask{size, VORLIN_TRY(PageBlock<float>::zeroed(size * size))};
  if (size == 0) return mask;
  OutlineBuilder outline{};
  VORLIN_TRY(iconOutline(size, outline));
  // The outline becomes edges first; the sweep then reports covered pixels to the sink, which adds
  // them into the mask. Pixels it does not report keep the 0 of the fresh pages and so count as
  // outside.
  vector::Rasterizer raster{};
  VORLIN_TRY(vector::accumulateFillEdges(raster, outline.elements, outline.count, commands::kIdentity));
  // The size check at the top keeps the side below 2^31, so these casts lose nothing.
  const vector::RasterWindow window{0, 0, int32_t(size), int32_t(size)};
  VORLIN_TRY(raster.sweep(vector::FillRule::nonZero, window, MaskCoverageSink{mask.values.data(), size}));
  return mask;
}

// Each output pixel is the mean of the source rectangle it covers, every source pixel weighted by
// the area of overlap. Going from 1024 to 824 columns the step is about 1.2427, so output column 1
// spans 1.2427 to 2.4854 and takes 0.7573 of source column 1 and 0.4854 of column 2.
Result<LinearImage> boxResample(const LinearImage& source, uint64_t width, uint64_t height) noexcept {
  // w * h >= 2^60 tested without the product wrapping.
  if ((unsigned __int128)width * height >= ((unsigned __int128)1 << 60)) return fail(ErrorName::OutOfMemory);
  LinearImage out{width, height, VORLIN_TRY(PageBlock<float>::zeroed(width * height * 4))};
  if (width == 0 || height == 0) return out;
  const double W = double(source.width), H = double(source.height);
  const double xStep = W / double(width), yStep = H / double(height);
  const float* src = source.pixels.data();
  float* dst = out.pixels.data();
  for (uint64_t i = 0; i < height; ++i) {
    const double sy0 = double(i) * yStep, sy1 = double(i + 1) * yStep;
    const double firstRow = std::floor(sy0);
    // Also catches a source without rows: H is 0, every output row is skipped and the result is
    // fully transparent.
    if (firstRow >= H || !(sy1 > firstRow)) continue;  // the row stays 0
    for (uint64_t j = 0; j < width; ++j) {
      const double sx0 = double(j) * xStep, sx1 = double(j + 1) * xStep;
      const double firstCol = std::floor(sx0);
      if (firstCol >= W || !(sx1 > firstCol)) continue;
      double sums[4] = {0, 0, 0, 0};
      double total = 0;
      // Every bound here is finite: plain comparisons are min and max.
      const uint64_t firstColIndex = uint64_t(firstCol);
      // The position is kept twice, as a double for the overlap sums and as an integer for
      // indexing; both must advance together.
      uint64_t rowIndex = uint64_t(firstRow);
      for (double k = firstRow; k < H && k < sy1; k += 1, ++rowIndex) {
        const double wy = (sy1 < k + 1 ? sy1 : k + 1) - (sy0 > k ? sy0 : k);
        const float* p = src + (rowIndex * source.width + firstColIndex) * 4;
        for (double l = firstCol; l < W && l < sx1; l += 1, p += 4) {
          const double w = wy * ((sx1 < l + 1 ? sx1 : l + 1) - (sx0 > l ? sx0 : l));
          if (!(w > 0)) continue;
          // The colours are premultiplied, so a transparent source pixel adds no colour of its own
          // to the mean.
          sums[0] += w * double(p[0]);
          sums[1] += w * double(p[1]);
          sums[2] += w * double(p[2]);
          sums[3] += w * double(p[3]);
          total += w;
        }
      }
      if (!(total > 0)) continue;
      float* o = dst + (i * width + j) * 4;
      // Divides by the weight actually gathered, not by xStep * yStep, so a rectangle cut off at
      // the source's edge still gives a true mean.
      for (int c = 0; c < 4; ++c) o[c] = float(sums[c] / total);
    }
  }
  return out;
}

uint8_t srgbByteOf(float c) noexcept {
  const double x = double(c);
  const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
  // Adding 0.5 before the truncating cast rounds to the nearest byte: c = 0.5 encodes to about
  // 0.7354, v becomes about 188.02 and the byte is 188. The clamp that follows keeps the cast in
  // range and turns NaN into 0.
  double v = e * 255.0 + 0.5;
  v = v > 0 ? (v < 255 ? v : 255) : 0;
  return uint8_t(v);
}

Result<Rgba8Image> rgba8FromLinear(const LinearImage& image) noexcept {
  Rgba8Image out{image.width, image.height, VORLIN_TRY(PageBlock<uint8_t>::zeroed(image.floatCount()))};
  const ByteThresholds& t = byteThresholds();
  const float* p = image.pixels.data();
  uint8_t* o = out.bytes.data();
  for (uint64_t i = 0, n = image.floatCount(); i < n; i += 4) {
    const float a = clamp01(p[i + 3]);
    // Avoids dividing by an alpha of zero or nearly zero; at or below this limit the alpha byte
    // rounds to 0 anyway. Above it, a premultiplied 0.25 with alpha 0.5 gives colour 0.5, byte
    // 188, and alpha byte 128.
    if (a > 1e-4f) {
      o[i] = srgbByteByThresholds(t, clamp01(p[i] / a));
      o[i + 1] = srgbByteByThresholds(t, clamp01(p[i + 1] / a));
      o[i + 2] = srgbByteByThresholds(t, clamp01(p[i + 2] / a));
    }  // else the colour bytes stay 0
    o[i + 3] = uint8_t(std::round(a * 255.0f));
  }
  return out;
}

// clang-format off
const float kSrgbToLinear[256] = {
    0.0f, 0.000303526991f, 0.000607053982f, 0.000910580973f, 0.00121410796f, 0.00151763496f,
    0.00182116195f, 0.00212468882f, 0.00242821593f, 0.0027317428f, 0.00303526991f, 0.00334653584f,
    0.00367650739f, 0.00402471703f, 0.00439144205f, 0.00477695325f, 0.00518151652f, 0.00560539169f,
    0.00604883302f, 0.00651209056f, 0.00699541019f, 0.00749903219f, 0.00802319311f, 0.00856812578f,
    0.00913405884f, 0.00972121768f, 0.010329823f, 0.0109600937f, 0.0116122449f, 0.012286488f,
    0.0129830325f, 0.0137020834f, 0.0144438436f, 0.0152085144f, 0.0159962941f, 0.0168073755f,
    0.0176419541f, 0.01850022f, 0.0193823613f, 0.0202885624f, 0.0212190095f, 0.0221738853f,
    0.0231533665f, 0.0241576321f, 0.0251868591f, 0.0262412224f, 0.0273208916f, 0.02842604f,
    0.0295568351f, 0.0307134446f, 0.0318960324f, 0.0331047662f, 0.0343398079f, 0.0356013142f,
    0.0368894488f, 0.0382043719f, 0.0395462364f, 0.0409151986f, 0.0423114114f, 0.043735031f,
    0.045186203f, 0.0466650873f, 0.0481718257f, 0.0497065671f, 0.0512694567f, 0.0528606474f,
    0.054480277f, 0.0561284907f, 0.0578054301f, 0.0595112368f, 0.0612460524f, 0.0630100146f,
    0.064803265f, 0.0666259378f, 0.0684781671f, 0.0703600943f, 0.0722718537f, 0.0742135718f,
    0.0761853829f, 0.078187421f, 0.0802198201f, 0.0822827071f, 0.0843762085f, 0.0865004584f,
    0.0886555836f, 0.0908417106f, 0.0930589661f, 0.0953074694f, 0.097587347f, 0.0998987257f,
    0.102241732f, 0.104616486f, 0.107023105f, 0.10946171f, 0.111932427f, 0.114435375f,
    0.116970666f, 0.119538426f, 0.122138776f, 0.124771819f, 0.127437681f, 0.130136475f,
    0.13286832f, 0.135633335f, 0.138431609f, 0.141263291f, 0.144128472f, 0.147027269f,
    0.149959788f, 0.152926147f, 0.155926466f, 0.158960834f, 0.162029371f, 0.165132195f,
    0.168269396f, 0.171441108f, 0.174647406f, 0.177888423f, 0.18116425f, 0.18447499f,
    0.187820777f, 0.191201687f, 0.194617838f, 0.198069319f, 0.20155625f, 0.205078736f,
    0.208636865f, 0.212230757f, 0.215860501f, 0.219526201f, 0.223227963f, 0.226965874f,
    0.230740055f, 0.23455058f, 0.238397568f, 0.242281124f, 0.246201321f, 0.25015828f,
    0.254152089f, 0.258182853f, 0.262250662f, 0.266355604f, 0.270497799f, 0.274677306f,
    0.278894275f, 0.283148736f, 0.287440836f, 0.291770637f, 0.296138257f, 0.300543785f,
    0.304987311f, 0.309468925f, 0.313988715f, 0.318546772f, 0.323143214f, 0.327778101f,
    0.332451522f, 0.337163627f, 0.341914415f, 0.346704066f, 0.351532608f, 0.356400132f,
    0.361306787f, 0.366252601f, 0.371237695f, 0.376262128f, 0.38132602f, 0.386429429f,
    0.391572475f, 0.396755219f, 0.401977777f, 0.407240212f, 0.412542611f, 0.417885065f,
    0.423267663f, 0.428690493f, 0.434153646f, 0.439657182f, 0.445201188f, 0.450785786f,
    0.456411034f, 0.462076992f, 0.467783809f, 0.473531485f, 0.479320168f, 0.48514995f,
    0.491020858f, 0.496932983f, 0.502886474f, 0.50888133f, 0.514917672f, 0.520995557f,
    0.527115107f, 0.533276379f, 0.539479494f, 0.545724452f, 0.55201143f, 0.558340371f,
    0.564711511f, 0.571124852f, 0.577580452f, 0.584078431f, 0.590618849f, 0.597201765f,
    0.603827357f, 0.610495567f, 0.617206573f, 0.623960376f, 0.630757153f, 0.637596846f,
    0.644479692f, 0.651405632f, 0.658374846f, 0.665387273f, 0.672443151f, 0.679542482f,
    0.686685324f, 0.693871737f, 0.701101899f, 0.708375752f, 0.715693474f, 0.723055124f,
    0.730460763f, 0.73791039f, 0.745404184f, 0.752942204f, 0.760524511f, 0.768151164f,
    0.775822222f, 0.783537805f, 0.791297913f, 0.799102724f, 0.806952238f, 0.814846575f,
    0.822785735f, 0.830769897f, 0.838799f, 0.846873224f, 0.854992628f, 0.863157213f,
    0.871367097f, 0.8796224f, 0.887923121f, 0.896269381f, 0.904661179f, 0.913098633f,
    0.921581864f, 0.930110872f, 0.938685715f, 0.947306514f, 0.955973327f, 0.964686275f,
    0.973445296f, 0.982250571f, 0.991102099f, 1.0f,
};
// clang-format on

Status inflateScanlines(std::span<const uint8_t> zlibStream, std::span<uint8_t> scanlines) noexcept {
  // The output is handed to zlib in one piece.
  if (scanlines.size() > UINT_MAX) return fail(ErrorName::InvalidPng);
  // Zeroed fields leave the allocator hooks null, which makes zlib use its default allocator.
  z_stream zs{};
  const int init = inflateInit(&zs);
  if (init != Z_OK) return fail(init == Z_MEM_ERROR ? ErrorName::OutOfMemory : ErrorName::InvalidPng);
  const uint8_t* in = zlibStream.data();
  uint64_t inLeft = zlibStream.size();
  // Fed in pieces zlib can count; the output is one piece.
  auto feed = [&] {
    const uInt n = inLeft > UINT_MAX ? UINT_MAX : uInt(inLeft);
    // zlib declares next_in without const by default, but inflate only reads from it.
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = n;
    in += n;
    inLeft -= n;
  };
  feed();
  zs.next_out = scanlines.data();
  zs.avail_out = uInt(scanlines.size());
  ErrorName result = ErrorName::InvalidPng;
  // Leaves by break, never by return, so that inflateEnd below frees zlib's state on success and
  // on failure.
  for (;;) {
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Tested before rc, because the call that fills the buffer may also report the end of the
    // stream, and that is a success.
    if (zs.avail_out == 0) {
      // Full: what follows in the stream is not needed.
      result = ErrorName{};
      break;
    }
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR only says that no progress was possible. With the current piece used up and more
    // input left, the next piece is supplied; with none left, the stream was too short and the
    // code below reports InvalidPng.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft > 0) {
      feed();
      continue;
    }
    // The stream ended early, the input ran out, or the data is bad.
    result = rc == Z_MEM_ERROR ? ErrorName::OutOfMemory : ErrorName::InvalidPng;
    break;
  }
  inflateEnd(&zs);
  if (result != ErrorName{}) return fail(result);
  return {};
}

Status unfilterScanlines(std::span<const uint8_t> scanlines, Rgba8Image& out) noexcept {
  constexpr uint64_t kRow = kIconSide * 4;
  // With all sizes settled here, the loops below run without bounds checks.
  if (scanlines.size() < kScanlineBufferBytes || out.width != kIconSide || out.height != kIconSide ||
      out.bytes.size() != kIconSide * kRow) {
    return fail(ErrorName::InvalidPng);
  }
  // PNG filters treat the row above the first one as zeros; this spares the loops a special case.
  static constexpr uint8_t kZeroRow[kRow] = {};
  for (uint64_t y = 0; y < kIconSide; ++y) {
    const uint8_t* line = scanlines.data() + y * kScanlineStride;
    const uint8_t* in = line + 1;
    uint8_t* cur = out.bytes.data() + y * kRow;
    // Points at the row already decoded in out, not at the filtered input, so rows have to be
    // handled from top to bottom.
    const uint8_t* up = y == 0 ? kZeroRow : cur - kRow;
    switch (line[0]) {
      case 0:
        std::memcpy(cur, in, kRow);
        break;
      case 1:
        // The first pixel has no left neighbour, which counts as 0, so its four bytes are copied
        // as they are. Later bytes add the same channel of the pixel before, four bytes back.
        for (uint64_t i = 0; i < 4; ++i) cur[i] = in[i];
        for (uint64_t i = 4; i < kRow; ++i) cur[i] = uint8_t(in[i] + cur[i - 4]);
        break;
      case 2:
        for (uint64_t i = 0; i < kRow; ++i) cur[i] = uint8_t(in[i] + up[i]);
        break;
      case 3:
        for (uint64_t i = 0; i < 4; ++i) cur[i] = uint8_t(in[i] + (up[i] >> 1));
        // The sum is formed wider than a byte before halving: 200 and 100 average to 150. Adding
        // an input byte of 120 gives 270, which the cast wraps to 14, since PNG filter arithmetic
        // is modulo 256.
        for (uint64_t i = 4; i < kRow; ++i) cur[i] = uint8_t(in[i] + ((unsigned(cur[i - 4]) + up[i]) >> 1));
        break;
      case 4:
        // Left of the first pixel a and c are 0: the predictor is b.
        for (uint64_t i = 0; i < 4; ++i) cur[i] = uint8_t(in[i] + up[i]);
        for (uint64_t i = 4; i < kRow; ++i) cur[i] = uint8_t(in[i] + paethPredictor(cur[i - 4], up[i], up[i - 4]));
        break;
      default:
        return fail(ErrorName::InvalidPng);
    }
  }
  return {};
}

Result<Rgba8Image> decodeIconImageData(std::span<const uint8_t> idat) noexcept {
  // Must precede the malloc: a request for zero bytes may answer null, which would be reported as
  // OutOfMemory.
  if (idat.empty()) return fail(ErrorName::InvalidPng);
  std::unique_ptr<uint8_t, FreeBytes> copy(static_cast<uint8_t*>(std::malloc(idat.size())));
  if (copy == nullptr) return fail(ErrorName::OutOfMemory);
  std::memcpy(copy.get(), idat.data(), idat.size());
  PageBlock<uint8_t> scanlines = VORLIN_TRY(PageBlock<uint8_t>::zeroed(kScanlineBufferBytes));
  VORLIN_TRY(inflateScanlines(std::span<const uint8_t>(copy.get(), idat.size()), scanlines.span()));
  // The compressed copy is no longer needed, so it is freed before the image's pages are
  // requested.
  copy.reset();
  Rgba8Image image{kIconSide, kIconSide, VORLIN_TRY(PageBlock<uint8_t>::zeroed(kIconSide * kIconSide * 4))};
  VORLIN_TRY(unfilterScanlines(scanlines.span(), image));
  return image;
}

bool isShaped(const Rgba8Image& image) noexcept {
  // A side of 0 would make w - 1 or h - 1 wrap around, and a short buffer would put the corner
  // reads outside it; both answer false.
  if (image.width == 0 || image.height == 0 || image.bytes.size() < image.width * image.height * 4) return false;
  const uint8_t* p = image.bytes.data();
  const uint64_t w = image.width, h = image.height;
  auto alpha = [&](uint64_t x, uint64_t y) { return p[(y * w + x) * 4 + 3]; };
  return alpha(0, 0) == 0 && alpha(w - 1, 0) == 0 && alpha(0, h - 1) == 0 && alpha(w - 1, h - 1) == 0;
}

Result<LinearImage> linearFromRgba8(const Rgba8Image& image) noexcept {
  LinearImage out{image.width, image.height, VORLIN_TRY(PageBlock<float>::zeroed(image.bytes.size()))};
  const uint8_t* p = image.bytes.data();
  float* o = out.pixels.data();
  float alphaOf[256];
  // Alpha is stored linearly, so it is only divided by 255 and does not go through the sRGB table.
  for (int v = 0; v < 256; ++v) alphaOf[v] = float(v) / 255.0f;
  for (uint64_t i = 0, n = image.bytes.size(); i < n; i += 4) {
    const float a = alphaOf[p[i + 3]];
    // Premultiplies after decoding: colour byte 188 with alpha byte 128 gives 0.50289 * 0.50196,
    // about 0.2524.
    o[i] = kSrgbToLinear[p[i]] * a;
    o[i + 1] = kSrgbToLinear[p[i + 1]] * a;
    o[i + 2] = kSrgbToLinear[p[i + 2]] * a;
    o[i + 3] = a;
  }
  return out;
}

Result<LinearImage> conformToIconShape(const LinearImage& image) noexcept {
  LinearImage placed{kIconSide, kIconSide, VORLIN_TRY(PageBlock<float>::zeroed(kIconSide * kIconSide * 4))};
  {
    // The inner scope frees the resampled body before the mask's pages are requested.
    const LinearImage body = VORLIN_TRY(boxResample(image, kBodySide, kBodySide));
    for (uint64_t y = 0; y < kBodySide; ++y) {
      // Copies one body row to its place inside the margin: row 0 starts at pixel 100 * 1024 + 100
      // = 102500, which is float 410000. Inset, body and inset add up to 1024, so no copy runs
      // past a row's end.
      std::memcpy(placed.pixels.data() + ((y + kBodyInset) * kIconSide + kBodyInset) * 4,
                  body.pixels.data() + y * kBodySide * 4, kBodySide * 4 * sizeof(float));
    }
  }
  const CoverageMask mask = VORLIN_TRY(macosMaskCoverage(kIconSide));
  float* p = placed.pixels.data();
  const float* m = mask.values.data();
  for (uint64_t i = 0, n = kIconSide * kIconSide; i < n; ++i) {
    // Colour is scaled along with alpha because the pixels are premultiplied; scaling alpha alone
    // would brighten the edges once rgba8FromLinear divides by it.
    for (int c = 0; c < 4; ++c) p[i * 4 + c] *= m[i];
  }
  return placed;
}

Result<Rgba8Image> buildDockIcon(std::span<const uint8_t> idat) noexcept {
  LinearImage linear;
  bool shaped = false;
  {
    const Rgba8Image decoded = VORLIN_TRY(decodeIconImageData(idat));
    // Read from the decoded bytes here, since they are freed at the end of this scope.
    shaped = isShaped(decoded);
    linear = VORLIN_TRY(linearFromRgba8(decoded));
  }
  // The right side reads linear and finishes its new image first; the move assignment then
  // releases the old pixels.
  if (!shaped) linear = VORLIN_TRY(conformToIconShape(linear));
  return rgba8FromLinear(linear);
}

}  // namespace vorlin::app_icon
