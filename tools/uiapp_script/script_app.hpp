#pragma once
// The uiapp script's application: a model of elements (nested widgets with
// optional hover-enter and hover-leave texts), declared window slots, web
// panes, videos, render animations and chrome, as the script's lines
// declare them. The lines change the pending declarations; a rebuild or
// frame line applies them, so the views always build from the applied ones.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script_line.hpp"
#include "vorlin/app/loop.hpp"

namespace vorlin::tools::uiapp_script {

// A message of the script app. Its text borrows bytes from the view
// builder's arena (hover messages) and is copied into the loop's capture
// storage by deepCopyMsgValue below.
struct ScriptMsg {
  enum class Kind : uint8_t { text, refresh, closed };
  Kind kind = Kind::text;
  std::string_view text{};
  uint32_t slot = 0;
};

[[nodiscard]] runtime::ui_app::CaptureOutcome deepCopyMsgValue(ScriptMsg& out, const ScriptMsg& in,
                                                               runtime::ui_app::CaptureArena& arena) noexcept;

struct Element {
  uint64_t id = 0;
  uint64_t parent = 0;  // 0: under the root
  ElementOptions options;
};

struct VideoLine {
  std::string source;
  bool loop = false, muted = false, autoplay = false;
};

struct PaneLine {
  std::string label;
  float frame[4]{};
  std::optional<std::string> region, url;
  std::optional<uint64_t> token;
};

struct AnimLine {
  uint64_t object = 0;
  std::optional<std::vector<float>> from, to, rotation;
};

struct ChromeLine {
  uint64_t before = 0, after = 0, count = 0;
  bool max = false;
};

// What the lines declare; the model keeps a pending and an applied copy.
struct Declarations {
  std::vector<Element> elements;  // in declaration order
  bool slots[kMaxScriptSlots + 1]{};
  std::map<uint32_t, VideoLine> videos;  // by view (0 main)
  std::vector<PaneLine> panes;
  std::vector<AnimLine> anims;
  std::optional<ChromeLine> chrome;
};

struct ScriptModel {
  Declarations pending, applied;
};

using ScriptApp = runtime::ui_app::UiAppWithFeatures<ScriptModel, ScriptMsg>;

inline constexpr std::string_view kMainCanvas = "console";
// The window and canvas labels of slot n: "slot<n>", "slot<n>-canvas".
[[nodiscard]] std::string slotWindowLabel(uint32_t n);
[[nodiscard]] std::string slotCanvasLabel(uint32_t n);

// Applies a declaration line to the pending declarations; false for a line
// that is no declaration.
bool declare(Declarations& d, const ScriptLine& line);

// The options of the script app (the hooks read the applied declarations).
[[nodiscard]] ScriptApp::Options scriptOptions();

// --- Shell hooks (script_shell.cpp): the declarations of panes, animations
// and chrome as the loop's hooks take them.
void installShellHooks(ScriptApp::Options& options);
// Chrome and render animations (script_motion.cpp): the hooks, and the
// loop's chrome options following the applied `chrome` line.
inline constexpr uint64_t kChromeObjectBase = 100000;
void installMotionHooks(ScriptApp::Options& options);
// Called when a rebuild or frame line has applied the declarations, before
// the loop builds: the chrome record follows the applied `chrome` line.
void applyChromeLine(ScriptApp& app);

}  // namespace vorlin::tools::uiapp_script
