#pragma once
// The folder environment read from the process environment.
#include <optional>
#include <span>
#include <string_view>

namespace vorlin::debug::root {

// An environment map: "NAME=value" entries, as the process environment holds them.
using EnvMap = std::span<const char* const>;

// The process's own environment.
[[nodiscard]] EnvMap processEnvMap() noexcept;

// The value of `name` (exact, case-sensitive); nothing when it is not set.
[[nodiscard]] std::optional<std::string_view> envLookup(EnvMap env, std::string_view name) noexcept;

struct FolderEnv {
  std::optional<std::string_view> HOME;
  std::optional<std::string_view> XDG_CONFIG_HOME;
  std::optional<std::string_view> XDG_CACHE_HOME;
  std::optional<std::string_view> XDG_DATA_HOME;
  std::optional<std::string_view> XDG_STATE_HOME;
  std::optional<std::string_view> LOCALAPPDATA;
  std::optional<std::string_view> APPDATA;
  std::optional<std::string_view> TEMP;
  std::optional<std::string_view> TMP;
  std::optional<std::string_view> TMPDIR;
};

// Looks up the ten folder variables; never fails.
[[nodiscard]] FolderEnv envFromMap(EnvMap env) noexcept;

}  // namespace vorlin::debug::root
