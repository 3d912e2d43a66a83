#pragma once
// Driving the stand-in session from a process run: a script of steps run
// in order on a driver thread, and a record of what the program did to the
// session, as JSON lines.
//
// WRENLY_STANDIN_SCRIPT names the script, a regular file of at most 1 MiB,
// one step per line (blank lines and lines starting with "#" are skipped; a
// text step takes the rest of its line after one space as it is):
//   accessibility trusted|untrusted
//   microphone granted|denied|undetermined
//   mic <wav path>                      the microphone's source
//   focus-app|focus-title|focus-selection <text>   (the app is process 4242)
//   clipboard <text>                    written on the main queue when an application runs
//   wait bound                          until the hotkey is bound and its tap is live
//   wait paste                          until a paste is posted after the previous wait
//   wait closed                         until a window closes after the previous wait
//   wait audio <ms>                     until the running capture has delivered <ms> of audio
//   wait file <path>                    until the file exists (the rest of the line is the path)
//   key down|up <key name>              the keyboard's names (session_events)
//   sleep <ms>
//   quit                                SIGTERM to this process
// A step that cannot be read, or a wait that times out, prints one line on
// standard error ("wrenly-standin: line <n>: <what>") and the script goes
// on, so that a closing quit still ends the process.
//
// WRENLY_STANDIN_RECORD names the record (created or truncated, mode 0600):
// one JSON object per line, "event" first: "bind" {"code","modifiers"},
// "paste" {"pasteboard"}, "pasteboard" {"text"} on every text write,
// "capture" {"path","bytes"} (data bytes of the take), "exit" {"pasteboard"},
// "window" {"op": "create"|"close", "label", "title", "frame": [x, y, w, h],
// "floating", "click_through", "activated", "transparent"} as the host opens
// and closes windows;
// from the host's status item, "tray" {"title"} with the button's title as
// shown, on its creation and on every title update, and "tray_menu"
// {"items":[[id,label,command,enabled],...]} on every menu update (a
// separator is [id,"","",false]; the host is given no commands, so the
// command is always "").
// "font" {"id","bytes","token"} for every face the font manager registers
// (faces registered before the record opens, when the environment names
// one, are written first once it does).
// "present" {"view","n","file","width","height"} for every presented
// surface written as a PNG file (VORLIN_STANDIN_PRESENT_DIR, view.hpp),
// after the file is in place: the view's label, the file's number for that
// label, its path (the folder as named, then "<label>-<n>.png", as the
// capture's path is the whole path), and its size in pixels.
// From the host's GPU surfaces: "a11y" {"label","count","hash","ids"} for
// every accessibility update a surface took (its label, the node count,
// the host's hash of the nodes as received, in hex, and the widget ids in
// order), and "cursor" {"label","kind"} for every pointer cursor set on a
// surface (the host's cursor number: 0 arrow, 1 pointing hand, 2 I-beam,
// 3 resize left-right), and "context_menu" {"label","token","items"} for
// every context menu a surface opened (its label, the token its answer
// carries, and its entries in order as [id, label, enabled, separator]),
// and "packet" {"label","load_action","generation","commands","bytes",
// "answer"} for every binary GPU packet a surface answered (1 taken, 0
// refused): the load action and generation from its header and its command
// count (a patch's: the commands in its order), all 0 when the packet was
// not read (unreadable, turned off by VORLIN_STANDIN_PACKETS, or nothing to
// render), and its length in bytes.
// "bridge" {"label","response"} for every completion script the host
// evaluated in a page: the web view's label ("main" for a window's main
// web view) and the response text handed to the page ("{}" when the host
// replaced one that was not a JSON value).
// Texts are written as JSON strings whatever their bytes: a byte that is no
// part of valid UTF-8 reads back as U+FFFD.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "standin/status_item.hpp"

namespace vorlin::standin::session_script {

// Once per process (later calls do nothing): opens the record and starts
// the driver. Returns when the script has run its leading steps up to its
// first wait, key, sleep or quit step, so the caller starts with the
// permissions, focus and microphone the script sets first (a clipboard
// step among them writes directly, as the main thread only waits then).
// Call from the main thread with SIGTERM blocked (the driver thread
// inherits the mask).
void startFromEnvironment() noexcept;
// Once per process (later calls do nothing): opens WRENLY_STANDIN_RECORD
// when the environment names one. The start does it first; the host does
// it when it is made, so that any program on it writes the record.
void openRecordFromEnvironment() noexcept;

// Runs script text on the calling thread (tests), lines numbered from 1,
// diagnostics to `errors`. Answers the number of failed steps.
uint32_t runScript(std::string_view text, std::FILE* errors) noexcept;

// Notes from the session's parts and the glue; each writes its record line
// when a record is open (any thread, one whole line per write).
void noteBinding(uint32_t code, int32_t modifiers) noexcept;
void noteUnbound() noexcept;
void notePaste(std::string_view pasteboardText) noexcept;
void notePasteboardWrite(std::string_view text) noexcept;
void noteCapture(std::string_view path, uint64_t bytes) noexcept;
void noteExit(std::string_view pasteboardText) noexcept;
struct WindowNote {
  bool closed = false;
  std::string_view label{}, title{};
  double frame[4]{};
  bool floating = false, clickThrough = false, activated = false, transparent = false;
};
void noteWindow(const WindowNote& window) noexcept;
void noteTrayTitle(std::string_view shownTitle) noexcept;
void noteTrayMenu(std::span<const StatusMenuEntry> entries) noexcept;
void noteFont(uint64_t fontId, uint64_t bytes, uint64_t token) noexcept;
void notePresent(std::string_view view, uint64_t n, std::string_view file, uint64_t width, uint64_t height) noexcept;
void noteBridge(std::string_view label, std::string_view response) noexcept;
// Whether a record is open: a note whose line costs work to build asks first.
[[nodiscard]] bool recordOpen() noexcept;
void noteAccessibility(std::string_view label, uint64_t hash, std::span<const uint64_t> ids) noexcept;
void noteCursor(std::string_view label, int32_t kind) noexcept;
struct PacketNote {
  std::string_view label{};
  uint32_t loadAction = 0;
  uint64_t generation = 0;
  uint64_t commands = 0;
  uint64_t bytes = 0;
  int32_t answer = 0;
};
void notePacket(const PacketNote& packet) noexcept;
struct ContextMenuNoteItem {
  uint32_t itemId = 0;
  std::string_view label{};
  bool enabled = false, separator = false;
};
void noteContextMenu(std::string_view label, uint64_t token, std::span<const ContextMenuNoteItem> items) noexcept;

// Whether a binding is noted now; pastes and window closes noted so far.
[[nodiscard]] bool isBound() noexcept;
[[nodiscard]] uint64_t pasteNotes() noexcept;
[[nodiscard]] uint64_t windowCloseNotes() noexcept;
// How long a wait step (and a key step for its event) waits, unless
// WRENLY_STANDIN_WAIT_MS (1..600000) says otherwise for a process run; an
// audio wait waits that long on top of the audio it asks for.
inline constexpr uint32_t kWaitTimeoutMs = 10000;

// --- test API
// The wait of wait and key steps from now on (0: kWaitTimeoutMs).
void setWaitTimeoutMs(uint32_t ms) noexcept;
[[nodiscard]] uint32_t waitTimeoutMs() noexcept;
// Opens `path` as the record, as WRENLY_STANDIN_RECORD does (a record open
// before is closed first); false when it cannot be opened.
[[nodiscard]] bool openRecord(std::string_view path) noexcept;
void closeRecord() noexcept;
// No binding, no pastes and no window closes noted.
void resetNotes() noexcept;

}  // namespace vorlin::standin::session_script
