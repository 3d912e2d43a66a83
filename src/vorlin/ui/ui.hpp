#pragma once
// The view builder: an app's view hook builds its widget records into the
// builder's arena (children as arrays of the arena, texts copied into it),
// declares its handlers, its one video and the windows of its virtual lists,
// and `finalizeWithTokens` turns the root into a tree that lives as long as
// the arena is not reset. Two arenas used alternately keep the previous tree
// readable while the next is built.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::virtual_extents {
struct VirtualExtentTable;
}

namespace vorlin::ui {

// A bump allocator over a chain of page-allocated blocks. A reset keeps the
// blocks (so a rebuild after the first grows nothing); release returns them.
// Never larger than kMaxBytes in all.
class Arena {
 public:
  static constexpr size_t kFirstBlockBytes = 64 * 1024;
  static constexpr size_t kMaxBlocks = 16;
  static constexpr size_t kMaxBytes = size_t{256} << 20;

  Arena() noexcept = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() noexcept { release(); }

  // `bytes` aligned to `align` (a power of two up to 4096); nullptr when the
  // arena cannot grow.
  [[nodiscard]] void* allocate(size_t bytes, size_t align) noexcept;
  void reset() noexcept;
  void release() noexcept;
  [[nodiscard]] size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] size_t used() const noexcept;

 private:
  struct Block {
    std::byte* base = nullptr;
    size_t size = 0;
    size_t used = 0;
  };
  Block blocks_[kMaxBlocks]{};
  size_t blockCount_ = 0;
  size_t current_ = 0;
  size_t capacity_ = 0;
};

// Handler kinds the application runtime looks up (kind, sub-kind).
enum class HandlerKind : uint8_t {
  press = 0,
  double_press = 1,
  change = 3,
  submit = 4,
  pointer_or_key = 5,
  scroll = 6,
  context_menu = 7,
  dismiss = 8,
  hold = 9,
  resize = 10,
  end_reached = 11,
  start_reached = 12,
  hover_enter = 13,
  hover_leave = 14,
};

inline constexpr size_t kHandlerPayloadBytes = 64;

// One handler of the tree: the widget it is bound on, its kind (4 bits) and
// sub-kind (3 bits), and the message it builds, stored as the app's bytes.
struct HandlerEntry {
  uint64_t widgetId = 0;
  HandlerKind kind = HandlerKind::press;
  uint8_t subKind = 0;
  uint8_t payloadBytes = 0;
  uint8_t payload[kHandlerPayloadBytes]{};
};

// What a build declares of the view's one video.
struct VideoDeclaration {
  bool present = false;
  std::string_view source{};
  bool autoplay = false;
  bool loop = false;
  bool muted = false;
};

// One virtual list as built: which items the build laid out.
struct VirtualWindowRecord {
  uint64_t key = 0;
  uint64_t itemCount = 0;
  uint64_t overscan = 0;
  uint64_t firstBuilt = 0;
  uint64_t endBuilt = 0;  // exclusive
  float estimatedExtent = 0;
  float gap = 0;
  bool variableExtent = false;
};
inline constexpr size_t kMaxVirtualWindows = 16;

// The scroll window of a virtual list as the runtime sees it.
struct VirtualWindow {
  uint32_t offsetBits = 0;  // the f32 offset's bits
  float viewport = 0;
  bool found = false;
  bool valid = false;
};

struct VirtualWindowResolver {
  void* context = nullptr;
  VirtualWindow (*resolve)(void* context, uint64_t key) noexcept = nullptr;
};

struct VirtualExtentResolver {
  void* context = nullptr;
  virtual_extents::VirtualExtentTable* (*resolve)(void* context, uint64_t key) noexcept = nullptr;
};

inline constexpr size_t kMaxHandlers = 4096;

class Ui {
 public:
  explicit Ui(Arena& arena) noexcept : arena_(&arena) {}

  // Set by the caller before the build.
  const void* videoPlayback = nullptr;  // the effects' video state, for video chrome
  VirtualWindowResolver windowResolver{};
  VirtualExtentResolver extentResolver{};
  std::optional<uint64_t> contextMenuFallbackAnchor{};

  // `count` default widgets in the arena; empty (and the build failed with
  // OutOfMemory) when the arena is exhausted.
  [[nodiscard]] std::span<Widget> widgets(size_t count) noexcept;
  // A copy of `text` in the arena; empty on exhaustion (the build failed).
  [[nodiscard]] std::string_view text(std::string_view text) noexcept;
  // Binds a handler; the table holds 4096 (ResourceLimitReached after).
  void handler(const HandlerEntry& entry) noexcept;
  // The view's one video: a second declaration replaces the first.
  void declareVideo(const VideoDeclaration& video) noexcept;
  // The build's window of one virtual list (at most 16; more are ignored).
  void addVirtualWindow(const VirtualWindowRecord& record) noexcept;
  // A virtual list's scroll window, from the runtime.
  [[nodiscard]] VirtualWindow resolveVirtualWindow(uint64_t key) const noexcept;
  [[nodiscard]] virtual_extents::VirtualExtentTable* resolveExtentTable(uint64_t key) const noexcept;

  [[nodiscard]] Arena& arena() const noexcept { return *arena_; }
  // The first failure of the build, or none.
  [[nodiscard]] std::optional<ErrorName> failure() const noexcept { return failure_; }
  [[nodiscard]] const VideoDeclaration& video() const noexcept { return video_; }
  [[nodiscard]] std::span<const VirtualWindowRecord> virtualWindows() const noexcept { return virtualWindows_.span(); }

 private:
  friend struct TreeAccess;
  void fail(ErrorName e) noexcept {
    if (!failure_) failure_ = e;
  }

  Arena* arena_;
  HandlerEntry* handlers_ = nullptr;
  size_t handlerCount_ = 0;
  size_t handlerCapacity_ = 0;
  VideoDeclaration video_{};
  FixedVector<VirtualWindowRecord, kMaxVirtualWindows> virtualWindows_{};
  std::optional<ErrorName> failure_{};
};

// The finalised tree. Everything it points to lives in the builder's arena.
struct Tree {
  const Widget* root = nullptr;
  std::span<const HandlerEntry> handlers{};
  // The context-menu fallback: the menu widget, the target it answers and
  // its items (none until the runtime draws fallback menus).
  uint64_t fallbackMenuId = 0;
  uint64_t fallbackTargetId = 0;
  std::span<const uint64_t> fallbackItemIds{};
  bool fallbackMenuShown = false;
};

// Copies the root into the arena and gathers the handler table. The first
// failure of the build (OutOfMemory, ResourceLimitReached) is answered.
[[nodiscard]] Result<Tree> finalizeWithTokens(Ui& builder, const Widget& root,
                                              const tokens::DesignTokens& tokens) noexcept;

// The first widget with that id, depth first; none for id 0.
[[nodiscard]] const Widget* findWidgetIn(const Tree& tree, uint64_t id) noexcept;

}  // namespace vorlin::ui
