#pragma once
// Small POSIX file helpers shared by logging, panic capture and effects.
#include <sys/types.h>

#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::root {

// The error name of an errno value.
[[nodiscard]] ErrorName errorFromErrno(int err) noexcept;

// Creates a folder and its parents with `mode`; existing folders are fine.
[[nodiscard]] Status makePath(std::string_view path, mode_t mode) noexcept;

// Copies `path` into `buf` with a terminating NUL; NameTooLong when it does not fit,
// BadPathName when it holds a NUL byte.
[[nodiscard]] Result<const char*> pathZ(std::string_view path, std::span<char> buf) noexcept;

// Opens `path` with `flags` (plus O_CLOEXEC; `mode` for a file it creates)
// only when it is a regular file, and never waits in the open: it is made
// with O_NONBLOCK, which is cleared once fstat has shown a regular file. A
// FIFO (whose plain open would wait for its other end for ever), a device, a
// socket or a folder is refused with InputOutput, the error of a failed
// file read or write (a folder opened for writing fails first, with IsDir);
// with O_NOFOLLOW in `flags` a symbolic link at the path is refused with
// SymLinkLoop.
[[nodiscard]] Result<int> openRegularFile(std::string_view path, int flags, mode_t mode) noexcept;

struct WriteFileOptions {
  // Appends in one write call on a descriptor opened with O_APPEND, so
  // concurrent writers never overwrite each other's lines; else the whole
  // content is replaced.
  bool append = false;
  // The permission bits of a file the write creates.
  mode_t mode = 0666;
  // A file of the program's own, such as its log: a symbolic link at the
  // path is refused instead of followed, anything but a regular file is
  // refused without blocking (openRegularFile), and an existing file whose
  // permission bits reach beyond `mode` is narrowed to it before the write.
  bool ownFile = false;
};

// Writes `bytes` to `path` as `options` say.
[[nodiscard]] Status writeFile(std::string_view path, std::string_view bytes, const WriteFileOptions& options) noexcept;

}  // namespace vorlin::root
