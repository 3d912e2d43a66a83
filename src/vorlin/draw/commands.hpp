#pragma once
// The display list: the canvas command record with its fifteen kinds, the
// paint values its payloads carry (the geometry values and the draw_text
// payload come from text/run.hpp), and the bounds of commands and of whole
// lists. Painters write commands in place and every consumer
// copies them by value; the arrays that commands point into (path elements,
// gradient stops, text bytes, positioned glyphs) belong to the list's
// producer and must outlive every use of the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorlin/root/result.hpp"
#include "vorlin/text/run.hpp"

namespace vorlin::commands {

// Like the values of text/run.hpp, the records below have no member
// initialisers: they sit inside the command's payload union.

struct CornerRadii {
  float topLeft, topRight, bottomRight, bottomLeft;
};

// The same radius at all four corners.
[[nodiscard]] constexpr CornerRadii uniformRadii(float r) noexcept { return CornerRadii{r, r, r, r}; }

// A point maps as x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Affine {
  float a, b, c, d, tx, ty;
};
inline constexpr Affine kIdentity{1, 0, 0, 1, 0, 0};

// m × n: the transform that applies n first, then m.
[[nodiscard]] constexpr Affine compose(const Affine& m, const Affine& n) noexcept {
  return Affine{m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
                m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
}

// The axis-aligned box of `r`'s four corners through `m`, normalised; a NaN
// corner is passed over on an axis where another corner is a number.
[[nodiscard]] Rect transformedBox(Rect r, const Affine& m) noexcept;

struct GradientStop {
  float offset;
  Color color;
};

struct LinearGradient {
  const GradientStop* stops;
  uint64_t stopCount;
  Point start;
  Point end;
};

#define VORLIN_PAINT_KINDS(X) \
  X(solid)                    \
  X(linear_gradient)          \
  /* end */
enum class PaintKind : uint8_t { VORLIN_PAINT_KINDS(VORLIN_DRAW_ENUMERATOR) };

#define VORLIN_STROKE_CAPS(X) \
  X(butt)                     \
  X(round)                    \
  /* end */
enum class StrokeCap : uint8_t { VORLIN_STROKE_CAPS(VORLIN_DRAW_ENUMERATOR) };

#define VORLIN_IMAGE_FITS(X) \
  X(stretch)                 \
  X(contain)                 \
  X(cover)                   \
  /* end */
enum class ImageFit : uint8_t { VORLIN_IMAGE_FITS(VORLIN_DRAW_ENUMERATOR) };

#define VORLIN_IMAGE_SAMPLINGS(X) \
  X(nearest)                      \
  X(linear)                       \
  /* end */
enum class ImageSampling : uint8_t { VORLIN_IMAGE_SAMPLINGS(VORLIN_DRAW_ENUMERATOR) };

#define VORLIN_CANVAS_PATH_VERBS(X) \
  X(move_to)                        \
  X(line_to)                        \
  X(quad_to)                        \
  X(cubic_to)                       \
  X(close)                          \
  /* end */
enum class CanvasPathVerb : uint8_t { VORLIN_CANVAS_PATH_VERBS(VORLIN_DRAW_ENUMERATOR) };

#define VORLIN_CANVAS_COMMAND_KINDS(X) \
  X(push_clip)                         \
  X(pop_clip)                          \
  X(push_opacity)                      \
  X(pop_opacity)                       \
  X(transform)                         \
  X(fill_rect)                         \
  X(stroke_rect)                       \
  X(fill_rounded_rect)                 \
  X(draw_line)                         \
  X(fill_path)                         \
  X(stroke_path)                       \
  X(draw_image)                        \
  X(draw_text)                         \
  X(shadow)                            \
  X(blur)                              \
  /* end */
enum class CanvasCommandKind : uint8_t { VORLIN_CANVAS_COMMAND_KINDS(VORLIN_DRAW_ENUMERATOR) };
inline constexpr int kCanvasCommandKindCount = 0 VORLIN_CANVAS_COMMAND_KINDS(VORLIN_DRAW_COUNT_ONE);

// The names ("fill_rect", "word", ...); empty for a value outside the list.
[[nodiscard]] std::string_view paintKindName(PaintKind k) noexcept;
[[nodiscard]] std::string_view strokeCapName(StrokeCap c) noexcept;
[[nodiscard]] std::string_view imageFitName(ImageFit f) noexcept;
[[nodiscard]] std::string_view imageSamplingName(ImageSampling s) noexcept;
[[nodiscard]] std::string_view textWrapName(TextWrap w) noexcept;
[[nodiscard]] std::string_view textAlignName(TextAlign a) noexcept;
[[nodiscard]] std::string_view textOverflowName(TextOverflow o) noexcept;
[[nodiscard]] std::string_view canvasPathVerbName(CanvasPathVerb v) noexcept;
[[nodiscard]] std::string_view canvasCommandKindName(CanvasCommandKind k) noexcept;

// The value a name stands for; nothing for an unknown word.
[[nodiscard]] std::optional<TextWrap> textWrapFromName(std::string_view name) noexcept;
[[nodiscard]] std::optional<TextAlign> textAlignFromName(std::string_view name) noexcept;
[[nodiscard]] std::optional<TextOverflow> textOverflowFromName(std::string_view name) noexcept;
[[nodiscard]] std::optional<CanvasCommandKind> canvasCommandKindFromName(std::string_view name) noexcept;

// A solid colour or a linear gradient; only bit 0 of the kind byte counts.
// (The gradient, the larger member, comes first so that `Paint p{}` zeroes
// the whole union.)
struct Paint {
  union {
    LinearGradient linearGradient;
    Color solid;
  };
  PaintKind kind;

  [[nodiscard]] static Paint ofColor(Color c) noexcept {
    Paint p{};
    p.solid = c;
    p.kind = PaintKind::solid;
    return p;
  }
  [[nodiscard]] static Paint ofGradient(const LinearGradient& g) noexcept {
    Paint p{};
    p.linearGradient = g;
    p.kind = PaintKind::linear_gradient;
    return p;
  }
  [[nodiscard]] bool isGradient() const noexcept { return (static_cast<uint8_t>(kind) & 1u) != 0; }
};

struct Stroke {
  Paint paint;
  float width;
};

// move_to and line_to use p0; quad_to p0 (control) and p1 (end); cubic_to
// p0, p1 (controls) and p2 (end); close none. Only the low three bits of the
// verb byte count; a value past close uses no point.
struct PathElement {
  Point p0, p1, p2;
  CanvasPathVerb verb;
};

// --- Payloads, one per kind; pop_clip and pop_opacity have none (all zero).

struct PushClip {
  uint64_t objectId;
  Rect rect;
  CornerRadii radii;
};

// Multiplies the group opacity by opacity clamped to 0..1.
struct PushOpacity {
  float opacity;
};

// Replaces the current transform by current × matrix; there is no pop.
struct Transform {
  Affine matrix;
};

struct FillRect {
  uint64_t objectId;
  Paint paint;
  Rect rect;
};

struct StrokeRect {
  uint64_t objectId;
  Stroke stroke;
  Rect rect;
  CornerRadii radii;
};

struct FillRoundedRect {
  uint64_t objectId;
  Paint paint;
  Rect rect;
  CornerRadii radii;
};

struct DrawLine {
  uint64_t objectId;
  Stroke stroke;
  Point from;
  Point to;
};

struct FillPath {
  uint64_t objectId;
  const PathElement* elements;
  uint64_t elementCount;
  Paint paint;

  [[nodiscard]] std::span<const PathElement> path() const noexcept {
    return elements == nullptr ? std::span<const PathElement>{} : std::span(elements, elementCount);
  }
};

struct StrokePath {
  uint64_t objectId;
  const PathElement* elements;
  uint64_t elementCount;
  Stroke stroke;
  bool roundCap;  // StrokeCap: false butt, true round

  [[nodiscard]] std::span<const PathElement> path() const noexcept {
    return elements == nullptr ? std::span<const PathElement>{} : std::span(elements, elementCount);
  }
};

struct DrawImage {
  uint64_t objectId;
  uint64_t imageId;
  OptionalRect source;  // in image pixels; absent: the whole image
  Rect dest;
  float opacity;
  CornerRadii radii;
  ImageFit fit;
  ImageSampling sampling;
};

// A blurred copy of the rounded rect, moved by offset and grown by spread.
struct Shadow {
  uint64_t objectId;
  Rect rect;
  CornerRadii radii;
  Point offset;
  float blur;
  float spread;
  Color color;
};

// Blurs what is already drawn inside rect.
struct Blur {
  uint64_t objectId;
  Rect rect;
  float radius;
};

inline constexpr size_t kCanvasPayloadBytes =
    std::max({sizeof(PushClip), sizeof(PushOpacity), sizeof(Transform), sizeof(FillRect), sizeof(StrokeRect),
              sizeof(FillRoundedRect), sizeof(DrawLine), sizeof(FillPath), sizeof(StrokePath), sizeof(DrawImage),
              sizeof(DrawText), sizeof(Shadow), sizeof(Blur)});

// One display-list command: a payload shared by all kinds and the kind byte
// (the low four bits hold the kind, the upper four are zero). It has no
// constructor or destructor: `CanvasCommand c{}` is all zero (the payload's
// first member spans it whole), painters fill one in place or through the
// makers below.
struct CanvasCommand {
  union {
    unsigned char payloadBytes[kCanvasPayloadBytes];
    PushClip pushClip;
    PushOpacity pushOpacity;
    Transform transform;
    FillRect fillRect;
    StrokeRect strokeRect;
    FillRoundedRect fillRoundedRect;
    DrawLine drawLine;
    FillPath fillPath;
    StrokePath strokePath;
    DrawImage drawImage;
    DrawText drawText;
    Shadow shadow;
    Blur blur;
  };
  uint8_t kindByte;

  // The kind in the low four bits; nothing for the unused value 15.
  [[nodiscard]] std::optional<CanvasCommandKind> kind() const noexcept {
    const uint8_t k = kindByte & 0x0Fu;
    if (k >= kCanvasCommandKindCount) return std::nullopt;
    return static_cast<CanvasCommandKind>(k);
  }
  [[nodiscard]] bool is(CanvasCommandKind k) const noexcept { return kind() == k; }

  // Whether the kind carries an object id (push_clip and the drawing kinds).
  [[nodiscard]] bool carriesObjectId() const noexcept;
  // The object id, 0 for a kind that carries none.
  [[nodiscard]] uint64_t objectId() const noexcept;

  // The area the command may touch in its own coordinates (the current
  // transform and clip not applied); absent for the state kinds, for a path
  // that uses no point, and for empty text.
  [[nodiscard]] OptionalRect bounds() const noexcept;

  [[nodiscard]] static CanvasCommand of(const PushClip& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const PushOpacity& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const Transform& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const FillRect& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const StrokeRect& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const FillRoundedRect& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const DrawLine& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const FillPath& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const StrokePath& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const DrawImage& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const DrawText& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const Shadow& p) noexcept;
  [[nodiscard]] static CanvasCommand of(const Blur& p) noexcept;
  // The ready-made pops: an all-zero payload.
  [[nodiscard]] static CanvasCommand popClip() noexcept;
  [[nodiscard]] static CanvasCommand popOpacity() noexcept;
};
static_assert(std::is_trivially_copyable_v<CanvasCommand>);
static_assert(std::is_trivially_default_constructible_v<CanvasCommand>);
static_assert(std::is_trivially_destructible_v<CanvasCommand>);
static_assert(std::is_standard_layout_v<CanvasCommand>);

// What one view's display list holds at most: commands and the side arrays
// they point into.
inline constexpr uint64_t kMaxDisplayListCommands = 2048;
inline constexpr uint64_t kMaxDisplayListPathElements = 2048;
inline constexpr uint64_t kMaxDisplayListGradientStops = 64;
inline constexpr uint64_t kMaxDisplayListTextBytes = 32768;
inline constexpr uint64_t kMaxDisplayListGlyphs = 8192;

// --- The diff of two lists. Commands are paired by object id: a command
// takes part by id when it carries one (push_clip and the drawing kinds) and
// that id is not 0; every other command is structural.

#define VORLIN_DISPLAY_LIST_CHANGE_KINDS(X) \
  X(added)                                  \
  X(removed)                                \
  X(changed)                                \
  X(full)                                   \
  /* end */
enum class DisplayListChangeKind : uint8_t { VORLIN_DISPLAY_LIST_CHANGE_KINDS(VORLIN_DRAW_ENUMERATOR) };

// "added", "removed", "changed", "full"; empty for a value outside the list.
[[nodiscard]] std::string_view displayListChangeKindName(DisplayListChangeKind k) noexcept;

// One entry of a diff. added: id and newIndex; removed: id and oldIndex;
// changed: id and both indexes; full: neither (repaint `bounds`, or
// everything when they are absent).
struct DisplayListChange {
  std::optional<uint64_t> objectId;
  std::optional<uint64_t> oldIndex;
  std::optional<uint64_t> newIndex;
  OptionalRect bounds;  // the area to repaint
  DisplayListChangeKind kind;
};
static_assert(std::is_trivially_copyable_v<DisplayListChange>);

// A diff never writes more entries than this; one more needed fails it with
// DiffListFull.
inline constexpr uint64_t kMaxDisplayListChanges = 4097;

// The entries a successful diff wrote, at the front of the caller's array.
struct DisplayListDiff {
  DisplayListChange* changes;
  uint64_t count;

  [[nodiscard]] std::span<const DisplayListChange> entries() const noexcept {
    return changes == nullptr ? std::span<const DisplayListChange>{} : std::span(changes, count);
  }
};

// How the diff finds a command's partner by id. `automatic` scans linearly
// when both lists are short (under 64 commands) or either is longer than
// the id tables hold (DiffIdScratch::kIds), and otherwise goes through the
// thread's id tables. `linear` and `table` force one way, so that
// benchmarks and tests can compare them on the same lists; `table` still
// scans linearly when a list is over the tables' size. The result never
// depends on the mode.
enum class DiffSearch : uint8_t { automatic, linear, table };

// The per-thread id tables of the diff, one indexing the old list and one
// the new. A diff uses the first power-of-two slots that are at least twice
// its longer list (so a table is at most half full); a slot holds the
// command's index + 1 (0 is empty); an id's first slot is the low bits of
// its splitmix64 mix, and probing moves on by one slot, wrapping. The
// pages come on first use and only those a diff reaches are touched:
// lists of a few thousand commands (a wide terminal's cells) stay linear
// in their length instead of quadratic.
struct DiffIdScratch {
  // Every slot a diff probes is cleared first and every id written before
  // it is read: the zero pages need no initialising write.
  static constexpr bool kStartsAsZeroPages = true;
  static constexpr uint32_t kSlots = uint32_t{1} << 17;
  // Lists up to this size have their pairing ids taken once, here.
  static constexpr uint32_t kIds = uint32_t{1} << 16;
  uint32_t oldSlots[kSlots];
  uint32_t newSlots[kSlots];
  uint64_t oldIds[kIds];
  uint64_t newIds[kIds];
};

// A read-only view of a command sequence. A null pointer is an empty list,
// whatever the count says.
struct DisplayList {
  const CanvasCommand* commands;
  uint64_t count;

  [[nodiscard]] std::span<const CanvasCommand> span() const noexcept {
    return commands == nullptr ? std::span<const CanvasCommand>{} : std::span(commands, count);
  }

  // Compares the list a view holds (`oldCommands`, `oldCount`) with a new
  // one and writes what changed into `changes` (room for
  // kMaxDisplayListChanges entries; a shorter array fails with DiffListFull
  // once it is full). Identical lists give no entries. When either list is
  // empty, or the two lists' structural commands differ in number or
  // content, the result is one `full` entry (over both lists' bounds; with
  // one side empty, over the other's bounds without text, absent when it
  // holds a draw_text). Otherwise the old list's commands with ids are
  // walked first (removed, or changed when the partner differs in content or
  // index), then the new list's ids that the old list lacks (added).
  // DuplicateObjectId when one list repeats an id.
  [[nodiscard]] static Result<DisplayListDiff> diff(const CanvasCommand* oldCommands, uint64_t oldCount,
                                                    DisplayList next, std::span<DisplayListChange> changes,
                                                    DiffSearch search = DiffSearch::automatic) noexcept;
};

// Appends to a caller-owned array of commands, `count` of which are used:
// DisplayListFull, with nothing written, once the array is full.
[[nodiscard]] Status appendCommand(std::span<CanvasCommand> storage, uint64_t& count,
                                   const CanvasCommand& command) noexcept;

// The union of the bounds of a whole list, or absent as soon as the list
// holds a draw_text (text bounds need layout); absent too for an empty list
// or one of state commands only.
[[nodiscard]] OptionalRect displayListBoundsWithoutText(const CanvasCommand* commands, uint64_t count) noexcept;
[[nodiscard]] inline OptionalRect displayListBoundsWithoutText(DisplayList list) noexcept {
  return displayListBoundsWithoutText(list.commands, list.count);
}

}  // namespace vorlin::commands
