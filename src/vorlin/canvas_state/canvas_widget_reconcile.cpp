/*
 * Carries what the user did to a canvas view's widgets over into a newly built tree, then brings
 * scroll offsets back within their limits. The collect functions turn a node list into flat
 * entries; indexed by widget id, these feed the functions that merge one node at a time. For texts
 * and several controls, comparing the new declaration with the recorded one decides whether the
 * user's state or the application's wins. The clamping functions change the nodes in place and
 * move scrolled descendants along with a corrected offset. Widgets with id 0 cannot be matched and
 * inherit nothing.
 */
#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "vorlin/canvas_state/scroll_geometry.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

namespace {

using Nodes = std::span<const WidgetLayoutNode>;
using view_widget_tree::CanvasWidgetScrollState;

bool textInputKind(WidgetKind kind) noexcept { return widget_kinds::isTextInputKind(kind); }

// A code editor that does not wrap: its text scrolls sideways, and its
// widest line is measured for the limit.
bool scrollsSideways(const Widget& w) noexcept {
  return w.kind == WidgetKind::text_area && w.lineNumbers != 0 && w.noWrap != 0;
}

// The gutter's top bit tells the text geometry not to use the widest-line
// cache: such a widget keeps none.
bool usesMeasureCache(const Widget& w) noexcept { return (w.lineNumberDigits & 0x80u) == 0; }

// `v` into 0..max; a value that is no number starts at 0.
float clampOffset(float v, float max) noexcept {
  // Both tests are written as `!(x > 0)` so that a NaN limit or offset ends in 0; `x <= 0` would
  // let it through.
  if (!(max > 0)) return 0;
  if (!(v > 0)) return 0;
  return v > max ? max : v;
}

// Bit-equal, NaN equal to itself: an offset that did not move.
bool sameOffset(float a, float b) noexcept {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || a == b;
}

uint64_t textHash(std::string_view text) noexcept { return vorlin::wyhash(text, 0); }

// `offset` within `text`, moved back to the first byte of its UTF-8 sequence.
uint64_t characterStart(std::string_view text, uint64_t offset) noexcept {
  // An offset past the end becomes text.size(), which is a valid caret place and is not moved
  // back. In a text of the bytes C3 A9, offset 1 points at a continuation byte and goes back to 0.
  uint64_t o = offset < text.size() ? offset : text.size();
  while (o > 0 && o < text.size() && (static_cast<uint8_t>(text[o]) & 0xC0u) == 0x80u) --o;
  return o;
}

bool betweenCrAndLf(std::string_view text, uint64_t o) noexcept {
  return o > 0 && o < text.size() && text[o - 1] == '\r' && text[o] == '\n';
}

// Matches the kind as well as the id, so that a widget which kept its id but changed its kind
// inherits nothing. The pointer leads into the indexed list and is good for as long as that list
// stays in place.
template <class Entry>
const Entry* firstWithKind(const CanvasWidgetIdIndex<Entry>& index, uint64_t id, WidgetKind kind) noexcept {
  const auto i = index.firstWithKind(id, static_cast<uint8_t>(kind));
  return i ? index.entries() + *i : nullptr;
}

// Whether the widget can still be hovered where it stands: it shows, has a
// visible frame and reacts to the pointer (the hit test's own test, so that
// a rebuild never drops a hover the pointer would take again).
bool hoverableAt(Nodes nodes, size_t index) noexcept {
  return !canvasWidgetHiddenInTree(nodes, index) &&
         widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), index) &&
         widget_routing::isHitCandidate(nodes[index].widget, widget_routing::HitMode::hover);
}

std::optional<size_t> firstNodeWithId(Nodes nodes, uint64_t id) noexcept {
  for (size_t i = 0; id != 0 && i < nodes.size(); ++i) {
    if (nodes[i].widget.id == id) return i;
  }
  return std::nullopt;
}

// The subtree of container `index` that scrolls with it: its descendants
// but a direct child anchored to it, with that child's own subtree.
template <class Visit>
void forScrolledDescendants(Nodes nodes, size_t index, Visit visit) noexcept {
  // The walk relies on nodes standing in depth-first order, where a subtree is the run after its
  // root with a greater depth. With depths 1, 2, 3, 2, 1 and the container first, it visits the
  // next three and stops at the last.
  const uint64_t depth = nodes[index].depth;
  size_t i = index + 1;
  while (i < nodes.size() && nodes[i].depth > depth) {
    const WidgetLayoutNode& n = nodes[i];
    if (n.hasParent != 0 && n.parent == index && n.widget.anchored != 0) {
      ++i;
      while (i < nodes.size() && nodes[i].depth > n.depth) ++i;
      continue;
    }
    visit(i);
    ++i;
  }
}

}  // namespace

bool canvasWidgetReconciledControlKind(WidgetKind kind) noexcept {
  switch (kind) {
    case WidgetKind::accordion:
    case WidgetKind::resizable_panel:
    case WidgetKind::toggle_button:
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_control:
    case WidgetKind::checkbox:
    case WidgetKind::radio:
    case WidgetKind::switch_:
    case WidgetKind::toggle_icon_button:
    case WidgetKind::slider:
      return true;
    default:
      return false;
  }
}

// The kinds for which a new declaration can overrule the user's state. checkbox, switch_,
// toggle_icon_button and resizable_panel are reconciled but not listed here, because their merge
// makes no use of a recorded declaration.
bool canvasWidgetSourceControlKind(WidgetKind kind) noexcept {
  switch (kind) {
    case WidgetKind::accordion:
    case WidgetKind::toggle_button:
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_control:
    case WidgetKind::radio:
    case WidgetKind::slider:
      return true;
    default:
      return false;
  }
}

// Static texts count as measured alike when these keys agree. `size` starts at bit 0,
// `codeLanguage` at bit 8 and the line number flag at bit 16: size 2, language 3 and line numbers
// give 2 + 768 + 65536 = 66306.
uint64_t canvasWidgetTextMeasurerKey(const Widget& w) noexcept {
  return uint64_t{w.size} | (uint64_t{w.codeLanguage} << 8) | (uint64_t{w.lineNumbers != 0} << 16);
}

bool canvasWidgetHiddenInTree(Nodes nodes, size_t index) noexcept {
  // A parent always has a smaller index; the step cap only guards a tree
  // that breaks that rule.
  for (size_t i = index, steps = 0; i < nodes.size() && steps <= nodes.size(); ++steps) {
    if (nodes[i].widget.hidden != 0) return true;
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) return false;
    i = nodes[i].parent;
  }
  return false;
}

// Entries keep the node order, so for a repeated id an index built over them finds the first. When
// `out` is full the remaining controls get no entry and are later merged as if they were new.
size_t collectCanvasWidgetOldControlEntries(Nodes nodes, uint64_t pressedWidgetId,
                                            std::span<CanvasWidgetOldControlEntry> out) noexcept {
  size_t n = 0;
  for (const WidgetLayoutNode& node : nodes) {
    const Widget& w = node.widget;
    if (w.id == 0 || !canvasWidgetReconciledControlKind(w.kind)) continue;
    if (n == out.size()) break;
    CanvasWidgetOldControlEntry& e = out[n++];
    e.widgetId = w.id;
    // What the user changes on a resizable panel is its width, so the width travels in `value`,
    // and the merge reads it back as a width for this kind alone.
    e.value = w.kind == WidgetKind::resizable_panel ? w.frame.width : w.value;
    e.kind = w.kind;
    e.on = w.selected != 0 ? 1 : 0;
    e.pressed = 0;
  }
  // Only the first entry of the pressed id is marked, as a lookup finds.
  for (size_t i = 0; pressedWidgetId != 0 && i < n; ++i) {
    if (out[i].widgetId == pressedWidgetId) {
      out[i].pressed = 1;
      break;
    }
  }
  return n;
}

size_t collectCanvasWidgetOldScrollEntries(Nodes nodes, std::span<const CanvasWidgetScrollState> states,
                                           std::span<CanvasWidgetOldScrollEntry> out) noexcept {
  size_t n = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Widget& w = nodes[i].widget;
    if (w.id == 0 || w.kind != WidgetKind::scroll) continue;
    if (n == out.size()) break;
    out[n++] = {w.id, i < states.size() ? states[i] : CanvasWidgetScrollState{}, w.kind};
  }
  return n;
}

size_t collectCanvasWidgetSourceControls(Nodes nodes, std::span<CanvasWidgetSourceControlEntry> out) noexcept {
  size_t n = 0;
  for (const WidgetLayoutNode& node : nodes) {
    const Widget& w = node.widget;
    if (w.id == 0 || !canvasWidgetSourceControlKind(w.kind)) continue;
    if (n == out.size()) break;
    out[n++] = {w.id, w.value, w.kind, static_cast<uint8_t>(widgetIsOn(w) ? 1 : 0)};
  }
  return n;
}

size_t collectCanvasWidgetSourceTexts(Nodes nodes, std::span<CanvasWidgetSourceTextEntry> out) noexcept {
  size_t n = 0;
  for (const WidgetLayoutNode& node : nodes) {
    const Widget& w = node.widget;
    if (w.id == 0 || !textInputKind(w.kind)) continue;
    if (n == out.size()) break;
    out[n++] = {w.id, w.text.size(), textHash(w.text), w.selection, w.kind};
  }
  return n;
}

// The entries point at their bytes in `text`, not at the node's own, so `text` has to stay
// unchanged while they are in use. A full `out` ends the collection with the entries gathered so
// far, while a text that does not fit fails the whole call.
Result<size_t> collectCanvasWidgetTextReconcileEntries(Nodes nodes,
                                                       std::span<const CanvasWidgetSourceTextEntry> sources,
                                                       std::span<CanvasWidgetTextReconcileEntry> out,
                                                       std::span<char> text) noexcept {
  size_t n = 0, used = 0;
  for (const WidgetLayoutNode& node : nodes) {
    const Widget& w = node.widget;
    if (w.id == 0) continue;
    if (!textInputKind(w.kind)) {
      if (w.kind != WidgetKind::text || !w.selection) continue;
      const uint64_t size = w.text.size();
      const uint64_t a = w.selection->anchor < size ? w.selection->anchor : size;
      const uint64_t f = w.selection->focus < size ? w.selection->focus : size;
      // Static text is worth an entry only with a selected range, judged after clamping: in a text
      // of 5 bytes, anchor 7 and focus 9 both become 5 and the node is skipped.
      if (a == f) continue;
    }
    if (n == out.size()) break;
    if (w.text.size() > text.size() - used) return fail(ErrorName::WidgetTextTooLarge);
    // memcpy must not be given a null pointer even for zero bytes, and an empty view can hold one.
    if (!w.text.empty()) std::memcpy(text.data() + used, w.text.data(), w.text.size());
    CanvasWidgetTextReconcileEntry& e = out[n++];
    e = {};
    e.widgetId = w.id;
    e.kind = w.kind;
    e.text = {text.data() + used, w.text.size()};
    used += w.text.size();
    e.measurerKey = canvasWidgetTextMeasurerKey(w);
    const CanvasWidgetSourceTextEntry* source = nullptr;
    for (const CanvasWidgetSourceTextEntry& s : sources) {
      if (s.widgetId == w.id && s.kind == w.kind) {
        source = &s;
        break;
      }
    }
    if (source != nullptr) {
      e.sourceLength = source->length;
      e.sourceHash = source->hash;
      e.sourceSelection = source->selection;
    } else {
      // Never declared by an install: the text as it stands counts as the
      // declaration.
      e.sourceLength = w.text.size();
      e.sourceHash = textHash(w.text);
    }
    e.selection = w.selection;
    e.composition = w.composition;
    if (usesMeasureCache(w)) e.measureCache = w.widestLineCache;
    e.scrollY = w.value;
    e.scrollX = w.scrollX;
  }
  return n;
}

// Moves a selection to places where a caret can stand. In `a\r\nb` a focus of 2 lies between the
// carriage return and the line feed and becomes 1; its affinity is cleared with it, because it
// described the old place. The anchor moves the same way and leaves the affinity alone.
void canvasWidgetLayoutNodeWithCaretSafeSelection(WidgetLayoutNode& node) noexcept {
  Widget& w = node.widget;
  if (!textInputKind(w.kind) || !w.selection) return;
  const std::string_view text = w.text;
  TextSelection& s = *w.selection;
  s.focus = characterStart(text, s.focus);
  if (betweenCrAndLf(text, s.focus)) {
    --s.focus;
    s.affinity = 0;
  }
  s.anchor = characterStart(text, s.anchor);
  if (betweenCrAndLf(text, s.anchor)) --s.anchor;
}

// A quick test for whether the text merge could alter the node. It has to stay at least as broad
// as that merge: it looks for the id under any kind and so may say yes for nothing, but a no must
// mean that the node comes out as declared.
bool canvasWidgetTextReconcileMayChange(Nodes incoming, size_t index,
                                        const CanvasWidgetIdIndex<CanvasWidgetTextReconcileEntry>& texts) noexcept {
  const Widget& w = incoming[index].widget;
  return w.selection || w.composition || (w.id != 0 && texts.first(w.id));
}

WidgetLayoutNode canvasWidgetLayoutNodeWithTextReconcileState(
    Nodes incoming, size_t index, const CanvasWidgetIdIndex<CanvasWidgetTextReconcileEntry>& texts) noexcept {
  WidgetLayoutNode node = incoming[index];
  Widget& w = node.widget;
  if (w.id == 0 || w.disabled != 0 || canvasWidgetHiddenInTree(incoming, index)) {
    canvasWidgetLayoutNodeWithCaretSafeSelection(node);
    return node;
  }
  if (w.kind == WidgetKind::text) {
    const CanvasWidgetTextReconcileEntry* e = firstWithKind(texts, w.id, w.kind);
    if (w.selection || e == nullptr) return node;
    // A selection in static text holds only over the same bytes measured
    // the same way.
    if (w.text == e->text && canvasWidgetTextMeasurerKey(w) == e->measurerKey) {
      w.selection = e->selection;
    } else {
      w.selection.reset();
    }
    return node;
  }
  if (!textInputKind(w.kind)) return node;
  const CanvasWidgetTextReconcileEntry* e = firstWithKind(texts, w.id, w.kind);
  if (e == nullptr) {
    canvasWidgetLayoutNodeWithCaretSafeSelection(node);
    return node;
  }
  const std::string_view declared = w.text;
  // Suppose the application declared `ab` and the user typed on to `abc`. Declaring `ab` again is
  // `unchanged` and the field keeps `abc`; declaring `abc` is `same`, the application repeating
  // the edit; declaring `xy` is neither and replaces the text. The length is compared first, which
  // spares the hash when it differs.
  const bool unchanged = declared.size() == e->sourceLength && textHash(declared) == e->sourceHash;
  const bool same = declared == e->text;
  if (!unchanged && !same) {
    // The application changed the text: its declaration wins. A field that
    // declares no selection keeps the user's caret, clamped into the new
    // text; a composition in the old text has no place in it.
    if (!w.selection && !w.composition) w.selection = e->selection;
    canvasWidgetLayoutNodeWithCaretSafeSelection(node);
    return node;
  }
  if (unchanged) w.text = e->text;
  w.value = e->scrollY;
  if (scrollsSideways(w)) {
    w.scrollX = e->scrollX;
    // The width belongs to the old text, which the node holds again at this point. The staleness
    // test in clampCanvasWidgetLayoutTextOffsets does not compare the text, so the cache must not
    // be copied on the path where the declaration replaced it.
    if (usesMeasureCache(w)) w.widestLineCache = e->measureCache;
  }
  if (!w.selection && !w.composition) {
    w.selection = e->selection;
    w.composition = e->composition;
  } else if (w.selection && e->selection && w.selection->anchor == e->selection->anchor &&
             w.selection->focus == e->selection->focus) {
    // The same range: the side of a line break the caret sits on is the
    // user's, unless the application now declares another side.
    const bool affinityChanged =
        e->sourceSelection ? e->sourceSelection->affinity != w.selection->affinity : w.selection->affinity != 0;
    if (!affinityChanged) w.selection->affinity = e->selection->affinity;
  }
  canvasWidgetLayoutNodeWithCaretSafeSelection(node);
  return node;
}

void canvasWidgetLayoutNodeWithControlReconcileState(
    WidgetLayoutNode& node, Nodes incoming, size_t index,
    const CanvasWidgetIdIndex<CanvasWidgetOldControlEntry>& oldControls,
    const CanvasWidgetIdIndex<CanvasWidgetSourceControlEntry>& sourceControls) noexcept {
  Widget& w = node.widget;
  if (w.id == 0 || !canvasWidgetReconciledControlKind(w.kind) || w.disabled != 0) return;
  if (index < incoming.size() && canvasWidgetHiddenInTree(incoming, index)) return;
  const CanvasWidgetOldControlEntry* old = firstWithKind(oldControls, w.id, w.kind);
  if (old == nullptr) return;
  const CanvasWidgetSourceControlEntry* source = firstWithKind(sourceControls, w.id, w.kind);
  // Either field alone can mean on, which is why setOn writes both: a `value` of 1 left behind
  // would count as on again at the next rebuild.
  const bool oldOn = old->on != 0 || old->value >= 0.5f;
  const bool declaredOn = widgetIsOn(w);
  const auto setOn = [&w](bool on) {
    w.selected = on ? 1 : 0;
    w.value = on ? 1.0f : 0.0f;
  };
  switch (w.kind) {
    case WidgetKind::accordion:
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_control:
    case WidgetKind::radio:
      // The user's state holds while the declaration repeats the recorded one. Recorded off,
      // switched on by the user and declared off again, it stays on; recorded on and now declared
      // off, it goes off.
      setOn(source == nullptr || declaredOn == (source->on != 0) ? oldOn : declaredOn);
      return;
    case WidgetKind::toggle_button:
      // Declaring on wins at once, and so does going from on to off. Declaring off after off, or
      // with nothing recorded, leaves the user's state, so a button the user switched on stays on.
      setOn(declaredOn || (source != nullptr && source->on != 0) ? declaredOn : oldOn);
      return;
    case WidgetKind::checkbox:
    case WidgetKind::switch_:
    case WidgetKind::toggle_icon_button:
      setOn(oldOn);
      return;
    case WidgetKind::resizable_panel: {
      // The widget frame's height holds the panel's minimum size.
      const float least = fmax(w.frame.height, kMinResizablePanelWidth);
      // An old width of 150 against a minimum of 200 gives at least 200. Node and widget frame
      // both get the result so that they agree.
      const float width = fmax(old->value, least);
      node.frame.width = width;
      w.frame.width = width;
      return;
    }
    case WidgetKind::slider: {
      // Recorded at 0.3 and dragged to 0.7, the slider stays at 0.7 when 0.3 is declared again and
      // moves to 0.5 when 0.5 is declared. While it is pressed the old value holds whatever is
      // declared, so the application does not pull it away during a drag.
      const bool redeclared = source != nullptr && !sameOffset(source->value, w.value) && old->pressed != 1;
      const float v = redeclared ? w.value : old->value;
      // Into 0..1; a value that is no number goes to 0.
      w.value = v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
      return;
    }
    default:
      return;
  }
}

CanvasWidgetScrollState canvasWidgetInitialScrollState(
    const WidgetLayoutNode& node, const CanvasWidgetIdIndex<CanvasWidgetOldScrollEntry>& oldScrolls) noexcept {
  const Widget& w = node.widget;
  CanvasWidgetScrollState s;
  s.offsetX = w.scrollX;
  s.offsetY = w.value;
  if (w.kind != WidgetKind::scroll || w.id == 0) return s;
  const CanvasWidgetOldScrollEntry* old = firstWithKind(oldScrolls, w.id, w.kind);
  if (old == nullptr) return s;
  // A motion goes on only on an axis the container scrolls and where the
  // rebuild left the offset where the motion had it.
  const bool virtualList = w.virtualized != 0;
  const bool vertical = virtualList || w.scrollAxes != 1;
  const bool horizontal = !virtualList && w.scrollAxes != 0;
  // A motion at offset 120 goes on if the rebuilt offset is 120 too; if the new tree says 0, the
  // velocity keeps its default.
  if (vertical && sameOffset(old->state.offsetY, s.offsetY)) s.velocityY = old->state.velocityY;
  if (horizontal && sameOffset(old->state.offsetX, s.offsetX)) s.velocityX = old->state.velocityX;
  return s;
}

void translateCanvasWidgetLayoutScrollDescendants(std::span<WidgetLayoutNode> nodes, size_t index, float dx,
                                                  float dy) noexcept {
  if (index >= nodes.size()) return;
  forScrolledDescendants(nodes, index, [&](size_t i) {
    WidgetLayoutNode& n = nodes[i];
    n.frame.x += dx;
    n.frame.y += dy;
    // The widget's frame moves with the node; its size stays what it is (a
    // resizable panel's height is its minimum width).
    n.widget.frame.x += dx;
    n.widget.frame.y += dy;
  });
}

void clampCanvasWidgetLayoutScrollOffsets(std::span<WidgetLayoutNode> nodes, std::span<CanvasWidgetScrollState> states,
                                          const tokens::DesignTokens& tokens) noexcept {
  // Parents come before their children, so an inner container is handled after the outer ones have
  // moved it, and its viewport is taken from its final position.
  for (size_t i = 0; i < nodes.size(); ++i) {
    WidgetLayoutNode& node = nodes[i];
    Widget& w = node.widget;
    if (w.kind != WidgetKind::scroll) continue;
    const bool virtualList = w.virtualized != 0;
    if (virtualList && w.itemCount == 0) continue;
    const bool horizontalOnly = w.scrollAxes == 1 && !virtualList;
    const bool verticalOnly = w.scrollAxes == 0 || virtualList;
    CanvasWidgetScrollState* state = i < states.size() ? &states[i] : nullptr;
    const float oldY = w.value, oldX = w.scrollX;

    float newY = oldY, newX = oldX;
    if (w.nativeScroll != 0) {
      // The native scroll view owns the offsets; only an axis it does not
      // scroll is held at 0.
      if (horizontalOnly) newY = 0;
      if (verticalOnly) newX = 0;
    } else {
      const Rect viewport = view_widget_scroll::canvasWidgetScrollViewport(node);
      if (!(viewport.width > 0) || !(viewport.height > 0)) continue;
      float contentHeight = 0;
      if (virtualList) {
        contentHeight = widget_layout::virtualWidgetScrollContentExtentWithTokens(node, tokens, viewport.height);
      } else {
        float bottom = viewport.y;
        forScrolledDescendants(nodes, i, [&](size_t d) {
          // Stored scrolled: the offset added back gives the unscrolled edge.
          bottom = fmax(bottom, nodes[d].frame.y + nodes[d].frame.height + oldY);
        });
        contentHeight = fmax(bottom - viewport.y, 0.0f);
      }
      const float contentWidth =
          view_widget_scroll::canvasWidgetLayoutScrollContentExtentX(nodes, nodes.size(), i, viewport);
      // With a viewport 100 high at y 0, an offset of 80 and the lowest child stored at y 20 with
      // height 50, the content is 20 + 50 + 80 = 150 high. The limit is 50, so the offset drops by
      // 30 and the child moves down to y 50, its lower edge level with the viewport's.
      newY = horizontalOnly ? 0.0f : clampOffset(oldY, contentHeight - viewport.height);
      newX = verticalOnly ? 0.0f : clampOffset(oldX, contentWidth - viewport.width);
      if (state != nullptr) {
        state->viewportWidth = viewport.width;
        state->viewportHeight = viewport.height;
        state->contentWidth = contentWidth;
        state->contentHeight = contentHeight;
      }
    }
    const bool movedY = !sameOffset(newY, oldY), movedX = !sameOffset(newX, oldX);
    if (!movedY && !movedX) continue;
    w.value = newY;
    w.scrollX = newX;
    // A NaN or infinite old offset is replaced, but the descendants stay where they are on that
    // axis: a difference taken from it would spoil their coordinates.
    const float dy = movedY && std::isfinite(oldY) ? oldY - newY : 0.0f;
    const float dx = movedX && std::isfinite(oldX) ? oldX - newX : 0.0f;
    translateCanvasWidgetLayoutScrollDescendants(nodes, i, dx, dy);
    if (state != nullptr) {
      state->offsetX = newX;
      state->offsetY = newY;
      // A corrected offset ends the motion on both axes here; under a native scroll view just the
      // axis that was put back to 0 loses its velocity.
      if (w.nativeScroll == 0) {
        state->velocityX = 0;
        state->velocityY = 0;
      } else {
        if (movedX) state->velocityX = 0;
        if (movedY) state->velocityY = 0;
      }
    }
  }
}

void clampCanvasWidgetLayoutTextOffsets(std::span<WidgetLayoutNode> nodes,
                                        const tokens::DesignTokens& tokens) noexcept {
  for (WidgetLayoutNode& node : nodes) {
    Widget& w = node.widget;
    if (w.kind == WidgetKind::text_area) {
      if (scrollsSideways(w) && usesMeasureCache(w)) {
        const float size = widget_text_input::textInputLayoutContext(w, w.frame, tokens).textSize;
        // Read once, before measuring. If the generation moves on in the meantime, the cache is
        // stored with the older number and the next pass measures again.
        const uint64_t generation = text_measure_cache::text_measure_generation.load(std::memory_order_acquire);
        WidestLineCache& c = w.widestLineCache;
        const bool stale = c.generation != generation || c.fontId != tokens.monoFont ||
                           std::bit_cast<uint32_t>(c.textSize) != std::bit_cast<uint32_t>(size) ||
                           !std::isfinite(c.width) || c.width < 0;
        if (stale) {
          c.width = widget_text_input::widestLogicalLineWidth(tokens.measurer, tokens.monoFont, w.text, size);
          c.generation = generation;
          c.fontId = tokens.monoFont;
          c.textSize = size;
        }
      }
      // The offsets are limited after the cache is refreshed, because the sideways limit rests on
      // the widest line.
      w.value = clampOffset(w.value, widget_text_input::textInputMaxScrollOffsetForWidget(w, tokens));
      w.scrollX =
          scrollsSideways(w)
              ? clampOffset(w.scrollX, widget_text_input::textInputMaxHorizontalScrollOffsetForWidget(w, tokens))
              : 0.0f;
    } else if (textInputKind(w.kind)) {
      // The other text inputs keep their sideways offset in `value`. With a selection the offset
      // is chosen to keep the caret in view; without one it is just held within its limit.
      w.value = w.selection
                    ? widget_text_input::textInputCaretVisibleScrollOffsetForWidget(w, tokens, w.value)
                    : clampOffset(w.value, widget_text_input::textInputMaxHorizontalScrollOffsetForWidget(w, tokens));
    }
  }
}

bool canvasTooltipIntentBindingAlive(Nodes nodes, uint64_t tooltipId, uint64_t ownerId, bool byFocus) noexcept {
  if (ownerId == 0) return false;
  const auto tip = firstNodeWithId(nodes, tooltipId);
  if (!tip || nodes[*tip].widget.kind != WidgetKind::tooltip || nodes[*tip].widget.anchoredSurface == 0) return false;
  const auto owner = firstNodeWithId(nodes, ownerId);
  if (!owner) return false;
  // The owner's tooltip: the last anchored tooltip under it, else the last
  // one under its parent.
  const auto lastTooltipUnder = [nodes](size_t parent) -> std::optional<size_t> {
    std::optional<size_t> last;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const WidgetLayoutNode& n = nodes[i];
      if (n.hasParent != 0 && n.parent == parent && n.widget.kind == WidgetKind::tooltip &&
          n.widget.anchoredSurface != 0) {
        last = i;
      }
    }
    return last;
  };
  // Take a row at index 0 with a button at 1 and a tooltip at 2, both directly under it. Nothing
  // is found under the button, so its parent is searched and gives 2. A second anchored tooltip at
  // 3 under the same row would be found instead, and the one at 2 would no longer count as the
  // button's.
  std::optional<size_t> owned = lastTooltipUnder(*owner);
  if (!owned) {
    if (nodes[*owner].hasParent == 0) return false;
    owned = lastTooltipUnder(nodes[*owner].parent);
  }
  if (owned != tip) return false;
  // What opened the tooltip decides what keeps it: by focus, the owner has to remain a focus
  // target; otherwise it must still accept a hover.
  if (byFocus) return widget_routing::focusTargetFromLayoutNode(nodes, *owner).id != 0;
  return hoverableAt(nodes, *owner);
}

}  // namespace vorlin::runtime::canvas_widget_runtime
