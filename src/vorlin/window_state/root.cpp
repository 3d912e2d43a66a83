#include "vorlin/window_state/root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "vorlin/root/files.hpp"
#include "vorlin/root/json.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::window_state::root {

namespace {

constexpr size_t npos = std::string_view::npos;

// Just past the "=" that follows the first `name` outside quoted strings,
// and past the spaces after it; npos when the field is absent. Names inside
// strings are passed over so that a title holding ".x = 900" cannot move the
// window.
size_t valueStart(std::string_view record, std::string_view name) noexcept {
  bool inString = false;
  size_t at = npos;
  for (size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (record.substr(i).starts_with(name)) {
      at = i;
      break;
    }
  }
  if (at == npos) return npos;
  const size_t eq = record.find('=', at + name.size());
  if (eq == npos) return npos;
  size_t p = eq + 1;
  while (p < record.size() && record[p] == ' ') ++p;
  return p;
}

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte an escape letter stands for, or -1 ("x" is handled apart).
int simpleEscape(char c) noexcept {
  switch (c) {
    case '\\':
      return '\\';
    case '"':
      return '"';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return -1;
  }
}

Status writeBool(ByteWriter& w, bool v) noexcept { return w.write(v ? "true" : "false"); }

// A float as the shortest decimal that reads back the same. A platform never
// reports a NaN or an infinite frame, but one that did must not leave "nan"
// in the file: the reader would not take it back, so the field's default is
// written instead, which is what the reader would have made of it.
Status writeNumber(ByteWriter& w, float v, float fallback) noexcept {
  char buf[vorlin::root::kMaxF32TextBytes];
  return w.write(vorlin::root::finiteF32Text(std::isfinite(v) ? v : fallback, buf));
}

// Reads the start of the file at `path` into `buf`: until its end or until
// `buf` is full. A missing file reads as empty; anything else that is not a
// readable regular file is an error (the open never waits on a FIFO).
Result<size_t> readStart(std::string_view path, std::span<char> buf) noexcept {
  auto fd = vorlin::root::openRegularFile(path, O_RDONLY, 0);
  if (!fd) {
    if (fd.error() == ErrorName::FileNotFound) return size_t{0};
    return fail(fd.error());
  }
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = read(*fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(*fd);
      return fail(vorlin::root::errorFromErrno(err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(*fd);
  return got;
}

// Replaces the file at `path` with `bytes` through a new file beside it,
// synced before it is renamed over the old one: a crash or a full disk
// leaves either the old file or the new one, never a cut one. The new file
// sits next to the target (its path plus a suffix), so the rename never
// crosses file systems.
Status replaceFile(std::string_view path, std::string_view bytes) noexcept {
  char target[4096];
  const char* targetZ = VORLIN_TRY(vorlin::root::pathZ(path, target));
  // Unique within the process by the counter and between processes by the
  // pid; a name left by a crashed run is stepped over.
  static std::atomic<uint32_t> counter{0};
  char temp[4096];
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[48];
    char* p = suffix;
    std::memcpy(p, ".tmp-", 5);
    p += 5;
    p = std::to_chars(p, suffix + sizeof suffix, static_cast<long>(getpid())).ptr;
    *p++ = '-';
    p = std::to_chars(p, suffix + sizeof suffix, counter.fetch_add(1, std::memory_order_relaxed)).ptr;
    const size_t suffixLen = static_cast<size_t>(p - suffix);
    if (path.size() + suffixLen + 1 > sizeof temp) return fail(ErrorName::NameTooLong);
    std::memcpy(temp, path.data(), path.size());
    std::memcpy(temp + path.size(), suffix, suffixLen);
    temp[path.size() + suffixLen] = '\0';
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(vorlin::root::errorFromErrno(errno));
  }
  if (fd < 0) return fail(ErrorName::PathAlreadyExists);
  int err = 0;
  if (!writeAllFd(fd, bytes, false) || fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && rename(temp, targetZ) != 0) err = errno;
  if (err != 0) {
    unlink(temp);
    return fail(vorlin::root::errorFromErrno(err));
  }
  return {};
}

}  // namespace

Status writeStateString(ByteWriter& w, std::string_view bytes) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  VORLIN_TRY(w.writeByte('"'));
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    char esc[4] = {'\\', 0, 0, 0};
    size_t escLen = 2;
    switch (c) {
      case '\t':
        esc[1] = 't';
        break;
      case '\n':
        esc[1] = 'n';
        break;
      case '\r':
        esc[1] = 'r';
        break;
      case '"':
        esc[1] = '"';
        break;
      case '\\':
        esc[1] = '\\';
        break;
      default:
        if (c >= 32) continue;
        esc[1] = 'x';
        esc[2] = kHex[c >> 4];
        esc[3] = kHex[c & 15];
        escLen = 4;
    }
    VORLIN_TRY(w.write(bytes.substr(run, i - run)));
    VORLIN_TRY(w.write(std::string_view(esc, escLen)));
    run = i + 1;
  }
  VORLIN_TRY(w.write(bytes.substr(run)));
  return w.writeByte('"');
}

Status writeStateText(ByteWriter& w, std::span<const WindowStateRecord> records) noexcept {
  constexpr WindowStateRecord kDefaults{};
  VORLIN_TRY(w.write(".{\n  .windows = .{\n"));
  for (const WindowStateRecord& r : records) {
    VORLIN_TRY(w.write("    .{ .id = "));
    VORLIN_TRY(w.writeDecimal(r.id));
    VORLIN_TRY(w.write(", .label = "));
    VORLIN_TRY(writeStateString(w, r.label));
    VORLIN_TRY(w.write(", .title = "));
    VORLIN_TRY(writeStateString(w, r.title));
    VORLIN_TRY(w.write(", .open = "));
    VORLIN_TRY(writeBool(w, r.open));
    VORLIN_TRY(w.write(", .focused = "));
    VORLIN_TRY(writeBool(w, r.focused));
    VORLIN_TRY(w.write(", .x = "));
    VORLIN_TRY(writeNumber(w, r.x, kDefaults.x));
    VORLIN_TRY(w.write(", .y = "));
    VORLIN_TRY(writeNumber(w, r.y, kDefaults.y));
    VORLIN_TRY(w.write(", .width = "));
    VORLIN_TRY(writeNumber(w, r.width, kDefaults.width));
    VORLIN_TRY(w.write(", .height = "));
    VORLIN_TRY(writeNumber(w, r.height, kDefaults.height));
    VORLIN_TRY(w.write(", .scale = "));
    VORLIN_TRY(writeNumber(w, r.scale, kDefaults.scale));
    VORLIN_TRY(w.write(", .maximized = "));
    VORLIN_TRY(writeBool(w, r.maximized));
    VORLIN_TRY(w.write(", .fullscreen = "));
    VORLIN_TRY(writeBool(w, r.fullscreen));
    VORLIN_TRY(w.write(" },\n"));
  }
  return w.write("  },\n}\n");
}

std::optional<std::string_view> parseStringField(std::string_view record, std::string_view name,
                                                 ByteWriter& strings) noexcept {
  const size_t p = valueStart(record, name);
  if (p == npos) return std::nullopt;
  const size_t quote = record.find('"', p);
  if (quote == npos) return std::nullopt;
  const size_t start = quote + 1;
  // First pass: find the end and check every escape.
  bool escaped = false;
  size_t i = start;
  for (;;) {
    if (i >= record.size()) return std::nullopt;
    const auto c = static_cast<uint8_t>(record[i]);
    if (c == '"') break;
    if (c < 32) return std::nullopt;
    if (c != '\\') {
      ++i;
      continue;
    }
    if (i + 1 >= record.size()) return std::nullopt;
    const char e = record[i + 1];
    if (e == 'x') {
      if (i + 3 >= record.size() || hexValue(record[i + 2]) < 0 || hexValue(record[i + 3]) < 0) return std::nullopt;
      i += 4;
    } else if (simpleEscape(e) >= 0) {
      i += 2;
    } else {
      return std::nullopt;
    }
    escaped = true;
  }
  const std::string_view raw = record.substr(start, i - start);
  if (!escaped) return raw;
  // Second pass: unescape into the caller's buffer.
  const size_t mark = strings.size();
  for (size_t j = 0; j < raw.size();) {
    int b = static_cast<uint8_t>(raw[j]);
    size_t step = 1;
    if (raw[j] == '\\') {
      if (raw[j + 1] == 'x') {
        b = hexValue(raw[j + 2]) * 16 + hexValue(raw[j + 3]);
        step = 4;
      } else {
        b = simpleEscape(raw[j + 1]);
        step = 2;
      }
    }
    if (!strings.writeByte(static_cast<uint8_t>(b))) {
      strings.truncate(mark);
      return std::nullopt;
    }
    j += step;
  }
  return strings.view().substr(mark);
}

std::optional<float> parseFloatField(std::string_view record, std::string_view name) noexcept {
  const size_t p = valueStart(record, name);
  if (p == npos) return std::nullopt;
  size_t end = p;
  while (end < record.size() &&
         ((record[end] >= '0' && record[end] <= '9') || record[end] == '-' || record[end] == '.')) {
    ++end;
  }
  if (end == p) return std::nullopt;
  float v = 0;
  const auto r = std::from_chars(record.data() + p, record.data() + end, v, std::chars_format::fixed);
  // The whole run must be the number; a value beyond a float's range (which
  // from_chars refuses) is no frame either.
  if (r.ec != std::errc{} || r.ptr != record.data() + end) return std::nullopt;
  return v;
}

std::optional<bool> parseBoolField(std::string_view record, std::string_view name) noexcept {
  const size_t p = valueStart(record, name);
  if (p == npos || record.size() - p < 4) return std::nullopt;
  const std::string_view rest = record.substr(p);
  if (rest.starts_with("true")) return true;
  if (rest.starts_with("false")) return false;
  return std::nullopt;
}

uint64_t parseIdField(std::string_view record) noexcept {
  const size_t p = valueStart(record, ".id");
  if (p == npos) return 0;
  uint64_t v = 0;
  size_t i = p;
  for (; i < record.size() && record[i] >= '0' && record[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(record[i] - '0');
    if (v > (UINT64_MAX - digit) / 10) return 0;
    v = v * 10 + digit;
  }
  return v;
}

WindowStateRecord parseRecord(std::string_view record, std::string_view label, ByteWriter& strings) noexcept {
  WindowStateRecord r;
  r.id = parseIdField(record);
  r.label = label;
  r.title = parseStringField(record, ".title", strings).value_or(std::string_view{});
  r.open = parseBoolField(record, ".open").value_or(true);
  r.focused = parseBoolField(record, ".focused").value_or(false);
  r.x = parseFloatField(record, ".x").value_or(0.0f);
  r.y = parseFloatField(record, ".y").value_or(0.0f);
  r.width = parseFloatField(record, ".width").value_or(720.0f);
  r.height = parseFloatField(record, ".height").value_or(480.0f);
  r.scale = parseFloatField(record, ".scale").value_or(1.0f);
  r.maximized = parseBoolField(record, ".maximized").value_or(false);
  r.fullscreen = parseBoolField(record, ".fullscreen").value_or(false);
  r.hidden = false;
  return r;
}

std::optional<RecordSpan> nextRecord(std::string_view text, size_t& pos, ByteWriter& strings) noexcept {
  constexpr std::string_view kLabel = ".label";
  while (pos < text.size()) {
    const size_t at = text.find(kLabel, pos);
    if (at == npos || at == 0) break;
    const size_t open = text.rfind('{', at - 1);
    if (open == npos) break;
    // A "{" before where the search resumed belongs to a record already
    // read or passed over (a stray ".label" after its "}" leads back to it):
    // that name starts no record, or the record would be read once per such
    // name.
    if (open < pos) {
      pos = at + kLabel.size();
      continue;
    }
    // The record closes at the first "}" outside its quoted strings.
    bool inString = false;
    size_t close = npos;
    for (size_t i = open; i < text.size(); ++i) {
      const char c = text[i];
      if (inString) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '}') {
        close = i;
        break;
      }
    }
    if (close == npos) break;
    // Text such as "{ } .label" closes before the name it was found by: the
    // search then goes on past that name, or it would find it for ever.
    pos = close > at ? close : at + kLabel.size();
    const RecordSpan found{text.substr(open, close - open + 1), {}};
    const size_t mark = strings.size();
    const auto label = parseStringField(found.text, kLabel, strings);
    if (!label || label->empty()) {
      strings.truncate(mark);
      continue;
    }
    return RecordSpan{found.text, *label};
  }
  pos = text.size();
  return std::nullopt;
}

void readRecords(std::string_view text, ByteWriter& strings, RecordList& out) noexcept {
  size_t pos = 0;
  while (!out.full()) {
    const auto found = nextRecord(text, pos, strings);
    if (!found) return;
    (void)out.push(parseRecord(found->text, found->label, strings));
  }
}

Status saveWindow(std::string_view folder, std::string_view filePath, const WindowStateRecord& window,
                  std::span<char, kReadBufferBytes> readBuffer, std::span<char, kTextBufferBytes> textBuffer) noexcept {
  // A window without a label has no key to be found by again.
  if (window.label.empty()) return {};
  VORLIN_TRY(vorlin::root::makePath(folder, 0777));
  const size_t got = VORLIN_TRY(readStart(filePath, readBuffer));
  const std::string_view text(readBuffer.data(), got);
  // Unescaped texts go to what the file left free of the read buffer.
  ByteWriter strings(readBuffer.data() + got, readBuffer.size() - got);
  RecordList records;
  readRecords(text, strings, records);

  bool merged = false;
  for (WindowStateRecord& r : records) {
    if (r.label == window.label || (window.id != 0 && r.id == window.id)) {
      r = window;
      merged = true;
      break;
    }
  }
  // With the list full the window goes unrecorded; the others are kept.
  if (!merged) (void)records.push(window);

  ByteWriter out(textBuffer);
  VORLIN_TRY(writeStateText(out, records.span()));
  return replaceFile(filePath, out.view());
}

std::optional<WindowFrame> readMainFrame(std::string_view filePath) noexcept {
  char buf[kStartupReadBytes];
  const auto got = readStart(filePath, buf);
  if (!got) return std::nullopt;
  const std::string_view text(buf, *got);
  ByteWriter strings(buf + *got, sizeof buf - *got);
  size_t pos = 0;
  while (const auto found = nextRecord(text, pos, strings)) {
    if (found->label != "main") continue;
    const WindowStateRecord r = parseRecord(found->text, found->label, strings);
    return WindowFrame{r.x, r.y, r.width, r.height};
  }
  return std::nullopt;
}

}  // namespace vorlin::window_state::root
