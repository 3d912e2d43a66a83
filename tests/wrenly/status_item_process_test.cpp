// The menu-bar status item and the voice pill of wrenly-zudor as a
// process: during one whole dictation against the stand-in service, the
// session record's "tray" lines follow the session states the app prints,
// one line per change of title, "tray_menu" goes out only when the menu
// changed, and the pill's window opens once and closes when the session is
// idle again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::status_item_process {
namespace {

using vorlin::test::readFile;
using vorlin::test::splitLines;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

constexpr std::string_view kStatusRegistered = R"({"account":"idle","has_token":true,"note":""})";

// The title a user sees for each session state the app prints.
std::string statusTitleOf(std::string_view session) {
  if (session == "idle") return "WR";
  if (session == "recording") return "REC";
  if (session == "inserted") return "OK";
  if (session == "failed") return "!";
  return "...";
}

std::string statusMenuLine(std::string_view dictateLabel) {
  return R"({"event":"tray_menu","items":[[1,"Open Wrenly Zudor","",true],[2,")" + std::string(dictateLabel) +
         R"(","",true],[0,"","",false],[4,"Settings","",true],[5,"Diagnostics","",true],[0,"","",false],)"
         R"([7,"Quit","",true]]})";
}

// The value of `"session":"<value>"` in a status line, "" when absent.
std::string sessionOfLine(const std::string& line) {
  constexpr std::string_view kKey = R"({"session":")";
  if (line.rfind(kKey, 0) != 0) return {};
  const size_t end = line.find('"', kKey.size());
  return end == std::string::npos ? std::string{} : line.substr(kKey.size(), end - kKey.size());
}

}  // namespace

TEST(StatusItemProcess, TheTitleFollowsOneDictationWithOneUpdatePerChange) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  ASSERT_TRUE(runZudorUntil(home, service.clientEnv(), kStatusRegistered).seen);
  writeFile(home.file("voice.wav"), vorlin::test::toneWave(2));
  std::vector<std::string> env = service.clientEnv();
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  // The key is let go once the app has recorded 1.2 s, however late a
  // loaded machine let it start. The dismissal after the paste (1.6 s)
  // brings the session back to idle and closes the pill.
  const ZudorRun r = runZudorScript(
      home, env,
      {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"), "focus-app Quill Notes",
       "wait bound", "key down RightAlt", "wait audio 1200", "key up RightAlt", "wait paste", "wait closed", "quit"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::string recordText = readFile(home.file("record.jsonl"));
  std::vector<std::string> titles, menus;
  for (const std::string& line : splitLines(recordText)) {
    constexpr std::string_view kTray = R"({"event":"tray","title":")";
    if (line.rfind(kTray, 0) == 0) titles.push_back(line.substr(kTray.size(), line.size() - kTray.size() - 2));
    if (line.rfind(R"({"event":"tray_menu")", 0) == 0) menus.push_back(line);
  }
  // What a user watching the menu bar sees.
  const std::vector<std::string> want = {"WR", "REC", "...", "OK", "WR"};
  EXPECT_EQ(titles, want) << recordText;

  // The same sequence as the session states the app printed, with the
  // unchanged titles (transcribing, then cleaning) left out.
  std::vector<std::string> followed = {"WR"};
  for (const std::string& line : splitLines(r.out)) {
    const std::string session = sessionOfLine(line);
    if (session.empty()) continue;
    if (statusTitleOf(session) != followed.back()) followed.push_back(statusTitleOf(session));
  }
  EXPECT_EQ(titles, followed) << r.out;

  // The menu at creation, then only its one change each way.
  const std::vector<std::string> wantMenus = {statusMenuLine("Dictate now"), statusMenuLine("Stop dictating"),
                                              statusMenuLine("Dictate now")};
  EXPECT_EQ(menus, wantMenus) << recordText;

  // One pill: created while recording (floating, click-through, shown
  // without activation, transparent, 264 × 46), closed once idle again.
  std::vector<std::string> order;
  for (const std::string& line : splitLines(recordText)) {
    // The main window opens with the host, before the glue starts.
    if (line.rfind(R"({"event":"window")", 0) == 0 && line.find(R"("label":"main")") != std::string::npos) continue;
    if (line.rfind(R"({"event":"window")", 0) == 0) {
      EXPECT_NE(line.find(R"("label":"voice-pill")"), std::string::npos) << line;
      EXPECT_NE(line.find(R"(,264,46],"floating":true,"click_through":true,"activated":false,"transparent":true})"),
                std::string::npos)
          << line;
      order.push_back(line.find(R"("op":"create")") != std::string::npos ? "create" : "close");
    } else if (line.rfind(R"({"event":"tray","title":")", 0) == 0) {
      order.push_back(line.substr(25, line.size() - 27));
    }
  }
  const std::vector<std::string> wantOrder = {"WR", "REC", "create", "...", "OK", "WR", "close"};
  EXPECT_EQ(order, wantOrder) << recordText;
}

}  // namespace wrenly::test::status_item_process
