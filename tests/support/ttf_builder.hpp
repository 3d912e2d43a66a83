#pragma once
// Builds small TrueType files for the face reader's tests: the seven tables
// the reader looks at, with every field the tests vary given by the caller,
// and helpers to find and patch the built bytes afterwards.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vorlin::test {

inline void putU16BE(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void putU32BE(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  putU16BE(b, at, static_cast<uint16_t>(v >> 16));
  putU16BE(b, at + 2, static_cast<uint16_t>(v));
}
inline void appendU16BE(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void appendU32BE(std::vector<uint8_t>& b, uint32_t v) {
  appendU16BE(b, static_cast<uint16_t>(v >> 16));
  appendU16BE(b, static_cast<uint16_t>(v));
}
inline uint16_t getU16BE(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t getU32BE(const std::vector<uint8_t>& b, size_t at) {
  return (static_cast<uint32_t>(getU16BE(b, at)) << 16) | getU16BE(b, at + 2);
}

// One segment of a format-4 map. Without `glyphs` the segment maps by idDelta
// alone; with them (one per code point, start..end) through idRangeOffset.
struct Cmap4Segment {
  uint16_t start = 0;
  uint16_t end = 0;
  uint16_t delta = 0;
  std::vector<uint16_t> glyphs{};
};

// A format-4 subtable over `segments` in the given order (the caller adds the
// closing 0xFFFF segment when it wants one).
inline std::vector<uint8_t> cmapFormat4(const std::vector<Cmap4Segment>& segments) {
  const auto segCount = static_cast<uint16_t>(segments.size());
  std::vector<uint8_t> b;
  appendU16BE(b, 4);
  appendU16BE(b, 0);  // length, patched below
  appendU16BE(b, 0);  // language
  appendU16BE(b, static_cast<uint16_t>(2 * segCount));
  appendU16BE(b, 0);  // searchRange, entrySelector, rangeShift: unused by readers here
  appendU16BE(b, 0);
  appendU16BE(b, 0);
  for (const auto& s : segments) appendU16BE(b, s.end);
  appendU16BE(b, 0);  // reservedPad
  for (const auto& s : segments) appendU16BE(b, s.start);
  for (const auto& s : segments) appendU16BE(b, s.delta);
  // idRangeOffset[i] counts from its own position to the segment's first
  // entry in the glyph array that follows the offsets.
  size_t arrayEntries = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].glyphs.empty()) {
      appendU16BE(b, 0);
    } else {
      appendU16BE(b, static_cast<uint16_t>(2 * (segCount - i) + 2 * arrayEntries));
      arrayEntries += segments[i].glyphs.size();
    }
  }
  for (const auto& s : segments) {
    for (const uint16_t g : s.glyphs) appendU16BE(b, g);
  }
  putU16BE(b, 2, static_cast<uint16_t>(b.size()));
  return b;
}

// A format-12 subtable with groups of (start, end, first glyph).
struct Cmap12Group {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t glyph = 0;
};
inline std::vector<uint8_t> cmapFormat12(const std::vector<Cmap12Group>& groups) {
  std::vector<uint8_t> b;
  appendU16BE(b, 12);
  appendU16BE(b, 0);
  appendU32BE(b, static_cast<uint32_t>(16 + 12 * groups.size()));
  appendU32BE(b, 0);  // language
  appendU32BE(b, static_cast<uint32_t>(groups.size()));
  for (const auto& g : groups) {
    appendU32BE(b, g.start);
    appendU32BE(b, g.end);
    appendU32BE(b, g.glyph);
  }
  return b;
}

struct CmapEncoding {
  uint16_t platform = 3;
  uint16_t encoding = 1;
  std::vector<uint8_t> subtable{};
};

// A face that the reader accepts with the defaults: four glyphs, 'A'..'C'
// mapped to glyphs 1..3 through a (3,1) format-4 map.
struct TtfPlan {
  uint16_t unitsPerEm = 1000;
  uint16_t indexToLocFormat = 0;
  uint32_t maxpVersion = 0x00010000;
  uint16_t numGlyphs = 4;
  // maxPoints, maxContours, maxCompositePoints, maxCompositeContours,
  // maxComponentElements, maxComponentDepth.
  uint16_t maxima[6] = {100, 10, 200, 20, 3, 2};
  int16_t ascent = 800;
  int16_t descent = -200;
  uint16_t numberOfHMetrics = 4;
  std::vector<uint16_t> advances{500, 610, 620, 630};
  std::vector<CmapEncoding> cmaps{
      {3, 1, cmapFormat4({{0x41, 0x43, static_cast<uint16_t>(1 - 0x41)}, {0xFFFF, 0xFFFF, 1}})}};
  // Tags left out of the directory, and extra records appended after the
  // seven (tag, content), e.g. a second 'head'.
  std::vector<std::string> omit{};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> extra{};
};

inline std::vector<uint8_t> headTable(const TtfPlan& s) {
  std::vector<uint8_t> b(54, 0);
  putU32BE(b, 0, 0x00010000);
  putU32BE(b, 12, 0x5F0F3CF5);  // magic
  putU16BE(b, 18, s.unitsPerEm);
  putU16BE(b, 50, s.indexToLocFormat);
  return b;
}

inline std::vector<uint8_t> maxpTable(const TtfPlan& s) {
  std::vector<uint8_t> b;
  appendU32BE(b, s.maxpVersion);
  appendU16BE(b, s.numGlyphs);
  if (s.maxpVersion != 0x00010000) return b;  // version 0.5 has numGlyphs only
  b.resize(32, 0);
  putU16BE(b, 6, s.maxima[0]);
  putU16BE(b, 8, s.maxima[1]);
  putU16BE(b, 10, s.maxima[2]);
  putU16BE(b, 12, s.maxima[3]);
  putU16BE(b, 28, s.maxima[4]);
  putU16BE(b, 30, s.maxima[5]);
  return b;
}

inline std::vector<uint8_t> hheaTable(const TtfPlan& s) {
  std::vector<uint8_t> b(36, 0);
  putU32BE(b, 0, 0x00010000);
  putU16BE(b, 4, static_cast<uint16_t>(s.ascent));
  putU16BE(b, 6, static_cast<uint16_t>(s.descent));
  putU16BE(b, 34, s.numberOfHMetrics);
  return b;
}

inline std::vector<uint8_t> hmtxTable(const TtfPlan& s) {
  std::vector<uint8_t> b;
  for (const uint16_t a : s.advances) {
    appendU16BE(b, a);
    appendU16BE(b, 0);  // left side bearing
  }
  return b;
}

inline std::vector<uint8_t> cmapTable(const TtfPlan& s) {
  std::vector<uint8_t> b;
  appendU16BE(b, 0);
  appendU16BE(b, static_cast<uint16_t>(s.cmaps.size()));
  uint32_t at = static_cast<uint32_t>(4 + 8 * s.cmaps.size());
  for (const auto& c : s.cmaps) {
    appendU16BE(b, c.platform);
    appendU16BE(b, c.encoding);
    appendU32BE(b, at);
    at += static_cast<uint32_t>(c.subtable.size());
  }
  for (const auto& c : s.cmaps) b.insert(b.end(), c.subtable.begin(), c.subtable.end());
  return b;
}

// The whole file: the directory, then each table 4-byte aligned in the
// order head, maxp, hhea, cmap, hmtx, loca, glyf, then the extra ones.
inline std::vector<uint8_t> buildTtf(const TtfPlan& s) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tables = {
      {"head", headTable(s)},
      {"maxp", maxpTable(s)},
      {"hhea", hheaTable(s)},
      {"cmap", cmapTable(s)},
      {"hmtx", hmtxTable(s)},
      {"loca", std::vector<uint8_t>(2u * (s.numGlyphs + 1u), 0)},  // every glyph empty
      {"glyf", std::vector<uint8_t>(4, 0)},
  };
  std::erase_if(tables, [&](const auto& t) {
    for (const auto& o : s.omit) {
      if (o == t.first) return true;
    }
    return false;
  });
  tables.insert(tables.end(), s.extra.begin(), s.extra.end());

  std::vector<uint8_t> b;
  appendU32BE(b, 0x00010000);
  appendU16BE(b, static_cast<uint16_t>(tables.size()));
  appendU16BE(b, 0);
  appendU16BE(b, 0);
  appendU16BE(b, 0);
  const size_t directory = b.size();
  b.resize(directory + 16 * tables.size(), 0);
  for (size_t i = 0; i < tables.size(); ++i) {
    while (b.size() % 4 != 0) b.push_back(0);
    const size_t record = directory + 16 * i;
    std::memcpy(b.data() + record, tables[i].first.data(), 4);
    putU32BE(b, record + 8, static_cast<uint32_t>(b.size()));
    putU32BE(b, record + 12, static_cast<uint32_t>(tables[i].second.size()));
    b.insert(b.end(), tables[i].second.begin(), tables[i].second.end());
  }
  return b;
}

// The offset of the directory record of the first table with `tag`, or 0.
inline size_t tableRecord(const std::vector<uint8_t>& b, std::string_view tag) {
  const size_t count = getU16BE(b, 4);
  for (size_t i = 0; i < count; ++i) {
    const size_t record = 12 + 16 * i;
    if (std::memcmp(b.data() + record, tag.data(), 4) == 0) return record;
  }
  return 0;
}
inline size_t tableOffset(const std::vector<uint8_t>& b, std::string_view tag) {
  return getU32BE(b, tableRecord(b, tag) + 8);
}

// Moves the table with `tag` to the end of the file, keeping only its first
// `keep` bytes there and declaring that length: for reads that must find the
// file's end inside a table whose declared length they do not consult.
inline std::vector<uint8_t> withTableLastAndCut(std::vector<uint8_t> b, std::string_view tag, size_t keep) {
  const size_t record = tableRecord(b, tag);
  const size_t from = getU32BE(b, record + 8);
  std::vector<uint8_t> content(b.begin() + static_cast<ptrdiff_t>(from),
                               b.begin() + static_cast<ptrdiff_t>(from + keep));
  while (b.size() % 4 != 0) b.push_back(0);
  putU32BE(b, record + 8, static_cast<uint32_t>(b.size()));
  putU32BE(b, record + 12, static_cast<uint32_t>(keep));
  b.insert(b.end(), content.begin(), content.end());
  return b;
}

}  // namespace vorlin::test
