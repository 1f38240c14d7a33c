/*
 * Checks the wording of ages at the edges of their units, and that the version answer agrees with
 * the usage screen.
 */
#include "shell/help.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/screens.h"

namespace vud {
namespace {

TEST(HelpTest, AgesAreTheLargestWholeUnit) {
  const int64_t now = 1000000000;
  // The rows stand in pairs around each edge: 3599 seconds is still 59 minutes, 3600 is 1 hour.
  // Days have no larger unit, so 400 stay days.
  struct {
    int64_t seconds_before;
    const char* age;
  } cases[] = {
      {0, "just now"},          {59, "just now"},
      {60, "1 minute ago"},     {3599, "59 minutes ago"},
      {3600, "1 hour ago"},     {86399, "23 hours ago"},
      {86400, "1 day ago"},     {400 * 86400, "400 days ago"},
      {-5, "in the future"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AgeText(now - c.seconds_before, now), c.age) << c.seconds_before;
}

TEST(HelpTest, TheVersionIsTheOneTheUsageScreenNames) {
  EXPECT_EQ(VersionText(), std::string("VUD version ") + kVersion + "\n");
  EXPECT_NE(std::string(kUsageScreen[0]).find(std::string("VUD version ") +
                                               kVersion + " usage:"),
            std::string::npos);
}

}  // namespace
}  // namespace vud
