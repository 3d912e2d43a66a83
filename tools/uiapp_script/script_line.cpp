/*
 * Turns one line of script text into a ScriptLine record, or into none when the line breaks the
 * grammar. parseScriptLine cuts the line into words, chooses a branch by the first one, and either
 * fills the record itself or hands the words to that command's own parser. The parsers share small
 * readers that take a whole word or refuse it, so trailing junk in a value fails the line. The
 * words are views into the caller's line, so text that goes into the record is copied. Only the
 * form of a line is judged here: whether an ID names an existing element is not looked up.
 */
#include "script_line.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "host/input_road.hpp"
#include "support/edit_event_words.hpp"

namespace vorlin::tools::uiapp_script {

namespace {

// Splits at blanks, tabs and '\r', so a line from a file with CRLF ends reads the same as one
// without. The views point into `line` and must not outlive it.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Trailing blanks leave j equal to i; skipping that case keeps empty words out, which the look
    // at w[0].front() in parseScriptLine relies on.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Reads an unsigned decimal that fills the whole word. from_chars takes neither a sign nor a
// leading blank here, so "+5", "-1" and "5x" give none, and so does a value past 64 bits.
std::optional<uint64_t> number(std::string_view w) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc{} || end != w.data() + w.size() || w.empty()) return std::nullopt;
  return v;
}

// A float as strtof reads it (nan and inf included: hostile values reach
// the loop), the whole word.
std::optional<float> real(std::string_view w) {
  // strtof accepts an empty string without consuming anything, which would pass the end check
  // below as 0, so the empty word is refused first. The length limit bounds the copy.
  if (w.empty() || w.size() > 64) return std::nullopt;
  // A string_view need not end in a NUL and strtof reads until one, hence the copy.
  const std::string s(w);
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  // A number followed by anything else stops strtof early and is refused. A value too large for a
  // float is not an error here: "1e99" comes back as infinity.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// Reads exactly `count` comma-separated floats. An empty piece fails in real(), so "1,,2" and
// "1,2," are refused, the latter because an empty rest is still read after its last comma.
std::optional<std::vector<float>> reals(std::string_view w, size_t count) {
  std::vector<float> out;
  while (true) {
    const size_t comma = w.find(',');
    const auto v = real(w.substr(0, comma));
    if (!v) return std::nullopt;
    out.push_back(*v);
    if (comma == std::string_view::npos) break;
    w.remove_prefix(comma + 1);
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

// "main" or a slot number 1..4.
std::optional<uint32_t> viewOf(std::string_view w) {
  if (w == "main") return kMainView;
  const auto n = number(w);
  if (!n || *n < 1 || *n > kMaxScriptSlots) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

// Returns what follows `key=`, or none when the word is not that option. "x=" yields an empty but
// present value, so callers must judge emptiness themselves. The '=' has to sit right after the
// key, so "opening=1" is not taken for a shorter key with the same start.
std::optional<std::string_view> option(std::string_view w, std::string_view key) {
  if (w.size() <= key.size() || w.substr(0, key.size()) != key || w[key.size()] != '=') return std::nullopt;
  return w.substr(key.size() + 1);
}

// At most this many siblings from one `el` line: enough for a tree past
// the node limit, few enough that a script cannot exhaust the memory.
constexpr uint64_t kMaxRepeat = 4096;

// False means a different option, a repeated one or a bad number. An already filled `out` marks
// the repeat and is left as it was.
bool setReal(std::optional<float>& out, std::string_view w, std::string_view key) {
  const auto v = option(w, key);
  if (!v || out) return false;
  out = real(*v);
  return out.has_value();
}

// Hex bytes, `-` for none, or `HEX*N`.
bool setHex(std::optional<std::string>& out, std::string_view w, std::string_view key) {
  const auto v = option(w, key);
  if (!v || out) return false;
  // As in setReal, a failed decode leaves `out` empty and the result false, which makes the caller
  // refuse the line.
  out = edit_event_words::fromHex(*v);
  return out.has_value();
}

// Searches the names widgetRoleName gives, so the script's spelling follows that function and no
// second table is needed. The cast relies on the roles being numbered from 0 without gaps.
std::optional<WidgetRole> roleFromName(std::string_view name) {
  for (size_t i = 0; i < kWidgetRoleCount; ++i) {
    if (widgetRoleName(static_cast<WidgetRole>(i)) == name) return static_cast<WidgetRole>(i);
  }
  return std::nullopt;
}

// One of the element options after the hover texts; false for a word that
// is none (or one given twice).
bool elOption(ElementOptions& o, std::string_view w) {
  // Bare words that switch a field on. The script's word and the field can differ, as with
  // "virtual" and virtualList, so a new flag needs an entry here as well as a member.
  const std::pair<std::string_view, bool*> flags[] = {
      {"anchored", &o.anchored}, {"hidden", &o.hidden},       {"disabled", &o.disabled}, {"autofocus", &o.autofocus},
      {"drag", &o.drag},         {"lines", &o.lines},         {"modal", &o.modal},       {"selected", &o.selected},
      {"expanded", &o.expanded}, {"virtual", &o.virtualList}, {"elastic", &o.elastic},   {"hoverable", &o.hoverable},
      {"press", &o.press},
  };
  for (const auto& [name, flag] : flags) {
    if (w != name) continue;
    // The flag doubles as the mark that the word was already given. This holds only while these
    // fields default to false.
    if (*flag) return false;
    *flag = true;
    return true;
  }
  const std::pair<std::string_view, std::optional<float>*> numbers[] = {
      {"value", &o.value}, {"height", &o.height},   {"width", &o.width},     {"x", &o.x},
      {"y", &o.y},         {"opening", &o.opening}, {"opacity", &o.opacity}, {"scroll-x", &o.scrollX},
  };
  for (const auto& [name, field] : numbers) {
    // Once the key matches, the result of setReal is final: a bad number or a repeat fails at once
    // and is not tried against the options below.
    if (option(w, name)) return setReal(*field, w, name);
  }
  if (option(w, "text")) return setHex(o.text, w, "text");
  if (option(w, "label")) return setHex(o.label, w, "label");
  // The test for an unset field is part of the condition, so a second `kind=` skips this branch,
  // matches none of the later ones and ends at the final `return false`. The options below treat
  // repeats the same way.
  if (const auto k = option(w, "kind"); k && !o.kind) {
    o.kind = widgetKindFromName(*k);
    return o.kind.has_value();
  }
  if (const auto r = option(w, "role"); r && !o.role) {
    o.role = roleFromName(*r);
    return o.role.has_value();
  }
  if (const auto t = option(w, "transform"); t && !o.transform) {
    // A translation alone, or the whole affine map.
    if (const auto shift = reals(*t, 2)) {
      o.transform = std::vector<float>{1, 0, 0, 1, (*shift)[0], (*shift)[1]};
    } else {
      o.transform = reals(*t, 6);
    }
    return o.transform.has_value();
  }
  if (const auto t = option(w, "tween"); t && !o.tweenMs) {
    const auto ms = number(*t);
    // The range is checked on the 64-bit value before the cast, which would otherwise silently
    // drop the high bits.
    if (!ms || *ms > UINT32_MAX) return false;
    o.tweenMs = static_cast<uint32_t>(*ms);
    return true;
  }
  if (const auto e = option(w, "easing"); e && !o.easing) {
    const auto n = number(*e);
    if (!n || *n > 3) return false;
    o.easing = static_cast<uint8_t>(*n);
    return true;
  }
  if (const auto g = option(w, "group"); g && !o.group) {
    // "7,12" gives id 7 and offset 12. A second comma lands in the offset part, where number()
    // refuses it.
    const size_t comma = g->find(',');
    if (comma == std::string_view::npos) return false;
    const auto id = number(g->substr(0, comma));
    const auto offset = number(g->substr(comma + 1));
    if (!id || !offset) return false;
    o.group = std::pair{*id, *offset};
    return true;
  }
  if (const auto l = option(w, "level"); l && !o.level) {
    const auto n = number(*l);
    if (!n || *n > UINT16_MAX) return false;
    o.level = static_cast<uint16_t>(*n);
    return true;
  }
  if (const auto a = option(w, "axes"); a && !o.axes) {
    const auto n = number(*a);
    if (!n || *n > 2) return false;
    o.axes = static_cast<uint8_t>(*n);
    return true;
  }
  if (const auto c = option(w, "command"); c && !o.command) {
    // The name is copied unchecked, and "command=" stores an empty string that still counts as
    // given.
    o.command = std::string(*c);
    return true;
  }
  // Both chart forms write the one `samples` field, so a line can have bars or a line but not
  // both. "bars=8" sets samples to 8 and bars to true; "line=8" sets bars to false.
  for (const std::string_view name : {"bars", "line"}) {
    const auto n = option(w, name);
    if (!n) continue;
    const auto count = number(*n);
    if (o.samples || !count || *count == 0 || *count > 256) return false;
    o.samples = static_cast<uint32_t>(*count);
    o.bars = name == "bars";
    return true;
  }
  if (const auto i = option(w, "id"); i && !o.widgetId) {
    // Unlike the element's own ID, 0 is allowed here, because it marks the widget as not
    // addressable.
    o.widgetId = number(*i);
    return o.widgetId.has_value();
  }
  // The default of 1 also means that no repeat was given. That is why "repeat=1" is refused below:
  // it would leave the field looking unset, and a second `repeat=` would then pass.
  if (const auto r = option(w, "repeat"); r && o.repeat == 1) {
    const auto n = number(*r);
    if (!n || *n < 2 || *n > kMaxRepeat) return false;
    o.repeat = static_cast<uint32_t>(*n);
    return true;
  }
  if (const auto d = option(w, "delay"); d && !o.delayMs) {
    // Read as signed, so a negative delay is valid; number() could not take the minus sign. Values
    // outside 32 bits are reported through `ec`.
    int32_t ms = 0;
    const auto [end, ec] = std::from_chars(d->data(), d->data() + d->size(), ms);
    if (ec != std::errc{} || end != d->data() + d->size() || d->empty()) return false;
    o.delayMs = ms;
    return true;
  }
  return false;
}

// The items of `menu=`: comma-separated labels, `-` a separator, a label
// starting with `!` disabled, `LABEL*N` the label N times over numbered
// from 1 (at most 512 items in all).
std::optional<std::vector<MenuEntryLine>> menuEntries(std::string_view items) {
  constexpr size_t kMaxItems = 512;
  std::vector<MenuEntryLine> out;
  while (!items.empty()) {
    const size_t comma = items.find(',');
    std::string_view word = items.substr(0, comma);
    // The rest is cut before the word is examined, so the `continue` below still moves on. One
    // trailing comma leaves an empty rest and ends the loop, while an empty item before another
    // comma is refused further down.
    items = comma == std::string_view::npos ? std::string_view{} : items.substr(comma + 1);
    MenuEntryLine e;
    if (word == "-") {
      e.separator = true;
      out.push_back(e);
      continue;
    }
    // The mark comes off before the `*` is looked for, so "!Cut*2" gives the disabled items Cut1
    // and Cut2.
    if (!word.empty() && word[0] == '!') {
      e.enabled = false;
      word.remove_prefix(1);
    }
    // Zero stands for no `*N` at all, so "*0" must be refused. The two forms differ even for a
    // single item: "Cut" stays Cut, while "Cut*1" becomes Cut1.
    uint64_t times = 0;
    if (const size_t star = word.find('*'); star != std::string_view::npos) {
      const auto n = number(word.substr(star + 1));
      if (!n || *n == 0 || *n > kMaxItems) return std::nullopt;
      times = *n;
      word = word.substr(0, star);
    }
    if (word.empty()) return std::nullopt;
    if (times == 0) {
      e.label = std::string(word);
      out.push_back(e);
    }
    for (uint64_t i = 1; i <= times; ++i) {
      e.label = std::string(word) + std::to_string(i);
      out.push_back(e);
    }
    if (out.size() > kMaxItems) return std::nullopt;
  }
  // Reached with nothing collected only when `menu=` has no text after it; an empty menu is not a
  // valid way to declare none.
  if (out.empty()) return std::nullopt;
  return out;
}

// Reads the ID, then an optional parent, then options in any order. ID 0 is refused throughout
// because a zero parent in the record stands for the root.
std::optional<ScriptLine> parseEl(const std::vector<std::string_view>& w) {
  ScriptLine l;
  l.kind = LineKind::el;
  if (w.size() < 2) return std::nullopt;
  const auto id = number(w[1]);
  if (!id || *id == 0) return std::nullopt;
  l.id = *id;
  size_t i = 2;
  // `in` is recognised only right after the ID. Later in the line it reaches elOption, which does
  // not know it and fails the line.
  if (i < w.size() && w[i] == "in") {
    if (i + 1 >= w.size()) return std::nullopt;
    const auto parent = number(w[i + 1]);
    // A root element is written by leaving `in` out, not with a parent of 0. An element cannot be
    // its own parent either; longer cycles are not detected here.
    if (!parent || *parent == 0 || *parent == l.id) return std::nullopt;
    l.parent = *parent;
    i += 2;
  }
  ElementOptions& o = l.el;
  for (; i < w.size(); ++i) {
    // These three are handled here because elOption does not know them. A repeated one therefore
    // falls through to elOption and is refused there.
    if (const auto t = option(w[i], "enter"); t && !o.enter) {
      o.enter = std::string(*t);
    } else if (const auto u = option(w[i], "leave"); u && !o.leave) {
      o.leave = std::string(*u);
    } else if (const auto m = option(w[i], "menu"); m && !o.menu) {
      o.menu = menuEntries(*m);
      if (!o.menu) return std::nullopt;
    } else if (!elOption(o, w[i])) {
      return std::nullopt;
    }
  }
  // The copies' ids count up from the first and must stay ids.
  const uint64_t first = o.widgetId.value_or(l.id);
  // Checked after the loop because `id=` and `repeat=` may come in either order. With repeat=3 the
  // ids are first, first+1 and first+2, so first may be at most UINT64_MAX - 2 or the last would
  // wrap. A first id of 0 has nothing to count up from and passes.
  if (first != 0 && first > UINT64_MAX - (o.repeat - 1)) return std::nullopt;
  return l;
}

std::optional<ScriptLine> parsePane(const std::vector<std::string_view>& w) {
  ScriptLine l;
  l.kind = LineKind::pane;
  // Six words are the command, the label and the four frame numbers; the reads below index them
  // without further checks.
  if (w.size() < 6) return std::nullopt;
  l.label = std::string(w[1]);
  for (size_t k = 0; k < 4; ++k) {
    const auto v = real(w[2 + k]);
    if (!v) return std::nullopt;
    // Kept in the order X, Y, W, H. Negative sizes and nan pass, since real() accepts them and no
    // range is applied.
    l.frame[k] = *v;
  }
  for (size_t i = 6; i < w.size(); ++i) {
    if (const auto r = option(w[i], "region"); r && !l.region) {
      l.region = std::string(*r);
    } else if (const auto u = option(w[i], "url"); u && !l.url) {
      l.url = std::string(*u);
    } else if (const auto t = option(w[i], "token"); t && !l.token) {
      l.token = number(*t);
      if (!l.token) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return l;
}

// The view and the source are fixed by position, and the flags may follow in any order, each once.
// The source is copied as written and not opened or checked here.
std::optional<ScriptLine> parseVideo(const std::vector<std::string_view>& w) {
  ScriptLine l;
  l.kind = LineKind::video;
  if (w.size() < 3) return std::nullopt;
  const auto view = viewOf(w[1]);
  if (!view) return std::nullopt;
  l.view = *view;
  l.label = std::string(w[2]);
  for (size_t i = 3; i < w.size(); ++i) {
    if (w[i] == "loop" && !l.loop) {
      l.loop = true;
    } else if (w[i] == "muted" && !l.muted) {
      l.muted = true;
    } else if (w[i] == "autoplay" && !l.autoplay) {
      l.autoplay = true;
    } else {
      return std::nullopt;
    }
  }
  return l;
}

// An ID of 0 is accepted, unlike for `el`, and so is a line without `from`, `to` or `rot`; the
// absent parts stay empty in the record.
std::optional<ScriptLine> parseAnim(const std::vector<std::string_view>& w) {
  ScriptLine l;
  l.kind = LineKind::anim;
  if (w.size() < 2) return std::nullopt;
  const auto id = number(w[1]);
  if (!id) return std::nullopt;
  l.id = *id;
  for (size_t i = 2; i < w.size(); ++i) {
    if (const auto f = option(w[i], "from"); f && !l.from) {
      l.from = reals(*f, 6);
      if (!l.from) return std::nullopt;
    } else if (const auto t = option(w[i], "to"); t && !l.to) {
      l.to = reals(*t, 6);
      if (!l.to) return std::nullopt;
    } else if (const auto r = option(w[i], "rot"); r && !l.rotation) {
      l.rotation = reals(*r, 2);
      if (!l.rotation) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return l;
}

// All three numbers are required and have no upper limit here. The optional fifth word can only be
// `max`.
std::optional<ScriptLine> parseChrome(const std::vector<std::string_view>& w) {
  ScriptLine l;
  l.kind = LineKind::chrome;
  if (w.size() < 4 || w.size() > 5) return std::nullopt;
  const auto b = number(w[1]), a = number(w[2]), n = number(w[3]);
  if (!b || !a || !n) return std::nullopt;
  l.before = *b;
  l.after = *a;
  l.count = *n;
  if (w.size() == 5) {
    if (w[4] != "max") return std::nullopt;
    l.max = true;
  }
  return l;
}

// The sub-command is kept in `label`, which is how a reader of the record tells the forms apart;
// `id` and `point` are filled only for the forms that carry them.
std::optional<ScriptLine> parseTip(const std::vector<std::string_view>& w) {
  ScriptLine l;
  l.kind = LineKind::tip;
  if (w.size() < 2) return std::nullopt;
  const std::string_view what = w[1];
  if (what == "hover" && w.size() == 5) {
    const auto id = number(w[2]);
    const auto x = real(w[3]), y = real(w[4]);
    if (!id || !x || !y) return std::nullopt;
    l.id = *id;
    l.point[0] = *x;
    l.point[1] = *y;
  } else if (what == "focus" && w.size() == 3) {
    const auto id = number(w[2]);
    if (!id) return std::nullopt;
    l.id = *id;
  } else if ((what != "press" && what != "gone" && what != "reset") || w.size() != 2) {
    return std::nullopt;
  }
  l.label = std::string(what);
  return l;
}

// The platform slots a script may empty.
constexpr std::string_view kOptionalSlots[] = {
    "requestGpuSurfaceFrame",    "setWindowDragRegions",       "setViewCursor",
    "updateWidgetAccessibility", "setGpuSurfaceScrollDrivers", "showContextMenu"};

std::optional<ScriptLine> parseInstall(const std::vector<std::string_view>& w) {
  ScriptLine l;
  l.kind = LineKind::install;
  if (w.size() < 2 || w.size() > 3) return std::nullopt;
  l.label = std::string(w[1]);
  if (w.size() == 3) {
    const auto extra = option(w[2], "extra");
    // A word that is not `extra=` and an `extra=` with a bad number both end as none, so one test
    // below covers the two. Without the word, count stays 0.
    const auto n = extra ? number(*extra) : std::nullopt;
    if (!n || *n > kMaxRepeat) return std::nullopt;
    l.count = *n;
  }
  return l;
}

// The canvas widget runtime's actions by name, in their order.
constexpr std::string_view kActionNames[] = {"focus",
                                             "press",
                                             "toggle",
                                             "increment",
                                             "decrement",
                                             "set_text",
                                             "set_selection",
                                             "composition_update",
                                             "composition_commit",
                                             "composition_cancel",
                                             "select",
                                             "drag",
                                             "file_drop",
                                             "dismiss"};
// Names are turned into actions by position, so this stops the build when the enum grows or
// shrinks before `dismiss` without the table following. It cannot notice two names swapped.
static_assert(std::size(kActionNames) ==
              static_cast<size_t>(runtime::canvas_widget_state::CanvasWidgetAccessibilityAction::dismiss) + 1);

std::optional<ScriptLine> parseAction(const std::vector<std::string_view>& w) {
  ScriptLine l;
  l.kind = LineKind::action;
  if (w.size() < 3) return std::nullopt;
  const auto id = number(w[1]);
  const auto name = std::ranges::find(kActionNames, w[2]);
  if (!id || name == std::end(kActionNames)) return std::nullopt;
  l.id = *id;
  // The index in the table is the enum value: "toggle" is found at index 2 and becomes the action
  // numbered 2.
  l.action =
      static_cast<runtime::canvas_widget_state::CanvasWidgetAccessibilityAction>(name - std::begin(kActionNames));
  for (size_t i = 3; i < w.size(); ++i) {
    if (option(w[i], "text")) {
      // setHex fails on a second `text=` as well as on bad hex, so both refuse the line.
      if (!setHex(l.actionText, w[i], "text")) return std::nullopt;
    } else if (const auto r = option(w[i], "range"); r && !l.range) {
      const size_t comma = r->find(',');
      if (comma == std::string_view::npos) return std::nullopt;
      const auto a = number(r->substr(0, comma)), b = number(r->substr(comma + 1));
      if (!a || !b) return std::nullopt;
      // The two ends are stored as given; "5,2" passes, and no order is imposed here.
      l.range = std::pair{*a, *b};
    } else if (const auto v = option(w[i], "view")) {
      // Without `view=` the target keeps its default, "console".
      l.target = std::string(*v);
    } else {
      return std::nullopt;
    }
  }
  return l;
}

}  // namespace

std::optional<ScriptLine> parseScriptLine(std::string_view line) {
  const auto w = words(line);
  ScriptLine l;
  // A blank or comment line returns the untouched record, whose kind is skip, so callers can tell
  // it from a faulty line, which returns none. Leading blanks are already gone, so an indented '#'
  // counts too.
  if (w.empty() || w[0].front() == '#') return l;
  const std::string_view c = w[0];
  if (c == "el") return parseEl(w);
  if (c == "rm" || c == "slot" || c == "close") {
    if (w.size() != 2) return std::nullopt;
    const auto n = number(w[1]);
    if (!n) return std::nullopt;
    if (c == "rm") {
      if (*n == 0) return std::nullopt;
      l.kind = LineKind::rm;
      l.id = *n;
      return l;
    }
    // Slot 0 would be kMainView, so it is refused and these two commands can name only the window
    // slots.
    if (*n < 1 || *n > kMaxScriptSlots) return std::nullopt;
    l.kind = c == "slot" ? LineKind::slot : LineKind::close;
    l.view = static_cast<uint32_t>(*n);
    return l;
  }
  if (c == "chain") {
    // The command, the view and up to 32 ids. "chain main" alone is valid and gives an empty list.
    if (w.size() < 2 || w.size() > 2 + 32) return std::nullopt;
    const auto view = viewOf(w[1]);
    if (!view) return std::nullopt;
    l.kind = LineKind::chain;
    l.view = *view;
    for (size_t i = 2; i < w.size(); ++i) {
      const auto id = number(w[i]);
      if (!id || *id == 0) return std::nullopt;
      l.ids.push_back(*id);
    }
    return l;
  }
  if (c == "pane") return parsePane(w);
  if (c == "nopane") {
    if (w.size() != 2) return std::nullopt;
    l.kind = LineKind::nopane;
    l.label = std::string(w[1]);
    return l;
  }
  if (c == "video") return parseVideo(w);
  if (c == "novideo") {
    if (w.size() != 2) return std::nullopt;
    const auto view = viewOf(w[1]);
    if (!view) return std::nullopt;
    l.kind = LineKind::novideo;
    l.view = *view;
    return l;
  }
  if (c == "anim") return parseAnim(w);
  if (c == "chrome") return parseChrome(w);
  if (c == "install") return parseInstall(w);
  if (c == "action") return parseAction(w);
  if (c == "without") {
    if (w.size() != 2 || std::ranges::find(kOptionalSlots, w[1]) == std::end(kOptionalSlots)) return std::nullopt;
    l.kind = LineKind::without;
    l.label = std::string(w[1]);
    return l;
  }
  if (c == "clock") {
    // Only forwards: the script's clock never goes back.
    if (w.size() != 2 || w[1].size() < 2 || w[1][0] != '+') return std::nullopt;
    const auto ms = number(w[1].substr(1));
    if (!ms || *ms > 1'000'000'000) return std::nullopt;
    l.kind = LineKind::clock;
    l.clockMs = *ms;
    return l;
  }
  if (c == "reduce-motion") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return std::nullopt;
    l.kind = LineKind::reduceMotion;
    l.on = w[1] == "on";
    return l;
  }
  if (c == "spinner") {
    if (w.size() < 2 || w.size() > 4) return std::nullopt;
    // `dots=` must be the first word after the command; `period=` and `min=` may follow in either
    // order.
    const auto dots = option(w[1], "dots");
    if (!dots) return std::nullopt;
    l.kind = LineKind::spinner;
    // "dots=off" leaves `on` false, while "dots=0" sets it with a count of 0, so the two stay
    // distinct in the record. The limit of 1000 also keeps the cast within int32_t.
    if (*dots != "off") {
      const auto n = number(*dots);
      if (!n || *n > 1000) return std::nullopt;
      l.on = true;
      l.dotCount = static_cast<int32_t>(*n);
    }
    for (size_t i = 2; i < w.size(); ++i) {
      if (const auto v = option(w[i], "period")) {
        const auto ms = number(*v);
        if (!ms || *ms > UINT32_MAX) return std::nullopt;
        l.periodMs = static_cast<uint32_t>(*ms);
      } else if (const auto m = option(w[i], "min")) {
        l.minOpacity = real(*m);
        if (!l.minOpacity) return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
    return l;
  }
  if (c == "show") {
    if (w.size() != 2) return std::nullopt;
    const auto id = number(w[1]);
    if (!id || *id == 0) return std::nullopt;
    l.kind = LineKind::show;
    l.id = *id;
    return l;
  }
  if (c == "edit") {
    // The event words stay as given; the session reads them.
    if (w.size() < 3) return std::nullopt;
    const auto id = number(w[1]);
    if (!id || *id == 0) return std::nullopt;
    l.kind = LineKind::edit;
    l.id = *id;
    // Copied into strings because the record outlives the views, which end with the caller's line.
    for (size_t i = 2; i < w.size(); ++i) l.words.emplace_back(w[i]);
    return l;
  }
  if (c == "undo" || c == "redo") {
    if (w.size() != 2) return std::nullopt;
    const auto id = number(w[1]);
    if (!id || *id == 0) return std::nullopt;
    l.kind = c == "undo" ? LineKind::undo : LineKind::redo;
    l.id = *id;
    return l;
  }
  if (c == "tip") return parseTip(w);
  if (c == "scroll") {
    if (w.size() != 3 && w.size() != 4) return std::nullopt;
    const auto id = number(w[1]);
    const auto dy = real(w[2]);
    const auto dx = w.size() == 4 ? real(w[3]) : std::optional<float>(0);
    if (!id || *id == 0 || !dy || !dx) return std::nullopt;
    l.kind = LineKind::scroll;
    l.id = *id;
    // The script gives the vertical distance first, but the record stores x before y: "scroll 4
    // 30" becomes point {0, 30}.
    l.point[0] = *dx;
    l.point[1] = *dy;
    return l;
  }
  if (c == "input") {
    // The rest of the line, read by the input road's own reader: only the
    // steps that are surface input.
    const size_t at = line.find("input") + 5;
    // With nothing after the command the search returns npos, and substr would throw for a start
    // past the end; the min turns that into an empty rest.
    const std::string_view rest = line.substr(std::min(line.size(), line.find_first_not_of(" \t", at)));
    std::array<char, host::input_road::kTextCapacity> texts;
    const auto step = host::input_road::parseLine(rest, texts);
    // The parse serves only as a check. The step and its text buffer go away with this branch, so
    // the record keeps the raw text, and whoever runs it has to parse it again. Steps with a named
    // point are refused.
    if (!step || step->kind != host::input_road::StepKind::input || !step->point.name.empty()) return std::nullopt;
    l.kind = LineKind::input;
    l.input = std::string(rest);
    return l;
  }
  // The word count and value are part of the condition, so a malformed line such as "events maybe"
  // falls through the remaining checks to the final none.
  if ((c == "events" || c == "stop-on-error" || c == "stamp") && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
    l.kind = c == "events" ? LineKind::events : c == "stamp" ? LineKind::stamp : LineKind::stopOnError;
    l.on = w[1] == "on";
    return l;
  }
  if (c == "fail" && w.size() == 2) {
    l.kind = LineKind::fail;
    // Any single word is taken as the event name; "none" gets no special handling here.
    l.label = std::string(w[1]);
    return l;
  }
  if (w.size() == 1 && (c == "batch" || c == "clocks" || c == "focus")) {
    l.kind = c == "batch" ? LineKind::batch : c == "clocks" ? LineKind::clocks : LineKind::focus;
    return l;
  }
  if (c == "control") {
    // What a pointer does to a control, as its gestures will.
    const bool slider = w.size() == 4 && (w[1] == "slider" || w[1] == "split");
    if (!slider && (w.size() != 3 || (w[1] != "toggle" && w[1] != "press"))) return std::nullopt;
    const auto id = number(w[2]);
    if (!id) return std::nullopt;
    if (slider) {
      const auto x = real(w[3]);
      if (!x) return std::nullopt;
      l.point[0] = *x;
    }
    l.kind = LineKind::control;
    l.id = *id;
    l.label = std::string(w[1]);
    return l;
  }
  if (c == "select") {
    // A static text's selection as a pointer leaves it.
    if (w.size() != 4) return std::nullopt;
    const auto id = number(w[1]), a = number(w[2]), f = number(w[3]);
    if (!id || *id == 0 || !a || !f) return std::nullopt;
    l.kind = LineKind::select;
    l.id = *id;
    // Anchor first, then focus. They are not compared, so a selection made backwards, with the
    // focus before the anchor, is kept as such.
    l.range = std::pair{*a, *f};
    return l;
  }
  if (c == "pick") {
    // The user's answer to the menu shown last: an item id, 0 dismissing it.
    if (w.size() != 2) return std::nullopt;
    const auto item = number(w[1]);
    // Zero is a valid answer here, unlike an element ID. The item must fit 32 bits although the
    // record's `id` is wider.
    if (!item || *item > UINT32_MAX) return std::nullopt;
    l.kind = LineKind::pick;
    l.id = *item;
    return l;
  }
  if (w.size() == 1 && c == "history") {
    l.kind = LineKind::history;
    return l;
  }
  if (w.size() == 1 && c == "snapshot") {
    l.kind = LineKind::snapshot;
    return l;
  }
  if (w.size() == 1 && (c == "view" || c == "a11y" || c == "anims" || c == "pointer" || c == "textsel")) {
    l.kind = c == "view"      ? LineKind::view
             : c == "a11y"    ? LineKind::a11y
             : c == "anims"   ? LineKind::anims
             : c == "textsel" ? LineKind::textsel
                              : LineKind::pointer;
    return l;
  }
  // Plain "anims" was taken above with `on` left false; `brief` sets it. Any other second word is
  // refused at the end.
  if (w.size() == 2 && c == "anims" && w[1] == "brief") {
    l.kind = LineKind::anims;
    l.on = true;
    return l;
  }
  // The last commands to try. Unknown words end here, as do one-word commands such as "frame" or
  // "batch" that were given extra words.
  if (w.size() == 1 && c == "rebuild")
    l.kind = LineKind::rebuild;
  else if (w.size() == 1 && c == "frame")
    l.kind = LineKind::frame;
  else if (w.size() == 1 && c == "toggle")
    l.kind = LineKind::toggle;
  else
    return std::nullopt;
  return l;
}

}  // namespace vorlin::tools::uiapp_script
