// The batch loop: lines read as they arrive, each command's output caught
// in memory files and framed onto the real standard output.
#include "vorlin/root/command_batch.hpp"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vorlin/root/line.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin {

namespace {

// Everything written to the file `fd`, from its start.
bool readAll(int fd, std::string& into) noexcept {
  // The offset is shared with the duplicate the command wrote through, so it stands at the end of
  // the output until moved back.
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    into.append(buffer, static_cast<size_t>(n));
  }
}

void complain(std::string_view tool, std::string_view what) noexcept {
  Line<256>().text(tool).text(": batch: ").text(what).toStderr();
}

// One command line run with its output caught and then framed; false when
// the output could not be caught or passed on.
bool runCaught(std::string_view tool, BatchCommand command, void* context, std::span<char*> words) noexcept {
  const int caught[2] = {memfd_create("stdout", MFD_CLOEXEC), memfd_create("stderr", MFD_CLOEXEC)};
  // The real outputs are kept under new descriptors before 1 and 2 are replaced; a failed call
  // leaves a negative value, which closeAll skips.
  const int saved[2] = {dup(STDOUT_FILENO), dup(STDERR_FILENO)};
  const auto closeAll = [&] {
    for (const int fd : {caught[0], caught[1], saved[0], saved[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  if (caught[0] < 0 || caught[1] < 0 || saved[0] < 0 || saved[1] < 0 || dup2(caught[0], STDOUT_FILENO) < 0 ||
      dup2(caught[1], STDERR_FILENO) < 0) {
    closeAll();
    complain(tool, "cannot catch a command's output");
    return false;
  }
  const int exit = command(context, words);
  // Flushed while 1 and 2 still lead to the memory files; text left in the stdio buffers would
  // otherwise come out later, uncounted, on the real output.
  std::fflush(stdout);
  std::fflush(stderr);
  const bool restored = dup2(saved[0], STDOUT_FILENO) >= 0 && dup2(saved[1], STDERR_FILENO) >= 0;
  std::string bytes[2];
  const bool read = restored && readAll(caught[0], bytes[0]) && readAll(caught[1], bytes[1]);
  closeAll();
  if (!read) {
    complain(tool, "cannot read a command's output back");
    return false;
  }
  // A command that exits with 0 after printing "ok" and a line feed gives "batch 0 3 0"; the sizes
  // let the caller split the two outputs without a separator.
  const std::string head = "batch " + std::to_string(exit) + " " + std::to_string(bytes[0].size()) + " " +
                           std::to_string(bytes[1].size()) + "\n";
  return writeAllFd(STDOUT_FILENO, head, false) && writeAllFd(STDOUT_FILENO, bytes[0], false) &&
         writeAllFd(STDOUT_FILENO, bytes[1], false);
}

}  // namespace

int runCommandBatch(std::string_view tool, BatchCommand command, void* context) noexcept {
  std::string pending;
  bool ended = false;
  // Text left over when input ends still runs, so the last line needs no line feed.
  while (!ended || !pending.empty()) {
    size_t end = pending.find('\n');
    // Reads only when no whole line is pending, so commands already received run before the loop
    // can block.
    if (end == std::string::npos && !ended) {
      char buffer[65536];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        complain(tool, "cannot read standard input");
        return 1;
      }
      if (n == 0) ended = true;
      pending.append(buffer, static_cast<size_t>(n > 0 ? n : 0));
      continue;
    }
    if (end == std::string::npos) end = pending.size();
    std::string line = pending.substr(0, end);
    // Takes the line feed too: "a\nb" with `end` 1 leaves "b". An unterminated last line is erased
    // whole.
    pending.erase(0, end < pending.size() ? end + 1 : pending.size());
    std::vector<char*> words;
    if (!line.empty()) {
      words.push_back(line.data());
      // Tabs become terminators in place: "a\tb" gives "a" and "b", and "a\t" gives "a" and an
      // empty word. The words point into `line`, so they last for this one pass.
      for (char& c : line) {
        if (c != '\t') continue;
        c = '\0';
        words.push_back(&c + 1);
      }
    }
    if (!runCaught(tool, command, context, words)) return 1;
  }
  return 0;
}

}  // namespace vorlin
