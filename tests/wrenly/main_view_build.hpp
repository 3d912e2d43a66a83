#pragma once
// One build of the dictation app's main window for a model, finalised with
// the app's light tokens as the app finalises it; the tree lives as long as
// the record.
#include <gtest/gtest.h>

#include "vorlin/app/finalize.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/main/tokens.hpp"

namespace wrenly::test {

struct MainViewBuild {
  vorlin::tokens::DesignTokens tokens;
  vorlin::ui::Arena arena;
  vorlin::ui::Ui builder{arena};
  vorlin::ui::ElementNode<main::Msg> root;
  vorlin::ui::Tree tree;

  explicit MainViewBuild(const main::Model& m) {
    main::appearanceTokens(tokens, {});
    EXPECT_TRUE(main::mainView(root, builder, m));
    auto finalised = vorlin::ui::finalizeWithTokens(builder, root, tokens);
    EXPECT_TRUE(finalised) << (finalised ? "" : vorlin::errorNameText(finalised.error()));
    tree = finalised.value_or(vorlin::ui::Tree{});
  }
  MainViewBuild(const MainViewBuild&) = delete;
  MainViewBuild& operator=(const MainViewBuild&) = delete;
};

}  // namespace wrenly::test
