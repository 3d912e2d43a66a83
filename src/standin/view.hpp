#pragma once
// A native view inside a window (a container, a control or a GPU surface) as
// the stand-in keeps it. The application's view table holds each view under
// its window id and label, the key the host names views by; the record keeps
// what the host applied to it, so that tests can read it back.
//
// With VORLIN_STANDIN_PRESENT_DIR naming a folder, a GPU surface's presents
// are also written there as PNG files for readers outside the process
// (present_dump below).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "standin/owned_bytes.hpp"
#include "standin/responder.hpp"
#include "standin/window.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::standin {

struct View {
  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View() {
    if (releaseOwner != nullptr) releaseOwner(owner);
  }

  // The object the host built the view as (the state of its view class),
  // released with the record: when the view leaves the table, or with the
  // application. The release must not look at the view table, which may be
  // half rewritten then.
  void* owner = nullptr;
  void (*releaseOwner)(void* owner) = nullptr;

  uint64_t windowId = 0;
  OwnedBytes label;  // also its identifier
  // The number the host built it from (its kind); the stand-in does not
  // interpret it.
  int32_t kind = 0;
  // Null: the window's content view.
  View* superview = nullptr;
  // Larger lies above: a view added to a container goes above all its
  // current subviews.
  uint64_t stackOrder = 0;
  // In the superview's coordinates, origin at the bottom left.
  Rect frame{};
  bool flipped = false;  // containers here are not flipped
  double zPosition = 0;  // of its layer
  bool hidden = false;

  // The view's class decides these when the host builds it.
  bool isControl = false;  // has an enabled state, a target and an action
  bool acceptsFirstResponder = false;
  OwnedBytes accessibilityRole;  // the window system's role name

  bool enabled = true;  // meaningful for controls only
  OwnedBytes accessibilityLabel;
  // The role text the host last applied (free text of the runtime).
  OwnedBytes role;
  // What the view shows: a button's title, a field's placeholder, a label's
  // value; a segmented control's segment labels joined by "|".
  OwnedBytes text;
  uint32_t segmentCount = 0;
  int32_t selectedSegment = -1;  // -1: none
  // The command the host keeps for the view, and whether the view's text was
  // last given explicitly (the host's bookkeeping, recorded here with it).
  OwnedBytes command;
  bool explicitText = false;
  // The outside view the host adopted into this one (attached to it, owned
  // by whoever handed it over), or null.
  View* adoptedSurface = nullptr;
  // The pointer cursor over the view (GPU surfaces): 0 arrow, 1 pointing
  // hand, 2 I-beam, 3 resize left-right.
  int32_t cursor = 0;

  // A GPU surface's bookkeeping by the host, recorded here with it: the
  // number its deferred work and records know it by, and whether a changed
  // frame still waits for the surface to take it.
  uint64_t surfaceSerial = 0;
  bool surfaceGeometryPending = false;

  // What a GPU surface shows: the pixels of its last present (straight
  // RGBA8, rows back to back, top row first), their size and backing
  // scale, the changed area the present named (in the surface's points,
  // from its top left), and how many presents it took.
  uint64_t presentedWidth = 0, presentedHeight = 0;
  double presentedScale = 1;
  OwnedBytes presentedPixels;
  bool presentedHasDirty = false;
  Rect presentedDirty{};
  uint64_t presentCount = 0;
  // What the present dump last wrote of this view: the pixels and their
  // size (empty before its first file).
  OwnedBytes dumpedPixels;
  uint64_t dumpedWidth = 0, dumpedHeight = 0;

  // Keeps a present of `width` × `height` straight RGBA8 pixels (`rgba`
  // holds exactly that many; `dirty` may be null) and counts it, then hands
  // it to the present dump when VORLIN_STANDIN_PRESENT_DIR names a folder.
  // A present of the size already kept with a changed area takes only that
  // area's pixels (snapped outward at `scale`), as the surface shows it.
  // False, keeping what the view held, when the size does not match or
  // memory runs out; the dump never makes it fail.
  [[nodiscard]] bool present(uint64_t width, uint64_t height, double scale, const Rect* dirty,
                             std::span<const uint8_t> rgba) noexcept;

  // The presented pixel at column x, row y into `rgba`; false, leaving it
  // untouched, outside the presented area.
  [[nodiscard]] bool presentedPixel(uint64_t x, uint64_t y, uint8_t (&rgba)[4]) const noexcept {
    if (x >= presentedWidth || y >= presentedHeight) return false;
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(presentedWidth) + static_cast<size_t>(x)) * 4;
    if (at + 4 > presentedPixels.size()) return false;
    const std::span<const uint8_t> bytes = presentedPixels.bytes();
    for (size_t i = 0; i < 4; ++i) rgba[i] = bytes[at + i];
    return true;
  }

  // The parts of the view that views stacked above it cover, in its own
  // coordinates (the host keeps them for web views and GPU surfaces). A view
  // that lets the mouse through them is not hit there: a click goes to the
  // view below.
  static constexpr size_t kCoveredRectCapacity = 64;
  LazyList<Rect, kCoveredRectCapacity> coveredMouseRects;
  bool mouseThroughCovered = false;
  // Whether a point of the view's own coordinates lies in a covered rect:
  // the smaller x and y edges count as inside, the larger as outside.
  [[nodiscard]] bool pointIsCovered(double x, double y) const noexcept {
    for (const Rect& r : coveredMouseRects) {
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    }
    return false;
  }
  // Mouse downs the window delivered to the view.
  uint64_t mouseDowns = 0;
  // The view's event handling (its class's handlers), not owned; null: the
  // view takes no events itself.
  Responder* responder = nullptr;
  // Times the view's cursor rects were invalidated (the window rebuilds
  // them from the responder's resetCursorRects then).
  uint64_t cursorRectInvalidations = 0;

  // A control's target and action: called by a click while set.
  void (*action)(void* target, View& sender) = nullptr;
  void* target = nullptr;

  [[nodiscard]] std::string_view parentLabel() const noexcept {
    return superview != nullptr ? superview->label.view() : std::string_view{};
  }
};

// The presents of GPU surfaces as files: each present whose pixels
// differ from the ones last written for its view becomes
// "<folder>/<label>-<n>.png" (n counts 0, 1, 2… per label, on across the
// views that carry it, so a window opened again never replaces an earlier
// file), the pixels whole as presented, straight RGBA as held. The file is
// written beside its place and renamed over it; when a session record is
// open, a "present" line names it (session_script). A label that cannot
// name a file is skipped, and so is anything that cannot be written: the
// dump is quietly nothing then.
namespace present_dump {

inline constexpr size_t kMaxLabelBytes = 100;
// Labels numbered at most per process; a label past them is not written.
inline constexpr size_t kLabelCapacity = 64;

// The folder VORLIN_STANDIN_PRESENT_DIR names, read once per process;
// empty when it is unset or empty.
[[nodiscard]] std::string_view folderFromEnvironment() noexcept;
// Whether a view label may name a file as it is: 1 to 100 bytes, no "/",
// no "..", no NUL or other control byte (below 0x20, or 0x7F). Other
// labels are skipped rather than rewritten, so that two labels never share
// a file name.
[[nodiscard]] bool labelNamesFile(std::string_view label) noexcept;
// Writes the view's presented pixels into `folder` (which must exist) when
// they differ from the ones last written for it. True when a file was
// written.
bool writeWhenChanged(View& v, std::string_view folder) noexcept;
// Writes a GPU packet the view's surface took as "<folder>/<label>-<n>.vrgp"
// (or the extension given: ".json" for a JSON packet), numbered with the
// label's PNG files. True when a file was written.
bool writePacket(std::string_view label, std::span<const uint8_t> packet, std::string_view folder,
                 std::string_view extension = ".vrgp") noexcept;

// --- test API
// Every label's numbering starts again from 0.
void forgetLabels() noexcept;

}  // namespace present_dump

}  // namespace vorlin::standin
