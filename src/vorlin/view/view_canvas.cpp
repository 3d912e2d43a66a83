#include "vorlin/view/view_canvas.hpp"

#include <cstring>
#include <string_view>

#include "vorlin/root/lazy_tls.hpp"

namespace vorlin::runtime::view_canvas {

using namespace commands;
using view::CanvasSideArrays;
using view::ViewDisplayList;

namespace {

template <class C, class T>
using LikeConst = std::conditional_t<std::is_const_v<C>, const T, T>;

// The fields of a command that point to side arrays, found with one look at
// its kind: the gradient of a gradient paint (the stroke's for the stroke
// kinds), a path's elements, a text's bytes and glyphs. Each is null when the
// command has none; a command with none at all is stored as it is.
template <class C>
struct SideFields {
  LikeConst<C, LinearGradient>* gradient = nullptr;
  LikeConst<C, const PathElement*>* elements = nullptr;
  LikeConst<C, uint64_t>* elementCount = nullptr;
  LikeConst<C, DrawText>* text = nullptr;

  [[nodiscard]] bool any() const noexcept { return gradient != nullptr || elements != nullptr || text != nullptr; }
};

template <class C>
SideFields<C> sideFieldsOf(C& c) noexcept {
  SideFields<C> f;
  const auto paint = [&f](auto& p) {
    if (p.isGradient()) f.gradient = &p.linearGradient;
  };
  const auto kind = c.kind();
  if (!kind) return f;
  switch (*kind) {
    case CanvasCommandKind::fill_rect:
      paint(c.fillRect.paint);
      break;
    case CanvasCommandKind::stroke_rect:
      paint(c.strokeRect.stroke.paint);
      break;
    case CanvasCommandKind::fill_rounded_rect:
      paint(c.fillRoundedRect.paint);
      break;
    case CanvasCommandKind::draw_line:
      paint(c.drawLine.stroke.paint);
      break;
    case CanvasCommandKind::fill_path:
      paint(c.fillPath.paint);
      f.elements = &c.fillPath.elements;
      f.elementCount = &c.fillPath.elementCount;
      break;
    case CanvasCommandKind::stroke_path:
      paint(c.strokePath.stroke.paint);
      f.elements = &c.strokePath.elements;
      f.elementCount = &c.strokePath.elementCount;
      break;
    case CanvasCommandKind::draw_text:
      f.text = &c.drawText;
      break;
    default:
      break;
  }
  return f;
}

// What one command points to, each array empty when its pointer is null (or
// the command has no such array).
struct SideRefs {
  std::span<const GradientStop> stops;
  std::span<const PathElement> path;
  std::string_view text;
  std::span<const PositionedGlyph> glyphs;
};

template <class C>
SideRefs sideRefsOf(const SideFields<C>& f) noexcept {
  SideRefs r;
  if (f.gradient != nullptr && f.gradient->stops != nullptr) {
    r.stops = std::span(f.gradient->stops, f.gradient->stopCount);
  }
  if (f.elements != nullptr && *f.elements != nullptr) r.path = std::span(*f.elements, *f.elementCount);
  if (f.text != nullptr) {
    r.text = f.text->textView();
    r.glyphs = f.text->glyphSpan();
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
  const SideFields<CanvasCommand> f = sideFieldsOf(c);
  if (!f.any()) return {};
  const SideRefs refs = sideRefsOf(f);
  if (f.elements != nullptr) {
    *f.elements = VORLIN_TRY(
        appendCopy(side.pathElements, side.pathElementCount, refs.path, ErrorName::CanvasPathElementLimitReached));
    *f.elementCount = refs.path.size();
  }
  if (f.gradient != nullptr) {
    f.gradient->stops = VORLIN_TRY(
        appendCopy(side.gradientStops, side.gradientStopCount, refs.stops, ErrorName::CanvasGradientStopLimitReached));
    f.gradient->stopCount = refs.stops.size();
  }
  if (f.text != nullptr) {
    DrawText& t = *f.text;
    t.text = VORLIN_TRY(appendCopy(side.textBytes, side.textByteCount, std::span<const char>(refs.text),
                                   ErrorName::CanvasTextTooLarge));
    t.textLen = refs.text.size();
    t.glyphs = VORLIN_TRY(appendCopy(side.glyphs, side.glyphCount, refs.glyphs, ErrorName::CanvasGlyphLimitReached));
    t.glyphCount = refs.glyphs.size();
  }
  return {};
}

// Replaces the list held in `to` by a copy of the given commands, each
// written straight into its place. The source must not lie inside `to`.
Status storeInto(ViewDisplayList& to, const CanvasCommand* commands, uint64_t count) noexcept {
  to.commandCount = 0;
  to.side.clearCounts();
  for (uint64_t i = 0; i < count; ++i) {
    if (to.commandCount == kMaxDisplayListCommands) return fail(ErrorName::CanvasCommandLimitReached);
    CanvasCommand& c = to.commands[to.commandCount];
    c = commands[i];
    VORLIN_TRY(copySideArrays(to.side, c));
    ++to.commandCount;
  }
  return {};
}

bool overlaps(const void* p, size_t bytes, uintptr_t lo, uintptr_t hi) noexcept {
  if (bytes == 0) return false;
  const auto a = reinterpret_cast<uintptr_t>(p);
  return a < hi && lo < a + bytes;
}

// The byte range of a list's storage.
struct Range {
  uintptr_t lo = 0, hi = 0;
};

// Counts the commands against the caps (as fromDisplayList describes) in one
// pass, which also tells whether storing them into the list at `into` (an
// empty range: none) would read any of its bytes, a side array included.
Result<bool> countList(const CanvasCommand* commands, uint64_t count, CanvasResourceCounts& totals,
                       Range into) noexcept {
  bool reads = false;
  for (uint64_t i = 0; i < count; ++i) {
    const SideFields<const CanvasCommand> f = sideFieldsOf(commands[i]);
    if (!f.any()) continue;
    const SideRefs r = sideRefsOf(f);
    VORLIN_TRY(reserve(totals.pathElements, r.path.size(), kMaxDisplayListPathElements,
                       ErrorName::CanvasPathElementLimitReached));
    VORLIN_TRY(reserve(totals.gradientStops, r.stops.size(), kMaxDisplayListGradientStops,
                       ErrorName::CanvasGradientStopLimitReached));
    VORLIN_TRY(reserve(totals.textBytes, r.text.size(), kMaxDisplayListTextBytes, ErrorName::CanvasTextTooLarge));
    VORLIN_TRY(reserve(totals.glyphs, r.glyphs.size(), kMaxDisplayListGlyphs, ErrorName::CanvasGlyphLimitReached));
    reads = reads || overlaps(r.stops.data(), r.stops.size_bytes(), into.lo, into.hi) ||
            overlaps(r.path.data(), r.path.size_bytes(), into.lo, into.hi) ||
            overlaps(r.text.data(), r.text.size(), into.lo, into.hi) ||
            overlaps(r.glyphs.data(), r.glyphs.size_bytes(), into.lo, into.hi);
  }
  return reads;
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
  VORLIN_TRY(countList(commands, count, totals, Range{}));
  return totals;
}

Status copyCanvasDisplayList(view::RuntimeView& view, const CanvasCommand* commands, uint64_t count) noexcept {
  if (commands == nullptr) count = 0;
  if (count > kMaxDisplayListCommands) return fail(ErrorName::CanvasCommandLimitReached);
  ViewDisplayList& stored = view.displayList;
  const auto lo = reinterpret_cast<uintptr_t>(&stored);
  const Range own{lo, lo + sizeof(stored)};
  CanvasResourceCounts totals;
  const bool readsSides = VORLIN_TRY(countList(commands, count, totals, own));
  // The list the view holds, whole: nothing to copy. (Only the whole list:
  // a shorter or longer count must still change what is stored.)
  if (commands == stored.commands && count == stored.commandCount) {
    ++stored.revision;
    return {};
  }
  if (readsSides || overlaps(commands, count * sizeof(CanvasCommand), own.lo, own.hi)) {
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
