#pragma once
// A widget command writer over its own buffer, and the questions the
// painters' tests ask of what it holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render.hpp"

namespace vorlin::test {

// The paint state a widget built by hand is painted in outside the
// traversal: its own frame, flags and group place, as the test sets them.
// (A node's comes from widget_render::nodePaintState.)
inline NodePaintState paintStateOf(const Widget& w) noexcept {
  return NodePaintState{w.frame, w.hovered, w.pressed, w.focused, w.groupPosition};
}

struct PaintCanvas {
  using Command = commands::CanvasCommand;
  using Kind = commands::CanvasCommandKind;

  std::vector<Command> buffer;
  std::unique_ptr<WidgetCommandWriter> writer;

  explicit PaintCanvas(size_t capacity = WidgetCommandWriter::kDefaultCommandCapacity)
      : buffer(capacity), writer(std::make_unique<WidgetCommandWriter>(std::span(buffer))) {}
  std::span<const Command> commands() const { return writer->written(); }
  const Command& at(size_t i) const { return commands()[i]; }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const Command& c : commands()) out.push_back(*c.kind());
    return out;
  }
  std::vector<uint64_t> ids() const {
    std::vector<uint64_t> out;
    for (const Command& c : commands()) out.push_back(c.objectId());
    return out;
  }
  size_t countOf(Kind kind) const {
    size_t n = 0;
    for (const Command& c : commands()) n += *c.kind() == kind ? 1 : 0;
    return n;
  }
  // The first command of this kind, or null.
  const Command* first(Kind kind) const {
    for (const Command& c : commands()) {
      if (*c.kind() == kind) return &c;
    }
    return nullptr;
  }
  // The first command with this object id, or null.
  const Command* withId(uint64_t id) const {
    for (const Command& c : commands()) {
      if (c.objectId() == id) return &c;
    }
    return nullptr;
  }
};

}  // namespace vorlin::test
