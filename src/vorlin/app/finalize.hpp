#pragma once
// The finalisation of a built view: the root element node becomes a tree of
// widgets with structural ids (so focus, scroll and typed text survive a
// rebuild), style tokens resolved to colours, split dividers and the open
// context menu expanded into widgets, and one handler table sized by a
// counting pass beforehand. A build that ran out of memory finalises to
// nothing but `OutOfMemory`; so does a failed allocation here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <type_traits>

#include "vorlin/app/builder.hpp"
#include "vorlin/app/elements.hpp"
#include "vorlin/app/widget_keys.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::ui {

// Fills the colours and the radius the style has not set from the style
// tokens: a colour token reads the design tokens' colour table, a radius
// token one of the four radii in order. Explicit values always win.
void applyStyleTokens(Widget& widget, const ElementStyleTokens& styleTokens,
                      const tokens::DesignTokens& tokens) noexcept;

// The keys of the keyed nodes from the root down to the node being
// finalised, its own included, for the key-path observer: at most 8, then
// only the overflow flag.
struct KeyPath {
  static constexpr size_t kCapacity = 8;
  WidgetKey keys[kCapacity]{};
  size_t count = 0;
  bool overflow = false;
};

namespace finalize_detail {

// Steps of a node's finalisation that do not depend on the message type.
// The widget's style, wrap and structural id; its id is the children's seed.
[[nodiscard]] Status prepareWidget(Ui& builder, Widget& widget, const ElementStyleTokens& styleTokens,
                                   const std::optional<bool>& wrap, const std::optional<WidgetKey>& idKey,
                                   uint64_t textGroupKey, uint64_t parentSeed, const WidgetKey& key,
                                   const tokens::DesignTokens& tokens) noexcept;
// The divider between a split's two panes.
[[nodiscard]] Widget splitDivider(const Widget& split) noexcept;
// A terminal's output from the builder's resolver, when it has one.
void resolveTerminal(const Ui& builder, Widget& widget) noexcept;
// The open menu's surface for its owner, without children.
[[nodiscard]] Widget menuSurface(const Ui& builder, uint64_t ownerId) noexcept;
// One item of the open menu: a separator, or a menu item labelled, enabled
// or not.
[[nodiscard]] Widget menuItemWidget(uint64_t surfaceId, size_t index, std::string_view label, bool enabled,
                                    bool separator) noexcept;
void pushKey(KeyPath& path, const WidgetKey& key) noexcept;

using element_detail::arenaArray;

// The handler table being filled; sized by `countHandlers` beforehand.
struct HandlerTable {
  HandlerEntry* entries = nullptr;
  size_t capacity = 0;
  size_t count = 0;

  [[nodiscard]] bool append(const HandlerEntry& entry) noexcept {
    if (count == capacity) return false;
    entries[count++] = entry;
    return true;
  }
};

// Constructors of the function entries: each reads its function from the
// entry's payload and builds the message from the input.
template <class Msg, class Fn>
[[nodiscard]] HandlerEntry functionEntry(uint64_t widgetId, HandlerKind kind, uint8_t payloadKind, Fn fn,
                                         HandlerConstructFn construct) noexcept {
  HandlerEntry e{.widgetId = widgetId, .kind = kind, .subKind = payloadKind};
  e.payloadBytes = sizeof fn;
  std::memcpy(e.payload, &fn, sizeof fn);
  e.msgType = msgTypeOf<Msg>();
  e.construct = construct;
  return e;
}

template <class Fn>
[[nodiscard]] Fn payloadFunction(const HandlerEntry& entry) noexcept {
  Fn fn = nullptr;
  std::memcpy(&fn, entry.payload, sizeof fn);
  return fn;
}

// A node's own entries, in table order.
template <class Msg>
[[nodiscard]] bool appendHandlers(HandlerTable& table, uint64_t id, const ElementHandlers<Msg>& h) noexcept {
  using Out = std::optional<Msg>;
  static constexpr HandlerKind kStoredOrder[] = {
      HandlerKind::press,       HandlerKind::double_press, HandlerKind::toggle,        HandlerKind::change,
      HandlerKind::submit,      HandlerKind::dismiss,      HandlerKind::hold,          HandlerKind::hover_enter,
      HandlerKind::hover_leave, HandlerKind::end_reached,  HandlerKind::start_reached,
  };
  for (HandlerKind kind : kStoredOrder) {
    if (const Msg* m = h.message(kind)) {
      if (!table.append(storedMessageEntry<Msg>(id, kind, m))) return false;
    }
  }
  using InputFn = Msg (*)(std::string_view) noexcept;
  using ValueFn = Msg (*)(float) noexcept;
  using ScrollFn = std::optional<Msg> (*)(const ScrollMetrics&) noexcept;
  using RecordFn = std::optional<Msg> (*)(const HandlerInput&) noexcept;
  const auto value = [](const HandlerEntry& e, const HandlerInput& in, void* out) noexcept {
    if (const ValueFn fn = payloadFunction<ValueFn>(e)) *static_cast<Out*>(out) = fn(in.value);
  };
  if (h.onInput != nullptr &&
      !table.append(functionEntry<Msg>(id, HandlerKind::input, kSubText, h.onInput,
                                       [](const HandlerEntry& e, const HandlerInput& in, void* out) noexcept {
                                         if (const InputFn fn = payloadFunction<InputFn>(e))
                                           *static_cast<Out*>(out) = fn(in.text);
                                       }))) {
    return false;
  }
  if (h.onValue != nullptr && !table.append(functionEntry<Msg>(id, HandlerKind::change, kSubValue, h.onValue, value)))
    return false;
  if (h.onResize != nullptr && !table.append(functionEntry<Msg>(id, HandlerKind::resize, kSubValue, h.onResize, value)))
    return false;
  if (h.onScroll != nullptr &&
      !table.append(functionEntry<Msg>(id, HandlerKind::scroll, kSubScroll, h.onScroll,
                                       [](const HandlerEntry& e, const HandlerInput& in, void* out) noexcept {
                                         if (const ScrollFn fn = payloadFunction<ScrollFn>(e))
                                           *static_cast<Out*>(out) = fn(in.scroll);
                                       }))) {
    return false;
  }
  if (h.onPointerOrKey != nullptr &&
      !table.append(functionEntry<Msg>(id, HandlerKind::pointer_or_key, kSubRecord, h.onPointerOrKey,
                                       [](const HandlerEntry& e, const HandlerInput& in, void* out) noexcept {
                                         if (const RecordFn fn = payloadFunction<RecordFn>(e))
                                           *static_cast<Out*>(out) = fn(in);
                                       }))) {
    return false;
  }
  return true;
}

}  // namespace finalize_detail

// The number of handler entries the node and its descendants produce: one
// per bound message and function, one for a context menu.
template <class Msg>
[[nodiscard]] size_t countHandlers(const ElementNode<Msg>& node) noexcept {
  size_t n = 0;
  for (const Msg* m : node.handlers.messages) n += m != nullptr ? 1 : 0;
  const ElementHandlers<Msg>& h = node.handlers;
  n += (h.onInput != nullptr) + (h.onValue != nullptr) + (h.onResize != nullptr) + (h.onScroll != nullptr) +
       (h.onPointerOrKey != nullptr);
  n += node.contextMenu.empty() ? 0 : 1;
  for (const ElementNode<Msg>& child : node.children) n += countHandlers(child);
  return n;
}

// Widgets are made over arena storage, filled or not, and never destroyed.
static_assert(std::is_trivially_destructible_v<Widget>);

// One node and its subtree into `out`: style, wrap, id, text group, key
// path and observer, actions, a split's divider or the children, the node's
// handler entries after its children's, a terminal's output, and its
// context menu with the open menu's surface when it is the owner.
template <class Msg>
[[nodiscard]] Status finalizeNode(Ui& builder, const ElementNode<Msg>& node, uint64_t parentSeed, const WidgetKey& key,
                                  finalize_detail::HandlerTable& table, const tokens::DesignTokens& tokens,
                                  KeyPath& path, Widget& out) noexcept {
  using namespace finalize_detail;
  // Made in place: `out` may be storage the caller has not filled yet.
  new (&out) Widget(node.widget);
  VORLIN_TRY(
      prepareWidget(builder, out, node.styleTokens, node.wrap, node.idKey, node.textGroupKey, parentSeed, key, tokens));
  const uint64_t id = out.id;

  // The key path holds this node's key until the node is done.
  const bool observing = builder.keyPathObserver.observe != nullptr;
  const std::optional<WidgetKey>& ownKey = node.idKey ? node.idKey : node.key;
  const size_t pathCount = path.count;
  const bool pathOverflow = path.overflow;
  if (observing && ownKey) pushKey(path, *ownKey);
  struct Restore {
    KeyPath& path;
    size_t count;
    bool overflow;
    ~Restore() {
      path.count = count;
      path.overflow = overflow;
    }
  } restore{path, pathCount, pathOverflow};
  if (observing && node.observerTag != 0) {
    builder.keyPathObserver.observe(builder.keyPathObserver.context, id, node.observerTag,
                                    std::span<const WidgetKey>(path.keys, path.count), path.overflow);
  }

  const ElementHandlers<Msg>& h = node.handlers;
  if (h.message(HandlerKind::press) || h.message(HandlerKind::double_press) || h.message(HandlerKind::hold))
    out.actions.press = 1;
  if (h.message(HandlerKind::toggle)) out.actions.toggle = 1;
  if (h.onInput != nullptr) out.actions.setText = 1;
  if (h.message(HandlerKind::hover_enter) || h.message(HandlerKind::hover_leave)) out.hasHoverHandler = 1;
  if (out.kind == WidgetKind::slider && (h.message(HandlerKind::change) || h.onValue != nullptr)) {
    out.actions.increment = 1;
    out.actions.decrement = 1;
  }

  const bool split = out.kind == WidgetKind::split && node.children.size() == 2;
  const bool menuOpen = !node.contextMenu.empty() && id == builder.openMenuOwner && id != 0;
  const size_t childCount = (split ? 3 : node.children.size()) + (menuOpen ? 1 : 0);
  Widget* kids = arenaArray<Widget>(builder, childCount);
  if (childCount != 0 && kids == nullptr) return fail(ErrorName::OutOfMemory);
  // Every slot is made below, once: the children by their own finalisation.
  if (split) {
    // Pane, divider, pane: the panes keep the keys their places give them.
    for (size_t i = 0; i < 2; ++i) {
      const ElementNode<Msg>& pane = node.children[i];
      Widget& w = kids[i * 2];
      VORLIN_TRY(finalizeNode(builder, pane, id, pane.key ? *pane.key : WidgetKey::ofIndex(i), table, tokens, path, w));
      w.splitPane = 1;
    }
    new (kids + 1) Widget(splitDivider(out));
  } else {
    for (size_t i = 0; i < node.children.size(); ++i) {
      const ElementNode<Msg>& child = node.children[i];
      VORLIN_TRY(finalizeNode(builder, child, id, child.key ? *child.key : WidgetKey::ofIndex(i), table, tokens, path,
                              kids[i]));
    }
  }

  if (!appendHandlers(table, id, h)) return fail(ErrorName::OutOfMemory);
  resolveTerminal(builder, out);

  if (!node.contextMenu.empty()) {
    const size_t items = node.contextMenu.size();
    auto* entries = arenaArray<WidgetMenuEntry>(builder, items);
    const uint32_t msgCount = uint32_t(items < kContextMenuItems ? items : kContextMenuItems);
    auto* msgs = arenaArray<std::optional<Msg>>(builder, msgCount);
    if (entries == nullptr || msgs == nullptr) return fail(ErrorName::OutOfMemory);
    for (size_t i = 0; i < items; ++i) {
      const ElementMenuItem<Msg>& item = node.contextMenu[i];
      new (entries + i) WidgetMenuEntry{item.label, uint8_t(item.enabled ? 1 : 0), uint8_t(item.separator ? 1 : 0)};
      if (i < msgCount) new (msgs + i) std::optional<Msg>(item.msg);
    }
    out.contextMenuEntries = {entries, items};
    if (!table.append(contextMenuEntry<Msg>(id, msgs, msgCount))) return fail(ErrorName::OutOfMemory);

    if (menuOpen) {
      Widget& surface = *new (kids + childCount - 1) Widget(menuSurface(builder, id));
      Widget* itemWidgets = arenaArray<Widget>(builder, items);
      auto* itemIds = arenaArray<uint64_t>(builder, items);
      if (itemWidgets == nullptr || itemIds == nullptr) return fail(ErrorName::OutOfMemory);
      for (size_t i = 0; i < items; ++i) {
        const ElementMenuItem<Msg>& item = node.contextMenu[i];
        new (itemWidgets + i) Widget(menuItemWidget(surface.id, i, item.label, item.enabled, item.separator));
        itemIds[i] = itemWidgets[i].id;
      }
      surface.children = {itemWidgets, items};
      builder.openContextMenu = {.ownerId = id, .surfaceId = surface.id, .itemIds = {itemIds, items}, .present = true};
    }
  }
  out.children = {kids, childCount};
  return {};
}

// The finalised tree of a built root node with the design tokens; empty with
// `OutOfMemory` when the build or the finalisation ran out of memory.
template <class Msg>
[[nodiscard]] Result<Tree> finalizeWithTokens(Ui& builder, const ElementNode<Msg>& root,
                                              const tokens::DesignTokens& tokens) noexcept {
  if (builder.outOfMemory()) return fail(ErrorName::OutOfMemory);
  if (const auto failed = builder.failure()) return fail(*failed);
  builder.openContextMenu = {};
  finalize_detail::HandlerTable table;
  table.capacity = countHandlers(root);
  table.entries = element_detail::arenaArray<HandlerEntry>(builder, table.capacity);
  Widget* rootWidget = element_detail::arenaArray<Widget>(builder, 1);
  if ((table.capacity != 0 && table.entries == nullptr) || rootWidget == nullptr) return fail(ErrorName::OutOfMemory);
  KeyPath path;
  const Status finished = finalizeNode(builder, root, kRootSeed, root.key ? *root.key : WidgetKey::ofIndex(0), table,
                                       tokens, path, *rootWidget);
  if (!finished) {
    // A menu recorded before the walk failed belongs to no tree.
    builder.openContextMenu = {};
    return fail(finished.error());
  }
  Tree tree;
  tree.root = rootWidget;
  tree.handlers = {table.entries, table.count};
  tree.openContextMenu = builder.openContextMenu;
  if (tree.openContextMenu.present) {
    // The open menu answers item presses as the UiApp's fallback menu does.
    tree.fallbackMenuId = tree.openContextMenu.surfaceId;
    tree.fallbackTargetId = tree.openContextMenu.ownerId;
    tree.fallbackItemIds = tree.openContextMenu.itemIds;
    tree.fallbackMenuShown = true;
  }
  return tree;
}

}  // namespace vorlin::ui
