/*
 * Checks the texts made from the host records, the cells they end up in, and that two processes
 * can read the shared files at once. The fixture clears the records and the two texts that outlive
 * a drawing, so a test starts without leftovers from another. Most tests set record fields, run
 * the loading or building step, and compare the global strings; those about colour and width also
 * draw the values and read the video cells.
 */
#include "door/account_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/local_ansi.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/conference.h"
#include "core/host_records.h"
#include "output/macros.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/machine_fixture.h"
#include "platform/testing/other_process.h"

namespace {

// A local call with the door's directory, holding DROX!PRO.DAT, as the current one.
class AccountScreenTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Drive C becomes the scratch directory, so the door's relative name for DROX!PRO.DAT finds
    // the file WritePro makes.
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
  // 38400 and 28800 must come through unchanged, and 384 shows that a number merely beginning like
  // a shortened speed is left alone.
  for (const Case& c : speeds) {
    HostConfig.SetU16(OffsetNodeSpeed, c.nodeSpeed);
    BuildAccountTexts();
    EXPECT_EQ(nodeSpeedText, c.shown) << c.nodeSpeed;
  }
  // Signed fields must keep their sign, while 65535 in an unsigned count must not come out as -1.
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
  // 2 x 2000000000 is 4000000000, which less 4294967296 gives -294967296. A negative byte count
  // comes through the unsigned product intact: 10 x -100 is still -1000.
  for (const Case& c : cases) {
    DoorInfo.SetU16(OffsetRatio, c.ratio);
    DoorInfo.SetI32(OffsetUploadBytes, c.uploadBytes);
    BuildAccountTexts();
    EXPECT_EQ(allowanceText, c.allowance) << c.ratio << " x " << c.uploadBytes;
  }
}

TEST_F(AccountScreenTest, AnUnknownRatioTypeKeepsTheTextOfTheDrawingBefore) {
  // 4 is the first value past the table. No type has been shown yet, so the text stays empty
  // instead of keeping an older one.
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
    // The + 3 skips the colour code, which takes no cell. Row text counts from 0, so position 20
    // is column 21, and all four texts are 14 characters long without the code.
    EXPECT_EQ(RowText(14).substr(20, 14), std::string(texts[type] + 3));
    // Column 22 is the first letter, as column 21 holds the leading space.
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
  // The blank fifth line still counts as a line, so the sixth keeps its number.
  EXPECT_EQ(proLines[6], "six");
  EXPECT_EQ(proLines[12], "");
}

TEST_F(AccountScreenTest, ValuesCutAtTheirWidthWithTheColourCodeCounted) {
  WritePro("|14A rank of 19 chars\r\n");
  DoorInfo.SetU8(OffsetProLineIndex, 1);
  DoorInfo.SetText<30>(OffsetUserName, Str30("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
  // The footer is stored as a length byte followed by its characters, so character i lies at the
  // offset plus i.
  DoorInfo.SetU8(OffsetFooterText, 60);
  for (int i = 1; i <= 60; ++i) DoorInfo.SetU8(OffsetFooterText + i, 'a' + (i - 1) % 26);
  LoadProLines();
  BuildAccountTexts();
  ShowAccountValues();
  EXPECT_EQ(RowText(6).substr(14), "ABCDEFGHIJKLMNOPQRST");  // 23 with "|15"
  EXPECT_EQ(CellAttr(15, 6), 0x0F);
  // 49 less the three of the code leaves 46 letters: the alphabet once and then a to t.
  EXPECT_EQ(RowText(20).substr(24), std::string("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst"));
  EXPECT_EQ(RowText(13).substr(14, 17), "A rank of 19 cha ");  // the code is part of the 19
  EXPECT_EQ(CellAttr(15, 13), 0x0E);
  EXPECT_EQ(CellChar(15, 14), '1');
  // The ratio in the cleared record is 0.
  EXPECT_EQ(CellChar(17, 14), '0');
}

// Two nodes drawing their screens at once read the same files: none may keep the other out.
constexpr int SharedReads = 3000;
int sharedReadFailures = 0;

void ReadTheSharedFilesOften() {
  // Starts at the full count and goes down by one for a good pass, so passes lost to an early end
  // still count as failures.
  sharedReadFailures = SharedReads;
  for (int i = 0; i < SharedReads; ++i) {
    LoadProLines();  // a refusal ends the program as a run-time error
    bool ok = proLines[1] == "first";
    LookupConference(1);
    ok = ok && Call.messageBaseDirectory == "C:\\CONF\\MSGBASE\\";
    Str255 counters("@TOTALSCALLS@");
    ExpandMacros(counters);
    ok = ok && counters == "777";
    if (ok) --sharedReadFailures;
  }
}

TEST_F(AccountScreenTest, TwoNodesReadTheSharedFilesAtOnce) {
  WritePro("first\r\nsecond\r\n");
  ConferenceRecord conference;
  conference.SetText<16>(OffsetConferenceName, Str<16>("Main"));
  conference.SetText<78>(OffsetConferencePath, Str<78>("C:\\CONF\\"));
  conference.SetFlag(OffsetHasMessageBase, true);
  dir.Write("CONFER.CFG",
            std::string(reinterpret_cast<const char*>(conference.bytes), ConferenceSize));
  BbsCountersRecord counters;
  counters.SetI32(OffsetTotalCalls, 777);
  dir.Write("BBS.DAT", std::string(reinterpret_cast<const char*>(counters.bytes), BbsCountersSize));
  // The conference and counter files are looked up through this directory, while the rank lines
  // come from the current one.
  Call.homeDirectory = "C:\\";

  // The other node tells only after its three files are open, so the reads on this side meet files
  // that are already held. Its exit code carries the result back, as its counter lives in another
  // process.
  OtherProcess node([](OtherProcess& self) {
    // Holding each file open for reading the whole time as well, as the host may.
    uint16_t held[3] = {};
    const char* names[3] = {"C:\\DROX!PRO.DAT", "C:\\CONFER.CFG", "C:\\BBS.DAT"};
    for (int i = 0; i < 3; ++i)
      if (DosOpen(names[i], 0x20, &held[i]) != 0) return 253;
    self.Tell();
    int code = RunCaptured(ReadTheSharedFilesOften, nullptr);
    for (uint16_t h : held) DosClose(h);
    // Capped because an exit code keeps eight bits: 256 failures would otherwise read as 0. The
    // cap of 252 also keeps the count apart from 253, a file that could not be opened, and 255, a
    // run-time error.
    return code != 0 ? 255 : std::min(sharedReadFailures, 252);
  });
  ASSERT_TRUE(node.Await());
  std::string out;
  EXPECT_EQ(RunCaptured(ReadTheSharedFilesOften, &out), 0) << out;
  EXPECT_EQ(sharedReadFailures, 0);
  EXPECT_EQ(node.Wait(), 0) << "failures of the other node, 255 for a run-time error";
}

}  // namespace
