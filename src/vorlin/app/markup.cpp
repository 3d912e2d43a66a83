/*
 * Gives markup-built views their run-time values: expression results become flags, numbers,
 * payloads and texts, and float series become chart data with a spoken name. Memory comes from the
 * build's arena through one allocator adapter, so results last no longer than that arena. A wrong
 * type or a failed evaluation does not stop the caller: it marks the Ui and hands back a neutral
 * value.
 */
#include "vorlin/app/markup.hpp"

#include <charconv>
#include <cmath>

#include "vorlin/app/widget_keys.hpp"

namespace vorlin::ui_markup {

markup_expr::ExprAllocator allocatorOf(ui::Ui& ui) noexcept {
  // The lambda captures nothing, so it can serve as a plain function pointer; the arena travels in
  // `context` instead.
  return {.context = &ui.arena(), .allocate = [](void* context, size_t bytes, size_t align) noexcept {
            return static_cast<ui::Arena*>(context)->allocate(bytes, align);
          }};
}

bool flagOf(ui::Ui& ui, const Value& v) noexcept {
  if (v.tag == ValueTag::boolean) return v.boolean;
  ui.markOutOfMemory();
  return false;
}

float numberOf(ui::Ui& ui, const Value& v) noexcept {
  if (v.tag == ValueTag::floating) return v.number;
  // Whole numbers beyond 2^24 may round: 16777217 becomes 16777216.
  if (v.tag == ValueTag::integer) return static_cast<float>(v.integer);
  ui.markOutOfMemory();
  return 0;
}

uint64_t payloadOf(ui::Ui& ui, const Value& v) noexcept {
  // Negative numbers wrap: -1 is sent as 2^64 - 1.
  if (v.tag == ValueTag::integer) return static_cast<uint64_t>(v.integer);
  ui.markOutOfMemory();
  return 0;
}

bool truthy(const Value& v) noexcept {
  switch (v.tag) {
    case ValueTag::boolean:
      return v.boolean;
    case ValueTag::string:
      return !v.string.empty();
    case ValueTag::integer:
      return v.integer != 0;
    case ValueTag::floating:
      return v.number != 0;  // NaN is not zero
  }
  return false;
}

Value evalOrFalse(ui::Ui& ui, const ExprProgram& program, std::span<Value> slots) noexcept {
  const markup_expr::ExprResult r = markup_expr::eval(program, slots, allocatorOf(ui));
  if (r.ok()) return r.value;
  ui.markOutOfMemory();
  return Value::ofBool(false);
}

void TextBuilder::literal(std::string_view bytes) noexcept {
  // Failure is sticky: after one failed append later parts are skipped, so a text with a hole in
  // it is never returned. The build is marked only in finish(), which callers must therefore
  // reach.
  if (failed_) return;
  if (!buffer_.append(allocatorOf(*ui_), bytes)) failed_ = true;
}

void TextBuilder::value(const Value& v) noexcept {
  if (failed_) return;
  if (!markup_expr::appendValue(buffer_, allocatorOf(*ui_), v)) failed_ = true;
}

std::string_view TextBuilder::finish() noexcept {
  if (failed_) {
    ui_->markOutOfMemory();
    return {};
  }
  return buffer_.view();
}

TextSpan* spanArray(ui::Ui& ui, size_t count) noexcept {
  TextSpan* spans = ui::element_detail::arenaArray<TextSpan>(ui, count);
  if (spans != nullptr) {
    // Arena memory is raw, so each span is constructed in place before a caller assigns to it.
    for (size_t i = 0; i < count; ++i) new (spans + i) TextSpan();
  }
  return spans;
}

std::span<const ChartSeries> chartSeries(ui::Ui& ui, std::span<const SeriesOptions> options,
                                         std::span<const std::span<const float>> values) noexcept {
  // The shorter input decides: 3 options with 2 value lists give 2 series.
  const size_t n = options.size() < values.size() ? options.size() : values.size();
  ChartSeries* series = ui::element_detail::arenaArray<ChartSeries>(ui, n);
  if (series == nullptr) return {};
  for (size_t i = 0; i < n; ++i) {
    new (series + i) ChartSeries();
    series[i].kind = options[i].kind;
    series[i].color = static_cast<uint8_t>(options[i].color);
    series[i].values = ui.downsampledChartCopy(values[i]);
  }
  return {series, n};
}

std::string_view generatedChartName(ui::Ui& ui, std::span<const ChartSeries> series) noexcept {
  TextBuilder text(ui);
  text.literal("chart:");
  if (series.empty()) return text.finish();
  const ChartSeries& first = series[0];
  static constexpr std::string_view kKinds[] = {"line", "bar", "band", "line"};
  text.literal(" ");
  // The mask keeps the index within the four names: kind 5 reads entry 1, "bar".
  text.literal(first.label.empty() ? kKinds[first.kind & 3] : first.label);
  if (first.values.empty()) {
    text.literal(" empty");
  } else {
    char digits[24];
    // A 64-bit count has at most 20 digits, so 24 bytes suffice and the error code needs no check.
    const auto r = std::to_chars(digits, digits + sizeof digits, first.values.size());
    text.literal(" ");
    text.literal(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
    text.literal(" pts last ");
    // Two decimals; a value that has none (NaN, an infinity) as its text.
    const Value lastValue = Value::ofFloat(first.values.back());
    const markup_expr::ExprResult last = markup_expr::formatFixed(allocatorOf(ui), lastValue, 2, {}, "");
    if (last.ok()) {
      text.literal(last.value.string);
    } else {
      text.value(lastValue);
    }
  }
  return text.finish();
}

}  // namespace vorlin::ui_markup
