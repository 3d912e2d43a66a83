// The damage helpers of the frame planner from the command line, for
// readers outside the build that check them bit for bit.
//
//   vorlin-canvas-damage bleed SCALE SURFACE_W SURFACE_H
//
// `bleed` reads lines "x y w h" on standard input, each value the 8 hex
// digits of a float's bit pattern, and prints for each line the rectangle
// grown to whole device pixels with a one-pixel bleed, clamped to the
// surface and back in points, as four such patterns, or "-" when there is
// none. SCALE and the surface sides are decimal (nan and inf allowed). A
// line that is not four patterns ends the run with exit 1; bad arguments
// exit 2; --help prints the usage and exits 0.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "vorlin/draw/frame_damage.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: vorlin-canvas-damage bleed SCALE SURFACE_W SURFACE_H\n"
    "  reads lines \"x y w h\" (each the 8 hex digits of a float's bits) and prints\n"
    "  the bled, pixel-aligned rectangle as four such patterns, or \"-\" for none\n";

[[nodiscard]] bool parseDecimal(std::string_view s, float& out) noexcept {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Four patterns separated by single spaces, nothing else.
[[nodiscard]] bool parseRect(std::string_view line, float (&v)[4]) noexcept {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (line.empty() || line.front() != ' ') return false;
      line.remove_prefix(1);
    }
    if (line.size() < 8) return false;
    uint32_t bits = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + 8, bits, 16);
    if (ec != std::errc{} || end != line.data() + 8) return false;
    v[i] = std::bit_cast<float>(bits);
    line.remove_prefix(8);
  }
  return line.empty();
}

int usageError(const char* message) noexcept {
  std::fprintf(stderr, "vorlin-canvas-damage: %s\n%.*s", message, static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (argc != 5 || std::strcmp(argv[1], "bleed") != 0) return usageError("expected: bleed SCALE SURFACE_W SURFACE_H");
  float scale = 0, width = 0, height = 0;
  if (!parseDecimal(argv[2], scale) || !parseDecimal(argv[3], width) || !parseDecimal(argv[4], height))
    return usageError("SCALE, SURFACE_W and SURFACE_H are decimal numbers");

  char buffer[256];
  uint64_t lineNumber = 0;
  while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    ++lineNumber;
    std::string_view line(buffer);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    float v[4];
    if (!parseRect(line, v)) {
      std::fprintf(stderr, "vorlin-canvas-damage: line %llu: expected four 8-hex-digit float patterns\n",
                   static_cast<unsigned long long>(lineNumber));
      return 1;
    }
    const vorlin::commands::OptionalRect out = vorlin::frame::bleedAlignedCanvasDirtyBounds(
        vorlin::commands::OptionalRect{vorlin::commands::Rect{v[0], v[1], v[2], v[3]}, true}, scale, width, height);
    if (!out.present) {
      std::fputs("-\n", stdout);
      continue;
    }
    std::printf("%08x %08x %08x %08x\n", std::bit_cast<uint32_t>(out.rect.x), std::bit_cast<uint32_t>(out.rect.y),
                std::bit_cast<uint32_t>(out.rect.width), std::bit_cast<uint32_t>(out.rect.height));
  }
  return 0;
}
