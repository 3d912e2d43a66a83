#pragma once
// A lookup from widget id to the first entry of a list with that id, for the
// lists a canvas view matches by id when it installs a new tree (old and new
// nodes, declared values, semantics).
//
// Short lists are scanned: below 64 entries a scan beats hashing, and past
// 1024 entries the table would be too full to help. In between, the entries
// are hashed into 2048 slots with linear probing. Entries go in in list
// order, so a probe meets entries of equal id in list order and a hashed
// lookup answers exactly what the scan answers: the first entry with the id.
// The table lives in a fixed block (no allocation) and is rebuilt for every
// list; it never grows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

inline constexpr size_t kIdIndexSlots = 2048;
inline constexpr size_t kIdIndexMinHashed = 64;
inline constexpr size_t kIdIndexMaxHashed = 1024;
static_assert(kIdIndexMaxHashed * 2 <= kIdIndexSlots, "the table keeps at least half its slots free");

// The widget id and the 6-bit kind of an entry. Entry types of their own
// provide `widgetId` and `kind` members; the shared records get overloads.
template <class Entry>
[[nodiscard]] uint64_t entryWidgetId(const Entry& e) noexcept {
  return e.widgetId;
}
template <class Entry>
[[nodiscard]] uint8_t entryKind(const Entry& e) noexcept {
  return static_cast<uint8_t>(static_cast<uint8_t>(e.kind) & 0x3F);
}
[[nodiscard]] inline uint64_t entryWidgetId(const WidgetLayoutNode& n) noexcept { return n.widget.id; }
[[nodiscard]] inline uint8_t entryKind(const WidgetLayoutNode& n) noexcept {
  return static_cast<uint8_t>(static_cast<uint8_t>(n.widget.kind) & 0x3F);
}
[[nodiscard]] inline uint64_t entryWidgetId(const widget_semantics::WidgetSemanticsNode& n) noexcept { return n.id; }

// The id's home slot: the SplitMix64 finaliser spreads ids that differ in a
// few low bits (counters, small hashes) over the whole table.
[[nodiscard]] constexpr size_t canvasWidgetIdHomeSlot(uint64_t id) noexcept {
  uint64_t x = id;
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<size_t>(x & (kIdIndexSlots - 1));
}

template <class Entry>
class CanvasWidgetIdIndex {
 public:
  // Indexes `entries`, which must stay in place while the index is used.
  // Hashes them only for 64 to 1024 entries; id 0 is never inserted (it
  // names no widget and is never looked up through the table).
  void build(std::span<const Entry> entries) noexcept {
    entries_ = entries.data();
    count_ = entries.size();
    hashed_ = count_ >= kIdIndexMinHashed && count_ <= kIdIndexMaxHashed;
    if (!hashed_) return;
    for (uint32_t& s : slots_) s = 0;
    for (size_t i = 0; i < count_; ++i) {
      const uint64_t id = entryWidgetId(entries_[i]);
      if (id == 0) continue;
      size_t slot = canvasWidgetIdHomeSlot(id);
      while (slots_[slot] != 0) slot = (slot + 1) & (kIdIndexSlots - 1);
      slots_[slot] = static_cast<uint32_t>(i + 1);
    }
  }

  // The index of the first entry with `id`; none when there is none.
  [[nodiscard]] std::optional<size_t> first(uint64_t id) const noexcept {
    return search(id, [](const Entry&) { return true; });
  }

  // The index of the first entry with `id` and the 6-bit `kind`.
  [[nodiscard]] std::optional<size_t> firstWithKind(uint64_t id, uint8_t kind) const noexcept {
    const uint8_t want = static_cast<uint8_t>(kind & 0x3F);
    return search(id, [want](const Entry& e) { return entryKind(e) == want; });
  }

  [[nodiscard]] bool hashed() const noexcept { return hashed_; }
  [[nodiscard]] size_t size() const noexcept { return count_; }
  [[nodiscard]] const Entry* entries() const noexcept { return entries_; }

 private:
  template <class Also>
  std::optional<size_t> search(uint64_t id, Also also) const noexcept {
    if (!hashed_ || id == 0) {
      for (size_t i = 0; i < count_; ++i) {
        if (entryWidgetId(entries_[i]) == id && also(entries_[i])) return i;
      }
      return std::nullopt;
    }
    // The table is never more than half full, so an empty slot ends every
    // probe.
    for (size_t slot = canvasWidgetIdHomeSlot(id);; slot = (slot + 1) & (kIdIndexSlots - 1)) {
      const uint32_t s = slots_[slot];
      if (s == 0) return std::nullopt;
      const Entry& e = entries_[s - 1];
      if (entryWidgetId(e) == id && also(e)) return static_cast<size_t>(s - 1);
    }
  }

  const Entry* entries_ = nullptr;
  uint64_t count_ = 0;
  uint32_t slots_[kIdIndexSlots];
  bool hashed_ = false;
};

}  // namespace vorlin::runtime::canvas_widget_runtime
