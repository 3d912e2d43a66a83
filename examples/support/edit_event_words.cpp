/*
 * Turns the words of one edit line into a text edit event, or into an error text the caller can
 * show. The first word picks the road: key and type build a keyboard event and ask it for its
 * edit, while an event name goes to a switch that checks the payload word by word. Both roads
 * decode text through the hex helper and park the bytes in the caller's storage before the event
 * is built on them. Malformed input comes back as an empty optional from the helpers and as an
 * error from the parsers.
 */
#include "support/edit_event_words.hpp"

#include <charconv>

#include "vorlin/widget/events.hpp"

namespace vorlin::edit_event_words {

namespace ti = text_interaction;

// Splits at the first star, decodes the pairs once, then repeats them: "6162*3" gives "ababab". A
// missing or malformed count refuses the whole word, and a count of 0 gives no bytes.
std::optional<std::string> fromHex(std::string_view hex) {
  uint64_t times = 1;
  if (const size_t star = hex.find('*'); star != std::string_view::npos) {
    const auto n = number(hex.substr(star + 1));
    if (!n) return std::nullopt;
    times = *n;
    hex = hex.substr(0, star);
  }
  if (hex == "-") return std::string();
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string once;
  once.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    const auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    // The end pointer must be checked too: for "4g" from_chars succeeds with 4 and stops at the g.
    if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) return std::nullopt;
    once.push_back(static_cast<char>(v));
  }
  if (times == 1) return once;
  // Dividing the cap avoids the overflow that multiplying size by count could hit. Three bytes may
  // repeat 1048576 / 3 = 349525 times. A count of 1 has already returned, so the cap bounds only
  // repeated text.
  if (!once.empty() && times > kMaxRepeatedHexBytes / once.size()) return std::nullopt;
  std::string out;
  out.reserve(once.size() * times);
  for (uint64_t i = 0; i < times; ++i) out += once;
  return out;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and index before the digit
    // table.
    const auto b = static_cast<uint8_t>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The whole word must be digits: a sign, trailing characters as in "12x", or a value beyond 64
// bits gives nullopt.
std::optional<uint64_t> number(std::string_view s) {
  uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<bool> flag01(std::string_view s) {
  if (s == "0") return false;
  if (s == "1") return true;
  return std::nullopt;
}

namespace {

Parsed keyEvent(const std::vector<std::string_view>& w, std::string& storage) {
  events::WidgetKeyboardEvent key;
  const bool typed = w[0] == "type";
  if (w.size() < 2) return {.event = {}, .error = typed ? "type wants HEX" : "key wants NAME"};
  if (typed) {
    const auto text = fromHex(w[1]);
    if (!text) return {.event = {}, .error = "malformed hex"};
    storage = *text;
    key.text = storage;
    key.phase = 2;
  } else {
    storage = std::string(w[1]);
    key.key = storage;
  }
  for (size_t i = 2; i < w.size(); ++i) {
    // A typed text takes only control and command; shift, option and up fall through to the error.
    if (w[i] == "shift" && !typed) {
      key.shift = true;
    } else if (w[i] == "control") {
      key.control = true;
    } else if (w[i] == "option" && !typed) {
      key.option = true;
    } else if (w[i] == "command") {
      key.command = true;
    } else if (w[i] == "up" && !typed) {
      key.phase = 1;
    } else {
      return {.event = {}, .error = "unknown modifier"};
    }
  }
  return {.event = key.textEditEvent(), .error = {}};
}

Parsed editEvent(ti::TextEditEventKind kind, const std::vector<std::string_view>& w, std::string& storage) {
  using K = ti::TextEditEventKind;
  switch (kind) {
    case K::insert: {
      if (w.size() != 2) return {.event = {}, .error = "insert wants HEX"};
      const auto text = fromHex(w[1]);
      if (!text) return {.event = {}, .error = "malformed hex"};
      storage = *text;
      return {.event = ti::TextEditEvent::insertOf(storage), .error = {}};
    }
    case K::move: {
      if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "extend")) {
        return {.event = {}, .error = "move wants DIRECTION [extend]"};
      }
      const auto direction = ti::textMoveDirectionFromName(w[1]);
      if (!direction) return {.event = {}, .error = "unknown direction"};
      // The check above lets a third word be only "extend", so the word count alone decides the
      // flag.
      return {.event = ti::TextEditEvent::moveOf(*direction, w.size() == 3), .error = {}};
    }
    case K::set_selection: {
      if (w.size() != 4) return {.event = {}, .error = "set_selection wants A F AFF"};
      const auto a = number(w[1]), f = number(w[2]);
      const auto aff = flag01(w[3]);
      if (!a || !f || !aff) return {.event = {}, .error = "malformed number"};
      return {.event = ti::TextEditEvent::selectionOf(*a, *f, *aff), .error = {}};
    }
    case K::set_composition: {
      if (w.size() < 2 || w.size() > 3) return {.event = {}, .error = "set_composition wants HEX [CURSOR]"};
      const auto text = fromHex(w[1]);
      if (!text) return {.event = {}, .error = "malformed hex"};
      // Stays empty when no cursor word is given, which keeps that case distinct from a cursor of
      // 0.
      std::optional<uint64_t> cursor;
      if (w.size() == 3) {
        cursor = number(w[2]);
        if (!cursor) return {.event = {}, .error = "malformed number"};
      }
      storage = *text;
      return {.event = ti::TextEditEvent::compositionOf(storage, cursor), .error = {}};
    }
    default:
      if (w.size() != 1) return {.event = {}, .error = "this event takes no payload"};
      return {.event = ti::TextEditEvent::of(kind), .error = {}};
  }
}

}  // namespace

// Handles the empty list first because both helpers rely on a first word being there.
Parsed parseEditEventWords(const std::vector<std::string_view>& w, std::string& storage) {
  if (w.empty()) return {.event = {}, .error = {}, .unknown = true};
  if (w[0] == "key" || w[0] == "type") return keyEvent(w, storage);
  if (const auto k = ti::textEditEventKindFromName(w[0])) return editEvent(*k, w, storage);
  return {.event = {}, .error = {}, .unknown = true};
}

}  // namespace vorlin::edit_event_words
