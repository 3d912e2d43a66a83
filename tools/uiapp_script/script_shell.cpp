// The script app's shell declarations as the loop's hooks take them: web
// panes, render animations and chrome. The parsed lines live in the model's
// applied declarations (script_app.hpp); each hook below turns them into the
// loop's records.
#include "script_app.hpp"

namespace vorlin::tools::uiapp_script {

namespace {

// The applied `pane` lines, in order; the loop takes at most the first four.
size_t scriptPanes(const ScriptModel& m, runtime::ui_app::WebPaneDeclaration* out, size_t capacity) {
  size_t n = 0;
  for (const PaneLine& p : m.applied.panes) {
    if (n == capacity) break;
    runtime::ui_app::WebPaneDeclaration& d = out[n++];
    d = {};
    d.label = p.label;
    if (p.region) d.regionLabel = *p.region;
    if (p.url) d.url = *p.url;
    d.reloadToken = p.token.value_or(0);
    d.x = p.frame[0];
    d.y = p.frame[1];
    d.width = p.frame[2];
    d.height = p.frame[3];
  }
  return m.applied.panes.size();
}

}  // namespace

void installShellHooks(ScriptApp::Options& options) {
  installMotionHooks(options);
  options.webPanesFn = &scriptPanes;
}

}  // namespace vorlin::tools::uiapp_script
