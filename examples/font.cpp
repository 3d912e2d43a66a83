// Shows what the TrueType face reader makes of a face: one of the two
// built-in faces (their records pre-parsed at build time) or any font file.
//
//   vorlin-font [--face regular|mono|FILE] info
//   vorlin-font [--face regular|mono|FILE] glyph CODEPOINT...
//   vorlin-font [--face regular|mono|FILE] advances
//
// `info` prints the face's record and the glyph maxima its 'maxp' declares;
// `glyph` the glyph and advance (font units) of each code point, given as a
// character, U+hex, 0xhex or decimal; `advances` every glyph's advance. A
// font that the reader refuses is named with the reason (and, for a font
// over the glyph budgets, what it declares) and exits 1; bad arguments exit 2.
// --help prints the usage and exits 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/utf8.hpp"

using namespace vorlin;
namespace font_ttf = vorlin::font_ttf;

namespace {

// Far above any face a program would ship; a larger file is refused before
// anything is read.
constexpr uint64_t kMaxFontBytes = 64ull << 20;

struct FontFile {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// The whole file, in a buffer of exactly its size. The open never waits (a
// FIFO or a device is refused).
[[nodiscard]] Result<FontFile> readFontFile(std::string_view path) noexcept {
  const int fd = VORLIN_TRY(root::openRegularFile(path, O_RDONLY, 0));
  FontFile file;
  struct stat st {};
  Status status{};
  if (fstat(fd, &st) != 0) {
    status = fail(root::errorFromErrno(errno));
  } else if (static_cast<uint64_t>(st.st_size) > kMaxFontBytes) {
    status = fail(ErrorName::FontTooLarge);
  } else {
    file.size = static_cast<size_t>(st.st_size);
    file.bytes.reset(new (std::nothrow) uint8_t[std::max<size_t>(file.size, 1)]);
    if (!file.bytes) status = fail(ErrorName::OutOfMemory);
  }
  for (size_t got = 0; status && got < file.size;) {
    const ssize_t r = read(fd, file.bytes.get() + got, file.size - got);
    if (r < 0 && errno == EINTR) continue;
    // A file that shrank while being read is as unreadable as a failed read.
    if (r <= 0)
      status = fail(r == 0 ? ErrorName::InputOutput : root::errorFromErrno(errno));
    else
      got += static_cast<size_t>(r);
  }
  close(fd);
  if (!status) return fail(status.error());
  return file;
}

// A code point as a person types it: one UTF-8 character, U+hex, 0xhex or
// decimal digits.
[[nodiscard]] bool parseCodePoint(std::string_view s, uint32_t& out) noexcept {
  if (s.empty()) return false;
  auto number = [&](std::string_view digits, int base) {
    if (digits.empty()) return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
    return ec == std::errc{} && end == digits.data() + digits.size() && out <= 0x10FFFF;
  };
  if (s.size() > 2 && (s[0] == 'U' || s[0] == 'u') && s[1] == '+') return number(s.substr(2), 16);
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return number(s.substr(2), 16);
  if (std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return number(s, 10);
  // One well-formed UTF-8 character and nothing else.
  const auto cp = utf8::decode(s);
  if (!cp) return false;
  out = *cp;
  return true;
}

// A glyph's advance in font units, as the face's users read it; -1 when that
// entry lies outside the bytes.
int32_t advanceOf(const font_ttf::Face& face, uint32_t glyph) noexcept {
  const auto units = face.advanceUnits(glyph);
  return units ? int32_t{*units} : -1;
}

void printMaxima(const font_ttf::DeclaredGlyphMaxima& m, LineBuilder& line) noexcept {
  if (!m.present) {
    line.text("none");
    return;
  }
  line.text("points ").dec(m.max_points).text(" contours ").dec(m.max_contours);
  line.text(" composite_points ").dec(m.max_composite_points);
  line.text(" composite_contours ").dec(m.max_composite_contours);
  line.text(" component_elements ").dec(m.max_component_elements);
  line.text(" component_depth ").dec(m.max_component_depth);
}

void printInfo(std::string_view name, const font_ttf::Face& f) noexcept {
  Line<256>().text("face ").text(name).toStdout();
  Line<64>().text("bytes ").dec(f.data.size()).toStdout();
  Line<64>().text("units_per_em ").dec(static_cast<uint32_t>(f.units_per_em)).toStdout();
  Line<64>().text("glyph_count ").dec(f.glyph_count).toStdout();
  Line<64>().text("hmetric_count ").dec(f.hmetric_count).toStdout();
  Line<64>().text("ascent ").dec(f.ascent).toStdout();
  Line<64>().text("descent ").dec(f.descent).toStdout();
  Line<64>().text("long_loca ").text(f.long_loca ? "true" : "false").toStdout();
  Line<64>().text("cmap_subtable ").dec(f.cmap_subtable).toStdout();
  Line<64>().text("loca ").dec(f.loca_offset).ch(' ').dec(f.loca_length).toStdout();
  Line<64>().text("glyf ").dec(f.glyf_offset).ch(' ').dec(f.glyf_length).toStdout();
  Line<64>().text("hmtx ").dec(f.hmtx_offset).ch(' ').dec(f.hmtx_length).toStdout();
  Line<256> line;
  line.text("declared_maxima ");
  printMaxima(font_ttf::declaredGlyphMaxima(f.data), line);
  line.toStdout();
}

int usage() {
  Line<256>().text("usage: vorlin-font [--face regular|mono|FILE] info | glyph CODEPOINT... | advances").toStderr();
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    Line<256>().text("usage: vorlin-font [--face regular|mono|FILE] COMMAND").toStdout();
    Line<256>().text("  --face regular|mono|FILE  the face: a built-in one (default regular) or a font file").toStdout();
    Line<256>().text("  info                      the face's record and its declared glyph maxima").toStdout();
    Line<256>().text("  glyph CODEPOINT...        glyph and advance of each code point (A, U+2192, 0x41, 65)").toStdout();
    Line<256>().text("  advances                  every glyph's advance").toStdout();
    return 0;
  }
  std::string_view faceName = "regular";
  int at = 1;
  if (at + 1 < argc && std::string_view(argv[at]) == "--face") {
    faceName = argv[at + 1];
    at += 2;
  }
  if (at >= argc) return usage();
  const std::string_view command = argv[at++];
  const bool info = command == "info", glyph = command == "glyph", advances = command == "advances";
  if ((!info && !glyph && !advances) || (glyph == (at >= argc)) || (!glyph && at != argc)) return usage();
  uint32_t codePoints[64];
  const int count = argc - at;
  if (count > 64) return usage();
  for (int i = 0; i < count; ++i) {
    if (!parseCodePoint(argv[at + i], codePoints[i])) {
      Line<256>().text("vorlin-font: not a code point: ").text(argv[at + i]).toStderr();
      return 2;
    }
  }

  // The built-in faces are their pre-parsed records; any other name is a
  // font file, read and parsed here.
  font_ttf::Face face{};
  FontFile file;
  if (faceName == "regular") {
    face = font_ttf::geist_regular;
    faceName = "regular (built-in Geist-Regular.ttf)";
  } else if (faceName == "mono") {
    face = font_ttf::geist_mono;
    faceName = "mono (built-in GeistMono-Regular.ttf)";
  } else {
    auto read = readFontFile(faceName);
    if (!read) {
      Line<512>()
          .text("vorlin-font: ")
          .text(faceName)
          .text(": cannot read: ")
          .text(errorNameText(read.error()))
          .toStderr();
      return 1;
    }
    file = std::move(*read);
    const std::span<const uint8_t> bytes(file.bytes.get(), file.size);
    const auto parsed = font_ttf::Face::parse(bytes);
    if (!parsed) {
      Line<512> line;
      line.text("vorlin-font: ").text(faceName).text(": ").text(errorNameText(parsed.error()));
      if (parsed.error() == ErrorName::FontGlyphTooComplex) {
        // Why: what the font declares, against the budgets.
        line.text(": declares ");
        printMaxima(font_ttf::declaredGlyphMaxima(bytes), line);
        line.text("; budgets points ").dec(font_ttf::kMaxPoints).text(" contours ").dec(font_ttf::kMaxContours);
        line.text(" composite_points ").dec(font_ttf::kMaxCompositePoints);
        line.text(" composite_contours ").dec(font_ttf::kMaxCompositeContours);
        line.text(" component_elements ").dec(font_ttf::kMaxComponentElements);
        line.text(" component_depth ").dec(font_ttf::kMaxComponentDepth);
      }
      line.toStderr();
      return 1;
    }
    face = *parsed;
  }

  if (info) printInfo(faceName, face);
  for (int i = 0; i < count; ++i) {
    const uint32_t c = codePoints[i];
    const uint16_t g = face.glyphIndex(c);
    Line<96> line;
    line.text("U+");
    char hex[8];
    const auto [end, ec] = std::to_chars(hex, hex + sizeof hex, c, 16);
    for (ptrdiff_t pad = 4 - (end - hex); pad > 0; --pad) line.ch('0');
    for (char* p = hex; p < end; ++p) line.ch(static_cast<char>(*p >= 'a' ? *p - 'a' + 'A' : *p));
    line.text(" glyph ").dec(g).text(" advance ");
    const int32_t a = advanceOf(face, g);
    if (a < 0)
      line.ch('-');
    else
      line.dec(a);
    line.toStdout();
  }
  if (advances) {
    for (uint32_t g = 0; g < face.glyph_count; ++g) {
      Line<64> line;
      line.text("glyph ").dec(g).text(" advance ");
      const int32_t a = advanceOf(face, g);
      if (a < 0)
        line.ch('-');
      else
        line.dec(a);
      line.toStdout();
    }
  }
  return 0;
}
