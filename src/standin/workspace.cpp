/*
 * Stands in for system services by recording what they were asked to do: each request writes a
 * line to the call log and updates file-level state that tests read back through the small
 * getters. Nothing is shown or opened. The counters go up even when keeping a text fails; the text
 * is then empty. The state has no locking, and the views handed out point into it, so a later
 * request can invalidate them. Turning a path into an absolute one is separate and keeps no state.
 */
#include "standin/workspace.hpp"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <new>

#include "standin/call_log.hpp"

namespace vorlin::standin {

bool fileUrlPath(std::string_view path, OwnedBytes& out) noexcept {
  if (path.empty()) return false;
  if (path.front() == '/') return out.assign(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
  const std::string_view dir(cwd);
  // The root directory already ends in a slash: "/" and "a.txt" give "/a.txt", while "/tmp" and
  // "a.txt" need one more character, 4 + 1 + 5 = 10.
  const size_t slash = dir.ends_with('/') ? 0 : 1;
  // Compared by subtraction, because the sum itself could wrap around and make the buffer too
  // small.
  if (path.size() > SIZE_MAX - dir.size() - slash) return false;
  const size_t total = dir.size() + slash + path.size();
  char* buffer = new (std::nothrow) char[total];
  if (buffer == nullptr) return false;
  size_t n = 0;
  for (const char c : dir) buffer[n++] = c;
  if (slash != 0) buffer[n++] = '/';
  for (const char c : path) buffer[n++] = c;
  const bool ok = out.assign(std::string_view(buffer, n));
  delete[] buffer;
  return ok;
}

namespace notification_center {
namespace {
size_t gCount = 0;
OwnedBytes gTitle, gSubtitle, gInfo;
}  // namespace

void deliver(std::string_view title, std::string_view subtitle, std::string_view informativeText) noexcept {
  ++gCount;
  // A copy that fails leaves the test entry empty; the delivery stands.
  if (!gTitle.assign(title)) gTitle.clear();
  if (!gSubtitle.assign(subtitle)) gSubtitle.clear();
  if (!gInfo.assign(informativeText)) gInfo.clear();
  call_log::LineBuilder line("notification");
  line.text("title", title);
  if (!subtitle.empty()) line.text("subtitle", subtitle);
  if (!informativeText.empty()) line.text("info", informativeText);
  line.note();
}

size_t deliveredCount() noexcept { return gCount; }
std::string_view lastTitle() noexcept { return gTitle.view(); }
std::string_view lastSubtitle() noexcept { return gSubtitle.view(); }
std::string_view lastInformativeText() noexcept { return gInfo.view(); }

}  // namespace notification_center

namespace workspace {
namespace {
bool gAnswer = true;
size_t gOpened = 0;
OwnedBytes gLastUrl;
size_t gRevealed = 0;
OwnedBytes gLastRevealed;
}  // namespace

bool openUrl(std::string_view url) noexcept {
  ++gOpened;
  if (!gLastUrl.assign(url)) gLastUrl.clear();
  call_log::LineBuilder("open-url").text("url", url).number("answer", uint64_t{gAnswer ? 1u : 0u}).note();
  return gAnswer;
}

void setOpenUrlAnswer(bool answer) noexcept { gAnswer = answer; }

void activateFileViewerSelecting(std::span<const std::string_view> paths) noexcept {
  ++gRevealed;
  // All paths go to the log, but just the first is kept; an empty selection keeps an empty text.
  if (!gLastRevealed.assign(paths.empty() ? std::string_view{} : paths.front())) gLastRevealed.clear();
  call_log::LineBuilder line("reveal");
  for (const std::string_view p : paths) line.text("path", p);
  line.note();
}

size_t openedUrlCount() noexcept { return gOpened; }
std::string_view lastOpenedUrl() noexcept { return gLastUrl.view(); }
size_t revealCount() noexcept { return gRevealed; }
std::string_view lastRevealedPath() noexcept { return gLastRevealed.view(); }

}  // namespace workspace

namespace document_controller {
namespace {
OwnedBytes gRecent[kMaxRecentDocuments];
size_t gCount = 0;
}  // namespace

void noteNewRecentDocument(std::string_view path) noexcept {
  call_log::LineBuilder("recent-add").text("path", path).note();
  // Filled before the list changes, so a failure leaves the list as it was, though the log line is
  // already written. The path may also be a view into the list, and it is not read once entries
  // start to move.
  OwnedBytes entry;
  if (!entry.assign(path)) return;
  // Where the entry goes in: its old place when listed, else past the end
  // (the oldest drops when the list is full).
  size_t at = gCount < kMaxRecentDocuments ? gCount : kMaxRecentDocuments - 1;
  for (size_t i = 0; i < gCount; ++i) {
    if (gRecent[i].view() == path) {
      at = i;
      break;
    }
  }
  // True just for a new path with room left. In a full list at is at most 9 while the count is 10,
  // so the count stays.
  if (at == gCount) ++gCount;
  // From the back, so that no entry is overwritten before it has moved. Noting C in A, B, C starts
  // at 2 and gives C, A, B; entries behind the old place stay put.
  for (size_t i = at; i > 0; --i) gRecent[i] = static_cast<OwnedBytes&&>(gRecent[i - 1]);
  gRecent[0] = static_cast<OwnedBytes&&>(entry);
}

void clearRecentDocuments() noexcept {
  call_log::LineBuilder("recent-clear").note();
  for (size_t i = 0; i < gCount; ++i) gRecent[i].clear();
  gCount = 0;
}

size_t recentDocumentCount() noexcept { return gCount; }
std::string_view recentDocument(size_t index) noexcept {
  return index < gCount ? gRecent[index].view() : std::string_view{};
}

}  // namespace document_controller

}  // namespace vorlin::standin
