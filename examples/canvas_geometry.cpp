// vorlin-canvas geometry [--scale S] [--density compact|regular|comfortable]
//                        [--tokens FILE] [--point X,Y] TREE.json [W H]
//
// lays the tree out as paint does, at (0, 0, W, H) (800 × 600 when not
// given), with the standard light theme and the --tokens file laid over it,
// and prints one line per text input (kinds text_input to text_area, or any
// widget with line numbers), in layout order:
//
//   <id> <kind> inset <n> clip <x> <y> <w> <h> origin <x> <y> multi <0|1>
//   lines <n> hlimit <h> vlimit <v> caret <x> <y> <w> <h>|-
//   selection <x> <y> <w> <h> <count>|- composition <x> <y> <w> <h> <count>|-
//   clips <0|1> visible <offset> extent <height> width <width> [hit <offset> <0|1>|-]
//
// (all on one line). `visible` is the horizontal scroll offset that keeps
// the caret in view, starting from the widget's `value`; `hit` (with
// --point) is the caret offset and affinity under the point, or `-`.
// Numbers print in the shortest fixed form that reads back as the same f32.
// Bad arguments exit 2 with the usage on standard error, as does a refused
// tree or tokens file; a failed layout exits 1.
#include "canvas_geometry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "support/tokens_json.hpp"
#include "support/widget_json.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::canvas_geometry {

namespace {

namespace ti = widget_text_input;

constexpr std::string_view kUsage =
    "usage: vorlin-canvas geometry [--scale S] [--density compact|regular|comfortable] [--tokens FILE] "
    "[--point X,Y] TREE.json [W H]";
constexpr float kDefaultWidth = 800;
constexpr float kDefaultHeight = 600;

int usageError(std::string_view reason, std::string_view what = {}) {
  Line<512> line;
  line.text("vorlin-canvas: ").text(reason);
  if (!what.empty()) line.text(": ").text(what);
  line.toStderr();
  Line<512> usage;
  usage.text(kUsage).toStderr();
  return 2;
}

template <class T>
bool parseWhole(std::string_view s, T& out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

LineBuilder& number(LineBuilder& line, float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return line.text(r.ec == std::errc() ? std::string_view(buf, static_cast<size_t>(r.ptr - buf)) : "?");
}

LineBuilder& rect(LineBuilder& line, const Rect& r) {
  number(line, r.x).ch(' ');
  number(line, r.y).ch(' ');
  number(line, r.width).ch(' ');
  return number(line, r.height);
}

struct GeometryArguments {
  std::optional<std::string_view> tree;
  float numbers[2] = {kDefaultWidth, kDefaultHeight};
  size_t numberCount = 0;
  std::optional<float> scale;
  tokens::Density density = tokens::Density::regular;
  std::string_view tokensFile;
  std::optional<Point> point;
};

std::optional<Point> parsePoint(std::string_view value) {
  Point p{0, 0};
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos || !parseWhole(value.substr(0, comma), p.x) ||
      !parseWhole(value.substr(comma + 1), p.y)) {
    return std::nullopt;
  }
  return p;
}

std::optional<int> parseArguments(std::span<char*> args, GeometryArguments& a) {
  bool flagsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (flagsDone || !arg.starts_with("--")) {
      if (!a.tree) {
        a.tree = arg;
      } else if (a.numberCount < 2) {
        if (!parseWhole(arg, a.numbers[a.numberCount])) return usageError("malformed number", arg);
        ++a.numberCount;
      } else {
        return usageError("too many arguments", arg);
      }
      continue;
    }
    if (arg == "--") {
      flagsDone = true;
      continue;
    }
    if (arg != "--scale" && arg != "--density" && arg != "--tokens" && arg != "--point") {
      return usageError("unknown flag", arg);
    }
    if (i + 1 >= args.size()) return usageError("missing value", arg);
    const std::string_view value = args[++i];
    if (arg == "--scale") {
      float scale = 0;
      if (!parseWhole(value, scale) || !(scale > 0) || !std::isfinite(scale)) {
        return usageError("the scale must be a positive number", value);
      }
      a.scale = scale;
    } else if (arg == "--density") {
      if (value == "compact") {
        a.density = tokens::Density::compact;
      } else if (value == "regular") {
        a.density = tokens::Density::regular;
      } else if (value == "comfortable") {
        a.density = tokens::Density::comfortable;
      } else {
        return usageError("unknown density", value);
      }
    } else if (arg == "--tokens") {
      a.tokensFile = value;
    } else {
      a.point = parsePoint(value);
      if (!a.point) return usageError("malformed point, want X,Y", value);
    }
  }
  if (!a.tree) return usageError("no tree");
  if (a.numberCount == 1) return usageError("a width needs its height");
  return std::nullopt;
}

// The whole file, up to one byte past `maxBytes` (its reader then refuses
// it); the open never waits on a FIFO or device.
Result<std::string> readInputFile(std::string_view path, size_t maxBytes) {
  const int fd = VORLIN_TRY(root::openRegularFile(path, O_RDONLY, 0));
  std::string bytes;
  Status status{};
  char buf[65536];
  while (bytes.size() <= maxBytes) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) status = fail(root::errorFromErrno(errno));
    if (r <= 0) break;
    bytes.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  if (!status) return fail(status.error());
  return bytes;
}

int cannotRead(std::string_view path, ErrorName error) {
  Line<512> line;
  line.text("vorlin-canvas: cannot read ").text(path).text(": ").text(errorNameText(error)).toStderr();
  return 2;
}

int themeOf(const GeometryArguments& a, DesignTokens& theme) {
  theme = tokens::standardTheme();
  if (a.scale) {
    theme.backingScale = *a.scale;
    theme.backingScaleValid = 1;
  }
  theme.density = a.density;
  if (a.tokensFile.empty()) return 0;
  const Result<std::string> bytes = readInputFile(a.tokensFile, tokens_json::kMaxTokenInputBytes);
  if (!bytes) return cannotRead(a.tokensFile, bytes.error());
  if (const auto refused = tokens_json::applyTokens(*bytes, theme)) {
    Line<1024> line;
    line.text("vorlin-canvas: ").text(a.tokensFile).text(": ").text(tokens_json::describe(*refused)).toStderr();
    return 2;
  }
  return 0;
}

// The laid-out tree: large, so outside the stack.
WidgetLayoutNode gNodes[widget_runtime::kMaxLayoutNodes];

void printInput(const Widget& laidOut, const DesignTokens& theme, const std::optional<Point>& point) {
  const ti::TextInputLayoutContext c = ti::textInputLayoutContext(laidOut, theme);
  const Rect clip = ti::widgetTextInputClipRect(laidOut, theme, c.options, c.textSize, c.inset);
  const Point origin = ti::widgetTextInputOrigin(laidOut, theme, c.options, c.textSize, c.inset);
  const uint64_t lines = ti::widgetTextInputLineCount(laidOut, c.fontId, c.options, c.textSize);
  const float hlimit = ti::textInputMaxHorizontalScrollOffsetForWidget(laidOut, theme);
  const float vlimit = ti::textInputMaxScrollOffsetForWidget(laidOut, theme);
  const ti::TextInputGeometry g = ti::textGeometryForWidget(laidOut, theme);
  const bool clips = ti::widgetTextInputClipsText(laidOut, theme, c.options, c.textSize, c.inset);
  const float visible = ti::textInputCaretVisibleScrollOffsetForWidget(laidOut, theme, laidOut.value);
  const float extent = ti::textInputContentExtentForWidget(laidOut, theme);
  const float width = ti::textInputContentWidthForWidget(laidOut, theme);

  Line<1024> line;
  line.dec(laidOut.id).ch(' ').text(widgetKindName(laidOut.kind));
  number(line.text(" inset "), c.inset);
  rect(line.text(" clip "), clip);
  number(line.text(" origin "), origin.x).ch(' ');
  number(line, origin.y);
  line.text(" multi ").ch(c.multiLine ? '1' : '0');
  line.text(" lines ").dec(lines);
  number(line.text(" hlimit "), hlimit);
  number(line.text(" vlimit "), vlimit);
  line.text(" caret ");
  if (g.caret.present) {
    rect(line, g.caret.rect);
  } else {
    line.ch('-');
  }
  line.text(" selection ");
  if (g.selectionBounds.present) {
    rect(line, g.selectionBounds.rect).ch(' ').dec(g.selectionPieceCount);
  } else {
    line.ch('-');
  }
  line.text(" composition ");
  if (g.compositionBounds.present) {
    rect(line, g.compositionBounds.rect).ch(' ').dec(g.compositionPieceCount);
  } else {
    line.ch('-');
  }
  line.text(" clips ").ch(clips ? '1' : '0');
  number(line.text(" visible "), visible);
  number(line.text(" extent "), extent);
  number(line.text(" width "), width);
  if (point) {
    const ti::TextCaretHit hit = ti::textCaretPositionForWidgetPoint(laidOut, *point, theme);
    line.text(" hit ");
    if (hit.offset) {
      line.dec(*hit.offset).ch(' ').ch(hit.affinity ? '1' : '0');
    } else {
      line.ch('-');
    }
  }
  line.toStdout();
}

}  // namespace

int runGeometry(std::span<char*> args) {
  GeometryArguments a;
  if (const auto exit = parseArguments(args, a)) return *exit;
  DesignTokens theme;
  if (const int exit = themeOf(a, theme); exit != 0) return exit;
  const Result<std::string> bytes = readInputFile(*a.tree, widget_json::kMaxInputBytes);
  if (!bytes) return cannotRead(*a.tree, bytes.error());
  const auto tree = widget_json::parseWidgetTree(*bytes);
  if (!tree) {
    Line<1024> line;
    line.text("vorlin-canvas: ").text(*a.tree).text(": ").text(widget_json::describe(tree.error())).toStderr();
    return 2;
  }
  widget_layout::NodeSink sink{gNodes, 0};
  const Result<uint64_t> root =
      widget_layout::layoutWidgetDepth(tree->root(), {0, 0, a.numbers[0], a.numbers[1]}, std::nullopt, 0, sink, theme);
  if (!root) {
    Line<256> line;
    line.text("vorlin-canvas: layout failed: ").text(errorNameText(root.error())).toStderr();
    return 1;
  }
  for (size_t i = 0; i < sink.count; ++i) {
    // The geometry reads a laid-out copy: the widget with its layout frame.
    Widget laidOut = gNodes[i].widget;
    laidOut.frame = gNodes[i].frame;
    if (ti::isTextInput(laidOut)) printInput(laidOut, theme, a.point);
  }
  return 0;
}

}  // namespace vorlin::canvas_geometry
