// The input road: its lines read into steps (a table of good lines, hostile
// lines refused without a crash), the steps played by the host as the
// events its surfaces would report (points named by accessibility labels,
// the surface named by "@"), and a whole file from VORLIN_STANDIN_INPUT
// played on the loop's clock from the first present on.
#include "host/input_road.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "standin/session_script.hpp"
#include "support/python_png.hpp"
#include "support/test_rng.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::input_road_test {

namespace road = vorlin::host::input_road;
using road::StepKind;

std::optional<road::Step> parse(std::string_view line, std::array<char, road::kTextCapacity>& texts) {
  return road::parseLine(line, std::span<char, road::kTextCapacity>(texts));
}

TEST(InputRoadLine, ReadsEachStep) {
  constexpr uint32_t kPrimary = VorlinAppKitModifierPrimary;
  constexpr uint32_t kCommand = VorlinAppKitModifierCommand;
  struct Case {
    std::string line;
    StepKind kind;
    uint32_t inputKind = 0;
    double x = 0, y = 0;
    std::string name;
    uint32_t button = 0;
    uint32_t modifiers = 0;
    std::string surface;
    std::string text;
    std::string keyName;
  };
  const Case cases[] = {
      {"", StepKind::none},
      {"   # a comment", StepKind::none},
      {"down 10 20", StepKind::input, VorlinAppKitInputKindPointerDown, 10, 20},
      {"up 10.5 -2 button 1", StepKind::input, VorlinAppKitInputKindPointerUp, 10.5, -2, "", 1},
      {"move 1 2 +shift", StepKind::input, VorlinAppKitInputKindPointerMove, 1, 2, "", 0, VorlinAppKitModifierShift},
      {"drag +option 3 4\r", StepKind::input, VorlinAppKitInputKindPointerDrag, 3, 4, "", 0,
       VorlinAppKitModifierOption},
      {"exit 0 0", StepKind::input, VorlinAppKitInputKindPointerExit},
      {"down name=Language", StepKind::input, VorlinAppKitInputKindPointerDown, 0, 0, "Language"},
      {"down name=\"Save as\" +control", StepKind::input, VorlinAppKitInputKindPointerDown, 0, 0, "Save as", 0,
       VorlinAppKitModifierControl},
      {"@pill-canvas move 5 6", StepKind::input, VorlinAppKitInputKindPointerMove, 5, 6, "", 0, 0, "pill-canvas"},
      {"key down a text 61 +command", StepKind::input, VorlinAppKitInputKindKeyDown, 0, 0, "", 0, kPrimary | kCommand,
       "", "a", "a"},
      {"key up Enter +primary", StepKind::input, VorlinAppKitInputKindKeyUp, 0, 0, "", 0, kPrimary, "", "", "Enter"},
      {"text c3a9", StepKind::input, VorlinAppKitInputKindTextInsert, 0, 0, "", 0, 0, "", "\xc3\xa9"},
      {"compose 6b61 2", StepKind::input, VorlinAppKitInputKindCompositionUpdate, 0, 0, "", 0, 0, "", "ka"},
      {"commit", StepKind::input, VorlinAppKitInputKindCompositionCommit},
      {"commit 4B41", StepKind::input, VorlinAppKitInputKindCompositionCommit, 0, 0, "", 0, 0, "", "KA"},
      {"cancel", StepKind::input, VorlinAppKitInputKindCompositionCancel},
      {"wheel 7 8 0 -30", StepKind::input, VorlinAppKitInputKindWheel, 7, 8},
      {"pinch change 1.5 40 50", StepKind::input, VorlinAppKitInputKindPinchChange, 40, 50},
      {"a11y set_text name=Name text=6869 range=0,2", StepKind::accessibility, 0, 0, 0, "Name", 0, 0, "", "hi"},
      {"sleep 250", StepKind::sleep},
      {"snapshot /tmp/a b.txt", StepKind::snapshot},
      {"@main screenshot shot.png", StepKind::screenshot, 0, 0, 0, "", 0, 0, "main"},
      {"quit", StepKind::quit},
  };
  for (const Case& c : cases) {
    std::array<char, road::kTextCapacity> texts{};
    const auto s = parse(c.line, texts);
    ASSERT_TRUE(s.has_value()) << c.line;
    EXPECT_EQ(s->kind, c.kind) << c.line;
    EXPECT_EQ(s->inputKind, c.inputKind) << c.line;
    EXPECT_EQ(s->point.x, c.x) << c.line;
    EXPECT_EQ(s->point.y, c.y) << c.line;
    EXPECT_EQ(s->point.name, c.name) << c.line;
    EXPECT_EQ(s->button, c.button) << c.line;
    EXPECT_EQ(s->modifiers, c.modifiers) << c.line;
    EXPECT_EQ(s->surface, c.surface) << c.line;
    EXPECT_EQ(s->text, c.text) << c.line;
    EXPECT_EQ(s->keyName, c.keyName) << c.line;
  }
  // The members only some steps carry.
  std::array<char, road::kTextCapacity> texts{};
  EXPECT_EQ(parse("sleep 250", texts)->sleepMs, 250u);
  EXPECT_EQ(parse("snapshot /tmp/a b.txt", texts)->path, "/tmp/a b.txt");
  const auto compose = parse("compose 6b61 2", texts);
  EXPECT_TRUE(compose->hasCompositionCursor);
  EXPECT_EQ(compose->compositionCursor, 2u);
  const auto wheel = parse("wheel 7 8 0 -30", texts);
  EXPECT_EQ(wheel->deltaX, 0);
  EXPECT_EQ(wheel->deltaY, -30);
  EXPECT_EQ(parse("pinch change 1.5 40 50", texts)->magnification, 1.5);
  const auto a11y = parse("a11y set_text name=Name text=6869 range=0,2", texts);
  EXPECT_EQ(a11y->action, uint32_t{VorlinAppKitAccessibilityActionSetText});
  EXPECT_TRUE(a11y->hasRange);
  EXPECT_EQ(a11y->rangeStart, 0u);
  EXPECT_EQ(a11y->rangeEnd, 2u);
  const auto focus = parse("a11y focus name=Language", texts);
  EXPECT_EQ(focus->action, uint32_t{VorlinAppKitAccessibilityActionFocus});
  EXPECT_FALSE(focus->hasRange);
}

// A post names its web view, window and origin; its JSON is one word with
// %XX escapes.
TEST(InputRoadLine, ReadsPostSteps) {
  struct Case {
    std::string line;
    std::string webView;
    uint64_t windowId;
    std::string protocol, host;
    uint16_t port;
    std::string text;
  };
  const Case cases[] = {
      {R"(post main omber://app {"id":"1"})", "main", 1, "omber", "app", 0, R"({"id":"1"})"},
      {"post side inline %7B%22a%22:%20%25%7D window=3", "side", 3, "", "", 0, "{\"a\": %}"},
      {"post main about [] window=1", "main", 1, "about", "", 0, "[]"},
      {"post main http://localhost:8080 1", "main", 1, "http", "localhost", 8080, "1"},
      {"post main file:// null", "main", 1, "file", "", 0, "null"},
  };
  for (const Case& c : cases) {
    std::array<char, road::kTextCapacity> texts{};
    const auto s = parse(c.line, texts);
    ASSERT_TRUE(s.has_value()) << c.line;
    EXPECT_EQ(s->kind, StepKind::post) << c.line;
    EXPECT_EQ(s->webView, c.webView) << c.line;
    EXPECT_EQ(s->windowId, c.windowId) << c.line;
    EXPECT_EQ(s->originProtocol, c.protocol) << c.line;
    EXPECT_EQ(s->originHost, c.host) << c.line;
    EXPECT_EQ(s->originPort, c.port) << c.line;
    EXPECT_EQ(s->text, c.text) << c.line;
  }
}

TEST(InputRoadLine, ActionNamesAreTheBitNumbers) {
  const char* names[] = {"focus",         "press",  "toggle", "increment",  "decrement", "set_text",
                         "set_selection", "select", "drag",   "drop_files", "dismiss"};
  for (uint32_t i = 0; i < std::size(names); ++i) EXPECT_EQ(road::accessibilityActionOfName(names[i]), i) << names[i];
  EXPECT_FALSE(road::accessibilityActionOfName("set_composition"));
}

TEST(InputRoadLine, HostileLinesAreRefused) {
  const std::string longLine = "text " + std::string(road::kMaxLineBytes, 'a');
  const std::string longText = "text " + std::string(2 * road::kTextCapacity + 2, 'a');
  const std::string longName = "down name=" + std::string(road::kMaxNameBytes + 1, 'x');
  const std::string nul("down 1\0 2", 9);
  const std::string lines[] = {
      "jump 1 2",                           // unknown keyword
      "down",                               // no point
      "down 1",                             // half a point
      "down 1 2 3",                         // a word too many
      "down nan 2",                         // not finite
      "down 1e7 2",                         // far outside any surface
      "down 1 2 button 32",                 // no such button
      "down 1 2 button",                    // button without number
      "down +1 2",                          // a number is not a modifier
      "down 1 2 +hyper",                    // unknown modifier
      "down name=",                         // empty name
      "down name=\"open",                   // quote not closed
      "down name=\"a\"b",                   // word after the quote
      "wheel 1 2 3",                        // no delta y
      "key down",                           // no key name
      "key press a",                        // no such phase
      "key down a text",                    // text without hex
      "key down a txt 61",                  // not text
      "text",                               // no text
      "text 6",                             // odd hex
      "text zz",                            // not hex
      "compose 61 x",                       // cursor not a number
      "commit 61 62",                       // two texts
      "cancel now",                         // cancel takes nothing
      "pinch twist 1 2 3",                  // no such phase
      "pinch begin 1 2",                    // half a point
      "a11y focus",                         // no name
      "a11y hover name=A",                  // no such action
      "a11y focus Language",                // not name=
      "a11y focus name=A range=1",          // range without end
      "a11y focus name=A range=1,x",        // range end not a number
      "a11y focus name=A text=6",           // odd hex
      "a11y focus name=A extra",            // unknown word
      "a11y focus name=A text=61 text=62",  // text twice
      "sleep",                              // no time
      "sleep -1",                           // negative
      "sleep 600001",                       // too long
      "sleep 1 2",                          // two times
      "@main sleep 5",                      // a sleep names no surface
      "@main snapshot a.txt",               // nor does a snapshot
      "@main",                              // a label alone
      "@ down 1 2",                         // empty label
      "quit now",                           // quit takes nothing
      "snapshot",                           // no path
      "snapshot  two-spaces",               // the path starts after one space
      "screenshot",                         // no path
      "post main inline",                   // no JSON
      "post main {}",                       // no origin
      "post main app {}",                   // an origin word of no form
      "post main ://app {}",                // no scheme
      "post main omber://app:99999 {}",     // no such port
      "post main omber://app: {}",          // a colon without a port
      "post main inline %7",                // an escape cut short
      "post main inline %zz",               // an escape not hex
      "post main inline {} window=0",       // no window 0
      "post main inline {} window=x",       // not a window number
      "post main inline {} 2",              // not window=
      "post main inline {} window=1 x",     // a word too many
      "@main post main inline {}",          // a post names no surface
      longLine,
      longText,
      longName,
      nul,
  };
  for (const std::string& line : lines) {
    std::array<char, road::kTextCapacity> texts{};
    EXPECT_FALSE(parse(line, texts).has_value()) << line;
  }
}

TEST(InputRoadLine, RandomBytesNeverCrash) {
  Rng rng{53};
  const std::string_view alphabet =
      "downupmoveake yt0123456789.-+=\"@,#\t\r\xff\x01"
      "abcdefname=a11y";
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const size_t n = rng.below(48);
    for (size_t k = 0; k < n; ++k) line += alphabet[rng.below(alphabet.size())];
    std::array<char, road::kTextCapacity> texts{};
    const auto s = parse(line, texts);
    if (s && !s->text.empty()) {
      // A decoded text lies inside the buffer it was given.
      EXPECT_GE(s->text.data(), texts.data());
      EXPECT_LE(s->text.data() + s->text.size(), texts.data() + texts.size());
    }
  }
}

// --- the host plays steps

// What the tests look at of a played event.
struct Played {
  uint32_t kind = 0;
  uint64_t windowId = 0;
  std::string viewLabel;
  uint32_t inputKind = 0, modifiers = 0, button = 0;
  double x = 0, y = 0, deltaX = 0, deltaY = 0, scale = 0;
  std::string keyName, text;
  uint32_t hasCursor = 0;
  uint64_t cursor = 0;
  uint64_t targetId = 0;
  uint32_t action = 0, hasRange = 0;
  uint64_t rangeStart = 0, rangeEnd = 0;
};

std::string textOf(const VorlinAppKitText& t) { return t.ptr != nullptr ? std::string(t.ptr, t.len) : std::string(); }

class InputRoadHost : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
    log.onEvent = [this](EventLog&, const VorlinAppKitEvent& e) {
      if (e.kind != VorlinAppKitEventKindSurfaceInput && e.kind != VorlinAppKitEventKindWidgetAccessibilityAction) {
        return;
      }
      Played p;
      p.kind = e.kind;
      p.windowId = e.windowId;
      p.viewLabel = textOf(e.viewLabel);
      p.inputKind = e.inputKind;
      p.modifiers = e.modifiers;
      p.button = e.button;
      p.x = e.x;
      p.y = e.y;
      p.deltaX = e.deltaX;
      p.deltaY = e.deltaY;
      p.scale = e.scale;
      p.keyName = textOf(e.keyName);
      p.text = e.kind == VorlinAppKitEventKindSurfaceInput ? textOf(e.inputText) : textOf(e.accessibilityText);
      p.hasCursor = e.hasCompositionCursor;
      p.cursor = e.compositionCursor;
      p.targetId = e.targetId;
      p.action = e.accessibilityAction;
      p.hasRange = e.hasSelectedRange;
      p.rangeStart = e.selectionStart;
      p.rangeEnd = e.selectionEnd;
      played.push_back(p);
    };
  }
  void TearDown() override { vorlin_appkit_destroy(log.host); }

  void surface(std::string_view label, uint64_t windowId = 1) {
    ASSERT_EQ(
        vorlin_appkit_create_view(log.host, windowId, label.data(), label.size(), VorlinAppKitViewKindGpuSurface,
                                  nullptr, 0, 0, 0, 300, 200, 0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
        1u);
  }
  // Publishes nodes of (id, label, frame) to the surface.
  struct Node {
    uint64_t id;
    std::string label;
    double x, y, width, height;
  };
  uint32_t publish(std::string_view surfaceLabel, const std::vector<Node>& nodes, uint64_t windowId = 1) {
    std::vector<VorlinAppKitWidgetAccessibilityNode> list(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      list[i] = {};
      list[i].widgetId = nodes[i].id;
      list[i].label = {nodes[i].label.data(), nodes[i].label.size()};
      list[i].x = nodes[i].x;
      list[i].y = nodes[i].y;
      list[i].width = nodes[i].width;
      list[i].height = nodes[i].height;
      // Enabled, offering every action.
      list[i].states = VorlinAppKitAccessibilityStateEnabled;
      list[i].actions = 0x7FF;
    }
    return vorlin_appkit_update_widget_accessibility(log.host, windowId, surfaceLabel.data(), surfaceLabel.size(),
                                                     list.data(), list.size());
  }
  uint32_t play(std::string_view line, uint64_t number = 1) {
    return vorlin_appkit_test_play_input_line(log.host, line.data(), line.size(), number);
  }
  // Runs `body` inside the host's loop, where events reach the callback.
  void inLoop(std::function<void()> body) {
    log.at(1, std::move(body));
    log.run();
  }

  EventLog log;
  std::vector<Played> played;
};

// The lines reach the surface as window-system events and input-method
// calls: what the runtime hears is what the surface's handlers make of
// them (a wheel waits for the next turn, a pinch begins before it changes).
TEST_F(InputRoadHost, InputLinesBecomeSurfaceInputEvents) {
  surface("canvas");
  inLoop([&] {
    EXPECT_EQ(play("down 10 20 button 1 +command +shift"), 1u);
    EXPECT_EQ(play("wheel 5 6 -1 2.5"), 1u);
    EXPECT_EQ(play("key down a text 61 +primary"), 1u);
    EXPECT_EQ(play("compose 6b61 1"), 1u);
    EXPECT_EQ(play("pinch begin 1.25 30 40"), 1u);
  });
  ASSERT_EQ(played.size(), 6u);
  for (const Played& p : played) {
    EXPECT_EQ(p.kind, uint32_t{VorlinAppKitEventKindSurfaceInput});
    EXPECT_EQ(p.windowId, 1u);
    EXPECT_EQ(p.viewLabel, "canvas");
  }
  EXPECT_EQ(played[0].inputKind, uint32_t{VorlinAppKitInputKindPointerDown});
  EXPECT_EQ(played[0].x, 10);
  EXPECT_EQ(played[0].y, 20);
  EXPECT_EQ(played[0].button, 1u);
  EXPECT_EQ(played[0].modifiers,
            uint32_t{VorlinAppKitModifierCommand | VorlinAppKitModifierPrimary | VorlinAppKitModifierShift});
  // Command held: the key down alone (no text), with both command bits.
  EXPECT_EQ(played[1].inputKind, uint32_t{VorlinAppKitInputKindKeyDown});
  EXPECT_EQ(played[1].keyName, "a");
  EXPECT_EQ(played[1].text, "");
  EXPECT_EQ(played[1].modifiers, uint32_t{VorlinAppKitModifierPrimary | VorlinAppKitModifierCommand});
  EXPECT_EQ(played[2].inputKind, uint32_t{VorlinAppKitInputKindCompositionUpdate});
  EXPECT_EQ(played[2].text, "ka");
  EXPECT_EQ(played[2].hasCursor, 1u);
  EXPECT_EQ(played[2].cursor, 1u);
  EXPECT_EQ(played[3].inputKind, uint32_t{VorlinAppKitInputKindPinchBegin});
  EXPECT_EQ(played[3].scale, 0);
  EXPECT_EQ(played[3].x, 30);
  EXPECT_EQ(played[4].inputKind, uint32_t{VorlinAppKitInputKindPinchChange});
  EXPECT_EQ(played[4].scale, 1.25);
  EXPECT_EQ(played[5].inputKind, uint32_t{VorlinAppKitInputKindWheel});
  EXPECT_EQ(played[5].deltaX, -1);
  EXPECT_EQ(played[5].deltaY, 2.5);
}

TEST_F(InputRoadHost, NamesResolveThroughTheSurfacesLastAccessibilityNodes) {
  surface("canvas");
  surface("pill", 1);
  // Nothing published yet: the name has nothing to resolve to.
  testing::internal::CaptureStderr();
  EXPECT_EQ(play("down name=Language", 4), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "input line 4: no accessibility entry named \"Language\"\n");
  ASSERT_EQ(
      publish("canvas", {{7, "Title", 0, 0, 100, 20}, {9, "Language", 10, 40, 200, 30}, {11, "Language", 0, 0, 5, 5}}),
      1u);
  ASSERT_EQ(publish("pill", {{3, "Stop", 2, 2, 20, 10}}), 1u);
  inLoop([&] {
    EXPECT_EQ(play("down name=Language"), 1u);
    EXPECT_EQ(play("a11y set_text name=Language text=6672 range=1,2"), 1u);
    EXPECT_EQ(play("@pill a11y press name=Stop"), 1u);
  });
  ASSERT_EQ(played.size(), 3u);
  // The centre of the first entry with that label.
  EXPECT_EQ(played[0].x, 110);
  EXPECT_EQ(played[0].y, 55);
  EXPECT_EQ(played[1].kind, uint32_t{VorlinAppKitEventKindWidgetAccessibilityAction});
  EXPECT_EQ(played[1].targetId, 9u);
  EXPECT_EQ(played[1].action, uint32_t{VorlinAppKitAccessibilityActionSetText});
  EXPECT_EQ(played[1].text, "fr");
  // Assistive technology sets a value without a range.
  EXPECT_EQ(played[1].hasRange, 0u);
  // Pressing an element that offers a toggle toggles it.
  EXPECT_EQ(played[2].viewLabel, "pill");
  EXPECT_EQ(played[2].targetId, 3u);
  EXPECT_EQ(played[2].action, uint32_t{VorlinAppKitAccessibilityActionToggle});
  // A new list replaces the old one whole.
  ASSERT_EQ(publish("canvas", {{9, "Sprache", 0, 0, 10, 10}}), 1u);
  EXPECT_EQ(play("down name=Language"), 0u);
  ASSERT_EQ(publish("canvas", {}), 1u);
  EXPECT_EQ(play("down name=Sprache"), 0u);
  EXPECT_EQ(played.size(), 3u);
}

TEST_F(InputRoadHost, StepsThatCannotBePlayedSayWhy) {
  struct Case {
    const char* line;
    const char* err;
  } cases[] = {
      {"down 1 2", "input line 2: no canvas surface \"of the main window\"\n"},
      {"@nowhere down 1 2", "input line 2: no canvas surface \"nowhere\"\n"},
      {"screenshot /nonexistent/x.png", "input line 2: no canvas surface \"of the main window\"\n"},
      {"snapshot /tmp/never.txt", "input line 2: snapshot \"/tmp/never.txt\" was not written\n"},
      {"down 1", "bad input line 2\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(play(c.line, 2), 0u) << c.line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.line;
  }
  surface("canvas");
  // A surface that presented nothing has no screenshot.
  testing::internal::CaptureStderr();
  EXPECT_EQ(play("screenshot /tmp/never.png", 3), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "input line 3: screenshot \"/tmp/never.png\" was not written\n");
  EXPECT_TRUE(played.empty());
}

TEST_F(InputRoadHost, SnapshotAndScreenshotWriteTheirFiles) {
  TempDir dir;
  surface("canvas");
  std::vector<uint8_t> px(4 * 3 * 2, 0);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 3] = 255;
  ASSERT_EQ(
      vorlin_appkit_present_gpu_surface_pixels(log.host, 1, "canvas", 6, 3, 2, 1, 0, 0, 0, 0, 0, px.data(), px.size()),
      1u);
  std::vector<std::string> asked;
  vorlin_appkit_set_snapshot_callback(
      log.host,
      [](void* context, const char* path, uint64_t len) -> uint32_t {
        static_cast<std::vector<std::string>*>(context)->emplace_back(path, len);
        return 1;
      },
      &asked);
  ASSERT_EQ(play("snapshot " + dir.file("snap one.txt")), 1u);
  EXPECT_EQ(asked, std::vector<std::string>{dir.file("snap one.txt")});
  ASSERT_EQ(play("screenshot " + dir.file("shot.png")), 1u);
  const auto read = runPython(dir,
                              pythonReadPng() +
                                  "w, h, rows = read_png(sys.argv[1])\n"
                                  "print(w, h, rows[1][0:4].hex())\n",
                              dir.file("shot.png"));
  EXPECT_EQ(read.out, "3 2 c80000ff\n");
}

// A post goes through the page's own path: the host's handler hears it
// and writes the origin as the bridge compares it. Each completion the host
// evaluates in a page is noted in the session record, as placed.
TEST_F(InputRoadHost, PostsReachTheBridgeAndCompletionsAreRecorded) {
  TempDir dir;
  vorlin_appkit_load_window_webview(log.host, 1, "<p>page</p>", 11, VorlinAppKitSourceKindHtml, nullptr, 0, nullptr, 0,
                                    nullptr, 0, 1);
  std::vector<std::string> heard;
  vorlin_appkit_set_bridge_callback(
      log.host,
      [](void* context, uint64_t windowId, const char* label, uint64_t labelLen, const char* message,
         uint64_t messageLen, const char* origin, uint64_t originLen) {
        static_cast<std::vector<std::string>*>(context)->push_back(
            std::to_string(windowId) + " " + std::string(label, labelLen) + " " + std::string(origin, originLen) + " " +
            std::string(message, messageLen));
      },
      &heard);
  const struct {
    const char* line;
    uint32_t played;
    const char* err;
  } cases[] = {
      {R"(post main omber://app {"id":"1"})", 1, ""},
      {"post main omber://app:8080 %5B1,%202%5D", 1, ""},
      {"post main inline {}", 1, ""},
      {"post main about {}", 1, ""},
      {"post main file:// {}", 1, ""},
      {"post side inline {}", 0, "input line 5: no web view \"side\" in window 1\n"},
      {"post main inline {} window=2", 0, "input line 5: no web view \"main\" in window 2\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(play(c.line, 5), c.played) << c.line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.line;
  }
  const std::vector<std::string> want = {
      R"(1 main omber://app {"id":"1"})", "1 main omber://app:8080 [1, 2]", "1 main omber://inline {}",
      "1 main omber://inline {}",         "1 main file://local {}",
  };
  EXPECT_EQ(heard, want);

  namespace ss = standin::session_script;
  ASSERT_TRUE(ss::openRecord(dir.file("record.jsonl")));
  for (const std::string_view response : {std::string_view(R"({"id":"1","ok":true,"result":"\u00e9"})"),
                                          std::string_view("not json"), std::string_view("")}) {
    vorlin_appkit_bridge_respond_window(log.host, 1, response.data(), response.size());
  }
  // No page in window 2: nothing is evaluated, so nothing is noted.
  vorlin_appkit_bridge_respond_window(log.host, 2, "{}", 2);
  ss::closeRecord();
  EXPECT_EQ(readFile(dir.file("record.jsonl")),
            R"({"event":"bridge","label":"main","response":"{\"id\":\"1\",\"ok\":true,\"result\":\"\\u00e9\"}"})"
            "\n"
            R"({"event":"bridge","label":"main","response":"{}"})"
            "\n"
            R"({"event":"bridge","label":"main","response":"{}"})"
            "\n");
}

// A whole road from the environment on the virtual clock: nothing before
// the first present, one step per turn, sleeps on the loop's clock, a bad
// line skipped with its number, and quit ending the run.
TEST(InputRoadFile, PlaysFromTheFirstPresentOnTheLoopClock) {
  TempDir dir;
  writeFile(dir.file("input.txt"),
            "# a person at the main canvas\n"
            "move 1 1\n"
            "sleep 100\n"
            "down 2 2\n"
            "fly away\n"
            "up 3 3\n"
            "quit\n"
            "down 4 4\n");
  ASSERT_EQ(setenv("VORLIN_STANDIN_INPUT", dir.file("input.txt").c_str(), 1), 0);
  EventLog log;
  log.host = createHost();
  ASSERT_NE(log.host, nullptr);
  std::vector<std::pair<uint32_t, uint64_t>> inputs;  // input kind, virtual time
  uint64_t presentedAt = 0;
  log.onEvent = [&](EventLog& l, const VorlinAppKitEvent& e) {
    if (e.kind == VorlinAppKitEventKindSurfaceInput) {
      inputs.emplace_back(e.inputKind, hostObject(l.host)->application().virtualTimeNs());
    }
  };
  log.at(50, [&] {
    ASSERT_EQ(vorlin_appkit_create_view(log.host, 1, "canvas", 6, VorlinAppKitViewKindGpuSurface, nullptr, 0, 0, 0, 10,
                                        10, 0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              1u);
    const std::vector<uint8_t> px(4, 255);
    presentedAt = hostObject(log.host)->application().virtualTimeNs();
    ASSERT_EQ(vorlin_appkit_present_gpu_surface_pixels(log.host, 1, "canvas", 6, 1, 1, 1, 0, 0, 0, 0, 0, px.data(),
                                                       px.size()),
              1u);
  });
  testing::internal::CaptureStderr();
  log.run();
  unsetenv("VORLIN_STANDIN_INPUT");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad input line 5\n");
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].first, uint32_t{VorlinAppKitInputKindPointerMove});
  EXPECT_EQ(inputs[1].first, uint32_t{VorlinAppKitInputKindPointerDown});
  EXPECT_EQ(inputs[2].first, uint32_t{VorlinAppKitInputKindPointerUp});
  // Not inside the present that started the road: on the next turn.
  EXPECT_GT(inputs[0].second, presentedAt);
  EXPECT_LT(inputs[0].second, presentedAt + 16'666'667);
  EXPECT_GE(inputs[1].second, inputs[0].second + 100'000'000);
  EXPECT_GT(inputs[2].second, inputs[1].second);
  EXPECT_LT(inputs[2].second, inputs[1].second + 16'666'667);
  // The quit ended the run as the Quit command does: one shutdown.
  EXPECT_EQ(log.count(VorlinAppKitEventKindShutdown), 1u);
  // The line after the quit is never played.
  EXPECT_TRUE(hostObject(log.host)->inputRoadPending());
  vorlin_appkit_destroy(log.host);
}

}  // namespace vorlin::test::input_road_test

namespace vorlin::test::input_road_test {

// A road that cannot be read is said once; the run goes on without it.
TEST(InputRoadFile, AnUnreadableFileIsSaidAndSkipped) {
  TempDir dir;
  writeFile(dir.file("big.txt"), std::string((size_t{1} << 20) + 1, '#'));
  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {dir.file("missing.txt"), "input road \"" + dir.file("missing.txt") + "\": FileNotFound\n"},
      {dir.path(), "input road \"" + dir.path() + "\": InputOutput\n"},
      {dir.file("big.txt"), "input road \"" + dir.file("big.txt") + "\": larger than 1048576 bytes\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setenv("VORLIN_STANDIN_INPUT", c.path.c_str(), 1), 0);
    EventLog log;
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
    testing::internal::CaptureStderr();
    log.run();
    unsetenv("VORLIN_STANDIN_INPUT");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.path;
    EXPECT_EQ(log.count(VorlinAppKitEventKindStarted), 1u);
    EXPECT_FALSE(hostObject(log.host)->inputRoadPending());
    vorlin_appkit_destroy(log.host);
  }
}

}  // namespace vorlin::test::input_road_test
