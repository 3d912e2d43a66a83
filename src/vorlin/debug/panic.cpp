/*
 * Holds one process-wide copy of the log paths, so a failed check can leave its trace without
 * being handed any configuration. Arming stores the paths, sets the flag and installs the hook, in
 * that order. A panic writes the files first, then prints its line and aborts; before arming, the
 * files are skipped.
 */
#include "vorlin/debug/panic.hpp"

#include <cstdlib>

#include "vorlin/root/files.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/panic_hook.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::debug::root {

PanicState& panicState() noexcept {
  // Built on the first call, so code running during static initialisation also finds a constructed
  // state.
  static PanicState state;
  return state;
}

void PanicState::arm(const LogConfig& config) noexcept {
  (void)logFolder.assign(config.folder.view());
  (void)logFilePath.assign(config.logFilePath.view());
  (void)panicFilePath.assign(config.panicFilePath.view());
  // Pairs with the acquire load in write: a thread that sees true also sees the three paths, so
  // this must follow the assigns.
  armed.store(true, std::memory_order_release);
  // The floor's stops (a per-thread scratch out of memory) leave the same
  // panic file and record as ours.
  setPanicHook(&capturePanic);
}

void PanicState::write(std::string_view message) noexcept {
  if (!armed.load(std::memory_order_acquire)) return;
  char buf[1024];
  ByteWriter w(buf, sizeof buf);
  if (!w.write(std::string_view("panic: ")) || !w.write(message) || !w.writeByte('\n')) return;
  (void)vorlin::root::makePath(logFolder.view(), 0777);
  if (!vorlin::root::writeFile(panicFilePath.view(), w.view(), {.mode = kLogFileMode, .ownFile = true})) return;
  TraceRecord r;
  r.timestamp = 0;
  r.level = TraceLevel::fatal;
  r.kind = TraceKind::event;
  r.name = "panic";
  r.message = message;
  // Always a JSON line, whatever the chosen log format.
  (void)appendTraceRecord(logFolder.view(), logFilePath.view(), true, r);
}

void capturePanic(std::string_view message) noexcept {
  panicState().write(message);
  Line<1100> line;
  line.text("panic: ").text(message);
  writeStderrLineNoBlock(line.view());
  std::abort();
}

}  // namespace vorlin::debug::root
