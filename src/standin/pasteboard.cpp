/*
 * Typed contents sit in a small fixed table inside one process-wide object. Writes and reads share
 * one lookup by type name, so a type never takes two slots, and text stored under the plain-text
 * type is also passed to the session script.
 */
#include "standin/pasteboard.hpp"

#include "standin/session_script.hpp"

namespace vorlin::standin {

Pasteboard& Pasteboard::general() noexcept {
  static Pasteboard board;
  return board;
}

void Pasteboard::clearContents() noexcept {
  for (Entry& e : entries_) {
    e.type.clear();
    e.data.clear();
    e.used = false;
  }
  // Rises even when the table was already empty; setData leaves it alone.
  ++changeCount_;
}

const Pasteboard::Entry* Pasteboard::find(std::string_view type) const noexcept {
  for (const Entry& e : entries_) {
    // Without the used check, an empty type name could match a cleared slot.
    if (e.used && e.type.view() == type) return &e;
  }
  return nullptr;
}

namespace {
// A script's record shows every text the pasteboard came to hold.
bool noted(std::string_view type, std::span<const uint8_t> bytes, bool stored) noexcept {
  if (stored && type == kPasteboardTypeString) {
    session_script::notePasteboardWrite({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }
  return stored;
}
}  // namespace

bool Pasteboard::setData(std::string_view type, std::span<const uint8_t> bytes) noexcept {
  if (Entry* found = find(type)) return noted(type, bytes, found->data.assign(bytes));
  for (Entry& e : entries_) {
    if (e.used) continue;
    if (!e.type.assign(type)) return false;
    if (!e.data.assign(bytes)) {
      e.type.clear();
      return false;
    }
    // Set last, so a slot whose copies failed stays free for a later call.
    e.used = true;
    return noted(type, bytes, true);
  }
  return false;
}

bool Pasteboard::hasType(std::string_view type) const noexcept { return find(type) != nullptr; }

std::span<const uint8_t> Pasteboard::dataForType(std::string_view type) const noexcept {
  const Entry* e = find(type);
  return e != nullptr ? e->data.bytes() : std::span<const uint8_t>{};
}

}  // namespace vorlin::standin
