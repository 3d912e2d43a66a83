// Widget trees from JSON in two steps. RapidJSON's event reader runs over a
// copy of the text in place (strings are decoded where they stand, so every
// text of the tree points into that copy), iteratively (hostile nesting
// cannot exhaust the stack) and with numbers kept as their text (integers
// are read exactly and floats rounded once, straight to f32). Its events
// build a small value tree that remembers where each key and value starts;
// the widgets are then read from that tree, so a refusal can name the byte
// where the offending key or value is.
#include "support/widget_json.hpp"

#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "support/json_value_reader.hpp"
#include "support/json_values.hpp"
#include "support/widget_json_code.hpp"
#include "support/widget_json_terminal.hpp"

namespace vorlin::widget_json {

struct TreeStorage {
  std::string text;  // the input, its strings decoded in place
  Widget root;
  size_t widgetCount = 0;
  std::vector<std::unique_ptr<Widget[]>> childArrays;
  std::vector<std::unique_ptr<TextSpan[]>> spanArrays;
  std::vector<std::unique_ptr<ChartSeries[]>> seriesArrays;
  std::vector<std::unique_ptr<float[]>> floatArrays;
  std::vector<std::unique_ptr<std::string_view[]>> labelArrays;
  std::vector<std::shared_ptr<const void>> kept;  // terminal contents
};

size_t WidgetTree::widgetCount() const noexcept { return storage_ ? storage_->widgetCount : 0; }

std::string describe(const ParseError& error) {
  std::string s = error.reason;
  s += " at byte ";
  s += std::to_string(error.offset);
  if (!error.key.empty()) {
    s += " (key \"";
    s += error.key;
    s += "\")";
  }
  return s;
}

namespace {

// Containers may nest this deep: a widget at the deepest allowed depth
// still has room for its series' value arrays.
constexpr size_t kMaxNesting = 2 * kMaxTreeDepth + 4;

using json_values::Value;
using json_values::Values;
using json_values::ValueType;

class TreeReader;

template <class T>
struct Field {
  std::string_view name;
  bool (*read)(TreeReader& r, const Value& v, std::string_view key, T& out);
};

template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Record = C;
  using Type = M;
};
template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::Record;
template <auto M>
using TypeOf = typename MemberOf<decltype(M)>::Type;

class TreeReader : public json_values::ValueReader {
 public:
  TreeReader(TreeStorage& storage, const Values& values) : ValueReader(storage.text, values), storage_(storage) {}

  [[nodiscard]] ParseError error() const { return ParseError{refusal().reason, refusal().key, refusal().offset}; }

  // --- Values beyond the shared scalars.

  bool readSigned32(const Value& v, std::string_view key, int32_t& out) {
    uint64_t magnitude = 0;
    bool negative = false;
    if (!readInteger(v, key, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), magnitude,
                     negative)) {
      return false;
    }
    const auto m = static_cast<int64_t>(magnitude);
    out = static_cast<int32_t>(negative ? -m : m);
    return true;
  }
  // An array of any number of floats, kept in the storage.
  bool readFloatList(const Value& v, std::string_view key, std::span<const float>& out) {
    if (v.type != ValueType::array) return expected("an array of numbers", key, v);
    if (v.count == 0) {
      out = {};
      return true;
    }
    auto list = std::make_unique<float[]>(v.count);
    for (size_t i = 0; i < v.count; ++i) {
      if (!readFloat(entry(v, i), key, list[i])) return false;
    }
    out = std::span<const float>(list.get(), v.count);
    storage_.floatArrays.push_back(std::move(list));
    return true;
  }
  bool readLabels(const Value& v, std::string_view key, std::span<const std::string_view>& out) {
    if (v.type != ValueType::array) return expected("an array of strings", key, v);
    if (v.count == 0) {
      out = {};
      return true;
    }
    auto list = std::make_unique<std::string_view[]>(v.count);
    for (size_t i = 0; i < v.count; ++i) {
      if (!readString(entry(v, i), key, list[i])) return false;
    }
    out = std::span<const std::string_view>(list.get(), v.count);
    storage_.labelArrays.push_back(std::move(list));
    return true;
  }

  // Every member of an object through its record's field table: unknown
  // and repeated keys are refused. `seen` answers which fields were given.
  template <class T, size_t N>
  bool members(const Value& object, std::string_view key, const Field<T> (&table)[N], T& out,
               std::bitset<N>* seen = nullptr) {
    if (object.type != ValueType::object) return expected("an object", key, object);
    std::bitset<N> given;
    for (size_t i = 0; i < object.count; ++i) {
      const Value& k = memberKey(object, i);
      const std::string_view name = textOf(k);
      size_t field = N;
      for (size_t f = 0; f < N; ++f) {
        if (table[f].name == name) {
          field = f;
          break;
        }
      }
      if (field == N) return fail("unknown key", name, k.offset);
      if (given[field]) return fail("duplicate key", name, k.offset);
      given[field] = true;
      if (!table[field].read(*this, memberValue(object, i), table[field].name, out)) return false;
    }
    if (seen != nullptr) *seen = given;
    return true;
  }

  // --- Widgets.

  bool widget(const Value& object, std::string_view key, uint64_t depth, Widget& out);
  bool children(const Value& v, std::string_view key, Widget& out) {
    if (v.type != ValueType::array) return expected("an array of widgets", key, v);
    if (v.count == 0) {
      out.children = {};
      return true;
    }
    auto list = std::make_unique<Widget[]>(v.count);
    Widget* const kids = list.get();
    storage_.childArrays.push_back(std::move(list));
    const uint64_t depth = depth_;
    for (size_t i = 0; i < v.count; ++i) {
      if (!widget(entry(v, i), key, depth + 1, kids[i])) return false;
    }
    depth_ = depth;
    out.children = std::span<const Widget>(kids, v.count);
    return true;
  }
  bool spans(const Value& v, std::string_view key, Widget& out);
  bool chartSeries(const Value& v, std::string_view key, Widget& out);
  // A field read by a reader of its own (another file's), over the whole
  // document; its refusal becomes this reader's.
  using ExternalRead = std::optional<json_values::Refusal> (*)(const Values&, const Value&, std::string_view, Widget&);
  bool external(ExternalRead read, const Value& v, std::string_view key, Widget& out) {
    if (std::optional<json_values::Refusal> refused = read(values_, v, storage_.text, out)) {
      return fail(std::move(refused->reason), key, static_cast<uint32_t>(refused->offset));
    }
    return true;
  }

  bool terminal(const Value& v, std::string_view key, Widget& out) {
    const std::optional<widget_json_terminal::Refusal> refused =
        widget_json_terminal::readTerminal(storage_.text, values_, v, storage_.kept, out.terminal);
    if (!refused) return true;
    return fail(refused->reason, refused->key.empty() ? key : std::string_view(refused->key), refused->offset);
  }

 private:
  TreeStorage& storage_;
  uint64_t depth_ = 0;  // of the widget being read
};

// --- Field readers, one per kind of field.

template <auto M>
bool floatField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  return r.readFloat(v, key, out.*M);
}

template <auto M>
bool optionalFloatField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  if (v.type == ValueType::null) {
    out.*M = std::nullopt;
    return true;
  }
  float x = 0;
  if (!r.readFloat(v, key, x)) return false;
  out.*M = x;
  return true;
}

template <auto M>
bool flagField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  bool b = false;
  if (!r.readFlag(v, key, b)) return false;
  out.*M = static_cast<TypeOf<M>>(b);
  return true;
}

// An integer field of `Bits` bits (64 for a whole u64).
template <auto M, unsigned Bits>
bool bitsField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  constexpr uint64_t kMax = Bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << Bits) - 1;
  uint64_t x = 0;
  if (!r.readUnsigned(v, key, kMax, x)) return false;
  out.*M = static_cast<TypeOf<M>>(x);
  return true;
}

template <auto M>
bool u64Field(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  return bitsField<M, 64>(r, v, key, out);
}

template <auto M, unsigned Bits>
bool optionalBitsField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  if (v.type == ValueType::null) {
    out.*M = std::nullopt;
    return true;
  }
  constexpr uint64_t kMax = (uint64_t{1} << Bits) - 1;
  uint64_t x = 0;
  if (!r.readUnsigned(v, key, kMax, x)) return false;
  out.*M = static_cast<typename TypeOf<M>::value_type>(x);
  return true;
}

template <auto M>
bool stringField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  return r.readString(v, key, out.*M);
}

template <auto M>
bool colorField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  if (v.type == ValueType::null) {
    out.*M = std::nullopt;
    return true;
  }
  float c[4];
  if (!r.readFloats(v, key, c)) return false;
  out.*M = Color{c[0], c[1], c[2], c[3]};
  return true;
}

// --- Widget fields with a shape of their own.

bool kindField(TreeReader&, const Value&, std::string_view, Widget&) { return true; }  // read first

bool childrenField(TreeReader& r, const Value& v, std::string_view key, Widget& out) { return r.children(v, key, out); }
bool spansField(TreeReader& r, const Value& v, std::string_view key, Widget& out) { return r.spans(v, key, out); }
bool chartSeriesField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.chartSeries(v, key, out);
}
template <TreeReader::ExternalRead Read>
bool externalField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.external(Read, v, key, out);
}
bool terminalField(TreeReader& r, const Value& v, std::string_view key, Widget& out) { return r.terminal(v, key, out); }
bool chartLabelsField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.readLabels(v, key, out.chartLabels);
}

bool paddingField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.readFloats(v, key, out.padding);
}
bool frameField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  float f[4];
  if (!r.readFloats(v, key, f)) return false;
  out.frame = {f[0], f[1], f[2], f[3]};
  return true;
}
bool transformField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  float t[6];
  if (!r.readFloats(v, key, t)) return false;
  out.transform = {t[0], t[1], t[2], t[3], t[4], t[5]};
  return true;
}
bool anchorPointField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.anchorPoint = std::nullopt;
    return true;
  }
  float p[2];
  if (!r.readFloats(v, key, p)) return false;
  out.anchorPoint = Point{p[0], p[1]};
  return true;
}
bool imageSourceField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.imageSource = std::nullopt;
    return true;
  }
  float f[4];
  if (!r.readFloats(v, key, f)) return false;
  out.imageSource = Rect{f[0], f[1], f[2], f[3]};
  return true;
}
bool mediaAspectField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.mediaAspect = std::nullopt;
    return true;
  }
  float a[2];
  if (!r.readFloats(v, key, a)) return false;
  out.mediaAspect = MediaAspect{a[0], a[1]};
  return true;
}
bool expandedField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.expanded = std::nullopt;
    return true;
  }
  bool b = false;
  if (!r.readFlag(v, key, b)) return false;
  out.expanded = static_cast<uint8_t>(b);
  return true;
}
template <auto M>
bool optionalU32Field(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.*M = std::nullopt;
    return true;
  }
  uint64_t x = 0;
  if (!r.readUnsigned(v, key, std::numeric_limits<uint32_t>::max(), x)) return false;
  out.*M = static_cast<uint32_t>(x);
  return true;
}
bool zIndexField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.zIndex = std::nullopt;
    return true;
  }
  int32_t z = 0;
  if (!r.readSigned32(v, key, z)) return false;
  out.zIndex = z;
  return true;
}

constexpr Field<TextSelection> kSelectionFields[] = {
    {"anchor", &u64Field<&TextSelection::anchor>},
    {"focus", &u64Field<&TextSelection::focus>},
    {"affinity", &bitsField<&TextSelection::affinity, 8>},
};
bool selectionField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.selection = std::nullopt;
    return true;
  }
  TextSelection s;
  if (!r.members(v, key, kSelectionFields, s)) return false;
  out.selection = s;
  return true;
}

constexpr Field<TextComposition> kCompositionFields[] = {
    {"start", &u64Field<&TextComposition::start>},
    {"end", &u64Field<&TextComposition::end>},
};
bool compositionField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.composition = std::nullopt;
    return true;
  }
  TextComposition c;
  if (!r.members(v, key, kCompositionFields, c)) return false;
  out.composition = c;
  return true;
}

constexpr Field<WidestLineCache> kWidestLineFields[] = {
    {"font_id", &u64Field<&WidestLineCache::fontId>},
    {"generation", &u64Field<&WidestLineCache::generation>},
    {"text_size", &floatField<&WidestLineCache::textSize>},
    {"width", &floatField<&WidestLineCache::width>},
};
bool widestLineField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  WidestLineCache c;
  if (!r.members(v, key, kWidestLineFields, c)) return false;
  out.widestLineCache = c;
  return true;
}

using Actions = WidgetSemanticActionFlags;
constexpr Field<Actions> kActionFields[] = {
    {"focus", &flagField<&Actions::focus>},
    {"press", &flagField<&Actions::press>},
    {"toggle", &flagField<&Actions::toggle>},
    {"increment", &flagField<&Actions::increment>},
    {"decrement", &flagField<&Actions::decrement>},
    {"set_text", &flagField<&Actions::setText>},
    {"set_selection", &flagField<&Actions::setSelection>},
    {"select", &flagField<&Actions::select>},
    {"drag", &flagField<&Actions::drag>},
    {"drop_files", &flagField<&Actions::dropFiles>},
    {"dismiss", &flagField<&Actions::dismiss>},
};
bool actionsField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  Actions a;
  if (!r.members(v, key, kActionFields, a)) return false;
  out.actions = a;
  return true;
}

constexpr Field<TextSpan> kSpanFields[] = {
    {"text", &stringField<&TextSpan::text>},
    {"link", &stringField<&TextSpan::link>},
    {"scale", &floatField<&TextSpan::scale>},
    {"weight", &bitsField<&TextSpan::weight, 2>},
    {"italic", &flagField<&TextSpan::italic>},
    {"mono", &flagField<&TextSpan::mono>},
    {"color", &optionalBitsField<&TextSpan::color, 5>},
    {"background", &optionalBitsField<&TextSpan::background, 5>},
    {"underline", &flagField<&TextSpan::underline>},
    {"strikethrough", &flagField<&TextSpan::strikethrough>},
};

bool TreeReader::spans(const Value& v, std::string_view key, Widget& out) {
  if (v.type != ValueType::array) return expected("an array of spans", key, v);
  if (v.count == 0) {
    out.spans = {};
    return true;
  }
  auto list = std::make_unique<TextSpan[]>(v.count);
  for (size_t i = 0; i < v.count; ++i) {
    if (!members(entry(v, i), key, kSpanFields, list[i])) return false;
  }
  out.spans = std::span<const TextSpan>(list.get(), v.count);
  storage_.spanArrays.push_back(std::move(list));
  return true;
}

bool seriesValuesField(TreeReader& r, const Value& v, std::string_view key, ChartSeries& out) {
  return r.readFloatList(v, key, out.values);
}
bool seriesLowerValuesField(TreeReader& r, const Value& v, std::string_view key, ChartSeries& out) {
  return r.readFloatList(v, key, out.lowerValues);
}
constexpr Field<ChartSeries> kSeriesFields[] = {
    {"values", &seriesValuesField},
    {"lower_values", &seriesLowerValuesField},
    {"label", &stringField<&ChartSeries::label>},
    {"kind", &bitsField<&ChartSeries::kind, 2>},
    {"color", &bitsField<&ChartSeries::color, 5>},
    {"fill", &flagField<&ChartSeries::fill>},
};

bool TreeReader::chartSeries(const Value& v, std::string_view key, Widget& out) {
  if (v.type != ValueType::array) return expected("an array of series", key, v);
  if (v.count == 0) {
    out.chartSeries = {};
    return true;
  }
  auto list = std::make_unique<ChartSeries[]>(v.count);
  for (size_t i = 0; i < v.count; ++i) {
    if (!members(entry(v, i), key, kSeriesFields, list[i])) return false;
  }
  out.chartSeries = std::span<const ChartSeries>(list.get(), v.count);
  storage_.seriesArrays.push_back(std::move(list));
  return true;
}

constexpr Field<Widget> kWidgetFields[] = {
    // Identity and tree.
    {"kind", &kindField},
    {"id", &u64Field<&Widget::id>},
    {"children", &childrenField},
    {"image_id", &u64Field<&Widget::imageId>},
    // Text.
    {"text", &stringField<&Widget::text>},
    {"selection", &selectionField},
    {"composition", &compositionField},
    {"placeholder", &stringField<&Widget::placeholder>},
    {"accessibility_label", &stringField<&Widget::accessibilityLabel>},
    {"icon", &stringField<&Widget::icon>},
    {"spans", &spansField},
    {"action", &stringField<&Widget::action>},
    {"line_number_digits", &bitsField<&Widget::lineNumberDigits, 8>},
    {"line_numbers", &flagField<&Widget::lineNumbers>},
    {"text_align", &bitsField<&Widget::textAlign, 2>},
    {"no_wrap", &flagField<&Widget::noWrap>},
    {"code_language", &externalField<&widget_json_code::readCodeLanguage>},
    {"added_lines", &externalField<&widget_json_code::readAddedLines>},
    {"removed_lines", &externalField<&widget_json_code::readRemovedLines>},
    {"widest_line_cache", &widestLineField},
    {"text_overflow", &bitsField<&Widget::textOverflow, 8>},
    {"icon_trailing", &flagField<&Widget::iconTrailing>},
    // Layout.
    {"padding", &paddingField},
    {"padding_defaulted", &flagField<&Widget::paddingDefaulted>},
    {"gap", &floatField<&Widget::gap>},
    {"grow", &floatField<&Widget::grow>},
    {"min_width", &floatField<&Widget::minWidth>},
    {"min_height", &floatField<&Widget::minHeight>},
    {"max_width", &floatField<&Widget::maxWidth>},
    {"max_height", &floatField<&Widget::maxHeight>},
    {"main_align", &bitsField<&Widget::mainAlign, 2>},
    {"cross_align", &bitsField<&Widget::crossAlign, 2>},
    {"frame", &frameField},
    {"columns", &u64Field<&Widget::columns>},
    {"virtualized", &flagField<&Widget::virtualized>},
    {"overscan", &u64Field<&Widget::overscan>},
    {"item_count", &u64Field<&Widget::itemCount>},
    {"window_start", &u64Field<&Widget::windowStart>},
    {"anchor_index", &u64Field<&Widget::anchorIndex>},
    {"item_extent", &floatField<&Widget::itemExtent>},
    {"anchor_item_offset", &floatField<&Widget::anchorItemOffset>},
    {"content_extent", &floatField<&Widget::contentExtent>},
    {"scroll_axes", &bitsField<&Widget::scrollAxes, 2>},
    {"scroll_physics", &bitsField<&Widget::scrollPhysics, 2>},
    {"scroll_x", &floatField<&Widget::scrollX>},
    {"value", &floatField<&Widget::value>},
    {"anchored", &flagField<&Widget::anchored>},
    {"anchored_surface", &flagField<&Widget::anchoredSurface>},
    {"anchor_offset", &floatField<&Widget::anchorOffset>},
    {"anchor_point", &anchorPointField},
    {"anchor_above", &flagField<&Widget::anchorAbove>},
    {"anchor_align", &bitsField<&Widget::anchorAlign, 2>},
    {"avoid_window_controls", &flagField<&Widget::avoidWindowControls>},
    {"clips_content", &flagField<&Widget::clipsContent>},
    {"intrinsic_zero", &flagField<&Widget::intrinsicZero>},
    {"set_index", &optionalU32Field<&Widget::setIndex>},
    {"set_size", &optionalU32Field<&Widget::setSize>},
    // Semantics and interaction.
    {"role", &bitsField<&Widget::role, 5>},
    {"actions", &actionsField},
    {"hidden", &flagField<&Widget::hidden>},
    {"focusable", &flagField<&Widget::focusable>},
    {"hoverable", &flagField<&Widget::hoverable>},
    {"disabled", &flagField<&Widget::disabled>},
    {"read_only", &flagField<&Widget::readOnly>},
    {"required", &flagField<&Widget::required>},
    {"invalid", &flagField<&Widget::invalid>},
    {"selected", &flagField<&Widget::selected>},
    {"expanded", &expandedField},
    {"accessibility_value", &optionalFloatField<&Widget::accessibilityValue>},
    {"hovered", &flagField<&Widget::hovered>},
    {"pressed", &flagField<&Widget::pressed>},
    {"focused", &flagField<&Widget::focused>},
    // Visual.
    {"opacity", &floatField<&Widget::opacity>},
    {"transform", &transformField},
    {"backdrop_blur", &floatField<&Widget::backdropBlur>},
    {"backdrop_blur_token", &optionalBitsField<&Widget::backdropBlurToken, 2>},
    {"background", &colorField<&Widget::background>},
    {"text_color", &colorField<&Widget::textColor>},
    {"accent_color", &colorField<&Widget::accentColor>},
    {"accent_text_color", &colorField<&Widget::accentTextColor>},
    {"border_color", &colorField<&Widget::borderColor>},
    {"focus_ring_color", &colorField<&Widget::focusRingColor>},
    {"gutter_background", &colorField<&Widget::gutterBackground>},
    {"selected_text_color", &colorField<&Widget::selectedTextColor>},
    {"corner_radius", &optionalFloatField<&Widget::cornerRadius>},
    {"stroke_width", &optionalFloatField<&Widget::strokeWidth>},
    {"z_index", &zIndexField},
    {"hover_suppressed", &flagField<&Widget::hoverSuppressed>},
    {"scrollbars_hidden", &flagField<&Widget::scrollbarsHidden>},
    {"modal", &flagField<&Widget::modal>},
    {"variant", &bitsField<&Widget::variant, 3>},
    {"size", &bitsField<&Widget::size, 3>},
    {"group_position", &bitsField<&Widget::groupPosition, 2>},
    {"image_opacity", &floatField<&Widget::imageOpacity>},
    {"image_fit", &bitsField<&Widget::imageFit, 2>},
    {"image_sampling", &bitsField<&Widget::imageSampling, 1>},
    {"image_source", &imageSourceField},
    {"media_aspect", &mediaAspectField},
    // Chart data.
    {"chart_series", &chartSeriesField},
    {"chart_labels", &chartLabelsField},
    {"chart_y_min", &optionalFloatField<&Widget::chartYMin>},
    {"chart_y_max", &optionalFloatField<&Widget::chartYMax>},
    {"chart_ticks", &bitsField<&Widget::chartTicks, 8>},
    {"chart_baseline", &flagField<&Widget::chartBaseline>},
    {"chart_y_axis", &flagField<&Widget::chartYAxis>},
    {"chart_hover_detail", &flagField<&Widget::chartHoverDetail>},
    // Terminal content.
    {"terminal", &terminalField},
};
constexpr size_t kWidgetFieldCount = std::size(kWidgetFields);

constexpr size_t fieldIndex(std::string_view name) {
  for (size_t i = 0; i < kWidgetFieldCount; ++i) {
    if (kWidgetFields[i].name == name) return i;
  }
  return kWidgetFieldCount;
}
constexpr size_t kPaddingField = fieldIndex("padding");
constexpr size_t kPaddingDefaultedField = fieldIndex("padding_defaulted");
static_assert(kPaddingField < kWidgetFieldCount && kPaddingDefaultedField < kWidgetFieldCount);

bool TreeReader::widget(const Value& object, std::string_view key, uint64_t depth, Widget& out) {
  if (object.type != ValueType::object) return expected("an object", key, object);
  if (depth >= kMaxTreeDepth) {
    return fail("tree deeper than " + std::to_string(kMaxTreeDepth) + " levels", key, object.offset);
  }
  if (++storage_.widgetCount > kMaxWidgets) {
    return fail("more than " + std::to_string(kMaxWidgets) + " widgets", key, object.offset);
  }
  // The kind first: the other keys are laid over its builder record.
  const Value* kindValue = nullptr;
  for (size_t i = 0; i < object.count && kindValue == nullptr; ++i) {
    if (textOf(memberKey(object, i)) == "kind") kindValue = &memberValue(object, i);
  }
  if (kindValue == nullptr) return fail("missing kind", "kind", object.offset);
  std::string_view name;
  if (!readString(*kindValue, "kind", name)) return false;
  const std::optional<WidgetKind> kind = widgetKindFromName(name);
  if (!kind) return fail("unknown kind", "kind", kindValue->offset);
  out = widgetFromBuilderOptions(*kind, {});

  depth_ = depth;
  std::bitset<kWidgetFieldCount> seen;
  if (!members(object, key, kWidgetFields, out, &seen)) return false;
  if (seen[kPaddingField] && !seen[kPaddingDefaultedField]) out.paddingDefaulted = 0;
  return true;
}

}  // namespace

std::expected<WidgetTree, ParseError> parseWidgetTree(std::string_view json) {
  if (json.size() > kMaxInputBytes) {
    return std::unexpected(
        ParseError{"input larger than " + std::to_string(kMaxInputBytes) + " bytes", "", kMaxInputBytes});
  }
  auto storage = std::make_shared<TreeStorage>();
  storage->text.assign(json);
  Values values;
  if (auto refused = json_values::readValues(storage->text, kMaxNesting, values)) {
    return std::unexpected(ParseError{std::move(refused->reason), "", refused->offset});
  }
  TreeReader reader(*storage, values);
  if (!reader.widget(values.values.front(), "", 0, storage->root)) return std::unexpected(reader.error());
  const Widget* root = &storage->root;
  return WidgetTree(std::move(storage), root);
}

}  // namespace vorlin::widget_json
