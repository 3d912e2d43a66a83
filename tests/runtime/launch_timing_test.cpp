/*
 * Checks that launch laps reach stderr when VORLIN_WINDOW_TIMING is present, whatever its value,
 * and that repeated laps of one stage print a single line. The gate's answer and the printed
 * stages outlive a test, so each test changes the variable first and then resets.
 */
#include "vorlin/runtime/launch_timing.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <string>

using namespace vorlin::runtime::launch_timing;

TEST(LaunchTiming, GateAndOncePerStage) {
  struct Case {
    const char* value;  // nullptr: variable absent
    bool on;
  } cases[] = {{nullptr, false}, {"", true}, {"1", true}, {"0", true}};
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("VORLIN_WINDOW_TIMING");
    } else {
      setenv("VORLIN_WINDOW_TIMING", c.value, 1);
    }
    // The reset must follow the environment change: the gate keeps its answer, so otherwise the
    // second case would still see the first one's off.
    resetLaunchTimingForTesting();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
      lapOnce(LaunchStage::runner_main);
      lapOnce(LaunchStage::first_plan_done);
    }
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(launchTimingEnabled(), c.on);
    if (!c.on) {
      EXPECT_EQ(out, "");
      continue;
    }
    EXPECT_TRUE(std::regex_match(out, std::regex("vorlin: launch runner_main wall_ns=[0-9]{19}\n"
                                                 "vorlin: launch first_plan_done wall_ns=[0-9]{19}\n")))
        << out;
  }
  unsetenv("VORLIN_WINDOW_TIMING");
  resetLaunchTimingForTesting();
}

TEST(LaunchTiming, TheGateIsReadOnce) {
  unsetenv("VORLIN_WINDOW_TIMING");
  resetLaunchTimingForTesting();
  EXPECT_FALSE(launchTimingEnabled());
  // An empty value would turn the gate on if it were read again.
  setenv("VORLIN_WINDOW_TIMING", "", 1);
  EXPECT_FALSE(launchTimingEnabled());
  unsetenv("VORLIN_WINDOW_TIMING");
  resetLaunchTimingForTesting();
}
