// The display-list diff: pairing by id, structural changes, empty sides,
// duplicate ids in both search modes, the entry limit, and the search modes
// agreeing on every result.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/splitmix64.hpp"

namespace vorlin::test::display_list_diff_test {

using namespace vorlin;
using namespace vorlin::commands;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// `automatic` comes first because `diffAllModes` takes the first entry as its reference.
constexpr DiffSearch kModes[] = {DiffSearch::automatic, DiffSearch::linear, DiffSearch::table};

// Used in failure messages only, to tell which search mode disagreed.
const char* modeName(DiffSearch s) {
  switch (s) {
    case DiffSearch::automatic:
      return "automatic";
    case DiffSearch::linear:
      return "linear";
    case DiffSearch::table:
      return "table";
  }
  return "?";
}

using List = std::vector<CanvasCommand>;

// y and size are fixed at 0 and 10 by 10, so expected boxes in the tests follow from `x` alone:
// `rect(2, 50)` covers 50 to 60.
CanvasCommand rect(uint64_t id, float x, Color color = {1, 0, 0, 1}) {
  return CanvasCommand::of(FillRect{id, Paint::ofColor(color), {x, 0, 10, 10}});
}

// Fields not set here stay zero from `d{}`, so there are no glyphs. `textLen` leaves out the
// terminating zero.
CanvasCommand label(uint64_t id, const char* bytes) {
  DrawText d{};
  d.objectId = id;
  d.fontId = 1;
  d.text = bytes;
  d.textLen = std::char_traits<char>::length(bytes);
  d.size = 12;
  d.origin = {0, 20};
  d.color = {0, 0, 0, 1};
  return CanvasCommand::of(d);
}

// `n` rects with ids 1..n, each at x = 10 * id.
List rects(uint64_t n, uint64_t firstId = 1) {
  List l;
  // Neighbours touch without overlapping: id 1 covers 10 to 20 and id 2 covers 20 to 30. `firstId`
  // lets a test build a second list that shares no id with the first.
  for (uint64_t i = 0; i < n; ++i) l.push_back(rect(firstId + i, 10.0f * float(firstId + i)));
  return l;
}

// The entries are held by value so that they outlive the change array local to `diff`. They are
// empty on an error.
struct Outcome {
  ErrorName error = ErrorName::Success;
  std::vector<DisplayListChange> entries;
};

Outcome diff(const List& before, const List& after, DiffSearch mode = DiffSearch::automatic) {
  // Sized to the full limit, so in tests that use this helper only the limit itself can cause
  // `DiffListFull`.
  std::vector<DisplayListChange> changes(kMaxDisplayListChanges);
  auto r = DisplayList::diff(before.data(), before.size(), {after.data(), after.size()}, changes, mode);
  if (!r) return {r.error(), {}};
  // The result is a view into the caller's array, not storage of its own, which is why the entries
  // are copied out before `changes` goes away.
  EXPECT_EQ(r->changes, changes.data());
  return {ErrorName::Success, {r->entries().begin(), r->entries().end()}};
}

// The same outcome in every search mode.
Outcome diffAllModes(const List& before, const List& after) {
  const Outcome first = diff(before, after, kModes[0]);
  // The first mode runs a second time here, which also shows that a repeated diff gives the same
  // outcome. Only the error and the number of entries are compared; the random test below compares
  // the entries in full.
  for (DiffSearch mode : kModes) {
    const Outcome o = diff(before, after, mode);
    EXPECT_EQ(o.error, first.error) << modeName(mode);
    EXPECT_EQ(o.entries.size(), first.entries.size()) << modeName(mode);
  }
  return first;
}

std::string describe(const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : "-"; }

// One line per entry with "-" for a missing id or index, so that whole entries can be compared as
// text. Absent bounds leave the bounds part out, which keeps them distinct from an empty box at
// the origin.
std::string describe(const DisplayListChange& c) {
  std::string s(displayListChangeKindName(c.kind));
  s += " id=" + describe(c.objectId) + " old=" + describe(c.oldIndex) + " new=" + describe(c.newIndex);
  if (c.bounds.present) {
    s += " bounds=(" + std::to_string(c.bounds.rect.x) + "," + std::to_string(c.bounds.rect.y) + "," +
         std::to_string(c.bounds.rect.width) + "," + std::to_string(c.bounds.rect.height) + ")";
  }
  return s;
}

std::string describe(const std::vector<DisplayListChange>& entries) {
  std::string s;
  for (const auto& e : entries) s += describe(e) + "; ";
  return s;
}

// Demands a present box first; an absent one ends this helper, not the calling test.
void expectRect(const OptionalRect& r, Rect want) {
  ASSERT_TRUE(r.present);
  EXPECT_FLOAT_EQ(r.rect.x, want.x);
  EXPECT_FLOAT_EQ(r.rect.y, want.y);
  EXPECT_FLOAT_EQ(r.rect.width, want.width);
  EXPECT_FLOAT_EQ(r.rect.height, want.height);
}

// Ids whose table slots all start at `slot`, so that they probe past each
// other.
std::vector<uint64_t> idsInSlot(uint32_t slot, size_t count) {
  std::vector<uint64_t> ids;
  for (uint64_t id = 1; ids.size() < count; ++id) {
    // Repeats the way the table picks a first slot: the mixed id masked with `kSlots - 1`, which
    // reaches every slot only when `kSlots` is a power of two. If the table's hashing changes,
    // this has to change with it, or the ids no longer collide and the slot test loses its point.
    if ((splitmix64Mix(id) & (DiffIdScratch::kSlots - 1)) == slot) ids.push_back(id);
  }
  return ids;
}

TEST(DisplayListDiff, ChangeKindNames) {
  EXPECT_EQ(displayListChangeKindName(DisplayListChangeKind::added), "added");
  EXPECT_EQ(displayListChangeKindName(DisplayListChangeKind::removed), "removed");
  EXPECT_EQ(displayListChangeKindName(DisplayListChangeKind::changed), "changed");
  EXPECT_EQ(displayListChangeKindName(DisplayListChangeKind::full), "full");
  // A value past the last kind gives an empty name.
  EXPECT_EQ(displayListChangeKindName(static_cast<DisplayListChangeKind>(4)), "");
}

TEST(DisplayListDiff, ARepaintOfTheSameListHasNoEntries) {
  // The structural pair is added to every size, so n = 0 still compares two lists of two commands
  // and is not the empty-list case.
  for (uint64_t n : {0u, 5u, 100u, 3000u}) {
    List l = rects(n);
    l.insert(l.begin(), CanvasCommand::of(PushOpacity{0.5f}));
    l.push_back(CanvasCommand::popOpacity());
    // A separate copy, so equality has to be found by content and not by address.
    const List copy = l;
    const Outcome o = diffAllModes(l, copy);
    EXPECT_EQ(o.error, ErrorName::Success);
    EXPECT_TRUE(o.entries.empty()) << n << ": " << describe(o.entries);
  }
}

TEST(DisplayListDiff, AColourChangeIsOneChangedEntry) {
  for (uint64_t n : {3u, 100u}) {
    const List before = rects(n);
    List after = before;
    after[1] = rect(2, 20, {0, 0, 1, 1});
    // The old box is 20 to 30 and the new one 20 to 50, so the union is 30 wide.
    after[1].fillRect.rect.width = 30;
    const Outcome o = diffAllModes(before, after);
    ASSERT_EQ(o.entries.size(), 1u) << describe(o.entries);
    const auto& e = o.entries[0];
    EXPECT_EQ(e.kind, DisplayListChangeKind::changed);
    EXPECT_EQ(e.objectId, 2u);
    EXPECT_EQ(e.oldIndex, 1u);
    EXPECT_EQ(e.newIndex, 1u);
    expectRect(e.bounds, {20, 0, 30, 10});  // old and new together
  }
}

TEST(DisplayListDiff, AnInsertedStructuralCommandIsOneFullEntryOverBothLists) {
  const List before = {rect(1, 0), rect(2, 100)};
  // Runs to `size()` inclusive, which covers insertion at the front, in the middle and at the end.
  for (size_t at = 0; at <= before.size(); ++at) {
    List after = before;
    // Done before the insert, while index 1 is still the rect with id 2. The edit shows that a
    // full entry replaces the changed entry this rect would otherwise get.
    after[1].fillRect.rect.x = 200;
    after.insert(after.begin() + static_cast<ptrdiff_t>(at), CanvasCommand::of(PushOpacity{0.5f}));
    const Outcome o = diffAllModes(before, after);
    ASSERT_EQ(o.entries.size(), 1u) << describe(o.entries);
    const auto& e = o.entries[0];
    EXPECT_EQ(e.kind, DisplayListChangeKind::full);
    // These are optionals, so an index of 0 would count as set; the check really asks for no value
    // at all.
    EXPECT_FALSE(e.objectId || e.oldIndex || e.newIndex);
    // Across both lists the rects cover 0..10, 100..110 and 200..210.
    expectRect(e.bounds, {0, 0, 210, 10});
  }
}

TEST(DisplayListDiff, StructuralCommandsAreComparedInOrder) {
  const CanvasCommand opacity = CanvasCommand::of(PushOpacity{0.5f});
  const CanvasCommand clip = CanvasCommand::of(PushClip{0, {0, 0, 50, 50}, {}});  // id 0: structural
  // `full` tells whether the difference must collapse into one full entry. Commands without an id
  // are paired by their order among themselves, so a rect with id 0 counts as structure too. NaN
  // is unequal to itself, so even two identical-looking opacities differ.
  struct Case {
    const char* name;
    List before, after;
    bool full;
  } cases[] = {
      {"ids move around structure",
       {opacity, rect(1, 0), CanvasCommand::popOpacity()},
       {rect(1, 0), opacity, CanvasCommand::popOpacity()},
       false},
      {"two structural commands swapped", {opacity, clip}, {clip, opacity}, true},
      {"a command without id changed", {rect(0, 0), rect(1, 10)}, {rect(0, 5), rect(1, 10)}, true},
      {"a command without id dropped", {rect(0, 0), rect(1, 10)}, {rect(1, 10)}, true},
      {"a structural NaN", {CanvasCommand::of(PushOpacity{kNaN})}, {CanvasCommand::of(PushOpacity{kNaN})}, true},
  };
  for (const auto& c : cases) {
    const Outcome o = diffAllModes(c.before, c.after);
    // The count alone is not enough: in the first case the rect with id 1 goes from index 1 to 0
    // and also gives a single entry, but one of kind `changed`.
    const bool full = o.entries.size() == 1 && o.entries[0].kind == DisplayListChangeKind::full;
    EXPECT_EQ(full, c.full) << c.name << ": " << describe(o.entries);
  }
}

TEST(DisplayListDiff, SwappedIdsAreTwoChangedEntries) {
  const List before = {rect(1, 0), rect(2, 50)};
  const List after = {before[1], before[0]};
  // The content is the same on both sides; the index alone makes an entry. The entries come in the
  // order of the old list.
  const Outcome o = diffAllModes(before, after);
  ASSERT_EQ(o.entries.size(), 2u) << describe(o.entries);
  EXPECT_EQ(describe(o.entries[0]), describe({1, 0, 1, {{0, 0, 10, 10}, true}, DisplayListChangeKind::changed}));
  EXPECT_EQ(describe(o.entries[1]), describe({2, 1, 0, {{50, 0, 10, 10}, true}, DisplayListChangeKind::changed}));
}

TEST(DisplayListDiff, RemovedAndAddedEntriesOldListFirst) {
  // Id 17 goes, id 40 comes; the old list's walk comes before the new one's.
  const List before = {rect(3, 0), rect(17, 170), rect(5, 50)};
  // Putting id 40 in front moves id 3 from index 0 to 1, while the loss of id 17 cancels that
  // shift for id 5, which stays at 2.
  const List after = {rect(40, 400), rect(3, 0), rect(5, 50)};
  const Outcome o = diffAllModes(before, after);
  // Id 3 moved (same content, another index); id 5 kept its index and its
  // content: nothing.
  ASSERT_EQ(o.entries.size(), 3u) << describe(o.entries);
  EXPECT_EQ(describe(o.entries[0]), "changed id=3 old=0 new=1 bounds=(0.000000,0.000000,10.000000,10.000000)");
  EXPECT_EQ(describe(o.entries[1]), "removed id=17 old=1 new=- bounds=(170.000000,0.000000,10.000000,10.000000)");
  EXPECT_EQ(describe(o.entries[2]), "added id=40 old=- new=0 bounds=(400.000000,0.000000,10.000000,10.000000)");

  // Here the removed command was last, so id 3 keeps its index and the removal is the only entry.
  const Outcome only = diffAllModes({rect(3, 0), rect(17, 170)}, {rect(3, 0)});
  ASSERT_EQ(only.entries.size(), 1u) << describe(only.entries);
  EXPECT_EQ(describe(only.entries[0]), "removed id=17 old=1 new=- bounds=(170.000000,0.000000,10.000000,10.000000)");
}

TEST(DisplayListDiff, EmptySides) {
  const Outcome none = diffAllModes({}, {});
  EXPECT_EQ(none.error, ErrorName::Success);
  EXPECT_TRUE(none.entries.empty());

  // With one side empty there are no entries per id, just one full entry. Its box is absent once
  // the other list holds text, unlike the full entry in the next test, where both lists have
  // commands.
  const Outcome text = diffAllModes({}, {rect(1, 0), label(2, "hello")});
  ASSERT_EQ(text.entries.size(), 1u);
  EXPECT_EQ(text.entries[0].kind, DisplayListChangeKind::full);
  EXPECT_FALSE(text.entries[0].bounds.present);
  EXPECT_FALSE(text.entries[0].objectId || text.entries[0].oldIndex || text.entries[0].newIndex);

  const Outcome cleared = diffAllModes({rect(1, 0), rect(2, 50)}, {});
  ASSERT_EQ(cleared.entries.size(), 1u);
  EXPECT_EQ(cleared.entries[0].kind, DisplayListChangeKind::full);
  // The old rects cover 0..10 and 50..60; the box is that of what was cleared.
  expectRect(cleared.entries[0].bounds, {0, 0, 60, 10});

  // Commands without bounds still make the lists differ, so there is an entry, though it has no
  // box.
  const Outcome states = diffAllModes({}, {CanvasCommand::of(PushOpacity{1}), CanvasCommand::popOpacity()});
  ASSERT_EQ(states.entries.size(), 1u);
  EXPECT_FALSE(states.entries[0].bounds.present);

  // A null list is empty whatever its count says.
  std::vector<DisplayListChange> changes(4);
  const List l = rects(2);
  // The count of 99 must not lead to a read through the null pointer.
  auto r = DisplayList::diff(nullptr, 99, {l.data(), l.size()}, changes);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->count, 1u);
  EXPECT_EQ(changes[0].kind, DisplayListChangeKind::full);
}

TEST(DisplayListDiff, AFullEntryCoversTextThroughItsLaidOutBounds) {
  const List before = {label(1, "hello"), rect(2, 500)};
  // The added opacity pair changes the structure and forces a full entry although the drawn
  // content is the same.
  const List after = {CanvasCommand::of(PushOpacity{0.5f}), label(1, "hello"), rect(2, 500),
                      CanvasCommand::popOpacity()};
  const Outcome o = diffAllModes(before, after);
  ASSERT_EQ(o.entries.size(), 1u);
  const OptionalRect textBounds = before[0].bounds();
  ASSERT_TRUE(textBounds.present);
  // Both lists draw the same two things, so the union over the old list alone is the expected box.
  expectRect(o.entries[0].bounds, unionOptionalBounds(textBounds, before[1].bounds()).rect);
}

TEST(DisplayListDiff, DuplicateIdsFailInEitherListAndEveryMode) {
  for (uint64_t n : {10u, 100u, 2500u}) {
    List dup = rects(n);
    // For n = 10 this overwrites index 5, which held id 6, while the first id 5 sits at index 4.
    // The list keeps its length.
    dup[n / 2] = rect(5, 999);  // a second id 5
    const List fine = rects(n);
    for (DiffSearch mode : kModes) {
      SCOPED_TRACE(std::to_string(n) + " commands, " + modeName(mode));
      EXPECT_EQ(diff(fine, dup, mode).error, ErrorName::DuplicateObjectId);
      EXPECT_EQ(diff(dup, fine, mode).error, ErrorName::DuplicateObjectId);
      // Ids are checked even when the other side is empty and the answer would be a single full
      // entry.
      EXPECT_EQ(diff({}, dup, mode).error, ErrorName::DuplicateObjectId);
      // The same ids in the same places on both sides, the repeat included.
      EXPECT_EQ(diff(dup, dup, mode).error, ErrorName::DuplicateObjectId);
      EXPECT_EQ(diff(fine, fine, mode).error, ErrorName::Success);
    }
  }
  // Id 0 is no id: any number of commands may have it.
  const List zeros = {rect(0, 0), rect(0, 10), rect(0, 20)};
  // Were 0 handled like other ids, these three commands would fail as duplicates.
  EXPECT_EQ(diffAllModes(zeros, zeros).error, ErrorName::Success);
}

TEST(DisplayListDiff, IdsSharingATableSlotAreToldApart) {
  // Ids probing past each other, also across the table's wrap from the last
  // slot to the first; a list of 64 commands uses the tables.
  for (uint32_t slot : {0u, DiffIdScratch::kSlots - 1}) {
    const auto ids = idsInSlot(slot, 4);
    // 60 fillers put the colliding ids at indices 60 to 63, which the edits below rely on.
    List before = rects(60, 100000);
    for (uint64_t id : ids) before.push_back(rect(id, 5));
    List after = before;
    after[61].fillRect.rect.x = 7;    // ids[1] changed
    // `ids[3]` moves from index 63 to 62 and so gets an entry for its index alone. The edit of
    // index 61 comes first, and erasing behind it does not shift it.
    after.erase(after.begin() + 62);  // ids[2] removed, so ids[3] moves
    for (DiffSearch mode : kModes) {
      const Outcome o = diff(before, after, mode);
      // `ids[0]` is unchanged and yields nothing. A lookup that stopped at the first occupied slot
      // would mix these ids up or report them missing.
      ASSERT_EQ(o.entries.size(), 3u) << modeName(mode) << ": " << describe(o.entries);
      EXPECT_EQ(o.entries[0].objectId, ids[1]);
      EXPECT_EQ(o.entries[0].kind, DisplayListChangeKind::changed);
      EXPECT_EQ(o.entries[1].objectId, ids[2]);
      EXPECT_EQ(o.entries[1].kind, DisplayListChangeKind::removed);
      EXPECT_EQ(o.entries[2].objectId, ids[3]);
      EXPECT_EQ(o.entries[2].newIndex, 62u);
    }
    List dup = before;
    // The repeat belongs to the last of the four ids, so finding it means probing past the others.
    dup.push_back(rect(ids[3], 1));
    EXPECT_EQ(diff(dup, after, DiffSearch::table).error, ErrorName::DuplicateObjectId);
  }
}

TEST(DisplayListDiff, ANaNColourIsAlwaysChanged) {
  const List l = {rect(1, 0), rect(2, 10, {kNaN, 0, 0, 1})};
  for (int repaint = 0; repaint < 2; ++repaint) {
    // The same list is passed for both sides, so a shortcut that compares addresses or raw bytes
    // would wrongly find nothing changed.
    const Outcome o = diffAllModes(l, l);
    ASSERT_EQ(o.entries.size(), 1u) << describe(o.entries);
    EXPECT_EQ(o.entries[0].kind, DisplayListChangeKind::changed);
    EXPECT_EQ(o.entries[0].objectId, 2u);
  }
}

TEST(DisplayListDiff, The4098thEntryFails) {
  // Old ids and new ids all differ: every old command is removed and every
  // new one added.
  const List before = rects(2049, 1);
  // 2049 removed plus 2048 added makes 4097 entries, which just fits; one more new command below
  // makes 4098.
  EXPECT_EQ(diff(before, rects(2048, 10001)).entries.size(), 4097u);
  EXPECT_EQ(diff(before, rects(2049, 10001)).error, ErrorName::DiffListFull);

  // A change array shorter than the limit fails once it is full.
  std::vector<DisplayListChange> changes(2);
  const List after = rects(3, 50);
  // Ids 1 to 3 against 50 to 52 would need six entries, and the array has room for two.
  auto r = DisplayList::diff(before.data(), 3, {after.data(), after.size()}, changes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::DiffListFull);
  // An empty new list needs only one full entry, so the same short array is enough.
  auto fits = DisplayList::diff(before.data(), 2, {after.data(), 0}, changes);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->count, 1u);
}

TEST(DisplayListDiff, SearchModesAgreeOnRandomEdits) {
  // A fixed seed makes every run use the same edits, so a failing round can be repeated.
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 60; ++round) {
    const uint64_t n = 1 + rng() % 300;
    List before = rects(n);
    List after = before;
    const int edits = static_cast<int>(rng() % 12);
    // Erasing can empty the list, and `rng() % after.size()` would then divide by zero.
    for (int e = 0; e < edits && !after.empty(); ++e) {
      const size_t at = rng() % after.size();
      switch (rng() % 4) {
        case 0:
          // Green starts at 0, so drawing a 0 may leave the command as it was; such edits must
          // give no entry. Writing through `fillRect` is valid because every command in these
          // lists is a `fill_rect`.
          after[at].fillRect.paint.solid.g = float(rng() % 3);
          break;
        case 1:
          after.erase(after.begin() + static_cast<ptrdiff_t>(at));
          break;
        case 2:
          // New ids start at 100000, well clear of the at most 300 original ones, so an insert
          // does not repeat an original id.
          after.insert(after.begin() + static_cast<ptrdiff_t>(at), rect(100000 + rng() % 1000000, 1));
          break;
        default:
          // Both picks may be the same index, which leaves the list unchanged.
          std::swap(after[at], after[rng() % after.size()]);
      }
    }
    const Outcome linear = diff(before, after, DiffSearch::linear);
    const Outcome table = diff(before, after, DiffSearch::table);
    const Outcome automatic = diff(before, after, DiffSearch::automatic);
    // Comparing the described text covers kind, id, both indices, the box and the order of the
    // entries.
    ASSERT_EQ(describe(linear.entries), describe(table.entries)) << "round " << round;
    ASSERT_EQ(describe(linear.entries), describe(automatic.entries)) << "round " << round;
    // Needed besides the text, because a failed diff has no entries and would look the same as one
    // that found no change.
    ASSERT_EQ(linear.error, table.error);
  }
}

}  // namespace vorlin::test::display_list_diff_test
