#include "vorlin/automation/server.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vorlin/root/files.hpp"

namespace vorlin::automation::server {
namespace {

constexpr std::string_view kPrefix = "command-";
constexpr std::string_view kSuffix = ".txt";

// Symbolic links and folders never count, so a link cannot smuggle in a file
// from elsewhere. Some file systems leave the type out of the entry.
bool isRegularFile(DIR* dir, const dirent* entry) noexcept {
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode);
}

}  // namespace

std::optional<uint64_t> commandFileNumber(std::string_view name) noexcept {
  if (name.size() < kPrefix.size() + kSuffix.size() + 1) return std::nullopt;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.front() == '_' || digits.back() == '_') return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::string_view> Server::queueHeadName(const Server& server, std::span<char> buffer) noexcept {
  char folder[decltype(server.commandFolder)::kCapacity + 1];
  const auto folderZ = root::pathZ(server.commandFolder.view(), folder);
  if (!folderZ) return std::nullopt;
  DIR* dir = opendir(*folderZ);
  if (dir == nullptr) return std::nullopt;

  const size_t nameLimit = std::min(kMaxCommandFileName, buffer.size());
  bool kept = false;
  uint64_t keptValue = 0;
  size_t keptLength = 0;
  // A read error ends the scan like the end of the folder: whatever was
  // found so far is still a valid answer.
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name, std::strlen(entry->d_name));
    const auto value = commandFileNumber(name);
    if (!value) continue;
    if (!isRegularFile(dir, entry)) continue;
    // Equal numbers keep the first one met; the other runs at a later frame.
    if (kept && *value >= keptValue) continue;
    if (name.size() > nameLimit) continue;
    std::memcpy(buffer.data(), name.data(), name.size());
    kept = true;
    keptValue = *value;
    keptLength = name.size();
  }
  closedir(dir);
  if (!kept) return std::nullopt;
  return std::string_view(buffer.data(), keptLength);
}

}  // namespace vorlin::automation::server
