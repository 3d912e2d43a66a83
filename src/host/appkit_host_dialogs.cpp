// The services of the interface that need no window: the general
// pasteboard, the modal open, save and message panels, notifications,
// external URLs, the file viewer and the recent documents. None keeps
// anything between calls; the host handle is not used.
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <limits>
#include <optional>

#include "host/host_dialogs.hpp"
#include "host/host_text.hpp"
#include "host/vorlin_appkit.h"
#include "standin/owned_bytes.hpp"
#include "standin/panels.hpp"
#include "standin/pasteboard.hpp"
#include "standin/workspace.hpp"

namespace vorlin::host {

// An empty result is the refusal both clipboard calls test for. The match is exact apart from
// ASCII case: "TEXT/HTML" is found, while "text/plain;charset=utf-8" passes the length check and
// still matches nothing, because parameters are not stripped.
std::string_view VorlinPasteboardTypeForMime(const char* mime, uint64_t len) noexcept {
  const auto text = decodeText(mime, len);
  // The longest type we map is 15 bytes; longer texts cannot match.
  static constexpr size_t kLongest = 32;
  // This bound also protects the copy below: a text of 32 bytes just fills `lower`, and one of 33
  // must never reach the loop.
  if (!text || text->empty() || text->size() > kLongest) return {};
  char lower[kLongest];
  for (size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view m(lower, text->size());
  if (m == "text" || m == "text/plain") return standin::kPasteboardTypeString;
  if (m == "text/html") return standin::kPasteboardTypeHtml;
  if (m == "text/rtf" || m == "application/rtf") return standin::kPasteboardTypeRtf;
  return {};
}

// Cuts the text at each semicolon, trims spaces and tabs, and drops pieces left empty. " png; ;jpg
// " gives "png" and "jpg", so count is 2. False means that no usable piece was found, and the list
// is then empty.
bool VorlinParseExtensions(const char* bytes, uint64_t len, ExtensionList& out) noexcept {
  // Reset before any return, so a refused text cannot leave entries from an earlier use of the
  // same list.
  out.count = 0;
  if (bytes == nullptr || len == 0) return false;
  const auto text = decodeText(bytes, len);
  if (!text) return false;
  std::string_view rest = *text;
  // A full list ends the loop, and the result is still true: pieces beyond the capacity are
  // dropped without notice. Empty pieces take no slot.
  while (out.count < ExtensionList::kCapacity) {
    const size_t end = rest.find(';');
    // For the last piece `end` is npos, and substr then takes all that remains.
    std::string_view piece = rest.substr(0, end);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    if (!piece.empty()) out.items[out.count++] = piece;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out.count != 0;
}

// Narrows the panel to the content types of the listed extensions. With a null list, or when no
// extension has a known type, the setter is not called and the panel keeps the types it had.
void VorlinConfigurePanelExtensions(standin::PanelSettings& panel, const ExtensionList* list) noexcept {
  if (list == nullptr) return;
  std::string_view types[standin::kMaxAllowedTypes];
  size_t n = 0;
  for (size_t i = 0; i < list->count && n < standin::kMaxAllowedTypes; ++i) {
    const std::string_view type = standin::uniformTypeForExtension(list->items[i]);
    // An extension without a type is passed over and uses up no slot, so it neither blocks the
    // others nor counts towards the limit.
    if (!type.empty()) types[n++] = type;
  }
  if (n != 0) panel.setAllowedContentTypes({types, n});
}

// True only if stat succeeds and finds a directory. stat follows symbolic links, so a link to a
// directory counts, while a missing path or a lookup that fails for another reason gives false.
bool VorlinDirectoryExists(std::string_view path) noexcept {
  // The strict size limit leaves one byte for the terminator. A zero byte inside the path is
  // refused because stat would stop there and test a shorter path.
  if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string_view::npos) return false;
  char z[PATH_MAX];
  std::memcpy(z, path.data(), path.size());
  z[path.size()] = '\0';
  struct stat st {};
  return ::stat(z, &st) == 0 && S_ISDIR(st.st_mode);
}

// Two passes: the first refuses spaces and control bytes anywhere in the text, the second wants a
// letter, then letters, digits, '+', '-' or '.' up to a colon. "mailto:a" is accepted at index 6,
// "/tmp/x:y" fails on its first character, and a text without a colon runs to the end and fails.
// What follows the colon is not examined further.
bool urlHasScheme(std::string_view text) noexcept {
  for (const char c : text) {
    // Compared as unsigned, since where char is signed the bytes of a non-ASCII character would be
    // negative and count as control bytes.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text.front())) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace vorlin::host

namespace {

using vorlin::host::decodeText;
using vorlin::host::ExtensionList;
using vorlin::standin::OwnedBytes;
using vorlin::standin::Pasteboard;

// A text of an options record: given when pointer and length are both
// non-zero and the bytes are UTF-8.
std::optional<std::string_view> given(const VorlinAppKitText& t) noexcept {
  if (t.ptr == nullptr || t.len == 0) return std::nullopt;
  return decodeText(t.ptr, t.len);
}

// "capacity + 1", held at the largest value.
uint64_t pastCapacity(uint64_t capacity) noexcept {
  // At the largest value adding one would wrap to 0, which the save panel's caller would read as
  // no path chosen.
  return capacity == std::numeric_limits<uint64_t>::max() ? capacity : capacity + 1;
}

// Title, first folder and extension list, as both panels take them. The
// folder's path is kept in `directory`, which outlives the panel's run.
void applyPanelTexts(vorlin::standin::PanelSettings& panel, const VorlinAppKitText& title,
                     const VorlinAppKitText& defaultPath, const VorlinAppKitText& extensions,
                     OwnedBytes& directory) noexcept {
  if (const auto t = given(title)) panel.setTitle(*t);
  // `d` is tested first, so fileUrlPath runs only on a given text. If it refuses the path, the
  // panel's folder is not set.
  if (const auto d = given(defaultPath); d && vorlin::standin::fileUrlPath(*d, directory)) {
    panel.setDirectory(directory.view());
  }
  ExtensionList list;
  const bool hasList = vorlin::host::VorlinParseExtensions(extensions.ptr, extensions.len, list);
  vorlin::host::VorlinConfigurePanelExtensions(panel, hasList ? &list : nullptr);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Clipboard

uint64_t vorlin_appkit_clipboard_read(void* host, uint8_t* buffer, uint64_t capacity) noexcept {
  // The size of the array includes the terminating zero, so one is taken off: 11 - 1 = 10 bytes.
  static constexpr char kPlain[] = "text/plain";
  return vorlin_appkit_clipboard_read_data(host, kPlain, sizeof kPlain - 1, buffer, capacity);
}

uint64_t vorlin_appkit_clipboard_read_data(void* host, const char* mime_type, uint64_t mime_type_len, uint8_t* buffer,
                                           uint64_t capacity) noexcept {
  (void)host;  // the general pasteboard belongs to the system, not to the host
  const std::string_view type = vorlin::host::VorlinPasteboardTypeForMime(mime_type, mime_type_len);
  // A null buffer is not a size query.
  if (type.empty() || buffer == nullptr) return 0;
  const auto data = Pasteboard::general().dataForType(type);
  // All or nothing: with 10 bytes on the pasteboard and a capacity of 4, nothing is copied and 10
  // is returned, so a result above the capacity tells the caller how much room to bring. The empty
  // test keeps memcpy from being handed a null source.
  if (capacity >= data.size() && !data.empty()) std::memcpy(buffer, data.data(), data.size());
  return data.size();
}

uint32_t vorlin_appkit_clipboard_write(void* host, const char* text, uint64_t text_len) noexcept {
  static constexpr char kPlain[] = "text/plain";
  return vorlin_appkit_clipboard_write_data(host, kPlain, sizeof kPlain - 1, reinterpret_cast<const uint8_t*>(text),
                                            text_len);
}

uint32_t vorlin_appkit_clipboard_write_data(void* host, const char* mime_type, uint64_t mime_type_len,
                                            const uint8_t* bytes, uint64_t length) noexcept {
  (void)host;
  const std::string_view type = vorlin::host::VorlinPasteboardTypeForMime(mime_type, mime_type_len);
  if (type.empty()) return 0;
  // Null with length 0 is allowed and means an empty text; null with a length is a contradiction
  // and is refused.
  if (bytes == nullptr && length != 0) return 0;
  const std::string_view raw(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : static_cast<size_t>(length));
  // Every refusal comes before the clear: a write that cannot succeed keeps
  // the user's clipboard, rather than leaving it empty for the next paste.
  if (type != vorlin::standin::kPasteboardTypeRtf && !vorlin::host::isUtf8(raw)) return 0;
  Pasteboard& board = Pasteboard::general();
  board.clearContents();
  return board.setString(type, raw) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Panels and alerts

VorlinAppKitOpenDialogResult vorlin_appkit_show_open_dialog(void* host, const VorlinAppKitOpenDialogOptions* options,
                                                            uint8_t* buffer, uint64_t capacity) noexcept {
  (void)host;
  if (options == nullptr) return {0, 0};
  vorlin::standin::OpenPanel panel;
  OwnedBytes directory;
  applyPanelTexts(panel, options->title, options->defaultPath, options->extensions, directory);
  const bool directories = options->allowDirectories != 0;
  // The panel offers either files or directories, never both, depending on this one option.
  panel.setCanChooseFiles(!directories);
  panel.setCanChooseDirectories(directories);
  panel.setAllowsMultipleSelection(options->allowMultiple != 0);
  // A panel closed without OK gives the same {0, 0} as missing options.
  if (panel.runModal() != vorlin::standin::kModalResponseOK) return {0, 0};
  // A null buffer has no room at all.
  const uint64_t room = buffer != nullptr ? capacity : 0;
  uint64_t count = 0;
  uint64_t written = 0;
  for (size_t i = 0; i < panel.urlCount(); ++i) {
    const std::string_view path = panel.urlPath(i);
    if (!vorlin::host::isUtf8(path)) continue;  // cannot become a string: skipped, not counted
    const uint64_t separator = count != 0 ? 1 : 0;
    // `written` never exceeds `room`, and the first test proves the path fits before its size is
    // subtracted in the second, so neither subtraction can wrap. With room 10 and paths of 6 and 4
    // bytes, the second path fits but its newline does not (1 > 10 - 6 - 4), and the result is {1,
    // 11}.
    if (path.size() > room - written || separator > room - written - path.size()) {
      return {count, pastCapacity(capacity)};
    }
    // The newline goes before every path but the first counted one, so the text has none at its
    // end, and a skipped path leaves no blank line.
    if (separator != 0) buffer[written++] = '\n';
    if (!path.empty()) std::memcpy(buffer + written, path.data(), path.size());
    written += path.size();
    ++count;
  }
  return {count, written};
}

uint64_t vorlin_appkit_show_save_dialog(void* host, const VorlinAppKitSaveDialogOptions* options, uint8_t* buffer,
                                        uint64_t capacity) noexcept {
  (void)host;
  if (options == nullptr) return 0;
  vorlin::standin::SavePanel panel;
  OwnedBytes directory;
  applyPanelTexts(panel, options->title, options->defaultPath, options->extensions, directory);
  if (const auto name = given(options->defaultName)) panel.setNameFieldValue(*name);
  if (panel.runModal() != vorlin::standin::kModalResponseOK) return 0;
  const std::string_view path = panel.path();
  if (!vorlin::host::isUtf8(path)) return 0;
  // Unlike the clipboard read, this does not report the size needed: a path of 12 bytes with a
  // capacity of 8 gives 9, which only says that the buffer was too small. A null buffer gets the
  // same answer.
  if (buffer == nullptr || path.size() > capacity) return pastCapacity(capacity);
  if (!path.empty()) std::memcpy(buffer, path.data(), path.size());
  return path.size();
}

int32_t vorlin_appkit_show_message_dialog(void* host, const VorlinAppKitMessageDialogOptions* options) noexcept {
  (void)host;
  // 2 is also the answer for every response other than the first two buttons, so a caller cannot
  // tell missing options from a third button.
  if (options == nullptr) return 2;
  using vorlin::standin::AlertStyle;
  vorlin::standin::Alert alert;
  // Any style value other than 1 and 2 falls back to informational.
  alert.setAlertStyle(options->style == 1   ? AlertStyle::warning
                      : options->style == 2 ? AlertStyle::critical
                                            : AlertStyle::informational);
  const auto title = given(options->title);
  const auto message = given(options->message);
  if (message) {
    alert.setMessageText(*message);
    // The title names the alert's window; without one the window shows none.
    alert.setWindowTitle(title.value_or(std::string_view{}));
  } else if (title) {
    // Without a message the title is what the alert says.
    alert.setMessageText(*title);
  }
  if (const auto info = given(options->informativeText)) alert.setInformativeText(*info);
  // The first button is added even when no text was given, so the alert has at least one way to be
  // answered.
  alert.addButtonWithTitle(given(options->firstButton).value_or("OK"));
  if (const auto second = given(options->secondButton)) alert.addButtonWithTitle(*second);
  if (const auto third = given(options->thirdButton)) alert.addButtonWithTitle(*third);
  const vorlin::standin::ModalResponse r = alert.runModal();
  if (r == vorlin::standin::kAlertFirstButtonReturn) return 0;
  if (r == vorlin::standin::kAlertSecondButtonReturn) return 1;
  return 2;
}

// ---------------------------------------------------------------------------
// Notifications, URLs, the file viewer and recent documents

uint32_t vorlin_appkit_show_notification(void* host, const char* title, uint64_t title_len, const char* subtitle,
                                         uint64_t subtitle_len, const char* body, uint64_t body_len) noexcept {
  (void)host;
  const auto t = decodeText(title, title_len);
  // Only the title is required. A subtitle or body that does not decode is replaced by an empty
  // text and does not stop the notification.
  if (!t || t->empty()) return 0;
  vorlin::standin::notification_center::deliver(*t, decodeText(subtitle, subtitle_len).value_or(std::string_view{}),
                                                decodeText(body, body_len).value_or(std::string_view{}));
  return 1;
}

uint32_t vorlin_appkit_open_external_url(void* host, const char* url, uint64_t url_len) noexcept {
  (void)host;
  const auto text = decodeText(url, url_len);
  // The scheme test turns away plain paths such as "/tmp/a.txt" before the workspace is asked.
  if (!text || !vorlin::host::urlHasScheme(*text)) return 0;
  return vorlin::standin::workspace::openUrl(*text) ? 1 : 0;
}

uint32_t vorlin_appkit_reveal_path(void* host, const char* path, uint64_t path_len) noexcept {
  (void)host;
  const auto text = decodeText(path, path_len);
  OwnedBytes file;
  if (!text || text->empty() || !vorlin::standin::fileUrlPath(*text, file)) return 0;
  // The selection is passed as a span over this one local, so it needs a name, and both it and
  // `file` must live until the call returns.
  const std::string_view selected = file.view();
  vorlin::standin::workspace::activateFileViewerSelecting({&selected, 1});
  return 1;
}

uint32_t vorlin_appkit_add_recent_document(void* host, const char* path, uint64_t path_len) noexcept {
  (void)host;
  const auto text = decodeText(path, path_len);
  OwnedBytes file;
  if (!text || text->empty() || !vorlin::standin::fileUrlPath(*text, file)) return 0;
  vorlin::standin::document_controller::noteNewRecentDocument(file.view());
  return 1;
}

uint32_t vorlin_appkit_clear_recent_documents(void* host) noexcept {
  (void)host;
  vorlin::standin::document_controller::clearRecentDocuments();
  return 1;
}

}  // extern "C"
