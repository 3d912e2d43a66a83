/*
 * Supplies the working parts of an app's frame loop: theme colours, viewport geometry, timer
 * routing, the layout pass with its virtual lists, and window requests. layoutPass lays the tree
 * out into the state's node storage, copies the builder's list records, measures rows against
 * their estimates and reports whether another pass is wanted. Extent tables link the passes:
 * virtualExtentResolve hands out a slot by key, and measuring stores corrections in it that later
 * offsets use. Window requests resolve a label to an open window before they ask the platform.
 */
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vorlin/app/support.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/validation.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_views.hpp"
#include "vorlin/widget/widget_layout.hpp"

namespace vorlin::runtime::ui_app {

namespace {

constexpr float kReferenceGrey = 38.0f / 255.0f;
constexpr float kNearBlack = 10.0f / 255.0f;

struct Rgb {
  float r = 0, g = 0, b = 0;
};

// Hue is counted in sixths of the colour circle, from 0 up to 6, not in degrees. When grey is set,
// h and s stay 0 and carry no meaning; only l was computed.
struct Hsl {
  float h = 0, s = 0, l = 0;
  bool grey = false;
};

// Undoes the sRGB transfer curve, since luminance may only be summed from linear light. A NaN
// channel fails the comparison, goes through pow and stays NaN, which darkFocusRing relies on to
// detect it.
float linearChannel(float c) noexcept { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float luminanceOf(Rgb c) noexcept {
  return 0.2126f * linearChannel(c.r) + 0.7152f * linearChannel(c.g) + 0.0722f * linearChannel(c.b);
}

float contrast(float y1, float y2) noexcept {
  return (std::max(y1, y2) + 0.05f) / (std::min(y1, y2) + 0.05f);
}

Hsl toHsl(Rgb c) noexcept {
  const float mx = std::max({c.r, c.g, c.b});
  const float mn = std::min({c.r, c.g, c.b});
  const float chroma = mx - mn;
  Hsl out;
  out.l = (mx + mn) / 2;
  // A channel that is no number counts as grey: no hue to keep.
  if (!(chroma > 0.0001f) || !std::isfinite(chroma) || !std::isfinite(out.l)) {
    out.grey = true;
    return out;
  }
  // For channels from 0 to 1 the divisor cannot be zero here: lightness 0 or 1 means black or
  // white, whose chroma is 0, and those have already returned as grey.
  out.s = chroma / (1 - std::fabs(2 * out.l - 1));
  if (mx == c.r) {
    out.h = std::fmod((c.g - c.b) / chroma, 6.0f);
    // Reds that lean towards blue come out negative and are moved to the end of the circle: (1, 0,
    // 0.5) gives -0.5, which becomes 5.5.
    if (out.h < 0) out.h += 6;
  } else if (mx == c.g) {
    out.h = (c.b - c.r) / chroma + 2;
  } else {
    out.h = (c.r - c.g) / chroma + 4;
  }
  return out;
}

Rgb fromHsl(float h, float s, float l) noexcept {
  const float c = (1 - std::fabs(2 * l - 1)) * s;
  const float x = c * (1 - std::fabs(std::fmod(h, 2.0f) - 1));
  // Rounding in toHsl can bring a hue up to exactly 6; the limit keeps it in the last sector,
  // where x is then 0 and the result is plain red, as for hue 0.
  const int sextant = std::min(static_cast<int>(std::floor(h)), 5);
  Rgb out;
  switch (sextant) {
    case 0: out = {c, x, 0}; break;
    case 1: out = {x, c, 0}; break;
    case 2: out = {0, c, x}; break;
    case 3: out = {0, x, c}; break;
    case 4: out = {x, 0, c}; break;
    default: out = {c, 0, x}; break;
  }
  // Shifts all channels equally so that the largest and smallest are centred on l. With h 5.5, s 1
  // and l 0.5, c is 1, x is 0.5 and m is 0, which gives back (1, 0, 0.5).
  const float m = l - c / 2;
  return {out.r + m, out.g + m, out.b + m};
}

// The focus ring on a dark surface: the accent half as saturated, lightened
// until it stands out against the dark reference grey as much as the
// accent itself does (at most 3:1).
Rgb darkFocusRing(Rgb accent) noexcept {
  const float reference = luminanceOf({kReferenceGrey, kReferenceGrey, kReferenceGrey});
  // A channel that is no number gives nothing to adjust: the accent stays.
  if (!std::isfinite(luminanceOf(accent))) return accent;
  const Hsl hsl = toHsl(accent);
  // Halving the saturation at equal lightness also changes the luminance, so the contrast has to
  // be tested again on the new colour. A grey accent has no saturation to halve and is taken as it
  // is.
  Rgb d = hsl.grey ? accent : fromHsl(hsl.h, std::clamp(0.5f * hsl.s, 0.0f, 1.0f), hsl.l);
  // The ring need not stand out more than the accent does: an accent at 2:1 sets a target of 2,
  // one at 8:1 is capped to 3.
  const float target = std::min(contrast(luminanceOf(accent), reference), 3.0f);
  if (contrast(luminanceOf(d), reference) >= target) return d;
  // The contrast formula solved for the lighter luminance. The reference grey has a luminance of
  // about 0.0194, so a target of 3 needs about 0.0694 * 3 - 0.05 = 0.158; the added 0.0001 puts
  // the result just above the target instead of on it.
  const float needed = (reference + 0.05f) * target - 0.05f + 0.0001f;
  if (luminanceOf(d) >= needed) return d;
  const Hsl dh = toHsl(d);
  const float h = dh.grey ? 0 : dh.h;
  const float s = dh.grey ? 0 : dh.s;
  // Bisects the lightness, which works because luminance rises with it at fixed hue and
  // saturation. White at 1 meets any target of up to 3, so hi satisfies the condition from the
  // start and after each step, while lo may fall short.
  float lo = dh.l, hi = 1.0f;
  for (int i = 0; i < 24; ++i) {
    const float mid = (lo + hi) / 2;
    if (luminanceOf(fromHsl(h, s, mid)) < needed) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Returns hi, not the midpoint: it is the end known to reach the needed luminance. After 24
  // halvings the two ends are less than a ten-millionth apart.
  return fromHsl(h, s, hi);
}

bool labelUsable(std::string_view label) noexcept { return !label.empty() && label.size() <= kLabelBytes; }

}  // namespace

// ---------------------------------------------------------------------------
// Warnings

size_t formatWarning(std::string_view message, bool colour, std::span<char> out) noexcept {
  return formatWarningLine(kLogScope, message, colour, out);
}

void warn(std::string_view message) noexcept { writeWarningLine(kLogScope, message); }

// ---------------------------------------------------------------------------
// Tokens

float backingScaleOf(float reported) noexcept { return std::isfinite(reported) && reported > 0 ? reported : 1.0f; }

float relativeLuminance(Color c) noexcept { return luminanceOf({c.r, c.g, c.b}); }

// Writes the accent, the text colour on it and the focus ring into the colour table. The slots are
// addressed by position, so the three indices must follow any change in the order of that table.
void applyAccent(tokens::ColorTokens& colors, Color accent, bool dark) noexcept {
  constexpr size_t kAccent = 14, kAccentText = 15, kFocusRing = 24;
  colors.slots[kAccent] = accent;
  // At a luminance of 0.18333 white text has a contrast of 1.05 / 0.23333 = 4.5. Any brighter
  // accent would push white below 4.5:1, so it gets near-black text instead.
  colors.slots[kAccentText] =
      relativeLuminance(accent) > 0.18333f ? Color{kNearBlack, kNearBlack, kNearBlack, 1} : Color{1, 1, 1, 1};
  if (!dark) {
    colors.slots[kFocusRing] = accent;
    return;
  }
  const Rgb ring = darkFocusRing({accent.r, accent.g, accent.b});
  // Only the colour is adjusted for contrast; the ring keeps the accent's opacity.
  colors.slots[kFocusRing] = Color{ring.r, ring.g, ring.b, accent.a};
}

void themeTokens(tokens::DesignTokens& out, Appearance appearance, uint8_t builtinPalette,
                 std::optional<Color> accent) noexcept {
  tokens::ThemeOptions options;
  options.dark = appearance.dark & 1;
  options.highContrast = appearance.increaseContrast & 1;
  options.controlSize = 1;
  options.reduceMotion = appearance.reduceMotion;
  options.builtinPalette = builtinPalette & 1;
  // Fills the whole token set first; the accent is laid over it afterwards, because theme() would
  // otherwise write over the accent slots.
  tokens::DesignTokens::theme(out, options);
  // With increased contrast the theme's own colours stay.
  if (accent && (appearance.increaseContrast & 1) == 0) applyAccent(out.colors, *accent, (appearance.dark & 1) != 0);
}

// ---------------------------------------------------------------------------
// Geometry, chrome, timers

Rect mainViewport(const Runtime& rt, uint64_t windowId, float width, float height,
                  bool appHandlesChromeInsets) noexcept {
  float leadX = 0, leadY = 0, trailX = 0, trailY = 0;
  // The insets belong to the last reported surface, so a window other than that one gets its full
  // size.
  if (windowId == rt.lastSurface.windowId) {
    const float* safe = rt.lastSurface.safeAreaInsets;  // top, right, bottom, left
    const float* kb = rt.lastSurface.keyboardInsets;
    leadX = vorlin::fmax(kb[3], safe[3]);
    leadY = vorlin::fmax(kb[0], safe[0]);
    trailX = vorlin::fmax(kb[1], safe[1]);
    trailY = vorlin::fmax(kb[2], safe[2]);
    // With a bottom safe area of 34 and a keyboard inset of 300, trailY is 300 at this point; an
    // app that handles the chrome itself is left with 266, and with 0 once the keyboard is gone.
    if (appHandlesChromeInsets) {
      // The app lays out under the chrome itself: only what the keyboard
      // adds beyond the safe area is kept clear.
      leadX = vorlin::fmax(leadX - safe[3], 0.0f);
      leadY = vorlin::fmax(leadY - safe[0], 0.0f);
      trailX = vorlin::fmax(trailX - safe[1], 0.0f);
      trailY = vorlin::fmax(trailY - safe[2], 0.0f);
    }
  }
  // The origin never goes past the window's far edge, and a NaN inset puts it exactly there. The
  // extent is cut off at 0, so insets larger than the window give an empty rectangle instead of a
  // negative one.
  const auto origin = [](float size, float lead) { return std::isnan(lead) ? size : vorlin::fmin(size, lead); };
  const auto extent = [](float size, float lead, float trail) {
    const float v = size - lead - trail;
    return std::isnan(v) ? 0.0f : std::max(0.0f, v);
  };
  return Rect{origin(width, leadX), origin(height, leadY), extent(width, leadX, trailX),
              extent(height, leadY, trailY)};
}

bool sameChrome(const WindowChrome& a, const WindowChrome& b) noexcept {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.buttonsX == b.buttonsX &&
         a.buttonsY == b.buttonsY && a.buttonsWidth == b.buttonsWidth && a.buttonsHeight == b.buttonsHeight &&
         std::memcmp(a.flags, b.flags, sizeof a.flags) == 0;
}

// A platform without the service and a failed query both give a default chrome, so callers need
// not tell the two apart.
WindowChrome windowChromeOf(const Runtime& rt, uint64_t windowId) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.windowChrome == nullptr) return {};
  auto chrome = s.windowChrome(s.context, windowId);
  return chrome ? *chrome : WindowChrome{};
}

TimerRoute timerRoute(uint64_t id) noexcept {
  if (id == kReservedTimerId) return TimerRoute::reserved;
  if (id == kHoldTimerId) return TimerRoute::hold;
  // The lower bound is tested first so that the unsigned subtraction cannot wrap. This range also
  // comes before the app limit, so an effect timer with an id at or above that limit still reaches
  // its slot.
  if (id >= kEffectTimerBase && id - kEffectTimerBase < kEffectTimerSlots) return TimerRoute::effectSlot;
  if (id >= kAppTimerLimit) return TimerRoute::ignored;
  return TimerRoute::app;
}

bool sizeDiffers(float storedWidth, float storedHeight, float width, float height) noexcept {
  // Written as negated equality so that a NaN on either side counts as a difference.
  return !(storedWidth == width) || !(storedHeight == height);
}

// ---------------------------------------------------------------------------
// Virtual lists and the layout pass

void ExtentTableSlot::reset() noexcept {
  key = 0;
  table.itemCount = 0;
  table.baseIndex = 0;
  table.estimate = nullptr;
  table.estimateContext = nullptr;
  table.defaultExtent = 0;
  table.gap = 0;
  table.blockSums.clear();
  table.measuredCount = 0;
  table.measuredSumEntry = 0;
  table.clearCorrections();
  anchorIndex = 0;
  anchorOffset = 0;
  anchorAdjustment = 0;
  dirty = false;
}

VideoPlayback VideoPlayback::of(const effects::VideoState& v) noexcept {
  VideoPlayback p;
  p.key = v.key;
  p.loadToken = v.loadToken;
  p.positionMs = v.positionMs;
  p.durationMs = v.durationMs;
  p.width = v.width;
  p.height = v.height;
  p.surfaceId = v.surfaceId;
  p.active = v.active;
  p.playing = v.playing;
  p.completed = v.completed;
  p.buffering = v.buffering;
  p.loop = v.loop;
  p.muted = v.muted;
  p.fromUrl = v.fromUrl;
  return p;
}

// Finds the table for a list key or claims one, in three passes: the slot that already has the
// key, then a free slot, then one whose list is not among the recorded windows. The existing key
// has to be looked for first, or one list could own two slots. Key 0 is refused because it marks
// free slots. With every slot in use by a recorded list the result is null, and the list builds
// from estimates.
virtual_extents::VirtualExtentTable* virtualExtentResolve(UiAppState& state, uint64_t key) noexcept {
  if (key == 0) return nullptr;
  for (ExtentTableSlot& t : state.extentTables) {
    if (t.key == key) return &t.table;
  }
  for (ExtentTableSlot& t : state.extentTables) {
    if (t.key == 0) {
      t.key = key;
      return &t.table;
    }
  }
  for (ExtentTableSlot& t : state.extentTables) {
    // The records compared here are those the last successful layoutPass copied from its builder.
    const bool live = std::any_of(state.virtualWindows.begin(), state.virtualWindows.end(),
                                  [&t](const ui::VirtualWindowRecord& r) { return r.key == t.key; });
    if (live) continue;
    t.reset();
    t.key = key;
    return &t.table;
  }
  warn(
      "more than 8 variable-extent virtual lists alive at once (canvas.ui_builder.max_virtual_windows) - the excess "
      "builds from estimates alone, without measured corrections");
  return nullptr;
}

ui::VirtualWindow resolveVirtualWindow(const VirtualWindowResolverRecord* r, uint64_t key) noexcept {
  if (r == nullptr) return {};
  const WidgetLayoutNode* node = nullptr;
  // The pending layout is searched before the view's retained one because its scroll position is
  // the newer of the two.
  if (r->hasPending && key != 0) {
    for (const WidgetLayoutNode& n : r->pending) {
      if (n.widget.id == key) {
        node = &n;
        break;
      }
    }
  }
  if (node == nullptr && r->runtime != nullptr && key != 0 && labelUsable(r->label)) {
    const Runtime& rt = *r->runtime;
    const bool open = std::any_of(rt.windows.begin(), rt.windows.end(),
                                  [r](const window_storage::RuntimeWindow& w) { return w.id == r->windowId && w.open; });
    if (open) {
      if (const auto index = canvas_frame::runtimeFindViewIndex(rt, r->windowId, r->label)) {
        const view::RuntimeView& v = rt.views[*index];
        if (v.kind == platform::types::ViewKind::gpu_surface) {
          for (size_t i = 0; i < v.widgets.layoutNodes.size(); ++i) {
            if (v.widgets.layoutNodes[i].widget.id == key) {
              node = &v.widgets.layoutNodes[i];
              break;
            }
          }
        }
      }
    }
  }
  // With no laid-out node the list starts at offset 0 with the default extent as its viewport; the
  // third value tells the caller whether a node was found.
  if (node == nullptr) return {0, r->defaultExtent, false, true};
  const float viewport = node->frame.height - node->widget.padding[0] - node->widget.padding[2];
  // The node's value holds the scroll offset as a float, and its bits are passed on unchanged: 1.0
  // travels as 0x3F800000. The viewport is the height without top and bottom padding, so 200 with
  // 8 on each side gives 184.
  return {std::bit_cast<uint32_t>(node->widget.value), viewport > 0 ? viewport : 0.0f, true, true};
}

namespace {

const WidgetLayoutNode* findNode(std::span<const WidgetLayoutNode> nodes, uint64_t id, size_t* index) noexcept {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].widget.id == id) {
      if (index != nullptr) *index = i;
      return &nodes[i];
    }
  }
  return nullptr;
}

// The content box of a list node; none when either side is empty.
std::optional<Rect> contentBox(const WidgetLayoutNode& n) noexcept {
  const float w = std::max(0.0f, n.frame.width - n.widget.padding[1] - n.widget.padding[3]);
  const float h = std::max(0.0f, n.frame.height - n.widget.padding[0] - n.widget.padding[2]);
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  return Rect{n.frame.x + n.widget.padding[3], n.frame.y + n.widget.padding[0], w, h};
}

// Looks a slot up without claiming one, unlike virtualExtentResolve. The test for key 0 keeps a
// free slot from being taken for a match.
ExtentTableSlot* slotOfKey(UiAppState& state, uint64_t key) noexcept {
  for (ExtentTableSlot& t : state.extentTables) {
    if (t.key == key && key != 0) return &t;
  }
  return nullptr;
}

// Expects the index with the table's baseIndex already added, as measureVirtualLists passes it. An
// estimate that is negative or not finite counts as 0, so the correction then holds the row's full
// height.
float estimateOf(const virtual_extents::VirtualExtentTable& t, uint64_t index) noexcept {
  const float e = t.estimate != nullptr ? t.estimate(t.estimateContext, index) : t.defaultExtent;
  return std::isfinite(e) && e >= 0 ? e : 0.0f;
}

uint64_t distance(uint64_t a, uint64_t b) noexcept { return a > b ? a - b : b - a; }

// Stops at the largest value instead of wrapping, so a huge overscan means "to the end" once the
// caller limits it to the item count.
uint64_t saturatingAdd(uint64_t a, uint64_t b) noexcept { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Stores one measured correction under the table's rules: small changes
// are ignored, a full table gives up the correction farthest from the
// anchor (or the new one when it is itself the farthest).
void storeCorrection(ExtentTableSlot& slot, uint64_t index, float delta) noexcept {
  auto& corrections = slot.table.corrections;
  // The corrections are sorted by key, which this binary search and the eviction below both depend
  // on.
  const auto it = std::lower_bound(corrections.begin(), corrections.end(), index,
                                   [](const virtual_extents::Correction& c, uint64_t k) { return c.key < k; });
  if (it != corrections.end() && it->key == index) {
    // A stored correction of 4.0 stays when the row now measures 4.2; without this tolerance,
    // rounding in layout would keep changing the offsets.
    if (std::fabs(it->delta - delta) <= 0.25f) return;
    (void)slot.table.setCorrection(index, delta);
    slot.dirty = true;
    return;
  }
  if (std::fabs(delta) <= 0.25f) return;
  if (corrections.full()) {
    // Correction keys include baseIndex while anchorIndex does not, so it is added before
    // distances are compared.
    const uint64_t anchor = slot.anchorIndex + slot.table.baseIndex;
    const uint64_t first = distance(corrections[0].key, anchor);
    const uint64_t last = distance(corrections[corrections.size() - 1].key, anchor);
    // In a sorted table the farthest key is at one of the two ends. With the anchor at 50 and keys
    // from 10 to 70 the ends are 40 and 20 away: a new index 95, 45 away, is dropped, while index
    // 80, 30 away, replaces key 10.
    if (distance(index, anchor) >= std::max(first, last)) return;
    corrections.removeAt(first > last ? 0 : corrections.size() - 1);
    slot.dirty = true;
  }
  (void)slot.table.setCorrection(index, delta);
  slot.dirty = true;
}

// Measures the laid-out items of the variable-extent lists; true when an
// anchor drifted by more than half a point.
bool measureVirtualLists(UiAppState& state) noexcept {
  bool again = false;
  const std::span<const WidgetLayoutNode> nodes = state.nodes();
  if (state.virtualWindows.empty() || nodes.empty()) return false;
  for (const ui::VirtualWindowRecord& r : state.virtualWindows) {
    if (!r.variableExtent || r.itemCount == 0 || r.key == 0) continue;
    ExtentTableSlot* slot = slotOfKey(state, r.key);
    size_t listIndex = 0;
    const WidgetLayoutNode* list = findNode(nodes, r.key, &listIndex);
    if (slot == nullptr || list == nullptr || !contentBox(*list)) continue;
    auto& table = slot->table;
    // Estimates are summed once per item count; corrections keep their own sums.
    constexpr uint64_t kSummable = (virtual_extents::kMaxBlockSums - 1) * virtual_extents::kBlockItems;
    // The cap is applied to the item count before comparing, so the items beyond kSummable do not
    // make a long list look unmeasured on each pass.
    if (table.measuredCount != std::min(table.itemCount, kSummable)) (void)table.measure(table.itemCount);
    slot->anchorIndex = std::min(list->widget.anchorIndex, table.itemCount);
    // The anchor's offset is read before any row is corrected; the same reading after the loop
    // shows how far the corrections moved it.
    const float before = table.offsetAtPhysical(slot->anchorIndex);
    slot->anchorOffset = before;
    for (const WidgetLayoutNode& n : nodes) {
      // Only direct children of the list are rows: n.parent is an index into the node array, hence
      // listIndex. Anchored children float over the list and must not count towards its extent.
      if (!n.hasParent || n.parent != listIndex || n.widget.anchored != 0) continue;
      // A row is tied to its item by setIndex, not by its place among the children, since only
      // part of the list is built.
      if (!n.widget.setIndex || *n.widget.setIndex >= table.itemCount) continue;
      const float measured = std::isfinite(n.frame.height) ? std::fabs(n.frame.height) : 0.0f;
      const uint64_t index = *n.widget.setIndex + table.baseIndex;
      storeCorrection(*slot, index, measured - estimateOf(table, index));
    }
    // The table keeps its sums current as corrections are set.
    slot->dirty = false;
    // If the corrections move the anchor from 800 to 812, the adjustment grows by 12 and a second
    // pass is asked for. Smaller drifts add up across passes: 0.3 alone is kept, and another 0.3
    // makes 0.6 and crosses the limit.
    slot->anchorAdjustment += table.offsetAtPhysical(slot->anchorIndex) - before;
    if (std::fabs(slot->anchorAdjustment) > 0.5f) {
      again = true;
      // Applied by the second pass's measurement; keep the drift test from
      // asking for a third.
      slot->anchorAdjustment = 0;
    }
  }
  return again;
}

// The largest index whose offset is at most `offset`.
uint64_t lastIndexAtOrBefore(const virtual_extents::VirtualExtentTable& t, float offset) noexcept {
  // The table must hold at least one item, since itemCount - 1 would wrap at 0; the caller checks
  // for more than one. An offset before the first item gives 0.
  uint64_t lo = 0, hi = t.itemCount - 1;
  while (lo < hi) {
    // Rounds up so that the search always advances: with lo 3 and hi 4 a mid of 3 could leave lo
    // unchanged for good.
    const uint64_t mid = lo + (hi - lo + 1) / 2;
    if (t.offsetAtPhysical(mid) <= offset) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// Tells whether the built rows fill each list's viewport at its current scroll offset, overscan
// included. Lists that were not laid out or have no content area need no rows and are passed over.
bool virtualListsCovered(UiAppState& state) noexcept {
  const std::span<const WidgetLayoutNode> nodes = state.nodes();
  for (const ui::VirtualWindowRecord& r : state.virtualWindows) {
    if (r.key == 0) continue;
    const WidgetLayoutNode* list = findNode(nodes, r.key, nullptr);
    if (list == nullptr) continue;
    const auto box = contentBox(*list);
    if (!box) continue;
    const float offset = list->widget.value;
    const float viewport = box->height;
    ExtentTableSlot* slot = r.variableExtent ? slotOfKey(state, r.key) : nullptr;
    if (slot != nullptr && slot->table.itemCount > 1) {
      const auto& t = slot->table;
      const uint64_t first = lastIndexAtOrBefore(t, vorlin::fmax(0.0f, offset));
      const uint64_t last = lastIndexAtOrBefore(t, vorlin::fmax(0.0f, offset + viewport));
      const uint64_t start = first > r.overscan ? first - r.overscan : 0;
      // The end is exclusive: with rows 12 to 20 visible and an overscan of 4, the build must
      // reach from 8 to 25. Both ends are limited to the list, so its edges do not ask for rows
      // that do not exist.
      const uint64_t end = std::min(r.itemCount, saturatingAdd(last + 1, r.overscan));
      if (start < r.firstBuilt || end > r.endBuilt) return false;
      continue;
    }
    if (slot != nullptr) {
      // One item: first 0, last + 1 = 1.
      const uint64_t end = std::min(r.itemCount, saturatingAdd(1, r.overscan));
      if (r.firstBuilt > 0 || end > r.endBuilt) return false;
      continue;
    }
    tokens::VirtualListRequest q;
    q.count = r.itemCount;
    q.overscan = r.overscan;
    // The extent set on the laid-out list takes precedence; the record's estimate stands in when
    // it is zero or negative. Variable lists that got no slot are checked this way too.
    q.extent = list->widget.itemExtent > 0 ? list->widget.itemExtent : r.estimatedExtent;
    q.gap = r.gap;
    q.viewport = viewport;
    q.offset = offset;
    const tokens::VirtualListRange range = tokens::virtualListRange(q);
    if (range.start < r.firstBuilt || range.end > r.endBuilt) return false;
  }
  return true;
}

}  // namespace

void copyVideoDeclaration(VideoDeclarationCopy& into, const ui::VideoDeclaration& video) noexcept {
  if (!video.present) {
    into = {};
    return;
  }
  // Returns before the copy is cleared, so a declaration with an empty or oversized source leaves
  // the previous one in place, while an absent declaration clears it.
  if (video.source.empty() || video.source.size() > kVideoSourceBytes) return;
  into = {};
  into.present = true;
  (void)into.source.assign(video.source);
  into.autoplay = video.autoplay;
  into.loop = video.loop;
  into.muted = video.muted;
  into.playControlId = video.playControlId;
  into.scrubberId = video.scrubberId;
}

Result<bool> layoutPass(UiAppState& state, const ui::Tree& tree, const ui::Ui& builder, Rect viewport,
                        const tokens::DesignTokens& tokens, std::string_view canvasLabel, bool allowSecond) noexcept {
  viewport = commands::normalized(viewport);
  // The count is zeroed before the layout and taken from the sink afterwards, even on failure, so
  // state.nodes() covers just the nodes this pass wrote.
  state.nodeCount = 0;
  widget_layout::NodeSink sink{state.nodeStorage(), 0};
  const auto laid = widget_layout::layoutWidgetDepth(*tree.root, viewport, std::nullopt, 0, sink, tokens);
  state.nodeCount = sink.count;
  if (!laid) {
    if (laid.error() == ErrorName::WidgetLayoutListFull) {
      char message[512];
      size_t n = 0;
      const auto put = [&](std::string_view s) {
        // Copies only what still fits, so a very long label shortens the message instead of
        // running past the buffer.
        const size_t k = std::min(s.size(), sizeof message - n);
        std::memcpy(message + n, s.data(), k);
        n += k;
      };
      put("widget layout capacity exceeded for view '");
      put(canvasLabel);
      put("': the per-view budget is 1024 nodes (canvas_limits.max_canvas_widget_nodes_per_view) - reduce "
          "always-mounted widgets or virtualize lists");
      warn({message, n});
    }
    return fail(laid.error());
  }
  copyVideoDeclaration(state.stagedVideo, builder.video());
  // The records must be replaced before measuring, which walks them together with the new nodes. A
  // failed layout has returned by now, so the video declaration and records of the last good pass
  // survive it.
  state.virtualWindows.clear();
  for (const ui::VirtualWindowRecord& r : builder.virtualWindows()) (void)state.virtualWindows.push(r);
  const bool drifted = measureVirtualLists(state);
  // Rows have been measured by now even if no second pass is allowed, so their corrections still
  // serve the next build.
  if (!allowSecond) return false;
  return drifted || !virtualListsCovered(state);
}

const void* canvasWidgetLayoutAdoptions(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  for (const view::RuntimeView& v : rt.views) {
    if (v.windowId == windowId && v.label.view() == label) return v.widgets.adoptedLayout;
  }
  return nullptr;
}

Status startLayoutTweens(Runtime& rt, uint64_t windowId, std::string_view label,
                         std::span<const canvas_widget_state::CanvasWidgetLayoutTweenRequest> tweens) noexcept {
  for (const auto& request : tweens) {
    // Checked for each request, so an empty list succeeds even when the window is closed.
    const bool open = std::any_of(rt.windows.begin(), rt.windows.end(),
                                  [windowId](const window_storage::RuntimeWindow& w) { return w.id == windowId && w.open; });
    if (!open) return fail(ErrorName::WindowNotFound);
    const size_t index = VORLIN_TRY(canvas_frame::canvasViewIndex(rt, windowId, label));
    // InvalidCommand only skips the request at hand. Any other error ends the run, and the tweens
    // started before it keep going.
    if (auto started = canvas_widget_state::startCanvasWidgetLayoutTweenForView(rt, index, request, true);
        !started && started.error() != ErrorName::InvalidCommand) {
      return started;
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// Window requests of the effects

std::optional<uint64_t> effectsWindowIdByLabel(const Runtime& rt, std::string_view label) noexcept {
  size_t seen = 0;
  for (const window_storage::RuntimeWindow& w : rt.windows) {
    // Only the first 16 entries are looked at, and closed windows count towards them.
    if (seen++ == 16) break;
    if (w.open && w.label.view() == label) return w.id;
  }
  return std::nullopt;
}

namespace {

// Sets index only when a window is found; the pointer leads into rt.windows and holds only as long
// as that list is not changed.
window_storage::RuntimeWindow* openWindowByLabel(Runtime& rt, std::string_view label, size_t* index) noexcept {
  const auto id = effectsWindowIdByLabel(rt, label);
  if (!id) return nullptr;
  for (size_t i = 0; i < rt.windows.size(); ++i) {
    if (rt.windows[i].id == *id && rt.windows[i].open) {
      *index = i;
      return &rt.windows[i];
    }
  }
  return nullptr;
}

}  // namespace

bool effectsShowWindowByLabel(Runtime& rt, std::string_view label) noexcept {
  size_t index = 0;
  window_storage::RuntimeWindow* w = openWindowByLabel(rt, label, &index);
  if (w == nullptr) return false;
  const auto& s = rt.options.platform.services;
  if (s.showWindow == nullptr || !s.showWindow(s.context, w->id)) return false;
  // Focus moves only after the platform has shown the window, and each other window loses it, so
  // that one at most is marked as focused.
  if (w->activateOnShow) {
    for (size_t i = 0; i < rt.windows.size(); ++i) {
      if (!window_storage::setWindowFocused(rt, i, i == index)) return false;
    }
  }
  rt.frameNeeded = true;
  rt.redrawLevel = 3;
  return true;
}

bool effectsMinimizeWindowByLabel(Runtime& rt, std::string_view label) noexcept {
  size_t index = 0;
  window_storage::RuntimeWindow* w = openWindowByLabel(rt, label, &index);
  if (w == nullptr) return false;
  const auto& s = rt.options.platform.services;
  return s.minimizeWindow != nullptr && s.minimizeWindow(s.context, w->id).has_value();
}

bool effectsCloseWindowByLabel(Runtime& rt, std::string_view label) noexcept {
  size_t index = 0;
  window_storage::RuntimeWindow* w = openWindowByLabel(rt, label, &index);
  if (w == nullptr) return false;
  const bool wasOpen = w->open, wasFocused = w->focused;
  // Marked closed and unfocused before the platform is asked; if the service is missing or
  // refuses, both flags are put back and the views stay. The views are removed only once the close
  // has succeeded.
  w->open = false;
  w->focused = false;
  const auto& s = rt.options.platform.services;
  const uint64_t id = w->id;
  if (s.closeWindow == nullptr || !s.closeWindow(s.context, id)) {
    w->open = wasOpen;
    w->focused = wasFocused;
    return false;
  }
  window_views::removeWindowRuntimeViews(rt, id);
  rt.frameNeeded = true;
  rt.redrawLevel = 3;
  return true;
}

bool effectsQuitApp(Runtime& rt) noexcept {
  const auto& s = rt.options.platform.services;
  return s.quitApp != nullptr && s.quitApp(s.context).has_value();
}

// The platform's measurer takes precedence over the one for registered faces; null means neither
// is available. The pointer leads into the runtime and must not outlive it.
const TextMeasurer* currentTextMeasurer(const Runtime& rt) noexcept {
  if (rt.platformTextMeasurerInstalled) return &rt.platformTextMeasurer;
  // Without the platform's measuring, the registered faces measure themselves.
  if (rt.canvasFonts.count > 0) return &rt.canvasFontMeasurer;
  return nullptr;
}

// The number of registered faces doubles as the generation: a third face moves it from 2 to 3.
uint64_t registeredFontGeneration(const Runtime& rt) noexcept { return rt.canvasFonts.count; }

}  // namespace vorlin::runtime::ui_app
