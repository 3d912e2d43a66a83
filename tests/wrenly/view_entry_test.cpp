// wrenly-view as a process: its usage and refusals, the token summary for
// each appearance, diffs of the full field listing between appearances, and
// element trees from JSON built, listed, asked and rendered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"
#include "support/tool_batch.hpp"

namespace vorlin::test::view_entry_tests {

// The program under test, found through the WRENLY_VIEW environment variable. Every wrenly-view
// run below, single or in a batch, uses this path.
std::string view() { return pathFromEnv("WRENLY_VIEW"); }

// A final newline adds no empty line at the end, and empty text gives no lines at all. So a
// one-line message counts as one line with or without its newline.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A run that must succeed, as its lines.
std::vector<std::string> run(const std::vector<std::string>& args) {
  const ToolRun r = runTool(view(), args);
  // A function that returns a value can't use ASSERT, so after a failed run the lines are still
  // returned. Callers that index into them check the count first.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return linesOf(r.out);
}

// The full field listing under the given flags, as name -> value. The command name has to come
// first and the flags after it, hence the insert at the front. Values stay text, so later
// comparisons are of what the tool printed.
std::map<std::string, std::string> fields(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.insert(all.begin(), "tokens");
  all.push_back("--all");
  std::map<std::string, std::string> out;
  for (const std::string& line : run(all)) {
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    EXPECT_TRUE(out.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "twice: " << line;
  }
  return out;
}

// The names whose values differ; both listings name the same fields.
std::set<std::string> changed(const std::map<std::string, std::string>& a,
                              const std::map<std::string, std::string>& b) {
  // The loop walks only the names in `a`, so a name that only `b` has would go unseen; the size
  // check is what catches it.
  EXPECT_EQ(a.size(), b.size());
  std::set<std::string> names;
  for (const auto& [name, value] : a) {
    const auto other = b.find(name);
    if (other == b.end() || other->second != value) names.insert(name);
  }
  return names;
}

TEST(WrenlyView, HelpNamesTheTokensCommand) {
  const ToolRun r = runTool(view(), {"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* word : {"usage: wrenly-view", "tokens", "--dark", "--contrast", "--reduce-motion", "--all",
                           "expr TEXT", "--int N=V", "--float N=V", "--str N=V", "--bool N=V"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
  }
}

TEST(WrenlyView, RefusesWhatItDoesNotKnow) {
  // In turn: no command, an unknown command, an unknown flag, a stray word after a flag, a flag
  // given a value it doesn't take, and an option where the command belongs.
  const std::vector<std::string> cases[] = {
      {}, {"tree-of-nothing"}, {"tokens", "--bright"}, {"tokens", "--dark", "dark"}, {"tokens", "--all=1"}, {"-x"}};
  // Results are matched to cases by index, so runs[i] has to belong to cases[i].
  const std::vector<ToolRun> runs = runToolBatch(view(), {std::begin(cases), std::end(cases)});
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& args = cases[i];
    const ToolRun& r = runs[i];
    // A refusal is status 2 with the usage on standard error and nothing on standard output, so a
    // caller reading the output never gets half a summary.
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: wrenly-view"), std::string::npos) << r.err;
  }
}

TEST(WrenlyView, TokenSummaryPerAppearance) {
  struct Case {
    std::vector<std::string> flags;
    const char* surface;
    const char* muted;
  };
  // The last case gives the flags in another order and adds reduced motion, yet expects the same
  // colours as the one before: order doesn't matter, and motion has no part in this summary's
  // colours.
  const Case cases[] = {
      {{}, "#F8F7F3FF", "#5C625DFF"},
      {{"--contrast"}, "#F8F7F3FF", "#111311FF"},
      {{"--dark"}, "#171A17FF", "#A2A8A3FF"},
      {{"--dark", "--contrast"}, "#171A17FF", "#F1F0EAFF"},
      {{"--reduce-motion", "--contrast", "--dark"}, "#171A17FF", "#F1F0EAFF"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.flags;
    args.insert(args.begin(), "tokens");
    const std::vector<std::string> lines = run(args);
    const std::string where = testing::PrintToString(c.flags);
    ASSERT_EQ(lines.size(), 31u) << where;
    for (size_t id = 0; id < 28; ++id) {
      EXPECT_EQ(lines[id].substr(0, lines[id].find(' ')), std::to_string(id)) << where;
      // After the slot number come a space and the nine characters of #RRGGBBAA. "5 #5C625DFF" is
      // 11 characters long: one digit and ten more.
      EXPECT_EQ(lines[id].size(), std::to_string(id).size() + 10) << where << " " << lines[id];
    }
    // Slot 1 tells light from dark, slot 5 differs in all four looks, and slot 14 is the same in
    // every one. Together they show that the flags reach the right palette column.
    EXPECT_EQ(lines[1], std::string("1 ") + c.surface) << where;
    EXPECT_EQ(lines[5], std::string("5 ") + c.muted) << where;
    EXPECT_EQ(lines[14], "14 #B7F34AFF") << where;
    EXPECT_EQ(lines[28], "radii 2 3 4 6") << where;
    EXPECT_EQ(lines[29], "fonts 64 67 65 1") << where;
    EXPECT_EQ(lines[30], "sizes 13.5 12 16 13 19 34") << where;
  }
}

TEST(WrenlyView, ReduceMotionChangesOnlyTheMotionFields) {
  const std::set<std::string> motion = {"durationFastMs", "durationNormalMs", "durationSlowMs", "motionEnabled"};
  for (const std::vector<std::string>& look :
       std::vector<std::vector<std::string>>{{}, {"--dark"}, {"--contrast"}, {"--dark", "--contrast"}}) {
    std::vector<std::string> reduced = look;
    reduced.push_back("--reduce-motion");
    const auto plain = fields(look), still = fields(reduced);
    // Set equality works both ways: nothing else may change, and all four fields must change. The
    // plain listing therefore can't already hold the reduced values.
    EXPECT_EQ(changed(plain, still), motion) << testing::PrintToString(look);
    EXPECT_EQ(still.at("durationNormalMs"), "0");
    EXPECT_EQ(still.at("motionEnabled"), "0");
  }
}

// Increase contrast is the app's own palette column: besides the slots it
// changes (5, 13, 24), only colours of the control records that take them move.
TEST(WrenlyView, IncreaseContrastChangesOnlyColours) {
  for (const bool dark : {false, true}) {
    const std::vector<std::string> look = dark ? std::vector<std::string>{"--dark"} : std::vector<std::string>{};
    std::vector<std::string> withContrast = look;
    withContrast.push_back("--contrast");
    const auto plain = fields(look), contrast = fields(withContrast);
    const std::set<std::string> names = changed(plain, contrast);
    // Slots 5 and 13 must change in light and dark alike. Slot 24 is allowed below but not
    // demanded, because it is #B7F34AFF in both dark columns and moves only in light, from
    // #46700FFF to #111311FF.
    EXPECT_TRUE(names.contains("colors.5")) << dark;
    EXPECT_TRUE(names.contains("colors.13")) << dark;
    for (const std::string& name : names) {
      if (name.starts_with("colors.")) {
        EXPECT_TRUE(name == "colors.5" || name == "colors.13" || name == "colors.24") << name;
        continue;
      }
      // A record colour, and one that was the border or the muted text before.
      EXPECT_TRUE(name.find('.') != std::string::npos || name == "disabledBorderColor") << name;
      // The listing doesn't say which slot a record colour came from, so it is traced by value:
      // before, it must equal the border or the muted text, and after, one of their contrast
      // values. In light, a border goes from #D9DCD7FF to #111311FF.
      EXPECT_TRUE(plain.at(name) == plain.at("colors.13") || plain.at(name) == plain.at("colors.5"))
          << name << "=" << plain.at(name);
      EXPECT_TRUE(contrast.at(name) == contrast.at("colors.13") || contrast.at(name) == contrast.at("colors.5"))
          << name << "=" << contrast.at(name);
    }
    EXPECT_EQ(plain.at("density"), "0");
  }
}

// --- tree

std::string treeFixture(const std::string& name) { return testDir() + "/fixtures/wrenly_view/" + name; }

// One node line: "<index> <depth> <kind> <id> <x> <y> <w> <h> "<text>" "<label>"".
struct ListedNode {
  // The index is the node's position in the listing, and depth counts from 0 at the root, so the
  // root's own children have depth 1. The id stays text because the tests only compare it or hand
  // it back on the command line.
  size_t index = 0, depth = 0;
  std::string kind, id;
  float x = 0, y = 0, w = 0, h = 0;
  std::string text, label;
};

// The quoted text at `at`, its escapes undone; `at` ends past it.
std::string unquote(const std::string& line, size_t& at) {
  std::string out;
  EXPECT_EQ(line.at(at), '"') << line;
  // Stops at the first quote that isn't escaped. An escaped quote never reaches this condition,
  // since the branch below consumes it together with its backslash.
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      out += line[at];
      continue;
    }
    // Steps onto the character after the backslash. With at(), a line ending in a lone backslash
    // throws instead of reading past the end.
    const char e = line.at(++at);
    if (e == 'x') {
      // Exactly two hex digits follow the x. For \x41 with the backslash at 0, the x is at 1 and
      // the digits at 2 and 3; this appends 'A', and adding 2 leaves `at` on the last digit for
      // the loop to step past.
      out += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      // Besides n and t, an escaped character stands for itself, which covers \" and \\.
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
  }
  // Moves past the closing quote. If the quote is missing, `at` ends one beyond the line's length,
  // and the caller's check on the label's end then fails.
  ++at;
  return out;
}

// A listing split into its parts.
struct Listing {
  std::vector<ListedNode> nodes;
  // Kept as whole lines, prefix included, so tests compare them with the exact text the tool
  // prints and in the order it prints them.
  std::vector<std::string> handlers, menus, msgs;

  // The node with that text or label.
  [[nodiscard]] const ListedNode& named(const std::string& name) const {
    // The first match in listing order wins, so a fixture needs a distinct text or label for each
    // node a test asks for. The reference points into this listing, which must outlive it.
    for (const ListedNode& n : nodes) {
      if (n.text == name || n.label == name) return n;
    }
    // The failure is recorded, but the caller still gets a valid reference to an empty node and
    // can run on to its own checks without a crash.
    ADD_FAILURE() << "no node " << name;
    static const ListedNode none;
    return none;
  }
};

// Sorts lines by their first word. Whatever isn't a handler, menu or msg line is read as a node,
// so an unexpected kind of line fails on the number fields instead of being dropped.
Listing listingOf(const std::vector<std::string>& lines) {
  Listing l;
  for (const std::string& line : lines) {
    if (line.starts_with("handler ")) {
      l.handlers.push_back(line);
    } else if (line.starts_with("menu ")) {
      l.menus.push_back(line);
    } else if (line.starts_with("msg ")) {
      l.msgs.push_back(line);
    } else {
      ListedNode n;
      std::istringstream in(line);
      in >> n.index >> n.depth >> n.kind >> n.id >> n.x >> n.y >> n.w >> n.h;
      EXPECT_TRUE(in) << line;
      // Indices count up from 0 without gaps, which lets tests use a node's index as its place in
      // `nodes` and reach the next one with index + 1.
      EXPECT_EQ(n.index, l.nodes.size()) << line;
      EXPECT_EQ(n.id.size(), 16u) << line;
      // Reading h stops at the space before the text's opening quote, so one further is the quote
      // itself. Stream extraction can't read the text, because it may contain spaces.
      size_t at = static_cast<size_t>(in.tellg()) + 1;
      n.text = unquote(line, at);
      // After the text, `at` is on the space between the two quoted parts; the increment puts it
      // on the label's opening quote.
      n.label = unquote(line, ++at);
      // Both quoted parts must use up the line exactly, so trailing output or a missing quote is
      // noticed.
      EXPECT_EQ(at, line.size()) << line;
      l.nodes.push_back(n);
    }
  }
  return l;
}

// Runs "tree FILE" with any options after it and splits what it prints. It goes through run, so a
// nonzero status or any text on standard error fails the calling test.
Listing tree(const std::string& file, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"tree", file});
  return listingOf(run(args));
}

// A JSON text in a file of its own.
std::string jsonFile(const TempDir& dir, const std::string& name, const std::string& json) {
  const std::string path = dir.file(name);
  writeFile(path, json);
  return path;
}

// The same element in the same place keeps its id; moving it, another key
// or another kind at its index change it; an id key keeps it anywhere.
TEST(WrenlyViewTree, IdsAreStructural) {
  // The three children get their ids in three ways: a has no key and goes by its place, b has a
  // key among its siblings, and card has an id_key. The text c has no key of its own and hangs on
  // the card.
  const std::string b = R"({"kind": "button", "opts": {"text": "b", "key": {"string": "b"}}})";
  const std::string card = R"({"kind": "card", "opts": {"label": "card", "id_key": {"int": -7}},)"
                           R"( "children": [{"kind": "text", "opts": {"text": "c"}}]})";
  const std::string a = R"({"kind": "text", "opts": {"text": "a"}})";
  const auto column = [](const std::string& children) {
    return R"({"kind": "column", "children": [)" + children + "]}";
  };
  struct Case {
    std::string what;
    std::string json;
    std::set<std::string> changed;
  };
  // Putting a spacer in front shifts all three children, but only a, which has no key, gets a new
  // id. Moving the card into a row changes nothing, because its id_key holds under another parent,
  // and c stays with it.
  const Case cases[] = {
      {"the same tree again", column(a + ", " + b + ", " + card), {}},
      {"a moved one place on", column(R"({"kind": "spacer"}, )" + a + ", " + b + ", " + card), {"a"}},
      {"b under another key",
       column(a + ", " + R"({"kind": "button", "opts": {"text": "b", "key": {"string": "b2"}}})" + ", " + card),
       {"b"}},
      {"a of another kind", column(R"({"kind": "badge", "opts": {"text": "a"}}, )" + b + ", " + card), {"a"}},
      {"the card moved into a row", column(a + ", " + b + R"(, {"kind": "row", "children": [)" + card + "]}"), {}},
  };
  // The base comes from the fixture, while the cases build their trees from the strings above. The
  // first case ties the two together, so a change to either side must be made in the other as
  // well.
  const Listing base = tree(treeFixture("ids.json"));
  TempDir dir;
  for (const Case& c : cases) {
    const Listing other = tree(jsonFile(dir, "ids.json", c.json));
    for (const std::string name : {"a", "b", "card", "c"}) {
      // Compares both ways: names in `changed` must get another id, and the rest must keep theirs.
      // An empty set demands that all four ids hold.
      EXPECT_EQ(base.named(name).id != other.named(name).id, c.changed.contains(name)) << c.what << ": " << name;
    }
  }
}

// Two children of a split become pane, divider, pane, the panes keyed by
// their places 0 and 1; any other number has no divider.
TEST(WrenlyViewTree, OnlyASplitOfTwoHasADivider) {
  const std::string pane0 = R"({"kind": "column", "opts": {"label": "left"}})";
  const std::string pane1 = R"({"kind": "card", "opts": {"label": "right"}})";
  const auto split = [](const std::string& children) {
    return R"({"kind": "split", "opts": {"value": 0.4}, "children": [)" + children + "]}";
  };
  struct Case {
    std::string json;
    std::vector<std::string> kinds;  // the split's children
  };
  // One, two and three children. Only the middle case may list a split_divider, and it has to
  // stand between the panes.
  const Case cases[] = {
      {split(pane0), {"column"}},
      {split(pane0 + ", " + pane1), {"column", "split_divider", "card"}},
      {split(pane0 + ", " + pane1 + ", " + pane0), {"column", "card", "column"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const Listing l = tree(jsonFile(dir, "split.json", c.json));
    std::vector<std::string> kinds;
    for (const ListedNode& n : l.nodes) {
      // Depth 1 picks the split's direct children, since the split is the root of the tree.
      if (n.depth == 1) kinds.push_back(n.kind);
    }
    EXPECT_EQ(kinds, c.kinds) << c.json;
  }
  const Listing two = tree(jsonFile(dir, "split.json", split(pane0 + ", " + pane1)));
  // The listing is the split at 0, the left pane at 1, the divider at 2 and the right pane at 3.
  EXPECT_EQ(two.nodes.at(2).label, "Split divider");
  // The same two panes with their keys written out. Equal ids show what a split gives its panes by
  // itself: the right pane's key is 1, though the divider puts it third in the listing.
  const Listing keyed = tree(jsonFile(dir, "split.json",
                                      split(R"({"kind": "column", "opts": {"label": "left", "key": {"index": 0}}},)"
                                            R"( {"kind": "card", "opts": {"label": "right", "key": {"index": 1}}})")));
  EXPECT_EQ(keyed.named("left").id, two.named("left").id);
  EXPECT_EQ(keyed.named("right").id, two.named("right").id);
}

// The kinds' default padding, a width below its minimum, a wrapping text
// and a paragraph's one link target, as laid out.
TEST(WrenlyViewTree, LayoutDefaultsAndParagraphs) {
  const Listing l = tree(treeFixture("layout.json"));
  struct Case {
    std::string parent, child;
    float left, top;
  };
  // Left and top are the child's offset from its parent's corner, so where the parent sits doesn't
  // matter. The bubble, with 12 and 10, shows that the two axes are read separately.
  const Case cases[] = {
      {"card", "in card", 24, 24},     {"small card", "in small card", 16, 16}, {"tabs", "in tabs", 3, 3},
      {"bubble", "in bubble", 12, 10}, {"alert", "in alert", 16, 16},           {"padded", "in padded", 5, 5},
  };
  for (const Case& c : cases) {
    const ListedNode &parent = l.named(c.parent), &child = l.named(c.child);
    EXPECT_EQ(child.x - parent.x, c.left) << c.parent;
    EXPECT_EQ(child.y - parent.y, c.top) << c.parent;
  }
  EXPECT_EQ(l.named("narrow").w, 60);
  const ListedNode& paragraph = l.named("abc");
  // The link is looked up right after the paragraph, so there has to be such a node before it is
  // indexed.
  ASSERT_LT(paragraph.index + 1, l.nodes.size());
  const ListedNode& link = l.nodes[paragraph.index + 1];
  EXPECT_EQ(link.depth, paragraph.depth + 1);
  EXPECT_EQ(link.text, "");
  EXPECT_EQ(link.label, "bc");
  // The link is the last node of the listing, so the paragraph has exactly one child. This needs
  // the paragraph to stay last in layout.json; a node added after it would fail here.
  EXPECT_EQ(paragraph.index + 2, l.nodes.size());
  EXPECT_EQ(l.handlers, std::vector<std::string>{"handler " + link.id + " 0 0 show_settings"});

  // A plain text given wrap breaks at the width; without, it keeps one line.
  TempDir dir;
  // Both texts are 13 characters long and sit in a window 40 wide, so the wrap option is what sets
  // them apart.
  const Listing wrapped = tree(
      jsonFile(dir, "wrap.json",
               R"({"kind": "column", "children": [{"kind": "text", "opts": {"text": "one two three", "wrap": true}},)"
               R"( {"kind": "text", "opts": {"text": "four five six", "wrap": false}}]})"),
      {"--size", "40", "200"});
  // Measured against the unwrapped neighbour, so no line height is written into the test. More
  // than twice its height means that the text took at least three lines if both use the same line
  // height.
  EXPECT_GT(wrapped.named("one two three").h, 2 * wrapped.named("four five six").h);
}

TEST(WrenlyViewTree, EverySlotInTableOrder) {
  const Listing l = tree(treeFixture("handlers.json"));
  // With a single node, every handler line has to carry its id, which the loop below checks.
  ASSERT_EQ(l.nodes.size(), 1u);
  const std::string id = l.nodes[0].id;
  // The order is part of what is tested, so don't sort this list. The second number never falls
  // from line to line, but the first does, as from 15 to 11. The first number alone doesn't name a
  // line either: 3 appears with both 0 and 2.
  const std::vector<std::string> want = {
      "0 0 start_session",
      "1 0 stop_session",
      "2 0 toggle_session",
      "3 0 cancel_session",
      "4 0 open_window",
      "8 0 window_hidden",
      "9 0 quit:2",
      "14 0 show_onboarding",
      "15 0 step_next",
      "11 0 show_settings",
      "12 0 show_diagnostics",
      "5 1 edit_trigger",
      "3 2 step_back",
      "10 2 finish_onboarding",
      "6 3 choose_hotkey",
      "13 4 start_key_capture",
  };
  std::vector<std::string> got;
  for (const std::string& h : l.handlers) {
    EXPECT_TRUE(h.starts_with("handler " + id + " ")) << h;
    // "handler " is 8 characters, so the search starts at the id and finds the space behind it.
    // What remains is a line such as "0 0 start_session".
    got.push_back(h.substr(h.find(' ', 8) + 1));
  }
  EXPECT_EQ(got, want);
}

TEST(WrenlyViewTree, TheOpenContextMenu) {
  const Listing closed = tree(treeFixture("menu.json"));
  // This id comes from one run and is passed to later ones through --open-menu, which works only
  // because ids are the same from run to run.
  const std::string owner = closed.named("Term").id;
  EXPECT_TRUE(closed.menus.empty());
  EXPECT_EQ(closed.nodes.size(), 2u);
  // The message part has one entry for each menu item, in order, with "-" where an item sends
  // nothing: Remove, the separator, Pin and Nothing give four entries. The line is there even
  // while the menu is closed.
  EXPECT_EQ(closed.handlers.back(), "handler " + owner + " 7 5 remove_term:4,-,pin_last_app,-");
  // An id is accepted with or without the 0x prefix, and both runs must give the same result.
  for (const std::string& id : {owner, "0x" + owner}) {
    const Listing open = tree(treeFixture("menu.json"), {"--open-menu", id});
    // The two nodes of the closed tree, the menu surface and its four items make 7. Stops the test
    // on failure, because the loop below reads up to index 6.
    ASSERT_EQ(open.nodes.size(), 7u);
    const ListedNode& surface = open.nodes[2];
    EXPECT_EQ(surface.kind, "context_menu");
    EXPECT_EQ(surface.depth, open.named("Term").depth + 1);
    std::string items;
    const std::vector<std::string> kinds = {"menu_item", "separator", "menu_item", "menu_item"};
    const std::vector<std::string> texts = {"Remove", "", "Pin", "Nothing"};
    for (size_t i = 0; i < 4; ++i) {
      const ListedNode& item = open.nodes[3 + i];
      EXPECT_EQ(item.kind, kinds[i]);
      EXPECT_EQ(item.text, texts[i]);
      EXPECT_EQ(item.depth, surface.depth + 1);
      // Collects the item ids joined by commas, in listing order, to build the menu line expected
      // below.
      items += (i == 0 ? "" : ",") + item.id;
    }
    EXPECT_EQ(open.menus, std::vector<std::string>{"menu " + owner + " " + surface.id + " " + items});
    // The ids are the same in every run.
    EXPECT_EQ(tree(treeFixture("menu.json"), {"--open-menu", id}).menus, open.menus);
  }
}

// Intents and edits answered from the tree's own table.
TEST(WrenlyViewTree, IntentsAndEdits) {
  const Listing ids = tree(treeFixture("intents.json"));
  // The ids aren't written into the test: they are looked up by label in a first run, and the
  // queries then go to a second run on the same fixture.
  const auto id = [&](const std::string& label) { return ids.named(label).id; };
  struct Case {
    std::vector<std::string> query;
    std::string answer;
  };
  // The press node answers press and select but not toggle. The value node passes a given number
  // on and falls back to another message without one, while the change node sends the same message
  // either way. An edit without "=" means empty text. A node with no fitting handler, or an id
  // that no node has, answers "msg none" and isn't an error.
  const Case cases[] = {
      {{"--intent", id("press"), "press"}, "msg show_settings"},
      {{"--intent", id("press"), "select"}, "msg show_settings"},
      {{"--intent", id("press"), "toggle"}, "msg none"},
      {{"--intent", id("toggle"), "toggle"}, "msg toggle_cleanup"},
      {{"--intent", id("toggle"), "press"}, "msg none"},
      {{"--intent", id("change"), "value=0.5"}, "msg lengthen_recording"},
      {{"--intent", id("change"), "value"}, "msg lengthen_recording"},
      {{"--intent", id("value"), "value=0.25"}, "msg toggle_keep_audio value=0.25"},
      {{"--intent", id("value"), "value"}, "msg shorten_recording"},
      {{"--intent", "0x" + id("value"), "value=-3"}, "msg toggle_keep_audio value=-3"},
      {{"--edit", id("input") + "=hello \"you\""}, R"(msg edit_term text="hello \"you\"")"},
      {{"--edit", id("input")}, R"(msg edit_term text="")"},
      {{"--edit", id("press") + "=x"}, "msg none"},
      {{"--intent", "1", "press"}, "msg none"},
  };
  std::vector<std::string> args, want;
  // All queries go into one command line, and the answers must come back one for each query in the
  // same order, intents and edits mixed.
  for (const Case& c : cases) {
    args.insert(args.end(), c.query.begin(), c.query.end());
    want.push_back(c.answer);
  }
  EXPECT_EQ(tree(treeFixture("intents.json"), args).msgs, want);
}

TEST(WrenlyViewTree, RefusalsAndFailures) {
  TempDir dir;
  // The reported byte counts from 0: 37 is the opening quote of "nope". In the next text, 15 is
  // the closing brace after the comma, where another key had to follow.
  const std::string unknownCase = jsonFile(dir, "case.json", R"({"kind": "row", "opts": {"on_press": "nope"}})");
  const std::string badJson = jsonFile(dir, "bad.json", R"({"kind": "row",})");
  // One byte over the limit of 1048576, which is 1 << 20. The content is only spaces, but the
  // message must be about the size and not the JSON.
  const std::string large = jsonFile(dir, "large.json", std::string((1 << 20) + 1, ' '));
  const std::string fifo = dir.file("fifo");
  // No one opens this pipe for writing, so a plain blocking open for reading would wait for ever.
  // The case expects a prompt read error.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string header = treeFixture("header.json");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // contained in standard error, which is one line unless it shows the usage
  };
  // Status 2 stands for input or arguments that are refused, and 1 for a tree that didn't fit its
  // arena, which is told on standard output. Among the usage cases, "12345678901234567" is an id
  // of 17 digits where 16 is the full length, and "=x" is an edit with no id before the text.
  const Case cases[] = {
      {{unknownCase}, 2, "", unknownCase + R"(: byte 37: opts.on_press: unknown case "nope")"},
      {{badJson}, 2, "", badJson + ": byte 15: not JSON"},
      {{header, "--arena", "1024"}, 1, "error OutOfMemory\n", ""},
      {{fifo}, 2, "", "cannot read " + fifo + ": InputOutput"},
      {{large}, 2, "", "cannot read " + large + ": larger than 1048576 bytes"},
      {{dir.file("missing.json")}, 2, "", "cannot read " + dir.file("missing.json")},
      {{}, 2, "", "usage: wrenly-view"},
      {{header, header}, 2, "", "usage: wrenly-view"},
      {{header, "--bright"}, 2, "", "usage: wrenly-view"},
      {{header, "--size", "0", "10"}, 2, "", "usage: wrenly-view"},
      {{header, "--size", "10"}, 2, "", "usage: wrenly-view"},
      {{header, "--arena", "-1"}, 2, "", "usage: wrenly-view"},
      {{header, "--open-menu", "xyz"}, 2, "", "usage: wrenly-view"},
      {{header, "--open-menu", "12345678901234567"}, 2, "", "usage: wrenly-view"},
      {{header, "--intent", "1", "poke"}, 2, "", "usage: wrenly-view"},
      {{header, "--intent", "1", "value=x"}, 2, "", "usage: wrenly-view"},
      {{header, "--intent", "zz", "press"}, 2, "", "usage: wrenly-view"},
      {{header, "--edit", "=x"}, 2, "", "usage: wrenly-view"},
  };
  std::vector<std::vector<std::string>> commands;
  for (const Case& c : cases) {
    // The command name goes into the copy, so the case's own arguments stay as written for the
    // failure messages.
    commands.push_back(c.args);
    commands.back().insert(commands.back().begin(), "tree");
  }
  const std::vector<ToolRun> runs = runToolBatch(view(), commands);
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const ToolRun& r = runs[i];
    const std::string where = testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << where << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << where;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << where << "\n" << r.err;
    // Errors about a file must fit on one line. Usage text runs longer, and a case with no
    // expected message has nothing to count, so both are left out.
    if (c.err.find("usage") == std::string::npos && !c.err.empty()) {
      EXPECT_EQ(linesOf(r.err).size(), 1u) << where << "\n" << r.err;
    }
  }
}

// python3 reads the PNG and prints the RGB of the asked points as hex.
constexpr std::string_view kTreePixels = R"PY(
import sys
path, points = sys.argv[1].split('|')
width, height, rows = read_png(path)
print(width, height)
for p in points.split(';'):
    x, y = map(int, p.split(','))
    print('#%02X%02X%02X' % tuple(rows[y][x * 4:x * 4 + 3]))
)PY";

// The PNG's path and the points travel as one argument, split at '|' and then ';'. For
// "a.png|4,4;160,60" the first line returned is the picture's width and height, followed by one
// #RRGGBB line for each point in order; alpha is dropped.
std::vector<std::string> pixelsOf(const TempDir& dir, const std::string& png, const std::string& points) {
  const auto r = runPython(dir, pythonReadPng() + std::string(kTreePixels), png + "|" + points);
  EXPECT_EQ(r.status, 0) << r.out;
  return linesOf(r.out);
}

// Layout positions are floats and may fall between pixels; the cast cuts them down to the pixel
// they lie in, so 3.7 becomes 3. Points have to be inside the picture, as the script indexes its
// rows directly.
std::string point(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }

// The header row on the appearance's surface, the primary button in the
// accent, the rest on the window's ground.
TEST(WrenlyViewTree, RendersTheAppearance) {
  struct Case {
    std::vector<std::string> flags;
    std::string surface, ground;
  };
  const Case cases[] = {
      {{}, "#F8F7F3", "#F1F0EA"},
      {{"--dark"}, "#171A17", "#111311"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string png = dir.file("header.png");
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--size", "320", "120", "--png", png});
    const Listing l = tree(treeFixture("header.json"), args);
    const ListedNode &row = l.named("header"), &button = l.named("Connect");
    // Three spots: just inside the header row's corner, near the button's left edge at half its
    // height, and 20 below the row at half the picture's width of 320. The positions come from the
    // listing of the same run, so they follow the layout.
    const std::string points = point(row.x + 4, row.y + 4) + ";" + point(button.x + 3, button.y + button.h / 2) + ";" +
                               point(160, row.y + row.h + 20);
    // The same colours as slots 1, 14 and 0 of the palette, without the alpha digits, after the
    // line with the picture's size.
    const std::vector<std::string> want = {"320 120", c.surface, "#B7F34A", c.ground};
    EXPECT_EQ(pixelsOf(dir, png, points), want) << testing::PrintToString(c.flags);
  }
  // An explicit background beats the element's background token.
  TempDir dir;
  const std::string png = dir.file("explicit.png");
  // The card gets both a token, accent, and an explicit red. If the token won, the pixel would be
  // #B7F34A.
  const Listing l =
      tree(jsonFile(dir, "explicit.json",
                    R"({"kind": "column", "children": [{"kind": "card", "opts": {"label": "c",)"
                    R"( "height": 40, "background": "accent", "style_colors": {"background": "#FF0000"}}}]})"),
           {"--size", "100", "100", "--png", png});
  const ListedNode& card = l.named("c");
  // The card has no children, so its centre shows the background itself.
  EXPECT_EQ(pixelsOf(dir, png, point(card.x + card.w / 2, card.y + card.h / 2)),
            (std::vector<std::string>{"100 100", "#FF0000"}));
}

}  // namespace vorlin::test::view_entry_tests
