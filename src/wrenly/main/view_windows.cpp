// wrenly-view pill and main: the app's windows as it builds them for a
// model given in JSON (view_model_json.hpp), listed and drawn as `tree`
// lists and draws a tree.
#include <cstdint>

#include "vorlin/root/page_alloc.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/main/view_model_json.hpp"
#include "wrenly/main/view_tree.hpp"
#include "wrenly/main/view_tree_json.hpp"

namespace wrenly::main::view_windows {

namespace {

using namespace vorlin;

// Builds one window's tree for the model.
using BuildView = Status (*)(ui::ElementNode<Msg>& out, ui::Ui& builder, const Model& m);

// The model in the command's file, the window `build` makes for it in an
// arena capped as asked, shown as `tree` shows a tree. The appearance is
// the model's flags with the command's options added; the model's flags
// then follow it, so that the view and the theme agree.
int showModel(const view_tree::Arguments& a, size_t maxModelBytes, BuildView build, bool clearGround) noexcept {
  Model* model = pageNew<Model>();
  if (model == nullptr) return view_tree::failed(ErrorName::OutOfMemory);
  int exit = view_model::readModelFile(a.file, maxModelBytes, *model);
  if (exit == 0) {
    model->dark = model->dark || a.appearance.dark != 0;
    model->increaseContrast = model->increaseContrast || a.appearance.increaseContrast != 0;
    ui::Arena arena;
    if (a.arenaBytes) arena.limitBytes(*a.arenaBytes);
    ui::Ui builder(arena);
    builder.openMenuOwner = a.openMenu;
    ui::ElementNode<Msg> root;
    if (const Status built = build(root, builder, *model); !built) {
      exit = view_tree::failed(built.error());
    } else {
      exit = view_tree::showTree(builder, root,
                                 {.appearance = view_model::appearanceOf(*model),
                                  .width = a.width,
                                  .height = a.height,
                                  .png = a.png,
                                  .widgetJson = a.widgetJson,
                                  .clearGround = clearGround,
                                  .queries = a.queries.span()});
    }
  }
  pageDelete(model);
  return exit;
}

}  // namespace

int pillCommand(std::span<char* const> args) noexcept {
  // A model for the pill has no lists to fill.
  constexpr size_t kMaxPillModelBytes = 64 * 1024;
  view_tree::Arguments a;
  if (const int exit = view_tree::parseArguments(args, "pill", view_tree::Options::outputOnly, a); exit != 0) {
    return exit;
  }
  a.width = 264;
  a.height = 46;
  return showModel(
      a, kMaxPillModelBytes,
      [](ui::ElementNode<Msg>& out, ui::Ui& builder, const Model& m) {
        return windowView(out, builder, m, "voice-pill");
      },
      true);
}

int mainCommand(std::span<char* const> args) noexcept {
  view_tree::Arguments a;
  if (const int exit = view_tree::parseArguments(args, "main", view_tree::Options::all, a); exit != 0) return exit;
  return showModel(a, view_tree::kMaxFileBytes, &mainView, false);
}

}  // namespace wrenly::main::view_windows
