#pragma once
// Checks of declarations: command names, status-item menus and the
// application's scene.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct AppScene;
struct ShellView;
}

namespace vorlin::runtime::validation {

// Command names are checked where menus are declared, in the platform's types.
using platform::types::validateCommandName;

// At most 32 items; labels (≤ 256 bytes) and commands (≤ 128 bytes) without
// NUL; distinct non-zero ids; a command needs an id and no separator; an item
// needs a label or the separator flag.
[[nodiscard]] Status validateTrayMenuItems(std::span<const platform::types::TrayMenuItem> items) noexcept;

// A window chrome icon: empty, or at most 64 bytes that after an optional
// "app:" prefix are one or more of a-z, 0-9, "_" and "-". Error: InvalidName.
[[nodiscard]] Status validateShellChromeIcon(std::string_view name) noexcept;

// The first shell view with this label.
[[nodiscard]] std::optional<size_t> shellViewIndex(std::span<const ShellView> views, std::string_view label) noexcept;

// Follows the parent links from views[index] with one mark per view (0 not
// seen, 1 on the current path, 2 done); a loop or a parent that no view has
// is InvalidLayout. `marks` holds at least one entry per view.
[[nodiscard]] Status validateShellViewParentAcyclic(std::span<const ShellView> views, size_t index,
                                                    std::span<uint8_t> marks) noexcept;

// A URL a scene view may declare: http(s) with a host, or file/omber with a
// path, with no NUL, tab, line feed, carriage return or space where it
// matters. Error: InvalidUrl.
[[nodiscard]] Status validateSceneUrl(std::string_view url) noexcept;

// Every rule of an application's scene, in a fixed order; the first failure
// is the result: windows in order (each with its views, their parents and its
// label against the earlier windows), then the chrome items and action.
[[nodiscard]] Status validateAppScene(const AppScene& scene) noexcept;

}  // namespace vorlin::runtime::validation
