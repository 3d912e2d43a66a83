/*
 * Turns drawing commands and frame tables into the records of the binary GPU packet, and reads
 * packets back. A full, in-memory or patch input first becomes a header with its lists; its
 * commands are then made one at a time while the field list asks for them, so no converted list is
 * ever built. The callbacks behind those lists keep their place in state objects on the writer's
 * stack, so a packet built here is valid only inside the call that built it. Each made list can be
 * walked once, and its count, fixed beforehand, must agree with what its callback delivers. One
 * template serves both the writer and the counter, which keeps the two on the same fields.
 */
#include "vorlin/gpu/packet.hpp"

#include <algorithm>

// A flattened codec is one frame holding every field's temporaries, which
// AddressSanitizer poisons and unpoisons at each field: the sanitized build
// keeps the calls, and its mutation test runs twice as fast.
#ifdef __SANITIZE_ADDRESS__
#define VORLIN_GPU_FLATTEN
#else
#define VORLIN_GPU_FLATTEN [[gnu::flatten]]
#endif

namespace vorlin::gpu {

// Wraps an existing array without copying it: the context is its first element, so the array must
// outlive the source. The index is not checked, and callers must stay below count.
GpuCommandSource GpuCommandSource::of(std::span<const GpuKeyedCommand> commands) noexcept {
  GpuCommandSource s;
  s.count = static_cast<uint32_t>(commands.size());
  s.context = commands.data();
  // The scratch record, plan and line array go unused here, because the commands are already
  // complete and carry their own plan pointers.
  s.at = [](const void* context, uint32_t i, GpuKeyedCommand&, GpuTextPlan&,
            std::span<GpuTextPlanLine, kMaxPlanLines>) { return static_cast<const GpuKeyedCommand*>(context) + i; };
  return s;
}

namespace {

// The glyphs [first, end) of a plan line, limited to the command's n.
struct GlyphRange {
  uint64_t first;
  uint64_t end;
};

// Both limits are applied by subtraction from n, so a huge glyphCount cannot overflow the sum.
// With n = 10, start 8 and count 5 give [8, 10), while start 12 gives the empty range [10, 10).
GlyphRange lineGlyphs(const GpuTextPlanLine& line, uint64_t n) noexcept {
  const uint64_t first = std::min(line.glyphStart, n);
  return GlyphRange{first, first + std::min(line.glyphCount, n - first)};
}

// A line with glyphs gets a run only for its ellipsis; a line without any
// for its visible text and its ellipsis, unless it has neither.
bool lineHasRun(const GpuTextPlanLine& line, const GpuText& t) noexcept {
  // The run count in textToWire and the skipping in nextRun both rest on this answer, so a change
  // here keeps them in step, while a test added to only one of them would not.
  const GlyphRange r = lineGlyphs(line, t.glyphs.size());
  if (r.first != r.end) return planLineHasEllipsis(line);
  return planLineHasEllipsis(line) || !planLineText(line, t.text).empty();
}

// Where the text block's made lists stand while one command is written:
// the glyphs (line by line with a plan), the runs and the lines.
struct TextWriteState {
  // Borrowed, as are the lines below: the command's text and its plan must stay in place until the
  // block is written.
  const GpuText* text = nullptr;
  std::span<const GpuTextPlanLine> lines;  // empty without a plan
  bool planned = false;
  float minAdvance = 0;
  size_t glyphLine = 0;
  uint64_t glyph = 0;
  uint64_t glyphEnd = 0;
  float firstX = 0;  // the x of the current range's first glyph
  float dx = 0;      // from the left edge of the line's bounds to its x
  float baseline = 0;
  // Runs and lines have a cursor each because both lists walk the same plan lines independently.
  size_t runLine = 0;
  size_t lineLine = 0;
  GpuWireGlyph glyphOut;
  // Shared by nextRun and nextLine, so an answer from either is overwritten by the next call of
  // either.
  GpuWireRun runOut;
};

// Hands over the next glyph, opening plan lines as the earlier ones run out. It relies on being
// called no more often than the count set by textToWire, since the glyph index itself is not
// tested.
const GpuWireGlyph* nextGlyph(void* source) {
  auto& s = *static_cast<TextWriteState*>(source);
  GpuWireGlyph& out = s.glyphOut;
  const GpuText& t = *s.text;
  if (s.planned) {
    // Both indices start at 0, so the first call opens the first line through this same test. It
    // is a loop because a line without glyphs leaves the range empty and the next line must be
    // tried.
    while (s.glyph == s.glyphEnd && s.glyphLine < s.lines.size()) {
      const GpuTextPlanLine& line = s.lines[s.glyphLine++];
      const GlyphRange r = lineGlyphs(line, t.glyphs.size());
      s.glyph = r.first;
      s.glyphEnd = r.end;
      if (r.first == r.end) continue;
      s.firstX = t.glyphs[r.first].x;
      s.dx = line.x - line.boundsLeft;
      s.baseline = line.baseline;
    }
  }
  const GpuGlyph& g = t.glyphs[s.glyph++];
  out.id = static_cast<uint16_t>(g.id);
  out.hasFont = g.font != 0 ? 1 : 0;
  out.font = g.font;
  if (s.planned) {
    // The glyph keeps its distance from the first one of its line and is moved by the line's
    // offset within its bounds. With origin 100, glyph x 12, first x 10 and an offset of 5, it
    // lands at 107.
    out.x = g.x + t.origin.x - s.firstX + s.dx;
    out.baseline = g.y + s.baseline;
  } else {
    // Subtracting the first glyph's x puts that glyph exactly at the origin: with origin 100,
    // glyphs at 3 and 11 are written at 100 and 108.
    out.x = t.origin.x + g.x - t.glyphs[0].x;
    out.baseline = t.origin.y + g.y;
  }
  // An advance is raised to at least a quarter of the text size: at size 16 an advance of 2
  // becomes 4 and 9 stays 9. A NaN advance fails the comparison and also takes the minimum.
  out.advance = g.advance > s.minAdvance ? g.advance : s.minAdvance;
  return &out;
}

const GpuWireRun* nextRun(void* source) {
  auto& s = *static_cast<TextWriteState*>(source);
  GpuWireRun& out = s.runOut;
  const GpuText& t = *s.text;
  while (s.runLine < s.lines.size() && !lineHasRun(s.lines[s.runLine], t)) ++s.runLine;
  if (s.runLine == s.lines.size()) return &out;  // not reached: the count was taken from the same lines
  const GpuTextPlanLine& line = s.lines[s.runLine++];
  const GlyphRange r = lineGlyphs(line, t.glyphs.size());
  out.baseline = line.baseline;
  out.ellipsis = planLineHasEllipsis(line);
  if (r.first != r.end) {
    // The line's width includes the ellipsis, so stepping back by its advance from the right end
    // finds where it starts: x 20, width 100 and advance 8 give 112.
    out.x = line.x + line.width - line.ellipsisAdvance;
    // The line's visible text is already in the glyph list, so the run carries the ellipsis alone.
    // Clearing also removes the text of an earlier run from the reused record.
    out.text = {};
  } else {
    out.x = line.x;
    out.text = planLineText(line, t.text);
  }
  return &out;
}

// Answers one entry for each plan line, empty ones included, unlike nextRun. The count equals the
// number of lines, so the cursor needs no test.
const GpuWireRun* nextLine(void* source) {
  auto& s = *static_cast<TextWriteState*>(source);
  GpuWireRun& out = s.runOut;
  const GpuTextPlanLine& line = s.lines[s.lineLine++];
  out.x = line.x;
  out.baseline = line.baseline;
  out.text = planLineText(line, s.text->text);
  out.ellipsis = planLineHasEllipsis(line);
  return &out;
}

// The text block of `t` with its plan (null, or above 64 lines: none).
void textToWire(const GpuText& t, const GpuTextPlan* plan, TextWriteState& s, GpuWireText& w) noexcept {
  // The state is reused from command to command, so the cursors must go back to the start;
  // otherwise a second text would continue where the first one ended.
  s = TextWriteState{};
  s.text = &t;
  // A plan that is too long is dropped whole, not cut: the glyphs are then placed from the origin
  // and no lines are stated.
  s.planned = plan != nullptr && plan->lines.size() <= kMaxPlanLines;
  if (s.planned) s.lines = plan->lines;
  s.minAdvance = t.size * 0.25f;
  w.font = t.font;
  w.size = t.size;
  w.origin = t.origin;
  w.color = t.color;
  w.text = t.text;
  // The record may still hold the lists of an earlier text, whose counts and callbacks must not
  // survive into this one.
  w.glyphs = {};
  w.runs = {};
  w.lines = {};
  w.hasGlyphs = t.glyphs.empty() ? 0 : 1;
  if (w.hasGlyphs != 0) {
    uint64_t glyphs = t.glyphs.size();
    uint32_t runs = 0;
    if (s.planned) {
      // With a plan, only glyphs inside its lines are written, so they are counted by the same
      // ranges nextGlyph walks. Ten glyphs under a single line shortened to 7 give a count of 7.
      glyphs = 0;
      for (const GpuTextPlanLine& line : s.lines) {
        const GlyphRange r = lineGlyphs(line, t.glyphs.size());
        glyphs += r.end - r.first;
        if (lineHasRun(line, t)) ++runs;
      }
    }
    w.glyphs.count = static_cast<uint32_t>(glyphs);
    w.glyphs.source = &s;
    w.glyphs.next = nextGlyph;
    // Stays 0 without a plan, so nextRun is set but has nothing to deliver.
    w.runs.count = runs;
    w.runs.source = &s;
    w.runs.next = nextRun;
  }
  w.hasLayout = t.layout ? 1 : 0;
  if (!t.layout) return;
  w.maxWidth = layoutExtent(t.layout->maxWidth);
  w.lineHeight = layoutExtent(t.layout->lineHeight);
  w.wrap = t.layout->wrap;
  w.align = t.layout->align;
  w.hasLines = s.planned ? 1 : 0;
  if (!s.planned) return;
  w.lines.count = static_cast<uint32_t>(s.lines.size());
  w.lines.source = &s;
  w.lines.next = nextLine;
}

// The record of a keyed command. An unsupported command carries its id,
// clip and transform only. Only the parts its flags name are set: the
// field list reads no other.
void commandToWire(uint64_t key, const CanvasGpuCommand& c, const GpuTextPlan* plan, TextWriteState& text,
                   GpuWireCommand& w) noexcept {
  w.key = key;
  w.kind = c.kind;
  w.bounds = c.bounds;
  w.opacity = c.opacity;
  w.strokeWidth = c.strokeWidth;
  w.cap = c.cap;
  // Built from zero for each command, because the record is reused and keeps the parts of earlier
  // commands; the flags alone tell which parts belong to this one.
  uint8_t flags = 0;
  if (c.id) {
    flags |= kFlagId;
    w.id = *c.id;
  }
  if (c.clip) {
    flags |= kFlagClip;
    w.clip = *c.clip;
  }
  // The identity is left out of the record. A transform with a NaN component does not count as
  // identity and is therefore written.
  if (!isIdentity(c.transform)) {
    flags |= kFlagTransform;
    w.transform = c.transform;
  }
  if (c.kind != GpuCommandKind::unsupported) {
    if (c.shape.kind != GpuCommandShapeKind::none) {
      flags |= kFlagShape;
      w.shape = c.shape;
    }
    if (c.paint.kind != GpuCommandPaintKind::none) {
      flags |= kFlagPaint;
      w.paint = c.paint;
    }
    if (c.image) {
      flags |= kFlagImage;
      w.image = *c.image;
    }
    if (c.text) {
      flags |= kFlagText;
      // The lists set in w.text point into the text state, so that state must stay alive and
      // unmoved until w has been written.
      textToWire(*c.text, plan, text, w.text);
    }
    if (c.effect.kind != GpuCommandEffectKind::none) {
      flags |= kFlagEffect;
      w.effect = c.effect;
    }
  }
  w.flags = flags;
}

// The keyed commands of a body made one at a time from a command source,
// with the 64-line array a text's plan may be laid out into.
struct BodyState {
  // The parts below refer to one another: the wire record's lists point into the text state, and a
  // plan may point into the line array. The object must therefore stay where it is while the body
  // is written.
  const GpuCommandSource* source = nullptr;
  uint32_t i = 0;
  GpuKeyedCommand scratch;
  GpuTextPlan plan;
  GpuTextPlanLine lines[kMaxPlanLines];
  TextWriteState text;
  GpuWireCommand wire;
};

const GpuWireCommand* nextCommand(void* source) {
  auto& b = *static_cast<BodyState*>(source);
  // Detaches the lines of the previous command before the source may lay a new text out into the
  // same array.
  b.plan = GpuTextPlan{};
  const GpuKeyedCommand& kc =
      *b.source->at(b.source->context, b.i++, b.scratch, b.plan, std::span<GpuTextPlanLine, kMaxPlanLines>(b.lines));
  commandToWire(kc.key, kc.command, kc.plan, b.text, b.wire);
  return &b.wire;
}

// Keeps the addresses of both arguments, so both must outlive the returned list. The position in
// the state is not rewound, so each list needs a fresh state.
GpuList<GpuWireCommand> commandList(const GpuCommandSource& source, BodyState& state) noexcept {
  state.source = &source;
  GpuList<GpuWireCommand> l;
  l.count = source.count;
  l.source = &state;
  l.next = nextCommand;
  return l;
}

// The header's record and lists: the scissor bit with a scissor, the dirty
// bit with it and 1 to 8 dirty rects.
GpuPacket headOf(const GpuPacketHeaderInput& in) noexcept {
  GpuPacket p;
  p.header.loadAction = in.loadAction;
  p.header.generation = in.generation;
  if (in.scissor) {
    p.header.flags |= kHeaderScissorBit;
    p.scissor = *in.scissor;
    // Dirty rects are taken all or not at all: with none, or with 9, the header carries the
    // scissor alone.
    if (!in.dirtyRects.empty() && in.dirtyRects.size() <= kMaxDirtyRects) {
      p.header.flags |= kHeaderDirtyBit;
      p.dirtyRects = GpuList<GpuRect>::of(in.dirtyRects);
    }
  }
  p.images = GpuList<GpuPacketImage>::of(in.images);
  p.imageActions = GpuList<GpuPacketImageAction>::of(in.imageActions);
  return p;
}

template <class IO>
Status writeHeader(const GpuPacketHeaderInput& in, IO& io) noexcept {
  const GpuPacket p = headOf(in);
  return packetHeadFields(io, p);
}

template <class IO>
Status writeKeyed(uint64_t key, const CanvasGpuCommand& c, const GpuTextPlan* plan, IO& io) noexcept {
  // The record's text lists point into this state, so both live side by side until the fields are
  // written.
  TextWriteState text;
  GpuWireCommand w;
  commandToWire(key, c, plan, text, w);
  return itemFields(io, std::as_const(w));
}

template <class IO>
Status writeFull(const GpuFullPacketInput& in, IO& io) noexcept {
  GpuPacketHeaderInput h;
  h.loadAction = CanvasPacketLoadAction::clear;
  h.generation = in.generation;
  // The surface decides the scissor, and the pass's own scissor counts only when the surface has
  // no size.
  h.scissor = fullPacketScissor(in.surfaceWidth, in.surfaceHeight, in.passScissor);
  h.images = in.images;
  h.imageActions = in.imageActions;
  GpuPacket p = headOf(h);
  BodyState state;
  p.commands = commandList(in.commands, state);
  // Passed as const here, while the reader hands the same field list a packet it can fill in.
  return packetFields(io, std::as_const(p));
}

template <class IO>
Status writeInMemory(const CanvasGpuPacket& packet, IO& io) noexcept {
  GpuPacketHeaderInput h;
  h.loadAction = packet.loadAction;
  h.generation = packet.generation;
  h.scissor = packet.scissor;
  h.images = packet.images;
  h.imageActions = packet.imageActions;
  GpuPacket p = headOf(h);
  // Named, not passed as a temporary, because the body state keeps its address until the last
  // command is written.
  const GpuCommandSource source = packet.source();
  BodyState state;
  p.commands = commandList(source, state);
  return packetFields(io, std::as_const(p));
}

template <class IO>
Status writePatch(const GpuPatchPacketInput& in, IO& io) noexcept {
  // A copy, so that the load action can be forced to patch whatever the caller's header says.
  GpuPacketHeaderInput h = in.header;
  h.loadAction = CanvasPacketLoadAction::patch;
  GpuPacket p = headOf(h);
  p.evicts = GpuList<uint64_t>::of(in.evicts);
  BodyState state;
  // Only the upserts are converted while writing; evicts and order refer straight to the caller's
  // key arrays.
  p.upserts = commandList(in.upserts, state);
  p.order = GpuList<uint64_t>::of(in.order);
  return packetFields(io, std::as_const(p));
}

}  // namespace

// Both surface sides must be nonzero for the surface to win: 800 by 600 gives {0, 0, 800, 600},
// while 0 by 600 falls back to the pass scissor, or to none. Negative sizes are normalised, so a
// width of -800 gives x -800 and width 800.
std::optional<GpuRect> fullPacketScissor(float surfaceWidth, float surfaceHeight,
                                         std::optional<GpuRect> passScissor) noexcept {
  if (surfaceWidth != 0 && surfaceHeight != 0) return normalizedRect(GpuRect{0, 0, surfaceWidth, surfaceHeight});
  if (passScissor) return normalizedRect(*passScissor);
  return std::nullopt;
}

Status writeCanvasGpuPacketBinaryHeader(const GpuPacketHeaderInput& in, FieldWriter& io) noexcept {
  return writeHeader(in, io);
}
Status writeCanvasGpuPacketBinaryHeader(const GpuPacketHeaderInput& in, FieldCounter& io) noexcept {
  return writeHeader(in, io);
}

VORLIN_GPU_FLATTEN Status writeCanvasGpuCommandBinaryKeyed(uint64_t key, const CanvasGpuCommand& command,
                                                           const GpuTextPlan* plan, FieldWriter& io) noexcept {
  return writeKeyed(key, command, plan, io);
}
Status writeCanvasGpuCommandBinaryKeyed(uint64_t key, const CanvasGpuCommand& command, const GpuTextPlan* plan,
                                        FieldCounter& io) noexcept {
  return writeKeyed(key, command, plan, io);
}

// The presenter's writers, once per frame, are flattened; the in-memory
// packet's and the counters are not.
VORLIN_GPU_FLATTEN Status writeCanvasPacketFullBinary(const GpuFullPacketInput& in, FieldWriter& io) noexcept {
  return writeFull(in, io);
}
Status writeCanvasPacketFullBinary(const GpuFullPacketInput& in, FieldCounter& io) noexcept {
  return writeFull(in, io);
}

Status writeCanvasGpuPacketBinary(const CanvasGpuPacket& packet, FieldWriter& io) noexcept {
  return writeInMemory(packet, io);
}
Status writeCanvasGpuPacketBinary(const CanvasGpuPacket& packet, FieldCounter& io) noexcept {
  return writeInMemory(packet, io);
}

VORLIN_GPU_FLATTEN Status writeCanvasPacketPatchBinary(const GpuPatchPacketInput& in, FieldWriter& io) noexcept {
  return writePatch(in, io);
}
Status writeCanvasPacketPatchBinary(const GpuPatchPacketInput& in, FieldCounter& io) noexcept {
  return writePatch(in, io);
}

// The lists of the result refer to the checked bytes of their elements, so the input must outlive
// the packet.
VORLIN_GPU_FLATTEN Result<GpuPacket> readCanvasGpuPacketBinary(std::span<const uint8_t> bytes) noexcept {
  PacketReader io(bytes);
  GpuPacket p;
  VORLIN_TRY(packetFields(io, p));
  VORLIN_TRY(io.finish());
  return p;
}

// Takes a packet already in record form, so nothing is converted and its header flags are written
// as they stand.
Status writeGpuPacket(const GpuPacket& packet, FieldWriter& io) noexcept { return packetFields(io, packet); }

namespace {

// Reads a batch of elements from a list that came from a packet; only its bytes are consulted, not
// its items or callback. The offset counts bytes, starts at 0 and moves on with each call, so a
// list of 10 read into room for 4 answers 4, 4 and 2.
template <class T>
uint32_t readSome(const GpuList<T>& list, size_t& offset, std::span<T> out) noexcept {
  // An offset past the end must be refused first, since subspan has no defined result for it.
  if (offset > list.bytes.size()) return 0;
  PacketReader from(list.bytes.subspan(offset));
  uint32_t n = 0;
  for (T& e : out) {
    // Callers may pass the same array for every batch, so each slot is cleared before it is
    // filled.
    e = T{};
    // The element that could not be read is not counted, so only the first n slots are meaningful.
    if (!itemFields(from, e)) break;
    ++n;
  }
  offset += from.position();
  return n;
}

}  // namespace

// The template stays private to this file, so each element type that callers read in batches has
// its own overload.
uint32_t readItems(const GpuList<uint64_t>& list, size_t& offset, std::span<uint64_t> out) noexcept {
  return readSome(list, offset, out);
}
uint32_t readItems(const GpuList<GpuRect>& list, size_t& offset, std::span<GpuRect> out) noexcept {
  return readSome(list, offset, out);
}
uint32_t readItems(const GpuList<GpuPacketImage>& list, size_t& offset, std::span<GpuPacketImage> out) noexcept {
  return readSome(list, offset, out);
}
uint32_t readItems(const GpuList<GpuPacketImageAction>& list, size_t& offset,
                   std::span<GpuPacketImageAction> out) noexcept {
  return readSome(list, offset, out);
}
uint32_t readItems(const GpuList<GpuPathElement>& list, size_t& offset, std::span<GpuPathElement> out) noexcept {
  return readSome(list, offset, out);
}
uint32_t readItems(const GpuList<GpuGradientStop>& list, size_t& offset, std::span<GpuGradientStop> out) noexcept {
  return readSome(list, offset, out);
}
uint32_t readItems(const GpuList<GpuWireGlyph>& list, size_t& offset, std::span<GpuWireGlyph> out) noexcept {
  return readSome(list, offset, out);
}
uint32_t readItems(const GpuList<GpuWireRun>& list, size_t& offset, std::span<GpuWireRun> out) noexcept {
  return readSome(list, offset, out);
}
uint32_t readItems(const GpuList<GpuWireCommand>& list, size_t& offset, std::span<GpuWireCommand> out) noexcept {
  return readSome(list, offset, out);
}

}  // namespace vorlin::gpu

#undef VORLIN_GPU_FLATTEN
