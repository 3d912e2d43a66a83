#pragma once
// The automation command intake: at a frame request, takes at most one
// command file from the automation server's folder and runs it.
#include <cstddef>

namespace vorlin::runtime {
struct Runtime;
struct App;
}  // namespace vorlin::runtime

namespace vorlin::runtime::automation_intake {

inline constexpr size_t kNameBufferBytes = 256;
inline constexpr size_t kPathBufferBytes = 256;
// A file that fills this buffer is refused as too large.
inline constexpr size_t kCommandBufferBytes = 16448;

// Runs only when the runtime options carry an automation server. Never ends
// the dispatch: every failure is recorded (or, for screenshots, logged), so a
// bad command from a test driver cannot stop the application.
void runCommandIntake(Runtime& runtime, const App& app) noexcept;

}  // namespace vorlin::runtime::automation_intake
