#pragma once
// Modal open and save panels and alerts. Nothing is drawn: each run answers
// the next scripted answer of its kind (panel_script), or Cancel when none
// is queued (an alert: the stop answer, which is none of its buttons), and
// notes its settings and answer on the call log:
//
//   open-panel [title=T] [dir=D] types=T1,T2|any files=0|1 dirs=0|1 multiple=0|1 answer=ok|cancel
//   save-panel [title=T] [dir=D] [name=N] types=…|any answer=ok|cancel
//   alert style=informational|warning|critical [message=M] [info=I] [title=T] button=B… answer=first|second|third|other
//
// A text appears only when it was set. Panels and alerts live for one call
// and keep views of the texts they are given, which must outlive them.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

// What a modal run answers, numbered as the window system numbers them.
using ModalResponse = int64_t;
inline constexpr ModalResponse kModalResponseCancel = 0;
inline constexpr ModalResponse kModalResponseOK = 1;
inline constexpr ModalResponse kModalResponseStop = -1000;
inline constexpr ModalResponse kAlertFirstButtonReturn = 1000;
inline constexpr ModalResponse kAlertSecondButtonReturn = 1001;
inline constexpr ModalResponse kAlertThirdButtonReturn = 1002;

// The uniform type of a filename extension (ASCII case ignored), or the
// empty view when the extension has no known type. The extension is taken
// as it is: ".png" or "*" name no type.
[[nodiscard]] std::string_view uniformTypeForExtension(std::string_view extension) noexcept;

inline constexpr size_t kMaxAllowedTypes = 64;
// Paths one scripted open answer chooses.
inline constexpr size_t kMaxChosenPaths = 32;

// What open and save panels share.
class PanelSettings {
 public:
  void setTitle(std::string_view title) noexcept {
    title_ = title;
    hasTitle_ = true;
  }
  // The folder shown first, as the path of its file URL.
  void setDirectory(std::string_view path) noexcept {
    directory_ = path;
    hasDirectory_ = true;
  }
  // Only files of these types can be chosen; views of names that live as
  // long as the process (those of uniformTypeForExtension). More than
  // kMaxAllowedTypes keeps the first ones. None: every file.
  void setAllowedContentTypes(std::span<const std::string_view> types) noexcept;
  [[nodiscard]] size_t allowedTypeCount() const noexcept { return typeCount_; }
  [[nodiscard]] std::string_view allowedType(size_t i) const noexcept {
    return i < typeCount_ ? types_[i] : std::string_view{};
  }

 protected:
  std::string_view title_{};
  std::string_view directory_{};
  bool hasTitle_ = false;
  bool hasDirectory_ = false;
  std::string_view types_[kMaxAllowedTypes]{};
  size_t typeCount_ = 0;
};

class OpenPanel : public PanelSettings {
 public:
  void setCanChooseFiles(bool on) noexcept { files_ = on; }
  void setCanChooseDirectories(bool on) noexcept { directories_ = on; }
  void setAllowsMultipleSelection(bool on) noexcept { multiple_ = on; }
  [[nodiscard]] ModalResponse runModal() noexcept;
  // After OK: the chosen entries' paths, in the order they were chosen.
  [[nodiscard]] size_t urlCount() const noexcept { return count_; }
  [[nodiscard]] std::string_view urlPath(size_t i) const noexcept {
    return i < count_ ? paths_[i].view() : std::string_view{};
  }

 private:
  bool files_ = true;
  bool directories_ = false;
  bool multiple_ = false;
  OwnedBytes paths_[kMaxChosenPaths];
  size_t count_ = 0;
};

class SavePanel : public PanelSettings {
 public:
  void setNameFieldValue(std::string_view name) noexcept {
    name_ = name;
    hasName_ = true;
  }
  [[nodiscard]] ModalResponse runModal() noexcept;
  // After OK: the chosen path.
  [[nodiscard]] std::string_view path() const noexcept { return path_.view(); }

 private:
  std::string_view name_{};
  bool hasName_ = false;
  OwnedBytes path_;
};

enum class AlertStyle : uint8_t { warning = 0, informational = 1, critical = 2 };

class Alert {
 public:
  static constexpr size_t kMaxButtons = 8;

  void setAlertStyle(AlertStyle style) noexcept { style_ = style; }
  void setMessageText(std::string_view text) noexcept {
    message_ = text;
    hasMessage_ = true;
  }
  void setInformativeText(std::string_view text) noexcept {
    info_ = text;
    hasInfo_ = true;
  }
  // The alert window's own title.
  void setWindowTitle(std::string_view title) noexcept {
    title_ = title;
    hasTitle_ = true;
  }
  // Buttons past kMaxButtons are not added.
  void addButtonWithTitle(std::string_view title) noexcept {
    if (buttonCount_ < kMaxButtons) buttons_[buttonCount_++] = title;
  }
  [[nodiscard]] ModalResponse runModal() noexcept;

 private:
  AlertStyle style_ = AlertStyle::warning;
  std::string_view message_{}, info_{}, title_{};
  bool hasMessage_ = false, hasInfo_ = false, hasTitle_ = false;
  std::string_view buttons_[kMaxButtons]{};
  size_t buttonCount_ = 0;
};

// The answers the next runs give, first in first out per kind; also what a
// test or script uses to stand in for the user.
namespace panel_script {

inline constexpr size_t kMaxAnswers = 16;

// OK with these paths (at most kMaxChosenPaths); false when the queue is
// full, there are too many paths or memory runs out.
[[nodiscard]] bool queueOpenOk(std::span<const std::string_view> paths) noexcept;
[[nodiscard]] bool queueOpenCancel() noexcept;
[[nodiscard]] bool queueSaveOk(std::string_view path) noexcept;
[[nodiscard]] bool queueSaveCancel() noexcept;
// The alert's answer: kAlertFirstButtonReturn…, or kModalResponseStop.
[[nodiscard]] bool queueAlert(ModalResponse response) noexcept;
// Drops every queued answer.
void clear() noexcept;

}  // namespace panel_script

}  // namespace vorlin::standin
