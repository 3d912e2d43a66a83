/*
 * Turns an element's options into its widget and moves what must outlast the call into the
 * builder's arena. `Ui::el` fills the widget first, then copies the string keys, and then adjusts
 * media surfaces, which depends on the kind and surface id already being set. `Ui::paragraph` goes
 * on to replace the text with its joined spans. An allocation that fails marks the builder out of
 * memory and is reported by an empty key or false.
 */
#include "vorlin/app/elements.hpp"

#include <cstring>

#include "vorlin/app/video.hpp"

namespace vorlin::ui {

Widget widgetFromOptions(WidgetKind kind, const ElementAttributes& o) noexcept {
  // Padding and gap defaults, the NaN-aware width bounds, the resizable
  // panel's free size and the anchor placement come from the shared rule.
  Widget w = widgetFromBuilderOptions(kind, WidgetBuilderOptions{
                                                .padding = o.padding,
                                                .gap = o.gap,
                                                .width = o.width,
                                                .minWidth = o.minWidth,
                                                .height = o.height,
                                                .size = o.size,
                                                .crossAlign = o.cross,
                                                .anchored = uint8_t(o.anchored ? 1 : 0),
                                                .anchorAbove = uint8_t(o.anchorSide & 1),
                                                .anchorAlign = o.anchorAlign,
                                            });
  // Only the view is stored here, so the caller's bytes have to stay alive as long as the widget
  // is read.
  w.text = o.text;
  w.placeholder = o.placeholder;
  w.icon = o.icon;
  w.accessibilityLabel = o.label;
  w.role = static_cast<uint8_t>(o.role) & 31;
  w.actions = o.actions;
  w.hidden = o.hidden ? 1 : 0;
  w.focusable = o.focusable ? 1 : 0;
  w.imageId = o.surfaceId;
  w.grow = o.grow;
  w.value = o.value;
  w.opacity = o.opacity;
  w.transform = o.transform;
  // The masks in this function wrap an out-of-range value instead of clamping it: a `main` of 5
  // becomes 1.
  w.mainAlign = o.main & 3;
  w.variant = o.variant & 7;
  w.selected = (o.selected || o.checked) ? 1 : 0;
  w.disabled = o.disabled ? 1 : 0;
  w.textOverflow = o.overflow & 1;
  w.textAlign = o.textAlign & 3;
  w.background = o.styleColors.background;
  w.textColor = o.styleColors.foreground;
  w.accentColor = o.styleColors.accent;
  w.accentTextColor = o.styleColors.accentText;
  w.borderColor = o.styleColors.border;
  w.focusRingColor = o.styleColors.focusRing;
  w.cornerRadius = o.styleColors.radius;
  w.itemCount = o.virtualItemCount;
  w.virtualized = o.virtualList ? 1 : 0;
  w.anchorOffset = o.anchorOffset;
  w.scrollX = o.scrollX;
  w.scrollAxes = o.scrollAxes & 3;
  // An option that was not given leaves the template's value in place, so it is not turned into an
  // explicit false.
  if (o.expanded) w.expanded = uint8_t(*o.expanded ? 1 : 0);
  w.accessibilityValue = o.semanticValue;
  w.setIndex = o.positionInSet;
  w.setSize = o.setSize;
  w.frame = o.frame;
  w.terminalId = o.terminalId;
  w.treeLevel = o.treeLevel;
  w.scrollPhysics = o.scrollPhysics & 3;
  w.splitTweenMs = o.splitTweenMs;
  w.splitOpeningFraction = o.splitOpeningFraction;
  w.splitEasing = o.splitEasing & 3;
  w.windowDrag = o.windowDrag ? 1 : 0;
  w.autofocus = o.autofocus ? 1 : 0;
  w.anchoredSurface = (o.anchoredSurface && o.anchored) ? 1 : 0;
  w.passThrough14 = o.passThrough14;
  // Dialogs, drawers and sheets are always modal.
  w.modal = 1;
  return w;
}

namespace element_detail {

std::optional<WidgetKey> ownedKey(Ui& ui, const std::optional<WidgetKey>& key) noexcept {
  // Number keys and empty strings have no bytes to copy. An empty string must return here, since
  // `arenaArray` answers null for a count of 0 and the key would be lost as if memory had run out.
  if (!key || key->kind != WidgetKeyKind::string || key->text.empty()) return key;
  char* bytes = arenaArray<char>(ui, key->text.size());
  if (bytes == nullptr) return std::nullopt;
  std::memcpy(bytes, key->text.data(), key->text.size());
  return WidgetKey::ofString(std::string_view(bytes, key->text.size()));
}

void applyMediaSurface(Ui& ui, Widget& w) noexcept {
  if (w.kind != WidgetKind::media_surface || w.imageId == 0) return;
  if (w.imageId == ui.boundMediaSurface.surfaceId) {
    w.imageFit = 1;  // contain
    // Both sides must be known before the aspect is set; with one of them 0 the ratio would be
    // meaningless.
    if (ui.boundMediaSurface.naturalWidth != 0 && ui.boundMediaSurface.naturalHeight != 0) {
      w.mediaAspect = MediaAspect{float(ui.boundMediaSurface.naturalWidth), float(ui.boundMediaSurface.naturalHeight)};
    }
  } else if (w.imageId == uint64_t(runtime::ui_app::kDeclaredVideoSurfaceId)) {
    w.imageFit = 1;
  }
}

// Sizes are summed first so that one buffer holds all the text: spans "ab" and "cde" give "abcde",
// viewed at offsets 0 and 2. On failure the widget keeps empty text and no spans.
bool joinSpans(Ui& ui, Widget& w, std::span<const TextSpan> spans) noexcept {
  w.text = {};
  w.spans = {};
  size_t total = 0;
  for (const TextSpan& s : spans) total += s.text.size();
  char* buffer = arenaArray<char>(ui, total);
  // Null is a failure only when bytes were wanted; spans that are all empty need no buffer.
  if (total != 0 && buffer == nullptr) return false;
  TextSpan* copied = arenaArray<TextSpan>(ui, spans.size());
  if (!spans.empty() && copied == nullptr) return false;
  size_t at = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    new (copied + i) TextSpan(spans[i]);
    const size_t length = spans[i].text.size();
    if (length != 0) std::memcpy(buffer + at, spans[i].text.data(), length);
    // Re-pointed into the joined buffer, while the span's other fields stay as copied.
    copied[i].text = buffer == nullptr ? std::string_view{} : std::string_view(buffer + at, length);
    at += length;
  }
  if (buffer != nullptr) w.text = std::string_view(buffer, total);
  if (copied != nullptr) w.spans = {copied, spans.size()};
  return true;
}

}  // namespace element_detail
}  // namespace vorlin::ui
