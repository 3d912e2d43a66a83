// Surface resizes, window and view focus, status-item, shortcut, native and
// menu commands and dropped files, dispatched as platform events on the
// headless platform. The window events' payloads are read back by python3's
// json module.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::flow_commands_test {

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;
using runtime::CommandSource;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using vorlin::test::numbered;
using NodeRect = decltype(WidgetLayoutNode::frame);

// What the application saw of one runtime event.
struct Seen {
  RuntimeEventKind kind = RuntimeEventKind::lifecycle;
  // Strings are owned copies, so an entry stays readable after the dispatch that delivered the
  // event has returned.
  std::string name;  // command name, shortcut id
  uint64_t windowId = 0;
  std::string label;
  // Filled for command events alone; for the other kinds 0 is just the default and says nothing
  // about the event.
  uint32_t itemId = 0;
  CommandSource source = CommandSource::runtime;
  uint64_t widgetId = 0;
  uint64_t layoutIndex = 0;
  size_t routeSize = 0;
  // The number of dropped paths, not the paths themselves; the text of the paths is checked
  // through the emitted payload instead.
  size_t paths = 0;
  float x = 0, y = 0;
};

// Stands in for the application: event() appends one Seen per runtime event, and the tests compare
// the list's order and content with what a dispatch should deliver. The list grows over a whole
// test unless the test clears it.
struct RecordingApp {
  std::vector<Seen> seen;
  // Success makes event() accept what it is given; any other value is returned for each event,
  // after the event has been recorded.
  ErrorName failWith = ErrorName::Success;

  // Called through the App that binding() returns, so c must be the RecordingApp that made it. It
  // is noexcept: a throw while copying strings would end the process rather than fail the test.
  static Status event(void* c, runtime::Runtime*, const RuntimeEvent* e) noexcept {
    auto* self = static_cast<RecordingApp*>(c);
    // Fields that the event's kind does not carry keep their defaults, so a test should compare
    // only those filled in the matching case below.
    Seen s;
    s.kind = e->kind;
    switch (e->kind) {
      case RuntimeEventKind::command:
        s.name = e->command.name;
        s.windowId = e->command.windowId;
        s.label = e->command.label;
        s.itemId = e->command.itemId;
        s.source = e->command.source;
        break;
      case RuntimeEventKind::shortcut:
        s.name = e->shortcut.id;
        s.windowId = e->shortcut.windowId;
        break;
      // The window, view and widget come from the canvas part of the event; the route, the point
      // and the position in the layout come from its fileDrop part.
      case RuntimeEventKind::canvas_widget_file_drop:
        s.windowId = e->canvas.windowId;
        s.label = e->canvas.label;
        s.widgetId = e->canvas.widgetId;
        s.layoutIndex = e->fileDrop.layoutIndex;
        s.routeSize = e->fileDrop.route.size();
        s.paths = e->fileDrop.paths.size();
        s.x = e->fileDrop.x;
        s.y = e->fileDrop.y;
        break;
      case RuntimeEventKind::files_dropped:
        s.windowId = e->filesDropped.windowId;
        s.label = e->filesDropped.label;
        s.paths = e->filesDropped.paths.size();
        break;
      case RuntimeEventKind::window_closed:
        s.windowId = e->windowClosed.windowId;
        s.label = e->windowClosed.label;
        break;
      // Other kinds are still recorded, with the kind alone, so an unexpected event shows up in
      // kinds() and in the size of the list.
      default:
        break;
    }
    // Recording comes before the failure, so a test with failWith set can still tell which events
    // arrived before the dispatch gave up.
    self->seen.push_back(s);
    if (self->failWith != ErrorName::Success) return fail(self->failWith);
    return {};
  }
  // The App keeps a plain pointer to this object, so the object must neither move nor be destroyed
  // while the binding is in use.
  App binding() {
    App a;
    a.context = this;
    a.name = "rec";
    a.event_fn = &event;
    return a;
  }
  // Reduces the list to its kinds, so that one comparison checks the number of events and their
  // order together.
  [[nodiscard]] std::vector<RuntimeEventKind> kinds() const {
    std::vector<RuntimeEventKind> k;
    for (const auto& s : seen) k.push_back(s.kind);
    return k;
  }
};

// Reads payloads back with python3 (one run for many, since the
// interpreter is slow to start): for each, the value dumped again without
// spaces (keys in the order they were read), then the 32-bit pattern of
// every number in document order, or "ERROR" when it is not JSON.
constexpr const char* kReadBack = R"(import json, struct, sys
def walk(v, bits):
    if isinstance(v, dict):
        for x in v.values(): walk(x, bits)
    elif isinstance(v, list):
        for x in v: walk(x, bits)
    elif isinstance(v, (int, float)) and not isinstance(v, bool):
        bits.append(str(struct.unpack('<I', struct.pack('<f', v))[0]))
for i in range(int(sys.argv[1])):
    try:
        d = json.load(open(sys.argv[2] + '/p' + str(i), encoding='utf-8'))
    except ValueError:
        print('ERROR')
        print('')
        continue
    bits = []
    walk(d, bits)
    print(json.dumps(d, separators=(',', ':'), ensure_ascii=False))
    print(' '.join(bits))
)";

// The result for one payload. The default ok = false also covers a payload the script never got
// to, for instance because python3 did not run.
struct ReadBack {
  bool ok = false;
  std::string dump;
  // The 32-bit float pattern of each number, in document order; true and false are left out
  // although Python counts them as integers.
  std::vector<uint32_t> bits;
};

// Writes each payload to its own file, runs the script once over all of them and splits its
// output. The result has one entry per payload, in the same order, whatever happens, so callers
// may index it freely.
std::vector<ReadBack> readBackAll(const std::vector<std::string>& payloads) {
  vorlin::test::TempDir dir;
  // The names have to match the '/p' + str(i) that the script opens; the count passed on the
  // command line tells it where to stop.
  for (size_t i = 0; i < payloads.size(); ++i) vorlin::test::writeFile(dir.file(numbered("p", i)), payloads[i]);
  const std::string script = dir.file("check.py");
  vorlin::test::writeFile(script, kReadBack);
  // Both paths are in single quotes, so a space in the temporary folder's name does not split an
  // argument.
  const auto r =
      vorlin::test::runCommand("python3 '" + script + "' " + std::to_string(payloads.size()) + " '" + dir.path() + "'");
  std::vector<ReadBack> out(payloads.size());
  // After a failed run each entry still has ok = false, which the callers' checks on ok turn into
  // a test failure.
  if (r.status != 0) return out;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t nl = r.out.find('\n', at);
    // A last line without a line break is taken up to the end of the output.
    if (nl == std::string::npos) nl = r.out.size();
    lines.push_back(r.out.substr(at, nl - at));
    at = nl + 1;
  }
  for (size_t i = 0; i < payloads.size() && 2 * i + 1 < lines.size(); ++i) {
    ReadBack& b = out[i];
    b.dump = lines[2 * i];
    // The marker cannot be mistaken for a payload: a JSON string with that text would be dumped
    // with its quotes.
    b.ok = b.dump != "ERROR";
    const std::string& bits = lines[2 * i + 1];
    size_t j = 0;
    while (j < bits.size()) {
      size_t sp = bits.find(' ', j);
      if (sp == std::string::npos) sp = bits.size();
      // The guard skips empty pieces, on which std::stoul would throw; a payload without numbers
      // has an empty second line and gives no bits.
      if (sp > j) b.bits.push_back(static_cast<uint32_t>(std::stoul(bits.substr(j, sp - j))));
      j = sp + 1;
    }
  }
  return out;
}

// For a single payload. Each call starts an interpreter, so tests with several payloads collect
// them and call readBackAll once.
ReadBack readBack(const std::string& payload) { return readBackAll({payload})[0]; }

// Drives the runtime as the platform would: dispatch() passes one event to it, and the test then
// looks at the runtime's state in h.rt, the window event recorded in h.np, the log lines in
// h.trace and the events in app.seen.
struct CommandsFixture : testing::Test {
  Headless h;
  RecordingApp app;

  // Gives each test the main window, which the tests address as window 1 and find in slot 0.
  void SetUp() override { h.reserveMain(); }

  // Binds the recorder anew for each event, so a failWith set between two dispatches takes effect
  // on the next one.
  Status dispatch(const PlatformEvent& e) { return runtime::flow::dispatchPlatformEvent(*h.rt, app.binding(), e); }

  // Returned as a copy, so a text the test keeps does not change with a later dispatch.
  [[nodiscard]] std::string lastEventName() const { return std::string(h.np->windowEventName.view()); }
  [[nodiscard]] std::string lastPayload() const { return std::string(h.np->windowEventJson.view()); }
  // True when some line starts with the prefix, for lines whose end does not matter. Lines pile up
  // until a test clears them, so a match may come from an earlier dispatch of the same test.
  [[nodiscard]] bool traced(const std::string& prefix) const {
    for (const auto& l : h.trace.lines) {
      // rfind with position 0 can match at the start of the line alone, which makes it a
      // starts-with test.
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // Looks the view up on each call and returns a reference into the runtime, so changes made
  // through it are seen by the next dispatch. Views are told apart by window and label together.
  [[nodiscard]] runtime::view::RuntimeView& view(uint64_t window, std::string_view label) {
    auto i = window_view_runtime::findViewIndex(*h.rt, window, label);
    // ASSERT_ needs a function returning void, so a missing view ends the run here instead of
    // going on with an invalid reference.
    if (!i) std::abort();
    return h.rt->views[*i];
  }
};

// Builds a resize with the insets left at their defaults; tests that need insets set them on the
// returned event.
PlatformEvent resize(uint64_t window, float width, float height, float scale = 1.0f) {
  PlatformEvent e;
  e.kind = PlatformEventKind::surface_resized;
  e.surface.windowId = window;
  e.surface.width = width;
  e.surface.height = height;
  e.surface.scale = scale;
  return e;
}

// --- surface_resized

TEST_F(CommandsFixture, ResizeStoresSizesEmitsPayloadInKeyOrderAndDamages) {
  PlatformEvent e = resize(1, 800, 600.5f, 2);
  // The array runs top, right, bottom, left: index 0 turns up as top 1.5 in the payload and index
  // 3 as left 4. The keyboard insets have the same order, so index 2 is the bottom.
  e.surface.safeAreaInsets[0] = 1.5f;
  e.surface.safeAreaInsets[1] = 2;
  e.surface.safeAreaInsets[2] = 3;
  e.surface.safeAreaInsets[3] = 4;
  e.surface.keyboardInsets[2] = 216;
  ASSERT_TRUE(dispatch(e));

  EXPECT_EQ(h.rt->lastSurface.width, 800);
  EXPECT_EQ(h.rt->lastSurface.safeAreaInsets[0], 1.5f);
  // Besides the last surface, the window's own frame and scale take the new values, so both copies
  // have to be checked.
  EXPECT_EQ(h.rt->windows[0].frame.width, 800);
  EXPECT_EQ(h.rt->windows[0].frame.height, 600.5f);
  EXPECT_EQ(h.rt->windows[0].scale, 2);
  EXPECT_EQ(h.np->windowEventWindowId, 1u);
  EXPECT_EQ(lastEventName(), "resize");
  const std::string expected =
      R"({"width":800,"height":600.5,"scale":2,"safeAreaInsets":{"top":1.5,"right":2,"bottom":3,"left":4},)"
      R"("keyboardInsets":{"top":0,"right":0,"bottom":216,"left":0}})";
  EXPECT_EQ(lastPayload(), expected);
  // The bytes already match; reading them back shows that the expected text is itself valid JSON.
  // Python keeps keys in the order read, so the compact dump must be the same text again.
  const ReadBack r = readBack(lastPayload());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.dump, expected);

  EXPECT_TRUE(h.rt->frameNeeded);
  // A resize asks for level 1, while the command, shortcut and drop tests further down expect
  // level 2.
  EXPECT_EQ(h.rt->redrawLevel, 1);
  ASSERT_EQ(h.rt->damage.size(), 1u);
  EXPECT_EQ(h.rt->damage[0].width, 800);
  EXPECT_EQ(h.rt->damage[0].height, 600.5f);
  EXPECT_TRUE(traced("surface.resize msg=surface updated"));
  EXPECT_FALSE(traced("window.resize.emit_failed"));
  // A resize reaches the front end as a window event and is not passed to the application as a
  // runtime event.
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(CommandsFixture, ResizeOfUnknownWindowStillStoresEmitsAndDamages) {
  // Nothing is registered under id 7. The stored surface, the emission and the damage do not need
  // a registered window; only the update of a window's frame does.
  ASSERT_TRUE(dispatch(resize(7, 300, 200)));
  EXPECT_EQ(h.rt->lastSurface.windowId, 7u);
  EXPECT_EQ(h.rt->windows[0].frame.width, 620);  // the main window keeps its size
  EXPECT_EQ(h.np->windowEventWindowId, 7u);
  EXPECT_EQ(lastEventName(), "resize");
  ASSERT_EQ(h.rt->damage.size(), 1u);
  EXPECT_EQ(h.rt->damage[0].width, 300);
}

// Every finite float, the longest ones included, reads back as the same
// 32-bit value; the payload never outgrows its buffer.
TEST_F(CommandsFixture, ResizePayloadOfExtremeFiniteValuesIsJsonThatReadsBackExactly) {
  // The extremes are negative so that the minus sign adds to the length of each text.
  const float lowest = std::numeric_limits<float>::lowest();
  const float denormMin = -std::numeric_limits<float>::denorm_min();
  // Sign bit set, exponent bits all zero and fraction bits all one: the denormal of largest
  // magnitude, just below the smallest normal float.
  const float largestDenorm = std::bit_cast<float>(0x807fffffu);
  struct Case {
    const char* name;
    // In payload order: 0 is the width, 1 the height, 2 the scale, 3 to 6 the safe area insets and
    // 7 to 10 the keyboard insets. The bits read back come in the same order, so index i means the
    // same number on both sides.
    float values[11];
  } cases[] = {
      {"lowest everywhere", {lowest, lowest, lowest, lowest, lowest, lowest, lowest, lowest, lowest, lowest, lowest}},
      {"smallest denormal everywhere",
       {denormMin, denormMin, denormMin, denormMin, denormMin, denormMin, denormMin, denormMin, denormMin, denormMin,
        denormMin}},
      {"largest denormal everywhere",
       {largestDenorm, largestDenorm, largestDenorm, largestDenorm, largestDenorm, largestDenorm, largestDenorm,
        largestDenorm, largestDenorm, largestDenorm, largestDenorm}},
      {"mixed",
       {-0.0f, 1e20f, 0.1f, 16777216.0f, 16777217.0f, -1.17549435e-38f, 3.4028235e38f, 1.0f / 3.0f, -123456.789f,
        7e-45f, 2.5f}},
  };
  // Payloads are gathered while dispatching and read back in one go after the loop.
  std::vector<std::string> payloads;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformEvent e = resize(1, c.values[0], c.values[1], c.values[2]);
    for (int i = 0; i < 4; ++i) {
      e.surface.safeAreaInsets[i] = c.values[3 + i];
      e.surface.keyboardInsets[i] = c.values[7 + i];
    }
    const uint64_t before = h.np->counters.windowEvents;
    ASSERT_TRUE(dispatch(e));
    // The counter shows that this dispatch emitted; without it, lastPayload() might be the text of
    // the case before.
    EXPECT_EQ(h.np->counters.windowEvents, before + 1);
    EXPECT_FALSE(traced("window.resize.emit_failed"));
    payloads.push_back(lastPayload());
    // Numbers are written without exponent.
    EXPECT_EQ(lastPayload().find("e+"), std::string::npos);
    EXPECT_EQ(lastPayload().find("e-"), std::string::npos);
  }
  const auto read = readBackAll(payloads);
  for (size_t k = 0; k < payloads.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    ASSERT_TRUE(read[k].ok) << payloads[k];
    // Checked before indexing: a number missing from the payload would shift the ones after it or
    // run past the end.
    ASSERT_EQ(read[k].bits.size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
      // Negative zero reads back as the integer 0.
      if (cases[k].values[i] == 0.0f) continue;
      // Compared as bits, so a value that is off by one in its last place fails. The text has to
      // carry enough digits to survive being parsed as a double and narrowed to a float.
      EXPECT_EQ(read[k].bits[i], std::bit_cast<uint32_t>(cases[k].values[i])) << i;
    }
  }
  // The lowest float is written as a minus and 39 digits, 40 characters. The keys, quotes, colons,
  // commas and braces around the numbers make up the other 135, which gives 575 in all.
  EXPECT_EQ(payloads[0].size(), 11 * 40 + 135u) << "eleven of the longest integral texts";
}

// JSON has no text for NaN or infinity, so the payload cannot be built. That costs the window
// event alone: the surface is still logged as updated and a frame is still asked for.
TEST_F(CommandsFixture, NonFiniteSizesFailTheEmissionWhichIsLoggedAndTheDispatchSucceeds) {
  struct Case {
    const char* name;
    float width;
  } cases[] = {
      {"nan", std::numeric_limits<float>::quiet_NaN()},
      {"negative nan", -std::numeric_limits<float>::quiet_NaN()},
      {"infinity", std::numeric_limits<float>::infinity()},
      {"negative infinity", -std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the lines found below belong to this value and not to the one
    // before.
    h.trace.lines.clear();
    const uint64_t before = h.np->counters.windowEvents;
    ASSERT_TRUE(dispatch(resize(1, c.width, 100)));
    // The failure comes before the platform's emission service is reached, so the count stays as
    // it was.
    EXPECT_EQ(h.np->counters.windowEvents, before);
    EXPECT_TRUE(h.trace.has("window.resize.emit_failed msg=InvalidJsonEventDetail"));
    EXPECT_TRUE(traced("surface.resize msg=surface updated"));
    EXPECT_TRUE(h.rt->frameNeeded);
  }
}

TEST_F(CommandsFixture, ResizeWithoutTheEmissionServiceIsLogged) {
  // A service the platform does not offer is a null pointer. The resize has to test for it before
  // calling and treat it as one more emission failure to log.
  h.services().emitWindowEvent = nullptr;
  ASSERT_TRUE(dispatch(resize(1, 10, 10)));
  EXPECT_TRUE(h.trace.has("window.resize.emit_failed msg=UnsupportedService"));
}

// Platform service that turns down a new frame for a view, to make a layout fail on demand.
Status refuseViewFrame(void*, uint64_t, platform::types::Text, platform::types::Rect) noexcept {
  return fail(ErrorName::InvalidViewOptions);
}
// The same refusal for the general view update.
Status refuseViewUpdate(void*, uint64_t, platform::types::Text, const platform::types::PlatformViewUpdate&) noexcept {
  return fail(ErrorName::InvalidViewOptions);
}

// The shell layout runs after the surface is stored, so it sees the new
// size and insets; its failure is logged and the resize goes on.
TEST_F(CommandsFixture, ResizeLaysShellViewsOutWithTheNewInsetsAndLogsALayoutFailure) {
  // A toolbar docked to the top, with no size given, so the layout alone decides where it goes.
  runtime::ShellView tools;
  tools.label = "tools";
  tools.kind = ViewKind::toolbar;
  tools.docked = true;
  tools.dock = runtime::ShellDock::top;
  const runtime::ShellView views[] = {tools};
  // The first layout uses the window's size and insets from before the resize; the dispatch below
  // has to replace it.
  ASSERT_TRUE(window_views::createShellViews(*h.rt, 1, views, window_views::shellContentRect(*h.rt, 1)));
  PlatformEvent e = resize(1, 800, 600);
  e.surface.safeAreaInsets[0] = 20;
  ASSERT_TRUE(dispatch(e));
  // The full new width of 800, moved down by the top inset of 20. The height of 48 comes from the
  // layout, since the view asked for none.
  EXPECT_EQ(rectText(view(1, "tools").frame), rectText({0, 20, 800, 48}));
  EXPECT_FALSE(traced("shell.relayout_failed"));

  // Both services are replaced, so the layout is refused whichever of the two it uses to place the
  // view.
  h.services().setViewFrame = &refuseViewFrame;
  h.services().updateView = &refuseViewUpdate;
  ASSERT_TRUE(dispatch(resize(1, 900, 600)));
  EXPECT_TRUE(h.trace.has("shell.relayout_failed msg=InvalidViewOptions window_id=1"));
  EXPECT_EQ(lastEventName(), "resize");
  ASSERT_FALSE(h.rt->damage.empty());
  // The last rectangle is the one from the second resize, so the damage was still added after the
  // layout had failed.
  EXPECT_EQ(h.rt->damage[h.rt->damage.size() - 1].width, 900);
}

// The resizes have widths 100 to 108, which tells the rectangles apart.
TEST_F(CommandsFixture, NinthDamageRectangleIsDroppedAndTheFrameReportsEight) {
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(dispatch(resize(1, static_cast<float>(100 + i), 50)));
  ASSERT_EQ(h.rt->damage.size(), 8u);
  // Index 7 holds 107, the eighth width: a full list keeps the rectangles it has and drops the new
  // one, 108, rather than pushing out the oldest.
  EXPECT_EQ(h.rt->damage[7].width, 107);
  PlatformEvent frame;
  frame.kind = PlatformEventKind::frame_requested;
  ASSERT_TRUE(dispatch(frame));
  EXPECT_EQ(h.rt->lastPublishedFrame.damageRegions, 8u);
  // Publishing the frame uses up the damage, which makes room for eight rectangles again.
  EXPECT_EQ(h.rt->damage.size(), 0u);
}

// --- window_frame_changed

struct FrameFixture : CommandsFixture {
  // A folder per test, so the state saved by one test is not found by another.
  vorlin::test::TempDir dir;
  // The state folder below the temporary one is not created by the fixture; the first save has to
  // do it.
  std::string path() const { return dir.file("state/window-state.txt"); }
  void SetUp() override {
    // The base comes first, as it registers the main window.
    CommandsFixture::SetUp();
    (void)h.rt->options.stateFolder.assign(dir.file("state"));
    (void)h.rt->options.windowStatePath.assign(path());
    h.rt->options.windowStatePresent = true;
  }
  // Builds the platform's report of a window's frame. Title and scale are fixed, so the saved
  // records can be compared with ".scale = 2", and with "Title" where the report's own title is
  // used.
  static PlatformEvent frame(uint64_t id, std::string_view label, platform::types::Rect r, bool open = true,
                             bool focused = false) {
    PlatformEvent e;
    e.kind = PlatformEventKind::window_frame_changed;
    e.windowFrame.windowId = id;
    e.windowFrame.label = label;
    e.windowFrame.title = "Title";
    e.windowFrame.x = r.x;
    e.windowFrame.y = r.y;
    e.windowFrame.width = r.width;
    e.windowFrame.height = r.height;
    e.windowFrame.scale = 2;
    e.windowFrame.open = open;
    e.windowFrame.focused = focused;
    return e;
  }
  // Counts over the whole test: the tests that use it never clear the recorded events, so a second
  // close would raise the number.
  size_t closedEvents() const {
    size_t n = 0;
    for (const auto& s : app.seen) n += s.kind == RuntimeEventKind::window_closed ? 1 : 0;
    return n;
  }
  // The exact text of one saved record, with its indentation and trailing comma. The maximized and
  // fullscreen flags are always false here, since no report in these tests sets them.
  static std::string record(uint64_t id, const std::string& label, const std::string& title, const std::string& rest) {
    return "    .{ .id = " + std::to_string(id) + ", .label = \"" + label + "\", .title = \"" + title + "\", " + rest +
           ", .maximized = false, .fullscreen = false },\n";
  }
  // Wraps records into the text of the whole state file, for tests that compare the file byte by
  // byte.
  static std::string file(const std::string& records) { return ".{\n  .windows = .{\n" + records + "  },\n}\n"; }
};

TEST_F(FrameFixture, AnUnknownWindowIsRegisteredAndSaved) {
  ASSERT_TRUE(dispatch(frame(5, "inspector", {10, 20, 300, 200.5f})));
  // The unknown id gets a slot of its own, filled with the label, frame and scale of the report.
  const auto i = window_storage::findWindowIndexById(*h.rt, 5);
  ASSERT_TRUE(i);
  EXPECT_EQ(h.rt->windows[*i].label.view(), "inspector");
  EXPECT_EQ(h.rt->windows[*i].frame.height, 200.5f);
  EXPECT_EQ(h.rt->windows[*i].scale, 2.0f);
  // The whole file is compared, so it also shows that the main window, though registered, has no
  // record until a report for it arrives.
  EXPECT_EQ(
      vorlin::test::readFile(path()),
      file(record(5, "inspector", "Title",
                  ".open = true, .focused = false, .x = 10, .y = 20, .width = 300, .height = 200.5, .scale = 2")));
  EXPECT_TRUE(h.trace.has("window.frame msg=window frame updated label=inspector x=10 y=20 width=300 height=200.5") ||
              traced("window.frame msg=window frame updated label=inspector"));
  // The registered window's label and title name its record from now on.
  ASSERT_TRUE(dispatch(frame(1, "renamed", {1, 2, 640, 480})));
  // The report said "renamed" and "Title", yet the record has "main" and "Main"; the position,
  // size and scale are the report's.
  EXPECT_NE(vorlin::test::readFile(path()).find(
                record(1, "main", "Main",
                       ".open = true, .focused = false, .x = 1, .y = 2, .width = 640, .height = 480, .scale = 2")),
            std::string::npos);
  EXPECT_EQ(closedEvents(), 0u);
}

TEST_F(FrameFixture, ClosingAnOpenWindowDropsItsViewsAndTellsTheAppOnce) {
  ASSERT_TRUE(h.create("second", 2));
  ASSERT_TRUE(h.view(2, "pane"));
  ASSERT_TRUE(dispatch(frame(2, "second", {0, 0, 400, 300}, false)));
  // Closing takes the window's views with it, while the window's slot stays and is merely marked
  // as not open.
  EXPECT_FALSE(window_view_runtime::findViewIndex(*h.rt, 2, "pane"));
  const auto i = window_storage::findWindowIndexById(*h.rt, 2);
  ASSERT_TRUE(i);
  EXPECT_FALSE(h.rt->windows[*i].open);
  ASSERT_EQ(closedEvents(), 1u);
  EXPECT_EQ(app.seen.back().windowId, 2u);
  EXPECT_EQ(app.seen.back().label, "second");
  // The title is empty because the window was created without one; the "Title" of the report does
  // not replace it.
  EXPECT_NE(vorlin::test::readFile(path()).find(".label = \"second\", .title = \"\", .open = false"), std::string::npos)
      << vorlin::test::readFile(path());
  ASSERT_TRUE(dispatch(frame(2, "second", {0, 0, 400, 300}, false)));
  // The second report finds the window already closed. The event belongs to the change from open
  // to closed, not to each report that says closed.
  EXPECT_EQ(closedEvents(), 1u);
  // An error from the application for the close is the dispatch's error.
  ASSERT_TRUE(h.create("third", 3));
  app.failWith = ErrorName::InvalidCommand;
  // Without this flag a failing application is counted and the dispatch succeeds, as the shortcut
  // test further down shows.
  h.rt->stopOnDispatchError = true;
  const Status r = dispatch(frame(3, "third", {0, 0, 1, 1}, false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InvalidCommand);
}

TEST_F(FrameFixture, FocusWebViewFrameAndHiddenFollowTheReport) {
  ASSERT_TRUE(h.create("second", 2));
  // Taken after the second window exists and kept across both dispatches, to see what each of them
  // does to window 1.
  auto& main = h.rt->windows[*window_storage::findWindowIndexById(*h.rt, 1)];
  // Marks the web view's frame as set explicitly, so later reports must not stretch it to the
  // window's size.
  main.mainWebViewFrameSet = true;
  main.mainWebViewFrame = {5, 5, 50, 50};
  PlatformEvent e = frame(2, "second", {0, 0, 800, 600}, true, true);
  e.windowFrame.hidden = true;
  ASSERT_TRUE(dispatch(e));
  // The report carries focused = true for window 2, which has to take the focus from the others
  // and not just set its own flag.
  for (size_t i = 0; i < h.rt->windows.size(); ++i) {
    EXPECT_EQ(h.rt->windows[i].focused, h.rt->windows[i].id == 2) << i;
  }
  const auto& second = h.rt->windows[*window_storage::findWindowIndexById(*h.rt, 2)];
  EXPECT_TRUE(second.hidden);
  // This window has no explicit web view frame, so the web view follows the reported width of 800.
  EXPECT_EQ(second.mainWebViewFrame.width, 800.0f);
  ASSERT_TRUE(dispatch(frame(1, "main", {0, 0, 900, 700})));
  // The window is now 900 wide, but its web view keeps the 50 that was set.
  EXPECT_EQ(main.mainWebViewFrame.width, 50.0f);
  // The hidden state lives in the runtime alone and is not written to the state file.
  EXPECT_EQ(vorlin::test::readFile(path()).find("hidden"), std::string::npos);
}

TEST_F(FrameFixture, RegistryAndSaveFailuresAreTracedAndTheReportGoesOn) {
  // An empty label cannot be registered, and saves nothing.
  ASSERT_TRUE(dispatch(frame(7, "", {0, 0, 10, 10})));
  EXPECT_TRUE(traced("window.state.update_failed msg=InvalidWindowOptions"));
  // The report is logged as handled although the registry turned the window down.
  EXPECT_TRUE(traced("window.frame msg=window frame updated"));
  EXPECT_FALSE(vorlin::test::fileExists(path()));
  // A seventeenth window is not registered, yet saved.
  for (uint64_t id = 2; id <= 16; ++id) ASSERT_TRUE(h.create("w" + std::to_string(id), id));
  // The main window and ids 2 to 16 fill all sixteen places, so id 40 is the seventeenth. The
  // window 7 refused above took no place.
  ASSERT_TRUE(dispatch(frame(40, "late", {0, 0, 10, 10})));
  EXPECT_TRUE(traced("window.state.update_failed msg=WindowLimitReached label=late"));
  EXPECT_NE(vorlin::test::readFile(path()).find(".label = \"late\""), std::string::npos);
  // A folder in the file's place is left as it is.
  std::filesystem::remove(path());
  // A folder at the file's path makes the write fail whatever the permissions are.
  std::filesystem::create_directories(path());
  ASSERT_TRUE(dispatch(frame(1, "main", {0, 0, 10, 10})));
  EXPECT_TRUE(traced("window.state.save_failed msg=InputOutput label=main"));
  EXPECT_TRUE(std::filesystem::is_directory(path()));
}

// --- moving, cycling, repairing and clearing the view focus

TEST_F(CommandsFixture, FocusCyclesOverTheViewsThatCanTakeIt) {
  // The views that cannot take the focus lie between those that can, so cycling has to step over
  // each of them.
  for (const char* label : {"a", "hidden", "b", "disabled", "c"}) ASSERT_TRUE(h.view(1, label));
  view(1, "hidden").visible = false;
  view(1, "disabled").enabled = false;
  // Joins the labels of the views with the focus flag: two focused views would show as "ab" and
  // none as an empty text, so one comparison also proves that the focus is not held twice.
  const auto focused = [&] {
    std::string out;
    for (size_t i = 0; i < h.rt->views.size(); ++i) {
      if (h.rt->views[i].focused) out += std::string(h.rt->views[i].label.view());
    }
    return out;
  };
  namespace wvr = runtime::window_view_runtime;
  std::string order;
  // Nothing is focused at first, so going forwards starts with the first view; the fourth step
  // wraps from c back to a.
  for (int i = 0; i < 4; ++i) {
    const auto info = wvr::focusAdjacentView(*h.rt, 1, false);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->focused);
    order += std::string(info->label) + " ";
  }
  EXPECT_EQ(order, "a b c a ");
  EXPECT_EQ(focused(), "a");
  order.clear();
  // Starts from a, where the loop above ended, so the first step backwards wraps to c.
  for (int i = 0; i < 3; ++i) order += std::string(wvr::focusAdjacentView(*h.rt, 1, true)->label) + " ";
  EXPECT_EQ(order, "c b a ");
  // Nothing focused: backwards takes the last.
  ASSERT_TRUE(wvr::clearFocusedView(*h.rt, 1));
  EXPECT_EQ(focused(), "");
  EXPECT_EQ(wvr::focusAdjacentView(*h.rt, 1, true)->label, "c");
  // Asked for by name, a hidden or disabled view takes the focus all the same.
  ASSERT_TRUE(wvr::focusView(*h.rt, 1, "hidden"));
  EXPECT_EQ(focused(), "hidden");
  EXPECT_TRUE(h.rt->frameNeeded);
  // A change of the view focus asks for the same redraw level as a command.
  EXPECT_EQ(h.rt->redrawLevel, 2);
  // ...and the next one after it is the next that can take it.
  EXPECT_EQ(wvr::focusAdjacentView(*h.rt, 1, false)->label, "a");

  struct Case {
    uint64_t window;
    std::string label;
    ErrorName error;
  };
  // One case for each way a name can fail. The label of 65 characters is one over the limit, and
  // it is reported as too long rather than as not found.
  for (const Case& c :
       {Case{9, "a", ErrorName::WindowNotFound}, Case{1, "", ErrorName::InvalidViewOptions},
        Case{1, std::string(65, 'v'), ErrorName::ViewLabelTooLarge}, Case{1, "missing", ErrorName::ViewNotFound}}) {
    const Status r = wvr::focusView(*h.rt, c.window, c.label);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label;
  }
  // None of the failed requests took the focus from the view that had it.
  EXPECT_EQ(focused(), "a");
  // A platform that cannot focus views, or that answers an error, changes no
  // flag (of a view or of the main web view) and asks for no frame.
  struct Refusal {
    // A null pointer stands for a platform without the service; the lambda below captures nothing,
    // so it converts to this pointer type.
    Status (*focusView)(void*, uint64_t, std::string_view);
    ErrorName error;
  };
  const Refusal refusals[] = {
      {nullptr, ErrorName::UnsupportedViewFocus},
      {[](void*, uint64_t, std::string_view) -> Status { return fail(ErrorName::FocusFailed); },
       ErrorName::FocusFailed},
  };
  for (const Refusal& r : refusals) {
    // The services are changed for the rest of the test, so nothing after this loop may rely on a
    // working focus service.
    h.services().focusView = r.focusView;
    for (const std::string_view label : {std::string_view("b"), runtime::view::kMainWebViewLabel}) {
      SCOPED_TRACE(label);
      // Reset for each request, so that finding it false below means that this one asked for no
      // frame.
      h.rt->frameNeeded = false;
      EXPECT_EQ(wvr::focusView(*h.rt, 1, label).error(), r.error);
      EXPECT_EQ(focused(), "a");
      EXPECT_FALSE(h.rt->windows[0].mainWebViewFocused);
      EXPECT_FALSE(h.rt->frameNeeded);
    }
    // Cycling goes through the same platform service and hands its error on instead of trying the
    // next view.
    EXPECT_EQ(wvr::focusAdjacentView(*h.rt, 1, false).error(), r.error);
    EXPECT_EQ(focused(), "a");
  }
}

TEST_F(CommandsFixture, ClosingTheFocusedViewMovesOrClearsTheFocus) {
  namespace wvr = runtime::window_view_runtime;
  for (const char* label : {"a", "b", "off"}) ASSERT_TRUE(h.view(1, label));
  // Created last and disabled, so it must be passed over both when a closes and when b closes.
  view(1, "off").enabled = false;
  ASSERT_TRUE(wvr::focusView(*h.rt, 1, "a"));
  ASSERT_TRUE(wvr::closeView(*h.rt, 1, "a"));
  EXPECT_TRUE(view(1, "b").focused);
  // Beside only a disabled view, closing the focused one leaves none focused.
  ASSERT_TRUE(wvr::closeView(*h.rt, 1, "b"));
  EXPECT_FALSE(view(1, "off").focused);
  // The main web view does not inherit the focus either; the window is left with no focused view.
  EXPECT_FALSE(h.rt->windows[0].mainWebViewFocused);
  // With nothing that can take it, cycling answers so.
  EXPECT_EQ(wvr::focusAdjacentView(*h.rt, 1, false).error(), ErrorName::UnsupportedViewFocus);
}

// --- window_focused and view_focused

TEST_F(CommandsFixture, WindowFocusMovesAcrossSlots) {
  ASSERT_TRUE(h.create("second", 2));
  ASSERT_TRUE(h.create("third", 3));
  ASSERT_TRUE(h.view(2, "pane"));
  ASSERT_TRUE(h.view(1, "tool"));
  // Goes to the second slot, on to the third and back to the first, so flags have to be cleared
  // both before and after the new window's slot.
  for (uint64_t target : {2u, 3u, 1u}) {
    PlatformEvent e;
    e.kind = PlatformEventKind::window_focused;
    e.focusedWindowId = target;
    h.rt->frameNeeded = false;
    ASSERT_TRUE(dispatch(e));
    EXPECT_TRUE(h.rt->frameNeeded);
    for (size_t i = 0; i < h.rt->windows.size(); ++i) {
      EXPECT_EQ(h.rt->windows[i].focused, h.rt->windows[i].id == target) << target << " " << i;
    }
    // Views carry a copy of their window's focus, which has to follow in the window that gains it
    // and in the one that loses it.
    EXPECT_EQ(view(2, "pane").windowActive, target == 2);
    EXPECT_EQ(view(1, "tool").windowActive, target == 1);
  }
}

TEST_F(CommandsFixture, WindowFocusOfUnknownIdChangesNoFocusButAsksForAFrame) {
  ASSERT_TRUE(h.create("second", 2));
  // Compared with a snapshot, so the test does not depend on which window held the focus after
  // set-up.
  std::vector<bool> before;
  for (size_t i = 0; i < h.rt->windows.size(); ++i) before.push_back(h.rt->windows[i].focused);
  PlatformEvent e;
  e.kind = PlatformEventKind::window_focused;
  e.focusedWindowId = 99;
  h.rt->frameNeeded = false;
  ASSERT_TRUE(dispatch(e));
  EXPECT_TRUE(h.rt->frameNeeded);
  for (size_t i = 0; i < h.rt->windows.size(); ++i) EXPECT_EQ(h.rt->windows[i].focused, before[i]);
}

TEST_F(CommandsFixture, ViewFocusMovesBetweenViewsAndTheMainWebView) {
  // The frames differ and do not start at the origin, so the damage below shows which view it
  // belongs to and that it is in window coordinates.
  ASSERT_TRUE(h.view(1, "a", ViewKind::gpu_surface, std::nullopt, {10, 20, 100, 50}));
  ASSERT_TRUE(h.view(1, "b", ViewKind::gpu_surface, std::nullopt, {200, 20, 100, 50}));
  ASSERT_TRUE(h.create("second", 2));
  ASSERT_TRUE(h.view(2, "a", ViewKind::gpu_surface));
  // Each canvas has a focused widget: its render state shows it only while
  // the view holds the focus.
  view(1, "a").widgets.focusedWidgetId = 5;
  view(1, "b").widgets.focusedWidgetId = 6;
  view(2, "a").widgets.focusedWidgetId = 7;
  // Drops whatever damage the set-up left, so the counts below come from focus changes alone.
  h.rt->damage.clear();

  // Sends the platform's focus report and checks that each one asks for a frame, with the flag
  // reset first.
  const auto focus = [&](uint64_t window, std::string_view label) {
    PlatformEvent e;
    e.kind = PlatformEventKind::view_focused;
    e.viewFocused.windowId = window;
    e.viewFocused.label = label;
    h.rt->frameNeeded = false;
    ASSERT_TRUE(dispatch(e));
    EXPECT_TRUE(h.rt->frameNeeded);
  };

  focus(1, "a");
  EXPECT_TRUE(view(1, "a").focused);
  EXPECT_FALSE(view(1, "b").focused);
  EXPECT_FALSE(view(2, "a").focused);  // another window's view of the same label
  EXPECT_FALSE(h.rt->windows[0].mainWebViewFocused);
  // Only the view whose render state changed is damaged, in window coordinates.
  ASSERT_EQ(h.rt->damage.size(), 1u);
  EXPECT_EQ(h.rt->damage[0].x, 10);
  EXPECT_EQ(h.rt->damage[0].width, 100);

  // The grace of the view losing the focus ends; another view's stays.
  h.rt->pendingImeGrace = runtime::PendingImeGrace{1, {}};
  (void)h.rt->pendingImeGrace->label.assign("a");
  focus(1, "b");
  EXPECT_FALSE(view(1, "a").focused);
  EXPECT_TRUE(view(1, "b").focused);
  EXPECT_FALSE(h.rt->pendingImeGrace.has_value());
  // One rectangle is left from focusing a. Moving to b adds two more: a no longer shows its
  // focused widget and b now does.
  EXPECT_EQ(h.rt->damage.size(), 3u);

  // Same label as the view about to lose the focus, but in window 2: comparing labels alone would
  // end this grace as well.
  h.rt->pendingImeGrace = runtime::PendingImeGrace{2, {}};
  (void)h.rt->pendingImeGrace->label.assign("b");
  focus(1, "main");
  // The label "main" names the window's main web view, whose focus is kept on the window and not
  // on a view; b has to lose its flag for it.
  EXPECT_TRUE(h.rt->windows[0].mainWebViewFocused);
  EXPECT_FALSE(view(1, "b").focused);
  EXPECT_TRUE(h.rt->pendingImeGrace.has_value()) << "the grace names a view of another window";
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(CommandsFixture, FocusingAViewAgainChangesNoRenderStateAndDamagesNothing) {
  ASSERT_TRUE(h.view(1, "a", ViewKind::gpu_surface));
  ASSERT_TRUE(h.view(1, "btn"));
  view(1, "a").widgets.focusedWidgetId = 5;
  // Calls the focus change directly, without an event around it, so the damage counted is its own.
  ASSERT_TRUE(runtime::gpu_surface_events::setFocusedView(*h.rt, 1, "a"));
  h.rt->damage.clear();
  ASSERT_TRUE(runtime::gpu_surface_events::setFocusedView(*h.rt, 1, "a"));
  EXPECT_EQ(h.rt->damage.size(), 0u);
  // A native view paints no widgets: only the canvas that lost the focus
  // (and with it the focus of its widget) is damaged.
  ASSERT_TRUE(runtime::gpu_surface_events::setFocusedView(*h.rt, 1, "btn"));
  EXPECT_TRUE(view(1, "btn").focused);
  // The second call left the list empty, so this single rectangle comes from the move to the
  // button.
  EXPECT_EQ(h.rt->damage.size(), 1u) << "only the canvas view that lost the focus";
}

// The comparison decides whether a canvas has to be painted again: fields that change the picture
// must make two states unequal. Each case alters one field of the same base state.
TEST(CanvasWidgetRenderStates, EqualFieldByField) {
  using runtime::canvas_widget_events::canvasWidgetRenderStatesEqual;
  const WidgetRenderState base = [] {
    WidgetRenderState s;
    s.focused = 4;
    s.hovered = 5;
    s.viewFocused = 1;
    return s;
  }();
  const uint64_t disclosing[] = {9};
  struct Case {
    const char* name;
    WidgetRenderState other;
    bool equal;
  };
  // Copies the base and applies one change, so each case differs from it in exactly the named
  // field.
  const auto with = [&](auto change) {
    WidgetRenderState s = base;
    change(s);
    return s;
  };
  // The ids are optional: a pressed id of 0 differs from no pressed id, so presence has to be
  // compared as well as the value.
  const Case cases[] = {
      {"same", base, true},
      {"focused absent", with([](WidgetRenderState& s) { s.focused.reset(); }), false},
      {"focused other id", with([](WidgetRenderState& s) { s.focused = 6; }), false},
      {"focus visible present", with([](WidgetRenderState& s) { s.focusVisible = 4; }), false},
      {"hovered absent", with([](WidgetRenderState& s) { s.hovered.reset(); }), false},
      {"pressed present", with([](WidgetRenderState& s) { s.pressed = 5; }), false},
      {"pressed id 0 present", with([](WidgetRenderState& s) { s.pressed = 0; }), false},
      {"view focus lost", with([](WidgetRenderState& s) { s.viewFocused = 0; }), false},
      {"hover point present", with([](WidgetRenderState& s) {
         s.hoverPoint = commands::Point{1, 2};
       }),
       false},
      {"closing accordions ignored", with([&](WidgetRenderState& s) { s.disclosing = disclosing; }), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked both ways round, since a comparison that looks at only one side for a missing value
    // would pass in one direction and fail in the other.
    EXPECT_EQ(canvasWidgetRenderStatesEqual(base, c.other), c.equal);
    EXPECT_EQ(canvasWidgetRenderStatesEqual(c.other, base), c.equal);
  }
}

// --- bridge messages

TEST_F(CommandsFixture, BridgeMessageIsCountedAmongTheCommands) {
  PlatformEvent e;
  e.kind = PlatformEventKind::bridge_message;
  e.bridge.message = "{}";
  e.bridge.windowId = 1;
  // Compared as a difference, so commands counted during set-up do not matter.
  const uint64_t before = h.rt->commandsSinceFrame;
  ASSERT_TRUE(dispatch(e));
  EXPECT_EQ(h.rt->commandsSinceFrame, before + 1);
}

// --- tray_action

TEST_F(CommandsFixture, TrayActionDispatchesTheEntrysCommandOrTheFallback) {
  const auto entry = [](std::string_view label, std::string_view command, uint32_t id) {
    runtime::StatusItemEntry e;
    (void)e.label.assign(label);
    (void)e.command.assign(command);
    e.itemId = id;
    return e;
  };
  // Two entries share the id 4 and the first has no command. The search has to go on past it to
  // reach "app.open", so the order of these pushes matters.
  ASSERT_TRUE(h.rt->statusItems.push(entry("Separator-ish", "", 4)));
  ASSERT_TRUE(h.rt->statusItems.push(entry("Open", "app.open", 4)));
  ASSERT_TRUE(h.rt->statusItems.push(entry("Quit", "app.quit", 7)));
  ASSERT_TRUE(h.rt->statusItems.push(entry("Label only", "", 9)));
  struct Case {
    uint32_t itemId;
    // Id 9 has an entry without a command and id 12 has no entry at all; both end in the fallback
    // name, while the item id still tells the application which one was chosen.
    const char* command;
  } cases[] = {{4, "app.open"}, {7, "app.quit"}, {9, "tray.action"}, {12, "tray.action"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.itemId);
    app.seen.clear();
    h.trace.lines.clear();
    PlatformEvent e;
    e.kind = PlatformEventKind::tray_action;
    e.trayItemId = c.itemId;
    ASSERT_TRUE(dispatch(e));
    ASSERT_EQ(app.seen.size(), 1u);
    EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::command);
    EXPECT_EQ(app.seen[0].name, c.command);
    EXPECT_EQ(app.seen[0].itemId, c.itemId);
    // The status item belongs to no window or view, so the id is 0 and the label empty.
    EXPECT_EQ(app.seen[0].windowId, 0u);
    EXPECT_EQ(app.seen[0].label, "");
    EXPECT_EQ(app.seen[0].source, CommandSource::tray);
    ASSERT_FALSE(h.trace.lines.empty());
    EXPECT_EQ(h.trace.lines[1], "tray.action msg=tray item selected item_id=" + std::to_string(c.itemId));
    EXPECT_EQ(h.rt->redrawLevel, 2);
  }
}

TEST_F(CommandsFixture, TrayActionWithAnInvalidEntryCommandIsRefused) {
  runtime::StatusItemEntry e;
  (void)e.command.assign("bad/name");
  e.itemId = 3;
  ASSERT_TRUE(h.rt->statusItems.push(e));
  PlatformEvent ev;
  ev.kind = PlatformEventKind::tray_action;
  ev.trayItemId = 3;
  const Status r = dispatch(ev);
  ASSERT_FALSE(r);
  // The fallback replaces a missing command, not an invalid one: a name with a slash in it fails
  // the dispatch.
  EXPECT_EQ(r.error(), ErrorName::InvalidCommand);
  EXPECT_TRUE(app.seen.empty());
  EXPECT_TRUE(h.trace.has("tray.action msg=tray item selected item_id=3")) << "logged before anything else";
}

// --- shortcut

PlatformEvent shortcut(std::string_view id, std::string_view key, uint64_t window) {
  PlatformEvent e;
  e.kind = PlatformEventKind::shortcut;
  e.shortcut.id = id;
  e.shortcut.key = key;
  e.shortcut.windowId = window;
  return e;
}

TEST_F(CommandsFixture, ShortcutDispatchesCommandThenShortcutAndEmitsItsPayload) {
  PlatformEvent e = shortcut("file.save", "s", 1);
  e.shortcut.modifiers.primary = true;
  e.shortcut.modifiers.shift = true;
  ASSERT_TRUE(dispatch(e));
  // One shortcut reaches the application twice: first as a command named after its id, then as the
  // shortcut itself.
  ASSERT_EQ(app.kinds(), (std::vector{RuntimeEventKind::command, RuntimeEventKind::shortcut}));
  EXPECT_EQ(app.seen[0].name, "file.save");
  EXPECT_EQ(app.seen[0].windowId, 1u);
  EXPECT_EQ(app.seen[0].source, CommandSource::shortcut);
  EXPECT_EQ(app.seen[0].itemId, 0u);
  EXPECT_EQ(app.seen[1].name, "file.save");
  EXPECT_EQ(lastEventName(), "shortcut");
  EXPECT_EQ(h.np->windowEventWindowId, 1u);
  // The id and the command are the same text, since the shortcut's id serves as the command's
  // name.
  const std::string expected =
      R"({"id":"file.save","command":"file.save","key":"s","windowId":1,)"
      R"("modifiers":{"primary":true,"command":false,"control":false,"option":false,"shift":true}})";
  EXPECT_EQ(lastPayload(), expected);
  const ReadBack r = readBack(lastPayload());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.dump, expected);
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->redrawLevel, 2);
}

TEST_F(CommandsFixture, ShortcutStringsAreEscaped) {
  // The id holds quotes and a space and still passes as a command name; the key is a tab
  // character. Both need escaping in the payload.
  ASSERT_TRUE(dispatch(shortcut("say \"hi\"", "\t", 1)));
  const ReadBack r = readBack(lastPayload());
  ASSERT_TRUE(r.ok) << lastPayload();
  EXPECT_EQ(r.dump, R"({"id":"say \"hi\"","command":"say \"hi\"","key":"\t","windowId":1,)"
                    R"("modifiers":{"primary":false,"command":false,"control":false,"option":false,"shift":false}})");
}

TEST_F(CommandsFixture, InvalidShortcutIdsFailBeforeAnyRuntimeEvent) {
  // Path separators, the empty name and the two dot names are refused, while a dot inside a name,
  // as in "file.save", is accepted.
  for (std::string_view id : {"a/b", "a\\b", "", ".", ".."}) {
    SCOPED_TRACE(std::string(id));
    const Status r = dispatch(shortcut(id, "k", 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrorName::InvalidCommand);
  }
  EXPECT_TRUE(app.seen.empty());
  EXPECT_EQ(h.np->counters.windowEvents, 0u);
}

TEST_F(CommandsFixture, ShortcutEmissionFailuresAreLoggedWithTheId) {
  // A key that outgrows the 512-byte payload.
  const std::string longKey(600, 'k');
  // The key of 600 characters alone is larger than the payload's 512 bytes.
  ASSERT_TRUE(dispatch(shortcut("find", longKey, 1)));
  EXPECT_TRUE(h.trace.has("shortcut.emit_failed msg=WriteFailed id=find"));
  EXPECT_EQ(h.np->counters.windowEvents, 0u);
  // The command was already dispatched when the emission failed, so the redraw is still asked for.
  EXPECT_EQ(h.rt->redrawLevel, 2);

  h.services().emitWindowEvent = nullptr;
  ASSERT_TRUE(dispatch(shortcut("find", "f", 1)));
  EXPECT_TRUE(h.trace.has("shortcut.emit_failed msg=UnsupportedService id=find"));
  // Two shortcuts with two events each: a failed emission takes nothing away from the application.
  EXPECT_EQ(app.seen.size(), 4u);
}

TEST_F(CommandsFixture, AFailingApplicationIsRecordedAndTheShortcutGoesOn) {
  app.failWith = ErrorName::InvalidOperand;
  ASSERT_TRUE(dispatch(shortcut("find", "f", 1)));
  EXPECT_EQ(app.kinds(), (std::vector{RuntimeEventKind::command, RuntimeEventKind::shortcut}));
  // One error for the command and one for the shortcut; with the flag off, failures are counted
  // and the handler carries on.
  EXPECT_EQ(h.rt->dispatchErrors, 2u);
  // From here on the first failure is returned, so the shortcut event that would follow the
  // command is no longer sent.
  h.rt->stopOnDispatchError = true;
  app.seen.clear();
  const Status r = dispatch(shortcut("find", "f", 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InvalidOperand);
  EXPECT_EQ(app.kinds(), (std::vector{RuntimeEventKind::command})) << "a returned failure ends the handler";
}

// --- native_command and menu_command

TEST_F(CommandsFixture, NativeCommandSourceIsToolbarInsideAToolbarAndNativeViewOtherwise) {
  // The button "save" sits two levels below the toolbar, so looking at its direct parent alone
  // would not find it.
  ASSERT_TRUE(h.view(1, "bar", ViewKind::toolbar));
  ASSERT_TRUE(h.view(1, "group", ViewKind::stack, "bar"));
  ASSERT_TRUE(h.view(1, "save", ViewKind::button, "group"));
  ASSERT_TRUE(h.view(1, "loose", ViewKind::button));
  ASSERT_TRUE(h.create("second", 2));
  // The same label in another window and outside a toolbar: the view has to be looked up by window
  // as well as by label.
  ASSERT_TRUE(h.view(2, "save", ViewKind::button));
  struct Case {
    uint64_t window;
    const char* label;
    CommandSource source;
  } cases[] = {
      {1, "save", CommandSource::toolbar},      {1, "bar", CommandSource::toolbar},
      {1, "loose", CommandSource::native_view}, {1, "gone", CommandSource::native_view},
      {2, "save", CommandSource::native_view},  {9, "save", CommandSource::native_view},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    app.seen.clear();
    PlatformEvent e;
    e.kind = PlatformEventKind::native_command;
    e.nativeCommand.command = "doc.save";
    e.nativeCommand.windowId = c.window;
    e.nativeCommand.label = c.label;
    ASSERT_TRUE(dispatch(e));
    // An unknown window or label does not stop the command; it is passed on as reported, with the
    // source for views outside a toolbar.
    ASSERT_EQ(app.seen.size(), 1u);
    EXPECT_EQ(app.seen[0].name, "doc.save");
    EXPECT_EQ(app.seen[0].windowId, c.window);
    EXPECT_EQ(app.seen[0].label, c.label);
    EXPECT_EQ(app.seen[0].itemId, 0u);
    EXPECT_EQ(app.seen[0].source, c.source);
  }
}

TEST_F(CommandsFixture, NativeCommandWalkLooksAtTheViewAndThirtyOneAncestors) {
  // A toolbar with a chain of 31 views below it: the deepest view is found
  // inside the toolbar on the walk's last look.
  ASSERT_TRUE(h.view(1, "v0", ViewKind::toolbar));
  // Each view names the one created just before it as its parent, so the order of creation
  // matters.
  for (int i = 1; i < 32; ++i) {
    ASSERT_TRUE(h.view(1, numbered("v", i), ViewKind::stack, numbered("v", i - 1)));
  }
  // Returns the source of the dispatched command, or one that no case here expects when nothing
  // arrived. It uses EXPECT_ because a lambda with a result cannot use ASSERT_.
  const auto sourceOf = [&](std::string_view label) {
    app.seen.clear();
    PlatformEvent e;
    e.kind = PlatformEventKind::native_command;
    e.nativeCommand.command = "go";
    e.nativeCommand.windowId = 1;
    e.nativeCommand.label = label;
    EXPECT_TRUE(dispatch(e));
    return app.seen.empty() ? CommandSource::runtime : app.seen[0].source;
  };
  // The view itself is look 1 and v0 is look 32, the last one allowed. One more level would put
  // the toolbar out of reach.
  EXPECT_EQ(sourceOf("v31"), CommandSource::toolbar);
  EXPECT_EQ(sourceOf("v1"), CommandSource::toolbar);
  // Parent links that loop end the walk after 32 looks instead of hanging.
  auto& v5 = view(1, "v5");
  (void)v5.parent.assign("v9");
  auto& v0 = view(1, "v0");
  // With v0 no longer a toolbar the whole chain has none. The loop runs 9, 8, 7, 6, 5 and back to
  // 9, so only the limit on looks ends the walk.
  v0.kind = ViewKind::stack;
  EXPECT_EQ(sourceOf("v9"), CommandSource::native_view);
  (void)v5.parent.assign("v4");
  // The chain is whole again and the walk reaches v0, but that is now a stack, so the result is a
  // plain native view.
  EXPECT_EQ(sourceOf("v31"), CommandSource::native_view);
}

TEST_F(CommandsFixture, InvalidNativeAndMenuCommandsAreRefused) {
  for (auto kind : {PlatformEventKind::native_command, PlatformEventKind::menu_command}) {
    // The empty name, a path separator, a control character and a dot name each fail.
    for (std::string_view command : {"", "a/b", "tab\there", ".."}) {
      PlatformEvent e;
      e.kind = kind;
      // Both fields are set so that one loop serves both kinds; the handler reads the one that
      // belongs to the event's kind.
      e.nativeCommand.command = command;
      e.menuCommand.command = command;
      const Status r = dispatch(e);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), ErrorName::InvalidCommand);
    }
  }
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(CommandsFixture, MenuCommandDispatchesWithTheMenuSource) {
  PlatformEvent e;
  e.kind = PlatformEventKind::menu_command;
  e.menuCommand.command = "edit.copy";
  // No window 3 exists: the id is handed on as the platform reported it, without a lookup.
  e.menuCommand.windowId = 3;
  h.rt->frameNeeded = false;
  ASSERT_TRUE(dispatch(e));
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].name, "edit.copy");
  EXPECT_EQ(app.seen[0].windowId, 3u);
  EXPECT_EQ(app.seen[0].label, "");
  EXPECT_EQ(app.seen[0].itemId, 0u);
  EXPECT_EQ(app.seen[0].source, CommandSource::menu);
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->redrawLevel, 2);
  EXPECT_TRUE(h.trace.has("runtime.event event=edit.copy"));
}

// --- files_dropped

struct NodeSpec {
  // Short form of a layout node for the drop tests; buildNodes turns a list of these into the
  // nodes a layout holds.
  uint64_t id = 0;
  WidgetKind kind = WidgetKind::column;
  NodeRect frame{0, 0, 0, 0};
  // Index of the parent in the same list, not its widget id; -1 marks a root.
  int parent = -1;
  bool drop = false;
};

// Nodes keep the order of the list, which is also the paint order, so later nodes lie on top. A
// parent has to be listed before its children.
std::vector<WidgetLayoutNode> buildNodes(std::initializer_list<NodeSpec> specs) {
  std::vector<WidgetLayoutNode> nodes;
  for (const NodeSpec& s : specs) {
    WidgetLayoutNode n;
    n.widget.id = s.id;
    n.widget.kind = s.kind;
    n.widget.actions.dropFiles = s.drop ? 1 : 0;
    n.frame = s.frame;
    // The layout frame and the widget's own frame get the same values, so the result does not
    // depend on which one the search reads.
    n.widget.frame = s.frame;
    if (s.parent >= 0) {
      n.parent = static_cast<uint64_t>(s.parent);
      n.hasParent = 1;
      // Reads the parent's finished node, which is why it must already be in the vector.
      n.depth = nodes[static_cast<size_t>(s.parent)].depth + 1;
    }
    nodes.push_back(n);
  }
  return nodes;
}

PlatformEvent drop(std::string_view label, const std::vector<std::string_view>& paths, bool hasPoint, float x = 0,
                   float y = 0, uint64_t window = 1) {
  // The event refers to the caller's paths without copying them, so the vector and its strings
  // must live until the dispatch is done.
  PlatformEvent e;
  e.kind = PlatformEventKind::files_dropped;
  e.filesDropped.windowId = window;
  e.filesDropped.label = label;
  e.filesDropped.paths = {paths.data(), paths.size()};
  // The coordinates are stored even without a point; the flag alone decides whether they count.
  e.filesDropped.hasPoint = hasPoint;
  e.filesDropped.x = x;
  e.filesDropped.y = y;
  return e;
}

struct DropFixture : CommandsFixture {
  // The second path contains quotes, so each payload in these tests also exercises the escaping.
  std::vector<std::string_view> paths{"/tmp/a.txt", "/tmp/b \"q\".png"};
  void SetUp() override {
    CommandsFixture::SetUp();
    // The canvas starts at the window's origin, so a point has the same coordinates in the window
    // and in the view.
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 400, 300}));
  }
  // Goes through the runtime's own copy, which also checks the tree; a layout it refuses fails the
  // test here.
  void install(const std::vector<WidgetLayoutNode>& nodes) {
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(view(1, "canvas"), nodes));
  }
  // The widget id the drop at the point reaches, 0 when none.
  uint64_t targetAt(float x, float y) {
    // Cleared so that the result comes from this drop; the events stay in the list afterwards for
    // the caller to look at.
    app.seen.clear();
    EXPECT_TRUE(dispatch(drop("canvas", paths, true, x, y)));
    for (const auto& s : app.seen) {
      if (s.kind == RuntimeEventKind::canvas_widget_file_drop) return s.widgetId;
    }
    return 0;
  }
};

TEST_F(DropFixture, WidgetDropComesFirstThenTheDropWithItsPayload) {
  // The cards cover 10 to 110 and 50 to 150 in both directions, so the point (60.5, 70) lies in
  // both and the order decides.
  install(buildNodes({
      {1, WidgetKind::column, {0, 0, 400, 300}},
      {10, WidgetKind::card, {10, 10, 100, 100}, 0, true},
      {11, WidgetKind::card, {50, 50, 100, 100}, 0, true},
  }));
  ASSERT_TRUE(dispatch(drop("canvas", paths, true, 60.5f, 70)));
  ASSERT_EQ(app.kinds(), (std::vector{RuntimeEventKind::canvas_widget_file_drop, RuntimeEventKind::files_dropped}));
  const Seen& w = app.seen[0];
  EXPECT_EQ(w.widgetId, 11u) << "the topmost (last painted) node";
  // The position of the target in the list above, where the root is 0.
  EXPECT_EQ(w.layoutIndex, 2u);
  EXPECT_EQ(w.windowId, 1u);
  EXPECT_EQ(w.label, "canvas");
  EXPECT_EQ(w.paths, 2u);
  EXPECT_EQ(w.x, 60.5f);
  EXPECT_EQ(w.routeSize, 3u) << "capture at the root, the target, bubble at the root";
  EXPECT_EQ(app.seen[1].paths, 2u);
  EXPECT_EQ(app.seen[1].label, "canvas");

  EXPECT_EQ(lastEventName(), "drop:files");
  EXPECT_EQ(h.np->windowEventWindowId, 1u);
  // The payload carries the window, the view, the point and the paths; the widget that was hit is
  // told to the application alone.
  const std::string expected =
      R"({"windowId":1,"viewLabel":"canvas","x":60.5,"y":70,"paths":["/tmp/a.txt","/tmp/b \"q\".png"]})";
  EXPECT_EQ(lastPayload(), expected);
  const ReadBack r = readBack(lastPayload());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.dump, expected);
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->redrawLevel, 2);
}

TEST_F(DropFixture, WithoutAPointOnlyTheDropIsDispatchedAndThePayloadHasNoCoordinates) {
  // The card fills the canvas and takes drops, so if a search ran at all it would find it.
  install(buildNodes({{10, WidgetKind::card, {0, 0, 400, 300}, -1, true}}));
  ASSERT_TRUE(dispatch(drop("canvas", paths, false)));
  EXPECT_EQ(app.kinds(), (std::vector{RuntimeEventKind::files_dropped}));
  const std::string expected = R"({"windowId":1,"viewLabel":"canvas","paths":["/tmp/a.txt","/tmp/b \"q\".png"]})";
  EXPECT_EQ(lastPayload(), expected);
  const ReadBack r = readBack(lastPayload());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.dump, expected);
}

TEST_F(DropFixture, PayloadVariantsAreJson) {
  const std::vector<std::string_view> none;
  // Letters outside ASCII stay as they are in the payload, while the tab, the line break and the
  // backslash are escaped.
  const std::vector<std::string_view> odd{"/ünï/ço de", "tab\there", "line\nbreak", "back\\slash"};
  struct Case {
    const char* name;
    PlatformEvent event;
    std::string expected;
  } cases[] = {
      {"no label, no point", drop("", paths, false), R"({"windowId":1,"paths":["/tmp/a.txt","/tmp/b \"q\".png"]})"},
      {"no label, point", drop("", paths, true, -0.25f, 1e-3f),
       R"({"windowId":1,"x":-0.25,"y":0.001,"paths":["/tmp/a.txt","/tmp/b \"q\".png"]})"},
      {"no paths", drop("canvas", none, true, 1, 2), R"({"windowId":1,"viewLabel":"canvas","x":1,"y":2,"paths":[]})"},
      {"escaped paths", drop("", odd, false),
       "{\"windowId\":1,\"paths\":[\"/ünï/ço de\",\"tab\\there\",\"line\\nbreak\",\"back\\\\slash\"]}"},
      {"unknown window", drop("canvas", paths, true, 5, 5, 44),
       R"({"windowId":44,"viewLabel":"canvas","x":5,"y":5,"paths":["/tmp/a.txt","/tmp/b \"q\".png"]})"},
  };
  std::vector<std::string> payloads;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.seen.clear();
    ASSERT_TRUE(dispatch(c.event));
    // No layout is installed in this test, so even the drops with a label and a point reach no
    // widget.
    EXPECT_EQ(app.kinds(), (std::vector{RuntimeEventKind::files_dropped}));
    EXPECT_EQ(lastPayload(), c.expected);
    payloads.push_back(lastPayload());
  }
  const auto read = readBackAll(payloads);
  for (size_t k = 0; k < payloads.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    ASSERT_TRUE(read[k].ok) << payloads[k];
    EXPECT_EQ(read[k].dump, cases[k].expected);
  }
}

TEST_F(DropFixture, TargetSearchSkipsWhatCannotTakeTheDrop) {
  // Each case has one point and the widget expected there, with 0 for none. A frame of 50 from 10
  // takes 10 up to but not including 60. A negative size is turned round first: from 60 by -50 it
  // covers 10 to 60.
  struct Case {
    const char* name;
    std::vector<WidgetLayoutNode> nodes;
    float x, y;
    uint64_t target;
  } cases[] = {
      {"under the point",
       buildNodes({{1, WidgetKind::column, {0, 0, 400, 300}}, {10, WidgetKind::card, {10, 10, 50, 50}, 0, true}}), 20,
       20, 10},
      {"left and top edges inclusive", buildNodes({{10, WidgetKind::card, {10, 10, 50, 50}, -1, true}}), 10, 10, 10},
      {"right and bottom edges exclusive", buildNodes({{10, WidgetKind::card, {10, 10, 50, 50}, -1, true}}), 60, 59, 0},
      {"negative size normalised", buildNodes({{10, WidgetKind::card, {60, 60, -50, -50}, -1, true}}), 15, 15, 10},
      {"zero width", buildNodes({{10, WidgetKind::card, {10, 10, 0, 50}, -1, true}}), 10, 20, 0},
      {"id 0", buildNodes({{0, WidgetKind::card, {0, 0, 100, 100}, -1, true}}), 5, 5, 0},
      {"no drop action", buildNodes({{10, WidgetKind::card, {0, 0, 100, 100}, -1, false}}), 5, 5, 0},
      {"disabled",
       [] {
         auto n = buildNodes({{10, WidgetKind::card, {0, 0, 100, 100}, -1, true}});
         // The point lies inside the card and the card accepts drops; being disabled is the one
         // thing that rules it out.
         n[0].widget.disabled = 1;
         return n;
       }(),
       5, 5, 0},
      {"hidden itself",
       [] {
         auto n = buildNodes({{10, WidgetKind::card, {0, 0, 100, 100}, -1, true}});
         n[0].widget.hidden = 1;
         return n;
       }(),
       5, 5, 0},
      {"hidden ancestor",
       [] {
         auto n = buildNodes({{1, WidgetKind::column, {0, 0, 400, 300}},
                              {2, WidgetKind::column, {0, 0, 200, 200}, 0},
                              {10, WidgetKind::card, {0, 0, 100, 100}, 1, true}});
         // Hides the card's parent while the card itself stays visible, so the search has to look
         // at the ancestors too.
         n[1].widget.hidden = 1;
         return n;
       }(),
       5, 5, 0},
      {"topmost hidden, the one below takes it",
       [] {
         auto n = buildNodes(
             {{10, WidgetKind::card, {0, 0, 100, 100}, -1, true}, {11, WidgetKind::card, {0, 0, 100, 100}, -1, true}});
         // A hidden node does not block the point: the search goes on to the node painted below
         // it.
         n[1].widget.hidden = 1;
         return n;
       }(),
       5, 5, 10},
      {"concealed by a collapsed accordion",
       buildNodes({{1, WidgetKind::accordion, {0, 0, 200, 40}}, {10, WidgetKind::card, {0, 0, 100, 30}, 0, true}}), 5,
       5, 0},
      {"inside an open accordion",
       [] {
         auto n = buildNodes(
             {{1, WidgetKind::accordion, {0, 0, 200, 40}}, {10, WidgetKind::card, {0, 0, 100, 30}, 0, true}});
         // An accordion is open when it is selected. In the case before, the same tree without
         // this line conceals the card, though the point lies within both frames.
         n[0].widget.selected = 1;
         return n;
       }(),
       5, 5, 10},
      {"scrolled out of its scroll container",
       buildNodes({{1, WidgetKind::column, {0, 0, 400, 300}},
                   {2, WidgetKind::scroll, {0, 0, 200, 100}, 0},
                   {10, WidgetKind::card, {0, 150, 200, 50}, 1, true}}),
       50, 160, 0},
      {"inside its scroll container's visible frame",
       buildNodes({{1, WidgetKind::column, {0, 0, 400, 300}},
                   {2, WidgetKind::scroll, {0, 0, 200, 100}, 0},
                   {10, WidgetKind::card, {0, 50, 200, 100}, 1, true}}),
       50, 60, 10},
      {"clipped by a clipping ancestor two levels up",
       [] {
         auto n = buildNodes({{1, WidgetKind::column, {0, 0, 100, 100}},
                              {2, WidgetKind::column, {0, 0, 400, 400}, 0},
                              {10, WidgetKind::card, {150, 150, 50, 50}, 1, true}});
         // The column between root and card does not clip and is large enough for the point, so
         // the clip of 0 to 100 is found only by walking on up to the root.
         n[0].widget.clipsContent = 1;
         return n;
       }(),
       160, 160, 0},
      {"an anchored surface escapes every clip",
       [] {
         auto n = buildNodes(
             {{2, WidgetKind::scroll, {0, 0, 100, 100}}, {10, WidgetKind::popover, {150, 150, 50, 50}, 0, true}});
         // The scroll container ends at 100 and clips by its kind alone, as the scrolling cases
         // above show. Being anchored lets the popover take a drop at 160 all the same.
         n[1].widget.anchored = 1;
         return n;
       }(),
       160, 160, 10},
      {"no clip is walked above the nearest anchored ancestor",
       [] {
         auto n = buildNodes({{2, WidgetKind::scroll, {0, 0, 100, 100}},
                              {3, WidgetKind::menu, {150, 150, 80, 80}, 0},
                              {10, WidgetKind::menu_item, {150, 150, 50, 50}, 1, true}});
         // The walk goes from the item to the menu and ends there, so the scroll container above,
         // which ends at 100, does not count.
         n[1].widget.anchored = 1;
         return n;
       }(),
       160, 160, 10},
      {"the anchored ancestor's own clip counts",
       [] {
         auto n = buildNodes(
             {{3, WidgetKind::menu, {150, 150, 20, 20}}, {10, WidgetKind::menu_item, {150, 150, 50, 50}, 0, true}});
         n[0].widget.anchored = 1;
         // The menu covers 150 to 170 and clips; the point at 180 lies in the item, which reaches
         // to 200, but outside the menu. The walk ends after the anchored node, not before it.
         n[0].widget.clipsContent = 1;
         return n;
       }(),
       180, 180, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on an empty view: no state of the last case carries over.
    install({});
    install(c.nodes);
    EXPECT_EQ(targetAt(c.x, c.y), c.target);
    // The drop itself is delivered either way.
    ASSERT_FALSE(app.seen.empty());
    // The drop's own event is the last one, after any event for a widget.
    EXPECT_EQ(app.seen.back().kind, RuntimeEventKind::files_dropped);
  }
}

TEST_F(DropFixture, NoWidgetIsLookedForWithoutWhatTheSearchNeeds) {
  // The card fills the canvas, so the point (5, 5) would reach it; each case takes away one thing
  // the search depends on.
  install(buildNodes({{10, WidgetKind::card, {0, 0, 400, 300}, -1, true}}));
  // Has the same frame as the canvas, so the point lies within it and only the kind of view rules
  // it out.
  ASSERT_TRUE(h.view(1, "native", ViewKind::button, std::nullopt, {0, 0, 400, 300}));
  ASSERT_TRUE(h.create("second", 2));
  window_views::closeWindow(*h.rt, 2);
  const std::vector<std::string_view> none;
  struct Case {
    const char* name;
    PlatformEvent event;
  } cases[] = {
      {"no label", drop("", paths, true, 5, 5)},
      {"no paths", drop("canvas", none, true, 5, 5)},
      {"no point", drop("canvas", paths, false, 5, 5)},
      {"unknown window", drop("canvas", paths, true, 5, 5, 9)},
      {"closed window", drop("canvas", paths, true, 5, 5, 2)},
      {"unknown view", drop("other", paths, true, 5, 5)},
      {"not a canvas view", drop("native", paths, true, 5, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.seen.clear();
    ASSERT_TRUE(dispatch(c.event));
    // The application still hears of the drop itself in each case, with no widget event before it.
    EXPECT_EQ(app.kinds(), (std::vector{RuntimeEventKind::files_dropped}));
  }
}

TEST_F(DropFixture, ALabelOf65BytesIsRefusedBeforeAnyDispatch) {
  const std::string label65(65, 'l');
  // The longest label accepted, one byte less than the refused one; no view has it, which is no
  // error.
  const std::string label64(64, 'l');
  const Status r = dispatch(drop(label65, paths, true, 5, 5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::ViewLabelTooLarge);
  EXPECT_TRUE(app.seen.empty());
  EXPECT_EQ(h.np->counters.windowEvents, 0u);
  // Without a point the label is still too long.
  EXPECT_EQ(dispatch(drop(label65, paths, false)).error(), ErrorName::ViewLabelTooLarge);
  // 64 bytes are a label; an unknown or closed window, or no paths, skip the check.
  EXPECT_TRUE(dispatch(drop(label64, paths, true, 5, 5)));
  EXPECT_TRUE(dispatch(drop(label65, paths, true, 5, 5, 9)));
  EXPECT_TRUE(dispatch(drop(label65, {}, true, 5, 5)));
  // One event for each of the three drops accepted above; the two refused ones added nothing.
  EXPECT_EQ(app.kinds(), (std::vector{RuntimeEventKind::files_dropped, RuntimeEventKind::files_dropped,
                                      RuntimeEventKind::files_dropped}));
}

TEST_F(DropFixture, ARouteThatCannotBeBuiltFailsTheDrop) {
  // 33 nested nodes: the target has 32 ancestors, one more than a route holds.
  std::vector<WidgetLayoutNode> nodes;
  for (int i = 0; i < 33; ++i) {
    // Built by hand as a single chain in which each node is the parent of the next.
    WidgetLayoutNode n;
    n.widget.id = static_cast<uint64_t>(i + 1);
    n.widget.kind = WidgetKind::column;
    n.frame = {0, 0, 100, 100};
    if (i > 0) {
      n.parent = static_cast<uint64_t>(i - 1);
      n.hasParent = 1;
      n.depth = static_cast<uint64_t>(i);
    }
    nodes.push_back(n);
  }
  // Only the deepest node accepts drops, so the target is the one with the longest route.
  nodes.back().widget.actions.dropFiles = 1;
  // Too deep for an install: planted, it shows the drop refusing the route.
  plantLayout(view(1, "canvas"), nodes);
  const Status r = dispatch(drop("canvas", paths, true, 5, 5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::WidgetDepthExceeded);
  // The route is built before anything is sent, so its failure also keeps back the event for the
  // drop itself.
  EXPECT_TRUE(app.seen.empty());

  // With 31 ancestors the route fits: 31 captures, the target, 31 bubbles.
  nodes.erase(nodes.begin() + 1);
  // Parents are positions in the list, so taking out a node leaves those after it one too high.
  // The chain is numbered anew: node 1 gets parent 0 and depth 1, node 31 gets parent 30 and depth
  // 31.
  for (size_t i = 1; i < nodes.size(); ++i) {
    nodes[i].parent = i - 1;
    nodes[i].depth = i;
  }
  install(nodes);
  ASSERT_TRUE(dispatch(drop("canvas", paths, true, 5, 5)));
  ASSERT_EQ(app.seen.size(), 2u);
  // 32 nodes are left, so the target has 31 ancestors: 31 on the way down, the target, and 31 on
  // the way up make 63.
  EXPECT_EQ(app.seen[0].routeSize, 63u);
}

TEST_F(DropFixture, DropEmissionFailuresAreLogged) {
  // Paths that outgrow the 8192-byte payload.
  const std::string longPath(3000, 'p');
  const std::vector<std::string_view> many{longPath, longPath, longPath};
  // Three paths of 3000 bytes make 9000 before any quotes or keys, more than the payload holds.
  ASSERT_TRUE(dispatch(drop("", many, false)));
  EXPECT_TRUE(h.trace.has("drop.files.emit_failed msg=WriteFailed window_id=1"));
  EXPECT_EQ(h.np->counters.windowEvents, 0u);
  // The application receives the paths itself and does not depend on the payload, so the limit
  // costs the window event alone.
  EXPECT_EQ(app.kinds(), (std::vector{RuntimeEventKind::files_dropped}));

  // An infinite coordinate has no JSON text. The drop itself is accepted, and the emission fails
  // as it does for an infinite window size.
  ASSERT_TRUE(dispatch(drop("", paths, true, std::numeric_limits<float>::infinity(), 0)));
  EXPECT_TRUE(h.trace.has("drop.files.emit_failed msg=InvalidJsonEventDetail window_id=1"));
  EXPECT_EQ(h.rt->redrawLevel, 2);
}

TEST_F(DropFixture, AFailingDispatchIsReturnedWhenTheRuntimeStopsOnErrors) {
  install(buildNodes({{10, WidgetKind::card, {0, 0, 400, 300}, -1, true}}));
  h.rt->stopOnDispatchError = true;
  app.failWith = ErrorName::InvalidOperand;
  const Status r = dispatch(drop("canvas", paths, true, 5, 5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::InvalidOperand);
  // The widget event comes first and its failure is returned at once, so neither the drop's own
  // event nor the window event follows.
  EXPECT_EQ(app.kinds(), (std::vector{RuntimeEventKind::canvas_widget_file_drop}));
  EXPECT_EQ(h.np->counters.windowEvents, 0u);
}

}  // namespace vorlin::test::flow_commands_test
