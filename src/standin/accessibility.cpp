/*
 * Answers accessibility queries from one process-wide record of trust, the frontmost application
 * and its focus texts, which the test setters fill in. Setters and queries meet only in that
 * record, under its mutex, and texts are copied out before the lock is released. An element
 * carries just a pid, compared with the frontmost pid again at every read, so one made earlier
 * finds nothing once another application is frontmost. Layout-changed counts sit in a fixed table
 * that `reset` leaves alone; `resetNotifications` clears it.
 */
#include "standin/accessibility.hpp"

#include <mutex>
#include <new>

namespace vorlin::standin::accessibility {

// An application's element: the process it stands for.
struct Element {
  int32_t pid = 0;
};

namespace {

// Readers answer false for both `missing` and `notString`; only `text` hands out bytes, even when
// they are empty.
enum class Presence : uint8_t { missing, notString, text };

struct FocusText {
  Presence presence = Presence::missing;
  OwnedBytes text;
};

struct State {
  // Not recursive: `setFocusText` expects it held, while `readFocusText` takes it itself and must
  // not be called under it.
  std::mutex lock;
  bool trusted = false;
  uint64_t prompts = 0;
  // 0 means that no application is frontmost; the name is then empty.
  int32_t frontmostPid = 0;
  OwnedBytes frontmostName;
  FocusText windowTitle;
  FocusText selection;
  bool refuseElements = false;
  // Layout-changed counts by element; `stamp` orders the slots by their
  // last post, the oldest slot taken over when all are in use.
  struct Posted {
    // Only a key to compare, never dereferenced, so the element may already be gone. Null marks a
    // free slot.
    const void* element = nullptr;
    uint64_t count = 0;
    uint64_t stamp = 0;
  };
  static constexpr size_t kPostedCapacity = 64;
  Posted posted[kPostedCapacity];
  uint64_t postStamp = 0;
};

// Built once in static storage and never destroyed, so that a thread still
// asking while the process exits finds it.
State& state() noexcept {
  alignas(State) static unsigned char storage[sizeof(State)];
  // The initialisation of a local static runs once even when threads race here, so the placement
  // new happens a single time.
  static State* const s = new (storage) State();
  return *s;
}

// The caller holds the lock. `notString` wins over a text passed with it.
void setFocusText(FocusText& slot, std::optional<std::string_view> text, bool notString) noexcept {
  if (notString) {
    slot.presence = Presence::notString;
    slot.text.clear();
  } else if (!text.has_value()) {
    slot.presence = Presence::missing;
    slot.text.clear();
  } else {
    // Out of memory leaves the attribute missing rather than half set.
    slot.presence = slot.text.assign(*text) ? Presence::text : Presence::missing;
  }
}

// `which` picks the slot to read, so title and selection share the same checks. `out` is left
// untouched when a check fails.
bool readFocusText(const Element* application, FocusText State::*which, OwnedBytes& out) noexcept {
  if (application == nullptr) return false;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // The stand-in knows the focus of the frontmost application alone; an
  // element of any other process finds no focused window or element.
  if (s.frontmostPid == 0 || application->pid != s.frontmostPid) return false;
  const FocusText& f = s.*which;
  if (f.presence != Presence::text) return false;
  return out.assign(f.text.view());
}

}  // namespace

bool isProcessTrusted(bool prompt) noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // The system shows its prompt only to a process not yet trusted.
  if (prompt && !s.trusted) ++s.prompts;
  return s.trusted;
}

bool frontmostApplication(FrontmostApplication& out) noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.frontmostPid == 0) return false;
  // The name goes first, so a failed copy leaves `out.pid` as it was.
  if (!out.name.assign(s.frontmostName.view())) return false;
  out.pid = s.frontmostPid;
  return true;
}

Element* createApplicationElement(int32_t pid) noexcept {
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // With no application frontmost the stored pid is 0, which `pid <= 0` already turns away. The
    // block ends the lock before the allocation.
    if (s.refuseElements || pid <= 0 || pid != s.frontmostPid) return nullptr;
  }
  auto* element = new (std::nothrow) Element();
  if (element != nullptr) element->pid = pid;
  return element;
}

void releaseElement(Element* element) noexcept { delete element; }

bool focusedWindowTitle(const Element* application, OwnedBytes& out) noexcept {
  return readFocusText(application, &State::windowTitle, out);
}

bool focusedSelectedText(const Element* application, OwnedBytes& out) noexcept {
  return readFocusText(application, &State::selection, out);
}

void postLayoutChanged(const void* element) noexcept {
  if (element == nullptr) return;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  State::Posted* slot = nullptr;
  State::Posted* oldest = &s.posted[0];
  // One pass finds both the element's slot and the lowest stamp. Free slots have stamp 0 and so go
  // first; with stamps 1 to 64 in use, a new element takes the slot stamped 1 and gets stamp 65
  // and count 1.
  for (State::Posted& p : s.posted) {
    if (p.element == element) slot = &p;
    if (p.stamp < oldest->stamp) oldest = &p;
  }
  if (slot == nullptr) {
    slot = oldest;
    *slot = State::Posted{element, 0, 0};
  }
  ++slot->count;
  slot->stamp = ++s.postStamp;
}

uint64_t layoutChangedCount(const void* element) noexcept {
  if (element == nullptr) return 0;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  for (const State::Posted& p : s.posted) {
    if (p.element == element) return p.count;
  }
  // Never posted for and pushed out of the table look the same here.
  return 0;
}

void resetNotifications() noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  for (State::Posted& p : s.posted) p = State::Posted{};
  // Goes back together with the slots' stamps, since new posts must always outrank older ones.
  s.postStamp = 0;
}

void setTrusted(bool trusted) noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.trusted = trusted;
}

uint64_t promptCount() noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.prompts;
}

void setFrontmost(int32_t pid, std::string_view name) noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // A name that cannot be stored leaves no application frontmost, rather than a pid with a wrong
  // name.
  if (pid <= 0 || !s.frontmostName.assign(name)) {
    s.frontmostPid = 0;
    s.frontmostName.clear();
    return;
  }
  // The focus texts are not cleared here, so they now count as the new application's.
  s.frontmostPid = pid;
}

void clearFrontmost() noexcept { setFrontmost(0, {}); }

void setFocusedWindowTitle(std::optional<std::string_view> title, bool notString) noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  setFocusText(s.windowTitle, title, notString);
}

void setFocusedSelection(std::optional<std::string_view> selection, bool notString) noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  setFocusText(s.selection, selection, notString);
}

void refuseElements(bool refuse) noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Stops new elements only; those already made can still be read.
  s.refuseElements = refuse;
}

void reset() noexcept {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.trusted = false;
  s.prompts = 0;
  s.frontmostPid = 0;
  s.frontmostName.clear();
  setFocusText(s.windowTitle, std::nullopt, false);
  setFocusText(s.selection, std::nullopt, false);
  s.refuseElements = false;
}

}  // namespace vorlin::standin::accessibility
