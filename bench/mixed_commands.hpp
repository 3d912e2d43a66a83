#pragma once
// A seeded mix of planned render commands for the benchmarks of GPU
// packets and of what draws them: solid and gradient rectangles, rounded
// and stroked ones, lines, filled and stroked paths, images (ids 1 to 8),
// glyph runs in font 1, shadows and blurs, each with its own object id
// (index + 1). Command i sits in cell i of a grid 64 cells wide, cells 18
// points square on a 20-point pitch, drawn at its cell with no transform,
// clip or opacity of its own. The same seed gives the same commands.
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "render_command.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame.hpp"

namespace vorlin::bench {

inline constexpr uint64_t kMixedGridColumns = 64;
inline constexpr float kMixedCellPitch = 20;
inline constexpr uint64_t kMixedImages = 8;

// The commands and the glyphs their texts point into. Moving keeps the
// glyphs where they are; a copy would not, so there is none.
struct MixedCommands {
  std::vector<commands::PositionedGlyph> glyphs;
  std::vector<frame::CanvasRenderCommand> commands;

  MixedCommands() = default;
  MixedCommands(MixedCommands&&) = default;
  MixedCommands& operator=(MixedCommands&&) = default;
  MixedCommands(const MixedCommands&) = delete;
  MixedCommands& operator=(const MixedCommands&) = delete;
};

namespace mixed_detail {

inline const commands::GradientStop kStops[] = {{0, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}};
inline const commands::PathElement kPath[] = {{{0, 0}, {}, {}, commands::CanvasPathVerb::move_to},
                                              {{12, 0}, {}, {}, commands::CanvasPathVerb::line_to},
                                              {{12, 6}, {14, 10}, {6, 14}, commands::CanvasPathVerb::cubic_to},
                                              {{2, 12}, {0, 6}, {}, commands::CanvasPathVerb::quad_to},
                                              {{}, {}, {}, commands::CanvasPathVerb::close}};
inline constexpr std::string_view kLabel = "Packet 42";

// Command `i` of the mix, in cell `i`.
inline frame::CanvasRenderCommand commandOf(uint64_t i, std::mt19937_64& rng,
                                            const std::vector<commands::PositionedGlyph>& glyphs) {
  using namespace commands;
  const uint64_t id = i + 1;
  const Rect cell{static_cast<float>(i % kMixedGridColumns) * kMixedCellPitch,
                  static_cast<float>(i / kMixedGridColumns) * kMixedCellPitch, 18, 18};
  std::uniform_real_distribution<float> unit(0, 1);
  const Color color{unit(rng), unit(rng), unit(rng), 1};
  const Paint solid = Paint::ofColor(color);
  const Paint gradient = Paint::ofGradient({kStops, 3, {cell.x, cell.y}, {cell.x + 18, cell.y}});
  const bool grad = rng() % 4 == 0;
  switch (rng() % 10) {
    case 0:
      return renderOf(CanvasCommand::of(FillRect{id, grad ? gradient : solid, cell}), cell);
    case 1:
      return renderOf(CanvasCommand::of(FillRoundedRect{id, grad ? gradient : solid, cell, uniformRadii(4)}), cell);
    case 2:
      return renderOf(CanvasCommand::of(StrokeRect{id, {solid, 1}, cell, uniformRadii(2)}), cell);
    case 3:
      return renderOf(
          CanvasCommand::of(DrawLine{id, {grad ? gradient : solid, 2}, {cell.x, cell.y}, {cell.x + 18, cell.y + 18}}),
          cell);
    case 4:
      return renderOf(CanvasCommand::of(FillPath{id, kPath, 5, solid}), cell);
    case 5:
      return renderOf(CanvasCommand::of(StrokePath{id, kPath, 5, {solid, 1.5f}, true}), cell);
    case 6:
      return renderOf(
          CanvasCommand::of(DrawImage{
              id, 1 + id % kMixedImages, {}, cell, 1, uniformRadii(0), ImageFit::cover, ImageSampling::linear}),
          cell);
    case 7: {
      DrawText t{};
      t.objectId = id;
      t.fontId = 1;
      t.text = kLabel.data();
      t.textLen = kLabel.size();
      t.glyphs = glyphs.data();
      t.glyphCount = glyphs.size();
      t.size = 12;
      t.origin = {cell.x, cell.y + 14};
      t.color = color;
      return renderOf(CanvasCommand::of(t), cell);
    }
    case 8:
      return renderOf(CanvasCommand::of(Shadow{id, cell, uniformRadii(4), {0, 2}, 6, 1, {0, 0, 0, 0.3f}}), cell);
    default:
      return renderOf(CanvasCommand::of(Blur{id, cell, 3}), cell);
  }
}

}  // namespace mixed_detail

// `count` commands of the mix drawn from `seed`.
inline MixedCommands mixedCommands(uint64_t count, uint64_t seed) {
  MixedCommands m;
  for (uint64_t k = 0; k < mixed_detail::kLabel.size(); ++k) {
    m.glyphs.push_back({0, k, 1, static_cast<uint16_t>(30 + k), static_cast<float>(k) * 7, 0, 7});
  }
  std::mt19937_64 rng(seed);
  for (uint64_t i = 0; i < count; ++i) m.commands.push_back(mixed_detail::commandOf(i, rng, m.glyphs));
  return m;
}

}  // namespace vorlin::bench
