#pragma once
// The app's model as JSON, for the wrenly-view commands that build a window
// for a model (`pill`, `main`): one object whose members are the model's
// fields a view reads, by their names in the model, each optional (a field
// left out keeps its initial value). One table names every field and its
// reader; the refusal of an unknown name lists the table's names.
#include <cstddef>
#include <optional>
#include <string_view>

#include "vorlin/app/support.hpp"
#include "vorlin/root/json_reader.hpp"
#include "vorlin/root/line.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main::view_model {

// What is wrong with a model, on one line that names the field first
// (`terms[2].style: takes a style name (auto, message, ...)`).
struct Fault {
  char bytes[2048];
  vorlin::LineBuilder line{bytes, sizeof bytes};

  [[nodiscard]] std::string_view message() const noexcept { return line.view(); }
};

// Reads the members of `root` into `m`, in the text's order. A text longer
// than its field keeps its longest prefix that does not end inside a
// character, as the model's own setters keep it; a list longer than the
// model holds is refused. False after writing the first fault into `fault`.
[[nodiscard]] bool readModel(const vorlin::json::Value& root, Model& m, Fault& fault) noexcept;

// The appearance the model's `dark`, `reduce_motion` and `increase_contrast`
// flags describe.
[[nodiscard]] vorlin::runtime::ui_app::Appearance appearanceOf(const Model& m) noexcept;

// Reads the model file at `path` (a regular file of at most `maxBytes`) into
// `m`: 0, or the exit code after saying what is wrong, on standard error
// as "wrenly-view: <path>: <what>" (2), or "error <name>" on standard output
// when memory runs out (1).
[[nodiscard]] int readModelFile(std::string_view path, size_t maxBytes, Model& m) noexcept;

}  // namespace wrenly::main::view_model
