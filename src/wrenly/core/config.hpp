#pragma once
// The settings file "settings.json": the settings record with its defaults,
// the byte-exact writer (twelve lines, two-space indentation, a fixed key
// order), the reader with its types and validation, and the hotkey text both
// use ("Ctrl+Alt+Space", "RightAlt").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"
#include "wrenly/core/hotkey.hpp"
#include "wrenly/core/text.hpp"

namespace wrenly::core::config {

struct Settings {
  text::Text<24> installId{};
  text::Text<8> language{};  // empty: detect
  hotkey::Hotkey hotkey = hotkey::kInitialHotkey;
  uint32_t maxRecordingSeconds = 90;  // 0 means 90
  bool onboarded = false;
  bool cleanupEnabled = true;
  bool restoreClipboard = true;
  bool launchAtLogin = false;
  bool keepAudio = false;
  bool keepHistory = false;
};

// The modifier prefixes "Ctrl+", "Alt+", "Shift+", "Super+" (each when its
// bit is set, in that order) and the key's name ("None" for code 0); at most
// 64 bytes, the name cut at a character boundary when the prefixes leave
// less room.
using HotkeyText = text::Text<64>;
[[nodiscard]] HotkeyText hotkeyText(const hotkey::Hotkey& k) noexcept;
// The reader's grammar: trimmed, "+"-separated modifier words (any letter
// case: shift; ctrl, control; alt, opt, option; cmd, command, super, meta,
// win) and a key name (any letter case; the single modifier keys with their
// Control/Option/Command aliases, which take no modifier word). None for
// text the grammar refuses, "none" included.
[[nodiscard]] std::optional<hotkey::Hotkey> parseHotkeyText(std::string_view text) noexcept;

// One member line: two spaces, the quoted key, ": ", the value, then ","
// (always for strings; when `more` for booleans) and a line feed. Strings
// follow the standard JSON escaping (\b \t \n \f \r, other bytes below 0x20
// as \u00xx in lower case, everything else unchanged).
[[nodiscard]] vorlin::Status writeString(vorlin::ByteWriter& w, std::string_view key,
                                         std::string_view value) noexcept;
[[nodiscard]] vorlin::Status writeBool(vorlin::ByteWriter& w, std::string_view key, bool value,
                                       bool more) noexcept;

// The whole file, in the writer's exact shape. WriteFailed when it does not
// fit (the app's buffer is 4096 bytes).
[[nodiscard]] vorlin::Status serialize(const Settings& s, vorlin::ByteWriter& w) noexcept;

// Reading the file's content: `unreadable` when it is not JSON or its root
// is no object (the settings are then the defaults); else the defaults with
// each present key of the right type and value taken, from the key's first
// member. Members of other names are checked as JSON and let go, however
// long or deeply nested. `scratch` is the reader's arena (the app's JSON
// scratch area), which holds its stack and one string at a time.
enum class ReadOutcome : uint8_t { read = 0, unreadable = 1 };
struct ReadResult {
  Settings settings{};
  ReadOutcome outcome = ReadOutcome::read;
};
[[nodiscard]] ReadResult parse(std::string_view content, std::span<uint8_t> scratch) noexcept;

}  // namespace wrenly::core::config
