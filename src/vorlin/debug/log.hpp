#pragma once
// The log folder, the log file and its sinks.
#include <sys/types.h>

#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/env.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/trace.hpp"

namespace vorlin::debug::root {

inline constexpr size_t kLogFolderCapacity = 1024;
inline constexpr size_t kLogPathCapacity = 1200;
// The log file and the panic file are readable by their owner alone, like
// the session journal.
inline constexpr mode_t kLogFileMode = 0600;

struct LogConfig {
  FixedBytes<kLogFolderCapacity> folder;
  FixedBytes<kLogPathCapacity> logFilePath;    // folder + "vorlin.jsonl"
  FixedBytes<kLogPathCapacity> panicFilePath;  // folder + "last-panic.txt"
  bool json = true;
};

// "json_lines" and "jsonl" select JSON lines, "text" text lines; any other
// value and no value select JSON lines (names compare exactly).
[[nodiscard]] bool logFormatIsJson(std::optional<std::string_view> value) noexcept;

// The folder (VORLIN_LOG_DIR, at most 1024 bytes, else the app's Logs folder
// named by `bundleId`), both file paths and the format. On failure the caller
// logs to standard error only.
[[nodiscard]] Result<LogConfig> resolveLogConfig(EnvMap env, std::string_view bundleId) noexcept;

// Formats `record` (JSON line, or text line of at most 4095 bytes plus a line
// feed), creates the folder and appends the line at the end of the log file
// (a file of the program's own: see WriteFileOptions::ownFile).
[[nodiscard]] Status appendTraceRecord(std::string_view folder, std::string_view logFilePath, bool json,
                                       const TraceRecord& record) noexcept;

// Appends every record to the log file; an append failure is dropped.
struct FileTraceSink {
  FixedBytes<kLogFolderCapacity> folder;
  FixedBytes<kLogPathCapacity> logFilePath;
  bool json = true;

  static Status write(void* context, const TraceRecord* record) noexcept;
  [[nodiscard]] TraceSink sink() noexcept { return {this, &FileTraceSink::write}; }
};

// Calls every sink in order; answers the first error after calling them all.
struct FanoutTraceSink {
  std::span<const TraceSink> sinks{};

  static Status write(void* context, const TraceRecord* record) noexcept;
  [[nodiscard]] TraceSink sink() noexcept { return {this, &FanoutTraceSink::write}; }
};

}  // namespace vorlin::debug::root
