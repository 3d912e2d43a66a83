#pragma once
// Widget trees written as JSON, for the tools, the tests and the benchmarks.
// One object per widget: "kind" is the kind's name, every other key is a
// Widget field under its snake_case name (flags are booleans, enumerations
// their numbers, "frame" [x,y,w,h], "padding" [t,r,b,l], colours [r,g,b,a],
// "transform" [a,b,c,d,tx,ty], "spans" objects with the span's fields,
// "children" an array). A kind's builder defaults (padding and gap of tabs,
// bubbles, alerts and cards) apply where the tree does not say otherwise.
// Anything else is refused with the key and the byte offset; nothing crashes.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_json {

struct TreeStorage;

// A parsed tree: the root and the storage every slice inside it points into.
class WidgetTree {
 public:
  WidgetTree() = default;
  explicit WidgetTree(std::shared_ptr<const TreeStorage> storage, const Widget* root) noexcept
      : storage_(std::move(storage)), root_(root) {}
  [[nodiscard]] const Widget& root() const noexcept { return *root_; }

 private:
  std::shared_ptr<const TreeStorage> storage_;
  const Widget* root_ = nullptr;
};

struct ParseError {
  std::string reason;  // what is wrong, e.g. "unknown key", "expected a number"
  std::string key;     // the key it concerns, empty when none
  size_t offset = 0;   // byte offset into the text
};

// "<reason> at byte <offset>" with " (key \"<key>\")" when there is a key.
[[nodiscard]] std::string describe(const ParseError& error);

[[nodiscard]] std::expected<WidgetTree, ParseError> parseWidgetTree(std::string_view json);

}  // namespace vorlin::widget_json
