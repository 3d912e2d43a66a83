// The icon thread against a real stand-in host: the built image reaches the
// host from another thread and is adopted on its main queue; a bad image
// leaves the default icon; nothing is left behind on any path.
#include "vorlin/runner/app_icon_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/host_support.hpp"
#include "support/icon_image_data.hpp"
#include "support/test_support.hpp"
#include "vorlin/raster/app_icon.hpp"

namespace app_icon_thread_test {

namespace ai = vorlin::app_icon;
using vorlin::test::IconPixels;

// A stand-in host on the virtual clock with the icon thread's body run
// once on another thread, then the main queue drained.
struct HostRun {
  void* host = vorlin::test::createHost();
  ~HostRun() { vorlin_appkit_destroy(host); }
  vorlin::standin::Application& app() { return vorlin::test::hostObject(host)->application(); }
  const vorlin::standin::Image* icon() { return app().applicationIconImage(); }
  void runThreadBody(std::span<const uint8_t> imageData) {
    auto* args = new vorlin::root::AppIconThreadArgs{host, imageData};
    std::thread worker([args] { vorlin::root::appIconThreadMain(args); });
    worker.join();
    app().run();
  }
};

uint8_t alphaAt(const vorlin::standin::Image& icon, uint64_t x, uint64_t y) {
  return icon.rgba.bytes()[(y * icon.width + x) * 4 + 3];
}

// Opaque everywhere but the corners the test makes transparent.
IconPixels squareWithCorners(uint8_t cornerAlpha, uint8_t lastCornerAlpha) {
  IconPixels p = vorlin::test::uniformIconPixels(30, 140, 90, 255);
  for (uint32_t x : {0u, 1023u}) {
    for (uint32_t y : {0u, 1023u}) p[(size_t(y) * 1024 + x) * 4 + 3] = cornerAlpha;
  }
  p[(size_t(1023) * 1024 + 1023) * 4 + 3] = lastCornerAlpha;
  return p;
}

TEST(AppIconThread, StartsUnlessAnIconFileOrABundleShowsTheIcon) {
  vorlin::test::TempDir dir;
  const std::string icon = dir.file("icon.icns");
  vorlin::test::writeFile(icon, "not really an image");
  const std::string longPath = "/" + std::string(1100, 'a');
  struct Case {
    std::string iconPath, exe;
    bool starts;
  } cases[] = {
      {"", "/usr/local/bin/demo", true},
      {dir.file("missing.icns"), "/usr/local/bin/demo", true},
      {icon, "/usr/local/bin/demo", false},
      {dir.path(), "/usr/local/bin/demo", false},  // a folder exists too
      {longPath, "/usr/local/bin/demo", true},     // too long to name a file
      {"", "/Applications/Demo.app/Contents/MacOS/demo", false},
      {"", "/Applications/Demo.app/Contents/Resources/demo", true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorlin::root::shouldStartAppIconThread(c.iconPath, c.exe), c.starts) << c.iconPath << " " << c.exe;
  }
}

TEST(AppIconThread, BuildsOnAnotherThreadAndTheHostAdoptsOnItsQueue) {
  const IconPixels opaque = vorlin::test::uniformIconPixels(30, 140, 90, 255);
  std::vector<uint8_t> badFilter = vorlin::test::filteredScanlines(opaque, [](uint32_t y) { return uint8_t(y % 5); });
  badFilter[700 * ai::kScanlineStride] = 5;
  std::vector<uint8_t> oneShort = vorlin::test::filteredScanlines(opaque, [](uint32_t) { return uint8_t(0); });
  oneShort.pop_back();
  using Check = std::function<void(const vorlin::standin::Image&)>;
  const Check conformed = [](const vorlin::standin::Image& icon) {
    EXPECT_EQ(alphaAt(icon, 0, 0), 0);
    EXPECT_EQ(alphaAt(icon, 100, 100), 0);  // outside the rounded corner
    EXPECT_EQ(alphaAt(icon, 50, 512), 0);   // the margin
    EXPECT_EQ(alphaAt(icon, 512, 512), 255);
    for (uint64_t i = 0; i < 1024; ++i) {
      ASSERT_EQ(alphaAt(icon, i, 99), 0) << i;
      ASSERT_EQ(alphaAt(icon, 924, i), 0) << i;
    }
    for (uint64_t i = 300; i < 724; ++i) {
      ASSERT_EQ(alphaAt(icon, i, 100), 255) << i;
      ASSERT_EQ(alphaAt(icon, 923, i), 255) << i;
    }
    EXPECT_EQ(icon.rgba.bytes()[(512 * 1024 + 512) * 4 + 1], 140);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> imageData;
    Check check;  // null: the icon stays unset
  } cases[] = {
      {"opaque square", vorlin::test::iconImageData(opaque, 4), conformed},
      {"one corner of alpha 1", vorlin::test::iconImageData(squareWithCorners(0, 1), 1), conformed},
      {"shaped", vorlin::test::iconImageData(squareWithCorners(0, 0), 3),
       [](const vorlin::standin::Image& icon) {
         // Used as it is: the margin keeps its pixels.
         EXPECT_EQ(alphaAt(icon, 0, 0), 0);
         EXPECT_EQ(alphaAt(icon, 1, 0), 255);
         EXPECT_EQ(alphaAt(icon, 50, 512), 255);
         EXPECT_EQ(icon.rgba.bytes()[(50 * 1024 + 512) * 4], 30);
       }},
      {"filter type 5", vorlin::test::deflated(badFilter), nullptr},
      {"inflated one byte short", vorlin::test::deflated(oneShort), nullptr},
      {"no image data", {}, nullptr},
  };
  for (const Case& c : cases) {
    const uint64_t blocks = ai::liveBlockCount();
    HostRun run;
    run.runThreadBody(c.imageData);
    EXPECT_EQ(ai::liveBlockCount(), blocks) << c.name;
    if (c.check == nullptr) {
      EXPECT_EQ(run.icon(), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(run.icon(), nullptr) << c.name;
    EXPECT_EQ(run.icon()->width, 1024u);
    EXPECT_EQ(run.icon()->height, 1024u);
    ASSERT_EQ(run.icon()->rgba.size(), 1024u * 1024u * 4u);
    SCOPED_TRACE(c.name);
    c.check(*run.icon());
  }
}

TEST(AppIconThread, TheStartedThreadHandsTheBuiltInIconToTheHost) {
  HostRun run;
  ASSERT_TRUE(vorlin::root::startAppIconThread(run.host, ai::embeddedIconImageData()));
  // Nobody waits for the thread: the main queue turns until its image comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run.icon() == nullptr && std::chrono::steady_clock::now() < deadline) {
    run.app().run();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(run.icon(), nullptr);
  auto expected = ai::buildDockIcon(ai::embeddedIconImageData());
  ASSERT_TRUE(expected);
  ASSERT_EQ(run.icon()->rgba.size(), expected->bytes.size());
  EXPECT_EQ(std::memcmp(run.icon()->rgba.bytes().data(), expected->bytes.data(), expected->bytes.size()), 0);
}

TEST(AppIconThread, AGoneHostTakesNothing) {
  // The host goes before the thread's image is ready: the call finds no
  // live host and the image is dropped with everything else.
  void* host = vorlin::test::createHost();
  vorlin_appkit_destroy(host);
  const uint64_t blocks = ai::liveBlockCount();
  auto* args = new vorlin::root::AppIconThreadArgs{host, ai::embeddedIconImageData()};
  std::thread worker([args] { vorlin::root::appIconThreadMain(args); });
  worker.join();
  EXPECT_EQ(ai::liveBlockCount(), blocks);
}

}  // namespace app_icon_thread_test
