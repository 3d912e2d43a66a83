/*
 * Works out file paths and install ids as fixed-size texts, with failure returned as an empty
 * text. appFile() resolves and creates a folder, then fileIn() joins the name; drawInstallId()
 * collects random bytes, installIdFrom() maps them to characters, and startupInstallId() holds the
 * id stored at start.
 */
#include "wrenly/main/locations.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>

#include <cerrno>

#include "vorlin/root/files.hpp"
#include "vorlin/root/folders.hpp"

namespace wrenly::main {

PathText fileIn(std::string_view folder, std::string_view name) noexcept {
  PathText out{};
  char joined[kPathBytes];
  if (const auto path = vorlin::root::joinPath(folder, name, joined)) out.set(*path);
  return out;
}

PathText appFile(const vorlin::debug::root::FolderEnv& env, uint8_t kind, std::string_view name) noexcept {
  char buffer[kPathBytes];
  const auto folder = vorlin::root::resolveOne({kAppId}, env, kind, buffer);
  if (!folder) return {};
  if (!folder->empty()) (void)vorlin::root::makePath(*folder, 0777);
  return fileIn(*folder, name);
}

PathText executablePath() noexcept {
  PathText out{};
  char resolved[PATH_MAX];
  if (::realpath("/proc/self/exe", resolved) == nullptr) return out;
  const std::string_view path(resolved);
  // PATH_MAX is larger than kPathBytes, so realpath can succeed with a path too long for `out`.
  if (path.size() <= kPathBytes) out.set(path);
  return out;
}

Text<kInstallIdLength> installIdFrom(std::span<const uint8_t, kInstallIdLength> random) noexcept {
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  char id[kInstallIdLength];
  // Byte 35 gives '9', and byte 36 wraps round to 'a'.
  for (size_t i = 0; i < kInstallIdLength; ++i) id[i] = kAlphabet[random[i] % kAlphabet.size()];
  Text<kInstallIdLength> out{};
  // `id` has no terminating zero, so its length is passed.
  out.set(std::string_view(id, kInstallIdLength));
  return out;
}

Text<kInstallIdLength> drawInstallId() noexcept {
  uint8_t random[kInstallIdLength];
  size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    // A signal can interrupt the call before it delivers anything; what was already collected
    // stays.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<size_t>(n);
  }
  return installIdFrom(random);
}

Text<kInstallIdLength>& startupInstallId() noexcept {
  static Text<kInstallIdLength> id{};
  return id;
}

}  // namespace wrenly::main
