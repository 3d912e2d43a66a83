#pragma once
// The parts of the application loop's secondary windows that do not depend
// on the app's model and message types: the declared window's shape, the
// reservation that keeps content clear of the window buttons, a window
// slot's layout pass, and creating and closing a declared window with its
// warning lines.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/builder.hpp"
#include "vorlin/app/support.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/scene.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

inline constexpr size_t kMaxWindowSlots = 4;

// A secondary window as the app declares it, without its close message.
// Text views must stay valid until the declarations are applied.
struct WindowDeclarationBase {
  std::string_view label{};        // 1..64 bytes
  std::string_view canvasLabel{};  // 1..64 bytes, unlike every other canvas's
  std::string_view title{};        // empty: no title
  float width = 0, height = 0;
  std::optional<float> x{}, y{};
  float minWidth = 0, minHeight = 0;  // 0: no minimum
  bool resizable = true;
  uint8_t titlebarStyle = 0;  // 0 standard, 1 hidden inset, 2 hidden inset tall, 3 chromeless
  bool transparent = false;
  bool alwaysOnTop = false;
  bool clickThrough = false;
  bool activateOnShow = true;
};

// The window buttons' rectangle in the view's coordinates when a
// window-drag region's content would reach under them; none otherwise.
[[nodiscard]] std::optional<Rect> windowControlsReservation(const Runtime& runtime, uint64_t windowId,
                                                            std::string_view label,
                                                            std::span<const WidgetLayoutNode> nodes,
                                                            const tokens::DesignTokens& tokens) noexcept;

// Lays a slot's tree out into the loop's shared node buffer (no virtual-list
// measuring) and copies the video declaration its build reported; the
// capacity warning names the window and the view.
[[nodiscard]] Status slotLayoutPass(UiAppState& state, const ui::Tree& tree, const ui::Ui& builder, Rect viewport,
                                    const tokens::DesignTokens& tokens, std::string_view windowLabel,
                                    std::string_view canvasLabel, VideoDeclarationCopy& capturedVideo) noexcept;

// The checks of a declaration that is not yet a window, in order; each
// failure writes its warning line. `boundCanvasLabels` are the canvas
// labels already taken (the main canvas's and every slot's).
[[nodiscard]] bool declarationAcceptable(const WindowDeclarationBase& declaration,
                                         std::span<const std::string_view> boundCanvasLabels) noexcept;
// Creates the declared window with its one canvas view (a warning line on
// failure); its id.
[[nodiscard]] std::optional<uint64_t> createDeclaredWindow(Runtime& runtime, const AppScene& scene,
                                                           const WindowDeclarationBase& declaration) noexcept;
// Closes a declared window that lost its declaration; a failure leaves the
// window open and writes its warning line.
void closeDeclaredWindow(Runtime& runtime, uint64_t windowId) noexcept;
// The budget line for more than four declarations.
void warnWindowBudget(size_t count) noexcept;

}  // namespace vorlin::runtime::ui_app
