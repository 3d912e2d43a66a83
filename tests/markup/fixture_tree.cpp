// markup-fixture-tree: builds a markup fixture compiled at build time for a
// fixture model and prints its element nodes in pre-order, then whether the
// tree finalises. The markup compiler's process tests compare the lines
// with the fixture's expected ones.
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "vorlin/app/finalize.hpp"
#include "wrenly/core/text.hpp"
#include "wrenly/main/input_msgs.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main {

// The term is a view that owns no characters, so whatever text it points at must outlive the row;
// the model's rows use string literals.
struct FixtureRow {
  int64_t index;
  std::string_view term;
};

// Fields and methods of every type the markup reads.
struct FixtureModel {
  bool on = true;
  bool off = false;
  int64_t count = 3;
  int64_t big = 1234567;
  float fraction = 0.25f;
  std::string_view name = "Wrenly";
  core::text::Text<32> draft{};
  FixtureRow rows[3] = {{0, "Wrenly"}, {1, "Zudor"}, {2, "Vorlin"}};
  // Sets the length of the span from termRows(), so it must not exceed the 3 entries of rows.
  // Setting it to 0 gives an empty list without touching the array.
  size_t rowCount = 3;
  float levels[4] = {0, 0.5f, 1, 0.25f};

  [[nodiscard]] std::span<const FixtureRow> termRows() const noexcept { return {rows, rowCount}; }
  [[nodiscard]] std::string_view greeting() const noexcept { return "hello"; }
  [[nodiscard]] std::span<const float> noLevels() const noexcept { return {}; }
  // The span points at the static kNan rather than a local, so it stays valid after the call
  // returns.
  [[nodiscard]] std::span<const float> nanLevels() const noexcept { return {&kNan, 1}; }
  static constexpr float kNan = __builtin_nanf("");
};

}  // namespace wrenly::main

#include "tests/fixtures/markup/built/attributes.markup.hpp"
#include "tests/fixtures/markup/built/constructs.markup.hpp"
#include "tests/fixtures/markup/built/failing.markup.hpp"

namespace {

using namespace wrenly::main;
using Node = vorlin::ui::ElementNode<Msg>;

// Keeps each node on one output line: a newline becomes a backslash and an n, and quotes and
// backslashes gain a backslash. Other characters pass through unchanged.
std::string escaped(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// With %g a float keeps at most six significant digits and drops trailing zeros: 0.25 prints as
// 0.25 and 1234567 as 1.23457e+06. Expected lines must use this form.
std::string number(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

// The prefix keeps kinds apart, so index 1 and integer 1 print as index:1 and int:1.
std::string keyText(const vorlin::ui::WidgetKey& k) {
  switch (k.kind) {
    case vorlin::ui::WidgetKeyKind::index:
      return "index:" + std::to_string(k.value);
    case vorlin::ui::WidgetKeyKind::integer:
      // The cast makes the key print as a signed number.
      return "int:" + std::to_string(static_cast<int64_t>(k.value));
    case vorlin::ui::WidgetKeyKind::string: {
      std::string s = "str:";
      // The separator byte 0x1f is invisible in a terminal or diff, so it is spelled out as four
      // visible characters.
      for (const char c : k.text) s += c == '\x1f' ? std::string("\\x1f") : std::string(1, c);
      return s;
    }
  }
  // Reached only when the kind matches none of the cases above.
  return "?";
}

// A zero index is left out: index 2 adds ":2", while index 0 gives the bare tag name.
std::string msgText(const Msg& m) {
  std::string s(msgTagName(m.tag));
  if (m.index != 0) s += ":" + std::to_string(m.index);
  return s;
}

// Appends only fields that differ from their empty or zero state, in a fixed order that the
// expected lines depend on. NaN compares unequal to 0, so a NaN field is still printed.
void print(const Node& n, int depth) {
  const vorlin::Widget& w = n.widget;
  std::string line = std::to_string(depth) + " " + std::string(vorlin::widgetKindName(w.kind));
  if (n.key) line += " key=" + keyText(*n.key);
  if (!w.text.empty()) line += " text=" + escaped(w.text);
  if (!w.accessibilityLabel.empty()) line += " label=" + escaped(w.accessibilityLabel);
  if (!w.icon.empty()) line += " icon=" + escaped(w.icon);
  if (!w.placeholder.empty()) line += " placeholder=" + escaped(w.placeholder);
  if (w.gap != 0) line += " gap=" + number(w.gap);
  if (w.padding[0] != 0) line += " padding=" + number(w.padding[0]);
  if (w.grow != 0) line += " grow=" + number(w.grow);
  if (w.minWidth != 0) line += " min-width=" + number(w.minWidth);
  if (w.maxWidth != 0) line += " max-width=" + number(w.maxWidth);
  if (w.minHeight != 0) line += " min-height=" + number(w.minHeight);
  if (w.mainAlign != 0) line += " main=" + std::to_string(w.mainAlign);
  if (w.crossAlign != 0) line += " cross=" + std::to_string(w.crossAlign);
  if (w.size != 0) line += " size=" + std::to_string(w.size);
  if (w.variant != 0) line += " variant=" + std::to_string(w.variant);
  if (w.selected != 0) line += " selected";
  if (w.disabled != 0) line += " disabled";
  if (w.value != 0) line += " value=" + number(w.value);
  if (w.textOverflow != 0) line += " clip";
  // Tests presence before value, so an explicit false prints wrap=false while an unset wrap prints
  // nothing.
  if (n.wrap) line += std::string(" wrap=") + (*n.wrap ? "true" : "false");
  if (n.styleTokens.background.set) line += " bg=" + std::to_string(n.styleTokens.background.id);
  if (n.styleTokens.foreground.set) line += " fg=" + std::to_string(n.styleTokens.foreground.id);
  if (n.styleTokens.radius) line += " radius=" + std::to_string(*n.styleTokens.radius);
  for (const vorlin::TextSpan& s : w.spans) {
    line += " span(" + escaped(s.text) + (s.mono ? " mono" : "") + (s.weight != 0 ? " weight=" : "") +
            (s.weight != 0 ? std::to_string(s.weight) : "") + ")";
  }
  for (const vorlin::ChartSeries& s : w.chartSeries) {
    line += " series(kind=" + std::to_string(s.kind) + " color=" + std::to_string(s.color) + " values=";
    // The comma goes before every value but the first: 0, 0.5, 1, 0.25 prints as 0,0.5,1,0.25.
    for (size_t i = 0; i < s.values.size(); ++i) line += (i ? "," : "") + number(s.values[i]);
    line += ")";
  }
  // The bound is optional, so a bound of 0 is printed too.
  if (w.chartYMin) line += " y-min=" + number(*w.chartYMin);
  if (w.chartYMax) line += " y-max=" + number(*w.chartYMax);
  using K = vorlin::ui::HandlerKind;
  if (const Msg* m = n.handlers.message(K::press)) line += " press=" + msgText(*m);
  if (const Msg* m = n.handlers.message(K::toggle)) line += " toggle=" + msgText(*m);
  if (const Msg* m = n.handlers.message(K::submit)) line += " submit=" + msgText(*m);
  // Calls the handler with a value-initialised argument just to learn which tag it produces.
  if (n.handlers.onInput != nullptr) line += " input=" + std::string(msgTagName(n.handlers.onInput({}).tag));
  std::printf("%s\n", line.c_str());
  // Recursing after the node's own line is written is what gives pre-order.
  for (const Node& c : n.children) print(c, depth + 1);
}

template <class Markup>
int show(const FixtureModel& model) {
  // Declared before the builder that refers to it, so it is destroyed after both the builder and
  // the root node.
  vorlin::ui::Arena arena;
  vorlin::ui::Ui builder(arena);
  const Node root = Markup::build(builder, model);
  // Printed before finalising, so the node lines appear even when finalising fails.
  print(root, 0);
  vorlin::tokens::DesignTokens tokens;
  const auto tree = vorlin::ui::finalizeWithTokens(builder, root, tokens);
  if (tree) {
    std::printf("finalised\n");
  } else {
    // The name is printed by explicit length, since a view need not end in a null; the precision
    // argument must be an int.
    std::printf("error %.*s\n", int(vorlin::errorNameText(tree.error()).size()),
                vorlin::errorNameText(tree.error()).data());
  }
  // A finalise error is part of the compared output, so it still exits with 0; main returns 2 for
  // bad arguments.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: markup-fixture-tree attributes|constructs|failing [empty]\n");
    return 2;
  }
  FixtureModel model;
  model.draft.set("draft text");
  // Empties the list, count and name and turns the flag off; draft, fraction, big and levels keep
  // their values. Any other second argument is ignored.
  if (argc > 2 && std::string_view(argv[2]) == "empty") {
    model.rowCount = 0;
    model.count = 0;
    model.name = {};
    model.on = false;
  }
  const std::string_view which = argv[1];
  // Each fixture is a separate type, so the name given at run time has to select a template
  // instantiation here.
  if (which == "attributes") return show<AttributesMarkup>(model);
  if (which == "constructs") return show<ConstructsMarkup>(model);
  if (which == "failing") return show<FailingMarkup>(model);
  std::fprintf(stderr, "markup-fixture-tree: unknown fixture %s\n", argv[1]);
  return 2;
}
