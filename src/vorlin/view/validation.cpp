/*
 * Decides whether declared tray menus and application scenes may be used, returning the first
 * broken rule as an error and changing nothing in the declaration. Small label, number and command
 * predicates feed the checks of one view or one chrome item, and validateAppScene runs these over
 * the whole scene. Within a window, the fields of all views are checked before any parent link is
 * followed, because the walk looks parents up by label and needs those labels to be unique. One
 * mark array is shared by the walks of a window.
 */
#include "vorlin/view/validation.hpp"

#include <cmath>

#include "vorlin/platform/types.hpp"
#include "vorlin/view/scene.hpp"

namespace vorlin::runtime::validation {

Status validateTrayMenuItems(std::span<const platform::types::TrayMenuItem> items) noexcept {
  // The cap also bounds the pairwise id search below to 32 * 31 / 2 = 496 comparisons.
  if (items.size() > 32) return fail(ErrorName::InvalidTrayOptions);
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // The size is tested before the NUL scan, so an overlong label that also holds a NUL reports
    // TrayFieldTooLarge.
    if (item.label.size() > 256) return fail(ErrorName::TrayFieldTooLarge);
    if (item.label.find('\0') != std::string_view::npos) return fail(ErrorName::InvalidTrayOptions);
    if (item.command.size() > 128) return fail(ErrorName::TrayFieldTooLarge);
    if (item.command.find('\0') != std::string_view::npos) return fail(ErrorName::InvalidTrayOptions);
    // Id 0 stands for no id and may repeat. With ids 5, 0, 0, 5 the last item fails, as j = 0
    // finds the first 5.
    if (item.itemId != 0) {
      for (size_t j = 0; j < i; ++j) {
        if (items[j].itemId == item.itemId) return fail(ErrorName::InvalidTrayOptions);
      }
    }
    if (!item.command.empty()) {
      if (item.itemId == 0 || item.separator) return fail(ErrorName::InvalidTrayOptions);
      VORLIN_TRY(validateCommandName(item.command));
    }
    if (item.label.empty() && !item.separator) return fail(ErrorName::InvalidTrayOptions);
  }
  return {};
}

}  // namespace vorlin::runtime::validation

// ---------------------------------------------------------------------------
// The application's scene

namespace vorlin::runtime::validation {

namespace {

using E = ErrorName;

// A name a window, view or role may carry: it becomes part of labels that
// paths and bridge messages address, so separators and NUL are out.
bool validLabel(std::string_view s) noexcept {
  // Only the whole strings are refused, so "..." and "a.b" pass. Length is left to the callers.
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s) {
    if (c == '\0' || c == '/' || c == '\\') return false;
  }
  return true;
}

bool hasByte(std::string_view s, char b) noexcept { return s.find(b) != std::string_view::npos; }

// The finite test is needed for positive infinity, which v > 0 alone would accept.
bool positive(float v) noexcept { return std::isfinite(v) && v > 0; }

// The view command rules: the length and the three control bytes are
// command errors, the other refusals name errors.
Status validateSceneCommand(std::string_view command) noexcept {
  if (command.empty() || command.size() > 128) return fail(E::InvalidCommand);
  if (command == "." || command == "..") return fail(E::InvalidName);
  // The first offending byte picks the error: "a/" followed by a line feed gives InvalidName,
  // while "a", a line feed and "/" give InvalidCommand.
  for (char c : command) {
    if (c == '\t' || c == '\n' || c == '\r') return fail(E::InvalidCommand);
    if (c == '\0' || c == '/' || c == '\\') return fail(E::InvalidName);
  }
  return {};
}

Status validateChromeItem(const ShellChromeItem& item) noexcept {
  VORLIN_TRY(validateSceneCommand(item.command));
  if (item.title.empty() || item.title.size() > 128) return fail(E::InvalidName);
  for (char c : item.title) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would read as -61 and be refused as a
    // control byte; as unsigned it is 195 and passes.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return fail(E::InvalidName);
  }
  return validateShellChromeIcon(item.icon);
}

// `index` must be the position of `v` in `views`: duplicates are sought only before it, so a
// repeated label is reported at its later view.
Status validateShellViewFields(const ShellView& v, std::span<const ShellView> views, size_t index) noexcept {
  if (v.label.size() > 64 || !validLabel(v.label)) return fail(E::InvalidName);
  for (size_t j = 0; j < index; ++j) {
    if (views[j].label == v.label) return fail(E::DuplicateView);
  }
  if (v.parent) {
    if (!validLabel(*v.parent)) return fail(E::InvalidName);
    if (*v.parent == v.label) return fail(E::InvalidLayout);
    // The whole list is searched, so a parent may be declared after its child. Loops through two
    // or more views are left to validateShellViewParentAcyclic.
    if (!shellViewIndex(views, *v.parent)) return fail(E::InvalidLayout);
  }
  for (const auto& size : {v.width, v.height, v.maxWidth, v.maxHeight}) {
    if (size && !positive(*size)) return fail(E::InvalidDimension);
  }
  // A minimum may be 0, unlike the sizes above, and may equal the maximum: 100 with 100 passes,
  // 200 with 100 fails. The loop above has already shown a present maximum to be finite.
  if (v.minWidth && (!std::isfinite(*v.minWidth) || *v.minWidth < 0 || (v.maxWidth && *v.minWidth > *v.maxWidth))) {
    return fail(E::InvalidDimension);
  }
  if (v.minHeight &&
      (!std::isfinite(*v.minHeight) || *v.minHeight < 0 || (v.maxHeight && *v.minHeight > *v.maxHeight))) {
    return fail(E::InvalidDimension);
  }
  if (v.role && (v.role->size() > 64 || !validLabel(*v.role))) return fail(E::InvalidName);
  if (v.accessibilityLabel && (v.accessibilityLabel->size() > 256 || hasByte(*v.accessibilityLabel, '\0'))) {
    return fail(E::InvalidName);
  }
  if (v.text && hasByte(*v.text, '\0')) return fail(E::InvalidName);
  if (v.command) VORLIN_TRY(validateSceneCommand(*v.command));
  if (v.url) {
    if (v.kind != ViewKind::webview) return fail(E::InvalidUrl);
    VORLIN_TRY(validateSceneUrl(*v.url));
  }
  // Together with the kind test above, this makes a URL and the webview kind require each other.
  if (v.kind == ViewKind::webview && !v.url) return fail(E::MissingRequiredField);
  if (v.kind != ViewKind::gpu_surface && v.gpuSurface.anyPresent()) return fail(E::InvalidViewKind);
  return {};
}

}  // namespace

Status validateShellChromeIcon(std::string_view name) noexcept {
  if (name.empty()) return {};
  // The limit counts the prefix, so at most 60 bytes can follow "app:".
  if (name.size() > 64) return fail(E::InvalidName);
  if (name.starts_with("app:")) name.remove_prefix(4);
  // A bare "app:" is refused although an empty name is accepted.
  if (name.empty()) return fail(E::InvalidName);
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return fail(E::InvalidName);
  }
  return {};
}

std::optional<size_t> shellViewIndex(std::span<const ShellView> views, std::string_view label) noexcept {
  for (size_t i = 0; i < views.size(); ++i) {
    if (views[i].label == label) return i;
  }
  return std::nullopt;
}

Status validateShellViewParentAcyclic(std::span<const ShellView> views, size_t index,
                                      std::span<uint8_t> marks) noexcept {
  // Marks are indexed by view position, so a shorter span would be written past its end.
  if (index >= views.size() || marks.size() < views.size()) return fail(E::InvalidLayout);
  // Each view has at most one parent, so the walk is a chain: mark it as the
  // current path, then mark the same chain done.
  for (size_t i = index;;) {
    // This chain has joined one that an earlier call followed to its root, so the rest needs no
    // second look.
    if (marks[i] == 2) break;
    // A successful call leaves no 1 behind, so a 1 met here was set by this walk. For views a and
    // b that name each other, the walk marks both and fails on returning to a. After a failure the
    // 1s remain, so the marks must be cleared before reuse.
    if (marks[i] == 1) return fail(E::InvalidLayout);
    marks[i] = 1;
    if (!views[i].parent) break;
    const auto parent = shellViewIndex(views, *views[i].parent);
    if (!parent) return fail(E::InvalidLayout);
    i = *parent;
  }
  // Retraces the chain from its start and stops after a root or at a view already marked 2. For a
  // with parent b and b with parent c, all three end as 2, and later calls for b and c stop at
  // once.
  for (size_t i = index; marks[i] == 1;) {
    marks[i] = 2;
    if (!views[i].parent) break;
    const auto parent = shellViewIndex(views, *views[i].parent);
    if (!parent) break;
    i = *parent;
  }
  return {};
}

Status validateSceneUrl(std::string_view url) noexcept {
  if (url.size() < 7) return fail(E::InvalidUrl);
  const auto badByte = [](char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (!url.starts_with(scheme)) continue;
    const std::string_view rest = url.substr(scheme.size());
    const std::string_view host = rest.substr(0, rest.find('/'));
    if (host.empty()) return fail(E::InvalidUrl);
    for (char c : host) {
      if (badByte(c)) return fail(E::InvalidUrl);
    }
    return {};
  }
  for (std::string_view scheme : {std::string_view("file://"), std::string_view("omber://")}) {
    if (!url.starts_with(scheme)) continue;
    const std::string_view rest = url.substr(scheme.size());
    if (rest.empty()) return fail(E::InvalidUrl);
    for (char c : rest) {
      if (badByte(c)) return fail(E::InvalidUrl);
    }
    return {};
  }
  return fail(E::InvalidUrl);
}

Status validateAppScene(const AppScene& scene) noexcept {
  if (scene.windows.size() > kMaxSceneWindows) return fail(E::InvalidLayout);
  for (size_t w = 0; w < scene.windows.size(); ++w) {
    const ShellWindow& win = scene.windows[w];
    if (!validLabel(win.label)) return fail(E::InvalidName);
    if (win.title && !validLabel(*win.title)) return fail(E::InvalidName);
    if (!positive(win.width) || !positive(win.height)) return fail(E::InvalidDimension);
    // Keeps the view count within the mark array declared below.
    if (win.views.size() > kMaxShellViews) return fail(E::InvalidLayout);
    for (size_t v = 0; v < win.views.size(); ++v) VORLIN_TRY(validateShellViewFields(win.views[v], win.views, v));
    // Zeroed afresh for each window, since the positions refer to that window's views, but kept
    // across its walks so that finished chains are not followed again.
    uint8_t marks[kMaxShellViews]{};
    for (size_t v = 0; v < win.views.size(); ++v) {
      VORLIN_TRY(validateShellViewParentAcyclic(win.views, v, marks));
    }
    for (size_t e = 0; e < w; ++e) {
      if (scene.windows[e].label == win.label) return fail(E::DuplicateWindow);
    }
  }
  const size_t items = scene.chromeItems.size();
  // A scene may have no chrome items at all; the minimum applies only once there is one.
  if (items != 0 && (items < kMinChromeItems || items > kMaxChromeItems)) return fail(E::InvalidLayout);
  for (size_t i = 0; i < items; ++i) {
    VORLIN_TRY(validateChromeItem(scene.chromeItems[i]));
    for (size_t j = 0; j < i; ++j) {
      if (scene.chromeItems[j].command == scene.chromeItems[i].command) return fail(E::DuplicateCommand);
    }
  }
  // The action is allowed without any items, and its command must differ from all of theirs.
  if (scene.chromeAction) {
    VORLIN_TRY(validateChromeItem(*scene.chromeAction));
    for (const ShellChromeItem& item : scene.chromeItems) {
      if (item.command == scene.chromeAction->command) return fail(E::DuplicateCommand);
    }
  }
  return {};
}

}  // namespace vorlin::runtime::validation
