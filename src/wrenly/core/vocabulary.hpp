#pragma once
// The three short lists that shape transcription on the service side: words
// (with a form they are often mis-heard as), snippets (a spoken phrase
// typed as a fixed text) and per-application style pins. Pure list work:
// trimming, matching, limits, the application key; syncing is the app's.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/root/fixed.hpp"
#include "wrenly/core/text.hpp"

namespace wrenly::core::vocabulary {

inline constexpr size_t kMaxTerms = 60;
inline constexpr size_t kMaxSnippets = 30;
inline constexpr size_t kMaxProfiles = 20;
inline constexpr size_t kWordBytes = 48;
inline constexpr size_t kExpansionBytes = 400;

// Styles in cycling order, with their wire names.
#define WRENLY_PROFILE_STYLES(X) \
  X(automatic, "auto")           \
  X(message, "message") X(email, "email") X(notes, "notes") X(code, "code") X(prose, "prose") X(verbatim, "verbatim")
enum class ProfileStyle : uint8_t {
#define WRENLY_STYLE_ENUM(id, text) id,
  WRENLY_PROFILE_STYLES(WRENLY_STYLE_ENUM)
#undef WRENLY_STYLE_ENUM
};
inline constexpr size_t kStyleCount = 0
#define WRENLY_STYLE_COUNT(id, text) +1
    WRENLY_PROFILE_STYLES(WRENLY_STYLE_COUNT)
#undef WRENLY_STYLE_COUNT
    ;
[[nodiscard]] std::string_view styleName(ProfileStyle s) noexcept;
// The next style, after verbatim auto again.
[[nodiscard]] ProfileStyle nextStyle(ProfileStyle s) noexcept;

struct VocabularyTerm {
  text::Text<kWordBytes> term;
  text::Text<kWordBytes> soundsLike;  // empty when not given
};
struct Snippet {
  text::Text<kWordBytes> trigger;
  text::Text<kExpansionBytes> expansion;
};
struct AppProfile {
  text::Text<kWordBytes> appKey;
  text::Text<kWordBytes> name;
  ProfileStyle style = ProfileStyle::automatic;
};

using Terms = vorlin::FixedVector<VocabularyTerm, kMaxTerms>;
using Snippets = vorlin::FixedVector<Snippet, kMaxSnippets>;
using Profiles = vorlin::FixedVector<AppProfile, kMaxProfiles>;

// Equal length and equal bytes once the 26 ASCII capitals are folded.
[[nodiscard]] bool sameWord(std::string_view a, std::string_view b) noexcept;

// Each answers whether the list changed (and so must be synced). Blank
// input and a full list change nothing. A match keeps the stored word and
// replaces what goes with it.
bool addTerm(Terms& terms, std::string_view word, std::string_view soundsLike) noexcept;
bool addSnippet(Snippets& snippets, std::string_view trigger, std::string_view expansion) noexcept;

// The application key of a name: ASCII letters lower-cased, letters and
// digits kept, every run of other bytes one "-" (none leading or
// trailing), at most 48 bytes, and a trailing "-app" or "-exe" dropped once
// from a key longer than 4 bytes. "Quill Notes" gives "quill-notes".
[[nodiscard]] text::Text<kWordBytes> appKey(std::string_view name) noexcept;
// Whether `name` can be pinned: not empty, room in the list, a non-empty
// key that no profile has yet.
[[nodiscard]] bool canPin(const Profiles& profiles, std::string_view name) noexcept;
// Pins `name` with the prose style when it can be; answers whether it was.
bool pin(Profiles& profiles, std::string_view name) noexcept;

}  // namespace wrenly::core::vocabulary
