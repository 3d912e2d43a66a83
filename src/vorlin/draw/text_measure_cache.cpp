#include "vorlin/draw/text_measure_cache.hpp"

#include "vorlin/root/lazy_tls.hpp"

namespace vorlin::text_measure_cache {

std::atomic<uint64_t> text_measure_generation{0};

const float* textRunAdvances(const TextMeasurer*, uint64_t, std::string_view, float) noexcept { return nullptr; }

const AdvanceCache& threadAdvanceCache() noexcept { return *LazyTls<AdvanceCache>::get(); }

}  // namespace vorlin::text_measure_cache
