#include <gtest/gtest.h>

#include "main/program.h"
#include "platform/headless/headless_platform.h"

namespace orbit {
namespace {

TEST(StartUp, SettingsTakeTheirStartValues) {
  HeadlessPlatform platform({}, 0);
  System sys(platform, platform);
  StartUp(sys);
  const Settings& s = sys.settings;
  EXPECT_EQ(s.mapNumber, 1);
  EXPECT_EQ(s.lastMapNumber, 0);
  EXPECT_EQ(s.plotRange, 22.0f);
  EXPECT_EQ(s.scaleIndex, 1);
  EXPECT_EQ(s.tempo, 120);
  EXPECT_EQ(s.styleText, "Normal  ");
  EXPECT_EQ(s.musicOn, 0.0f);
  EXPECT_EQ(s.symmetry, 1);
  EXPECT_EQ(s.running, 1);
}

}  // namespace
}  // namespace orbit
