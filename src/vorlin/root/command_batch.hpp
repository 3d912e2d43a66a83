#pragma once
// A tool's command lines run many to a process: a sanitized process spends
// most of a short command starting and checking for leaks at exit, so a
// test that runs hundreds of commands sends them through one. Each line on
// standard input is one command, its words split by tabs (an empty line has
// none). The command runs with standard output and error caught in
// anonymous files; then "batch <exit> <out bytes> <err bytes>" and a line
// feed, the output and the error output go to standard output. Commands
// run as their lines arrive, so that a caller may send the next after
// reading what the last one printed.
#include <span>
#include <string_view>
#include <type_traits>

namespace vorlin {

// Runs one command line and answers its exit code; it decides itself what
// a batch may not run (an empty line, a command that reads standard input).
using BatchCommand = int (*)(void* context, std::span<char*> words) noexcept;

// 0 once standard input ends; 1 (after a line naming `tool` on standard
// error) when it cannot be read, or a command's output cannot be caught or
// passed on.
[[nodiscard]] int runCommandBatch(std::string_view tool, BatchCommand command, void* context) noexcept;

template <class F>
requires std::is_nothrow_invocable_r_v<int, F&, std::span<char*>>
[[nodiscard]] int runCommandBatch(std::string_view tool, F& command) noexcept {
  return runCommandBatch(
      tool, [](void* f, std::span<char*> words) noexcept { return (*static_cast<F*>(f))(words); }, &command);
}

}  // namespace vorlin
