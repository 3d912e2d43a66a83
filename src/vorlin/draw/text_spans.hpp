#pragma once
// Rich-text span layout: a list of styled runs treated as one paragraph,
// broken into words that may cross span boundaries, wrapped to a width and
// turned into positioned fragments (one piece of one span on one line) with
// line metrics. Results are cached per thread; nothing is allocated once the
// cache exists, and the caller provides the fragment buffer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin {

// A colour token id, 0 to 27 (5 bits); the design tokens resolve it.
using ColorToken = uint8_t;

}  // namespace vorlin

namespace vorlin::text_spans {

inline constexpr size_t kMaxSpans = 32;
inline constexpr size_t kMaxFragments = 160;
// Fragments are recorded for this many lines from the caller's first line.
inline constexpr uint64_t kMaxRecordedLines = 128;
inline constexpr size_t kMaxWordPieces = 32;
inline constexpr size_t kCacheEntries = 256;
// A piece that overshoots the width by no more than this still fits.
inline constexpr float kFitTolerance = 1.0f / 64.0f;

// 0 regular, 1 medium, 2 bold; 3 counts as regular.
enum class TextSpanWeight : uint8_t { regular = 0, medium = 1, bold = 2 };

struct TextSpan {
  std::string_view text;
  std::string_view link;  // empty: not a link
  float scale = 1;        // 0, negative, NaN or infinite counts as 1
  uint8_t weight = 0;     // TextSpanWeight in 2 bits
  bool italic = false;
  bool mono = false;
  std::optional<ColorToken> color;
  std::optional<ColorToken> background;
  bool underline = false;
  bool strikethrough = false;
};

struct TextSpanLayoutOptions {
  uint64_t font = 1;      // body font id
  uint64_t monoFont = 2;  // monospace font id
  const TextMeasurer* measurer = nullptr;
  float size = 14;       // base text size
  float lineHeight = 0;  // line pitch; 0, negative or NaN: automatic
  float maxWidth = 0;    // wrap width
  commands::TextWrap wrap = commands::TextWrap::word;
  uint8_t align = 0;  // 0 start, 1 center, 2 end; 3 acts as start
};

struct TextSpanFragment {
  uint64_t span = 0;      // index of the span
  std::string_view text;  // inside that span's text
  uint64_t line = 0;
  uint64_t fontId = 0;
  float x = 0;  // from the paragraph's left edge
  float width = 0;
  float baseline = 0;  // from the paragraph's top
  float size = 0;
};

struct TextSpanLayout {
  // The filled prefix of the caller's buffer.
  std::span<const TextSpanFragment> fragments;
  uint64_t lineCount = 0;
  float lineHeight = 0;
  float widest = 0;  // the largest line advance
  float height = 0;  // lineHeight × lineCount
  bool truncated = false;
};

using FragmentBuffer = std::span<TextSpanFragment, kMaxFragments>;

// Room for one layout's fragments, left uninitialised: a layout writes every
// fragment it returns, and zeroing the whole buffer first costs more than
// laying out a short paragraph.
struct FragmentStorage {
  FragmentStorage() noexcept {}
  [[nodiscard]] FragmentBuffer buffer() noexcept { return FragmentBuffer(items, kMaxFragments); }
  union {
    TextSpanFragment items[kMaxFragments];
  };
};

// The running state of one layout.
struct LayoutState {
  std::span<const TextSpan> spans;
  const TextSpanLayoutOptions* options = nullptr;
  FragmentBuffer buffer;
  size_t count = 0;
  uint64_t firstLine = 0;
  uint64_t line = 0;
  size_t lineStart = 0;  // index of the current line's first fragment
  float x = 0;
  bool hasContent = false;
  // Pending whitespace: span index, slice and width (empty slice: none).
  uint64_t pendingSpan = 0;
  std::string_view pending;
  float pendingWidth = 0;
  float lineHeight = 0;
  float firstBaseline = 0;
  float wrapWidth = 0;
  float widest = 0;
  bool truncated = false;

  // Records a placed piece (merged into the line's last fragment when it
  // continues it) and returns the new widest line.
  float place(uint64_t spanIndex, std::string_view slice, float width) noexcept;
};

// One stored fragment: offsets, never pointers.
struct StoredFragment {
  uint32_t span;
  uint32_t start;
  uint32_t length;
  uint32_t line;
  float x;
  float width;
  float baseline;
};

struct SpanWrapKey {
  uint64_t spansHash = 0;
  uint64_t spanCount = 0;
  uint64_t font = 0;
  uint64_t monoFont = 0;
  void* userData = nullptr;
  decltype(TextMeasurer::measure) measure = nullptr;
  // A measurer with per-byte advances measures slices by their sums, one
  // without by its width callback: the two may differ, so both identities
  // are part of the key.
  decltype(TextMeasurer::measureAdvances) measureAdvances = nullptr;
  uint64_t generation = 0;
  uint32_t sizeBits = 0;
  uint32_t lineHeightBits = 0;
  uint32_t maxWidthBits = 0;
  uint8_t wrap = 0;
  uint8_t align = 0;
  bool valid = false;
};

struct SpanWrapEntry {
  SpanWrapKey key;
  uint64_t fragmentCount = 0;
  uint64_t lineCount = 0;
  float lineHeight = 0;
  float widest = 0;
  float height = 0;
  bool truncated = false;
  uint64_t stamp = 0;
  StoredFragment fragments[kMaxFragments];
};

// One per thread, created on first cached layout and never freed.
struct SpanWrapCache {
  SpanWrapEntry entries[kCacheEntries];
  uint64_t clock = 0;
  uint64_t hits = 0;
  uint64_t misses = 0;
};

// Font id and size of a span under the options.
[[nodiscard]] uint64_t spanFontId(const TextSpan& span, const TextSpanLayoutOptions& options) noexcept;
[[nodiscard]] float spanFontSize(const TextSpan& span, const TextSpanLayoutOptions& options) noexcept;
// The span's scale with 0, negative, NaN and infinite counted as 1.
[[nodiscard]] float effectiveSpanScale(const TextSpan& span) noexcept;

// Cached by a hash of the spans and every option that affects the result.
[[nodiscard]] TextSpanLayout layoutTextSpans(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options,
                                             FragmentBuffer buffer) noexcept;
[[nodiscard]] TextSpanLayout layoutTextSpansUncached(std::span<const TextSpan> spans,
                                                     const TextSpanLayoutOptions& options, uint64_t firstLine,
                                                     FragmentBuffer buffer) noexcept;

// Width of bytes (as a rule a slice of the span's text) in the span's font
// and size; CR bytes take no width.
[[nodiscard]] float measureSpanSlice(const TextSpan& span, std::string_view bytes,
                                     const TextSpanLayoutOptions& options) noexcept;
// The same without the CR rule.
[[nodiscard]] float measureSpanSliceExact(const TextSpan& span, std::string_view bytes,
                                          const TextSpanLayoutOptions& options) noexcept;

struct TextSpanVisibleSlice {
  std::string_view text;  // inside the fragment's text
  float xOffset = 0;      // the slice's start relative to the fragment's x
};

// The part of the fragment that shows between x0 and x1 (from its x).
[[nodiscard]] std::optional<TextSpanVisibleSlice> textSpanRunVisibleSlice(const TextSpan& span,
                                                                          const TextSpanFragment& fragment,
                                                                          const TextSpanLayoutOptions& options,
                                                                          float x0, float x1) noexcept;
// The advance of the code point at a byte offset of the fragment.
[[nodiscard]] float textSpanRunScalarAdvance(const TextSpan& span, const TextSpanFragment& fragment,
                                             const TextSpanLayoutOptions& options, uint64_t offset) noexcept;
// The first code-point boundary of the fragment whose prefix is at least x wide.
[[nodiscard]] uint64_t textSpanRunBoundaryForX(const TextSpan& span, const TextSpanFragment& fragment,
                                               const TextSpanLayoutOptions& options, float x) noexcept;
// The offset just past the end of the line at `offset` (trailing blanks, one
// CR and one LF stepped over).
[[nodiscard]] uint64_t textSpanLineSourceEnd(std::string_view text, uint64_t offset) noexcept;

// The calling thread's cache (created on first use), for its counters.
[[nodiscard]] const SpanWrapCache& threadSpanWrapCache() noexcept;

}  // namespace vorlin::text_spans

namespace vorlin {
using text_spans::TextSpan;
using text_spans::TextSpanFragment;
using text_spans::TextSpanLayout;
using text_spans::TextSpanLayoutOptions;
using text_spans::TextSpanWeight;
}  // namespace vorlin
