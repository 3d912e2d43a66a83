/*
 * Measures text-bearing widgets: label widths, body text sizes, the line-number gutter and the box
 * that span text fills. The results follow from the widget, the tokens and the text measurer; the
 * thread's label memo only saves repeated measuring. Opening the outermost LabelWidthScope starts
 * a new scope number, and measureLabelWidth keeps widths under that number until the scope closes.
 * The gutter measures its zeros through the same memo, and the content frame takes the gutter's
 * width off the padded box.
 */
#include "vorlin/widget/widget_metrics.hpp"

#include <bit>
#include <cmath>
#include <string_view>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin::widget_metrics {

namespace {

constexpr uint8_t kStepHeading = static_cast<uint8_t>(SizeStep::heading);
constexpr uint8_t kStepDisplay = static_cast<uint8_t>(SizeStep::display);

// The longest gutter is twenty digits; shorter ones are prefixes.
constexpr std::string_view kGutterDigits = "00000000000000000000";
constexpr uint32_t kMinGutterDigits = 3;
constexpr uint32_t kMaxGutterDigits = 20;
// Room beside the digits for the gutter's margin.
constexpr float kGutterMargin = 12;

// Label widths of the current scope, by a hash of the text with its
// length, font, size, measurer and text generation. Entries of earlier
// scopes are told apart by their scope number, so a new scope clears
// nothing. A full neighbourhood just measures again.
constexpr size_t kLabelSlots = 2048;
constexpr size_t kLabelProbes = 8;
constexpr uint64_t kLabelHashSeed = 0x6c6162656c77;  // "labelw"

// One remembered width with what it depends on. The text is represented by its hash and length
// alone, so an entry holds no pointer into a label that may be gone by the next lookup.
struct LabelWidthEntry {
  uint64_t scope;
  uint64_t hash;
  uint64_t length;
  uint64_t font;
  const TextMeasurer* measurer;
  uint64_t generation;
  uint32_t sizeBits;
  float width;
};

struct LabelWidthMemo {
  uint64_t scope;  // the current scope's number, 0 before the first
  uint32_t depth;  // open scopes
  LabelWidthEntry entries[kLabelSlots];
};

LabelWidthMemo& labelWidthMemo() noexcept { return *LazyTls<LabelWidthMemo>::get(); }

}  // namespace

LabelWidthScope::LabelWidthScope() noexcept {
  LabelWidthMemo& memo = labelWidthMemo();
  // Only the outermost scope takes a new number. A nested one shares the outer scope's widths, and
  // what it adds stays usable after it closes.
  if (memo.depth++ == 0) ++memo.scope;
}

// The entries stay where they are: at depth 0 nothing reads them, and the next outermost scope's
// number makes them stale.
LabelWidthScope::~LabelWidthScope() { --labelWidthMemo().depth; }

float measureLabelWidth(const DesignTokens& tokens, uint64_t font, std::string_view text, float size) noexcept {
  LabelWidthMemo& memo = labelWidthMemo();
  if (memo.depth == 0 || text.empty()) {
    return text_metrics::measureTextWidthForFont(tokens.measurer, font, text, size);
  }
  const uint64_t hash = wyhash(text, kLabelHashSeed);
  // Read before measuring, so that a generation change during the measurement leaves the entry
  // under the old number, where later lookups miss it.
  const uint64_t generation = text_measure_cache::text_measure_generation.load(std::memory_order_acquire);
  // Compared by bits, so that even a NaN size finds its entry again; comparing floats would miss
  // it each time.
  const uint32_t sizeBits = std::bit_cast<uint32_t>(size);
  LabelWidthEntry* free = nullptr;
  for (size_t probe = 0; probe < kLabelProbes; ++probe) {
    LabelWidthEntry& e = memo.entries[(hash + probe) % kLabelSlots];
    if (e.scope != memo.scope) {
      // The first slot left from an earlier scope takes the new width. Entries of the current
      // scope are never overwritten, not even those of an older generation.
      if (free == nullptr) free = &e;
      continue;
    }
    if (e.hash == hash && e.length == text.size() && e.font == font && e.measurer == tokens.measurer &&
        e.generation == generation && e.sizeBits == sizeBits) {
      return e.width;
    }
  }
  const float width = text_metrics::measureTextWidthForFont(tokens.measurer, font, text, size);
  if (free != nullptr) *free = {memo.scope, hash, text.size(), font, tokens.measurer, generation, sizeBits, width};
  return width;
}

bool snapsWidths(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

float snapWidthUp(const DesignTokens& tokens, float width) noexcept {
  if (!snapsWidths(tokens)) return width;
  // Rounding up keeps a label from being cut short: 10.2 at scale 2 is 20.4 device pixels, raised
  // to 21, which gives 10.5.
  return std::ceil(width * tokens.backingScale) / tokens.backingScale;
}

float widgetBodyTextSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (widget.kind == WidgetKind::text) {
    if (widget.size == kStepHeading) return tokens.headingTextSize;
    if (widget.size == kStepDisplay) return tokens.displayTextSize;
  }
  // Heading and display steps on other kinds end here too and get the plain text size, since
  // textSizeForStep changes only small and large.
  return textSizeForStep(tokens.textSize, widget.size);
}

float widgetRowIconExtent(const Widget& widget, const DesignTokens& tokens) noexcept {
  return tokens.iconSizeExtra + widgetBodyTextSize(widget, tokens);
}

uint32_t lineNumberGutterDigits(uint8_t lineNumberDigits) noexcept {
  if (lineNumberDigits == 0) return 0;
  // The top bit does not count as digits but keeps the value from being 0: 0x80 gives 1 digit,
  // 0x02 gives 3, 0x85 gives 5 and 0x7F gives 20.
  const uint32_t low = lineNumberDigits & 0x7Fu;
  if (low == 0) return 1;
  if (low < kMinGutterDigits) return kMinGutterDigits;
  if (low > kMaxGutterDigits) return kMaxGutterDigits;
  return low;
}

float lineNumberGutterWidth(const Widget& widget, const DesignTokens& tokens) noexcept {
  const uint32_t digits = lineNumberGutterDigits(widget.lineNumberDigits);
  if (digits == 0) return 0;
  const float width =
      measureLabelWidth(tokens, tokens.monoFont, kGutterDigits.substr(0, digits), widgetBodyTextSize(widget, tokens));
  return width + kGutterMargin;
}

TextSpanLayoutOptions spanLayoutOptions(const Widget& widget, const DesignTokens& tokens, float size,
                                        float maxWidth) noexcept {
  TextSpanLayoutOptions options;
  options.font = tokens.font;
  options.monoFont = tokens.monoFont;
  options.measurer = tokens.measurer;
  options.size = size;
  options.lineHeight = 0;
  options.maxWidth = maxWidth;
  options.wrap = widget.noWrap != 0 ? commands::TextWrap::none : commands::TextWrap::word;
  options.align = widget.textAlign;
  return options;
}

Rect widgetTextSpanContentFrame(const Widget& widget, const DesignTokens& tokens) noexcept {
  const Rect frame = widget.frame;
  const float top = widget.padding[0];
  const float right = widget.padding[1];
  const float bottom = widget.padding[2];
  const float left = widget.padding[3];
  // With x 10, width 100, side paddings of 8 and a gutter of 30, the inner width is 84 and the
  // text starts at 48 with 54 left. A gutter of 90 is cut to 84: the text starts at 102 with no
  // width.
  const float innerWidth = fmax(frame.width - left - right, 0.0f);
  const float innerHeight = fmax(frame.height - top - bottom, 0.0f);
  // A gutter wider than the content box takes all of it: the text starts at
  // the right padding edge with no width left.
  const float gutter = fmin(lineNumberGutterWidth(widget, tokens), innerWidth);
  return Rect{frame.x + fmin(frame.width, left) + gutter, frame.y + fmin(frame.height, top), innerWidth - gutter,
              innerHeight};
}

}  // namespace vorlin::widget_metrics
