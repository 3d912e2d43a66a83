#include "vorlin/app/effects.hpp"

#include "vorlin/app/support.hpp"
#include "vorlin/journal/recorder.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/media_surface.hpp"

namespace vorlin::runtime::ui_app {

void bindEffectsChannel(effects::EffectsCore& fx, Runtime& runtime) noexcept {
  fx.bindServices(&runtime.options.platform.services);
  // A recorded session journals every delivered result with its events.
  if (runtime.options.recorder != nullptr) {
    fx.bindRecorder(runtime.options.recorder, &session_record::SessionRecorder::recordEffectErased);
  }
  // The app's update registers the images its canvases draw.
  fx.bindCanvasImages(canvas_images::RuntimeCanvasImages::canvasImageRegistryBinding(runtime));
  // Video loads bind their frames to the runtime's media surfaces.
  fx.bindMediaSurfaces({&runtime, &media_surface::bindingProviderAcquire, &media_surface::bindingProviderRelease});
  if (!fx.hasEnvironment() && runtime.options.childEnvironmentPresent)
    fx.bindEnvironment(runtime.options.childEnvironment);
  // The app's window and quit requests reach the runtime's windows.
  if (!fx.hasWindowBinding()) {
    fx.bindWindows({&runtime,
                    [](void* rt, std::string_view label) noexcept {
                      return effectsShowWindowByLabel(*static_cast<Runtime*>(rt), label);
                    },
                    [](void* rt, std::string_view label) noexcept {
                      return effectsMinimizeWindowByLabel(*static_cast<Runtime*>(rt), label);
                    },
                    [](void* rt, std::string_view label) noexcept {
                      return effectsCloseWindowByLabel(*static_cast<Runtime*>(rt), label);
                    },
                    [](void* rt) noexcept { return effectsQuitApp(*static_cast<Runtime*>(rt)); }});
  }
}

Status replayFn(effects::EffectsCore& fx, const ReplayItem& item) noexcept {
  switch (item.tag) {
    case ReplayTag::begin:
      fx.beginReplay();
      return {};
    case ReplayTag::effect_result:
      return fx.feedReplayResult(item.result);
    default:
      return fx.finishReplay();
  }
}

}  // namespace vorlin::runtime::ui_app
