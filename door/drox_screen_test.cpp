// DROX in local mode on a copy of the sample BBS, with tmux as the sysop's terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/host_records.h"
#include "door/testing/tmux_screen.h"

namespace door_test {
namespace {

// Foreground numbers of the PC's text mode. They are compared directly with the fg that ScreenGrid
// reports.
constexpr int White = 15;
constexpr int Brown = 6;
constexpr int Cyan = 3;

// Copies at most Size bytes, so a longer file is cut to the record and a shorter one fills only
// the record's beginning.
template <uint16_t Size>
RecordImage<Size> ReadRecord(const std::string& bytes) {
  RecordImage<Size> record;
  std::memcpy(record.bytes, bytes.data(), std::min<size_t>(bytes.size(), Size));
  return record;
}

std::string Decimal(long long n) { return std::to_string(n); }

// For fields the screen shows only in part: a text longer than n loses its end, a shorter one
// stays as it is.
template <int N>
std::string Cut(const Str<N>& text, size_t n) {
  return text.ToStdString().substr(0, n);
}

// Expected values are read out of the copied records and not written into the tests, so the
// sample's contents may change as long as the fields shown stay filled. Changes to the records
// belong before Start, so that the door finds them when it runs.
class DroxScreenTest : public DoorSession {
 protected:
  DoorInfoRecord DoorInfoOf(int node) const {
    return ReadRecord<DoorInfoSize>(home.Read("ZVXDOOR.DA" + std::to_string(node)));
  }
  HostConfigRecord ConfigOf(int node) const {
    return ReadRecord<HostConfigSize>(home.Read("ZAVRIX.CF" + std::to_string(node)));
  }
  // Writes the complete record, DoorInfoSize bytes, so fields the test did not touch go back as
  // they were read.
  void WriteDoorInfo(int node, const DoorInfoRecord& record) const {
    home.Write("ZVXDOOR.DA" + std::to_string(node),
               std::string(reinterpret_cast<const char*>(record.bytes), DoorInfoSize));
  }
  // The rank line of DROX!PRO.DAT, split into its colour code and its text.
  std::pair<int, std::string> ProLine(int index) const {
    // index counts from 1: for 3 the loop steps over two line ends. Characters 1 and 2 of the line
    // are the colour and the text starts at 3, so a line "x14Expert" gives {14, "Expert"}. The cut
    // at 19 characters leaves at most 16 for the text.
    std::string all = doorDir.Read("DROX!PRO.DAT");
    size_t start = 0;
    for (int i = 1; i < index; ++i) start = all.find("\r\n", start) + 2;
    std::string line = all.substr(start, all.find("\r\n", start) - start).substr(0, 19);
    return {std::stoi(line.substr(1, 2)), line.substr(3)};
  }
  // The number behind "Recvd: " on the account screen. Tests wait for the two together as the sign
  // that the screen has got that far, before they type or compare.
  std::string AccountReady(const DoorInfoRecord& info) const {
    return Decimal(info.U16(OffsetMessagesReceived));
  }
  // Ends the door with ESC from the account screen and checks what it left behind.
  void LeaveAndExpectRecordsKept(int node, const std::string& doorInfoBefore,
                                 const std::string& configBefore) {
    Keys("Escape");
    // The door's end is checked before the files are read, because the comparison is about the
    // records as the finished call leaves them.
    EXPECT_EQ(ExitCode(), "0");
    std::string after = home.Read("ZVXDOOR.DA" + std::to_string(node));
    // Stops here on a different length, since the loop below uses one index for both strings.
    ASSERT_EQ(after.size(), doorInfoBefore.size());
    for (size_t i = 0; i < after.size(); ++i) {
      // The 16-bit count of minutes left takes up two bytes, and the door charges the call to it.
      // Every other byte must come back unchanged.
      if (i == OffsetMinutesLeft || i == OffsetMinutesLeft + 1u) continue;  // the kit's own
      ASSERT_EQ(after[i], doorInfoBefore[i]) << "door information byte " << i;
    }
    int16_t before = DoorInfoOf(node).I16(OffsetMinutesLeft);
    int16_t left = ReadRecord<DoorInfoSize>(after).I16(OffsetMinutesLeft);
    EXPECT_LE(before - left, 1) << "minutes used in a short call";
    EXPECT_GE(before - left, 0);
    EXPECT_EQ(home.Read("ZAVRIX.CF" + std::to_string(node)), configBefore);
  }
};

// Indexed directly by the record's ratio type, so the order is part of the format and the record
// must hold 0 to 3.
const char* const RatioTypeTexts[] = {" ON KB & FiLES", " ONLY ON FiLES", " ONLY ON BYTES",
                                      " FREE DOWNLOAD"};

// The parameter is the node, which picks both the record files and the -N switch.
class AccountScreenOnTerminal : public DroxScreenTest, public ::testing::WithParamInterface<int> {};

TEST_P(AccountScreenOnTerminal, ShowsEveryValueAtItsPlaceInItsColour) {
  int node = GetParam();
  // Read before the door starts, so the expectations come from what it was given and not from what
  // it wrote back.
  DoorInfoRecord info = DoorInfoOf(node);
  HostConfigRecord config = ConfigOf(node);
  std::string infoBytes = home.Read("ZVXDOOR.DA" + std::to_string(node));
  std::string configBytes = home.Read("ZAVRIX.CF" + std::to_string(node));
  Start("-L -N" + std::to_string(node));
  // The grid of the second wait replaces that of the first, so the values are checked on a screen
  // that shows both texts.
  ScreenGrid screen = WaitFor("conferences you may join");
  screen = WaitFor("Recvd: " + AccountReady(info));

  auto [proColour, proText] = ProLine(info.U8(OffsetProLineIndex));
  uint16_t computer = info.U16(OffsetComputerType);
  uint16_t ratio = info.U16(OffsetRatio);
  // Positions and colours of the account screen. A computer type name takes 16 bytes, a length and
  // 15 characters, so type 2 starts 32 bytes into the names. The ratio is widened to 64 bits
  // before it is multiplied: 100 times 50,000,000 bytes is 5,000,000,000, more than 32 bits hold.
  // Row 14 is checked in three pieces, at columns 15, 17 and 21.
  struct Value {
    int x, y;
    std::string text;
    int colour;
  } values[] = {
      {25, 20, Cut(info.OpenText(OffsetFooterText), 46), White},
      {15, 6, Cut(info.Text<30>(OffsetUserName), 20), White},
      {15, 7, Cut(info.Text<30>(OffsetUserLocation), 20), White},
      {15, 8, info.Text<15>(OffsetPhoneNumber).ToStdString(), White},
      {15, 9, info.Text<15>(OffsetExtraText).ToStdString(), White},
      {15, 10, Decimal(info.I32(OffsetBaudRate)), White},
      {15, 11, Cut(info.OpenText(OffsetBirthDate), 20), White},
      {15, 12, config.Text<15>(OffsetComputerTypeNames + 16 * computer).ToStdString(), White},
      {65, 8, Decimal(info.U16(OffsetCallCount)), White},
      {65, 9, Decimal(info.I32(OffsetUploadBytes)), White},
      {65, 10, Decimal(info.U16(OffsetUploadCount)), White},
      {65, 11, Decimal(info.I32(OffsetDownloadBytes)), White},
      {65, 12, Decimal(info.U16(OffsetDownloadCount)), White},
      {65, 13, Decimal(info.U16(OffsetMessagesPosted)), White},
      {65, 14, Decimal(info.U16(OffsetMessagesReceived)), White},
      {20, 16, info.Text<8>(OffsetLastCallDate).ToStdString(), White},
      {67, 16, info.Text<8>(OffsetFirstCallDate).ToStdString(), White},
      {20, 17, Decimal(info.U16(OffsetSecurityLevel)), White},
      {20, 18, Decimal(int64_t(ratio) * info.I32(OffsetUploadBytes)), White},
      {67, 17, Decimal(info.I16(OffsetTopDownloadCps)), White},
      {67, 18, Decimal(info.I16(OffsetTopUploadCps)), White},
      {15, 13, proText, proColour},
      {15, 14, "1", White},
      {17, 14, Decimal(ratio), White},
      {21, 14, RatioTypeTexts[info.U16(OffsetRatioType)], White},
      {50, 11, Decimal(config.U16(OffsetNodeSpeed)), White},
  };
  // Counts the rows of the table from 1, so a failure at "step 8" means the computer type name.
  int step = 0;
  for (const Value& v : values) {
    ++step;
    ASSERT_FALSE(v.text.empty()) << "step " << step << ": the sample gives it a value";
    EXPECT_TRUE(screen.Shows(v.x, v.y, v.text, v.colour)) << "step " << step;
    // The value ends where the text does: nothing of a longer one is left behind.
    EXPECT_NE(screen.At(v.x + int(v.text.size()), v.y).fg, White) << "step " << step;
  }
  LeaveAndExpectRecordsKept(node, infoBytes, configBytes);
}

INSTANTIATE_TEST_SUITE_P(SampleNodes, AccountScreenOnTerminal, ::testing::Values(0, 1));

TEST_F(DroxScreenTest, ConferenceListShowsOnlyConferencesWithAccessOneThenGoesBack) {
  DoorInfoRecord info = DoorInfoOf(0);
  // Conferences count from 1, so the access byte of conference 2 lies one past the offset. The
  // values 2 and 255 would both pass a test for "not zero", and the list must still leave these
  // conferences out.
  info.SetU8(OffsetConferenceAccess - 1 + 2, 2);    // conference 2: not exactly 1
  info.SetU8(OffsetConferenceAccess - 1 + 7, 255);  // conference 7 likewise
  WriteDoorInfo(0, info);
  // Read again after the change, so the comparison at the end starts from the altered record.
  std::string infoBytes = home.Read("ZVXDOOR.DA0");
  std::string configBytes = home.Read("ZAVRIX.CF0");
  Start("-L");
  WaitFor("Recvd: " + AccountReady(info));
  // The small letter here and the capital further down must both open the list.
  Keys("c");
  ScreenGrid list = WaitFor("pRESS A KEY TO CONTiNUE!");
  EXPECT_EQ(list.Row(8), "  YOU ARE CURRENTLY iN CONFERENCE NO. " +
                             Decimal(info.U8(OffsetCurrentConference)) +
                             " AND U`VE AXXS TO THE FOLLOWiNG CONFS:");
  EXPECT_EQ(list.Row(9), "  " + std::string(75, '='));
  struct Entry {
    int x, y, number;
    const char* name;
  } entries[] = {{15, 11, 1, "Main Board"},
                 {45, 11, 3, "Ham Radio"},
                 {15, 12, 4, "Fishing Reports"},
                 {45, 12, 5, "For Sale/Wanted"},
                 {15, 13, 6, "Files Only"}};
  // Entries fill two columns, left then right, and a conference left out leaves no gap: 3 stands
  // beside 1. For the entry at column 15 the brackets are at 17 and 21, the number at 18 and the
  // name at 24.
  for (const Entry& e : entries) {
    EXPECT_TRUE(list.Shows(e.x + 2, e.y, "[", Brown)) << e.name;
    EXPECT_TRUE(list.Shows(e.x + 3, e.y, Decimal(e.number), Cyan)) << e.name;
    EXPECT_TRUE(list.Shows(e.x + 6, e.y, "]", Brown)) << e.name;
    EXPECT_TRUE(list.Shows(e.x + 9, e.y, e.name, Cyan)) << e.name;
  }
  // "Files Only" starts at column 24 and has 10 characters, so the row must end at column 33.
  EXPECT_EQ(list.Row(13).size(), size_t(15 + 9 + 10 - 1)) << "nothing on the right of 6";
  EXPECT_EQ(list.Row(14), "");
  EXPECT_EQ(list.Row(15), "  " + std::string(75, '='));
  EXPECT_EQ(list.Row(16), std::string(29, ' ') + "pRESS A KEY TO CONTiNUE!");
  EXPECT_EQ(list.All().find("Sysop Talk"), std::string::npos);

  Keys("Escape");  // any key, ESC too, goes back to the account screen
  WaitFor("Recvd: " + AccountReady(info));
  Keys("C");
  WaitFor("pRESS A KEY TO CONTiNUE!");
  Keys("x");
  ScreenGrid again = WaitFor("Recvd: " + AccountReady(info));
  // The account screen has to replace the list completely, its prompt included.
  EXPECT_EQ(again.All().find("pRESS A KEY"), std::string::npos);
  LeaveAndExpectRecordsKept(0, infoBytes, configBytes);
}

TEST_F(DroxScreenTest, LongConferenceListScrollsWithoutPaging) {
  std::string conferences;
  // Two hundred entries in two columns need a hundred rows, far more than the screen has. The
  // records lie end to end, so that of conference n starts at (n - 1) * ConferenceSize.
  for (int n = 1; n <= 200; ++n) {
    ConferenceRecord record;
    record.SetText<16>(OffsetConferenceName, Str255("Conference " + std::to_string(n)));
    conferences.append(reinterpret_cast<const char*>(record.bytes), ConferenceSize);
  }
  home.Write("CONFER.CFG", conferences);
  DoorInfoRecord info = DoorInfoOf(0);
  // Without access to all of them the list would be shorter and might not scroll.
  for (int n = 1; n <= 200; ++n) info.SetU8(OffsetConferenceAccess - 1 + n, 1);
  WriteDoorInfo(0, info);
  Start("-L");
  WaitFor("Recvd: " + AccountReady(info));
  Keys("c");
  ScreenGrid list = WaitFor("pRESS A KEY TO CONTiNUE!");
  std::string all = list.All();
  EXPECT_NE(all.find("Conference 200"), std::string::npos) << all;
  // The heading gone and the last entry visible, with no key pressed in between, shows that the
  // list did not stop at a full screen.
  EXPECT_EQ(all.find("YOU ARE CURRENTLY"), std::string::npos) << "scrolled off:\n" << all;
  Keys("Space");
  WaitFor("Recvd: " + AccountReady(info));
  Keys("Escape");
  EXPECT_EQ(ExitCode(), "0");
}

TEST_F(DroxScreenTest, MissingRankFileEndsOnTheRunTimeErrorScreen) {
  // Removed from the test's own copy before the start, so the door misses it when it needs the
  // rank line.
  std::filesystem::remove(doorDir / "DROX!PRO.DAT");
  std::string infoBytes = home.Read("ZVXDOOR.DA0");
  std::string configBytes = home.Read("ZAVRIX.CF0");
  Start("-L");
  ScreenGrid screen = WaitFor("  DOS ERROR: File not found");
  EXPECT_NE(screen.All().find("[ ERROR INFORMATION ]"), std::string::npos);
  EXPECT_EQ(ExitCode(), "0");
  // The screen names no file; the sysop reads it below the screen once the door has ended.
  std::string after = Tmux("capture-pane -p -J -S - -t door");
  // The capture reaches back to the start of tmux's history, and -J joins wrapped lines, so the
  // long message can be found in one piece. EXIT=0 must follow it directly.
  EXPECT_NE(after.find("TELViK: run-time error 2 (File not found) on .\\DROX!PRO.DAT in the "
                       "current directory (" +
                       doorDir.path() +
                       "): start the door in its own directory, where its files are\nEXIT=0"),
            std::string::npos)
      << after;
  EXPECT_EQ(home.Read("ZAVRIX.CF0"), configBytes);
  // Compared in two parts around the two bytes of the minutes left, which the call may change even
  // when it ends on an error.
  EXPECT_EQ(home.Read("ZVXDOOR.DA0").substr(0, OffsetMinutesLeft),
            infoBytes.substr(0, OffsetMinutesLeft));
  EXPECT_EQ(home.Read("ZVXDOOR.DA0").substr(OffsetMinutesLeft + 2),
            infoBytes.substr(OffsetMinutesLeft + 2));
}

// Said before the screen took the terminal, a note stays readable on its bottom rows while the
// door's screen shows above it.
TEST_F(DroxScreenTest, ANoteForTheSysopStaysOnTheBottomRows) {
  // Node 5 has no records in the sample, so the door runs a local call without -L and has
  // something to note.
  Start("-N5");
  // The note streams out as a line before the screen is drawn; then it stays at the bottom.
  WaitFor("A C C O U N T");
  ScreenGrid screen = WaitFor("TELViK: ZAVRIX.CF5 not found in ");
  EXPECT_NE(screen.All().find("A C C O U N T"), std::string::npos) << screen.All();
  // Rows count from 1. The loop looks for the row that begins with the note, as its text may go on
  // over the rows below.
  int row = 1;
  while (row <= screen.Rows() && screen.Row(row).find("TELViK: ZAVRIX.CF5") != 0) ++row;
  EXPECT_GE(row, 22) << "on the bottom rows:\n" << screen.All();
  Keys("Escape");
  EXPECT_EQ(ExitCode(), "0");
}

TEST_F(DroxScreenTest, ConferenceFileShorterThanTheListEndsWithReadPastEnd) {
  // Keeps three whole records, while the caller also has access to conferences 4, 5 and 6. Reading
  // the fourth record therefore meets the end of the file.
  home.Write("CONFER.CFG", home.Read("CONFER.CFG").substr(0, 3 * ConferenceSize));
  Start("-L");
  WaitFor("Recvd: ");
  Keys("c");
  ScreenGrid screen = WaitFor("  I/O ERROR: Disk read error, read past eof on Typed File");
  EXPECT_NE(screen.All().find("[ ERROR INFORMATION ]"), std::string::npos);
  // As with the missing rank file, a run-time error shown on the screen still leaves exit code 0.
  EXPECT_EQ(ExitCode(), "0");
}

}  // namespace
}  // namespace door_test
