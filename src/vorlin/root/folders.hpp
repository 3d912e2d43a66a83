#pragma once
// Per-app folders under the user's home folder.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/env.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::root {

enum class FolderKind : uint8_t { config = 0, cache = 1, data = 2, state = 3, logs = 4 };

struct FolderRequest {
  std::string_view name;  // the app's folder name (the bundle identifier)
  std::optional<std::string_view> part1{};
  std::optional<std::string_view> part2{};
};

// The folder path in `out`. Errors: InvalidAppName (a name or part that is
// empty, "." or "..", or holds NUL, "/" or "\"), MissingHome, NoSpaceLeft.
// Kind values 5 to 7 resolve like config. Nothing is created.
[[nodiscard]] Result<std::string_view> resolveOne(const FolderRequest& request, const debug::root::FolderEnv& env,
                                                  uint8_t kind, std::span<char> out) noexcept;

// Joins a folder and a file name with "/" unless the folder already ends in
// it; an empty folder gives the bare name. NoSpaceLeft when it does not fit.
[[nodiscard]] Result<std::string_view> joinPath(std::string_view folder, std::string_view name,
                                                std::span<char> out) noexcept;

}  // namespace vorlin::root
