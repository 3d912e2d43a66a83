// wrenly-view tree: the element tree of a JSON file built into a capped
// arena, finalised with the app's tokens for the appearance, laid out with
// the app's faces and listed node by node, then the handler table, the open
// context menu, the answers to intents and edits from the tree's own table,
// and on request the tree rendered by the software renderer.
#include "wrenly/main/view_tree.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>

#include "support/widget_json.hpp"
#include "vorlin/app/finalize.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/json.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_fonts.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "wrenly/main/fonts.hpp"
#include "wrenly/main/input_msgs.hpp"
#include "wrenly/main/tokens.hpp"
#include "wrenly/main/view_tree_json.hpp"

namespace wrenly::main::view_tree {

namespace {

using namespace vorlin;
using view_entry::refuse;
using Node = ui::ElementNode<Msg>;

// 1 to 16 hex digits, after an optional "0x".
std::optional<uint64_t> hexId(std::string_view s) noexcept {
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  uint64_t v = 0;
  if (s.empty() || s.size() > 16) return std::nullopt;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> decimal(std::string_view s, uint64_t max) noexcept {
  uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// press | toggle | select | value | value=V
std::optional<ui::WidgetIntent> intentOf(std::string_view s) noexcept {
  ui::WidgetIntent intent;
  if (s == "press") return intent;
  if (s == "toggle") {
    intent.kind = ui::IntentKind::toggle;
    return intent;
  }
  if (s == "select") {
    intent.kind = ui::IntentKind::select;
    intent.selecting = true;
    intent.value = 1;
    return intent;
  }
  if (!s.starts_with("value")) return std::nullopt;
  intent.kind = ui::IntentKind::value;
  s.remove_prefix(5);
  if (s.empty()) return intent;
  if (s[0] != '=') return std::nullopt;
  s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), intent.value);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(intent.value)) {
    return std::nullopt;
  }
  intent.hasValue = true;
  return intent;
}

int unknownOption(std::string_view command, std::string_view arg) noexcept {
  Line<64> what;
  what.text("unknown option for ").text(command).text(": ");
  return refuse(what.view(), arg);
}

}  // namespace

int parseArguments(std::span<char* const> args, std::string_view command, Options options, Arguments& a) noexcept {
  constexpr uint64_t kMaxSide = 16384;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const size_t left = args.size() - i - 1;
    const auto value = [&](size_t k) noexcept { return std::string_view(args[i + k]); };
    if (arg == "--png") {
      if (left < 1) return refuse("--png takes a file", "");
      a.png = value(1);
      i += 1;
    } else if (arg == "--widget-json") {
      if (left < 1) return refuse("--widget-json takes a file", "");
      a.widgetJson = value(1);
      i += 1;
    } else if (arg == "--arena") {
      if (left < 1 || !decimal(value(1), UINT64_MAX)) return refuse("--arena takes a number of bytes", "");
      a.arenaBytes = decimal(value(1), UINT64_MAX);
      i += 1;
    } else if (options == Options::outputOnly && arg.starts_with("-")) {
      return unknownOption(command, arg);
    } else if (arg == "--dark") {
      a.appearance.dark = 1;
    } else if (arg == "--contrast") {
      a.appearance.increaseContrast = 1;
    } else if (arg == "--size") {
      if (left < 2) return refuse("--size needs a width and a height", "");
      const auto w = decimal(value(1), kMaxSide), h = decimal(value(2), kMaxSide);
      if (!w || !h || *w == 0 || *h == 0) return refuse("--size takes two whole numbers from 1 to 16384: ", arg);
      a.width = *w;
      a.height = *h;
      i += 2;
    } else if (arg == "--open-menu") {
      if (left < 1 || !hexId(value(1))) return refuse("--open-menu takes a widget id in hex", "");
      a.openMenu = *hexId(value(1));
      i += 1;
    } else if (arg == "--intent") {
      if (left < 2) return refuse("--intent takes a widget id and press|toggle|select|value[=V]", "");
      const auto id = hexId(value(1));
      const auto intent = intentOf(value(2));
      if (!id || !intent) return refuse("--intent takes a widget id and press|toggle|select|value[=V]: ", value(2));
      if (!a.queries.push(Query{*id, false, *intent, {}})) return refuse("at most 64 intents and edits", "");
      i += 2;
    } else if (arg == "--edit") {
      if (left < 1) return refuse("--edit takes a widget id and an optional =TEXT", "");
      const std::string_view edit = value(1);
      const size_t eq = edit.find('=');
      const auto id = hexId(edit.substr(0, eq));
      if (!id) return refuse("--edit takes a widget id in hex: ", edit);
      const std::string_view text = eq == std::string_view::npos ? std::string_view{} : edit.substr(eq + 1);
      if (!a.queries.push(Query{*id, true, {}, text})) return refuse("at most 64 intents and edits", "");
      i += 1;
    } else if (arg.starts_with("-") || !a.file.empty()) {
      return unknownOption(command, arg);
    } else {
      a.file = arg;
    }
  }
  if (a.file.empty()) return refuse("a JSON file is needed for ", command);
  return 0;
}

Result<size_t> readFile(std::string_view path, std::span<uint8_t> out) noexcept {
  const int fd = VORLIN_TRY(root::openRegularFile(path, O_RDONLY, 0));
  size_t n = 0;
  Status status{};
  while (n < out.size()) {
    const ssize_t r = read(fd, out.data() + n, out.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) status = fail(root::errorFromErrno(errno));
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  close(fd);
  if (!status) return fail(status.error());
  return n;
}

int failed(ErrorName error) noexcept {
  Line<64>().text("error ").text(errorNameText(error)).toStdout();
  return 1;
}

namespace {

// The app's faces, measured as the runtime measures registered ones and
// drawn by the renderer: the registry's measurer over faces read in place.
struct AppFaces {
  runtime::canvas_fonts::RuntimeCanvasFonts registry;
  reference::ReferenceFontBinding bindings[runtime::canvas_fonts::kMaxRegisteredCanvasFonts];
  TextMeasurer measurer{&registry, &runtime::canvas_fonts::RuntimeCanvasFonts::canvasFontMeasure,
                        &runtime::canvas_fonts::RuntimeCanvasFonts::canvasFontMeasureAdvances};

  [[nodiscard]] Status load() noexcept {
    for (const runtime::ui_app::DeclaredFont& font : appFonts()) {
      if (registry.count == runtime::canvas_fonts::kMaxRegisteredCanvasFonts) return fail(ErrorName::FontRegistryFull);
      const size_t i = registry.count;
      registry.faces[i] = VORLIN_TRY(font_ttf::Face::parse(font.bytes));
      registry.entries[i].fontId = font.id;
      bindings[i] = {font.id, &registry.faces[i]};
      registry.count = i + 1;
    }
    return {};
  }
  [[nodiscard]] std::span<const reference::ReferenceFontBinding> span() const noexcept {
    return {bindings, registry.count};
  }
};

// Numbers as the shortest digits that read back the same float.
LineBuilder& number(LineBuilder& line, float v) noexcept {
  if (std::isnan(v)) return line.text("nan");
  if (std::isinf(v)) return line.text(v < 0 ? "-inf" : "inf");
  char digits[root::kMaxF32TextBytes];
  return line.text(root::finiteF32Text(v, digits));
}

// A line long enough for any node: its two texts come from the file, each
// byte escaped in at most four. Its pages are mapped at the first line
// rather than kept as a static array: a sanitized process's leak check
// reads every page of static data at exit (4 MiB here, a thousand page
// faults), and most runs print no such line.
LineBuilder nodeLine() noexcept {
  static const Pages pages(4 * kMaxFileBytes + 4096);
  const std::span<uint8_t> bytes = pages.span();
  return LineBuilder(reinterpret_cast<char*>(bytes.data()), bytes.size());
}

void printNode(size_t index, const WidgetLayoutNode& node) noexcept {
  LineBuilder line = nodeLine();
  line.dec(index).ch(' ').dec(node.depth).ch(' ').text(widgetKindName(node.widget.kind)).ch(' ');
  line.hex16(node.widget.id).ch(' ');
  number(line, node.frame.x).ch(' ');
  number(line, node.frame.y).ch(' ');
  number(line, node.frame.width).ch(' ');
  number(line, node.frame.height).ch(' ');
  line.quoted(node.widget.text);
  line.ch(' ').quoted(node.widget.accessibilityLabel);
  line.toStdout();
}

// "handler <id> <kind> <payload kind> <case>": a function entry's case for
// a default input; a context menu's item cases joined by ",", "-" for an
// item without a message.
void printHandler(const ui::HandlerEntry& e) noexcept {
  LineBuilder line = nodeLine();
  line.text("handler ").hex16(e.widgetId).ch(' ').dec(static_cast<unsigned>(e.kind)).ch(' ').dec(e.subKind).ch(' ');
  if (e.kind == ui::HandlerKind::context_menu) {
    const auto items = ui::contextMenuItems<Msg>(e);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i != 0) line.ch(',');
      if (items[i]) {
        writeMsgCase(line, *items[i]);
      } else {
        line.ch('-');
      }
    }
    if (items.empty()) line.ch('-');
  } else if (const auto m = ui::handlerMsg<Msg>(e)) {
    writeMsgCase(line, *m);
  } else {
    line.ch('-');
  }
  line.toStdout();
}

// The cases whose message carries a row's place in its list. The case
// alone ("remove_term", or "remove_term:1") cannot tell the first row from
// no row, so their answers always name the place.
bool carriesIndex(MsgTag tag) noexcept {
  switch (tag) {
    case MsgTag::choose_hotkey:
    case MsgTag::remove_term:
    case MsgTag::remove_snippet:
    case MsgTag::cycle_profile_style:
    case MsgTag::remove_profile:
      return true;
    default:
      return false;
  }
}

// "msg <case>" and what the message carries: the place of a row case, the
// edited text of a text binding's case, a value and a link when they are
// not empty; "msg none".
void printAnswer(const std::optional<Msg>& m) noexcept {
  LineBuilder line = nodeLine();
  line.text("msg ");
  if (!m) {
    line.text("none").toStdout();
    return;
  }
  if (carriesIndex(m->tag)) {
    line.text(msgTagName(m->tag)).text(" index=").dec(m->index);
  } else {
    writeMsgCase(line, *m);
  }
  if (inputMsgFor(msgTagName(m->tag)) != nullptr || !m->edit.text.empty()) line.text(" text=").quoted(m->edit.text);
  if (m->value != 0) number(line.text(" value="), m->value);
  if (!m->bytes.empty()) line.text(" link=").quoted(m->bytes);
  line.toStdout();
}

// The laid-out nodes (too many for the stack).
struct LaidOut {
  WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  size_t count = 0;
  [[nodiscard]] std::span<const WidgetLayoutNode> span() const noexcept { return {nodes, count}; }
};

// The tree painted as the canvas paints it, planned at scale 1 and drawn on
// the window's ground into a PNG.
int renderPng(const ShowOptions& a, const LaidOut& tree, const tokens::DesignTokens& theme,
              const AppFaces& faces) noexcept {
  static commands::CanvasCommand commandBuffer[WidgetCommandWriter::kDefaultCommandCapacity];
  static WidgetCommandWriter writer(commandBuffer);
  static frame::CanvasRenderCommand planned[commands::kMaxDisplayListCommands];
  // A batch draws again in the same process: each picture starts empty.
  writer.clear();
  const WidgetRenderState state;
  if (const Status painted = widget_render::emitWidgetLayoutWithState(writer, tree.span(), theme, state); !painted) {
    return failed(painted.error());
  }
  const auto pass = frame::planFullListPass(writer.written(), planned, 1.0f);
  if (!pass) return failed(pass.error());
  const Pages pixels(a.width * a.height * 4 * 2);
  if (pixels.span().empty()) return failed(ErrorName::OutOfMemory);
  reference::ReferenceRenderSurface surface;
  surface.width = a.width;
  surface.height = a.height;
  surface.pixels = pixels.span().first(a.width * a.height * 4);
  surface.scratch = pixels.span().subspan(a.width * a.height * 4);
  surface.fonts = faces.span();
  const Color ground = a.clearGround ? Color{0, 0, 0, 0} : theme.colors.slots[0];
  if (const Status drawn = surface.renderPass(*pass, ground); !drawn) return failed(drawn.error());
  static png::FileSink sink;
  Status written = sink.open(a.png);
  if (written) written = png::writeRgba8(sink.sink(), a.width, a.height, surface.pixels);
  if (written) written = sink.finish();
  if (!written) {
    Line<512>()
        .text("wrenly-view: cannot write ")
        .text(a.png)
        .text(": ")
        .text(errorNameText(written.error()))
        .toStderr();
    return 1;
  }
  return 0;
}

// The finalised tree as widget JSON (support/widget_json.hpp): the tree
// the layout was given, which the canvas tool lays out again at its size.
int writeWidgetJson(std::string_view path, const Widget& root) noexcept {
  std::expected<std::string, std::string> text;
  try {
    text = widget_json::writeWidgetTree(root);
  } catch (const std::bad_alloc&) {
    return failed(ErrorName::OutOfMemory);
  }
  if (!text) {
    Line<512>().text("wrenly-view: the tree cannot be written as widget JSON: ").text(text.error()).toStderr();
    return 1;
  }
  if (const Status written = root::writeFile(path, *text, {}); !written) {
    Line<512>()
        .text("wrenly-view: cannot write ")
        .text(path)
        .text(": ")
        .text(errorNameText(written.error()))
        .toStderr();
    return 1;
  }
  return 0;
}

}  // namespace

int treeCommand(std::span<char* const> args) noexcept {
  Arguments a;
  if (const int exit = parseArguments(args, "tree", Options::all, a); exit != 0) return exit;

  const Pages file(kMaxFileBytes + 1);
  if (file.span().empty()) return failed(ErrorName::OutOfMemory);
  const Result<size_t> read = readFile(a.file, file.span());
  if (!read || *read > kMaxFileBytes) {
    Line<512> line;
    line.text("wrenly-view: cannot read ").text(a.file).text(": ");
    if (read) {
      line.text("larger than ").dec(kMaxFileBytes).text(" bytes");
    } else {
      line.text(errorNameText(read.error()));
    }
    line.toStderr();
    return 2;
  }
  const std::string_view text(reinterpret_cast<const char*>(file.span().data()), *read);

  // The build: the tree into the (capped) arena, temporaries beside it.
  const Pages parseArena(parseArenaBytes(text.size()));
  if (parseArena.span().empty()) return failed(ErrorName::OutOfMemory);
  ui::Arena arena, scratch;
  if (a.arenaBytes) arena.limitBytes(*a.arenaBytes);
  ui::Ui builder(arena);
  builder.openMenuOwner = a.openMenu;
  Node root;
  if (const auto refused = readTree(text, parseArena.span(), builder, scratch, root)) {
    Line<2048>()
        .text("wrenly-view: ")
        .text(a.file)
        .text(": byte ")
        .dec(refused->offset)
        .text(": ")
        .text(refused->message())
        .toStderr();
    return 2;
  }

  const ShowOptions show{.appearance = a.appearance,
                         .width = a.width,
                         .height = a.height,
                         .png = a.png,
                         .widgetJson = a.widgetJson,
                         .clearGround = false,
                         .queries = a.queries.span()};
  return showTree(builder, root, show);
}

int showTree(ui::Ui& builder, const ui::ElementNode<Msg>& root, const ShowOptions& a) noexcept {
  static AppFaces faces;
  if (faces.registry.count == 0) {
    if (const Status loaded = faces.load(); !loaded) return failed(loaded.error());
  }
  tokens::DesignTokens theme;
  appearanceTokens(theme, a.appearance);
  theme.measurer = &faces.measurer;
  const Result<ui::Tree> tree = ui::finalizeWithTokens(builder, root, theme);
  if (!tree) return failed(tree.error());

  LaidOut* laidOut = pageNew<LaidOut>();
  if (laidOut == nullptr) return failed(ErrorName::OutOfMemory);
  widget_layout::NodeSink sink{laidOut->nodes, 0};
  const Result<uint64_t> laid = widget_layout::layoutWidgetDepth(*tree->root, {0, 0, float(a.width), float(a.height)},
                                                                 std::nullopt, 0, sink, theme);
  laidOut->count = sink.count;
  int exit = laid ? 0 : failed(laid.error());

  if (exit == 0) {
    for (size_t i = 0; i < laidOut->count; ++i) printNode(i, laidOut->nodes[i]);
    for (const ui::HandlerEntry& e : tree->handlers) printHandler(e);
    if (const ui::OpenContextMenu& menu = tree->openContextMenu; menu.present) {
      LineBuilder line = nodeLine();
      line.text("menu ").hex16(menu.ownerId).ch(' ').hex16(menu.surfaceId).ch(' ');
      for (size_t i = 0; i < menu.itemIds.size(); ++i) (i == 0 ? line : line.ch(',')).hex16(menu.itemIds[i]);
      line.toStdout();
    }
    for (const Query& q : a.queries) {
      printAnswer(q.edit ? tree->msgForTextEdit<Msg>(q.id, q.text) : tree->msgForIntent<Msg>(q.id, q.intent));
    }
    if (!a.png.empty()) exit = renderPng(a, *laidOut, theme, faces);
    if (exit == 0 && !a.widgetJson.empty()) exit = writeWidgetJson(a.widgetJson, *tree->root);
  }
  pageDelete(laidOut);
  return exit;
}

}  // namespace wrenly::main::view_tree
