#include "vorlin/draw/frame_damage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/splitmix64.hpp"

namespace vorlin::frame {
namespace {

using commands::CanvasCommandKind;
using commands::normalized;

constexpr float kMaxFinite = std::numeric_limits<float>::max();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Pixel edges up to this size are whole floats, so the exact search for the
// point edges is meaningful; past it only a safe widening is.
constexpr float kExactEdgeLimit = 16777216.0f;

// The scratch of one patch: the previous keys' order and three flags per
// command, sized for the largest packet.
struct CanvasFrameScratch {
  struct KeyAt {
    uint64_t key;
    uint64_t index;
  };
  // The previous keys with their positions, sorted; the second array is
  // the radix sort's other half.
  KeyAt previousOrder[kMaxPacketCommands];
  KeyAt sortSpare[kMaxPacketCommands];
  uint8_t previousSeen[kMaxPacketCommands];
  uint8_t previousUnchanged[kMaxPacketCommands];
  uint8_t currentChanged[kMaxPacketCommands];
};

// The id tables of the object changes: u32 slots (0 empty, else index + 1),
// the first slot from the splitmix64 finaliser of the id, linear probing.
// Lists of at most kTableListLimit fill a table at most half way.
struct ObjectIdScratch {
  static constexpr uint32_t kSlots = 4096;
  uint32_t previousSlots[kSlots];
  uint32_t currentSlots[kSlots];
};
constexpr uint64_t kTableListLimit = 2048;
// Under this size on both sides a scan is cheaper than clearing the tables.
constexpr uint64_t kShortList = 64;
constexpr uint32_t kSlotMask = ObjectIdScratch::kSlots - 1;
static_assert((ObjectIdScratch::kSlots & kSlotMask) == 0, "the slot count is a power of two");
static_assert(2 * kTableListLimit <= ObjectIdScratch::kSlots, "a table is filled at most half way");

#define VORLIN_DRAW_NAME_ROW(name) #name,
constexpr std::string_view kChangeKindNames[] = {VORLIN_CANVAS_OBJECT_CHANGE_KINDS(VORLIN_DRAW_NAME_ROW)};
#undef VORLIN_DRAW_NAME_ROW

[[nodiscard]] float ulpDown(float v) noexcept { return std::nextafter(v, -kInfinity); }
[[nodiscard]] float ulpUp(float v) noexcept { return std::nextafter(v, kInfinity); }

[[nodiscard]] float usableScale(float s) noexcept { return std::isfinite(s) && s > 0 ? s : 1.0f; }

// v limited to the finite floats; NaN stays NaN.
[[nodiscard]] float clampFinite(float v) noexcept {
  if (v < -kMaxFinite) return -kMaxFinite;
  if (v > kMaxFinite) return kMaxFinite;
  return v;
}

// The smallest float whose product with s (exact in double: two 24-bit
// significands) reaches `low`. The quotient is within an ulp of it, so each
// walk takes a step or two.
[[nodiscard]] float pointsAtOrAfter(float low, float s) noexcept {
  const double target = low, scale = s;
  float v = low / s;
  while (static_cast<double>(v) * scale >= target) v = ulpDown(v);
  while (static_cast<double>(v) * scale < target) v = ulpUp(v);
  return v == 0 ? 0.0f : v;  // no -0 start
}

// The largest float whose product with s stays at or under `high`.
[[nodiscard]] float pointsAtOrBefore(float high, float s) noexcept {
  const double target = high, scale = s;
  float v = high / s;
  while (static_cast<double>(v) * scale <= target) v = ulpUp(v);
  while (static_cast<double>(v) * scale > target) v = ulpDown(v);
  return v;
}

[[nodiscard]] float exactLength(float start, float end) noexcept {
  if (!(start < end)) return 0;
  float length = end - start;
  while (static_cast<double>(start) + static_cast<double>(length) > static_cast<double>(end)) {
    const float lower = ulpDown(length);
    if (lower == length || !(lower > 0)) return 0;
    length = lower;
  }
  return length;
}

// The largest length up to `length` whose float sum with `start` is finite,
// 0 when none is. The sum only grows with the length, so a bisection over
// the bit patterns of the non-negative floats finds what stepping down one
// ulp at a time would, without the hundreds of millions of steps that
// takes near the top of the range.
[[nodiscard]] float finiteReach(float start, float length) noexcept {
  if (std::isfinite(start + length)) return length;
  if (!std::isfinite(start)) return 0;
  uint32_t fits = 0;  // the bits of 0, whose sum is start itself
  uint32_t overflows = std::bit_cast<uint32_t>(length);
  while (overflows - fits > 1) {
    const uint32_t mid = fits + (overflows - fits) / 2;
    if (std::isfinite(start + std::bit_cast<float>(mid)))
      fits = mid;
    else
      overflows = mid;
  }
  return std::bit_cast<float>(fits);
}

// Edges past exact representation: widened by two ulps each way, kept
// finite where they can be.
[[nodiscard]] CanvasDirtyAxis wideEdges(float low, float high, float s) noexcept {
  const float lowPoints = low / s, highPoints = high / s;
  const float start = std::isnan(lowPoints) ? 0.0f : ulpDown(ulpDown(clampFinite(lowPoints)));
  const float end = std::isnan(highPoints) ? 0.0f : ulpUp(ulpUp(clampFinite(highPoints)));
  float length = end - start;
  if (std::isnan(length)) length = 0;
  length = clampFinite(ulpUp(ulpUp(clampFinite(length))));
  if (length < 0) length = 0;
  return CanvasDirtyAxis{start, finiteReach(start, length)};
}

// A pixel edge clamped to the surface's pixels [0, pixels]; NaN is taken as
// the far edge.
[[nodiscard]] float clampEdge(float v, float pixels) noexcept {
  if (std::isnan(v)) return pixels;
  return std::min(std::max(v, 0.0f), pixels);
}

// One axis of the bleed: the pixels the span touches, one more on each
// side, within the surface.
[[nodiscard]] std::optional<CanvasDirtyAxis> bleedAxis(float origin, float size, float surface, float s) noexcept {
  float low = std::floor(origin * s) - 1.0f;
  float high = std::ceil((origin + size) * s) + 1.0f;
  if (std::isfinite(surface) && surface > 0) {
    const float pixels = std::ceil(surface * s);
    if (std::isfinite(pixels)) {
      low = clampEdge(low, pixels);
      high = clampEdge(high, pixels);
      if (!(high > low)) return std::nullopt;
    }
  }
  return canvasDirtyAxisEdges(low, high, s);
}

[[nodiscard]] bool hasArea(const Rect& r) noexcept { return r.width > 0 && r.height > 0; }

// Whether two normalised rectangles share an area of positive width and
// height.
[[nodiscard]] bool overlapsWithArea(const Rect& a, const Rect& b) noexcept {
  const float x0 = fmax(a.x, b.x), y0 = fmax(a.y, b.y);
  const float x1 = fmin(a.x + a.width, b.x + b.width), y1 = fmin(a.y + a.height, b.y + b.height);
  return x1 - x0 > 0 && y1 - y0 > 0;
}

[[nodiscard]] Rect unionOf(const Rect& a, const Rect& b) noexcept {
  return commands::unionOptionalBounds(OptionalRect{a, true}, OptionalRect{b, true}).rect;
}

[[nodiscard]] float areaOf(const Rect& r) noexcept { return r.width * r.height; }

[[nodiscard]] bool isScopeKind(std::optional<CanvasCommandKind> k) noexcept {
  return k == CanvasCommandKind::pop_clip || k == CanvasCommandKind::push_opacity ||
         k == CanvasCommandKind::pop_opacity || k == CanvasCommandKind::transform;
}

[[nodiscard]] uint32_t firstSlot(uint64_t id) noexcept { return static_cast<uint32_t>(splitmix64Mix(id)) & kSlotMask; }

// The keyed ids of one side, found by table or by scan; the first index
// of an id either way (a table filled in index order meets it first).
class KeyedIds {
 public:
  using IdAt = uint64_t (*)(const void* list, uint64_t i) noexcept;

  KeyedIds(const void* list, uint64_t count, IdAt idAt, uint32_t* table) noexcept
      : list_(list), count_(count), idAt_(idAt), table_(table) {
    if (table_ == nullptr) return;
    std::memset(table_, 0, sizeof(uint32_t) * ObjectIdScratch::kSlots);
    for (uint64_t i = 0; i < count_; ++i) {
      const uint64_t id = idAt_(list_, i);
      if (id == 0) continue;
      uint32_t s = firstSlot(id);
      while (table_[s] != 0) s = (s + 1) & kSlotMask;
      table_[s] = static_cast<uint32_t>(i + 1);
    }
  }

  [[nodiscard]] std::optional<uint64_t> find(uint64_t id) const noexcept {
    if (table_ == nullptr) {
      for (uint64_t i = 0; i < count_; ++i)
        if (idAt_(list_, i) == id) return i;
      return std::nullopt;
    }
    for (uint32_t s = firstSlot(id); table_[s] != 0; s = (s + 1) & kSlotMask) {
      const uint64_t i = table_[s] - 1;
      if (idAt_(list_, i) == id) return i;
    }
    return std::nullopt;
  }

 private:
  const void* list_;
  uint64_t count_;
  IdAt idAt_;
  uint32_t* table_;  // null: scans
};

// The id an entry is matched by, 0 for one that is not keyed.
uint64_t previousId(const void* list, uint64_t i) noexcept {
  const CanvasPreviousObject& p = static_cast<const CanvasPreviousObject*>(list)[i];
  return p.keyed ? p.objectId : 0;
}
uint64_t currentId(const void* list, uint64_t i) noexcept {
  const CanvasCommand& c = static_cast<const CanvasCommand*>(list)[i];
  return keyedCommand(c) ? c.objectId() : 0;
}

[[nodiscard]] bool useTables(ResourceSearch search, uint64_t n, uint64_t m) noexcept {
  if (n > kTableListLimit || m > kTableListLimit) return false;
  switch (search) {
    case ResourceSearch::linear:
      return false;
    case ResourceSearch::table:
      return true;
    case ResourceSearch::automatic:
      break;
  }
  return n >= kShortList || m >= kShortList;
}

using KeyAt = CanvasFrameScratch::KeyAt;

// The first n keys with their positions, sorted by key and then position
// (so a repeated key finds its first entry): a stable radix sort a byte at
// a time from the lowest, skipping the bytes all keys share. Comparison
// sorts of random keys spend most of their time on mispredicted branches.
[[nodiscard]] std::span<const KeyAt> sortedByKey(const uint64_t* keys, uint64_t n, KeyAt* out, KeyAt* spare) noexcept {
  KeyAt* from = out;
  KeyAt* to = spare;
  for (uint64_t i = 0; i < n; ++i) from[i] = KeyAt{keys[i], i};
  for (int shift = 0; shift < 64; shift += 8) {
    uint32_t counts[256] = {};
    for (uint64_t i = 0; i < n; ++i) ++counts[(from[i].key >> shift) & 0xff];
    if (n == 0 || counts[(from[0].key >> shift) & 0xff] == n) continue;
    uint32_t at = 0;
    for (uint32_t& c : counts) {
      const uint32_t here = c;
      c = at;
      at += here;
    }
    for (uint64_t i = 0; i < n; ++i) to[counts[(from[i].key >> shift) & 0xff]++] = from[i];
    std::swap(from, to);
  }
  return {from, n};
}

}  // namespace

CanvasDirtyAxis canvasDirtyAxisEdges(float low, float high, float scale) noexcept {
  const float s = usableScale(scale);
  if (!(std::fabs(low) <= kExactEdgeLimit && std::fabs(high) <= kExactEdgeLimit)) return wideEdges(low, high, s);
  const float start = pointsAtOrAfter(low, s);
  const float end = pointsAtOrBefore(high, s);
  return CanvasDirtyAxis{start, exactLength(start, end)};
}

OptionalRect bleedAlignedCanvasDirtyBounds(OptionalRect r, float scale, float surfaceWidth,
                                           float surfaceHeight) noexcept {
  if (!r.present) return {};
  const float s = usableScale(scale);
  const Rect n = normalized(r.rect);
  const std::optional<CanvasDirtyAxis> x = bleedAxis(n.x, n.width, surfaceWidth, s);
  if (!x) return {};
  const std::optional<CanvasDirtyAxis> y = bleedAxis(n.y, n.height, surfaceHeight, s);
  if (!y || !(x->length > 0 && y->length > 0)) return {};
  return OptionalRect{Rect{x->start, y->start, x->length, y->length}, true};
}

void CanvasPacketPatchDirty::add(Rect r) noexcept {
  const Rect n = normalized(r);
  if (!hasArea(n)) return;
  bounds = commands::unionOptionalBounds(bounds, OptionalRect{n, true});
  for (uint64_t i = 0; i < count; ++i) {
    if (overlapsWithArea(rects[i], n)) {
      rects[i] = hasArea(rects[i]) ? unionOf(rects[i], n) : n;
      return;
    }
  }
  if (count < kMaxPatchDirtyRects) {
    rects[count++] = n;
    return;
  }
  // Full: the held rectangle that grows least takes it (the first of equal
  // costs; the first of all when no cost is finite).
  uint64_t best = 0;
  float bestCost = kMaxFinite;
  for (uint64_t i = 0; i < kMaxPatchDirtyRects; ++i) {
    const Rect& held = rects[i];
    const float cost = hasArea(held) ? areaOf(unionOf(held, n)) - areaOf(held) : areaOf(n) - areaOf(held);
    if (cost < bestCost) {
      bestCost = cost;
      best = i;
    }
  }
  rects[best] = hasArea(rects[best]) ? unionOf(rects[best], n) : n;
}

std::optional<CanvasPacketPatchDirty> canvasPacketPatchDirtyBounds(
    const CanvasRetainedPacket& previous, std::span<const CanvasPacketCommandEntry> current) noexcept {
  const uint64_t n = previous.size();
  if (n > kMaxPacketCommands || current.size() > kMaxPacketCommands) return std::nullopt;
  CanvasFrameScratch& scratch = *LazyTls<CanvasFrameScratch>::get();
  const uint64_t* keys = previous.keys.data();
  const std::span<const KeyAt> order = sortedByKey(keys, n, scratch.previousOrder, scratch.sortSpare);
  std::memset(scratch.previousSeen, 0, n);
  std::memset(scratch.previousUnchanged, 0, n);
  std::memset(scratch.currentChanged, 0, current.size());

  CanvasPacketPatchDirty dirty;
  for (uint64_t j = 0; j < current.size(); ++j) {
    const CanvasPacketCommandEntry& c = current[j];
    scratch.currentChanged[j] = 1;
    const auto found =
        std::lower_bound(order.begin(), order.end(), c.key, [](const KeyAt& k, uint64_t key) { return k.key < key; });
    if (found == order.end() || found->key != c.key) {
      dirty.add(c.bounds);
      continue;
    }
    const uint64_t p = found->index;
    scratch.previousSeen[p] = 1;
    if (previous.fingerprints[p] == c.fingerprint) {
      scratch.previousUnchanged[p] = 1;
      scratch.currentChanged[j] = 0;
      continue;
    }
    dirty.add(previous.bounds[p]);
    dirty.add(c.bounds);
  }
  for (uint64_t p = 0; p < n; ++p)
    if (scratch.previousSeen[p] == 0) dirty.add(previous.bounds[p]);

  // What stays must stay in the order the host holds it.
  uint64_t at = 0;
  for (uint64_t j = 0; j < current.size(); ++j) {
    if (scratch.currentChanged[j] != 0) continue;
    while (at < n && scratch.previousUnchanged[at] == 0) ++at;
    if (at == n || keys[at] != current[j].key) return std::nullopt;
    ++at;
  }
  return dirty;
}

bool incrementalDamageIntersectsBackdropBlur(std::span<const CanvasRenderCommand> commands,
                                             OptionalRect damage) noexcept {
  if (!damage.present || commands.empty()) return false;
  const Rect d = normalized(damage.rect);
  for (const CanvasRenderCommand& c : commands) {
    if (!c.command.is(CanvasCommandKind::blur)) continue;
    const float radius = c.command.blur.radius;
    if (!(radius > 0) || !(c.opacity > 0)) continue;
    const Rect r = normalized(c.command.blur.rect);
    if (c.clip.present && !overlapsWithArea(commands::transformedBox(r, c.transform), normalized(c.clip.rect)))
      continue;
    const Rect grown{r.x - radius, r.y - radius, r.width + 2 * radius, r.height + 2 * radius};
    if (overlapsWithArea(commands::transformedBox(grown, c.transform), d)) return true;
  }
  return false;
}

std::string_view canvasObjectChangeKindName(CanvasObjectChangeKind k) noexcept {
  const auto i = static_cast<size_t>(k);
  return i < std::size(kChangeKindNames) ? kChangeKindNames[i] : std::string_view{};
}

bool keyedCommand(const CanvasCommand& c) noexcept { return c.objectId() != 0 && !isScopeKind(c.kind()); }

void CanvasListTransform::follow(const CanvasCommand& c) noexcept {
  if (!c.is(CanvasCommandKind::transform)) return;
  transform_ = commands::compose(transform_, c.transform.matrix);
  const commands::Affine& t = transform_;
  identity_ = t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

OptionalRect CanvasListTransform::bounds(const CanvasCommand& c) const noexcept {
  const OptionalRect b = c.bounds();
  if (identity_ || !b.present) return b;
  return OptionalRect{commands::transformedBox(b.rect, transform_), true};
}

bool displayListHasUnkeyedContent(DisplayList list) noexcept {
  for (const CanvasCommand& c : list.span())
    if (!keyedCommand(c) && c.bounds().present) return true;
  return false;
}

Result<std::span<const CanvasObjectChange>> planObjectChanges(std::span<const CanvasPreviousObject> previous,
                                                              DisplayList current, std::span<CanvasObjectChange> out,
                                                              ResourceSearch search) noexcept {
  const std::span<const CanvasCommand> list = current.span();
  ObjectIdScratch* tables = useTables(search, previous.size(), list.size()) ? LazyTls<ObjectIdScratch>::get() : nullptr;
  const KeyedIds before(previous.data(), previous.size(), previousId, tables ? tables->previousSlots : nullptr);
  const KeyedIds after(list.data(), list.size(), currentId, tables ? tables->currentSlots : nullptr);

  uint64_t count = 0;
  // Each field written in place: a whole change built first and copied in
  // stalls on loads of stores not yet done, a fifth of the time at 2048.
  const auto put = [&](uint64_t id, std::optional<uint64_t> was, std::optional<uint64_t> at, OptionalRect bounds,
                       CanvasObjectChangeKind kind) noexcept -> Status {
    if (count == out.size()) return fail(ErrorName::DiffListFull);
    CanvasObjectChange& c = out[count++];
    c.objectId = id;
    c.previousIndex = was;
    c.currentIndex = at;
    c.bounds = bounds;
    c.kind = kind;
    return {};
  };
  for (uint64_t i = 0; i < previous.size(); ++i) {
    const CanvasPreviousObject& p = previous[i];
    if (!p.keyed || p.objectId == 0 || after.find(p.objectId)) continue;
    VORLIN_TRY(put(p.objectId, i, std::nullopt, p.bounds, CanvasObjectChangeKind::removed));
  }
  CanvasListTransform transform;
  for (uint64_t j = 0; j < list.size(); ++j) {
    const CanvasCommand& c = list[j];
    transform.follow(c);
    if (!keyedCommand(c)) continue;
    const uint64_t id = c.objectId();
    const std::optional<uint64_t> was = before.find(id);
    const OptionalRect drawn = transform.bounds(c);
    if (was) {
      const OptionalRect b = commands::unionOptionalBounds(previous[*was].bounds, drawn);
      VORLIN_TRY(put(id, was, j, b, CanvasObjectChangeKind::kept));
    } else {
      VORLIN_TRY(put(id, std::nullopt, j, drawn, CanvasObjectChangeKind::added));
    }
  }
  return std::span<const CanvasObjectChange>(out.first(count));
}

}  // namespace vorlin::frame
