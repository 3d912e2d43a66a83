#pragma once
// The messages of the app's text fields: a field's input binding answers
// with its message carrying the field's whole text after the edit, which
// replaces the draft it edits (no range).
#include <string_view>

#include "wrenly/main/model.hpp"

namespace wrenly::main {

using InputMsgFn = Msg (*)(std::string_view editedText) noexcept;

// The message of `Tag` whose edit is the edited text.
template <MsgTag Tag>
[[nodiscard]] Msg textInputMsg(std::string_view editedText) noexcept {
  Msg m = Msg::of(Tag);
  m.edit.text = editedText;
  return m;
}

// One per text binding, usable as an element's `onInput`.
inline constexpr InputMsgFn editTerm = &textInputMsg<MsgTag::edit_term>;
inline constexpr InputMsgFn editSoundsLike = &textInputMsg<MsgTag::edit_sounds_like>;
inline constexpr InputMsgFn editTrigger = &textInputMsg<MsgTag::edit_trigger>;
inline constexpr InputMsgFn editExpansion = &textInputMsg<MsgTag::edit_expansion>;
inline constexpr InputMsgFn editLanguage = &textInputMsg<MsgTag::edit_language>;
inline constexpr InputMsgFn kInputMsgs[] = {editTerm, editSoundsLike, editTrigger, editExpansion, editLanguage};

// The text binding of a case name (`msgTagName`); none for any case but
// the five above.
[[nodiscard]] inline InputMsgFn inputMsgFor(std::string_view caseName) noexcept {
  for (const InputMsgFn fn : kInputMsgs) {
    if (msgTagName(fn({}).tag) == caseName) return fn;
  }
  return nullptr;
}

}  // namespace wrenly::main
