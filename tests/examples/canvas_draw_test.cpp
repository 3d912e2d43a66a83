// vorlin-canvas draw as a real process: display lists read from JSON,
// stored, planned and drawn by the software renderer into a PNG that libpng
// and pngcheck read back. Each fixture holds one family of kinds, and the
// pixels checked are the ones the renderer's rules fix exactly: whole pixels
// for fill_rect, source-over in sRGB bytes for partial alpha, linear light
// for partial coverage of opaque paint and for bilinear samples.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/canvas_png.hpp"
#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

using vorlin::test::TempDir;
using vorlin::test::ToolRun;
using vorlin::test::writeFile;
using namespace vorlin::test::canvas;

namespace {

std::string list(const std::string& name) { return vorlin::test::testDir() + "/fixtures/lists/" + name; }

// Draws `fixture` on a W × H surface (extra arguments before it) and reads
// the PNG back; the run must succeed and the PNG pass pngcheck.
Image drawn(const TempDir& dir, const std::string& fixture, const std::string& w, const std::string& h,
            std::vector<std::string> extra = {}) {
  const std::string out = dir.file(fixture + ".png");
  std::vector<std::string> args{"draw"};
  args.insert(args.end(), extra.begin(), extra.end());
  for (const std::string& a : {list(fixture), w, h, out}) args.push_back(a);
  const ToolRun r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  if (r.status != 0) return {};
  expectPngcheckPasses(out);
  return readPng(out);
}

struct Pixel {
  uint32_t x, y;
  const char* rgba;
  const char* why;
};

void expectPixels(const Image& img, const std::vector<Pixel>& pixels) {
  for (const Pixel& p : pixels) {
    ASSERT_LT(p.x, img.width) << p.why;
    ASSERT_LT(p.y, img.height) << p.why;
    EXPECT_EQ(rgba(img.at(p.x, p.y)), p.rgba) << p.why << " at " << p.x << ',' << p.y;
  }
}

// fill_rect covers every pixel its rect touches, whole; partial alpha is
// source-over in sRGB bytes; a half-covered pixel of opaque paint mixes in
// linear light; a stroke straddles the rect's edge.
TEST(CanvasDraw, RectKinds) {
  TempDir dir;
  const Image img = drawn(dir, "rects.json", "40", "30");
  ASSERT_EQ(img.width, 40u);
  ASSERT_EQ(img.height, 30u);
  expectPixels(img, {
                        {9, 3, "0,0,0,255", "left of x 10.25"},
                        {10, 3, "255,255,255,255", "column 10, a quarter covered, filled whole"},
                        {15, 3, "255,255,255,255", "inside"},
                        {20, 3, "255,255,255,255", "column 20, a quarter covered, filled whole"},
                        {21, 3, "0,0,0,255", "right of x 20.25"},
                        {3, 11, "128,128,128,255", "white at alpha 0.5 over black"},
                        {9, 12, "0,0,0,255", "left of the rounded rect"},
                        {10, 12, "188,188,188,255", "opaque white edge at half coverage"},
                        {11, 12, "255,255,255,255", "inside the rounded rect"},
                        {20, 12, "188,188,188,255", "opaque white edge at half coverage"},
                        {21, 12, "0,0,0,255", "right of the rounded rect"},
                        {25, 15, "255,0,0,255", "on the stroke, which straddles x 25"},
                        {30, 15, "0,0,0,255", "inside the stroked rect"},
                    });
  // The gradient runs from blue at x 2 to red at x 22, mixed in linear
  // light: at x 11.5 (t 0.475) the channels are the sRGB encodings of 0.475
  // and 0.525, far brighter than a byte mix would give.
  const uint8_t* mid = img.at(11, 24);
  EXPECT_NEAR(mid[0], 183, 1);
  EXPECT_EQ(mid[1], 0);
  EXPECT_NEAR(mid[2], 192, 1);
  EXPECT_EQ(mid[3], 255);
  EXPECT_GT(img.at(2, 24)[2], 240);
  EXPECT_GT(img.at(21, 24)[0], 240);
}

// Opacity, clip and transform scopes are folded into the commands they
// enclose.
TEST(CanvasDraw, ScopesOfOpacityClipAndTransform) {
  TempDir dir;
  const Image img = drawn(dir, "scopes.json", "30", "20");
  ASSERT_EQ(img.width, 30u);
  expectPixels(img, {
                        {1, 1, "128,128,128,255", "white at group opacity 0.5"},
                        {9, 2, "0,0,0,255", "left of the clip"},
                        {10, 2, "255,255,255,255", "inside the clip"},
                        {14, 4, "255,255,255,255", "inside the clip"},
                        {15, 2, "0,0,0,255", "right of the clip"},
                        {12, 5, "0,0,0,255", "below the clip"},
                        {20, 10, "0,255,0,255", "moved by the transform"},
                        {21, 11, "0,255,0,255", "moved by the transform"},
                        {19, 10, "0,0,0,255", "left of the moved rect"},
                        {22, 10, "0,0,0,255", "right of the moved rect"},
                    });
}

TEST(CanvasDraw, PathsAndLines) {
  TempDir dir;
  const Image img = drawn(dir, "paths.json", "40", "30");
  ASSERT_EQ(img.width, 40u);
  expectPixels(img, {
                        {1, 6, "0,0,0,255", "left of the path"},
                        {2, 6, "188,188,188,255", "path edge at x 2.5: half coverage, linear light"},
                        {5, 6, "255,255,255,255", "inside the path"},
                        {12, 6, "0,0,0,255", "right of the path"},
                        {20, 3, "0,0,0,255", "above the line"},
                        {20, 4, "255,255,255,255", "the line, 2 wide about y 5"},
                        {20, 5, "255,255,255,255", "the line, 2 wide about y 5"},
                        {20, 6, "0,0,0,255", "below the line"},
                    });
  // The stroked curve leaves blue somewhere in its box.
  size_t blue = 0;
  for (uint32_t y = 10; y < 28; ++y) {
    for (uint32_t x = 14; x < 38; ++x) blue += img.at(x, y)[2] > 0 ? 1 : 0;
  }
  EXPECT_GT(blue, 10u);
}

// A 2×1 black|white image: bilinear sampling mixes in linear light at its
// midpoint, nearest takes whole texels, and an image id without an image
// draws nothing.
TEST(CanvasDraw, Images) {
  TempDir dir;
  const Image img = drawn(dir, "image.json", "4", "5", {"--clear", "0,0,1,1"});
  ASSERT_EQ(img.width, 4u);
  expectPixels(img, {
                        {0, 0, "0,0,0,255", "the black texel"},
                        {1, 0, "188,188,188,255", "linear sample at the image's midpoint"},
                        {2, 0, "255,255,255,255", "the white texel"},
                        {0, 1, "0,0,255,255", "the clear colour between"},
                        {0, 2, "0,0,0,255", "nearest: black"},
                        {1, 2, "0,0,0,255", "nearest: black"},
                        {2, 2, "255,255,255,255", "nearest: white"},
                        {3, 2, "255,255,255,255", "nearest: white"},
                        {0, 4, "0,0,255,255", "no image with id 8"},
                        {3, 4, "0,0,255,255", "no image with id 8"},
                    });
}

// "Hamburg" in the built-in face leaves glyph pixels, some of them partly
// covered; U+4E2D has no glyph there and draws its box solid.
TEST(CanvasDraw, Text) {
  TempDir dir;
  const Image img = drawn(dir, "text.json", "80", "50");
  ASSERT_EQ(img.width, 80u);
  size_t lit = 0, partial = 0;
  for (uint32_t y = 0; y < 20; ++y) {
    for (uint32_t x = 0; x < 80; ++x) {
      const uint8_t v = img.at(x, y)[0];
      lit += v > 0 ? 1 : 0;
      partial += v > 0 && v < 255 ? 1 : 0;
    }
  }
  EXPECT_GT(lit, 40u);
  EXPECT_GT(partial, 0u);
  // The box spans x 2..15 and y 23..36 (the size above the baseline at 36,
  // the estimate's advance of 13 wide).
  size_t notWhite = 0;
  for (uint32_t y = 23; y < 36; ++y) {
    for (uint32_t x = 2; x < 15; ++x) notWhite += rgba(img.at(x, y)) == "255,255,255,255" ? 0 : 1;
  }
  EXPECT_EQ(notWhite, 0u);
  EXPECT_EQ(rgba(img.at(1, 30)), "0,0,0,255");
  EXPECT_EQ(rgba(img.at(16, 30)), "0,0,0,255");
  EXPECT_EQ(rgba(img.at(8, 21)), "0,0,0,255");
}

// The blur spreads the white band into its black surroundings (the tool
// always lends the renderer a scratch buffer); the shadow is lit in its
// middle and fades at its edge.
TEST(CanvasDraw, BlurAndShadow) {
  TempDir dir;
  const Image img = drawn(dir, "effects.json", "60", "25");
  ASSERT_EQ(img.width, 60u);
  EXPECT_GT(img.at(8, 10)[0], 0) << "blurred into the black left of the band";
  EXPECT_GT(img.at(21, 10)[0], 0) << "blurred into the black right of the band";
  EXPECT_LT(img.at(10, 10)[0], 255) << "the band's edge darkened";
  EXPECT_EQ(rgba(img.at(15, 10)), "255,255,255,255") << "the band's middle, beyond the blur's reach";
  EXPECT_GT(img.at(46, 11)[0], 200) << "the shadow's middle";
  const uint8_t edge = img.at(38, 10)[0];
  EXPECT_GT(edge, 0) << "the shadow's blurred edge";
  EXPECT_LT(edge, 255) << "the shadow's blurred edge";
}

// Clip, opacity and transform scopes with nothing inside draw nothing: the
// surface keeps the clear colour.
TEST(CanvasDraw, StateOnlyListDrawsNothing) {
  TempDir dir;
  const Image img = drawn(dir, "state_only.json", "10", "10", {"--clear", "0.2,0.4,0.6,1"});
  ASSERT_EQ(img.width, 10u);
  size_t other = 0;
  for (uint32_t y = 0; y < img.height; ++y) {
    for (uint32_t x = 0; x < img.width; ++x) other += rgba(img.at(x, y)) == "51,102,153,255" ? 0 : 1;
  }
  EXPECT_EQ(other, 0u);
}

// The pass scale multiplies the surface and everything drawn on it.
TEST(CanvasDraw, ScaleMultipliesTheSurface) {
  TempDir dir;
  const Image img = drawn(dir, "rects.json", "40", "30", {"--scale", "2"});
  ASSERT_EQ(img.width, 80u);
  ASSERT_EQ(img.height, 60u);
  expectPixels(img, {
                        {19, 6, "0,0,0,255", "left of x 20.5"},
                        {20, 6, "255,255,255,255", "column 20, half covered, filled whole"},
                        {40, 6, "255,255,255,255", "column 40, half covered, filled whole"},
                        {41, 6, "0,0,0,255", "right of x 40.5"},
                    });
}

// Every kind with every key, optional ones included, draws.
TEST(CanvasDraw, EveryKindAndKey) {
  TempDir dir;
  for (const char* scale : {"1", "2.5"}) {
    SCOPED_TRACE(scale);
    const Image img = drawn(dir, "all_kinds.json", "80", "60", {"--scale", scale});
    ASSERT_EQ(img.width, uint32_t(std::ceil(80 * std::stod(scale))));
  }
}

// NaN and infinite numbers, written as strings, and texts with control
// bytes are taken as they are and drawn without a failure.
TEST(CanvasDraw, DegenerateNumbersDraw) {
  TempDir dir;
  const Image img = drawn(dir, "degenerate.json", "8", "8");
  EXPECT_EQ(img.width, 8u);
}

// The memo lives across the repeats: a fill_rect's tile and an image's
// scaled copy miss on the first drawing and hit on every later one, and the
// drawing is the same as without the memo.
TEST(CanvasDraw, MemoHitsOnRepeats) {
  TempDir dir;
  struct Case {
    std::vector<std::string> flags;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{"--memo"}, "memo tiles 1 1 images 1 1\n"},
      {{"--memo", "--repeat", "1"}, "memo tiles 0 1 images 0 1\n"},
      {{"--memo", "--repeat", "3"}, "memo tiles 2 1 images 2 1\n"},
      {{"--repeat=4", "--memo"}, "memo tiles 3 1 images 3 1\n"},
  };
  const std::string plainOut = dir.file("plain.png");
  const ToolRun plain = run({"draw", list("memo.json"), "16", "8", plainOut});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "");
  const Image expected = readPng(plainOut);
  ASSERT_EQ(expected.width, 16u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string out = dir.file("memo.png");
    std::vector<std::string> args{"draw"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    for (const std::string& a : {list("memo.json"), std::string("16"), std::string("8"), out}) args.push_back(a);
    const ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(readPng(out).rgba, expected.rgba);
  }
  // Repeats without the memo draw the same and print nothing.
  const ToolRun again = run({"draw", "--repeat", "3", list("memo.json"), "16", "8", dir.file("again.png")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(readPng(dir.file("again.png")).rgba, expected.rgba);
}

// A pop without its push fails the plan: exit 1 naming the step and the
// error, and no PNG.
TEST(CanvasDraw, PlanFailureExitsOne) {
  TempDir dir;
  const std::string out = dir.file("x.png");
  const ToolRun r = run({"draw", list("unbalanced.json"), "10", "10", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorlin-canvas: plan failed: RenderStackUnderflow\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A list of `count` copies of one command.
std::string repeated(const std::string& command, size_t count) {
  std::string s = R"({"commands": [)";
  for (size_t i = 0; i < count; ++i) s += (i == 0 ? "" : ", ") + command;
  return s + "]}";
}

std::string numbers(size_t count, const std::string& value) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (i == 0 ? "" : ",") + value;
  return s;
}

// Refused lists exit 2 with the reason and the JSON path of the offending
// value, and write no PNG.
TEST(CanvasDraw, RefusedListsExitTwo) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string json;  // empty: the fixture `name`
    std::string reason;
  };
  const std::string rect = R"({"kind": "fill_rect", "paint": [1, 1, 1, 1], "rect": [0, 0, 1, 1]})";
  const std::string image = R"({"id": 1, "width": 1, "height": 1, "pixels": [0, 0, 0, 255]})";
  const std::vector<Case> cases = {
      {"refused_unknown_kind.json", "", R"(unknown kind "fill_circle" at $.commands[1].kind)"},
      {"refused_wrong_type.json", "", "expected a number, \"nan\", \"inf\" or \"-inf\" at $.commands[0].width"},
      {"too_many_commands", repeated(rect, 2049), "more than 2048 commands at $.commands"},
      {"unknown_key", R"({"commands": [{"kind": "blur", "rect": [0, 0, 1, 1], "radius": 1, "sigma": 2}]})",
       R"(unknown key "sigma" at $.commands[0])"},
      {"unknown_top_key", R"({"commands": [], "layers": []})", R"(unknown key "layers" at $)"},
      {"duplicate_key", R"({"commands": [{"kind": "blur", "rect": [0, 0, 1, 1], "radius": 1, "radius": 2}]})",
       R"(duplicate key "radius" at $.commands[0])"},
      {"missing_key", R"({"commands": [{"kind": "fill_rect", "paint": [1, 1, 1, 1]}]})",
       R"(missing key "rect" at $.commands[0])"},
      {"missing_kind", R"({"commands": [{"rect": [0, 0, 1, 1]}]})", R"(missing key "kind" at $.commands[0])"},
      {"kind_not_string", R"({"commands": [{"kind": 5}]})", "expected a string at $.commands[0].kind"},
      {"missing_commands", R"({"images": []})", R"(missing key "commands" at $)"},
      {"not_an_object", "[]", "expected an object at $"},
      {"command_not_object", R"({"commands": [[]]})", "expected a command object at $.commands[0]"},
      {"short_rect", R"({"commands": [{"kind": "blur", "rect": [0, 0, 1], "radius": 1}]})",
       "expected an array of 4 numbers at $.commands[0].rect"},
      {"huge_number", R"({"commands": [{"kind": "blur", "rect": [0, 0, 1, 1e39], "radius": 1}]})",
       "number out of range for a float at $.commands[0].rect[3]"},
      {"bad_paint", R"({"commands": [{"kind": "fill_rect", "paint": "red", "rect": [0, 0, 1, 1]}]})",
       "expected a colour [r,g,b,a] or a gradient object at $.commands[0].paint"},
      {"bad_stop",
       R"({"commands": [{"kind": "fill_rect", "rect": [0, 0, 1, 1],
           "paint": {"start": [0, 0], "end": [1, 0], "stops": [[0, 1, 1, 1, 1], [1, 1, 1, 1]]}}]})",
       "expected a stop [offset, r,g,b,a] at $.commands[0].paint.stops[1]"},
      {"too_many_stops",
       R"({"commands": [{"kind": "fill_rect", "rect": [0, 0, 1, 1],
           "paint": {"start": [0, 0], "end": [1, 0], "stops": [)" +
           numbers(65, "[0, 1, 1, 1, 1]") + "]}}]}",
       "more than 64 gradient stops in the list at $.commands[0].paint.stops"},
      {"unknown_verb", R"({"commands": [{"kind": "fill_path", "paint": [1, 1, 1, 1], "path": [["arc_to", 1, 1]]}]})",
       R"(unknown path verb "arc_to" at $.commands[0].path[0][0])"},
      {"verb_coordinates",
       R"({"commands": [{"kind": "fill_path", "paint": [1, 1, 1, 1], "path": [["move_to", 0, 0], ["quad_to", 1, 1]]}]})",
       R"(expected 4 coordinates after "quad_to" at $.commands[0].path[1])"},
      {"too_many_path_elements",
       R"({"commands": [{"kind": "fill_path", "paint": [1, 1, 1, 1], "path": [)" + numbers(2049, R"(["close"])") +
           "]}]}",
       "more than 2048 path elements in the list at $.commands[0].path"},
      {"text_too_long",
       R"({"commands": [{"kind": "draw_text", "text": ")" + std::string(32769, 'a') +
           R"(", "origin": [0, 0], "color": [1, 1, 1, 1]}]})",
       "more than 32768 text bytes in the list at $.commands[0].text"},
      {"glyph_id_range",
       R"({"commands": [{"kind": "draw_text", "text": "a", "origin": [0, 0], "color": [1, 1, 1, 1],
           "glyphs": [{"text_start": 0, "text_len": 1, "glyph": 65536, "x": 0, "baseline": 0, "advance": 1}]}]})",
       "out of range (0 to 65535) at $.commands[0].glyphs[0].glyph"},
      {"unknown_wrap",
       R"({"commands": [{"kind": "draw_text", "text": "a", "origin": [0, 0], "color": [1, 1, 1, 1],
           "layout": {"wrap": "hyphen"}}]})",
       R"(unknown wrap "hyphen" at $.commands[0].layout.wrap)"},
      {"unknown_fit", R"({"commands": [{"kind": "draw_image", "image": 1, "dest": [0, 0, 1, 1], "fit": "fill"}]})",
       R"(unknown fit "fill" at $.commands[0].fit)"},
      {"negative_id", R"({"commands": [{"kind": "blur", "id": -1, "rect": [0, 0, 1, 1], "radius": 1}]})",
       "out of range (0 to 18446744073709551615) at $.commands[0].id"},
      {"fractional_id", R"({"commands": [{"kind": "blur", "id": 1.5, "rect": [0, 0, 1, 1], "radius": 1}]})",
       "expected an integer at $.commands[0].id"},
      {"pixel_count", R"({"images": [{"id": 1, "width": 2, "height": 1, "pixels": [0, 0, 0, 255]}], "commands": []})",
       "expected 8 pixel bytes (width × height × 4), not 4 at $.images[0].pixels"},
      {"pixel_range", R"({"images": [{"id": 1, "width": 1, "height": 1, "pixels": [0, 256, 0, 255]}], "commands": []})",
       "out of range (0 to 255) at $.images[0].pixels[1]"},
      {"image_too_wide", R"({"images": [{"id": 1, "width": 4097, "height": 0, "pixels": []}], "commands": []})",
       "out of range (0 to 4096) at $.images[0].width"},
      {"too_many_images", R"({"images": [)" + numbers(17, image) + R"(], "commands": []})",
       "more than 16 images at $.images"},
      {"duplicate_image", R"({"images": [)" + numbers(2, image) + R"(], "commands": []})",
       "duplicate image id 1 at $.images[1].id"},
      {"malformed", R"({"commands": [)", "malformed JSON: "},
      {"trailing", R"({"commands": []} {})", "malformed JSON: "},
      {"too_deep", R"({"commands": [{"kind": "blur", "rect": [[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]}]})",
       "nested deeper than 16 arrays and objects at $"},
  };
  // One batch for the table; each case writes (or must not write) its own
  // picture.
  std::vector<std::vector<std::string>> commands;
  for (const Case& c : cases) {
    std::string path = list(c.name);
    if (!c.json.empty()) {
      path = dir.file(c.name + ".json");
      writeFile(path, c.json);
    }
    commands.push_back({"draw", path, "10", "10", dir.file(c.name + ".png")});
  }
  const std::vector<ToolRun> runs = runBatch(commands);
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ToolRun& r = runs[i];
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("vorlin-canvas: " + commands[i][1] + ": " + c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(commands[i][4]));
  }
}

// The list of the largest size a view takes is drawn; the caps refuse one
// more command (above).
TEST(CanvasDraw, FullListDraws) {
  TempDir dir;
  const std::string path = dir.file("full.json");
  writeFile(path, repeated(R"({"kind": "fill_rect", "paint": [1, 1, 1, 0.01], "rect": [0, 0, 2, 2]})", 2048));
  const ToolRun r = run({"draw", path, "4", "4", dir.file("full.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readPng(dir.file("full.png")).width, 4u);
}

// A list that is not a readable regular file exits 2 with the reason; a
// FIFO is refused without blocking.
TEST(CanvasDraw, UnreadableListExitsTwo) {
  TempDir dir;
  const std::string fifo = dir.file("fifo.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path(), dir.file("missing.json")}) {
    const ToolRun r = run({"draw", path, "10", "10", dir.file("x.png")});
    EXPECT_EQ(r.status, 2) << path;
    EXPECT_NE(r.err.find("vorlin-canvas: cannot read " + path + ": "), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
}

TEST(CanvasDraw, BadArgumentsExitTwo) {
  TempDir dir;
  const std::string fixture = list("rects.json"), out = dir.file("x.png");
  const std::vector<std::vector<std::string>> cases = {
      {"draw"},                                                // nothing
      {"draw", fixture, "10", "10"},                           // no output file
      {"draw", fixture, "10"},                                 // no height
      {"draw", fixture, "10", "x", out},                       // not a number
      {"draw", "--repeat", "0", fixture, "10", "10", out},     // no repeat
      {"draw", "--repeat", "-1", fixture, "10", "10", out},    // negative
      {"draw", "--repeat", "1.5", fixture, "10", "10", out},   // fractional
      {"draw", "--repeat", fixture, "10", "10", out},          // the list taken for the count
      {"draw", "--clear", "1,0,0", fixture, "10", "10", out},  // three components
      {"draw", "--scale", "-2", fixture, "10", "10", out},     // negative scale
      {"draw", "--scale", "inf", fixture, "10", "10", out},    // infinite scale
      {"draw", "--memo=1", fixture, "10", "10", out},          // the memo takes no value
      {"draw", "--hover", "1", fixture, "10", "10", out},      // a flag of render only
      {"draw", fixture, "0", "10", out},                       // no pixel
      {"draw", fixture, "100000", "100000", out},              // too large
      {"draw", fixture, "10", "10", out, "extra"},             // too many
  };
  const std::vector<ToolRun> runs = runBatch(cases);
  for (size_t i = 0; i < runs.size(); ++i) {
    std::string joined;
    for (const auto& a : cases[i]) joined += a + ' ';
    const ToolRun& r = runs[i];
    EXPECT_EQ(r.status, 2) << joined;
    EXPECT_NE(r.err.find("usage"), std::string::npos) << joined << r.err;
    EXPECT_NE(r.err.find("vorlin-canvas draw [--scale S]"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A radius far beyond the surface averages the whole surface into every
// pixel it covers, and the run ends as any other does (a white third of a
// black surface: a third of 255 everywhere, within one step).
TEST(CanvasDraw, HugeBlurRadiiAverageTheSurface) {
  TempDir dir;
  for (const char* radius : {"1e30", "1e6"}) {
    SCOPED_TRACE(radius);
    const std::string path = dir.file("huge_blur.json"), out = dir.file("huge_blur.png");
    writeFile(path, std::string(R"({"commands": [)") +
                        R"({"kind": "fill_rect", "paint": [1, 1, 1, 1], "rect": [0, 0, 100, 300]}, )" +
                        R"({"kind": "blur", "rect": [0, 0, 300, 300], "radius": )" + radius + "}]}");
    const ToolRun r = run({"draw", path, "300", "300", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image img = readPng(out);
    ASSERT_EQ(img.width, 300u);
    ASSERT_EQ(img.height, 300u);
    size_t off = 0;
    for (uint32_t y = 0; y < 300; ++y) {
      for (uint32_t x = 0; x < 300; ++x) {
        const uint8_t* p = img.at(x, y);
        const bool near = std::abs(p[0] - 85) <= 1 && p[0] == p[1] && p[1] == p[2] && p[3] == 255;
        off += near ? 0 : 1;
      }
    }
    EXPECT_EQ(off, 0u) << "first pixel " << rgba(img.at(0, 0));
  }
}

}  // namespace
