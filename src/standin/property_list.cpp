/*
 * Builds XML property lists in memory, replaces files atomically, and looks up the home folder and
 * the executable's path. The XML side checks the texts first, then runs one generator twice, to
 * measure and to write. The file side builds its paths in fixed buffers, fills a temporary file,
 * and renames it only after its data is synced and it has closed without error. The two sides are
 * independent: writeXml returns bytes, and writing them to disk is a separate call.
 */
#include "standin/property_list.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::standin::property_list {

namespace {

// Counts the bytes of the document on the first pass and writes them on the
// second, so the text is allocated once at its size.
struct Sink {
  char* at = nullptr;  // null while counting
  size_t size = 0;

  void put(std::string_view s) noexcept {
    if (at != nullptr) std::memcpy(at + size, s.data(), s.size());
    size += s.size();
  }
  void tabs(int n) noexcept {
    for (int i = 0; i < n; ++i) put("\t");
  }
};

// Valid UTF-8 whose every character XML 1.0 can carry: no control
// characters but tab, line feed and carriage return, and no U+FFFE or
// U+FFFF (surrogates are no valid UTF-8 already).
bool isCarriable(std::string_view text) noexcept {
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::announcedLength(static_cast<uint8_t>(text[i]));
    // A sequence cut short by the end of the text is refused here, before substr would quietly
    // shorten it.
    if (n > text.size() - i) return false;
    const auto cp = utf8::decode(text.substr(i, n));
    if (!cp) return false;
    const char32_t c = *cp;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    i += n;
  }
  return true;
}

// Copies unescaped stretches whole, with run marking where the current one starts: "a<b" goes out
// as "a", "&lt;" and "b".
void escaped(Sink& sink, std::string_view text) noexcept {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      // A reader turns a raw carriage return into a line feed; the
      // character reference keeps it.
      case '\r':
        entity = "&#13;";
        break;
      default:
        continue;
    }
    sink.put(text.substr(run, i - run));
    sink.put(entity);
    run = i + 1;
  }
  sink.put(text.substr(run));
}

// Only the text is escaped; the name goes out as it is, so it must be a plain element name.
void element(Sink& sink, int depth, std::string_view name, std::string_view text) noexcept {
  sink.tabs(depth);
  sink.put("<");
  sink.put(name);
  sink.put(">");
  escaped(sink, text);
  sink.put("</");
  sink.put(name);
  sink.put(">\n");
}

// Runs once to count and once to write, so its output must depend on the entries alone. Anything
// that differed between the passes would make the second miss the size allocated from the first.
void document(Sink& sink, std::span<const Entry> entries) noexcept {
  sink.put(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n");
  if (entries.empty()) {
    sink.put("<dict/>\n</plist>\n");
    return;
  }
  sink.put("<dict>\n");
  for (const Entry& e : entries) {
    element(sink, 1, "key", e.key);
    switch (e.value.kind) {
      case Value::Kind::string:
        element(sink, 1, "string", e.value.text);
        break;
      case Value::Kind::boolean:
        sink.put(e.value.flag ? "\t<true/>\n" : "\t<false/>\n");
        break;
      case Value::Kind::stringArray:
        if (e.value.items.empty()) {
          sink.put("\t<array/>\n");
          break;
        }
        sink.put("\t<array>\n");
        for (std::string_view item : e.value.items) element(sink, 2, "string", item);
        sink.put("\t</array>\n");
        break;
    }
  }
  sink.put("</dict>\n</plist>\n");
}

// Looks only at the field that the value's kind selects, the same one document writes, so
// leftovers in the other fields do not matter.
bool entriesCarriable(std::span<const Entry> entries) noexcept {
  for (const Entry& e : entries) {
    if (!isCarriable(e.key)) return false;
    switch (e.value.kind) {
      case Value::Kind::string:
        if (!isCarriable(e.value.text)) return false;
        break;
      case Value::Kind::boolean:
        break;
      case Value::Kind::stringArray:
        for (std::string_view item : e.value.items) {
          if (!isCarriable(item)) return false;
        }
        break;
    }
  }
  return true;
}

// Shared by all threads, so two writers in this process never build the same temporary name at
// once.
std::atomic<uint64_t> gTempCounter{0};

bool appendNumber(char* buf, size_t cap, size_t& len, uint64_t n) noexcept {
  // The largest 64-bit value has 20 digits, so the conversion always fits.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  return appendTerminated(buf, cap, len, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

}  // namespace

bool writeXml(std::span<const Entry> entries, OwnedBytes& out) noexcept {
  if (!entriesCarriable(entries)) return false;
  // The size is never 0, even without entries, because the header is always written.
  Sink counting;
  document(counting, entries);
  char* text = static_cast<char*>(std::malloc(counting.size));
  if (text == nullptr) return false;
  Sink writing{text, 0};
  document(writing, entries);
  const bool ok = out.assign(std::string_view(text, writing.size));
  std::free(text);
  return ok;
}

bool writeFileAtomically(std::string_view path, std::string_view bytes) noexcept {
  // The system calls below stop at the first NUL, so a path holding one would name a different
  // file.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const size_t slash = path.rfind('/');
  // The folder keeps its trailing slash: "a/b.plist" splits into "a/" and "b.plist", and "/x" into
  // "/" and "x". A bare name gets ".", and the slash is added when the temporary name is built.
  const std::string_view folder = slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return false;

  char target[4096];
  size_t targetLen = 0;
  target[0] = '\0';
  if (!appendTerminated(target, sizeof target, targetLen, path)) return false;

  // The new file goes beside the old one, in the same file system, so the
  // rename replaces it in one step. Its name is hidden and unique to this
  // process and attempt; O_EXCL never reuses someone else's file.
  char temp[4096];
  int fd = -1;
  // For "a/b.plist" in process 42 the first name may be "a/.b.plist.42.0.tmp". Only a name already
  // taken is retried, with the next counter value; other errors end the write at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    size_t len = 0;
    temp[0] = '\0';
    if (!appendTerminated(temp, sizeof temp, len, folder) ||
        (slash == std::string_view::npos && !appendTerminated(temp, sizeof temp, len, "/")) ||
        !appendTerminated(temp, sizeof temp, len, ".") || !appendTerminated(temp, sizeof temp, len, name) ||
        !appendTerminated(temp, sizeof temp, len, ".") ||
        !appendNumber(temp, sizeof temp, len, static_cast<uint64_t>(getpid())) ||
        !appendTerminated(temp, sizeof temp, len, ".") ||
        !appendNumber(temp, sizeof temp, len, gTempCounter.fetch_add(1)) ||
        !appendTerminated(temp, sizeof temp, len, ".tmp")) {
      return false;
    }
    fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  // 0644 whatever the umask: a launch agent's file is read by the system.
  bool ok = fchmod(fd, 0644) == 0 && vorlin::writeAllFd(fd, bytes, false) && fsync(fd) == 0;
  // The close comes first in the expression so that it runs even after a failed step, and its own
  // error counts too.
  ok = ::close(fd) == 0 && ok;
  // Renaming only after the sync keeps a crash from leaving the path on a file whose data never
  // reached the disk.
  if (ok) ok = ::rename(temp, target) == 0;
  if (!ok) {
    ::unlink(temp);
    return false;
  }
  // Make the rename itself durable; the file is in place already, so a
  // folder that cannot be synced does not undo the write.
  char dir[4096];
  size_t dirLen = 0;
  dir[0] = '\0';
  if (appendTerminated(dir, sizeof dir, dirLen, folder)) {
    const int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      (void)fsync(dfd);
      ::close(dfd);
    }
  }
  return true;
}

bool appendTerminated(char* buf, size_t cap, size_t& len, std::string_view s) noexcept {
  // Needs len < cap on entry, or the subtraction wraps. One byte is kept for the terminator: with
  // cap 8 and len 5, two bytes fit and three are refused, leaving the buffer unchanged.
  if (s.size() >= cap - len) return false;
  std::memcpy(buf + len, s.data(), s.size());
  len += s.size();
  buf[len] = '\0';
  return true;
}

bool homeFolder(OwnedBytes& out) noexcept {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return out.assign(std::string_view(home));

  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, so a fixed first size stands in.
  size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 16384;
  for (;;) {
    char* buf = static_cast<char*>(std::malloc(size));
    if (buf == nullptr) return false;
    passwd entry{};
    passwd* found = nullptr;
    const int err = getpwuid_r(getuid(), &entry, buf, size, &found);
    // Too small a buffer is doubled and tried again until it has reached 1 MiB; after that ERANGE
    // counts as failure.
    if (err == ERANGE && size < (1u << 20)) {
      std::free(buf);
      size *= 2;
      continue;
    }
    // The folder's string lies inside buf, so it must be used before the free below.
    const bool ok = err == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/' &&
                    out.assign(std::string_view(found->pw_dir));
    std::free(buf);
    return ok;
  }
}

bool mainExecutablePath(OwnedBytes& out) noexcept {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
  // shortened path and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  return out.assign(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace vorlin::standin::property_list
