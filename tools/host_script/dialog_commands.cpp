// Panels, alerts, notifications, URLs, the file viewer, recent documents
// and the clipboard. A panel or alert command first queues the stand-in
// user's answer (none: the run finds no answer and ends as a cancel), then
// calls the interface function and prints what it answered. The stand-in's
// own "call" lines show what each run was given.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/vorlin_appkit.h"
#include "host_script.hpp"
#include "standin/panels.hpp"
#include "standin/pasteboard.hpp"
#include "standin/workspace.hpp"

namespace vorlin::tools::host_script {

// Runs the desktop services a script asks for, from panels and alerts to the clipboard, through
// the C interface and prints what came back. runDialogCommand stores the session's host in gHost
// and passes the line to the matching run function or handles it in place. For a panel or alert
// the answer has to be queued before the interface call, because the call itself consumes it.
// Options travel as OptionText, whose strings must stay alive until the call returns, since the
// option structs hold pointers into them. Arguments are checked before an answer is queued, so a
// refused line leaves none behind for the next run.
const char* const kDialogUsage =
    "  dialog open ok|cancel|none [PATH…] [title=T] [dir=D] [ext=E] [dirs=0|1] [multiple=0|1] [cap=N]\n"
    "                                  answer the next open panel, run one; prints count, bytes and the paths\n"
    "  dialog save ok|cancel|none [PATH] [title=T] [dir=D] [name=N] [ext=E] [cap=N]\n"
    "                                  answer the next save panel, run one; prints the length and the path\n"
    "  dialog message first|second|third|other|none [style=N] [title=T] [message=M] [info=I]\n"
    "                 [button1=B] [button2=B] [button3=B]\n"
    "                                  answer the next alert, run one; prints the button index\n"
    "  notify TITLE [BODY] [subtitle=S] deliver a notification\n"
    "  url TEXT [answer=0|1]           open a URL (answer: what the workspace says, 1 by default)\n"
    "  reveal PATH                     show a path in the file viewer\n"
    "  recent add PATH | clear | list  note, clear or list the recent documents\n"
    "  clipboard write TEXT [mime=M]   write the general pasteboard; prints the answer and its change count\n"
    "  clipboard read [mime=M] [cap=N] read it; prints the full length and the text when it fit\n"
    "  clipboard put TYPE BYTES        put raw content of a pasteboard type, as another app would\n"
    "  A text word \"\" is the empty text (%22%22 is two quotes); an option left out is passed as absent\n"
    "  (null); a text option written NAME= is empty but present; cap=N sizes the answer buffer (4096).\n";

namespace {

// Answer buffer size in bytes when a line gives no cap=.
constexpr uint64_t kDefaultCapacity = 4096;

// The session's host handle, which every call is given.
void* gHost = nullptr;

// A positional text: "" is the empty text.
std::optional<std::string> textWord(const Line& line, size_t i) {
  if (i < line.words.size() && line.words[i] == "\"\"") return std::string();
  return line.text(i);
}

// An option's text as the interface takes it: absent -> null.
struct OptionText {
  std::optional<std::string> value;
  // An empty but present option still gives a non-null pointer with length 0, which differs from
  // the null pointer of an absent one. The pointer is valid only while this object lives
  // unchanged.
  [[nodiscard]] const char* ptr() const { return value ? value->data() : nullptr; }
  [[nodiscard]] uint64_t len() const { return value ? value->size() : 0; }
  [[nodiscard]] VorlinAppKitText text() const { return {ptr(), len()}; }
};

// Leaves `into` absent and returns true when the option is not on the line. On bad text it has
// already reported the failure, so a caller that gets false just returns.
bool optionText(const Line& line, std::string_view name, OptionText& into) {
  const bool present = [&] {
    for (size_t i = 1; i < line.words.size(); ++i) {
      const std::string_view w = line.words[i];
      // The length test keeps the index in range, and the "=" must follow the name directly, so
      // "dirs=1" is not taken for "dir".
      if (w.size() > name.size() && w.starts_with(name) && w[name.size()] == '=') return true;
    }
    return false;
  }();
  if (!present) return true;
  into.value = line.option(name);
  if (!into.value) {
    fail(line, "bad text in " + std::string(name) + "=");
    return false;
  }
  return true;
}

// The fallback is for an absent option only; a malformed number comes back null so the caller can
// refuse the line. The first match wins: "cap=16" is cut after its fourth character and gives 16.
std::optional<uint64_t> unsignedOption(const Line& line, std::string_view name, uint64_t fallback) {
  for (size_t i = 1; i < line.words.size(); ++i) {
    const std::string_view w = line.words[i];
    if (w.size() > name.size() && w.starts_with(name) && w[name.size()] == '=') {
      return parseUnsigned(w.substr(name.size() + 1));
    }
  }
  return fallback;
}

// Positional texts from word `from` on.
std::optional<std::vector<std::string>> positionals(const Line& line, size_t from) {
  std::vector<std::string> texts;
  // Word 0 is the command, so the positional words run from 1 up to and including
  // positionalCount(). With `from` past the end the result is an empty list, not null.
  for (size_t i = from; i <= line.positionalCount(); ++i) {
    auto t = textWord(line, i);
    if (!t) return std::nullopt;
    texts.push_back(std::move(*t));
  }
  return texts;
}

// Word 1 is "open", word 2 the answer and the rest are paths, which matter only for "ok". The
// host's reply is read back from a buffer whose size the script chooses.
void runOpen(const Line& line) {
  const std::string_view answer = line.positionalCount() >= 2 ? line.words[2] : std::string_view{};
  const auto paths = positionals(line, 3);
  OptionText title, dir, ext;
  const auto dirs = unsignedOption(line, "dirs", 0);
  const auto multiple = unsignedOption(line, "multiple", 0);
  const auto cap = unsignedOption(line, "cap", kDefaultCapacity);
  // A cap above 16777216 bytes is refused before the buffer is allocated.
  if (!paths || !dirs || !multiple || !cap || *cap > (uint64_t{1} << 24)) {
    fail(line, "dialog open: bad arguments");
    return;
  }
  if (!optionText(line, "title", title) || !optionText(line, "dir", dir) || !optionText(line, "ext", ext)) return;
  // Stays true for "none", where nothing is queued on purpose; a missing answer word is empty and
  // ends in the usage failure.
  bool queued = true;
  if (answer == "ok") {
    // The views point into `paths`, which lives until the function returns.
    std::vector<std::string_view> views(paths->begin(), paths->end());
    queued = standin::panel_script::queueOpenOk(views);
  } else if (answer == "cancel") {
    queued = standin::panel_script::queueOpenCancel();
  } else if (answer != "none") {
    fail(line, "dialog open ok|cancel|none …");
    return;
  }
  if (!queued) {
    fail(line, "dialog open: the answer could not be queued");
    return;
  }
  VorlinAppKitOpenDialogOptions o{};
  o.title = title.text();
  o.defaultPath = dir.text();
  o.extensions = ext.text();
  o.allowDirectories = static_cast<uint32_t>(*dirs);
  o.allowMultiple = static_cast<uint32_t>(*multiple);
  // The host writes only UTF-8 and line feeds, so 0xFF marks what it left.
  std::vector<uint8_t> buffer(static_cast<size_t>(*cap) + 1, 0xFF);
  // The host is told `cap`, one byte less than the buffer holds. The spare byte also gives cap=0 a
  // real address to pass.
  const VorlinAppKitOpenDialogResult r = vorlin_appkit_show_open_dialog(gHost, &o, buffer.data(), *cap);
  // Finds how much was written without relying on the returned length: with cap=8 and three bytes
  // written, the scan stops at index 3 on the first 0xFF.
  size_t filled = 0;
  while (filled < *cap && buffer[filled] != 0xFF) ++filled;
  // The count and byte length are printed as answered, next to the bytes actually found in the
  // buffer, so a small cap shows how the two relate.
  out("result count=" + std::to_string(r.pathCount) + " bytes=" + std::to_string(r.byteLength) +
      " paths=" + encodeWord(std::string_view(reinterpret_cast<const char*>(buffer.data()), filled)));
}

// Works as runOpen does, but takes at most one path and trusts the returned length for reading the
// buffer, within the cap.
void runSave(const Line& line) {
  const std::string_view answer = line.positionalCount() >= 2 ? line.words[2] : std::string_view{};
  // A path left out becomes the empty text, so "dialog save ok" queues an empty path rather than
  // failing.
  const auto path = line.positionalCount() >= 3 ? textWord(line, 3) : std::optional<std::string>(std::string());
  OptionText title, dir, name, ext;
  const auto cap = unsignedOption(line, "cap", kDefaultCapacity);
  if (!path || !cap || *cap > (uint64_t{1} << 24) || line.positionalCount() > 3) {
    fail(line, "dialog save: bad arguments");
    return;
  }
  if (!optionText(line, "title", title) || !optionText(line, "dir", dir) || !optionText(line, "name", name) ||
      !optionText(line, "ext", ext)) {
    return;
  }
  bool queued = true;
  if (answer == "ok") {
    queued = standin::panel_script::queueSaveOk(*path);
  } else if (answer == "cancel") {
    queued = standin::panel_script::queueSaveCancel();
  } else if (answer != "none") {
    fail(line, "dialog save ok|cancel|none …");
    return;
  }
  if (!queued) {
    fail(line, "dialog save: the answer could not be queued");
    return;
  }
  VorlinAppKitSaveDialogOptions o{};
  o.title = title.text();
  o.defaultPath = dir.text();
  o.defaultName = name.text();
  o.extensions = ext.text();
  std::vector<uint8_t> buffer(static_cast<size_t>(*cap) + 1, 0xFF);
  const uint64_t n = vorlin_appkit_show_save_dialog(gHost, &o, buffer.data(), *cap);
  std::string s = "result length=" + std::to_string(n);
  // The bytes are read only when the length is neither 0 nor above the cap. With cap=4 and an
  // answer of 9, just "length=9" is printed and the view never runs past the buffer.
  if (n != 0 && n <= *cap)
    s += " path=" + encodeWord(std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
  out(s);
}

// Queues the alert's response and prints the button index the interface returns, which need not be
// the same number as the queued response.
void runMessage(const Line& line) {
  const std::string_view answer = line.positionalCount() >= 2 ? line.words[2] : std::string_view{};
  const auto style = unsignedOption(line, "style", 0);
  OptionText title, message, info, b1, b2, b3;
  // The style must fit in 32 bits, since it is cast to that size below.
  if (!style || *style > 0xFFFFFFFFu) {
    fail(line, "dialog message: bad style");
    return;
  }
  if (!optionText(line, "title", title) || !optionText(line, "message", message) || !optionText(line, "info", info) ||
      !optionText(line, "button1", b1) || !optionText(line, "button2", b2) || !optionText(line, "button3", b3)) {
    return;
  }
  // Empty stands for "none": no response is queued and the alert runs without an answer.
  std::optional<standin::ModalResponse> response;
  if (answer == "first") {
    response = standin::kAlertFirstButtonReturn;
  } else if (answer == "second") {
    response = standin::kAlertSecondButtonReturn;
  } else if (answer == "third") {
    response = standin::kAlertThirdButtonReturn;
  } else if (answer == "other") {
    response = standin::kModalResponseStop;
  } else if (answer != "none") {
    fail(line, "dialog message first|second|third|other|none …");
    return;
  }
  if (response && !standin::panel_script::queueAlert(*response)) {
    fail(line, "dialog message: the answer could not be queued");
    return;
  }
  VorlinAppKitMessageDialogOptions o{};
  o.style = static_cast<uint32_t>(*style);
  o.title = title.text();
  o.message = message.text();
  o.informativeText = info.text();
  o.firstButton = b1.text();
  o.secondButton = b2.text();
  o.thirdButton = b3.text();
  out("result button=" + std::to_string(vorlin_appkit_show_message_dialog(gHost, &o)));
}

// Common result line for the calls that report only success, printed as the number they returned.
void answer(uint32_t ok) { out("result ok=" + std::to_string(ok)); }

void runClipboard(const Line& line) {
  const std::string_view verb = line.positionalCount() >= 1 ? line.words[1] : std::string_view{};
  standin::Pasteboard& board = standin::Pasteboard::general();
  if (verb == "put" && line.positionalCount() == 3) {
    const auto type = line.text(2);
    const auto bytes = textWord(line, 3);
    // setString runs only after both texts have parsed, and its own refusal is reported by the
    // same message. Success prints nothing.
    if (!type || !bytes || !board.setString(*type, *bytes)) {
      fail(line, "clipboard put TYPE BYTES");
      return;
    }
    return;
  }
  OptionText mime;
  if (!optionText(line, "mime", mime)) return;
  if (verb == "write" && line.positionalCount() == 2) {
    const auto text = textWord(line, 2);
    if (!text) {
      fail(line, "clipboard write TEXT [mime=M]");
      return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text->data());
    // The presence of mime= picks the call, not its content, so an empty "mime=" still goes to the
    // typed variant with length 0.
    const uint32_t ok = mime.value
                            ? vorlin_appkit_clipboard_write_data(gHost, mime.ptr(), mime.len(), bytes, text->size())
                            : vorlin_appkit_clipboard_write(gHost, text->data(), text->size());
    // The change count is read after the write, so two lines in a row show whether the pasteboard
    // changed.
    out("result ok=" + std::to_string(ok) + " changes=" + std::to_string(board.changeCount()));
    return;
  }
  if (verb == "read" && line.positionalCount() == 1) {
    const auto cap = unsignedOption(line, "cap", kDefaultCapacity);
    if (!cap || *cap > (uint64_t{1} << 24)) {
      fail(line, "clipboard read [mime=M] [cap=N]");
      return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(*cap) + 1);
    const uint64_t n = mime.value
                           ? vorlin_appkit_clipboard_read_data(gHost, mime.ptr(), mime.len(), buffer.data(), *cap)
                           : vorlin_appkit_clipboard_read(gHost, buffer.data(), *cap);
    std::string s = "result length=" + std::to_string(n);
    // A length above the cap prints no text. Unlike the save panel, a length of 0 does print, as
    // an empty text.
    if (n <= *cap) s += " text=" + encodeWord(std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
    out(s);
    return;
  }
  fail(line, "clipboard write TEXT [mime=M] | read [mime=M] [cap=N] | put TYPE BYTES");
}

void runRecent(const Line& line) {
  const std::string_view verb = line.positionalCount() >= 1 ? line.words[1] : std::string_view{};
  if (verb == "add" && line.positionalCount() == 2) {
    const auto path = textWord(line, 2);
    if (!path) {
      fail(line, "recent add PATH");
      return;
    }
    answer(vorlin_appkit_add_recent_document(gHost, path->data(), path->size()));
    return;
  }
  if (verb == "clear" && line.positionalCount() == 1) {
    answer(vorlin_appkit_clear_recent_documents(gHost));
    return;
  }
  if (verb == "list" && line.positionalCount() == 1) {
    namespace dc = standin::document_controller;
    std::string s = "result recent count=" + std::to_string(dc::recentDocumentCount());
    for (size_t i = 0; i < dc::recentDocumentCount(); ++i) s += " path=" + encodeWord(dc::recentDocument(i));
    out(s);
    return;
  }
  fail(line, "recent add PATH | clear | list");
}

}  // namespace

// Returns true for the words it knows even when a run function reported a failure; false lets
// another group have the line.
bool runDialogCommand(Session& session, const Line& line) {
  // Set on each line before the dispatch, because the run functions take no session and would
  // otherwise use an earlier one's host.
  gHost = session.host;
  const std::string_view command = line.words[0];
  if (command == "dialog") {
    const std::string_view kind = line.positionalCount() >= 1 ? line.words[1] : std::string_view{};
    if (kind == "open") {
      runOpen(line);
    } else if (kind == "save") {
      runSave(line);
    } else if (kind == "message") {
      runMessage(line);
    } else {
      fail(line, "dialog open|save|message …");
    }
    return true;
  }
  if (command == "notify") {
    const size_t n = line.positionalCount();
    // Title and body may both be left out and become empty texts. The body is then passed as a
    // non-null pointer with length 0, and more than two positional words are refused.
    const auto title = n >= 1 ? textWord(line, 1) : std::optional<std::string>(std::string());
    const auto body = n >= 2 ? textWord(line, 2) : std::optional<std::string>(std::string());
    OptionText subtitle;
    if (n > 2 || !title || !body) {
      fail(line, "notify TITLE [BODY] [subtitle=S]");
      return true;
    }
    if (!optionText(line, "subtitle", subtitle)) return true;
    // A title left out goes as a null pointer.
    answer(vorlin_appkit_show_notification(gHost, n >= 1 ? title->data() : nullptr, title->size(), subtitle.ptr(),
                                           subtitle.len(), body->data(), body->size()));
    return true;
  }
  if (command == "url") {
    const auto text = line.positionalCount() == 1 ? textWord(line, 1) : std::nullopt;
    // Reads as 1 when absent; other numbers than 0 and 1 are refused below.
    const auto workspaceAnswer = unsignedOption(line, "answer", 1);
    if (!text || !workspaceAnswer || *workspaceAnswer > 1) {
      fail(line, "url TEXT [answer=0|1]");
      return true;
    }
    // The answer is set just for this call and put back to true after it, so "answer=0" does not
    // carry over to later url lines.
    standin::workspace::setOpenUrlAnswer(*workspaceAnswer == 1);
    answer(vorlin_appkit_open_external_url(gHost, text->data(), text->size()));
    standin::workspace::setOpenUrlAnswer(true);
    return true;
  }
  if (command == "reveal") {
    const auto path = line.positionalCount() == 1 ? textWord(line, 1) : std::nullopt;
    // A missing path, a second one or unusable text ends here, before the host is called.
    if (!path) {
      fail(line, "reveal PATH");
      return true;
    }
    answer(vorlin_appkit_reveal_path(gHost, path->data(), path->size()));
    return true;
  }
  if (command == "recent") {
    runRecent(line);
    return true;
  }
  if (command == "clipboard") {
    runClipboard(line);
    return true;
  }
  return false;
}

}  // namespace vorlin::tools::host_script
