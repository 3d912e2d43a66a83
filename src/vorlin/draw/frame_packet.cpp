/*
 * Turns a planned canvas frame into a packet, either binary (patch, full or unkeyed) or JSON, and
 * keeps the record of the last accepted commands that a patch is measured against.
 * writeCanvasFramePacketBinary gathers keyed entries first, writes an unkeyed packet when that
 * fails, and otherwise tries a patch before a full packet. Commands are converted one at a time as
 * the packet writer pulls them through a callback, so no list of converted commands is held. One
 * CanvasPacketScratch carries image tables, marks and index lists between the steps, so results
 * that point into it last only until its next use. The retained state is read-only while writing
 * and moves on only in acceptCanvasPacket.
 */
#include "vorlin/draw/frame_packet.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vorlin/draw/frame_record.hpp"
#include "vorlin/gpu/packet_json.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/text/layout.hpp"

namespace vorlin::frame {

using gpu::CanvasPacketLoadAction;

#define VORLIN_DRAW_NAME_ROW(name) #name,
namespace {
// The rows come from the same list macro the reasons are named in, in list order, so the lookup
// below relies on the enum's values running from 0 in that order.
constexpr std::string_view kFallbackReasonNames[] = {VORLIN_PACKET_FALLBACK_REASONS(VORLIN_DRAW_NAME_ROW)};
}  // namespace

// A value past the table gives an empty view instead of reading out of bounds.
std::string_view canvasPacketFallbackReasonName(CanvasPacketFallbackReason r) noexcept {
  const auto i = static_cast<size_t>(r);
  return i < std::size(kFallbackReasonNames) ? kFallbackReasonNames[i] : std::string_view{};
}

// Stores what a later patch compares with: key, fingerprint and bounds by position, plus the
// surface the entries were drawn for. Entries past kMaxGatheredCommands are dropped. The
// generation and the valid flag are not touched here; acceptCanvasPacket sets both right after.
void CanvasPacketRetainedState::take(std::span<const CanvasPacketCommandEntry> entries, float width, float height,
                                     float s) noexcept {
  count = std::min<uint64_t>(entries.size(), kMaxGatheredCommands);
  for (size_t i = 0; i < count; ++i) {
    keys[i] = entries[i].key;
    fingerprints[i] = entries[i].fingerprint;
    bounds[i] = entries[i].bounds;
  }
  surfaceWidth = width;
  surfaceHeight = height;
  scale = s;
}

// Copies only the first `count` slots of each array, so the slots past it keep older contents and
// must not be read. The count is clamped again before it bounds the copies.
void CanvasPacketRetainedState::copyFrom(const CanvasPacketRetainedState& o) noexcept {
  generation = o.generation;
  count = std::min<uint64_t>(o.count, kMaxGatheredCommands);
  std::copy_n(o.keys, count, keys);
  std::copy_n(o.fingerprints, count, fingerprints);
  std::copy_n(o.bounds, count, bounds);
  surfaceWidth = o.surfaceWidth;
  surfaceHeight = o.surfaceHeight;
  scale = o.scale;
  valid = o.valid;
}

// Back to the state before any frame. For the retained commands a count of 0 and a false valid
// flag are enough, so the large arrays are not cleared.
void CanvasViewPresentState::reset() noexcept {
  clear = commands::Color{0, 0, 0, 1};
  mode = CanvasPresentMode::none;
  path = CanvasPresentPath::none;
  patchBytes = patchUpserts = patchEvicts = 0;
  fallbackReason = CanvasPacketFallbackReason::none;
  fallbackNeeded = fallbackLimit = 0;
  fallbackCommand.clear();
  fallbackFrames = fallbackReportable = 0;
  retained.generation = 0;
  retained.count = 0;
  retained.surfaceWidth = retained.surfaceHeight = 0;
  retained.scale = 1;
  retained.valid = false;
}

void CanvasViewPresentState::copyFrom(const CanvasViewPresentState& o) noexcept {
  clear = o.clear;
  mode = o.mode;
  path = o.path;
  patchBytes = o.patchBytes;
  patchUpserts = o.patchUpserts;
  patchEvicts = o.patchEvicts;
  fallbackReason = o.fallbackReason;
  fallbackNeeded = o.fallbackNeeded;
  fallbackLimit = o.fallbackLimit;
  fallbackCommand.assignTruncated(o.fallbackCommand.view());
  fallbackFrames = o.fallbackFrames;
  fallbackReportable = o.fallbackReportable;
  retained.copyFrom(o.retained);
}

// The three patch numbers are replaced together with the mode, so they cannot be left over from an
// earlier frame.
void CanvasViewPresentState::setMode(CanvasPresentMode m, uint64_t bytes, uint64_t upserts, uint64_t evicts) noexcept {
  mode = m;
  patchBytes = bytes;
  patchUpserts = upserts;
  patchEvicts = evicts;
}

// Leaves fallbackFrames and fallbackReportable alone: the total goes on across good frames. As the
// reason is now none, the next recorded fallback with another reason counts as a change and is
// reportable at once.
void CanvasViewPresentState::clearFallback() noexcept {
  fallbackReason = CanvasPacketFallbackReason::none;
  fallbackNeeded = fallbackLimit = 0;
  fallbackCommand.clear();
}

// Keeps the latest fallback and decides which ones are worth reporting: fallbackReportable is set
// to the running frame count on a reportable frame and otherwise stays behind it, so a caller can
// compare the two.
void recordCanvasPacketFallback(CanvasViewPresentState& v, const CanvasPacketFallback& f) noexcept {
  const CanvasPacketFallbackReason old = v.fallbackReason;
  // Only the low three bits are kept, and the change test below compares this masked value, not
  // f.reason.
  v.fallbackReason = static_cast<CanvasPacketFallbackReason>(static_cast<uint8_t>(f.reason) & 7u);
  v.fallbackNeeded = f.needed;
  v.fallbackLimit = f.limit;
  v.fallbackCommand.assignTruncated(f.command.substr(0, std::min(f.command.size(), kMaxFallbackCommandBytes)));
  const uint64_t before = v.fallbackFrames;
  ++v.fallbackFrames;
  // Reportable are the first fallback, a change of reason, and a repeat 120 frames after the last
  // reportable one. With one lasting reason, frame 1 sets the mark to 1, frames 2 to 120 leave it,
  // and frame 121 (121 - 1 = 120) moves it to 121.
  if (before == 0 || old != v.fallbackReason || v.fallbackFrames - v.fallbackReportable >= 120) {
    v.fallbackReportable = v.fallbackFrames;
  }
}

// One scratch per thread, so two packets built on the same thread share it and the second
// overwrites the tables and marks of the first.
CanvasPacketScratch& threadPacketScratch() noexcept { return *lazy_tls::LazyTls<CanvasPacketScratch>::get(); }

// Rewrites the frame's images and cache actions in the packet writer's types. The returned spans
// point into `scratch`, so they hold until the next call with the same scratch; lists longer than
// its arrays are cut to fit.
CanvasPacketImageTables canvasPacketImageTables(const CanvasFrame& frame, CanvasPacketScratch& scratch) noexcept {
  const std::span<const CanvasFrameImage> list = frame.resources.images.list;
  const size_t n = std::min(list.size(), std::size(scratch.images));
  for (size_t i = 0; i < n; ++i) {
    const CanvasFrameImage& e = list[i];
    scratch.images[i] = {
        e.imageId,      e.fingerprint, e.width,     e.height,
        e.commandIndex, e.objectId,    e.drawCount, {e.bounds.x, e.bounds.y, e.bounds.width, e.bounds.height}};
  }
  const std::span<const CanvasCacheAction> actions = frame.resources.images.cache.actions;
  const size_t m = std::min(actions.size(), std::size(scratch.imageActions));
  for (size_t i = 0; i < m; ++i) {
    const CanvasCacheAction& a = actions[i];
    gpu::GpuPacketImageAction& out = scratch.imageActions[i];
    // The value is carried over by number, so the two enums have to agree on their numbering.
    out.kind = static_cast<gpu::CanvasImageActionKind>(a.action);
    out.id = a.key.words[0];
    out.fingerprint = a.key.words[1];
    // -1 stands for no image: for an eviction, for an action without a list index, and for an
    // index that does not fit in int32_t.
    out.imageIndex = a.action != CanvasCacheActionKind::evict && a.listIndex && *a.listIndex <= INT32_MAX
                         ? static_cast<int32_t>(*a.listIndex)
                         : -1;
    out.cacheIndex = a.cacheIndex;
  }
  return {std::span(scratch.images, n), std::span(scratch.imageActions, m)};
}

namespace {

// The line plan of a draw_text with layout options, laid out by the text
// engine into the writer's 64 lines; null when the layout fails (more lines
// among them), so the command goes out without runs and lines.
const gpu::GpuTextPlan* planText(const commands::DrawText& t, gpu::GpuTextPlan& plan,
                                 std::span<gpu::GpuTextPlanLine, gpu::kMaxPlanLines> out) noexcept {
  // The layout gets exactly as many lines as `out` can hold, so a successful plan always fits the
  // copy below.
  text_layout::TextLayoutLine lines[gpu::kMaxPlanLines];
  const text_layout::TextLayoutPlan laid = text_layout::layoutTextRunPlan(t, t.layout, lines);
  if (laid.error != 0) return nullptr;
  const std::span<const text_layout::TextLayoutLine> got = laid.lineSpan();
  for (size_t i = 0; i < got.size(); ++i) {
    const text_layout::TextLayoutLine& l = got[i];
    // What a shortened line shows, never more than the line holds. With textLen 12 and
    // visibleTextLen 9 the line shows 9 bytes of text, so textEnd becomes textStart + 9; without a
    // visible length the whole 12 count.
    const uint64_t shownText = std::min(l.visibleTextLen.value_or(l.textLen), l.textLen);
    const uint64_t shownGlyphs = std::min(l.visibleSourceLen.value_or(l.sourceLen), l.sourceLen);
    // The glyphs start where the box of what the line shows starts, as the
    // renderer places them.
    const Rect box =
        text_layout::textLineBounds(t, {l.textStart, l.textStart + shownText},
                                    {l.sourceStart, l.sourceStart + shownGlyphs}, l.baseline, l.rect.height);
    gpu::GpuTextPlanLine& o = out[i];
    o.x = l.rect.x;
    o.baseline = l.baseline;
    o.width = l.rect.width;
    o.boundsLeft = box.x;
    // A command without glyphs gets an empty glyph range, so the source positions of the layout
    // are not taken for glyph indices.
    o.glyphStart = t.glyphCount == 0 ? 0 : l.sourceStart;
    o.glyphCount = t.glyphCount == 0 ? 0 : shownGlyphs;
    o.textStart = l.textStart;
    o.textEnd = l.textStart + shownText;
    // Set by the presence of a visible length, even one equal to the full length.
    o.shortened = l.visibleTextLen.has_value() || l.visibleSourceLen.has_value();
    o.ellipsisAdvance = l.ellipsisWidth;
  }
  plan.lines = out.first(got.size());
  return &plan;
}

// The keyed commands of a body: the entries (or those `pick` names), each
// render command converted again as it is written.
struct EntrySource {
  std::span<const CanvasRenderCommand> commands;
  std::span<const CanvasPacketCommandEntry> entries;
  // Positions in `entries` in the order to write them; null writes the entries from the front.
  const uint32_t* pick = nullptr;
  CanvasGpuCommandArrays* arrays = nullptr;
};

// Fills a reused `out` with one converted command. `plan` and `lines` are the caller's storage:
// out.plan points at `plan`, whose lines point into `lines`, so the command has to be written
// before either is used for the next one.
void keyedOf(const CanvasRenderCommand& rc, uint64_t index, uint64_t key, CanvasGpuCommandArrays& arrays,
             gpu::GpuKeyedCommand& out, gpu::GpuTextPlan& plan,
             std::span<gpu::GpuTextPlanLine, gpu::kMaxPlanLines> lines) noexcept {
  out.key = key;
  out.command = canvasGpuCommandFromRenderCommand(rc, index, arrays);
  // Cleared first because `out` may still hold the plan of the command before; a command without
  // layout options would otherwise be sent with that one's lines.
  out.plan = nullptr;
  if (out.command.text && out.command.text->layout) out.plan = planText(rc.command.drawText, plan, lines);
}

// Wraps the entries as a pull source. Only the address of `s` is stored, so `s` must outlive the
// write; the callers keep it as a local until the writer returns.
gpu::GpuCommandSource sourceOf(const EntrySource& s, uint32_t count) noexcept {
  gpu::GpuCommandSource source;
  source.count = count;
  source.context = &s;
  // Captures nothing and reaches its data through `context`. It returns the writer's own scratch,
  // so each call replaces the command of the call before.
  source.at = [](const void* context, uint32_t i, gpu::GpuKeyedCommand& scratch, gpu::GpuTextPlan& plan,
                 std::span<gpu::GpuTextPlanLine, gpu::kMaxPlanLines> lines) -> const gpu::GpuKeyedCommand* {
    const auto& from = *static_cast<const EntrySource*>(context);
    // `i` counts what is written, not entries: with pick {1, 2}, i = 0 gives entries[1]. The
    // entry's own index then leads to its render command.
    const CanvasPacketCommandEntry& e = from.entries[from.pick == nullptr ? i : from.pick[i]];
    keyedOf(from.commands[e.index], e.index, e.key, *from.arrays, scratch, plan, lines);
    return &scratch;
  };
  return source;
}

std::optional<gpu::GpuRect> gpuRectOf(const std::optional<Rect>& r) noexcept {
  if (!r) return std::nullopt;
  return gpu::GpuRect{r->x, r->y, r->width, r->height};
}

// One body for both the FieldWriter and the FieldCounter overloads below, so the two are given the
// same fields in the same order and a change here reaches both.
template <class IO>
Status writeFull(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                 std::span<const CanvasPacketCommandEntry> entries, uint64_t generation, CanvasGpuCommandArrays& arrays,
                 IO& io) noexcept {
  const EntrySource s{frame.renderCommands, entries, nullptr, &arrays};
  gpu::GpuFullPacketInput in;
  in.surfaceWidth = frame.surfaceWidth;
  in.surfaceHeight = frame.surfaceHeight;
  // The pass scissor is the frame's scissor, not its dirty bounds: a full packet starts from a
  // cleared surface and has to draw everything the scissor lets through.
  if (frame.scissor.present) in.passScissor = gpuRectOf(frame.scissor.rect);
  in.generation = generation;
  in.images = tables.images;
  in.imageActions = tables.actions;
  in.commands = sourceOf(s, static_cast<uint32_t>(entries.size()));
  return gpu::writeCanvasPacketFullBinary(in, io);
}

// No dirty bounds means no scissor, so the packet is not limited to a part of the surface.
std::optional<gpu::GpuRect> dirtyScissor(const CanvasFrame& frame) noexcept {
  if (!frame.dirtyBounds.present) return std::nullopt;
  return gpuRectOf(frame.dirtyBounds.rect);
}

// The converted commands, keyed from their fingerprint (or object id): the
// packet for a frame that could not be gathered.
template <class IO>
Status writeUnkeyed(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                    std::span<const CanvasConvertedCommand> converted, CanvasGpuCommandArrays& arrays,
                    IO& io) noexcept {
  gpu::GpuPacketHeaderInput h;
  h.loadAction = frame.fullRepaint ? CanvasPacketLoadAction::clear : CanvasPacketLoadAction::load;
  // No entry list goes with this packet, so it carries generation 0, and accepting it ends
  // patching until a full packet has been accepted.
  h.generation = 0;
  h.scissor = dirtyScissor(frame);
  h.images = tables.images;
  h.imageActions = tables.actions;
  VORLIN_TRY(gpu::writeCanvasGpuPacketBinaryHeader(h, io));
  if (converted.size() > UINT32_MAX) return fail(ErrorName::WriteFailed);
  VORLIN_TRY(io.u32(static_cast<uint32_t>(converted.size())));
  // Shared by the whole loop; each command is written before the next one lays its text out here.
  gpu::GpuTextPlanLine lines[gpu::kMaxPlanLines];
  for (const CanvasConvertedCommand& c : converted) {
    if (c.index >= frame.renderCommands.size()) return fail(ErrorName::WriteFailed);
    gpu::GpuKeyedCommand k;
    gpu::GpuTextPlan plan;
    // The key 0 is a placeholder: the real key is taken from the fingerprint of the converted
    // command, which exists only after this call.
    keyedOf(frame.renderCommands[c.index], c.index, 0, arrays, k, plan, lines);
    k.key = canvasGpuPacketCommandKey(k.command, canvasGpuCommandFingerprint(k.command));
    VORLIN_TRY(gpu::writeCanvasGpuCommandBinaryKeyed(k.key, k.command, k.plan, io));
  }
  return {};
}

// The converted commands one at a time, each converted again with its text
// laid out: the commands of a JSON packet.
struct ConvertedSource {
  std::span<const CanvasRenderCommand> commands;
  std::span<const CanvasConvertedCommand> converted;
  CanvasGpuCommandArrays* arrays = nullptr;
};

// Fills in the packet's fields and totals, then lets the JSON writer pull the commands. One body
// serves the ByteWriter and the ByteCounter overloads.
template <class W>
Status writeJsonPacket(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                       std::span<const CanvasConvertedCommand> converted, CanvasGpuCommandArrays& arrays,
                       W& w) noexcept {
  gpu::CanvasGpuPacket p;
  p.loadAction = frame.fullRepaint ? CanvasPacketLoadAction::clear : CanvasPacketLoadAction::load;
  p.scissor = dirtyScissor(frame);
  p.images = tables.images;
  p.imageActions = tables.actions;
  p.frameIndex = frame.frameIndex;
  p.timestampNs = frame.timestampNs;
  p.surfaceWidth = frame.surfaceWidth;
  p.surfaceHeight = frame.surfaceHeight;
  // A scale of NaN, infinity, 0 or -2 is written as 1.
  p.scale = std::isfinite(frame.scale) && frame.scale > 0 ? frame.scale : 1.0f;
  p.cacheActionCount = frameCacheActionTotal(frame);
  // The totals are packet fields, so they have to be known before writing starts; hence a pass of
  // its own over the commands.
  for (const CanvasConvertedCommand& c : converted) {
    // Checked here for the whole list because the callback below indexes the render commands
    // unchecked and has no way to report a failure.
    if (c.index >= frame.renderCommands.size()) return fail(ErrorName::WriteFailed);
    p.unsupportedCommandCount += c.kind == gpu::GpuCommandKind::unsupported ? 1 : 0;
    p.cachedResourceCommandCount += c.cachedResource ? 1 : 0;
  }
  if (converted.size() > UINT32_MAX) return fail(ErrorName::WriteFailed);
  const ConvertedSource s{frame.renderCommands, converted, &arrays};
  p.commandSource.count = static_cast<uint32_t>(converted.size());
  p.commandSource.context = &s;
  p.commandSource.at = [](const void* context, uint32_t i, gpu::GpuKeyedCommand& scratch, gpu::GpuTextPlan& plan,
                          std::span<gpu::GpuTextPlanLine, gpu::kMaxPlanLines> lines) -> const gpu::GpuKeyedCommand* {
    const auto& from = *static_cast<const ConvertedSource*>(context);
    const uint32_t index = from.converted[i].index;
    keyedOf(from.commands[index], index, 0, *from.arrays, scratch, plan, lines);
    return &scratch;
  };
  return gpu::writeJson(p, w);
}

// The room for a packet: the caller's buffer, but at most kMaxBinaryPacketBytes of it even when it
// is larger.
size_t limitOf(std::span<uint8_t> out) noexcept { return std::min(out.size(), kMaxBinaryPacketBytes); }

}  // namespace

// These overloads are the way in from other files, as the templates they call are local to this
// one.
Status writeCanvasPacketFullBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                   std::span<const CanvasPacketCommandEntry> entries, uint64_t generation,
                                   CanvasGpuCommandArrays& arrays, FieldWriter& io) noexcept {
  return writeFull(frame, tables, entries, generation, arrays, io);
}
Status writeCanvasPacketFullBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                   std::span<const CanvasPacketCommandEntry> entries, uint64_t generation,
                                   CanvasGpuCommandArrays& arrays, FieldCounter& io) noexcept {
  return writeFull(frame, tables, entries, generation, arrays, io);
}

Status writeCanvasPacketUnkeyedBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                      std::span<const CanvasConvertedCommand> converted, CanvasGpuCommandArrays& arrays,
                                      FieldWriter& io) noexcept {
  return writeUnkeyed(frame, tables, converted, arrays, io);
}
Status writeCanvasPacketUnkeyedBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                      std::span<const CanvasConvertedCommand> converted, CanvasGpuCommandArrays& arrays,
                                      FieldCounter& io) noexcept {
  return writeUnkeyed(frame, tables, converted, arrays, io);
}

Status writeCanvasPacketJson(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                             std::span<const CanvasConvertedCommand> converted, CanvasGpuCommandArrays& arrays,
                             ByteWriter& w) noexcept {
  return writeJsonPacket(frame, tables, converted, arrays, w);
}
Status writeCanvasPacketJson(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                             std::span<const CanvasConvertedCommand> converted, CanvasGpuCommandArrays& arrays,
                             ByteCounter& w) noexcept {
  return writeJsonPacket(frame, tables, converted, arrays, w);
}

// Lists the render commands a packet without entries has to carry, those canvasPacketKeeps holds
// on to for the dirty bounds, and returns how many. Without dirty bounds no command is left out.
// Only index, kind and resource use are stored; the converted command is dropped and made again
// when written.
Result<size_t> convertCanvasFrameCommands(const CanvasFrame& frame, std::span<CanvasConvertedCommand> out,
                                          CanvasGpuCommandArrays& arrays) noexcept {
  std::optional<Rect> dirty;
  if (frame.dirtyBounds.present) {
    dirty = commands::normalized(frame.dirtyBounds.rect);
    // Dirty bounds without area, NaN sides included, leave nothing to draw: an empty list and not
    // an error.
    if (!(dirty->width > 0 && dirty->height > 0)) return size_t{0};
  }
  size_t n = 0;
  for (size_t i = 0; i < frame.renderCommands.size(); ++i) {
    const CanvasRenderCommand& rc = frame.renderCommands[i];
    if (dirty && !canvasPacketKeeps(rc.bounds, *dirty)) continue;
    // Tested only once another command is to be kept, so a list that fills `out` exactly succeeds.
    if (n == out.size()) return fail(ErrorName::CanvasGpuCommandListFull);
    const gpu::CanvasGpuCommand g = canvasGpuCommandFromRenderCommand(rc, i, arrays);
    // The index is the place in frame.renderCommands, not in `out`; the two part as soon as a
    // command is skipped.
    out[n++] = {static_cast<uint32_t>(i), g.kind,
                g.usesPathGeometry || g.usesImage || g.usesResource || g.usesVisualEffect || g.usesGlyphAtlas ||
                    g.usesTextLayout};
  }
  return n;
}

// Names the first unsupported command in the order of `converted`, or gives an empty view when
// there is none.
std::string_view firstUnsupportedCommandName(std::span<const CanvasRenderCommand> commands,
                                             std::span<const CanvasConvertedCommand> converted) noexcept {
  for (const CanvasConvertedCommand& c : converted) {
    if (c.kind != gpu::GpuCommandKind::unsupported) continue;
    // An index without a render command still gives a non-empty name, so it can be told from
    // finding nothing.
    if (c.index >= commands.size()) return "unsupported";
    const auto kind = commands[c.index].command.kindByte & 15u;
    return commands::canvasCommandKindName(static_cast<commands::CanvasCommandKind>(kind));
  }
  return {};
}

// Compares the new entries with the retained ones by key and leaves its marks in `scratch`.
// Retained keys {30, 10, 20} against entries 10 (same fingerprint), 20 (changed) and 40 (new) give
// upsertMarks {0, 1, 1} and leave key 30 unseen: 2 upserts, 1 evict.
CanvasPacketPatchStats computeCanvasPacketPatchStats(const CanvasPacketRetainedState& retained,
                                                     std::span<const CanvasPacketCommandEntry> entries,
                                                     CanvasPacketScratch& scratch) noexcept {
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(retained.count, kMaxGatheredCommands));
  const size_t m = std::min<size_t>(entries.size(), kMaxGatheredCommands);
  uint32_t* order = scratch.retainedOrder;
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  // Positions are sorted instead of the keys, so `seen` and the fingerprints can still be reached
  // by retained position. Keys {30, 10, 20} give the order {1, 2, 0}.
  std::sort(order, order + n, [&](uint32_t a, uint32_t b) { return retained.keys[a] < retained.keys[b]; });
  std::fill_n(scratch.seen, n, uint8_t{0});
  CanvasPacketPatchStats stats;
  for (size_t j = 0; j < m; ++j) {
    // Marked for sending until a retained command with both the same key and the same fingerprint
    // is found.
    scratch.upsertMarks[j] = 1;
    // The search covers [low, high) and ends at the first hit, marking one retained position per
    // entry; it counts on the retained keys being distinct.
    uint32_t low = 0, high = n;
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      const uint32_t p = order[middle];
      if (retained.keys[p] == entries[j].key) {
        scratch.seen[p] = 1;
        if (retained.fingerprints[p] == entries[j].fingerprint) scratch.upsertMarks[j] = 0;
        break;
      }
      if (retained.keys[p] < entries[j].key) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    stats.upserts += scratch.upsertMarks[j];
  }
  for (uint32_t p = 0; p < n; ++p) stats.evicts += scratch.seen[p] == 0 ? 1 : 0;
  return stats;
}

// Needs computeCanvasPacketPatchStats run just before with the same retained state, entries and
// scratch, as it reads the marks left there. In the example above it sends evicts {30}, the
// entries at 1 and 2 as upserts, and the order {10, 20, 40}.
Status writeCanvasPacketPatchBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                    const CanvasPacketRetainedState& retained,
                                    std::span<const CanvasPacketCommandEntry> entries, CanvasPacketScratch& scratch,
                                    FieldWriter& io) noexcept {
  const size_t n = std::min<uint64_t>(retained.count, kMaxGatheredCommands);
  const size_t m = std::min<size_t>(entries.size(), kMaxGatheredCommands);
  size_t evicts = 0, upserts = 0;
  for (size_t p = 0; p < n; ++p) {
    if (scratch.seen[p] == 0) scratch.evicts[evicts++] = retained.keys[p];
  }
  for (size_t j = 0; j < m; ++j) {
    if (scratch.upsertMarks[j] != 0) scratch.upserts[upserts++] = static_cast<uint32_t>(j);
    // The order lists unchanged keys too: they are not sent as commands, so this is the one place
    // the patch names them.
    scratch.order[j] = entries[j].key;
  }
  const EntrySource s{frame.renderCommands, entries.first(m), scratch.upserts, &scratch.gather.arrays};
  gpu::GpuPatchPacketInput in;
  // A patch carries the generation of the retained packet it builds on, not a new one.
  in.header.generation = retained.generation;
  in.header.scissor = dirtyScissor(frame);
  gpu::GpuRect dirty[std::size(frame.dirtyRects)];
  const size_t dirtyCount = std::min<uint64_t>(frame.dirtyRectCount, std::size(frame.dirtyRects));
  for (size_t i = 0; i < dirtyCount; ++i) {
    const Rect& r = frame.dirtyRects[i];
    dirty[i] = {r.x, r.y, r.width, r.height};
  }
  in.header.dirtyRects = std::span(dirty, dirtyCount);
  in.header.images = tables.images;
  in.header.imageActions = tables.actions;
  in.evicts = std::span(scratch.evicts, evicts);
  in.upserts = sourceOf(s, static_cast<uint32_t>(upserts));
  in.order = std::span(scratch.order, m);
  return gpu::writeCanvasPacketPatchBinary(in, io);
}

// Writes one packet into `out` and reports its form, size and counts. The retained state is left
// as it is: the caller passes the result to acceptCanvasPacket once the packet is taken, and
// without that the next frame is still compared with the last accepted one.
Result<CanvasPacketWritten> writeCanvasFramePacketBinary(const CanvasFrame& frame,
                                                         const CanvasPacketRetainedState& retained,
                                                         std::span<uint8_t> out,
                                                         CanvasPacketScratch& scratch) noexcept {
  const CanvasPacketImageTables tables = canvasPacketImageTables(frame, scratch);
  CanvasGpuCommandArrays& arrays = scratch.gather.arrays;
  const std::span<uint8_t> room = out.first(limitOf(out));
  CanvasPacketWritten w;
  w.gathered = gatherCanvasPacketCurrentCommandsFromPlan(frame.renderCommands, frame.scissor, frame.surfaceWidth,
                                                         frame.surfaceHeight, scratch.gather);
  // Without gathered entries there are no keys to compare, so a patch is ruled out and the
  // converted commands go out as they are. All of them count as upserts.
  if (!w.gathered) {
    const size_t n = VORLIN_TRY(convertCanvasFrameCommands(frame, scratch.converted, arrays));
    ByteWriter bytes(room);
    FieldWriter io(bytes);
    VORLIN_TRY(writeUnkeyed(frame, tables, std::span<const CanvasConvertedCommand>(scratch.converted, n), arrays, io));
    w.loadAction = frame.fullRepaint ? CanvasPacketLoadAction::clear : CanvasPacketLoadAction::load;
    w.bytes = bytes.size();
    w.entries = w.upserts = n;
    return w;
  }
  const std::span<const CanvasPacketCommandEntry> entries = *w.gathered;
  w.entries = entries.size();

  // A patch needs a valid base for the same surface size and scale. The comparison is exact, so
  // the smallest change of scale, or a NaN, leads to a full packet.
  if (retained.valid && retained.surfaceWidth == frame.surfaceWidth && retained.surfaceHeight == frame.surfaceHeight &&
      retained.scale == frame.scale) {
    const CanvasPacketPatchStats counts = computeCanvasPacketPatchStats(retained, entries, scratch);
    // A patch pays only when at least one command can stay: with 10 entries, 9 upserts still make
    // a patch and 10 do not. An empty list (0 < 0) also goes out as a full packet.
    if (counts.upserts < entries.size()) {
      ByteWriter bytes(room);
      FieldWriter io(bytes);
      // A patch that does not fit goes out as the full packet instead.
      if (writeCanvasPacketPatchBinary(frame, tables, retained, entries, scratch, io)) {
        w.loadAction = CanvasPacketLoadAction::patch;
        w.generation = retained.generation;
        w.bytes = bytes.size();
        w.upserts = counts.upserts;
        w.evicts = counts.evicts;
        return w;
      }
    }
  }

  // Counted on from the retained generation even when that state is no longer valid, so the
  // numbering goes on after an unkeyed packet.
  w.generation = nextCanvasPacketGeneration(retained.generation);
  // A new writer over the same room starts at its beginning, so whatever a failed patch left there
  // is overwritten and not counted.
  ByteWriter bytes(room);
  FieldWriter io(bytes);
  VORLIN_TRY(writeCanvasPacketFullBinary(frame, tables, entries, w.generation, arrays, io));
  w.loadAction = CanvasPacketLoadAction::clear;
  w.bytes = bytes.size();
  w.upserts = entries.size();
  return w;
}

// Makes the written packet the base of the next patch. The entries are read through `written`, so
// call this before the scratch serves another packet.
void acceptCanvasPacket(CanvasPacketRetainedState& retained, const CanvasFrame& frame,
                        const CanvasPacketWritten& written) noexcept {
  if (!written.gathered) {
    // Only the flag is dropped. The generation stays for the next full packet to count on from.
    retained.valid = false;
    return;
  }
  retained.take(*written.gathered, frame.surfaceWidth, frame.surfaceHeight, frame.scale);
  retained.generation = written.generation;
  retained.valid = true;
}

}  // namespace vorlin::frame
