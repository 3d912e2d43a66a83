// The code widgets' fields of a widget tree: the language by name and the
// diff line sets as arrays of line numbers.
#include "support/widget_json_code.hpp"

#include <charconv>
#include <string>

#include "vorlin/widget/code_language.hpp"

namespace vorlin::widget_json_code {

namespace {

// Each caller passes the value to blame: the array or name itself for a wrong type, the single
// element for a bad entry, so the offset points as closely as it can.
json_values::Refusal codeRefusal(std::string reason, const json_values::Value& v) {
  return json_values::Refusal{std::move(reason), v.offset};
}

// Collects the lines in a local set and assigns it only after the last element has passed, so a
// refusal halfway leaves `out` as it was.
std::optional<json_values::Refusal> readCodeLineSet(const json_values::Values& values, const json_values::Value& v,
                                                    std::string_view text, CodeLineSet& out) {
  if (v.type != json_values::ValueType::array) return codeRefusal("expected an array of line numbers", v);
  CodeLineSet set;
  for (uint32_t i = 0; i < v.count; ++i) {
    // An array's elements are reached in two steps: its slots in `entries`, starting at `v.first`,
    // hold indices into `values`.
    const json_values::Value& e = values.values[values.entries[v.first + i]];
    // An element that is not a number becomes empty digits, so the check below refuses it together
    // with malformed ones.
    const std::string_view digits = e.type == json_values::ValueType::number ? text.substr(e.first, e.count) : "";
    uint64_t line = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    // from_chars stops at the first character it cannot use, so the end pointer has to be compared
    // too: "12.0" yields 12 but stops at the point and is refused. A minus sign or a value past 64
    // bits sets `ec`.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
      return codeRefusal("expected a line number", e);
    }
    if (line < 1 || line > 128) return codeRefusal("line number out of range (1 to 128)", e);
    set.add(line);
  }
  out = set;
  return std::nullopt;
}

}  // namespace

std::optional<json_values::Refusal> readCodeLanguage(const json_values::Values&, const json_values::Value& v,
                                                     std::string_view text, Widget& out) {
  if (v.type != json_values::ValueType::string) return codeRefusal("expected a language name", v);
  const std::optional<code::CodeLanguage> language = code::codeLanguageByName(text.substr(v.first, v.count));
  if (!language) return codeRefusal("unknown language", v);
  out.codeLanguage = static_cast<uint8_t>(*language);
  return std::nullopt;
}

std::optional<json_values::Refusal> readAddedLines(const json_values::Values& values, const json_values::Value& v,
                                                   std::string_view text, Widget& out) {
  return readCodeLineSet(values, v, text, out.addedLines);
}

std::optional<json_values::Refusal> readRemovedLines(const json_values::Values& values, const json_values::Value& v,
                                                     std::string_view text, Widget& out) {
  return readCodeLineSet(values, v, text, out.removedLines);
}

namespace {

std::optional<std::string> codeLineSetText(const CodeLineSet& value, const CodeLineSet& base) {
  if (value.words[0] == base.words[0] && value.words[1] == base.words[1]) return std::nullopt;
  std::string text = "[";
  for (uint64_t line = 1; line <= 128; ++line) {
    if (!value.has(line)) continue;
    // A length of 1 means only the bracket is there, so the first number gets no comma.
    if (text.size() > 1) text += ',';
    text += std::to_string(line);
  }
  return text + "]";
}

}  // namespace

std::optional<std::string> writeCodeLanguage(const Widget& value, const Widget& base) {
  if (value.codeLanguage == base.codeLanguage) return std::nullopt;
  return "\"" + std::string(code::codeLanguageName(static_cast<code::CodeLanguage>(value.codeLanguage))) + "\"";
}

std::optional<std::string> writeAddedLines(const Widget& value, const Widget& base) {
  return codeLineSetText(value.addedLines, base.addedLines);
}

std::optional<std::string> writeRemovedLines(const Widget& value, const Widget& base) {
  return codeLineSetText(value.removedLines, base.removedLines);
}

}  // namespace vorlin::widget_json_code
