#pragma once
// The headless platform: every service is answered from fixed tables inside
// one record and leaves a trace there, so an application behaves as on a
// desktop while nothing is shown. Its run loop plays a fixed script of
// platform events. The owner reads the record directly after the run.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::platform::null_platform {

using types::DragRegion;
using types::Rect;

using types::kMaxMenuItems;
using types::kMaxMenus;
using types::kMaxShortcuts;
using types::kMaxTrayItems;
using types::kMaxViews;
using types::kMaxWebViews;
using types::kMaxWindows;
inline constexpr size_t kMaxTimers = 16;
inline constexpr size_t kMaxImages = 16;
inline constexpr size_t kMaxDragRegions = 32;
inline constexpr size_t kMaxDrags = 64;
inline constexpr size_t kMaxScrollDrivers = 16;
inline constexpr size_t kMaxScrollRects = 8;
inline constexpr size_t kMaxContextItems = 32;
inline constexpr size_t kMaxMediaFixtures = 8;
inline constexpr size_t kMaxStreamedUrls = 64;

inline constexpr size_t kLabelBytes = 64;
inline constexpr size_t kTitleBytes = 256;
inline constexpr size_t kPathBytes = 4096;
inline constexpr size_t kMediaPathBytes = 1024;
inline constexpr size_t kRoleBytes = 64;
inline constexpr size_t kAccessibilityLabelBytes = 256;
inline constexpr size_t kViewTextBytes = 1024;
inline constexpr size_t kCommandBytes = 128;
inline constexpr size_t kClipboardTypeBytes = 128;
inline constexpr size_t kClipboardBytes = 65536;
inline constexpr size_t kSourceTextBytes = 65536;
inline constexpr size_t kCredentialServiceBytes = 128;
inline constexpr size_t kCredentialAccountBytes = 256;
inline constexpr size_t kCredentialSecretBytes = 4096;
inline constexpr size_t kNotificationTitleBytes = 128;
inline constexpr size_t kNotificationBodyBytes = 1024;
inline constexpr size_t kTrayTitleBytes = 64;
inline constexpr size_t kTrayTooltipBytes = 256;
inline constexpr size_t kWindowEventJsonBytes = 8192;
inline constexpr size_t kBridgeResponseBytes = 16384;
inline constexpr size_t kPacketJsonBytes = 131072;
inline constexpr size_t kPacketBinaryBytes = 524288;
inline constexpr size_t kContextLabelBytes = 2048;

inline constexpr std::string_view kTeardownLeakLine =
    "null platform teardown: an abandoned channel wake call may still enter this host; skipping destruction and "
    "leaking it, process-lived, so the stale call stays safe";

// A window the application declares; the run script reports it.
struct WindowDeclaration {
  uint64_t windowId = 0;  // 0: the script picks one
  FixedBytes<kLabelBytes> label{};  // empty: the script picks one
  FixedBytes<kTitleBytes> title{};
  Rect frame{};
  bool deferShow = false;  // until the first present
  bool activateOnShow = true;
};

struct AudioFixture {
  FixedBytes<kMediaPathBytes> pathSuffix{};
  uint64_t durationMs = 0;
};

struct VideoFixture {
  FixedBytes<kMediaPathBytes> pathSuffix{};
  uint64_t durationMs = 0;
  uint64_t width = 0, height = 0;
};

struct WindowEntry {
  uint64_t windowId = 0;
  FixedBytes<kLabelBytes> label{};
  FixedBytes<kTitleBytes> title{};
  Rect frame{};
  float scale = 1.0f;
  bool open = false, focused = false, minimized = false, shown = false;
  uint64_t showOrder = 0, showCount = 0, minimizeCount = 0;
  bool resizable = true;
  uint8_t titlebarStyle = 0;
  bool restoreFrame = false, deferShow = false, transparent = false, alwaysOnTop = false, clickThrough = false,
       activateOnShow = true, hideOnClose = false;
};

struct ViewEntry {
  uint64_t windowId = 0;
  FixedBytes<kLabelBytes> label{};
  FixedBytes<kLabelBytes> parentLabel{};  // empty: the window's content
  types::ViewKind kind = types::ViewKind::stack;
  Rect frame{};
  int32_t layer = 0;
  bool visible = true, enabled = true;
  FixedBytes<kRoleBytes> role{};
  FixedBytes<kAccessibilityLabelBytes> accessibilityLabel{};
  FixedBytes<kViewTextBytes> text{};
  FixedBytes<kCommandBytes> command{};
  types::GpuSurfaceOptions gpuSurface{};
  uint8_t cursor = 0;
};

struct WebViewEntry {
  uint64_t windowId = 0;
  FixedBytes<kLabelBytes> label{};
  FixedBytes<kPathBytes> url{};
  Rect frame{};
  int32_t layer = 0;
  double zoom = 1.0;
  bool transparent = false, bridgeEnabled = false, present = false;
};

// An owned copy of a WindowSource.
struct SourceEntry {
  uint64_t windowId = 0;
  bool loaded = false;
  types::WindowSourceKind kind = types::WindowSourceKind::html;
  FixedBytes<kSourceTextBytes> text{};
  FixedBytes<kPathBytes> assetRoot{}, entry{}, origin{};
  bool spaFallback = false, assetOptions = false;
};

struct TimerEntry {
  uint64_t key = 0, intervalNs = 0;
  bool repeats = false, armed = false;
};

struct ImageEntry {
  uint64_t imageId = 0, width = 0, height = 0, byteLength = 0;
  uint8_t firstPixel[4]{};
};

struct PixelsPresent {
  uint64_t windowId = 0;
  FixedBytes<kLabelBytes> label{};
  uint64_t width = 0, height = 0;
  float scale = 1.0f;
  Rect dirty{};
  bool hasDirty = false;
  uint8_t firstPixel[4]{};
};

struct PacketPresent {
  uint64_t windowId = 0;
  FixedBytes<kLabelBytes> label{};
  uint64_t commandCount = 0, unsupportedCommandCount = 0;
  float surfaceWidth = 0, surfaceHeight = 0, scale = 1.0f;
  uint8_t clear[4]{};
  bool requiresRender = false, representable = false;
  uint64_t packetLength = 0;
  uint8_t firstBytes[16]{};
};

// A surface frame the script still owes: requested since its last delivery.
struct OwedSurfaceFrame {
  uint64_t windowId = 0;
  FixedBytes<kLabelBytes> label{};
};

struct ContextMenuEntry {
  uint32_t labelOffset = 0, labelLength = 0;  // into ContextMenuRecord::labels
  uint32_t itemId = 0;
  bool enabled = true, separator = false;
};

struct ContextMenuRecord {
  uint64_t windowId = 0;
  FixedBytes<kLabelBytes> label{};
  uint64_t token = 0;
  float x = 0, y = 0;
  FixedVector<ContextMenuEntry, kMaxContextItems> items{};
  FixedBytes<kContextLabelBytes> labels{};

  [[nodiscard]] std::string_view itemLabel(size_t i) const noexcept {
    return labels.view().substr(items[i].labelOffset, items[i].labelLength);
  }
};

struct AudioState {
  bool loaded = false, playing = false, streaming = false;
  FixedBytes<kMediaPathBytes> source{};
  uint64_t positionMs = 0, durationMs = 0;
  float volume = 1.0f;
};

struct VideoState {
  bool loaded = false, playing = false, muted = false, loop = false;
  FixedBytes<kMediaPathBytes> source{};
  uint64_t token = 0;
  types::MediaSurfaceBinding binding{};
  uint64_t positionMs = 0, durationMs = 0, width = 0, height = 0;
  float volume = 1.0f;
};

struct Counters {
  uint64_t windowsShown = 0, windowsMinimized = 0;
  uint64_t clipboardWrites = 0;
  uint64_t dialogs = 0;
  uint64_t notifications = 0;
  uint64_t credentialsSet = 0, credentialsDeleted = 0;
  uint64_t recentDocumentClears = 0;
  uint64_t statusItemCreations = 0, statusItemMenuUpdates = 0, statusItemTitleUpdates = 0, statusItemRemovals = 0;
  uint64_t windowEvents = 0;
  uint64_t dragRegionUpdates = 0;
  uint64_t cursorSets = 0;
  uint64_t scrollDriverSets = 0;
  uint64_t contextMenus = 0;
  uint64_t timerStarts = 0, timerCancels = 0;
  uint64_t audioCalls = 0, videoCalls = 0;
  uint64_t webViewNavigations = 0;
  uint64_t pixelPresents = 0, packetPresents = 0, binaryPacketPresents = 0, patchPresents = 0;
  uint64_t imageUploads = 0, imageRemovals = 0;
  uint64_t surfaceFrameRequests = 0;
  uint64_t surfaceFramesDelivered = 0;
  uint64_t quits = 0;
  // Changed from any thread.
  std::atomic<uint64_t> frameRequests{0};
  std::atomic<uint64_t> wakes{0};
};

struct NullPlatform {
  enum class FontSlots : uint8_t { macos, none, failing };

  struct Config {
    FixedBytes<kTitleBytes> defaultWindowTitle{};
    types::SurfaceResizedPayload surface{.windowId = 1, .width = 640, .height = 360, .scale = 1.0f};
    WindowDeclaration mainWindow{.windowId = 1, .frame = {0, 0, 640, 360}};
    FixedVector<WindowDeclaration, kMaxWindows> declaredWindows{};
    FixedBytes<kTitleBytes> displayName{};
    FixedBytes<kTitleBytes> appId{};
    uint32_t frameCount = 1;

    bool gpuSurfaces = true;
    bool gpuPackets = true;
    bool binaryGpuPackets = false;
    // The JSON packet slot refuses unless set, so that a headless frame
    // that no binary packet carried is drawn as pixels a test can read.
    bool jsonGpuPackets = false;
    bool binaryPatchPackets = true;
    bool gpuSurfaceImages = true;
    bool scrollDrivers = true;
    bool contextMenus = true;
    bool hideOnCloseWindows = true;
    bool audioPlayback = true;
    bool audioStreaming = true;
    bool audioSpectrum = true;
    bool localAudioFiles = true;
    bool videoPlayback = true;
    bool localVideoFiles = true;
    bool noStatusItem = false;
    // The script answers requested surface frames: after each scripted
    // frame request, one gpu_surface_frame for the oldest surface that asked
    // since its last frame. Off, the script's events are exactly the ones
    // listed at run.
    bool deliverSurfaceFrames = false;

    uint32_t messageDialogAnswer = 0;
    types::WindowChrome chrome{};
    FixedVector<AudioFixture, kMaxMediaFixtures> audioFixtures{};
    FixedVector<VideoFixture, kMaxMediaFixtures> videoFixtures{};
    bool nextShowFails = false;
    bool nextCloseFails = false;
    // The font and measuring slots stand for other hosts: by default the
    // macOS platform's (the host's registry and text layout); `none` leaves
    // the font slots empty, `failing` answers `fontFailure` from them, and
    // without `measuresText` the measuring slots stay empty.
    FontSlots fontSlots = FontSlots::macos;
    ErrorName fontFailure = ErrorName::UnsupportedService;
    // Other than Success: the scroll-driver slot (when offered) answers
    // this error and records nothing, as a host that refuses the list.
    ErrorName scrollDriverFailure = ErrorName::Success;
    bool measuresText = true;
  };

  Config config{};

  // State tables
  FixedVector<WindowEntry, kMaxWindows> windows{};
  FixedVector<ViewEntry, kMaxViews> views{};
  FixedVector<WebViewEntry, kMaxWebViews> webViews{};
  SourceEntry mainSource{};  // window 1's main web view, from loadWebView
  FixedVector<SourceEntry, kMaxWindows> windowSources{};  // from loadWindowWebView, one per window id
  FixedVector<TimerEntry, kMaxTimers> timers{};
  FixedVector<ImageEntry, kMaxImages> images{};
  uint64_t dragRegionsWindowId = 0;
  FixedVector<DragRegion, kMaxDragRegions> dragRegions{};
  FixedVector<uint64_t, kMaxDrags> drags{};
  // Menus, shortcuts and status-item entries refer to the caller's strings.
  FixedVector<types::MenuDeclaration, kMaxMenus> menus{};
  FixedVector<types::MenuItem, kMaxMenuItems> menuItems{};
  FixedVector<types::ShortcutDeclaration, kMaxShortcuts> shortcuts{};
  FixedBytes<kPathBytes> trayIconPath{};
  FixedBytes<kTrayTitleBytes> trayTitle{};
  FixedBytes<kTrayTooltipBytes> trayTooltip{};
  FixedVector<types::TrayMenuItem, kMaxTrayItems> trayItems{};
  FixedBytes<kClipboardTypeBytes> clipboardType{};
  FixedBytes<kClipboardBytes> clipboardData{};
  FixedBytes<kCredentialServiceBytes> credentialService{};
  FixedBytes<kCredentialAccountBytes> credentialAccount{};
  FixedBytes<kCredentialSecretBytes> credentialSecret{};
  AudioState audio{};
  FixedVector<uint64_t, kMaxStreamedUrls> streamedUrlHashes{};
  VideoState video{};

  // Last-call records
  FixedBytes<kNotificationTitleBytes> notificationTitle{}, notificationSubtitle{};
  FixedBytes<kNotificationBodyBytes> notificationBody{};
  FixedBytes<kPathBytes> openedUrl{}, revealedPath{}, recentDocument{};
  uint64_t windowEventWindowId = 0;
  FixedBytes<kLabelBytes> windowEventName{};
  FixedBytes<kWindowEventJsonBytes> windowEventJson{};
  FixedBytes<kBridgeResponseBytes> bridgeResponse{};
  uint64_t bridgeWindowId = 0;
  FixedBytes<kLabelBytes> bridgeLabel{};
  PixelsPresent lastPixels{};
  PacketPresent lastPacket{};
  PacketPresent lastBinaryPacket{};
  FixedBytes<kPacketBinaryBytes> binaryPacket{};
  uint64_t surfaceFrameWindowId = 0;
  FixedBytes<kLabelBytes> surfaceFrameLabel{};
  // Surfaces owed a frame, oldest request first, one entry per surface
  // (kept only while the configuration delivers surface frames).
  FixedVector<OwedSurfaceFrame, kMaxViews> owedSurfaceFrames{};
  uint64_t cursorWindowId = 0;
  FixedBytes<kLabelBytes> cursorLabel{};
  uint8_t cursor = 0;
  uint64_t scrollDriversWindowId = 0;
  FixedBytes<kLabelBytes> scrollDriversLabel{};
  // Copies of the first drivers of the last accepted list.
  FixedVector<types::GpuSurfaceScrollDriver, kMaxScrollDrivers> scrollDrivers{};
  FixedVector<Rect, kMaxScrollRects> scrollRects{};
  ContextMenuRecord contextMenu{};
  types::PlatformSecurityPolicy securityPolicy{};

  Counters counters{};
  uint64_t lastShowOrder = 0;

  bool quitRequested = false;
  std::atomic<bool> channelWakeAbandoned{false};
  bool destroyed = false;

  // Allocates the record from the page allocator; nullptr when that fails.
  [[nodiscard]] static NullPlatform* create(const Config& config) noexcept;
  // Returns the pages, unless an abandoned channel wake may still enter the
  // record: then it says so on standard error and leaks it for the process.
  static void destroy(NullPlatform* platform) noexcept;

  // Plays the script: start, appearance, surface, one frame change per
  // window, the configured frame requests (each followed by at most one owed
  // surface frame when the configuration delivers them), shutdown. The first
  // handler error stops it and is the result.
  [[nodiscard]] static Status run(void* context, types::PlatformEventHandler handler, void* handlerContext) noexcept;
  [[nodiscard]] static bool supportsFeature(void* context, types::PlatformFeature feature) noexcept;

  [[nodiscard]] Platform platform() noexcept;
};

}  // namespace vorlin::platform::null_platform
