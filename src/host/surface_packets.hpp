#pragma once
// What the host keeps of the GPU packets its surfaces take: the canvas
// images (the host's store, and each surface's image cache that the
// painters read), a surface's retained commands by key that patch packets
// build on, the counts the test hooks read, and the test switch that turns
// packets off (VORLIN_STANDIN_PACKETS).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "host/packet_commands.hpp"
#include "host/packet_painters.hpp"

namespace vorlin::host {

// Which packets the surfaces take, as VORLIN_STANDIN_PACKETS names them:
// "full" every one they can read, "nopatch" no patch, "nobinary" no binary
// packet (JSON ones only), "pixels" none (the runtime then presents pixels).
enum class PacketMode : uint8_t { full, nopatch, nobinary, pixels };

[[nodiscard]] std::optional<PacketMode> packetModeNamed(std::string_view name) noexcept;
// The environment's mode: full when unset or empty; any other value prints
// one line on standard error and gives full.
[[nodiscard]] PacketMode packetModeFromEnvironment() noexcept;

// The longest binary packet a surface takes: the runtime writes its binary
// packets into a buffer of this size and sends none longer, and reading one
// needs room for up to five values a byte.
inline constexpr size_t kMaxBinaryPacketBytes = 524288;

// What a packet present says besides its bytes.
struct PacketPresentArgs {
  double width = 0, height = 0, scale = 0;
  uint8_t clear[4] = {};
  bool requiresRender = true;
  // The number of commands the packet resolves to (0: not checked).
  uint64_t commandCount = 0;
  uint64_t unsupportedCommandCount = 0;
  bool representable = true;
};

// What an accepted packet was, for the host's counts and notes.
struct PacketIntake {
  uint8_t loadAction = 0;  // 0 none, 1 load, 2 clear, 3 patch
  uint64_t generation = 0;
  uint64_t commands = 0;  // the command list drawn
  // The backing's part the packet redrew (points), when not all of it.
  bool partial = false;
  standin::draw2d::Rect redrawn{};
  // The compositor drew it into the canvas texture, not the backing.
  bool composited = false;
};

// One GPU surface's packet counts, under the surface's serial (0: a free
// record).
struct SurfacePacketRecord {
  uint64_t surfaceSerial = 0;
  uint64_t accepted = 0, patches = 0, refused = 0;
  // What the last packet taken said.
  uint8_t loadAction = 0;
  uint64_t lastGeneration = 0;
  uint64_t bytes = 0;
  uint64_t commands = 0;
  uint8_t clear[4] = {};
  double width = 0, height = 0, scale = 0;
};

// --- Canvas images

// An image of the canvas: straight RGBA8, rows top first, width × 4 bytes
// a row. Shared: the host's store, surfaces' caches and a draw in progress
// may hold the same image, and replacing it anywhere makes a new one.
struct CanvasImage {
  uint32_t width = 0, height = 0;
  std::unique_ptr<uint8_t[]> rgba;

  [[nodiscard]] standin::draw2d::ImageSource source() const noexcept;
};

// The largest side of a canvas image.
inline constexpr uint64_t kMaxCanvasImageSide = 8192;

// An image of `data` (straight RGBA8, exactly width × 4 × height bytes);
// none when a side is 0 or above 8192, the data is null or of another
// length, or memory runs out.
[[nodiscard]] std::shared_ptr<const CanvasImage> VorlinCreateRGBA8Image(uint64_t width, uint64_t height,
                                                                       std::span<const uint8_t> data) noexcept;

// Images by id in fixed room: the host's store and each surface's cache.
class CanvasImageTable {
 public:
  static constexpr size_t kCapacity = 256;

  [[nodiscard]] std::shared_ptr<const CanvasImage> find(uint64_t imageId) const noexcept;
  // Keeps `image` under the id, replacing an image of that id; false when
  // the id is 0, the image none, or all room is taken by other ids.
  [[nodiscard]] bool put(uint64_t imageId, std::shared_ptr<const CanvasImage> image) noexcept;
  void remove(uint64_t imageId) noexcept;
  [[nodiscard]] size_t count() const noexcept;

  // The painters' lookup over this table (valid while it lives).
  [[nodiscard]] PacketImageCache lookup() const noexcept;

 private:
  struct Entry {
    uint64_t imageId = 0;  // 0: free
    std::shared_ptr<const CanvasImage> image;
  };
  Entry entries_[kCapacity];
};

// Applies a packet's image actions to a surface's image cache: the
// evictions first, then each upload from the host's store, else from the
// pixels carried in its image entry (a failed upload removes the id).
// False when an action is no dictionary or of an unknown kind, or an
// upload's index or image entry is bad; what ran before stays.
[[nodiscard]] bool VorlinPacketApplyImageActions(PacketValue imageActions, PacketValue images,
                                                 CanvasImageTable* imageCache, const CanvasImageTable& store) noexcept;

// --- Retained commands

// A surface's retained commands by 64-bit key, in fixed room: at most
// kCapacity, found through an open-addressed index of twice as many slots.
class RetainedCommandTable {
 public:
  static constexpr size_t kCapacity = 2048;

  // Makes the room; false when memory runs out.
  [[nodiscard]] bool allocate() noexcept;
  [[nodiscard]] bool allocated() const noexcept { return entries_ != nullptr; }
  void clear() noexcept;
  [[nodiscard]] size_t count() const noexcept { return count_; }
  [[nodiscard]] const PacketCommandRef* find(uint64_t key) const noexcept;
  // Adds or replaces the command of `key`; false when a new key finds the
  // table full.
  [[nodiscard]] bool put(uint64_t key, PacketCommandRef command) noexcept;
  // Removes the key's command; false when it holds none.
  bool remove(uint64_t key) noexcept;

 private:
  static constexpr size_t kSlots = 2 * kCapacity;  // a power of two
  struct Entry {
    uint64_t key = 0;
    PacketCommandRef command;
  };
  [[nodiscard]] static size_t slotOf(uint64_t key) noexcept;
  // The slot holding `key`, or the empty slot where it would go.
  [[nodiscard]] size_t probe(uint64_t key) const noexcept;

  std::unique_ptr<Entry[]> entries_;
  std::unique_ptr<uint16_t[]> slots_;  // entry index + 1; 0: empty
  size_t count_ = 0;
};

// Keys seen once, for the checks that refuse a repeated key; room for
// RetainedCommandTable::kCapacity keys.
class PacketKeySet {
 public:
  [[nodiscard]] bool allocate() noexcept;
  void clear() noexcept;
  // False when the key was seen already (or the set is full).
  [[nodiscard]] bool insert(uint64_t key) noexcept;

 private:
  static constexpr size_t kSlots = 2 * RetainedCommandTable::kCapacity;
  std::unique_ptr<uint64_t[]> keys_;
  std::unique_ptr<bool[]> used_;
  size_t count_ = 0;
};

// A packet's command list as it is drawn: each command held beyond the
// packet's values, with its key when it has one. Room made at the first
// packet and grown for longer lists; cleared after each packet, so that no
// packet's values outlive it here.
class PacketCommandList {
 public:
  // Empties the list with room for `n` commands; false when memory runs out.
  [[nodiscard]] bool reset(size_t n) noexcept;
  // Drops every command.
  void clear() noexcept;
  // Adds a command after the others, within the room reset made.
  void append(PacketCommandRef command, std::optional<uint64_t> key) noexcept;
  [[nodiscard]] size_t count() const noexcept { return count_; }
  [[nodiscard]] std::span<const PacketCommandRef> commands() const noexcept { return {commands_.get(), count_}; }
  [[nodiscard]] std::span<const std::optional<uint64_t>> keys() const noexcept { return {keys_.get(), count_}; }

 private:
  std::unique_ptr<PacketCommandRef[]> commands_;
  std::unique_ptr<std::optional<uint64_t>[]> keys_;
  size_t room_ = 0, count_ = 0;
};

}  // namespace vorlin::host
