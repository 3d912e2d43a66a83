// Canvas images, the image actions of a packet, and the fixed tables a
// surface keeps its retained commands and its packet's list in.
#include "host/surface_packets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace vorlin::host {

// ---------------------------------------------------------------------------
// Canvas images

standin::draw2d::ImageSource CanvasImage::source() const noexcept {
  // The result borrows the pixels: it points into `rgba` and holds no share of the image, so the
  // CanvasImage must outlive every use of the source.
  standin::draw2d::ImageSource s;
  s.bytes = {rgba.get(), size_t{width} * height * 4};
  s.width = width;
  s.height = height;
  s.rowBytes = uint64_t{width} * 4;
  s.alpha = standin::draw2d::AlphaMode::straight;
  return s;
}

std::shared_ptr<const CanvasImage> VorlinCreateRGBA8Image(uint64_t width, uint64_t height,
                                                          std::span<const uint8_t> data) noexcept {
  // The side limits come before the length test, so its product is at most 8192 × 4 × 8192 =
  // 268435456 and cannot wrap. The length must match exactly: a 2 × 3 image takes 24 bytes,
  // neither more nor fewer.
  if (width == 0 || height == 0 || width > kMaxCanvasImageSide || height > kMaxCanvasImageSide ||
      data.data() == nullptr || data.size() != width * 4 * height) {
    return nullptr;
  }
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[data.size()]);
  auto* image = new (std::nothrow) CanvasImage;
  if (bytes == nullptr || image == nullptr) {
    // `bytes` frees itself, but `image` is still a raw pointer here and has to be deleted by hand;
    // deleting null is harmless when it was the one that failed.
    delete image;
    return nullptr;
  }
  std::memcpy(bytes.get(), data.data(), data.size());
  image->width = static_cast<uint32_t>(width);
  image->height = static_cast<uint32_t>(height);
  image->rgba = std::move(bytes);
  return std::shared_ptr<const CanvasImage>(image);
}

std::shared_ptr<const CanvasImage> CanvasImageTable::find(uint64_t imageId) const noexcept {
  // Free entries carry id 0, so without this test a lookup of 0 would match the first free one.
  if (imageId == 0) return nullptr;
  for (const Entry& e : entries_) {
    if (e.imageId == imageId) return e.image;
  }
  return nullptr;
}

bool CanvasImageTable::put(uint64_t imageId, std::shared_ptr<const CanvasImage> image) noexcept {
  if (imageId == 0 || image == nullptr) return false;
  Entry* free = nullptr;
  // The walk goes through the whole table before a free entry is used, since the id may sit behind
  // a gap. With ids 0, 7 in the first two entries, putting 7 replaces the second and leaves the
  // first free; stopping at the gap would store 7 twice.
  for (Entry& e : entries_) {
    if (e.imageId == imageId) {
      e.image = std::move(image);
      return true;
    }
    if (e.imageId == 0 && free == nullptr) free = &e;
  }
  if (free == nullptr) return false;
  free->imageId = imageId;
  free->image = std::move(image);
  return true;
}

void CanvasImageTable::remove(uint64_t imageId) noexcept {
  if (imageId == 0) return;
  for (Entry& e : entries_) {
    if (e.imageId == imageId) {
      // Clearing the id frees the entry, and the reset drops only this table's share; a draw or
      // another table holding the image keeps it alive.
      e.imageId = 0;
      e.image.reset();
      return;
    }
  }
}

size_t CanvasImageTable::count() const noexcept {
  size_t n = 0;
  for (const Entry& e : entries_) n += e.imageId != 0 ? 1 : 0;
  return n;
}

PacketImageCache CanvasImageTable::lookup() const noexcept {
  // The lambda captures nothing and gets the table through the context pointer, so the table must
  // stay at the same address while the lookup is in use.
  return PacketImageCache{this, [](const void* context, uint64_t imageId,
                                   standin::draw2d::ImageSource& out) noexcept {
                            // The painters run while the table stands still (raster
                            // builds on workers included), so the image outlives the draw.
                            for (const Entry& e : static_cast<const CanvasImageTable*>(context)->entries_) {
                              // The test for 0 matters here: a free entry would match id 0, and
                              // its image is null, which the next line would dereference.
                              if (e.imageId == imageId && imageId != 0) {
                                out = e.image->source();
                                return true;
                              }
                            }
                            return false;
                          }};
}

// ---------------------------------------------------------------------------
// Image actions

namespace {

// A number rounded to the nearest whole, as a side: 0 for anything that is
// no number, negative, NaN or beyond the largest side plus one (which the
// image maker refuses anyway).
uint64_t roundedSide(PacketValue v) noexcept {
  if (!v.is(PacketKind::number)) return 0;
  const double d = std::round(v.number());
  // Written as a negation so that NaN, which fails every comparison, also gives 0. A side of 0.4
  // rounds to 0 and is refused, 0.5 rounds to 1.
  if (!(d > 0)) return 0;
  // Capping comes before the cast because converting a double too large for uint64_t is undefined.
  // A side of 20000 or infinity becomes 8193, just enough to fail the later limit, while 8192.4
  // has already rounded to 8192 and passes.
  if (d > static_cast<double>(kMaxCanvasImageSide + 1)) return kMaxCanvasImageSide + 1;
  return static_cast<uint64_t>(d);
}

// The image an entry carries in its "pixels", or none.
std::shared_ptr<const CanvasImage> carriedImage(PacketValue entry) noexcept {
  const uint64_t width = roundedSide(entry["width"]);
  const uint64_t height = roundedSide(entry["height"]);
  // Sides are at most 8193 here, so the products cannot overflow; an image
  // beyond 8192 a side is refused below after the same checks.
  if (width == 0 || height == 0) return nullptr;
  const uint64_t bytes = width * height * 4;
  const PacketValue pixels = VorlinPacketArray(entry["pixels"], 0);
  // A longer pixel list is accepted and its tail ignored; a shorter one gives no image. Testing
  // before the allocation keeps a refused size from costing memory.
  if (!pixels || pixels.count() < bytes || width > kMaxCanvasImageSide || height > kMaxCanvasImageSide) {
    return nullptr;
  }
  std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[bytes]);
  if (rgba == nullptr) return nullptr;
  PacketValue e = pixels.first();
  for (uint64_t i = 0; i < bytes; ++i, e = e.after()) {
    // One bad value does not refuse the image: anything that is no number, and NaN, becomes 0, and
    // the rest is clamped before rounding so that it fits a byte. So -3 gives 0, 127.5 gives 128
    // and 300 gives 255.
    double c = e.is(PacketKind::number) ? e.number() : 0;
    c = std::isnan(c) ? 0 : std::clamp(c, 0.0, 255.0);
    rgba[i] = static_cast<uint8_t>(std::lround(c));
  }
  return VorlinCreateRGBA8Image(width, height, {rgba.get(), bytes});
}

}  // namespace

bool VorlinPacketApplyImageActions(PacketValue imageActions, PacketValue images, CanvasImageTable* imageCache,
                                   const CanvasImageTable& store) noexcept {
  if (imageCache == nullptr) return false;
  // Actions that are no array count as an empty list, so the call succeeds and leaves the cache as
  // it was.
  const size_t actions = imageActions.is(PacketKind::array) ? imageActions.count() : 0;
  // Evictions first, whatever their place among the uploads.
  PacketValue action = actions != 0 ? imageActions.first() : PacketValue{};
  // Running evictions first frees entries that the uploads may need, and an id that is both
  // evicted and uploaded ends with its upload. This pass also checks every action's kind, so an
  // unknown kind is refused before any upload runs, though evictions ahead of it have already
  // happened.
  for (size_t i = 0; i < actions; ++i, action = action.after()) {
    if (!action.is(PacketKind::dictionary)) return false;
    const std::string_view kind = packetString(action["kind"], "");
    if (kind == "evict") {
      // An eviction without a readable id is passed over, not refused.
      if (const std::optional<uint64_t> id = packetU64(action["key"]["imageId"])) imageCache->remove(*id);
    } else if (kind != "upload" && kind != "retain") {
      return false;
    }
  }
  // With no images array there are 0 entries, so the range check below refuses any upload.
  const size_t entries = images.is(PacketKind::array) ? images.count() : 0;
  action = actions != 0 ? imageActions.first() : PacketValue{};
  for (size_t i = 0; i < actions; ++i, action = action.after()) {
    if (packetString(action["kind"], "") != "upload") continue;
    const PacketValue index = action["imageIndex"];
    if (!index.is(PacketKind::number)) return false;
    const double at = index.number();
    // The negated tests refuse NaN as well, and they make the cast below well defined. A fraction
    // is cut off: with 3 entries, 2.7 picks entry 2, while 3 and -0.5 are refused.
    if (!(at >= 0) || !(at < static_cast<double>(entries))) return false;
    const PacketValue entry = images.at(static_cast<size_t>(at));
    const std::optional<uint64_t> id = entry.is(PacketKind::dictionary) ? packetU64(entry["imageId"]) : std::nullopt;
    if (!id) return false;
    // The host's store wins: when it holds the id, the pixels carried in the entry are not even
    // read.
    std::shared_ptr<const CanvasImage> image = store.find(*id);
    if (image == nullptr) image = carriedImage(entry);
    // An upload that finds no image leaves none under its id.
    if (image == nullptr || !imageCache->put(*id, std::move(image))) imageCache->remove(*id);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Retained commands

bool RetainedCommandTable::allocate() noexcept {
  entries_.reset(new (std::nothrow) Entry[kCapacity]);
  slots_.reset(new (std::nothrow) uint16_t[kSlots]);
  if (entries_ == nullptr || slots_ == nullptr) {
    entries_.reset();
    slots_.reset();
    return false;
  }
  // The new array starts with indeterminate values, and `probe` relies on 0 meaning an empty slot,
  // so the index must be zeroed before the first lookup.
  std::memset(slots_.get(), 0, kSlots * sizeof(uint16_t));
  count_ = 0;
  return true;
}

void RetainedCommandTable::clear() noexcept {
  if (entries_ == nullptr) return;
  // Entries are packed from 0 to `count_` - 1, so only those can hold a command; assigning an
  // empty Entry lets go of what it held.
  for (size_t i = 0; i < count_; ++i) entries_[i] = Entry{};
  std::memset(slots_.get(), 0, kSlots * sizeof(uint16_t));
  count_ = 0;
}

size_t RetainedCommandTable::slotOf(uint64_t key) noexcept {
  // The keys are the runtime's hashes, but nothing promises it: mix them.
  uint64_t z = key + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  // The mask works as a remainder only because kSlots is a power of two; it keeps the low 12 bits,
  // giving slots 0 to 4095.
  return static_cast<size_t>(z ^ (z >> 31)) & (kSlots - 1);
}

size_t RetainedCommandTable::probe(uint64_t key) const noexcept {
  // At most half the slots are ever used: an empty one always ends the walk.
  size_t s = slotOf(key);
  while (slots_[s] != 0 && entries_[slots_[s] - 1].key != key) s = (s + 1) & (kSlots - 1);
  return s;
}

const PacketCommandRef* RetainedCommandTable::find(uint64_t key) const noexcept {
  if (entries_ == nullptr) return nullptr;
  const size_t s = probe(key);
  // The pointer leads into the table itself. A later `put` of the same key changes what it shows,
  // and a `remove` may move another entry into its place, so it should not be kept across changes.
  return slots_[s] != 0 ? &entries_[slots_[s] - 1].command : nullptr;
}

bool RetainedCommandTable::put(uint64_t key, PacketCommandRef command) noexcept {
  if (entries_ == nullptr) return false;
  const size_t s = probe(key);
  if (slots_[s] != 0) {
    entries_[slots_[s] - 1].command = std::move(command);
    return true;
  }
  // The capacity is tested only after the probe found no such key, so a full table still takes
  // replacements.
  if (count_ == kCapacity) return false;
  entries_[count_] = Entry{key, std::move(command)};
  // Slots store the index plus one to keep 0 for empty: the first entry is written as 1, and the
  // highest value, 2048, fits uint16_t easily.
  slots_[s] = static_cast<uint16_t>(++count_);
  return true;
}

bool RetainedCommandTable::remove(uint64_t key) noexcept {
  if (entries_ == nullptr) return false;
  size_t hole = probe(key);
  if (slots_[hole] == 0) return false;
  const size_t index = slots_[hole] - 1u;
  // The last entry moves into the freed place, its slot following it.
  const size_t last = count_ - 1;
  if (index != last) {
    // The slot must be looked up before the entry moves, because `probe` compares against the key
    // stored in the entry. With 5 entries and index 1 removed, entry 4 moves to 1 and its slot
    // changes from 5 to 2.
    const size_t moved = probe(entries_[last].key);
    entries_[index] = std::move(entries_[last]);
    slots_[moved] = static_cast<uint16_t>(index + 1);
  }
  entries_[last] = Entry{};
  --count_;
  // Backward-shift deletion keeps every probe walk unbroken: each later
  // slot of the cluster moves into the hole when its home lies at or
  // before the hole (cyclically).
  slots_[hole] = 0;
  // The walk ends at the first empty slot, where the cluster ends; no key beyond it was probed
  // across the hole.
  for (size_t s = (hole + 1) & (kSlots - 1); slots_[s] != 0; s = (s + 1) & (kSlots - 1)) {
    const size_t home = slotOf(entries_[slots_[s] - 1].key);
    // Both distances wrap through the mask. With the hole at 4094 and s at 1, fromHole is 3: a key
    // at home in 4094 is 3 from home and moves, one at home in 4095 is only 2 from home and stays,
    // as it would otherwise land before its home and never be found.
    const size_t fromHome = (s - home) & (kSlots - 1);
    const size_t fromHole = (s - hole) & (kSlots - 1);
    if (fromHome >= fromHole) {
      slots_[hole] = slots_[s];
      slots_[s] = 0;
      hole = s;
    }
  }
  return true;
}

bool PacketKeySet::allocate() noexcept {
  keys_.reset(new (std::nothrow) uint64_t[kSlots]);
  used_.reset(new (std::nothrow) bool[kSlots]);
  if (keys_ == nullptr || used_ == nullptr) {
    keys_.reset();
    used_.reset();
    return false;
  }
  // `used_` is not initialised by its allocation, so this call is what makes the set empty rather
  // than random.
  clear();
  return true;
}

void PacketKeySet::clear() noexcept {
  // Resetting the flags is enough; old keys stay in `keys_` but are not read until their slot is
  // used again.
  if (used_ != nullptr) std::memset(used_.get(), 0, kSlots * sizeof(bool));
  count_ = 0;
}

bool PacketKeySet::insert(uint64_t key) noexcept {
  // Stopping at 2048 keys in 4096 slots guarantees an unused slot, without which the loop below,
  // having no end condition, could run forever.
  if (used_ == nullptr || count_ >= RetainedCommandTable::kCapacity) return false;
  uint64_t z = key + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  for (size_t s = static_cast<size_t>(z ^ (z >> 31)) & (kSlots - 1);; s = (s + 1) & (kSlots - 1)) {
    // The flag is tested before the key because an unused slot's key is meaningless, and because 0
    // is a valid key that cannot mark emptiness.
    if (!used_[s]) {
      used_[s] = true;
      keys_[s] = key;
      ++count_;
      return true;
    }
    if (keys_[s] == key) return false;
  }
}

// ---------------------------------------------------------------------------
// A packet's command list

bool PacketCommandList::reset(size_t n) noexcept {
  clear();
  if (n <= room_) return true;
  // The old arrays go before the larger ones are made, so both never exist at once. Nothing needs
  // copying, as the list is already empty, and with `room_` at 0 a failed allocation leaves an
  // empty list that can be reset again.
  commands_.reset();
  keys_.reset();
  room_ = 0;
  commands_.reset(new (std::nothrow) PacketCommandRef[n]);
  keys_.reset(new (std::nothrow) std::optional<uint64_t>[n]);
  if (commands_ == nullptr || keys_ == nullptr) {
    commands_.reset();
    keys_.reset();
    return false;
  }
  room_ = n;
  return true;
}

void PacketCommandList::clear() noexcept {
  // Overwriting releases what each command held while the array stays for the next packet. Old
  // keys remain in `keys_` but lie beyond `count_`, so `keys` does not show them.
  for (size_t i = 0; i < count_; ++i) commands_[i] = PacketCommandRef{};
  count_ = 0;
}

void PacketCommandList::append(PacketCommandRef command, std::optional<uint64_t> key) noexcept {
  // No bound is checked here: a caller must have had `reset` succeed with at least as many
  // commands as it appends. Command and key share one index, which keeps the two spans in step.
  commands_[count_] = std::move(command);
  keys_[count_] = key;
  ++count_;
}

}  // namespace vorlin::host
