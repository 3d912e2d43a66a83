#pragma once
// One self-contained GPU drawing command, as the packet carries it, and the
// plain records the packet writers are given: geometry values, the blocks
// of a command, the line plan of a laid-out text, the images and image
// actions of a frame and a keyed command. The display-list layer fills
// these; this folder knows nothing of the display list, so that the host,
// which reads packets, can include it.
//
// Arrays are referenced, never copied: a command is valid only while the
// arrays it points into (path elements, gradient stops, text bytes, glyphs)
// stay unchanged.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/normalized_rect.hpp"

namespace vorlin::gpu {

struct GpuPoint {
  float x, y;
};

// Width or height may be negative until normalised.
struct GpuRect {
  float x, y, width, height;
};

// sRGB components, straight alpha.
struct GpuColor {
  float r, g, b, a;
};

// The four corner radii in the order the display list stores them.
struct GpuRadii {
  float topLeft, topRight, bottomRight, bottomLeft;
};

// A point maps as x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct GpuTransform {
  float a, b, c, d, tx, ty;
};
inline constexpr GpuTransform kGpuIdentity{1, 0, 0, 1, 0, 0};

// Negative width moves x left by it and turns positive, likewise height
// and y.
[[nodiscard]] constexpr GpuRect normalizedRect(GpuRect r) noexcept { return vorlin::normalizedRect(r); }

// Whether every component equals the identity's; a NaN component never
// does.
[[nodiscard]] constexpr bool isIdentity(const GpuTransform& t) noexcept {
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

// What a command draws. The opcode of a packet record is the value for 0
// to 13 and 255 for unsupported.
enum class GpuCommandKind : uint8_t {
  fill_rect_solid,
  fill_rect_gradient,
  fill_rounded_rect_solid,
  fill_rounded_rect_gradient,
  stroke_rect_solid,
  stroke_rect_gradient,
  draw_line_solid,
  draw_line_gradient,
  fill_path,
  stroke_path,
  draw_image,
  draw_text,
  shadow,
  blur,
  unsupported,
};
inline constexpr uint8_t kLastDrawingKind = 13;
inline constexpr uint8_t kUnsupportedOpcode = 255;

[[nodiscard]] constexpr uint8_t opcodeOf(GpuCommandKind k) noexcept {
  return k == GpuCommandKind::unsupported ? kUnsupportedOpcode : static_cast<uint8_t>(k);
}

enum class GpuCommandPipeline : uint8_t { solid, linear_gradient, image, glyph_run, path, shadow, blur };
enum class GpuCommandShapeKind : uint8_t { none, rect, rounded_rect, stroke_rect, line, path };
enum class GpuCommandPaintKind : uint8_t { none, color, linear_gradient };
enum class GpuCommandEffectKind : uint8_t { none, shadow, blur };
enum class GpuPathVerb : uint8_t { move_to, line_to, quad_to, cubic_to, close };

// The byte values of the one-byte fields a command keeps as bytes: the
// packet reader reads some of them leniently (any other fit is stretch), so
// the records hold the byte and these name its meanings.
inline constexpr uint8_t kCapButt = 0, kCapRound = 1;
inline constexpr uint8_t kFitStretch = 0, kFitContain = 1, kFitCover = 2;
inline constexpr uint8_t kSamplingNearest = 0, kSamplingLinear = 1;
inline constexpr uint8_t kWrapNone = 0, kWrapWord = 1, kWrapCharacter = 2;
inline constexpr uint8_t kAlignStart = 0, kAlignCenter = 1, kAlignEnd = 2;
// Bit 0 of a layout's overflow byte: set clips, clear ellipsises.
inline constexpr uint8_t kOverflowClipBit = 1;

// The points an element of each verb uses: 1, 1, 2, 3, 0.
[[nodiscard]] constexpr int pathVerbPoints(GpuPathVerb v) noexcept {
  switch (v) {
    case GpuPathVerb::move_to:
    case GpuPathVerb::line_to:
      return 1;
    case GpuPathVerb::quad_to:
      return 2;
    case GpuPathVerb::cubic_to:
      return 3;
    case GpuPathVerb::close:
      return 0;
  }
  return 0;
}

// move_to and line_to use p[0]; quad_to p[0] (control) and p[1]; cubic_to
// p[0], p[1] (controls) and p[2]; close none.
struct GpuPathElement {
  GpuPoint p[3];
  GpuPathVerb verb;
};

struct GpuGradientStop {
  float offset;
  GpuColor color;
};

// A counted list of elements, in one of three forms: the writer's elements
// as they are (`items`), or made one by one by `next` over `source` (for
// values worked out while writing; each answer is valid until the next
// call), or, once read from a packet, the checked bytes of its elements
// (`bytes`), which `forEachItem` (gpu/packet.hpp) reads again.
template <class T>
struct GpuList {
  uint32_t count = 0;
  std::span<const T> items;
  void* source = nullptr;
  const T* (*next)(void* source) = nullptr;
  std::span<const uint8_t> bytes;

  [[nodiscard]] static constexpr GpuList of(std::span<const T> items) noexcept {
    GpuList l;
    l.count = static_cast<uint32_t>(items.size());
    l.items = items;
    return l;
  }
};

// The shape a command draws, by kind: rect `rect`; rounded_rect `rect`,
// `radius`; stroke_rect `rect`, `radius`, `width`; line `from`, `to`,
// `width`; path `path`. Fields another kind uses carry no meaning.
struct GpuShape {
  GpuCommandShapeKind kind = GpuCommandShapeKind::none;
  GpuRect rect{};
  GpuRadii radius{};
  float width = 0;
  GpuPoint from{}, to{};
  GpuList<GpuPathElement> path;
};

// color `color`; linear_gradient `stops`, `start`, `end`.
struct GpuPaint {
  GpuCommandPaintKind kind = GpuCommandPaintKind::none;
  GpuColor color{};
  GpuList<GpuGradientStop> stops;
  GpuPoint start{}, end{};
};

// `hasSource` is a presence byte (the writer gives 0 or 1; a reader takes
// any other value as 1); `fit` and `sampling` hold their bytes.
struct GpuImage {
  uint64_t image = 0;
  uint8_t hasSource = 0;
  GpuRect src{};
  GpuRect dst{};
  float opacity = 1;
  uint8_t fit = kFitStretch;
  uint8_t sampling = kSamplingNearest;
  GpuRadii radius{};
};

// shadow: `rect`, `radius`, `offset`, `blur`, `spread`, `color`; blur:
// `rect`, `blurRadius`.
struct GpuEffect {
  GpuCommandEffectKind kind = GpuCommandEffectKind::none;
  GpuRect rect{};
  GpuRadii radius{};
  GpuPoint offset{};
  float blur = 0;
  float spread = 0;
  GpuColor color{};
  float blurRadius = 0;
};

// A positioned glyph: `font` 0 means the command's font; its bytes are
// [textStart, textStart + textLen) of the text.
struct GpuGlyph {
  uint32_t id;
  uint64_t font;
  float x, y, advance;
  uint64_t textStart, textLen;
};

// A draw_text command's layout options as the packet and the fingerprint
// see them. The options' other words are the text engine's, which the
// display-list layer keeps beside the command to lay the text out.
struct GpuTextLayout {
  float maxWidth = 0;
  float lineHeight = 0;
  uint8_t wrap = kWrapNone;
  uint8_t align = kAlignStart;
  uint8_t overflow = 0;  // bit 0: clip when set, ellipsis when clear
};

// A layout's width or height as the packets state it: negative as 0.
[[nodiscard]] constexpr float layoutExtent(float v) noexcept { return v < 0 ? 0.0f : v; }

struct GpuText {
  uint64_t font = 0;
  std::string_view text;
  std::span<const GpuGlyph> glyphs;
  std::optional<GpuTextLayout> layout;
  float size = 0;
  GpuPoint origin{};
  GpuColor color{};
};

// One GPU drawing command. Blocks a kind does not use are absent (shape,
// paint and effect kind none, no image or text, strokeWidth 0, cap butt).
struct CanvasGpuCommand {
  uint64_t index = 0;  // the render command's position in its pass
  std::optional<uint64_t> id;
  GpuCommandKind kind = GpuCommandKind::unsupported;
  std::optional<GpuCommandPipeline> pipeline;
  GpuRect bounds{};
  GpuShape shape;
  GpuPaint paint;
  float strokeWidth = 0;
  uint8_t cap = kCapButt;  // bit 0 only
  std::optional<GpuImage> image;
  std::optional<GpuText> text;
  GpuEffect effect;
  std::optional<GpuRect> clip;
  float opacity = 1;
  GpuTransform transform = kGpuIdentity;
  bool usesPathGeometry = false;
  bool usesImage = false;
  bool usesResource = false;
  bool usesVisualEffect = false;
  bool usesGlyphAtlas = false;
  bool usesTextLayout = false;
};

// --- What the writers are given besides commands.

// One line of a text laid out by the text engine.
struct GpuTextPlanLine {
  float x;           // the line's x, alignment included
  float baseline;    // the line's baseline
  float width;       // its width, the ellipsis included
  float boundsLeft;  // the left edge of the line's bounds
  uint64_t glyphStart;
  uint64_t glyphCount;  // shortened when the engine cut the line for an ellipsis
  uint64_t textStart;
  uint64_t textEnd;  // the end of the visible text, shortened likewise
  bool shortened;    // the engine shortened its text or glyphs
  float ellipsisAdvance;
};

// The lines of a layout that succeeded, at most kMaxPlanLines; a command
// whose layout failed has no plan.
inline constexpr size_t kMaxPlanLines = 64;
struct GpuTextPlan {
  std::span<const GpuTextPlanLine> lines;
};

// A command with its packet key and, for a draw_text with layout options
// whose layout succeeded, its plan.
struct GpuKeyedCommand {
  uint64_t key = 0;
  CanvasGpuCommand command;
  const GpuTextPlan* plan = nullptr;
};

// The keyed commands of a packet body, handed over one at a time so that a
// full packet needs no list of converted commands: `at` answers the i-th,
// one of the source's own or `scratch` once it has filled it (the whole
// record), and may lay its text out into `lines` (the writer's array, valid
// while that command is written) and point the command's plan at `plan`
// over them. `of` hands over a list that already exists.
struct GpuCommandSource {
  uint32_t count = 0;
  const void* context = nullptr;
  const GpuKeyedCommand* (*at)(const void* context, uint32_t i, GpuKeyedCommand& scratch, GpuTextPlan& plan,
                               std::span<GpuTextPlanLine, kMaxPlanLines> lines) = nullptr;

  [[nodiscard]] static GpuCommandSource of(std::span<const GpuKeyedCommand> commands) noexcept;
};

// A frame's image entry: 24 bytes in the binary packet (id, fingerprint,
// width, height); the JSON packet also states where the frame draws it.
struct GpuPacketImage {
  uint64_t id = 0;
  uint64_t fingerprint = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t commandIndex = 0;  // the first command drawing it
  std::optional<uint64_t> objectId;
  uint64_t drawCount = 0;
  GpuRect bounds{};
};

enum class CanvasImageActionKind : uint8_t { upload, retain, evict };

// A frame's image cache action: 21 bytes in the binary packet. The index
// is the position in the images table, -1 when the action has none
// (evictions); the cache index, which only the JSON packet states, the
// position in the view's image cache (none for uploads).
struct GpuPacketImageAction {
  CanvasImageActionKind kind = CanvasImageActionKind::upload;
  uint64_t id = 0;
  uint64_t fingerprint = 0;
  int32_t imageIndex = -1;
  std::optional<uint64_t> cacheIndex;
};

enum class CanvasPacketLoadAction : uint8_t { skip, load, clear, patch };

// What a packet's header says besides its fixed bytes: dirty rectangles are
// written only with a scissor and only 1 to 8 of them.
inline constexpr size_t kMaxDirtyRects = 8;
struct GpuPacketHeaderInput {
  CanvasPacketLoadAction loadAction = CanvasPacketLoadAction::clear;
  uint64_t generation = 0;
  std::optional<GpuRect> scissor;
  std::span<const GpuRect> dirtyRects;
  std::span<const GpuPacketImage> images;
  std::span<const GpuPacketImageAction> imageActions;
};

// An in-memory full packet whose commands are converted and keyed. The
// binary form writes the load action, generation, scissor, image tables
// and commands; the JSON form has no generation and no keys but states the
// frame, the surface and the summary counts.
struct CanvasGpuPacket {
  CanvasPacketLoadAction loadAction = CanvasPacketLoadAction::clear;  // skip, load or clear
  uint64_t generation = 0;
  std::optional<GpuRect> scissor;
  std::span<const GpuPacketImage> images;
  std::span<const GpuPacketImageAction> imageActions;
  std::span<const GpuKeyedCommand> commands;
  // When its `at` is set, the commands come from here one at a time
  // instead of from `commands`.
  GpuCommandSource commandSource;
  uint64_t frameIndex = 0;
  uint64_t timestampNs = 0;
  float surfaceWidth = 0, surfaceHeight = 0;
  float scale = 1;
  uint64_t cacheActionCount = 0;
  uint64_t unsupportedCommandCount = 0;
  // Commands with a uses flag set. The JSON writer counts a list's; a
  // source's commands are made while they are written, after the count,
  // so a packet with a source states it here.
  uint64_t cachedResourceCommandCount = 0;

  // The commands as a source, whichever way they were given.
  [[nodiscard]] GpuCommandSource source() const noexcept {
    return commandSource.at != nullptr ? commandSource : GpuCommandSource::of(commands);
  }
};

// The visible bytes of a plan line, both ends limited to the text.
[[nodiscard]] constexpr std::string_view planLineText(const GpuTextPlanLine& line, std::string_view text) noexcept {
  const uint64_t start = line.textStart < text.size() ? line.textStart : text.size();
  const uint64_t limited = line.textEnd < text.size() ? line.textEnd : text.size();
  const uint64_t end = limited > start ? limited : start;
  return text.substr(start, end - start);
}

// Whether a plan line's text is followed by "…": the engine cut it and
// the ellipsis takes room.
[[nodiscard]] constexpr bool planLineHasEllipsis(const GpuTextPlanLine& line) noexcept {
  return line.shortened && line.ellipsisAdvance > 0;
}

// The names packets give a command kind ("unsupported" included), a path
// verb, a load action and an image action's kind (the JSON packet writes
// them, the surface's decoder and painters read them); a value beyond them
// has the first name, as the surface reads such bytes.
namespace names {
inline constexpr std::string_view kCommandKinds[] = {
    "fill_rect_solid",
    "fill_rect_gradient",
    "fill_rounded_rect_solid",
    "fill_rounded_rect_gradient",
    "stroke_rect_solid",
    "stroke_rect_gradient",
    "draw_line_solid",
    "draw_line_gradient",
    "fill_path",
    "stroke_path",
    "draw_image",
    "draw_text",
    "shadow",
    "blur",
    "unsupported",
};
inline constexpr std::string_view kPathVerbs[] = {"move_to", "line_to", "quad_to", "cubic_to", "close"};
inline constexpr std::string_view kLoadActions[] = {"skip", "load", "clear", "patch"};
inline constexpr std::string_view kImageActions[] = {"upload", "retain", "evict"};
template <class E, size_t N>
[[nodiscard]] constexpr std::string_view of(const std::string_view (&table)[N], E v) noexcept {
  const auto i = static_cast<size_t>(v);
  return i < N ? table[i] : table[0];
}
}  // namespace names
[[nodiscard]] constexpr std::string_view commandKindName(GpuCommandKind k) noexcept {
  return names::of(names::kCommandKinds, k);
}
[[nodiscard]] constexpr std::string_view pathVerbName(GpuPathVerb v) noexcept {
  return names::of(names::kPathVerbs, v);
}
[[nodiscard]] constexpr std::string_view loadActionName(CanvasPacketLoadAction a) noexcept {
  return names::of(names::kLoadActions, a);
}
[[nodiscard]] constexpr std::string_view imageActionName(CanvasImageActionKind k) noexcept {
  return names::of(names::kImageActions, k);
}
static_assert(std::size(names::kCommandKinds) == static_cast<size_t>(GpuCommandKind::unsupported) + 1);

}  // namespace vorlin::gpu
