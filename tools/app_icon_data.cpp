// vorlin-app-icon-data PNG NAME OUT: writes the built-in application icon's
// image data as C++ source. The PNG must be 1024 x 1024, 8-bit RGBA,
// compression, filter and interlace methods 0, with intact chunk CRCs and
// its IDAT chunks in one run; any other file fails the build, naming what
// is wrong. The source names the image by NAME alone, never by its path.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// PNG integers are stored most significant byte first, so the bytes 00 00 04 00 give 1024. Each
// byte is widened before its shift, which keeps a high top byte out of a signed int. The caller
// must make sure that four bytes are there.
uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The IDAT data, or an empty list with `error` set.
std::vector<uint8_t> imageData(const std::vector<uint8_t>& png, std::string& error) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) {
    error = "no PNG signature";
    return {};
  }
  std::vector<uint8_t> idat;
  size_t pos = 8;
  bool header = false, ended = false, idatSeen = false, idatOver = false;
  while (pos < png.size() && !ended) {
    // Twelve bytes are the smallest chunk: length, type and CRC of four bytes each around an empty
    // body. This test must come first, or the subtraction in the next one would wrap.
    if (png.size() - pos < 12) {
      error = "a chunk runs past the end of the file";
      return {};
    }
    const uint32_t length = bigEndian32(png.data() + pos);
    // Compared by subtraction, so a huge length cannot overflow a sum; with 20 bytes left, a body
    // of at most 8 passes.
    if (length > png.size() - pos - 12) {
      error = "a chunk runs past the end of the file";
      return {};
    }
    const uint8_t* type = png.data() + pos + 4;
    const uint8_t* body = type + 4;
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    // The CRC covers the type and the body but not the length field, hence 4 + length from the
    // type on. The inner call with a null buffer yields zlib's starting value.
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), type, 4 + length));
    if (crc != bigEndian32(body + length)) {
      error = "chunk " + std::string(name) + " has a bad CRC";
      return {};
    }
    if (!header) {
      if (name != "IHDR" || length != 13) {
        error = "the first chunk is not a 13-byte IHDR";
        return {};
      }
      // Width and height are the first two words; then come bit depth, colour type (6 is RGBA),
      // compression, filter and interlace. The length test above keeps body[12] within the chunk.
      if (bigEndian32(body) != 1024 || bigEndian32(body + 4) != 1024 || body[8] != 8 || body[9] != 6 || body[10] != 0 ||
          body[11] != 0 || body[12] != 0) {
        error = "the image is not 1024 x 1024, 8-bit RGBA, methods 0/0/0";
        return {};
      }
      header = true;
    } else if (name == "IDAT") {
      if (idatOver) {
        error = "the IDAT chunks are not in one run";
        return {};
      }
      idatSeen = true;
      // The bodies are joined as they stand, still compressed: one zlib stream may be cut across
      // chunks at any byte.
      idat.insert(idat.end(), body, body + length);
    } else {
      // Another chunk after image data closes the run, so IDAT, tEXt, IDAT is refused at the
      // second IDAT.
      if (idatSeen) idatOver = true;
      if (name == "IEND") ended = true;
    }
    // Steps to the next length field: the 13-byte IHDR at 8 moves pos to 33.
    pos += 12 + size_t(length);
  }
  if (!ended) {
    error = "no IEND chunk";
    return {};
  }
  // Also reached when every IDAT body was empty, so an empty result always comes with an error
  // text.
  if (idat.empty()) {
    error = "no image data";
    return {};
  }
  return idat;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("usage: vorlin-app-icon-data PNG NAME OUT\n"
                "  PNG   the built-in icon (1024 x 1024, 8-bit RGBA); any other PNG is refused\n"
                "  NAME  the name the messages and the generated source give it\n"
                "  OUT   the C++ source to write, holding the PNG's image data\n");
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: vorlin-app-icon-data PNG NAME OUT\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "vorlin-app-icon-data: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string error;
  const std::vector<uint8_t> idat = imageData(png, error);
  if (idat.empty()) {
    std::fprintf(stderr, "vorlin-app-icon-data: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  std::string out;
  out += "// The image data of the built-in application icon (";
  out += argv[2];
  out += "), written by vorlin-app-icon-data.\n";
  out += "#include \"vorlin/raster/app_icon.hpp\"\n\nnamespace vorlin::app_icon {\nnamespace {\n\n";
  out += "constexpr uint8_t kImageData[" + std::to_string(idat.size()) + "] = {\n";
  for (size_t i = 0; i < idat.size(); ++i) {
    out += std::to_string(idat[i]);
    // Breaks the line after every 24th value and after the last: 25 bytes make lines of 24 and 1.
    // The trailing comma is valid in an initializer.
    out += (i + 1) % 24 == 0 || i + 1 == idat.size() ? ",\n" : ",";
  }
  out += "};\n\n}  // namespace\n\n";
  out += "std::span<const uint8_t> embeddedIconImageData() noexcept { return kImageData; }\n\n";
  out += "}  // namespace vorlin::app_icon\n";
  const std::string tmp = std::string(argv[3]) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  // The order matters: buffered bytes may fail only at fclose, so the rename over OUT waits until
  // the close succeeds, and a failed write leaves an earlier OUT as it was.
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
      std::rename(tmp.c_str(), argv[3]) != 0) {
    std::fprintf(stderr, "vorlin-app-icon-data: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
