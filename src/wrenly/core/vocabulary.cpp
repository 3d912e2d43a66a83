/*
 * Edits the caller's fixed-capacity lists of terms, snippets and application profiles in place,
 * keeping no state of its own. Both add functions trim their input, then search for an entry equal
 * but for ASCII case, and append only when none matches. Pinning instead reduces the name to a
 * key, and a key already in the list refuses the pin rather than updating it.
 */
#include "wrenly/core/vocabulary.hpp"

namespace wrenly::core::vocabulary {

namespace {

char folded(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view styleName(ProfileStyle s) noexcept {
  static constexpr std::string_view kNames[] = {
#define WRENLY_STYLE_NAME(id, text) text,
      WRENLY_PROFILE_STYLES(WRENLY_STYLE_NAME)
#undef WRENLY_STYLE_NAME
  };
  const auto i = static_cast<size_t>(s);
  // A value outside the enum reads as "auto" instead of indexing past the table.
  return i < kStyleCount ? kNames[i] : kNames[0];
}

ProfileStyle nextStyle(ProfileStyle s) noexcept {
  // Verbatim is 6, so its successor 7 equals kStyleCount and wraps to automatic.
  const auto i = static_cast<size_t>(s) + 1;
  return i < kStyleCount ? static_cast<ProfileStyle>(i) : ProfileStyle::automatic;
}

bool sameWord(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

bool addTerm(Terms& terms, std::string_view word, std::string_view soundsLike) noexcept {
  word = text::trimmed(word);
  soundsLike = text::trimmed(soundsLike);
  // Checked before the search, so a full list refuses even a new soundsLike for a word it holds.
  if (word.empty() || terms.full()) return false;
  // Matching looks at what would be stored, so a word longer than the
  // field still finds its earlier, cut entry.
  const std::string_view stored = word.substr(0, text::fitLength(word, kWordBytes));
  for (VocabularyTerm& t : terms) {
    if (sameWord(t.term.view(), stored)) {
      // A blank soundsLike clears the earlier one.
      t.soundsLike.set(soundsLike);
      return true;
    }
  }
  VocabularyTerm* slot = terms.appendSlot();
  slot->term.set(word);
  slot->soundsLike.set(soundsLike);
  return true;
}

bool addSnippet(Snippets& snippets, std::string_view trigger, std::string_view expansion) noexcept {
  trigger = text::trimmed(trigger);
  expansion = text::trimmed(expansion);
  // Unlike a term's soundsLike, a blank expansion is refused.
  if (trigger.empty() || expansion.empty() || snippets.full()) return false;
  const std::string_view stored = trigger.substr(0, text::fitLength(trigger, kWordBytes));
  for (Snippet& s : snippets) {
    if (sameWord(s.trigger.view(), stored)) {
      s.expansion.set(expansion);
      return true;
    }
  }
  Snippet* slot = snippets.appendSlot();
  slot->trigger.set(trigger);
  slot->expansion.set(expansion);
  return true;
}

text::Text<kWordBytes> appKey(std::string_view name) noexcept {
  char key[kWordBytes];
  size_t n = 0;
  for (const char ch : name) {
    if (n == kWordBytes) break;
    const char c = folded(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key[n++] = c;
    } else if (n > 0 && key[n - 1] != '-') {
      // Skipped at the start and after another "-", so " A & B" gives "a-b".
      key[n++] = '-';
    }
  }
  while (n > 0 && key[n - 1] == '-') --n;
  const std::string_view k(key, n);
  // Dots have become "-" by now, so "Quill.app" and "Quill" share the key "quill". Only one suffix
  // goes: "x-app-exe" gives "x-app".
  if (n > 4 && (k.ends_with("-app") || k.ends_with("-exe"))) n -= 4;
  text::Text<kWordBytes> out;
  out.set(std::string_view(key, n));
  return out;
}

bool canPin(const Profiles& profiles, std::string_view name) noexcept {
  if (name.empty() || profiles.full()) return false;
  const auto key = appKey(name);
  // A name without ASCII letters or digits, such as "--", ends here.
  if (key.empty()) return false;
  for (const AppProfile& p : profiles) {
    if (p.appKey.view() == key.view()) return false;
  }
  return true;
}

bool pin(Profiles& profiles, std::string_view name) noexcept {
  // Also guarantees the free slot taken next.
  if (!canPin(profiles, name)) return false;
  AppProfile* slot = profiles.appendSlot();
  slot->appKey = appKey(name);
  slot->name.set(name);
  slot->style = ProfileStyle::prose;
  return true;
}

}  // namespace wrenly::core::vocabulary
