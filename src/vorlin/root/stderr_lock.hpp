#pragma once
// Lines to standard error go through one process-wide lock and one write
// call each, so lines from several threads never interleave.
#include <mutex>
#include <string_view>

namespace vorlin {

std::mutex& stderrLock() noexcept;

// Writes `line` and a line feed in one call, under the lock.
void writeStderrLine(std::string_view line) noexcept;

// For the panic path: never waits for the lock. Takes it when it is free,
// else writes without it.
void writeStderrLineNoBlock(std::string_view line) noexcept;

// Writes `bytes` (and optionally a line feed) to `fd` in one writev, retrying
// on partial writes and EINTR. False on failure.
bool writeAllFd(int fd, std::string_view bytes, bool lineFeed) noexcept;

}  // namespace vorlin
