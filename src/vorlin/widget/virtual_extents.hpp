#pragma once
// The item heights of one variable-height virtual list: estimates summed
// per block of 64 items, and the measured corrections (measured minus
// estimated height) of the items that were laid out, keyed by list index.
// The application runtime fills a table and updates it after each layout;
// the offset of any item then costs one block lookup, at most 63 estimates
// and one binary search over the corrections.
#include <cstddef>
#include <cstdint>

#include "vorlin/root/fixed.hpp"

namespace vorlin::virtual_extents {

// The estimated height of a list index.
using ExtentEstimate = float (*)(void* context, uint64_t listIndex) noexcept;

inline constexpr uint64_t kBlockItems = 64;
inline constexpr size_t kMaxCorrections = 2048;
// Block sums cover up to 4096 blocks of measured items (262,144 items) plus
// the entry holding the sum of all of them; items past the measured ones are
// extrapolated.
inline constexpr size_t kMaxBlockSums = 4097;

// Measured minus estimated height of one list index.
struct Correction {
  uint64_t key = 0;  // list index
  float delta = 0;
  float sumBefore = 0;  // the deltas of all smaller keys
};

struct VirtualExtentTable {
  uint64_t itemCount = 0;
  uint64_t baseIndex = 0;  // the list index of physical item 0
  ExtentEstimate estimate = nullptr;
  void* estimateContext = nullptr;
  float defaultExtent = 0;  // the estimate when there is no callback
  float gap = 0;            // added once per item
  // Entry b = the estimated heights of the items before item 64 × b, for
  // every block start up to the measured count; entry `measuredSumEntry`
  // holds the sum of all measured items.
  FixedVector<float, kMaxBlockSums> blockSums;
  uint64_t measuredCount = 0;
  uint64_t measuredSumEntry = 0;
  // Sorted by key; each holds the prefix sum of the corrections before it.
  FixedVector<Correction, kMaxCorrections> corrections;
  float correctionTotal = 0;  // of all corrections

  // The estimated height of a physical item; a negative or non-finite
  // estimate counts 0.
  [[nodiscard]] float estimatedExtent(uint64_t physical) const noexcept;

  // The offset of physical item p from the start of the list: the estimates
  // and corrections of the items before it plus p gaps. Items past the
  // measured ones count the measured average. p is limited to the item count.
  [[nodiscard]] float offsetAtPhysical(uint64_t physical) const noexcept;

  // Sums the estimates of the first `count` items (at most the item count
  // and what the block sums hold) into the block sums; answers how many
  // items that is.
  uint64_t measure(uint64_t count) noexcept;

  // Stores the correction of a list index, replacing an earlier one, and
  // brings the sums up to date. False when a new key finds all 2048 places
  // taken (which one to give up is the owner's choice).
  [[nodiscard]] bool setCorrection(uint64_t listIndex, float delta) noexcept;
  void clearCorrections() noexcept;
};

}  // namespace vorlin::virtual_extents
