#pragma once
// The automation snapshot: a read-only picture of the running application
// (windows, views, canvas widgets, status item, media players, recent
// dispatch errors, runtime counters) and its two texts, the snapshot text
// and the accessibility listing. The listing is also the session journal's
// state fingerprint, so its bytes are a contract: any change makes older
// journals fail verification.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/automation/view_info.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::automation::snapshot {

using platform::types::Rect;
using platform::types::WindowSource;
using view_info::ViewInfo;

// Opens the snapshot text and the session journal's header alike.
inline constexpr uint64_t kProtocolFingerprint = 0x096c8aa4730c11ecull;

using platform::types::kMaxTrayItems;
using platform::types::kMaxWindows;
// Views a snapshot lists; any past these are left out. Today every view the
// runtime can hold fits: each window's main web view, and the views and
// child web views of all windows.
inline constexpr size_t kMaxListedViews = 64;
static_assert(kMaxWindows + platform::types::kMaxViews + platform::types::kMaxWebViews <= kMaxListedViews);
inline constexpr size_t kMaxWidgets = 32768;
inline constexpr size_t kMaxContextMenuItems = 16384;  // for the whole snapshot
inline constexpr size_t kMaxErrors = 16;
inline constexpr size_t kFrameProfileStages = 12;

inline constexpr uint64_t kWidgetNodeCapacity = 1024;
inline constexpr uint64_t kWidgetSemanticsCapacity = 1024;
inline constexpr uint64_t kContextMenuItemCapacity = 512;
inline constexpr uint64_t kTextLayoutPlanCapacity = 2048;
inline constexpr uint64_t kTextLayoutLineCapacity = 8192;

// The journal streams the listing through a buffer of this size, so a
// listing of any length is hashed without holding it whole.
inline constexpr size_t kHashBufferBytes = 512;

// Stage names of the frame profile, in profile order.
inline constexpr std::string_view kFrameProfileStageNames[kFrameProfileStages] = {
    "rebuild", "layout", "reconcile", "emit",    "a11y",        "plan",
    "patch",   "encode", "present",   "host_decode", "host_draw", "interval"};

struct AutomationSnapshotWindow {
  uint64_t id = 0;
  std::string_view title{};
  float x = 0, y = 0, width = 0, height = 0;
  bool focused = false;
};

struct AutomationSnapshotMenuItem {
  std::string_view label{};
  bool enabled = true;
  bool separator = false;
};

struct WidgetGrid {
  std::optional<uint64_t> rowIndex{};
  std::optional<uint64_t> columnIndex{};
  std::optional<uint64_t> rowCount{};
  std::optional<uint64_t> columnCount{};
};

struct WidgetListPosition {
  uint32_t index = 0;
  uint32_t count = 0;
};

struct WidgetScroll {
  float offset = 0, viewport = 0, content = 0;
};

struct WidgetVirtualRange {
  uint32_t start = 0, end = 0, first = 0, last = 0, rendered = 0;
};

struct WidgetTextRange {
  uint64_t start = 0, end = 0;
};

struct WidgetStateFlags {
  bool focused = false;
  bool enabled = true;
  bool hovered = false;
  bool pressed = false;
  bool selected = false;
  bool expanded = false;
  bool expandable = false;
  bool required = false;
  bool readOnly = false;
  bool invalid = false;
};

// The eleven accessibility actions an entry offers, in their fixed order.
struct WidgetActionFlags {
  bool focus = false;
  bool press = false;
  bool toggle = false;
  bool increment = false;
  bool decrement = false;
  bool setText = false;
  bool setSelection = false;
  bool select = false;
  bool drag = false;
  bool dropFiles = false;
  bool dismiss = false;
};

// One accessibility entry of a canvas view, seen from outside.
struct AutomationSnapshotWidget {
  uint64_t windowId = 0;
  std::string_view viewLabel{};
  uint64_t widgetId = 0;
  std::string_view role = "none";  // a name of widgetRoleName
  std::string_view name{};
  std::optional<uint64_t> parent{};
  std::span<const AutomationSnapshotMenuItem> contextMenu{};
  std::string_view text{};
  std::string_view placeholder{};
  WidgetGrid grid{};
  std::optional<WidgetTextRange> selection{};
  std::optional<WidgetTextRange> composition{};
  std::optional<WidgetScroll> scroll{};
  float x = 0, y = 0, width = 0, height = 0;  // window coordinates
  std::optional<WidgetVirtualRange> virtualRange{};
  std::optional<WidgetListPosition> listPosition{};
  std::optional<float> value{};
  WidgetStateFlags state{};
  WidgetActionFlags actions{};
};

struct AutomationSnapshotTrayItem {
  std::string_view label{};
  std::string_view command{};
  uint32_t id = 0;
  bool separator = false;
  bool enabled = true;
};

struct AutomationSnapshotTray {
  std::string_view title{};
  std::span<const AutomationSnapshotTrayItem> items{};  // the item count is its length
};

struct AutomationSnapshotAudio {
  uint64_t key = 0;
  bool playing = false;
  bool buffering = false;
  std::string_view source = "local";  // audioSourceName
  uint64_t positionMs = 0;
  uint64_t durationMs = 0;
  uint64_t spectrumEvents = 0;
  uint8_t spectrumBands[32]{};
};

struct AutomationSnapshotVideo {
  uint64_t key = 0;
  uint64_t surface = 0;
  bool playing = false;
  bool buffering = false;
  bool loop = false;
  bool muted = false;
  std::string_view source = "local";  // videoSourceName
  uint64_t positionMs = 0;
  uint64_t durationMs = 0;
  uint64_t width = 0;
  uint64_t height = 0;
};

// One recent dispatch error; the texts borrow the runtime's ring.
struct AutomationSnapshotError {
  uint64_t timestampNs = 0;
  std::string_view name{};
  std::string_view event{};
  std::string_view detail{};
};

struct AutomationFrameProfileStage {
  std::string_view name{};
  uint64_t p50 = 0, p90 = 0, max = 0;  // microseconds
  uint64_t count = 0;
};

// Lists are views into buffers of the runtime record and texts borrow the
// runtime's strings: a snapshot is valid until the next one is built or
// the runtime state it shows changes.
struct AutomationSnapshot {
  std::string_view label{};
  std::span<const AutomationSnapshotWindow> windows{};
  std::span<const ViewInfo> views{};
  std::span<const AutomationSnapshotWidget> widgets{};
  uint64_t frame = 0;
  uint64_t commands = 0;
  uint64_t runtimeUptimeNs = 0;
  uint64_t dispatchErrors = 0;
  uint64_t droppedTraceRecords = 0;
  uint32_t publisherPid = 0;
  bool markupWatch = false;
  std::optional<std::span<const AutomationFrameProfileStage>> frameProfile{};
  uint64_t widgetNodeCapacity = kWidgetNodeCapacity;
  uint64_t widgetSemanticsCapacity = kWidgetSemanticsCapacity;
  uint64_t contextMenuItemCapacity = kContextMenuItemCapacity;
  uint64_t textLayoutPlanCapacity = kTextLayoutPlanCapacity;
  uint64_t textLayoutLineCapacity = kTextLayoutLineCapacity;
  std::optional<AutomationSnapshotTray> tray{};
  std::optional<AutomationSnapshotAudio> audio{};
  std::optional<AutomationSnapshotVideo> video{};
  std::span<const AutomationSnapshotError> errors{};  // oldest first
  std::optional<WindowSource> defaultSource{};
};

// The runtime record's storage for the lists of the latest snapshot; each
// snapshot overwrites the previous one's. The widget and context-menu lists
// (some megabytes) are never initialised, so their pages stay untouched
// until a snapshot lists that many widgets.
struct SnapshotBuffers {
  // Provided, so that value-initialising the record runs the member
  // initialisers alone instead of zeroing the large lists first.
  SnapshotBuffers() noexcept {}

  AutomationSnapshotWindow windows[kMaxWindows]{};
  ViewInfo views[kMaxListedViews]{};
  AutomationSnapshotError errors[kMaxErrors]{};
  AutomationSnapshotTrayItem trayItems[kMaxTrayItems]{};
  AutomationFrameProfileStage frameProfile[kFrameProfileStages]{};
  LazyList<AutomationSnapshotWidget, kMaxWidgets> widgets;
  // Every widget's context menu, back to back.
  LazyList<AutomationSnapshotMenuItem, kMaxContextMenuItems> contextMenuItems;
};

// Role names of widget roles 0 to 25; "none" for any other number.
[[nodiscard]] std::string_view widgetRoleName(uint8_t role) noexcept;
// "local", "cache" or "stream" by the audio player's source kind 0, 1, other.
[[nodiscard]] std::string_view audioSourceName(uint8_t kind) noexcept;
// "local" for video source kind 0, "stream" otherwise.
[[nodiscard]] std::string_view videoSourceName(uint8_t kind) noexcept;

// The buffered byte sink the texts are written through: a chunk is copied
// into the buffer when it fits, else the buffer is drained first (and a
// chunk larger than the whole buffer goes to the drain directly). Without a
// drain the sink is a fixed buffer and a chunk that does not fit fails with
// WriteFailed. The first drain error ends writing; what was written before
// stays in the sink.
class TextSink {
 public:
  using Drain = Status (*)(void* context, std::string_view bytes) noexcept;

  explicit TextSink(std::span<char> buffer) noexcept : buffer_(buffer) {}
  TextSink(std::span<char> buffer, void* context, Drain drain) noexcept
      : buffer_(buffer), context_(context), drain_(drain) {}

  [[nodiscard]] Status write(std::string_view bytes) noexcept {
    // Inline, so that the many short literal pieces of the texts copy with
    // their constant sizes.
    if (bytes.size() <= buffer_.size() - len_) {
      if (!bytes.empty()) std::memcpy(buffer_.data() + len_, bytes.data(), bytes.size());
      len_ += bytes.size();
      return {};
    }
    return writeAfterDrain(bytes);
  }
  // Hands what is buffered to the drain; nothing to do for a fixed buffer.
  [[nodiscard]] Status flush() noexcept;

  // The bytes held in the buffer: for a fixed buffer, the whole text.
  [[nodiscard]] std::string_view buffered() const noexcept { return {buffer_.data(), len_}; }

 private:
  // A chunk that does not fit what is left of the buffer.
  [[nodiscard]] Status writeAfterDrain(std::string_view bytes) noexcept;

  std::span<char> buffer_;
  size_t len_ = 0;
  void* context_ = nullptr;
  Drain drain_ = nullptr;
};

// A drain that feeds the bytes into the streaming wyhash at `context`.
[[nodiscard]] Status drainIntoWyhash(void* context, std::string_view bytes) noexcept;

// The snapshot text: head, frame profile, windows, views, widgets, status
// item, audio, video, errors, default source; one record per line.
[[nodiscard]] Status writeText(const AutomationSnapshot& snapshot, TextSink& sink) noexcept;
[[nodiscard]] inline Status writeSnapshotText(const AutomationSnapshot& snapshot, TextSink& sink) noexcept {
  return writeText(snapshot, sink);
}
// The accessibility listing: "a11y root=@w1 nodes=<n>", then one line per
// window, view and widget. Carries no clock, process or counter value, so
// the same runtime state always gives the same bytes.
[[nodiscard]] Status writeA11yText(const AutomationSnapshot& snapshot, TextSink& sink) noexcept;

// The widget groups shared by both texts, each writing nothing when its
// group does not apply.
[[nodiscard]] Status writeWidgetParent(std::optional<uint64_t> parent, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetTextValue(std::string_view text, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetGrid(const WidgetGrid& grid, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetList(std::optional<WidgetListPosition> list, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetScroll(std::optional<WidgetScroll> scroll, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetVirtualRange(std::optional<WidgetVirtualRange> range, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetState(const WidgetStateFlags& state, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetActions(const WidgetActionFlags& actions, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetTextRanges(std::optional<WidgetTextRange> selection,
                                           std::optional<WidgetTextRange> composition, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetContextMenu(std::span<const AutomationSnapshotMenuItem> items,
                                            TextSink& sink) noexcept;

// Item writers of the bracketed groups: nothing when the flag is clear;
// else "," when an item was already written, the name (grid items add "="
// and the value), and the shared flag is set.
[[nodiscard]] Status writeWidgetGridValue(bool present, std::string_view name, uint64_t value, bool& written,
                                          TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetStateFlag(bool set, std::string_view name, bool& written, TextSink& sink) noexcept;
[[nodiscard]] Status writeWidgetAction(bool set, std::string_view name, bool& written, TextSink& sink) noexcept;

}  // namespace vorlin::automation::snapshot
