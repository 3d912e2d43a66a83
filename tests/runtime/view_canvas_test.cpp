// Keeping a view's display list: counting against the per-view caps, the
// store into the view's own arrays (also from lists that point into those
// arrays), the builder that carries commands over, and the view registry
// moving stored lists when a view is removed.
#include "vorlin/view/view_canvas.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/draw/equality.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::view_canvas_test {

using namespace vorlin;
using namespace vorlin::commands;
using runtime::view::RuntimeView;
using runtime::view::ViewDisplayList;
using runtime::view_canvas::CanvasDisplayListScratch;
using runtime::view_canvas::CanvasResourceCounts;
using runtime::view_canvas::copyCanvasDisplayList;

constexpr ErrorName kOk = ErrorName::Success;

// Page-allocated records (a view is over 600 KiB), returned on scope exit.
template <class T>
struct PageDeleter {
  void operator()(T* p) const noexcept { pageDelete(p); }
};
template <class T>
using PagePtr = std::unique_ptr<T, PageDeleter<T>>;
template <class T>
PagePtr<T> pageMake() {
  T* p = pageNew<T>();
  if (p == nullptr) std::abort();
  return PagePtr<T>(p);
}

// A painter's arena: the side data the commands it builds point into, at
// stable addresses until the arena is scribbled over or dropped.
struct Arena {
  std::deque<std::string> texts;
  std::deque<std::vector<PathElement>> paths;
  std::deque<std::vector<GradientStop>> stops;
  std::deque<std::vector<PositionedGlyph>> glyphs;

  Paint gradient(size_t count, float seed) {
    auto& s = stops.emplace_back();
    for (size_t i = 0; i < count; ++i) s.push_back({float(i) / float(count), {seed, 0.5f, float(i), 1}});
    return Paint::ofGradient({s.data(), s.size(), {0, 0}, {seed, 10}});
  }
  const PathElement* path(size_t count, float seed) {
    auto& p = paths.emplace_back();
    for (size_t i = 0; i < count; ++i) {
      p.push_back(
          {{seed + float(i), float(i)}, {1, 2}, {3, 4}, i == 0 ? CanvasPathVerb::move_to : CanvasPathVerb::line_to});
    }
    return p.data();
  }

  CanvasCommand fillRect(uint64_t id, float x) const {
    return CanvasCommand::of(FillRect{id, Paint::ofColor({1, 0, 0, 1}), {x, 0, 10, 10}});
  }
  CanvasCommand gradientRect(uint64_t id, size_t stopCount, float seed = 1) {
    return CanvasCommand::of(FillRect{id, gradient(stopCount, seed), {seed, 0, 10, 10}});
  }
  CanvasCommand fillPath(uint64_t id, size_t count, float seed = 1) {
    return CanvasCommand::of(FillPath{id, path(count, seed), count, Paint::ofColor({0, 0, 1, 1})});
  }
  CanvasCommand strokePath(uint64_t id, size_t count, size_t stopCount, float seed = 1) {
    const PathElement* p = path(count, seed);
    return CanvasCommand::of(StrokePath{id, p, count, Stroke{gradient(stopCount, seed), 2}, true});
  }
  CanvasCommand text(uint64_t id, std::string bytes, size_t glyphCount = 0) {
    const std::string& t = texts.emplace_back(std::move(bytes));
    auto& g = glyphs.emplace_back();
    for (size_t i = 0; i < glyphCount; ++i) g.push_back({0, i % (t.size() + 1), 1, uint16_t(i), float(i) * 7, 12, 7});
    DrawText d{};
    d.objectId = id;
    d.fontId = 1;
    d.text = t.data();
    d.textLen = t.size();
    d.glyphs = glyphCount == 0 ? nullptr : g.data();
    d.glyphCount = glyphCount;
    d.size = 13;
    d.origin = {4, 20};
    d.color = {0, 0, 0, 1};
    return CanvasCommand::of(d);
  }

  // Overwrites every byte the arena's commands point to.
  void scribble() {
    for (auto& t : texts) overwrite(t.data(), t.size());
    for (auto& p : paths) overwrite(p.data(), p.size() * sizeof(PathElement));
    for (auto& s : stops) overwrite(s.data(), s.size() * sizeof(GradientStop));
    for (auto& g : glyphs) overwrite(g.data(), g.size() * sizeof(PositionedGlyph));
  }
  static void overwrite(void* p, size_t bytes) {
    if (bytes > 0) std::memset(p, 0xA5, bytes);
  }
};

// A list with every kind of side data: gradient stops, paths (filled and
// stroked), text with and without glyphs, and structural commands.
std::vector<CanvasCommand> mixedList(Arena& a) {
  return {
      CanvasCommand::of(PushClip{1, {0, 0, 100, 100}, {2, 2, 2, 2}}),
      a.gradientRect(2, 3, 1),
      CanvasCommand::of(PushOpacity{0.5f}),
      a.fillPath(3, 5, 2),
      a.strokePath(4, 4, 2, 3),
      a.text(5, "héllo, world", 6),
      a.text(6, "plain"),
      CanvasCommand::popOpacity(),
      CanvasCommand::of(
          DrawImage{7, 99, {{0, 0, 4, 4}, true}, {1, 1, 8, 8}, 1, {}, ImageFit::cover, ImageSampling::linear}),
      CanvasCommand::popClip(),
  };
}

bool inside(const void* p, size_t bytes, const void* object, size_t objectBytes) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  const auto lo = reinterpret_cast<uintptr_t>(object);
  return a >= lo && a + bytes <= lo + objectBytes;
}

// Every pointer of every stored command points into the view's own arrays,
// and the stored list equals `expected` command by command.
void expectStored(const ViewDisplayList& stored, const std::vector<CanvasCommand>& expected) {
  ASSERT_EQ(stored.commandCount, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const CanvasCommand& c = stored.commands[i];
    EXPECT_TRUE(equality::commandsEqual(c, expected[i])) << "command " << i;
    const auto& side = stored.side;
    if (c.is(CanvasCommandKind::draw_text)) {
      if (c.drawText.textLen > 0) {
        EXPECT_TRUE(inside(c.drawText.text, c.drawText.textLen, side.textBytes, sizeof side.textBytes)) << i;
      }
      if (c.drawText.glyphCount > 0) {
        EXPECT_TRUE(
            inside(c.drawText.glyphs, c.drawText.glyphCount * sizeof(PositionedGlyph), side.glyphs, sizeof side.glyphs))
            << i;
      }
    }
    for (const auto* path : {c.is(CanvasCommandKind::fill_path) ? &c.fillPath.elements : nullptr,
                             c.is(CanvasCommandKind::stroke_path) ? &c.strokePath.elements : nullptr}) {
      if (path != nullptr && *path != nullptr) {
        EXPECT_TRUE(inside(*path, sizeof(PathElement), side.pathElements, sizeof side.pathElements)) << i;
      }
    }
    const Paint* paint = c.is(CanvasCommandKind::fill_rect)           ? &c.fillRect.paint
                         : c.is(CanvasCommandKind::stroke_rect)       ? &c.strokeRect.stroke.paint
                         : c.is(CanvasCommandKind::fill_rounded_rect) ? &c.fillRoundedRect.paint
                         : c.is(CanvasCommandKind::draw_line)         ? &c.drawLine.stroke.paint
                         : c.is(CanvasCommandKind::fill_path)         ? &c.fillPath.paint
                         : c.is(CanvasCommandKind::stroke_path)       ? &c.strokePath.stroke.paint
                                                                      : nullptr;
    if (paint != nullptr && paint->isGradient() && paint->linearGradient.stopCount > 0) {
      EXPECT_TRUE(inside(paint->linearGradient.stops, paint->linearGradient.stopCount * sizeof(GradientStop),
                         side.gradientStops, sizeof side.gradientStops))
          << i;
    }
  }
}

// The stored list's bytes, to show that a refused store changed nothing.
std::vector<unsigned char> snapshot(const ViewDisplayList& d) {
  const auto* p = reinterpret_cast<const unsigned char*>(&d);
  return {p, p + sizeof d};
}

struct ViewCanvas : testing::Test {
  PagePtr<RuntimeView> view = pageMake<RuntimeView>();
  ViewDisplayList& stored = view->displayList;
  Arena arena;
};

// --- Counting ------------------------------------------------------------

TEST(CanvasResourceCountsTest, CapsAndTheOrderOfChecks) {
  Arena a;
  struct Case {
    const char* name;
    std::vector<CanvasCommand> list;
    ErrorName error;
  } cases[] = {
      {"2048 commands", std::vector<CanvasCommand>(2048, a.fillRect(0, 0)), kOk},
      {"2049 commands", std::vector<CanvasCommand>(2049, a.fillRect(0, 0)), ErrorName::CanvasCommandLimitReached},
      {"2048 path elements", {a.fillPath(1, 1000), a.strokePath(2, 1048, 0)}, kOk},
      {"two 1500-element paths", {a.fillPath(1, 1500), a.fillPath(2, 1500)}, ErrorName::CanvasPathElementLimitReached},
      {"one path over the cap", {a.fillPath(1, 2049)}, ErrorName::CanvasPathElementLimitReached},
      {"64 stops", {a.gradientRect(1, 40), a.strokePath(2, 1, 24)}, kOk},
      {"65 stops over two commands",
       {a.gradientRect(1, 40), a.gradientRect(2, 25)},
       ErrorName::CanvasGradientStopLimitReached},
      {"stroke and line gradients count",
       {CanvasCommand::of(StrokeRect{1, Stroke{a.gradient(33, 1), 1}, {0, 0, 1, 1}, {}}),
        CanvasCommand::of(DrawLine{2, Stroke{a.gradient(32, 2), 1}, {0, 0}, {1, 1}})},
       ErrorName::CanvasGradientStopLimitReached},
      {"path elements are checked before the path's stops",
       {a.strokePath(1, 2049, 65)},
       ErrorName::CanvasPathElementLimitReached},
      {"32768 text bytes", {a.text(1, std::string(32768, 'x'))}, kOk},
      {"one byte more in another text",
       {a.text(1, std::string(32768, 'x')), a.text(2, "y")},
       ErrorName::CanvasTextTooLarge},
      {"8192 glyphs", {a.text(1, "ab", 4096), a.text(2, "cd", 4096)}, kOk},
      {"8193 glyphs", {a.text(1, "ab", 4096), a.text(2, "cd", 4097)}, ErrorName::CanvasGlyphLimitReached},
      {"text is checked before glyphs", {a.text(1, std::string(32769, 'x'), 8193)}, ErrorName::CanvasTextTooLarge},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(CanvasResourceCounts::fromDisplayList(c.list.data(), c.list.size())), c.error) << c.name;
  }
}

TEST(CanvasResourceCountsTest, TotalsAndArraysThatCountAsEmpty) {
  Arena a;
  std::vector<CanvasCommand> list = mixedList(a);
  // A solid paint's union bytes are not stops; null arrays count nothing.
  CanvasCommand solid = a.fillRect(20, 0);
  solid.fillRect.paint.linearGradient.stopCount = 1'000'000;
  solid.fillRect.paint.kind = PaintKind::solid;
  list.push_back(solid);
  CanvasCommand nullText = a.text(21, "ignored");
  nullText.drawText.text = nullptr;
  list.push_back(nullText);
  CanvasCommand nullPath = a.fillPath(22, 3);
  nullPath.fillPath.elements = nullptr;
  list.push_back(nullPath);

  const auto counts = CanvasResourceCounts::fromDisplayList(list.data(), list.size());
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->commands, list.size());
  EXPECT_EQ(counts->gradientStops, 3u + 2u);
  EXPECT_EQ(counts->pathElements, 5u + 4u);
  EXPECT_EQ(counts->glyphs, 6u);
  EXPECT_EQ(counts->textBytes, std::string("héllo, world").size() + 5);

  const auto none = CanvasResourceCounts::fromDisplayList(nullptr, 5000);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->commands, 0u);
}

// --- Storing -------------------------------------------------------------

TEST_F(ViewCanvas, StoresACopyThatOwnsEverythingItPointsTo) {
  const auto list = mixedList(arena);
  ASSERT_TRUE(copyCanvasDisplayList(*view, list.data(), list.size()));
  EXPECT_EQ(stored.revision, 1u);
  expectStored(stored, list);
  EXPECT_EQ(stored.side.gradientStopCount, 5u);
  EXPECT_EQ(stored.side.pathElementCount, 9u);
  EXPECT_EQ(stored.side.glyphCount, 6u);
  EXPECT_EQ(stored.side.textByteCount, std::string("héllo, world").size() + 5);

  // The painter's arena is reused: the stored list does not change.
  Arena fresh;
  const auto expected = mixedList(fresh);
  arena.scribble();
  expectStored(stored, expected);
}

TEST_F(ViewCanvas, ExactCapsStoreAndOneMoreChangesNothing) {
  const auto before = mixedList(arena);
  struct Case {
    const char* name;
    std::vector<CanvasCommand> list;
    ErrorName error;
  } cases[] = {
      {"2048 commands", std::vector<CanvasCommand>(2048, arena.fillRect(0, 1)), kOk},
      {"2049 commands", std::vector<CanvasCommand>(2049, arena.fillRect(0, 1)), ErrorName::CanvasCommandLimitReached},
      {"two 1500-element paths",
       {arena.fillPath(1, 1500), arena.fillPath(2, 1500)},
       ErrorName::CanvasPathElementLimitReached},
      {"32768 text bytes", {arena.text(1, std::string(32768, 'q'))}, kOk},
      {"one byte more in another text",
       {arena.text(1, std::string(32768, 'q')), arena.text(2, "r")},
       ErrorName::CanvasTextTooLarge},
      {"8192 glyphs", {arena.text(1, "ab", 8192)}, kOk},
      {"65 stops", {arena.gradientRect(1, 65)}, ErrorName::CanvasGradientStopLimitReached},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(copyCanvasDisplayList(*view, before.data(), before.size()));
    const auto old = snapshot(stored);
    const auto status = copyCanvasDisplayList(*view, c.list.data(), c.list.size());
    if (c.error == kOk) {
      ASSERT_TRUE(status) << c.name;
      expectStored(stored, c.list);
      continue;
    }
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
    EXPECT_TRUE(snapshot(stored) == old) << c.name << ": the refused store changed the view";
  }
}

TEST_F(ViewCanvas, StoringItsOwnListAgainChangesOnlyTheRevision) {
  const auto list = mixedList(arena);
  ASSERT_TRUE(copyCanvasDisplayList(*view, list.data(), list.size()));
  auto old = snapshot(stored);
  ASSERT_TRUE(copyCanvasDisplayList(*view, stored.commands, stored.commandCount));
  EXPECT_EQ(stored.revision, 2u);
  stored.revision = 1;
  EXPECT_TRUE(snapshot(stored) == old);
}

TEST_F(ViewCanvas, AShorterPrefixOfItsOwnListIsStoredWithItsCount) {
  // The view's own array with a smaller count is a new, shorter list: the
  // count and the side arrays follow it.
  const auto list = mixedList(arena);
  ASSERT_TRUE(copyCanvasDisplayList(*view, list.data(), list.size()));
  ASSERT_TRUE(copyCanvasDisplayList(*view, stored.commands, 6));  // up to the first text
  EXPECT_EQ(stored.revision, 2u);
  expectStored(stored, {list.begin(), list.begin() + 6});
  EXPECT_EQ(stored.side.textByteCount, std::string("héllo, world").size());
  EXPECT_EQ(stored.side.glyphCount, 6u);

  ASSERT_TRUE(copyCanvasDisplayList(*view, stored.commands, 0));
  EXPECT_EQ(stored.commandCount, 0u);
  EXPECT_EQ(stored.side.textByteCount, 0u);
  EXPECT_EQ(stored.revision, 3u);
}

TEST_F(ViewCanvas, ListsReadingFromTheViewsOwnStorageAreCopiedIntact) {
  // Stored: a short text, then a long one. Each case stores a list that
  // reads from the view's arrays in an order in which copying in place
  // would overwrite bytes before reading them.
  Arena fresh;
  std::vector<CanvasCommand> original = {fresh.text(1, "AAAA", 2), fresh.text(2, "BBBBBBBBBBBB", 3),
                                         fresh.strokePath(3, 3, 2, 5), fresh.gradientRect(4, 4, 6)};
  struct Case {
    const char* name;
    std::vector<size_t> order;  // indexes into the stored list
    bool inPlace;               // the list is a part of the view's own array
  } cases[] = {
      {"carried over in reverse", {3, 2, 1, 0}, false},
      {"carried over, the long text first", {1, 0}, false},
      {"the view's array from its second command", {1, 2, 3}, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(copyCanvasDisplayList(*view, original.data(), original.size()));
    std::vector<CanvasCommand> expected;
    for (size_t i : c.order) expected.push_back(original[i]);
    Status status;
    if (c.inPlace) {
      status = copyCanvasDisplayList(*view, stored.commands + c.order.front(), c.order.size());
    } else {
      std::vector<CanvasCommand> carried;
      for (size_t i : c.order) carried.push_back(stored.commands[i]);  // pointing into the view
      status = copyCanvasDisplayList(*view, carried.data(), carried.size());
    }
    ASSERT_TRUE(status) << c.name;
    SCOPED_TRACE(c.name);
    expectStored(stored, expected);
  }
}

TEST_F(ViewCanvas, ANullListStoresAnEmptyOne) {
  const auto list = mixedList(arena);
  ASSERT_TRUE(copyCanvasDisplayList(*view, list.data(), list.size()));
  ASSERT_TRUE(copyCanvasDisplayList(*view, nullptr, 12));
  EXPECT_EQ(stored.commandCount, 0u);
  EXPECT_EQ(stored.revision, 2u);
}

TEST_F(ViewCanvas, ResetEmptiesTheListAndCopyFromLeavesItAlone) {
  const auto list = mixedList(arena);
  ASSERT_TRUE(copyCanvasDisplayList(*view, list.data(), list.size()));
  auto other = pageMake<RuntimeView>();
  other->copyFrom(*view);
  EXPECT_EQ(other->displayList.commandCount, 0u);
  view->reset();
  EXPECT_EQ(stored.commandCount, 0u);
  EXPECT_EQ(stored.revision, 0u);
  EXPECT_EQ(stored.side.textByteCount, 0u);
  EXPECT_EQ(stored.side.glyphCount, 0u);
  EXPECT_EQ(stored.side.pathElementCount, 0u);
  EXPECT_EQ(stored.side.gradientStopCount, 0u);
}

// --- Carrying commands over into a new list ------------------------------

TEST_F(ViewCanvas, CarriedOverCommandsOwnTheirCopiesAndStoreIntact) {
  const auto list = mixedList(arena);
  ASSERT_TRUE(copyCanvasDisplayList(*view, list.data(), list.size()));

  auto scratch = pageMake<CanvasDisplayListScratch>();
  std::vector<CanvasCommand> next(kMaxDisplayListCommands);
  uint64_t count = 0;
  Arena painter;
  std::vector<CanvasCommand> expected;
  for (uint64_t i = 0; i < stored.commandCount; ++i) {
    ASSERT_TRUE(scratch->appendCopiedCommand(next, count, stored.commands[i]));
    expected.push_back(list[i]);
    if (i == 4) {  // a newly painted widget between carried-over ones
      const CanvasCommand painted = painter.text(40, "new text", 2);
      ASSERT_TRUE(scratch->appendCopiedCommand(next, count, painted));
      expected.push_back(painted);
    }
  }
  ASSERT_EQ(count, expected.size());
  // The copies point into the scratch, not into the view or the painter's arena.
  const CanvasCommand& text = next[5];
  ASSERT_TRUE(text.is(CanvasCommandKind::draw_text));
  EXPECT_TRUE(
      inside(text.drawText.text, text.drawText.textLen, scratch->side.textBytes, sizeof scratch->side.textBytes));

  ASSERT_TRUE(copyCanvasDisplayList(*view, next.data(), count));
  painter.scribble();
  scratch->clear();
  std::memset(static_cast<void*>(&scratch->side), 0xEE, sizeof scratch->side);
  Arena fresh;
  expected = mixedList(fresh);
  expected.insert(expected.begin() + 5, fresh.text(40, "new text", 2));
  expectStored(stored, expected);
}

// --- Storing over the previous list --------------------------------------

// What a store leaves: the counts, the commands and the used part of each
// side array, byte for byte.
std::vector<unsigned char> storedBytes(const ViewDisplayList& d) {
  std::vector<unsigned char> out;
  const auto add = [&out](const void* p, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + bytes);
  };
  const auto& s = d.side;
  for (const uint64_t* n :
       {&d.commandCount, &s.gradientStopCount, &s.pathElementCount, &s.glyphCount, &s.textByteCount}) {
    add(n, sizeof *n);
  }
  add(d.commands, d.commandCount * sizeof(CanvasCommand));
  add(s.gradientStops, s.gradientStopCount * sizeof(GradientStop));
  add(s.pathElements, s.pathElementCount * sizeof(PathElement));
  add(s.glyphs, s.glyphCount * sizeof(PositionedGlyph));
  add(s.textBytes, s.textByteCount);
  return out;
}

// A command of any kind with side data of random sizes, null arrays with a
// count among them.
CanvasCommand randomCommand(Arena& a, std::mt19937_64& rng, uint64_t id) {
  const auto pick = [&rng](uint64_t n) { return size_t(rng() % n); };
  const float seed = float(pick(50));
  switch (pick(11)) {
    case 0:
      return a.fillRect(id, seed);
    case 1:
      return a.gradientRect(id, pick(5), seed);
    case 2:
      return a.fillPath(id, pick(6), seed);
    case 3:
      return a.strokePath(id, pick(6), pick(4), seed);
    case 4:
      return a.text(id, std::string(pick(24), char('a' + pick(26))), pick(5));
    case 5: {
      CanvasCommand c = a.text(id, "not stored");
      c.drawText.text = nullptr;
      return c;
    }
    case 6: {
      CanvasCommand c = a.fillPath(id, 3, seed);
      c.fillPath.elements = nullptr;
      return c;
    }
    case 7:
      return CanvasCommand::of(DrawLine{id, Stroke{a.gradient(pick(4), seed), 1}, {seed, 0}, {0, seed}});
    case 8:
      return CanvasCommand::of(StrokeRect{id, Stroke{a.gradient(pick(3), seed), 2}, {seed, 1, 5, 5}, {}});
    case 9:
      return CanvasCommand::of(FillRoundedRect{id, a.gradient(pick(3), seed), {seed, 2, 6, 6}, {1, 1, 1, 1}});
    default:
      return CanvasCommand::of(Shadow{id, {seed, 0, 4, 4}, {}, {1, 1}, 2, 0, {0, 0, 0, 0.5f}});
  }
}

// The same command by value (a diff sees no change) in other bytes: a zero
// of the other sign, or bytes of the payload its kind does not read.
CanvasCommand sameValueOtherBytes(CanvasCommand c) {
  if (c.is(CanvasCommandKind::shadow)) {
    c.shadow.spread = c.shadow.spread == 0 ? -0.0f : c.shadow.spread;
  } else if (c.is(CanvasCommandKind::fill_rect) && !c.fillRect.paint.isGradient()) {
    c.fillRect.paint.linearGradient.start = {7, 7};
  } else if (c.is(CanvasCommandKind::draw_text)) {
    c.drawText.layout.maxWidth = c.drawText.hasLayout ? c.drawText.layout.maxWidth : 123;
  }
  return c;
}

TEST_F(ViewCanvas, StoringOverThePreviousListEqualsStoringIntoAnEmptyOne) {
  // Each step builds the next list the way a refresh does: most commands
  // carried over from the stored list into a scratch, some repainted (the
  // same id, any kind and size), some the same by value in other bytes, and
  // in some steps commands removed and inserted. Stored over the previous
  // list, it must leave the bytes a store into an empty list leaves.
  std::mt19937_64 rng(0x5709E);
  auto scratch = pageMake<CanvasDisplayListScratch>();
  std::vector<CanvasCommand> next(kMaxDisplayListCommands);
  uint64_t nextId = 1;
  std::vector<CanvasCommand> first;
  for (int i = 0; i < 40; ++i) first.push_back(randomCommand(arena, rng, nextId++));
  ASSERT_TRUE(copyCanvasDisplayList(*view, first.data(), first.size()));

  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    scratch->clear();
    uint64_t count = 0;
    const bool aligned = rng() % 4 != 0;  // every command stays in its place
    for (uint64_t i = 0; i < stored.commandCount; ++i) {
      const CanvasCommand& was = stored.commands[i];
      const uint64_t roll = rng() % 12;
      if (!aligned && roll == 0) continue;
      if (!aligned && roll == 1) {
        ASSERT_TRUE(appendCommand(next, count, randomCommand(arena, rng, nextId++)));
      }
      if (roll == 2) {
        // Painted anew: it points into the painter's arena.
        ASSERT_TRUE(appendCommand(next, count, randomCommand(arena, rng, was.objectId())));
      } else {
        ASSERT_TRUE(scratch->appendCopiedCommand(next, count, roll == 3 ? sameValueOtherBytes(was) : was));
      }
    }
    if (step % 30 == 29) {
      // Over a cap: refused, the view still shows what it had.
      const auto before = snapshot(stored);
      ASSERT_TRUE(appendCommand(next, count, arena.text(nextId++, std::string(kMaxDisplayListTextBytes + 1, 'x'))));
      EXPECT_EQ(errorOf(copyCanvasDisplayList(*view, next.data(), count)), ErrorName::CanvasTextTooLarge);
      EXPECT_TRUE(snapshot(stored) == before);
      --count;
    }
    const std::vector<CanvasCommand> expected(next.begin(), next.begin() + ptrdiff_t(count));
    ASSERT_TRUE(copyCanvasDisplayList(*view, next.data(), count));
    const auto over = storedBytes(stored);
    expectStored(stored, expected);
    // The reference: the same list into the emptied view, its arrays
    // scribbled over so that nothing of the previous list can remain.
    ASSERT_TRUE(copyCanvasDisplayList(*view, nullptr, 0));
    auto& side = stored.side;
    for (auto [p, bytes] : {std::pair<void*, size_t>{stored.commands, sizeof stored.commands},
                            {side.gradientStops, sizeof side.gradientStops},
                            {side.pathElements, sizeof side.pathElements},
                            {side.glyphs, sizeof side.glyphs},
                            {side.textBytes, sizeof side.textBytes}}) {
      std::memset(p, 0xEE, bytes);
    }
    ASSERT_TRUE(copyCanvasDisplayList(*view, next.data(), count));
    ASSERT_TRUE(storedBytes(stored) == over);
  }
}

TEST(CanvasDisplayListScratchTest, CapsAndAFullList) {
  auto scratch = pageMake<CanvasDisplayListScratch>();
  Arena a;
  std::vector<CanvasCommand> storage(2);
  uint64_t count = 0;

  EXPECT_EQ(errorOf(scratch->appendCopiedCommand(storage, count, a.fillPath(1, 2049))),
            ErrorName::CanvasPathElementLimitReached);
  EXPECT_EQ(errorOf(scratch->appendCopiedCommand(storage, count, a.text(2, std::string(32769, 'x')))),
            ErrorName::CanvasTextTooLarge);
  EXPECT_EQ(errorOf(scratch->appendCopiedCommand(storage, count, a.text(3, "x", 8193))),
            ErrorName::CanvasGlyphLimitReached);
  EXPECT_EQ(errorOf(scratch->appendCopiedCommand(storage, count, a.gradientRect(4, 65))),
            ErrorName::CanvasGradientStopLimitReached);
  EXPECT_EQ(count, 0u);

  ASSERT_TRUE(scratch->appendCopiedCommand(storage, count, a.fillPath(5, 2000)));
  EXPECT_EQ(errorOf(scratch->appendCopiedCommand(storage, count, a.fillPath(6, 49))),
            ErrorName::CanvasPathElementLimitReached);
  ASSERT_TRUE(scratch->appendCopiedCommand(storage, count, a.fillPath(7, 48)));
  EXPECT_EQ(errorOf(scratch->appendCopiedCommand(storage, count, a.fillRect(8, 0))), ErrorName::DisplayListFull);
  EXPECT_EQ(count, 2u);

  scratch->clear();
  EXPECT_EQ(scratch->side.pathElementCount, 0u);
}

// --- The view registry ---------------------------------------------------

using namespace vorlin::test::windows_harness;

// Whether none of the pages wholly inside [p, p + bytes) is resident.
bool untouched(const void* p, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto lo = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const auto hi = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
  if (hi <= lo) return true;
  std::vector<unsigned char> resident((hi - lo) / page);
  if (mincore(reinterpret_cast<void*>(lo), hi - lo, resident.data()) != 0) return false;
  for (unsigned char r : resident) {
    if (r & 1u) return false;
  }
  return true;
}

TEST(ViewRegistryDisplayLists, UntouchedViewStorageCostsNoMemory) {
  Headless h;
  h.reserveMain();
  ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface));
  for (size_t slot : {size_t{0}, size_t{1}, runtime::view::kMaxViews - 1}) {
    const ViewDisplayList& d = h.rt->views.slots()[slot].displayList;
    EXPECT_TRUE(untouched(&d.side.pathElements, sizeof d - offsetof(ViewDisplayList, side.pathElements)))
        << "slot " << slot;
  }
}

TEST(ViewRegistryDisplayLists, RemovingAViewMovesLaterListsIntoTheirNewSlots) {
  Headless h;
  h.reserveMain();
  constexpr size_t kViews = 4;
  std::vector<std::vector<CanvasCommand>> lists;
  std::deque<Arena> arenas(kViews);
  for (size_t i = 0; i < kViews; ++i) {
    ASSERT_TRUE(h.view(1, vorlin::test::numbered("v", i), ViewKind::gpu_surface));
    Arena& a = arenas[i];
    lists.push_back(mixedList(a));
    lists.back().push_back(a.text(100 + i, std::string(100 * (i + 1), char('a' + i)), i));
    ASSERT_TRUE(copyCanvasDisplayList(h.rt->views[i], lists[i].data(), lists[i].size()));
  }
  const uint64_t revisionOfLast = h.rt->views[kViews - 1].displayList.revision;
  for (auto& a : arenas) a.scribble();
  for (size_t i = 0; i < kViews; ++i) {  // expectations from untouched copies of the same data
    Arena& a = arenas.emplace_back();
    lists[i] = mixedList(a);
    lists[i].push_back(a.text(100 + i, std::string(100 * (i + 1), char('a' + i)), i));
  }

  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "v1"));
  ASSERT_EQ(h.rt->views.size(), kViews - 1);
  const size_t expectedList[] = {0, 2, 3};
  for (size_t slot = 0; slot < kViews - 1; ++slot) {
    SCOPED_TRACE(slot);
    const RuntimeView& v = h.rt->views[slot];
    EXPECT_EQ(v.label.view(), vorlin::test::numbered("v", expectedList[slot]));
    // expectStored checks that every pointer lies in this slot's own arrays.
    expectStored(v.displayList, lists[expectedList[slot]]);
  }
  // A moved list was stored once more.
  EXPECT_EQ(h.rt->views[kViews - 2].displayList.revision, revisionOfLast + 1);
  // The vacated slot holds no list; the old slot of the last view is free to
  // be overwritten without touching what the moved views show.
  const RuntimeView& vacated = h.rt->views.slots()[kViews - 1];
  EXPECT_EQ(vacated.displayList.commandCount, 0u);
  EXPECT_EQ(vacated.displayList.side.textByteCount, 0u);
  std::memset(const_cast<runtime::view::CanvasSideArrays&>(vacated.displayList.side).textBytes, 0x33, 4096);
  expectStored(h.rt->views[kViews - 2].displayList, lists[3]);
}

}  // namespace vorlin::test::view_canvas_test
