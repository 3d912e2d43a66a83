// The dictation app steered by a test driver: wrenly-zudor-driven runs the
// app on the stand-in host with an automation folder; the test writes
// command files there as a driver would and reads what each does from the
// published snapshot.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::automation_process {

using vorlin::test::ChildProcess;
using vorlin::test::fileExists;
using vorlin::test::readFile;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::waitUntil;
using vorlin::test::writeFile;

// The snapshot line of the widget named `name` on the app's canvas; empty
// when there is none.
std::string widgetLine(const std::string& snapshot, const std::string& name) {
  for (const std::string& line : vorlin::test::splitLines(snapshot)) {
    if (line.find("widget @w1/console-canvas#") != std::string::npos &&
        line.find(" name=\"" + name + "\"") != std::string::npos) {
      return line;
    }
  }
  return {};
}

std::string widgetId(const std::string& line) {
  const size_t at = line.find('#');
  return at == std::string::npos ? std::string() : line.substr(at + 1, line.find(' ', at) - at - 1);
}

struct DrivenApp {
  TempDir& home;
  std::string folder = home.file("drive");
  int next = 1;

  // Writes the next command file and waits until the app has taken it and
  // published a snapshot that `done` accepts; that snapshot's text.
  template <class Done>
  std::string run(const std::string& line, Done&& done) {
    const std::string file = folder + "/command-" + std::to_string(next++) + ".txt";
    writeFile(file + ".part", line + "\n");
    std::filesystem::rename(file + ".part", file);
    std::string snapshot;
    const bool seen = waitUntil(
        [&] {
          if (fileExists(file)) return false;
          snapshot = readFile(folder + "/snapshot.txt");
          return done(snapshot);
        },
        10000);
    EXPECT_TRUE(seen) << line << "\n" << snapshot;
    return snapshot;
  }
};

TEST(AutomationProcess, WidgetCommandsChangeWhatTheSnapshotShows) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string prefs = home.file("Library/Preferences/wrenly-voice");
  std::filesystem::create_directories(prefs);
  writeFile(prefs + "/settings.json", "{\"onboarded\": true, \"language\": \"en\"}");
  writeFile(home.file("script.txt"), "accessibility trusted\nmicrophone granted\n");
  const std::vector<std::string> env = service.clientEnv();
  DrivenApp app{home};
  const std::string journal = home.file("session.journal");
  std::vector<std::string> runEnv = zudorEnv(home, env);
  runEnv.push_back("VORLIN_SESSION_RECORD=" + journal);
  ChildProcess p({vorlin::test::pathFromEnv("WRENLY_ZUDOR_DRIVEN"), "--automation", app.folder}, runEnv);

  std::string snapshot;
  ASSERT_TRUE(waitUntil(
      [&] {
        snapshot = readFile(app.folder + "/snapshot.txt");
        return !widgetLine(snapshot, "Language code").empty();
      },
      20000))
      << p.err();
  const std::string language = widgetId(widgetLine(snapshot, "Language code"));
  const std::string filler = widgetId(widgetLine(snapshot, "Drop filler words and fix punctuation"));
  ASSERT_FALSE(language.empty());
  ASSERT_NE(widgetLine(snapshot, "Drop filler words and fix punctuation").find(" value=1 "), std::string::npos);

  // The settings screen reaches below a window of 520 points: a taller one
  // shows the language field.
  snapshot = app.run("resize 620 900", [](const std::string& s) { return s.find("620x900") != std::string::npos; });
  snapshot = app.run("widget-action console-canvas " + language + " set_text de", [](const std::string& s) {
    return widgetLine(s, "Language code").find(" text=\"de\"") != std::string::npos;
  });
  EXPECT_NE(widgetLine(snapshot, "Language code").find("state=[focused]"), std::string::npos) << snapshot;
  // The key goes to the focused field: select all.
  snapshot = app.run("widget-key console-canvas Cmd+A", [](const std::string& s) {
    return widgetLine(s, "Language code").find(" selection=0..2") != std::string::npos;
  });
  snapshot = app.run("widget-click console-canvas " + filler, [](const std::string& s) {
    return widgetLine(s, "Drop filler words and fix punctuation").find(" value=0 ") != std::string::npos;
  });
  // A bad target is an error of the next snapshot; the app goes on.
  snapshot = app.run("widget-click console-canvas 1", [](const std::string& s) {
    return s.find("error event=automation.widget_click name=InvalidCommand") != std::string::npos;
  });
  EXPECT_EQ(readFile(app.folder + "/windows.txt"), "window @w1 \"Wrenly Zudor\" focused=true\n");

  kill(p.pid(), SIGTERM);
  ASSERT_EQ(p.wait(20), 0) << p.err();
  EXPECT_NE(p.err().find("session journal sealed: "), std::string::npos) << p.err();

  // The recorded run replays: the same events and journaled answers give
  // the same screens at every checkpoint.
  std::vector<std::string> replayEnv = zudorEnv(home, env);
  replayEnv.push_back("VORLIN_SESSION_REPLAY=" + journal);
  ChildProcess replay({vorlin::test::pathFromEnv("WRENLY_ZUDOR")}, replayEnv);
  EXPECT_EQ(replay.wait(60), 0) << replay.err();
  EXPECT_NE(replay.err().find("session replay verified: deterministic\n"), std::string::npos) << replay.err();
}

TEST(AutomationProcess, TheDrivenProgramRefusesAMissingFolder) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--automation"}, {"--automation", ""}, {"--frob", "x"}}) {
    const auto r = vorlin::test::runTool(vorlin::test::pathFromEnv("WRENLY_ZUDOR_DRIVEN"), args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage: wrenly-zudor-driven --automation DIR"), std::string::npos) << r.err;
  }
}

}  // namespace wrenly::test::automation_process
