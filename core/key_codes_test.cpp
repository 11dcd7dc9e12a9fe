/*
 * Checks two mappings, scan code to one-byte key code and cursor letter to key code, against
 * tables of expected values. The scan code table visits ends of the folded ranges and the gaps
 * beside them, so a range that is off by one shows up as a failed case.
 */
#include "core/key_codes.h"

#include <gtest/gtest.h>

namespace {

struct FoldCase {
  uint8_t scan;
  uint8_t key;
};

class FoldScanCodeTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldScanCodeTest, FoldsIntoOneByte) {
  EXPECT_EQ(FoldScanCode(GetParam().scan), GetParam().key);
}

// The plain numbers show two different offsets: 0x19 is 25 and folds to 153, which is 128 more,
// while 0x80 is 128 and folds to 134, only 6 more.
INSTANTIATE_TEST_SUITE_P(
    Keys, FoldScanCodeTest,
    ::testing::Values(FoldCase{0x0F, KeyShiftTab}, FoldCase{0x10, KeyAltQ}, FoldCase{0x19, 153},
                      FoldCase{0x1E, KeyAltA}, FoldCase{0x26, KeyAltL}, FoldCase{0x2C, KeyAltZ},
                      FoldCase{0x2E, KeyAltC}, FoldCase{0x32, 178}, FoldCase{0x3B, KeyF1},
                      FoldCase{0x44, KeyF10}, FoldCase{0x47, KeyHome}, FoldCase{0x48, KeyUp},
                      FoldCase{0x49, KeyPgUp}, FoldCase{0x4B, KeyLeft}, FoldCase{0x4D, KeyRight},
                      FoldCase{0x4F, KeyEnd}, FoldCase{0x50, KeyDown}, FoldCase{0x51, KeyPgDn},
                      FoldCase{0x52, KeyIns}, FoldCase{0x53, KeyDel}, FoldCase{0x7F, 255},
                      FoldCase{0x80, 134}, FoldCase{0x8C, 146},
                      // Gaps between the ranges keep the scan code itself.
                      FoldCase{0x01, 0x01}, FoldCase{0x1A, 0x1A}, FoldCase{0x27, 0x27},
                      FoldCase{0x33, 0x33}, FoldCase{0x45, 0x45}, FoldCase{0x4A, 0x4A},
                      FoldCase{0x4C, 0x4C}, FoldCase{0x4E, 0x4E}, FoldCase{0x8D, 0x8D},
                      FoldCase{0xFF, 0xFF}));

// A result of 0 means no cursor key. 0xC1 is 'A' with the top bit set, so a lookup that dropped
// that bit would give KeyUp here.
TEST(CursorKeyCodeTest, LettersInEitherCaseAndNothingElse) {
  const struct {
    uint8_t letter;
    uint8_t key;
  } cases[] = {{'A', KeyUp},   {'a', KeyUp},   {'B', KeyDown}, {'C', KeyRight},
               {'d', KeyLeft}, {'H', KeyHome}, {'k', KeyEnd},  {'Z', 0},
               {'E', 0},       {'!', 0},       {0xC1, 0},      {'[', 0}};
  for (const auto& c : cases) EXPECT_EQ(CursorKeyCode(c.letter), c.key) << int(c.letter);
}

}  // namespace
