#pragma once
// The platform's font registration services over the host's process-wide
// font registry. Like the text measuring services they need no host
// instance, so the macOS platform and the headless platform fill their
// registerGpuSurfaceFont and unregisterGpuSurfaceFont slots with these same
// functions: a face registered in a replay measures as in the recorded run.
// The services context is not used.
#include <cstdint>

#include "vorlin/platform/types.hpp"

namespace vorlin::platform::font_services {

// The registration token of the face; InvalidGpuSurfaceFont when the host
// refuses it (id 0, no bytes, a face it cannot read).
[[nodiscard]] Result<uint64_t> registerGpuSurfaceFont(void* context, const types::FontRegistration& font) noexcept;

// InvalidGpuSurfaceFont for id 0; a stale token or an id never registered
// changes nothing and succeeds.
[[nodiscard]] Status unregisterGpuSurfaceFont(void* context, uint64_t fontId, uint64_t token) noexcept;

}  // namespace vorlin::platform::font_services
