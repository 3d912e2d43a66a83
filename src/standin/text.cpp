#include "standin/text.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::standin {

enum class FaceOrigin : uint8_t { embedded, file, system };

// A face the font manager knows, with what it reports of it. Never freed:
// fonts handed to other threads keep pointing here.
struct KnownFace {
  font_ttf::Face face{};
  FaceOrigin origin = FaceOrigin::file;
  bool named = true;  // found by name and family (a withheld built-in face is not)
  bool bold = false, italic = false;
  int weight = kWeightRegular;  // the manager's 0 to 15
  dev_t device = 0;
  ino_t inode = 0;
  char family[96]{}, fullName[128]{}, postScript[96]{};
};

namespace {

// Far above any face an application ships; larger files are refused unread.
constexpr uint64_t kMaxFontFileBytes = 64ull << 20;
constexpr size_t kMaxKnownFaces = 256;

// One of fontconfig's answers, kept so that each question is asked once.
struct SystemAnswer {
  char family[96]{};
  int weight = 0;
  bool italic = false;
  const KnownFace* face = nullptr;  // none: no face the reader takes
};
constexpr size_t kMaxSystemAnswers = 64;

struct Catalogue {
  std::mutex lock;
  KnownFace* faces[kMaxKnownFaces]{};
  size_t count = 0;
  SystemAnswer answers[kMaxSystemAnswers]{};
  size_t answerCount = 0;
  KnownFace* sans = nullptr;  // the built-in faces, always there as the last resort
  KnownFace* mono = nullptr;
};

bool sameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <size_t N>
void copyText(char (&out)[N], std::string_view text) noexcept {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// A 'name' record as UTF-8: UTF-16BE for the Windows and Unicode platforms,
// the ASCII part of the Macintosh one.
template <size_t N>
void nameText(char (&out)[N], const FT_SfntName& name) noexcept {
  size_t n = 0;
  const bool wide = name.platform_id == TT_PLATFORM_MICROSOFT || name.platform_id == TT_PLATFORM_APPLE_UNICODE;
  for (FT_UInt i = 0; i < name.string_len;) {
    uint32_t cp = 0;
    if (wide) {
      if (i + 1 >= name.string_len) break;
      cp = static_cast<uint32_t>(name.string[i]) << 8 | name.string[i + 1];
      i += 2;
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // outside the BMP: left out
    } else {
      cp = name.string[i++];
      if (cp >= 0x80) continue;
    }
    char bytes[3];
    size_t len = 1;
    if (cp < 0x80) {
      bytes[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | cp >> 6);
      bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 2;
    } else {
      bytes[0] = static_cast<char>(0xE0 | cp >> 12);
      bytes[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 3;
    }
    if (n + len >= N) break;
    std::memcpy(out + n, bytes, len);
    n += len;
  }
  out[n] = 0;
}

// The manager's weight of an OpenType weight class: 400 regular is 5,
// 500 medium 6, 600 semibold 8, 700 bold 9.
int managerWeightOfClass(unsigned weightClass) noexcept {
  static constexpr int kByHundred[] = {2, 3, 4, 5, 6, 8, 9, 10, 11};
  const unsigned hundreds = std::clamp((weightClass + 50) / 100, 1u, 9u);
  return kByHundred[hundreds - 1];
}

unsigned weightClassOfManager(int weight) noexcept {
  if (weight <= 2) return 100;
  if (weight <= 3) return 200;
  if (weight <= 4) return 300;
  if (weight <= 5) return 400;
  if (weight <= 7) return 500;
  if (weight <= 8) return 600;
  if (weight <= 9) return 700;
  return weight <= 10 ? 800 : 900;
}

// Names, traits and weight as the platform's font manager reports them,
// read by FreeType once when the face becomes known. Its library and face
// live only for this call, so no FreeType object is shared.
bool describeFace(std::span<const uint8_t> bytes, KnownFace& k) noexcept {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  bool ok = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
  if (ok) {
    copyText(k.family, face->family_name != nullptr ? face->family_name : "");
    const char* ps = FT_Get_Postscript_Name(face);
    copyText(k.postScript, ps != nullptr ? ps : "");
    // The typographic family (name 16), when a face has one, is the family
    // its weights share ("Manrope" for "Manrope Medium").
    bool haveTypographic = false, haveFull = false;
    const FT_UInt names = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < names; ++i) {
      FT_SfntName name{};
      if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
      if (name.name_id == TT_NAME_ID_TYPOGRAPHIC_FAMILY && !haveTypographic) {
        nameText(k.family, name);
        haveTypographic = k.family[0] != 0;
      } else if (name.name_id == TT_NAME_ID_FULL_NAME && !haveFull) {
        nameText(k.fullName, name);
        haveFull = k.fullName[0] != 0;
      }
    }
    k.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    k.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const unsigned weightClass = os2 != nullptr && os2->usWeightClass != 0 ? os2->usWeightClass : k.bold ? 700 : 400;
    k.weight = managerWeightOfClass(weightClass);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return ok;
}

KnownFace* describedFace(const font_ttf::Face& face, FaceOrigin origin) noexcept {
  auto* k = new (std::nothrow) KnownFace{};
  if (k == nullptr) return nullptr;
  k->face = face;
  k->origin = origin;
  if (!describeFace(face.data, *k)) {
    delete k;
    return nullptr;
  }
  return k;
}

bool add(Catalogue& c, KnownFace* k) noexcept {
  if (c.count == kMaxKnownFaces) return false;
  c.faces[c.count++] = k;
  return true;
}

// The built-in faces, known by name unless VORLIN_STANDIN_EMBEDDED_FONTS=0.
Catalogue& catalogue() noexcept {
  static Catalogue* c = [] {
    static Catalogue made;
    const char* env = std::getenv("VORLIN_STANDIN_EMBEDDED_FONTS");
    const bool named = env == nullptr || std::string_view(env) != "0";
    made.sans = describedFace(font_ttf::geist_regular, FaceOrigin::embedded);
    made.mono = describedFace(font_ttf::geist_mono, FaceOrigin::embedded);
    for (KnownFace* k : {made.sans, made.mono}) {
      if (k == nullptr) continue;
      k->named = named;
      (void)add(made, k);
    }
    return &made;
  }();
  return *c;
}

TextFont fontOf(const KnownFace* k, double size) noexcept {
  if (k == nullptr) return {};
  return {&k->face, size, 0, k};
}

// The whole file, read without blocking on a FIFO; a face whose file is
// already known is that face (a system face becomes a registered one).
KnownFace* loadFile(Catalogue& c, std::string_view path, FaceOrigin origin, bool& already) noexcept {
  already = false;
  const auto fd = root::openRegularFile(path, O_RDONLY, 0);
  if (!fd) return nullptr;
  struct stat st {};
  if (fstat(*fd, &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxFontFileBytes) {
    close(*fd);
    return nullptr;
  }
  for (size_t i = 0; i < c.count; ++i) {
    KnownFace* k = c.faces[i];
    if (k->origin != FaceOrigin::embedded && k->device == st.st_dev && k->inode == st.st_ino) {
      close(*fd);
      already = origin != FaceOrigin::file || k->origin == FaceOrigin::file;
      if (origin == FaceOrigin::file) k->origin = FaceOrigin::file;
      return k;
    }
  }
  const size_t size = static_cast<size_t>(st.st_size);
  auto* bytes = new (std::nothrow) uint8_t[size];
  bool ok = bytes != nullptr;
  for (size_t got = 0; ok && got < size;) {
    const ssize_t r = read(*fd, bytes + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    ok = r > 0;
    if (ok) got += static_cast<size_t>(r);
  }
  close(*fd);
  KnownFace* k = nullptr;
  if (ok) {
    const auto face = font_ttf::Face::parse(std::span<const uint8_t>(bytes, size));
    if (face) k = describedFace(*face, origin);
  }
  if (k == nullptr || !add(c, k)) {
    delete k;
    delete[] bytes;
    return nullptr;
  }
  k->device = st.st_dev;
  k->inode = st.st_ino;
  return k;
}

// Our own fontconfig configuration, loaded once and kept for the process.
// At exit the library lets go of it and of its caches: kept, they would be
// reported as leaks at every exit of a checked build. Null when fontconfig
// cannot load one.
FcConfig* fontconfig() noexcept {
  static FcConfig* const config = [] {
    FcConfig* c = FcInitLoadConfigAndFonts();
    if (c != nullptr) {
      (void)std::atexit([] {
        FcConfigDestroy(fontconfig());
        FcFini();
      });
    }
    return c;
  }();
  return config;
}

// Fontconfig's best face for a family at a weight and slant.
const KnownFace* askFontconfig(Catalogue& c, const char* family, int weight, bool italic) noexcept {
  FcConfig* config = fontconfig();
  if (config == nullptr) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  (void)FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  (void)FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weightClassOfManager(weight))));
  (void)FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  (void)FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  const KnownFace* k = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr &&
      (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch || index == 0)) {
    bool already = false;
    k = loadFile(c, reinterpret_cast<const char*>(file), FaceOrigin::system, already);
  }
  FcPatternDestroy(match);
  return k;
}

// Fontconfig's answer for a family at a weight and slant, as a known face,
// asked once; with `exactFamily` only a face of that very family. Under the
// catalogue's lock, which also keeps fontconfig to one thread at a time.
const KnownFace* systemFace(Catalogue& c, const char* family, int weight, bool italic, bool exactFamily) noexcept {
  const KnownFace* k = nullptr;
  bool answered = false;
  for (size_t i = 0; i < c.answerCount && !answered; ++i) {
    const SystemAnswer& a = c.answers[i];
    answered = a.weight == weight && a.italic == italic && std::string_view(a.family) == family;
    if (answered) k = a.face;
  }
  if (!answered) {
    k = askFontconfig(c, family, weight, italic);
    if (c.answerCount < kMaxSystemAnswers && std::strlen(family) < sizeof c.answers[0].family) {
      SystemAnswer& a = c.answers[c.answerCount++];
      copyText(a.family, family);
      a.weight = weight;
      a.italic = italic;
      a.face = k;
    }
  }
  if (k != nullptr && exactFamily && !sameText(k->family, family)) return nullptr;
  return k;
}

// The member of `family` nearest `weight` with the italic trait as asked
// (and, when `bold`, the bold trait) among the known faces.
const KnownFace* knownMember(const Catalogue& c, std::string_view family, bool bold, bool italic, int weight,
                             const bool* sameBold) noexcept {
  const KnownFace* best = nullptr;
  for (size_t i = 0; i < c.count; ++i) {
    const KnownFace* k = c.faces[i];
    if (!k->named || !sameText(k->family, family) || k->italic != italic || (bold && !k->bold)) continue;
    if (sameBold != nullptr && k->bold != *sameBold) continue;
    if (best == nullptr || std::abs(k->weight - weight) < std::abs(best->weight - weight)) best = k;
  }
  return best;
}

TextFont systemFontOf(const char* generic, double size, int weight, bool mono) noexcept {
  Catalogue& c = catalogue();
  std::lock_guard<std::mutex> hold(c.lock);
  const KnownFace* k = systemFace(c, generic, weight, false, false);
  return fontOf(k != nullptr ? k : mono ? c.mono : c.sans, size);
}

}  // namespace

TextFont fontWithName(std::string_view name, double size) noexcept {
  if (name.empty()) return {};
  Catalogue& c = catalogue();
  std::lock_guard<std::mutex> hold(c.lock);
  for (size_t i = 0; i < c.count; ++i) {
    const KnownFace* k = c.faces[i];
    if (k->named && k->origin != FaceOrigin::system && (name == k->postScript || name == k->fullName)) {
      return fontOf(k, size);
    }
  }
  const KnownFace* member = nullptr;
  for (size_t i = 0; i < c.count; ++i) {
    const KnownFace* k = c.faces[i];
    if (!k->named || k->origin == FaceOrigin::system || k->italic || name != k->family) continue;
    if (member == nullptr || std::abs(k->weight - kWeightRegular) < std::abs(member->weight - kWeightRegular)) {
      member = k;
    }
  }
  return fontOf(member, size);
}

TextFont fontWithFamily(std::string_view family, bool bold, int weight, double size) noexcept {
  if (family.empty()) return {};
  Catalogue& c = catalogue();
  std::lock_guard<std::mutex> hold(c.lock);
  if (const KnownFace* k = knownMember(c, family, bold, false, weight, nullptr)) return fontOf(k, size);
  char name[96];
  copyText(name, family);
  const KnownFace* k = systemFace(c, name, weight, false, true);
  return k != nullptr && !k->italic && (!bold || k->bold) ? fontOf(k, size) : TextFont{};
}

TextFont systemFont(double size, int weight) noexcept { return systemFontOf("sans-serif", size, weight, false); }

TextFont monospacedSystemFont(double size, int weight) noexcept {
  return systemFontOf("monospace", size, weight, true);
}

TextFont convertToItalic(const TextFont& font) noexcept {
  const KnownFace* known = font.known;
  if (known == nullptr || known->italic) return font;
  Catalogue& c = catalogue();
  std::lock_guard<std::mutex> hold(c.lock);
  const KnownFace* k = knownMember(c, known->family, false, true, known->weight, &known->bold);
  if (k == nullptr) {
    k = systemFace(c, known->family, known->weight, true, true);
    if (k != nullptr && (!k->italic || k->bold != known->bold)) k = nullptr;
  }
  return k != nullptr ? fontOf(k, font.size) : font;
}

TextFont withShear(const TextFont& font, double shear) noexcept {
  TextFont sheared = font;
  if (sheared.face != nullptr) sheared.shear = shear;
  return sheared;
}

bool hasBoldTrait(const TextFont& font) noexcept { return font.known != nullptr && font.known->bold; }
bool hasItalicTrait(const TextFont& font) noexcept { return font.known != nullptr && font.known->italic; }
int managerWeight(const TextFont& font) noexcept { return font.known != nullptr ? font.known->weight : 0; }
std::string_view familyName(const TextFont& font) noexcept {
  return font.known != nullptr ? std::string_view(font.known->family) : std::string_view();
}
std::string_view postScriptName(const TextFont& font) noexcept {
  return font.known != nullptr ? std::string_view(font.known->postScript) : std::string_view();
}

bool registerFontsForFile(std::string_view path) noexcept {
  Catalogue& c = catalogue();
  std::lock_guard<std::mutex> hold(c.lock);
  bool already = false;
  const KnownFace* k = loadFile(c, path, FaceOrigin::file, already);
  return k != nullptr && !already;
}

double fontAscent(const TextFont& font) noexcept {
  if (font.face == nullptr || !(font.face->units_per_em > 0)) return 0;
  return static_cast<double>(font.face->ascent) * font.size / static_cast<double>(font.face->units_per_em);
}

double fontDescent(const TextFont& font) noexcept {
  if (font.face == nullptr || !(font.face->units_per_em > 0)) return 0;
  return static_cast<double>(font.face->descent) * font.size / static_cast<double>(font.face->units_per_em);
}

float codePointAdvance(const TextFont& font, char32_t codePoint) noexcept {
  if (font.face == nullptr) return 0;
  const font_ttf::Face& face = *font.face;
  if (!(face.units_per_em > 0)) return 0;
  const uint16_t units = face.advanceUnits(face.glyphIndex(codePoint)).value_or(0);
  return static_cast<float>(static_cast<double>(units) * font.size / static_cast<double>(face.units_per_em));
}

float lineWidth(const TextFont& font, std::string_view text) noexcept {
  float width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    width += codePointAdvance(font, utf8::decode(text.substr(i, n)).value_or(0));
    i += n;
  }
  return width;
}

void lineAdvances(const TextFont& font, std::string_view text, std::span<float> out) noexcept {
  for (size_t i = 0; i < text.size() && i < out.size();) {
    const size_t n = utf8::stepLength(text, i);
    out[i] = codePointAdvance(font, utf8::decode(text.substr(i, n)).value_or(0));
    for (size_t k = 1; k < n && i + k < out.size(); ++k) out[i + k] = 0;
    i += n;
  }
}

}  // namespace vorlin::standin
