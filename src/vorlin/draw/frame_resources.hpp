#pragma once
// The resources a planned frame needs, per kind, and what the host must do
// with its copies: upload what the view's cache lacks, keep what it holds,
// drop what this frame no longer uses. Every function here is pure: render
// commands (or display-list commands) and the view's cache come in, the
// frame's list, the next cache and the actions go out into storage the
// caller lends. Nothing allocates; large lookups go through per-thread
// index tables that give exactly what a linear scan gives.
//
// The kinds are planned in this order: path geometry, images, layers,
// render resources, visual effects, glyph atlas entries, text layouts.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/frame.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/text/layout.hpp"

namespace vorlin::frame {

using commands::Blur;
using commands::DisplayList;
using commands::DrawImage;
using commands::DrawText;
using commands::LinearGradient;
using commands::Shadow;

enum class CanvasCacheActionKind : uint8_t { upload = 0, retain = 1, evict = 2 };

// What makes two resources of a kind the same. `objectId` and `position`
// make the identity (equal ids, or both without id at the same position);
// `words` hold the content key, unused words 0.
struct CanvasResourceKey {
  std::optional<uint64_t> objectId;
  uint64_t position = 0;
  uint64_t words[5] = {};

  [[nodiscard]] bool operator==(const CanvasResourceKey&) const noexcept = default;
};

// One entry of a view's cache: a resource the host holds, with the frame
// index of its last use.
struct CanvasCacheEntry {
  CanvasResourceKey key;
  uint64_t lastUsedFrame = 0;

  [[nodiscard]] bool operator==(const CanvasCacheEntry&) const noexcept = default;
};

// One instruction to the host. Uploads and retains name the resource's
// index in the frame's list; retains and evictions its index in the view's
// cache.
struct CanvasCacheAction {
  CanvasResourceKey key;
  std::optional<uint64_t> listIndex;
  std::optional<uint64_t> cacheIndex;
  CanvasCacheActionKind action = CanvasCacheActionKind::upload;

  [[nodiscard]] bool operator==(const CanvasCacheAction&) const noexcept = default;
};

// How cache lookups are done. `automatic` uses the index tables once a
// side holds 64 entries and both fit the tables; `linear` and `table`
// force one way so tests can compare them. The result never depends on it.
enum class ResourceSearch : uint8_t { automatic, linear, table };

// The storage a kind's cache plan writes into. Both spans of capacity 0:
// the kind's cache plan is skipped (no actions, an empty next cache).
struct CanvasCacheStorage {
  std::span<CanvasCacheEntry> next;
  std::span<CanvasCacheAction> actions;
};

// The next cache and the actions, at the front of the lent storage.
struct CanvasCachePlan {
  std::span<const CanvasCacheEntry> next;
  std::span<const CanvasCacheAction> actions;
};

// --- Frame list entries (CanvasPathGeometry and CanvasImageTableEntry
// are in frame.hpp).

struct CanvasFrameImage {
  uint64_t imageId = 0;
  uint64_t commandIndex = 0;  // the first render command drawing it
  std::optional<uint64_t> objectId;
  uint64_t drawCount = 0;
  Rect bounds{};
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* pixels = nullptr;
  uint64_t pixelLength = 0;
  uint64_t fingerprint = 0;

  [[nodiscard]] bool operator==(const CanvasFrameImage&) const noexcept = default;
};

struct CanvasRenderLayer {
  uint64_t firstCommand = 0;
  uint64_t count = 0;
  std::optional<uint64_t> objectId;  // kept while every member has the same
  uint64_t fingerprint = 0;
  Rect bounds{};
  float opacity = 1;
  OptionalRect clip{};
  Affine transform = commands::kIdentity;
};

enum class CanvasRenderResourceKind : uint8_t { gradient = 0, image = 1, text = 2, shadow = 3, blur = 4 };

struct CanvasRenderResource {
  uint64_t displayListIndex = 0;
  std::optional<uint64_t> objectId;
  uint64_t keyWords = 0;  // the image id, the font id, else 0
  uint64_t fingerprint = 0;
  Rect bounds{};
  CanvasRenderResourceKind kind = CanvasRenderResourceKind::gradient;

  [[nodiscard]] bool operator==(const CanvasRenderResource&) const noexcept = default;
};

enum class CanvasVisualEffectKind : uint8_t { shadow = 0, blur = 1 };

struct CanvasVisualEffect {
  uint64_t displayListIndex = 0;
  std::optional<uint64_t> objectId;
  uint64_t fingerprint = 0;
  Rect bounds{};
  Shadow shadow{};  // when kind is shadow
  Blur blur{};      // when kind is blur
  CanvasVisualEffectKind kind = CanvasVisualEffectKind::shadow;
};

struct GlyphAtlasEntry {
  uint64_t fontId = 0;
  uint32_t glyph = 0;  // the glyph id, or the code point of unshaped text
  float fontSize = 0;  // never -0
  uint8_t xBucket = 0;
  uint8_t yBucket = 0;
  uint64_t displayListIndex = 0;
  uint64_t glyphOrdinal = 0;

  [[nodiscard]] bool operator==(const GlyphAtlasEntry&) const noexcept = default;
};

// The fingerprints and geometry keys the resources are keyed on: the render
// fingerprints (`kRenderFingerprintHashes`) unless a test lends its own.
struct CanvasResourceHashes {
  // Fills `out` (counts, key, bounds) for a fill_path or stroke_path render
  // command; an error is passed through.
  Status (*consumePath)(const CanvasRenderCommand& command, uint64_t renderIndex, CanvasPathGeometry& out) noexcept;
  // The image's fingerprint; `entry` null when the table lacks the id.
  uint64_t (*image)(uint64_t imageId, const CanvasImageTableEntry* entry) noexcept;
  // A layer's starting state (opacity, clip, transform) and each member.
  uint64_t (*layerStart)(float opacity, const OptionalRect& clip, const Affine& transform) noexcept;
  uint64_t (*layerAppend)(uint64_t state, const CanvasRenderCommand& command) noexcept;
  uint64_t (*linearGradient)(const LinearGradient& gradient, const Rect& bounds) noexcept;
  uint64_t (*drawImage)(const DrawImage& image) noexcept;
  uint64_t (*drawText)(const DrawText& text) noexcept;
  uint64_t (*shadow)(const Shadow& shadow) noexcept;
};

// The render fingerprint functions of render_fingerprints.hpp.
extern const CanvasResourceHashes kRenderFingerprintHashes;

// The inputs shared by every kind.
struct CanvasResourceInputs {
  std::span<const CanvasRenderCommand> renderCommands;
  DisplayList displayList{};
  std::span<const CanvasImageTableEntry> images;
  uint64_t frameIndex = 0;
  uint64_t glyphRetention = 0;
  uint64_t textLayoutRetention = 0;
  commands::TextLayoutOptions defaultTextLayout{};
  const CanvasResourceHashes* hashes = &kRenderFingerprintHashes;
  ResourceSearch search = ResourceSearch::automatic;
};

// A kind's frame list plus its cache plan.
template <class T>
struct CanvasResourcePlan {
  std::span<const T> list;
  CanvasCachePlan cache;
};

// The text layouts of a frame; the lines are reached through the plans.
struct CanvasTextLayouts {
  std::span<const text_layout::TextLayoutPlan> plans;
  uint64_t lineCount = 0;
  CanvasCachePlan cache;
};

// --- The kinds. Each fails with its list error when its list is full, with
// its cache error when the next cache or the actions are, and passes other
// errors through.

[[nodiscard]] Result<CanvasResourcePlan<CanvasPathGeometry>> planPathGeometry(
    const CanvasResourceInputs& in, std::span<const CanvasCacheEntry> viewCache, std::span<CanvasPathGeometry> list,
    CanvasCacheStorage storage) noexcept;
[[nodiscard]] Result<CanvasResourcePlan<CanvasFrameImage>> planImages(const CanvasResourceInputs& in,
                                                                      std::span<const CanvasCacheEntry> viewCache,
                                                                      std::span<CanvasFrameImage> list,
                                                                      CanvasCacheStorage storage) noexcept;
[[nodiscard]] Result<CanvasResourcePlan<CanvasRenderLayer>> planLayers(const CanvasResourceInputs& in,
                                                                       std::span<const CanvasCacheEntry> viewCache,
                                                                       std::span<CanvasRenderLayer> list,
                                                                       CanvasCacheStorage storage) noexcept;
[[nodiscard]] Result<CanvasResourcePlan<CanvasRenderResource>> planRenderResources(
    const CanvasResourceInputs& in, std::span<const CanvasCacheEntry> viewCache, std::span<CanvasRenderResource> list,
    CanvasCacheStorage storage) noexcept;
[[nodiscard]] Result<CanvasResourcePlan<CanvasVisualEffect>> planVisualEffects(
    const CanvasResourceInputs& in, std::span<const CanvasCacheEntry> viewCache, std::span<CanvasVisualEffect> list,
    CanvasCacheStorage storage) noexcept;
[[nodiscard]] Result<CanvasResourcePlan<GlyphAtlasEntry>> planGlyphAtlas(const CanvasResourceInputs& in,
                                                                         std::span<const CanvasCacheEntry> viewCache,
                                                                         std::span<GlyphAtlasEntry> list,
                                                                         CanvasCacheStorage storage) noexcept;
[[nodiscard]] Result<CanvasTextLayouts> planTextLayouts(const CanvasResourceInputs& in,
                                                        std::span<const CanvasCacheEntry> viewCache,
                                                        std::span<text_layout::TextLayoutPlan> plans,
                                                        std::span<text_layout::TextLayoutLine> lines,
                                                        CanvasCacheStorage storage) noexcept;

// --- All seven kinds at once: the frame's resource step and the commit
// that hands the next caches to the view.

#define VORLIN_CANVAS_RESOURCE_KINDS(X) \
  X(path_geometry)                      \
  X(image)                              \
  X(layer)                              \
  X(render_resource)                    \
  X(visual_effect)                      \
  X(glyph_atlas)                        \
  X(text_layout)                        \
  /* end */
// The kinds in planning order.
enum class CanvasResourceKind : uint8_t { VORLIN_CANVAS_RESOURCE_KINDS(VORLIN_DRAW_ENUMERATOR) };
inline constexpr int kCanvasResourceKindCount = 0 VORLIN_CANVAS_RESOURCE_KINDS(VORLIN_DRAW_COUNT_ONE);

// "path_geometry", "image", ...; empty for a value outside the list.
[[nodiscard]] std::string_view canvasResourceKindName(CanvasResourceKind k) noexcept;

// A view's caches, one per kind, as the last committed frame left them.
struct CanvasResourceCaches {
  static constexpr uint64_t kCapacity[kCanvasResourceKindCount] = {2048, 2048, 2048, 2048, 2048, 8192, 2048};
  CanvasCacheEntry pathGeometry[2048];
  CanvasCacheEntry images[2048];
  CanvasCacheEntry layers[2048];
  CanvasCacheEntry renderResources[2048];
  CanvasCacheEntry visualEffects[2048];
  CanvasCacheEntry glyphAtlas[8192];
  CanvasCacheEntry textLayouts[2048];
  uint64_t counts[kCanvasResourceKindCount] = {};

  [[nodiscard]] std::span<const CanvasCacheEntry> cache(CanvasResourceKind k) const noexcept;
  [[nodiscard]] std::span<CanvasCacheEntry> storage(CanvasResourceKind k) noexcept;
};

// The storage the caller lends for one frame's resources.
struct CanvasFrameResourceStorage {
  std::span<CanvasPathGeometry> pathGeometry;
  std::span<CanvasFrameImage> images;
  std::span<CanvasRenderLayer> layers;
  std::span<CanvasRenderResource> renderResources;
  std::span<CanvasVisualEffect> visualEffects;
  std::span<GlyphAtlasEntry> glyphAtlas;
  std::span<text_layout::TextLayoutPlan> textLayoutPlans;
  std::span<text_layout::TextLayoutLine> textLayoutLines;
  CanvasCacheStorage caches[kCanvasResourceKindCount];
};

// Every kind of one frame.
struct CanvasFrameResources {
  CanvasResourcePlan<CanvasPathGeometry> pathGeometry;
  CanvasResourcePlan<CanvasFrameImage> images;
  CanvasResourcePlan<CanvasRenderLayer> layers;
  CanvasResourcePlan<CanvasRenderResource> renderResources;
  CanvasResourcePlan<CanvasVisualEffect> visualEffects;
  CanvasResourcePlan<GlyphAtlasEntry> glyphAtlas;
  CanvasTextLayouts textLayouts;

  [[nodiscard]] const CanvasCachePlan& cache(CanvasResourceKind k) const noexcept;
};

// How many actions of each kind a cache plan holds.
struct CanvasCacheActionCounts {
  uint64_t upload = 0;
  uint64_t retain = 0;
  uint64_t evict = 0;
};
[[nodiscard]] CanvasCacheActionCounts countCacheActions(const CanvasCachePlan& plan) noexcept;

// The seven kinds in order against the view's caches; the first error ends
// it. The view's caches are only read.
[[nodiscard]] Result<CanvasFrameResources> planFrameResources(const CanvasResourceInputs& in,
                                                              const CanvasResourceCaches& view,
                                                              const CanvasFrameResourceStorage& storage) noexcept;

// Makes the frame's next caches the view's. Every limit is checked before
// anything is stored, so a failure leaves the view's caches as they were:
// more than the view holds of path geometry, images, layers, render
// resources, visual effects or glyphs fails with that kind's list error;
// the text layout cache keeps its first 2048 entries and drops the rest.
[[nodiscard]] Status commitFrameResourceCaches(const CanvasFrameResources& frame, CanvasResourceCaches& view) noexcept;
// The two halves of the commit, for a caller with checks of its own to run
// between them: the limits alone, then the store, which cannot fail.
[[nodiscard]] Status checkFrameResourceCaches(const CanvasFrameResources& frame) noexcept;
void storeFrameResourceCaches(const CanvasFrameResources& frame, CanvasResourceCaches& view) noexcept;

// --- Pieces the kinds share, exposed for the planner and for tests.

// bucket(v) = clamp(floor(frac(v) · 4), 0, 3): one of four positions per
// point; a value that is not finite gives 0.
[[nodiscard]] uint8_t subpixelBucket(float v) noexcept;

// How a kind's cache matches: by identity and content key, or by content
// key alone.
enum class CanvasCacheMatch : uint8_t { identity, content };

// The common cache plan over a frame list given as its keys (listed in
// order, one per entry): upload or retain per distinct resource, then evict
// each view entry nothing matched, or keep it without action while it was
// used at or after frameIndex − retention (a retention of 0 keeps nothing).
struct CanvasCacheRules {
  CanvasCacheMatch match = CanvasCacheMatch::identity;
  uint64_t frameIndex = 0;
  uint64_t retention = 0;
  ErrorName cacheError = ErrorName::Success;
  ResourceSearch search = ResourceSearch::automatic;
};
[[nodiscard]] Result<CanvasCachePlan> planResourceCache(std::span<const CanvasResourceKey> frameKeys,
                                                        std::span<const CanvasCacheEntry> viewCache,
                                                        const CanvasCacheRules& rules,
                                                        CanvasCacheStorage storage) noexcept;

}  // namespace vorlin::frame
