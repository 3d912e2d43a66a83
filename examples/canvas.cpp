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
// exit 2 with the usage on standard error.
//
//   vorlin-canvas layout [options] TREE.json W H
//
// reads a widget tree from a JSON file (see examples/support/widget_json.hpp),
// lays its root out at (0, 0, W, H) with the interim theme and prints one
// line per laid-out node, in the layout's pre-order,
//
//   <index> <depth> <parent|-> <kind> <id> <x> <y> <w> <h>
//
// --scale sets the backing scale, --density the density (compact, regular or
// comfortable), and --tab-style, --tab-fill and --attached-groups turn those
// theme switches on. Text is measured with the built-in faces' estimates. A
// refused tree (or a file that is not a readable regular file) exits 2 with
// the reason on standard error; a failed layout exits 1 naming its error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/vorlin_appkit.h"
#include "support/widget_json.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/text_layout.hpp"
#include "vorlin/draw/text_metrics.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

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
constexpr std::string_view kLayoutUsage =
    "       vorlin-canvas layout [--scale S] [--density compact|regular|comfortable] [--tab-style] [--tab-fill] "
    "[--attached-groups] TREE.json W H";

// The lines one layout may produce; more is refused.
constexpr uint64_t kLineCapacity = 4096;

int usageError(std::string_view reason, std::string_view what = {}) {
  Line<512> line;
  line.text("vorlin-canvas: ").text(reason);
  if (!what.empty()) line.text(": ").text(what);
  line.toStderr();
  Line<512> usage;
  usage.text(kUsage).toStderr();
  Line<512> layoutUsage;
  layoutUsage.text(kLayoutUsage).toStderr();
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

  static text_layout::TextLayoutLine lines[kLineCapacity];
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

// --- layout

struct LayoutArguments {
  std::optional<std::string_view> tree;
  std::optional<float> width;
  std::optional<float> height;
  std::optional<float> scale;
  tokens::Density density = tokens::Density::regular;
  bool tabStyle = false;
  bool tabFill = false;
  bool attachedGroups = false;
};

// Parses argv after the subcommand; an exit code on a bad argument.
std::optional<int> parseLayout(std::span<char*> args, LayoutArguments& a) {
  bool flagsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (flagsDone || !arg.starts_with("--")) {
      if (!a.tree) {
        a.tree = arg;
      } else if (!a.width || !a.height) {
        float v = 0;
        if (!parseWhole(arg, v)) return usageError("malformed number", arg);
        (a.width ? a.height : a.width) = v;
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
    static constexpr std::string_view kFlags[] = {"--scale", "--density"};
    std::string_view value;
    if (const auto fault = takeFlagValue(args, i, kFlags, arg, value)) return fault;
    if (arg == "--scale") {
      float scale = 0;
      if (!parseWhole(value, scale) || !std::isfinite(scale) || scale <= 0) {
        return usageError("the scale must be a positive number", value);
      }
      a.scale = scale;
    } else if (value == "compact") {
      a.density = tokens::Density::compact;
    } else if (value == "regular") {
      a.density = tokens::Density::regular;
    } else if (value == "comfortable") {
      a.density = tokens::Density::comfortable;
    } else {
      return usageError("unknown density", value);
    }
  }
  if (!a.tree) return usageError("no tree");
  if (!a.width || !a.height) return usageError("no width and height");
  return std::nullopt;
}

// The whole file, read up to one byte past the largest tree the reader
// takes (which then refuses it). The open never waits: a FIFO, a device or
// a folder is refused.
[[nodiscard]] Result<std::string> readTreeFile(std::string_view path) {
  const int fd = VORLIN_TRY(root::openRegularFile(path, O_RDONLY, 0));
  std::string bytes;
  Status status{};
  char buf[65536];
  while (bytes.size() <= widget_json::kMaxInputBytes) {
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

int runLayout(const LayoutArguments& a) {
  const Result<std::string> bytes = readTreeFile(*a.tree);
  if (!bytes) {
    Line<512> line;
    line.text("vorlin-canvas: cannot read ").text(*a.tree).text(": ").text(errorNameText(bytes.error())).toStderr();
    return 2;
  }
  const auto tree = widget_json::parseWidgetTree(*bytes);
  if (!tree) {
    Line<1024> line;
    line.text("vorlin-canvas: ").text(*a.tree).text(": ").text(widget_json::describe(tree.error())).toStderr();
    return 2;
  }

  DesignTokens theme = tokens::interimTheme();
  if (a.scale) {
    theme.backingScale = *a.scale;
    theme.backingScaleValid = 1;
  }
  theme.density = a.density;
  theme.tabStyle = a.tabStyle ? 1 : 0;
  theme.tabFill = a.tabFill ? 1 : 0;
  theme.attachedGroups = a.attachedGroups ? 1 : 0;

  static WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  widget_layout::NodeSink sink{nodes, 0};
  const Result<uint64_t> root =
      widget_layout::layoutWidgetDepth(tree->root(), {0, 0, *a.width, *a.height}, std::nullopt, 0, sink, theme);
  if (!root) {
    Line<256> line;
    line.text("vorlin-canvas: layout failed: ").text(errorNameText(root.error())).toStderr();
    return 1;
  }
  for (size_t i = 0; i < sink.count; ++i) printNode(i, nodes[i]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usageError("no command");
  const std::string_view command = argv[1];
  const std::span<char*> args(argv + 2, static_cast<size_t>(argc - 2));
  if (command == "layout") {
    LayoutArguments a;
    if (const auto exit = parseLayout(args, a)) return *exit;
    return runLayout(a);
  }
  if (command != "text") return usageError("unknown command", command);
  Arguments a;
  if (const auto exit = parse(args, a)) return *exit;
  return runText(a);
}
