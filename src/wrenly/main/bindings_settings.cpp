// The settings screen's bindings that take more than a line.
#include "wrenly/main/app.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main {

int32_t Model::maxSeconds() const noexcept { return recordingSeconds(settings.maxRecordingSeconds); }

}  // namespace wrenly::main
