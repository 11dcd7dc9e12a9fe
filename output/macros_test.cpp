/*
 * Checks macro expansion against records, BBS.DAT and CONFER.CFG that the fixture fills before
 * each test. SetUp gives the record fields known values, a test changes the field it cares about,
 * and Expand runs the text through a Str255 and back. Two tables drive the plain values and the
 * texts where expansion stops. The single tests cover length limits, repeated expansion,
 * out-of-range record numbers and the ways reading BBS.DAT can go.
 */
#include "output/macros.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/call_state.h"
#include "core/conference.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/dos/dos_files.h"
#include "platform/testing/machine_fixture.h"

namespace {

// Writes a length byte and the characters after it. The text must fit its field and be at most 255
// long, the most the length byte holds.
template <uint16_t Size>
void SetOpenText(RecordImage<Size>& r, uint16_t offset, const std::string& text) {
  r.bytes[offset] = static_cast<uint8_t>(text.size());
  text.copy(reinterpret_cast<char*>(r.bytes + offset + 1), text.size());
}

class MacrosTest : public HostDirTest {
 protected:
  void SetUp() override {
    HostDirTest::SetUp();
    Call.homeDirectory = Str79(home.path() + "\\");
    ConferenceBuffer = ConferenceRecord{};
    FillRecords();
    WriteCounters(100000, 42);
    WriteConferences();
  }

  void FillRecords() {
    DoorInfo.SetText<30>(OffsetUserName, Str30("JOHN DOE"));
    DoorInfo.SetText<30>(OffsetUserLocation, Str30("Springfield"));
    DoorInfo.SetText<15>(OffsetPhoneNumber, Str15("555-1234"));
    DoorInfo.SetText<8>(OffsetLastCallTime, Str8("09:30:00"));
    DoorInfo.SetText<8>(OffsetLastCallDate, Str8("03-04-95"));
    DoorInfo.SetU16(OffsetSecurityLevel, 65535);
    DoorInfo.SetU16(OffsetLastConference, 7);
    DoorInfo.SetU16(OffsetMessagesPosted, 40000);
    DoorInfo.SetU16(OffsetMessagesReceived, 12);
    DoorInfo.SetU16(OffsetUploadCount, 3);
    DoorInfo.SetU16(OffsetDownloadCount, 0);
    DoorInfo.SetU16(OffsetRatio, 10);
    DoorInfo.SetU16(OffsetRatioType, 1);
    DoorInfo.SetU16(OffsetComputerType, 2);
    DoorInfo.SetU16(OffsetTimePerDay, 60);
    // Stored as -1 and expected back as 65535, because the macro reads the same two bytes
    // unsigned.
    DoorInfo.SetI16(OffsetTopUploadCps, -1);
    DoorInfo.SetI16(OffsetTopDownloadCps, 1600);
    DoorInfo.SetI32(OffsetDailyDownloadBytes, -5);
    DoorInfo.SetI32(OffsetUploadBytes, 2000000);
    DoorInfo.SetI32(OffsetDownloadBytes, 123);
    // Conferences count from 1, so 2 selects the second record of CONFER.CFG, "Second Conf".
    DoorInfo.SetU8(OffsetCurrentConference, 2);
    DoorInfo.SetU16(OffsetCallCount, 1234);
    DoorInfo.SetI16(OffsetMinutesLeft, -3);
    DoorInfo.SetU8(OffsetNodeNumber, 3);
    DoorInfo.SetI32(OffsetBaudRate, 38400);
    HostConfig.SetText<30>(OffsetBoardName, Str30("The Board"));
    SetOpenText(HostConfig, OffsetSysopName, "Sys Op");
    SetOpenText(HostConfig, OffsetBbsLocation, "Shelbyville");
    // Slot 2 matches the computer type 2 set above; slots count from 0 and are
    // ComputerTypeNameSize bytes apart.
    HostConfig.SetText<15>(OffsetComputerTypeNames + 2 * ComputerTypeNameSize, Str15("IBM PC"));
  }

  void WriteCounters(int32_t total, uint16_t today) {
    BbsCountersRecord r;
    r.SetI32(OffsetTotalCalls, total);
    r.SetU16(OffsetCallsToday, today);
    WriteRecord("BBS.DAT", r);
  }

  // Sets the names only and puts the raw records end to end, so a record's place in the file gives
  // its conference number.
  void WriteConferences() {
    std::string file;
    for (const char* name : {"First Conf", "Second Conf"}) {
      ConferenceRecord r;
      r.SetText<16>(OffsetConferenceName, Str<16>(name));
      file.append(reinterpret_cast<const char*>(r.bytes), ConferenceSize);
    }
    home.Write("CONFER.CFG", file);
  }

  std::string Expand(const std::string& text) {
    Str255 s(text);
    ExpandMacros(s);
    return s.ToStdString();
  }
};

struct MacroCase {
  const char* text;
  const char* expected;
};

void PrintTo(const MacroCase& c, std::ostream* os) { *os << c.text; }

class EveryMacro : public MacrosTest, public ::testing::WithParamInterface<MacroCase> {};

// The angle brackets show that the text on both sides survives, and make an empty value visible as
// "<>".
TEST_P(EveryMacro, GivesItsValue) {
  EXPECT_EQ(Expand(std::string("<") + GetParam().text + ">"),
            std::string("<") + GetParam().expected + ">");
}

// Each macro appears in upper case and in at least one other spelling, since case must not matter.
// The date and time depend on the fixture's clock, and "Local" on a call in local mode.
const MacroCase kEveryMacro[] = {
    {"@USERNAME@", "JOHN DOE"},
    {"@username@", "JOHN DOE"},
    {"@UserName@", "JOHN DOE"},
    {"@LOCATION@", "Springfield"},
    {"@location@", "Springfield"},
    {"@BOARDNAME@", "The Board"},
    {"@BoardName@", "The Board"},
    {"@SYSOP@", "Sys Op"},
    {"@sysop@", "Sys Op"},
    {"@BBSLOCATION@", "Shelbyville"},
    {"@bbsLocation@", "Shelbyville"},
    {"@KITVERSION@", "2.66"},
    {"@kitversion@", "2.66"},
    {"@SECLEVELS@", "65535"},
    {"@SecLevels@", "65535"},
    {"@PHONENR@", "555-1234"},
    {"@phonenr@", "555-1234"},
    {"@LASTTIME@", "09:30:00"},
    {"@lastTime@", "09:30:00"},
    {"@LASTDATE@", "03-04-95"},
    {"@LastDate@", "03-04-95"},
    {"@LASTCONF@", "7"},
    {"@lastconf@", "7"},
    {"@MPOSTED@", "40000"},
    {"@mPosted@", "40000"},
    {"@MRECIVED@", "12"},
    {"@mrecived@", "12"},
    {"@UPS@", "3"},
    {"@ups@", "3"},
    {"@DOWNS@", "0"},
    {"@Downs@", "0"},
    {"@RATIO@", "10"},
    {"@ratio@", "10"},
    {"@RATIOTYPE@", "files only"},
    {"@RatioType@", "files only"},
    {"@COMPUTERTYPE@", "IBM PC"},
    {"@computertype@", "IBM PC"},
    {"@TIMEDAY@", "60"},
    {"@timeday@", "60"},
    {"@TOPUPCPS@", "65535"},
    {"@TopUpCps@", "65535"},
    {"@TOPDOWNCPS@", "1600"},
    {"@topdowncps@", "1600"},
    {"@DOWNBDAY@", "-5"},
    {"@DownBDay@", "-5"},
    {"@UPK@", "2000000"},
    {"@upk@", "2000000"},
    {"@DOWNK@", "123"},
    {"@DownK@", "123"},
    {"@CONFNAME@", "Second Conf"},
    {"@confname@", "Second Conf"},
    {"@CALLS@", "1234"},
    {"@calls@", "1234"},
    {"@TIMELEFT@", "-3"},
    {"@TimeLeft@", "-3"},
    {"@DATE@", "Mon 2026-12-21"},
    {"@date@", "Mon 2026-12-21"},
    {"@TIME@", "10:15:00"},
    {"@Time@", "10:15:00"},
    {"@NODENR@", "3"},
    {"@nodenr@", "3"},
    {"@TOTALSCALLS@", "100000"},
    {"@TotalsCalls@", "100000"},
    {"@TODAYCALLS@", "42"},
    {"@todaycalls@", "42"},
    {"@BAUD@", "Local"},
    {"@baud@", "Local"},
    {"@MOREOFF@", ""},
    {"@MoreOff@", ""},
    {"@MOREON@", ""},
    {"@moreon@", ""},
    {"@CLS@", ""},
    {"@cls@", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, EveryMacro, ::testing::ValuesIn(kEveryMacro));

class MacroEdgeCases : public MacrosTest, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(MacroEdgeCases, Expand) { EXPECT_EQ(Expand(GetParam().text), GetParam().expected); }

// An unknown name ends the expansion of the whole text. In "@X0F before @USERNAME@" the name
// collected is "X0F BEFORE @", which swallows the second macro's opening '@' and matches nothing.
// A macro further left is already replaced by then, as in the case with @NOSUCH@ in the middle.
const MacroCase kEdgeCases[] = {
    {"Hello @USERNAME@!", "Hello JOHN DOE!"},
    {"@USERNAME@@LOCATION@", "JOHN DOESpringfield"},
    {"@X0F before @USERNAME@", "@X0F before @USERNAME@"},
    {"mail me@home, @USERNAME@", "mail me@home, @USERNAME@"},
    {"@NOSUCH@ and @USERNAME@", "@NOSUCH@ and @USERNAME@"},
    {"@USERNAME@ then @NOSUCH@ @UPS@", "JOHN DOE then @NOSUCH@ @UPS@"},
    {"Hi @USERNAME", "Hi @USERNAME"},
    {"@", "@"},
    {"@@", "@@"},
    {"@USER NAME@", "@USER NAME@"},
    // Names are collected for 21 characters at most.
    {"@ABCDEFGHIJKLMNOPQRSTU@", "@ABCDEFGHIJKLMNOPQRSTU@"},
    {"no macros", "no macros"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacroEdgeCases, ::testing::ValuesIn(kEdgeCases));

TEST_F(MacrosTest, LongValueAtTheStartKeepsTheWholeRest) {
  DoorInfo.SetText<30>(OffsetUserName, Str30(std::string(30, 'N')));
  std::string rest(80, 'r');
  EXPECT_EQ(Expand("@USERNAME@" + rest), std::string(30, 'N') + rest);
}

TEST_F(MacrosTest, ResultIsCutAt255) {
  DoorInfo.SetText<30>(OffsetUserName, Str30(std::string(30, 'N')));
  // Ten characters of macro and 245 of rest fill the Str255 exactly. The 30 character value makes
  // 275, so the last 20 are lost.
  std::string rest(245, 'r');
  EXPECT_EQ(Expand("@USERNAME@" + rest), (std::string(30, 'N') + rest).substr(0, 255));
}

// After the first replacement the text is "a@b @USERNAME@". The scan restarts, collects "B @" from
// the value's own '@' and stops there.
TEST_F(MacrosTest, AtSignInAValueEndsTheExpansion) {
  DoorInfo.SetText<30>(OffsetUserLocation, Str30("a@b"));
  EXPECT_EQ(Expand("@LOCATION@ @USERNAME@"), "a@b @USERNAME@");
}

// Each round turns @USERNAME@ into x@USERNAME@, so 64 rounds leave 64 times 'x' and the macro
// itself. In the second half each round gives the same text back, and only the limit ends the
// loop.
TEST_F(MacrosTest, ValueHoldingItsOwnMacroStopsAfter64Replacements) {
  DoorInfo.SetText<30>(OffsetUserName, Str30("x@USERNAME@"));
  EXPECT_EQ(Expand("@USERNAME@!"), std::string(64, 'x') + "@USERNAME@!");
  DoorInfo.SetText<30>(OffsetUserName, Str30("@USERNAME@"));
  EXPECT_EQ(Expand("@USERNAME@!"), "@USERNAME@!");
}

TEST_F(MacrosTest, RatioTypeNames) {
  const char* names[] = {"files+bytes", "files only", "bytes only", "disabled", "", ""};
  // Types 0 to 3 have names; 4 is the first past the table and 65535 the largest the field holds.
  const uint16_t types[] = {0, 1, 2, 3, 4, 65535};
  for (int i = 0; i < 6; ++i) {
    DoorInfo.SetU16(OffsetRatioType, types[i]);
    EXPECT_EQ(Expand("@RATIOTYPE@"), names[i]) << types[i];
  }
}

TEST_F(MacrosTest, ComputerTypeBeyondTheTableIsEmpty) {
  HostConfig.SetText<15>(OffsetComputerTypeNames + (ComputerTypeNameCount - 1) * 16, Str15("LAST"));
  DoorInfo.SetU16(OffsetComputerType, ComputerTypeNameCount - 1);
  EXPECT_EQ(Expand("@COMPUTERTYPE@"), "LAST");
  for (uint16_t k : {ComputerTypeNameCount, uint16_t(1000), uint16_t(65535)}) {
    DoorInfo.SetU16(OffsetComputerType, k);
    EXPECT_EQ(Expand("<@COMPUTERTYPE@>"), "<>") << k;
  }
}

TEST_F(MacrosTest, BaudOfARemoteCall) {
  Call.localMode = false;
  EXPECT_EQ(Expand("@BAUD@"), "38400");
}

TEST_F(MacrosTest, CountersAreReadAfreshEveryTime) {
  EXPECT_EQ(Expand("@TODAYCALLS@ @TOTALSCALLS@"), "42 100000");
  // Rewriting the file between two expansions must change the result. The new values also show the
  // total read as signed and today's count as unsigned.
  WriteCounters(-7, 65535);
  EXPECT_EQ(Expand("@TODAYCALLS@ @TOTALSCALLS@"), "65535 -7");
}

TEST_F(MacrosTest, CountersAreZeroWithoutBbsDat) {
  // A missing file costs only the two numbers; the macro after them is still expanded.
  std::remove((home / "BBS.DAT").c_str());
  EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@/@USERNAME@"), "0/0/JOHN DOE");
}

// The held modes are DOS sharing modes. 0x20 denies others writing and 0x40 denies nothing, so the
// first attempt succeeds; 0x10 denies all access, so all 101 attempts fail and the value is 0.
TEST_F(MacrosTest, ReadersOfBbsDatDoNotKeepTheCountersOut) {
  const struct {
    uint8_t heldMode;
    const char* expanded;
    int attempts;
  } cases[] = {{0x20, "100000", 1}, {0x40, "100000", 1}, {0x10, "0", 101}};
  for (const auto& c : cases) {
    uint16_t holder = 0;
    ASSERT_EQ(DosOpen(home.path() + "\\BBS.DAT", c.heldMode, &holder), 0);
    std::string expanded = Expand("@TOTALSCALLS@");
    DosClose(holder);
    EXPECT_EQ(expanded, c.expanded) << int(c.heldMode);
    EXPECT_EQ(LastOpenAttempts(), c.attempts) << int(c.heldMode);
  }
}

void ExpandCounters() {
  Str255 s("@TOTALSCALLS@");
  ExpandMacros(s);
}

// The open succeeds, but five bytes do not make a whole record, so BlockRead fails with I/O
// checking on again and ends the program with error 100.
TEST_F(MacrosTest, ShortBbsDatIsAReadError) {
  home.Write("BBS.DAT", "short");
  std::string output;
  RunCaptured(ExpandCounters, &output);
  EXPECT_NE(output.find("Runtime error 100"), std::string::npos) << output;
}

TEST_F(MacrosTest, ConferenceNameFollowsTheCurrentConference) {
  DoorInfo.SetU8(OffsetCurrentConference, 1);
  EXPECT_EQ(Expand("@CONFNAME@"), "First Conf");
  // Fixes the message base directory found in Call after the lookup, for a record written with
  // nothing but a name.
  EXPECT_EQ(Call.messageBaseDirectory.ToStdString(), "NODIR");
}

}  // namespace
