#include "vorlin/runtime/view_canvas.hpp"

#include <cstring>
#include <string_view>

#include "vorlin/root/lazy_tls.hpp"

namespace vorlin::runtime::view_canvas {

using namespace commands;
using view::CanvasSideArrays;
using view::ViewDisplayList;

namespace {

// What one command points to, each array empty when its pointer is null.
struct SideRefs {
  std::span<const GradientStop> stops;
  std::span<const PathElement> path;
  std::string_view text;
  std::span<const PositionedGlyph> glyphs;
};

// The paint of the kinds that have one (the stroke's for the stroke kinds).
template <class C>
auto* paintOf(C& c) noexcept {
  using P = std::conditional_t<std::is_const_v<C>, const Paint, Paint>;
  P* none = nullptr;
  const auto kind = c.kind();
  if (!kind) return none;
  switch (*kind) {
    case CanvasCommandKind::fill_rect:
      return &c.fillRect.paint;
    case CanvasCommandKind::stroke_rect:
      return &c.strokeRect.stroke.paint;
    case CanvasCommandKind::fill_rounded_rect:
      return &c.fillRoundedRect.paint;
    case CanvasCommandKind::draw_line:
      return &c.drawLine.stroke.paint;
    case CanvasCommandKind::fill_path:
      return &c.fillPath.paint;
    case CanvasCommandKind::stroke_path:
      return &c.strokePath.stroke.paint;
    default:
      return none;
  }
}

SideRefs sideRefsOf(const CanvasCommand& c) noexcept {
  SideRefs r;
  if (const Paint* p = paintOf(c); p != nullptr && p->isGradient() && p->linearGradient.stops != nullptr) {
    r.stops = std::span(p->linearGradient.stops, p->linearGradient.stopCount);
  }
  if (c.is(CanvasCommandKind::fill_path)) r.path = c.fillPath.path();
  if (c.is(CanvasCommandKind::stroke_path)) r.path = c.strokePath.path();
  if (c.is(CanvasCommandKind::draw_text)) {
    r.text = c.drawText.textView();
    r.glyphs = c.drawText.glyphSpan();
  }
  return r;
}

// Takes room for n more entries on top of `used`: the cap's error when they
// do not fit (also when n alone is over the cap).
Status reserve(uint64_t& used, uint64_t n, uint64_t cap, ErrorName error) noexcept {
  if (n > cap - used) return fail(error);
  used += n;
  return {};
}

// Appends a copy of `from` to the array's used part; the copy's address, or
// null when there is nothing to copy. The source may lie in the same array
// (a command carried over within one scratch), hence the move.
template <class T, size_t N>
Result<const T*> appendCopy(T (&array)[N], uint64_t& used, std::span<const T> from, ErrorName error) noexcept {
  const uint64_t start = used;
  VORLIN_TRY(reserve(used, from.size(), N, error));
  if (from.empty()) return static_cast<const T*>(nullptr);
  std::memmove(array + start, from.data(), from.size_bytes());
  return array + start;
}

// Copies what `c` points to into `side` and points `c` at the copies, in
// the order the counting checks them.
Status copySideArrays(CanvasSideArrays& side, CanvasCommand& c) noexcept {
  const SideRefs refs = sideRefsOf(c);
  if (c.is(CanvasCommandKind::fill_path) || c.is(CanvasCommandKind::stroke_path)) {
    const PathElement* path = VORLIN_TRY(
        appendCopy(side.pathElements, side.pathElementCount, refs.path, ErrorName::CanvasPathElementLimitReached));
    if (c.is(CanvasCommandKind::fill_path)) {
      c.fillPath.elements = path;
      c.fillPath.elementCount = refs.path.size();
    } else {
      c.strokePath.elements = path;
      c.strokePath.elementCount = refs.path.size();
    }
  }
  if (Paint* p = paintOf(c); p != nullptr && p->isGradient()) {
    p->linearGradient.stops = VORLIN_TRY(
        appendCopy(side.gradientStops, side.gradientStopCount, refs.stops, ErrorName::CanvasGradientStopLimitReached));
    p->linearGradient.stopCount = refs.stops.size();
  }
  if (c.is(CanvasCommandKind::draw_text)) {
    DrawText& t = c.drawText;
    t.text = VORLIN_TRY(appendCopy(side.textBytes, side.textByteCount, std::span<const char>(refs.text),
                                   ErrorName::CanvasTextTooLarge));
    t.textLen = refs.text.size();
    t.glyphs = VORLIN_TRY(appendCopy(side.glyphs, side.glyphCount, refs.glyphs, ErrorName::CanvasGlyphLimitReached));
    t.glyphCount = refs.glyphs.size();
  }
  return {};
}

// Replaces the list held in `to` by a copy of the given commands. The source
// must not lie inside `to`.
Status storeInto(ViewDisplayList& to, const CanvasCommand* commands, uint64_t count) noexcept {
  to.commandCount = 0;
  to.side.clearCounts();
  for (uint64_t i = 0; i < count; ++i) {
    if (to.commandCount == kMaxDisplayListCommands) return fail(ErrorName::CanvasCommandLimitReached);
    CanvasCommand c = commands[i];
    VORLIN_TRY(copySideArrays(to.side, c));
    to.commands[to.commandCount++] = c;
  }
  return {};
}

bool overlaps(const void* p, size_t bytes, uintptr_t lo, uintptr_t hi) noexcept {
  if (bytes == 0) return false;
  const auto a = reinterpret_cast<uintptr_t>(p);
  return a < hi && lo < a + bytes;
}

// Whether storing these commands into `into` would read any of its bytes:
// the commands themselves or anything they point to.
bool readsFrom(const ViewDisplayList& into, const CanvasCommand* commands, uint64_t count) noexcept {
  const auto lo = reinterpret_cast<uintptr_t>(&into);
  const uintptr_t hi = lo + sizeof(into);
  if (overlaps(commands, count * sizeof(CanvasCommand), lo, hi)) return true;
  for (uint64_t i = 0; i < count; ++i) {
    const SideRefs r = sideRefsOf(commands[i]);
    if (overlaps(r.stops.data(), r.stops.size_bytes(), lo, hi) ||
        overlaps(r.path.data(), r.path.size_bytes(), lo, hi) || overlaps(r.text.data(), r.text.size(), lo, hi) ||
        overlaps(r.glyphs.data(), r.glyphs.size_bytes(), lo, hi)) {
      return true;
    }
  }
  return false;
}

// Where a list that reads from its own destination is copied first.
struct StoreScratch {
  ViewDisplayList list;
};

}  // namespace

Result<CanvasResourceCounts> CanvasResourceCounts::fromDisplayList(const CanvasCommand* commands,
                                                                   uint64_t count) noexcept {
  CanvasResourceCounts totals;
  if (commands == nullptr) return totals;
  if (count > kMaxDisplayListCommands) return fail(ErrorName::CanvasCommandLimitReached);
  totals.commands = count;
  for (uint64_t i = 0; i < count; ++i) {
    const CanvasCommand& c = commands[i];
    const SideRefs r = sideRefsOf(c);
    if (c.is(CanvasCommandKind::fill_path) || c.is(CanvasCommandKind::stroke_path)) {
      VORLIN_TRY(reserve(totals.pathElements, r.path.size(), kMaxDisplayListPathElements,
                         ErrorName::CanvasPathElementLimitReached));
    }
    VORLIN_TRY(reserve(totals.gradientStops, r.stops.size(), kMaxDisplayListGradientStops,
                       ErrorName::CanvasGradientStopLimitReached));
    if (c.is(CanvasCommandKind::draw_text)) {
      VORLIN_TRY(reserve(totals.textBytes, r.text.size(), kMaxDisplayListTextBytes, ErrorName::CanvasTextTooLarge));
      VORLIN_TRY(reserve(totals.glyphs, r.glyphs.size(), kMaxDisplayListGlyphs, ErrorName::CanvasGlyphLimitReached));
    }
  }
  return totals;
}

Status copyCanvasDisplayList(view::RuntimeView& view, const CanvasCommand* commands, uint64_t count) noexcept {
  if (commands == nullptr) count = 0;
  VORLIN_TRY(CanvasResourceCounts::fromDisplayList(commands, count));
  ViewDisplayList& stored = view.displayList;
  // The list the view holds, whole: nothing to copy. (Only the whole list:
  // a shorter or longer count must still change what is stored.)
  if (commands == stored.commands && count == stored.commandCount) {
    ++stored.revision;
    return {};
  }
  if (readsFrom(stored, commands, count)) {
    // Clearing and refilling the view's arrays would overwrite what is still
    // to be read, so the list goes through a copy of its own first.
    ViewDisplayList& staged = LazyTls<StoreScratch>::get()->list;
    VORLIN_TRY(storeInto(staged, commands, count));
    commands = staged.commands;
  }
  // Counting accepted the list, so with the caps being the same this cannot
  // fail; were it to, the view would be left with an empty list rather than
  // one pointing at stale bytes.
  if (auto copied = storeInto(stored, commands, count); !copied) {
    stored.commandCount = 0;
    stored.side.clearCounts();
    return copied;
  }
  ++stored.revision;
  return {};
}

Status CanvasDisplayListScratch::appendCopiedCommand(std::span<CanvasCommand> storage, uint64_t& count,
                                                     const CanvasCommand& command) noexcept {
  CanvasCommand c = command;
  VORLIN_TRY(copySideArrays(side, c));
  return appendCommand(storage, count, c);
}

}  // namespace vorlin::runtime::view_canvas
