#include "wrenly/core/config.hpp"

#include <iterator>
#include <limits>

#include "vorlin/root/json_reader.hpp"

namespace wrenly::core::config {

namespace json = vorlin::json;

namespace {

using vorlin::ByteWriter;
using vorlin::Status;

Status writeKey(ByteWriter& w, std::string_view key) noexcept {
  if (auto st = w.write("  \""); !st) return st;
  if (auto st = w.write(key); !st) return st;
  return w.write("\": ");
}

Status writeQuoted(ByteWriter& w, std::string_view value) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  if (auto st = w.writeByte('"'); !st) return st;
  size_t run = 0;  // bytes copied as they are, written in one go
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<uint8_t>(value[i]);
    char esc[6] = {'\\', 0, 0, 0, 0, 0};
    size_t len = 2;
    switch (c) {
      case '"':
        esc[1] = '"';
        break;
      case '\\':
        esc[1] = '\\';
        break;
      case '\b':
        esc[1] = 'b';
        break;
      case '\t':
        esc[1] = 't';
        break;
      case '\n':
        esc[1] = 'n';
        break;
      case '\f':
        esc[1] = 'f';
        break;
      case '\r':
        esc[1] = 'r';
        break;
      default:
        if (c >= 0x20) {
          ++run;
          continue;
        }
        esc[1] = 'u';
        esc[2] = '0';
        esc[3] = '0';
        esc[4] = kHex[c >> 4];
        esc[5] = kHex[c & 15];
        len = 6;
    }
    if (auto st = w.write(value.substr(i - run, run)); !st) return st;
    run = 0;
    if (auto st = w.write(std::string_view(esc, len)); !st) return st;
  }
  if (auto st = w.write(value.substr(value.size() - run, run)); !st) return st;
  return w.writeByte('"');
}

// The keys the reader takes, each from its first member in the file.
constexpr std::string_view kKeys[] = {
    "onboarded",         "install_id",      "language",   "cleanup_enabled", "hotkey", "max_recording_seconds",
    "restore_clipboard", "launch_at_login", "keep_audio", "keep_history"};

struct Reading {
  Settings settings;
  bool seen[std::size(kKeys)] = {};
};

bool* boolSetting(Settings& s, std::string_view key) noexcept {
  if (key == "onboarded") return &s.onboarded;
  if (key == "cleanup_enabled") return &s.cleanupEnabled;
  if (key == "restore_clipboard") return &s.restoreClipboard;
  if (key == "launch_at_login") return &s.launchAtLogin;
  if (key == "keep_audio") return &s.keepAudio;
  if (key == "keep_history") return &s.keepHistory;
  return nullptr;
}

// One member of the file's object: taken when it is the first of its key
// and of the right type and value; a later member of the same key is not
// looked at, whatever the first one held.
void takeMember(void* context, const json::RootMember& m) noexcept {
  Reading& r = *static_cast<Reading*>(context);
  if (m.nameCut) return;
  size_t k = 0;
  while (k < std::size(kKeys) && kKeys[k] != m.name) ++k;
  if (k == std::size(kKeys) || r.seen[k]) return;
  r.seen[k] = true;
  Settings& s = r.settings;
  const json::Value& v = m.value;
  const bool isString = v.kind() == json::Kind::string;
  if (bool* flag = boolSetting(s, m.name)) {
    if (v.kind() == json::Kind::boolean) *flag = v.asBool();
  } else if (m.name == "install_id") {
    // A cut value still holds more than the 24 bytes kept.
    if (isString && !v.asString().empty()) s.installId.set(v.asString());
  } else if (m.name == "language") {
    if (isString) s.language.set(v.asString());
  } else if (m.name == "hotkey") {
    // The grammar needs the whole text.
    if (!isString || m.valueCut) return;
    if (auto key = parseHotkeyText(v.asString())) s.hotkey = *key;
  } else if (m.name == "max_recording_seconds" && v.isUint64()) {
    // Whole numbers written as such: "600.0" or "6e2" are refused like any
    // other wrong type, and the limit stays below the 32-bit maximum.
    const uint64_t n = v.asUint64();
    if (n > 0 && n < std::numeric_limits<uint32_t>::max()) s.maxRecordingSeconds = static_cast<uint32_t>(n);
  }
}

}  // namespace

Status writeString(ByteWriter& w, std::string_view key, std::string_view value) noexcept {
  if (auto st = writeKey(w, key); !st) return st;
  if (auto st = writeQuoted(w, value); !st) return st;
  return w.write(",\n");
}

Status writeBool(ByteWriter& w, std::string_view key, bool value, bool more) noexcept {
  if (auto st = writeKey(w, key); !st) return st;
  if (auto st = w.write(value ? "true" : "false"); !st) return st;
  return w.write(more ? ",\n" : "\n");
}

Status serialize(const Settings& s, ByteWriter& w) noexcept {
  const HotkeyText hotkey = hotkeyText(s.hotkey);
  if (auto st = w.write("{\n"); !st) return st;
  if (auto st = writeBool(w, "onboarded", s.onboarded, true); !st) return st;
  if (auto st = writeString(w, "install_id", s.installId.view()); !st) return st;
  if (auto st = writeString(w, "language", s.language.view()); !st) return st;
  if (auto st = writeBool(w, "cleanup_enabled", s.cleanupEnabled, true); !st) return st;
  if (auto st = writeString(w, "hotkey", hotkey.view()); !st) return st;
  if (auto st = writeKey(w, "max_recording_seconds"); !st) return st;
  if (auto st = w.writeDecimal(uint64_t{s.maxRecordingSeconds}); !st) return st;
  if (auto st = w.write(",\n"); !st) return st;
  if (auto st = writeBool(w, "restore_clipboard", s.restoreClipboard, true); !st) return st;
  if (auto st = writeBool(w, "launch_at_login", s.launchAtLogin, true); !st) return st;
  if (auto st = writeBool(w, "keep_audio", s.keepAudio, true); !st) return st;
  if (auto st = writeBool(w, "keep_history", s.keepHistory, false); !st) return st;
  return w.write("}\n");
}

ReadResult parse(std::string_view content, std::span<uint8_t> scratch) noexcept {
  ReadResult out;
  // A byte-order mark, as some editors write one, is no part of the JSON.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  // Only the members the settings know are looked at; the rest of the file
  // is checked and let go, so a valid file reads however long or deep
  // what else it holds.
  Reading reading;
  const auto root = json::readRootMembers(content, scratch, takeMember, &reading);
  if (!root || *root != json::Kind::object) {
    out.outcome = ReadOutcome::unreadable;
    return out;
  }
  out.settings = reading.settings;
  return out;
}

}  // namespace wrenly::core::config
