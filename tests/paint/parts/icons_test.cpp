// Vector icons: the built-in table and its written-out rows, the lookup by
// name with and without the application's table, and the painter's
// commands (scale, centring, ids, paints, degenerate and hostile
// rectangles, a full writer), also through the icon widget.
#include "vorlin/paint/parts/icons.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vorlin/paint/parts/icon_builder.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin {
namespace {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::CanvasPathVerb;
using commands::Color;
using commands::PathElement;
using commands::Rect;
using icons::IconPaintMode;
using icons::VectorIcon;
using IconKind = CanvasCommandKind;

constexpr float kIconNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kIconInf = std::numeric_limits<float>::infinity();

// A writer over its own command array.
struct IconCanvas {
  std::vector<CanvasCommand> buffer;
  std::unique_ptr<WidgetCommandWriter> writer;

  explicit IconCanvas(size_t capacity = WidgetCommandWriter::kDefaultCommandCapacity)
      : buffer(capacity), writer(std::make_unique<WidgetCommandWriter>(std::span(buffer))) {}
  std::span<const CanvasCommand> commands() const { return writer->written(); }
  std::vector<IconKind> kinds() const {
    std::vector<IconKind> out;
    for (const CanvasCommand& c : commands()) out.push_back(*c.kind());
    return out;
  }
};

const VectorIcon& iconNamed(std::string_view name) {
  const VectorIcon* icon = icons::resolve(name);
  EXPECT_NE(icon, nullptr) << name;
  return icon != nullptr ? *icon : icons::missing();
}

// One run written as move_to / line_to / cubic_to / close, points as pairs.
struct IconPathStep {
  CanvasPathVerb verb;
  std::vector<float> points;
};
using IconRunPath = std::vector<IconPathStep>;

IconRunPath iconLine(std::initializer_list<std::pair<float, float>> pts) {
  IconRunPath p;
  bool first = true;
  for (auto [x, y] : pts) {
    p.push_back({first ? CanvasPathVerb::move_to : CanvasPathVerb::line_to, {x, y}});
    first = false;
  }
  return p;
}

// A circle as the table writes it: four quarter arcs from the rightmost
// point, controls 0.5523 r from the arc ends (rounded to 0.001), closed.
IconRunPath iconCircle(float cx, float cy, float r) {
  const float k = std::round(0.5523f * r * 1000) / 1000;
  return {{CanvasPathVerb::move_to, {cx + r, cy}},
          {CanvasPathVerb::cubic_to, {cx + r, cy + k, cx + k, cy + r, cx, cy + r}},
          {CanvasPathVerb::cubic_to, {cx - k, cy + r, cx - r, cy + k, cx - r, cy}},
          {CanvasPathVerb::cubic_to, {cx - r, cy - k, cx - k, cy - r, cx, cy - r}},
          {CanvasPathVerb::cubic_to, {cx + k, cy - r, cx + r, cy - k, cx + r, cy}},
          {CanvasPathVerb::close, {}}};
}

void expectIconRunsAre(const VectorIcon& icon, const std::vector<IconRunPath>& runs, std::string_view name) {
  SCOPED_TRACE(std::string(name));
  ASSERT_EQ(icon.runs.size(), runs.size());
  for (size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    const auto& run = icon.runs[r];
    ASSERT_EQ(run.count, runs[r].size());
    for (size_t i = 0; i < runs[r].size(); ++i) {
      const PathElement& e = icon.elements[run.first + i];
      EXPECT_EQ(e.verb, runs[r][i].verb) << "element " << i;
      const commands::Point pts[3] = {e.p0, e.p1, e.p2};
      for (size_t p = 0; p < runs[r][i].points.size() / 2; ++p) {
        EXPECT_NEAR(pts[p].x, runs[r][i].points[2 * p], 2e-4) << "element " << i << " point " << p;
        EXPECT_NEAR(pts[p].y, runs[r][i].points[2 * p + 1], 2e-4) << "element " << i << " point " << p;
      }
    }
  }
}

// The table: 50 names in order, each a 24-unit outline of round-capped
// strokes of width 2 in the painter's colour, runs inside the elements and
// each starting with a move.
TEST(VectorIcons, BuiltInTableIsFiftyOutlinesInNameOrder) {
  const std::vector<std::string> names = {"alert",
                                          "archive",
                                          "arrow-down",
                                          "arrow-right",
                                          "arrow-up",
                                          "check",
                                          "check-circle",
                                          "chevron-down",
                                          "chevron-left",
                                          "chevron-right",
                                          "chevron-up",
                                          "circle-dot",
                                          "clock",
                                          "copy",
                                          "download",
                                          "edit",
                                          "ellipsis",
                                          "external-link",
                                          "eye",
                                          "file-text",
                                          "folder",
                                          "folder-open",
                                          "git-branch",
                                          "git-merge",
                                          "git-pull-request",
                                          "info",
                                          "menu",
                                          "moon",
                                          "music",
                                          "panel-left",
                                          "panel-right",
                                          "pause",
                                          "play",
                                          "plus",
                                          "refresh-cw",
                                          "repeat",
                                          "save",
                                          "search",
                                          "send",
                                          "settings",
                                          "shuffle",
                                          "skip-back",
                                          "skip-forward",
                                          "sun",
                                          "terminal",
                                          "trash",
                                          "volume",
                                          "wrench",
                                          "x",
                                          "x-circle"};
  const auto table = icons::entries();
  ASSERT_EQ(table.size(), 50u);
  size_t mostRuns = 0;
  std::string most;
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(table[i].name, names[i]);
    EXPECT_EQ(icons::resolve(names[i]), table[i].icon);
    const VectorIcon& icon = *table[i].icon;
    EXPECT_EQ(icon.viewBox.x, 0);
    EXPECT_EQ(icon.viewBox.y, 0);
    EXPECT_EQ(icon.viewBox.width, 24);
    EXPECT_EQ(icon.viewBox.height, 24);
    ASSERT_FALSE(icon.runs.empty());
    uint64_t next = 0;
    for (const auto& run : icon.runs) {
      EXPECT_EQ(run.fillMode, IconPaintMode::none);
      EXPECT_EQ(run.strokeMode, IconPaintMode::current);
      EXPECT_EQ(run.strokeWidth, 2);
      EXPECT_EQ(run.roundCap, 1);
      EXPECT_EQ(run.first, next) << "runs cover the elements in order";
      ASSERT_GT(run.count, 1u);
      ASSERT_LE(run.first + run.count, icon.elements.size());
      EXPECT_EQ(icon.elements[run.first].verb, CanvasPathVerb::move_to);
      next = run.first + run.count;
    }
    EXPECT_EQ(next, icon.elements.size());
    if (icon.runs.size() > mostRuns) {
      mostRuns = icon.runs.size();
      most = names[i];
    }
  }
  EXPECT_EQ(most, "settings");
  EXPECT_EQ(mostRuns, 10u);
}

// The rows written out in full, element by element.
TEST(VectorIcons, WrittenOutRowsMatchTheirGeometry) {
  struct Row {
    const char* name;
    std::vector<IconRunPath> runs;
  };
  std::vector<IconRunPath> settings = {iconCircle(12, 12, 6.8f), iconCircle(12, 12, 2.6f)};
  for (auto [a, b, c, d] : std::initializer_list<std::array<float, 4>>{{18.8f, 12, 21.4f, 12},
                                                                       {16.81f, 16.81f, 18.65f, 18.65f},
                                                                       {12, 18.8f, 12, 21.4f},
                                                                       {7.19f, 16.81f, 5.35f, 18.65f},
                                                                       {5.2f, 12, 2.6f, 12},
                                                                       {7.19f, 7.19f, 5.35f, 5.35f},
                                                                       {12, 5.2f, 12, 2.6f},
                                                                       {16.81f, 7.19f, 18.65f, 5.35f}}) {
    settings.push_back(iconLine({{a, b}, {c, d}}));
  }
  const std::vector<Row> rows = {
      {"x", {iconLine({{6, 6}, {18, 18}}), iconLine({{18, 6}, {6, 18}})}},
      {"check", {iconLine({{5, 13}, {10, 18}, {19, 7}})}},
      {"chevron-down", {iconLine({{6, 9.5f}, {12, 15.5f}, {18, 9.5f}})}},
      {"arrow-down", {iconLine({{12, 4.5f}, {12, 19.5f}}), iconLine({{5.5f, 13}, {12, 19.5f}, {18.5f, 13}})}},
      {"alert", {iconCircle(12, 12, 9), iconLine({{12, 7.5f}, {12, 13}}), iconLine({{12, 16.4f}, {12, 16.41f}})}},
      {"search", {iconCircle(11, 11, 7), iconLine({{16.2f, 16.2f}, {21, 21}})}},
      {"settings", settings},
  };
  for (const Row& row : rows) expectIconRunsAre(iconNamed(row.name), row.runs, row.name);
  // The search circle's first control point: 3.866 below its start.
  EXPECT_FLOAT_EQ(iconNamed("search").elements[1].p0.y, 11 + 3.866f);
  expectIconRunsAre(icons::missing(), {iconCircle(12, 12, 9), iconLine({{5.64f, 5.64f}, {18.36f, 18.36f}})}, "missing");
  EXPECT_EQ(icons::missing().runs[0].strokeMode, IconPaintMode::current);
  EXPECT_EQ(icons::missing().runs[1].strokeWidth, 2);
}

// The application's table for these tests: a filled square and a filled
// bar, in a 10-unit and a 40 × 10 box.
constexpr auto kIconTestSquare = icons::build::pack([] {
  icons::build::Builder b;
  b.filled().run().m(0, 0).l({{10, 0}, {10, 10}, {0, 10}}).z();
  return b;
});
constexpr auto kIconTestBar = icons::build::pack([] {
  icons::build::Builder b;
  b.filled().run().m(0, 0).l({{40, 0}, {40, 10}, {0, 10}}).z();
  return b;
});
constexpr VectorIcon kIconTestLogo = kIconTestSquare.icon({0, 0, 10, 10});
constexpr VectorIcon kIconTestLogotype = kIconTestBar.icon({0, 0, 40, 10});
constexpr icons::IconEntry kIconTestAppTable[] = {
    {"logo", &kIconTestLogo}, {"logotype", &kIconTestLogotype}, {"extra", &kIconTestLogo}};

// Lookup before and after the application installs its table (one test:
// the flag is process-wide and never cleared).
TEST(VectorIcons, ResolveByNameWithAndWithoutTheAppTable) {
  const VectorIcon* search = icons::resolve("search");
  ASSERT_NE(search, nullptr);
  struct Case {
    const char* name;
    const VectorIcon* before;
    const VectorIcon* after;
  };
  const Case cases[] = {
      {"search", search, search},
      {"app:logo", nullptr, &kIconTestLogo},
      {"app:logotype", nullptr, &kIconTestLogotype},
      {"logo", nullptr, &kIconTestLogo},
      {"logotype", nullptr, &kIconTestLogotype},
      {"app:search", nullptr, nullptr},  // the prefix looks only in the app's table
      {"app:", nullptr, nullptr},        // 4 bytes: an ordinary name
      {"", nullptr, nullptr},
      {"app:app:logo", nullptr, nullptr},
      {"app:logo ", nullptr, nullptr},
      {"App:logo", nullptr, nullptr},
      {"Logo", nullptr, nullptr},
      {"Search", nullptr, nullptr},
      {"searc", nullptr, nullptr},
      // One byte off a built-in name, at each length the key loads differently.
      {"x-", nullptr, nullptr},
      {"cloc", nullptr, nullptr},
      {"clocj", nullptr, nullptr},
      {"dlock", nullptr, nullptr},
      {"clocK", nullptr, nullptr},
      {"x-circlf", nullptr, nullptr},
      {"chevron-dowo", nullptr, nullptr},
      {"extra", nullptr, nullptr},  // only the app's two names are looked up
      {"app:extra", nullptr, nullptr},
  };
  ASSERT_FALSE(icons::appEntriesInstalled());
  for (const Case& c : cases) EXPECT_EQ(icons::resolve(c.name), c.before) << "before: " << c.name;
  EXPECT_EQ(icons::resolve(std::string_view("search\0", 7)), nullptr);

  EXPECT_TRUE(icons::installAppEntries(kIconTestAppTable));
  ASSERT_TRUE(icons::appEntriesInstalled());
  for (const Case& c : cases) EXPECT_EQ(icons::resolve(c.name), c.after) << "after: " << c.name;

  // A second table changes nothing; the flag stays.
  constexpr icons::IconEntry other[] = {{"logo", &kIconTestLogotype}};
  EXPECT_FALSE(icons::installAppEntries(other));
  EXPECT_TRUE(icons::appEntriesInstalled());
  EXPECT_EQ(icons::resolve("app:logo"), &kIconTestLogo);

  // The app's filled runs take the painter's colour.
  IconCanvas canvas;
  ASSERT_TRUE(widget_render_controls::emitVectorIcon(*canvas.writer, 3, 0, {0, 0, 80, 20}, {0, 1, 0, 1},
                                                     *icons::resolve("app:logotype")));
  ASSERT_EQ(canvas.kinds(), (std::vector<IconKind>{IconKind::transform, IconKind::fill_path, IconKind::transform}));
  EXPECT_EQ(canvas.commands()[1].fillPath.paint.solid.g, 1);
  EXPECT_EQ(canvas.commands()[1].fillPath.objectId, widget_render_controls::vectorIconObjectId(3, 0, 0, false));
  EXPECT_EQ(canvas.commands()[0].transform.matrix.a, 2);
}

// Rectangles: scale from the tighter axis, centred, the inverse after;
// degenerate and non-finite rectangles write nothing.
TEST(VectorIcons, PainterScalesCentresOrWritesNothing) {
  struct Case {
    const char* what;
    Rect rect;
    bool draws;
    float s, tx, ty;
  };
  const Case cases[] = {
      {"24 x 24", {10, 20, 24, 24}, true, 1, 10, 20},
      {"24 x 48 centred vertically", {10, 20, 24, 48}, true, 1, 10, 32},
      {"48 x 24 centred horizontally", {10, 20, 48, 24}, true, 1, 22, 20},
      {"negative extents normalised", {34, 44, -24, -24}, true, 1, 10, 20},
      {"twice the grid", {0, 0, 48, 48}, true, 2, 0, 0},
      {"NaN width: no finite translation", {0, 0, kIconNaN, 12}, false, 0, 0, 0},
      {"width 0", {10, 20, 0, 24}, false, 0, 0, 0},
      {"height 0", {10, 20, 24, 0}, false, 0, 0, 0},
      {"0.02 square: scale squared below 1e-6", {5, 5, 0.02f, 0.02f}, false, 0, 0, 0},
      {"0.03 square: scale squared above 1e-6", {0, 0, 0.03f, 0.03f}, true, 0.00125f, 0, 0},
      {"NaN origin", {kIconNaN, 0, 24, 24}, false, 0, 0, 0},
      {"NaN size", {0, 0, kIconNaN, kIconNaN}, false, 0, 0, 0},
      {"infinite width", {0, 0, kIconInf, 24}, false, 0, 0, 0},
      {"infinite size", {0, 0, kIconInf, kIconInf}, false, 0, 0, 0},
      {"minus infinite size", {0, 0, -kIconInf, -kIconInf}, false, 0, 0, 0},
      {"infinite origin", {-kIconInf, 0, 24, 24}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IconCanvas canvas;
    ASSERT_TRUE(widget_render_controls::emitVectorIcon(*canvas.writer, 1, 0, c.rect, {1, 1, 1, 1}, iconNamed("check")));
    if (!c.draws) {
      EXPECT_TRUE(canvas.commands().empty());
      continue;
    }
    ASSERT_EQ(canvas.kinds(), (std::vector<IconKind>{IconKind::transform, IconKind::stroke_path, IconKind::transform}));
    const auto& m = canvas.commands()[0].transform.matrix;
    EXPECT_FLOAT_EQ(m.a, c.s);
    EXPECT_EQ(m.b, 0);
    EXPECT_EQ(m.c, 0);
    EXPECT_FLOAT_EQ(m.d, c.s);
    EXPECT_NEAR(m.tx, c.tx, 1e-5);
    EXPECT_NEAR(m.ty, c.ty, 1e-5);
    const auto& inv = canvas.commands()[2].transform.matrix;
    EXPECT_FLOAT_EQ(inv.a, 1 / m.a);
    EXPECT_FLOAT_EQ(inv.d, 1 / m.d);
    EXPECT_FLOAT_EQ(inv.tx, -m.tx / m.a);
    EXPECT_FLOAT_EQ(inv.ty, -m.ty / m.d);
  }
}

// "settings": transform, ten strokes, inverse; run i strokes with the id
// vectorIconObjectId(widget, first slot, i, stroke), all ten apart and none
// of them an id of a widget slot (this widget's or a neighbour's); the
// paths point into the icon's own elements; widget id 0 gives id 0
// throughout.
TEST(VectorIcons, SettingsStrokesTakeIdsApartFromEveryWidgetSlot) {
  const VectorIcon& settings = iconNamed("settings");
  for (const uint64_t widgetId : {uint64_t{7}, uint64_t{0}}) {
    SCOPED_TRACE(widgetId);
    IconCanvas canvas;
    const Color ink{0.25f, 0.5f, 0.75f, 1};
    ASSERT_TRUE(widget_render_controls::emitVectorIcon(*canvas.writer, widgetId, 3, {0, 0, 24, 24}, ink, settings));
    std::vector<IconKind> want{IconKind::transform};
    want.insert(want.end(), 10, IconKind::stroke_path);
    want.push_back(IconKind::transform);
    ASSERT_EQ(canvas.kinds(), want);
    std::set<uint64_t> ids;
    for (size_t i = 0; i < 10; ++i) {
      const auto& s = canvas.commands()[1 + i].strokePath;
      EXPECT_EQ(s.objectId, widget_render_controls::vectorIconObjectId(widgetId, 3, i, true)) << i;
      if (widgetId == 0) {
        EXPECT_EQ(s.objectId, 0u) << i;
      }
      EXPECT_EQ(s.elements, settings.elements.data() + settings.runs[i].first);
      EXPECT_EQ(s.elementCount, settings.runs[i].count);
      EXPECT_EQ(s.stroke.width, 2);
      EXPECT_TRUE(s.roundCap);
      EXPECT_EQ(s.stroke.paint.solid.b, ink.b);
      ids.insert(s.objectId);
    }
    if (widgetId == 0) continue;
    EXPECT_EQ(ids.size(), 10u);
    for (uint64_t neighbour = widgetId - 2; neighbour <= widgetId + 2; ++neighbour) {
      for (uint64_t slot = 0; slot < 16; ++slot) {
        EXPECT_FALSE(ids.contains(widget_render::widgetObjectId(neighbour, slot))) << neighbour << " " << slot;
      }
    }
  }
  // The id names the first slot, the run and the part apart: the fill and
  // the stroke of a run, the same run from two first slots, and run i from
  // slot s and run i - 1 from slot s + 2 (which counted on from the slot
  // would meet) all differ.
  const uint64_t a = widget_render_controls::vectorIconObjectId(9, 3, 1, false);
  EXPECT_NE(a, widget_render_controls::vectorIconObjectId(9, 3, 1, true));
  EXPECT_NE(a, widget_render_controls::vectorIconObjectId(9, 4, 1, false));
  EXPECT_NE(a, widget_render_controls::vectorIconObjectId(9, 5, 0, false));
  EXPECT_NE(a, widget_render_controls::vectorIconObjectId(10, 3, 1, false));
  EXPECT_NE(a, 0u);
}

// Paint modes: own colours, current colour, a stroke of width 0 and mode 0
// runs; fill before stroke, each with the id of its run and part.
TEST(VectorIcons, RunsFillThenStrokeByTheirModes) {
  static constexpr PathElement elements[] = {
      {{0, 0}, {0, 0}, {0, 0}, CanvasPathVerb::move_to},
      {{10, 0}, {0, 0}, {0, 0}, CanvasPathVerb::line_to},
      {{10, 10}, {0, 0}, {0, 0}, CanvasPathVerb::line_to},
      {{0, 0}, {0, 0}, {0, 0}, CanvasPathVerb::close},
  };
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, ink{0, 1, 0, 0.5f};
  static constexpr Color kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};
  static constexpr icons::VectorIconRun runs[] = {
      {0, 4, kRed, IconPaintMode::own, kBlue, IconPaintMode::own, 1.5f, 0},       // fill and stroke, own
      {0, 4, kRed, IconPaintMode::current, kBlue, IconPaintMode::current, 0, 1},  // fill only: width 0
      {0, 4, kRed, IconPaintMode::none, kBlue, IconPaintMode::none, 3, 1},        // nothing
      {0, 4, kRed, IconPaintMode::none, kBlue, IconPaintMode::current, 3, 1},     // stroke only
  };
  const VectorIcon icon{elements, runs, {0, 0, 10, 10}};
  IconCanvas canvas;
  ASSERT_TRUE(widget_render_controls::emitVectorIcon(*canvas.writer, 2, 5, {0, 0, 20, 20}, ink, icon));
  ASSERT_EQ(canvas.kinds(), (std::vector<IconKind>{IconKind::transform, IconKind::fill_path, IconKind::stroke_path,
                                                   IconKind::fill_path, IconKind::stroke_path, IconKind::transform}));
  const auto c = canvas.commands();
  const auto id = [](uint64_t run, bool stroke) {
    return widget_render_controls::vectorIconObjectId(2, 5, run, stroke);
  };
  EXPECT_EQ(c[1].fillPath.objectId, id(0, false));
  EXPECT_EQ(c[1].fillPath.paint.solid.r, red.r);
  EXPECT_EQ(c[2].strokePath.objectId, id(0, true));
  EXPECT_EQ(c[2].strokePath.stroke.paint.solid.b, blue.b);
  EXPECT_EQ(c[2].strokePath.stroke.width, 1.5f);
  EXPECT_FALSE(c[2].strokePath.roundCap);
  EXPECT_EQ(c[3].fillPath.objectId, id(1, false));
  EXPECT_EQ(c[3].fillPath.paint.solid.a, ink.a);
  EXPECT_EQ(c[4].strokePath.objectId, id(3, true));
  EXPECT_EQ(c[4].strokePath.stroke.paint.solid.g, ink.g);
  EXPECT_EQ(c[0].transform.matrix.a, 2);
}

// A full writer: DisplayListFull, what fitted stays.
TEST(VectorIcons, FullWriterFailsKeepingWhatFitted) {
  for (const size_t capacity : {size_t{0}, size_t{1}, size_t{3}, size_t{11}}) {
    SCOPED_TRACE(capacity);
    IconCanvas canvas(capacity);
    const Status s = widget_render_controls::emitVectorIcon(*canvas.writer, 1, 0, {0, 0, 24, 24}, {1, 1, 1, 1},
                                                            iconNamed("settings"));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
    EXPECT_EQ(canvas.commands().size(), capacity);
  }
  IconCanvas exact(12);
  EXPECT_TRUE(
      widget_render_controls::emitVectorIcon(*exact.writer, 1, 0, {0, 0, 24, 24}, {1, 1, 1, 1}, iconNamed("settings")));
}

// The icon widget through the traversal: its name resolved into its frame
// in its text colour (the theme's text colour without one), its commands'
// ids those of first slot 1; an unknown name draws the missing icon, and no name
// (nor text) draws nothing.
TEST(VectorIcons, IconWidgetDrawsItsNamedIconInItsFrame) {
  struct Case {
    const char* name;
    std::optional<Color> colour;
    size_t strokes;
  };
  const Case cases[] = {{"x", Color{1, 0, 0, 1}, 2},
                        {"settings", std::nullopt, 10},
                        {"no-such-icon", std::nullopt, 2},
                        {"", Color{0, 0, 1, 1}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LayoutRun run;
    Widget icon = test::ofKind(WidgetKind::icon);
    icon.id = 4;
    icon.icon = c.name;
    icon.textColor = c.colour;
    icon.frame = {0, 0, 24, 48};
    const std::vector<Widget> children{icon};
    Widget root = test::withChildren(WidgetKind::column, children);
    root.id = 1;
    for (float& p : root.padding) p = 10;
    ASSERT_TRUE(run.run(root, {0, 0, 200, 200}));
    IconCanvas canvas;
    ASSERT_TRUE(widget_render::emitWidgetLayoutWithState(*canvas.writer, std::span(run.nodes.data(), run.count()),
                                                         run.tokens, WidgetRenderState{}));
    if (c.strokes == 0) {
      EXPECT_TRUE(canvas.commands().empty());
      continue;
    }
    std::vector<IconKind> want{IconKind::transform};
    want.insert(want.end(), c.strokes, IconKind::stroke_path);
    want.push_back(IconKind::transform);
    ASSERT_EQ(canvas.kinds(), want);
    const Rect frame = run.frame(1);
    const auto& m = canvas.commands()[0].transform.matrix;
    const float s = std::fmin(frame.width, frame.height) / 24;
    EXPECT_FLOAT_EQ(m.a, s);
    EXPECT_FLOAT_EQ(m.tx, frame.x + (frame.width - 24 * s) / 2);
    EXPECT_FLOAT_EQ(m.ty, frame.y + (frame.height - 24 * s) / 2);
    const Color want4 = tokens::colorTokenValue(run.tokens.colors, 4);
    const Color got = canvas.commands()[1].strokePath.stroke.paint.solid;
    const Color expected = c.colour ? *c.colour : want4;
    EXPECT_EQ(got.r, expected.r);
    EXPECT_EQ(got.g, expected.g);
    EXPECT_EQ(got.b, expected.b);
    EXPECT_EQ(got.a, expected.a);
    EXPECT_EQ(canvas.commands()[1].strokePath.objectId, widget_render_controls::vectorIconObjectId(4, 1, 0, true));
    if (c.strokes == 2 && std::string_view(c.name) != "x") {
      EXPECT_EQ(canvas.commands()[1].strokePath.elements, icons::missing().elements.data());
    }
  }
}

// Every kind that paints an icon, among neighbours with consecutive ids: a
// row of a button (id n - 2), three widgets of the kind (n - 1, n, n + 1)
// and another button (n + 2), painted through the traversal with the middle
// one hovered and showing focus. Kinds that carry an icon of their own do
// so with each built-in icon in turn (and a name that resolves to none, the
// missing icon); the others paint their fixed icons. The display-list diff,
// which refuses a list that repeats an id, must pair the list with itself,
// and the icons must have been painted.
TEST(VectorIcons, KindsWithIconsKeepTheirIdsFromTheirNeighbours) {
  struct KindCase {
    const char* what;
    WidgetKind kind;
    bool carriesIcon;
    void (*dress)(Widget&);
    uint8_t tabStyle = 0;
  };
  const auto none = [](Widget&) {};
  const KindCase kinds[] = {
      {"button", WidgetKind::button, true, [](Widget& w) { w.text = "Label"; }},
      {"trailing icon button", WidgetKind::button, true,
       [](Widget& w) {
         w.text = "Label";
         w.iconTrailing = 1;
       }},
      {"icon-only button", WidgetKind::button, true, none},
      {"toggle button", WidgetKind::toggle_button, true, [](Widget& w) { w.text = "On"; }},
      {"toggle icon button", WidgetKind::toggle_icon_button, true, none},
      {"icon button", WidgetKind::icon_button, true, none},
      {"icon", WidgetKind::icon, true, none},
      {"badge", WidgetKind::badge, true, [](Widget& w) { w.text = "3"; }},
      {"list item", WidgetKind::list_item, true, [](Widget& w) { w.text = "Row"; }},
      {"selected menu item", WidgetKind::menu_item, true,
       [](Widget& w) {
         w.text = "Item";
         w.selected = 1;
       }},
      {"tab segment", WidgetKind::segmented_control, true,
       [](Widget& w) {
         w.text = "Tab";
         w.selected = 1;
       },
       1},
      {"search field with text", WidgetKind::search_field, false, [](Widget& w) { w.text = "abc"; }},
      {"combo box", WidgetKind::combo_box, false, [](Widget& w) { w.text = "abc"; }},
      {"select", WidgetKind::select, false, [](Widget& w) { w.text = "Choice"; }},
      {"accordion", WidgetKind::accordion, false, [](Widget& w) { w.text = "Section"; }},
      {"alert", WidgetKind::alert, false, [](Widget& w) { w.text = "Note"; }},
      {"destructive alert", WidgetKind::alert, false,
       [](Widget& w) {
         w.text = "Failed";
         w.variant = 5;
       }},
  };
  std::vector<std::string_view> names;
  for (const icons::IconEntry& e : icons::entries()) names.push_back(e.name);
  names.push_back("no-such-icon");

  constexpr uint64_t n = 20;
  std::vector<commands::DisplayListChange> changes(commands::kMaxDisplayListChanges);
  for (const KindCase& k : kinds) {
    for (const std::string_view name : k.carriesIcon ? names : std::vector<std::string_view>{""}) {
      SCOPED_TRACE(std::string(k.what) + " " + std::string(name));
      std::vector<Widget> children;
      for (uint64_t id = n - 2; id <= n + 2; ++id) {
        const bool neighbour = id == n - 2 || id == n + 2;
        Widget w = test::ofKind(neighbour ? WidgetKind::button : k.kind);
        w.id = id;
        w.frame = {0, 0, 150, 36};
        if (neighbour) {
          w.text = "Go";
        } else {
          k.dress(w);
          w.icon = name;
        }
        children.push_back(w);
      }
      Widget root = test::withChildren(WidgetKind::row, children);
      root.id = 1;
      test::LayoutRun run;
      run.tokens.tabStyle = k.tabStyle;
      ASSERT_TRUE(run.run(root, {0, 0, 800, 60}));
      WidgetRenderState state;
      state.viewFocused = 1;
      state.focused = n;
      state.focusVisible = n;
      state.hovered = n;
      IconCanvas canvas;
      ASSERT_TRUE(widget_render::emitWidgetLayoutWithState(*canvas.writer, std::span(run.nodes.data(), run.count()),
                                                           run.tokens, state));
      const std::span<const CanvasCommand> list = canvas.commands();
      const auto same = commands::DisplayList::diff(list.data(), list.size(), {list.data(), list.size()}, changes);
      if (!same) {
        ADD_FAILURE() << errorNameText(same.error());
        continue;
      }
      EXPECT_EQ(same->count, 0u);

      size_t strokes = 0;
      for (const CanvasCommand& c : list) strokes += c.is(IconKind::stroke_path) ? 1 : 0;
      const VectorIcon* icon = icons::resolve(name);
      const size_t runs = icon != nullptr ? icon->runs.size() : k.carriesIcon ? icons::missing().runs.size() : 1;
      EXPECT_GE(strokes, 3 * runs);
    }
  }
}

}  // namespace
}  // namespace vorlin
