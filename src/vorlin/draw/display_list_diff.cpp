// The diff of a view's stored display list against a new one: commands are
// paired by object id, state and id-less commands must match in order, and
// each change carries the area to repaint.
#include <algorithm>
#include <bit>
#include <cstring>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/equality.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/splitmix64.hpp"

namespace vorlin::commands {

namespace {

#define VORLIN_DRAW_NAME_ROW(name) #name,
constexpr std::string_view kChangeKindNames[] = {VORLIN_DISPLAY_LIST_CHANGE_KINDS(VORLIN_DRAW_NAME_ROW)};
#undef VORLIN_DRAW_NAME_ROW

// Lists at or under this size fit the id tables at most half full.
constexpr uint64_t kTableListLimit = DiffIdScratch::kIds;
// Under this size on both sides a scan is cheaper than clearing the tables.
constexpr uint64_t kShortList = 64;
static_assert(std::has_single_bit(DiffIdScratch::kSlots), "the slot count is a power of two");
static_assert(2 * kTableListLimit <= DiffIdScratch::kSlots, "a table is filled at most half way");

// The slots a diff of lists of n and m commands uses: a power of two at
// least twice the longer list, so that a table is at most half full and
// clearing it costs in proportion to the lists.
uint32_t slotsFor(uint64_t n, uint64_t m) noexcept {
  return static_cast<uint32_t>(std::bit_ceil(std::max<uint64_t>(2 * std::max(n, m), kShortList)));
}

// The id a command is paired by; 0 when it is structural.
uint64_t pairingId(const CanvasCommand& c) noexcept { return c.objectId(); }

// One side of the diff with the way its ids are found.
class IdIndex {
 public:
  // `ids` holds the list's pairing ids when the caller took them once (a
  // table is then given too); null: each is taken from its command.
  IdIndex(std::span<const CanvasCommand> list, uint32_t* table, uint32_t slots, const uint64_t* ids = nullptr) noexcept
      : list_(list), table_(table), ids_(ids), mask_(slots - 1) {}

  [[nodiscard]] uint64_t idAt(size_t i) const noexcept { return ids_ != nullptr ? ids_[i] : pairingId(list_[i]); }

  // Fills the table (when there is one) and checks that no id repeats.
  [[nodiscard]] Status build() noexcept {
    if (table_ == nullptr) return checkUniqueByScan();
    std::memset(table_, 0, sizeof(uint32_t) * (size_t{mask_} + 1));
    for (size_t i = 0; i < list_.size(); ++i) {
      const uint64_t id = idAt(i);
      if (id == 0) continue;
      uint32_t s = firstSlot(id);
      for (; table_[s] != 0; s = (s + 1) & mask_) {
        if (idAt(table_[s] - 1) == id) return fail(ErrorName::DuplicateObjectId);
      }
      table_[s] = static_cast<uint32_t>(i + 1);
    }
    return {};
  }

  // The index of the command with this id.
  [[nodiscard]] std::optional<uint64_t> find(uint64_t id) const noexcept {
    if (table_ == nullptr) {
      for (size_t i = 0; i < list_.size(); ++i) {
        if (pairingId(list_[i]) == id) return i;
      }
      return std::nullopt;
    }
    for (uint32_t s = firstSlot(id); table_[s] != 0; s = (s + 1) & mask_) {
      const uint32_t i = table_[s] - 1;
      if (idAt(i) == id) return i;
    }
    return std::nullopt;
  }

 private:
  [[nodiscard]] Status checkUniqueByScan() const noexcept {
    for (size_t i = 0; i < list_.size(); ++i) {
      const uint64_t id = pairingId(list_[i]);
      if (id == 0) continue;
      for (size_t j = i + 1; j < list_.size(); ++j) {
        if (pairingId(list_[j]) == id) return fail(ErrorName::DuplicateObjectId);
      }
    }
    return {};
  }

  [[nodiscard]] uint32_t firstSlot(uint64_t id) const noexcept {
    return static_cast<uint32_t>(splitmix64Mix(id)) & mask_;
  }

  std::span<const CanvasCommand> list_;
  uint32_t* table_;  // null: linear scans
  const uint64_t* ids_;
  uint32_t mask_;  // the table's slot count - 1
};

bool useTables(DiffSearch search, uint64_t n, uint64_t m) noexcept {
  if (n > kTableListLimit || m > kTableListLimit) return false;
  switch (search) {
    case DiffSearch::linear:
      return false;
    case DiffSearch::table:
      return true;
    case DiffSearch::automatic:
      break;
  }
  return n >= kShortList || m >= kShortList;
}

// The caller's change array, bounded by the diff's own limit.
class ChangeWriter {
 public:
  explicit ChangeWriter(std::span<DisplayListChange> changes) noexcept
      : changes_(changes.first(std::min<size_t>(changes.size(), kMaxDisplayListChanges))) {}

  [[nodiscard]] Status add(const DisplayListChange& c) noexcept {
    if (count_ == changes_.size()) return fail(ErrorName::DiffListFull);
    changes_[count_++] = c;
    return {};
  }
  [[nodiscard]] DisplayListDiff result() const noexcept { return {changes_.data(), count_}; }

 private:
  std::span<DisplayListChange> changes_;
  size_t count_ = 0;
};

DisplayListChange fullChange(OptionalRect bounds) noexcept {
  return {std::nullopt, std::nullopt, std::nullopt, bounds, DisplayListChangeKind::full};
}

// Whether the structural commands (those without a pairing id) of both
// lists are the same, in the same order.
bool sameStructure(std::span<const CanvasCommand> a, std::span<const CanvasCommand> b, const IdIndex& aIds,
                   const IdIndex& bIds) noexcept {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && aIds.idAt(i) != 0) ++i;
    while (j < b.size() && bIds.idAt(j) != 0) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (!equality::commandsEqual(a[i], b[j])) return false;
    ++i;
    ++j;
  }
}

// Every command's bounds, text included.
OptionalRect boundsOfAll(std::span<const CanvasCommand> list, OptionalRect into) noexcept {
  for (const CanvasCommand& c : list) into = unionOptionalBounds(into, c.bounds());
  return into;
}

}  // namespace

std::string_view displayListChangeKindName(DisplayListChangeKind k) noexcept {
  const auto i = static_cast<size_t>(k);
  return i < std::size(kChangeKindNames) ? kChangeKindNames[i] : std::string_view{};
}

Result<DisplayListDiff> DisplayList::diff(const CanvasCommand* oldCommands, uint64_t oldCount, DisplayList next,
                                          std::span<DisplayListChange> changes, DiffSearch search) noexcept {
  const auto before = DisplayList{oldCommands, oldCount}.span();
  const auto after = next.span();

  DiffIdScratch* tables = useTables(search, before.size(), after.size()) ? LazyTls<DiffIdScratch>::get() : nullptr;
  // With tables, each command's pairing id is taken once; when the two
  // lists carry the same ids in the same places (a repaint that moved
  // nothing), the new list's table alone finds a repeated id, and every
  // command pairs with the one in its place.
  bool aligned = false;
  if (tables != nullptr) {
    static_assert(kTableListLimit <= DiffIdScratch::kIds);
    aligned = before.size() == after.size();
    for (size_t i = 0; i < before.size(); ++i) tables->oldIds[i] = pairingId(before[i]);
    for (size_t j = 0; j < after.size(); ++j) {
      tables->newIds[j] = pairingId(after[j]);
      aligned = aligned && tables->newIds[j] == tables->oldIds[j];
    }
  }
  const uint32_t slots = tables != nullptr ? slotsFor(before.size(), after.size()) : 1;
  IdIndex oldIds(before, tables != nullptr ? tables->oldSlots : nullptr, slots,
                 tables != nullptr ? tables->oldIds : nullptr);
  IdIndex newIds(after, tables != nullptr ? tables->newSlots : nullptr, slots,
                 tables != nullptr ? tables->newIds : nullptr);
  if (!aligned) VORLIN_TRY(oldIds.build());
  VORLIN_TRY(newIds.build());

  ChangeWriter out(changes);
  if (before.empty() && after.empty()) return out.result();
  if (before.empty() || after.empty()) {
    const auto other = before.empty() ? after : before;
    VORLIN_TRY(out.add(fullChange(displayListBoundsWithoutText(other.data(), other.size()))));
    return out.result();
  }
  if (aligned) {
    // Structural commands sit in the same places: they must be equal there.
    for (size_t i = 0; i < before.size(); ++i) {
      if (oldIds.idAt(i) == 0 && !equality::commandsEqual(before[i], after[i])) {
        VORLIN_TRY(out.add(fullChange(boundsOfAll(after, boundsOfAll(before, OptionalRect{})))));
        return out.result();
      }
    }
    for (size_t i = 0; i < before.size(); ++i) {
      const uint64_t id = oldIds.idAt(i);
      if (id == 0 || equality::commandsEqual(before[i], after[i])) continue;
      VORLIN_TRY(out.add(
          {id, i, i, unionOptionalBounds(before[i].bounds(), after[i].bounds()), DisplayListChangeKind::changed}));
    }
    return out.result();
  }
  if (!sameStructure(before, after, oldIds, newIds)) {
    VORLIN_TRY(out.add(fullChange(boundsOfAll(after, boundsOfAll(before, OptionalRect{})))));
    return out.result();
  }

  for (size_t i = 0; i < before.size(); ++i) {
    const CanvasCommand& was = before[i];
    const uint64_t id = oldIds.idAt(i);
    if (id == 0) continue;
    const auto j = newIds.find(id);
    if (!j) {
      VORLIN_TRY(out.add({id, i, std::nullopt, was.bounds(), DisplayListChangeKind::removed}));
      continue;
    }
    const CanvasCommand& now = after[*j];
    if (*j == i && equality::commandsEqual(was, now)) continue;
    VORLIN_TRY(out.add({id, i, *j, unionOptionalBounds(was.bounds(), now.bounds()), DisplayListChangeKind::changed}));
  }
  for (size_t j = 0; j < after.size(); ++j) {
    const CanvasCommand& now = after[j];
    const uint64_t id = newIds.idAt(j);
    if (id == 0 || oldIds.find(id)) continue;
    VORLIN_TRY(out.add({id, std::nullopt, j, now.bounds(), DisplayListChangeKind::added}));
  }
  return out.result();
}

}  // namespace vorlin::commands
