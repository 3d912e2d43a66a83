#pragma once
// The raster cache of a surface's commands: per command key, the command
// already rasterised at the surface's scale, which the CPU redraw draws
// with one image draw instead of painting it again. An entry holds the
// command it was made from, so that "the same command" is an identity test
// no reused address can fool: a key whose command was replaced by another
// object, even an equal one, is re-rasterised. Retained commands keep
// their objects from packet to packet, so a frame redrawn over its retained
// list draws them from here.
//
// Bounded twice: 64 MiB of pixels in all (least recently used entries go
// first, never-used ones before any used) and 4 MiB per entry (larger
// commands are never cached). The cache also holds at most
// kRasterCacheMaxEntries entries, evicted by the same rule, so that tiny
// rasters cannot grow its index without bound.
//
// Threads: building an entry reads only the command, the image lookup and
// its own buffers, so several may be built at once on worker threads;
// everything else (lookup, store, remove, wipe, ensure, ticks) belongs to
// the main thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "host/packet_commands.hpp"
#include "host/packet_painters.hpp"
#include "standin/draw2d.hpp"
#include "standin/gpu.hpp"

namespace vorlin::host {

inline constexpr uint64_t kRasterCacheBudgetBytes = uint64_t{64} << 20;
inline constexpr uint64_t kRasterEntryMaxBytes = uint64_t{4} << 20;
inline constexpr size_t kRasterCacheMaxEntries = 4096;

// An image lookup that holds no image: a draw_image then draws nothing.
inline constexpr PacketImageCache kNoPacketImages{
    nullptr, [](const void*, uint64_t, standin::draw2d::ImageSource&) noexcept { return false; }};

// One cache entry: the command's pixels in the region its bounds cover,
// grown by one device pixel on each side so that anti-aliased edges stay
// inside, at the scale of the cache.
struct VorlinPacketCommandRaster {
  // The exact command the entry was made from; identity is the freshness test.
  PacketCommandRef command;
  // Premultiplied R, G, B, A, 4 × pixelWidth bytes per row, rows from the top.
  std::unique_ptr<uint8_t[]> image;
  uint64_t byteCount = 0;    // pixelWidth × 4 × pixelHeight
  uint64_t lastUseTick = 0;  // the cache's tick at the last use; 0 until used
  // The same pixels as an RGBA8 texture for the compositor, made at build
  // time when a device was given (GPU compositing on); none when that
  // failed. The CPU redraw never needs one.
  standin::gpu::Ref<standin::gpu::Texture> texture;
  uint64_t pixelX = 0, pixelY = 0, pixelWidth = 0, pixelHeight = 0;  // surface pixels, origin top-left
  PacketRect destination;                                            // the same region in points
  // The command's own "bounds" (when an array of at least 4 entries), so
  // that a redraw culls a command it has a raster of without reading it.
  bool hasBounds = false;
  PacketRect bounds;

  [[nodiscard]] standin::draw2d::ImageSource imageSource() const noexcept;
};

// What a redraw asks of an entry for every command of a frame, kept by the
// cache in one packed table apart from the entries, so that culling a
// frame touches neither the entries nor the commands: the command the
// entry was made from (its identity), whether the entry has pixels, and
// the command's bounds.
struct PacketRasterGlance {
  const PacketValues* values = nullptr;
  PacketValue value;
  bool drawable = false;
  bool hasBounds = false;
  PacketRect bounds;

  // Whether the entry has pixels made from this very command object.
  [[nodiscard]] bool madeFrom(const PacketCommandRef& command) const noexcept {
    return drawable && values == command.values().get() && value.sameNode(command.value());
  }
};

// Whether a command may be cached: no "transform" entry, no "clip" other
// than an array of at least 4 entries, and a kind whose pixels depend on
// the command alone (a blur reads what lies under it, so never).
[[nodiscard]] bool VorlinPacketCommandRasterCacheable(PacketValue command, std::string_view kind) noexcept;

// Rasterises `command` (its "bounds", narrowed by its "clip") at `scale`
// for a pixelWidth × pixelHeight surface; none for an empty clip, an empty
// or oversized region, no memory, or a body that answers false. With a
// device the entry also gets its texture. Any thread.
[[nodiscard]] std::unique_ptr<VorlinPacketCommandRaster> VorlinPacketBuildCommandRaster(
    const PacketCommandRef& command, std::string_view kind, double scale, uint64_t pixelWidth, uint64_t pixelHeight,
    const PacketImageCache* images, standin::gpu::Device* device = nullptr) noexcept;

// The entries by command key, with their byte count, the use tick and the
// scale and surface size they were made for. Absent (nothing stored, every
// lookup empty) until the first ensure.
class PacketRasterCache {
 public:
  PacketRasterCache() noexcept = default;
  PacketRasterCache(const PacketRasterCache&) = delete;
  PacketRasterCache& operator=(const PacketRasterCache&) = delete;

  [[nodiscard]] bool exists() const noexcept { return keys_ != nullptr; }
  // Makes the cache valid for this scale and size: wiped (and made, when
  // absent) when either changed or a scale is not a number, and then
  // answers true. Stays absent when memory runs out.
  bool ensureScale(double scale, uint64_t pixelWidth, uint64_t pixelHeight) noexcept;
  void wipe() noexcept;
  // Drops the key's entry; nothing without a key, a cache or an entry.
  void remove(std::optional<uint64_t> key) noexcept;
  // Drops every entry whose command's "kind" is `kind` (the image-drawing
  // entries when images change).
  void removeKind(std::string_view kind) noexcept;
  [[nodiscard]] VorlinPacketCommandRaster* find(uint64_t key) const noexcept;
  // The key's glance; null without an entry (valid until the cache next
  // changes).
  [[nodiscard]] const PacketRasterGlance* glance(uint64_t key) const noexcept;
  // The key's entry when it has pixels and was made from `command` itself;
  // null otherwise.
  [[nodiscard]] VorlinPacketCommandRaster* showing(uint64_t key, const PacketCommandRef& command) noexcept;
  // Stores `entry` under `key`, replacing the key's entry and evicting by
  // the rule above while the budget would be exceeded. Answers the stored
  // entry (valid until the cache next changes), or null (nothing stored)
  // without an entry, a key or a cache.
  VorlinPacketCommandRaster* store(std::unique_ptr<VorlinPacketCommandRaster> entry,
                                   std::optional<uint64_t> key) noexcept;
  // Marks a use: the tick grows by one and becomes the entry's.
  void touch(VorlinPacketCommandRaster& entry) noexcept { entry.lastUseTick = ++tick_; }

  [[nodiscard]] size_t count() const noexcept { return count_; }
  [[nodiscard]] uint64_t bytes() const noexcept { return bytes_; }
  [[nodiscard]] uint64_t tick() const noexcept { return tick_; }
  [[nodiscard]] double scale() const noexcept { return scale_; }
  [[nodiscard]] uint64_t pixelWidth() const noexcept { return pixelWidth_; }
  [[nodiscard]] uint64_t pixelHeight() const noexcept { return pixelHeight_; }
  // Entry i in storage order (no meaning beyond enumeration).
  [[nodiscard]] uint64_t keyAt(size_t i) const noexcept { return keys_[i]; }
  [[nodiscard]] VorlinPacketCommandRaster& entryAt(size_t i) const noexcept { return *entries_[i]; }

 private:
  static constexpr size_t kSlots = 2 * kRasterCacheMaxEntries;  // a power of two
  static constexpr uint16_t kEmpty = 0xFFFF;
  [[nodiscard]] static size_t slotOf(uint64_t key) noexcept;
  [[nodiscard]] size_t slotHolding(uint64_t key) const noexcept;  // kSlots: none
  void removeAt(size_t index) noexcept;
  // The index of the entry that goes first: the smallest tick, and of equal
  // ticks the one stored earliest.
  [[nodiscard]] size_t victim() const noexcept;

  // Entries packed in [0, count_); `slots_` maps a key's slot to its index.
  std::unique_ptr<uint64_t[]> keys_;
  std::unique_ptr<std::unique_ptr<VorlinPacketCommandRaster>[]> entries_;
  std::unique_ptr<PacketRasterGlance[]> glances_;  // by entry index, as entries_
  std::unique_ptr<uint64_t[]> stored_;  // store order, for the tie rule
  std::unique_ptr<uint16_t[]> slots_;
  size_t count_ = 0;
  uint64_t bytes_ = 0;
  uint64_t tick_ = 0;
  uint64_t storeSerial_ = 0;
  double scale_ = 0;
  uint64_t pixelWidth_ = 0, pixelHeight_ = 0;
};

}  // namespace vorlin::host
