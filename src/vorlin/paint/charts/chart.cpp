// The chart painter and its hover detail. Everything is computed in f32 as
// the plot's geometry is, points go through a per-thread scratch of 256
// entries, label texts and path elements into the writer's fixed stores,
// and every command carries a hashed id so that a repaint of the same chart
// diffs command by command.
#include "vorlin/paint/charts/chart.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <span>

#include "vorlin/paint/parts/snap.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::chart {

namespace {

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));

// An exponent field of all ones marks infinity and NaN alike, so one integer test rejects both:
// 1.0f has the bits 0x3f800000 and passes. foldFinite makes the same test per lane, which keeps
// its wide loop and its tail in agreement.
bool finiteBits(float v) noexcept { return (std::bit_cast<uint32_t>(v) & 0x7f800000u) != 0x7f800000u; }

// Folds the finite values into lo (v < lo takes v) and hi (v > hi takes v),
// which start at +inf and -inf. Eight lanes at a time the minimum and the
// maximum are the same numbers as in order; only the sign of a zero result
// may differ, which chartDomain settles afterwards.
void foldFinite(std::span<const float> values, float& lo, float& hi) noexcept {
  const float* p = values.data();
  const size_t n = values.size();
  size_t i = 0;
  // The wide loop needs 16 values to start; shorter spans go wholly through the loop at the end.
  // For 20 values it takes indices 0 to 15 in two rounds and leaves 16 to 19 to the tail.
  if (n >= 16) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const Lanes posInf = {kInf, kInf, kInf, kInf}, negInf = -posInf;
    const LaneMask exponent = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
    Lanes lo0 = posInf, lo1 = posInf, hi0 = negInf, hi1 = negInf;
    for (; i + 8 <= n; i += 8) {
      Lanes a, b;
      LaneMask aBits, bBits;
      std::memcpy(&a, p + i, sizeof a);
      std::memcpy(&b, p + i + 4, sizeof b);
      // The same bytes are loaded a second time as integers for the exponent test. Going through
      // memcpy asks for no alignment of the caller's data.
      std::memcpy(&aBits, p + i, sizeof aBits);
      std::memcpy(&bBits, p + i + 4, sizeof bBits);
      const LaneMask fa = (aBits & exponent) != exponent;
      const LaneMask fb = (bBits & exponent) != exponent;
      // A lane that is not finite is replaced by the value that cannot win: +inf for the minimum,
      // -inf for the maximum. One common substitute would spoil one of the two folds.
      const Lanes aLo = fa ? a : posInf, bLo = fb ? b : posInf;
      const Lanes aHi = fa ? a : negInf, bHi = fb ? b : negInf;
      lo0 = aLo < lo0 ? aLo : lo0;
      lo1 = bLo < lo1 ? bLo : lo1;
      hi0 = aHi > hi0 ? aHi : hi0;
      hi1 = bHi > hi1 ? bHi : hi1;
    }
    // The lanes fold into the caller's lo and hi rather than into fresh ones, so calls for several
    // series chain. A lane that met no finite value still holds its infinity and changes nothing.
    for (int k = 0; k < 4; ++k) {
      lo = lo0[k] < lo ? lo0[k] : lo;
      lo = lo1[k] < lo ? lo1[k] : lo;
      hi = hi0[k] > hi ? hi0[k] : hi;
      hi = hi1[k] > hi ? hi1[k] : hi;
    }
  }
  for (; i < n; ++i) {
    const float v = p[i];
    if (!finiteBits(v)) continue;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
}

// Whether the first zero the in-order fold meets is -0: a fold that ends at
// zero kept that one, as no later zero is smaller or larger than it.
bool firstFoldedZeroIsNegative(std::span<const ChartSeries> series) noexcept {
  // Set once a finite value other than zero has gone by. It matters at the end of a bar series,
  // where chartDomain brings in a zero of its own.
  bool seen = false;
  for (const ChartSeries& s : series) {
    for (const float v : s.values) {
      if (!finiteBits(v)) continue;
      // Both zeros compare equal to 0, so the sign bit has to tell them apart.
      if (v == 0) return std::signbit(v);
      seen = true;
    }
    if (s.kind == static_cast<uint8_t>(ChartSeriesKind::band)) {
      for (const float v : s.lowerValues) {
        if (!finiteBits(v)) continue;
        if (v == 0) return std::signbit(v);
        seen = true;
      }
    }
    // chartDomain widens a range to a literal 0.0f after a bar series, provided a finite value
    // came before. That zero is positive and comes ahead of anything in later series, so the
    // search ends here. Bars of 2 and 5 give lo = +0.
    if (s.kind == static_cast<uint8_t>(ChartSeriesKind::bar) && seen) return false;
  }
  return false;
}

}  // namespace

// Folds the values of every series, and the lower edge of bands, into one range, then lets the
// given limits replace its ends. A line series of 3 and 8 gives 3 to 8; as a bar series it gives 0
// to 8.
ChartDomain chartDomain(std::span<const ChartSeries> series, std::optional<float> yMin,
                        std::optional<float> yMax) noexcept {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The range starts inverted, and lo <= hi becomes true with the first finite value. The tests
  // below read it as "something was seen".
  float lo = kInf, hi = -kInf;
  for (const ChartSeries& s : series) {
    foldFinite(s.values, lo, hi);
    if (s.kind == static_cast<uint8_t>(ChartSeriesKind::band)) foldFinite(s.lowerValues, lo, hi);
    // Bars grow from the zero line, so it must be on the plot.
    if (s.kind == static_cast<uint8_t>(ChartSeriesKind::bar) && lo <= hi) {
      // Bars of 3 and 8 pull lo down to 0, and bars of -5 and -2 pull hi up to 0. A range already
      // spanning zero stays as it is.
      lo = 0.0f < lo ? 0.0f : lo;
      hi = 0.0f > hi ? 0.0f : hi;
    }
  }
  const bool seen = lo <= hi;
  // The second walk over the values is needed just when an end of the range is zero, the one
  // result whose sign the lanes leave open.
  if (seen && (lo == 0 || hi == 0)) {
    const float zero = firstFoldedZeroIsNegative(series) ? -0.0f : 0.0f;
    if (lo == 0) lo = zero;
    if (hi == 0) hi = zero;
  }
  // Without a finite value in any series the plot runs from 0 to 1.
  if (!seen) lo = 0, hi = 1;
  // Each limit replaces its end independently and after the bars' widening, so a set minimum of 10
  // can leave zero off a bar chart. A limit that is not finite is ignored.
  if (yMin && std::isfinite(*yMin)) lo = *yMin;
  if (yMax && std::isfinite(*yMax)) hi = *yMax;
  // An equal or inverted pair becomes a range of one unit around lo, since the mapping to y
  // divides by max - min. A constant 4 gives 3.5 to 4.5; a minimum of 10 with a maximum of 2 gives
  // 9.5 to 10.5.
  if (lo < hi) return {lo, hi};
  return {lo - 0.5f, lo + 0.5f};
}

namespace {

uint8_t decimalsForStep(float step) noexcept {
  if (!std::isfinite(step) || step <= 0) return 2;
  if (step >= 1) return 0;
  if (step >= 0.1f) return 1;
  if (step >= 0.01f) return 2;
  return 3;
}

}  // namespace

// Rounds the raw spacing up to 1, 2, 5 or 10 times a power of ten. For 5 ticks over 0 to 100, raw
// is 20, magnitude 10 and normalised 2, so the step is 20, first is 0 and count is 6. It expects
// max above min and maxTicks of at least 1; callers in this file pass chartTicks + 1.
ChartTickLattice chartTickLattice(uint64_t maxTicks, float min, float max) noexcept {
  const uint64_t n = maxTicks < 12 ? maxTicks : 12;
  const float raw = (max - min) / static_cast<float>(n);
  const float magnitude = std::pow(10.0f, std::floor(std::log10(raw)));
  const float normalised = raw / magnitude;
  // Rounding goes upwards, so the step is not finer than asked for: a raw spacing of 37 normalises
  // to 3.7, takes 5 and becomes 50.
  const float nice = normalised <= 1 ? 1.0f : normalised <= 2 ? 2.0f : normalised <= 5 ? 5.0f : 10.0f;
  const float step = magnitude * nice;
  // The first multiple of the step at or above min: a domain starting at 3 with a step of 5 has
  // its first tick at 5.
  const float first = std::ceil(min / step) * step;
  // A thousandth of a step of slack keeps the tick at max when rounding puts first + k * step
  // slightly above it.
  const float limit = max + step * 0.001f;
  // The loop below stops at 13, the number of entries in ChartGeometry::tickWidths; raising its
  // bound means growing that array too. Should first or step be NaN, the comparison fails at once
  // and count stays 0.
  uint64_t count = 0;
  while (count <= 12 && first + static_cast<float>(count) * step <= limit) ++count;
  return {count, first, step, decimalsForStep(step)};
}

// The result points into `buffer` or at a literal, and it is not zero-terminated on every path.
// Use or store the text before formatting another value into the same buffer.
std::string_view formatChartValue(char (&buffer)[kChartValueTextBytes], uint8_t decimals, float value) noexcept {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Three is the last index of kPow10, so the clamp also keeps the table lookups in range.
  const int digits = decimals > 3 ? 3 : decimals;
  // Below 10^12 the value times 10^digits is exact in a double (24 bits of
  // mantissa times at most 10 bits) and below 2^52, where adding and taking
  // away 2^52 rounds it to the nearest integer, ties to even, as printf's
  // exact decimal expansion does.
  if (std::fabs(value) < 1e12f) {
    static constexpr uint64_t kPow10[4] = {1, 10, 100, 1000};
    const double scaled = std::fabs(static_cast<double>(value)) * static_cast<double>(kPow10[digits]);
    constexpr double kTwo52 = 4503599627370496.0;
    const double rounded = (scaled + kTwo52) - kTwo52;
    const uint64_t q = static_cast<uint64_t>(rounded);
    // "0", "-0", "0.000" and "-0.000" all trim to "0".
    if (q == 0) {
      // The sign goes as well: -0.004 at two decimals scales to 0.4, rounds to 0 and prints as
      // "0".
      buffer[0] = '0';
      return std::string_view(buffer, 1);
    }
    // For -1234.5 at two decimals q is 123450, which splits into whole 1234 and fraction 50.
    // Dropping the trailing zero leaves 5 with one digit, and the text is "-1234.5".
    uint64_t whole = q / kPow10[digits];
    uint64_t fraction = q % kPow10[digits];
    int fractionDigits = digits;
    while (fractionDigits > 0 && fraction % 10 == 0) {
      fraction /= 10;
      --fractionDigits;
    }
    // Filled from the last character to the first, then copied out backwards. Below 10^12 there
    // are at most 12 integer digits, a point and 3 decimals, 16 characters in all.
    char digitsReversed[24];
    int n = 0;
    // Writes exactly fractionDigits digits, not as many as the number has, so leading zeros
    // survive: 1.05 at two decimals has fraction 5 and still prints "05" after the point.
    for (int k = 0; k < fractionDigits; ++k) {
      digitsReversed[n++] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    if (fractionDigits > 0) digitsReversed[n++] = '.';
    // The body runs before the test, so a whole part of 0 still yields a digit and one half prints
    // as "0.5", not ".5".
    do {
      digitsReversed[n++] = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    size_t length = 0;
    // q is not zero here, so a minus sign cannot end up in front of a bare "0".
    if (value < 0) buffer[length++] = '-';
    while (n > 0) buffer[length++] = digitsReversed[--n];
    return std::string_view(buffer, length);
  }
  // The largest f32 has 39 integer digits: with a sign, a point and three
  // decimals the text always fits.
  const int written = std::snprintf(buffer, sizeof buffer, "%.*f", digits, static_cast<double>(value));
  // A failed or truncated print gives "nan" rather than a number with digits missing.
  if (written <= 0 || static_cast<size_t>(written) >= sizeof buffer) return "nan";
  std::string_view text(buffer, static_cast<size_t>(written));
  // Zeros are stripped only behind a decimal point; without this test a value printed with no
  // decimals, such as 2000000000000, would lose its own zeros.
  if (text.find('.') != std::string_view::npos) {
    while (text.ends_with('0')) text.remove_suffix(1);
    if (text.ends_with('.')) text.remove_suffix(1);
  }
  if (text == "-0") return "0";
  return text;
}

// Formats hover values to about a hundredth of the visible range: over 0 to 100 the step is 1 and
// no decimals show, over 0 to 8 it is 0.08 and two do.
uint8_t chartHoverDecimals(ChartDomain domain) noexcept { return decimalsForStep((domain.max - domain.min) / 100); }

// The result is never 0, as a hash of 0 becomes 1. idOf below repeats this computation, so a
// change here has to be made there too or the two give different ids for the same words.
uint64_t chartObjectId(uint64_t seed, uint64_t widgetId, uint64_t group, uint64_t index) noexcept {
  const uint64_t h = wyhashThreeWords(wyhashPreparedSeed(seed), widgetId, group, index);
  return h == 0 ? 1 : h;
}

}  // namespace vorlin::chart

namespace vorlin::widget_render {

using chart::ChartDomain;
using chart::ChartTickLattice;
using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Point;
using commands::Rect;

namespace {

// One seed per id role, so that roles with the same words never share ids.
constexpr uint64_t kSeedGrid = 0x6368617274677264;    // grid lines
constexpr uint64_t kSeedZero = 0x636861727a65726f;    // zero line
constexpr uint64_t kSeedLabel = 0x636861727461626c;   // value and category labels
constexpr uint64_t kSeedBand = 0x6368617262616e64;    // bands
constexpr uint64_t kSeedBar = 0x6368617262617273;     // bars
constexpr uint64_t kSeedLine = 0x636861726c696e65;    // line dots and strokes
constexpr uint64_t kSeedArea = 0x6368617261726561;    // line areas
constexpr uint64_t kSeedDetail = 0x6368617264746c73;  // crosshair, shadow, box, border, title
constexpr uint64_t kSeedMarker = 0x636861726d61726b;  // detail markers
constexpr uint64_t kSeedRow = 0x63686172726f7773;     // detail rows

constexpr float kDefaultLineWidth = 1.5f;

// chartObjectId with the role's seed prepared at compile time.
template <uint64_t Seed>
[[gnu::always_inline]] inline uint64_t idOf(uint64_t widgetId, uint64_t group, uint64_t index) noexcept {
  static constexpr uint64_t kState = wyhashPreparedSeed(Seed);
  const uint64_t h = wyhashThreeWords(kState, widgetId, group, index);
  return h == 0 ? 1 : h;
}

// snapRectToPixels, inlined for the many rectangles of a chart: the same
// steps in the same order.
[[gnu::always_inline]] inline Rect snapRect(Rect rect, const DesignTokens& tokens) noexcept {
  const float s = tokens.backingScale;
  // With no usable scale the rectangle passes through unsnapped, in place of being multiplied or
  // divided by a bad one.
  if (tokens.backingScaleValid == 0 || !std::isfinite(s) || !(s > 0)) return rect;
  return widget_render_snap::snapRectEdges(rect, s);
}

// A move_to or line_to element written straight into the store: the point,
// the unused points zero and the verb followed by zero padding, the bytes a
// value-initialised element has (built in place, so no copy of a half
// written element is read back).
static_assert(sizeof(commands::PathElement) == 28 && offsetof(commands::PathElement, verb) == 24);
// Writes all 28 bytes of `dst`, which must be an element already taken from the writer's store.
// The static_assert above stops the build if the element's size or the verb's place changes.
[[gnu::always_inline]] inline void putElement(commands::PathElement* dst, commands::CanvasPathVerb verb,
                                              Point at) noexcept {
  unsigned char* out = reinterpret_cast<unsigned char*>(dst);
  uint32_t xy[2];
  std::memcpy(&xy[0], &at.x, 4);
  std::memcpy(&xy[1], &at.y, 4);
  // Four zero words cover the two unused points. The verb is widened to a whole word so that its
  // padding is zeroed along with it; on a little-endian machine the verb's low byte lands at
  // offset 24.
  const uint32_t rest[5] = {0, 0, 0, 0, static_cast<uint32_t>(verb)};
  std::memcpy(out, xy, 8);
  std::memcpy(out + 8, rest, 20);
}

bool isBar(const ChartSeries& s) noexcept { return s.kind == static_cast<uint8_t>(ChartSeriesKind::bar); }
bool isBand(const ChartSeries& s) noexcept { return s.kind == static_cast<uint8_t>(ChartSeriesKind::band); }
// Everything that is neither a bar nor a band is drawn as a line (the
// unnamed fourth kind value too).
bool isLine(const ChartSeries& s) noexcept { return !isBar(s) && !isBand(s); }

std::string_view seriesName(const ChartSeries& s) noexcept {
  if (!s.label.empty()) return s.label;
  return isBar(s) ? "bar" : isBand(s) ? "band" : "line";
}

// Whether every series that has values is a bar series (true without any).
bool onlyBars(std::span<const ChartSeries> series) noexcept {
  // One line or band with values is enough to put samples on slot edges instead of slot centres.
  // Category labels, the sample lookup and the crosshair all ask this function, so that they agree
  // on where a sample is.
  for (const ChartSeries& s : series) {
    if (!s.values.empty() && !isBar(s)) return false;
  }
  return true;
}

// The longest series sets how many samples the chart has; shorter ones simply have nothing at the
// later samples.
uint64_t largestValueCount(std::span<const ChartSeries> series) noexcept {
  uint64_t m = 0;
  for (const ChartSeries& s : series) m = s.values.size() > m ? s.values.size() : m;
  return m;
}

// A missing, zero, negative or non-finite stroke width falls back to the default. Half of this
// width is also the inset of polylines and hover markers.
float lineWidthOf(const Widget& w) noexcept {
  if (w.strokeWidth && std::isfinite(*w.strokeWidth) && *w.strokeWidth > 0) return *w.strokeWidth;
  return kDefaultLineWidth;
}

// At least 1, and a NaN token gives 1 as well since its comparison is false.
float hairlineOf(const DesignTokens& tokens) noexcept { return tokens.hairlineWidth > 1 ? tokens.hairlineWidth : 1; }
// A small text size of 12 gives 10 here, and 10 gives the floor of 9. plotOf reserves room by this
// size and the label painters draw with it, so they must share it.
float axisFontSize(const DesignTokens& tokens) noexcept { return fmax(tokens.smallTextSize - 2, 9.0f); }
float detailFontSize(const DesignTokens& tokens) noexcept { return fmax(tokens.smallTextSize - 1, 10.0f); }

float textWidth(const DesignTokens& tokens, std::string_view text, float size) noexcept {
  return text_measure_cache::rememberedTextWidth(tokens.measurer, tokens.font, text, size);
}

float clampUnit(float v) noexcept {
  if (!(v > 0)) return 0;  // NaN too
  return v < 1 ? v : 1;
}

// When the range is inverted lo wins: clampInto(5, 10, 3) is 10. Text or a box too large for its
// space therefore starts at the near edge and overruns the far one.
float clampInto(float v, float lo, float hi) noexcept { return fmin(fmax(v, lo), fmax(hi, lo)); }

Color withAlpha(Color c, float a) noexcept { return Color{c.r, c.g, c.b, a}; }

// The mask keeps the token index below 32 whatever the series carries, so 33 reads as token 1.
Color seriesColor(const ChartSeries& s, const DesignTokens& tokens) noexcept {
  return tokens::colorTokenValue(tokens.colors, static_cast<ColorToken>(s.color & 31u));
}

// The command receives the pointer and length of `bytes`, not a copy made here. Text formatted
// into a local buffer has to go through the writer's storeLabel first.
Status text(WidgetCommandWriter& writer, const DesignTokens& tokens, uint64_t id, std::string_view bytes, float size,
            Point origin, Color color) noexcept {
  commands::DrawText t{};
  t.objectId = id;
  t.fontId = tokens.font;
  t.text = bytes.data();
  t.textLen = bytes.size();
  t.size = size;
  t.origin = origin;
  t.color = color;
  return writer.append(t);
}

// The next command of the list, value-initialised, as CanvasCommand::of
// starts one; null when the list is full. The rectangles are filled in
// place, so no command is built aside and copied.
[[gnu::always_inline]] inline CanvasCommand* nextCommand(WidgetCommandWriter& writer) noexcept {
  if (writer.buffer == nullptr || writer.count >= writer.capacity) return nullptr;
  // The count moves on before the command is filled, so a caller that gets a pointer must complete
  // the command, its kind byte included.
  CanvasCommand* out = &writer.buffer[writer.count++];
  // Clearing the whole command also zeroes padding and the bytes other kinds of command would use.
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  return out;
}

[[gnu::always_inline]] inline commands::Paint solidPaint(Color c) noexcept {
  commands::Paint p{};
  p.solid = c;
  p.kind = commands::PaintKind::solid;
  return p;
}

Status fillRect(WidgetCommandWriter& writer, const DesignTokens& tokens, uint64_t id, Rect r, Color c) noexcept {
  CanvasCommand* out = nextCommand(writer);
  if (out == nullptr) return fail(ErrorName::DisplayListFull);
  out->fillRect.objectId = id;
  out->fillRect.paint = solidPaint(c);
  out->fillRect.rect = snapRect(r, tokens);
  out->kindByte = static_cast<uint8_t>(commands::CanvasCommandKind::fill_rect);
  return {};
}

// Does not snap, unlike fillRect. Bars, swatches and the hover box arrive already snapped, while
// line dots and hover markers keep the exact place of their sample.
[[gnu::always_inline]] inline Status fillRounded(WidgetCommandWriter& writer, uint64_t id, Rect r, float radius,
                                                 Color c) noexcept {
  CanvasCommand* out = nextCommand(writer);
  if (out == nullptr) return fail(ErrorName::DisplayListFull);
  out->fillRoundedRect.objectId = id;
  out->fillRoundedRect.paint = solidPaint(c);
  out->fillRoundedRect.rect = r;
  out->fillRoundedRect.radii = commands::uniformRadii(radius);
  out->kindByte = static_cast<uint8_t>(commands::CanvasCommandKind::fill_rounded_rect);
  return {};
}

// The chart's geometry as painting and the detail use it.
struct ChartGeometry {
  // The frame less the widget's padding. Labels may use all of it, the data just `plot`.
  Rect content;
  // The content less the row of category labels at the bottom and the column of value labels at
  // the left, where the chart has them.
  Rect plot;
  ChartDomain domain;
  // Thickness of the grid lines, the zero line, the crosshair and the hover box's border.
  float lw;
  // The measured widths of the value labels when the plot made room for
  // them (tickWidthCount of them), so that painting them measures no text
  // twice.
  float tickWidths[13];
  // Entries of tickWidths below this index hold a width. It stays 0 when the chart has no value
  // column.
  uint64_t tickWidthCount = 0;

  [[nodiscard]] float bottom() const noexcept { return plot.y + plot.height; }
  // The plot's y of a value, clamped to the plot.
  [[nodiscard]] float y(float v) const noexcept {
    // y grows downwards, so the fraction is taken off the bottom. With the plot at y 10, height
    // 100 and a domain of 0 to 50, the value 25 lands at 110 - 0.5 * 100 = 60, and anything from
    // 50 up at 10.
    return bottom() - clampUnit((v - domain.min) / (domain.max - domain.min)) * fmax(plot.height, 0.0f);
  }
  // The zero line's value, 0 clamped into the domain.
  [[nodiscard]] float base() const noexcept { return fmax(domain.min, fmin(domain.max, 0.0f)); }
};

// Padding is read in the order top, right, bottom, left. Padding larger than the frame gives a
// size of 0, not a negative one: width 100 with 70 left and 50 right leaves 0, starting 70 in.
Rect contentOf(const Widget& w, const Rect& f) noexcept {
  const float top = w.padding[0], right = w.padding[1], bottom = w.padding[2], left = w.padding[3];
  return Rect{f.x + fmin(f.width, left), f.y + fmin(f.height, top), fmax(f.width - left - right, 0.0f),
              fmax(f.height - top - bottom, 0.0f)};
}

// Takes the category label row off the height first, then the value column off the left. Neither
// step makes a size negative, so a chart that is too small ends with an empty plot, which painting
// and hover both test for.
Rect plotOf(const Widget& w, const DesignTokens& tokens, Rect content, ChartDomain domain,
            ChartGeometry* keepWidths = nullptr) noexcept {
  Rect plot = content;
  const float fs = axisFontSize(tokens);
  // One line of text and a gap of 6: a font size of 10 takes 18.5 from the height.
  // emitCategoryLabels sets its baseline by the same gap.
  if (!w.chartLabels.empty()) plot.height = fmax(plot.height - (1.25f * fs + 6), 0.0f);
  if (w.chartYAxis) {
    // emitGrid and emitValueLabels build their lattice from the same arguments, so tick k there is
    // the tick whose width is kept here.
    const ChartTickLattice lattice = chart::chartTickLattice(uint64_t{w.chartTicks} + 1, domain.min, domain.max);
    float widest = 0;
    char buf[chart::kChartValueTextBytes];
    for (uint64_t k = 0; k < lattice.count; ++k) {
      const float value = lattice.first + static_cast<float>(k) * lattice.step;
      const float width = textWidth(tokens, chart::formatChartValue(buf, lattice.decimals, value), fs);
      if (keepWidths != nullptr && k < std::size(keepWidths->tickWidths)) keepWidths->tickWidths[k] = width;
      widest = fmax(widest, width);
    }
    if (keepWidths != nullptr && lattice.count <= std::size(keepWidths->tickWidths)) {
      keepWidths->tickWidthCount = lattice.count;
    }
    // A widest label of 23.4 makes a column of 24 + 6 = 30. emitValueLabels ends its texts 6 left
    // of the plot, in the gap reserved here.
    const float column = std::ceil(widest) + 6;
    plot.x += column;
    plot.width = fmax(plot.width - column, 0.0f);
  }
  return plot;
}

// The domain must come before the plot, because the tick texts it leads to decide how wide the
// value column is. plotOf also fills in g's tick widths on the way.
ChartGeometry geometryOf(const Widget& w, const Rect& frame, const DesignTokens& tokens) noexcept {
  ChartGeometry g{};
  g.content = contentOf(w, frame);
  g.domain = chart::chartDomain(w.chartSeries, w.chartYMin, w.chartYMax);
  g.plot = plotOf(w, tokens, g.content, g.domain, &g);
  g.lw = hairlineOf(tokens);
  return g;
}

// --- The parts of a chart, in paint order.

Status emitGrid(WidgetCommandWriter& writer, const Widget& w, const DesignTokens& tokens,
                const ChartGeometry& g) noexcept {
  const uint64_t lines = w.chartTicks;
  // No ticks means no grid, even with a value axis; the value labels are painted separately and
  // still appear.
  if (lines == 0) return {};
  const Color c = tokens.colors.slots[13];
  const Rect& p = g.plot;
  if (w.chartYAxis) {
    const ChartTickLattice lattice = chart::chartTickLattice(lines + 1, g.domain.min, g.domain.max);
    for (uint64_t k = 0; k < lattice.count; ++k) {
      const float value = lattice.first + static_cast<float>(k) * lattice.step;
      // Ticks on the very ends of the domain get a label but no line. With 0 to 100 in steps of
      // 20, lines are drawn at 20, 40, 60 and 80.
      if (!(g.domain.min < value && value < g.domain.max)) continue;
      const uint64_t id = idOf<kSeedGrid>(w.id, 0, k);
      VORLIN_TRY(fillRect(writer, tokens, id, Rect{p.x, g.y(value) - g.lw / 2, p.width, g.lw}, c));
    }
    return {};
  }
  // Without a value axis the lines divide the height evenly and ignore the values: three lines in
  // a height of 100 lie 25, 50 and 75 below the top.
  for (uint64_t i = 1; i <= lines; ++i) {
    const float y = p.y + static_cast<float>(i) * p.height / static_cast<float>(lines + 1);
    const uint64_t id = idOf<kSeedGrid>(w.id, 0, i - 1);
    VORLIN_TRY(fillRect(writer, tokens, id, Rect{p.x, y - g.lw / 2, p.width, g.lw}, c));
  }
  return {};
}

Status emitValueLabels(WidgetCommandWriter& writer, const Widget& w, const DesignTokens& tokens,
                       const ChartGeometry& g) noexcept {
  const float fs = axisFontSize(tokens);
  const ChartTickLattice lattice = chart::chartTickLattice(uint64_t{w.chartTicks} + 1, g.domain.min, g.domain.max);
  const float contentBottom = g.content.y + g.content.height;
  char buf[chart::kChartValueTextBytes];
  for (uint64_t k = 0; k < lattice.count; ++k) {
    const float value = lattice.first + static_cast<float>(k) * lattice.step;
    const std::string_view formatted = chart::formatChartValue(buf, lattice.decimals, value);
    // buf is overwritten by the next tick, so the command must point at the stored copy.
    const std::string_view stored = VORLIN_TRY(writer.storeLabel(formatted, ErrorName::ChartLabelBytesFull));
    // A line of text is 1.25 * fs high and 0.625 is half of that, which centres the label on its
    // tick. The clamp keeps the first and last labels inside the content. For fs 10 and a tick at
    // y 50, top is 43.75 and the baseline 53.75.
    const float top = clampInto(g.y(value) - 0.625f * fs, g.content.y, contentBottom - 1.25f * fs);
    const float x = g.plot.x - 6 - (k < g.tickWidthCount ? g.tickWidths[k] : textWidth(tokens, stored, fs));
    VORLIN_TRY(text(writer, tokens, idOf<kSeedLabel>(w.id, 0, k), stored, fs,
                    widget_render_style::snapTextPoint(Point{x, top + fs}, tokens), tokens.colors.slots[5]));
  }
  return {};
}

// How many labels apart the shown category labels are: as many as fit side
// by side with 12 points between them, the first always shown.
uint64_t categoryLabelStep(uint64_t labelCount, float plotWidth, float widest) noexcept {
  // Ten labels of at most 38 points in a plot of 200 give 200 / 50 = 4 that fit, and ceil(10 / 4)
  // = 3, so labels 0, 3, 6 and 9 show.
  const double fit = std::floor(static_cast<double>(plotWidth) / static_cast<double>(fmax(12 + widest, 1.0f)));
  // When not even one fits, the step becomes the label count, which leaves the first label alone.
  double step = fit > 0 ? std::ceil(static_cast<double>(labelCount) / fit) : static_cast<double>(labelCount);
  if (!(step >= 1)) step = 1;
  if (step > static_cast<double>(labelCount)) step = static_cast<double>(labelCount);
  // At least 1 even without labels: the caller's loop adds the step to its index and would not end
  // on 0.
  return step < 1 ? 1 : static_cast<uint64_t>(step);
}

Status emitCategoryLabels(WidgetCommandWriter& writer, const Widget& w, const DesignTokens& tokens,
                          const ChartGeometry& g) noexcept {
  const std::span<const std::string_view> labels = w.chartLabels;
  const float fs = axisFontSize(tokens);
  const Rect& p = g.plot;
  // Labels and samples share one set of slots, sized by whichever there are more of, so extra
  // labels do not run past the plot.
  const uint64_t slots =
      labels.size() > largestValueCount(w.chartSeries) ? labels.size() : largestValueCount(w.chartSeries);
  // Measured over all labels, including those the step will skip, as the step depends on the
  // widest.
  float widest = 0;
  for (const std::string_view label : labels) widest = fmax(widest, textWidth(tokens, label, fs));
  const uint64_t step = categoryLabelStep(labels.size(), p.width, widest);
  const bool bars = onlyBars(w.chartSeries);
  const float contentRight = g.content.x + g.content.width;
  // A gap of 6 and one font size below the plot, but no lower than the content's bottom.
  const float baseline = fmin(g.content.y + g.content.height, g.bottom() + 6 + fs);
  for (uint64_t i = 0; i < labels.size(); i += step) {
    const std::string_view label = labels[i];
    // An empty label keeps its slot, so the labels after it do not move.
    if (label.empty()) continue;
    const float fi = static_cast<float>(i);
    float cx = 0;
    if (bars) {
      // Bars own slots, so the label goes to the slot's centre: four slots in a width of 200 have
      // centres at 25, 75, 125 and 175.
      cx = (fi + 0.5f) * p.width / static_cast<float>(slots) + p.x;
    } else if (slots > 1) {
      // Line samples span the plot from edge to edge: five slots in a width of 200 put labels at
      // 0, 50, 100, 150 and 200.
      cx = fi * p.width / static_cast<float>(slots - 1) + p.x;
    } else {
      cx = p.x + p.width / 2;
    }
    const float width = textWidth(tokens, label, fs);
    // A label centred on the plot's edge would stick out by half its width; the clamp moves it
    // back into the content.
    const float x = clampInto(cx - width / 2, g.content.x, contentRight - width);
    // Group 1 keeps these ids apart from the value labels, which use group 0 under the same seed.
    VORLIN_TRY(text(writer, tokens, idOf<kSeedLabel>(w.id, 1, i), label, fs,
                    widget_render_style::snapTextPoint(Point{x, baseline}, tokens), tokens.colors.slots[5]));
  }
  return {};
}

// One scratch per thread, shared by emitBand and chartPolylinePoints: each overwrites the other's
// points. Copy them into path elements before calling either again.
WidgetRenderScratch& chartScratch() noexcept { return *LazyTls<WidgetRenderScratch>::get(); }

// Builds one closed outline, the upper edge from left to right and then the lower edge back from
// right to left. Upper samples that are not finite are left out.
Status emitBand(WidgetCommandWriter& writer, const Widget& w, uint64_t seriesIndex, const ChartSeries& s, Color c,
                const ChartGeometry& g) noexcept {
  const Rect& p = g.plot;
  const uint64_t count = s.values.size();
  // The cap keeps the writes below inside the scratch.
  const uint64_t n = count < kChartMaxPolylinePoints ? count : kChartMaxPolylinePoints;
  Point* upper = chartScratch().points;
  uint64_t uppers = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const float v = s.values[i];
    if (!std::isfinite(v)) continue;
    const float x = p.x + (count == 1 ? p.width / 2 : static_cast<float>(i) * p.width / static_cast<float>(n - 1));
    upper[uppers++] = Point{x, g.y(v)};
  }
  // Fewer than two upper points enclose no area. Returning here comes before anything is taken
  // from the path store.
  if (uppers < 2) return {};

  const uint64_t m = count < s.lowerValues.size() ? count : s.lowerValues.size();
  // With fewer than two lower values the band closes down to the base line instead, which takes
  // two corner points.
  const uint64_t lowers = m < 2 ? 2 : m;
  // Must match exactly what is written below, as the whole span goes into the command. Five upper
  // and five lower points with the close make 11 elements.
  const uint64_t total = uppers + lowers + 1;
  const std::span<commands::PathElement> path =
      VORLIN_TRY(writer.takePathElements(total, ErrorName::ChartPathElementListFull));
  uint64_t at = 0;
  for (uint64_t i = 0; i < uppers; ++i) {
    putElement(&path[at++], i == 0 ? commands::CanvasPathVerb::move_to : commands::CanvasPathVerb::line_to, upper[i]);
  }
  const float baseY = g.y(g.base());
  if (m < 2) {
    putElement(&path[at++], commands::CanvasPathVerb::line_to, Point{upper[uppers - 1].x, baseY});
    putElement(&path[at++], commands::CanvasPathVerb::line_to, Point{upper[0].x, baseY});
  } else {
    // Runs from m - 1 down to 0; the test happens before the decrement, so the unsigned index does
    // not wrap inside the body. Going left to right here would make the outline cross itself.
    for (uint64_t j = m; j-- > 0;) {
      const float lower = s.lowerValues[j];
      const float x = p.x + static_cast<float>(j) * p.width / static_cast<float>(count - 1);
      // A lower value that is not finite drops to the base line rather than being skipped, since
      // its element has already been counted in `total`.
      putElement(&path[at++], commands::CanvasPathVerb::line_to, Point{x, std::isfinite(lower) ? g.y(lower) : baseY});
    }
  }
  putElement(&path[at++], commands::CanvasPathVerb::close, Point{0, 0});
  // withAlpha replaces the token's own alpha with a quarter rather than scaling it.
  return writer.append(commands::FillPath{idOf<kSeedBand>(w.id, seriesIndex, 0), path.data(), path.size(),
                                          commands::Paint::ofColor(withAlpha(c, 0.25f))});
}

Status emitBars(WidgetCommandWriter& writer, const Widget& w, const DesignTokens& tokens, uint64_t seriesIndex,
                const ChartSeries& s, Color c, const ChartGeometry& g) noexcept {
  const Rect& p = g.plot;
  const uint64_t count = s.values.size();
  const float slot = p.width / static_cast<float>(count);
  // A quarter of the slot, kept between 0.5 and 4. Ten bars in a width of 200 have slots of 20, a
  // gap of 4, a width of 16 and an offset of 2. A single bar fills its slot.
  const float gap = count == 1 ? 0.0f : fmax(fmin(slot * 0.25f, 4.0f), 0.5f);
  // Bars stay at least 1 wide even in narrower slots. A slot of 0.5 gives a width of 1 and an
  // offset of -0.25, so dense bars overlap about their slot centres.
  const float width = fmax(slot - gap, 1.0f);
  const float offset = (slot - width) / 2;
  const float radius = fmin(width / 2, 1.0f);
  const float b = g.base();
  const float yb = g.y(b);
  for (uint64_t i = 0; i < count; ++i) {
    const float v = s.values[i];
    // A value equal to the base has no height and draws nothing, not even the one-pixel bar.
    if (!std::isfinite(v) || v == b) continue;
    // A value beyond a set range stops at the plot's edge, and a bar too
    // short to see is one pixel tall from the base line the way it points,
    // so no bar leaves the plot.
    const float yv = fmin(fmax(g.y(v), p.y), p.y + p.height);
    // Catches values the clamp brings back onto the base line: with a domain of 10 to 20 the base
    // is 10, and a value of 5 also ends at the plot's bottom.
    if (yv == yb) continue;
    const float height = fmax(std::fabs(yb - yv), 1.0f);
    // An upward bar has its bottom on the base line and a downward one its top, so the minimum
    // height extends away from the base either way.
    const float top = yv < yb ? yb - height : yb;
    const Rect bar = snapRect(Rect{p.x + static_cast<float>(i) * slot + offset, top, width, height}, tokens);
    VORLIN_TRY(fillRounded(writer, idOf<kSeedBar>(w.id, seriesIndex, i), bar, radius, c));
  }
  return {};
}

// Paints a dot for one usable point, else an optional filled area and then the stroke. The area
// comes first so that the line lies on top of it.
Status emitLine(WidgetCommandWriter& writer, const Widget& w, uint64_t seriesIndex, const ChartSeries& s, Color c,
                const ChartGeometry& g) noexcept {
  const float lineWidth = lineWidthOf(w);
  // Samples that are not finite are absent from these points, so the line runs straight from one
  // neighbour to the other. The points live in the thread's scratch and are copied into the path
  // store below.
  const std::span<const Point> points = chartPolylinePoints(s.values, g.domain, g.plot, lineWidth / 2);
  const uint64_t lineId = idOf<kSeedLine>(w.id, seriesIndex, 0);
  if (points.empty()) return {};
  if (points.size() == 1) {
    // A lone point has no segment to stroke, so it becomes a circle twice the line's width and at
    // least 2 across: 3 for the default width of 1.5.
    const float d = fmax(2 * lineWidth, 2.0f);
    return fillRounded(writer, lineId, Rect{points[0].x - d / 2, points[0].y - d / 2, d, d}, d / 2, c);
  }
  const uint64_t n = points.size();
  if (s.fill) {
    // The n points, two corners on the base line and the close.
    const std::span<commands::PathElement> area =
        VORLIN_TRY(writer.takePathElements(n + 3, ErrorName::ChartPathElementListFull));
    for (uint64_t i = 0; i < n; ++i) {
      putElement(&area[i], i == 0 ? commands::CanvasPathVerb::move_to : commands::CanvasPathVerb::line_to, points[i]);
    }
    const float baseY = g.y(g.base());
    putElement(&area[n], commands::CanvasPathVerb::line_to, Point{points[n - 1].x, baseY});
    putElement(&area[n + 1], commands::CanvasPathVerb::line_to, Point{points[0].x, baseY});
    putElement(&area[n + 2], commands::CanvasPathVerb::close, Point{0, 0});
    VORLIN_TRY(writer.append(commands::FillPath{idOf<kSeedArea>(w.id, seriesIndex, 0), area.data(), area.size(),
                                                commands::Paint::ofColor(withAlpha(c, 0.18f))}));
  }
  // The stroke needs elements of its own: the area's path also holds the base corners and the
  // close, which would draw a frame around the fill.
  const std::span<commands::PathElement> stroke =
      VORLIN_TRY(writer.takePathElements(n, ErrorName::ChartPathElementListFull));
  for (uint64_t i = 0; i < n; ++i) {
    putElement(&stroke[i], i == 0 ? commands::CanvasPathVerb::move_to : commands::CanvasPathVerb::line_to, points[i]);
  }
  return writer.append(commands::StrokePath{lineId, stroke.data(), stroke.size(),
                                            commands::Stroke{commands::Paint::ofColor(c), lineWidth}, false});
}

// The rows of a detail box: the series that have a value at the sample.
struct DetailLayout {
  float fd = 0;
  uint64_t rows = 0;
  float width = 0;
  float height = 0;
};

// Measures the same texts, at the same size and decimals, that emitChartHoverDetail draws later. A
// change to a row's content or spacing must be made in both, or the text no longer fits the box.
DetailLayout detailLayout(const Widget& w, const DesignTokens& tokens, uint64_t index, uint8_t decimals) noexcept {
  DetailLayout d{};
  d.fd = detailFontSize(tokens);
  char buf[chart::kChartValueTextBytes];
  std::string_view title = index < w.chartLabels.size() ? w.chartLabels[index] : std::string_view{};
  if (title.empty()) title = chart::formatChartValue(buf, 0, static_cast<float>(index));
  float widest = textWidth(tokens, title, d.fd);
  for (const ChartSeries& s : w.chartSeries) {
    // A series that ends before this sample gets no row. One whose value there is NaN or infinite
    // does, and shows it as text.
    if (s.values.size() <= index) continue;
    ++d.rows;
    const float value = textWidth(tokens, chart::formatChartValue(buf, decimals, s.values[index]), d.fd);
    // The name starts 14 right of the swatch's left edge, and 16 is the least space between name
    // and value.
    widest = fmax(widest, textWidth(tokens, seriesName(s), d.fd) + 14 + 16 + value);
  }
  const float rows = static_cast<float>(d.rows);
  // Ten units of padding on each side.
  d.width = std::ceil(widest) + 20;
  // One line for the title and one per row, 8 of padding above and below, and 2 before each row.
  // At size 11 with two rows that is 41.25 + 16 + 4 = 61.25.
  d.height = 1.25f * d.fd * (rows + 1) + 16 + 2 * rows;
  return d;
}

// Where a line passes at a sample, inset as its polyline is.
Point markerCentre(const ChartSeries& s, uint64_t index, float halfWidth, const ChartGeometry& g) noexcept {
  const Rect& p = g.plot;
  const float wIn = fmax(p.width - 2 * halfWidth, 0.0f);
  const float hIn = fmax(p.height - 2 * halfWidth, 0.0f);
  const uint64_t count = s.values.size();
  const float along = count < 2 ? wIn / 2 : wIn * static_cast<float>(index) / static_cast<float>(count - 1);
  // The index must lie inside this series and the value be finite; both callers check that first.
  const float v = s.values[index];
  return Point{p.x + halfWidth + along,
               p.y + p.height - halfWidth - hIn * clampUnit((v - g.domain.min) / (g.domain.max - g.domain.min))};
}

// A rectangle without area still counts by its corner and would stretch the result, which is why
// the viewport loop further down skips such root frames.
Rect unionRect(Rect a, Rect b) noexcept {
  const float x0 = fmin(a.x, b.x), y0 = fmin(a.y, b.y);
  const float x1 = fmax(a.x + a.width, b.x + b.width), y1 = fmax(a.y + a.height, b.y + b.height);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Painting and the dirty bounds both decide by this test, so a shadow that is drawn is also one
// that is repainted.
bool anyShadow(const tokens::Shadow& s) noexcept { return s.offsetY != 0 || s.blur != 0 || s.spread != 0; }

}  // namespace

Rect chartWidgetContentRect(const Widget& w, const NodePaintState& paint) noexcept { return contentOf(w, paint.frame); }

Rect chartWidgetPlotRect(const Widget& w, const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  const Rect content = contentOf(w, paint.frame);
  // Without a value axis plotOf does not read the domain, so an empty one saves folding all the
  // values.
  if (!w.chartYAxis) return plotOf(w, tokens, content, ChartDomain{});
  return plotOf(w, tokens, content, chart::chartDomain(w.chartSeries, w.chartYMin, w.chartYMax));
}

// The inset of half the stroke keeps the line inside the plot. In a 100 by 50 plot at the origin
// with halfWidth 1 and a domain of 0 to 10, the values 0 and 10 become (1, 49) and (99, 1). The
// span returned is the thread's scratch, good until the next call here or to emitBand.
std::span<const Point> chartPolylinePoints(std::span<const float> values, ChartDomain domain, Rect plot,
                                           float halfWidth) noexcept {
  const uint64_t count = values.size();
  const uint64_t n = count < kChartMaxPolylinePoints ? count : kChartMaxPolylinePoints;
  Point* out = chartScratch().points;
  // A plot narrower than the stroke collapses to a width of 0 rather than running backwards.
  const float wIn = fmax(plot.width - 2 * halfWidth, 0.0f);
  const float hIn = fmax(plot.height - 2 * halfWidth, 0.0f);
  uint64_t kept = 0;
  uint64_t i = 0;
  if (count > 1) {
    // Four values at a time while all four are finite: the same operations
    // in the same order per lane, so the same floats, with the divisions
    // four to an instruction.
    using Lanes = float __attribute__((vector_size(16)));
    const float x0 = plot.x + halfWidth;
    const float y0 = plot.y + plot.height - halfWidth;
    const float last = static_cast<float>(n - 1);
    const float span = domain.max - domain.min;
    const Lanes zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
    for (; i + 4 <= n; i += 4) {
      const float* v = values.data() + i;
      // A group with a gap in it goes value by value, because it yields fewer than four points and
      // the output must stay packed.
      if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]))) {
        for (uint64_t k = i; k < i + 4; ++k) {
          if (!std::isfinite(values[k])) continue;
          const float along = wIn * static_cast<float>(k) / last;
          out[kept++] = Point{x0 + along, y0 - hIn * clampUnit((values[k] - domain.min) / span)};
        }
        continue;
      }
      Lanes value;
      std::memcpy(&value, v, sizeof value);
      const float fi = static_cast<float>(i);
      const Lanes index = {fi, fi + 1, fi + 2, fi + 3};
      const Lanes x = x0 + wIn * index / last;
      const Lanes t = (value - domain.min) / span;
      // A NaN lane fails t > zero and becomes 0, as clampUnit does for one value.
      const Lanes clamped = t > zero ? (t < one ? t : one) : zero;
      const Lanes y = y0 - hIn * clamped;
      // kept does not exceed i, so these four writes stay within the first n entries of the
      // scratch.
      for (int k = 0; k < 4; ++k) out[kept + k] = Point{x[k], y[k]};
      kept += 4;
    }
  }
  // Takes the up to three values left over, and the whole input when there is just one value,
  // which sits in the middle of the plot.
  for (; i < n; ++i) {
    const float v = values[i];
    if (!std::isfinite(v)) continue;
    const float along = count == 1 ? wIn / 2 : wIn * static_cast<float>(i) / static_cast<float>(n - 1);
    out[kept++] = Point{plot.x + halfWidth + along, plot.y + plot.height - halfWidth -
                                                        hIn * clampUnit((v - domain.min) / (domain.max - domain.min))};
  }
  return std::span<const Point>(out, kept);
}

namespace {

// The order of the calls is the stacking order: grid, zero line and labels lie beneath the series,
// and a later series covers an earlier one.
Status paintChart(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                  const DesignTokens& tokens) noexcept {
  const ChartGeometry g = geometryOf(w, paint.frame, tokens);
  // Written as negations so that a NaN size also paints nothing.
  if (!(g.plot.width > 0) || !(g.plot.height > 0)) return {};
  VORLIN_TRY(emitGrid(writer, w, tokens, g));
  if (w.chartBaseline) {
    const uint64_t id = idOf<kSeedZero>(w.id, 0, 0);
    // The line follows the clamped base, so for a domain of 10 to 20 it lies along the plot's
    // bottom.
    VORLIN_TRY(fillRect(writer, tokens, id, Rect{g.plot.x, g.y(g.base()) - g.lw / 2, g.plot.width, g.lw},
                        tokens.colors.slots[13]));
  }
  if (w.chartYAxis) VORLIN_TRY(emitValueLabels(writer, w, tokens, g));
  if (!w.chartLabels.empty()) VORLIN_TRY(emitCategoryLabels(writer, w, tokens, g));
  for (uint64_t i = 0; i < w.chartSeries.size(); ++i) {
    const ChartSeries& s = w.chartSeries[i];
    // An empty series still uses up its index, so the ids of those after it stay put. Skipping it
    // also spares emitBars a division by a count of 0.
    if (s.values.empty()) continue;
    const Color c = seriesColor(s, tokens);
    if (isBand(s)) {
      VORLIN_TRY(emitBand(writer, w, i, s, c, g));
    } else if (isBar(s)) {
      VORLIN_TRY(emitBars(writer, w, tokens, i, s, c, g));
    } else {
      VORLIN_TRY(emitLine(writer, w, i, s, c, g));
    }
  }
  return {};
}

}  // namespace

Status emitChartWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                       const DesignTokens& tokens) noexcept {
  return paintChart(writer, w, paint, tokens);
}

// Finds the sample nearest to x. A pointer left or right of the plot is clamped to the first or
// last sample; an empty plot, no values or a position that is not finite gives none.
std::optional<uint64_t> chartWidgetSampleIndex(std::span<const ChartSeries> series, Rect plot, float x) noexcept {
  if (!(plot.width > 0) || !(plot.height > 0)) return std::nullopt;
  const uint64_t m = largestValueCount(series);
  if (m == 0) return std::nullopt;
  const float t = (x - plot.x) / plot.width;
  if (!std::isfinite(t)) return std::nullopt;
  if (m == 1) return 0;
  // Bars own equal slots; line points sit on the slot edges, the nearer
  // one taken (halves up: the values are never negative here).
  const float u = clampUnit(t);
  // With four samples and u = 0.2, bars give trunc(0.8) = 0, the slot under the pointer, while
  // lines give round(0.6) = 1, the closer point.
  const uint64_t index = onlyBars(series) ? static_cast<uint64_t>(std::trunc(u * static_cast<float>(m)))
                                          : static_cast<uint64_t>(std::round(u * static_cast<float>(m - 1)));
  // At the plot's right edge u is 1 and the bar formula gives m, one past the last sample.
  return index > m - 1 ? m - 1 : index;
}

// Works out where the detail goes but draws nothing; emitChartHoverDetail paints from the result
// and chartHoverDetailDirtyBounds takes its area from it. Each early return leaves `present` at
// its default.
ChartHoverDetail chartWidgetHoverDetail(const Widget& w, const NodePaintState& paint, const DesignTokens& tokens,
                                        Rect viewport, Point pointer) noexcept {
  ChartHoverDetail out{};
  if (w.kind != WidgetKind::chart || !w.chartHoverDetail || w.chartSeries.empty()) return out;
  const ChartGeometry g = geometryOf(w, paint.frame, tokens);
  const Rect& p = g.plot;
  const auto sample = chartWidgetSampleIndex(w.chartSeries, p, pointer.x);
  if (!sample) return out;
  const uint64_t m = largestValueCount(w.chartSeries);
  const bool bars = onlyBars(w.chartSeries);
  const uint64_t index = *sample;
  const DetailLayout d = detailLayout(w, tokens, index, chart::chartHoverDecimals(g.domain));
  if (d.rows == 0) return out;

  const float fi = static_cast<float>(index);
  // Bars put the crosshair at the slot's centre, lines at the sample's edge position. In a width
  // of 200 with four samples, index 1 is at 75 for bars and about 66.7 for lines.
  const float crosshair = p.x + (bars ? p.width / static_cast<float>(m) * (fi + 0.5f)
                                      : fmax(p.width, 0.0f) * (m > 1 ? fi / static_cast<float>(m - 1) : 0.5f));
  float x = crosshair + 12;
  // The box moves to the left of the crosshair when its width, the gap of 12 and a margin of 4 do
  // not fit on the right. With a viewport of 0 to 400, a crosshair at 300 and a width of 100, 396
  // < 412 and x becomes 188.
  if (viewport.x + viewport.width - 4 < d.width + 12 + crosshair) x = crosshair - 12 - d.width;
  float y = p.y + (p.height - d.height) / 2;
  // Applied after the side is chosen, as the left side may not have room either. A box wider than
  // the viewport keeps its left edge at the margin.
  x = clampInto(x, viewport.x + 4, viewport.x + viewport.width - d.width - 4);
  y = clampInto(y, viewport.y + 4, viewport.y + viewport.height - d.height - 4);

  out.sampleIndex = index;
  out.plot = p;
  out.crosshairX = crosshair;
  out.box = Rect{x, y, d.width, d.height};
  out.present = true;
  return out;
}

// The geometry is computed again here, so pass the same widget, paint state and tokens that
// produced `detail`, or the markers and the box will not match. Commands go from back to front:
// crosshair, markers, shadow, box, border, texts.
Status emitChartHoverDetail(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                            const DesignTokens& tokens, const ChartHoverDetail& detail) noexcept {
  if (!detail.present) return {};
  const ChartGeometry g = geometryOf(w, paint.frame, tokens);
  const Rect& p = detail.plot;
  const uint64_t index = detail.sampleIndex;
  const uint8_t decimals = chart::chartHoverDecimals(g.domain);
  const float fd = detailFontSize(tokens);
  const float lineHeight = 1.25f * fd;
  const Rect& box = detail.box;
  const float radius = tokens.tooltipRadius;
  const auto detailId = [&](uint64_t part) { return idOf<kSeedDetail>(w.id, 0, part); };

  VORLIN_TRY(fillRect(writer, tokens, detailId(0), Rect{detail.crosshairX - g.lw / 2, p.y, g.lw, p.height},
                      tokens.colors.slots[13]));

  const float halfWidth = lineWidthOf(w) / 2;
  for (uint64_t i = 0; i < w.chartSeries.size(); ++i) {
    const ChartSeries& s = w.chartSeries[i];
    // Bars and bands get no marker but still have their row in the box.
    if (!isLine(s) || index >= s.values.size() || !std::isfinite(s.values[index])) continue;
    const Point at = markerCentre(s, index, halfWidth, g);
    VORLIN_TRY(
        fillRounded(writer, idOf<kSeedMarker>(w.id, i, 0), Rect{at.x - 3, at.y - 3, 6, 6}, 3, seriesColor(s, tokens)));
  }

  // Shadow, fill and border share this snapped box so that their edges coincide. The texts are
  // placed from the unsnapped box and snapped one by one.
  const Rect snappedBox = snapRectToPixels(box, tokens);
  const tokens::Shadow& shadow = tokens.panelShadow;
  if (anyShadow(shadow)) {
    VORLIN_TRY(
        writer.append(commands::Shadow{detailId(1), snappedBox, commands::uniformRadii(radius),
                                       Point{0, shadow.offsetY}, shadow.blur, shadow.spread, tokens.colors.slots[25]}));
  }
  VORLIN_TRY(fillRounded(writer, detailId(2), snappedBox, radius, tokens.colors.slots[1]));
  VORLIN_TRY(appendHairlineStroke(writer, tokens, detailId(3), tokens.colors.slots[13], g.lw, snappedBox,
                                  commands::uniformRadii(radius)));

  char buf[chart::kChartValueTextBytes];
  // Must choose the same title as detailLayout, whose measurement set the box's width.
  std::string_view title = index < w.chartLabels.size() ? w.chartLabels[index] : std::string_view{};
  if (title.empty()) title = chart::formatChartValue(buf, 0, static_cast<float>(index));
  // The title may lie in buf, which the rows below overwrite.
  const std::string_view storedTitle = VORLIN_TRY(writer.storeLabel(title, ErrorName::ChartLabelBytesFull));
  VORLIN_TRY(text(writer, tokens, detailId(4), storedTitle, fd,
                  widget_render_style::snapTextPoint(Point{box.x + 10, box.y + 8 + fd}, tokens),
                  tokens.colors.slots[4]));

  uint64_t row = 0;
  for (uint64_t i = 0; i < w.chartSeries.size(); ++i) {
    const ChartSeries& s = w.chartSeries[i];
    if (s.values.size() <= index) continue;
    // Counts the rows shown, not the series, so a series without a value here leaves no empty
    // line. With a line height of 13.75 the first two rows start 23.75 and 39.5 below the box's
    // top.
    const float top = box.y + 8 + lineHeight + 2 + static_cast<float>(row) * (lineHeight + 2);
    ++row;
    const Color c = seriesColor(s, tokens);
    // Eight by eight, centred in the row's line height.
    const Rect swatch = snapRectToPixels(Rect{box.x + 10, top + (lineHeight - 8) / 2, 8, 8}, tokens);
    VORLIN_TRY(fillRounded(writer, idOf<kSeedRow>(w.id, i, 0), swatch, 2, c));
    // The name is the series' own label or a literal and does not lie in buf, so it is not stored
    // the way the value is.
    VORLIN_TRY(text(writer, tokens, idOf<kSeedRow>(w.id, i, 1), seriesName(s), fd,
                    widget_render_style::snapTextPoint(Point{box.x + 24, top + fd}, tokens), tokens.colors.slots[5]));
    const std::string_view value = VORLIN_TRY(
        writer.storeLabel(chart::formatChartValue(buf, decimals, s.values[index]), ErrorName::ChartLabelBytesFull));
    // Right-aligned against the padding of 10, so the values of all rows end at the same x.
    const float x = box.x + box.width - 10 - textWidth(tokens, value, fd);
    VORLIN_TRY(text(writer, tokens, idOf<kSeedRow>(w.id, i, 2), value, fd,
                    widget_render_style::snapTextPoint(Point{x, top + fd}, tokens), tokens.colors.slots[4]));
  }
  return {};
}

// Finds the hovered chart, rebuilds its detail as painting would and returns an area covering it
// along with the chart's frame. None when no chart with a detail is hovered, it or an ancestor is
// hidden, or the detail is not present.
std::optional<Rect> chartHoverDetailDirtyBounds(std::span<const WidgetLayoutNode> nodes, const WidgetRenderState& state,
                                                const DesignTokens& tokens) noexcept {
  // An id of 0 counts as no hovered widget.
  if (!state.hovered || !state.hoverPoint || *state.hovered == 0 || nodes.empty()) return std::nullopt;
  uint64_t index = 0;
  while (index < nodes.size() && nodes[index].widget.id != *state.hovered) ++index;
  if (index == nodes.size()) return std::nullopt;
  const WidgetLayoutNode& node = nodes[index];
  if (node.widget.kind != WidgetKind::chart || !node.widget.chartHoverDetail) return std::nullopt;
  // A parent link must point backwards, so that the walk ends.
  for (uint64_t at = index;;) {
    // Checked on every step up, so a hidden ancestor hides the detail too.
    if (nodes[at].widget.hidden) return std::nullopt;
    if (!nodes[at].hasParent || nodes[at].parent >= at) break;
    at = nodes[at].parent;
  }

  // The viewport the paint keeps the box in: the union of the root frames
  // with area (zero when no root has any), else the chart's own frame.
  std::optional<Rect> viewport;
  bool anyArea = false;
  for (const WidgetLayoutNode& n : nodes) {
    if (n.hasParent) continue;
    // One root is enough to use root frames at all. The zero rectangle remains if none of them has
    // area, and the first that has replaces it instead of being joined with it.
    if (!viewport) viewport = Rect{0, 0, 0, 0};
    const Rect f = commands::normalized(n.frame);
    if (!(f.width > 0) || !(f.height > 0)) continue;
    viewport = anyArea ? unionRect(*viewport, f) : f;
    anyArea = true;
  }
  if (!viewport) viewport = commands::normalized(node.frame);

  // The detail reads no more than the chart's snapped frame.
  const Widget& chart = node.widget;
  NodePaintState paint;
  // Painting lays the chart out in its snapped frame; the unsnapped one could put the crosshair
  // and box slightly elsewhere.
  paint.frame = snapRectToPixels(node.frame, tokens);
  const ChartHoverDetail detail = chartWidgetHoverDetail(chart, paint, tokens, *viewport, *state.hoverPoint);
  if (!detail.present) return std::nullopt;

  // The crosshair, the markers and the box with its shadow, grown by a
  // device pixel for the snapping of what is drawn.
  const ChartGeometry g = geometryOf(chart, paint.frame, tokens);
  Rect area = Rect{detail.crosshairX - g.lw / 2, detail.plot.y, g.lw, detail.plot.height};
  const float halfWidth = lineWidthOf(chart) / 2;
  for (const ChartSeries& s : chart.chartSeries) {
    // The same test and the same 6 by 6 square as the markers in emitChartHoverDetail; the two
    // have to change together.
    if (!isLine(s) || detail.sampleIndex >= s.values.size() || !std::isfinite(s.values[detail.sampleIndex])) continue;
    const Point at = markerCentre(s, detail.sampleIndex, halfWidth, g);
    area = unionRect(area, Rect{at.x - 3, at.y - 3, 6, 6});
  }
  area = unionRect(area, detail.box);
  const tokens::Shadow& shadow = tokens.panelShadow;
  if (anyShadow(shadow)) {
    // The spread counts by its size whatever its sign, so a negative one enlarges the area too.
    // Blur 12, spread -2 and an offset of 4 give a growth of 14: the area reaches 10 above the box
    // and 18 below it.
    const float grow = fmax(shadow.blur, 0.0f) + fmax(std::fabs(shadow.spread), 0.0f);
    const float dy = std::isfinite(shadow.offsetY) ? shadow.offsetY : 0.0f;
    const Rect b = detail.box;
    area = unionRect(area, Rect{b.x - grow, b.y + dy - grow, b.width + 2 * grow, b.height + 2 * grow});
  }
  const float s = tokens.backingScale;
  // At a scale of 2 a device pixel is 0.5; without a usable scale a whole unit is taken.
  const float pixel = std::isfinite(s) && s > 0 ? 1 / s : 1;
  const Rect painted{area.x - pixel, area.y - pixel, area.width + 2 * pixel, area.height + 2 * pixel};

  // The chart's frame with the detail's box (the frame alone when the box
  // is empty or its fill shows nothing, the box alone without a frame);
  // with what the detail paints around the box — its shadow, crosshair and
  // markers — so that no painted pixel falls outside.
  const Rect frame = commands::normalized(node.frame);
  const bool frameEmpty = !(frame.width > 0) || !(frame.height > 0);
  const bool boxShows = detail.box.width > 0 && detail.box.height > 0 && tokens.colors.slots[1].a > 0;
  Rect result = frame;
  // An empty frame is left out here, since joining it would stretch the area to its corner.
  if (boxShows) result = frameEmpty ? detail.box : unionRect(frame, detail.box);
  return unionRect(result, painted);
}

}  // namespace vorlin::widget_render
