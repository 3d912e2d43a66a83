// vorlin-host-script: a GPU surface filling window 1 and the input a person
// causes on it, played through the window system as the host's input road
// plays it (the same lines as VORLIN_STANDIN_INPUT), with the surface's
// Edit menu, cursor and text-input geometry read back.
#include <array>
#include <charconv>
#include <string>

#include "host/appkit_host.hpp"
#include "host/surface_view.hpp"
#include "host_script.hpp"
#include "standin/application.hpp"
#include "standin/menu.hpp"
#include "standin/text_input.hpp"

namespace vorlin::tools::host_script {

// The first line names the order a script needs: the surface has to be made before the other
// commands listed here have anything to act on. A command added to runSurfaceCommand needs its
// line here too, since this text is kept by hand.
const char* const kSurfaceUsage =
    "  surface LABEL W H               a GPU surface filling window 1, which is made W x H\n"
    "  [@LABEL] down|up|move|drag|exit|wheel|key|text|compose|commit|cancel|pinch|a11y …\n"
    "                                  an input line as VORLIN_STANDIN_INPUT takes it (docs/tools.md)\n"
    "  edit SELECTOR                   the Edit menu's item of that action, as a click would\n"
    "  menu-state                      which Edit menu items the surface enables\n"
    "  do SELECTOR                     the key bindings' editing command SELECTOR on the surface\n"
    "  mark TEXT LOCATION|none LENGTH  the input method's marked text with its selection, as set directly\n"
    "  text-state                      the client's marked text, marked range and selected range\n"
    "  cursor-rects                    the surface's cursor rects (view points) and the cursor shown\n"
    "  text-index X Y                  the character index of screen point X Y\n"
    "  text-rect LOCATION LENGTH       the screen rect of a range (LOCATION 'none': not found)\n";

namespace {

// These are compared with the line's whole first word, so "down" matches and "downs" does not.
constexpr std::string_view kInputWords[] = {"down", "up",      "move",   "drag",   "exit",  "wheel", "key",
                                            "text", "compose", "commit", "cancel", "pinch", "a11y"};

// A word starting with "@" addresses a surface by label and counts as input whatever follows it.
// The label and the rest of the line are left for playInputLine to judge.
bool isInputLine(std::string_view command) {
  if (command.starts_with("@")) return true;
  for (const std::string_view w : kInputWords) {
    if (w == command) return true;
  }
  return false;
}

// Looks the view up afresh for each command instead of keeping a pointer in the session, which
// holds the label alone. On null the failure is already reported, so the caller just returns.
host::VorlinMetalSurfaceView* theSurface(Session& session, const Line& line) {
  host::VorlinMetalSurfaceView* v =
      session.surfaceLabel.empty() ? nullptr : session.object().surfaceView(1, session.surfaceLabel);
  if (v == nullptr) fail(line, "no surface yet (surface LABEL W H)");
  return v;
}

void result(const std::string& text) { out("result " + text); }

// The order is x, y, width, height with commas and no blanks, so a rect stays one word in a result
// line.
std::string rectText(const standin::Rect& r) {
  return numberText(r.x) + "," + numberText(r.y) + "," + numberText(r.width) + "," + numberText(r.height);
}

// Returns true on failure too, because the command was recognised and the failure has been
// reported through fail.
bool runMakeSurface(Session& session, const Line& line) {
  const auto label = line.text(1);
  double w = 0, h = 0;
  // With any other word count both sizes stay 0, so the check below refuses a wrong count, an
  // unreadable number and a size of zero or less in one place.
  if (line.words.size() == 4) {
    w = parseNumber(line.words[2]).value_or(0);
    h = parseNumber(line.words[3]).value_or(0);
  }
  // Written as !(w > 0) and not w <= 0 so that a NaN is refused as well, since every ordered
  // comparison with NaN is false.
  if (!label || label->empty() || !(w > 0) || !(h > 0)) {
    fail(line, "surface LABEL W H");
    return true;
  }
  host::VorlinAppKitHost& host = session.object();
  // The window takes the size first, so the view created next at 0, 0 with the same width and
  // height covers it. Without a window 1 this step is skipped and the create call gives the
  // answer.
  if (standin::Window* window = host.application().window(1)) {
    window->frame.width = w;
    window->frame.height = h;
  }
  const uint32_t ok =
      vorlin_appkit_create_view(session.host, 1, label->data(), label->size(), VorlinAppKitViewKindGpuSurface, nullptr,
                                0, 0, 0, w, h, 0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  if (ok == 0) {
    fail(line, "the surface could not be made");
    return true;
  }
  // Stored only once the view exists. A failed attempt leaves the earlier label, and with it the
  // earlier surface, as the target of later commands, although window 1 already has the new size.
  session.surfaceLabel = *label;
  return true;
}

// The Edit menu's item whose action is `selector`, or null.
standin::MenuItem* editItem(standin::Application& app, std::string_view selector) {
  // Each step down from the menu bar may be missing. A null at any of them leaves edit null, the
  // loop does not run and the result is null.
  standin::Menu* bar = app.mainMenu();
  standin::MenuItem* top = bar != nullptr ? bar->itemWithTitle("Edit") : nullptr;
  standin::Menu* edit = top != nullptr ? top->submenu() : nullptr;
  for (size_t i = 0; edit != nullptr && i < edit->itemCount(); ++i) {
    standin::MenuItem* item = edit->itemAt(i);
    if (item != nullptr && item->action.view() == selector) return item;
  }
  return nullptr;
}

}  // namespace

// True means the line belonged to this family, whether or not it succeeded. False means the first
// word is not known here, and nothing has been printed or changed.
bool runSurfaceCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  host::VorlinAppKitHost& h = session.object();
  if (command == "surface") return runMakeSurface(session, line);
  // Words such as "key" or "text" are claimed only once a surface has been made. Before that they
  // fall through to the final return false.
  if (!session.surfaceLabel.empty() && isInputLine(command)) {
    std::string text;
    // The player takes one string, so the words are joined again with single blanks: "down", "10",
    // "20" becomes "down 10 20". They go in as written, without the decoding that line.text is
    // used for elsewhere.
    for (const std::string_view w : line.words) {
      if (!text.empty()) text += ' ';
      text += w;
    }
    if (!h.playInputLine(text, line.number)) fail(line, "the input line was not played");
    return true;
  }
  if (command == "edit") {
    // A wrong word count and an action that the Edit menu lacks both end as null and share one
    // failure message.
    standin::MenuItem* item = line.words.size() == 2 ? editItem(h.application(), line.words[1]) : nullptr;
    if (item == nullptr) {
      fail(line, "edit SELECTOR (an action of the Edit menu)");
      return true;
    }
    result(h.application().performMenuItem(*item) ? "performed" : "disabled");
    return true;
  }
  if (command == "menu-state") {
    std::string s;
    // The order is fixed by this list and not by the menu. Each selector ends in a colon, which
    // doubles as the separator before the state, as in "undo:off copy:on". An action without an
    // item is left out, not reported as off.
    for (const std::string_view selector : {"undo:", "redo:", "cut:", "copy:", "paste:", "selectAll:"}) {
      const standin::MenuItem* item = editItem(h.application(), selector);
      if (item == nullptr) continue;
      if (!s.empty()) s += ' ';
      s += std::string(selector) + (h.application().validateMenuItem(*item) ? "on" : "off");
    }
    result(s);
    return true;
  }
  // The commands named in this condition use v further down without testing it again. A new
  // command that needs the surface has to be added here, or it would run with a null pointer.
  host::VorlinMetalSurfaceView* v = nullptr;
  if (command == "do" || command == "mark" || command == "text-state" || command == "cursor-rects" ||
      command == "text-index" || command == "text-rect") {
    v = theSurface(session, line);
    if (v == nullptr) return true;
  }
  if (command == "do") {
    if (line.words.size() != 2) {
      fail(line, "do SELECTOR");
      return true;
    }
    v->doCommandBySelector(line.words[1]);
    return true;
  }
  if (command == "mark") {
    // The word count is folded into each value: with a wrong count text and length are empty, so
    // the single check below also catches it and no missing word is read.
    const auto text = line.words.size() == 4 ? line.text(1) : std::nullopt;
    const bool none = line.words.size() == 4 && line.words[2] == "none";
    // For "none" the location gets a placeholder 0 just to pass the check. The call below replaces
    // it with kNotFound, so "mark ab none 0" passes {kNotFound, 0} and "mark ab 1 0" passes {1,
    // 0}.
    const auto location = line.words.size() == 4 && !none ? parseUnsigned(line.words[2]) : std::optional<uint64_t>(0);
    const auto length = line.words.size() == 4 ? parseUnsigned(line.words[3]) : std::nullopt;
    if (!text || !location || !length) {
      fail(line, "mark TEXT LOCATION|none LENGTH");
      return true;
    }
    v->setMarkedText(*text, standin::TextRange{none ? standin::kNotFound : location.value_or(0), length.value_or(0)},
                     standin::TextRange{});
    return true;
  }
  if (command == "text-state") {
    // kNotFound is printed as "none" so that expected output does not depend on its numeric value.
    // An unset range with length 0 reads "none,0".
    const auto range = [](standin::TextRange r) {
      return (r.location == standin::kNotFound ? std::string("none") : std::to_string(r.location)) + "," +
             std::to_string(r.length);
    };
    result("marked=" + encodeWord(v->input.markedText.view()) + " markedRange=" + range(v->markedRange()) +
           " selected=" + range(v->selectedRange()) + " hasMarked=" + (v->hasMarkedText() ? "1" : "0"));
    return true;
  }
  if (command == "cursor-rects") {
    std::string s;
    // Rects are separated by blanks. With none set the line reads "rects=" directly followed by
    // the cursor part.
    for (const standin::Rect& r : v->input.cursorRects) s += (s.empty() ? "" : " ") + rectText(r);
    result("rects=" + s + " cursor=" + std::to_string(h.application().currentCursor()));
    return true;
  }
  if (command == "text-index") {
    const auto x = line.words.size() == 3 ? parseNumber(line.words[1]) : std::nullopt;
    const auto y = line.words.size() == 3 ? parseNumber(line.words[2]) : std::nullopt;
    if (!x || !y) {
      fail(line, "text-index X Y");
      return true;
    }
    const standin::Point p{x.value_or(0), y.value_or(0)};
    result("index=" + std::to_string(v->characterIndexForPoint(p)));
    return true;
  }
  if (command == "text-rect") {
    // Treated as in mark: "none" stands for kNotFound, and the 0 given to a is only there to pass
    // the check.
    const bool none = line.words.size() == 3 && line.words[1] == "none";
    const auto a = line.words.size() == 3 && !none ? parseUnsigned(line.words[1]) : std::optional<uint64_t>(0);
    const auto b = line.words.size() == 3 ? parseUnsigned(line.words[2]) : std::nullopt;
    if (!a || !b) {
      fail(line, "text-rect LOCATION|none LENGTH");
      return true;
    }
    // The view reports through this the range its rect really covers, which may differ from the
    // one asked for, so both are printed.
    standin::TextRange actual;
    const standin::Rect r =
        v->firstRectForCharacterRange(standin::TextRange{none ? standin::kNotFound : *a, *b}, &actual);
    const std::string loc = actual.location == standin::kNotFound ? "none" : std::to_string(actual.location);
    result("rect=" + rectText(r) + " actual=" + loc + "," + std::to_string(actual.length));
    return true;
  }
  return false;
}

// Members that are zero or empty are left out, so a missing name in the line means 0 or no text.
// That keeps lines short, and a member added to the record changes only the lines of events that
// set it.
std::string surfaceEventLine(const VorlinAppKitEvent& e) {
  std::string s = "event " + std::to_string(e.kind);
  const auto text = [&s](const char* name, const VorlinAppKitText& t) {
    // The length decides where the text ends, so no terminating zero is needed. Null and length 0
    // both count as no text.
    if (t.ptr == nullptr || t.len == 0) return;
    s += ' ';
    s += name;
    s += '=';
    s.append(t.ptr, static_cast<size_t>(t.len));
  };
  const auto u = [&s](const char* name, uint64_t v) {
    if (v != 0) s += std::string(" ") + name + "=" + std::to_string(v);
  };
  const auto f = [&s](const char* name, double v) {
    if (v != 0) s += std::string(" ") + name + "=" + numberText(v);
  };
  // The record's members in order; a member shared by kinds under the name
  // the kind gives it.
  u("windowId", e.windowId);
  f("width", e.width);
  f("height", e.height);
  // One member carries two meanings, and the event's kind picks the name. A surface input event
  // shows it as magnification and other kinds show it as scale.
  f(e.kind == VorlinAppKitEventKindSurfaceInput ? "magnification" : "scale", e.scale);
  f("x", e.x);
  f("y", e.y);
  u("modifiers", e.modifiers);
  text("label", e.viewLabel);
  text("keyText", e.keyName);
  text("inputText", e.inputText);
  u("timestampNs", e.timestampNs);
  u("inputKind", e.inputKind);
  u("button", e.button);
  f("deltaX", e.deltaX);
  f("deltaY", e.deltaY);
  // The target is a driver for scroll offset events and a widget otherwise, so the same number
  // appears under a different name.
  u(e.kind == VorlinAppKitEventKindScrollDriverOffset ? "driverId" : "widgetId", e.targetId);
  u("action", e.accessibilityAction);
  text("text", e.accessibilityText);
  u("hasSelectedRange", e.hasSelectedRange);
  u("selectionStart", e.selectionStart);
  u("selectionEnd", e.selectionEnd);
  u("hasCompositionCursor", e.hasCompositionCursor);
  u("compositionCursor", e.compositionCursor);
  f("scrollOffsetX", e.scrollOffsetX);
  f("scrollOffsetY", e.scrollOffsetY);
  return s;
}

}  // namespace vorlin::tools::host_script
