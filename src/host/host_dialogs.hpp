#pragma once
// What the dialog and clipboard functions of the interface share with the
// rest of the host: MIME types to pasteboard types, the ";"-separated
// extension lists of the file panels, and the directory check the app asset
// scheme uses too.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlin::standin {
class PanelSettings;
}

namespace vorlin::host {

// The general pasteboard's type for a MIME type compared without ASCII
// case: "text" and "text/plain" the plain string type, "text/html" the HTML
// type, "text/rtf" and "application/rtf" the RTF type. The empty view for
// anything else (parameters, blanks, bytes that are not UTF-8 included).
[[nodiscard]] std::string_view VorlinPasteboardTypeForMime(const char* mime, uint64_t len) noexcept;

// The extensions of one list, as views of its bytes in their order.
struct ExtensionList {
  // A list of up to 1024 bytes holds at most 512 entries; later ones of a
  // longer list are dropped.
  static constexpr size_t kCapacity = 512;
  std::string_view items[kCapacity];
  size_t count = 0;
};

// Splits `bytes` at every ";" and keeps the pieces that are not empty once
// blanks and tabs are trimmed from both ends, unchanged otherwise (a leading
// dot or a wildcard stays). False, with no list, when the bytes are absent,
// empty, not UTF-8 or keep no piece.
[[nodiscard]] bool VorlinParseExtensions(const char* bytes, uint64_t len, ExtensionList& out) noexcept;

// Restricts the panel to the uniform types of the list's extensions,
// skipping extensions without a known type; with no list, or no known type
// in it, the panel stays unrestricted.
void VorlinConfigurePanelExtensions(standin::PanelSettings& panel, const ExtensionList* list) noexcept;

// True when `path` is not empty and names an existing directory (a
// symbolic link to one too).
[[nodiscard]] bool VorlinDirectoryExists(std::string_view path) noexcept;

// True when `text` is a URL with a scheme: a letter, then letters, digits,
// "+", "-" or ".", then ":", and no blank or control byte anywhere.
[[nodiscard]] bool urlHasScheme(std::string_view text) noexcept;

}  // namespace vorlin::host
