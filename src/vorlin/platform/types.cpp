/*
 * Turns the lists of the platform header into lookups and checks the values that pass through the
 * platform record. Names and slot tests are expanded from the same macro lists as the enums and
 * the slot fields, so an index means the same thing in each. Feature support comes from the
 * platform's own query or, without one, from the filled slots. The validators stop at the first
 * broken rule and return its error; shortcuts and menu items share one key check. Nothing here
 * keeps state between calls.
 */
#include "vorlin/platform/types.hpp"

#include <uriparser/Uri.h>

#include <array>
#include <bit>
#include <cstring>

namespace vorlin::platform::types {

// Each name table is generated from its enum's list, indexed by value.
#define VORLIN_PLATFORM_NAME_ROW(name) #name,

// The bound check makes a value cast from outside the enum give an empty name instead of reading
// past the table. The three lookups below work the same way.
std::string_view platformFeatureName(PlatformFeature f) noexcept {
  static constexpr std::string_view kNames[] = {VORLIN_PLATFORM_FEATURES(VORLIN_PLATFORM_NAME_ROW)};
  const auto i = static_cast<size_t>(f);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

std::string_view windowSourceKindName(WindowSourceKind k) noexcept {
  static constexpr std::string_view kNames[] = {VORLIN_WINDOW_SOURCE_KINDS(VORLIN_PLATFORM_NAME_ROW)};
  const auto i = static_cast<size_t>(k);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

std::string_view viewKindName(ViewKind k) noexcept {
  static constexpr std::string_view kNames[] = {VORLIN_VIEW_KINDS(VORLIN_PLATFORM_NAME_ROW)};
  const auto i = static_cast<size_t>(k);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

std::string_view platformEventKindName(PlatformEventKind k) noexcept {
  static constexpr std::string_view kNames[] = {VORLIN_PLATFORM_EVENT_KINDS(VORLIN_PLATFORM_NAME_ROW)};
  const auto i = static_cast<size_t>(k);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

#undef VORLIN_PLATFORM_NAME_ROW

// The switch is generated with one case per slot and tests each pointer by its member name, so the
// struct is never indexed as if it were an array.
bool PlatformServices::filled(int index) const noexcept {
  switch (index) {
#define VORLIN_SLOT_FILLED(i, name, ...) \
  case i: return name != nullptr;
    VORLIN_PLATFORM_SLOTS(VORLIN_SLOT_FILLED)
#undef VORLIN_SLOT_FILLED
    default: return false;
  }
}

std::string_view PlatformServices::slotName(int index) noexcept {
  switch (index) {
#define VORLIN_SLOT_NAME(i, name, ...) \
  case i: return #name;
    VORLIN_PLATFORM_SLOTS(VORLIN_SLOT_NAME)
#undef VORLIN_SLOT_NAME
    default: return {};
  }
}

namespace {
// Folds only A to Z by hand, so the result does not depend on the locale and bytes above 127 must
// match exactly.
bool asciiIEquals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// The URL is judged before the slot, so a bad URL reports InvalidVideoOptions even where the
// platform has no videoLoadUrl. A URL of 1024 bytes is still accepted, one of 1025 is not.
Status PlatformServices::videoLoadUrlChecked(Text url, uint64_t token, const MediaSurfaceBinding& binding) const noexcept {
  if (url.empty()) return fail(ErrorName::InvalidVideoOptions);
  if (url.size() > 1024) return fail(ErrorName::VideoPathTooLarge);
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS) {
    return fail(ErrorName::InvalidVideoOptions);
  }
  // The view points into the parsed range. A relative reference such as "a/b" has no scheme: both
  // pointers are null, the view is empty, and the null test on the next line refuses it.
  const std::string_view scheme(uri.scheme.first, static_cast<size_t>(uri.scheme.afterLast - uri.scheme.first));
  const bool web = uri.scheme.first != nullptr && (asciiIEquals(scheme, "http") || asciiIEquals(scheme, "https"));
  // Freed before the result is tested, so the refusing and the accepting path both release what
  // the parser allocated. `scheme` is not used after this.
  uriFreeUriMembersA(&uri);
  if (!web) return fail(ErrorName::InvalidVideoOptions);
  if (videoLoadUrl == nullptr) return fail(ErrorName::UnsupportedService);
  return videoLoadUrl(context, url, token, binding);
}

bool Platform::supports(PlatformFeature feature) const noexcept {
  // The platform's query is final: when it answers false, filled slots do not change that.
  if (supportsFeature != nullptr) return supportsFeature(context, feature);
  const PlatformServices& s = services;
  using F = PlatformFeature;
  // Features that need a pair or set of calls to be useful test all of their slots, as the
  // clipboard and credentials do; for dialogs, recent documents and the main web view one filled
  // slot is enough.
  switch (feature) {
    case F::main_webview: return s.loadWebView != nullptr || s.loadWindowWebView != nullptr;
    case F::child_webviews: return s.createWebView != nullptr;
    case F::native_views:
    case F::native_control_commands: return s.createView != nullptr;
    case F::menus: return s.configureMenus != nullptr;
    case F::tray: return s.createTray != nullptr;
    case F::shortcuts: return s.configureShortcuts != nullptr;
    case F::dialogs:
      return s.showOpenDialog != nullptr || s.showSaveDialog != nullptr || s.showMessageDialog != nullptr;
    case F::clipboard_text: return s.readClipboard != nullptr && s.writeClipboard != nullptr;
    case F::clipboard_rich_data: return s.readClipboardData != nullptr && s.writeClipboardData != nullptr;
    case F::open_url: return s.openExternalUrl != nullptr;
    case F::reveal_path: return s.revealPath != nullptr;
    case F::notifications: return s.showNotification != nullptr;
    case F::recent_documents: return s.addRecentDocument != nullptr || s.clearRecentDocuments != nullptr;
    case F::credentials:
      return s.setCredential != nullptr && s.getCredential != nullptr && s.deleteCredential != nullptr;
    case F::gpu_surface_scroll_drivers: return s.setGpuSurfaceScrollDrivers != nullptr;
    case F::context_menus: return s.showContextMenu != nullptr;
    case F::view_surface_adoption: return s.adoptViewSurface != nullptr;
    case F::audio_playback: return s.audioLoad != nullptr;
    case F::audio_streaming: return s.audioLoadUrl != nullptr;
    case F::video_playback: return s.videoLoad != nullptr;
    // No slot decides these, so only the platform's own query can report them. For example,
    // gpu_surfaces stays false here even when the present slots are filled.
    case F::file_drops:
    case F::app_activation_events:
    case F::gpu_surfaces:
    case F::audio_spectrum:
    case F::window_hide_on_close: return false;
  }
  return false;
}

void setPrimarySurfaceDefaults(uint64_t words[8], float width, float height, float scale) noexcept {
  words[0] = 1;
  words[1] = 0;
  // Each float's bits go into the low half of its word and the high half is zero: a scale of 1.0
  // is stored as 0x3F800000, not as the integer 1.
  words[2] = std::bit_cast<uint32_t>(width);
  words[3] = std::bit_cast<uint32_t>(height);
  words[4] = std::bit_cast<uint32_t>(scale);
  words[5] = words[6] = words[7] = 0;
}

// ---------------------------------------------------------------------------
// Declaration validation

namespace {

constexpr std::array<std::string_view, 27> kNamedKeys = {
    "escape", "enter", "tab", "space", "backspace", "arrowleft", "arrowright", "arrowup", "arrowdown",
    "delete", "home",  "end", "pageup", "pagedown", "insert",   "f1",         "f2",      "f3",
    "f4",     "f5",    "f6",  "f7",     "f8",       "f9",       "f10",        "f11",     "f12"};

bool isSingleCharacterKey(char c) noexcept {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  // strchr also finds the terminating NUL of its string, so '\0' has to be ruled out separately.
  return std::strchr("',-./;=[\\]`", c) != nullptr && c != '\0';
}

bool forbiddenIdByte(char c) noexcept {
  return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '\\';
}

// One byte must be a listed character; anything longer must be a named key in any letter case. So
// "F5" passes without modifiers, "s" passes only with one, and a single non-ASCII character, being
// several bytes in UTF-8, fails as an unknown name.
bool keyPasses(Text key, const Modifiers& m) noexcept {
  if (key.empty() || key.size() > 32) return false;
  if (key.size() == 1) {
    if (!isSingleCharacterKey(key[0])) return false;
  } else {
    bool named = false;
    for (std::string_view n : kNamedKeys) {
      if (n.size() == key.size() && asciiIEquals(n, key)) {
        named = true;
        break;
      }
    }
    if (!named) return false;
  }
  if (!m.any() && shortcutRequiresModifier(key)) return false;
  return true;
}

}  // namespace

Status validateCommandName(std::string_view name) noexcept {
  if (name.empty() || name.size() > 128) return fail(ErrorName::InvalidCommand);
  if (name == "." || name == "..") return fail(ErrorName::InvalidCommand);
  for (char c : name) {
    if (forbiddenIdByte(c)) return fail(ErrorName::InvalidCommand);
  }
  return {};
}

// Answers true for any one-byte key, valid or not; keyPasses checks the character before it asks.
// Named keys outside this list, such as "escape" or the arrows, may stand alone.
bool shortcutRequiresModifier(Text key) noexcept {
  if (key.size() == 1) return true;
  return asciiIEquals(key, "tab") || asciiIEquals(key, "space") || asciiIEquals(key, "enter") ||
         asciiIEquals(key, "backspace");
}

// The id follows the rules of a command name but with a limit of 64 bytes instead of 128, and each
// failure, in id or key, gives the same error.
Status validateShortcut(const ShortcutDeclaration& s) noexcept {
  if (s.id.empty() || s.id.size() > 64) return fail(ErrorName::InvalidShortcut);
  if (s.id == "." || s.id == "..") return fail(ErrorName::InvalidShortcut);
  for (char c : s.id) {
    if (forbiddenIdByte(c)) return fail(ErrorName::InvalidShortcut);
  }
  if (!keyPasses(s.key, s.modifiers)) return fail(ErrorName::InvalidShortcut);
  return {};
}

Status validateMenus(std::span<const MenuDeclaration> menus) noexcept {
  if (menus.size() > 16) return fail(ErrorName::InvalidMenuOptions);
  size_t total = 0;
  for (const MenuDeclaration& menu : menus) {
    if (menu.title.empty() || menu.title.size() > 64) return fail(ErrorName::InvalidMenuOptions);
    // The limit of 128 covers all menus together and counts separators. With menus of 100 and 29
    // items the total reaches 129, and the second menu is refused before its items are looked at.
    total += menu.items.size();
    if (total > 128) return fail(ErrorName::InvalidMenuOptions);
    for (const MenuItem& item : menu.items) {
      // A separator is exempt from the label, command and key rules, though it was counted above.
      if (item.separator) continue;
      if (item.label.empty() || item.label.size() > 128) return fail(ErrorName::InvalidMenuOptions);
      VORLIN_TRY(validateCommandName(item.command));
      // An empty key means no key equivalent and must skip keyPasses, which refuses empty keys. A
      // bad key reports InvalidShortcut, not InvalidMenuOptions.
      if (!item.key.empty() && !keyPasses(item.key, item.modifiers)) return fail(ErrorName::InvalidShortcut);
    }
  }
  return {};
}

}  // namespace vorlin::platform::types
