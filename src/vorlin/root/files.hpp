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

// Appends `bytes` (plus a line feed when asked) at the end of `path` in one
// write call on a descriptor opened with O_APPEND, so concurrent writers
// never overwrite each other's lines. The file is created with `mode`.
[[nodiscard]] Status appendToFile(std::string_view path, std::string_view bytes, mode_t mode) noexcept;

// Replaces the whole content of `path` (created or truncated with `mode`).
[[nodiscard]] Status writeWholeFile(std::string_view path, std::string_view bytes, mode_t mode) noexcept;

}  // namespace vorlin::root
