/*
 * Keeps one process-wide hook in an atomic, which floorPanic tries before its own message and
 * abort.
 */
#include "vorlin/root/panic_hook.hpp"

#include <atomic>
#include <cstdlib>

#include "vorlin/root/line.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin {
namespace {
std::atomic<PanicHook> gHook{nullptr};
}

// The release pairs with the acquire in panicHook: a thread that sees the hook also sees what was
// written before its installation.
void setPanicHook(PanicHook hook) noexcept { gHook.store(hook, std::memory_order_release); }

PanicHook panicHook() noexcept { return gHook.load(std::memory_order_acquire); }

void floorPanic(std::string_view message) noexcept {
  if (const PanicHook hook = panicHook(); hook != nullptr) hook(message);
  Line<1100> line;
  line.text("panic: ").text(message);
  writeStderrLineNoBlock(line.view());
  std::abort();
}

}  // namespace vorlin
