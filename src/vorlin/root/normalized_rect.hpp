#pragma once
// A rectangle with negative sizes made positive, per axis: the origin moves
// by the size and the size changes sign. For every rectangle type with x,
// y, width and height (the painters', the GPU packet's, the host's).

namespace vorlin {

template <class R>
[[nodiscard]] constexpr R normalizedRect(R r) noexcept {
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}

}  // namespace vorlin
