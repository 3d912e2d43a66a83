#pragma once
// Commands of every kind, block and flag combination with a value of its
// own in every field, and the packets written from them, shared by the
// packet tests and the mutation test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/test_rng.hpp"
#include "vorlin/gpu/packet.hpp"

namespace vorlin::test::packet_samples {

using namespace vorlin::gpu;

// Written bytes of exactly their size (so that a read past the end is a
// fault the address sanitizer reports), or nothing when the write failed.
template <class Write>
std::optional<std::vector<uint8_t>> written(Write write, size_t room = 1u << 20) {
  std::vector<uint8_t> buf(room);
  ByteWriter out(std::span<uint8_t>(buf.data(), buf.size()));
  FieldWriter io(out);
  if (!write(io)) return std::nullopt;
  return std::vector<uint8_t>(buf.begin(), buf.begin() + static_cast<long>(out.size()));
}

// Owns the arrays its commands point into; every value it hands out is
// different from all before it.
class Samples {
 public:
  float v() { return next_ += 1.0f; }
  uint64_t u() { return static_cast<uint64_t>(v()) * 0x100000001ull; }
  GpuPoint point() { return {v(), v()}; }
  GpuRect rect() { return {v(), v(), v(), v()}; }
  GpuColor color() { return {v(), v(), v(), v()}; }
  GpuRadii radii() { return {v(), v(), v(), v()}; }
  GpuTransform transform() { return {v(), v(), v(), v(), v(), v()}; }

  std::span<const GpuPathElement> path() {
    auto& e = paths_.emplace_back();
    for (GpuPathVerb verb : {GpuPathVerb::move_to, GpuPathVerb::line_to, GpuPathVerb::quad_to, GpuPathVerb::cubic_to,
                             GpuPathVerb::close}) {
      GpuPathElement el{};
      el.verb = verb;
      for (int k = 0; k < pathVerbPoints(verb); ++k) el.p[k] = point();
      e.push_back(el);
    }
    return e;
  }
  std::span<const GpuGradientStop> stops() {
    auto& s = stops_.emplace_back();
    for (int i = 0; i < 3; ++i) s.push_back({v(), color()});
    return s;
  }
  std::string_view text(std::string s) { return texts_.emplace_back(std::move(s)); }
  std::span<const GpuGlyph> glyphs(int n) {
    auto& g = glyphs_.emplace_back();
    for (int i = 0; i < n; ++i) {
      const uint64_t font = i % 2 == 0 ? 0 : u();
      g.push_back({static_cast<uint32_t>(v()), font, v(), v(), v(), static_cast<uint64_t>(i), 1});
    }
    return g;
  }
  // A plan of `lines` lines, each over its share of `glyphCount` glyphs and
  // of the text; every second line shortened with an ellipsis.
  const GpuTextPlan* plan(size_t lines, uint64_t glyphCount, uint64_t textLen) {
    auto& l = planLines_.emplace_back();
    for (size_t i = 0; i < lines; ++i) {
      GpuTextPlanLine line{};
      line.x = v();
      line.baseline = v();
      line.width = v();
      line.boundsLeft = v();
      line.glyphStart = glyphCount * i / lines;
      line.glyphCount = glyphCount * (i + 1) / lines - line.glyphStart;
      line.textStart = textLen * i / lines;
      line.textEnd = textLen * (i + 1) / lines;
      line.shortened = i % 2 == 1;
      line.ellipsisAdvance = line.shortened ? v() : 0;
      l.push_back(line);
    }
    return &plans_.emplace_back(GpuTextPlan{l});
  }

  // A command of `kind` with the blocks that kind draws, and an id, clip
  // and transform as `parts` (bits 0, 1, 2) asks.
  CanvasGpuCommand command(GpuCommandKind kind, unsigned parts) {
    CanvasGpuCommand c;
    c.index = u();
    c.kind = kind;
    c.bounds = rect();
    c.opacity = v();
    if ((parts & 1) != 0) c.id = u();
    if ((parts & 2) != 0) c.clip = rect();
    if ((parts & 4) != 0) c.transform = transform();
    const auto k = static_cast<uint8_t>(kind);
    const bool gradient = k <= 7 && k % 2 == 1;
    if (k <= 9) {
      c.paint.kind = gradient ? GpuCommandPaintKind::linear_gradient : GpuCommandPaintKind::color;
      if (gradient) {
        c.paint.start = point();
        c.paint.end = point();
        c.paint.stops = GpuList<GpuGradientStop>::of(stops());
      } else {
        c.paint.color = color();
      }
    }
    switch (kind) {
      case GpuCommandKind::fill_rect_solid:
      case GpuCommandKind::fill_rect_gradient:
        c.shape.kind = GpuCommandShapeKind::rect;
        c.shape.rect = rect();
        break;
      case GpuCommandKind::fill_rounded_rect_solid:
      case GpuCommandKind::fill_rounded_rect_gradient:
        c.shape.kind = GpuCommandShapeKind::rounded_rect;
        c.shape.rect = rect();
        c.shape.radius = radii();
        break;
      case GpuCommandKind::stroke_rect_solid:
      case GpuCommandKind::stroke_rect_gradient:
        c.shape.kind = GpuCommandShapeKind::stroke_rect;
        c.shape.rect = rect();
        c.shape.radius = radii();
        c.shape.width = c.strokeWidth = v();
        break;
      case GpuCommandKind::draw_line_solid:
      case GpuCommandKind::draw_line_gradient:
        c.shape.kind = GpuCommandShapeKind::line;
        c.shape.from = point();
        c.shape.to = point();
        c.shape.width = c.strokeWidth = v();
        break;
      case GpuCommandKind::fill_path:
      case GpuCommandKind::stroke_path:
        c.shape.kind = GpuCommandShapeKind::path;
        c.shape.path = GpuList<GpuPathElement>::of(path());
        if (kind == GpuCommandKind::stroke_path) {
          c.strokeWidth = v();
          c.cap = kCapRound;
        }
        break;
      case GpuCommandKind::draw_image: {
        GpuImage i;
        i.image = u();
        i.hasSource = (parts & 1) != 0 ? 0 : 1;
        if (i.hasSource != 0) i.src = rect();
        i.dst = rect();
        i.opacity = v();
        i.fit = kFitCover;
        i.sampling = kSamplingLinear;
        i.radius = radii();
        c.image = i;
        break;
      }
      case GpuCommandKind::draw_text: {
        GpuText t;
        t.font = u();
        t.text = text("glyph run \xE2\x80\xA6 " + std::to_string(u()));
        t.glyphs = glyphs(5);
        t.size = v();
        t.origin = point();
        t.color = color();
        c.paint.kind = GpuCommandPaintKind::color;
        c.paint.color = t.color;
        if ((parts & 2) != 0) t.layout = GpuTextLayout{v(), -v(), kWrapCharacter, kAlignEnd, 0};
        c.text = t;
        break;
      }
      case GpuCommandKind::shadow:
        c.effect.kind = GpuCommandEffectKind::shadow;
        c.effect.rect = rect();
        c.effect.radius = radii();
        c.effect.offset = point();
        c.effect.blur = v();
        c.effect.spread = v();
        c.effect.color = color();
        break;
      case GpuCommandKind::blur:
        c.effect.kind = GpuCommandEffectKind::blur;
        c.effect.rect = rect();
        c.effect.blurRadius = v();
        break;
      case GpuCommandKind::unsupported:
        break;
    }
    return c;
  }

  // Every drawing kind with every id, clip and transform combination; the
  // texts with layout options get a plan every other time.
  std::vector<GpuKeyedCommand> everyKind() {
    std::vector<GpuKeyedCommand> out;
    for (uint8_t k = 0; k <= kLastDrawingKind; ++k) {
      for (unsigned parts = 0; parts < 8; ++parts) {
        GpuKeyedCommand kc;
        kc.key = u();
        kc.command = command(static_cast<GpuCommandKind>(k), parts);
        if (kc.command.text && kc.command.text->layout && (parts & 4) != 0)
          kc.plan = plan(3, kc.command.text->glyphs.size(), kc.command.text->text.size());
        out.push_back(kc);
      }
    }
    return out;
  }

 private:
  float next_ = 0.5f;
  std::deque<std::vector<GpuPathElement>> paths_;
  std::deque<std::vector<GpuGradientStop>> stops_;
  std::deque<std::string> texts_;
  std::deque<std::vector<GpuGlyph>> glyphs_;
  std::deque<std::vector<GpuTextPlanLine>> planLines_;
  std::deque<GpuTextPlan> plans_;
};

// The seeds: every kind with id, clip, transform and a text plan in a load
// packet with a scissor; a patch with dirty rects, images, actions,
// evictions, upserts of every kind without those parts, and an order.
inline std::vector<std::vector<uint8_t>> mutationSeeds(Samples& s) {
  std::vector<GpuKeyedCommand> all, bare;
  for (uint8_t k = 0; k <= kLastDrawingKind; ++k) {
    for (unsigned parts : {7u, 2u}) {
      GpuKeyedCommand kc;
      kc.key = s.u();
      kc.command = s.command(static_cast<GpuCommandKind>(k), parts);
      if (kc.command.text && kc.command.text->layout)
        kc.plan = s.plan(3, kc.command.text->glyphs.size(), kc.command.text->text.size());
      (parts == 7 ? all : bare).push_back(kc);
    }
  }
  const GpuRect dirty[2] = {s.rect(), s.rect()};
  const GpuPacketImage images[2] = {{s.u(), s.u(), 3, 4}, {s.u(), s.u(), 5, 6}};
  const GpuPacketImageAction actions[3] = {{CanvasImageActionKind::upload, s.u(), s.u(), 0},
                                           {CanvasImageActionKind::retain, s.u(), s.u(), 1},
                                           {CanvasImageActionKind::evict, s.u(), s.u(), -1}};
  const uint64_t evicts[2] = {s.u(), s.u()};
  std::vector<uint64_t> order;
  for (const auto& kc : bare) order.push_back(kc.key);

  std::vector<std::vector<uint8_t>> out;
  CanvasGpuPacket full;
  full.loadAction = CanvasPacketLoadAction::load;
  full.generation = s.u();
  full.scissor = s.rect();
  full.images = images;
  full.imageActions = actions;
  full.commands = all;
  out.push_back(*written([&](FieldWriter& io) { return writeCanvasGpuPacketBinary(full, io); }));
  GpuPatchPacketInput patch;
  patch.header.generation = s.u();
  patch.header.scissor = s.rect();
  patch.header.dirtyRects = dirty;
  patch.header.images = images;
  patch.header.imageActions = actions;
  patch.evicts = evicts;
  patch.upserts = GpuCommandSource::of(bare);
  patch.order = order;
  out.push_back(*written([&](FieldWriter& io) { return writeCanvasPacketPatchBinary(patch, io); }));
  return out;
}

// One mutation of `b`, which must not be empty: bit flips, a byte set to a
// boundary value, a count overwritten, a cut, bytes inserted or deleted.
inline void mutate(std::vector<uint8_t>& b, test::Rng& r) {
  static constexpr uint32_t kCounts[] = {0, 1, 2, 8, 9, 64, 65, 65536, 65537, 0x7FFFFFFF, 0xFFFFFFFF};
  static constexpr uint8_t kBytes[] = {0, 1, 2, 3, 4, 5, 13, 14, 0x7F, 0x80, 0xC0, 0xFF};
  const uint64_t at = r.below(b.size());
  switch (r.below(6)) {
    case 0:  // bit flips
      for (uint64_t k = 1 + r.below(3); k > 0; --k) b[r.below(b.size())] ^= static_cast<uint8_t>(1u << r.below(8));
      break;
    case 1:  // a byte set to a value that sits at a boundary
      b[at] = r.below(4) == 0 ? static_cast<uint8_t>(r.next()) : kBytes[r.below(std::size(kBytes))];
      break;
    case 2: {  // a count overwritten
      const uint32_t v = kCounts[r.below(std::size(kCounts))];
      for (uint64_t k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
      break;
    }
    case 3:  // cut
      b.resize(at);
      break;
    case 4: {  // bytes inserted
      std::vector<uint8_t> more(1 + r.below(8));
      for (auto& m : more) m = static_cast<uint8_t>(r.next());
      b.insert(b.begin() + static_cast<long>(at), more.begin(), more.end());
      break;
    }
    default:  // bytes deleted
      b.erase(b.begin() + static_cast<long>(at),
              b.begin() + static_cast<long>(std::min<uint64_t>(b.size(), at + 1 + r.below(8))));
      break;
  }
}

// Writes fuzz seeds into a folder as seed0, seed1, ...: false when one
// cannot be written.
struct SeedFolder {
  std::string folder;
  int next = 0;
  bool save(const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/seed" + std::to_string(next++);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }
};

}  // namespace vorlin::test::packet_samples
