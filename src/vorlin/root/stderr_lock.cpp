/*
 * Sends bytes and an optional line feed to a descriptor as one gathered write, without first
 * copying them into a joint buffer. The two standard error writers share one function-local mutex
 * and differ only in whether they wait for it.
 */
#include "vorlin/root/stderr_lock.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace vorlin {

std::mutex& stderrLock() noexcept {
  static std::mutex m;
  return m;
}

bool writeAllFd(int fd, std::string_view bytes, bool lineFeed) noexcept {
  static const char lf = '\n';
  iovec iov[2];
  int n = 0;
  if (!bytes.empty()) iov[n++] = {const_cast<char*>(bytes.data()), bytes.size()};
  if (lineFeed) iov[n++] = {const_cast<char*>(&lf), 1};
  int first = 0;
  while (first < n) {
    const ssize_t w = writev(fd, iov + first, n - first);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t done = static_cast<size_t>(w);
    // Skips entries written in full, then trims the one cut short: for 5 bytes and a line feed, a
    // result of 3 leaves 2 bytes and the line feed.
    while (first < n && done >= iov[first].iov_len) {
      done -= iov[first].iov_len;
      ++first;
    }
    if (first < n) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
      iov[first].iov_len -= done;
    }
  }
  return true;
}

void writeStderrLine(std::string_view line) noexcept {
  std::lock_guard<std::mutex> g(stderrLock());
  (void)writeAllFd(STDERR_FILENO, line, true);
}

void writeStderrLineNoBlock(std::string_view line) noexcept {
  std::unique_lock<std::mutex> g(stderrLock(), std::try_to_lock);
  (void)writeAllFd(STDERR_FILENO, line, true);
}

}  // namespace vorlin
