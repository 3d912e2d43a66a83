#pragma once
// The automation server record: where a test driver drops its command files
// and how long an unfinished one may wait before it is thrown away.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"

namespace vorlin::automation::server {

// Command file names are at most this long; longer ones are never chosen.
inline constexpr size_t kMaxCommandFileName = 64;

struct Server {
  // An unfinished command file whose modification time is at least this old
  // is deleted without being run.
  __int128 staleAgeNs = 0;
  // Relative paths resolve against the process's current directory.
  FixedBytes<1024> commandFolder;
  // Stands in for a missing window title in what the driver reads.
  FixedBytes<128> label;

  // The lowest-numbered waiting "command-<digits>.txt" regular file
  // (underscores may separate digits), copied into `buffer`. Every problem
  // reads as "nothing waiting": the watcher and the intake only need to know
  // whether there is work, and a broken folder is no work.
  [[nodiscard]] static std::optional<std::string_view> queueHeadName(const Server& server,
                                                                     std::span<char> buffer) noexcept;
};

// The numeric value of a command file name, or nothing when the name does not
// follow the rule (exposed for its edge cases).
[[nodiscard]] std::optional<uint64_t> commandFileNumber(std::string_view name) noexcept;

}  // namespace vorlin::automation::server
