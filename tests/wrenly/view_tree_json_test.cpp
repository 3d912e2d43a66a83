// wrenly-view's element trees from JSON: what the reader refuses (the key
// and the byte), and trees it builds, finalised as the app would finalise
// them: the messages and functions bound, wrap, split panes, paragraphs and
// the open context menu's items.
#include "wrenly/main/view_tree_json.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorlin/app/finalize.hpp"
#include "vorlin/app/widget_keys.hpp"
#include "wrenly/main/tokens.hpp"

namespace wrenly::test::view_tree_json_tests {

namespace ui = vorlin::ui;
using main::Msg;
using main::MsgTag;
using main::view_tree::readTree;
using main::view_tree::Refusal;
using vorlin::Widget;
using vorlin::WidgetKind;

// One read of a text, with everything the tree points into.
struct Read {
  // Members are initialised in declaration order, so arena has to stay above builder, which is
  // constructed from it. A finalised tree is usable only while its Read is alive, so tests keep
  // the Read as a named local beside the tree.
  std::string text;
  std::vector<uint8_t> parseArena;
  ui::Arena arena, scratch;
  ui::Ui builder{arena};
  ui::ElementNode<Msg> root;
  std::optional<Refusal> refusal;
  vorlin::tokens::DesignTokens theme;

  // Does the whole read in the constructor, so anything that must affect it has to come in as an
  // argument. A refusal is stored, not asserted, which lets the same type serve tests that expect
  // one and tests that do not.
  explicit Read(std::string json, uint64_t openMenu = 0) : text(std::move(json)) {
    parseArena.resize(main::view_tree::parseArenaBytes(text.size()));
    // Set before readTree so that the read and the later finalisation work with the same open
    // owner. The default of 0 is what the tests without an open menu pass.
    builder.openMenuOwner = openMenu;
    refusal = readTree(text, parseArena, builder, scratch, root);
    main::appearanceTokens(theme, {});
  }
  // A failed finalisation is recorded as a non-fatal failure and an empty Tree is returned, so the
  // calling test goes on running. That is why callers assert on root before they dereference it.
  ui::Tree finalised() {
    auto tree = ui::finalizeWithTokens(builder, root, theme);
    EXPECT_TRUE(tree.has_value()) << text;
    return tree.value_or(ui::Tree{});
  }
};

// Gives the refusal's message, or the marker "(read)" when the text was accepted, so a case that
// is wrongly accepted shows up as a plain string mismatch. The offset is written only on a refusal
// and otherwise keeps the caller's value.
std::string refusalOf(const std::string& json, size_t* offset = nullptr) {
  const auto r = std::make_unique<Read>(json);
  if (!r->refusal) return "(read)";
  if (offset != nullptr) *offset = r->refusal->offset;
  // Copied into a string because r, and the refusal inside it, are destroyed on return.
  return std::string(r->refusal->message());
}

// An element `depth` levels deep, each the only child of the one before.
std::string nested(size_t depth) {
  // The depth counts the text leaf: nested(1) is the bare text, and nested(3) is a column in a
  // column with the text innermost. Both loops run depth - 1 times, so the brackets opened and
  // closed balance.
  std::string json;
  for (size_t i = 1; i < depth; ++i) json += R"({"kind": "column", "children": [)";
  json += R"({"kind": "text"})";
  for (size_t i = 1; i < depth; ++i) json += "]}";
  return json;
}

TEST(ViewTreeJson, RefusesTheFirstThingWrongWithItsKeyAndByte) {
  struct Case {
    std::string json;
    std::string at;  // the refused byte is the first of this text in the JSON ("" for 0)
    std::string message;
    // Takes precedence over at. It is needed where no search can find the byte, as in a run of
    // identical brackets.
    size_t offset = std::string::npos;  // else this byte
  };
  // Leaves the element's object open after "opts", so what a case appends ends in two braces: one
  // for the options and one for the element.
  const std::string row = R"({"kind": "row", "opts": )";
  // Numeric limits are probed just past the edge: 18446744073709551616 is 2^64,
  // 9223372036854775808 is 2^63, and 1e39 fits a double but not a float. In the nesting case the
  // bracket at offset 136 is the 137th to open, hence the explicit byte. The lone surrogate is
  // refused at the byte after the string's closing quote, not at its start, so its search text is
  // the two closing braces.
  const Case cases[] = {
      {row + R"({"on_press": "nope"}})", R"("nope")", R"(opts.on_press: unknown case "nope")"},
      {row + R"({"on_toggle": "quit:x"}})", R"("quit:x")", R"(opts.on_toggle: bad index in "quit:x")"},
      {row + R"({"on_hold": "nope:1"}})", R"("nope:1")", R"(opts.on_hold: unknown case "nope")"},
      {row + R"({"on_press": "a\nb"}})", R"("a\nb")", R"(opts.on_press: unknown case "a\nb")"},
      {row + R"({"on_press": 3}})", "3}", "opts.on_press: expected a string"},
      {R"({"kind": "rows"})", R"("rows")", R"(kind: unknown kind "rows")"},
      {R"({"kind": 1})", "1}", "kind: expected a string"},
      {R"({"opts": {}})", "", R"(root: no "kind")"},
      {R"([{"kind": "row"}])", "", "root: expected an element object"},
      {R"({"kind": "row", "child": []})", R"("child")", "child: unknown key (kind, opts, children, spans)"},
      {row + R"({"colour": 1}})", R"("colour")", "opts.colour: unknown option"},
      {row + R"({"hidden": true, "hidden": false}})", R"("hidden": false)", "opts.hidden: given twice"},
      {row + R"({"hidden": 1}})", "1}", "opts.hidden: expected true or false"},
      {row + R"({"text": false}})", "false", "opts.text: expected a string"},
      {row + R"({"split_easing": 4}})", "4}", "opts.split_easing: out of range (0 to 3)"},
      {row + R"({"text_align": -1}})", "-1", "opts.text_align: out of range (0 to 2)"},
      {row + R"({"tree_level": 70000}})", "70000", "opts.tree_level: out of range (0 to 65535)"},
      {row + R"({"tree_level": 1.5}})", "1.5", "opts.tree_level: expected an integer"},
      {row + R"({"set_size": 1e2}})", "1e2", "opts.set_size: expected an integer"},
      {row + R"({"surface_id": 18446744073709551616}})", "1844",
       "opts.surface_id: out of range (0 to 18446744073709551615)"},
      {row + R"({"width": 1e39}})", "1e39", "opts.width: out of range for a float"},
      {row + R"({"opacity": -1e300}})", "-1e300", "opts.opacity: out of range for a float"},
      {row + R"({"gap": "8"}})", R"("8")", "opts.gap: expected a number"},
      {row + R"({"main": "middle"}})", R"("middle")", R"(opts.main: unknown name "middle")"},
      {row + R"({"size": 6}})", "6}", "opts.size: out of range (0 to 5)"},
      {row + R"({"overflow": true}})", "true", "opts.overflow: expected a number or a name"},
      {row + R"({"transform": [1, 0, 0, 1, 0]}})", "[1", "opts.transform: expected an array of 6 numbers"},
      {row + R"({"frame": [0, 0, "w", 1]}})", R"("w")", "opts.frame[2]: expected a number"},
      {row + R"({"key": 3}})", "3}", R"(opts.key: expected {"index": n}, {"int": n} or {"string": s})"},
      {row + R"({"key": {"index": 1, "int": 2}}})", R"({"index")",
       R"(opts.key: expected {"index": n}, {"int": n} or {"string": s})"},
      {row + R"({"key": {"idx": 1}}})", R"("idx")", "opts.key.idx: unknown key kind (index, int or string)"},
      {row + R"({"key": {"index": -1}}})", "-1", "opts.key.index: out of range (0 to 18446744073709551615)"},
      {row + R"({"id_key": {"int": 9223372036854775808}}})", "9223",
       "opts.id_key.int: out of range for a 64-bit integer"},
      {row + R"({"id_key": {"string": 5}}})", "5}", "opts.id_key.string: expected a string"},
      {row + R"({"on_input": "quit"}})", R"("quit")", R"(opts.on_input: no text binding for "quit")"},
      {row + R"({"on_input": "nope"}})", R"("nope")", R"(opts.on_input: unknown case "nope")"},
      {row + R"({"on_value": "quit:1"}})", R"("quit:1")",
       R"(opts.on_value: a function takes a case without index, not "quit:1")"},
      {row + R"({"background": "surfaces"}})", R"("surfaces")", R"(opts.background: unknown colour token "surfaces")"},
      {row + R"({"focus_ring": 28}})", "28", "opts.focus_ring: out of range (0 to 27)"},
      {row + R"({"radius_token": 4}})", "4}", "opts.radius_token: out of range (0 to 3)"},
      {row + R"({"style_colors": {"background": "#12345"}}})", R"("#12345")",
       R"(opts.style_colors.background: expected #RRGGBB or #RRGGBBAA, not "#12345")"},
      {row + R"({"style_colors": {"border": "#12345G"}}})", R"("#12345G")",
       R"(opts.style_colors.border: expected #RRGGBB or #RRGGBBAA, not "#12345G")"},
      {row + R"({"style_colors": {"fill": "#123456"}}})", R"("fill")", "opts.style_colors.fill: unknown colour"},
      {row + R"({"role": "knob"}})", R"("knob")", R"(opts.role: unknown role "knob")"},
      {row + R"({"actions": ["press", "tap"]}})", R"("tap")", R"(opts.actions[1]: unknown action "tap")"},
      {row + R"({"context_menu": [{"lbl": "x"}]}})", R"("lbl")",
       "opts.context_menu[0].lbl: unknown key (label, msg, enabled, separator)"},
      {row + R"({"context_menu": [{"label": "x", "msg": "nope"}]}})", R"("nope")",
       R"(opts.context_menu[0].msg: unknown case "nope")"},
      {row + R"({"context_menu": {}}})", "{}}", "opts.context_menu: expected an array"},
      {R"({"kind": "row", "children": {}})", "{}", "children: expected an array"},
      {R"({"kind": "row", "children": [{"kind": "text"}, {"kind": "button", "opts": {"on_press": "x"}}]})", R"("x")",
       R"(children[1].opts.on_press: unknown case "x")"},
      {R"({"kind": "row", "children": [3]})", "3]", "children[0]: expected an element object"},
      {R"({"kind": "text", "spans": [{"text": "a"}], "children": []})", "", "root: spans and children together"},
      {R"({"kind": "row", "spans": []})", R"("row")", "kind: an element with spans is a text"},
      {R"({"kind": "text", "spans": [{"text": "a", "href": "b"}]})", R"("href")",
       "spans[0].href: unknown key (text, link)"},
      // Not JSON, or nested past the reader's depth.
      {R"({"kind": "row",})", "}", "not JSON"},
      {R"({"kind": "row"} x)", "x", "not JSON"},
      {std::string(200, '[') + std::string(200, ']'), "", "arrays and objects nested deeper than 136", 136},
      {R"({"kind": "text", "opts": {"text": "\udc00"}})", "}}", "a string that is not UTF-8"},
  };
  for (const Case& c : cases) {
    // Stays 0 if the text is read after all; the message comparison has then already failed with
    // "(read)".
    size_t offset = 0;
    EXPECT_EQ(refusalOf(c.json, &offset), c.message) << c.json;
    // The search returns the first match, so a case's text must not occur earlier in its JSON. The
    // duplicate key case therefore searches for "hidden" together with its false value, as the key
    // alone would match the first, accepted one. For the first case the prefix is 24 bytes and the
    // option's key takes 13 more, so the quote of "nope" is expected at 37.
    const size_t want = c.offset != std::string::npos ? c.offset : c.at.empty() ? 0 : c.json.find(c.at);
    // Catches a mistyped search text in the table itself, which would otherwise look like a wrong
    // offset from the reader. Being an ASSERT, it also stops the remaining cases.
    ASSERT_NE(want, std::string::npos) << c.at;
    EXPECT_EQ(offset, want) << c.json;
  }
}

TEST(ViewTreeJson, ElementsNestUpToTheLimit) {
  // The limit itself is accepted and the first refused depth is one more, so the two checks pin
  // the boundary from both sides.
  EXPECT_EQ(refusalOf(nested(main::view_tree::kMaxElementDepth)), "(read)");
  size_t offset = 0;
  // One level too many is 64 columns around a text. Each column opens an object and an array, so
  // the JSON nests 64 * 2 + 1 = 129 deep, below the 136 at which the JSON nesting refusal applies.
  // Changing either limit must keep that gap, or this test meets the other message.
  const std::string deep = nested(main::view_tree::kMaxElementDepth + 1);
  const std::string message = refusalOf(deep, &offset);
  EXPECT_TRUE(message.ends_with("]: elements nested deeper than 64")) << message;
  EXPECT_TRUE(message.starts_with("children[0].children[0].")) << message;
  // The refused byte is the start of the innermost element, the first one past the limit; the
  // columns around it are within bounds.
  EXPECT_EQ(offset, deep.find(R"({"kind": "text"})"));
}

TEST(ViewTreeJson, MessagesByCaseAndIndex) {
  const auto quit = main::view_tree::msgFromText("quit");
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->tag, MsgTag::quit);
  // A case written without an index gets index 0.
  EXPECT_EQ(quit->index, 0u);
  // The largest index that fits in 64 bits; the list of bad texts below has the next number up,
  // which must be refused and not wrap round to 0.
  const auto remove = main::view_tree::msgFromText("remove_term:18446744073709551615");
  ASSERT_TRUE(remove.has_value());
  EXPECT_EQ(remove->tag, MsgTag::remove_term);
  EXPECT_EQ(remove->index, UINT64_MAX);
  // The form is strict: no empty name or index, no sign, no trailing characters, no second colon
  // and no surrounding space.
  for (const char* bad :
       {"", "nope", "quit:", "quit:-1", "quit:+1", "quit:1x", "quit:18446744073709551616", ":1", "quit:1:2", " quit"}) {
    EXPECT_FALSE(main::view_tree::msgFromText(bad).has_value()) << bad;
  }
  // Writing a parsed message gives back the text it came from. The index 0 that "quit" and
  // "edit_term" get is left out, while the 7 is written after a colon.
  for (const std::string text : {"quit", "remove_term:7", "edit_term"}) {
    vorlin::Line<64> line;
    main::view_tree::writeMsgCase(line, *main::view_tree::msgFromText(text));
    EXPECT_EQ(line.view(), text);
  }
  vorlin::Line<64> line;
  // The length is given by hand: 13 bytes, counting the two of the final UTF-8 character. Quote,
  // backslash, newline and tab get their short escapes, the other control bytes and 0x7f become \x
  // and two digits, and the multi-byte character passes through unchanged.
  line.quoted(std::string_view("a\"b\\c\nd\te\x01\x7f\xc3\xa9", 13));
  // Two literals are joined on purpose: the raw one holds the escapes as visible backslashes, the
  // ordinary one holds the real bytes of the character and the closing quote.
  EXPECT_EQ(line.view(), R"("a\"b\\c\nd\te\x01\x7f)"
                         "\xc3\xa9\"");
}

// Every option the reader takes lands on its widget or handler.
TEST(ViewTreeJson, OptionsReachTheWidget) {
  // Enumerated options are given both ways, some by name ("end", "ghost") and some by number
  // (split_easing 2, border 13), so both routes through the reader are used.
  Read r(R"({"kind": "slider", "opts": {
      "text": "t", "placeholder": "p", "icon": "i", "label": "l", "role": "switch", "actions": ["focus", "drop_files"],
      "hidden": true, "focusable": true, "checked": true, "disabled": true, "virtual_list": true, "anchored": true,
      "expanded": false, "autofocus": true, "window_drag": true, "anchored_surface": true, "surface_id": 7,
      "terminal_id": 8, "padding": 5, "gap": 6, "grow": 2, "width": 40, "min_width": 60, "height": 30, "value": 0.25,
      "opacity": 0.5, "scroll_x": 3, "split_tween_ms": 120, "split_opening_fraction": 0.1, "split_easing": 2,
      "scroll_axes": 1, "scroll_physics": 2, "tree_level": 3, "anchor_side": 1, "virtual_item_count": 9,
      "semantic_value": 0.75, "position_in_set": 2, "set_size": 5, "text_align": 1, "main": "end", "cross": "center",
      "size": "heading", "variant": "ghost", "overflow": "clip", "transform": [2, 0, 0, 2, 1, 1], "frame": [1, 2, 3, 4],
      "foreground": "accent_text", "border": 13, "radius_token": 2,
      "style_colors": {"background": "#FF000080", "accent": "#00FF00", "radius": 9}}})");
  // The message is evaluated only when the assertion fails, so the empty optional is not
  // dereferenced on a successful read.
  ASSERT_FALSE(r.refusal) << r.refusal->message();
  const ui::Tree tree = r.finalised();
  ASSERT_NE(tree.root, nullptr);
  const Widget& w = *tree.root;
  EXPECT_EQ(w.text, "t");
  EXPECT_EQ(w.placeholder, "p");
  EXPECT_EQ(w.icon, "i");
  EXPECT_EQ(w.accessibilityLabel, "l");
  EXPECT_EQ(w.role, static_cast<uint8_t>(vorlin::WidgetRole::switch_));
  // The flags are 0 or 1, so the two listed actions add up to 2 and the two that were not listed
  // must add nothing.
  EXPECT_EQ(w.actions.focus + w.actions.dropFiles + w.actions.press + w.actions.dismiss, 2);
  // Here "checked" arrives as selected and "virtual_list" as virtualized; the option names and the
  // widget's field names differ in several places below too.
  EXPECT_EQ(w.hidden + w.focusable + w.selected + w.disabled + w.virtualized + w.anchored, 6);
  // An explicit false is an engaged optional holding 0, which is different from the option not
  // being given.
  EXPECT_EQ(w.expanded, std::optional<uint8_t>(0));
  EXPECT_EQ(w.autofocus + w.windowDrag + w.anchoredSurface, 3);
  // The surface_id option is stored in imageId.
  EXPECT_EQ(w.imageId, 7u);
  EXPECT_EQ(w.terminalId, 8u);
  EXPECT_EQ(w.padding[1], 5);
  EXPECT_EQ(w.gap, 6);
  EXPECT_EQ(w.grow, 2);
  // The JSON gives width 40 as well, so this also shows that min_width 60 wins for the minimum.
  EXPECT_EQ(w.minWidth, 60);
  // The plain height option is enough to set the maximum height.
  EXPECT_EQ(w.maxHeight, 30);
  EXPECT_EQ(w.value, 0.25f);
  EXPECT_EQ(w.opacity, 0.5f);
  EXPECT_EQ(w.scrollX, 3);
  EXPECT_EQ(w.splitTweenMs, 120u);
  EXPECT_EQ(w.splitOpeningFraction, 0.1f);
  EXPECT_EQ(w.splitEasing, 2);
  EXPECT_EQ(w.scrollAxes, 1);
  EXPECT_EQ(w.scrollPhysics, 2);
  EXPECT_EQ(w.treeLevel, 3);
  EXPECT_EQ(w.anchorAbove, 1);
  EXPECT_EQ(w.itemCount, 9u);
  EXPECT_EQ(w.accessibilityValue, std::optional<float>(0.75f));
  EXPECT_EQ(w.setIndex, std::optional<uint32_t>(2));
  EXPECT_EQ(w.setSize, std::optional<uint32_t>(5));
  EXPECT_EQ(w.textAlign, 1);
  // "end" on the main axis and "center" on the cross axis both come out as 2, so the two options
  // do not share one numbering.
  EXPECT_EQ(w.mainAlign, 2);
  EXPECT_EQ(w.crossAlign, 2);
  EXPECT_EQ(w.size, 4);
  EXPECT_EQ(w.variant, 4);
  EXPECT_EQ(w.textOverflow, 1);
  EXPECT_EQ(w.transform.a, 2);
  EXPECT_EQ(w.transform.ty, 1);
  EXPECT_EQ(w.frame.height, 4);
  // These are all optional, and the lines below dereference them.
  ASSERT_TRUE(w.background && w.accentColor && w.textColor && w.borderColor && w.cornerRadius);
  EXPECT_EQ(w.background->r, 1);
  // The fourth byte of #FF000080 is 0x80, which is 128, scaled by 255 like the colour bytes.
  EXPECT_EQ(w.background->a, 128.0f / 255.0f);
  EXPECT_EQ(w.accentColor->g, 1);
  EXPECT_EQ(*w.cornerRadius, 9);  // the explicit radius beats the token
  // The name "accent_text" resolves to slot 15 of the theme, while the border's 13 is used
  // directly as a slot number.
  EXPECT_EQ(w.textColor->r, r.theme.colors.slots[15].r);
  EXPECT_EQ(w.borderColor->g, r.theme.colors.slots[13].g);
}

// A colour token fills only where no explicit colour is set.
TEST(ViewTreeJson, AnExplicitColourBeatsItsToken) {
  Read r(R"({"kind": "card", "opts": {"background": "accent", "border": "accent",
      "style_colors": {"background": "#102030"}}})");
  const ui::Tree tree = r.finalised();
  ASSERT_NE(tree.root, nullptr);
  ASSERT_TRUE(tree.root->background && tree.root->borderColor);
  // Blue is 0x30, so 48 / 255. The border has no entry in style_colors and so keeps its token,
  // slot 14 for "accent".
  EXPECT_EQ(tree.root->background->b, 0x30 / 255.0f);
  EXPECT_EQ(tree.root->borderColor->r, r.theme.colors.slots[14].r);
}

// The functions make their case from what they are given.
TEST(ViewTreeJson, FunctionsMakeTheirCase) {
  // Function options name a case without an index; the rest of the message is filled in when the
  // handler runs, from the edit or input passed to it.
  Read r(R"({"kind": "text_field", "opts": {"on_input": "edit_expansion", "on_value": "toggle_cleanup",
      "on_resize": "quit", "on_scroll": "step_next", "on_pointer_or_key": "step_back"}})");
  const ui::Tree tree = r.finalised();
  ASSERT_NE(tree.root, nullptr);
  const uint64_t id = tree.root->id;
  const auto edit = tree.msgForTextEdit<Msg>(id, "typed");
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(edit->tag, MsgTag::edit_expansion);
  EXPECT_EQ(edit->edit.text, "typed");
  // One input is reused for all the lookups below, with the fields they need set as they go.
  ui::HandlerInput in;
  in.value = 0.5f;
  const auto value = tree.msgFor<Msg>(id, ui::HandlerKind::change, ui::kSubValue, in);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->tag, MsgTag::toggle_cleanup);
  EXPECT_EQ(value->value, 0.5f);
  // Resize is looked up under the same sub-key as the value change above, so it is the handler
  // kind that keeps the two bindings apart.
  EXPECT_EQ(tree.msgFor<Msg>(id, ui::HandlerKind::resize, ui::kSubValue, in)->tag, MsgTag::quit);
  in.scroll.offsetY = 40;
  EXPECT_EQ(tree.msgFor<Msg>(id, ui::HandlerKind::scroll, ui::kSubScroll, in)->tag, MsgTag::step_next);
  EXPECT_EQ(tree.msgFor<Msg>(id, ui::HandlerKind::pointer_or_key, ui::kSubRecord, in)->tag, MsgTag::step_back);
}

TEST(ViewTreeJson, WrapGivesAPlainTextOneSpan) {
  struct Case {
    std::string opts;
    size_t spans;
    uint8_t noWrap;
  };
  // The option has three states. True adds a span and false sets noWrap, while leaving it out does
  // neither. An empty text gets no span even when wrap is true.
  const Case cases[] = {
      {R"({"text": "one two", "wrap": true})", 1, 0},
      {R"({"text": "one two", "wrap": false})", 0, 1},
      {R"({"text": "one two"})", 0, 0},
      {R"({"text": "", "wrap": true})", 0, 0},
  };
  for (const Case& c : cases) {
    Read r(R"({"kind": "text", "opts": )" + c.opts + "}");
    const ui::Tree tree = r.finalised();
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->spans.size(), c.spans) << c.opts;
    EXPECT_EQ(tree.root->noWrap, c.noWrap) << c.opts;
    if (c.spans == 1) {
      EXPECT_EQ(tree.root->spans[0].text, "one two");
    }
  }
}

// A split of two gets its divider between panes keyed by their places.
TEST(ViewTreeJson, SplitPanesAreKeyedByTheirPlace) {
  Read r(R"({"kind": "split", "opts": {"value": 0.3}, "children": [{"kind": "column"}, {"kind": "card"}]})");
  const ui::Tree tree = r.finalised();
  ASSERT_NE(tree.root, nullptr);
  const auto kids = tree.root->children;
  // Two panes and the divider inserted between them, so the second pane moves from place 1 to
  // place 2 among the children.
  ASSERT_EQ(kids.size(), 3u);
  const uint64_t split = tree.root->id;
  EXPECT_EQ(kids[0].id, ui::structuralId(split, uint16_t(WidgetKind::column), ui::WidgetKey::ofIndex(0)));
  // The key is the pane's place in the JSON, 1, and not its place 2 after the divider went in.
  // Keying by the final place would give a different id.
  EXPECT_EQ(kids[2].id, ui::structuralId(split, uint16_t(WidgetKind::card), ui::WidgetKey::ofIndex(1)));
  EXPECT_EQ(kids[1].kind, WidgetKind::split_divider);
  EXPECT_EQ(kids[1].accessibilityLabel, "Split divider");
  // The split's own value is handed on to the divider.
  EXPECT_EQ(kids[1].value, 0.3f);
  EXPECT_EQ(kids[0].splitPane + kids[2].splitPane, 2);
}

TEST(ViewTreeJson, AParagraphHasATargetPerLink) {
  Read r(R"({"kind": "text", "opts": {"span_msg": "show_settings"},
      "spans": [{"text": "a"}, {"text": ""}, {"text": "bc", "link": "https://example.invalid/x"}]})");
  const ui::Tree tree = r.finalised();
  ASSERT_NE(tree.root, nullptr);
  EXPECT_EQ(tree.root->text, "abc");
  // The empty span adds nothing to the joined text but is still kept, so span places match those
  // in the JSON.
  ASSERT_EQ(tree.root->spans.size(), 3u);
  // Only the third span has a link, so there is one target, and its label is that span's text and
  // not the whole paragraph's.
  ASSERT_EQ(tree.root->children.size(), 1u);
  const Widget& link = tree.root->children[0];
  EXPECT_EQ(link.accessibilityLabel, "bc");
  EXPECT_EQ(link.role, static_cast<uint8_t>(vorlin::WidgetRole::link));
  EXPECT_EQ(link.focusable, 1);
  // The tag comes from the paragraph's span_msg and the bytes from the link that was pressed, so
  // one message case can serve several links.
  const auto press = tree.msgForIntent<Msg>(link.id, {});
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->tag, MsgTag::show_settings);
  EXPECT_EQ(press->bytes, "https://example.invalid/x");
}

// The open menu's items: a press action on the enabled ones only.
TEST(ViewTreeJson, TheOpenMenusEnabledItemsTakePresses) {
  // Four kinds of entry: enabled with a message, a separator, disabled with a message, and enabled
  // without one.
  const std::string json = R"({"kind": "button", "opts": {"text": "b", "context_menu": [
      {"label": "Copy", "msg": "clear_transcript"}, {"separator": true}, {"label": "Gone", "msg": "quit", "enabled": false},
      {"label": "Plain"}]}})";
  // The open menu is chosen by its owner's id, which is known only after a finalisation. The JSON
  // is therefore built once closed to learn the id and again with that id as the owner; this works
  // because the same JSON yields the same id.
  uint64_t owner = 0;
  {
    Read closed(json);
    const ui::Tree tree = closed.finalised();
    ASSERT_NE(tree.root, nullptr);
    owner = tree.root->id;
    EXPECT_FALSE(tree.openContextMenu.present);
    EXPECT_TRUE(tree.root->children.empty());
  }
  Read open(json, owner);
  const ui::Tree tree = open.finalised();
  ASSERT_NE(tree.root, nullptr);
  ASSERT_TRUE(tree.openContextMenu.present);
  // The menu surface is added as a child of the button that owns it, which had no children while
  // closed.
  ASSERT_EQ(tree.root->children.size(), 1u);
  const Widget& surface = tree.root->children[0];
  EXPECT_EQ(surface.kind, WidgetKind::context_menu);
  EXPECT_EQ(surface.id, tree.openContextMenu.surfaceId);
  ASSERT_EQ(surface.children.size(), 4u);
  const WidgetKind kinds[] = {WidgetKind::menu_item, WidgetKind::separator, WidgetKind::menu_item,
                              WidgetKind::menu_item};
  // Being enabled decides the press action, not having a message: "Plain" has no message and takes
  // presses, while "Gone" has one and does not.
  const uint8_t press[] = {1, 0, 0, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(surface.children[i].kind, kinds[i]) << i;
    EXPECT_EQ(surface.children[i].actions.press, press[i]) << i;
    EXPECT_EQ(surface.children[i].id, tree.openContextMenu.itemIds[i]) << i;
  }
  EXPECT_EQ(surface.children[2].disabled, 1);
  const ui::HandlerEntry* menu = tree.findKind(owner, ui::HandlerKind::context_menu);
  ASSERT_NE(menu, nullptr);
  // Messages keep the places of the menu entries. Separators and entries without a message leave
  // an empty slot, and the disabled entry still holds its message.
  const auto items = ui::contextMenuItems<Msg>(*menu);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]->tag, MsgTag::clear_transcript);
  EXPECT_FALSE(items[1].has_value());
  EXPECT_EQ(items[2]->tag, MsgTag::quit);
  EXPECT_FALSE(items[3].has_value());
}

// A build that runs out of arena is no refusal: the finalisation says so.
TEST(ViewTreeJson, RunningOutOfArenaFailsTheFinalisation) {
  // Small, but it combines children, a message, a context menu and a linked span, so the failing
  // allocation is tried at many different points of the build.
  const std::string json = R"({"kind": "row", "children": [{"kind": "text", "opts": {"text": "a", "on_press": "quit",
      "context_menu": [{"label": "x", "msg": "quit"}]}}, {"kind": "text", "spans": [{"text": "b", "link": "l"}]}]})";
  size_t allocations = 0;
  {
    Read whole(json);
    ASSERT_FALSE(whole.refusal);
    EXPECT_TRUE(ui::finalizeWithTokens(whole.builder, whole.root, whole.theme).has_value());
    // Counted after the finalisation, so its allocations from the arena are failed in turn below
    // as well.
    allocations = whole.arena.allocationCount();
  }
  // Guards against a loop that would prove little or nothing; with a count of 0 it would not run
  // at all.
  ASSERT_GT(allocations, 3u);
  // Allocations are numbered from 1, so the last one counted is included.
  for (size_t n = 1; n <= allocations; ++n) {
    std::string text = json;
    std::vector<uint8_t> parse(main::view_tree::parseArenaBytes(text.size()));
    // Everything is built anew for each n. Read cannot be used here, because its constructor has
    // already read the text before a failure could be armed on its arena.
    ui::Arena arena, scratch;
    // Armed before the builder is constructed, so that the count starts with the arena's first
    // allocation.
    arena.failNthAllocation(n);
    ui::Ui builder(arena);
    ui::ElementNode<Msg> root;
    // The JSON is valid, so the read reports no refusal even when the failing allocation falls
    // inside it; the error must instead surface from the finalisation below.
    ASSERT_FALSE(readTree(text, parse, builder, scratch, root)) << n;
    vorlin::tokens::DesignTokens theme;
    main::appearanceTokens(theme, {});
    const auto tree = ui::finalizeWithTokens(builder, root, theme);
    ASSERT_FALSE(tree.has_value()) << n;
    EXPECT_EQ(tree.error(), vorlin::ErrorName::OutOfMemory) << n;
  }
}

}  // namespace wrenly::test::view_tree_json_tests
