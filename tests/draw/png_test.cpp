// The PNG writer: exact bytes of the smallest image and of a block boundary,
// refusals before any byte is written, sink failures passed on unchanged, and
// files that pngcheck accepts and that python3 reads back (chunk CRCs, the
// stored blocks, the zlib stream) to exactly the pixels written.
#include "vorlin/raster/png.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.hpp"

using namespace vorlin;
using namespace vorlin::png;
using vorlin::test::TempDir;

namespace {

uint32_t u32be(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::vector<uint8_t> randomPixels(uint64_t width, uint64_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(width * height * 4);
  for (auto& b : px) b = static_cast<uint8_t>(rng());
  return px;
}

// Writes into memory; the buffer is sized for the whole file.
Result<std::vector<uint8_t>> writeToMemory(uint64_t width, uint64_t height, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> out(idatLength(width, height) + 8 + 25 + 12 + 12);
  ByteWriter writer(std::span<uint8_t>(out.data(), out.size()));
  VORLIN_TRY(writeRgba8(memorySink(writer), width, height, pixels));
  out.resize(writer.size());
  return out;
}

// A sink that counts what reaches it and fails once `failAt` bytes have
// gone through, with `error`.
struct CountingSink {
  uint64_t bytes = 0;
  uint64_t calls = 0;
  uint64_t failAt = UINT64_MAX;
  ErrorName error = ErrorName::NoSpaceLeft;

  static Status write(void* context, std::span<const uint8_t> b) noexcept {
    auto* self = static_cast<CountingSink*>(context);
    ++self->calls;
    if (self->bytes + b.size() > self->failAt) return fail(self->error);
    self->bytes += b.size();
    return {};
  }
  ByteSink sink() { return {this, &CountingSink::write}; }
};

TEST(Png, OnePixelIsTheSmallestFile) {
  const std::vector<uint8_t> px = {0x11, 0x22, 0x33, 0x44};
  auto r = writeToMemory(1, 1, px);
  ASSERT_TRUE(r.has_value()) << errorNameText(r.error());
  const std::vector<uint8_t>& b = *r;
  ASSERT_EQ(b.size(), 73u);
  const std::vector<uint8_t> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), b.begin()));
  EXPECT_EQ(u32be(b, 8), 13u);
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
  EXPECT_EQ(u32be(b, 16), 1u);
  EXPECT_EQ(u32be(b, 20), 1u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 24, b.begin() + 29), (std::vector<uint8_t>{8, 6, 0, 0, 0}));
  // IDAT at 33: length 16 = 5 bytes of R, one block header, zlib header and Adler-32.
  EXPECT_EQ(u32be(b, 33), 16u);
  EXPECT_EQ(std::string(b.begin() + 37, b.begin() + 41), "IDAT");
  const std::vector<uint8_t> data(b.begin() + 41, b.begin() + 57);
  const std::vector<uint8_t> expected = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 12), expected);
  // Adler-32 of 00 11 22 33 44: a = 1 + 0xAA = 0xAB, b = the sum of a after
  // each byte = 0x01 + 0x12 + 0x34 + 0x67 + 0xAB = 0x159.
  EXPECT_EQ(u32be(data, 12), 0x015900ABu);
  EXPECT_EQ(u32be(b, 61), 0u);
  EXPECT_EQ(std::string(b.begin() + 65, b.begin() + 69), "IEND");
  EXPECT_EQ(u32be(b, 69), 0xAE426082u);
}

TEST(Png, ARowLongerThanABlockSpillsIntoASecondFinalBlock) {
  const auto px = randomPixels(16384, 1, 7);
  auto r = writeToMemory(16384, 1, px);
  ASSERT_TRUE(r.has_value()) << errorNameText(r.error());
  const std::vector<uint8_t>& b = *r;
  // R = 65537 bytes: blocks of 65535 and 2.
  EXPECT_EQ(u32be(b, 33), 65537u + 10 + 6);
  const size_t first = 41 + 2;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + first, b.begin() + first + 5),
            (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(b[first + 5], 0);  // the row's filter byte
  EXPECT_EQ(b[first + 6], px[0]);
  const size_t second = first + 5 + 65535;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + second, b.begin() + second + 5),
            (std::vector<uint8_t>{0x01, 0x02, 0x00, 0xFD, 0xFF}));
  EXPECT_EQ(b[second + 5], px[px.size() - 2]);
  EXPECT_EQ(b[second + 6], px[px.size() - 1]);
  EXPECT_EQ(b.size(), 8 + 25 + 12 + (65537u + 16) + 12);
}

TEST(Png, IdatLengthFollowsTheBlockCount) {
  struct Case {
    uint64_t width, height, length;
  };
  const Case cases[] = {
      {1, 1, 16},
      {16384, 1, 65537 + 10 + 6},
      {16383, 1, 65533 + 5 + 6},
      {1, 13107, 65535 + 5 + 6},  // exactly one full block
      {1, 13108, 65540 + 10 + 6},
  };
  for (const Case& c : cases) EXPECT_EQ(idatLength(c.width, c.height), c.length) << c.width << "x" << c.height;
}

// The largest square whose IDAT still fits a chunk length, found from the
// formula itself, and the smallest that does not.
uint64_t largestSquare() {
  uint64_t side = 1;
  while (idatLength(side + 1, side + 1) <= kMaxChunkLength) ++side;
  return side;
}

TEST(Png, RefusalsComeBeforeAnyByte) {
  const uint64_t side = largestSquare();
  EXPECT_EQ(side, 23169u);
  struct Case {
    const char* name;
    uint64_t width, height, bufferBytes;
    ErrorName error;
  };
  const Case cases[] = {
      {"width 0", 0, 1, 4, ErrorName::InvalidPngDimensions},
      {"height 0", 1, 0, 4, ErrorName::InvalidPngDimensions},
      {"width 1048577", 1048577, 1, 1048577 * 4, ErrorName::InvalidPngDimensions},
      {"height 1048577", 1, 1048577, 1048577 * 4, ErrorName::InvalidPngDimensions},
      {"both at the limit", 1048576, 1048576, 0, ErrorName::InvalidPngDimensions},
      {"one byte short", 3, 2, 23, ErrorName::PngPixelBufferTooSmall},
      {"empty buffer", 1, 1, 0, ErrorName::PngPixelBufferTooSmall},
      {"IDAT past the chunk limit", side + 1, side + 1, 0, ErrorName::InvalidPngDimensions},
      {"IDAT past 32 bits", 32768, 32768, 0, ErrorName::InvalidPngDimensions},
      {"wide and short past the limit", 1048576, 513, 0, ErrorName::InvalidPngDimensions},
      // Just inside the chunk limit, the size passes and only the buffer is short.
      {"largest square", side, side, 0, ErrorName::PngPixelBufferTooSmall},
      {"widest row", 1048576, 1, 0, ErrorName::PngPixelBufferTooSmall},
  };
  std::vector<uint8_t> buffer(1048577 * 4);
  for (const Case& c : cases) {
    CountingSink counter;
    const Status s =
        writeRgba8(counter.sink(), c.width, c.height, std::span<const uint8_t>(buffer.data(), c.bufferBytes));
    ASSERT_FALSE(s.has_value()) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
    EXPECT_EQ(counter.calls, 0u) << c.name;
  }
}

TEST(Png, ALargerBufferIsFineAndItsTailUnread) {
  const auto px = randomPixels(2, 2, 3);
  std::vector<uint8_t> longer = px;
  longer.resize(px.size() + 100, 0xEE);
  auto a = writeToMemory(2, 2, px);
  auto b = writeToMemory(2, 2, longer);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
}

TEST(Png, ASinkFailureComesBackUnchanged) {
  const auto px = randomPixels(16384, 2, 11);
  CountingSink whole;
  ASSERT_TRUE(writeRgba8(whole.sink(), 16384, 2, px).has_value());
  const uint64_t total = whole.bytes;
  const ErrorName errors[] = {ErrorName::NoSpaceLeft, ErrorName::FileTooBig, ErrorName::WriteFailed,
                              ErrorName::InputOutput};
  // In the signature, IHDR, the IDAT head, a block header, mid-pixels, the
  // Adler-32 and CRC, and IEND's last byte.
  const uint64_t failAts[] = {0, 7, 8, 30, 33, 41, 43, 45, 49, 40000, 65535 + 48, total - 20, total - 13, total - 1};
  for (ErrorName error : errors) {
    for (uint64_t at : failAts) {
      CountingSink sink;
      sink.failAt = at;
      sink.error = error;
      const Status s = writeRgba8(sink.sink(), 16384, 2, px);
      ASSERT_FALSE(s.has_value()) << at;
      EXPECT_EQ(s.error(), error) << at;
      EXPECT_LE(sink.bytes, at);
    }
  }
}

TEST(Png, WriteChunkFramesItsData) {
  std::vector<uint8_t> out(64);
  ByteWriter writer(std::span<uint8_t>(out.data(), out.size()));
  const uint8_t data[] = {'a', 'b', 'c'};
  ASSERT_TRUE(writeChunk(memorySink(writer), std::span<const char, 4>("tEXt", 4), data).has_value());
  out.resize(writer.size());
  ASSERT_EQ(out.size(), 15u);
  EXPECT_EQ(u32be(out, 0), 3u);
  EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 11), "tEXtabc");
  // CRC-32 of "tEXtabc", as python3's zlib.crc32 gives it.
  const auto r = test::runCommand("python3 -c 'import zlib; print(zlib.crc32(b\"tEXtabc\"))'");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(u32be(out, 11), std::stoul(r.out));
}

// Reads a PNG as an outside reader: checks every chunk's CRC, that IHDR is as
// written, that the IDAT holds a zlib header, stored blocks of 65535 bytes
// with only the last final, and an Adler-32 that zlib accepts, and that the
// rows are filter 0 over exactly the pixels in the `.rgba` file beside it.
constexpr const char* kReader = R"PY(
import struct, sys, zlib
path = sys.argv[1]
data = open(path, 'rb').read()
pixels = open(path + '.rgba', 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos = 8
chunks = []
while pos < len(data):
    (length,) = struct.unpack('>I', data[pos:pos + 4])
    ctype = data[pos + 4:pos + 8]
    body = data[pos + 8:pos + 8 + length]
    (crc,) = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(ctype + body) == crc, 'crc of %r' % ctype
    chunks.append((ctype, body))
    pos += 12 + length
assert pos == len(data), 'trailing bytes'
assert [c[0] for c in chunks] == [b'IHDR', b'IDAT', b'IEND'], [c[0] for c in chunks]
w, h, depth, colour, comp, filt, inter = struct.unpack('>IIBBBBB', chunks[0][1])
assert (depth, colour, comp, filt, inter) == (8, 6, 0, 0, 0)
idat = chunks[1][1]
assert idat[:2] == b'\x78\x01', 'zlib header'
raw = zlib.decompress(idat)
rows = b''.join(b'\x00' + pixels[y * w * 4:(y + 1) * w * 4] for y in range(h))
assert len(pixels) == w * h * 4, 'pixel count'
assert raw == rows, 'image data'
# The stored blocks, walked by hand.
p = 2
blocks = []
while True:
    head = idat[p]
    n, nn = struct.unpack('<HH', idat[p + 1:p + 5])
    assert n ^ nn == 0xFFFF, 'NLEN'
    blocks.append((head, n))
    p += 5 + n
    if head & 1:
        break
assert p + 4 == len(idat), 'Adler-32 ends the data'
assert all(hd == 0 and n == 65535 for hd, n in blocks[:-1]), 'full blocks before the last'
assert blocks[-1][0] == 1 and 0 < blocks[-1][1] <= 65535, 'last block'
assert struct.unpack('>I', idat[-4:])[0] == zlib.adler32(rows)
print('ok', w, h, len(blocks))
)PY";

TEST(Png, FilesPassPngcheckAndReadBackToThePixels) {
  ASSERT_EQ(test::runCommand("command -v pngcheck >/dev/null").status, 0)
      << "pngcheck is not installed (scripts/setup.sh)";
  TempDir dir;
  struct Case {
    uint64_t width, height;
  };
  // Block boundaries at rows' starts, mid-row and mid-filter-run; tall and
  // narrow; wide and short; exactly one full block.
  const Case cases[] = {{1, 1},     {3, 2},     {16384, 1}, {16383, 2}, {16384, 3},
                        {100, 700}, {1, 20000}, {1, 13107}, {5000, 13}, {257, 255}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    const std::string name = test::numbered("img", c.width) + test::numbered("x", c.height);
    const std::string path = dir.file(name + ".png");
    const auto px = randomPixels(c.width, c.height, seed++);
    FileSink file;
    ASSERT_TRUE(file.open(path).has_value()) << name;
    ASSERT_TRUE(writeRgba8(file.sink(), c.width, c.height, px).has_value()) << name;
    ASSERT_TRUE(file.finish().has_value()) << name;
    test::writeFile(path + ".rgba", std::string(px.begin(), px.end()));

    // The file sink and the memory sink write the same bytes.
    auto mem = writeToMemory(c.width, c.height, px);
    ASSERT_TRUE(mem.has_value()) << name;
    EXPECT_EQ(test::readFile(path), std::string(mem->begin(), mem->end())) << name;

    const auto check = test::runCommand("pngcheck '" + path + "' 2>&1");
    EXPECT_EQ(check.status, 0) << name << ": " << check.out;
    const auto read = test::runPython(dir, kReader, path);
    EXPECT_EQ(read.status, 0) << name << ": " << read.out;
    EXPECT_EQ(read.out.rfind("ok ", 0), 0u) << name << ": " << read.out;
  }
}

TEST(Png, FileSinkRefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FileSink sink;
  const Status toFifo = sink.open(fifo);
  ASSERT_FALSE(toFifo.has_value());
  EXPECT_EQ(toFifo.error(), ErrorName::InputOutput);
  const Status toFolder = sink.open(dir.path());
  ASSERT_FALSE(toFolder.has_value());
  EXPECT_EQ(toFolder.error(), ErrorName::IsDir);
  const Status nowhere = sink.open(dir.file("missing/x.png"));
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error(), ErrorName::FileNotFound);
  // A sink that never opened refuses writes.
  const uint8_t byte[1] = {0};
  EXPECT_EQ(sink.write(byte).error(), ErrorName::NotOpenForWriting);
  EXPECT_EQ(sink.finish().error(), ErrorName::NotOpenForWriting);
}

TEST(Png, FileSinkReplacesAnOlderFile) {
  TempDir dir;
  const std::string path = dir.file("shot.png");
  test::writeFile(path, std::string(10000, 'x'));
  const std::vector<uint8_t> px = {1, 2, 3, 4};
  FileSink file;
  ASSERT_TRUE(file.open(path).has_value());
  ASSERT_TRUE(writeRgba8(file.sink(), 1, 1, px).has_value());
  ASSERT_TRUE(file.finish().has_value());
  EXPECT_EQ(test::readFile(path).size(), 73u);
}

}  // namespace
