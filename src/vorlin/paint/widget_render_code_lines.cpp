// The per-line decorations of code: a tinted band and a "+" or "-" marker
// for the lines a diff view marks, and right-aligned line numbers in the
// gutter column. They are painted before the text, so the bands lie under
// it. Every source line is walked (a wrapped line takes several visual
// lines, and only laying it out tells how many), but commands are made
// only for what the clip shows.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vorlin/paint/code/code.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::widget_render_code {

using commands::CanvasCommand;
using commands::Color;
using commands::Paint;
using commands::Rect;

namespace {

// One seed per role (see CodeIdRole).
constexpr uint64_t kCodeSeeds[] = {
    0x436f646542616e64ULL,  // diffBand
    0x436f64654d61726bULL,  // diffMarker
    0x436f64654e756d62ULL,  // lineNumber
    0x436f64654375724cULL,  // currentLine
    0x436f646547757474ULL,  // gutter
    0x436f646547426e64ULL,  // gutterBand
    0x436f646553656c43ULL,  // selectionClip
};
constexpr uint64_t kCodeSaltSeed = 0x436f646553616c74ULL;

Color codeHexColour(uint32_t rgb) noexcept {
  return Color{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
               static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

// Hashes the pair as 16 bytes, low byte first, built with shifts so that the result does not
// depend on the machine's byte order. Swapping a and b changes the input. A hash of 0 becomes 1,
// because 0 stands for no id.
uint64_t codeHashPair(uint64_t a, uint64_t b, uint64_t seed) noexcept {
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(a >> (8 * i));
    bytes[8 + i] = static_cast<uint8_t>(b >> (8 * i));
  }
  const uint64_t h = wyhash(std::span<const uint8_t>(bytes), seed);
  return h == 0 ? 1 : h;
}

// The visual lines one source line takes when laid out alone as monospace
// code text; 1 for an empty line or when nothing wraps.
uint64_t codeSourceLineVisualCount(std::string_view line, const TextSpanLayoutOptions& options) noexcept {
  if (line.empty() || options.wrap == commands::TextWrap::none || !(options.maxWidth > 0)) return 1;
  TextSpan span;
  span.text = line;
  span.mono = true;
  span.color = code::kCodeText;
  text_spans::FragmentStorage fragmentsStorage;
  const text_spans::FragmentBuffer fragments = fragmentsStorage.buffer();
  const TextSpanLayout layout = text_spans::layoutTextSpans(std::span<const TextSpan>(&span, 1), options, fragments);
  // A layout that reports no lines still counts as 1, so the walk moves down for each source line.
  return layout.lineCount > 0 ? layout.lineCount : 1;
}

// Whether a budget lets one more command (and `bytes` more text bytes) in.
bool codeBudgetAllows(const WidgetCommandWriter& writer, const widget_render::CodePaintBudget* budget,
                      uint64_t bytes) noexcept {
  if (budget == nullptr) return true;
  if (writer.count >= budget->commandLimit) return false;
  // This test must come before the subtraction below, which would wrap round if more bytes were
  // used than allowed. With a limit of 100 and 98 used, 2 more bytes pass and 3 do not.
  if (budget->textBytesUsed >= budget->textByteLimit) return false;
  return budget->textByteLimit - budget->textBytesUsed >= bytes;
}

}  // namespace

uint64_t codeObjectId(uint64_t widgetId, CodeIdRole role, uint64_t index) noexcept {
  if (widgetId == 0) return 0;
  // The role's value is the index into kCodeSeeds, so the table must keep the enum's order and
  // grow with it.
  return codeHashPair(widgetId, index, kCodeSeeds[static_cast<uint8_t>(role)]);
}

uint64_t saltedCodeObjectId(uint64_t id, uint64_t salt) noexcept {
  return id == 0 ? 0 : codeHashPair(id, salt, kCodeSaltSeed);
}

bool codeThemeIsDark(const DesignTokens& tokens) noexcept {
  const Color b = tokens.colors.slots[0];
  return 0.2126f * b.r + 0.7152f * b.g + 0.0722f * b.b < 0.5f;
}

Color codeDiffBandColour(const DesignTokens& tokens, bool added) noexcept {
  if (codeThemeIsDark(tokens)) return codeHexColour(added ? 0x12361B : 0x561A1E);
  return codeHexColour(added ? 0xDAF6DA : 0xFFE6E6);
}

uint8_t codeLineMark(const Widget& copy, uint64_t lineNumber) noexcept {
  if (!codeDiffMarkersOn(copy)) return 0;
  // A line in both sets counts as added, since that set is asked first.
  if (copy.addedLines.has(lineNumber)) return 1;
  if (copy.removedLines.has(lineNumber)) return 2;
  return 0;
}

float codeLineHeight(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options) noexcept {
  if (options.lineHeight > 0) return options.lineHeight;
  // At least 1, as the span layout and the text sizing count it: spans all
  // below scale 1 are still laid out 1.25 × size apart, and the bands and
  // numbers must keep to the lines the layout makes.
  float scale = 1;
  // With size 12, spans of scale 0.8 and 1.5 and a factor of 1.25, the height is 22.5.
  for (const TextSpan& span : spans) scale = fmax(scale, text_spans::effectiveSpanScale(span));
  return options.size * scale * widget_metrics::kLineHeightFactor;
}

// A capacity of 4096 keeps back 256 and gives a command limit of 3840; 80 keeps back 10 and gives
// 70; 1 keeps back 1 and gives 0.
widget_render::CodePaintBudget codePaintBudget(const WidgetCommandWriter& writer) noexcept {
  widget_render::CodePaintBudget budget;
  uint64_t reserve = writer.capacity / 8;
  if (reserve > 256) reserve = 256;
  if (reserve < 1) reserve = 1;
  budget.commandLimit = writer.capacity > reserve ? writer.capacity - reserve : 0;
  for (const CanvasCommand& c : writer.written()) {
    if (c.is(commands::CanvasCommandKind::draw_text)) budget.textBytesUsed += c.drawText.textLen;
  }
  return budget;
}

bool codeRectHasArea(Rect r) noexcept { return r.width > 0 && r.height > 0; }

// Normalising first makes a rectangle with negative extents count by the area it covers.
// Rectangles that only touch, such as x 0 to 10 and 10 to 20, give an empty result.
Rect codeRectIntersection(Rect a, Rect b) noexcept {
  a = commands::normalized(a);
  b = commands::normalized(b);
  const float x0 = fmax(a.x, b.x);
  const float y0 = fmax(a.y, b.y);
  const float x1 = fmin(a.x + a.width, b.x + b.width);
  const float y1 = fmin(a.y + a.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The command keeps a pointer to the text, not a copy, so the bytes must outlive it. The origin
// lies one size below the line's top: top 40 and size 13 give y 53 before snapping.
commands::DrawText codeGutterText(uint64_t objectId, std::string_view text, float left, float top, float width,
                                  float lineHeight, float size, commands::TextAlign align, Color colour,
                                  const DesignTokens& tokens) noexcept {
  commands::DrawText d{};
  d.objectId = objectId;
  d.fontId = tokens.monoFont;
  d.text = text.data();
  d.textLen = text.size();
  d.glyphs = nullptr;
  d.glyphCount = 0;
  d.layout = commands::TextLayoutOptions{
      tokens.measurer, fmax(width, 0.0f), lineHeight, commands::TextWrap::none, align, commands::TextOverflow::clip};
  d.hasLayout = true;
  d.size = size;
  d.origin = commands::Point{widget_render::snapCoordinateToPixels(left, tokens),
                             widget_render::snapCoordinateToPixels(top + size, tokens)};
  d.color = colour;
  return d;
}

// Fills the buffer from its end: 407 writes 7, 0 and 4 into places 19, 18 and 17 and returns the
// three bytes from 17. 0 gives one digit, because the loop runs before it tests. Twenty places
// hold the largest uint64_t. The view points into the buffer and is valid only as long as it.
std::string_view codeLineNumberText(uint64_t number, std::span<char, 20> buffer) noexcept {
  size_t at = buffer.size();
  do {
    buffer[--at] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0 && at > 0);
  return std::string_view(buffer.data() + at, buffer.size() - at);
}

CodePrefixHighlightCount& codePrefixHighlightCount() noexcept {
  static thread_local CodePrefixHighlightCount count;
  return count;
}

}  // namespace vorlin::widget_render_code

namespace vorlin::widget_render {

using commands::CanvasCommand;
using commands::Paint;
using commands::Rect;
using namespace widget_render_code;

Status emitCodeLineDecorations(WidgetCommandWriter& writer, const Widget& copy, std::span<const TextSpan> spans,
                               const DesignTokens& tokens, Rect clip, float originX, float originY,
                               const TextSpanLayoutOptions& options, CodePaintBudget* budget,
                               bool paintNumbers) noexcept {
  return emitCodeLineDecorationsFrom(writer, copy, spans, tokens, clip, originX, originY, options, budget, paintNumbers,
                                     CodeLineStart{});
}

}  // namespace vorlin::widget_render

namespace vorlin::widget_render_code {

// Walks source lines starting at from, laying out each to learn where the next one begins. The
// fields of from must agree: a wrong visual shifts bands and numbers against the text, and pos
// must not lie past the text's end, as substr requires. When the budget runs out, the walk ends
// with success and keeps what it has appended.
Status emitCodeLineDecorationsFrom(WidgetCommandWriter& writer, const Widget& copy, std::span<const TextSpan> spans,
                                   const DesignTokens& tokens, Rect clip, float originX, float originY,
                                   const TextSpanLayoutOptions& options, widget_render::CodePaintBudget* budget,
                                   bool paintNumbers, CodeLineStart from) noexcept {
  const bool markers = codeDiffMarkersOn(copy);
  // The low seven bits matter here only as zero or not zero, since the column's width comes from
  // originX. 0x83 means markers on and digits 3; 0x80 gives bands and markers without numbers.
  const uint32_t digits = copy.lineNumberDigits & 0x7Fu;
  if (!markers && !(paintNumbers && digits != 0)) return {};
  const float lineHeight = codeLineHeight(spans, options);
  // With a height of 0 the lines would all have the same top, and the walk would not stop at the
  // clip's bottom.
  if (!std::isfinite(lineHeight) || !(lineHeight > 0)) return {};

  const Rect frame = copy.frame;
  const float columnLeft = frame.x + fmin(copy.padding[3], frame.width);
  // The column runs from the left padding to the margin before the text: frame.x 0, padding 8 and
  // originX 60 give a left of 8 and a width of 40.
  const float columnWidth = fmax(0.0f, originX - kCodeGutterMargin - columnLeft);
  clip = commands::normalized(clip);
  const float clipBottom = clip.y + clip.height;
  const float size = options.size;
  const Color muted = tokens::colorTokenValue(tokens.colors, widget_render_surface_parts::kColorTextMuted);

  const std::string_view text = copy.text;
  // A code editor is a text area with the code flag; a text widget with the
  // flag is a paragraph.
  const bool editor = copy.lineNumbers != 0 && copy.kind == WidgetKind::text_area;
  uint64_t visual = from.visual;
  size_t pos = from.pos;
  for (uint64_t number = from.number;; ++number) {
    // After a final line feed pos equals the text's size; the test then skips memchr and leaves an
    // empty last line.
    const void* feed = pos < text.size() ? std::memchr(text.data() + pos, '\n', text.size() - pos) : nullptr;
    const size_t end =
        feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) : text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // A text ending in a line feed has a last, empty line only in an
    // editor, where the caret can stand on it.
    const bool last = feed == nullptr;
    if (last && line.empty() && number > 1 && !editor) break;

    const float top = originY + static_cast<float>(visual) * lineHeight;
    // Lines below the clip paint nothing, and nothing after them can.
    if (!(top < clipBottom)) break;
    // Lines above the clip are laid out too, although they paint nothing; without their count the
    // tops of later lines would be wrong.
    const uint64_t count = codeSourceLineVisualCount(line, options);
    const uint8_t mark = number <= 128 ? codeLineMark(copy, number) : 0;

    if (mark != 0) {
      // The band covers the whole wrapped line: a count of 3 at height 20 makes it 60 high, before
      // the clip cuts it.
      const Rect band =
          codeRectIntersection(Rect{frame.x, top, frame.width, static_cast<float>(count) * lineHeight}, clip);
      if (codeRectHasArea(band)) {
        if (budget != nullptr && writer.count >= budget->commandLimit) return {};
        VORLIN_TRY(writer.append(commands::FillRect{codeObjectId(copy.id, CodeIdRole::diffBand, number),
                                                    Paint::ofColor(codeDiffBandColour(tokens, mark == 1)), band}));
      }
    }

    if (paintNumbers) {
      // The cell is one visual line high, so marker and number stand beside the first row of a
      // wrapped line. When that row is above the clip they are left out, while the band may still
      // show.
      const Rect cell = codeRectIntersection(Rect{columnLeft, top, columnWidth, lineHeight}, clip);
      if (codeRectHasArea(cell)) {
        if (mark != 0) {
          if (!codeBudgetAllows(writer, budget, 1)) return {};
          const std::string_view glyph = mark == 1 ? "+" : "-";
          const Color colour =
              tokens::colorTokenValue(tokens.colors, mark == 1 ? code::kCodeLiteral : code::kCodeProperty);
          VORLIN_TRY(writer.append(codeGutterText(codeObjectId(copy.id, CodeIdRole::diffMarker, number), glyph,
                                                  columnLeft, top, columnWidth, lineHeight, size,
                                                  commands::TextAlign::start, colour, tokens)));
          if (budget != nullptr) budget->textBytesUsed += 1;
        }
        if (digits != 0) {
          // digitsBuffer ends with this pass of the loop, but the command keeps only a pointer, so
          // the digits are first handed to the writer to hold.
          std::array<char, 20> digitsBuffer{};
          const std::string_view numeral = codeLineNumberText(number, digitsBuffer);
          // The marker may already be in the list when this stops the walk, so the last line
          // reached can show a sign without its number.
          if (!codeBudgetAllows(writer, budget, numeral.size())) return {};
          std::string_view stored;
          if (const Result<std::string_view> kept = writer.storeText(numeral, ErrorName::DisplayListFull)) {
            stored = *kept;
          }
          VORLIN_TRY(writer.append(codeGutterText(codeObjectId(copy.id, CodeIdRole::lineNumber, number), stored,
                                                  columnLeft, top, columnWidth, lineHeight, size,
                                                  commands::TextAlign::end, muted, tokens)));
          if (budget != nullptr) budget->textBytesUsed += stored.size();
        }
      }
    }

    visual += count;
    if (last) break;
    // Steps over the line feed: with "ab", a line feed and "cd", end is 2 and the next line starts
    // at 3.
    pos = end + 1;
  }
  return {};
}

}  // namespace vorlin::widget_render_code
