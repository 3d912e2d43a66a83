/*
 * Hands out room in the writer's fixed stores and rounds geometry to device pixels. Each store
 * fills front to back behind a used counter that moves only on success, so earlier spans and views
 * stay intact until clear() rewinds the counters. The snapping functions share one scale test and
 * return their input unchanged when it fails.
 */
#include "vorlin/paint/parts/writer.hpp"

#include <cmath>
#include <cstring>

#include "vorlin/root/fminmax.hpp"

namespace vorlin {

Result<std::span<commands::PathElement>> WidgetCommandWriter::takePathElements(uint64_t n, ErrorName full) noexcept {
  // Compared with the room left, because used + n could wrap for a huge n. With 2040 of 2048
  // taken, 8 more fit and 9 fail.
  if (n > kPathElementCapacity - pathElementsUsed) return fail(full);
  const std::span<commands::PathElement> taken(pathElements + pathElementsUsed, n);
  // Counted before anything is written: the elements hold stale or uninitialised data until the
  // caller fills all n.
  pathElementsUsed += n;
  return taken;
}

namespace {

Result<std::string_view> copyInto(char* store, uint64_t capacity, uint64_t& used, std::string_view bytes,
                                  ErrorName full) noexcept {
  if (bytes.size() > capacity - used) return fail(full);
  char* at = store + used;
  // An empty view may have a null data pointer, which memcpy must not receive even for zero bytes.
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  used += bytes.size();
  return std::string_view(at, bytes.size());
}

}  // namespace

Result<std::string_view> WidgetCommandWriter::storeLabel(std::string_view bytes, ErrorName full) noexcept {
  return copyInto(labelBytes, kLabelByteCapacity, labelBytesUsed, bytes, full);
}

Result<std::string_view> WidgetCommandWriter::storeText(std::string_view bytes, ErrorName full) noexcept {
  return copyInto(textStore, kTextStoreCapacity, textBytesUsed, bytes, full);
}

}  // namespace vorlin

namespace vorlin::widget_render {

using commands::Rect;

bool scaleUsable(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

// Not SLP-vectorised: the rectangle arrives in two registers, and the
// vectoriser would store them to load them back as one vector, a
// store-forwarding stall that costs more than the roundings.
[[gnu::optimize("no-tree-slp-vectorize")]] Rect snapRectToPixels(Rect rect, const DesignTokens& tokens) noexcept {
  if (!scaleUsable(tokens)) return rect;
  const float s = tokens.backingScale;
  // At scale 2, x 10.3 and width 5.3 give edges 20.6 and 31.2, rounded to 21 and 31: x 10.5, width
  // 5.
  return widget_render_snap::snapRectEdges(rect, s);
}

float snapCoordinateToPixels(float v, const DesignTokens& tokens) noexcept {
  if (!scaleUsable(tokens)) return v;
  return snapToScale(v, tokens.backingScale);
}

}  // namespace vorlin::widget_render
