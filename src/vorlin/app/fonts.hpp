#pragma once
// The faces an application declares in its options, registered at its first
// frame: checked, copied into the runtime's canvas-font registry, handed to
// the platform so that host-side drawing and measuring know them, and
// measured by the runtime's own measurer where the platform measures nothing
// itself. A face that cannot be honoured exactly is refused with one warning
// line naming the face, its id and what the developer can do about it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

// A TrueType face the app declares, registered at its first frame.
struct DeclaredFont {
  uint64_t id = 0;
  std::string_view fileName{};       // used only in messages
  std::span<const uint8_t> bytes{};  // the whole file, kept alive by the app
};

// Registers the faces in order; the first refusal warns and ends the run
// with its error (faces before it stay registered). Empty: success at once.
[[nodiscard]] Status registerDeclaredFonts(std::span<const DeclaredFont> fonts, Runtime& runtime) noexcept;

// Why bytes the face reader refuses cannot be registered, in terms a
// developer can act on (the first matching explanation).
[[nodiscard]] std::string_view diagnoseUnparsableFont(std::span<const uint8_t> bytes) noexcept;

// The warning message of a refusal, without the line's level and scope:
// `font "<name>" (id <id>) failed to register: <reason>` (no id for
// InvalidFontId). `bytes` gives the length and the maxima quoted by the
// size and glyph-budget reasons and is diagnosed for FontParseFailed.
// Answers the message's length in `out` (cut when `out` is too small).
[[nodiscard]] size_t fontRefusalMessage(std::span<char> out, const DeclaredFont& font, ErrorName error) noexcept;

}  // namespace vorlin::runtime::ui_app
