/*
 * Turns the characters of a key event into a key name, and a key name into the character a menu
 * item needs. For an event, the first code point is tried as a special key, then as a shifted
 * symbol, and otherwise the whole text is lower-cased. The two directions use separate tables,
 * which must agree for a name to lead back to its own key. Nothing here keeps state between calls
 * or allocates.
 */
#include "host/shortcut_keys.hpp"

#include <cstring>

#include "vorlin/root/utf8.hpp"

namespace vorlin::host {
namespace {

// Both views point at string literals, so what the lookups return stays valid for the whole run.
struct NamedKey {
  std::string_view name;
  std::string_view character;
};

// The window system's function-key characters sit at U+F700 and on.
constexpr NamedKey kNamedKeys[kMenuKeyEquivalentCount] = {
    {"escape", "\x1B"},
    {"enter", "\r"},
    {"tab", "\t"},
    {"space", " "},
    {"backspace", "\x7F"},
    {"arrowup", "\xEF\x9C\x80"},
    {"arrowdown", "\xEF\x9C\x81"},
    {"arrowleft", "\xEF\x9C\x82"},
    {"arrowright", "\xEF\x9C\x83"},
    {"delete", "\xEF\x9C\xA8"},
    {"home", "\xEF\x9C\xA9"},
    {"end", "\xEF\x9C\xAB"},
    {"pageup", "\xEF\x9C\xAC"},
    {"pagedown", "\xEF\x9C\xAD"},
    {"insert", "\xEF\x9C\xA7"},
    {"f1", "\xEF\x9C\x84"},
    {"f2", "\xEF\x9C\x85"},
    {"f3", "\xEF\x9C\x86"},
    {"f4", "\xEF\x9C\x87"},
    {"f5", "\xEF\x9C\x88"},
    {"f6", "\xEF\x9C\x89"},
    {"f7", "\xEF\x9C\x8A"},
    {"f8", "\xEF\x9C\x8B"},
    {"f9", "\xEF\x9C\x8C"},
    {"f10", "\xEF\x9C\x8D"},
    {"f11", "\xEF\x9C\x8E"},
    {"f12", "\xEF\x9C\x8F"},
};

// The order matters: the position is the key's distance from U+F704.
constexpr std::string_view kFunctionKeyNames[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                                  "f7", "f8", "f9", "f10", "f11", "f12"};

// The first code point of UTF-8 text and its byte length; a malformed
// start reads as that one byte.
uint32_t firstCodePoint(std::string_view s, size_t& used) noexcept {
  // The text must not be empty, since the fallback reads its first byte.
  const size_t n = utf8::stepLength(s, 0);
  if (const auto cp = utf8::decode(s.substr(0, n))) {
    used = n;
    return *cp;
  }
  used = 1;
  return static_cast<unsigned char>(s[0]);
}

// The unshifted key of a shifted US-layout symbol, or 0.
char unshiftedKey(uint32_t cp) noexcept {
  switch (cp) {
    case '!':
      return '1';
    case '@':
      return '2';
    case '#':
      return '3';
    case '$':
      return '4';
    case '%':
      return '5';
    case '^':
      return '6';
    case '&':
      return '7';
    case '*':
      return '8';
    case '(':
      return '9';
    case ')':
      return '0';
    case '_':
      return '-';
    case '+':
      return '=';
    case '{':
      return '[';
    case '}':
      return ']';
    case '|':
      return '\\';
    case ':':
      return ';';
    case '"':
      return '\'';
    case '<':
      return ',';
    case '>':
      return '.';
    case '?':
      return '/';
    case '~':
      return '`';
    default:
      // 0 can mean "no such symbol" because no case above answers it.
      return 0;
  }
}

std::string_view specialKeyName(uint32_t cp) noexcept {
  switch (cp) {
    case 0x09:
    case 0x19:
      return "tab";
    case 0x0D:
      return "enter";
    case 0x1B:
      return "escape";
    case 0x20:
      return "space";
    case 0x7F:
      return "backspace";
    case 0xF700:
      return "arrowup";
    case 0xF701:
      return "arrowdown";
    case 0xF702:
      return "arrowleft";
    case 0xF703:
      return "arrowright";
    case 0xF727:
      return "insert";
    case 0xF728:
      return "delete";
    case 0xF729:
      return "home";
    case 0xF72B:
      return "end";
    case 0xF72C:
      return "pageup";
    case 0xF72D:
      return "pagedown";
    default:
      break;
  }
  // U+F708 gives index 4, which is "f5".
  if (cp >= 0xF704 && cp <= 0xF70F) return kFunctionKeyNames[cp - 0xF704];
  return {};
}

ShortcutKeyName nameOf(std::string_view text) noexcept {
  ShortcutKeyName k;
  const size_t n = text.size() < ShortcutKeyName::kCapacity ? text.size() : ShortcutKeyName::kCapacity;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(k.bytes, text.data(), n);
  // The bytes past the end keep their initial zeros, which firstWord() relies on.
  k.len = static_cast<uint8_t>(n);
  return k;
}

// The key name of a key's characters (not empty).
ShortcutKeyName keyNameOf(std::string_view chars) noexcept {
  size_t used = 0;
  const uint32_t cp = firstCodePoint(chars, used);
  // For special keys and shifted symbols only the first code point counts; anything after it is
  // dropped.
  if (const std::string_view special = specialKeyName(cp); !special.empty()) return nameOf(special);
  // The view refers to a local character, which nameOf copies before it goes away.
  if (const char unshifted = unshiftedKey(cp); unshifted != 0) return nameOf(std::string_view(&unshifted, 1));
  ShortcutKeyName k = nameOf(chars);
  lowerKeyText(k.bytes, k.len);
  return k;
}

}  // namespace

ShortcutKeyName VorlinShortcutKeyForEvent(const standin::InputEvent& event) noexcept {
  const std::string_view chars = event.charactersIgnoringModifiers.view();
  // keyNameOf needs at least one byte, so an event without characters ends here with an empty
  // name.
  if (chars.empty()) return {};
  return keyNameOf(chars);
}

std::string_view VorlinMenuKeyEquivalent(std::string_view name) noexcept {
  for (const NamedKey& k : kNamedKeys) {
    // The comparison is exact, so "Enter" finds nothing.
    if (k.name == name) return k.character;
  }
  return {};
}

std::string_view menuKeyEquivalentName(size_t index) noexcept {
  return index < kMenuKeyEquivalentCount ? kNamedKeys[index].name : std::string_view{};
}

void lowerKeyText(char* bytes, size_t len) noexcept {
  auto* p = reinterpret_cast<unsigned char*>(bytes);
  for (size_t i = 0; i < len; ++i) {
    const unsigned char b = p[i];
    if (b >= 'A' && b <= 'Z') {
      p[i] = static_cast<unsigned char>(b + 0x20);
      continue;
    }
    // A capital outside ASCII needs a lead byte and a continuation byte. Anything else, a cut-off
    // pair at the end included, is left as it is.
    if (i + 1 >= len || (p[i + 1] & 0xC0) != 0x80) continue;
    const unsigned char c = p[i + 1];
    // É is C3 89 and becomes C3 A9.
    if (b == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97) {
      p[i + 1] = static_cast<unsigned char>(c + 0x20);  // À…Þ but ×
    } else if (b == 0xCE && c >= 0x91 && c <= 0x9F) {
      p[i + 1] = static_cast<unsigned char>(c + 0x20);  // Α…Ο
    } else if (b == 0xCE && c >= 0xA0 && c <= 0xA9 && c != 0xA2) {
      // From Π on the small letter falls under the next lead byte: CE A0 becomes CF 80. A2 is left
      // out because no letter is assigned there.
      p[i] = 0xCF;  // Π…Ω
      p[i + 1] = static_cast<unsigned char>(c - 0x20);
    } else if (b == 0xD0 && c >= 0x90 && c <= 0x9F) {
      p[i + 1] = static_cast<unsigned char>(c + 0x20);  // А…П
    } else if (b == 0xD0 && c >= 0xA0 && c <= 0xAF) {
      // Р is D0 A0 and becomes D1 80.
      p[i] = 0xD1;  // Р…Я
      p[i + 1] = static_cast<unsigned char>(c - 0x20);
    } else if (b == 0xD0 && c >= 0x80 && c <= 0x8F) {
      // Ё is D0 81 and becomes D1 91.
      p[i] = 0xD1;  // Ѐ…Џ
      p[i + 1] = static_cast<unsigned char>(c + 0x10);
    }
    // Steps over the continuation byte just handled. Further bytes of a longer sequence are
    // continuation bytes too and match none of the lead bytes above.
    ++i;
  }
}

bool isShiftedSymbolKey(char c) noexcept {
  // All ten digits qualify, since unshiftedKey answers each of them for some symbol.
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '\'':
    case ',':
    case '-':
    case '.':
    case '/':
    case ';':
    case '=':
    case '[':
    case '\\':
    case ']':
    case '`':
      return true;
    default:
      return false;
  }
}

size_t codePointCount(std::string_view text) noexcept {
  size_t n = 0;
  while (!text.empty()) {
    size_t used = 0;
    (void)firstCodePoint(text, used);
    // The step is what firstCodePoint consumed, so "x", a stray FF byte and "y" count as three.
    text.remove_prefix(used);
    ++n;
  }
  return n;
}

}  // namespace vorlin::host
