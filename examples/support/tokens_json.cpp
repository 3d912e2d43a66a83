// The token reader: a flat table from field name to a reader over the token
// record, walked once per key of the object.
#include "support/tokens_json.hpp"

#include <charconv>
#include <span>

#include "support/json_value_reader.hpp"
#include "support/json_values.hpp"
#include "vorlin/widget/tokens_fields.hpp"

namespace vorlin::tokens_json {

namespace {

using json_values::Value;
using json_values::Values;
using json_values::ValueType;

// Adds the token types to the shared value reader. A read that returns false has recorded its
// refusal in the base class, and callers pass the false up unchanged until applyTokens fetches the
// details through error().
class TokenReader : public json_values::ValueReader {
 public:
  using ValueReader::ValueReader;

  [[nodiscard]] TokensError error() const {
    const json_values::KeyedRefusal& r = refusal();
    return TokensError{r.reason, r.key, r.offset};
  }
  bool readColor(const Value& v, std::string_view key, commands::Color& out) {
    float c[4] = {};
    if (!readFloats(v, key, c)) return false;
    out = commands::Color{c[0], c[1], c[2], c[3]};
    return true;
  }
  // Null clears the colour, which is not the same as leaving the key out: an absent key never gets
  // here and keeps what the record had. A refused colour leaves `out` as it was, since it is read
  // into a local first.
  bool readOptionalColor(const Value& v, std::string_view key, std::optional<commands::Color>& out) {
    if (v.type == ValueType::null) {
      out.reset();
      return true;
    }
    commands::Color c{};
    if (!readColor(v, key, c)) return false;
    out = c;
    return true;
  }
  bool readOptionalFloat(const Value& v, std::string_view key, std::optional<float>& out) {
    if (v.type == ValueType::null) {
      out.reset();
      return true;
    }
    float x = 0;
    if (!readFloat(v, key, x)) return false;
    out = x;
    return true;
  }
  // An integer from min to max, or a boolean (0 or 1) when allowed.
  bool readInteger(const Value& v, std::string_view key, int64_t min, int64_t max, int64_t& out) {
    // The range decides whether a boolean is taken, not the field: 0 to 255 takes true as 1, while
    // a range starting at 1 would refuse it.
    if (v.type == ValueType::boolean && min <= 0 && max >= 1) {
      out = v.boolean ? 1 : 0;
      return true;
    }
    if (v.type != ValueType::number) return expected("an integer", key, v);
    const std::string_view s = textOf(v);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // "1.5" and "1e3" are refused here because parsing stops at the '.' or the 'e'. A number too
    // large for int64_t also ends here, so it is reported as not an integer and not as out of
    // range.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return expected("an integer", key, v);
    // `out` already holds the number when the range refuses it, so callers pass a local and store
    // it only on success.
    if (out < min || out > max) {
      return fail("out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")", key, v.offset);
    }
    return true;
  }
};

// "fill_hovered" and "fillHovered" both name the member fillHovered.
std::string camelName(std::string_view key) {
  // Drops each underscore and raises an ASCII lower-case letter right after it: "border_width"
  // becomes "borderWidth", and a key without underscores comes back unchanged. A digit after an
  // underscore is kept as it is.
  std::string out;
  bool upper = false;
  for (const char c : key) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// Lays the given members over `out` in place, so members that are not named keep their values and
// those read before a refusal stay changed.
bool readRecord(TokenReader& r, const Value& v, std::string_view key, ControlVisualTokens& out) {
  if (v.type != ValueType::object) return r.expected("an object", key, v);
  for (size_t i = 0; i < v.count; ++i) {
    const Value& k = r.entry(v, 2 * i);
    const Value& value = r.entry(v, 2 * i + 1);
    const std::string name = camelName(r.textOf(k));
    // Two flags, because an unknown name still needs a refusal of its own, while a known member
    // with a bad value has already recorded one.
    bool known = false, ok = false;
    for (const tokens::ControlColorField& f : tokens::kControlColorFields) {
      if (f.name != name) continue;
      known = true;
      ok = r.readOptionalColor(value, r.textOf(k), out.*f.member);
    }
    for (const tokens::ControlScalarField& f : tokens::kControlScalarFields) {
      if (f.name != name) continue;
      known = true;
      ok = r.readOptionalFloat(value, r.textOf(k), out.*f.member);
    }
    if (!known) return r.fail("unknown key", r.textOf(k), k.offset);
    if (!ok) return false;
  }
  return true;
}

// One integer field: its limits and how to store it. The fields differ in type, so each row
// carries a captureless lambda that narrows the value; the range is checked before `store` runs,
// which is what keeps that cast from losing bits.
struct IntEntry {
  std::string_view name;
  int64_t min, max;
  void (*store)(DesignTokens&, int64_t);
};

// The limits follow the width of each field, or the narrower set of values it takes. The two font
// ids stop at INT64_MAX because readInteger works in int64_t, although they are stored as
// uint64_t.
constexpr IntEntry kIntegers[] = {
    {"font", 0, INT64_MAX, [](DesignTokens& t, int64_t v) { t.font = static_cast<uint64_t>(v); }},
    {"monoFont", 0, INT64_MAX, [](DesignTokens& t, int64_t v) { t.monoFont = static_cast<uint64_t>(v); }},
    {"spinnerSegments", INT32_MIN, INT32_MAX,
     [](DesignTokens& t, int64_t v) { t.spinnerSegments = static_cast<int32_t>(v); }},
    {"spinnerSegmented", 0, 255, [](DesignTokens& t, int64_t v) { t.spinnerSegmented = static_cast<uint8_t>(v); }},
    {"spinnerNoFade", 0, UINT32_MAX, [](DesignTokens& t, int64_t v) { t.spinnerNoFade = static_cast<uint32_t>(v); }},
    {"tabFill", 0, 255, [](DesignTokens& t, int64_t v) { t.tabFill = static_cast<uint8_t>(v); }},
    {"tabStyle", 0, 255, [](DesignTokens& t, int64_t v) { t.tabStyle = static_cast<uint8_t>(v); }},
    {"attachedGroups", 0, 255, [](DesignTokens& t, int64_t v) { t.attachedGroups = static_cast<uint8_t>(v); }},
    {"backingScaleValid", 0, 255, [](DesignTokens& t, int64_t v) { t.backingScaleValid = static_cast<uint8_t>(v); }},
    {"snapTextOrigin", 0, 255, [](DesignTokens& t, int64_t v) { t.snapTextOrigin = static_cast<uint8_t>(v); }},
    {"density", 0, 3, [](DesignTokens& t, int64_t v) { t.density = static_cast<tokens::Density>(v); }},
    {"durationFastMs", 0, UINT32_MAX, [](DesignTokens& t, int64_t v) { t.durationFastMs = static_cast<uint32_t>(v); }},
    {"motionEnabled", 0, 255, [](DesignTokens& t, int64_t v) { t.motionEnabled = static_cast<uint8_t>(v); }},
    {"motionCurve", 0, 3, [](DesignTokens& t, int64_t v) { t.motionCurve = static_cast<uint8_t>(v); }},
    {"zIndexDefault", INT32_MIN, INT32_MAX,
     [](DesignTokens& t, int64_t v) { t.zIndexDefault = static_cast<int32_t>(v); }},
    {"zIndexTooltip", INT32_MIN, INT32_MAX,
     [](DesignTokens& t, int64_t v) { t.zIndexTooltip = static_cast<int32_t>(v); }},
    {"zIndexOverlay", INT32_MIN, INT32_MAX,
     [](DesignTokens& t, int64_t v) { t.zIndexOverlay = static_cast<int32_t>(v); }},
};

bool readColours(TokenReader& r, const Value& v, std::string_view key, tokens::ColorTokens& out) {
  if (v.type != ValueType::object) return r.expected("an object from slot number to colour", key, v);
  for (size_t i = 0; i < v.count; ++i) {
    const Value& k = r.entry(v, 2 * i);
    const std::string_view slotText = r.textOf(k);
    size_t slot = 0;
    const auto parsed = std::from_chars(slotText.data(), slotText.data() + slotText.size(), slot);
    // The key must be a whole unsigned number below the slot count: "7" and "07" both name slot 7,
    // while "-1", "7x" and "" are refused. The message spells the range out by hand, so it has to
    // change together with kColorTokenCount.
    if (parsed.ec != std::errc() || parsed.ptr != slotText.data() + slotText.size() ||
        slot >= tokens::kColorTokenCount) {
      return r.fail("unknown colour slot (0 to 27)", slotText, k.offset);
    }
    if (!r.readColor(r.entry(v, 2 * i + 1), slotText, out.slots[slot])) return false;
  }
  return true;
}

// "theme": the five option bytes (dark, high contrast, control size, reduce
// motion, built-in palette); the record is rebuilt from them whole, keeping
// only what the command line chose (the backing scale, the tab looks and
// attached groups).
bool readTheme(TokenReader& r, const Value& v, DesignTokens& t) {
  if (v.type != ValueType::array || v.count != 5) return r.expected("an array of 5 option bytes", "theme", v);
  // All five bytes are read before the record is touched, so a refused theme leaves `t` as it was.
  int64_t bytes[5] = {};
  for (size_t i = 0; i < 5; ++i) {
    if (!r.readInteger(r.entry(v, i), "theme", 0, 255, bytes[i])) return false;
  }
  const tokens::ThemeOptions options{static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                                     static_cast<uint8_t>(bytes[2]), static_cast<uint8_t>(bytes[3]),
                                     static_cast<uint8_t>(bytes[4])};
  const DesignTokens kept = t;
  DesignTokens::theme(t, options);
  t.backingScale = kept.backingScale;
  t.backingScaleValid = kept.backingScaleValid;
  t.tabStyle = kept.tabStyle;
  t.tabFill = kept.tabFill;
  t.attachedGroups = kept.attachedGroups;
  return true;
}

// Looks the camel-case name up in one table after another and stops at the first match, so a field
// name must not appear in two of them. Refusals still carry the key as the document spells it.
bool readField(TokenReader& r, std::string_view key, const Value& v, DesignTokens& t) {
  const std::string name = camelName(key);
  for (const auto& e : tokens::kFloatFields) {
    if (e.name == name) return r.readFloat(v, key, t.*e.member);
  }
  for (const auto& e : kIntegers) {
    if (e.name != name) continue;
    int64_t x = 0;
    if (!r.readInteger(v, key, e.min, e.max, x)) return false;
    e.store(t, x);
    return true;
  }
  for (const auto& e : tokens::kShadowFields) {
    if (e.name != name) continue;
    float s[3] = {};
    if (!r.readFloats(v, key, s)) return false;
    t.*e.member = tokens::Shadow{s[0], s[1], s[2]};
    return true;
  }
  for (const auto& e : tokens::kControlRecordFields) {
    if (e.name == name) return readRecord(r, v, key, t.*e.member);
  }
  if (name == "spacing") return r.readFloats(v, key, t.spacing);
  if (name == "blurRadii") return r.readFloats(v, key, t.blurRadii);
  if (name == "buttonPaddingX") return r.readFloats(v, key, t.buttonPaddingX);
  if (name == "colors") return readColours(r, v, key, t.colors);
  if (name == "disabledBorderColor") return r.readOptionalColor(v, key, t.disabledBorderColor);
  return r.fail("unknown key", key, v.offset);
}

}  // namespace

std::string describe(const TokensError& error) {
  std::string out = error.reason + " at byte " + std::to_string(error.offset);
  if (!error.key.empty()) out += " (key \"" + error.key + "\")";
  return out;
}

std::optional<TokensError> applyTokens(std::string_view json, DesignTokens& tokens) {
  if (json.size() > kMaxTokenInputBytes) return TokensError{"token file too large", "", kMaxTokenInputBytes};
  // The parser decodes strings inside its input, so it gets a copy; `text` must stay in place
  // while `r` and `values` are in use.
  std::string text(json);
  Values values;
  // The deepest shape the readers take has three levels (the root, a record or \"colors\", a
  // colour array), so the limit of 8 does not get in their way.
  if (auto refused = json_values::readValues(text, 8, values)) {
    return TokensError{std::move(refused->reason), "", refused->offset};
  }
  TokenReader r(text, values);
  // A successful parse has at least one value, since an empty text is malformed JSON, so front()
  // is valid here.
  const Value& root = values.values.front();
  if (root.type != ValueType::object) return TokensError{"expected an object of token fields", "", root.offset};
  // "theme" first, wherever it stands, so that the other keys lie over it.
  for (size_t i = 0; i < root.count; ++i) {
    if (r.textOf(r.entry(root, 2 * i)) != "theme") continue;
    if (!readTheme(r, r.entry(root, 2 * i + 1), tokens)) return r.error();
  }
  // The remaining keys go in document order, so when a field is given twice, say as "tab_style"
  // and "tabStyle", the later one stands.
  for (size_t i = 0; i < root.count; ++i) {
    const Value& k = r.entry(root, 2 * i);
    if (r.textOf(k) == "theme") continue;
    if (!readField(r, r.textOf(k), r.entry(root, 2 * i + 1), tokens)) return r.error();
  }
  return std::nullopt;
}

}  // namespace vorlin::tokens_json
