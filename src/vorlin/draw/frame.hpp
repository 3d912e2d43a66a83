#pragma once
// A planned render pass as the software renderer takes it: display-list
// commands with their clip, opacity and transform already resolved into
// device space. The frame planner produces passes; the renderer only reads
// them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"

namespace vorlin::frame {

using commands::Affine;
using commands::CanvasCommand;
using commands::OptionalRect;
using commands::Rect;

// Two clips are the same when both are absent or both hold equal rectangles.
[[nodiscard]] inline bool sameClip(const OptionalRect& x, const OptionalRect& y) noexcept {
  if (x.present != y.present) return false;
  return !x.present || x.rect == y.rect;
}

// One drawing command resolved against the display list's state.
struct CanvasRenderCommand {
  CanvasCommand command;             // copied whole: kind, payload, object id
  std::optional<uint64_t> objectId;  // present when the command's id is not 0
  float opacity;                     // product of the open opacity scopes
  OptionalRect clip;                 // intersection of the open clips, pass units
  Affine transform;                  // payload coordinates to pass units
  Rect localBounds;                  // the command's bounds in its own space
  Rect bounds;                       // local bounds through the transform (axis-aligned box), clipped
};

// A change of one drawn object at draw time: every drawing command that
// carries `objectId` draws under `transform` (when `hasTransform`), applied
// in the command's own space before the accumulated transform, and with its
// opacity multiplied by `opacity` (when `hasOpacity`; an animated object's
// sample).
struct CanvasRenderOverride {
  uint64_t objectId = 0;
  Affine transform{1, 0, 0, 1, 0, 0};
  float opacity = 1;
  bool hasOpacity = true;
  bool hasTransform = true;
};

// An image that draw_image commands may name, as the planner sees it: RGBA8
// pixels, rows packed. A producer that knows its content (a media surface's
// frame) gives its fingerprint, so the pixels need not be hashed.
struct CanvasImageTableEntry {
  uint64_t imageId = 0;
  uint64_t width = 0, height = 0;
  const uint8_t* pixels = nullptr;
  uint64_t pixelLength = 0;
  uint64_t contentFingerprint = 0;  // 0: none, the pixels are hashed instead
  bool media = false;               // a media surface's texture; no fingerprint reads it
};

// The triangles one fill_path or stroke_path needs, sized and keyed. Two
// entries with the same key and stroke flag describe the same triangles.
struct CanvasPathGeometry {
  uint64_t commandIndex = 0;  // the render command's index in its pass
  std::optional<uint64_t> objectId;
  uint64_t elementCount = 0;
  uint64_t subpathCount = 0;
  uint64_t lineCount = 0;  // closing segments included
  uint64_t quadCount = 0;
  uint64_t cubicCount = 0;
  uint64_t segmentCount = 0;  // after flattening, 12 per curve
  uint64_t vertexCount = 0;
  uint64_t indexCount = 0;
  uint64_t geometryKey = 0;
  Rect bounds{};  // the render command's device bounds
  float strokeWidth = 0;
  bool stroke = false;

  [[nodiscard]] bool operator==(const CanvasPathGeometry&) const noexcept = default;
};

#define VORLIN_CANVAS_OBJECT_CHANGE_KINDS(X) \
  X(added)                                   \
  X(removed)                                 \
  X(kept)                                    \
  /* end */
// What happened to one keyed object between two committed lists.
enum class CanvasObjectChangeKind : uint8_t { VORLIN_CANVAS_OBJECT_CHANGE_KINDS(VORLIN_DRAW_ENUMERATOR) };
// "added", "removed", "kept"; empty outside the list.
[[nodiscard]] std::string_view canvasObjectChangeKindName(CanvasObjectChangeKind k) noexcept;

struct CanvasObjectChange {
  uint64_t objectId = 0;
  std::optional<uint64_t> previousIndex;  // into the previous objects
  std::optional<uint64_t> currentIndex;   // into the new display list
  OptionalRect bounds{};
  CanvasObjectChangeKind kind = CanvasObjectChangeKind::added;

  [[nodiscard]] bool operator==(const CanvasObjectChange& o) const noexcept {
    return objectId == o.objectId && previousIndex == o.previousIndex && currentIndex == o.currentIndex &&
           bounds.present == o.bounds.present && (!bounds.present || bounds.rect == o.bounds.rect) && kind == o.kind;
  }
};

// The commands of the last keyed packet the host accepted, in packet order
// (the entries of the three spans share an index; the shortest counts).
struct CanvasRetainedPacket {
  std::span<const uint64_t> keys;
  std::span<const uint64_t> fingerprints;
  std::span<const Rect> bounds;

  [[nodiscard]] uint64_t size() const noexcept { return std::min({keys.size(), fingerprints.size(), bounds.size()}); }
};

// One command of the frame as a packet carries it: its key and content
// fingerprint, its bounds as planned and its position in the pass.
struct CanvasPacketCommandEntry {
  uint64_t key = 0;
  uint64_t fingerprint = 0;
  Rect bounds{};
  uint32_t index = 0;
};

struct CanvasRenderPass {
  const CanvasRenderCommand* commands = nullptr;
  uint64_t commandCount = 0;
  float scale = 1;         // used only when finite and > 0
  OptionalRect scissor{};  // pass units; the union of the commands' bounds
  bool fullClear = false;  // clear the whole surface before drawing

  [[nodiscard]] std::span<const CanvasRenderCommand> commandSpan() const noexcept {
    return commands == nullptr ? std::span<const CanvasRenderCommand>{} : std::span(commands, commandCount);
  }
};

}  // namespace vorlin::frame
