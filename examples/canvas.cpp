// The display list and its text engine from the command line.
//
//   vorlin-canvas text [options] TEXT
//
// builds one draw_text command (font 1, size 13, origin 0,0 unless given),
// lays it out and prints one line per layout line,
//
//   line <text_start> <text_len> <x> <y> <w> <h> <baseline> <ellipsis_width> <visible_len|->
//
// then `key <16 hex digits>` (the plan's layout key) and `bounds <x> <y> <w>
// <h>` (the command's bounds; `bounds -` when it has none). The command
// carries layout options exactly when one of --max-width, --line-height,
// --wrap, --align or --overflow is given; the others are then 0, none,
// start and ellipsis. --measurer none (the default) lays out with the
// estimates of the built-in faces; --measurer platform measures through a
// platform's text services: the headless platform's (--platform headless,
// the default) or the stand-in host's (--platform host). Numbers print in
// the shortest decimal form that reads back as the same f32. Bad arguments
// exit 2 with the usage on standard error; `vorlin-canvas --help` prints the
// usage on standard output and exits 0.
//
//   vorlin-canvas layout [options] TREE.json W H
//
// reads a widget tree from a JSON file (see examples/support/widget_json.hpp),
// lays its root out at (0, 0, W, H) with the standard light theme and prints one
// line per laid-out node, in the layout's pre-order,
//
//   <index> <depth> <parent|-> <kind> <id> <x> <y> <w> <h>
//
// --scale sets the backing scale, --density the density (compact, regular or
// comfortable), and --tab-style, --tab-fill and --attached-groups turn those
// theme switches on. Text is measured with the built-in faces' estimates. A
// refused tree (or a file that is not a readable regular file) exits 2 with
// the reason on standard error; a failed layout exits 1 naming its error.
// The tree commands below take the same options and report refusals and
// failures the same way ("<step> failed: <error>", exit 1).
//
//   vorlin-canvas paint [options] [--hover ID [--hover-point X,Y]] [--press ID]
//                       [--focus ID [--focus-visible]] [--view-focused]
//                       [--tokens FILE] TREE.json W H
//
// lays the tree out and paints it into a list of 2048 commands (fewer with
// --capacity N), with a
// render state in which the given ids are hovered, pressed and focused
// (--focus-visible makes the focused id the focus-visible one too), the
// pointer is at the --hover-point (a hovered chart then shows its detail
// there), the view is focused with --view-focused, and nothing else is
// present; one line per command,
//
//   <index> <kind> <object id> <x> <y> <w> <h>     (bounds `-` when none)
//
// a draw_text line followed by its text in double quotes (escaped as
// semantics labels are, a quote as \"). --tokens lays the design-token
// fields a JSON file names over the theme (see
// examples/support/tokens_json.hpp); a refused file exits 2.
//
//   vorlin-canvas diff [options] OLD.json NEW.json W H
//
// paints both trees with no interaction and diffs the new list against the
// old one; one line per entry,
//
//   <added|removed|changed|full> <id|-> <old index|-> <new index|-> <x> <y> <w> <h>|-
//
//   vorlin-canvas semantics [options] TREE.json W H
//
// prints the accessibility entries, one line each: `<id> <role> <parent
// id|-> <label>`, the label with backslashes and control bytes
// escaped (\\, \n, \t, \xHH) so that each entry stays on its line.
//
//   vorlin-canvas hit [options] TREE.json W H X Y
//
// prints the id of the widget a press at (X, Y) lands on, or `-`.
//
//   vorlin-canvas geometry [layout options] [--tokens FILE] [--point X,Y] TREE.json [W H]
//
// lays the tree out as paint does, at 800 × 600 unless W H are given, and
// prints one line per text input: its inset, clip, scroll limits, caret and
// range bounds, and with --point the caret hit there (the line is described
// in canvas_geometry.hpp).
//
//   vorlin-canvas dirty [layout options] [--tokens FILE] TREE.json W H A B
//
// lays the tree out as paint does and prints `dirty <x> <y> <w> <h>`, the
// area that differs between painting it under render state A and under
// render state B, or `dirty none`. A and B are one argument each holding
// paint's state flags separated by blanks (e.g. "--hover 5 --focus 3
// --focus-visible --view-focused"; an empty argument is no state); the
// options go before the tree, since the states start with "--" too. With
// --batch FILE in place of A and B, prints one line per line of FILE,
// `A<TAB>B`, over one layout.
//
//   vorlin-canvas render [options] [--hover ID [--hover-point X,Y]] [--press ID]
//                        [--focus ID [--focus-visible]] [--view-focused]
//                        [--tokens FILE] [--clear R,G,B,A] [--list] [--plain] TREE.json W H OUT.png
//
// lays out and paints the tree as paint does, stores the list in a canvas
// view, plans it into one pass and draws that pass with the software
// renderer on a ceil(W·S) × ceil(H·S) surface (S the --scale, 1 when not
// given; it is both the pass scale and the layout's backing scale), the
// whole surface first cleared to the --clear colour (0..1 components,
// default opaque black). Writes the pixels to OUT.png. With --list it
// prints one line per planned command, as paint does but with the bounds
// the pass draws it in (through its transforms, clipped, in pixels) and
// without the text. With --plain the renderer draws every pixel by its
// plain per-pixel rule, the oracle its fast paths are checked against: the
// same picture, slower. With --batch FILE in place of OUT.png, lays the tree
// out once and renders it once per line of FILE, `STATE<TAB>OUT.png` (STATE
// as dirty's states below; the flags on the command line do not apply), in
// order.
//
//   vorlin-canvas draw [--scale S] [--clear R,G,B,A] [--memo] [--repeat N]
//                      [--plain] LIST.json W H OUT.png
//
// reads a display list and the images it draws from a JSON file (see
// examples/support/display_list_json.hpp), stores it in a canvas view,
// plans and draws it as render does (the images as the renderer's image
// resources, a scratch buffer for blur) and writes OUT.png. The pass is
// drawn N times (--repeat, default 1), each over the full clear. --memo
// lends the renderer a memo on the C heap that keeps blocks of any size and
// lives across the repeats; it draws twice unless --repeat says otherwise,
// and prints after the last drawing
//
//   memo tiles <hits> <misses> images <hits> <misses>
//
// --plain draws by the plain per-pixel rule, as render's does.
//
// A list that cannot be read or is refused exits 2 with the reason and the
// JSON path of the offending value; a failed store, plan or render exits 1
// ("<step> failed: <error>").
//
//   vorlin-canvas plan [layout options] [--display-list] [--prev TREE0|LIST0] [--damage X,Y,W,H]...
//                      [--override OBJ:a,b,c,d,tx,ty]... [--dump FILE] [--png OUT] [--png-prev OUT] TREE.json|LIST.json
//                      W H
//
// lays out and paints the tree as paint does with no interaction (or, with
// --display-list, reads a display list and its images as draw does), stores
// the list in a canvas view of W × H and plans it into one frame at the
// --scale with commit, after doing the same with the --prev list as the
// view's previous frame; the planned frame also repaints each --damage
// rectangle and draws each object named by an --override under that
// transform. Then it prints
//
//   frame render=<commands> batches=<n> layers=<n> full=0|1 dirty=X,Y,W,H|-
//   dirty X,Y,W,H                                     (one per patch rectangle)
//   record risk=idle|low|moderate|high work=<n> ratio=<r> exceeded=I,J,...|-
//   cache <kind> upload=<n> retain=<n> evict=<n>     (one per resource kind)
//   cmd <index> <kind> <object id> <fingerprint>     (one per render command)
//   image <id> <fingerprint>                          (one per image of a list)
//
// the fingerprints as 16 lower-case hex digits: a render command's content
// fingerprint (what a layer folds in) and an image's resource fingerprint
// (its content fingerprint in place of its pixels when it has one). The
// dirty bounds are in points, grown to whole device pixels and one more.
// --dump FILE writes every field the fingerprints read as JSON (described in
// canvas_plan.cpp). A failed plan or commit exits 1 naming its error ("plan
// failed: <error>").
//
//   vorlin-canvas packet [layout options] [--display-list] [--prev TREE0|LIST0] [--json] TREE.json|LIST.json W H OUT
//
// plans the tree (or list) as plan does and writes to OUT the binary GPU
// packet the presenter would send for that frame: the full packet
// (generation 1), or with --prev the packet that follows TREE0's full
// packet once the host accepted it (a patch when it replaces fewer
// commands than the frame has, else a full packet of generation 2; a frame
// whose commands cannot be keyed goes out unkeyed with generation 0). Then
// it prints
//
//   packet load=<0..3> gen=<n> bytes=<n> entries=<n> upserts=<n> evicts=<n>
//
// entries being the commands the surface holds after the packet, upserts
// the command records written and evicts the keys removed. A packet over
// 524,288 bytes exits 1 ("packet failed: WriteFailed").
//
// With --json it writes instead the JSON packet the presenter sends a host
// without binary packets (of the second frame with --prev): the commands
// the frame's dirty bounds touch, with no keys, and prints
//
//   packet json bytes=<n> commands=<n>
//
// A JSON packet over 131,072 bytes exits 1 likewise.
//
//   vorlin-canvas present [layout options] [--tokens FILE] [--clear R,G,B,A]
//                         [--host full|nopatch|nobinary|pixels] [--software]
//                         [--surface [--transparent] [--fps N] [--no-drawables] [--json]] W H OUTDIR TREE.json...
//
// presents each tree's display list in turn as the next frame of one canvas
// view of W × H on the headless platform, through the runtime's presenter,
// and writes what each frame sent into OUTDIR (the lines and files are
// described in canvas_present.cpp). With --surface the frames go instead
// through the macOS platform to a GPU surface of the stand-in host, each in
// answer to the surface's frame event, and the surface draws the packets it
// takes: --host then sets the host's packet switch, --json sends JSON
// packets instead of binary ones, --transparent makes the window
// non-opaque, --fps the screen's maximum frame rate, --no-drawables has the
// layer vend no drawable; after
// each frame OUTDIR/NNN-texture.png holds the canvas texture's bytes and
// OUTDIR/NNN-screen.png the shown drawable (described in canvas_present.cpp).
//
//   vorlin-canvas screenshot [layout options] TREE.json W H OUT.png
//
// lays out and paints the tree as paint does (no interaction), installs the
// list in one canvas view of W × H points on the headless platform and
// writes the view's screenshot at --scale (the layout's backing scale too)
// to OUT.png, as automation and session replay take it (described in
// canvas_screenshot.cpp).
//
//   vorlin-canvas surface-paint CMDS.json W H OUT.png [--scale S] [--clip X,Y,W,H] [--image ID=FILE.png]...
//
// paints a JSON array of GPU packet command objects in order through the
// surface's command painters into a transparent premultiplied bitmap of
// W × H points at scale S (--clip the scissor, --image an image by id from
// a PNG file), prints `cmd N yes|no` per command and writes the bitmap,
// un-premultiplied, to OUT.png (described in canvas_surface_paint.hpp).
//
//   vorlin-canvas packet-decode PACKET.bin
//
// decodes a binary GPU packet (as packet writes it) with the surface's
// decoder and prints `decoded` and the packet dictionary as one line of
// JSON, or `refused: FAULT at OFFSET` and exits 1 (described in
// canvas_packet_decode.hpp).
//
//   vorlin-canvas view W H < COMMANDS
//
// drives one canvas view of a headless runtime from standard input: tree
// installs, control operations, scrolling, interaction state, refresh
// batches, event delivery, scroll drivers, render and a node dump (the
// commands and their lines are described in canvas_view.cpp).
//
//   vorlin-canvas batch < LINES
//
// runs many commands in one process: each line of standard input holds one
// command's arguments separated by tabs, and runs as `vorlin-canvas ARGS`
// would, its standard output and error caught. For each it prints
//
//   batch <exit> <stdout bytes> <stderr bytes>
//
// followed by those bytes of standard output, then of standard error. The
// commands that read standard input (edit, scroll, view) and batch itself
// are refused with exit 2, as an unknown command is. A sanitized process
// spends a large part of a short command starting and checking for leaks
// at exit; a test that runs hundreds of commands pays that once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "canvas_dirty.hpp"
#include "canvas_draw.hpp"
#include "canvas_edit.hpp"
#include "canvas_geometry.hpp"
#include "canvas_input.hpp"
#include "canvas_packet_decode.hpp"
#include "canvas_plan.hpp"
#include "canvas_present.hpp"
#include "canvas_screenshot.hpp"
#include "canvas_scroll.hpp"
#include "canvas_select.hpp"
#include "canvas_surface_paint.hpp"
#include "canvas_view.hpp"
#include "host/vorlin_appkit.h"
#include "support/display_list_json.hpp"
#include "support/tokens_json.hpp"
#include "support/widget_json.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/raster/reference_memo.hpp"
#include "vorlin/root/command_batch.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_canvas.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_semantics.hpp"

using namespace vorlin;
using commands::CanvasCommand;
using commands::DrawText;
using commands::TextAlign;
using commands::TextLayoutOptions;
using commands::TextOverflow;
using commands::TextWrap;
using platform::types::PlatformServices;

namespace {

constexpr std::string_view kUsage =
    "usage: vorlin-canvas text [--font N] [--size S] [--origin X,Y] [--max-width W] [--line-height H] "
    "[--wrap none|word|character] [--align start|center|end] [--overflow ellipsis|clip] "
    "[--measurer none|platform] [--platform headless|host] TEXT";
constexpr std::string_view kTreeUsage[] = {
    "       vorlin-canvas layout [--scale S] [--density compact|regular|comfortable] [--tab-style] [--tab-fill] "
    "[--attached-groups] TREE.json W H",
    "       vorlin-canvas paint [layout options] [--hover ID [--hover-point X,Y]] [--press ID] [--focus ID "
    "[--focus-visible]] [--view-focused] [--tokens FILE] [--capacity N] TREE.json W H",
    "       vorlin-canvas diff [layout options] OLD.json NEW.json W H",
    "       vorlin-canvas semantics [layout options] TREE.json W H",
    "       vorlin-canvas hit [layout options] TREE.json W H X Y",
    "       vorlin-canvas render [paint options] [--clear R,G,B,A] [--list] [--plain] "
    "TREE.json W H OUT.png | --batch FILE",
    "       vorlin-canvas draw [--scale S] [--clear R,G,B,A] [--memo] [--repeat N] [--plain] LIST.json W H OUT.png",
    "       vorlin-canvas geometry [layout options] [--tokens FILE] [--point X,Y] TREE.json [W H]",
    "       vorlin-canvas dirty [layout options] [--tokens FILE] TREE.json W H \"STATE A\" \"STATE B\" | --batch FILE",
    "       vorlin-canvas select [--scale S] [--tokens FILE] TREE.json W H X,Y [X2,Y2]",
    "       vorlin-canvas plan [layout options] [--display-list] [--prev TREE0|LIST0] [--damage X,Y,W,H]... "
    "[--override OBJ:a,b,c,d,tx,ty]... [--dump FILE] [--png OUT] [--png-prev OUT] TREE.json|LIST.json W H",
    "       vorlin-canvas packet [layout options] [--display-list] [--prev TREE0|LIST0] [--json] "
    "TREE.json|LIST.json W H OUT",
    "       vorlin-canvas screenshot [layout options] TREE.json W H OUT.png",
    "       vorlin-canvas present [layout options] [--tokens FILE] [--clear R,G,B,A] "
    "[--host full|nopatch|nobinary|pixels] [--software] [--surface [--transparent] [--fps N] [--no-drawables] "
    "[--json]] "
    "W H OUTDIR TREE.json...",
    "       vorlin-canvas surface-paint CMDS.json W H OUT.png [--scale S] [--clip X,Y,W,H] [--image ID=FILE.png]...",
    "       vorlin-canvas packet-decode PACKET.bin",
    "       vorlin-canvas edit [--buffer 8|48|400] [--kind KIND] < STEPS",
    "       vorlin-canvas scroll < STEPS",
    "       vorlin-canvas view W H < COMMANDS",
    "       vorlin-canvas batch < LINES (one command's arguments per line, separated by tabs)",
};

// The lines one layout may produce; more is refused.
constexpr uint64_t kLineCapacity = 4096;

// A command's own large array, on pages mapped at its first use rather than
// in static data: a sanitized process's leak check reads every page of
// static data at exit, a page fault each, and a run uses one command's
// arrays at most. The entries begin as the zero pages they come in, which
// is what a static array of such a type holds before its first write.
template <class T, size_t N>
std::span<T, N> commandArray() noexcept {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static T* const entries = std::launder(static_cast<T*>(pageAllocBytes(sizeof(T) * N)));
  if (entries == nullptr) {
    Line<64>().text("vorlin-canvas: out of memory").toStderr();
    std::exit(1);
  }
  return std::span<T, N>(entries, N);
}

// --help: the usage, one line per subcommand, on standard output.
int help() {
  Line<512> usage;
  usage.text(kUsage).toStdout();
  for (const std::string_view u : kTreeUsage) {
    Line<512> treeUsage;
    treeUsage.text(u).toStdout();
  }
  return 0;
}

int usageError(std::string_view reason, std::string_view what = {}) {
  Line<512> line;
  line.text("vorlin-canvas: ").text(reason);
  if (!what.empty()) line.text(": ").text(what);
  line.toStderr();
  Line<512> usage;
  usage.text(kUsage).toStderr();
  for (const std::string_view u : kTreeUsage) {
    Line<512> treeUsage;
    treeUsage.text(u).toStderr();
  }
  return 2;
}

template <class T>
bool parseWhole(std::string_view s, T& out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The shortest fixed-notation digits that read back as the same f32.
LineBuilder& number(LineBuilder& line, float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return line.text(r.ec == std::errc() ? std::string_view(buf, static_cast<size_t>(r.ptr - buf)) : "?");
}

enum class MeasurerChoice : uint8_t { none, platform };
enum class PlatformChoice : uint8_t { headless, host };

struct Arguments {
  uint64_t font = 1;
  float size = 13;
  commands::Point origin{0, 0};
  TextLayoutOptions layout{nullptr, 0, 0, TextWrap::none, TextAlign::start, TextOverflow::ellipsis};
  bool hasLayout = false;
  MeasurerChoice measurer = MeasurerChoice::none;
  PlatformChoice platform = PlatformChoice::headless;
  std::optional<std::string_view> text;
};

// Exactly N comma-separated numbers.
template <size_t N>
bool parseFloats(std::string_view value, float (&out)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const size_t comma = i + 1 < N ? value.find(',') : value.size();
    if (comma == std::string_view::npos || !parseWhole(value.substr(0, comma), out[i])) return false;
    value = comma < value.size() ? value.substr(comma + 1) : std::string_view{};
  }
  return true;
}

// Parses argv after the subcommand; an exit code on a bad argument.
// A flag that takes a value, as "--name=value" or "--name value": `arg`
// becomes the name and `value` the value, `i` steps over a separate value.
// Unknown names and a missing value are usage errors.
std::optional<int> takeFlagValue(std::span<char*> args, size_t& i, std::span<const std::string_view> known,
                                 std::string_view& arg, std::string_view& value) {
  bool inlineValue = false;
  if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
    value = arg.substr(eq + 1);
    arg = arg.substr(0, eq);
    inlineValue = true;
  }
  bool isKnown = false;
  for (const auto f : known) isKnown = isKnown || f == arg;
  if (!isKnown) return usageError("unknown flag", arg);
  if (!inlineValue) {
    if (i + 1 >= args.size()) return usageError("missing value", arg);
    value = args[++i];
  }
  return std::nullopt;
}

std::optional<int> parse(std::span<char*> args, Arguments& a) {
  bool flagsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (flagsDone || !arg.starts_with("--")) {
      if (a.text) return usageError("more than one text", arg);
      a.text = arg;
      continue;
    }
    if (arg == "--") {
      flagsDone = true;
      continue;
    }
    static constexpr std::string_view kFlags[] = {"--font", "--size",  "--origin",   "--max-width", "--line-height",
                                                  "--wrap", "--align", "--overflow", "--measurer",  "--platform"};
    std::string_view value;
    if (const auto fault = takeFlagValue(args, i, kFlags, arg, value)) return fault;
    if (arg == "--font") {
      if (!parseWhole(value, a.font)) return usageError("malformed number", value);
    } else if (arg == "--size") {
      if (!parseWhole(value, a.size)) return usageError("malformed number", value);
    } else if (arg == "--origin") {
      const size_t comma = value.find(',');
      if (comma == std::string_view::npos || !parseWhole(value.substr(0, comma), a.origin.x) ||
          !parseWhole(value.substr(comma + 1), a.origin.y)) {
        return usageError("malformed origin, want X,Y", value);
      }
    } else if (arg == "--max-width") {
      if (!parseWhole(value, a.layout.maxWidth)) return usageError("malformed number", value);
      a.hasLayout = true;
    } else if (arg == "--line-height") {
      if (!parseWhole(value, a.layout.lineHeight)) return usageError("malformed number", value);
      a.hasLayout = true;
    } else if (arg == "--wrap") {
      const auto w = commands::textWrapFromName(value);
      if (!w) return usageError("unknown wrap", value);
      a.layout.wrap = *w;
      a.hasLayout = true;
    } else if (arg == "--align") {
      const auto al = commands::textAlignFromName(value);
      if (!al) return usageError("unknown align", value);
      a.layout.align = *al;
      a.hasLayout = true;
    } else if (arg == "--overflow") {
      const auto o = commands::textOverflowFromName(value);
      if (!o) return usageError("unknown overflow", value);
      a.layout.overflow = *o;
      a.hasLayout = true;
    } else if (arg == "--measurer") {
      if (value == "none") {
        a.measurer = MeasurerChoice::none;
      } else if (value == "platform") {
        a.measurer = MeasurerChoice::platform;
      } else {
        return usageError("unknown measurer", value);
      }
    } else if (arg == "--platform") {
      if (value == "headless") {
        a.platform = PlatformChoice::headless;
      } else if (value == "host") {
        a.platform = PlatformChoice::host;
      } else {
        return usageError("unknown platform", value);
      }
    }
  }
  if (!a.text) return usageError("no text");
  return std::nullopt;
}

// The platform whose text services measure, alive for the whole run.
class MeasuringPlatform {
 public:
  MeasuringPlatform() = default;
  MeasuringPlatform(const MeasuringPlatform&) = delete;
  MeasuringPlatform& operator=(const MeasuringPlatform&) = delete;
  ~MeasuringPlatform() {
    if (mac_ != nullptr) platform::macos::root::MacPlatform::destroy(mac_);
    if (headless_ != nullptr) platform::null_platform::NullPlatform::destroy(headless_);
  }

  [[nodiscard]] Status open(PlatformChoice choice) noexcept {
    if (choice == PlatformChoice::headless) {
      headless_ = platform::null_platform::NullPlatform::create({});
      if (headless_ == nullptr) return fail(ErrorName::OutOfMemory);
      services_ = headless_->platform().services;
    } else {
      static constexpr std::string_view kName = "vorlin-canvas";
      void* host = vorlin_appkit_create(kName.data(), kName.size(), kName.data(), kName.size(), nullptr, 0, nullptr, 0,
                                        0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      if (host == nullptr) return fail(ErrorName::OutOfMemory);
      auto record = platform::macos::root::create(host, kName, {});
      if (!record) {
        vorlin_appkit_destroy(host);
        return fail(record.error());
      }
      mac_ = *record;
      services_ = platform::macos::root::platform(mac_).services;
    }
    if (services_.measureText == nullptr) return fail(ErrorName::UnsupportedService);
    // The slots are measurer callbacks over the services' context, as the
    // runtime installs them.
    measurer_ = {services_.context, services_.measureText, services_.measureTextAdvances};
    return {};
  }

  [[nodiscard]] const TextMeasurer* measurer() const noexcept { return &measurer_; }

 private:
  platform::null_platform::NullPlatform* headless_ = nullptr;
  platform::macos::root::MacPlatform* mac_ = nullptr;
  PlatformServices services_{};
  TextMeasurer measurer_{};
};

void printLine(const text_layout::TextLayoutLine& l) {
  Line<1024> line;
  line.text("line ").dec(l.textStart).ch(' ').dec(l.textLen).ch(' ');
  number(line, l.rect.x).ch(' ');
  number(line, l.rect.y).ch(' ');
  number(line, l.rect.width).ch(' ');
  number(line, l.rect.height).ch(' ');
  number(line, l.baseline).ch(' ');
  number(line, l.ellipsisWidth).ch(' ');
  if (l.visibleTextLen) {
    line.dec(*l.visibleTextLen);
  } else {
    line.ch('-');
  }
  line.toStdout();
}

int runText(const Arguments& a) {
  MeasuringPlatform platform;
  const TextMeasurer* measurer = nullptr;
  if (a.measurer == MeasurerChoice::platform) {
    if (const Status opened = platform.open(a.platform); !opened) {
      Line<256> line;
      line.text("vorlin-canvas: cannot measure through the platform: ").text(errorNameText(opened.error())).toStderr();
      return 1;
    }
    measurer = platform.measurer();
  }

  DrawText text{};
  text.objectId = 1;
  text.fontId = a.font;
  text.text = a.text->data();
  text.textLen = a.text->size();
  text.size = a.size;
  text.origin = a.origin;
  text.color = {0, 0, 0, 1};
  TextLayoutOptions options = a.layout;
  options.measurer = measurer;
  text.hasLayout = a.hasLayout;
  if (a.hasLayout) text.layout = options;
  const CanvasCommand command = CanvasCommand::of(text);

  const auto lines = commandArray<text_layout::TextLayoutLine, kLineCapacity>();
  const text_layout::TextLayoutPlan plan = text_layout::layoutTextRunPlan(command.drawText, options, lines);
  if (plan.error != 0) {
    Line<256> line;
    line.text("vorlin-canvas: ").text(errorNameText(static_cast<ErrorName>(plan.error))).text(": more than ");
    line.dec(kLineCapacity).text(" lines").toStderr();
    return 1;
  }
  for (const auto& l : plan.lineSpan()) printLine(l);

  Line<64> key;
  key.text("key ").hex16(plan.layoutKey).toStdout();
  const commands::OptionalRect bounds = command.bounds();
  Line<512> b;
  b.text("bounds");
  if (bounds.present) {
    b.ch(' ');
    number(b, bounds.rect.x).ch(' ');
    number(b, bounds.rect.y).ch(' ');
    number(b, bounds.rect.width).ch(' ');
    number(b, bounds.rect.height);
  } else {
    b.text(" -");
  }
  b.toStdout();
  return 0;
}

// --- widget trees: layout, paint, diff, semantics, hit

enum class TreeCommand : uint8_t {
  layout,
  paint,
  diff,
  semantics,
  hit,
  render,
  geometry,
  dirty,
  plan,
  packet,
  screenshot
};

struct TreeArguments {
  TreeCommand command = TreeCommand::layout;
  std::string_view trees[2];
  size_t treeCount = 0;
  // W H, then X Y for hit.
  float numbers[4] = {};
  size_t numberCount = 0;
  std::optional<float> scale;
  tokens::Density density = tokens::Density::regular;
  bool tabStyle = false;
  bool tabFill = false;
  bool attachedGroups = false;
  // The render state of paint.
  std::optional<uint64_t> hover;
  std::optional<uint64_t> press;
  std::optional<uint64_t> focus;
  bool focusVisible = false;
  bool viewFocused = false;
  // paint, render and geometry: a token file laid over the theme.
  std::string_view tokensFile;
  // Where the pointer is over the hovered widget (a chart's detail follows it).
  std::optional<commands::Point> hoverPoint;
  // render: the output file and the clear colour.
  std::string_view output;
  bool hasOutput = false;
  commands::Color clear{0, 0, 0, 1};
  // render: print the planned commands' surface bounds (--list).
  bool list = false;
  // render: draw by the renderer's plain per-pixel rule (--plain).
  bool plain = false;
  // paint and render: the command list's capacity (--capacity, at most the default).
  uint64_t capacity = WidgetCommandWriter::kDefaultCommandCapacity;
  // geometry: where a caret is hit-tested.
  std::optional<commands::Point> point;
  // dirty: the two render states, as paint's flags.
  std::string_view states[2];
  size_t stateCount = 0;
  // render and dirty: --batch FILE, many renders or pairs over one layout.
  std::string_view batchFile;
  // plan: the file is a display list, as draw reads, not a tree; where the
  // planned commands' fields go (--dump FILE).
  bool displayList = false;
  std::string_view dumpFile;
  // packet: the JSON packet instead of the binary one (--json).
  bool json = false;
  // plan: the list committed as the previous frame first (--prev), damage
  // the caller knows of (--damage X,Y,W,H) and explicit overrides (--override
  // OBJ:a,b,c,d,tx,ty) for the planned frame.
  std::string_view prevFile;
  // plan: the pictures of the tree and of --prev, drawn as render draws them.
  std::string_view pngFile, prevPngFile;
  std::vector<commands::Rect> damage;
  std::vector<frame::CanvasRenderOverride> overrides;
};

// --clear R,G,B,A: four finite numbers; an exit code when malformed.
std::optional<int> parseClear(std::string_view value, commands::Color& out) {
  float c[4] = {};
  std::string_view rest = value;
  for (size_t k = 0; k < 4; ++k) {
    const size_t comma = rest.find(',');
    const bool last = k == 3;
    if (last != (comma == std::string_view::npos) || !parseWhole(rest.substr(0, comma), c[k]) || !std::isfinite(c[k])) {
      return usageError("malformed clear colour, want R,G,B,A", value);
    }
    if (!last) rest = rest.substr(comma + 1);
  }
  out = commands::Color{c[0], c[1], c[2], c[3]};
  return std::nullopt;
}

// --scale S: a finite number above 0; an exit code otherwise.
std::optional<int> parseScale(std::string_view value, float& out) {
  if (!parseWhole(value, out) || !std::isfinite(out) || out <= 0) {
    return usageError("the scale must be a positive number", value);
  }
  return std::nullopt;
}

// --density compact|regular|comfortable; an exit code otherwise.
std::optional<int> parseDensity(std::string_view value, tokens::Density& out) {
  if (value == "compact") {
    out = tokens::Density::compact;
  } else if (value == "regular") {
    out = tokens::Density::regular;
  } else if (value == "comfortable") {
    out = tokens::Density::comfortable;
  } else {
    return usageError("unknown density", value);
  }
  return std::nullopt;
}

size_t treesWanted(TreeCommand c) { return c == TreeCommand::diff ? 2 : 1; }
size_t numbersWanted(TreeCommand c) { return c == TreeCommand::hit ? 4 : 2; }

// X,Y: any two numbers, NaN and infinities included (a chart's detail and a
// caret hit must survive them); an exit code naming `what` when malformed.
std::optional<int> parsePoint(std::string_view value, std::string_view what, std::optional<commands::Point>& out) {
  commands::Point point{0, 0};
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos || !parseWhole(value.substr(0, comma), point.x) ||
      !parseWhole(value.substr(comma + 1), point.y)) {
    return usageError(what, value);
  }
  out = point;
  return std::nullopt;
}

// Parses argv after the subcommand; an exit code on a bad argument.
std::optional<int> parseTreeCommand(std::span<char*> args, TreeArguments& a) {
  const bool paint = a.command == TreeCommand::paint || a.command == TreeCommand::render;
  const bool render = a.command == TreeCommand::render;
  const bool geometry = a.command == TreeCommand::geometry;
  const bool dirty = a.command == TreeCommand::dirty;
  const bool packet = a.command == TreeCommand::packet;
  // The commands that write one output file after W H.
  const bool output = render || packet || a.command == TreeCommand::screenshot;
  bool flagsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // After W H, dirty's two states are taken whole, "--" and all.
    const bool state = dirty && a.treeCount == 1 && a.numberCount == 2 && a.batchFile.empty();
    if (flagsDone || state || !arg.starts_with("--")) {
      if (state && a.stateCount < 2) {
        a.states[a.stateCount++] = arg;
      } else if (a.treeCount < treesWanted(a.command)) {
        a.trees[a.treeCount++] = arg;
      } else if (a.numberCount < numbersWanted(a.command)) {
        if (!parseWhole(arg, a.numbers[a.numberCount])) return usageError("malformed number", arg);
        ++a.numberCount;
      } else if (output && !a.hasOutput && a.batchFile.empty()) {
        a.output = arg;
        a.hasOutput = true;
      } else {
        return usageError("too many arguments", arg);
      }
      continue;
    }
    if (arg == "--") {
      flagsDone = true;
      continue;
    }
    if (arg == "--tab-style") {
      a.tabStyle = true;
      continue;
    }
    if (arg == "--tab-fill") {
      a.tabFill = true;
      continue;
    }
    if (arg == "--attached-groups") {
      a.attachedGroups = true;
      continue;
    }
    if (paint && arg == "--focus-visible") {
      a.focusVisible = true;
      continue;
    }
    if (paint && arg == "--view-focused") {
      a.viewFocused = true;
      continue;
    }
    if (render && arg == "--list") {
      a.list = true;
      continue;
    }
    if (render && arg == "--plain") {
      a.plain = true;
      continue;
    }
    if ((a.command == TreeCommand::plan || packet) && arg == "--display-list") {
      a.displayList = true;
      continue;
    }
    if (packet && arg == "--json") {
      a.json = true;
      continue;
    }
    static constexpr std::string_view kFlags[] = {"--scale", "--density"};
    static constexpr std::string_view kPaintFlags[] = {"--scale", "--density", "--hover",       "--press",
                                                       "--focus", "--tokens",  "--hover-point", "--capacity"};
    static constexpr std::string_view kRenderFlags[] = {"--scale", "--density", "--hover",  "--press",
                                                        "--focus", "--clear",   "--tokens", "--hover-point",
                                                        "--batch", "--capacity"};
    static constexpr std::string_view kGeometryFlags[] = {"--scale", "--density", "--tokens", "--point"};
    static constexpr std::string_view kDirtyFlags[] = {"--scale", "--density", "--tokens", "--batch"};
    static constexpr std::string_view kPlanFlags[] = {"--scale",  "--density",  "--dump", "--prev",
                                                      "--damage", "--override", "--png",  "--png-prev"};
    static constexpr std::string_view kPacketFlags[] = {"--scale", "--density", "--prev"};
    std::string_view value;
    const std::span<const std::string_view> known = render     ? std::span<const std::string_view>(kRenderFlags)
                                                    : paint    ? std::span<const std::string_view>(kPaintFlags)
                                                    : geometry ? std::span<const std::string_view>(kGeometryFlags)
                                                    : dirty    ? std::span<const std::string_view>(kDirtyFlags)
                                                    : a.command == TreeCommand::plan
                                                        ? std::span<const std::string_view>(kPlanFlags)
                                                    : packet ? std::span<const std::string_view>(kPacketFlags)
                                                             : std::span<const std::string_view>(kFlags);
    if (const auto fault = takeFlagValue(args, i, known, arg, value)) return fault;
    if (arg == "--clear") {
      if (const auto fault = parseClear(value, a.clear)) return fault;
    } else if (arg == "--tokens") {
      a.tokensFile = value;
    } else if (arg == "--dump") {
      a.dumpFile = value;
    } else if (arg == "--prev") {
      a.prevFile = value;
    } else if (arg == "--png") {
      a.pngFile = value;
    } else if (arg == "--png-prev") {
      a.prevPngFile = value;
    } else if (arg == "--damage") {
      float v[4] = {};
      if (!parseFloats(value, v)) return usageError("malformed damage, want X,Y,W,H", value);
      a.damage.push_back({v[0], v[1], v[2], v[3]});
    } else if (arg == "--override") {
      const size_t colon = value.find(':');
      frame::CanvasRenderOverride o;
      float m[6] = {};
      if (colon == std::string_view::npos || !parseWhole(value.substr(0, colon), o.objectId) || o.objectId == 0 ||
          !parseFloats(value.substr(colon + 1), m)) {
        return usageError("malformed override, want OBJ:a,b,c,d,tx,ty", value);
      }
      o.transform = {m[0], m[1], m[2], m[3], m[4], m[5]};
      o.hasOpacity = false;
      a.overrides.push_back(o);
    } else if (arg == "--capacity") {
      if (!parseWhole(value, a.capacity) || a.capacity > WidgetCommandWriter::kDefaultCommandCapacity) {
        return usageError("the capacity must be a whole number from 0 to 2048", value);
      }
    } else if (arg == "--batch") {
      if (a.hasOutput || a.stateCount > 0) return usageError("--batch takes the place of the output or the states");
      a.batchFile = value;
    } else if (arg == "--hover-point") {
      if (const auto fault = parsePoint(value, "malformed hover point, want X,Y", a.hoverPoint)) return fault;
    } else if (arg == "--point") {
      if (const auto fault = parsePoint(value, "malformed point, want X,Y", a.point)) return fault;
    } else if (arg == "--scale") {
      float scale = 0;
      if (const auto fault = parseScale(value, scale)) return fault;
      a.scale = scale;
    } else if (arg == "--density") {
      if (const auto fault = parseDensity(value, a.density)) return fault;
    } else {
      uint64_t id = 0;
      if (!parseWhole(value, id)) return usageError("malformed widget id", value);
      (arg == "--hover" ? a.hover : arg == "--press" ? a.press : a.focus) = id;
    }
  }
  if (a.treeCount == 0) return usageError("no tree");
  if (a.treeCount < treesWanted(a.command)) return usageError("no second tree");
  // geometry lays out at 800 × 600 unless told otherwise.
  if (geometry && a.numberCount == 0) {
    a.numbers[0] = 800;
    a.numbers[1] = 600;
    a.numberCount = 2;
  }
  if (geometry && a.numberCount == 1) return usageError("a width needs its height");
  if (a.numberCount < 2) return usageError("no width and height");
  if (a.numberCount < numbersWanted(a.command)) return usageError("no point");
  if (a.focusVisible && !a.focus) return usageError("--focus-visible needs --focus");
  if (output && !a.hasOutput && a.batchFile.empty()) return usageError("no output file");
  if (dirty && a.stateCount < 2 && a.batchFile.empty()) return usageError("dirty wants two render states");
  if (!a.prevPngFile.empty() && a.prevFile.empty()) return usageError("--png-prev needs --prev");
  if ((!a.pngFile.empty() || !a.prevPngFile.empty()) && a.displayList) {
    return usageError("--png and --png-prev draw trees; draw draws a display list");
  }
  return std::nullopt;
}

using canvas_input::readInputFile;

// The tree in a file, or nothing after saying on standard error why it is
// refused.
std::optional<widget_json::WidgetTree> loadTree(std::string_view path) {
  const Result<std::string> bytes = readInputFile(path, widget_json::kMaxInputBytes);
  if (!bytes) {
    Line<512> line;
    line.text("vorlin-canvas: cannot read ").text(path).text(": ").text(errorNameText(bytes.error())).toStderr();
    return std::nullopt;
  }
  auto tree = widget_json::parseWidgetTree(*bytes);
  if (!tree) {
    Line<1024> line;
    line.text("vorlin-canvas: ").text(path).text(": ").text(widget_json::describe(tree.error())).toStderr();
    return std::nullopt;
  }
  return std::move(*tree);
}

DesignTokens themeOf(const TreeArguments& a) {
  DesignTokens theme = tokens::standardTheme();
  if (a.scale) {
    theme.backingScale = *a.scale;
    theme.backingScaleValid = 1;
  }
  theme.density = a.density;
  theme.tabStyle = a.tabStyle ? 1 : 0;
  theme.tabFill = a.tabFill ? 1 : 0;
  theme.attachedGroups = a.attachedGroups ? 1 : 0;
  return theme;
}

int failed(std::string_view what, ErrorName error) {
  Line<256> line;
  line.text("vorlin-canvas: ").text(what).text(" failed: ").text(errorNameText(error)).toStderr();
  return 1;
}

// One laid-out tree: the parsed widgets (which the nodes point into) and
// the nodes.
struct LaidOutTree {
  widget_json::WidgetTree tree;
  WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  size_t count = 0;

  [[nodiscard]] std::span<const WidgetLayoutNode> span() const noexcept { return {nodes, count}; }
};

// Reads and lays out the tree at `path` into `out`: 0, or the exit code
// after saying why not (2 for a refused tree, 1 for a failed layout).
int loadAndLayOut(std::string_view path, const TreeArguments& a, const DesignTokens& theme, LaidOutTree& out) {
  auto tree = loadTree(path);
  if (!tree) return 2;
  out.tree = std::move(*tree);
  widget_layout::NodeSink sink{out.nodes, 0};
  const Result<uint64_t> root = widget_layout::layoutWidgetDepth(out.tree.root(), {0, 0, a.numbers[0], a.numbers[1]},
                                                                 std::nullopt, 0, sink, theme);
  if (!root) return failed("layout", root.error());
  out.count = sink.count;
  return 0;
}

// One node: index, depth, parent, kind, id and frame.
void printNode(size_t index, const WidgetLayoutNode& node) {
  Line<512> line;
  line.dec(index).ch(' ').dec(node.depth).ch(' ');
  if (node.hasParent != 0) {
    line.dec(node.parent);
  } else {
    line.ch('-');
  }
  line.ch(' ').text(widgetKindName(node.widget.kind)).ch(' ').dec(node.widget.id).ch(' ');
  number(line, node.frame.x).ch(' ');
  number(line, node.frame.y).ch(' ');
  number(line, node.frame.width).ch(' ');
  number(line, node.frame.height);
  line.toStdout();
}

// "x y w h", or "-" when absent.
LineBuilder& bounds(LineBuilder& line, const commands::OptionalRect& b) {
  if (!b.present) return line.ch('-');
  number(line, b.rect.x).ch(' ');
  number(line, b.rect.y).ch(' ');
  number(line, b.rect.width).ch(' ');
  return number(line, b.rect.height);
}

template <class T>
LineBuilder& optionalNumber(LineBuilder& line, const std::optional<T>& v) {
  return v ? line.dec(*v) : line.ch('-');
}

// The trees are large (a node array and a command list each): one of each
// per side, outside the stack.
LaidOutTree gTrees[2];

// A writer over side `side`'s command array. Writers and arrays are mapped
// at the first paint, as commandArray maps its arrays; a writer's stores
// stay as the pages are until a painter writes them.
WidgetCommandWriter& writerFor(size_t side) {
  constexpr size_t kCapacity = WidgetCommandWriter::kDefaultCommandCapacity;
  static const auto commands = commandArray<CanvasCommand, 2 * kCapacity>();
  static WidgetCommandWriter* const writers = [] {
    static_assert(std::is_trivially_destructible_v<WidgetCommandWriter>);
    auto* w = static_cast<WidgetCommandWriter*>(pageAllocBytes(2 * sizeof(WidgetCommandWriter)));
    if (w == nullptr) {
      Line<64>().text("vorlin-canvas: out of memory").toStderr();
      std::exit(1);
    }
    new (&w[0]) WidgetCommandWriter(commands.subspan(0, kCapacity));
    new (&w[1]) WidgetCommandWriter(commands.subspan(kCapacity, kCapacity));
    return w;
  }();
  return writers[side];
}

Status paintTree(const LaidOutTree& tree, const DesignTokens& theme, const WidgetRenderState& state,
                 WidgetCommandWriter& writer) {
  writer.clear();
  return widget_render::emitWidgetLayoutWithState(writer, tree.span(), theme, state);
}

int runLayout(const TreeArguments& a) {
  const DesignTokens theme = themeOf(a);
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  for (size_t i = 0; i < gTrees[0].count; ++i) printNode(i, gTrees[0].nodes[i]);
  return 0;
}

// The render state of paint and render: the view focused, the given ids
// hovered, pressed and focused, nothing else present.
WidgetRenderState renderStateOf(const TreeArguments& a) {
  WidgetRenderState state;
  state.focused = a.focus;
  if (a.focusVisible) state.focusVisible = a.focus;
  state.hovered = a.hover;
  state.hoverPoint = a.hoverPoint;
  state.pressed = a.press;
  state.viewFocused = a.viewFocused ? 1 : 0;
  return state;
}

// The theme of paint, render and geometry: the switches, then the --tokens file laid
// over them. 0, or the exit code after saying why the file is refused.
int paintThemeOf(const TreeArguments& a, DesignTokens& theme) {
  theme = themeOf(a);
  if (a.tokensFile.empty()) return 0;
  const Result<std::string> bytes = readInputFile(a.tokensFile, tokens_json::kMaxTokenInputBytes);
  if (!bytes) {
    Line<512> line;
    line.text("vorlin-canvas: cannot read ")
        .text(a.tokensFile)
        .text(": ")
        .text(errorNameText(bytes.error()))
        .toStderr();
    return 2;
  }
  if (const auto refused = tokens_json::applyTokens(*bytes, theme)) {
    Line<1024> line;
    line.text("vorlin-canvas: ").text(a.tokensFile).text(": ").text(tokens_json::describe(*refused)).toStderr();
    return 2;
  }
  return 0;
}

int runPaint(const TreeArguments& a) {
  DesignTokens theme;
  if (const int exit = paintThemeOf(a, theme); exit != 0) return exit;
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  const WidgetRenderState state = renderStateOf(a);
  WidgetCommandWriter& writer = writerFor(0);
  writer.capacity = a.capacity;
  if (const Status painted = paintTree(gTrees[0], theme, state, writer); !painted) {
    return failed("paint", painted.error());
  }
  const std::span<const CanvasCommand> list = writer.written();
  std::string textLine;
  for (size_t i = 0; i < list.size(); ++i) {
    const CanvasCommand& c = list[i];
    const bool text = c.is(commands::CanvasCommandKind::draw_text);
    // Room for the numbers and every text byte escaped.
    textLine.resize((text ? c.drawText.textLen * 4 : 0) + 256);
    LineBuilder line(textLine.data(), textLine.size());
    line.dec(i).ch(' ');
    const auto kind = c.kind();
    line.text(kind ? commands::canvasCommandKindName(*kind) : std::string_view("?")).ch(' ');
    line.dec(c.objectId()).ch(' ');
    bounds(line, c.bounds());
    if (text) line.ch(' ').quoted(c.drawText.textView());
    line.toStdout();
  }
  return 0;
}

int runDiff(const TreeArguments& a) {
  const DesignTokens theme = themeOf(a);
  for (size_t side = 0; side < 2; ++side) {
    if (const int exit = loadAndLayOut(a.trees[side], a, theme, gTrees[side]); exit != 0) return exit;
  }
  WidgetRenderState state;
  state.viewFocused = 1;
  for (size_t side = 0; side < 2; ++side) {
    if (const Status painted = paintTree(gTrees[side], theme, state, writerFor(side)); !painted) {
      return failed("paint", painted.error());
    }
  }
  const auto changes = commandArray<commands::DisplayListChange, commands::kMaxDisplayListChanges>();
  const commands::DisplayList older = writerFor(0).list();
  const auto diff = commands::DisplayList::diff(older.commands, older.count, writerFor(1).list(), changes);
  if (!diff) return failed("diff", diff.error());
  for (const commands::DisplayListChange& c : diff->entries()) {
    Line<512> line;
    line.text(commands::displayListChangeKindName(c.kind)).ch(' ');
    optionalNumber(line, c.objectId).ch(' ');
    optionalNumber(line, c.oldIndex).ch(' ');
    optionalNumber(line, c.newIndex).ch(' ');
    bounds(line, c.bounds).toStdout();
  }
  return 0;
}

int runSemantics(const TreeArguments& a) {
  const DesignTokens theme = themeOf(a);
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  const auto entries = commandArray<widget_semantics::WidgetSemanticsNode, widget_semantics::kMaxSemanticsNodes>();
  const widget_runtime::WidgetLayoutTree tree{gTrees[0].span()};
  const auto list = tree.collectSemantics(entries);
  if (!list) return failed("semantics", list.error());
  std::string buffer;
  for (const widget_semantics::WidgetSemanticsNode& e : list->entries) {
    // Room for the numbers and every label byte escaped.
    buffer.resize(e.label.size() * 4 + 128);
    LineBuilder line(buffer.data(), buffer.size());
    line.dec(e.id).ch(' ').text(widgetRoleName(e.role)).ch(' ');
    // The parent by its id, as the first column names each entry.
    std::optional<uint64_t> parentId;
    if (e.parent && *e.parent < list->entries.size()) parentId = list->entries[*e.parent].id;
    optionalNumber(line, parentId).ch(' ');
    line.escaped(e.label);
    line.toStdout();
  }
  return 0;
}

int runHit(const TreeArguments& a) {
  const DesignTokens theme = themeOf(a);
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  const widget_routing::WidgetHit hit =
      widget_routing::hitTestWidgetLayout(gTrees[0].span(), {a.numbers[2], a.numbers[3]}, theme);
  Line<64> line;
  if (hit.found) {
    line.dec(hit.id);
  } else {
    line.ch('-');
  }
  line.toStdout();
  return 0;
}

// The largest surface render and draw make: 2^28 pixels (1 GiB of RGBA).
constexpr double kMaxRenderPixels = double(uint64_t(1) << 28);

// ceil(W·S) × ceil(H·S), or nothing when that has no pixel or more than
// kMaxRenderPixels.
std::optional<std::pair<uint64_t, uint64_t>> surfaceSize(float width, float height, float scale) {
  const double w = std::ceil(double(width) * scale), h = std::ceil(double(height) * scale);
  if (!(w >= 1 && h >= 1 && w * h <= kMaxRenderPixels)) return std::nullopt;
  return std::pair{uint64_t(w), uint64_t(h)};
}

}  // namespace

namespace vorlin::canvas_draw {

// A canvas view of its own with its plan state: the commands that store a
// list and plan it as the runtime does.
class PlanningView {
 public:
  PlanningView() noexcept : view_(pageNew<runtime::view::RuntimeView>()), state_(pageNew<frame::CanvasPlanState>()) {}
  PlanningView(const PlanningView&) = delete;
  PlanningView& operator=(const PlanningView&) = delete;
  ~PlanningView() {
    pageDelete(view_);
    pageDelete(state_);
  }

  [[nodiscard]] bool ready() const noexcept { return view_ != nullptr && state_ != nullptr; }

  // Stores `list` (checked against a view's caps) in a view of `width` ×
  // `height` and plans the stored copy as frame `index`, committed.
  [[nodiscard]] Result<frame::CanvasFrame> storeAndPlan(std::span<const CanvasCommand> list,
                                                        std::span<const frame::CanvasImageTableEntry> images,
                                                        uint64_t index, float width, float height, float scale,
                                                        std::span<const commands::Rect> damage = {},
                                                        std::span<const frame::CanvasRenderOverride> overrides = {}) {
    VORLIN_TRY(runtime::view_canvas::copyCanvasDisplayList(*view_, list.data(), list.size()));
    frame::CanvasPlanView in;
    in.displayList = view_->displayList.list();
    in.generation = view_->displayList.revision;
    in.frameWidth = width;
    in.frameHeight = height;
    frame::CanvasFramePlanOptions options;
    options.frameIndex = index;
    options.images = images;
    options.scale = scale;
    options.damage = damage;
    options.overrides = overrides;
    const frame::CanvasFrame planned = VORLIN_TRY(
        frame::planCanvasFrame(in, *state_, options, runtime::canvas_frame::canvasFramePlanScratch().storage()));
    VORLIN_TRY(
        runtime::view_canvas::CanvasResourceCounts::fromDisplayList(in.displayList.commands, in.displayList.count));
    VORLIN_TRY(frame::commitCanvasFrame(planned, *state_));
    return planned;
  }

 private:
  runtime::view::RuntimeView* view_;
  frame::CanvasPlanState* state_;
};

// The tail render and draw share: stores the list in a canvas view (which
// checks it against a view's caps), plans the stored copy into one pass,
// draws that pass `repeat` times (each time over the full clear) and writes
// the last drawing to the output. 0, or the exit code after saying why not.
int storePlanDraw(std::span<const CanvasCommand> list, const DrawTarget& t) {
  PlanningView view;
  if (!view.ready()) return failed("store", ErrorName::OutOfMemory);
  const auto planned = view.storeAndPlan(list, {}, 1, float(t.width) / t.scale, float(t.height) / t.scale, t.scale);
  if (!planned) return failed("plan", planned.error());
  const frame::CanvasRenderPass full = planned->pass();
  const frame::CanvasRenderPass* pass = &full;
  if (t.list) {
    for (size_t i = 0; i < pass->commandCount; ++i) {
      const frame::CanvasRenderCommand& c = pass->commands[i];
      Line<256> line;
      line.dec(i).ch(' ');
      const auto kind = c.command.kind();
      line.text(kind ? commands::canvasCommandKindName(*kind) : std::string_view("?")).ch(' ');
      line.dec(c.command.objectId()).ch(' ');
      bounds(line, commands::OptionalRect{c.bounds, true}).toStdout();
    }
  }

  std::vector<uint8_t> pixels(t.width * t.height * 4), scratch(t.width * t.height * 4);
  reference::ReferenceRenderSurface surface;
  surface.width = t.width;
  surface.height = t.height;
  surface.pixels = pixels;
  surface.scratch = scratch;
  surface.images = t.images;
  surface.memo = t.memo;
  surface.plain = t.plain;
  for (uint64_t i = 0; i < t.repeat; ++i) {
    if (const Status drawn = surface.renderPass(*pass, t.clear); !drawn) return failed("render", drawn.error());
  }

  auto sink = std::make_unique<png::FileSink>();
  Status written = sink->open(t.output);
  if (written) written = png::writeRgba8(sink->sink(), t.width, t.height, pixels);
  if (written) written = sink->finish();
  if (!written) {
    Line<512> line;
    line.text("vorlin-canvas: cannot write ").text(t.output).text(": ").text(errorNameText(written.error())).toStderr();
    return 1;
  }
  return 0;
}

}  // namespace vorlin::canvas_draw

namespace {

using canvas_draw::DrawTarget;
using canvas_draw::PlanningView;
using canvas_draw::storePlanDraw;

int runRenderBatch(const TreeArguments& a);

int runRender(const TreeArguments& a) {
  if (!a.batchFile.empty()) return runRenderBatch(a);
  DesignTokens theme;
  if (const int exit = paintThemeOf(a, theme); exit != 0) return exit;
  DrawTarget target;
  target.scale = a.scale.value_or(1.0f);
  const auto size = surfaceSize(a.numbers[0], a.numbers[1], target.scale);
  if (!size) return usageError("the surface must have at least one pixel and at most 2^28", a.output);
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  WidgetCommandWriter& writer = writerFor(0);
  writer.capacity = a.capacity;
  if (const Status painted = paintTree(gTrees[0], theme, renderStateOf(a), writer); !painted) {
    return failed("paint", painted.error());
  }
  std::tie(target.width, target.height) = *size;
  target.clear = a.clear;
  target.output = a.output;
  target.list = a.list;
  target.plain = a.plain;
  return storePlanDraw(writer.written(), target);
}

// screenshot: the tree laid out and painted, then handed to the runtime's
// screenshot in a headless view.
int runScreenshot(const TreeArguments& a) {
  const DesignTokens theme = themeOf(a);
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  WidgetCommandWriter& writer = writerFor(0);
  if (const Status painted = paintTree(gTrees[0], theme, renderStateOf(a), writer); !painted) {
    return failed("paint", painted.error());
  }
  canvas_screenshot_tool::ScreenshotOptions o;
  o.width = a.numbers[0];
  o.height = a.numbers[1];
  o.scale = a.scale;
  o.output = a.output;
  return canvas_screenshot_tool::runScreenshot(o, writer.written());
}

// The lines of a --batch file, or the exit code after saying why not.
std::variant<std::vector<canvas_dirty::BatchLine>, int> readBatch(const TreeArguments& a, std::string& bytes) {
  Result<std::string> read = readInputFile(a.batchFile, size_t{16} << 20);
  if (!read) {
    Line<512> line;
    line.text("vorlin-canvas: cannot read ").text(a.batchFile).text(": ").text(errorNameText(read.error())).toStderr();
    return 2;
  }
  bytes = std::move(*read);
  std::vector<canvas_dirty::BatchLine> lines;
  if (const auto refused = canvas_dirty::parseBatchLines(bytes, lines)) return usageError(*refused, a.batchFile);
  return lines;
}

// render --batch: one layout, then for each line its state painted, planned
// and drawn into its output, in order; the first failure ends the run.
int runRenderBatch(const TreeArguments& a) {
  std::string bytes;
  auto batch = readBatch(a, bytes);
  if (const int* exit = std::get_if<int>(&batch)) return *exit;
  const auto& lines = std::get<std::vector<canvas_dirty::BatchLine>>(batch);
  std::vector<WidgetRenderState> states(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (const auto refused = canvas_dirty::parseRenderStateFlags(lines[i].first, states[i]))
      return usageError(*refused);
    if (lines[i].second.empty()) return usageError("a batch line has no output file", lines[i].first);
  }
  DesignTokens theme;
  if (const int exit = paintThemeOf(a, theme); exit != 0) return exit;
  DrawTarget target;
  target.scale = a.scale.value_or(1.0f);
  const auto size = surfaceSize(a.numbers[0], a.numbers[1], target.scale);
  if (!size) return usageError("the surface must have at least one pixel and at most 2^28", a.batchFile);
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  std::tie(target.width, target.height) = *size;
  target.clear = a.clear;
  target.plain = a.plain;
  WidgetCommandWriter& writer = writerFor(0);
  writer.capacity = a.capacity;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (const Status painted = paintTree(gTrees[0], theme, states[i], writer); !painted) {
      return failed("paint", painted.error());
    }
    target.output = lines[i].second;
    if (const int exit = storePlanDraw(writer.written(), target); exit != 0) return exit;
  }
  return 0;
}

int runGeometry(const TreeArguments& a) {
  DesignTokens theme;
  if (const int exit = paintThemeOf(a, theme); exit != 0) return exit;
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  canvas_geometry::printTextInputs(gTrees[0].span(), theme, a.point);
  return 0;
}

// dirty --batch: one layout, then a dirty line per pair of states.
int runDirtyBatch(const TreeArguments& a) {
  std::string bytes;
  auto batch = readBatch(a, bytes);
  if (const int* exit = std::get_if<int>(&batch)) return *exit;
  const auto& lines = std::get<std::vector<canvas_dirty::BatchLine>>(batch);
  std::vector<WidgetRenderState> states(2 * lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t side = 0; side < 2; ++side) {
      const std::string_view text = side == 0 ? lines[i].first : lines[i].second;
      if (const auto refused = canvas_dirty::parseRenderStateFlags(text, states[2 * i + side])) {
        return usageError(*refused);
      }
    }
  }
  DesignTokens theme;
  if (const int exit = paintThemeOf(a, theme); exit != 0) return exit;
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  for (size_t i = 0; i < lines.size(); ++i) {
    canvas_dirty::printDirty(gTrees[0].span(), states[2 * i], states[2 * i + 1], theme);
  }
  return 0;
}

int runDirty(const TreeArguments& a) {
  if (!a.batchFile.empty()) return runDirtyBatch(a);
  WidgetRenderState states[2];
  for (size_t side = 0; side < 2; ++side) {
    if (const auto refused = canvas_dirty::parseRenderStateFlags(a.states[side], states[side])) {
      return usageError(*refused);
    }
  }
  DesignTokens theme;
  if (const int exit = paintThemeOf(a, theme); exit != 0) return exit;
  if (const int exit = loadAndLayOut(a.trees[0], a, theme, gTrees[0]); exit != 0) return exit;
  canvas_dirty::printDirty(gTrees[0].span(), states[0], states[1], theme);
  return 0;
}

std::optional<display_list_json::DisplayListDocument> loadList(std::string_view path);

// The list plan reads from `path`: a display list with its images (kept in
// `document`), or a tree laid out and painted by writer `slot`. 0, or the
// exit code after saying why not.
int planInput(const TreeArguments& a, std::string_view path, size_t slot,
              std::optional<display_list_json::DisplayListDocument>& document, std::span<const CanvasCommand>& list,
              std::vector<frame::CanvasImageTableEntry>& images) {
  if (a.displayList) {
    document = loadList(path);
    if (!document) return 2;
    list = document->commands();
    for (const display_list_json::Image& image : document->images()) {
      frame::CanvasImageTableEntry entry;
      entry.imageId = image.id;
      entry.width = image.width;
      entry.height = image.height;
      entry.pixels = image.pixels.data();
      entry.pixelLength = image.pixels.size();
      entry.contentFingerprint = image.contentFingerprint;
      images.push_back(entry);
    }
    return 0;
  }
  DesignTokens theme;
  if (const int exit = paintThemeOf(a, theme); exit != 0) return exit;
  if (const int exit = loadAndLayOut(path, a, theme, gTrees[slot]); exit != 0) return exit;
  WidgetCommandWriter& writer = writerFor(slot);
  if (const Status painted = paintTree(gTrees[slot], theme, renderStateOf(a), writer); !painted) {
    return failed("paint", painted.error());
  }
  list = writer.written();
  return 0;
}

// plan: the tree laid out and painted (or the display list read), stored in
// a canvas view and planned into one frame with commit, after the --prev
// list was stored and committed the same way; the frame line, a line per
// resource kind with its cache actions, then one line per render command
// with its fingerprint, then one per image of a list's table with the
// image's fingerprint.
int runPlan(const TreeArguments& a) {
  PlanningView view;
  if (!view.ready()) return failed("store", ErrorName::OutOfMemory);
  const auto planStored = [&](std::span<const CanvasCommand> list, std::span<const frame::CanvasImageTableEntry> images,
                              uint64_t index, std::span<const commands::Rect> damage = {},
                              std::span<const frame::CanvasRenderOverride> overrides = {}) {
    return view.storeAndPlan(list, images, index, a.numbers[0], a.numbers[1], a.scale.value_or(1.0f), damage,
                             overrides);
  };

  // The pictures of a tree and of its --prev, each drawn alone as render
  // draws it: what a change between them repaints can be seen beside them.
  const auto picture = [&](std::span<const CanvasCommand> list, std::string_view output) {
    if (output.empty()) return 0;
    DrawTarget target;
    target.scale = a.scale.value_or(1.0f);
    const auto size = surfaceSize(a.numbers[0], a.numbers[1], target.scale);
    if (!size) return usageError("the surface must have at least one pixel and at most 2^28", output);
    std::tie(target.width, target.height) = *size;
    target.clear = a.clear;
    target.output = output;
    return storePlanDraw(list, target);
  };

  if (!a.prevFile.empty()) {
    std::optional<display_list_json::DisplayListDocument> document;
    std::span<const CanvasCommand> list;
    std::vector<frame::CanvasImageTableEntry> images;
    if (const int exit = planInput(a, a.prevFile, 1, document, list, images); exit != 0) return exit;
    if (const auto planned = planStored(list, images, 1); !planned) return failed("plan", planned.error());
    if (const int exit = picture(list, a.prevPngFile); exit != 0) return exit;
  }
  std::optional<display_list_json::DisplayListDocument> document;
  std::span<const CanvasCommand> list;
  std::vector<frame::CanvasImageTableEntry> images;
  if (const int exit = planInput(a, a.trees[0], 0, document, list, images); exit != 0) return exit;
  const auto planned = planStored(list, images, 2, a.damage, a.overrides);
  if (!planned) return failed("plan", planned.error());
  if (const int exit = canvas_plan::printPlan(*planned, images, a.dumpFile); exit != 0) return exit;
  return picture(list, a.pngFile);
}

// packet: the --prev list planned and its full packet accepted first, then
// the tree's frame planned and the packet the presenter would send for it
// written to the output; one line with what the packet holds.
int runPacket(const TreeArguments& a) {
  PlanningView view;
  const auto retained = std::make_unique<frame::CanvasPacketRetainedState>();
  if (!view.ready()) return failed("store", ErrorName::OutOfMemory);
  std::vector<uint8_t> bytes(frame::kMaxBinaryPacketBytes);
  frame::CanvasPacketScratch& scratch = frame::threadPacketScratch();
  // Plans the list (or tree) in `path` as frame `index`, writes its packet
  // and has the host accept it. 0, or the exit code after saying why not.
  frame::CanvasPacketWritten written;
  const auto packetOf = [&](std::string_view path, size_t slot, uint64_t index) {
    std::optional<display_list_json::DisplayListDocument> document;
    std::span<const CanvasCommand> list;
    std::vector<frame::CanvasImageTableEntry> images;
    if (const int exit = planInput(a, path, slot, document, list, images); exit != 0) return exit;
    const auto planned = view.storeAndPlan(list, images, index, a.numbers[0], a.numbers[1], a.scale.value_or(1.0f));
    if (!planned) return failed("plan", planned.error());
    if (a.json && slot == 0) {
      const auto n = frame::convertCanvasFrameCommands(*planned, scratch.converted, scratch.gather.arrays);
      if (!n) return failed("packet", n.error());
      const frame::CanvasPacketImageTables tables = frame::canvasPacketImageTables(*planned, scratch);
      ByteWriter out(std::span<uint8_t>(bytes.data(), frame::kMaxJsonPacketBytes));
      const Status json = frame::writeCanvasPacketJson(
          *planned, tables, std::span<const frame::CanvasConvertedCommand>(scratch.converted, *n),
          scratch.gather.arrays, out);
      if (!json) return failed("packet", json.error());
      written.bytes = out.size();
      written.upserts = *n;
      return 0;
    }
    const auto packet = frame::writeCanvasFramePacketBinary(*planned, *retained, bytes, scratch);
    if (!packet) return failed("packet", packet.error());
    frame::acceptCanvasPacket(*retained, *planned, *packet);
    written = *packet;
    return 0;
  };
  if (!a.prevFile.empty()) {
    if (const int exit = packetOf(a.prevFile, 1, 1); exit != 0) return exit;
  }
  if (const int exit = packetOf(a.trees[0], 0, 2); exit != 0) return exit;
  if (const Status saved =
          root::writeFile(a.output, std::string_view(reinterpret_cast<const char*>(bytes.data()), written.bytes), {});
      !saved) {
    Line<512> line;
    line.text("vorlin-canvas: cannot write ").text(a.output).text(": ").text(errorNameText(saved.error())).toStderr();
    return 1;
  }
  Line<256> line;
  if (a.json) {
    line.text("packet json bytes=").dec(written.bytes).text(" commands=").dec(written.upserts).toStdout();
    return 0;
  }
  line.text("packet load=").dec(static_cast<uint8_t>(written.loadAction)).text(" gen=").dec(written.generation);
  line.text(" bytes=").dec(written.bytes).text(" entries=").dec(written.entries);
  line.text(" upserts=").dec(written.upserts).text(" evicts=").dec(written.evicts).toStdout();
  return 0;
}

// The most trees present takes: one file name of three digits per frame.
constexpr size_t kMaxPresentFrames = 1000;

struct PresentArguments {
  // The layout and paint options, W H in numbers.
  TreeArguments tree;
  canvas_present_tool::PresentOptions options;
  std::vector<std::string_view> trees;
};

// Parses argv after "present"; an exit code on a bad argument.
std::optional<int> parsePresent(std::span<char*> args, PresentArguments& p) {
  TreeArguments& a = p.tree;
  a.command = TreeCommand::plan;
  bool flagsDone = false;
  bool hasOutdir = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (flagsDone || !arg.starts_with("--")) {
      if (a.numberCount < 2) {
        float& n = a.numbers[a.numberCount++];
        if (!parseWhole(arg, n) || !std::isfinite(n) || n <= 0) {
          return usageError("the width and height must be positive numbers", arg);
        }
      } else if (!hasOutdir) {
        p.options.outdir = arg;
        hasOutdir = true;
      } else if (p.trees.size() < kMaxPresentFrames) {
        p.trees.push_back(arg);
      } else {
        return usageError("at most 1000 trees", arg);
      }
      continue;
    }
    if (arg == "--") {
      flagsDone = true;
    } else if (arg == "--tab-style") {
      a.tabStyle = true;
    } else if (arg == "--tab-fill") {
      a.tabFill = true;
    } else if (arg == "--attached-groups") {
      a.attachedGroups = true;
    } else if (arg == "--software") {
      p.options.software = true;
    } else if (arg == "--surface") {
      p.options.surface = true;
    } else if (arg == "--transparent") {
      p.options.transparent = true;
    } else if (arg == "--no-drawables") {
      p.options.noDrawables = true;
    } else if (arg == "--json") {
      p.options.json = true;
    } else {
      static constexpr std::string_view kFlags[] = {"--scale", "--density", "--tokens", "--clear", "--host", "--fps"};
      std::string_view value;
      if (const auto fault = takeFlagValue(args, i, kFlags, arg, value)) return fault;
      if (arg == "--scale") {
        float scale = 0;
        if (const auto fault = parseScale(value, scale)) return fault;
        a.scale = scale;
      } else if (arg == "--density") {
        if (const auto fault = parseDensity(value, a.density)) return fault;
      } else if (arg == "--tokens") {
        a.tokensFile = value;
      } else if (arg == "--clear") {
        if (const auto fault = parseClear(value, p.options.clear)) return fault;
      } else if (arg == "--fps") {
        int64_t fps = 0;
        if (!parseWhole(value, fps)) return usageError("malformed number", value);
        p.options.fps = fps;
      } else {
        const auto host = canvas_present_tool::hostFromName(value);
        if (!host) return usageError("unknown host, want full, nopatch, nobinary or pixels", value);
        p.options.host = *host;
        p.options.hostGiven = true;
      }
    }
  }
  if (!p.options.surface && (p.options.transparent || p.options.fps || p.options.noDrawables || p.options.json)) {
    return usageError("--transparent, --fps, --no-drawables and --json need --surface");
  }
  if (a.numberCount < 2) return usageError("no width and height");
  if (!hasOutdir) return usageError("no output folder");
  if (p.trees.empty()) return usageError("no tree");
  return std::nullopt;
}

// present: every tree read first (a refused one ends the run before any
// frame), then each laid out, painted and presented in turn.
int runPresent(std::span<char*> args) {
  PresentArguments p;
  if (const auto exit = parsePresent(args, p)) return *exit;
  const TreeArguments& a = p.tree;
  struct stat folder {};
  if (stat(std::string(p.options.outdir).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    Line<4200> line;
    line.text("vorlin-canvas: ").text(p.options.outdir).text(": not an existing folder").toStderr();
    return 1;
  }
  for (const std::string_view path : p.trees) {
    if (!loadTree(path)) return 1;
  }
  DesignTokens theme;
  if (const int exit = paintThemeOf(a, theme); exit != 0) return exit;
  p.options.width = a.numbers[0];
  p.options.height = a.numbers[1];
  p.options.scale = a.scale.value_or(1.0f);
  p.options.frames = p.trees.size();
  const auto source = [&](size_t index, std::span<const CanvasCommand>& list) {
    // A tree read before may have changed since: it is refused the same way.
    if (const int exit = loadAndLayOut(p.trees[index], a, theme, gTrees[0]); exit != 0) return 1;
    WidgetCommandWriter& writer = writerFor(0);
    if (const Status painted = paintTree(gTrees[0], theme, renderStateOf(a), writer); !painted) {
      return failed("paint", painted.error());
    }
    list = writer.written();
    return 0;
  };
  return p.options.surface ? canvas_present_tool::runPresentOnSurface(p.options, source)
                           : canvas_present_tool::runPresent(p.options, source);
}

int runTreeCommand(TreeCommand command, std::span<char*> args) {
  TreeArguments a;
  a.command = command;
  if (const auto exit = parseTreeCommand(args, a)) return *exit;
  switch (command) {
    case TreeCommand::layout:
      return runLayout(a);
    case TreeCommand::paint:
      return runPaint(a);
    case TreeCommand::diff:
      return runDiff(a);
    case TreeCommand::semantics:
      return runSemantics(a);
    case TreeCommand::hit:
      return runHit(a);
    case TreeCommand::render:
      return runRender(a);
    case TreeCommand::screenshot:
      return runScreenshot(a);
    case TreeCommand::geometry:
      return runGeometry(a);
    case TreeCommand::dirty:
      return runDirty(a);
    case TreeCommand::plan:
      return runPlan(a);
    case TreeCommand::packet:
      return runPacket(a);
  }
  return 2;
}

// --- display lists from JSON: draw

struct DrawArguments {
  std::optional<std::string_view> list;
  float numbers[2] = {};  // W H
  size_t numberCount = 0;
  std::optional<std::string_view> output;
  float scale = 1;
  commands::Color clear{0, 0, 0, 1};
  bool memo = false;
  bool plain = false;
  std::optional<uint64_t> repeat;
};

// Parses argv after the subcommand; an exit code on a bad argument.
std::optional<int> parseDraw(std::span<char*> args, DrawArguments& a) {
  bool flagsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (flagsDone || !arg.starts_with("--")) {
      if (!a.list) {
        a.list = arg;
      } else if (a.numberCount < 2) {
        if (!parseWhole(arg, a.numbers[a.numberCount])) return usageError("malformed number", arg);
        ++a.numberCount;
      } else if (!a.output) {
        a.output = arg;
      } else {
        return usageError("too many arguments", arg);
      }
      continue;
    }
    if (arg == "--") {
      flagsDone = true;
      continue;
    }
    if (arg == "--memo") {
      a.memo = true;
      continue;
    }
    if (arg == "--plain") {
      a.plain = true;
      continue;
    }
    static constexpr std::string_view kFlags[] = {"--scale", "--clear", "--repeat"};
    std::string_view value;
    if (const auto fault = takeFlagValue(args, i, kFlags, arg, value)) return fault;
    if (arg == "--clear") {
      if (const auto fault = parseClear(value, a.clear)) return fault;
    } else if (arg == "--scale") {
      if (const auto fault = parseScale(value, a.scale)) return fault;
    } else {
      uint64_t n = 0;
      if (!parseWhole(value, n) || n == 0) return usageError("the repeat count must be a positive integer", value);
      a.repeat = n;
    }
  }
  if (!a.list) return usageError("no list");
  if (a.numberCount < 2) return usageError("no width and height");
  if (!a.output) return usageError("no output file");
  return std::nullopt;
}

// The list in a file, or nothing after saying on standard error why it is
// refused.
std::optional<display_list_json::DisplayListDocument> loadList(std::string_view path) {
  const Result<std::string> bytes = readInputFile(path, display_list_json::kMaxInputBytes);
  if (!bytes) {
    Line<512> line;
    line.text("vorlin-canvas: cannot read ").text(path).text(": ").text(errorNameText(bytes.error())).toStderr();
    return std::nullopt;
  }
  auto list = display_list_json::parseDisplayList(*bytes);
  if (!list) {
    const std::string reason = display_list_json::describe(list.error());
    std::string buffer(path.size() + reason.size() + 64, '\0');
    LineBuilder line(buffer.data(), buffer.size());
    line.text("vorlin-canvas: ").text(path).text(": ").text(reason).toStderr();
    return std::nullopt;
  }
  return std::move(*list);
}

// The memo draw lends the renderer, freed when the run ends.
struct HeapMemo {
  reference::ReferenceRenderMemo memo{};
  HeapMemo() noexcept {
    memo.allocator = reference_memo::heapAllocator();
    memo.minArea = 1;
  }
  HeapMemo(const HeapMemo&) = delete;
  HeapMemo& operator=(const HeapMemo&) = delete;
  ~HeapMemo() { memo.release(); }
};

int runDraw(std::span<char*> args) {
  DrawArguments a;
  if (const auto exit = parseDraw(args, a)) return *exit;
  const auto size = surfaceSize(a.numbers[0], a.numbers[1], a.scale);
  if (!size) return usageError("the surface must have at least one pixel and at most 2^28", *a.output);
  const auto list = loadList(*a.list);
  if (!list) return 2;

  std::vector<reference::ReferenceImageResource> images;
  for (const display_list_json::Image& image : list->images()) {
    reference::ReferenceImageResource r;
    r.imageId = image.id;
    r.width = image.width;
    r.height = image.height;
    r.pixels = image.pixels.data();
    r.pixelLength = image.pixels.size();
    r.contentFingerprint = image.contentFingerprint;
    images.push_back(r);
  }
  const auto memo = a.memo ? std::make_unique<HeapMemo>() : nullptr;
  DrawTarget target;
  std::tie(target.width, target.height) = *size;
  target.scale = a.scale;
  target.clear = a.clear;
  target.output = *a.output;
  target.images = images;
  target.memo = memo ? &memo->memo : nullptr;
  target.repeat = a.repeat.value_or(a.memo ? 2 : 1);
  target.plain = a.plain;
  if (const int exit = storePlanDraw(list->commands(), target); exit != 0) return exit;
  if (memo) {
    const reference::ReferenceRenderMemo& m = memo->memo;
    Line<256> line;
    line.text("memo tiles ").dec(m.tileHits).ch(' ').dec(m.tileMisses);
    line.text(" images ").dec(m.scaledImageHits).ch(' ').dec(m.scaledImageMisses).toStdout();
  }
  return 0;
}

}  // namespace

namespace {

// One command, as main runs it: `command` and the arguments after it.
int runCommand(std::string_view command, std::span<char*> args) {
  if (command == "--help" || command == "-h") return help();
  static constexpr std::pair<std::string_view, TreeCommand> kTreeCommands[] = {{"layout", TreeCommand::layout},
                                                                               {"paint", TreeCommand::paint},
                                                                               {"diff", TreeCommand::diff},
                                                                               {"semantics", TreeCommand::semantics},
                                                                               {"hit", TreeCommand::hit},
                                                                               {"render", TreeCommand::render},
                                                                               {"geometry", TreeCommand::geometry},
                                                                               {"dirty", TreeCommand::dirty},
                                                                               {"plan", TreeCommand::plan},
                                                                               {"packet", TreeCommand::packet},
                                                                               {"screenshot", TreeCommand::screenshot}};
  for (const auto& [name, tree] : kTreeCommands) {
    if (command == name) return runTreeCommand(tree, args);
  }
  if (command == "draw") return runDraw(args);
  if (command == "edit") return canvas_edit::runEdit(args);
  if (command == "scroll") return canvas_scroll::runScroll(args);
  if (command == "select") return canvas_select::runSelect(args);
  if (command == "view") return canvas_view::runView(args);
  if (command == "present") return runPresent(args);
  if (command == "surface-paint") return canvas_surface_paint_tool::runSurfacePaint(args);
  if (command == "packet-decode") return canvas_packet_decode_tool::runPacketDecode(args);
  if (command != "text") return usageError("unknown command", command);
  Arguments a;
  if (const auto exit = parse(args, a)) return *exit;
  return runText(a);
}

// The commands of standard input, each run as its own process would be.
// Those that read standard input themselves cannot share it.
int runBatch(std::span<char*> args) {
  if (!args.empty()) return usageError("batch takes its commands on standard input", args[0]);
  auto command = [](std::span<char*> words) noexcept {
    if (words.empty()) return usageError("no command");
    const std::string_view name = words[0];
    if (name == "batch" || name == "edit" || name == "scroll" || name == "view") {
      return usageError("a batch cannot run a command that reads standard input", name);
    }
    return runCommand(name, words.subspan(1));
  };
  return runCommandBatch("vorlin-canvas", command);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usageError("no command");
  const std::string_view command = argv[1];
  const std::span<char*> args(argv + 2, static_cast<size_t>(argc - 2));
  if (command == "batch") return runBatch(args);
  return runCommand(command, args);
}
