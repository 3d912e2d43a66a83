#pragma once
// The `tree` command of wrenly-view (view_tree.cpp): an element tree from a
// JSON file built, finalised, laid out and listed as the app would show it;
// its options and its listing, which the commands that build the app's
// windows share; and those commands.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/elements.hpp"
#include "vorlin/app/support.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/result.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main::view_tree {

// One --intent or --edit, answered in the order given.
struct Query {
  uint64_t id = 0;
  bool edit = false;
  vorlin::ui::WidgetIntent intent{};
  std::string_view text{};
};

// A command line of `tree`, `main` or `pill`: the file, then what the
// options say (the size is tree's default until --size).
struct Arguments {
  std::string_view file;
  vorlin::runtime::ui_app::Appearance appearance;
  uint64_t width = 620, height = 520;
  std::optional<uint64_t> arenaBytes;
  uint64_t openMenu = 0;
  std::string_view png;
  std::string_view widgetJson;
  vorlin::FixedVector<Query, 64> queries;
};
// Which options a command takes: only --png, --widget-json and --arena, or also
// --dark, --contrast, --size, --open-menu, --intent and --edit.
enum class Options : uint8_t { outputOnly, all };
// 0, or the exit code after saying what is wrong (and the usage).
int parseArguments(std::span<char* const> args, std::string_view command, Options options, Arguments& a) noexcept;

// How a built tree is shown: finalised with the app's tokens for the
// appearance, laid out at width x height, listed node by node with its
// handlers and answers, drawn into `png` when named (on the window's
// ground, or on a clear one as a chromeless window shows it), and the
// finalised tree written into `widgetJson` when named, as widget JSON that
// `vorlin-canvas view` installs.
struct ShowOptions {
  vorlin::runtime::ui_app::Appearance appearance{};
  uint64_t width = 0, height = 0;
  std::string_view png{};
  std::string_view widgetJson{};
  bool clearGround = false;
  std::span<const Query> queries{};
};
// 0, or 1 after printing "error <name>" when the tree cannot be shown.
int showTree(vorlin::ui::Ui& builder, const vorlin::ui::ElementNode<Msg>& root, const ShowOptions& options) noexcept;

// The whole file into `out`: its length (a FIFO, a device or a folder is
// refused without waiting).
[[nodiscard]] vorlin::Result<size_t> readFile(std::string_view path, std::span<uint8_t> out) noexcept;
// Prints "error <name>" and answers 1.
int failed(vorlin::ErrorName error) noexcept;

// Pages that go back when they go out of scope; empty when the system
// refuses them.
class Pages {
 public:
  explicit Pages(size_t bytes) noexcept : bytes_(bytes), data_(static_cast<uint8_t*>(vorlin::pageAllocBytes(bytes))) {}
  ~Pages() {
    if (data_ != nullptr) vorlin::pageFreeBytes(data_, bytes_);
  }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  [[nodiscard]] std::span<uint8_t> span() const noexcept { return {data_, data_ == nullptr ? 0 : bytes_}; }

 private:
  size_t bytes_;
  uint8_t* data_;
};

// Runs the command over its arguments (after "tree"): 0, 1 when the build
// or the layout fails, 2 for refused arguments or a refused file.
int treeCommand(std::span<char* const> args) noexcept;

}  // namespace wrenly::main::view_tree

namespace wrenly::main::view_windows {

// `pill MODEL.json [--png OUT] [--arena BYTES]`: the voice pill built for
// the model in the file (view_model_json.hpp) at the pill window's
// 264 x 46, shown as `tree` shows a tree on a clear ground.
int pillCommand(std::span<char* const> args) noexcept;
// `main MODEL.json [tree's options]`: the main window's view built for the
// model in the file, shown as `tree` shows a tree on the window's ground.
int mainCommand(std::span<char* const> args) noexcept;

}  // namespace wrenly::main::view_windows

namespace wrenly::main::view_entry {

// Says what is wrong with the command line, then the usage, on standard
// error; answers the exit code 2.
int refuse(std::string_view what, std::string_view arg) noexcept;

}  // namespace wrenly::main::view_entry
