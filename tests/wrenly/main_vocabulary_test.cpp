// The main window's vocabulary screen, built in process from the app's
// model: its three lists with their empty lines, the fields and buttons
// that add to them, what every control sends, and what the screen shows
// after the update has taken the message.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.hpp"
#include "vorlin/app/builder.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "wrenly/main/tokens.hpp"

namespace wrenly::test::main_vocabulary_tests {

using main::Msg;
using main::MsgTag;
using vorlin::Widget;
using vorlin::WidgetKind;
namespace vocab = core::vocabulary;
using vocab::ProfileStyle;

// Places in the colour tokens as colorTokenValue takes them. isToken resolves them against the
// tokens of the same build, so the tests name a token and hold no colour values of their own. The
// two numbers must keep in step with the order that function uses.
constexpr uint8_t kSurfaceSubtle = 2, kTextMuted = 5;

// One build of the main window and its finalised tree.
struct View {
  vorlin::tokens::DesignTokens tokens;
  // Declared before the builder, which is constructed over it. Members are destroyed in reverse
  // order, so the arena also outlasts the builder, the root and the tree.
  vorlin::ui::Arena arena;
  vorlin::ui::Ui builder{arena};
  vorlin::ui::ElementNode<Msg> root;
  // Starts out as an error, so a view that has not been finalised has no tree. The accessors below
  // dereference it without a check; a test has to assert the tree before it calls them.
  vorlin::Result<vorlin::ui::Tree> tree = vorlin::fail(vorlin::ErrorName::OutOfMemory);

  // The scroll's column, the screen's content.
  const Widget& content() const { return tree->root->children[2].children[0]; }
  // Words 0, snippets 1, formatting per application 2.
  const Widget& section(size_t i) const { return content().children[2 * i]; }
  // Looked up by the widget's id; a disabled button gives its message as well. Nothing is run, so
  // the model stays as it was until a test hands the message to the update.
  std::optional<Msg> press(const Widget& w) const { return tree->msgForIntent<Msg>(w.id, {}); }
  std::optional<Msg> submit(const Widget& w) const {
    return tree->msgFor<Msg>(w.id, vorlin::ui::HandlerKind::submit, vorlin::ui::kSubStored);
  }
  std::optional<Msg> typed(const Widget& w, std::string_view text) const {
    return tree->msgForTextEdit<Msg>(w.id, text);
  }
};

// What a text shows: its text, or its runs one after another.
std::string shown(const Widget& w) {
  // The widget's own text comes first, and the runs are joined, with nothing between them, only
  // when it is empty. A sentence made of several runs can so be compared as one string.
  if (!w.text.empty()) return std::string(w.text);
  std::string s;
  for (const vorlin::TextSpan& span : w.spans) s += span.text;
  return s;
}

bool isToken(const View& v, const std::optional<vorlin::Color>& c, uint8_t token) {
  const vorlin::Color want = vorlin::tokens::colorTokenValue(v.tokens.colors, token);
  // A colour that was not resolved counts as different from every token, so a missing colour fails
  // an expectation and does not pass unseen. Alpha is compared too.
  return c && c->r == want.r && c->g == want.g && c->b == want.b && c->a == want.a;
}
bool muted(const View& v, const Widget& w) { return isToken(v, w.textColor, kTextMuted); }

// Goes depth first with the parent before its children and stores pointers into the tree, so the
// list is good only while the view it came from lives.
void collect(const Widget& w, std::vector<const Widget*>& out) {
  out.push_back(&w);
  for (const Widget& c : w.children) collect(c, out);
}

class VocabularyScreen : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    m().page = main::Page::vocabulary;
  }

  // Each call makes a view of its own on the heap, which keeps the arena at one address for the
  // builder made over it. Tests can hold two views at once, for example to compare node ids from
  // before and after a change.
  std::unique_ptr<View> build() {
    auto v = std::make_unique<View>();
    main::appearanceTokens(v->tokens, {});
    EXPECT_TRUE(main::mainView(v->root, v->builder, m()));
    v->tree = vorlin::ui::finalizeWithTokens(v->builder, v->root, v->tokens);
    // An ASSERT cannot be used in a function that returns a value, so this only records the
    // failure and the view is returned all the same. That is why the tests assert the tree again
    // before reading it.
    EXPECT_TRUE(v->tree.has_value());
    return v;
  }

  // Puts the entry straight into the model's list without a message. The drafts and the note stay
  // untouched, which the tests that count the screen's children depend on.
  void addTerm(std::string_view term, std::string_view soundsLike = {}) {
    ASSERT_TRUE(vocab::addTerm(m().terms, term, soundsLike));
  }
  void addSnippet(std::string_view trigger, std::string_view expansion) {
    ASSERT_TRUE(vocab::addSnippet(m().snippets, trigger, expansion));
  }
  void pin(std::string_view name, ProfileStyle style) {
    ASSERT_TRUE(vocab::pin(m().profiles, name));
    // The style is written to the last profile, which relies on the pin having added its entry at
    // the end. Without this line the profile would keep the style the pin gave it.
    m().profiles[m().profiles.size() - 1].style = style;
  }
};

TEST_F(VocabularyScreen, EmptyListsShowTheirHeadingsExplanationsAndEmptyLines) {
  const auto v = build();
  ASSERT_TRUE(v->tree);
  // The page is the third child of the root, the place from which content() starts.
  ASSERT_EQ(v->tree->root->children.size(), 3u);
  const Widget& scroll = v->tree->root->children[2];
  EXPECT_EQ(scroll.kind, WidgetKind::scroll);
  EXPECT_EQ(scroll.grow, 1.f);
  ASSERT_EQ(scroll.children.size(), 1u);
  const Widget& content = v->content();
  EXPECT_EQ(content.kind, WidgetKind::column);
  EXPECT_EQ(content.gap, 20.f);
  EXPECT_EQ(content.padding[0], 20.f);
  // Three sections with a separator between each two; no note.
  ASSERT_EQ(content.children.size(), 5u);
  EXPECT_EQ(content.children[1].kind, WidgetKind::separator);
  EXPECT_EQ(content.children[3].kind, WidgetKind::separator);

  struct Section {
    std::string_view legend, explanation, empty;
  };
  const Section sections[] = {
      {"WORDS",
       "Names, products and jargon the transcriber would otherwise spell its own way. They are given to it before "
       "it hears you. If a word is reliably mis-heard as something else, say what \u2014 the correction is applied "
       "even when the transcriber gets it wrong.",
       "Nothing added yet."},
      {"SNIPPETS",
       "Say the phrase, get the text. The replacement is literal and happens after cleanup, so what lands is "
       "exactly what you saved here \u2014 a model is never asked to remember your address.",
       "Nothing added yet."},
      {"FORMATTING PER APPLICATION",
       "The style is normally chosen from the application you are dictating into. Pin one here when you disagree "
       "\u2014 a pin always wins.",
       "Nothing pinned; every application is matched automatically."},
  };
  for (size_t i = 0; i < std::size(sections); ++i) {
    SCOPED_TRACE(sections[i].legend);
    const Widget& s = v->section(i);
    EXPECT_EQ(s.kind, WidgetKind::column);
    EXPECT_EQ(s.gap, 10.f);
    // No last application: the formatting section has no pin row.
    ASSERT_EQ(s.children.size(), i == 2 ? 3u : 4u);
    const Widget& legend = s.children[0];
    ASSERT_EQ(legend.spans.size(), 1u);
    EXPECT_TRUE(legend.spans[0].mono);
    EXPECT_EQ(legend.spans[0].text, sections[i].legend);
    EXPECT_EQ(shown(s.children[1]), sections[i].explanation);
    EXPECT_TRUE(muted(*v, s.children[1]));
    // The explanations are long sentences and must be allowed to break over lines.
    EXPECT_EQ(s.children[1].noWrap, 0);
    const Widget& empty = s.children[2];
    EXPECT_EQ(empty.kind, WidgetKind::text);
    EXPECT_EQ(empty.text, sections[i].empty);
    EXPECT_TRUE(muted(*v, empty));
  }
  // "Nothing added yet." is 18 bytes long, counting the blanks and the full stop.
  EXPECT_EQ(v->section(0).children[2].text.size(), 18u) << "the text is taken as written";

  // The fields under each list, empty, with their placeholders and names.
  const Widget& termRow = v->section(0).children[3];
  const Widget& snippetFields = v->section(1).children[3];
  ASSERT_EQ(termRow.children.size(), 3u);
  ASSERT_EQ(snippetFields.children.size(), 2u);
  ASSERT_EQ(snippetFields.children[1].children.size(), 2u);
  struct Field {
    // References, not copies: the fields stay in the tree of v, which outlives the loop.
    const Widget& w;
    std::string_view placeholder, label;
    float grow;
  };
  // The phrase field is the only one that does not grow. It is a direct child of its block,
  // whereas the other three each share a row with an Add button and take up the room beside it.
  for (const Field& f :
       {Field{termRow.children[0], "Wrenly", "Word", 1},
        Field{termRow.children[1], "heard as, optional", "Sounds like", 1},
        Field{snippetFields.children[0], "my address", "Spoken phrase", 0},
        Field{snippetFields.children[1].children[0], "What should be typed instead", "Expansion", 1}}) {
    EXPECT_EQ(f.w.kind, WidgetKind::text_field);
    EXPECT_EQ(f.w.placeholder, f.placeholder);
    EXPECT_EQ(f.w.accessibilityLabel, f.label);
    EXPECT_EQ(f.w.grow, f.grow);
    EXPECT_EQ(f.w.text, "");
  }
  for (const Widget* add : {&termRow.children[2], &snippetFields.children[1].children[1]}) {
    EXPECT_EQ(add->kind, WidgetKind::button);
    EXPECT_EQ(add->text, "Add");
    EXPECT_EQ(add->disabled, 1) << "blank drafts add nothing";
  }
}

TEST_F(VocabularyScreen, TermRowsShowTheWordAndWhatItIsHeardAs) {
  // One term without a "sounds like" and one with it, so that both forms of the row are covered.
  addTerm("Wrenly");
  addTerm("Zudor", "through");
  const auto v = build();
  ASSERT_TRUE(v->tree);
  const Widget& list = v->section(0).children[2];
  EXPECT_EQ(list.kind, WidgetKind::column);
  // A separator above each row and one closing the list.
  ASSERT_EQ(list.children.size(), 5u);
  for (const size_t i : {0u, 2u, 4u}) EXPECT_EQ(list.children[i].kind, WidgetKind::separator);
  struct Row {
    std::string_view term, heardAs;
  };
  const Row rows[] = {{"Wrenly", ""}, {"Zudor", "heard as through"}};
  for (uint64_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].term);
    // The separators take the even places, so item i is at 1 + 2 * i: the first term at 1 and the
    // second at 3.
    const Widget& row = list.children[1 + 2 * i];
    EXPECT_EQ(row.kind, WidgetKind::row);
    EXPECT_EQ(row.crossAlign, 2);
    ASSERT_EQ(row.children.size(), 2u);
    const Widget& words = row.children[0];
    // A term with nothing to be heard as has no second text at all, not an empty one.
    ASSERT_EQ(words.children.size(), rows[i].heardAs.empty() ? 1u : 2u);
    ASSERT_EQ(words.children[0].spans.size(), 1u);
    EXPECT_TRUE(words.children[0].spans[0].mono);
    EXPECT_EQ(words.children[0].spans[0].text, rows[i].term);
    if (!rows[i].heardAs.empty()) {
      EXPECT_EQ(words.children[1].text, rows[i].heardAs);
      EXPECT_TRUE(muted(*v, words.children[1]));
    }
    const Widget& remove = row.children[1];
    EXPECT_EQ(remove.text, "Remove");
    // The caption is the same in every row, so the label for accessibility names the term to tell
    // the buttons apart.
    EXPECT_EQ(remove.accessibilityLabel, "Remove " + std::string(rows[i].term));
    const auto msg = v->press(remove);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->tag, MsgTag::remove_term);
    // The message carries the place in the list and not the word. It fits the list as it was at
    // this build, so after a removal the next message has to come from a new build.
    EXPECT_EQ(msg->index, i);
  }
}

TEST_F(VocabularyScreen, SnippetRowsShowThePhraseAndItsWholeExpansion) {
  // The line break is part of the expansion. It must reach the row unchanged, neither cut at the
  // first line nor replaced by a blank.
  addSnippet("my address", "1 Quay Street\nDunedin");
  addSnippet("sig", "Best, W.");
  const auto v = build();
  ASSERT_TRUE(v->tree);
  const Widget& list = v->section(1).children[2];
  ASSERT_EQ(list.children.size(), 5u);
  EXPECT_EQ(list.children[4].kind, WidgetKind::separator);
  struct Row {
    std::string_view trigger, expansion;
  };
  const Row rows[] = {{"my address", "1 Quay Street\nDunedin"}, {"sig", "Best, W."}};
  for (uint64_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].trigger);
    const Widget& row = list.children[1 + 2 * i];
    EXPECT_EQ(row.crossAlign, 1) << "rows of snippets align at their tops";
    ASSERT_EQ(row.children.size(), 2u);
    const Widget& texts = row.children[0];
    ASSERT_EQ(texts.children.size(), 2u);
    ASSERT_EQ(texts.children[0].spans.size(), 1u);
    EXPECT_TRUE(texts.children[0].spans[0].mono);
    EXPECT_EQ(texts.children[0].spans[0].text, rows[i].trigger);
    EXPECT_EQ(shown(texts.children[1]), rows[i].expansion);
    EXPECT_EQ(texts.children[1].noWrap, 0);
    const Widget& remove = row.children[1];
    EXPECT_EQ(remove.text, "Remove");
    EXPECT_EQ(remove.accessibilityLabel, "Remove " + std::string(rows[i].trigger));
    const auto msg = v->press(remove);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->tag, MsgTag::remove_snippet);
    EXPECT_EQ(msg->index, i);
  }
}

TEST_F(VocabularyScreen, ProfileRowsNameTheirStyleAndSendTheirIndex) {
  struct Case {
    uint8_t style;
    std::string_view shown;
  };
  // Seven styles, 0 to 6, have texts of their own. 7 lies past them and must still give a caption,
  // the same one as 4, and not fail the build.
  const Case cases[] = {{0, "Match the app"},      {1, "Chat message"}, {2, "Email"},    {3, "Notes"},
                        {4, "Code and terminals"}, {5, "Prose"},        {6, "Verbatim"}, {7, "Code and terminals"}};
  for (uint64_t i = 0; i < std::size(cases); ++i) {
    pin("App " + std::to_string(i), static_cast<ProfileStyle>(cases[i].style));
  }
  const auto v = build();
  ASSERT_TRUE(v->tree);
  const Widget& list = v->section(2).children[2];
  // Eight profiles give 2 * 8 + 1 = 17 children.
  ASSERT_EQ(list.children.size(), 2 * std::size(cases) + 1);
  for (uint64_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].style);
    const std::string name = "App " + std::to_string(i);
    const Widget& row = list.children[1 + 2 * i];
    ASSERT_EQ(row.children.size(), 3u);
    EXPECT_EQ(row.children[0].text, name);
    EXPECT_EQ(row.children[0].grow, 1.f);
    const Widget& style = row.children[1];
    EXPECT_EQ(style.text, cases[i].shown);
    EXPECT_EQ(style.accessibilityLabel, "Change the style for " + name);
    const Widget& unpin = row.children[2];
    EXPECT_EQ(unpin.text, "Unpin");
    EXPECT_EQ(unpin.accessibilityLabel, "Unpin " + name);
    struct Press {
      const Widget& w;
      MsgTag tag;
    };
    // Both buttons of a row must carry the row's own index. With eight rows, a message that always
    // named the first or the last profile would be noticed.
    for (const Press p : {Press{style, MsgTag::cycle_profile_style}, Press{unpin, MsgTag::remove_profile}}) {
      const auto msg = v->press(p.w);
      ASSERT_TRUE(msg);
      EXPECT_EQ(msg->tag, p.tag);
      EXPECT_EQ(msg->index, i);
    }
  }
}

TEST_F(VocabularyScreen, AddIsRefusedForBlankDraftsAndFullLists) {
  struct Case {
    std::string_view term, soundsLike, trigger, expansion;
    bool fullLists;
    bool termRefused, snippetRefused;
  };
  // A term is refused for its word alone: a filled "sounds like" does not help a blank word, and a
  // blank one does not hinder a filled word. A snippet needs both its phrase and its expansion. A
  // full list refuses whatever the drafts hold.
  const Case cases[] = {
      {"", "", "", "", false, true, true},
      {" \t\r\n", "Wren lee", " \n", "x", false, true, true},
      {"Wrenly", "", "sig", "\t \r", false, false, true},
      {" Wrenly\n", " ", "sig", "Best, W.", false, false, false},
      // Only space, tab, line feed and carriage return are blank.
      {"\v", "", "\f", "\v", false, false, false},
      {"Wrenly", "", "sig", "Best, W.", true, true, true},
      {"", "", "", "", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + "|" + std::string(c.trigger) + "|" + std::string(c.expansion));
    // Emptied on every pass, because a case with full lists would otherwise leave them full for
    // the next.
    m().terms.clear();
    m().snippets.clear();
    if (c.fullLists) {
      // The entries are numbered so that no two are the same, and each add is asserted, so the
      // list does reach its maximum.
      for (size_t i = 0; i < vocab::kMaxTerms; ++i) addTerm("term" + std::to_string(i));
      for (size_t i = 0; i < vocab::kMaxSnippets; ++i) addSnippet("phrase" + std::to_string(i), "text");
    }
    m().termDraft.set(c.term);
    m().soundsLikeDraft.set(c.soundsLike);
    m().triggerDraft.set(c.trigger);
    m().expansionDraft.set(c.expansion);
    // The model's own answer is checked first and the button after it. When only the second fails,
    // the view is not following the model.
    EXPECT_EQ(m().cannotAddTerm(), c.termRefused);
    EXPECT_EQ(m().cannotAddSnippet(), c.snippetRefused);
    const auto v = build();
    ASSERT_TRUE(v->tree);
    EXPECT_EQ(v->section(0).children[3].children[2].disabled, c.termRefused ? 1 : 0);
    EXPECT_EQ(v->section(1).children[3].children[1].children[1].disabled, c.snippetRefused ? 1 : 0);
  }
}

TEST_F(VocabularyScreen, FieldsEditTheirDraftsAndSubmitWhatTheirButtonAdds) {
  const auto v = build();
  ASSERT_TRUE(v->tree);
  const Widget& termRow = v->section(0).children[3];
  const Widget& snippetFields = v->section(1).children[3];
  // The two fields of a pair name the same button: submitting from either field must send what
  // that button sends.
  struct Control {
    const Widget& field;
    const Widget& add;
    MsgTag edit, submit;
  };
  const Control controls[] = {
      {termRow.children[0], termRow.children[2], MsgTag::edit_term, MsgTag::add_term},
      {termRow.children[1], termRow.children[2], MsgTag::edit_sounds_like, MsgTag::add_term},
      {snippetFields.children[0], snippetFields.children[1].children[1], MsgTag::edit_trigger, MsgTag::add_snippet},
      {snippetFields.children[1].children[0], snippetFields.children[1].children[1], MsgTag::edit_expansion,
       MsgTag::add_snippet},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(main::msgTagName(c.edit));
    // This only asks the tree for the message. The update does not see it, so the drafts stay
    // blank and the button stays disabled for the next control.
    const auto typed = v->typed(c.field, "Wren");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->tag, c.edit);
    EXPECT_EQ(typed->edit.text, "Wren");
    // A submit sends the add even while the button next to it is disabled.
    ASSERT_EQ(c.add.disabled, 1);
    const auto submitted = v->submit(c.field);
    ASSERT_TRUE(submitted);
    EXPECT_EQ(submitted->tag, c.submit);
    const auto pressed = v->press(c.add);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->tag, c.submit);
  }

  // Typed into the fields and added: the drafts show, then the rows.
  edit(MsgTag::edit_term, " Wrenly ");
  edit(MsgTag::edit_sounds_like, "Wren lee");
  edit(MsgTag::edit_trigger, "sig");
  edit(MsgTag::edit_expansion, "Best, W.");
  {
    const auto typed = build();
    ASSERT_TRUE(typed->tree);
    const Widget& terms = typed->section(0).children[3];
    const Widget& snippets = typed->section(1).children[3];
    // The draft keeps the blanks as typed; they go when the term is added, and the row further
    // down shows "Wrenly".
    EXPECT_EQ(terms.children[0].text, " Wrenly ");
    EXPECT_EQ(terms.children[1].text, "Wren lee");
    EXPECT_EQ(terms.children[2].disabled, 0);
    EXPECT_EQ(snippets.children[0].text, "sig");
    EXPECT_EQ(snippets.children[1].children[0].text, "Best, W.");
    EXPECT_EQ(snippets.children[1].children[1].disabled, 0);
  }
  // Each add takes its own pair of drafts, so the two messages do not depend on one another.
  send(MsgTag::add_term);
  send(MsgTag::add_snippet);
  const auto added = build();
  ASSERT_TRUE(added->tree);
  const Widget& terms = added->section(0);
  // One item between two separators; the list has taken the place of the line that stood there
  // while it was empty.
  ASSERT_EQ(terms.children[2].children.size(), 3u);
  const Widget& termRowShown = terms.children[2].children[1];
  EXPECT_EQ(termRowShown.children[0].children[0].spans[0].text, "Wrenly");
  EXPECT_EQ(termRowShown.children[0].children[1].text, "heard as Wren lee");
  EXPECT_EQ(terms.children[3].children[0].text, "") << "adding empties the drafts";
  EXPECT_EQ(terms.children[3].children[1].text, "");
  const Widget& snippets = added->section(1);
  ASSERT_EQ(snippets.children[2].children.size(), 3u);
  EXPECT_EQ(shown(snippets.children[2].children[1].children[0].children[1]), "Best, W.");
  EXPECT_EQ(snippets.children[3].children[0].text, "");
}

// A row's identity comes from its position and not from its contents. After a removal the items
// below take over the ids of the rows above them, so an id must not be kept as a name for a
// particular term.
TEST_F(VocabularyScreen, RowsAreKeyedByTheirPlaceInTheList) {
  addTerm("one");
  addTerm("two");
  addTerm("three");
  // Kept alive to the end of the test, because its ids are compared with those of the view built
  // after the removal.
  const auto before = build();
  ASSERT_TRUE(before->tree);
  const Widget& list = before->section(0).children[2];
  // Three terms: 2 * 3 + 1 = 7 children, and 5 after one of them is removed.
  ASSERT_EQ(list.children.size(), 7u);
  // The separator and the row of one item are told apart by their place.
  EXPECT_NE(list.children[0].id, list.children[1].id);
  EXPECT_NE(list.children[1].id, list.children[3].id);

  send(MsgTag::remove_term, 0);
  const auto after = build();
  ASSERT_TRUE(after->tree);
  const Widget& rest = after->section(0).children[2];
  ASSERT_EQ(rest.children.size(), 5u);
  // "two" and "three" moved up: their nodes now carry the keys of places 0
  // and 1.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rest.children[i].id, list.children[i].id) << i;
  // The node has the id that belonged to "one" but shows "two": the text follows the item while
  // the id stays with the place.
  EXPECT_EQ(rest.children[1].children[0].children[0].spans[0].text, "two");
  EXPECT_EQ(rest.children[3].children[0].children[0].spans[0].text, "three");
  const auto remove = after->press(rest.children[3].children[1]);
  ASSERT_TRUE(remove);
  // "three" had index 2 before the removal and now sends 1, its new place in the list.
  EXPECT_EQ(remove->index, 1u);
}

TEST_F(VocabularyScreen, TheStyleButtonStepsThroughTheStyles) {
  // Begins with the last style, so the first press already has to go round to the first one. Seven
  // presses visit every style and end on Verbatim again.
  pin("Ledger", ProfileStyle::verbatim);
  const std::string_view order[] = {"Match the app",      "Chat message", "Email",   "Notes",
                                    "Code and terminals", "Prose",        "Verbatim"};
  for (const std::string_view next : order) {
    const auto v = build();
    ASSERT_TRUE(v->tree);
    // Section 2, its list, the first row after the opening separator, and in that row the middle
    // child.
    const Widget& style = v->section(2).children[2].children[1].children[1];
    const auto msg = v->press(style);
    ASSERT_TRUE(msg);
    // The loop never sets the style itself, so each expected text rests on the step the update
    // took in the pass before.
    main::update(m(), *msg, fx());
    const auto after = build();
    ASSERT_TRUE(after->tree);
    EXPECT_EQ(after->section(2).children[2].children[1].children[1].text, next);
  }
}

TEST_F(VocabularyScreen, TheLastApplicationCanBePinnedUntilItIsOrTheListIsFull) {
  m().lastAppName.set("Quill Notes");
  {
    const auto v = build();
    ASSERT_TRUE(v->tree);
    const Widget& s = v->section(2);
    // The offer is a fourth child after the list or its empty line; without it the section has
    // three.
    ASSERT_EQ(s.children.size(), 4u);
    const Widget& offer = s.children[3];
    EXPECT_EQ(offer.kind, WidgetKind::row);
    ASSERT_EQ(offer.children.size(), 2u);
    EXPECT_EQ(shown(offer.children[0]), "You last dictated into Quill Notes.");
    EXPECT_TRUE(muted(*v, offer.children[0]));
    EXPECT_EQ(offer.children[1].text, "Pin a style for it");
    const auto msg = v->press(offer.children[1]);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->tag, MsgTag::pin_last_app);
    // Goes through the update, unlike the fixture's pin(), so that the style a new pin is given
    // can be checked below.
    main::update(m(), *msg, fx());
  }
  const auto pinned = build();
  ASSERT_TRUE(pinned->tree);
  const Widget& s = pinned->section(2);
  ASSERT_EQ(s.children.size(), 3u) << "the pinned application is not offered again";
  const Widget& row = s.children[2].children[1];
  EXPECT_EQ(row.children[0].text, "Quill Notes");
  // An application pinned from here starts with a style of its own, not with "Match the app".
  EXPECT_EQ(row.children[1].text, "Prose");

  struct Case {
    std::string_view lastApp;
    size_t others;
    bool offered;
  };
  // "Quill Notes" is pinned in every case. The last spelling, "quill-notes.app", is not offered
  // either, so it must be recognised as that same application although the two strings differ.
  for (const Case c : {Case{"Ledger", 19, true}, Case{"Ledger", 20, false}, Case{"", 0, false},
                       Case{"Quill Notes", 0, false}, Case{"quill-notes.app", 0, false}}) {
    SCOPED_TRACE(std::string(c.lastApp) + " " + std::to_string(c.others));
    m().profiles.clear();
    pin("Quill Notes", ProfileStyle::prose);
    // Starts at 1 because "Quill Notes" is already in the list: 19 gives 1 + 18 = 19 profiles and
    // leaves room for one more, 20 gives a full list, and 0 still leaves the one.
    for (size_t i = 1; i < c.others; ++i) pin("Other " + std::to_string(i), ProfileStyle::automatic);
    m().lastAppName.set(c.lastApp);
    const auto v = build();
    ASSERT_TRUE(v->tree);
    EXPECT_EQ(v->section(2).children.size(), c.offered ? 4u : 3u);
  }
}

TEST_F(VocabularyScreen, TheNoteRowShowsOnlyWhileThereIsANote) {
  {
    const auto v = build();
    ASSERT_TRUE(v->tree);
    // Three sections and the two separators between them.
    EXPECT_EQ(v->content().children.size(), 5u);
  }
  // A change the device cannot share leaves its reason in the note.
  edit(MsgTag::edit_term, "Wrenly");
  send(MsgTag::add_term);
  // The wording is not fixed by this test. It is enough that there is a note, whose text is then
  // compared with what the row shows.
  ASSERT_FALSE(m().vocabularyNote.empty());
  const auto v = build();
  ASSERT_TRUE(v->tree);
  // The note comes last and has no separator before it, so it adds one child and not two.
  ASSERT_EQ(v->content().children.size(), 6u);
  const Widget& note = v->content().children[5];
  EXPECT_EQ(note.kind, WidgetKind::row);
  EXPECT_EQ(note.padding[0], 10.f);
  EXPECT_TRUE(isToken(*v, note.background, kSurfaceSubtle));
  ASSERT_EQ(note.children.size(), 1u);
  EXPECT_EQ(shown(note.children[0]), m().vocabularyNote.view());
  EXPECT_TRUE(muted(*v, note.children[0]));
}

TEST_F(VocabularyScreen, RowsTheArenaCannotHoldAreLeftOutWithoutFailingTheBuild) {
  addTerm("Wrenly");
  addSnippet("sig", "Best, W.");
  pin("Ledger", ProfileStyle::prose);
  // The plus sign turns each lambda into a plain function pointer. Without it the three would have
  // three different types and could not stand in one list.
  for (const auto rows : {+[](const main::Model&m, vorlin::ui::Ui&ui) { return m.termRows(ui).size(); },
                          +[](const main::Model&m, vorlin::ui::Ui&ui) { return m.snippetRows(ui).size(); },
                          +[](const main::Model&m, vorlin::ui::Ui&ui) { return m.profileRows(ui).size(); }}) {
    vorlin::ui::Arena arena;
    vorlin::ui::Ui ui(arena);
    EXPECT_EQ(rows(m(), ui), 1u);
    // The first call above has shown that the row can be built in this arena. The failure is set
    // only now, so the next allocation is the one refused.
    arena.failNthAllocation(1);
    EXPECT_EQ(rows(m(), ui), 0u);
    // The rows come back empty without the builder being marked as out of memory. If it were
    // marked, the whole build would be refused for the sake of one list.
    EXPECT_FALSE(ui.outOfMemory());
  }
  // Failing each allocation of a build in turn: the tree is refused as out
  // of memory, or it is whole but for at most one list that shows only its
  // closing separator (a text buffer may still find its exact room after
  // a larger one was refused). Each list is left out so at least once.
  size_t allocations = 0;
  {
    const auto whole = build();
    ASSERT_TRUE(whole->tree);
    // The count of an undisturbed build is the number of places at which the loop below can make
    // an allocation fail.
    allocations = whole->arena.allocationCount();
  }
  size_t leftOut[3] = {};
  for (size_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    auto v = std::make_unique<View>();
    main::appearanceTokens(v->tokens, {});
    // Set before the view is built, so that the count runs through both the building and the
    // finalising. n starts at 1, for the first allocation.
    v->arena.failNthAllocation(n);
    // Must hold even when an allocation is refused while the view is being built: the shortage is
    // reported by the finalising, not here.
    ASSERT_TRUE(main::mainView(v->root, v->builder, m()));
    v->tree = vorlin::ui::finalizeWithTokens(v->builder, v->root, v->tokens);
    if (!v->tree) {
      EXPECT_EQ(v->tree.error(), vorlin::ErrorName::OutOfMemory);
      // There is no tree to look into after an error, and section() would dereference it.
      continue;
    }
    size_t bare = 0;
    for (size_t i = 0; i < 3; ++i) {
      const Widget& list = v->section(i).children[2];
      // A list whose rows were left out must still be a column. Were it the text of an empty list,
      // the screen would tell the user that nothing has been added although there are entries.
      ASSERT_EQ(list.kind, WidgetKind::column);
      // Each list has one item, so whole it has a separator, a row and a separator, three
      // children; with the rows left out only the closing separator remains.
      if (list.children.size() == 1) {
        EXPECT_EQ(list.children[0].kind, WidgetKind::separator);
        ++bare;
        ++leftOut[i];
      } else {
        EXPECT_EQ(list.children.size(), 3u);
      }
    }
    // One allocation is refused per build, so at most one list may suffer from it.
    EXPECT_LE(bare, 1u);
  }
  // Shows that the loop did reach the case for each of the three lists. Without this the test
  // would also pass if every refusal ended in an error.
  for (const size_t times : leftOut) EXPECT_GE(times, 1u);
}

// Builds the largest screen the limits allow, with the three lists full, every term with its
// second text, the longest expansions and a note. A change that adds a widget to each row is
// multiplied by the list's maximum here and may go over the limit.
TEST_F(VocabularyScreen, FullListsStayWithinTheLaidOutNodesOfAView) {
  const std::string expansion(vocab::kExpansionBytes, 'x');
  for (size_t i = 0; i < vocab::kMaxTerms; ++i) addTerm("term" + std::to_string(i), "heard" + std::to_string(i));
  for (size_t i = 0; i < vocab::kMaxSnippets; ++i) addSnippet("phrase" + std::to_string(i), expansion);
  for (size_t i = 0; i < vocab::kMaxProfiles; ++i) pin("App " + std::to_string(i), ProfileStyle::automatic);
  m().vocabularyNote.set("Saved on this machine. Wrenly refused the update.");
  const auto v = build();
  ASSERT_TRUE(v->tree);
  EXPECT_EQ(v->section(0).children[2].children.size(), 2 * vocab::kMaxTerms + 1);
  EXPECT_EQ(v->section(1).children[2].children.size(), 2 * vocab::kMaxSnippets + 1);
  EXPECT_EQ(v->section(2).children[2].children.size(), 2 * vocab::kMaxProfiles + 1);
  std::vector<const Widget*> widgets;
  collect(*v->tree->root, widgets);
  // Checked before the layout, so that too many widgets show up as a number here and not just as a
  // failed layout below.
  EXPECT_LE(widgets.size(), vorlin::widget_runtime::kMaxLayoutNodes);

  std::vector<vorlin::WidgetLayoutNode> nodes(vorlin::widget_runtime::kMaxLayoutNodes);
  // The sink writes into the vector and counts from 0; the vector has room for exactly the
  // greatest number of nodes.
  vorlin::widget_layout::NodeSink sink{nodes, 0};
  const auto laid =
      vorlin::widget_layout::layoutWidgetDepth(*v->tree->root, {0, 0, 620, 520}, std::nullopt, 0, sink, v->tokens);
  ASSERT_TRUE(laid) << vorlin::errorNameText(laid.error());
  // One node for every widget, including the rows far below the 520 units of height given to the
  // layout: being scrolled out of sight does not save any nodes.
  EXPECT_EQ(sink.count, widgets.size());
  // Puts the number into the test report, where it can be compared with the limit even while the
  // test passes.
  RecordProperty("widgets", static_cast<int>(widgets.size()));
}

}  // namespace wrenly::test::main_vocabulary_tests
