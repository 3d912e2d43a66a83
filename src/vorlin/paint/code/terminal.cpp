// The terminal widget: rows of fixed-width cells on a grid measured from the
// monospace font, painted as background runs, the selection tint, text runs
// of like cells, box-drawing and block characters as geometry, underlines,
// the cursor, a marked cell, the scroll thumb and the focus ring, inside a
// clip of the padded content rectangle. Rows are painted top down for as
// long as they fit the content and the list's budgets; a row that cannot be
// finished is taken back whole.
#include <cmath>
#include <cstring>

#include "vorlin/paint/code/terminal_box.hpp"
#include "vorlin/paint/parts/surface_parts.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/terminal_content.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render {

using commands::CanvasCommand;
using commands::Color;
using commands::Paint;
using commands::Rect;

namespace {

// The list keeps this many commands for what follows the terminal (its
// closing commands and the rest of the tree), and each row leaves a margin
// of this many on top.
constexpr uint64_t kTerminalReserve = 256;
constexpr uint64_t kTerminalMargin = 8;
constexpr uint64_t kTerminalTextByteBudget = 24576;
constexpr uint64_t kTerminalPathBudget = 1520;
constexpr uint64_t kTerminalGlyphWeightBudget = 7680;
constexpr uint64_t kTerminalGlyphWeight = 4;
constexpr size_t kTerminalRunBytes = 32768;
constexpr size_t kTerminalCodePointSlots = 16384;
static_assert((kTerminalCodePointSlots & (kTerminalCodePointSlots - 1)) == 0);

// Offsets inside a terminal's id space (widget id × 2^24, row × 2^16).
constexpr uint64_t kTerminalFrameFill = 0x610000;
constexpr uint64_t kTerminalClip = 0x610001;
constexpr uint64_t kTerminalCursor = 0x610002;
constexpr uint64_t kTerminalMarked = 0x610003;
constexpr uint64_t kTerminalThumb = 0x610004;
constexpr uint64_t kTerminalFocusRing = 0x620000;
constexpr uint64_t kTerminalBackgroundRun = 1;
constexpr uint64_t kTerminalSelection = 0x4000;
constexpr uint64_t kTerminalBoxPieces = 0x6000;
constexpr uint64_t kTerminalTextRun = 0x8000;
constexpr uint64_t kTerminalRunUnderline = 0xC000;
constexpr uint64_t kTerminalBoxUnderline = 0xD000;
// The roles of the hashed ids.
enum class TerminalRole : uint64_t { fixed = 1, background, selection, box, text, underline, boxUnderline };
// The seed of the hashed ids, apart from every other painter's.
constexpr uint64_t kTerminalIdSeed = wyhashPreparedSeed(0x7465726D2D696473ull);

// The ordinary slots of a terminal without content.
constexpr uint64_t kTerminalPlainFill = 1;
constexpr uint64_t kTerminalPlainRing = 2;

// The call's scratch: the run's bytes and the set of code points seen.
struct TerminalScratch {
  char run[kTerminalRunBytes];
  uint32_t codePoints[kTerminalCodePointSlots];  // code point + 1; 0 free
};

// Object ids. Within the limits of the plain scheme (a widget id below
// 2^40, rows below 256 other than 97, columns below 1024) an id is widget id
// × 2^24 + row × 2^16 + an offset; every other id is a wyhash of (widget
// id, row, column, role), so a tall or wide terminal still gives every
// command its own id. A widget without id gives 0 throughout.
class TerminalIds {
 public:
  explicit TerminalIds(uint64_t widgetId) noexcept
      : widgetId_(widgetId), base_(widgetId << 24), plainWidget_(widgetId < (uint64_t{1} << 40)) {}

  [[nodiscard]] uint64_t fixed(uint64_t offset) const noexcept {
    if (widgetId_ == 0) return 0;
    return plainWidget_ ? base_ + offset : hashed(TerminalRole::fixed, ~uint64_t{0}, offset);
  }
  [[nodiscard]] uint64_t focusRing() const noexcept {
    return plainWidget_ ? base_ + kTerminalFocusRing : hashed(TerminalRole::fixed, ~uint64_t{0}, kTerminalFocusRing);
  }
  [[nodiscard]] uint64_t background(uint64_t row, uint64_t column) const noexcept {
    return cell(TerminalRole::background, row, column, kTerminalBackgroundRun + column);
  }
  [[nodiscard]] uint64_t selection(uint64_t row) const noexcept {
    return cell(TerminalRole::selection, row, 0, kTerminalSelection);
  }
  [[nodiscard]] uint64_t box(uint64_t row, uint64_t column) const noexcept {
    return cell(TerminalRole::box, row, column, kTerminalBoxPieces + 8 * column);
  }
  [[nodiscard]] uint64_t text(uint64_t row, uint64_t column) const noexcept {
    return cell(TerminalRole::text, row, column, kTerminalTextRun + column);
  }
  [[nodiscard]] uint64_t underline(uint64_t row, uint64_t column) const noexcept {
    return cell(TerminalRole::underline, row, column, kTerminalRunUnderline + column);
  }
  [[nodiscard]] uint64_t boxUnderline(uint64_t row, uint64_t column) const noexcept {
    return cell(TerminalRole::boxUnderline, row, column, kTerminalBoxUnderline + column);
  }
  [[nodiscard]] bool present() const noexcept { return widgetId_ != 0; }

 private:
  [[nodiscard]] uint64_t cell(TerminalRole role, uint64_t row, uint64_t column, uint64_t offset) const noexcept {
    if (widgetId_ == 0) return 0;
    // Row 0x61 would meet the fixed ids, rows from 256 the widget-id bits
    // and columns from 1024 the next role's range.
    if (plainWidget_ && row < 256 && row != 0x61 && column < 1024) return base_ + (row << 16) + offset;
    return hashed(role, row, column);
  }
  [[nodiscard]] uint64_t hashed(TerminalRole role, uint64_t row, uint64_t column) const noexcept {
    const uint64_t h = wyhashThreeWords(kTerminalIdSeed, widgetId_, row, (static_cast<uint64_t>(role) << 56) ^ column);
    return h == 0 ? 1 : h;
  }

  uint64_t widgetId_;
  uint64_t base_;
  bool plainWidget_;
};

struct TerminalGrid {
  float cw = 0;
  float lh = 0;
  float t = 1;
  float size = 0;
  float baselineOffset = 0;  // from a row's top
};

TerminalGrid terminalGrid(const DesignTokens& tokens) noexcept {
  TerminalGrid g;
  g.size = tokens.smallTextSize;
  const float wide =
      text_measure_cache::rememberedTextWidth(tokens.measurer, tokens.monoFont, "MMMMMMMMMMMMMMMM", g.size);
  g.cw = wide > 0 && std::isfinite(wide) ? wide * 0.0625f : std::roundf(g.size * 0.6f);
  g.lh = std::roundf(g.size * 1.4f);
  const float t = std::roundf(g.size * 0.125f);
  g.t = t > 1 ? t : 1;
  g.baselineOffset = (g.lh - 1.25f * g.size) / 2 + g.size;
  return g;
}

// Float equality of all four channels (a NaN equals nothing), as one
// four-lane compare: runs ask it of every cell.
bool sameColour(const Color& a, const Color& b) noexcept {
  using Lanes = float __attribute__((vector_size(16)));
  using Mask = int32_t __attribute__((vector_size(16)));
  Lanes x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  const Mask equal = x == y;
  return (equal[0] & equal[1] & equal[2] & equal[3]) != 0;
}

Color withAlpha(Color c, float a) noexcept {
  c.a = a;
  return c;
}

size_t utf8LengthOf(uint32_t cp) noexcept {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

float nonNegative(float v) noexcept { return v > 0 ? v : 0; }

uint32_t cellCodePoint(const TerminalCell& c) noexcept { return c.codePoint & 0x1FFFFFu; }
uint8_t widthClass(const TerminalCell& c) noexcept { return c.widthClass & 3u; }
bool underlined(const TerminalCell& c) noexcept { return (c.attributes & kTerminalAttributeUnderline) != 0; }

// The cells after `i` that a mergeable box cell takes with it: same code
// point, foreground and underline bit, and not the right half of a wide
// cell.
size_t mergedRunLength(std::span<const TerminalCell> cells, size_t i) noexcept {
  const TerminalCell& first = cells[i];
  size_t n = 1;
  while (i + n < cells.size()) {
    const TerminalCell& c = cells[i + n];
    if (widthClass(c) == kTerminalCellContinuation || cellCodePoint(c) != cellCodePoint(first) ||
        !sameColour(c.foreground, first.foreground) || underlined(c) != underlined(first)) {
      break;
    }
    ++n;
  }
  return n;
}

// Adds the code point to the set; true when it was not there yet.
bool addCodePoint(uint32_t* slots, uint32_t cp) noexcept {
  const uint32_t key = cp + 1;
  uint32_t s = static_cast<uint32_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 50) & (kTerminalCodePointSlots - 1);
  for (;; s = (s + 1) & (kTerminalCodePointSlots - 1)) {
    if (slots[s] == key) return false;
    if (slots[s] == 0) {
      slots[s] = key;
      return true;
    }
  }
}

// The ring around the frame when the node shows focus (`shown`), under
// `id`: grown by the focus-ring offset, its radius that offset plus the
// widget's own.
Status terminalFocusRing(WidgetCommandWriter& writer, const Widget& w, bool shown, const DesignTokens& tokens,
                         Rect frame, uint64_t id) noexcept {
  if (!shown) return {};
  const float offset = tokens.focusRingOffset > 0 ? tokens.focusRingOffset : 0;
  const float own = w.cornerRadius ? *w.cornerRadius : w.size == 2 ? 2.0f : 0.0f;
  const float radius = offset + (own > 0 ? own : 0);
  const Color colour =
      w.focusRingColor ? *w.focusRingColor : tokens.colors.slots[widget_render_surface_parts::kColorFocusRing];
  return widget_render::appendHairlineStroke(
      writer, tokens, id, colour, tokens.focusRingWidth,
      Rect{frame.x - offset, frame.y - offset, frame.width + 2 * offset, frame.height + 2 * offset},
      commands::uniformRadii(radius));
}

class TerminalPainter {
 public:
  TerminalPainter(WidgetCommandWriter& writer, const Widget& w, bool ringShown, const DesignTokens& tokens,
                  const TerminalContent& content, bool hasFocus, Rect frame) noexcept
      : writer_(writer),
        copy_(w),
        ringShown_(ringShown),
        tokens_(tokens),
        content_(content),
        hasFocus_(hasFocus),
        frame_(frame),
        ids_(w.id),
        grid_(terminalGrid(tokens)),
        scratch_(*LazyTls<TerminalScratch>::get()) {}

  Status paint() noexcept {
    const uint64_t capacity = writer_.capacity;
    const uint64_t budget = capacity > kTerminalReserve ? capacity - kTerminalReserve : capacity;
    if (budget != 0 && writer_.count + kTerminalMargin > budget) return focusRing();

    contentRect();
    VORLIN_TRY(fillRect(ids_.fixed(kTerminalFrameFill), content_.background, frame_));
    VORLIN_TRY(writer_.append(commands::PushClip{ids_.fixed(kTerminalClip), content_rect_, commands::uniformRadii(0)}));

    VORLIN_TRY(paintRows(budget));
    VORLIN_TRY(cursor());
    VORLIN_TRY(marked());
    VORLIN_TRY(thumb());
    VORLIN_TRY(writer_.appendPopClip());
    return focusRing();
  }

 private:
  // The frame inset by the padding, or by 8 when the padding sums to 0 or
  // less; no negative (or NaN) extent.
  void contentRect() noexcept {
    const float* p = copy_.padding;
    const float sum = p[0] + p[1] + p[2] + p[3];
    float top = p[0], right = p[1], bottom = p[2], left = p[3];
    if (!(sum > 0)) top = right = bottom = left = 8;
    content_rect_ = Rect{frame_.x + left, frame_.y + top, nonNegative(frame_.width - left - right),
                         nonNegative(frame_.height - top - bottom)};
  }

  // --- Rows.

  // The draw_text bytes and path elements already in the list.
  void usageSoFar() noexcept {
    textBytes_ = 0;
    pathElements_ = 0;
    for (const CanvasCommand& c : writer_.written()) {
      if (c.is(commands::CanvasCommandKind::draw_text)) {
        textBytes_ += c.drawText.textLen;
      } else if (c.is(commands::CanvasCommandKind::fill_path)) {
        pathElements_ += c.fillPath.elementCount;
      } else if (c.is(commands::CanvasCommandKind::stroke_path)) {
        pathElements_ += c.strokePath.elementCount;
      }
    }
    glyphWeight_ = 0;
    asciiSeen_[0] = asciiSeen_[1] = 0;
    std::memset(scratch_.codePoints, 0, sizeof scratch_.codePoints);
  }

  // Whether row `r` may be painted: its commands, text bytes, path elements
  // and new code points within the budgets, its top above the content's
  // bottom edge.
  bool rowFits(size_t r, uint64_t budget) noexcept {
    if (!(rowTop(r) < content_rect_.y + content_rect_.height)) return false;
    const std::span<const TerminalCell> cells = content_.lines[r].cells;
    // One pass gathers the four counts; the code points it adds to the set
    // stay there even when the row then fails, which ends painting anyway.
    // Commands are counted as paintRow writes them, at most: the selection's
    // 1, one fill per background run, one draw_text per text run and one
    // more for its underline, the box pieces. A text cell starts a run where
    // paintRow starts one: after anything but a text cell, after a wide one,
    // at another ink or underline, or next to combining marks (the run's
    // byte limit lies beyond a row's text budget).
    uint64_t commandsNeeded = 1, bytes = 0, elements = 0;
    bool glyphsFit = true;
    const TerminalCell* last = nullptr;  // the run's last text cell; null: no run open
    bool lastPlain = true;
    size_t boxEnd = 0;  // the end of the merged box run being passed over
    for (size_t i = 0; i < cells.size(); ++i) {
      const TerminalCell& c = cells[i];
      if (c.hasBackground &&
          (i == 0 || !cells[i - 1].hasBackground || !sameColour(cells[i - 1].background, c.background))) {
        ++commandsNeeded;
      }
      if (i < boxEnd) continue;
      const uint32_t cp = cellCodePoint(c);
      // The right half of a wide cell paints only its background.
      if (widthClass(c) == kTerminalCellContinuation || cp == 0) {
        last = nullptr;
        continue;
      }
      if (terminal_box::isBoxRange(cp)) {
        last = nullptr;
        commandsNeeded += terminal_box::estimatedCommands(cp);
        if (terminal_box::isArc(cp)) elements += terminal_box::kArcPathElements;
        boxEnd = i + (terminal_box::isMergeable(cp) ? mergedRunLength(cells, i) : 1);
        continue;
      }
      const bool plain = c.text.size() <= utf8LengthOf(cp);
      if (last == nullptr || !plain || !lastPlain || underlined(c) != underlined(*last) ||
          !sameColour(c.foreground, last->foreground)) {
        commandsNeeded += underlined(c) ? 2 : 1;
      }
      last = widthClass(c) == kTerminalCellWide ? nullptr : &c;
      lastPlain = plain;
      bytes += c.text.size();
      if (glyphsFit) glyphsFit = addCodePoints(c.text);
    }
    if (writer_.count + commandsNeeded + kTerminalMargin > budget) return false;
    if (bytes > 0 && textBytes_ + bytes > kTerminalTextByteBudget) return false;
    if (elements > 0 && pathElements_ + elements > kTerminalPathBudget) return false;
    return glyphsFit;
  }

  // Adds the text's code points to the set, 4 to the weight for each new
  // one: false once the weight passes its budget.
  bool addCodePoints(std::string_view text) noexcept {
    for (size_t at = 0; at < text.size();) {
      // ASCII, most of what a terminal shows, is looked up in a bitmap.
      const auto lead = static_cast<uint8_t>(text[at]);
      if (lead < 0x80) {
        uint64_t& word = asciiSeen_[lead >> 6];
        const uint64_t bit = uint64_t{1} << (lead & 63);
        ++at;
        if (word & bit) continue;
        word |= bit;
      } else {
        const size_t n = utf8::stepLength(text, at);
        const std::optional<char32_t> cp = utf8::decode(text.substr(at, n));
        at += n;
        if (!addCodePoint(scratch_.codePoints, cp ? static_cast<uint32_t>(*cp) : 0xFFFDu)) continue;
      }
      glyphWeight_ += kTerminalGlyphWeight;
      if (glyphWeight_ > kTerminalGlyphWeightBudget) return false;
    }
    return true;
  }

  // Device pixels per point for the block elements' snap, 0 without a
  // usable backing scale.
  [[nodiscard]] float pixelScale() const noexcept { return scaleUsable(tokens_) ? tokens_.backingScale : 0; }
  [[nodiscard]] float rowTop(size_t r) const noexcept { return content_rect_.y + static_cast<float>(r) * grid_.lh; }
  [[nodiscard]] float columnX(size_t c) const noexcept { return content_rect_.x + static_cast<float>(c) * grid_.cw; }

  Status paintRows(uint64_t budget) noexcept {
    rowsPainted_ = 0;
    // A grid that cannot be measured paints no rows.
    if (!(grid_.cw > 0) || !(grid_.lh > 0) || !std::isfinite(grid_.cw) || !std::isfinite(grid_.lh)) return {};
    usageSoFar();
    for (size_t r = 0; r < content_.lines.size(); ++r) {
      if (!rowFits(r, budget)) break;
      const uint64_t count = writer_.count, elements = writer_.pathElementsUsed, bytes = writer_.textBytesUsed;
      const Result<bool> finished = paintRow(r);
      if (!finished) return fail(finished.error());
      if (!*finished) {
        writer_.count = count;
        writer_.pathElementsUsed = elements;
        writer_.textBytesUsed = bytes;
        break;
      }
      textBytes_ += writer_.textBytesUsed - bytes;
      pathElements_ += writer_.pathElementsUsed - elements;
      ++rowsPainted_;
    }
    return {};
  }

  // Paints row `r`: true when it is complete, false when the text or path
  // storage or a box piece did not fit (the caller takes the row back), an
  // error when the list is full.
  Result<bool> paintRow(size_t r) noexcept {
    const TerminalLine& line = content_.lines[r];
    const std::span<const TerminalCell> cells = line.cells;
    const float top = rowTop(r);
    const float lh = grid_.lh, cw = grid_.cw;

    for (size_t i = 0; i < cells.size();) {
      if (!cells[i].hasBackground) {
        ++i;
        continue;
      }
      size_t n = 1;
      while (i + n < cells.size() && cells[i + n].hasBackground &&
             sameColour(cells[i + n].background, cells[i].background)) {
        ++n;
      }
      VORLIN_TRY(
          fillRect(ids_.background(r, i), cells[i].background, Rect{columnX(i), top, static_cast<float>(n) * cw, lh}));
      i += n;
    }

    // A selection given end first covers no column.
    if (line.hasSelection && line.selectionStart <= line.selectionEnd) {
      const uint16_t a = line.selectionStart, b = line.selectionEnd;
      VORLIN_TRY(fillRect(ids_.selection(r), withAlpha(content_.selectionColor, 0.3f),
                          Rect{columnX(a), top, static_cast<float>(b - a + 1) * cw, lh}));
    }

    run_ = Run{};
    for (size_t i = 0; i < cells.size(); ++i) {
      const TerminalCell& c = cells[i];
      const uint32_t cp = cellCodePoint(c);
      if (widthClass(c) == kTerminalCellContinuation || cp == 0) {
        if (!VORLIN_TRY(flush(r))) return false;
        continue;
      }
      if (terminal_box::isBoxRange(cp)) {
        if (!VORLIN_TRY(flush(r))) return false;
        const size_t n = terminal_box::isMergeable(cp) ? mergedRunLength(cells, i) : 1;
        const float width = static_cast<float>(n) * cw;
        const terminal_box::BoxPiece piece{columnX(i),   width,          top,           top + lh,  grid_.t,
                                           c.foreground, ids_.box(r, i), ids_.present(), pixelScale()};
        if (!terminal_box::paintPiece(writer_, cp, piece)) return false;
        if (underlined(c)) {
          const Status drawn =
              fillRect(ids_.boxUnderline(r, i), c.foreground, Rect{columnX(i), top + lh - 2, width, 1});
          if (!drawn) return false;
        }
        i += n - 1;
        continue;
      }
      const bool plain = c.text.size() <= utf8LengthOf(cp);
      if (run_.columns > 0) {
        const bool joins = sameColour(c.foreground, run_.colour) && underlined(c) == run_.underline && plain &&
                           run_.plain && run_.bytes + c.text.size() <= kTerminalRunBytes;
        if (!joins && !VORLIN_TRY(flush(r))) return false;
      }
      if (run_.columns == 0) {
        run_.start = i;
        run_.colour = c.foreground;
        run_.underline = underlined(c);
      }
      size_t take = c.text.size();
      if (take > kTerminalRunBytes - run_.bytes)
        take = utf8::boundaryAtOrBefore(c.text, kTerminalRunBytes - run_.bytes);
      // A cell is mostly one to four bytes: copied in place, not by a call.
      char* to = scratch_.run + run_.bytes;
      if (take <= 4) {
        for (size_t k = 0; k < take; ++k) to[k] = c.text[k];
      } else {
        std::memcpy(to, c.text.data(), take);
      }
      run_.bytes += take;
      run_.plain = plain;
      run_.columns += widthClass(c) == kTerminalCellWide ? 2 : 1;
      // A wide character ends its run, so the next one starts on the grid.
      if (widthClass(c) == kTerminalCellWide && !VORLIN_TRY(flush(r))) return false;
    }
    return flush(r);
  }

  // A solid rectangle, written in the list's next slot.
  Status fillRect(uint64_t id, Color colour, Rect rect) noexcept {
    return writer_.append(commands::FillRect{id, Paint::ofColor(colour), rect});
  }

  // Draws the pending run: false when the text storage cannot take it.
  Result<bool> flush(size_t r) noexcept {
    if (run_.columns == 0) return true;
    const Run& run = run_;
    const float x = columnX(run.start);
    const float top = rowTop(r);
    if (run.bytes > 0) {
      const Result<std::string_view> stored =
          writer_.storeText(std::string_view(scratch_.run, run.bytes), ErrorName::DisplayListTextBytesFull);
      if (!stored) return false;
      VORLIN_TRY(writer_.append(commands::DrawText{
          .objectId = ids_.text(r, run.start),
          .fontId = tokens_.monoFont,
          .text = stored->data(),
          .textLen = stored->size(),
          .glyphs = nullptr,
          .glyphCount = 0,
          .layout = commands::TextLayoutOptions{tokens_.measurer, 0, grid_.lh, commands::TextWrap::none,
                                                commands::TextAlign::start, commands::TextOverflow::clip},
          .hasLayout = true,
          .size = grid_.size,
          .origin = commands::Point{x, top + grid_.baselineOffset},
          .color = run.colour}));
    }
    if (run.underline) {
      VORLIN_TRY(fillRect(ids_.underline(r, run.start), run.colour,
                          Rect{x, top + grid_.lh - 2, static_cast<float>(run.columns) * grid_.cw, 1}));
    }
    run_ = Run{};
    return true;
  }

  // --- Closing commands.

  Status cursor() noexcept {
    if (!content_.cursorVisible || content_.cursorRow >= rowsPainted_) return {};
    const float x = columnX(content_.cursorColumn);
    const float y = rowTop(content_.cursorRow);
    Rect r{x, y, grid_.cw, grid_.lh};
    switch (static_cast<TerminalCursorShape>(content_.cursorShape & 3u)) {
      case TerminalCursorShape::block:
        break;
      case TerminalCursorShape::bar:
      case TerminalCursorShape::bar_alt:
        r.width = 2;
        break;
      case TerminalCursorShape::underline:
        r = Rect{x, y + grid_.lh - 2, grid_.cw, 2};
        break;
    }
    const bool active = content_.cursorActive != 0;
    const Color colour = withAlpha(content_.cursorColor, active ? 0.45f : 0.22f);
    const uint64_t id = ids_.fixed(kTerminalCursor);
    // Filled, it lies on the device pixels of the block elements it may
    // cover, which snap to them to tile.
    if (active && hasFocus_) {
      return fillRect(id, colour, snapRectToPixels(r, tokens_));
    }
    return writer_.append(
        commands::StrokeRect{id, commands::Stroke{Paint::ofColor(colour), 1}, r, commands::uniformRadii(0)});
  }

  Status marked() noexcept {
    if (!content_.markedVisible || content_.markedRow >= rowsPainted_) return {};
    const Color colour = tokens_.colors.slots[widget_render_surface_parts::kColorFocusRing];
    return writer_.append(
        commands::StrokeRect{ids_.fixed(kTerminalMarked), commands::Stroke{Paint::ofColor(colour), 1},
                             Rect{columnX(content_.markedColumn), rowTop(content_.markedRow), grid_.cw, grid_.lh},
                             commands::uniformRadii(0)});
  }

  Status thumb() noexcept {
    const uint64_t total = content_.totalRows, viewport = content_.viewportRows, offset = content_.scrollOffset;
    if (total <= viewport || offset + viewport >= total) return {};
    const float height = content_rect_.height;
    const float h =
        std::fmax(static_cast<float>(static_cast<double>(viewport) / static_cast<double>(total)) * height, 24.0f);
    const uint64_t range = total - viewport;
    const float y = content_rect_.y + (height - h) * static_cast<float>(static_cast<double>(offset) /
                                                                        static_cast<double>(range > 0 ? range : 1));
    Color colour = tokens_.colors.slots[widget_render_surface_parts::kColorTextMuted];
    colour.a = 0.6f;
    return fillRect(ids_.fixed(kTerminalThumb), colour, Rect{content_rect_.x + content_rect_.width - 5, y, 3, h});
  }

  Status focusRing() noexcept {
    return terminalFocusRing(writer_, copy_, ringShown_, tokens_, frame_, ids_.focusRing());
  }

 private:
  struct Run {
    size_t start = 0;
    size_t bytes = 0;
    uint64_t columns = 0;
    Color colour{0, 0, 0, 0};
    bool underline = false;
    bool plain = true;
  };

  WidgetCommandWriter& writer_;
  const Widget& copy_;
  bool ringShown_;
  const DesignTokens& tokens_;
  const TerminalContent& content_;
  bool hasFocus_;
  Rect frame_;
  Rect content_rect_{0, 0, 0, 0};
  TerminalIds ids_;
  TerminalGrid grid_;
  TerminalScratch& scratch_;
  Run run_;
  uint64_t textBytes_ = 0;
  uint64_t pathElements_ = 0;
  uint64_t glyphWeight_ = 0;
  uint64_t asciiSeen_[2] = {0, 0};  // the ASCII part of the code-point set
  uint64_t rowsPainted_ = 0;
};

}  // namespace

Status emitTerminalWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                          const DesignTokens& tokens, bool focused) noexcept {
  const Rect frame = commands::normalized(paint.frame);
  if (!(frame.width > 0) || !(frame.height > 0)) return {};

  if (w.terminal == nullptr) {
    const Color fill = w.background ? *w.background : tokens.colors.slots[widget_render_surface_parts::kColorSurface];
    VORLIN_TRY(
        writer.append(commands::FillRect{widgetObjectId(w.id, kTerminalPlainFill), Paint::ofColor(fill), frame}));
    return terminalFocusRing(writer, w, paint.focused != 0, tokens, frame, widgetObjectId(w.id, kTerminalPlainRing));
  }
  TerminalPainter painter(writer, w, paint.focused != 0, tokens, *w.terminal, focused, frame);
  return painter.paint();
}

}  // namespace vorlin::widget_render
