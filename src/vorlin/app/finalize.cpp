/*
 * Fills in widgets during the walk over a built view: fallback styling, wrapping text, structural
 * ids, terminal output and the widgets that have no element node of their own. The walk calls
 * prepareWidget first, because the id it sets seeds the ids of the children, the divider and the
 * menu surface, and the surface's id in turn seeds its items. No state is kept here between calls:
 * arena memory, the terminal resolver and the menu anchor come from the builder.
 */
#include "vorlin/app/finalize.hpp"

#include <bit>

namespace vorlin::ui {

void applyStyleTokens(Widget& w, const ElementStyleTokens& t, const tokens::DesignTokens& tokens) noexcept {
  const auto fill = [&](std::optional<Color>& colour, const ColorTokenChoice& choice) noexcept {
    if (choice.set && !colour) colour = tokens::colorTokenValue(tokens.colors, choice.id);
  };
  fill(w.background, t.background);
  fill(w.textColor, t.foreground);
  fill(w.accentColor, t.accent);
  fill(w.accentTextColor, t.accentText);
  fill(w.borderColor, t.border);
  fill(w.focusRingColor, t.focusRing);
  if (t.radius && !w.cornerRadius) {
    const float radii[4] = {tokens.focusRingRadius, tokens.tooltipRadius, tokens.surfaceRadius, tokens.overlayRadius};
    // The mask keeps the index inside the table: 2 picks surfaceRadius, and 5 wraps round to 1,
    // tooltipRadius.
    w.cornerRadius = radii[*t.radius & 3];
  }
}

namespace finalize_detail {

Status prepareWidget(Ui& builder, Widget& w, const ElementStyleTokens& styleTokens, const std::optional<bool>& wrap,
                     const std::optional<WidgetKey>& idKey, uint64_t textGroupKey, uint64_t parentSeed,
                     const WidgetKey& key, const tokens::DesignTokens& tokens) noexcept {
  applyStyleTokens(w, styleTokens, tokens);
  if (wrap && w.kind == WidgetKind::text) {
    if (!*wrap) {
      w.noWrap = 1;
    } else if (w.spans.empty() && !w.text.empty()) {
      // A wrapping text is one run over its whole text.
      auto* span = arenaArray<TextSpan>(builder, 1);
      if (span == nullptr) return fail(ErrorName::OutOfMemory);
      new (span) TextSpan();
      span->text = w.text;
      w.spans = {span, 1};
    }
  }
  const uint16_t kind = static_cast<uint16_t>(w.kind);
  // With an idKey the parent's id plays no part, so the widget keeps its id when it moves under
  // another parent; a change of kind still gives a new one. Two nodes of one kind with the same
  // idKey get the same id.
  w.id = idKey ? structuralId(kIdKeySeed, kind, *idKey) : structuralId(parentSeed, kind, key);
  // Kind 0 instead of the widget's own kind lets siblings of different kinds join one group
  // through the same key.
  if (textGroupKey != 0) w.textGroupId = structuralId(parentSeed, 0, WidgetKey::ofInteger(int64_t(textGroupKey)));
  return {};
}

Widget splitDivider(const Widget& split) noexcept {
  Widget d = widgetFromOptions(WidgetKind::split_divider, ElementAttributes{});
  d.id = structuralId(split.id, static_cast<uint16_t>(WidgetKind::split_divider), WidgetKey::ofString("divider"));
  d.accessibilityLabel = "Split divider";
  d.disabled = split.disabled;
  d.value = split.value;
  return d;
}

void resolveTerminal(const Ui& builder, Widget& w) noexcept {
  if (w.kind != WidgetKind::terminal || w.terminalId == 0 || builder.terminalResolver.resolve == nullptr) return;
  const TerminalOutput output = builder.terminalResolver.resolve(builder.terminalResolver.context, w.terminalId);
  w.terminal = output.content;
  // Empty output leaves the text the element already had.
  if (!output.text.empty()) w.text = output.text;
}

Widget menuSurface(const Ui& builder, uint64_t ownerId) noexcept {
  Widget s = widgetFromOptions(WidgetKind::context_menu, ElementAttributes{});
  s.id = structuralId(ownerId, static_cast<uint16_t>(WidgetKind::context_menu), WidgetKey::ofString("context-menu"));
  s.anchored = 1;
  s.anchoredSurface = 0;
  s.anchorAbove = 0;
  s.anchorOffset = 4;
  s.anchorPoint.reset();
  if (const auto& anchor = builder.contextMenuFallbackAnchor) {
    // At the pointer: x and y as f32 bits, x in the low half.
    s.anchorOffset = 0;
    s.anchorPoint = Point{std::bit_cast<float>(uint32_t(*anchor)), std::bit_cast<float>(uint32_t(*anchor >> 32))};
  }
  return s;
}

Widget menuItemWidget(uint64_t surfaceId, size_t index, std::string_view label, bool enabled, bool separator) noexcept {
  const WidgetKind kind = separator ? WidgetKind::separator : WidgetKind::menu_item;
  Widget w = widgetFromOptions(kind, ElementAttributes{});
  // Separators take up an index too: with one at index 1, the next item is number 2.
  w.id = structuralId(surfaceId, static_cast<uint16_t>(kind), WidgetKey::ofInteger(int64_t(index)));
  if (separator) return w;
  w.text = label;
  w.disabled = enabled ? 0 : 1;
  w.actions.press = enabled ? 1 : 0;
  return w;
}

void pushKey(KeyPath& path, const WidgetKey& key) noexcept {
  if (path.count == KeyPath::kCapacity) {
    // A ninth key is dropped and only flagged; finalizeNode restores count and flag when it leaves
    // the node.
    path.overflow = true;
    return;
  }
  path.keys[path.count++] = key;
}

}  // namespace finalize_detail
}  // namespace vorlin::ui
