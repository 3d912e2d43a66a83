#pragma once
// The one runtime record, its options and the application binding.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/automation/server.hpp"
#include "vorlin/extensions/root.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/trace.hpp"
#include "vorlin/runtime/bridge_types.hpp"
#include "vorlin/runtime/canvas_fonts.hpp"
#include "vorlin/runtime/canvas_images.hpp"
#include "vorlin/runtime/events.hpp"
#include "vorlin/runtime/frame_profile.hpp"
#include "vorlin/runtime/media_surface.hpp"
#include "vorlin/runtime/shell_layout.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_key_intents.hpp"

namespace vorlin::runtime {

struct Runtime;
struct AppScene;    // the application's declared windows and views
struct ReplayItem;  // begin, one journaled effect result, or finish of a replay

namespace session_record {
struct SessionRecorder;
}

// The runtime's binding of one application.
struct App {
  void* context = nullptr;
  std::string_view name{};
  platform::types::WindowSource source{};
  Result<platform::types::WindowSource> (*source_fn)(void* context) = nullptr;
  Status (*scene_fn)(AppScene* out, void* context) = nullptr;
  Status (*start_fn)(void* context, Runtime* runtime) = nullptr;
  Status (*event_fn)(void* context, Runtime* runtime, const RuntimeEvent* event) = nullptr;
  Status (*stop_fn)(void* context, Runtime* runtime) = nullptr;
  Status (*replay_fn)(void* context, Runtime* runtime, const ReplayItem* item) = nullptr;
};

// What the runner knows of the application: identity and main window.
struct AppDescription {
  std::string_view appId{};
  std::string_view displayName{};  // from the app manifest
  std::string_view version{};
  std::string_view about{};
  std::string_view runDisplayName{};  // the run options' display name
  std::string_view bundleIdentifier{};
  std::string_view iconPath{};
  platform::types::PlatformWindowOptions mainWindow{};
  std::span<const platform::types::PlatformWindowOptions> windows{};
  bool flagA = false;
  bool flagB = true;
};

struct CommandEntry {
  std::string_view id{};
  std::string_view title{};
  bool enabled = true;
  bool checked = false;
};

struct SecurityConfig {
  std::span<const std::string_view> permissions{};
  std::span<const std::string_view> navigationOrigins{};
  std::span<const std::string_view> externalUrls{};
  int32_t externalLinkAction = 0;
};

struct AutomationOptions {
  bool enabled = false;
  automation::server::Server server{};
};

struct RuntimeOptions {
  AutomationOptions automation{};
  Platform platform{};
  AppDescription app{};
  TraceSink traceSink{};
  bool traceEnabled = false;
  FixedBytes<1200> logPath;
  SecurityConfig security{};
  std::span<const CommandEntry> commands{};
  std::span<const platform::types::MenuDeclaration> menus{};
  std::span<const platform::types::ShortcutDeclaration> shortcuts{};
  FixedBytes<1024> stateFolder;
  FixedBytes<1200> windowStatePath;
  bool windowStatePresent = false;
  debug::root::EnvMap childEnvironment{};
  bool childEnvironmentPresent = false;
  session_record::SessionRecorder* recorder = nullptr;
  extensions::ModuleRegistry* modules = nullptr;
  // The built-in API switch: while the command policy is off, it opens the
  // command, view, window, web view and platform namespaces to allowed
  // origins with their permissions.
  bool bridgeFlag = false;
  // The runtime's command policy over the built-in namespaces, and the
  // app's own bridge (none: every app command is refused).
  bridge::root::Policy commandPolicy{};
  std::optional<AppBridgeOptions> appBridge{};
  bool webLayerBuilt = false;
  bool replay = false;
  // Plan canvas frames inside the surface-frame handling (the replay road
  // on the headless platform); otherwise the application plans them.
  bool planCanvasFrames = false;
};

struct DispatchErrorDetail {
  uint64_t timestampNs = 0;
  std::string_view name{};  // the error's name, from the static table
  FixedBytes<64> event;
  FixedBytes<48> detail;
};
inline constexpr size_t kDispatchErrorRing = 16;

struct DamageRect {
  float x = 0, y = 0, width = 0, height = 0;
};
inline constexpr size_t kMaxDamage = 8;

struct PublishedFrame {
  uint64_t frameNumber = 0;
  uint64_t commands = 0;
  uint64_t damageRegions = 0;
  uint64_t reserved = 0;
  uint64_t durationNs = 0;
};

inline constexpr size_t kMaxStatusItems = 32;

// Whose items a canvas context menu shows: the widget's own declared
// items, the built-in menu of a text input, of a terminal, or the lone Copy
// of static text that holds the view's text selection.
enum class CanvasContextMenuKind : uint8_t { declared = 0, text_edit = 1, terminal = 2, copy = 3 };

// A context menu a canvas view presented, until the platform answers it.
struct CanvasContextMenuRecord {
  uint64_t windowId = 0;
  uint64_t token = 0;  // echoed by the platform's answer; never 0
  uint64_t widgetId = 0;
  uint64_t labelLength = 0;  // at most 64
  CanvasContextMenuKind kind = CanvasContextMenuKind::declared;
  char label[64]{};

  [[nodiscard]] std::string_view labelView() const noexcept { return {label, labelLength}; }
};

// The display-list refresh batch: while it is open, views 0 to 31 are marked
// for a refresh and an accessibility publication at its end instead.
struct RefreshBatch {
  uint32_t depth = 0;
  uint32_t accessibilityDeferDepth = 0;
  uint32_t refreshPending = 0;      // bit per view index below 32
  uint32_t publicationPending = 0;  // bit per view index below 32
};
inline constexpr size_t kRefreshMarkedViews = 32;

// The text input of a canvas view that keeps its composition for a short
// grace after the input method let go of it: the view's window and label.
struct PendingImeGrace {
  uint64_t windowId = 0;
  FixedBytes<view::kViewLabelBytes> label;
};

struct StatusItemEntry {
  FixedBytes<256> label;
  FixedBytes<128> command;
  uint32_t itemId = 0;
  bool separator = false;
  bool enabled = true;
};

// What the app's effects last published of their video and audio, for
// readers of the runtime (the automation snapshot).
struct RuntimeMediaMirror {
  uint64_t videoKey = 0;
  int64_t videoSurface = 0;
  uint8_t videoState = 0;  // 0 none, 1 paused, 2 playing, 3 completed
  FixedBytes<1024> videoSource{};
  uint64_t videoPositionMs = 0, videoDurationMs = 0, videoWidth = 0, videoHeight = 0;
  bool videoLoop = false, videoMuted = false;
  bool videoPlaying = false, videoBuffering = false;
  uint8_t videoSourceKind = 0;  // 0 local, any other stream
  // The audio player; absent while the effects have no audio loaded.
  bool audioPresent = false;
  uint64_t audioKey = 0;
  bool audioPlaying = false, audioBuffering = false;
  uint8_t audioSourceKind = 0;  // 0 local, 1 cache, any other stream
  uint64_t audioPositionMs = 0, audioDurationMs = 0;
  uint64_t audioSpectrumCount = 0;
  uint8_t audioSpectrumBands[32]{};
};

struct Runtime {
  __int128 latestTraceTime = 0;
  RuntimeOptions options{};

  // Without braces, so that building the record does not zero the views'
  // display-list arrays (see Runtime::initAt).
  FixedVector<view::RuntimeView, view::kMaxViews> views;

  FixedVector<window_storage::RuntimeWindow, window_storage::kMaxWindows> windows{};
  // Child web views of all windows, without gaps in creation order.
  FixedVector<view::RuntimeWebView, view::kMaxWebViews> webViews{};
  bool appActive = true;
  uint64_t nextWindowId = 2;
  uint64_t creationCounter = 1;
  // The app's own source, set at start; windows created without a source of
  // their own may show it.
  window_storage::OwnedWindowSource defaultWindowSource{};
  bool hasDefaultWindowSource = false;

  // One stored list of shell views per window that has them.
  FixedVector<shell_layout::ShellLayoutEntry, shell_layout::kMaxShellLayouts> shellLayouts{};

  uint64_t automationStartNs = 0;
  uint64_t droppedTraceRecords = 0;

  uint64_t dispatchErrors = 0;
  // The latest errors, oldest first; a new one pushes out the oldest.
  FixedRing<DispatchErrorDetail, kDispatchErrorRing> dispatchErrorRing{};

  bool stopCalled = false;
  bool frameNeeded = false;
  uint8_t redrawLevel = 0;
  FixedVector<DamageRect, kMaxDamage> damage{};
  uint64_t frameCounter = 0;
  uint64_t commandsSinceFrame = 0;
  // Set by an application that answered an automation_provenance event
  // itself (it wrote its own answer); cleared before each such event.
  bool provenanceAnswered = false;
  PublishedFrame lastPublishedFrame{};
  platform::types::SurfaceResizedPayload lastSurface{};
  platform::types::AppearancePayload appearance{};
  bool stopOnDispatchError = false;
  bool statusItemPresent = false;
  FixedBytes<64> statusItemTitle{};
  FixedVector<StatusItemEntry, kMaxStatusItems> statusItems{};
  bool snapshotStale = false;

  // The platform's text measuring: its measureText and measureTextAdvances
  // slots over its services context, installed when it has measureText
  // (cleared otherwise).
  TextMeasurer platformTextMeasurer{};
  bool platformTextMeasurerInstalled = false;
  // Canvas text before canvas fonts are bound: the built-in estimates, with
  // no user data and no advances.
  TextMeasurer canvasFontMeasurer{};
  // The faces the application registered (the canvas-font registry).
  canvas_fonts::RuntimeCanvasFonts canvasFonts;

  // Canvas views: the one pending context menu (held while the flag is
  // set) and the counter its tokens come from (kept when the menu goes),
  // the refresh batch, the frame profile, the route of the last widget
  // event and the pending IME grace.
  CanvasContextMenuRecord pendingContextMenu{};
  bool contextMenuPending = false;
  uint64_t contextMenuToken = 0;
  RefreshBatch refreshBatch{};
  FrameProfile frameProfile{};
  widget_routing::WidgetEventRouteEntry routeStorage[widget_routing::kMaxEventRouteEntries]{};
  std::optional<PendingImeGrace> pendingImeGrace{};
  // The input method's composition on a surface whose focus is no text
  // input (one for the runtime), kept for the application's text.
  view_widget_key_intents::RuntimeComposition composition;

  // The images canvases draw by id (the canvas image registry).
  canvas_images::RuntimeCanvasImages canvasImages;

  // The media-surface tag and the retained textures of adopted frames.
  media_surface::RuntimeMediaState media;
  RuntimeMediaMirror mediaMirror{};

  // The page bridge: the pending asynchronous calls, and the response and
  // result areas of the message being handled (left untouched until a
  // message comes, so they cost no memory before).
  AsyncBridgeSlot asyncBridgeSlots[kAsyncBridgeSlots]{};
  bool bridgeBusy = false;
  BridgeWorkArea bridgeWork;

  // Initialises the record in place (its pages come zero-filled from the
  // page allocator); never fails.
  static void initAt(Runtime* record, const RuntimeOptions& options) noexcept;
  // Releases what the record owns; the caller then returns its pages.
  static void deinit(Runtime* record) noexcept;
};

}  // namespace vorlin::runtime
