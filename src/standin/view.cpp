// A native view's presents: the pixels a GPU surface shows, kept for
// readers in the process and, with VORLIN_STANDIN_PRESENT_DIR, written out
// as PNG files for readers outside it.
#include "standin/view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "standin/png_file.hpp"
#include "standin/property_list.hpp"
#include "standin/session_script.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::standin {

bool View::present(uint64_t width, uint64_t height, double scale, const Rect* dirty,
                   std::span<const uint8_t> rgba) noexcept {
  uint64_t pixels = 0, bytes = 0;
  if (width == 0 || height == 0 || __builtin_mul_overflow(width, height, &pixels) ||
      __builtin_mul_overflow(pixels, uint64_t{4}, &bytes) || bytes != rgba.size()) {
    return false;
  }
  if (presentedPixels.size() == rgba.size() && presentedWidth == width && presentedHeight == height) {
    // The same frame size: the bytes are copied into the kept buffer, and
    // with a changed area only its rows (snapped outward to whole pixels),
    // as the surface uploads it.
    uint64_t x0 = 0, y0 = 0, x1 = width, y1 = height;
    if (dirty != nullptr && scale > 0) {
      const auto edge = [](double v, uint64_t limit) -> uint64_t {
        if (!(v > 0)) return 0;  // NaN too
        return v >= static_cast<double>(limit) ? limit : static_cast<uint64_t>(v);
      };
      x0 = edge(std::floor(dirty->x * scale), width);
      y0 = edge(std::floor(dirty->y * scale), height);
      x1 = std::max(x0, edge(std::ceil((dirty->x + dirty->width) * scale), width));
      y1 = std::max(y0, edge(std::ceil((dirty->y + dirty->height) * scale), height));
    }
    auto* out = reinterpret_cast<uint8_t*>(presentedPixels.data());
    const size_t row = static_cast<size_t>(width) * 4;
    if (x0 == 0 && x1 == width) {
      std::memcpy(out + y0 * row, rgba.data() + y0 * row, static_cast<size_t>(y1 - y0) * row);
    } else {
      for (uint64_t y = y0; y < y1; ++y) {
        const size_t at = static_cast<size_t>(y) * row + static_cast<size_t>(x0) * 4;
        std::memcpy(out + at, rgba.data() + at, static_cast<size_t>(x1 - x0) * 4);
      }
    }
  } else if (!presentedPixels.assign(rgba)) {
    return false;
  }
  presentedWidth = width;
  presentedHeight = height;
  presentedScale = scale;
  presentedHasDirty = dirty != nullptr;
  presentedDirty = dirty != nullptr ? *dirty : Rect{};
  ++presentCount;
  if (const std::string_view folder = present_dump::folderFromEnvironment(); !folder.empty()) {
    (void)present_dump::writeWhenChanged(*this, folder);
  }
  return true;
}

namespace present_dump {
namespace {

// The next file number of one label.
struct LabelCount {
  char label[kMaxLabelBytes]{};
  size_t size = 0;
  uint64_t next = 0;

  [[nodiscard]] std::string_view view() const noexcept { return {label, size}; }
};

std::mutex countsLock;
FixedVector<LabelCount, kLabelCapacity> counts{};  // under countsLock

// The label's count, added at 0 when new; null when the table is full.
LabelCount* countOf(std::string_view label) noexcept {
  for (LabelCount& c : counts) {
    if (c.view() == label) return &c;
  }
  LabelCount fresh;
  std::memcpy(fresh.label, label.data(), label.size());
  fresh.size = label.size();
  if (!counts.push(fresh)) return nullptr;
  return &counts[counts.size() - 1];
}

// "<folder>/<label>-<n><extension>" into `path`, NUL-terminated; false
// when it does not fit.
bool filePath(std::string_view folder, std::string_view label, uint64_t n, std::string_view extension,
              char (&path)[4096], size_t& len) noexcept {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  len = 0;
  path[0] = '\0';
  return property_list::appendTerminated(path, sizeof path, len, folder) &&
         (folder.ends_with('/') || property_list::appendTerminated(path, sizeof path, len, "/")) &&
         property_list::appendTerminated(path, sizeof path, len, label) &&
         property_list::appendTerminated(path, sizeof path, len, "-") &&
         property_list::appendTerminated(path, sizeof path, len, {digits, static_cast<size_t>(r.ptr - digits)}) &&
         property_list::appendTerminated(path, sizeof path, len, extension);
}

}  // namespace

std::string_view folderFromEnvironment() noexcept {
  // Read once, as every present asks; the copy lives as long as the
  // process, whatever later happens to the environment.
  static const std::string_view folder = [] {
    const char* named = std::getenv("VORLIN_STANDIN_PRESENT_DIR");
    if (named == nullptr || *named == '\0') return std::string_view{};
    const size_t n = std::strlen(named);
    char* copy = new (std::nothrow) char[n];
    if (copy == nullptr) return std::string_view{};
    std::memcpy(copy, named, n);
    return std::string_view(copy, n);
  }();
  return folder;
}

bool labelNamesFile(std::string_view label) noexcept {
  if (label.empty() || label.size() > kMaxLabelBytes || label.find("..") != std::string_view::npos) return false;
  for (const char c : label) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '/' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

bool writeWhenChanged(View& v, std::string_view folder) noexcept {
  const std::string_view label = v.label.view();
  if (folder.empty() || v.presentedPixels.empty() || !labelNamesFile(label)) return false;
  if (v.dumpedWidth == v.presentedWidth && v.dumpedHeight == v.presentedHeight &&
      v.dumpedPixels.view() == v.presentedPixels.view()) {
    return false;
  }
  std::lock_guard<std::mutex> hold(countsLock);
  LabelCount* count = countOf(label);
  char path[4096];
  size_t len = 0;
  if (count == nullptr || !filePath(folder, label, count->next, ".png", path, len) ||
      !writePngFileAtomically({path, len}, v.presentedWidth, v.presentedHeight, v.presentedPixels.bytes())) {
    return false;
  }
  // Without the memory to remember them, the next present is written
  // whatever it shows.
  if (!v.dumpedPixels.assign(v.presentedPixels.view())) v.dumpedPixels.clear();
  v.dumpedWidth = v.presentedWidth;
  v.dumpedHeight = v.presentedHeight;
  session_script::notePresent(label, count->next, {path, len}, v.presentedWidth, v.presentedHeight);
  ++count->next;
  return true;
}

bool writePacket(std::string_view label, std::span<const uint8_t> packet, std::string_view folder,
                 std::string_view extension) noexcept {
  if (folder.empty() || packet.empty() || !labelNamesFile(label)) return false;
  std::lock_guard<std::mutex> hold(countsLock);
  LabelCount* count = countOf(label);
  char path[4096];
  size_t len = 0;
  if (count == nullptr || !filePath(folder, label, count->next, extension, path, len) ||
      !property_list::writeFileAtomically({path, len}, {reinterpret_cast<const char*>(packet.data()), packet.size()})) {
    return false;
  }
  ++count->next;
  return true;
}

void forgetLabels() noexcept {
  std::lock_guard<std::mutex> hold(countsLock);
  counts.clear();
}

}  // namespace present_dump
}  // namespace vorlin::standin
