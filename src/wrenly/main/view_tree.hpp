#pragma once
// The `tree` command of wrenly-view (view_tree.cpp): an element tree from a
// JSON file built, finalised, laid out and listed as the app would show it.
#include <span>
#include <string_view>

namespace wrenly::main::view_tree {

// Runs the command over its arguments (after "tree"): 0, 1 when the build
// or the layout fails, 2 for refused arguments or a refused file.
int treeCommand(std::span<char* const> args) noexcept;

}  // namespace wrenly::main::view_tree

namespace wrenly::main::view_entry {

// Says what is wrong with the command line, then the usage, on standard
// error; answers the exit code 2.
int refuse(std::string_view what, std::string_view arg) noexcept;

}  // namespace wrenly::main::view_entry
