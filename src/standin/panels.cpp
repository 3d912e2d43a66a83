/*
 * Plays back scripted answers to modal panels from three fixed rings, one each for open panels,
 * save panels and alerts. The panel_script functions copy answers into a ring; a runModal takes
 * the front answer of its own ring, moves any paths into the panel object, and then writes one
 * call log line. The rings are process-wide and have no lock. Answers must be queued before the
 * run that should receive them, since a run never waits and falls back to its default response.
 */
#include "standin/panels.hpp"

#include "standin/call_log.hpp"
#include "vorlin/root/bytes.hpp"

namespace vorlin::standin {
namespace {

struct TypeOfExtension {
  std::string_view extension;
  std::string_view type;
};

// The common document, image and media kinds an app filters by.
constexpr TypeOfExtension kTypes[] = {
    {"png", "public.png"},
    {"jpg", "public.jpeg"},
    {"jpeg", "public.jpeg"},
    {"gif", "com.compuserve.gif"},
    {"tif", "public.tiff"},
    {"tiff", "public.tiff"},
    {"heic", "public.heic"},
    {"bmp", "com.microsoft.bmp"},
    {"svg", "public.svg-image"},
    {"webp", "org.webmproject.webp"},
    {"txt", "public.plain-text"},
    {"text", "public.plain-text"},
    {"md", "net.daringfireball.markdown"},
    {"markdown", "net.daringfireball.markdown"},
    {"rtf", "public.rtf"},
    {"html", "public.html"},
    {"htm", "public.html"},
    {"csv", "public.comma-separated-values-text"},
    {"json", "public.json"},
    {"xml", "public.xml"},
    {"pdf", "com.adobe.pdf"},
    {"wav", "com.microsoft.waveform-audio"},
    {"mp3", "public.mp3"},
    {"m4a", "com.apple.m4a-audio"},
    {"aiff", "public.aiff-audio"},
    {"mp4", "public.mpeg-4"},
    {"mov", "com.apple.quicktime-movie"},
    {"zip", "public.zip-archive"},
};

// One queued answer: ok or cancel, with the chosen paths of an ok.
struct Answer {
  ModalResponse response = kModalResponseCancel;
  OwnedBytes paths[kMaxChosenPaths];
  size_t count = 0;
};

// A ring: the live answers start at `head` and wrap around. With 16 slots, head 14 and size 3, the
// next free slot is (14 + 3) % 16 = 1.
struct Queue {
  Answer answers[panel_script::kMaxAnswers];
  size_t head = 0;
  size_t size = 0;

  // Hands out the slot behind the last answer without counting it; only commit() makes it visible
  // to front(). The slot is reset here because pop() leaves old paths in place.
  Answer* pushSlot() noexcept {
    if (size == panel_script::kMaxAnswers) return nullptr;
    Answer& a = answers[(head + size) % panel_script::kMaxAnswers];
    for (OwnedBytes& p : a.paths) p.clear();
    a.count = 0;
    a.response = kModalResponseCancel;
    return &a;
  }
  void commit() noexcept { ++size; }
  Answer* front() noexcept { return size == 0 ? nullptr : &answers[head]; }
  void pop() noexcept {
    head = (head + 1) % panel_script::kMaxAnswers;
    --size;
  }
  // Only the indexes move: path buffers still in the slots are freed when pushSlot() reuses them.
  void clear() noexcept {
    while (size != 0) pop();
  }
};

Queue gOpen;
Queue gSave;
Queue gAlert;

// All or nothing: when a path copy fails, the slot stays uncommitted and the next pushSlot() wipes
// the paths already copied.
bool queuePaths(Queue& q, ModalResponse response, std::span<const std::string_view> paths) noexcept {
  if (paths.size() > kMaxChosenPaths) return false;
  Answer* a = q.pushSlot();
  if (a == nullptr) return false;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!a->paths[i].assign(paths[i])) return false;
  }
  a->count = paths.size();
  a->response = response;
  q.commit();
  return true;
}

// The flags decide, not the text, so a title set to an empty string is still passed to the line.
void noteTexts(call_log::LineBuilder& line, bool hasTitle, std::string_view title, bool hasDirectory, std::string_view directory) {
  if (hasTitle) line.text("title", title);
  if (hasDirectory) line.text("dir", directory);
}

void noteTypes(call_log::LineBuilder& line, const PanelSettings& panel) {
  if (panel.allowedTypeCount() == 0) {
    line.text("types", "any");
    return;
  }
  // Type names hold no blank, '%' or '=', so the joined list stays one word.
  char joined[call_log::LineBuilder::kCapacity];
  size_t n = 0;
  for (size_t i = 0; i < panel.allowedTypeCount(); ++i) {
    const std::string_view t = panel.allowedType(i);
    // The extra 1 is room for the comma. A type that would not fit ends the list, so names are
    // never cut in half.
    if (n + t.size() + 1 > sizeof joined) break;
    if (i != 0) joined[n++] = ',';
    for (const char c : t) joined[n++] = c;
  }
  line.text("types", std::string_view(joined, n));
}

std::string_view answerWord(ModalResponse r) noexcept { return r == kModalResponseOK ? "ok" : "cancel"; }

}  // namespace

// "PNG" gives "public.png". The result views a string literal, so a panel can keep it without
// copying.
std::string_view uniformTypeForExtension(std::string_view extension) noexcept {
  for (const TypeOfExtension& t : kTypes) {
    if (equalsIgnoringAsciiCase(extension, t.extension)) return t.type;
  }
  return {};
}

// Replaces the earlier list rather than adding to it; an empty span goes back to allowing any
// type.
void PanelSettings::setAllowedContentTypes(std::span<const std::string_view> types) noexcept {
  typeCount_ = 0;
  for (const std::string_view t : types) {
    if (typeCount_ == kMaxAllowedTypes) break;
    types_[typeCount_++] = t;
  }
}

ModalResponse OpenPanel::runModal() noexcept {
  // Resetting the count hides the paths of an earlier run, so a Cancel after an OK reports none.
  count_ = 0;
  ModalResponse response = kModalResponseCancel;
  if (Answer* a = gOpen.front()) {
    response = a->response;
    // A single choice takes the first path only, as the panel would let it.
    const size_t take = multiple_ ? a->count : (a->count != 0 ? 1 : 0);
    // The paths are moved, not copied, so nothing can fail here. It must happen before pop(),
    // after which the slot may be reused. With three queued paths and single selection, one is
    // moved and the other two are dropped with the answer.
    for (size_t i = 0; i < take; ++i) paths_[i] = static_cast<OwnedBytes&&>(a->paths[i]);
    count_ = take;
    gOpen.pop();
  }
  call_log::LineBuilder line("open-panel");
  noteTexts(line, hasTitle_, title_, hasDirectory_, directory_);
  noteTypes(line, *this);
  line.number("files", uint64_t{files_ ? 1u : 0u}).number("dirs", uint64_t{directories_ ? 1u : 0u}).number("multiple", uint64_t{multiple_ ? 1u : 0u});
  line.text("answer", answerWord(response)).note();
  return response;
}

ModalResponse SavePanel::runModal() noexcept {
  // Without this, a Cancel would leave the path of an earlier run readable through path().
  path_.clear();
  ModalResponse response = kModalResponseCancel;
  if (Answer* a = gSave.front()) {
    response = a->response;
    if (a->count != 0) path_ = static_cast<OwnedBytes&&>(a->paths[0]);
    gSave.pop();
  }
  call_log::LineBuilder line("save-panel");
  noteTexts(line, hasTitle_, title_, hasDirectory_, directory_);
  if (hasName_) line.text("name", name_);
  noteTypes(line, *this);
  line.text("answer", answerWord(response)).note();
  return response;
}

ModalResponse Alert::runModal() noexcept {
  // Stop rather than Cancel is the default, and it is logged as "other" because it equals none of
  // the three button codes.
  ModalResponse response = kModalResponseStop;
  if (Answer* a = gAlert.front()) {
    response = a->response;
    gAlert.pop();
  }
  call_log::LineBuilder line("alert");
  line.text("style", style_ == AlertStyle::warning    ? "warning"
                      : style_ == AlertStyle::critical ? "critical"
                                                       : "informational");
  if (hasMessage_) line.text("message", message_);
  if (hasInfo_) line.text("info", info_);
  if (hasTitle_) line.text("title", title_);
  for (size_t i = 0; i < buttonCount_; ++i) line.text("button", buttons_[i]);
  line.text("answer", response == kAlertFirstButtonReturn    ? "first"
                       : response == kAlertSecondButtonReturn ? "second"
                       : response == kAlertThirdButtonReturn  ? "third"
                                                              : "other");
  line.note();
  return response;
}

namespace panel_script {

bool queueOpenOk(std::span<const std::string_view> paths) noexcept {
  return queuePaths(gOpen, kModalResponseOK, paths);
}

bool queueOpenCancel() noexcept { return queuePaths(gOpen, kModalResponseCancel, {}); }

// The span points at the parameter itself, which is enough because queuePaths copies the text
// before it returns.
bool queueSaveOk(std::string_view path) noexcept { return queuePaths(gSave, kModalResponseOK, {&path, 1}); }

bool queueSaveCancel() noexcept { return queuePaths(gSave, kModalResponseCancel, {}); }

// Any response value is accepted and handed back as it is; one outside 1000 to 1002 is logged as
// "other".
bool queueAlert(ModalResponse response) noexcept {
  Answer* a = gAlert.pushSlot();
  if (a == nullptr) return false;
  a->response = response;
  gAlert.commit();
  return true;
}

void clear() noexcept {
  gOpen.clear();
  gSave.clear();
  gAlert.clear();
}

}  // namespace panel_script

}  // namespace vorlin::standin
