// wrenly-zudor's settings and vocabulary screens worked with the mouse and
// the keyboard through the input road (VORLIN_STANDIN_INPUT), against the
// stand-in service: what a user sees is read from the automation snapshot,
// the host's session record and screenshots (python3), and what the app
// keeps from its settings file and the service's request log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/python_png.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::pointer_road_process {
namespace {

using vorlin::test::pythonReadPng;
using vorlin::test::readFile;
using vorlin::test::runPython;
using vorlin::test::splitLines;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

// The snapshot line of the widget with that accessibility name.
std::string widgetLine(const std::string& snapshot, const std::string& name) {
  for (const std::string& line : splitLines(snapshot)) {
    if (line.find("name=\"" + name + "\"") != std::string::npos) return line;
  }
  return {};
}

// The value of `key=` on a snapshot line (up to the next space).
std::string field(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 2;
  return line.substr(from, line.find(' ', from) - from);
}

// An onboarded user's settings, so the app opens on its settings screen.
std::string preparePrefs(const TempDir& home, const std::string& settings) {
  const std::string prefs = home.file("Library/Preferences/wrenly-voice");
  EXPECT_EQ(vorlin::test::runTool("/bin/mkdir", {"-p", prefs}).status, 0);
  writeFile(prefs + "/settings.json", settings);
  return prefs;
}

}  // namespace

// The settings screen scrolled by the wheel, then hovered, clicked, double
// and triple clicked.
TEST(PointerRoadProcess, TheSettingsScreenWorksWithTheMouse) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string prefs = preparePrefs(home, "{\"onboarded\": true, \"language\": \"ab cdefg\"}");
  const std::string cleanup = "name=\"Drop filler words and fix punctuation\"";
  const std::string language = "name=\"Language code\"";
  std::string input = "sleep 800\n";
  const auto snap = [&](const std::string& name) { input += "sleep 150\nsnapshot " + home.file(name) + "\n"; };
  const auto shot = [&](const std::string& name) { input += "screenshot " + home.file(name) + "\n"; };
  // The wheel brings the field and the switch into the window: the area's
  // native scroll view moves by the wheel's delta.
  input += "wheel 300 300 0 160\nsleep 600\n";
  snap("scrolled.txt");
  // Hovering the field shows the text cursor, a button the arrow.
  input += "move " + language + "\nsleep 50\nmove name=\"Refresh\"\nsleep 50\n";
  shot("before.png");
  // A click on the switch flips cleanup.
  input += "down " + cleanup + "\nup " + cleanup + "\n";
  snap("clicked.txt");
  shot("switched.png");
  // A double click in the field's middle selects the word there; a triple
  // click the line.
  const std::string click = "down " + language + "\nup " + language + "\n";
  input += click + click;
  snap("double.txt");
  input += "sleep 600\n" + click + click + click;
  snap("triple.txt");
  writeFile(home.file("input.txt"), input + "quit\n");

  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("input line"), std::string::npos) << r.err;

  // The scroll area moved by the wheel's delta.
  const std::string scrolled = readFile(home.file("scrolled.txt"));
  const size_t at = scrolled.find("scroll=[offset=");
  ASSERT_NE(at, std::string::npos);
  const double offset = std::strtod(scrolled.c_str() + at + 15, nullptr);
  EXPECT_NEAR(offset, 160, 0.01);

  // The cursors the main canvas was given, first two: the text cursor over
  // the field, then the arrow over the button. The same cursor given again
  // (content still coasting under a resting pointer on a loaded machine)
  // counts once.
  std::vector<std::string> cursors;
  std::string cursorLines;
  for (const std::string& line : splitLines(readFile(home.file("record.jsonl")))) {
    if (line.find("\"label\":\"console-canvas\"") == std::string::npos) continue;
    if (line.find("\"event\":\"cursor\"") == std::string::npos) continue;
    cursorLines += line + "\n";
    const std::string kind = line.substr(line.find("\"kind\":"), 8);
    if (cursors.empty() || cursors.back() != kind) cursors.push_back(kind);
  }
  ASSERT_GE(cursors.size(), 2u) << cursorLines << readFile(home.file("scrolled.txt"));
  EXPECT_EQ(cursors[0].substr(0, 8), "\"kind\":2");
  EXPECT_EQ(cursors[1].substr(0, 8), "\"kind\":0");

  // The switch flipped in the view and in the settings file.
  EXPECT_EQ(field(widgetLine(readFile(home.file("clicked.txt")), "Drop filler words and fix punctuation"), "value"),
            "0");
  EXPECT_NE(readFile(prefs + "/settings.json").find("\"cleanup_enabled\": false"), std::string::npos);

  // A word, then the whole line.
  EXPECT_EQ(field(widgetLine(readFile(home.file("double.txt")), "Language code"), "selection"), "3..8");
  EXPECT_EQ(field(widgetLine(readFile(home.file("triple.txt")), "Language code"), "selection"), "0..8");

  // The screenshots: the switch's thumb moved across between them.
  const auto seen =
      runPython(home,
                pythonReadPng() +
                    "import os, re\n"
                    "d = sys.argv[1]\n"
                    "line = [l for l in open(os.path.join(d, 'clicked.txt'))"
                    " if 'name=\"Drop filler words and fix punctuation\"' in l][0]\n"
                    "x, y, fw, fh = [float(v) for v in re.search("
                    "r'bounds=\\(([\\d.]+),([\\d.]+) ([\\d.]+)x([\\d.]+)\\)', line).groups()]\n"
                    "w, h, a = read_png(os.path.join(d, 'before.png'))\n"
                    "_, _, b = read_png(os.path.join(d, 'switched.png'))\n"
                    "changed = [i for j in range(int(y), min(h, int(y + fh)))"
                    " for i in range(int(x), int(x + fw)) if a[j][i * 4:i * 4 + 3] != b[j][i * 4:i * 4 + 3]]\n"
                    "print('switch', len(changed) > 20)\n",
                home.path());
  EXPECT_EQ(seen.out, "switch True\n");
}

// A word typed and added on the vocabulary screen reaches the service as
// the dictionary's PUT.
TEST(PointerRoadProcess, ATermAddedOnTheVocabularyScreenReachesTheService) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  (void)preparePrefs(home, "{\"onboarded\": true}");
  writeFile(home.file("input.txt"),
            "sleep 800\n"
            "down name=Vocabulary\nup name=Vocabulary\nsleep 300\n"
            "down name=Word\nup name=Word\n"
            "text 5a75646f72\n"
            "sleep 100\n"
            "down name=Add\nup name=Add\n"
            "sleep 1500\n"
            "snapshot " +
                home.file("vocabulary.txt") + "\nquit\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("input line"), std::string::npos) << r.err;
  bool put = false;
  for (const std::string& line : service.requests()) {
    put = put || (line.find("\"method\": \"PUT\"") != std::string::npos &&
                  line.find("/v1/voice/dictionary") != std::string::npos && line.find("Zudor") != std::string::npos);
  }
  EXPECT_TRUE(put) << readFile(home.file("vocabulary.txt")).substr(0, 3000);
}

}  // namespace wrenly::test::pointer_road_process
