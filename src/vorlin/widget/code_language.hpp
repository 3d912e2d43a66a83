#pragma once
// The language a code widget is highlighted in: a 5-bit value stored on the
// widget record, named for the readers that take it by name (the canvas
// tool's JSON, the highlight tool's argument).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlin::code {

// X(name) in value order from 0.
#define VORLIN_CODE_LANGUAGES(X) \
  X(plain)                       \
  X(keyword_map)                 \
  X(javascript)                  \
  X(typescript)                  \
  X(json)                        \
  X(yaml)                        \
  X(shell)                       \
  X(python)                      \
  X(rust)                        \
  X(c_family)                    \
  X(go)                          \
  X(html)                        \
  X(css)                         \
  X(sql)                         \
  X(jsx)                         \
  X(tsx)                         \
  X(markdown)

enum class CodeLanguage : uint8_t {
#define VORLIN_CODE_LANGUAGE_ENUM(name) name,
  VORLIN_CODE_LANGUAGES(VORLIN_CODE_LANGUAGE_ENUM)
#undef VORLIN_CODE_LANGUAGE_ENUM
};

inline constexpr size_t kCodeLanguageCount = 0
#define VORLIN_CODE_LANGUAGE_COUNT(name) +1
    VORLIN_CODE_LANGUAGES(VORLIN_CODE_LANGUAGE_COUNT)
#undef VORLIN_CODE_LANGUAGE_COUNT
    ;
static_assert(kCodeLanguageCount == 17);

// The name of a language; "" for a value past the last.
[[nodiscard]] std::string_view codeLanguageName(CodeLanguage language) noexcept;
// The language of that exact name; none for any other text.
[[nodiscard]] std::optional<CodeLanguage> codeLanguageByName(std::string_view name) noexcept;
// A stored 5-bit value as a language: values past the last one read as
// `plain`, so a damaged record highlights nothing rather than misreading.
[[nodiscard]] constexpr CodeLanguage codeLanguageFromValue(uint8_t value) noexcept {
  return value < kCodeLanguageCount ? static_cast<CodeLanguage>(value) : CodeLanguage::plain;
}

}  // namespace vorlin::code
