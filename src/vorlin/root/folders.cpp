/*
 * Builds paths as text in the caller's buffer, piece by piece, stopping at the first piece that
 * does not fit. Names are checked before the home folder, so a bad name is reported even when HOME
 * is missing too. joinPath checks nothing and copies its name as given.
 */
#include "vorlin/root/folders.hpp"

#include "vorlin/root/fixed.hpp"

namespace vorlin::root {
namespace {

// Keeps a name to a single path component, so it can neither climb out of its folder nor add
// levels.
bool validName(std::string_view n) noexcept {
  if (n.empty() || n == "." || n == "..") return false;
  for (char c : n) {
    if (c == '\0' || c == '/' || c == '\\') return false;
  }
  return true;
}

// Only the low three bits count: 9 & 7 is 1, so kind 9 lands in Caches.
std::string_view kindPart(uint8_t kind) noexcept {
  switch (kind & 7) {
    case 1: return "Library/Caches/";
    case 2:
    case 3: return "Library/Application Support/";
    case 4: return "Library/Logs/";
    default: return "Library/Preferences/";
  }
}

Status put(ByteWriter& w, std::string_view s) noexcept {
  if (!w.write(s)) return fail(ErrorName::NoSpaceLeft);
  return {};
}

}  // namespace

Result<std::string_view> resolveOne(const FolderRequest& request, const debug::root::FolderEnv& env, uint8_t kind,
                                    std::span<char> out) noexcept {
  if (!validName(request.name)) return fail(ErrorName::InvalidAppName);
  if (request.part1 && !validName(*request.part1)) return fail(ErrorName::InvalidAppName);
  if (request.part2 && !validName(*request.part2)) return fail(ErrorName::InvalidAppName);
  if (!env.HOME) return fail(ErrorName::MissingHome);
  const std::string_view home = *env.HOME;
  ByteWriter w(out);
  VORLIN_TRY(put(w, home));
  if (!home.empty() && home.back() != '/') VORLIN_TRY(put(w, "/"));
  VORLIN_TRY(put(w, kindPart(kind)));
  VORLIN_TRY(put(w, request.name));
  // State shares data's base folder and sits below the app's own: ".../Application
  // Support/<name>/State".
  if ((kind & 7) == 3) VORLIN_TRY(put(w, "/State"));
  return w.view();
}

Result<std::string_view> joinPath(std::string_view folder, std::string_view name, std::span<char> out) noexcept {
  ByteWriter w(out);
  VORLIN_TRY(put(w, folder));
  if (!folder.empty() && folder.back() != '/') VORLIN_TRY(put(w, "/"));
  VORLIN_TRY(put(w, name));
  return w.view();
}

}  // namespace vorlin::root
