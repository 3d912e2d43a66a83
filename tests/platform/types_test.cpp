// The names of the platform's enums: they appear in traces, snapshot texts and
// log lines, and the values cross process boundaries in journals, so each
// enumerator keeps both its number and its name.
#include "vorlin/platform/types.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

using namespace vorlin::platform::types;

// Pins chosen enumerators to their number and name, then walks each enum's whole name table to
// check that it has no gaps, no repeats and nothing past its count. Both tests are driven by
// tables of cases. The rows of the first come from a helper that works for each enum type, and
// those of the second hide the enum type behind a function taking int, so one loop serves four
// enums.
struct NameCase {
  const char* what;
  int number;              // the enumerator's pinned value
  std::string_view name;   // and its pinned name
  int actualNumber;        // the enumerator's value
  std::string_view named;  // the name the table gives for the pinned value
};

// The name is looked up from the pinned number, not from e, so the two checks fail apart. If
// video_playback moved to 24, actualNumber would no longer be 25, while named would still show
// what the table gives for 25.
template <typename E>
NameCase row(const char* what, E e, int number, std::string_view name, std::string_view (*nameOf)(E)) {
  return {what, number, name, static_cast<int>(e), nameOf(static_cast<E>(number))};
}

TEST(PlatformEnumNames, EnumeratorsKeepTheirNumbersAndNames) {
  const NameCase cases[] = {
      row("feature", PlatformFeature::main_webview, 0, "main_webview", platformFeatureName),
      row("feature", PlatformFeature::clipboard_text, 8, "clipboard_text", platformFeatureName),
      row("feature", PlatformFeature::gpu_surfaces, 17, "gpu_surfaces", platformFeatureName),
      row("feature", PlatformFeature::video_playback, 25, "video_playback", platformFeatureName),
      row("view kind", ViewKind::webview, 0, "webview", viewKindName),
      row("view kind", ViewKind::icon_button, 8, "icon_button", viewKindName),
      row("view kind", ViewKind::gpu_surface, 17, "gpu_surface", viewKindName),
      row("view kind", ViewKind::progress_indicator, 18, "progress_indicator", viewKindName),
      row("event kind", PlatformEventKind::app_start, 0, "app_start", platformEventKindName),
      row("event kind", PlatformEventKind::bridge_message, 10, "bridge_message", platformEventKindName),
      row("event kind", PlatformEventKind::gpu_surface_input, 20, "gpu_surface_input", platformEventKindName),
      row("event kind", PlatformEventKind::video, 25, "video", platformEventKindName),
      row("source kind", WindowSourceKind::html, 0, "html", windowSourceKindName),
      row("source kind", WindowSourceKind::url, 1, "url", windowSourceKindName),
      row("source kind", WindowSourceKind::assets, 2, "assets", windowSourceKindName),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::string(c.name));
    EXPECT_EQ(c.actualNumber, c.number);
    EXPECT_EQ(c.named, c.name);
  }
}

struct TableCase {
  const char* what;
  int count;
  int pinnedCount;
  std::string_view (*nameOfNumber)(int);
};

// The name function is a template argument, so each instance is a plain function that fits the
// pointer in TableCase. n may lie past the last enumerator.
template <typename E, std::string_view (*nameOf)(E)>
std::string_view nameOfNumber(int n) {
  return nameOf(static_cast<E>(n));
}

TEST(PlatformEnumNames, EveryValueHasItsOwnNameAndNoneBeyondTheCount) {
  const TableCase cases[] = {
      {"feature", kPlatformFeatureCount, 26, nameOfNumber<PlatformFeature, platformFeatureName>},
      {"view kind", kViewKindCount, 19, nameOfNumber<ViewKind, viewKindName>},
      {"event kind", kPlatformEventKindCount, 26, nameOfNumber<PlatformEventKind, platformEventKindName>},
      {"source kind", kWindowSourceKindCount, 3, nameOfNumber<WindowSourceKind, windowSourceKindName>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new enumerator added together with its count fails here until the number in this table is
    // changed too.
    EXPECT_EQ(c.count, c.pinnedCount);
    std::set<std::string_view> seen;
    for (int n = 0; n < c.count; ++n) {
      const std::string_view name = c.nameOfNumber(n);
      EXPECT_FALSE(name.empty()) << n;
      // insert gives false in second when the name is already in the set, so a shared name is
      // reported at the later value.
      EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
    // Values start at 0, so the count itself is the first value without a name: 3 for the source
    // kinds.
    EXPECT_EQ(c.nameOfNumber(c.count), "");
    EXPECT_EQ(c.nameOfNumber(255), "");
  }
}

}  // namespace
