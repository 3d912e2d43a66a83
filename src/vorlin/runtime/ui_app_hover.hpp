#pragma once
// Hover messages of the application loop: an element may bind a message to
// the pointer entering it and one to the pointer leaving it. The runtime
// keeps, per canvas view, the chain of widgets under the pointer; each step
// here turns a change of that chain into leaves (innermost first) and enters
// (outermost first). Every enter whose element has a leave handler is
// matched by exactly that leave, even when the element was rebuilt with
// another message or removed: the leave message is copied, with every byte
// its payload borrows, into a capture slot the loop owns when the element is
// entered, and copied again after every rebuild that may have rebound it.
//
// A message type whose payload borrows bytes (views into effect results or
// into the view builder's arena) provides, next to its type,
//   CaptureOutcome deepCopyMsgValue(Msg& out, const Msg& in, CaptureArena&)
// which leaves in `out` a copy of `in` whose borrowed bytes live in the
// arena; the overloads below copy the framework's payload records. A type
// without one is copied by assignment, which suits values and owning types.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/builder.hpp"
#include "vorlin/app/support.hpp"
#include "vorlin/effects/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/events.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

inline constexpr size_t kHoverEntries = 32;
inline constexpr size_t kHoverCaptureSlots = 65;
// Capture marks beside the slot numbers 0..64.
inline constexpr uint8_t kHoverNoCapture = 255;     // leave looked up in the live tree
inline constexpr uint8_t kHoverDisabled = 254;      // the leave cannot be owned: no enter, no leave
inline constexpr uint8_t kHoverRebindWarned = 253;  // like 255, the rebind warning written
// What one capture slot may hold of borrowed bytes.
inline constexpr size_t kHoverCaptureBytes = size_t{1} << 20;

inline constexpr std::string_view kHoverNoSlotWarning =
    "hover-leave capture refresh failed: no free capture slot - retrying at the next rebuild or drain";
inline constexpr std::string_view kHoverRefreshMemoryWarning =
    "hover-leave capture refresh failed: OutOfMemory - retrying at the next rebuild or drain; an unmount before a "
    "successful retry loses the newly bound leave";
inline constexpr std::string_view kHoverRebindWarning =
    "on_hover_leave rebind cannot be owned (a single-item pointer): the standing element's leave degrades to "
    "live-tree resolution, and an unmount loses it - bind a slice or scalar payload instead";
inline constexpr std::string_view kHoverEnterWarning =
    "on_hover_leave payload cannot be owned (a single-item pointer): the hover pair is disabled for this element - "
    "bind a slice or scalar payload instead";

enum class CaptureOutcome : uint8_t { captured, out_of_memory, cannot_be_owned };

// The storage of one capture slot: a bump arena that keeps its blocks across
// resets and refuses to hold more than `limit` bytes.
class CaptureArena {
 public:
  size_t limit = kHoverCaptureBytes;

  // `bytes` aligned to `align`; nullptr past the limit or when no memory.
  [[nodiscard]] void* allocate(size_t bytes, size_t align) noexcept;
  // A copy of `in` in the arena (an empty text stays empty, without
  // allocation); false when the arena is exhausted.
  [[nodiscard]] bool copy(std::string_view in, std::string_view& out) noexcept;
  void reset() noexcept;
  void release() noexcept;
  [[nodiscard]] size_t used() const noexcept { return used_; }

 private:
  ui::Arena arena_;
  size_t used_ = 0;
};

// The framework's payload records: each field copied, each borrowed text
// duplicated into the arena.
[[nodiscard]] CaptureOutcome deepCopyMsgValue(std::string_view& out, std::string_view in, CaptureArena& arena) noexcept;
[[nodiscard]] CaptureOutcome deepCopyMsgValue(effects::FileResult& out, const effects::FileResult& in,
                                              CaptureArena& arena) noexcept;
[[nodiscard]] CaptureOutcome deepCopyMsgValue(effects::ExitResult& out, const effects::ExitResult& in,
                                              CaptureArena& arena) noexcept;
[[nodiscard]] CaptureOutcome deepCopyMsgValue(effects::ClipboardResult& out, const effects::ClipboardResult& in,
                                              CaptureArena& arena) noexcept;
[[nodiscard]] CaptureOutcome deepCopyMsgValue(effects::ChannelEvent& out, const effects::ChannelEvent& in,
                                              CaptureArena& arena) noexcept;
[[nodiscard]] CaptureOutcome deepCopyMsgValue(effects::LineResult& out, const effects::LineResult& in,
                                              CaptureArena& arena) noexcept;
[[nodiscard]] CaptureOutcome deepCopyMsgValue(effects::PtyEvent& out, const effects::PtyEvent& in,
                                              CaptureArena& arena) noexcept;
[[nodiscard]] CaptureOutcome deepCopyMsgValue(CanvasWidgetEdit& out, const CanvasWidgetEdit& in,
                                              CaptureArena& arena) noexcept;

template <class Msg>
concept DeepCopiedMsg = requires(Msg& out, const Msg& in, CaptureArena& arena) {
  { deepCopyMsgValue(out, in, arena) } -> std::same_as<CaptureOutcome>;
};

// `out` becomes a copy of `in` that owns its bytes in `arena`.
template <class Msg>
[[nodiscard]] CaptureOutcome copyMsgInto(Msg& out, const Msg& in, CaptureArena& arena) noexcept {
  if constexpr (DeepCopiedMsg<Msg>) {
    return deepCopyMsgValue(out, in, arena);
  } else {
    out = in;
    return CaptureOutcome::captured;
  }
}

struct HoverEntry {
  uint64_t widgetId = 0;
  uint8_t mark = kHoverNoCapture;
};

template <class Msg>
struct HoverCaptureSlot {
  bool used = false;
  std::optional<Msg> record{};
  CaptureArena arena;
};

// The loop's hover state: the view the entered list belongs to, the list
// and the 65 capture slots.
template <class Msg>
struct HoverStateOf {
  uint64_t viewId = 0;
  FixedBytes<kLabelBytes> label{};
  FixedVector<HoverEntry, kHoverEntries> entered{};
  HoverCaptureSlot<Msg> slots[kHoverCaptureSlots];
  // The tree generation all captures were last refreshed for.
  uint64_t captureGeneration = 0;
  // What each slot may hold of borrowed bytes (tests make it small).
  size_t captureLimit = kHoverCaptureBytes;
};

// The canvas view whose hover chain a step reads: among the open canvas
// views with a non-empty chain, the one with this id and label, else the
// first; `found` false when every chain is empty.
struct HoverChainView {
  bool found = false;
  uint64_t viewId = 0;
  uint64_t windowId = 0;
  std::string_view label{};
  std::span<const uint64_t> chain{};
};
[[nodiscard]] HoverChainView currentHoverChain(const Runtime& runtime, uint64_t viewId,
                                               std::string_view label) noexcept;
// The view id of the open canvas view `label` of the window; 0 when none.
[[nodiscard]] uint64_t canvasViewIdOf(const Runtime& runtime, uint64_t windowId, std::string_view label) noexcept;
// Sets the hover chain of a canvas view (at most 32 ids, outermost first),
// as the pointer routing does. ViewNotFound without that canvas view,
// ResourceLimitReached past 32 ids (the chain unchanged).
[[nodiscard]] Status setCanvasHoverChain(Runtime& runtime, uint64_t windowId, std::string_view label,
                                         std::span<const uint64_t> ids) noexcept;

// --- The steps, over the loop (`App` is a UiAppWithFeatures).

namespace hover {

template <class App>
void freeSlot(App& app, uint8_t mark) noexcept {
  if (mark >= kHoverCaptureSlots) return;
  auto& slot = app.hover.slots[mark];
  slot.record.reset();
  slot.arena.reset();
  slot.used = false;
}

// The lowest free slot, marked used.
template <class App>
[[nodiscard]] std::optional<uint8_t> claimSlot(App& app) noexcept {
  for (uint8_t i = 0; i < kHoverCaptureSlots; ++i) {
    if (app.hover.slots[i].used) continue;
    app.hover.slots[i].used = true;
    return i;
  }
  return std::nullopt;
}

template <class App, class Msg>
[[nodiscard]] CaptureOutcome capture(App& app, uint8_t index, const Msg& msg) noexcept {
  auto& slot = app.hover.slots[index];
  slot.arena.limit = app.hover.captureLimit;
  slot.arena.reset();
  slot.record.emplace(msg);
  const CaptureOutcome outcome = copyMsgInto(*slot.record, msg, slot.arena);
  if (outcome != CaptureOutcome::captured) {
    slot.record.reset();
    slot.arena.reset();
  }
  return outcome;
}

// Removes every entry at or after `from` that this step added, freeing its
// slot; the others keep their order.
template <class App>
void unwind(App& app, std::span<bool> added, size_t from) noexcept {
  auto& entered = app.hover.entered;
  size_t out = from;
  for (size_t i = from; i < entered.size(); ++i) {
    if (added[i]) {
      freeSlot(app, entered[i].mark);
      continue;
    }
    entered[out] = entered[i];
    added[out] = false;
    ++out;
  }
  while (entered.size() > out) entered.popBack();
}

// The tree a view's hover messages are read from, with whether the view
// shows it: the main tree for the main canvas's label (shown while the main
// tree is installed), else the tree of the window slot whose canvas has the
// label and is the view `viewId` (shown while the slot's tree is
// installed). No tree, yet shown, for any other view: its hover runs
// without messages.
struct HoverTree {
  const ui::Tree* tree = nullptr;
  bool current = true;
};

template <class App>
[[nodiscard]] HoverTree lookupTree(const App& app, const Runtime& rt, uint64_t viewId,
                                   std::string_view label) noexcept {
  if (label == app.options.canvasLabel) {
    const bool valid = viewId == app.state.mainCanvasViewId && app.state.treeValid;
    return {valid ? &app.state.tree : nullptr, app.state.mainTreeInstalled};
  }
  const auto index = app.windowSlotByCanvasLabel(label);
  if (!index) return {};
  const auto& slot = app.slots[*index];
  if (canvasViewIdOf(rt, slot.windowId, label) != viewId) return {};
  return {slot.treeValid ? &slot.tree : nullptr, slot.installed};
}

template <class App>
[[nodiscard]] const ui::Tree* treeFor(const App& app, const Runtime& rt, uint64_t viewId,
                                      std::string_view label) noexcept {
  return lookupTree(app, rt, viewId, label).tree;
}

template <class App>
[[nodiscard]] bool treeCurrentFor(const App& app, const Runtime& rt, uint64_t viewId, std::string_view label) noexcept {
  return lookupTree(app, rt, viewId, label).current;
}

// The tree of the view when it exists and is current; else none.
template <class App>
[[nodiscard]] const ui::Tree* liveTree(const App& app, const Runtime& rt, uint64_t viewId,
                                       std::string_view label) noexcept {
  const HoverTree found = lookupTree(app, rt, viewId, label);
  return found.current ? found.tree : nullptr;
}

template <class Msg>
[[nodiscard]] std::optional<Msg> storedMsg(const ui::Tree& tree, uint64_t widgetId, ui::HandlerKind kind) noexcept {
  return tree.msgFor<Msg>(widgetId, kind, ui::kSubStored);
}

template <class App>
[[nodiscard]] Status refresh(App& app, Runtime& rt) noexcept {
  using Msg = typename App::MsgType;
  auto& h = app.hover;
  if (h.entered.empty() || h.captureGeneration == app.state.treeGeneration) return {};
  const ui::Tree* tree = liveTree(app, rt, h.viewId, h.label.view());
  if (tree == nullptr) return {};
  bool failed = false;
  for (auto& entry : h.entered) {
    if (entry.mark == kHoverDisabled) continue;
    const std::optional<Msg> leave = storedMsg<Msg>(*tree, entry.widgetId, ui::HandlerKind::hover_leave);
    if (!leave) continue;
    const auto slot = claimSlot(app);
    if (!slot) {
      warn(kHoverNoSlotWarning);
      failed = true;
      continue;
    }
    switch (capture(app, *slot, *leave)) {
      case CaptureOutcome::captured:
        freeSlot(app, entry.mark);
        entry.mark = *slot;
        break;
      case CaptureOutcome::out_of_memory:
        freeSlot(app, *slot);
        warn(kHoverRefreshMemoryWarning);
        failed = true;
        break;
      case CaptureOutcome::cannot_be_owned:
        freeSlot(app, *slot);
        if (entry.mark == kHoverNoCapture) {
          entry.mark = kHoverRebindWarned;
          warn(kHoverRebindWarning);
        }
        break;
    }
  }
  if (failed) return fail(ErrorName::OutOfMemory);
  h.captureGeneration = app.state.treeGeneration;
  return {};
}

template <class App>
[[nodiscard]] Result<bool> step(App& app, Runtime& rt) noexcept {
  using Msg = typename App::MsgType;
  auto& h = app.hover;
  std::optional<ErrorName> firstError;
  const auto keep = [&](const Status& s) {
    if (!s && !firstError) firstError = s.error();
  };
  const auto end = [&](bool progressed) -> Result<bool> {
    if (firstError) return fail(*firstError);
    return progressed;
  };

  // 1. The current view and its chain.
  const HoverChainView current = currentHoverChain(rt, h.viewId, h.label.view());
  const bool sameView = !current.found || (current.viewId == h.viewId && current.label == h.label.view());

  // 2. Captures follow the tree first (a refresh dispatches nothing, so
  // the runtime's chain stays as read).
  keep(refresh(app, rt));

  // 3. An unchanged chain ends the step at once.
  if (sameView && h.entered.size() == current.chain.size()) {
    bool equal = true;
    for (size_t i = 0; i < current.chain.size() && equal; ++i) equal = h.entered[i].widgetId == current.chain[i];
    if (equal) return end(false);
  }
  // The chain copied: the dispatches below change the runtime's.
  uint64_t chain[kHoverEntries];
  size_t chainSize = 0;
  for (const uint64_t id : current.chain) {
    if (chainSize == kHoverEntries) break;
    chain[chainSize++] = id;
  }
  FixedBytes<kLabelBytes> viewLabel = h.label;
  uint64_t viewId = h.viewId;
  if (current.found) {
    viewId = current.viewId;
    (void)viewLabel.assign(current.label);
  }
  // Match the chain against the entered list.
  uint8_t marks[kHoverEntries];
  bool fresh[kHoverEntries];
  const auto enteredMark = [&](uint64_t id) -> std::optional<uint8_t> {
    for (const auto& e : h.entered) {
      if (e.widgetId == id) return e.mark;
    }
    return std::nullopt;
  };
  const auto inChain = [&](uint64_t id) {
    for (size_t i = 0; i < chainSize; ++i) {
      if (chain[i] == id) return true;
    }
    return false;
  };
  for (size_t i = 0; i < chainSize; ++i) {
    const auto mark = sameView ? enteredMark(chain[i]) : std::nullopt;
    marks[i] = mark.value_or(kHoverNoCapture);
    fresh[i] = !mark.has_value();
  }

  // 4. Enters wait for a current tree.
  bool enterFresh = true;
  if (liveTree(app, rt, viewId, viewLabel.view()) == nullptr) {
    if (h.entered.empty()) return end(false);
    bool allStay = sameView;
    for (size_t i = 0; i < h.entered.size() && allStay; ++i) allStay = inChain(h.entered[i].widgetId);
    if (allStay) return end(false);
    enterFresh = false;
  }

  // 5. Leaves, innermost first; the entered list becomes the chain.
  HoverEntry leaving[kHoverEntries];
  size_t leavingCount = 0;
  for (size_t i = h.entered.size(); i-- > 0;) {
    if (!sameView || !inChain(h.entered[i].widgetId)) leaving[leavingCount++] = h.entered[i];
  }
  const uint64_t leftViewId = h.viewId;
  const FixedBytes<kLabelBytes> leftLabel = h.label;
  if (!sameView) {
    h.viewId = viewId;
    h.label = viewLabel;
  }
  bool added[kHoverEntries]{};
  h.entered.clear();
  for (size_t i = 0; i < chainSize; ++i) {
    if (fresh[i] && !enterFresh) continue;
    added[h.entered.size()] = fresh[i];
    (void)h.entered.push(HoverEntry{chain[i], marks[i]});
  }

  // 6. Each leave: from its capture, else from the live tree it was entered in.
  for (size_t i = 0; i < leavingCount; ++i) {
    const HoverEntry& e = leaving[i];
    if (e.mark == kHoverDisabled) continue;
    if (e.mark < kHoverCaptureSlots && h.slots[e.mark].record) {
      keep(app.dispatch(rt, *h.slots[e.mark].record));
    } else if (const ui::Tree* tree = liveTree(app, rt, leftViewId, leftLabel.view())) {
      if (const auto leave = storedMsg<Msg>(*tree, e.widgetId, ui::HandlerKind::hover_leave)) {
        keep(app.dispatch(rt, *leave));
      }
    }
    freeSlot(app, e.mark);
  }

  // 7. Enters, outermost first.
  for (size_t i = 0; i < h.entered.size(); ++i) {
    if (!added[i]) continue;
    const ui::Tree* tree = liveTree(app, rt, h.viewId, h.label.view());
    if (tree == nullptr) {
      unwind(app, std::span(added, h.entered.size()), i);
      break;
    }
    HoverEntry& entry = h.entered[i];
    const uint64_t id = entry.widgetId;
    const std::optional<Msg> enter = storedMsg<Msg>(*tree, id, ui::HandlerKind::hover_enter);
    const std::optional<Msg> leave = storedMsg<Msg>(*tree, id, ui::HandlerKind::hover_leave);
    // A refresh run by an earlier enter's rebuild may have captured this
    // entry already; the capture below takes its place.
    freeSlot(app, entry.mark);
    entry.mark = kHoverNoCapture;
    if (leave) {
      const auto slot = claimSlot(app);
      if (!slot) {
        unwind(app, std::span(added, h.entered.size()), i);
        keep(fail(ErrorName::OutOfMemory));
        return end(true);
      }
      const CaptureOutcome outcome = capture(app, *slot, *leave);
      if (outcome == CaptureOutcome::out_of_memory) {
        freeSlot(app, *slot);
        unwind(app, std::span(added, h.entered.size()), i);
        keep(fail(ErrorName::OutOfMemory));
        return end(true);
      }
      if (outcome == CaptureOutcome::cannot_be_owned) {
        freeSlot(app, *slot);
        entry.mark = kHoverDisabled;
        warn(kHoverEnterWarning);
        continue;
      }
      entry.mark = *slot;
    }
    if (enter) keep(app.dispatch(rt, *enter));
  }
  return end(true);
}

}  // namespace hover

}  // namespace vorlin::runtime::ui_app
