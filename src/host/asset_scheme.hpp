#pragma once
// The app asset scheme: a window's web views load the application's front
// end from a folder on disk under "omber://app/…". A request maps to a file
// under the root; a client-side route (no such file) falls back to the entry
// file; the answer is the whole file with a MIME type by its extension.
// Every request is answered whole inside the call. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/url_parts.hpp"

namespace vorlin::host {

// The URL-loading error codes a failed request answers with.
inline constexpr int32_t kUrlErrorBadUrl = -1000;
inline constexpr int32_t kUrlErrorFileDoesNotExist = -1100;

// The answer to one request: on success the MIME type and the file's bytes
// (expected length = byteCount), else the error code.
struct AssetResponse {
  int32_t error = 0;  // 0, kUrlErrorBadUrl or kUrlErrorFileDoesNotExist
  std::string_view mimeType;
  std::unique_ptr<uint8_t[]> bytes;
  size_t byteCount = 0;
  [[nodiscard]] bool ok() const noexcept { return error == 0; }
  [[nodiscard]] uint64_t expectedLength() const noexcept { return byteCount; }
};

// The MIME type of a file path by its extension (compared in lower case):
// "application/octet-stream" for an unknown one or none.
[[nodiscard]] std::string_view assetMimeType(std::string_view filePath) noexcept;

class AssetSchemeHandler {
 public:
  // An empty root, the entry "index.html", the fallback on.
  AssetSchemeHandler() noexcept = default;

  // Replaces all three. The root becomes a folder path: empty or "." is the
  // working folder, an absolute path stays, a relative one is joined to the
  // working folder. An empty entry is "index.html".
  void configure(std::string_view root, std::string_view entry, bool spaFallback) noexcept;

  // The answer to a request for `url` (null: a request without URL).
  [[nodiscard]] AssetResponse serve(const UrlParts* url) const noexcept;

  [[nodiscard]] std::string_view rootPath() const noexcept { return root_; }
  [[nodiscard]] std::string_view entryPath() const noexcept { return entry_; }
  [[nodiscard]] bool spaFallback() const noexcept { return spaFallback_; }

 private:
  std::string root_;
  std::string entry_ = "index.html";
  bool spaFallback_ = true;
};

// The whole of a regular file, read without blocking on special files (a
// FIFO, a device): false when it cannot be opened, is not a regular file or
// cannot be read.
[[nodiscard]] bool readWholeRegularFile(const char* path, std::unique_ptr<uint8_t[]>& bytes, size_t& count) noexcept;

}  // namespace vorlin::host
