// The TrueType face reader against FreeType on the embedded faces, and its
// refusals on small fonts built here.
#include "vorlin/font/font_ttf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/freetype_face.hpp"
#include "support/ttf_builder.hpp"

namespace font_ttf = vorlin::font_ttf;
using font_ttf::Face;
using vorlin::ErrorName;
using vorlin::test::buildTtf;
using vorlin::test::Cmap12Group;
using vorlin::test::Cmap4Segment;
using vorlin::test::cmapFormat12;
using vorlin::test::cmapFormat4;
using vorlin::test::FreeTypeFace;
using vorlin::test::TtfPlan;

namespace {

// A glyph's advance read the way the face's users read it.
uint16_t advanceOf(const Face& f, uint32_t glyph) {
  // An hmtx entry is four bytes: a big-endian 16-bit advance, then the left side bearing. Glyphs
  // past the last entry share it, so with two metrics glyph 6 reads entry 1, at hmtx_offset + 4.
  // hmetric_count must be above zero, or the subtraction wraps to 0xFFFFFFFF and nothing is
  // clamped; parse refuses fonts that declare none.
  const uint64_t at = f.hmtx_offset + 4 * std::min<uint64_t>(glyph, f.hmetric_count - 1u);
  return static_cast<uint16_t>((f.data[at] << 8) | f.data[at + 1]);
}

// Pairs a ready-made record with the bytes it was made from. The bytes come from their own
// accessor, so a test can parse them afresh or give them to FreeType without relying on the
// record.
struct BuiltIn {
  const char* name;
  const Face* record;
  std::span<const uint8_t> bytes;
};
std::vector<BuiltIn> builtIns() {
  return {{"regular", &font_ttf::geist_regular, font_ttf::geistRegularBytes()},
          {"mono", &font_ttf::geist_mono, font_ttf::geistMonoBytes()}};
}

// The data views are compared by address and size, not by content: both faces must look at the
// same memory. EXPECT rather than ASSERT lets one run report every field that differs.
void expectSameFace(const Face& a, const Face& b) {
  EXPECT_EQ(a.data.data(), b.data.data());
  EXPECT_EQ(a.data.size(), b.data.size());
  EXPECT_EQ(a.cmap_subtable, b.cmap_subtable);
  EXPECT_EQ(a.loca_offset, b.loca_offset);
  EXPECT_EQ(a.loca_length, b.loca_length);
  EXPECT_EQ(a.glyf_offset, b.glyf_offset);
  EXPECT_EQ(a.glyf_length, b.glyf_length);
  EXPECT_EQ(a.hmtx_offset, b.hmtx_offset);
  EXPECT_EQ(a.hmtx_length, b.hmtx_length);
  EXPECT_EQ(a.units_per_em, b.units_per_em);
  EXPECT_EQ(a.glyph_count, b.glyph_count);
  EXPECT_EQ(a.hmetric_count, b.hmetric_count);
  EXPECT_EQ(a.ascent, b.ascent);
  EXPECT_EQ(a.descent, b.descent);
  EXPECT_EQ(a.long_loca, b.long_loca);
}

}  // namespace

TEST(FontTtf, EmbeddedRegularFaceHasTheFiguresTheEstimatesDescribe) {
  const Face& f = font_ttf::geist_regular;
  EXPECT_EQ(f.data.size(), 71112u);
  EXPECT_EQ(f.units_per_em, 1000.0f);
  // As many metrics as glyphs: each glyph has its own advance, and the clamp in advanceOf never
  // acts on this face.
  EXPECT_EQ(f.glyph_count, 825);
  EXPECT_EQ(f.hmetric_count, 825);
  EXPECT_EQ(f.ascent, 920);
  EXPECT_EQ(f.descent, -220);
  // Short loca entries hold glyf offsets halved in 16 bits. They reach 131070 bytes, which is
  // enough for a file of 71112.
  EXPECT_FALSE(f.long_loca);
  EXPECT_EQ(f.data.data(), font_ttf::geistRegularBytes().data());
  EXPECT_EQ(font_ttf::geist_mono.data.size(), 69936u);
  EXPECT_EQ(font_ttf::geist_mono.data.data(), font_ttf::geistMonoBytes().data());
}

// The generated records hold exactly what parse yields for their bytes, and
// FreeType reads the same values and finds the same tables there.
TEST(FontTtf, ParseOfEachEmbeddedFaceEqualsItsRecordAndFreeTypesView) {
  for (const BuiltIn& b : builtIns()) {
    SCOPED_TRACE(b.name);
    const auto parsed = Face::parse(b.bytes);
    // Has to stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << vorlin::errorNameText(parsed.error());
    expectSameFace(*parsed, *b.record);

    FreeTypeFace ft(b.bytes);
    ASSERT_TRUE(ft.ready());
    const Face& f = *b.record;
    EXPECT_EQ(f.units_per_em, static_cast<float>(ft.face()->units_per_EM));
    EXPECT_EQ(f.glyph_count, ft.face()->num_glyphs);
    // FreeType returns a pointer into its own face, or null when the table is missing. It is valid
    // only while ft lives, and the asserts must come before the first field access.
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft.face(), FT_SFNT_HHEA));
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(ft.face(), FT_SFNT_HEAD));
    ASSERT_NE(hhea, nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(f.hmetric_count, hhea->number_Of_HMetrics);
    EXPECT_EQ(f.ascent, hhea->Ascender);
    EXPECT_EQ(f.descent, hhea->Descender);
    EXPECT_EQ(f.long_loca, head->Index_To_Loc_Format != 0);

    struct Table {
      FT_ULong tag;
      uint64_t offset;
      uint64_t length;
    } tables[] = {{TTAG_loca, f.loca_offset, f.loca_length},
                  {TTAG_glyf, f.glyf_offset, f.glyf_length},
                  {TTAG_hmtx, f.hmtx_offset, f.hmtx_length}};
    for (const Table& t : tables) {
      const std::vector<uint8_t> theirs = ft.table(t.tag);
      // The sizes must match before std::equal runs: it takes only the start of the second range
      // and reads as many bytes there as FreeType returned.
      ASSERT_EQ(theirs.size(), t.length);
      EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), f.data.begin() + static_cast<ptrdiff_t>(t.offset)));
    }
    // The chosen subtable is a format-4 map inside FreeType's 'cmap'.
    const std::vector<uint8_t> cmap = ft.table(TTAG_cmap);
    // A format-4 subtable starts with its format at +0 and its own length in bytes at +2, both
    // big-endian. The length bounds the slice searched for below, so the whole map is compared and
    // not just its header.
    const uint16_t length = static_cast<uint16_t>((f.data[f.cmap_subtable + 2] << 8) | f.data[f.cmap_subtable + 3]);
    EXPECT_EQ((f.data[f.cmap_subtable] << 8) | f.data[f.cmap_subtable + 1], 4);
    const auto sub = f.data.subspan(f.cmap_subtable, length);
    // The record's offset counts from the start of the file and FreeType's copy starts at the
    // table, so the subtable is searched for as one unbroken run of bytes instead of by position.
    EXPECT_NE(std::search(cmap.begin(), cmap.end(), sub.begin(), sub.end()), cmap.end());
  }
}

TEST(FontTtf, GlyphIndexEqualsFreeTypeForEveryBmpCodePoint) {
  for (const BuiltIn& b : builtIns()) {
    SCOPED_TRACE(b.name);
    FreeTypeFace ft(b.bytes);
    ASSERT_TRUE(ft.ready());
    int mapped = 0;
    // Format 4 stores 16-bit codes, so the comparison ends at 0xFFFF. The ASSERT inside stops at
    // the first mismatch, which keeps a broken map from printing thousands of failures.
    for (uint32_t c = 0; c < 0x10000; ++c) {
      const uint16_t ours = b.record->glyphIndex(c);
      ASSERT_EQ(ours, FT_Get_Char_Index(ft.face(), c)) << "U+" << std::hex << c;
      mapped += ours != 0;
    }
    EXPECT_GT(mapped, 300);  // the comparison ran over a real map
  }
}

TEST(FontTtf, EveryGlyphsAdvanceEqualsFreeTypesUnscaledAdvance) {
  for (const BuiltIn& b : builtIns()) {
    SCOPED_TRACE(b.name);
    FreeTypeFace ft(b.bytes);
    ASSERT_TRUE(ft.ready());
    for (uint32_t g = 0; g < b.record->glyph_count; ++g) {
      FT_Fixed advance = 0;
      // FT_LOAD_NO_SCALE makes FreeType answer in font units, the unit of hmtx, so no pixel size
      // has to be set and no rounding enters the comparison.
      ASSERT_EQ(FT_Get_Advance(ft.face(), g, FT_LOAD_NO_SCALE, &advance), 0);
      ASSERT_EQ(advanceOf(*b.record, g), advance) << "glyph " << g;
    }
  }
}

// The estimates' ASCII table (thousandths of an em, bytes 0x20 to 0x7E) and
// their other figures are this face's cmap and hmtx: this pins that the
// embedded face is the one they describe.
TEST(FontTtf, RegularFaceAdvancesAreTheEstimateTable) {
  // Indexed by byte minus 0x20, which gives 0x7E - 0x20 + 1 = 95 entries: 'A' (0x41) is entry 33,
  // 670. The thousandths compare directly with raw advances because this face has 1000 units per
  // em.
  static constexpr uint16_t kAscii[95] = {
      250, 221, 354, 478, 637, 808, 620, 186, 290, 290, 436, 558, 207, 425, 207, 480,  // space to slash
      671, 384, 619, 613, 635, 626, 624, 584, 604, 624, 297, 297, 534, 540, 534, 565,  // 0 to ?
      914, 670, 680, 711, 702, 603, 590, 708, 713, 270, 597, 652, 580, 877, 743, 747,  // @ to O
      650, 741, 672, 648, 576, 689, 669, 911, 630, 630, 542, 359, 477, 359, 426, 563,  // P to _
      254, 570, 598, 552, 598, 567, 398, 597, 581, 244, 260, 590, 283, 877, 581, 579,  // ` to o
      598, 598, 382, 530, 395, 575, 536, 819, 585, 537, 549, 405, 264, 405, 523,       // p to ~
  };
  const Face& f = font_ttf::geist_regular;
  for (uint32_t c = 0x20; c <= 0x7E; ++c) {
    const uint16_t g = f.glyphIndex(c);
    // Glyph 0 stands for a missing character and has an advance of its own, so without this check
    // an unmapped byte would be compared using the wrong glyph's width.
    ASSERT_NE(g, 0) << c;
    EXPECT_EQ(advanceOf(f, g), kAscii[c - 0x20]) << "byte 0x" << std::hex << c;
  }
  struct {
    uint32_t c;
    int advance;  // -1: no glyph
  } others[] = {{0x00E9, 567}, {0x2192, 808}, {0x4E00, -1}, {0x2500, -1}};
  for (const auto& o : others) {
    const uint16_t g = f.glyphIndex(o.c);
    // The conditional yields an int, so -1 stays distinct from every 16-bit advance, including
    // 65535.
    EXPECT_EQ(g == 0 ? -1 : advanceOf(f, g), o.advance) << "U+" << std::hex << o.c;
  }
}

TEST(FontTtf, GlyphIndexOnlyCoversTheBmpAndStartCodes) {
  for (const BuiltIn& b : builtIns()) {
    // A format-4 map has no entry for anything above 0xFFFF, so such input must answer 0, up to
    // the largest uint32_t.
    EXPECT_EQ(b.record->glyphIndex(0x1F600), 0) << b.name;
    EXPECT_EQ(b.record->glyphIndex(0x10000), 0) << b.name;
    EXPECT_EQ(b.record->glyphIndex(0xFFFFFFFF), 0) << b.name;
  }
  // Segments: A..Z by delta; U+0100..U+0103 through the glyph array (with a
  // hole and a delta added to what it finds); a delta that wraps; the end.
  TtfPlan plan;
  // Each segment is start, end, delta and an optional glyph array. Deltas add modulo 65536: 1 -
  // 0x41 is stored as 0xFFC0, and 0x41 + 0xFFC0 = 0x10001 leaves glyph 1. The third delta is
  // 0xFE10, so 0x200 gives 0x10010, which leaves 0x10.
  plan.cmaps = {{3, 1,
                 cmapFormat4({{0x41, 0x5A, static_cast<uint16_t>(1 - 0x41)},
                              {0x100, 0x103, 2, {5, 0, 7, 0xFFFF}},
                              {0x200, 0x201, static_cast<uint16_t>(0x10000 - 0x1F0)},
                              {0xFFFF, 0xFFFF, 1}})}};
  // The parsed face only views these bytes, so they are kept in a local that outlives it.
  const auto bytes = buildTtf(plan);
  const auto face = Face::parse(bytes);
  ASSERT_TRUE(face);
  struct {
    uint32_t c;
    uint16_t glyph;
  } cases[] = {
      {0x40, 0},                                  // below the first segment's startCode
      {0x41, 1},     {0x5A, 26},    {0x5B, 0},    // the next segment decides: below its startCode
      {0xFF, 0},     {0x100, 7},                  // array entry 5 + delta 2
      {0x101, 0},                                 // a zero entry stays 0, delta or not
      {0x102, 9},    {0x103, 1},                  // 0xFFFF + 2 wraps
      {0x200, 0x10}, {0x201, 0x11},               // (c + delta) mod 65536
      {0x202, 0},    {0xFFFE, 0},   {0xFFFF, 0},  // the closing segment maps 0xFFFF to 0
      {0x1F600, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(face->glyphIndex(c.c), c.glyph) << "U+" << std::hex << c.c;
}

TEST(FontTtf, GlyphIndexAnswersZeroWhenTheMapLeavesTheFile) {
  TtfPlan plan;
  // With delta 0 the array entries are the glyphs themselves: 0x42 is the second code of the
  // segment and yields 2. Two segments make each of the four parallel arrays 4 bytes long, which
  // the offsets below rely on.
  plan.cmaps = {{3, 1, cmapFormat4({{0x41, 0x43, 0, {1, 2, 3}}, {0xFFFF, 0xFFFF, 1}})}};
  const auto good = buildTtf(plan);
  const auto face = Face::parse(good);
  ASSERT_TRUE(face);
  // Shows that 0x42 resolves in the undamaged font, so the zeros expected below come from the
  // damage.
  ASSERT_EQ(face->glyphIndex(0x42), 2);
  const uint64_t s = face->cmap_subtable;

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    auto b = good;  // segCountX2 claims far more segments than the file holds
    // segCountX2 is twice the segment count, so 0xFFFE reads as 32767 segments, whose end codes
    // alone would take 65534 bytes.
    vorlin::test::putU16BE(b, s + 6, 0xFFFE);
    cases.push_back({"segment count past the end", b});
  }
  {
    auto b = good;  // idRangeOffset points past the end
    // The 14-byte header and the 2-byte pad make 16; end codes, start codes and deltas take 4
    // bytes each, so this is the first segment's idRangeOffset. It counts bytes from its own
    // position, so 0xFFF0 leads 65520 bytes further on.
    vorlin::test::putU16BE(b, s + 16 + 3 * 4, 0xFFF0);
    cases.push_back({"glyph array past the end", b});
  }
  {
    auto b = good;  // the file ends inside the glyph array
    // All four segment arrays stay whole and the glyph array keeps only its first entry. The entry
    // for 0x41 is still there; the one for 0x42 starts exactly at the new end.
    b.resize(s + 16 + 4 * 4 + 2);
    cases.push_back({"cut inside the glyph array", b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes the offsets found in the good font and swaps only the bytes. Parsing the damaged copy
    // could refuse it first, and then the bounds checks inside glyphIndex would not be reached.
    Face f = *face;
    f.data = c.bytes;  // exactly sized: AddressSanitizer sees any read past it
    // The 16-bit return type already bounds the answer; what counts here is the reads each lookup
    // makes. The stride of 0x3F skips 0x42, which is why that code is asked for separately.
    for (uint32_t cp = 0; cp < 0x10000; cp += 0x3F) EXPECT_LE(f.glyphIndex(cp), 0xFFFF);
    EXPECT_EQ(f.glyphIndex(0x42), 0);
  }
  // A face with no bytes behind it must answer 0 without reading anything.
  Face empty{};
  EXPECT_EQ(empty.glyphIndex(0x41), 0);
}

TEST(FontTtf, CharacterMapChoice) {
  // The two format-4 maps give 'A' different glyphs, 1 and 2, so the answer tells which record was
  // chosen.
  const auto fmt4Abc = cmapFormat4({{0x41, 0x43, static_cast<uint16_t>(1 - 0x41)}, {0xFFFF, 0xFFFF, 1}});
  const auto fmt4Shifted = cmapFormat4({{0x41, 0x43, static_cast<uint16_t>(2 - 0x41)}, {0xFFFF, 0xFFFF, 1}});
  const auto fmt12 = cmapFormat12({{0x41, 0x43, 1}, {0x1F600, 0x1F600, 3}});
  // Taken together the rows say that order decides among usable records, and that a record is
  // usable when it holds format 4 under the Unicode platform or under Windows encodings 1 and 10.
  // Records that don't qualify are passed over, and a font left with none is refused.
  struct Case {
    const char* what;
    std::vector<vorlin::test::CmapEncoding> cmaps;
    uint16_t glyphOfA;  // 0: refused with FontParseFailed
  } cases[] = {
      {"format 12 only (3,10)", {{3, 10, fmt12}}, 0},
      {"format 12 before format 4", {{3, 10, fmt12}, {3, 1, fmt4Abc}}, 1},
      {"format 4 before format 12", {{3, 1, fmt4Abc}, {3, 10, fmt12}}, 1},
      {"Unicode platform, any encoding", {{0, 3, fmt4Abc}}, 1},
      {"Windows UCS-4 encoding with format 4", {{3, 10, fmt4Abc}}, 1},
      {"first usable record wins", {{3, 1, fmt4Shifted}, {0, 3, fmt4Abc}}, 2},
      {"Macintosh platform skipped", {{1, 0, fmt4Shifted}, {3, 1, fmt4Abc}}, 1},
      {"Macintosh platform only", {{1, 0, fmt4Abc}}, 0},
      {"Windows symbol encoding only", {{3, 0, fmt4Abc}}, 0},
      {"format 6 only", {{3, 1, {0, 6, 0, 10, 0, 0, 0x41, 0, 1, 0, 1}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TtfPlan plan;
    plan.cmaps = c.cmaps;
    const auto bytes = buildTtf(plan);
    const auto face = Face::parse(bytes);
    if (c.glyphOfA == 0) {
      ASSERT_FALSE(face);
      EXPECT_EQ(face.error(), ErrorName::FontParseFailed);
      continue;
    }
    ASSERT_TRUE(face) << vorlin::errorNameText(face.error());
    EXPECT_EQ(face->glyphIndex(0x41), c.glyphOfA);
    // Format 12 also maps 'A' to 1, so the check above can't tell it from fmt4Abc. This one can:
    // format 12 would answer 3 here, format 4 has no such code.
    EXPECT_EQ(face->glyphIndex(0x1F600), 0);
  }
}

// The glyph budgets, tested in the order maxPoints, maxContours,
// maxCompositePoints, maxCompositeContours, maxComponentElements,
// maxComponentDepth: a value at its budget is accepted, one above refused.
TEST(FontTtf, MaxpBudgets) {
  static constexpr uint16_t kBudgets[6] = {1024, 128, 1024, 128, 8, 4};
  static constexpr const char* kNames[6] = {
      "points", "contours", "composite points", "composite contours", "component elements", "component depth"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kNames[i]);
    TtfPlan plan;
    // Only one figure changes per round. The others keep the builder's defaults, which lie within
    // their budgets, so a refusal can only come from this one.
    plan.maxima[i] = kBudgets[i];
    auto bytes = buildTtf(plan);
    EXPECT_TRUE(Face::parse(bytes));
    plan.maxima[i] = static_cast<uint16_t>(kBudgets[i] + 1);
    bytes = buildTtf(plan);
    const auto refused = Face::parse(bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ErrorName::FontGlyphTooComplex);
    // The largest value the field can hold must be refused like any other above the budget.
    plan.maxima[i] = 0xFFFF;
    bytes = buildTtf(plan);
    EXPECT_EQ(vorlin::errorOf(Face::parse(bytes)), ErrorName::FontGlyphTooComplex);
  }
  {
    // Every budget at its limit together.
    TtfPlan plan;
    std::copy(std::begin(kBudgets), std::end(kBudgets), plan.maxima);
    const auto bytes = buildTtf(plan);
    EXPECT_TRUE(Face::parse(bytes));
  }
  // Order: an early budget over its limit is found before a later field that
  // lies outside the file; an early field outside the file fails before a
  // later budget is looked at.
  for (int i = 0; i < 4; ++i) {
    TtfPlan plan;
    plan.maxima[i] = static_cast<uint16_t>(kBudgets[i] + 1);
    // The four figures tested here lie at +6 to +13 of maxp, so a cut at 14 keeps them and drops
    // component elements (+28) and depth (+30). The refusal must name the budget, although reading
    // on would have run out of file.
    const auto bytes = vorlin::test::withTableLastAndCut(buildTtf(plan), "maxp", 14);
    EXPECT_EQ(vorlin::errorOf(Face::parse(bytes)), ErrorName::FontGlyphTooComplex) << kNames[i];
  }
  {
    TtfPlan plan;
    // Depth is over its budget of 4, but the cut removes it along with component elements, which
    // is read before it. The missing field is met first, so the answer is the parse failure.
    plan.maxima[5] = 5;
    const auto bytes = vorlin::test::withTableLastAndCut(buildTtf(plan), "maxp", 14);
    EXPECT_EQ(vorlin::errorOf(Face::parse(bytes)), ErrorName::FontParseFailed);
  }
}

// Every structural fault is FontParseFailed.
TEST(FontTtf, StructuralFaultsAreRefused) {
  using vorlin::test::putU16BE;
  using vorlin::test::putU32BE;
  using vorlin::test::tableRecord;
  using vorlin::test::withTableLastAndCut;
  // Most cases below change one thing in this font, so it must parse first; otherwise their
  // refusals would prove nothing.
  const auto good = buildTtf({});
  ASSERT_TRUE(Face::parse(good));

  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  // The table count occupies bytes 4 and 5, so five bytes cut it in half. The six-byte case
  // further down can read the count but has no record to go with it.
  cases.push_back({"five bytes", std::vector<uint8_t>(good.begin(), good.begin() + 5)});
  {
    auto b = good;
    putU16BE(b, 4, 0);
    cases.push_back({"zero numTables", b});
  }
  cases.push_back({"six bytes, directory cut", std::vector<uint8_t>(good.begin(), good.begin() + 6)});
  {
    auto b = good;
    // 68 bytes: the 12-byte header, three whole records of 16 bytes and half of the fourth.
    b.resize(12 + 16 * 3 + 8);  // the fourth record is cut
    cases.push_back({"directory record outside the file", b});
  }
  {
    auto b = good;
    putU16BE(b, 4, 0xFFFF);
    cases.push_back({"numTables past the end", b});
  }
  {
    auto b = good;
    // A directory record holds tag, checksum, offset at +8 and length at +12. A length equal to
    // the whole file runs past the end from any offset above zero.
    putU32BE(b, tableRecord(b, "glyf") + 12, static_cast<uint32_t>(b.size()));
    cases.push_back({"table length past the end", b});
  }
  {
    auto b = good;
    // With length 0 there is nothing to read, yet an offset beyond the end must still be refused.
    putU32BE(b, tableRecord(b, "glyf") + 8, static_cast<uint32_t>(b.size() + 1));
    putU32BE(b, tableRecord(b, "glyf") + 12, 0);
    cases.push_back({"table offset past the end", b});
  }
  {
    auto b = good;  // offset + length wraps in 32 bits
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look like a range inside the file. The sum
    // has to be formed in a wider type.
    putU32BE(b, tableRecord(b, "glyf") + 8, 0xFFFFFFF0u);
    putU32BE(b, tableRecord(b, "glyf") + 12, 0x20u);
    cases.push_back({"offset plus length overflows", b});
  }
  {
    auto b = good;  // out of range even when its tag is not one the reader wants
    std::memcpy(b.data() + tableRecord(b, "glyf"), "name", 4);
    putU32BE(b, tableRecord(b, "name") + 12, 0xFFFFFFFFu);
    cases.push_back({"unknown table out of range", b});
  }
  // Each of these tables is required, so leaving out a single one is enough for a refusal.
  for (const char* tag : {"head", "maxp", "cmap", "hhea", "loca", "glyf", "hmtx"}) {
    TtfPlan plan;
    plan.omit = {tag};
    cases.push_back({std::string("missing ") + tag, buildTtf(plan)});
  }
  {
    TtfPlan plan;
    plan.unitsPerEm = 0;
    cases.push_back({"zero unitsPerEm", buildTtf(plan)});
  }
  // unitsPerEm lies at +18 and indexToLocFormat at +50. Both cuts leave the first byte of the
  // field and drop the second, the tightest case for a bounds check.
  cases.push_back({"head cut before unitsPerEm", withTableLastAndCut(good, "head", 19)});
  cases.push_back({"head cut before indexToLocFormat", withTableLastAndCut(good, "head", 51)});
  {
    TtfPlan plan;
    plan.maxpVersion = 0x00005000;
    cases.push_back({"maxp version 0.5 (CFF outlines)", buildTtf(plan)});
  }
  {
    TtfPlan plan;
    // A version above 1.0 is refused too, so the check must not be a mere minimum.
    plan.maxpVersion = 0x00020000;
    cases.push_back({"maxp version 2.0", buildTtf(plan)});
  }
  cases.push_back({"maxp cut inside the version", withTableLastAndCut(good, "maxp", 3)});
  // maxComponentDepth is the last field, at +30 and +31, so 31 bytes lack just its second half.
  // The hhea cut below does the same to numberOfHMetrics at +34.
  cases.push_back({"maxp cut before maxComponentDepth", withTableLastAndCut(good, "maxp", 31)});
  cases.push_back({"hhea cut before numberOfHMetrics", withTableLastAndCut(good, "hhea", 35)});
  {
    TtfPlan plan;
    // Without a single metric there is no last entry for later glyphs to share, and advanceOf
    // would subtract 1 from zero.
    plan.numberOfHMetrics = 0;
    cases.push_back({"zero numberOfHMetrics", buildTtf(plan)});
  }
  {
    TtfPlan plan;
    plan.cmaps = {};
    cases.push_back({"zero cmap tables", buildTtf(plan)});
  }
  cases.push_back({"cmap cut before its table count", withTableLastAndCut(good, "cmap", 3)});
  // The cmap header takes 4 bytes and an encoding record 8. These three cuts end one byte short of
  // the record, right after it where the subtable should begin, and one byte into the subtable's
  // 16-bit format.
  cases.push_back({"cmap encoding record outside the file", withTableLastAndCut(good, "cmap", 4 + 7)});
  cases.push_back({"cmap subtable outside the file", withTableLastAndCut(good, "cmap", 4 + 8)});
  cases.push_back({"cmap subtable format cut", withTableLastAndCut(good, "cmap", 4 + 8 + 1)});
  {
    auto b = good;
    // The first encoding record starts at +4 and its offset field at +8. Added to the table's
    // position in 32 bits, 0xFFFFFFF0 would wrap to 16 bytes before the table, back inside the
    // file.
    putU32BE(b, vorlin::test::tableOffset(b, "cmap") + 8, 0xFFFFFFF0u);
    cases.push_back({"cmap subtable offset far past the end", b});
  }
  {
    // A later, unusable record outside the file fails even after a usable
    // one: every record must be readable.
    TtfPlan plan;
    plan.cmaps.push_back({3, 10, cmapFormat12({{0x41, 0x43, 1}})});
    auto b = buildTtf(plan);
    // Skips the 4-byte header, the whole first record and the second record's platform and
    // encoding, to reach its offset field.
    putU32BE(b, vorlin::test::tableOffset(b, "cmap") + 4 + 8 + 4, 0x7FFFFFF0u);
    cases.push_back({"second cmap subtable outside the file", b});
  }

  for (const Case& c : cases) {
    const auto face = Face::parse(c.bytes);
    ASSERT_FALSE(face) << c.what;
    EXPECT_EQ(face.error(), ErrorName::FontParseFailed) << c.what;
  }
}

TEST(FontTtf, AcceptedVariations) {
  {
    // Declared lengths of head, maxp, hhea and cmap are not consulted, only
    // the file's end.
    auto b = buildTtf({});
    // This is why the truncation cases move a table to the end of the file before cutting:
    // shortening only its declared length would not be noticed. A zero length also keeps the
    // directory record itself within range.
    for (const char* tag : {"head", "maxp", "hhea", "cmap"}) {
      vorlin::test::putU32BE(b, vorlin::test::tableRecord(b, tag) + 12, 0);
    }
    EXPECT_TRUE(Face::parse(b));
  }
  {
    // A later record with the same tag replaces the earlier one.
    TtfPlan plan;
    // Zero units per em is refused on its own, so a successful parse shows that the first head was
    // not the one used.
    plan.unitsPerEm = 0;
    TtfPlan second;
    second.unitsPerEm = 2048;
    plan.extra = {{"head", vorlin::test::headTable(second)}};
    const auto b = buildTtf(plan);
    const auto face = Face::parse(b);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->units_per_em, 2048.0f);
  }
  // long_loca follows either byte of indexToLocFormat.
  for (const auto& [format, longLoca] : {std::pair<uint16_t, bool>{0, false}, {1, true}, {0x0100, true}}) {
    TtfPlan plan;
    // 0x0100 has a zero low byte, so a reader that looked at that byte alone would take it for the
    // short format.
    plan.indexToLocFormat = format;
    const auto b = buildTtf(plan);
    const auto face = Face::parse(b);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->long_loca, longLoca) << format;
  }
  {
    // The values it records, and the tables where they lie.
    TtfPlan plan;
    plan.unitsPerEm = 2048;
    plan.numGlyphs = 7;
    plan.ascent = 1900;
    plan.descent = -500;
    // Fewer metrics than glyphs, so that the last check below reaches a glyph with no entry of its
    // own.
    plan.numberOfHMetrics = 2;
    plan.advances = {100, 200};
    const auto b = buildTtf(plan);
    const auto face = Face::parse(b);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->units_per_em, 2048.0f);
    EXPECT_EQ(face->glyph_count, 7);
    EXPECT_EQ(face->hmetric_count, 2);
    EXPECT_EQ(face->ascent, 1900);
    EXPECT_EQ(face->descent, -500);
    EXPECT_EQ(face->hmtx_offset, vorlin::test::tableOffset(b, "hmtx"));
    // Two metrics of 4 bytes each. The 16 bytes of loca below are 7 + 1 entries of 2 bytes, the
    // extra one marking the end of the last glyph.
    EXPECT_EQ(face->hmtx_length, 8u);
    EXPECT_EQ(face->loca_offset, vorlin::test::tableOffset(b, "loca"));
    EXPECT_EQ(face->loca_length, 16u);
    EXPECT_EQ(face->glyf_offset, vorlin::test::tableOffset(b, "glyf"));
    // The 4-byte cmap header and one 8-byte encoding record come before the subtable.
    EXPECT_EQ(face->cmap_subtable, vorlin::test::tableOffset(b, "cmap") + 12);
    EXPECT_EQ(advanceOf(*face, 6), 200);  // glyphs past the metrics take the last one
  }
}

TEST(FontTtf, DeclaredGlyphMaxima) {
  using font_ttf::DeclaredGlyphMaxima;
  using vorlin::test::putU32BE;
  using vorlin::test::tableRecord;
  // The figures must be readable from a font that parse refuses, since they explain the refusal.
  // The assert makes sure this font really is refused.
  TtfPlan over;
  over.maxima[0] = 5000;
  over.maxima[5] = 9;
  const auto overBytes = buildTtf(over);
  ASSERT_EQ(vorlin::errorOf(Face::parse(overBytes)), ErrorName::FontGlyphTooComplex);

  // The answer whenever the figures can't be read: all zeros, with present false.
  const DeclaredGlyphMaxima absent{};
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    DeclaredGlyphMaxima expected;
  };
  std::vector<Case> cases;
  // The six numbers follow the order of the maxp fields, from points to component depth; the flag
  // is present.
  cases.push_back({"the default built font", buildTtf({}), {100, 10, 200, 20, 3, 2, true}});
  cases.push_back({"above the budgets (why parse refused it)", overBytes, {5000, 10, 200, 20, 3, 9, true}});
  cases.push_back({"empty", {}, absent});
  cases.push_back({"five bytes", std::vector<uint8_t>(overBytes.begin(), overBytes.begin() + 5), absent});
  {
    TtfPlan plan;
    plan.omit = {"maxp"};
    cases.push_back({"no maxp record", buildTtf(plan), absent});
  }
  {
    TtfPlan plan;
    plan.maxpVersion = 0x00005000;
    cases.push_back({"version 0.5", buildTtf(plan), absent});
  }
  // All or nothing: at 31 bytes the first five figures are still whole, yet none is reported. One
  // byte more completes the last field, and the next case gets all six.
  cases.push_back({"maxp cut at 31 bytes", vorlin::test::withTableLastAndCut(overBytes, "maxp", 31), absent});
  cases.push_back({"maxp cut at 32 bytes",
                   vorlin::test::withTableLastAndCut(overBytes, "maxp", 32),
                   {5000, 10, 200, 20, 3, 9, true}});
  {
    auto b = overBytes;
    // Only two bytes remain from this offset, too few for the 4-byte version that opens the table.
    putU32BE(b, tableRecord(b, "maxp") + 8, static_cast<uint32_t>(b.size() - 2));
    cases.push_back({"maxp offset at the end", b, absent});
  }
  {
    auto b = overBytes;
    b.resize(tableRecord(b, "maxp") + 10);  // the record's offset field is cut
    cases.push_back({"maxp record cut", b, absent});
  }
  {
    // Its length is not consulted, and the first maxp record is the one
    // read (parse takes the last).
    TtfPlan plan;
    TtfPlan second;
    // Differs from the first table's 100, so the expected result shows which of the two was read.
    second.maxima[0] = 7;
    plan.extra = {{"maxp", vorlin::test::maxpTable(second)}};
    auto b = buildTtf(plan);
    vorlin::test::putU32BE(b, tableRecord(b, "maxp") + 12, 0);
    cases.push_back({"first of two maxp records", b, {100, 10, 200, 20, 3, 2, true}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeclaredGlyphMaxima m = font_ttf::declaredGlyphMaxima(c.bytes);
    EXPECT_EQ(m.max_points, c.expected.max_points);
    EXPECT_EQ(m.max_contours, c.expected.max_contours);
    EXPECT_EQ(m.max_composite_points, c.expected.max_composite_points);
    EXPECT_EQ(m.max_composite_contours, c.expected.max_composite_contours);
    EXPECT_EQ(m.max_component_elements, c.expected.max_component_elements);
    EXPECT_EQ(m.max_component_depth, c.expected.max_component_depth);
    EXPECT_EQ(m.present, c.expected.present);
  }
}

TEST(FontTtf, DeclaredGlyphMaximaOfTheEmbeddedFacesEqualFreeTypes) {
  for (const BuiltIn& b : builtIns()) {
    SCOPED_TRACE(b.name);
    FreeTypeFace ft(b.bytes);
    ASSERT_TRUE(ft.ready());
    const auto* maxp = static_cast<const TT_MaxProfile*>(FT_Get_Sfnt_Table(ft.face(), FT_SFNT_MAXP));
    ASSERT_NE(maxp, nullptr);
    // Works on the raw bytes with no parsed face, so the comparison with FreeType doesn't depend
    // on parse accepting them.
    const auto m = font_ttf::declaredGlyphMaxima(b.bytes);
    EXPECT_TRUE(m.present);
    EXPECT_EQ(m.max_points, maxp->maxPoints);
    EXPECT_EQ(m.max_contours, maxp->maxContours);
    EXPECT_EQ(m.max_composite_points, maxp->maxCompositePoints);
    EXPECT_EQ(m.max_composite_contours, maxp->maxCompositeContours);
    EXPECT_EQ(m.max_component_elements, maxp->maxComponentElements);
    EXPECT_EQ(m.max_component_depth, maxp->maxComponentDepth);
  }
}
