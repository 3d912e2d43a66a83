// The status item as the session record shows it: the macOS platform's tray
// slots drive the stand-in host, which notes the shown title and each menu
// it is given; python3's json module reads the record back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "standin/session_script.hpp"
#include "support/test_support.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::test::tray_record_test {

namespace pt = platform::types;
namespace ss = standin::session_script;
namespace mac = platform::macos::root;

// Each record line as python3 reads it, written back in one canonical form.
std::vector<std::string> trayRecordLines(const TempDir& dir) {
  const auto read = runPython(dir,
                              "import json, sys\n"
                              "for line in open(sys.argv[1], encoding='utf-8'):\n"
                              "    event = json.loads(line)\n"
                              "    if event['event'] in ('tray', 'tray_menu'):\n"
                              "        print(json.dumps(event, ensure_ascii=True, separators=(',', ':')))\n",
                              dir.file("record.jsonl"));
  EXPECT_EQ(read.status, 0) << read.out;
  return splitLines(read.out);
}

struct TrayRecordHost {
  TrayRecordHost() {
    host = createHost();
    record = mac::create(host, "demo", "Demo Window").value();
    p = mac::platform(record);
  }
  ~TrayRecordHost() { mac::MacPlatform::destroy(record); }
  TrayRecordHost(const TrayRecordHost&) = delete;
  TrayRecordHost& operator=(const TrayRecordHost&) = delete;

  void* host = nullptr;
  mac::MacPlatform* record = nullptr;
  pt::Platform p{};
};

TEST(TrayRecord, TitlesAndMenusTheHostIsGivenAreRecordedInOrder) {
  TempDir dir;
  ASSERT_TRUE(ss::openRecord(dir.file("record.jsonl")));
  {
    TrayRecordHost t;
    auto& s = t.p.services;
    const std::string badLabel("Bad \xff label", 11);
    const pt::TrayMenuItem items[] = {{.label = "Open \"it\"\t", .command = "app.open", .itemId = 1},
                                      {.label = "", .command = "", .itemId = 0, .separator = true},
                                      {.label = badLabel, .itemId = 7, .enabled = false},
                                      {.label = "Quit", .command = "app.quit", .itemId = 2}};
    // Before the item exists nothing is shown, so nothing is recorded.
    ASSERT_TRUE(s.updateTrayTitle(s.context, "Early"));
    ASSERT_TRUE(s.updateTrayMenu(s.context, std::span<const pt::TrayMenuItem>(items)));
    ASSERT_TRUE(s.createTray(s.context, pt::TrayOptions{.title = "WR", .items = items}));
    ASSERT_TRUE(s.updateTrayTitle(s.context, "REC"));
    // The host records every call it gets; leaving out unchanged titles is
    // the application loop's part.
    ASSERT_TRUE(s.updateTrayTitle(s.context, "REC"));
    // An empty title shows the app name's first letter.
    ASSERT_TRUE(s.updateTrayTitle(s.context, ""));
    ASSERT_TRUE(s.updateTrayMenu(s.context, std::span<const pt::TrayMenuItem>(items).first(1)));
    ASSERT_TRUE(s.updateTrayMenu(s.context, {}));
    ASSERT_TRUE(s.removeTray(s.context));
    ASSERT_TRUE(s.updateTrayTitle(s.context, "Late"));
    // A create without a title shows the fallback too.
    ASSERT_TRUE(s.createTray(s.context, pt::TrayOptions{}));
  }
  ss::closeRecord();
  const std::vector<std::string> want = {
      R"({"event":"tray","title":"WR"})",
      R"({"event":"tray_menu","items":[[1,"Open \"it\"\t","",true],[0,"","",false],[7,"","",false],[2,"Quit","",true]]})",
      R"({"event":"tray","title":"REC"})",
      R"({"event":"tray","title":"REC"})",
      R"({"event":"tray","title":"d"})",
      R"({"event":"tray_menu","items":[[1,"Open \"it\"\t","",true]]})",
      R"({"event":"tray_menu","items":[]})",
      R"({"event":"tray","title":"d"})",
  };
  EXPECT_EQ(trayRecordLines(dir), want);
}

}  // namespace vorlin::test::tray_record_test
