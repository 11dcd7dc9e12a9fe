#include "door/account_screen.h"

#include <gtest/gtest.h>

#include "console/local_ansi.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "platform/crt.h"
#include "platform/runtime.h"
#include "platform/testing/machine_fixture.h"

namespace {

// A local call with the door's directory, holding DROX!PRO.DAT, as the current one.
class AccountScreenTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Reboot({}, {"TELVIK_DRIVE_C=" + dir.path()});
    ResetCallState();
    Call.ansiEnabled = true;
    DoorInfo = DoorInfoRecord{};
    HostConfig = HostConfigRecord{};
    proText = Str19();
    ratioTypeText = Str19();
    LocalAnsiStart();
    ClrScr();
  }
  void WritePro(const std::string& text) const { dir.Write("DROX!PRO.DAT", text); }
  ScratchDir dir;
};

TEST_F(AccountScreenTest, ValueTextsAreDecimalWithTheNodeSpeedFixes) {
  struct Case {
    uint16_t nodeSpeed;
    const char* shown;
  } speeds[] = {{3840, "38400"}, {38400, "38400"}, {1152, "115200"}, {1920, "19200"},
                {1440, "14400"}, {5760, "57600"},  {28800, "28800"}, {384, "384"}};
  for (const Case& c : speeds) {
    HostConfig.SetU16(OffsetNodeSpeed, c.nodeSpeed);
    BuildAccountTexts();
    EXPECT_EQ(nodeSpeedText, c.shown) << c.nodeSpeed;
  }
  DoorInfo.SetI16(OffsetTopUploadCps, -5);
  DoorInfo.SetI32(OffsetDownloadBytes, -1);
  DoorInfo.SetU16(OffsetCallCount, 65535);
  DoorInfo.SetI32(OffsetBaudRate, 28800);
  BuildAccountTexts();
  EXPECT_EQ(topUploadText, "-5");
  EXPECT_EQ(downloadBytesText, "-1");
  EXPECT_EQ(callsText, "65535");
  EXPECT_EQ(baudText, "28800");
}

TEST_F(AccountScreenTest, AllowanceIsTheProductWrappedToThirtyTwoBits) {
  struct Case {
    uint16_t ratio;
    int32_t uploadBytes;
    const char* allowance;
  } cases[] = {{3, 1000000, "3000000"},
               {0, 48213776, "0"},
               {1000, 5000000, "705032704"},
               {2, 2000000000, "-294967296"},
               {10, -100, "-1000"}};
  for (const Case& c : cases) {
    DoorInfo.SetU16(OffsetRatio, c.ratio);
    DoorInfo.SetI32(OffsetUploadBytes, c.uploadBytes);
    BuildAccountTexts();
    EXPECT_EQ(allowanceText, c.allowance) << c.ratio << " x " << c.uploadBytes;
  }
}

TEST_F(AccountScreenTest, AnUnknownRatioTypeKeepsTheTextOfTheDrawingBefore) {
  DoorInfo.SetU16(OffsetRatioType, 4);
  BuildAccountTexts();
  EXPECT_EQ(ratioTypeText, "");
  DoorInfo.SetU16(OffsetRatioType, 1);
  BuildAccountTexts();
  EXPECT_EQ(ratioTypeText, "|15 ONLY ON FiLES");
  DoorInfo.SetU16(OffsetRatioType, 65535);
  BuildAccountTexts();
  EXPECT_EQ(ratioTypeText, "|15 ONLY ON FiLES");
}

TEST_F(AccountScreenTest, EveryRatioTypeHasItsTextShownInWhite) {
  const char* texts[] = {"|15 ON KB & FiLES", "|15 ONLY ON FiLES", "|15 ONLY ON BYTES",
                         "|15 FREE DOWNLOAD"};
  // Backwards, so each type replaces the text of another.
  for (int type = 3; type >= 0; --type) {
    SCOPED_TRACE(type);
    DoorInfo.SetU16(OffsetRatioType, type);
    BuildAccountTexts();
    EXPECT_EQ(ratioTypeText, texts[type]);
    ClrScr();
    ShowAccountValues();
    EXPECT_EQ(RowText(14).substr(20, 14), std::string(texts[type] + 3));
    EXPECT_EQ(CellAttr(22, 14), 0x0F);
  }
}

TEST_F(AccountScreenTest, RankLineIsPickedByIndexAndKeptForOtherIndexes) {
  WritePro("one\r\ntwo\r\nthree is much longer than nineteen\r\nfour\r\n\r\nsix\r\n");
  struct Step {
    uint8_t index;
    const char* proText;
  } steps[] = {{0, ""},
               {3, "three is much longe"},
               {0, "three is much longe"},
               {10, "three is much longe"},
               {1, "one"},
               {9, ""},
               {4, "four"},
               {255, "four"}};
  for (const Step& s : steps) {
    DoorInfo.SetU8(OffsetProLineIndex, s.index);
    LoadProLines();
    EXPECT_EQ(proText, s.proText) << int(s.index);
  }
  EXPECT_EQ(proLines[6], "six");
  EXPECT_EQ(proLines[12], "");
}

TEST_F(AccountScreenTest, ValuesCutAtTheirWidthWithTheColourCodeCounted) {
  WritePro("|14A rank of 19 chars\r\n");
  DoorInfo.SetU8(OffsetProLineIndex, 1);
  DoorInfo.SetText<30>(OffsetUserName, Str30("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
  DoorInfo.SetU8(OffsetFooterText, 60);
  for (int i = 1; i <= 60; ++i) DoorInfo.SetU8(OffsetFooterText + i, 'a' + (i - 1) % 26);
  LoadProLines();
  BuildAccountTexts();
  ShowAccountValues();
  EXPECT_EQ(RowText(6).substr(14), "ABCDEFGHIJKLMNOPQRST");  // 23 with "|15"
  EXPECT_EQ(CellAttr(15, 6), 0x0F);
  EXPECT_EQ(RowText(20).substr(24), std::string("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst"));
  EXPECT_EQ(RowText(13).substr(14, 17), "A rank of 19 cha ");  // the code is part of the 19
  EXPECT_EQ(CellAttr(15, 13), 0x0E);
  EXPECT_EQ(CellChar(15, 14), '1');
  EXPECT_EQ(CellChar(17, 14), '0');
}

}  // namespace
