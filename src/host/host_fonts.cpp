#include "host/host_fonts.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Every entry begins unused, as the zero pages the tables come in. They are
// mapped at the first measure rather than kept as static data: a sanitized
// process's leak check reads every page of static data at exit, and most
// processes measure few texts or none.
struct Tables {
  static constexpr bool kStartsAsZeroPages = true;
  WidthEntry widths[kMeasuredWidthEntries];
  FontEntry fonts[kFontSizeEntries];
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

standin::TextFont fontAt(uint64_t fontId, double size, uint64_t& token) noexcept {
  standin::TextFont font = standin::fontForFontId(fontId, size, &token);
  return fontAt(font, fontId, size, keySize(size), token);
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

double measureTextWidth(uint64_t fontId, std::string_view text, double size) noexcept {
  uint64_t token = 0;
  const standin::TextFont registered = standin::fontForFontId(fontId, size, &token);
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
  const standin::TextFont font = fontAt(registered, fontId, size, key, token);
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
  standin::lineAdvances(fontAt(fontId, size, token), text, out);
}

void forgetMeasuredWidths() noexcept {
  Caches& c = caches();
  if (c.tables == nullptr) return;
  std::lock_guard<std::mutex> hold(c.lock);
  for (WidthEntry& e : c.tables->widths) e.used = false;
}

}  // namespace vorlin::host
