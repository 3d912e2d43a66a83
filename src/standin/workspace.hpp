#pragma once
// The system services that act outside the app: the user notification
// centre, the workspace (opening URLs with their default handler, showing
// files in the file viewer) and the shared document controller's recent
// documents. Each call is noted on the call log:
//
//   notification title=T [subtitle=S] [info=I]
//   open-url url=U answer=0|1
//   reveal path=P…              (one path= per selected file)
//   recent-add path=P
//   recent-clear
//
// and kept, so that a test can read it back. Main thread only.
#include <cstddef>
#include <span>
#include <string_view>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

// The path of the file URL made from `path`: a relative path is taken
// relative to the current directory (joined with one '/', not normalised).
// False when the path is empty, the current directory cannot be read or
// memory runs out.
[[nodiscard]] bool fileUrlPath(std::string_view path, OwnedBytes& out) noexcept;

namespace notification_center {

// Delivers at once; an empty subtitle or text is not set.
void deliver(std::string_view title, std::string_view subtitle, std::string_view informativeText) noexcept;

// Test entries: the deliveries so far and the last one's texts.
[[nodiscard]] size_t deliveredCount() noexcept;
[[nodiscard]] std::string_view lastTitle() noexcept;
[[nodiscard]] std::string_view lastSubtitle() noexcept;
[[nodiscard]] std::string_view lastInformativeText() noexcept;

}  // namespace notification_center

namespace workspace {

// Hands the URL to its scheme's default handler; answers what the
// workspace was told to answer (true until a test says otherwise).
[[nodiscard]] bool openUrl(std::string_view url) noexcept;
void setOpenUrlAnswer(bool answer) noexcept;
// Shows the file viewer with these files (file URL paths) selected.
void activateFileViewerSelecting(std::span<const std::string_view> paths) noexcept;

// Test entries.
[[nodiscard]] size_t openedUrlCount() noexcept;
[[nodiscard]] std::string_view lastOpenedUrl() noexcept;
[[nodiscard]] size_t revealCount() noexcept;
[[nodiscard]] std::string_view lastRevealedPath() noexcept;  // the first of the last selection

}  // namespace workspace

namespace document_controller {

// The most recent first; noting a document already listed moves it to the
// front, and the oldest falls off past the capacity.
inline constexpr size_t kMaxRecentDocuments = 10;

void noteNewRecentDocument(std::string_view path) noexcept;
void clearRecentDocuments() noexcept;
[[nodiscard]] size_t recentDocumentCount() noexcept;
[[nodiscard]] std::string_view recentDocument(size_t index) noexcept;

}  // namespace document_controller

}  // namespace vorlin::standin
