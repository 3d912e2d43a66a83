// vorlin-host-script: a surface's accessibility nodes handed to the host as
// the runtime hands them, the elements the surface makes of them read back,
// and what assistive technology asks of an element.
#include <charconv>
#include <deque>
#include <string>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/surface_accessibility.hpp"
#include "host/surface_view.hpp"
#include "host_script.hpp"
#include "standin/accessibility.hpp"

namespace vorlin::tools::host_script {

// The field names here are matched one by one in parseNode and the actions in runAx, so a new one
// needs its branch there as well as its words here.
const char* const kAccessibilityNodeUsage =
    "  a11y-nodes NODE… | none [surface=LABEL]  the surface's accessibility nodes (window 1, the session's\n"
    "                                  surface): each NODE one word of comma-separated fields id=N role=N\n"
    "                                  label=T value=T placeholder=T sel=A:B (byte ends) num=F row=N col=N\n"
    "                                  rows=N cols=N pos=N size=N range=F min=F max=F frame=X:Y:W:H\n"
    "                                  states=N actions=N (N decimal or 0x hex) times=N (N nodes, ids\n"
    "                                  counting up); prints the host's answer and the element count\n"
    "  elements                        the surface's accessibility elements, one line each, after a line\n"
    "                                  with their count and the layout-changed notifications posted\n"
    "  ax ACTION ID [ARGS]             a request to the element of widget ID: press, increment, decrement,\n"
    "                                  cancel, focus, unfocus, set-value TEXT, set-value-number F,\n"
    "                                  set-value-none, set-selection LOC|none LEN, set-selection-list\n"
    "                                  LOC|none LEN, set-selection-none, set-selection-text TEXT,\n"
    "                                  settable ATTRIBUTE, allowed SELECTOR, names; prints result YES|NO\n"
    "                                  (names: the action names)\n";

// Named rather than anonymous: the tool is built as one unit, where the
// other families' helpers of the same names live.
namespace a11y_commands {

using host::AccessibilityValue;
using host::VorlinWidgetAccessibilityElement;

// Bounds both a single times= and the total number of nodes on one line.
constexpr size_t kMostNodes = 1000;

// Reads hex after 0x or 0X and decimal otherwise. The whole word has to be used up: "0x1F" gives
// 31, while "0x", "0x1G" and a hex number beyond 64 bits give nothing.
std::optional<uint64_t> parseFlags(std::string_view word) {
  if (word.starts_with("0x") || word.starts_with("0X")) {
    uint64_t v = 0;
    const std::string_view hex = word.substr(2);
    const auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    if (hex.empty() || ec != std::errc{} || p != hex.data() + hex.size()) return std::nullopt;
    return v;
  }
  return parseUnsigned(word);
}

// `text` cut at each `separator`.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  // Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. The
  // parts are views into `text` and last only as long as its bytes do.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The nodes of one line, with the decoded texts they point into.
struct NodeList {
  // Adding at the end of a deque leaves its elements where they are. A vector would move its
  // strings as it grows, and a short string can hold its bytes inside itself, so nodes made
  // earlier would point at freed memory.
  std::deque<std::string> texts;  // stable addresses
  std::vector<VorlinAppKitWidgetAccessibilityNode> nodes;
};

// Moves the text into the list and returns a pointer and length into the stored copy, so the
// result is good only while the list lives.
VorlinAppKitText keep(NodeList& list, std::string text) {
  list.texts.push_back(std::move(text));
  const std::string& t = list.texts.back();
  return VorlinAppKitText{t.data(), t.size()};
}

// One NODE word into `list`; an error text when it is malformed.
std::optional<std::string> parseNode(std::string_view word, NodeList& list) {
  // Starts from zeros, so a field that is not named keeps its has flag at 0 and its value at 0. A
  // field given twice keeps its last value.
  VorlinAppKitWidgetAccessibilityNode n{};
  uint64_t times = 1;
  for (const std::string_view field : splitAt(word, ',')) {
    // Only the first "=" separates name from value, so "label=a=b" sets the label to "a=b". An
    // empty field, such as one after a trailing comma, has no "=" and is refused.
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos) return "a field NAME=VALUE: " + std::string(field);
    const std::string_view name = field.substr(0, eq), value = field.substr(eq + 1);
    const auto u = [&](uint64_t& out) {
      const auto v = parseFlags(value);
      if (v) out = *v;
      return v.has_value();
    };
    // Refuses a number above UINT32_MAX instead of cutting it down, and leaves the target
    // untouched in that case.
    const auto u32 = [&](uint32_t& out) {
      const auto v = parseFlags(value);
      if (v && *v <= UINT32_MAX) out = static_cast<uint32_t>(*v);
      return v && *v <= UINT32_MAX;
    };
    const auto f = [&](std::string_view text, double& out) {
      const auto v = parseNumber(text);
      if (v) out = *v;
      return v.has_value();
    };
    // Decoding comes after the word was cut at its commas, so an encoded comma inside a text does
    // not start a new field. The node then points at the copy held by the list.
    const auto text = [&](VorlinAppKitText& out) {
      const auto v = decodeWord(value);
      if (v) out = keep(list, *v);
      return v.has_value();
    };
    bool ok = false;
    if (name == "id") {
      ok = u(n.widgetId);
    } else if (name == "role") {
      ok = u32(n.role);
    } else if (name == "label") {
      ok = text(n.label);
    } else if (name == "value") {
      ok = text(n.value);
    } else if (name == "placeholder") {
      ok = text(n.placeholder);
    } else if (name == "sel") {
      // "sel=2:5" gives start 2 and end 5. The two ends are passed on as written; their order is
      // not checked here, nor whether they lie within the value.
      const auto ends = splitAt(value, ':');
      const auto a = ends.size() == 2 ? parseUnsigned(ends[0]) : std::nullopt;
      const auto b = ends.size() == 2 ? parseUnsigned(ends[1]) : std::nullopt;
      ok = a && b;
      n.hasSelection = 1;
      n.selectionStart = a.value_or(0);
      n.selectionEnd = b.value_or(0);
    } else if (name == "num") {
      // The flag may be set before the value is read, here and in the branches below, because a
      // bad value returns an error and the node never reaches the list.
      n.hasNumericValue = 1;
      ok = f(value, n.numericValue);
    } else if (name == "row") {
      n.hasRowIndex = 1;
      ok = u(n.rowIndex);
    } else if (name == "col") {
      n.hasColumnIndex = 1;
      ok = u(n.columnIndex);
    } else if (name == "rows") {
      n.hasRowCount = 1;
      ok = u(n.rowCount);
    } else if (name == "cols") {
      n.hasColumnCount = 1;
      ok = u(n.columnCount);
    } else if (name == "pos") {
      n.hasPosition = 1;
      ok = u32(n.position);
    } else if (name == "size") {
      n.hasSetSize = 1;
      ok = u32(n.setSize);
    } else if (name == "range") {
      n.hasRangeValue = 1;
      ok = f(value, n.rangeValue);
    } else if (name == "min") {
      n.hasRangeMinimum = 1;
      ok = f(value, n.rangeMinimum);
    } else if (name == "max") {
      n.hasRangeMaximum = 1;
      ok = f(value, n.rangeMaximum);
    } else if (name == "frame") {
      const auto parts = splitAt(value, ':');
      // The count is tested first, so the four indexes are read only when there are exactly four
      // parts.
      ok = parts.size() == 4 && f(parts[0], n.x) && f(parts[1], n.y) && f(parts[2], n.width) && f(parts[3], n.height);
    } else if (name == "states") {
      ok = u32(n.states);
    } else if (name == "actions") {
      ok = u32(n.actions);
    } else if (name == "times") {
      ok = u(times) && times >= 1 && times <= kMostNodes;
    } else {
      return "an unknown field " + std::string(name);
    }
    if (!ok) return "a bad value in " + std::string(field);
  }
  // The copies are made once every field has been read, so times= may stand anywhere in the word.
  // "id=5,times=3" appends nodes 5, 6 and 7, which share the same text bytes.
  for (uint64_t i = 0; i < times; ++i) {
    // Counts the nodes of earlier words too. Copies added before the limit was met stay in the
    // list, but the caller drops the whole line on an error.
    if (list.nodes.size() >= kMostNodes) return "more than " + std::to_string(kMostNodes) + " nodes";
    list.nodes.push_back(n);
    ++n.widgetId;
  }
  return std::nullopt;
}

// Finds the session's surface in window 1 and reports its absence itself, so callers only have to
// return on null. An empty label means that no surface has been made yet.
host::VorlinMetalSurfaceView* theSurface(Session& session, const Line& line) {
  host::VorlinMetalSurfaceView* v =
      session.surfaceLabel.empty() ? nullptr : session.object().surfaceView(1, session.surfaceLabel);
  if (v == nullptr) fail(line, "no surface yet (surface LABEL W H)");
  return v;
}

void runNodes(Session& session, const Line& line) {
  NodeList list;
  std::optional<std::string> surface;
  bool none = false;
  for (size_t i = 1; i < line.words.size(); ++i) {
    const std::string_view word = line.words[i];
    // Has to come before parseNode, which would refuse "surface" as an unknown field.
    if (word.starts_with("surface=")) {
      surface = decodeWord(word.substr(8));
      if (!surface) return fail(line, "surface=LABEL");
    } else if (word == "none") {
      none = true;
    } else if (const auto why = parseNode(word, list)) {
      return fail(line, "a11y-nodes: " + *why);
    }
  }
  // True when both sides agree: "none" together with nodes, or neither of them. Exactly one of the
  // two must be given, so that clearing the nodes has to be asked for by name.
  if (none == !list.nodes.empty()) return fail(line, "a11y-nodes NODE… | none [surface=LABEL]");
  const std::string label = surface.value_or(session.surfaceLabel);
  // An empty list is passed as a null pointer with count 0. The call runs while `list` is still
  // alive, since the nodes point into its texts.
  const uint32_t answer = vorlin_appkit_update_widget_accessibility(
      session.host, 1, label.data(), label.size(), list.nodes.empty() ? nullptr : list.nodes.data(), list.nodes.size());
  // Looked up after the update to count the elements the surface now has. A label without a
  // surface prints 0 elements beside the host's answer.
  host::VorlinMetalSurfaceView* v = label.empty() ? nullptr : session.object().surfaceView(1, label);
  const size_t count = v != nullptr ? v->widgetAccessibilityElements().size() : 0;
  out("result " + std::to_string(answer) + " elements=" + std::to_string(count));
}

// Prints a location and a length, not two ends: "2,3" covers positions 2, 3 and 4.
std::string rangeText(const host::AccessibilityRange& r) {
  return std::to_string(r.location) + "," + std::to_string(r.length);
}

// Builds the line from name=value words. Widget, role, id, states, actions, names and frame are
// always there; the others appear only when the element has them, so a missing word means unset.
std::string elementLine(size_t i, const VorlinWidgetAccessibilityElement& e) {
  std::string s = "element " + std::to_string(i);
  const auto add = [&s](std::string_view name, const std::string& value) {
    s += ' ';
    s += name;
    s += '=';
    s += value;
  };
  // Leaves out an empty text and encodes the others, so that a space in a label cannot split the
  // word.
  const auto text = [&](std::string_view name, const standin::OwnedBytes& t) {
    if (!t.empty()) add(name, encodeWord(t.view()));
  };
  add("widget", std::to_string(e.widgetId));
  add("role", std::string(e.role.view()));
  add("id", std::string(e.identifier.view()));
  text("label", e.label);
  // Decided by the kind and not by the length, so an empty text value still prints "value=" and
  // differs from an element without a value.
  if (e.valueKind == VorlinWidgetAccessibilityElement::ValueKind::text) add("value", encodeWord(e.valueText.view()));
  if (e.valueKind == VorlinWidgetAccessibilityElement::ValueKind::number) add("valueNumber", numberText(e.valueNumber));
  if (e.hasMinValue) add("min", numberText(e.minValue));
  if (e.hasMaxValue) add("max", numberText(e.maxValue));
  text("description", e.valueDescription);
  text("placeholder", e.placeholder);
  if (e.hasIndex) add("index", std::to_string(e.index));
  if (e.hasRowCount) add("rows", std::to_string(e.rowCount));
  if (e.hasColumnCount) add("cols", std::to_string(e.columnCount));
  if (e.hasRowIndexRange) add("rowRange", rangeText(e.rowIndexRange));
  if (e.hasColumnIndexRange) add("colRange", rangeText(e.columnIndexRange));
  if (e.numberOfCharacters != 0) add("chars", std::to_string(e.numberOfCharacters));
  if (e.hasVisibleCharacterRange) add("visible", rangeText(e.visibleCharacterRange));
  if (e.hasSelectedTextRange) {
    add("selected", rangeText(e.selectedTextRange));
    // The list of ranges is printed beside the single range, joined by semicolons, so that two
    // selections read "0,2;5,1".
    std::string ranges;
    for (const host::AccessibilityRange& r : e.selectedTextRanges())
      ranges += (ranges.empty() ? "" : ";") + rangeText(r);
    add("ranges", ranges);
    add("selectedText", encodeWord(e.selectedText.view()));
  }
  if (e.hasInsertionPointLineNumber) add("line", std::to_string(e.insertionPointLineNumber));
  std::string states;
  const auto state = [&states](bool on, std::string_view name) {
    if (on) states += (states.empty() ? "" : "+") + std::string(name);
  };
  state(e.enabled, "enabled");
  state(e.focused, "focused");
  state(e.selected, "selected");
  // An element without an expanded state prints neither word; one that has it prints exactly one
  // of the two.
  state(e.hasExpanded && e.expanded, "expanded");
  state(e.hasExpanded && !e.expanded, "collapsed");
  state(e.required, "required");
  state(e.canUndo, "canUndo");
  state(e.canRedo, "canRedo");
  add("states", states.empty() ? "-" : states);
  // Sixteen characters hold any unsigned 64-bit number in hex. to_chars writes no terminating
  // zero, so the text ends at r.ptr.
  char flags[16];
  const auto r = std::to_chars(flags, flags + sizeof flags, e.actionFlags, 16);
  add("actions", "0x" + std::string(flags, r.ptr));
  std::string names;
  // The list is kept in a variable because the names are views into it and must last through the
  // loop.
  const auto list = e.actionNames();
  for (const std::string_view name : list.view()) names += (names.empty() ? "" : "+") + std::string(name);
  add("names", names.empty() ? "-" : names);
  add("frame", numberText(e.frame.x) + "," + numberText(e.frame.y) + "," + numberText(e.frame.width) + "," +
                   numberText(e.frame.height));
  return s;
}

void runElements(Session& session, const Line& line) {
  host::VorlinMetalSurfaceView* v = theSurface(session, line);
  if (v == nullptr) return;
  const auto elements = v->widgetAccessibilityElements();
  // The count goes first, so a reader knows how many element lines follow, even when there are
  // none.
  out("elements count=" + std::to_string(elements.size()) +
      " layoutChanged=" + std::to_string(standin::accessibility::layoutChangedCount(v)));
  for (size_t i = 0; i < elements.size(); ++i) out(elementLine(i, *elements[i]));
}

// LOC|none LEN as a range value.
std::optional<AccessibilityValue> rangeOf(const Line& line) {
  // The five words are ax, the action, the id, the location and the length. A length is needed
  // even when the location is "none", which stands for standin::kNotFound.
  if (line.words.size() != 5) return std::nullopt;
  const bool none = line.words[3] == "none";
  const auto location = none ? std::optional<uint64_t>(standin::kNotFound) : parseUnsigned(line.words[3]);
  const auto length = parseUnsigned(line.words[4]);
  if (!location || !length) return std::nullopt;
  AccessibilityValue v;
  v.kind = AccessibilityValue::Kind::range;
  v.range = standin::TextRange{*location, *length};
  return v;
}

// Sends one request to one element and prints its answer. The number of arguments picks the group
// of actions to compare with; an action with the wrong number matches nothing and reaches the
// usage error at the end.
void runAx(Session& session, const Line& line) {
  const auto id = line.words.size() >= 3 ? parseUnsigned(line.words[2]) : std::nullopt;
  if (!id) return fail(line, "ax ACTION ID [ARGS]");
  host::VorlinMetalSurfaceView* v = theSurface(session, line);
  if (v == nullptr) return;
  VorlinWidgetAccessibilityElement* e = host::widgetAccessibilityElementWithId(*v, *id);
  if (e == nullptr) return fail(line, "no element of widget " + std::to_string(*id));
  const std::string_view action = line.words[1];
  // Cannot wrap below zero, because the id was read only from a line of at least three words.
  const size_t args = line.words.size() - 3;
  // Takes a finished bool, so the request has returned before anything is printed and the element
  // is not touched again.
  const auto answer = [](bool yes) { out(std::string("result ") + (yes ? "YES" : "NO")); };
  const auto usage = [&line] { fail(line, "ax ACTION ID [ARGS] (see --help)"); };
  // The element may go while a request is sent (the runtime publishing
  // again): nothing of it is read after one.
  if (args == 0) {
    if (action == "press") return answer(e->accessibilityPerformPress());
    if (action == "increment") return answer(e->accessibilityPerformIncrement());
    if (action == "decrement") return answer(e->accessibilityPerformDecrement());
    if (action == "cancel") return answer(e->accessibilityPerformCancel());
    if (action == "focus") return answer(e->setAccessibilityFocused(true));
    if (action == "unfocus") return answer(e->setAccessibilityFocused(false));
    // Passes a default-made value, with no text, number or range filled in.
    if (action == "set-value-none") return answer(e->setValueForAttribute({}, host::kValueAttribute));
    if (action == "set-selection-none") return answer(e->setValueForAttribute({}, host::kSelectedTextRangeAttribute));
    if (action == "names") {
      std::string names;
      // The list holds the names the view points into: kept for the loop.
      const auto list = e->actionNames();
      for (const std::string_view name : list.view()) names += (names.empty() ? "" : " ") + std::string(name);
      return out("result " + (names.empty() ? std::string("-") : names));
    }
  }
  if (args == 1) {
    // Every action with one argument gets its word decoded first, so a word that does not decode
    // is a usage error whatever the action is.
    const auto word = decodeWord(line.words[3]);
    if (!word) return usage();
    AccessibilityValue value;
    value.kind = AccessibilityValue::Kind::text;
    value.text = *word;
    if (action == "set-value") return answer(e->setValueForAttribute(value, host::kValueAttribute));
    // Hands a text to the attribute that set-selection gives a range, which shows how the element
    // answers a value of another kind.
    if (action == "set-selection-text") {
      return answer(e->setValueForAttribute(value, host::kSelectedTextRangeAttribute));
    }
    if (action == "set-value-number") {
      const auto number = parseNumber(*word);
      if (!number) return usage();
      // Turns the value already filled in as text into a number; the kind has to change along with
      // the field.
      value.kind = AccessibilityValue::Kind::number;
      value.number = *number;
      return answer(e->setValueForAttribute(value, host::kValueAttribute));
    }
    if (action == "settable") return answer(e->isAttributeSettable(*word));
    if (action == "allowed") return answer(e->isSelectorAllowed(*word));
  }
  if (args == 2 && (action == "set-selection" || action == "set-selection-list")) {
    const auto range = rangeOf(line);
    if (!range) return usage();
    if (action == "set-selection") return answer(e->setValueForAttribute(*range, host::kSelectedTextRangeAttribute));
    AccessibilityValue list;
    list.kind = AccessibilityValue::Kind::list;
    // The span refers to `range` itself and copies nothing, so `range` has to outlive the request,
    // as it does in this block.
    list.items = std::span<const AccessibilityValue>(&*range, 1);
    return answer(e->setValueForAttribute(list, host::kSelectedTextRangesAttribute));
  }
  usage();
}

}  // namespace a11y_commands

// Returns true for its three commands even when the line was refused, since fail has reported it
// by then. False means that the name belongs to none of them, and nothing has been printed.
bool runAccessibilityNodeCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  if (command == "a11y-nodes") {
    a11y_commands::runNodes(session, line);
  } else if (command == "elements") {
    a11y_commands::runElements(session, line);
  } else if (command == "ax") {
    a11y_commands::runAx(session, line);
  } else {
    return false;
  }
  return true;
}

}  // namespace vorlin::tools::host_script
