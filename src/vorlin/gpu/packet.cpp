#include "vorlin/gpu/packet.hpp"

namespace vorlin::gpu {

GpuCommandSource GpuCommandSource::of(std::span<const GpuKeyedCommand> commands) noexcept {
  GpuCommandSource s;
  s.count = static_cast<uint32_t>(commands.size());
  s.context = commands.data();
  s.at = [](const void* context, uint32_t i, GpuKeyedCommand& out, GpuTextPlan&,
            std::span<GpuTextPlanLine, kMaxPlanLines>) { out = static_cast<const GpuKeyedCommand*>(context)[i]; };
  return s;
}

}  // namespace vorlin::gpu
