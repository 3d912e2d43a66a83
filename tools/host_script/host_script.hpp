#pragma once
// The macOS host on the stand-in, driven by script lines on standard input
// (vorlin-host-script). One command per line, words separated by blanks;
// blank lines and lines starting with '#' are skipped. A text word is
// percent-decoded (%20 a blank, %25 a percent sign, %XX any byte), and
// "U+XXXX" is that code point in UTF-8. Options are NAME=VALUE words after
// the positional ones, flags bare words.
//
// The output, one line per happening in order:
//   event KIND NAME=VALUE…   a host event (texts percent-encoded)
//   video KIND TOKEN …        a video event; push W H …  a pushed frame
//   call TEXT                 a platform call the stand-in recorded
//   result TEXT               what an interface function answered
//   error N: WHY              line N could not be run (the script goes on)
//   served MIME BYTES | failed CODE, allowed | refused, allow|cancel …
//                             what the asset handler and the navigation
//                             policy answered
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/vorlin_appkit.h"

namespace vorlin::host {
class VorlinAppKitHost;
}

namespace vorlin::tools::host_script {

struct Line {
  uint64_t number = 0;
  std::vector<std::string_view> words;  // words[0] is the command

  // Positional word `i` (after the command: 1…), decoded; nothing past the
  // positional words.
  [[nodiscard]] std::optional<std::string> text(size_t i) const;
  // The number of positional words after the command (words before the
  // first NAME=VALUE option or known flag are positional).
  [[nodiscard]] size_t positionalCount() const;
  // The decoded value of option NAME=VALUE, when given.
  [[nodiscard]] std::optional<std::string> option(std::string_view name) const;
  // Whether the bare word `name` is among the words after the command.
  [[nodiscard]] bool flag(std::string_view name) const;
};

// Decodes %XX escapes and a whole "U+XXXX" word; nothing when malformed.
[[nodiscard]] std::optional<std::string> decodeWord(std::string_view word);
// Bytes as a text word: percent-encodes blanks, '%', '=', control bytes and
// bytes above 0x7E, so that the output stays one word per value.
[[nodiscard]] std::string encodeWord(std::string_view bytes);
// A number as the tool prints it: the shortest form that reads back the same.
[[nodiscard]] std::string numberText(double v);
// Modifier names joined by '+' (primary, command, control, option, shift),
// or a decimal number; 0 for "0" or "-". Nothing when a name is unknown.
[[nodiscard]] std::optional<uint32_t> parseModifiers(std::string_view word);
[[nodiscard]] std::optional<uint64_t> parseUnsigned(std::string_view word);
[[nodiscard]] std::optional<double> parseNumber(std::string_view word);

struct Session {
  void* host = nullptr;  // the vorlin_appkit handle
  [[nodiscard]] host::VorlinAppKitHost& object() const;
  // What the families keep between lines.
  uint64_t nextContextToken = 1;
  // video: the token of the next load, the frame consumer's answer
  uint64_t nextVideoToken = 1;
  int32_t pushAnswer = 0;
  // surface: the label of the surface the input lines go to (empty: none yet).
  std::string surfaceLabel;
};

// One output line on standard output.
void out(std::string_view line);
// "error N: WHY" for the line.
void fail(const Line& line, std::string_view why);

// Each family runs the commands it knows and answers true; false when the
// command word is not one of its own. Bad arguments print an error line and
// still answer true.
//   menus, menubar, shortcut, shortcuts, key, choose, about, window
bool runMenuCommand(Session& session, const Line& line);
//   dialog, notify, url, reveal, recent, clipboard
bool runDialogCommand(Session& session, const Line& line);
//   view, update, close-view, cursor, focus, click, adopt, release,
//   click-at, context, pick, appearance, activate, deactivate, dock,
//   minimize, window, user-close
bool runViewCommand(Session& session, const Line& line);

//   slot (the macOS platform's list-cutting slots over the host)
bool runSlotCommand(Session& session, const Line& line);
//   root, fetch, policy, allows, navigate-check
bool runAssetCommand(Session& session, const Line& line);
//   page-script, respond-script, event-script, navigate-detail, origin
bool runPageCommand(Session& session, const Line& line);
//   webview, post, navigate, drop, bridge, resize
bool runWebViewCommand(Session& session, const Line& line);
// Sets the bridge callback that prints what reaches the runtime.
void startWebViewBridge(Session& session);
// Prints what the host did to the pages since the last call: loads,
// evaluated scripts, changed covered rects.
void printWebViewActivity(Session& session);

//   video-load, video-url, video-play, video-pause, video-stop, video-seek,
//   video-loop, video-volume, video-mute, video-timers, push-answer
bool runVideoCommand(Session& session, const Line& line);
// The line a video event (kind 21) prints.
[[nodiscard]] std::string videoEventLine(const VorlinAppKitEvent& e);
//   audio-load, audio-url, audio-serve, audio-play, audio-pause, audio-stop,
//   audio-seek, audio-volume, audio-stall, audio-fail, audio-tap,
//   audio-state, occlude, wav, write, mkdir, file
bool runAudioCommand(Session& session, const Line& line);
// One line per audio event (kind 20).
[[nodiscard]] std::string audioEventLine(const VorlinAppKitEvent& e);

//   surface, the input lines of VORLIN_STANDIN_INPUT (down, up, move, drag,
//   exit, wheel, key, text, compose, commit, cancel, pinch, a11y), edit,
//   menu-state, cursor-rects, text-geometry (surface_commands.cpp)
bool runSurfaceCommand(Session& session, const Line& line);
//   a11y-nodes, ax, elements (surface_a11y_commands.cpp)
bool runAccessibilityNodeCommand(Session& session, const Line& line);
//   drivers, driver-state (surface_driver_commands.cpp)
bool runScrollDriverCommand(Session& session, const Line& line);
// The line of a surface event (kinds 13, 14 and 18): "event KIND" and every
// non-zero member of the record in its order as NAME=VALUE, texts raw,
// numbers in their shortest round-trip form.
[[nodiscard]] std::string surfaceEventLine(const VorlinAppKitEvent& e);

// The usage lines each family prints for --help.
extern const char* const kMenuUsage;
extern const char* const kDialogUsage;
extern const char* const kViewUsage;
extern const char* const kSlotUsage;
extern const char* const kAssetUsage;
extern const char* const kPageUsage;
extern const char* const kWebViewUsage;
extern const char* const kVideoUsage;
extern const char* const kAudioUsage;
extern const char* const kSurfaceUsage;
extern const char* const kAccessibilityNodeUsage;
extern const char* const kScrollDriverUsage;

}  // namespace vorlin::tools::host_script
