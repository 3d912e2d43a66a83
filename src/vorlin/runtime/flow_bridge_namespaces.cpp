// The command and window namespaces of the page bridge: a page lists the
// app's declared commands and fires one as if the user had chosen it, and
// creates, lists, focuses and closes the app's windows.
#include "vorlin/root/json.hpp"
#include "vorlin/runtime/bridge_payload.hpp"
#include "vorlin/runtime/bridge_responses.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_bridge.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_views.hpp"

namespace vorlin::runtime::flow {
namespace {

using bridge::root::BridgeErrorCode;
using bridge::root::BridgeRequest;
using bridge::root::writeErrorResponse;
using bridge::root::writeSuccessResponse;
using bridge_payload::jsonBoolField;
using bridge_payload::jsonIntegerField;
using bridge_payload::jsonStringField;
using bridge_payload::StringScratch;
using bridge_responses::answerJson;
using bridge_responses::writeBuiltinError;
using window_storage::WindowOptions;
using window_storage::WindowSourceMode;

// Bytes at the front of the result area set aside for the decoded command name. invokeCommand
// takes them with first(), so the area handed to it must hold at least 128 bytes.
inline constexpr size_t kCommandNameScratch = 128;

// The area after what the scratch holds, for the result's JSON.
std::span<char> restOf(std::span<char> area, const StringScratch& scratch) noexcept {
  // Call this only after the last string has been decoded, as each further one may raise fill.
  // With 20 bytes filled in a 1000-byte area, the JSON gets the remaining 980.
  return area.subspan(scratch.fill);
}

// Writes one object per command in declaration order, for example
// [{"id":"app.save","title":"Save","enabled":true,"checked":false}]. With no commands the result
// is []. The first failed write ends the list with its error.
Status writeCommandList(ByteWriter& w, std::span<const CommandEntry> commands) noexcept {
  VORLIN_TRY(w.writeByte('['));
  for (size_t i = 0; i < commands.size(); ++i) {
    const CommandEntry& c = commands[i];
    if (i > 0) VORLIN_TRY(w.writeByte(','));
    VORLIN_TRY(w.write("{\"id\":"));
    VORLIN_TRY(root::writeJsonString(w, c.id));
    VORLIN_TRY(w.write(",\"title\":"));
    VORLIN_TRY(root::writeJsonString(w, c.title));
    VORLIN_TRY(w.write(c.enabled ? ",\"enabled\":true" : ",\"enabled\":false"));
    VORLIN_TRY(w.write(c.checked ? ",\"checked\":true}" : ",\"checked\":false}"));
  }
  return w.writeByte(']');
}

// Runs the command synchronously: the name is decoded and validated, the event goes through
// dispatchEvent, and only then is the answer written. A failure while writing the answer therefore
// does not undo a command that has already been delivered.
std::string_view invokeCommand(Runtime& rt, const App& app, const BridgeRequest& request, const BridgeCaller& caller,
                               std::span<char> result, std::span<char> response) noexcept {
  StringScratch scratch{result.first(kCommandNameScratch)};
  std::optional<std::string_view> name = jsonStringField(request.payload, "name", scratch);
  // The list command names its entries by "id", so a page can send such an entry back as it is.
  // When both fields yield a string, "name" wins.
  if (!name) name = jsonStringField(request.payload, "id", scratch);
  if (!name) return writeBuiltinError(response, request.id, ErrorName::InvalidCommand);
  if (const Status valid = platform::types::validateCommandName(*name); !valid) {
    return writeBuiltinError(response, request.id, valid.error());
  }
  // The main view is reported with an empty label, both in the event and in the answer; a view
  // labelled "settings" keeps its label.
  const std::string_view viewLabel = caller.label == "main" ? std::string_view{} : caller.label;
  RuntimeEvent e;
  e.kind = RuntimeEventKind::command;
  // The 0 is the tray item id, which a command from a page does not have; the answer repeats it as
  // trayItemId.
  e.command = {*name, caller.windowId, viewLabel, 0, CommandSource::bridge};
  // An error from the dispatch becomes the page's answer, so the success JSON below is written
  // only for a delivered command.
  if (const Status delivered = dispatchEvent(rt, app, e); !delivered) {
    return writeBuiltinError(response, request.id, delivered.error());
  }
  // The JSON starts after the name's 128 bytes because name may still point into them; writing
  // over them would corrupt the text while it is being copied.
  return answerJson({response, request.id}, result.subspan(kCommandNameScratch), [&](ByteWriter& w) noexcept -> Status {
    VORLIN_TRY(w.write("{\"name\":"));
    VORLIN_TRY(root::writeJsonString(w, *name));
    VORLIN_TRY(w.write(",\"source\":\"bridge\",\"windowId\":"));
    VORLIN_TRY(w.writeDecimal(caller.windowId));
    VORLIN_TRY(w.write(",\"viewLabel\":"));
    VORLIN_TRY(root::writeJsonString(w, viewLabel));
    return w.write(",\"trayItemId\":0}");
  });
}

// Maps a page's titlebar name to the number kept in WindowOptions, accepting the two inset styles
// in camel case and in snake case. The match is exact, and an unknown name gives nullopt, which
// createWindow refuses.
std::optional<uint8_t> titlebarStyleOf(std::string_view name) noexcept {
  if (name == "standard") return 0;
  if (name == "hiddenInset" || name == "hidden_inset") return 1;
  if (name == "hiddenInsetTall" || name == "hidden_inset_tall") return 2;
  if (name == "chromeless") return 3;
  return std::nullopt;
}

std::string_view answerWindow(std::span<char> area, std::span<char> response, std::string_view id,
                              const platform::types::WindowInfo& info) noexcept {
  return answerJson({response, id}, area,
                    [&](ByteWriter& w) noexcept { return bridge_responses::writeWindowJsonToWriter(w, info); });
}

// Decodes the options into one shared scratch, picks the content source, creates the window and
// answers with its info. A payload of {"label":"tools","width":300} asks for a 300 by 480 window
// at 0,0 with an empty title, showing the app's source.
std::string_view createWindow(Runtime& rt, const BridgeRequest& request, std::span<char> result,
                              std::span<char> response) noexcept {
  const std::string_view payload = request.payload;
  StringScratch scratch{result};
  WindowOptions o;
  o.label = jsonStringField(payload, "label", scratch).value_or("window");
  o.title = jsonStringField(payload, "title", scratch).value_or("");
  o.frame.width = bridge_payload::jsonPlainFloatField(payload, "width").value_or(720);
  o.frame.height = bridge_payload::jsonPlainFloatField(payload, "height").value_or(480);
  o.frame.x = bridge_payload::jsonPlainFloatField(payload, "x").value_or(0);
  o.frame.y = bridge_payload::jsonPlainFloatField(payload, "y").value_or(0);
  // Kept optional because the choice of source below depends on whether the field was given, not
  // on its text.
  const std::optional<std::string_view> url = jsonStringField(payload, "url", scratch);
  if (const std::optional<std::string_view> titlebar = jsonStringField(payload, "titlebar", scratch)) {
    const std::optional<uint8_t> style = titlebarStyleOf(*titlebar);
    // Refused before anything is created, so a bad style leaves no window behind. Without the
    // field, the default style of WindowOptions stands.
    if (!style) return writeBuiltinError(response, request.id, ErrorName::InvalidWindowOptions);
    o.titlebarStyle = *style;
  }
  // Restoring the frame and activating on show are on unless the page turns them off; the other
  // three flags are off unless it turns them on.
  o.restoreFrame = jsonBoolField(payload, "restoreState").value_or(true);
  o.transparent = jsonBoolField(payload, "transparent").value_or(false);
  o.alwaysOnTop = jsonBoolField(payload, "alwaysOnTop").value_or(false);
  o.clickThrough = jsonBoolField(payload, "clickThrough").value_or(false);
  o.activateOnShow = jsonBoolField(payload, "activateOnShow").value_or(true);
  // These three are fixed for windows made by a page; no payload field changes them.
  o.resizable = true;
  o.deferShow = false;
  o.hideOnClose = false;

  // A URL of its own; else the app's source; else, for transparent
  // content, no page at all (a window for native content).
  bool followsAppSource = false;
  // Stays required for a URL or the app's source. A transparent window that has a URL takes the
  // first branch and still loads its page; only one without a URL gets none.
  WindowSourceMode mode = WindowSourceMode::required;
  if (url) {
    o.source = platform::types::WindowSource{.text = *url, .kind = platform::types::WindowSourceKind::url};
  } else if (!o.transparent) {
    followsAppSource = true;
  } else {
    mode = WindowSourceMode::none;
  }
  const Result<platform::types::WindowInfo> created =
      window_storage::createWindowWithSourceMode(rt, o, followsAppSource, mode);
  if (!created) return writeBuiltinError(response, request.id, created.error());
  return answerWindow(restOf(result, scratch), response, request.id, *created);
}

// Lists every record in rt.windows, with no test of the open flag. If the array does not fit in
// the result area, the page gets an error instead of a cut-off list.
std::string_view listWindows(const Runtime& rt, const BridgeRequest& request, std::span<char> result,
                             std::span<char> response) noexcept {
  ByteWriter w(result);
  // The lambda gives VORLIN_TRY a function returning Status to leave from, since the outer
  // function returns the response text.
  const Status written = [&]() noexcept -> Status {
    VORLIN_TRY(w.writeByte('['));
    for (size_t i = 0; i < rt.windows.size(); ++i) {
      if (i > 0) VORLIN_TRY(w.writeByte(','));
      VORLIN_TRY(bridge_responses::writeWindowJsonToWriter(w, window_storage::windowInfo(rt.windows[i])));
    }
    return w.writeByte(']');
  }();
  if (!written)
    return writeErrorResponse(response, request.id, BridgeErrorCode::internal_error, "Failed to list windows");
  return writeSuccessResponse(response, request.id, w.view());
}

// The window a focus or close names: by "id" when it holds a plain
// unsigned integer, else by "label".
std::optional<size_t> selectWindow(const Runtime& rt, std::string_view payload, StringScratch& scratch) noexcept {
  // An id settles the choice: {"id":3,"label":"main"} finds nothing when window 3 does not exist,
  // and the label is not tried.
  if (const std::optional<uint64_t> id = jsonIntegerField(payload, "id")) {
    return window_storage::findWindowIndexById(rt, *id);
  }
  if (const std::optional<std::string_view> label = jsonStringField(payload, "label", scratch)) {
    return window_storage::findWindowIndexByLabel(rt, *label);
  }
  return std::nullopt;
}

// This window focused and every other one not; the first error.
Status focusOnly(Runtime& rt, size_t index) noexcept {
  Status first;
  for (size_t i = 0; i < rt.windows.size(); ++i) {
    // The loop goes on after a failure so that the remaining windows still get their flags;
    // testing first keeps the earliest error.
    if (const Status set = window_storage::setWindowFocused(rt, i, i == index); !set && first) first = set;
  }
  return first;
}

// Shows the window if it is hidden, then asks the platform for focus, and marks it focused in the
// registry once the platform has agreed. The caller must pass a valid index.
Status focusWindowAt(Runtime& rt, size_t index) noexcept {
  const auto& s = rt.options.platform.services;
  const uint64_t id = rt.windows[index].id;
  if (rt.windows[index].hidden) {
    // Cleared before the platform call, so the record already reads as visible while showWindow
    // runs, and set back if showing fails.
    rt.windows[index].hidden = false;
    const Status shown = s.showWindow == nullptr ? fail(ErrorName::UnsupportedService) : s.showWindow(s.context, id);
    if (!shown) {
      rt.windows[index].hidden = true;
      return shown;
    }
    if (rt.windows[index].activateOnShow) {
      VORLIN_TRY(focusOnly(rt, index));
      // Requested here as well, because a failing focusWindow returns before the assignment at the
      // end although the window is already showing.
      rt.frameNeeded = true;
    }
  }
  VORLIN_TRY(s.focusWindow == nullptr ? fail(ErrorName::UnsupportedService) : s.focusWindow(s.context, id));
  VORLIN_TRY(focusOnly(rt, index));
  rt.frameNeeded = true;
  return {};
}

// Clears the flags first, then asks the platform to close. On failure all three flags return to
// their saved values and the views are untouched.
Status closeWindowAt(Runtime& rt, size_t index) noexcept {
  const auto& s = rt.options.platform.services;
  window_storage::RuntimeWindow& w = rt.windows[index];
  const bool wasOpen = w.open, wasFocused = w.focused, wasHidden = w.hidden;
  w.open = w.focused = w.hidden = false;
  const Status closed = s.closeWindow == nullptr ? fail(ErrorName::UnsupportedService) : s.closeWindow(s.context, w.id);
  if (!closed) {
    w.open = wasOpen;
    w.focused = wasFocused;
    w.hidden = wasHidden;
    return closed;
  }
  // Removed only after the platform has closed the window, since the rollback above restores flags
  // but could not bring views back.
  window_views::removeWindowRuntimeViews(rt, w.id);
  rt.frameNeeded = true;
  return {};
}

std::string_view focusOrClose(Runtime& rt, const BridgeRequest& request, bool focus, std::span<char> result,
                              std::span<char> response) noexcept {
  StringScratch scratch{result};
  const std::optional<size_t> index = selectWindow(rt, request.payload, scratch);
  // The test of index comes first so that an unknown window is never dereferenced. Focusing also
  // needs an open window; closing does not ask for that.
  if (!index || (focus && !rt.windows[*index].open)) {
    return writeBuiltinError(response, request.id, ErrorName::WindowNotFound);
  }
  const Status done = focus ? focusWindowAt(rt, *index) : closeWindowAt(rt, *index);
  if (!done) return writeBuiltinError(response, request.id, done.error());
  // The info is read after the action, so the answer shows the new state: a closed window reports
  // its cleared flags. This relies on the record keeping its index through the close.
  return answerWindow(restOf(result, scratch), response, request.id, window_storage::windowInfo(rt.windows[*index]));
}

}  // namespace

// Listing may use the whole result area, while invoking splits it between name and JSON. An
// unmatched name is answered with an error response, so the page still gets a reply.
std::string_view dispatchCommandBridgeCommand(Runtime& rt, const App& app, const BridgeRequest& request,
                                              const BridgeCaller& caller, std::span<char> result,
                                              std::span<char> response) noexcept {
  if (request.command == "vorlin.command.list") {
    return answerJson({response, request.id}, result,
                      [&](ByteWriter& w) noexcept { return writeCommandList(w, rt.options.commands); });
  }
  if (request.command == "vorlin.command.invoke") return invokeCommand(rt, app, request, caller, result, response);
  return writeErrorResponse(response, request.id, BridgeErrorCode::unknown_command, "Unknown command command");
}

std::string_view dispatchWindowBridgeCommand(Runtime& rt, const BridgeRequest& request, std::span<char> result,
                                             std::span<char> response) noexcept {
  const std::string_view command = request.command;
  if (command == "vorlin.window.create") return createWindow(rt, request, result, response);
  if (command == "vorlin.window.list") return listWindows(rt, request, result, response);
  // Focus and close share one path for finding the window and answering; the flag selects the
  // action, true for focus.
  if (command == "vorlin.window.focus") return focusOrClose(rt, request, true, result, response);
  if (command == "vorlin.window.close") return focusOrClose(rt, request, false, result, response);
  return writeErrorResponse(response, request.id, BridgeErrorCode::unknown_command, "Unknown window command");
}

}  // namespace vorlin::runtime::flow
