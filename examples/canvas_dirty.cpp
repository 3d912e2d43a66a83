// `vorlin-canvas dirty`. See canvas_dirty.hpp.
#include "canvas_dirty.hpp"

#include <charconv>
#include <cstdint>

#include "vorlin/paint/bounds.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::canvas_dirty {

namespace {

// Succeeds only when the number fills the whole of `s`: "12x" stops at the x and is refused, and
// so are a leading space, a leading '+' and a value too large for T.
template <class T>
bool parseDirtyNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The next blank-separated word of `rest`, consumed; empty at the end.
std::string_view nextWord(std::string_view& rest) {
  const size_t start = rest.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const size_t end = rest.find_first_of(" \t\n");
  // When no blank follows, `end` is npos and substr takes everything left. The removal below must
  // handle that case itself, because remove_prefix may not be given more than the size.
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return word;
}

LineBuilder& dirtyNumber(LineBuilder& line, float v) {
  char buf[64];
  // Fixed notation without a precision gives the shortest digits that read back to the same float,
  // never an exponent. The largest floats need 39 digits and the tiniest just under 50 characters,
  // so 64 is enough.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return line.text(r.ec == std::errc() ? std::string_view(buf, static_cast<size_t>(r.ptr - buf)) : "?");
}

}  // namespace

// Returns an error message, or nullopt on success. `out` is reset first and filled as flags are
// read, so after an error it may hold the earlier ones. A repeated flag overwrites its previous
// value.
std::optional<std::string> parseRenderStateFlags(std::string_view text, WidgetRenderState& out) {
  out = WidgetRenderState{};
  // Held back until the loop ends, so that --focus-visible may come before the --focus it depends
  // on.
  bool focusVisible = false;
  std::string_view rest = text;
  for (std::string_view flag = nextWord(rest); !flag.empty(); flag = nextWord(rest)) {
    if (flag == "--focus-visible") {
      focusVisible = true;
      continue;
    }
    if (flag == "--view-focused") {
      out.viewFocused = 1;
      continue;
    }
    const bool known = flag == "--hover" || flag == "--press" || flag == "--focus" || flag == "--hover-point";
    if (!known) return "unknown state flag: " + std::string(flag);
    // The next word is taken as the value whatever it looks like: "--hover --press 3" fails with
    // --press as a malformed widget id.
    const std::string_view value = nextWord(rest);
    if (value.empty()) return "missing value: " + std::string(flag);
    if (flag == "--hover-point") {
      commands::Point p{0, 0};
      const size_t comma = value.find(',');
      // Splits at the first comma, so "3,4,5" fails on "4,5".
      if (comma == std::string_view::npos || !parseDirtyNumber(value.substr(0, comma), p.x) ||
          !parseDirtyNumber(value.substr(comma + 1), p.y)) {
        return "malformed hover point, want X,Y: " + std::string(value);
      }
      out.hoverPoint = p;
      continue;
    }
    uint64_t id = 0;
    if (!parseDirtyNumber(value, id)) return "malformed widget id: " + std::string(value);
    (flag == "--hover" ? out.hovered : flag == "--press" ? out.pressed : out.focused) = id;
  }
  if (focusVisible && !out.focused) return "--focus-visible needs --focus";
  if (focusVisible) out.focusVisible = out.focused;
  return std::nullopt;
}

std::optional<std::string> parseBatchLines(std::string_view text, std::vector<BatchLine>& out) {
  out.clear();
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A final newline adds no extra line, but a blank line elsewhere is still parsed and fails the
    // tab check.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Tested only while text remains, so exactly kMaxBatchLines lines pass.
    if (out.size() == kMaxBatchLines) return "more than " + std::to_string(kMaxBatchLines) + " batch lines";
    const size_t tab = line.find('\t');
    // Either field may be empty; only the single tab is required.
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) {
      return "batch line " + std::to_string(number) + " wants two fields separated by one tab";
    }
    out.push_back(BatchLine{line.substr(0, tab), line.substr(tab + 1)});
  }
  if (out.empty()) return "the batch file has no lines";
  return std::nullopt;
}

void printDirty(std::span<const WidgetLayoutNode> nodes, const WidgetRenderState& a, const WidgetRenderState& b,
                const DesignTokens& theme) {
  const widget_runtime::WidgetLayoutTree tree{nodes};
  const std::optional<commands::Rect> dirty = widget_runtime::renderStateDirtyBoundsWithTokens(tree, a, b, theme);
  Line<256> line;
  line.text("dirty ");
  if (!dirty) {
    line.text("none").toStdout();
    return;
  }
  dirtyNumber(line, dirty->x).ch(' ');
  dirtyNumber(line, dirty->y).ch(' ');
  dirtyNumber(line, dirty->width).ch(' ');
  dirtyNumber(line, dirty->height).toStdout();
}

}  // namespace vorlin::canvas_dirty
