#include "host/host_fonts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "standin/font_registry.hpp"
#include "standin/text.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::host {
namespace {

// A size as the keys carry it: printed with three decimals. Away from a
// tie between two thousandths the rounded thousandths give the same double
// as printing and reading back, without either on every measure.
double keySize(double size) noexcept {
  const double thousandths = size * 1000.0;
  if (std::fabs(thousandths) < 1e12) {
    const double whole = std::nearbyint(thousandths);
    if (std::fabs(std::fabs(thousandths - whole) - 0.5) > 1e-6) return whole / 1000.0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", size);
  return std::strtod(text, nullptr);
}

struct WidthEntry {
  bool used = false;
  uint64_t fontId = 0, token = 0, textHash = 0, textLength = 0;
  double size = 0;  // the key's
  double width = 0;
};

// The font of an id at a key size: the size of the request that made it.
struct FontEntry {
  bool used = false;
  uint64_t fontId = 0, token = 0;
  double size = 0;  // the key's
  double madeAt = 0;
};

// A built-in font under its text key "%llu/%.3f" (id, size).
struct BuiltInEntry {
  char key[48]{};
  standin::TextFont font{};
};

// Every entry begins unused, as the zero pages the tables come in. They are
// mapped at the first measure rather than kept as static data: a sanitized
// process's leak check reads every page of static data at exit, and most
// processes measure few texts or none.
struct Tables {
  static constexpr bool kStartsAsZeroPages = true;
  WidthEntry widths[kMeasuredWidthEntries];
  FontEntry fonts[kFontSizeEntries];
  BuiltInEntry builtIn[kBuiltInFontEntries];
};

struct Caches {
  std::mutex lock;
  Tables* tables;  // nullptr when the system refuses the pages: nothing is kept
};

Caches& caches() noexcept {
  static Caches c{{}, pageNew<Tables>()};  // for the whole process, any thread
  return c;
}

uint64_t mix(uint64_t a, uint64_t b) noexcept {
  return wyhash(std::string_view(reinterpret_cast<const char*>(&b), 8), a);
}

// The font an id measures with at a size: registered (with its token) or
// built-in, at the size of the first request of its key. `font` is the
// id's font at `size` as the registry gave it.
standin::TextFont fontAt(standin::TextFont font, uint64_t fontId, double size, double key, uint64_t token) noexcept {
  Caches& c = caches();
  if (c.tables == nullptr) return font;
  FontEntry& e = c.tables->fonts[mix(mix(fontId, token), std::bit_cast<uint64_t>(key)) % kFontSizeEntries];
  std::lock_guard<std::mutex> hold(c.lock);
  if (e.used && e.fontId == fontId && e.token == token && e.size == key) {
    font.size = e.madeAt;
  } else {
    e = {true, fontId, token, key, size};
  }
  return font;
}

constexpr std::string_view kBaseSansNames[] = {"Geist", "Geist-Regular", "Geist Sans", "Geist Sans Regular"};
constexpr std::string_view kMonoNames[] = {"Geist Mono", "GeistMono-Regular", "Geist Mono Regular"};
constexpr std::string_view kMediumNames[] = {"Geist-Medium", "Geist Medium"};
constexpr std::string_view kBoldNames[] = {"Geist-Bold", "Geist Bold"};

standin::TextFont firstNamed(std::span<const std::string_view> names, double size) noexcept {
  for (const std::string_view name : names) {
    const standin::TextFont font = standin::fontWithName(name, size);
    if (font.face != nullptr) return font;
  }
  return {};
}

standin::TextFont makeBuiltIn(uint64_t fontId, double size) noexcept {
  if (fontId == 2) {
    const standin::TextFont mono = firstNamed(kMonoNames, size);
    return mono.face != nullptr ? mono : standin::monospacedSystemFont(size, standin::kWeightRegular);
  }
  standin::TextFont base = firstNamed(kBaseSansNames, size);
  if (base.face == nullptr) base = standin::systemFont(size, standin::kWeightRegular);
  switch (fontId) {
    case 3:
      return VorlinWeightedSansFont(kMediumNames, base, false, standin::kWeightMedium, size);
    case 4:
      return VorlinWeightedSansFont(kBoldNames, base, true, standin::kWeightBold, size);
    case 5:
      return VorlinItalicSansFont(base);
    case 6:
      return VorlinItalicSansFont(VorlinWeightedSansFont(kBoldNames, base, true, standin::kWeightBold, size));
    default:
      return base;
  }
}

// The font an id measures with at a size: registered (with its token), else
// built-in.
standin::TextFont measuringFont(uint64_t fontId, double size, uint64_t& token) noexcept {
  const standin::TextFont registered = VorlinRegisteredFontSnapshot(fontId, &token, size);
  return registered.face != nullptr ? registered : VorlinBuiltInFontForFontId(fontId, size);
}

struct PendingWidth {
  WidthEntry entry;
  size_t slot;
};

void storeWidth(void* context) noexcept {
  const auto* p = static_cast<const PendingWidth*>(context);
  caches().tables->widths[p->slot] = p->entry;
}

}  // namespace

standin::TextFont VorlinRegisteredFontSnapshot(uint64_t fontId, uint64_t* token, double size) noexcept {
  const standin::font_registry::Snapshot registered = standin::font_registry::snapshot(fontId, size);
  if (token != nullptr) *token = registered.token;
  if (registered.font.face == nullptr) return {};
  return fontAt(registered.font, fontId, size, keySize(size), registered.token);
}

standin::TextFont VorlinBuiltInFontForFontId(uint64_t fontId, double size) noexcept {
  char key[48];
  const int n = std::snprintf(key, sizeof key, "%llu/%.3f", static_cast<unsigned long long>(fontId), size);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof key) return makeBuiltIn(fontId, size);  // no key: not cached
  const std::string_view keyText(key, static_cast<size_t>(n));
  Caches& c = caches();
  if (c.tables == nullptr) return makeBuiltIn(fontId, size);
  BuiltInEntry& e = c.tables->builtIn[wyhash(keyText, 0x666f6e74) % kBuiltInFontEntries];  // "font"
  {
    std::lock_guard<std::mutex> hold(c.lock);
    if (keyText == e.key) return e.font;
  }
  const standin::TextFont font = makeBuiltIn(fontId, size);
  if (font.face != nullptr) {
    std::lock_guard<std::mutex> hold(c.lock);
    std::memcpy(e.key, key, static_cast<size_t>(n) + 1);
    e.font = font;
  }
  return font;
}

standin::TextFont VorlinWeightedSansFont(std::span<const std::string_view> names, const standin::TextFont& base,
                                         bool bold, int weight, double size) noexcept {
  const standin::TextFont named = firstNamed(names, size);
  if (named.face != nullptr) return named;
  const std::string_view family = standin::familyName(base);
  if (!family.empty()) {
    const standin::TextFont member = standin::fontWithFamily(family, bold, weight, size);
    if (member.face != nullptr &&
        (bold ? standin::hasBoldTrait(member) : standin::managerWeight(member) > standin::managerWeight(base))) {
      return member;
    }
  }
  return standin::systemFont(size, bold ? standin::kWeightBold : standin::kWeightMedium);
}

standin::TextFont VorlinItalicSansFont(const standin::TextFont& font) noexcept {
  if (font.face == nullptr) return {};
  const standin::TextFont italic = standin::convertToItalic(font);
  if (standin::hasItalicTrait(italic)) return italic;
  return standin::withShear(font, 0.2);
}

double measureTextWidth(uint64_t fontId, std::string_view text, double size) noexcept {
  uint64_t token = 0;
  const standin::TextFont registered = VorlinRegisteredFontSnapshot(fontId, &token, size);
  const double key = keySize(size);
  const uint64_t textHash = wyhash(text, 0x66697474);  // "fitt"
  const size_t slot = mix(mix(mix(fontId, token), std::bit_cast<uint64_t>(key)), textHash) % kMeasuredWidthEntries;
  Caches& c = caches();
  if (c.tables == nullptr) return standin::lineWidth(fontAt(registered, fontId, size, key, token), text);
  {
    std::lock_guard<std::mutex> hold(c.lock);
    const WidthEntry& e = c.tables->widths[slot];
    if (e.used && e.fontId == fontId && e.token == token && e.size == key && e.textHash == textHash &&
        e.textLength == text.size()) {
      return e.width;
    }
  }
  const standin::TextFont font = registered.face != nullptr ? registered : VorlinBuiltInFontForFontId(fontId, size);
  if (font.face == nullptr) return -1;
  const double width = standin::lineWidth(font, text);
  PendingWidth pending{{true, fontId, token, textHash, text.size(), key, width}, slot};
  if (token == 0) {
    std::lock_guard<std::mutex> hold(c.lock);
    storeWidth(&pending);
  } else {
    // Not while the face is being unregistered: that would refill the cache
    // with a width nobody can ask for again.
    (void)standin::font_registry::whileCurrent(
        fontId, token,
        [](void* p) {
          std::lock_guard<std::mutex> hold(caches().lock);
          storeWidth(p);
        },
        &pending);
  }
  return width;
}

void measureTextAdvances(uint64_t fontId, std::string_view text, std::span<float> out, double size) noexcept {
  uint64_t token = 0;
  standin::lineAdvances(measuringFont(fontId, size, token), text, out);
}

void forgetMeasuredWidths() noexcept {
  Caches& c = caches();
  if (c.tables == nullptr) return;
  std::lock_guard<std::mutex> hold(c.lock);
  for (WidthEntry& e : c.tables->widths) e.used = false;
}

namespace {

std::atomic<uint32_t> gBundledWalks{0};
std::atomic<uint32_t> gBundledFiles{0};

bool isFontFileName(std::string_view name) noexcept {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  char lower[8];
  if (ext.empty() || ext.size() >= sizeof lower) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    lower[i] = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
  }
  const std::string_view e(lower, ext.size());
  return e == "ttf" || e == "otf" || e == "ttc" || e == "otc" || e == "woff" || e == "woff2";
}

constexpr int kMaxFolderDepth = 32;

// Walks the folder whose path fills path[0, length), NUL-terminated.
void registerFolder(char* path, size_t length, size_t capacity, int depth) noexcept {
  if (depth > kMaxFolderDepth) return;
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.empty() || name[0] == '.') continue;  // hidden, and . and ..
    if (length + 1 + name.size() + 1 > capacity) continue;
    path[length] = '/';
    std::memcpy(path + length + 1, name.data(), name.size());
    const size_t childLength = length + 1 + name.size();
    path[childLength] = 0;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      registerFolder(path, childLength, capacity, depth + 1);
    } else if (isFontFileName(name) && standin::registerFontsForFile(std::string_view(path, childLength))) {
      gBundledFiles.fetch_add(1, std::memory_order_relaxed);
    }
    path[length] = 0;
  }
  closedir(dir);
}

void registerBundledFonts() noexcept {
  gBundledWalks.fetch_add(1, std::memory_order_relaxed);
  char path[4096];
  if (getcwd(path, sizeof path) == nullptr || path[0] == 0) return;
  const size_t base = std::strlen(path);
  for (const std::string_view sub :
       {std::string_view("fonts"), std::string_view("Fonts"), std::string_view("assets/fonts")}) {
    if (base + 1 + sub.size() + 1 > sizeof path) continue;
    path[base] = '/';
    std::memcpy(path + base + 1, sub.data(), sub.size());
    path[base + 1 + sub.size()] = 0;
    struct stat st {};
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) registerFolder(path, base + 1 + sub.size(), sizeof path, 0);
    path[base] = 0;
  }
}

}  // namespace

void registerBundledFontsOnce() noexcept {
  static const bool walked = (registerBundledFonts(), true);
  (void)walked;
}

bool bundledFontsRegistered() noexcept { return gBundledWalks.load() != 0; }
uint32_t bundledFontWalks() noexcept { return gBundledWalks.load(); }
uint32_t bundledFontFilesRegistered() noexcept { return gBundledFiles.load(); }

}  // namespace vorlin::host
