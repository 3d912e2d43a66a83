/*
 * Hands out arena memory for one view build and turns what the build left there into a lookup
 * tree. Widgets, texts and the handler table come from the same block chain, so one reset
 * invalidates them together with the tree that points at them. A failed allocation doesn't stop
 * the build: the builder keeps its first failure, callers get empty results, and finalizing
 * answers that failure instead of a tree. Lookups afterwards are plain scans over the finished
 * tree.
 */
#include "vorlin/app/builder.hpp"

#include <cstring>
#include <new>

#include "vorlin/root/page_alloc.hpp"

namespace vorlin::ui {

namespace {

// The mask works only for a power of two: 13 aligned to 8 gives 20 & ~7 = 16.
size_t alignUp(size_t n, size_t align) noexcept { return (n + align - 1) & ~(align - 1); }

}  // namespace

// Friend of the builder, so finalizing can read its private fields. The spans are handed over
// without copying and still point into the arena.
struct TreeAccess {
  static std::span<const HandlerEntry> handlers(const Ui& ui) noexcept { return {ui.handlers_, ui.handlerCount_}; }
  static void fallback(const Ui& ui, Tree& tree) noexcept {
    tree.fallbackMenuId = ui.fallbackMenuId_;
    tree.fallbackTargetId = ui.fallbackTargetId_;
    tree.fallbackItemIds = ui.fallbackItemIds_;
    tree.fallbackMenuShown = ui.fallbackMenuShown_;
  }
};

void* Arena::allocate(size_t bytes, size_t align) noexcept {
  // The count goes up before the comparison, so a `failAt_` of 0 matches no call, and rejected
  // requests are counted too.
  if (++calls_ == failAt_) return nullptr;
  if (align == 0 || (align & (align - 1)) != 0 || align > 4096 || bytes > kMaxBytes) return nullptr;
  if (bytes == 0) bytes = 1;
  // Try the current block and the kept ones after it (a reset arena reuses
  // its blocks in order).
  for (; current_ < blockCount_; ++current_) {
    Block& b = blocks_[current_];
    // Aligns the offset, not the address, so it relies on each block starting on a page boundary;
    // hence the 4096 limit on `align`. A block passed over isn't tried again before a reset, and
    // its tail stays unused.
    const size_t at = alignUp(b.used, align);
    if (at <= b.size && b.size - at >= bytes) {
      b.used = at + bytes;
      return b.base + at;
    }
  }
  if (blockCount_ == kMaxBlocks) return nullptr;
  size_t size = blockCount_ == 0 ? kFirstBlockBytes : blocks_[blockCount_ - 1].size * 2;
  // Doubles until the request fits with room for alignment: 200000 bytes in an empty arena go from
  // 65536 through 131072 to 262144.
  while (size < bytes + align) {
    if (size > kMaxBytes) return nullptr;
    size *= 2;
  }
  if (capacity_ + size > limit_) {
    // Under a cap, the last block takes what is left when that suffices.
    if (limit_ == kMaxBytes || capacity_ >= limit_ || limit_ - capacity_ < bytes + align) return nullptr;
    // With a cap of 100 KiB and a first block of 64 KiB, the next 128 KiB would exceed it, so the
    // block gets the remaining 36 KiB.
    size = limit_ - capacity_;
  }
  void* p = pageAllocBytes(size);
  if (p == nullptr) return nullptr;
  Block& b = blocks_[blockCount_++];
  b.base = static_cast<std::byte*>(p);
  b.size = size;
  b.used = 0;
  capacity_ += size;
  current_ = blockCount_ - 1;
  const size_t at = alignUp(0, align);
  b.used = at + bytes;
  return b.base + at;
}

// No destructors run, and memory handed out earlier will be overwritten by the next build.
void Arena::reset() noexcept {
  for (size_t i = 0; i < blockCount_; ++i) blocks_[i].used = 0;
  current_ = 0;
}

// The byte cap and the allocation counters survive, so a pending planned failure still applies.
void Arena::release() noexcept {
  for (size_t i = 0; i < blockCount_; ++i) pageFreeBytes(blocks_[i].base, blocks_[i].size);
  blockCount_ = 0;
  current_ = 0;
  capacity_ = 0;
}

// Includes alignment padding, but not the unused tails of blocks.
size_t Arena::used() const noexcept {
  size_t n = 0;
  for (size_t i = 0; i < blockCount_; ++i) n += blocks_[i].used;
  return n;
}

std::span<Widget> Ui::widgets(size_t count) noexcept {
  if (count == 0) return {};
  // Dividing first keeps `count * sizeof(Widget)` below from overflowing.
  if (count > Arena::kMaxBytes / sizeof(Widget)) {
    fail(ErrorName::OutOfMemory);
    return {};
  }
  void* p = arena_->allocate(count * sizeof(Widget), alignof(Widget));
  if (p == nullptr) {
    fail(ErrorName::OutOfMemory);
    return {};
  }
  Widget* w = static_cast<Widget*>(p);
  for (size_t i = 0; i < count; ++i) new (w + i) Widget();
  return {w, count};
}

std::string_view Ui::text(std::string_view text) noexcept {
  if (text.empty()) return {};
  void* p = arena_->allocate(text.size(), 1);
  if (p == nullptr) {
    fail(ErrorName::OutOfMemory);
    return {};
  }
  std::memcpy(p, text.data(), text.size());
  return {static_cast<const char*>(p), text.size()};
}

void Ui::handler(const HandlerEntry& entry) noexcept {
  if (handlerCount_ == handlerCapacity_) {
    // Equality is enough: doubling from 16 lands exactly on 4096.
    if (handlerCapacity_ == kMaxHandlers) {
      fail(ErrorName::ResourceLimitReached);
      return;
    }
    // The table grows by doubling inside the arena; the old copy is left
    // behind there until the arena is reset.
    const size_t next = handlerCapacity_ == 0 ? 16 : handlerCapacity_ * 2;
    void* p = arena_->allocate(next * sizeof(HandlerEntry), alignof(HandlerEntry));
    if (p == nullptr) {
      fail(ErrorName::OutOfMemory);
      return;
    }
    auto* grown = static_cast<HandlerEntry*>(p);
    if (handlerCount_ != 0) std::memcpy(static_cast<void*>(grown), handlers_, handlerCount_ * sizeof(HandlerEntry));
    handlers_ = grown;
    handlerCapacity_ = next;
  }
  handlers_[handlerCount_++] = entry;
}

// The fields are set only after the copy succeeded, so a failed call leaves an earlier menu in
// place.
void Ui::showContextMenuFallback(uint64_t menuId, uint64_t targetId, std::span<const uint64_t> itemIds) noexcept {
  const size_t count = itemIds.size() < kContextMenuItems ? itemIds.size() : kContextMenuItems;
  uint64_t* copied = nullptr;
  if (count != 0) {
    copied = static_cast<uint64_t*>(arena_->allocate(count * sizeof(uint64_t), alignof(uint64_t)));
    if (copied == nullptr) {
      fail(ErrorName::OutOfMemory);
      return;
    }
    std::memcpy(copied, itemIds.data(), count * sizeof(uint64_t));
  }
  fallbackMenuId_ = menuId;
  fallbackTargetId_ = targetId;
  fallbackItemIds_ = {copied, count};
  fallbackMenuShown_ = true;
}

void Ui::declareVideo(const VideoDeclaration& video) noexcept {
  video_ = video;
  video_.present = true;
}

void Ui::addVirtualWindow(const VirtualWindowRecord& record) noexcept {
  if (!virtualWindows_.full()) (void)virtualWindows_.push(record);
}

VirtualWindow Ui::resolveVirtualWindow(uint64_t key) const noexcept {
  if (windowResolver.resolve == nullptr) return {};
  return windowResolver.resolve(windowResolver.context, key);
}

virtual_extents::VirtualExtentTable* Ui::resolveExtentTable(uint64_t key) const noexcept {
  if (extentResolver.resolve == nullptr) return nullptr;
  return extentResolver.resolve(extentResolver.context, key);
}

// The root is copied, so the caller's may be a local. Handlers must all be bound before this call,
// since the tree takes the table's pointer and count as they are now.
Result<Tree> finalizeHandBuilt(Ui& builder, const Widget& root, const tokens::DesignTokens&) noexcept {
  if (const auto failed = builder.failure()) return fail(*failed);
  std::span<Widget> rootCopy = builder.widgets(1);
  if (rootCopy.empty()) return fail(ErrorName::OutOfMemory);
  rootCopy[0] = root;
  Tree tree;
  tree.root = rootCopy.data();
  tree.handlers = TreeAccess::handlers(builder);
  TreeAccess::fallback(builder, tree);
  return tree;
}

// A linear scan in binding order, so the earlier of two equal bindings wins.
const HandlerEntry* Tree::find(uint64_t widgetId, HandlerKind kind, uint8_t subKind) const noexcept {
  if (widgetId == 0) return nullptr;
  for (const HandlerEntry& e : handlers) {
    if (e.widgetId == widgetId && e.kind == kind && e.subKind == subKind) return &e;
  }
  return nullptr;
}

const HandlerEntry* Tree::findKind(uint64_t widgetId, HandlerKind kind) const noexcept {
  if (widgetId == 0) return nullptr;
  for (const HandlerEntry& e : handlers) {
    if (e.widgetId == widgetId && e.kind == kind) return &e;
  }
  return nullptr;
}

namespace {

// The id is compared before the depth, so with the root at 0 a widget at depth 64 is still found,
// but its children aren't.
const Widget* findIn(const Widget& w, uint64_t id, uint32_t depth) noexcept {
  if (w.id == id) return &w;
  // Trees deeper than layout accepts are not searched further.
  if (depth >= 64) return nullptr;
  for (const Widget& child : w.children) {
    if (const Widget* found = findIn(child, id, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

const Widget* findWidgetIn(const Tree& tree, uint64_t id) noexcept {
  // Without this check, id 0 would match the first widget whose own id is 0.
  if (id == 0 || tree.root == nullptr) return nullptr;
  return findIn(*tree.root, id, 0);
}

}  // namespace vorlin::ui
