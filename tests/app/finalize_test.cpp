// The finalisation of element trees: structural ids that survive rebuilds,
// split dividers, wrapping texts, style tokens, semantic actions, the handler
// table's order and payloads, the open context menu, terminals, the key-path
// observer, the messages of intents, and a walk that fails every allocation
// of a large build once.
#include "vorlin/app/finalize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vorlin/widget/terminal_content.hpp"

namespace vorlin::test::ui_finalize {
namespace {

using namespace vorlin::ui;

// The value defaults to 0, so Msg{50} is enough where only the tag matters. The defaulted equality
// also makes optionals, vectors and tuples of messages comparable.
struct Msg {
  uint32_t tag = 0;
  float value = 0;
  bool operator==(const Msg&) const = default;
};

// Each function marks its result with its own tag and puts a number from its argument in the
// value, so a test can see which binding answered and with what. The text functions count bytes.
Msg inputMsg(std::string_view edited) noexcept { return Msg{5, float(edited.size())}; }
Msg valueMsg(float v) noexcept { return Msg{3, v}; }
Msg resizeMsg(float v) noexcept { return Msg{10, v}; }
Msg linkMsg(std::string_view link) noexcept { return Msg{77, float(link.size())}; }
std::optional<Msg> scrollMsg(const ScrollMetrics& m) noexcept { return Msg{6, m.offsetY}; }
std::optional<Msg> pointerMsg(const HandlerInput& in) noexcept { return Msg{13, in.value}; }

using Options = ElementOptions<Msg>;
using Node = ElementNode<Msg>;
using Item = ElementMenuItem<Msg>;

// Ids hash the kind as a 16-bit number, so the expected ids need the same conversion.
uint16_t kindOf(WidgetKind kind) { return static_cast<uint16_t>(kind); }

// Finalises with default design tokens, for the tests whose checks do not depend on the design's
// values.
Result<Tree> finalize(Ui& ui, const Node& root) { return finalizeWithTokens(ui, root, tokens::DesignTokens{}); }

// The first widget with that accessible name, depth first.
const Widget* labelled(const Widget& w, std::string_view label) {
  // The widget itself is tried before its children, so an outer match wins over an inner one. The
  // pointer leads into the tree and is good only as long as the tree's arena; null means no match.
  if (w.accessibilityLabel == label) return &w;
  for (const Widget& c : w.children) {
    if (const Widget* found = labelled(c, label)) return found;
  }
  return nullptr;
}

// An id hashes three things: the parent's id, the kind, and the key or else the child's index. A
// root has kRootSeed for a parent and index 0. An id key puts kIdKeySeed in the parent's place and
// itself in the key's, which cuts the id loose from where the element stands.
TEST(FinalizeIds, IdsHashTheParentsIdTheKindAndTheKey) {
  // The kinds the generated widgets hash with.
  EXPECT_EQ(kindOf(WidgetKind::context_menu), 25);
  // These numbers go into the ids, and later tests write them out as literals, so giving a kind
  // another number would change the ids of generated widgets.
  EXPECT_EQ(kindOf(WidgetKind::menu_item), 41);
  EXPECT_EQ(kindOf(WidgetKind::separator), 53);
  EXPECT_EQ(kindOf(WidgetKind::split_divider), 58);

  Arena arena;
  Ui ui(arena);
  Options keyed;
  keyed.key = WidgetKey::ofInteger(7);
  Options named;
  named.key = WidgetKey::ofString("r");
  Options pinned;
  pinned.key = WidgetKey::ofInteger(3);
  pinned.idKey = WidgetKey::ofString("pinned");
  // Has a key and an id key under a keyed row; its expected id below contains neither the row's id
  // nor the key 3.
  const Node inner[] = {ui.el(WidgetKind::text, pinned)};
  Node grouped = ui.el(WidgetKind::text, Options{});
  // The group key is no option; it is set on the node after `el`, before the parent copies the
  // node.
  grouped.textGroupKey = 5;
  const Node kids[] = {ui.el(WidgetKind::text, Options{}), ui.el(WidgetKind::button, keyed),
                       ui.el(WidgetKind::row, named, std::span<const Node>(inner)), grouped};
  const auto tree = finalize(ui, ui.el(WidgetKind::column, Options{}, std::span<const Node>(kids)));
  ASSERT_TRUE(tree);
  const Widget& root = *tree->root;
  EXPECT_EQ(root.id, structuralId(kRootSeed, kindOf(WidgetKind::column), WidgetKey::ofIndex(0)));
  ASSERT_EQ(root.children.size(), 4u);
  EXPECT_EQ(root.children[0].id, structuralId(root.id, kindOf(WidgetKind::text), WidgetKey::ofIndex(0)));
  EXPECT_EQ(root.children[1].id, structuralId(root.id, kindOf(WidgetKind::button), WidgetKey::ofInteger(7)));
  EXPECT_EQ(root.children[2].id, structuralId(root.id, kindOf(WidgetKind::row), WidgetKey::ofString("r")));
  ASSERT_EQ(root.children[2].children.size(), 1u);
  EXPECT_EQ(root.children[2].children[0].id,
            structuralId(kIdKeySeed, kindOf(WidgetKind::text), WidgetKey::ofString("pinned")));
  // A text group's id hashes the group key under the parent's id, with kind 0.
  EXPECT_EQ(root.children[3].id, structuralId(root.id, kindOf(WidgetKind::text), WidgetKey::ofIndex(3)));
  EXPECT_EQ(root.children[3].textGroupId, structuralId(root.id, 0, WidgetKey::ofInteger(5)));
  // Zero stands for no text group.
  EXPECT_EQ(root.children[0].textGroupId, 0u);

  // A root's own key and id key replace its index 0.
  Options rootKeyed;
  rootKeyed.key = WidgetKey::ofString("main");
  const auto keyedRoot = finalize(ui, ui.el(WidgetKind::row, rootKeyed));
  ASSERT_TRUE(keyedRoot);
  EXPECT_EQ(keyedRoot->root->id, structuralId(kRootSeed, kindOf(WidgetKind::row), WidgetKey::ofString("main")));
  // The key "main" is still set, so this shows the id key winning over it at the root as well.
  rootKeyed.idKey = WidgetKey::ofInteger(-2);
  const auto pinnedRoot = finalize(ui, ui.el(WidgetKind::row, rootKeyed));
  ASSERT_TRUE(pinnedRoot);
  EXPECT_EQ(pinnedRoot->root->id, structuralId(kIdKeySeed, kindOf(WidgetKind::row), WidgetKey::ofInteger(-2)));
}

// Where an element labelled "target" is built: under `depth` levels (the
// innermost of kind `parent`, the others columns), after `before` siblings.
struct Placement {
  // The defaults describe a button without keys as the first child of a root column. Each case
  // changes only the members it is about.
  WidgetKind parent = WidgetKind::column;
  size_t before = 0;
  size_t depth = 1;
  WidgetKind kind = WidgetKind::button;
  std::optional<WidgetKey> key{};
  std::optional<WidgetKey> idKey{};
};

// Builds, finalises and finds the target, and returns its id, or 0 if either of the last two
// fails; callers must rule out 0 before they compare.
uint64_t idOfTarget(const Placement& p) {
  Arena arena;  // a build of its own, as every rebuild is
  Ui ui(arena);
  // One spacer node is copied `before` times, so the target, which is pushed last, gets exactly
  // that index.
  std::vector<Node> siblings(p.before, ui.el(WidgetKind::spacer, Options{}));
  Options o;
  o.label = "target";
  o.key = p.key;
  o.idKey = p.idKey;
  siblings.push_back(ui.el(p.kind, o));
  Node node = ui.el(p.parent, Options{}, std::span<const Node>(siblings));
  // The parent already counts as level 1, so a depth of 3 adds two more columns and a depth of 1
  // adds none.
  for (size_t level = 1; level < p.depth; ++level) {
    // The array lives for one pass only, which is enough because `el` copies the child into the
    // arena.
    const Node wrapped[] = {node};
    node = ui.el(WidgetKind::column, Options{}, std::span<const Node>(wrapped));
  }
  const auto tree = finalize(ui, node);
  if (!tree) return 0;
  const Widget* target = labelled(*tree->root, "target");
  // The id is read out as a number here, since the widget goes with the local arena.
  return target == nullptr ? 0 : target->id;
}

// Without a key, an id changes with the index, the parent, the depth and the kind. A key takes the
// index out of it, so siblings may come and go, but the parent still counts. An id key takes the
// parent out too and leaves only the kind and the id key.
TEST(FinalizeIds, RebuildsKeepAnIdWherePlaceAndKeyAgree) {
  const WidgetKey a = WidgetKey::ofString("a");
  const WidgetKey b = WidgetKey::ofString("b");
  const WidgetKey pin = WidgetKey::ofInteger(42);
  struct Case {
    const char* name;
    Placement first, second;
    bool same;
  };
  // Empty braces are the default placement. In the row with three levels under a row, both the
  // parent and the depth change, and the id key alone keeps the id the same.
  const Case cases[] = {
      {"the same place, rebuilt", {}, {}, true},
      {"a sibling before it", {}, {.before = 1}, false},
      {"under a row", {}, {.parent = WidgetKind::row}, false},
      {"one level deeper", {}, {.depth = 2}, false},
      {"given a key", {}, {.key = a}, false},
      {"another kind at the same index", {}, {.kind = WidgetKind::text}, false},
      {"keyed, with siblings before it", {.key = a}, {.before = 2, .key = a}, true},
      {"keyed, under another parent", {.key = a}, {.parent = WidgetKind::row, .key = a}, false},
      {"another key", {.key = a}, {.key = b}, false},
      {"id key, with siblings before it", {.idKey = pin}, {.before = 2, .idKey = pin}, true},
      {"id key, deeper under a row", {.idKey = pin}, {.parent = WidgetKind::row, .depth = 3, .idKey = pin}, true},
      {"id key over another key", {.key = a, .idKey = pin}, {.before = 1, .key = b, .idKey = pin}, true},
      {"id key, another kind", {.idKey = pin}, {.kind = WidgetKind::text, .idKey = pin}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t first = idOfTarget(c.first);
    const uint64_t second = idOfTarget(c.second);
    // Two failed builds would both give 0 and pass as the same id, so zeros are ruled out first.
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(first == second, c.same);
  }
}

// Exactly two panes make the finalisation put a divider between them and mark both as split panes.
// With one pane or three the children stay as they were built.
TEST(FinalizeSplit, TwoPanesGetADividerBetweenThem) {
  struct Case {
    size_t panes;
    bool disabled;
    float value;
  };
  const char* const names[] = {"p0", "p1", "p2"};
  for (const Case c : {Case{1, false, 0.5f}, Case{2, true, 0.3f}, Case{2, false, 0.7f}, Case{3, false, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << c.panes << " panes, disabled " << c.disabled);
    Arena arena;
    Ui ui(arena);
    std::vector<Node> panes;
    for (size_t i = 0; i < c.panes; ++i) {
      Options o;
      o.label = names[i];
      // The second pane has a key, so both ways of naming a pane are covered: the first by index
      // and the second by key.
      if (i == 1) o.key = WidgetKey::ofString("right");
      panes.push_back(ui.el(WidgetKind::column, o));
    }
    Options s;
    s.disabled = c.disabled;
    s.value = c.value;
    const auto tree = finalize(ui, ui.el(WidgetKind::split, s, std::span<const Node>(panes)));
    ASSERT_TRUE(tree);
    const Widget& split = *tree->root;
    // Computes the expected id from the split's own id and the pane's place among the elements, so
    // an inserted divider must not shift it.
    const auto paneId = [&](size_t i) {
      return structuralId(split.id, kindOf(WidgetKind::column),
                          i == 1 ? WidgetKey::ofString("right") : WidgetKey::ofIndex(i));
    };
    // Other counts give no divider and no pane mark, and the remaining checks assume three
    // children, so the loop moves on from here.
    if (c.panes != 2) {
      ASSERT_EQ(split.children.size(), c.panes);
      for (size_t i = 0; i < c.panes; ++i) {
        EXPECT_EQ(split.children[i].accessibilityLabel, names[i]);
        EXPECT_EQ(split.children[i].id, paneId(i));
        EXPECT_EQ(split.children[i].splitPane, 0);
      }
      continue;
    }
    ASSERT_EQ(split.children.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      // The divider takes the middle place, so panes 0 and 1 are found at children 0 and 2.
      const Widget& pane = split.children[i * 2];
      EXPECT_EQ(pane.accessibilityLabel, names[i]);
      EXPECT_EQ(pane.id, paneId(i));
      EXPECT_EQ(pane.splitPane, 1);
    }
    const Widget& divider = split.children[1];
    EXPECT_EQ(divider.kind, WidgetKind::split_divider);
    // The divider comes from no element, so its id hashes a fixed string key under the split; it
    // stays the same as long as the split's id does.
    EXPECT_EQ(divider.id, structuralId(split.id, 58, WidgetKey::ofString("divider")));
    EXPECT_EQ(divider.accessibilityLabel, "Split divider");
    // The divider takes over the split's disabled state and value, which the two rows with two
    // panes vary together.
    EXPECT_EQ(divider.disabled, c.disabled ? 1 : 0);
    EXPECT_EQ(divider.value, c.value);
    EXPECT_EQ(divider.splitPane, 0);
    EXPECT_TRUE(divider.children.empty());
  }
}

// A wrapping text that has content gets one span over all of it, while wrap = false sets noWrap
// and adds none. With the option unset nothing changes. Paragraphs keep their own runs either way,
// and kinds other than text ignore the option.
TEST(FinalizeWrap, WrappingTextsBecomeOneRunAndOthersStayOnOneLine) {
  const TextSpan runs[] = {{.text = "two "}, {.text = "runs"}};
  struct Case {
    const char* name;
    WidgetKind kind;
    std::string_view text;
    bool paragraph;
    // Three states: wrap, keep on one line, and no wish at all.
    std::optional<bool> wrap;
    size_t spans;
    uint8_t noWrap;
  };
  // The last two columns are the number of spans and the noWrap flag. An empty wrapping text
  // expects 0 spans, as there is nothing for a run to cover.
  const Case cases[] = {
      {"a wrapping text: one run over it", WidgetKind::text, "hello there", false, true, 1, 0},
      {"a wrapping empty text: no run", WidgetKind::text, "", false, true, 0, 0},
      {"a text on one line", WidgetKind::text, "hello", false, false, 0, 1},
      {"no wrap option", WidgetKind::text, "hello", false, std::nullopt, 0, 0},
      {"a wrapping paragraph keeps its runs", WidgetKind::text, "", true, true, 2, 0},
      {"a paragraph on one line", WidgetKind::text, "", true, false, 2, 1},
      {"a button asked to wrap", WidgetKind::button, "go", false, true, 0, 0},
      {"a button asked not to wrap", WidgetKind::button, "go", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    Ui ui(arena);
    Options o;
    o.text = c.text;
    o.wrap = c.wrap;
    const Node node = c.paragraph ? ui.paragraph(o, runs) : ui.el(c.kind, o);
    const auto tree = finalize(ui, node);
    ASSERT_TRUE(tree);
    const Widget& w = *tree->root;
    EXPECT_EQ(w.noWrap, c.noWrap);
    ASSERT_EQ(w.spans.size(), c.spans);
    if (c.paragraph) {
      EXPECT_EQ(w.text, "two runs");
      EXPECT_EQ(w.spans[1].text, "runs");
    } else if (c.spans == 1) {
      // Equal pointer and size mean that the run is a view of the widget's own text rather than a
      // copy.
      EXPECT_EQ(w.spans[0].text.data(), w.text.data());
      EXPECT_EQ(w.spans[0].text.size(), w.text.size());
      EXPECT_TRUE(w.spans[0].link.empty());
      EXPECT_FALSE(w.spans[0].mono);
    }
  }
}

// An empty colour never matches. The floats are compared exactly, which works because the expected
// colours are passed through and not recomputed in another way.
bool sameColor(const std::optional<Color>& got, const Color& want) {
  return got && got->r == want.r && got->g == want.g && got->b == want.b && got->a == want.a;
}

// For each colour an explicit style comes first, then the token, and with neither the widget's
// field stays empty. The radius follows the same order.
TEST(FinalizeStyle, TokensFillWhatTheStyleLeavesOpen) {
  tokens::DesignTokens design;
  tokens::ColorTokens::theme(design.colors, false, false);
  // Four different radii, so the corner radius that comes out tells which field of the design a
  // token read.
  design.focusRingRadius = 2;
  design.tooltipRadius = 3;
  design.surfaceRadius = 5;
  design.overlayRadius = 6;
  const Color explicitColor{0.125f, 0.25f, 0.5f, 1};

  // Pointers to members tie together the three places of one colour: the token choice and the
  // explicit style that go in, and the widget field that comes out. One loop can then check every
  // slot in the same way.
  struct Slot {
    const char* name;
    ColorTokenChoice ElementStyleTokens::*token;
    std::optional<Color> WidgetStyle::*style;
    std::optional<Color> Widget::*widget;
    ColorToken id;
  };
  // Two rows share the foreground slot, so textColor appears twice in this table.
  const Slot slots[] = {
      {"background", &ElementStyleTokens::background, &WidgetStyle::background, &Widget::background, 1},
      {"foreground", &ElementStyleTokens::foreground, &WidgetStyle::foreground, &Widget::textColor, 4},
      {"accent", &ElementStyleTokens::accent, &WidgetStyle::accent, &Widget::accentColor, 14},
      {"accent text", &ElementStyleTokens::accentText, &WidgetStyle::accentText, &Widget::accentTextColor, 15},
      {"border", &ElementStyleTokens::border, &WidgetStyle::border, &Widget::borderColor, 13},
      {"focus ring", &ElementStyleTokens::focusRing, &WidgetStyle::focusRing, &Widget::focusRingColor, 24},
      // A code colour left transparent reads as the text colour.
      {"a code colour", &ElementStyleTokens::foreground, &WidgetStyle::foreground, &Widget::textColor, 6},
  };
  for (const Slot& s : slots) {
    SCOPED_TRACE(s.name);
    Arena arena;
    Ui ui(arena);
    // A child each: the token alone, the token under an explicit colour, an
    // id that is not set.
    Options alone;
    (alone.styleTokens.*s.token) = {s.id, true};
    // A copy of the first options, so the token stays set and the explicit colour has to win over
    // it.
    Options overridden = alone;
    (overridden.styleColors.*s.style) = explicitColor;
    // Has an id, but the set flag is off, and the flag decides: the widget's colour must stay
    // empty.
    Options unset;
    (unset.styleTokens.*s.token) = {s.id, false};
    const Node kids[] = {ui.el(WidgetKind::button, alone), ui.el(WidgetKind::button, overridden),
                         ui.el(WidgetKind::button, unset)};
    const auto tree = finalizeWithTokens(ui, ui.el(WidgetKind::column, Options{}, std::span<const Node>(kids)), design);
    ASSERT_TRUE(tree);
    const std::span<const Widget> w = tree->root->children;
    // The expected colour is looked up with the same design that went into the finalisation.
    EXPECT_TRUE(sameColor(w[0].*s.widget, tokens::colorTokenValue(design.colors, s.id)));
    EXPECT_TRUE(sameColor(w[1].*s.widget, explicitColor));
    EXPECT_FALSE((w[2].*s.widget).has_value());
    for (const Slot& other : slots) {
      // Skips by widget field and not by name, because the foreground and code colour rows fill
      // the same field and each would otherwise fail on the other.
      if (other.widget != s.widget) {
        EXPECT_FALSE((w[0].*other.widget).has_value()) << other.name;
      }
    }
    EXPECT_FALSE(w[0].cornerRadius.has_value());
  }

  // Tokens 0 to 3 pick the focus ring, tooltip, surface and overlay radius, here 2, 3, 5 and 6.
  // Token 3 with an explicit 9 gives 9, and an explicit 0 counts as set, so it gives 0 and not an
  // empty radius.
  struct Radius {
    std::optional<uint8_t> token;
    std::optional<float> style;
    std::optional<float> want;
  };
  const Radius radii[] = {{0, std::nullopt, 2.0f},   {1, std::nullopt, 3.0f},
                          {2, std::nullopt, 5.0f},   {3, std::nullopt, 6.0f},
                          {3, 9.0f, 9.0f},           {std::nullopt, std::nullopt, std::nullopt},
                          {std::nullopt, 0.0f, 0.0f}};
  for (const Radius& r : radii) {
    SCOPED_TRACE(testing::Message() << "radius token " << (r.token ? int(*r.token) : -1));
    Arena arena;
    Ui ui(arena);
    Options o;
    o.styleTokens.radius = r.token;
    o.styleColors.radius = r.style;
    const auto tree = finalizeWithTokens(ui, ui.el(WidgetKind::card, o), design);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->root->cornerRadius, r.want);
  }
}

// Actions are derived from the bound handlers. Press, double press and hold all declare the press
// action, a toggle and a text input their own, and either hover handler sets the hover flag. A
// change, fixed or by value, declares increment and decrement on a slider but on no other kind
// tried here.
TEST(FinalizeActions, BoundHandlersDeclareTheirActions) {
  struct Case {
    const char* name;
    WidgetKind kind;
    // Binds the handlers of one row; the lambdas capture nothing, so they fit a plain function
    // pointer.
    void (*bind)(Options&);
    // The steps column stands for increment and decrement together, which are declared as a pair.
    bool press, toggle, setText, steps, hover;
  };
  const Case cases[] = {
      {"press", WidgetKind::button, [](Options& o) { o.onPress = Msg{0}; }, true, false, false, false, false},
      {"double press", WidgetKind::list_item, [](Options& o) { o.onDoublePress = Msg{1}; }, true, false, false, false,
       false},
      {"hold", WidgetKind::list_item, [](Options& o) { o.onHold = Msg{9}; }, true, false, false, false, false},
      {"toggle", WidgetKind::checkbox, [](Options& o) { o.onToggle = Msg{2}; }, false, true, false, false, false},
      {"text input", WidgetKind::text_input, [](Options& o) { o.onInput = inputMsg; }, false, false, true, false,
       false},
      {"hover enter", WidgetKind::row, [](Options& o) { o.onHoverEnter = Msg{14}; }, false, false, false, false, true},
      {"hover leave", WidgetKind::row, [](Options& o) { o.onHoverLeave = Msg{15}; }, false, false, false, false, true},
      {"a slider's fixed change", WidgetKind::slider, [](Options& o) { o.onChange = Msg{3}; }, false, false, false,
       true, false},
      {"a slider's change of the value", WidgetKind::slider, [](Options& o) { o.onValue = valueMsg; }, false, false,
       false, true, false},
      {"an unbound slider", WidgetKind::slider, [](Options&) {}, false, false, false, false, false},
      {"a change elsewhere takes no steps", WidgetKind::text_input,
       [](Options& o) {
         o.onChange = Msg{3};
         o.onValue = valueMsg;
       },
       false, false, false, false, false},
      {"bindings without an action", WidgetKind::scroll,
       [](Options& o) {
         o.onSubmit = Msg{4};
         o.onDismiss = Msg{8};
         o.onEndReached = Msg{11};
         o.onStartReached = Msg{12};
         o.onResize = resizeMsg;
         o.onScroll = scrollMsg;
         o.onPointerOrKey = pointerMsg;
       },
       false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    Ui ui(arena);
    Options o;
    o.actions.focus = 1;  // the options' own actions stay
    c.bind(o);
    const auto tree = finalize(ui, ui.el(c.kind, o));
    ASSERT_TRUE(tree);
    const Widget& w = *tree->root;
    // Derived actions are added to those the options declare, so focus must survive every binding
    // in the table.
    EXPECT_EQ(w.actions.focus, 1);
    EXPECT_EQ(w.actions.press, c.press ? 1 : 0);
    EXPECT_EQ(w.actions.toggle, c.toggle ? 1 : 0);
    EXPECT_EQ(w.actions.setText, c.setText ? 1 : 0);
    EXPECT_EQ(w.actions.increment, c.steps ? 1 : 0);
    EXPECT_EQ(w.actions.decrement, c.steps ? 1 : 0);
    EXPECT_EQ(w.hasHoverHandler, c.hover ? 1 : 0);
  }
}

// The table lists a node's handlers in a fixed order: stored messages first, then the functions,
// and the context menu last. The order does not follow the order in which the options were set.
TEST(FinalizeHandlers, EverySlotOfOneNodeInTableOrder) {
  Arena arena;
  Ui ui(arena);
  Options o;
  // An id key lets the test compute the id directly, without a parent or index.
  o.idKey = WidgetKey::ofString("all");
  o.onPress = Msg{0, 1};
  o.onDoublePress = Msg{1};
  o.onToggle = Msg{2};
  o.onChange = Msg{3, 9};
  o.onSubmit = Msg{4};
  o.onDismiss = Msg{8};
  o.onHold = Msg{9};
  o.onEndReached = Msg{11};
  o.onStartReached = Msg{12};
  o.onHoverEnter = Msg{14};
  o.onHoverLeave = Msg{15};
  o.onInput = inputMsg;
  o.onValue = valueMsg;
  o.onResize = resizeMsg;
  o.onScroll = scrollMsg;
  o.onPointerOrKey = pointerMsg;
  const Item menu[] = {{"Copy", Msg{50}}, {"Gone", std::nullopt}};
  o.contextMenu = menu;
  const Node node = ui.el(WidgetKind::row, o);
  const auto tree = finalize(ui, node);
  ASSERT_TRUE(tree);
  const uint64_t id = structuralId(kIdKeySeed, kindOf(WidgetKind::row), WidgetKey::ofString("all"));
  EXPECT_EQ(tree->root->id, id);

  // One input carries every payload at once, and each entry reads the part its sub-kind calls for:
  // the text "abc" gives {5, 3}, the value gives 0.5, and the scroll offset gives {6, 7}.
  HandlerInput in;
  in.text = "abc";
  in.value = 0.5f;
  in.scroll.offsetY = 7;
  using HK = HandlerKind;
  struct Want {
    HandlerKind kind;
    uint8_t subKind;
    std::optional<Msg> msg;
  };
  // Change is listed twice, once as the stored {3, 9} and once as the function that turns 0.5 into
  // {3, 0.5}; only the sub-kind tells them apart. The menu entry gives no message by itself, since
  // that depends on the item chosen.
  const Want wants[] = {
      {HK::press, kSubStored, Msg{0, 1}},
      {HK::double_press, kSubStored, Msg{1}},
      {HK::toggle, kSubStored, Msg{2}},
      {HK::change, kSubStored, Msg{3, 9}},
      {HK::submit, kSubStored, Msg{4}},
      {HK::dismiss, kSubStored, Msg{8}},
      {HK::hold, kSubStored, Msg{9}},
      {HK::hover_enter, kSubStored, Msg{14}},
      {HK::hover_leave, kSubStored, Msg{15}},
      {HK::end_reached, kSubStored, Msg{11}},
      {HK::start_reached, kSubStored, Msg{12}},
      {HK::input, kSubText, Msg{5, 3}},
      {HK::change, kSubValue, Msg{3, 0.5f}},
      {HK::resize, kSubValue, Msg{10, 0.5f}},
      {HK::scroll, kSubScroll, Msg{6, 7}},
      {HK::pointer_or_key, kSubRecord, Msg{13, 0.5f}},
      {HK::context_menu, kSubMenu, std::nullopt},
  };
  // The count taken from the elements must agree with the number of entries written, so a handler
  // added to one side has to be added to the other.
  ASSERT_EQ(countHandlers(node), std::size(wants));
  ASSERT_EQ(tree->handlers.size(), std::size(wants));
  for (size_t i = 0; i < std::size(wants); ++i) {
    SCOPED_TRACE(i);
    const HandlerEntry& e = tree->handlers[i];
    EXPECT_EQ(e.widgetId, id);
    EXPECT_EQ(e.kind, wants[i].kind);
    EXPECT_EQ(e.subKind, wants[i].subKind);
    EXPECT_EQ(handlerMsg<Msg>(e, in), wants[i].msg);
    // The entry knows its message type, so a caller that asks for another gets nothing instead of
    // bytes read as the wrong type.
    EXPECT_FALSE(handlerMsg<int>(e, in)) << "another message type reads nothing";
  }
  // The menu's entry is the last one of its node. Its items keep their positions, so an item
  // without a message stays in the list as an empty optional.
  const auto items = contextMenuItems<Msg>(tree->handlers.back());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], std::optional<Msg>(Msg{50}));
  EXPECT_FALSE(items[1]);
}

// Entries are written on the way back up the tree: a node's children come first, in order, and
// then its own handlers. The root's entries therefore end the table.
TEST(FinalizeHandlers, ChildrensEntriesComeBeforeTheirParents) {
  Arena arena;
  Ui ui(arena);
  Options grandchild;
  grandchild.onPress = Msg{2};
  const Node deep[] = {ui.el(WidgetKind::button, grandchild)};
  Options child;
  // Submit is set before press, yet press must come first in the table, because the kinds have a
  // fixed order within a node.
  child.onSubmit = Msg{11};
  child.onPress = Msg{1};
  Options sibling;
  sibling.onToggle = Msg{3};
  // A split's panes before the split's own resize entry; the divider has none.
  Options leftPane;
  leftPane.onPress = Msg{4};
  const Node panes[] = {ui.el(WidgetKind::column, leftPane), ui.el(WidgetKind::column, Options{})};
  Options split;
  split.onResize = resizeMsg;
  const Node kids[] = {ui.el(WidgetKind::row, child, std::span<const Node>(deep)), ui.el(WidgetKind::checkbox, sibling),
                       ui.el(WidgetKind::split, split, std::span<const Node>(panes))};
  Options rootOptions;
  rootOptions.onPress = Msg{0};
  const Item menu[] = {{"Only", Msg{50}}};
  rootOptions.contextMenu = menu;
  const Node root = ui.el(WidgetKind::column, rootOptions, std::span<const Node>(kids));
  const auto tree = finalize(ui, root);
  ASSERT_TRUE(tree);
  const Widget& r = *tree->root;
  const Widget& row = r.children[0];
  const Widget& splitWidget = r.children[2];
  // Seven widgets with and without handlers reduce to eight entries: the row's child precedes the
  // row, the left pane precedes the split, and the right pane and the divider add nothing.
  const std::pair<uint64_t, HandlerKind> order[] = {
      {row.children[0].id, HandlerKind::press},
      {row.id, HandlerKind::press},
      {row.id, HandlerKind::submit},
      {r.children[1].id, HandlerKind::toggle},
      {splitWidget.children[0].id, HandlerKind::press},
      {splitWidget.id, HandlerKind::resize},
      {r.id, HandlerKind::press},
      {r.id, HandlerKind::context_menu},
  };
  EXPECT_EQ(countHandlers(root), std::size(order));
  ASSERT_EQ(tree->handlers.size(), std::size(order));
  for (size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(tree->handlers[i].widgetId, order[i].first) << i;
    EXPECT_EQ(tree->handlers[i].kind, order[i].second) << i;
  }
}

// When the id in openMenuOwner is that of an element with a menu, the finalisation appends a menu
// surface to that element and records its ids. The entries and the handler are there in any case,
// so opening the menu changes no handler.
TEST(FinalizeContextMenu, TheOpenMenusOwnerGetsItsSurface) {
  const Item menu[] = {{"Copy", Msg{50}, true, false},
                       {"", std::nullopt, true, true},
                       {"Delete", Msg{51}, false, false},
                       {"Paste", std::nullopt, true, false}};
  const float x = 12.5f, y = 40.25f;
  // Packs the two floats by their bits, x in the low 32 and y in the high 32. 12.5 is 0x41480000
  // and 40.25 is 0x42210000, which makes 0x4221000041480000. The surface must unpack them to
  // exactly the same values.
  const uint64_t anchor = uint64_t(std::bit_cast<uint32_t>(x)) | uint64_t(std::bit_cast<uint32_t>(y)) << 32;
  const uint64_t rootId = structuralId(kRootSeed, kindOf(WidgetKind::column), WidgetKey::ofIndex(0));
  // The Ui has to know the owner before the tree exists, so its id is worked out here from the
  // root's; the key saves counting siblings.
  const uint64_t ownerId = structuralId(rootId, kindOf(WidgetKind::list_item), WidgetKey::ofString("owner"));
  struct Case {
    const char* name;
    uint64_t openOwner;
    std::optional<uint64_t> anchor;
  };
  // In the second row the open owner is the root, which has no menu of its own, so no surface may
  // appear.
  const Case cases[] = {
      {"closed", 0, std::nullopt},
      {"open for another widget", rootId, std::nullopt},
      {"open", ownerId, std::nullopt},
      {"open at the pointer", ownerId, anchor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    Ui ui(arena);
    ui.openMenuOwner = c.openOwner;
    ui.contextMenuFallbackAnchor = c.anchor;
    Options content;
    content.label = "content";
    const Node ownerKids[] = {ui.el(WidgetKind::text, content)};
    Options owner;
    owner.key = WidgetKey::ofString("owner");
    owner.onPress = Msg{1};
    owner.contextMenu = menu;
    const Node kids[] = {ui.el(WidgetKind::text, Options{}),
                         ui.el(WidgetKind::list_item, owner, std::span<const Node>(ownerKids))};
    const Node root = ui.el(WidgetKind::column, Options{}, std::span<const Node>(kids));
    const auto tree = finalize(ui, root);
    ASSERT_TRUE(tree);
    // Confirms that the ids computed beforehand are those of the tree; otherwise the open cases
    // would test a closed menu.
    ASSERT_EQ(tree->root->id, rootId);
    const Widget& w = tree->root->children[1];
    ASSERT_EQ(w.id, ownerId);

    // The entries and the item messages, whether the menu is open or not.
    ASSERT_EQ(w.contextMenuEntries.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(w.contextMenuEntries[i].label, menu[i].label) << i;
      EXPECT_EQ(w.contextMenuEntries[i].enabled, menu[i].enabled ? 1 : 0) << i;
      EXPECT_EQ(w.contextMenuEntries[i].separator, menu[i].separator ? 1 : 0) << i;
    }
    ASSERT_EQ(tree->handlers.size(), 2u);
    EXPECT_EQ(tree->handlers[0].kind, HandlerKind::press);
    const HandlerEntry& entry = tree->handlers[1];
    EXPECT_EQ(entry.widgetId, ownerId);
    EXPECT_EQ(entry.kind, HandlerKind::context_menu);
    EXPECT_EQ(entry.subKind, kSubMenu);
    // Item messages are read from the handler entry, by position, with empty ones for the
    // separator and for "Paste".
    const auto items = contextMenuItems<Msg>(entry);
    ASSERT_EQ(items.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(items[i], menu[i].msg) << i;
    EXPECT_TRUE(contextMenuItems<int>(entry).empty());

    const bool open = c.openOwner == ownerId;
    EXPECT_EQ(tree->openContextMenu.present, open);
    EXPECT_EQ(tree->fallbackMenuShown, open);
    // The surface goes after the owner's own children, so "content" stays at index 0 and keeps its
    // id.
    ASSERT_EQ(w.children.size(), open ? 2u : 1u);
    EXPECT_EQ(w.children[0].accessibilityLabel, "content");
    // A closed menu leaves an empty record; everything after this point needs the surface.
    if (!open) {
      EXPECT_EQ(tree->openContextMenu.ownerId, 0u);
      EXPECT_TRUE(tree->fallbackItemIds.empty());
      continue;
    }
    const Widget& surface = w.children[1];
    EXPECT_EQ(surface.kind, WidgetKind::context_menu);
    // The surface hashes a fixed string key under its owner, so the menu of one owner keeps its id
    // over rebuilds.
    EXPECT_EQ(surface.id, structuralId(ownerId, 25, WidgetKey::ofString("context-menu")));
    EXPECT_EQ(surface.anchored, 1);
    if (c.anchor) {
      // At the pointer the surface sits on the point itself, with offset 0; without a point it
      // keeps the usual anchor offset of 4.
      EXPECT_EQ(surface.anchorOffset, 0.0f);
      ASSERT_TRUE(surface.anchorPoint.has_value());
      EXPECT_EQ(surface.anchorPoint->x, x);
      EXPECT_EQ(surface.anchorPoint->y, y);
    } else {
      EXPECT_EQ(surface.anchorOffset, 4.0f);
      EXPECT_FALSE(surface.anchorPoint.has_value());
    }
    ASSERT_EQ(surface.children.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const Widget& item = surface.children[i];
      if (menu[i].separator) {
        EXPECT_EQ(item.kind, WidgetKind::separator);
        // The key is the item's position in the whole menu, separators included, as an integer
        // key: "Delete" has 2 although it is the second item that can be read.
        EXPECT_EQ(item.id, structuralId(surface.id, 53, WidgetKey::ofInteger(int64_t(i))));
        EXPECT_EQ(item.actions.press, 0);
        continue;
      }
      EXPECT_EQ(item.kind, WidgetKind::menu_item);
      EXPECT_EQ(item.id, structuralId(surface.id, 41, WidgetKey::ofInteger(int64_t(i))));
      EXPECT_EQ(item.text, menu[i].label);
      EXPECT_EQ(item.disabled, menu[i].enabled ? 0 : 1);
      // Only the enabled flag counts for the press action, so "Paste" is pressable although it has
      // no message, and "Delete" is not although it has one.
      EXPECT_EQ(item.actions.press, menu[i].enabled ? 1 : 0);
    }
    const OpenContextMenu& record = tree->openContextMenu;
    EXPECT_EQ(record.ownerId, ownerId);
    EXPECT_EQ(record.surfaceId, surface.id);
    // The record has an id for the separator too, so a position in itemIds is also the position of
    // the message in contextMenuItems.
    ASSERT_EQ(record.itemIds.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(record.itemIds[i], surface.children[i].id) << i;
    EXPECT_EQ(ui.openContextMenu.surfaceId, surface.id);
    EXPECT_EQ(tree->fallbackMenuId, surface.id);
    EXPECT_EQ(tree->fallbackTargetId, ownerId);
    // The same pointer: the fallback ids are a view of the record's list and not a second copy.
    EXPECT_EQ(tree->fallbackItemIds.data(), record.itemIds.data());
    EXPECT_EQ(tree->fallbackItemIds.size(), 4u);
  }
}

// The resolver is asked only for a terminal widget with a non-zero terminal id. Its content is
// attached to the widget, and its text replaces the element's own unless it is empty.
TEST(FinalizeTerminal, TheResolverGivesATerminalItsOutput) {
  struct Resolved {
    TerminalContent content;
    std::string_view text;
    std::vector<uint64_t> asked;
  };
  // The context is an untyped pointer, so the cast must name the very type that is passed in
  // beside the function. Each call is logged in `asked`.
  const auto resolve = [](void* context, uint64_t terminalId) noexcept {
    auto* r = static_cast<Resolved*>(context);
    r->asked.push_back(terminalId);
    return TerminalOutput{&r->content, r->text};
  };
  struct Case {
    const char* name;
    WidgetKind kind;
    uint64_t terminalId;
    bool resolver;
    std::string_view output;
    bool resolved;
    std::string_view text;
  };
  const Case cases[] = {
      {"with its text", WidgetKind::terminal, 42, true, "$ ls", true, "$ ls"},
      {"without text: the element's stays", WidgetKind::terminal, 42, true, "", true, "own"},
      {"no terminal id", WidgetKind::terminal, 0, true, "$ ls", false, "own"},
      {"not a terminal", WidgetKind::text, 42, true, "$ ls", false, "own"},
      {"no resolver", WidgetKind::terminal, 42, false, "$ ls", false, "own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of the arena and the tree, so the content that the widget points to outlives
    // them.
    Resolved r{.text = c.output};
    Arena arena;
    Ui ui(arena);
    if (c.resolver) ui.terminalResolver = {&r, resolve};
    Options o;
    o.text = "own";
    o.terminalId = c.terminalId;
    const auto tree = finalize(ui, ui.el(c.kind, o));
    ASSERT_TRUE(tree);
    // Compares addresses: the widget points to the resolver's content and holds no copy of it.
    EXPECT_EQ(tree->root->terminal, c.resolved ? &r.content : nullptr);
    EXPECT_EQ(tree->root->text, c.text);
    // Comparing the whole list shows that the resolver ran exactly once for the right id, or not
    // at all.
    EXPECT_EQ(r.asked, c.resolved ? std::vector<uint64_t>{42} : std::vector<uint64_t>{});
  }
}

// One call of the observer. The path is kept in a vector because the span that the observer
// receives owns nothing.
struct Observed {
  uint64_t id = 0;
  uint64_t tag = 0;
  std::vector<WidgetKey> path;
  bool overflow = false;
};

// The context is the vector that collects the calls, so it must outlive the finalisation.
void observe(void* context, uint64_t id, uint64_t tag, std::span<const WidgetKey> path, bool overflow) noexcept {
  static_cast<std::vector<Observed>*>(context)->push_back(
      Observed{id, tag, std::vector<WidgetKey>(path.begin(), path.end()), overflow});
}

// The observer gets a node's id and tag with the keys on the way down to it; ancestors without a
// key leave no gap. The path holds at most KeyPath::kCapacity keys, and the flag tells that more
// were met.
TEST(FinalizeKeyPath, TheObserverSeesTheKeyedPathAndItsOverflow) {
  for (const size_t keyed : {size_t{0}, size_t{7}, size_t{8}, size_t{9}, size_t{12}}) {
    SCOPED_TRACE(testing::Message() << keyed << " keyed ancestors");
    Arena arena;
    Ui ui(arena);
    std::vector<Observed> seen;
    ui.keyPathObserver = {&seen, observe};
    // A chain of columns, every other one unkeyed, keys 1 to `keyed` from
    // the outermost; the observed text at its bottom.
    Node node = ui.el(WidgetKind::text, Options{});
    node.observerTag = 1;
    // Counts from 2 * keyed - 1 down to 0 and builds from the inside out, so level 0 ends up
    // outermost. With 7 keys, level 12 gets key 7 and level 0 key 1. Testing before the decrement
    // keeps the unsigned counter from wrapping inside the body, and 0 keys skip the loop.
    for (size_t level = 2 * keyed; level-- > 0;) {
      Options o;
      if (level % 2 == 0) o.key = WidgetKey::ofInteger(int64_t(level / 2 + 1));
      const Node inner[] = {node};
      node = ui.el(WidgetKind::column, o, std::span<const Node>(inner));
    }
    // After the chain: a sibling, keyed by an id key over its key.
    Node after = ui.el(WidgetKind::text, Options{});
    after.observerTag = 2;
    Options pinned;
    pinned.key = WidgetKey::ofInteger(99);
    pinned.idKey = WidgetKey::ofString("pinned");
    Node self = ui.el(WidgetKind::text, pinned);
    self.observerTag = 3;
    // The last text keeps observer tag 0 and is not reported, which is why three calls are
    // expected for four children.
    const Node kids[] = {node, after, self, ui.el(WidgetKind::text, Options{})};
    const auto tree = finalize(ui, ui.el(WidgetKind::column, Options{}, std::span<const Node>(kids)));
    ASSERT_TRUE(tree);

    ASSERT_EQ(seen.size(), 3u);
    // The observed text is at the bottom of the first child's chain, found by following first
    // children until there are none.
    const Widget* deepest = &tree->root->children[0];
    while (!deepest->children.empty()) deepest = &deepest->children[0];
    EXPECT_EQ(seen[0].id, deepest->id);
    EXPECT_EQ(seen[0].tag, 1u);
    // Once the path is full, further keys are dropped, so it is the outermost ones that remain:
    // entry i is still key i + 1.
    const size_t kept = keyed < KeyPath::kCapacity ? keyed : KeyPath::kCapacity;
    ASSERT_EQ(seen[0].path.size(), kept);
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(seen[0].path[i], WidgetKey::ofInteger(int64_t(i + 1))) << i;
    // A path that is exactly full has not overflowed; it takes one more key.
    EXPECT_EQ(seen[0].overflow, keyed > KeyPath::kCapacity);
    // The chain's keys are gone again for its sibling; a node's own key ends
    // its path.
    EXPECT_EQ(seen[1].tag, 2u);
    // The sibling after a chain that overflowed must see both an empty path and a cleared flag.
    EXPECT_TRUE(seen[1].path.empty());
    EXPECT_FALSE(seen[1].overflow);
    EXPECT_EQ(seen[2].tag, 3u);
    EXPECT_EQ(seen[2].id, tree->root->children[2].id);
    // The id key stands in for the key here as it does in the id, so 99 does not appear.
    EXPECT_EQ(seen[2].path, std::vector<WidgetKey>{WidgetKey::ofString("pinned")});
    EXPECT_FALSE(seen[2].overflow);
  }
}

// An intent is answered by the widget's entry for the matching handler kind. For a change there
// can be two: the function is used for a step or a value that is present, and the fixed message
// otherwise.
TEST(FinalizeIntents, AFinalisedTreeAnswersIntentsAndEdits) {
  Arena arena;
  Ui ui(arena);
  Options button;
  button.onPress = Msg{1};
  Options checkbox;
  checkbox.onToggle = Msg{2};
  Options fixedSlider;
  fixedSlider.onChange = Msg{3, 9};
  // Starts as a copy, so this slider has the fixed change and the function, while the other has
  // the fixed one alone.
  Options valueSlider = fixedSlider;
  valueSlider.onValue = valueMsg;
  Options field;
  field.onInput = inputMsg;
  const Node kids[] = {ui.el(WidgetKind::button, button), ui.el(WidgetKind::checkbox, checkbox),
                       ui.el(WidgetKind::slider, fixedSlider), ui.el(WidgetKind::slider, valueSlider),
                       ui.el(WidgetKind::text_input, field)};
  const auto tree = finalize(ui, ui.el(WidgetKind::column, Options{}, std::span<const Node>(kids)));
  ASSERT_TRUE(tree);
  const auto id = [&](size_t i) { return tree->root->children[i].id; };
  using IK = IntentKind;
  struct Case {
    const char* name;
    size_t widget;
    WidgetIntent intent;
    std::optional<Msg> want;
  };
  // The flag hasValue decides for a value intent: 0.75 with it gives {3, 0.75}, without it the
  // fixed {3, 9}. A step needs no such flag, so a decrement to 0.25 gives {3, 0.25}. A kind that
  // is not bound gives nothing.
  const Case cases[] = {
      {"press", 0, {.kind = IK::press}, Msg{1}},
      {"select: the press entry", 0, {.kind = IK::select, .value = 1}, Msg{1}},
      {"a press is no toggle", 0, {.kind = IK::toggle, .value = 1}, std::nullopt},
      {"toggle", 1, {.kind = IK::toggle, .value = 1}, Msg{2}},
      {"a value with only a fixed change", 2, {.kind = IK::value, .value = 0.75f, .hasValue = true}, Msg{3, 9}},
      {"a step with only a fixed change", 2, {.kind = IK::increment, .value = 0.8f}, Msg{3, 9}},
      {"a value: the change of the value", 3, {.kind = IK::value, .value = 0.75f, .hasValue = true}, Msg{3, 0.75f}},
      {"a value without one: the fixed change", 3, {.kind = IK::value, .value = 0.75f}, Msg{3, 9}},
      {"a step down", 3, {.kind = IK::decrement, .value = 0.25f}, Msg{3, 0.25f}},
      {"a dismissal", 3, {.kind = IK::dismiss}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree->msgForIntent<Msg>(id(c.widget), c.intent), c.want) << c.name;
  }
  // In UTF-8 "é" takes two bytes, so five letters make the value 6.
  EXPECT_EQ(tree->msgForTextEdit<Msg>(id(4), "héllo"), std::optional<Msg>(Msg{5, 6}));
  // The button has no input handler, so an edit aimed at it yields no message.
  EXPECT_FALSE(tree->msgForTextEdit<Msg>(id(0), "x"));
}

// --- Running out of memory.

// A build of 200 widgets once finalised: rows of texts, wrapping and
// grouped, paragraphs with links, buttons, checkboxes and fields; a split,
// the open context menu of an id-keyed owner, a slider and a scroll.
constexpr size_t kLargeWidgets = 200;
// An id key leaves the parent out of the id, so the owner can be named before anything is built.
// It is const and not constexpr because kindOf is an ordinary function.
const uint64_t kLargeMenuOwner = structuralId(kIdKeySeed, kindOf(WidgetKind::list_item), WidgetKey::ofString("owner"));

// The 200 widgets are 1 root, 4 in the header, 24 rows of 6 (the row, a label, a paragraph with
// its link, a button and a checkbox), 14 in the split with its divider, 5 for the owner with its
// open menu, 1 slider, and 31 in the scroll. A change here must keep kLargeWidgets in step.
Node buildLarge(Ui& ui) {
  static const TextSpan runs[] = {{.text = "see "}, {.text = "the docs", .link = "https://docs"}, {.text = "."}};
  static const Item menu[] = {{"Open", Msg{60}}, {"", std::nullopt, true, true}, {"Remove", Msg{61}, false}};
  std::vector<Node> top;

  Options title;
  title.text = "Title";
  title.wrap = true;
  title.styleTokens.foreground = {4, true};
  Options search;
  search.key = WidgetKey::ofString("search");
  search.onInput = inputMsg;
  search.onSubmit = Msg{4};
  Options go;
  go.text = "Go";
  go.onPress = Msg{1};
  const Node header[] = {ui.el(WidgetKind::text, title), ui.el(WidgetKind::text_input, search),
                         ui.el(WidgetKind::button, go)};
  top.push_back(ui.el(WidgetKind::row, Options{}, std::span<const Node>(header)));

  for (int64_t i = 0; i < 24; ++i) {
    Options label;
    label.text = "a row's label";
    // Alternates between wrapping and one-line labels, so the rows cover both the extra span and
    // the noWrap flag.
    label.wrap = i % 2 == 0;
    Node labelNode = ui.el(WidgetKind::text, label);
    // The same group key is used in every row; the group id hashes it under the row's id, so each
    // row has a group of its own.
    labelNode.textGroupKey = 1;
    Options para;
    para.spanMsg = linkMsg;
    Options press;
    press.onPress = Msg{20, float(i)};
    press.onHold = Msg{21, float(i)};
    Options check;
    check.onToggle = Msg{22, float(i)};
    // Goes through the four radius tokens 0 to 3 over and over.
    check.styleTokens.radius = uint8_t(i & 3);
    const Node cells[] = {labelNode, ui.paragraph(para, runs), ui.el(WidgetKind::button, press),
                          ui.el(WidgetKind::checkbox, check)};
    Options row;
    // Every third row has a key and the others go by index, so 8 of the 24 ids hash a key.
    row.key = i % 3 == 0 ? std::optional(WidgetKey::ofInteger(i)) : std::nullopt;
    row.onHoverEnter = Msg{23, float(i)};
    top.push_back(ui.el(WidgetKind::row, row, std::span<const Node>(cells)));
  }

  std::vector<Node> panes;
  for (int side = 0; side < 2; ++side) {
    std::vector<Node> texts;
    for (int k = 0; k < 5; ++k) {
      Options t;
      t.text = "pane text";
      texts.push_back(ui.el(WidgetKind::text, t));
    }
    Options pane;
    pane.key = WidgetKey::ofString(side == 0 ? "left" : "right");
    panes.push_back(ui.el(WidgetKind::column, pane, std::span<const Node>(texts)));
  }
  Options split;
  split.onResize = resizeMsg;
  top.push_back(ui.el(WidgetKind::split, split, std::span<const Node>(panes)));

  Options owner;
  // This string and the list_item kind below must match those in kLargeMenuOwner, or the menu does
  // not open and the widget count falls short.
  owner.idKey = WidgetKey::ofString("owner");
  owner.contextMenu = menu;
  owner.onDoublePress = Msg{30};
  top.push_back(ui.el(WidgetKind::list_item, owner));

  Options slider;
  slider.onChange = Msg{31};
  slider.onValue = valueMsg;
  top.push_back(ui.el(WidgetKind::slider, slider));

  std::vector<Node> lines;
  for (int k = 0; k < 30; ++k) {
    Options t;
    t.text = "a scrolled line";
    lines.push_back(ui.el(WidgetKind::text, t));
  }
  Options scroll;
  scroll.onScroll = scrollMsg;
  scroll.onEndReached = Msg{32};
  top.push_back(ui.el(WidgetKind::scroll, scroll, std::span<const Node>(lines)));

  Options root;
  root.key = WidgetKey::ofString("root");
  root.onPointerOrKey = pointerMsg;
  // The nodes in the local vectors are copied into the arena by `el`, so the result does not
  // depend on them after the return.
  return ui.el(WidgetKind::column, root, std::span<const Node>(top));
}

// The open owner has to be set before the finalisation, which adds the menu surface as it reaches
// that element.
Result<Tree> buildAndFinalize(Ui& ui) {
  ui.openMenuOwner = kLargeMenuOwner;
  return finalize(ui, buildLarge(ui));
}

// What a tree is, flattened depth first: each widget's fields the
// finalisation sets, then each handler entry with its message.
using WidgetRecord = std::tuple<WidgetKind, uint64_t, std::string, size_t, size_t, uint64_t, int, int, size_t, int, int,
                                int, int, std::optional<float>, std::optional<float>>;
using EntryRecord = std::tuple<uint64_t, HandlerKind, uint8_t, std::optional<Msg>, std::vector<std::optional<Msg>>>;

// Records a widget and then its children. Each record has its number of children, so equal lists
// mean trees of equal shape. The text is copied into a string, which keeps the records usable
// without the arena.
void flatten(const Widget& w, std::vector<WidgetRecord>& out) {
  out.emplace_back(w.kind, w.id, std::string(w.text), w.spans.size(), w.children.size(), w.textGroupId, w.splitPane,
                   w.noWrap, w.contextMenuEntries.size(), w.actions.press, w.actions.toggle, w.actions.setText,
                   w.hasHoverHandler, w.cornerRadius,
                   w.textColor ? std::optional<float>(w.textColor->a) : std::nullopt);
  for (const Widget& c : w.children) flatten(c, out);
}

// A tree in a form that can be compared across arenas, by content and not by address.
struct Flat {
  std::vector<WidgetRecord> widgets;
  std::vector<EntryRecord> entries;
  OpenContextMenu menu;
};

Flat flatten(const Tree& tree) {
  Flat f;
  flatten(*tree.root, f.widgets);
  // A fixed input for every tree, so that entries backed by functions give comparable messages.
  HandlerInput in;
  in.text = "typed";
  in.value = 0.25f;
  in.scroll.offsetY = 3;
  for (const HandlerEntry& e : tree.handlers) {
    // Empty for an entry that is not a context menu.
    const auto items = contextMenuItems<Msg>(e);
    f.entries.emplace_back(e.widgetId, e.kind, e.subKind, handlerMsg<Msg>(e, in),
                           std::vector<std::optional<Msg>>(items.begin(), items.end()));
  }
  f.menu = tree.openContextMenu;
  return f;
}

// The root was built in full and the arena has room left, so the mark alone must make the
// finalisation fail.
TEST(FinalizeOutOfMemory, ABuildOutOfMemoryFinalisesToNothing) {
  Arena arena;
  Ui ui(arena);
  const Node root = buildLarge(ui);
  ui.markOutOfMemory();
  const auto tree = finalize(ui, root);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), ErrorName::OutOfMemory);
}

// A first run without failures counts the allocations; then the same build is repeated with a
// different one failing each time. Each run must end in the complete tree or in an error, never in
// a tree with parts missing.
TEST(FinalizeOutOfMemory, EveryFailedAllocationGivesTheWholeTreeOrNone) {
  Arena cleanArena;
  Ui cleanUi(cleanArena);
  const auto clean = buildAndFinalize(cleanUi);
  ASSERT_TRUE(clean);
  // The count is read before the second buildLarge below, which allocates in the same arena and
  // would raise it.
  const size_t allocations = cleanArena.allocationCount();
  const Flat want = flatten(*clean);
  ASSERT_EQ(want.widgets.size(), kLargeWidgets);
  EXPECT_EQ(clean->handlers.size(), countHandlers(buildLarge(cleanUi)));
  ASSERT_TRUE(want.menu.present);
  // Keeps the walk meaningful: with few allocations the loop would pass without covering much.
  ASSERT_GT(allocations, 100u);

  size_t failed = 0;
  // Counts from 1 and goes one past the last allocation; in that final run nothing fails, so the
  // tree must be made.
  for (size_t n = 1; n <= allocations + 1; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocations);
    Arena arena;
    // Set before the Ui is used, so that the count starts with the first allocation of the build.
    arena.failNthAllocation(n);
    Ui ui(arena);
    const auto tree = buildAndFinalize(ui);
    if (!tree) {
      EXPECT_EQ(tree.error(), ErrorName::OutOfMemory);
      // The record on the Ui outlives a failed finalisation, so it must not name a menu whose tree
      // does not exist.
      EXPECT_FALSE(ui.openContextMenu.present) << "no record of a menu in a tree that was not made";
      ++failed;
      continue;
    }
    // Exactly one run may get here, since the last check requires as many failures as there are
    // allocations.
    const Flat got = flatten(*tree);
    ASSERT_EQ(got.widgets.size(), want.widgets.size());
    EXPECT_TRUE(got.widgets == want.widgets);
    EXPECT_TRUE(got.entries == want.entries);
    EXPECT_EQ(got.menu.ownerId, want.menu.ownerId);
    EXPECT_EQ(got.menu.surfaceId, want.menu.surfaceId);
    // The two lists are in different arenas, so their contents are compared; the ids agree because
    // they hash structure and no addresses.
    EXPECT_TRUE(std::ranges::equal(got.menu.itemIds, want.menu.itemIds));
  }
  // Every allocation of the build is needed by the tree, and the one after
  // the last is never asked for.
  EXPECT_EQ(failed, allocations);
}

}  // namespace
}  // namespace vorlin::test::ui_finalize
