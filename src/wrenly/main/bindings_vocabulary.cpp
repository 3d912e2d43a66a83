// The vocabulary screen's bindings: whether each list has rows, the rows
// its loops read, and whether "Add" can take the drafts.
#include <iterator>
#include <new>

#include "vorlin/app/builder.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main {

namespace {

namespace vocab = core::vocabulary;

// The rows of a list in the build's arena. A list the arena cannot hold
// shows no rows and leaves the build as it is: the screen then shows only
// the list's closing separator.
template <class Row, class List, class Fill>
std::span<const Row> rowsOf(vorlin::ui::Ui& ui, const List& list, Fill fill) noexcept {
  if (list.empty()) return {};
  void* p = ui.arena().allocate(list.size() * sizeof(Row), alignof(Row));
  if (p == nullptr) return {};
  auto* rows = static_cast<Row*>(p);
  for (size_t i = 0; i < list.size(); ++i) new (rows + i) Row(fill(static_cast<uint64_t>(i), list[i]));
  return {rows, list.size()};
}

// The styles as the screen names them, in style order; a value past the
// last reads as the code style.
std::string_view styleDisplayText(vocab::ProfileStyle style) noexcept {
  static constexpr std::string_view kTexts[] = {"Match the app",      "Chat message", "Email",   "Notes",
                                                "Code and terminals", "Prose",        "Verbatim"};
  static_assert(std::size(kTexts) == vocab::kStyleCount);
  const auto i = static_cast<size_t>(style);
  return i < std::size(kTexts) ? kTexts[i] : kTexts[static_cast<size_t>(vocab::ProfileStyle::code)];
}

}  // namespace

std::span<const Model::TermRow> Model::termRows(vorlin::ui::Ui& ui) const noexcept {
  return rowsOf<TermRow>(ui, terms, [](uint64_t i, const vocab::VocabularyTerm& t) {
    return TermRow{i, t.term.view(), t.soundsLike.view(), !t.soundsLike.empty()};
  });
}

std::span<const Model::SnippetRow> Model::snippetRows(vorlin::ui::Ui& ui) const noexcept {
  return rowsOf<SnippetRow>(ui, snippets, [](uint64_t i, const vocab::Snippet& s) {
    return SnippetRow{i, s.trigger.view(), s.expansion.view()};
  });
}

std::span<const Model::ProfileRow> Model::profileRows(vorlin::ui::Ui& ui) const noexcept {
  return rowsOf<ProfileRow>(ui, profiles, [](uint64_t i, const vocab::AppProfile& p) {
    return ProfileRow{i, p.name.view(), styleDisplayText(p.style)};
  });
}

bool Model::cannotAddTerm() const noexcept { return core::text::trimmed(termDraft.view()).empty() || terms.full(); }

bool Model::cannotAddSnippet() const noexcept {
  return core::text::trimmed(triggerDraft.view()).empty() || core::text::trimmed(expansionDraft.view()).empty() ||
         snippets.full();
}

}  // namespace wrenly::main
