#pragma once
// Vector icons: small outline drawings kept as constant data and drawn
// through the display list, scaled into whatever square a painter gives
// them. The built-in table holds 50 icons on a 24-unit grid; an application
// may install a second table of its own ("logo", "logotype"), reached with
// or without the prefix "app:". Drawing an icon copies nothing: its path
// commands point straight into the icon's element array.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::icons {

using commands::Color;
using commands::PathElement;
using commands::Rect;

// How a run is filled or stroked: not at all, in the colour the painter
// passes in, or in the run's own colour.
enum class IconPaintMode : uint8_t { none = 0, current = 1, own = 2 };

// A contiguous stretch of an icon's elements, filled and then stroked.
struct VectorIconRun {
  uint64_t first = 0;
  uint64_t count = 0;
  Color fillColor{0, 0, 0, 0};
  IconPaintMode fillMode = IconPaintMode::none;
  Color strokeColor{0, 0, 0, 0};
  IconPaintMode strokeMode = IconPaintMode::none;
  float strokeWidth = 0;  // in view-box units
  uint8_t roundCap = 0;   // 1 round, 0 butt
};

// One icon: every element in one array, the runs naming stretches of it,
// and the view box the drawing is laid out in.
struct VectorIcon {
  std::span<const PathElement> elements;
  std::span<const VectorIconRun> runs;
  Rect viewBox{0, 0, 0, 0};
};

struct IconEntry {
  std::string_view name;
  const VectorIcon* icon = nullptr;
};

inline constexpr size_t kBuiltInIconCount = 50;

// The built-in icons in lookup order.
[[nodiscard]] std::span<const IconEntry> entries() noexcept;

// The icon drawn wherever a name does not resolve: a circle crossed by a
// diagonal.
[[nodiscard]] const VectorIcon& missing() noexcept;

// Installs the application's icon table and sets the flag that it is
// installed. Meant for the application's entry, before its first paint; the
// table must outlive the process's painting (constant data). The first
// table stays: the flag is never cleared, and a later call changes nothing
// and answers false.
bool installAppEntries(std::span<const IconEntry> table) noexcept;
// Whether an application table is installed (`icons.app_entries`).
[[nodiscard]] bool appEntriesInstalled() noexcept;

// The icon of a name, or none (callers then draw `missing()`). "app:" in
// front of a name longer than 4 bytes looks only in the application's
// table; a plain name looks in the built-in table first, then in the
// application's.
[[nodiscard]] const VectorIcon* resolve(std::string_view name) noexcept;

}  // namespace vorlin::icons

namespace vorlin::widget_render_controls {

// The object id of the fill (`stroke` false) or the stroke of run `run` of
// an icon a widget draws from `firstSlot`: the 64-bit wyhash of (widget id,
// first slot, 2 × run + part) under the icons' own seed, never 0; 0 for
// widget id 0. Hashed rather than counted on from the slot: an icon has up
// to ten runs, and ids counted on past slot 15 would be the next widget's.
// The first slot tells a widget's icons apart.
[[nodiscard]] uint64_t vectorIconObjectId(uint64_t widgetId, uint64_t firstSlot, uint64_t run, bool stroke) noexcept;

// Draws `icon` scaled uniformly and centred in `rect` (used as given; snap
// it first when wanted): a transform, each run's fill and stroke, and the
// inverse transform. Run i's commands take vectorIconObjectId(widgetId,
// firstSlot, i, ...). Nothing is written for an empty or non-finite
// rectangle or a scale whose square is ≤ 1e-6. DisplayListFull when the
// writer fills up (what was written stays).
[[nodiscard]] Status emitVectorIcon(WidgetCommandWriter& writer, uint64_t widgetId, uint64_t firstSlot,
                                    commands::Rect rect, commands::Color current,
                                    const icons::VectorIcon& icon) noexcept;

}  // namespace vorlin::widget_render_controls
