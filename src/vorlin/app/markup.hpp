#pragma once
// What the code generated from markup calls at run time: child lists that
// grow in the build's arena, values read from the model, compiled
// expressions run over their slots, texts built from literal parts and
// values, loop items and their keys, handler payloads and chart series.
// Every failure marks the build out of memory and the build goes on; the
// finalisation then answers an empty tree.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <ranges>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorlin/app/elements.hpp"
#include "vorlin/markup/expr.hpp"

// Reads a member of `object`: a field, a method taking nothing, or a method
// taking the build's builder `ui` (for bindings that need the arena). The
// C++ compiler says which, and refuses a name the record lacks.
#define VORLIN_MARKUP_READ(object, member)                       \
  ([&](const auto& markupObject_) -> decltype(auto) {            \
    if constexpr (requires { markupObject_.member(ui); }) {      \
      return markupObject_.member(ui);                           \
    } else if constexpr (requires { markupObject_.member(); }) { \
      return markupObject_.member();                             \
    } else {                                                     \
      return (markupObject_.member);                             \
    }                                                            \
  }(object))

namespace vorlin::ui_markup {

using markup_expr::ExprProgram;
using markup_expr::Value;
using markup_expr::ValueTag;

// The build's arena as the expression language's allocator.
[[nodiscard]] markup_expr::ExprAllocator allocatorOf(ui::Ui& ui) noexcept;

// The nodes of one child list, in the arena; a node that cannot be appended
// is dropped and the build marked.
template <class Msg>
class ChildList {
 public:
  // Room for the next node, which the caller makes in place and then
  // commits; null (the build marked) when the list cannot grow: the node is
  // dropped.
  [[nodiscard]] ui::ElementNode<Msg>* next(ui::Ui& ui) noexcept {
    if (count_ == capacity_ && !grow(ui)) return nullptr;
    return items_ + count_;
  }
  void commit() noexcept { ++count_; }
  // Room for `total` nodes in one array, so that a list whose size the
  // markup tells ahead is not copied as it grows; quietly nothing when the
  // arena cannot give it (appending then grows as it can).
  void reserve(ui::Ui& ui, size_t total) noexcept {
    if (total <= capacity_ || total > ui::Arena::kMaxBytes / sizeof(ui::ElementNode<Msg>)) return;
    void* p = ui.arena().allocate(total * sizeof(ui::ElementNode<Msg>), alignof(ui::ElementNode<Msg>));
    if (p == nullptr) return;
    auto* more = static_cast<ui::ElementNode<Msg>*>(p);
    for (size_t i = 0; i < count_; ++i) new (more + i) ui::ElementNode<Msg>(items_[i]);
    items_ = more;
    capacity_ = total;
  }
  [[nodiscard]] size_t size() const noexcept { return count_; }
  [[nodiscard]] ui::ElementNode<Msg>& operator[](size_t i) noexcept { return items_[i]; }
  [[nodiscard]] std::span<const ui::ElementNode<Msg>> span() const noexcept { return {items_, count_}; }

 private:
  bool grow(ui::Ui& ui) noexcept {
    const size_t next = capacity_ == 0 ? 4 : capacity_ * 2;
    auto* more = ui::element_detail::arenaArray<ui::ElementNode<Msg>>(ui, next);
    if (more == nullptr) return false;
    for (size_t i = 0; i < count_; ++i) new (more + i) ui::ElementNode<Msg>(items_[i]);
    items_ = more;
    capacity_ = next;
    return true;
  }

  ui::ElementNode<Msg>* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

template <class T>
concept TextLike = std::convertible_to<const T&, std::string_view> || requires(const T& t) {
  { t.view() } -> std::convertible_to<std::string_view>;
};

// A model text without copying it: a field of the model, or a view a
// method answers into storage that outlives the build.
template <class T>
[[nodiscard]] std::string_view borrowText(T&& t) noexcept {
  using Plain = std::remove_cvref_t<T>;
  static_assert(TextLike<Plain>, "this attribute takes a binding of a text");
  static_assert(std::is_lvalue_reference_v<T> || std::is_same_v<Plain, std::string_view>,
                "a borrowed text must live in the model, not in a value the binding answers");
  if constexpr (std::convertible_to<const Plain&, std::string_view>) {
    return std::string_view(t);
  } else {
    return std::string_view(t.view());
  }
}

// A model value as an expression value: texts, whole numbers (an unsigned
// one above the signed range saturates), enumerations by their number,
// fractions as 32-bit floats, flags.
template <class T>
[[nodiscard]] Value toValue(const T& v) noexcept {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return Value::ofBool(v);
  } else if constexpr (std::is_enum_v<T>) {
    return toValue(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      return Value::ofInt(v > static_cast<T>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v));
    } else {
      return Value::ofInt(static_cast<int64_t>(v));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return Value::ofFloat(static_cast<float>(v));
  } else {
    static_assert(TextLike<T>, "a markup binding reads a text, a whole number, a fraction or a flag");
    if constexpr (std::convertible_to<const T&, std::string_view>) {
      return Value::ofString(std::string_view(v));
    } else {
      return Value::ofString(std::string_view(v.view()));
    }
  }
}

// A bool binding of a flag attribute (`selected`, `disabled`, `checked`,
// `wrap`): only a flag is taken.
template <class T>
[[nodiscard]] bool flagOf(const T& v) noexcept {
  static_assert(std::is_same_v<T, bool>, "this attribute takes a binding of a flag (bool)");
  return v;
}
// A number binding of a numeric attribute.
template <class T>
[[nodiscard]] float numberOf(const T& v) noexcept {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "this attribute takes a binding of a number");
  return static_cast<float>(v);
}
// A text binding of a text attribute.
template <class T>
[[nodiscard]] Value textOf(const T& v) noexcept {
  static_assert(TextLike<T>, "this attribute takes a binding of a text");
  return toValue(v);
}

// An expression value where a flag or a number is taken: another type marks
// the build and gives false or 0.
[[nodiscard]] bool flagOf(ui::Ui& ui, const Value& v) noexcept;
[[nodiscard]] float numberOf(ui::Ui& ui, const Value& v) noexcept;
// A handler's payload: a whole number as its unsigned bits; anything else
// marks the build and sends 0.
[[nodiscard]] uint64_t payloadOf(ui::Ui& ui, const Value& v) noexcept;

// A test's truth: a flag its value, a text when not empty, a number when
// not zero.
[[nodiscard]] bool truthy(const Value& v) noexcept;

// Runs a program over its slots; a failure marks the build and yields false.
[[nodiscard]] Value evalOrFalse(ui::Ui& ui, const ExprProgram& program, std::span<Value> slots) noexcept;

// A text made of literal parts and values in the arena; empty (and the
// build marked) when it cannot be held.
class TextBuilder {
 public:
  explicit TextBuilder(ui::Ui& ui) noexcept : ui_(&ui) {}
  void literal(std::string_view bytes) noexcept;
  void value(const Value& v) noexcept;
  [[nodiscard]] std::string_view finish() noexcept;

 private:
  ui::Ui* ui_;
  markup_expr::ExprTextBuffer buffer_{};
  bool failed_ = false;
};

// One run of a paragraph in the arena.
[[nodiscard]] TextSpan* spanArray(ui::Ui& ui, size_t count) noexcept;

// A loop's items copied into one arena array; empty when the arena cannot
// hold them (the build is not marked: the list is just empty).
template <std::ranges::sized_range List>
[[nodiscard]] auto materialise(ui::Ui& ui, const List& list) noexcept {
  using Item = std::remove_cvref_t<std::ranges::range_reference_t<const List&>>;
  static_assert(std::is_trivially_copyable_v<Item> && std::is_trivially_destructible_v<Item>,
                "loop items live in the build's arena and are never destroyed");
  const size_t n = std::ranges::size(list);
  if (n == 0 || n > ui::Arena::kMaxBytes / sizeof(Item)) return std::span<const Item>{};
  void* p = ui.arena().allocate(n * sizeof(Item), alignof(Item));
  if (p == nullptr) return std::span<const Item>{};
  auto* items = static_cast<Item*>(p);
  size_t i = 0;
  for (const auto& item : list) {
    if (i == n) break;
    std::memcpy(static_cast<void*>(items + i), &item, sizeof(Item));
    ++i;
  }
  return std::span<const Item>(items, i);
}

// The key of a loop item from its key field: a whole number or a text.
template <class T>
[[nodiscard]] ui::WidgetKey itemKey(const T& v) noexcept {
  const Value value = toValue(v);
  if (value.tag == ValueTag::string) return ui::WidgetKey::ofString(value.string);
  if (value.tag == ValueTag::integer) return ui::WidgetKey::ofInteger(value.integer);
  static_assert(!std::is_floating_point_v<T> && !std::is_same_v<T, bool>,
                "a loop's key field is a whole number or a text");
  return ui::WidgetKey::ofInteger(0);
}

// Keys the nodes one loop item appended (from `first` on) that carry no key
// of their own: the item's key and each node's place among them. False, and
// the build marked, when a key cannot be made: the loop ends there.
template <class Msg>
[[nodiscard]] bool keyItemNodes(ui::Ui& ui, ChildList<Msg>& list, size_t first, const ui::WidgetKey& key) noexcept {
  for (size_t i = first; i < list.size(); ++i) {
    ui::ElementNode<Msg>& node = list[i];
    if (node.key || node.idKey) continue;
    auto slotKey = ui::forSlotKey(ui.arena(), key, i - first);
    if (!slotKey) {
      ui.markOutOfMemory();
      return false;
    }
    node.key = *slotKey;
  }
  return true;
}

// A chart's one series and range: the values within the point budget in
// the arena.
struct SeriesOptions {
  uint8_t kind = 0;
  ColorToken color = 0;
};
[[nodiscard]] std::span<const ChartSeries> chartSeries(ui::Ui& ui, std::span<const SeriesOptions> options,
                                                       std::span<const std::span<const float>> values) noexcept;
// The accessible name of a chart built without a label: "chart:", the
// first series' label or kind, then its point count and last value, or
// " empty".
[[nodiscard]] std::string_view generatedChartName(ui::Ui& ui, std::span<const ChartSeries> series) noexcept;

}  // namespace vorlin::ui_markup
