#pragma once
// The journal's blob store: bytes too large for a journal record (image
// sources, pseudo-terminal output) live as files named by their content's
// hash in a folder beside the journal. A blob is written through a partial
// file and a rename, so no reader ever sees half of one, and every read is
// checked against its name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime::session_blobs {

using BlobHash = std::array<uint8_t, 16>;
using BlobName = std::array<char, 32>;

inline constexpr size_t kMaxBlobBytes = 0x140000;
inline constexpr size_t kBlobDirCapacity = 1024;
inline constexpr size_t kBlobPathCapacity = 1072;
inline constexpr size_t kPartialPathCapacity = 1104;
inline constexpr size_t kCompareChunkBytes = 4096;
// Blobs may hold clipboard text and service answers: owner only.
inline constexpr unsigned kBlobFileMode = 0600;
inline constexpr unsigned kBlobDirMode = 0700;

// The first 16 bytes of the SHA-256 digest of `bytes`, in digest order.
[[nodiscard]] Result<BlobHash> hashBytes(std::span<const uint8_t> bytes) noexcept;
// 32 lowercase hexadecimal characters, high nibble first.
[[nodiscard]] BlobName hexName(const BlobHash& hash) noexcept;

// The blob folder of a journal path: its folder part as spelled (trailing
// slashes ignored; "." without one) and "/blobs". NameTooLong when the
// result does not fit 1 to 1024 bytes.
[[nodiscard]] Status blobDirFor(std::string_view journalPath, std::span<char, kBlobDirCapacity> out,
                                size_t& length) noexcept;

enum class Probe : uint8_t { absent, identical, differs };

struct DirBlobStore {
  uint64_t dirLength = 0;
  char dir[kBlobDirCapacity]{};

  [[nodiscard]] std::string_view directory() const noexcept { return {dir, static_cast<size_t>(dirLength)}; }

  // Stores one blob under `hash` (which the caller computed with hashBytes).
  [[nodiscard]] Status write(const BlobHash& hash, std::span<const uint8_t> bytes) noexcept;
  // Reads and verifies one blob into `buffer`; the answer is the part of
  // the buffer that holds it.
  [[nodiscard]] Result<std::span<uint8_t>> read(const BlobHash& hash, std::span<uint8_t> buffer) noexcept;

  // Erased forms for the recorder's blob sink and the replay's blob reader.
  [[nodiscard]] static Status writeErased(void* store, const uint8_t* hash, const uint8_t* bytes,
                                          size_t length) noexcept;
  [[nodiscard]] static Result<std::span<uint8_t>> readErased(void* store, const uint8_t* hash, uint8_t* buffer,
                                                             size_t capacity) noexcept;

  // Compares the file at `blobPath` (NUL-terminated) with `bytes`.
  [[nodiscard]] Probe probeExisting(const char* blobPath, std::span<const uint8_t> bytes) const noexcept;
  // Renames the partial file onto the blob path; a lost race against an
  // identical blob counts as success. The partial file never outlives it.
  [[nodiscard]] Status installPartial(const char* partialPath, const char* blobPath,
                                      std::span<const uint8_t> bytes) const noexcept;

 private:
  [[nodiscard]] Result<const char*> blobPath(const BlobHash& hash, std::span<char, kBlobPathCapacity> buf) const noexcept;
};

// Fills a store in place for the blob folder of `journalPath`.
[[nodiscard]] Status initStore(DirBlobStore& store, std::string_view journalPath) noexcept;

}  // namespace vorlin::runtime::session_blobs
