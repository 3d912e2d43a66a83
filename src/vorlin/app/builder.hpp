#pragma once
// The view builder: an app's view hook builds its widget records into the
// builder's arena (children as arrays of the arena, texts copied into it),
// declares its handlers, its one video and the windows of its virtual lists,
// and `finalizeWithTokens` turns the root into a tree that lives as long as
// the arena is not reset. Two arenas used alternately keep the previous tree
// readable while the next is built.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::virtual_extents {
struct VirtualExtentTable;
}
namespace vorlin {
struct TerminalContent;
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

  // Caps the bytes the arena may take from the system (at most kMaxBytes);
  // for tools that show how a build fails when memory runs out.
  void limitBytes(size_t bytes) noexcept { limit_ = bytes < kMaxBytes ? bytes : kMaxBytes; }
  // Fails the n-th allocation from now (1 the next; 0 none), once: tests
  // walk every allocation of a build this way.
  void failNthAllocation(size_t n) noexcept { failAt_ = n == 0 ? 0 : calls_ + n; }
  // Allocations asked of the arena since it was made.
  [[nodiscard]] size_t allocationCount() const noexcept { return calls_; }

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
  size_t limit_ = kMaxBytes;
  size_t calls_ = 0;
  size_t failAt_ = 0;
};

// Handler kinds the application runtime looks up (kind, sub-kind). The
// kind fits 4 bits; what each one carries is its sub-kind below.
enum class HandlerKind : uint8_t {
  press = 0,            // a press; also a press or select intent
  double_press = 1,     // the second press of a double click
  toggle = 2,           // a toggle intent (a checkbox's or switch's flip)
  change = 3,           // a stored message, or a constructor of the new value
  submit = 4,           // return in a field or on a list item
  input = 5,            // a text input's edit: constructor (the edited text)
  scroll = 6,           // constructor of the scroll metrics
  context_menu = 7,     // the context menu's item messages
  dismiss = 8,          // a dialog's or popover's dismissal
  hold = 9,             // a context press, or a press held 350 ms
  resize = 10,          // constructor of the split fraction
  end_reached = 11,     // a scroll reached its end
  start_reached = 12,   // a scroll reached its start
  pointer_or_key = 13,  // constructor of a pointer or key record
  hover_enter = 14,
  hover_leave = 15,
};
inline constexpr size_t kHandlerKindCount = 16;
static_assert(static_cast<size_t>(HandlerKind::hover_leave) + 1 == kHandlerKindCount && kHandlerKindCount <= 16,
              "a handler kind fits 4 bits");

inline constexpr size_t kHandlerPayloadBytes = 64;
inline constexpr size_t kContextMenuItems = 32;

// Sub-kinds the runtime looks up beside kind (3 bits): a stored message is
// 0, a constructor of an input's edited text 1, of a value 2 (change and
// resize), of scroll metrics 3, of a pointer or key record 4, a context
// menu's item list 5.
inline constexpr uint8_t kSubStored = 0;
inline constexpr uint8_t kSubText = 1;
inline constexpr uint8_t kSubValue = 2;
inline constexpr uint8_t kSubScroll = 3;
inline constexpr uint8_t kSubRecord = 4;
inline constexpr uint8_t kSubMenu = 5;
static_assert(kSubMenu < 8, "a sub-kind fits 3 bits");

// A key as a constructor sees it.
struct KeyRecord {
  std::string_view key{};
  std::string_view text{};
  uint8_t phase = 0;  // 0 key down, 1 key up, 2 text
  bool shift = false, control = false, option = false, command = false;
};

// A scroll container's state as a constructor sees it; `detail` is the
// widget runtime's word, passed on untouched.
struct ScrollMetrics {
  float offsetX = 0, offsetY = 0;
  uint64_t detail = 0;
  float viewportWidth = 0, viewportHeight = 0;
  float contentWidth = 0, contentHeight = 0;
};

// What a constructor builds its message from; only the member of its
// binding's kind is meaningful.
struct HandlerInput {
  float value = 0;                 // change and resize with value, intents
  uint64_t pointer[5]{};           // pointer record
  const KeyRecord* key = nullptr;  // key record (pointer-or-key without a pointer)
  ScrollMetrics scroll{};
  std::string_view text{};  // the edited text of an input
};

struct HandlerEntry;
// Writes the message into `out` (a std::optional of the app's message type).
using HandlerConstructFn = void (*)(const HandlerEntry& entry, const HandlerInput& input, void* out) noexcept;

// One handler of the tree: the widget it is bound on, its kind (4 bits) and
// sub-kind (3 bits), and the message it builds. `payload` holds a pointer to
// the stored message in the arena, or the constructor and its data, or the
// context menu's item list; `msgType` names the app's message type, so a
// reader of another type finds nothing rather than misreading bytes.
struct HandlerEntry {
  uint64_t widgetId = 0;
  HandlerKind kind = HandlerKind::press;
  uint8_t subKind = 0;
  uint8_t payloadBytes = 0;
  uint8_t payload[kHandlerPayloadBytes]{};
  const void* msgType = nullptr;
  HandlerConstructFn construct = nullptr;
};

template <class Msg>
inline constexpr char kMsgTypeTag = 0;
template <class Msg>
[[nodiscard]] constexpr const void* msgTypeOf() noexcept {
  return &kMsgTypeTag<std::remove_cv_t<Msg>>;
}

// The message of an entry for that input; none for an entry of another
// message type or without one.
template <class Msg>
[[nodiscard]] std::optional<Msg> handlerMsg(const HandlerEntry& entry, const HandlerInput& input = {}) noexcept {
  std::optional<Msg> out;
  if (entry.msgType != msgTypeOf<Msg>() || entry.construct == nullptr) return out;
  entry.construct(entry, input, &out);
  return out;
}

// The items of a context-menu entry (at most 32); empty for another type.
template <class Msg>
[[nodiscard]] std::span<const std::optional<Msg>> contextMenuItems(const HandlerEntry& entry) noexcept {
  if (entry.msgType != msgTypeOf<Msg>() || entry.kind != HandlerKind::context_menu) return {};
  const std::optional<Msg>* items = nullptr;
  uint32_t count = 0;
  std::memcpy(&items, entry.payload, sizeof items);
  std::memcpy(&count, entry.payload + sizeof items, sizeof count);
  if (items == nullptr || count > kContextMenuItems) return {};
  return {items, count};
}

// An entry answering with a message that lives in the arena.
template <class Msg>
[[nodiscard]] HandlerEntry storedMessageEntry(uint64_t widgetId, HandlerKind kind, const Msg* stored,
                                              uint8_t subKind = kSubStored) noexcept {
  HandlerEntry e{.widgetId = widgetId, .kind = kind, .subKind = subKind};
  e.payloadBytes = sizeof stored;
  std::memcpy(e.payload, &stored, sizeof stored);
  e.msgType = msgTypeOf<Msg>();
  e.construct = [](const HandlerEntry& entry, const HandlerInput&, void* out) noexcept {
    const Msg* m = nullptr;
    std::memcpy(&m, entry.payload, sizeof m);
    if (m != nullptr) *static_cast<std::optional<Msg>*>(out) = *m;
  };
  return e;
}

// An entry holding a context menu's item messages (at most 32, in the arena).
template <class Msg>
[[nodiscard]] HandlerEntry contextMenuEntry(uint64_t widgetId, const std::optional<Msg>* items,
                                            uint32_t count) noexcept {
  HandlerEntry e{.widgetId = widgetId, .kind = HandlerKind::context_menu, .subKind = kSubMenu};
  e.payloadBytes = sizeof items + sizeof count;
  std::memcpy(e.payload, &items, sizeof items);
  std::memcpy(e.payload + sizeof items, &count, sizeof count);
  e.msgType = msgTypeOf<Msg>();
  return e;
}

// What a widget is asked to do: by a press, by its keyboard control keys or
// by an accessibility action. Kinds 0 (press) and 2 (select) are the ones a
// menu answers.
// A value intent sets a value (`hasValue`: the intent carries it); the
// steps carry theirs.
enum class IntentKind : uint8_t {
  press = 0,
  toggle = 1,
  select = 2,
  value = 3,
  increment = 4,
  decrement = 5,
  dismiss = 6
};
struct WidgetIntent {
  IntentKind kind = IntentKind::press;
  bool selecting = false;  // a press that selects (menu, list and tree items)
  float value = 0;         // toggle: the new state; select: 1; steps: the new value
  bool hasValue = false;   // a value intent's value is given
};

// What a build declares of the view's one video.
struct VideoDeclaration {
  bool present = false;
  std::string_view source{};
  bool autoplay = false;
  bool loop = false;
  bool muted = false;
  // The widgets of the video's built-in chrome (0: none): its play/pause
  // control and its scrubber.
  uint64_t playControlId = 0;
  uint64_t scrubberId = 0;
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

// The media surface the application plays, with its frame size.
struct BoundMediaSurface {
  uint64_t surfaceId = 0;
  uint64_t naturalWidth = 0;
  uint64_t naturalHeight = 0;
};

// The context menu the finalisation built for the open menu's owner: the
// owner, the menu surface and its item widgets in item order (separators
// included).
struct OpenContextMenu {
  uint64_t ownerId = 0;
  uint64_t surfaceId = 0;
  std::span<const uint64_t> itemIds{};
  bool present = false;
};

// What a terminal element shows: the output record and its text.
struct TerminalOutput {
  const TerminalContent* content = nullptr;
  std::string_view text{};
};
struct TerminalResolver {
  void* context = nullptr;
  TerminalOutput (*resolve)(void* context, uint64_t terminalId) noexcept = nullptr;
};

struct WidgetKey;
// Told of each node that carries an observer tag, with the keys of the keyed
// nodes from the root down to it, its own included (at most 8; `overflow`
// when there were more).
struct KeyPathObserver {
  void* context = nullptr;
  void (*observe)(void* context, uint64_t widgetId, uint64_t tag, std::span<const WidgetKey> path,
                  bool overflow) noexcept = nullptr;
};

// Element options and nodes (elements.hpp, which defines `el` and
// `paragraph`).
template <class Msg>
struct ElementOptions;
template <class Msg>
struct ElementNode;

class Ui {
 public:
  explicit Ui(Arena& arena) noexcept : arena_(&arena) {}

  // Set by the caller before the build.
  const void* videoPlayback = nullptr;  // the effects' video state, for video chrome
  VirtualWindowResolver windowResolver{};
  VirtualExtentResolver extentResolver{};
  // The menu anchor while a context menu is open: the point's x and y as
  // f32 bits, x in the low half. The generated menu surface floats there.
  std::optional<uint64_t> contextMenuFallbackAnchor{};
  BoundMediaSurface boundMediaSurface{};
  // The element whose context menu is open (0 none): the finalisation
  // builds its menu surface and records it here.
  uint64_t openMenuOwner = 0;
  OpenContextMenu openContextMenu{};
  TerminalResolver terminalResolver{};
  KeyPathObserver keyPathObserver{};

  // `count` default widgets in the arena; empty (and the build failed with
  // OutOfMemory) when the arena is exhausted.
  [[nodiscard]] std::span<Widget> widgets(size_t count) noexcept;
  // A copy of `text` in the arena; empty on exhaustion (the build failed).
  [[nodiscard]] std::string_view text(std::string_view text) noexcept;
  // Binds a handler; the table holds 4096 (ResourceLimitReached after).
  void handler(const HandlerEntry& entry) noexcept;
  // Binds a stored message, copied into the arena.
  template <class Msg>
  void message(uint64_t widgetId, HandlerKind kind, const Msg& msg, uint8_t subKind = kSubStored) noexcept {
    static_assert(std::is_trivially_destructible_v<Msg>, "stored messages live in the arena and are never destroyed");
    void* p = arena_->allocate(sizeof(Msg), alignof(Msg));
    if (p == nullptr) {
      fail(ErrorName::OutOfMemory);
      return;
    }
    handler(storedMessageEntry<Msg>(widgetId, kind, new (p) Msg(msg), subKind));
  }

  // Binds a constructor with its data (at most 56 bytes, copied as bytes).
  template <class Msg, class Data>
  void constructor(uint64_t widgetId, HandlerKind kind, uint8_t subKind,
                   std::optional<Msg> (*fn)(const Data& data, const HandlerInput& input), const Data& data) noexcept {
    static_assert(std::is_trivially_copyable_v<Data> && sizeof(Data) + sizeof fn <= kHandlerPayloadBytes);
    HandlerEntry e{.widgetId = widgetId, .kind = kind, .subKind = subKind};
    e.payloadBytes = static_cast<uint8_t>(sizeof fn + sizeof(Data));
    std::memcpy(e.payload, &fn, sizeof fn);
    std::memcpy(e.payload + sizeof fn, &data, sizeof(Data));
    e.msgType = msgTypeOf<Msg>();
    e.construct = [](const HandlerEntry& entry, const HandlerInput& input, void* out) noexcept {
      std::optional<Msg> (*f)(const Data&, const HandlerInput&) = nullptr;
      std::memcpy(&f, entry.payload, sizeof f);
      Data d;
      std::memcpy(&d, entry.payload + sizeof f, sizeof(Data));
      if (f != nullptr) *static_cast<std::optional<Msg>*>(out) = f(d, input);
    };
    handler(e);
  }

  // Binds a context menu: the first 32 items are copied into the arena.
  template <class Msg>
  void contextMenu(uint64_t widgetId, std::span<const std::optional<Msg>> items) noexcept {
    static_assert(std::is_trivially_destructible_v<Msg>, "menu items live in the arena and are never destroyed");
    const uint32_t count = static_cast<uint32_t>(items.size() < kContextMenuItems ? items.size() : kContextMenuItems);
    std::optional<Msg>* copied = nullptr;
    if (count != 0) {
      void* p = arena_->allocate(count * sizeof(std::optional<Msg>), alignof(std::optional<Msg>));
      if (p == nullptr) {
        fail(ErrorName::OutOfMemory);
        return;
      }
      copied = static_cast<std::optional<Msg>*>(p);
      for (uint32_t i = 0; i < count; ++i) new (copied + i) std::optional<Msg>(items[i]);
    }
    handler(contextMenuEntry<Msg>(widgetId, copied, count));
  }

  // An element of `kind` over its already built children (elements.hpp).
  template <class Msg>
  [[nodiscard]] ElementNode<Msg> el(WidgetKind kind, const ElementOptions<Msg>& options,
                                    std::span<const ElementNode<Msg>> children = {}) noexcept;
  // A text element of styled runs, with a link target per linked run.
  template <class Msg>
  [[nodiscard]] ElementNode<Msg> paragraph(const ElementOptions<Msg>& options,
                                           std::span<const TextSpan> spans) noexcept;

  // A chart's points within the budget of 256 (`ui::downsampledChartCopy`,
  // widget_keys.hpp), in the arena; empty, and the build out of memory,
  // when the arena cannot hold them.
  [[nodiscard]] std::span<const float> downsampledChartCopy(std::span<const float> values) noexcept;

  // The view's one video: a second declaration replaces the first.
  void declareVideo(const VideoDeclaration& video) noexcept;
  // The in-canvas context menu this build drew for the fallback target:
  // the menu's widget, the target it answers and its item widgets in item
  // order (the first 32, copied into the arena). The finalised tree reports
  // it as shown; a second call replaces the first.
  void showContextMenuFallback(uint64_t menuId, uint64_t targetId, std::span<const uint64_t> itemIds) noexcept;
  // The build's window of one virtual list (at most 16; more are ignored).
  void addVirtualWindow(const VirtualWindowRecord& record) noexcept;
  // A virtual list's scroll window, from the runtime.
  [[nodiscard]] VirtualWindow resolveVirtualWindow(uint64_t key) const noexcept;
  [[nodiscard]] virtual_extents::VirtualExtentTable* resolveExtentTable(uint64_t key) const noexcept;

  [[nodiscard]] Arena& arena() const noexcept { return *arena_; }
  // The first failure of the build, or none.
  [[nodiscard]] std::optional<ErrorName> failure() const noexcept { return failure_; }
  // Whether an allocation of the build failed, or view code said that an
  // expression of the view did; the build goes on with empty lists.
  [[nodiscard]] bool outOfMemory() const noexcept { return outOfMemory_; }
  void markOutOfMemory() noexcept { fail(ErrorName::OutOfMemory); }
  [[nodiscard]] const VideoDeclaration& video() const noexcept { return video_; }
  [[nodiscard]] std::span<const VirtualWindowRecord> virtualWindows() const noexcept { return virtualWindows_.span(); }

 private:
  friend struct TreeAccess;
  void fail(ErrorName e) noexcept {
    if (e == ErrorName::OutOfMemory) outOfMemory_ = true;
    if (!failure_) failure_ = e;
  }

  Arena* arena_;
  HandlerEntry* handlers_ = nullptr;
  size_t handlerCount_ = 0;
  size_t handlerCapacity_ = 0;
  VideoDeclaration video_{};
  uint64_t fallbackMenuId_ = 0;
  uint64_t fallbackTargetId_ = 0;
  std::span<const uint64_t> fallbackItemIds_{};
  bool fallbackMenuShown_ = false;
  FixedVector<VirtualWindowRecord, kMaxVirtualWindows> virtualWindows_{};
  std::optional<ErrorName> failure_{};
  bool outOfMemory_ = false;
};

// The finalised tree. Everything it points to lives in the builder's arena.
struct Tree {
  const Widget* root = nullptr;
  std::span<const HandlerEntry> handlers{};
  // The context-menu fallback menu the build drew: the menu widget, the
  // target it answers and its item widgets.
  uint64_t fallbackMenuId = 0;
  uint64_t fallbackTargetId = 0;
  std::span<const uint64_t> fallbackItemIds{};
  bool fallbackMenuShown = false;
  // The open context menu the finalisation built; its owner is the target
  // and its surface the menu of the fallback fields above too.
  OpenContextMenu openContextMenu{};

  // The first entry of the widget with that kind and sub-kind.
  [[nodiscard]] const HandlerEntry* find(uint64_t widgetId, HandlerKind kind, uint8_t subKind) const noexcept;
  // The first entry of the widget with that kind, whatever its sub-kind.
  [[nodiscard]] const HandlerEntry* findKind(uint64_t widgetId, HandlerKind kind) const noexcept;

  // The binding's message, when the widget has that binding.
  template <class Msg>
  [[nodiscard]] std::optional<Msg> msgFor(uint64_t widgetId, HandlerKind kind, uint8_t subKind,
                                          const HandlerInput& input = {}) const noexcept {
    const HandlerEntry* e = find(widgetId, kind, subKind);
    if (e == nullptr) return std::nullopt;
    return handlerMsg<Msg>(*e, input);
  }

  // The message an intent asks of the widget, searched in table order: a
  // press or a select its press binding, a toggle its toggle binding, a
  // value (a step included) its change built from the value when the intent
  // carries one, else its fixed change; a dismissal nothing. The UiApp adds
  // its fallbacks on top (widget_events.hpp).
  template <class Msg>
  [[nodiscard]] std::optional<Msg> msgForIntent(uint64_t widgetId, const WidgetIntent& intent) const noexcept {
    switch (intent.kind) {
      case IntentKind::press:
      case IntentKind::select:
        return msgFor<Msg>(widgetId, HandlerKind::press, kSubStored);
      case IntentKind::toggle:
        return msgFor<Msg>(widgetId, HandlerKind::toggle, kSubStored);
      case IntentKind::value:
      case IntentKind::increment:
      case IntentKind::decrement: {
        const bool carries = intent.hasValue || intent.kind != IntentKind::value;
        if (carries && !handlers.empty()) {
          HandlerInput in;
          in.value = intent.value;
          if (auto m = msgFor<Msg>(widgetId, HandlerKind::change, kSubValue, in)) return m;
        }
        return msgFor<Msg>(widgetId, HandlerKind::change, kSubStored);
      }
      case IntentKind::dismiss:
        return std::nullopt;
    }
    return std::nullopt;
  }

  // The input binding's message for the widget's text after the edit.
  template <class Msg>
  [[nodiscard]] std::optional<Msg> msgForTextEdit(uint64_t widgetId, std::string_view editedText) const noexcept {
    const HandlerEntry* e = find(widgetId, HandlerKind::input, kSubText);
    if (e == nullptr) return std::nullopt;
    HandlerInput in;
    in.text = editedText;
    return handlerMsg<Msg>(*e, in);
  }
};

// The tree of a view built by hand: the root copied into the arena, with
// the ids the view gave its widgets and the handlers it bound on the
// builder. The first failure of the build (OutOfMemory,
// ResourceLimitReached) is answered. Views built of element nodes are
// finalised by `finalizeWithTokens` (finalize.hpp).
[[nodiscard]] Result<Tree> finalizeHandBuilt(Ui& builder, const Widget& root,
                                             const tokens::DesignTokens& tokens) noexcept;

// The first widget with that id, depth first; none for id 0.
[[nodiscard]] const Widget* findWidgetIn(const Tree& tree, uint64_t id) noexcept;

}  // namespace vorlin::ui
