#pragma once
// Element options and element nodes: view code fills one options record per
// element (starting from its defaults), hands it with the element's kind and
// its already built children to `Ui::el`, and gets a node whose widget,
// handlers, keys, style tokens and children live in the builder's arena.
// The nodes wait there for the finalisation, which gives them ids and binds
// their handlers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorlin/app/builder.hpp"
#include "vorlin/app/widget_keys.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::ui {

// A colour token choice: the design tokens' colour id, when given.
struct ColorTokenChoice {
  ColorToken id = 0;
  bool set = false;
};

// The style tokens of an element, resolved by the finalisation wherever no
// explicit colour is set: background, foreground, the four further colour
// slots (accent, accent text, border, focus ring), and one of the four
// radius values (2 bits).
struct ElementStyleTokens {
  ColorTokenChoice background{}, foreground{}, accent{}, accentText{}, border{}, focusRing{};
  std::optional<uint8_t> radius{};
};

// Explicit colours and radius, copied to the widget as they are.
struct WidgetStyle {
  std::optional<Color> background{}, foreground{}, accent{}, accentText{}, border{}, focusRing{};
  std::optional<float> radius{};
};

// Every option of an element but its handlers; one value per option, the
// defaults being the template the view starts from.
struct ElementAttributes {
  std::string_view text{};
  // Static text only: the installed tree keeps pointing at it after the
  // build's arena is reused, so it must outlive every build.
  std::string_view placeholder{};
  std::string_view icon{};
  std::string_view label{};  // the accessible name
  WidgetRole role = WidgetRole::none;
  WidgetSemanticActionFlags actions{};
  bool hidden = false;
  bool focusable = false;
  std::optional<WidgetKey> key{};    // replaces the child index in the structural id
  std::optional<WidgetKey> idKey{};  // a structural id independent of the parent
  uint64_t surfaceId = 0;            // the media surface a media-surface element shows
  float padding = 0;                 // all four insets; 0 on tabs, bubble, alert and card: the kind's default
  float gap = 0;                     // 0 on alert and card: 12
  float grow = 0;
  float width = 0;  // 0: size to content
  float height = 0;
  float minWidth = 0;
  float value = 0;
  float opacity = 1;
  Affine transform = commands::kIdentity;
  uint8_t main = 0;     // 2 bits: 2 end
  uint8_t cross = 0;    // 2 bits: 2 centre (the tabs' default)
  uint8_t size = 0;     // SizeStep in 3 bits
  uint8_t variant = 0;  // 3 bits: 1 primary, 4 ghost
  bool selected = false;
  bool checked = false;  // sets the same flag as selected
  bool disabled = false;
  std::optional<bool> wrap{};  // not given: a plain text on one line, a text with spans wraps
  uint8_t overflow = 0;        // 0 ellipsis, 1 clip
  uint8_t textAlign = 0;       // 0 start, 1 centre, 2 end
  ElementStyleTokens styleTokens{};
  WidgetStyle styleColors{};
  // Copied unchanged to the widget field of the same purpose.
  uint64_t virtualItemCount = 0;
  bool virtualList = false;
  bool anchored = false;
  uint8_t anchorSide = 0;  // 2 bits, only on an anchored element: above
  uint8_t anchorAlign = 0;
  float anchorOffset = 4;
  float scrollX = 0;
  uint8_t scrollAxes = 0;  // 0 vertical, 1 horizontal, 2 and 3 both
  std::optional<bool> expanded{};
  std::optional<float> semanticValue{};
  std::optional<uint32_t> positionInSet{};
  std::optional<uint32_t> setSize{};
  Rect frame{0, 0, 0, 0};
  uint64_t terminalId = 0;              // the terminal whose output a terminal element shows
  uint16_t treeLevel = 0;               // a tree item's level, 0: none
  uint8_t scrollPhysics = 0;            // 0 the tokens decide, 2 elastic, 1 and 3 not (2 bits)
  uint32_t splitTweenMs = 0;            // duration of a split's tween
  float splitOpeningFraction = -1;      // where a new split opens before its tween; below 0: none
  uint8_t splitEasing = 1;              // the split tween's easing (2 bits): smoothstep
  bool windowDrag = false;              // a handle for dragging the window
  bool autofocus = false;               // takes focus when first installed
  bool anchoredSurface = false;         // kept only on an anchored element
  uint32_t passThrough14 = 0xFFFFFFFF;  // a word of the widget model, passed on as it is
};

// One item of an element's context menu.
template <class Msg>
struct ElementMenuItem {
  std::string_view label{};
  std::optional<Msg> msg{};
  bool enabled = true;
  bool separator = false;
};

// The options of an element: its attributes and its handlers. A stored
// message per slot; constructors are plain functions.
template <class Msg>
struct ElementOptions : ElementAttributes {
  std::optional<Msg> onPress{};         // press
  std::optional<Msg> onDoublePress{};   // the second press of a double click
  std::optional<Msg> onToggle{};        // toggle
  std::optional<Msg> onChange{};        // value change, a fixed message
  std::optional<Msg> onSubmit{};        // submit
  std::optional<Msg> onDismiss{};       // dismissal of a surface
  std::optional<Msg> onHold{};          // a context press or a held press
  std::optional<Msg> onEndReached{};    // a scroll reached its end
  std::optional<Msg> onStartReached{};  // a scroll reached its start
  std::optional<Msg> onHoverEnter{};
  std::optional<Msg> onHoverLeave{};
  // Text input: the message of the field's whole text after the edit.
  Msg (*onInput)(std::string_view editedText) noexcept = nullptr;
  Msg (*onValue)(float value) noexcept = nullptr;      // value change, built from the value
  Msg (*onResize)(float fraction) noexcept = nullptr;  // a split's fraction
  std::optional<Msg> (*onScroll)(const ScrollMetrics& metrics) noexcept = nullptr;
  std::optional<Msg> (*onPointerOrKey)(const HandlerInput& input) noexcept = nullptr;
  Msg (*spanMsg)(std::string_view link) noexcept = nullptr;  // a paragraph's linked run
  std::span<const ElementMenuItem<Msg>> contextMenu{};
};

// The handler slots of a node: the stored messages by handler kind (copied
// into the arena; null where none, always null for the constructor kinds),
// then the constructors.
template <class Msg>
struct ElementHandlers {
  const Msg* messages[kHandlerKindCount]{};
  Msg (*onInput)(std::string_view editedText) noexcept = nullptr;
  Msg (*onValue)(float value) noexcept = nullptr;
  Msg (*onResize)(float fraction) noexcept = nullptr;
  std::optional<Msg> (*onScroll)(const ScrollMetrics& metrics) noexcept = nullptr;
  std::optional<Msg> (*onPointerOrKey)(const HandlerInput& input) noexcept = nullptr;

  [[nodiscard]] const Msg* message(HandlerKind kind) const noexcept { return messages[static_cast<size_t>(kind)]; }
};

// What `Ui::el` returns. Everything it points to lives in the builder's
// arena (or is borrowed from the view, as the options' texts are).
template <class Msg>
struct ElementNode {
  Widget widget{};
  std::optional<WidgetKey> key{};
  std::optional<WidgetKey> idKey{};
  ElementHandlers<Msg> handlers{};
  std::span<const ElementMenuItem<Msg>> contextMenu{};
  std::span<const ElementNode> children{};
  // Set only by view code that groups static texts or observes a node.
  uint64_t textGroupKey = 0;
  uint64_t observerTag = 0;
  std::optional<bool> wrap{};
  ElementStyleTokens styleTokens{};
};

// The widget of an element: the kind's default padding (first value on the
// first and third inset, second on the others) and gap where the options
// give 0, the width as the larger of width and minimum width (a NaN width
// gives the minimum), no fixed size on a resizable panel, every other field
// from the options or the template.
[[nodiscard]] Widget widgetFromOptions(WidgetKind kind, const ElementAttributes& options) noexcept;

namespace element_detail {

// `count` uninitialised objects of T in the arena; null (and the build out
// of memory) when it cannot hold them, null without allocating for 0.
template <class T>
[[nodiscard]] T* arenaArray(Ui& ui, size_t count) noexcept {
  if (count == 0) return nullptr;
  if (count > Arena::kMaxBytes / sizeof(T)) {
    ui.markOutOfMemory();
    return nullptr;
  }
  void* p = ui.arena().allocate(count * sizeof(T), alignof(T));
  if (p == nullptr) ui.markOutOfMemory();
  return static_cast<T*>(p);
}

// A string key's bytes copied into the arena; other keys as they are.
[[nodiscard]] std::optional<WidgetKey> ownedKey(Ui& ui, const std::optional<WidgetKey>& key) noexcept;

// A media surface showing the bound surface (or the declared video's)
// fits its frames inside its frame, at their aspect ratio when known.
void applyMediaSurface(Ui& ui, Widget& widget) noexcept;

// The spans copied into the arena with their texts joined in one buffer,
// which becomes the widget's text and spans. False when out of memory.
bool joinSpans(Ui& ui, Widget& widget, std::span<const TextSpan> spans) noexcept;

}  // namespace element_detail

template <class Msg>
ElementNode<Msg> Ui::el(WidgetKind kind, const ElementOptions<Msg>& options,
                        std::span<const ElementNode<Msg>> children) noexcept {
  static_assert(std::is_trivially_destructible_v<Msg>, "stored messages live in the arena and are never destroyed");
  using element_detail::arenaArray;
  // The widget is made in place: a node is large, and a default one
  // overwritten would cost a clear and a copy of it per element.
  ElementNode<Msg> node{.widget = widgetFromOptions(kind, options),
                        .key = element_detail::ownedKey(*this, options.key),
                        .idKey = element_detail::ownedKey(*this, options.idKey),
                        .wrap = options.wrap,
                        .styleTokens = options.styleTokens};
  element_detail::applyMediaSurface(*this, node.widget);

  const std::pair<HandlerKind, const std::optional<Msg>*> stored[] = {
      {HandlerKind::press, &options.onPress},
      {HandlerKind::double_press, &options.onDoublePress},
      {HandlerKind::toggle, &options.onToggle},
      {HandlerKind::change, &options.onChange},
      {HandlerKind::submit, &options.onSubmit},
      {HandlerKind::dismiss, &options.onDismiss},
      {HandlerKind::hold, &options.onHold},
      {HandlerKind::end_reached, &options.onEndReached},
      {HandlerKind::start_reached, &options.onStartReached},
      {HandlerKind::hover_enter, &options.onHoverEnter},
      {HandlerKind::hover_leave, &options.onHoverLeave},
  };
  for (const auto& [handlerKind, msg] : stored) {
    if (!msg->has_value()) continue;
    Msg* copy = arenaArray<Msg>(*this, 1);
    if (copy != nullptr) node.handlers.messages[static_cast<size_t>(handlerKind)] = new (copy) Msg(**msg);
  }
  node.handlers.onInput = options.onInput;
  node.handlers.onValue = options.onValue;
  node.handlers.onResize = options.onResize;
  node.handlers.onScroll = options.onScroll;
  node.handlers.onPointerOrKey = options.onPointerOrKey;

  if (auto* items = arenaArray<ElementMenuItem<Msg>>(*this, options.contextMenu.size())) {
    for (size_t i = 0; i < options.contextMenu.size(); ++i)
      new (items + i) ElementMenuItem<Msg>(options.contextMenu[i]);
    node.contextMenu = {items, options.contextMenu.size()};
  }
  if (auto* kids = arenaArray<ElementNode<Msg>>(*this, children.size())) {
    for (size_t i = 0; i < children.size(); ++i) new (kids + i) ElementNode<Msg>(children[i]);
    node.children = {kids, children.size()};
  }
  return node;
}

template <class Msg>
ElementNode<Msg> Ui::paragraph(const ElementOptions<Msg>& options, std::span<const TextSpan> spans) noexcept {
  ElementNode<Msg> node = el<Msg>(WidgetKind::text, options);
  if (!element_detail::joinSpans(*this, node.widget, spans)) return node;

  size_t links = 0;
  for (const TextSpan& s : node.widget.spans) links += s.link.empty() ? 0 : 1;
  auto* kids = element_detail::arenaArray<ElementNode<Msg>>(*this, links);
  if (kids == nullptr) return node;
  // Link targets draw nothing: each gives its link a focus stop, an
  // accessible name and a press message.
  size_t k = 0;
  for (const TextSpan& s : node.widget.spans) {
    if (s.link.empty()) continue;
    ElementOptions<Msg> target;
    target.label = s.text;
    target.role = WidgetRole::link;
    target.focusable = true;
    if (options.spanMsg != nullptr) target.onPress = options.spanMsg(s.link);
    new (kids + k) ElementNode<Msg>(el<Msg>(WidgetKind::text, target));
    ++k;
  }
  node.children = {kids, links};
  return node;
}

}  // namespace vorlin::ui
