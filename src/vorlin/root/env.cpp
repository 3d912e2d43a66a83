/*
 * Views the process environment in place and finds variables by scanning its entries. Values are
 * not copied: they point into the entries' own strings and hold only while those stay unchanged.
 */
#include "vorlin/root/env.hpp"

#include <unistd.h>  // environ

#include <cstring>

namespace vorlin::debug::root {

EnvMap processEnvMap() noexcept {
  if (environ == nullptr) return {};
  size_t n = 0;
  while (environ[n] != nullptr) ++n;
  return {environ, n};
}

std::optional<std::string_view> envLookup(EnvMap env, std::string_view name) noexcept {
  for (const char* entry : env) {
    if (entry == nullptr) continue;
    const std::string_view e(entry);
    // The size test keeps the index in range. For "HOME", "HOMEX=1" fails at the 'X', while
    // "HOME=" matches and gives an empty value, not nothing.
    if (e.size() > name.size() && e[name.size()] == '=' && e.substr(0, name.size()) == name) {
      return e.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

FolderEnv envFromMap(EnvMap env) noexcept {
  FolderEnv f;
  f.HOME = envLookup(env, "HOME");
  f.XDG_CONFIG_HOME = envLookup(env, "XDG_CONFIG_HOME");
  f.XDG_CACHE_HOME = envLookup(env, "XDG_CACHE_HOME");
  f.XDG_DATA_HOME = envLookup(env, "XDG_DATA_HOME");
  f.XDG_STATE_HOME = envLookup(env, "XDG_STATE_HOME");
  f.LOCALAPPDATA = envLookup(env, "LOCALAPPDATA");
  f.APPDATA = envLookup(env, "APPDATA");
  f.TEMP = envLookup(env, "TEMP");
  f.TMP = envLookup(env, "TMP");
  f.TMPDIR = envLookup(env, "TMPDIR");
  return f;
}

}  // namespace vorlin::debug::root
