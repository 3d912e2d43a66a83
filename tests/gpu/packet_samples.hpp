#pragma once
// Commands of every kind, block and flag combination with a value of its
// own in every field, and the packets written from them, shared by the
// packet tests and the mutation test.
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

}  // namespace vorlin::test::packet_samples
