// The host's process-wide font registry through its flat interface and the
// macOS platform's font slots: tokens, replacement, stale unregistration,
// refusals, measuring with a registered face, and the session record's line.
#include <gtest/gtest.h>

#include <vector>

#include "host/vorlin_appkit.h"
#include "standin/session_script.hpp"
#include "support/test_support.hpp"
#include "support/ttf_builder.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/null_platform.hpp"

namespace vorlin::test::host_font_registry {
namespace {

// Ids of this file alone, so that no other test's measuring changes.
constexpr uint64_t kRegistryTestId = 0xF0F0'0000'0000'0001u;
constexpr uint64_t kRegistryTestOtherId = 0xF0F0'0000'0000'0002u;

// 'A'..'C' at 610, 620, 630 units of `unitsPerEm`.
std::vector<uint8_t> registryTestFace(uint16_t unitsPerEm = 1000) {
  TtfPlan plan;
  plan.unitsPerEm = unitsPerEm;
  return buildTtf(plan);
}

double registryTestWidth(uint64_t id, std::string_view text, double size) {
  return vorlin_appkit_measure_text(id, text.data(), text.size(), size);
}

}  // namespace

TEST(HostFontRegistry, TokensGrowAndOnlyTheCurrentOneUnregisters) {
  const auto face = registryTestFace();
  const auto wide = registryTestFace(500);
  const double builtIn = registryTestWidth(kRegistryTestId, "ABC", 10);
  uint64_t first = 0, second = 0;
  ASSERT_EQ(vorlin_appkit_register_font(kRegistryTestId, face.data(), face.size(), &first), 1u);
  EXPECT_NEAR(registryTestWidth(kRegistryTestId, "ABC", 10), 18.6, 1e-5);
  // Registering the id again replaces its face under a new token.
  ASSERT_EQ(vorlin_appkit_register_font(kRegistryTestId, wide.data(), wide.size(), &second), 1u);
  EXPECT_GT(second, first);
  EXPECT_NEAR(registryTestWidth(kRegistryTestId, "ABC", 10), 37.2, 1e-5);
  // The stale token answers yes and changes nothing.
  EXPECT_EQ(vorlin_appkit_unregister_font(kRegistryTestId, first), 1u);
  EXPECT_NEAR(registryTestWidth(kRegistryTestId, "ABC", 10), 37.2, 1e-5);
  // Advances come from the registered face too: é has no glyph (glyph 0).
  float advances[4] = {};
  ASSERT_EQ(vorlin_appkit_measure_text_advances(kRegistryTestId,
                                                "A\xC3\xA9"
                                                "C",
                                                4, advances, 10),
            1u);
  EXPECT_FLOAT_EQ(advances[0], 12.2f);
  EXPECT_FLOAT_EQ(advances[1], 10.0f);
  EXPECT_EQ(advances[2], 0.0f);
  EXPECT_FLOAT_EQ(advances[3], 12.6f);
  EXPECT_EQ(vorlin_appkit_unregister_font(kRegistryTestId, second), 1u);
  EXPECT_EQ(registryTestWidth(kRegistryTestId, "ABC", 10), builtIn);
  // Never registered: yes, nothing to do; id 0: no.
  EXPECT_EQ(vorlin_appkit_unregister_font(kRegistryTestOtherId, 1), 1u);
  EXPECT_EQ(vorlin_appkit_unregister_font(0, 1), 0u);
}

TEST(HostFontRegistry, SizesThatAgreeToAThousandthShareTheirFont) {
  const auto face = registryTestFace();
  uint64_t token = 0;
  ASSERT_EQ(vorlin_appkit_register_font(kRegistryTestOtherId, face.data(), face.size(), &token), 1u);
  // The face at 12.0001 serves 12.0004 too, widths and advances alike; 12.0006
  // is another key.
  EXPECT_DOUBLE_EQ(registryTestWidth(kRegistryTestOtherId, "A", 12.0001), static_cast<float>(610 * 12.0001 / 1000));
  EXPECT_DOUBLE_EQ(registryTestWidth(kRegistryTestOtherId, "AB", 12.0004),
                   static_cast<float>(610 * 12.0001 / 1000) + static_cast<float>(620 * 12.0001 / 1000));
  float advance = 0;
  ASSERT_EQ(vorlin_appkit_measure_text_advances(kRegistryTestOtherId, "A", 1, &advance, 12.0004), 1u);
  EXPECT_EQ(advance, static_cast<float>(610 * 12.0001 / 1000));
  EXPECT_DOUBLE_EQ(registryTestWidth(kRegistryTestOtherId, "A", 12.0006), static_cast<float>(610 * 12.0006 / 1000));
  // Built-in faces share the same way.
  const double first = registryTestWidth(7, "ABC", 9.0001);
  EXPECT_EQ(registryTestWidth(7, "ABC", 9.0003), first);
  EXPECT_EQ(vorlin_appkit_unregister_font(kRegistryTestOtherId, token), 1u);
}

TEST(HostFontRegistry, RefusalsLeaveTheTokenZero) {
  const auto face = registryTestFace();
  const auto cut = std::vector<uint8_t>(face.begin(), face.begin() + 40);
  struct Case {
    const char* what;
    uint64_t id;
    const uint8_t* bytes;
    uint64_t length;
  };
  const Case cases[] = {{"id 0", 0, face.data(), face.size()},
                        {"no bytes", kRegistryTestId, nullptr, 10},
                        {"empty", kRegistryTestId, face.data(), 0},
                        {"unreadable", kRegistryTestId, cut.data(), cut.size()}};
  for (const Case& c : cases) {
    uint64_t token = 99;
    EXPECT_EQ(vorlin_appkit_register_font(c.id, c.bytes, c.length, &token), 0u) << c.what;
    EXPECT_EQ(token, 0u) << c.what;
  }
  EXPECT_EQ(vorlin_appkit_register_font(kRegistryTestId, face.data(), face.size(), nullptr), 0u);
}

TEST(HostFontRegistry, ThePlatformSlotsAndTheRecord) {
  const auto face = registryTestFace();
  TempDir dir;
  ASSERT_TRUE(standin::session_script::openRecord(dir.file("record.jsonl")));
  // The headless platform fills its font slots with the macOS platform's.
  auto* np = platform::null_platform::NullPlatform::create({});
  ASSERT_NE(np, nullptr);
  const auto services = np->platform().services;
  EXPECT_EQ(services.registerGpuSurfaceFont, &platform::macos::root::registerGpuSurfaceFont);
  EXPECT_EQ(services.unregisterGpuSurfaceFont, &platform::macos::root::unregisterGpuSurfaceFont);
  const auto token = services.registerGpuSurfaceFont(services.context, {kRegistryTestOtherId, face});
  ASSERT_TRUE(token);
  EXPECT_EQ(services.registerGpuSurfaceFont(services.context, {0, face}).error(), ErrorName::InvalidGpuSurfaceFont);
  EXPECT_TRUE(services.unregisterGpuSurfaceFont(services.context, kRegistryTestOtherId, *token));
  EXPECT_EQ(services.unregisterGpuSurfaceFont(services.context, 0, *token).error(), ErrorName::InvalidGpuSurfaceFont);
  platform::null_platform::NullPlatform::destroy(np);
  standin::session_script::closeRecord();
  EXPECT_EQ(readFile(dir.file("record.jsonl")), R"({"event":"font","id":)" + std::to_string(kRegistryTestOtherId) +
                                                    R"(,"bytes":)" + std::to_string(face.size()) + R"(,"token":)" +
                                                    std::to_string(*token) + "}\n");
}

}  // namespace vorlin::test::host_font_registry
