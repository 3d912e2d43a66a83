#pragma once
// The window-state file: where each of the application's windows stood
// (frame, backing scale, a few flags), kept across runs as one small text
// file in the state folder, one line per window:
//
//   .{
//     .windows = .{
//       .{ .id = 1, .label = "main", .title = "Notes", .open = true, ... },
//     },
//   }
//
// The writer rebuilds the whole file on every frame change, merging the
// changed window into the records already there; the runner reads the main
// window's frame from it at start. Nothing here allocates: the caller owns
// every buffer, and parsed texts borrow from the file's bytes or from the
// read buffer's free tail.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::window_state::root {

// One window as the file stores it and as the platform reports a frame
// change. The texts are borrowed.
struct WindowStateRecord {
  uint64_t id = 0;
  std::string_view label;
  std::string_view title;
  float x = 0;
  float y = 0;
  float width = 720;
  float height = 480;
  float scale = 1;
  bool open = true;
  bool focused = false;
  bool maximized = false;
  bool fullscreen = false;
  // Hidden by the hide-on-close policy: a fact of this run only, never
  // written.
  bool hidden = false;
};

// The most records the file keeps; a further window is not written.
inline constexpr size_t kMaxRecords = 16;
// The merging reader's look at the file and the largest text it writes.
inline constexpr size_t kReadBufferBytes = 65536;
inline constexpr size_t kTextBufferBytes = 65536;
// The runner's look at the file at start.
inline constexpr size_t kStartupReadBytes = 8192;

using RecordList = FixedVector<WindowStateRecord, kMaxRecords>;

// ---- writing ----

// One quoted string: tab, line feed, carriage return, quote and backslash as
// \t \n \r \" \\, other bytes below 32 as \x and two lower-case hex digits,
// every other byte (127 and UTF-8 included) unchanged. Only the writer's
// error (WriteFailed) comes back.
[[nodiscard]] Status writeStateString(ByteWriter& w, std::string_view bytes) noexcept;

// The whole file: header, one line per record in order, footer. `hidden`
// is not written.
[[nodiscard]] Status writeStateText(ByteWriter& w, std::span<const WindowStateRecord> records) noexcept;

// ---- reading ----
// Every field is found by the first occurrence of its name (".x", ".open",
// ...) outside quoted strings, then the first "=" after it and the spaces
// after that. The readers never fail: a missing or malformed field is
// absent, and the record takes its default.

// The value of a quoted-string field. A value without escapes is a slice of
// `record`; one with escapes is unescaped into `strings` (nothing is kept
// there when it is absent). A byte below 32, an unknown escape, the end of
// the text or a full `strings` make it absent.
[[nodiscard]] std::optional<std::string_view> parseStringField(std::string_view record, std::string_view name,
                                                               ByteWriter& strings) noexcept;
// The longest run of digits, "-" and "." read whole as a decimal: no
// exponent, "+", "nan" or "inf", and nothing beyond a float's range.
[[nodiscard]] std::optional<float> parseFloatField(std::string_view record, std::string_view name) noexcept;
// "true" (also as the start of a longer word) or "false", lower case only.
[[nodiscard]] std::optional<bool> parseBoolField(std::string_view record, std::string_view name) noexcept;
// The ".id" field's decimal digits; no digit, or more than 64 bits hold,
// gives 0.
[[nodiscard]] uint64_t parseIdField(std::string_view record) noexcept;

// One record whose label the caller has already read, every other field
// from `record` or its default.
[[nodiscard]] WindowStateRecord parseRecord(std::string_view record, std::string_view label,
                                            ByteWriter& strings) noexcept;

// One record found in a file's text: its bytes from "{" to "}" and its
// label (never empty).
struct RecordSpan {
  std::string_view text;
  std::string_view label;
};

// The next record from `pos`, which it moves past the record; nothing when
// the text holds no further one. Records without a label are passed over,
// and a record starts after `pos`: each is found once.
[[nodiscard]] std::optional<RecordSpan> nextRecord(std::string_view text, size_t& pos, ByteWriter& strings) noexcept;

// The text's records parsed in file order until `out` is full.
void readRecords(std::string_view text, ByteWriter& strings, RecordList& out) noexcept;

// ---- the file ----

// Merges `window` into the file at `filePath` (inside `folder`) and writes
// it again: the record with the window's label, else the first with its
// id (not 0), takes its values; with no such record the window is added
// while fewer than kMaxRecords are held. The folder and its parents are
// made first (0777 before the umask). A missing file counts as empty; any
// other open or read error (a folder or a FIFO in the file's place) skips
// the save and comes back. The text goes to a new file beside the old one
// (0666 before the umask), which is synced and renamed over it, so the file
// is always whole. `readBuffer` and `textBuffer` are the caller's work areas.
[[nodiscard]] Status saveWindow(std::string_view folder, std::string_view filePath, const WindowStateRecord& window,
                                std::span<char, kReadBufferBytes> readBuffer,
                                std::span<char, kTextBufferBytes> textBuffer) noexcept;

struct WindowFrame {
  float x = 0;
  float y = 0;
  float width = 720;
  float height = 480;
};

// The frame of the first record labelled exactly "main" within the file's
// first kStartupReadBytes; nothing for a missing or unreadable file, a
// file that is not regular, or no such record.
[[nodiscard]] std::optional<WindowFrame> readMainFrame(std::string_view filePath) noexcept;

}  // namespace vorlin::window_state::root
