#pragma once
// The dictation app's main window as its benchmarks build it: a model with
// full lists (60 terms with heard-as forms, 30 snippets of 400 bytes, 20
// pinned profiles) and the app's light tokens measuring through the
// platform's text services, built, finalised and laid out at 620 x 520.
#include <optional>
#include <span>
#include <string>

#include "vorlin/app/finalize.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/main/tokens.hpp"

namespace vorlin::bench {

inline constexpr Rect kMainWindow{0, 0, 620, 520};
inline const TextMeasurer kPlatformMeasurer{nullptr, &platform::text_services::measureText,
                                            &platform::text_services::measureTextAdvances};

struct MainViewScene {
  wrenly::main::Model* model = new wrenly::main::Model();
  tokens::DesignTokens tokens;

  MainViewScene() {
    namespace voc = wrenly::core::vocabulary;
    wrenly::main::Model& m = *model;
    m.page = wrenly::main::Page::vocabulary;
    m.hasToken = true;
    for (size_t i = 0; i < voc::kMaxTerms; ++i) {
      const std::string n = std::to_string(i);
      (void)voc::addTerm(m.terms, "Term" + n, "heard as term " + n);
    }
    for (size_t i = 0; i < voc::kMaxSnippets; ++i) {
      std::string expansion(voc::kExpansionBytes - 4, 'x');
      expansion.replace(0, 3, std::to_string(100 + i));
      (void)voc::addSnippet(m.snippets, "trigger" + std::to_string(i), expansion);
    }
    for (size_t i = 0; i < voc::kMaxProfiles; ++i) (void)voc::pin(m.profiles, "Application " + std::to_string(i));
    wrenly::main::appearanceTokens(tokens, {});
    tokens.measurer = &kPlatformMeasurer;
  }

  // The finalised tree of the model's page in `arena`; its root, or null.
  const Widget* build(ui::Arena& arena) const noexcept {
    arena.reset();
    ui::Ui builder(arena);
    ui::ElementNode<wrenly::main::Msg> root;
    if (!wrenly::main::mainView(root, builder, *model)) return nullptr;
    const auto tree = ui::finalizeWithTokens(builder, root, tokens);
    return tree ? tree->root : nullptr;
  }
  // The tree laid out into `out`: its node count, 0 when the layout fails.
  size_t layOut(const Widget& root, std::span<WidgetLayoutNode> out) const noexcept {
    widget_layout::NodeSink sink{out, 0};
    if (!widget_layout::layoutWidgetDepth(root, kMainWindow, std::nullopt, 0, sink, tokens)) return 0;
    return sink.count;
  }
};

}  // namespace vorlin::bench
