#pragma once
// Structured trace records, the sinks they go to, and their two line formats.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"

namespace vorlin {

enum class TraceLevel : uint8_t { trace = 0, debug = 1, info = 2, warn = 3, err = 4, fatal = 5 };
enum class TraceKind : uint8_t { event = 0, span_begin = 1, span_end = 2, counter = 3, gauge = 4, frame = 5 };

[[nodiscard]] std::string_view traceLevelName(TraceLevel l) noexcept;
[[nodiscard]] std::string_view traceKindName(TraceKind k) noexcept;

struct TraceValue {
  enum class Tag : uint8_t { string = 0, boolean = 1, i64 = 2, u64 = 3, f64 = 4 };
  Tag tag = Tag::string;
  std::string_view str{};
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;

  static TraceValue ofString(std::string_view s) noexcept { return {.tag = Tag::string, .str = s}; }
  static TraceValue ofBool(bool v) noexcept { return {.tag = Tag::boolean, .b = v}; }
  static TraceValue ofI64(int64_t v) noexcept { return {.tag = Tag::i64, .i = v}; }
  static TraceValue ofU64(uint64_t v) noexcept { return {.tag = Tag::u64, .u = v}; }
  static TraceValue ofF64(double v) noexcept { return {.tag = Tag::f64, .f = v}; }
};

struct TraceField {
  std::string_view key{};
  TraceValue value{};
};

// Built on the stack by its producer and handed by pointer; sinks copy
// nothing they need after write returns.
struct TraceRecord {
  __int128 timestamp = 0;  // wall-clock nanoseconds
  std::string_view name{};
  std::optional<std::string_view> message{};
  std::span<const TraceField> fields{};
  std::optional<uint64_t> span_id{};
  std::optional<uint64_t> parent_span_id{};
  std::optional<uint64_t> duration_ns{};
  std::optional<TraceField> lead{};
  TraceLevel level = TraceLevel::info;
  TraceKind kind = TraceKind::event;
};

struct TraceSink {
  void* context = nullptr;
  Status (*write)(void* context, const TraceRecord* record) = nullptr;

  [[nodiscard]] Status emit(const TraceRecord& r) const noexcept {
    if (write == nullptr) return {};
    return write(context, &r);
  }
};

inline constexpr size_t kTraceLineBound = 4096;

namespace root {

// The text line (without line feed) in `buf`; a line that does not fit is cut
// and ends in "...[truncated]".
[[nodiscard]] std::string_view formatTextBounded(const TraceRecord& r, std::span<char> buf) noexcept;

// The JSON line with its line feed in `buf` (4096 bytes); when the whole line
// does not fit, the short record with "truncated":true. Empty when even that
// does not fit.
[[nodiscard]] std::string_view formatJsonLine(const TraceRecord& r, std::span<char> buf) noexcept;

[[nodiscard]] Status formatFieldValueJson(const TraceValue& v, ByteWriter& w) noexcept;
[[nodiscard]] Status formatFieldValueText(const TraceValue& v, ByteWriter& w) noexcept;

// Writes each record as a text line to standard error; always succeeds.
struct StdoutTraceSink {
  static Status write(void* context, const TraceRecord* record) noexcept;
  [[nodiscard]] TraceSink sink() noexcept { return {this, &StdoutTraceSink::write}; }
};

// Passes nothing on: answers success without calling the inner sink.
struct FilteredTraceSink {
  TraceSink inner{};
  static Status write(void* context, const TraceRecord* record) noexcept;
  [[nodiscard]] TraceSink sink() noexcept { return {this, &FilteredTraceSink::write}; }
};

}  // namespace root
}  // namespace vorlin
