/*
 * Pins the exact texts of the colour and background openings. The cases sit on both sides of the
 * bright limit and include blinking colours; a sweep then covers the values from 16 up, where just
 * the final digit's range is checked.
 */
#include "console/ansi_color.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ColorCase {
  int color;
  const char* text;  // without the leading ESC
};

class AnsiColorStringTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(AnsiColorStringTest, BuildsTheSgrOpening) {
  EXPECT_EQ(AnsiColorString(GetParam().color).ToStdString(), "\x1b" + std::string(GetParam().text));
}

// Colour 140 goes 140 - 128 = 12, so blinking, then 12 - 8 = 4, so bright; table entry 4 is '1',
// which gives [5;1;31.
INSTANTIATE_TEST_SUITE_P(Colors, AnsiColorStringTest,
                         ::testing::Values(ColorCase{0, "[0;30"}, ColorCase{1, "[0;34"},
                                           ColorCase{3, "[0;36"}, ColorCase{4, "[0;31"},
                                           ColorCase{6, "[0;33"}, ColorCase{7, "[0;37"},
                                           ColorCase{8, "[0;1;30"}, ColorCase{9, "[0;1;34"},
                                           ColorCase{14, "[0;1;33"}, ColorCase{15, "[0;1;37"},
                                           ColorCase{128, "[5;30"}, ColorCase{140, "[5;1;31"},
                                           ColorCase{143, "[5;1;37"}));

TEST(AnsiColorStringTest, ColoursOutsideTheTableStillGiveADigit) {
  // The counter is an int because a uint8_t would wrap after 255 and never end the loop.
  for (int color = 16; color < 256; ++color) {
    std::string s = AnsiColorString(color).ToStdString();
    char digit = s.back();
    EXPECT_TRUE(digit >= '0' && digit <= '7') << color;
  }
}

TEST(AnsiBackgroundStringTest, ContinuedOrStandalone) {
  EXPECT_EQ(AnsiBackgroundString(0, true).ToStdString(), ";40");
  EXPECT_EQ(AnsiBackgroundString(1, true).ToStdString(), ";44");
  EXPECT_EQ(AnsiBackgroundString(6, false).ToStdString(), "\x1b[43");
  EXPECT_EQ(AnsiBackgroundString(7, false).ToStdString(), "\x1b[47");
}

}  // namespace
