// The script app's shell declarations as the loop's hooks take them: web
// panes, render animations, chrome and the video control. The parsed lines
// live in the model's applied declarations (script_app.hpp); each hook below
// turns them into the loop's records.
#include "script_app.hpp"

namespace vorlin::tools::uiapp_script {

void installShellHooks(ScriptApp::Options&) {
  // Panes (`webPanesFn`), animations (`animationsFn`) and chrome (`chrome`,
  // `chromeDisplayList`) are declared here once the loop takes them.
}

Status toggleVideo(ScriptApp&, runtime::Runtime&) { return {}; }

}  // namespace vorlin::tools::uiapp_script
