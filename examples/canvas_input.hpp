#pragma once
// The canvas tool's reading of an input file, shared by its commands.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "vorlin/root/files.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::canvas_input {

// The whole file, read up to one byte past `maxBytes`, the largest input
// its reader takes (which then refuses it). The open never waits: a FIFO, a
// device or a folder is refused.
[[nodiscard]] inline Result<std::string> readInputFile(std::string_view path, size_t maxBytes) {
  const int fd = VORLIN_TRY(root::openRegularFile(path, O_RDONLY, 0));
  std::string bytes;
  Status status{};
  char buf[65536];
  while (bytes.size() <= maxBytes) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) status = fail(root::errorFromErrno(errno));
    if (r <= 0) break;
    bytes.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  if (!status) return fail(status.error());
  return bytes;
}

}  // namespace vorlin::canvas_input
