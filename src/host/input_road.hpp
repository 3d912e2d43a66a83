#pragma once
// The lines of an input road: platform events a person would cause on a
// GPU surface (pointer, wheel, keys, text input, pinch), accessibility
// actions as assistive technology performs them, and a few steps around
// them (sleep, snapshot, screenshot, quit). VORLIN_STANDIN_INPUT names a
// file of such lines, which the host plays in order on its loop clock
// (appkit_host_input.cpp); docs/tools.md gives the grammar to users.
//
// One line, words split at spaces and tabs (blank lines and lines starting
// with "#" are skipped):
//   [@LABEL] down|up|move|drag|exit POINT [button N]
//   [@LABEL] wheel POINT DX DY [phase PHASE] [momentum PHASE]
//   [@LABEL] key down|up NAME [text HEX] [chars HEX]
//   [@LABEL] text HEX | compose HEX [CURSOR] | commit [HEX] | cancel
//   [@LABEL] pinch begin|change|end|cancel M POINT
//   [@LABEL] a11y ACTION name=TEXT [text=HEX] [range=A,B]
//   [@LABEL] screenshot PATH
//   post LABEL ORIGIN JSON [window=N]
//   sleep MS | snapshot PATH | quit
// POINT is "X Y" in the surface's points or name=TEXT, the centre of the
// first accessibility entry with that label (name="A B" for a label with
// spaces). Input steps take modifier words anywhere after their keyword:
// +shift +control +option +command +primary (+command sets the primary
// flag too, as the surface does for the Command key). HEX is the text's
// UTF-8 bytes as pairs of hex digits. PATH is the rest of the line after
// one space. DX DY are how far the canvas is to scroll (positive: towards
// the content's end); PHASE is began, stationary, changed, ended, cancelled
// or may-begin (a trackpad gesture; none for a mouse wheel). A key's
// characters ignoring modifiers come from NAME (the named keys' characters,
// a symbol or letter shifted with +shift) unless `chars` gives them; `text`
// is what it types. The texts of text, compose and commit go to the
// surface's input method, CURSOR counting UTF-16 units. A post is what the
// page of web view LABEL ("main": the window's main web view) in window N
// (default 1) posts to the bridge: JSON, one word whose %XX escapes are
// decoded (%20 for a space, %25 for "%"), from ORIGIN, which is inline (a
// page without an origin), about, or SCHEME://HOST[:PORT].
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/vorlin_appkit.h"
#include "standin/events.hpp"

namespace vorlin::host::input_road {

// A longer line is unreadable.
inline constexpr size_t kMaxLineBytes = 4096;
// Decoded bytes of the texts of one line together.
inline constexpr size_t kTextCapacity = 2048;
inline constexpr uint32_t kMaxSleepMs = 600000;
// Surface labels, key names and widget labels named by a line.
inline constexpr size_t kMaxNameBytes = 128;
// Coordinates and deltas beyond this are unreadable rather than played.
inline constexpr double kMaxCoordinate = 1e6;
// A key's characters fit one window-system event.
inline constexpr size_t kMaxKeyCharactersBytes = 32;

enum class StepKind : uint8_t { none, sleep, input, accessibility, snapshot, screenshot, quit, post };

// A point of the surface, or the label of the accessibility entry whose
// centre it is.
struct Point {
  double x = 0, y = 0;
  std::string_view name{};  // not empty: resolved when played
};

struct Step {
  StepKind kind = StepKind::none;
  std::string_view surface{};  // @LABEL without "@"; empty: the main window's canvas
  uint32_t sleepMs = 0;
  // Input (host event kind 13).
  uint32_t inputKind = 0;  // VorlinAppKitInputKind
  uint32_t modifiers = 0;  // VorlinAppKitModifiers
  Point point{};
  uint32_t button = 0;
  double deltaX = 0, deltaY = 0;
  double magnification = 0;
  std::string_view keyName{};
  std::string_view keyCharacters{};       // decoded; empty: from the name
  uint32_t phase = 0, momentumPhase = 0;  // standin::event_phase bits
  std::string_view text{};  // decoded, in the caller's buffer
  bool hasCompositionCursor = false;
  uint64_t compositionCursor = 0;
  // Accessibility action (host event kind 14): the action's bit number; the
  // widget is the entry labelled point.name.
  uint32_t action = 0;
  bool hasRange = false;
  uint64_t rangeStart = 0, rangeEnd = 0;
  // Snapshot and screenshot.
  std::string_view path{};
  // Post: the web view and its window, and the page's origin (an empty
  // protocol for an inline page); the message is `text`.
  std::string_view webView{};
  uint64_t windowId = 1;
  std::string_view originProtocol{}, originHost{};
  uint16_t originPort = 0;
};

// Reads one line (without its newline; a trailing "\r" is ignored). Texts
// of the step point into `line` or, decoded from hex, into `textBuffer`
// (kTextCapacity bytes). A blank or comment line gives kind none; nothing
// for an unreadable line.
[[nodiscard]] std::optional<Step> parseLine(std::string_view line, std::span<char, kTextCapacity> textBuffer) noexcept;

// The surface-input fields of the host event `e` (kind, modifiers, point,
// button, deltas, magnification, key name, text, composition cursor) from
// an input step, at point (x, y): what the host plays, and what tools that
// feed the same lines to a runtime hand it.
void fillSurfaceInput(const Step& step, double x, double y, VorlinAppKitEvent& e) noexcept;

// Window-system modifier flags of the host's modifier bits.
[[nodiscard]] uint64_t modifierFlagsOf(uint32_t modifiers) noexcept;
// The key event of a key step: its type, flags, characters ignoring
// modifiers and typed characters. False when the texts do not fit an event.
[[nodiscard]] bool fillKeyEvent(const Step& step, standin::InputEvent& e) noexcept;

// The action's bit number for its name (focus, press, toggle, increment,
// decrement, set_text, set_selection, select, drag, drop_files, dismiss).
[[nodiscard]] std::optional<uint32_t> accessibilityActionOfName(std::string_view name) noexcept;

}  // namespace vorlin::host::input_road
