#pragma once
// Display lists written as JSON, with the images they draw, for the canvas
// tool and its tests.
//
//   {"images": [{"id": 1, "width": 2, "height": 1, "pixels": [r,g,b,a, ...]}],
//    "commands": [{"kind": "fill_rect", "id": 5, "paint": [1,0,0,1],
//                  "rect": [0,0,10,10]}, ...]}
//
// "commands" is required, "images" may be left out. An image gives its id,
// its width and height (0..4096 each) and exactly width × height × 4 pixel
// bytes (integers 0..255: RGBA8, straight alpha, sRGB, row by row); two
// images with one id are refused. An image may carry a "content_fingerprint"
// (an integer, default 0: none), which its fingerprint then takes in place
// of the pixels, as a media surface's frame does.
//
// A command is an object with its "kind" (the kind's name, "fill_rect") and
// the payload fields of that kind under these keys:
//   push_clip          id, rect, radii
//   pop_clip, pop_opacity   (none)
//   push_opacity       opacity
//   transform          matrix
//   fill_rect          id, paint, rect
//   stroke_rect        id, paint, width, rect, radii
//   fill_rounded_rect  id, paint, rect, radii
//   draw_line          id, paint, width, from, to
//   fill_path          id, path, paint
//   stroke_path        id, path, paint, width, round_cap
//   draw_image         id, image, source, dest, opacity, radii, fit, sampling
//   draw_text          id, font, text, size, origin, color, layout, glyphs
//   shadow             id, rect, radii, offset, blur, spread, color
//   blur               id, rect, radius
// Shapes: a rect is [x,y,w,h], radii [top_left,top_right,bottom_right,
// bottom_left], a point (from, to, origin, offset) [x,y], a colour [r,g,b,a],
// the matrix [a,b,c,d,tx,ty]. A paint is a colour or a linear gradient
// {"start": [x,y], "end": [x,y], "stops": [[offset, r,g,b,a], ...]}. A path
// is an array of elements: ["move_to",x,y], ["line_to",x,y],
// ["quad_to",cx,cy,x,y], ["cubic_to",c1x,c1y,c2x,c2y,x,y], ["close"]. The
// image fit is "stretch", "contain" or "cover", the sampling "nearest" or
// "linear". A layout is {max_width, line_height, wrap ("none", "word",
// "character"), align ("start", "center", "end"), overflow ("ellipsis",
// "clip")}, each member optional (0, 0, none, start, ellipsis), and is laid
// out with the built-in faces' estimates. A glyph is {font, text_start,
// text_len, glyph, x, baseline, advance} (font optional, 0: the command's).
//
// Optional keys and what they default to: id 0; radii all 0; round_cap
// false; source absent (the whole image; null says so too); opacity 1, fit
// stretch and sampling linear for draw_image; font 1 and size 13 for
// draw_text; layout and glyphs absent (null too); offset [0,0] and spread 0
// for shadow. Every other key of a kind is required.
//
// Numbers of the geometry and paint are f32: a JSON number rounded once to
// f32 (one that rounds to infinity, or to zero from a non-zero value, is
// refused), or the strings "nan", "inf" and "-inf" so that a list can state
// degenerate values. Ids, text offsets, glyph ids and pixel bytes are
// integers in their width. Texts keep their bytes (escapes decoded).
//
// Anything else is refused with a reason, the JSON path of the offending
// value (`$.commands[3].paint.stops[0]`) and its byte offset: an unknown or
// duplicate key, a missing required key, a wrong type, an unknown kind or
// name, an out-of-range integer, malformed JSON, bytes after the document,
// more than the caps below (the commands and side arrays those of one
// view's display list), or more than kMaxInputBytes of text. Nothing
// recurses on the input's nesting.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vorlin/draw/commands.hpp"

namespace vorlin::display_list_json {

inline constexpr size_t kMaxInputBytes = size_t{16} << 20;
inline constexpr uint64_t kMaxCommands = commands::kMaxDisplayListCommands;
inline constexpr uint64_t kMaxPathElements = commands::kMaxDisplayListPathElements;
inline constexpr uint64_t kMaxGradientStops = commands::kMaxDisplayListGradientStops;
inline constexpr uint64_t kMaxTextBytes = commands::kMaxDisplayListTextBytes;
inline constexpr uint64_t kMaxGlyphs = commands::kMaxDisplayListGlyphs;
inline constexpr uint64_t kMaxImages = 16;
inline constexpr uint64_t kMaxImageSide = 4096;

// One image: RGBA8 rows, straight alpha, sRGB.
struct Image {
  uint64_t id = 0;
  uint64_t width = 0, height = 0;
  std::span<const uint8_t> pixels;
  uint64_t contentFingerprint = 0;  // 0: none, the pixels stand for the content
};

struct ListStorage;

// A parsed list: its commands, its images and the storage both point into
// (path elements, gradient stops, texts, glyphs, pixels).
class DisplayListDocument {
 public:
  DisplayListDocument() = default;
  explicit DisplayListDocument(std::shared_ptr<const ListStorage> storage) noexcept : storage_(std::move(storage)) {}

  [[nodiscard]] std::span<const commands::CanvasCommand> commands() const noexcept;
  [[nodiscard]] std::span<const Image> images() const noexcept;

 private:
  std::shared_ptr<const ListStorage> storage_;
};

struct ParseError {
  std::string reason;  // what is wrong, e.g. "unknown key", "expected a number"
  std::string path;    // where: "$" for the document, "$.commands[2].rect"
  size_t offset = 0;   // byte offset into the text
};

// "<reason> at <path> (byte <offset>)".
[[nodiscard]] std::string describe(const ParseError& error);

[[nodiscard]] std::expected<DisplayListDocument, ParseError> parseDisplayList(std::string_view json);

}  // namespace vorlin::display_list_json
