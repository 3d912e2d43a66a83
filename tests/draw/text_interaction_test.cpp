// The text editing model on the cases that decide its rules: offsets that
// point into characters or between CR and LF, word motion, compositions and
// a fixed buffer that runs out of room.
#include "vorlin/text/interaction.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vorlin::test::text_interaction_cases {

namespace {

namespace ti = text_interaction;
using ti::TextEditEvent;
using ti::TextEditEventKind;
using ti::TextEditState;
using ti::TextMoveDirection;
using ti::TextRange;

// The expected state after an event. A row that leaves out `composition` still checks it: the
// result must have none.
struct TiWant {
  std::string text;
  uint64_t anchor = 0, focus = 0;
  std::optional<TextRange> composition{};
};

// Applies one event and returns a state that can outlive the call. If the edit is refused, the
// failure is recorded and the old state comes back, so the caller's checks still run.
TextEditState tiApply(const TextEditState& s, const TextEditEvent& e, std::string& storage) {
  char out[256];
  const auto r = ti::applyTextInputEvent(s, e, out, sizeof out);
  EXPECT_TRUE(r);
  if (!r) return s;
  // The result may view `out`, which dies with this function. The bytes are copied to the caller's
  // string and the view is pointed there, so `storage` must live as long as the returned state.
  storage = std::string(r->text);
  TextEditState next = *r;
  next.text = storage;
  return next;
}

TEST(TextInteraction, NormalisationSnapsAndKeepsCrLfTogether) {
  struct Row {
    const char* name;
    std::string_view text;
    uint64_t focus;
    bool affinity;
    uint64_t wantFocus;
    bool wantAffinity;
  };
  // An offset inside a character goes back to its first byte: 4 in "x" plus a four-byte character
  // becomes 1. Only the move from between CR and LF to before the CR drops the affinity; snapping
  // into place within a character keeps it, as the first row shows.
  const Row rows[] = {
      {"inside a two-byte character", "\xC3\xA9", 1, true, 0, true},
      {"past the end", "hello", 100, false, 5, false},
      {"between CR and LF", "a\r\nb", 2, true, 1, false},
      {"at the CR", "a\r\nb", 1, true, 1, true},
      {"inside a four-byte character", "x\xF0\x9F\x99\x82", 4, false, 1, false},
      {"a stray continuation byte at the start", "\x80\x80", 1, false, 0, false},
  };
  for (const Row& r : rows) {
    // Anchor and focus start equal and must snap alike, or normalising would open a selection out
    // of a plain caret.
    const TextEditState n =
        ti::normalizeTextEditState({.text = r.text, .anchor = r.focus, .focus = r.focus, .affinity = r.affinity});
    EXPECT_EQ(n.focus, r.wantFocus) << r.name;
    EXPECT_EQ(n.anchor, r.wantFocus) << r.name;
    EXPECT_EQ(n.affinity, r.wantAffinity) << r.name;
  }
  // A composition is ordered and snapped but not moved off an LF.
  const TextEditState c = ti::normalizeTextEditState({.text = "a\r\n\xC3\xA9", .composition = TextRange{4, 2}});
  // The reversed range 4 to 2 is put in order, and 4, inside the two-byte letter at byte 3, goes
  // back to 3. The 2 lies between CR and LF and stays, unlike a caret there.
  EXPECT_EQ(c.composition, (TextRange{2, 3}));
}

TEST(TextInteraction, EventsOnSmallTexts) {
  const auto move = [](TextMoveDirection d, bool extend = false) { return TextEditEvent::moveOf(d, extend); };
  const auto kind = [](TextEditEventKind k) { return TextEditEvent::of(k); };
  using D = TextMoveDirection;
  using K = TextEditEventKind;
  // `state` only views its text, which the literals and the two views below keep alive; `want`
  // owns its string.
  struct Row {
    const char* name;
    TextEditState state;
    TextEditEvent event;
    TiWant want;
  };
  const std::string_view crlf = "a\r\nb";
  // "hello" covers bytes 2 to 7 and "world" 9 to 14, the numbers that the word rows use.
  const std::string_view words = "  hello, world";
  // Word motion first passes what is not a word and then the word itself: from 0 over the two
  // spaces to 7, from 7 over ", " to 14, and back from 14 to 9. A composition takes the place of
  // the selection as the target: "XY" over 1 to 2 of "abcd" gives "aXYcd", although all of it is
  // selected. For "xyz" put at 1 with cursor 1, the marked range is 1 to 4 and the focus 1 + 1 =
  // 2.
  const Row rows[] = {
      {"right over CR LF", {.text = crlf, .anchor = 1, .focus = 1}, move(D::right), {"a\r\nb", 3, 3}},
      {"left over CR LF", {.text = crlf, .anchor = 3, .focus = 3}, move(D::left), {"a\r\nb", 1, 1}},
      {"backspace deletes CR and LF", {.text = crlf, .anchor = 3, .focus = 3}, kind(K::delete_backward), {"ab", 1, 1}},
      {"delete forward deletes both", {.text = crlf, .anchor = 1, .focus = 1}, kind(K::delete_forward), {"ab", 1, 1}},
      {"left collapses to the lower end", {.text = "abcdef", .anchor = 5, .focus = 2}, move(D::left), {"abcdef", 2, 2}},
      {"right collapses to the upper end",
       {.text = "abcdef", .anchor = 5, .focus = 2},
       move(D::right),
       {"abcdef", 5, 5}},
      {"extend steps the focus", {.text = "abcdef", .anchor = 5, .focus = 2}, move(D::left, true), {"abcdef", 5, 1}},
      {"word right from 0", {.text = words}, move(D::word_right), {std::string(words), 7, 7}},
      {"word right from 7",
       {.text = words, .anchor = 7, .focus = 7},
       move(D::word_right),
       {std::string(words), 14, 14}},
      {"word left from 14", {.text = words, .anchor = 14, .focus = 14}, move(D::word_left), {std::string(words), 9, 9}},
      {"a non-ASCII letter keeps a word", {.text = "na\xC3\xAFve x"}, move(D::word_right), {"na\xC3\xAFve x", 6, 6}},
      {"word delete backward",
       {.text = words, .anchor = 14, .focus = 14},
       kind(K::delete_word_backward),
       {"  hello, ", 9, 9}},
      {"word delete forward", {.text = words}, kind(K::delete_word_forward), {", world", 0, 0}},
      {"backspace at 0 changes nothing", {.text = "ab"}, kind(K::delete_backward), {"ab", 0, 0}},
      {"delete at the end changes nothing",
       {.text = "ab", .anchor = 2, .focus = 2},
       kind(K::delete_forward),
       {"ab", 2, 2}},
      {"insert replaces the composition, not the selection",
       {.text = "abcd", .anchor = 0, .focus = 4, .composition = TextRange{1, 2}},
       TextEditEvent::insertOf("XY"),
       {"aXYcd", 3, 3}},
      {"an empty composition stays",
       {.text = "ab", .anchor = 1, .focus = 1},
       TextEditEvent::compositionOf("", {}),
       {"ab", 1, 1, TextRange{1, 1}}},
      {"backspace at an empty composition deletes before it",
       {.text = "ab", .anchor = 1, .focus = 1, .composition = TextRange{1, 1}},
       kind(K::delete_backward),
       {"b", 0, 0}},
      {"backspace deletes the whole marked text",
       {.text = "abcd", .anchor = 3, .focus = 3, .composition = TextRange{1, 3}},
       kind(K::delete_backward),
       {"ad", 1, 1}},
      {"cancel removes the marked text",
       {.text = "abcd", .anchor = 3, .focus = 3, .composition = TextRange{1, 3}},
       kind(K::cancel_composition),
       {"ad", 1, 1}},
      {"commit keeps it",
       {.text = "abcd", .anchor = 3, .focus = 3, .composition = TextRange{1, 3}},
       kind(K::commit_composition),
       {"abcd", 3, 3}},
      {"the composition cursor sits inside the marked text",
       {.text = "ab", .anchor = 1, .focus = 1},
       TextEditEvent::compositionOf("xyz", 1),
       {"axyzb", 2, 2, TextRange{1, 4}}},
      {"clear", {.text = "abc", .anchor = 1, .focus = 2, .composition = TextRange{0, 1}}, kind(K::clear), {"", 0, 0}},
      {"select all", {.text = "abc"}, TextEditEvent::selectionOf(0, ~uint64_t{0}, false), {"abc", 0, 3}},
  };
  for (const Row& r : rows) {
    std::string storage;
    const TextEditState next = tiApply(r.state, r.event, storage);
    EXPECT_EQ(std::string(next.text), r.want.text) << r.name;
    EXPECT_EQ(next.anchor, r.want.anchor) << r.name;
    EXPECT_EQ(next.focus, r.want.focus) << r.name;
    EXPECT_EQ(next.composition, r.want.composition) << r.name;
    // Holds for every row: no state here starts with affinity, and the one selection event passes
    // false.
    EXPECT_FALSE(next.affinity) << r.name;
  }
}

TEST(TextInteraction, AffinitySurvivesOnlySelectionsAndCommits) {
  std::string storage;
  // Starts with affinity set and a composition open, so each event below shows whether it keeps or
  // clears the flag.
  const TextEditState s{.text = "abc", .anchor = 1, .focus = 1, .affinity = true, .composition = TextRange{0, 1}};
  EXPECT_TRUE(tiApply(s, TextEditEvent::of(TextEditEventKind::commit_composition), storage).affinity);
  EXPECT_TRUE(tiApply(s, TextEditEvent::selectionOf(2, 2, true), storage).affinity);
  EXPECT_FALSE(tiApply(s, TextEditEvent::moveOf(TextMoveDirection::end, false), storage).affinity);
  const TextEditState crlf{.text = "a\r\nb"};
  // Offset 2 lies between CR and LF. The caret is moved before the CR, and the affinity asked for
  // goes with the old place.
  EXPECT_FALSE(tiApply(crlf, TextEditEvent::selectionOf(2, 2, true), storage).affinity) << "the LF rule moved it";
}

TEST(TextInteraction, ReplacingInPlaceAndCapacity) {
  char buffer[16];
  std::memcpy(buffer, "hello world", 11);
  // The view covers the same memory that the edits write to, so input and output overlap.
  const std::string_view text(buffer, 11);
  // The tail moves right over its own bytes.
  const auto grow = ti::replaceTextRange(text, 5, 6, "___", buffer, sizeof buffer);
  ASSERT_TRUE(grow);
  EXPECT_EQ(grow->text, "hello___world");
  EXPECT_EQ(grow->start, 5u);
  // The inserted text starts at 5 and is three bytes long.
  EXPECT_EQ(grow->insertedEnd, 8u);
  // And left.
  const auto shrink = ti::replaceTextRange(grow->text, 8, 0, "H", buffer, sizeof buffer);
  ASSERT_TRUE(shrink);
  // The ends are given as 8 and 0 and are put in order: the first eight bytes, "hello___", become
  // "H" and the tail moves left.
  EXPECT_EQ(shrink->text, "Hworld");
  const auto tooLong = ti::replaceTextRange(shrink->text, 0, 0, "0123456789ab", buffer, sizeof buffer);
  ASSERT_FALSE(tooLong);
  // Six bytes plus twelve make 18, more than the 16 of the buffer.
  EXPECT_EQ(tooLong.error(), ErrorName::TextEditBufferTooSmall);
  EXPECT_EQ(std::string_view(buffer, 6), "Hworld") << "nothing written";
  // Moves and selections never need room, whatever the text's length.
  char none[1];
  EXPECT_TRUE(
      ti::applyTextInputEvent({.text = "a long text"}, TextEditEvent::moveOf(TextMoveDirection::end, false), none, 0));
  // Here the text changes and needs three bytes, so a capacity of 2 refuses it.
  EXPECT_FALSE(ti::applyTextInputEvent({.text = "ab"}, TextEditEvent::insertOf("x"), none, 2));
}

TEST(TextInteraction, AFullBufferKeepsWholeCodePointsAndSaysSo) {
  // Leaves exactly two bytes free in the capacity of 48.
  ti::TextBuffer<48> b{};
  const std::string filler(46, 'a');
  b.apply(TextEditEvent::insertOf(filler));
  ASSERT_EQ(b.len, 46u);
  EXPECT_FALSE(b.overflow);
  b.apply(TextEditEvent::insertOf("xy\xE2\x82\xAC"));  // the third byte begins the euro sign
  // The two letters fill the last two bytes. The three-byte sign does not fit and is left out
  // whole, so no broken sequence ends the text.
  EXPECT_EQ(b.view(), filler + "xy");
  EXPECT_EQ(b.focus, 48u);
  // Set although part of the insert went in: it reports that something was cut.
  EXPECT_TRUE(b.overflow);
  b.apply(TextEditEvent::of(TextEditEventKind::delete_backward));
  EXPECT_FALSE(b.overflow) << "an edit that fits clears it";
  // 47 bytes are left, one short of the capacity, for the next insert.
  ASSERT_EQ(b.view(), filler + "x");
  b.apply(TextEditEvent::insertOf("\xC3\xA9"));  // one byte free, two needed
  EXPECT_EQ(b.view(), filler + "x");
  EXPECT_TRUE(b.overflow);
  b.apply(TextEditEvent::moveOf(TextMoveDirection::start, false));
  // The flag tells about the last event only: a move clears it though the buffer is as full as
  // before.
  EXPECT_FALSE(b.overflow);
  EXPECT_EQ(b.focus, 0u);
  // A composition that does not fit is dropped whole.
  b.apply(TextEditEvent::compositionOf("abc", {}));
  // Three bytes against one free. Unlike a plain insert, the marked text is not cut to what fits,
  // and no composition is opened.
  EXPECT_TRUE(b.overflow);
  EXPECT_FALSE(b.composition);
  ti::TextBuffer<8> zero{};
  EXPECT_EQ(zero.state().text, "");
}

TEST(TextInteraction, ClampedInsertsAndNames) {
  // Bytes 1 to 3 are selected, and an insert would replace them, so they count as free room in the
  // calls below.
  const TextEditState s{.text = "abcd", .anchor = 1, .focus = 3};
  // Two selected bytes go: 2 remain, 3 free in a capacity of 5.
  const auto cut = ti::clampedInsertEvent(s, TextEditEvent::insertOf("wxyz"), 5);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->text, "wxy");
  // An empty answer means there is no shortened event to use, for three different reasons: the
  // insert fits, nothing of it fits, or the event is no insert. The caller cannot tell them apart
  // from the answer alone.
  EXPECT_FALSE(ti::clampedInsertEvent(s, TextEditEvent::insertOf("wx"), 5)) << "fits as it is";
  EXPECT_FALSE(ti::clampedInsertEvent(s, TextEditEvent::insertOf("wxyz"), 2)) << "no room at all";
  EXPECT_FALSE(ti::clampedInsertEvent(s, TextEditEvent::of(TextEditEventKind::clear), 1));
  // Relies on the kinds being numbered from 0 without gaps up to the count. Each name must lead
  // back to its own kind, so two kinds sharing a name would fail.
  for (size_t i = 0; i < ti::kTextEditEventKindCount; ++i) {
    const auto k = static_cast<TextEditEventKind>(i);
    EXPECT_EQ(ti::textEditEventKindFromName(ti::textEditEventKindName(k)), k);
  }
  EXPECT_EQ(ti::textMoveDirectionFromName("word_left"), TextMoveDirection::word_left);
  // An unknown name gives an empty result instead of some default direction.
  EXPECT_FALSE(ti::textMoveDirectionFromName("up"));
}

}  // namespace

}  // namespace vorlin::test::text_interaction_cases
