// The text fields' input bindings: each makes its own message carrying the
// edited text, which the update puts in place of the field's draft.
#include "wrenly/main/input_msgs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "wrenly/app_fixture.hpp"
#include "wrenly/markup/compiler.hpp"

namespace wrenly::test::input_msgs_tests {

using main::InputMsgFn;
using main::MsgTag;

class InputMsgsTest : public AppFixture {};

TEST_F(InputMsgsTest, EachBindingMakesItsCaseAndReplacesItsDraft) {
  struct Case {
    InputMsgFn fn;
    MsgTag tag;
    std::string_view name;
    std::string_view (*draft)(const main::Model&);
  };
  const Case cases[] = {
      {main::editTerm, MsgTag::edit_term, "edit_term", [](const main::Model& m) { return m.termDraft.view(); }},
      {main::editSoundsLike, MsgTag::edit_sounds_like, "edit_sounds_like",
       [](const main::Model& m) { return m.soundsLikeDraft.view(); }},
      {main::editTrigger, MsgTag::edit_trigger, "edit_trigger",
       [](const main::Model& m) { return m.triggerDraft.view(); }},
      {main::editExpansion, MsgTag::edit_expansion, "edit_expansion",
       [](const main::Model& m) { return m.expansionDraft.view(); }},
      {main::editLanguage, MsgTag::edit_language, "edit_language",
       [](const main::Model& m) { return m.languageDraft.view(); }},
  };
  for (const Case& c : cases) {
    const std::string before = c.name == "edit_language" ? "de" : std::string(c.name) + " before";
    const main::Msg first = c.fn(before);
    EXPECT_EQ(first.tag, c.tag) << c.name;
    EXPECT_FALSE(first.edit.hasRange) << c.name;
    main::update(m(), first, fx());
    // The whole text replaces the draft, which the other bindings leave alone.
    const std::string text = c.name == "edit_language" ? "fr" : std::string(c.name) + " typed";
    const main::Msg msg = c.fn(text);
    EXPECT_EQ(msg.edit.text, text) << c.name;
    main::update(m(), msg, fx());
    EXPECT_EQ(c.draft(m()), text) << c.name;
    for (const Case& other : cases) {
      if (other.fn != c.fn) {
        EXPECT_NE(other.draft(m()), text) << c.name << " changed " << other.name;
      }
    }
    EXPECT_EQ(main::inputMsgFor(c.name), c.fn) << c.name;
  }
}

TEST(InputMsgs, OnlyTheFiveTextCasesHaveABinding) {
  for (size_t i = 0; i < main::kMsgTagCount; ++i) {
    const std::string_view name = main::msgTagName(static_cast<MsgTag>(i));
    const bool text = name == "edit_term" || name == "edit_sounds_like" || name == "edit_trigger" ||
                      name == "edit_expansion" || name == "edit_language";
    EXPECT_EQ(main::inputMsgFor(name) != nullptr, text) << name;
  }
  EXPECT_EQ(main::inputMsgFor(""), nullptr);
  EXPECT_EQ(main::inputMsgFor("edit_term "), nullptr);
}

}  // namespace wrenly::test::input_msgs_tests

namespace wrenly::test::input_msgs_tests {

// The markup compiler keeps the cases markup may name with what each
// carries; the names and numbers must be the app's own, and the cases
// that carry an edit exactly the text bindings'.
TEST(MarkupCases, AreTheAppsCasesAndTheEditOnesAreTheTextBindings) {
  size_t edits = 0;
  for (const markup::MessageCase& c : markup::messageCases()) {
    bool found = false;
    for (size_t tag = 0; tag < main::kMsgTagCount; ++tag) found = found || main::msgTagName(MsgTag(tag)) == c.name;
    EXPECT_TRUE(found) << c.name;
    EXPECT_EQ(main::inputMsgFor(c.name) != nullptr, c.payload == markup::CasePayload::edit) << c.name;
    edits += c.payload == markup::CasePayload::edit ? 1 : 0;
  }
  EXPECT_EQ(edits, std::size(main::kInputMsgs));
}

}  // namespace wrenly::test::input_msgs_tests
