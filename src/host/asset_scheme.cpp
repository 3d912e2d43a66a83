/*
 * Answers a URL request with a whole file from a configured folder plus its MIME type. configure()
 * fixes the root, entry and fallback flag, and serve() reads them for each request. serve() takes
 * the decoded path, drops leading slashes, checks the components, then chooses between the named
 * file and the entry. The chosen path goes through readWholeRegularFile() and then
 * assetMimeType(), so bytes and type belong to the same path. A refused path or a failed read
 * comes back as an error code in the response.
 */
#include "host/asset_scheme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlin::host {
namespace {

constexpr std::string_view kDefaultEntry = "index.html";

struct MimeRow {
  std::string_view extension;
  std::string_view type;
};

constexpr MimeRow kMimeTypes[] = {
    {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},      {"webp", "image/webp"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},       {"otf", "font/otf"},
    {"wasm", "application/wasm"},
};

std::string workingFolder() noexcept {
  char buffer[4096];
  // When getcwd fails, for example because the path does not fit the buffer, "." still names the
  // working folder for later system calls.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

// `base` and `rest` with one "/" between them.
std::string joinPath(std::string_view base, std::string_view rest) noexcept {
  std::string joined(base);
  // The empty test must come first, because back() on an empty string is undefined. "/srv" and
  // "/srv/" both give "/srv/a.js" for "a.js".
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += rest;
  return joined;
}

// False when a non-empty component is "." or "..", or any byte is a
// backslash or a NUL (a decoded "%00" would otherwise cut the file name
// short at the system call).
bool relativePathAllowed(std::string_view rest) noexcept {
  if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound includes rest.size(), so a trailing "/" yields one last empty component, which
  // passes. For "a/../b" the components are "a" and then "..", which refuses the path; a name such
  // as "..a" passes because the whole component is compared.
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view component = rest.substr(start, end - start);
    if (component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

bool isExistingFile(const std::string& path) noexcept {
  struct stat st {};
  // Only folders are excluded here. A FIFO therefore counts as existing, gets no fallback, and is
  // then refused by readWholeRegularFile().
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string_view assetMimeType(std::string_view filePath) noexcept {
  const size_t slash = filePath.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? filePath : filePath.substr(slash + 1);
  // Searching the last component alone keeps a dotted folder from counting: "v1.2/readme" has no
  // extension.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = name.substr(dot + 1);
  for (const MimeRow& row : kMimeTypes) {
    // Equal sizes make row.extension[i] valid in the loop below. Only the path's letters are
    // lowered, so table entries must be written in lower case.
    if (row.extension.size() != extension.size()) continue;
    bool same = true;
    for (size_t i = 0; i < extension.size() && same; ++i) {
      char c = extension[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == row.extension[i];
    }
    if (same) return row.type;
  }
  return "application/octet-stream";
}

bool readWholeRegularFile(const char* path, std::unique_ptr<uint8_t[]>& bytes, size_t& count) noexcept {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  // The check uses the open descriptor, not the path, so it describes the very file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return false;
  }
  // One byte more than the size told, to see a file that grew meanwhile.
  size_t capacity = static_cast<size_t>(st.st_size) + 1;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
  size_t used = 0;
  // A 10-byte file gets 11 bytes of room: one read returns 10, the next returns 0 and ends the
  // loop without growing. If the file grew and filled all 11, the buffer doubles to 22. An empty
  // file succeeds with a count of 0, and a failed allocation skips the loop.
  while (buffer != nullptr) {
    if (used == capacity) {
      const size_t grown = capacity * 2;
      std::unique_ptr<uint8_t[]> next(new (std::nothrow) uint8_t[grown]);
      if (next == nullptr) {
        buffer.reset();
        break;
      }
      std::memcpy(next.get(), buffer.get(), used);
      buffer = std::move(next);
      capacity = grown;
    }
    const ssize_t n = ::read(fd, buffer.get() + used, capacity - used);
    // A signal interrupted the read before it delivered data, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      buffer.reset();
      break;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  if (buffer == nullptr) return false;
  // The outputs are assigned on success alone; after a failure the caller's values are unchanged.
  bytes = std::move(buffer);
  count = used;
  return true;
}

void AssetSchemeHandler::configure(std::string_view root, std::string_view entry, bool spaFallback) noexcept {
  // There is no application bundle here, so no resources folder: every
  // relative root is taken from the working folder, existing or not.
  if (root.empty() || root == ".") {
    root_ = workingFolder();
  } else if (root.front() == '/') {
    root_ = root;
  } else {
    root_ = joinPath(workingFolder(), root);
  }
  entry_ = entry.empty() ? kDefaultEntry : entry;
  spaFallback_ = spaFallback;
}

AssetResponse AssetSchemeHandler::serve(const UrlParts* url) const noexcept {
  AssetResponse response;
  if (url == nullptr) {
    response.error = kUrlErrorBadUrl;
    return response;
  }
  // Host, query and fragment play no part: every host maps to the root.
  const std::optional<std::string> decoded = percentDecodedPath(url->path);
  const std::string_view path = decoded ? std::string_view(*decoded) : std::string_view(url->path);
  const std::string_view entry = entry_.empty() ? kDefaultEntry : std::string_view(entry_);
  // `rest` is a view into `decoded` or the URL's own path, so both must outlive its use below.
  std::string_view rest = path;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string filePath;
  if (rest.empty()) {
    filePath = joinPath(root_, entry);
  } else {
    // The check runs on the same text that is joined to the root, after decoding, so an encoded
    // separator or dot cannot appear later.
    if (!relativePathAllowed(rest)) {
      response.error = kUrlErrorBadUrl;
      return response;
    }
    filePath = joinPath(root_, rest);
    // With the fallback on, "settings" without such a file gets the entry, and so does a folder.
    // With it off, both end in the file error below.
    if (spaFallback_ && !isExistingFile(filePath)) filePath = joinPath(root_, entry);
  }
  if (!readWholeRegularFile(filePath.c_str(), response.bytes, response.byteCount)) {
    response.error = kUrlErrorFileDoesNotExist;
    return response;
  }
  // The type follows the file chosen, not the request: a route answered with "index.html" is
  // "text/html".
  response.mimeType = assetMimeType(filePath);
  return response;
}

}  // namespace vorlin::host
