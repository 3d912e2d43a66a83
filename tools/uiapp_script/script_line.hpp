#pragma once
// One line of a uiapp script, read into a record. The grammar, one command
// per line (words separated by blanks; blank lines and lines starting with
// '#' are skipped):
//   el ID [in PARENT] [enter=TEXT] [leave=TEXT] [kind=NAME] [text=HEX]
//      [value=F] [tween=MS] [easing=0..3] [opening=F] [delay=MS]
//      [anchored] [hidden] [disabled] [height=F] [width=F] [x=F] [y=F]
//      [id=N] [repeat=N] [label=HEX] [role=NAME] [opacity=F]
//      [transform=TX,TY|A,B,C,D,TX,TY] [scroll-x=F] [axes=0..2]
//      [autofocus] [drag] [lines] [modal] [selected] [menu=ITEM,...]
//      [hoverable] [press] [command=NAME] [bars=N|line=N]
//   rm ID
//   chain main|SLOT ID...
//   slot N | close N
//   pane LABEL X Y W H [region=L] [url=U] [token=N] | nopane LABEL
//   video main|SLOT SRC [loop] [muted] [autoplay] | novideo main|SLOT
//   anim OBJ [from=A,B,C,D,E,F] [to=A,B,C,D,E,F] [rot=CX,CY]
//   chrome BEFORE AFTER N [max]
//   rebuild | frame | toggle
//   clock +MS | reduce-motion on|off
//   spinner dots=N|off [period=MS] [min=F]
//   show ID | snapshot | view | pointer | textsel | a11y | anims [brief]
//   install LABEL [extra=N] | without SLOT
//   action ID NAME [text=HEX] [range=A,B] [view=LABEL]
//   edit ID EVENT... | undo ID | redo ID | history
//   tip hover ID X Y | tip press | tip gone | tip focus ID | tip reset
//   control toggle ID | control slider ID X | control press ID
//   scroll ID DY [DX]
//   control split ID FRACTION
//   select ID ANCHOR FOCUS | pick ITEM
//   input LINE  (any input line of VORLIN_STANDIN_INPUT)
//   events on|off | batch | clocks | focus
//   stop-on-error on|off | fail EVENT|none | stamp on|off
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::tools::uiapp_script {

enum class LineKind : uint8_t {
  skip,
  el,
  rm,
  chain,
  slot,
  close,
  pane,
  nopane,
  video,
  novideo,
  anim,
  chrome,
  rebuild,
  frame,
  toggle,
  clock,
  reduceMotion,
  spinner,
  show,
  snapshot,
  view,
  pointer,
  textsel,
  a11y,
  anims,
  install,
  without,
  action,
  edit,
  undo,
  redo,
  history,
  tip,
  control,
  scroll,
  input,
  events,
  batch,
  clocks,
  focus,
  stopOnError,
  stamp,
  fail,
  select,
  pick,
};

// A view of the script: the main canvas (slot 0) or a window slot 1..4.
inline constexpr uint32_t kMainView = 0;
inline constexpr uint32_t kMaxScriptSlots = 4;

// One declared context-menu item of an element.
struct MenuEntryLine {
  std::string label;
  bool enabled = true, separator = false;
};

// What an `el` line says of its widget beyond a column; absent options
// keep the column's defaults.
struct ElementOptions {
  std::optional<std::string> enter, leave;  // hover messages
  std::optional<WidgetKind> kind;
  std::optional<std::string> text;  // decoded from hex
  std::optional<float> value, opening, height, width, x, y, opacity, scrollX;
  std::optional<uint32_t> tweenMs;
  std::optional<uint8_t> easing;
  std::optional<int32_t> delayMs;
  // The widget's id when it is not the element's own (0: not addressable).
  std::optional<uint64_t> widgetId;
  // How many siblings the line stands for (ids counted up from the first).
  uint32_t repeat = 1;
  std::optional<std::string> label;  // the semantics label, decoded from hex
  std::optional<WidgetRole> role;
  std::optional<std::vector<float>> transform;  // a, b, c, d, tx, ty
  std::optional<uint8_t> axes;
  std::optional<uint16_t> level;                   // a tree row's level
  // A static text's text group and where its text starts in the group's
  // joined text.
  std::optional<std::pair<uint64_t, uint64_t>> group;
  std::optional<std::vector<MenuEntryLine>> menu;  // declared context-menu items
  bool anchored = false, hidden = false, disabled = false;
  bool autofocus = false, drag = false, lines = false, modal = false, selected = false, expanded = false;
  bool virtualList = false;  // a virtual list (a scroll container) without items
  bool elastic = false;      // a scroll container that rubber-bands past its ends
  bool hoverable = false, press = false;
  std::optional<std::string> command;  // the command a click sends
  // A chart's one series of this many samples, bars or a line.
  std::optional<uint32_t> samples;
  bool bars = false;
  // The series as the built tree points at it.
  mutable ChartSeries series{};
};

struct ScriptLine {
  LineKind kind = LineKind::skip;
  uint64_t id = 0;            // el, rm: the element; anim: the object id
  uint64_t parent = 0;        // el: 0 for the root
  ElementOptions el;          // el
  uint32_t view = kMainView;  // chain, slot, close, video, novideo
  std::vector<uint64_t> ids;  // chain
  std::string label;          // pane, nopane; video: the source
  float frame[4]{};           // pane
  std::optional<std::string> region, url;
  std::optional<uint64_t> token;
  bool loop = false, muted = false, autoplay = false;  // video
  std::optional<std::vector<float>> from, to;          // anim: six numbers each
  std::optional<std::vector<float>> rotation;          // anim: two numbers
  uint64_t before = 0, after = 0, count = 0;           // chrome; install: the extra nodes
  bool max = false;
  std::vector<std::string> words;  // edit: the event's words
  std::string input;               // input: the input line as written
  float point[2]{};                // tip hover: the pointer
  uint64_t clockMs = 0;            // clock: how far the script's clock moves on
  bool on = false;                 // reduce-motion; spinner: dots; anims: brief
  // spinner: the dot count (with `on`), the period and the dots' least
  // opacity, each kept as the theme has it when absent.
  int32_t dotCount = 0;
  std::optional<uint32_t> periodMs;
  std::optional<float> minOpacity;
  // action: the action, its text, its selection range and the view it goes
  // to.
  runtime::canvas_widget_state::CanvasWidgetAccessibilityAction action{};
  std::optional<std::string> actionText;
  std::optional<std::pair<uint64_t, uint64_t>> range;
  std::string target{"console"};
};

// The line read, or none when it does not follow the grammar.
[[nodiscard]] std::optional<ScriptLine> parseScriptLine(std::string_view line);

}  // namespace vorlin::tools::uiapp_script
