// The model reader of wrenly-view: one table of the model's fields, each
// with the reader that takes its JSON value; list entries have their own
// small tables of the same shape.
#include "wrenly/main/view_model_json.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>

#include "vorlin/root/page_alloc.hpp"
#include "wrenly/main/view_tree.hpp"
#include "wrenly/main/view_tree_json.hpp"

namespace wrenly::main::view_model {

namespace {

using namespace vorlin;
using vorlin::json::Kind;
using vorlin::json::Value;

// Where a value sits: a field, an entry of a list field, a member of that
// entry or of an object field.
struct Path {
  std::string_view field;
  std::optional<size_t> index{};
  std::string_view member{};
};

// Starts the fault's line with the path: "field[i].member: ".
LineBuilder& at(Fault& f, const Path& p) noexcept {
  f.line.text(p.field);
  if (p.index) f.line.ch('[').dec(*p.index).ch(']');
  if (!p.member.empty()) f.line.ch('.').text(p.member);
  return f.line.text(": ");
}

// A member of an object and the reader that takes its value into its
// place in the record (false after writing the fault).
template <class Record>
struct MemberField {
  std::string_view name;
  bool (*read)(const Value& v, Record& out, const Path& p, Fault& f) noexcept;
};

// --- readers of one value into its place

bool takeFlag(const Value& v, bool& out, const Path& p, Fault& f) noexcept {
  if (v.kind() != Kind::boolean) {
    at(f, p).text("takes true or false");
    return false;
  }
  out = v.asBool();
  return true;
}

template <size_t N>
bool takeText(const Value& v, core::text::Text<N>& out, const Path& p, Fault& f) noexcept {
  if (v.kind() != Kind::string) {
    at(f, p).text("takes a string");
    return false;
  }
  out.set(v.asString());
  return true;
}

// A whole number from 0 to `max`, stored as the place's integer or enum.
template <class T>
bool takeWhole(const Value& v, T& out, uint64_t max, const Path& p, Fault& f) noexcept {
  if (!v.isUint64() || v.asUint64() > max) {
    at(f, p).text("takes a whole number from 0 to ").dec(max);
    return false;
  }
  out = static_cast<T>(v.asUint64());
  return true;
}

// An input level: a number, or null for a meter reading gone wrong (NaN).
bool takeLevel(const Value& v, float& out, const Path& p, Fault& f) noexcept {
  if (v.kind() == Kind::null) {
    out = NAN;
  } else if (v.kind() == Kind::number) {
    out = static_cast<float>(v.asDouble());
  } else {
    at(f, p).text("takes a number, or null for NaN");
    return false;
  }
  return true;
}

// The members of an object, each read by the entry of `fields` that has
// its name; a member of another name is refused with the names taken.
template <class Record>
bool takeMembers(const Value& v, Record& out, std::span<const MemberField<Record>> fields, const Path& p,
                 Fault& f) noexcept {
  for (size_t i = 0; i < v.size(); ++i) {
    const auto member = v.memberAt(i);
    const MemberField<Record>* field = nullptr;
    for (const MemberField<Record>& e : fields) {
      if (e.name == member->name) field = &e;
    }
    // A member of the root is a field; deeper ones are members of one.
    Path inner = p;
    (p.field.empty() ? inner.field : inner.member) = member->name;
    if (field == nullptr) {
      LineBuilder& line = at(f, inner).text("unknown field (");
      for (size_t k = 0; k < fields.size(); ++k) (k == 0 ? line : line.text(", ")).text(fields[k].name);
      line.ch(')');
      return false;
    }
    if (!field->read(member->value, out, inner, f)) return false;
  }
  return true;
}

// --- objects inside the model: the hotkey and list entries

template <class Record>
bool takeObject(const Value& v, Record& out, std::span<const MemberField<Record>> fields, const Path& p,
                Fault& f) noexcept {
  if (v.kind() != Kind::object) {
    LineBuilder& line = at(f, p).text("takes an object {");
    for (size_t k = 0; k < fields.size(); ++k) (k == 0 ? line : line.text(", ")).quoted(fields[k].name);
    line.ch('}');
    return false;
  }
  return takeMembers(v, out, fields, p, f);
}

template <auto Member, class Record>
bool textMember(const Value& v, Record& r, const Path& p, Fault& f) noexcept {
  return takeText(v, r.*Member, p, f);
}
template <auto Member, class Record, uint64_t Max>
bool wholeMember(const Value& v, Record& r, const Path& p, Fault& f) noexcept {
  return takeWhole(v, r.*Member, Max, p, f);
}

using core::hotkey::Hotkey;
constexpr MemberField<Hotkey> kHotkeyFields[] = {
    {"code", &wholeMember<&Hotkey::code, Hotkey, UINT32_MAX>},
    {"modifiers", &wholeMember<&Hotkey::modifiers, Hotkey, UINT32_MAX>},
};

// A hotkey: {"code", "modifiers"}, a member left out is 0.
bool takeHotkey(const Value& v, Hotkey& out, const Path& p, Fault& f) noexcept {
  Hotkey k{};
  if (!takeObject<Hotkey>(v, k, kHotkeyFields, p, f)) return false;
  out = k;
  return true;
}

using core::vocabulary::AppProfile;
using core::vocabulary::ProfileStyle;
using core::vocabulary::Snippet;
using core::vocabulary::VocabularyTerm;

// A profile's style by its wire name.
bool takeStyle(const Value& v, ProfileStyle& out, const Path& p, Fault& f) noexcept {
  for (size_t i = 0; i < core::vocabulary::kStyleCount; ++i) {
    const auto style = static_cast<ProfileStyle>(i);
    if (v.kind() == Kind::string && v.asString() == core::vocabulary::styleName(style)) {
      out = style;
      return true;
    }
  }
  LineBuilder& line = at(f, p).text("takes a style name (");
  for (size_t i = 0; i < core::vocabulary::kStyleCount; ++i) {
    (i == 0 ? line : line.text(", ")).text(core::vocabulary::styleName(static_cast<ProfileStyle>(i)));
  }
  line.ch(')');
  return false;
}

constexpr MemberField<VocabularyTerm> kTermFields[] = {
    {"term", &textMember<&VocabularyTerm::term, VocabularyTerm>},
    {"sounds_like", &textMember<&VocabularyTerm::soundsLike, VocabularyTerm>},
};
constexpr MemberField<Snippet> kSnippetFields[] = {
    {"trigger", &textMember<&Snippet::trigger, Snippet>},
    {"expansion", &textMember<&Snippet::expansion, Snippet>},
};
constexpr MemberField<AppProfile> kProfileFields[] = {
    {"app_key", &textMember<&AppProfile::appKey, AppProfile>},
    {"name", &textMember<&AppProfile::name, AppProfile>},
    {"style",
     [](const Value& v, AppProfile& r, const Path& p, Fault& f) noexcept { return takeStyle(v, r.style, p, f); }},
};

// A list of entries, each an object of `fields`; a list longer than the
// model holds is refused rather than cut, as the model never holds one.
template <class List, class Record>
bool takeList(const Value& v, List& out, std::span<const MemberField<Record>> fields, const Path& p,
              Fault& f) noexcept {
  if (v.kind() != Kind::array) {
    at(f, p).text("takes an array of objects");
    return false;
  }
  if (v.size() > List::capacity()) {
    at(f, p).text("takes at most ").dec(List::capacity()).text(" entries, not ").dec(v.size());
    return false;
  }
  out.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    auto* entry = out.appendSlot();
    if (!takeObject(*v.at(i), *entry, fields, Path{p.field, i, {}}, f)) return false;
  }
  return true;
}

// The waveform ring in write order, at most its length; the rest stays.
bool takeWaveform(const Value& v, float (&out)[kWaveformLength], const Path& p, Fault& f) noexcept {
  if (v.kind() != Kind::array || v.size() > kWaveformLength) {
    at(f, p).text("takes an array of at most ").dec(kWaveformLength).text(" levels");
    return false;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    if (!takeLevel(*v.at(i), out[i], Path{p.field, i, {}}, f)) return false;
  }
  return true;
}

// --- the model's fields

// The place a member pointer names: a model field, or a setting inside it.
template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Owner = C;
};
template <auto Member>
auto& place(Model& m) noexcept {
  if constexpr (std::is_same_v<typename MemberOf<decltype(Member)>::Owner, core::config::Settings>) {
    return m.settings.*Member;
  } else {
    return m.*Member;
  }
}

using Field = MemberField<Model>;

template <auto Member>
constexpr Field flag(std::string_view name) noexcept {
  return {name, [](const Value& v, Model& m, const Path& p, Fault& f) noexcept {
            return takeFlag(v, place<Member>(m), p, f);
          }};
}
template <auto Member>
constexpr Field text(std::string_view name) noexcept {
  return {name, [](const Value& v, Model& m, const Path& p, Fault& f) noexcept {
            return takeText(v, place<Member>(m), p, f);
          }};
}
template <auto Member, uint64_t Max>
constexpr Field whole(std::string_view name) noexcept {
  return {name, [](const Value& v, Model& m, const Path& p, Fault& f) noexcept {
            return takeWhole(v, place<Member>(m), Max, p, f);
          }};
}
template <auto Member>
constexpr Field hotkey(std::string_view name) noexcept {
  return {name, [](const Value& v, Model& m, const Path& p, Fault& f) noexcept {
            return takeHotkey(v, place<Member>(m), p, f);
          }};
}
template <auto Member, const auto& Fields>
constexpr Field list(std::string_view name) noexcept {
  return {name, [](const Value& v, Model& m, const Path& p, Fault& f) noexcept {
            using Entry = std::remove_cvref_t<decltype(Fields[0])>;
            return takeList(v, place<Member>(m), std::span<const Entry>(Fields), p, f);
          }};
}

using core::config::Settings;

// Every field a view reads, by its name in the model. Enumerations take
// their values as numbers; the session state takes any byte, as only its
// low three bits name the state.
constexpr Field kFields[] = {
    // settings
    text<&Settings::language>("language"),
    hotkey<&Settings::hotkey>("hotkey"),
    whole<&Settings::maxRecordingSeconds, UINT32_MAX>("max_recording_seconds"),
    flag<&Settings::cleanupEnabled>("cleanup_enabled"),
    flag<&Settings::restoreClipboard>("restore_clipboard"),
    flag<&Settings::launchAtLogin>("launch_at_login"),
    flag<&Settings::keepAudio>("keep_audio"),
    flag<&Settings::keepHistory>("keep_history"),
    text<&Model::languageDraft>("languageDraft"),
    // session
    whole<&Model::sessionState, UINT8_MAX>("session_state"),
    whole<&Model::elapsedMs, UINT32_MAX>("elapsed_ms"),
    {"peak_level",
     [](const Value& v, Model& m, const Path& p, Fault& f) noexcept { return takeLevel(v, m.peakLevel, p, f); }},
    {"waveform",
     [](const Value& v, Model& m, const Path& p, Fault& f) noexcept { return takeWaveform(v, m.waveform, p, f); }},
    whole<&Model::waveformIndex, UINT64_MAX>("waveform_index"),
    text<&Model::transcriptText>("transcriptText"),
    text<&Model::lastAppName>("lastAppName"),
    text<&Model::cleanupNoteText>("cleanupNoteText"),
    // messages
    text<&Model::statusText>("statusText"),
    text<&Model::errorText>("errorText"),
    text<&Model::hotkeyErrorText>("hotkeyErrorText"),
    // hotkey
    flag<&Model::hotkeyBound>("hotkey_bound"),
    whole<&Model::captureState, 2>("capture_state"),
    hotkey<&Model::captureCandidate>("capture_candidate"),
    flag<&Model::captureHasCandidate>("capture_has_candidate"),
    // platform
    text<&Model::backendLabel>("backendLabel"),
    flag<&Model::dark>("dark"),
    flag<&Model::reduceMotion>("reduce_motion"),
    flag<&Model::increaseContrast>("increase_contrast"),
    // permissions
    whole<&Model::accessibilityState, 3>("accessibility_state"),
    whole<&Model::microphoneState, 3>("microphone_state"),
    text<&Model::permissionNote>("permissionNoteText"),
    // navigation
    whole<&Model::page, 3>("page"),
    whole<&Model::onboardingStep, 2>("onboarding_step"),
    // connection: the account state is two bits (2 is not used)
    flag<&Model::hasToken>("has_token"),
    whole<&Model::accountState, 3>("account_state"),
    text<&Model::accountNote>("accountNote"),
    // vocabulary
    list<&Model::terms, kTermFields>("terms"),
    list<&Model::snippets, kSnippetFields>("snippets"),
    list<&Model::profiles, kProfileFields>("profiles"),
    text<&Model::termDraft>("termDraft"),
    text<&Model::soundsLikeDraft>("soundsLikeDraft"),
    text<&Model::triggerDraft>("triggerDraft"),
    text<&Model::expansionDraft>("expansionDraft"),
    text<&Model::vocabularyNote>("vocabularyNote"),
};

// How deep a model file may nest: the root, a list, its entries.
constexpr size_t kMaxModelDepth = 3;

// The parse failures as a reader of the file is told them.
std::string_view parseErrorText(vorlin::json::ParseError e) noexcept {
  switch (e) {
    case vorlin::json::ParseError::tooDeep:
      return "nested deeper than a model nests";
    case vorlin::json::ParseError::arenaFull:
      return "too many values";
    case vorlin::json::ParseError::badText:
      return "a string that is not UTF-8";
    case vorlin::json::ParseError::syntax:
      break;
  }
  return "not one JSON value";
}

int refuseFile(std::string_view path, std::string_view what) noexcept {
  Line<2560>().text("wrenly-view: ").text(path).text(": ").text(what).toStderr();
  return 2;
}

}  // namespace

bool readModel(const Value& root, Model& m, Fault& fault) noexcept {
  if (root.kind() != Kind::object) {
    fault.line.text("the model is one JSON object");
    return false;
  }
  return takeMembers(root, m, std::span<const Field>(kFields), Path{}, fault);
}

runtime::ui_app::Appearance appearanceOf(const Model& m) noexcept {
  return {.dark = m.dark ? uint8_t{1} : uint8_t{0},
          .reduceMotion = m.reduceMotion ? uint8_t{1} : uint8_t{0},
          .increaseContrast = m.increaseContrast ? uint8_t{1} : uint8_t{0}};
}

int readModelFile(std::string_view path, size_t maxBytes, Model& m) noexcept {
  const view_tree::Pages file(maxBytes + 1);
  if (file.span().empty()) return view_tree::failed(ErrorName::OutOfMemory);
  const Result<size_t> read = view_tree::readFile(path, file.span());
  if (!read) return refuseFile(path, errorNameText(read.error()));
  if (*read > maxBytes) {
    Line<64> what;
    what.text("larger than ").dec(maxBytes / 1024).text(" KiB");
    return refuseFile(path, what.view());
  }
  const std::string_view text(reinterpret_cast<const char*>(file.span().data()), *read);
  const view_tree::Pages arena(view_tree::parseArenaBytes(text.size()));
  if (arena.span().empty()) return view_tree::failed(ErrorName::OutOfMemory);
  const auto parsed = vorlin::json::parseLocated(text, arena.span(), kMaxModelDepth);
  if (!parsed) {
    Line<128> what;
    what.text("not JSON: byte ").dec(parsed.error().offset).text(": ").text(parseErrorText(parsed.error().error));
    return refuseFile(path, what.view());
  }
  Fault fault;
  if (!readModel(*parsed, m, fault)) return refuseFile(path, fault.message());
  return 0;
}

}  // namespace wrenly::main::view_model
