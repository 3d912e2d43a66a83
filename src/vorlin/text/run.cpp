/*
 * Joins two optional boxes: presence is settled first, and corners are merged only when both sides
 * are present.
 */
#include "vorlin/text/run.hpp"

#include "vorlin/root/fminmax.hpp"

namespace vorlin::commands {

namespace {

constexpr OptionalRect kAbsent{};

OptionalRect present(Rect r) noexcept { return {r, true}; }

bool isEmpty(const Rect& r) noexcept { return r.width <= 0 || r.height <= 0; }

// Both sides present.
Rect mergePresent(Rect a, Rect b) noexcept {
  // Must precede the emptiness tests, or a width of -4 would count as empty and drop its box.
  a = normalized(a);
  b = normalized(b);
  if (isEmpty(a)) return isEmpty(b) ? Rect{0, 0, 0, 0} : b;
  if (isEmpty(b)) return a;
  const float x0 = fmin(a.x, b.x);
  const float y0 = fmin(a.y, b.y);
  // Compares right edges, not widths: x 0, width 10 and x 20, width 5 give 25.
  const float x1 = fmax(a.x + a.width, b.x + b.width);
  const float y1 = fmax(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

OptionalRect unionOptionalBounds(OptionalRect a, OptionalRect b) noexcept {
  if (!a.present && !b.present) return kAbsent;
  if (!b.present) return present(normalized(a.rect));
  if (!a.present) return present(normalized(b.rect));
  return present(mergePresent(a.rect, b.rect));
}

}  // namespace vorlin::commands
