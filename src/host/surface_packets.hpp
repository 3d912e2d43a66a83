#pragma once
// What the host keeps of the GPU packets its surfaces take: per surface the
// table of retained commands a patch builds on (each command as its
// record's bytes, by key, in draw order) with what the last packet said,
// the images uploaded for the surfaces, and the test switch that turns
// packets off (VORLIN_STANDIN_PACKETS).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "standin/owned_bytes.hpp"

namespace vorlin::host {

// Which packets the surfaces take, as VORLIN_STANDIN_PACKETS names them:
// "full" every one they can read, "nopatch" no patch, "nobinary" no binary
// packet (JSON ones only), "pixels" none (the runtime then presents pixels).
enum class PacketMode : uint8_t { full, nopatch, nobinary, pixels };

[[nodiscard]] std::optional<PacketMode> packetModeNamed(std::string_view name) noexcept;
// The environment's mode: full when unset or empty; any other value prints
// one line on standard error and gives full.
[[nodiscard]] PacketMode packetModeFromEnvironment() noexcept;

// Retained commands in draw order: key i, record bytes [ends[i - 1], ends[i])
// of `bytes` (from 0 for the first). The arrays are made once, at the
// surface's first packet; the bytes grow as records need.
class PacketTable {
 public:
  static constexpr size_t kCapacity = 2048;

  [[nodiscard]] bool allocated() const noexcept { return keys_ != nullptr; }
  // Makes the key and end arrays; false when memory runs out.
  [[nodiscard]] bool allocate() noexcept;
  // Empties the table with room for `bytes` record bytes; false (the
  // table empty) when memory runs out.
  [[nodiscard]] bool reset(size_t bytes) noexcept;
  // Adds a command after the others; the caller keeps within the capacity
  // and the room reset made.
  void append(uint64_t key, std::span<const uint8_t> record) noexcept;
  void clear() noexcept { count_ = 0; }
  void swap(PacketTable& other) noexcept;

  [[nodiscard]] size_t count() const noexcept { return count_; }
  [[nodiscard]] uint64_t key(size_t i) const noexcept { return keys_[i]; }
  [[nodiscard]] std::span<const uint8_t> record(size_t i) const noexcept {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return {bytes_.get() + start, ends_[i] - start};
  }

 private:
  std::unique_ptr<uint64_t[]> keys_;
  std::unique_ptr<size_t[]> ends_;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t byteCapacity_ = 0;
  size_t count_ = 0;
};

// One GPU surface's packets, under the surface's serial (0: a free record).
struct SurfacePacketRecord {
  uint64_t surfaceSerial = 0;
  PacketTable table;
  bool valid = false;  // a patch of `generation` may build on the table
  uint64_t generation = 0;
  // Counts, and what the last packet taken said.
  uint64_t accepted = 0, patches = 0, refused = 0;
  uint8_t loadAction = 0;
  uint64_t lastGeneration = 0;
  uint64_t bytes = 0;
  uint64_t commands = 0;
  uint8_t clear[4] = {};
  double width = 0, height = 0, scale = 0;
};

// What a packet present says besides its bytes.
struct PacketPresentArgs {
  double width = 0, height = 0, scale = 0;
  uint8_t clear[4] = {};
  bool requiresRender = true;
};

// An uploaded image: straight RGBA8 pixels, rows top first (id 0: a free
// slot).
struct GpuSurfaceImageRecord {
  static constexpr uint64_t kMaxSide = 8192;
  static constexpr size_t kCapacity = 256;
  static constexpr uint64_t kMaxTotalBytes = uint64_t{1} << 30;
  uint64_t imageId = 0;
  uint64_t width = 0, height = 0;
  standin::OwnedBytes rgba;
};

// Where a patch is worked out: the entries it may touch (a key, where its
// record's bytes are, whether it was evicted or placed by the order), and
// an open-addressed index of their keys. Made once per host.
class PacketWork {
 public:
  // Entries: the table's and the upserts' beyond it.
  static constexpr size_t kEntryCapacity = 2 * PacketTable::kCapacity;

  struct Entry {
    uint64_t key;
    std::span<const uint8_t> record;
    bool evicted;
    bool placed;
  };

  void reset() noexcept;
  // The entry of `key`, or null.
  [[nodiscard]] Entry* find(uint64_t key) noexcept;
  // Adds an entry for a key not yet held; null when the entries are full.
  Entry* add(uint64_t key, std::span<const uint8_t> record) noexcept;
  [[nodiscard]] size_t count() const noexcept { return count_; }
  [[nodiscard]] Entry& at(size_t i) noexcept { return entries_[i]; }

  // The table the next one is built in, swapped with the surface's.
  PacketTable spare;

 private:
  static constexpr size_t kSlots = 2 * kEntryCapacity;  // a power of two
  [[nodiscard]] static size_t slotOf(uint64_t key) noexcept;

  Entry entries_[kEntryCapacity];
  uint16_t slots_[kSlots];  // entry index + 1; 0: empty
  size_t count_ = 0;
};

}  // namespace vorlin::host
