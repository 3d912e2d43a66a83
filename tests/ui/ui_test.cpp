// The view builder: widgets and texts in the arena, the handler table, the
// arena's reuse after a reset, the finalised tree and lookups in it.
#include <gtest/gtest.h>

#include "vorlin/app/builder.hpp"

namespace vorlin::test::ui_builder {

TEST(UiArena, ResetKeepsTheBlocksAndAllocationsAreAligned) {
  ui::Arena arena;
  void* a = arena.allocate(10, 1);
  // Ten bytes at alignment 1 leave an uneven fill level, so this request lands on a multiple of 8
  // only if the arena pads.
  void* b = arena.allocate(8, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  // A block larger than the first grows the chain.
  void* big = arena.allocate(1 << 20, 16);
  ASSERT_NE(big, nullptr);
  // Read after the large request, so the figure covers the grown chain and the comparison after
  // the reuse means that no further block was added.
  const size_t capacity = arena.capacity();
  arena.reset();
  EXPECT_EQ(arena.used(), 0u);
  EXPECT_EQ(arena.allocate(10, 1), a) << "a reset arena starts over in its first block";
  // The same two sizes as before the reset, so the blocks already held must be enough.
  EXPECT_NE(arena.allocate(1 << 20, 16), nullptr);
  EXPECT_EQ(arena.capacity(), capacity) << "reuse grows nothing";
  // Refusals: a bad alignment and more than the arena may ever hold.
  EXPECT_EQ(arena.allocate(8, 3), nullptr);
  // One byte over the limit is refused with null, not with a partial block.
  EXPECT_EQ(arena.allocate(ui::Arena::kMaxBytes + 1, 8), nullptr);
}

TEST(UiBuilder, BuildsATreeWithHandlersAndFindsWidgets) {
  ui::Arena arena;
  ui::Ui builder(arena);
  // The span is writable and is filled in place; the root below only points at these widgets, so
  // the arena must not be reset while the root is in use.
  std::span<Widget> kids = builder.widgets(2);
  ASSERT_EQ(kids.size(), 2u);
  std::string source = "hello";
  kids[0].id = 7;
  kids[0].text = builder.text(source);
  // Changed after the call on purpose: had the widget kept a view of the source, the lookup below
  // would read "jello".
  source[0] = 'j';  // the copy is the builder's
  kids[1].id = 8;
  // Handlers keep the order they were added in, so index 39 holds the one with widget id 39.
  for (uint64_t i = 0; i < 40; ++i) builder.handler({.widgetId = i, .kind = ui::HandlerKind::change});
  Widget root;
  root.id = 1;
  root.children = kids;
  const auto tree = ui::finalizeWithTokens(builder, root, tokens::DesignTokens{});
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->handlers.size(), 40u);
  EXPECT_EQ(tree->handlers[39].widgetId, 39u);
  const Widget* found = ui::findWidgetIn(*tree, 7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "hello");
  // The root itself can be found too, and the answer is the tree's own root, not the local
  // variable.
  EXPECT_EQ(ui::findWidgetIn(*tree, 1), tree->root);
  EXPECT_EQ(ui::findWidgetIn(*tree, 0), nullptr);
  EXPECT_EQ(ui::findWidgetIn(*tree, 99), nullptr);
}

TEST(UiBuilder, FailuresAreReportedByTheFinalise) {
  ui::Arena arena;
  ui::Ui builder(arena);
  // The loop runs to the limit inclusive, one call too many. The excess call itself is not checked
  // here; the failure surfaces when the tree is finalised.
  for (size_t i = 0; i <= ui::kMaxHandlers; ++i) builder.handler({.widgetId = 1});
  const auto tree = ui::finalizeWithTokens(builder, Widget{}, tokens::DesignTokens{});
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), ErrorName::ResourceLimitReached);

  // A second builder on the same arena, without a reset. It reports its own error below, so the
  // first builder's failure stays with that builder.
  ui::Ui huge(arena);
  // The division rounds down, so one widget more is certain to exceed the arena's limit. The
  // refusal shows as an empty span, which a caller has to check before indexing.
  EXPECT_TRUE(huge.widgets(ui::Arena::kMaxBytes / sizeof(Widget) + 1).empty());
  EXPECT_EQ(ui::finalizeWithTokens(huge, Widget{}, tokens::DesignTokens{}).error(), ErrorName::OutOfMemory);
}

TEST(UiBuilder, DeclarationsAndVirtualWindows) {
  ui::Arena arena;
  ui::Ui builder(arena);
  builder.declareVideo({.source = "a.mp4", .loop = true});
  builder.declareVideo({.source = "b.mp4", .muted = true});
  EXPECT_TRUE(builder.video().present);
  // The later declaration replaces the earlier one's source.
  EXPECT_EQ(builder.video().source, "b.mp4");
  for (uint64_t k = 1; k <= 20; ++k) builder.addVirtualWindow({.key = k});
  // Windows past the limit are dropped, and the list simply stays at its maximum.
  EXPECT_EQ(builder.virtualWindows().size(), ui::kMaxVirtualWindows);
  EXPECT_FALSE(builder.resolveVirtualWindow(3).valid) << "no resolver: nothing known";
  EXPECT_EQ(builder.resolveExtentTable(3), nullptr);
}

}  // namespace vorlin::test::ui_builder
