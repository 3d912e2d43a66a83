// wrenly-zudor as a process played by an input road (VORLIN_STANDIN_INPUT)
// against the stand-in service: pointer and key lines reach its main
// canvas, an unreadable line is reported with its number and skipped, the
// snapshot step writes the automation snapshot's text, the screenshot step
// the main canvas's last presented pixels (read back by python3), the quit
// step ends the app as its Quit command does, and a right click shows the
// stand-in host a context menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/journal_walker.hpp"
#include "support/python_png.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::input_road_process {
namespace {

using vorlin::test::pythonReadPng;
using vorlin::test::readFile;
using vorlin::test::runPython;
using vorlin::test::splitLines;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

}  // namespace

TEST(InputRoadProcess, SnapshotScreenshotAndQuit) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  writeFile(home.file("input.txt"),
            "sleep 200\n"
            "move 300 200\n"
            "key down a text 61 +command\n"
            "key up a +command\n"
            "fly 1 2\n"
            "exit 300 200\n"
            "sleep 200\n"
            "snapshot " +
                home.file("snapshot.txt") +
                "\n"
                "screenshot " +
                home.file("shot.png") +
                "\n"
                "quit\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  // The session script sets the scene only: the road's quit ends the run.
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("bad input line 5\n"), std::string::npos) << r.err;
  // Every other step was played.
  EXPECT_EQ(r.err.find("was not written"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no canvas surface"), std::string::npos) << r.err;

  // The snapshot as the automation interface writes it: the main window,
  // its canvas and the canvas's widgets.
  const std::string snapshot = readFile(home.file("snapshot.txt"));
  EXPECT_TRUE(snapshot.starts_with("ready=true ")) << snapshot.substr(0, 200);
  EXPECT_NE(snapshot.find("\nwindow @w1 \"Wrenly Zudor\" bounds="), std::string::npos);
  EXPECT_NE(snapshot.find("  view @w1/console-canvas kind=gpu_surface"), std::string::npos);
  EXPECT_NE(snapshot.find("widget @w1/console-canvas#"), std::string::npos);

  // The screenshot: the whole 620 x 520 canvas, opaque, with more than a
  // background in it.
  const auto read = runPython(home,
                              pythonReadPng() +
                                  "w, h, rows = read_png(sys.argv[1])\n"
                                  "alphas = {rows[y][x * 4 + 3] for y in range(h) for x in range(w)}\n"
                                  "colours = {bytes(rows[y][x * 4:x * 4 + 4]) for y in range(0, h, 4)"
                                  " for x in range(0, w, 4)}\n"
                                  "print(w, h, sorted(alphas), len(colours) > 8)\n",
                              home.file("shot.png"));
  EXPECT_EQ(read.out, "620 520 [255] True\n") << read.out;
}

// The settings screen of an onboarded app: every installed list reaches
// the host once ("a11y" record lines, no two alike in a row), an
// accessibility focus action focuses its button and is journaled as an
// accessibility-action event, and the launch line of the first install is
// printed once.
TEST(InputRoadProcess, AccessibilityListsAndActionsReachTheApp) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string prefs = home.file("Library/Preferences/wrenly-voice");
  ASSERT_EQ(vorlin::test::runTool("/bin/mkdir", {"-p", prefs}).status, 0);
  writeFile(prefs + "/settings.json", "{\"onboarded\": true, \"language\": \"en\"}");
  writeFile(home.file("input.txt"),
            "sleep 600\n"
            "a11y focus name=\"Press a different key\"\n"
            "sleep 300\n"
            "snapshot " +
                home.file("snapshot.txt") + "\nquit\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  env.push_back("VORLIN_SESSION_RECORD=" + home.file("journal.bin"));
  env.push_back("VORLIN_WINDOW_TIMING=1");
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("input line"), std::string::npos) << r.err;

  // The launch lines of the first install and the first frame plan, each
  // once, the plan's after the install's.
  size_t last = 0;
  for (const char* stage : {"first_reconcile_begin", "first_plan_begin", "first_plan_done"}) {
    const std::string launch = std::string("vorlin: launch ") + stage + " wall_ns=";
    const size_t at = r.err.find(launch);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(launch, at + 1), std::string::npos) << stage;
    EXPECT_GT(at, last) << stage;
    last = at;
  }

  // Each list the main canvas published differs from the one before.
  std::vector<std::string> hashes;
  for (const std::string& line : splitLines(readFile(home.file("record.jsonl")))) {
    if (line.find("\"event\":\"a11y\"") == std::string::npos) continue;
    if (line.find("\"label\":\"console-canvas\"") == std::string::npos) continue;
    const size_t h = line.find("\"hash\":\"");
    ASSERT_NE(h, std::string::npos) << line;
    hashes.push_back(line.substr(h + 8, 16));
  }
  ASSERT_FALSE(hashes.empty());
  for (size_t i = 1; i < hashes.size(); ++i) EXPECT_NE(hashes[i], hashes[i - 1]) << "list " << i;

  // The button took the focus.
  const std::string snapshot = readFile(home.file("snapshot.txt"));
  bool focused = false;
  for (const std::string& line : splitLines(snapshot)) {
    if (line.find("name=\"Press a different key\"") != std::string::npos) {
      focused = line.find("focused=true") != std::string::npos;
    }
  }
  EXPECT_TRUE(focused) << snapshot.substr(0, 4000);

  // The main canvas's frames were planned and presented: its record is the
  // idle one a presentation of an unchanged list leaves, over the surface.
  std::string canvasLine;
  for (const std::string& line : splitLines(snapshot)) {
    if (line.find("  view @w") == 0 && line.find("/console-canvas ") != std::string::npos) canvasLine = line;
  }
  ASSERT_FALSE(canvasLine.empty()) << snapshot.substr(0, 4000);
  EXPECT_NE(canvasLine.find(" canvas_frame_requires_render=false"), std::string::npos) << canvasLine;
  EXPECT_NE(canvasLine.find(" canvas_frame_profile_risk=idle"), std::string::npos) << canvasLine;
  EXPECT_NE(canvasLine.find(" canvas_frame_dirty=null"), std::string::npos) << canvasLine;
  const size_t area = canvasLine.find(" canvas_frame_profile_surface_area=");
  ASSERT_NE(area, std::string::npos) << canvasLine;
  EXPECT_NE(canvasLine.substr(area, 37), " canvas_frame_profile_surface_area=0 ") << canvasLine;

  // The action is in the journal: an event of kind 23 on the main canvas.
  const auto walk = runPython(home,
                              std::string(vorlin::test::kJournalWalker) +
                                  "for k, p in records:\n"
                                  "    if k == 2 and p[0] == 23:\n"
                                  "        window, n = struct.unpack('<QI', p[1:13])\n"
                                  "        widget, action = struct.unpack('<QI', p[13 + n:25 + n])\n"
                                  "        print('action', window, p[13:13 + n].decode(), action)\n",
                              home.file("journal.bin"));
  const std::vector<std::string> lines = splitLines(walk.out);
  ASSERT_FALSE(lines.empty()) << walk.out;
  EXPECT_TRUE(lines[0].starts_with("ok ")) << walk.out;
  EXPECT_NE(walk.out.find("\naction 1 console-canvas 0\n"), std::string::npos) << walk.out;
}

// Tab into the settings screen's language field and edit it with the
// keyboard: each step's snapshot shows the field's text and caret as a user
// would see them, undo and redo restoring exactly; the screenshot shows the
// caret inside the field; Enter applies the text, which the settings file
// then holds (until then it is a draft of the settings screen).
TEST(InputRoadProcess, TabIntoTheLanguageFieldAndEditIt) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string prefs = home.file("Library/Preferences/wrenly-voice");
  ASSERT_EQ(vorlin::test::runTool("/bin/mkdir", {"-p", prefs}).status, 0);
  writeFile(prefs + "/settings.json", "{\"onboarded\": true, \"language\": \"en\"}");
  // The steps, each followed by a snapshot.
  const std::vector<std::string> steps = {
      "",  // Tabs only (below)
      "key down d text 64\nkey up d\nkey down e text 65\nkey up e",
      "key down a +command\nkey up a +command\nkey down x +command\nkey up x +command",
      "key down v +command\nkey up v +command",
      "key down z +command\nkey up z +command",
      "key down z +command\nkey up z +command",
      "key down z +command +shift\nkey up z +command +shift",
      "key down f text 66\nkey up f\nkey down r text 72\nkey up r\nkey down enter text 0d\nkey up enter",
  };
  std::string input = "sleep 800\nscreenshot " + home.file("before.png") + "\n";
  // The view's focusable widgets before the field: the four page buttons,
  // the scroll area, the hotkey button and the account's Refresh.
  for (int i = 0; i < 8; ++i) input += "key down tab\nkey up tab\n";
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].empty()) input += steps[i] + "\n";
    input += "sleep 150\nsnapshot " + home.file("step" + std::to_string(i) + ".txt") + "\n";
    // The caret blinks: solid just after the Tab, then gone for a while.
    // Several later shots, so that a loaded machine's late wake-ups still
    // catch it gone in one of them.
    if (i == 0) {
      input += "screenshot " + home.file("focused.png") + "\n";
      for (int shot = 0; shot < 4; ++shot) {
        input += "sleep 300\nscreenshot " + home.file("blink" + std::to_string(shot) + ".png") + "\n";
      }
    }
  }
  writeFile(home.file("input.txt"), input + "quit\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The field's line of each snapshot: focused, its text and its caret.
  const char* const want[] = {
      "focused=true text=\"en\" selection=2..2",
      "focused=true text=\"ende\" selection=4..4",
      "focused=true selection=0..0",
      "focused=true text=\"ende\" selection=4..4",
      "focused=true selection=0..0",
      "focused=true text=\"ende\" selection=0..4",
      "focused=true selection=0..0",
      "focused=true text=\"fr\" selection=2..2",
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    std::string field;
    for (const std::string& line : splitLines(readFile(home.file("step" + std::to_string(i) + ".txt")))) {
      if (line.find("name=\"Language code\"") != std::string::npos) field = line;
    }
    ASSERT_FALSE(field.empty());
    std::string seen;
    for (const char* key : {"focused=", "text=\"", "selection="}) {
      const size_t at = field.find(std::string(" ") + key);
      if (at == std::string::npos) continue;
      // Values here hold no spaces.
      const size_t end = field.find(' ', at + 1);
      seen += (seen.empty() ? "" : " ") + field.substr(at + 1, end - at - 1);
    }
    EXPECT_EQ(seen, want[i]) << field;
  }
  // What Enter applied is saved.
  const std::string settings = readFile(prefs + "/settings.json");
  EXPECT_NE(settings.find("\"language\": \"fr\""), std::string::npos) << settings;

  // Between the screenshots before the Tabs and after them, inside the
  // field's ring only the caret changed, one thin upright line, and around
  // the field its focus ring came (the field's lower part lies below the
  // window's edge); later the caret alone fades (in at least one of the
  // shots after it, and nothing else changes in any of them).
  const auto caret =
      runPython(home,
                pythonReadPng() +
                    "import os, re\n"
                    "d = sys.argv[1]\n"
                    "w, h, a = read_png(os.path.join(d, 'before.png'))\n"
                    "_, _, b = read_png(os.path.join(d, 'focused.png'))\n"
                    "field = [l for l in open(os.path.join(d, 'step0.txt'))"
                    " if 'name=\"Language code\"' in l][0]\n"
                    "x, y, fw, fh = map(float, re.search("
                    "r'bounds=\\(([\\d.]+),([\\d.]+) ([\\d.]+)x([\\d.]+)\\)', field).groups())\n"
                    "x0, y0, x1, y1 = int(x) + 3, int(y) + 3, int(x + fw) - 3, min(h, int(y + fh) - 3)\n"
                    "changed = [(i, j) for j in range(y0, y1) for i in range(x0, x1)"
                    " if a[j][i * 4:i * 4 + 3] != b[j][i * 4:i * 4 + 3]]\n"
                    "xs = {i for i, j in changed}\n"
                    "rows = {j for i, j in changed}\n"
                    "ring = [(i, j) for j in range(int(y) - 4, min(h, int(y + fh) + 4))"
                    " for i in range(int(x) - 4, int(x + fw) + 4)"
                    " if not (x0 <= i < x1 and y0 <= j < y1) and a[j][i * 4:i * 4 + 3] != b[j][i * 4:i * 4 + 3]]\n"
                    "def blinked(name):\n"
                    "    _, _, c = read_png(os.path.join(d, name))\n"
                    "    return {i for j in range(y0, y1) for i in range(x0, x1)"
                    " if b[j][i * 4:i * 4 + 3] != c[j][i * 4:i * 4 + 3]}\n"
                    "gone = [s for s in (blinked('blink%d.png' % k) for k in range(4)) if s]\n"
                    "print(len(xs) in (1, 2), len(rows) >= 3, bool(xs) and x0 < min(xs) and max(xs) < x1,"
                    " len(ring) > 100, bool(gone) and all(s <= xs for s in gone))\n",
                home.path());
  EXPECT_EQ(caret.out, "True True True True True\n");
}

// A right click on the settings screen's language field: the stand-in host
// records the field's edit menu (Cut and Copy disabled without a
// selection, Paste and Select All enabled), and keyboard focus moves to the
// field.
TEST(InputRoadProcess, ARightClickOnTheLanguageFieldShowsItsEditMenu) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string prefs = home.file("Library/Preferences/wrenly-voice");
  ASSERT_EQ(vorlin::test::runTool("/bin/mkdir", {"-p", prefs}).status, 0);
  writeFile(prefs + "/settings.json", "{\"onboarded\": true, \"language\": \"en\"}");
  // Eight Tabs reach the field, the last focusable widget, and scroll it
  // into view at the window's lower edge; the ninth takes focus back to
  // the first. The right click lands on the field's visible part.
  std::string input = "sleep 800\n";
  for (int i = 0; i < 9; ++i) input += "key down tab\nkey up tab\n";
  input += "sleep 150\nsnapshot " + home.file("before.txt") +
           "\n"
           "down 546 515 button 1\n"
           "up 546 515 button 1\n"
           "sleep 150\n"
           "snapshot " +
           home.file("after.txt") + "\nquit\n";
  writeFile(home.file("input.txt"), input);
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("input line"), std::string::npos) << r.err;

  std::vector<std::string> menus;
  for (const std::string& line : splitLines(readFile(home.file("record.jsonl")))) {
    if (line.find("\"event\":\"context_menu\"") != std::string::npos) menus.push_back(line);
  }
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_NE(menus[0].find("\"label\":\"console-canvas\""), std::string::npos) << menus[0];
  EXPECT_NE(menus[0].find("\"items\":[[1,\"Cut\",false,false],[2,\"Copy\",false,false],[3,\"Paste\",true,false],"
                          "[0,\"\",true,true],[4,\"Select All\",true,false]]"),
            std::string::npos)
      << menus[0];

  // The field's focus before and after the right click.
  for (const auto& [file, focused] :
       {std::pair{"before.txt", "focused=false"}, std::pair{"after.txt", "focused=true"}}) {
    std::string field;
    for (const std::string& line : splitLines(readFile(home.file(file)))) {
      if (line.find("name=\"Language code\"") != std::string::npos) field = line;
    }
    EXPECT_NE(field.find(std::string(" ") + focused + " "), std::string::npos) << file << ": " << field;
  }
}

}  // namespace wrenly::test::input_road_process

namespace wrenly::test::input_road_process {
namespace {

// The snapshot line of the widget named `name`, or empty.
std::string widgetNamed(const std::string& snapshot, const std::string& name) {
  for (const std::string& line : vorlin::test::splitLines(snapshot)) {
    if (line.find("name=\"" + name + "\"") != std::string::npos) return line;
  }
  return {};
}

// The value of ` KEY=` in a snapshot line up to the next space (or the
// closing quote of a quoted value), or empty.
std::string valueOf(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 2;
  if (from < line.size() && line[from] == '"') return line.substr(from + 1, line.find('"', from + 1) - from - 1);
  return line.substr(from, line.find(' ', from) - from);
}

}  // namespace

// An input method composes into the settings screen's language field and
// then into the vocabulary's word field, and the wheel scrolls the
// vocabulary list: the surface's text-input client relays the composition
// (its caret in UTF-16 units, the runtime's in bytes), the commit and the
// Enter that applies or adds the text, and the list's native scroll view
// moves the list by the wheel's delta.
TEST(InputRoadProcess, AnInputMethodComposesAndTheWheelScrollsTheVocabulary) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string prefs = home.file("Library/Preferences/wrenly-voice");
  ASSERT_EQ(vorlin::test::runTool("/bin/mkdir", {"-p", prefs}).status, 0);
  writeFile(prefs + "/settings.json", "{\"onboarded\": true, \"language\": \"en\"}");
  const auto snap = [&](const std::string& name) { return "sleep 150\nsnapshot " + home.file(name) + "\n"; };
  const std::string language = "name=\"Language code\"";
  // A word composed, committed as it stands and added with Enter.
  const auto addWord = [](const std::string& hex, const std::string& cursor) {
    return "compose " + hex + " " + cursor + "\ncommit " + hex + "\nkey down enter\nkey up enter\nsleep 100\n";
  };
  std::string input = "sleep 800\n";
  // The field lies below the window's edge until the settings scroll.
  input += "wheel 300 300 0 160\nsleep 400\n";
  input += "down " + language + "\nup " + language + "\nkey down a +command\nkey up a +command\n";
  input += "compose 6672 1\n" + snap("composing.txt");
  input += "commit 6672\nkey down enter\nkey up enter\n" + snap("committed.txt");
  input += "down name=\"Vocabulary\"\nup name=\"Vocabulary\"\nsleep 300\ndown name=\"Word\"\nup name=\"Word\"\n";
  input += addWord("576f72646c79", "6") + addWord("5a75646f72", "5");
  // "été" with the caret after "ét": two UTF-16 units, three bytes.
  input += "compose c3a974c3a9 2\n" + snap("accent.txt") + "commit c3a974c3a9\nkey down enter\nkey up enter\n";
  input += snap("list.txt") + "wheel 300 300 0 60\nsleep 400\n" + snap("scrolled.txt");
  writeFile(home.file("input.txt"), input + "quit\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("input line"), std::string::npos) << r.err;

  // Composing: the field shows the composition over what Select All chose,
  // the caret where the input method put it.
  const std::string composing = widgetNamed(readFile(home.file("composing.txt")), "Language code");
  EXPECT_EQ(valueOf(composing, "text"), "fr") << composing;
  EXPECT_EQ(valueOf(composing, "composition"), "0..2") << composing;
  EXPECT_EQ(valueOf(composing, "selection"), "1..1") << composing;
  // Committed and applied: no composition left, the settings file holds it.
  const std::string committed = widgetNamed(readFile(home.file("committed.txt")), "Language code");
  EXPECT_EQ(valueOf(committed, "text"), "fr") << committed;
  EXPECT_EQ(valueOf(committed, "composition"), "") << committed;
  EXPECT_NE(readFile(prefs + "/settings.json").find("\"language\": \"fr\""), std::string::npos);

  const std::string accent = widgetNamed(readFile(home.file("accent.txt")), "Word");
  EXPECT_EQ(valueOf(accent, "text"), "\xC3\xA9t\xC3\xA9") << accent;
  EXPECT_EQ(valueOf(accent, "selection"), "3..3") << accent;

  // The three words are rows of the list, which now scrolls.
  const std::string list = readFile(home.file("list.txt"));
  for (const char* word : {"Wordly", "Zudor", "\xC3\xA9t\xC3\xA9"}) {
    EXPECT_NE(list.find(std::string("role=text name=\"") + word + "\""), std::string::npos) << word;
  }
  const auto offsetIn = [](const std::string& snapshot) {
    const size_t at = snapshot.find("scroll=[offset=");
    return at == std::string::npos ? -1.0 : std::strtod(snapshot.c_str() + at + 15, nullptr);
  };
  EXPECT_EQ(offsetIn(list), 0);
  EXPECT_NEAR(offsetIn(readFile(home.file("scrolled.txt"))), 60, 0.01);
}

}  // namespace wrenly::test::input_road_process
