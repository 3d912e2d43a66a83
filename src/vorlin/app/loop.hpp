#pragma once
// The application loop: it binds an app's model, messages, update function
// and views to the runtime. Runtime events become the app's messages (through
// its hooks), each message runs through `update` and the main view is rebuilt
// from the model, laid out, installed into the main canvas and painted; effect
// results come back as messages in the order they were staged, one rebuild
// after each drain. Nothing visible happens before the first frame of the
// main canvas, which starts the app: pending results, fonts, `boot`, the
// chrome insets, the first build and its display list, then the status item.
//
// The instance is one large page-allocated record; `create` builds it in
// place and `binding` gives the runtime its entry points.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/animations.hpp"
#include "vorlin/app/builder.hpp"
#include "vorlin/app/chrome.hpp"
#include "vorlin/app/effects.hpp"
#include "vorlin/app/finalize.hpp"
#include "vorlin/app/fonts.hpp"
#include "vorlin/app/hover.hpp"
#include "vorlin/app/support.hpp"
#include "vorlin/app/video.hpp"
#include "vorlin/app/web_panes.hpp"
#include "vorlin/app/widget_events.hpp"
#include "vorlin/app/windows.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/launch_timing.hpp"
#include "vorlin/view/scene.hpp"
#include "vorlin/view/view.hpp"

namespace vorlin::runtime::ui_app {

struct UiAppFeatures {
  bool runtimeMarkup = false;  // views are compiled; no markup interpreter runs
};

struct SurfaceGesture {
  uint64_t windowId = 0;
  std::string_view label{};
  float magnification = 0, x = 0, y = 0;
  uint8_t phase = 0;  // 0 begin, 1 change, 2 end
};

struct WheelInput {
  uint64_t windowId = 0;
  std::string_view label{};
  float dx = 0, dy = 0, x = 0, y = 0;
  uint8_t primary = 0, command = 0, control = 0, option = 0, shift = 0;
};

struct StatusItemDeclaration {
  std::string_view title{};
  std::span<const TrayMenuItem> items{};
};

using LayoutTweenRequest = canvas_widget_state::CanvasWidgetLayoutTweenRequest;

// A secondary window the app declares from its model, identified by its
// label across rebuilds; `onClose` is dispatched when the user closes it.
template <class Msg>
struct WindowDeclarationOf : WindowDeclarationBase {
  std::optional<Msg> onClose{};
};

// One secondary window the loop keeps: its labels and id, and the widget
// tree its canvas shows, built by the app's `windowView` hook.
template <class Msg>
struct WindowSlotOf {
  FixedBytes<kLabelBytes> windowLabel{};
  FixedBytes<kLabelBytes> canvasLabel{};
  uint64_t windowId = 0;
  std::optional<Msg> onClose{};
  VideoDeclarationCopy capturedVideo{};
  ui::Tree tree{};
  bool treeValid = false;
  uint64_t parity = 0;
  uint8_t arenaSet = 0;  // the pair of the loop's slot arenas the slot builds in
  float width = 1, height = 1;
  float backingScale = 1;
  bool transparent = false;
  bool surfaceLive = false;  // its canvas delivered a frame; only live slots are rebuilt
  bool installed = true;     // its tree is the layout its canvas adopted
};

template <class Model, class Msg>
struct UiAppOptions {
  using OptMsg = std::optional<Msg>;
  using Fx = effects::Effects<Msg>;

  OptMsg (*onLifecycle)(uint32_t kind) = nullptr;
  std::string_view (*titleFn)(const Model&) = nullptr;
  std::string_view canvasLabel{};
  tokens::DesignTokens staticTokens{};
  uint8_t hasStaticTokens = 0;
  void (*appTokens)(tokens::DesignTokens& out, const Model&) = nullptr;
  uint64_t (*shellStateFn)(const Model&) = nullptr;
  Status (*windowView)(Widget& out, ui::Ui& builder, const Model&, std::string_view label) = nullptr;
  // A secondary window's view built of element nodes; it replaces
  // `windowView` when set.
  Status (*elementWindowView)(ui::ElementNode<Msg>& out, ui::Ui& builder, const Model&,
                              std::string_view label) = nullptr;
  std::span<const DeclaredFont> fonts{};
  ChromeOptionsOf<Model> chrome{};
  uint8_t chromeDisplayList = 0;
  size_t (*animationsFn)(const Model&, const ui::Tree&, uint64_t viewId, RenderAnimation* out,
                         size_t capacity) = nullptr;
  size_t (*layoutTweensFn)(const Model&, const ui::Tree&, LayoutTweenRequest* out, size_t capacity) = nullptr;
  void (*updateNoEffects)(Model&, const Msg&) = nullptr;
  void (*update)(Model&, const Msg&, Fx&) = nullptr;
  void (*boot)(Model&, Fx&) = nullptr;
  // The main view built by hand: widgets with the ids the view gives them
  // and handlers bound on the builder.
  Status (*view)(Widget& out, ui::Ui& builder, const Model&) = nullptr;
  // The main view built of element nodes, finalised with structural ids and
  // the design tokens; it replaces `view` when set.
  Status (*elementView)(ui::ElementNode<Msg>& out, ui::Ui& builder, const Model&) = nullptr;
  OptMsg (*onCommand)(std::string_view name) = nullptr;
  AppScene scene{};
  std::string_view appId{};
  std::span<const WindowDeclarationOf<Msg>> (*windowsFn)(const Model&,
                                                         std::span<WindowDeclarationOf<Msg>> scratch) = nullptr;
  OptMsg (*onKey)(const CanvasWidgetKeyboardEvent&) = nullptr;
  StatusItemDeclaration (*statusItem)(const Model&, std::span<TrayMenuItem> scratch) = nullptr;
  OptMsg (*onText)(const CanvasWidgetKeyboardEvent&) = nullptr;
  OptMsg (*onSurfaceGesture)(const SurfaceGesture&) = nullptr;
  OptMsg (*onWheel)(const WheelInput&) = nullptr;
  OptMsg (*onTimer)(uint64_t id, uint64_t value) = nullptr;
  OptMsg (*onAppearance)(const Appearance&) = nullptr;
  OptMsg (*chromeInsetsFn)(const WindowChrome&) = nullptr;
  OptMsg (*onFrame)(const Model&, const view::ViewInfo&) = nullptr;
  void (*preUpdateFn)(Model&, std::span<const WidgetLayoutNode>) = nullptr;
  size_t (*webPanesFn)(const Model&, WebPaneDeclaration* out, size_t capacity) = nullptr;
  std::string_view statusTitle{};
  std::string_view statusIcon{};
  std::string_view statusTooltip{};
  std::span<const TrayMenuItem> statusMenu{};
  uint8_t hasStatusItem = 0;
  Color accent{};
  uint8_t hasAccent = 0;
  uint8_t deliverKeyUp = 0;
  uint8_t builtinPalette = 0;
};

template <class Model, class Msg, UiAppFeatures Features = UiAppFeatures{}>
class UiAppWithFeatures {
 public:
  using Options = UiAppOptions<Model, Msg>;
  using WindowSlot = WindowSlotOf<Msg>;
  using Fx = effects::Effects<Msg>;
  using OptMsg = std::optional<Msg>;
  using MsgType = Msg;

  // The instance in page-allocated memory, its options copied in and the
  // model default-built; nullptr when the pages cannot be had.
  [[nodiscard]] static UiAppWithFeatures* create(const Options& options) noexcept {
    void* p = pageAllocBytes(sizeof(UiAppWithFeatures));
    if (p == nullptr) return nullptr;
    return new (p) UiAppWithFeatures(options);
  }
  static void destroy(UiAppWithFeatures* app) noexcept {
    if (app == nullptr) return;
    app->~UiAppWithFeatures();
    pageFreeBytes(app, sizeof(UiAppWithFeatures));
  }

  // The runtime's binding of this app.
  [[nodiscard]] App binding() noexcept {
    App a;
    a.context = this;
    a.name = options.appId;
    a.scene_fn = &sceneFn;
    a.event_fn = &eventFn;
    a.stop_fn = &stopFn;
    a.replay_fn = &replayEntry;
    return a;
  }

  static Status sceneFn(AppScene* out, void* context) noexcept {
    *out = static_cast<UiAppWithFeatures*>(context)->options.scene;
    return {};
  }

  static Status eventFn(void* context, Runtime* rt, const RuntimeEvent* event) noexcept {
    auto& app = *static_cast<UiAppWithFeatures*>(context);
    ++app.state.dispatchDepth;
    const Status handled = app.handleRuntimeEvent(*rt, *event);
    Status settled{};
    if (settlesAfter(*event)) settled = app.hoverSettle(*rt);
    --app.state.dispatchDepth;
    if (!handled) return handled;
    return settled;
  }

  // Ends the effects (children killed, workers joined); a second call finds
  // nothing live. A replay keeps them for its final check.
  static Status stopFn(void* context, Runtime*) noexcept {
    auto& app = *static_cast<UiAppWithFeatures*>(context);
    if (!app.effects.core().replayMode) app.effects.deinit();
    return {};
  }

  static Status replayEntry(void* context, Runtime*, const ReplayItem* item) noexcept {
    auto& app = *static_cast<UiAppWithFeatures*>(context);
    const Status answer = replayFn(app.effects, *item);
    if (item->tag == ReplayTag::finish) app.effects.deinit();
    return answer;
  }

  // --- Runtime events.

  Status handleRuntimeEvent(Runtime& rt, const RuntimeEvent& e) noexcept {
    switch (e.kind) {
      case RuntimeEventKind::lifecycle:
        if (options.onLifecycle == nullptr) return {};
        return dispatchOpt(rt, options.onLifecycle(static_cast<uint32_t>(e.phase)));
      case RuntimeEventKind::appearance_changed:
        return onAppearance(rt, e.appearance);
      case RuntimeEventKind::command:
        if (options.onCommand == nullptr) return {};
        return dispatchOpt(rt, options.onCommand(e.command.name));
      case RuntimeEventKind::timer:
        return onTimer(rt, e.timer.timerId, e.timer.timestampNs);
      case RuntimeEventKind::effects_wake:
        return drainEffects(rt);
      case RuntimeEventKind::video:
        return onVideo(rt, e);
      case RuntimeEventKind::gpu_surface_frame:
        return onFrame(rt, e.gpuFrame);
      case RuntimeEventKind::gpu_surface_resized:
        return onResized(rt, e.gpuResized);
      case RuntimeEventKind::gpu_surface_input:
        return onSurfaceInput(rt, e.gpuInput);
      case RuntimeEventKind::canvas_widget_pointer:
      case RuntimeEventKind::canvas_widget_keyboard:
      case RuntimeEventKind::canvas_widget_scroll:
      case RuntimeEventKind::canvas_widget_file_drop:
      case RuntimeEventKind::canvas_widget_drag:
      case RuntimeEventKind::canvas_widget_context_menu:
      case RuntimeEventKind::canvas_widget_context_menu_shown:
      case RuntimeEventKind::canvas_widget_context_menu_dismissed:
      case RuntimeEventKind::canvas_widget_context_menu_request:
      case RuntimeEventKind::canvas_widget_dismiss:
      case RuntimeEventKind::canvas_widget_context_press:
      case RuntimeEventKind::canvas_widget_resize:
      case RuntimeEventKind::canvas_widget_change:
        return handleCanvasWidgetEvent(*this, rt, e);
      case RuntimeEventKind::window_closed:
        return onWindowClosed(rt, e.windowClosed.windowId);
      default:
        // Shortcuts, dropped files and audio without a loaded channel
        // produce nothing here yet.
        return {};
    }
  }

  // --- Dispatch and draining.

  Status dispatch(Runtime& rt, const Msg& msg) noexcept {
    bindEffectsChannel(effects, rt);
    preUpdate(rt, state.mainWindowId);
    callUpdate(msg);
    publishAudioState(rt);
    if (!state.firstFrameDone) return {};
    Status rebuilt = rebuild(rt, state.mainWindowId);
    if (rebuilt) rebuilt = rebuildWindowSlots(rt);
    return finishOutsideEvent(rt, rebuilt);
  }

  Status drainEffects(Runtime& rt) noexcept {
    if (!state.firstFrameDone || !effects.hasPending()) return {};
    bindEffectsChannel(effects, rt);
    preUpdate(rt, state.mainWindowId);
    effects.core().advanceDispatchGeneration();
    effects::DeliveryBounds bounds = effects.deliveryBounds();
    std::optional<Msg> msg;
    size_t taken = 0;
    for (;;) {
      effects.takeMsgWithin(msg, bounds);
      if (!msg) break;
      ++taken;
      callUpdate(*msg);
    }
    publishAudioState(rt);
    Status rebuilt{};
    if (taken > 0 || VideoPlayback::of(effects.core().videoRecord.state) != state.rememberedVideo) {
      rebuilt = rebuild(rt, state.mainWindowId);
      if (rebuilt) rebuilt = rebuildWindowSlots(rt);
    }
    return finishOutsideEvent(rt, rebuilt);
  }

  OptMsg chromeInsetsMsg(Runtime& rt, uint64_t windowId) noexcept {
    if (options.chromeInsetsFn == nullptr) return std::nullopt;
    const WindowChrome chrome = windowChromeOf(rt, windowId);
    if (state.chromeDelivered && sameChrome(chrome, state.chrome)) return std::nullopt;
    state.chrome = chrome;
    state.chromeDelivered = true;
    return options.chromeInsetsFn(chrome);
  }

  // --- Tokens.

  void effectiveTokens(tokens::DesignTokens& out) const noexcept {
    if (options.appTokens != nullptr) {
      options.appTokens(out, model);
    } else if (options.hasStaticTokens != 0) {
      out = options.staticTokens;
    } else {
      themeTokens(out, state.appearance, options.builtinPalette,
                  options.hasAccent != 0 ? std::optional<Color>(options.accent) : std::nullopt);
    }
    out.backingScale = state.backingScale;
  }

  // --- The main view.

  Status rebuild(Runtime& rt, uint64_t windowId) noexcept {
    preUpdate(rt, windowId);
    tokens::DesignTokens tokens;
    effectiveTokens(tokens);
    tokens.measurer = currentTextMeasurer(rt);
    state.rememberedVideo = VideoPlayback::of(effects.core().videoRecord.state);
    uint64_t parity = state.parity ^ 1;
    // A context menu still reads its labels from the arena the build would
    // take: build over the current tree instead.
    if (state.pin.pinned && !state.pin.forSlot && state.pin.parity == parity) parity = state.parity;
    const Rect viewport = mainViewport(rt, windowId, state.width, state.height, options.chromeInsetsFn != nullptr);
    if (state.currentVideo.present) {
      state.stagedVideo = state.currentVideo;
    } else {
      state.stagedVideo = {};
    }
    if (auto pass = buildLayoutPass(rt, windowId, viewport, tokens, parity); !pass) {
      return failRebuild(parity, pass.error());
    }
    // Content of a window-drag region that reaches under the window buttons
    // is laid out again around them.
    if (const auto reserved = windowControlsReservation(rt, windowId, options.canvasLabel, state.nodes(), tokens)) {
      tokens.windowControls = *reserved;
      if (auto pass = buildLayoutPass(rt, windowId, viewport, tokens, parity); !pass) {
        return failRebuild(parity, pass.error());
      }
    }
    launch_timing::lapOnce(launch_timing::LaunchStage::first_view_built);

    const std::string_view label = options.canvasLabel;
    if (options.chromeDisplayList != 0) {
      if (auto installed = installChromeDisplayList(rt, windowId, state.nodes(), tokens); !installed) {
        return failRebuild(parity, installed.error());
      }
    } else {
      const void* adopted = canvasWidgetLayoutAdoptions(rt, windowId, label);
      if (auto installed = canvas_widget_state::setCanvasWidgetLayout(rt, windowId, label, state.nodes()); !installed) {
        if (canvasWidgetLayoutAdoptions(rt, windowId, label) != adopted) state.mainTreeInstalled = false;
        return failRebuild(parity, installed.error());
      }
      state.mainTreeInstalled = false;
      if (state.firstFrameDone && !emitUnchanged(rt, windowId, label, tokens)) {
        if (auto emitted =
                canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(rt, windowId, label, tokens, {});
            !emitted) {
          return failRebuild(parity, emitted.error());
        }
      }
    }

    // Commit.
    state.tree = passTree_;
    state.treeValid = true;
    state.parity = parity;
    state.mainTreeInstalled = true;
    ++state.treeGeneration;
    ++state.rebuilds;
    refreshAfterInstall(rt);
    if (state.stagedVideo.present) {
      state.currentVideo = state.stagedVideo;
    } else {
      state.currentVideo = {};
    }
    forgetUnshownContextMenuFallback(state, label, state.tree);

    VORLIN_TRY(scheduleAnimations(rt, windowId));
    if (options.layoutTweensFn != nullptr) {
      LayoutTweenRequest tweens[kLayoutTweensPerRebuild];
      size_t n = options.layoutTweensFn(model, state.tree, tweens, kLayoutTweensPerRebuild);
      if (n > kLayoutTweensPerRebuild) n = kLayoutTweensPerRebuild;
      VORLIN_TRY(startLayoutTweens(rt, windowId, label, std::span(tweens, n)));
    }
    applyWebPanes(rt, windowId, state.nodes());
    applyStatusItem(rt);
    applyVideoDeclaration(rt);

    // A video state moved by the reconciliation builds the views once more.
    if (!state.videoGuard && VideoPlayback::of(effects.core().videoRecord.state) != state.rememberedVideo) {
      state.videoGuard = true;
      const Status again = rebuild(rt, windowId);
      state.videoGuard = false;
      return again;
    }

    applyWindows(rt);
    if (options.titleFn != nullptr) state.title.assignTruncated(options.titleFn(model));
    if (options.shellStateFn != nullptr) {
      state.shellState = options.shellStateFn(model);
      state.hasShellState = true;
    }
    return {};
  }

  // The install step of a rebuild with app-drawn chrome.
  Status installChromeDisplayList(Runtime& rt, uint64_t windowId, std::span<const WidgetLayoutNode> nodes,
                                  const tokens::DesignTokens& tokens) noexcept {
    return ui_app::installChromeDisplayList(*this, rt, windowId, options.chrome, nodes, tokens);
  }

  // The app's render animations after a main rebuild.
  Status scheduleAnimations(Runtime& rt, uint64_t windowId) noexcept {
    return ui_app::scheduleAnimations(*this, rt, windowId);
  }

  [[nodiscard]] std::optional<uint64_t> contextMenuFallbackTargetForLabel(std::string_view label) const noexcept {
    return ui_app::contextMenuFallbackTargetForLabel(state, label);
  }

  Result<bool> dispatchContextMenuFallbackItem(Runtime& rt, const ui::Tree& tree, uint64_t widgetId) noexcept {
    return ui_app::dispatchContextMenuFallbackItem(*this, rt, tree, widgetId);
  }

  // Moves and navigates the main window's web views as the app's panes
  // declare them, over `nodes` (the fresh layout in a rebuild, the layout
  // the canvas shows on a frame without one).
  void applyWebPanes(Runtime& rt, uint64_t windowId, std::span<const WidgetLayoutNode> nodes) noexcept {
    if (options.webPanesFn == nullptr) return;
    size_t n = options.webPanesFn(model, webPaneScratch_, kMaxWebPanes);
    if (n == 0) return;
    if (n > kMaxWebPanes) n = kMaxWebPanes;
    reconcileWebPanes(rt, webPanes, windowId, nodes, std::span<const WebPaneDeclaration>(webPaneScratch_, n));
  }

  // --- The declared video.

  void captureSlotVideoDeclaration(uint64_t windowKey, const VideoDeclarationCopy* declaration) noexcept {
    ui_app::captureSlotVideoDeclaration(videoDeclarations, windowKey, declaration);
  }

  void applyVideoDeclaration(Runtime& rt) noexcept {
    reconcileDeclaredVideo(videoDeclarations, state.currentVideo, effects.core(), rt);
  }

  void publishAudioState(Runtime& rt) noexcept { ui_app::publishAudioState(rt, effects.core()); }

  // The play/pause control: the effects' video state decides, then the
  // views show the new state.
  Status toggleVideoControl(Runtime& rt) noexcept {
    toggleVideoPlayback(videoDeclarations, effects.core());
    return rebuildVideoChrome(rt);
  }

  // Publishes the media state and builds the main view and every live
  // window again; the first error.
  Status rebuildVideoChrome(Runtime& rt) noexcept {
    publishAudioState(rt);
    if (!state.firstFrameDone) return {};
    const Status main = rebuild(rt, state.mainWindowId);
    const Status windows = rebuildWindowSlots(rt);
    return main ? windows : main;
  }

  // The video declaration the view of this canvas label was last built
  // with; none for an unknown label.
  [[nodiscard]] const VideoDeclarationCopy* videoDeclarationForLabel(std::string_view label) const noexcept {
    if (label == options.canvasLabel) return &state.currentVideo;
    const auto index = windowSlotByCanvasLabel(label);
    if (!index) return nullptr;
    return &slots[*index].capturedVideo;
  }

  // Asks the hook again after a rebuild; only what changed reaches the
  // platform. Nothing before the installation at the first frame.
  void applyStatusItem(Runtime& rt) noexcept {
    if (options.statusItem == nullptr || !state.statusInstalled) return;
    const StatusItemDeclaration d = options.statusItem(model, std::span(state.statusScratch));
    reconcileStatusItem(rt, state, d.title, d.items);
  }

  Status rebuildForRegisteredFonts(Runtime& rt) noexcept {
    if (state.firstFrameDone) {
      VORLIN_TRY(rebuild(rt, state.mainWindowId));
      VORLIN_TRY(rebuildWindowSlots(rt));
    }
    state.fontGenerationSeen = registeredFontGeneration(rt);
    return {};
  }

  // One build-and-layout pass into the arena of `parity`, at most two
  // iterations; the tree is kept for the commit.
  Status buildLayoutPass(Runtime& rt, uint64_t windowId, Rect viewport, const tokens::DesignTokens& tokens,
                         uint64_t parity) noexcept {
    VirtualWindowResolverRecord resolver;
    resolver.runtime = &rt;
    resolver.windowId = windowId;
    resolver.label = options.canvasLabel;
    resolver.defaultExtent = std::fabs(viewport.height);
    for (int iteration = 0; iteration < 2; ++iteration) {
      ui::Arena& arena = state.arenas[parity & 1];
      arena.reset();
      ui::Ui builder(arena);
      builder.videoPlayback = &effects.core().videoRecord.state;
      builder.contextMenuFallbackAnchor = contextMenuFallbackAnchorForLabel(state, options.canvasLabel);
      builder.windowResolver = {&resolver, [](void* r, uint64_t key) noexcept {
                                  return resolveVirtualWindow(static_cast<VirtualWindowResolverRecord*>(r), key);
                                }};
      builder.extentResolver = {&state, [](void* s, uint64_t key) noexcept {
                                  return virtualExtentResolve(*static_cast<UiAppState*>(s), key);
                                }};
      const uint64_t started = rt.frameProfile.startNs();
      const ui::Tree tree = VORLIN_TRY(
          buildTree(builder, options.view, options.elementView, tokens, options.canvasLabel, std::string_view{}));
      rt.frameProfile.recordSince(FrameProfileStage::rebuild, started);
      const uint64_t built = rt.frameProfile.startNs();
      const bool again =
          VORLIN_TRY(layoutPass(state, tree, builder, viewport, tokens, options.canvasLabel, iteration == 0));
      rt.frameProfile.recordSince(FrameProfileStage::layout, built);
      passTree_ = tree;
      ++passes;
      if (!again) return {};
      resolver.pending = state.nodes();
      resolver.hasPending = true;
    }
    return {};
  }

  // One view's tree: built of element nodes and finalised when the app gives
  // that hook (the open context menu of the canvas built into it), else
  // built by hand. A window view (a label given) is called with its label.
  template <class HandView, class ElementView>
  Result<ui::Tree> buildTree(ui::Ui& builder, HandView handView, ElementView elementView,
                             const tokens::DesignTokens& tokens, std::string_view canvasLabel,
                             std::string_view windowLabel) noexcept {
    const auto call = [&](auto fn, auto& root) noexcept -> Status {
      if constexpr (std::is_invocable_v<decltype(fn), decltype(root), ui::Ui&, const Model&, std::string_view>) {
        return fn(root, builder, model, windowLabel);
      } else {
        return fn(root, builder, model);
      }
    };
    if (elementView != nullptr) {
      builder.openMenuOwner =
          ::vorlin::runtime::ui_app::contextMenuFallbackTargetForLabel(state, canvasLabel).value_or(0);
      ui::ElementNode<Msg> root;
      VORLIN_TRY(call(elementView, root));
      return ui::finalizeWithTokens(builder, root, tokens);
    }
    Widget root;
    if (handView != nullptr) VORLIN_TRY(call(handView, root));
    return ui::finalizeHandBuilt(builder, root, tokens);
  }

  Status presentFrame(Runtime& rt, const platform::types::GpuSurfaceFrame& frame, std::string_view label,
                      bool firstFrame, Color clear) noexcept {
    return canvas_present::presentFrame(rt, presentBuffers, frame, label, firstFrame, clear);
  }

  // --- Hover messages (hover.hpp).

  // One settle step: whether it made progress.
  Result<bool> stepHoverMsgs(Runtime& rt) noexcept { return hover::step(*this, rt); }
  Status refreshHoverLeaveCaptures(Runtime& rt) noexcept { return hover::refresh(*this, rt); }
  [[nodiscard]] CaptureOutcome captureHoverLeave(uint8_t slot, const Msg& msg) noexcept {
    return hover::capture(*this, slot, msg);
  }
  [[nodiscard]] std::optional<uint8_t> claimHoverSlot() noexcept { return hover::claimSlot(*this); }
  void unwindHoverEnters(std::span<bool> added, size_t from) noexcept { hover::unwind(*this, added, from); }
  [[nodiscard]] const ui::Tree* hoverTreeFor(const Runtime& rt, uint64_t viewId,
                                             std::string_view label) const noexcept {
    return hover::treeFor(*this, rt, viewId, label);
  }
  [[nodiscard]] bool hoverTreeCurrentFor(const Runtime& rt, uint64_t viewId, std::string_view label) const noexcept {
    return hover::treeCurrentFor(*this, rt, viewId, label);
  }
  // The settle loop, as after an event that moved the pointer.
  Status settleHover(Runtime& rt) noexcept { return hoverSettle(rt); }

  Model model{};
  Fx effects;
  UiAppState state;
  WebPaneTable webPanes{};
  VideoDeclarationState videoDeclarations{};
  Options options;
  WidgetEventsOf<Msg> widgetEvents;  // the open context menu's copied items
  uint64_t passes = 0;               // build-and-layout iterations run, for tests and benchmarks
  HoverStateOf<Msg> hover;
  uint64_t hoverSteps = 0;  // settle steps run, for tests
  // The packet bytes and software pixels every canvas frame is presented
  // through.
  canvas_present::CanvasPresentBuffers presentBuffers;

 private:
  explicit UiAppWithFeatures(const Options& o) noexcept : options(o) {}

  WebPaneDeclaration webPaneScratch_[kMaxWebPanes]{};

  static bool settlesAfter(const RuntimeEvent& e) noexcept {
    using K = RuntimeEventKind;
    switch (e.kind) {
      case K::canvas_widget_pointer:
      case K::canvas_widget_scroll:
      case K::canvas_widget_file_drop:
      case K::canvas_widget_drag:
      case K::canvas_widget_context_menu_shown:
      case K::canvas_widget_context_menu_request:
      case K::canvas_widget_context_press:
      case K::canvas_widget_resize:
      case K::canvas_widget_change:
        return false;
      case K::canvas_widget_keyboard:
        return e.keyboard.applied;
      default:
        return true;
    }
  }

  // At most 64 steps while a step fails or progresses, the first error
  // kept; never nested.
  Status hoverSettle(Runtime& rt) noexcept {
    if (!state.firstFrameDone || state.settling) return {};
    state.settling = true;
    Status first{};
    for (uint32_t i = 0; i < kHoverSettleSteps; ++i) {
      ++hoverSteps;
      const Result<bool> step = stepHoverMsgs(rt);
      if (!step) {
        if (first) first = fail(step.error());
        continue;
      }
      if (!*step) break;
    }
    state.settling = false;
    return first;
  }

  // After a tree installation the captured leaves follow the new tree; a
  // failure is recorded, never returned.
  void refreshAfterInstall(Runtime& rt) noexcept {
    if (auto refreshed = refreshHoverLeaveCaptures(rt); !refreshed) {
      flow::recordDispatchErrorDetail(rt, "hover_leave_capture", refreshed.error(), {});
    }
  }

  // The end of a dispatch or drain: outside an event, the hover settle.
  Status finishOutsideEvent(Runtime& rt, Status rebuilt) noexcept {
    Status settled{};
    if (state.dispatchDepth == 0) settled = hoverSettle(rt);
    if (!rebuilt) return rebuilt;
    return settled;
  }

  Status dispatchOpt(Runtime& rt, const OptMsg& msg) noexcept {
    if (!msg) return {};
    return dispatch(rt, *msg);
  }

  void callUpdate(const Msg& msg) noexcept {
    if (options.update != nullptr) {
      options.update(model, msg, effects);
    } else if (options.updateNoEffects != nullptr) {
      options.updateNoEffects(model, msg);
    }
  }

  // The laid-out nodes the main canvas holds, handed to the model before it
  // changes.
  void preUpdate(Runtime& rt, uint64_t windowId) noexcept {
    if (options.preUpdateFn == nullptr || !state.treeValid) return;
    const std::string_view label = options.canvasLabel;
    if (label.empty() || label.size() > kLabelBytes) return;
    bool open = false;
    for (const auto& w : rt.windows) open = open || (w.id == windowId && w.open);
    if (!open) return;
    const auto index = canvas_frame::runtimeFindViewIndex(rt, windowId, label);
    if (!index || rt.views[*index].kind != platform::types::ViewKind::gpu_surface) return;
    options.preUpdateFn(model, rt.views[*index].widgets.layoutNodes.span());
  }

  // Whether the display-list emit after an install can be skipped: fixed
  // tokens whose measurer and scale the view already painted with.
  bool emitUnchanged(const Runtime& rt, uint64_t windowId, std::string_view label,
                     const tokens::DesignTokens& tokens) const noexcept {
    if (options.appTokens != nullptr || options.hasStaticTokens == 0) return false;
    const auto index = canvas_frame::runtimeFindViewIndex(rt, windowId, label);
    if (!index) return false;
    const auto& w = rt.views[*index].widgets;
    return w.emitTokens && w.emitTokens->measurer == tokens.measurer &&
           w.emitTokens->backingScale == tokens.backingScale;
  }

  Status failRebuild(uint64_t parity, ErrorName error) noexcept {
    // The build overwrote the current tree's arena: that tree is gone.
    if (parity == state.parity) state.treeValid = false;
    return fail(error);
  }

  Status emitMain(Runtime& rt) noexcept {
    tokens::DesignTokens tokens;
    effectiveTokens(tokens);
    tokens.measurer = currentTextMeasurer(rt);
    return canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(rt, state.mainWindowId, options.canvasLabel,
                                                                        tokens, {});
  }

  Status onAppearance(Runtime& rt, const platform::types::AppearancePayload& a) noexcept {
    const Appearance next{static_cast<uint8_t>(a.dark ? 1 : 0), static_cast<uint8_t>(a.reduceMotion ? 1 : 0),
                          static_cast<uint8_t>(a.increaseContrast ? 1 : 0)};
    const bool changed = next.dark != state.appearance.dark || next.reduceMotion != state.appearance.reduceMotion ||
                         next.increaseContrast != state.appearance.increaseContrast;
    state.appearance = next;
    if (options.onAppearance != nullptr) return dispatchOpt(rt, options.onAppearance(next));
    if (!changed || !state.firstFrameDone || options.appTokens != nullptr || options.hasStaticTokens != 0) return {};
    VORLIN_TRY(rebuild(rt, state.mainWindowId));
    if (options.chromeDisplayList == 0) VORLIN_TRY(emitMain(rt));
    return {};
  }

  Status onTimer(Runtime& rt, uint64_t id, uint64_t value) noexcept {
    switch (timerRoute(id)) {
      case TimerRoute::hold:
        return fireHold(*this, rt);
      case TimerRoute::effectSlot:
        if (auto m = effects.timerTick(static_cast<size_t>(id - kEffectTimerBase), value)) return dispatch(rt, *m);
        return {};
      case TimerRoute::app:
        if (options.onTimer == nullptr) return {};
        return dispatchOpt(rt, options.onTimer(id, value));
      default:
        return {};
    }
  }

  Status onVideo(Runtime& rt, const RuntimeEvent& e) noexcept {
    // An event of a retired load must not touch the current one.
    const auto& video = effects.core().videoRecord.state;
    if (!video.active || e.video.token != video.loadToken) {
      if (!state.firstFrameDone) return {};
      return rebuildVideoChrome(rt);
    }
    Status dispatched{};
    bool any = false;
    (void)handleRuntimeVideoEvent(effects, e, [&](Msg& m, Fx&) {
      any = true;
      dispatched = dispatch(rt, m);
    });
    if (any) return dispatched;
    // The video's own chrome follows its state once it is built.
    if (!state.firstFrameDone) return {};
    return rebuildVideoChrome(rt);
  }

  Status onResized(Runtime& rt, const platform::types::GpuSurfaceResizedPayload& r) noexcept {
    if (r.label != options.canvasLabel) {
      const auto index = windowSlotByCanvasLabel(r.label);
      if (!index) return {};
      WindowSlot& slot = slots[*index];
      slot.width = r.width;
      slot.height = r.height;
      slot.backingScale = backingScaleOf(r.scale);
      return slot.surfaceLive ? rebuildWindowSlot(rt, *index) : Status{};
    }
    state.width = r.width;
    state.height = r.height;
    state.backingScale = backingScaleOf(r.scale);
    if (!state.firstFrameDone) return {};
    if (auto m = chromeInsetsMsg(rt, r.windowId)) return dispatch(rt, *m);
    return rebuild(rt, r.windowId);
  }

  Status onSurfaceInput(Runtime& rt, const platform::types::GpuSurfaceInput& in) noexcept {
    using K = platform::types::GpuSurfaceInputKind;
    if ((in.kind == K::pinch_begin || in.kind == K::pinch_change || in.kind == K::pinch_end) &&
        options.onSurfaceGesture != nullptr) {
      const SurfaceGesture g{
          in.windowId,
          in.label,
          in.magnification,
          in.x,
          in.y,
          static_cast<uint8_t>(static_cast<uint8_t>(in.kind) - static_cast<uint8_t>(K::pinch_begin))};
      return dispatchOpt(rt, options.onSurfaceGesture(g));
    }
    if (in.kind == K::wheel && options.onWheel != nullptr) {
      const auto& m = in.modifiers;
      const WheelInput w{in.windowId, in.label,  in.deltaX, in.deltaY, in.x,   in.y,
                         m.primary,   m.command, m.control, m.option,  m.shift};
      return dispatchOpt(rt, options.onWheel(w));
    }
    return {};
  }

  Status onFrame(Runtime& rt, const platform::types::GpuSurfaceFrame& f) noexcept {
    if (f.label != options.canvasLabel) return onSlotFrame(rt, f);
    VORLIN_TRY(drainEffects(rt));
    state.mainWindowId = f.windowId;
    if (const auto index = canvas_frame::runtimeFindViewIndex(rt, f.windowId, f.label)) {
      state.mainCanvasViewId = rt.views[*index].creationNumber;
    }
    const float scale = backingScaleOf(f.scale);
    const bool first = !state.firstFrameDone;
    if (first) {
      VORLIN_TRY(startApp(rt, f, scale));
    } else if (std::fabs(state.backingScale - scale) > 0.001f) {
      state.backingScale = scale;
      VORLIN_TRY(rebuild(rt, state.mainWindowId));
    } else if (sizeDiffers(state.width, state.height, f.width, f.height)) {
      state.width = f.width;
      state.height = f.height;
      VORLIN_TRY(rebuild(rt, state.mainWindowId));
    } else if (registeredFontGeneration(rt) != state.fontGenerationSeen) {
      VORLIN_TRY(rebuildForRegisteredFonts(rt));
    } else if (options.webPanesFn != nullptr) {
      // Panes follow what the canvas shows, scrolling and animation included.
      if (const auto layout = canvas_widget_state::canvasWidgetLayout(rt, state.mainWindowId, options.canvasLabel)) {
        applyWebPanes(rt, state.mainWindowId, *layout);
      }
    }
    tokens::DesignTokens tokens;
    effectiveTokens(tokens);
    VORLIN_TRY(presentFrame(rt, f, options.canvasLabel, first, tokens.colors.slots[0]));
    if (first || options.onFrame == nullptr) return {};
    const auto index = canvas_frame::runtimeFindViewIndex(rt, state.mainWindowId, options.canvasLabel);
    if (!index || rt.views[*index].kind != platform::types::ViewKind::gpu_surface) return {};
    return dispatchOpt(rt, options.onFrame(model, view::RuntimeView::info(rt.views[*index])));
  }

  // The first frame of the main canvas starts the app; each step guards
  // itself, so a failing step is not repeated by the next frame.
  Status startApp(Runtime& rt, const platform::types::GpuSurfaceFrame& f, float scale) noexcept {
    state.width = f.width;
    state.height = f.height;
    state.backingScale = scale;
    if (!state.fontsDone) {
      // Set first: a refused face is reported once, never retried.
      state.fontsDone = true;
      VORLIN_TRY(registerDeclaredFonts(options.fonts, rt));
    }
    if (options.boot != nullptr && !state.booted) {
      state.booted = true;
      bindEffectsChannel(effects, rt);
      options.boot(model, effects);
      publishAudioState(rt);
      launch_timing::lapOnce(launch_timing::LaunchStage::init_fx_done);
    }
    // The chrome message goes straight to update: the first build follows.
    if (auto m = chromeInsetsMsg(rt, state.mainWindowId)) callUpdate(*m);
    // A first build that fails leaves no tree to show, but the start goes
    // on without it: nothing else would ever ask for another frame, and
    // boot's results, which drain only once the app has started, would
    // never arrive. The next rebuild that succeeds installs the tree and
    // asks for its frame. The build's error is still the frame's.
    const Status built = rebuild(rt, state.mainWindowId);
    if (built && options.chromeDisplayList == 0) VORLIN_TRY(emitMain(rt));
    state.firstFrameDone = true;
    state.fontGenerationSeen = registeredFontGeneration(rt);
    installStatusItemOnce(rt);
    return built;
  }

  void installStatusItemOnce(Runtime& rt) noexcept {
    if (options.hasStatusItem == 0 && options.statusItem == nullptr) return;
    if (state.statusAttempted) return;
    state.statusAttempted = true;
    StatusItemDeclaration d{options.statusTitle, options.statusMenu};
    std::string_view icon = options.statusIcon, tooltip = options.statusTooltip;
    if (options.statusItem != nullptr) {
      d = options.statusItem(model, std::span(state.statusScratch));
      if (options.hasStatusItem == 0) icon = tooltip = {};
    }
    if (auto installed = installStatusItem(rt, icon, d.title, tooltip, d.items); !installed) {
      Line<160> line;
      warn(line.text("status item install failed: ").text(errorNameText(installed.error())).view());
      return;
    }
    state.statusInstalled = true;
    state.titleHash = hashTrayTitle(d.title);
    state.menuHash = hashTrayMenu(d.items);
  }

 public:
  // --- Window slots.

  // The first slot in use whose canvas has this label.
  [[nodiscard]] std::optional<size_t> windowSlotByCanvasLabel(std::string_view label) const noexcept {
    for (size_t i = 0; i < slotCount; ++i) {
      if (slots[i].canvasLabel.view() == label) return i;
    }
    return std::nullopt;
  }

  // The current tree of the canvas with this label: the main tree for the
  // main canvas's label (never a slot's, even when the main tree is not
  // valid), else a slot's valid tree.
  [[nodiscard]] const ui::Tree* treeForViewLabel(std::string_view label) const noexcept {
    if (label == options.canvasLabel) return state.treeValid ? &state.tree : nullptr;
    const auto index = windowSlotByCanvasLabel(label);
    if (!index || !slots[*index].treeValid) return nullptr;
    return &slots[*index].tree;
  }

  void slotEffectiveTokens(const WindowSlot& slot, tokens::DesignTokens& out) const noexcept {
    effectiveTokens(out);
    out.backingScale = slot.backingScale;
  }

  Status rebuildWindowSlots(Runtime& rt) noexcept {
    // Every live slot is built even after one fails; the first error wins.
    Status first{};
    for (size_t i = 0; i < slotCount; ++i) {
      if (!slots[i].surfaceLive) continue;
      const Status rebuilt = rebuildWindowSlot(rt, i);
      if (first && !rebuilt) first = rebuilt;
    }
    return first;
  }

  Status rebuildWindowSlot(Runtime& rt, size_t index) noexcept {
    if ((options.windowView == nullptr && options.elementWindowView == nullptr) || index >= slotCount) return {};
    WindowSlot& slot = slots[index];
    tokens::DesignTokens tokens;
    slotEffectiveTokens(slot, tokens);
    tokens.measurer = currentTextMeasurer(rt);
    uint64_t parity = slot.parity ^ 1;
    // A context menu still reads its labels from the arena the build would
    // take: build over the current tree instead.
    if (state.pin.pinned && state.pin.forSlot && state.pin.parity == parity && state.pin.windowId == slot.windowId) {
      parity = slot.parity;
    }
    const Rect viewport = mainViewport(rt, slot.windowId, slot.width, slot.height, false);
    if (auto pass = buildWindowSlotPass(slot, viewport, tokens, parity); !pass) {
      return failSlotRebuild(slot, parity, pass.error());
    }
    const std::string_view label = slot.canvasLabel.view();
    if (const auto reserved = windowControlsReservation(rt, slot.windowId, label, state.nodes(), tokens)) {
      tokens.windowControls = *reserved;
      if (auto pass = buildWindowSlotPass(slot, viewport, tokens, parity); !pass) {
        return failSlotRebuild(slot, parity, pass.error());
      }
    }
    const void* adopted = canvasWidgetLayoutAdoptions(rt, slot.windowId, label);
    if (auto installed = canvas_widget_state::setCanvasWidgetLayout(rt, slot.windowId, label, state.nodes());
        !installed) {
      if (canvasWidgetLayoutAdoptions(rt, slot.windowId, label) != adopted) slot.installed = false;
      return failSlotRebuild(slot, parity, installed.error());
    }
    slot.installed = false;
    if (slot.surfaceLive && !emitUnchanged(rt, slot.windowId, label, tokens)) {
      if (auto emitted =
              canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(rt, slot.windowId, label, tokens, {});
          !emitted) {
        return failSlotRebuild(slot, parity, emitted.error());
      }
    }
    slot.tree = slotPassTree_;
    slot.treeValid = true;
    slot.parity = parity;
    slot.installed = true;
    ++state.treeGeneration;
    refreshAfterInstall(rt);
    forgetUnshownContextMenuFallback(state, label, slot.tree);

    captureSlotVideoDeclaration(slot.windowId, slot.capturedVideo.present ? &slot.capturedVideo : nullptr);
    const VideoPlayback before = VideoPlayback::of(effects.core().videoRecord.state);
    applyVideoDeclaration(rt);
    // A video state moved by the reconciliation builds this window once more.
    if (state.videoGuard || VideoPlayback::of(effects.core().videoRecord.state) == before) return {};
    state.videoGuard = true;
    const Status again = rebuildWindowSlot(rt, index);
    state.videoGuard = false;
    return again;
  }

  // One build-and-layout pass of a slot into its arena of `parity`; the
  // tree is kept for the commit. Slots measure no virtual lists.
  Status buildWindowSlotPass(WindowSlot& slot, Rect viewport, const tokens::DesignTokens& tokens,
                             uint64_t parity) noexcept {
    ui::Arena& arena = slotArenas_[slot.arenaSet][parity & 1];
    arena.reset();
    ui::Ui builder(arena);
    builder.videoPlayback = &effects.core().videoRecord.state;
    builder.contextMenuFallbackAnchor = contextMenuFallbackAnchorForLabel(state, slot.canvasLabel.view());
    const ui::Tree tree = VORLIN_TRY(buildTree(builder, options.windowView, options.elementWindowView, tokens,
                                               slot.canvasLabel.view(), slot.windowLabel.view()));
    VORLIN_TRY(slotLayoutPass(state, tree, builder, viewport, tokens, slot.windowLabel.view(), slot.canvasLabel.view(),
                              slot.capturedVideo));
    slotPassTree_ = tree;
    ++passes;
    return {};
  }

  // Makes the slots and the runtime's windows match the app's declarations:
  // windows no longer declared close, new ones open, the others stay. Every
  // problem is one warning line; nothing fails the rebuild.
  void applyWindows(Runtime& rt) noexcept {
    if (options.windowsFn == nullptr) return;
    auto declared = options.windowsFn(model, std::span(windowScratch_));
    if (declared.size() > kMaxWindowSlots) {
      warnWindowBudget(declared.size());
      declared = declared.first(kMaxWindowSlots);
    }
    for (size_t i = 0; i < slotCount;) {
      bool stays = false;
      for (const auto& d : declared) stays = stays || d.label == slots[i].windowLabel.view();
      if (stays) {
        ++i;
        continue;
      }
      const uint64_t windowId = slots[i].windowId;
      unpinSlotWindow(windowId);
      captureSlotVideoDeclaration(windowId, nullptr);
      applyVideoDeclaration(rt);
      removeSlotAt(i);
      closeDeclaredWindow(rt, windowId);
    }
    for (const auto& d : declared) {
      bool existing = false;
      for (size_t i = 0; i < slotCount && !existing; ++i) {
        if (slots[i].windowLabel.view() != d.label) continue;
        // A live window only takes the new close message.
        slots[i].onClose = d.onClose;
        existing = true;
      }
      if (existing) continue;
      std::string_view bound[kMaxWindowSlots + 1];
      size_t boundCount = 0;
      bound[boundCount++] = options.canvasLabel;
      for (size_t i = 0; i < slotCount; ++i) bound[boundCount++] = slots[i].canvasLabel.view();
      if (!declarationAcceptable(d, std::span(bound, boundCount))) continue;
      if (slotCount == kMaxWindowSlots) continue;
      const auto windowId = createDeclaredWindow(rt, options.scene, d);
      if (!windowId) continue;
      WindowSlot& slot = slots[slotCount];
      slot = WindowSlot{};
      (void)slot.windowLabel.assign(d.label);
      (void)slot.canvasLabel.assign(d.canvasLabel);
      slot.windowId = *windowId;
      slot.onClose = d.onClose;
      slot.transparent = d.transparent;
      slot.width = d.width;
      slot.height = d.height;
      slot.backingScale = state.backingScale;
      slot.arenaSet = freeArenaSet();
      ++slotCount;
    }
  }

 private:
  Status failSlotRebuild(WindowSlot& slot, uint64_t parity, ErrorName error) noexcept {
    // The build overwrote the current tree's arena: that tree is gone.
    if (parity == slot.parity) slot.treeValid = false;
    return fail(error);
  }

  // The slot arena pair no slot in use builds in.
  uint8_t freeArenaSet() const noexcept {
    for (uint8_t set = 0; set < kMaxWindowSlots; ++set) {
      bool used = false;
      for (size_t i = 0; i < slotCount; ++i) used = used || slots[i].arenaSet == set;
      if (!used) return set;
    }
    return 0;
  }

  // The last slot moves into the place; the removed slot's arenas give
  // their buffers back.
  void removeSlotAt(size_t index) noexcept {
    if (index >= slotCount) return;
    const uint8_t set = slots[index].arenaSet;
    slots[index] = slots[slotCount - 1];
    slots[slotCount - 1] = WindowSlot{};
    --slotCount;
    slotArenas_[set][0].release();
    slotArenas_[set][1].release();
  }

  // A context menu open over the tree of a window that goes away ends.
  void unpinSlotWindow(uint64_t windowId) noexcept {
    if (state.pin.pinned && state.pin.forSlot && state.pin.windowId == windowId) widgetEvents.closeMenu(state);
  }

  Status onSlotFrame(Runtime& rt, const platform::types::GpuSurfaceFrame& f) noexcept {
    const auto index = windowSlotByCanvasLabel(f.label);
    if (!index) return {};
    WindowSlot& slot = slots[*index];
    slot.windowId = f.windowId;
    // Read now: a font rebuild below reconciles the windows, which may move
    // another slot into this place.
    const bool transparent = slot.transparent;
    const float scale = backingScaleOf(f.scale);
    const bool first = !slot.surfaceLive;
    if (first) {
      slot.width = f.width;
      slot.height = f.height;
      slot.backingScale = scale;
      VORLIN_TRY(rebuildWindowSlot(rt, *index));
      tokens::DesignTokens tokens;
      slotEffectiveTokens(slot, tokens);
      tokens.measurer = currentTextMeasurer(rt);
      VORLIN_TRY(canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(rt, slot.windowId,
                                                                              slot.canvasLabel.view(), tokens, {}));
      slot.surfaceLive = true;
    } else if (std::fabs(slot.backingScale - scale) > 0.001f) {
      slot.backingScale = scale;
      VORLIN_TRY(rebuildWindowSlot(rt, *index));
    } else if (sizeDiffers(slot.width, slot.height, f.width, f.height)) {
      slot.width = f.width;
      slot.height = f.height;
      VORLIN_TRY(rebuildWindowSlot(rt, *index));
    } else if (registeredFontGeneration(rt) != state.fontGenerationSeen) {
      VORLIN_TRY(rebuildForRegisteredFonts(rt));
    }
    tokens::DesignTokens tokens;
    effectiveTokens(tokens);
    Color clear = tokens.colors.slots[0];
    // A transparent window shows what is behind it wherever its tree paints nothing.
    if (transparent) clear.a = 0;
    return presentFrame(rt, f, f.label, first, clear);
  }

  Status onWindowClosed(Runtime& rt, uint64_t windowId) noexcept {
    for (size_t i = 0; i < slotCount; ++i) {
      if (slots[i].windowId != windowId) continue;
      captureSlotVideoDeclaration(windowId, nullptr);
      applyVideoDeclaration(rt);
      unpinSlotWindow(windowId);
      const OptMsg onClose = slots[i].onClose;
      removeSlotAt(i);
      if (onClose) return dispatch(rt, *onClose);
      return {};
    }
    return {};
  }

 public:
  WindowSlot slots[kMaxWindowSlots]{};
  size_t slotCount = 0;

 private:
  ui::Arena slotArenas_[kMaxWindowSlots][2];
  WindowDeclarationOf<Msg> windowScratch_[kMaxWindowSlots]{};
  ui::Tree slotPassTree_{};
  ui::Tree passTree_{};
};

}  // namespace vorlin::runtime::ui_app
