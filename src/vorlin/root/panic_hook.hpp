#pragma once
// How the floor stops the program. The floor cannot know the panic capture
// of the layers above it (the panic file and its trace record), so that
// capture installs itself here, process-wide; until it does, a stop writes
// "panic: <message>" to standard error and aborts.
#include <string_view>

namespace vorlin {

// Must not return.
using PanicHook = void (*)(std::string_view message) noexcept;

// Installs `hook` (null restores the floor's own stop) for every thread.
void setPanicHook(PanicHook hook) noexcept;
[[nodiscard]] PanicHook panicHook() noexcept;

// Stops the program through the installed hook. Should the hook return, the
// floor's own stop follows.
[[noreturn]] void floorPanic(std::string_view message) noexcept;

}  // namespace vorlin
