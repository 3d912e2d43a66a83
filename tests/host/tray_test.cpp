// The host's status item through the flat interface: its button, length and
// menu as the stand-in records them, and the choice of an entry through the
// tray callback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "standin/png_file.hpp"
#include "standin/status_item.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::tray_test {

using namespace vorlin;
using vorlin::standin::StatusItem;
using vorlin::test::createHost;
using vorlin::test::HostArgs;
using vorlin::test::hostObject;
using Length = StatusItem::Length;

struct TrayHost {
  explicit TrayHost(const HostArgs& args = {}) : h(createHost(args)) {}
  ~TrayHost() { vorlin_appkit_destroy(h); }
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  void create(const char* icon, const char* title, const char* tooltip = nullptr) const {
    vorlin_appkit_create_tray(h, icon, icon != nullptr ? std::strlen(icon) : 0, title,
                              title != nullptr ? std::strlen(title) : 0, tooltip,
                              tooltip != nullptr ? std::strlen(tooltip) : 0);
  }
  void title(const char* text) const {
    vorlin_appkit_update_tray_title(h, text, text != nullptr ? std::strlen(text) : 0);
  }
  [[nodiscard]] const StatusItem* item() const { return hostObject(h)->statusItem(); }
  [[nodiscard]] size_t items() const { return hostObject(h)->application().statusItemCount(); }

  void* h;
};

// A 2 x 3 PNG the stand-in loads as an icon, and a file that only says
// "png", which loads as nothing; removed at the end.
struct IconFile {
  vorlin::test::TempDir dir;
  std::string path = dir.path() + "/icon.png";
  std::string notPng = dir.path() + "/not.png";
  IconFile() {
    const std::vector<uint8_t> rgba(2 * 3 * 4, 0x80);
    EXPECT_TRUE(vorlin::standin::writePngFileAtomically(path, 2, 3, rgba));
    std::FILE* f = std::fopen(notPng.c_str(), "wb");
    if (f != nullptr) {
      std::fputs("png", f);
      std::fclose(f);
    }
  }
};

std::vector<uint32_t> chosen;
void recordChoice(void*, uint32_t itemId) { chosen.push_back(itemId); }

TEST(HostTray, ButtonTitleLengthAndImage) {
  IconFile icon;
  const std::string missing = icon.dir.path() + "/missing.png";
  struct Case {
    const char* name;
    const char* icon;
    const char* title;
    std::string appName;
    bool image;
    std::string shown;
    Length length;
  } cases[] = {
      {"neither icon nor title", nullptr, nullptr, "demo", false, "d", Length::square},
      {"an icon that does not load", missing.c_str(), nullptr, "demo", false, "d", Length::square},
      {"a file that is no image", icon.notPng.c_str(), nullptr, "demo", false, "d", Length::square},
      {"icon and title", icon.path.c_str(), "Idle", "demo", true, "Idle", Length::variable},
      {"icon alone", icon.path.c_str(), nullptr, "demo", true, "", Length::square},
      {"a folder is no icon", icon.dir.path().c_str(), nullptr, "demo", false, "d", Length::square},
      // The first character of the name, however many bytes it takes.
      {"a wide first character", nullptr, nullptr, "\xC3\xA9t\xC3\xA9", false, "\xC3\xA9", Length::square},
      // Not UTF-8: the empty title, then the fallback; given, so variable.
      {"a title that is not UTF-8", nullptr, "\xFF", "demo", false, "d", Length::variable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostArgs args;
    args.appName = c.appName;
    TrayHost t(args);
    t.create(c.icon, c.title, "Tip");
    ASSERT_NE(t.item(), nullptr);
    EXPECT_EQ(t.item()->hasImage, c.image);
    if (c.image) {
      EXPECT_EQ(t.item()->imagePath.view(), c.icon);
      EXPECT_TRUE(t.item()->imageIsTemplate);
      EXPECT_EQ(t.item()->imageWidth, 18);
      EXPECT_EQ(t.item()->imageHeight, 18);
      // The decoded pixels, whatever size they are drawn at.
      EXPECT_EQ(t.item()->image.width, 2u);
      EXPECT_EQ(t.item()->image.height, 3u);
      EXPECT_EQ(t.item()->image.rgba.size(), 24u);
    }
    EXPECT_EQ(t.item()->title.view(), c.shown);
    EXPECT_EQ(t.item()->length, c.length);
    EXPECT_EQ(t.item()->toolTip.view(), "Tip");
    EXPECT_FALSE(t.item()->hasMenu);
  }
}

TEST(HostTray, TitleUpdatesSetTheLengthFromTheShownTitle) {
  IconFile icon;
  {
    TrayHost t;
    t.create(icon.path.c_str(), "Idle");
    t.title("");
    // The image stays; an empty title leaves the button square.
    EXPECT_TRUE(t.item()->hasImage);
    EXPECT_EQ(t.item()->title.view(), "");
    EXPECT_EQ(t.item()->length, Length::square);
    t.title("Busy");
    EXPECT_EQ(t.item()->title.view(), "Busy");
    EXPECT_EQ(t.item()->length, Length::variable);
  }
  {
    TrayHost t;
    t.create(nullptr, nullptr);
    ASSERT_EQ(t.item()->length, Length::square);
    // Without image an empty title shows the fallback, which has a width.
    t.title("");
    EXPECT_EQ(t.item()->title.view(), "d");
    EXPECT_EQ(t.item()->length, Length::variable);
  }
}

TEST(HostTray, MenusReplaceTheWholeMenuAndReportIdsNotIndexes) {
  chosen.clear();
  TrayHost t;
  vorlin_appkit_set_tray_callback(t.h, &recordChoice, nullptr);
  t.create(nullptr, "Idle");
  const char* labels[] = {"Record", nullptr, "Quit", "Off"};
  const uint64_t lens[] = {6, 0, 4, 3};
  const uint32_t ids[] = {7, 0, 42, 8};
  const uint32_t separators[] = {0, 1, 0, 0};
  const uint32_t enabled[] = {1, 1, 1, 0};
  vorlin_appkit_update_tray_menu(t.h, ids, labels, lens, separators, enabled, 4);
  const StatusItem* item = t.item();
  ASSERT_TRUE(item->hasMenu);
  ASSERT_EQ(item->menuCount, 4u);
  EXPECT_EQ(item->menu[0].title.view(), "Record");
  EXPECT_TRUE(item->menu[1].separator);
  EXPECT_EQ(item->menu[2].title.view(), "Quit");
  auto& app = hostObject(t.h)->application();
  EXPECT_TRUE(app.chooseStatusMenuEntry(item, 2));
  EXPECT_FALSE(app.chooseStatusMenuEntry(item, 1)) << "a separator";
  EXPECT_FALSE(app.chooseStatusMenuEntry(item, 3)) << "disabled";
  EXPECT_FALSE(app.chooseStatusMenuEntry(item, 4)) << "past the end";
  EXPECT_EQ(chosen, std::vector<uint32_t>{42});

  // A shorter menu replaces it whole; null arrays read as zeros and empty labels.
  vorlin_appkit_update_tray_menu(t.h, nullptr, nullptr, nullptr, nullptr, nullptr, 2);
  ASSERT_EQ(item->menuCount, 2u);
  EXPECT_EQ(item->menu[0].title.view(), "");
  EXPECT_EQ(item->menu[0].tag, 0u);
  EXPECT_FALSE(item->menu[0].enabled);
  EXPECT_EQ(item->menu[2].title.view(), "") << "the old entries are gone";

  // More entries than a menu holds: the first 32 are kept.
  std::vector<uint32_t> manyIds(40), on(40, 1);
  for (uint32_t i = 0; i < 40; ++i) manyIds[i] = 1000 + i;
  vorlin_appkit_update_tray_menu(t.h, manyIds.data(), nullptr, nullptr, nullptr, on.data(), 40);
  ASSERT_EQ(item->menuCount, 32u);
  EXPECT_EQ(item->menu[31].tag, 1031u);
}

TEST(HostTray, BeforeCreateNothingHappensAndCreateReplaces) {
  chosen.clear();
  TrayHost t;
  const uint32_t ids[] = {1};
  const uint32_t on[] = {1};
  vorlin_appkit_update_tray_menu(t.h, ids, nullptr, nullptr, nullptr, on, 1);
  t.title("Idle");
  EXPECT_EQ(t.item(), nullptr);
  EXPECT_EQ(t.items(), 0u);

  t.create(nullptr, "One");
  vorlin_appkit_update_tray_menu(t.h, ids, nullptr, nullptr, nullptr, on, 1);
  // Choosing before a callback is set does nothing.
  EXPECT_TRUE(hostObject(t.h)->application().chooseStatusMenuEntry(t.item(), 0));
  EXPECT_TRUE(chosen.empty());
  t.create(nullptr, "Two");
  EXPECT_EQ(t.items(), 1u);
  EXPECT_EQ(t.item()->title.view(), "Two");
  EXPECT_FALSE(t.item()->hasMenu) << "a new item comes without the old menu";

  vorlin_appkit_remove_tray(t.h);
  EXPECT_EQ(t.item(), nullptr);
  EXPECT_EQ(t.items(), 0u);
  vorlin_appkit_remove_tray(t.h);  // nothing left to remove
  vorlin_appkit_remove_tray(nullptr);
  vorlin_appkit_create_tray(nullptr, nullptr, 0, nullptr, 0, nullptr, 0);
}

}  // namespace vorlin::test::tray_test
