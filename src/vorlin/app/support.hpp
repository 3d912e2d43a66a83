#pragma once
// The parts of the application loop that do not depend on the app's model
// and message types: its record of loop state, the warning line, effective
// tokens from the theme, the main viewport, chrome comparison, timer ids,
// the layout pass with its virtual-list measurement, the status item's
// installation and hashes, layout tweens and the effects' window requests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/builder.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/effects/video.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/canvas_widget_tween.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/virtual_extents.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

using commands::Color;
using platform::types::TrayMenuItem;
using platform::types::WindowChrome;

inline constexpr std::string_view kLogScope = "omber_ui_app";
using widget_runtime::kMaxLayoutNodes;
inline constexpr size_t kExtentTables = 8;
inline constexpr size_t kLabelBytes = 64;
inline constexpr size_t kTitleBytes = 128;
inline constexpr size_t kVideoSourceBytes = 1024;
inline constexpr size_t kStatusScratchItems = 32;
inline constexpr size_t kLayoutTweensPerRebuild = 8;
inline constexpr uint32_t kHoverSettleSteps = 64;
inline constexpr uint64_t kAppTimerLimit = 0xFFFFFFFF00000000ull;
inline constexpr uint64_t kEffectTimerBase = 0xFFFFFFFF00F70000ull;
inline constexpr uint64_t kEffectTimerSlots = 16;
inline constexpr uint64_t kHoldTimerId = 0xFFFFFFFF2E70601Dull;
inline constexpr uint64_t kReservedTimerId = 0xFFFFFFFF2E70A11Cull;
inline constexpr uint64_t kHoldTimerMs = 350;
inline constexpr uint64_t kMaxMediaValue = (uint64_t{1} << 53) - 1;

// The three appearance flags, as the last appearance event gave them.
struct Appearance {
  uint8_t dark = 0;
  uint8_t reduceMotion = 0;
  uint8_t increaseContrast = 0;
};

// One warning line on standard error: "warning(omber_ui_app): <message>",
// coloured when standard error is a terminal.
void warn(std::string_view message) noexcept;
// The line as written; `colour` selects the terminal form.
[[nodiscard]] size_t formatWarning(std::string_view message, bool colour, std::span<char> out) noexcept;

// A backing scale as an event reports it: finite and above 0, else 1.
[[nodiscard]] float backingScaleOf(float reported) noexcept;

// The theme of the appearance with the accent step, backing scale 1.
void themeTokens(tokens::DesignTokens& out, Appearance appearance, uint8_t builtinPalette,
                 std::optional<Color> accent) noexcept;
// The accent, text-on-accent and focus-ring slots for a declared accent.
void applyAccent(tokens::ColorTokens& colors, Color accent, bool dark) noexcept;
[[nodiscard]] float relativeLuminance(Color c) noexcept;

// The main view's viewport inside a surface of `width` × `height`.
[[nodiscard]] Rect mainViewport(const Runtime& runtime, uint64_t windowId, float width, float height,
                                bool appHandlesChromeInsets) noexcept;

// Eight floats compared as floats (a NaN is never equal) and both flags.
[[nodiscard]] bool sameChrome(const WindowChrome& a, const WindowChrome& b) noexcept;
// The platform's chrome record of a window; all zero without the service
// or when it fails.
[[nodiscard]] WindowChrome windowChromeOf(const Runtime& runtime, uint64_t windowId) noexcept;

enum class TimerRoute : uint8_t { reserved, hold, effectSlot, ignored, app };
[[nodiscard]] TimerRoute timerRoute(uint64_t id) noexcept;

// A size change in the sense of the frame rules: either axis differs, and
// a NaN always differs.
[[nodiscard]] bool sizeDiffers(float storedWidth, float storedHeight, float width, float height) noexcept;

// --- Status item (status.cpp).
// The hashes only decide whether a declaration changed within one run.
inline constexpr uint64_t kTrayMenuHashSeed = 0x5EED7A11u;
inline constexpr uint64_t kTrayTitleHashSeed = 0x7177E5EEu;
// One wyhash over the menu written out little-endian: the item count (u64),
// then per item its id (u32), label length (u64) and bytes, command length
// (u64) and bytes, separator and enabled (one byte each).
[[nodiscard]] uint64_t hashTrayMenu(std::span<const TrayMenuItem> items) noexcept;
// One wyhash over the title's bytes alone.
[[nodiscard]] uint64_t hashTrayTitle(std::string_view title) noexcept;
// Checks the declaration, creates the tray through the platform and keeps
// the runtime's mirror of it. The first failing check's error.
[[nodiscard]] Status installStatusItem(Runtime& runtime, std::string_view iconPath, std::string_view title,
                                       std::string_view tooltip, std::span<const TrayMenuItem> items) noexcept;

// --- Loop state that does not depend on the app's types.

struct ExtentTableSlot {
  uint64_t key = 0;  // 0: free
  virtual_extents::VirtualExtentTable table;
  uint64_t anchorIndex = 0;
  float anchorOffset = 0;
  float anchorAdjustment = 0;
  bool dirty = false;

  void reset() noexcept;
};

struct VideoDeclarationCopy {
  bool present = false;
  FixedBytes<kVideoSourceBytes> source{};
  bool autoplay = false, loop = false, muted = false;
  uint64_t playControlId = 0, scrubberId = 0;  // the video chrome's widgets
};

// Takes a build's video declaration into the copy a view keeps: a usable
// source (1 to 1024 bytes) replaces the copy whole, no declaration clears
// it, and an unusable source leaves it as it was, so that a playing video
// goes on.
void copyVideoDeclaration(VideoDeclarationCopy& into, const ui::VideoDeclaration& video) noexcept;

// What the views were last built with of the effects' video.
struct VideoPlayback {
  uint64_t key = 0, loadToken = 0, positionMs = 0, durationMs = 0, width = 0, height = 0;
  int64_t surfaceId = 0;
  bool active = false, playing = false, completed = false, buffering = false, loop = false, muted = false,
       fromUrl = false;

  [[nodiscard]] static VideoPlayback of(const effects::VideoState& v) noexcept;
  [[nodiscard]] bool operator==(const VideoPlayback&) const noexcept = default;
};

struct ContextMenuPin {
  bool pinned = false;
  bool forSlot = false;
  uint64_t windowId = 0;
  uint64_t parity = 0;
};

// The widget a context menu was asked for where the platform shows none:
// the app draws the fallback menu for it.
struct ContextMenuFallbackTarget {
  bool set = false;
  uint64_t widgetId = 0;
  uint64_t anchor = 0;
  FixedBytes<kLabelBytes> label{};
  uint64_t windowId = 0;
};

// Widgets that reached a scroll edge and were told so once: an edge is told
// again only after the widget scrolled more than 1.5 viewports away from it.
inline constexpr size_t kScrollLatches = 16;
struct ScrollEdgeLatches {
  struct Entry {
    uint64_t widgetId = 0;  // 0: free
    bool horizontal = false;
  };
  Entry entries[kScrollLatches]{};
};

struct LayoutNodeBuffer {
  LayoutNodeBuffer() noexcept {}
  union {
    WidgetLayoutNode nodes[kMaxLayoutNodes];
  };
};

struct UiAppState {
  UiAppState() noexcept {}

  ui::Arena arenas[2];
  uint64_t parity = 0;
  ui::Tree tree{};
  bool treeValid = false;
  bool mainTreeInstalled = false;
  uint64_t treeGeneration = 0;
  uint64_t rebuilds = 0;  // successful main rebuilds, for tests and benchmarks

  uint64_t mainWindowId = 1;
  uint64_t mainCanvasViewId = 0;
  float width = 1, height = 1;
  float backingScale = 1;
  Appearance appearance{};

  WindowChrome chrome{};
  bool chromeDelivered = false;

  bool booted = false, fontsDone = false, firstFrameDone = false, settling = false;
  uint32_t dispatchDepth = 0;
  uint64_t fontGenerationSeen = 0;

  // The main view's pass.
  LayoutNodeBuffer nodeBuffer;
  size_t nodeCount = 0;
  ExtentTableSlot extentTables[kExtentTables];
  FixedVector<ui::VirtualWindowRecord, ui::kMaxVirtualWindows> virtualWindows{};
  VideoDeclarationCopy stagedVideo{}, currentVideo{};
  VideoPlayback rememberedVideo{};
  bool videoGuard = false;
  ContextMenuPin pin{};

  FixedBytes<kTitleBytes> title{};
  uint64_t shellState = 0;
  bool hasShellState = false;

  // Status item.
  bool statusInstalled = false, statusAttempted = false, titleUpdatesUnsupported = false;
  uint64_t titleHash = 0, menuHash = 0;
  TrayMenuItem statusScratch[kStatusScratchItems]{};

  // Press and hold.
  uint64_t heldWidgetId = 0;
  FixedBytes<kLabelBytes> holdLabel{};
  uint64_t holdWindowId = 0;
  bool holdFired = false;

  // Context-menu fallback and scroll edges.
  ContextMenuFallbackTarget fallbackTarget{};
  ScrollEdgeLatches endLatches{}, startLatches{};

  [[nodiscard]] std::span<WidgetLayoutNode> nodeStorage() noexcept { return {nodeBuffer.nodes, kMaxLayoutNodes}; }
  [[nodiscard]] std::span<const WidgetLayoutNode> nodes() const noexcept { return {nodeBuffer.nodes, nodeCount}; }
};

// Sends the platform what changed of an installed status item since the
// last declaration: the title through updateTrayTitle, the menu through
// updateTrayMenu, each only when its hash moved. Both hashes are stored
// before any check, so content that failed is not tried again until it
// changes; failures are warning lines. The runtime's title and menu mirror
// change only after the platform took them.
void reconcileStatusItem(Runtime& runtime, UiAppState& state, std::string_view title,
                         std::span<const TrayMenuItem> items) noexcept;

// The extent table bound to a list key, a free one, or one recycled from
// a list the last pass did not build; none (with a warning) when all eight
// belong to live lists, and for key 0.
[[nodiscard]] virtual_extents::VirtualExtentTable* virtualExtentResolve(UiAppState& state, uint64_t key) noexcept;

// The scroll window of a virtual list: from the pending layout of a first
// pass when it has the list, else from the canvas view's installed nodes.
struct VirtualWindowResolverRecord {
  Runtime* runtime = nullptr;
  uint64_t windowId = 0;
  std::string_view label{};
  std::span<const WidgetLayoutNode> pending{};
  bool hasPending = false;
  float defaultExtent = 0;
};
[[nodiscard]] ui::VirtualWindow resolveVirtualWindow(const VirtualWindowResolverRecord* resolver,
                                                     uint64_t key) noexcept;

// The layout half of a pass: lays the tree out into the state's node
// buffer, stages the video declaration, keeps the virtual windows and
// measures variable-extent lists. True when another iteration is needed
// (`allowSecond` false answers false).
[[nodiscard]] Result<bool> layoutPass(UiAppState& state, const ui::Tree& tree, const ui::Ui& builder, Rect viewport,
                                      const tokens::DesignTokens& tokens, std::string_view canvasLabel,
                                      bool allowSecond) noexcept;

// The layout the canvas view `label` of the window adopted, if any.
[[nodiscard]] const void* canvasWidgetLayoutAdoptions(const Runtime& runtime, uint64_t windowId,
                                                      std::string_view label) noexcept;

// Starts the tweens on the main canvas; InvalidCommand of a tween is
// ignored, any other error answered at once.
[[nodiscard]] Status startLayoutTweens(Runtime& runtime, uint64_t windowId, std::string_view label,
                                       std::span<const canvas_widget_state::CanvasWidgetLayoutTweenRequest> tweens) noexcept;

// The window requests the effects pass on (shown, minimised, closed by
// label, and quit); each false when nothing was done.
[[nodiscard]] std::optional<uint64_t> effectsWindowIdByLabel(const Runtime& runtime, std::string_view label) noexcept;
[[nodiscard]] bool effectsShowWindowByLabel(Runtime& runtime, std::string_view label) noexcept;
[[nodiscard]] bool effectsMinimizeWindowByLabel(Runtime& runtime, std::string_view label) noexcept;
[[nodiscard]] bool effectsCloseWindowByLabel(Runtime& runtime, std::string_view label) noexcept;
[[nodiscard]] bool effectsQuitApp(Runtime& runtime) noexcept;

// The runtime's current text measurer: the installed one, else the
// registered-font measurer when fonts are registered, else none.
[[nodiscard]] const TextMeasurer* currentTextMeasurer(const Runtime& runtime) noexcept;
// The runtime's registered-font generation (the count of registered faces).
[[nodiscard]] uint64_t registeredFontGeneration(const Runtime& runtime) noexcept;

}  // namespace vorlin::runtime::ui_app
