/*
 * Builds the name table from the same macro list as the enum, so a language's value is its index
 * here: one lookup indexes the table, the other scans it for an exact match and turns the index
 * back into the value.
 */
#include "vorlin/widget/code_language.hpp"

namespace vorlin::code {

namespace {

constexpr std::string_view kCodeLanguageNames[] = {
#define VORLIN_CODE_LANGUAGE_NAME(name) #name,
    VORLIN_CODE_LANGUAGES(VORLIN_CODE_LANGUAGE_NAME)
#undef VORLIN_CODE_LANGUAGE_NAME
};
static_assert(std::size(kCodeLanguageNames) == kCodeLanguageCount);

}  // namespace

std::string_view codeLanguageName(CodeLanguage language) noexcept {
  const auto i = static_cast<size_t>(language);
  return i < kCodeLanguageCount ? kCodeLanguageNames[i] : std::string_view{};
}

std::optional<CodeLanguage> codeLanguageByName(std::string_view name) noexcept {
  for (size_t i = 0; i < kCodeLanguageCount; ++i) {
    if (kCodeLanguageNames[i] == name) return static_cast<CodeLanguage>(i);
  }
  return std::nullopt;
}

}  // namespace vorlin::code
