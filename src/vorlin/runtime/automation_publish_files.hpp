#pragma once
// How the files a test driver reads are put into the automation folder:
// paths built whole or refused, each file written under a temporary name
// and renamed over the final one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "vorlin/root/bytes.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::runtime::automation_publish_files {

// Paths are built here and refused whole when they do not fit: a cut path
// would name some other file.
inline constexpr size_t kPathBytes = 256;
inline constexpr std::string_view kTempSuffix = ".tmp";

// A file's final path and the temporary one it is written under.
struct PublishPaths {
  char target[kPathBytes + 1];
  char temp[kPathBytes + 1];
};

// "folder/name" and "folder/name.tmp": NameTooLong when either passes
// kPathBytes, BadPathName for a NUL inside.
[[nodiscard]] inline Status buildPaths(std::string_view folder, std::string_view name, PublishPaths& out) noexcept {
  ByteWriter target(out.target, kPathBytes);
  ByteWriter temp(out.temp, kPathBytes);
  if (!target.write(folder) || !target.write("/") || !target.write(name) || !temp.write(target.view()) ||
      !temp.write(kTempSuffix)) {
    return fail(ErrorName::NameTooLong);
  }
  if (target.view().find('\0') != std::string_view::npos) return fail(ErrorName::BadPathName);
  out.target[target.size()] = '\0';
  out.temp[temp.size()] = '\0';
  return {};
}

// Writes `bytes` whole into the open file descriptor `*context` (an int).
[[nodiscard]] inline Status drainIntoFile(void* context, std::string_view bytes) noexcept {
  if (writeAllFd(*static_cast<const int*>(context), bytes, false)) return {};
  return fail(root::errorFromErrno(errno));
}

// Writes the file under its temporary name through `write` (a TextSink
// writer, or a byte span) and renames it over the final name, so that a
// reader sees the old file or the new one, never half of one. The temporary
// file is removed when anything fails before the rename.
template <class WriteFn>
[[nodiscard]] Status publishFile(const PublishPaths& paths, WriteFn&& write) noexcept {
  const int fd = VORLIN_TRY(root::openRegularFile(
      std::string_view(paths.temp), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  Status written = write(fd);
  if (close(fd) != 0 && written) written = fail(root::errorFromErrno(errno));
  if (written && std::rename(paths.temp, paths.target) != 0) return fail(root::errorFromErrno(errno));
  if (!written) (void)unlink(paths.temp);
  return written;
}

}  // namespace vorlin::runtime::automation_publish_files
