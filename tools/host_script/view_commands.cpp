// The view family of the host script: native views and their state, focus,
// cursors and clicks, outside views adopted into native views, context
// menus with the user's answers, the application's activation and
// appearance, the Dock icon, and more windows to put views in.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/vorlin_appkit.h"
#include "host_script.hpp"
#include "standin/application.hpp"

namespace vorlin::tools::host_script {

// The KIND words repeat the names in kKinds. A kind added there has to be added here by hand.
const char* const kViewUsage =
    "  view LABEL KIND X Y W H [window=N] [parent=P] [text=T] [role=R] [a11y=A] [command=C] [layer=N]\n"
    "       [hidden] [disabled]        make a native view (KIND: toolbar, titlebar-accessory, sidebar,\n"
    "                                  statusbar, split, stack, button, text-field, search-field, label,\n"
    "                                  spacer, gpu, checkbox, toggle, progress, segmented, icon-button,\n"
    "                                  list-item, or the host's number); prints the result and the view\n"
    "  update LABEL [window=N] [frame=X,Y,W,H] [layer=N] [visible=0|1] [enabled=0|1] [text=T] [role=R]\n"
    "       [a11y=A] [command=C]       change the members given; prints the result and the view\n"
    "  close-view LABEL [window=N]     close the view and the views below it; prints the views left\n"
    "  cursor LABEL N [window=N]       set the pointer cursor over a GPU surface\n"
    "  focus LABEL [window=N]          give the view the keyboard focus; prints the first responder\n"
    "  click LABEL [window=N]          click the control (result 1 when its action ran)\n"
    "  adopt LABEL [surface=NAME] [window=N]  adopt the outside view NAME (made on first use, default\n"
    "                                  \"outside\") into the native view\n"
    "  release LABEL [window=N]        let the adopted view go\n"
    "  click-at X Y [window=N]         a left mouse-down at (X, Y) from the content view's top left, through\n"
    "                                  the application's monitors as a user's click\n"
    "  context WINDOW X Y ITEM… [label=L] [token=T]  pop a context menu up; ITEM is ID:TITLE, ID:TITLE:d\n"
    "                                  (disabled) or - (a separator); the token counts from 1\n"
    "  pick ID|dismiss                 answer the open context menu, or script the answer for the next\n"
    "  appearance [dark] [reduce-motion] [contrast]  the user's appearance (flags not named are off)\n"
    "  activate | deactivate           the system activates or deactivates the application\n"
    "  dock                            click the Dock icon (result 1 when the application reopened its\n"
    "                                  windows itself); prints each window's state\n"
    "  minimize ID                     put the window into the Dock\n"
    "  window ID [hide-on-close] [focus] [close]  make window ID (300 x 200, label wID) when it has none,\n"
    "                                  then set its close policy to hide, focus it, close it\n"
    "  user-close ID                   the window's close button\n";

namespace {

// Outside views the script adopts, by name; they live as long as the run.
std::map<std::string, std::unique_ptr<standin::View>>& outsideViews() {
  // Made on first use and kept until the process ends. The host is handed plain pointers to these
  // views, so an entry must not be removed while it may still be adopted.
  static std::map<std::string, std::unique_ptr<standin::View>> views;
  return views;
}

// One script word and the host's number for it.
struct KindName {
  std::string_view name;
  int32_t kind;
};
// Several words are shorter than the host's names, such as "progress" and "segmented". Words must
// be unique, because parseKind takes the first match.
constexpr KindName kKinds[] = {
    {"toolbar", VorlinAppKitViewKindToolbar},
    {"titlebar-accessory", VorlinAppKitViewKindTitlebarAccessory},
    {"sidebar", VorlinAppKitViewKindSidebar},
    {"statusbar", VorlinAppKitViewKindStatusbar},
    {"split", VorlinAppKitViewKindSplit},
    {"stack", VorlinAppKitViewKindStack},
    {"button", VorlinAppKitViewKindButton},
    {"text-field", VorlinAppKitViewKindTextField},
    {"search-field", VorlinAppKitViewKindSearchField},
    {"label", VorlinAppKitViewKindLabel},
    {"spacer", VorlinAppKitViewKindSpacer},
    {"gpu", VorlinAppKitViewKindGpuSurface},
    {"checkbox", VorlinAppKitViewKindCheckbox},
    {"toggle", VorlinAppKitViewKindToggle},
    {"progress", VorlinAppKitViewKindProgressIndicator},
    {"segmented", VorlinAppKitViewKindSegmentedControl},
    {"icon-button", VorlinAppKitViewKindIconButton},
    {"list-item", VorlinAppKitViewKindListItem},
};

// Tries the names first and then a number. A number only has to fit 32 signed bits and need not be
// a known kind, so a script can also try the host with kinds it does not have.
std::optional<int32_t> parseKind(std::string_view word) {
  for (const KindName& k : kKinds) {
    if (k.name == word) return k.kind;
  }
  if (word.starts_with("-")) {
    const auto n = parseUnsigned(word.substr(1));
    // The sign is applied in 64 bits because the magnitude 2147483648 does not fit a positive
    // int32_t, although -2147483648 is a valid value.
    if (n && *n <= 0x80000000ull) return static_cast<int32_t>(-static_cast<int64_t>(*n));
    return std::nullopt;
  }
  const auto n = parseUnsigned(word);
  if (n && *n <= 0x7FFFFFFFull) return static_cast<int32_t>(*n);
  return std::nullopt;
}

// Takes the whole int32_t range, from -2147483648 to 2147483647, and gives nothing outside it, so
// a number that is too large is refused and never wrapped.
std::optional<int32_t> parseInt(std::string_view word) {
  if (word.starts_with("-")) {
    const auto n = parseUnsigned(word.substr(1));
    if (n && *n <= 0x80000000ull) return static_cast<int32_t>(-static_cast<int64_t>(*n));
    return std::nullopt;
  }
  const auto n = parseUnsigned(word);
  if (n && *n <= 0x7FFFFFFFull) return static_cast<int32_t>(*n);
  return std::nullopt;
}

// Numbers as the tool reads them: decimal, or inf/-inf/nan (from_chars
// takes those too).
std::optional<double> number(std::string_view word) { return parseNumber(word); }

// The window an option names (default 1); nothing when it is malformed.
std::optional<uint64_t> windowOption(const Line& line) {
  // An absent option and a malformed one must stay apart: absent means window 1, while malformed
  // gives an empty result that callers report as a failure.
  const auto w = line.option("window");
  if (!w) return uint64_t{1};
  return parseUnsigned(*w);
}

std::string frameText(const standin::Rect& r) {
  return numberText(r.x) + "," + numberText(r.y) + "," + numberText(r.width) + "," + numberText(r.height);
}

// "view LABEL …": what the view shows and how the window system sees it
// (the frame from the container's bottom left).
void printView(Session& session, uint64_t windowId, std::string_view label) {
  // Looks the view up again instead of taking a pointer, so after a refused create, update or
  // close the line shows what is really there, or "none".
  const standin::View* v = session.object().nativeView(windowId, label);
  if (v == nullptr) {
    out("view " + encodeWord(label) + " none");
    return;
  }
  std::string s = "view " + encodeWord(label) + " kind=" + std::to_string(v->kind);
  // Parts that do not apply are left out, not printed as zero: no parent for a view directly in
  // the window, segments only for a segmented control, enabled only for controls and cursor only
  // for a GPU surface.
  if (v->superview != nullptr) s += " parent=" + encodeWord(v->superview->label.view());
  s += " text=" + encodeWord(v->text.view());
  s += " a11y=" + encodeWord(v->accessibilityLabel.view());
  s += " role=" + encodeWord(v->accessibilityRole.view());
  if (v->kind == VorlinAppKitViewKindSegmentedControl) {
    s += " segments=" + std::to_string(v->segmentCount) + " selected=" + std::to_string(v->selectedSegment);
  }
  if (v->isControl) s += " enabled=" + std::to_string(v->enabled ? 1 : 0);
  s += " hidden=" + std::to_string(v->hidden ? 1 : 0);
  s += " frame=" + frameText(v->frame);
  s += " layer=" + numberText(v->zPosition);
  if (!v->command.empty()) s += " command=" + encodeWord(v->command.view());
  if (v->kind == VorlinAppKitViewKindGpuSurface) s += " cursor=" + std::to_string(v->cursor);
  out(s);
}

// The application holds the views of all windows in one list, so they are filtered by window here
// and appear in that list's order.
void printViews(Session& session, uint64_t windowId) {
  std::string s = "views window=" + std::to_string(windowId);
  standin::Application& app = session.object().application();
  for (size_t i = 0; i < app.viewCount(); ++i) {
    const standin::View* v = app.viewAt(i);
    if (v != nullptr && v->windowId == windowId) s += " " + encodeWord(v->label.view());
  }
  out(s);
}

// Tells three cases apart: "none" when the window does not exist, "window" when no view has the
// focus, and otherwise the label of the view that has it.
void printResponder(Session& session, uint64_t windowId) {
  const standin::Window* w = session.object().windowWithId(windowId);
  const std::string who = w == nullptr                   ? "none"
                          : w->firstResponder == nullptr ? "window"
                                                         : encodeWord(w->firstResponder->label.view());
  out("responder window=" + std::to_string(windowId) + " view=" + who);
}

// Each entry reads VIEW:SURFACE@X,Y,W,H, where the frame is the adopted view's own. Views that
// have adopted nothing are skipped, so after the last release only the window part remains.
void printAdopted(Session& session, uint64_t windowId) {
  std::string s = "adopted window=" + std::to_string(windowId);
  standin::Application& app = session.object().application();
  for (size_t i = 0; i < app.viewCount(); ++i) {
    const standin::View* v = app.viewAt(i);
    if (v == nullptr || v->windowId != windowId || v->adoptedSurface == nullptr) continue;
    s += " " + encodeWord(v->label.view()) + ":" + encodeWord(v->adoptedSurface->label.view()) + "@" +
         frameText(v->adoptedSurface->frame);
  }
  out(s);
}

void result(bool ok) { out(ok ? "result 1" : "result 0"); }

bool runView(Session& session, const Line& line) {
  // The flags may come before the options, where they count as positional.
  const size_t flags = (line.flag("hidden") ? 1 : 0) + (line.flag("disabled") ? 1 : 0);
  // Both counts are allowed because a flag is positional or not depending on where it stands.
  // "view a button 0 0 80 20 hidden text=Go" counts 7, which is 6 plus one flag. With at least 6
  // positional words the reads of words 2 to 6 below stay in range.
  if (line.positionalCount() != 6 && line.positionalCount() != 6 + flags) {
    fail(line, "view LABEL KIND X Y W H [options]");
    return true;
  }
  const auto label = line.text(1);
  const auto kind = parseKind(line.words[2]);
  const auto x = number(line.words[3]), y = number(line.words[4]);
  const auto w = number(line.words[5]), h = number(line.words[6]);
  const auto windowId = windowOption(line);
  // No layer option means layer 0, while one that is not a number leaves this empty and fails the
  // check below.
  const auto layer = line.option("layer") ? parseInt(*line.option("layer")) : std::optional<int32_t>(0);
  if (!label || !kind || !x || !y || !w || !h || !windowId || !layer) {
    fail(line, "view LABEL KIND X Y W H [options]");
    return true;
  }
  // These strings are named variables because the create call gets pointers into them, which must
  // stay valid until it returns. An option that was not given goes in as an empty text.
  const std::string parent = line.option("parent").value_or("");
  const std::string role = line.option("role").value_or("");
  const std::string a11y = line.option("a11y").value_or("");
  const std::string text = line.option("text").value_or("");
  const std::string command = line.option("command").value_or("");
  // The script names the exceptions and the host takes the positive form, so "hidden" passes
  // visible as 0 and "disabled" passes enabled as 0.
  const uint32_t ok = vorlin_appkit_create_view(
      session.host, *windowId, label->data(), label->size(), *kind, parent.data(), parent.size(), *x, *y, *w, *h,
      *layer, line.flag("hidden") ? 0 : 1, line.flag("disabled") ? 0 : 1, role.data(), role.size(), a11y.data(),
      a11y.size(), text.data(), text.size(), command.data(), command.size());
  result(ok != 0);
  // After a refused create nothing more is printed. A view that already had this label would
  // otherwise look like the one just made.
  if (ok != 0) printView(session, *windowId, *label);
  return true;
}

// "X,Y,W,H"
std::optional<std::array<double, 4>> parseFrame(std::string_view word) {
  // Walks the word once. For "10,20,300,40" the pieces start at 0, 3, 6 and 10. The first three
  // must end at a comma, and the fourth takes all that is left, so a fifth number ends up in that
  // piece and is not dropped silently.
  std::array<double, 4> f{};
  size_t at = 0;
  for (size_t i = 0; i < 4; ++i) {
    const size_t end = i < 3 ? word.find(',', at) : word.size();
    if (end == std::string_view::npos) return std::nullopt;
    const auto v = number(word.substr(at, end - at));
    if (!v) return std::nullopt;
    f[i] = *v;
    at = end + 1;
  }
  return f;
}

// Passes each member as a pair of "given" and value, so that a member the script does not name can
// be told apart from one set to 0 or to an empty text.
bool runUpdate(Session& session, const Line& line) {
  const auto label = line.positionalCount() == 1 ? line.text(1) : std::nullopt;
  const auto windowId = windowOption(line);
  if (!label || !windowId) {
    fail(line, "update LABEL [options]");
    return true;
  }
  std::array<double, 4> frame{};
  int32_t layer = 0;
  bool visible = false, enabled = false;
  const auto frameOpt = line.option("frame");
  const auto layerOpt = line.option("layer");
  const auto visibleOpt = line.option("visible");
  const auto enabledOpt = line.option("enabled");
  // Collects problems from all options before anything is sent, so an update with one bad value
  // changes nothing.
  bool bad = false;
  if (frameOpt) {
    const auto f = parseFrame(*frameOpt);
    bad = bad || !f;
    if (f) frame = *f;
  }
  if (layerOpt) {
    const auto l = parseInt(*layerOpt);
    bad = bad || !l;
    if (l) layer = *l;
  }
  // Accepts just "0" and "1", so a word like "true" marks the line as bad. An absent option leaves
  // the value alone, and it is then passed along with "given" as 0.
  const auto flagValue = [&bad](const std::optional<std::string>& v, bool& into) {
    if (!v) return;
    if (*v != "0" && *v != "1") bad = true;
    into = *v == "1";
  };
  flagValue(visibleOpt, visible);
  flagValue(enabledOpt, enabled);
  if (bad) {
    fail(line, "update LABEL [frame=X,Y,W,H] [layer=N] [visible=0|1] [enabled=0|1] …");
    return true;
  }
  // Kept in named variables because ptr hands out pointers into them. Calling ptr on the result of
  // line.option directly would leave a pointer into a string that is already gone.
  const auto role = line.option("role"), a11y = line.option("a11y");
  const auto text = line.option("text"), command = line.option("command");
  const auto ptr = [](const std::optional<std::string>& s) { return s ? s->data() : nullptr; };
  const auto len = [](const std::optional<std::string>& s) { return s ? s->size() : size_t{0}; };
  // Generic because it is asked about options of different kinds. It looks only at presence, so an
  // option that is present with an empty value still counts as given.
  const auto has = [](const auto& o) { return o ? 1u : 0u; };
  const uint32_t ok =
      vorlin_appkit_update_view(session.host, *windowId, label->data(), label->size(), has(frameOpt), frame[0],
                                frame[1], frame[2], frame[3], has(layerOpt), layer, has(visibleOpt), visible ? 1 : 0,
                                has(enabledOpt), enabled ? 1 : 0, has(role), ptr(role), len(role), has(a11y), ptr(a11y),
                                len(a11y), has(text), ptr(text), len(text), has(command), ptr(command), len(command));
  result(ok != 0);
  // Printed after a refusal too, unlike in runView, to show that the view kept its state or that
  // there is none.
  printView(session, *windowId, *label);
  return true;
}

// The commands that name one view share the parsing of label and window here, and each then prints
// the state it may have changed.
bool runLabelled(Session& session, const Line& line, std::string_view command) {
  const auto label = line.positionalCount() >= 1 ? line.text(1) : std::nullopt;
  const auto windowId = windowOption(line);
  // Only cursor takes a second positional word, its number. Since the count is checked exactly,
  // words[2] is there when the cursor branch reads it.
  const size_t want = command == "cursor" ? 2 : 1;
  if (!label || !windowId || line.positionalCount() != want) {
    fail(line, std::string(command) + (command == "cursor" ? " LABEL N" : " LABEL") + " [window=N]");
    return true;
  }
  host::VorlinAppKitHost& h = session.object();
  if (command == "close-view") {
    result(vorlin_appkit_close_view(session.host, *windowId, label->data(), label->size()) != 0);
    // Closing a view takes the views below it along, so the whole list that is left is printed and
    // not just the one label.
    printViews(session, *windowId);
  } else if (command == "cursor") {
    const auto n = parseInt(line.words[2]);
    if (!n) {
      fail(line, "cursor LABEL N [window=N]");
      return true;
    }
    result(vorlin_appkit_set_view_cursor(session.host, *windowId, label->data(), label->size(), *n) != 0);
    printView(session, *windowId, *label);
  } else if (command == "focus") {
    result(vorlin_appkit_focus_view(session.host, *windowId, label->data(), label->size()) != 0);
    printResponder(session, *windowId);
  } else if (command == "click") {
    result(h.application().click(h.nativeView(*windowId, *label)));
  } else if (command == "adopt") {
    const std::string name = line.option("surface").value_or("outside");
    // A reference into the map, so the view made below is stored there at once. Adopting the same
    // name again passes the same view object, which lets a script offer one outside view to
    // several native views.
    std::unique_ptr<standin::View>& v = outsideViews()[name];
    if (v == nullptr) {
      v = std::make_unique<standin::View>();
      (void)v->label.assign(name);
      // Set before the view is handed over, so it can already take the focus when the host adopts
      // it. The responder line printed afterwards shows who has it.
      v->acceptsFirstResponder = true;
    }
    result(vorlin_appkit_adopt_view_surface(session.host, *windowId, label->data(), label->size(), v.get()) != 0);
    printAdopted(session, *windowId);
    printResponder(session, *windowId);
  } else if (command == "release") {
    // Ends only the adoption. The outside view stays in outsideViews and can be adopted again
    // under its name.
    result(vorlin_appkit_release_view_surface(session.host, *windowId, label->data(), label->size()) != 0);
    printAdopted(session, *windowId);
  }
  return true;
}

bool runClickAt(Session& session, const Line& line) {
  const auto x = line.positionalCount() == 2 ? number(line.words[1]) : std::nullopt;
  const auto y = line.positionalCount() == 2 ? number(line.words[2]) : std::nullopt;
  const auto windowId = windowOption(line);
  // A malformed window option and an unknown window both end as null here and share the message
  // below.
  standin::Window* w = windowId ? session.object().windowWithId(*windowId) : nullptr;
  if (!x || !y || w == nullptr) {
    fail(line, "click-at X Y [window=N] (a window that is open)");
    return true;
  }
  // From the top left, as the script counts, to the content view's bottom
  // left, as the event's location arrives; the event goes through the
  // application's monitors as a user's click would.
  session.object().application().sendMouseDown(w, standin::InputEventType::left_mouse_down, *x,
                                               w->contentRect().height - *y);
  // A mouse-down can move the keyboard focus, so the responder is printed in place of a result.
  printResponder(session, *windowId);
  return true;
}

// Words 1 to 3 are the window and the point, and words 4 to n are the items. With n equal to 3 the
// item list is empty, and it is still sent for the host to answer.
bool runContext(Session& session, const Line& line) {
  const size_t n = line.positionalCount();
  const auto windowId = n >= 3 ? parseUnsigned(line.words[1]) : std::nullopt;
  const auto x = n >= 3 ? number(line.words[2]) : std::nullopt;
  const auto y = n >= 3 ? number(line.words[3]) : std::nullopt;
  const auto tokenOpt = line.option("token");
  // A token that is given but unreadable leaves this empty and fails the line. It does not fall
  // back to the session's counter.
  const auto token = tokenOpt ? parseUnsigned(*tokenOpt) : std::optional<uint64_t>(session.nextContextToken);
  const auto label = line.option("label");
  if (!windowId || !x || !y || !token) {
    fail(line, "context WINDOW X Y ITEM… [label=L] [token=T]");
    return true;
  }
  // The item records only point at their titles, so the strings are kept here until the menu call
  // has returned.
  std::vector<std::string> titles;
  std::vector<VorlinAppKitContextMenuItem> items;
  titles.reserve(n);
  for (size_t i = 4; i <= n; ++i) {
    const std::string_view word = line.words[i];
    if (word == "-") {
      // A separator has id 0 and no title, and its last member marks it. It adds nothing to
      // titles, which the second pass has to allow for.
      items.push_back({0, nullptr, 0, 1, 1});
      continue;
    }
    const size_t colon = word.find(':');
    // ~0ull marks both a missing colon and an unreadable number. It is above UINT32_MAX, so the
    // range check below catches these together with ids that are too large for the record.
    const uint64_t id = colon != std::string_view::npos ? parseUnsigned(word.substr(0, colon)).value_or(~0ull) : ~0ull;
    std::string_view rest = colon != std::string_view::npos ? word.substr(colon + 1) : std::string_view{};
    // Looked for only after the first colon. "5:Paste:d" is a disabled "Paste", "5:d" is an
    // enabled item titled "d", and "3:a:b" keeps "a:b" as its title.
    const bool disabled = rest.ends_with(":d");
    if (disabled) rest.remove_suffix(2);
    // Decoded after the suffix is cut off, so an encoded character in the title cannot be taken
    // for the ":d" mark.
    const auto title = decodeWord(rest);
    if (id > UINT32_MAX || !title) {
      fail(line, "an item is ID:TITLE, ID:TITLE:d or -");
      return true;
    }
    titles.push_back(*title);
    // The label stays null for now. A short string keeps its characters inside the string object,
    // so a pointer taken here would go stale if the vector moved its elements.
    items.push_back({static_cast<uint32_t>(id), nullptr, titles.back().size(), disabled ? 0u : 1u, 0u});
  }
  // The titles' storage settled: point the records into it.
  size_t t = 0;
  // t counts titles and not items. For "1:Cut", "-" and "2:Paste" the records get titles[0],
  // nothing and titles[1].
  for (VorlinAppKitContextMenuItem& item : items) {
    if (item.separator == 0) item.label = titles[t++].data();
  }
  // Only a token taken from the counter moves it on, so a given token does not disturb the
  // numbering. The step comes after the items are checked but before the call, so a malformed line
  // uses up no token while a menu the host refuses does.
  if (!tokenOpt) ++session.nextContextToken;
  const std::string viewLabel = label.value_or("");
  result(vorlin_appkit_show_context_menu(session.host, *windowId, viewLabel.data(), viewLabel.size(), *token,
                                         items.data(), *x, *y, items.size()) != 0);
  return true;
}

// Dismiss carries id 0, and the flag in the answer sets it apart from picking an item with that
// id.
bool runPick(Session& session, const Line& line) {
  const bool dismiss = line.positionalCount() == 1 && line.words[1] == "dismiss";
  // An unreadable id becomes ~0ull, which the check against UINT32_MAX refuses along with numbers
  // too large for the cast below.
  const uint64_t id = line.positionalCount() == 1 && !dismiss ? parseUnsigned(line.words[1]).value_or(~0ull) : 0;
  if (line.positionalCount() != 1 || id > UINT32_MAX) {
    fail(line, "pick ID|dismiss");
    return true;
  }
  standin::Application& app = session.object().application();
  const standin::PopUpAnswer answer{dismiss, static_cast<uint32_t>(id)};
  // Whether a menu is being tracked decides the meaning of the command: with one open the answer
  // goes to it now, and otherwise it is stored in advance.
  if (app.trackingPopUpMenu() == nullptr) {
    // No menu is up: the answer waits for the next one.
    out(app.scriptPopUpAnswer(answer) ? "result scripted" : "result 0");
    return true;
  }
  result(app.answerPopUpMenu(answer));
  return true;
}

// Runs up to four steps in a fixed order and prints one result line for each that it takes. For a
// window that exists and no flags it prints nothing.
bool runWindow(Session& session, const Line& line) {
  const auto id = line.positionalCount() >= 1 ? parseUnsigned(line.words[1]) : std::nullopt;
  size_t flags = 0;
  for (const char* f : {"hide-on-close", "focus", "close"}) flags += line.flag(f) ? 1 : 0;
  // Comparing with the flags found refuses unknown words and repeated ones: "window 2 focus focus"
  // has four words but only one flag, which allows three.
  if (!id || line.words.size() != 2 + flags) {
    fail(line, "window ID [hide-on-close] [focus] [close]");
    return true;
  }
  const uint64_t windowId = *id;
  if (session.object().windowWithId(windowId) == nullptr) {
    static constexpr char kTitle[] = "Window";
    const std::string label = "w" + std::to_string(windowId);
    // sizeof counts the terminating zero, so 1 is taken off and the title's length is 6.
    const uint32_t ok = vorlin_appkit_create_window(session.host, windowId, kTitle, sizeof kTitle - 1, label.data(),
                                                    label.size(), 0, 0, 300, 200, 0, 1, 0, 0, 0);
    result(ok != 0);
    // Without a window the remaining steps have no target, so they are skipped after "result 0".
    if (ok == 0) return true;
  }
  // The order is fixed here and does not follow the words. The policy is set before the close, so
  // "window 2 close hide-on-close" already closes under the new policy.
  if (line.flag("hide-on-close")) result(vorlin_appkit_set_window_close_policy(session.host, windowId, 1) != 0);
  if (line.flag("focus")) result(vorlin_appkit_focus_window(session.host, windowId) != 0);
  if (line.flag("close")) result(vorlin_appkit_close_window(session.host, windowId) != 0);
  return true;
}

}  // namespace

// Returns true for each command of this family, also after a reported failure, and false for a
// word it does not know, without printing anything.
bool runViewCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  host::VorlinAppKitHost& h = session.object();
  if (command == "view") return runView(session, line);
  if (command == "update") return runUpdate(session, line);
  // This list has to match the branches in runLabelled. A name present only here would be accepted
  // there and do nothing.
  if (command == "close-view" || command == "cursor" || command == "focus" || command == "click" ||
      command == "adopt" || command == "release") {
    return runLabelled(session, line, command);
  }
  if (command == "click-at") return runClickAt(session, line);
  if (command == "context") return runContext(session, line);
  if (command == "pick") return runPick(session, line);
  if (command == "window") return runWindow(session, line);
  if (command == "appearance") {
    // Builds the whole setting anew at each call, so flags are not carried over from an earlier
    // line. "appearance" alone turns all three off.
    standin::Appearance a;
    a.dark = line.flag("dark");
    a.reduceMotion = line.flag("reduce-motion");
    a.increaseContrast = line.flag("contrast");
    // Counts the recognised words so that the check below can refuse a misspelt or repeated one,
    // which would otherwise be ignored.
    const size_t named = (a.dark ? 1u : 0u) + (a.reduceMotion ? 1u : 0u) + (a.increaseContrast ? 1u : 0u);
    if (line.words.size() != 1 + named) {
      fail(line, "appearance [dark] [reduce-motion] [contrast]");
      return true;
    }
    h.application().setAppearance(a);
    return true;
  }
  if (command == "activate" || command == "deactivate") {
    if (line.words.size() != 1) {
      fail(line, std::string(command) + " takes no arguments");
      return true;
    }
    h.application().setActive(command == "activate");
    return true;
  }
  if (command == "dock") {
    if (line.words.size() != 1) {
      fail(line, "dock takes no arguments");
      return true;
    }
    // The click is handled and its result printed first, so the window line below shows the states
    // after the application has reacted.
    result(h.application().clickDockIcon());
    std::string windows = "windows";
    for (size_t i = 0; i < h.application().windowCount(); ++i) {
      const standin::Window* w = h.application().windowAt(i);
      // Minimized is tested before shown, so a window in the Dock reads "minimized" whatever its
      // shown member says.
      windows += " " + std::to_string(w->id) + (w->miniaturized ? ":minimized" : w->shown ? ":shown" : ":hidden");
    }
    out(windows);
    return true;
  }
  if (command == "minimize") {
    const auto id = line.words.size() == 2 ? parseUnsigned(line.words[1]) : std::nullopt;
    // The id is looked up first, so an unknown window is a script failure here and not a "result
    // 0" from the host.
    if (!id || h.windowWithId(*id) == nullptr) {
      fail(line, "minimize ID (a window that is open)");
      return true;
    }
    result(vorlin_appkit_minimize_window(session.host, *id) != 0);
    return true;
  }
  if (command == "user-close") {
    const auto id = line.words.size() == 2 ? parseUnsigned(line.words[1]) : std::nullopt;
    standin::Window* w = id ? h.windowWithId(*id) : nullptr;
    if (w == nullptr) {
      fail(line, "user-close ID (a window that is open)");
      return true;
    }
    // Goes through the application as the user's own click on the button would, while the close
    // flag of the window command calls the host's interface. No result line is printed here.
    h.application().performClose(w);
    return true;
  }
  return false;
}

}  // namespace vorlin::tools::host_script
