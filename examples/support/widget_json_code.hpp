#pragma once
// The code widgets' own fields in widget trees written as JSON:
//   - "code_language": the highlighting language by name ("plain",
//     "keyword_map", "javascript", "typescript", "json", "yaml", "shell",
//     "python", "rust", "c_family", "go", "html", "css", "sql", "jsx", "tsx",
//     "markdown");
//   - "added_lines", "removed_lines": arrays of the source line numbers a
//     diff view marks, each 1..128 (the sets hold no later lines).
// The widget tree reader calls these for those keys; each answers the
// refusal (reason and byte offset) or nothing once the field is set.
// The writer calls their counterparts.
#include <optional>
#include <string>
#include <string_view>

#include "support/json_values.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_json_code {

// `text` is the document's text the values point into.
[[nodiscard]] std::optional<json_values::Refusal> readCodeLanguage(const json_values::Values& values,
                                                                   const json_values::Value& v, std::string_view text,
                                                                   Widget& out);
[[nodiscard]] std::optional<json_values::Refusal> readAddedLines(const json_values::Values& values,
                                                                 const json_values::Value& v, std::string_view text,
                                                                 Widget& out);
[[nodiscard]] std::optional<json_values::Refusal> readRemovedLines(const json_values::Values& values,
                                                                   const json_values::Value& v, std::string_view text,
                                                                   Widget& out);

// The field's JSON value when `value` holds other than `base`, for the
// widget tree writer.
[[nodiscard]] std::optional<std::string> writeCodeLanguage(const Widget& value, const Widget& base);
[[nodiscard]] std::optional<std::string> writeAddedLines(const Widget& value, const Widget& base);
[[nodiscard]] std::optional<std::string> writeRemovedLines(const Widget& value, const Widget& base);

}  // namespace vorlin::widget_json_code
