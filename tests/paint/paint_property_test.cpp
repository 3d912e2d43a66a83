// The display-list diff as the painter's damage oracle: seeded random small
// trees (rows, columns and free stacks with backgrounds, opacity,
// transforms, content clips, scroll containers and anchored surfaces) are
// laid out and painted twice, with one random change between the paints (a
// colour, a frame, the hidden flag, a removed child or a z-index). Every
// command that draws differently in the second list, and every command
// that only one list has, must lie inside the area the diff reports.
//
// What "draws differently" means is decided here, apart from the diff: two
// commands are the same drawing when they have the same place in the
// pairing (the same object id, or the same rank among the commands without
// one), the same kind, the same object id, the same bounds, the same
// colours and text, and the same opacity and transform around them (the
// product of the enclosing transforms and the stack of enclosing
// opacities). Bounds are compared in the commands' own coordinates, as the
// diff reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_rng.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/parts/snap.hpp"
#include "vorlin/root/splitmix64.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin {
namespace {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::DisplayListChange;
using commands::DisplayListChangeKind;
using commands::OptionalRect;

using test::Rng;

// A tree as plain values, so that a copy can be changed before both are
// turned into widgets.
struct Draft {
  Widget widget;
  std::vector<Draft> children;
};

// Owns the child arrays the widgets point into.
struct Arena {
  std::deque<std::vector<Widget>> children;
};

Widget build(const Draft& draft, Arena& arena) {
  Widget w = draft.widget;
  if (!draft.children.empty()) {
    std::vector<Widget>& kids = arena.children.emplace_back();
    kids.reserve(draft.children.size());
    for (const Draft& c : draft.children) kids.push_back(build(c, arena));
    w.children = kids;
  }
  return w;
}

size_t countDrafts(const Draft& draft) {
  size_t n = 1;
  for (const Draft& c : draft.children) n += countDrafts(c);
  return n;
}

// The `n`th draft in pre-order.
Draft* nthDraft(Draft& draft, size_t& n) {
  if (n == 0) return &draft;
  --n;
  for (Draft& c : draft.children) {
    if (Draft* s = nthDraft(c, n)) return s;
  }
  return nullptr;
}

commands::Color randomColor(Rng& rng) { return {rng.unit(), rng.unit(), rng.unit(), rng.chance(80) ? 1 : rng.unit()}; }

const char* const kWords[] = {"Open", "Save changes", "x", "a longer label"};

struct TreeMaker {
  Rng& rng;
  uint64_t nextId = 1;
  size_t budget;

  Draft make(uint64_t depth) {
    Draft s;
    Widget& w = s.widget;
    --budget;
    const bool container = depth < 4 && budget > 0 && rng.chance(depth == 0 ? 100 : 55);
    if (container) {
      static constexpr WidgetKind kContainers[] = {WidgetKind::row, WidgetKind::column, WidgetKind::spacer,
                                                   WidgetKind::scroll, WidgetKind::card};
      w.kind = kContainers[depth == 0 ? rng.below(3) : rng.below(std::size(kContainers))];
    } else {
      static constexpr WidgetKind kLeaves[] = {WidgetKind::spacer, WidgetKind::spacer, WidgetKind::spacer,
                                               WidgetKind::text,   WidgetKind::button, WidgetKind::separator};
      w.kind = kLeaves[rng.below(std::size(kLeaves))];
      w.text = kWords[rng.below(std::size(kWords))];
    }
    // A few widgets have no id: their commands are paired by rank.
    w.id = rng.chance(90) ? nextId++ : 0;
    if (rng.chance(75)) w.background = randomColor(rng);
    if (rng.chance(30)) w.cornerRadius = rng.range(0, 8);
    if (rng.chance(60)) w.frame = {rng.range(0, 60), rng.range(0, 60), rng.range(10, 120), rng.range(10, 80)};
    if (rng.chance(30)) {
      for (float& p : w.padding) p = rng.range(0, 8);
    }
    w.gap = rng.chance(50) ? rng.range(0, 8) : 0;
    if (rng.chance(20)) w.opacity = rng.chance(20) ? 0.0f : rng.range(0.2f, 0.9f);
    if (rng.chance(20)) {
      // Translations and scales, never singular.
      const float scale = rng.chance(50) ? rng.range(0.5f, 1.5f) : 1.0f;
      w.transform = {scale, 0, 0, scale, rng.range(-20, 20), rng.range(-20, 20)};
    }
    w.clipsContent = rng.chance(25) ? 1 : 0;
    if (w.kind == WidgetKind::scroll) w.value = rng.range(0, 60);
    if (rng.chance(15)) w.zIndex = static_cast<int32_t>(rng.below(5)) - 2;
    if (depth > 0 && rng.chance(8)) {
      w.anchored = 1;
      w.kind = rng.chance(50) ? WidgetKind::popover : WidgetKind::menu;
      w.anchorAlign = static_cast<uint8_t>(rng.below(4));
    }
    w.hidden = rng.chance(4) ? 1 : 0;
    if (container) {
      const uint64_t n = 1 + rng.below(depth < 2 ? 5 : 3);
      for (uint64_t i = 0; i < n && budget > 0; ++i) s.children.push_back(make(depth + 1));
    }
    return s;
  }
};

enum class Change : uint8_t { color, frame, hidden, removedChild, zIndex };
const char* const kChangeNames[] = {"colour", "frame", "hidden", "removed child", "z-index"};

// Applies one change to a random widget of the tree; what was done.
std::string change(Draft& root, Rng& rng) {
  for (int attempt = 0; attempt < 32; ++attempt) {
    size_t n = rng.below(countDrafts(root));
    Draft* s = nthDraft(root, n);
    Widget& w = s->widget;
    const auto what = static_cast<Change>(rng.below(5));
    std::ostringstream done;
    done << kChangeNames[static_cast<int>(what)] << " of widget " << w.id;
    switch (what) {
      case Change::color:
        // Only stacks, rows and columns paint their background.
        if (w.kind != WidgetKind::spacer && w.kind != WidgetKind::row && w.kind != WidgetKind::column) continue;
        w.background = randomColor(rng);
        return done.str();
      case Change::frame:
        w.frame = {rng.range(0, 60), rng.range(0, 60), rng.range(10, 120), rng.range(10, 80)};
        return done.str();
      case Change::hidden:
        if (s == &root) continue;
        w.hidden = w.hidden != 0 ? 0 : 1;
        return done.str();
      case Change::removedChild:
        if (s->children.empty()) continue;
        s->children.erase(s->children.begin() + static_cast<ptrdiff_t>(rng.below(s->children.size())));
        return done.str();
      case Change::zIndex: {
        // A child moved above or below its siblings.
        if (s->children.size() < 2) continue;
        Draft& child = s->children[rng.below(s->children.size())];
        child.widget.zIndex = rng.chance(50) ? 3 : -3;
        std::ostringstream moved;
        moved << "z-index of widget " << child.widget.id << " to " << *child.widget.zIndex;
        return moved.str();
      }
    }
  }
  root.widget.background = commands::Color{0.5f, 0.25f, 0.125f, 1};
  return "colour of the root";
}

// One laid-out and painted tree.
struct Painted {
  std::vector<WidgetLayoutNode> nodes = std::vector<WidgetLayoutNode>(widget_runtime::kMaxLayoutNodes);
  std::vector<CanvasCommand> commands = std::vector<CanvasCommand>(WidgetCommandWriter::kDefaultCommandCapacity);
  std::unique_ptr<WidgetCommandWriter> writer = std::make_unique<WidgetCommandWriter>(commands);

  Status paint(const Widget& root, const DesignTokens& tokens) {
    widget_layout::NodeSink sink{nodes, 0};
    VORLIN_TRY(widget_layout::layoutWidgetDepth(root, {0, 0, 320, 240}, std::nullopt, 0, sink, tokens));
    WidgetRenderState state;
    state.viewFocused = 1;
    writer->clear();
    return widget_render::emitWidgetLayoutWithState(*writer, std::span(nodes.data(), sink.count), tokens, state);
  }
  [[nodiscard]] std::span<const CanvasCommand> list() const { return writer->written(); }
};

// The opacity and transform a command is drawn under.
struct Context {
  std::vector<float> opacities;
  commands::Affine matrix = commands::kIdentity;
};

commands::Affine multiply(const commands::Affine& m, const commands::Affine& n) {
  // current × n: apply n first, then m.
  return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
}

bool sameContext(const Context& x, const Context& y) {
  if (x.opacities != y.opacities) return false;
  const float a[6] = {x.matrix.a, x.matrix.b, x.matrix.c, x.matrix.d, x.matrix.tx, x.matrix.ty};
  const float b[6] = {y.matrix.a, y.matrix.b, y.matrix.c, y.matrix.d, y.matrix.tx, y.matrix.ty};
  for (int i = 0; i < 6; ++i) {
    if (!(std::fabs(a[i] - b[i]) <= 1e-3f)) return false;
  }
  return true;
}

std::vector<Context> contexts(std::span<const CanvasCommand> list) {
  std::vector<Context> out;
  Context now;
  for (const CanvasCommand& c : list) {
    out.push_back(now);
    if (c.is(CanvasCommandKind::push_opacity)) now.opacities.push_back(c.pushOpacity.opacity);
    if (c.is(CanvasCommandKind::pop_opacity) && !now.opacities.empty()) now.opacities.pop_back();
    if (c.is(CanvasCommandKind::transform)) now.matrix = multiply(now.matrix, c.transform.matrix);
  }
  return out;
}

bool sameRect(OptionalRect a, OptionalRect b) {
  if (a.present != b.present) return false;
  return !a.present || (a.rect.x == b.rect.x && a.rect.y == b.rect.y && a.rect.width == b.rect.width &&
                        a.rect.height == b.rect.height);
}

bool sameColor(commands::Color a, commands::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

bool samePaint(const commands::Paint& a, const commands::Paint& b) {
  if (a.isGradient() != b.isGradient()) return false;
  return a.isGradient() || sameColor(a.solid, b.solid);
}

// The parts of a drawing this test looks at; a difference anywhere else
// is not noticed, which only makes the check weaker.
bool sameDrawing(const CanvasCommand& a, const CanvasCommand& b) {
  if (a.kind() != b.kind() || a.objectId() != b.objectId() || !sameRect(a.bounds(), b.bounds())) return false;
  switch (a.kind().value_or(CanvasCommandKind::pop_clip)) {
    case CanvasCommandKind::push_opacity:
      return a.pushOpacity.opacity == b.pushOpacity.opacity;
    case CanvasCommandKind::fill_rect:
      return samePaint(a.fillRect.paint, b.fillRect.paint);
    case CanvasCommandKind::fill_rounded_rect:
      return samePaint(a.fillRoundedRect.paint, b.fillRoundedRect.paint);
    case CanvasCommandKind::stroke_rect:
      return samePaint(a.strokeRect.stroke.paint, b.strokeRect.stroke.paint);
    case CanvasCommandKind::draw_line:
      return samePaint(a.drawLine.stroke.paint, b.drawLine.stroke.paint);
    case CanvasCommandKind::draw_text:
      return a.drawText.textView() == b.drawText.textView() && sameColor(a.drawText.color, b.drawText.color);
    case CanvasCommandKind::shadow:
      return sameColor(a.shadow.color, b.shadow.color);
    default:
      return true;
  }
}

// Commands with an object id (other than 0) are paired by it, the others by
// their rank among themselves, as a reader of the two lists would pair
// them.
struct PairKey {
  bool byId;
  uint64_t value;
  auto operator<=>(const PairKey&) const = default;
};

std::map<PairKey, size_t> pairKeys(std::span<const CanvasCommand> list) {
  std::map<PairKey, size_t> keys;
  uint64_t rank = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const CanvasCommand& c = list[i];
    const bool byId = c.carriesObjectId() && c.objectId() != 0;
    keys[{byId, byId ? c.objectId() : rank++}] = i;
  }
  return keys;
}

bool inside(const commands::Rect& inner, const commands::Rect& outer) {
  const commands::Rect i = commands::normalized(inner);
  const commands::Rect o = commands::normalized(outer);
  constexpr float kSlack = 1e-3f;
  return i.x >= o.x - kSlack && i.y >= o.y - kSlack && i.x + i.width <= o.x + o.width + kSlack &&
         i.y + i.height <= o.y + o.height + kSlack;
}

std::string describe(const CanvasCommand& c, size_t index) {
  std::ostringstream s;
  const auto kind = c.kind();
  s << "#" << index << " " << (kind ? commands::canvasCommandKindName(*kind) : "?") << " id " << c.objectId();
  const OptionalRect b = c.bounds();
  if (b.present) s << " (" << b.rect.x << ", " << b.rect.y << ", " << b.rect.width << ", " << b.rect.height << ")";
  return s.str();
}

// The bounds a damage check needs for every command one list has and the
// other draws differently or not at all; an empty string when all lie
// inside the diff's area.
std::string uncovered(std::span<const CanvasCommand> before, std::span<const CanvasCommand> after,
                      std::span<const DisplayListChange> changes) {
  bool everything = false;
  OptionalRect area{{0, 0, 0, 0}, false};
  for (const DisplayListChange& c : changes) {
    if (c.kind == DisplayListChangeKind::full && !c.bounds.present) everything = true;
    if (c.bounds.present) area = commands::unionOptionalBounds(area, c.bounds);
  }
  if (everything) return {};

  const std::vector<Context> beforeContexts = contexts(before);
  const std::vector<Context> afterContexts = contexts(after);
  const std::map<PairKey, size_t> beforeKeys = pairKeys(before);
  const std::map<PairKey, size_t> afterKeys = pairKeys(after);
  std::ostringstream faults;
  auto mustCover = [&](const CanvasCommand& c, size_t index, const char* side) {
    // An empty area draws nothing, so it needs no repaint.
    const OptionalRect b = c.bounds();
    if (!b.present || !(std::fabs(b.rect.width) > 0) || !(std::fabs(b.rect.height) > 0)) return;
    if (!area.present || !inside(b.rect, area.rect)) faults << side << " " << describe(c, index) << " not covered\n";
  };
  for (const auto& [key, i] : beforeKeys) {
    const auto partner = afterKeys.find(key);
    if (partner != afterKeys.end() && sameDrawing(before[i], after[partner->second]) &&
        sameContext(beforeContexts[i], afterContexts[partner->second])) {
      continue;
    }
    mustCover(before[i], i, "old");
    if (partner != afterKeys.end()) mustCover(after[partner->second], partner->second, "new");
  }
  for (const auto& [key, j] : afterKeys) {
    if (!beforeKeys.contains(key)) mustCover(after[j], j, "new");
  }

  // Two commands that each draw the same in both lists but swap their
  // order change what shows where they overlap.
  struct Kept {
    size_t before;
    size_t after;
  };
  std::vector<Kept> kept;
  for (const auto& [key, i] : beforeKeys) {
    const auto partner = afterKeys.find(key);
    if (partner != afterKeys.end() && sameDrawing(before[i], after[partner->second]) &&
        sameContext(beforeContexts[i], afterContexts[partner->second])) {
      kept.push_back({i, partner->second});
    }
  }
  for (const Kept& x : kept) {
    for (const Kept& y : kept) {
      if (!(x.before < y.before && x.after > y.after)) continue;
      if (!sameContext(beforeContexts[x.before], beforeContexts[y.before])) continue;
      const OptionalRect bx = before[x.before].bounds();
      const OptionalRect by = before[y.before].bounds();
      if (!bx.present || !by.present) continue;
      const commands::Rect a = commands::normalized(bx.rect);
      const commands::Rect b = commands::normalized(by.rect);
      const commands::Rect overlap{std::max(a.x, b.x), std::max(a.y, b.y),
                                   std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x),
                                   std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y)};
      if (!(overlap.width > 0 && overlap.height > 0)) continue;
      if (!area.present || !inside(overlap, area.rect)) {
        faults << "the overlap of " << describe(before[x.before], x.before) << " and "
               << describe(before[y.before], y.before) << " changed order uncovered\n";
      }
    }
  }
  return faults.str();
}

std::string describeChanges(std::span<const DisplayListChange> changes) {
  std::ostringstream s;
  for (const DisplayListChange& c : changes) {
    s << commands::displayListChangeKindName(c.kind) << " id " << (c.objectId ? std::to_string(*c.objectId) : "-")
      << " old " << (c.oldIndex ? std::to_string(*c.oldIndex) : "-") << " new "
      << (c.newIndex ? std::to_string(*c.newIndex) : "-");
    if (c.bounds.present) {
      s << " (" << c.bounds.rect.x << ", " << c.bounds.rect.y << ", " << c.bounds.rect.width << ", "
        << c.bounds.rect.height << ")";
    }
    s << "\n";
  }
  return s.str();
}

TEST(PaintProperty, DiffCoversEveryCommandThatDrawsDifferently) {
  constexpr uint64_t kTrees = 1500;
  const DesignTokens tokens = tokens::standardTheme();
  std::vector<DisplayListChange> changes(commands::kMaxDisplayListChanges);
  std::vector<DisplayListChange> linearChanges(commands::kMaxDisplayListChanges);
  Painted before;
  Painted after;
  size_t nonEmptyDiffs = 0;
  size_t fullDiffs = 0;
  for (uint64_t seed = 1; seed <= kTrees; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Rng rng{seed * 0x51ed2701u};
    TreeMaker maker{rng, 1, 4 + rng.below(36)};
    const Draft original = maker.make(0);
    Draft changed = original;
    const std::string what = change(changed, rng);
    SCOPED_TRACE(what);

    Arena arena;
    const Widget a = build(original, arena);
    const Widget b = build(changed, arena);
    ASSERT_TRUE(before.paint(a, tokens).has_value());
    ASSERT_TRUE(after.paint(b, tokens).has_value());

    // A tree painted again gives the same list: no entries.
    {
      Painted again;
      ASSERT_TRUE(again.paint(a, tokens).has_value());
      const auto same = commands::DisplayList::diff(before.list().data(), before.list().size(),
                                                    {again.list().data(), again.list().size()}, changes);
      ASSERT_TRUE(same.has_value()) << errorNameText(same.error());
      EXPECT_EQ(same->count, 0u) << describeChanges(same->entries());
    }

    const auto diff = commands::DisplayList::diff(before.list().data(), before.list().size(),
                                                  {after.list().data(), after.list().size()}, changes);
    ASSERT_TRUE(diff.has_value()) << errorNameText(diff.error());
    const std::string faults = uncovered(before.list(), after.list(), diff->entries());
    EXPECT_EQ(faults, "") << describeChanges(diff->entries());

    // Both ways of finding partners give the same entries.
    const auto linear = commands::DisplayList::diff(before.list().data(), before.list().size(),
                                                    {after.list().data(), after.list().size()}, linearChanges,
                                                    commands::DiffSearch::linear);
    ASSERT_TRUE(linear.has_value());
    ASSERT_EQ(linear->count, diff->count);
    EXPECT_EQ(describeChanges(linear->entries()), describeChanges(diff->entries()));

    nonEmptyDiffs += diff->count > 0 ? 1 : 0;
    for (const DisplayListChange& c : diff->entries()) fullDiffs += c.kind == DisplayListChangeKind::full ? 1 : 0;
  }
  // Most changes reach the lists (some fall on widgets that paint nothing),
  // and not every one of them collapses into a full repaint.
  EXPECT_GT(nonEmptyDiffs, kTrees / 2);
  std::printf("%zu of %llu diffs have entries, %zu full entries\n", nonEmptyDiffs,
              static_cast<unsigned long long>(kTrees), fullDiffs);
  EXPECT_LT(fullDiffs, nonEmptyDiffs);
}

// The oracle itself notices damage the diff leaves out: a list that lost a
// command against an empty diff, and a moved command, are reported.
TEST(PaintProperty, OracleReportsUncoveredCommands) {
  commands::FillRect fill{};
  fill.objectId = 17;
  fill.paint = commands::Paint::ofColor({1, 0, 0, 1});
  fill.rect = {0, 0, 10, 10};
  const CanvasCommand first = CanvasCommand::of(fill);
  fill.rect = {20, 0, 10, 10};
  const CanvasCommand moved = CanvasCommand::of(fill);
  const CanvasCommand before[] = {first};
  const CanvasCommand after[] = {moved};
  EXPECT_NE(uncovered(before, {}, {}), "");
  EXPECT_NE(uncovered(before, after, {}), "");
  DisplayListChange partial{17, 0, 0, {{0, 0, 10, 10}, true}, DisplayListChangeKind::changed};
  EXPECT_NE(uncovered(before, after, std::span(&partial, 1)), "");
  DisplayListChange whole{17, 0, 0, {{0, 0, 30, 10}, true}, DisplayListChangeKind::changed};
  EXPECT_EQ(uncovered(before, after, std::span(&whole, 1)), "");
  EXPECT_EQ(uncovered(before, before, {}), "");

  // Two overlapping fills that swap places change their overlap.
  fill.objectId = 33;
  fill.rect = {5, 5, 10, 10};
  const CanvasCommand other = CanvasCommand::of(fill);
  const CanvasCommand ordered[] = {first, other};
  const CanvasCommand swapped[] = {other, first};
  EXPECT_NE(uncovered(ordered, swapped, {}), "");
  DisplayListChange overlap{
      std::nullopt, std::nullopt, std::nullopt, {{5, 5, 5, 5}, true}, DisplayListChangeKind::full};
  EXPECT_EQ(uncovered(ordered, swapped, std::span(&overlap, 1)), "");

  // The same fill under another opacity draws differently.
  const CanvasCommand dimmed[] = {CanvasCommand::of(commands::PushOpacity{0.5f}), first, CanvasCommand::popOpacity()};
  EXPECT_NE(uncovered(before, dimmed, {}), "");
}

// The frame snap rounds and divides four edges at once; each lane must be
// exactly what the scalar step gives, signed zeros, halves, NaN and values
// past 2^23 included (one such lane sends all four through the scalar step).
TEST(DevicePixelLanes, EachLaneIsTheScalarStepBitForBit) {
  using namespace widget_render_snap;
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float specials[] = {0.0f,       -0.0f,   nan,         inf,          -inf,    1e30f, -1e30f,
                            8388607.5f, 8388608, -8388607.5f, 4194303.5f,   0.5f,    -0.5f, 1.5f,
                            -2.5f,      1e-40f,  0.49999997f, -0.49999997f, 3.4e38f, 2.5f};
  std::mt19937 random(11);
  const auto pick = [&]() -> float {
    switch (random() % 4) {
      case 0:
        return specials[random() % std::size(specials)];
      case 1:
        return static_cast<float>(static_cast<int>(random() % 4000) - 2000) / 4.0f;
      default:
        return std::uniform_real_distribution<float>(-5000, 5000)(random);
    }
  };
  const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  const float scales[] = {1, 2, 1.5f, 3, 0.5f, 0.75f, 8};
  for (int round = 0; round < 20000; ++round) {
    const FloatLanes v = {pick(), pick(), pick(), pick()};
    const float s = scales[random() % std::size(scales)];
    const FloatLanes rounded = roundHalfAwayLanes(v);
    const FloatLanes divided = dividedByScaleLanes(v, s, exactReciprocal(s));
    for (int lane = 0; lane < 4; ++lane) {
      ASSERT_EQ(bits(rounded[lane]), bits(roundHalfAway(v[lane]))) << v[lane];
      ASSERT_EQ(bits(divided[lane]), bits(dividedByScale(v[lane], s))) << v[lane] << " / " << s;
    }
  }
}

commands::StrokeRect strokeRect(commands::Rect rect, float width, float radius = 0) {
  commands::StrokeRect s{};
  s.objectId = 77;
  s.stroke.paint = commands::Paint::ofColor(commands::Color{0.1f, 0.2f, 0.3f, 1});
  s.stroke.width = width;
  s.rect = rect;
  s.radii = {radius, radius, radius, radius};
  return s;
}

void expectSameStroke(const commands::StrokeRect& got, const commands::StrokeRect& want) {
  auto same = [](float a, float b) { return std::fabs(a - b) <= 1e-5f || (std::isnan(a) && std::isnan(b)); };
  EXPECT_EQ(got.objectId, want.objectId);
  const commands::Color g = got.stroke.paint.solid, w = want.stroke.paint.solid;
  EXPECT_TRUE(g.r == w.r && g.g == w.g && g.b == w.b && g.a == w.a);
  const float gotValues[] = {got.stroke.width,    got.rect.x,        got.rect.y,         got.rect.width,
                             got.rect.height,     got.radii.topLeft, got.radii.topRight, got.radii.bottomRight,
                             got.radii.bottomLeft};
  const float wantValues[] = {want.stroke.width,    want.rect.x,        want.rect.y,         want.rect.width,
                              want.rect.height,     want.radii.topLeft, want.radii.topRight, want.radii.bottomRight,
                              want.radii.bottomLeft};
  for (size_t i = 0; i < std::size(gotValues); ++i) {
    EXPECT_TRUE(same(gotValues[i], wantValues[i]))
        << "value " << i << ": " << gotValues[i] << " want " << wantValues[i];
  }
}

TEST(SnapHairlineStrokeRect, StrokesOfOneOrTwoDevicePixelsLandOnWholePixels) {
  struct Case {
    const char* what;
    commands::StrokeRect in;
    bool valid;
    float scale;
    commands::StrokeRect want;
  };
  const commands::Rect box{10.2f, 10.2f, 20, 20};
  const Case cases[] = {
      {"1pt at scale 2", strokeRect(box, 1, 4), true, 2, strokeRect({10.5f, 10.5f, 19, 19}, 1, 3.5f)},
      {"1.5pt at scale 2 is three pixels", strokeRect(box, 1.5f), true, 2, strokeRect(box, 1.5f)},
      {"0.6pt at scale 1", strokeRect({3.3f, 4.6f, 10, 5}, 0.6f), true, 1, strokeRect({3.5f, 5.5f, 9, 4}, 1)},
      {"half a pixel rounds up to one", strokeRect({0, 0, 8, 8}, 0.5f), true, 1, strokeRect({0.5f, 0.5f, 7, 7}, 1)},
      {"just under half a pixel", strokeRect({0, 0, 8, 8}, 0.49f), true, 1, strokeRect({0, 0, 8, 8}, 0.49f)},
      {"2.5 pixels rounds to three", strokeRect({0, 0, 8, 8}, 2.5f), true, 1, strokeRect({0, 0, 8, 8}, 2.5f)},
      {"two pixels at scale 1", strokeRect({0.4f, 0, 8, 8}, 2, 0.5f), true, 1, strokeRect({1, 1, 6, 6}, 2, 0)},
      {"negative sizes are normalised", strokeRect({30.2f, 30.2f, -20, -20}, 1), true, 2,
       strokeRect({10.5f, 10.5f, 19, 19}, 1)},
      {"scale not valid", strokeRect(box, 1), false, 2, strokeRect(box, 1)},
      {"scale NaN", strokeRect(box, 1), true, std::numeric_limits<float>::quiet_NaN(), strokeRect(box, 1)},
      {"scale infinite", strokeRect(box, 1), true, std::numeric_limits<float>::infinity(), strokeRect(box, 1)},
      {"scale zero", strokeRect(box, 1), true, 0, strokeRect(box, 1)},
      {"scale negative", strokeRect(box, 1), true, -2, strokeRect(box, 1)},
      {"negative width", strokeRect(box, -1), true, 2, strokeRect(box, -1)},
      {"NaN width", strokeRect(box, std::numeric_limits<float>::quiet_NaN()), true, 2, strokeRect(box, std::numeric_limits<float>::quiet_NaN())},
      {"empty rectangle", strokeRect({5, 5, 0, 10}, 1), true, 1, strokeRect({5, 5, 0, 10}, 1)},
      {"too small for the stroke", strokeRect({5, 5, 0.6f, 10}, 1), true, 1, strokeRect({5, 5, 0.6f, 10}, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameStroke(widget_render_snap::snapHairlineStrokeRect(c.in, c.valid, c.scale), c.want);
  }
}

}  // namespace
}  // namespace vorlin
