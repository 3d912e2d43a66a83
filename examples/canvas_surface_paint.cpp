// `vorlin-canvas surface-paint`: see canvas_surface_paint.hpp.
#include "canvas_surface_paint.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/packet_commands.hpp"
#include "host/packet_painters.hpp"
#include "standin/draw2d.hpp"
#include "standin/image_file.hpp"
#include "standin/png_file.hpp"

namespace vorlin::canvas_surface_paint_tool {

namespace {

namespace d2 = standin::draw2d;

// Paints a list of JSON drawing commands into a memory bitmap and saves it as a PNG. Arguments are
// read first, and images are loaded as their flags are met; then the size is checked, the commands
// are parsed, and a drawing context is opened over the pixel buffer. The painters reach the loaded
// images through a lookup callback. Once the context is closed, the pixels are converted in place
// and written out.
constexpr const char* kUsage =
    "usage: vorlin-canvas surface-paint CMDS.json W H OUT.png [--scale S] [--clip X,Y,W,H] [--image ID=FILE.png]...\n";

// The precision form prints the word by length, as a string_view need not end in a zero byte.
int usage(const char* reason, std::string_view what) noexcept {
  std::fprintf(stderr, "vorlin-canvas surface-paint: %s: %.*s\n%s", reason, static_cast<int>(what.size()), what.data(),
               kUsage);
  return 2;
}

// Refuses "nan" and "inf" as well as trailing text, so later comparisons and casts work on finite
// numbers.
bool parseDouble(std::string_view s, double& out) noexcept {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size() && std::isfinite(out);
}

// Whole points only: parsing into an unsigned type stops at a sign or a decimal point, so "-1" and
// "1.5" both fail.
bool parseSide(std::string_view s, uint32_t& out) noexcept {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size() && out > 0 && out <= 8192;
}

// Appends to out, so the caller passes an empty string. A read that returns 0 means either the end
// or a failure, and ferror tells them apart.
bool readFile(const std::string& path, std::string& out) noexcept {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// Owns the decoded picture. findImage hands out its bytes without copying, so the list must live
// until painting ends.
struct LoadedImage {
  uint64_t id = 0;
  std::unique_ptr<standin::Image> image;
};

// The context is the vector of loaded images. The first match wins, so an ID given twice draws the
// earlier file; an unknown ID answers false.
bool findImage(const void* context, uint64_t id, d2::ImageSource& out) noexcept {
  const auto& images = *static_cast<const std::vector<LoadedImage>*>(context);
  for (const LoadedImage& l : images) {
    if (l.id != id) continue;
    const standin::Image& i = *l.image;
    out.bytes = i.rgba.bytes();
    out.width = static_cast<uint32_t>(i.width);
    out.height = static_cast<uint32_t>(i.height);
    // Rows are packed, four bytes a pixel, with no padding.
    out.rowBytes = i.width * 4;
    out.alpha = d2::AlphaMode::straight;
    return true;
  }
  return false;
}

}  // namespace

int runSurfacePaint(std::span<char*> args) noexcept {
  std::vector<std::string_view> positional;
  double scale = 1;
  bool hasClip = false;
  host::PacketRect clip;
  std::vector<LoadedImage> images;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--scale" || arg == "--clip" || arg == "--image") {
      if (i + 1 >= args.size()) return usage("missing value", arg);
      const std::string_view value = args[++i];
      if (arg == "--scale") {
        if (!parseDouble(value, scale) || !(scale > 0) || scale > 16) return usage("malformed scale", value);
      } else if (arg == "--clip") {
        double v[4];
        std::string_view rest = value;
        for (int k = 0; k < 4; ++k) {
          // The fourth number takes all that is left, so "1,2,3,4,5" ends with "4,5" and is
          // refused.
          const size_t comma = k < 3 ? rest.find(',') : rest.size();
          if (comma == std::string_view::npos || !parseDouble(rest.substr(0, comma), v[k])) {
            return usage("malformed clip, want X,Y,W,H", value);
          }
          rest = k < 3 ? rest.substr(comma + 1) : std::string_view{};
        }
        clip = {v[0], v[1], v[2], v[3]};
        hasClip = true;
      } else {
        const size_t eq = value.find('=');
        uint64_t id = 0;
        // Without an equals sign the range is empty, which keeps npos out of the pointer
        // arithmetic; the test below then refuses the value.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + (eq == value.npos ? 0 : eq), id);
        if (eq == value.npos || ec != std::errc{} || end != value.data() + eq) {
          return usage("malformed image, want ID=FILE.png", value);
        }
        // Loading happens during argument reading, so an unreadable image exits 1 even if a later
        // argument is wrong.
        std::unique_ptr<standin::Image> image(standin::loadImageFromFile(value.substr(eq + 1)));
        if (!image || image->width == 0 || image->height == 0 || image->width > d2::kMaxSide ||
            image->height > d2::kMaxSide) {
          std::fprintf(stderr, "vorlin-canvas surface-paint: cannot read image %.*s\n",
                       static_cast<int>(value.size() - eq - 1), value.data() + eq + 1);
          return 1;
        }
        images.push_back({id, std::move(image)});
      }
    } else if (arg.starts_with("--")) {
      return usage("unknown flag", arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 4) return usage("want CMDS.json W H OUT.png", positional.empty() ? "" : positional[0]);
  uint32_t w = 0, h = 0;
  if (!parseSide(positional[1], w) || !parseSide(positional[2], h)) {
    return usage("malformed size (1 to 8192 points)", positional[1]);
  }
  // Rounded up so that a partly covered last pixel is kept: 101 points at scale 1.5 give 152
  // pixels. The limit is tested on the doubles, before the casts to 32 bits.
  const double pw = std::ceil(w * scale), ph = std::ceil(h * scale);
  if (pw > d2::kMaxSide || ph > d2::kMaxSide) return usage("too many pixels", positional[1]);
  const auto width = static_cast<uint32_t>(pw), height = static_cast<uint32_t>(ph);

  std::string text;
  if (!readFile(std::string(positional[0]), text)) {
    std::fprintf(stderr, "vorlin-canvas surface-paint: cannot read %.*s\n", static_cast<int>(positional[0].size()),
                 positional[0].data());
    return 1;
  }
  host::PacketValues values;
  host::PacketJsonArena arena;
  // Sized from the text's length, since JSON cannot hold more values than it has bytes.
  if (!values.reserve(text.size() + 1, text.size() + 1) || !arena.reserve(text.size())) return 1;
  const auto commands = host::readPacketJson(text, arena, values);
  if (!commands || !commands->is(host::PacketKind::array)) {
    std::fprintf(stderr, "vorlin-canvas surface-paint: %.*s is no JSON array of commands\n",
                 static_cast<int>(positional[0].size()), positional[0].data());
    return 1;
  }

  // The cast makes the product 64 bits wide on 64-bit platforms; in 32 bits, 32768 × 32768 × 4
  // would wrap to 0.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  d2::Context context;
  if (!context.open(pixels, width, height, uint64_t{width} * 4, scale)) return 1;
  const host::PacketImageCache cache{&images, findImage};
  const size_t n = commands->count();
  host::PacketValue command = n > 0 ? commands->first() : host::PacketValue{};
  // Steps from value to value and asks for a next one only while i < n: with two commands, after()
  // runs once.
  for (size_t i = 0; i < n; ++i, command = i < n ? command.after() : host::PacketValue{}) {
    // A "no" neither stops the loop nor changes the exit code.
    const bool drawn = host::VorlinPacketDrawCommand(command, context, hasClip, &cache, scale, clip);
    std::printf("cmd %zu %s\n", i, drawn ? "yes" : "no");
  }
  (void)context.pixels();
  context.close();

  // Un-premultiplied for the file, rounding to nearest.
  for (size_t p = 0; p < pixels.size(); p += 4) {
    // With alpha 128, a stored 64 becomes (64 × 255 + 64) / 128 = 128. Alpha 0 gives 0 instead of
    // dividing, and a colour above its alpha is held at 255.
    const uint32_t a = pixels[p + 3];
    for (int c = 0; c < 3; ++c) {
      pixels[p + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>((pixels[p + c] * 255u + a / 2) / a, 255));
    }
  }
  if (!standin::writePngFileAtomically(positional[3], width, height, pixels)) {
    std::fprintf(stderr, "vorlin-canvas surface-paint: cannot write %.*s\n", static_cast<int>(positional[3].size()),
                 positional[3].data());
    return 1;
  }
  return 0;
}

}  // namespace vorlin::canvas_surface_paint_tool
