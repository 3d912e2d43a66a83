/*
 * Turns the JSON text of an element tree into nodes made by a `ui::Ui` builder, or into one
 * refusal that gives the key path, a reason and a byte offset. readTree parses the text whole; a
 * TreeReader then walks the parsed values while an EntryScan moves through the same text in step,
 * which is how each value gets its offset. Options are looked up by name in a table of small
 * readers. A reader that refuses fills the shared refusal and answers false, which ends the walk.
 * Failed scratch allocations are marked on the builder instead, so callers have two outcomes to
 * look at.
 */
#include "wrenly/main/view_tree_json.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>

#include "vorlin/root/json.hpp"
#include "vorlin/root/json_reader.hpp"
#include "vorlin/widget/tokens_fields.hpp"
#include "wrenly/main/input_msgs.hpp"

namespace wrenly::main::view_tree {

namespace {

namespace json = vorlin::json;
namespace ui = vorlin::ui;
using vorlin::Color;
using vorlin::Line;
using vorlin::LineBuilder;
using vorlin::TextSpan;
using vorlin::WidgetKind;
using vorlin::WidgetRole;
using vorlin::ui::WidgetKey;
using Node = ui::ElementNode<Msg>;
using Options = ui::ElementOptions<Msg>;
using MenuItem = ui::ElementMenuItem<Msg>;

// --- The functions a file binds by case: one of each kind per tag.

using ValueFn = Msg (*)(float value) noexcept;
using LinkFn = Msg (*)(std::string_view link) noexcept;
using ScrollFn = std::optional<Msg> (*)(const ui::ScrollMetrics& metrics) noexcept;
using RecordFn = std::optional<Msg> (*)(const ui::HandlerInput& input) noexcept;

// A plain function pointer cannot carry a tag with it, so the tag is a template parameter and each
// tag gets its own set of functions with fixed addresses.
template <MsgTag Tag>
struct TagFunctions {
  static Msg value(float v) noexcept {
    Msg m = Msg::of(Tag);
    m.value = v;
    return m;
  }
  static Msg link(std::string_view link) noexcept {
    Msg m = Msg::of(Tag);
    m.bytes = link;
    return m;
  }
  // The case, whatever the scroll or the pointer or key record.
  static std::optional<Msg> scroll(const ui::ScrollMetrics&) noexcept { return Msg::of(Tag); }
  static std::optional<Msg> record(const ui::HandlerInput&) noexcept { return Msg::of(Tag); }
};

// The functions of one tag. An option picks its column by pointer to member, as `function` below
// does.
struct FunctionRow {
  ValueFn value;
  LinkFn link;
  ScrollFn scroll;
  RecordFn record;
};

// Expands to one row per name in WRENLY_MSG_TAGS; the comma at the end lets the rows follow each
// other in the initialiser.
#define WRENLY_VIEW_TREE_FUNCTIONS(name)                                             \
  FunctionRow{&TagFunctions<MsgTag::name>::value, &TagFunctions<MsgTag::name>::link, \
              &TagFunctions<MsgTag::name>::scroll, &TagFunctions<MsgTag::name>::record},
// Indexed by the number of a MsgTag, so the rows have to stand in the order of the enum's values.
constexpr FunctionRow kFunctions[] = {WRENLY_MSG_TAGS(WRENLY_VIEW_TREE_FUNCTIONS)};
#undef WRENLY_VIEW_TREE_FUNCTIONS
// Compares the counts only; that row i belongs to tag i rests on the order of WRENLY_MSG_TAGS.
static_assert(std::size(kFunctions) == kMsgTagCount);

// Tries the tag values 0 to kMsgTagCount - 1 one by one, so the tags must be numbered without gaps
// from 0. The comparison is exact, including upper and lower case.
std::optional<MsgTag> tagFromName(std::string_view name) noexcept {
  for (size_t i = 0; i < kMsgTagCount; ++i) {
    if (msgTagName(static_cast<MsgTag>(i)) == name) return static_cast<MsgTag>(i);
  }
  return std::nullopt;
}

// --- Where values are in the text.

// A parsed value and the byte it starts at.
struct Located {
  json::Value value;
  size_t at = 0;
};

// The entries of an array or object, found in the text beside the parsed
// values (which keep no offsets). The text was parsed whole before, so it
// is JSON; the scan stops at its end all the same.
class EntryScan {
 public:
  // `containerAt` is the offset of the opening bracket itself, so the scan starts one byte after
  // it. With "[1, 2]" at offset 0 the first next() answers 1 and stops at the comma; the second
  // passes the comma and the blank and answers 4.
  EntryScan(std::string_view text, size_t containerAt) noexcept : text_(text), at_(containerAt + 1) {}

  // The next entry's key (objects only) and value.
  void next(bool object, size_t& keyAt, size_t& valueAt) noexcept {
    blanks();
    // A comma stands before each entry but the first, so one optional skip serves both cases.
    if (at_ < text_.size() && text_[at_] == ',') ++at_;
    blanks();
    // In an array there is no key, and this ends up equal to `valueAt`.
    keyAt = at_;
    if (object) {
      (void)vorlin::root::skipValueSpan(text_, at_);
      blanks();
      if (at_ < text_.size() && text_[at_] == ':') ++at_;
      blanks();
    }
    // Noted before the value is skipped. The skip passes a nested array or object as a whole; its
    // own entries are found by another EntryScan started at this offset.
    valueAt = at_;
    (void)vorlin::root::skipValueSpan(text_, at_);
  }

 private:
  void blanks() noexcept {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  std::string_view text_;
  size_t at_;
};

// The key of the value being read, "children[1].opts.on_press"; cut at
// its end when it does not fit.
class KeyPath {
 public:
  [[nodiscard]] std::string_view view() const noexcept { return {bytes_, size_}; }
  [[nodiscard]] size_t size() const noexcept { return size_; }
  // Only shortens the path: the bytes stay where they are and the next put writes over them.
  void restore(size_t size) noexcept { size_ = size; }
  void name(std::string_view n) noexcept {
    // No dot at the start, so "children", index 1 and "opts" give "children[1].opts".
    if (size_ != 0) put(".");
    put(n);
  }
  void index(size_t i) noexcept {
    // Enough for any size_t of 64 bits: 20 digits and two brackets are 22 characters.
    Line<24> digits;
    digits.ch('[').dec(i).ch(']');
    put(digits.view());
  }

 private:
  void put(std::string_view s) noexcept {
    for (const char c : s) {
      // What does not fit is dropped and `size_` stays at the capacity, so restoring an earlier
      // size still works after a cut.
      if (size_ < sizeof bytes_) bytes_[size_++] = c;
    }
  }
  // Left uninitialised; only the first `size_` bytes are ever read.
  char bytes_[1024];
  size_t size_ = 0;
};

// Keeps the path as it is when it ends.
class PathScope {
 public:
  // Create it before adding a name or an index, since it remembers the size at this point. Early
  // returns then drop the added part too. A refusal made inside the scope keeps the full path,
  // because refuseWith copies it out at once.
  explicit PathScope(KeyPath& path) noexcept : path_(path), size_(path.size()) {}
  ~PathScope() { path_.restore(size_); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  KeyPath& path_;
  size_t size_;
};

// A name a file may use in place of a number, for `named`.
struct NamedValue {
  std::string_view name;
  uint8_t value;
};

struct ActionName {
  std::string_view name;
  // A pointer to member, so `actions` can set the right flag from the table without a branch per
  // name.
  uint8_t vorlin::WidgetSemanticActionFlags::*member;
};
constexpr ActionName kActions[] = {
    {"focus", &vorlin::WidgetSemanticActionFlags::focus},
    {"press", &vorlin::WidgetSemanticActionFlags::press},
    {"toggle", &vorlin::WidgetSemanticActionFlags::toggle},
    {"increment", &vorlin::WidgetSemanticActionFlags::increment},
    {"decrement", &vorlin::WidgetSemanticActionFlags::decrement},
    {"set_text", &vorlin::WidgetSemanticActionFlags::setText},
    {"set_selection", &vorlin::WidgetSemanticActionFlags::setSelection},
    {"select", &vorlin::WidgetSemanticActionFlags::select},
    {"drag", &vorlin::WidgetSemanticActionFlags::drag},
    {"drop_files", &vorlin::WidgetSemanticActionFlags::dropFiles},
    {"dismiss", &vorlin::WidgetSemanticActionFlags::dismiss},
};

// The explicit colours by name.
struct ColourName {
  std::string_view name;
  std::optional<Color> ui::WidgetStyle::*member;
};
constexpr ColourName kColours[] = {
    {"background", &ui::WidgetStyle::background}, {"foreground", &ui::WidgetStyle::foreground},
    {"accent", &ui::WidgetStyle::accent},         {"accent_text", &ui::WidgetStyle::accentText},
    {"border", &ui::WidgetStyle::border},         {"focus_ring", &ui::WidgetStyle::focusRing},
};

// Appends one hex digit to `out`: from 0, "1F" gives 1, then 1 * 16 + 15 = 31. Eight digits fill
// the 32 bits; a ninth would push the first one out. Any other character answers false and leaves
// `out` as it was.
bool hexDigit(char c, uint32_t& out) noexcept {
  if (c >= '0' && c <= '9') {
    out = out * 16 + uint32_t(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    out = out * 16 + uint32_t(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    out = out * 16 + uint32_t(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

// Reads one tree in one pass. `path_` names the value being read and is kept by PathScope objects;
// the first refusal is passed up through each caller, so later code does not overwrite it.
class TreeReader {
 public:
  // `text` must be the very text the values were parsed from, or the offsets would not match. It,
  // the builder and the arena are only referred to and must outlive the reader.
  TreeReader(std::string_view text, ui::Ui& builder, ui::Arena& scratch) noexcept
      : text_(text), builder_(builder), scratch_(scratch) {}

  // Has meaning only after a read has answered false.
  Refusal refusal{};

  // --- Refusals: each answers false, for the caller to pass on.

  bool refuse(size_t at, std::string_view reason) noexcept { return refuseWith(at, reason, nullptr); }
  // Passes a pointer so that an empty `quoted` is still quoted, unlike the overload above, which
  // quotes nothing.
  bool refuse(size_t at, std::string_view reason, std::string_view quoted) noexcept {
    return refuseWith(at, reason, &quoted);
  }

  // --- Walks.

  // `each(name, keyAt, value)` for every member of an object, refusing a
  // key given twice.
  template <class F>
  bool members(const Located& object, F each) noexcept {
    if (object.value.kind() != json::Kind::object) return refuse(object.at, "expected an object");
    EntryScan scan(text_, object.at);
    for (size_t i = 0; i < object.value.size(); ++i) {
      // The i-th member is paired with the i-th entry of the scan, so the parsed members have to
      // be in text order.
      const json::Value::Member m = *object.value.memberAt(i);
      size_t keyAt = 0, valueAt = 0;
      // Called exactly once per member, before anything can refuse: the refusal below needs
      // `keyAt`, and a missed call would shift all later offsets.
      scan.next(true, keyAt, valueAt);
      // Compares with the earlier members only, so of two equal keys the second is refused, at its
      // own place. By then `each` has already run for the first. The work grows with the square of
      // the member count.
      for (size_t j = 0; j < i; ++j) {
        if (object.value.memberAt(j)->name == m.name) {
          PathScope scope(path_);
          path_.name(m.name);
          return refuse(keyAt, "given twice");
        }
      }
      // Holds while `each` runs, so refusals made deeper down carry this name in their path.
      PathScope scope(path_);
      path_.name(m.name);
      if (!each(m.name, keyAt, Located{m.value, valueAt})) return false;
    }
    return true;
  }

  // `each(index, value)` for every element of an array.
  template <class F>
  bool elements(const Located& array, F each) noexcept {
    if (array.value.kind() != json::Kind::array) return refuse(array.at, "expected an array");
    EntryScan scan(text_, array.at);
    for (size_t i = 0; i < array.value.size(); ++i) {
      size_t keyAt = 0, valueAt = 0;
      // One step of the scan per element, as in `members`, to keep values and offsets paired.
      scan.next(false, keyAt, valueAt);
      PathScope scope(path_);
      path_.index(i);
      if (!each(i, Located{*array.value.at(i), valueAt})) return false;
    }
    return true;
  }

  // --- Scalars.

  bool flag(const Located& v, bool& out) noexcept {
    if (v.value.kind() != json::Kind::boolean) return refuse(v.at, "expected true or false");
    out = v.value.asBool();
    return true;
  }
  // Reads into a plain bool first, so a refusal leaves the optional as it was, and a file's false
  // stays distinct from an option that was not given.
  bool flag(const Located& v, std::optional<bool>& out) noexcept {
    bool b = false;
    if (!flag(v, b)) return false;
    out = b;
    return true;
  }
  bool text(const Located& v, std::string_view& out) noexcept {
    if (v.value.kind() != json::Kind::string) return refuse(v.at, "expected a string");
    // Stores a view of the parsed string and copies nothing, so the parsed values must stay alive
    // as long as the view is used.
    out = v.value.asString();
    return true;
  }
  // Any number a float holds (a tiny one rounds to 0).
  bool number(const Located& v, float& out) noexcept {
    if (v.value.kind() != json::Kind::number) return refuse(v.at, "expected a number");
    const double d = v.value.asDouble();
    // Tested before the cast, since converting a double beyond the float's range is undefined.
    // Written as a negation so that a NaN is refused too. 1e39 is refused; 1e-50 passes and
    // becomes 0.
    if (!(std::fabs(d) <= double(FLT_MAX))) return refuse(v.at, "out of range for a float");
    out = static_cast<float>(d);
    return true;
  }
  bool number(const Located& v, std::optional<float>& out) noexcept {
    float f = 0;
    if (!number(v, f)) return false;
    out = f;
    return true;
  }
  bool floats(const Located& v, std::span<float> out) noexcept {
    // The length must match exactly because each element is written to `out[i]`: a longer array
    // would write past the end, a shorter one would leave floats unset.
    if (v.value.kind() != json::Kind::array || v.value.size() != out.size()) {
      // A local buffer is enough, since `refuse` copies the reason into the refusal before
      // returning.
      Line<64> reason;
      reason.text("expected an array of ").dec(out.size()).text(" numbers");
      return refuse(v.at, reason.view());
    }
    return elements(v, [&](size_t i, const Located& e) noexcept { return number(e, out[i]); });
  }
  // An integer from 0 to `max`, written without fraction or exponent.
  bool integer(const Located& v, uint64_t max, uint64_t& out) noexcept {
    // The spelling is checked first, so the two messages stay apart: 1.0 and 1e3 are "expected an
    // integer", while -1 or a number of thirty digits is whole but "out of range".
    if (v.value.kind() != json::Kind::number || !writtenWhole(v.at)) return refuse(v.at, "expected an integer");
    if (!v.value.isUint64() || v.value.asUint64() > max) {
      Line<64> reason;
      reason.text("out of range (0 to ").dec(max).ch(')');
      return refuse(v.at, reason.view());
    }
    out = v.value.asUint64();
    return true;
  }
  // A `max` given by the caller must not exceed what T holds, since the value is cast to T after
  // the check against it. The default is the largest T.
  template <class T>
  bool integer(const Located& v, T& out, uint64_t max = std::numeric_limits<T>::max()) noexcept {
    uint64_t u = 0;
    // The template itself could also accept these arguments; C++ prefers the non-template
    // overload, so this is the range check above and no recursion.
    if (!integer(v, max, u)) return false;
    out = static_cast<T>(u);
    return true;
  }
  // Accepts the full range of T, and leaves the optional as it was on a refusal.
  template <class T>
  bool integer(const Located& v, std::optional<T>& out) noexcept {
    T t{};
    if (!integer(v, t)) return false;
    out = t;
    return true;
  }
  // A number up to `max`, or one of the names.
  bool named(const Located& v, std::span<const NamedValue> names, uint8_t max, uint8_t& out) noexcept {
    if (v.value.kind() == json::Kind::string) {
      for (const NamedValue& n : names) {
        if (n.name == v.value.asString()) {
          out = n.value;
          return true;
        }
      }
      // An unknown string is refused here and never tried as a number, so "2" in quotes is not the
      // same as 2.
      return refuse(v.at, "unknown name", v.value.asString());
    }
    if (v.value.kind() != json::Kind::number) return refuse(v.at, "expected a number or a name");
    return integer(v, out, max);
  }

  // --- Messages and functions.

  bool message(const Located& v, std::optional<Msg>& out) noexcept {
    std::string_view s;
    if (!text(v, s)) return false;
    // Without a colon `find` answers npos and `substr` takes the whole string. The name is looked
    // up on its own first because msgFromText answers nullopt both for an unknown case and for a
    // bad index, and the two get different reasons here.
    const std::optional<MsgTag> tag = tagFromName(s.substr(0, s.find(':')));
    if (!tag) return refuse(v.at, "unknown case", s.substr(0, s.find(':')));
    const std::optional<Msg> m = msgFromText(s);
    if (!m) return refuse(v.at, "bad index in", s);
    out = *m;
    return true;
  }
  // A case without index, for a function.
  bool functionCase(const Located& v, MsgTag& out) noexcept {
    std::string_view s;
    if (!text(v, s)) return false;
    const std::optional<MsgTag> tag = tagFromName(s);
    if (tag) {
      out = *tag;
      return true;
    }
    // The lookup has failed by now; this second one only chooses the clearer reason for a known
    // case written with an index, such as "name:3".
    if (s.find(':') != std::string_view::npos && tagFromName(s.substr(0, s.find(':')))) {
      return refuse(v.at, "a function takes a case without index, not", s);
    }
    return refuse(v.at, "unknown case", s);
  }
  // `kind` chooses the column of the table. Fn is deduced from both the column and `out`, so an
  // option bound to a column of another function type does not compile.
  template <class Fn>
  bool function(const Located& v, Fn FunctionRow::*kind, Fn& out) noexcept {
    MsgTag tag{};
    if (!functionCase(v, tag)) return false;
    out = kFunctions[static_cast<size_t>(tag)].*kind;
    return true;
  }
  // Input functions are not in kFunctions: inputMsgFor finds them by the case's name and answers
  // null for a case that has none.
  bool input(const Located& v, InputMsgFn& out) noexcept {
    MsgTag tag{};
    if (!functionCase(v, tag)) return false;
    out = inputMsgFor(msgTagName(tag));
    if (out == nullptr) return refuse(v.at, "no text binding for", msgTagName(tag));
    return true;
  }

  // --- Composite options.

  bool key(const Located& v, std::optional<WidgetKey>& out) noexcept {
    // Exactly one member, so the lambda below runs once and a later kind cannot replace an earlier
    // one.
    if (v.value.kind() != json::Kind::object || v.value.size() != 1) {
      return refuse(v.at, R"(expected {"index": n}, {"int": n} or {"string": s})");
    }
    return members(v, [&](std::string_view name, size_t keyAt, const Located& k) noexcept {
      if (name == "index") {
        uint64_t i = 0;
        if (!integer(k, std::numeric_limits<uint64_t>::max(), i)) return false;
        out = WidgetKey::ofIndex(i);
      } else if (name == "int") {
        // Tested here and not with `integer`, which starts at 0: this kind of key may be negative.
        if (k.value.kind() != json::Kind::number || !writtenWhole(k.at)) return refuse(k.at, "expected an integer");
        if (!k.value.isInt64()) return refuse(k.at, "out of range for a 64-bit integer");
        out = WidgetKey::ofInteger(k.value.asInt64());
      } else if (name == "string") {
        std::string_view s;
        if (!text(k, s)) return false;
        out = WidgetKey::ofString(s);
      } else {
        return refuse(keyAt, R"(unknown key kind (index, int or string))");
      }
      return true;
    });
  }
  // A colour token by name or id.
  bool colorToken(const Located& v, ui::ColorTokenChoice& out) noexcept {
    if (v.value.kind() == json::Kind::string) {
      const auto id = vorlin::tokens::colorTokenFromName(v.value.asString());
      if (!id) return refuse(v.at, "unknown colour token", v.value.asString());
      out = {*id, true};
      return true;
    }
    if (v.value.kind() != json::Kind::number) return refuse(v.at, "expected a colour token name or id");
    uint8_t id = 0;
    // The ids run from 0, so the last one accepted is the count less one.
    if (!integer(v, id, vorlin::tokens::kColorTokenCount - 1)) return false;
    out = {id, true};
    return true;
  }
  // "#RRGGBB" or "#RRGGBBAA".
  bool colour(const Located& v, std::optional<Color>& out) noexcept {
    std::string_view s;
    if (!text(v, s)) return false;
    uint32_t value = 0;
    // The length is tested before `s[0]`, so an empty string is refused without being indexed. It
    // also limits the digits to 6 or 8, which is what `value` can hold.
    bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#';
    for (size_t i = 1; ok && i < s.size(); ++i) ok = hexDigit(s[i], value);
    if (!ok) return refuse(v.at, "expected #RRGGBB or #RRGGBBAA, not", s);
    // Six digits are moved up to make room for an opaque alpha, so both forms share one layout.
    // "#FF8000" becomes 0xFF8000FF, which gives red 1, green 128 / 255 (about 0.5), blue 0 and
    // alpha 1.
    if (s.size() == 7) value = (value << 8) | 0xFF;
    const auto channel = [value](int shift) noexcept { return float((value >> shift) & 0xFF) / 255.0f; };
    out = Color{channel(24), channel(16), channel(8), channel(0)};
    return true;
  }
  bool styleColours(const Located& v, ui::WidgetStyle& out) noexcept {
    return members(v, [&](std::string_view name, size_t keyAt, const Located& c) noexcept {
      // The one member that is a number; the others are looked up among the colours.
      if (name == "radius") return number(c, out.radius);
      for (const ColourName& colourName : kColours) {
        if (colourName.name == name) return colour(c, out.*colourName.member);
      }
      return refuse(keyAt, "unknown colour");
    });
  }
  bool role(const Located& v, WidgetRole& out) noexcept {
    std::string_view s;
    if (!text(v, s)) return false;
    for (size_t i = 0; i < vorlin::kWidgetRoleCount; ++i) {
      if (vorlin::widgetRoleName(static_cast<WidgetRole>(i)) == s) {
        out = static_cast<WidgetRole>(i);
        return true;
      }
    }
    return refuse(v.at, "unknown role", s);
  }
  bool actions(const Located& v, vorlin::WidgetSemanticActionFlags& out) noexcept {
    return elements(v, [&](size_t, const Located& a) noexcept {
      std::string_view s;
      if (!text(a, s)) return false;
      for (const ActionName& action : kActions) {
        if (action.name == s) {
          // Flags are only ever set: naming an action twice changes nothing, and an action left
          // out keeps the value it had.
          out.*action.member = 1;
          return true;
        }
      }
      return refuse(a.at, "unknown action", s);
    });
  }
  bool contextMenu(const Located& v, Options& o) noexcept {
    // Checked before the allocation, which takes its count from the array's size.
    if (v.value.kind() != json::Kind::array) return refuse(v.at, "expected an array");
    MenuItem* items = scratchArray<MenuItem>(v.value.size());
    // Running out of memory is not a fault of the file: scratchArray has marked the builder, so no
    // refusal is made and reading goes on without the menu. Its entries are then not checked.
    if (v.value.size() != 0 && items == nullptr) return true;
    const bool read = elements(v, [&](size_t i, const Located& e) noexcept {
      // The arena hands out raw bytes, so each item is constructed before its members are read.
      // Keys that are not given keep MenuItem's defaults.
      MenuItem& item = *new (items + i) MenuItem();
      return members(e, [&](std::string_view name, size_t keyAt, const Located& m) noexcept {
        if (name == "label") return text(m, item.label);
        if (name == "msg") return message(m, item.msg);
        if (name == "enabled") return flag(m, item.enabled);
        if (name == "separator") return flag(m, item.separator);
        return refuse(keyAt, "unknown key (label, msg, enabled, separator)");
      });
    });
    // Set even when an entry was refused, with items after it not yet constructed. That is why the
    // false answer matters: `element` then returns without using the options.
    o.contextMenu = {items, v.value.size()};
    return read;
  }

  // --- Elements.

  bool element(const Located& v, size_t depth, Node& out) noexcept;

 private:
  bool refuseWith(size_t at, std::string_view reason, const std::string_view* quoted) noexcept {
    LineBuilder line(refusal.bytes, sizeof refusal.bytes);
    // Builds a line such as "children[1].opts.gap: expected a number". An empty path means the
    // outermost value, shown as "root".
    line.text(path_.size() == 0 ? std::string_view("root") : path_.view()).text(": ").text(reason);
    if (quoted != nullptr) line.ch(' ').quoted(*quoted);
    // The length of what was really written to the buffer.
    refusal.length = line.view().size();
    refusal.offset = at;
    return false;
  }

  // Whether the number at `at` is written without fraction or exponent
  // (whatever its size).
  [[nodiscard]] bool writtenWhole(size_t at) const noexcept {
    // Looks at the text because the parsed value does not tell 1.0 from 1. It stops at the first
    // character that cannot belong to the number: "-12," is whole, "1e3" is not.
    for (size_t i = at; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '.' || c == 'e' || c == 'E') return false;
      if (c != '-' && (c < '0' || c > '9')) break;
    }
    return true;
  }

  // Storage only: the caller constructs the elements. Null means either a count of 0 or a failed
  // allocation, and only the latter marks the builder, so callers look at the count as well.
  template <class T>
  T* scratchArray(size_t count) noexcept {
    if (count == 0) return nullptr;
    // Comparing by division keeps `count * sizeof(T)` from overflowing.
    void* p = count <= ui::Arena::kMaxBytes / sizeof(T) ? scratch_.allocate(count * sizeof(T), alignof(T)) : nullptr;
    if (p == nullptr) builder_.markOutOfMemory();
    return static_cast<T*>(p);
  }

  // Defined after kOptions, whose rows in turn need the complete TreeReader.
  bool options(const Located& v, Options& o) noexcept;
  bool spans(const Located& v, std::span<const TextSpan>& out) noexcept;

  std::string_view text_;
  ui::Ui& builder_;
  ui::Arena& scratch_;
  KeyPath path_;
};

// One option: its name and how it is read into the options.
struct OptionRow {
  std::string_view name;
  // Lambdas without captures convert to plain function pointers, which lets the whole table be
  // constexpr.
  bool (*read)(TreeReader& r, const Located& v, Options& o) noexcept;
};

using R = TreeReader&;
using V = const Located&;
using O = Options&;

// These lists need not name every value: a number is accepted too, up to the limit in the option's
// row. So "main" takes "end" or 2, and also 1, which has no name here.
constexpr NamedValue kMainNames[] = {{"end", 2}};
constexpr NamedValue kCrossNames[] = {{"center", 2}};
constexpr NamedValue kSizeNames[] = {{"sm", 1}, {"lg", 2}, {"heading", 4}};
constexpr NamedValue kVariantNames[] = {{"primary", 1}, {"ghost", 4}};
constexpr NamedValue kOverflowNames[] = {{"ellipsis", 0}, {"clip", 1}};

// Searched from the top with an exact match, so each name should appear once; a new option needs
// only a row. The last argument of `integer` and the third of `named` is the largest value
// accepted. "background" and its neighbours take colour tokens, while explicit "#RRGGBB" colours
// go inside "style_colors".
constexpr OptionRow kOptions[] = {
    // Stored messages.
    {"on_press", [](R r, V v, O o) noexcept { return r.message(v, o.onPress); }},
    {"on_double_press", [](R r, V v, O o) noexcept { return r.message(v, o.onDoublePress); }},
    {"on_toggle", [](R r, V v, O o) noexcept { return r.message(v, o.onToggle); }},
    {"on_change", [](R r, V v, O o) noexcept { return r.message(v, o.onChange); }},
    {"on_submit", [](R r, V v, O o) noexcept { return r.message(v, o.onSubmit); }},
    {"on_dismiss", [](R r, V v, O o) noexcept { return r.message(v, o.onDismiss); }},
    {"on_hold", [](R r, V v, O o) noexcept { return r.message(v, o.onHold); }},
    {"on_end_reached", [](R r, V v, O o) noexcept { return r.message(v, o.onEndReached); }},
    {"on_start_reached", [](R r, V v, O o) noexcept { return r.message(v, o.onStartReached); }},
    {"on_hover_enter", [](R r, V v, O o) noexcept { return r.message(v, o.onHoverEnter); }},
    {"on_hover_leave", [](R r, V v, O o) noexcept { return r.message(v, o.onHoverLeave); }},
    // Functions, each named by the case it makes.
    {"on_input", [](R r, V v, O o) noexcept { return r.input(v, o.onInput); }},
    {"on_value", [](R r, V v, O o) noexcept { return r.function(v, &FunctionRow::value, o.onValue); }},
    {"on_resize", [](R r, V v, O o) noexcept { return r.function(v, &FunctionRow::value, o.onResize); }},
    {"on_scroll", [](R r, V v, O o) noexcept { return r.function(v, &FunctionRow::scroll, o.onScroll); }},
    {"on_pointer_or_key",
     [](R r, V v, O o) noexcept { return r.function(v, &FunctionRow::record, o.onPointerOrKey); }},
    {"span_msg", [](R r, V v, O o) noexcept { return r.function(v, &FunctionRow::link, o.spanMsg); }},
    {"context_menu", [](R r, V v, O o) noexcept { return r.contextMenu(v, o); }},
    // Texts and semantics.
    {"text", [](R r, V v, O o) noexcept { return r.text(v, o.text); }},
    {"placeholder", [](R r, V v, O o) noexcept { return r.text(v, o.placeholder); }},
    {"icon", [](R r, V v, O o) noexcept { return r.text(v, o.icon); }},
    {"label", [](R r, V v, O o) noexcept { return r.text(v, o.label); }},
    {"role", [](R r, V v, O o) noexcept { return r.role(v, o.role); }},
    {"actions", [](R r, V v, O o) noexcept { return r.actions(v, o.actions); }},
    // Flags.
    {"hidden", [](R r, V v, O o) noexcept { return r.flag(v, o.hidden); }},
    {"focusable", [](R r, V v, O o) noexcept { return r.flag(v, o.focusable); }},
    {"selected", [](R r, V v, O o) noexcept { return r.flag(v, o.selected); }},
    {"checked", [](R r, V v, O o) noexcept { return r.flag(v, o.checked); }},
    {"disabled", [](R r, V v, O o) noexcept { return r.flag(v, o.disabled); }},
    {"wrap", [](R r, V v, O o) noexcept { return r.flag(v, o.wrap); }},
    {"virtual_list", [](R r, V v, O o) noexcept { return r.flag(v, o.virtualList); }},
    {"anchored", [](R r, V v, O o) noexcept { return r.flag(v, o.anchored); }},
    {"expanded", [](R r, V v, O o) noexcept { return r.flag(v, o.expanded); }},
    {"autofocus", [](R r, V v, O o) noexcept { return r.flag(v, o.autofocus); }},
    {"window_drag", [](R r, V v, O o) noexcept { return r.flag(v, o.windowDrag); }},
    {"anchored_surface", [](R r, V v, O o) noexcept { return r.flag(v, o.anchoredSurface); }},
    // Keys.
    {"key", [](R r, V v, O o) noexcept { return r.key(v, o.key); }},
    {"id_key", [](R r, V v, O o) noexcept { return r.key(v, o.idKey); }},
    // Numbers.
    {"surface_id", [](R r, V v, O o) noexcept { return r.integer(v, o.surfaceId); }},
    {"terminal_id", [](R r, V v, O o) noexcept { return r.integer(v, o.terminalId); }},
    {"virtual_item_count", [](R r, V v, O o) noexcept { return r.integer(v, o.virtualItemCount); }},
    {"padding", [](R r, V v, O o) noexcept { return r.number(v, o.padding); }},
    {"gap", [](R r, V v, O o) noexcept { return r.number(v, o.gap); }},
    {"grow", [](R r, V v, O o) noexcept { return r.number(v, o.grow); }},
    {"width", [](R r, V v, O o) noexcept { return r.number(v, o.width); }},
    {"height", [](R r, V v, O o) noexcept { return r.number(v, o.height); }},
    {"min_width", [](R r, V v, O o) noexcept { return r.number(v, o.minWidth); }},
    {"value", [](R r, V v, O o) noexcept { return r.number(v, o.value); }},
    {"opacity", [](R r, V v, O o) noexcept { return r.number(v, o.opacity); }},
    {"scroll_x", [](R r, V v, O o) noexcept { return r.number(v, o.scrollX); }},
    {"split_opening_fraction", [](R r, V v, O o) noexcept { return r.number(v, o.splitOpeningFraction); }},
    {"semantic_value", [](R r, V v, O o) noexcept { return r.number(v, o.semanticValue); }},
    {"split_tween_ms", [](R r, V v, O o) noexcept { return r.integer(v, o.splitTweenMs); }},
    {"position_in_set", [](R r, V v, O o) noexcept { return r.integer(v, o.positionInSet); }},
    {"set_size", [](R r, V v, O o) noexcept { return r.integer(v, o.setSize); }},
    {"tree_level", [](R r, V v, O o) noexcept { return r.integer(v, o.treeLevel); }},
    {"split_easing", [](R r, V v, O o) noexcept { return r.integer(v, o.splitEasing, 3); }},
    {"scroll_axes", [](R r, V v, O o) noexcept { return r.integer(v, o.scrollAxes, 3); }},
    {"scroll_physics", [](R r, V v, O o) noexcept { return r.integer(v, o.scrollPhysics, 3); }},
    {"anchor_side", [](R r, V v, O o) noexcept { return r.integer(v, o.anchorSide, 3); }},
    {"text_align", [](R r, V v, O o) noexcept { return r.integer(v, o.textAlign, 2); }},
    {"main", [](R r, V v, O o) noexcept { return r.named(v, kMainNames, 3, o.main); }},
    {"cross", [](R r, V v, O o) noexcept { return r.named(v, kCrossNames, 3, o.cross); }},
    {"size", [](R r, V v, O o) noexcept { return r.named(v, kSizeNames, 5, o.size); }},
    {"variant", [](R r, V v, O o) noexcept { return r.named(v, kVariantNames, 7, o.variant); }},
    {"overflow", [](R r, V v, O o) noexcept { return r.named(v, kOverflowNames, 1, o.overflow); }},
    {"transform",
     [](R r, V v, O o) noexcept {
       // Uninitialised until `floats` succeeds, which it does only after writing all six; the
       // early return keeps a partly read array out of the options.
       float m[6];
       if (!r.floats(v, m)) return false;
       o.transform = {m[0], m[1], m[2], m[3], m[4], m[5]};
       return true;
     }},
    {"frame",
     [](R r, V v, O o) noexcept {
       float f[4];
       if (!r.floats(v, f)) return false;
       o.frame = {f[0], f[1], f[2], f[3]};
       return true;
     }},
    // Style.
    {"background", [](R r, V v, O o) noexcept { return r.colorToken(v, o.styleTokens.background); }},
    {"foreground", [](R r, V v, O o) noexcept { return r.colorToken(v, o.styleTokens.foreground); }},
    {"accent", [](R r, V v, O o) noexcept { return r.colorToken(v, o.styleTokens.accent); }},
    {"accent_text", [](R r, V v, O o) noexcept { return r.colorToken(v, o.styleTokens.accentText); }},
    {"border", [](R r, V v, O o) noexcept { return r.colorToken(v, o.styleTokens.border); }},
    {"focus_ring", [](R r, V v, O o) noexcept { return r.colorToken(v, o.styleTokens.focusRing); }},
    {"radius_token",
     [](R r, V v, O o) noexcept {
       // Read into a local so that a refused value leaves the token as it was.
       uint8_t radius = 0;
       if (!r.integer(v, radius, 3)) return false;
       o.styleTokens.radius = radius;
       return true;
     }},
    {"style_colors", [](R r, V v, O o) noexcept { return r.styleColours(v, o.styleColors); }},
};

bool TreeReader::options(const Located& v, Options& o) noexcept {
  return members(v, [&](std::string_view name, size_t keyAt, const Located& value) noexcept {
    for (const OptionRow& row : kOptions) {
      if (row.name == name) return row.read(*this, value, o);
    }
    // An unknown name is refused at its key, a bad value at the value itself.
    return refuse(keyAt, "unknown option");
  });
}

bool TreeReader::spans(const Located& v, std::span<const TextSpan>& out) noexcept {
  if (v.value.kind() != json::Kind::array) return refuse(v.at, "expected an array");
  TextSpan* spans = scratchArray<TextSpan>(v.value.size());
  // As for the context menu: the builder is already marked, `out` stays empty and no refusal is
  // made.
  if (v.value.size() != 0 && spans == nullptr) return true;
  out = {spans, v.value.size()};
  return elements(v, [&](size_t i, const Located& e) noexcept {
    // Constructed in place before its members are read, since the arena memory is raw.
    TextSpan& span = *new (spans + i) TextSpan();
    return members(e, [&](std::string_view name, size_t keyAt, const Located& m) noexcept {
      if (name == "text") return text(m, span.text);
      if (name == "link") return text(m, span.link);
      return refuse(keyAt, "unknown key (text, link)");
    });
  });
}

// Collects the keys first, then reads kind, options, and spans or children in that order, and
// calls the builder last. `out` is written only just before answering true, so a refusal leaves it
// untouched.
bool TreeReader::element(const Located& v, size_t depth, Node& out) noexcept {
  if (v.value.kind() != json::Kind::object) return refuse(v.at, "expected an element object");
  // The root has depth 1, so kMaxElementDepth levels are accepted. This also bounds the recursion
  // of this method.
  if (depth > kMaxElementDepth) {
    Line<64> reason;
    reason.text("elements nested deeper than ").dec(kMaxElementDepth);
    return refuse(v.at, reason.view());
  }
  // Only located here and read later, so the result does not depend on the order of the keys in
  // the file, and "spans" can be checked against a "kind" that comes after it.
  std::optional<Located> kind, opts, children, spanList;
  const bool known = members(v, [&](std::string_view name, size_t keyAt, const Located& m) noexcept {
    std::optional<Located>* slot = name == "kind"       ? &kind
                                   : name == "opts"     ? &opts
                                   : name == "children" ? &children
                                   : name == "spans"    ? &spanList
                                                        : nullptr;
    if (slot == nullptr) return refuse(keyAt, "unknown key (kind, opts, children, spans)");
    *slot = m;
    return true;
  });
  if (!known) return false;
  if (!kind) return refuse(v.at, R"(no "kind")");

  std::optional<WidgetKind> widgetKind;
  {
    // `members` has already dropped the key from the path, so each part puts its own name back
    // while it is read. The block ends this scope before the next check, which speaks of the
    // element as a whole.
    PathScope scope(path_);
    path_.name("kind");
    std::string_view name;
    if (!text(*kind, name)) return false;
    widgetKind = vorlin::widgetKindFromName(name);
    if (!widgetKind) return refuse(kind->at, "unknown kind", name);
    if (spanList && *widgetKind != WidgetKind::text) return refuse(kind->at, "an element with spans is a text");
  }
  if (spanList && children) return refuse(v.at, "spans and children together");

  // Without "opts" the element gets the defaults of Options.
  Options o;
  if (opts) {
    PathScope scope(path_);
    path_.name("opts");
    if (!options(*opts, o)) return false;
  }
  if (spanList) {
    PathScope scope(path_);
    path_.name("spans");
    std::span<const TextSpan> runs;
    if (!spans(*spanList, runs)) return false;
    // A paragraph is finished here; children were ruled out above.
    out = builder_.paragraph<Msg>(o, runs);
    return true;
  }
  std::span<Node> kids;
  if (children) {
    PathScope scope(path_);
    path_.name("children");
    if (children->value.kind() != json::Kind::array) return refuse(children->at, "expected an array");
    Node* nodes = scratchArray<Node>(children->value.size());
    if (nodes != nullptr) kids = {nodes, children->value.size()};
    // All nodes are constructed before any is read, because `element` assigns to its `out` and
    // needs a live object there.
    for (Node& n : kids) new (&n) Node();
    const bool read = elements(*children, [&](size_t i, const Located& child) noexcept {
      // An empty array never gets here, so no kids means the allocation failed. The builder is
      // marked, and the remaining children are passed over without being read.
      if (kids.empty()) return true;
      return element(child, depth + 1, kids[i]);
    });
    if (!read) return false;
  }
  // Runs after all the children are complete, so the tree is built from the leaves up.
  out = builder_.el<Msg>(*widgetKind, o, kids);
  return true;
}

}  // namespace

// Takes "name" or "name:12". Callers that need to know which half was wrong must look the name up
// themselves, as `message` does.
std::optional<Msg> msgFromText(std::string_view text) noexcept {
  const size_t colon = text.find(':');
  const std::optional<MsgTag> tag = tagFromName(text.substr(0, colon));
  if (!tag) return std::nullopt;
  Msg m = Msg::of(*tag);
  if (colon == std::string_view::npos) return m;
  const std::string_view digits = text.substr(colon + 1);
  // Lets digits through and nothing else: "name:" and "name:-1" are refused, while "name:007" is
  // read as 7.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), m.index);
  // from_chars reports an error when the digits do not fit the type of the index, so a number too
  // large is refused and not cut down.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return m;
}

// Writes the name and a nonzero index only: "name:0" comes out as "name", and a message's value or
// bytes are not shown.
void writeMsgCase(LineBuilder& line, const Msg& msg) noexcept {
  line.text(msgTagName(msg.tag));
  if (msg.index != 0) line.ch(':').dec(msg.index);
}

// Mind the direction: nullopt is success. On a refusal `root` is left as it was. Success does not
// rule out a lack of memory, which is marked on the builder. Nodes may hold views of the parsed
// strings, so keep `text` and `parseArena` unchanged while the tree is in use.
std::optional<Refusal> readTree(std::string_view text, std::span<uint8_t> parseArena, ui::Ui& builder,
                                ui::Arena& scratch, Node& root) noexcept {
  // This limit counts arrays and objects, not elements. Each level of children adds two, the array
  // and the object in it, so an element at depth 3 sits at JSON depth 5.
  const auto parsed = json::parseLocated(text, parseArena, kMaxJsonDepth);
  if (!parsed) {
    Refusal r;
    // The walk has not begun, so this refusal has the parser's offset and a reason but no key
    // path.
    r.offset = parsed.error().offset;
    LineBuilder line(r.bytes, sizeof r.bytes);
    switch (parsed.error().error) {
      case json::ParseError::syntax:
        line.text("not JSON");
        break;
      case json::ParseError::tooDeep:
        line.text("arrays and objects nested deeper than ").dec(kMaxJsonDepth);
        break;
      case json::ParseError::arenaFull:
        line.text("too large to read");
        break;
      case json::ParseError::badText:
        line.text("a string that is not UTF-8");
        break;
    }
    r.length = line.view().size();
    return r;
  }
  // The root's offset is found by hand by passing the blanks before it. It must be the exact
  // opening bracket, since EntryScan starts one byte after it and all the other offsets follow
  // from there.
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  TreeReader reader(text, builder, scratch);
  if (!reader.element(Located{*parsed, at}, 1, root)) return reader.refusal;
  return std::nullopt;
}

}  // namespace wrenly::main::view_tree
