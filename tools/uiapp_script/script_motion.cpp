// The script app's chrome and render animations. A `chrome B A N [max]`
// line makes the chrome hook draw N rectangles of 10 × 10 points on a grid
// from (100, 100), 20 points apart and 30 to a row, chrome command n (from
// 1) carrying object id 100000 + n; the loop splits them as B under and A
// over the tree (B an upper bound with `max`). An `anim OBJ` line animates
// object OBJ, with its from and to transforms and, with `rot=CX,CY`, a
// clockwise turn about that centre.
#include "script_app.hpp"

namespace vorlin::tools::uiapp_script {

namespace {

namespace ua = runtime::ui_app;

commands::Affine affineOf(const std::vector<float>& v) { return {v[0], v[1], v[2], v[3], v[4], v[5]}; }

Status scriptChrome(const ScriptModel& m, ua::ChromeCommandList& list, ua::SurfaceSize, const tokens::DesignTokens&,
                    std::span<const WidgetLayoutNode>) {
  const uint64_t count = m.applied.chrome ? m.applied.chrome->count : 0;
  for (uint64_t n = 1; n <= count; ++n) {
    commands::FillRect f{};
    f.objectId = kChromeObjectBase + n;
    f.paint = commands::Paint::ofColor({0.1f, 0.2f, 0.3f, 1});
    f.rect = {100 + 20 * static_cast<float>((n - 1) % 30), 100 + 20 * static_cast<float>((n - 1) / 30 % 30), 10, 10};
    VORLIN_TRY(list.append(commands::CanvasCommand::of(f)));
  }
  return {};
}

size_t scriptAnimations(const ScriptModel& m, const ui::Tree&, uint64_t, ua::RenderAnimation* out, size_t capacity) {
  const auto& anims = m.applied.anims;
  for (size_t i = 0; i < anims.size() && i < capacity; ++i) {
    ua::RenderAnimation a;
    a.objectId = anims[i].object;
    a.durationMs = 250;
    if (anims[i].from) {
      a.hasFrom = true;
      a.from = affineOf(*anims[i].from);
    }
    if (anims[i].to) {
      a.hasTo = true;
      a.to = affineOf(*anims[i].to);
    }
    if (anims[i].rotation) {
      a.rotateClockwise = true;
      a.rotationCenter = {(*anims[i].rotation)[0], (*anims[i].rotation)[1]};
    }
    out[i] = a;
  }
  // More lines than the buffer holds are answered as they are: the loop
  // refuses the list.
  return anims.size();
}

}  // namespace

void installMotionHooks(ScriptApp::Options& options) {
  options.animationsFn = &scriptAnimations;
  options.chrome.chromeFn = &scriptChrome;
}

void applyChromeLine(ScriptApp& app) {
  const auto& chrome = app.model.applied.chrome;
  if (!chrome) return;
  app.options.chromeDisplayList = 1;
  app.options.chrome.beforeCount = chrome->before;
  app.options.chrome.afterCount = chrome->after;
  app.options.chrome.beforeCountIsMax = chrome->max ? 1 : 0;
}

}  // namespace vorlin::tools::uiapp_script
