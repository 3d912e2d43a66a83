// Offsets of the items of a variable-height list from block sums of their
// estimates, the measured corrections and the gaps.
#include "vorlin/widget/virtual_extents.hpp"

#include <algorithm>
#include <cmath>

namespace vorlin::virtual_extents {

namespace {

// NaN, infinity and negative heights count 0, so one bad estimate cannot spoil every sum after it.
float countable(float height) noexcept { return std::isfinite(height) && height > 0 ? height : 0.0f; }

uint64_t saturatingAdd(uint64_t a, uint64_t b) noexcept {
  const uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

}  // namespace

float VirtualExtentTable::estimatedExtent(uint64_t physical) const noexcept {
  // The callback is asked by list index, not by position in the table: with baseIndex 1000,
  // physical item 5 asks for 1005.
  const uint64_t listIndex = saturatingAdd(baseIndex, physical);
  return countable(estimate != nullptr ? estimate(estimateContext, listIndex) : defaultExtent);
}

float VirtualExtentTable::offsetAtPhysical(uint64_t physical) const noexcept {
  const uint64_t p = std::min(physical, itemCount);
  const uint64_t m = measuredCount;
  // A table whose sums do not reach an entry reads 0 there.
  auto blockSum = [this](uint64_t entry) noexcept { return entry < blockSums.size() ? blockSums[entry] : 0.0f; };

  float offset;
  // With 100 measured items summing to 2000 the average is 20, so item 150 starts at 2000 + 50 ×
  // 20 = 3000 before corrections and gaps. With nothing measured the average is 0.
  if (p > m) {
    const float measured = blockSum(measuredSumEntry);
    const float average = m > 0 ? measured / static_cast<float>(m) : 0.0f;
    offset = measured + average * static_cast<float>(p - m);
  } else {
    // Item 130 reads the sum of block 2 and adds the estimates of items 128 and 129.
    const uint64_t block = p / kBlockItems;
    offset = blockSum(block);
    for (uint64_t i = block * kBlockItems; i < p; ++i) offset += estimatedExtent(i);
  }

  const uint64_t key = saturatingAdd(baseIndex, p);
  // Finds the first key not below this item; its sumBefore covers exactly the smaller keys. Past
  // the last key, the total does.
  const auto found = std::lower_bound(corrections.begin(), corrections.end(), key,
                                      [](const Correction& c, uint64_t k) noexcept { return c.key < k; });
  offset += found != corrections.end() ? found->sumBefore : correctionTotal;
  return offset + static_cast<float>(p) * countable(gap);
}

uint64_t VirtualExtentTable::measure(uint64_t count) noexcept {
  const uint64_t n = std::min({count, itemCount, static_cast<uint64_t>(kMaxBlockSums - 1) * kBlockItems});
  blockSums.clear();
  float sum = 0;
  for (uint64_t i = 0; i < n; ++i) {
    // For 130 items this pushes at 0, 64 and 128, and the total becomes entry 3. For 128 items the
    // total is entry 2, which is also where block 2 starts.
    if (i % kBlockItems == 0) (void)blockSums.push(sum);
    sum += estimatedExtent(i);
  }
  // The sum of all measured items: the next block start when they fill
  // whole blocks, else an entry of its own after the last block start.
  (void)blockSums.push(sum);
  measuredCount = n;
  measuredSumEntry = blockSums.size() - 1;
  return n;
}

bool VirtualExtentTable::setCorrection(uint64_t listIndex, float delta) noexcept {
  if (!std::isfinite(delta)) delta = 0;
  Correction* found = std::lower_bound(corrections.begin(), corrections.end(), listIndex,
                                       [](const Correction& c, uint64_t k) noexcept { return c.key < k; });
  if (found != corrections.end() && found->key == listIndex) {
    found->delta = delta;
  } else {
    const auto at = static_cast<size_t>(found - corrections.begin());
    if (!corrections.push(Correction{})) return false;
    // Moves the later entries up from the back, so none is overwritten before it is copied.
    for (size_t i = corrections.size() - 1; i > at; --i) corrections[i] = corrections[i - 1];
    corrections[at] = Correction{listIndex, delta, 0};
  }
  // All prefix sums are rebuilt, since a changed delta affects each later key.
  float sum = 0;
  for (Correction& c : corrections) {
    c.sumBefore = sum;
    sum += c.delta;
  }
  correctionTotal = sum;
  return true;
}

void VirtualExtentTable::clearCorrections() noexcept {
  corrections.clear();
  // With no entries, every offset lookup falls through to this total, so it must be 0.
  correctionTotal = 0;
}

}  // namespace vorlin::virtual_extents
