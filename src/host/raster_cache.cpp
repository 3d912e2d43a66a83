/*
 * Paints single drawing commands into small bitmaps and keeps them in a bounded table under 64-bit
 * keys, so that a redraw can reuse the pixels. The builder works out the pixel region, draws into
 * its own buffer and hands back an entry that the caller owns; storing passes that ownership to
 * the table. The table is a set of packed arrays sharing one index, with an open-addressed slot
 * array leading from key to index. Nothing can be stored until the scale and surface size have
 * been set once, and a removal may move another entry to a new index.
 */
#include "host/raster_cache.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace vorlin::host {

namespace d2 = standin::draw2d;

namespace {

// The comparisons are negated so that a NaN side counts as no area.
bool hasNoArea(const PacketRect& r) noexcept { return !(r.width > 0) || !(r.height > 0); }

// `v` limited to lo..hi, NaN as lo; both bounds whole numbers far below
// 2^53, so the result converts exactly.
uint64_t edgeWithin(double v, uint64_t lo, uint64_t hi) noexcept {
  if (!(v > static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  // Casting a negative or too large double to an unsigned integer is undefined, so both ends are
  // settled before this line.
  return static_cast<uint64_t>(v);
}

}  // namespace

// The span borrows the entry's pixels, so the entry must outlive any use of them.
d2::ImageSource VorlinPacketCommandRaster::imageSource() const noexcept {
  return {std::span<const uint8_t>(image.get(), image ? static_cast<size_t>(byteCount) : 0),
          static_cast<uint32_t>(pixelWidth), static_cast<uint32_t>(pixelHeight), pixelWidth * 4,
          d2::AlphaMode::premultiplied};
}

bool VorlinPacketCommandRasterCacheable(PacketValue command, std::string_view kind) noexcept {
  if (command["transform"].present()) return false;
  const PacketValue clip = command["clip"];
  // The builder treats a clip of any other shape as no clip at all, so such a command would be
  // drawn unclipped.
  if (clip.present() && !(clip.is(PacketKind::array) && clip.count() >= 4)) return false;
  if (kind == "draw_text" || kind == "shadow" || kind == "fill_path" || kind == "stroke_path" || kind == "draw_image") {
    return true;
  }
  // These kinds match by prefix, so their longer-named variants pass too; the kinds above must
  // match whole.
  return kind.starts_with("fill_rect") || kind.starts_with("fill_rounded_rect") || kind.starts_with("stroke_rect") ||
         kind.starts_with("draw_line");
}

std::unique_ptr<VorlinPacketCommandRaster> VorlinPacketBuildCommandRaster(const PacketCommandRef& command,
                                                                          std::string_view kind, double scale,
                                                                          uint64_t pixelWidth, uint64_t pixelHeight,
                                                                          const PacketImageCache* images,
                                                                          standin::gpu::Device* device) noexcept {
  const PacketValue cmd = command.value();
  if (!command || !cmd.is(PacketKind::dictionary)) return nullptr;
  // The scale is a divisor further down, so zero, negative, NaN and infinite values are refused
  // here.
  if (!(scale > 0) || !std::isfinite(scale)) return nullptr;
  const PacketValue boundsValue = cmd["bounds"];
  const PacketRect bounds = VorlinPacketRect(boundsValue);
  // The region uses this standardised copy, while the entry keeps the bounds as they were read.
  PacketRect rect = packetStandardized(bounds);
  const PacketValue clipValue = cmd["clip"];
  const bool hasClip = clipValue.is(PacketKind::array) && clipValue.count() >= 4;
  PacketRect clip;
  if (hasClip) {
    clip = packetStandardized(VorlinPacketRect(clipValue));
    rect = packetIntersection(rect, clip);
    // Only a clipped region is refused for having no area. A level line with bounds of height 0 at
    // y 10 still gets rows at scale 2: floor(20) - 1 = 19 to ceil(20) + 1 = 21.
    if (hasNoArea(rect)) return nullptr;
  }
  // The region, one pixel wider on each side, clamped into the surface.
  // Pixel sizes beyond any surface are refused before they reach a double.
  if (pixelWidth > d2::kMaxSide || pixelHeight > d2::kMaxSide) return nullptr;
  // At scale 2, x 10.25 and width 5 give floor(20.5) - 1 = 19 and ceil(30.5) + 1 = 32, a region 13
  // pixels wide.
  const double x0 = std::floor(scale * rect.x) - 1, y0 = std::floor(scale * rect.y) - 1;
  const double x1 = std::ceil(scale * (rect.x + rect.width)) + 1, y1 = std::ceil(scale * (rect.y + rect.height)) + 1;
  const uint64_t loX = edgeWithin(x0, 0, pixelWidth), loY = edgeWithin(y0, 0, pixelHeight);
  // The low edge is the lower limit of the high one, so the subtraction below cannot wrap. A
  // region starting at 900 on a surface 800 wide gives 800 for both edges, hence width 0 and no
  // entry.
  const uint64_t hiX = edgeWithin(x1, loX, pixelWidth), hiY = edgeWithin(y1, loY, pixelHeight);
  const uint64_t w = hiX - loX, h = hiY - loY;
  if (w == 0 || h == 0) return nullptr;
  const uint64_t bytes = w * 4 * h;  // both sides ≤ kMaxSide: no overflow
  // A region of 1024 × 1024 pixels takes exactly 4 MiB and still passes.
  if (bytes > kRasterEntryMaxBytes) return nullptr;

  auto entry = std::unique_ptr<VorlinPacketCommandRaster>(new (std::nothrow) VorlinPacketCommandRaster);
  if (!entry) return nullptr;
  // The trailing parentheses zero the buffer, so pixels the command does not touch stay
  // transparent.
  entry->image.reset(new (std::nothrow) uint8_t[bytes]());
  if (!entry->image) return nullptr;
  d2::Context context;
  if (!context.open({entry->image.get(), static_cast<size_t>(bytes)}, static_cast<uint32_t>(w),
                    static_cast<uint32_t>(h), w * 4, scale)) {
    return nullptr;
  }
  // Command points land in the region, y downward.
  if (!context.concat({1, 0, 0, 1, -static_cast<double>(loX) / scale, -static_cast<double>(loY) / scale})) {
    return nullptr;
  }
  const double opacityValue = packetNumber(cmd["opacity"], 1);
  // std::clamp would hand a NaN straight back, so it is caught first and becomes 0.
  const double opacity = std::isnan(opacityValue) ? 0 : std::clamp(opacityValue, 0.0, 1.0);
  if (!context.save()) return nullptr;
  if (hasClip) (void)context.clipToRect({clip.x, clip.y, clip.width, clip.height});
  const PacketImageCache* lookup = images != nullptr ? images : &kNoPacketImages;
  // The answer is held until the context is restored and closed, so a body that fails gets the
  // same cleanup as one that draws.
  const bool drawn = VorlinPacketDrawCommandBody(cmd, kind, context, hasClip, lookup, opacity, scale, clip);
  (void)context.restore();
  context.close();
  if (!drawn) return nullptr;

  entry->command = command;
  entry->byteCount = bytes;
  entry->pixelX = loX;
  entry->pixelY = loY;
  entry->pixelWidth = w;
  entry->pixelHeight = h;
  // The region goes back to points: pixel 19 and width 13 at scale 2 become 9.5 and 6.5.
  entry->destination = {static_cast<double>(loX) / scale, static_cast<double>(loY) / scale,
                        static_cast<double>(w) / scale, static_cast<double>(h) / scale};
  entry->hasBounds = boundsValue.is(PacketKind::array) && boundsValue.count() >= 4;
  entry->bounds = bounds;
  if (device != nullptr) {
    // A texture that cannot be made leaves the entry without one: the
    // compositor then builds the command once more, else draws it apart.
    standin::gpu::TextureDescriptor d;
    d.width = w;
    d.height = h;
    d.usage = standin::gpu::kUsageShaderRead;
    entry->texture = device->makeTexture(d);
    // A failed upload drops the texture, so an entry never carries one without its pixels.
    if (entry->texture && !entry->texture->replaceRegion({0, 0, w, h}, 0, {entry->image.get(), bytes}, w * 4)) {
      entry->texture.reset();
    }
  }
  return entry;
}

// ---------------------------------------------------------------------------
// The cache

size_t PacketRasterCache::slotOf(uint64_t key) noexcept {
  // Keys are the runtime's hashes, but nothing promises it: mix them.
  uint64_t z = key + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  // The mask keeps the low bits as a slot number, which works because kSlots is a power of two.
  return static_cast<size_t>(z ^ (z >> 31)) & (kSlots - 1);
}

// Linear probing from the key's home slot. The loop ends because at most 4096 of the 8192 slots
// are taken, so an empty one is always met.
size_t PacketRasterCache::slotHolding(uint64_t key) const noexcept {
  if (!exists()) return kSlots;
  for (size_t s = slotOf(key);; s = (s + 1) & (kSlots - 1)) {
    if (slots_[s] == kEmpty) return kSlots;
    if (keys_[slots_[s]] == key) return s;
  }
}

// Answers by key alone: it neither compares the command nor marks a use.
VorlinPacketCommandRaster* PacketRasterCache::find(uint64_t key) const noexcept {
  const size_t s = slotHolding(key);
  return s == kSlots ? nullptr : entries_[slots_[s]].get();
}

const PacketRasterGlance* PacketRasterCache::glance(uint64_t key) const noexcept {
  const size_t s = slotHolding(key);
  return s == kSlots ? nullptr : &glances_[slots_[s]];
}

VorlinPacketCommandRaster* PacketRasterCache::showing(uint64_t key, const PacketCommandRef& command) noexcept {
  const size_t s = slotHolding(key);
  if (s == kSlots) return nullptr;
  // The identity test reads only the packed glance; the entry itself is not touched.
  return glances_[slots_[s]].madeFrom(command) ? entries_[slots_[s]].get() : nullptr;
}

bool PacketRasterCache::ensureScale(double scale, uint64_t pixelWidth, uint64_t pixelHeight) noexcept {
  // A NaN scale never equals itself, so it always counts as a change.
  if (exists() && scale == scale_ && pixelWidth == pixelWidth_ && pixelHeight == pixelHeight_) return false;
  wipe();
  if (!exists()) {
    keys_.reset(new (std::nothrow) uint64_t[kRasterCacheMaxEntries]);
    entries_.reset(new (std::nothrow) std::unique_ptr<VorlinPacketCommandRaster>[kRasterCacheMaxEntries]);
    glances_.reset(new (std::nothrow) PacketRasterGlance[kRasterCacheMaxEntries]);
    stored_.reset(new (std::nothrow) uint64_t[kRasterCacheMaxEntries]);
    slots_.reset(new (std::nothrow) uint16_t[kSlots]);
    // All five arrays are kept or none, because exists() looks at keys_ alone. After a failure the
    // scale stays unset and the next call tries again.
    if (!keys_ || !entries_ || !glances_ || !stored_ || !slots_) {
      keys_.reset();
      entries_.reset();
      glances_.reset();
      stored_.reset();
      slots_.reset();
      return true;
    }
    // The new slot array holds indeterminate values, and a probe needs real empty marks to stop
    // at.
    std::fill_n(slots_.get(), kSlots, kEmpty);
  }
  scale_ = scale;
  pixelWidth_ = pixelWidth;
  pixelHeight_ = pixelHeight;
  return true;
}

// The arrays stay allocated, and the tick and store serial keep counting. Old keys may remain in
// keys_, since no slot leads to them any more.
void PacketRasterCache::wipe() noexcept {
  for (size_t i = 0; i < count_; ++i) {
    entries_[i].reset();
    glances_[i] = {};
  }
  if (slots_) std::fill_n(slots_.get(), kSlots, kEmpty);
  count_ = 0;
  bytes_ = 0;
}

void PacketRasterCache::remove(std::optional<uint64_t> key) noexcept {
  if (!key) return;
  const size_t s = slotHolding(*key);
  if (s != kSlots) removeAt(slots_[s]);
}

void PacketRasterCache::removeKind(std::string_view kind) noexcept {
  // Removing moves the last entry into the hole: look at the same index again.
  for (size_t i = 0; i < count_;) {
    if (packetString(entries_[i]->command.value()["kind"], "") == kind) {
      removeAt(i);
    } else {
      ++i;
    }
  }
}

void PacketRasterCache::removeAt(size_t index) noexcept {
  // Backward-shift deletion keeps every probe chain whole without tombstones.
  size_t hole = slotHolding(keys_[index]);
  slots_[hole] = kEmpty;
  for (size_t j = (hole + 1) & (kSlots - 1); slots_[j] != kEmpty; j = (j + 1) & (kSlots - 1)) {
    // With the hole at 5 and j at 6, an entry whose home is 6 stays, while one whose home is 5
    // moves back and leaves the hole at 6. Across the end, with the hole at 8190 and j at 1, home
    // 8191 stays and home 8190 moves.
    const size_t home = slotOf(keys_[slots_[j]]);
    // The entry at j may fill the hole unless its home lies cyclically in (hole, j].
    const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    slots_[j] = kEmpty;
    hole = j;
  }
  const uint64_t gone = entries_[index]->byteCount;
  bytes_ = bytes_ > gone ? bytes_ - gone : 0;
  entries_[index].reset();
  glances_[index] = {};
  // The last entry fills the gap so that the arrays stay packed. This comes after the slot repair,
  // which still reads the old keys.
  const size_t last = count_ - 1;
  if (index != last) {
    keys_[index] = keys_[last];
    entries_[index] = std::move(entries_[last]);
    glances_[index] = glances_[last];
    glances_[last] = {};
    stored_[index] = stored_[last];
    // The moved key's slot still names `last`, and keys_[last] is still intact, so the search
    // finds it and can point it at the new index.
    slots_[slotHolding(keys_[index])] = static_cast<uint16_t>(index);
  }
  --count_;
}

size_t PacketRasterCache::victim() const noexcept {
  // Never-used entries (tick 0) therefore go before any used one; ties go
  // by store order, oldest first, so eviction never depends on the index.
  size_t best = 0;
  // A scan over all entries; the caller makes sure there is at least one.
  for (size_t i = 1; i < count_; ++i) {
    const uint64_t t = entries_[i]->lastUseTick, bt = entries_[best]->lastUseTick;
    if (t < bt || (t == bt && stored_[i] < stored_[best])) best = i;
  }
  return best;
}

VorlinPacketCommandRaster* PacketRasterCache::store(std::unique_ptr<VorlinPacketCommandRaster> entry,
                                                    std::optional<uint64_t> key) noexcept {
  // A refused entry is destroyed here, since the parameter owns it.
  if (!entry || !key || !exists()) return nullptr;
  // The old entry goes first, so its bytes do not count against the budget and the key never has
  // two slots.
  remove(key);
  // With 62 MiB held and a 3 MiB entry coming, entries go until at most 61 MiB remain.
  while (count_ > 0 && (bytes_ + entry->byteCount > kRasterCacheBudgetBytes || count_ == kRasterCacheMaxEntries)) {
    removeAt(victim());
  }
  // The free slot is sought only after the evictions, because they shift slots.
  size_t s = slotOf(*key);
  while (slots_[s] != kEmpty) s = (s + 1) & (kSlots - 1);
  const size_t index = count_++;
  keys_[index] = *key;
  stored_[index] = ++storeSerial_;
  bytes_ += entry->byteCount;
  // The glance is filled while `entry` still owns the raster; the move below leaves it null.
  glances_[index] = {entry->command.values().get(), entry->command.value(), entry->image != nullptr, entry->hasBounds,
                     entry->bounds};
  entries_[index] = std::move(entry);
  slots_[s] = static_cast<uint16_t>(index);
  return entries_[index].get();
}

}  // namespace vorlin::host
