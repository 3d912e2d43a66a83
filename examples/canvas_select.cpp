// vorlin-canvas select [--scale S] [--tokens FILE] TREE.json W H X,Y [X2,Y2]
//
// lays the tree out at W × H and presses at X,Y (then drags to X2,Y2 when
// given) over every text widget, printing one line per text widget in layout
// order:
//
//   <id> <anchor> <focus> <start> <end>     the selection and its ordered range
//   <id> -                                  nothing selected
//
// The drag passes the press's anchor, so a press that selects nothing in a
// widget selects nothing there after the drag either. Span texts that are
// not slices of the widget's text (as JSON trees give them) are joined into
// the widget's text first. Points may be NaN or infinite.
#include "canvas_select.hpp"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas_input.hpp"
#include "support/tokens_json.hpp"
#include "support/widget_json.hpp"
#include "vorlin/root/error_name.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/widget/widget_access.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_text_select.hpp"

namespace vorlin::canvas_select {

namespace {

// Turns command-line words into a laid-out widget tree and reports what a pointer press,
// optionally followed by a drag, selects in its text. The words are checked in full before any
// file is opened; then the theme is built, the tree is parsed and laid out into one flat array,
// and that array is walked once. Each text node is copied into a form whose spans point into its
// own text, queried for a selection and printed. Bad words and unreadable inputs exit 2, a failed
// layout exits 1.
constexpr std::string_view kUsage = "usage: vorlin-canvas select [--scale S] [--tokens FILE] TREE.json W H X,Y [X2,Y2]";

// Returns the exit code, so callers can report and leave in one statement. At most 200 bytes of
// the offending word are shown.
int usageError(std::string_view reason, std::string_view what = {}) {
  Line<512> line;
  line.text("vorlin-canvas select: ").text(reason);
  if (!what.empty()) line.text(": ").text(what.substr(0, 200));
  line.toStderr();
  Line<256> usage;
  usage.text(kUsage).toStderr();
  return 2;
}

// The whole word must be consumed: "1.5x" stops at the x and is refused. "nan" and "inf" do pass,
// so a caller that needs a finite number checks for itself.
bool parseFloat(std::string_view text, float& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out, std::chars_format::general);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// Splits at the first comma only, so "3,4,5" leaves "4,5" for y, which parseFloat refuses.
std::optional<Point> parsePoint(std::string_view text) {
  const size_t comma = text.find(',');
  Point p{0, 0};
  if (comma == std::string_view::npos || !parseFloat(text.substr(0, comma), p.x) ||
      !parseFloat(text.substr(comma + 1), p.y)) {
    return std::nullopt;
  }
  return p;
}

int cannotRead(std::string_view path, std::string_view why) {
  Line<1024> line;
  line.text("vorlin-canvas select: ").text(path).text(": ").text(why).toStderr();
  return 2;
}

// Addresses are compared as integers because ordering pointers into different strings is
// unspecified. The offset is checked against the size before it is subtracted, so the subtraction
// cannot wrap. In a text of 10 bytes, a part at offset 7 passes with 3 bytes and fails with 4.
bool insideText(std::string_view text, std::string_view part) {
  const auto base = reinterpret_cast<uintptr_t>(text.data());
  const auto at = reinterpret_cast<uintptr_t>(part.data());
  return text.data() != nullptr && part.data() != nullptr && at >= base && at - base <= text.size() &&
         part.size() <= text.size() - (at - base);
}

// A laid-out text widget whose spans are slices of its own text.
struct SelectableText {
  // After a join its text and spans view the two members below, so the object must not be copied
  // or moved; it is handed around by pointer.
  Widget widget;
  std::string joined;
  std::vector<TextSpan> spans;
};

// When there are no spans, or each one already lies in the widget's text, the copy keeps borrowing
// the node's strings, and joined and spans stay empty.
std::unique_ptr<SelectableText> selectableCopy(const WidgetLayoutNode& node) {
  auto out = std::make_unique<SelectableText>();
  out->widget = node.widget;
  // Hit testing gets the rectangle from the layout, not the one the tree gave.
  out->widget.frame = node.frame;
  const std::span<const TextSpan> spans = node.widget.spans;
  bool inside = true;
  for (const TextSpan& s : spans) inside = inside && insideText(node.widget.text, s.text);
  if (spans.empty() || inside) return out;
  // The join is finished before any view is taken, since appending may move the string's bytes.
  for (const TextSpan& s : spans) out->joined += s.text;
  size_t at = 0;
  for (const TextSpan& s : spans) {
    TextSpan copy = s;
    // Spans "ab" and "cde" become the slices at 0 of 2 bytes and at 2 of 3 bytes of "abcde".
    copy.text = std::string_view(out->joined).substr(at, s.text.size());
    at += s.text.size();
    out->spans.push_back(copy);
  }
  // Set only after the last push_back, which could have moved the span array.
  out->widget.text = out->joined;
  out->widget.spans = out->spans;
  return out;
}

void printSelection(const Widget& w, const widget_text_select::StaticTextSelection& s) {
  Line<256> line;
  line.dec(w.id).ch(' ');
  if (s.present == 0) {
    line.ch('-').toStdout();
    return;
  }
  // The range function reads the selection from a widget, so it is put into a copy. Start and end
  // come out ordered, while anchor and focus keep the direction of the drag.
  Widget selected = w;
  selected.selection = TextSelection{s.anchor, s.focus, s.affinity};
  const widget_access::TextSelectionRange r = widget_access::widgetTextSelectionRange(selected);
  line.dec(s.anchor).ch(' ').dec(s.focus).ch(' ').dec(r.start).ch(' ').dec(r.end).toStdout();
}

}  // namespace

int runSelect(std::span<char*> args) {
  std::vector<std::string_view> positional;
  std::optional<float> scale;
  std::string_view tokensFile;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--scale" || arg == "--tokens") {
      if (i + 1 >= args.size()) return usageError("missing value", arg);
      // The next word is taken as the value whatever it looks like: "--scale --tokens" fails as a
      // malformed scale.
      const std::string_view value = args[++i];
      if (arg == "--tokens") {
        tokensFile = value;
        continue;
      }
      float s = 0;
      if (!parseFloat(value, s) || !std::isfinite(s) || !(s > 0)) return usageError("malformed scale", value);
      scale = s;
      continue;
    }
    // Only words with two dashes and more text count as flags, so a point such as -5,3 stays
    // positional.
    if (arg.starts_with("--") && arg.size() > 2) return usageError("unknown flag", arg);
    positional.push_back(arg);
  }
  if (positional.size() < 4) return usageError("want TREE.json W H X,Y");
  if (positional.size() > 5) return usageError("too many arguments", positional[5]);
  float width = 0, height = 0;
  if (!parseFloat(positional[1], width)) return usageError("malformed width", positional[1]);
  if (!parseFloat(positional[2], height)) return usageError("malformed height", positional[2]);
  const std::optional<Point> press = parsePoint(positional[3]);
  if (!press) return usageError("malformed point, want X,Y", positional[3]);
  std::optional<Point> drag;
  if (positional.size() == 5) {
    drag = parsePoint(positional[4]);
    if (!drag) return usageError("malformed point, want X,Y", positional[4]);
  }

  DesignTokens theme = tokens::standardTheme();
  if (scale) {
    theme.backingScale = *scale;
    theme.backingScaleValid = 1;
  }
  // The file is applied to the theme that already carries the scale from the command line.
  if (!tokensFile.empty()) {
    const Result<std::string> json = canvas_input::readInputFile(tokensFile, tokens_json::kMaxTokenInputBytes);
    if (!json) return cannotRead(tokensFile, errorNameText(json.error()));
    if (const auto error = tokens_json::applyTokens(*json, theme)) {
      return cannotRead(tokensFile, tokens_json::describe(*error));
    }
  }
  const Result<std::string> bytes = canvas_input::readInputFile(positional[0], widget_json::kMaxInputBytes);
  if (!bytes) return cannotRead(positional[0], errorNameText(bytes.error()));
  // Must outlive the nodes, which borrow its children and literals.
  auto tree = widget_json::parseWidgetTree(*bytes);
  if (!tree) return cannotRead(positional[0], widget_json::describe(tree.error()));

  // Sized for the largest layout allowed; only the first sink.count entries are filled.
  auto nodes = std::make_unique<WidgetLayoutNode[]>(widget_runtime::kMaxLayoutNodes);
  widget_layout::NodeSink sink{std::span(nodes.get(), widget_runtime::kMaxLayoutNodes), 0};
  const Result<uint64_t> root =
      widget_layout::layoutWidgetDepth(tree->root(), {0, 0, width, height}, std::nullopt, 0, sink, theme);
  if (!root) {
    Line<256> line;
    line.text("vorlin-canvas select: layout failed: ").text(errorNameText(root.error())).toStderr();
    return 1;
  }
  for (size_t i = 0; i < sink.count; ++i) {
    if (nodes[i].widget.kind != WidgetKind::text) continue;
    const std::unique_ptr<SelectableText> text = selectableCopy(nodes[i]);
    widget_text_select::StaticTextSelection s =
        widget_text_select::staticTextSelectionForWidgetPoint(text->widget, std::nullopt, theme, press->x, press->y);
    // Without a selected press there is no anchor to pass on; otherwise the drag's result replaces
    // the press's.
    if (drag && s.present != 0) {
      s = widget_text_select::staticTextSelectionForWidgetPoint(text->widget, s.anchor, theme, drag->x, drag->y);
    }
    printSelection(text->widget, s);
  }
  return 0;
}

}  // namespace vorlin::canvas_select
