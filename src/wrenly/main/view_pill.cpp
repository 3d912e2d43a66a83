// wrenly-view pill: the voice pill as the app builds it for a model given
// in JSON, at the pill window's size, listed and drawn as `tree` does.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "wrenly/core/json.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/main/view_tree.hpp"

namespace wrenly::main::view_pill {

namespace {

using namespace vorlin;
using view_entry::refuse;

// Both the frame the layout is given and the pixel size of a PNG: 264 by 46 at four bytes a pixel
// is 48576 bytes of picture.
constexpr uint64_t kPillWidth = 264;
constexpr uint64_t kPillHeight = 46;
constexpr size_t kMaxModelBytes = 64 * 1024;

// Refuses the model file with what is wrong in it.
int refuseModel(std::string_view path, std::string_view what) noexcept {
  Line<512>().text("wrenly-view: ").text(path).text(": ").text(what).toStderr();
  return 2;
}

// The model's fields by their names in the app's model record; a field
// left out keeps its default. "" on success, else what is wrong.
std::string_view readModel(const core::json::Value& root, Model& m, runtime::ui_app::Appearance& appearance) noexcept {
  // Stops at the first fault, with the members before it already written into `m`, so the caller
  // must not show a model that was refused. The returned texts are literals and outlive the call.
  if (root.kind() != core::json::Kind::object) return "the model is one JSON object";
  for (size_t i = 0; i < root.size(); ++i) {
    const auto member = root.memberAt(i);
    const std::string_view name = member->name;
    const core::json::Value& v = member->value;
    if (name == "session_state") {
      if (!v.isUint64() || v.asUint64() > 255) return "session_state takes a whole number from 0 to 255";
      m.sessionState = static_cast<SessionState>(v.asUint64());
    } else if (name == "elapsed_ms") {
      // Checked before the cast below, which would otherwise wrap: 4294967296 would become 0.
      if (!v.isUint64() || v.asUint64() > UINT32_MAX) return "elapsed_ms takes a whole number from 0 to 4294967295";
      m.elapsedMs = static_cast<uint32_t>(v.asUint64());
    } else if (name == "waveform_index") {
      if (!v.isUint64()) return "waveform_index takes a whole number from 0";
      m.waveformIndex = v.asUint64();
    } else if (name == "waveform") {
      // The length is checked before the first write, so `k` stays inside the model's array. A
      // shorter array replaces only the leading levels: [0.5, null] sets level 0 to 0.5 and level
      // 1 to NaN, and the rest keep their defaults.
      if (v.kind() != core::json::Kind::array || v.size() > kWaveformLength) {
        return "waveform takes an array of at most 44 levels";
      }
      for (size_t k = 0; k < v.size(); ++k) {
        const auto level = v.at(k);
        // A level that is no number (null, "nan") stands for a meter
        // reading gone wrong: NaN.
        m.waveform[k] = level->kind() == core::json::Kind::number ? static_cast<float>(level->asDouble()) : NAN;
      }
    } else if (name == "errorText") {
      if (v.kind() != core::json::Kind::string) return "errorText takes a string";
      m.errorText.set(v.asString());
    } else if (name == "dark" || name == "increase_contrast") {
      // Each flag goes to two places: the model, which the view is built from, and the appearance,
      // which picks the tokens in showTree.
      if (v.kind() != core::json::Kind::boolean) return "dark and increase_contrast take true or false";
      (name == "dark" ? m.dark : m.increaseContrast) = v.asBool();
      (name == "dark" ? appearance.dark : appearance.increaseContrast) = v.asBool() ? 1 : 0;
    } else {
      return "unknown field (session_state, elapsed_ms, waveform, waveform_index, errorText, dark, "
             "increase_contrast)";
    }
  }
  return {};
}

}  // namespace

int pillCommand(std::span<char* const> args) noexcept {
  std::string_view file, png;
  std::optional<uint64_t> arenaBytes;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // As the last argument, an option that needs a value fails this test and ends up refused as
    // unknown below.
    if (arg == "--png" && i + 1 < args.size()) {
      png = args[++i];
    } else if (arg == "--arena" && i + 1 < args.size()) {
      uint64_t v = 0;
      const std::string_view n = args[++i];
      const auto r = std::from_chars(n.data(), n.data() + n.size(), v);
      // from_chars stops at the first character that is no digit, so the end pointer must be
      // checked too: "64k" reads as 64 but leaves the "k". A number too large for 64 bits sets
      // `ec`.
      if (n.empty() || r.ec != std::errc() || r.ptr != n.data() + n.size()) {
        return refuse("--arena takes a number of bytes", "");
      }
      arenaBytes = v;
    } else if (arg.starts_with("-") || !file.empty()) {
      // A second file name is refused here as well, with the same words.
      return refuse("unknown option for pill: ", arg);
    } else {
      file = arg;
    }
  }
  if (file.empty()) return refuse("pill needs a model JSON file", "");

  // One byte more than the limit, because readFile stops quietly when its buffer is full: a count
  // of 65537 is how a file that is too large shows itself.
  static uint8_t bytes[kMaxModelBytes + 1];
  const Result<size_t> read = view_tree::readFile(file, bytes);
  if (!read) return refuseModel(file, errorNameText(read.error()));
  if (*read > kMaxModelBytes) return refuseModel(file, "larger than 64 KiB");
  static uint8_t parseArena[4 * kMaxModelBytes + 65536];
  const auto parsed =
      core::json::parseLocated(std::string_view(reinterpret_cast<const char*>(bytes), *read), parseArena);
  if (!parsed) return refuseModel(file, "not JSON");

  // From here on every path must reach pageDelete below, so faults set `exit` instead of
  // returning.
  Model* model = pageNew<Model>();
  if (model == nullptr) return view_tree::failed(ErrorName::OutOfMemory);
  runtime::ui_app::Appearance appearance;
  int exit = 0;
  if (const std::string_view fault = readModel(*parsed, *model, appearance); !fault.empty()) {
    exit = refuseModel(file, fault);
  } else {
    ui::Arena arena;
    // The cap has to be in place before windowView builds into the arena.
    if (arenaBytes) arena.limitBytes(*arenaBytes);
    ui::Ui builder(arena);
    ui::ElementNode<Msg> root;
    if (const Status built = windowView(root, builder, *model, "voice-pill"); !built) {
      exit = view_tree::failed(built.error());
    } else {
      // Called while the arena and builder are still in scope, since the tree was built in them.
      // An empty `png` skips the rendering, and the clear ground leaves the picture transparent
      // where the pill paints nothing.
      exit = view_tree::showTree(builder, root,
                                 {.appearance = appearance,
                                  .width = kPillWidth,
                                  .height = kPillHeight,
                                  .png = png,
                                  .clearGround = true,
                                  .queries = {}});
    }
  }
  pageDelete(model);
  return exit;
}

}  // namespace wrenly::main::view_pill
