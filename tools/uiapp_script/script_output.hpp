#pragma once
// What the script tool prints besides the app's messages: the platform
// calls of the shell reconciliation (view updates, the web panes' updates,
// the video calls, surface frame requests, drag regions, cursors, context
// menus and accessibility publications), each as "call NAME ARGS", and the runtime's
// damage rectangles as "damage X Y W H".
#include <string>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view.hpp"

namespace vorlin::tools::uiapp_script {

// One output line on standard output, written at once: warnings of the loop
// go to the same stream (standard error is joined to it) in their order.
void emitLine(std::string_view line);

// Wraps the recorded slots of `services`: each call writes its line, then
// goes to the slot it replaced. Only filled slots are wrapped, except
// `updateWidgetAccessibility`, which the tool answers itself (success for
// at most 64 records) and keeps for printAccessibility.
void recordPlatformCalls(platform::types::PlatformServices& services);

// The records each canvas view last published, one line per record:
// "record LABEL ID parent=P|none role=N label=HEX [text=HEX] [value=F]
// [sel=A,B] bounds=X,Y,W,H states=A,B|- actions=A,B|-".
void printAccessibility();

// The object animations of `view`, one line per entry in list order:
// "anim OBJ start=NS dur=MS repeat=R curve=C [opacity=FROM,TO]
// [turn=CX,CY] [move]", then one "region OBJ X,Y,W,H" per region, one
// "sample OBJ [opacity=F] [transform=A,B,C,D,TX,TY]" per state the last
// frame sampled, and "anims count=N caret=OBJ|none ambient=OBJ,...|-": the
// list's length and the entries the view keeps itself. `brief` prints the
// last line alone.
void printObjectAnimations(const runtime::view::RuntimeView& view, bool brief);

// The web panes' observer: one "call updateView LABEL [frame X Y W H]
// [url U]" line per update the loop sends for a pane (the runtime turns it
// into the web view's own platform calls, which are not printed).
void printPaneUpdate(void* context, std::string_view label, const runtime::view::ViewUpdate& update) noexcept;

// Writes the runtime's damage rectangles as lines and empties the list.
void takeDamage(runtime::Runtime& rt);

// A number as the tool prints it: shortest form that reads back the same.
[[nodiscard]] std::string numberText(double v);

}  // namespace vorlin::tools::uiapp_script
